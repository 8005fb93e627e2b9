/*
 * Carries out the chart's popup menu commands and adapts the popups to the chart's state.
 * RunChartMenuCommand first tries an id as a unit preset, then looks it up in kCommands, whose
 * handlers change the chart and redraw, relayout, recalculate or notify as the change needs.
 * Handlers with undo push their entry to ChartEditState, a child object of the chart made on first
 * use, so that it holds the old state. Axis commands and popups read m_nMenuAxis (1 is Y, anything
 * else X), which must be set beforehand. The filter and rename handlers find their curve again by
 * serial number after the dialog, since m_curves may have changed meanwhile.
 */
#include "chart/GraphMenuCommands.h"

#include "chart/ChartDialogs.h"
#include "chart/CurveTable.h"
#include "chart/Graph.h"
#include "chart/GraphPrefs.h"
#include "chart/SettingsDialogs.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "platform/WinKeys.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cstring>

namespace {

// The result points into m_curves, so it is good only until curves are added or removed. A
// negative index, or one past the end as in an empty chart, gives nullptr.
CCurve* CurrentCurve(CGraph& graph)
{
    const int i = graph.m_nCurCurve;
    return i >= 0 && std::size_t(i) < graph.m_curves.size() ? &graph.m_curves[std::size_t(i)] : nullptr;
}

// Searches depth first through the submenus. An item that opens a submenu is not compared by its
// own id, and separators are skipped because their missing data would read as id 0.
QAction* FindAction(QMenu& menu, unsigned id)
{
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (QAction* inner = FindAction(*action->menu(), id))
                return inner;
        } else if (!action->isSeparator() && action->data().toUInt() == id) {
            return action;
        }
    }
    return nullptr;
}

// An id the menu does not have is ignored, so callers need not know which items the menu's table
// holds.
void SetText(QMenu& menu, unsigned id, const QString& text)
{
    if (QAction* action = FindAction(menu, id))
        action->setText(text);
}

// The menu is the parent and deletes the item, but the item shows up only once the caller inserts
// or adds it.
QAction* NewItem(QMenu& menu, unsigned id, const QString& text)
{
    auto* action = new QAction(text, &menu);
    action->setData(id);
    return action;
}

// A cross-cast: the widget has a handle only if it is a MessageReceiver as well. A null widget or
// one of another kind gives a null handle.
HWND HandleOf(QWidget* widget)
{
    auto* receiver = dynamic_cast<MessageReceiver*>(widget);
    return receiver ? receiver->GetSafeHwnd() : nullptr;
}

// The text input of the commands; false on Cancel.
bool AskText(CGraph& graph, const QString& caption, QString& text, bool allowEmpty = false)
{
    // text is both the initial value and the result; on Cancel it keeps what the caller put in.
    CInputNameDlg dlg(&graph);
    dlg.m_strCaption = caption;
    dlg.m_strName = text;
    dlg.m_bAllowEmpty = allowEmpty ? 1 : 0;
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.m_strName;
    return true;
}

void OnSpan(CGraph& graph, unsigned id)
{
    // Two ids share this handler: 40007 is the second axis (index 1), 32818 the first (index 0).
    const int axis = id == 40007 ? 1 : 0;
    QString text = SpanText(graph.m_dAxisSpanY[axis]);
    if (!AskText(graph, axis == 0 ? QStringLiteral("Задайте размах по Y") : QStringLiteral("Ось 2 - размах по Y"), text))
        return;
    const double span = TextToDouble(text);
    // Pushed after the prompt, so Cancel leaves no undo entry, and before SetYSpan, so the entry
    // holds the old span.
    ChartEditState::Of(graph).PushUndo(UNDO_NET);
    graph.SetYSpan(span, 1, axis);
}

