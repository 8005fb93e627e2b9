#pragma once
// The widget-free decisions of the chart's mouse and keyboard handling and of its small
// windows: the wheel, the right-button axis drag, the double-click dispatch and the zones of
// the in-place limit editor, the zoom commands over a rectangle, the limit editor's checks,
// the drop target's choice, the marker triangles, the legend's layout and the magnifier's
// source area. CGraph (Graph.h) and the windows of GraphWindows.h call these and only move
// widgets and paint; tests call them directly.
//
// Pixels are client coordinates of the chart; RECT edges are exclusive on the right and
// bottom as everywhere in the chart, but "inside the plot" counts the right and bottom edges
// as inside (the curves' own rule, PtOutsideRect).
//
// Threads: the user-interface thread (the functions that take a chart change it).

#include "chart/Curve.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CGraphCore;
class CGraphNet;

// ---- Wheel -----------------------------------------------------------------------------

struct WheelInput {
    int direction = 1;          // 1: a notch away from the user, -1 towards the user
    double step = 1;            // the tick step of the Y axis the wheel works on
    bool leftOrCtrl = false;    // left button or Ctrl held: shift the Y range by a tenth step
    bool zoomAround = false;    // right button, Shift or middle button: zoom around the cursor
    bool bandMode = false;      // the first curve is in band mode: X zoom around the cursor
    POINT cursor;
    RECT plot;
    BYTE logX = 0;
    BYTE logY = 0;
    BYTE reversedX = 0;
};

struct WheelResult {
    enum Action { None, Change, Recalc };
    Action action = None;
    GRAPH_LIMITS limits;        // the new limits of the axis (Change)
    bool moveCursor = false;    // put the cursor on the plot's centre
};

// The wheel's new limits for the axis showing `limits` on the plot. Nothing changes when the
// cursor is outside the plot in the zoom forms, when a value has no place on a log axis, or
// when the Y span would not stay positive (in the plain and in the Ctrl form). A zoom out
// with a log axis asks for recalculation instead.
WheelResult WheelZoom(const GRAPH_LIMITS& limits, const WheelInput& in);

// The limits a curve takes when the axis it stands on went from `before` to `after` by a wheel
// step. A curve on the axis's own scale takes the same change; a curve with its own limits
// (`own`) takes it in proportion to its own span, so that both scales keep their shape. A
// coordinate whose span would not stay positive keeps the curve's old range (the step is
// refused for that curve), so no scale turns upside down.
GRAPH_LIMITS WheelFollow(const GRAPH_LIMITS& curve, const GRAPH_LIMITS& before, const GRAPH_LIMITS& after, bool own);

// ---- Right-button axis drag ---------------------------------------------------------------

enum AxisDragMode { AXISDRAG_NONE = 0, AXISDRAG_X = 1, AXISDRAG_Y = 2, AXISDRAG_XY = 3 };

// The mode a right drag starting at p takes: right of the plot's left edge and below its
// bottom X; left of the plot and not below its bottom Y; inside the plot both; anywhere else,
// or with a log axis, none.
AxisDragMode AxisDragModeAt(const POINT& p, const RECT& plot, BYTE logX, BYTE logY);

// Whether a drag from press to cursor has reached the 3-pixel threshold in either direction.
bool AxisDragStarted(const POINT& press, const POINT& cursor);

// The limits of a drag from press to cursor over the plot from the limits saved at its start:
// X moves x0 by the cursor's horizontal movement, Y moves y0 by its vertical movement.
GRAPH_LIMITS AxisDragShift(AxisDragMode mode, const POINT& press, const POINT& cursor, const RECT& plot,
                           const GRAPH_LIMITS& saved);

// ---- Double-click and the limit editor --------------------------------------------------

// Where the four limit texts stand (the net records them while drawing).
struct LimitAnchors {
    POINT yTop;      // the plot's top-left
    POINT yBottom;   // the plot's bottom-left
    POINT xStart;    // the plot's bottom-left
    POINT xEnd;      // the plot's bottom-right
};

LimitAnchors LimitAnchorsOf(const CGraphNet& net);

