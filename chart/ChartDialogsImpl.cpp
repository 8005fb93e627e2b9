/*
 * Answers a chart's requests for dialogs, menus, undo entries and drawn annotations. The dialog
 * calls open a modal window on the chart and report whether it ended with IDOK. The undo stack and
 * the annotation list belong to the chart and are fetched through ChartEditState on each call,
 * while the drag in progress is held in the CChartDialogs object itself. An annotation gesture
 * starts with AnnotationPress or AnnotationTool, which set m_nDragged, and runs through
 * AnnotationDrag until a call with release set ends it. Marker commands first gather where both
 * markers stand and then act on the choice made from that.
 */
#include "chart/ChartDialogsImpl.h"

#include "chart/ChartCanvas.h"
#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "chart/GraphCommandRules.h"
#include "chart/GraphMenuCommands.h"
#include "chart/GraphWindows.h"
#include "chart/SettingsDialogs.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"

#include <QImage>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// The screen point of a curve that shows shown point n, or -1.
int ScreenIndexOfShown(const CCurve& curve, int shown)
{
    // A shown point that was excluded or could not be mapped has no screen point, so a search can
    // end without a match.
    for (std::size_t i = 0; i < curve.m_ScreenPoints.size(); ++i) {
        if (curve.m_ScreenPoints[i].shownIndex == shown)
            return int(i);
    }
    return -1;
}

// A chart's marker as the position dialog moves it (the dialog counts shown points, the
// marker screen points).
class MarkerTarget : public MarkerPositionTarget {
public:
    MarkerTarget(CGraph& graph, CMarker& marker, CMarker* other) : m_graph(graph), m_marker(marker), m_other(other) {}

    int Point() const override
    {
        const CCurve* curve = m_marker.Curve();
        // m_nPoint counts screen points and may be out of date once the curve has been rebuilt. An
        // index out of range answers 0, which is also the number of a real point.
        if (!curve || m_marker.m_nPoint < 0 || std::size_t(m_marker.m_nPoint) >= curve->m_ScreenPoints.size())
            return 0;
        return curve->m_ScreenPoints[std::size_t(m_marker.m_nPoint)].shownIndex;
    }
    void MoveToPoint(int shownIndex) override
    {
        if (const CCurve* curve = m_marker.Curve()) {
            // The dialog's number is translated to a screen point first. When there is none the
            // marker stays where it is.
            const int n = ScreenIndexOfShown(*curve, shownIndex);
            if (n >= 0)
                m_marker.MoveToPoint(n);
        }
    }
    bool OtherPoint(CURVE_POINT& point) const override
    {
        if (!m_other)
            return false;
        point = m_other->GetPoint();
        return true;
    }
    bool BoxVisible() const override { return m_graph.m_pMarkerPosWnd && m_graph.m_pMarkerPosWnd->isVisible(); }
    void ShowBox(bool show, const RECT& rect, const QString& text) override
    {
        CMarkerPositionWnd* box = m_graph.m_pMarkerPosWnd;
        if (!box)
            return;
        if (!show) {
            box->hide();
            return;
        }
        // An empty rectangle keeps the box's present place and size, and only its text is renewed.
        if (!rect.IsRectEmpty())
            box->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        box->SetText(text);
        box->show();
    }

private:
    CGraph& m_graph;
    CMarker& m_marker;
    CMarker* m_other;
};

bool OnCurve(const CMarker* marker, const CCurve* curve)
{
    // The curve is matched by serial and not by address: m_curves may move its elements, and a
    // moved curve takes its serial along.
    return marker && curve && marker->m_nCurve == curve->Serial();
}

MarkerPlaces PlacesFor(const CGraph& graph, const CCurve* curve)
{
    MarkerPlaces places;
    places.mainVisible = graph.m_pMainMarker && graph.m_pMainMarker->isVisible();
    places.mainOnCurve = OnCurve(graph.m_pMainMarker, curve);
    places.extraVisible = graph.m_pExtraMarker && graph.m_pExtraMarker->isVisible();
    places.extraOnCurve = OnCurve(graph.m_pExtraMarker, curve);
    return places;
}

CCurve* CurrentCurve(CGraph& graph)
{
    // The index may be negative or past the end, which gives null. The pointer leads into m_curves
    // and is good only until that vector changes.
    const int i = graph.m_nCurCurve;
    return i >= 0 && std::size_t(i) < graph.m_curves.size() ? &graph.m_curves[std::size_t(i)] : nullptr;
}

