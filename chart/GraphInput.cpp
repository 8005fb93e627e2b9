/*
 * Turns mouse, wheel, drag, drop and typed input on a chart into new axis limits, point edits or a
 * decision for the caller. The pixel routines share one mapping from plot pixel to value, which
 * refuses pixels without a finite value, so callers give up before touching anything. The wheel,
 * axis-drag, limit-editor, drop, legend and magnifier functions work only on their arguments and
 * return a result to apply. The two rectangle zooms and the two point editors change the
 * CGraphCore they are given; the zooms write the net's limits first, then each curve's, and finish
 * with layout and notifications.
 */
#include "chart/GraphInput.h"

#include "chart/GraphCore.h"
#include "chart/GraphNet.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/core/TimeSpanText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool InsidePlot(const POINT& p, const RECT& plot)
{
    return !PtOutsideRect(plot, p.x, p.y);
}

// A throw-away curve carrying a mapping (limits, plot and flags) for PixelToValue.
struct Mapping {
    GRAPH_LIMITS limits;
    RECT plot;
    BYTE logX = 0;
    BYTE logY = 0;
    BYTE reversedX = 0;

    // False when the pixel has no finite value (empty plot, a log axis without a positive
    // range).
    bool ToValue(const POINT& p, double& x, double& y) const
    {
        if (plot.right == plot.left || plot.bottom == plot.top)
            return false;
        // Both ends of a logarithmic range must be positive, since log10 is taken of each below.
        if ((logX && (limits.x0 <= 0 || limits.x0 + limits.dx <= 0))
            || (logY && (limits.y0 <= 0 || limits.y0 + limits.dy <= 0)))
            return false;
        // The fraction is not clamped: a pixel left of the plot gives a negative f and is
        // extrapolated, which WheelZoom needs for corner points outside the plot.
        double f = double(p.x - plot.left) / double(plot.right - plot.left);
        if (reversedX)
            f = 1 - f;
        // Pixel rows grow downwards and values upwards, so the fraction is counted from the bottom
        // edge.
        const double g = double(plot.bottom - p.y) / double(plot.bottom - plot.top);
        if (logX) {
            // Interpolates between the exponents: for limits 1 to 1000 and f = 1/3 the exponent is
            // 1 and x is 10.
            const double lo = std::log10(limits.x0);
            x = std::pow(10.0, f * (std::log10(limits.x0 + limits.dx) - lo) + lo);
        } else {
            x = limits.x0 + f * limits.dx;
        }
        if (logY) {
            const double lo = std::log10(limits.y0);
            y = std::pow(10.0, g * (std::log10(limits.y0 + limits.dy) - lo) + lo);
        } else {
            y = limits.y0 + g * limits.dy;
        }
        // Far outside the plot the power can overflow on a log axis; such a result counts as no
        // value.
        return std::isfinite(x) && std::isfinite(y);
    }
};

// The span from c that puts v in the middle: linear twice the distance, logarithmic the
// geometric middle.
double ZoomSpan(double c, double v, BYTE log)
{
    // With c = 10 and v = 30 the span is 40, so the range 10 to 50 has 30 in its middle.
    if (!log)
        return 2 * std::fabs(c - v);
    // With c = 1 and v = 10 the end is 10^2 and the span 99; 10 is halfway between 1 and 100 on
    // the log scale. Both values must be positive, which Mapping ensures for log axes.
    const double lc = std::log10(c);
    return std::pow(10.0, (std::log10(v) - lc) * 2 + lc) - c;
}

// Value of a pixel on the curve's own scale, as shown to the user. m_Limits and m_Points hold
// unshifted values, so code that compares with them or writes them has to take m_dYShift off
// again.
bool CurveMapping(const CCurve& c, const POINT& p, double& x, double& y)
{
    Mapping m{c.m_Limits, c.m_rcPlot, c.m_bLogX, c.m_bLogY, c.m_bReversedX};
    if (!m.ToValue(p, x, y))
        return false;
    y += c.m_dYShift;
    return true;
}

// Common end of both zooms, to be called once all limits are written, because the screen points
// and the layout are computed from them. m_rcZoom is emptied last; the zooms have finished with
// their rect argument by then, so it may be m_rcZoom itself.
void FinishZoom(CGraphCore& g)
{
    // In this mode the stored readouts are dropped together with the marker they belong to,
    // instead of being carried over to the new limits.
    if (g.m_bSingleMarkerReadout) {
        g.m_markerReadouts.clear();
        g.m_bMainMarkerShown = 0;
    }
    for (CCurve& c : g.m_curves)
        c.RebuildScreenPoints();
    g.Relayout();
    g.Notify(GN_LIMITSCHANGED);
    g.Notify(GN_CURVESCHANGED);
    g.m_rcZoom = RECT{};
}

