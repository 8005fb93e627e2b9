/*
 * Checks where an axis puts its ticks and how their step is chosen: by automatic choice, by a
 * number of grid lines or by a fixed step, on plain and on date axes. The settings are written
 * into a CGraphNet, which goes to ComputeXTicks or ComputeYTicks with the limits and the length in
 * pixels; back come the step and the tick values. The rest covers the helpers for log decades,
 * weekend bands and the decimals of a step. Where a test reuses one net, earlier settings stay in
 * force, so the order of its lines matters.
 */
#include "chart/AxisTicks.h"
#include "chart/GraphNet.h"

#include "ChartFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class ChartAxisTicks : public ChartFixture {};

// One linear X axis and what it must give. Only the first pair of limits, start and span, concerns
// X; the Y pair is filler.
struct LinearCase {
    const char* name;
    GRAPH_LIMITS limits;
    int gridLines;
    BYTE stepAuto;
    double fixedStep;
    BYTE reversed;
    int pixels;
    double step;
    std::vector<double> first;   // the first ticks in drawing order
    std::size_t count;
};

TEST_F(ChartAxisTicks, LinearXTable)
{
    // Four grid lines cut 0..10 into five parts of 2, and the ticks begin one step after the
    // start, so 0 is not among them. A fixed step of 0.001 over 0..100 would mean 100000 ticks on
    // 500 pixels; a step of 5 with 21 ticks takes its place. A reversed axis has the same ticks,
    // listed from the far end.
    const LinearCase cases[] = {
        {"auto 0..10", {0, 10, 0, 1}, 0, 1, 0, 0, 500, 1, {0, 1, 2}, 11},
        {"four grid lines", {0, 10, 0, 1}, 4, 0, 0, 0, 500, 2, {2, 4, 6, 8, 10}, 5},
        {"fixed step finer than the pixels", {0, 100, 0, 1}, 0, 0, 0.001, 0, 500, 5, {0, 5, 10}, 21},
        {"fixed step 0 becomes 1", {0.5, 3, 0, 1}, 0, 0, 0, 0, 500, 1, {1, 2, 3}, 3},
        {"auto, offset start", {3.2, 47, 0, 1}, 0, 1, 0, 0, 500, 10, {10, 20, 30, 40, 50}, 5},
        {"reversed counts down", {0, 10, 0, 1}, 0, 1, 0, 1, 500, 1, {10, 9, 8}, 11},
    };
    for (const LinearCase& c : cases) {
        CGraphNet net;
        net.m_nXGridLines = c.gridLines;
        net.m_bXStepAuto = c.stepAuto;
        net.m_dXStep = c.fixedStep;
        net.m_bReversedX = c.reversed;
        const AxisTicks ticks = ComputeXTicks(net, c.limits, c.pixels);
        EXPECT_NEAR(ticks.step, c.step, 1e-12) << c.name;
        // Has to stop the test on a mismatch, because the loop below indexes the ticks by the
        // length of the expected list.
        ASSERT_EQ(ticks.values.size(), c.count) << c.name;
        for (std::size_t k = 0; k < c.first.size(); ++k)
            EXPECT_NEAR(ticks.values[k], c.first[k], 1e-9) << c.name << " tick " << k;
    }
}

TEST_F(ChartAxisTicks, YTicksByStepRule)
{
    CGraphNet net;
    net.m_bYStepAuto = 1;
    // The arguments are start and span: the axis runs from 9 to 51, so the multiples of 10 inside
    // it are 10 to 50.
    AxisTicks t = ComputeYTicks(net, 9, 42, 400);
    EXPECT_DOUBLE_EQ(t.step, 10);
    EXPECT_DOUBLE_EQ(t.values.front(), 10);
    EXPECT_DOUBLE_EQ(t.values.back(), 50);
    // The automatic flag is still set here; the expected step is the equal division 8 / (3 + 1) =
    // 2. Unlike the X case with four grid lines, the start is a tick too.
    net.m_nYGridLines = 3;
    t = ComputeYTicks(net, 0, 8, 400);
    EXPECT_DOUBLE_EQ(t.step, 2);
    EXPECT_EQ(t.values, (std::vector<double>{0, 2, 4, 6, 8}));
}

