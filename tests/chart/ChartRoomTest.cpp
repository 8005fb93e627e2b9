// A live chart whose curves' scale columns take all its width, on a screen of one and a half
// device pixels per pixel: while the plot has no room the chart reads "Can't display"; once
// curves are hidden and it has room again, it shows what a chart that always had room shows.

#include "chart/CurvePalette.h"
#include "chart/Graph.h"

#include "ChartFixture.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCurves = 14;
constexpr unsigned kAllCurves = (1u << kCurves) - 1;

struct LivePageOptions : ChartFixture {
    using ChartFixture::UseLivePageOptions;
};

// A chart as the live-measurement page makes it, in a window of its own, at the size the page
// gives it on a 1920×1080 screen at 150 %: fourteen scale columns do not fit in it.
class RoomChart {
public:
    RoomChart()
    {
        m_window.resize(700, 500);
        m_graph = new CGraph(&m_window);
        m_graph->setGeometry(0, 0, 593, 440);
        m_graph->m_curves.clear();
        LivePageOptions::UseLivePageOptions(*m_graph);
        m_graph->Recalc();
        m_window.show();
        QCoreApplication::processEvents();   // the window's pictures are made in a turn of their own
    }
    CGraph& Graph() { return *m_graph; }

    // Sample n of every curve, each of its own shape, shown as the page shows a sample: the
    // curves of the mask visible, recalculated at the next paint.
    void AddSample(int n, double t0, unsigned shown)
    {
        if (m_graph->m_curves.empty()) {
            for (int k = 0; k < kCurves; ++k) {
                CCurve curve;
                curve.m_pGraph = m_graph;
                curve.m_bOwnLimits = 1;
                curve.m_Pen.lopnColor = g_curvePalette[size_t(k) % kCurvePaletteSize];
                curve.m_strName = QStringLiteral("c%1").arg(k);
                m_graph->m_curves.push_back(curve);
            }
        }
        for (int k = 0; k < kCurves; ++k)
            m_graph->m_curves[size_t(k)].m_Points.push_back(
                CURVE_POINT{t0 + 5.0 * n, 10.0 * (k + 1) + ((n * (k + 2)) % 7) * (k + 1), CURVE_POINT_APPENDED});
        SetShown(shown);
        m_graph->m_bRecalcOnPaint = 1;
    }
    // The curve list's choice, as the page applies it at once.
    void Show(unsigned shown)
    {
        SetShown(shown);
        m_graph->Recalc();
    }
    QImage Painted() { return m_graph->grab().toImage(); }
    int PlotWidth() const { return m_graph->m_net.m_rcPlot.right - m_graph->m_net.m_rcPlot.left; }

private:
    void SetShown(unsigned shown)
    {
        for (int k = 0; k < kCurves; ++k)
            m_graph->m_curves[size_t(k)].m_bVisible = (shown >> k) & 1;
    }

    QWidget m_window;
    CGraph* m_graph = nullptr;   // the window's child
};

class ChartRoom : public ChartFixture {};

