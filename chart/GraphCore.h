#pragma once
// The chart's state and rules without a window: the public members hosts write (curves, net,
// option bytes, marker positions), recalculation and autoscale, limits and spans, the marker,
// level and line state with the readouts, value-to-pixel mapping, curve deletion, the layout
// of the plot and the drawing of the picture through a ChartCanvas. CGraph (Graph.h) is this
// class on a widget: it supplies the window hooks below (existence, client rectangle, redraw,
// overlay refresh, notification, the delete question) and paints the picture.
//
// Drawing model: DrawBase paints background, net, curves and the data-table highlight (the
// cached picture); DrawOverlays paints marker lines with their readouts, the dotted vertical
// line, the level lines and the difference labels over it. Everything transient is overlay
// state, never drawn outside painting.
//
// Host protocol (the workbench's live-measurement and log pages):
//   1. graph->m_curves.clear();
//   2. the seven option bytes m_bKeepOwnScale, m_bSingleMarkerReadout, m_bStepReadout,
//      m_bReadoutAllCurves, m_bNoContextMenu, m_bCurveScales, m_bAutoScaleFromZero = 1 and
//      graph->m_net.m_nXUnit = UNIT_DATETIME;
//   3. m_curves.push_back(prepared) per curve (colour, m_strName, m_bOwnLimits 1);
//   4. m_curves[i].m_Points.push_back({seconds since 1970, y, -2}), m_bVisible, optionally
//      SortPoints(0, 1);
//   5. Recalc(). Clearing is m_curves.clear() and Recalc().
//
// Threads: the user-interface thread only; no lock (the original's two critical sections
// guarded nothing that another thread reached).

#include "chart/AxisFit.h"
#include "chart/ChartCanvas.h"
#include "chart/Curve.h"
#include "chart/GraphNet.h"
#include "chart/GraphTypes.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

class CGraphCore {
public:
    static constexpr int kTitleLength = 127;

    CGraphCore();
    virtual ~CGraphCore();
    CGraphCore(const CGraphCore&) = delete;
    CGraphCore& operator=(const CGraphCore&) = delete;

    // The defaults of a new chart (title "Graph", options 0, readouts on, markers at -1, the
    // fixed limits and spans of the net's graph type).
    void Init();

    // ---- Window hooks (no window here: nothing is drawn or sent) ----
    virtual bool HasWindow() const { return false; }
    virtual RECT ClientRect() const { return m_net.m_rcArea; }
    // The whole picture changed: the cached image is stale.
    virtual void Redraw() {}
    // Only the overlays changed.
    virtual void RefreshFromCache() {}
    // The owner notification; the answer of the notification target, 0 without one.
    virtual LRESULT Notify(int code, void* p1 = nullptr, void* p2 = nullptr);
    // The question before a curve is deleted; true deletes.
    virtual bool ConfirmDeleteCurve(const QString& curveName);

    // ---- Recalculation and autoscale ----
    // Filters every curve, OnRecalc, then decade limits when a curve is logarithmic and no
    // fixed Y limits are set. TRUE.
    BOOL Recalc();
    // Autoscale of both Y axes, redraw, GN_LIMITSCHANGED and GN_CURVESCHANGED. 1.
    int OnRecalc();
    // Fits X and Y axis `axis` (0 main, 1 second) to the visible curves of that axis (the
    // arithmetic is FitAxis and FitCurve, AxisFit.h). No curves: the limits stay, the curves'
    // scale columns go and the plot is laid out again.
    void AutoScale(int axis);
    // The chart's options for the fit of an axis.
    AxisFitOptions FitOptions(int axis) const;
    // Decade limits of logarithmic axes, merged only for the axes that are logarithmic and
    // had a positive range. FALSE when nothing was merged.
    BOOL AutoScaleLog();
    // RoundRange (AxisFit.h) with log as a byte. TRUE.
    static BOOL RoundLogRange(double lo, double hi, double* outLo, double* outHi, BYTE log);
    // axis -1 both, 0 main, 1 second.
    void SetLimits(const GRAPH_LIMITS& limits, int axis);
    void SetYSpan(double span, BOOL redraw, int axis);
    void RecalcFitScalerReplacements();
    void AddScalerReplacement(double value, const QString& name, BYTE axis);
    void RemoveAllScalerReplacements();

