/*
 * Lays out a command's request as the tag's memory image and judges the answer read back from the
 * tag. The command code drives both ends: LastGroup gives the last block group for its answer, and
 * AnswerCheckKind picks the test that CheckAnswer applies. Nothing is kept between calls.
 */
#include "link/TagMailbox.h"

#include "framework/core/Crc32.h"
#include "framework/core/TextUtils.h"

#include <algorithm>

namespace TagMailbox {

namespace {

// Stores the least significant byte first whatever the host's order, so 1 becomes 01 00 00 00. The
// array must already reach at + 3.
void PutU32(QByteArray& bytes, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

} // namespace

std::optional<RequestImage> BuildRequestImage(uint32_t code, const QByteArray& data, bool withCrc)
{
    const int n = int(data.size());
    // Empty data gets no checksum even when withCrc is set.
    const int c = withCrc && n > 0 ? 4 : 0;
    const int L = n + c;
    if (L > MaxFrameData)
        return std::nullopt;
    RequestImage image;
    // One data byte with checksum gives L = 5: last block 7, 32 bytes in all, terminator at byte
    // 28 and frame length 11.
    image.lastBlock = (L + 24) / 4;
    image.frameLength = L + 6;
    image.bytes = QByteArray((image.lastBlock + 1) * 4, '\0');
    QByteArray& b = image.bytes;
    b[4] = char(0x03);
    // This length counts from byte 6 up to the terminator, the one at byte 8 from byte 10. Each
    // has a single byte, so the limit on L must keep L + 17 within it.
    b[5] = char(L + 17);
    b[6] = char(0xD1);
    b[7] = char(0x01);
    b[8] = char(L + 13);
    b[9] = 'T';
    b[10] = char(0x02);
    b[11] = 'e';
    b[12] = 'n';
    b[17] = char(uint8_t(code));
    b[18] = char(uint8_t(code >> 8));
    PutU32(b, 19, 1);
    std::copy(data.begin(), data.end(), b.begin() + 23);
    if (c == 4)
        PutU32(b, 23 + n, g_crc32.Calc(data));
    b[23 + L] = char(Terminator);
    // The frame length goes only here; bytes 13 and 14 of the image itself stay zero.
    image.block3Rewrite[1] = uint8_t(image.frameLength);
    image.block3Rewrite[2] = uint8_t(image.frameLength >> 8);
    return image;
}

int LastGroup(uint32_t code, const QString& terminalText)
{
    switch (code) {
    case 5: return 9;
    case 6: case 7: case 8: case 24: case 54: return 1;
    case 9: case 115: case 116:
        return CompareTextNoCase(terminalText, QStringLiteral("const?")) == 0
                || CompareTextNoCase(terminalText, QStringLiteral("tabz")) == 0
            ? 6 : 2;
    case 16: return 3;
    case 20: case 45: return 4;
    case 72: case 102: return 5;
    case 55: return 5;
    default: return 2;
    }
}

CheckKind AnswerCheckKind(uint32_t code)
{
    switch (code) {
    case 3: case 6: case 7: case 8: case 17: case 19: case 24: case 38: case 39: case 40:
    case 43: case 45: case 47: case 49: case 53: case 54: case 56: case 64: case 68: case 70:
    case 71: case 73: case 80: case 82: case 85: case 103: case 113: case 114:
        return CheckKind::Set;
    case 23: case 36:
        return CheckKind::SetWithResult;
    case 34: case 35: case 37: case 66: case 67:
        return CheckKind::Switch;
    // A code not listed above must bring a full frame with length, terminator and checksum.
    default:
        return CheckKind::Frame;
    }
}

uint8_t TagByte(const QByteArray& answer, size_t k)
{
    const size_t at = k + AnswerArrayShift;
    // A byte past the end reads as 0, so a short answer can be tested without a bounds check at
    // each caller.
    return at < size_t(answer.size()) ? uint8_t(answer[qsizetype(at)]) : 0;
}

bool CheckAnswer(uint32_t code, const QByteArray& answer, const QByteArray& request)
{
    const bool echo = TagByte(answer, CodeOffset) == uint8_t(code);
    const uint8_t result = TagByte(answer, AnswerDataOffset);
    switch (AnswerCheckKind(code)) {
    case CheckKind::Set:
        return echo;
    case CheckKind::SetWithResult:
        return echo && result == 1;
    case CheckKind::Switch:
        // The answer must repeat the request's first byte, or 0 when the request was empty.
        return echo && result == (request.isEmpty() ? 0 : uint8_t(request[0]));
    case CheckKind::Frame:
        break;
    }
    const size_t y = TagByte(answer, LengthOffset);
    // The smallest length, 22, means one data byte, the checksum at tag bytes 25 to 28 and the
    // terminator at 29. Anything less would leave no data or wrap the unsigned subtraction below.
    if (size_t(answer.size()) < y + 11 || y < 22 || TagByte(answer, y + 7) != Terminator)
        return false;
    const size_t dataStart = AnswerArrayShift + AnswerDataOffset;
    const size_t dataLength = y - 21;
    const uint32_t crc = g_crc32.Calc(answer.constData() + dataStart, dataLength);
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= uint32_t(TagByte(answer, y + 3 + size_t(i))) << (8 * i);
    return crc == stored;
}

} // namespace TagMailbox
