/*
 * Pins down the byte layout and the default contents of the fixed-size blocks that make up a
 * detector session. Compile-time assertions hold a few offsets and opcode values. The tests then
 * fill a block with a marker byte, run its initialiser and compare byte by byte, so a byte that
 * should have been left alone shows up as clearly as a wrong default. The rest covers a fresh
 * session, the limits and byte order of the accessors, and what a flag reset spares.
 */
#include "link/DetectorState.h"
#include "link/DeviceBlocks.h"
#include "link/MvGroupOp.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// Offsets the snapshot files depend on.
static_assert(DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::ThresholdsO2) == 602);
static_assert(DEVICE_COEFFICIENTS::SensorTypes + 4 == DEVICE_COEFFICIENTS::CoefficientsRead);
static_assert(DEVICE_SETTINGS::WeekToScale + 1 == DEVICE_SETTINGS::Reserved2);
static_assert(RADIO_SETTINGS::ChannelOffset(1) == 167 && RADIO_SETTINGS::ChannelOffset(2) == 206);
static_assert(GOP_POLLING == 6 && GOP_ALARM_TEST == 7 && GOP_SET_AUTOZERO == 26);

namespace {

struct ByteRun {
    size_t offset;
    std::vector<uint8_t> bytes;
};

} // namespace

TEST(DeviceBlocks, RadioDefaultsMatchGoldenBytes)
{
    RADIO_SETTINGS radio;
    radio.fill(0, RADIO_SETTINGS::Size, 0xAA);   // bytes SetDefaults does not write keep 0xAA
    radio.SetDefaults();

    std::vector<uint8_t> expected(400, 0xAA);
    // Multi-byte values are little-endian: 20 0D B8 33 is 0x33B80D20 = 867700000, and E8 03 D0 07
    // is 1000 followed by 2000.
    const std::vector<ByteRun> runs = {
        {128, {0x20, 0x0D, 0xB8, 0x33, 12, 2, 0}},
        {167, {0x20, 0x0D, 0xB8, 0x33, 12, 2, 0}},
        {206, {0x20, 0x0D, 0xB8, 0x33, 12, 2, 0}},
        {245, {0xE8, 0x03, 0xD0, 0x07}},
        {254, {0}},
        {287, {0x00, 0x00, 0x05, 0x00, 0xE8, 0x03, 0xD0, 0x07}},
        {359, {0, 0, 0, 0, 60, 0, 0, 0}},
    };
    for (const ByteRun& run : runs)
        std::copy(run.bytes.begin(), run.bytes.end(), expected.begin() + long(run.offset));
    // The three channel records lie 39 bytes apart: 7 bytes of values, then 32 zeros, so the first
    // covers 128 to 166 and the next starts at 167.
    for (size_t channel : {128u, 167u, 206u})
        std::fill_n(expected.begin() + long(channel + 7), 32, 0);
    std::fill_n(expected.begin() + 255, 32, 0);
    std::fill_n(expected.begin() + 327, 32, 0);
    // Gaps such as 249 to 253 and 295 to 326 stay at 0xAA in the expectation, which proves that
    // SetDefaults skips them.
    std::fill(expected.begin() + 367, expected.end(), 0);

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(radio.u8(i), expected[i]) << "byte " << i;
}

TEST(DeviceBlocks, CoefficientsInitKeepsTheSetsOnly)
{
    DEVICE_COEFFICIENTS coefficients;
    coefficients.fill(0, DEVICE_COEFFICIENTS::Size, 0x5C);
    coefficients.Init();
    // Init keeps bytes 0 to 203 and zeroes the block from 204 to its end.
    for (size_t i = 0; i < DEVICE_COEFFICIENTS::Size; ++i)
        ASSERT_EQ(coefficients.u8(i), i < 204 ? 0x5C : 0) << "byte " << i;
}

TEST(DeviceBlocks, NewSessionStateHasDefaultsAndNoReadFlags)
{
    const DetectorState state;
    for (size_t i = 0; i < DEVICE_BASE_SETTINGS::Size; ++i)
        EXPECT_EQ(state.baseSettings.u8(i), i == 5 ? 1 : 0) << "byte " << i;
    EXPECT_EQ(state.settings, DEVICE_SETTINGS());
    EXPECT_EQ(state.coefficients, DEVICE_COEFFICIENTS());
    EXPECT_EQ(state.radio.u32(RADIO_SETTINGS::ChannelOffset(0)), 867700000u);
    EXPECT_EQ(state.radio.u8(RADIO_SETTINGS::RadioRead), 0);
    ASSERT_EQ(state.gasLimits.size(), 4);
    EXPECT_EQ(state.gasLimits[0].channelMask, 4u);
    EXPECT_EQ(state.gasLimits[1].channelMask, 8u);
    EXPECT_EQ(state.gasLimits[2].channelMask, 1u);
    EXPECT_EQ(state.gasLimits[3].channelMask, 2u);
    EXPECT_EQ(state.identity.firmwareVersion, 0u);
    EXPECT_EQ(state.terminalEnd, QStringLiteral("\r"));
}

TEST(DeviceBlocks, AccessorsAreLittleEndianAndStayInsideTheBlock)
{
    ByteBlock<8> block;
    block.setU32(0, 0x11223344);
    block.setI16(4, -2);
    EXPECT_EQ(block.u8(0), 0x44);
    EXPECT_EQ(block.u8(3), 0x11);
    EXPECT_EQ(block.u16(4), 0xFFFE);
    EXPECT_EQ(block.i16(4), -2);
    block.setF32(4, 1.5f);   // 3F C0 00 00
    EXPECT_EQ(block.u8(7), 0x3F);
    EXPECT_FLOAT_EQ(block.f32(4), 1.5f);

    // Four bytes from offset 6 would end at 10 in an 8-byte block. The whole write is refused, not
    // clipped, so byte 6 keeps the 0xC0 of 1.5f.
    block.setU32(6, 0xFFFFFFFF);   // would leave the block: not written
    EXPECT_EQ(block.u8(6), 0xC0);
    EXPECT_EQ(block.u32(6), 0u);
    EXPECT_EQ(block.u8(8), 0);
    uint8_t out[4] = {};
    EXPECT_FALSE(block.read(5, out, 4));
}

TEST(DeviceBlocks, ClearReadFlagsKeepsTheDeviceInfoFlag)
{
    DetectorState state;
    // Each flag is raised first, since a flag that was never set would pass the checks below
    // whatever ClearReadFlags did.
    state.identity.deviceInfoRead = true;
    state.settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
    for (size_t flag : {DEVICE_COEFFICIENTS::ThresholdsRead, DEVICE_COEFFICIENTS::CoefficientsRead,
                        DEVICE_COEFFICIENTS::SensorTypesRead, DEVICE_COEFFICIENTS::RangesRead})
        state.coefficients.setU8(flag, 1);
    state.radio.setU8(RADIO_SETTINGS::RadioRead, 1);
    state.radio.setU8(RADIO_SETTINGS::OtaaRead, 1);
    state.workStatRead = true;
    state.vibroRead = true;

    state.ClearReadFlags();
    EXPECT_TRUE(state.identity.deviceInfoRead);
    EXPECT_EQ(state.settings, DEVICE_SETTINGS());
    EXPECT_EQ(state.coefficients, DEVICE_COEFFICIENTS());
    EXPECT_EQ(state.radio.u8(RADIO_SETTINGS::RadioRead), 0);
    EXPECT_EQ(state.radio.u8(RADIO_SETTINGS::OtaaRead), 0);
    EXPECT_FALSE(state.workStatRead);
    EXPECT_FALSE(state.vibroRead);
}