// The axes' crossing point moves along with the lower limits, so the axis lines stay at the corner
// of the new range.
void SetMainLimits(CGraphCore& g, const GRAPH_LIMITS& l)
{
    g.m_net.m_Limits = l;
    g.m_net.m_dCrossX = l.x0;
    g.m_net.m_dCrossY = l.y0;
}

}   // namespace

// ---- Wheel -----------------------------------------------------------------------------

WheelResult WheelZoom(const GRAPH_LIMITS& limits, const WheelInput& in)
{
    // The result starts with the incoming limits, so each early return hands them back unchanged.
    WheelResult r;
    r.limits = limits;
    const int dir = in.direction >= 0 ? 1 : -1;
    if (in.leftOrCtrl) {
        // Start and span both take the change, so the upper limit moves by twice as much: with
        // step 10 forwards, 0 to 100 becomes 1 to 102.
        const double change = dir * in.step / 10;
        // Written as a negated comparison so that a NaN span is refused as well as a zero or
        // negative one.
        if (!(limits.dy + change > 0))
            return r;
        r.limits.y0 += change;
        r.limits.dy += change;
        r.action = WheelResult::Change;
        return r;
    }
    if (in.zoomAround || in.bandMode) {
        if (!InsidePlot(in.cursor, in.plot))
            return r;
        const int w = in.plot.right - in.plot.left;
        const int h = in.plot.bottom - in.plot.top;
        // Distance in pixels from the cursor to the new lower corner. The new range is twice that
        // distance long: backwards on a 600 by 300 plot it is 450 and 225 pixels, so the ranges
        // become 900 and 450 pixels' worth, 1.5 times the old ones. Forwards on the same plot both
        // are 100 pixels, giving 200.
        const int hx = dir > 0 ? h / 3 : w * 3 / 4;
        const int hy = dir > 0 ? h / 3 : h * 3 / 4;
        // Zooming out around the cursor is not calculated for log axes; the caller is asked for a
        // recalculation and the limits stay as they are.
        if (in.zoomAround && dir < 0 && (in.logX || in.logY)) {
            r.action = WheelResult::Recalc;
            return r;
        }
        const Mapping m{limits, in.plot, in.logX, in.logY, in.reversedX};
        double vx = 0, vy = 0, cx = 0, cy = 0;
        // The second point lies below and to the left of the cursor and may fall outside the plot,
        // where the mapping extrapolates. If either point has no value, nothing changes.
        if (!m.ToValue(in.cursor, vx, vy) || !m.ToValue(POINT{in.cursor.x - hx, in.cursor.y + hy}, cx, cy))
            return r;
        GRAPH_LIMITS n = limits;
        n.x0 = cx;
        n.dx = ZoomSpan(cx, vx, in.logX);
        // In band mode only X is zoomed; Y keeps its start and span.
        if (in.zoomAround) {
            n.y0 = cy;
            n.dy = ZoomSpan(cy, vy, in.logY);
        }
        // A plot only a few pixels high makes the distances round to 0 and the spans with them;
        // such a zoom is dropped.
        if (!std::isfinite(n.dx) || !std::isfinite(n.dy) || n.dx == 0 || n.dy <= 0)
            return r;
        r.limits = n;
        r.action = WheelResult::Change;
        r.moveCursor = true;
        return r;
    }
    // Plain wheel: the span changes by half a step and the start by a quarter the other way, which
    // keeps the centre. With step 10 forwards, 0 to 100 becomes -2.5 to 102.5.
    const double dy = limits.dy + dir * in.step * 0.5;
    if (!(dy > 0))
        return r;
    r.limits.dy = dy;
    r.limits.y0 -= dir * in.step * 0.25;
    r.action = WheelResult::Change;
    return r;
}

