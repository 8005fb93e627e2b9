#pragma once
// CQTXGridCtrl: the grid window. A Qt scroll area (painting with QPainter, not an item view)
// whose grid part is CQTXGrid; it is the grid's host (GridHost.h) and a MessageReceiver, so
// editors post their navigation keys to it and it sends the WM_QTXGRID_* notifications to
// its parent (the nearest ancestor widget that is a MessageReceiver, unless SetNotifyWindow
// names another receiver).
//
// The widget only paints and forwards input: the viewport is painted from a cached image
// (one per window, shared by its grids) into which the dirty parts are drawn by
// CQTXGridCore::Draw; the column-resize tracking line is painted over the cached image. A paint
// that finds the window's image too small for the grid (the first one in a new window, mostly)
// draws the cells straight into the window instead, with the same pixels, and the image is made
// in the next turn of the event loop, so that the first paint touches no more memory than the
// window's own pixels. Mouse, wheel, key and scroll-bar input go to the grid's
// handlers (Grid.h) with the coordinates and codes of the original window messages.
//
// Subclasses (the workbench's grid control, the chart's data table) derive from this class,
// keep their rows, call SetRowCount and override the grid slots; they may override
// PreTranslateMessage (key routing), OnCommand and OnScroll, and call OnKeyDown,
// OnLButtonDown and OnLButtonUp from their own handlers. A subclass that wants the running
// edit committed when it goes away calls EndEdit(TRUE) in its own destructor: by the time this
// class's destructor runs, the subclass's slots are gone.
//
// User-interface thread only.

#include "framework/grid/Grid.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QRegion>

#include <memory>

class QScrollBar;

// The class library's edit command ids.
constexpr UINT ID_EDIT_COPY = 0xE122;
constexpr UINT ID_EDIT_CUT = 0xE123;
constexpr UINT ID_EDIT_PASTE = 0xE125;
constexpr UINT ID_EDIT_UNDO = 0xE12B;

class CQTXGridCtrl : public QAbstractScrollArea, public CQTXGrid, public CQTXGridHost, public MessageReceiver {
    Q_OBJECT
public:
    // style: the QTXGS_ switches in the low word (WS_HSCROLL and WS_VSCROLL are always added).
    explicit CQTXGridCtrl(QWidget* parent = nullptr, DWORD style = 0);
    ~CQTXGridCtrl() override;

    // Places the window, takes the style and the control id, shows it, and gives the focus
    // cell its editor. The extended style is accepted for the callers' sake (the frame is
    // always the sunken client edge).
    BOOL Create(DWORD exStyle, DWORD style, const RECT& rect, QWidget* parent, UINT id);
    DWORD GetStyle() const { return m_dwStyle; }
    void SetStyle(DWORD style);
    UINT GetDlgCtrlID() const { return m_nControlId; }
    void SetDlgCtrlID(UINT id) { m_nControlId = id; }
    void SetNotifyWindow(HWND hwnd) { m_hNotify = hwnd; }

    // The window's own operations.
    virtual BOOL OnScroll(UINT code, int pos, BOOL doScroll);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // TRUE eats the key message (the grid's routing by default).
    virtual BOOL PreTranslateMessage(GRID_MSG& msg);
    BOOL IsEditCommandEnabled(UINT id);

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Used by the editors (CellEditors.h).
    bool RouteEditorKey(QWidget* editor, GRID_MSG& msg, Qt::KeyboardModifiers modifiers);
    void PostKeyToGrid(UINT vk, LPARAM lParam);
    void NoteModifiers(Qt::KeyboardModifiers modifiers) { m_modifiers = modifiers; }
    void TakeFocusFromEditor();
    QWidget* EditorParent() const;

