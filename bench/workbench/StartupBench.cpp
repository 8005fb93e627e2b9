// From nothing to the shown main window with two simulated dock stations: the HID layer, the
// reader list, two reader sets of twelve pages each and their sessions. Runs on the offscreen
// platform unless another one is chosen; the profile lives in a temporary folder.

#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"
#include "link/DetectorTimings.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneMainDlg.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_StartupToShownMainWindow(benchmark::State& state)
{
    QTemporaryDir folder;
    g_strDataFolder = folder.path();
    SetAppProfilePath(folder.path() + QStringLiteral("/Mirvane.ini"));
    for (auto _ : state) {
        MainDlgOptions options;
        options.backend = CreateSimulatedDockStation(2);
        options.timings = ScaledTimings(20);
        CMirvaneMainDlg window(options);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.ReaderCount());
    }
}
BENCHMARK(BM_StartupToShownMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
