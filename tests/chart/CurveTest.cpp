/*
 * Checks the curve class on its own, without a chart around it: mapping values to pixels and back,
 * the screen points built from that mapping, ranges and limits, sorting, copying, binary point
 * files and clipboard forms. Mapping tests set the limits and the plot rectangle directly; where
 * screen points are read, RebuildScreenPoints has to run after the points are set. A successful
 * save empties the points in memory, so the file tests load them again or let a range query do it.
 * Tests share no curve, and those that write files use a temporary folder of their own.
 */
#include "chart/Curve.h"
#include "chart/CurvePalette.h"
#include "framework/core/AppServices.h"
#include "tests/support/FailingFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Sets just the two inputs of the mapping. Screen points are not built here, because the callers
// still add points, flags or a shift, and RebuildScreenPoints must see those.
CCurve CurveWithRect(const GRAPH_LIMITS& limits, const RECT& rect)
{
    CCurve curve;
    curve.m_Limits = limits;
    curve.m_rcPlot = rect;
    return curve;
}

// ---- Mapping ----

struct MappingCase {
    const char* name;
    BYTE logX;
    BYTE logY;
    BYTE reversed;
    // The order is x start, x span, y start, y span: {1, 99, 10, 990} covers x 1 to 100 and y 10
    // to 1000.
    GRAPH_LIMITS limits;
    CURVE_POINT point;
    // Expected pixel before rounding. It has to be a whole number, since the test rounds it before
    // mapping back and a fraction would spoil the returned value.
    double px;
    double py;
};

class ChartCurveMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ChartCurveMapping, MapsAndMapsBack)
{
    // The plot is 200 by 200 pixels, from column 100 to 300 and from row 250 at the bottom up to
    // row 50.
    const MappingCase& tc = GetParam();
    CCurve curve = CurveWithRect(tc.limits, RECT{100, 50, 300, 250});
    curve.m_bLogX = tc.logX;
    curve.m_bLogY = tc.logY;
    curve.m_bReversedX = tc.reversed;
    // Both start outside the plot, so a mapping that leaves its outputs untouched cannot match an
    // expected pixel.
    double px = -1;
    double py = -1;
    curve.ValueToPixel(tc.point, px, py);
    EXPECT_NEAR(px, tc.px, 1e-9);
    EXPECT_NEAR(py, tc.py, 1e-9);

    double x = 0;
    double y = 0;
    ASSERT_TRUE(curve.PixelToValue(POINT{LONG(std::lround(px)), LONG(std::lround(py))}, x, y));
    // The tolerance has a part relative to the value, for rounding in the logarithm and its
    // inverse, and a fixed part that still works for a value near 0.
    EXPECT_NEAR(x, tc.point.x, std::fabs(tc.point.x) * 1e-9 + 1e-9);
    EXPECT_NEAR(y, tc.point.y, std::fabs(tc.point.y) * 1e-9 + 1e-9);
}

