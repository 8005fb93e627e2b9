// The chart's mouse, wheel and keyboard handling: presses, drags, the zoom rectangle, the
// axis drag, hovering with its status text and tooltips, double-clicks, the wheel, and the
// overlays these draw over the chart's picture.

#include "chart/Graph.h"
#include "framework/core/LanguageTable.h"

#include "chart/AxisTicks.h"
#include "chart/ChartCanvas.h"
#include "chart/ChartDialogsImpl.h"
#include "chart/ChartToolTip.h"
#include "chart/GraphPrefs.h"
#include "framework/ui/MessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The value of the Windows message WM_LBUTTONDBLCLK, which DoubleClick passes on to the parent
// when the double-click autoscales the chart.
constexpr UINT kWmLButtonDblClk = 0x0203;
// Used by Hover over a curve with draggable points; over other curves the tool tip gets a delay of
// 0.
constexpr int kToolTipDelayMs = 3000;

// Rounds down instead of towards zero, so a position just outside the left or top edge stays
// outside: -0.5 becomes -1, where a plain cast would give pixel 0.
POINT ToPoint(const QPointF& p)
{
    return POINT{int(std::floor(p.x())), int(std::floor(p.y()))};
}

// The right and bottom edges do not belong to the rectangle, so the drag box and the maximize box,
// which share an edge, can never both contain a point.
bool InRect(const RECT& r, const POINT& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Six significant digits at most, with an exponent when needed: 0.5 gives "0.5", 1234567 gives
// "1.23457e+06".
QString G(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return QString::fromLocal8Bit(text);
}

}   // namespace

// Runs once per chart; later calls return at the flag. It installs the default dialog seam, so a
// seam meant to replace that one has to be set after this call. Both markers must exist before
// they are linked to each other.
void CGraph::InitInteraction()
{
    if (m_bInteractionInit)
        return;
    m_bInteractionInit = true;
    m_pDialogs = MakeChartDialogs();
    // Without tracking, Qt delivers moves only while a button is down, and Hover would never run.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_pMainMarker = new CMarker(this, this);
    m_pExtraMarker = new CMarker(this, this);
    MARKER_STYLE extra;
    extra.crFill = 0x0000FF;
    m_pExtraMarker->SetStyle(extra);
    m_pMainMarker->m_pOtherMarker = m_pExtraMarker;
    m_pExtraMarker->m_pOtherMarker = m_pMainMarker;
    m_pMarkerPosWnd = new CMarkerPositionWnd(this);
    m_pMarkerPosWnd->m_lfFont = GetGraphPref(-1)->LegendFont;
    m_pLegend = new CLegend(this, this);
}

void CGraph::ReleaseInteraction()
{
    // The title editor commits on losing the focus; while the chart's bases are being taken
    // down it must no longer reach the chart.
    for (CInlineEdit* editor : findChildren<CInlineEdit*>()) {
        editor->m_pGraph = nullptr;
        editor->m_pText = nullptr;
        delete editor;
    }
    // The tool tip and the magnifier are shared by the charts, so each is hidden only when this
    // chart is the one showing it. Another chart's stays up.
    if (ChartToolTip::Instance().Owner() == this)
        ChartToolTip::Instance().Hide();
    if (g_ZoomWnd().IsShownOn(this))
        g_ZoomWnd().Hide();
}

// A null seam brings back the default one, so m_pDialogs is not left empty. The handlers below
// call through it without a null check.
void CGraph::SetDialogSeam(std::unique_ptr<IChartDialogs> seam)
{
    m_pDialogs = seam ? std::move(seam) : MakeChartDialogs();
}

// Returns 0 without sending when there is no main window, when it takes no messages, or when it
// lives in another thread. Callers that wait for an answer through a pointer must therefore preset
// the variable, as LeftPress does with its tool number.
LRESULT CGraph::SendToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* receiver = dynamic_cast<MessageReceiver*>(MainWindow());
    if (!receiver || MainWindow()->thread() != thread())
        return 0;
    return SendMessage(receiver->GetSafeHwnd(), msg, wParam, lParam);
}

void CGraph::SendStatusText(const QString& text)
{
    // The receiver gets the address of this local copy, which is gone when the function returns.
    // It may read the text during the call but must not keep the pointer.
    QString copy = text;
    SendToMainWindow(WM_GRAPH_STATUSTEXT, reinterpret_cast<WPARAM>(&copy), 0);
}

// Writes out only on success; after a 0 the caller's two values are as they were.
BOOL CGraph::PixelToValue(const POINT& pixel, double out[2]) const
{
    double x = 0, y = 0;
    if (!GraphPixelToValue(m_net, pixel, x, y))
        return 0;
    out[0] = x;
    out[1] = y;
    return 1;
}

// A 10 by 10 square directly left of the maximize box. In a chart 300 wide it covers x from 280 to
// 289, and MaxBoxRect covers 290 to 299.
RECT CGraph::DragBoxRect() const
{
    return RECT{width() - 20, 0, width() - 10, 10};
}

RECT CGraph::MaxBoxRect() const
{
    return RECT{width() - 10, 0, width(), 10};
}

bool CGraph::HasDraggablePoints() const
{
    return std::any_of(m_curves.begin(), m_curves.end(), [](const CCurve& c) { return c.m_bDraggablePoints != 0; });
}