// The chart's canvas for measuring texts (the hit test of text annotations).
class MeasureCanvas {
public:
    MeasureCanvas() : m_image(1, 1, QImage::Format_RGB32), m_painter(&m_image), m_canvas(&m_painter) {}
    ChartCanvas& Canvas() { return m_canvas; }

private:
    // The order of these members matters: the painter is built on the image and the canvas on the
    // painter, and they are destroyed in reverse. One pixel is enough since nothing drawn here is
    // shown.
    QImage m_image;
    QPainter m_painter;
    QPainterCanvas m_canvas;
};

}   // namespace

std::unique_ptr<IChartDialogs> MakeChartDialogs()
{
    return std::make_unique<CChartDialogs>();
}

void CChartDialogs::RecordUndo(CGraph& graph, int kind, int curve)
{
    ChartEditState& state = ChartEditState::Of(graph);
    if (kind == UNDO_CURVE_POINTS_KIND) {
        // A points change of the mouse or the raise command may reach every taking part curve:
        // one entry holds them all.
        state.undo.PushCurvesPoints(state, curve >= 0 ? std::vector<int>{curve} : AreaCurveIndexes(graph));
        return;
    }
    // PushUndo takes only the kind, so the curve meant is passed by making it current during the
    // call. The old selection is put back afterwards; a negative curve leaves the current one in
    // force.
    const int saved = graph.m_nCurCurve;
    if (curve >= 0)
        graph.m_nCurCurve = curve;
    state.PushUndo(kind);
    graph.m_nCurCurve = saved;
}

bool CChartDialogs::CurveSettings(CGraph& graph, int curve)
{
    const int index = curve >= 0 ? curve : graph.m_nCurCurve;
    if (index < 0 || std::size_t(index) >= graph.m_curves.size())
        return false;
    CCurveSettings dlg(&graph, &graph.m_curves[std::size_t(index)], &graph);
    return dlg.DoModal() == IDOK;
}

bool CChartDialogs::NetSettings(CGraph& graph, int axis)
{
    CGNetSettings dlg(&graph, &graph);
    // Axis 1 opens the dialog on page 1, every other value on page 0.
    dlg.m_nFirstPage = axis == 1 ? 1 : 0;
    return dlg.DoModal() == IDOK;
}

bool CChartDialogs::InputName(CGraph& graph, const QString& caption, QString& text)
{
    CInputNameDlg dlg(&graph);
    dlg.m_strCaption = caption;
    dlg.m_strName = text;
    // The caller's text is written only on IDOK, so a cancelled dialog leaves it as it was.
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.m_strName;
    return true;
}

bool CChartDialogs::MarkerPosition(CGraph& graph, CMarker& marker, CMarker* other)
{
    // The dialog gets the address of target, so target is declared first and outlives it.
    MarkerTarget target(graph, marker, other);
    CMarkerPositionDlg dlg(&graph, marker.Curve(), &target, &graph);
    return dlg.DoModal() == IDOK;
}

bool CChartDialogs::SelectPointType(CGraph& graph)
{
    CSelectPointTypeDlg dlg(&graph, &graph);
    return dlg.DoModal() == IDOK;
}

bool CChartDialogs::ChooseFont(QWidget* parent, LOGFONTA& font)
{
    return ChooseChartFont(parent, font);
}

void CChartDialogs::ContextMenu(CGraph& graph, const POINT& point)
{
    int hit = -1;
    // The search stops at the first hit: where visible curves overlap, the one with the lowest
    // index wins.
    for (std::size_t i = 0; i < graph.m_curves.size() && hit < 0; ++i) {
        if (graph.m_curves[i].m_bVisible && graph.m_curves[i].HitTest(point) >= 0)
            hit = int(i);
    }
    // The hit curve becomes current before the menu is prepared, because PlacesFor below asks
    // about the current curve.
    if (hit >= 0)
        graph.m_nCurCurve = hit;
    // A curve has precedence over an axis: the cross of the net is tested only when no curve was
    // hit, and otherwise -1 is passed for it.
    const ChartPopupChoice choice =
        ChooseChartPopup(point, graph.m_net.m_rcPlot, hit, hit >= 0 ? -1 : graph.m_net.HitTestCross(point));
    if (choice.setsMenuAxis)
        graph.m_nMenuAxis = choice.menuAxis;
    std::unique_ptr<QMenu> menu = graph.BuildPopup(choice.popup, &graph);
    ChartPopupState state;
    state.markers = PlacesFor(graph, CurrentCurve(graph));
    state.legendVisible = graph.m_pLegend && graph.m_pLegend->isVisible();
    state.markerLinesShown = graph.m_bMainMarkerShown || graph.m_bExtraMarkerShown || graph.m_bLevel1Shown;
    PrepareChartPopup(*menu, choice.popup, graph, state);
    // The point is relative to the chart while the popup is placed on the screen, hence
    // mapToGlobal. An id of 0 runs no command.
    const unsigned id = graph.RunPopup(*menu, graph.mapToGlobal(QPoint(point.x, point.y)));
    if (id != 0)
        graph.OnCommand(id);
}

