#include "chart/Curve.h"
#include "chart/GraphPrefs.h"

#include "ChartFixture.h"
#include "RecordingCanvas.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

class ChartCurveDraw : public ChartFixture {
protected:
    // A 100 x 100 plot over x 0..100 and y 0..100: values are pixels (y counted upward).
    static CCurve Curve(const std::vector<CURVE_POINT>& points, BYTE reversed = 0)
    {
        CCurve c;
        c.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        c.m_rcPlot = RECT{0, 0, 100, 100};
        c.m_bReversedX = reversed;
        c.m_Points = points;
        c.RebuildScreenPoints();
        return c;
    }
};

TEST_F(ChartCurveDraw, PointsOfOneColumnDrawOneVerticalSegment)
{
    CCurve c = Curve({{0, 50}, {50, 20}, {50.3, 80}, {50.6, 40}, {100, 50}});
    RecordingCanvas dc;
    c.Draw(dc);
    const auto lines = dc.Of("line");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].box, (RECT{0, 50, 50, 80}));     // to the first point of the column
    EXPECT_EQ(lines[1].box, (RECT{50, 20, 50, 80}));    // the column's y range (pixel rows)
    EXPECT_EQ(lines[2].box, (RECT{50, 60, 100, 50}));   // from its last point on
}

TEST_F(ChartCurveDraw, PenSwitchesPerColourMode)
{
    struct Case {
        int mode;
        std::vector<COLORREF> colours;   // pen colour of each of the four segments
        std::vector<LONG> widths;
    };
    const COLORREF blue = 0xFF0000;
    const COLORREF green = 0x00FF00;
    const Case cases[] = {
        {0, {blue, blue, blue, blue}, {1, 1, 1, 1}},
        {1, {blue, blue, blue, blue}, {1, 2, 1, 1}},
        {2, {blue, green, blue, blue}, {1, 1, 1, 1}},
    };
    for (const Case& k : cases) {
        GetGraphPref(-1)->nConstantIntervalType = k.mode;
        CCurve c = Curve({{0, 10}, {25, 20}, {50, 30}, {75, 40}, {100, 50}});
        c.m_PointColours = {-1, std::int32_t(green), std::int32_t(green), -1, -1};
        RecordingCanvas dc;
        c.Draw(dc);
        const auto lines = dc.Of("line");
        ASSERT_EQ(lines.size(), 4u) << k.mode;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(lines[i].pen.lopnColor, k.colours[i]) << "mode " << k.mode << " segment " << i;
            EXPECT_EQ(lines[i].pen.lopnWidth.x, k.widths[i]) << "mode " << k.mode << " segment " << i;
        }
    }
}

TEST_F(ChartCurveDraw, FarSegmentKeepsItsSlope)
{
    CCurve c = Curve({});
    RecordingCanvas dc;
    c.DrawSegment(dc, 50, 50, 1050, 550);
    ASSERT_EQ(dc.Of("line").size(), 1u);
    const RECT l = dc.Of("line")[0].box;
    EXPECT_EQ(l.left, 50);
    EXPECT_EQ(l.top, 50);
    EXPECT_EQ(l.right, 101);
    EXPECT_EQ(l.bottom, 76);   // y = 50 + 0.5 * 51, not the far end's row
    RecordingCanvas outside;
    c.DrawSegment(outside, 200, 10, 300, 20);
    EXPECT_TRUE(outside.calls.empty());
    RecordingCanvas huge;
    c.DrawSegment(huge, 10, 10, 10, 2000000000);
    ASSERT_EQ(huge.Of("line").size(), 1u);
    EXPECT_EQ(huge.Of("line")[0].box.bottom, 101);
}

