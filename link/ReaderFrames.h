#pragma once
// The output reports that the session sends to a dock station's RF front end (report id 1)
// and controller (report id 2), and the layout of the reader's answer.
//
// Frames are given exactly as they go out; HidDevice::Write pads them with zeros to the output
// report length. The worker sends the field switches as 5 bytes and block writes and group
// reads as 10; the presence monitor sends 64-byte frames filled with CC. Both fillers are part
// of the frames as sent.
//
// Reader answer (the input report without its id byte, 63 bytes kept in a 64-byte buffer):
//   byte 0  result: 80 a tag response follows, 00 done (ProtocolSelect), 55 echo; others errors
//   byte 1  number of bytes that follow
//   byte 2  the tag's response flags, then its data, then three bytes of the front end
//           (so 80 04 answers a block write and 80 24 a read of eight blocks, data at 3..34);
//           Get System Information carries the UID at bytes 4..11, least significant byte first.
//
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ReaderFrame {

constexpr uint8_t Filler = 0xCC;
constexpr size_t PaddedLength = 64;
constexpr size_t BlockFrameLength = 10;

using Short = std::array<uint8_t, 5>;
using Block = std::array<uint8_t, BlockFrameLength>;
using Padded = std::array<uint8_t, PaddedLength>;

// ProtocolSelect: ISO/IEC 15693 with parameter 0D (the field goes on), or protocol 0 (off).
constexpr Short FieldOn = {0x01, 0x02, 0x02, 0x01, 0x0D};
constexpr Short FieldOff = {0x01, 0x02, 0x02, 0x00, 0x00};

// SendRecv Write Single Block (flags 02, command 21) of block b with four data bytes.
Block WriteSingleBlock(uint8_t block, const uint8_t data[4]);
// SendRecv Read Multiple Blocks (flags 02, command 23) of eight blocks from 8 x group; the
// three zeros after the declared length are part of the frame.
Block ReadMultipleBlocks(uint8_t group);

// The frame's bytes followed by CC up to 64 bytes.
Padded PadWithFiller(const uint8_t* frame, size_t length);
Padded FieldSwitchPadded(bool on);
Padded GetSystemInformation();            // 01 04 02 02 2B + CC
Padded Echo();                            // 01 55 + CC
Padded ControllerCommand(uint8_t command);// 02 cmd + CC

constexpr uint8_t ControllerCommands[3] = {0xBC, 0xB2, 0xBD};

// Reader answer layout.
constexpr size_t AnswerLength = 64;
constexpr uint8_t ResultDone = 0x00;
constexpr uint8_t ResultEcho = 0x55;
constexpr uint8_t ResultTagResponse = 0x80;
constexpr uint8_t ResultNoTagResponse = 0x87;  // no tag answered: none lies in the field
constexpr uint8_t WriteAnswerLength = 0x04;
constexpr uint8_t ReadAnswerLength = 0x24;
constexpr size_t ReadDataOffset = 3;          // first data byte of a block-group read
constexpr size_t GroupBytes = 32;             // eight blocks of four bytes
constexpr size_t UidOffset = 4;               // eight bytes, least significant first
constexpr uint8_t UidManufacturer = 0x02;     // answer byte 10
constexpr uint8_t UidIso15693 = 0xE0;         // answer byte 11

} // namespace ReaderFrame
