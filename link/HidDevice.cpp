/*
 * Wraps one HID interface as blocking calls that work on whole reports. Open gets a handle from
 * the backend and takes both report lengths from it; Read, Write and FlushInput then go through
 * that handle until Close drops it. Write drains waiting input before it sends, so a following
 * Read sees what arrived after the drain. Missing backend, closed device and failed open, close or
 * write are passed to errorCallback; a read that times out or fails shows only as a report of
 * zeros.
 */
#include "link/HidDevice.h"

#include "link/HidApi.h"
#include "link/HidLog.h"

#include <algorithm>
#include <cstring>
#include <utility>

HidDevice::HidDevice(const HID_DEVICE_INFO& info)
    : HidDevice(info, HidApi::ActiveBackend())
{
}

HidDevice::HidDevice(const HID_DEVICE_INFO& info, std::shared_ptr<HidBackend> backend)
    : m_info(info)
    , m_backend(std::move(backend))
{
}

HidDevice::~HidDevice()
{
    if (m_handle)
        m_handle->close();
}

bool HidDevice::Open()
{
    if (m_opened)
        return true;
    if (!m_backend) {
        reportError(DeviceNotInitialized);
        return false;
    }
    std::string reason;
    std::unique_ptr<HidBackendDevice> handle = m_backend->open(m_info.path, reason);
    if (!handle) {
        if (reason.empty())
            reason = "unknown reason";
        // The reason is part of the key, so a retry that fails for a new reason is logged again
        // while the same failure stays quiet.
        HidLogOnce("open:" + m_info.path + ":" + reason,
                   "cannot open the reader " + m_info.path + ": " + reason);
        reportError(DeviceCouldNotOpen);
        return false;
    }
    m_handle = std::move(handle);
    m_inputReportLength = m_handle->inputReportLength();
    // A backend reports 0 when it could not learn the length or the descriptor has no such report;
    // Read and Write size their buffers from these fields.
    if (m_inputReportLength == 0)
        m_inputReportLength = DefaultReportLength;
    m_outputReportLength = m_handle->outputReportLength();
    if (m_outputReportLength == 0)
        m_outputReportLength = DefaultReportLength;
    m_opened = true;
    return true;
}

bool HidDevice::Close()
{
    if (!m_backend) {
        reportError(DeviceNotInitialized);
        return false;
    }
    if (!m_opened)
        return true;
    // On failure the handle and m_opened stay as they are, so the caller can call Close again.
    if (!m_handle->close()) {
        reportError(DeviceCouldNotClose);
        return false;
    }
    m_handle.reset();
    m_opened = false;
    return true;
}

std::string HidDevice::Read(int timeoutMs)
{
    if (!m_backend) {
        reportError(DeviceNotInitialized);
        return {};
    }
    if (!m_opened) {
        reportError(DeviceNotOpened);
        return {};
    }
    const int timeout = timeoutMs > 0 ? timeoutMs : DefaultReadTimeoutMs;
    std::string report(m_inputReportLength, '\0');
    const int got = m_handle->read(reinterpret_cast<uint8_t*>(report.data()), report.size(), timeout);
    if (got <= 0)
        std::fill(report.begin(), report.end(), '\0');   // nothing in time, or the read failed
    return report;
}

int HidDevice::Write(const void* data, int length)
{
    if (!m_backend) {
        reportError(DeviceNotInitialized);
        return -1;
    }
    if (!m_opened) {
        reportError(DeviceNotOpened);
        return -1;
    }
    FlushInput();
    // With a 65-byte output report, 10 bytes of data go out followed by 55 zeros, and 100 bytes
    // are cut to the first 65.
    std::string report(m_outputReportLength, '\0');
    const size_t copied = data == nullptr || length <= 0
        ? 0
        : std::min(static_cast<size_t>(length), report.size());
    if (copied > 0)
        std::memcpy(report.data(), data, copied);
    const int written = m_handle->write(reinterpret_cast<const uint8_t*>(report.data()), report.size());
    if (written < 0) {
        reportError(DeviceWriteFailed);
        return -1;
    }
    return written;
}

void HidDevice::FlushInput()
{
    m_received.clear();
    if (!m_opened)
        return;
    std::string scratch(m_inputReportLength, '\0');
    // Time-out 0 makes this a poll that ends at the first empty or failed read; the limit ends it
    // for a device that keeps sending.
    for (int i = 0; i < FlushLimit; ++i) {
        if (m_handle->read(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), 0) <= 0)
            break;
    }
}

void HidDevice::reportError(int code)
{
    // Loaded once into a local, so a callback cleared by another thread between the test and the
    // call cannot lead to a null call.
    if (ErrorCallback callback = errorCallback.load())
        callback(this, HidError(code));
}
