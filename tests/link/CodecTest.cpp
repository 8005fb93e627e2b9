// The payload builders' and answer decoders' edge cases, on hand-built blocks and answers. The
// field-by-field agreement of both sides with the detector is the catalogue round trip's job;
// these cases pin the rules that a round trip cannot see.

#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"
#include "link/PayloadBuilders.h"
#include "link/TagMailbox.h"

#include "framework/core/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Values run from 1 to 251 and then repeat: offset 77 gives 78, while offsets 0 and 251 both give
// 1. The settings test reads a zero request byte as "field not carried", so a pattern that could
// yield 0 would hide a field that was sent.
uint8_t Pattern(size_t offset)
{
    return uint8_t(offset % 251 + 1);   // never 0, distinct within a block
}

template <size_t N>
void FillPattern(ByteBlock<N>& block)
{
    for (size_t i = 0; i < N; ++i)
        block.setU8(i, Pattern(i));
}

// The old-firmware flag is set by hand because no device-information answer is decoded here. The
// limit has to agree with the DeviceInfoVersionTable test, where 26 is old and 27 is not; a state
// whose flag contradicts its version would mix the two layouts.
DetectorState AtVersion(uint32_t version)
{
    DetectorState state;
    state.identity.firmwareVersion = version;
    state.identity.oldFirmware = version < 27;
    return state;
}

// An answer array of `groups` block groups whose data bytes are `data`.
QByteArray Answer(const std::vector<uint8_t>& data, int groups = 3)
{
    // Three groups give 32 * 3 + 4 = 100 bytes, the array size that the terminal length cases
    // below count on.
    QByteArray answer(32 * groups + 4, '\0');
    // Data that does not fit the array is dropped silently. The terminal length cases rely on
    // this: they pass up to 256 bytes, so the length byte claims more than the array holds.
    for (size_t i = 0; i < data.size() && AnswerDecoders::DataOffset + i < size_t(answer.size()); ++i)
        answer[qsizetype(AnswerDecoders::DataOffset + i)] = char(data[i]);
    return answer;
}

} // namespace

TEST(PayloadBuilders, SettingsBlockLengthAndFieldsByFirmware)
{
    // Request bytes and the feature that carries them in the current layout (-1: always).
    const struct {
        // Both ends are inclusive request byte positions, and the rows follow each other without
        // gaps from byte 40 to byte 75.
        int first;
        int last;
        int feature;
    } gated[] = {{40, 45, -1}, {46, 46, 0}, {47, 47, 3}, {48, 48, 4}, {49, 49, 5}, {50, 56, 8},
                 {57, 64, 9}, {65, 65, 10}, {66, 73, 11}, {74, 74, 14}, {75, 75, 16}};
    // 26 and 27 lie on either side of the change from the old layout to the current one; the later
    // versions vary which features are supported.
    for (uint32_t version : {26u, 27u, 94u, 95u, 99u, 100u, 101u, 103u, 113u, 116u, 119u}) {
        DetectorState state = AtVersion(version);
        FillPattern(state.settings);
        const QByteArray request = PayloadBuilders::SetSettingsByte(state);
        // The short form ends right after byte 56, because bytes 57 to 64 belong to feature 9.
        // Without that feature the later rows of the table have no place in the request.
        ASSERT_EQ(request.size(), IsFeatureSupported(9, version) ? 78 : 57) << version;
        // Marks the bytes expected to be nonzero. Whatever no rule below sets stays false and must
        // be sent as 0, which includes bytes 76 and 77 of the long form.
        std::vector<bool> field(size_t(request.size()), false);
        for (int k = 0; k < 40; ++k)
            field[size_t(k)] = true;   // both layouts
        // With old firmware only the first 40 bytes are expected to carry fields, so the rest of
        // its 57 bytes must be zero.
        if (!state.identity.oldFirmware) {
            for (const auto& g : gated) {
                // The bound on the request size matters for the short form, where rows such as 57
                // to 64 would otherwise index past the end of the vector.
                for (int k = g.first; k <= g.last && k < request.size(); ++k)
                    field[size_t(k)] = g.feature < 0 || IsFeatureSupported(g.feature, version);
            }
        }
        for (int k = 0; k < request.size(); ++k)
            EXPECT_EQ(request[k] != 0, field[size_t(k)]) << "version " << version << " byte " << k;
    }

    // Bytes 22..28 come from different places in the two layouts.
    const struct {
        int byte;
        size_t currentOffset;
        size_t oldOffset;
    } moved[] = {{22, 0, 77}, {23, 1, 78}, {24, 2, 79}, {25, 3, 80}, {26, 63, 81}, {27, 64, 82}, {28, 65, 83}};
    // Byte 22, for example, must be Pattern(77) = 78 for version 26 and Pattern(0) = 1 for version
    // 27. Because the pattern differs by offset, a byte taken from the wrong layout shows up as a
    // wrong value, not just as a nonzero one.
    for (uint32_t version : {26u, 27u}) {
        DetectorState state = AtVersion(version);
        FillPattern(state.settings);
        const QByteArray request = PayloadBuilders::SetSettingsByte(state);
        for (const auto& m : moved)
            EXPECT_EQ(uint8_t(request[m.byte]), Pattern(version < 27 ? m.oldOffset : m.currentOffset))
                << version << " " << m.byte;
    }
}