namespace {

// One coordinate of WheelFollow: start and span of the curve, from the axis's start and span
// before and after. False when the span would not stay positive.
bool FollowRange(double& start, double& span, double fromStart, double fromSpan, double toStart, double toSpan,
                 bool own)
{
    // An axis that did not move leaves the curve's range untouched, even one that would fail the
    // check on the span below.
    if (fromStart == toStart && fromSpan == toSpan)
        return true;
    double s = start + (toStart - fromStart);
    double d = span + (toSpan - fromSpan);
    if (own) {
        // A curve with its own scale follows in proportion. When the axis goes from 0..100 to
        // 10..60, a curve on 0..10 has scale 0.1, so its start becomes 1 and its span 5. A curve
        // without one takes the plain differences.
        const double scale = span / fromSpan;
        s = start + (toStart - fromStart) * scale;
        d = span * (toSpan / fromSpan);
    }
    // A zero fromSpan shows up here as a non-finite result. The outputs are written only after
    // this check, so a refusal leaves them as they were.
    if (!std::isfinite(s) || !std::isfinite(d) || !(d > 0))
        return false;
    start = s;
    span = d;
    return true;
}

}   // namespace

// X and Y are followed separately: when one cannot follow, it keeps the curve's old range and the
// other still moves.
GRAPH_LIMITS WheelFollow(const GRAPH_LIMITS& curve, const GRAPH_LIMITS& before, const GRAPH_LIMITS& after, bool own)
{
    GRAPH_LIMITS r = curve;
    if (!FollowRange(r.x0, r.dx, before.x0, before.dx, after.x0, after.dx, own)) {
        r.x0 = curve.x0;
        r.dx = curve.dx;
    }
    if (!FollowRange(r.y0, r.dy, before.y0, before.dy, after.y0, after.dy, own)) {
        r.y0 = curve.y0;
        r.dy = curve.dy;
    }
    return r;
}

// ---- Right-button axis drag ---------------------------------------------------------------

AxisDragMode AxisDragModeAt(const POINT& p, const RECT& plot, BYTE logX, BYTE logY)
{
    // AxisDragShift moves the start linearly, which could push a log axis to zero or below, so log
    // charts have no axis drag.
    if (logX || logY)
        return AXISDRAG_NONE;
    if (InsidePlot(p, plot))
        return AXISDRAG_XY;
    if (p.x >= plot.left && p.y > plot.bottom)
        return AXISDRAG_X;
    // The corner below and to the left of the plot belongs to neither axis and falls through to no
    // drag.
    if (p.x < plot.left && p.y <= plot.bottom)
        return AXISDRAG_Y;
    return AXISDRAG_NONE;
}

// Three pixels in either direction make a drag; smaller movements still count as a click.
bool AxisDragStarted(const POINT& press, const POINT& cursor)
{
    return std::abs(cursor.x - press.x) >= 3 || std::abs(cursor.y - press.y) >= 3;
}

// Always reckons from the limits saved at the press and the whole distance since then, so repeated
// calls during one drag do not add up rounding or movement. With a 400 pixel plot and a span of
// 100, moving 40 pixels right lowers the start by 10, and the picture follows the cursor.
GRAPH_LIMITS AxisDragShift(AxisDragMode mode, const POINT& press, const POINT& cursor, const RECT& plot,
                           const GRAPH_LIMITS& saved)
{
    GRAPH_LIMITS l = saved;
    const double w = plot.right - plot.left;
    const double h = plot.bottom - plot.top;
    // The mode is tested as bits, so a combined mode can shift both axes; a plot without width or
    // height is not divided by.
    if ((mode & AXISDRAG_X) && w > 0)
        l.x0 = saved.x0 - (cursor.x - press.x) / w * saved.dx;
    if ((mode & AXISDRAG_Y) && h > 0)
        l.y0 = saved.y0 - (press.y - cursor.y) / h * saved.dy;
    return l;
}

// ---- Double-click and the limit editor --------------------------------------------------

LimitAnchors LimitAnchorsOf(const CGraphNet& net)
{
    // The Y minimum and the X minimum share the bottom left corner. EditLimitZone tells them apart
    // by the side of the corner: above for Y, below for X.
    LimitAnchors a;
    a.yTop = POINT{net.m_rcPlot.left, net.m_rcPlot.top};
    a.yBottom = net.m_ptPlotBottomLeft;
    a.xStart = net.m_ptPlotBottomLeft;
    a.xEnd = net.m_ptPlotBottomRight;
    return a;
}

