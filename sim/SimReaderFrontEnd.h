#pragma once
// The dock station's reader as the dock itself implements it: the controller and the RF front
// end behind the HID reports, and the ISO/IEC 15693 side of the tag in its field.
//
// Output reports (byte 0 the report id, the rest up to the report length, filler ignored):
//   01 cmd len data...  a front-end command: 02 ProtocolSelect (protocol 00 switches the field
//                       off, protocol 01 with one parameter byte selects ISO/IEC 15693 and
//                       switches it on), 04 SendRecv (data = the ISO/IEC 15693 request without
//                       its CRC); 01 55 is the echo and has no length.
//   02 cmd              a controller command (BC, B2, BD): done without data.
// Answers (the input report after its id, which repeats the output report's id):
//   00 00               done (ProtocolSelect, controller commands)
//   55                  echo
//   80 len resp.. crc crc status   the tag's response, with its CRC (LSB first) and a status
//                       byte 00; len counts the response and those three bytes
//   8x 00               an error of the front end (see the result constants)
//
// The tag's side: flags (bit 20 addressed: the 8-byte UID, least significant byte first,
// follows the command; bit 40 option: a block security status byte 00 before each block read),
// commands 20 Read Single Block, 21 Write Single Block, 23 Read Multiple Blocks and 2B Get
// System Information. A tag answers errors with flags 01 and an error code; a malformed or
// foreign-addressed request gets no response at all (front-end result 87).
//
// Pure functions of the report and the tag; any thread. The tag locks its own memory.

#include "sim/SimTag.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct SimFrontEndAnswer {
    std::vector<uint8_t> answer;        // the reader answer, without report id; never empty
    std::optional<bool> field;          // the RF field's new state when the report switched it
};

class SimReaderFrontEnd {
public:
    static constexpr uint8_t ReportFrontEnd = 0x01;
    static constexpr uint8_t ReportController = 0x02;

    static constexpr uint8_t CommandProtocolSelect = 0x02;
    static constexpr uint8_t CommandSendRecv = 0x04;
    static constexpr uint8_t CommandEcho = 0x55;
    static constexpr uint8_t ProtocolFieldOff = 0x00;
    static constexpr uint8_t ProtocolIso15693 = 0x01;

    static constexpr uint8_t ControllerCommands[] = {0xBC, 0xB2, 0xBD};

    static constexpr uint8_t ResultDone = 0x00;
    static constexpr uint8_t ResultEcho = 0x55;
    static constexpr uint8_t ResultTagResponse = 0x80;
    static constexpr uint8_t ResultUnknownCommand = 0x81;
    static constexpr uint8_t ResultInvalidLength = 0x82;
    static constexpr uint8_t ResultInvalidProtocol = 0x83;   // unknown protocol, or no field
    static constexpr uint8_t ResultAnswerTooLong = 0x86;     // the response does not fit a report
    static constexpr uint8_t ResultNoTagResponse = 0x87;

    static constexpr uint8_t IsoFlagAddressed = 0x20;
    static constexpr uint8_t IsoFlagOption = 0x40;
    static constexpr uint8_t IsoReadSingleBlock = 0x20;
    static constexpr uint8_t IsoWriteSingleBlock = 0x21;
    static constexpr uint8_t IsoReadMultipleBlocks = 0x23;
    static constexpr uint8_t IsoGetSystemInformation = 0x2B;
    static constexpr uint8_t IsoResponseError = 0x01;
    static constexpr uint8_t IsoErrorNotSupported = 0x01;
    static constexpr uint8_t IsoErrorBlockNotAvailable = 0x10;

    // The longest answer one input report of 64 bytes carries after its id.
    static constexpr size_t MaxAnswerLength = 63;

    // Answers one output report. `fieldOn` is the RF field's state before it; `tag` is the tag
    // that answers in the field, or null when none does (none laid, lifted, or mute).
    static SimFrontEndAnswer Answer(const uint8_t* report, size_t length, bool fieldOn, SimTag* tag);

    // The CRC of ISO/IEC 15693 frames: reflected polynomial 0x8408, preset FFFF, inverted.
    static uint16_t Iso15693Crc(const uint8_t* data, size_t length);

    // The tag's response to one request (flags, command, parameters), or nullopt when the tag
    // stays silent.
    static std::optional<std::vector<uint8_t>> TagResponse(const uint8_t* request, size_t length, SimTag& tag);
};
