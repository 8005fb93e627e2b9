/*
 * Checks the byte formats of the link with plain data, without a session or a simulated detector.
 * Requests are followed from code and data to the tag image, answers through the checks of echo,
 * length and CRC, and reader frames are compared as sent. Decoding is tested apart from those
 * checks, on arrays without a valid header or CRC. In an answer array tag byte n lies at index n +
 * 3, so data from tag byte 24 begin at index 27. The tests share no state and can run in any
 * order.
 */
#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"
#include "link/ReaderFrames.h"
#include "link/TagMailbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const QByteArray& array)
{
    return std::vector<uint8_t>(array.begin(), array.end());
}

QByteArray Data(std::initializer_list<uint8_t> bytes)
{
    QByteArray array;
    for (uint8_t b : bytes)
        array.append(char(b));
    return array;
}

// The final tag contents after all writes: the first write with the rewrites applied.
std::vector<uint8_t> FinalImage(const TagMailbox::RequestImage& image)
{
    std::vector<uint8_t> bytes = Bytes(image.bytes);
    std::copy(std::begin(TagMailbox::CapabilityContainer), std::end(TagMailbox::CapabilityContainer), bytes.begin());
    // Tag blocks are 4 bytes, so block 3 is bytes 12 to 15. For GetDeviceInfo the rewrite turns 6E
    // 00 00 00 into 6E 06 00 00, which puts in the length that the first write leaves out.
    std::copy_n(image.block3Rewrite, 4, bytes.begin() + 12);
    return bytes;
}

struct ImageCase {
    const char* name;
    uint32_t code;
    QByteArray data;
    bool withCrc;
    int lastBlock;
    std::vector<uint8_t> finalBytes;
};

} // namespace

// In the expected bytes, byte 13 is 6 plus data and CRC, byte 5 is 11 more, and the end mark FE
// lies 6 past byte 5's value. Three data bytes with CRC give 6 + 3 + 4 = 13, then 24, and FE at
// byte 30. A request without data gets no CRC even when one is asked for, so its FE is at byte 23.
TEST(TagMailbox, RequestImagesAreByteExact)
{
    const std::vector<ImageCase> cases = {
        {"GetDeviceInfo without data", 46, {}, true, 6,
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x11, 0xD1, 0x01, 0x0D, 0x54, 0x02, 0x65, 0x6E, 0x06,
          0x00, 0x00, 0x00, 0x2E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00}},
        {"switch with three bytes and CRC", 34, Data({1, 2, 3}), true, 7,
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x18, 0xD1, 0x01, 0x14, 0x54, 0x02, 0x65, 0x6E, 0x0D, 0x00, 0x00,
          0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x1D, 0x80, 0xBC, 0x55, 0xFE, 0x00}},
        {"switch with three bytes, no CRC", 34, Data({1, 2, 3}), false, 6,
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x14, 0xD1, 0x01, 0x10, 0x54, 0x02, 0x65, 0x6E, 0x09,
          0x00, 0x00, 0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFE, 0x00}},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = TagMailbox::BuildRequestImage(c.code, c.data, c.withCrc);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->lastBlock, c.lastBlock);
        ASSERT_EQ(image->bytes.size(), (c.lastBlock + 1) * 4);
        // The first write: no capability container and no frame length yet.
        EXPECT_EQ(Bytes(image->bytes.left(4)), std::vector<uint8_t>(4, 0));
        EXPECT_EQ(Bytes(image->bytes.mid(12, 4)), (std::vector<uint8_t>{0x6E, 0, 0, 0}));
        EXPECT_EQ(FinalImage(*image), c.finalBytes);
    }
}

// The limit comes from byte 5, which holds data and CRC plus 17 in one byte: 237 gives 254 and is
// accepted, 238 would give 255 and is refused. A CRC takes 4 of these bytes, so the data may then
// have 233.
TEST(TagMailbox, RequestTooLongForTheLengthBytesIsRefused)
{
    EXPECT_TRUE(TagMailbox::BuildRequestImage(85, QByteArray(233, 'x'), true).has_value());    // L = 237
    EXPECT_FALSE(TagMailbox::BuildRequestImage(85, QByteArray(234, 'x'), true).has_value());   // L = 238
    EXPECT_TRUE(TagMailbox::BuildRequestImage(9, QByteArray(237, 'x'), false).has_value());
    EXPECT_FALSE(TagMailbox::BuildRequestImage(9, QByteArray(238, 'x'), false).has_value());
    const auto longest = TagMailbox::BuildRequestImage(9, QByteArray(237, 'x'), false);
    EXPECT_EQ(uint8_t(longest->bytes[5]), 254);
    EXPECT_EQ(uint8_t(longest->bytes[23 + 237]), 0xFE);
}

