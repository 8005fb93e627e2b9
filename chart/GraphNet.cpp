/*
 * Holds the settings of a graph's axes and grid and turns scale values into label text, choosing
 * time or ppb/ppm units, round grid steps and digit counts. Defaults come from the preference
 * record of the graph type; Setup then supplies the owner, area, limits and pens. GetScaledLimits
 * picks the automatic units and hands back limits converted to them, while m_Limits keeps the raw
 * ones. With automatic units it has to run before labels are formatted, because the formatting
 * methods read the units it stored and take values already converted. Marks on matched level names
 * persist until ClearLevelMarks.
 */
#include "chart/GraphNet.h"

#include "chart/GraphPrefs.h"
#include "framework/core/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>

namespace {

// The format must consume exactly one double. Even the largest double in %f form with 20 decimals
// takes about 330 characters, so the buffer holds it whole.
QString Printf(const char* format, double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

// Builds the format first and then applies it: 'f' with 2 digits becomes "%.2f". The digits go
// through ClampDigits in the callers or stay within its range.
QString PrintfDigits(char conversion, int digits, double value, const char* suffix = "")
{
    char format[32];
    std::snprintf(format, sizeof format, "%%.%d%c%s", digits, conversion, suffix);
    return Printf(format, value);
}

// Digits as printf takes them: a negative count or a huge one would change the format.
int ClampDigits(int digits)
{
    return digits < 0 ? 0 : (digits > 20 ? 20 : digits);
}

// A value that rounds to zero is written without its sign: "-0.00" says nothing a scale or
// a readout could use, and reads as a wrong value beside "0.00".
QString DropNegativeZero(QString text)
{
    if (!text.startsWith(QLatin1Char('-')))
        return text;
    // A digit from 1 to 9 proves the number is not zero, so "-0.05" keeps its sign. The scan stops
    // at the exponent, whose digits say nothing about that: "-0.00*10+3" would still be zero.
    for (qsizetype k = 1; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == QLatin1Char('e') || c == QLatin1Char('E') || c == QLatin1Char('*'))
            break;
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return text;
    }
    return text.mid(1);
}

// Reads text made by snprintf in the same C locale, so both sides agree on the decimal point.
double ReadBack(const QString& text)
{
    return std::strtod(text.toLatin1().constData(), nullptr);
}

// The value truncated toward zero when it fits 32 bits; values outside are "not a multiple".
bool TruncatedInt32(double value, std::int64_t& truncated)
{
    // Written as a negated range test so that NaN is rejected too. The open lower bound lets
    // -2147483648.5 through, since it truncates to the smallest 32-bit value.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return false;
    truncated = std::int64_t(value);
    return true;
}

// Trailing zeros removed while more than keep decimals remain; the point itself stays.
QString TrimZeros(QString text, int keep)
{
    const QString point = CurrentDecimalPoint();
    const qsizetype at = text.indexOf(point);
    // Zeros at the end of an integer or an exponent carry value: "100" and "1e+10" must stay as
    // they are.
    if (at < 0 || text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E')))
        return text;
    qsizetype end = text.size();
    while (end - (at + point.size()) > keep && text[end - 1] == QLatin1Char('0'))
        --end;
    text.truncate(end);
    return text;
}

// Writes the whole part in the given unit and passes the fraction down to the next smaller one, so
// 1.5 hours gives "1h" and then 30 minutes, "30m". Parts below 1 are left out. Months and years go
// straight to days, counted as 30 and 365, which is why 1.5 years reads "1yrs182d12h".
void AppendInterval(QString& text, double v, int unit, double spanSeconds)
{
    const double whole = std::floor(v);
    const double rest = v - whole;
    switch (unit) {
    case UNIT_MINUTES:
        if (v >= 1)
            text += Printf("%.0fm", whole);
        // Seconds appear only when the axis covers less than an hour; on a longer axis the
        // remainder is dropped.
        if (spanSeconds < 3600) {
            const double seconds = 60 * v - 60 * whole;
            if (seconds >= 1)
                text += Printf("%.0fs", seconds);
        }
        break;
    case UNIT_HOURS:
        if (v >= 1)
            text += Printf("%.0fh", whole);
        AppendInterval(text, 60 * rest, UNIT_MINUTES, spanSeconds);
        break;
    case UNIT_DAYS:
        if (v >= 1)
            text += Printf("%.0fd", whole);
        AppendInterval(text, 24 * rest, UNIT_HOURS, spanSeconds);
        break;
    case UNIT_WEEKS:
        if (v >= 1)
            text += Printf("%.0fw", whole);
        AppendInterval(text, 7 * rest, UNIT_DAYS, spanSeconds);
        break;
    case UNIT_MONTHS:
        if (v >= 1)
            text += Printf("%.0fmth", whole);
        AppendInterval(text, 30 * rest, UNIT_DAYS, spanSeconds);
        break;
    case UNIT_YEARS:
        if (v >= 1)
            text += Printf("%.0fyrs", whole);
        AppendInterval(text, 365 * rest, UNIT_DAYS, spanSeconds);
        break;
    default:
        break;
    }
}

// Units that are not times give 1, so dividing by the result leaves the value unchanged.
double UnitSeconds(int unit)
{
    switch (unit) {
    case UNIT_MINUTES: return kSecondsPerMinute;
    case UNIT_HOURS: return kSecondsPerHour;
    case UNIT_DAYS: return kSecondsPerDay;
    case UNIT_WEEKS: return kSecondsPerWeek;
    case UNIT_MONTHS: return kSecondsPerMonth;
    case UNIT_YEARS: return kSecondsPerYear;
    default: return 1;
    }
}

// The automatic unit's thresholds: 5 minutes, 2 hours, 2 days, 25 weeks, 225 days, 3 years.
int AutoTimeUnit(double v, int unit)
{
    // The tests run from small to large and each later hit overwrites the earlier one, so their
    // order matters. A value of 300 or less returns the unit passed in, which lets GetScaledLimits
    // chain two calls.
    if (v > 300)
        unit = UNIT_MINUTES;
    if (v > 7200)
        unit = UNIT_HOURS;
    if (v > 172800)
        unit = UNIT_DAYS;
    if (v > 15120000)
        unit = UNIT_WEEKS;
    if (v > 19440000)
        unit = UNIT_MONTHS;
    if (v > 3 * kSecondsPerYear)
        unit = UNIT_YEARS;
    return unit;
}

}   // namespace

// For ppb and ppm the argument is a plain fraction, not a time: 0.000002 becomes 2 ppm. Units
// without a conversion return it as it came.
double ConvertToUnit(int unit, double seconds)
{
    switch (unit) {
    case UNIT_MINUTES:
    case UNIT_HOURS:
    case UNIT_DAYS:
    case UNIT_WEEKS:
    case UNIT_MONTHS:
    case UNIT_YEARS: return seconds / UnitSeconds(unit);
    case UNIT_PPB: return seconds * 1e9;
    case UNIT_PPM: return seconds * 1e6;
    default: return seconds;
    }
}

QString FormatNumber(double value, int digits)
{
    digits = ClampDigits(digits);
    // One decimal is kept, so 3 with 4 digits reads "3.0" and 2.5 reads "2.5".
    QString text = TrimZeros(PrintfDigits('f', digits, value), 1);
    // A small value must not be shown as zero. With 3 digits 0.00001 becomes "0.0", which reads
    // back as 0, so it is written again as "1e-05".
    if (value != 0 && ReadBack(text) == 0)
        text = PrintfDigits('g', digits, value);
    return DropNegativeZero(text);
}

// ---- CGraphNet ----

CGraphNet::CGraphNet()
{
    InitFromPref();
}

CGraphNet::CGraphNet(const CGraphNet& other)
{
    // The assignment leaves some members alone, m_bDrawNet and m_crLightBk among them, so they get
    // their defaults here first.
    InitFromPref();
    *this = other;
}

CGraphNet::~CGraphNet() = default;

// Members are carried over one by one, so a new field reaches copies only if it is added here. The
// copy refers to the same CGraph as its source.
CGraphNet& CGraphNet::operator=(const CGraphNet& other)
{
    if (this == &other)
        return *this;
    // Not copied, by design: m_bDrawNet, the layout results, m_bReversedX, m_strY2Title,
    // m_Limits2, m_dY2Step and m_crLightBk.
    m_pGraph = other.m_pGraph;
    SetTitle(other.m_szTitle);
    SetXTitle(other.m_szXTitle);
    SetYTitle(other.m_szYTitle);
    SetXUnitTitle(other.m_szXUnitTitle);
    SetYUnitTitle(other.m_szYUnitTitle);
    m_bXUnitTitle = other.m_bXUnitTitle;
    m_bYUnitTitle = other.m_bYUnitTitle;
    m_rcArea = other.m_rcArea;
    m_rcPlot = other.m_rcPlot;
    m_Limits = other.m_Limits;
    m_dCrossX = other.m_dCrossX;
    m_dCrossY = other.m_dCrossY;
    m_bYAxisLine = other.m_bYAxisLine;
    m_bXAxisLine = other.m_bXAxisLine;
    m_bShowXGrid = other.m_bShowXGrid;
    m_bShowYGrid = other.m_bShowYGrid;
    m_bShowArrows = other.m_bShowArrows;
    m_bXLabels = other.m_bXLabels;
    m_bYLabels = other.m_bYLabels;
    m_bXTicks = other.m_bXTicks;
    m_bYTicks = other.m_bYTicks;
    m_bXStepAuto = other.m_bXStepAuto;
    m_bYStepAuto = other.m_bYStepAuto;
    m_bShowTopBorder = other.m_bShowTopBorder;
    m_bShowRightBorder = other.m_bShowRightBorder;
    m_bZeroLine = other.m_bZeroLine;
    m_bWeekendBands = other.m_bWeekendBands;
    m_dXStep = other.m_dXStep;
    m_dYStep = other.m_dYStep;
    m_nXGridLines = other.m_nXGridLines;
    m_nYGridLines = other.m_nYGridLines;
    m_XPen = other.m_XPen;
    m_YPen = other.m_YPen;
    m_XGridPen = other.m_XGridPen;
    m_YGridPen = other.m_YGridPen;
    m_XPenPref = other.m_XPenPref;
    m_YPenPref = other.m_YPenPref;
    m_XGridPenPref = other.m_XGridPenPref;
    m_YGridPenPref = other.m_YGridPenPref;
    m_ScalerFont = other.m_ScalerFont;
    m_crScaler = other.m_crScaler;
    m_crScalerBk = other.m_crScalerBk;
    m_nXDigits = other.m_nXDigits;
    m_nYDigits = other.m_nYDigits;
    m_nXTickLen = other.m_nXTickLen;
    m_nYTickLen = other.m_nYTickLen;
    m_nXLabelGap = other.m_nXLabelGap;
    m_nYLabelGap = other.m_nYLabelGap;
    m_nXUnit = other.m_nXUnit;
    m_nYUnit = other.m_nYUnit;
    m_bXUnitAuto = other.m_bXUnitAuto;
    m_bYUnitAuto = other.m_bYUnitAuto;
    m_bStepLabel = other.m_bStepLabel;
    m_TitleFont = other.m_TitleFont;
    m_bShowYTitle = other.m_bShowYTitle;
    m_bShowXTitle = other.m_bShowXTitle;
    m_bYLogMinorGrid = other.m_bYLogMinorGrid;
    m_bXLogMinorGrid = other.m_bXLogMinorGrid;
    m_bLogY = other.m_bLogY;
    m_bLogX = other.m_bLogX;
    m_bXExpFormat = other.m_bXExpFormat;
    m_bYExpFormat = other.m_bYExpFormat;
    m_bDarkBackground = other.m_bDarkBackground;
    m_bYOffsetMode = other.m_bYOffsetMode;
    m_nPrefSet = other.m_nPrefSet;
    m_bY2Axis = other.m_bY2Axis;
    m_Levels = other.m_Levels;
    // Changes which preference record GetPref and SaveAsTypeDefault work on, without reloading it:
    // the look stays as copied from the other object.
    m_nGraphType = other.m_nGraphType;
    m_nY2Digits = other.m_nY2Digits;
    m_ExtraScales = other.m_ExtraScales;
    return *this;
}

// The result must not be null for the current m_nGraphType, since InitFromPref dereferences it at
// once.
GRAPH_PREF* CGraphNet::GetPref() const
{
    return GetGraphPref(m_nGraphType);
}

// Hands on the graph type alone, none of this object's own pens, digits or steps. A setting meant
// to become the default has to be put in the record from GetPref beforehand.
bool CGraphNet::SaveAsTypeDefault() const
{
    return SaveGraphPref(m_nGraphType);
}

// Leaves the limits, the crossing point, the levels, the extra scales and the owner untouched, so
// calling it again resets the look but not the data range.
void CGraphNet::InitFromPref()
{
    const GRAPH_PREF& p = *GetPref();
    // Each pen is stored twice: the working copy may be replaced by Setup, and the Pref copy is
    // what Setup returns to when it gets no pens.
    m_XPen = m_XPenPref = p.XPen;
    m_YPen = m_YPenPref = p.YPen;
    m_XGridPen = m_XGridPenPref = p.XGridPen;
    m_YGridPen = m_YGridPenPref = p.YGridPen;
    m_ScalerFont = p.ScalerFont;
    m_TitleFont = p.TitleFont;
    m_crScaler = p.ScalerColor;
    m_crScalerBk = p.ScalerBkColor;
    m_bShowXGrid = p.ShowXGrid;
    m_bShowYGrid = p.ShowYGrid;
    m_bShowTopBorder = p.ShowTopBorder;
    m_bShowRightBorder = p.ShowRightBorder;
    m_bShowArrows = p.ShowArrows;
    m_nXDigits = p.ScalerNXDigits;
    m_nYDigits = p.ScalerNYDigits;
    m_nXGridLines = p.XNGridLines;
    m_nYGridLines = p.YNGridLines;
    m_bXStepAuto = p.bSetXStepAuto;
    m_bYStepAuto = p.bSetYStepAuto;
    m_dXStep = p.XGridStep;
    m_dYStep = p.YGridStep;

    m_szTitle = QStringLiteral("Graph");
    m_szXTitle = QStringLiteral("X");
    m_szYTitle = QStringLiteral("Y");
    m_szXUnitTitle.clear();
    m_szYUnitTitle.clear();
    // Unit titles start switched off; GetScaledLimits switches them on when it converts an axis.
    m_bXUnitTitle = m_bYUnitTitle = 0;
    m_bDrawNet = 1;
    m_bYAxisLine = m_bXAxisLine = 1;
    m_bXLabels = m_bYLabels = 1;
    m_bXTicks = m_bYTicks = 1;
    m_nXTickLen = m_nYTickLen = 5;
    m_nXLabelGap = m_nYLabelGap = 3;
    m_nXUnit = m_nYUnit = UNIT_SECONDS;
    m_bXUnitAuto = m_bYUnitAuto = 0;
    m_bStepLabel = 0;
    m_bReversedX = 0;
    m_bShowXTitle = m_bShowYTitle = 0;
    m_bXLogMinorGrid = m_bYLogMinorGrid = 0;
    m_bLogX = m_bLogY = 0;
    m_bXExpFormat = m_bYExpFormat = 0;
    m_bDarkBackground = 0;
    m_bYOffsetMode = 0;
    m_nPrefSet = 0;
    m_bZeroLine = 0;
    m_bWeekendBands = 0;
    m_bY2Axis = 0;
    m_rcPlot = RECT{};
    m_crLightBk = 0xFFFFFF;
}

void CGraphNet::Setup(CGraph* owner, const RECT& area, const GRAPH_LIMITS& limits, const LOGPEN* pens,
                      const LOGFONTA* scalerFont, COLORREF scalerBk)
{
    m_pGraph = owner;
    m_rcArea = area;
    m_Limits = limits;
    // The array must hold four pens in the order X axis, Y axis, X grid, Y grid. Without it the
    // preference pens come back, so pens from an earlier call do not linger.
    if (pens) {
        m_XPen = pens[0];
        m_YPen = pens[1];
        m_XGridPen = pens[2];
        m_YGridPen = pens[3];
    } else {
        m_XPen = m_XPenPref;
        m_YPen = m_YPenPref;
        m_XGridPen = m_XGridPenPref;
        m_YGridPen = m_YGridPenPref;
    }
    // The background color belongs to the font: with a null font scalerBk is ignored and both keep
    // their former values.
    if (scalerFont) {
        m_ScalerFont = *scalerFont;
        m_crScalerBk = scalerBk;
    }
    // The axes cross at the start of both ranges until something else moves them. SetLimits does
    // not touch this point.
    m_dCrossX = limits.x0;
    m_dCrossY = limits.y0;
}

// Here axis selects a set of limits, 0 for the main one and 1 for the second, not X or Y as in the
// formatting methods. Other numbers are ignored.
void CGraphNet::SetLimits(const GRAPH_LIMITS& limits, int axis)
{
    if (axis == 0)
        m_Limits = limits;
    else if (axis == 1)
        m_Limits2 = limits;
}

// Returns 0 for the horizontal line through the crossing point, 1 for the vertical one and -1 for
// neither, with a tolerance of one pixel. Where the two meet, the horizontal line wins because it
// is tested first.
int CGraphNet::HitTestCross(const POINT& point) const
{
    if (!m_bDrawNet)
        return -1;
    const double width = double(m_rcPlot.right) - m_rcPlot.left;
    const double height = double(m_rcPlot.bottom) - m_rcPlot.top;
    // Pixel rows grow downward, so the distance is taken up from the bottom: with rows 0 to 100,
    // y0 = 0, dy = 10 and a crossing at 2.5, the line lies at row 75. Limits and crossing are both
    // raw here, so the axis unit plays no part.
    const double row = m_rcPlot.bottom - (m_dCrossY - m_Limits.y0) / m_Limits.dy * height;
    const double column = (m_dCrossX - m_Limits.x0) / m_Limits.dx * width + m_rcPlot.left;
    if (point.x >= m_rcPlot.left && point.x <= m_rcPlot.right && std::fabs(point.y - row) <= 1)
        return 0;
    if (std::fabs(point.x - column) <= 1 && point.y >= m_rcPlot.top && point.y <= m_rcPlot.bottom)
        return 1;
    return -1;
}

// Fills the arguments with converted copies and leaves m_Limits raw, but it does change the stored
// units and unit titles, which later formatting relies on.
void CGraphNet::GetScaledLimits(GRAPH_LIMITS& limits, double& crossX, double& crossY)
{
    limits = m_Limits;
    crossX = m_dCrossX;
    crossY = m_dCrossY;

    if (m_bXUnitAuto) {
        // The choice depends on the limits alone, never on the unit chosen last time.
        int unit = AutoTimeUnit(std::fabs(limits.x0), UNIT_SECONDS);
        // The span overrides the start whenever it exceeds 300 seconds. A start of 10000 suggests
        // hours, yet a span of 400 turns that into minutes; with a span of 200 the hours would
        // stay.
        unit = AutoTimeUnit(limits.dx, unit);
        if (limits.dx < 1)
            unit = UNIT_SECONDS;
        m_nXUnit = unit;
    }
    if (m_nXUnit == UNIT_SECONDS) {
        if (m_bXUnitAuto)
            SetXUnitTitle(QStringLiteral("t,c"));
    } else if (m_nXUnit >= UNIT_MINUTES && m_nXUnit <= UNIT_YEARS) {
        const double seconds = UnitSeconds(m_nXUnit);
        // Start, length and crossing are divided by the same factor, so their relative positions
        // on the axis do not change.
        limits.x0 /= seconds;
        limits.dx /= seconds;
        crossX /= seconds;
        // Indexed by distance from UNIT_MINUTES, so the entries must follow the order of the unit
        // constants from minutes to years.
        static const char* const titles[] = {"t,min", "t,h", "t,d", "t,w", "t,mth", "t,yrs"};
        SetXUnitTitle(QString::fromLatin1(titles[m_nXUnit - UNIT_MINUTES]));
        m_bXUnitTitle = 1;
    }

    if (m_bYUnitAuto) {
        const double a = std::fabs(limits.y0);
        // The narrower ppb test has to come first, as values below 1e-7 also pass the ppm test. A
        // start of 5e-8 with a length of 2e-8 becomes 50 and 20 ppb; a start of exactly 0 selects
        // neither.
        if (a < 1e-7 && limits.dy < 1 && limits.y0 != 0)
            m_nYUnit = UNIT_PPB;
        else if (a < 1e-4 && limits.dy < 1 && limits.y0 != 0)
            m_nYUnit = UNIT_PPM;
        else
            m_nYUnit = UNIT_SECONDS;
    }
    if (m_nYUnit == UNIT_PPB || m_nYUnit == UNIT_PPM) {
        const double factor = m_nYUnit == UNIT_PPB ? 1e9 : 1e6;
        limits.y0 *= factor;
        limits.dy *= factor;
        crossY *= factor;
        SetYUnitTitle(m_nYUnit == UNIT_PPB ? QStringLiteral("dF/F,ppb") : QStringLiteral("dF/F,ppm"));
        m_bYUnitTitle = 1;
    } else if (m_bYUnitAuto) {
        // Removes a ppb or ppm title left from an earlier call, now that the automatic choice is
        // back to plain values.
        m_szYUnitTitle.clear();
    }
}

double CGraphNet::NiceStep(double a, double b, bool decimalOnly) const
{
    double c = std::fabs(b - a);
    // The unit tested is that of X, whatever axis a and b belong to; decimalOnly gives a caller
    // decimal steps while X shows dates. Date steps are whole calendar-like amounts in seconds: a
    // span over 150 days gets 30 days, over 70 days a week, down to one minute.
    if (!decimalOnly && m_nXUnit == UNIT_DATETIME) {
        if (c > 12960000)
            return 2592000;
        if (c > 6048000)
            return 604800;
        if (c > 1296000)
            return 172800;
        if (c > 172800)
            return 86400;
        if (c > 18000)
            return 7200;
        if (c > 7200)
            return 3600;
        if (c > 3600)
            return 300;
        return 60;
    }
    // A span that is zero, infinite or NaN (limits from a failed fit or a zero window) has no
    // power of ten: the search below would never end.
    if (c == 0 || !std::isfinite(c))
        return 1;

    // The candidates are 1, 2 and 5 times powers of ten near the span, listed with the pure power
    // first.
    double candidates[6];
    if (c > 1) {
        int n = 0;
        // Counts the divisions by ten needed to reach 1 or less: 37 takes two, which gives f = 10.
        // A finite double needs far fewer than 400 turns.
        for (double v = c; v > 1 && n < 400; v /= 10)
            ++n;
        const double f = std::pow(10.0, n - 1);
        const double list[6] = {f, 0.2 * f, 0.5 * f, 2 * f, 5 * f, 10 * f};
        std::copy(std::begin(list), std::end(list), candidates);
    } else {
        int n = 0;
        // The mirror case for small spans: 0.3 takes one multiplication to exceed 1, so e = 0.1.
        for (double v = c; v <= 1 && n < 400; v *= 10)
            ++n;
        const double e = std::pow(10.0, -n);
        const double list[6] = {e, 0.1 * e, 0.2 * e, 0.5 * e, 2 * e, 5 * e};
        std::copy(std::begin(list), std::end(list), candidates);
    }
    double step = candidates[0];   // no candidate fits only through rounding at the edges
    // The first candidate giving 4 to 10 divisions wins. For 37, 10 gives 3.7 and 2 gives 18.5, so
    // 5 is taken with 7.4. For 50 both 10 and 5 would fit, and the power of ten is preferred by
    // its place in the list.
    for (double candidate : candidates) {
        const double divisions = c / candidate;
        if (divisions >= 4 && divisions <= 10) {
            step = candidate;
            break;
        }
    }
    // The sign follows the direction from a to b, so adding the step to a moves toward b.
    return a > b ? -step : step;
}

QString CGraphNet::FormatScalerText(double value, int axis, bool shorten) const
{
    const bool isX = axis == 0;
    // Axis 2 has its own digit count but shares the unit, logarithmic and exponent settings of Y.
    const int unit = isX ? m_nXUnit : m_nYUnit;
    const int digits = ClampDigits(isX ? m_nXDigits : (axis == 2 ? m_nY2Digits : m_nYDigits));
    const bool logAxis = isX ? m_bLogX != 0 : m_bLogY != 0;
    const bool expForm = isX ? m_bXExpFormat != 0 : m_bYExpFormat != 0;

    if (expForm) {
        QString text = PrintfDigits('e', digits, value);
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        // Infinity and NaN have no exponent part and keep printf's wording. Otherwise 1500 with 2
        // digits goes from "1.50e+03" to "1.50*10+3", atoi removing the leading zero.
        if (e > 0) {
            const int exponent = std::atoi(text.mid(e + 1).toLatin1().constData());
            QString mantissa = text.left(e);
            if (mantissa.endsWith(CurrentDecimalPoint()))
                mantissa.chop(CurrentDecimalPoint().size());
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, exponent < 0 ? "*10%d" : "*10+%d", exponent);
            text = mantissa + QString::fromLatin1(buffer);
        }
        return DropNegativeZero(text);
    }

