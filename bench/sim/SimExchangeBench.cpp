// What one exchange costs the simulated dock's detector after many before it. The program's
// simulated docks serve a polling session for hours, so the cost of an exchange must not grow
// with the exchanges behind it: the figures after 1,000 and after 100,000 exchanges should be
// equal within measuring noise.
//
//   sim_bench --benchmark_filter=Exchange

#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "sim/SimTag.h"
#include "tests/sim/SimRequestImage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint16_t kGetDeviceInfo = 46;

// A detector as the program's simulated docks make it, on its tag.
struct ProgramDock {
    ProgramDock()
    {
        detector->setRequestHistoryLimit(ProgramRequestHistory);
        tag.setFirmware(board);
    }
    void exchange()
    {
        tag.write(0, request.data(), request.size());
        board->fieldOn(tag);
        benchmark::DoNotOptimize(tag.read(0, 32));
    }

    std::shared_ptr<SimDetector> detector = std::make_shared<SimDetector>();
    std::shared_ptr<SimDetectorBoard> board = SimDetectorBoard::ProgramDetector(detector, 1);
    SimTag tag;
    const std::vector<uint8_t> request = RequestImage(kGetDeviceInfo, {}, true);
};

void BM_ExchangeAfter(benchmark::State& state)
{
    ProgramDock dock;
    for (int64_t i = 0; i < state.range(0); ++i)
        dock.exchange();
    for (auto _ : state)
        dock.exchange();
    state.counters["history"] = double(dock.detector->requests().size());
}
BENCHMARK(BM_ExchangeAfter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
