/*
 * Decides what a click or command on the chart means and edits curve points for the area commands,
 * with no widget involved. The choosing and checking functions just read their arguments, while
 * the area functions change raw points, limits and modified flags in the core. They share one
 * path: AreaCurveIndexes picks the curves, AreaLimits turns the pixel rectangle into values and
 * InsideArea tests a point. DeleteArea and DeleteAreaShift call neither ApplyFilter nor a redraw,
 * so the caller has to bring the shown points up to date.
 */
#include "chart/GraphCommandRules.h"
#include "framework/core/LanguageTable.h"

#include "chart/GraphCore.h"
#include "chart/LeastSquares.h"
#include "framework/core/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// With the plot at 50..450 by 20..320 and no hit, a click at (30, 100) gives the titles popup for
// Y, while (30, 330) lies beyond both strips and gives the graph popup with menuAxis -1. A curve
// hit leaves setsMenuAxis false, so it names no axis to the caller.
ChartPopupChoice ChooseChartPopup(const POINT& p, const RECT& plot, int curveHit, int axisHit)
{
    ChartPopupChoice choice;
    if (curveHit >= 0) {
        choice.popup = POPUP_CURVE;
        return choice;
    }
    choice.setsMenuAxis = true;
    choice.menuAxis = axisHit;
    if (axisHit == 0 || axisHit == 1) {
        choice.popup = POPUP_AXIS;
    } else if (p.x < plot.left && p.y > plot.top && p.y < plot.bottom) {
        choice.popup = POPUP_TITLES;
        choice.menuAxis = 1;
    } else if (p.y > plot.bottom && p.x > plot.left && p.x < plot.right) {
        choice.popup = POPUP_TITLES;
        choice.menuAxis = 0;
    } else {
        choice.popup = POPUP_GRAPH;
    }
    return choice;
}

QString MarkerCommandText(const MarkerPlaces& m)
{
    const bool mainOn = m.mainVisible && m.mainOnCurve;
    const bool extraOn = m.extraVisible && m.extraOnCurve;
    if (mainOn && extraOn)
        return QStringLiteral("Скрыть маркер");
    if ((mainOn && !m.extraOnCurve) || (!m.mainOnCurve && extraOn))
        return QStringLiteral("Установить дополнительный маркер");
    return QStringLiteral("Установить маркер");
}

// The order of the tests matters. With both markers visible, main here and extra elsewhere places
// the extra one, and both elsewhere does nothing. What falls through to the end is main hidden, or
// main elsewhere with extra on this curve.
MarkerAction ChooseMarkerAction(const MarkerPlaces& m)
{
    const bool mainOn = m.mainVisible && m.mainOnCurve;
    const bool extraOn = m.extraVisible && m.extraOnCurve;
    if (mainOn && extraOn)
        return MARKER_HIDE_BOTH;
    if (m.mainVisible && (!m.extraVisible || (m.mainOnCurve && !m.extraOnCurve)))
        return MARKER_PLACE_EXTRA;
    if (m.mainVisible && m.extraVisible && !m.mainOnCurve && !m.extraOnCurve)
        return MARKER_NOTHING;
    return MARKER_PLACE_MAIN;
}

bool MarkerPointRange(const std::vector<CURVE_POINT>& points, const GRAPH_LIMITS& l, int& first, int& last)
{
    first = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CURVE_POINT& p = points[i];
        if (p.x >= l.x0 && p.x <= l.x0 + l.dx && p.y >= l.y0 && p.y <= l.y0 + l.dy) {
            first = int(i);
            break;
        }
    }
    if (first < 0)
        return false;
    last = int(points.size()) - 1;
    // The Y range is not tested here: for limits 0..10 by 0..5 and points (-1,1), (2,3), (4,9),
    // (10,2) the result is first 1 and last 2, though (4,9) lies above the range. Starting after
    // first keeps last from falling below it.
    for (std::size_t j = std::size_t(first) + 1; j < points.size(); ++j) {
        if (points[j].x >= l.x0 + l.dx) {
            last = int(j) - 1;
            break;
        }
    }
    return true;
}

LogScaleCheck CheckLogScale(const CGraphCore& core, int axis)
{
    const bool on = axis == 1 ? core.m_net.m_bLogY : core.m_net.m_bLogX;
    if (on)
        return LOGSCALE_OK;
    for (const CCurve& curve : core.m_curves) {
        for (const CURVE_POINT& p : curve.m_Points) {
            if ((axis == 1 ? p.y : p.x) <= 0)
                return LOGSCALE_POINTS;
        }
    }
    if ((axis == 1 ? core.m_net.m_Limits.y0 : core.m_net.m_Limits.x0) <= 0)
        return LOGSCALE_LIMITS;
    return LOGSCALE_OK;
}

