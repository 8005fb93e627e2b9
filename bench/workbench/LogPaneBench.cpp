// A reader's log pane shown again after it was hidden while its reader logged: the time of the
// show, which puts the lines the pane kept into its edit in one go. One iteration is one show
// of a pane that kept the argument's count of lines (the edit keeps at most 100,000); the lines
// are appended while the timer is paused.

#include "workbench/MirvaneMainDlg.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_ShowHiddenLogPane(benchmark::State& state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<QWidget>();
        auto* pane = new CRichEditChildDlg(host.get());
        host->show();
        pane->hide();
        for (int i = 0; i < lines; ++i)
            pane->AppendLine(QStringLiteral("Чтение блока %1 выполнено").arg(i), i % 3 == 0 ? 0x0000FF : 0);
        state.ResumeTiming();
        pane->show();
        benchmark::DoNotOptimize(pane->m_edit->document()->blockCount());
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

}  // namespace

BENCHMARK(BM_ShowHiddenLogPane)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
