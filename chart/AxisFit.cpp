/*
 * Chooses the visible range of a chart axis from the ranges of its curves. FitAxis merges them
 * into two groups, those with own limits and the ordinary ones, then passes a start and a span for
 * X and Y through a chain of options whose order matters, as later steps replace or widen what
 * earlier ones set. FitCurve turns that result into the limits for one curve, which can differ
 * from the main ones only when the axis has no ordinary curves.
 */
#include "chart/AxisFit.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The ranges of one kind of curve: those with own limits, or the ordinary ones.
struct Group {
    bool any = false;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
};

double PowerBelow(double v)   // the largest power of ten not above v > 0
{
    // The logarithm may land just beside a whole number, so the power is corrected by one decade
    // with a small tolerance: 250 gives 100, and 1000 stays 1000 even if the floor came out as 2.
    double p = std::pow(10.0, std::floor(std::log10(v)));
    if (p > v * (1 + 1e-12))
        p /= 10;
    else if (p * 10 <= v * (1 + 1e-12))
        p *= 10;
    return p;
}

double PowerAbove(double v)   // the smallest power of ten not below v > 0
{
    double p = std::pow(10.0, std::ceil(std::log10(v)));
    if (p < v * (1 - 1e-12))
        p *= 10;
    else if (p / 10 >= v * (1 - 1e-12))
        p /= 10;
    return p;
}

// Decimals at which a magnitude below 1 first shows a non-zero digit (1 at least).
int FirstDigit(double magnitude)
{
    // 0.03 gives 2, as 0.3 has no whole part and 3 has. Zero ends at the cap of 15.
    int k = 1;
    while (k < 15 && std::floor(magnitude * std::pow(10.0, k) + 1e-9) < 1)
        ++k;
    return k;
}

// From the local midnight of x0's day to the end of the last second of the day of x0 + dx;
// the range as it was when local time cannot be computed.
void ToWholeDays(double& x0, double& dx)
{
    std::time_t t = std::time_t(std::floor(x0));
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // -1 makes mktime find out whether summer time holds at midnight, which may differ from the
    // time converted above.
    tm.tm_isdst = -1;
    const double start = double(std::mktime(&tm));
    t = std::time_t(std::floor(x0 + dx));
    std::tm endTm{};
    if (!localtime_r(&t, &endTm))
        return;
    endTm.tm_hour = 23;
    endTm.tm_min = 59;
    endTm.tm_sec = 59;
    endTm.tm_isdst = -1;
    const double end = double(std::mktime(&endTm));
    // Both ends are converted before anything is written, so a failure above leaves the range
    // whole. The end is 23:59:59, hence the added second: one day without a clock change gives
    // 86400.
    x0 = start;
    dx = end - x0 + 1;
}

// The ranges of the own-limits curves (their X, the Y of the widest) and of the ordinary
// ones (their X and Y), with fit's noMargin and widestSpan.
void MergeRanges(const std::vector<AxisFitCurve>& curves, Group& own, Group& ordinary, AxisFit& fit)
{
    for (const AxisFitCurve& c : curves) {
        // Read before the range check, so a curve without a range still turns the margin off.
        if (c.barsWithoutHeights)
            fit.noMargin = true;
        if (!c.hasRange)
            continue;
        const double a = c.xMin, b = c.xMax, lo = c.yMin, hi = c.yMax;
        Group& g = c.ownLimits ? own : ordinary;
        const bool firstMember = !g.any;
        if (firstMember) {
            g.any = true;
            g.xMin = a;
            g.xMax = b;
        } else {
            g.xMin = std::min(g.xMin, a);
            g.xMax = std::max(g.xMax, b);
        }
        if (c.ownLimits) {
            // The y range of the member with the largest span (the first one on a tie).
            if (hi - lo > fit.widestSpan) {
                fit.widestSpan = hi - lo;
                g.yMin = lo;
                g.yMax = hi;
            }
        } else if (firstMember) {
            g.yMin = lo;
            g.yMax = hi;
        } else {
            g.yMin = std::min(g.yMin, lo);
            g.yMax = std::max(g.yMax, hi);
        }
    }
}

}   // namespace