// Curves take the net's new flag instead of flipping their own, so a curve that differed from the
// net falls in line. Nothing is checked here; CheckLogScale has to be asked first.
void ToggleLogScale(CGraphCore& core, int axis)
{
    BYTE& flag = axis == 1 ? core.m_net.m_bLogY : core.m_net.m_bLogX;
    flag = flag ? 0 : 1;
    for (CCurve& curve : core.m_curves)
        (axis == 1 ? curve.m_bLogY : curve.m_bLogX) = flag;
}

int UnitPresetOfCommand(int id)
{
    // The position in the table is the unit, so the order must not change: 32868 gives 1 and 32784
    // gives 6.
    static constexpr int kIds[] = {32873, 32868, 32869, 32870, 32871, 32872, 32784, 32785, 32786};
    for (int unit = 0; unit < int(std::size(kIds)); ++unit) {
        if (kIds[unit] == id)
            return unit;
    }
    return -1;
}

std::vector<int> AreaCurveIndexes(const CGraphCore& core)
{
    std::vector<int> indexes;
    for (std::size_t i = 0; i < core.m_curves.size(); ++i) {
        if (core.m_curves[i].m_bVisible && !core.m_curves[i].m_bLocked)
            indexes.push_back(int(i));
    }
    return indexes;
}

// Pixel rows grow downward, hence the bottom edge gives y0. A zero width or height is refused;
// should dx or dy come out negative, InsideArea would hold for no point.
bool AreaLimits(const CCurve& curve, const RECT& zoom, GRAPH_LIMITS& area)
{
    if (zoom.right == zoom.left || zoom.bottom == zoom.top)
        return false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!curve.PixelToValue(POINT{zoom.left, zoom.bottom}, x0, y0) || !curve.PixelToValue(POINT{zoom.right, zoom.top}, x1, y1))
        return false;
    area = GRAPH_LIMITS{x0, x1 - x0, y0, y1 - y0};
    return true;
}

bool InsideArea(const CURVE_POINT& p, const GRAPH_LIMITS& a)
{
    return p.x > a.x0 && p.x < a.x0 + a.dx && p.y > a.y0 && p.y < a.y0 + a.dy;
}

namespace {

// Keeps the raw points for which keep() holds, with their colour entries (an entry of -1, a
// point without one, is left out).
template <typename Keep>
bool FilterRawPoints(CCurve& curve, Keep keep)
{
    // GetPointColour is asked with the raw index, so the curve's own lists stay unchanged until
    // the loop is over.
    std::vector<CURVE_POINT> points;
    std::vector<std::int32_t> colours;
    for (std::size_t i = 0; i < curve.m_Points.size(); ++i) {
        if (!keep(curve.m_Points[i]))
            continue;
        points.push_back(curve.m_Points[i]);
        const std::int32_t colour = curve.GetPointColour(int(i));
        if (colour != -1)
            colours.push_back(colour);
    }
    const bool changed = points.size() != curve.m_Points.size();
    curve.m_Points = std::move(points);
    curve.m_PointColours = std::move(colours);
    return changed;
}

}   // namespace

void KeepCurvePointsInArea(CCurve& curve, const GRAPH_LIMITS& area)
{
    const bool any = std::any_of(curve.m_Points.begin(), curve.m_Points.end(),
                                 [&](const CURVE_POINT& p) { return InsideArea(p, area); });
    // Without this test an area that holds no point would empty the curve. The limits move to the
    // area either way.
    if (any) {
        FilterRawPoints(curve, [&](const CURVE_POINT& p) { return InsideArea(p, area); });
        curve.ApplyFilter();
    }
    curve.m_bModified = 1;
    curve.SetLimits(area);
}

void KeepArea(CGraphCore& core, const RECT& zoom)
{
    for (int index : AreaCurveIndexes(core)) {
        CCurve& curve = core.m_curves[index];
        GRAPH_LIMITS area;
        if (!AreaLimits(curve, zoom, area))
            continue;
        core.m_net.m_Limits = area;
        core.m_net.m_dCrossX = area.x0;
        core.m_net.m_dCrossY = area.y0;
        KeepCurvePointsInArea(curve, area);
    }
}