    switch (unit) {
    case UNIT_SECONDS:
    case UNIT_LEVELS: {
        std::int64_t whole = 0;
        if (value != 0 && TruncatedInt32(value, whole)) {
            // A suffix is used when at most one decimal is needed: 2500000 gives "2.5M", while
            // 1250000 fails both tests for millions and becomes "1250k". Negative values lie below
            // the thresholds and are written in full.
            if (value >= 1000000) {
                if (whole % 1000000 == 0)
                    return Printf("%.0fM", value / 1000000);
                if (whole % 100000 == 0)
                    return Printf("%.1fM", value / 1000000);
            }
            if (value >= 1000) {
                if (whole % 1000 == 0)
                    return Printf("%.0fk", value / 1000);
                if (whole % 100 == 0)
                    return Printf("%.1fk", value / 1000);
            }
        }
        // Small values on a logarithmic axis may need more decimals than set: with 2 digits 0.001
        // would read "0.00". Six decimals are written and zeros trimmed back to the set count,
        // giving "0.001", and "0.50" for 0.5.
        if (logAxis && value < 1) {
            const QString text = Printf("%f", value);
            return DropNegativeZero(TrimZeros(text, digits));
        }
        return DropNegativeZero(PrintfDigits('f', digits, value));
    }
    case UNIT_HEX: {
        std::int64_t whole = 0;
        char buffer[32];
        // A negative 32-bit value is shown in two's complement, so -1 reads "FFFFFFFF". Larger
        // values go through 64 bits; the 9.2e18 bound stays below the int64 limit, beyond which
        // the conversion would be undefined.
        if (TruncatedInt32(value, whole))
            std::snprintf(buffer, sizeof buffer, "%X", unsigned(std::int32_t(whole)));
        else if (std::isfinite(value) && std::fabs(value) < 9.2e18)
            std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(std::int64_t(value)));
        else
            return Printf("%g", value);
        return QString::fromLatin1(buffer);
    }
    case UNIT_PPB:
    case UNIT_PPM:
        // The values are already in ppb or ppm: written as plain numbers.
        return DropNegativeZero(PrintfDigits('f', digits, value));
    default:
        break;
    }
    if (unit >= UNIT_MINUTES && unit <= UNIT_YEARS) {
        QString text;
        FormatInterval(value, text, unit, axis);
        if (shorten && text.size() >= 4) {
            // Cuts after the first unit letter found from the fourth character on, so "1h30m15s"
            // becomes "1h30m" and "125d12h" becomes "125d". Starting there also keeps the
            // three-letter "mth" and "yrs" whole in "1mth" and "1yrs".
            for (qsizetype k = 3; k < text.size(); ++k)
                if (QStringLiteral("ymhwds").contains(text[k])) {
                    text.truncate(k + 1);
                    break;
                }
        }
        return text;
    }
    return PrintfDigits('f', digits, value);
}