// Traced: "Linear" puts x 5 of 10 at 100 + 0.5 * 200 = 200 and y 25 of 100 at 250 - 0.25 * 200 =
// 200. "Reversed" measures x from the right: 300 - 0.25 * 200 = 250. In "LogBoth" 10 is half-way
// between 1 and 100 in logarithms, giving 200. In "LogReversed" 10 is a quarter of the way from 1
// to 10000, giving 300 - 50 = 250. The names become part of the test names, so they must be unique
// and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartCurveMapping,
    ::testing::Values(MappingCase{"Linear", 0, 0, 0, {0, 10, 0, 100}, {5, 25, -2}, 200, 200},
                      MappingCase{"Reversed", 0, 0, 1, {0, 10, 0, 100}, {2.5, 50, -2}, 250, 150},
                      MappingCase{"LogBoth", 1, 1, 0, {1, 99, 10, 990}, {10, 100, -2}, 200, 150},
                      MappingCase{"LogReversed", 1, 0, 1, {1, 9999, 0, 10}, {10, 5, -2}, 250, 150}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// A logarithm has no value for an axis start of 0 or -1. ValueToPixel then writes neither output,
// so callers must give px and py a meaningful value beforehand.
TEST(ChartCurve, LogAxisWithLowerLimitNotAboveZeroLeavesPixelAlone)
{
    CCurve curve = CurveWithRect(GRAPH_LIMITS{0, 10, -1, 10}, RECT{0, 0, 100, 100});
    curve.m_bLogX = 1;
    curve.m_bLogY = 1;
    double px = 17;
    double py = 23;
    curve.ValueToPixel(CURVE_POINT{5, 5, -2}, px, py);
    EXPECT_EQ(px, 17);
    EXPECT_EQ(py, 23);
}

// A rectangle without width or height would mean dividing by zero, so the call fails. The outputs
// are filled in order, x first, and a caller must not use them after a false result.
TEST(ChartCurve, PixelToValueFailsOnEmptyRectangle)
{
    CCurve curve = CurveWithRect(GRAPH_LIMITS{0, 10, 0, 10}, RECT{5, 0, 5, 100});
    double x = 42;
    double y = 42;
    EXPECT_FALSE(curve.PixelToValue(POINT{5, 5}, x, y));
    EXPECT_EQ(x, 42);
    // Now the width is fine and the height is 0: x is already written as 50 / 100 * 10 = 5 when
    // the y step fails, and y keeps its 42.
    curve.m_rcPlot = RECT{0, 7, 100, 7};
    EXPECT_FALSE(curve.PixelToValue(POINT{50, 7}, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 42);
}

// The shift moves the drawn curve but not its data, so reading a value off the screen has to undo
// it. One unit is ten pixels here; a shift of 2 is 20 whole pixels, and the integer screen point
// loses nothing.
TEST(ChartCurve, YShiftIsAddedBackByPixelToValue)
{
    CCurve curve = CurveWithRect(GRAPH_LIMITS{0, 10, 0, 10}, RECT{0, 0, 100, 100});
    curve.m_Points = {CURVE_POINT{5, 7, -2}};
    curve.m_dYShift = 2;
    curve.RebuildScreenPoints();
    ASSERT_EQ(curve.m_ScreenPoints.size(), 1u);
    double x = 0;
    double y = 0;
    ASSERT_TRUE(curve.PixelToValue(POINT{curve.m_ScreenPoints[0].x, curve.m_ScreenPoints[0].y}, x, y));
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 7, 1e-9);
}

// Converting a double outside the int range is undefined in C++, so the mapping has to clamp
// before it converts.
TEST(ChartCurve, ZeroSpanAndHugeValuesStayInsideIntRange)
{
    CCurve curve = CurveWithRect(GRAPH_LIMITS{3, 0, 0, 1e-300}, RECT{10, 20, 110, 220});
    // (5 - 3) / 0 is infinite and saturates at the largest int.
    EXPECT_EQ(curve.XToPixel(5), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(curve.XToPixel(3), 10);   // 0 / 0: the left edge
    // 1e300 / 1e-300 overflows to infinity; rows grow downwards, so a huge value ends at the
    // smallest int.
    EXPECT_EQ(curve.YToPixel(1e300), std::numeric_limits<std::int32_t>::min());

    curve.m_Points = {CURVE_POINT{3, 0, -2}, CURVE_POINT{4, 1e300, -2},
                      CURVE_POINT{5, std::numeric_limits<double>::quiet_NaN(), -2}};
    curve.RebuildScreenPoints();
    // x = 3 maps to 0 / 0 (NaN): no screen point; x = 4 saturates; the NaN y has none.
    ASSERT_EQ(curve.m_ScreenPoints.size(), 1u);
    EXPECT_EQ(curve.m_ScreenPoints[0].x, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(curve.m_ScreenPoints[0].y, std::numeric_limits<std::int32_t>::min());
    // The only screen point came from the second data point. shownIndex keeps that source
    // position, which is why it differs from the position in m_ScreenPoints.
    EXPECT_EQ(curve.m_ScreenPoints[0].shownIndex, 1);
}

// Raw points sorted by x take the pass by pixel columns; kept indexes take the general one.
// Both give a point whose row is NaN no screen place, and the same screen points and path.
TEST(ChartCurve, SortedPassDropsNaNRowsAsTheGeneralPassDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN rows arise in two ways: a plot of no height multiplies infinity by 0, and an infinite
    // span divides infinity by infinity. In the last case infinity / 10 stays infinite, so there
    // the passes have to agree on infinite rows instead.
    const struct {
        const char* name;
        GRAPH_LIMITS limits;
        RECT plot;
        std::vector<double> ys;   // at x = 0, 0.001, 1, 2, ...
    } cases[] = {
        {"plot of no height", {0, 10, 0, 10}, {10, 20, 110, 20}, {1, inf, 3, -inf, 5, 6}},
        {"infinite span", {0, 10, 0, inf}, {10, 20, 110, 220}, {1, 2, inf, 4, -inf}},
        {"one column with an infinite value", {0, 10, 0, 10}, {10, 20, 110, 20}, {1, 2, 1e308, -1e308, inf}},
        {"infinite values on a plain plot", {0, 10, 0, 10}, {10, 20, 110, 220}, {1, inf, 3, -inf, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCurve sorted = CurveWithRect(c.limits, c.plot);
        for (std::size_t i = 0; i < c.ys.size(); ++i) {
            // Gives x = 0, 0.001, 1, 2 and so on. With ten pixels to one unit, 0.001 is a
            // hundredth of a pixel, so the first two points share a column and the sorted pass has
            // something to merge, while x still rises strictly.
            const double x = i == 1 ? 0.001 : i == 0 ? 0.0 : double(i - 1);
            sorted.m_Points.push_back(CURVE_POINT{x, c.ys[i], std::int32_t(i)});
        }
        // Copied before the flag is set, so both curves hold the same points and differ just in
        // which pass they take.
        CCurve general = sorted;
        general.m_nFlags = CURVE_KEEP_INDEXES;
        sorted.RebuildScreenPoints();
        general.RebuildScreenPoints();
        // Stops on different sizes, because the loop below indexes both lists with one counter.
        ASSERT_EQ(sorted.m_ScreenPoints.size(), general.m_ScreenPoints.size());
        for (std::size_t k = 0; k < sorted.m_ScreenPoints.size(); ++k) {
            EXPECT_EQ(sorted.m_ScreenPoints[k].x, general.m_ScreenPoints[k].x) << k;
            EXPECT_EQ(sorted.m_ScreenPoints[k].y, general.m_ScreenPoints[k].y) << k;
            EXPECT_EQ(sorted.m_ScreenPoints[k].shownIndex, general.m_ScreenPoints[k].shownIndex) << k;
        }
        // The path is compared as well as the screen points: the two are separate lists, and equal
        // points alone would not show that the drawn line is equal.
        const auto& a = sorted.m_ScreenPoints.Path();
        const auto& b = general.m_ScreenPoints.Path();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].x, b[k].x) << k;
            EXPECT_EQ(a[k].y, b[k].y) << k;
        }
    }
}

// Every curve colour a host gives reads on the white plot: contrast at least 3:1.
TEST(ChartCurve, PaletteColoursReadOnWhite)
{
    // Turns an sRGB channel of 0 to 255 into linear light, as the usual contrast formula requires;
    // the short straight part near black avoids the power curve there.
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    std::set<COLORREF> seen;
    for (const COLORREF c : g_curvePalette) {
        const double l = 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
        // White has luminance 1, so the contrast is 1.05 / (l + 0.05), and 3:1 allows l up to
        // 0.30. Pure red, l = 0.2126, gives about 4.0 and passes; pure green, l = 0.7152, gives
        // about 1.4 and would fail.
        EXPECT_GE(1.05 / (l + 0.05), 3.0) << std::hex << c;
        // insert reports false for a colour already in the set, so a repeated palette entry fails
        // here.
        EXPECT_TRUE(seen.insert(c).second) << std::hex << c;
    }
}

TEST(ChartCurve, ExcludedPointsHaveNoScreenPointAndNoRange)
{
    CCurve curve = CurveWithRect(GRAPH_LIMITS{0, 10, 0, 10}, RECT{0, 0, 100, 100});
    curve.m_nFlags = CURVE_KEEP_INDEXES;
    curve.m_Points = {CURVE_POINT{1, 1, 0}, CURVE_POINT{2, 50, CURVE_POINT_EXCLUDED}, CURVE_POINT{3, 3, 2}};
    curve.RebuildScreenPoints();
    ASSERT_EQ(curve.m_ScreenPoints.size(), 2u);
    EXPECT_EQ(curve.m_ScreenPoints[0].joined, 0);
    // The line runs on across the excluded point: 1 here means joined to the screen point before
    // it, and the first one has nothing to join.
    EXPECT_EQ(curve.m_ScreenPoints[1].joined, 1);
    EXPECT_EQ(curve.m_ScreenPoints[1].shownIndex, 2);
    CURVE_POINT p;
    // GetShownPointAt counts without the excluded point, so 1 gives the point at x = 3 and 2 is
    // past the end. shownIndex above is 2 for that same point, so the two numbers must not be
    // mixed.
    ASSERT_TRUE(curve.GetShownPointAt(1, p));
    EXPECT_EQ(p.x, 3);
    EXPECT_FALSE(curve.GetShownPointAt(2, p));
    double lo = 0;
    double hi = 0;
    // Equal bounds of 0 and 0 mean no x window, since the points at x = 1 and 3 still count. The
    // excluded y of 50 would otherwise have become the upper end.
    ASSERT_TRUE(curve.GetYRange(lo, hi, 0, 0));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
}

TEST(ChartCurve, RangesFromZeroAndWithinX)
{
    CCurve curve;
    curve.m_Points = {CURVE_POINT{0, 5, -2}, CURVE_POINT{1, 7, -2}, CURVE_POINT{2, 6, -2}};
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    // The window includes both ends: x = 1 and x = 2 give 7 and 6, while the 5 at x = 0 stays out.
    ASSERT_TRUE(curve.GetYRange(a, b, 1, 2));
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 7);
    // The flag stretches just the y range, from 5..7 to 0..7; x keeps 0..2.
    curve.m_nFlags = CURVE_Y_FROM_ZERO;
    ASSERT_TRUE(curve.GetDataRange(a, b, c, d));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 7);
    CCurve empty;
    EXPECT_FALSE(empty.GetXRange(a, b));
}

