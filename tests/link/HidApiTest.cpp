/*
 * Drives HidApi and HidDevice against the fake backend and checks return values, error codes and
 * callbacks. HidApi tests cover filtering, the hot-plug thread and the process-wide backend;
 * HidDevice tests cover opening, closing, report padding and the draining of old reports.
 * Callbacks may come from the monitoring thread, so a test attaches the recorder, pushes an event
 * and waits before it reads the results. Recorder, log lines, log hook and simulator factory are
 * process-wide, so they have to be reset between uses.
 */
#include "link/HidApi.h"
#include "link/HidDevice.h"
#include "link/HidLog.h"
#include "tests/link/FakeHidBackend.h"
#include "tests/link/HidCallbackRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Global because the log hook is a plain function pointer and has no object to carry the lines.
std::vector<std::string> g_logLines;

void captureLog(const std::string& line)
{
    g_logLines.push_back(line);
}

// Gives every test a new backend and an empty recorder and log. Without the clearing, codes left
// by an earlier test would break the exact list comparisons below.
class HidApiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        HidCallbackRecorder::instance().clear();
        g_logLines.clear();
        SetHidLogFunction(&captureLog);
        backend = std::make_shared<FakeHidBackend>();
    }
    // Removes the hook so that tests outside this fixture do not keep adding to g_logLines.
    void TearDown() override { SetHidLogFunction(nullptr); }

    std::shared_ptr<FakeHidBackend> backend;
};

std::vector<std::string> pathsOf(const std::vector<HID_DEVICE_INFO>& list)
{
    std::vector<std::string> paths;
    for (const HID_DEVICE_INFO& info : list)
        paths.push_back(info.path);
    return paths;
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // A null value means that the variable is unset for the test, which differs from setting it to
    // an empty string.
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied into a string, because the pointer from getenv may no longer be
        // valid once setenv has run.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass a constant.
    const char* m_name;
    std::optional<std::string> m_old;
};

// -1 marks that the factory has not been called, which keeps that case apart from a call with zero
// docks.
int g_factoryDocks = -1;
std::shared_ptr<HidBackend> fakeFactory(int docks)
{
    g_factoryDocks = docks;
    return std::make_shared<FakeHidBackend>();
}

} // namespace

using HidApiTest = HidApiFixture;
using HidDeviceTest = HidApiFixture;

TEST_F(HidApiTest, EnumerateFiltersByIdsAndListsEachPathOnce)
{
    backend->devices = {
        MakeInfo("/dev/hidraw2", 0x0483, 0xD0D0, 1),
        MakeInfo("/dev/hidraw0", 0x046D, 0xC077),   // a mouse
        MakeInfo("/dev/hidraw2", 0x0483, 0xD0D0, 2),  // the same interface for its second usage
        MakeInfo("/dev/Hidraw2", 0x0483, 0xD0D0),   // another path: case matters
        MakeInfo("/dev/hidraw5", 0x0483, 0xD0D1),
        MakeInfo("/dev/hidraw1", 0x0483, 0xD0D0),
    };
    HidApi api(backend);
    ASSERT_TRUE(api.IsReady());

    // Zero ids stand for the defaults, and the backend already receives the replaced values.
    const std::vector<HID_DEVICE_INFO> list = api.Enumerate(0, 0);
    EXPECT_EQ(backend->lastVendorId, HidApi::DefaultVendorId);
    EXPECT_EQ(backend->lastProductId, HidApi::DefaultProductId);
    // The backend's order is kept. Of six entries three remain: the mouse and product 0xD0D1 fail
    // the id filter, and the second /dev/hidraw2 is a repeat.
    EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"/dev/hidraw2", "/dev/Hidraw2", "/dev/hidraw1"}));
    EXPECT_EQ(list[0].usage, 1) << "the first listing of a path is kept";

    EXPECT_EQ(pathsOf(api.Enumerate(0x046D, 0xC077)), (std::vector<std::string>{"/dev/hidraw0"}));
    // Each id is defaulted on its own: vendor 0 becomes 0x0483 while the given product 0xD0D1 is
    // kept.
    EXPECT_EQ(pathsOf(api.Enumerate(0, 0xD0D1)), (std::vector<std::string>{"/dev/hidraw5"}));
}

