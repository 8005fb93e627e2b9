/*
 * Tests the polynomial fit from the bottom up: the vector and matrix containers, the solvers on
 * top of them, and PolyFitTrend, which fits data whose x may be as large as a date-time in
 * seconds. Coefficients come lowest power first. Bad sizes and failed allocations do not throw but
 * add to global counters that keep their value between tests, so each test compares against the
 * count it read at its start.
 */
#include "chart/LeastSquares.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

Vector MakeVector(const std::vector<double>& values)
{
    Vector v(int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        v[int(i)] = values[i];
    return v;
}

TEST(ChartLeastSquares, FitsAndInterpolatesTheWorkedExamples)
{
    // The third argument is the number of coefficients, not the degree: 2 asks for a line. The
    // points lie on 1 + 2x, hence 7 at x = 3.
    const Vector c = PolyFit(MakeVector({0, 1, 2}), MakeVector({1, 3, 5}), 2);
    ASSERT_EQ(c.Size(), 2);
    EXPECT_NEAR(c[0], 1, 1e-12);
    EXPECT_NEAR(c[1], 2, 1e-12);
    EXPECT_NEAR(PolyEval(c, 3), 7, 1e-12);

    const Vector p = PolyInterpolate(MakeVector({0, 1, 2}), MakeVector({0, 1, 4}));
    ASSERT_EQ(p.Size(), 3);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], 1, 1e-12);
}

// The 40 points alternate between -0.01 and +0.01, twenty of each. The tolerance shrinks with the
// power because an error in a higher coefficient is multiplied by a larger x, up to 9.75.
TEST(ChartLeastSquares, OverdeterminedNoisyFitRecoversKnownCoefficients)
{
    // y = 2 - 0.5 x + 0.25 x^2 with a deterministic +-0.01 disturbance that sums to zero.
    std::vector<double> x;
    std::vector<double> y;
    for (int k = 0; k < 40; ++k) {
        x.push_back(k * 0.25);
        y.push_back(2 - 0.5 * x.back() + 0.25 * x.back() * x.back() + (k % 2 ? 0.01 : -0.01));
    }
    const Vector c = PolyFit(MakeVector(x), MakeVector(y), 3);
    EXPECT_NEAR(c[0], 2, 0.02);
    EXPECT_NEAR(c[1], -0.5, 0.01);
    EXPECT_NEAR(c[2], 0.25, 0.002);
}

// An index outside the vector is redirected to element 0 for reading and writing alike. Nothing
// outside is touched, but a wrong index silently changes the first element, as v[5] = 1 does to
// the 7.
TEST(ChartLeastSquares, VectorIndexOutsideReachesElementZero)
{
    Vector v(3);
    v[0] = 7;
    v[1] = 8;
    v[2] = 9;
    EXPECT_EQ(v[-1], 7);
    EXPECT_EQ(v[3], 7);
    v[5] = 1;   // writes element 0, nothing outside
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 9);
}

TEST(ChartLeastSquares, SizesBelowOneGiveOneByOne)
{
    const Matrix m(0, -3);
    EXPECT_EQ(m.Rows(), 1);
    EXPECT_EQ(m.Columns(), 1);
    EXPECT_EQ(m.At(0, 0), 0);
    EXPECT_EQ(Vector(-5).Size(), 1);
}

TEST(ChartLeastSquares, MismatchedSizesAreCountedNotThrown)
{
    const std::int32_t before = g_nMatrixSizeErrors;
    Matrix a(2, 3);
    Matrix b(2, 2);
    a.At(1, 2) = 5;
    b.At(1, 1) = 3;
    const Matrix c = Multiply(a, b);
    // One bad call must count once, however many steps it runs inside. The result still has the
    // rows of a and the columns of b, so the caller can go on using it.
    EXPECT_EQ(g_nMatrixSizeErrors, before + 1);
    EXPECT_EQ(c.Rows(), 2);
    EXPECT_EQ(c.Columns(), 2);

    Multiply(a, Vector(5));
    EXPECT_EQ(g_nMatrixSizeErrors, before + 2);
    PolyFit(MakeVector({1, 2, 3}), MakeVector({1, 2}), 2);
    EXPECT_EQ(g_nMatrixSizeErrors, before + 3);
    GivensSolve(Matrix(2, 2), Vector(4));
    EXPECT_EQ(g_nMatrixSizeErrors, before + 4);
    BackSubstitute(Matrix(3, 3), Vector(2));
    EXPECT_EQ(g_nMatrixSizeErrors, before + 5);
}

TEST(ChartLeastSquares, ImpossibleAllocationIsCountedAndGivesOneByOne)
{
    const std::int32_t before = g_nMatrixAllocErrors;
    // About 4.6e18 elements of 8 bytes exceed what 64 bits can count, so the size must be checked
    // without letting the product wrap to a small number.
    const Matrix m(INT_MAX, INT_MAX);
    EXPECT_EQ(g_nMatrixAllocErrors, before + 1);
    EXPECT_EQ(m.Rows(), 1);
    EXPECT_EQ(m.Columns(), 1);
}

