/*
 * Drives a simulated detector as a reader would: a request image is laid into the tag's memory,
 * fieldOn wakes the detector, and the answer is read back from the same memory and taken apart.
 * The detector keeps its identity, its faults and a history of requests between calls, and the
 * tests rely on that state as much as on the answer bytes. Further tests look at the station's
 * ready-made detectors, at the firmware rules that depend on the version, without any tag, and at
 * the board, which works from the detector's request history.
 */
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDetectorState.h"
#include "sim/SimDockStation.h"
#include "sim/SimTag.h"
#include "tests/sim/SimRequestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

// An answer taken apart. The data stays empty and both flags false when the length byte y is too
// small to hold a frame, so a test can still look at y, code and ready.
struct Answer {
    uint8_t y;
    uint8_t code;
    uint8_t ready;
    std::vector<uint8_t> data;
    bool crcGood;
    bool endMark;
};

// The positions after the data follow from y: for 38 data bytes y is 59, the data fills bytes 24
// to 61, the CRC starts at y + 3 = 62 and the end mark stands at y + 7 = 66.
Answer ReadAnswer(const SimTag& tag)
{
    const std::vector<uint8_t> bytes = tag.read(0, 512);
    Answer a{bytes[5], bytes[17], bytes[18], {}, false, false};
    // The length byte counts 21 bytes besides the data; a smaller one would make the data length
    // negative.
    if (a.y >= 21) {
        a.data.assign(bytes.begin() + 24, bytes.begin() + 24 + (a.y - 21));
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= uint32_t(bytes[size_t(a.y + 3 + i)]) << (8 * i);
        a.crcGood = stored == SimDetector::Crc32(a.data.data(), a.data.size());
        a.endMark = bytes[size_t(a.y + 7)] == 0xFE;
    }
    return a;
}

// Puts the detector itself behind the tag, without a board, so only its own handling of requests
// is at work.
class SimDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { tag.setFirmware(detector); }

    void request(uint16_t code, const std::vector<uint8_t>& data, bool withCrc)
    {
        const std::vector<uint8_t> image = RequestImage(code, data, withCrc);
        // Clears the answer to the request before, so what ReadAnswer finds afterwards comes from
        // this exchange.
        tag.clear();
        tag.write(0, image.data(), image.size());
        detector->fieldOn(tag);
    }

    SimTag tag;
    std::shared_ptr<SimDetector> detector = std::make_shared<SimDetector>();
};

} // namespace

TEST(SimDetectorCrc, StandardCheckValue)
{
    // Checks Crc32 against a fixed number of the common CRC-32. Elsewhere the same function serves
    // both sides of a comparison and could not show its own error.
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(SimDetector::Crc32(abc, 3), 0x352441C2u);
}

TEST_F(SimDetectorTest, AnswersGetDeviceInfoFromItsIdentity)
{
    SimDetectorIdentity id;
    id.serialNumber = 0x01020304;
    id.firmwareMajor = 2;
    id.firmwareMinor = 5;
    id.beepOff = 1;
    detector->setIdentity(id);
    request(46, {}, true);
    const Answer a = ReadAnswer(tag);
    EXPECT_EQ(a.code, 46);
    EXPECT_EQ(a.ready, 1);
    ASSERT_EQ(a.y, 21 + 38);
    EXPECT_TRUE(a.crcGood);
    EXPECT_TRUE(a.endMark);
    // The serial number lies low byte first in bytes 12 to 15, and the minor version stands before
    // the major one.
    EXPECT_EQ(a.data[12], 0x04);
    EXPECT_EQ(a.data[15], 0x01);
    EXPECT_EQ(a.data[16], 'B');
    EXPECT_EQ(a.data[20], 5);
    EXPECT_EQ(a.data[21], 2);
    EXPECT_EQ(a.data[28], 1);

    id.extendedLayout = true;
    detector->setIdentity(id);
    request(46, {}, true);
    const Answer e = ReadAnswer(tag);
    // The extended layout is four bytes longer, and the version moves by the same four, from bytes
    // 20 and 21 to 24 and 25.
    ASSERT_EQ(e.y, 21 + 42);
    EXPECT_EQ(e.data[16], 0x40);
    EXPECT_EQ(e.data[17], 0xE2);
    EXPECT_EQ(e.data[24], 5);
    EXPECT_EQ(e.data[25], 2);
}

