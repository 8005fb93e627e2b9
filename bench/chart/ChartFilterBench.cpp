// Filtering and mapping one million points with every filter type: the work a chart does for
// one curve on each limit or rectangle change (RebuildScreenPoints).

#include "chart/Curve.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kPoints = 1000000;

CCurve MakeCurve(int type)
{
    CCurve curve;
    curve.m_Points.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // A slow wave with noise and a spike every 997 points, at date-time x.
        const double y = std::sin(i * 1e-4) + 0.05 * std::sin(i * 1.7) + (i % 997 == 0 ? 5 : 0);
        curve.m_Points.push_back(CURVE_POINT{1.7e9 + i, y, CURVE_POINT_APPENDED});
    }
    curve.m_nFilterType = type;
    curve.m_nFilterWindow = type == FILTER_BASIC ? 3 : (type == FILTER_FFT ? 20 : 5);
    curve.m_dFilterThreshold = 0.5;
    curve.m_Limits = GRAPH_LIMITS{1.7e9, kPoints, -2, 4};
    curve.m_rcPlot = RECT{0, 0, 1920, 1080};
    return curve;
}

void BM_FilterAndMap(benchmark::State& state)
{
    CCurve curve = MakeCurve(int(state.range(0)));
    for (auto _ : state) {
        curve.RebuildScreenPoints();
        benchmark::DoNotOptimize(curve.m_ScreenPoints.size());
        benchmark::DoNotOptimize(curve.m_ScreenPoints.Path().data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(FilterTypeText(std::int32_t(state.range(0))).toStdString());
}

BENCHMARK(BM_FilterAndMap)->DenseRange(FILTER_BASIC, FILTER_LINEAR_OUTLIERS)->Unit(benchmark::kMillisecond);

}   // namespace