// Returns the index of the first visible curve hit, in list order and not by distance, or -1. On a
// miss shown and onPoint are not written, so callers preset them; both may be null. The index in
// shown counts the points of GetPoints, which can differ from the raw points.
int CGraph::HitCurve(const POINT& p, bool draggableFirst, int* shown, BYTE* onPoint) const
{
    for (int pass = draggableFirst ? 0 : 1; pass < 2; ++pass)
        for (std::size_t i = 0; i < m_curves.size(); ++i) {
            const CCurve& c = m_curves[i];
            if (!c.m_bVisible)
                continue;
            // Pass 0 looks at curves with draggable points and pass 1 at the others. If a fixed
            // curve 0 and a draggable curve 1 lie under the cursor, curve 1 wins. Without
            // draggableFirst the loop starts at pass 1 and this test is skipped, so plain list
            // order decides.
            if (draggableFirst && (pass == 0) != (c.m_bDraggablePoints != 0))
                continue;
            BYTE on = 0;
            const int n = c.HitTest(p, &on);
            if (n >= 0) {
                if (shown)
                    *shown = n;
                if (onPoint)
                    *onPoint = on;
                return int(i);
            }
        }
    return -1;
}

// ---- Tooltip -------------------------------------------------------------------------------

void CGraph::ShowToolTip(const QString& text, int x, int y, int delay)
{
    // The text goes 15 pixels below the given point, which is in chart coordinates, so that it
    // does not cover the point it describes.
    ChartToolTip::Instance().Show(this, text, mapToGlobal(QPoint(x, y + 15)), delay);
}

void CGraph::HideToolTip()
{
    ChartToolTip::Instance().Hide();
}

void CGraph::ShowZoomRectToolTip()
{
    ShowToolTip(ZoomRectText(*this, m_rcZoom), m_rcZoom.right, m_rcZoom.bottom, 0);
}

// Ends the zoom rectangle only. The flags of curve, point, window and annotation drags are
// untouched, and their own release branches must clear them.
void CGraph::CancelDrag()
{
    m_bZoomRect = 0;
    m_rcZoom = RECT{};
    HideToolTip();
    RefreshFromCache();
}

void CGraph::HideMarkers()
{
    m_bMainMarkerShown = m_bExtraMarkerShown = m_bLevel1Shown = m_bLevel2Shown = 0;
}

// ---- Press -------------------------------------------------------------------------------

void CGraph::mousePressEvent(QMouseEvent* event)
{
    const POINT p = ToPoint(event->position());
    if (event->button() == Qt::LeftButton) {
        LeftPress(p);
    } else if (event->button() == Qt::RightButton) {
        // RightMove and RightRelease measure from this point. It has to be set even when no axis
        // drag follows, because the first right move may come much later.
        m_ptPress = p;
        if (auto* parent = dynamic_cast<MessageReceiver*>(parentWidget()))
            SendMessage(parent->GetSafeHwnd(), WM_GRAPH_CLICKED, reinterpret_cast<WPARAM>(this), 0);
    }
    event->accept();
}

// The press is offered in a fixed order: existing annotations, the active drawing tool, the drag
// box, the maximize box, then the curves. The first taker returns, and the flag it sets tells
// LeftMove and LeftRelease what the gesture is. If nothing takes it, the next move in an
// interactive chart starts a zoom rectangle.
void CGraph::LeftPress(const POINT& p)
{
    // A lone curve that has a file name but no points yet is loaded on the first press, before the
    // hit test below needs its points.
    if (m_curves.size() == 1 && m_curves[0].m_Points.empty() && !m_curves[0].m_strFileName.isEmpty())
        m_curves[0].LoadPointsFile();
    HideToolTip();
    setFocus(Qt::MouseFocusReason);
    Notify(GN_LBUTTONDOWN);
    // A parent that is also the notify window is skipped here. The right press in mousePressEvent
    // makes no such exception.
    if (parentWidget() != GetNotifyWnd())
        if (auto* parent = dynamic_cast<MessageReceiver*>(parentWidget()))
            SendMessage(parent->GetSafeHwnd(), WM_GRAPH_CLICKED, reinterpret_cast<WPARAM>(this), 0);
    m_ptPress = m_ptLast = p;
    if (m_pDialogs->AnnotationPress(*this, p)) {
        m_bMovingObject = 1;
        return;
    }
    // The main window answers by writing through the pointer. If nobody answers, -1 remains and
    // the range test below rejects it.
    int tool = -1;
    SendToMainWindow(WM_GRAPH_GETDRAWTOOL, reinterpret_cast<WPARAM>(&tool), 0);
    if (tool >= 0 && tool <= 2 && m_pDialogs->AnnotationTool(*this, tool, p)) {
        // Tools 0 and 1 go on as a drag that ends in LeftRelease; tool 2 is placed by the press
        // alone. Tools 1 and 2 also inform the main window.
        if (tool != 2)
            m_bDrawingObject = 1;
        if (tool >= 1)
            SendToMainWindow(WM_GRAPH_RECTSTARTED, 0, 0);
        return;
    }
    if (InRect(DragBoxRect(), p)) {
        m_bDragBoxHot = 0;
        m_dropTarget.m_pDragSource = this;
        CopyImage(true);
        return;
    }
    if (InRect(MaxBoxRect(), p)) {
        m_bMaxBoxHot = 0;
        // The press only arms the box. LeftRelease runs the command if the cursor is still inside,
        // so moving off before letting go cancels it.
        m_bMaxBoxPressed = 1;
        RefreshFromCache();
        return;
    }
    // A chart that is not interactive starts no curve or point drag; LeftMove moves its window
    // instead.
    if (!m_bInteractive)
        return;
    int shown = -1;
    BYTE onPoint = 0;
    const int hit = HitCurve(p, false, &shown, &onPoint);
    if (hit < 0)
        return;
    if (hit != m_nCurCurve) {
        m_nCurCurve = hit;
        Notify(GN_CURVESELECTED, &m_curves[std::size_t(hit)]);
    }
    CCurve& c = m_curves[std::size_t(hit)];
    // The drag remembers the curve's serial, not its index or address. Curves can be added or
    // removed before the release, and FindCurve then finds the right one or reports it gone.
    m_nDragCurve = c.Serial();
    if (c.m_bDraggablePoints && onPoint) {
        // A filtered curve shows points that name their raw point in the index field.
        const std::vector<CURVE_POINT>& points = c.GetPoints();
        int raw = shown;
        // GetPoints returns either m_Points itself or a separate filtered list, and comparing the
        // addresses tells which. With a filter, shown point 3 may carry index 12, and the drag
        // must then change raw point 12; without one it is raw point 3.
        if (&points != &c.m_Points && shown >= 0 && std::size_t(shown) < points.size())
            raw = points[std::size_t(shown)].index;
        if (raw < 0 || std::size_t(raw) >= c.m_Points.size())
            return;
        POINT sp{};
        c.GetScreenPoint(shown, sp);
        m_bDraggingPoint = 1;
        m_bSkipFirstMove = 1;
        m_ptPress = POINT{sp.x, p.y};
        m_nDragIndex = shown;
        m_nDragRawPoint = raw;
        return;
    }
    // While any curve has draggable points no whole curve can be dragged, so a press that just
    // misses a point does not carry the curve away.
    if (HasDraggablePoints())
        return;
    m_bDraggingCurve = 1;
    m_bSkipFirstMove = 1;
    // A curve with raw points leaves through drag and drop once the cursor has gone far enough.
    // One without them skips that and follows the cursor as a preview.
    m_bCurveDragPending = !c.m_Points.empty();
}