void OnCurveFilter(CGraph& graph, unsigned)
{
    CCurve* curve = CurrentCurve(graph);
    if (!curve)
        return;
    // The dialog works on the curve itself, so the old filter has to be saved before it opens.
    const std::int32_t type = curve->m_nFilterType, window = curve->m_nFilterWindow;
    const double threshold = curve->m_dFilterThreshold;
    const std::uint64_t serial = curve->Serial();
    CSelectFilter dlg(&graph, curve, &graph);
    // While the dialog is open m_curves may be reallocated or the curve deleted, which would leave
    // the pointer dangling; the serial number finds the curve again or tells that it is gone.
    if (dlg.DoModal() != IDOK || !(curve = graph.FindCurve(serial)))
        return;
    // The new filter is set aside and the old one put back for a moment, because PushUndo records
    // the curve as it stands. Pushing without this swap would store the new filter as the state to
    // return to.
    const std::int32_t newType = curve->m_nFilterType, newWindow = curve->m_nFilterWindow;
    const double newThreshold = curve->m_dFilterThreshold;
    curve->m_nFilterType = type;
    curve->m_nFilterWindow = window;
    curve->m_dFilterThreshold = threshold;
    ChartEditState::Of(graph).PushUndo(UNDO_CURVE_FILTER);   // the entry holds the old filter
    curve->m_nFilterType = newType;
    curve->m_nFilterWindow = newWindow;
    curve->m_dFilterThreshold = newThreshold;
    graph.Relayout();
}

void OnAllCurvesFilter(CGraph& graph, unsigned)
{
    CCurve* curve = CurrentCurve(graph);
    if (!curve)
        return;
    // Taken before the dialog for the same reason as in OnCurveFilter: the pointer may not outlive
    // the modal loop.
    const std::uint64_t serial = curve->Serial();
    CSelectFilter dlg(&graph, curve, &graph);
    if (dlg.DoModal() != IDOK || !(curve = graph.FindCurve(serial)))
        return;
    const CCurve source = *curve;
    // Only the three filter settings are spread; the curves keep their points, limits and looks.
    // The source curve is visited too and simply gets its own values back.
    for (CCurve& c : graph.m_curves) {
        c.m_nFilterType = source.m_nFilterType;
        c.m_nFilterWindow = source.m_nFilterWindow;
        c.m_dFilterThreshold = source.m_dFilterThreshold;
    }
    graph.Relayout();
}

void OnAddTrendLine(CGraph& graph, unsigned)
{
    CAddTrandLineDlg dlg(&graph);
    dlg.m_nTerms = 10;
    if (dlg.DoModal() != IDOK)
        return;
    // The current curve is looked up after the dialog, so no pointer is held across the modal
    // loop.
    if (const CCurve* curve = CurrentCurve(graph)) {
        CCurve trend;
        // A term count below 1 is raised to 1: typed 0 or -3 both give 1, while the preset 10
        // passes unchanged.
        const TrendLineResult result = MakeTrendLine(*curve, std::max(1, dlg.m_nTerms), trend);
        if (result == TREND_ADDED) {
            // The chart pointer is set before the move into m_curves. push_back may reallocate the
            // vector, so curve must not be used after it.
            trend.m_pGraph = &graph;
            graph.m_curves.push_back(std::move(trend));
        } else if (result == TREND_NOT_FINITE) {
            ChartMessageBox(&graph, LoadStr(12300), LoadStr(12301), MB_OK | MB_ICONWARNING);
        }
    }
    graph.OnRecalc();
}

void OnPaste(CGraph& graph, unsigned)
{
    // Clipboard data without the curve format, or data that LoadDropData refuses, leaves the chart
    // as it was and sends no notification.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(g_cfDropCurve))
        return;
    // The data carries the curve itself: its source may be gone, and it is never touched.
    CCurve pasted;
    if (!CCurve::LoadDropData(data->data(g_cfDropCurve), pasted))
        return;
    pasted.m_pGraph = &graph;
    graph.m_curves.push_back(std::move(pasted));
    graph.OnRecalc();
    // The receiver gets the address of the curve inside m_curves, not of the local one, which was
    // moved from. That address lasts only until the vector next changes.
    graph.Notify(GN_CURVEADDED, &graph.m_curves.back());
}

