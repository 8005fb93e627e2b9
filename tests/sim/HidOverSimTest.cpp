// The HID layer over the simulated dock station: what the detector session will see.

#include "link/HidApi.h"
#include "link/HidDevice.h"
#include "sim/SimDockStation.h"
#include "tests/link/HidCallbackRecorder.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets the path alone, which is all these tests need to open a device; the other fields keep their
// defaults.
HID_DEVICE_INFO infoFor(const std::string& path)
{
    HID_DEVICE_INFO info;
    info.path = path;
    return info;
}

using Bytes = std::vector<uint8_t>;

const std::string kFieldOn("\x01\x02\x02\x01\x0D", 5);
// The length is passed along because a frame may hold zero bytes: taken as a C string, this one
// would end after three of its five.
const std::string kFieldOff("\x01\x02\x02\x00\x00", 5);
const std::string kEcho("\x01\x55", 2);

// The third byte is a fixed 7 and matches what follows it only when data holds four bytes: two
// fixed bytes, the block number and the data make 2 + 1 + 4.
std::string writeBlockFrame(uint8_t block, const Bytes& data)
{
    std::string frame("\x01\x04\x07\x02\x21", 5);
    frame += static_cast<char>(block);
    frame.append(data.begin(), data.end());
    return frame;
}

// A group spans eight blocks, so group 1 starts at block 8. The start has to fit in one byte:
// group 31 gives 248, while group 32 would wrap round to block 0.
std::string readGroupFrame(uint8_t group)
{
    std::string frame("\x01\x04\x04\x02\x23", 5);
    frame += static_cast<char>(8 * group);
    frame += std::string("\x07\x00\x00\x00", 4);
    return frame;
}

class HidOverSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is one instance shared by all tests, so what an earlier test recorded would
        // otherwise be counted in this one.
        HidCallbackRecorder::instance().clear();
        station = std::make_shared<SimDockStation>();
        station->setTimeScale(0.001);   // a 2000 ms read waits 2 ms
    }

    // Writes a frame and reads its answer; the answer without its report id.
    std::string exchange(HidDevice& device, const std::string& frame, int timeoutMs = 2000)
    {
        // Write gives the length of the padded report, not of the frame: a 2-byte echo returns 64
        // on a default dock.
        EXPECT_EQ(device.Write(frame.data(), static_cast<int>(frame.size())), device.outputReportLength());
        const std::string report = device.Read(timeoutMs);
        // Dropping the report id moves the first answer byte to index 0. An empty report is passed
        // on as it is, since substr(1) on an empty string throws.
        return report.empty() ? report : report.substr(1);
    }

    std::shared_ptr<SimDockStation> station;
};

} // namespace

TEST_F(HidOverSim, EnumeratesDocksByIdsEachPathOnce)
{
    auto first = station->plugDock();
    SimDockConfig mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;
    auto foreign = station->plugDock(mouse);
    SimDockConfig twoUsages;
    // The same path can now come up once per usage. The count of 2 below, for the first and second
    // dock, holds only if each path is kept once.
    twoUsages.listedUsages = 2;
    twoUsages.interfaceNumber = 1;
    auto second = station->plugDock(twoUsages);

    HidApi api(station);
    // Zero for both ids asks for the default pair, so the mouse is left out and the docks found
    // carry 0x0483 and 0xD0D0.
    const std::vector<HID_DEVICE_INFO> docks = api.Enumerate(0, 0);
    ASSERT_EQ(docks.size(), 2u);
    EXPECT_EQ(docks[0].path, first->path());
    EXPECT_EQ(docks[1].path, second->path());
    EXPECT_EQ(docks[1].interfaceNumber, 1);
    EXPECT_EQ(docks[0].vendorId, 0x0483);
    EXPECT_EQ(docks[0].productId, 0xD0D0);
    EXPECT_EQ(docks[0].serialNumber, L"SIM-0001");
    EXPECT_FALSE(docks[0].description.empty());

    const std::vector<HID_DEVICE_INFO> mice = api.Enumerate(0x046D, 0xC077);
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_EQ(mice[0].path, foreign->path());

    station->unplug(first);
    EXPECT_EQ(api.Enumerate(0, 0).size(), 1u);
}

