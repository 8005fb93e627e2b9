#pragma once
// The chart's small windows and helpers: the two point markers (CMarker), the marker
// coordinate box (CMarkerPositionWnd), the legend (CLegend), the magnifier (CZoomWnd, one per
// process in g_ZoomWnd, painted by the chart as an overlay), the in-place title and limit
// editors (CInlineEdit, CLimitEdit), the point-type combo box (CPointComboBox) and the drop
// target's state (CCurveDropTarget).
//
// Every window names its curve by the curve's serial id and looks it up in its chart on use;
// a curve that has gone leaves the window without a curve, never with a stale pointer.
// Windows are children of the chart (the limit editor of the chart's parent) and are
// deleted with it.
//
// Threads: the user-interface thread only.

#include "chart/Curve.h"
#include "platform/WinTypes.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class CGraph;
class ChartCanvas;
class QRubberBand;

struct MARKER_STYLE {
    int bNoShape = 0;
    int nOrientation = 0;
    COLORREF crFill = 0xFF0000;
    int reserved1 = 0;
    int reserved2 = 0;
    int nWidth = 10;
    int nHeight = 10;
};

struct PERMANENTMARKER {
    QString name = QStringLiteral("Marker");
    BYTE flags = 0;
};

// A drag of a small window over its parent: a rubber band on the parent follows the cursor,
// kept inside the parent's client area (the cursor is not confined); the window moves on
// release.
class WindowDragHelper {
public:
    explicit WindowDragHelper(QWidget* window) : m_window(window) {}
    ~WindowDragHelper();
    void Move(const QPoint& globalCursor);
    // True when a drag ended (the window moved).
    bool Release();
    bool Dragging() const { return m_dragging; }
    QRect DragRect() const { return m_rect; }

private:
    QWidget* m_window;
    QPointer<QRubberBand> m_band;
    QRect m_rect;          // the drag rectangle in the parent's coordinates
    QPoint m_last;         // the last global cursor
    bool m_dragging = false;
};

class CMarker : public QWidget {
    Q_OBJECT
public:
    CMarker(CGraph* graph, QWidget* parent);

    // The curve (by serial) and screen point; no repaint.
    void SetPoint(const CCurve* curve, int n);
    // Moves to screen point n; FALSE (nothing changes) when it does not exist or lies outside
    // the curve's plot (right and bottom edges inside).
    BOOL MoveToPoint(int n);
    // Places the window over its point (at (0, 0) when the point does not exist) and shows it.
    void UpdatePosition();
    // The shown point behind screen point m_nPoint; {0, 0, -2} without one.
    CURVE_POINT GetPoint() const;
    // The marker's triangle in a picture whose plot is plot (client-size factors fx, fy).
    void DrawTo(ChartCanvas& dc, const RECT& picture, const RECT& plot, double fx, double fy) const;
    void SetStyle(const MARKER_STYLE& style);
    // The marker's curve, null when it has none or the curve has gone.
    CCurve* Curve() const;
    // "Маркер х=%g y=%g" of its point.
    QString StatusText() const;

    std::uint64_t m_nCurve = 0;
    BYTE m_bFocused = 0;
    QPointer<CMarker> m_pOtherMarker;
    int m_nPoint = 0;
    CGraph* m_pGraph;
    int m_bNoShape = 0;
    int m_nOrientation = 0;
    COLORREF m_crFill = 0xFF0000;
    int m_nReserved1 = 0;
    int m_nReserved2 = 0;
    int m_nWidth = 10;
    int m_nHeight = 10;
    BYTE m_bActive = 0;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SendStatus() const;
};

class CMarkerPositionWnd : public QWidget {
    Q_OBJECT
public:
    explicit CMarkerPositionWnd(QWidget* parent);
    // The text shown; the box grows to hold it (never from inside painting).
    void SetText(const QString& text);
    // The size the text needs: its bounds from (5, 5) plus 10.
    QSize TextBoxSize() const;