// ---- Move --------------------------------------------------------------------------------

void CGraph::mouseMoveEvent(QMouseEvent* event)
{
    const POINT p = ToPoint(event->position());
    const QPoint global = event->globalPosition().toPoint();
    // The left button wins when both are held, and Hover needs no button at all, so a move with
    // only the middle button does nothing.
    if (event->buttons() & Qt::LeftButton)
        LeftMove(p, global);
    else if (event->buttons() & Qt::RightButton)
        RightMove(p);
    else if (event->buttons() == Qt::NoButton)
        Hover(p, global);
    event->accept();
}

void CGraph::LeftMove(const POINT& p, const QPoint& global)
{
    if (m_bMagnifierOnDrag || (m_bMagnifierOnPointDrag && m_bDraggingPoint))
        ShowMagnifier(this, p.x, p.y);
    if (m_bDraggingPoint) {
        if (p.x == m_ptPress.x && p.y == m_ptPress.y)
            return;
        // The first move away from the press point is swallowed, so a click with a slight jerk of
        // the hand does not change the point's value.
        if (m_bSkipFirstMove) {
            m_bSkipFirstMove = 0;
            return;
        }
        CCurve* c = FindCurve(m_nDragCurve);
        // Checked on every move, because the curve or its points may have been replaced since the
        // press. The drag then ends quietly.
        if (!c || m_nDragRawPoint < 0 || std::size_t(m_nDragRawPoint) >= c->m_Points.size()) {
            m_bDraggingPoint = 0;
            return;
        }
        double x = 0, y = 0;
        if (c->PixelToValue(p, x, y) && std::isfinite(y)) {
            // The value under the cursor includes the curve's shift, while the raw point is stored
            // without it: cursor at 7 with a shift of 2 stores 5. Only y changes, so the order of
            // the points along x is kept.
            c->m_Points[std::size_t(m_nDragRawPoint)].y = y - c->m_dYShift;
            c->SetLimits(c->m_Limits);
            Redraw();
        }
        m_ptPress = p;
        return;
    }
    if (!m_bInteractive) {
        QWidget* parent = parentWidget();
        if (!parent)
            return;
        // The first move only puts a rubber band over the chart. Later moves shift the band, and
        // the chart itself stays in place until LeftRelease.
        if (!m_bMovingWindow) {
            m_bMovingWindow = 1;
            m_rcMove = geometry();
            m_ptMoveLast = global;
            if (!m_pMoveBand)
                m_pMoveBand = new QRubberBand(QRubberBand::Rectangle, parent);
            m_pMoveBand->setGeometry(m_rcMove);
            m_pMoveBand->show();
            return;
        }
        // The rectangle stays inside the area the chart was created in, taken in the parent's
        // coordinates (the cursor is not confined; the rectangle is); a chart that does not
        // lie inside that area stays inside the parent.
        const QRect bounds(m_rcCreate.left, m_rcCreate.top, m_rcCreate.Width(), m_rcCreate.Height());
        // Each step starts from the last, already limited rectangle. After the cursor overshoots
        // an edge by 30 pixels, the band moves again as soon as the cursor turns back, not 30
        // pixels later.
        QRect moved = m_rcMove.translated(global - m_ptMoveLast);
        const QRect area = bounds.contains(geometry()) ? bounds : parent->rect();
        // With an area from 0 to 499 and a band 200 wide, left is kept between 0 and 300. A band
        // wider than the area would make the upper bound smaller than the lower one, which
        // std::clamp does not allow; the std::max then pins it to the left edge.
        moved.moveLeft(std::clamp(moved.left(), area.left(), std::max(area.left(), area.right() + 1 - moved.width())));
        moved.moveTop(std::clamp(moved.top(), area.top(), std::max(area.top(), area.bottom() + 1 - moved.height())));
        m_rcMove = moved;
        m_ptMoveLast = global;
        if (m_pMoveBand)
            m_pMoveBand->setGeometry(m_rcMove);
        return;
    }
    if (m_bMovingObject || m_bDrawingObject) {
        // False means the button is still down; LeftRelease makes the closing call with true.
        m_pDialogs->AnnotationDrag(*this, p, false);
        m_ptLast = p;
        return;
    }
    if (m_bDraggingCurve) {
        if (m_bCurveDragPending) {
            // The horizontal and vertical distances are added: 6 across and 4 down count as 10.
            const int distance = std::abs(p.x - m_ptPress.x) + std::abs(p.y - m_ptPress.y);
            if (distance >= QApplication::startDragDistance())
                StartCurveDrag();
            return;
        }
        // Only the preview point is recorded here. PaintInteraction draws the shifted curve from
        // it, and the curve's own limits stay as they are until the release.
        m_ptPreview = p;
        m_bPreview = true;
        m_ptLast = p;
        RefreshFromCache();
        return;
    }
    if (!m_bZoomRect) {
        m_bZoomRect = 1;
        // The rectangle is anchored at the first move, not at the press, and starts empty, so
        // nothing is painted until the cursor moves again.
        m_ptZoomAnchor = p;
        m_rcZoom = RECT{p.x, p.y, p.x, p.y};
        return;
    }
    // Put in order so that width and height are never negative, whichever way the user drags.
    // Anchor (50, 80) and cursor (20, 100) give left 20, top 80, right 50, bottom 100.
    const RECT r{std::min(m_ptZoomAnchor.x, p.x), std::min(m_ptZoomAnchor.y, p.y), std::max(m_ptZoomAnchor.x, p.x),
                 std::max(m_ptZoomAnchor.y, p.y)};
    if (!(r == m_rcZoom)) {
        m_rcZoom = r;
        ShowZoomRectToolTip();
        RefreshFromCache();
    }
}

