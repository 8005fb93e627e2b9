// The chart's replot after a change of limits (every point mapped to the screen again), that
// remap alone, a hit test, the repaint with the screen points kept (whole, and from the cached picture), a
// marker move with SetMainMarker (readouts of every curve, then the frame from the cached picture) and
// the memory a drawn chart keeps per point, for one curve of 1,000,000 and of
// 2,000,000 points and fourteen of 100,000, on a 1600 x 900 picture, and the chart window's
// first paint when its page is first visited (ChartFirstVisitBench.cpp). Built with QCustomPlot
// present, the same work done with it runs in the same program (ChartPeerBench.cpp), so that
// one run compares both on the same machine:
//   chart_replot_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true

#include "ChartReplotBench.h"

#include "chart/ChartCanvas.h"
#include "chart/GraphCore.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

std::size_t HeapInUse()
{
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

void AddBenchCurves(CGraphCore& chart, int curves, int points)
{
    for (int k = 0; k < curves; ++k) {
        CCurve c;
        c.m_bOwnLimits = 1;
        c.m_Pen.lopnColor = COLORREF(0x101010 * (k + 1));
        c.m_Points.reserve(std::size_t(points));
        for (int i = 0; i < points; ++i)
            c.m_Points.push_back(CURVE_POINT{BenchX(i), BenchY(k, i), CURVE_POINT_APPENDED});
        chart.m_curves.push_back(std::move(c));
    }
}

namespace {

std::unique_ptr<CGraphCore> MakeChart(int curves, int points)
{
    auto chart = std::make_unique<CGraphCore>();
    chart->m_bKeepOwnScale = chart->m_bReadoutAllCurves = chart->m_bCurveScales = 1;
    chart->m_net.m_rcArea = RECT{0, 0, kBenchWidth, kBenchHeight};
    AddBenchCurves(*chart, curves, points);
    chart->Recalc();
    return chart;
}

void DrawWhole(CGraphCore& chart, QImage& image)
{
    QPainter painter(&image);
    QPainterCanvas canvas(&painter);
    chart.Draw(canvas, RECT{0, 0, kBenchWidth, kBenchHeight});
}

// With draw false the remap alone: every curve's points mapped again, nothing drawn.
void Replot(benchmark::State& state, int curves, int points, bool draw = true)
{
    auto chart = MakeChart(curves, points);
    QImage image(kBenchWidth, kBenchHeight, QImage::Format_ARGB32_Premultiplied);
    DrawWhole(*chart, image);
    GRAPH_LIMITS limits = chart->m_net.m_Limits;
    bool zoomed = false;
    for (auto _ : state) {
        // Alternately the whole range and its middle nine tenths: every point is remapped.
        zoomed = !zoomed;
        const BenchRange r = BenchXRange(points, zoomed);
        limits.x0 = r.from;
        limits.dx = r.to - r.from;
        chart->SetLimits(limits, 0);
        if (!draw)
            continue;
        DrawWhole(*chart, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

QImage CachedBase(CGraphCore& chart)
{
    QImage cache(kBenchWidth, kBenchHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&cache);
    QPainterCanvas canvas(&painter);
    chart.DrawBase(canvas, RECT{0, 0, kBenchWidth, kBenchHeight});
    return cache;
}

// The frame of a paint: a copy of the cached picture with the overlays on it.
void DrawFrame(CGraphCore& chart, const QImage& cache)
{
    QImage frame = cache.copy();
    QPainter painter(&frame);
    QPainterCanvas canvas(&painter);
    chart.DrawOverlays(canvas);
    benchmark::DoNotOptimize(frame.constBits());
}

// The whole picture again with the screen points of the last draw.
void Repaint(benchmark::State& state, int curves, int points)
{
    auto chart = MakeChart(curves, points);
    QImage image(kBenchWidth, kBenchHeight, QImage::Format_ARGB32_Premultiplied);
    DrawWhole(*chart, image);
    chart->SetMainMarker(BenchMarkerX(points, 48), -1);
    for (auto _ : state) {
        DrawWhole(*chart, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void RepaintCached(benchmark::State& state, int curves, int points)
{
    auto chart = MakeChart(curves, points);
    const QImage cache = CachedBase(*chart);
    chart->SetMainMarker(BenchMarkerX(points, 48), -1);
    for (auto _ : state)
        DrawFrame(*chart, cache);
}

// The marker's own work: the readouts of every curve and the overlays drawn over a frame,
// as the peer draws its marker layer alone (RepaintCached adds putting the frame together).
void MarkerMove(benchmark::State& state, int curves, int points)
{
    auto chart = MakeChart(curves, points);
    QImage frame = CachedBase(*chart);
    int step = 0;
    for (auto _ : state) {
        chart->SetMainMarker(BenchMarkerX(points, step++), 0);
        QPainter painter(&frame);
        QPainterCanvas canvas(&painter);
        chart->DrawOverlays(canvas);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// A mouse over a drawn curve: the hit test at a pixel column walking across the plot, on the
// line and beside it.
void HitTest(benchmark::State& state, int points)
{
    auto chart = MakeChart(1, points);
    QImage image(kBenchWidth, kBenchHeight, QImage::Format_ARGB32_Premultiplied);
    DrawWhole(*chart, image);
    const CCurve& curve = chart->m_curves.front();
    const RECT plot = curve.m_rcPlot;
    int step = 0;
    for (auto _ : state) {
        const LONG x = plot.left + (step++ * 37) % (plot.right - plot.left);
        BYTE on = 0;
        benchmark::DoNotOptimize(curve.HitTest(POINT{x, (plot.top + plot.bottom) / 2}, &on));
    }
}

// What a drawn chart holds beyond the same chart drawn without points, per point.
void Memory(benchmark::State& state, int curves, int points)
{
    for (auto _ : state) {
        QImage image(kBenchWidth, kBenchHeight, QImage::Format_ARGB32_Premultiplied);
        const std::size_t before = HeapInUse();
        auto empty = MakeChart(curves, 0);
        DrawWhole(*empty, image);
        const std::size_t bare = HeapInUse() - before;
        empty.reset();
        const std::size_t start = HeapInUse();
        auto chart = MakeChart(curves, points);
        DrawWhole(*chart, image);
        state.counters["bytes_per_point"] = (double(HeapInUse() - start) - double(bare)) / (double(curves) * points);
    }
}

void BM_Replot_1x1M(benchmark::State& s) { Replot(s, 1, 1000000); }
void BM_Replot_1x2M(benchmark::State& s) { Replot(s, 1, 2000000); }
void BM_Replot_14x100k(benchmark::State& s) { Replot(s, 14, 100000); }
void BM_Remap_1x1M(benchmark::State& s) { Replot(s, 1, 1000000, false); }
void BM_Remap_14x100k(benchmark::State& s) { Replot(s, 14, 100000, false); }
void BM_HitTest_1x1M(benchmark::State& s) { HitTest(s, 1000000); }
void BM_Repaint_1x1M(benchmark::State& s) { Repaint(s, 1, 1000000); }
void BM_Repaint_14x100k(benchmark::State& s) { Repaint(s, 14, 100000); }
void BM_RepaintCached_1x1M(benchmark::State& s) { RepaintCached(s, 1, 1000000); }
void BM_RepaintCached_14x100k(benchmark::State& s) { RepaintCached(s, 14, 100000); }
void BM_MarkerMove_14x100k(benchmark::State& s) { MarkerMove(s, 14, 100000); }
void BM_MarkerMove_1x1M(benchmark::State& s) { MarkerMove(s, 1, 1000000); }
void BM_Memory_1x1M(benchmark::State& s) { Memory(s, 1, 1000000); }
void BM_Memory_1x2M(benchmark::State& s) { Memory(s, 1, 2000000); }
void BM_Memory_14x100k(benchmark::State& s) { Memory(s, 14, 100000); }

BENCHMARK(BM_Replot_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_1x2M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remap_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remap_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest_1x1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintCached_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintCached_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerMove_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerMove_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_1x1M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_1x2M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_14x100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);   // fonts, and the peer's widget
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