TEST_F(HidApiTest, NotReadyGivesAnEmptyListAndCodeZero)
{
    backend->ready = false;
    backend->devices = {MakeInfo("/dev/hidraw1")};
    // Runs the same checks for a backend that says it is not ready and for no backend at all,
    // which must look alike to the caller.
    for (std::shared_ptr<HidBackend> choice : {std::shared_ptr<HidBackend>(backend), std::shared_ptr<HidBackend>()}) {
        HidCallbackRecorder::instance().clear();
        HidApi api(choice);
        HidCallbackRecorder::instance().attach(api);
        EXPECT_FALSE(api.IsReady());
        EXPECT_TRUE(api.Enumerate(0, 0).empty());
        // One code for the whole round: the Enumerate call reports it, while asking IsReady is
        // silent.
        EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), std::vector<int>{ApiNotInitialized});
        EXPECT_EQ(HidApi::ActiveBackend(), nullptr);
    }
    // The fake was never asked to list, so Enumerate gives up before it reaches the backend.
    EXPECT_EQ(backend->enumerateCalls, 0);
    EXPECT_EQ(backend->monitorWaitTimeout, -1) << "no monitoring thread runs";
}

TEST_F(HidApiTest, ArrivalOfAKnownPathCallsBackWithItsRecord)
{
    backend->devices = {MakeInfo("/dev/hidraw4")};
    HidApi api(backend);
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.attach(api);

    backend->pushEvent(HidHotplugEvent::Kind::Arrival, "/dev/hidraw4");
    // The callback runs on the monitoring thread, so reading the list straight after pushEvent
    // could find it still empty.
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return !r.arrivals.empty(); }));
    EXPECT_EQ(rec.arrivalsCopy(), std::vector<std::string>{"/dev/hidraw4"});
}

TEST_F(HidApiTest, ArrivalOfAForeignDeviceIsCodeFourAndItsRemovalStillCallsBack)
{
    backend->devices = {MakeInfo("/dev/hidraw4"), MakeInfo("/dev/hidraw9", 0x046D, 0xC077)};
    HidApi api(backend);
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.attach(api);

    backend->pushEvent(HidHotplugEvent::Kind::Arrival, "/dev/hidraw9");
    backend->pushEvent(HidHotplugEvent::Kind::Arrival, "/dev/HIDRAW4");   // no such path
    // The removal goes last to serve as a marker. Events are taken from the queue in order, so
    // once it is recorded both arrivals have been dealt with, and the empty arrival list means
    // something.
    backend->pushEvent(HidHotplugEvent::Kind::Removal, "/dev/hidraw9");
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return !r.removals.empty(); }));
    EXPECT_TRUE(rec.arrivalsCopy().empty());
    EXPECT_EQ(rec.codesCopy(), (std::vector<int>{ApiNewDeviceCouldNotAdd, ApiNewDeviceCouldNotAdd}));
    EXPECT_EQ(rec.removalsCopy(), std::vector<std::string>{"/dev/hidraw9"});
}

TEST_F(HidApiTest, MonitoringThreadWaitsInPassesAndReportsItsEnd)
{
    {
        HidApi api(backend);
        HidCallbackRecorder::instance().attach(api);
        // No callback announces the start of a wait, so the test polls the recorded timeout, under
        // the lock the fake holds when it writes it.
        ASSERT_TRUE(eventually([this] {
            std::lock_guard<std::mutex> lock(backend->mutex);
            return backend->monitorWaitTimeout >= 0;
        }));
        EXPECT_EQ(backend->monitorWaitTimeout, HidApi::MonitorPassMs);
    }
    // Read without waiting, because the end of the block destroys the HidApi, and the thread's
    // last report must have been made by then.
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), std::vector<int>{ApiMonitoringThreadStopped});
}

TEST_F(HidApiTest, ImmediateDestructionStopsTheThread)
{
    // Destroyed before the thread's first pass: the stop must not be lost (it would hang here).
    for (int i = 0; i < 20; ++i)
        HidApi api(backend);
    SUCCEED();
}

TEST_F(HidApiTest, FailedMonitorSetupLeavesEnumerationWorking)
{
    // The thread reports ApiMonitoringSetupError and ApiMonitoringThreadStopped at once, before
    // any owner could set a callback; what counts is that the HidApi still lists and ends.
    backend->monitorFails = true;
    // The failure is switched on before this line because the constructor starts the thread that
    // asks for the monitor.
    HidApi api(backend);
    EXPECT_TRUE(api.IsReady());
    backend->devices = {MakeInfo("/dev/hidraw1")};
    EXPECT_EQ(api.Enumerate(0, 0).size(), 1u);
}

TEST_F(HidApiTest, EventsRightAfterConstructionAreNotLost)
{
    backend->devices = {MakeInfo("/dev/hidraw3")};
    HidApi api(backend);
    // The callbacks are set right after construction (an event before that has no one to
    // reach); the event itself comes before the monitoring thread's first pass.
    HidCallbackRecorder::instance().attach(api);
    // The event stays in the fake's queue, and the first wait looks there before it sleeps, so it
    // does not matter which side comes first.
    backend->pushEvent(HidHotplugEvent::Kind::Removal, "/dev/hidraw3");
    ASSERT_TRUE(HidCallbackRecorder::instance().waitFor([](HidCallbackRecorder& r) { return !r.removals.empty(); }));
}