// Group numbers count from 0 and a group is 32 tag bytes, so 9 for code 5 means 320 bytes. For
// code 9 the terminal text decides: "F" is read up to group 2, "CONST?" up to group 6.
TEST(TagMailbox, LastGroupByCode)
{
    const struct {
        uint32_t code;
        const char* terminal;
        int group;
    } cases[] = {
        {5, "", 9}, {6, "", 1}, {54, "", 1}, {9, "F", 2}, {9, "CONST?", 6}, {115, "Tabz", 6}, {116, "tab", 2},
        {16, "", 3}, {20, "", 4}, {45, "", 4}, {72, "", 5}, {102, "", 5}, {55, "", 5}, {46, "", 2}, {34, "", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagMailbox::LastGroup(c.code, QString::fromLatin1(c.terminal)), c.group) << c.code << " " << c.terminal;
}

namespace {

// An answer array as the worker fills it: 3 zeros, the tag bytes of groups 0..G, one zero.
QByteArray AnswerArray(int lastGroup, uint32_t code, const std::vector<uint8_t>& data)
{
    QByteArray answer((lastGroup + 1) * 32 + 4, '\0');
    // With 10 data bytes y is 31: data at tag bytes 24 to 33, CRC at 34 to 37, end mark at 38 = y
    // + 7. As y is stored in one byte, data may have at most 255 - 21 = 234 bytes.
    const int y = int(data.size()) + 21;
    answer[3 + 5] = char(y);
    answer[3 + 17] = char(code);
    answer[3 + 18] = 1;
    for (size_t i = 0; i < data.size(); ++i)
        answer[qsizetype(3 + 24 + i)] = char(data[i]);
    // The detector's CRC, computed here bit by bit.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        answer[3 + y + 3 + i] = char(crc >> (8 * i));
    answer[3 + y + 7] = char(0xFE);
    return answer;
}

} // namespace

// What is checked depends on the code: some need just the echoed code, some also a result byte of
// 1, a switch must repeat the request's byte, and frames must pass length, end mark and CRC. The
// damaged frames start from a good one with a single byte changed.
TEST(TagMailbox, AnswerChecksByKind)
{
    const std::vector<uint8_t> frame(10, 0x42);
    struct Case {
        const char* name;
        uint32_t code;
        QByteArray answer;
        QByteArray request;
        bool passes;
    };
    std::vector<Case> cases = {
        {"set echo", 39, AnswerArray(2, 39, {1}), {}, true},
        {"set wrong echo", 39, AnswerArray(2, 40, {1}), {}, false},
        {"set with result 1", 23, AnswerArray(2, 23, {1}), {}, true},
        {"set with result 0", 36, AnswerArray(2, 36, {0}), {}, false},
        {"switch echoes the request", 34, AnswerArray(2, 34, {1}), Data({1}), true},
        {"switch echoes another byte", 34, AnswerArray(2, 34, {0}), Data({1}), false},
        {"frame good", 46, AnswerArray(2, 46, frame), {}, true},
    };
    QByteArray badCrc = AnswerArray(2, 46, frame);
    badCrc[3 + 24] = char(0x43);
    cases.push_back({"frame bad CRC", 46, badCrc, {}, false});
    QByteArray shortY = AnswerArray(2, 46, frame);
    shortY[3 + 5] = char(21);
    cases.push_back({"frame Y below 22", 46, shortY, {}, false});
    QByteArray noEnd = AnswerArray(2, 46, frame);
    noEnd[3 + 31 + 7] = 0;
    cases.push_back({"frame without end mark", 46, noEnd, {}, false});
    QByteArray beyond = AnswerArray(2, 46, frame);
    beyond[3 + 5] = char(90);   // 90 + 11 > 100 bytes: the worker reads as far first, so damaged
    cases.push_back({"frame length beyond the array", 46, beyond, {}, false});
    const std::vector<uint8_t> longFrame(200, 0x17);
    // 200 data bytes give y = 221, and the end mark at tag byte 228 needs group 228 / 32 = 7, an
    // array of 260 bytes.
    cases.push_back({"frame over further groups", 46, AnswerArray(TagMailbox::AnswerLastGroup(221), 46, longFrame), {}, true});
    QByteArray justInside = AnswerArray(2, 46, frame);
    justInside[3 + 5] = char(89);   // 89 + 11 = 100: checked, and wrong
    cases.push_back({"frame length at the array's end", 46, justInside, {}, false});

    for (const Case& c : cases)
        EXPECT_EQ(TagMailbox::CheckAnswer(c.code, c.answer, c.request), c.passes) << c.name;
}

// Several pairs sit on the group edges: 24 + 7 = 31 is the last byte of group 0 and 25 + 7 = 32
// the first of group 1. Likewise 88 ends at byte 95 in group 2 and 89 at byte 96 in group 3.
TEST(TagMailbox, AnswerLastGroupHoldsTheEndMark)
{
    // The FE of an answer of TLV length y is tag byte y + 7; group g holds tag bytes 32g..32g+31.
    const std::pair<uint8_t, int> cases[] = {{0, 0}, {24, 0}, {25, 1}, {88, 2}, {89, 3}, {200, 6}, {255, 8}};
    for (const auto& [y, group] : cases) {
        EXPECT_EQ(TagMailbox::AnswerLastGroup(y), group) << int(y);
        // The array of groups 0..group has room for byte y + 10 (tag byte y + 7).
        EXPECT_GE((group + 1) * 32 + 4, int(y) + 11) << int(y);
    }
}

TEST(ReaderFrames, FramesAsSent)
{
    const uint8_t zeros[4] = {0, 0, 0, 0};
    const ReaderFrame::Block write = ReaderFrame::WriteSingleBlock(0, zeros);
    EXPECT_EQ(std::vector<uint8_t>(write.begin(), write.end()),
              (std::vector<uint8_t>{0x01, 0x04, 0x07, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Group 2 begins at block 2 * 8 = 16, which is the 0x10. The 0x07 after it asks for eight
    // blocks, as the count is sent less one, and 8 * 4 bytes make one group of 32.
    const ReaderFrame::Block read = ReaderFrame::ReadMultipleBlocks(2);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()),
              (std::vector<uint8_t>{0x01, 0x04, 0x04, 0x02, 0x23, 0x10, 0x07, 0x00, 0x00, 0x00}));

    const struct {
        const char* name;
        ReaderFrame::Padded frame;
        std::vector<uint8_t> head;
    } padded[] = {
        {"system information", ReaderFrame::GetSystemInformation(), {0x01, 0x04, 0x02, 0x02, 0x2B}},
        {"echo", ReaderFrame::Echo(), {0x01, 0x55}},
        {"controller BD", ReaderFrame::ControllerCommand(0xBD), {0x02, 0xBD}},
        {"field on", ReaderFrame::FieldSwitchPadded(true), {0x01, 0x02, 0x02, 0x01, 0x0D}},
        {"field off", ReaderFrame::FieldSwitchPadded(false), {0x01, 0x02, 0x02, 0x00, 0x00}},
    };
    for (const auto& p : padded) {
        // What follows the head must be 0xCC up to byte 64; comparing the full block catches
        // leftovers as well as a wrong head.
        std::vector<uint8_t> expected(64, 0xCC);
        std::copy(p.head.begin(), p.head.end(), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(p.frame.begin(), p.frame.end()), expected) << p.name;
    }
}

TEST(CommandCatalogue, NamesAndTheFrameCrcFeature)
{
    EXPECT_TRUE(CommandLogName(38).isEmpty());
    EXPECT_TRUE(CommandLogName(73).isEmpty());
    EXPECT_EQ(CommandLogName(46), QStringLiteral("GetDeviceInfo"));
    // Feature 6 begins exactly at 99: 98 is refused and 99 accepted. Feature 18 stays refused even
    // at 200, so a high version alone does not switch a feature on.
    EXPECT_FALSE(IsFeatureSupported(6, 98));
    EXPECT_TRUE(IsFeatureSupported(6, 99));
    EXPECT_TRUE(IsFeatureSupported(2, 90));
    EXPECT_FALSE(IsFeatureSupported(17, 118));
    EXPECT_FALSE(IsFeatureSupported(18, 200));
    EXPECT_FALSE(IsFeatureSupported(0, 0));
}

namespace {

QByteArray DeviceInfoAnswer(const std::vector<uint8_t>& data)
{
    QByteArray answer(3 * 32 + 4, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        answer[qsizetype(AnswerDecoders::DataOffset + i)] = char(data[i]);
    return answer;
}

} // namespace

// Bytes 16 and 17 tell the layouts apart: 40 E2 marks the extended one. The same id object goes
// through the three decodes, so their order matters: the second serial number counts as another
// detector because of the first, and the letter C is still there after the second decode.
TEST(AnswerDecoders, DeviceInfoStandardAndExtendedLayouts)
{
    std::vector<uint8_t> standard(38, 0);
    for (int i = 0; i < 12; ++i)
        standard[size_t(i)] = uint8_t(0xA0 + i);
    standard[12] = 0x39; standard[13] = 0x30;   // serial 12345
    standard[16] = 'C';
    standard[19] = 0x13;                        // bits 0, 1, 4
    standard[20] = 5; standard[21] = 2;         // 2.05
    // Version 2.05 becomes (2 - 1) * 100 + 5 = 105; the minor number comes first in the answer.
    standard[22] = 3; standard[23] = 1;
    standard[24] = 0x10;
    // These three come out inverted: 0, 1, 0 is decoded as 1, 0, 1. Byte 36 is taken as it stands.
    standard[28] = 0; standard[29] = 1; standard[30] = 0;
    standard[36] = 1; standard[37] = 7;

    DeviceIdentity id;
    DEVICE_BASE_SETTINGS base;
    bool other = true;
    ASSERT_TRUE(AnswerDecoders::DecodeDeviceInfo(DeviceInfoAnswer(standard), id, base, other));
    EXPECT_FALSE(other);
    EXPECT_EQ(id.deviceId, QStringLiteral("a0a1a2a3a4a5a6a7a8a9aaab"));
    EXPECT_EQ(id.serialNumber, 12345u);
    EXPECT_EQ(id.hardwareLetter, 'C');
    EXPECT_EQ(id.firmwareVersion, 105u);
    EXPECT_EQ(id.firmwareVersionText, QStringLiteral("2.05 LTQ"));
    EXPECT_EQ(id.hardwareVersionText, QStringLiteral("1.03"));
    EXPECT_EQ(id.deviceTime, 0x10u);
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::Beep), 1);
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::Vibro), 0);
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::Alarm), 1);
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::AutoDst), 1);
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::LogTimeout), 7);

    // The extended layout: everything from the minor version on four bytes later.
    std::vector<uint8_t> extended(42, 0);
    extended[12] = 0x3A; extended[13] = 0x30;   // serial 12346: another detector
    extended[16] = 0x40; extended[17] = 0xE2;
    extended[24] = 50; extended[25] = 1;        // 1.50: below 97, no flags
    // The bits are all set on purpose: with version 50 the flags must still be decoded as 0 and
    // add no letters to the text.
    extended[19] = 0xFF;
    extended[41] = 9;
    ASSERT_TRUE(AnswerDecoders::DecodeDeviceInfo(DeviceInfoAnswer(extended), id, base, other));
    EXPECT_TRUE(other);
    EXPECT_EQ(id.firmwareVersion, 50u);
    EXPECT_EQ(id.firmwareFlags, 0);
    EXPECT_EQ(id.firmwareVersionText, QStringLiteral("1.50"));
    EXPECT_EQ(id.hardwareLetter, 'C');   // the extended layout carries none
    EXPECT_EQ(base.u8(DEVICE_BASE_SETTINGS::LogTimeout), 9);

    // An at-sign not followed by E2 is the hardware letter of the standard layout.
    standard[16] = 0x40;
    standard[17] = 0x00;
    ASSERT_TRUE(AnswerDecoders::DecodeDeviceInfo(DeviceInfoAnswer(standard), id, base, other));
    EXPECT_EQ(id.hardwareLetter, '@');
    EXPECT_EQ(id.firmwareVersion, 105u);
}