// The data runs from x = 0 to 4 with its middle at 2, so a span of 10 starts at 2 - 5 = -3. Y has
// no fixed span and keeps the data's own 1 to 3.
TEST(ChartCurve, FixedSpanCentresTheRange)
{
    CCurve curve;
    curve.m_Points = {CURVE_POINT{0, 1, -2}, CURVE_POINT{4, 3, -2}};
    curve.m_dFixedXSpan = 10;
    curve.FitLimits(2);
    EXPECT_EQ(curve.m_Limits.x0, -3);
    EXPECT_EQ(curve.m_Limits.dx, 10);
    EXPECT_EQ(curve.m_Limits.y0, 1);
    EXPECT_EQ(curve.m_Limits.dy, 2);
}

TEST(ChartCurve, ExtendLimitsToZeroTable)
{
    struct Case {
        GRAPH_LIMITS in;
        double y0;
        double dy;
    };
    // A range above zero is pulled down to 0 and gets a tenth of headroom: 2..5 becomes 0..5.5.
    // One below zero is stretched up to exactly 0: -5..-3 becomes -5..0. Ranges that touch or
    // contain zero stay as they are.
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 5.5}, {{0, 1, -5, 2}, -5, 5}, {{0, 1, -1, 3}, -1, 3}, {{0, 1, 0, 4}, 0, 4}};
    for (const Case& c : cases) {
        GRAPH_LIMITS l = c.in;
        ExtendLimitsToZero(l);
        EXPECT_DOUBLE_EQ(l.y0, c.y0);
        EXPECT_DOUBLE_EQ(l.dy, c.dy);
    }
}