TEST_F(HidApiTest, ReadyApiInstallsTheProcessWideBackendUntilItGoes)
{
    EXPECT_EQ(HidApi::ActiveBackend(), nullptr);
    {
        HidApi api(backend);
        EXPECT_EQ(HidApi::ActiveBackend(), backend);
        // No backend is passed, so the device relies on the one that the live HidApi installed.
        HidDevice device(MakeInfo("/dev/hidraw1"));
        EXPECT_TRUE(device.Open());
    }
    EXPECT_EQ(HidApi::ActiveBackend(), nullptr);
    // Built after the HidApi has gone, so there is no active backend to pick up and Open reports
    // DeviceNotInitialized.
    HidDevice late(MakeInfo("/dev/hidraw1"));
    late.errorCallback = &HidCallbackRecorder::onDeviceError;
    EXPECT_FALSE(late.Open());
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), std::vector<int>{DeviceNotInitialized});
}

TEST(HidApiEnvironment, ParsesDockCounts)
{
    // Accepted are plain decimal counts from 0 to 16, with blanks around them and leading zeros
    // allowed. Signs, trailing letters, blank text and null give nullopt, which is not the same as
    // the valid count 0.
    const struct {
        const char* text;
        std::optional<int> count;
    } cases[] = {
        {"0", 0}, {"1", 1}, {" 3 ", 3}, {"16", 16}, {"007", 7},
        {"17", std::nullopt}, {"-1", std::nullopt}, {"2x", std::nullopt}, {"", std::nullopt},
        {"  ", std::nullopt}, {"1000", std::nullopt}, {"+2", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming a null character pointer as text is not allowed, so the null case gets a
        // printable label.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(HidApi::ParseSimulatedDockCount(c.text), c.count);
    }
}

TEST(HidApiEnvironment, ChoosesTheSimulatorOnlyWhenAskedAndInstalled)
{
    // The factory is process-wide, so the test clears it before the first case and again at the
    // end.
    HidApi::SetSimulatedBackendFactory(nullptr);
    {
        ScopedEnv env(HidApi::SimulatedDocksVariable, "2");
        // Asking for simulated docks without an installed simulator gives no backend at all; it
        // does not fall back to the real readers.
        EXPECT_EQ(HidApi::CreateBackendFromEnvironment(), nullptr) << "asked for, but no simulator";
        HidApi api;
        EXPECT_FALSE(api.IsReady());
    }
    HidApi::SetSimulatedBackendFactory(&fakeFactory);
    {
        ScopedEnv env(HidApi::SimulatedDocksVariable, "2");
        g_factoryDocks = -1;
        std::shared_ptr<HidBackend> chosen = HidApi::CreateBackendFromEnvironment();
        EXPECT_NE(dynamic_cast<FakeHidBackend*>(chosen.get()), nullptr);
        EXPECT_EQ(g_factoryDocks, 2);
    }
    // A missing, empty or unreadable value counts as not asking. The cast gives the braced list
    // one element type, since nullptr and string literals would not agree on one.
    for (const char* value : {static_cast<const char*>(nullptr), "", "many"}) {
        ScopedEnv env(HidApi::SimulatedDocksVariable, value);
        g_factoryDocks = -1;
        std::shared_ptr<HidBackend> chosen = HidApi::CreateBackendFromEnvironment();
        EXPECT_EQ(dynamic_cast<FakeHidBackend*>(chosen.get()), nullptr) << "the real readers";
        EXPECT_NE(chosen, nullptr);
        // Still -1, so the installed factory was not even called.
        EXPECT_EQ(g_factoryDocks, -1);
    }
    HidApi::SetSimulatedBackendFactory(nullptr);
}

TEST_F(HidDeviceTest, WithoutBackendEveryOperationIsCodeSix)
{
    HidDevice device(MakeInfo("/dev/hidraw1"), nullptr);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    const char data[3] = {1, 2, 3};
    EXPECT_FALSE(device.Open());
    EXPECT_TRUE(device.Read(10).empty());
    EXPECT_EQ(device.Write(data, 3), -1);
    EXPECT_FALSE(device.Close());
    // One code for each of the four calls. Close fails here too, whereas closing a device that has
    // a backend but is not open succeeds.
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(),
              (std::vector<int>{DeviceNotInitialized, DeviceNotInitialized, DeviceNotInitialized, DeviceNotInitialized}));
}