TEST(ChartLeastSquares, GivensRotationPlaneAndTranspose)
{
    GivensRotation g(3);
    // With i = 2 and j = 0 the sine goes to (i, j) and its negative to (j, i). Transposing swaps
    // the two signs, which gives the inverse rotation, since 0.36 + 0.64 = 1.
    g.SetPlane(2, 0);
    g.Set(0.6, 0.8);
    EXPECT_EQ(g.GetMatrix().At(0, 0), 0.6);
    EXPECT_EQ(g.GetMatrix().At(0, 2), -0.8);
    EXPECT_EQ(g.GetMatrix().At(2, 0), 0.8);
    EXPECT_EQ(g.GetMatrix().At(2, 2), 0.6);
    const GivensRotation t = g.Transposed();
    EXPECT_EQ(t.GetMatrix().At(0, 2), 0.8);
    EXPECT_EQ(t.GetMatrix().At(2, 0), -0.8);
    g.SetPlane(7, 9);   // outside: both indexes 0
    EXPECT_EQ(g.I(), 0);
    EXPECT_EQ(g.J(), 0);
}

// Exact polynomials of every degree the trend line asks for (up to 10 coefficients) are
// recovered through the shifted fit, at x near 0 and at date-time x near 1.7e9.
struct ExactCase {
    double origin;
    // The samples run from origin to origin + span, both ends included.
    double span;
};

class ChartLeastSquaresExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ChartLeastSquaresExact, RecoversPolynomialsOfDegreeOneToNine)
{
    const ExactCase tc = GetParam();
    for (int degree = 1; degree <= 9; ++degree) {
        const int m = degree + 1;
        // Roots spread over the span, so every degree shapes the curve.
        auto exact = [&](double x) {
            // Maps x to 0..1, where the roots are (r + 0.5) / degree, for example 0.25 and 0.75
            // for degree 2. Each factor stays below 1 in size, so the limit of 1e-6 applies to a
            // curve that stays within -1..1.
            const double u = (x - tc.origin) / tc.span;
            double v = 1;
            for (int r = 0; r < degree; ++r)
                v *= (u - (r + 0.5) / degree);
            return v;
        };
        std::vector<double> xs;
        std::vector<double> ys;
        for (int k = 0; k <= 200; ++k) {
            xs.push_back(tc.origin + tc.span * k / 200.0);
            ys.push_back(exact(xs.back()));
        }
        const PolyTrend trend = PolyFitTrend(xs, ys, m);
        ASSERT_TRUE(trend.valid) << "degree " << degree;
        double worst = 0;
        // Checks at five times as many points as were fitted, so a curve that swings between the
        // samples is caught too.
        for (int k = 0; k <= 1000; ++k) {
            const double x = tc.origin + tc.span * k / 1000.0;
            worst = std::max(worst, std::fabs(trend.Eval(x) - exact(x)));
        }
        EXPECT_LT(worst, 1e-6) << "degree " << degree;
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, ChartLeastSquaresExact,
                         ::testing::Values(ExactCase{0, 10}, ExactCase{-3, 0.5}, ExactCase{1.7e9, 86400},
                                           ExactCase{1.7e9 + 0.25, 600}));

TEST(ChartLeastSquares, EpochLineFitIsNotSingular)
{
    // On raw x the normal equations of this fit are singular in double precision.
    const std::vector<double> xs = {1.7e9, 1.7e9 + 1, 1.7e9 + 4, 1.7e9 + 5};
    std::vector<double> ys;
    for (double x : xs)
        ys.push_back(0.1 * (x - 1.7e9) + 3);
    const PolyTrend line = PolyFitTrend(xs, ys, 2);
    ASSERT_TRUE(line.valid);
    // Ten seconds after the start the line is at 0.1 * 10 + 3 = 4.
    EXPECT_NEAR(line.Eval(1.7e9 + 10), 4, 1e-9);
    EXPECT_NEAR(line.Eval(1.7e9 + 1) - line.Eval(1.7e9), 0.1, 1e-9);
}

TEST(ChartLeastSquares, TrendCapsTermsAtDistinctXAndInterpolatesExactCount)
{
    // Three points and ten terms: capped to three, the parabola through them.
    const PolyTrend t = PolyFitTrend({0, 1, 2}, {0, 1, 4}, 10);
    ASSERT_TRUE(t.valid);
    // Callers must take the number of terms from here, as it can be lower than the number they
    // asked for.
    EXPECT_EQ(t.coefficients.Size(), 3);
    EXPECT_NEAR(t.Eval(3), 9, 1e-9);

    // Exactly m points: the polynomial passes through all of them.
    std::vector<double> xs;
    std::vector<double> ys;
    for (int k = 0; k < 10; ++k) {
        xs.push_back(k);
        ys.push_back(std::sin(k));
    }
    const PolyTrend p = PolyFitTrend(xs, ys, 10);
    ASSERT_TRUE(p.valid);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(p.Eval(xs[std::size_t(k)]), ys[std::size_t(k)], 1e-8);

    // Repeated x: one distinct value gives the mean.
    const PolyTrend flat = PolyFitTrend({5, 5, 5}, {1, 2, 3}, 4);
    ASSERT_TRUE(flat.valid);
    EXPECT_NEAR(flat.Eval(5), 2, 1e-12);
    // With no points there is nothing to fit, and valid is the only sign of it, so it has to be
    // checked before Eval.
    EXPECT_FALSE(PolyFitTrend({}, {}, 2).valid);
}

}   // namespace