GRAPH_LIMITS DeleteArea(CGraphCore& core, const RECT& zoom)
{
    // Limits are x0, dx, y0, dy, so this fallback spans 1 to 10 on both axes.
    GRAPH_LIMITS last{1, 9, 1, 9};
    for (int index : AreaCurveIndexes(core)) {
        CCurve& curve = core.m_curves[index];
        GRAPH_LIMITS area;
        if (!AreaLimits(curve, zoom, area))
            continue;
        FilterRawPoints(curve, [&](const CURVE_POINT& p) { return !InsideArea(p, area); });
        curve.m_bModified = 1;
        if (!curve.m_strFileName.isEmpty())
            curve.SavePointsFile(curve.m_strFileName);
        last = area;
    }
    return last;
}

bool DeleteAreaShift(CGraphCore& core, const RECT& zoom, double gap)
{
    if (core.m_nCurCurve < 0 || std::size_t(core.m_nCurCurve) >= core.m_curves.size())
        return false;
    GRAPH_LIMITS area;
    if (!AreaLimits(core.m_curves[core.m_nCurCurve], zoom, area))
        return false;
    const std::vector<int> indexes = AreaCurveIndexes(core);
    double cutStart = area.x0;
    for (int index : indexes) {
        const auto& points = core.m_curves[index].m_Points;
        // A curve that begins at or right of the area's left edge has nothing before the cut to
        // join to, so it does not decide where the cut starts.
        if (points.empty() || points.front().x >= area.x0)
            continue;
        const auto dropped = std::find_if(points.begin(), points.end(), [&](const CURVE_POINT& p) { return InsideArea(p, area); });
        if (dropped != points.end()) {
            cutStart = dropped->x;
            break;
        }
    }
    const double keepGap = std::fabs(gap);
    for (int index : indexes) {
        CCurve& curve = core.m_curves[index];
        std::vector<CURVE_POINT> kept;
        std::vector<std::int32_t> colours;
        bool droppedAny = false;
        bool shifting = false;
        double shift = 0;
        for (std::size_t i = 0; i < curve.m_Points.size(); ++i) {
            CURVE_POINT p = curve.m_Points[i];
            if (InsideArea(p, area)) {
                droppedAny = true;
                continue;
            }
            if (droppedAny && !shifting) {
                shifting = true;
                // With an area of 10..15, points at 5, 10, 12, 14, 16, 18 and a gap of 1: 10 is on
                // the edge and stays, cutStart is 12, the first kept point after the cut is 16, so
                // shift is 16 - 12 - 1 = 3 and 16, 18 become 13, 15.
                shift = (p.x - cutStart) - keepGap;
            }
            if (shifting)
                p.x -= shift;
            kept.push_back(p);
            const std::int32_t colour = curve.GetPointColour(int(i));
            if (colour != -1)
                colours.push_back(colour);
        }
        if (!droppedAny)
            continue;
        curve.m_Points = std::move(kept);
        curve.m_PointColours = std::move(colours);
        curve.m_bModified = 1;
    }
    return true;
}

TrendLineResult MakeTrendLine(const CCurve& curve, int terms, CCurve& out)
{
    const std::vector<CURVE_POINT>& shown = curve.GetPoints();
    const int n = int(shown.size());
    if (n < 2)
        return TREND_TOO_FEW_POINTS;
    std::vector<double> xs, ys;
    xs.reserve(shown.size());
    ys.reserve(shown.size());
    for (const CURVE_POINT& p : shown) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    const PolyTrend trend = PolyFitTrend(xs, ys, std::min(terms, n));
    if (!trend.valid)
        return TREND_NOT_FINITE;
    const double first = xs.front();
    const double last = xs.back();
    std::vector<CURVE_POINT> points;
    points.reserve(1001);
    for (int j = 0; j <= 1000; ++j) {
        // The line runs from the first shown x to the last in list order; 0 to 50 gives steps of
        // 0.05.
        const double x = first + j * (last - first) / 1000;
        const double y = trend.Eval(x);
        if (!std::isfinite(x) || !std::isfinite(y))
            return TREND_NOT_FINITE;
        points.push_back(CURVE_POINT{x, y, CURVE_POINT_APPENDED});
    }
    // Assigned once the samples are known to be finite, so the earlier returns leave out as it
    // was. The copy brings the curve's other settings along; its filtered points must go, as they
    // belong to the source data.
    out = curve;
    out.m_Pen.lopnColor = 0x0000FF;
    out.m_strName = TranslateText(QStringLiteral("Линия тренда ")) + curve.m_strName;
    out.m_PointColours.clear();
    out.m_Filtered.clear();
    out.m_Points = std::move(points);
    out.m_bDrawPoints = 0;
    out.m_bDrawLines = 1;
    return TREND_ADDED;
}

QString SpanText(double span)
{
    return FormatString("%.2f", span);
}
