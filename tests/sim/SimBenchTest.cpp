// The simulated bench: its commands and their refusals as a table, what each does to the
// station as the hardware would (the tag out of the field, a hot-plug removal and arrival),
// and the box of detectors: distinct in everything a host reads, in agreeing units, with
// running clocks, keeping what was written to them while they lie in the box.

#include "sim/SimBench.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBox.h"
#include "tests/framework/core/TestLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One row of the command table: before brings a fresh bench into the state the command needs, and
// ok tells which half of the checks applies. A null listHas skips the look at the list after a
// success. For a refusal it is not read, since the whole list then has to stay the same.
struct CommandCase {
    const char* name;
    std::vector<const char*> before;   // done first, each must succeed
    const char* command;
    bool ok;
    const char* answerHas;             // part of the answer
    const char* listHas;               // part of the list afterwards (successes only)
};

// Every row starts on a new bench with 1001 on dock 1 and 1002 on dock 2, so rows do not build on
// each other and their order is free. Names must be unique and made of letters, digits or
// underscores, because GoogleTest takes them into the test names.
const CommandCase kCommands[] = {
    {"Help", {}, "help", true, "swap N SERIAL", nullptr},
    {"List", {}, "list", true, "dock 1: plugged in, 1001 lies on it\ndock 2: plugged in, 1002 lies on it\n1001: on dock 1; O2 CO-H2S CH4(MIPEX), firmware 2.19, LoRa P2P\n", nullptr},
    {"Lift", {}, "lift 1", true, "1001 lifted off dock 1", "dock 1: plugged in, empty"},
    {"LayOnTheEmptiedDock", {"lift 1"}, "lay 1 2002", true, "2002 laid on dock 1", "2002: on dock 1;"},
    {"LayTheLiftedOneOnAnother", {"lift 1", "lift 2"}, "lay 2 1001", true, "1001 laid on dock 2", "dock 2: plugged in, 1001 lies on it"},
    {"Swap", {}, "swap 1 2002", true, "1001 lifted off dock 1 into the box\n2002 laid on dock 1", "1001: in the box;"},
    {"SwapOntoAnEmptyDock", {"lift 2"}, "swap 2 2005", true, "2005 laid on dock 2", "dock 2: plugged in, 2005 lies on it"},
    {"Unplug", {}, "unplug 2", true, "dock 2 unplugged", "dock 2: unplugged, 1002 lies on it"},
    {"PlugAgain", {"unplug 2"}, "plug 2", true, "dock 2 plugged in", "dock 2: plugged in, 1002 lies on it"},
    {"LayOnAnUnpluggedDock", {"unplug 2", "lift 2"}, "lay 2 2003", true, "2003 laid on dock 2", "dock 2: unplugged, 2003 lies on it"},
    {"Add", {}, "add", true, "dock 3 plugged in, empty", "dock 3: plugged in, empty"},
    {"LayOnAnAddedDock", {"add"}, "lay 3 2001", true, "2001 laid on dock 3", "2001: on dock 3;"},
    {"Gas", {}, "gas 1 CO 35", true, "1001 on dock 1 in 35 CO", nullptr},
    {"GasLowerCase", {}, "gas 2 ch4 1.5", true, "in 1.5 CH4", nullptr},
    {"Air", {"gas 1 O2 18"}, "gas 1 air", true, "1001 on dock 1 in clean air", nullptr},
    {"BlanksAround", {}, "  lift   2  ", true, "1002 lifted off dock 2", "dock 2: plugged in, empty"},

    {"Nothing", {}, "", false, "no command", nullptr},
    {"Unknown", {}, "shake 1", false, "unknown command \"shake\"", nullptr},
    {"CaseOfCommands", {}, "LIFT 1", false, "unknown command", nullptr},
    {"LiftWithoutDock", {}, "lift", false, "usage: lift N", nullptr},
    {"LiftTwoDocks", {}, "lift 1 2", false, "usage: lift N", nullptr},
    {"LiftDockZero", {}, "lift 0", false, "usage: lift N", nullptr},
    {"LiftNoNumber", {}, "lift one", false, "usage: lift N", nullptr},
    {"LiftNegative", {}, "lift -1", false, "usage: lift N", nullptr},
    {"LiftMissingDock", {}, "lift 9", false, "there is no dock 9", nullptr},
    {"LiftAnEmptyDock", {"lift 1"}, "lift 1", false, "nothing lies on dock 1", nullptr},
    {"LayOnAnOccupiedDock", {}, "lay 1 2002", false, "1001 lies on dock 1; lift it first, or swap", nullptr},
    {"LayOneLyingElsewhere", {"lift 1"}, "lay 1 1002", false, "1002 lies on dock 2 already", nullptr},
    {"LayAMissingDetector", {"lift 1"}, "lay 1 3001", false, "there is no detector 3001", nullptr},
    {"LayOnAMissingDock", {}, "lay 4 2002", false, "there is no dock 4", nullptr},
    {"LayWithoutSerial", {}, "lay 1", false, "usage: lay N SERIAL", nullptr},
    {"LayAHugeSerial", {}, "lay 1 12345678901", false, "usage: lay N SERIAL", nullptr},
    {"SwapTheOneLyingThere", {}, "swap 1 1001", false, "1001 lies on dock 1 already", nullptr},
    {"SwapOneLyingElsewhere", {}, "swap 1 1002", false, "1002 lies on dock 2 already", nullptr},
    {"SwapAMissingDetector", {}, "swap 2 7", false, "there is no detector 7", nullptr},
    {"UnplugTwice", {"unplug 2"}, "unplug 2", false, "dock 2 is unplugged already", nullptr},
    {"PlugAPluggedDock", {}, "plug 1", false, "dock 1 is plugged in already", nullptr},
    {"PlugAMissingDock", {}, "plug 3", false, "there is no dock 3; \"add\" plugs in a new one", nullptr},
    {"AddWithADock", {}, "add 3", false, "usage: add", nullptr},
    {"ListWithWords", {}, "list all", false, "usage: list", nullptr},
    {"GasUnknown", {}, "gas 1 NH3 5", false, "unknown gas \"NH3\"", nullptr},
    {"GasNegative", {}, "gas 1 CO -5", false, "is no concentration of CO", nullptr},
    {"GasNoNumber", {}, "gas 1 CO lots", false, "is no concentration of CO", nullptr},
    {"GasTooMuchOxygen", {}, "gas 1 O2 101", false, "(0 to 100)", nullptr},
    {"GasWithoutValue", {}, "gas 1 CO", false, "usage: gas N GAS VALUE", nullptr},
    {"GasOnAnEmptyDock", {"lift 2"}, "gas 2 CO 35", false, "nothing lies on dock 2", nullptr},
};

class SimBenchCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimBenchCommandTest, AnswersAndChangesNothingWhenItRefuses)
{
    const CommandCase& c = GetParam();
    SimBench bench(2);
    // A preparing step that is refused ends the row at once, because the command would then be
    // judged in a state the row does not mean.
    for (const char* step : c.before)
        ASSERT_FALSE(SimBench::IsError(bench.execute(step))) << step;
    // Taken after the preparing steps, so a difference in the later list comes from the command
    // alone.
    const std::string listBefore = bench.execute("list");
    const std::string answer = bench.execute(c.command);
    EXPECT_EQ(!SimBench::IsError(answer), c.ok) << answer;
    EXPECT_NE(answer.find(c.answerHas), std::string::npos) << answer;
    const std::string listAfter = bench.execute("list");
    // A refusal is a single line, while a success may take more, as swap does when it tells of
    // both the lifted and the laid detector.
    if (!c.ok) {
        EXPECT_EQ(answer.find('\n'), std::string::npos) << "one line: " << answer;
        EXPECT_EQ(listAfter, listBefore);
    } else if (c.listHas) {
        EXPECT_NE(listAfter.find(c.listHas), std::string::npos) << listAfter;
    }
}

// GoogleTest would number the rows by default; the lambda gives each its own name, so a failure
// ends in /LiftDockZero and not in a bare index.
INSTANTIATE_TEST_SUITE_P(Commands, SimBenchCommandTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// The listing is what "list" tells, typed: its text byte for byte as scripts read it, and the
// same docks and detectors, in the same order, with the same places.
TEST(SimBenchTest, TheListingIsTheListsTextTyped)
{
    using Dock = SimBenchListing::Dock;
    // The five boxed detectors as they stand at the start. The last line has no line break, since
    // the list's text ends without one, so this piece fits only at the very end.
    const std::string box = "2001: in the box; O2 CO H2S, firmware 2.19, LoRa ABP\n"
                            "2002: in the box; O2 CO H2S CH4(MIPEX), firmware 2.19, LoRa OTAA\n"
                            "2003: in the box; O2 CO-H2S, firmware 1.26, no radio\n"
                            "2004: in the box; O2 CO H2S, firmware 2.05, LoRa ABP\n"
                            "2005: in the box; H2S, firmware 1.98, no radio";
    struct Case {
        const char* name;
        std::vector<const char*> commands;
        std::vector<Dock> docks;
        std::vector<std::pair<uint32_t, int>> places;   // serial number, dock (0: the box)
        std::string text;
    };
    // In the second case, swap 1 2005 sends 1001 into the box, lift 2 sends 1002 there, and lay 3
    // 1002 takes it out again onto the added dock. Dock 2 stays in the list though it is unplugged
    // and empty, and the detectors keep the order of their serial numbers wherever they lie.
    const Case cases[] = {
        {"at start", {}, {{1, true, 1001}, {2, true, 1002}},
         {{1001, 1}, {1002, 2}, {2001, 0}, {2002, 0}, {2003, 0}, {2004, 0}, {2005, 0}},
         "dock 1: plugged in, 1001 lies on it\n"
         "dock 2: plugged in, 1002 lies on it\n"
         "1001: on dock 1; O2 CO-H2S CH4(MIPEX), firmware 2.19, LoRa P2P\n"
         "1002: on dock 2; O2 CO-H2S CH4(MIPEX), firmware 2.19, LoRa P2P\n" + box},
        {"swapped, lifted, unplugged and added", {"swap 1 2005", "lift 2", "unplug 2", "add", "lay 3 1002"},
         {{1, true, 2005}, {2, false, std::nullopt}, {3, true, 1002}},
         {{1001, 0}, {1002, 3}, {2001, 0}, {2002, 0}, {2003, 0}, {2004, 0}, {2005, 1}},
         "dock 1: plugged in, 2005 lies on it\n"
         "dock 2: unplugged, empty\n"
         "dock 3: plugged in, 1002 lies on it\n"
         "1001: in the box; O2 CO-H2S CH4(MIPEX), firmware 2.19, LoRa P2P\n"
         "1002: on dock 3; O2 CO-H2S CH4(MIPEX), firmware 2.19, LoRa P2P\n"
         "2001: in the box; O2 CO H2S, firmware 2.19, LoRa ABP\n"
         "2002: in the box; O2 CO H2S CH4(MIPEX), firmware 2.19, LoRa OTAA\n"
         "2003: in the box; O2 CO-H2S, firmware 1.26, no radio\n"
         "2004: in the box; O2 CO H2S, firmware 2.05, LoRa ABP\n"
         "2005: on dock 1; H2S, firmware 1.98, no radio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench bench(2);
        for (const char* command : c.commands)
            ASSERT_FALSE(SimBench::IsError(bench.execute(command))) << command;
        // One listing serves both the typed checks and ListText, which has to give the same text
        // as the list command.
        const SimBenchListing listing = bench.listing();
        EXPECT_EQ(bench.execute("list"), c.text);
        EXPECT_EQ(SimBench::ListText(listing), c.text);
        // Asserted and not just expected, because the loop indexes the listing by the expected
        // count and would read past the end of a shorter one.
        ASSERT_EQ(listing.docks.size(), c.docks.size());
        for (size_t i = 0; i < c.docks.size(); ++i) {
            EXPECT_EQ(listing.docks[i].number, c.docks[i].number) << i;
            EXPECT_EQ(listing.docks[i].plugged, c.docks[i].plugged) << i;
            // An empty dock has std::nullopt here, as dock 2 does in the second case, and not a
            // serial number of 0.
            EXPECT_EQ(listing.docks[i].detector, c.docks[i].detector) << i;
        }
        ASSERT_EQ(listing.detectors.size(), c.places.size());
        for (size_t i = 0; i < c.places.size(); ++i) {
            // Compared by position, so the order of the detectors counts as well as their places.
            EXPECT_EQ(listing.detectors[i].serialNumber, c.places[i].first) << i;
            EXPECT_EQ(listing.detectors[i].dock, c.places[i].second) << i;
        }
    }
}

// A test gas's concentration has one form whatever the desktop's locale, as a script writes
// it: '.' before the fraction, under "C" and under a decimal-comma locale alike; a ',' is
// refused under both, and the gas stays as it was.
TEST(SimBenchTest, AConcentrationReadsTheSameUnderEveryLocale)
{
    // A value as typed after the gas name, whether it is accepted, and the number it has to
    // become; concentration is not looked at for a refused value.
    struct Case {
        const char* value;
        bool ok;
        double concentration;
    };
    // The forms 1e3, nan and inf are ones the C library's strtod would take, yet the command
    // refuses them, while .5 passes without a leading zero. A parser that followed the locale
    // would let 12,5 through under a decimal comma.
    const Case cases[] = {{"12.5", true, 12.5}, {"12", true, 12}, {"0.25", true, 0.25}, {"12,5", false, 0},
                          {"1e3", false, 0},    {"nan", false, 0}, {"inf", false, 0},    {".5", true, 0.5}};
    for (const NumberLocale& l : kNumberLocales) {
        // Lives for one pass of the outer loop, so the commands below run while it is in force,
        // and it is gone before the next locale is set.
        ScopedCLocale locale(l.name);
        ASSERT_TRUE(locale.ok()) << l.name << " is missing: scripts/test generates it";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.name) + " " + c.value);
            // A new bench for each value, so a concentration left by the row before cannot pass
            // for this one.
            SimBench bench(1);
            const std::string answer = bench.execute(std::string("gas 1 CO ") + c.value);
            EXPECT_EQ(!SimBench::IsError(answer), c.ok) << answer;
            // Detector 1001 starts on dock 1, so this is the board the gas command reaches; CO is
            // channel 1 of its test gas.
            const std::shared_ptr<SimDetectorBoard> board = bench.detector(1001);
            ASSERT_TRUE(board);
            if (c.ok)
                EXPECT_DOUBLE_EQ(board->testGas()[1], c.concentration);
            else
                EXPECT_NE(answer.find("written with '.' before a fraction"), std::string::npos) << answer;
        }
    }
}

