/*
 * Keeps the chart's curves, net, markers, levels and highlight, and turns them into limits and
 * pictures. After a change of data Recalc filters the curves, AutoScale fits both axes and the
 * curves get their limits and the plot rectangle that the net measured. Draw paints ground, net
 * and curves with DrawBase, then the markers with DrawOverlays, whose labels share a list of
 * placed boxes that StartLabels empties first. DrawExport goes through similar steps scaled to a
 * target and puts the net back afterwards. Without a window limits are still computed, but
 * Relayout and GetPlotRect measure nothing.
 */
#include "chart/GraphCore.h"

#include "chart/AxisFit.h"
#include "chart/ChartCanvas.h"
#include "chart/GraphPrefs.h"
#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr COLORREF kBlack = 0;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreen = 0x00FF00;
// COLORREF keeps red in the lowest byte, so 0x00FFFF is red plus green, and 0x0000FF elsewhere in
// the file is red.
constexpr COLORREF kYellow = 0x00FFFF;
constexpr double kInf = std::numeric_limits<double>::infinity();

LOGPEN MakePen(UINT style, int width, COLORREF colour)
{
    LOGPEN pen;
    pen.lopnStyle = style;
    pen.lopnWidth = POINT{std::max(1, width), std::max(1, width)};
    pen.lopnColor = colour;
    return pen;
}

int Pixel(double v)
{
    if (!(v > -1e7))
        return -10000000;
    if (v > 1e7)
        return 10000000;
    return int(std::lround(v));
}

bool OnAxis(const CCurve& c, int axis)
{
    return (c.m_nYAxis == 1) == (axis == 1);
}

// The pixel of v on an axis over v0 .. v0 + dv whose v0 lies at origin and whose span covers
// length pixels (minus the height for Y); FALSE where v has none (a non-positive value or
// range on a log axis, an empty range, a result that is not finite).
BOOL AxisPixel(double v, double v0, double dv, bool log, bool reversed, double origin, double length, double* out)
{
    // f is the share of the span: v 5 in 0..10 gives 0.5, and with origin 50 and length 400 the
    // pixel 250. On a log axis v 10 in 1..100 also gives 0.5. f is not clamped, so a value outside
    // the span gets a pixel outside the plot, and callers have to sort those out. On failure out
    // is not written.
    double f = 0;
    if (log) {
        if (!(v > 0) || !(v0 > 0) || !(v0 + dv > v0))
            return 0;
        f = (std::log10(v) - std::log10(v0)) / (std::log10(v0 + dv) - std::log10(v0));
    } else {
        if (dv == 0)
            return 0;
        f = (v - v0) / dv;
    }
    if (reversed)
        f = 1 - f;
    const double p = origin + f * length;
    if (!std::isfinite(p))
        return 0;
    *out = p;
    return 1;
}

// The widest text a readout of a value within limits can have: each end as FormatNumber
// writes it, with every decimal of the precision filled, and scaled for the g-form of tiny
// values.
QString WidestReadout(const GRAPH_LIMITS& l, int precision)
{
    // For an end of 100 the candidates are 100, 100.777... and 77.777...: the second fills the
    // decimals, while the third stays tiny when the end is, as 1e-7 gives 7.777e-8. The comparison
    // counts characters, not pixels.
    QString widest;
    for (const double end : {l.y0, l.y0 + l.dy}) {
        const double filled = std::trunc(end) + std::copysign(7.0 / 9, end);
        for (const double v : {end, filled, end * 7 / 9}) {
            QString text = FormatNumber(v, precision);
            if (text.size() > widest.size())
                widest = std::move(text);
        }
    }
    return widest;
}

}   // namespace

// -1 means not read yet. The first chart to run Init takes the value from the profile and later
// charts share it.
int CGraphCore::s_nZoomMenuMode = -1;

CGraphCore::CGraphCore()
{
    Init();
}

CGraphCore::~CGraphCore() = default;

void CGraphCore::Init()
{
    if (s_nZoomMenuMode == -1)
        s_nZoomMenuMode = GetProfileInt(QStringLiteral("Graph"), QStringLiteral("ZoomMenuMode"), 0);
    m_strTitle = QStringLiteral("Graph");
    m_nCurCurve = 0;
    m_nUndoPos = -1;
    m_crMarkerLine = 0x0000FF;
    m_nPrecision = 3;
    m_crBackground = kWhite;
    m_nCommandLocks = 0;
    m_bDrawingObject = m_bMovingObject = m_bDraggingCurve = m_bDraggingPoint = 0;
    m_bShiftX = m_bShiftY = m_bShiftStarted = m_bSkipFirstMove = 0;
    m_bMainMarkerShown = m_bExtraMarkerShown = m_bVLineShown = m_bLevel1Shown = m_bLevel2Shown = 0;
    m_bMaximized = 0;
    m_bInteractive = 1;
    m_bRoundLimits = m_bOwnScaleIndividual = m_bKeepOwnScale = 0;
    m_bMagnifierOnPointDrag = m_bMagnifierOnDrag = m_bZoomWithoutMenu = 0;
    m_bSingleMarkerReadout = m_bStepReadout = m_bReadoutAllCurves = m_bNoContextMenu = m_bCurveScales = 0;
    m_bDayRangeX = 0;
    m_bRecalcOnPaint = m_bMaxBoxPressed = m_bDragBoxHot = m_bMaxBoxHot = m_bMovingWindow = 0;
    m_bHighlightShown = 0;
    m_bUserSizing = m_bOleDrop = m_bSkipContextMenu = 0;
    m_bMainMarkerReadout = 1;
    m_bExtraMarkerReadout = 1;
    m_bZoomRect = 0;
    m_bShowGraph = 1;
    m_bAutoScaleFromZero = 0;
    m_dMainMarkerX = -1.0;
    m_dExtraMarkerX = -1.0;
    m_dAxisSpanX = 0;
    m_nLinkedCurve = 0;
    m_nHighlightCurve = 0;
    // These defaults come from the net's preferences. The net is a member, so it is already built
    // when the constructor body calls Init. Calling Init again resets the settings above but
    // leaves the list of curves alone.
    const GRAPH_PREF* pref = m_net.GetPref();
    m_bFixedYLimits = pref->bFixedYLimits;
    m_bFixedXLimits = pref->bFixedXLimits;
    m_fixedYRange = pref->ptFixedYLimits;
    m_fixedXRange = pref->ptFixedXLimits;
    m_dAxisSpanY[0] = pref->dYFixedLen;
    m_dAxisSpanY[1] = pref->dYFixedLen2;
}

LRESULT CGraphCore::Notify(int, void*, void*)
{
    return 0;
}

bool CGraphCore::ConfirmDeleteCurve(const QString&)
{
    return true;
}

// ---- Recalculation and autoscale ----

BOOL CGraphCore::Recalc()
{
    // The filter has to run before OnRecalc, because FitOptions reads the shown points.
    // AutoScaleLog comes last, since it replaces limits that the ordinary fit has just set; fixed
    // Y limits keep it from running.
    bool anyLog = false;
    for (CCurve& c : m_curves) {
        anyLog = anyLog || c.m_bLogY || c.m_bLogX;
        c.ApplyFilter();
    }
    OnRecalc();
    if (anyLog && !m_bFixedYLimits)
        AutoScaleLog();
    return 1;
}

int CGraphCore::OnRecalc()
{
    // An old readout would describe the data from before the change, so the list is emptied and
    // the marker stays hidden until it is set again.
    if (m_bSingleMarkerReadout) {
        m_markerReadouts.clear();
        m_bMainMarkerShown = 0;
    }
    // Set before the fits, because AutoScale measures the plot by drawing the net, which must know
    // by then whether it has a second axis. Axis 0 goes before axis 1, whose curves take over the
    // X range just fitted for the main one.
    m_net.m_bY2Axis = std::any_of(m_curves.begin(), m_curves.end(), [](const CCurve& c) { return c.m_nYAxis == 1; });
    AutoScale(0);
    AutoScale(1);
    if (HasWindow()) {
        Redraw();
        Notify(GN_LIMITSCHANGED);
        Notify(GN_CURVESCHANGED);
    }
    return 1;
}

