// The chart's command dispatch for the commands of its mouse handling and small windows (the
// zoom popup, the curve move, the legend, the boxes), their menu items from menu 139, the
// command states, the drop target and the windows drawn into the exported picture.

#include "chart/Graph.h"

#include "chart/ChartCanvas.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/ui/MessageBox.h"
#include "resources/ChartMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Submenus are filled by the function calling itself. The command id travels in the action's data,
// where ExecPopup reads it back. The enabled state is taken once here, so a menu that is kept and
// reused does not follow later changes.
void AddItems(QMenu& menu, std::span<const ResMenuItem> items, const CGraph& graph)
{
    for (const ResMenuItem& item : items) {
        switch (item.kind) {
        case RESMENU_SEPARATOR:
            menu.addSeparator();
            break;
        case RESMENU_SUBMENU: {
            QMenu* sub = menu.addMenu(QString::fromUtf8(item.text));
            AddItems(*sub, item.items, graph);
            break;
        }
        case RESMENU_GREYED:
        case RESMENU_ITEM: {
            QAction* action = menu.addAction(QString::fromUtf8(item.text));
            action->setData(item.id);
            action->setEnabled(item.kind != RESMENU_GREYED && graph.CommandEnabled(item.id));
            break;
        }
        }
    }
}

}   // namespace

// A position outside the menu table gives an empty menu, not null.
std::unique_ptr<QMenu> CGraph::BuildPopup(int position, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const std::span<const ResMenuPopup> popups = ChartMenuPopups();
    if (position >= 0 && std::size_t(position) < popups.size()) {
        menu->setTitle(QString::fromUtf8(popups[std::size_t(position)].name));
        AddItems(*menu, popups[std::size_t(position)].items, *this);
    }
    return menu;
}

// Runs the menu until it closes. 0 stands for a dismissed menu, so no item may use 0 as its id.
unsigned CGraph::ExecPopup(QMenu& menu, const QPoint& globalPos)
{
    QAction* chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toUInt() : 0;
}

// Serves the greying of menu items; OnCommand does not ask it. The lock bits combine: a value of 3
// disables 32795, 32796 and 32778. An undo position of -1, as Init sets it, means there is nothing
// to undo.
bool CGraph::CommandEnabled(unsigned id) const
{
    switch (id) {
    case 32795:
    case 32796:
        return !(m_nCommandLocks & 0x1);
    case 32778:
        return !(m_nCommandLocks & 0x2);
    case 32783: {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(g_cfDropCurve);
    }
    case 32844:
        return m_nUndoPos >= 0;
    default:
        return true;
    }
}

// Ids without a case here go to m_pDialogs, whose answer is passed on to the caller. The legend
// ids return false while there is no legend.
bool CGraph::OnCommand(unsigned id)
{
    switch (id) {
    case 32827:
        OnZoomIn();
        return true;
    case 32878:
        OnZoomAll();
        return true;
    case 901:
        OnRaisePoints();
        return true;
    case 32793:
        OnRecalc();
        return true;
    case 32797:
        ShowLegend();
        return true;
    case 32798:
    case 32831:
    case 32799:
    case 32800:
        return m_pLegend && m_pLegend->OnCommand(id);
    default:
        return m_pDialogs->Command(*this, id);
    }
}

void CGraph::OnZoomIn()
{
    ZoomToMarkedRect(ZoomInToRect);
}

void CGraph::OnZoomAll()
{
    ZoomToMarkedRect(ZoomAllToRect);
}

void CGraph::ZoomToMarkedRect(bool (*zoom)(CGraphCore&, const RECT&))
{
    if (m_curves.empty())
        return;
    // The rectangle is copied first and its flag cleared, even if it is empty. RecordUndo has to
    // run before the zoom, while the chart still has its old limits.
    const RECT rect = m_rcZoom;
    m_bZoomRect = 0;
    RefreshFromCache();
    if (rect.IsRectEmpty())
        return;
    m_pDialogs->RecordUndo(*this, 2, -1);
    zoom(*this, rect);
    m_rcZoom = RECT{};
}

void CGraph::OnRaisePoints()
{
    QString text;
    // Cancelling, or a text that is no number, returns before the chart is changed, so the marked
    // rectangle stays for another try.
    if (!m_pDialogs->InputName(*this, QStringLiteral("Введите величину"), text))
        return;
    double value = 0;
    if (!ParseUserNumber(text, value)) {
        ShowMessageDialog(this, LoadStr(12200), QStringLiteral("Поднять вверх"),
                          MB_OK | MB_ICONERROR);
        return;
    }
    const RECT rect = m_rcZoom;
    m_bZoomRect = 0;
    if (rect.IsRectEmpty())
        return;
    m_pDialogs->RecordUndo(*this, 7, -1);
    RaisePointsInRect(*this, rect, value);
    Relayout();
    m_rcZoom = RECT{};
    m_pDialogs->RefreshDataWnd(*this);
}

// The leading :: is needed: inside the class the plain name finds this member, not the free
// function.
void CGraph::KeepPointsInRect(int curve, const GRAPH_LIMITS& limits)
{
    ::KeepPointsInRect(*this, curve, limits);
}

void CGraph::ShowLegend()
{
    if (m_pLegend)
        m_pLegend->ShowLegend();
}

// ---- Drop target -------------------------------------------------------------------------