void CGraph::StartCurveDrag()
{
    // Cleared before the drag runs its own event loop, so that a move arriving meanwhile cannot
    // start a second drag.
    m_bCurveDragPending = false;
    CCurve* c = FindCurve(m_nDragCurve);
    // FindCurve points into m_curves, so the difference is the index. A vanished curve gives -1,
    // for which no data is made, and the drag just ends.
    const int index = c ? int(c - m_curves.data()) : -1;
    std::unique_ptr<QMimeData> data = CreateCurveMimeData(index);
    if (data) {
        m_dropTarget.m_pDragSource = this;
        QPointer<CGraph> self(this);
        auto* drag = new QDrag(this);
        drag->setMimeData(data.release());
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        // The chart can be destroyed while exec waits for the drop; after that no member may be
        // touched.
        if (!self)
            return;
        m_dropTarget.m_pDragSource = nullptr;
    }
    m_bDraggingCurve = 0;
    Redraw();
}

std::unique_ptr<QMimeData> CGraph::CreateCurveMimeData(int curve)
{
    if (curve < 0 || curve >= int(m_curves.size()))
        return nullptr;
    return m_curves[std::size_t(curve)].CreateMimeData();
}

// The first move picks the axes and saves the limits, the next ones wait until AxisDragStarted
// accepts the distance, and from then on the scales follow. Every shift is computed from the saved
// limits and the press point, not from the previous move, so rounding does not build up.
void CGraph::RightMove(const POINT& p)
{
    if (!m_bShiftX && !m_bShiftY) {
        if (m_net.m_bLogX || m_net.m_bLogY)
            return;
        m_axisDragMode = AxisDragModeAt(p, m_net.m_rcPlot, m_net.m_bLogX, m_net.m_bLogY);
        if (m_axisDragMode == AXISDRAG_NONE)
            return;
        m_bShiftX = (m_axisDragMode & AXISDRAG_X) ? 1 : 0;
        m_bShiftY = (m_axisDragMode & AXISDRAG_Y) ? 1 : 0;
        m_bShiftStarted = 0;
        m_dragLimits.clear();
        // Entry 0 holds the net's limits and entry i + 1 those of curve i; the loop below relies
        // on this order.
        m_dragLimits.push_back(m_net.m_Limits);
        for (const CCurve& c : m_curves)
            m_dragLimits.push_back(c.m_Limits);
        m_ptPress = p;
        return;
    }
    if (!m_bShiftStarted && !AxisDragStarted(m_ptPress, p))
        return;
    if (!m_bShiftStarted)
        HideToolTip();   // the curve's name at the press point names nothing once the scales move
    m_bShiftStarted = 1;
    const RECT plot = m_net.m_rcPlot;
    const GRAPH_LIMITS main = AxisDragShift(m_axisDragMode, m_ptPress, p, plot, m_dragLimits[0]);
    // A drag along X alone is handed to SetLimits as a whole and does not reach the per-curve
    // loop, Relayout or the notification below.
    if (m_axisDragMode == AXISDRAG_X) {
        SetLimits(main, -1);
        return;
    }
    m_net.m_Limits = main;
    m_net.m_dCrossX = main.x0;
    m_net.m_dCrossY = main.y0;
    // The second condition covers a curve added during the drag. With three curves saved there are
    // four entries, so a new curve 3 would need entry 4 and is left alone.
    for (std::size_t i = 0; i < m_curves.size() && i + 1 < m_dragLimits.size(); ++i) {
        CCurve& c = m_curves[i];
        c.m_Limits = AxisDragShift(m_axisDragMode, m_ptPress, p, plot, m_dragLimits[i + 1]);
        // The net's second scale copies the limits of the curves on axis 1; with several of them
        // the last one counts.
        if (c.m_nYAxis == 1)
            m_net.m_Limits2 = c.m_Limits;
        c.RebuildScreenPoints();
    }
    Relayout();
    Notify(GN_LIMITSCHANGED);
}

