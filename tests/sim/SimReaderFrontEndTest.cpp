/*
 * Checks the simulated reader front end as a function from one output report to one answer,
 * without a dock or a device. Each request is built as raw bytes and passed to Answer together
 * with the field state and a tag, or null for none; back come the answer bytes and, when the
 * request switches the field, its new state. Tag replies are expected inside a reader frame with a
 * CRC, which is pinned separately by a known check value. The state kept between requests is the
 * tag's memory, so a write in one case can be seen after the others.
 */
#include "sim/SimReaderFrontEnd.h"
#include "sim/SimTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 64-byte output report: the frame, then the filler byte.
Bytes report(Bytes frame, uint8_t filler = 0xCC)
{
    // The filler is not zero by default, so a front end that read past the frame's own length
    // would meet bytes that change its answer.
    frame.resize(64, filler);
    return frame;
}

// Wraps a tag's response as the reader passes it on: 80, a length, the response, the CRC with its
// low byte first, and a closing zero. The length counts the response and those 3 last bytes:
// {0x00} gives length 4 and 6 bytes in all.
Bytes framed(const Bytes& response)
{
    // Sized first: inserting into a two-byte vector draws a false -Warray-bounds from GCC 12.
    Bytes answer(response.size() + 2);
    answer[0] = 0x80;
    answer[1] = static_cast<uint8_t>(response.size() + 3);
    std::copy(response.begin(), response.end(), answer.begin() + 2);
    const uint16_t crc = SimReaderFrontEnd::Iso15693Crc(response.data(), response.size());
    answer.push_back(static_cast<uint8_t>(crc));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    answer.push_back(0x00);
    return answer;
}

} // namespace

TEST(SimReaderFrontEnd, Iso15693CrcCheckValue)
{
    // The usual check input for CRC algorithms. framed() takes its CRC from the class under test,
    // so this outside value is what shows the algorithm itself to be right.
    const std::string check = "123456789";
    EXPECT_EQ(SimReaderFrontEnd::Iso15693Crc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x906E);
}