TEST(AnswerDecoders, ShortDeviceInfoAnswerLeavesTheStateAlone)
{
    DeviceIdentity id;
    id.serialNumber = 77;
    DEVICE_BASE_SETTINGS base;
    bool other = false;
    EXPECT_FALSE(AnswerDecoders::DecodeDeviceInfo(QByteArray(27 + 37, '\x01'), id, base, other));
    EXPECT_EQ(id.serialNumber, 77u);
    EXPECT_FALSE(id.deviceInfoRead);
    EXPECT_EQ(AnswerDecoders::FirmwareVersionNumber(1, 26), 26u);
    EXPECT_EQ(AnswerDecoders::FirmwareVersionNumber(2, 1), 101u);
}

TEST(AnswerDecoders, ShortAnswersFailAndLeaveTheStateAlone)
{
    // Each code with the answer-array length it needs (27 + the data bytes its decoder reads).
    const struct {
        uint32_t code;
        int needs;
    } cases[] = {{5, 27 + 232}, {16, 27 + 16}, {20, 27 + 32}, {44, 27 + 16}, {46, 27 + 38}, {50, 27 + 12},
                 {51, 27 + 4}, {52, 27 + 34}, {55, 27 + 168}, {69, 27 + 4}, {72, 27 + 32}, {81, 27 + 1},
                 {102, 27 + 76}, {112, 27 + 40}, {117, 27 + 12}, {18, 7 + 480}};
    for (const auto& c : cases) {
        const uint32_t code = c.code;
        // An empty array, one cut off at index 27, and one a single byte too short. The last
        // catches a bound that is off by one.
        for (int length : {0, 27, c.needs - 1}) {
            DetectorState state;
            state.identity.firmwareVersion = 119;
            const DetectorState before = state;
            AnswerDecoders::FollowUps followUps;
            // The filler is not zero, so a decoder that copied part of the answer before failing
            // would show against the untouched state.
            EXPECT_FALSE(AnswerDecoders::DecodeAnswer(code, QByteArray(length, '\x11'), 1, state, followUps))
                << code << " " << length;
            EXPECT_TRUE(followUps.isEmpty()) << code;
            EXPECT_EQ(state.coefficients, before.coefficients) << code;
            EXPECT_EQ(state.settings, before.settings) << code;
            EXPECT_EQ(state.radio, before.radio) << code;
            EXPECT_EQ(state.baseSettings, before.baseSettings) << code;
            EXPECT_EQ(state.identity.serialNumber, before.identity.serialNumber) << code;
            EXPECT_TRUE(state.logRecords.isEmpty()) << code;
        }
    }
    // Terminal answers whose length byte reaches past the array give an empty text.
    DetectorState state;
    QByteArray answer(100, '\0');
    // 28 + 200 goes past the 100 bytes, so the text is empty rather than cut. Below, length 3
    // takes O, tab and K, and the tab becomes a space.
    answer[27] = char(200);
    EXPECT_TRUE(AnswerDecoders::DecodeTerminalAnswer(answer, state).isEmpty());
    answer[27] = 3;
    answer[28] = 'O';
    answer[29] = '\t';
    answer[30] = 'K';
    EXPECT_EQ(AnswerDecoders::DecodeTerminalAnswer(answer, state), QStringLiteral("O K"));
}