    // ---- Titles ----
    void SetTitle(const QString& title, BOOL redraw);
    void SetXUnitTitle(const QString& text);
    void SetYUnitTitle(const QString& text, BOOL second);

    // ---- Layout ----
    // Extra scales, plot rectangle, curves fitted to it, redraw. 0 without a window or when
    // the plot would be 9 pixels or less (the curves keep their rectangles).
    int Relayout();
    void LayoutForRect(const RECT& outer, BOOL relayout);
    // The plot rectangle from running the net's drawing on an off-screen image (a window
    // must exist for fonts; otherwise the stored m_rcPlot).
    RECT GetPlotRect();
    int BuildAdditionalDataLimits();
    int GetCurveAxisOffset(int curve) const;
    // The left edge of the column a curve's scale takes: the next scale's axis line, or the
    // net area's left edge for the leftmost scale and the main one.
    int GetCurveColumnLeft(int curve) const;

    // ---- Curves ----
    // Deletes the current curve (asks first with ask). The only curve is kept, emptied.
    void DeleteCurve(BYTE ask);
    // The curve with that serial id, or null (it was deleted or replaced).
    CCurve* FindCurve(std::uint64_t serial);

    // ---- Markers, levels, readouts ----
    // y of a curve (-1 current) at m_dMainMarkerX; FALSE with 0 when there is none. Equal x
    // of two neighbours gives the later point's y; with m_bStepReadout the point at or
    // before x.
    BOOL GetValueAtMarker(double* out, int curve);
    void RefreshMarkerValues();
    // Value to pixel on the plot; FALSE when it has none (non-positive on a log axis, empty
    // range, non-finite result).
    BOOL XToPixel(double x, const GRAPH_LIMITS& limits, double* out) const;
    BOOL YToPixel(double y, const GRAPH_LIMITS& limits, double* out) const;
    // The message handlers: mode -1 forces, 1 hides or empties.
    void SetMainMarker(double x, LPARAM mode);
    void SetExtraMarker(double x, LPARAM mode);
    void SetLevel(int level, double y, LPARAM mode);
    void SetVLine(double x, LPARAM mode);
    // The data-table selection {first column, first row, last column, last row} of a curve's
    // points; null curve clears.
    void HighlightPoint(const CCurve* curve, const int selection[4]);
    // Dispatch of the inbound WM_GRAPH_* messages by number; 1 for a handled one, 0 else.
    LRESULT HandleGraphMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- Drawing ----
    // The cached picture: background, net, curves, highlight, into rect (rect's origin is
    // the client's). The net's area is put back afterwards.
    void DrawBase(ChartCanvas& dc, const RECT& rect);
    void DrawOverlays(ChartCanvas& dc);
    void Draw(ChartCanvas& dc, const RECT& rect);
    // The picture for the bitmap file: net and curves scaled to target (at most 7 times),
    // never dark, black curves with black; the markers, levels and differences. The chart's
    // state is unchanged afterwards.
    void DrawExport(ChartCanvas& dc, const RECT& target, BOOL black, BOOL scaled);
    // The default bitmap file name: the title up to the first of : \ / * ? & " left-trimmed,
    // or "graph", with ".bmp".
    static QString DefaultBitmapFileName(const QString& title);

