// The repaint of the sensors and thresholds pages when the user switches back to them: one
// iteration is a click on the page's tab in a main window where the page was visited before,
// with the events it raises handled (show, layout, the window's update). The switch away to
// the main page is not timed. One simulated dock, idle, so that callgrind can run it
// (--toggle-collect=*VisitPage*).

#include "BenchWindow.h"
#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneMainDlg.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct OneDockWindow {
    OneDockWindow()
        : station(std::make_shared<SimDockStation>())
    {
        AppDialogHooks hooks = bench_window::UseBenchProfile(data.path());
        SetAppDialogHooks(hooks);
        auto dock = station->plugDock();
        auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
        SimDetectorIdentity identity;
        identity.serialNumber = 2001;
        board = std::make_shared<SimDetectorBoard>(std::make_shared<SimDetector>(identity));
        tag->setFirmware(board);
        dock->lay(tag);
        MainDlgOptions options;
        options.backend = station;
        options.timings = ScaledTimings(10);
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->resize(1280, 900);
        window->show();
        PumpEventsFor(30000, false, [&]() {
            return window->ReaderCount() == 1 && CMirvaneMainDlg::IsPresent(window->Reader(0)) &&
                   window->Reader(0).pDevice->GetIdentity().deviceInfoRead && !window->Reader(0).pDevice->IsBusy();
        }, 10);
        window->ReaderList().FocusDataRowCell(0);
        window->onMessage(WM_GRID_CLICK, WPARAM(&window->ReaderList()), 0);
        PumpEventsFor(300, false);
    }
    ~OneDockWindow()
    {
        window.reset();
        SetAppDialogHooks({});
        SetAppProfilePath(QString());
    }
    void ClickTab(int page) { bench_window::ClickPageTab(window->Tabs(), page); }

    QTemporaryDir data;
    std::shared_ptr<SimDockStation> station;
    std::shared_ptr<SimDetectorBoard> board;
    std::unique_ptr<CMirvaneMainDlg> window;
};

OneDockWindow* g_window = nullptr;

[[gnu::noinline]] void VisitPage(int page)
{
    g_window->ClickTab(page);
    QCoreApplication::processEvents();
}

void BM_VisitAgain(benchmark::State& state)
{
    const int page = int(state.range(0));
    g_window->ClickTab(page);
    PumpEventsFor(300, false);
    for (auto _ : state) {
        state.PauseTiming();
        g_window->ClickTab(MVP_MAIN);
        PumpEventsFor(20, false);
        state.ResumeTiming();
        VisitPage(page);
    }
}

}  // namespace

BENCHMARK(BM_VisitAgain)->Arg(MVP_SENSORS)->Arg(MVP_ALARMS)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv)
{
    SetTimeZoneOnce();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!qEnvironmentVariableIsSet("MIRVANE_BENCH_PLAIN_STYLE"))
        InstallApplicationStyle();
    OneDockWindow window;
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window = nullptr;
    return 0;
}
