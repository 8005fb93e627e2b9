/*
 * Turns axis limits and a net's step options into tick positions, and finds the weekend bands of a
 * date range. The X and Y routines settle a step, place the first tick and hand both to Walk,
 * except that X steps of whole days go from calendar date to calendar date. Local time passes
 * through ToLocal and FromLocal, which convert between seconds and calendar fields, so
 * daylight-saving days keep their true length. The logarithmic helpers work apart from these:
 * LogMinorValues takes the decades LogDecades returns.
 */
#include "chart/AxisTicks.h"

#include "chart/GraphNet.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

bool ToLocal(double t, std::tm& out)
{
    // Converting a double outside time_t's range is undefined, so NaN, infinities and huge values
    // are refused first.
    if (!std::isfinite(t) || t < -1e15 || t > 1e15)
        return false;
    // floor, unlike truncation, keeps times before 1970 in the second they belong to.
    const std::time_t s = std::time_t(std::floor(t));
    return localtime_r(&s, &out) != nullptr;
}

double FromLocal(std::tm tm)
{
    // -1 makes mktime work out daylight saving for the date itself; it also normalises overflowing
    // fields, so day 32 lands in the next month.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return double(t);
}

bool IsWhole(double value, double unit)
{
    const double q = value / unit;
    // At least one unit is required: 7200 over 3600 gives 2 and passes, 1800 gives 0.5 and fails.
    return q >= 1 && std::fabs(q - std::round(q)) < 1e-9;
}

// The ticks first + k * step (or first - k * step) while they stay inside lo .. hi.
void Walk(AxisTicks& ticks, double first, double lo, double hi, bool down, int pixels)
{
    const long long cap = std::max(pixels, 0) + 1LL;
    // A billionth of a step keeps an end tick that rounding pushed just outside the range.
    const double tolerance = std::fabs(ticks.step) * 1e-9;
    for (long long k = 0; k <= cap; ++k) {
        const double v = down ? first - double(k) * ticks.step : first + double(k) * ticks.step;
        if (!std::isfinite(v))
            break;
        if (down ? v < lo - tolerance : v > hi + tolerance)
            break;
        // A value still short of the range is skipped without ending the walk.
        if (v >= lo - tolerance && v <= hi + tolerance)
            ticks.values.push_back(v);
    }
}

}   // namespace

double NextLocalMidnight(double t)
{
    std::tm tm{};
    if (!ToLocal(t, tm))
        return t;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    double m = FromLocal(tm);
    if (m < t) {
        ToLocal(t, tm);
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
        // Moves the calendar day on instead of adding 86400 seconds, since a day may last 23 or 25
        // hours.
        tm.tm_mday += 1;
        m = FromLocal(tm);
    }
    return m;
}

double NextFullHour(double t)
{
    std::tm tm{};
    if (!ToLocal(t, tm))
        return t;
    tm.tm_min = tm.tm_sec = 0;
    double h = FromLocal(tm);
    if (h < t)
        h += 3600;
    return h;
}

double NextFullMinute(double t)
{
    return std::ceil(t / 60) * 60;
}

double LocalDayStart(double t)
{
    std::tm tm{};
    if (!ToLocal(t, tm))
        return t;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return FromLocal(tm);
}

double AddLocalDays(double dayStart, int days)
{
    std::tm tm{};
    if (!ToLocal(dayStart, tm))
        return dayStart + days * 86400.0;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_mday += days;
    return FromLocal(tm);
}

AxisTicks ComputeXTicks(const CGraphNet& net, const GRAPH_LIMITS& limits, int pixels)
{
    AxisTicks ticks;
    const double x0 = limits.x0;
    const double x1 = limits.x0 + limits.dx;
    const bool reversed = net.m_bReversedX != 0;
    const bool date = net.m_nXUnit == UNIT_DATETIME;
    double step = net.m_dXStep;
    double first = 0;
    bool firstSet = false;
    if (net.m_nXGridLines > 0) {
        // n lines cut the range into n + 1 parts: 4 lines over 0 .. 100 give step 20 and a first
        // tick at 20.
        step = limits.dx / (net.m_nXGridLines + 1);
        first = reversed ? x1 - step : x0 + step;
        firstSet = true;
        ticks.multiples = false;
    } else if (net.m_bXStepAuto) {
        step = net.NiceStep(x0, x1, false);
    } else {
        if (step == 0)
            step = 1;
        // A fixed step narrower than one pixel gives way to a twentieth of the range.
        if (limits.dx / step > pixels)
            step = limits.dx / 20;
    }
    // Written as a negation so that NaN is caught too; the divisions below need a positive step.
    if (!(step > 0) || !std::isfinite(step))
        step = 1;
    ticks.step = step;
    if (!firstSet) {
        if (date && !reversed) {
            ticks.multiples = false;   // local midnights, hours and minutes
            // Days are tested before hours, because a whole number of days is also a whole number
            // of hours.
            if (IsWhole(step, 86400))
                first = NextLocalMidnight(x0);
            else if (IsWhole(step, 3600))
                first = NextFullHour(x0);
            else if (limits.dx > 60)
                first = NextFullMinute(x0);
            else
                first = x0;
        } else if (reversed) {
            // A reversed axis starts at the highest multiple and walks down: x1 = 47 with step 10
            // starts at 40.
            first = std::floor(x1 / step) * step;
        } else {
            first = std::ceil(x0 / step) * step;
        }
    }
    if (date && !reversed && net.m_nXGridLines <= 0 && IsWhole(step, 86400)) {
        // Whole days step from local midnight to local midnight, also across a DST change.
        const int days = int(std::lround(step / 86400));
        const long long cap = std::max(pixels, 0) + 1LL;
        for (long long k = 0; k <= cap; ++k) {
            // Counted from the first midnight each time, so a step of 172800 moves two calendar
            // days per tick.
            const double v = AddLocalDays(first, int(k) * days);
            if (v > x1)
                break;
            ticks.values.push_back(v);
        }
        return ticks;
    }
    Walk(ticks, first, x0, x1, reversed, pixels);
    return ticks;
}