TEST_F(ChartAxisTicks, DateAxisStartsOnLocalBoundaries)
{
    CGraphNet net;
    net.m_nXUnit = UNIT_DATETIME;
    net.m_bXStepAuto = 1;
    struct Case {
        const char* name;
        double x0;
        double dx;
        double step;
        double first;
    };
    // Deliberately on no full minute, hour or day, so that a first tick moved to a boundary
    // differs from x0.
    const double x0 = Local(2026, 3, 10, 10, 17, 33);
    // The first tick goes to the next full unit, not to a multiple of the step: 2 h steps begin at
    // 11:00, and 5 min steps at 10:18. Thirty seconds is shorter than its step of 60 s, and there
    // the first tick is x0 itself.
    const Case cases[] = {
        {"two days: 2 h steps from the next full hour", x0, 2 * 86400.0, 7200, Local(2026, 3, 10, 11)},
        {"three days: days from the next midnight", x0, 3 * 86400.0, 86400, Local(2026, 3, 11)},
        {"one day", x0, 86400, 7200, Local(2026, 3, 10, 11)},
        {"an hour and a half", x0, 5400, 300, Local(2026, 3, 10, 10, 18)},
        {"thirty seconds", x0, 30, 60, x0},
        {"a month", x0, 30 * 86400.0, 172800, Local(2026, 3, 11)},
    };
    for (const Case& c : cases) {
        const AxisTicks t = ComputeXTicks(net, GRAPH_LIMITS{c.x0, c.dx, 0, 1}, 800);
        EXPECT_DOUBLE_EQ(t.step, c.step) << c.name;
        ASSERT_FALSE(t.values.empty()) << c.name;
        EXPECT_DOUBLE_EQ(t.values.front(), c.first) << c.name;
    }
    // A fixed two-hour step over two days starts at the next full hour.
    net.m_bXStepAuto = 0;
    net.m_dXStep = 7200;
    const AxisTicks t = ComputeXTicks(net, GRAPH_LIMITS{x0, 2 * 86400.0, 0, 1}, 800);
    EXPECT_DOUBLE_EQ(t.values.front(), Local(2026, 3, 10, 11));
    EXPECT_DOUBLE_EQ(t.values[1] - t.values[0], 7200);
}

TEST_F(ChartAxisTicks, DayTicksStayOnMidnightAcrossDst)
{
    CGraphNet net;
    net.m_nXUnit = UNIT_DATETIME;
    net.m_bXStepAuto = 1;
    // 25 March to 5 April 2026: the clocks go forward on 29 March in Berlin.
    const double x0 = Local(2026, 3, 25, 12);
    // Adding 86400 s each time would put the ticks after 29 March at 01:00, so days have to be
    // stepped by the calendar.
    const AxisTicks t = ComputeXTicks(net, GRAPH_LIMITS{x0, 11 * 86400.0, 0, 1}, 800);
    // Keeps the loop from passing on an empty or nearly empty list.
    ASSERT_GE(t.values.size(), 5u);
    for (double v : t.values) {
        std::time_t s = std::time_t(v);
        std::tm tm{};
        localtime_r(&s, &tm);
        EXPECT_EQ(tm.tm_hour, 0);
        EXPECT_EQ(tm.tm_min, 0);
    }
}

TEST_F(ChartAxisTicks, DeepZoomEnds)
{
    // A step far below the resolution of x0: an accumulating loop would never advance.
    CGraphNet net;
    net.m_dXStep = 1e-12;
    net.m_bXStepAuto = 0;
    // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so adding 1e-12 gives the same
    // number again. The bound in all three checks is the pixel length plus two.
    const AxisTicks a = ComputeXTicks(net, GRAPH_LIMITS{1.7e9, 1e-6, 0, 1}, 600);
    EXPECT_LE(a.values.size(), 602u);
    net.m_nXUnit = UNIT_DATETIME;
    net.m_nXGridLines = 5;
    // Here even the whole span is below that spacing: start plus span rounds back to the start.
    const AxisTicks b = ComputeXTicks(net, GRAPH_LIMITS{1.7e9, 1e-7, 0, 1}, 600);
    EXPECT_LE(b.values.size(), 602u);
    net.m_bYStepAuto = 1;
    const AxisTicks c = ComputeYTicks(net, 1.7e9, 1e-9, 300);
    EXPECT_LE(c.values.size(), 302u);
}