// The events a host's monitoring thread gets, as far as they are queued now.
std::vector<HidHotplugEvent> Pending(HidHotplugMonitor& monitor)
{
    // Takes the events out of the queue, so a second call returns only what came in between. With
    // a timeout of zero, waitForEvent returns false when nothing is queued, which ends the loop
    // instead of blocking the test.
    std::vector<HidHotplugEvent> events;
    HidHotplugEvent event;
    while (monitor.waitForEvent(0, event))
        events.push_back(event);
    return events;
}

TEST(SimBenchTest, CommandsActOnTheStationAsTheHardwareWould)
{
    SimBench bench(2);
    const std::shared_ptr<SimDockStation>& station = bench.station();
    // Created before the first command, so that it hears of the changes that follow. Docks plugged
    // in earlier are not reported: the first look at the queue, after the lift, finds it empty.
    std::unique_ptr<HidHotplugMonitor> monitor = station->createMonitor();
    const std::shared_ptr<SimDock> dock1 = bench.dock(1);
    const std::shared_ptr<SimDock> dock2 = bench.dock(2);
    ASSERT_TRUE(dock1 && dock2);
    const std::shared_ptr<SimTag> first = dock1->tag();
    ASSERT_TRUE(first);

    // Lifting: the tag leaves the field, and the dock stays plugged in.
    ASSERT_FALSE(SimBench::IsError(bench.execute("lift 1")));
    EXPECT_EQ(dock1->tag(), nullptr);
    EXPECT_TRUE(dock1->isPlugged());
    EXPECT_TRUE(Pending(*monitor).empty());

    // Laying: the box's tag lies there, with its own UID.
    ASSERT_FALSE(SimBench::IsError(bench.execute("lay 1 2002")));
    ASSERT_TRUE(dock1->tag());
    EXPECT_EQ(dock1->tag()->uid(), SimDetectorBox::UidOf(2002));
    // The pointers are compared: the firmware behind the tag is the very board that bench.detector
    // returns, so what reaches the detector through the dock shows in the board the tests look at.
    EXPECT_EQ(dock1->tag()->firmware(), bench.detector(2002));

    // Unplugging and plugging: a removal and an arrival of the dock's path.
    ASSERT_FALSE(SimBench::IsError(bench.execute("unplug 2")));
    EXPECT_FALSE(dock2->isPlugged());
    ASSERT_FALSE(SimBench::IsError(bench.execute("plug 2")));
    EXPECT_TRUE(dock2->isPlugged());
    ASSERT_FALSE(SimBench::IsError(bench.execute("add")));
    // The queue was last emptied before the unplug, so the three commands have to appear in their
    // order: dock 2 removed, dock 2 arrived, the added dock arrived.
    const std::vector<HidHotplugEvent> events = Pending(*monitor);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HidHotplugEvent::Kind::Removal);
    EXPECT_EQ(events[0].path, dock2->path());
    EXPECT_EQ(events[1].kind, HidHotplugEvent::Kind::Arrival);
    EXPECT_EQ(events[1].path, dock2->path());
    EXPECT_EQ(events[2].kind, HidHotplugEvent::Kind::Arrival);
    EXPECT_EQ(station->pluggedDocks().size(), 3u);

    // A refused command sends nothing.
    EXPECT_TRUE(SimBench::IsError(bench.execute("plug 2")));
    EXPECT_TRUE(Pending(*monitor).empty());
}

