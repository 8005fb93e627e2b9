// The restore plan as golden tables: which sub-parts, in which order, with which copies,
// commands and marks; the questions before it; the requests it makes of the snapshot; the
// scale conversion of ranges and thresholds.

#include "link/CommandCatalogue.h"
#include "workbench/snapshot/RestorePlan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests the planning of a snapshot restore without a device. Inputs go into PlanRestore, and the
// steps it returns are turned into one line of text and compared with literal strings, so a moved,
// missing or extra step shows as a text difference. Later tests bypass the step list: they run
// single copies through ApplyRestoreCopy on a snapshot and a target held in memory, or call
// PlanInputOf, RestoreQuestions, RestoreRequest and RescaleRaw directly. The tests share no
// mutable state, so their order does not matter.
QString StepsText(const QList<RESTORE_STEP>& steps)
{
    QStringList lines;
    for (const RESTORE_STEP& step : steps)
        lines.append(RestoreStepText(step));
    return lines.join(QStringLiteral("; "));
}

// Gives the plain case: both firmware numbers at 119 and the three radio marks set, so that a test
// changes just the field it is about. A target of 89 instead of 119, for example, takes the OTAA
// steps out of the radio part.
RESTORE_PLAN_INPUT Input(QList<int> selected, bool manufacturer, bool other, uint32_t targetFirmware = 119)
{
    RESTORE_PLAN_INPUT in;
    in.selected = std::move(selected);
    in.manufacturer = manufacturer;
    in.otherDetector = other;
    in.targetFirmware = targetFirmware;
    in.snapshotFirmware = 119;
    // With this mark the plan copies the radio link and posts 45; the case without the three marks
    // shows neither step.
    in.radioRead = true;
    in.otaaRead = true;
    in.keysValid = true;
    return in;
}

// One row of the golden table. The subParts and steps are listed in the order they are carried
// out, and marks is the OR of the RM_ bits that RestoreFinalSteps later turns into closing steps.
struct PlanCase {
    const char* name;
    RESTORE_PLAN_INPUT input;
    QList<int> subParts;
    // True when the plan ends before the selection is used up, as with RP_LOG_PERIOD, RP_BASE,
    // RP_VIBRO for another detector: 17 goes, the service part stops the plan, and RP_VIBRO is not
    // reached.
    bool cutShort;
    const char* steps;
    unsigned marks;
};

class RestorePlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RestorePlanTable, GivesTheSubPartsStepsAndMarks)
{
    const PlanCase& c = GetParam();
    const RESTORE_PLAN plan = PlanRestore(c.input);
    // These are EXPECT checks, so one run reports a wrong expansion, wrong steps and wrong marks
    // together instead of stopping at the first.
    EXPECT_EQ(plan.subParts, c.subParts);
    EXPECT_EQ(plan.cutShort, c.cutShort);
    EXPECT_EQ(StepsText(plan.steps), QString::fromLatin1(c.steps));
    EXPECT_EQ(plan.marks, c.marks);
}

// The copy of part 14 and its two posts stand between the switch to the snapshot's units and the
// switch back. The same run of steps must appear unbroken inside the larger plans.
constexpr const char* kThresholds =
    "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back";

// With the three marks cleared there is nothing to copy from the snapshot's radio block, and the
// expected plan shrinks to post 52, clear otaa read and post 112.
RESTORE_PLAN_INPUT WithoutRadioMarks()
{
    RESTORE_PLAN_INPUT in = Input({RP_RADIO}, false, false);
    in.radioRead = false;
    in.otaaRead = false;
    in.keysValid = false;
    return in;
}

// Changes the snapshot's firmware number and leaves the target's as Input set it. The part 0 case
// at 79 therefore still has a target of 119, which shows that the snapshot's number alone takes
// the radio out.
RESTORE_PLAN_INPUT Firmware(RESTORE_PLAN_INPUT in, int32_t snapshotFirmware)
{
    in.snapshotFirmware = snapshotFirmware;
    return in;
}