void CGraph::Hover(const POINT& p, const QPoint&)
{
    // No button is down, so a rectangle still set here was left over, for instance after the zoom
    // popup was closed without a choice. It is dropped on the next move.
    if (m_bZoomRect)
        CancelDrag();
    const BYTE dragHot = InRect(DragBoxRect(), p) ? 1 : 0;
    const BYTE maxHot = InRect(MaxBoxRect(), p) ? 1 : 0;
    if (dragHot != m_bDragBoxHot || maxHot != m_bMaxBoxHot) {
        m_bDragBoxHot = dragHot;
        m_bMaxBoxHot = maxHot;
        RefreshFromCache();
    }
    // Sent first for the current curve. If the cursor is on a curve, that curve's values replace
    // this text a few lines below.
    SendStatusText(HoverStatusText(p));

    int shown = -1;
    BYTE onPoint = 0;
    const int hit = HitCurve(p, true, &shown, &onPoint);
    if (hit >= 0) {
        CCurve& c = m_curves[std::size_t(hit)];
        double value[2] = {0, 0};
        if (c.PixelToValue(p, value[0], value[1])) {
            SendStatusText(QStringLiteral("x=%1 y=%2").arg(G(value[0]), G(value[1])));
            SendToMainWindow(WM_GRAPH_CURSORVALUE, reinterpret_cast<WPARAM>(value), 1);
        }
        const bool onDraggable = c.m_bDraggablePoints && onPoint;
        setCursor(onDraggable ? Qt::SizeVerCursor : Qt::ArrowCursor);
        QString text = c.m_strName;
        if (onPoint && !c.m_strComment.isEmpty()) {
            // One text per raw point, one line each.
            const QStringList lines = c.m_strComment.split(QStringLiteral("\r\n"));
            const std::vector<CURVE_POINT>& points = c.GetPoints();
            int raw = shown;
            if (&points != &c.m_Points && shown >= 0 && std::size_t(shown) < points.size())
                raw = points[std::size_t(shown)].index;
            // A comment of a single line is not treated as a text per point, and a raw point past
            // the last line adds nothing. With the lines "a", "b" and "c", raw point 1 adds "b".
            if (raw >= 0 && raw < lines.size() && lines.size() > 1)
                text += QStringLiteral("\r\n") + lines[raw];
        }
        ShowToolTip(text, p.x, p.y, c.m_bDraggablePoints ? kToolTipDelayMs : 0);
        // The readout marker below does not follow the cursor while it is over a curve whose
        // points can be dragged.
        if (c.m_bDraggablePoints)
            return;
    } else {
        HideToolTip();
        setCursor(Qt::ArrowCursor);
    }
    if (m_bSingleMarkerReadout && !PtOutsideRect(m_net.m_rcPlot, p.x, p.y) && !m_curves.empty()) {
        // The marker takes its x from the first visible curve, or from curve 0 if none is visible.
        std::size_t curve = 0;
        for (std::size_t i = 0; i < m_curves.size(); ++i)
            if (m_curves[i].m_bVisible) {
                curve = i;
                break;
            }
        double x = 0, y = 0;
        if (m_curves[curve].PixelToValue(p, x, y) && std::isfinite(x)) {
            SetMainMarker(x, 0);
            Notify(GN_MOUSEMOVE);
        }
    }
}

// Besides building the text this sends the cursor's values to the main window, and it may report a
// lost link in a box. Outside the plot, or where the pixel has no value, it returns before doing
// either.
QString CGraph::HoverStatusText(const POINT& p)
{
    if (m_curves.empty())
        return QStringLiteral("Ready");
    const int index = m_nCurCurve >= 0 && m_nCurCurve < int(m_curves.size()) ? m_nCurCurve : 0;
    const CCurve& cur = m_curves[std::size_t(index)];
    double value[2] = {0, 0};
    if (PtOutsideRect(cur.m_rcPlot, p.x, p.y) || !cur.PixelToValue(p, value[0], value[1]))
        return QStringLiteral("Ready");
    QString text = QStringLiteral("x=%1 y=%2").arg(G(value[0]), G(value[1]));
    const bool mainShown = m_pMainMarker && m_pMainMarker->isVisible();
    const bool extraShown = m_pExtraMarker && m_pExtraMarker->isVisible();
    CMarker* focused = nullptr;
    if (mainShown && m_pMainMarker->m_bFocused)
        focused = m_pMainMarker;
    else if (extraShown && m_pExtraMarker->m_bFocused)
        focused = m_pExtraMarker;
    if (focused) {
        const CURVE_POINT mp = focused->GetPoint();
        text += TranslateText(focused == m_pMainMarker ? QStringLiteral(" Осн.маркер x=") : QStringLiteral(" Доп.маркер x="))
            + G(mp.x) + QStringLiteral(" y=") + G(mp.y);
    }
    if (mainShown && extraShown) {
        const CURVE_POINT a = m_pMainMarker->GetPoint();
        const CURVE_POINT b = m_pExtraMarker->GetPoint();
        text += TranslateText(QStringLiteral(" Расст. по Х=")) + G(std::fabs(b.x - a.x)) + TranslateText(QStringLiteral(" , по Y= "))
            + G(std::fabs(b.y - a.y));
    }
    if (m_nLinkedCurve) {
        if (const CCurve* linked = FindCurve(m_nLinkedCurve)) {
            for (const CURVE_POINT& pt : linked->m_Points)
                if (pt.x == value[0]) {
                    text += QStringLiteral(" %1=%2").arg(linked->m_strName, G(pt.y));
                    break;
                }
        } else {
            // Forgotten before the box opens, so a hover that arrives while it is up, or after it,
            // does not raise the same box again.
            m_nLinkedCurve = 0;
            ShowMessageDialog(this,
                              QStringLiteral("Кривая, с которой связан объект, возможно была изменена или удалена. "
                                             "Попытайтесь связать объект заново"),
                              QStringLiteral("Ошибка связывания"), MB_OK | MB_ICONERROR);
        }
    }
    SendToMainWindow(WM_GRAPH_CURSORVALUE, reinterpret_cast<WPARAM>(value), 1);
    return text;
}

