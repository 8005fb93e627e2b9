#pragma once
// Decoding of the detector's answers into the session's state: pure functions over the answer
// array of a command (tag byte k at array byte 3 + k; answer data byte d at array byte 27 + d).
//
// Every decoder checks that the array holds the bytes it reads and returns false, leaving its
// outputs as they were, when it does not.
//
// Any thread; the caller guards the state it passes.

#include "link/DetectorState.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace AnswerDecoders {

constexpr size_t DataOffset = 27;   // array byte of answer data byte 0

// The firmware version number of the version bytes: minor, or for a major above 1
// major x 100 + minor - 100 (1.05 gives 5, 2.05 gives 105).
uint32_t FirmwareVersionNumber(uint8_t major, uint8_t minor);

// GetDeviceInfo: identity, versions, clock and switches, in the standard layout or, when data
// bytes 16..17 are 40 E2, the extended one. otherDetector is set when the identity had been
// read before and the serial number changed (the caller then clears the read flags).
bool DecodeDeviceInfo(const QByteArray& answer, DeviceIdentity& identity, DEVICE_BASE_SETTINGS& base,
                      bool& otherDetector);

// The commands a decoder asks to post after it (in order).
using FollowUps = QList<uint32_t>;

// Dispatch by code; every other code decodes nothing and passes. False: the answer could not
// be used (too short, an empty GetData, an empty log page); the state is then unchanged.
bool DecodeAnswer(uint32_t code, const QByteArray& answer, int pageNumber, DetectorState& state,
                  FollowUps& followUps);

bool DecodeAllCoef(const QByteArray& answer, DetectorState& state, FollowUps& followUps);
bool DecodeSettings(const QByteArray& answer, DetectorState& state);
bool DecodeRadio(const QByteArray& answer, DetectorState& state, FollowUps& followUps);
// The terminal answer: n at data 0, n text bytes (code page 1251) after it; an empty text when
// n reaches past the answer. DATAE2 answers are shown as hex; an "F" answer with the check
// flag set must be 0E, 68 characters, a CR and their XOR.
QString DecodeTerminalAnswer(const QByteArray& answer, const DetectorState& state);
// One 480-byte log page (page byte k at array byte 7 + k); false for an empty page.
bool DecodeLogPage(const QByteArray& answer, int pageNumber, DetectorState& state);

} // namespace AnswerDecoders
