// Start-up of the workbench against a Qt Widgets program that shows one window with one line
// of Russian text (StartupPeer.cpp).
//
// BM_ProcessStartup runs each as a fresh process, from exec to the painted window: the
// workbench as its program starts (StartupWorkbench.cpp: the application object's start-up,
// two simulated dock stations, the main window with its two reader sets of twelve pages, none
// of which but a page shown already has its controls by then), the peer as it is. Both end at
// once after the pass of the event loop that painted: the pages that the idle builder builds
// afterwards are no part of it. Wall time is the iteration time; "maxrss_kib" is the child's
// peak resident memory and "cpu_ms" the processor time it used (the better figure on a busy
// machine). Runs on the offscreen platform unless another one is chosen.
//
// BM_StartupToShownMainWindow builds and shows the main window again and again inside one
// process: the part of a start that the workbench's own code spends, without Qt's set-up.

#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"
#include "link/DetectorTimings.h"
#include "link/HidApi.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneMainDlg.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// Runs the program to its end; false when it failed. peakKib: its peak resident memory;
// cpuSeconds: the processor time it used, user and system.
bool RunProcess(const char* program, long& peakKib, double& cpuSeconds)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setenv(HidApi::SimulatedDocksVariable, "2", 1);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program, program, static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    peakKib = usage.ru_maxrss;
    cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Argument 0: the workbench; 1: the peer.
void BM_ProcessStartup(benchmark::State& state)
{
    const bool peer = state.range(0) != 0;
    const char* program = peer ? MIRVANE_STARTUP_PEER : MIRVANE_STARTUP_WORKBENCH;
    long peak = 0;
    long peakSum = 0;
    double cpu = 0;
    double cpuSum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!RunProcess(program, peak, cpu)) {
            state.SkipWithError("the program did not start and end cleanly");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peakSum += peak;
        cpuSum += cpu;
    }
    state.counters["maxrss_kib"] = double(peakSum) / double(state.iterations());
    state.counters["cpu_ms"] = 1000 * cpuSum / double(state.iterations());
    state.SetLabel(peer ? "Qt window with one line of text" : "workbench, two simulated docks");
}
BENCHMARK(BM_ProcessStartup)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
