// Repainting a chart into an image: 14 curves of 100,000 points and one curve of 1,000,000
// points, drawn whole (net, curves and overlays) and from the cached picture (a copy of the
// cached image plus the overlays, what a marker move costs).

#include "chart/ChartCanvas.h"
#include "chart/GraphCore.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Whole and Cached time the same prepared chart, so their difference is what keeping the base
// picture saves. MakeChart does the filling, the recalculation and one base draw before the clock
// starts, then places the marker that the overlays show. Whole calls Draw on each pass, while
// Cached calls DrawBase once and then repeats only the copy and DrawOverlays.
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

std::unique_ptr<CGraphCore> MakeChart(int curves, int points)
{
    auto chart = std::make_unique<CGraphCore>();
    chart->m_bKeepOwnScale = chart->m_bReadoutAllCurves = chart->m_bCurveScales = 1;
    chart->m_bAutoScaleFromZero = 1;
    chart->m_net.m_nXUnit = UNIT_DATETIME;
    chart->m_net.m_rcArea = RECT{0, 0, kWidth, kHeight};
    for (int k = 0; k < curves; ++k) {
        CCurve c;
        c.m_bOwnLimits = 1;
        c.m_Pen.lopnColor = COLORREF(0x101010 * (k + 1));
        c.m_Points.reserve(std::size_t(points));
        for (int i = 0; i < points; ++i)
            c.m_Points.push_back(CURVE_POINT{1.7e9 + i, std::sin(i * 1e-4 + k) + 0.05 * std::sin(i * 1.7),
                                             CURVE_POINT_APPENDED});
        chart->m_curves.push_back(std::move(c));
    }
    chart->Recalc();
    // A scratch picture: its pixels are dropped on return, and only the layout that drawing leaves
    // in the chart is kept.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QPainterCanvas canvas(&painter);
    chart->DrawBase(canvas, RECT{0, 0, kWidth, kHeight});   // lays the curves out
    // With 100,000 points the marker stands at 1.7e9 + 50,000, the x of a point in the middle of
    // the data.
    chart->SetMainMarker(1.7e9 + points / 2.0, -1);
    return chart;
}

void Whole(benchmark::State& state, int curves, int points)
{
    auto chart = MakeChart(curves, points);
    // One image serves all passes, so allocating it is not timed.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        QPainterCanvas canvas(&painter);
        chart->Draw(canvas, RECT{0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(image.constBits());
    }
}

void Cached(benchmark::State& state, int curves, int points)
{
    auto chart = MakeChart(curves, points);
    QImage cache(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends the painter before the loop starts copying the image it draws on.
        QPainter painter(&cache);
        QPainterCanvas canvas(&painter);
        chart->DrawBase(canvas, RECT{0, 0, kWidth, kHeight});
    }
    for (auto _ : state) {
        // Each pass starts from a clean deep copy, so overlays do not pile up in the cache. The
        // copy is part of the measured cost: 1600 x 900 pixels at 4 bytes are 5,760,000 bytes.
        QImage frame = cache.copy();
        QPainter painter(&frame);
        QPainterCanvas canvas(&painter);
        chart->DrawOverlays(canvas);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_Repaint14x100k(benchmark::State& state) { Whole(state, 14, 100000); }
void BM_RepaintCached14x100k(benchmark::State& state) { Cached(state, 14, 100000); }
void BM_Repaint1x1M(benchmark::State& state) { Whole(state, 1, 1000000); }
void BM_RepaintCached1x1M(benchmark::State& state) { Cached(state, 1, 1000000); }

BENCHMARK(BM_Repaint14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintCached14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintCached1x1M)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    // Only a missing variable is replaced, before the application reads it; one that is set but
    // empty stays as it is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);   // fonts
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so a mistyped one is still there and ends
    // the program with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