TEST(ChartCurve, PointHelpers)
{
    // The right and bottom edges count as inside, unlike in the Win32 PtInRect.
    EXPECT_FALSE(PtOutsideRect(RECT{0, 0, 10, 10}, 10, 10));
    EXPECT_TRUE(PtOutsideRect(RECT{0, 0, 10, 10}, 11, 5));
    CCurve curve;
    curve.m_rcPlot = RECT{0, 5, 10, 50};
    POINT p{3, -200000};
    // The row is held one pixel outside the plot, 5 - 1 = 4 above and 50 + 1 = 51 below. A line to
    // such a point still leaves the plot, but the coordinates stay small.
    curve.ClampPixelY(p);
    EXPECT_EQ(p.y, 4);
    p.y = 200000;
    curve.ClampPixelY(p);
    EXPECT_EQ(p.y, 51);
    std::vector<CURVE_POINT> points(1);
    ResizePoints(points, 3);
    EXPECT_EQ(points[2].index, CURVE_POINT_APPENDED);
    curve.m_PointColours = {5};
    EXPECT_EQ(curve.GetPointColour(0), 5);
    // The colour table may be shorter than the point list; an index beyond it, or a negative one,
    // gives -1 instead of reading outside the table.
    EXPECT_EQ(curve.GetPointColour(1), -1);
    EXPECT_EQ(curve.GetPointColour(-1), -1);
}

