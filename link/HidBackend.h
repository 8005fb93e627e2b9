#pragma once
// The interface below HidApi and HidDevice: one implementation per kind of dock station.
//
// Two implementations exist: the hidraw backend of this folder (real readers through
// libhidapi-hidraw and libudev) and the simulated dock station of sim/, which implements this
// header and nothing else of link/. The HID layer picks one at run time (see HidApi.h); the
// backend never calls back into the layer except through the monitor it hands out.
//
// Reports: byte 0 of every report, in both directions, is the report id (0 for a device that
// does not number its reports); report lengths count that byte.
//
// Errors: no operation throws; failures are results.

#include "link/HidDeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One opened interface. Not safe for concurrent use: its owner (one HidDevice, serialised by
// its session) calls it from one thread at a time. It keeps whatever it needs of its backend
// alive, so it may outlive the backend object's other owners.
class HidBackendDevice {
public:
    virtual ~HidBackendDevice() = default;   // closes the interface if close() was not called

    // Report lengths in bytes including the report id byte; 0 when the device does not say.
    virtual uint16_t inputReportLength() const = 0;
    virtual uint16_t outputReportLength() const = 0;

    // Waits up to timeoutMs (0 or less: only looks) for one input report and copies at most `length`
    // bytes of it into `buffer`, the report id first. Returns the bytes copied, 0 on time-out,
    // -1 when the interface failed or is gone. Reports queue in the system while nobody reads.
    virtual int read(uint8_t* buffer, size_t length, int timeoutMs) = 0;

    // Sends one output report of `length` bytes, the report id first. Returns the bytes
    // written or -1. Blocks until the system has taken the report.
    virtual int write(const uint8_t* data, size_t length) = 0;

    // Closes the interface; true when it is closed afterwards (also when it already was).
    virtual bool close() = 0;
};

struct HidHotplugEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    std::string path;   // exactly as enumeration gives it
};

// A source of arrival and removal events. Created on the thread that constructs the HidApi,
// then handed to its monitoring thread, which alone waits on it and destroys it; interrupt()
// may be called from any thread. Events from its creation on are kept for the first wait.
class HidHotplugMonitor {
public:
    virtual ~HidHotplugMonitor() = default;

    // Waits up to timeoutMs for the next event. True with `event` filled; false on time-out,
    // on interrupt() and on a failure of the source (the caller simply waits again).
    virtual bool waitForEvent(int timeoutMs, HidHotplugEvent& event) = 0;

    // Makes the running waitForEvent, or else the next one, return false at once.
    virtual void interrupt() = 0;
};

// Thread contract: enumerate() and open() may be called from any thread, also at the same time
// (the caller's thread and the monitoring thread both enumerate); the implementation locks what
// it shares.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // True when the backend can work at all (for hidraw: the HID library is loaded and every
    // entry point it needs resolved). A backend that is not ready enumerates nothing and opens
    // nothing; notReadyReason() says why, for the log.
    virtual bool isReady() const = 0;
    virtual std::string notReadyReason() const = 0;

    // The interfaces present with these vendor and product ids, in the system's order. The
    // same path may appear more than once (one entry per top-level usage); the layer keeps the
    // first.
    virtual std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) = 0;

    // Opens the interface with this path for reading and writing. Null on failure, with a
    // short reason in UTF-8 in `failureReason` (the system's, in the program's language).
    virtual std::unique_ptr<HidBackendDevice> open(const std::string& path,
                                                   std::string& failureReason) = 0;

    // A new event source, or null when it cannot be set up.
    virtual std::unique_ptr<HidHotplugMonitor> createMonitor() = 0;
};
