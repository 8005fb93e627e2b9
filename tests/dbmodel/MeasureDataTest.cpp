// A measured series on an offscreen chart window: the curves it fills, the stable stretches
// of a reference, the user's point edits read back, the table texts and the interpolation.

#include "chart/Graph.h"
#include "dbmodel/MeasureData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Fixes the time zone while static objects are initialised, ahead of the tests.
// CellTextsAndTheirInverse expects 1700000000 to read "14.11.23 22:13", which is true in UTC only.
struct Pinned {
    Pinned()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const Pinned g_pinned;

// Gives each test a fresh chart of fixed size, so curves, markers and axis units left by one test
// cannot reach another. The static helpers build series whose values can be worked out by hand
// from the point number.
class MeasureDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_graph = std::make_unique<CGraph>();
        m_graph->resize(400, 300);
    }

    // Five points one minute apart, 10 000 000.5 Hz rising by 0.5 Hz, all enabled.
    static DB_MEASUREDATA TimeSeries()
    {
        DB_MEASUREDATA series;
        for (int i = 0; i < 5; ++i) {
            series.Times.push_back(1700000000 + 60 * i);
            series.Y.push_back(10000000.5 + 0.5 * i);
            series.Flags.push_back(1);
        }
        return series;
    }
    // n points of an X/Y series, x = 10 i.
    static DB_MEASUREDATA XySeries(int n)
    {
        DB_MEASUREDATA series;
        for (int i = 0; i < n; ++i) {
            series.X.push_back(10.0 * i);
            series.Y.push_back(double(i));
            series.Flags.push_back(1);
        }
        return series;
    }
    // Collects the x values of a curve, so that a whole axis can be compared in one expectation.
    static std::vector<double> Xs(const CCurve& curve)
    {
        std::vector<double> xs;
        for (const CURVE_POINT& point : curve.m_Points)
            xs.push_back(point.x);
        return xs;
    }

    std::unique_ptr<CGraph> m_graph;
};

TEST_F(MeasureDataTest, TimeSeriesInPpbRelativeToTheFirstValue)
{
    DB_MEASUREDATA series = TimeSeries();
    series.FillGraph(*m_graph);
    ASSERT_EQ(m_graph->m_curves.size(), 1u);
    const CCurve& curve = m_graph->m_curves[0];
    ASSERT_EQ(curve.m_Points.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(curve.m_Points[size_t(i)].x, 60.0 * i);
        // A step of 0.5 Hz is 50 ppb of a nominal 10 000 000 Hz. Dividing by the first value, 10
        // 000 000.5, would already miss by about 2.5e-6 at the second point, more than the
        // tolerance allows.
        EXPECT_NEAR(curve.m_Points[size_t(i)].y, 50.0 * i, 1e-6);
        // The index is the point's place in the series, not on the curve. ReadBackFromGraph
        // depends on it to match chart points with flags.
        EXPECT_EQ(curve.m_Points[size_t(i)].index, i);
    }
    EXPECT_EQ(curve.m_nFlags & 1u, 1u);
    // Caption "t,c" switches the automatic time scale on.
    EXPECT_EQ(m_graph->m_net.m_bXUnitAuto, 1);
    EXPECT_EQ(m_graph->m_net.m_nXUnit, UNIT_SECONDS);

    // A disabled first point moves the origin to the first enabled one.
    series.Flags[0] = 0;
    // Filling again replaces the curve. Point 1 becomes the origin in both x and y, so the four
    // points left run from 0 to 180 s and the second is again 50 ppb up.
    series.FillGraph(*m_graph);
    EXPECT_EQ(Xs(m_graph->m_curves[0]), (std::vector<double>{0, 60, 120, 180}));
    EXPECT_NEAR(m_graph->m_curves[0].m_Points[1].y, 50.0, 1e-6);
}