TEST(PayloadBuilders, RadioRequestRules)
{
    // Within a channel the cases below use the frequency at +0, the spreading factor at +4, the
    // power at +5 and the enabled flag at +6.
    const size_t c1 = RADIO_SETTINGS::ChannelOffset(0);
    const size_t c2 = RADIO_SETTINGS::ChannelOffset(1);
    const size_t c3 = RADIO_SETTINGS::ChannelOffset(2);
    struct Case {
        const char* name;
        uint32_t version;
        // Changes only the settings the case is about; the rest of the radio block stays as a new
        // DetectorState has it.
        std::function<void(RADIO_SETTINGS&)> edit;
        int byte;                       // first request byte looked at
        std::vector<uint8_t> expected;
    };
    // Multi-byte values go out low byte first. The coding rate is sent as the choice plus one in a
    // single byte, so 3 gives 4 and 255 wraps to 0. In the shared bytes channel 2 takes the high
    // four bits and channel 3 the low four: 0x0A and 0x17 give 0xA7, the upper half of 0x17 being
    // dropped.
    const Case cases[] = {
        {"enabled channel 2 sends its frequency", 119, [&](auto& r) { r.setU32(c2, 0x11223344); r.setU8(c2 + 6, 1); }, 16,
         {0x44, 0x33, 0x22, 0x11}},
        {"disabled channel 2 sends 0", 119, [&](auto& r) { r.setU32(c2, 0x11223344); r.setU8(c2 + 6, 0); }, 16, {0, 0, 0, 0}},
        {"disabled channel 1 sends 0", 119, [&](auto& r) { r.setU32(c1, 868100000); r.setU8(c1 + 6, 0); }, 0, {0, 0, 0, 0}},
        {"coding rate choice 3 sends 4", 119, [](auto& r) { r.setU8(RADIO_SETTINGS::CodingRate, 3); }, 7, {4}},
        {"coding rate choice 255 sends 0", 119, [](auto& r) { r.setU8(RADIO_SETTINGS::CodingRate, 255); }, 7, {0}},
        {"spreading factors of channels 2 and 3 share a byte", 119,
         [&](auto& r) { r.setU8(c2 + 4, 0x0A); r.setU8(c3 + 4, 0x17); }, 14, {0xA7}},
        {"powers of channels 2 and 3 share a byte", 119, [&](auto& r) { r.setU8(c2 + 5, 0x03); r.setU8(c3 + 5, 0x05); }, 15,
         {0x35}},
        {"RX delays from feature 2", 90, [](auto& r) { r.setU16(RADIO_SETTINGS::Rx1Delay, 0x0BB8); }, 24, {0xB8, 0x0B}},
    };
    for (const Case& c : cases) {
        DetectorState state = AtVersion(c.version);
        c.edit(state.radio);
        const QByteArray request = PayloadBuilders::SetRadio(state);
        // Must stop the test before the next statement, which would otherwise form iterators
        // beyond the end of a request that is too short.
        ASSERT_GE(request.size(), c.byte + int(c.expected.size())) << c.name;
        // Copying into unsigned bytes keeps values such as 0xA7 from being compared as negative
        // chars.
        EXPECT_EQ(std::vector<uint8_t>(request.begin() + c.byte, request.begin() + c.byte + qsizetype(c.expected.size())),
                  c.expected) << c.name;
    }
    // Version 90 adds ten bytes, and the RX delay checked above at byte 24 is the first field
    // among them. Version 89 therefore has to end exactly before it.
    EXPECT_EQ(PayloadBuilders::SetRadio(AtVersion(89)).size(), 24);
    EXPECT_EQ(PayloadBuilders::SetRadio(AtVersion(90)).size(), 34);
}