// The first argument picks the key, 0 for x and 1 for y; the second is 1 for ascending and 0 for
// descending. NaN compares false with everything, which breaks the ordering std::sort relies on,
// so it needs a rule of its own: it goes last.
TEST(ChartCurve, SortPointsByKeyAndOrderWithNaN)
{
    CCurve curve;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    curve.m_Points = {CURVE_POINT{3, 0, -2}, CURVE_POINT{nan, 1, -2}, CURVE_POINT{1, 2, -2}, CURVE_POINT{2, -1, -2}};
    EXPECT_EQ(curve.SortPoints(0, 1), 0);
    EXPECT_EQ(curve.m_Points[0].x, 1);
    EXPECT_EQ(curve.m_Points[2].x, 3);
    EXPECT_TRUE(std::isnan(curve.m_Points[3].x));
    curve.SortPoints(1, 0);
    EXPECT_EQ(curve.m_Points[0].y, 2);
    EXPECT_EQ(curve.m_Points[3].y, -1);
}

// The band height belongs to the curve object and not to its data. Assignment by copy or by move
// leaves the target's height alone, and a copy-constructed curve starts at 6 whatever the source
// had.
TEST(ChartCurve, AssignmentKeepsTargetBandHeight)
{
    CCurve source;
    source.m_strName = QStringLiteral("Давление");
    source.m_nBandHeight = 11;
    source.m_Points = {CURVE_POINT{1, 2, -2}};
    CCurve target;
    target.m_nBandHeight = 9;
    target = source;
    EXPECT_EQ(target.m_strName, source.m_strName);
    EXPECT_EQ(target.m_Points.size(), 1u);
    EXPECT_EQ(target.m_nBandHeight, 9);
    const CCurve copy(source);
    EXPECT_EQ(copy.m_nBandHeight, 6);
    EXPECT_EQ(copy.m_Points[0].y, 2);

    CCurve moved;
    moved.m_nBandHeight = 4;
    moved = CCurve(source);
    EXPECT_EQ(moved.m_nBandHeight, 4);
    EXPECT_EQ(moved.m_strName, source.m_strName);
    EXPECT_EQ(moved.m_Points.size(), 1u);
}

// Growing a vector moves its elements only if the move constructor is noexcept; otherwise it
// copies them, and a copied curve falls back to band height 6. The check of 10 + k below would
// show that.
TEST(ChartCurve, GrowingCurveVectorKeepsEveryCurve)
{
    std::vector<CCurve> curves;
    for (int k = 0; k < 20; ++k) {
        CCurve c;
        c.m_strName = QString::number(k);
        c.m_Points.assign(std::size_t(k + 1), CURVE_POINT{double(k), 1, -2});
        curves.push_back(std::move(c));
        // Set on the stored curve, so that later growth of the vector has to carry the value
        // along.
        curves.back().m_nBandHeight = 10 + k;
    }
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(curves[std::size_t(k)].m_strName, QString::number(k));
        EXPECT_EQ(curves[std::size_t(k)].m_Points.size(), std::size_t(k + 1));
        EXPECT_EQ(curves[std::size_t(k)].m_nBandHeight, 10 + k);
    }
}

// ---- Point files ----

