/*
 * Checks the rules behind the chart's commands as plain function calls: which context menu opens,
 * what the marker item says and does, which points an area command keeps, deletes or shifts, when
 * a logarithmic scale is refused, and how a trend line is made. The first tests are tables over
 * free functions that need no chart. The area and scale tests share a fixture with four curves
 * that differ in visibility, locking and height, so one command shows which curves take part.
 */
#include "ChartFixture.h"
#include "chart/GraphCommandRules.h"
#include "chart/GraphCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PopupCase {
    const char* name;
    POINT p;
    // Index of the curve or axis under the cursor, with -1 for none; 0 is a real hit.
    int curveHit;
    int axisHit;
    int popup;
    int menuAxis;
};

const RECT kPlot{50, 20, 350, 220};

}   // namespace

class PopupChoice : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PopupChoice, FollowsWhatLiesUnderTheCursor)
{
    const PopupCase& c = GetParam();
    const ChartPopupChoice choice = ChooseChartPopup(c.p, kPlot, c.curveHit, c.axisHit);
    EXPECT_EQ(choice.popup, c.popup);
    // A curve menu leaves the menu axis alone, so for that row the test checks the flag and
    // ignores the table's menuAxis.
    if (c.popup != POPUP_CURVE) {
        EXPECT_EQ(choice.menuAxis, c.menuAxis);
    } else {
        EXPECT_FALSE(choice.setsMenuAxis);
    }
}