// The texts are read in pairs of digits, 16 bytes for each key, network key first. In "abc" the
// lone last digit becomes a low half, giving ab 0c. In "ZZ1f" the pair that is not hex gives 00
// but keeps its place, so 1f still lands in the second byte.
TEST(PayloadBuilders, SessionKeyTextsShorterThan32CharactersAreZeroFilled)
{
    const struct {
        const char* network;
        const char* application;
        const char* expectedHex;   // 32 request bytes
    } cases[] = {
        {"0011223344", "", "00112233440000000000000000000000" "00000000000000000000000000000000"},
        {"abc", "ZZ1f", "ab0c0000000000000000000000000000" "001f0000000000000000000000000000"},
        {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100",
         "00112233445566778899aabbccddeeff" "ffeeddccbbaa99887766554433221100"},
    };
    for (const auto& c : cases) {
        DetectorState state;
        // Only the characters are written, without a terminating zero, so the builder has to find
        // the end of a short text from the block's own contents.
        state.radio.write(RADIO_SETTINGS::NwkSKey, c.network, std::strlen(c.network));
        state.radio.write(RADIO_SETTINGS::AppSKey, c.application, std::strlen(c.application));
        // toHex() writes lower-case digits, so the expected texts have to be lower case too.
        EXPECT_EQ(PayloadBuilders::SetLoraKey(state).toHex(), QByteArray(c.expectedHex)) << c.network << " " << c.application;
    }
}

