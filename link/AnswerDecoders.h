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

} // namespace AnswerDecoders
