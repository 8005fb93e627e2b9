#pragma once
// CGraph, the chart window: CGraphCore (the members hosts write and the chart's rules) on a
// widget. It paints the base picture into a cached image the size of the widget (times its
// device pixel ratio), rebuilt only when the picture changes, and draws the overlays
// (markers, readouts, lines, levels) over a copy of it on every paint. Both images are the
// window's, shared by its charts (WindowPicture, one of a screen's size each, made while the
// program is idle after a chart was made): a window shows one page at a time, and a chart
// whose base another chart of its window has drawn over since draws it again. It takes the chart's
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

#include "chart/ChartDialogSeam.h"
#include "chart/GraphCore.h"
#include "chart/GraphInput.h"
#include "chart/GraphWindows.h"
#include "platform/Messages.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QMimeData;
class QRubberBand;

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
    // A copy of the cached picture without overlays (null before the first paint, after a
    // change, or when another chart of the window has drawn over it since).
    QImage CachedImage();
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

    // ---- Interaction: mouse, keyboard, wheel, zoom, tooltip, small windows ----
    // (GraphMouse.cpp, GraphCommands.cpp, GraphWindows.cpp)
    // The dialogs, commands, annotations and undo the handlers reach; the chart owns it. Null
    // puts the real dialogs back (the default).
    void SetDialogSeam(std::unique_ptr<IChartDialogs> seam);
    IChartDialogs& DialogSeam() { return *m_pDialogs; }
    // The value at a pixel on the main axes; FALSE outside a log axis's domain.
    BOOL PixelToValue(const POINT& pixel, double out[2]) const;
    // Opens the limit editor when the point is at a limit text.
    BOOL EditLimitAt(const POINT& point);
    // The tracking tooltip at (x, y + 15) in client coordinates, after delay ms (0 at once).
    void ShowToolTip(const QString& text, int x, int y, int delay);
    void HideToolTip();
    void ShowZoomRectToolTip();
    // Ends a zoom rectangle.
    void CancelDrag();
    void HideMarkers();
    void OnZoomIn();
    void OnZoomAll();
    // Both zoom commands: the marked rectangle (taken off the screen) zoomed by zoom, with an
    // undo entry; nothing without curves or a rectangle.
    void ZoomToMarkedRect(bool (*zoom)(CGraphCore&, const RECT&));
    void OnRaisePoints();
    void KeepPointsInRect(int curve, const GRAPH_LIMITS& limits);
    // The chart's one command dispatch (menus, the boxes, drops); true when handled here or
    // by the seam.
    bool OnCommand(unsigned id);
    // The enabled state of a command's menu item.
    bool CommandEnabled(unsigned id) const;
    // Runs a popup through ExecPopup; the chosen id, 0 for none.
    unsigned RunPopup(QMenu& menu, const QPoint& globalPos) { return ExecPopup(menu, globalPos); }
    // Popup `position` of menu 139 as a QMenu (item ids in the actions' data).
    std::unique_ptr<QMenu> BuildPopup(int position, QWidget* parent);
    // The curve as text lines and "DropCurve" data, as a drag out of the chart carries it.
    std::unique_ptr<QMimeData> CreateCurveMimeData(int curve);
    // A drop of data at point coming from source (a chart of this process, or null); what the
    // drop target decided.
    DropDecision HandleDrop(const QMimeData& data, const POINT& point, CGraph* source, bool drop);
    // Registers the drop target when m_bOleDrop is set.
    void RegisterDropTarget();
    bool HasDraggablePoints() const;
    void ShowLegend();
    // The status text sent while hovering at point ("Ready" outside the current curve).
    QString HoverStatusText(const POINT& point);

    CMarker* m_pMainMarker = nullptr;
    CMarker* m_pExtraMarker = nullptr;
    CMarkerPositionWnd* m_pMarkerPosWnd = nullptr;
    CLegend* m_pLegend = nullptr;
    CCurveDropTarget m_dropTarget;
    std::vector<PERMANENTMARKER> m_permanentMarkers;

signals:
    // Every owner notification, also when no notify window takes WM_GRAPH_NOTIFY.
    void notified(int code, void* p1, void* p2);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // ---- Interaction ----
    // Runs a popup at a global position; the chosen item's id, 0 when none. Hosts and tests
    // may run it differently.
    virtual unsigned ExecPopup(QMenu& menu, const QPoint& globalPos);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The recalculation a host left for the next paint (m_bRecalcOnPaint), done now: the
    // pictures handed out are as current as the one painted.
    void CatchUpRecalc();
    // The cached picture, drawn first when stale, as a view of the window's picture (valid
    // until that picture grows or goes).
    QImage BaseView();
    // The cached picture with the overlays into frame, an image of the chart's size in
    // device pixels.
    void RenderInto(QImage& frame);
    // The net's area, the plot and the curves' rectangles for the current size.
    void ApplySize();

    QPointer<QObject> m_bmpCache;   // the window's picture of the charts' cached pictures
    QPointer<QObject> m_frame;      // ... and of their frames, drawn over at every paint
    QSize m_cacheSize;              // of the cached picture in device pixels, when valid
    bool m_bCacheValid = false;     // the window's picture holds this chart's (with its owner)
    bool m_bRecalcInPaint = false;  // a paint recalculates: Redraw asks for no second paint

    // ---- Interaction state ----
    // The markers, the coordinate box, the legend and the seam, made with the chart.
    void InitInteraction();
    // Before the chart goes: the editors that would still report to it are removed, the
    // tooltip and the magnifier let go of it.
    void ReleaseInteraction();
    // The legend, the coordinate box and the placed markers in the exported picture.
    void DrawExportWindows(ChartCanvas& dc, const RECT& target);
    void LeftPress(const POINT& p);
    void LeftMove(const POINT& p, const QPoint& global);
    void LeftRelease(const POINT& p);
    void RightMove(const POINT& p);
    void RightRelease(const POINT& p);
    void Hover(const POINT& p, const QPoint& global);
    void Wheel(int direction, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const POINT& p);
    void DoubleClick(const POINT& p);
    void StartCurveDrag();
    void PaintInteraction(QImage& frame);
    void SendStatusText(const QString& text);
    LRESULT SendToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam);
    // The first curve hit at p (its index, the shown point in *shown, on a point in *onPoint),
    // curves that allow point dragging first when draggableFirst; -1 when none.
    int HitCurve(const POINT& p, bool draggableFirst, int* shown, BYTE* onPoint) const;
    RECT DragBoxRect() const;
    RECT MaxBoxRect() const;

    std::unique_ptr<IChartDialogs> m_pDialogs;
    POINT m_ptZoomAnchor;
    AxisDragMode m_axisDragMode = AXISDRAG_NONE;
    std::uint64_t m_nDragCurve = 0;       // serial of the curve of a point or curve drag
    int m_nDragRawPoint = -1;
    bool m_bCurveDragPending = false;     // a press on a curve with points: drag out on moving
    QPointer<QRubberBand> m_pMoveBand;    // the window move's rectangle on the parent
    QRect m_rcMove;                       // ... in the parent's coordinates
    QPoint m_ptMoveLast;
    int m_nWheelRemainder = 0;
    POINT m_ptPreview;                    // the cursor of a curve move preview
    bool m_bPreview = false;
    bool m_bInteractionInit = false;
};