bool CChartDialogs::Command(CGraph& graph, unsigned id)
{
    if (id == 32776) {
        OnSetMarker(graph);
        return true;
    }
    if (id == 32841) {
        graph.HideMarkers();
        graph.Redraw();
        return true;
    }
    return RunChartMenuCommand(graph, id);
}

void CChartDialogs::OnSetMarker(CGraph& graph)
{
    CCurve* curve = CurrentCurve(graph);
    CMarker* main = graph.m_pMainMarker;
    CMarker* extra = graph.m_pExtraMarker;
    // Both markers must exist even when one is to be placed, since the branches below touch the
    // other one too.
    if (!curve || !main || !extra)
        return;
    const MarkerAction action = ChooseMarkerAction(PlacesFor(graph, curve));
    if (action == MARKER_NOTHING)
        return;
    if (action == MARKER_HIDE_BOTH) {
        main->hide();
        extra->hide();
        main->m_bActive = 0;
        extra->m_bActive = 0;
        return;
    }
    CMarker* marker = action == MARKER_PLACE_EXTRA ? extra : main;
    int first = 0, last = 0;
    // Two things can fail here, the search for a range within the limits and the screen point of
    // its first point. Both end in -1 and so in the same message.
    const int screen = MarkerPointRange(curve->GetPoints(), curve->m_Limits, first, last)
                           ? ScreenIndexOfShown(*curve, first) : -1;
    if (screen < 0) {
        ChartMessageBox(&graph, QStringLiteral("В данном диапазоне нет точек кривой"),
                        QStringLiteral("Невозможно установить маркер"), MB_OK);
        return;
    }
    marker->SetPoint(curve, screen);
    marker->UpdatePosition();
    marker->setFocus();
    if (marker == extra)
        main->m_bFocused = 0;
    // The marker is already placed and focused while the dialog is open, so the user sees it move.
    // Cancelling hides it again and leaves it inactive. The extra marker is given the main one as
    // its partner, the main marker gets none.
    if (!MarkerPosition(graph, *marker, marker == extra ? main : nullptr)) {
        marker->hide();
        marker->m_bActive = 0;
    } else {
        marker->m_bActive = 1;
    }
}

void CChartDialogs::RefreshDataWnd(CGraph& graph)
{
    RefreshChartDataWnd(graph);
}

bool CChartDialogs::AnnotationPress(CGraph& graph, const POINT& point)
{
    ChartEditState& state = ChartEditState::Of(graph);
    MeasureCanvas measure;
    m_nDragged = -1;
    // The loop goes on after a hit because it also clears the old selection of the remaining
    // objects. At most one object is selected afterwards, the hit one with the lowest index.
    for (std::size_t i = 0; i < state.drawObjects.size(); ++i) {
        GRAPH_DRAWOBJECT& object = state.drawObjects[i];
        object.selected = 0;
        if (m_nDragged < 0 && object.HitTest(measure.Canvas(), point)) {
            object.selected = 1;
            m_nDragged = int(i);
        }
    }
    // With m_bNew false, AnnotationDrag moves the object instead of stretching it.
    m_bNew = false;
    m_ptDrag = m_ptStart = point;
    if (m_nDragged >= 0)
        graph.m_bMovingObject = 1;
    graph.RefreshFromCache();
    return m_nDragged >= 0;
}