AxisFit FitAxis(const std::vector<AxisFitCurve>& curves, const AxisFitOptions& options)
{
    AxisFit fit;
    Group own;
    Group ordinary;
    MergeRanges(curves, own, ordinary, fit);
    if (!own.any && !ordinary.any)
        return fit;
    fit.any = true;
    fit.ordinaryCurves = ordinary.any;

    const double S = options.ySpan;
    const Group& xs = ordinary.any ? ordinary : own;
    double x0 = xs.xMin;
    double dx = xs.xMax - xs.xMin;
    const double D = options.xSpan;
    if (D != 0) {
        const double span = dx;
        dx = D;
        // Centres the data in the wanted span: 10..20 with a span of 20 becomes 5..25.
        x0 = xs.xMin - (D - span) * 0.5;
    }
    double y0 = xs.yMin;
    double dy = xs.yMax - xs.yMin;
    const double dataSpanY = dy;

    if (options.dayRangeX)
        ToWholeDays(x0, dx);

    // Fixed limits give their span; over both kinds of curve it is centred on the data.
    auto fix = [&](double& v0, double& dv, const AxisFitRange& fixed) {
        // Over both kinds of curve, data 10..30 with fixed limits 0..100 becomes -30..70.
        const double span = fixed.to - fixed.from;
        if (own.any && ordinary.any) {
            v0 = v0 - (span - dv) * 0.5;
            dv = span;
        } else {
            v0 = fixed.from;
            dv = span;
        }
    };
    // Fixed Y limits act on axis 0 alone, fixed X limits on any axis. The first branch that
    // applies wins, so ySpan is used here only when neither is in force.
    const bool fixedY = options.axis == 0 && options.fixedYLimits;
    if (fixedY) {
        fix(y0, dy, options.fixedY);
        if (options.fixedXLimits)
            fix(x0, dx, options.fixedX);
    } else if (options.fixedXLimits) {
        fix(x0, dx, options.fixedX);
    } else if (S != 0) {
        y0 = y0 - (S - dataSpanY) * 0.5;
        dy = S;
    }

    if (dx == 0) {
        if (D != 0) {
            dx = D;
        } else {
            x0 -= 1;
            dx = 2;
        }
    }

    // Once the data outgrow the span, the window follows the newest value: 100 with a span of 10
    // shows 95..105.
    if (!own.any && S != 0 && dataSpanY > S && options.newestY) {
        y0 = *options.newestY - S * 0.5;
        dy = S;
    }

    if (dy != 0 && S == 0 && !fixedY && !options.roundLimits && !fit.noMargin && !options.logY) {
        // A fortieth on each side: 0..40 becomes -1..41. The start must move first, while dy is
        // still the old span.
        y0 -= dy / 40;
        dy += dy / 20;
    } else if (dy == 0) {
        y0 -= 1;
        dy = S != 0 ? S : 2;
    }

    if (options.roundLimits) {
        double lo = kInf;
        double hi = -kInf;
        RoundRange(y0, y0 + dy, &lo, &hi, options.logY);
        y0 = lo;
        dy = hi - lo;
    }

    if (options.logX && x0 <= 0) {
        // A logarithmic axis needs a positive start, and an end beyond it.
        const double end = x0 + dx;
        x0 = 0.1;
        // -5..100 becomes 0.1..100; when the end does not pass 0.1, the axis shows 0.1..1.
        dx = end > x0 ? end - x0 : 0.9;
    }

    if (options.sharedX) {
        x0 = options.sharedX->x0;
        dx = options.sharedX->dx;
    }

    fit.mainDy = dy;
    fit.limits = GRAPH_LIMITS{x0, dx, y0, dy};
    if (options.fromZero)
        ExtendLimitsToZero(fit.limits);
    return fit;
}

