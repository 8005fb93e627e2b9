/*
 * Runs the hidraw backend against the real system, directly and through HidApi and HidDevice, with
 * the hidapi library missing, wrong or present. Error codes arrive through callbacks in a recorder
 * shared by the tests, so a test that compares codes clears it first. Those tests also destroy the
 * HidApi before comparing, so that whatever its shutdown reports is counted. No dock needs to be
 * attached.
 */
#include "link/HidApi.h"
#include "link/HidDevice.h"
#include "link/HidLog.h"
#include "link/HidrawBackend.h"
#include "tests/link/HidCallbackRecorder.h"

#include "framework/core/LanguageTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A plain function has no object to store into, so captured lines go to this global; nothing
// empties it.
std::vector<std::string> g_lines;
void captureLog(const std::string& line)
{
    g_lines.push_back(line);
}

// False when the directory is missing or empty. If it exists but cannot be read, is_empty returns
// false and the result is true, so the callers skip their check for an empty list.
bool systemHasHidrawNodes()
{
    std::error_code error;
    return std::filesystem::exists("/sys/class/hidraw", error)
        && !std::filesystem::is_empty("/sys/class/hidraw", error);
}

} // namespace

TEST(HidrawBackend, MissingLibraryIsNotReadyAndSaysWhy)
{
    // A failed load still yields an object, which can be asked for its reason and answers calls
    // with empty results.
    std::shared_ptr<HidBackend> backend = CreateHidrawBackend("libhidapi-hidraw-does-not-exist.so.0");
    EXPECT_FALSE(backend->isReady());
    EXPECT_NE(backend->notReadyReason().find("libhidapi-hidraw-does-not-exist.so.0"), std::string::npos);
    EXPECT_TRUE(backend->enumerate(HidApi::DefaultVendorId, HidApi::DefaultProductId).empty());
    std::string reason;
    EXPECT_EQ(backend->open("/dev/hidraw0", reason), nullptr);
    EXPECT_FALSE(reason.empty());
}

TEST(HidrawBackend, LibraryWithoutTheEntryPointsIsNotReady)
{
    // A library that loads but is not hidapi.
    std::shared_ptr<HidBackend> backend = CreateHidrawBackend("libudev.so.1");
    EXPECT_FALSE(backend->isReady());
    EXPECT_NE(backend->notReadyReason().find("hid_init"), std::string::npos);
}

TEST(HidrawBackend, NotReadyPathThroughTheLayer)
{
    SetHidLogFunction(&captureLog);
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.clear();
    {
        // The order of calls below fixes the order of the codes expected after the block.
        HidApi api(CreateHidrawBackend("libhidapi-hidraw-does-not-exist.so.0"));
        rec.attach(api);
        EXPECT_FALSE(api.IsReady());
        EXPECT_TRUE(api.Enumerate(0, 0).empty());
        HID_DEVICE_INFO info;
        info.path = "/dev/hidraw0";
        HidDevice device(info);
        device.errorCallback = &HidCallbackRecorder::onDeviceError;
        EXPECT_FALSE(device.Open());
        EXPECT_TRUE(device.Read(0).empty());
        EXPECT_EQ(device.Write("\x01\x55", 2), -1);
    }
    // One API code, then one device code each for Open, Read and Write. ApiMonitoringThreadStopped
    // is absent, so no monitoring thread reported an end.
    EXPECT_EQ(rec.codesCopy(), (std::vector<int>{ApiNotInitialized, DeviceNotInitialized, DeviceNotInitialized,
                                                 DeviceNotInitialized}));
    ASSERT_FALSE(g_lines.empty());
    EXPECT_NE(g_lines[0].find("not ready"), std::string::npos);
    // Later tests must not go on logging into g_lines.
    SetHidLogFunction(nullptr);
}

TEST(HidrawBackend, EnumeratesOnlyDocksAndOpensNoMissingNode)
{
    std::shared_ptr<HidBackend> backend = CreateHidrawBackend();
    ASSERT_TRUE(backend->isReady()) << backend->notReadyReason();
    const std::vector<HID_DEVICE_INFO> docks = backend->enumerate(HidApi::DefaultVendorId, HidApi::DefaultProductId);
    // With no dock attached the loop checks nothing; the list is required to be empty only where
    // the system has no hidraw nodes.
    for (const HID_DEVICE_INFO& info : docks) {
        EXPECT_EQ(info.vendorId, HidApi::DefaultVendorId);
        EXPECT_EQ(info.productId, HidApi::DefaultProductId);
        EXPECT_GE(info.interfaceNumber, 0);
    }
    if (!systemHasHidrawNodes()) {
        EXPECT_TRUE(docks.empty());
    }

    std::string reason;
    EXPECT_EQ(backend->open("/dev/hidraw-that-is-not-there", reason), nullptr);
    // The system's reason in the program's language, not the C library's English.
    EXPECT_EQ(reason, SystemErrorText(ENOENT).toStdString());
}

TEST(HidrawBackend, MonitoringThreadStartsAndStopsCleanly)
{
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.clear();
    {
        HidApi api(CreateHidrawBackend());
        rec.attach(api);
        ASSERT_TRUE(api.IsReady());
        EXPECT_NE(HidApi::ActiveBackend(), nullptr);
        if (!systemHasHidrawNodes()) {
            EXPECT_TRUE(api.Enumerate(0, 0).empty());
        }
    }
    // The thread was stopped and joined by the destructor; it reported its end, and its udev
    // monitor was set up (no code 2).
    EXPECT_EQ(rec.codesCopy(), std::vector<int>{ApiMonitoringThreadStopped});
    // The active backend lasts no longer than the HidApi that was seen to provide it inside the
    // block.
    EXPECT_EQ(HidApi::ActiveBackend(), nullptr);
}
