#pragma once
// Tick positions of the chart's axes as pure functions of the (unit-scaled) limits, the net's
// step options and the plot's pixel count, so that the net's drawing and the tests share one
// computation. Every loop advances by index (first + k * step) and stops after at most the
// plot's pixel count plus one ticks, so a step below the resolution of the start value (deep
// zoom on a date axis) can never hang the interface.
//
// Date axes (unit 11) use the local time zone.
//
// Threads: any; the functions keep no state.

#include "chart/Curve.h"

#include <utility>
#include <vector>

class CGraphNet;

struct AxisTicks {
    double step = 1;              // the step used, stored back into the net
    std::vector<double> values;   // in drawing order (descending on a reversed X axis)
    bool multiples = true;        // every value is a whole multiple of the step
};

// The X ticks of the linear scale: limits are the scaled limits (CGraphNet::GetScaledLimits);
// reads m_nXGridLines, m_bXStepAuto, m_dXStep, m_bReversedX and m_nXUnit of the net.
AxisTicks ComputeXTicks(const CGraphNet& net, const GRAPH_LIMITS& limits, int pixels);
// The Y ticks of a linear scale over y0 .. y0 + dy; axis 0 reads m_dYStep, axis 1 m_dY2Step
// as the fixed step.
AxisTicks ComputeYTicks(const CGraphNet& net, double y0, double dy, int pixels, int axis = 0);

// The decimals that write every whole multiple of step exactly (1 for 0.2, 0 for 5), at most
// `most`; 0 for a step that is not positive and finite.
int StepDecimals(double step, int most);

// The powers of ten of a logarithmic scale over start .. end (start > 0): 10^k for k from k0
// to k0 + n, with k0 = floor(lg start) below 1, 0 at 1, ceil(lg start) above 1, and n the
// least count with 10^n >= end / start. Empty when start <= 0 or end <= start.
std::vector<double> LogDecades(double start, double end);
// The minor grid values 2 .. 10 times each decade but the last that fall strictly inside
// start .. end.
std::vector<double> LogMinorValues(const std::vector<double>& decades, double start, double end);

// The weekend bands of a date axis: [begin, end) pairs in seconds since 1970, each Saturday
// from its local start to the following Monday's start (a range that starts on a Sunday gets
// that Sunday), cut to x0 .. x0 + dx. Empty when dx is not below 730 days or not positive.
std::vector<std::pair<double, double>> WeekendIntervals(double x0, double dx);

// The local midnight at or after t, the full local hour at or after t, the full minute at or
// after t; t itself when local time cannot be computed.
double NextLocalMidnight(double t);
double NextFullHour(double t);
double NextFullMinute(double t);
// Local midnight of the day of t, and the start of the day days later (DST-safe).
double LocalDayStart(double t);
double AddLocalDays(double dayStart, int days);