// Sub-part 17 is expected once even when RP_ALL_USER and RP_LOG_PERIOD both name it. The post
// numbers are written out as literals, so a change to the planner's command list has to be
// repeated here on purpose. A row with its own mix of marks builds its input in a lambda that is
// called on the spot.
const PlanCase kPlanCases[] = {
    {"Part16SameDetector", Input({RP_ALL_USER}, false, false), {17, 4, 14, 18, 19}, false,
     "copy 17; post 67; copy radio link; post 45; copy radio keys; post 71; copy radio otaa; post 113; post 52; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 18; copy 19; post 80",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    // Another detector keeps its address, keys and OTAA identity.
    {"Part16OtherDetector", Input({RP_ALL_USER}, false, true), {17, 4, 14, 18, 19}, false,
     "copy 17; post 67; read radio if unread; copy radio link only; post 45; post 52; clear otaa read; post 112; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 18; copy 19; post 80",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    // In manufacturer mode the whole block goes, under the guards.
    {"Part16OtherDetectorManufacturer", Input({RP_ALL_USER}, true, true), {17, 4, 14, 18, 19}, false,
     "copy 17; post 67; copy radio link; post 45; copy radio keys; post 71; copy radio otaa; post 113; post 52; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 18; copy 19; post 80",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    {"Parts16And17ApplySeventeenOnce", Input({RP_ALL_USER, RP_LOG_PERIOD}, false, false), {17, 4, 14, 18, 19}, false,
     "copy 17; post 67; copy radio link; post 45; copy radio keys; post 71; copy radio otaa; post 113; post 52; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 18; copy 19; post 80",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    {"Part4WithoutFeature2", Input({RP_RADIO}, false, false, 89), {4}, false,
     "copy radio link; post 45; copy radio keys; post 71; post 52", 0},
    {"Part4WithoutKeysOrOtaaMark",
     [] {
         // The radio mark stays set, so the link copy and post 45 remain. The keys copy with post
         // 71 and the OTAA copy with post 113 fall away, and clear otaa read with post 112 stands
         // at the end instead.
         RESTORE_PLAN_INPUT in = Input({RP_RADIO}, false, false);
         in.keysValid = false;
         in.otaaRead = false;
         return in;
     }(),
     {4}, false, "copy radio link; post 45; post 52; clear otaa read; post 112", 0},
    {"Part4NeverRead", WithoutRadioMarks(), {4}, false, "post 52; clear otaa read; post 112", 0},
    // A snapshot of firmware without the RX settings: the target's own are read first.
    {"Part4FromFirmwareWithoutRxSettings",
     [] {
         // The keys stay valid here, so post 71 is still expected. The missing RX settings add
         // just the leading read, which has to come before the link copy so that the target's own
         // values are there to be kept.
         RESTORE_PLAN_INPUT in = Input({RP_RADIO}, false, false);
         in.snapshotRxSettings = false;
         in.otaaRead = false;
         return in;
     }(),
     {4}, false, "read radio if unread; copy radio link; post 45; copy radio keys; post 71; post 52; clear otaa read; post 112",
     0},
    {"Part14", Input({RP_THRESHOLDS}, false, false), {14}, false, kThresholds, 0},
    // Only the user sub-parts reach another detector outside manufacturer mode.
    {"OtherDetectorStopsAtAServicePart", Input({RP_LOG_PERIOD, RP_BASE, RP_VIBRO}, false, true), {17}, true,
     "copy 17; post 67", RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    {"Part0BelowFirmware80LeavesOutTheRadio", Firmware(Input({RP_ALL_SERVICE}, true, false), 79),
     {15, 2, 3, 6, 7, 8, 9, 10, 11, 12, 14, 5}, false,
     "post 64; copy 2; post 35; post 37; post 34; post 67; post 80; copy 3; screen position 4E; copy 6; post 6; "
     "copy 7; post 7; copy 8; post 8; copy 9; post 24; copy 10; post 54; copy 11; post 43; post 44; copy 12; "
     "post 49; post 50; read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; "
     "copy 5; post 68; post 69",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO | RM_COEFFICIENTS},
    {"Part16BelowFirmware80KeepsTheRadio", Firmware(Input({RP_ALL_USER}, false, false, 79), 79),
     {17, 4, 14, 18, 19}, false,
     "copy 17; post 67; copy radio link; post 45; copy radio keys; post 71; post 52; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 18; copy 19; post 80",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO},
    // In manufacturer mode part 0 restores the serial number to another detector too.
    {"Part0OtherDetectorManufacturer", Input({RP_ALL_SERVICE}, true, true),
     {15, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 5}, false,
     "post 64; copy 2; post 35; post 37; post 34; post 67; post 80; copy 3; copy radio link; post 45; "
     "copy radio keys; post 71; copy radio otaa; post 113; post 52; copy 6; post 6; copy 7; post 7; copy 8; "
     "post 8; copy 9; post 24; copy 10; post 54; copy 11; post 43; post 44; copy 12; post 49; post 50; "
     "read settings if unread; units to snapshot; copy 14; post 17; post 16; units back; copy 5; post 68; post 69",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO | RM_COEFFICIENTS},
    {"Part1", Input({RP_ALL_COEFFICIENTS}, true, false), {6, 7, 8, 9, 13, 5}, false,
     "copy 6; post 6; copy 7; post 7; copy 8; post 8; copy 9; post 24; copy 13; copy 5; post 68; post 69",
     RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_COEFFICIENTS},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Plans, RestorePlanTable, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FinalCase {
    unsigned marks;
    const char* steps;
};

TEST(RestoreFinalSteps, FollowTheMarks)
{
    // The two settings marks give post 85, a wait and post 102. In the last row the version step
    // and post 46 come in between that wait and post 102, so the combined list is not the single
    // lists joined. Without marks the two waits remain.
    const FinalCase cases[] = {
        {0, "wait; wait"},
        // A threshold restore that swapped the units adds the settings marks.
        {RM_SETTINGS_SEND | RM_SETTINGS_READ, "wait; post 85; wait; post 102; wait"},
        {RM_DEVICE_INFO, "wait; clear firmware version; post 46; wait"},
        {RM_COEFFICIENTS, "wait; suppress follow-ups; post 5; wait"},
        {RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO | RM_COEFFICIENTS,
         "wait; post 85; wait; clear firmware version; post 46; post 102; suppress follow-ups; post 5; wait"},
    };
    for (const FinalCase& c : cases)
        EXPECT_EQ(StepsText(RestoreFinalSteps(c.marks)), QString::fromLatin1(c.steps)) << c.marks;
}

TEST(RestorePlanScales, ConvertFromTheSnapshotsScaleUnlessTheSensorTypesComeAlong)
{
    // SensorTypes + 1 is the CO entry. Type 2 gives CO a scale of 10 and type 3 a scale of 1; the
    // other three scales come out the same, so CO values are the ones that must change.
    DEVICE_COEFFICIENTS coType2, coType3;
    coType2.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 2);
    coType3.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 3);
    const RESTORE_SCALES scale2 = ScalesOf(coType2);
    const RESTORE_SCALES scale3 = ScalesOf(coType3);
    EXPECT_EQ(scale2, (RESTORE_SCALES{100, 10, 10, 10}));
    EXPECT_EQ(scale3, (RESTORE_SCALES{100, 1, 10, 10}));

    // Neither selected part brings the sensor types along, so the plan converts from the
    // snapshot's scales to the target's.
    RESTORE_PLAN_INPUT in = Input({RP_THRESHOLDS, RP_GAS_RANGE}, true, false);
    in.snapshotScales = scale2;
    in.targetScales = scale3;
    RESTORE_PLAN plan = PlanRestore(in);
    EXPECT_EQ(plan.fromScales, scale2);
    EXPECT_EQ(plan.toScales, scale3);

    // The snapshot's CO alarm at 20 ppm (raw 200 at scale 10) arrives as raw 20 at scale 1.
    DEVICE_SNAPSHOT snapshot;
    snapshot.coefficients = coType2;
    const size_t coThreshold = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::ThresholdsCo);
    const size_t coRange = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::RangeCo);
    snapshot.coefficients.setU16(coThreshold, 200);
    // 405 at scale 10 is 40.5 and arrives at scale 1 as 40, because the fraction is cut off. The
    // range end below goes from 5000 to 500 in the same way.
    snapshot.coefficients.setU16(coThreshold + 2, 405);
    snapshot.coefficients.setU16(coRange + 2, 5000);
    DetectorState target;
    target.coefficients = coType3;
    ApplyRestoreCopy({RestoreOp::Copy, RP_THRESHOLDS, 0}, plan, snapshot, target);
    ApplyRestoreCopy({RestoreOp::Copy, RP_GAS_RANGE, 0}, plan, snapshot, target);
    EXPECT_EQ(target.coefficients.u16(coThreshold), 20);
    EXPECT_EQ(target.coefficients.u16(coThreshold + 2), 40);
    EXPECT_EQ(target.coefficients.u16(coRange + 2), 500);

    // With the sensor types, the target takes the snapshot's CO type and its raw values.
    in.selected = {RP_ALL_SERVICE};
    plan = PlanRestore(in);
    EXPECT_EQ(plan.toScales, scale2);
    // The earlier copy left 20 in the target, so it starts again from type 3. That type is still
    // in the block during the copy, yet 200 arrives unchanged: the conversion follows the plan's
    // scales, not the target's current content.
    target.coefficients = coType3;
    ApplyRestoreCopy({RestoreOp::Copy, RP_THRESHOLDS, 0}, plan, snapshot, target);
    EXPECT_EQ(target.coefficients.u16(coThreshold), 200);
}

TEST(RestorePlanInput, FeatureTwoAndSensorTypesOfTheSnapshot)
{
    // The RX settings count from firmware number 90 on: "1.90" has them and "1.89" does not. A
    // text without a number behaves like an old firmware. The typesRead column varies
    // independently of this.
    struct Case {
        const char* firmware;
        bool typesRead;
        bool rx;
    } const cases[] = {{"2.19", true, true}, {"1.90", true, true}, {"1.89", false, false}, {"1.80", true, false},
                       {"", true, false}, {"abc", false, false}};
    for (const Case& c : cases) {
        DEVICE_SNAPSHOT s;
        s.firmware = QString::fromLatin1(c.firmware);
        s.firmwareNumber = DEVICE_SNAPSHOT::FirmwareNumberOf(s.firmware);
        s.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypesRead, c.typesRead ? 1 : 0);
        // The type is stored even where the mark says it was not read, so the mark must decide. It
        // differs from the target's type 1 to make the two scales unequal whenever a conversion is
        // planned.
        s.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 3);
        DetectorState target;
        target.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 1);
        const RESTORE_PLAN_INPUT in = PlanInputOf(s, target, {RP_ALL_USER}, false, false);
        EXPECT_EQ(in.snapshotRxSettings, c.rx) << c.firmware;
        EXPECT_EQ(in.snapshotTypesKnown, c.typesRead) << c.firmware;
        // Without the snapshot's types nothing is converted, and the plan says so.
        const RESTORE_PLAN plan = PlanRestore(in);
        EXPECT_EQ(plan.fromScales == plan.toScales, !c.typesRead) << c.firmware;
        EXPECT_EQ(plan.writtenAsStored, !c.typesRead) << c.firmware;
        EXPECT_EQ(plan.keepTargetRx, !c.rx) << c.firmware;
    }
}