void CGraphCore::AutoScale(int axis)
{
    if (m_curves.empty()) {
        // The scale columns were the curves' that are gone: the empty net takes the width again
        // (kept, they would leave an emptied chart to read "Can't display" or the old scales).
        m_net.m_ExtraScales.clear();
        if (axis == 0)
            Relayout();
        return;
    }
    axis = axis == 1 ? 1 : 0;
    m_bRecalcOnPaint = 0;
    const AxisFitOptions options = FitOptions(axis);
    std::vector<AxisFitCurve> ranges;
    for (CCurve& c : m_curves) {
        if (!c.m_bVisible || !OnAxis(c, axis))
            continue;
        AxisFitCurve range;
        range.ownLimits = c.m_bOwnLimits != 0;
        range.barsWithoutHeights = c.m_bBars && c.m_BarHeights.empty();
        range.hasRange = c.GetDataRange(range.xMin, range.xMax, range.yMin, range.yMax);
        ranges.push_back(range);
    }
    const AxisFit fit = FitAxis(ranges, options);
    if (!fit.any)
        return;

    const GRAPH_LIMITS& limits = fit.limits;
    if (axis == 1 && !options.sharedX) {
        // No curve of the main axis is visible: the second axis's X is the chart's.
        m_net.m_Limits.x0 = limits.x0;
        m_net.m_Limits.dx = limits.dx;
        m_net.m_dCrossX = limits.x0;
        m_net.m_Limits.y0 = 0;
        m_net.m_Limits.dy = 1;
        m_net.m_dCrossY = 0;
    }
    m_net.SetLimits(limits, axis);
    if (axis == 0) {
        m_net.m_dCrossX = limits.x0;
        m_net.m_dCrossY = limits.y0;
    }
    // The old scale columns are dropped before the plot is measured. BuildAdditionalDataLimits
    // adds them again below, once the curves have their new limits to copy, and Relayout then
    // makes room for them.
    m_net.m_ExtraScales.clear();
    RECT plot = m_net.m_rcPlot;
    if (HasWindow()) {
        m_net.SetArea(ClientRect());
        plot = GetPlotRect();
    }

    const bool anyBands = std::any_of(m_curves.begin(), m_curves.end(), [](const CCurve& c) { return c.m_bBands; });
    int bandHeight = 0;
    if (anyBands) {
        // The height is half of a curve's share of the plot width: 600 pixels and 20 curves give
        // 30 / 2 = 15, while 5 curves give 60, cut to 20. A result of 0 becomes 6.
        bandHeight = int((plot.right - plot.left) / int(m_curves.size())) / 2;
        bandHeight = bandHeight == 0 ? 6 : std::min(bandHeight, 20);
    }

    for (CCurve& c : m_curves) {
        if (!c.m_bVisible || !OnAxis(c, axis))
            continue;
        if (anyBands)
            c.m_nBandHeight = bandHeight;
        c.m_rcPlot = plot;
        AxisFitCurve range;
        range.ownLimits = c.m_bOwnLimits != 0;
        // The range is measured again just where the fit found no ordinary curve and this one has
        // its own limits; otherwise hasRange is not set here.
        if (!fit.ordinaryCurves && range.ownLimits)
            range.hasRange = c.GetDataRange(range.xMin, range.xMax, range.yMin, range.yMax);
        // Without a result the curve keeps its limits, but its screen points must still follow the
        // plot rectangle set above.
        if (const std::optional<GRAPH_LIMITS> own = FitCurve(fit, options, range))
            c.SetLimits(*own);
        else
            c.RebuildScreenPoints();
    }

    BuildAdditionalDataLimits();
    if (!m_net.m_ExtraScales.empty())
        Relayout();
}

AxisFitOptions CGraphCore::FitOptions(int axis) const
{
    AxisFitOptions options;
    options.axis = axis;
    options.ySpan = m_dAxisSpanY[axis];
    options.xSpan = m_dAxisSpanX;
    options.dayRangeX = m_bDayRangeX != 0;
    options.fixedYLimits = m_bFixedYLimits != 0;
    options.fixedXLimits = m_bFixedXLimits != 0;
    options.fixedY = AxisFitRange{m_fixedYRange.x, m_fixedYRange.y};
    options.fixedX = AxisFitRange{m_fixedXRange.x, m_fixedXRange.y};
    options.roundLimits = m_bRoundLimits != 0;
    options.logX = m_net.m_bLogX != 0;
    options.logY = m_net.m_bLogY != 0;
    options.fromZero = m_bAutoScaleFromZero != 0;
    options.keepOwnScale = m_bKeepOwnScale != 0;
    options.ownScaleIndividual = m_bOwnScaleIndividual != 0;
    // Walks back from the end of the first curve to its last usable y; excluded, infinite and NaN
    // points are passed over. The first curve serves both axes, and m_curves must not be empty.
    if (options.ySpan != 0) {
        const std::vector<CURVE_POINT>& points = m_curves.front().GetPoints();
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            if (it->index != CURVE_POINT_EXCLUDED && std::isfinite(it->y)) {
                options.newestY = it->y;
                break;
            }
    }
    // The second axis shares the X range of the main one as long as a main-axis curve is visible.
    // AutoScale reads an unset sharedX as the sign that there is none.
    const bool mainVisible = std::any_of(m_curves.begin(), m_curves.end(),
                                         [](const CCurve& c) { return c.m_bVisible && OnAxis(c, 0); });
    if (axis == 1 && mainVisible)
        options.sharedX = m_net.m_Limits;
    return options;
}

BOOL CGraphCore::RoundLogRange(double lo, double hi, double* outLo, double* outHi, BYTE log)
{
    RoundRange(lo, hi, outLo, outHi, log != 0);
    return 1;
}

BOOL CGraphCore::AutoScaleLog()
{
    if (!m_net.m_bLogY && !m_net.m_bLogX)
        return 0;
    double yLo = kInf, yHi = -kInf, xLo = kInf, xHi = -kInf;
    bool mergedY = false;
    bool mergedX = false;
    for (CCurve& c : m_curves) {
        double lo = 0;
        double hi = 0;
        // A range that reaches 0 or less has no logarithm, so the curve is left out for that axis.
        // Hidden curves still take part.
        if (m_net.m_bLogY && c.GetYRange(lo, hi, 0, 0) && lo > 0) {
            RoundLogRange(lo, hi, &yLo, &yHi, 1);
            mergedY = true;
        }
        if (m_net.m_bLogX && c.GetXRange(lo, hi) && lo > 0) {
            RoundLogRange(lo, hi, &xLo, &xHi, 1);
            mergedX = true;
        }
    }
    if (!mergedY && !mergedX)
        return 0;
    GRAPH_LIMITS l = m_net.m_Limits;
    if (mergedY) {
        l.y0 = yLo;
        // A flat range is widened to one decade: 100..100 becomes y0 100 and dy 900, so the top is
        // 1000. A dy of 0 would leave AxisPixel without a pixel for any value.
        l.dy = (yHi == yLo ? yHi * 10 : yHi) - yLo;
        m_net.m_dCrossY = yLo;
    }
    if (mergedX) {
        l.x0 = xLo;
        l.dx = (xHi == xLo ? xHi * 10 : xHi) - xLo;
        m_net.m_dCrossX = xLo;
    }
    m_net.m_Limits = l;
    for (CCurve& c : m_curves)
        if (!c.m_bOwnLimits)
            c.SetLimits(l);
    Relayout();
    return 1;
}

// An axis of -1 sets both Y axes. Clearing m_bRecalcOnPaint withdraws a recalculation that
// SetYSpan had put off, so that it does not overwrite the limits given here.
void CGraphCore::SetLimits(const GRAPH_LIMITS& limits, int axis)
{
    m_bRecalcOnPaint = 0;
    for (int a = 0; a < 2; ++a) {
        if (axis != -1 && axis != a)
            continue;
        m_net.SetLimits(limits, a);
        if (a == 0) {
            m_net.m_dCrossX = limits.x0;
            m_net.m_dCrossY = limits.y0;
        }
        for (CCurve& c : m_curves) {
            if (!OnAxis(c, a))
                continue;
            // A curve with its own limits follows the X range but keeps its Y range, so the fields
            // are set one by one and the screen points rebuilt here.
            if (c.m_bOwnLimits) {
                c.m_Limits.x0 = limits.x0;
                c.m_Limits.dx = limits.dx;
                c.RebuildScreenPoints();
            } else {
                c.SetLimits(limits);
            }
        }
        if (a == 0)
            Notify(GN_LIMITSCHANGED);
    }
    Relayout();
}

// Gives an axis a fixed height. Its curves are centred on the middle of their own data: lo 2, hi 6
// and span 10 give y0 -1 and dy 10, and the net takes the limits of the first curve that has a
// range. A span of 0 returns to the automatic fit, a negative one is ignored. Without redraw,
// m_bRecalcOnPaint is set to put the rest off.
void CGraphCore::SetYSpan(double span, BOOL redraw, int axis)
{
    if (span < 0)
        return;
    axis = axis == 1 ? 1 : 0;
    m_dAxisSpanY[axis] = span;
    if (span != 0) {
        bool first = true;
        for (CCurve& c : m_curves) {
            if (!OnAxis(c, axis))
                continue;
            c.ApplyFilter();
            double lo = 0;
            double hi = 0;
            if (!c.GetYRange(lo, hi, 0, 0))
                continue;
            c.m_Limits.y0 = (lo + hi) * 0.5 - span * 0.5;
            c.m_Limits.dy = span;
            c.RebuildScreenPoints();
            if (first) {
                GRAPH_LIMITS l = axis == 0 ? m_net.m_Limits : m_net.m_Limits2;
                l.x0 = c.m_Limits.x0;
                l.dx = c.m_Limits.dx;
                l.y0 = c.m_Limits.y0;
                l.dy = span;
                m_net.SetLimits(l, axis);
                first = false;
            }
        }
        if (redraw)
            Relayout();
    } else if (redraw) {
        Recalc();
    }
    if (!redraw)
        m_bRecalcOnPaint = 1;
}

