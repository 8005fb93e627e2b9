/*
 * Checks the rules that turn raw device state into gas names, units, scales, alarm texts and
 * feature answers. Most tests start from a default DetectorState, change one or two bytes or the
 * firmware version, and ask again, so later expectations in a test depend on the changes made
 * before them. Channels are chosen by a one-bit mask, while the sensor type bytes have an order of
 * their own: in these tests mask 8 goes with slot 0, mask 1 with slot 1 and mask 4 with slot 3.
 */
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"

#include <gtest/gtest.h>

TEST(DeviceNames, FeatureGatesAtTheirThresholds)
{
    for (int feature = 0; feature < FeatureCount; ++feature) {
        // Testing the minimum and the version just below it catches an off-by-one in the
        // comparison. The value is unsigned, so this relies on every minimum being at least 1; a
        // zero would wrap to the largest version.
        const unsigned threshold = FeatureMinimumVersion(feature);
        EXPECT_FALSE(IsFeatureSupported(feature, threshold - 1)) << feature;
        EXPECT_TRUE(IsFeatureSupported(feature, threshold)) << feature;
    }
    // An index outside the feature range is refused even for a version as high as 500.
    EXPECT_FALSE(IsFeatureSupported(-1, 500));
    EXPECT_FALSE(IsFeatureSupported(18, 500));

    DeviceIdentity id;
    id.firmwareVersion = 104;
    EXPECT_FALSE(DeviceNames::HasFeature(id, 12));   // also needs flag bit 4
    id.firmwareFlags = 0x04;
    EXPECT_TRUE(DeviceNames::HasFeature(id, 12));
    EXPECT_TRUE(DeviceNames::HasFeature(id, 6));
}

TEST(DeviceNames, DeviceTimeValidity)
{
    // The cut-off is the first second of 2001: 978307199 fails and 978307200 passes. 0xFFFFFFFF is
    // refused although it lies beyond the cut-off.
    const struct {
        uint32_t time;
        bool valid;
    } cases[] = {
        {0, false}, {0xFFFFFFFFu, false}, {946684800u, false} /* 2000-01-01 */,
        {978307199u, false} /* 2000-12-31 23:59:59 */, {978307200u, true} /* 2001-01-01 */,
        {1735689600u, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceNames::IsValidDeviceTime(c.time), c.valid) << c.time;
}

namespace {

// Writes the two limits of a record as neighbouring 16-bit values, the first at the record's
// offset and the second two bytes later.
void SetThresholds(DetectorState& state, int record, uint16_t first, uint16_t second)
{
    state.coefficients.setU16(DEVICE_COEFFICIENTS::RangeOffset(record), first);
    state.coefficients.setU16(DEVICE_COEFFICIENTS::RangeOffset(record) + 2, second);
}

} // namespace

TEST(DeviceNames, AlarmStates)
{
    DetectorState state;
    SetThresholds(state, DEVICE_COEFFICIENTS::ThresholdsO2, 195, 230);
    SetThresholds(state, DEVICE_COEFFICIENTS::ThresholdsCo, 20, 50);
    SetThresholds(state, DEVICE_COEFFICIENTS::ThresholdsCh4, 1000, 60000);
    // For O2 the first limit is a lower bound and the second an upper one: 150 is under 195 and
    // gives ALARM1, 231 is over 230 and gives ALARM2. For Co both are upper bounds. The
    // comparisons are strict, so with limits 20 and 50 a value of 20 is Normal, 50 is still ALARM1
    // and 51 is ALARM2. Mask 16 matches no gas and stays Normal.
    const struct {
        uint32_t mask;
        size_t offset;
        uint32_t value;
        const char* text;
    } cases[] = {
        {8, SENSORS_DATA::O2, 150, "ALARM1"}, {8, SENSORS_DATA::O2, 195, "Normal"},
        {8, SENSORS_DATA::O2, 231, "ALARM2"}, {1, SENSORS_DATA::Co, 50, "ALARM1"},
        {1, SENSORS_DATA::Co, 51, "ALARM2"}, {1, SENSORS_DATA::Co, 20, "Normal"},
        {4, SENSORS_DATA::Ch4, 60001, "ALARM2"}, {16, 0, 9999, "Normal"},
    };
    for (const auto& c : cases) {
        SENSORS_DATA sample;
        // Ch4 takes a 32-bit write and the other fields a 16-bit one, so a wider write cannot
        // spill into the field after a narrow one.
        if (c.offset == SENSORS_DATA::Ch4)
            sample.wire.setU32(c.offset, c.value);
        else
            sample.wire.setU16(c.offset, uint16_t(c.value));
        EXPECT_EQ(DeviceNames::GetAlarmStateText(state, c.mask, sample), QString::fromLatin1(c.text))
            << c.mask << " " << c.value;
    }
}

TEST(DeviceNames, UnitsFollowTheUnitsByte)
{
    DetectorState state;
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 4), QStringLiteral("VOL"));
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 8), QStringLiteral("%VOL"));
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 1), QStringLiteral("ppm"));
    state.settings.setU8(DEVICE_SETTINGS::SensorsUnits, 0x0F);
    state.settings.setU8(DEVICE_SETTINGS::O2Chem, 1);
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 1), QStringLiteral("mg/m3"));
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 2), QStringLiteral("mg/m3"));
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 4), QStringLiteral("LEL"));
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 8), QStringLiteral("mg/m3"));
    // A type of 3 in this slot outranks the units byte: mask 4 turns from LEL to %VOL although the
    // byte is still 0x0F.
    state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 3, 3);
    EXPECT_EQ(DeviceNames::GetUnitsText(state, 4), QStringLiteral("%VOL"));
    EXPECT_EQ(DeviceNames::GetUnitsIndex(state, 4), 0);
    // Mask 3 joins two channels, so it has no single unit: the index is -1 and the text is empty.
    EXPECT_EQ(DeviceNames::GetUnitsIndex(state, 3), -1);
    EXPECT_TRUE(DeviceNames::GetUnitsText(state, 3).isEmpty());
}