void OnLogScale(CGraph& graph, unsigned)
{
    const int axis = graph.m_nMenuAxis == 1 ? 1 : 0;
    // The check comes before the toggle, so both refusals leave the scale untouched. The two cases
    // differ in what stands in the way: the curves' points or the net's limits.
    switch (CheckLogScale(graph, axis)) {
    case LOGSCALE_POINTS:
        ChartMessageBox(&graph,
                        QStringLiteral("Невозможно установить логарифический масштаб для кривой с отрицательными точками"),
                        QString(), MB_OK);
        return;
    case LOGSCALE_LIMITS:
        ChartMessageBox(&graph,
                        QStringLiteral("Невозможно установить логарифический масштаб для сетки с отрицательными пределами"),
                        QString(), MB_OK);
        return;
    case LOGSCALE_OK:
        break;
    }
    ToggleLogScale(graph, axis);
    graph.Relayout();
}

void OnAxisTitle(CGraph& graph, unsigned)
{
    const bool y = graph.m_nMenuAxis == 1;
    QString text = y ? graph.m_net.m_szYTitle : graph.m_net.m_szXTitle;
    if (!AskText(graph, y ? QStringLiteral("Подпись оси Y") : QStringLiteral("Подпись оси X"), text))
        return;
    if (y) {
        graph.m_net.SetYTitle(text);
        // The show flag follows the text, so setting a title also makes it visible even if it was
        // hidden before.
        graph.m_net.m_bShowYTitle = text.isEmpty() ? 0 : 1;
    } else {
        graph.m_net.SetXTitle(text);
        graph.m_net.m_bShowXTitle = text.isEmpty() ? 0 : 1;
    }
    graph.Redraw();
}

void OnAxisUnit(CGraph& graph, unsigned)
{
    const bool y = graph.m_nMenuAxis == 1;
    QString text = y ? graph.m_net.m_szYUnitTitle : graph.m_net.m_szXUnitTitle;
    if (!AskText(graph, QStringLiteral("Размерность оси X"), text, true))
        return;
    ChartEditState::Of(graph).PushUndo(UNDO_NET);
    if (y) {
        // An empty text only switches the unit title off. The stored text stays, so the next
        // prompt offers it again.
        if (!text.isEmpty())
            graph.m_net.SetYUnitTitle(text);
        graph.m_net.m_bYUnitTitle = text.isEmpty() ? 0 : 1;
    } else {
        if (!text.isEmpty())
            graph.m_net.SetXUnitTitle(text);
        graph.m_net.m_bXUnitTitle = text.isEmpty() ? 0 : 1;
    }
    graph.Redraw();
}