TEST(ChartCurveFile, RoundTripMakesCurveFileBacked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("points.bin"));
    CCurve curve;
    // 1.7e9 + 0.125 and 3e-300 need full doubles; stored as floats, the first would be rounded and
    // the second would become 0.
    curve.m_Points = {CURVE_POINT{1.5, -2.25, -2}, CURVE_POINT{1.7e9 + 0.125, 3e-300, -2}};
    ASSERT_TRUE(curve.SavePointsFile(path));
    EXPECT_TRUE(curve.m_Points.empty());
    EXPECT_EQ(curve.GetFileName(), path);
    // Two points of two 8-byte doubles each: the index is not stored.
    EXPECT_EQ(QFileInfo(path).size(), 32);

    double x0 = 0;
    double x1 = 0;
    double y0 = 0;
    double y1 = 0;
    ASSERT_TRUE(curve.GetDataRange(x0, x1, y0, y1));   // reloads on demand
    ASSERT_EQ(curve.m_Points.size(), 2u);
    EXPECT_EQ(curve.m_Points[1].x, 1.7e9 + 0.125);
    EXPECT_EQ(curve.m_Points[1].y, 3e-300);
    // Loading numbers the points by position, so the -2 given above does not come back.
    EXPECT_EQ(curve.m_Points[0].index, 0);
    EXPECT_EQ(y0, -2.25);
}

TEST(ChartCurveFile, LargeFileReadsEveryPointInOrder)
{
    QTemporaryDir dir;
    CCurve curve;
    // 10007 records of 16 bytes make 160112 bytes, which is no multiple of a power-of-two buffer
    // above 16 bytes, so reading in blocks must also handle a short last one.
    for (int k = 0; k < 10007; ++k)
        curve.m_Points.push_back(CURVE_POINT{double(k), -double(k) / 7, -2});
    ASSERT_TRUE(curve.SavePointsFile(dir.filePath(QStringLiteral("big.bin"))));
    ASSERT_TRUE(curve.LoadPointsFile());
    ASSERT_EQ(curve.m_Points.size(), 10007u);
    for (int k = 0; k < 10007; k += 1000) {
        EXPECT_EQ(curve.m_Points[std::size_t(k)].x, double(k));
        EXPECT_EQ(curve.m_Points[std::size_t(k)].y, -double(k) / 7);
    }
    EXPECT_EQ(curve.m_Points.back().x, 10006);
}

TEST(ChartCurveFile, PartialTrailingRecordIsIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 40 bytes hold two full records of 16 bytes and 8 bytes of a third, which must neither become
    // a point nor make the load fail.
    QByteArray bytes(40, '\0');
    const double values[4] = {1, 2, 3, 4};
    std::memcpy(bytes.data(), values, sizeof values);
    file.write(bytes);
    file.close();
    CCurve curve;
    // Setting the name is enough to tie the curve to an existing file; no save has to come first.
    curve.m_strFileName = path;
    ASSERT_TRUE(curve.LoadPointsFile());
    ASSERT_EQ(curve.m_Points.size(), 2u);
    EXPECT_EQ(curve.m_Points[1].x, 3);
    EXPECT_EQ(curve.m_Points[1].y, 4);
}

TEST(ChartCurveFile, SavingNoPointsCreatesEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.bin"));
    CCurve curve;
    // Saving no points is a success and not an error: the file exists with size 0 and the curve
    // takes its name.
    ASSERT_TRUE(curve.SavePointsFile(path));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(curve.GetFileName(), path);
}