TEST_F(SimDetectorTest, SetCommandsEchoAndSwitchesApply)
{
    request(39, {}, true);
    EXPECT_EQ(ReadAnswer(tag).code, 39);
    request(36, {7}, true);
    EXPECT_EQ(ReadAnswer(tag).data, std::vector<uint8_t>{1});
    request(35, {1}, true);   // sound off: the request carries the "off" byte
    EXPECT_EQ(ReadAnswer(tag).data, std::vector<uint8_t>{1});
    EXPECT_EQ(detector->identity().beepOff, 1);
    request(67, {30}, true);
    EXPECT_EQ(detector->identity().logPeriod, 30);
    // The history holds the requests in the order they came, 39, 36, 35 and 67, so index 1 is the
    // one that carried the 7.
    const auto requests = detector->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[1].withCrc);
    EXPECT_EQ(requests[1].data, std::vector<uint8_t>{7});
}

TEST_F(SimDetectorTest, BadRequestCrcIsIgnoredUnlessTolerant)
{
    std::vector<uint8_t> image = RequestImage(35, {1}, true);
    image[24] ^= 0xFF;   // the CRC no longer matches
    detector->setCrcTolerant(false);
    // Written by hand, since request() builds its own image and would replace the spoiled one.
    tag.write(0, image.data(), image.size());
    detector->fieldOn(tag);
    EXPECT_EQ(detector->answersWritten(), 0);
    EXPECT_EQ(detector->requestsIgnored(), 1);
    // Byte 18 is the ready mark; it stays 0 because no answer was written.
    EXPECT_EQ(tag.read(18, 1)[0], 0);

    // Tolerant: a frame without CRC from a host that does not know the version yet.
    detector->setCrcTolerant(true);
    request(35, {1}, false);
    EXPECT_EQ(detector->answersWritten(), 1);
    EXPECT_FALSE(detector->requests().back().withCrc);
}

TEST_F(SimDetectorTest, AnswerAndIgnoredImages)
{
    request(46, {}, true);
    const int answers = detector->answersWritten();
    detector->fieldOn(tag);   // its own answer is no request
    EXPECT_EQ(detector->answersWritten(), answers);
    std::vector<uint8_t> image = RequestImage(46, {}, true);
    image[5] = 0x12;   // TLV length disagrees with the frame length
    tag.write(0, image.data(), image.size());
    detector->fieldOn(tag);
    EXPECT_EQ(detector->answersWritten(), answers);
    // Only the image with the wrong length counts as ignored. The detector's own answer, met one
    // step earlier, is passed over without being counted.
    EXPECT_EQ(detector->requestsIgnored(), 1);
}

TEST_F(SimDetectorTest, FaultsSpoilTheAnswer)
{
    SimDetectorFaults f;
    f.wrongCodeEcho = true;
    f.corruptCrc = true;
    f.missingEndMark = true;
    f.answers = 1;
    detector->setFaults(f);
    request(46, {}, true);
    const Answer bad = ReadAnswer(tag);
    // The spoiled echo is one more than the code asked for, 46 + 1.
    EXPECT_EQ(bad.code, 47);
    EXPECT_FALSE(bad.crcGood);
    EXPECT_FALSE(bad.endMark);
    request(46, {}, true);   // only one answer was to be spoiled
    const Answer good = ReadAnswer(tag);
    EXPECT_EQ(good.code, 46);
    EXPECT_TRUE(good.crcGood);

    f = {};
    f.lengthByte = 3;
    detector->setFaults(f);
    request(46, {}, true);
    // A length of 3 is below the 21 of an empty frame, so ReadAnswer stops there and only y is
    // worth checking.
    EXPECT_EQ(ReadAnswer(tag).y, 3);
}