// Puts half a unit of space around the levels: 1, 2 and 5 give y0 0.5 and dy 5, so 0.5..5.5. The
// limits have to be set after Recalc, which would overwrite them. With fewer than two levels the
// fitted ones stand.
void CGraphCore::RecalcFitScalerReplacements()
{
    Recalc();
    if (m_net.m_Levels.size() < 2)
        return;
    double lo = kInf;
    double hi = -kInf;
    for (const ScalerReplacement& level : m_net.m_Levels) {
        lo = std::min(lo, level.value);
        hi = std::max(hi, level.value);
    }
    GRAPH_LIMITS l = m_net.m_Limits;
    l.y0 = lo - 0.5;
    l.dy = hi - lo + 1;
    SetLimits(l, 0);
}

void CGraphCore::AddScalerReplacement(double value, const QString& name, BYTE axis)
{
    ScalerReplacement level;
    level.name = name;
    level.value = value;
    level.axis = axis;
    m_net.m_Levels.push_back(level);
}

void CGraphCore::RemoveAllScalerReplacements()
{
    m_net.m_Levels.clear();
}

// ---- Titles ----

void CGraphCore::SetTitle(const QString& title, BOOL redraw)
{
    m_strTitle = title.left(kTitleLength);
    m_net.SetTitle(m_strTitle);
    if (!HasWindow())
        return;
    if (redraw)
        Redraw();
    Notify(GN_TITLECHANGED);
}

void CGraphCore::SetXUnitTitle(const QString& text)
{
    if (text.isEmpty()) {
        m_net.m_bXUnitTitle = 0;
        return;
    }
    m_net.SetXUnitTitle(text);
    m_net.m_bXUnitTitle = 1;
}

void CGraphCore::SetYUnitTitle(const QString& text, BOOL second)
{
    // The second axis has no on-off flag here: its text is stored as given, empty or not, cut to
    // the length limit. For the first axis an empty text clears the flag and leaves the stored
    // string alone.
    if (second) {
        m_net.m_strY2Title = text.left(CGraphNet::kUnitTitleLength);
        return;
    }
    if (text.isEmpty()) {
        m_net.m_bYUnitTitle = 0;
        return;
    }
    m_net.SetYUnitTitle(text);
    m_net.m_bYUnitTitle = 1;
}

// ---- Layout ----

RECT CGraphCore::GetPlotRect()
{
    if (!HasWindow())
        return m_net.m_rcPlot;
    // The plot rectangle is a result of drawing the net, since its labels and titles decide how
    // much room is left. So the net is drawn onto a measuring canvas, and the one-pixel image just
    // gives the painter something to work on.
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    MeasuringCanvas canvas(&painter);
    m_net.Draw(canvas);
    return m_net.m_rcPlot;
}

int CGraphCore::Relayout()
{
    // The scale columns have to be known before the net is measured, as they take their width from
    // the plot. If the plot comes out 9 pixels or less either way, the curves keep their old
    // rectangle and 0 is returned.
    BuildAdditionalDataLimits();
    if (!HasWindow())
        return 0;
    m_net.SetArea(ClientRect());
    const RECT plot = GetPlotRect();
    if (plot.right - plot.left <= 9 || plot.bottom - plot.top <= 9)
        return 0;
    for (CCurve& c : m_curves)
        c.SetRect(plot);
    Redraw();
    return 1;
}

// Lays the net out in a rectangle that need not be the client area. With relayout set, Relayout
// follows and, given a window, makes the client area the net's area again.
void CGraphCore::LayoutForRect(const RECT& outer, BOOL relayout)
{
    m_net.SetArea(outer);
    if (HasWindow()) {
        QImage image(1, 1, QImage::Format_RGB32);
        QPainter painter(&image);
        MeasuringCanvas canvas(&painter);
        m_net.Draw(canvas);
        const RECT plot = m_net.m_rcPlot;
        if (plot.right - plot.left > 9 && plot.bottom - plot.top > 9)
            for (CCurve& c : m_curves)
                c.SetRect(plot);
    }
    if (relayout)
        Relayout();
}

int CGraphCore::BuildAdditionalDataLimits()
{
    if (!m_bCurveScales)
        return int(m_net.m_ExtraScales.size());
    m_net.m_ExtraScales.clear();
    // Readouts of every curve stand beside their own scales: each column makes room for them.
    const bool readouts = m_bReadoutAllCurves && m_bMainMarkerReadout;
    for (const CCurve& c : m_curves) {
        // Second-axis curves get no column. Hidden main-axis curves do get an entry, marked not
        // visible, so that the entries stay in step with the main-axis curves; GetCurveAxisOffset
        // and GetCurveColumnLeft count on that. The width starts at 0 and matters once the net's
        // layout has filled it in.
        if (c.m_nYAxis != 0)
            continue;
        ADDITIONAL_DATALIMITS extra;
        extra.limits = c.m_Limits;
        extra.colour = c.m_Pen.lopnColor;
        extra.unit = c.m_strUnit;
        extra.width = 0;
        extra.digits = 0;
        extra.visible = c.m_bVisible;
        if (readouts)
            extra.readout = WidestReadout(c.m_Limits, m_nPrecision);
        m_net.m_ExtraScales.push_back(extra);
    }
    if (m_net.m_ExtraScales.size() == 1)
        m_net.m_ExtraScales.clear();
    return int(m_net.m_ExtraScales.size());
}

int CGraphCore::GetCurveAxisOffset(int curve) const
{
    const RECT& plot = m_net.m_rcPlot;
    if (curve < 0 || std::size_t(curve) >= m_curves.size())
        return plot.left;
    if (m_curves[std::size_t(curve)].m_nYAxis == 1)
        return plot.right;
    // The scales stand from the plot's left edge leftward in curve order, as the net draws
    // them.
    int x = plot.left;
    // entry walks the scale list and moves on for main-axis curves alone. With plot.left 200 and
    // widths 40, 50 and 30, the third curve's axis stands at 200 - 40 - 50 = 110. A hidden scale
    // takes no width.
    std::size_t entry = 0;
    for (std::size_t i = 0; i < m_curves.size() && entry < m_net.m_ExtraScales.size(); ++i) {
        if (m_curves[i].m_nYAxis != 0)
            continue;
        if (int(i) == curve)
            break;
        if (m_net.m_ExtraScales[entry].visible)
            x -= m_net.m_ExtraScales[entry].width;
        ++entry;
    }
    return x;
}

int CGraphCore::GetCurveColumnLeft(int curve) const
{
    const int areaLeft = m_net.m_rcArea.left;
    if (curve < 0 || std::size_t(curve) >= m_curves.size() || m_curves[std::size_t(curve)].m_nYAxis != 0)
        return areaLeft;
    std::size_t entry = 0;
    for (std::size_t i = 0; i < m_curves.size() && entry < m_net.m_ExtraScales.size(); ++i) {
        if (m_curves[i].m_nYAxis != 0)
            continue;
        const ADDITIONAL_DATALIMITS& scale = m_net.m_ExtraScales[entry++];
        // An axis at 110 with a scale width of 30 gives 80, and the result does not go below the
        // left edge of the area.
        if (int(i) == curve)
            return scale.visible ? std::max(areaLeft, GetCurveAxisOffset(curve) - scale.width) : areaLeft;
    }
    return areaLeft;
}

// ---- Curves ----

void CGraphCore::DeleteCurve(BYTE ask)
{
    if (m_curves.empty())
        return;
    if (m_nCurCurve < 0 || std::size_t(m_nCurCurve) >= m_curves.size())
        m_nCurCurve = int(m_curves.size()) - 1;
    CCurve& current = m_curves[std::size_t(m_nCurCurve)];
    if (ask && !ConfirmDeleteCurve(current.m_strName))
        return;
    // The last remaining curve is emptied instead of erased, so its pen and name stay and m_curves
    // does not become empty here.
    if (m_curves.size() == 1) {
        current.m_Points.clear();
        current.m_Filtered.clear();
        current.FitLimits(2);
        current.RebuildScreenPoints();
        Redraw();
        return;
    }
    m_curves.erase(m_curves.begin() + m_nCurCurve);
    // The index now names the curve that followed the erased one. If there was none it steps back:
    // erasing index 2 of 3 leaves size 2 and index 1. The reference current must not be used past
    // the erase.
    if (std::size_t(m_nCurCurve) >= m_curves.size())
        m_nCurCurve = int(m_curves.size()) - 1;
    Notify(GN_CURVEDELETING, &m_curves[std::size_t(m_nCurCurve)]);
    Notify(GN_CURVESCHANGED);
    Redraw();
}

