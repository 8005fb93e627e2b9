// Painting a full screen of a 100,000-row grid, and scrolling through it page by page, in
// line mode and in row mode (rows measured one by one). Runs on the offscreen platform unless
// another one is chosen.

#include "framework/grid/GridCtrl.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

class BenchGrid : public CQTXGridCtrl {
public:
    explicit BenchGrid(bool rowMode)
    {
        SetScrollByRows(rowMode);
        for (int c = 0; c < 10; ++c)
            AddColumn(180, QStringLiteral("Column %1").arg(c), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetRowCount(100000, FALSE);
        resize(1920, 1080);
        UpdateFontsAndLayout();
    }
    void GetCellText(int column, int row, QString& text, int& data) override
    {
        data = 0;
        text = QString::number(row * 10 + column) + QStringLiteral(" value");
    }
};

void PaintFullScreen(benchmark::State& state)
{
    BenchGrid grid(state.range(0) != 0);
    for (auto _ : state) {
        QImage image = grid.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PaintFullScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ScrollThrough(benchmark::State& state)
{
    BenchGrid grid(state.range(0) != 0);
    const UINT pageDown = 0xFF | (SB_PAGEDOWN << 8);
    const UINT top = 0xFF | (SB_TOP << 8);
    for (auto _ : state) {
        if (!grid.OnScroll(pageDown, 0, TRUE))
            grid.OnScroll(top, 0, TRUE);
        QImage image = grid.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(ScrollThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