TEST(DeviceNames, GasListsAndNames)
{
    DetectorState state;
    RM_STRINGLIST list;
    DeviceNames::FillGasList(state, 2, list, false);
    EXPECT_EQ(list.GetCount(), 0);   // no H2S list before feature 15
    DeviceNames::FillGasList(state, 1, list, false);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.m_items[0].name, QStringLiteral("CO-H2S"));
    EXPECT_EQ(list.m_items[1].name, QStringLiteral("CO (Оксид углерода)"));
    EXPECT_EQ(list.m_items[2].name, QStringLiteral("CH4 ПДК"));
    EXPECT_EQ(DeviceNames::GetGasName(state, 2), QStringLiteral("H2S"));

    state.identity.firmwareVersion = 115;
    DeviceNames::FillGasList(state, 1, list, true);
    EXPECT_EQ(list.GetCount(), 13);
    // The same list object is filled again and still counts 13, not 26, so a fill replaces the
    // earlier entries.
    DeviceNames::FillGasList(state, 2, list, true);
    EXPECT_EQ(list.GetCount(), 13);
    EXPECT_EQ(list.m_items[0].id, 2u);
    EXPECT_EQ(list.m_items.back().name, QStringLiteral("H2S (DT)"));

    DeviceNames::FillGasList(state, 4, list, false);
    ASSERT_EQ(list.GetCount(), 16);
    EXPECT_EQ(list.m_items[0].name, QStringLiteral("CH4 (Метан)"));
    EXPECT_EQ(list.m_items[10].name, QStringLiteral("Дизельное топливо"));
    // The last argument selects the short names; the order stays the same, so entry 10 is the same
    // fuel in both lists.
    DeviceNames::FillGasList(state, 4, list, true);
    EXPECT_EQ(list.m_items[10].name, QStringLiteral("Диз."));
    // A non-default sensor type changes the name reported for its channel, here type 2 for mask 4
    // and type 9 for mask 8.
    state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 3, 2);
    EXPECT_EQ(DeviceNames::GetGasName(state, 4), QStringLiteral("C3H8"));
    state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 0, 9);
    EXPECT_EQ(DeviceNames::GetGasName(state, 8), QStringLiteral("CH3SH"));
    EXPECT_TRUE(DeviceNames::GetGasName(state, 16).isEmpty());
}

TEST(DeviceNames, Scales)
{
    DetectorState state;
    EXPECT_EQ(DeviceNames::GetScale(state, 4), 100.0f);
    EXPECT_EQ(DeviceNames::GetScale(state, 1), 10.0f);
    EXPECT_EQ(DeviceNames::GetScale(state, 8), 10.0f);
    // Type 3 in slot 1 lowers the scale of mask 1 from 10 to 1.
    state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 3);
    EXPECT_EQ(DeviceNames::GetScale(state, 1), 1.0f);
}