TEST(RestoreCopies, TheTargetKeepsItsRxSettingsWhenTheSnapshotHasNone)
{
    DEVICE_SNAPSHOT s;
    // Rx1Delay, Rx2Delay, Rx2Frequency, Rx2Sf and ReceiveWindow take 2 + 2 + 4 + 1 + 1 = 10 bytes,
    // the run zeroed here and compared below.
    s.radio.write(RADIO_SETTINGS::Rx1Delay, QByteArray(10, '\0').constData(), 10);
    s.radio.setU16(RADIO_SETTINGS::Period, 300);
    DetectorState t;
    t.radio.setU16(RADIO_SETTINGS::Rx1Delay, 1100);
    t.radio.setU16(RADIO_SETTINGS::Rx2Delay, 2200);
    t.radio.setU32(RADIO_SETTINGS::Rx2Frequency, 869525000);
    t.radio.setU8(RADIO_SETTINGS::Rx2Sf, 12);
    t.radio.setU8(RADIO_SETTINGS::ReceiveWindow, 3);
    const RADIO_SETTINGS before = t.radio;
    RESTORE_PLAN plan;
    plan.keepTargetRx = true;
    for (RestoreOp op : {RestoreOp::CopyRadioLink, RestoreOp::CopyRadioLinkOnly}) {
        // The second copy has to start from the same target as the first, or it would be judged on
        // the first one's result.
        t.radio = before;
        ApplyRestoreCopy({op, RP_RADIO, 0}, plan, s, t);
        EXPECT_EQ(std::memcmp(t.radio.data() + RADIO_SETTINGS::Rx1Delay, before.data() + RADIO_SETTINGS::Rx1Delay, 10), 0);
        // The period must change from the target's value to 300; without this check a copy that
        // did nothing would pass.
        EXPECT_EQ(t.radio.u16(RADIO_SETTINGS::Period), 300);
    }
    // The counter-check: without the flag the same copy writes the snapshot's zeros over the 1100
    // that was kept so far.
    plan.keepTargetRx = false;
    ApplyRestoreCopy({RestoreOp::CopyRadioLink, RP_RADIO, 0}, plan, s, t);
    EXPECT_EQ(t.radio.u16(RADIO_SETTINGS::Rx1Delay), 0);
}

