// What the chart's interaction costs per event: one magnifier picture (a copy of the chart's
// model drawn four times larger, the part around the cursor cut out) for 14 curves of 10,000
// and of 100,000 points, and the wheel's and the legend's decisions.

#include "chart/Graph.h"
#include "chart/GraphInput.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// One chart is built and laid out off the clock for the magnifier case, which then renders through
// the global zoom window. The wheel and legend cases call free functions on plain values and need
// no chart. Since CGraph is a widget, main creates the QApplication before any benchmark runs.
std::unique_ptr<CGraph> MakeChart(int points)
{
    auto chart = std::make_unique<CGraph>();
    chart->resize(1200, 700);
    chart->m_net.Setup(chart.get(), RECT{0, 0, 1200, 700}, GRAPH_LIMITS{1, 9, 1, 9});
    chart->m_curves.clear();
    for (int k = 0; k < 14; ++k) {
        CCurve c;
        // Equal bytes give greys from 0x101010 to 0xE0E0E0 for the fourteen curves; a sixteenth
        // would carry out of its byte.
        c.m_Pen.lopnColor = COLORREF(0x101010 * (k + 1));
        c.m_Points.reserve(std::size_t(points));
        for (int i = 0; i < points; ++i)
            c.m_Points.push_back(CURVE_POINT{double(i), std::sin(i * 1e-3 + k), CURVE_POINT_APPENDED});
        chart->m_curves.push_back(std::move(c));
    }
    chart->Recalc();
    return chart;
}

void BM_MagnifierPicture(benchmark::State& state)
{
    std::unique_ptr<CGraph> chart = MakeChart(int(state.range(0)));
    // Render takes no arguments, so the chart and the cursor, here the chart's centre, must be set
    // beforehand.
    ShowMagnifier(chart.get(), 600, 350);
    for (auto _ : state) {
        QImage image = g_ZoomWnd().Render();
        benchmark::DoNotOptimize(image.constBits());
    }
    // The zoom window is global and outlives this function's chart, so it is hidden while the
    // chart still exists.
    g_ZoomWnd().Hide();
}
BENCHMARK(BM_MagnifierPicture)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WheelZoom(benchmark::State& state)
{
    WheelInput in;
    in.step = 2;
    in.zoomAround = true;
    in.cursor = POINT{300, 150};
    in.plot = RECT{0, 0, 600, 300};
    const GRAPH_LIMITS limits{0, 100, 0, 100};
    for (auto _ : state)
        benchmark::DoNotOptimize(WheelZoom(limits, in));
}
BENCHMARK(BM_WheelZoom);

void BM_LegendLayout(benchmark::State& state)
{
    std::vector<CCurve> curves(14);
    for (std::size_t i = 0; i < curves.size(); ++i)
        curves[i].m_strName = QStringLiteral("Curve %1").arg(i);
    // A fixed seven pixels per character keeps font measuring out of the timing: "Curve 13" is 56
    // wide.
    auto measure = [](const QString& name) { return SIZE{LONG(name.size() * 7), 13}; };
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutLegend(curves, measure));
}
BENCHMARK(BM_LegendLayout);

}   // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application is constructed, so this must come first; an empty
    // value counts as unset.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