TEST_F(SimDetectorTest, ReadyMarkAppearsAtTheAskedPoll)
{
    SimDetectorFaults f;
    f.readyAfterPolls = 3;
    detector->setFaults(f);
    request(46, {}, true);
    // Reading the tag directly is no poll, because only beforeRead reaches the detector; the test
    // can look at the mark without moving the count.
    EXPECT_EQ(tag.read(18, 1)[0], 0);
    detector->beforeRead(tag, 8, 8);   // another group: not a poll of the mark
    detector->beforeRead(tag, 0, 8);
    EXPECT_EQ(tag.read(18, 1)[0], 0);
    detector->beforeRead(tag, 0, 8);
    EXPECT_EQ(tag.read(18, 1)[0], 0);
    detector->beforeRead(tag, 0, 8);
    EXPECT_EQ(tag.read(18, 1)[0], 1);

    f = {};
    f.neverReady = true;
    detector->setFaults(f);
    request(46, {}, true);
    // Ten polls are well past the three of the case above, so a mark that was merely late would
    // show.
    for (int i = 0; i < 10; ++i)
        detector->beforeRead(tag, 0, 8);
    EXPECT_EQ(tag.read(18, 1)[0], 0);
}

TEST(SimulatedDockStation, EveryDockOfTheProgramHasADetectorOfItsOwn)
{
    const std::shared_ptr<SimDockStation> station = CreateSimulatedDockStation(2);
    const auto docks = station->pluggedDocks();
    ASSERT_EQ(docks.size(), 2u);
    std::vector<uint32_t> serials;
    for (const auto& dock : docks) {
        ASSERT_TRUE(dock->tag());
        // The cast gives null when the firmware behind the tag is of another type, which the next
        // line reports.
        auto board = std::dynamic_pointer_cast<SimDetectorBoard>(dock->tag()->firmware());
        ASSERT_TRUE(board && board->detector()) << "a tag without a detector behind it never answers a command";
        serials.push_back(board->detector()->identity().serialNumber);
    }
    EXPECT_NE(serials[0], serials[1]);
}

TEST(SimulatedDockStation, ItsDetectorsMeasureCleanAirWithALittleNoise)
{
    const std::shared_ptr<SimDockStation> station = CreateSimulatedDockStation(1);
    auto board = std::dynamic_pointer_cast<SimDetectorBoard>(station->pluggedDocks().at(0)->tag()->firmware());
    ASSERT_TRUE(board);
    const std::shared_ptr<SimDetector> detector = board->detector();
    // A tag of the test's own: fieldOn needs one, and the measurement is read from the detector's
    // state instead.
    SimTag tag;
    std::set<std::vector<uint16_t>> distinct;
    for (int i = 0; i < 20; ++i) {
        board->fieldOn(tag);   // each wake-up measures
        const SimSample s = detector->state().sample;
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.o2, 209, 2);                     // 20.9 %vol
        EXPECT_EQ(s.co, 0);                            // the factory's offsets keep clean air at 0
        EXPECT_EQ(s.h2s, 0);
        EXPECT_EQ(s.ch4, 0);
        EXPECT_NEAR(s.temperature, 2200, 60);          // 22 °C
        EXPECT_NEAR(s.battery, 390, 2);                // 3.9 V
        EXPECT_NEAR(s.pressure, 101300, 100);          // Pa
        EXPECT_NEAR(s.cpuTemperature, 27, 1);
        // The counts are those of the sensor whose reading the factory sets turn into the values.
        for (size_t ch = 0; ch < 3; ++ch) {
            const std::array<float, 4>& set = SimCleanAir::FactorySets[ch];
            const double reading = (s.adc[ch] - 1000) / 10.0;
            const double shown = std::max(0.0, ((reading + set[0]) * set[1] + set[2]) * set[3]) * 10.0;
            const uint16_t value = ch == 0 ? s.o2 : ch == 1 ? s.co : s.h2s;
            EXPECT_NEAR(value, shown, 1.5) << ch;
        }
        // Pressure does not fit 16 bits and loses its upper part here, 101300 becoming 35764. That
        // does no harm, as the pictures are only compared with each other.
        distinct.insert({s.o2, s.co, s.h2s, s.adc[0], s.adc[1], s.adc[2], s.battery, uint16_t(s.temperature),
                         uint16_t(s.pressure)});
    }
    EXPECT_GT(distinct.size(), 10u);   // noise, not a frozen picture
    EXPECT_EQ(detector->state().sensorTypes, SimCleanAir::SensorTypes);
}

