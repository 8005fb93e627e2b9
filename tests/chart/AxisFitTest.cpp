/*
 * Checks the start and span that FitAxis gives an axis from the ranges of its curves, and the
 * limits that FitCurve then gives one curve on the fitted axis. A table case starts from default
 * options, lets its function change what the case is about, runs the fit and compares the numbers.
 * In the curve table the order counts: FitCurve needs the finished AxisFit and the same options
 * that made it. The day-range cases use the chart fixture because their expected values are local
 * calendar times.
 */
#include "chart/AxisFit.h"

#include "ChartFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Gives a curve that has a range, unlike a default-made AxisFitCurve, which yields no fit at all
// (NoRangeChangesNothing). With own set, the curve has its own limits and leaves the axis to the
// ordinary curves if there are some.
AxisFitCurve Range(double xMin, double xMax, double yMin, double yMax, bool own = false)
{
    return AxisFitCurve{true, xMin, xMax, yMin, yMax, own, false};
}

// EXPECT, not ASSERT, lets one wrong case report all four numbers. The tolerance is for values
// that binary fractions do not hold exactly, such as 51 * 1.1 = 56.1.
void ExpectLimits(const GRAPH_LIMITS& got, const GRAPH_LIMITS& expected, const char* name)
{
    EXPECT_NEAR(got.x0, expected.x0, 1e-9) << name;
    EXPECT_NEAR(got.dx, expected.dx, 1e-9) << name;
    EXPECT_NEAR(got.y0, expected.y0, 1e-9) << name;
    EXPECT_NEAR(got.dy, expected.dy, 1e-9) << name;
}

using Options = void (*)(AxisFitOptions&);

