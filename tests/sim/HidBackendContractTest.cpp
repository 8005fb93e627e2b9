// One suite against the HID backend interface, run on every implementation: the simulated
// station (empty, as a machine without docks) and the hidraw backend.

#include "link/HidApi.h"
#include "link/HidrawBackend.h"
#include "sim/SimDockStation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// One parameter of the suite: a name for the test output and a factory that supplies the backend.
struct BackendMaker {
    const char* name;
    std::function<std::shared_ptr<HidBackend>()> make;
};

// GoogleTest finds this through argument-dependent lookup and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const BackendMaker& maker, std::ostream* out)
{
    *out << maker.name;
}

class HidBackendContract : public ::testing::TestWithParam<BackendMaker> {
protected:
    // Runs before each test, so the factory is called anew for each pairing of test and backend.
    void SetUp() override { backend = GetParam().make(); }
    std::shared_ptr<HidBackend> backend;
};

} // namespace

TEST_P(HidBackendContract, IsReadyAndListsOnlyTheAskedIds)
{
    ASSERT_TRUE(backend->isReady()) << backend->notReadyReason();
    // With no matching device the body is skipped, so an empty list passes too.
    for (const HID_DEVICE_INFO& info : backend->enumerate(HidApi::DefaultVendorId, HidApi::DefaultProductId)) {
        EXPECT_EQ(info.vendorId, HidApi::DefaultVendorId);
        EXPECT_EQ(info.productId, HidApi::DefaultProductId);
        EXPECT_FALSE(info.path.empty());
    }
}

TEST_P(HidBackendContract, OpeningAMissingPathFailsWithAReason)
{
    std::string reason;
    EXPECT_EQ(backend->open("/dev/hidraw-missing-node", reason), nullptr);
    EXPECT_FALSE(reason.empty());
}

TEST_P(HidBackendContract, MonitorTimesOutAndCanBeInterrupted)
{
    std::unique_ptr<HidHotplugMonitor> monitor = backend->createMonitor();
    ASSERT_NE(monitor, nullptr);
    HidHotplugEvent event;
    EXPECT_FALSE(monitor->waitForEvent(0, event));
    // The interrupt comes before the wait and has to be remembered: if it only woke a thread
    // already waiting, the next call would block for a minute.
    monitor->interrupt();
    EXPECT_FALSE(monitor->waitForEvent(60000, event)) << "an interrupt that came first ends the next wait";
}

// The last argument turns the parameter into the test name's suffix, so the names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(HidBackends, HidBackendContract,
                         ::testing::Values(BackendMaker{"Simulator", [] { return std::make_shared<SimDockStation>(); }},
                                           BackendMaker{"Hidraw", [] { return CreateHidrawBackend(); }}),
                         [](const ::testing::TestParamInfo<BackendMaker>& info) { return std::string(info.param.name); });