TEST_F(MeasureDataTest, PointMarkersForShortSeriesAndLevels)
{
    // Without levels a curve of 40 points shows markers and one of 60 does not; with levels the 60
    // points show them too. The exact limit between 40 and 60 is not fixed by this test.
    struct Case {
        int points;
        bool levels;
        uint8_t markers;
    } cases[] = {{40, false, 1}, {60, false, 0}, {60, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        DB_MEASUREDATA series = XySeries(c.points);
        // Not "t,c": the chart's automatic time scale would choose the unit type itself.
        series.XCaption = QStringLiteral("x");
        if (c.levels) {
            series.Levels.push_back({QStringLiteral("low"), 1.0, 1, 0});
            series.Levels.push_back({QStringLiteral("high"), 5.0, 1, 0});
        }
        // The sub-series has as many points as the main one, so both curves must come to the same
        // marker choice.
        auto sub = std::make_shared<DB_MEASUREDATA>(XySeries(c.points));
        series.AddSubSeries(sub);
        series.FillGraph(*m_graph);
        ASSERT_EQ(m_graph->m_curves.size(), 2u);
        for (const CCurve& curve : m_graph->m_curves) {
            EXPECT_EQ(curve.m_bDrawPoints, c.markers);
            EXPECT_EQ(curve.m_nPointType, c.markers ? 7 : 0);
        }
        EXPECT_EQ(m_graph->m_net.m_nXUnit, c.levels ? UNIT_LEVELS : UNIT_SECONDS);
        EXPECT_EQ(m_graph->m_net.m_Levels.size(), c.levels ? 2u : 0u);
        // Curve colours come from the palette when there are sub-series.
        EXPECT_EQ(m_graph->m_curves[1].m_Pen.lopnColor, RGB(255, 0, 0));
    }
}

// A temperature reference every 30 s from 0 to last: 20 degrees, with 21.5 from 900 for
// excursion seconds (none for 0).
DB_MEASUREDATA Temperature(double last, double excursion)
{
    DB_MEASUREDATA reference;
    for (double x = 0; x <= last; x += 30) {
        reference.X.push_back(x);
        // The excursion is half open: for 150 the warm samples are 900 to 1020, so the last lies
        // exactly 120 after the first. For 180 they reach 1050, which is 150 after it.
        reference.Y.push_back(excursion > 0 && x >= 900 && x < 900 + excursion ? 21.5 : 20.0);
    }
    return reference;
}

TEST_F(MeasureDataTest, StableRanges)
{
    // Both limits are inclusive: an excursion spanning 120 is still bridged, and a range of 600
    // still counts. In the 180 case the range ends at 870, the last sample before the excursion.
    // What follows, 1080 to 1500, is only 420 long and so forms no second range.
    struct Case {
        const char* name;
        double last;
        double excursion;
        std::vector<std::pair<double, double>> ranges;
    } cases[] = {
        {"a 60 s excursion stays in the range", 1500, 60, {{0, 1500}}},
        {"an excursion of exactly 120 from its first point", 1500, 150, {{0, 1500}}},
        {"a longer excursion ends the range before it", 1500, 180, {{0, 870}}},
        {"a range of exactly 600", 600, 0, {{0, 600}}},
        {"a range under 600", 570, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DB_MEASUREDATA reference = Temperature(c.last, c.excursion);
        // 200 points reach x = 1990, past the longest reference, so points outside the ranges are
        // present and must not be collected.
        DB_MEASUREDATA target = XySeries(200);
        std::vector<CMyPoint> ranges;
        reference.FindStableRanges(ranges, &target);
        std::vector<std::pair<double, double>> found;
        for (const CMyPoint& range : ranges)
            found.emplace_back(range.From, range.To);
        EXPECT_EQ(found, c.ranges);
        // The target's points inside the ranges (x = 10 i).
        size_t inside = 0;
        // Both ends of a range belong to it, hence the + 1: 0 to 870 holds 870 / 10 + 1 = 88
        // points.
        for (const auto& [from, to] : c.ranges)
            inside += size_t((to - from) / 10) + 1;
        EXPECT_EQ(target.StablePoints.size(), inside);
    }
}

TEST_F(MeasureDataTest, StablePointsAreColouredAgainstTheReference)
{
    // A reference up to 900 covers x = 0 to 900, which is 91 of the 100 points. One that ends at
    // 570 is too short for a stable range, so no point turns green.
    struct Case {
        double last;
        size_t green;
    } cases[] = {{900, 91}, {570, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        DB_MEASUREDATA reference = Temperature(c.last, 0);
        DB_MEASUREDATA series = XySeries(100);
        series.Reference = &reference;
        CCurve curve;
        series.FillCurve(curve, 0);
        ASSERT_EQ(curve.m_PointColours.size(), 100u);
        size_t green = 0;
        for (int32_t colour : curve.m_PointColours) {
            // A point outside the stable ranges carries -1 instead of a colour. The list still has
            // an entry for it, so colours and points share their positions.
            EXPECT_TRUE(colour == -1 || colour == DB_MEASUREDATA::kStableColour);
            green += colour == DB_MEASUREDATA::kStableColour;
        }
        EXPECT_EQ(green, c.green);
        EXPECT_EQ(curve.m_bDrawPoints, 0);
    }
}

TEST_F(MeasureDataTest, ThinningKeepsTheLastPointOfEachRange)
{
    DB_MEASUREDATA reference = Temperature(900, 0);
    DB_MEASUREDATA series = XySeries(100);
    series.Reference = &reference;
    EXPECT_TRUE(series.ThinToStableRanges());
    std::vector<int> enabled;
    for (size_t i = 0; i < series.Flags.size(); ++i) {
        if (series.Flags[i])
            enabled.push_back(int(i));
    }
    // Points 0..90 lie in the range: only 90 stays, and the points after it.
    ASSERT_EQ(enabled.size(), 10u);
    EXPECT_EQ(enabled.front(), 90);
    DB_MEASUREDATA alone = XySeries(10);
    // A series without a reference has no stable ranges to thin to, and the call reports that by
    // returning false.
    EXPECT_FALSE(alone.ThinToStableRanges());
}

TEST_F(MeasureDataTest, PlottedAgainstTheReference)
{
    DB_MEASUREDATA reference = Temperature(900, 0);
    // The reference now rises by one degree every 30 s, so that positions between two samples give
    // distinct temperatures.
    for (size_t i = 0; i < reference.Y.size(); ++i)
        reference.Y[i] = 20.0 + double(i);
    DB_MEASUREDATA series = XySeries(4);
    series.X = {0.0, 15.0, 30.0, 1000.0};
    series.Reference = &reference;
    series.Options[DB_MEASUREDATA::OptionAgainstReference] = 1;
    series.FillGraph(*m_graph);
    const CCurve& curve = m_graph->m_curves[0];
    ASSERT_EQ(curve.m_Points.size(), 3u);   // 1000 lies beyond the reference
    // The x of a curve point is the reference's value at the series' own x: 15 lies halfway
    // between 20 at 0 and 21 at 30, giving 20.5. The y value stays that of the series.
    EXPECT_EQ(curve.m_Points[1].x, 20.5);
    EXPECT_EQ(curve.m_Points[1].y, 1.0);
    // The axis shows temperature in this mode, so the automatic time scale has to be off.
    EXPECT_EQ(m_graph->m_net.m_bXUnitAuto, 0);
    EXPECT_EQ(series.GetXAxisCaption(), QStringLiteral("T,°C"));
}

TEST_F(MeasureDataTest, ReadBackClearsDeletedPointsAndTheNextFillLeavesThemOut)
{
    struct Case {
        const char* name;
        bool timeSeries;
        bool firstDisabled;
    } cases[] = {{"time series", true, false}, {"time series after a disabled point", true, true}, {"X/Y series", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DB_MEASUREDATA series = c.timeSeries ? TimeSeries() : XySeries(5);
        if (c.firstDisabled)
            series.Flags[0] = 0;
        series.FillGraph(*m_graph);
        std::vector<CURVE_POINT>& points = m_graph->m_curves[0].m_Points;
        // The point is looked up by its index, not by its position: with the first point disabled,
        // index 3 sits at position 2 of the curve.
        const auto deleted = std::find_if(points.begin(), points.end(), [](const CURVE_POINT& p) { return p.index == 3; });
        ASSERT_NE(deleted, points.end());
        points.erase(deleted);
        series.ReadBackFromGraph(*m_graph);
        // Only the erased point loses its flag. Point 0, when disabled beforehand, was never on
        // the chart and has to stay disabled.
        std::vector<uint8_t> expected{1, 1, 1, 0, 1};
        if (c.firstDisabled)
            expected[0] = 0;
        EXPECT_EQ(series.Flags, expected);
        series.FillGraph(*m_graph);
        for (const CURVE_POINT& point : m_graph->m_curves[0].m_Points)
            EXPECT_NE(point.index, 3);
        EXPECT_EQ(m_graph->m_curves[0].m_Points.size(), c.firstDisabled ? 3u : 4u);
    }
}

TEST_F(MeasureDataTest, MarkersTravelToTheChartAndBack)
{
    DB_MEASUREDATA series = XySeries(10);
    series.Markers.Valid = 1;
    series.Markers.MainShown = 1;
    // Points lie at x = 10 i, so 30 falls on point 3. The extra marker gets a position but is not
    // switched on, and the chart must keep it hidden.
    series.Markers.MainX = 30.0;
    series.Markers.ExtraX = 50.0;
    series.FillGraph(*m_graph);
    EXPECT_EQ(m_graph->m_bMainMarkerShown, 1);
    EXPECT_EQ(m_graph->m_bExtraMarkerShown, 0);
    EXPECT_EQ(m_graph->m_dMainMarkerX, 30.0);

    m_graph->m_bExtraMarkerShown = 1;
    m_graph->m_dExtraMarkerX = 55.0;
    series.ReadBackFromGraph(*m_graph);
    EXPECT_EQ(series.Markers.ExtraShown, 1);
    EXPECT_EQ(series.Markers.ExtraX, 55.0);
    // MarkerPoints holds point numbers. The main marker at 30 gives 3, and the extra marker, moved
    // to 55 between points 5 and 6, gives 5.
    EXPECT_EQ(series.MarkerPoints, (std::vector<int32_t>{3, 5}));
}

TEST_F(MeasureDataTest, CellTextsAndTheirInverse)
{
    DB_MEASUREDATA series;
    series.X = {1.0, 2.0, 3.5};
    series.Y = {0.0, 0.0, 10000010.0};
    series.Times = {0, 0, 1700000000};
    // Table rows count from StartIndex: row 0 is point 2, shown as number 3, and row 1 would be
    // point 3, beyond the data, so its cells read "n/a".
    series.StartIndex = 2;
    // The frequency columns relate to 10 000 000 Hz: 10 000 010 is 10 Hz above it, which is 1 ppm
    // or 1000 ppb. Columns 6 and 9 have neither caption nor value for this series.
    struct Case {
        int column;
        const char* caption;
        const char* text;
    } cases[] = {
        {0, "X", "3.50"},           {1, "Y", "10000010.00"},     {2, "time", "14.11.23 22:13"},
        {3, "F,ppm", "1.00"},       {4, "F,ppb", "1000.00"},     {5, "dF,Hz", "10.00"},
        {6, "", "n/a"},             {7, "F,Hz", "10000010.00000"}, {8, "№", "3"},
        {9, "", "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(series.GetColumnCaption(c.column), QString::fromUtf8(c.caption));
        EXPECT_EQ(series.GetCellText(0, c.column), QString::fromUtf8(c.text));
        EXPECT_EQ(series.GetCellText(1, c.column), QStringLiteral("n/a"));
    }

    // Each editable column takes its own text back to the same point (row 0 is point 2).
    struct Edit {
        int column;
        const char* text;
    } edits[] = {{3, "1.00"}, {4, "1000"}, {5, "10,0"}, {7, "10000010"}, {1, "10000010"}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.column);
        // Y[2] is reset before each edit; otherwise an edit that did nothing would pass on the
        // value left by the one before.
        series.Y[2] = 0.0;
        series.SetCellValue(e.column, 0, QString::fromLatin1(e.text));
        EXPECT_NEAR(series.Y[2], 10000010.0, 1e-6);
        EXPECT_EQ(series.Y[0], 0.0);
    }
    series.SetCellValue(0, 0, QStringLiteral("7.25"));
    EXPECT_EQ(series.X[2], 7.25);
    // Text that is no number, rows beyond the data and other columns change nothing.
    series.SetCellValue(1, 0, QStringLiteral("abc"));
    series.SetCellValue(1, 1, QStringLiteral("5"));
    series.SetCellValue(6, 0, QStringLiteral("5"));
    EXPECT_EQ(series.Y, (std::vector<double>{0.0, 0.0, 10000010.0}));
}

TEST_F(MeasureDataTest, ValueAtAPosition)
{
    DB_MEASUREDATA series;
    series.X = {1.0, 2.0, 3.0, 4.0};
    series.Y = {10.0, 20.0, 30.0, 40.0};
    series.Flags = {1, 1, 0, 1};
    // The index returned is that of the enabled point at or before x. At 2.5 the neighbours are
    // points 1 and 3, so the value is 20 + 20 * 0.5 / 2 = 25.
    struct Case {
        double x;
        bool exactOnly;
        bool found;
        double value;
        int index;
    } cases[] = {
        {0.5, false, false, 0, 0},   // below the first point
        {4.0, false, true, 40, 3},   // the last point
        {1.5, false, true, 15, 0},   // between
        {2.5, false, true, 25, 1},   // the disabled point is skipped
        {3.0, true, false, 0, 0},    // only a disabled point lies there
        {2.0, true, true, 20, 1},    // exact only
        {4.5, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        double value = 0;
        int index = 0;
        EXPECT_EQ(series.GetValueAt(value, c.x, index, c.exactOnly, false), c.found);
        if (c.found) {
            EXPECT_DOUBLE_EQ(value, c.value);
            EXPECT_EQ(index, c.index);
        }
    }
    DB_MEASUREDATA noFlags;
    noFlags.X = {1.0};
    noFlags.Y = {1.0};
    double value = 0;
    int index = 0;
    // An empty Flags list means that no point is enabled, so nothing is found even exactly on a
    // point.
    EXPECT_FALSE(noFlags.GetValueAt(value, 1.0, index, false, false));
    // The arguments are the two end points, (1, 0) and (100, 2), then the position 10. On a
    // logarithmic x axis 10 is the middle, hence 1; a linear axis would give about 0.18. The next
    // call is linear, with 2 halfway from 1 to 3.
    EXPECT_DOUBLE_EQ(InterpolateLinLog(1.0, 0.0, 100.0, 2.0, 10.0, true), 1.0);
    EXPECT_DOUBLE_EQ(InterpolateLinLog(1.0, 0.0, 3.0, 2.0, 2.0, false), 1.0);

    DB_MEASUREDATA other;
    other.X = {0.0, 10.0, 20.0};
    other.Y = {0.0, 1.0, 4.0};
    struct Interpolation {
        double x;
        bool found;
        double value;
    } interpolations[] = {{-1.0, false, 0}, {20.0, true, 4.0}, {15.0, true, 2.5}, {10.0, true, 1.0}, {21.0, false, 0}};
    // The values come from other, not from series: at 15 the result is 1 + (4 - 1) / 2 = 2.5. Both
    // ends of its x range count as inside, and beyond them nothing is extrapolated.
    for (const Interpolation& c : interpolations) {
        SCOPED_TRACE(c.x);
        double v = 0;
        int search = 0;
        EXPECT_EQ(series.InterpolateAt(c.x, v, search, other), c.found);
        if (c.found) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST_F(MeasureDataTest, SubSeriesAreSharedWithTheirUseCount)
{
    // The shared pointer held here keeps the sub-series alive, so UseCount can still be read once
    // the lists that counted it are gone.
    auto sub = std::make_shared<DB_MEASUREDATA>();
    {
        DB_MEASUREDATA series;
        series.Name = QStringLiteral("main");
        series.Options[DB_MEASUREDATA::OptionRelative] = 0;
        series.AddSubSeries(sub);
        EXPECT_EQ(sub->UseCount, 1);
        DB_MEASUREDATA copy(series);
        EXPECT_EQ(sub->UseCount, 2);
        // Copying takes over the sub-series and counts it, but not the name or the options:
        // OptionRelative is 0 in the source and back at its default of 1 in the copy.
        EXPECT_EQ(copy.Name, QString());
        EXPECT_EQ(copy.Options[DB_MEASUREDATA::OptionRelative], 1);
        copy = series;
        // The copy already held the sub-series, so assignment gives back one count and takes one,
        // leaving 2.
        EXPECT_EQ(sub->UseCount, 2);
        copy = copy;
        EXPECT_EQ(sub->UseCount, 2);
    }
    EXPECT_EQ(sub->UseCount, 0);
    std::vector<int> columns;
    sub->GetColumns(columns);
    // A series without times offers no time or frequency columns, and the order of this list
    // matters to the comparison.
    EXPECT_EQ(columns, (std::vector<int>{8, 6, 0, 1}));
}

} // namespace
