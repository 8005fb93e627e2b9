/*
 * Shows a chart in two layers and renders its picture for the clipboard, drags and BMP files. A
 * change marks the base picture stale; the next paint rebuilds it, copies it into a frame, draws
 * overlays and interaction marks over the copy and puts the frame on the widget. Charts of one
 * window share both pictures, so a base is reused only while this chart still owns it. Painting,
 * RenderImage and RenderExportImage first run a recalculation left for later.
 */
#include "chart/Graph.h"
#include "framework/core/LanguageTable.h"

#include "chart/BmpWriter.h"
#include "chart/ChartCanvas.h"
#include "framework/core/AppServices.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/WindowPicture.h"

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

// The charts of a window draw their cached pictures and their frames into its pictures of
// these kinds.
constexpr char kCachePicture[] = "chart";
constexpr char kFramePicture[] = "chart frame";
constexpr QImage::Format kPictureFormat = QImage::Format_ARGB32_Premultiplied;

// Copies the top left of source, as large as target, into target.
void CopyPixels(const QImage& source, QImage& target)
{
    // Rows are copied one by one because the source may be a view with a longer stride. Both
    // images need the same pixel depth, and the source at least the target's size, or memcpy reads
    // past it.
    const size_t rowBytes = size_t(target.width()) * size_t(target.depth() / 8);
    for (int row = 0; row < target.height(); ++row)
        std::memcpy(target.scanLine(row), source.constScanLine(row), rowBytes);
}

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
    // Ctrl+S acts only while the chart or one of its children has the focus, so several charts in
    // a window do not compete for the key.
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, &CGraph::SaveBitmap);
    InitInteraction();
    // A chart is made with its page, turns before the page is first shown: the window's
    // pictures are made then, in a turn of their own.
    QTimer::singleShot(0, this, [this]() {
        WindowPicture::Prepare(this, kCachePicture, kPictureFormat);
        WindowPicture::Prepare(this, kFramePicture, kPictureFormat);
    });
}

CGraph::~CGraph()
{
    ReleaseInteraction();
    // Sent while the QWidget part is still whole. The part of a class derived from CGraph is
    // already destroyed, so virtual calls made from here end at CGraph's versions.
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
    // Cleared first, so a picture asked for during Recalc does not start another one.
    m_bRecalcOnPaint = 0;
    Recalc();
}

void CGraph::RefreshFromCache()
{
    // m_bCacheValid stays as it is, so the next paint can reuse the base and redraw just the
    // overlays.
    update();
}

LRESULT CGraph::Notify(int code, void* p1, void* p2)
{
    emit notified(code, p1, p2);
    // Looked up after the signal, so a slot that changes the notify window already affects this
    // notification.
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
    return ShowMessageDialog(this, TranslateText(QStringLiteral("Вы действительно хотите удалить кривую ")) + curveName + QStringLiteral("?"),
                             QStringLiteral("Удаление"), MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

QImage CGraph::BaseView()
{
    // A hidden widget gets its resize event only when it is shown.
    if (!(m_net.m_rcArea == ClientRect()))
        ApplySize();
    const qreal dpr = devicePixelRatioF();
    // At least one pixel each way, since an empty QImage cannot be painted on. A 400 by 300 widget
    // at ratio 1.5 needs 600 by 450.
    const QSize pixels = (size() * dpr).expandedTo(QSize(1, 1));
    WindowPicture& picture = WindowPicture::Of(window(), kCachePicture, m_bmpCache);
    picture.Reserve(pixels, kPictureFormat);
    QImage base = picture.View(pixels);
    base.setDevicePixelRatio(dpr);
    // All three must hold: nothing changed in this chart, no other chart of the window drew over
    // the picture, and the pixel size is the same, which moving to a screen with another ratio
    // would alter.
    if (m_bCacheValid && picture.owner == this && m_cacheSize == pixels)
        return base;
    // The picture is redrawn at every sample of a live chart: the window's picture is drawn
    // over, never allocated again.
    picture.owner = this;
    m_cacheSize = pixels;
    base.fill(Qt::white);
    {
        QPainter painter(&base);
        QPainterCanvas canvas(&painter);
        DrawBase(canvas, ClientRect());
    }
    m_bCacheValid = true;
    return base;
}

QImage CGraph::CachedImage()
{
    // Checked before BaseView is called, because that would draw a missing base instead of
    // reporting it. The null test also guards the cast.
    if (!m_bCacheValid || !m_bmpCache || static_cast<WindowPicture*>(m_bmpCache.data())->owner != this)
        return QImage();
    // A deep copy: the view's pixels belong to the window's picture, and the next chart to draw
    // there overwrites them.
    return BaseView().copy();
}

void CGraph::RenderInto(QImage& frame)
{
    const QImage base = BaseView();
    // Overlays go onto the copy, so the base stays free of them and serves the next paint. The
    // frame must be in kPictureFormat and sized as BaseView sizes its view.
    CopyPixels(base, frame);
    frame.setDevicePixelRatio(base.devicePixelRatio());
    QPainter painter(&frame);
    QPainterCanvas canvas(&painter);
    DrawOverlays(canvas);
}

QImage CGraph::RenderImage()
{
    CatchUpRecalc();
    QImage frame((size() * devicePixelRatioF()).expandedTo(QSize(1, 1)), kPictureFormat);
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
            // True just for this block: a Redraw from Recalc then marks the base stale without
            // asking for an update, and RenderInto below rebuilds it in this same paint.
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
            // Tested again because the flag may have been set back before this turn ran. With the
            // chart as the timer's context, its destruction drops the call.
            if (!m_bShowGraph)
                hide();
        });
        return;
    }
    const QSize pixels = (size() * devicePixelRatioF()).expandedTo(QSize(1, 1));
    WindowPicture& picture = WindowPicture::Of(window(), kFramePicture, m_frame);
    picture.Reserve(pixels, kPictureFormat);
    QImage frame = picture.View(pixels);
    RenderInto(frame);
    PaintInteraction(frame);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), frame);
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
    // A plot under 10 pixels either way, say 200 by 9, leaves the curves with their former
    // rectangles.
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
    // QDrag takes ownership of the data, hence release(). The clipboard branch above sends the
    // image alone; the marker goes with drags.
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
        ShowMessageDialog(this, TranslateText(QStringLiteral("Не удалось записать файл ")) + QDir::toNativeSeparators(path),
                          QStringLiteral("Сохранение рисунка"), MB_OK | MB_ICONERROR);
        return;
    }
    // Reached only after a successful write; a cancelled dialog or a failed write does not change
    // the remembered folder here.
    SetLastSaveFolder(path);
}