    // ---- CQTXGridHost ----
    UINT GetGridStyle() const override { return m_dwStyle; }
    RECT GetClientRect() const override;
    bool WindowExists() const override { return true; }
    bool IsScrollBarShown(bool vertical) const override;
    int GetScrollBarExtent(bool vertical) const override;
    bool CanScroll(bool vertical) const override;
    void ShowScrollBar(bool vertical, bool show) override;
    void SetScrollBarRange(bool vertical, int maxPos, int pageStep) override;
    void SetScrollBarPos(bool vertical, int pos) override;
    void InvalidateRect(const RECT* rect) override;
    void UpdateWindow() override;
    void ScrollWindowContents(int dx, int dy) override;
    void SetGridFocus() override;
    void SetMouseCapture(bool capture) override { m_bCapture = capture; }
    bool HasMouseCapture() const override { return m_bCapture; }
    bool IsKeyDown(UINT vk) const override;
    HWND GetGridHandle() const override { return GetSafeHwnd(); }
    WPARAM GetGridObject() const override;
    HWND GetNotifyWindow() const override;
    int GetTextHeight(const LOGFONTA& font) const override;
    SIZE MeasureText(const LOGFONTA& font, const QString& text, UINT format, int width) const override;
    CQTXCellCtrl* NewCellCtrl(int kind) override;
    void ShowResizeCursor(bool show) override;
    void SetTrackingLine(int x) override;
    void ShowToolTip(const QString& text, POINT where) override;
    void HideToolTip() override;
    bool IsToolTipVisible() const override;
    bool IsPointOverGrid(POINT client) const override;
    // Keeps the window at least tall enough for its header rows and three rows.
    void OnRowGeometryChanged() override;
    static constexpr int kMinimumVisibleRows = 3;

    // The painted picture of the client area (for printing previews and tests), in the
    // window's device pixels, or in those of the given ratio.
    QImage RenderClient();
    QImage RenderClient(qreal ratio);
    int TrackingLineX() const { return m_nTrackingX; }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    // Handles a key press aimed at the grid window itself; true when it was eaten.
    bool HandleGridKey(QKeyEvent* event);
    UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
    bool IsOwnEditor(QWidget* widget) const;

private:
    void OnScrollAction(bool vertical, int action);
    void RepositionEditorAfterResize();
    // The grid's place in the window's grid picture, in device pixels.
    QRect PicturePlace() const;
    // Paints the asked region's cells straight into the viewport's paint device, on the
    // device pixels the window's grid picture would give them.
    void PaintIntoWindow(const QRegion& asked);
    void DrawCells(QPainter& painter, const QRegion& region);
    // The device pixels (of the viewport, at ratio) that the logical rectangle touches.
    static QRect DevicePixels(const QRect& r, qreal ratio);
    // Moves the viewport's painter so that the viewport's top left falls on the device pixel
    // where a copy of the picture starting at the viewport's device pixel first puts it.
    static void SnapToDevicePixels(QPainter& painter, QPoint first);
    void PaintTrackingLine(QPainter& painter);
    // Makes the window's grid picture large enough for this grid in a turn of its own.
    void PreparePicture();

    DWORD m_dwStyle = 0;
    UINT m_nControlId = 0;
    HWND m_hNotify = nullptr;
    QPointer<QObject> m_picture;   // the window's grid picture, owned by the window
    bool m_bPicturePending = false;   // PreparePicture's turn is queued
    QSize m_cacheSize;   // the viewport's size when the window's grid picture was last drawn
    QRegion m_dirty;     // what of the window's grid picture is not this grid's present view
    QRegion m_overlayOnly;   // repaints asked for by the tracking line alone
    int m_nTrackingX = -1;
    bool m_bCapture = false;
    bool m_bToolTipShown = false;
    bool m_bQuietFocus = false;
    Qt::KeyboardModifiers m_modifiers;
    QPointer<QWidget> m_lastFocus;
    QMetaObject::Connection m_focusConnection;
    mutable LOGFONTA m_metricsFont;
    mutable std::unique_ptr<QFontMetrics> m_pMetrics;
};
