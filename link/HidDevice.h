#pragma once
// One opened HID interface of a dock station: input and output reports with time-outs.
//
// A HidDevice copies its HID_DEVICE_INFO at construction and takes the process-wide backend of
// the ready HidApi that lives then (HidApi::ActiveBackend), or the backend it is given. Without
// a backend every operation fails with DeviceNotInitialized. The device keeps its backend alive,
// so it may outlive the HidApi.
//
// Reports: byte 0 is the report id. Read returns exactly one input report, always of the input
// report length, zero-filled after what arrived. Write pads or cuts the data to the output
// report length.
//
// Stale answers: FlushInput drains every input report that is already waiting in the system,
// and Write calls it before it sends, so a report that arrived after its reader gave up is
// never taken for the answer to the next request. The reader answers request by request, so
// nothing that belongs to the new request can be lost this way.
//
// Threads: not safe for concurrent use; the owning session serialises every call. The error
// callback runs on the calling thread. Never throws.

#include "link/HidBackend.h"
#include "link/HidDeviceInfo.h"
#include "link/HidError.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class HidDevice {
public:
    using ErrorCallback = void (*)(HidDevice* device, HidError error);

    // Report length when the device gives none (or 0), and Read's time-out when it is given 0
    // or less.
    static constexpr uint16_t DefaultReportLength = 64;
    static constexpr int DefaultReadTimeoutMs = 5000;
    // The most waiting reports one FlushInput drains (the system's own queue holds 64).
    static constexpr int FlushLimit = 256;

    explicit HidDevice(const HID_DEVICE_INFO& info);
    HidDevice(const HID_DEVICE_INFO& info, std::shared_ptr<HidBackend> backend);
    virtual ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // True when the interface is open afterwards (also when it already was). Failure:
    // DeviceNotInitialized without a backend, DeviceCouldNotOpen otherwise; the system's reason
    // is logged once per path and reason.
    bool Open();
    // True when the interface is closed afterwards (also when it was not open).
    bool Close();
    bool IsOpen() const { return m_opened; }

    // Waits up to timeoutMs (DefaultReadTimeoutMs when 0 or less) for one input report.
    // Returns the report, input-report-length bytes: zeros when nothing arrived in time or the
    // read failed (an unplugged device); empty only without a backend (DeviceNotInitialized)
    // or when the device is not open (DeviceNotOpened).
    std::string Read(int timeoutMs);

    // Drains waiting input, then sends the first min(length, output report length) bytes of
    // `data`, zero-padded to the output report length. Returns the bytes written or -1
    // (DeviceNotInitialized, DeviceNotOpened or DeviceWriteFailed). A negative length counts as 0.
    int Write(const void* data, int length);

    // Empties the queue of received reports and drains the reports waiting in the system (at
    // most FlushLimit). Does nothing when the device is not open.
    void FlushInput();

    uint16_t inputReportLength() const { return m_inputReportLength; }
    uint16_t outputReportLength() const { return m_outputReportLength; }
    const HID_DEVICE_INFO& info() const { return m_info; }

    std::atomic<ErrorCallback> errorCallback{nullptr};

private:
    void reportError(int code);

    std::unique_ptr<HidBackendDevice> m_handle;
    uint16_t m_inputReportLength = DefaultReportLength;
    uint16_t m_outputReportLength = DefaultReportLength;
    bool m_opened = false;
    // For a background reader; none runs, so it stays empty.
    std::deque<std::string> m_received;
    HID_DEVICE_INFO m_info;
    std::shared_ptr<HidBackend> m_backend;
};