TEST(RestorePlanScales, RescaleTruncatesAndStaysWithinSixteenBits)
{
    // The result is raw * to / from with the fraction cut: 19 from scale 10 to 1 is 1.9 and gives
    // 1. 7000 from 1 to 10 would be 70000 and stops at 65535. A source scale of 0 leaves the raw
    // value alone.
    struct Case {
        uint16_t raw;
        float from, to;
        uint16_t expected;
    } const cases[] = {{200, 10, 1, 20}, {19, 10, 1, 1}, {25, 1, 10, 250}, {7000, 1, 10, 65535},
                       {123, 10, 10, 123}, {123, 0, 10, 123}};
    for (const Case& c : cases)
        EXPECT_EQ(RescaleRaw(c.raw, c.from, c.to), c.expected) << c.raw << " " << c.from << " " << c.to;
}

TEST(RestoreQuestionsTable, AskByModeAndDetector)
{
    // Question 260 belongs to another detector and is asked once however many parts are selected.
    // Question 271 belongs to service parts outside manufacturer mode. Where both conditions meet,
    // the restore is refused and nothing is asked.
    struct Case {
        QList<int> selected;
        bool manufacturer, other, refused;
        QList<unsigned> questions;
    } const cases[] = {
        {{RP_ALL_USER}, false, true, false, {260}},
        {{RP_ALL_USER, RP_LOG_PERIOD}, false, true, false, {260}},
        {{RP_ALL_USER, RP_ALL_SERVICE}, false, true, true, {}},
        {{RP_ALL_SERVICE}, false, false, false, {271}},
        {{RP_ALL_USER}, false, false, false, {}},
        {{RP_ALL_SERVICE, RP_ALL_USER}, true, true, false, {260}},
        {{RP_ALL_SERVICE}, true, false, false, {}},
    };
    for (const Case& c : cases) {
        const RESTORE_QUESTIONS q = RestoreQuestions(c.selected, c.manufacturer, c.other);
        EXPECT_EQ(q.refused, c.refused);
        EXPECT_EQ(q.questions, c.questions);
    }
}