// A request is one length byte, the trimmed text in code page 1251 and the line end. The length
// counts text and line end but not itself: " F " becomes "F" plus CR, hence 2.
TEST(PayloadBuilders, TerminalFraming)
{
    const QString cr = QStringLiteral("\r"), crlf = QStringLiteral("\r\n");
    const struct {
        QString text;
        // Destinations 0, 1 and 2 select codes 9, 115 and 116. The value 7 has no code of its own
        // and falls back to 9.
        uint8_t destination;
        QString end;
        bool withCrc;
        uint32_t code;
        // False together with tooLong false means there was nothing to send, as with blanks or a
        // lone "@"; the two refusals must stay distinguishable.
        bool sent;
        bool tooLong;
        // The literals are split after an escape because a hex escape takes in every hex digit
        // that follows: "\x02F" would be one character, not the byte 2 and an F. With the CRC,
        // text and line end may take 237 - 4 - 1 = 232 bytes, so 231 characters fit with CR but
        // only 230 with CR LF. Without it the limit is 236. The 255-character text plus CR makes
        // 256, which would wrap to 0 in a length byte, so the limit has to be tested on the full
        // number.
        QByteArray request;
    } cases[] = {
        {QStringLiteral(" F "), 0, cr, true, 9, true, false, QByteArray("\x02" "F\r", 3)},
        {QStringLiteral("ZERO2"), 1, cr, true, 115, true, false, QByteArray("\x06" "ZERO2\r", 7)},
        {QStringLiteral("tabz"), 2, cr, true, 116, true, false, QByteArray("\x05" "tabz\r", 6)},
        {QStringLiteral("F"), 7, cr, true, 9, true, false, QByteArray("\x02" "F\r", 3)},
        {QStringLiteral("Да"), 1, cr, true, 115, true, false, QByteArray("\x03\xC4\xE0\r", 4)},
        {QStringLiteral("   "), 0, cr, true, 9, false, false, {}},
        {QStringLiteral("@"), 0, cr, true, 9, false, false, {}},
        // The longest texts one frame carries: 237 data bytes, 4 of them the CRC's, one the
        // length byte's.
        {QString(231, QLatin1Char('x')), 0, cr, true, 9, true, false, QByteArray(1, char(232)) + QByteArray(231, 'x') + "\r"},
        {QString(232, QLatin1Char('x')), 0, cr, true, 9, false, true, {}},
        {QString(230, QLatin1Char('x')), 0, crlf, true, 9, true, false, QByteArray(1, char(232)) + QByteArray(230, 'x') + "\r\n"},
        {QString(231, QLatin1Char('x')), 0, crlf, true, 9, false, true, {}},
        {QString(235, QLatin1Char('x')), 0, cr, false, 9, true, false, QByteArray(1, char(236)) + QByteArray(235, 'x') + "\r"},
        {QString(236, QLatin1Char('x')), 0, cr, false, 9, false, true, {}},
        {QString(254, QLatin1Char('x')), 0, cr, false, 9, false, true, {}},
        {QString(255, QLatin1Char('x')), 0, cr, false, 9, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        DetectorState state;
        state.terminalText = c.text;
        state.terminalDestination = c.destination;
        state.terminalEnd = c.end;
        // Reset for each case, so that a flag raised by an earlier overlong text cannot carry
        // over.
        bool tooLong = false;
        const auto request = PayloadBuilders::TerminalRequest(state, c.withCrc, &tooLong);
        EXPECT_EQ(PayloadBuilders::TerminalCode(c.destination), c.code);
        // Ends the test on a mismatch; past this point the request is only read when it exists.
        ASSERT_EQ(request.has_value(), c.sent);
        EXPECT_EQ(tooLong, c.tooLong);
        if (request) {
            EXPECT_EQ(*request, c.request);
            // What the builder sends, the mailbox carries.
            EXPECT_TRUE(TagMailbox::BuildRequestImage(c.code, *request, c.withCrc).has_value());
        }
    }
}

// The number is the minor part, plus 100 for major 2: 1.99 gives 99 and 2.01 gives 101. From 97 on
// the flags byte is kept and adds a suffix to the text. The earlier rows pass 0xFF to show that it
// is ignored there and stored as 0.
TEST(AnswerDecoders, DeviceInfoVersionTable)
{
    const struct {
        uint8_t major;
        uint8_t minor;
        uint8_t flags;
        uint32_t number;
        const char* text;
        bool old;
    } cases[] = {
        {0, 5, 0xFF, 5, "0.05", true},        {1, 26, 0xFF, 26, "1.26", true},
        {1, 27, 0xFF, 27, "1.27", false},     {1, 96, 0xFF, 96, "1.96", false},
        {1, 97, 0x22, 97, "1.97 NTI", false}, {1, 99, 0x01, 99, "1.99 LRG", false},
        {2, 1, 0x30, 101, "2.01 NRQ", false}, {2, 5, 0x13, 105, "2.05 LTQ", false},
    };
    for (const auto& c : cases) {
        // The flags, minor and major bytes sit at data offsets 19, 20 and 21; the minor part comes
        // before the major.
        std::vector<uint8_t> data(38, 0);
        data[16] = 'A';
        data[19] = c.flags;
        data[20] = c.minor;
        data[21] = c.major;
        // New objects for each case keep a version or flags from the row before from satisfying
        // the checks.
        DeviceIdentity id;
        DEVICE_BASE_SETTINGS base;
        bool other = false;
        ASSERT_TRUE(AnswerDecoders::DecodeDeviceInfo(Answer(data), id, base, other));
        EXPECT_EQ(id.firmwareVersion, c.number) << c.text;
        EXPECT_EQ(id.firmwareVersionText, QString::fromLatin1(c.text));
        EXPECT_EQ(id.oldFirmware, c.old) << c.text;
        EXPECT_EQ(id.firmwareFlags, c.number >= 97 ? c.flags : 0) << c.text;
    }
}

TEST(AnswerDecoders, TerminalAnswers)
{
    // The "F" frame: 0E, 68 characters, CR, then the XOR of positions 1..69.
    QByteArray frame("\x0E");
    // The letters repeat A to Z, so a shifted or shortened slice of the frame would differ from
    // the expected text.
    for (int i = 0; i < 68; ++i)
        frame += char('A' + i % 26);
    frame += '\r';
    char x = 0;
    // The lead byte at position 0 is left out and the CR at 69 is included. Two full alphabets
    // cancel out, the remaining A to P give 0x10, and the CR makes it 0x1D.
    for (int i = 1; i <= 69; ++i)
        x = char(x ^ frame[i]);
    const QByteArray good = frame + x;
    // Flipping one bit turns the check byte 0x1D into 0x5D, a printable "]". It therefore survives
    // the clean-up and can be expected at the end of the unchecked text.
    const QByteArray bad = frame + char(x ^ 0x40);
    const QString text68 = QString::fromLatin1(frame.mid(1, 68));

    const struct {
        const char* name;
        // The text of the request being answered. The decoder chooses by it: DATAE2 turns the
        // bytes into hex, and F has the frame check applied when terminalCheck is set.
        QString terminalText;
        bool check;
        QByteArray bytes;
        // An empty string stands for a refused answer as well as for an empty one. A checked frame
        // needs its lead byte, all 71 bytes and a matching XOR; cutting good to 70 bytes removes
        // just the check byte.
        QString expected;
    } cases[] = {
        {"empty answer", QStringLiteral("ZERO2"), false, QByteArray(), QString()},
        {"hex of DATAE2", QStringLiteral("DATAE2"), false, QByteArray("\xDE\xAD\x01", 3), QStringLiteral("dead01")},
        {"clean-up", QStringLiteral("ZERO2"), false, QByteArray("a\tb\nc\x0E" "d"), QStringLiteral("a bcd")},
        {"code page 1251", QStringLiteral("ZERO2"), false, QByteArray("\xC4\xE0"), QStringLiteral("Да")},
        {"F unchecked stays whole", QStringLiteral("F"), false, bad, text68 + "\r" + QChar(uchar(x ^ 0x40))},
        {"F with a good check", QStringLiteral("F"), true, good, text68},
        {"F with a bad check", QStringLiteral("F"), true, bad, QString()},
        {"F too short", QStringLiteral("F"), true, good.left(70), QString()},
        {"F without its lead byte", QStringLiteral("F"), true, QByteArray(1, 'x') + good.mid(1), QString()},
    };
    for (const auto& c : cases) {
        DetectorState state;
        state.terminalText = c.terminalText;
        state.terminalCheck = c.check;
        // Sized first: inserting into a one-byte vector draws a false -Warray-bounds from GCC 12.
        std::vector<uint8_t> data(size_t(c.bytes.size()) + 1);
        // The answer starts with its own length, and the text follows from the next byte.
        data[0] = uint8_t(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + 1);
        EXPECT_EQ(AnswerDecoders::DecodeTerminalAnswer(Answer(data), state), c.expected) << c.name;
    }
    // The length byte is checked against the answer array itself.
    DetectorState state;
    // 72 is the last length that fits; 73 would need 101 bytes. A length that is too big gives an
    // empty text, not the part that is there.
    for (int n : {72, 73, 99, 255}) {
        std::vector<uint8_t> data(size_t(n) + 1, 'x');
        data[0] = uint8_t(n);
        const QString text = AnswerDecoders::DecodeTerminalAnswer(Answer(data), state);
        EXPECT_EQ(text.size(), n <= 72 ? n : 0) << n;   // 28 + n bytes fit the 100-byte array up to n = 72
    }
}

namespace {

// A page of `count` records of `size` bytes, record i with the device time base + i.
QByteArray LogPage(size_t size, int count, uint32_t base)
{
    // Records start at byte 7, each with its time in the first four bytes, low byte first. A page
    // holds 480 bytes of records: 30 of 16 bytes or 15 of 32. Slots after `count` keep the time 0,
    // which the decoder skips as invalid, so a page built with one record decodes to one.
    QByteArray answer(548, '\0');
    for (int i = 0; i < count; ++i) {
        const uint32_t time = base + uint32_t(i);
        for (int b = 0; b < 4; ++b)
            answer[7 + qsizetype(size) * i + b] = char(time >> (8 * b));
    }
    // In a page of 16-byte records this is the state byte of record 1, in a page of 32-byte
    // records a byte inside record 0. The time fields are not touched.
    answer[7 + 20] = 1;   // not an empty page, whatever the records
    return answer;
}

} // namespace

TEST(AnswerDecoders, LogPageRecordRules)
{
    // Has to be a time the decoder accepts, since records with an invalid one are dropped. As
    // record i has the time base + i, subtracting the base later gives back the record's index.
    const uint32_t base = 1735689600u;
    const struct {
        const char* name;
        // Classes 0 and 1 mean 16-byte records, 2 and 3 mean 32-byte records.
        int formatClass;
        int page;
        bool pageOrder;
        // An empty list stands for all 30 records of a 16-byte page, filled in below. On page 546
        // both sizes stop after 288 bytes, which is 18 records of 16 bytes or 9 of 32. Both also
        // leave out the record that covers bytes 32 to 47: index 2 for the short records, index 1
        // for the long ones.
        std::vector<int> records;   // the record indexes decoded, in the order appended
    } cases[] = {
        {"16-byte page", 1, 1, true, {}},
        {"16-byte page 21 starts at record 9", 0, 21, true, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                              25, 26, 27, 28, 29}},
        {"16-byte page 546 skips record 2", 1, 546, true, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"32-byte page", 2, 1, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"32-byte page 21 is whole", 3, 21, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"32-byte page 546 skips record 1", 2, 546, true, {0, 2, 3, 4, 5, 6, 7, 8}},
        {"reverse order", 2, 546, false, {8, 7, 6, 5, 4, 3, 2, 0}},
    };
    for (const auto& c : cases) {
        const size_t size = c.formatClass >= 2 ? 32 : 16;
        std::vector<int> expected = c.records;
        if (expected.empty()) {
            for (int i = 0; i < 30; ++i)
                expected.push_back(i);
        }
        DetectorState state;
        state.logFormatClass = c.formatClass;
        // When false, the records of the page are appended last to first; the skipped ones are
        // left out just the same.
        state.logInPageOrder = c.pageOrder;
        ASSERT_TRUE(AnswerDecoders::DecodeLogPage(LogPage(size, int(480 / size), base), c.page, state)) << c.name;
        std::vector<int> decoded;
        // Reading the indexes back from the times checks the selection and the order in one
        // comparison.
        for (const DEVICE_LOG_RECORD& r : state.logRecords)
            decoded.push_back(int(r.deviceTime - base));
        EXPECT_EQ(decoded, expected) << c.name;
    }

    // Records whose time is not a valid device time are skipped.
    DetectorState state;
    QByteArray page = LogPage(16, 30, base);
    for (int b = 0; b < 4; ++b) {
        // Records 4 and 5 get unusable times: all bits set, and 2000-01-01 itself, which shows
        // that this exact value is still rejected. That leaves 28 of the 30.
        page[7 + 16 * 4 + b] = char(0xFF);    // erased
        page[7 + 16 * 5 + b] = char(946684800u >> (8 * b));   // 2000-01-01
    }
    ASSERT_TRUE(AnswerDecoders::DecodeLogPage(page, 1, state));
    EXPECT_EQ(state.logRecords.size(), 28);
}