AxisTicks ComputeYTicks(const CGraphNet& net, double y0, double dy, int pixels, int axis)
{
    AxisTicks ticks;
    double step = 0;
    double first = 0;
    if (net.m_nYGridLines > 0) {
        step = dy / (net.m_nYGridLines + 1);
        // Unlike X, the first tick sits on the lower limit itself.
        first = y0;
        ticks.multiples = false;
    } else {
        if (!net.m_bYStepAuto) {
            step = axis == 0 ? net.m_dYStep : net.m_dY2Step;
            if (step > 0 && dy / step > pixels)
                step = dy / 20;
        } else {
            step = net.NiceStep(y0, y0 + dy, true);
        }
        if (!(step > 0) || !std::isfinite(step))
            step = 1;
        // Needs the step made valid above; y0 = 13 with step 5 starts at 15.
        first = std::ceil(y0 / step) * step;
    }
    if (!(step > 0) || !std::isfinite(step))
        step = 1;
    ticks.step = step;
    Walk(ticks, first, y0, y0 + dy, false, pixels);
    return ticks;
}

int StepDecimals(double step, int most)
{
    step = std::fabs(step);
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    for (int d = 0; d < most; ++d) {
        const double scaled = step * std::pow(10.0, d);
        const double whole = std::round(scaled);
        // For 0.25 the scaled values are 0.25, 2.5 and 25, so the answer is 2; the relative
        // tolerance absorbs binary rounding.
        if (whole >= 1 && std::fabs(scaled - whole) <= whole * 1e-12)
            return d;
    }
    return most;
}

std::vector<double> LogDecades(double start, double end)
{
    std::vector<double> decades;
    if (!(start > 0) || !(end > start) || !std::isfinite(end))
        return decades;
    int k0 = 0;
    const double lg = std::log10(start);
    if (start < 1)
        k0 = int(std::floor(lg + 1e-12));
    else if (start > 1)
        k0 = int(std::ceil(lg - 1e-12));
    int n = 0;
    const double ratio = end / start;
    // For 20 .. 5000, k0 is 2 and the ratio 250 needs n = 3, giving 100 to 100000: the last
    // decades may lie beyond the end.
    while (n < 400 && std::pow(10.0, n) < ratio * (1 - 1e-12))
        ++n;
    for (int k = k0; k <= k0 + n; ++k)
        decades.push_back(std::pow(10.0, k));
    return decades;
}

std::vector<double> LogMinorValues(const std::vector<double>& decades, double start, double end)
{
    std::vector<double> values;
    for (std::size_t d = 0; d + 1 < decades.size(); ++d)
        for (int m = 2; m <= 10; ++m) {
            const double v = decades[d] * m;
            if (v > start && v < end)
                values.push_back(v);
        }
    return values;
}

std::vector<std::pair<double, double>> WeekendIntervals(double x0, double dx)
{
    std::vector<std::pair<double, double>> bands;
    if (!(dx > 0) || !(dx < 63072000) || !std::isfinite(x0))
        return bands;
    const double end = x0 + dx;
    double day = LocalDayStart(x0);
    for (int guard = 0; guard < 800 && day < end; ++guard) {
        std::tm tm{};
        if (!ToLocal(day + 1, tm))
            break;
        int toMonday = 0;
        if (tm.tm_wday == 6)
            toMonday = 2;
        else if (tm.tm_wday == 0 && guard == 0)
            toMonday = 1;
        if (toMonday) {
            const double monday = AddLocalDays(day, toMonday);
            // Cuts the band to the range: one starting on Saturday noon begins its band at noon.
            const double a = std::max(day, x0);
            const double b = std::min(monday, end);
            if (b > a)
                bands.emplace_back(a, b);
            day = monday;
            continue;
        }
        day = AddLocalDays(day, 1);
    }
    return bands;
}