TEST(SimBenchTest, GasReachesTheSamplesUntilTheDetectorIsLifted)
{
    SimBench bench(1);
    // Fetched before the gas is set and kept over the lift, so the same board shows the gas
    // arriving and leaving.
    const std::shared_ptr<SimDetectorBoard> board = bench.detector(1001);
    ASSERT_TRUE(board);
    ASSERT_FALSE(SimBench::IsError(bench.execute("gas 1 CO 35")));
    ASSERT_FALSE(SimBench::IsError(bench.execute("gas 1 CH4 2.5")));
    // The second gas command leaves the first gas in place: CO stays on channel 1 while CH4 goes
    // to channel 3. Both values are exact in binary, so plain equality holds.
    EXPECT_EQ(board->testGas()[1], 35.0);
    EXPECT_EQ(board->testGas()[3], 2.5);
    ASSERT_FALSE(SimBench::IsError(bench.execute("lift 1")));
    // Below zero means that no test gas is set on the channel, which keeps this state apart from a
    // true concentration of 0.
    for (double gas : board->testGas())
        EXPECT_LT(gas, 0);
}

TEST(SimDetectorBoxTest, HoldsMoreDetectorsThanDocksEachWithItsOwnTagAndSerialNumber)
{
    // Sixteen docks carry a detector each, and the box comes from a call of Make of its own. Both
    // put their UIDs into one set, so a UID shared between a dock and the box would show as well
    // as one shared within either.
    SimBench bench(16);
    std::set<SimTag::Uid> uids;
    std::set<uint32_t> serials;
    for (int n = 1; n <= 16; ++n)
        uids.insert(bench.dock(n)->tag()->uid());
    const std::vector<SimBoxDetector> box = SimDetectorBox::Make();
    EXPECT_GE(box.size(), 5u);
    for (const SimBoxDetector& d : box) {
        uids.insert(d.tag->uid());
        serials.insert(d.board->detector()->identity().serialNumber);
    }
    // A set drops duplicates, so the sizes match only when no UID repeats: with five boxed
    // detectors, 16 + 5 = 21.
    EXPECT_EQ(uids.size(), 16 + box.size());
    EXPECT_EQ(serials.size(), box.size());
    EXPECT_TRUE(serials.count(2002));
    // The set holds the serial numbers of the box alone, so the detector that starts on dock 1
    // must be absent.
    EXPECT_EQ(serials.count(1001), 0u);
}