TEST(AnswerDecoders, SixteenByteRecordBitFields)
{
    // Seven fields of 9, 13, 11, 14, 12, 12 and 9 bits, each with its top bit set somewhere.
    const uint32_t widths[7] = {9, 13, 11, 14, 12, 12, 9};
    const uint32_t values[7] = {0x1A5, 0x1ABC, 0x5A3, 0x2D2D, 0xABC, 0x5A5, 0x1C3};
    QByteArray answer = LogPage(16, 1, 1735689600u);
    answer[7 + 4] = char(0x06);   // state byte: low three bits 110
    answer[7 + 5] = char(0x85);   // status -123
    // Runs on across the fields without padding, lowest bit first. The first field fills byte 6 of
    // the record and bit 0 of byte 7, and the second starts at bit 1 of that byte.
    size_t bit = 0;
    for (int f = 0; f < 7; ++f) {
        for (uint32_t i = 0; i < widths[f]; ++i, ++bit) {
            if (values[f] >> i & 1)
                answer[qsizetype(7 + 6 + bit / 8)] = char(answer[qsizetype(7 + 6 + bit / 8)] | (1 << (bit % 8)));
        }
    }
    // The same bytes are decoded under both classes, so any difference in the result comes from
    // the class alone.
    for (int formatClass : {0, 1}) {
        DetectorState state;
        state.logFormatClass = formatClass;
        ASSERT_TRUE(AnswerDecoders::DecodeLogPage(answer, 1, state));
        ASSERT_EQ(state.logRecords.size(), 1);
        const DEVICE_LOG_RECORD& r = state.logRecords[0];
        EXPECT_EQ(r.state, 6u);
        EXPECT_EQ(r.status, -123);
        EXPECT_DOUBLE_EQ(r.o2, 0x1A5 / 10.0);
        EXPECT_DOUBLE_EQ(r.co, 0x1ABC / 10.0);
        EXPECT_DOUBLE_EQ(r.h2s, 0x5A3 / 10.0);
        EXPECT_DOUBLE_EQ(r.ch4, 0x2D2D / 100.0);
        EXPECT_EQ(r.further[0], 0xABC);
        EXPECT_EQ(r.further[1], 0x5A5);
        // Class 1 puts the low three state bits above the nine bits of the last field: 0x1C3 with
        // 6 << 9 (0xC00) gives 0xDC3. Class 0 leaves the field as it is.
        EXPECT_EQ(r.further[2], formatClass == 1 ? 0x1C3 | 6 << 9 : 0x1C3);
        EXPECT_EQ(r.value32, 0);
    }
}

