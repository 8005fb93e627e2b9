// The replot bench's work done with QCustomPlot 2.1 (Debian's Qt 6 build), the peer the chart
// is measured against: the same points, picture size, limit changes and marker walk. Lines
// are drawn without antialiasing, as the chart draws them; the peer keeps its adaptive
// sampling, its own way of drawing many points per pixel column.

#include "ChartReplotBench.h"

#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct PeerChart {
    std::unique_ptr<QCustomPlot> plot;
    QCPItemStraightLine* marker = nullptr;
    std::vector<QCPItemTracer*> tracers;
    std::vector<QCPItemText*> labels;
};

// With a parent, the plot is a hidden child of it, drawn first when it is shown.
PeerChart MakePeer(int curves, int points, QWidget* parent = nullptr)
{
    PeerChart p;
    p.plot = std::make_unique<QCustomPlot>(parent);
    QCustomPlot& plot = *p.plot;
    plot.resize(kBenchWidth, kBenchHeight);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>(new QCPAxisTickerDateTime));
    for (int k = 0; k < curves; ++k) {
        QVector<double> keys(points);
        QVector<double> values(points);
        for (int i = 0; i < points; ++i) {
            keys[i] = BenchX(i);
            values[i] = BenchY(k, i);
        }
        QCPGraph* graph = plot.addGraph();
        graph->setPen(QPen(QColor::fromRgb(0x101010 * (k + 1))));
        graph->setData(keys, values, true);
    }
    const BenchRange r = BenchXRange(points, false);
    plot.xAxis->setRange(r.from, r.to);
    plot.yAxis->setRange(-1.2, 1.2);

    // The marker line and one readout per curve on a layer of their own, replotted alone.
    plot.addLayer(QStringLiteral("marker"), nullptr, QCustomPlot::limAbove);
    QCPLayer* layer = plot.layer(QStringLiteral("marker"));
    layer->setMode(QCPLayer::lmBuffered);
    plot.setCurrentLayer(layer);
    p.marker = new QCPItemStraightLine(&plot);
    for (int k = 0; k < curves; ++k) {
        auto* tracer = new QCPItemTracer(&plot);
        tracer->setGraph(plot.graph(k));
        tracer->setInterpolating(true);
        p.tracers.push_back(tracer);
        auto* label = new QCPItemText(&plot);
        label->position->setParentAnchor(tracer->position);
        p.labels.push_back(label);
    }
    if (!parent)
        plot.replot(QCustomPlot::rpImmediateRefresh);
    return p;
}

void PeerReplot(benchmark::State& state, int curves, int points)
{
    PeerChart p = MakePeer(curves, points);
    bool zoomed = false;
    for (auto _ : state) {
        zoomed = !zoomed;
        const BenchRange r = BenchXRange(points, zoomed);
        p.plot->xAxis->setRange(r.from, r.to);
        p.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
}

void PeerMarkerMove(benchmark::State& state, int curves, int points)
{
    PeerChart p = MakePeer(curves, points);
    QCPLayer* layer = p.plot->layer(QStringLiteral("marker"));
    int step = 0;
    for (auto _ : state) {
        const double x = BenchMarkerX(points, step++);
        p.marker->point1->setCoords(x, 0);
        p.marker->point2->setCoords(x, 1);
        for (std::size_t k = 0; k < p.tracers.size(); ++k) {
            p.tracers[k]->setGraphKey(x);
            p.tracers[k]->updatePosition();
            p.labels[k]->setText(QString::number(p.tracers[k]->position->value(), 'g', 6));
        }
        // The marker's layer alone is drawn again into its buffer; the other layers stay.
        layer->replot();
    }
}

void PeerMemory(benchmark::State& state, int curves, int points)
{
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        PeerChart empty = MakePeer(curves, 0);
        const std::size_t bare = HeapInUse() - before;
        empty.plot.reset();
        const std::size_t start = HeapInUse();
        PeerChart p = MakePeer(curves, points);
        state.counters["bytes_per_point"] = (double(HeapInUse() - start) - double(bare)) / (double(curves) * points);
    }
}

void PeerFirstVisit(benchmark::State& state, int curves, int points)
{
    BenchFirstVisits(state, [&](QWidget& window) { return MakePeer(curves, points, &window).plot.release(); });
}

void BM_Peer_Replot_1x1M(benchmark::State& s) { PeerReplot(s, 1, 1000000); }
void BM_Peer_Replot_1x2M(benchmark::State& s) { PeerReplot(s, 1, 2000000); }
void BM_Peer_Replot_14x100k(benchmark::State& s) { PeerReplot(s, 14, 100000); }
void BM_Peer_MarkerMove_14x100k(benchmark::State& s) { PeerMarkerMove(s, 14, 100000); }
void BM_Peer_MarkerMove_1x1M(benchmark::State& s) { PeerMarkerMove(s, 1, 1000000); }
void BM_Peer_FirstVisit_14x1k(benchmark::State& s) { PeerFirstVisit(s, 14, 1000); }
void BM_Peer_FirstVisit_14x100k(benchmark::State& s) { PeerFirstVisit(s, 14, 100000); }
void BM_Peer_Memory_1x1M(benchmark::State& s) { PeerMemory(s, 1, 1000000); }
void BM_Peer_Memory_1x2M(benchmark::State& s) { PeerMemory(s, 1, 2000000); }
void BM_Peer_Memory_14x100k(benchmark::State& s) { PeerMemory(s, 14, 100000); }

BENCHMARK(BM_Peer_Replot_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Replot_1x2M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Replot_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_MarkerMove_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_MarkerMove_1x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_FirstVisit_14x1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_FirstVisit_14x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Memory_1x1M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Memory_1x2M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Memory_14x100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}   // namespace