TEST_F(ChartCurveDraw, PrinterCutsSegmentsToThePlotItself)
{
    struct Case {
        RECT segment;
        bool drawn;
        RECT line;
    };
    const Case cases[] = {
        {{50, 50, 150, 50}, true, {50, 50, 100, 50}},                 // cut at the right edge
        {{50, 50, 1050, 550}, true, {50, 50, 100, 75}},               // keeps its slope
        {{150, 50, 50, 50}, true, {50, 50, 100, 50}},                 // ends ordered by x
        {{-50, 50, 150, 50}, true, {0, 50, 100, 50}},                 // both ends outside
        {{120, 10, 120, 300}, false, {}},                             // vertical beside the plot
        {{50, -500, 50, 500}, true, {50, -1, 50, 101}},               // rows one pixel beyond
        {{50, -1000000000, 51, 1000000000}, true, {50, -1, 51, 101}}, // too steep to cut
        {{-50, 0, 150, 0}, false, {}},                                // along the top edge
        {{0, -50, 0, 50}, false, {}},                                 // along the left edge
        {{-10, -10, 0, 0}, false, {}},                                // shrinks to a point
        {{200, 10, 300, 20}, false, {}},                              // misses the plot
    };
    CCurve c = Curve({});
    for (const Case& k : cases) {
        RecordingCanvas dc;
        dc.printer = true;
        c.DrawSegment(dc, k.segment.left, k.segment.top, k.segment.right, k.segment.bottom);
        const auto lines = dc.Of("line");
        SCOPED_TRACE(::testing::Message() << k.segment.left << "," << k.segment.top << " -> " << k.segment.right
                                          << "," << k.segment.bottom);
        ASSERT_EQ(lines.size(), k.drawn ? 1u : 0u);
        if (k.drawn) {
            EXPECT_EQ(lines[0].box, k.line);
        }
    }
    // The screen keeps the one-pixel-wider cut along an edge.
    RecordingCanvas screen;
    c.DrawSegment(screen, -50, 0, 150, 0);
    ASSERT_EQ(screen.Of("line").size(), 1u);
    EXPECT_EQ(screen.Of("line")[0].box, (RECT{-1, 0, 101, 0}));
}

TEST_F(ChartCurveDraw, MarkersAboveTenDrawAsEight)
{
    LOGPEN pen;
    RecordingCanvas eight;
    RecordingCanvas eleven;
    DrawPointMarker(eight, POINT{20, 20}, 8, pen);
    DrawPointMarker(eleven, POINT{20, 20}, 11, pen);
    ASSERT_EQ(eight.polylines.size(), 1u);
    EXPECT_EQ(eight.polylines, eleven.polylines);
    EXPECT_EQ(eight.polylines[0].front().x, 17);   // drawn from the left vertex
    RecordingCanvas circle;
    DrawPointMarker(circle, POINT{20, 20}, 7, pen, 3);
    ASSERT_EQ(circle.Of("ellipse").size(), 1u);
    EXPECT_EQ(circle.Of("ellipse")[0].box, (RECT{16, 16, 23, 23}));
}

TEST_F(ChartCurveDraw, MarkersOnlyInsideThePlot)
{
    CCurve c = Curve({{10, 10}, {50, 150}, {90, 90}});
    c.m_bDrawPoints = 1;
    c.m_bDrawLines = 0;
    c.m_nPointType = 3;
    RecordingCanvas dc;
    c.Draw(dc);
    EXPECT_EQ(dc.Of("line").size(), 4u);   // two crosses of two strokes
}

TEST_F(ChartCurveDraw, HitTestTable)
{
    struct Case {
        const char* name;
        BYTE reversed;
        POINT p;
        int index;
        BYTE onPoint;
    };
    const Case cases[] = {
        {"8 px left of a point", 0, {42, 50}, 1, 1},
        {"middle of a segment", 0, {25, 50}, 0, 0},
        {"off the line", 0, {25, 70}, -1, 0},
        {"outside the plot", 0, {120, 50}, -1, 0},
        {"reversed: 8 px right of a point", 1, {58, 50}, 1, 1},
        {"reversed: middle of a segment", 1, {75, 50}, 0, 0},
        {"reversed: off the line", 1, {75, 30}, -1, 0},
    };
    for (const Case& k : cases) {
        CCurve c = Curve({{0, 50}, {50, 50}, {100, 50}}, k.reversed);
        BYTE on = 9;
        EXPECT_EQ(c.HitTest(k.p, &on), k.index) << k.name;
        EXPECT_EQ(on, k.onPoint) << k.name;
    }
    CCurve single = Curve({{50, 50}});
    EXPECT_EQ(single.HitTest(POINT{60, 40}), 0);
    EXPECT_EQ(single.HitTest(POINT{61, 50}), -1);
    single.m_bVisible = 0;
    EXPECT_EQ(single.HitTest(POINT{50, 50}), -1);
}