// Returns the limit whose zone holds the point, or -1. The zones are tested in order, so a point
// exactly on the corner's row counts as the Y minimum. editorAt may be null and is written only on
// a hit.
int EditLimitZone(const POINT& p, const LimitAnchors& a, POINT* editorAt)
{
    auto near = [&p](const POINT& anchor) { return std::abs(p.x - anchor.x) <= 20; };
    int limit = -1;
    POINT at{};
    if (near(a.yTop) && std::abs(p.y - a.yTop.y) <= 10) {
        limit = LIMIT_Y_MAX;
        at = a.yTop;
    } else if (near(a.yBottom) && p.y <= a.yBottom.y && p.y >= a.yBottom.y - 20) {
        limit = LIMIT_Y_MIN;
        at = a.yBottom;
    } else if (near(a.xStart) && p.y >= a.xStart.y && p.y <= a.xStart.y + 20) {
        limit = LIMIT_X_MIN;
        at = a.xStart;
    } else if (near(a.xEnd) && p.y >= a.xEnd.y && p.y <= a.xEnd.y + 20) {
        limit = LIMIT_X_MAX;
        // The editor starts 70 pixels left of the right-hand corner, so that it extends back under
        // the plot rather than starting at its end.
        at = POINT{a.xEnd.x - 70, a.xEnd.y};
    }
    if (limit >= 0 && editorAt)
        *editorAt = at;
    return limit;
}

// The order of the tests is the priority: a curve wins over the net's lines, these over a limit
// zone, and the areas around the plot come last.
DblClickAction DblClickTarget(const POINT& p, bool curveHit, int crossHit, int limitZone, const RECT& plot)
{
    if (curveHit)
        return DBLCLK_CURVE;
    if (crossHit == 0)
        return DBLCLK_NET_X;
    if (crossHit == 1)
        return DBLCLK_NET_Y;
    if (limitZone >= 0)
        return DBLCLK_LIMIT;
    // The lowest 20 rows are left out, the same height as the zone of the Y minimum in
    // EditLimitZone.
    if (p.x < plot.left && p.y >= plot.top && p.y <= plot.bottom - 20)
        return DBLCLK_Y_OFFSET;
    if (p.y < plot.top)
        return DBLCLK_TITLE;
    return DBLCLK_AUTOSCALE;
}

// ---- Zoom to a rectangle ------------------------------------------------------------------

bool ZoomInToRect(CGraphCore& g, const RECT& rect)
{
    if (g.m_curves.empty() || rect.IsRectEmpty())
        return false;
    // An index left over from deleted curves is repaired in the chart itself, since the current
    // curve's scale defines the zoom.
    if (g.m_nCurCurve < 0 || g.m_nCurCurve >= int(g.m_curves.size()))
        g.m_nCurCurve = 0;
    const CCurve& cur = g.m_curves[std::size_t(g.m_nCurCurve)];
    const POINT bl{rect.left, rect.bottom};
    const POINT tr{rect.right, rect.top};
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!CurveMapping(cur, bl, x1, y1) || !CurveMapping(cur, tr, x2, y2))
        return false;
    // Copied before SetMainLimits overwrites it; the loop needs the distance the start has moved.
    const GRAPH_LIMITS old = g.m_net.m_Limits;
    // Minimum and absolute difference make the range run upwards even on a reversed X axis, where
    // the left edge has the larger value.
    const GRAPH_LIMITS n{std::min(x1, x2), std::fabs(x2 - x1), std::min(y1, y2), std::fabs(y2 - y1)};
    if (n.dx == 0 || n.dy == 0)
        return false;
    SetMainLimits(g, n);
    for (CCurve& c : g.m_curves) {
        if (!c.m_bOwnLimits) {
            c.m_Limits = n;
            continue;
        }
        // Worked out in a copy: CurveMapping below still has to see the curve's old limits, which
        // are replaced only at the end of the pass.
        GRAPH_LIMITS own = c.m_Limits;
        own.x0 = n.x0;
        own.dx = n.dx;
        // The rectangle is read on the curve's own scale, so what lies inside it fills the plot.
        // The shift is taken off because limits are unshifted. If the mapping fails, Y stays; a
        // span of 0 becomes 1.
        if (g.m_bKeepOwnScale) {
            double a = 0, b = 0, ax = 0, bx = 0;
            if (CurveMapping(c, bl, ax, a) && CurveMapping(c, tr, bx, b)) {
                own.y0 = std::min(a, b) - c.m_dYShift;
                own.dy = std::fabs(b - a);
                if (own.dy == 0)
                    own.dy = 1;
            }
        } else {
            // The curve's start moves as far as the main one and takes its span: when the main
            // axis goes from 0..100 to 20..50, a curve starting at 5 gets start 25 and span 30.
            own.y0 += n.y0 - old.y0;
            own.dy = n.dy;
        }
        c.m_Limits = own;
    }
    FinishZoom(g);
    return true;
}