    // ---- Members (hosts write them directly) ----
    double m_dLevel1 = 0;
    double m_dLevel2 = 0;
    CGraphNet m_net;
    std::vector<CCurve> m_curves;
    std::uint64_t m_nLinkedCurve = 0;   // serial of the curve linked for the status text, 0
    int m_nCurCurve = 0;
    RECT m_rcCreate;
    CURVE_POINT m_fixedYRange;   // x minimum, y maximum
    QString m_strTitle;
    COLORREF m_crMarkerLine = 0x0000FF;
    int m_nCommandLocks = 0;
    int m_nUndoPos = -1;
    int m_nPrecision = 3;
    BYTE m_bDrawingObject = 0;
    BYTE m_bMovingObject = 0;
    BYTE m_bDraggingCurve = 0;
    BYTE m_bDraggingPoint = 0;
    BYTE m_bShiftX = 0;
    BYTE m_bShiftY = 0;
    BYTE m_bShiftStarted = 0;
    BYTE m_bSkipFirstMove = 0;
    BYTE m_bMainMarkerShown = 0;
    BYTE m_bExtraMarkerShown = 0;
    BYTE m_bVLineShown = 0;
    BYTE m_bLevel1Shown = 0;
    BYTE m_bLevel2Shown = 0;
    BYTE m_bMaximized = 0;
    BYTE m_bInteractive = 1;
    BYTE m_bFixedYLimits = 0;
    BYTE m_bFixedXLimits = 0;
    BYTE m_bRoundLimits = 0;
    BYTE m_bOwnScaleIndividual = 0;
    BYTE m_bKeepOwnScale = 0;
    BYTE m_bMagnifierOnPointDrag = 0;
    BYTE m_bMagnifierOnDrag = 0;
    BYTE m_bZoomWithoutMenu = 0;
    BYTE m_bSingleMarkerReadout = 0;
    BYTE m_bStepReadout = 0;
    BYTE m_bReadoutAllCurves = 0;
    BYTE m_bNoContextMenu = 0;
    BYTE m_bCurveScales = 0;
    BYTE m_bDayRangeX = 0;
    CURVE_POINT m_fixedXRange;
    std::vector<GLOBAL_MARKER_INTERSECTION> m_markerReadouts;
    BYTE m_bRecalcOnPaint = 0;
    BYTE m_bMaxBoxPressed = 0;
    double m_dExtraMarkerValue = 0;
    BYTE m_bDragBoxHot = 0;
    BYTE m_bMaxBoxHot = 0;
    POINT m_ptLast;
    POINT m_ptPress;
    BYTE m_bMovingWindow = 0;
    RECT m_rcZoom;
    int m_nMenuAxis = 0;
    RECT m_rcRestore;
    RECT m_rcHighlight;
    BYTE m_bHighlightShown = 0;
    std::uint64_t m_nHighlightCurve = 0;   // serial of the highlighted curve
    COLORREF m_crBackground = 0xFFFFFF;
    BYTE m_bUserSizing = 0;
    BYTE m_bOleDrop = 0;
    BYTE m_bSkipContextMenu = 0;
    BYTE m_bMainMarkerReadout = 1;
    BYTE m_bExtraMarkerReadout = 1;
    double m_dMainMarkerX = -1.0;
    double m_dExtraMarkerX = -1.0;
    double m_dVLineX = 0;
    int m_nDragIndex = 0;
    double m_dAxisSpanY[2] = {0, 0};
    double m_dAxisSpanX = 0;
    BYTE m_bZoomRect = 0;
    BYTE m_bShowGraph = 1;
    std::vector<GRAPH_LIMITS> m_dragLimits;
    BYTE m_bAutoScaleFromZero = 0;