// Serial numbers identify a curve across changes of m_curves, where an address or index can come
// to mean another one. 0 stands for no curve, as in m_nHighlightCurve.
CCurve* CGraphCore::FindCurve(std::uint64_t serial)
{
    if (serial == 0)
        return nullptr;
    for (CCurve& c : m_curves)
        if (c.Serial() == serial)
            return &c;
    return nullptr;
}

int CGraphCore::FindCurveIndex(const CCurve* curve) const
{
    for (std::size_t i = 0; i < m_curves.size(); ++i)
        if (&m_curves[i] == curve)
            return int(i);
    return -1;
}

// ---- Markers, levels, readouts ----

BOOL CGraphCore::GetValueAtMarker(double* out, int curve)
{
    *out = 0;
    if (m_curves.empty())
        return 0;
    // -1 asks for the current curve, and an index out of range ends at curve 0. Outside the x span
    // of the shown points, judged by the first and last of them, there is no value and *out stays
    // 0.
    if (curve == -1)
        curve = m_nCurCurve;
    if (curve < 0 || std::size_t(curve) >= m_curves.size())
        curve = 0;
    const CCurve& c = m_curves[std::size_t(curve)];
    const std::vector<CURVE_POINT>& points = c.GetPoints();
    const double x = m_dMainMarkerX;
    if (points.empty() || x < points.front().x || x > points.back().x)
        return 0;
    double value = points.front().y;
    // The first pair around x: by binary search where x never falls, else pair by pair.
    std::size_t first = 0;
    if (points.size() > 2 && c.ShownSortedByX()) {
        // The pair that holds x begins one before the first point at or beyond it. For x values 1,
        // 3, 5 and x 4 that point is index 2, so the loop starts at 1, and with y 10 at 3 and 20
        // at 5 it reads 10 + 10 * 1 / 2 = 15.
        const auto at = std::lower_bound(points.begin(), points.end(), x,
                                         [](const CURVE_POINT& p, double v) { return p.x < v; });
        first = at == points.begin() ? 0 : std::size_t(at - points.begin()) - 1;
    }
    for (std::size_t i = first; i + 1 < points.size(); ++i) {
        const CURVE_POINT& a = points[i];
        const CURVE_POINT& b = points[i + 1];
        if (!(a.x <= x && x <= b.x))
            continue;
        if (b.x == a.x || x == b.x)
            value = b.y;   // equal x: the later point, never 0 / 0
        else if (m_bStepReadout)
            value = a.y;
        else
            value = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        break;
    }
    // A value of an own-limit curve is carried to the main axis at the same relative height: 5 in
    // 0..10 becomes 150 on a main axis of 100..200. With m_bKeepOwnScale set it stays in the
    // curve's own units.
    if (!m_bKeepOwnScale && c.m_bOwnLimits && c.m_Limits.dy != 0)
        value = (value - c.m_Limits.y0) / c.m_Limits.dy * m_net.m_Limits.dy + m_net.m_Limits.y0;
    *out = value;
    return 1;
}

void CGraphCore::RefreshMarkerValues()
{
    if (m_bMainMarkerReadout) {
        m_markerReadouts.clear();
        GLOBAL_MARKER_INTERSECTION r;
        r.state = GetValueAtMarker(&r.value, -1) ? READOUT_VALUE : READOUT_NO_VALUE;
        r.curve = m_nCurCurve;
        m_markerReadouts.push_back(r);
    }
    ReadExtraMarkerValue();
    RefreshFromCache();
}

void CGraphCore::ReadExtraMarkerValue()
{
    if (!m_bExtraMarkerReadout)
        return;
    // GetValueAtMarker reads the position from m_dMainMarkerX, so the extra marker's x is lent to
    // it for the call and the main one put back. Where the curve has no value the result is 0.
    const double saved = m_dMainMarkerX;
    m_dMainMarkerX = m_dExtraMarkerX;
    GetValueAtMarker(&m_dExtraMarkerValue, -1);
    m_dMainMarkerX = saved;
}

BOOL CGraphCore::XToPixel(double x, const GRAPH_LIMITS& l, double* out) const
{
    const RECT& plot = m_net.m_rcPlot;
    return AxisPixel(x, l.x0, l.dx, m_net.m_bLogX, m_net.m_bReversedX, plot.left, double(plot.right) - plot.left, out);
}

// Y runs upward from the bottom, hence the negative length: with top 20, bottom 320 and limits
// 0..10, y 2.5 gives 320 - 0.25 * 300 = 245.
BOOL CGraphCore::YToPixel(double y, const GRAPH_LIMITS& l, double* out) const
{
    const RECT& plot = m_net.m_rcPlot;
    return AxisPixel(y, l.y0, l.dy, m_net.m_bLogY, false, plot.bottom, -(double(plot.bottom) - plot.top), out);
}

// Mode 1 hides the marker and -1 forces a new reading even if x has not changed. With other modes
// the same x is skipped while the marker is shown.
void CGraphCore::SetMainMarker(double x, LPARAM mode)
{
    if (mode == 1) {
        // The line is drawn with the first readout: an empty list hides it.
        m_markerReadouts.clear();
        RefreshFromCache();
        return;
    }
    if (mode != -1 && x == m_dMainMarkerX && m_bMainMarkerShown)
        return;
    m_dMainMarkerX = x;
    m_bMainMarkerShown = 1;
    if (m_bMainMarkerReadout) {
        m_markerReadouts.clear();
        // Without m_bReadoutAllCurves the loop makes one pass, for the current curve. A curve
        // without a value at x still gets a readout at the lower limit, labelled n/d; one whose
        // value has no pixel gets none.
        for (std::size_t i = 0; i < m_curves.size(); ++i) {
            const int index = m_bReadoutAllCurves ? int(i) : m_nCurCurve;
            if (!m_bReadoutAllCurves && i > 0)
                break;
            if (m_bReadoutAllCurves && !m_curves[i].m_bVisible)
                continue;
            if (index < 0 || std::size_t(index) >= m_curves.size())
                break;
            const CCurve& c = m_curves[std::size_t(index)];
            const GRAPH_LIMITS limits = m_bReadoutAllCurves ? c.m_Limits : m_net.m_Limits;
            GLOBAL_MARKER_INTERSECTION r;
            if (GetValueAtMarker(&r.value, index)) {
                r.state = READOUT_VALUE;
            } else {
                r.value = limits.y0;
                r.state = READOUT_NO_VALUE;
            }
            double row = 0;
            if (!YToPixel(r.value, limits, &row))
                continue;
            r.curve = index;
            r.yAxis = m_bReadoutAllCurves ? (c.m_nYAxis == 1 ? 1 : 0) : 0;
            // A cross of 1 tells ReadoutLimits to use the curve's own limits and DrawLevelLine to
            // draw a small cross instead of a line across the plot.
            r.cross = m_bReadoutAllCurves ? 1 : 0;
            m_markerReadouts.push_back(r);
        }
    } else if (m_bSingleMarkerReadout) {
        m_markerReadouts.clear();
        GLOBAL_MARKER_INTERSECTION r;
        r.value = 0;
        // An index one past the end names no curve, so ReadoutLimits falls back to the net's
        // limits. The readout is there for the marker line and for the X label that cross 1
        // brings.
        r.curve = int(m_curves.size());
        r.cross = 1;
        r.state = READOUT_NO_LABEL;
        m_markerReadouts.push_back(r);
    }
    RefreshFromCache();
}

// Common part of the extra marker and the vertical line, with the fields and the follow-up given
// as pointers to members. line.moved runs after x is stored, because ReadExtraMarkerValue reads it
// from the field. Mode 1 hides and -1 forces, as in SetMainMarker.
void CGraphCore::SetLine(const VerticalLine& line, double x, LPARAM mode)
{
    double& at = this->*line.x;
    BYTE& shown = this->*line.shown;
    if (mode == 1) {
        if (shown) {
            shown = 0;
            if (line.redrawOnHide)
                Redraw();
            else
                RefreshFromCache();
        }
        return;
    }
    if (mode != -1 && x == at && shown)
        return;
    at = x;
    shown = 1;
    if (line.moved)
        (this->*line.moved)();
    RefreshFromCache();
}