void OnMaximize(CGraph& graph, unsigned)
{
    // RECT edges are exclusive, so the width is right - left. Going the other way, left + width is
    // used because QRect::right() is one less: left 10 and width 200 give right 210, where
    // QRect::right() returns 209.
    auto toRect = [](const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    if (graph.m_bMaximized) {
        graph.m_bMaximized = 0;
        graph.setGeometry(toRect(graph.m_rcRestore));
        graph.show();
        graph.raise();
    } else {
        const QRect g = graph.geometry();
        // The geometry must be saved before setGeometry below replaces it; the other branch
        // restores the chart from m_rcRestore. The maximized geometry is m_rcCreate.
        graph.m_rcRestore = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        graph.m_bMaximized = 1;
        graph.Notify(GN_ACTIVATE);
        graph.setGeometry(toRect(graph.m_rcCreate));
    }
}

void OnGlobalMarkerFont(CGraph& graph, unsigned)
{
    GRAPH_PREF* pref = GetGraphPref(-1);
    // The dialog edits a copy, so Cancel leaves the shared preference as it was.
    LOGFONTA font = pref->GMarkerFont;
    if (!ChooseChartFont(&graph, font))
        return;
    pref->GMarkerFont = font;
    // The profile holds the raw bytes of LOGFONTA, so a change to that structure's layout would
    // make stored fonts unreadable.
    QByteArray bytes(int(sizeof(LOGFONTA)), '\0');
    std::memcpy(bytes.data(), &font, sizeof(LOGFONTA));
    WriteProfileBinary(QStringLiteral("Graph Net"), QStringLiteral("GMarkerFont"), bytes);
    graph.Redraw();
}

// The three area commands of the scaling popup; the zoom rectangle is used up.
void OnAreaCommand(CGraph& graph, unsigned id)
{
    // The rectangle is copied first, and the zoom mode ends whatever follows. A rectangle without
    // width or height stops here, before a prompt or an undo entry.
    const RECT zoom = graph.m_rcZoom;
    graph.m_bZoomRect = 0;
    graph.RefreshFromCache();
    if (zoom.right == zoom.left || zoom.bottom == zoom.top)
        return;
    ChartEditState& state = ChartEditState::Of(graph);
    // The gap is asked for before the undo push, so Cancel leaves no entry; it only clears the
    // rectangle. The prompt starts at 60.
    if (id == 32862) {
        QString gap = QStringLiteral("60");
        if (!AskText(graph, QStringLiteral("Оставить промежуток, c"), gap)) {
            graph.m_rcZoom = RECT{};
            return;
        }
        // The points must be recorded before DeleteAreaShift removes and shifts them. Each curve
        // is then filtered again, since its points may have changed.
        state.undo.PushCurvesPoints(state, AreaCurveIndexes(graph));
        DeleteAreaShift(graph, zoom, TextToDouble(gap));
        for (CCurve& c : graph.m_curves)
            c.ApplyFilter();
    } else if (id == 32859) {
        state.undo.PushCurvesPoints(state, AreaCurveIndexes(graph));
        KeepArea(graph, zoom);
        // This branch lays out before it notifies, so the receivers find the new layout; the
        // shared Relayout below therefore leaves 32859 out.
        graph.Relayout();
        graph.Notify(GN_LIMITSCHANGED);
        graph.Notify(GN_CURVESCHANGED);
    } else {
        state.undo.PushCurvesPoints(state, AreaCurveIndexes(graph));
        // The remaining id, 32858, deletes the area and leaves the gap. The receiver of
        // GN_AREADELETED gets the address of a local variable and must copy what it wants to keep.
        GRAPH_LIMITS removed = DeleteArea(graph, zoom);
        for (CCurve& c : graph.m_curves)
            c.ApplyFilter();
        graph.Notify(GN_AREADELETED, &removed);
    }
    if (id != 32859)
        graph.Relayout();
    graph.m_rcZoom = RECT{};
    RefreshChartDataWnd(graph);
}

void OnShowDataWnd(CGraph& graph, unsigned)
{
    CCurve* curve = CurrentCurve(graph);
    if (!curve)
        return;
    CCurveDataWnd* window = CCurveDataWnd::Instance(&graph, true);
    window->ShowCurve(&graph, curve);
    window->show();
    window->raise();
}

// A command on the current curve, not run when the chart has none.
template <void (*Run)(CGraph&, CCurve&, unsigned)>
void OnCurrentCurve(CGraph& graph, unsigned id)
{
    // Each instantiation is a plain function with the signature kCommands needs. The curve is
    // passed as a reference into m_curves, so a handler that opens a dialog and goes on using the
    // curve must find it again by serial number, as RenameCurve does.
    if (CCurve* curve = CurrentCurve(graph))
        Run(graph, *curve, id);
}

void OnNetSettings(CGraph& graph, unsigned)
{
    CGNetSettings dlg(&graph, &graph);
    // Opens on the page of the axis whose menu was used: 1 for Y, 0 for X.
    dlg.m_nFirstPage = graph.m_nMenuAxis == 1 ? 1 : 0;
    dlg.DoModal();
}

void OnReverseX(CGraph& graph, unsigned)
{
    graph.m_net.m_bReversedX = graph.m_net.m_bReversedX ? 0 : 1;
    // The net's flag is copied rather than each curve's own toggled, so curves that had got out of
    // step agree with the net again.
    for (CCurve& c : graph.m_curves)
        c.m_bReversedX = graph.m_net.m_bReversedX;
    graph.Relayout();
}

void HideCurve(CGraph& graph, CCurve& curve, unsigned)
{
    curve.m_bVisible = 0;
    graph.Notify(GN_ACTIVATE);
    graph.Notify(GN_CURVEHIDDEN, &curve);
    // The current index steps back by one but not below 0: hiding curve 3 makes 2 current, hiding
    // curve 0 keeps 0. The notifications go out before this, while the hidden curve is still the
    // current one.
    graph.m_nCurCurve = std::max(0, graph.m_nCurCurve - 1);
    graph.Redraw();
}

// 32824 the curve's line, 32826 its points.
void ToggleLinesOrPoints(CGraph& graph, CCurve& curve, unsigned id)
{
    BYTE& flag = id == 32824 ? curve.m_bDrawLines : curve.m_bDrawPoints;
    flag = flag ? 0 : 1;
    graph.Redraw();
}

void OnPointType(CGraph& graph, unsigned)
{
    CSelectPointTypeDlg dlg(&graph, &graph);
    if (dlg.DoModal() != IDCANCEL)
        graph.Redraw();
}

void CopyCurve(CGraph&, CCurve& curve, unsigned)
{
    // The clipboard takes ownership of the data, hence release(). When no data could be made, the
    // clipboard keeps its contents.
    if (auto mime = curve.CreateMimeData())
        QGuiApplication::clipboard()->setMimeData(mime.release());
}

void OnDeleteCurve(CGraph& graph, unsigned)
{
    graph.DeleteCurve(1);
}

void ToggleOwnLimits(CGraph& graph, CCurve& curve, unsigned)
{
    curve.m_bOwnLimits = curve.m_bOwnLimits ? 0 : 1;
    // Switching own limits on keeps the limits the curve already has, so nothing needs a new
    // layout. Switching them off makes the curve take the net's limits, which moves it.
    if (!curve.m_bOwnLimits) {
        curve.m_Limits = graph.m_net.m_Limits;
        graph.Relayout();
    }
}

void RenameCurve(CGraph& graph, CCurve& current, unsigned)
{
    QString name = current.m_strName;
    // The name and serial number are read before the prompt; afterwards the reference current may
    // dangle and must not be used.
    const std::uint64_t serial = current.Serial();
    CCurve* curve = nullptr;
    if (AskText(graph, QStringLiteral("Введите имя кривой"), name) && (curve = graph.FindCurve(serial))) {
        curve->m_strName = name;
        graph.Redraw();
        graph.Notify(GN_CURVENAMECHANGED, curve, &name);
    }
}

void SwapCurveAxis(CGraph& graph, CCurve& curve, unsigned)
{
    curve.m_nYAxis = curve.m_nYAxis ? 0 : 1;
    graph.Recalc();
}

void OnCurveSettings(CGraph& graph, CCurve& curve, unsigned)
{
    CCurveSettings dlg(&graph, &curve, &graph);
    dlg.DoModal();
}

void ToggleInteractive(CGraph& graph, unsigned)
{
    graph.m_bInteractive = graph.m_bInteractive ? 0 : 1;
}

void HideChart(CGraph& graph, unsigned)
{
    graph.m_bShowGraph = 0;
    graph.m_bMaximized = 0;
    graph.Redraw();
}

void OnDeleteChart(CGraph& graph, unsigned)
{
    // The chart does not delete itself but sends its own address to the parent. Nothing may use
    // graph after this call, since the receiver may have destroyed it; RunChartMenuCommand only
    // returns true afterwards.
    SendMessage(HandleOf(graph.parentWidget()), WM_GRAPH_DELETECHART, WPARAM(&graph), 0);
}

void ShowAllCurves(CGraph& graph, unsigned)
{
    for (CCurve& c : graph.m_curves)
        c.m_bVisible = 1;
    graph.Redraw();
}

void OnHorizontalMarker(CGraph& graph, unsigned)
{
    SendMessage(HandleOf(CGraph::MainWindow()), WM_GRAPH_HMARKER, WPARAM(&graph), 0);
}

void OnFixedYLimits(CGraph& graph, unsigned)
{
    CFixedYLimitsDlg dlg(&graph, &graph);
    if (dlg.DoModal() != IDCANCEL)
        graph.Recalc();
}

void OnAutoScale(CGraph& graph, unsigned)
{
    graph.OnRecalc();
}

// The parent window handles the command.
void ToParent(CGraph& graph, unsigned id)
{
    SendMessage(HandleOf(graph.parentWidget()), WM_COMMAND, id, 0);
}

void OnCopyImage(CGraph& graph, unsigned)
{
    graph.CopyImage(false);
}

void OwnLimitsForAll(CGraph& graph, unsigned)
{
    for (CCurve& c : graph.m_curves)
        c.m_bOwnLimits = 1;
    graph.OnRecalc();
}

void ToggleUnitAuto(CGraph& graph, unsigned)
{
    // The automatic unit is switched for the menu's axis only. Choosing a unit preset in
    // RunChartMenuCommand clears the same flag.
    if (graph.m_nMenuAxis == 1)
        graph.m_net.m_bYUnitAuto = graph.m_net.m_bYUnitAuto ? 0 : 1;
    else
        graph.m_net.m_bXUnitAuto = graph.m_net.m_bXUnitAuto ? 0 : 1;
    graph.Redraw();
}

void ToggleLogMinorGrid(CGraph& graph, unsigned)
{
    const BYTE on = graph.m_net.m_bYLogMinorGrid ? 0 : 1;
    graph.m_net.m_bYLogMinorGrid = on;
    graph.m_net.m_bXLogMinorGrid = graph.m_net.m_bXLogMinorGrid ? 0 : 1;
    graph.Redraw();
}

void OnUndo(CGraph& graph, unsigned)
{
    ChartEditState::Of(graph).OnUndo();
}

// 32828 ends the zoom rectangle; 40010 also switches the zoom menu's mode.
void EndZoom(CGraph& graph, unsigned id)
{
    // The flag, the mouse capture and the rectangle are all given up before the refresh, so the
    // repainted chart no longer has a zoom rectangle.
    graph.m_bZoomRect = 0;
    graph.releaseMouse();
    graph.m_rcZoom = RECT{};
    graph.RefreshFromCache();
    if (id == 40010) {
        // The mode is static, so it holds for every chart, and it is written to the profile at
        // once. 1 becomes 0 and any other value becomes 1.
        CGraphCore::s_nZoomMenuMode = CGraphCore::s_nZoomMenuMode == 1 ? 0 : 1;
        WriteProfileInt(QStringLiteral("Graph"), QStringLiteral("ZoomMenuMode"), CGraphCore::s_nZoomMenuMode);
    }
}

// The commands of menu 139 besides the unit presets, by id.
const struct {
    // Ids are compared in table order and the first match runs, so an id entered twice would reach
    // only its first handler. Handlers entered under several ids get the id to tell them apart.
    unsigned id;
    void (*run)(CGraph& graph, unsigned id);
} kCommands[] = {
    {32771, OnNetSettings},
    {32840, OnReverseX},
    {32772, OnCurrentCurve<HideCurve>},
    {32824, OnCurrentCurve<ToggleLinesOrPoints>},
    {32826, OnCurrentCurve<ToggleLinesOrPoints>},
    {32834, OnPointType},
    {32781, OnCurrentCurve<CopyCurve>},
    {32795, OnDeleteCurve},
    {32780, OnCurrentCurve<ToggleOwnLimits>},
    {32864, OnCurrentCurve<RenameCurve>},
    {40006, OnCurrentCurve<SwapCurveAxis>},
    {40007, OnSpan},
    {32818, OnSpan},
    {32823, OnAddTrendLine},
    {32778, OnCurveFilter},
    {32773, OnCurrentCurve<OnCurveSettings>},
    {40002, OnShowDataWnd},
    {32779, ToggleInteractive},
    {32782, HideChart},
    {32796, OnDeleteChart},
    {32783, OnPaste},
    {32815, ShowAllCurves},
    {40003, OnHorizontalMarker},
    {40004, OnFixedYLimits},
    {32775, OnMaximize},
    {32807, OnAutoScale},
    {32866, OnAllCurvesFilter},
    {32822, ToParent},
    {900, OnCopyImage},
    {40008, OnGlobalMarkerFont},
    {40009, OwnLimitsForAll},
    {32833, OnAxisTitle},
    {32835, OnAxisUnit},
    {32867, ToggleUnitAuto},
    {32787, ToggleLogMinorGrid},
    {32788, OnLogScale},
    {32858, OnAreaCommand},
    {32859, OnAreaCommand},
    {32862, OnAreaCommand},
    {32844, OnUndo},
    {32828, EndZoom},
    {40010, EndZoom},
};

}   // namespace