enum LimitIndex { LIMIT_X_MIN = 0, LIMIT_X_MAX = 1, LIMIT_Y_MIN = 2, LIMIT_Y_MAX = 3 };
// The axis of a limit: 0 X, 1 Y.
inline int LimitAxis(int limit) { return limit == LIMIT_X_MIN || limit == LIMIT_X_MAX ? 0 : 1; }

// The limit a double-click at p edits (the first zone that matches: Y maximum within 10
// pixels of the top anchor, Y minimum up to 20 above the bottom anchor, X minimum and X
// maximum up to 20 below it; each within 20 pixels horizontally), or -1. editorAt gets the
// editor's top-left: the anchor, 70 pixels left of it for the X maximum.
int EditLimitZone(const POINT& p, const LimitAnchors& anchors, POINT* editorAt);

enum DblClickAction {
    DBLCLK_CURVE,          // a curve's point is under the cursor
    DBLCLK_NET_X,          // the net settings on the X axis line
    DBLCLK_NET_Y,          // ... on the Y axis line
    DBLCLK_LIMIT,          // the limit editor
    DBLCLK_Y_OFFSET,       // toggles the Y offset mode
    DBLCLK_TITLE,          // the title editor
    DBLCLK_AUTOSCALE,      // autoscale and GN_DBLCLK
};

// The double-click's target after an annotation text: curveHit first, then the axis line the
// net hit (-1 none, 0 X, 1 Y), a limit zone (-1 none), left of the plot between its top and
// 20 pixels above its bottom, above the plot, anything else.
DblClickAction DblClickTarget(const POINT& p, bool curveHit, int crossHit, int limitZone, const RECT& plot);

// ---- Zoom to a rectangle ------------------------------------------------------------------

// "Увеличить": the main limits from the rectangle's corners through the current curve's
// mapping; curves without own limits take them, those with own limits the new X range and,
// with m_bKeepOwnScale, their own Y range from the rectangle (span 1 when 0), else their y0
// moved by the main shift and the main dy. With m_bSingleMarkerReadout the readouts are
// emptied and the main marker hidden. Relayout, GN_LIMITSCHANGED, GN_CURVESCHANGED. False
// (nothing changed) without curves, for an empty rectangle or a zero span.
bool ZoomInToRect(CGraphCore& graph, const RECT& rect);
// "Увеличить все": the main limits from the rectangle through the net's linear mapping of
// the plot; curves with own limits are zoomed in proportion within their own limits.
bool ZoomAllToRect(CGraphCore& graph, const RECT& rect);
// Keeps only the raw points strictly inside the limits (and their colour entries) when any
// are; the curve is marked modified and takes the limits.
void KeepPointsInRect(CGraphCore& graph, int curve, const GRAPH_LIMITS& limits);
// Adds value to y of every raw point of every visible curve strictly inside the rectangle
// through that curve's mapping; the curves are marked modified. The number of points moved.
int RaisePointsInRect(CGraphCore& graph, const RECT& rect, double value);

// The measuring text of a zoom rectangle: corner values with the axes' units and formats,
// dx as "%.2f" or a duration on a date-time axis, dy as "%.2f".
QString ZoomRectText(CGraphCore& graph, const RECT& rect);

// The value at a pixel on the main axes (the net's limits, log flags and mirrored X). False
// when the pixel has no value there (empty plot, a log axis without a positive range).
bool GraphPixelToValue(const CGraphNet& net, const POINT& pixel, double& x, double& y);

// ---- The limit editor's checks -------------------------------------------------------------

// A number the user typed: either decimal separator, surrounding blanks allowed, nothing else
// after it; false (value untouched) for anything that is not wholly a finite number.
bool ParseUserNumber(const QString& text, double& value);

// The text of a value on an axis: on a date axis (seconds since 1970) its local date and time
// as "15.12.26 23:03:08"; elsewhere, and for a value that has no date (not above 0, beyond
// the year 9999), "%g".
QString AxisValueText(double value, bool date);
// Reads a value typed on an axis: on a date axis a local date and time "dd.mm.yy hh:mm:ss"
// (a four-digit year and leaving out the seconds also do), and on any axis a number as
// ParseUserNumber reads it. False (value untouched) for anything else, such as 31.02.
bool ParseAxisValue(const QString& text, bool date, double& value);