// The limits of an axis: {x0, dx, y0, dy}.
TEST(ChartAxisFit, AxisTable)
{
    struct Case {
        const char* name;
        std::vector<AxisFitCurve> curves;
        // A plain function pointer, so the lambdas in the table must not capture; the values they
        // set have to be literals.
        Options options;
        GRAPH_LIMITS expected;
    };
    // The reference curve: its Y limits 9 and 42 come back in each case whose option must leave Y
    // alone.
    const AxisFitCurve ten{Range(0, 10, 10, 50)};
    // The margin is a fortieth of the Y span: 10..50 spans 40, so the axis starts at 9 and spans
    // 42; merged with 60..70 the span is 60, the margin 1.5, the result 8.5 and 63. From zero
    // works on limits that already have the margin: (9 + 42) * 1.1 = 56.1, while -50..-10 keeps
    // its end at -51 and stops at 0. When own-limits curves join ordinary ones, fixed X limits
    // 2..30 give only their span: 28 centred on 5 starts at -9.
    const Case cases[] = {
        {"a fortieth of the span each side", {ten}, [](AxisFitOptions&) {}, {0, 10, 9, 42}},
        {"constant: one each side", {Range(0, 10, 5, 5)}, [](AxisFitOptions&) {}, {0, 10, 4, 2}},
        {"one point: one each side on both axes", {Range(5, 5, 3, 3)}, [](AxisFitOptions&) {}, {4, 2, 2, 2}},
        {"ordinary curves merge", {ten, Range(-5, 3, 60, 70)}, [](AxisFitOptions&) {}, {-5, 15, 8.5, 63}},
        {"a Y span centred on the data, no margin", {Range(0, 10, 10, 14)},
         [](AxisFitOptions& o) { o.ySpan = 20; }, {0, 10, 2, 20}},
        {"data wider than the Y span follow the newest point", {Range(0, 2, 0, 100)},
         [](AxisFitOptions& o) { o.ySpan = 20; o.newestY = 40; }, {0, 2, 30, 20}},
        {"without a newest point the span stays centred", {Range(0, 2, 0, 100)},
         [](AxisFitOptions& o) { o.ySpan = 20; }, {0, 2, 40, 20}},
        {"a constant under a Y span", {Range(0, 10, 5, 5)}, [](AxisFitOptions& o) { o.ySpan = 10; }, {0, 10, 0, 10}},
        {"an X span centred on the data", {ten}, [](AxisFitOptions& o) { o.xSpan = 5; }, {2.5, 5, 9, 42}},
        {"one point under an X span", {Range(5, 5, 3, 3)}, [](AxisFitOptions& o) { o.xSpan = 4; }, {3, 4, 2, 2}},
        {"fixed Y limits, no margin", {ten},
         [](AxisFitOptions& o) { o.fixedYLimits = true; o.fixedY = {-3, 8}; }, {0, 10, -3, 11}},
        {"fixed Y limits hold only on the main axis", {ten},
         [](AxisFitOptions& o) { o.axis = 1; o.fixedYLimits = true; o.fixedY = {-3, 8}; }, {0, 10, 9, 42}},
        {"fixed X limits", {ten}, [](AxisFitOptions& o) { o.fixedXLimits = true; o.fixedX = {2, 30}; },
         {2, 28, 9, 42}},
        {"fixed X limits over both kinds of curve keep the centre", {ten, Range(3, 7, 0, 1, true)},
         [](AxisFitOptions& o) { o.fixedXLimits = true; o.fixedX = {2, 30}; }, {-9, 28, 9, 42}},
        {"own limits only: X of all, Y of the widest", {Range(0, 10, 0, 5, true), Range(5, 20, 100, 300, true)},
         [](AxisFitOptions&) {}, {0, 20, 95, 210}},
        {"ordinary curves give the axis, own ones are left out", {Range(100, 200, -1, 1, true), ten},
         [](AxisFitOptions&) {}, {0, 10, 9, 42}},
        {"bars without heights: no margin", {ten, [] { AxisFitCurve c; c.barsWithoutHeights = true; return c; }()},
         [](AxisFitOptions&) {}, {0, 10, 10, 40}},
        {"log Y: no margin", {ten}, [](AxisFitOptions& o) { o.logY = true; }, {0, 10, 10, 40}},
        {"rounded outward", {Range(0, 10, 3.2, 47)}, [](AxisFitOptions& o) { o.roundLimits = true; }, {0, 10, 0, 50}},
        {"rounded to decades on log Y", {Range(0, 10, 3.2, 470)},
         [](AxisFitOptions& o) { o.roundLimits = o.logY = true; }, {0, 10, 1, 999}},
        {"log X starts at 0.1", {Range(-5, 10, 10, 50)}, [](AxisFitOptions& o) { o.logX = true; }, {0.1, 9.9, 9, 42}},
        {"log X over non-positive values only", {Range(-5, -1, 10, 50)}, [](AxisFitOptions& o) { o.logX = true; },
         {0.1, 0.9, 9, 42}},
        {"from zero", {ten}, [](AxisFitOptions& o) { o.fromZero = true; }, {0, 10, 0, 56.1}},
        {"from zero below zero", {Range(0, 10, -50, -10)}, [](AxisFitOptions& o) { o.fromZero = true; },
         {0, 10, -51, 51}},
        {"the second axis takes the main axis's X", {ten},
         [](AxisFitOptions& o) { o.axis = 1; o.sharedX = GRAPH_LIMITS{100, 50, 7, 8}; }, {100, 50, 9, 42}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that no option leaks into the next one.
        AxisFitOptions options;
        c.options(options);
        const AxisFit fit = FitAxis(c.curves, options);
        // Ends the whole test at the first case without a fit; the cases after it do not run then.
        ASSERT_TRUE(fit.any) << c.name;
        ExpectLimits(fit.limits, c.expected, c.name);
    }
}

TEST(ChartAxisFit, NoRangeChangesNothing)
{
    // Neither an empty list, nor a curve without a range, whether ordinary or with its own limits,
    // may count as a fit.
    AxisFitCurve empty;
    empty.ownLimits = true;
    EXPECT_FALSE(FitAxis({}, AxisFitOptions()).any);
    EXPECT_FALSE(FitAxis({empty, AxisFitCurve()}, AxisFitOptions()).any);
}

// A suite of its own, since googletest does not let TEST and TEST_F share one suite name.
class ChartAxisFitDays : public ChartFixture {};

// The day range runs from the local midnight to the end of the last day, 23 hours on the
// day the clocks go forward.
TEST_F(ChartAxisFitDays, DayRangeTable)
{
    struct Case {
        const char* name;
        double from;
        double to;
        double x0;
        double dx;
    };
    // The range counts the calendar days touched, not the time between the ends: 4 May 23:59 to 6
    // May 00:01 is little over a day but gives three days. On 29 March the day has 23 hours, 23 *
    // 3600 = 82800 s, so adding 86400 to midnight would run an hour into the next day.
    const Case cases[] = {
        {"one day", Local(2026, 3, 10, 10, 15), Local(2026, 3, 10, 14, 40), Local(2026, 3, 10), 86400},
        {"the day the clocks go forward", Local(2026, 3, 29, 10), Local(2026, 3, 29, 11), Local(2026, 3, 29), 82800},
        {"three days", Local(2026, 5, 4, 23, 59), Local(2026, 5, 6, 0, 1), Local(2026, 5, 4), 3 * 86400.0},
    };
    for (const Case& c : cases) {
        AxisFitOptions options;
        options.dayRangeX = true;
        const AxisFit fit = FitAxis({Range(c.from, c.to, 1, 2)}, options);
        EXPECT_DOUBLE_EQ(fit.limits.x0, c.x0) << c.name;
        EXPECT_DOUBLE_EQ(fit.limits.dx, c.dx) << c.name;
    }
}

// The limits of one curve of the fitted axis; nothing where the curve keeps its own.
TEST(ChartAxisFit, CurveTable)
{
    struct Case {
        const char* name;
        std::vector<AxisFitCurve> axis;   // the axis's curves; the first is the one asked about
        Options options;
        std::optional<GRAPH_LIMITS> expected;
    };
    // The pair is chosen so that each rule gives different numbers: together they span X
    // 1000..1200, a has the narrow Y span (10) and b the wide one (200).
    const AxisFitCurve a = Range(1000, 1100, 10, 20, true);
    const AxisFitCurve b = Range(1050, 1200, 100, 300, true);
    AxisFitCurve noRange;
    noRange.ownLimits = true;
    // By default a gets b's span with margin, 200 + 2 * 5 = 210, centred on its own middle 15, so
    // it starts at -90. With its own scale kept it has 10 + 2 * 0.25 = 10.5 from 9.75.
    // ownScaleIndividual also gives it its own X, 1000..1100, but with keepOwnScale set as well
    // the axis's X stays. Fixed Y limits -3..8 lend only their span of 11; the start remains 9.75.
    const Case cases[] = {
        {"an ordinary curve takes the axis", {Range(0, 10, 10, 50)}, [](AxisFitOptions&) {}, GRAPH_LIMITS{0, 10, 9, 42}},
        {"with ordinary curves an own one takes the axis too", {a, Range(0, 10, 10, 50)}, [](AxisFitOptions&) {},
         GRAPH_LIMITS{0, 10, 9, 42}},
        {"the widest span centred on its data over the axis's X", {a, b}, [](AxisFitOptions&) {},
         GRAPH_LIMITS{1000, 200, -90, 210}},
        {"its own span kept", {a, b}, [](AxisFitOptions& o) { o.keepOwnScale = true; },
         GRAPH_LIMITS{1000, 200, 9.75, 10.5}},
        {"its own X and Y", {a, b}, [](AxisFitOptions& o) { o.ownScaleIndividual = true; },
         GRAPH_LIMITS{1000, 100, 9.75, 10.5}},
        {"a Y span centred on its data, no margin", {a, b},
         [](AxisFitOptions& o) { o.ownScaleIndividual = o.keepOwnScale = true; o.ySpan = 20; },
         GRAPH_LIMITS{1000, 200, 5, 20}},
        {"fixed X limits on the main axis", {a, b},
         [](AxisFitOptions& o) { o.keepOwnScale = o.fixedXLimits = true; o.fixedX = {900, 1500}; },
         GRAPH_LIMITS{900, 600, 9.75, 10.5}},
        {"fixed Y limits on the main axis give their span", {a, b},
         [](AxisFitOptions& o) { o.keepOwnScale = o.fixedYLimits = true; o.fixedY = {-3, 8}; },
         GRAPH_LIMITS{1000, 200, 9.75, 11}},
        {"fixed Y limits are not the second axis's", {a, b},
         [](AxisFitOptions& o) { o.axis = 1; o.keepOwnScale = o.fixedYLimits = true; o.fixedY = {-3, 8}; },
         GRAPH_LIMITS{1000, 200, 9.75, 10.5}},
        {"a constant gets a span of one", {Range(1000, 1100, 5, 5, true), b},
         [](AxisFitOptions& o) { o.keepOwnScale = true; }, GRAPH_LIMITS{1000, 200, 4.5, 1}},
        {"a single x takes the axis's X", {Range(1100, 1100, 10, 20, true), b},
         [](AxisFitOptions& o) { o.ownScaleIndividual = true; }, GRAPH_LIMITS{1050, 150, 9.75, 10.5}},
        {"from zero", {a, b}, [](AxisFitOptions& o) { o.keepOwnScale = o.fromZero = true; },
         GRAPH_LIMITS{1000, 200, 0, (9.75 + 10.5) * 1.1}},
        {"no range, own scale kept: 0 .. 1", {noRange, b}, [](AxisFitOptions& o) { o.keepOwnScale = true; },
         GRAPH_LIMITS{1050, 150, 0, 1}},
        {"no range: its limits stay", {noRange, b}, [](AxisFitOptions&) {}, std::nullopt},
    };
    for (const Case& c : cases) {
        AxisFitOptions options;
        c.options(options);
        const AxisFit fit = FitAxis(c.axis, options);
        ASSERT_TRUE(fit.any) << c.name;
        // Only the first curve is asked about; the others are there to shape the axis.
        const std::optional<GRAPH_LIMITS> got = FitCurve(fit, options, c.axis.front());
        // Must stop the test on a mismatch: the comparison below dereferences the expected limits
        // after looking only at got.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got)
            ExpectLimits(*got, *c.expected, c.name);
    }
}

}   // namespace
