/*
 * Holds the points of one measured series, turns them into chart curves and table texts, and takes
 * the user's edits back. FillGraph resets the chart and calls FillCurve for the series and its
 * sub-series; every drawn point carries its array index. ReadBackFromGraph later compares what the
 * chart still shows with the arrays and rewrites Flags, which the drawing, lookup and thinning
 * code consults. Stable ranges are found on the reference series and applied to the series that
 * points to it. Scans that carry an index, and the interpolation, count on ascending X values.
 */
#include "dbmodel/MeasureData.h"

#include "chart/CurvePalette.h"
#include "dbmodel/Specifications.h"
#include "framework/core/DateTime.h"
#include "framework/core/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const QString kNa = QStringLiteral("n/a");

// A text that TextToDouble reads as a number: after blanks an optional sign, then a digit or
// a separator followed by a digit.
bool IsNumberText(const QString& text)
{
    // Only the start of the text is checked: "-,5" and "12abc" pass, while "", "." and "+-3" fail.
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(',')))
        ++i;
    return i < t.size() && t[i].isDigit();
}

} // namespace

// Adds the intercept of the line to its slope times x, so x1 and x2 must differ. On a logarithmic
// axis, (10, 0) and (1000, 2) at x = 100 become abscissas 1, 3 and 2, giving -1 + 1 * 2 = 1. Only
// x1 and x2 are tested for being positive; x has to lie between them for its logarithm to exist.
double InterpolateLinLog(double x1, double y1, double x2, double y2, double x, bool logarithmic)
{
    if (logarithmic && x1 > 0 && x2 > 0) {
        x1 = std::log10(x1);
        x2 = std::log10(x2);
        x = std::log10(x);
    }
    return (y1 * x2 - x1 * y2) / (x2 - x1) + (y2 - y1) / (x2 - x1) * x;
}

// ---- Life cycle ------------------------------------------------------------------------------

DB_MEASUREDATA::DB_MEASUREDATA(const DB_MEASUREDATA& other)
{
    // The member initialisers have already run, so CopyFrom finds an empty sub-series list to
    // release, and Name and UseCount start at their defaults.
    CopyFrom(other);
}