    // The zoom-menu mode of the process ("Graph"/"ZoomMenuMode"), -1 until the first Init.
    static int s_nZoomMenuMode;

protected:
    // A vertical line at an x of the plot that the host's messages move, show and hide: the
    // extra marker or the dotted line.
    struct VerticalLine {
        double CGraphCore::*x;
        BYTE CGraphCore::*shown;
        bool redrawOnHide;                 // hidden, the whole picture is drawn again, not only the overlays
        void (CGraphCore::*moved)();       // after the line took a new x; null for nothing
    };
    // Mode 1 hides the line (a hidden one stays as it is); a line shown at x moves only with
    // mode -1; else the line takes x and shows, and the overlays are drawn again.
    void SetLine(const VerticalLine& line, double x, LPARAM mode);
    // The value of the current curve at the extra marker, when its readout is on.
    void ReadExtraMarkerValue();
    // The limits a readout's marker line and row use.
    GRAPH_LIMITS ReadoutLimits(const GLOBAL_MARKER_INTERSECTION* readout) const;
    void DrawMarker(ChartCanvas& dc, double x, bool showValue, GLOBAL_MARKER_INTERSECTION* readout, bool showLabel,
                    double sx, double sy, bool drawLine, std::size_t readoutIndex, COLORREF colour);
    void DrawMarkerLine(ChartCanvas& dc, int column);
    void DrawLevelLine(ChartCanvas& dc, int row, GLOBAL_MARKER_INTERSECTION* readout, std::size_t readoutIndex);
    // The arrow between the values of the two markers; false when there is nothing to draw.
    bool DrawMarkerDifference(ChartCanvas& dc, int* column, int* row, bool measureOnly);
    bool DrawLevelDifference(ChartCanvas& dc, int* column, int* row, bool measureOnly, const LOGPEN& pen);
    void DrawLevelDifferenceLabel(ChartCanvas& dc, int column, int row);
    // A boxed label: kind 0 beside Y axis 1 at curve's scale, 1 right of the plot, 2 below
    // the X axis; colours by kind and curve. Leaves the label font and the text colours set
    // (the pictures that draw labels save the canvas around them all).
    void DrawAxisLabel(ChartCanvas& dc, const QString& text, double column, double row, double sx, double sy,
                       int curve, int kind);
    RECT MeasureLabel(ChartCanvas& dc, const QString& text, int column, int row, int kind);
    // The box moved clear of the labels already placed in this picture: a label beside a Y
    // scale moves outward (left for kind 0, not past minLeft; right for kind 1), below the
    // label it meets when there is no room that way.
    RECT ClearOfPlacedLabels(RECT box, int kind, int minLeft) const;
    void DrawLevels(ChartCanvas& dc, double sx, double sy);
    void DrawHighlight(ChartCanvas& dc, const RECT& clip);
    void DrawArrow(ChartCanvas& dc, int column, int row1, int row2, bool printer);
    int FindCurveIndex(const CCurve* curve) const;

    // The labels one picture (overlays or export) has placed so far: readouts of several
    // curves stand side by side instead of covering each other. Emptied as a picture starts,
    // by StartLabels.
    struct PlacedLabel {
        RECT box;
        QString text;
        COLORREF textColour = 0;
        COLORREF background = 0;
        POINT textAt{};
        LOGFONTA font;
    };
    std::vector<PlacedLabel> m_placedLabels;
    // The label texts as the pictures laid them out: a readout whose value stays from one
    // move of the marker to the next is not shaped again.
    ShapedTextCache m_labelTexts;
    // The marker's X value text of this picture (every readout of the marker names it).
    struct XLabel {
        bool valid = false;
        double x = 0;
        QString text;
    };
    XLabel m_xLabel;
    // The net's scale texts a label of this picture has hidden (one byte per text), and the
    // colour under the scales that hides them.
    std::vector<std::uint8_t> m_hiddenScaleTexts;
    COLORREF m_scaleGround = 0xFFFFFF;
    void StartLabels(ChartCanvas& dc, COLORREF ground, double sy);
    // The font of the labels at the vertical scale factor.
    LOGFONTA LabelFont(double sy) const;
    void DrawPlacedLabel(ChartCanvas& dc, const PlacedLabel& label);
    // A label's box gives no scale text room to show cut or run into it: every scale text
    // the box meets (or comes within a few pixels of, side by side) is hidden whole, and the
    // labels already placed over such a text are drawn again.
    void HideScaleTextsUnder(ChartCanvas& dc, const RECT& box);
};