// The text the editor starts with for a limit: AxisValueText of its value, date the edited
// axis being a date axis. It may be shorter than the value; the apply compares with this
// text, so Enter on it unchanged moves no limit.
QString LimitEditText(const GRAPH_LIMITS& limits, int limit, bool date = false);

struct LimitApplyResult {
    bool close = false;      // the editor closes (TRUE of the apply)
    bool changed = false;    // limits holds new limits to set
    GRAPH_LIMITS limits;
    QString refusal;         // the balloon's text when refused
};

// The check of a typed limit against the main limits: empty or unchanged text closes and
// changes nothing; text that is no number, a non-positive value on a log axis, or a minimum
// not below the maximum (or a maximum not above the minimum) is refused with its text. On a
// date axis (date) the text may also be a date and time (ParseAxisValue).
LimitApplyResult ApplyLimitText(int limit, const QString& text, const QString& startText, const GRAPH_LIMITS& limits,
                                BYTE logX, BYTE logY, bool date = false);

// ---- Drop target -------------------------------------------------------------------------

enum DropFormat { DROPFORMAT_NONE, DROPFORMAT_CURVE, DROPFORMAT_GRAPH };
// The first of "DropCurve" and "DropGraph" in the data's format list.
DropFormat FindDropFormat(const QStringList& formats);

enum DropAction {
    DROP_NOTHING,
    DROP_COPY_CURVE,            // append a copy of the dragged curve to the target
    DROP_FORWARD_MOVE,          // the source chart gets a mouse move with the left button
    DROP_FORWARD_RELEASE,       // the source chart gets a left-button release
};

struct DropDecision {
    enum Effect { EffectNone, EffectCopy, EffectMove };
    Effect effect = EffectNone;
    DropAction action = DROP_NOTHING;
};

// Drag over (drop false) or drop (drop true) of the format on the target chart; onSource: the
// target is the chart that started the drag; hasSource: a chart of this process started it;
// sameParent: target and source have the same parent window.
DropDecision DecideDrop(DropFormat format, bool drop, bool onSource, bool hasSource, bool sameParent);

// ---- Markers -----------------------------------------------------------------------------

// The triangle of a marker window w x h: orientation 0 apex down at the bottom middle, 1 apex
// up at the top middle (halves are integer divisions).
std::vector<POINT> MarkerTriangle(int width, int height, int orientation);
// The triangle a placed marker draws into a picture: its point mapped linearly with the
// curve's limits onto plot, (client width x fx) x (client height x fy) pixels.
std::vector<POINT> MarkerPictureTriangle(const CURVE_POINT& point, const GRAPH_LIMITS& limits, const RECT& plot,
                                         const SIZE& markerSize, double fx, double fy, int orientation);

// ---- Legend --------------------------------------------------------------------------------

struct LegendRow {
    int curve = 0;     // index into the chart's curves
    int top = 0;
    int height = 0;
    int middle = 0;    // the sample line's row
};

struct LegendLayout {
    std::vector<LegendRow> rows;
    SIZE size;         // the window's size: widest row + 7, last row's bottom + 7
};

// The rows of the visible curves from y 5 down, one text height each, and the size: width
// max(20, text width + 30) + 7, height rows' bottom + 7. measure gives a name's text size.
LegendLayout LayoutLegend(const std::vector<CCurve>& curves, const std::function<SIZE(const QString&)>& measure);

// ---- Magnifier -----------------------------------------------------------------------------

struct MagnifierSource {
    POINT offset;      // the top-left of the shown part in the zoomed picture (never negative)
    SIZE picture;      // the zoomed picture, widened so the shown part fits (white padding)
};

// The part of a zoomed picture of zoomedSize that a magnifier of client size cw x ch shows
// around the pixel (px, py).
MagnifierSource MagnifierSourceAt(double px, double py, int cw, int ch, const SIZE& zoomedSize);
