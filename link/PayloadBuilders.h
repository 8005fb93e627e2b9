#pragma once
// The request data of the setting commands, built from the session's state blocks: packed
// little-endian byte images, laid out as the detector reads them. Each function mirrors the
// answer decoder of the matching read command where one exists.
//
// Pure functions of the state they are given; the session's builders (CNFC_Device) take its
// state lock and post the result. Any thread.

#include "link/DetectorState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace PayloadBuilders {

// SetTime: the local time packed as if it were UTC, and the daylight-saving switch.
QByteArray SetTime(uint32_t time, uint8_t autoDst);
QByteArray CoefficientSet(const DetectorState& state, uint32_t code);   // 6, 7, 8, 24, 54
QByteArray SetGasRange(const DetectorState& state);
QByteArray SetSensVRange(const DetectorState& state);
QByteArray SetAlarmSignalling(const DetectorState& state);
QByteArray SetSensStatus(const DetectorState& state);
QByteArray SetSettingsByte(const DetectorState& state);   // 57 bytes, 78 from feature 9
QByteArray SetRadio(const DetectorState& state);          // 24 bytes, 34 from feature 2
QByteArray SetLoraKey(const DetectorState& state);
QByteArray SetLoraOTAA(const DetectorState& state);

// The terminal command's code (9, 115 or 116 by the destination byte).
uint32_t TerminalCode(uint8_t destination);
// [length of text and end string][text][end string] of the trimmed terminal text; nullopt for
// an empty text or "@", and for a text longer than TerminalTextLimit (tooLong is then set).
// withCrc: whether the session sends the frame CRC, which takes 4 of the frame's bytes.
std::optional<QByteArray> TerminalRequest(const DetectorState& state, bool withCrc, bool* tooLong = nullptr);
// The most bytes of trimmed terminal text one request carries with an end string of endBytes:
// the length byte counts text and end (at most 255), and text, end and length byte together
// are request data of one mailbox frame.
int TerminalTextLimit(int endBytes, bool withCrc);

} // namespace PayloadBuilders