void CGraphCore::SetExtraMarker(double x, LPARAM mode)
{
    SetLine({&CGraphCore::m_dExtraMarkerX, &CGraphCore::m_bExtraMarkerShown, true, &CGraphCore::ReadExtraMarkerValue},
            x, mode);
}

void CGraphCore::SetLevel(int level, double y, LPARAM mode)
{
    // A level number other than 2 means level 1. Unlike with the markers, mode -1 has no special
    // effect: an unchanged value is skipped.
    double& value = level == 2 ? m_dLevel2 : m_dLevel1;
    BYTE& shown = level == 2 ? m_bLevel2Shown : m_bLevel1Shown;
    if (mode == 1) {
        shown = 0;
        RefreshFromCache();
        return;
    }
    if (y == value && shown)
        return;
    value = y;
    shown = 1;
    RefreshFromCache();
}

void CGraphCore::SetVLine(double x, LPARAM mode)
{
    SetLine({&CGraphCore::m_dVLineX, &CGraphCore::m_bVLineShown, false, nullptr}, x, mode);
}

void CGraphCore::HighlightPoint(const CCurve* curve, const int selection[4])
{
    const int index = curve ? FindCurveIndex(curve) : -1;
    if (index < 0 || !selection) {
        m_bHighlightShown = 0;
        m_nHighlightCurve = 0;
        m_rcHighlight = RECT{};
        Redraw();
        return;
    }
    const CCurve& c = m_curves[std::size_t(index)];
    const std::vector<CURVE_POINT>& points = c.GetPoints();
    const int first = selection[1];
    const int last = selection[3];
    // Gives the pixel column of a shown point, or false for a row outside the points or a column
    // outside the plot.
    auto column = [&](int row, int& out) {
        if (row < 0 || std::size_t(row) >= points.size())
            return false;
        out = c.XToPixel(points[std::size_t(row)].x);
        return out >= c.m_rcPlot.left && out <= c.m_rcPlot.right;
    };
    int a = 0;
    if (!column(first, a)) {
        m_bHighlightShown = 0;
        Redraw();
        return;
    }
    // A band of zero width marks one point, and DrawHighlight draws it as a frame. It also stays
    // so when the last point of a range is out of view; with the first one out of view nothing is
    // shown.
    RECT band{a, c.m_rcPlot.top, a, c.m_rcPlot.bottom};
    int b = 0;
    if (last != first && column(last, b)) {
        band.left = std::min(a, b);
        band.right = std::max(a, b);
    }
    m_rcHighlight = band;
    m_bHighlightShown = 1;
    m_nHighlightCurve = c.Serial();
    Redraw();
}

LRESULT CGraphCore::HandleGraphMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // wParam carries an address, so these messages have to be sent within the process while the
    // object lives. For the highlight it is a curve and for the title a string, so value may be
    // read under the marker, line and level messages alone. Null does nothing there, unless lParam
    // is 1, which hides and needs no value.
    const double* value = reinterpret_cast<const double*>(wParam);
    switch (msg) {
    case WM_GRAPH_HIGHLIGHTPOINT:
        HighlightPoint(reinterpret_cast<const CCurve*>(wParam), reinterpret_cast<const int*>(lParam));
        return 1;
    case WM_GRAPH_SETMAINMARKER:
        if (value || lParam == 1)
            SetMainMarker(value ? *value : m_dMainMarkerX, lParam);
        return 1;
    case WM_GRAPH_SETEXTRAMARKER:
        if (value || lParam == 1)
            SetExtraMarker(value ? *value : m_dExtraMarkerX, lParam);
        return 1;
    case WM_GRAPH_SETTITLE:
        if (const QString* title = reinterpret_cast<const QString*>(wParam))
            SetTitle(*title, 1);
        return 1;
    case WM_GRAPH_SETLEVEL1:
    case WM_GRAPH_SETLEVEL2:
        if (value || lParam == 1)
            SetLevel(msg == WM_GRAPH_SETLEVEL1 ? 1 : 2, value ? *value : 0, lParam);
        return 1;
    case WM_GRAPH_SETVLINE:
        if (value || lParam == 1)
            SetVLine(value ? *value : m_dVLineX, lParam);
        return 1;
    default:
        return 0;
    }
}

// ---- Drawing ----

GRAPH_LIMITS CGraphCore::ReadoutLimits(const GLOBAL_MARKER_INTERSECTION* readout) const
{
    if (readout && readout->curve >= 0 && std::size_t(readout->curve) < m_curves.size()) {
        const CCurve& c = m_curves[std::size_t(readout->curve)];
        // Readouts over all curves are in each curve's own limits; a current-curve readout of
        // an own-limit curve only when the host keeps own scales (else it was mapped onto the
        // main axis).
        if (readout->cross == 1 || (c.m_bOwnLimits && m_bKeepOwnScale))
            return c.m_Limits;
    }
    return m_net.m_Limits;
}

void CGraphCore::DrawMarkerLine(ChartCanvas& dc, int column)
{
    const RECT& p = m_net.m_rcPlot;
    if (column < p.left || column > p.right)
        return;
    dc.Line(column, p.top, column, p.bottom);
    dc.Line(column, p.top, column - 3, p.top - 5);
    dc.Line(column, p.top, column + 3, p.top - 5);
    dc.Line(column, p.bottom, column - 3, p.bottom + 5);
    dc.Line(column, p.bottom, column + 3, p.bottom + 5);
}

void CGraphCore::DrawLevelLine(ChartCanvas& dc, int row, GLOBAL_MARKER_INTERSECTION* readout,
                               std::size_t readoutIndex)
{
    const RECT& p = m_net.m_rcPlot;
    if (row < p.top || row > p.bottom)
        return;
    // Levels, and readouts without a cross, get a line across the plot. The others get a small
    // cross at the marker's column.
    if (!readout || readout->cross != 1) {
        dc.Line(p.left, row, p.right, row);
        dc.Line(p.left, row, p.left - 3, row - 5);
        dc.Line(p.left, row, p.left - 3, row + 5);
        dc.Line(p.right, row, p.right + 3, row - 5);
        dc.Line(p.right, row, p.right + 3, row + 5);
        return;
    }
    double column = 0;
    if (!XToPixel(m_dMainMarkerX, ReadoutLimits(readout), &column))
        return;
    readout->column = Pixel(column);
    readout->row = row;
    // Several curves may meet at one pixel. The position is stored in the readout first, so that
    // later ones can be compared with it, and a cross already due there is not repeated.
    for (std::size_t j = 0; j < readoutIndex && j < m_markerReadouts.size(); ++j) {
        const GLOBAL_MARKER_INTERSECTION& earlier = m_markerReadouts[j];
        if (&earlier != readout && earlier.column == readout->column && earlier.row == row)
            return;
    }
    // The thicker pen is for the cross; the saver gives the caller its dotted pen back.
    CanvasSaver state(dc);
    if (readout->curve >= 0 && std::size_t(readout->curve) < m_curves.size())
        dc.SetPen(MakePen(PS_SOLID, 2, m_crMarkerLine));
    const int c = readout->column;
    dc.Line(c - 4, row + 4, c + 4, row - 4);
    dc.Line(c + 4, row + 4, c - 4, row - 4);
}

RECT CGraphCore::MeasureLabel(ChartCanvas& dc, const QString& text, int column, int row, int kind)
{
    const SIZE s = dc.TextSize(text);
    RECT r;
    // For a text of 30 by 12 at column 100, kind 0 gives 65..100, left of the column, kind 1 gives
    // 101..136, right of it, and kind 2 gives 80..115, centred below the row. A box that would
    // start left of 0 is moved in. DrawAxisLabel takes the size from here and does its own
    // placing.
    if (kind == 2) {
        r = RECT{column - s.cx / 2 - 5, row, column + s.cx / 2, row + s.cy + 1};
        if (r.left < 0)
            r = RECT{1, r.top, 1 + s.cx + 6, r.bottom};
    } else {
        if (kind == 0)
            r = RECT{column - s.cx - 5, 0, column, 0};
        else
            r = RECT{column + 1, 0, column + s.cx + 6, 0};
        if (r.left < 0)
            r = RECT{1, 0, 1 + (r.right - r.left), 0};
        r.top = row - s.cy / 2;
        r.bottom = r.top + s.cy + 2;
    }
    return r;
}

