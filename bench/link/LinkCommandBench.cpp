// What a technician waits for on one dock: the thresholds page's reads when it is opened, a
// threshold write ("Задать") and a settings-block write, each posted to an idle session, as a
// page does after the reader has rested, against the simulated dock at its real speed (the
// link's own timings, the dock's time scale 1). The link's fixed waits dominate: the figures
// move only when the exchanges that a command makes change; the counter "reports" gives the
// reader reports of one iteration.
//
//   link_command_bench --benchmark_filter=Page

#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "sim/SimDetector.h"
#include "sim/SimDockStation.h"
#include "sim/SimTag.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// One dock with a detector on it and a session that has found it.
struct BenchDock {
    BenchDock()
    {
        station->setTimeScale(1.0);
        dock = station->plugDock();
        tag->setFirmware(detector);
        dock->lay(tag);
        HID_DEVICE_INFO info;
        info.path = dock->path();
        info.vendorId = dock->config().vendorId;
        info.productId = dock->config().productId;
        DetectorTimings timings;   // the link's own
        // The same command again is what every iteration posts: the rule that drops a repeat
        // of the last one is not measured here.
        timings.repeatWindowMs = 0;
        session = std::make_unique<CNFC_Device>(&info, nullptr, nullptr, station, timings);
        session->StartPresenceMonitor();
        while (session->GetState() != 3 || session->IsProcedureRunning())
            session->WaitForCommands(true, false);
        ok = run([this] { return session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo); });
    }

    bool run(const std::function<bool()>& post)
    {
        return post() && session->WaitForCommands(true, false);
    }

    std::shared_ptr<SimDockStation> station = std::make_shared<SimDockStation>();
    std::shared_ptr<SimDock> dock;
    std::shared_ptr<SimTag> tag = std::make_shared<SimTag>(SimTag::MakeUid(0x00A1B2C3));
    std::shared_ptr<SimDetector> detector = std::make_shared<SimDetector>();
    std::unique_ptr<CNFC_Device> session;
    bool ok = false;
};

void Measure(benchmark::State& state, const std::function<bool(BenchDock&)>& iteration)
{
    BenchDock bench;
    if (!bench.ok) {
        state.SkipWithError("the detector did not answer");
        return;
    }
    // The reader reports one iteration sends: the exchanges it makes, beside its waits.
    bench.dock->clearRecordedOutputReports();
    bench.dock->setRecording(true);
    for (auto _ : state) {
        if (!iteration(bench)) {
            state.SkipWithError("a command failed");
            return;
        }
    }
    bench.dock->setRecording(false);
    state.counters["reports"] = double(bench.dock->recordedOutputReports().size()) / double(state.iterations());
}

// The reads the thresholds page posts when it is opened on a detector it has not read yet.
void BM_ThresholdsPageReads(benchmark::State& state)
{
    Measure(state, [](BenchDock& b) {
        for (uint32_t code : {NfcCmd::GetSensStatus, NfcCmd::GetAlarms, NfcCmd::GetSettings, NfcCmd::GetGasRange,
                              NfcCmd::GetRegVibro}) {
            if (!b.session->PostCommand(b.session->GetDetector(), code))
                return false;
        }
        return b.session->WaitForCommands(true, false);
    });
}

void BM_ThresholdWrite(benchmark::State& state)
{
    Measure(state, [](BenchDock& b) { return b.run([&] { return b.session->SetAlarmSignalling(b.session->GetDetector()); }); });
}

void BM_SettingsBlockWrite(benchmark::State& state)
{
    Measure(state, [](BenchDock& b) { return b.run([&] { return b.session->SendSettings(b.session->GetDetector()); }); });
}

BENCHMARK(BM_ThresholdsPageReads)->Name("Page/ThresholdsReads")->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThresholdWrite)->Name("Page/ThresholdWrite")->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsBlockWrite)->Name("Page/SettingsBlockWrite")->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