TEST(AnswerDecoders, ThirtyTwoByteRecordFieldsFollowTheFeatures)
{
    QByteArray answer = LogPage(32, 1, 1735689600u);
    // Starts after the four time bytes, all words low byte first: 88 8A 01 00 is 0x00018A88 =
    // 101,000. The status is a signed byte, so 0xFB is -5, whereas 0x8003 must stay unsigned.
    const std::vector<uint8_t> record = {
        0x34, 0x12,               // state word
        0xFB,                     // status -5
        0x88, 0x8A, 0x01, 0x00,   // value 101,000
        0xD1, 0x00,               // O2 209
        0x23, 0x00,               // CO 35
        0x0C, 0x00,               // H2S 12
        0xFA, 0x00,               // CH4 250
        0x01, 0x00, 0x02, 0x00, 0x03, 0x80,   // further 1, 2, 0x8003
        0x73, 0x01,               // feature 1 value 371
        0xAB, 0xFF, 0xF1,         // feature 7 word and byte
    };
    // The record also covers byte 27, which LogPage set to mark the page as not empty, and puts a
    // 0 there. The page must still count as filled through its other bytes.
    for (size_t i = 0; i < record.size(); ++i)
        answer[qsizetype(7 + 4 + i)] = char(record[i]);
    const struct {
        uint32_t version;
        uint8_t flags;
        // The CO sensor type from the coefficients. With type 3 the raw 35 is taken as it is; with
        // type 0 it is divided by ten to 3.5.
        uint8_t coType;
        // Expected to be 0 where the version lacks the feature, even though the bytes in the
        // record are filled: 97 lacks feature 1, and 97 and 98 both lack feature 7.
        double feature1;
        uint16_t word;
        uint8_t byte;
        double co;
    } cases[] = {
        {97, 0, 0, 0, 0, 0, 3.5}, {98, 0, 0, 371, 0, 0, 3.5}, {99, 0, 3, 371, 0xFFAB, 0xF1, 35},
    };
    for (const auto& c : cases) {
        DetectorState state = AtVersion(c.version);
        state.identity.firmwareFlags = c.flags;
        // The sensor types are one byte each, and the second one is CO's.
        state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, c.coType);
        state.logFormatClass = 2;
        ASSERT_TRUE(AnswerDecoders::DecodeLogPage(answer, 1, state));
        ASSERT_EQ(state.logRecords.size(), 1);
        const DEVICE_LOG_RECORD& r = state.logRecords[0];
        EXPECT_EQ(r.state, 0x1234u);
        EXPECT_EQ(r.status, -5);
        EXPECT_EQ(r.value32, 101000);
        EXPECT_DOUBLE_EQ(r.o2, 20.9);
        EXPECT_DOUBLE_EQ(r.co, c.co) << c.version;
        EXPECT_DOUBLE_EQ(r.h2s, 1.2);
        EXPECT_DOUBLE_EQ(r.ch4, 2.5);
        EXPECT_EQ(r.further[2], 0x8003);
        EXPECT_EQ(r.feature1Value, c.feature1) << c.version;
        EXPECT_EQ(r.feature7Word, c.word) << c.version;
        EXPECT_EQ(r.feature7Byte, c.byte) << c.version;
    }
}