QString CGraphNet::FormatScalerValue(double value, int axis, bool shorten, bool datePrefix, bool fullDateTime)
{
    const int unit = axis == 0 ? m_nXUnit : m_nYUnit;
    if (IsDateAxis(axis)) {
        // The negated comparison also turns NaN away, along with zero and negative times; such
        // positions get an empty label.
        if (!(value > 0) || value > 253402300799.0)   // up to the year 9999
            return QString();
        const std::time_t seconds = std::time_t(value);
        std::tm local{};
        if (!localtime_r(&seconds, &local))
            return QString();
        // The raw X span sets the detail: over 225 days year and month, over 2 days day and month,
        // over 5 minutes hours and minutes, otherwise seconds too. datePrefix matters only for the
        // last two, and fullDateTime overrides them all.
        const double span = m_Limits.dx;
        const char* format = nullptr;
        if (fullDateTime)
            format = "%d.%m %H:%M";
        else if (span > 19440000)
            format = "%y.%m";
        else if (span > 172800)
            format = "%d.%m";
        else if (span > 300)
            format = datePrefix ? "%d.%m %H:%M" : "%H:%M";
        else
            format = datePrefix ? "%d.%m %H:%M:%S" : "%H:%M:%S";
        char buffer[64];
        const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
        return QString::fromLatin1(buffer, qsizetype(length));
    }

    QString text = FormatScalerText(value, axis, shorten);
    if (!m_Levels.empty()) {
        // A level names the scale value that is written as the level's own value would be:
        // comparing texts, not the text read back as a number, keeps "2.5M" from matching a
        // level at 2.5 and "1h30m" one at 1.
        const BYTE levelAxis = axis == 0 ? 0 : 1;
        for (ScalerReplacement& level : m_Levels) {
            if (level.axis != levelAxis)
                continue;
            if (FormatScalerText(level.value, axis, shorten) == text) {
                // Records that the level's name has been handed out. With two levels of equal text
                // the first in the list is returned and marked.
                level.used = 1;
                return level.name;
            }
        }
    }
    // On a level axis a position without a matching level stays blank instead of showing its
    // number.
    if (unit == UNIT_LEVELS)
        return QString();
    return text;
}