bool ZoomAllToRect(CGraphCore& g, const RECT& rect)
{
    if (g.m_curves.empty() || rect.IsRectEmpty())
        return false;
    if (g.m_nCurCurve < 0 || g.m_nCurCurve >= int(g.m_curves.size()))
        g.m_nCurCurve = 0;
    const RECT& plot = g.m_net.m_rcPlot;
    const double w = plot.right - plot.left;
    const double h = plot.bottom - plot.top;
    if (w <= 0 || h <= 0)
        return false;
    const GRAPH_LIMITS old = g.m_net.m_Limits;
    // Reads the rectangle on the net's limits, not on the current curve's: with limits 0 to 200 on
    // a 400 pixel plot, an edge 100 pixels in gives 50.
    const double xa = old.x0 + (rect.left - plot.left) / w * old.dx;
    const double xb = old.x0 + (rect.right - plot.left) / w * old.dx;
    const double ya = old.y0 + (plot.bottom - rect.bottom) / h * old.dy;
    const double yb = old.y0 + (plot.bottom - rect.top) / h * old.dy;
    const GRAPH_LIMITS n{xa, xb - xa, ya, yb - ya};
    // The old spans are divisors in the loop, so zero is refused here, before anything is written.
    if (n.dx == 0 || n.dy == 0 || old.dx == 0 || old.dy == 0)
        return false;
    SetMainLimits(g, n);
    for (CCurve& c : g.m_curves) {
        if (!c.m_bOwnLimits) {
            c.m_Limits = n;
            continue;
        }
        GRAPH_LIMITS own = c.m_Limits;
        // Each own scale is cut to the same fraction as the main one, so the curves keep their
        // places relative to each other. When the main axis goes from 0..100 to 25..75, a curve on
        // 0..10 gets start 2.5 and span 5.
        own.x0 = (n.x0 - old.x0) * c.m_Limits.dx / old.dx + c.m_Limits.x0;
        own.dx = n.dx / old.dx * c.m_Limits.dx;
        own.y0 = (n.y0 - old.y0) * c.m_Limits.dy / old.dy + c.m_Limits.y0;
        own.dy = n.dy / old.dy * c.m_Limits.dy;
        c.m_Limits = own;
    }
    FinishZoom(g);
    return true;
}

void KeepPointsInRect(CGraphCore& g, int curve, const GRAPH_LIMITS& l)
{
    if (curve < 0 || curve >= int(g.m_curves.size()))
        return;
    CCurve& c = g.m_curves[std::size_t(curve)];
    std::vector<CURVE_POINT> kept;
    std::vector<std::int32_t> colours;
    for (std::size_t i = 0; i < c.m_Points.size(); ++i) {
        const CURVE_POINT& p = c.m_Points[i];
        // Points exactly on the border are dropped.
        if (p.x > l.x0 && p.x < l.x0 + l.dx && p.y > l.y0 && p.y < l.y0 + l.dy) {
            kept.push_back(p);
            // m_PointColours runs parallel to m_Points but may be shorter or empty; colours are
            // copied only where they exist, which keeps the two in step.
            if (i < c.m_PointColours.size())
                colours.push_back(c.m_PointColours[i]);
        }
    }
    // A rectangle without points does not empty the curve: the points stay and only the limits are
    // applied below.
    if (!kept.empty()) {
        c.m_Points = std::move(kept);
        if (!c.m_PointColours.empty())
            c.m_PointColours = std::move(colours);
        c.ApplyFilter();
    }
    c.m_bModified = 1;
    c.SetLimits(l);
}

// Adds value to the raw y of the points strictly inside the rectangle, on each visible curve, and
// returns how many were moved. The rectangle is mapped for each curve separately, since their
// scales can differ. Recalculation and redrawing are left to the caller.
int RaisePointsInRect(CGraphCore& g, const RECT& rect, double value)
{
    int moved = 0;
    for (CCurve& c : g.m_curves) {
        if (!c.m_bVisible)
            continue;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!CurveMapping(c, POINT{rect.left, rect.bottom}, x1, y1)
            || !CurveMapping(c, POINT{rect.right, rect.top}, x2, y2))
            continue;
        // The points are raw values: the shift belongs to the shown values only.
        y1 -= c.m_dYShift;
        y2 -= c.m_dYShift;
        const double xl = std::min(x1, x2), xh = std::max(x1, x2);
        const double yl = std::min(y1, y2), yh = std::max(y1, y2);
        bool any = false;
        for (CURVE_POINT& p : c.m_Points)
            if (p.x > xl && p.x < xh && p.y > yl && p.y < yh) {
                p.y += value;
                any = true;
                ++moved;
            }
        if (any) {
            c.m_bModified = 1;
            // The screen points are derived from m_Points, so a changed curve has to rebuild them.
            c.RebuildScreenPoints();
        }
    }
    return moved;
}