TEST(SimFirmware, VersionBytesAndEdgeVersions)
{
    const struct {
        uint32_t number;
        uint8_t major;
        uint8_t minor;
    } cases[] = {{5, 1, 5}, {26, 1, 26}, {99, 1, 99}, {100, 2, 0}, {119, 2, 19}, {200, 3, 0}};
    for (const auto& c : cases) {
        // Hundreds count from major version 1, so 119 becomes 2.19 and 5 becomes 1.5.
        const SimDetectorIdentity id = SimDetectorIdentity().atVersion(c.number);
        EXPECT_EQ(id.firmwareMajor, c.major) << c.number;
        EXPECT_EQ(id.firmwareMinor, c.minor) << c.number;
        EXPECT_EQ(id.versionNumber(), c.number);
    }
    const std::vector<uint32_t> edges = SimFirmware::EdgeVersions();
    // Each threshold has to be there with the version just before it, so a test that runs over the
    // edges meets both sides of a change.
    for (uint32_t threshold : SimFirmware::FeatureVersion) {
        EXPECT_NE(std::find(edges.begin(), edges.end(), threshold - 1), edges.end()) << threshold;
        EXPECT_NE(std::find(edges.begin(), edges.end(), threshold), edges.end()) << threshold;
    }
    EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end()));
    // In a sorted list duplicates are neighbours, so looking at adjacent pairs finds them all.
    EXPECT_EQ(std::adjacent_find(edges.begin(), edges.end()), edges.end());
}

TEST(SimFirmware, AnswerLengthsFollowTheVersion)
{
    // Several codes appear twice, on both sides of the version that lengthens them: code 5 has 204
    // bytes at 69 and 232 at 70.
    const struct {
        uint16_t code;
        uint32_t version;
        size_t length;
    } cases[] = {{5, 69, 204}, {5, 70, 232}, {102, 26, 40}, {102, 27, 76}, {52, 89, 24}, {52, 90, 34},
                 {55, 119, 168}, {20, 119, 32}, {16, 119, 16}, {44, 119, 16}, {50, 119, 12}, {69, 119, 4},
                 {72, 119, 32}, {81, 119, 1}, {112, 119, 40}, {117, 119, 12}, {51, 119, 4}};
    const SimDetectorState state = SimDetectorState::Sample();
    for (const auto& c : cases) {
        const auto answer = SimFirmware::Answer(state, c.code, c.version);
        ASSERT_TRUE(answer.has_value()) << c.code;
        EXPECT_EQ(answer->size(), c.length) << c.code << " at " << c.version;
    }
    EXPECT_FALSE(SimFirmware::Answer(state, 85, 119).has_value());   // a setting, not a read
    SimDetectorState copy = state;
    // Two bytes are too short for code 102, so Apply returns false, and it must not have changed a
    // part of the state before refusing.
    EXPECT_FALSE(SimFirmware::Apply(copy, 102, {1, 2}, 119));
    EXPECT_EQ(copy, state);
}

TEST(SimFirmware, SettingsTheFirmwareLacksOrTheRequestMissesAreKept)
{
    std::vector<uint8_t> request(78, 0);
    request[0] = 0x34;        // LED_Alarm_PWM
    request[1] = 0x12;
    request[47] = 1;          // SkipSelfTest, from version 99
    request[22] = 0x10;       // CoefH2SppmToMg, or Flash_Write_Time in the old layout
    const SimDetectorState sample = SimDetectorState::Sample();
    // Each row gives the values expected after one request. Byte 47 is taken at 99 but not at 98;
    // byte 22 goes to the flash time at 26 and to the H2S coefficient from 98. The row with two
    // bytes brings only the first PWM word, so the second keeps its sample value instead of
    // becoming 0.
    const struct {
        uint32_t version;
        size_t length;
        uint8_t skipSelfTest;
        uint16_t coefH2SppmToMg;
        uint16_t flashWriteTime;
        uint16_t pwm1;
    } cases[] = {
        {98, 78, sample.settings.skipSelfTest, 0x10, sample.settings.flashWriteTime, 0},
        {99, 78, 1, 0x10, sample.settings.flashWriteTime, 0},
        {26, 78, sample.settings.skipSelfTest, sample.settings.coefH2SppmToMg, 0x10, 0},
        {119, 2, sample.settings.skipSelfTest, sample.settings.coefH2SppmToMg, sample.settings.flashWriteTime,
         sample.settings.pwm[1]},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so a setting changed by one version is not carried into the
        // next.
        SimDetectorState state = sample;
        ASSERT_TRUE(SimFirmware::Apply(state, 85, std::vector<uint8_t>(request.begin(), request.begin() + long(c.length)),
                                       c.version));
        EXPECT_EQ(state.settings.pwm[0], 0x1234) << c.version;
        EXPECT_EQ(state.settings.pwm[1], c.pwm1) << c.version;
        EXPECT_EQ(state.settings.skipSelfTest, c.skipSelfTest) << c.version;
        EXPECT_EQ(state.settings.coefH2SppmToMg, c.coefH2SppmToMg) << c.version;
        EXPECT_EQ(state.settings.flashWriteTime, c.flashWriteTime) << c.version;
    }
}

