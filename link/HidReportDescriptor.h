#pragma once
// Report lengths from a HID report descriptor, the way the system's HID parser counts them:
// the longest report of each direction, in bytes, plus one byte for the report id. That id
// byte is counted also when the device does not number its reports (byte 0 is then 0).
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

struct HidReportLengths {
    uint16_t input = 0;    // 0 when the descriptor has no input report
    uint16_t output = 0;   // 0 when the descriptor has no output report
    bool numbered = false; // the descriptor has a Report ID item
};

// Parses the short and long items of the descriptor; a truncated last item ends the parse.
// Lengths that do not fit 16 bits are cut to 65535.
HidReportLengths ParseHidReportLengths(const uint8_t* descriptor, size_t size);
