#pragma once
// The widget-free rules behind the chart's context menus and commands: which popup a right
// click opens, the marker item's text and what the marker command does, the log-scale refusals,
// the unit presets, the area commands of the scaling popup and the trend line. CGraph's command
// handlers (GraphCommands.cpp) ask the user and then apply these to the chart's core.
//
// Threads: the user-interface thread of the chart.

#include "chart/Curve.h"
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

class CGraphCore;

// The popups of menu 139 by position.
enum ChartPopup : int {
    POPUP_NONE = -1,
    POPUP_AXIS = 0,
    POPUP_CURVE = 1,
    POPUP_GRAPH = 2,
    POPUP_LEGEND = 3,
    POPUP_SCALING = 4,
    POPUP_TITLES = 5,
    POPUP_CURVEMOVE = 6,
};

struct ChartPopupChoice {
    int popup = POPUP_GRAPH;
    bool setsMenuAxis = false;   // the axis or titles popup, and the graph popup after an axis miss
    int menuAxis = -1;           // 0 X, 1 Y, -1 none
};

// The popup for a right click at p (client pixels): the curve hit (index or -1) first, then
// the axis line hit (0 X, 1 Y, -1), then the space left of the plot strictly between its top and
// bottom (Titles for Y), below the plot strictly between its left and right (Titles for X),
// else the graph popup.
ChartPopupChoice ChooseChartPopup(const POINT& p, const RECT& plot, int curveHit, int axisHit);

// Where the two markers sit relative to the curve C a command is about.
struct MarkerPlaces {
    bool mainVisible = false;
    bool mainOnCurve = false;
    bool extraVisible = false;
    bool extraOnCurve = false;
};

// The text of item 32776 of the curve popup.
QString MarkerCommandText(const MarkerPlaces& places);

enum MarkerAction { MARKER_HIDE_BOTH, MARKER_PLACE_EXTRA, MARKER_PLACE_MAIN, MARKER_NOTHING };
// What command 32776 does for those places.
MarkerAction ChooseMarkerAction(const MarkerPlaces& places);

// The first shown point of a curve inside its own limits (x0 <= x <= x0 + dx, y0 <= y <= y0 + dy)
// and the last one the marker dialog's slider may reach: the point before the first later point
// whose x >= x0 + dx, or the final point. False when no shown point lies inside.
bool MarkerPointRange(const std::vector<CURVE_POINT>& points, const GRAPH_LIMITS& limits, int& first, int& last);

enum LogScaleCheck { LOGSCALE_OK = 0, LOGSCALE_POINTS = 1, LOGSCALE_LIMITS = 2 };
// Switching axis (0 X, 1 Y) to logarithmic: refused when any raw point of any curve, hidden or
// not, has a coordinate on that axis of 0 or less, or when the net's lower limit is 0 or less.
// Switching back is always allowed.
LogScaleCheck CheckLogScale(const CGraphCore& core, int axis);
// Toggles the log flag of the net's axis and of every curve.
void ToggleLogScale(CGraphCore& core, int axis);

// The unit of a preset command of the Titles popup (0 seconds ... 8 ppm), -1 for any other id.
int UnitPresetOfCommand(int id);

// ---- Area commands of the scaling popup ----
// The curves that take part: visible and not locked.
std::vector<int> AreaCurveIndexes(const CGraphCore& core);
// The zoom rectangle in a curve's values: (left, bottom) gives x0, y0, (right, top) x1, y1.
// False for a rectangle without width or height or a curve without a plot.
bool AreaLimits(const CCurve& curve, const RECT& zoom, GRAPH_LIMITS& area);
// Strictly inside.
bool InsideArea(const CURVE_POINT& p, const GRAPH_LIMITS& area);
// Keeps only the raw points strictly inside (with their colour entries); a curve without such
// points keeps all of them. The curve is filtered again, marked modified and its limits become
// the area.
void KeepCurvePointsInArea(CCurve& curve, const GRAPH_LIMITS& area);
// Only selected area (32859): every taking part curve keeps its points inside its own area; the
// net's main limits and crossings become the area of the last of them.
void KeepArea(CGraphCore& core, const RECT& zoom);
// Delete selected area (32858): the raw points inside are removed with their colour entries.
// Returns the area of the last curve processed ({1, 9, 1, 9} when none took part).
GRAPH_LIMITS DeleteArea(CGraphCore& core, const RECT& zoom);
// Delete with a left shift (32862), the area taken from the current curve's mapping: the cut
// start S is the x of the first removed point of the first curve whose first raw point lies left
// of the area (the area's x0 when there is none); in each curve the kept points after its own
// removed range move left so that the first of them lands |gap| after S. A curve that removed
// nothing keeps its x values. False when the current curve gives no area.
bool DeleteAreaShift(CGraphCore& core, const RECT& zoom, double gap);

// ---- Trend line ----
enum TrendLineResult { TREND_TOO_FEW_POINTS, TREND_ADDED, TREND_NOT_FINITE };
// The trend-line curve of a curve's shown points: a copy of the curve, red, named "Линия тренда "
// and the curve's name, points off, lines on, 1001 raw points over the x span of the shown
// points, fitted with min(terms, n) coefficients. TREND_TOO_FEW_POINTS below 2 points;
// TREND_NOT_FINITE (out untouched) when the fit or a sampled value is not finite.
TrendLineResult MakeTrendLine(const CCurve& curve, int terms, CCurve& out);

// The span text of the span dialogs ("%.2f" in the C library's locale).
QString SpanText(double span);
