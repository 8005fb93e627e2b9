#pragma once
// The detector's tag used as a mailbox: the request image that the session writes, the answer
// image that the detector writes over it, and the checks of an answer.
//
// Request image (tag bytes; n data bytes, c = 4 with a CRC, L = n + c):
//   0..3   capability container: 00 00 00 00 in the first write, E1 40 FF 01 written last
//   4      03 (NDEF message TLV)     5  L + 17 (TLV length)
//   6      D1 (record header)        7  01 (type length)       8  L + 13 (payload length)
//   9      'T'                       10 02 (text status)       11..12 "en"
//   13..16 frame length: 0 in the first write, L + 6 by the rewrite of block 3
//   17..18 command code, uint16      19..22 uint32 1
//   23..   data, then the standard CRC-32 of the data (uint32) when c = 4
//   23+L   FE, then zeros to the end of block B = (L + 24) / 4
// Write order: blocks 0..B, block 3 again as 6E lo(L+6) hi(L+6) 00, then block 0 = E1 40 FF 01.
//
// Answer image: byte 5 = Y, byte 17 = the code's low byte, byte 18 = 1 when ready, data at
// 24..Y+2 (byte 24 is the result byte of set commands), CRC-32 of the data at Y+3, FE at Y+7.
// The answer array keeps 3 zero bytes, the tag bytes read, and one zero byte: tag byte k is
// array byte 3 + k, answer data byte d is array byte 27 + d.
//
// Pure functions; any thread.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace TagMailbox {

constexpr uint8_t CapabilityContainer[4] = {0xE1, 0x40, 0xFF, 0x01};
constexpr size_t CodeOffset = 17;
constexpr size_t ReadyMarkOffset = 18;
constexpr uint8_t ReadyMark = 1;
constexpr size_t LengthOffset = 5;
constexpr size_t AnswerDataOffset = 24;
constexpr size_t AnswerArrayShift = 3;
constexpr uint8_t Terminator = 0xFE;
// The longest L (data plus CRC) whose TLV length L + 17 still fits one length byte (254; FF
// would announce the three-byte form).
constexpr int MaxFrameData = 254 - 17;
// The request data that one frame carries, with or without the 4 CRC bytes after it.
constexpr int MaxRequestData(bool withCrc) { return MaxFrameData - (withCrc ? 4 : 0); }
// The tag's last block group (256 blocks of 4 bytes, 8 blocks a group).
constexpr int TagLastGroup = 31;
// The last group an answer of TLV length y reaches (its FE at tag byte y + 7), within the tag.
constexpr int AnswerLastGroup(uint8_t y)
{
    const int group = (int(y) + 7) / 32;
    return group < TagLastGroup ? group : TagLastGroup;
}

struct RequestImage {
    QByteArray bytes;        // blocks 0..lastBlock as written first
    int lastBlock = 0;       // B
    int frameLength = 0;     // L + 6
    uint8_t block3Rewrite[4] = {0x6E, 0, 0, 0};
};

// The request image of one command, or nullopt when data plus CRC exceed MaxFrameData bytes
// (such an image cannot be written well-formed).
std::optional<RequestImage> BuildRequestImage(uint32_t code, const QByteArray& data, bool withCrc);

// The last block group read back for a command (groups 0..G). Terminal commands read 7 groups
// when the terminal text is "const?" or "tabz" (case ignored), else 3.
int LastGroup(uint32_t code, const QString& terminalText);

enum class CheckKind { Set, SetWithResult, Switch, Frame };
CheckKind AnswerCheckKind(uint32_t code);

// The answer check of a command: its array as read, and its request (the switch commands
// compare the echo with the first request byte; no request compares with 0). A frame answer
// whose array is shorter than Y + 11 bytes fails: the worker reads the groups that the length
// byte asks for (AnswerLastGroup) before it checks, so a length still beyond the array is a
// damaged one.
bool CheckAnswer(uint32_t code, const QByteArray& answer, const QByteArray& request);

// The tag byte k of an answer array; 0 beyond it.
uint8_t TagByte(const QByteArray& answer, size_t k);

} // namespace TagMailbox