QString ZoomRectText(CGraphCore& g, const RECT& rect)
{
    if (g.m_curves.empty())
        return {};
    // A local index: producing the text does not alter the chart's current curve.
    int index = g.m_nCurCurve;
    if (index < 0 || index >= int(g.m_curves.size()))
        index = 0;
    const CCurve& c = g.m_curves[std::size_t(index)];
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    CurveMapping(c, POINT{rect.left, rect.bottom}, x1, y1);
    CurveMapping(c, POINT{rect.right, rect.top}, x2, y2);
    CGraphNet& net = g.m_net;
    char number[64];
    QString dx;
    // On a date axis a difference is a duration, not a date, so it is written as a time span.
    if (net.m_nXUnit == UNIT_DATETIME && x1 > 0 && x2 > 0) {
        dx = TimeSpanText(std::fabs(x2 - x1));
    } else {
        std::snprintf(number, sizeof number, "%.2f", std::fabs(x2 - x1));
        dx = QString::fromLatin1(number);
    }
    std::snprintf(number, sizeof number, "%.2f", std::fabs(y2 - y1));
    const QString dy = QString::fromLatin1(number);
    auto xText = [&](double v) { return net.FormatScalerValue(ConvertToUnit(net.m_nXUnit, v), 0, false, false, true); };
    auto yText = [&](double v) { return net.FormatScalerValue(ConvertToUnit(net.m_nYUnit, v), 1, false, false, false); };
    // Point 1 is the bottom left corner and point 2 the top right. One arg call with all the texts
    // replaces the markers in a single pass, so a percent sign in a value cannot be taken for a
    // marker.
    return QStringLiteral("x1=%1 y1=%2\r\nx2=%3 y2=%4\ndx=%5 dy=%6")
        .arg(xText(x1), yText(y1), xText(x2), yText(y2), dx, dy);
}

// Uses the net's main limits and flags; no curve's shift is included.
bool GraphPixelToValue(const CGraphNet& net, const POINT& pixel, double& x, double& y)
{
    const Mapping m{net.m_Limits, net.m_rcPlot, net.m_bLogX, net.m_bLogY, net.m_bReversedX};
    return m.ToValue(pixel, x, y);
}

// ---- The limit editor's checks -------------------------------------------------------------

bool ParseUserNumber(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QString point = CurrentDecimalPoint();
    if (point == QLatin1String(".") || point == QLatin1String(",")) {
        // Comma and point are both accepted by turning them into the current decimal point, which
        // strtod expects: with a point in force "1,5" becomes "1.5". "1.234,5" becomes "1.234.5"
        // and is refused below, as there are no thousands separators.
        t.replace(QLatin1Char(','), point[0]);
        t.replace(QLatin1Char('.'), point[0]);
    }
    const QByteArray bytes = t.toLocal8Bit();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(bytes.constData(), &end);
    // The number must take up the whole text; overflow, "inf" and "nan" are refused by the finite
    // check.
    if (end == bytes.constData() || *end != '\0' || !std::isfinite(v))
        return false;
    // Read the value the way every typed number of the program is read.
    value = TextToDouble(text.trimmed());
    return std::isfinite(value);
}

QString AxisValueText(double value, bool date)
{
    // The dates the scale writes (up to the year 9999).
    if (date && value > 0 && value <= 253402300799.0) {
        const std::time_t seconds = std::time_t(value);
        std::tm local{};
        char text[64];
        if (localtime_r(&seconds, &local)) {
            const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%y %H:%M:%S", &local);
            if (length)
                return QString::fromLatin1(text, qsizetype(length));
        }
    }
    char text[64];
    // Used for plain numbers and for date values outside the range above. %g keeps six significant
    // digits, so 1234567 is shown as 1.23457e+06; the text can be coarser than the limit.
    std::snprintf(text, sizeof text, "%g", value);
    return QString::fromLocal8Bit(text);
}

