/*
 * Builds small curves, sets their filter fields, calls ApplyFilter and compares what GetPoints
 * returns with expected values. The fields have to be set before the call, because the shown
 * points are computed from them at that moment. Thinning, outlier and averaging cases come from
 * one table that runs twice, near x = 0 and at date-time x. The FFT tests depend on a library
 * loaded at run time, whose name and message sink are shared by the tests, so a test that changes
 * them puts them back.
 */
#include "chart/Curve.h"
#include "chart/FftLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Points lie one x unit apart starting at x0. Their index starts as the CURVE_POINT_APPENDED
// marker, so the position numbers checked later must come from ApplyFilter.
CCurve MakeCurve(const std::vector<double>& ys, double x0 = 0)
{
    CCurve curve;
    for (std::size_t i = 0; i < ys.size(); ++i)
        curve.m_Points.push_back(CURVE_POINT{x0 + double(i), ys[i], CURVE_POINT_APPENDED});
    return curve;
}

// One row of the table: filter settings and raw y values, then the y values and indexes expected
// from GetPoints. shownY and shownIndexes run in parallel and need equal lengths, since CheckShown
// compares only shownY's length with the result.
struct FilterCase {
    const char* name;
    std::int32_t type;
    std::int32_t window;
    double threshold;
    std::vector<double> y;
    std::vector<double> shownY;
    std::vector<std::int32_t> shownIndexes;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FilterCase. Failure messages then show the case name instead of a byte dump.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ChartCurveFilter : public ::testing::TestWithParam<FilterCase> {};

void CheckShown(const CCurve& curve, const FilterCase& tc)
{
    const std::vector<CURVE_POINT>& shown = curve.GetPoints();
    // A failed ASSERT returns from this helper, which keeps the loop below from indexing past the
    // shorter list. The calling test still carries on after it.
    ASSERT_EQ(shown.size(), tc.shownY.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NEAR(shown[i].y, tc.shownY[i], 1e-12) << "point " << i;
        EXPECT_EQ(shown[i].index, tc.shownIndexes[i]) << "point " << i;
    }
}

TEST_P(ChartCurveFilter, ShowsTheExpectedPoints)
{
    const FilterCase& tc = GetParam();
    CCurve curve = MakeCurve(tc.y);
    curve.m_nFilterType = tc.type;
    curve.m_nFilterWindow = tc.window;
    curve.m_dFilterThreshold = tc.threshold;
    curve.ApplyFilter();
    CheckShown(curve, tc);
    // Filtering never changes the raw values.
    ASSERT_EQ(curve.m_Points.size(), tc.y.size());
    for (std::size_t i = 0; i < tc.y.size(); ++i)
        EXPECT_EQ(curve.m_Points[i].y, tc.y[i]);
}

// The same filters over date-time x (seconds since 1970): the straight-line test fits in
// shifted x, so it finds the same outliers as near 0.
TEST_P(ChartCurveFilter, ShowsTheSamePointsAtDateTimeX)
{
    const FilterCase& tc = GetParam();
    // At 1.7e9 the square of x is about 2.9e18, where neighbouring doubles are 512 apart, so sums
    // over unshifted x would lose the steps of 1 between points.
    CCurve curve = MakeCurve(tc.y, 1.7e9);
    curve.m_nFilterType = tc.type;
    curve.m_nFilterWindow = tc.window;
    curve.m_dFilterThreshold = tc.threshold;
    curve.ApplyFilter();
    CheckShown(curve, tc);
}

// Moving averages need a full window: with window 3, {1, 2, 6, 4, 5} gives (1+2+6)/3 = 3 in second
// place, while both end points stay raw. An even window reaches half its size to both sides, so
// window 4 sums five points and divides by 5: the lone 5 becomes 1. With window 0 an outlier is
// judged against the last kept point: 5 is dropped after 0.5, then 1 is kept. Names become test
// name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartCurveFilter,
    ::testing::Values(
        FilterCase{"NoFilterNumbersRawPoints", FILTER_BASIC, 1, 0, {5, 6, 7}, {5, 6, 7}, {0, 1, 2}},
        FilterCase{"ThinningWindow3Over10", FILTER_BASIC, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 3, 6}, {0, 3, 6}},
        FilterCase{"ThinningWindowZeroKeepsAll", FILTER_BASIC, 0, 0, {1, 2}, {1, 2}, {0, 1}},
        FilterCase{"OutliersWindow0ComparesWithLastKept", FILTER_OUTLIERS, 0, 1, {0, 0.5, 5, 1, 1.2},
                   {0, 0.5, 1, 1.2}, {0, 1, 3, 4}},
        FilterCase{"OutliersLastingJumpIsKept", FILTER_OUTLIERS, 3, 1, {0, 0, 9, 9, 9, 9}, {0, 0, 9, 9, 9, 9},
                   {0, 1, 2, 3, 4, 5}},
        FilterCase{"OutliersShortSpikeDropped", FILTER_OUTLIERS, 3, 1, {0, 0, 9, 0, 0}, {0, 0, 0, 0}, {0, 1, 3, 4}},
        FilterCase{"OutliersNegativeWindowTakesItsSize", FILTER_OUTLIERS, -3, 1, {0, 0, 9, 0, 0}, {0, 0, 0, 0},
                   {0, 1, 3, 4}},
        FilterCase{"OutliersLookAheadPastEndDropsRest", FILTER_OUTLIERS, 3, 1, {0, 0, 0, 9, 9}, {0, 0, 0}, {0, 1, 2}},
        FilterCase{"OutliersWindow1KeepsJumps", FILTER_OUTLIERS, 1, 1, {0, 0, 9, 9}, {0, 0, 9, 9}, {0, 1, 2, 3}},
        FilterCase{"OutliersWindow1DropsJumpAtLastPoint", FILTER_OUTLIERS, 1, 1, {0, 0, 0, 9}, {0, 0, 0}, {0, 1, 2}},
        FilterCase{"OutliersTwoPointsUnchanged", FILTER_OUTLIERS, 3, 1, {0, 9}, {0, 9}, {0, 1}},
        FilterCase{"MovingAverageWindow3", FILTER_MOVING_AVERAGE, 3, 0, {1, 2, 6, 4, 5}, {1, 3, 4, 5, 5},
                   {0, 1, 2, 3, 4}},
        FilterCase{"MovingAverageEvenWindowKeepsConstant", FILTER_MOVING_AVERAGE, 2, 0, {1, 1, 1, 1}, {1, 1, 1, 1},
                   {0, 1, 2, 3}},
        FilterCase{"MovingAverageEvenWindowDividesBySummed", FILTER_MOVING_AVERAGE, 4, 0, {0, 0, 5, 0, 0, 0},
                   {0, 0, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 5}},
        FilterCase{"MovingAverageWindowNotBelowCount", FILTER_MOVING_AVERAGE, 4, 0, {1, 5, 2, 8}, {1, 5, 2, 8},
                   {0, 1, 2, 3}},
        FilterCase{"MovingAverageWindowZeroAveragesNothing", FILTER_MOVING_AVERAGE, 0, 0, {1, 5, 2}, {1, 5, 2},
                   {0, 1, 2}},
        FilterCase{"CombinedOutliersThenAverage", FILTER_COMBINED, 3, 1.5, {1, 2, 9, 3, 4, 5}, {1, 2, 3, 4, 5},
                   {0, 1, 2, 3, 5}},
        FilterCase{"LinearOutliersDropsPointOffTheLine", FILTER_LINEAR_OUTLIERS, 1, 2, {0, 1, 2, 3, 10, 5, 6, 7},
                   {0, 1, 2, 3, 5, 6, 7}, {0, 1, 2, 3, 5, 6, 7}},
        // Every step is a jump: the outlier pass keeps them as level changes until its
        // look-ahead reaches the end; the line test then finds every point on the line.
        FilterCase{"LinearOutliersStraightRampKeepsPointsOnTheLine", FILTER_LINEAR_OUTLIERS, 2, 0.5,
                   {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// TEST derives from the plain GoogleTest base class, so no FilterCase is involved. The
// parameterised suite is registered with the Cases/ prefix and does not collide with this name.
TEST(ChartCurveFilter, YShiftAloneShowsShiftedCopy)
{
    CCurve curve = MakeCurve({1, 2, 3});
    curve.m_dYShift = 0.5;
    curve.ApplyFilter();
    // Comparing addresses tells which vector is shown. The default filter keeps all points, yet a
    // non-zero shift needs a separate copy so that the raw y stays 3 while the shown one is 3 -
    // 0.5 = 2.5.
    ASSERT_EQ(&curve.GetPoints(), &curve.m_Filtered);
    ASSERT_EQ(curve.GetPoints().size(), 3u);
    EXPECT_EQ(curve.GetPoints()[0].y, 0.5);
    EXPECT_EQ(curve.GetPoints()[2].y, 2.5);
    EXPECT_EQ(curve.m_Points[2].y, 3);
}

TEST(ChartCurveFilter, KeepIndexesFlagLeavesHostIndexes)
{
    CCurve curve = MakeCurve({0, 1, 2, 3, 4, 5});
    for (std::size_t i = 0; i < curve.m_Points.size(); ++i)
        curve.m_Points[i].index = std::int32_t(100 + i);
    curve.m_nFlags = CURVE_KEEP_INDEXES;
    // Thinning by 2 keeps positions 0, 2 and 4, so the second shown point carries host index 102.
    // Without the flag it would be renumbered by position.
    curve.m_nFilterWindow = 2;
    curve.ApplyFilter();
    ASSERT_EQ(curve.GetPoints().size(), 3u);
    EXPECT_EQ(curve.GetPoints()[1].index, 102);
    EXPECT_EQ(curve.m_Points[0].index, 100);
}

TEST(ChartCurveFilter, NewCurveShowsRawPoints)
{
    CCurve curve = MakeCurve({3, 4});
    EXPECT_EQ(curve.m_strName, QStringLiteral("Curve"));
    EXPECT_EQ(curve.m_Pen.lopnColor, 0xFF0000u);
    EXPECT_EQ(curve.m_nFilterWindow, 1);
    EXPECT_EQ(curve.m_nFilterType, FILTER_BASIC);
    curve.ApplyFilter();
    // With default settings the raw vector itself is returned, not an equal copy, and its points
    // have still been numbered.
    EXPECT_EQ(&curve.GetPoints(), &curve.m_Points);
    EXPECT_EQ(curve.m_Points[1].index, 1);
}

TEST(ChartCurveFilter, FilterTypeTexts)
{
    EXPECT_EQ(FilterTypeText(FILTER_MOVING_AVERAGE), QStringLiteral("Скользящее среднее"));
    EXPECT_EQ(FilterTypeText(FILTER_FFT), QStringLiteral("FFT_Filter"));
    // A number that is no known filter type gives an empty text.
    EXPECT_TRUE(FilterTypeText(9).isEmpty());
}

// ---- FFT low-pass against the installed library ----

CCurve FftCurve(const std::vector<double>& ys, int percent)
{
    CCurve curve = MakeCurve(ys);
    curve.m_nFilterType = FILTER_FFT;
    // For the FFT filter the window field holds a percentage: the higher it is, the more of the
    // spectrum is removed, starting from the high frequencies.
    curve.m_nFilterWindow = percent;
    return curve;
}

TEST(ChartCurveFft, NyquistTermIsClearedAtZeroPercent)
{
    ASSERT_TRUE(LoadFftLibrary()) << "libfftw3.so.3 is not installed";
    // The load above only proves that the library is present. Releasing it makes ApplyFilter do
    // its own loading, so the last check of this test shows that the filter also released it.
    ReleaseFftLibrary();
    // Alternating signs over 8 samples make 4 full cycles, the highest frequency that 8 samples
    // can hold, so the whole signal sits in the Nyquist term and must vanish.
    CCurve alternating = FftCurve({1, -1, 1, -1, 1, -1, 1, -1}, 0);
    alternating.ApplyFilter();
    ASSERT_EQ(alternating.GetPoints().size(), 8u);
    for (const CURVE_POINT& p : alternating.GetPoints())
        EXPECT_NEAR(p.y, 0, 1e-12);

    // A constant has nothing but the zero-frequency term, which 0 percent must leave alone.
    CCurve constant = FftCurve(std::vector<double>(8, 2.5), 0);
    constant.ApplyFilter();
    for (const CURVE_POINT& p : constant.GetPoints())
        EXPECT_NEAR(p.y, 2.5, 1e-12);

    // At 100 percent even the mean goes: these values average 31 / 8 = 3.875, yet zeros are
    // expected.
    CCurve all = FftCurve({3, 1, 4, 1, 5, 9, 2, 6}, 100);
    all.ApplyFilter();
    for (const CURVE_POINT& p : all.GetPoints())
        EXPECT_NEAR(p.y, 0, 1e-12);
    EXPECT_FALSE(IsFftLibraryLoaded()) << "released after the filtering";
}

TEST(ChartCurveFft, LowPassRemovesHighFrequencySine)
{
    const int n = 256;
    std::vector<double> ys;
    std::vector<double> low;
    for (int i = 0; i < n; ++i) {
        low.push_back(std::sin(2 * std::numbers::pi * 2 * i / n));
        // Both sines make whole numbers of cycles over the 256 samples, so each fills a single
        // frequency bin without leaking into others. Bins 2 and 100 lie on either side of 64, half
        // of the highest bin 128, so a 50 percent cut separates them.
        ys.push_back(low.back() + 0.5 * std::sin(2 * std::numbers::pi * 100 * i / n));
    }
    CCurve curve = FftCurve(ys, 50);
    curve.m_dYShift = 1;
    curve.ApplyFilter();
    ASSERT_EQ(curve.GetPoints().size(), std::size_t(n));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(curve.GetPoints()[std::size_t(i)].y, low[std::size_t(i)] - 1, 1e-9) << i;
}

TEST(ChartCurveFft, MissingLibraryLeavesCurveUnfilteredAndReportsOnce)
{
    const QString saved = GetFftLibraryName();
    int reports = 0;
    QString text;
    // The sink keeps references to reports and text, so it has to be removed before these locals
    // go out of scope.
    SetFftMessageSink([&](const QString& t) {
        ++reports;
        text = t;
    });
    SetFftLibraryName(QStringLiteral("libmirvane-no-such-fftw.so.3"));
    // The second run fails in the same way but must stay silent, which is why one report is
    // expected in total. The y shift still applies to the unfiltered points: 1 - 1 = 0 and -1 - 1
    // = -2.
    for (int run = 0; run < 2; ++run) {
        CCurve curve = FftCurve({1, -1, 1, -1}, 0);
        curve.m_dYShift = 1;
        curve.ApplyFilter();
        ASSERT_EQ(curve.GetPoints().size(), 4u);
        EXPECT_EQ(curve.GetPoints()[0].y, 0);
        EXPECT_EQ(curve.GetPoints()[1].y, -2);
    }
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("libmirvane-no-such-fftw.so.3")));
    EXPECT_FALSE(IsFftLibraryLoaded());
    SetFftLibraryName(saved);
    SetFftMessageSink(nullptr);
}

TEST(ChartCurveFft, LibraryWithoutEntryPointsIsNotUsed)
{
    // A real shared object that lacks the FFTW entry points (the C library's math library).
    const QString saved = GetFftLibraryName();
    SetFftLibraryName(QStringLiteral("libm.so.6"));
    EXPECT_FALSE(LoadFftLibrary());
    ReleaseFftLibrary();
    // Had the filter run, 0 percent would have turned these alternating values into zeros. The
    // unchanged -1 shows that it was skipped.
    CCurve curve = FftCurve({1, -1, 1, -1}, 0);
    curve.ApplyFilter();
    EXPECT_EQ(curve.GetPoints()[1].y, -1);
    SetFftLibraryName(saved);
}

}   // namespace
