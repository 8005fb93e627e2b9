#pragma once
// The description of one HID interface, as enumeration lists it.
//
// The path is kept exactly as the system gives it (on Linux a hidraw device node such as
// "/dev/hidraw3"; paths are case-sensitive, so nothing upper-cases them). It is both the
// interface's identity, compared exactly, and what opens it. A plain value: copies copy
// every field.

#include <cstdint>
#include <string>

struct HID_DEVICE_INFO {
    std::string path;
    std::wstring serialNumber;   // empty when the device gives none
    std::wstring manufacturer;   // empty when the device gives none
    std::wstring product;        // empty when the device gives none
    std::string description;     // UTF-8: the interface's product string, else the system's HID name
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0;
    uint16_t usagePage = 0;      // 0 when unknown
    uint16_t usage = 0;          // 0 when unknown
    int32_t interfaceNumber = 0; // the USB interface number; 0 when unknown
};