// A curve hit is taken before an axis hit, and an axis hit before the position. The title areas
// lie strictly beside the plot: row 20 is its top edge, so {10, 20} is not "left of" it, and
// column 50 is its left edge, so {50, 240} is not "below" it. Both fall back to the graph menu, as
// does the bottom edge itself.
INSTANTIATE_TEST_SUITE_P(
    ContextMenu, PopupChoice,
    ::testing::Values(PopupCase{"CurveHitWinsOverAxis", {60, 30}, 2, 0, POPUP_CURVE, -1},
                      PopupCase{"XAxisLine", {100, 220}, -1, 0, POPUP_AXIS, 0},
                      PopupCase{"YAxisLine", {50, 100}, -1, 1, POPUP_AXIS, 1},
                      PopupCase{"LeftOfThePlot", {10, 100}, -1, -1, POPUP_TITLES, 1},
                      PopupCase{"LeftOfThePlotOnItsTopEdge", {10, 20}, -1, -1, POPUP_GRAPH, -1},
                      PopupCase{"BelowThePlot", {200, 240}, -1, -1, POPUP_TITLES, 0},
                      PopupCase{"ExactlyOnTheBottomEdge", {200, 220}, -1, -1, POPUP_GRAPH, -1},
                      PopupCase{"BelowTheLeftCorner", {50, 240}, -1, -1, POPUP_GRAPH, -1},
                      PopupCase{"InsideThePlot", {200, 100}, -1, -1, POPUP_GRAPH, -1}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

TEST(ContextMenu, MarkerItemTextAndActionFollowTheMarkerStates)
{
    // Text and action come from two functions that read the same four flags, so each row holds
    // both results for one state.
    struct Case {
        MarkerPlaces m;
        const char* text;
        MarkerAction action;
    } cases[] = {
        {{false, false, false, false}, "Установить маркер", MARKER_PLACE_MAIN},
        {{true, true, false, false}, "Установить дополнительный маркер", MARKER_PLACE_EXTRA},
        {{true, true, true, true}, "Скрыть маркер", MARKER_HIDE_BOTH},
        {{true, false, true, true}, "Установить дополнительный маркер", MARKER_PLACE_MAIN},
        {{true, false, true, false}, "Установить маркер", MARKER_NOTHING},
        {{true, true, true, false}, "Установить дополнительный маркер", MARKER_PLACE_EXTRA},
        {{false, false, true, false}, "Установить маркер", MARKER_PLACE_MAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MarkerCommandText(c.m), QString::fromUtf8(c.text));
        EXPECT_EQ(ChooseMarkerAction(c.m), c.action);
    }
}

TEST(MarkerDialog, FirstAndLastPointsFollowTheCurveLimits)
{
    // Just point 1 has a y of 50, which lets a row pick it by the y limits alone.
    const std::vector<CURVE_POINT> points{{0, 5}, {1, 50}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    struct Case {
        GRAPH_LIMITS limits;
        bool found;
        int first;
        int last;
    } cases[] = {
        {{1.5, 2, 0, 10}, true, 2, 3},    // x 1.5 .. 3.5: the point at 4 ends the range
        {{0, 10, 0, 10}, true, 0, 5},     // nothing reaches x0 + dx: the final point
        {{0, 2, 20, 60}, true, 1, 1},     // only the y of point 1 fits; point 2 reaches x0 + dx
        {{5, 0, 0, 10}, true, 5, 5},      // the final point itself
        {{10, 5, 0, 10}, false, -1, -1},  // no point inside
    };
    for (const Case& c : cases) {
        int first = -1, last = -1;
        EXPECT_EQ(MarkerPointRange(points, c.limits, first, last), c.found);
        // The outputs are compared only after success; callers should not rely on them when the
        // result is false.
        if (c.found) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

class ChartCommandRules : public ChartFixture {
protected:
    // Four curves over a 100 x 100 plot whose pixels are the values (y upward): 0 visible, 1
    // hidden, 2 locked, 3 visible and above every area the tests use.
    void SetUp() override
    {
        ChartFixture::SetUp();
        for (int i = 0; i < 4; ++i) {
            CCurve c;
            c.m_rcPlot = RECT{0, 0, 100, 100};
            c.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
            for (int x = 0; x <= 100; x += 10) {
                c.m_Points.push_back(CURVE_POINT{double(x), i == 3 ? 90.0 : 50.0, -2});
                // The colour equals the x value, so a point that is removed without its colour
                // shows up as a mismatch.
                c.m_PointColours.push_back(x);
            }
            core.m_curves.push_back(c);
        }
        // Curves 1 and 2 are each barred from area commands for one reason, so the tests can tell
        // hiding from locking.
        core.m_curves[1].m_bVisible = 0;
        core.m_curves[2].m_bLocked = 1;
    }
    std::vector<double> Xs(int curve) const
    {
        std::vector<double> xs;
        for (const CURVE_POINT& p : core.m_curves[curve].m_Points)
            xs.push_back(p.x);
        return xs;
    }

    CGraphCore core;
    // Rows run downwards, so pixel rows 20 and 80 are the values 80 and 20: the same pair,
    // swapped. The area holds the points at x = 20, 30 and 40 of the curves at height 50 and
    // misses the curve at 90.
    const RECT kZoom{15, 20, 45, 80};   // x 15 .. 45, y 20 .. 80
    const std::vector<double> kAll{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
};

TEST_F(ChartCommandRules, KeepAreaKeepsOnlyPointsStrictlyInsideOfTakingPartCurves)
{
    // Hidden curve 1 and locked curve 2 are left out. Curve 3 takes part although it has no point
    // in the area.
    EXPECT_EQ(AreaCurveIndexes(core), (std::vector<int>{0, 3}));
    KeepArea(core, kZoom);
    EXPECT_EQ(Xs(0), (std::vector<double>{20, 30, 40}));
    EXPECT_EQ(core.m_curves[0].m_PointColours, (std::vector<std::int32_t>{20, 30, 40}));
    EXPECT_EQ(Xs(1), kAll);
    EXPECT_EQ(Xs(2), kAll);
    EXPECT_EQ(Xs(3), kAll);   // nothing inside: all kept
    // The limits become the area itself: x from 15 with span 45 - 15 = 30, y from 20 with span 60.
    // The crossing of the axes moves to the new left end.
    EXPECT_EQ(core.m_curves[0].m_Limits, (GRAPH_LIMITS{15, 30, 20, 60}));
    EXPECT_EQ(core.m_net.m_dCrossX, 15);
}

TEST_F(ChartCommandRules, DeleteAreaRemovesThePointsAndTheirColours)
{
    // The returned limits describe the cut area in values, not what is left of the curves.
    const GRAPH_LIMITS last = DeleteArea(core, kZoom);
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 10, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(core.m_curves[0].m_PointColours, (std::vector<std::int32_t>{0, 10, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(Xs(1), kAll);
    EXPECT_EQ(last, (GRAPH_LIMITS{15, 30, 20, 60}));
}

TEST_F(ChartCommandRules, DeleteWithShiftPutsTheFirstKeptPointTheGapAfterTheCutStart)
{
    // The size of the gap counts and not its sign: -60 here and 60 in the next test both push
    // forward. Points after the cut move by one amount, 50 to 80 and so 100 to 130, which keeps
    // their spacing; 0 and 10 lie before the cut and stay.
    ASSERT_TRUE(DeleteAreaShift(core, kZoom, -60));
    // 20, 30 and 40 removed; S = 20, so 50 lands at 80.
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 10, 80, 90, 100, 110, 120, 130}));
    EXPECT_EQ(Xs(3), kAll);   // dropped nothing: x values stay
    EXPECT_EQ(Xs(1), kAll);
}

TEST_F(ChartCommandRules, DeleteWithShiftCutsAtTheAreaStartWhenNoCurveStartsLeftOfIt)
{
    for (CURVE_POINT& p : core.m_curves[0].m_Points)
        p.x += 20;   // 20 .. 120: first point inside the area, nothing left of x0 = 15
    ASSERT_TRUE(DeleteAreaShift(core, kZoom, 60));
    // With nothing before the area, the gap is measured from the area's start at 15 instead of the
    // first removed point at 20, so 50 lands at 75.
    EXPECT_EQ(Xs(0).front(), 15 + 60);
    EXPECT_EQ(Xs(0).size(), 8u);
}

TEST_F(ChartCommandRules, LogScaleIsRefusedForNonPositivePointsAndLimits)
{
    core.m_net.m_Limits = GRAPH_LIMITS{1, 9, 1, 9};
    // One non-positive value is enough to refuse, because it would have no place on a logarithmic
    // axis.
    EXPECT_EQ(CheckLogScale(core, 0), LOGSCALE_POINTS);   // x = 0 in every curve
    EXPECT_EQ(CheckLogScale(core, 1), LOGSCALE_OK);
    // Hidden curves are checked too, since showing one later would bring the bad point onto the
    // axis.
    core.m_curves[1].m_Points[4].y = 0;   // in the hidden curve
    EXPECT_EQ(CheckLogScale(core, 1), LOGSCALE_POINTS);
    // Puts a positive value back, so the next refusal can come from the limits alone.
    core.m_curves[1].m_Points[4].y = 5;
    core.m_net.m_Limits.y0 = 0;
    EXPECT_EQ(CheckLogScale(core, 1), LOGSCALE_LIMITS);
    core.m_net.m_bLogY = 1;   // switching back is never refused
    EXPECT_EQ(CheckLogScale(core, 1), LOGSCALE_OK);
    ToggleLogScale(core, 1);
    EXPECT_EQ(core.m_net.m_bLogY, 0);
    EXPECT_EQ(core.m_curves[2].m_bLogY, 0);
}

TEST(ChartCommands, UnitPresetsMapToUnitsZeroToEight)
{
    // Listed in unit order. The ids are not consecutive and unit 0 has the highest one, so the
    // unit cannot be found by subtracting a base id.
    const int ids[] = {32873, 32868, 32869, 32870, 32871, 32872, 32784, 32785, 32786};
    for (int unit = 0; unit < 9; ++unit)
        EXPECT_EQ(UnitPresetOfCommand(ids[unit]), unit);
    EXPECT_EQ(UnitPresetOfCommand(32867), -1);
}

TEST_F(ChartFixture, TrendLinesOnADateAxis)
{
    // The x values are as large as date times while the samples lie 100 apart, so digits lost in
    // the fit would show in the 1e-6 check below.
    const double t0 = 1.7e9;
    auto curveOf = [&](int n) {
        CCurve c;
        c.m_strName = QStringLiteral("CO");
        // Switched on in the source, so the 0 found in the result shows that MakeTrendLine turns
        // the markers off.
        c.m_bDrawPoints = 1;
        // Samples at 0, 100, ... 800 and 1000 s: with 10 points the trend's 1001 samples fall
        // on every measured x.
        for (int i = 0; i < n; ++i) {
            const int j = i == 9 ? 1000 : 100 * i;
            c.m_Points.push_back(CURVE_POINT{t0 + j, std::sin(i * 0.7) * 10 + 20, -2});
        }
        return c;
    };
    CCurve out;
    EXPECT_EQ(MakeTrendLine(curveOf(1), 10, out), TREND_TOO_FEW_POINTS);

    const CCurve ten = curveOf(10);
    ASSERT_EQ(MakeTrendLine(ten, 10, out), TREND_ADDED);
    ASSERT_EQ(out.m_Points.size(), 1001u);
    EXPECT_EQ(out.m_strName, QStringLiteral("Линия тренда CO"));
    // COLORREF keeps red in the lowest byte, so this is pure red.
    EXPECT_EQ(out.m_Pen.lopnColor, COLORREF(0x0000FF));
    EXPECT_EQ(out.m_bDrawPoints, 0);
    for (int i = 0; i < 10; ++i) {
        // The samples are one second apart, so sample j lies at t0 + j and the tenth point is
        // found at 1000.
        const std::size_t j = i == 9 ? 1000 : 100 * std::size_t(i);
        EXPECT_DOUBLE_EQ(out.m_Points[j].x, ten.m_Points[std::size_t(i)].x);
        EXPECT_NEAR(out.m_Points[j].y, ten.m_Points[std::size_t(i)].y, 1e-6);
    }

    // Five points are fewer than the 10 asked for; the line must still be made, without infinite
    // or NaN values.
    ASSERT_EQ(MakeTrendLine(curveOf(5), 10, out), TREND_ADDED);
    for (const CURVE_POINT& p : out.m_Points)
        ASSERT_TRUE(std::isfinite(p.y));

    CCurve broken = curveOf(4);
    // A single NaN among the points would spread through the whole fit, so it is reported and no
    // line is added.
    broken.m_Points[2].y = std::nan("");
    EXPECT_EQ(MakeTrendLine(broken, 10, out), TREND_NOT_FINITE);
}