TEST_F(HidOverSim, PlugAndUnplugReachTheCallbacks)
{
    HidApi api(station);
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.attach(api);

    // Arrival is looked up in a fresh enumeration, so each dock stays plugged until its
    // arrival has been handled.
    auto dock = station->plugDock();
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.arrivals.size() == 1; }));
    SimDockConfig mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;
    auto foreign = station->plugDock(mouse);
    // Waits on codes and not on arrivals: the mouse is not among the devices with the dock ids, so
    // its arrival ends as ApiNewDeviceCouldNotAdd.
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.codes.size() == 1; }));
    station->unplug(foreign);
    station->unplug(dock);
    // A removal needs no matching id: the mouse, which was never added, is reported as well, in
    // the order of unplugging.
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.removals.size() == 2; }));
    EXPECT_EQ(rec.arrivalsCopy(), std::vector<std::string>{dock->path()});
    EXPECT_EQ(rec.codesCopy(), std::vector<int>{ApiNewDeviceCouldNotAdd});
    EXPECT_EQ(rec.removalsCopy(), (std::vector<std::string>{foreign->path(), dock->path()}));

    station->plug(dock);
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.arrivals.size() == 2; }));
}

TEST_F(HidOverSim, WritePadsAndCutsToTheOutputLength)
{
    // Each row gives the dock's output length, the length asked for, the bytes expected in the
    // report and how many of them come from data. 3 is padded to 64, 100 is cut to 64, and 0 or -5
    // copies nothing yet still sends a full report. An output length of 0 falls back to 64.
    const struct {
        uint16_t outputLength;
        int length;
        size_t sent;
        size_t copied;
    } cases[] = {
        {64, 3, 64, 3}, {64, 100, 64, 64}, {64, 64, 64, 64}, {64, 0, 64, 0}, {64, -5, 64, 0},
        {0, 3, 64, 3}, {32, 40, 32, 32},
    };
    std::string data(100, '\0');
    // The values run from 0x40 to 0xA3, all different and none zero, so a shifted byte or a copied
    // byte in the padding shows up. The first one is then replaced by the report id.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(0x40 + i);
    data[0] = 0x01;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outputLength) + "/" + std::to_string(c.length));
        SimDockConfig config;
        config.outputReportLength = c.outputLength;
        auto dock = station->plugDock(config);
        HidDevice device(infoFor(dock->path()), station);
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(device.Write(data.data(), c.length), static_cast<int>(c.sent));
        const Bytes sent = dock->lastOutputReport();
        ASSERT_EQ(sent.size(), c.sent);
        for (size_t k = 0; k < sent.size(); ++k)
            EXPECT_EQ(sent[k], k < c.copied ? static_cast<uint8_t>(data[k]) : 0) << k;
    }
}

TEST_F(HidOverSim, ReadGivesOneReportOfTheInputLength)
{
    auto dock = station->plugDock();
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.Write(kEcho.data(), 2), 64);
    const std::string report = device.Read(2000);
    ASSERT_EQ(report.size(), 64u);
    EXPECT_EQ(static_cast<uint8_t>(report[0]), 0x01) << "report id";
    EXPECT_EQ(static_cast<uint8_t>(report[1]), 0x55) << "echo";
    // Bytes 2 to 63 must all be zero; npos means that no other value was found.
    EXPECT_EQ(report.find_first_not_of('\0', 2), std::string::npos);

    // A read that runs out of time gives a full report of zeros, not an empty string, so the
    // length alone does not tell an answer from a time-out.
    const std::string nothing = device.Read(2000);
    EXPECT_EQ(nothing, std::string(64, '\0')) << "exactly one answer per request";
}

