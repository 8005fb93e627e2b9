/*
 * Tests the chart's core without a window: autoscaling, marker and level readouts, highlighting,
 * deleting curves, titles, and the drawing of the net. TestGraph stands in for the windowed chart
 * and records what the core would pass to its host. A typical test sets curves and flags directly,
 * calls Recalc or one setter, and reads back limits, readouts or notifications. Drawing is checked
 * through a recording canvas, whose list of calls is searched for lines, fills and texts.
 */
#include "chart/GraphCore.h"

#include "ChartFixture.h"
#include "RecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A chart without a window that records its notifications and overlay refreshes.
class TestGraph : public CGraphCore {
public:
    // One default curve, as a chart created over a placeholder has.
    TestGraph()
    {
        // The plot is 400 by 300 pixels. The pixel numbers in the tests below come from this
        // rectangle, so changing it changes them as well.
        m_net.m_rcPlot = RECT{50, 20, 450, 320};
        // Tests that bring their own set of curves have to clear this one first, or it would be
        // counted as curve 0.
        m_curves.push_back(CCurve());
    }
    LRESULT Notify(int code, void* p1, void*) override
    {
        codes.push_back(code);
        // Kept for comparing addresses only: the curve behind the pointer may have moved or gone
        // by the time a test looks.
        firstArgs.push_back(p1);
        return 0;
    }
    void RefreshFromCache() override { ++refreshes; }
    // Stands for the user's reply; a test sets answer to false to refuse the deletion.
    bool ConfirmDeleteCurve(const QString&) override { return answer; }

    std::vector<int> codes;
    std::vector<void*> firstArgs;
    int refreshes = 0;
    bool answer = true;
};

CCurve MakeCurve(const std::vector<CURVE_POINT>& points, BYTE ownLimits = 0)
{
    CCurve c;
    c.m_Points = points;
    c.m_bOwnLimits = ownLimits;
    return c;
}

class ChartGraphCore : public ChartFixture {};

TEST_F(ChartGraphCore, AutoScaleTable)
{
    struct Case {
        const char* name;
        std::vector<CURVE_POINT> points;
        BYTE fromZero;
        double span;
        GRAPH_LIMITS expected;
    };
    // The data gets a margin of a fortieth of its range on both sides: 10..50 becomes 9..51. From
    // zero the top grows by a tenth, 51 * 1.1 = 56.1, while a negative range ends at exactly 0. A
    // range of no size gets 1 on both sides. With a fixed span too small for the data, the newest
    // value is centred: 40 with span 20 gives 30..50.
    const Case cases[] = {
        {"10 to 50", {{0, 10}, {10, 50}}, 0, 0, {0, 10, 9, 42}},
        {"10 to 50 from zero", {{0, 10}, {10, 50}}, 1, 0, {0, 10, 0, 56.1}},
        {"constant", {{0, 5}, {10, 5}}, 0, 0, {0, 10, 4, 2}},
        {"constant with a fixed span", {{0, 5}, {10, 5}}, 0, 10, {0, 10, 0, 10}},
        {"one point", {{5, 3}}, 0, 0, {4, 2, 2, 2}},
        {"negative from zero", {{0, -50}, {10, -10}}, 1, 0, {0, 10, -51, 51}},
        {"newest point inside a fixed span", {{0, 0}, {1, 100}, {2, 40}}, 0, 20, {0, 2, 30, 20}},
    };
    for (const Case& k : cases) {
        TestGraph g;
        g.m_curves.clear();
        g.m_curves.push_back(MakeCurve(k.points));
        g.m_bAutoScaleFromZero = k.fromZero;
        g.m_dAxisSpanY[0] = k.span;
        g.Recalc();
        const GRAPH_LIMITS& l = g.m_net.m_Limits;
        EXPECT_NEAR(l.x0, k.expected.x0, 1e-9) << k.name;
        EXPECT_NEAR(l.dx, k.expected.dx, 1e-9) << k.name;
        EXPECT_NEAR(l.y0, k.expected.y0, 1e-9) << k.name;
        EXPECT_NEAR(l.dy, k.expected.dy, 1e-9) << k.name;
        // A curve without limits of its own takes over the net's limits and plot, otherwise it
        // would be drawn on a different scale from the axes.
        EXPECT_EQ(g.m_curves[0].m_Limits, l) << k.name;
        EXPECT_EQ(g.m_curves[0].m_rcPlot, g.m_net.m_rcPlot) << k.name;
    }
}

