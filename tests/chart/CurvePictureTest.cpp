// Curves drawn into pictures: long recordings keep every single-sample spike, and the path
// kept per pixel column draws exactly what every screen point draws.

#include "chart/ChartCanvas.h"
#include "chart/Curve.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
const RECT kPlot{20, 10, 620, 390};

QImage Picture(CCurve& curve)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QPainterCanvas canvas(&painter);
    curve.Draw(canvas);
    return image;
}

// The topmost row of a column drawn in anything but white; kHeight when none.
int TopInk(const QImage& image, int column)
{
    for (int row = 0; row < image.height(); ++row)
        if (image.pixel(column, row) != qRgb(255, 255, 255))
            return row;
    return kHeight;
}

CCurve SpikeCurve()
{
    CCurve c;
    c.m_Pen.lopnColor = 0;
    c.m_Points.resize(1000000);
    for (int i = 0; i < 1000000; ++i)
        c.m_Points[std::size_t(i)] = CURVE_POINT{double(i), i % 997 == 0 ? 1.0 : 0.05 * std::sin(i * 0.01), -2};
    c.m_Limits = GRAPH_LIMITS{0, 999999, -0.2, 1.4};
    c.SetRect(kPlot);
    return c;
}

TEST(ChartCurvePicture, EveryColumnOfAMillionPointsReachesTheSpikes)
{
    CCurve c = SpikeCurve();
    for (const double from : {0.0, 200000.0}) {
        // The whole recording (1,667 points a column), then its middle 60 % (1,000 a column).
        if (from != 0)
            c.SetXRange(from, 800000);
        SCOPED_TRACE(from);
        const QImage image = Picture(c);
        const int spikeRow = c.YToPixel(1.0);
        ASSERT_GT(spikeRow, kPlot.top);
        ASSERT_LT(spikeRow, kPlot.bottom - 100);
        int missing = 0;
        for (int column = kPlot.left + 1; column < kPlot.right - 1; ++column)
            missing += TopInk(image, column) > spikeRow;
        EXPECT_EQ(missing, 0);
    }
}

// The same curve with an empty point-colour entry per point: drawn point by point.
QImage PointByPoint(CCurve curve)
{
    curve.m_PointColours.assign(curve.m_Points.size(), -1);
    curve.RebuildScreenPoints();
    return Picture(curve);
}

TEST(ChartCurvePicture, ColumnPathDrawsWhatEveryPointDraws)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    struct Case {
        const char* name;
        int points;
        bool sorted;
        GRAPH_LIMITS limits;
        int penWidth;
    };
    const Case cases[] = {
        {"dense", 200000, true, {0, 1, -1.5, 3}, 1},
        {"zoomed in past both sides", 200000, true, {0.3, 0.01, -1.5, 3}, 1},
        {"zoomed in on y", 200000, true, {0, 1, 0.2, 0.3}, 1},
        {"wide pen", 50000, true, {0, 1, -1.5, 3}, 3},
        {"unsorted", 20000, false, {0, 1, -1.5, 3}, 1},
        {"sparse", 300, true, {0, 1, -1.5, 3}, 1},
        {"huge values", 5000, true, {0, 1e-9, -1e-300, 1e-300}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCurve c;
        c.m_Pen.lopnColor = 0x2040C0;
        c.m_Pen.lopnWidth.x = k.penWidth;
        for (int i = 0; i < k.points; ++i) {
            const double x = k.sorted ? double(i) / k.points : (noise(random) + 1) / 2;
            double y = std::sin(x * 20) + 0.3 * noise(random);
            if (i % 211 == 0)
                y = std::numeric_limits<double>::quiet_NaN();
            if (i % 313 == 0)
                y = 40 * noise(random);
            c.m_Points.push_back(CURVE_POINT{x, y, -2});
        }
        c.m_Limits = k.limits;
        c.SetRect(kPlot);
        const QImage byPath = Picture(c);
        EXPECT_TRUE(byPath == PointByPoint(c));
    }
}

// Long recordings that are sorted but for a little: repeated time stamps, one pair of
// points swapped inside a pixel column, one point far out of order. Each draws what every
// point draws, and every point is numbered by its place afterwards.
TEST(ChartCurvePicture, NearlySortedRecordingsDrawWhatEveryPointDraws)
{
    struct Case {
        const char* name;
        int swapAt;    // -1: none
        int swapWith;
    };
    const Case cases[] = {
        {"repeated stamps", -1, -1},
        {"a pair swapped in one column", 150001, 150002},
        {"one point far out of order", 1000, 170000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCurve c;
        c.m_Pen.lopnColor = 0x2040C0;
        for (int i = 0; i < 200000; ++i)
            c.m_Points.push_back(CURVE_POINT{double(i / 3), std::sin(i * 1e-4) + 0.1 * std::sin(i * 1.3), 7});
        if (k.swapAt >= 0)
            std::swap(c.m_Points[std::size_t(k.swapAt)].x, c.m_Points[std::size_t(k.swapWith)].x);
        c.m_Limits = GRAPH_LIMITS{1000, 60000, -1.5, 3};
        c.SetRect(kPlot);
        const QImage byPath = Picture(c);
        EXPECT_TRUE(byPath == PointByPoint(c));
        int misnumbered = 0;
        for (std::size_t i = 0; i < c.m_Points.size(); ++i)
            misnumbered += c.m_Points[i].index != std::int32_t(i);
        EXPECT_EQ(misnumbered, 0);
    }
}

}   // namespace