DB_MEASUREDATA& DB_MEASUREDATA::operator=(const DB_MEASUREDATA& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

DB_MEASUREDATA::~DB_MEASUREDATA()
{
    ReleaseSubSeries();
}

void DB_MEASUREDATA::ReleaseSubSeries()
{
    // The counts go down before the list is cleared, because clearing may destroy a series whose
    // last owner was this list.
    for (const std::shared_ptr<DB_MEASUREDATA>& series : SubSeries) {
        if (series)
            --series->UseCount;
    }
    SubSeries.clear();
}

void DB_MEASUREDATA::CopyFrom(const DB_MEASUREDATA& other)
{
    Value1 = other.Value1;
    Filter = other.Filter;
    Real1 = other.Real1;
    Nominal = other.Nominal;
    YSpan = other.YSpan;
    X = other.X;
    Y = other.Y;
    Times = other.Times;
    Flags = other.Flags;
    StablePoints = other.StablePoints;
    MarkerPoints = other.MarkerPoints;
    // Count the new holder up before the old one down: other may share our sub-series.
    const std::vector<std::shared_ptr<DB_MEASUREDATA>> shared = other.SubSeries;
    for (const std::shared_ptr<DB_MEASUREDATA>& series : shared) {
        if (series)
            ++series->UseCount;
    }
    ReleaseSubSeries();
    SubSeries = shared;
    Levels = other.Levels;
    Reference = other.Reference;
    Value2 = other.Value2;
    StartIndex = other.StartIndex;
    UnitCode = other.UnitCode;
    Markers = other.Markers;
    Markers2 = other.Markers2;
    FixedLimits = other.FixedLimits;
    Text = other.Text;
    // Stops before OptionRelative and OptionSecondAxis: an assignment leaves the target's own
    // values there, and a newly constructed copy has the defaults 1 and 0.
    for (size_t i = 0; i < 6; ++i)
        Options[i] = other.Options[i];
    CurveColour = other.CurveColour;
    XCaption = other.XCaption;
    YCaption = other.YCaption;
}

void DB_MEASUREDATA::AddSubSeries(const std::shared_ptr<DB_MEASUREDATA>& series)
{
    // A null series is dropped here, yet the loops over SubSeries still test for null because the
    // vector is public.
    if (!series)
        return;
    ++series->UseCount;
    SubSeries.push_back(series);
}

void DB_MEASUREDATA::CopyPoints(const DB_MEASUREDATA& other)
{
    // StartIndex, Nominal and the sub-series stay as they are, so row accessors apply this series'
    // own StartIndex to the new arrays.
    X = other.X;
    Y = other.Y;
    Flags = other.Flags;
    Times = other.Times;
}

// ---- Accessors -------------------------------------------------------------------------------

double DB_MEASUREDATA::GetY(int i) const
{
    // The sum is formed in 64 bits so that a large row cannot overflow int, and a negative result
    // is caught before the conversion to size_t.
    const qint64 index = qint64(StartIndex) + i;
    return index >= 0 && index < qint64(Y.size()) ? Y[size_t(index)] : 0.0;
}

double DB_MEASUREDATA::GetX(int i) const
{
    const qint64 index = qint64(StartIndex) + i;
    return index >= 0 && index < qint64(X.size()) ? X[size_t(index)] : 0.0;
}

void DB_MEASUREDATA::SetPointEnabled(int i, bool value)
{
    const qint64 index = qint64(StartIndex) + i;
    if (index >= 0 && index < qint64(Flags.size()))
        Flags[size_t(index)] = value ? 1 : 0;
}

bool DB_MEASUREDATA::IsPointEnabled(int i) const
{
    const qint64 index = qint64(StartIndex) + i;
    return index < 0 || index >= qint64(Flags.size()) || Flags[size_t(index)] != 0;
}

int DB_MEASUREDATA::GetPointCount() const
{
    if (!Flags.empty())
        return int(Flags.size()) - StartIndex;
    return int(X.size());
}

size_t DB_MEASUREDATA::XYLimit() const
{
    // Empty flags mean that every point is enabled, so X sets the length then. With 5 flags, 4 X
    // values and 6 Y values the limit is 4.
    const size_t n = Flags.empty() ? X.size() : Flags.size();
    return std::min({n, X.size(), Y.size()});
}

size_t DB_MEASUREDATA::TimeLimit() const
{
    // Unlike XYLimit, flags are required here: a time series without flags has limit 0, hence no
    // origin and no drawn points.
    return std::min({Flags.size(), Times.size(), Y.size()});
}

// The origin depends on the flags: disabling the first enabled point moves it and shifts the x of
// every other point. A loop that clears flags must therefore fetch the origin once, beforehand.
std::optional<int64_t> DB_MEASUREDATA::TimeOrigin() const
{
    const size_t limit = TimeLimit();
    for (size_t i = size_t(std::max(StartIndex, 0)); i < limit; ++i) {
        if (Flags[i])
            return Times[i];
    }
    return std::nullopt;
}

QString DB_MEASUREDATA::GetXAxisCaption() const
{
    if (Options[OptionAgainstReference])
        return QStringLiteral("T,°C");
    if (!XCaption.isEmpty())
        return XCaption;
    return QStringLiteral("t,c");
}

void DB_MEASUREDATA::GetColumns(std::vector<int>& columns) const
{
    columns = {8, 6, 0, 1};
    // Further series get columns from 30 upwards; a GetSeriesCount of 3 adds 30 and 31. In this
    // class the count is 1, so nothing is added.
    for (int i = 1; i < GetSeriesCount(); ++i)
        columns.push_back(29 + i);
}

// ---- Table texts -----------------------------------------------------------------------------

QString DB_MEASUREDATA::GetColumnCaption(int column) const
{
    switch (column) {
    case 0:
        return QStringLiteral("X");
    case 1:
        return QStringLiteral("Y");
    case 2: {
        const QString unit = TimeUnitText();
        return unit.isEmpty() ? QStringLiteral("time") : QStringLiteral("time (%1)").arg(unit);
    }
    case 3:
        return QStringLiteral("F,ppm");
    case 4:
        return QStringLiteral("F,ppb");
    case 5:
        return QStringLiteral("dF,Hz");
    case 7:
        return QStringLiteral("F,Hz");
    case 8:
        return QStringLiteral("№");
    default:
        return QString();
    }
}

QString DB_MEASUREDATA::GetCellText(int row, int column) const
{
    const qint64 i = qint64(StartIndex) + row;
    // A negative row is refused even where StartIndex would lift the sum into the array.
    if (row < 0 || i < 0)
        return kNa;
    const size_t index = size_t(i);
    const bool hasY = index < Y.size();
    // Nominal is in MHz and the scale in hertz. With Nominal 10 and Y = 10000001 the cells show
    // 0.10 ppm, 100.00 ppb and a deviation of 1.00 Hz.
    const double scale = Nominal * 1000000.0;
    switch (column) {
    case 0:
        return index < X.size() ? FormatString("%.2f", X[index]) : kNa;
    case 1:
        return hasY ? FormatString("%.2f", Y[index]) : kNa;
    case 2:
        return index < Times.size() ? CDateTime(Times[index]).Format(QStringLiteral("%d.%m.%y %H:%M")) : kNa;
    case 3:
        return hasY ? FormatString("%.2f", (Y[index] / scale - 1.0) * 1000000.0) : kNa;
    case 4:
        return hasY ? FormatString("%.2f", (Y[index] / scale - 1.0) * 1e9) : kNa;
    case 5:
        return hasY ? FormatString("%.2f", Y[index] - scale) : kNa;
    case 7:
        return hasY ? FormatString("%.5f", Y[index]) : kNa;
    case 8:
        // The number counts from the start of the arrays, not from StartIndex: with StartIndex 2,
        // row 0 shows "3". The longest array decides whether the row exists.
        return index < std::max({X.size(), Y.size(), Times.size()}) ? FormatString("%d", int(i) + 1) : kNa;
    default:
        return kNa;
    }
}

// Inverts the conversions of GetCellText, so both must change together. With Nominal 10, entering
// 0.1 in the ppm column stores (0.1 / 1000000 + 1) * 10000000 = 10000001.
void DB_MEASUREDATA::SetCellValue(int column, int row, const QString& text)
{
    const qint64 i = qint64(StartIndex) + row;
    if (row < 0 || i < 0 || !IsNumberText(text))
        return;
    const size_t index = size_t(i);
    const double v = TextToDouble(text);
    const double scale = Nominal * 1000000.0;
    // Handled before the bounds test on Y, since X may have a different length.
    if (column == 0) {
        if (index < X.size())
            X[index] = v;
        return;
    }
    if (index >= Y.size())
        return;
    switch (column) {
    case 1:
    case 7:
        Y[index] = v;
        break;
    case 3:
        Y[index] = (v / 1000000.0 + 1.0) * scale;
        break;
    case 4:
        Y[index] = (v / 1e9 + 1.0) * scale;
        break;
    case 5:
        Y[index] = v + scale;
        break;
    default:
        break;
    }
}

// ---- Chart -----------------------------------------------------------------------------------

void DB_MEASUREDATA::FillGraph(CGraphCore& graph)
{
    graph.m_curves.clear();
    graph.RemoveAllScalerReplacements();

    // Without this option the block leaves the graph's limits alone; with it, OptionFixedLimits
    // decides whether the stored range is in force.
    if (Options[OptionRestoreLimits]) {
        graph.m_bFixedYLimits = Options[OptionFixedLimits];
        graph.m_fixedYRange = CURVE_POINT{FixedLimits.Min, FixedLimits.Max, FixedLimits.Tail};
    }

    CCurve main;
    main.m_pGraph = graph.m_net.m_pGraph;   // the chart window, null for a bare core
    main.m_nFilterType = Filter.Type;
    main.m_nFilterWindow = Filter.Step;
    main.m_dFilterThreshold = Filter.Threshold;
    // Palette colours are needed only to tell several curves apart. The pen is set before
    // FillCurve, which may replace it with CurveColour and passes it to GetStableColour.
    if (!SubSeries.empty()) {
        main.m_bOwnLimits = Options[OptionOwnScale];
        main.m_Pen.lopnColor = g_curvePalette[0];
    } else {
        main.m_bOwnLimits = 0;
    }
    FillCurve(main, 0);
    // The option only switches the logarithmic axis on; a graph that already has one keeps it. The
    // curve then takes both axis modes from the graph.
    if (Options[OptionLogX])
        graph.m_net.m_bLogX = 1;
    main.m_bLogX = graph.m_net.m_bLogX;
    main.m_bLogY = graph.m_net.m_bLogY;
    const QString name = GetDisplayName();
    if (!name.isEmpty())
        main.m_strName = name;
    // The graph receives a copy, so the curve must be completely filled by now.
    graph.m_curves.push_back(main);

    for (size_t f = 0; f < SubSeries.size(); ++f) {
        DB_MEASUREDATA* series = SubSeries[f].get();
        if (!series)
            continue;
        CCurve curve;
        curve.m_pGraph = graph.m_net.m_pGraph;
        curve.m_bOwnLimits = Options[OptionOwnScale];
        // Entry 0 belongs to the main curve, so sub-series 0 takes entry 1, and the colours repeat
        // once the palette is used up. A skipped null entry still uses up its colour.
        curve.m_Pen.lopnColor = g_curvePalette[(f + 1) % kCurvePaletteSize];
        curve.m_strName = series->GetDisplayName();
        if (Options[OptionSecondAxis]) {
            curve.m_nYAxis = 1;
            // The second axis has one title, taken from the first sub-series.
            if (f == 0)
                graph.SetYUnitTitle(series->GetYAxisCaption(), 1);
        }
        // FillCurve looks at the sub-series' own Levels, so the levels of this series have to take
        // effect here.
        if (!Levels.empty()) {
            curve.m_bDrawPoints = 1;
            curve.m_nPointType = 7;
        }
        series->FillCurve(curve, 0);
        graph.m_curves.push_back(curve);
    }

    graph.SetYUnitTitle(GetYAxisCaption(), 0);
    graph.SetXUnitTitle(GetXAxisCaption());
    graph.SetYSpan(YSpan, 0, 0);

    graph.m_net.m_nXUnit = UNIT_SECONDS;
    graph.m_net.m_bXUnitAuto = 0;
    // Automatic time units suit only a linear axis in seconds, which the default caption "t,c"
    // identifies; a custom XCaption switches them off.
    if (!Options[OptionAgainstReference] && !Options[OptionLogX] && GetXAxisCaption() == QLatin1String("t,c"))
        graph.m_net.m_bXUnitAuto = 1;

    for (const ScalerReplacement& level : Levels)
        graph.AddScalerReplacement(level.value, level.name, level.axis);
    // Has to follow the assignment of UNIT_SECONDS above, which it overrides.
    if (!Levels.empty())
        graph.m_net.m_nXUnit = UNIT_LEVELS;
    graph.RecalcFitScalerReplacements();

    // Only visibility depends on Valid; positions and readout bytes are handed over in any case.
    graph.m_bMainMarkerShown = Markers.Valid && Markers.MainShown;
    graph.m_bExtraMarkerShown = Markers.Valid && Markers.ExtraShown;
    graph.m_bMainMarkerReadout = Markers.Option1;
    graph.m_bExtraMarkerReadout = Markers.Option2;
    graph.m_dMainMarkerX = Markers.MainX;
    graph.m_dExtraMarkerX = Markers.ExtraX;
    graph.RefreshMarkerValues();
}

// Draws in one of three ways: this Y over the reference's Y, converted values over seconds, or
// plain Y over X with stable stretches coloured. Points are appended, so the curve should arrive
// empty.
void DB_MEASUREDATA::FillCurve(CCurve& curve, int value)
{
    curve.m_nFlags |= 1;
    // -1 means no colour of its own, so the pen chosen by the caller stays.
    if (CurveColour != -1)
        curve.m_Pen.lopnColor = COLORREF(CurveColour);

    if (Options[OptionAgainstReference]) {
        // Called for its side effect of filling StablePoints; the ranges themselves are discarded.
        // A list that is already filled is not computed again.
        if (StablePoints.empty() && Reference) {
            std::vector<CMyPoint> ranges;
            Reference->FindStableRanges(ranges, this);
        }
        FillCurveAgainstReference(curve, Reference, value);
    } else if (IsTimeSeries()) {
        const std::optional<int64_t> origin = TimeOrigin();
        const size_t limit = TimeLimit();
        double y0 = 0;
        bool haveY0 = false;
        for (size_t i = size_t(std::max(StartIndex, 0)); origin && i < limit; ++i) {
            if (!Flags[i])
                continue;
            double y = ConvertValueByUnit(Y[i], UnitCode, Nominal);
            // The base for relative values is the first enabled value that is not zero after
            // conversion. Values 0, 5, 7 are drawn as 0, 0, 2.
            if (!haveY0 && y != 0) {
                y0 = y;
                haveY0 = true;
            }
            if (Options[OptionRelative])
                y -= y0;
            // Stores the array index rather than the position in the curve, because disabled
            // points leave gaps between the two.
            curve.m_Points.push_back(CURVE_POINT{double(Times[i] - *origin), y, int32_t(i)});
        }
    } else {
        std::vector<CMyPoint> ranges;
        const bool withReference = Reference && Reference != this;
        // Besides returning the ranges, this refills StablePoints of this series.
        if (withReference)
            Reference->FindStableRanges(ranges, this);
        const size_t limit = XYLimit();
        for (size_t i = size_t(std::max(StartIndex, 0)); i < limit; ++i) {
            if (!Flags.empty() && !Flags[i])
                continue;
            const double x = X[i];
            curve.m_Points.push_back(CURVE_POINT{x, Y[i], int32_t(i)});
            if (withReference) {
                const bool stable = std::any_of(ranges.begin(), ranges.end(),
                                                [x](const CMyPoint& r) { return r.From <= x && x <= r.To; });
                // Exactly one colour per pushed point keeps the two lists parallel; -1 marks a
                // point outside the stable ranges.
                curve.m_PointColours.push_back(stable ? GetStableColour(int32_t(curve.m_Pen.lopnColor)) : -1);
            }
        }
    }

    // Symbols appear for up to 49 points, or for any number when there are levels, but not where
    // points already have colours of their own.
    if ((curve.m_Points.size() < 50 || !Levels.empty()) && curve.m_PointColours.empty()) {
        curve.m_bDrawPoints = 1;
        curve.m_nPointType = 7;
    }
}

// Plots Y against the value the reference had at the same X. Points for which the reference yields
// no value are left out, so the curve can be shorter than the series.
void DB_MEASUREDATA::FillCurveAgainstReference(CCurve& curve, const DB_MEASUREDATA* reference, int)
{
    if (!reference || reference == this || IsTimeSeries())
        return;
    // Carried from point to point so that each lookup resumes where the last one ended; this works
    // because X ascends.
    int search = 0;
    const size_t limit = XYLimit();
    for (size_t i = size_t(std::max(StartIndex, 0)); i < limit; ++i) {
        if (!Flags.empty() && !Flags[i])
            continue;
        double v = 0;
        if (InterpolateAt(X[i], v, search, *reference))
            curve.m_Points.push_back(CURVE_POINT{v, Y[i], int32_t(i)});
    }
}

// ---- Interpolation ---------------------------------------------------------------------------

bool DB_MEASUREDATA::InterpolateAt(double x, double& value, int& index, const DB_MEASUREDATA& other) const
{
    if (other.IsTimeSeries() || other.X.empty())
        return false;
    const size_t n = std::min(other.X.size(), other.Y.size());
    // Reads the first and last X as minimum and maximum, so nothing is extrapolated beyond the
    // reference.
    if (n == 0 || x < other.X.front() || x > other.X[n - 1])
        return false;
    if (x == other.X[n - 1]) {
        value = other.Y[n - 1];
        return true;
    }
    auto enabled = [&other](size_t i) { return other.Flags.empty() || i >= other.Flags.size() || other.Flags[i]; };
    for (size_t i = size_t(std::max(index, 0)); i < n; ++i) {
        if (!enabled(i))
            continue;
        // Remembers the segment for the next call. A later call with a smaller x needs index set
        // back to 0, or the scan starts behind its segment and fails.
        index = int(i);
        if (other.X[i] == x) {
            value = other.Y[i];
            return true;
        }
        // Disabled points are bridged: with X 0, 10, 20, Y 20, 30, 50 and the middle point
        // disabled, x = 5 gives 20 + 1.5 * 5 = 27.5. After the last enabled point next equals n
        // and no segment is tried.
        size_t next = i + 1;
        while (next < n && !enabled(next))
            ++next;
        if (next < n && other.X[i] < x && x < other.X[next]) {
            value = InterpolateLinLog(other.X[i], other.Y[i], other.X[next], other.Y[next], x, false);
            return true;
        }
    }
    return false;
}

// Scans enabled points upwards from index until one reaches or passes x. With X 0, 10 and Y 1, 3,
// x = 4 yields 1.8 and index 0. An x before the first scanned point or after the last one fails
// and leaves value and index untouched.
bool DB_MEASUREDATA::GetValueAt(double& value, double x, int& index, bool exactOnly, bool logarithmic) const
{
    if (Flags.empty())
        return false;
    const bool timeSeries = IsTimeSeries();
    const std::optional<int64_t> origin = timeSeries ? TimeOrigin() : std::nullopt;
    if (timeSeries && !origin)
        return false;
    const size_t limit = timeSeries ? TimeLimit() : XYLimit();
    // For a time series x is in seconds since the origin, the same scale FillCurve draws, so
    // marker positions from the chart can be looked up directly.
    auto abscissa = [&](size_t i) { return timeSeries ? double(Times[i] - *origin) : X[i]; };
    // Seconds since the origin include 0, so a time series is interpolated linearly whatever the
    // caller asks for.
    const bool log = !timeSeries && logarithmic;
    std::optional<size_t> previous;
    for (size_t i = size_t(std::max(index, 0)); i < limit; ++i) {
        if (!Flags[i])
            continue;
        const double xi = abscissa(i);
        if (xi == x) {
            value = Y[i];
            index = int(i);
            return true;
        }
        if (xi > x) {
            if (exactOnly || !previous)
                return false;
            value = InterpolateLinLog(abscissa(*previous), Y[*previous], xi, Y[i], x, log);
            index = int(*previous);
            return true;
        }
        previous = i;
    }
    return false;
}

// ---- Stable ranges ---------------------------------------------------------------------------

void DB_MEASUREDATA::FindStableRanges(std::vector<CMyPoint>& ranges, DB_MEASUREDATA* target) const
{
    constexpr double kBand = 1.0;
    constexpr double kExcursionBand = 2.0;
    constexpr double kMaxExcursion = 120.0;
    constexpr double kMinRange = 600.0;

    // The target's list is cleared, but ranges is only appended to; callers pass an empty vector.
    if (target)
        target->StablePoints.clear();
    const size_t n = XYLimit();
    size_t i = 0;
    while (i < n) {
        const double startX = X[i];
        // Each candidate is measured against its first Y, not a running mean, so a slow drift ends
        // the range once it leaves the band.
        const double y0 = Y[i];
        size_t last = i;
        std::optional<double> excursionStart;
        for (size_t j = i + 1; j < n; ++j) {
            const double deviation = std::fabs(Y[j] - y0);
            if (deviation <= kBand) {
                // Only points within the inner band move the end, so a range cannot end inside an
                // excursion.
                last = j;
                excursionStart.reset();
            } else if (deviation <= kExcursionBand) {
                if (!excursionStart)
                    excursionStart = X[j];
                // With Y at 25.0, a rise to 26.5 from X = 300 to 360 lasts 60 and is tolerated if
                // Y then returns; an excursion of exactly 120 still passes.
                if (X[j] - *excursionStart > kMaxExcursion)
                    break;
            } else {
                break;
            }
        }
        const double endX = X[last];
        if (last > i && endX - startX >= kMinRange) {
            ranges.push_back(CMyPoint{startX, endX, -2});
            if (target) {
                // Matches by X value, ends included, because the target may be sampled at other
                // points than the reference; both must use the same X units.
                for (size_t k = 0; k < target->X.size(); ++k) {
                    if (target->X[k] >= startX && target->X[k] <= endX)
                        target->StablePoints.push_back(int32_t(k));
                }
            }
            // Continuing behind the range keeps ranges from sharing points. After a failed start
            // the scan advances by one point only, since the next point may begin a valid range
            // with its own Y.
            i = last + 1;
        } else {
            ++i;
        }
    }
}

bool DB_MEASUREDATA::ThinToStableRanges()
{
    bool result = false;
    if (Reference && Reference != this) {
        std::vector<CMyPoint> ranges;
        Reference->FindStableRanges(ranges, this);
        // Without flags the limit is 0, so nothing is thinned and the ranges do not count towards
        // the result.
        const size_t limit = std::min(Flags.size(), X.size());
        for (const CMyPoint& range : ranges) {
            std::optional<size_t> lastIn;
            for (size_t i = 0; i < limit; ++i) {
                if (X[i] >= range.From && X[i] <= range.To) {
                    // Clears the whole range first and sets the last point again afterwards.
                    // Points at 0, 300 and 600 in a range from 0 to 600 leave only 600 enabled;
                    // points outside the ranges keep their flags.
                    Flags[i] = 0;
                    lastIn = i;
                }
            }
            if (lastIn) {
                Flags[*lastIn] = 1;
                result = true;
            }
        }
    } else {
        return false;
    }
    for (const std::shared_ptr<DB_MEASUREDATA>& series : SubSeries) {
        // Each sub-series is thinned against its own Reference, and the call is made even when
        // result is already true.
        if (series && series->ThinToStableRanges())
            result = true;
    }
    return result;
}

// ---- Read-back -------------------------------------------------------------------------------

bool DB_MEASUREDATA::ReadBackFromGraph(CGraphCore& graph)
{
    // A graph without curves was never filled; returning here keeps it from being taken for one
    // whose points were all removed.
    if (graph.m_curves.empty())
        return ReadBackValue();
    const int series = std::min(GetSeriesCount(), int(graph.m_curves.size()));

    if (Options[OptionAgainstReference]) {
        // The curve's x is a reference value here, so points are matched by stored index, not by
        // X. In this class GetFlags returns the same array for every series, which the address
        // comparison detects.
        std::vector<uint8_t>* first = &GetFlags(0);
        for (int s = 0; s < series; ++s) {
            std::vector<uint8_t>& flags = GetFlags(s);
            const std::vector<CURVE_POINT>& shown = graph.m_curves[size_t(s)].GetPoints();
            if (s > 0 && &flags == first) {
                // One flag array for both series: keep only what this curve shows as well.
                std::vector<uint8_t> marks(flags.size(), 0);
                for (const CURVE_POINT& point : shown) {
                    if (point.index >= 0 && size_t(point.index) < marks.size())
                        marks[size_t(point.index)] = 1;
                }
                // Leaves the intersection: if the first curve shows points 1, 2, 3 and the second
                // 2, 3, 4, then 2 and 3 stay enabled.
                for (size_t i = 0; i < flags.size(); ++i) {
                    if (!marks[i])
                        flags[i] = 0;
                }
                continue;
            }
            std::fill(flags.begin(), flags.end(), 0);
            for (const CURVE_POINT& point : shown) {
                if (point.index >= 0 && size_t(point.index) < flags.size())
                    flags[size_t(point.index)] = 1;
            }
        }
    } else if (!Times.empty()) {
        // Fetched once before flags are cleared, so every comparison uses the origin of the
        // drawing.
        const std::optional<int64_t> origin = TimeOrigin();
        std::vector<double> shown;
        for (const CURVE_POINT& point : graph.m_curves[0].GetPoints())
            shown.push_back(point.x);
        std::sort(shown.begin(), shown.end());
        const size_t limit = std::min(Flags.size(), Times.size());
        for (size_t i = size_t(std::max(StartIndex, 0)); origin && i < limit; ++i) {
            // Repeats the subtraction of FillCurve, so the doubles compare exactly equal. Flags
            // are only cleared here; a disabled point is not enabled again.
            if (Flags[i] && !std::binary_search(shown.begin(), shown.end(), double(Times[i] - *origin)))
                Flags[i] = 0;
        }
    } else if (!Flags.empty()) {
        for (int s = 0; s < series; ++s) {
            std::vector<uint8_t>& flags = GetFlags(s);
            const std::vector<double>& xs = GetXArray(s);
            std::vector<double> shown;
            for (const CURVE_POINT& point : graph.m_curves[size_t(s)].GetPoints())
                shown.push_back(point.x);
            std::sort(shown.begin(), shown.end());
            // The offset leads from array X to drawn x by subtraction; the marker lookup below
            // adds it to go the other way.
            const double offset = GetSeriesXOffset(s);
            const size_t limit = std::min(flags.size(), xs.size());
            for (size_t i = size_t(std::max(StartIndex, 0)); i < limit; ++i) {
                if (flags[i] && !std::binary_search(shown.begin(), shown.end(), xs[i] - offset))
                    flags[i] = 0;
            }
        }
    }

    // Against the reference the horizontal axis shows reference values, which GetValueAt could not
    // find among this series' X.
    if (!Options[OptionAgainstReference]) {
        // With both markers hidden, the stored marker block keeps its earlier contents.
        if (graph.m_bMainMarkerShown || graph.m_bExtraMarkerShown) {
            Markers.Valid = 1;
            Markers.MainShown = graph.m_bMainMarkerShown;
            Markers.ExtraShown = graph.m_bExtraMarkerShown;
            Markers.Option1 = graph.m_bMainMarkerReadout;
            Markers.Option2 = graph.m_bExtraMarkerReadout;
            Markers.MainX = graph.m_dMainMarkerX;
            Markers.ExtraX = graph.m_dExtraMarkerX;
        }
        MarkerPoints.clear();
        const struct {
            bool shown;
            double x;
        } markers[] = {{graph.m_bMainMarkerShown != 0, graph.m_dMainMarkerX},
                       {graph.m_bExtraMarkerShown != 0, graph.m_dExtraMarkerX},
                       {graph.m_bVLineShown != 0, graph.m_dVLineX}};
        for (const auto& marker : markers) {
            if (!marker.shown)
                continue;
            // Starts from 0 for each marker because their positions are in no particular order.
            // Between two points the index of the left one is stored; a marker outside the data
            // adds nothing.
            int index = 0;
            double value = 0;
            if (GetValueAt(value, marker.x + GetSeriesXOffset(0), index, false, Options[OptionLogX] != 0))
                MarkerPoints.push_back(index);
        }
    }
    return ReadBackValue();
}