TEST_F(ChartGraphCore, EmptyCurveListKeepsTheLimits)
{
    TestGraph g;
    g.m_net.m_Limits = GRAPH_LIMITS{3, 4, 5, 6};
    // Without curves there is no range to fit, so the limits in force stay instead of turning into
    // an empty range.
    g.m_curves.clear();
    g.Recalc();
    EXPECT_EQ(g.m_net.m_Limits, (GRAPH_LIMITS{3, 4, 5, 6}));
    EXPECT_FALSE(g.AutoScaleLog());
}

// The curves share one x range, the union 1000..1200, because they stand over one x axis, while
// each keeps its own y range.
TEST_F(ChartGraphCore, WorkbenchFitsEachCurveToItsOwnData)
{
    TestGraph g;
    g.m_curves.clear();
    g.m_bKeepOwnScale = g.m_bAutoScaleFromZero = 1;
    g.m_curves.push_back(MakeCurve({{1000, 10}, {1100, 20}}, 1));
    g.m_curves.push_back(MakeCurve({{1050, 100}, {1200, 300}}, 1));
    g.Recalc();
    EXPECT_NEAR(g.m_net.m_Limits.x0, 1000, 1e-9);
    EXPECT_NEAR(g.m_net.m_Limits.dx, 200, 1e-9);
    const GRAPH_LIMITS a = g.m_curves[0].m_Limits;
    const GRAPH_LIMITS b = g.m_curves[1].m_Limits;
    EXPECT_NEAR(a.x0, 1000, 1e-9);
    EXPECT_NEAR(a.dx, 200, 1e-9);
    EXPECT_NEAR(a.y0, 0, 1e-9);
    // The range 10..20 with its margin starts at 9.75 and spans 10.5, so the top is 20.25;
    // starting at zero then adds a tenth. The second curve follows the same way from 95 and 210.
    EXPECT_NEAR(a.dy, (9.75 + 10.5) * 1.1, 1e-9);
    EXPECT_NEAR(b.y0, 0, 1e-9);
    EXPECT_NEAR(b.dy, (95 + 210) * 1.1, 1e-9);
}

TEST_F(ChartGraphCore, DayRangeIsTheLocalDay)
{
    struct Case {
        int day;
        double dx;
    };
    for (const Case& k : {Case{10, 86400}, Case{29, 82800}}) {   // 29 March 2026: clocks go forward
        TestGraph g;
        g.m_bDayRangeX = 1;
        // On the day of the clock change, taking ten and a quarter hours from 10:15 would miss
        // midnight by an hour, and a fixed 86400 would run into the next day. Both ends must come
        // from the calendar.
        g.m_curves[0].m_Points = {{Local(2026, 3, k.day, 10, 15), 1}, {Local(2026, 3, k.day, 14, 40), 2}};
        g.Recalc();
        EXPECT_DOUBLE_EQ(g.m_net.m_Limits.x0, Local(2026, 3, k.day)) << k.day;
        EXPECT_DOUBLE_EQ(g.m_net.m_Limits.dx, k.dx) << k.day;
    }
}