TEST(AnswerDecoders, AnswerLengthsThatDependOnTheFirmware)
{
    // An answer holding `data` bytes, for a detector of `version`: decoded or refused whole.
    const struct {
        const char* name;
        uint32_t code;
        uint32_t version;
        // Counts the bytes after DataOffset. The refused radio answer of 33 bytes is one short of
        // the 34 that SetRadio sends for version 90.
        size_t data;
        bool decoded;
    } cases[] = {
        {"coefficients without MIPEX", NfcCmd::GetAllCoef, 69, 204, true},
        {"coefficients that need MIPEX", NfcCmd::GetAllCoef, 70, 231, false},
        {"old settings layout", NfcCmd::GetSettings, 26, 40, true},
        {"current settings layout", NfcCmd::GetSettings, 27, 75, false},
        {"short radio form", NfcCmd::GetRadio, 89, 24, true},
        {"long radio form", NfcCmd::GetRadio, 90, 33, false},
    };
    for (const auto& c : cases) {
        DetectorState state = AtVersion(c.version);
        // A copy taken before decoding, since a refused answer must leave the blocks exactly as
        // they were; a partial update would mix old and new values.
        const DetectorState before = state;
        // Sized exactly, unlike Answer(), whose zero padding would hide a missing byte. The filler
        // is nonzero so that a partly copied answer is likely to change a block.
        QByteArray answer(qsizetype(AnswerDecoders::DataOffset + c.data), '\x05');
        AnswerDecoders::FollowUps followUps;
        EXPECT_EQ(AnswerDecoders::DecodeAnswer(c.code, answer, 0, state, followUps), c.decoded) << c.name;
        if (!c.decoded) {
            EXPECT_TRUE(followUps.isEmpty()) << c.name;
            EXPECT_EQ(state.coefficients, before.coefficients) << c.name;
            EXPECT_EQ(state.settings, before.settings) << c.name;
            EXPECT_EQ(state.radio, before.radio) << c.name;
        }
    }

    // An extended device-information answer cut before its last switch byte.
    std::vector<uint8_t> extended(42, 0);
    // These two bytes make the answer count as the extended form, which needs all 42 data bytes.
    extended[16] = 0x40;
    extended[17] = 0xE2;
    DeviceIdentity id;
    DEVICE_BASE_SETTINGS base;
    bool other = false;
    // Passes 41 of the 42 bytes behind the 27 that precede the data, 68 in all. Answer() cannot be
    // used, because it would pad the array to 100 bytes and the cut would go unnoticed.
    EXPECT_FALSE(AnswerDecoders::DecodeDeviceInfo(QByteArray(reinterpret_cast<const char*>(extended.data()), 41)
                                                      .prepend(QByteArray(27, '\0')), id, base, other));
    // A refused answer must not mark the device information as read.
    EXPECT_FALSE(id.deviceInfoRead);
}

// The session keys are not part of the radio answer; decoding it only queues the command that
// reads them. Version 19 must queue nothing, version 20 exactly that one command.
TEST(AnswerDecoders, RadioAskForTheSessionKeysFromFirmware20)
{
    for (uint32_t version : {19u, 20u}) {
        DetectorState state = AtVersion(version);
        AnswerDecoders::FollowUps followUps;
        ASSERT_TRUE(AnswerDecoders::DecodeRadio(Answer({}), state, followUps));
        EXPECT_EQ(followUps, version >= 20 ? AnswerDecoders::FollowUps{NfcCmd::GetLoraKey} : AnswerDecoders::FollowUps{});
        // An answer of zeros must leave channel 1 switched off; the decoder may not assume that
        // the first channel is enabled.
        EXPECT_EQ(state.radio.u8(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelEnabled), 0);
    }
}