// A long recording on a 1000 x 100 plot over x 0..1000 and y 0..100: 10 points a column
// at y 50 from 0 to 300, a gap to 600, a segment up to y 90 over two columns, then 10 points a
// column at y 90 to 900. Indexes are the points' places (kept), so that a copy can hold one
// more point at its end.
CCurve LongCurve(BYTE reversed, bool bands)
{
    CCurve c;
    c.m_Limits = GRAPH_LIMITS{0, 1000, 0, 100};
    c.m_rcPlot = RECT{0, 0, 1000, 100};
    c.m_bReversedX = reversed;
    c.m_nFlags = CURVE_KEEP_INDEXES;
    auto add = [&](double x, double y) { c.m_Points.push_back(CURVE_POINT{x, y, std::int32_t(c.m_Points.size())}); };
    for (int i = 0; i < 3000; ++i)
        add(i * 0.1, 50);
    add(600, 50);
    add(602, 90);
    for (int i = 1; i < 3000; ++i)
        add(602 + i * 0.1, 90);
    if (bands) {
        c.m_bBands = 1;
        c.m_Bands.assign(c.m_Points.size(), CURVE_BAND{});
        c.m_Bands[3000].kind = 2;   // the gap ends a run
    }
    c.RebuildScreenPoints();
    return c;
}

TEST_F(ChartCurveDraw, HitOnALongCurveIsTheOneOfThePointByPointSearch)
{
    struct Case {
        const char* name;
        POINT p;
        int index;   // without and with the on-point answer
        int indexOn;
        BYTE onPoint;
    };
    const Case named[] = {
        {"on a point", {150, 52}, 1500, 1500, 1},
        {"beside the line", {150, 70}, -1, -1, 0},
        {"in the gap", {450, 50}, 2999, 2999, 0},
        {"in the gap near its end", {595, 51}, 2999, 3000, 1},
        {"above the gap", {450, 60}, -1, -1, 0},
        {"on the steep segment", {601, 30}, 3000, 3001, 0},
        {"beside the steep segment", {601, 75}, -1, -1, 0},
        {"past the last point", {950, 90}, -1, -1, 0},
        {"at the first column", {0, 50}, 1, 1, 1},
    };
    const CCurve rising = LongCurve(0, false);
    ASSERT_TRUE(rising.ShownSortedByX());
    for (const Case& k : named) {
        BYTE on = 9;
        EXPECT_EQ(rising.HitTest(k.p), k.index) << k.name;
        EXPECT_EQ(rising.HitTest(k.p, &on), k.indexOn) << k.name;
        EXPECT_EQ(on, k.onPoint) << k.name;
    }

    // Every probe of a sweep across the plot (finer at the gap's ends and the steep segment)
    // hits the same point in both curves.
    auto sameHits = [](const CCurve& curve, const CCurve& other, const char* what) {
        ASSERT_EQ(other.m_ScreenPoints.size(), curve.m_ScreenPoints.size()) << what;
        for (LONG x = -3; x <= 1003; x += (x > 290 && x < 310) || (x > 590 && x < 615) ? 1 : 17) {
            for (const LONG y : {10, 30, 50, 70}) {
                const POINT p{x, y};
                BYTE on = 9;
                BYTE onOther = 8;
                ASSERT_EQ(curve.HitTest(p), other.HitTest(p)) << what << " " << x << "," << y;
                ASSERT_EQ(curve.HitTest(p, &on), other.HitTest(p, &onOther)) << what << " " << x << "," << y;
                ASSERT_EQ(on, onOther) << what << " " << x << "," << y;
            }
        }
    };
    // The same curve with an excluded point at its end whose x is NaN: the list is no longer
    // sorted, its screen points are the same, and it is searched point by point.
    const std::pair<BYTE, bool> variants[] = {{0, false}, {1, false}, {0, true}};   // reversed, bands
    for (const auto& [reversed, bands] : variants) {
        const CCurve curve = LongCurve(reversed, bands);
        CCurve searched = LongCurve(reversed, bands);
        searched.m_Points.push_back(CURVE_POINT{std::numeric_limits<double>::quiet_NaN(), 50, CURVE_POINT_EXCLUDED});
        if (bands)
            searched.m_Bands.push_back(CURVE_BAND{});
        searched.RebuildScreenPoints();
        ASSERT_TRUE(curve.ShownSortedByX());
        ASSERT_FALSE(searched.ShownSortedByX());
        sameHits(curve, searched, reversed ? "reversed" : bands ? "bands" : "rising");
    }
    // A curve kept in a file holds its screen points itself once drawn, sorted or not.
    QTemporaryDir dir;
    for (const BYTE reversed : {BYTE(0), BYTE(1)}) {
        for (const bool sorted : {true, false}) {
            CCurve curve = LongCurve(reversed, false);
            CCurve kept = LongCurve(reversed, false);
            if (!sorted) {
                // The first point and one 200 columns on swapped, in both.
                std::swap(curve.m_Points[0], curve.m_Points[2000]);
                std::swap(kept.m_Points[0], kept.m_Points[2000]);
                curve.m_nFlags = 0;
                curve.RebuildScreenPoints();
            }
            kept.m_nFlags = 0;
            ASSERT_TRUE(kept.SavePointsFile(dir.filePath(QStringLiteral("long.bin"))));
            RecordingCanvas dc;
            kept.Draw(dc);
            ASSERT_TRUE(kept.m_Points.empty());
            sameHits(curve, kept, sorted ? "kept in a file" : "kept in a file, unsorted");
        }
    }
}