TEST(RestoreRequests, SerialIsAnUnsigned32BitNumberAndSwitchesTakeOneForOff)
{
    DEVICE_SNAPSHOT s;
    const auto serial = [&](const char* text) {
        s.serial = QString::fromLatin1(text);
        return RestoreRequest(NfcCmd::SetSerialNumber, s);
    };
    // 1001 is 0x3E9, sent low byte first as e9 03 00 00. 3000000000 is 0xB2D05E00 and lies above
    // the signed range, so a signed conversion would lose it.
    EXPECT_EQ(serial("1001"), QByteArray::fromHex("e9030000"));
    EXPECT_EQ(serial("4294967295"), QByteArray::fromHex("ffffffff"));
    EXPECT_EQ(serial("3000000000"), QByteArray::fromHex("005ed0b2"));
    // 4294967296 is one more than 32 bits hold. Signs and trailing letters are refused too, so a
    // number is not taken from the start of a longer text.
    for (const char* bad : {"", "abc", "-5", "4294967296", "12x", "+7"})
        EXPECT_FALSE(serial(bad).has_value()) << bad;

    s.base.setU8(DEVICE_BASE_SETTINGS::Beep, 1);
    s.base.setU8(DEVICE_BASE_SETTINGS::Vibro, 0);
    // The stored setting and the request are opposites: Beep stored as 1 sends 0, and Vibro stored
    // as 0 sends 1.
    EXPECT_EQ(RestoreRequest(NfcCmd::SwitchBeep, s), QByteArray(1, '\0'));
    EXPECT_EQ(RestoreRequest(NfcCmd::SwitchVibro, s), QByteArray(1, '\1'));
}