// What a host reads from a detector, code by code: the device information (its clock aside,
// which differs anyway) and every block a read command answers.
std::vector<std::pair<int, std::vector<uint8_t>>> Readings(const SimDetector& detector)
{
    SimDetectorIdentity identity = detector.identity();
    // Code 46 is built from the identity, the other codes come from the stored blocks. The order
    // is the same for each detector, so two results can be compared index by index.
    std::vector<std::pair<int, std::vector<uint8_t>>> readings{{46, SimDetector::DeviceInfoData(identity, 0)}};
    // Codes 52, 72, 112 and 117 belong to the radio and are left out, since detectors without one
    // are compared here too; the test below checks them between two that have a radio.
    for (int code : {5, 16, 44, 50, 51, 55, 69, 81, 102})
        readings.push_back({code, detector.stored(uint16_t(code))});
    return readings;
}

TEST(SimDetectorBoxTest, AnyTwoDetectorsDifferInEverythingAHostReads)
{
    const std::vector<SimBoxDetector> box = SimDetectorBox::Make();
    // Each pair is taken once, as b starts after a: five detectors give ten pairs, each compared
    // in ten codes.
    for (size_t a = 0; a < box.size(); ++a) {
        for (size_t b = a + 1; b < box.size(); ++b) {
            const auto ra = Readings(*box[a].board->detector());
            const auto rb = Readings(*box[b].board->detector());
            for (size_t i = 0; i < ra.size(); ++i)
                EXPECT_NE(ra[i].second, rb[i].second) << "code " << ra[i].first << " of boxed " << a << " and " << b;
        }
    }
    // Two with a radio differ in all of it too: settings, keys, OTAA block, link.
    std::vector<const SimDetector*> radios;
    for (const SimBoxDetector& d : box) {
        if (SimDetectorBox::Describe(*d.board->detector()).find("LoRa") != std::string::npos)
            radios.push_back(d.board->detector().get());
    }
    // The loop below compares the first two found, so with fewer it would index past the end.
    ASSERT_GE(radios.size(), 2u);
    for (int code : {52, 72, 112, 117})
        EXPECT_NE(radios[0]->stored(uint16_t(code)), radios[1]->stored(uint16_t(code))) << "code " << code;

    // The radio: ABP, OTAA and none are among them.
    std::set<std::string> kinds;
    for (const SimBoxDetector& d : box) {
        const std::string text = SimDetectorBox::Describe(*d.board->detector());
        // The radio is the last item of the description: "O2 CO H2S, firmware 2.19, LoRa ABP" is
        // cut after its last comma and blank, which leaves "LoRa ABP".
        kinds.insert(text.substr(text.rfind(", ") + 2));
    }
    // Equal kinds fall together in the set, as with 2001 and 2004, both ABP. LoRa P2P must not
    // turn up; in the listing it belongs to the two detectors that start on the docks.
    EXPECT_EQ(kinds, (std::set<std::string>{"LoRa ABP", "LoRa OTAA", "no radio"}));
}

