#include "chart/Graph.h"

#include "chart/BmpWriter.h"
#include "chart/ChartCanvas.h"
#include "framework/core/AppServices.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

QPointer<QWidget>& MainWindowPointer()
{
    static QPointer<QWidget> s_window;
    return s_window;
}

QPointer<QWidget>& ProcessNotifyPointer()
{
    static QPointer<QWidget> s_window;
    return s_window;
}

}   // namespace

CGraph::CGraph(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_net.m_pGraph = this;
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, &CGraph::SaveBitmap);
    InitInteraction();
}

CGraph::~CGraph()
{
    ReleaseInteraction();
    Notify(GN_DESTROY);
}

CGraph* CGraph::CreateGraph(QWidget* placeholder)
{
    if (!placeholder)
        return nullptr;
    const QRect rect = placeholder->geometry();
    auto* graph = new CGraph(placeholder->parentWidget());
    graph->setGeometry(rect);
    const RECT client{0, 0, rect.width(), rect.height()};
    graph->m_net.Setup(graph, client, GRAPH_LIMITS{1, 9, 1, 9});
    graph->m_rcCreate = client;
    graph->SetTitle(QString(), 0);
    graph->m_curves.push_back(CCurve());
    graph->m_curves.back().m_Limits = GRAPH_LIMITS{1, 9, 1, 9};
    graph->Relayout();
    graph->show();
    graph->raise();
    return graph;
}

void CGraph::SetMainWindow(QWidget* window)
{
    MainWindowPointer() = window;
}

QWidget* CGraph::MainWindow()
{
    return MainWindowPointer().data();
}

void CGraph::SetProcessNotifyWnd(QWidget* window)
{
    ProcessNotifyPointer() = window;
}

QWidget* CGraph::GetNotifyWnd() const
{
    if (m_pNotifyWnd)
        return m_pNotifyWnd.data();
    if (ProcessNotifyPointer())
        return ProcessNotifyPointer().data();
    return parentWidget();
}

LRESULT CGraph::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return HandleGraphMessage(msg, wParam, lParam);
}

RECT CGraph::ClientRect() const
{
    return RECT{0, 0, width(), height()};
}

void CGraph::Redraw()
{
    m_bCacheValid = false;
    if (m_pLegend && m_pLegend->m_bShown)
        m_pLegend->Relayout();
    // The paint that recalculates draws the new picture itself: another update would paint
    // the same picture again.
    if (!m_bRecalcInPaint)
        update();
}

void CGraph::CatchUpRecalc()
{
    if (!m_bRecalcOnPaint)
        return;
    m_bRecalcOnPaint = 0;
    Recalc();
}

void CGraph::RefreshFromCache()
{
    update();
}

LRESULT CGraph::Notify(int code, void* p1, void* p2)
{
    emit notified(code, p1, p2);
    QWidget* target = GetNotifyWnd();
    auto* receiver = dynamic_cast<MessageReceiver*>(target);
    if (!receiver || target->thread() != thread())
        return 0;
    GRAPH_NOTIFY record;
    record.code = code;
    record.sender = this;
    record.p1 = p1;
    record.p2 = p2;
    return SendMessage(receiver->GetSafeHwnd(), WM_GRAPH_NOTIFY, 0, reinterpret_cast<LPARAM>(&record));
}