void CGraphNet::FormatInterval(double value, QString& text, int unit, int axis) const
{
    text.clear();
    if (value < 0)
        text += QLatin1Char('-');
    // The sign is written apart and the size split without it, because floor would take -1.5 to
    // -2; this way -1.5 hours reads "-1h30m". Zero yields an empty text.
    const double v = std::fabs(value);
    if (!std::isfinite(v))
        return;
    // Taken from the raw limits rather than the converted ones, as the test for showing seconds
    // compares it with 3600.
    const double span = axis == 0 ? m_Limits.dx : m_Limits.dy;
    AppendInterval(text, v, unit, span);
    if (text.size() == 1 && value < 0)
        text.clear();   // a sign before nothing: the value is below the smallest part shown
}

// True where FormatScalerText writes decimal numbers, the k and M forms included; hexadecimal,
// time and exponent labels are excluded.
bool CGraphNet::WritesPlainNumbers(int axis) const
{
    const int unit = axis == 0 ? m_nXUnit : m_nYUnit;
    const bool expForm = axis == 0 ? m_bXExpFormat != 0 : m_bYExpFormat != 0;
    return !expForm && (unit == UNIT_SECONDS || unit == UNIT_LEVELS || unit == UNIT_PPB || unit == UNIT_PPM);
}