TEST_F(ChartCurveDraw, BarWidthClamps)
{
    CCurve c = Curve({{10, 10}, {60, 20}});
    c.m_bBars = 1;
    c.m_BarHeights = {30, 30};
    RecordingCanvas dc;
    c.Draw(dc);
    const auto fills = dc.Of("fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].box.right - fills[0].box.left, 10);   // plot width / 10
    c.m_rcPlot = RECT{0, 0, 1000, 100};
    c.RebuildScreenPoints();
    RecordingCanvas wide;
    c.Draw(wide);
    EXPECT_EQ(wide.Of("fill")[0].box.right - wide.Of("fill")[0].box.left, 21);
}

TEST_F(ChartCurveDraw, SaturatedPixelsAreFarFromEveryHit)
{
    // x = -1.5e29 saturates at INT_MIN: p.x - INT_MIN does not fit an int, and wrapped it
    // made the point 2^31 pixels away a hit.
    struct Case {
        const char* name;
        std::vector<CURVE_POINT> points;
        POINT p;
        int index;
    };
    const Case cases[] = {
        {"one point far left", {{-1.5e29, 50}}, {0, 50}, -1},
        {"one point far left and low", {{-1.5e29, -1e300}}, {0, 0}, -1},
        {"a point far right, then one far left", {{1e300, 50}, {-1e300, 50}}, {0, 50}, 0},
        {"far left, then a near point", {{-1e300, 50}, {5, 50}}, {0, 50}, 1},
    };
    for (const Case& k : cases) {
        CCurve c = Curve(k.points);
        BYTE on = 9;
        EXPECT_EQ(c.HitTest(k.p, &on), k.index) << k.name;
    }
}

TEST_F(ChartCurveDraw, BarsBesideThePlotStayBesideIt)
{
    // Both columns saturate at INT_MIN: the histogram's frame took right - 1 past INT_MIN
    // and wrapped into a red bar over the whole plot.
    struct Case {
        const char* name;
        std::vector<CURVE_POINT> points;
        std::vector<double> heights;
    };
    const Case cases[] = {
        {"histogram far left", {{-5.8e303, 50}, {-6e303, 50}}, {}},
        {"histogram far right and high", {{5.8e303, 1e300}, {6e303, 1e300}}, {}},
        {"histogram from NaN", {{-5.8e303, 1.2e-321}, {std::numeric_limits<double>::quiet_NaN(), 8.3e-317}}, {}},
        {"bars to saturated rows", {{10, 50}, {20, 50}}, {1e300, -1e300}},
    };
    const RECT plot{0, 0, 100, 100};
    for (const Case& k : cases) {
        CCurve c = Curve(k.points);
        c.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        c.m_bBars = 1;
        c.m_BarHeights = k.heights;
        RecordingCanvas dc;
        c.Draw(dc);
        for (const auto& fill : dc.Of("fill")) {
            EXPECT_LE(fill.box.left, fill.box.right) << k.name;
            EXPECT_LE(fill.box.top, fill.box.bottom) << k.name;
            const bool beside = fill.box.right <= plot.left || fill.box.left >= plot.right
                                || fill.box.bottom <= plot.top || fill.box.top >= plot.bottom;
            if (k.heights.empty()) {
                EXPECT_TRUE(beside) << k.name;
            }
        }
    }
}

}   // namespace