TEST_F(ChartAxisTicks, LogDecades)
{
    // The arguments are the two ends, not start and span. The decades may reach past them:
    // 3.2..470 gives 1000 and 10000 too, and 0.02 starts at 0.01.
    EXPECT_EQ(LogDecades(3.2, 470), (std::vector<double>{10, 100, 1000, 10000}));
    EXPECT_EQ(LogDecades(1, 100), (std::vector<double>{1, 10, 100}));
    const std::vector<double> small = LogDecades(0.02, 3);
    ASSERT_FALSE(small.empty());
    EXPECT_NEAR(small.front(), 0.01, 1e-15);
    // A start at or below zero has no logarithm, and a range without width has no decades; both
    // give an empty list.
    EXPECT_TRUE(LogDecades(0, 10).empty());
    EXPECT_TRUE(LogDecades(-1, 10).empty());
    EXPECT_TRUE(LogDecades(5, 5).empty());
    const std::vector<double> minor = LogMinorValues(LogDecades(1, 100), 1, 100);
    EXPECT_EQ(minor.size(), 17u);   // 2..10, 20..90; 10 and 100 lie on decades or the edge
    EXPECT_DOUBLE_EQ(minor.front(), 2);
}

TEST_F(ChartAxisTicks, WeekendIntervals)
{
    // Thursday 26 March to Thursday 2 April 2026: the weekend of the DST change.
    const double x0 = Local(2026, 3, 26, 12);
    // Both ends are local midnights, so this band, with the clocks going forward on its Sunday,
    // lasts 47 hours instead of 48.
    const auto bands = WeekendIntervals(x0, 7 * 86400.0);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_DOUBLE_EQ(bands[0].first, Local(2026, 3, 28));
    EXPECT_DOUBLE_EQ(bands[0].second, Local(2026, 3, 30));
    EXPECT_DOUBLE_EQ(bands[0].second - bands[0].first, 2 * 86400.0 - 3600);
    // Starting on a Sunday afternoon: that Sunday from x0.
    const double sunday = Local(2026, 3, 29, 15);
    const auto fromSunday = WeekendIntervals(sunday, 86400);
    ASSERT_EQ(fromSunday.size(), 1u);
    EXPECT_DOUBLE_EQ(fromSunday[0].first, sunday);
    EXPECT_DOUBLE_EQ(fromSunday[0].second, Local(2026, 3, 30));
    // A range this long gives no bands although it has many weekends, and neither does one of zero
    // length.
    EXPECT_TRUE(WeekendIntervals(x0, 63072000).empty());
    EXPECT_TRUE(WeekendIntervals(x0, 0).empty());
}

// The decimals that write multiples of a step exactly; a step without a short decimal form
// (an equal division of a range) stops at the most asked for.
TEST(ChartStepDecimals, Table)
{
    // The sign does not count, and steps above one give 0, never a negative number. 0.025 needs
    // three decimals; a third never ends, so it gives whatever limit is asked for, 10 or 4.
    const struct {
        double step;
        int most;
        int decimals;
    } cases[] = {{5, 10, 0}, {20000, 10, 0}, {0.5, 10, 1}, {0.2, 10, 1}, {0.05, 10, 2}, {0.025, 10, 3},
                 {2e-7, 10, 7}, {-0.1, 10, 1}, {1.0 / 3, 10, 10}, {1.0 / 3, 4, 4}, {0, 10, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StepDecimals(c.step, c.most), c.decimals) << c.step;
    // NaN must give 0, as a zero step does, rather than run to the limit.
    EXPECT_EQ(StepDecimals(std::numeric_limits<double>::quiet_NaN(), 10), 0);
}

}   // namespace