DropDecision CGraph::HandleDrop(const QMimeData& data, const POINT& point, CGraph* source, bool drop)
{
    // Hovering and dropping share this code; the drop flag lets DecideDrop tell them apart.
    const DropFormat format = FindDropFormat(data.formats());
    const bool sameParent = source && source->parentWidget() == parentWidget();
    const DropDecision d = DecideDrop(format, drop, source == this, source != nullptr, sameParent);
    switch (d.action) {
    case DROP_NOTHING:
        break;
    case DROP_COPY_CURVE: {
        CCurve copy;
        if (!CCurve::LoadDropData(data.data(g_cfDropCurve), copy))
            break;
        copy.m_pGraph = this;
        m_curves.push_back(std::move(copy));
        // The local copy has been moved from, so the listener gets the element in the vector. A
        // later push_back may move the elements, so the address must not be kept.
        Notify(GN_CURVEADDED, &m_curves.back());
        OnCommand(32793);
        break;
    }
    case DROP_FORWARD_MOVE:
    case DROP_FORWARD_RELEASE: {
        if (!source)
            break;
        // The source chart needs the point in its own pixels: with this chart at (500,100) on the
        // screen and the source at (100,100), point (20,30) becomes (420,30).
        const QPoint at = source->mapFromGlobal(mapToGlobal(QPoint(point.x, point.y)));
        const POINT local{at.x(), at.y()};
        if (d.action == DROP_FORWARD_RELEASE) {
            source->LeftRelease(local);
            break;
        }
        source->m_ptPreview = local;
        source->m_bPreview = source->m_bDraggingCurve != 0;
        source->RefreshFromCache();
        break;
    }
    }
    return d;
}

namespace {

Qt::DropAction ToQt(DropDecision::Effect e)
{
    switch (e) {
    case DropDecision::EffectCopy: return Qt::CopyAction;
    case DropDecision::EffectMove: return Qt::MoveAction;
    default: return Qt::IgnoreAction;
    }
}

}   // namespace

void CGraph::dragEnterEvent(QDragEnterEvent* event)
{
    // After an ignored enter event Qt sends this widget no move or drop events for the drag, so
    // this is the gate for the two handlers below.
    if (!m_bOleDrop || FindDropFormat(event->mimeData()->formats()) == DROPFORMAT_NONE) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The cast gives null for a drag from another program or from a widget that is not a chart, and
// HandleDrop tests for that.
void CGraph::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint p = event->position().toPoint();
    const DropDecision d =
        HandleDrop(*event->mimeData(), POINT{p.x(), p.y()}, qobject_cast<CGraph*>(event->source()), false);
    if (d.effect == DropDecision::EffectNone) {
        event->ignore();
        return;
    }
    event->setDropAction(ToQt(d.effect));
    event->accept();
}

void CGraph::dropEvent(QDropEvent* event)
{
    const QPoint p = event->position().toPoint();
    HandleDrop(*event->mimeData(), POINT{p.x(), p.y()}, qobject_cast<CGraph*>(event->source()), true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- The small windows in the exported picture -------------------------------------------

void CGraph::DrawExportWindows(ChartCanvas& dc, const RECT& target)
{
    const RECT client = ClientRect();
    if (client.Width() <= 0 || client.Height() <= 0)
        return;
    // The scale is held to 7: an 800 pixel client on an 8000 pixel target gives 7, not 10. The
    // test above keeps the divisor from being 0.
    const double sx = std::min(7.0, double(target.Width()) / client.Width());
    const double sy = std::min(7.0, double(target.Height()) / client.Height());
    if (m_pLegend && m_pLegend->m_bShown) {
        const POINT origin{target.left + int(m_pLegend->x() * sx), target.top + int(m_pLegend->y() * sy)};
        DrawLegendPicture(dc, m_curves, m_pLegend->m_lfFont, origin, sx, sy);
    }
    if (m_pMarkerPosWnd && m_pMarkerPosWnd->isVisible()) {
        CanvasSaver saver(dc);
        const QRect g = m_pMarkerPosWnd->geometry();
        const RECT box{target.left + int(g.left() * sx), target.top + int(g.top() * sy),
                       target.left + int((g.left() + g.width()) * sx), target.top + int((g.top() + g.height()) * sy)};
        LOGFONTA font = m_pMarkerPosWnd->m_lfFont;
        font.lfHeight = LONG(font.lfHeight * sy);
        // Truncation can turn a small scaled height into 0, which Windows takes as a request for a
        // default size.
        if (font.lfHeight == 0)
            font.lfHeight = 10;
        dc.SetFont(font);
        dc.SetTextColour(0);
        dc.SetTextBackground(0xFFFFFF, false);
        int row = box.top + int(5 * sy);
        for (const QString& line : m_pMarkerPosWnd->m_strText.split(QLatin1Char('\n'))) {
            QString text = line;
            text.remove(QLatin1Char('\r'));
            dc.Text(box.left + int(5 * sx), row, text);
            // An empty line is measured as a space so that it still takes up a row.
            row += dc.TextSize(text.isEmpty() ? QStringLiteral(" ") : text).cy;
        }
        LOGPEN pen;
        pen.lopnStyle = PS_SOLID;
        pen.lopnWidth.x = 2;
        pen.lopnColor = 0;
        dc.SetPen(pen);
        dc.SetBrush(ChartBrush{});
        dc.Rectangle(box);
    }
    const RECT plot = m_net.m_rcPlot;
    RECT picturePlot = plot;
    // The net's plot is in window pixels and is mapped into the picture: left 50 with sx 2.5 and
    // target.left 100 gives 225.
    picturePlot.left = target.left + int(plot.left * sx);
    picturePlot.right = target.left + int(plot.right * sx);
    picturePlot.top = target.top + int(plot.top * sy);
    picturePlot.bottom = target.top + int(plot.bottom * sy);
    for (CMarker* marker : {m_pMainMarker, m_pExtraMarker})
        if (marker && marker->m_bActive && marker->isVisible())
            marker->DrawTo(dc, target, picturePlot, sx, sy);
}