// Needs the fit that FitAxis made with the same options. An empty result means that the curve has
// own limits but no range to scale by.
std::optional<GRAPH_LIMITS> FitCurve(const AxisFit& fit, const AxisFitOptions& options, const AxisFitCurve& curve)
{
    const GRAPH_LIMITS& limits = fit.limits;
    if (fit.ordinaryCurves || !curve.ownLimits)
        return limits;
    if (!curve.hasRange) {
        if (options.keepOwnScale)
            return GRAPH_LIMITS{limits.x0, limits.dx, 0, 1};
        return std::nullopt;
    }
    const double S = options.ySpan;
    const double a = curve.xMin, b = curve.xMax, lo = curve.yMin, hi = curve.yMax;
    GRAPH_LIMITS l{a, b - a, lo, hi - lo};
    // Only ownScaleIndividual, without ySpan or keepOwnScale, leaves the curve its own X.
    // Otherwise it takes the main X and, unless keepOwnScale holds without a ySpan, a common Y
    // span around its own middle: with a widest span of 10, a curve of 100..104 gets 97..107
    // before the margin, so equal heights mean equal differences.
    if (!options.ownScaleIndividual || S != 0 || options.keepOwnScale) {
        l.x0 = limits.x0;
        l.dx = limits.dx;
        if (!options.keepOwnScale || S != 0) {
            const double span = S != 0 ? S : fit.widestSpan;
            l.y0 = (lo + hi) * 0.5 - span * 0.5;
            l.dy = span;
        }
    }
    if (S == 0 && !fit.noMargin) {
        l.y0 -= l.dy / 40;
        l.dy += l.dy / 20;
    }
    if (options.axis == 0) {
        if (options.fixedXLimits) {
            l.x0 = options.fixedX.from;
            l.dx = options.fixedX.to - options.fixedX.from;
        }
        if (options.fixedYLimits) {
            const double span = options.fixedY.to - options.fixedY.from;
            l.y0 -= (span - fit.mainDy) * 0.5;
            l.dy = span;
        }
    }
    // A flat curve sits in the middle of a span of 1: 5 gives 4.5..5.5.
    if (l.dy == 0) {
        l.dy = 1;
        l.y0 -= 0.5;
    }
    if (l.dx == 0) {
        l.x0 = limits.x0;
        l.dx = limits.dx;
    }
    if (options.fromZero)
        ExtendLimitsToZero(l);
    return l;
}

// The linear form overwrites the outputs; the logarithmic one only widens what they hold, so the
// caller must set them first, as FitAxis does with an empty range from infinity to minus infinity.
void RoundRange(double lo, double hi, double* outLo, double* outHi, bool log)
{
    if (log) {
        auto lower = [](double v) {
            if (v == 0)
                return 1.0;
            // Below zero the magnitude goes the other way: -250 rounds down to -1000 here and up
            // to -100 in upper.
            return v > 0 ? PowerBelow(v) : -PowerAbove(-v);
        };
        auto upper = [](double v) {
            if (v == 0)
                return 1.0;
            return v > 0 ? PowerAbove(v) : -PowerBelow(-v);
        };
        const double l = lower(lo);
        double u = upper(hi);
        // 1000.0005 would climb to 10000; an end within 0.001 of the decade below takes that one,
        // here 1000.
        if (u > 1000 && std::fabs(u / 10 - hi) <= 0.001)
            u /= 10;
        *outLo = std::min(*outLo, l);
        *outHi = std::max(*outHi, u);
        return;
    }
    auto unitOf = [](double v, int minDigits, int& digits) {
        // Magnitudes from 1 up round to tens, smaller ones to the decimal of their first digit:
        // 12..47 gives 10..50.
        const double m = std::fabs(v);
        if (m >= 1) {
            digits = 0;
            return 10.0;
        }
        digits = std::max(minDigits, FirstDigit(m));
        return std::pow(10.0, -digits);
    };
    int lowDigits = 0;
    const double lowUnit = unitOf(lo, 1, lowDigits);
    // The tolerance keeps a value already on a step in place: 0.3 / 0.1 falls just below 3 and
    // would floor to 2.
    const double l = std::floor(lo / lowUnit + 1e-9) * lowUnit;
    int highDigits = 0;
    // The upper end uses at least as many decimals as the lower: 0.034..0.27 gives 0.03..0.27,
    // where a unit of 0.1 would give 0.3.
    const double highUnit = unitOf(hi, std::max(1, lowDigits), highDigits);
    double u = std::ceil(hi / highUnit - 1e-9) * highUnit;
    // Equal ends on a step, such as 20 and 20, would leave no span; the upper one moves on to 30.
    if (u == l)
        u += highUnit;
    *outLo = l;
    *outHi = u;
}