TEST(AnswerDecoders, SixteenByteLogRecordFields)
{
    DetectorState state;
    QByteArray answer(548, '\0');
    auto page = [&answer](int k) -> char& { return answer[7 + k]; };
    const uint32_t time = 1735689600u;
    for (int i = 0; i < 4; ++i)
        page(i) = char(time >> (8 * i));
    page(4) = char(0x05);     // state, low bits into field 7 for format class 1
    page(5) = char(-3);
    // 0xFF plus the low bit of the next byte gives 255 + 256 = 511, and the field is in tenths,
    // hence 51.1.
    page(6) = char(0xFF);     // field 1 (9 bits) = 511
    page(7) = char(0x01);
    page(20) = 1;             // not an empty page
    ASSERT_TRUE(AnswerDecoders::DecodeLogPage(answer, 1, state));
    ASSERT_EQ(state.logRecords.size(), 1);
    const DEVICE_LOG_RECORD& r = state.logRecords[0];
    EXPECT_EQ(r.deviceTime, time);
    EXPECT_DOUBLE_EQ(r.o2, 51.1);
    EXPECT_EQ(r.status, -3);
    EXPECT_EQ(r.further[2], double(5 << 9));
    QByteArray empty(548, '\0');
    // A page of zeros is refused, which is why byte 20 is set above; that byte lies in the second
    // 16-byte record, and still just one record results.
    EXPECT_FALSE(AnswerDecoders::DecodeLogPage(empty, 1, state));
}
