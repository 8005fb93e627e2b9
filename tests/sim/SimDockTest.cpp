// The dock's own side: the firmware hook, lay and lift, and the station that the environment
// variable builds.

#include "link/HidApi.h"
#include "link/HidDevice.h"
#include "sim/SimDockStation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

HID_DEVICE_INFO infoFor(const std::string& path)
{
    HID_DEVICE_INFO info;
    info.path = path;
    return info;
}

// The length is given because a frame may hold zero bytes: built from the bare literal, kFieldOff
// would end at its first zero with 3 bytes instead of 5.
const std::string kFieldOn("\x01\x02\x02\x01\x0D", 5);
const std::string kFieldOff("\x01\x02\x02\x00\x00", 5);

// Records the wake-ups; on each one it writes a mark into block 4, as a detector answers.
class RecordingFirmware : public SimTagFirmware {
public:
    void fieldOn(SimTag& tag) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("on");
        // The second byte is the number of events so far, field-off ones included, counted after
        // the push: on, off, on leaves 3 there.
        tag.writeBlock(4, {0xAA, static_cast<uint8_t>(events.size()), 0, 0});
    }
    void fieldOff(SimTag&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("off");
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

// The members are built in the order they are declared, and the order matters: the dock comes out
// of the station, and the device needs the dock's path and the station.
struct Rig {
    Rig()
        : station(std::make_shared<SimDockStation>())
        , dock(station->plugDock())
        , tag(std::make_shared<SimTag>())
        , firmware(std::make_shared<RecordingFirmware>())
        , device(infoFor(dock->path()), station)
    {
        station->setTimeScale(0.001);
        tag->setFirmware(firmware);
        EXPECT_TRUE(device.Open());
    }
    void send(const std::string& frame)
    {
        // Write reports the full 64 bytes however short the frame is. The answer is read at once,
        // so that the next Read does not get it in place of its own.
        EXPECT_EQ(device.Write(frame.data(), static_cast<int>(frame.size())), 64);
        EXPECT_EQ(device.Read(2000).size(), 64u);
    }

    std::shared_ptr<SimDockStation> station;
    std::shared_ptr<SimDock> dock;
    std::shared_ptr<SimTag> tag;
    std::shared_ptr<RecordingFirmware> firmware;
    HidDevice device;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        // Copied before setenv, which may invalidate the pointer from getenv. When the variable
        // was not set, m_old stays without a value, and the destructor unsets it rather than
        // leaving an empty text.
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(SimDock, FieldComingOnWakesTheDetector)
{
    Rig rig;
    rig.dock->lay(rig.tag);
    EXPECT_TRUE(rig.firmware->copy().empty()) << "laid while the field is off";
    rig.send(kFieldOn);
    rig.send(kFieldOn);   // already on: no second wake-up
    rig.send(kFieldOff);
    rig.send(kFieldOff);
    rig.send(kFieldOn);
    EXPECT_EQ(rig.firmware->copy(), (std::vector<std::string>{"on", "off", "on"}));
    EXPECT_EQ(rig.tag->readBlock(4), (SimTag::Block{0xAA, 3, 0, 0})) << "the firmware wrote the tag";
}

// With the field already on, lay itself wakes the detector, and lift or unplug ends the field for
// it. The second lift finds nothing, returns null and adds no event.
TEST(SimDock, LayAndLiftInTheFieldAndUnplugWakeAndSleep)
{
    Rig rig;
    rig.send(kFieldOn);
    rig.dock->lay(rig.tag);
    EXPECT_EQ(rig.dock->lift(), rig.tag);
    EXPECT_EQ(rig.dock->lift(), nullptr);
    rig.dock->lay(rig.tag);
    rig.station->unplug(rig.dock);
    EXPECT_FALSE(rig.dock->fieldOn());
    EXPECT_EQ(rig.firmware->copy(), (std::vector<std::string>{"on", "off", "on", "off"}));
}

TEST(SimDock, LiftDuringAnExchange)
{
    Rig rig;
    rig.dock->lay(rig.tag);
    rig.send(kFieldOn);
    SimDockFaults faults;
    // Set after the field-on frame, so that the report it acts on is the write below.
    faults.liftOnOutputReport = 1;
    rig.dock->setFaults(faults);
    const std::string write("\x01\x04\x07\x02\x21\x05\x01\x02\x03\x04", 10);
    ASSERT_EQ(rig.device.Write(write.data(), 10), 64);
    const std::string answer = rig.device.Read(2000);
    // One byte stands before the answer code. 87 00 is also what the front end answers without a
    // tag, and block 5 keeps its zeros.
    EXPECT_EQ(answer.substr(1, 2), std::string("\x87\x00", 2));
    EXPECT_EQ(rig.dock->tag(), nullptr);
    EXPECT_EQ(rig.tag->readBlock(5), (SimTag::Block{0, 0, 0, 0}));
    EXPECT_EQ(rig.firmware->copy(), (std::vector<std::string>{"on", "off"}));
}

TEST(SimDock, TagMemoryBoundsAndByteAccess)
{
    SimTag tag;
    EXPECT_FALSE(tag.writeBlock(256, {1, 1, 1, 1}));
    EXPECT_FALSE(tag.writeBlock(-1, {1, 1, 1, 1}));
    EXPECT_EQ(tag.readBlock(256), (SimTag::Block{0, 0, 0, 0}));
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    // The memory is 256 blocks of 4 bytes, 1024 in all: 2 bytes at 1022 just fit, while 3 would
    // end at 1025 and are refused, not cut.
    EXPECT_TRUE(tag.write(1022, bytes, 2));
    EXPECT_FALSE(tag.write(1022, bytes, 3)) << "does not fit whole";
    EXPECT_TRUE(tag.write(2, bytes, 6));
    EXPECT_EQ(tag.readBlock(0), (SimTag::Block{0, 0, 1, 2}));
    EXPECT_EQ(tag.readBlock(1), (SimTag::Block{3, 4, 5, 6}));
    // Unlike a write, a read is cut at the end of the memory: of 100 bytes asked for at 1020, 4
    // come back.
    EXPECT_EQ(tag.read(1020, 100).size(), 4u);
    EXPECT_TRUE(tag.read(1024, 1).empty());
    EXPECT_EQ(tag.uid()[0], 0xE0);
    EXPECT_EQ(tag.uid()[1], 0x02);
}

TEST(SimulatedDocks, EnvironmentVariableBuildsDocksWithTags)
{
    HidApi::SetSimulatedBackendFactory(&CreateSimulatedHidBackend);
    ScopedEnv env(HidApi::SimulatedDocksVariable, "3");
    {
        // The factory and the variable are in place before HidApi is built, and the inner block
        // ends its life before the factory is taken away.
        HidApi api;
        ASSERT_TRUE(api.IsReady());
        const std::vector<HID_DEVICE_INFO> docks = api.Enumerate(0, 0);
        ASSERT_EQ(docks.size(), 3u);
        std::vector<std::string> uids;
        for (const HID_DEVICE_INFO& info : docks) {
            HidDevice device(info);
            ASSERT_TRUE(device.Open());
            const std::string fieldOn("\x01\x02\x02\x01\x0D", 5);
            ASSERT_EQ(device.Write(fieldOn.data(), 5), 64);
            device.Read(2000);
            const std::string info2B("\x01\x04\x02\x02\x2B", 5);
            ASSERT_EQ(device.Write(info2B.data(), 5), 64);
            const std::string answer = device.Read(2000);
            ASSERT_EQ(static_cast<uint8_t>(answer[1]), 0x80);
            // Behind the leading byte come code, length, response flags and information flags, so
            // the UID fills bytes 5 to 12, least significant first, and its leading E0 is at 12.
            EXPECT_EQ(static_cast<uint8_t>(answer[12]), 0xE0);
            EXPECT_EQ(static_cast<uint8_t>(answer[11]), 0x02);
            uids.push_back(answer.substr(5, 8));
        }
        EXPECT_NE(uids[0], uids[1]);
        EXPECT_NE(uids[1], uids[2]);
    }
    HidApi::SetSimulatedBackendFactory(nullptr);
}