// ---- ChartEditState ----

ChartEditState::ChartEditState(CGraph& graph) : QObject(&graph), m_graph(graph)
{
    setObjectName(QStringLiteral("ChartEditState"));
}

ChartEditState& ChartEditState::Of(CGraph& graph)
{
    // Creates the state on first use. It is not leaked: the constructor makes the chart its
    // QObject parent, which deletes it along with the chart.
    if (ChartEditState* state = Find(graph))
        return *state;
    return *new ChartEditState(graph);
}

ChartEditState* ChartEditState::Find(const CGraph& graph)
{
    // Looks by type and among direct children only, so the state of a chart nested inside this one
    // is not taken by mistake.
    return graph.findChild<ChartEditState*>(QString(), Qt::FindDirectChildrenOnly);
}

CGraphCore& ChartEditState::UndoCore()
{
    return m_graph;
}

bool ChartEditState::UndoWindowRects(RECT& parentClient, RECT& window) const
{
    // Both rectangles are in the parent's client coordinates, with exclusive right and bottom
    // edges. A chart without a parent gives false and leaves the outputs untouched.
    const QWidget* parent = m_graph.parentWidget();
    if (!parent)
        return false;
    parentClient = RECT{0, 0, parent->width(), parent->height()};
    const QRect g = m_graph.geometry();
    window = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

void ChartEditState::UndoMoveWindow(const RECT& window)
{
    // The inverse of the window rectangle from UndoWindowRects: same coordinates, with the size
    // taken back from the exclusive edges.
    m_graph.setGeometry(window.left, window.top, window.right - window.left, window.bottom - window.top);
}

void ChartEditState::UndoRefreshDataWnd()
{
    RefreshChartDataWnd(m_graph);
}

void RefreshChartDataWnd(CGraph& graph)
{
    // Existing() is used instead of Instance() because a refresh must not open the data window. A
    // hidden window is left alone, and without a current curve the window keeps what it shows.
    CCurveDataWnd* window = CCurveDataWnd::Existing();
    if (!window || !window->isVisible())
        return;
    if (CCurve* curve = CurrentCurve(graph))
        window->ShowCurve(&graph, curve);
}

// ---- Commands ----

bool RunChartMenuCommand(CGraph& graph, unsigned id)
{
    // Presets are tried before the table; a negative result means the id is none. Choosing a unit
    // by hand also turns the axis's automatic unit off, so the choice is not overridden by it.
    const int unit = UnitPresetOfCommand(int(id));
    if (unit >= 0) {
        if (graph.m_nMenuAxis == 1) {
            graph.m_net.m_nYUnit = unit;
            graph.m_net.m_bYUnitAuto = 0;
        } else {
            graph.m_net.m_nXUnit = unit;
            graph.m_net.m_bXUnitAuto = 0;
        }
        graph.Redraw();
        return true;
    }
    for (const auto& command : kCommands)
        if (command.id == id) {
            command.run(graph, id);
            // true means that the id is known, not that anything changed: a cancelled dialog
            // returns true as well.
            return true;
        }
    return false;
}

// ---- Popups ----

void PrepareChartPopup(QMenu& menu, int popup, CGraph& graph, const ChartPopupState& state)
{
    // The menu must be freshly built for each showing. Several branches insert, append or remove
    // items, or change a text only in one state and count on the table's text for the other, so a
    // second pass over the same menu would double items or leave old texts.
    switch (popup) {
    case POPUP_CURVE: {
        const CCurve* curve = CurrentCurve(graph);
        if (!curve)
            return;
        SetText(menu, 32776, MarkerCommandText(state.markers));
        // The command's verb and its object are two texts of their own.
        SetText(menu, 32780, TranslateText(curve->m_bOwnLimits ? QStringLiteral("Сбросить") : QStringLiteral("Установить"))
                                 + TranslateText(QStringLiteral(" \"Свои пределы\"")));
        SetText(menu, 32824, curve->m_bDrawLines ? QStringLiteral("Скрыть линию") : QStringLiteral("Показать линию"));
        SetText(menu, 32826, curve->m_bDrawPoints ? QStringLiteral("Скрыть точки") : QStringLiteral("Показать точки"));
        QAction* axisItem = FindAction(menu, 40006);
        const bool second = curve->m_nYAxis == 1;
        // Moving to the other axis makes sense with several curves, but a single curve already on
        // the second axis also needs the item to get back.
        if (graph.m_curves.size() > 1 || second) {
            if (!axisItem) {   // a table without the item: separator and item after position 5
                const QList<QAction*> actions = menu.actions();
                // With fewer than seven entries before is null, and Qt then appends at the end.
                // The separator goes in first, so the item inserted before the same action lands
                // right after it.
                QAction* before = actions.size() > 6 ? actions[6] : nullptr;
                menu.insertSeparator(before);
                axisItem = NewItem(menu, 40006, QString());
                menu.insertAction(before, axisItem);
            }
            // Axes are numbered from 1 in the text: a curve with m_nYAxis 1 is offered axis 1, one
            // with 0 is offered axis 2.
            axisItem->setText(TranslateText(QStringLiteral("Перевести на ось %d")).replace(QStringLiteral("%d"), QString::number(second ? 1 : 2)));
            if (second) {
                // The list is read again because the insertion above may have shifted the
                // positions. The span item goes right after the axis item, or at the end when that
                // one is last.
                const QList<QAction*> actions = menu.actions();
                const qsizetype at = actions.indexOf(axisItem);
                menu.insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr,
                                  NewItem(menu, 40007, QStringLiteral("Размах Оси 2")));
            }
        } else if (axisItem) {
            const QList<QAction*> actions = menu.actions();
            const qsizetype at = actions.indexOf(axisItem);
            // The separator before the item goes too, or it would be left dividing nothing.
            if (at > 0 && actions[at - 1]->isSeparator())
                menu.removeAction(actions[at - 1]);
            menu.removeAction(axisItem);
        }
        break;
    }
    case POPUP_AXIS: {
        const bool y = graph.m_nMenuAxis == 1;
        SetText(menu, 32774, y ? QStringLiteral("Ось Y") : QStringLiteral("Ось X"));
        if (QAction* reverse = FindAction(menu, 32840)) {
            reverse->setText(TranslateText(QStringLiteral("Обратный порядок")));
            // Only X can be reversed: OnReverseX changes m_bReversedX whatever the menu's axis is.
            reverse->setEnabled(!y);
        }
        break;
    }
    case POPUP_TITLES: {
        const bool y = graph.m_nMenuAxis == 1;
        SetText(menu, 32832, y ? QStringLiteral("Ось Y") : QStringLiteral("Ось X"));
        if ((y ? graph.m_net.m_bLogY : graph.m_net.m_bLogX))
            SetText(menu, 32788, QStringLiteral("Обычный масштаб"));
        if ((y ? graph.m_net.m_bYLogMinorGrid : graph.m_net.m_bXLogMinorGrid))
            SetText(menu, 32787, QStringLiteral("Скрыть дополнительные линии"));
        if (!y) {
            if (QAction* automatic = FindAction(menu, 32867)) {
                automatic->setCheckable(true);
                automatic->setChecked(graph.m_net.m_bXUnitAuto != 0);
            }
        }
        break;
    }
    case POPUP_GRAPH: {
        SetText(menu, 32775, graph.m_bMaximized ? QStringLiteral("Восстановить") : QStringLiteral("Развернуть"));
        SetText(menu, 32779, graph.m_bInteractive ? QStringLiteral("Двигать") : QStringLiteral("Закрепить"));
        if (state.legendVisible) {
            // Removes the entries at positions 3 and 4: once the first is gone the next one slides
            // into position 3. This must come before the items appended below, or a short menu
            // could lose one of those.
            for (int i = 0; i < 2; ++i) {
                const QList<QAction*> actions = menu.actions();
                if (actions.size() > 3)
                    menu.removeAction(actions[3]);
            }
        }
        if (QAction* hide = FindAction(menu, 32841))
            hide->setEnabled(state.markerLinesShown);
        menu.addSeparator();
        menu.addAction(NewItem(menu, 900, QStringLiteral("Копировать изображение")));
        menu.addAction(NewItem(menu, 40008, QStringLiteral("Шрифт глоб.маркера")));
        // Giving all curves own limits, as OwnLimitsForAll does, is offered only when there is
        // more than one curve to bring together.
        if (graph.m_curves.size() > 1)
            menu.addAction(NewItem(menu, 40009, QStringLiteral("Свести кривые")));
        break;
    }
    default:
        break;
    }
}