TEST(SimDetectorBoxTest, TheBoxHoldsAnOldFirmwareAMipexSensorAndAWeakTag)
{
    const std::vector<SimBoxDetector> box = SimDetectorBox::Make();
    bool old = false, mipex = false, weak = false;
    for (const SimBoxDetector& d : box) {
        // The version number counts 1.26 as 26 and 2.19 as 119, so versions compare as plain
        // numbers.
        const uint32_t version = d.board->detector()->identity().versionNumber();
        old = old || version < SimFirmware::CurrentSettingsLayoutFrom;
        const SimDetectorState state = d.board->detector()->state();
        // One detector has to meet all three conditions: a CH4 sensor, firmware that has the MIPEX
        // coefficients, and a pressure threshold above zero. Spread over several detectors they
        // would not make a working example.
        mipex = mipex || (state.sensorTypes[SimCh4] != 0 && version >= SimFirmware::MipexCoefficientsFrom
                          && state.mipexPressureThreshold > 0);
        weak = weak || d.weakTag;
    }
    EXPECT_TRUE(old);
    EXPECT_TRUE(mipex);
    EXPECT_TRUE(weak);
}

TEST(SimDetectorBoxTest, OxygenIsInPercentByVolumeOnEveryDetectorWithAnOxygenSensor)
{
    SimBench bench(2);
    std::vector<std::shared_ptr<SimDetectorBoard>> boards{bench.detector(1001), bench.detector(1002)};
    for (const SimBoxDetector& d : SimDetectorBox::Make())
        boards.push_back(d.board);
    for (const std::shared_ptr<SimDetectorBoard>& board : boards) {
        const SimDetectorState s = board->detector()->state();
        // A detector without an oxygen sensor is passed over, as 2005 is with its H2S sensor
        // alone.
        if (s.sensorTypes[SimO2] != 1)
            continue;
        const uint32_t serial = board->detector()->identity().serialNumber;
        EXPECT_EQ(s.settings.o2Chem, 0) << serial;
        EXPECT_EQ(s.settings.sensorsUnits & 0x08, 0) << serial;
        // 18 to 19.5 % vol below, 23 to 23.5 above; the range up to 25 or 30 % vol.
        EXPECT_GE(s.thresholds[SimO2].first, 180) << serial;
        // Oxygen is counted in tenths of a percent by volume, so 195 is 19.5 and the 250 below is
        // 25.0.
        EXPECT_LE(s.thresholds[SimO2].first, 195) << serial;
        EXPECT_GE(s.thresholds[SimO2].second, 230) << serial;
        EXPECT_LE(s.thresholds[SimO2].second, 235) << serial;
        EXPECT_GE(s.gasRanges[SimO2].second, 250) << serial;
    }
}

