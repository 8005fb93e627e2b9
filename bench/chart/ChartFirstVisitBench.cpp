// The chart window's first visit (ChartReplotBench.h): fourteen curves, as the live page has
// them, of 1,000 and of 100,000 points each, with the live and log pages' readout settings.

#include "ChartReplotBench.h"

#include "chart/Graph.h"

#include <benchmark/benchmark.h>

namespace {

CGraph* MakeShownLater(QWidget& window, int curves, int points)
{
    auto* chart = new CGraph(&window);
    chart->setGeometry(0, 0, kBenchWidth, kBenchHeight);
    chart->m_curves.clear();
    chart->m_bStepReadout = chart->m_bSingleMarkerReadout = chart->m_bNoContextMenu = 1;
    chart->m_bReadoutAllCurves = chart->m_bKeepOwnScale = chart->m_bCurveScales = 1;
    chart->m_bAutoScaleFromZero = 1;
    chart->m_net.m_nXUnit = UNIT_DATETIME;
    AddBenchCurves(*chart, curves, points);
    for (CCurve& c : chart->m_curves)
        c.m_pGraph = chart;   // as the pages make theirs
    chart->Recalc();
    return chart;
}

void FirstVisit(benchmark::State& state, int curves, int points)
{
    BenchFirstVisits(state, [&](QWidget& window) { return MakeShownLater(window, curves, points); });
}

void BM_FirstVisit_14x1k(benchmark::State& s) { FirstVisit(s, 14, 1000); }
void BM_FirstVisit_14x100k(benchmark::State& s) { FirstVisit(s, 14, 100000); }

BENCHMARK(BM_FirstVisit_14x1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstVisit_14x100k)->Unit(benchmark::kMillisecond);

}   // namespace