void CGraph::leaveEvent(QEvent* event)
{
    HideToolTip();
    // No more moves arrive once the cursor has left, so the highlight of the boxes has to be
    // removed here.
    if (m_bDragBoxHot || m_bMaxBoxHot) {
        m_bDragBoxHot = m_bMaxBoxHot = 0;
        RefreshFromCache();
    }
    QWidget::leaveEvent(event);
}

// ---- Release -----------------------------------------------------------------------------

void CGraph::mouseReleaseEvent(QMouseEvent* event)
{
    const POINT p = ToPoint(event->position());
    if (event->button() == Qt::LeftButton)
        LeftRelease(p);
    else if (event->button() == Qt::RightButton)
        RightRelease(p);
    event->accept();
}

// The maximize box and the window move return early and send no notification. The other gestures
// fall through to the focus, GN_ACTIVATE and selection steps at the end.
void CGraph::LeftRelease(const POINT& p)
{
    g_ZoomWnd().Hide();
    if (m_bMaxBoxPressed) {
        m_bMaxBoxPressed = 0;
        if (InRect(MaxBoxRect(), p))
            OnCommand(32775);
        RefreshFromCache();
        return;
    }
    if (m_bMovingWindow) {
        m_bMovingWindow = 0;
        if (m_pMoveBand)
            m_pMoveBand->hide();
        if (m_rcMove.topLeft() != pos()) {
            // The user moved the chart: one undo entry, before the move.
            m_pDialogs->RecordUndo(*this, 1, -1);
            move(m_rcMove.topLeft());
        }
        Redraw();
        return;
    }
    if (m_bZoomRect) {
        // Under 6 pixels in either direction counts as a slip of the hand: 5 by 200 is dropped, 6
        // by 6 zooms.
        if (m_rcZoom.Width() < 6 || m_rcZoom.Height() < 6) {
            CancelDrag();
        } else {
            HideToolTip();
            if (m_bZoomWithoutMenu) {
                OnZoomIn();
            } else {
                std::unique_ptr<QMenu> menu = BuildPopup(4, this);
                QAction* raise = menu->addAction(QStringLiteral("Поднять вверх"));
                raise->setData(901u);
                // Centred at the release point.
                const QSize size = menu->sizeHint();
                const unsigned id =
                    ExecPopup(*menu, mapToGlobal(QPoint(p.x - size.width() / 2, p.y - size.height() / 2)));
                if (id)
                    OnCommand(id);
            }
        }
    }
    if (m_bDraggingCurve) {
        m_bCurveDragPending = false;
        m_bPreview = false;
        if (std::abs(p.x - m_ptPress.x) > 2 || std::abs(p.y - m_ptPress.y) > 2) {
            std::unique_ptr<QMenu> menu = BuildPopup(6, this);
            const unsigned id = ExecPopup(*menu, mapToGlobal(QPoint(p.x, p.y)));
            // Looked up only after the popup has closed, since the curve may have been removed
            // while the menu was open.
            CCurve* c = FindCurve(m_nDragCurve);
            double a[2] = {0, 0}, b[2] = {0, 0};
            if (id == 32843 && c && c->PixelToValue(m_ptPress, a[0], a[1]) && c->PixelToValue(p, b[0], b[1])) {
                GRAPH_LIMITS l = c->m_Limits;
                // Moving the origin back moves the curve forward. Pressed at x = 2 and released at
                // x = 5, an x0 of 0 becomes -3, and the curve appears 3 further right with the
                // range unchanged.
                l.x0 -= b[0] - a[0];
                l.y0 -= b[1] - a[1];
                // A curve on the shared scale takes the net and every other curve on that scale
                // with it, and the undo entry is made before anything changes. A curve with limits
                // of its own moves alone.
                if (!c->m_bOwnLimits) {
                    m_pDialogs->RecordUndo(*this, 2, -1);
                    m_net.m_Limits = l;
                    m_net.m_dCrossX = l.x0;
                    m_net.m_dCrossY = l.y0;
                    for (CCurve& other : m_curves)
                        if (!other.m_bOwnLimits)
                            other.SetLimits(l);
                } else {
                    c->SetLimits(l);
                }
            }
        }
        m_bDraggingCurve = 0;
        Redraw();
    }
    if (m_bDraggingPoint) {
        m_bDraggingPoint = 0;
        if (CCurve* c = FindCurve(m_nDragCurve))
            c->m_bModified = 1;
        Redraw();
    }
    if (m_bMovingObject || m_bDrawingObject) {
        m_pDialogs->AnnotationDrag(*this, p, true);
        m_bMovingObject = m_bDrawingObject = 0;
    }
    // A marker that had the focus gets it back, unless an in-place editor just took it (the
    // release that follows the double-click opening it).
    if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        for (CMarker* marker : {m_pMainMarker, m_pExtraMarker})
            if (marker && marker->isVisible() && marker->m_bFocused) {
                marker->setFocus();
                break;
            }
    Notify(GN_ACTIVATE);
    const int hit = HitCurve(p, false, nullptr, nullptr);
    if (hit >= 0)
        Notify(GN_CURVESELECTED, &m_curves[std::size_t(hit)]);
}