    QString m_strText;
    LOGFONTA m_lfFont;
    BYTE m_bDragging = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowDragHelper m_drag{this};
};

class CLegend : public QWidget {
    Q_OBJECT
public:
    CLegend(CGraph* graph, QWidget* parent);
    // Rebuilds the list and resizes the window to its layout.
    void Relayout();
    // Shows the legend at (plot left + 10, plot top + 10) with the font of the net's graph
    // type.
    void ShowLegend();
    // The legend's popup commands 32798, 32831, 32799 and 32800; true when handled.
    bool OnCommand(unsigned id);
    // The serial ids of the curves the legend lists (every curve, in order).
    const std::vector<std::uint64_t>& LegendCurves() const { return m_legendCurves; }

    CGraph* m_pGraph;
    BYTE m_bReserved = 0;
    BYTE m_bShown = 0;
    LOGFONTA m_lfFont;
    BYTE m_bDragging = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<std::uint64_t> m_legendCurves;
    WindowDragHelper m_drag{this};
};

// The legend drawn into a picture (the export): its origin, scale factors, font.
void DrawLegendPicture(ChartCanvas& dc, const std::vector<CCurve>& curves, const LOGFONTA& font, const POINT& origin,
                       double sx, double sy);

// The magnifier's settings ("MegaZoom"), read from the profile once.
struct ZOOM_SETTINGS {
    double dZoom = 4.0;
    double dWidthMul = 0.33;
    double dHeightMul = 0.6;
    int nXOffset = 10;
    int nYOffset = 10;
    BYTE bLoaded = 0;
};
extern ZOOM_SETTINGS g_ZoomSettings;
BOOL LoadZoomSettings();

// The magnifier: which chart it shows, around which pixel, where; the chart paints it over
// its picture (Render), so no window of its own exists.
class CZoomWnd {
public:
    // Shows it over chart at the chart's top-right corner, around (x, y).
    void Show(CGraph* chart, int x, int y);
    void Hide();
    bool IsShownOn(const CGraph* chart) const { return m_bShown && m_pGraph == chart; }
    // The magnifier's place in the chart's client coordinates.
    QRect Placement() const;
    // The magnified picture: a copy of the chart's model drawn zoomed, the part around the
    // cursor, padded with white; in device pixels of the given ratio (the chart's picture's).
    QImage Render(qreal ratio = 1) const;

    QPointer<CGraph> m_pGraph;
    POINT m_ptCursor;

private:
    bool m_bShown = false;
};
// Created on first use; lives for the process.
CZoomWnd& g_ZoomWnd();
void ShowMagnifier(CGraph* chart, int x, int y);

// The title editor over the band above the plot: Enter or losing the focus commits once.
class CInlineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CInlineEdit(QWidget* parent);
    void Start(CGraph* graph, QString* text);

    QPointer<CGraph> m_pGraph;
    QString* m_pText = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Commit();
    bool m_bDone = false;
};

// The editor of one main-axis limit, 70 x 20 on the chart's parent.
class CLimitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CLimitEdit(QWidget* parent);
    ~CLimitEdit() override;
    void Start(CGraph* graph, int limit);
    // Checks and applies the text; FALSE (the editor stays, a balloon says why) on refusal.
    BOOL Apply(const QString& text);

    int m_nLimit = 0;
    QPointer<CGraph> m_pGraph;
    QString m_strStart;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Close();
    bool m_bClosing = false;
};

// The point-type combo box: eight items, the point shapes without text, 20 pixels high.
class CPointComboBox : public QComboBox {
    Q_OBJECT
public:
    CPointComboBox(CGraph* graph, QWidget* parent);
    // The curve whose point type it edits; the items are drawn with its pen.
    void SetCurve(const CCurve* curve);
    void FillItems(int count = 8);

    QPointer<CGraph> m_pGraph;
    std::uint64_t m_nCurve = 0;
};

// The drop target's state: the chart that started the drag now in progress.
struct CCurveDropTarget {
    QPointer<CGraph> m_pDragSource;
};
