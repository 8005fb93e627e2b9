#pragma once
// The data and the moves that the chart's replot bench and its peer share, so that both draw
// the same points into the same picture size.

#include "chart/GraphCore.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstddef>

constexpr int kBenchWidth = 1600;
constexpr int kBenchHeight = 900;

// Time stamps one second apart from a fixed date.
inline double BenchX(int i) { return 1.7e9 + i; }
// A slow wave with a fast ripple on it, so that every pixel column holds a spread of values.
inline double BenchY(int curve, int i) { return std::sin(i * 1e-4 + curve) + 0.05 * std::sin(i * 1.7); }

struct BenchRange {
    double from;
    double to;
};
// The whole range of the points, or its middle nine tenths.
inline BenchRange BenchXRange(int points, bool zoomed)
{
    const double span = points - 1;
    return zoomed ? BenchRange{BenchX(0) + span * 0.05, BenchX(0) + span * 0.95} : BenchRange{BenchX(0), BenchX(0) + span};
}
// A marker walking through the data in 97 steps, between points.
inline double BenchMarkerX(int points, int step) { return BenchX(0) + (step % 97 + 0.5) * (points / 97.0); }

// Adds the bench's curves: each on a scale of its own, of points points.
void AddBenchCurves(CGraphCore& chart, int curves, int points);

// Bytes the process's heap holds (malloc arenas and mapped blocks).
std::size_t HeapInUse();

// Page faults of the process so far (first touches of new memory among them).
inline long MinorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A page's first visit: a chart made with its points when its page was built, in a window that
// showed another chart before, shown for the first time and grabbed as the window system has it
// painted. Making it, the turns of the event loop its making leaves (a page is built turns
// before it is shown) and deleting it are not timed. make(window) returns the new chart, a
// hidden child of window of the bench's size. The counter "page_faults" is per visit, of the
// timed part alone.
template <class Make>
void BenchFirstVisits(benchmark::State& state, Make make)
{
    QWidget window;
    window.resize(kBenchWidth, kBenchHeight);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    long faults = 0;
    auto visit = [&](bool timed) {
        QWidget* chart = make(window);
        QCoreApplication::processEvents();
        if (timed)
            state.ResumeTiming();
        const long before = MinorPageFaults();
        chart->show();
        QPixmap picture = chart->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        faults += MinorPageFaults() - before;
        if (timed)
            state.PauseTiming();
        delete chart;
    };
    visit(false);
    faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        visit(true);
        state.ResumeTiming();
    }
    state.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