void CGraph::RightRelease(const POINT& p)
{
    // A tool tip shown where the right button went down does not outlive the drag.
    HideToolTip();
    if (m_bShiftX || m_bShiftY) {
        m_bShiftX = m_bShiftY = m_bShiftStarted = 0;
        m_axisDragMode = AXISDRAG_NONE;
        m_dragLimits.clear();
        // Only a real movement suppresses the menu. The first right move already sets the shift
        // flags, so a click that trembled and came back to the press point still opens it.
        if (p.x != m_ptPress.x || p.y != m_ptPress.y)
            return;
    }
    Notify(GN_ACTIVATE);
    if (m_bZoomRect)
        CancelDrag();
    // Wheel sets this when it is turned with the right button held. It is good for one release,
    // and the next right click opens the menu again.
    if (m_bSkipContextMenu) {
        m_bSkipContextMenu = 0;
        return;
    }
    if (m_bNoContextMenu)
        return;
    m_pDialogs->ContextMenu(*this, p);
}

// ---- Double-click ----------------------------------------------------------------------------

void CGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bInteractive)
        DoubleClick(ToPoint(event->position()));
    event->accept();
}

void CGraph::DoubleClick(const POINT& p)
{
    // A double-click ends whatever the first press started.
    m_bDraggingCurve = m_bDraggingPoint = 0;
    m_bCurveDragPending = false;
    if (m_pDialogs->AnnotationDblClick(*this, p))
        return;
    int shown = -1;
    const int hit = HitCurve(p, false, &shown, nullptr);
    POINT editorAt{};
    // Limits and cross are tested only when no curve was hit, so a curve lying over an axis takes
    // the double-click.
    const int zone = hit < 0 ? EditLimitZone(p, LimitAnchorsOf(m_net), &editorAt) : -1;
    const int cross = hit < 0 ? m_net.HitTestCross(p) : -1;
    switch (DblClickTarget(p, hit >= 0, cross, zone, m_net.m_rcPlot)) {
    case DBLCLK_CURVE:
        if (m_curves[std::size_t(hit)].m_bBands) {
            // The listener gets the addresses of these locals, which are valid only during the
            // notification.
            int curve = hit;
            int point = shown;
            Notify(GN_POINTDBLCLK, &curve, &point);
        } else {
            m_nCurCurve = hit;
            m_pDialogs->CurveSettings(*this, hit);
        }
        return;
    case DBLCLK_NET_X:
        m_pDialogs->NetSettings(*this, 0);
        return;
    case DBLCLK_NET_Y:
        m_pDialogs->NetSettings(*this, 1);
        return;
    case DBLCLK_LIMIT:
        EditLimitAt(p);
        return;
    case DBLCLK_Y_OFFSET:
        m_net.m_bYOffsetMode = m_net.m_bYOffsetMode ? 0 : 1;
        Relayout();
        return;
    case DBLCLK_TITLE: {
        // A child of the chart, which is how ReleaseInteraction finds an editor that is still
        // open.
        auto* editor = new CInlineEdit(this);
        // The band's height, but never less than the editor needs for its font.
        editor->setGeometry(0, 0, width(), std::max(int(m_net.m_rcPlot.top), editor->sizeHint().height()));
        editor->Start(this, &m_strTitle);
        return;
    }
    case DBLCLK_AUTOSCALE:
        OnRecalc();
        if (auto* parent = dynamic_cast<MessageReceiver*>(parentWidget()))
            SendMessage(parent->GetSafeHwnd(), kWmLButtonDblClk, 0, 0);
        Notify(GN_DBLCLK);
        return;
    }
}

// Opens an editor for the limit shown at the point, or returns 0 if there is none. The editor
// belongs to the parent when there is one, so it can reach past the chart's edge, and its position
// is mapped to match.
BOOL CGraph::EditLimitAt(const POINT& point)
{
    POINT at{};
    const int limit = EditLimitZone(point, LimitAnchorsOf(m_net), &at);
    if (limit < 0)
        return 0;
    QWidget* parent = parentWidget() ? parentWidget() : this;
    auto* editor = new CLimitEdit(parent);
    const QPoint place = parent == this ? QPoint(at.x, at.y) : mapTo(parent, QPoint(at.x, at.y));
    // Has to come before the measuring below, which reads the editor's text.
    editor->Start(this, limit);
    // 70 x 20 unless the font needs more: a cut text cannot be checked before Enter.
    const int textWidth = editor->fontMetrics().horizontalAdvance(editor->text()) + 12;
    const int w = std::max(70, textWidth);
    // A wider editor of the X maximum (a date) keeps its right edge at the limit's text, and
    // none leaves the parent sideways.
    int x = limit == LIMIT_X_MAX ? place.x() + 70 - w : place.x();
    // With the limit's text at 300 and a width of 110, an X maximum gives 260, so the right edge
    // is at 370 just as for a width of 70. If the editor is wider than the parent, the left edge
    // wins and stays at 0.
    x = std::max(0, std::min(x, parent->width() - w));
    editor->setGeometry(x, place.y(), w, std::max(20, editor->sizeHint().height()));
    return 1;
}

// ---- Wheel and keys ------------------------------------------------------------------------

void CGraph::wheelEvent(QWheelEvent* event)
{
    // Deltas below one notch add up to a notch.
    m_nWheelRemainder += event->angleDelta().y();
    const POINT p = ToPoint(event->position());
    // Three deltas of 50 make 150: one notch is handled and 30 is kept for later. A single -240
    // gives two notches down.
    while (std::abs(m_nWheelRemainder) >= 120) {
        const int direction = m_nWheelRemainder > 0 ? 1 : -1;
        m_nWheelRemainder -= direction * 120;
        Wheel(direction, event->buttons(), event->modifiers(), p);
    }
    event->accept();
}

