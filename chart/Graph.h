#pragma once
// CGraph, the chart window: CGraphCore (the members hosts write and the chart's rules) on a
// widget. It paints the base picture into a cached image the size of the widget (times its
// device pixel ratio), rebuilt only when the picture changes, and draws the overlays
// (markers, readouts, lines, levels) over a copy of it on every paint. It takes the chart's
// window messages (onMessage, by their WM_GRAPH_* numbers), sends its owner notifications
// as WM_GRAPH_NOTIFY to a notify window that is a MessageReceiver and as the notified()
// signal, and exports its picture to the clipboard, a drag and a BMP file (Ctrl+S).
//
// Creating one over a placeholder (what the workbench's live-measurement and log pages do):
//   CGraph* graph = CGraph::CreateGraph(ui->placeholder);   // owned by the host: delete it
//   graph->m_curves.clear();
//   graph->m_bKeepOwnScale = graph->m_bSingleMarkerReadout = graph->m_bStepReadout = 1;
//   graph->m_bReadoutAllCurves = graph->m_bNoContextMenu = graph->m_bCurveScales = 1;
//   graph->m_bAutoScaleFromZero = 1;
//   graph->m_net.m_nXUnit = UNIT_DATETIME;
//   CCurve prepared; prepared.m_bOwnLimits = 1;
//   prepared.m_Pen.lopnColor = colour; prepared.m_strName = name;
//   graph->m_curves.push_back(prepared);                 // once per curve
//   graph->m_curves[i].m_Points.push_back(CURVE_POINT{seconds, value, CURVE_POINT_APPENDED});
//   graph->Recalc();                                     // after every sample or page
//
// Threads: the user-interface thread only. Notification records live on the sender's stack
// for the time of a send; a notify window on another thread gets nothing.

#include "chart/GraphCore.h"
#include "platform/Messages.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QMimeData;

class CGraph : public QWidget, public MessageReceiver, public CGraphCore {
    Q_OBJECT
public:
    explicit CGraph(QWidget* parent = nullptr);
    ~CGraph() override;

    // A new chart over the placeholder's rectangle in the placeholder's parent, with one
    // default curve, limits 1 .. 10 and an empty title, shown. The placeholder is left as it
    // is. Null for a null placeholder.
    static CGraph* CreateGraph(QWidget* placeholder);

    // The application's main window (the target of WM_GRAPH_CURSORVALUE and its kin) and the
    // process-wide notification window; both are forgotten when they are destroyed.
    static void SetMainWindow(QWidget* window);
    static QWidget* MainWindow();
    static void SetProcessNotifyWnd(QWidget* window);

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The explicit notification target, else the process-wide one, else the parent.
    QWidget* GetNotifyWnd() const;
    QPointer<QWidget> m_pNotifyWnd;

    bool HasWindow() const override { return true; }
    RECT ClientRect() const override;
    void Redraw() override;
    void RefreshFromCache() override;
    LRESULT Notify(int code, void* p1 = nullptr, void* p2 = nullptr) override;
    bool ConfirmDeleteCurve(const QString& curveName) override;

    // The picture as shown: the cached image (built when stale) with the overlays.
    QImage RenderImage();
    // The cached picture without overlays (null before the first paint or after a change).
    QImage CachedImage() const { return m_bmpCache; }
    // The picture the bitmap file gets (the export painter at the client size).
    QImage RenderExportImage();
    // The picture on the clipboard (drag false) or in a copy drag with "DropGraph".
    void CopyImage(bool drag);
    // The clipboard and drag data: the picture and a 4-byte "DropGraph" marker.
    std::unique_ptr<QMimeData> CreateImageMimeData();
    // Ctrl+S: the file dialog in the last save folder, then SaveBitmapFile; a file that cannot
    // be written is reported in a message box.
    void SaveBitmap();
    // Writes the export picture as a BMP; false when the file cannot be written.
    bool SaveBitmapFile(const QString& path);
    QString DefaultBitmapPath() const;

signals:
    // Every owner notification, also when no notify window takes WM_GRAPH_NOTIFY.
    void notified(int code, void* p1, void* p2);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnsureCache();
    // The net's area, the plot and the curves' rectangles for the current size.
    void ApplySize();

    QImage m_bmpCache;
    bool m_bCacheValid = false;
};
