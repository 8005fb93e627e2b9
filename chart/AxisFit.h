#pragma once
// The limits autoscale gives an axis, as pure functions of the ranges of the curves on it and
// the chart's options, so that CGraphCore::AutoScale only gathers the ranges and stores the
// results, and the tests read the arithmetic without a chart. X is shared by the curves of
// both Y axes; each Y axis is fitted on its own.
//
// Date ranges (the day range of X) use the local time zone.
//
// Threads: any; the functions keep no state.

#include "chart/Curve.h"

#include <optional>
#include <vector>

// A visible curve of the axis being fitted.
struct AxisFitCurve {
    bool hasRange = false;   // it has a counted point; the range below is its data range
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    bool ownLimits = false;
    bool barsWithoutHeights = false;   // bars up from the axis: no margin above and below
};

// Fixed limits of the chart: from .. to.
struct AxisFitRange {
    double from = 0;
    double to = 0;
};

// The chart's options that shape the fit.
struct AxisFitOptions {
    int axis = 0;                // 0 main, 1 second Y axis
    double ySpan = 0;            // the axis's fixed Y span, 0 without one
    double xSpan = 0;            // the fixed X span, 0 without one
    bool dayRangeX = false;      // X runs over whole local days
    bool fixedYLimits = false;   // the main axis keeps fixedY
    bool fixedXLimits = false;
    AxisFitRange fixedY;
    AxisFitRange fixedX;
    bool roundLimits = false;
    bool logX = false;
    bool logY = false;
    bool fromZero = false;       // every range is made to touch 0
    bool keepOwnScale = false;
    bool ownScaleIndividual = false;
    // The y of the newest counted point of the chart's first curve: with a fixed span that the
    // ordinary curves' data exceed, the axis follows it. Needed only with a Y span.
    std::optional<double> newestY;
    // The main axis's limits, whose X a second axis takes while curves of the main axis are
    // visible.
    std::optional<GRAPH_LIMITS> sharedX;
};

// The fit of an axis.
struct AxisFit {
    bool any = false;              // a curve had a range; false leaves every limit as it was
    GRAPH_LIMITS limits;           // the axis's limits, the ordinary curves' limits
    double mainDy = 0;             // dy before it was made to touch 0
    bool ordinaryCurves = false;   // a curve without own limits had a range: all curves take limits
    bool noMargin = false;         // a bar curve without heights stands on the axis
    double widestSpan = -1;        // the largest Y span of the own-limits curves
};

// Fits X and Y of options.axis to curves: the ordinary curves' ranges when there are any,
// else the own-limits curves' X and the widest of their Y ranges; then the spans, day range,
// fixed limits, margins (1/40 of the span each side), rounding and zero as the options say.
AxisFit FitAxis(const std::vector<AxisFitCurve>& curves, const AxisFitOptions& options);

// The limits one curve of the fitted axis takes: fit.limits for an ordinary curve or when the
// axis has ordinary curves; for an own-limits curve its own Y range (or the widest span, or
// the fixed span, centred on its data) over the axis's X unless the options keep its own X.
// Without a range: the axis's X over 0 .. 1 with keepOwnScale; nothing (the curve keeps its
// limits) otherwise.
std::optional<GRAPH_LIMITS> FitCurve(const AxisFit& fit, const AxisFitOptions& options, const AxisFitCurve& curve);

// Outward rounding of lo .. hi. Log form: merges the decade bounds into *outLo and *outHi
// (running bounds); linear form: multiples of 10 at magnitudes from 1, else k decimals, and
// equal bounds grow by one rounding unit.
void RoundRange(double lo, double hi, double* outLo, double* outHi, bool log);
