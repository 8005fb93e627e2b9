/*
 * All state sits in the one FakeHidBackend. The devices and monitors it hands out keep a reference
 * to it and consult its script or queue on every call, so a test can change their behaviour after
 * creating them, and the backend must outlive them. The mutex guards the enumeration record and
 * the hot-plug queue, which a monitoring thread shares with the test. Device reads and writes take
 * no lock, so they belong on one thread at a time.
 */
#pragma once
// A scripted HID backend for the HID layer's own tests: a fixed enumeration, scripted open
// results and a hot-plug queue the test fills.

#include "link/HidBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One script serves every device the backend opens, whatever its path. Reopening does not rewind
// it: a report that was read is gone.
struct FakeDeviceScript {
    uint16_t inputLength = 64;
    uint16_t outputLength = 64;
    bool closeFails = false;
    bool writeFails = false;
    std::deque<std::vector<uint8_t>> input;   // reports waiting to be read
};

class FakeHidBackend : public HidBackend {
public:
    bool ready = true;
    std::vector<HID_DEVICE_INFO> devices;
    FakeDeviceScript script;
    std::string openFailure;   // non-empty: open fails with this reason

    // Observations.
    int openCalls = 0;
    int enumerateCalls = 0;
    uint16_t lastVendorId = 0;
    uint16_t lastProductId = 0;
    std::vector<std::vector<uint8_t>> written;
    std::vector<int> readTimeouts;
    // Stays -1 until some monitor has begun a wait, so it also tells whether a monitoring thread
    // ever ran.
    int monitorWaitTimeout = -1;

    bool isReady() const override { return ready; }
    std::string notReadyReason() const override { return ready ? "" : "fake backend switched off"; }

    std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++enumerateCalls;
        lastVendorId = vendorId;
        lastProductId = productId;
        return devices;
    }

    // Only declared here, because the body needs the complete FakeHidDevice, which is defined
    // further down.
    std::unique_ptr<HidBackendDevice> open(const std::string& path, std::string& failureReason) override;

    std::unique_ptr<HidHotplugMonitor> createMonitor() override;

    void pushEvent(HidHotplugEvent::Kind kind, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({kind, path});
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<HidHotplugEvent> events;
    // A latch, not a pulse: an interrupt that comes before the wait is remembered until the next
    // waitForEvent consumes it.
    bool interrupted = false;
    bool monitorFails = false;
};

class FakeHidDevice : public HidBackendDevice {
public:
    explicit FakeHidDevice(FakeHidBackend& backend)
        : m_backend(backend)
    {
    }
    uint16_t inputReportLength() const override { return m_backend.script.inputLength; }
    uint16_t outputReportLength() const override { return m_backend.script.outputLength; }
    // Never sleeps. The timeout is just recorded, and an empty script returns 0 at once, as an
    // expired wait would.
    int read(uint8_t* buffer, size_t length, int timeoutMs) override
    {
        m_backend.readTimeouts.push_back(timeoutMs);
        if (m_backend.script.input.empty())
            return 0;
        std::vector<uint8_t> report = m_backend.script.input.front();
        m_backend.script.input.pop_front();
        // The report has already left the queue, so whatever does not fit in the buffer is lost,
        // not kept for the next read.
        const size_t n = std::min(length, report.size());
        std::copy_n(report.begin(), n, buffer);
        return static_cast<int>(n);
    }
    int write(const uint8_t* data, size_t length) override
    {
        if (m_backend.script.writeFails)
            return -1;
        m_backend.written.emplace_back(data, data + length);
        return static_cast<int>(length);
    }
    bool close() override { return !m_backend.script.closeFails; }

private:
    FakeHidBackend& m_backend;
};

class FakeHidMonitor : public HidHotplugMonitor {
public:
    explicit FakeHidMonitor(FakeHidBackend& backend)
        : m_backend(backend)
    {
    }
    bool waitForEvent(int timeoutMs, HidHotplugEvent& event) override
    {
        std::unique_lock<std::mutex> lock(m_backend.mutex);
        m_backend.monitorWaitTimeout = timeoutMs;
        // The predicate is tested before sleeping, so an event or interrupt that arrived earlier
        // ends the wait at once.
        m_backend.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return m_backend.interrupted || !m_backend.events.empty(); });
        // An interrupt wins over waiting events. It clears the latch and leaves the queue alone,
        // so the next call can still deliver them. The caller gets the same false for an interrupt
        // and for a timeout.
        if (m_backend.interrupted || m_backend.events.empty()) {
            m_backend.interrupted = false;
            return false;
        }
        event = m_backend.events.front();
        m_backend.events.pop_front();
        return true;
    }
    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_backend.mutex);
        m_backend.interrupted = true;
        m_backend.changed.notify_all();
    }

private:
    FakeHidBackend& m_backend;
};

// The path is ignored; openFailure alone decides. The call is counted before that check, so failed
// attempts count too.
inline std::unique_ptr<HidBackendDevice> FakeHidBackend::open(const std::string&, std::string& failureReason)
{
    ++openCalls;
    if (!openFailure.empty()) {
        failureReason = openFailure;
        return nullptr;
    }
    return std::make_unique<FakeHidDevice>(*this);
}

inline std::unique_ptr<HidHotplugMonitor> FakeHidBackend::createMonitor()
{
    if (monitorFails)
        return nullptr;
    return std::make_unique<FakeHidMonitor>(*this);
}

// The default ids are ones that HidApi's Enumerate(0, 0) accepts, so a test passes other ids to
// get a foreign device.
inline HID_DEVICE_INFO MakeInfo(const std::string& path, uint16_t vid = 0x0483, uint16_t pid = 0xD0D0,
                                uint16_t usage = 1)
{
    HID_DEVICE_INFO info;
    info.path = path;
    info.vendorId = vid;
    info.productId = pid;
    info.usagePage = 0xFF00;
    info.usage = usage;
    return info;
}