RECT CGraphCore::ClearOfPlacedLabels(RECT box, int kind, int minLeft) const
{
    auto meets = [](const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const int rightEdge = ClientRect().right;
    // Every move clears one placed label for good in its direction, so as many rounds as
    // there are labels suffice.
    for (std::size_t round = 0; round <= m_placedLabels.size(); ++round) {
        const RECT* hit = nullptr;
        for (const PlacedLabel& placed : m_placedLabels)
            if (meets(placed.box, box)) {
                hit = &placed.box;
                break;
            }
        if (!hit)
            break;
        // A left label 35 wide that meets one at 80..115 moves to 44..79 if minLeft allows it. A
        // right one moves right as long as the window has room. Otherwise the label goes below the
        // one it met.
        if (kind == 0 && hit->left - 1 - w >= minLeft) {
            box.right = hit->left - 1;
            box.left = box.right - w;
        } else if (kind == 1 && hit->right + 1 + w <= rightEdge) {
            box.left = hit->right + 1;
            box.right = box.left + w;
        } else {
            box.top = hit->bottom + 1;
            box.bottom = box.top + h;
        }
    }
    return box;
}

void CGraphCore::DrawAxisLabel(ChartCanvas& dc, const QString& text, double column, double row, double sx,
                               double sy, int curve, int kind)
{
    if (text.isEmpty())
        return;
    const bool curveLabel = kind != 2 && curve >= 0 && std::size_t(curve) < m_curves.size();
    const COLORREF textColour = curveLabel ? m_curves[std::size_t(curve)].m_Pen.lopnColor : kBlack;
    const COLORREF background = (curveLabel || kind == 2) ? kWhite : g_clrWndClassBk;
    const LOGFONTA font = LabelFont(sy);
    dc.SetFont(font);
    const RECT& p = m_net.m_rcPlot;
    RECT box = MeasureLabel(dc, text, Pixel(column), Pixel(row), kind);
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    int minLeft = 0;
    if (kind == 2) {
        // Centred on the marker, but whole inside the window at either end of the axis.
        box.left = std::max(0, std::min<int>(Pixel(column) - w / 2, ClientRect().right - w));
        box.top = p.bottom + int((m_net.m_nXTickLen + m_net.m_nXLabelGap - 1) * sy);
    } else if (kind == 1) {
        box.left = p.right + int((m_net.m_nYTickLen + 1) * sx);
        box.top = std::clamp<int>(Pixel(row), p.top, std::max(p.top, p.bottom)) - h / 2;
    } else {
        // Within the scale's own column, clear of the next scale's axis line (or of the
        // picture's edge). The columns make room for the readouts their limits give; a wider
        // one (a value far outside the limits, the g-form of a tiny value) stands inside the
        // plot instead, where it covers no scale, and clear of the marker line and the curves'
        // crosses on it. A value beyond the plot's top or bottom is written at that edge.
        const int clearance = 1 + kReadoutClearance;
        // With the axis at 110, ticks of 4 and sx 1 the label ends at 105. If it is 60 wide it
        // would start at 45, and with a column that begins at 80 it goes into the plot instead.
        const int right = GetCurveAxisOffset(curve) - int((m_net.m_nYTickLen + 1) * sx);
        minLeft = GetCurveColumnLeft(curve) + clearance;
        box.left = right - w;
        if (right - w < minLeft) {
            const int inner = p.left + std::max(clearance, int(clearance * sx));
            const int marker = Pixel(column);
            const int reach = int(std::ceil(6 * std::max(1.0, sx)));   // a cross's half width and a pixel
            auto clearOfMarker = [&](int left) { return left + w < marker - reach || left > marker + reach; };
            box.left = inner;
            if (!clearOfMarker(box.left)) {
                box.left = marker + reach + 1;
                if (box.left + w > p.right - 1)
                    box.left = std::max(inner, marker - reach - 1 - w);
            }
            // It keeps its place across; a label in its way moves it down.
            minLeft = box.left;
        }
        // A row beyond the plot is held at its edge: row 500 with a bottom of 320 is taken as 320.
        // The inner max keeps the bounds in order, which std::clamp requires.
        box.top = std::clamp<int>(Pixel(row), p.top, std::max(p.top, p.bottom)) - h / 2;
    }
    box.right = box.left + w;
    box.bottom = box.top + h;
    if (kind == 2) {
        // Every readout of the marker names the same X value: one box says it.
        for (const PlacedLabel& placed : m_placedLabels)
            if (placed.box == box && placed.text == text)
                return;
    } else {
        box = ClearOfPlacedLabels(box, kind, minLeft);
    }
    const POINT textAt{box.left + int(std::max(1.0, sx)), box.top + int(std::max(1.0, sy))};
    const PlacedLabel label{box, text, textColour, background, textAt, font};
    // Has to come before the new label joins m_placedLabels: wiping a scale text repaints the
    // labels in that list, and this one is drawn right afterwards anyway.
    HideScaleTextsUnder(dc, box);
    m_placedLabels.push_back(label);
    DrawPlacedLabel(dc, label);
}

LOGFONTA CGraphCore::LabelFont(double sy) const
{
    LOGFONTA font = m_net.m_ScalerFont;
    font.lfHeight = LONG(font.lfHeight * sy);
    if (font.lfHeight == 0)
        font.lfHeight = 10;
    return font;
}

void CGraphCore::StartLabels(ChartCanvas& dc, COLORREF ground, double sy)
{
    // The labels of a picture share one font: set once, it is not made again for each.
    dc.SetFont(LabelFont(sy));
    // The label state is valid for one picture. This has to run after the net is drawn, because
    // the flags are sized by its m_ScaleTextBoxes, and before the first DrawAxisLabel. ground is
    // the colour scale texts are wiped with, so it has to be the one the net stands on.
    m_placedLabels.clear();
    m_labelTexts.StartPicture();
    m_xLabel.valid = false;
    m_hiddenScaleTexts.assign(m_net.m_ScaleTextBoxes.size(), 0);
    m_scaleGround = ground;
}

void CGraphCore::DrawPlacedLabel(ChartCanvas& dc, const PlacedLabel& label)
{
    // Leaves the label's font and text colours set, as DrawAxisLabel does.
    dc.SetFont(label.font);
    dc.FillRect(label.box, ChartBrush::SolidBrush(label.background));
    dc.SetTextColour(label.textColour);
    dc.SetTextBackground(label.background, false);
    dc.Text(label.textAt.x, label.textAt.y, label.text, m_labelTexts);
    dc.Frame(label.box, kBlack);
}

void CGraphCore::HideScaleTextsUnder(ChartCanvas& dc, const RECT& box)
{
    auto meets = [](const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    constexpr int kApart = 3;   // texts closer side by side read as one
    const RECT reach{box.left - kApart, box.top, box.right + kApart, box.bottom};
    const std::vector<RECT>& texts = m_net.m_ScaleTextBoxes;
    if (m_hiddenScaleTexts.size() != texts.size())
        m_hiddenScaleTexts.assign(texts.size(), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (m_hiddenScaleTexts[i] || !meets(texts[i], reach))
            continue;
        // The whole text goes, not just the part under the label, so that no cut-off number is
        // left to be misread. The wipe can run over labels placed earlier, which are therefore
        // painted again. The flag keeps a text from being wiped twice.
        m_hiddenScaleTexts[i] = 1;
        dc.FillRect(texts[i], ChartBrush::SolidBrush(m_scaleGround));
        for (const PlacedLabel& placed : m_placedLabels)
            if (meets(placed.box, texts[i]))
                DrawPlacedLabel(dc, placed);
    }
}

void CGraphCore::DrawMarker(ChartCanvas& dc, double x, bool showValue, GLOBAL_MARKER_INTERSECTION* readout,
                            bool showLabel, double sx, double sy, bool drawLine, std::size_t readoutIndex,
                            COLORREF colour)
{
    const GRAPH_LIMITS l = ReadoutLimits(readout);
    double column = 0;
    if (!XToPixel(x, l, &column))
        return;
    // A marker outside the X limits (after they changed under it) has no place on the plot:
    // neither its line nor its crosses and labels are drawn, rather than at a column beside it.
    if (!(x >= std::min(l.x0, l.x0 + l.dx) && x <= std::max(l.x0, l.x0 + l.dx)))
        return;
    dc.SetPen(MakePen(PS_DOT, int(sx), colour));
    if (drawLine)
        DrawMarkerLine(dc, Pixel(column));
    if (!showValue || !readout)
        return;
    double row = 0;
    if (!YToPixel(readout->value, l, &row))
        return;
    // A value beyond the limits gets no line or cross, but its label is still drawn, held at the
    // plot's edge by DrawAxisLabel. For limits 0..10 a value of 12 shows as a label at the top.
    if (readout->state != READOUT_NO_LABEL && readout->value >= l.y0 && readout->value <= l.y0 + l.dy)
        DrawLevelLine(dc, Pixel(row), readout, readoutIndex);
    if (showLabel) {
        QString text;
        if (readout->state == READOUT_NO_VALUE)
            text = QStringLiteral("n/d");
        else if (readout->state == READOUT_VALUE)
            text = FormatNumber(readout->value, m_nPrecision);
        if (!text.isEmpty())
            DrawAxisLabel(dc, text, column, row, sx, sy, readout->curve, readout->yAxis == 1 ? 1 : 0);
    }
    if (readout->cross == 1) {
        // Readouts of one marker share the X text, so it is formatted once per x and kept.
        // StartLabels drops it, since the unit may differ in the next picture.
        if (!m_xLabel.valid || m_xLabel.x != x) {
            const int unit = m_net.m_nXUnit;
            const double shown = unit >= UNIT_MINUTES && unit <= UNIT_YEARS ? ConvertToUnit(unit, x) : x;
            m_xLabel = XLabel{true, x, m_net.FormatScalerValue(shown, 0, false, false, unit == UNIT_DATETIME)};
        }
        DrawAxisLabel(dc, m_xLabel.text, column, m_net.m_rcPlot.bottom, sx, sy, -1, 2);
    }
}

void CGraphCore::DrawArrow(ChartCanvas& dc, int column, int row1, int row2, bool printer)
{
    // Printer pixels are much finer, hence the larger tips. The rows may come in either order.
    const int side = printer ? 20 : 3;
    const int depth = printer ? 24 : 4;
    const int top = std::min(row1, row2);
    const int bottom = std::max(row1, row2);
    dc.Line(column, top, column, bottom);
    dc.Line(column, top, column - side, top + depth);
    dc.Line(column, top, column + side, top + depth);
    dc.Line(column, bottom, column - side, bottom - depth);
    dc.Line(column, bottom, column + side, bottom - depth);
}

bool CGraphCore::DrawMarkerDifference(ChartCanvas& dc, int* column, int* row, bool measureOnly)
{
    if (m_markerReadouts.empty())
        return false;
    const GRAPH_LIMITS& main = m_net.m_Limits;
    double c1 = 0, c2 = 0, r1 = 0, r2 = 0;
    if (!XToPixel(m_dMainMarkerX, main, &c1) || !XToPixel(m_dExtraMarkerX, main, &c2)
        || !YToPixel(m_markerReadouts.front().value, ReadoutLimits(&m_markerReadouts.front()), &r1)
        || !YToPixel(m_dExtraMarkerValue, main, &r2))
        return false;
    // The arrow stands halfway between the markers: columns 100 and 200 give 150. The main value
    // is placed in its readout's limits, the extra one on the main axis. On a false return column
    // and row are not written.
    const int c = Pixel((c1 + c2) / 2);
    if (!measureOnly)
        DrawArrow(dc, c, Pixel(r1), Pixel(r2), dc.IsPrinter());
    *column = c;
    *row = Pixel((r1 + r2) / 2);
    return true;
}

bool CGraphCore::DrawLevelDifference(ChartCanvas& dc, int* column, int* row, bool measureOnly, const LOGPEN& pen)
{
    const RECT& p = m_net.m_rcPlot;
    double r1 = 0, r2 = 0;
    if (!YToPixel(m_dLevel1, m_net.m_Limits, &r1) || !YToPixel(m_dLevel2, m_net.m_Limits, &r2))
        return false;
    const int c = (p.left + p.right) / 2;
    *column = c;
    if (measureOnly)
        return true;
    dc.SetPen(pen);
    DrawArrow(dc, c, Pixel(r1), Pixel(r2), dc.IsPrinter());
    *row = Pixel((r1 + r2) / 2);
    return true;
}

void CGraphCore::DrawLevelDifferenceLabel(ChartCanvas& dc, int, int)
{
    int column = 0;
    int row = 0;
    if (!DrawLevelDifference(dc, &column, &row, false, MakePen(PS_SOLID, 1, kGreen)))
        return;
    DrawAxisLabel(dc, FormatNumber(std::fabs(m_dLevel1 - m_dLevel2), m_nPrecision), column, row, 1, 1, 0, 0);
}

void CGraphCore::DrawOverlays(ChartCanvas& dc)
{
    CanvasSaver state(dc);
    StartLabels(dc, m_net.m_bDarkBackground ? kBlack : (dc.IsPrinter() ? kWhite : m_crBackground), 1);
    const RECT& plot = m_net.m_rcPlot;
    if (plot.right - plot.left <= 9 || plot.bottom - plot.top <= 9)
        return;
    if (m_bMainMarkerShown) {
        // The marker line is drawn with readout 0 alone. Value labels are left out while the extra
        // marker is shown; the difference between the two is written further down if both readouts
        // are on. There can be fewer curves than readouts, for example after a deletion, hence the
        // min.
        std::size_t n = m_markerReadouts.size();
        if (m_bReadoutAllCurves)
            n = std::min(n, m_curves.size());
        for (std::size_t i = 0; i < n; ++i)
            DrawMarker(dc, m_dMainMarkerX, m_bMainMarkerReadout || m_bSingleMarkerReadout, &m_markerReadouts[i],
                       !m_bExtraMarkerShown, 1, 1, i == 0, i, m_crMarkerLine);
    }
    if (m_bExtraMarkerShown) {
        GLOBAL_MARKER_INTERSECTION r;
        r.value = m_dExtraMarkerValue;
        r.curve = m_nCurCurve;
        r.state = READOUT_VALUE;
        DrawMarker(dc, m_dExtraMarkerX, m_bExtraMarkerReadout, &r, !m_bMainMarkerShown, 1, 1, true,
                   m_markerReadouts.size(), m_crMarkerLine);
    }
    if (m_bVLineShown) {
        GLOBAL_MARKER_INTERSECTION empty;
        empty.curve = -1;
        DrawMarker(dc, m_dVLineX, false, &empty, false, 1, 1, true, 0, kGreen);
    }
    if (m_bMainMarkerShown && m_bExtraMarkerShown && m_bMainMarkerReadout && m_bExtraMarkerReadout
        && !m_markerReadouts.empty()) {
        int column = 0;
        int row = 0;
        dc.SetPen(MakePen(PS_SOLID, 1, kBlack));
        if (DrawMarkerDifference(dc, &column, &row, false))
            DrawAxisLabel(dc, FormatNumber(std::fabs(m_dExtraMarkerValue - m_markerReadouts.front().value), m_nPrecision),
                          column, row, 1, 1, 0, 0);
    }
    dc.SetPen(MakePen(PS_DOT, 1, m_crMarkerLine));
    const GRAPH_LIMITS& main = m_net.m_Limits;
    for (int level = 1; level <= 2; ++level) {
        const bool shown = level == 1 ? m_bLevel1Shown : m_bLevel2Shown;
        const double value = level == 1 ? m_dLevel1 : m_dLevel2;
        double row = 0;
        if (shown && value >= main.y0 && value <= main.y0 + main.dy && YToPixel(value, main, &row))
            DrawLevelLine(dc, Pixel(row), nullptr, 0);
    }
    if (m_bLevel1Shown && m_bLevel2Shown && HasWindow())
        DrawLevelDifferenceLabel(dc, 0, 0);
}

void CGraphCore::DrawHighlight(ChartCanvas& dc, const RECT& clip)
{
    CanvasSaver state(dc);
    dc.SetClip(clip);
    // In this mode the result is NOT (ground XOR colour): yellow over white stays yellow and over
    // black gives blue, so curves remain visible under the band.
    dc.SetNotXor(true);
    const RECT& band = m_rcHighlight;
    const ChartBrush yellow = ChartBrush::SolidBrush(kYellow);
    if (band.left == band.right && band.right != 0) {
        const RECT drag{band.left - 1, band.top, band.right + 2, band.bottom};
        // The four strips do not overlap. A pixel painted twice in this mode goes back to its old
        // colour, which would leave holes at the corners. A band at column 100 gives a frame from
        // 99 up to but not including 102.
        dc.FillRect(RECT{drag.left, drag.top, drag.right, drag.top + 1}, yellow);
        dc.FillRect(RECT{drag.left, drag.bottom - 1, drag.right, drag.bottom}, yellow);
        dc.FillRect(RECT{drag.left, drag.top + 1, drag.left + 1, drag.bottom - 1}, yellow);
        dc.FillRect(RECT{drag.right - 1, drag.top + 1, drag.right, drag.bottom - 1}, yellow);
    }
    if (band.right > band.left)
        dc.FillRect(band, yellow);
    dc.SetNotXor(false);
}

void CGraphCore::DrawBase(ChartCanvas& dc, const RECT& rect)
{
    const RECT savedArea = m_net.m_rcArea;
    const COLORREF fill = m_net.m_bDarkBackground ? kBlack : (dc.IsPrinter() ? kWhite : m_crBackground);
    dc.FillRect(rect, ChartBrush::SolidBrush(fill));
    m_net.SetArea(rect);
    m_net.Draw(dc);
    // Read after the net is drawn, because that is what works out the plot. Curves already laid
    // out for this rectangle are not laid out again.
    const RECT plot = m_net.m_rcPlot;
    if (plot.right - plot.left > 9 && plot.bottom - plot.top > 9) {
        for (CCurve& c : m_curves) {
            if (!(c.m_rcPlot == plot))
                c.SetRect(plot);
            const COLORREF colour = c.m_Pen.lopnColor;
            if (m_net.m_bDarkBackground && colour == kBlack)
                c.m_Pen.lopnColor = kWhite;   // for this paint only
            c.Draw(dc);
            c.m_Pen.lopnColor = colour;
        }
        if (m_bHighlightShown)
            DrawHighlight(dc, rect);
    }
    m_net.SetArea(savedArea);
}

void CGraphCore::Draw(ChartCanvas& dc, const RECT& rect)
{
    DrawBase(dc, rect);
    DrawOverlays(dc);
}

void CGraphCore::DrawLevels(ChartCanvas& dc, double sx, double sy)
{
    const GRAPH_LIMITS& main = m_net.m_Limits;
    double r1 = 0, r2 = 0;
    const bool show1 = m_bLevel1Shown && m_dLevel1 >= main.y0 && m_dLevel1 <= main.y0 + main.dy
        && YToPixel(m_dLevel1, main, &r1);
    const bool show2 = m_bLevel2Shown && m_dLevel2 >= main.y0 && m_dLevel2 <= main.y0 + main.dy
        && YToPixel(m_dLevel2, main, &r2);
    if (show1) {
        dc.SetPen(MakePen(PS_DOT, int(sx), m_crMarkerLine));
        DrawLevelLine(dc, Pixel(r1), nullptr, 0);
    }
    if (show2) {
        dc.SetPen(MakePen(PS_DOT, int(sx), 0x0000FF));
        DrawLevelLine(dc, Pixel(r2), nullptr, 0);
    }
    if (show1 != show2) {
        const double value = show1 ? m_dLevel1 : m_dLevel2;
        DrawAxisLabel(dc, FormatNumber(value, m_nPrecision), 0, show1 ? r1 : r2, sx, sy, -1, 0);
    } else if (show1 && show2) {
        int column = 0;
        int row = 0;
        if (DrawLevelDifference(dc, &column, &row, false, MakePen(PS_DOT, int(sx), kGreen)))
            DrawAxisLabel(dc, FormatNumber(std::fabs(m_dLevel1 - m_dLevel2), m_nPrecision), column, row, sx, sy, -1, 0);
    }
}

void CGraphCore::DrawExport(ChartCanvas& dc, const RECT& target, BOOL black, BOOL scaled)
{
    CanvasSaver state(dc);
    if (m_net.m_rcArea.IsRectEmpty())
        m_net.m_rcArea = target;
    // The net is drawn changed (scaled pens, fonts, lengths) and put back whole afterwards.
    const CGraphNet saved(m_net);
    // Kept beside the copy and written back one by one after it at the end. A field that the
    // export changes must be covered by one of the two, or the window would go on with export
    // values.
    const BYTE drawNet = m_net.m_bDrawNet;
    const BYTE reversed = m_net.m_bReversedX;
    const QString y2Title = m_net.m_strY2Title;
    const GRAPH_LIMITS limits2 = m_net.m_Limits2;
    const double y2Step = m_net.m_dY2Step;
    const COLORREF lightBk = m_net.m_crLightBk;
    const POINT layout[4] = {m_net.m_ptYScaleOrigin, m_net.m_ptFirstYText, m_net.m_ptPlotBottomLeft,
                             m_net.m_ptPlotBottomRight};

    const RECT outer = m_net.m_rcArea;
    double sx = 1;
    double sy = 1;
    // A window area 800 wide on a target of 2400 gives 3; the limit of 7 holds back the growth of
    // pens and fonts on very fine targets. Unscaled, both stay 1.
    if (scaled && outer.Width() > 0 && outer.Height() > 0) {
        sx = std::min(7.0, double(target.Width()) / outer.Width());
        sy = std::min(7.0, double(target.Height()) / outer.Height());
    }
    m_net.m_bDarkBackground = 0;
    const GRAPH_PREF* pref = GetGraphPref(-1);
    if (pref->ReloadMainFonts) {
        m_net.m_TitleFont = pref->PrintTitleFont;
        m_net.m_ScalerFont = pref->PrintScalerFont;
    }
    m_net.SetArea(target);
    m_net.DrawScaled(dc, sx, sy);
    StartLabels(dc, kWhite, sy);   // the picture's and the printer's ground
    const RECT plot = m_net.m_rcPlot;
    if (plot.right - plot.left > 9 && plot.bottom - plot.top > 9) {
        for (CCurve& c : m_curves) {
            if (!c.m_bVisible)
                continue;
            // The curve is laid out for the picture and then for its former rectangle again, so
            // that the window's drawing finds it unchanged.
            const RECT rect = c.m_rcPlot;
            c.SetRect(plot);
            c.DrawScaled(dc, std::max<double>(1, c.m_Pen.lopnWidth.x) * sx, sx, black && !c.m_bBars);
            c.SetRect(rect);
        }
        if (m_bMainMarkerShown) {
            std::size_t n = m_markerReadouts.size();
            if (m_bReadoutAllCurves)
                n = std::min(n, m_curves.size());
            for (std::size_t i = 0; i < n; ++i)
                DrawMarker(dc, m_dMainMarkerX, m_bMainMarkerReadout || m_bSingleMarkerReadout, &m_markerReadouts[i],
                           !m_bExtraMarkerShown, sx, sy, i == 0, i, m_crMarkerLine);
        }
        if (m_bExtraMarkerShown) {
            GLOBAL_MARKER_INTERSECTION r;
            r.value = m_dExtraMarkerValue;
            r.curve = m_nCurCurve;
            r.state = READOUT_VALUE;
            DrawMarker(dc, m_dExtraMarkerX, m_bExtraMarkerReadout, &r, !m_bMainMarkerShown, sx, sy, true,
                       m_markerReadouts.size(), m_crMarkerLine);
        }
        if (m_bVLineShown) {
            GLOBAL_MARKER_INTERSECTION empty;
            empty.curve = -1;
            dc.SetNotXor(true);
            DrawMarker(dc, m_dVLineX, false, &empty, false, sx, sy, true, 0, kGreen);
            dc.SetNotXor(false);
        }
        if (m_bMainMarkerShown && m_bExtraMarkerShown && m_bMainMarkerReadout && m_bExtraMarkerReadout
            && !m_markerReadouts.empty()) {
            int column = 0;
            int row = 0;
            dc.SetPen(MakePen(PS_DOT, int(sx), kBlack));
            if (DrawMarkerDifference(dc, &column, &row, false)) {
                const QString text =
                    FormatNumber(std::fabs(m_dExtraMarkerValue - m_markerReadouts.front().value), m_nPrecision);
                dc.SetFont(m_net.m_ScalerFont);
                const SIZE s = dc.TextSize(text);
                // The box goes right of the arrow unless it would pass the plot's edge: column
                // 700, sx 2 and a text 80 wide give 730, and with plot.right 760 it flips to 700 -
                // 30 - 80 = 590.
                int left = column + int(15 * sx);
                if (left + s.cx > plot.right)
                    left = column - int(15 * sx) - s.cx;
                const RECT box{left, row - s.cy / 2, left + s.cx + 4, row - s.cy / 2 + s.cy + 2};
                dc.FillRect(box, ChartBrush::SolidBrush(g_clrWndClassBk));
                dc.SetTextColour(kBlack);
                dc.Text(box.left + 2, box.top + 1, text);
            }
        }
        DrawLevels(dc, sx, sy);
    }
    // The whole copy goes back first and the single fields follow, or the assignment could
    // overwrite them.
    m_net = saved;
    m_net.m_bDrawNet = drawNet;
    m_net.m_bReversedX = reversed;
    m_net.m_strY2Title = y2Title;
    m_net.m_Limits2 = limits2;
    m_net.m_dY2Step = y2Step;
    m_net.m_crLightBk = lightBk;
    m_net.m_ptYScaleOrigin = layout[0];
    m_net.m_ptFirstYText = layout[1];
    m_net.m_ptPlotBottomLeft = layout[2];
    m_net.m_ptPlotBottomRight = layout[3];
}

QString CGraphCore::DefaultBitmapFileName(const QString& title)
{
    QString name = title;
    // The title is cut at the first of these characters, not cleaned of them: "Load: day 1" gives
    // Load.bmp, and a title that starts with one gives graph.bmp.
    const QString stops = QStringLiteral(":\\/*?&\"");
    for (qsizetype i = 0; i < name.size(); ++i)
        if (stops.contains(name[i])) {
            name.truncate(i);
            break;
        }
    qsizetype start = 0;
    while (start < name.size() && name[start].isSpace())
        ++start;
    name = name.mid(start);
    if (name.isEmpty())
        name = QStringLiteral("graph");
    return name + QStringLiteral(".bmp");
}