TEST_F(HidOverSim, TimeOutGivesZerosAndZeroOrLessWaitsTheDefault)
{
    auto dock = station->plugDock();
    SimDockFaults faults;
    faults.silentReader = true;
    dock->setFaults(faults);
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    // asked is the argument of Read, waited the time-out that reaches the dock: 0 and -5 become
    // 5000, while 1 stays 1. The dock notes the unscaled value, although 5000 lasts only about 5
    // ms here.
    const struct {
        int asked;
        int waited;
    } cases[] = {{0, 5000}, {-5, 5000}, {1, 1}, {2000, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(device.Write(kEcho.data(), 2), 64);
        EXPECT_EQ(device.Read(c.asked), std::string(64, '\0'));
        EXPECT_EQ(dock->lastReadTimeoutMs(), c.waited);
    }
}

TEST_F(HidOverSim, OneCommandWithTheRealTimeOut)
{
    // Undoes the fixture's factor of 0.001, so the 2000 ms limit is real time.
    station->setTimeScale(1.0);
    auto dock = station->plugDock();
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(static_cast<uint8_t>(exchange(device, kEcho, 2000)[0]), 0x55);
}

TEST_F(HidOverSim, TagBlocksThroughTheReader)
{
    auto dock = station->plugDock();
    auto tag = std::make_shared<SimTag>();
    dock->lay(tag);
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());

    // The same write is sent before and after the field goes on, so the change from 0x83 to 0x80
    // comes from the field alone.
    EXPECT_EQ(exchange(device, writeBlockFrame(9, {1, 2, 3, 4})).substr(0, 2), std::string("\x83\x00", 2))
        << "no field yet";
    EXPECT_EQ(exchange(device, kFieldOn).substr(0, 2), std::string("\x00\x00", 2));
    EXPECT_TRUE(dock->fieldOn());
    EXPECT_EQ(exchange(device, writeBlockFrame(9, {1, 2, 3, 4})).substr(0, 2), std::string("\x80\x04", 2));
    // Looks at the tag itself, so the write is shown to have been stored and not merely
    // acknowledged.
    EXPECT_EQ(tag->readBlock(9), (SimTag::Block{1, 2, 3, 4}));

    const std::string group = exchange(device, readGroupFrame(1));
    EXPECT_EQ(group.substr(0, 2), std::string("\x80\x24", 2));
    // Three bytes come before the block data and block 8 takes the next four, so block 9 starts at
    // 3 + 4 = 7.
    EXPECT_EQ(group.substr(3 + 4, 4), std::string("\x01\x02\x03\x04", 4)) << "block 9 is the second of group 1";

    dock->lift();
    // The field is still on, so a missing tag gives 0x87, unlike the 0x83 of a field that is off.
    EXPECT_EQ(exchange(device, readGroupFrame(1)).substr(0, 2), std::string("\x87\x00", 2));
}

TEST_F(HidOverSim, NoTagFaultMutesALaidTag)
{
    auto dock = station->plugDock();
    dock->lay(std::make_shared<SimTag>());
    SimDockFaults faults;
    faults.noTag = true;
    dock->setFaults(faults);
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    // Without the field the look could fail for that reason and would show nothing about the
    // fault.
    exchange(device, kFieldOn);
    const std::string info = exchange(device, std::string("\x01\x04\x02\x02\x2B", 5));
    EXPECT_EQ(info.substr(0, 2), std::string("\x87\x00", 2));
    EXPECT_EQ(static_cast<uint8_t>(exchange(device, kEcho)[0]), 0x55) << "the reader itself answers";
}

// A tag that misses looks: the counted ones find no tag, the block reads between them and every
// look after them find it.
TEST_F(HidOverSim, MissedTagLooksFindNoTagOnlyAsOftenAsCounted)
{
    auto dock = station->plugDock();
    dock->lay(std::make_shared<SimTag>());
    SimDockFaults faults;
    // The first look takes the count from 2 to 1, the group read leaves it there, the second look
    // brings it to 0, and the third is answered with 0x80.
    faults.missedTagLooks = 2;
    dock->setFaults(faults);
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    exchange(device, kFieldOn);
    const std::string look("\x01\x04\x02\x02\x2B", 5);
    EXPECT_EQ(exchange(device, look).substr(0, 2), std::string("\x87\x00", 2));
    EXPECT_EQ(exchange(device, readGroupFrame(0)).substr(0, 2), std::string("\x80\x24", 2)) << "a read is answered";
    EXPECT_EQ(exchange(device, look).substr(0, 2), std::string("\x87\x00", 2));
    EXPECT_EQ(dock->faults().missedTagLooks, 0);
    EXPECT_EQ(static_cast<uint8_t>(exchange(device, look)[0]), 0x80);
}