TEST(SimDetectorBoxTest, ClocksStartAtTheComputersTimeAndRun)
{
    SimBench bench(1);
    const uint32_t now = SimDetectorBox::LocalClockNow();
    std::vector<std::shared_ptr<SimDetectorBoard>> boards{bench.detector(1001)};
    for (const SimBoxDetector& d : SimDetectorBox::Make())
        boards.push_back(d.board);
    for (const std::shared_ptr<SimDetectorBoard>& board : boards) {
        const uint32_t clock = board->detector()->identity().clock;
        // Widened to signed 64 bits before subtracting: a clock one second behind would otherwise
        // wrap round to about four billion instead of giving -1. The allowance of 600 seconds is
        // ten minutes.
        EXPECT_LT(std::abs(int64_t(clock) - int64_t(now)), 600) << board->detector()->identity().serialNumber;
    }
    // It runs: a clock set to a moment keeps counting from it (whole seconds pass while this
    // waits for the next one).
    const std::shared_ptr<SimDetector> detector = boards.front()->detector();
    // A changed copy of the whole identity is written back, so the serial number and the other
    // fields stay as they were.
    SimDetectorIdentity id = detector->identity();
    id.clock = 1750000000;
    detector->setIdentity(id);
    // A stopped clock ends the wait after 30 seconds and then fails the check below, instead of
    // hanging the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (detector->identity().clock == 1750000000 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_GT(detector->identity().clock, 1750000000u);
    // The upper bound shows that the clock counts on from the moment set and has not gone back to
    // the computer's time; 60 seconds leave room for the full wait of 30.
    EXPECT_LT(detector->identity().clock, 1750000000u + 60);
}

TEST(SimDetectorBoxTest, ADetectorKeepsWhatWasWrittenToItWhileInTheBox)
{
    SimBench bench(1);
    ASSERT_FALSE(SimBench::IsError(bench.execute("swap 1 2002")));
    const std::shared_ptr<SimDetectorBoard> board = bench.detector(2002);
    // A host writes thresholds (SetAlarmSignalling's layout: CH4, O2, CO, H2S, then the same).
    board->detector()->setStored(16, {0x10, 0x27, 0xBE, 0x00, 0xDC, 0x00, 0x64, 0x00,
                                      0x20, 0x4E, 0xE6, 0x00, 0xB8, 0x01, 0xC8, 0x00});
    // The block holds eight words, low byte first, with O2 second in each half: BE 00 is 190 and
    // E6 00 is 230, the pair that the last check finds as the oxygen range.
    const std::vector<uint8_t> written = board->detector()->stored(16);
    // From here 2002 goes into the box, 2001 takes its place, and the swap sends 2001 back and
    // brings 2002 out again, so another detector has used the dock in between.
    ASSERT_FALSE(SimBench::IsError(bench.execute("lift 1")));
    ASSERT_FALSE(SimBench::IsError(bench.execute("lay 1 2001")));
    ASSERT_FALSE(SimBench::IsError(bench.execute("swap 1 2002")));
    // Asked from the bench anew, so the check covers the detector it hands out now and not only
    // the board kept from before.
    EXPECT_EQ(bench.detector(2002)->detector()->stored(16), written);
    EXPECT_EQ(bench.detector(2002)->detector()->state().thresholds[SimO2], (SimRange{190, 230}));
}

} // namespace