TEST(RestorePlanInput, KeysCountOnlyAsThirtyTwoHexDigits)
{
    DEVICE_SNAPSHOT s;
    // The field is cleared before the text goes in. Otherwise the 31-digit key below would keep
    // the last digit of the key before it and count as 32 digits.
    const auto put = [&](size_t at, const char* text) {
        s.radio.write(at, QByteArray(64, '\0').constData(), 64);
        s.radio.write(at, text, std::strlen(text));
    };
    const auto valid = [&]() { return PlanInputOf(s, DetectorState(), {}, false, false).keysValid; };
    put(RADIO_SETTINGS::AppSKey, "");
    put(RADIO_SETTINGS::NwkSKey, "");
    EXPECT_FALSE(valid());   // a firmware below 20 never sent them
    // Upper-case digits are accepted too: this key stays in place for the valid case below.
    put(RADIO_SETTINGS::AppSKey, "0123456789abcdef0123456789ABCDEF");
    EXPECT_FALSE(valid());   // one of two
    put(RADIO_SETTINGS::NwkSKey, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(valid());
    put(RADIO_SETTINGS::NwkSKey, "0123456789abcdef0123456789abcde");
    EXPECT_FALSE(valid());
    put(RADIO_SETTINGS::NwkSKey, "0123456789abcdef0123456789abcdeg");
    EXPECT_FALSE(valid());
}

TEST(RestoreCopies, AnotherDetectorKeepsItsAddressKeysAndOtaa)
{
    DEVICE_SNAPSHOT s;
    s.radio.setU32(RADIO_SETTINGS::Address, 0x11111111);
    s.radio.setU32(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelFreq, 868100000);
    s.radio.setU16(RADIO_SETTINGS::Period, 300);
    // One byte of the key and one of the OTAA identity are enough to show whether those fields
    // were overwritten.
    s.radio.setU8(RADIO_SETTINGS::AppSKey, 'a');
    s.radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaDevEui, 0x55);
    DetectorState t;
    t.radio.setU32(RADIO_SETTINGS::Address, 0x22222222);
    t.radio.setU8(RADIO_SETTINGS::AppSKey, 'b');
    t.radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaDevEui, 0x66);
    const RESTORE_PLAN plan;
    ApplyRestoreCopy({RestoreOp::CopyRadioLinkOnly, RP_RADIO, 0}, plan, s, t);
    EXPECT_EQ(t.radio.u32(RADIO_SETTINGS::Address), 0x22222222u);
    EXPECT_EQ(t.radio.u8(RADIO_SETTINGS::AppSKey), 'b');
    EXPECT_EQ(t.radio.u8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaDevEui), 0x66);
    EXPECT_EQ(t.radio.u32(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelFreq), 868100000u);
    EXPECT_EQ(t.radio.u16(RADIO_SETTINGS::Period), 300);
    // The full link copy does replace the address, which is the difference between the two
    // operations.
    ApplyRestoreCopy({RestoreOp::CopyRadioLink, RP_RADIO, 0}, plan, s, t);
    EXPECT_EQ(t.radio.u32(RADIO_SETTINGS::Address), 0x11111111u);
}

}  // namespace