TEST_F(HidOverSim, LateAnswerIsDrainedBeforeTheNextRequest)
{
    auto dock = station->plugDock();
    dock->lay(std::make_shared<SimTag>());
    HidDevice device(infoFor(dock->path()), station);
    ASSERT_TRUE(device.Open());
    exchange(device, kFieldOn);

    SimDockFaults faults;
    // At the fixture's scale the echo takes about 60 ms and the read gives up after about 2.
    faults.answerDelayMs = 60000;   // far later than the 2000 ms the reader is given
    dock->setFaults(faults);
    EXPECT_EQ(device.Write(kEcho.data(), 2), 64);
    EXPECT_EQ(device.Read(2000), std::string(64, '\0'));
    // The late echo arrives now; the next request must not take it for its answer.
    ASSERT_TRUE(eventually([&] { return dock->readableInputReports() == 1; }));
    // Clears the delay first, or the answer to the next request would come too late as well: 60000
    // against the 20000 it is given.
    dock->setFaults({});
    const std::string answer = exchange(device, writeBlockFrame(3, {9, 9, 9, 9}), 20000);
    // Had the late echo been taken for the answer, the first byte would be 0x55.
    EXPECT_EQ(answer.substr(0, 2), std::string("\x80\x04", 2));
    EXPECT_EQ(dock->pendingInputReports(), 0u);
}

TEST_F(HidOverSim, UnplugDuringAnExchange)
{
    HidApi api(station);
    HidCallbackRecorder& rec = HidCallbackRecorder::instance();
    rec.attach(api);
    auto dock = station->plugDock();
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.arrivals.size() == 1; }));

    HidDevice device(infoFor(dock->path()), station);
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    ASSERT_TRUE(device.Open());
    SimDockFaults faults;
    // The first report is the echo just below. The second is taken before the dock goes, so that
    // Write still gives 64 and its Read gives zeros; the third Write is the first to fail.
    faults.unplugOnOutputReport = 2;
    dock->setFaults(faults);
    EXPECT_EQ(static_cast<uint8_t>(exchange(device, kEcho)[0]), 0x55);
    EXPECT_EQ(device.Write(kEcho.data(), 2), 64) << "the report was taken";
    EXPECT_EQ(device.Read(2000), std::string(64, '\0'));
    EXPECT_EQ(device.Write(kEcho.data(), 2), -1);
    ASSERT_TRUE(rec.waitFor([](HidCallbackRecorder& r) { return r.removals.size() == 1; }));
    EXPECT_EQ(rec.removalsCopy(), std::vector<std::string>{dock->path()});
    // A single code for the whole exchange: the read that came back as zeros reports no error,
    // only the failed write does.
    EXPECT_EQ(rec.codesCopy(), std::vector<int>{DeviceWriteFailed});

    // Plugged in again, the old handle stays dead; a new open works.
    station->plug(dock);
    // The path is the same again, but the handle belongs to the earlier plugging, so a caller has
    // to close and reopen after a replug.
    EXPECT_EQ(device.Write(kEcho.data(), 2), -1);
    // Closing succeeds even on a dead handle and comes before Open, which then gets a new one.
    EXPECT_TRUE(device.Close());
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(static_cast<uint8_t>(exchange(device, kEcho)[0]), 0x55);
}

TEST_F(HidOverSim, RefusedOpenIsCodeSeven)
{
    auto dock = station->plugDock();
    SimDockFaults faults;
    faults.refuseOpen = true;
    dock->setFaults(faults);
    HidDevice device(infoFor(dock->path()), station);
    // Set before Open, because the refused open is itself what gets reported.
    device.errorCallback = &HidCallbackRecorder::onDeviceError;
    EXPECT_FALSE(device.Open());
    HidDevice gone(infoFor("sim:dock-99"), station);
    gone.errorCallback = &HidCallbackRecorder::onDeviceError;
    EXPECT_FALSE(gone.Open());
    // A dock that refuses and a path the station does not know end in the same code, so the code
    // alone does not tell them apart.
    EXPECT_EQ(HidCallbackRecorder::instance().codesCopy(), (std::vector<int>{DeviceCouldNotOpen, DeviceCouldNotOpen}));
}