// A dock that serves the program for hours keeps a short history; what is past it is counted,
// and a reader of the history gets each new request once.
TEST_F(SimDetectorTest, ABoundedHistoryKeepsTheLastRequestsAndCountsThemAll)
{
    // With ten requests numbered 0 to 9 and a limit of three, 7, 8 and 9 remain, while
    // requestCount goes on counting to 10.
    detector->setRequestHistoryLimit(3);
    for (uint8_t i = 0; i < 10; ++i)
        request(36, {i}, true);
    const auto kept = detector->requests();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().data, std::vector<uint8_t>{7});
    EXPECT_EQ(kept.back().data, std::vector<uint8_t>{9});
    EXPECT_EQ(detector->requestCount(), 10u);

    size_t seen = 0;   // further back than the history reaches: what is kept
    EXPECT_EQ(detector->requestsSince(seen).size(), 3u);
    // The call moves seen to the total count and not by the number returned, so the seven requests
    // already dropped are not asked for again.
    EXPECT_EQ(seen, 10u);
    EXPECT_TRUE(detector->requestsSince(seen).empty());
    request(36, {42}, true);
    const auto fresh = detector->requestsSince(seen);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].data, std::vector<uint8_t>{42});
    EXPECT_EQ(seen, 11u);
}

// The board applies what the firmware's answers leave out (here the units byte) from the
// requests it has not seen yet: each one once, however long the history grew or was cut.
TEST_F(SimDetectorTest, TheBoardSeesEachNewRequestOnceAfterManyExchanges)
{
    struct Case {
        size_t limit;
    };
    // A limit of 0 keeps the whole history, as the last check shows with 1003 entries. A limit of
    // 4 is overrun many times, so a board that kept its place by an index into the history would
    // lose it.
    for (const Case c : {Case{0}, Case{4}}) {
        SCOPED_TRACE(c.limit);
        // These locals hide the fixture's members: each limit needs a detector with an empty
        // history and a board that has seen nothing.
        auto detector = std::make_shared<SimDetector>();
        detector->setRequestHistoryLimit(c.limit);
        auto board = std::make_shared<SimDetectorBoard>(detector);
        SimTag tag;
        tag.setFirmware(board);
        // Wakes the board and not the detector alone, since it is the board that works through the
        // new requests.
        auto send = [&](uint16_t code, const std::vector<uint8_t>& data) {
            const std::vector<uint8_t> image = RequestImage(code, data, true);
            tag.clear();
            tag.write(0, image.data(), image.size());
            board->fieldOn(tag);
        };
        for (int i = 0; i < 1000; ++i)
            send(39, {});
        send(82, {2});
        // Code 82 carries the units byte, which shows up as byte 40 of the block stored under code
        // 102.
        EXPECT_EQ(detector->stored(102).at(40), 2);
        // A units byte set behind the board's back stays until the next units request.
        std::vector<uint8_t> settings = detector->stored(102);
        settings[40] = 5;
        detector->setStored(102, settings);
        // An unrelated request makes the board look at the history once more. If it took the
        // earlier units request again, the byte would go back from 5 to 2.
        send(39, {});
        EXPECT_EQ(detector->stored(102).at(40), 5);
        send(82, {1});
        EXPECT_EQ(detector->stored(102).at(40), 1);
        // The sum is 1000 requests in the loop, two for the units and one in between.
        EXPECT_EQ(detector->requestCount(), 1003u);
        EXPECT_EQ(detector->requests().size(), c.limit == 0 ? 1003u : c.limit);
    }
}