TEST(SimReaderFrontEnd, AnswersTheReaderFrames)
{
    SimTag tag(SimTag::MakeUid(0x01020304));
    // Each block starts with its own number, so a read answer shows which block it came from:
    // block 7 gives 07 A0 B0 C0.
    for (int b = 0; b < SimTag::BlockCount; ++b)
        tag.writeBlock(b, {static_cast<uint8_t>(b), 0xA0, 0xB0, 0xC0});

    struct Case {
        const char* name;
        Bytes report;
        bool fieldOn;
        bool tagPresent;
        Bytes answer;
        int field;   // -1 unchanged, 0 off, 1 on
    };
    // The third byte of a tag request counts the bytes after it, and the block count is sent less
    // one. FC with 07 asks for blocks 252 to 259, past 255, and the tag itself reports the error.
    // 00 with 0E asks for 15 blocks: 60 data bytes and a flags byte make a 66-byte answer, more
    // than 64, and the reader refuses with 86.
    const Case cases[] = {
        {"echo", report({0x01, 0x55}), false, true, {0x55}, -1},
        {"field on", report({0x01, 0x02, 0x02, 0x01, 0x0D}, 0), false, true, {0x00, 0x00}, 1},
        {"field on, 64 bytes with filler", report({0x01, 0x02, 0x02, 0x01, 0x0D}), true, false, {0x00, 0x00}, 1},
        {"field off", report({0x01, 0x02, 0x02, 0x00, 0x00}, 0), true, true, {0x00, 0x00}, 0},
        {"unknown protocol", report({0x01, 0x02, 0x02, 0x07, 0x00}), false, true, {0x83, 0x00}, -1},
        {"protocol 15693 without its parameter", report({0x01, 0x02, 0x01, 0x01}), false, true, {0x82, 0x00}, -1},
        {"controller BC", report({0x02, 0xBC}), false, false, {0x00, 0x00}, -1},
        {"controller B2", report({0x02, 0xB2}), false, false, {0x00, 0x00}, -1},
        {"controller BD", report({0x02, 0xBD}), false, false, {0x00, 0x00}, -1},
        {"unknown controller command", report({0x02, 0x10}), false, false, {0x81, 0x00}, -1},
        {"unknown front-end command", report({0x01, 0x09, 0x00}), false, false, {0x81, 0x00}, -1},
        {"unknown report id", report({0x05, 0x55}), false, false, {0x81, 0x00}, -1},
        {"length beyond the report", Bytes{0x01, 0x04, 0x09, 0x02, 0x23}, true, true, {0x82, 0x00}, -1},
        {"write block, field off", report({0x01, 0x04, 0x07, 0x02, 0x21, 0x05, 1, 2, 3, 4}, 0), false, true,
         {0x83, 0x00}, -1},
        {"write block, no tag", report({0x01, 0x04, 0x07, 0x02, 0x21, 0x05, 1, 2, 3, 4}, 0), true, false,
         {0x87, 0x00}, -1},
        {"write block", report({0x01, 0x04, 0x07, 0x02, 0x21, 0x05, 1, 2, 3, 4}, 0), true, true,
         framed({0x00}), -1},
        {"write block with too few data bytes: the tag stays silent", report({0x01, 0x04, 0x05, 0x02, 0x21, 0x05, 1, 2}, 0),
         true, true, {0x87, 0x00}, -1},
        {"read one block", report({0x01, 0x04, 0x03, 0x02, 0x20, 0x07}, 0), true, true,
         framed({0x00, 0x07, 0xA0, 0xB0, 0xC0}), -1},
        {"read block with option flag: security status first", report({0x01, 0x04, 0x03, 0x42, 0x20, 0x07}, 0),
         true, true, framed({0x00, 0x00, 0x07, 0xA0, 0xB0, 0xC0}), -1},
        {"read past the last block", report({0x01, 0x04, 0x04, 0x02, 0x23, 0xFC, 0x07, 0x00}, 0), true, true,
         framed({0x01, 0x10}), -1},
        {"read more than a report carries", report({0x01, 0x04, 0x04, 0x02, 0x23, 0x00, 0x0E, 0x00}, 0), true, true,
         {0x86, 0x00}, -1},
        {"unknown tag command", report({0x01, 0x04, 0x02, 0x02, 0x2C}, 0), true, true, framed({0x01, 0x01}), -1},
        {"addressed to another tag", report({0x01, 0x04, 0x0A, 0x22, 0x20, 1, 2, 3, 4, 5, 6, 7, 8}, 0), true, true,
         {0x87, 0x00}, -1},
        {"addressed to this tag", report({0x01, 0x04, 0x0B, 0x22, 0x20, 0x04, 0x03, 0x02, 0x01, 0x56, 0x4D, 0x02, 0xE0, 0x09}, 0),
         true, true, framed({0x00, 0x09, 0xA0, 0xB0, 0xC0}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimFrontEndAnswer answer =
            SimReaderFrontEnd::Answer(c.report.data(), c.report.size(), c.fieldOn, c.tagPresent ? &tag : nullptr);
        EXPECT_EQ(answer.answer, c.answer);
        // Folds the optional into the table's three values; has_value comes first, as an unchanged
        // field holds no bool to read.
        EXPECT_EQ(answer.field.has_value() ? (*answer.field ? 1 : 0) : -1, c.field);
    }
    EXPECT_EQ(tag.readBlock(5), (SimTag::Block{1, 2, 3, 4})) << "the write reached the tag";
}

TEST(SimReaderFrontEnd, ReadMultipleBlocksOfAGroup)
{
    SimTag tag;
    // Byte k of block b is b + k, cut to 8 bits, so a shifted block or byte shows. Block 255 holds
    // FF 00 01 02.
    for (int b = 0; b < SimTag::BlockCount; ++b)
        tag.writeBlock(b, {static_cast<uint8_t>(b), static_cast<uint8_t>(b + 1), static_cast<uint8_t>(b + 2),
                           static_cast<uint8_t>(b + 3)});
    // The first group, one in between and the last: 31 starts at block 248 and ends at 255, the
    // highest there is.
    for (int group : {0, 3, 31}) {
        SCOPED_TRACE(group);
        const Bytes request = report({0x01, 0x04, 0x04, 0x02, 0x23, static_cast<uint8_t>(8 * group), 0x07, 0x00, 0x00, 0x00}, 0);
        const SimFrontEndAnswer answer = SimReaderFrontEnd::Answer(request.data(), request.size(), true, &tag);
        // 24 hex is 36: one flags byte, 32 data bytes, 2 of CRC and the closing zero; the 2 are
        // code and length. Asserted, since the lines below index into the answer.
        ASSERT_EQ(answer.answer.size(), 2u + 0x24);
        EXPECT_EQ(answer.answer[0], 0x80);
        EXPECT_EQ(answer.answer[1], 0x24);
        EXPECT_EQ(answer.answer[2], 0x00);
        for (int i = 0; i < 32; ++i) {
            const int block = 8 * group + i / 4;
            EXPECT_EQ(answer.answer[3 + i], static_cast<uint8_t>(block + i % 4)) << i;
        }
    }
}

TEST(SimReaderFrontEnd, SystemInformationCarriesTheUidLeastSignificantFirst)
{
    SimTag tag(SimTag::MakeUid(0x0A0B0C0D));
    const Bytes request = report({0x01, 0x04, 0x02, 0x02, 0x2B});
    const SimFrontEndAnswer answer = SimReaderFrontEnd::Answer(request.data(), request.size(), true, &tag);
    ASSERT_GE(answer.answer.size(), 17u);
    EXPECT_EQ(answer.answer[0], 0x80);
    EXPECT_EQ(answer.answer[1], 0x12);
    EXPECT_EQ(answer.answer[2], 0x00);   // response flags
    // All four optional fields are present, so two one-byte fields follow the UID, and the memory
    // size comes at 14 and 15.
    EXPECT_EQ(answer.answer[3], 0x0F);   // information flags
    const Bytes uid(answer.answer.begin() + 4, answer.answer.begin() + 12);
    EXPECT_EQ(uid, (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x56, 0x4D, 0x02, 0xE0}));
    EXPECT_EQ(answer.answer[10], 0x02);
    EXPECT_EQ(answer.answer[11], 0xE0);
    // Both sizes are sent less one: FF stands for 256 blocks and 03 for 4 bytes.
    EXPECT_EQ(answer.answer[14], 0xFF) << "256 blocks";
    EXPECT_EQ(answer.answer[15], 0x03) << "of 4 bytes";
}
