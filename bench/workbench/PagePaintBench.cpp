// The repaint of the sensors and thresholds pages when the user switches back to them: one
// iteration is a click on the page's tab in a main window where the page was visited before,
// with the events it raises handled (show, layout, the window's update). The switch away to
// the main page is not timed. And the first visit of the sensors, thresholds, log and radio
// pages, each in a fresh main window whose pages are all built and prepared (the window's
// making is not timed): the page's first show and paint. Beside it, the device-log table drawn
// anew once its 300 records are read. One simulated dock, idle, so that callgrind can run it
// (--toggle-collect=*VisitPage*, '(anonymous namespace)::VisitFirst(int)', *RepaintLogTable*
// or *RepaintWindow*). And the whole window drawn disabled and enabled again, and a scroll
// bar's paint, kept and first.

#include "BenchWindow.h"
#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "framework/ui/Window.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/LogPage.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The window with its reader clicked and the first page shown.
struct OneDockWindow : bench_window::OneDockWindow {
    OneDockWindow()
    {
        ClickReader();
        PumpEventsFor(300, false);
    }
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

[[gnu::noinline]] void VisitFirst(int page)
{
    VisitPage(page);
    // A first show may post a layout request whose update comes in a second turn.
    QCoreApplication::processEvents();
}

// The first visit of a page: its tab clicked in a main window of its own that shows the main
// page, every page built and none but the main page shown yet.
void BM_VisitFirst(benchmark::State& state)
{
    const int page = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<OneDockWindow>();
        OneDockWindow* const kept = g_window;
        g_window = fresh.get();
        MV_WND_ARRAY& set = fresh->window->Reader(0);
        PumpEventsFor(30000, false, [&]() {
            for (int i = 0; i < set.PageCount(); ++i) {
                if (!set.IsPageBuilt(i))
                    return false;
            }
            return true;
        }, 10);
        // What the idle builder's last steps do, here at once: a slow run (callgrind) would
        // otherwise time pages not prepared yet.
        while (set.PrepareHiddenPage()) {
        }
        PumpEventsFor(100, false);
        state.ResumeTiming();
        VisitFirst(page);
        state.PauseTiming();
        g_window = kept;
        fresh.reset();
        state.ResumeTiming();
    }
}

[[gnu::noinline]] void RepaintLogTable(CGridCtrl* table)
{
    table->InvalidateRect(nullptr);
    table->viewport()->repaint();
}

// The device-log table drawn anew, as when a download ends: a screen of records.
void BM_LogTableRepaint(benchmark::State& state)
{
    g_window->ClickTab(MVP_LOG);
    PumpEventsFor(300, false);
    auto* page = dynamic_cast<CMVLogDlg*>(g_window->window->Reader(0).Page(MVP_LOG));
    qobject_cast<QAbstractButton*>(GetDlgItem(page, 1267))->click();   // "Получить"
    CNFC_Device* session = g_window->window->Reader(0).pDevice;
    auto* table = qobject_cast<CGridCtrl*>(GetDlgItem(page, 1279));
    PumpEventsFor(30000, false, [&]() {
        return table && table->GetRowCount() >= 300 && !session->IsBusy() && page->isEnabled();
    }, 10);
    PumpEventsFor(300, false);
    if (!table || table->GetRowCount() < 100) {
        state.SkipWithError("the log was not read");
        return;
    }
    for (auto _ : state)
        RepaintLogTable(table);
}

[[gnu::noinline]] void RepaintWindow(bool enabled)
{
    g_window->window->EnableMainWindow(enabled);
    g_window->window->repaint();
}

// The whole window on the save page drawn disabled and enabled again, as a snapshot's save
// or restore has it around its work: the cascade and the two full repaints it asks for.
void BM_DisableEnableRepaint(benchmark::State& state)
{
    g_window->ClickTab(MVP_SAVE);
    PumpEventsFor(300, false);
    for (auto _ : state) {
        RepaintWindow(false);
        RepaintWindow(true);
    }
}

// A scroll bar of a tall table (vertical) or one along the window's bottom, shown on its own.
std::unique_ptr<QScrollBar> ShownBar(bool vertical)
{
    auto bar = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal);
    bar->setRange(0, 1000);
    bar->setPageStep(100);
    bar->setValue(300);
    bar->resize(vertical ? QSize(14, 719) : QSize(1280, 14));
    bar->setAttribute(Qt::WA_DontShowOnScreen);
    bar->show();
    PumpEventsFor(50, false);
    return bar;
}

// Such a bar drawn again as it was.
void BM_ScrollBarPaint(benchmark::State& state)
{
    const std::unique_ptr<QScrollBar> bar = ShownBar(state.range(0) != 0);
    for (auto _ : state)
        bar->repaint();
}

// The same bar, each paint with a range of its own: a bar that changes at every paint (a
// growing table's) is never kept, so each paint is a first one.
void BM_ScrollBarFirstPaint(benchmark::State& state)
{
    const std::unique_ptr<QScrollBar> bar = ShownBar(state.range(0) != 0);
    int maximum = 1000;
    for (auto _ : state) {
        bar->setMaximum(++maximum);
        bar->repaint();
    }
}

}  // namespace

BENCHMARK(BM_ScrollBarFirstPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_ScrollBarPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_DisableEnableRepaint)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_VisitAgain)->Arg(MVP_SENSORS)->Arg(MVP_ALARMS)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_VisitFirst)->Arg(MVP_SENSORS)->Arg(MVP_ALARMS)->Arg(MVP_LOG)->Arg(MVP_RADIO)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_LogTableRepaint)->Unit(benchmark::kMillisecond)->Iterations(40);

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