bool ParseAxisValue(const QString& text, bool date, double& value)
{
    if (date) {
        static const QRegularExpression form(
            QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"));
        const QRegularExpressionMatch m = form.match(text);
        if (m.hasMatch()) {
            int year = m.captured(3).toInt();
            if (m.capturedLength(3) == 2)
                year += year < 69 ? 2000 : 1900;   // as strptime reads %y
            std::tm fields{};
            fields.tm_mday = m.captured(1).toInt();
            fields.tm_mon = m.captured(2).toInt() - 1;
            fields.tm_year = year - 1900;
            fields.tm_hour = m.captured(4).toInt();
            fields.tm_min = m.captured(5).toInt();
            fields.tm_sec = m.capturedLength(6) ? m.captured(6).toInt() : 0;
            // Lets mktime decide whether summer time applies to that date.
            fields.tm_isdst = -1;
            // mktime rewrites its argument, so the typed fields are kept for the comparison.
            std::tm asked = fields;
            const std::time_t t = std::mktime(&fields);
            // mktime carries fields over (31.02 becomes 03.03): only a date that stands as
            // typed counts. The hour may move across a change of the clocks.
            if (t == std::time_t(-1) || fields.tm_mday != asked.tm_mday || fields.tm_mon != asked.tm_mon
                || fields.tm_year != asked.tm_year || fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec
                || asked.tm_hour > 23 || asked.tm_sec > 59 || asked.tm_min > 59)
                return false;
            value = double(t);
            return true;
        }
    }
    // Text that does not have the date form may still be a plain number, on a date axis seconds
    // since 1970. A text in date form with impossible fields was refused above and does not get
    // here.
    return ParseUserNumber(text, value);
}

QString LimitEditText(const GRAPH_LIMITS& l, int limit, bool date)
{
    double v = 0;
    switch (limit) {
    case LIMIT_X_MIN: v = l.x0; break;
    case LIMIT_X_MAX: v = l.x0 + l.dx; break;
    case LIMIT_Y_MIN: v = l.y0; break;
    default: v = l.y0 + l.dy; break;
    }
    return AxisValueText(v, date);
}

LimitApplyResult ApplyLimitText(int limit, const QString& text, const QString& startText, const GRAPH_LIMITS& limits,
                                BYTE logX, BYTE logY, bool date)
{
    LimitApplyResult r;
    r.limits = limits;
    // Unchanged text closes the editor without being parsed. The shown text is rounded, so reading
    // it back would shift a limit the user never edited.
    if (text.trimmed().isEmpty() || text == startText) {
        r.close = true;
        return r;
    }
    double v = 0;
    if (!ParseAxisValue(text, date, v)) {
        r.refusal = LoadStr(12200);
        return r;
    }
    GRAPH_LIMITS l = limits;
    const QString notPositive = QStringLiteral("Предел должен быть >0");
    const QString xOrder = LoadStr(12201);
    switch (limit) {
    case LIMIT_X_MIN:
        if (logX && v <= 0)
            r.refusal = notPositive;
        else if (v >= l.x0 + l.dx)
            r.refusal = xOrder;
        else {
            // The upper limit must stay put, so the span is corrected before the start is
            // overwritten: for 0 to 100 and v = 20 the span becomes 80, then the start 20.
            l.dx = l.dx + l.x0 - v;
            l.x0 = v;
        }
        break;
    case LIMIT_X_MAX:
        if (logX && v <= 0)
            r.refusal = notPositive;
        else if (v <= l.x0)
            r.refusal = LoadStr(12202);
        else
            l.dx = v - l.x0;
        break;
    case LIMIT_Y_MIN:
        if (logY && v <= 0)
            r.refusal = notPositive;
        else if (v >= l.y0 + l.dy)
            r.refusal = QStringLiteral("Нижний предел должен быть < верхнего");
        else {
            l.dy = l.dy + l.y0 - v;
            l.y0 = v;
        }
        break;
    case LIMIT_Y_MAX:
        if (logY && v <= 0)
            r.refusal = notPositive;
        else if (v <= l.y0)
            r.refusal = QStringLiteral("Верхний предел должен быть > нижнего");
        else
            l.dy = v - l.y0;
        break;
    default:
        r.close = true;
        return r;
    }
    // A refused value returns the incoming limits together with the message to show.
    if (!r.refusal.isEmpty())
        return r;
    r.close = true;
    r.changed = true;
    r.limits = l;
    return r;
}

// ---- Drop target -------------------------------------------------------------------------

DropFormat FindDropFormat(const QStringList& formats)
{
    // The order of the offered formats decides: the first known one wins when both are present.
    for (const QString& f : formats) {
        if (f == g_cfDropCurve)
            return DROPFORMAT_CURVE;
        if (f == g_cfDropGraph)
            return DROPFORMAT_GRAPH;
    }
    return DROPFORMAT_NONE;
}

DropDecision DecideDrop(DropFormat format, bool drop, bool onSource, bool hasSource, bool sameParent)
{
    DropDecision d;
    if (format == DROPFORMAT_NONE)
        return d;
    // The release: a curve dropped on the chart it came from only ends its drag there, elsewhere
    // it is copied. A graph is forwarded only when its source is known and is this chart or shares
    // its parent.
    if (drop) {
        d.effect = DropDecision::EffectCopy;
        if (format == DROPFORMAT_CURVE)
            d.action = onSource ? DROP_FORWARD_RELEASE : DROP_COPY_CURVE;
        else if (hasSource && (onSource || sameParent))
            d.action = DROP_FORWARD_RELEASE;
        return d;
    }
    // While hovering, only a curve over its own chart needs an action, the forwarded move; the
    // other cases just choose the effect.
    if (format == DROPFORMAT_CURVE) {
        if (onSource) {
            d.effect = DropDecision::EffectMove;
            d.action = DROP_FORWARD_MOVE;
        } else {
            d.effect = DropDecision::EffectCopy;
        }
    } else if (onSource) {
        d.effect = DropDecision::EffectMove;
    }
    return d;
}

// ---- Markers -----------------------------------------------------------------------------

std::vector<POINT> MarkerTriangle(int w, int h, int orientation)
{
    // Orientation 0 points down, any other value up.
    if (orientation == 0)
        return {POINT{0, 0}, POINT{w, 0}, POINT{w / 2, h}};
    return {POINT{0, h}, POINT{w, h}, POINT{w / 2, 0}};
}

std::vector<POINT> MarkerPictureTriangle(const CURVE_POINT& p, const GRAPH_LIMITS& l, const RECT& plot,
                                         const SIZE& markerSize, double fx, double fy, int orientation)
{
    const double ax = plot.left + (p.x - l.x0) / l.dx * (plot.right - plot.left);
    const double ay = plot.bottom - (p.y - l.y0) / l.dy * (plot.bottom - plot.top);
    // An empty range divides by zero above; the marker then has no place and no triangle is
    // returned.
    if (!std::isfinite(ax) || !std::isfinite(ay))
        return {};
    const int w = int(markerSize.cx * fx);
    const int h = int(markerSize.cy * fy);
    const int x = int(ax);
    const int y = int(ay);
    // The right edge is taken from the left one, not from x + w / 2, so an odd width is kept: w =
    // 7 gives x - 3 to x + 4.
    const int left = x - w / 2;
    const int right = left + w;
    // Pointing down, the tip touches the point and the body stands above it; otherwise the base
    // lies on the point's row and the tip is h above.
    if (orientation == 0)
        return {POINT{left, y - h}, POINT{right, y - h}, POINT{x, y}};
    return {POINT{left, y}, POINT{right, y}, POINT{x, y - h}};
}

// ---- Legend --------------------------------------------------------------------------------

LegendLayout LayoutLegend(const std::vector<CCurve>& curves, const std::function<SIZE(const QString&)>& measure)
{
    LegendLayout layout;
    int y = 5;
    int width = 20;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i].m_bVisible)
            continue;
        const SIZE s = measure(curves[i].m_strName);
        LegendRow row;
        // Hidden curves get no row, so a row's position in the list can differ from its curve's
        // index, which is stored here.
        row.curve = int(i);
        row.top = y;
        row.height = s.cy;
        row.middle = y + s.cy / 2;
        layout.rows.push_back(row);
        y += s.cy;
        width = std::max(width, s.cx + 30);
    }
    // Two visible names of 40 and 60 by 12 pixels get rows at 5 and 17, and a legend of 97 by 36.
    // Without visible curves it is 27 by 12.
    layout.size = SIZE{width + 7, y + 7};
    return layout;
}

// ---- Magnifier -----------------------------------------------------------------------------

MagnifierSource MagnifierSourceAt(double px, double py, int cw, int ch, const SIZE& zoomed)
{
    MagnifierSource s;
    const double x = std::isfinite(px) ? px : 0;
    const double y = std::isfinite(py) ? py : 0;
    // Centres the view on the point but not past the left or top edge: px = 500 and cw = 200 give
    // 400. The clamp comes before the conversion because a double outside the range of int has no
    // defined result.
    s.offset.x = std::max(0, int(std::clamp(x - cw / 2, -1e9, 1e9)));
    s.offset.y = std::max(0, int(std::clamp(y - ch / 2, -1e9, 1e9)));
    // The picture is widened where needed so that it covers the whole view: with offset 400, view
    // 200 and a zoomed width of 550 it becomes 600.
    s.picture.cx = std::max(zoomed.cx, s.offset.x + cw);
    s.picture.cy = std::max(zoomed.cy, s.offset.y + ch);
    return s;
}