void CGraph::Wheel(int direction, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const POINT& p)
{
    int axis = 0;
    if (m_nCurCurve >= 0 && m_nCurCurve < int(m_curves.size()) && m_curves[std::size_t(m_nCurCurve)].m_nYAxis == 1)
        axis = 1;
    // A reference into the net, so the assignment further down changes the scale itself. The
    // current curve decides which scale that is.
    GRAPH_LIMITS& limits = axis == 0 ? m_net.m_Limits : m_net.m_Limits2;
    WheelInput in;
    in.direction = direction;
    // The tick step of the limits the wheel changes. The net's stored step belongs to the
    // scale drawn beside the plot, which with per-curve scales is another curve's range.
    in.step = ComputeYTicks(m_net, limits.y0, limits.dy, m_net.m_rcPlot.bottom - m_net.m_rcPlot.top, axis).step;
    in.leftOrCtrl = (buttons & Qt::LeftButton) || (modifiers & Qt::ControlModifier);
    // The left button or Ctrl takes precedence; the right or middle button or Shift counts only
    // without them.
    in.zoomAround = !in.leftOrCtrl
        && ((buttons & (Qt::RightButton | Qt::MiddleButton)) || (modifiers & Qt::ShiftModifier));
    in.bandMode = !m_curves.empty() && m_curves[0].m_bBands;
    in.cursor = p;
    in.plot = m_net.m_rcPlot;
    in.logX = m_net.m_bLogX;
    in.logY = m_net.m_bLogY;
    in.reversedX = m_net.m_bReversedX;
    const WheelResult r = WheelZoom(limits, in);
    if (r.action == WheelResult::Recalc) {
        OnRecalc();
        return;
    }
    if (r.action != WheelResult::Change)
        return;
    // Copied before the assignment overwrites the scale, because WheelFollow needs both the old
    // and the new limits.
    const GRAPH_LIMITS old = limits;
    limits = r.limits;
    if (axis == 0) {
        m_net.m_dCrossX = limits.x0;
        m_net.m_dCrossY = limits.y0;
    }
    for (CCurve& c : m_curves) {
        if ((c.m_nYAxis == 1 ? 1 : 0) != axis)
            continue;
        c.m_Limits = WheelFollow(c.m_Limits, old, limits, c.m_bOwnLimits != 0);
        c.RebuildScreenPoints();
    }
    if (r.moveCursor) {
        const RECT& plot = m_net.m_rcPlot;
        const POINT centre{(plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2};
        QCursor::setPos(mapToGlobal(QPoint(centre.x, centre.y)));
        // The press point goes along with the cursor, so that the jump to the centre is not taken
        // for a drag by RightMove.
        m_ptPress = centre;
        if (buttons & Qt::RightButton)
            m_bSkipContextMenu = 1;
    }
    Relayout();
}

void CGraph::keyReleaseEvent(QKeyEvent* event)
{
    // Delete is used up only if an annotation was really deleted; otherwise the key goes on to the
    // base class.
    if (event->key() == Qt::Key_Delete && m_pDialogs->AnnotationDelete(*this)) {
        Redraw();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---- Overlays ------------------------------------------------------------------------------

void CGraph::PaintInteraction(QImage& frame)
{
    QPainter painter(&frame);
    if (m_bPreview && m_bDraggingCurve) {
        if (const CCurve* source = FindCurve(m_nDragCurve)) {
            // Shifts a copy, by the same arithmetic as LeftRelease, so the preview shows where the
            // move command would put the curve while the real one stays unchanged.
            CCurve preview(*source);
            double a[2] = {0, 0}, b[2] = {0, 0};
            if (preview.PixelToValue(m_ptPress, a[0], a[1]) && preview.PixelToValue(m_ptPreview, b[0], b[1])) {
                GRAPH_LIMITS l = preview.m_Limits;
                l.x0 -= b[0] - a[0];
                l.y0 -= b[1] - a[1];
                preview.SetLimits(l);
                QPainterCanvas canvas(&painter);
                canvas.SetNotXor(true);
                preview.Draw(canvas);
                canvas.SetNotXor(false);
            }
        }
    }
    if (m_bZoomRect && !m_rcZoom.IsRectEmpty()) {
        // XOR with white inverts what lies below, so the frame shows on light and dark backgrounds
        // alike.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path; moving the path in by one pixel on each side
        // keeps the line within the rectangle.
        painter.drawRect(QRect(m_rcZoom.left + 1, m_rcZoom.top + 1, m_rcZoom.Width() - 2, m_rcZoom.Height() - 2));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    auto outline = [&painter](const RECT& r) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the width given to drawRect, so 9 fills a
        // box of 10 exactly.
        painter.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    if (m_bDragBoxHot)
        outline(DragBoxRect());
    if (m_bMaxBoxHot || m_bMaxBoxPressed) {
        const RECT box = MaxBoxRect();
        outline(box);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // The bar in the box sits low when the chart is maximized and high otherwise: row 7 or row
        // 2 of its 10.
        const int row = m_bMaximized ? box.bottom - 3 : box.top + 2;
        painter.drawLine(box.left, row, box.right - 1, row);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    {
        QPainterCanvas canvas(&painter);
        m_pDialogs->PaintOverlay(*this, canvas);
    }
    if (g_ZoomWnd().IsShownOn(this)) {
        const QRect place = g_ZoomWnd().Placement();
        // Rendered at the frame's pixel ratio so that the enlarged picture stays sharp on
        // high-density screens.
        painter.drawImage(place.topLeft(), g_ZoomWnd().Render(frame.devicePixelRatio()));
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(place.adjusted(0, 0, -1, -1));
    }
}

void CGraph::showEvent(QShowEvent* event)
{
    // Done on every show, so a change of m_bOleDrop made while the chart was hidden takes effect
    // when it appears.
    RegisterDropTarget();
    QWidget::showEvent(event);
}

void CGraph::RegisterDropTarget()
{
    setAcceptDrops(m_bOleDrop != 0);
}