bool CChartDialogs::AnnotationTool(CGraph& graph, int tool, const POINT& point)
{
    ChartEditState& state = ChartEditState::Of(graph);
    GRAPH_DRAWOBJECT object;
    // A text is complete when its dialog closes, so it needs no drag. A cancelled dialog still
    // returns true: the tool was dealt with, and only an unknown tool returns false.
    if (tool == DRAWOBJECT_TEXT) {
        CDrawTextDlg dlg(&graph);
        dlg.m_lfFont = graph.m_net.m_TitleFont;
        if (dlg.DoModal() != IDOK)
            return true;
        object.InitText(point.x, point.y, dlg.m_lfFont, dlg.m_strText, 0);
        state.drawObjects.push_back(object);
        state.PushUndo(UNDO_OBJECT_ADDED);
        graph.RefreshFromCache();
        return true;
    }
    // Rectangle and line start with no extent at the pressed point and get their far end from
    // AnnotationDrag. No undo entry is made yet, since the release may still discard the object.
    if (tool == DRAWOBJECT_RECT)
        object.InitRect(RECT{point.x, point.y, point.x, point.y}, 0);
    else if (tool == DRAWOBJECT_LINE)
        object.InitLine(point.x, point.y, point.x, point.y, 0);
    else
        return false;
    object.resizing = 1;
    state.drawObjects.push_back(object);
    m_nDragged = int(state.drawObjects.size()) - 1;
    m_bNew = true;
    m_ptDrag = m_ptStart = point;
    graph.m_bDrawingObject = 1;
    return true;
}

void CChartDialogs::AnnotationDrag(CGraph& graph, const POINT& point, bool release)
{
    ChartEditState& state = ChartEditState::Of(graph);
    // The index was taken at the press, so it is checked against the list as it is now.
    if (m_nDragged < 0 || std::size_t(m_nDragged) >= state.drawObjects.size())
        return;
    GRAPH_DRAWOBJECT& object = state.drawObjects[std::size_t(m_nDragged)];
    // A new object's end follows the pointer, while an existing one moves by the step since the
    // last call. Pressed at x = 10 and dragged to 15 and then 18, it moves by 5 and 3, together 8.
    // This is why m_ptDrag must be renewed on every call.
    if (m_bNew)
        object.SetEndPoint(point);
    else
        object.Offset(point.x - m_ptDrag.x, point.y - m_ptDrag.y);
    m_ptDrag = point;
    if (release) {
        // A new object counts as drawn when the pointer ended more than 2 pixels from the start on
        // either axis. From (100, 100) a release at (102, 102) discards it and one at (103, 100)
        // keeps it.
        const bool moved = std::abs(point.x - m_ptStart.x) > 2 || std::abs(point.y - m_ptStart.y) > 2;
        object.resizing = 0;
        // pop_back removes the right object because AnnotationTool appended it last. The reference
        // object is dead from then on and must not be used below.
        if (m_bNew) {
            if (moved)
                state.PushUndo(UNDO_OBJECT_ADDED);
            else
                state.drawObjects.pop_back();
        }
        graph.m_bDrawingObject = 0;
        graph.m_bMovingObject = 0;
        m_nDragged = -1;
        m_bNew = false;
    }
    graph.RefreshFromCache();
}

bool CChartDialogs::AnnotationDblClick(CGraph& graph, const POINT& point)
{
    ChartEditState& state = ChartEditState::Of(graph);
    MeasureCanvas measure;
    for (GRAPH_DRAWOBJECT& object : state.drawObjects) {
        if (object.type != DRAWOBJECT_TEXT || !object.HitTest(measure.Canvas(), point))
            continue;
        CDrawTextDlg dlg(&graph);
        dlg.m_lfFont = *object.GetFont();
        dlg.m_strText = *object.GetText();
        // The modal dialog runs its own event loop, during which the list may change. The object
        // is therefore found again by id, and if it is gone nothing is altered.
        const std::uint64_t id = object.id;
        if (dlg.DoModal() == IDOK) {
            for (GRAPH_DRAWOBJECT& o : state.drawObjects) {
                if (o.id == id)
                    o.SetText(dlg.m_strText);
            }
            graph.RefreshFromCache();
        }
        // Returning here, also after a cancel, leaves the outer loop before it could step through
        // a list that changed meanwhile.
        return true;
    }
    return false;
}

bool CChartDialogs::AnnotationDelete(CGraph& graph)
{
    ChartEditState& state = ChartEditState::Of(graph);
    const auto it = std::find_if(state.drawObjects.begin(), state.drawObjects.end(),
                                 [](const GRAPH_DRAWOBJECT& o) { return o.selected; });
    if (it == state.drawObjects.end())
        return false;
    // The entry is made while the object is still in the list. For an addition the order is the
    // opposite: first the list, then the entry.
    state.PushUndo(UNDO_OBJECT_REMOVED);
    state.drawObjects.erase(it);
    graph.RefreshFromCache();
    return true;
}

void CChartDialogs::PaintOverlay(CGraph& graph, ChartCanvas& dc)
{
    // Find may give null, and a chart without editing state then has nothing to paint.
    ChartEditState* state = ChartEditState::Find(graph);
    if (!state)
        return;
    for (GRAPH_DRAWOBJECT& object : state->drawObjects)
        object.Draw(dc);
}