TEST_F(HidDeviceTest, ClosedDeviceReadsAndWritesNothingWithCodeNine)
{
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    const char data[1] = {1};
    EXPECT_TRUE(device.Read(10).empty());
    EXPECT_EQ(device.Write(data, 1), -1);
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), (std::vector<int>{DeviceNotOpened, DeviceNotOpened}));
    // The write was refused before it reached the backend.
    EXPECT_TRUE(backend->written.empty());
}

TEST_F(HidDeviceTest, OpenAndCloseAreIdempotent)
{
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    EXPECT_TRUE(device.Close()) << "closing a closed device";
    EXPECT_TRUE(device.Open());
    EXPECT_TRUE(device.Open());
    // The second Open succeeds without asking the backend again; only an Open that follows a real
    // Close raises the count to 2.
    EXPECT_EQ(backend->openCalls, 1);
    EXPECT_TRUE(device.Close());
    EXPECT_TRUE(device.Close());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.Open());
    EXPECT_EQ(backend->openCalls, 2);
}

TEST_F(HidDeviceTest, OpenFailureIsCodeSevenAndLoggedOncePerReason)
{
    backend->openFailure = "Permission denied";
    HidDevice device(MakeInfo("/dev/hidraw7"), backend);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    // Each attempt reports its error code, but the repeated reason is logged once, so a caller
    // that keeps retrying does not flood the log.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(device.Open());
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(),
              (std::vector<int>{DeviceCouldNotOpen, DeviceCouldNotOpen, DeviceCouldNotOpen}));
    ASSERT_EQ(g_logLines.size(), 1u);
    EXPECT_NE(g_logLines[0].find("/dev/hidraw7"), std::string::npos);
    EXPECT_NE(g_logLines[0].find("Permission denied"), std::string::npos);
}

TEST_F(HidDeviceTest, CloseFailureIsCodeEightAndLeavesTheDeviceOpen)
{
    backend->script.closeFails = true;
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    ASSERT_TRUE(device.Open());
    EXPECT_FALSE(device.Close());
    // A failed close must not mark the device closed, as the handle is still held and a later
    // Close has to be able to try again.
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), std::vector<int>{DeviceCouldNotClose});
}

TEST_F(HidDeviceTest, ZeroReportLengthsBecomeSixtyFour)
{
    backend->script.inputLength = 0;
    backend->script.outputLength = 0;
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.inputReportLength(), 64);
    EXPECT_EQ(device.outputReportLength(), 64);
    // Nothing is queued, so the backend read returns 0 bytes, yet Read hands back a full report of
    // 64 zeros.
    EXPECT_EQ(device.Read(10).size(), 64u);
    const char data[3] = {1, 2, 3};
    // The result is the padded report length, not the 3 bytes passed in.
    EXPECT_EQ(device.Write(data, 3), 64);
}

TEST_F(HidDeviceTest, WriteFailureIsCodeTen)
{
    backend->script.writeFails = true;
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    ASSERT_TRUE(device.Open());
    const char data[2] = {1, 0x55};
    EXPECT_EQ(device.Write(data, 2), -1);
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), std::vector<int>{DeviceWriteFailed});
}

TEST_F(HidDeviceTest, ShortReportIsZeroFilledToTheInputLength)
{
    backend->script.input.push_back({0x01, 0x55});
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    ASSERT_TRUE(device.Open());
    const std::string report = device.Read(100);
    ASSERT_EQ(report.size(), 64u);
    EXPECT_EQ(report.substr(0, 2), std::string("\x01\x55", 2));
    // Searching from index 2 finds no non-zero byte, so the 62 bytes after the two received ones
    // are all padding.
    EXPECT_EQ(report.find_first_not_of('\0', 2), std::string::npos);
}

TEST_F(HidDeviceTest, WriteDrainsWaitingReportsFirst)
{
    HidDevice device(MakeInfo("/dev/hidraw1"), backend);
    ASSERT_TRUE(device.Open());
    // Queued after Open, as if answers to an earlier request had come in late. Left in place, they
    // would be taken for the reply to the next command.
    backend->script.input = {{0x01, 0x80, 0x04}, {0x01, 0x00, 0x00}};   // late answers
    const char echo[2] = {0x01, 0x55};
    EXPECT_EQ(device.Write(echo, 2), 64);
    EXPECT_TRUE(backend->script.input.empty());
    // Draining uses zero timeouts so that it never blocks: two reads take the old reports and a
    // third finds the queue empty and ends the loop.
    EXPECT_EQ(std::count(backend->readTimeouts.begin(), backend->readTimeouts.end(), 0), 3)
        << "two stale reports and the empty look";
}