TEST(ChartCurveFile, FailedSaveKeepsPointsAndName)
{
    QTemporaryDir dir;
    CCurve curve;
    curve.m_Points = {CURVE_POINT{1, 1, -2}};
    // The folder does not exist, so the file cannot be created. The points in memory are then the
    // only copy and must survive.
    EXPECT_FALSE(curve.SavePointsFile(dir.filePath(QStringLiteral("missing/folder/p.bin"))));
    EXPECT_EQ(curve.m_Points.size(), 1u);
    EXPECT_TRUE(curve.GetFileName().isEmpty());
    // The disk refuses the points part-way: an older file of that name stays as it was.
    const QString older = dir.filePath(QStringLiteral("older.bin"));
    mirvane_test::writeFile(older, QByteArray(16, 'o'));
    // 1000 points need 16000 bytes, well over the limit of 4096, so writing starts and fails on
    // the way.
    curve.m_Points.assign(1000, CURVE_POINT{2, 2, -2});
    // Starts as true, so the check below also fails if the lambda was not run.
    bool saved = true;
    mirvane_test::WithFileSizeLimit(4096, [&]() { saved = curve.SavePointsFile(older); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(curve.m_Points.size(), 1000u);
    // Unchanged contents mean that the new data must not be written over the old file before it is
    // complete.
    EXPECT_EQ(mirvane_test::readFile(older), QByteArray(16, 'o'));
    curve.m_Points = {CURVE_POINT{1, 1, -2}};
    curve.m_strFileName = dir.filePath(QStringLiteral("absent.bin"));
    // A failed load, unlike a failed save, does drop the points that were in memory.
    EXPECT_FALSE(curve.LoadPointsFile());
    EXPECT_TRUE(curve.m_Points.empty());
}

// ---- Clipboard forms ----

TEST(ChartCurveClipboard, TextRules)
{
    struct Case {
        double x;
        double y;
        const char* line;
    };
    // Values that five decimals can hold are written with five, even 1700000000.5. Others get ten
    // significant digits, as 1/3 does, or an exponent when they are tiny. A tab parts the columns
    // and CR LF ends the line.
    const Case cases[] = {
        {0.000001, 1.5, "1e-06\t1.50000\r\n"},
        {2, 1.0 / 3, "2.00000\t0.3333333333\r\n"},
        {0, 0, "0.00000\t0.00000\r\n"},
        {-1.25, 1e-9, "-1.25000\t1e-09\r\n"},
        {1700000000.5, 2, "1700000000.50000\t2.00000\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCurve::PointsToClipboardText({CURVE_POINT{c.x, c.y, -2}}), QString::fromLatin1(c.line));
}

TEST(ChartCurveClipboard, DistinctDateTimesStayDistinct)
{
    std::vector<CURVE_POINT> points;
    for (int k = 0; k < 50; ++k)
        points.push_back(CURVE_POINT{1700000000.0 + k * 1e-6, 1, -2});
    const QStringList lines = CCurve::PointsToClipboardText(points).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 50);
    std::set<QString> xs;
    for (const QString& line : lines) {
        const QString x = line.section(QLatin1Char('\t'), 0, 0);
        xs.insert(x);
        EXPECT_TRUE(std::strtod(x.toLatin1().constData(), nullptr) >= 1700000000.0);
    }
    EXPECT_EQ(xs.size(), 50u);
    for (std::size_t k = 0; k < points.size(); ++k)
        EXPECT_EQ(std::strtod(lines[qsizetype(k)].section(QLatin1Char('\t'), 0, 0).toLatin1().constData(), nullptr),
                  points[k].x);
}

TEST(ChartCurveClipboard, TextFollowsDecimalCommaLocale)
{
    // setlocale returns a pointer that its next call may overwrite, hence the copy into a string.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"), nullptr) << "the ru_RU.UTF-8 locale must exist";
    const QString text = CCurve::PointsToClipboardText({CURVE_POINT{0.5, 1.0 / 3, -2}});
    // Restored before the check, since the locale belongs to the whole process and later tests
    // expect a decimal point.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, QStringLiteral("0,50000\t0,3333333333\r\n"));
}

TEST(ChartCurveClipboard, DropDataCarriesTheCurveItself)
{
    QTemporaryDir dir;
    CCurve source;
    source.m_strName = QStringLiteral("Метан");
    source.m_strUnit = QStringLiteral("%НКПР");
    source.m_Pen = LOGPEN{PS_DASH, POINT{3, 1}, 0x123456};
    source.m_nFilterType = FILTER_MOVING_AVERAGE;
    source.m_nFilterWindow = 5;
    source.m_dYShift = 0.5;
    source.m_nYAxis = 1;
    source.m_Points = {CURVE_POINT{1, 2, -2}, CURVE_POINT{3, 4, 1}, CURVE_POINT{5, 6, -3}};
    // Makes the curve file-backed, so building the clipboard data has to load the points first and
    // release them afterwards.
    ASSERT_TRUE(source.SavePointsFile(dir.filePath(QStringLiteral("c.bin"))));
    source.m_PointColours = {1, -1, 3};
    source.m_BarHeights = {0.5};
    source.m_Bands = {CURVE_BAND{0xFF, 2}};

    auto mime = source.CreateMimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(source.m_Points.empty()) << "a file-backed curve releases its points again";
    EXPECT_EQ(mime->text(), QStringLiteral("1.00000\t2.00000\r\n3.00000\t4.00000\r\n5.00000\t6.00000\r\n"));
    ASSERT_TRUE(mime->hasFormat(g_cfDropCurve));
    const QByteArray data = mime->data(g_cfDropCurve);
    source = CCurve();   // the source is gone: the data alone must do

    CCurve pasted;
    pasted.m_nBandHeight = 8;
    ASSERT_TRUE(CCurve::LoadDropData(data, pasted));
    EXPECT_EQ(pasted.m_strName, QStringLiteral("Метан"));
    EXPECT_EQ(pasted.m_strUnit, QStringLiteral("%НКПР"));
    EXPECT_EQ(pasted.m_Pen.lopnStyle, PS_DASH);
    EXPECT_EQ(pasted.m_Pen.lopnWidth.x, 3);
    EXPECT_EQ(pasted.m_Pen.lopnColor, 0x123456u);
    EXPECT_EQ(pasted.m_nFilterWindow, 5);
    EXPECT_EQ(pasted.m_dYShift, 0.5);
    EXPECT_EQ(pasted.m_nYAxis, 1);
    EXPECT_EQ(pasted.m_nBandHeight, 8);
    // The pasted curve holds its points itself and is not tied to the source's file, which may
    // change or vanish.
    EXPECT_TRUE(pasted.GetFileName().isEmpty());
    ASSERT_EQ(pasted.m_Points.size(), 3u);
    EXPECT_EQ(pasted.m_Points[2].x, 5);
    EXPECT_EQ(pasted.m_PointColours, (std::vector<std::int32_t>{1, -1, 3}));
    ASSERT_EQ(pasted.m_Bands.size(), 1u);
    EXPECT_EQ(pasted.m_Bands[0].kind, 2);
}

TEST(ChartCurveClipboard, DamagedDropDataIsRejected)
{
    CCurve source;
    source.m_Points.assign(10, CURVE_POINT{1, 2, -2});
    const QByteArray data = source.SaveDropData();
    CCurve target;
    target.m_strName = QStringLiteral("kept");
    for (qsizetype cut = 0; cut < data.size(); cut += 7)
        EXPECT_FALSE(CCurve::LoadDropData(data.left(cut), target)) << cut;
    // A point count far beyond the data.
    QByteArray forged = data;
    // Counted from the end of the data: 12 bytes follow the points, ten points take 20 bytes each,
    // and the 4-byte count stands before them. A change to the saved layout must be followed here.
    const qsizetype countAt = data.size() - 12 - 10 * 20 - 4;
    const quint32 huge = 0x7FFFFFFF;
    std::memcpy(forged.data() + countAt, &huge, 4);
    // The count has to be checked against the bytes that remain before memory is reserved:
    // 0x7FFFFFFF points of 20 bytes would be about 43 GB.
    EXPECT_FALSE(CCurve::LoadDropData(forged, target));
    EXPECT_FALSE(CCurve::LoadDropData(QByteArray(4, '\0'), target));
    // None of the failed loads touched the target, so callers may pass a curve that is in use.
    EXPECT_EQ(target.m_strName, QStringLiteral("kept"));
    // The undamaged bytes do load, which shows that the failures above come from the damage.
    EXPECT_TRUE(CCurve::LoadDropData(data, target));
    EXPECT_EQ(target.m_Points.size(), 10u);
}

TEST(ChartCurveClipboard, EmptyCurveHasNoClipboardData)
{
    CCurve curve;
    QString text;
    QByteArray drop;
    EXPECT_FALSE(curve.BuildClipboardData(text, drop));
    EXPECT_EQ(curve.CreateMimeData(), nullptr);
}

}   // namespace