TEST_F(ChartGraphCore, RoundLogRangeTable)
{
    struct Case {
        double lo, hi;
        BYTE log;
        double outLo, outHi;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // On a linear axis the ends go outwards to multiples of the power of ten of the larger end:
    // for 3.2..47 the step is 10, giving 0..50. Equal ends that lie on a step get one step of
    // width, 10..10 becoming 10..20. With the log flag the ends go to whole powers of ten,
    // 3.2..470 becoming 1..1000.
    const Case cases[] = {
        {3.2, 47, 0, 0, 50},   {0.032, 0.047, 0, 0.03, 0.05}, {12, 18, 0, 10, 20},
        {10, 10, 0, 10, 20},   {0.05, 0.05, 0, 0.05, 0.06},   {-3.2, 47, 0, -10, 50},
        {3.2, 470, 1, 1, 1000}, {0.02, 0.5, 1, 0.01, 1},
    };
    for (const Case& k : cases) {
        // An empty range, from infinity down to -infinity, so the result is the same whether the
        // function widens the given range or overwrites it.
        double lo = inf;
        double hi = -inf;
        EXPECT_TRUE(CGraphCore::RoundLogRange(k.lo, k.hi, &lo, &hi, k.log));
        EXPECT_NEAR(lo, k.outLo, 1e-12) << k.lo << " " << k.hi;
        EXPECT_NEAR(hi, k.outHi, 1e-12) << k.lo << " " << k.hi;
    }
}

TEST_F(ChartGraphCore, LogAutoscaleSkipsNonPositiveCurvesAndTouchesOnlyLogAxes)
{
    TestGraph g;
    g.m_net.m_bLogY = 1;
    g.m_curves[0].m_Points = {{1, 3.2}, {2, 470}};
    g.m_curves[0].m_bLogY = 1;
    // One non-positive point bars the curve from the logarithmic range altogether: its 1e6 must
    // not raise the upper end above 1000.
    g.m_curves.push_back(MakeCurve({{1, -5}, {2, 1e6}}));
    g.Recalc();
    EXPECT_NEAR(g.m_net.m_Limits.y0, 1, 1e-12);
    EXPECT_NEAR(g.m_net.m_Limits.dy, 999, 1e-9);
    // X is not logarithmic: autoscale's X limits stay.
    EXPECT_NEAR(g.m_net.m_Limits.x0, 1, 1e-12);
    EXPECT_NEAR(g.m_net.m_Limits.dx, 1, 1e-12);
}

TEST_F(ChartGraphCore, LogXWithNonPositiveStartGetsAValidRange)
{
    TestGraph g;
    g.m_net.m_bLogX = 1;
    // Neither end can be used as it is: -5 has no logarithm, and 0.05 lies below the start of 0.1
    // that replaces it. The end has to be moved too, or the span would be negative.
    g.m_curves[0].m_Points = {{-5, 1}, {0.05, 2}};
    g.OnRecalc();
    EXPECT_DOUBLE_EQ(g.m_net.m_Limits.x0, 0.1);
    EXPECT_GT(g.m_net.m_Limits.dx, 0);
}

TEST_F(ChartGraphCore, SetYSpanAndLevels)
{
    TestGraph g;
    g.m_curves[0].m_Points = {{0, 100}, {1, 104}};
    g.SetYSpan(10, 1, 0);
    // The data 100..104 fits into the span, so its middle 102 is centred and the axis runs from 97
    // to 107. Centring the newest value, 104, would give 99 instead.
    EXPECT_DOUBLE_EQ(g.m_net.m_Limits.y0, 97);
    EXPECT_DOUBLE_EQ(g.m_net.m_Limits.dy, 10);
    EXPECT_DOUBLE_EQ(g.m_curves[0].m_Limits.y0, 97);
    g.SetYSpan(-1, 1, 0);
    // A negative span is ignored and the earlier 10 stays in force.
    EXPECT_DOUBLE_EQ(g.m_dAxisSpanY[0], 10);
    // With 0 as the second argument the work is put off: the flag asks for a recalculation at the
    // next paint.
    g.SetYSpan(5, 0, 0);
    EXPECT_EQ(g.m_bRecalcOnPaint, 1);

    TestGraph levels;
    levels.AddScalerReplacement(1, QStringLiteral("a"), 1);
    levels.AddScalerReplacement(2, QStringLiteral("b"), 1);
    levels.AddScalerReplacement(4, QStringLiteral("c"), 1);
    levels.RecalcFitScalerReplacements();
    // Half a unit is left below the lowest level and above the highest: 1..4 becomes 0.5..4.5.
    EXPECT_DOUBLE_EQ(levels.m_net.m_Limits.y0, 0.5);
    EXPECT_DOUBLE_EQ(levels.m_net.m_Limits.dy, 4);
    levels.RemoveAllScalerReplacements();
    EXPECT_TRUE(levels.m_net.m_Levels.empty());
}

TEST_F(ChartGraphCore, ValueAtMarkerTable)
{
    struct Case {
        const char* name;
        std::vector<CURVE_POINT> points;
        double x;
        BYTE step;
        BYTE own;
        BYTE keepOwn;
        BOOL found;
        double value;
    };
    // The first neighbouring pair that encloses x decides, which is why equal x values give the
    // earlier y. Step mode holds the left value between points. "own limits mapped" converts the
    // curve's value to the net's scale: the curve reads 15, half-way through its 10..20, which is
    // 5 on the net's 0..10; with its own scale kept it stays 15.
    const Case cases[] = {
        {"on a point", {{0, 1}, {10, 5}, {20, 3}}, 10, 0, 0, 0, 1, 5},
        {"between, linear", {{0, 1}, {10, 5}}, 5, 0, 0, 0, 1, 3},
        {"between, step", {{0, 1}, {10, 5}}, 5, 1, 0, 0, 1, 1},
        {"on a point, step", {{0, 1}, {10, 5}, {20, 3}}, 10, 1, 0, 0, 1, 5},
        {"left of the first", {{0, 1}, {10, 5}}, -1, 0, 0, 0, 0, 0},
        {"right of the last", {{0, 1}, {10, 5}}, 11, 0, 0, 0, 0, 0},
        {"equal x", {{0, 1}, {5, 2}, {5, 7}, {10, 9}}, 5, 0, 0, 0, 1, 2},
        // Sorted points are found by binary search; the first pair around x still counts.
        {"first of three equal x", {{0, 1}, {5, 2}, {5, 7}, {5, 8}, {10, 9}}, 5, 0, 0, 0, 1, 2},
        {"on a later point", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 3, 0, 0, 0, 1, 3},
        {"unsorted: the first pair around x", {{0, 0}, {10, 10}, {2, 20}, {8, 30}}, 5, 0, 0, 0, 1, 5},
        {"NaN x among sorted", {{0, 0}, {std::nan(""), 5}, {10, 10}, {20, 20}}, 15, 0, 0, 0, 1, 15},
        {"own limits mapped", {{0, 10}, {10, 20}}, 5, 0, 1, 0, 1, 5},
        {"own limits kept", {{0, 10}, {10, 20}}, 5, 0, 1, 1, 1, 15},
    };
    for (const Case& k : cases) {
        TestGraph g;
        g.m_curves[0].m_Points = k.points;
        // Applied by hand because Recalc is not called here; it would autoscale and replace the
        // limits set below.
        g.m_curves[0].ApplyFilter();
        g.m_curves[0].m_bOwnLimits = k.own;
        g.m_curves[0].m_Limits = GRAPH_LIMITS{0, 10, 10, 10};
        g.m_net.m_Limits = GRAPH_LIMITS{0, 10, 0, 10};
        g.m_bStepReadout = k.step;
        g.m_bKeepOwnScale = k.keepOwn;
        g.m_dMainMarkerX = k.x;
        // The rows without a value expect 0 and not this -1, so the function must write its output
        // even when it finds nothing.
        double v = -1;
        EXPECT_EQ(g.GetValueAtMarker(&v, -1), k.found) << k.name;
        EXPECT_TRUE(std::isfinite(v)) << k.name;
        EXPECT_DOUBLE_EQ(v, k.value) << k.name;
    }
    TestGraph none;
    none.m_curves.clear();
    double v = 1;
    EXPECT_FALSE(none.GetValueAtMarker(&v, -1));
}

TEST_F(ChartGraphCore, PixelMappingTable)
{
    struct Case {
        const char* name;
        BYTE log;
        GRAPH_LIMITS limits;
        double value;
        BOOL ok;
        double x;   // expected column (plot 50..450)
    };
    // 25 of 100 lies at 50 + 0.25 * 400 = 150; on the logarithmic axis 10 is half-way between 1
    // and 100, at 250. These functions report an impossible mapping by returning 0, whereas the
    // curve's own XToPixel clamps.
    const Case cases[] = {
        {"linear", 0, {0, 100, 0, 100}, 25, 1, 150},
        {"log", 1, {1, 99, 1, 99}, 10, 1, 250},
        {"log, value 0", 1, {1, 99, 1, 99}, 0, 0, 0},
        {"log, start 0", 1, {0, 100, 0, 100}, 10, 0, 0},
        {"log, empty range", 1, {1, 0, 1, 0}, 10, 0, 0},
        {"linear, empty range", 0, {1, 0, 1, 0}, 10, 0, 0},
    };
    for (const Case& k : cases) {
        TestGraph g;
        g.m_net.m_bLogX = g.m_net.m_bLogY = k.log;
        double x = 0;
        double y = 0;
        EXPECT_EQ(g.XToPixel(k.value, k.limits, &x), k.ok) << k.name;
        EXPECT_EQ(g.YToPixel(k.value, k.limits, &y), k.ok) << k.name;
        if (k.ok) {
            EXPECT_NEAR(x, k.x, 1e-9) << k.name;
            // The same fraction of the axis, measured upwards from the bottom row 320 over a
            // height of 300: column 150 goes with row 245.
            EXPECT_NEAR(y, 320 - (k.x - 50) * 300 / 400, 1e-9) << k.name;
        }
    }
}

TEST_F(ChartGraphCore, MainMarkerOverAllCurves)
{
    TestGraph g;
    g.m_curves.clear();
    g.m_net.m_bLogY = 1;
    g.m_bReadoutAllCurves = 1;
    CCurve a = MakeCurve({{0, 10}, {10, 20}});
    a.m_Limits = GRAPH_LIMITS{0, 10, 1, 99};
    // A curve without a value at the marker still gets a readout, marked as having none and placed
    // at the start of its own y limits, which is 2.
    CCurve b = MakeCurve({{20, 10}, {30, 20}});   // no value at x 5
    b.m_Limits = GRAPH_LIMITS{0, 10, 2, 98};
    b.m_nYAxis = 1;
    // Its value at x = 5 is -7.5, which has no logarithm, so this curve gets no readout at all and
    // the list holds two entries.
    CCurve c = MakeCurve({{0, -10}, {10, -5}});   // no pixel on a log axis
    c.m_Limits = GRAPH_LIMITS{0, 10, -20, 30};
    for (CCurve* k : {&a, &b, &c}) {
        k->ApplyFilter();
        g.m_curves.push_back(*k);
    }
    g.SetMainMarker(5, 0);
    ASSERT_EQ(g.m_markerReadouts.size(), 2u);
    EXPECT_EQ(g.m_markerReadouts[0].curve, 0);
    EXPECT_EQ(g.m_markerReadouts[0].state, READOUT_VALUE);
    EXPECT_DOUBLE_EQ(g.m_markerReadouts[0].value, 15);
    EXPECT_EQ(g.m_markerReadouts[0].cross, 1);
    EXPECT_EQ(g.m_markerReadouts[1].curve, 1);
    EXPECT_EQ(g.m_markerReadouts[1].state, READOUT_NO_VALUE);
    EXPECT_DOUBLE_EQ(g.m_markerReadouts[1].value, 2);
    EXPECT_EQ(g.m_markerReadouts[1].yAxis, 1);
    EXPECT_EQ(g.m_bMainMarkerShown, 1);

    const int before = g.refreshes;
    g.SetMainMarker(5, 0);   // unchanged: nothing
    EXPECT_EQ(g.refreshes, before);
    // Hiding the marker clears the readouts but not the shown byte, so code that draws must look
    // at the readouts as well.
    g.SetMainMarker(5, 1);   // empties the readouts, the shown byte stays
    EXPECT_TRUE(g.m_markerReadouts.empty());
    EXPECT_EQ(g.m_bMainMarkerShown, 1);

    TestGraph single;
    single.m_bMainMarkerReadout = 0;
    single.m_bSingleMarkerReadout = 1;
    single.SetMainMarker(3, 0);
    ASSERT_EQ(single.m_markerReadouts.size(), 1u);
    // The chart has a single curve, at index 0, so 1 is past its end. The state has to be looked
    // at before this number is used as an index.
    EXPECT_EQ(single.m_markerReadouts[0].curve, 1);
    EXPECT_EQ(single.m_markerReadouts[0].state, READOUT_NO_LABEL);
    // A recalculation drops the readouts and the shown byte together, since both belonged to the
    // old limits.
    single.OnRecalc();
    EXPECT_TRUE(single.m_markerReadouts.empty());
    EXPECT_EQ(single.m_bMainMarkerShown, 0);
}

TEST_F(ChartGraphCore, LevelsSetRepeatAndHide)
{
    TestGraph g;
    g.SetLevel(1, 4, 0);
    EXPECT_EQ(g.m_bLevel1Shown, 1);
    EXPECT_DOUBLE_EQ(g.m_dLevel1, 4);
    // Setting the same value again must not refresh: the count is compared before and after the
    // repeated call.
    const int after = g.refreshes;
    g.SetLevel(1, 4, 0);
    EXPECT_EQ(g.refreshes, after);
    // The last argument hides the level when it is 1.
    g.SetLevel(1, 4, 1);
    EXPECT_EQ(g.m_bLevel1Shown, 0);
    double y = 6;
    // The message passes the address of a double, not its value, so the variable has to live until
    // the call returns.
    EXPECT_EQ(g.HandleGraphMessage(WM_GRAPH_SETLEVEL2, reinterpret_cast<WPARAM>(&y), 0), 1);
    EXPECT_EQ(g.m_bLevel2Shown, 1);
    EXPECT_DOUBLE_EQ(g.m_dLevel2, 6);
}

TEST_F(ChartGraphCore, OverlaysFollowTheRules)
{
    // Counts lines that run down one column over the full height of the plot, rows 20 to 320.
    // Shorter strokes in that column, such as ticks, do not count.
    auto markerLines = [](const RecordingCanvas& dc, int column) {
        int n = 0;
        for (const CanvasCall& c : dc.Of("line"))
            if (c.box.left == column && c.box.right == column && c.box.top == 20 && c.box.bottom == 320)
                ++n;
        return n;
    };
    TestGraph g;
    // With x from 0 to 100 over 400 pixels, x = 25 falls on column 150 and x = 75 on column 350.
    g.m_net.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
    g.m_curves[0].m_Points = {{0, 0}, {100, 100}};
    g.m_curves[0].ApplyFilter();
    g.m_bMainMarkerShown = 1;   // shown, but no readouts: no line
    g.m_dMainMarkerX = 25;
    RecordingCanvas empty;
    g.DrawOverlays(empty);
    EXPECT_EQ(markerLines(empty, 150), 0);

    g.SetMainMarker(25, -1);
    RecordingCanvas one;
    g.DrawOverlays(one);
    EXPECT_EQ(markerLines(one, 150), 1);
    EXPECT_TRUE(one.HasText(QStringLiteral("25.0")));

    // With both markers up, their two labels give way to one with the difference, 75 - 25 = 50.
    g.SetExtraMarker(75, 0);
    RecordingCanvas both;
    g.DrawOverlays(both);
    EXPECT_EQ(markerLines(both, 150), 1);
    EXPECT_EQ(markerLines(both, 350), 1);
    EXPECT_FALSE(both.HasText(QStringLiteral("25.0")));
    EXPECT_FALSE(both.HasText(QStringLiteral("75.0")));
    EXPECT_TRUE(both.HasText(QStringLiteral("50.0")));   // the difference label

    g.SetLevel(1, 50, 0);
    RecordingCanvas level;
    g.DrawOverlays(level);
    bool found = false;
    // A level is a line across the whole plot: 50 of 100 lies half-way up, at row 320 - 150 = 170.
    for (const CanvasCall& c : level.Of("line"))
        found = found || (c.box == RECT{50, 170, 450, 170});
    EXPECT_TRUE(found);
}

TEST_F(ChartGraphCore, HighlightOfTheDataTableSelection)
{
    TestGraph g;
    CCurve& c = g.m_curves[0];
    c.m_Points = {{0, 1}, {25, 2}, {50, 3}, {100, 4}};
    c.m_Limits = GRAPH_LIMITS{0, 100, 0, 10};
    // The highlight is placed through the curve's own rectangle and limits, and no Recalc sets
    // them here.
    c.SetRect(g.m_net.m_rcPlot);
    // The second and fourth numbers are the first and last point. Points 1 and 2 at x = 25 and 50
    // give the columns 150 and 250, and the band takes the full height of the plot.
    const int range[4] = {0, 1, 1, 2};
    g.HighlightPoint(&c, range);
    EXPECT_EQ(g.m_bHighlightShown, 1);
    EXPECT_EQ(g.m_rcHighlight, (RECT{150, 20, 250, 320}));
    // The chart remembers the highlighted curve by its serial and not by a pointer, so the
    // highlight survives a move of the curve.
    EXPECT_EQ(g.FindCurve(g.m_nHighlightCurve), &c);
    RecordingCanvas dc;
    g.DrawBase(dc, RECT{0, 0, 500, 350});
    bool band = false;
    for (const CanvasCall& k : dc.Of("fill"))
        band = band || (k.notXor && k.colour == 0x00FFFF);
    EXPECT_TRUE(band);
    // A single point gives a band without width, which still counts as a highlight.
    const int one[4] = {0, 3, 0, 3};
    g.HighlightPoint(&c, one);
    EXPECT_EQ(g.m_rcHighlight.left, g.m_rcHighlight.right);
    g.HighlightPoint(nullptr, nullptr);
    EXPECT_EQ(g.m_bHighlightShown, 0);
    // Point 9 does not exist in a curve of four, so nothing may be shown and no point may be read.
    const int beyond[4] = {0, 9, 0, 9};
    g.HighlightPoint(&c, beyond);
    EXPECT_EQ(g.m_bHighlightShown, 0);
}

TEST_F(ChartGraphCore, DeleteCurveTable)
{
    struct Case {
        int count;
        int current;
        int countAfter;
        int currentAfter;
        std::vector<int> codes;
    };
    // The last remaining curve is emptied instead of removed, so the chart keeps at least one, and
    // no notification is sent. Otherwise the host hears of the deletion first and of the changed
    // list afterwards.
    const Case cases[] = {
        {3, 2, 2, 1, {GN_CURVEDELETING, GN_CURVESCHANGED}},
        {3, 0, 2, 0, {GN_CURVEDELETING, GN_CURVESCHANGED}},
        {1, 0, 1, 0, {}},
    };
    for (const Case& k : cases) {
        TestGraph g;
        g.m_curves.clear();
        for (int i = 0; i < k.count; ++i) {
            g.m_curves.push_back(MakeCurve({{0, double(i)}, {1, 2}}));
            g.m_curves.back().m_strName = QString::number(i);
        }
        g.m_nCurCurve = k.current;
        g.DeleteCurve(1);
        ASSERT_EQ(int(g.m_curves.size()), k.countAfter);
        EXPECT_EQ(g.m_nCurCurve, k.currentAfter);
        EXPECT_EQ(g.codes, k.codes);
        if (!k.codes.empty()) {
            // The address can still be compared after the deletion, because erasing from a vector
            // does not reallocate it.
            EXPECT_EQ(g.firstArgs[0], &g.m_curves[std::size_t(g.m_nCurCurve)]);
        }
        if (k.count == 1) {
            EXPECT_TRUE(g.m_curves[0].m_Points.empty());
        }
    }
    TestGraph refused;
    // A refusal must leave the list as it was.
    refused.answer = false;
    refused.m_curves.push_back(CCurve());
    refused.DeleteCurve(1);
    EXPECT_EQ(refused.m_curves.size(), 2u);
}

TEST_F(ChartGraphCore, CurvesAreFoundBySerialAfterTheVectorChanges)
{
    TestGraph g;
    const std::uint64_t first = g.m_curves[0].Serial();
    for (int i = 0; i < 50; ++i)
        g.m_curves.push_back(CCurve());   // reallocations move the curves
    EXPECT_EQ(g.FindCurve(first), &g.m_curves[0]);
    const std::uint64_t third = g.m_curves[2].Serial();
    // Erasing shifts the later curves down by assignment, so the serial has to travel with the
    // curve's contents although the band height does not.
    g.m_curves.erase(g.m_curves.begin() + 1);
    EXPECT_EQ(g.FindCurve(third), &g.m_curves[1]);
    const CCurve copy = g.m_curves[1];
    // A copy is a curve of its own; with the same serial, a lookup could find the wrong one of the
    // two.
    EXPECT_NE(copy.Serial(), third);
    g.m_curves.clear();
    EXPECT_EQ(g.FindCurve(third), nullptr);
}

TEST_F(ChartGraphCore, TitlesAreCut)
{
    TestGraph g;
    EXPECT_EQ(g.m_strTitle, QStringLiteral("Graph"));
    g.SetTitle(QString(200, QLatin1Char('t')), 0);
    // Titles are cut to 127 characters, and the net's copy has the same length.
    EXPECT_EQ(g.m_strTitle.size(), 127);
    EXPECT_EQ(g.m_net.m_szTitle.size(), 127);
    // The limit of 29 counts characters and not bytes, which the Cyrillic letter shows. The flag
    // of a unit title follows whether the text is empty.
    g.SetYUnitTitle(QString(40, QChar(0x0416)), 0);
    EXPECT_EQ(g.m_net.m_szYUnitTitle, QString(29, QChar(0x0416)));
    EXPECT_EQ(g.m_net.m_bYUnitTitle, 1);
    g.SetXUnitTitle(QString());
    EXPECT_EQ(g.m_net.m_bXUnitTitle, 0);
}

TEST_F(ChartGraphCore, DefaultBitmapFileName)
{
    // The title is cut at the first character that is unsuited to the name, and leading blanks go.
    // If nothing is left, "graph" is used. A blank before the cut stays, as in "Log .bmp".
    const std::pair<const char*, const char*> cases[] = {
        {"T/1", "T.bmp"}, {":x", "graph.bmp"}, {"  a*b", "a.bmp"}, {"", "graph.bmp"}, {"Log & more", "Log .bmp"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(CGraphCore::DefaultBitmapFileName(QString::fromUtf8(title)), QString::fromUtf8(name)) << title;
}

TEST_F(ChartGraphCore, NetDrawing)
{
    CGraphNet net;
    // An area 8 pixels high has no room for the axes; the net then writes a message and draws no
    // line at all.
    net.Setup(nullptr, RECT{0, 0, 400, 8}, GRAPH_LIMITS{0, 10, 0, 10});
    RecordingCanvas small;
    net.Draw(small);
    EXPECT_TRUE(small.HasText(QStringLiteral("Can't display")));
    EXPECT_TRUE(small.Of("line").empty());

    // Dark mode swaps a black pen for this drawing only.
    net.m_rcArea = RECT{0, 0, 400, 300};
    net.m_bDarkBackground = 1;
    net.m_bShowXGrid = 1;
    net.m_XGridPen.lopnColor = 0;
    RecordingCanvas dark;
    net.Draw(dark);
    // The stored pen must stay black, or switching dark mode off again would leave a white grid on
    // a white ground.
    EXPECT_EQ(net.m_XGridPen.lopnColor, 0u);
    bool white = false;
    for (const CanvasCall& c : dark.Of("line"))
        white = white || c.pen.lopnColor == 0xFFFFFF;
    EXPECT_TRUE(white);

    // Layout relations: the plot lies inside the area, and wider Y texts push it right.
    net.m_bDarkBackground = 0;
    net.m_nYDigits = 0;
    RecordingCanvas narrow;
    net.Draw(narrow);
    const RECT a = net.m_rcPlot;
    EXPECT_GT(a.left, 0);
    EXPECT_LT(a.right, 400);
    EXPECT_GT(a.top, 0);
    EXPECT_LT(a.bottom, 300);
    net.m_nYDigits = 6;
    RecordingCanvas wide;
    net.Draw(wide);
    EXPECT_EQ(net.m_rcPlot.left - a.left, 6 * 7 + 7);   // six decimals and the point
    // Drawing must not change the number of digits that was set, even though it uses it for the
    // layout.
    EXPECT_EQ(net.m_nYDigits, 6);

    // An axis standing inside the plot takes half the text width.
    net.m_dCrossX = 5;
    RecordingCanvas inside;
    net.Draw(inside);
    // The full text width would move the plot by 49 pixels against the first layout. Part of the
    // text now lies inside the plot, so the shift is smaller.
    EXPECT_LT(net.m_rcPlot.left, a.left + 49);
}

// Axes crossing inside the plot are drawn at the crossing's column and row; the plot's
// edges stay where the margins put them, so a crossing at the far end still displays.
TEST_F(ChartGraphCore, AxesCrossInsideAKeptPlot)
{
    // Takes a line drawn from either end, since the direction makes no difference on the screen.
    auto hasLine = [](const RecordingCanvas& dc, const RECT& want) {
        for (const CanvasCall& c : dc.Of("line")) {
            const bool same = c.box == want;
            const bool reversed = c.box == RECT{want.right, want.bottom, want.left, want.top};
            if (same || reversed)
                return true;
        }
        return false;
    };
    CGraphNet net;
    net.Setup(nullptr, RECT{0, 0, 400, 300}, GRAPH_LIMITS{0, 10, 0, 10});
    net.m_bShowArrows = 0;
    net.m_bShowRightBorder = 1;
    // 2.5 and 7.5 both lie inside the plot, so moving the axis between them must leave the plot's
    // edges alone.
    net.m_dCrossX = 2.5;
    RecordingCanvas quarter;
    net.Draw(quarter);
    const RECT first = net.m_rcPlot;
    net.m_dCrossX = 7.5;
    RecordingCanvas threeQuarters;
    net.Draw(threeQuarters);
    EXPECT_EQ(net.m_rcPlot, first);

    struct Case {
        double crossX;
        double crossY;
    };
    // Crossings at the far corner, in the middle, and at the right end of the bottom edge. For
    // {10, 10} the Y axis falls on the right edge and the X axis on the top one.
    for (const Case k : {Case{10, 10}, Case{5, 5}, Case{10, 0}}) {
        SCOPED_TRACE(::testing::Message() << k.crossX << ", " << k.crossY);
        net.m_dCrossX = k.crossX;
        net.m_dCrossY = k.crossY;
        RecordingCanvas dc;
        net.Draw(dc);
        EXPECT_FALSE(dc.HasText(QStringLiteral("Can't display")));
        const RECT p = net.m_rcPlot;
        // Makes sure that there is a plot of useful size, since in a collapsed one the lines
        // checked below could fall together.
        ASSERT_GT(p.right - p.left, 100);
        ASSERT_GT(p.bottom - p.top, 100);
        // The column is counted from the left edge and the row upwards from the bottom, both as a
        // share of the limits' span of 10.
        const int column = int(std::lround(p.left + k.crossX / 10 * (p.right - p.left)));
        const int row = int(std::lround(p.bottom - k.crossY / 10 * (p.bottom - p.top)));
        EXPECT_TRUE(hasLine(dc, RECT{column, p.bottom, column, p.top}));   // the Y axis
        EXPECT_TRUE(hasLine(dc, RECT{p.left, row, p.right, row}));         // the X axis
        EXPECT_TRUE(hasLine(dc, RECT{p.left, p.top, p.left, p.bottom}));   // the left frame
    }
}

}   // namespace