bool CGraph::ConfirmDeleteCurve(const QString& curveName)
{
    return ShowMessageDialog(this, QStringLiteral("Вы действительно хотите удалить кривую ") + curveName + QStringLiteral("?"),
                             QStringLiteral("Удаление"), MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

void CGraph::EnsureCache()
{
    // A hidden widget gets its resize event only when it is shown.
    if (!(m_net.m_rcArea == ClientRect()))
        ApplySize();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = size() * dpr;
    if (m_bCacheValid && m_bmpCache.size() == pixels && !m_bmpCache.isNull())
        return;
    // The picture is redrawn at every sample of a live chart: the image of the same size is
    // drawn over, not allocated again (a copy handed out by CachedImage keeps its own pixels).
    const QSize wanted = pixels.expandedTo(QSize(1, 1));
    if (m_bmpCache.size() != wanted || m_bmpCache.devicePixelRatio() != dpr) {
        m_bmpCache = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
        m_bmpCache.setDevicePixelRatio(dpr);
    }
    m_bmpCache.fill(Qt::white);
    {
        QPainter painter(&m_bmpCache);
        QPainterCanvas canvas(&painter);
        DrawBase(canvas, ClientRect());
    }
    m_bCacheValid = true;
}

void CGraph::RenderInto(QImage& frame)
{
    EnsureCache();
    if (frame.size() == m_bmpCache.size() && frame.format() == m_bmpCache.format() && !frame.isDetached())
        frame = QImage();
    if (frame.size() == m_bmpCache.size() && frame.format() == m_bmpCache.format())
        std::memcpy(frame.bits(), m_bmpCache.constBits(), size_t(m_bmpCache.sizeInBytes()));
    else
        frame = m_bmpCache.copy();
    frame.setDevicePixelRatio(m_bmpCache.devicePixelRatio());
    QPainter painter(&frame);
    QPainterCanvas canvas(&painter);
    DrawOverlays(canvas);
}

QImage CGraph::RenderImage()
{
    CatchUpRecalc();
    QImage frame;
    RenderInto(frame);
    return frame;
}

QImage CGraph::RenderExportImage()
{
    CatchUpRecalc();
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QPainterCanvas canvas(&painter);
    DrawExport(canvas, ClientRect(), 0, 1);
    DrawExportWindows(canvas, ClientRect());
    return image;
}

void CGraph::paintEvent(QPaintEvent* event)
{
    if (m_bRecalcOnPaint) {
        {
            QScopedValueRollback<bool> inPaint(m_bRecalcInPaint, true);
            CatchUpRecalc();
        }
        // A paint of a part only: the rest of the new picture is still to be shown.
        if (!event->region().contains(rect()))
            update();
    }
    if (!m_bShowGraph) {
        // Hiding inside a paint event is not allowed: leave it to the event loop.
        QTimer::singleShot(0, this, [this] {
            if (!m_bShowGraph)
                hide();
        });
        return;
    }
    RenderInto(m_frame);
    PaintInteraction(m_frame);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_frame);
}

void CGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplySize();
}

void CGraph::ApplySize()
{
    // A size change driven by the layout records nothing for undo.
    m_net.SetArea(ClientRect());
    const RECT plot = GetPlotRect();
    if (plot.right - plot.left >= 10 && plot.bottom - plot.top >= 10)
        for (CCurve& c : m_curves)
            c.SetRect(plot);
    m_bCacheValid = false;
}

std::unique_ptr<QMimeData> CGraph::CreateImageMimeData()
{
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(RenderImage());
    mime->setData(g_cfDropGraph, QByteArray(4, '\0'));
    return mime;
}

void CGraph::CopyImage(bool drag)
{
    if (!drag) {
        QGuiApplication::clipboard()->setImage(RenderImage());
        return;
    }
    auto* d = new QDrag(this);
    d->setMimeData(CreateImageMimeData().release());
    d->exec(Qt::CopyAction);
}

QString CGraph::DefaultBitmapPath() const
{
    return QDir(GetLastSaveFolder()).filePath(DefaultBitmapFileName(m_strTitle));
}

bool CGraph::SaveBitmapFile(const QString& path)
{
    return WriteBmpFile(RenderExportImage(), path);
}

void CGraph::SaveBitmap()
{
    QFileDialog dialog(this);
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("BMP files(*.bmp)"));
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.selectFile(DefaultBitmapPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    if (!SaveBitmapFile(path)) {
        ShowMessageDialog(this, QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path),
                          QStringLiteral("Сохранение рисунка"), MB_OK | MB_ICONERROR);
        return;
    }
    SetLastSaveFolder(path);
}