TEST_F(ChartRoom, EveryCurveIsDrawnOnceThePlotHasRoomAgain)
{
    const double t0 = Local(2026, 5, 4, 10);
    const unsigned few = 0x7;   // three curves' columns leave the plot most of the width
    RoomChart crowded;
    RoomChart roomy;
    ASSERT_EQ(crowded.Graph().devicePixelRatioF(), 1.5) << "the suite runs with QT_SCALE_FACTOR=1.5";
    int n = 0;
    for (; n < 6; ++n) {
        crowded.AddSample(n, t0, kAllCurves);
        roomy.AddSample(n, t0, few);
        crowded.Painted();
        roomy.Painted();
        ASSERT_LT(crowded.PlotWidth(), 10) << "sample " << n;
        ASSERT_GE(roomy.PlotWidth(), 10);
    }
    // The curves are hidden one after another from the last, a paint after each, until the
    // plot has room again and beyond; samples keep coming meanwhile.
    unsigned shown = kAllCurves;
    bool hadRoom = false;
    for (int k = kCurves - 1; k >= 3; --k) {
        shown &= ~(1u << k);
        crowded.Show(shown);
        if (k % 4 == 0) {
            crowded.AddSample(n, t0, shown);
            roomy.AddSample(n, t0, few);
            roomy.Painted();
            ++n;
        }
        crowded.Painted();
        hadRoom = hadRoom || crowded.PlotWidth() >= 10;
    }
    ASSERT_TRUE(hadRoom);
    ASSERT_EQ(shown, few);
    const QImage picture = crowded.Painted();
    EXPECT_EQ(picture, roomy.Painted());
    // Each shown curve has its colour in the picture at every point, where the plot the net
    // laid out and the curve's limits put the point, unless another shown curve's point lies
    // there too and may be drawn over it.
    const RECT plot = crowded.Graph().m_net.m_rcPlot;
    std::vector<std::vector<QPointF>> places(3);
    for (int k = 0; k < 3; ++k) {
        const CCurve& curve = crowded.Graph().m_curves[size_t(k)];
        ASSERT_EQ(curve.m_Points.size(), size_t(n));
        const GRAPH_LIMITS& l = curve.m_Limits;
        for (const CURVE_POINT& point : curve.m_Points)
            places[size_t(k)].push_back(QPointF(plot.left + (point.x - l.x0) / l.dx * (plot.right - plot.left),
                                                plot.bottom - (point.y - l.y0) / l.dy * (plot.bottom - plot.top)));
    }
    auto shared = [&](int k, QPointF at) {
        for (int other = 0; other < 3; ++other)
            for (const QPointF& p : places[size_t(other)])
                if (other != k && std::abs(p.x() - at.x()) < 4 && std::abs(p.y() - at.y()) < 4)
                    return true;
        return false;
    };
    int checked = 0;
    for (int k = 0; k < 3; ++k) {
        const COLORREF c = crowded.Graph().m_curves[size_t(k)].m_Pen.lopnColor;
        const QColor colour(GetRValue(c), GetGValue(c), GetBValue(c));
        for (const QPointF& at : places[size_t(k)]) {
            if (shared(k, at))
                continue;
            ++checked;
            bool hit = false;
            for (int dx = -2; dx <= 2 && !hit; ++dx)
                for (int dy = -2; dy <= 2 && !hit; ++dy)
                    hit = picture.pixelColor(int((at.x() + dx) * 1.5), int((at.y() + dy) * 1.5)) == colour;
            EXPECT_TRUE(hit) << "curve " << k << " at " << at.x() << ", " << at.y();
        }
    }
    EXPECT_GE(checked, 2 * n);
}

// Clearing the curves (the page's "Очистить", a new polling) leaves the net a chart that never
// had curves shows with the same limits: the cleared curves' scale columns go with them,
// whether they had left the plot no room or some.
TEST_F(ChartRoom, AnEmptiedChartShowsTheNetOfAChartWithoutCurves)
{
    const double t0 = Local(2026, 5, 4, 10);
    const struct {
        const char* name;
        unsigned shown;
    } cases[] = {{"no room", kAllCurves}, {"room", 0x7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomChart emptied;
        for (int n = 0; n < 4; ++n) {
            emptied.AddSample(n, t0, c.shown);
            emptied.Painted();
        }
        ASSERT_EQ(emptied.PlotWidth() >= 10, c.shown != kAllCurves);
        emptied.Graph().m_curves.clear();
        emptied.Graph().Recalc();
        RoomChart never;
        never.Graph().SetLimits(emptied.Graph().m_net.m_Limits, 0);
        EXPECT_EQ(emptied.Painted(), never.Painted());
        EXPECT_EQ(emptied.Graph().m_net.m_rcPlot, never.Graph().m_net.m_rcPlot);
        EXPECT_GE(emptied.PlotWidth(), 10);
    }
}

}  // namespace