// Finds the smallest digit count, from the given one up to 20, at which neighboring labels differ:
// 0.1, 0.12 and 0.14 need 2 digits, since with 1 the first two both read "0.1". Only neighbors are
// compared, so the values should be in order. Equal neighbors can never differ, and the given
// count is then returned.
int CGraphNet::DigitsApart(const std::vector<double>& values, int axis, int digits)
{
    const bool expForm = axis == 0 ? m_bXExpFormat != 0 : m_bYExpFormat != 0;
    const bool numeric = expForm || WritesPlainNumbers(axis);
    if (!numeric || values.size() < 2)
        return digits;
    std::int32_t& member = axis == 0 ? m_nXDigits : (axis == 2 ? m_nY2Digits : m_nYDigits);
    // FormatScalerText reads the digit count from the member, so each trial is stored there and
    // the old count put back at the end. Leaving the loop early by return would skip that; the
    // caller has to store the result itself.
    const std::int32_t saved = member;
    int chosen = digits;
    for (int d = ClampDigits(digits); d <= 20; ++d) {
        member = d;
        bool apart = true;
        // Calls the text method directly, because FormatScalerValue could swap in level names and
        // mark them as used during a mere trial.
        QString before = FormatScalerText(values.front(), axis, false);
        for (std::size_t k = 1; k < values.size() && apart; ++k) {
            QString text = FormatScalerText(values[k], axis, false);
            apart = text != before;
            before = std::move(text);
        }
        if (apart) {
            chosen = d;
            break;
        }
    }
    member = saved;
    return chosen;
}

// FormatScalerValue sets marks but does not remove them, so this has to run before a new round of
// labels if the marks are to describe that round alone.
void CGraphNet::ClearLevelMarks()
{
    for (ScalerReplacement& level : m_Levels)
        level.used = 0;
}
