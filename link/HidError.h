#pragma once
// Error codes of the HID layer and the value that carries one to an error callback.
//
// A HidError is only ever built by the layer and handed by value to an error callback
// (HidApi's for codes 0 to 5, HidDevice's for codes 6 to 10); the layer never throws. The
// texts are fixed English constants, in code order; the callbacks may log or show them.

#include <string>
#include <string_view>

enum HidErrorCode : int {
    ApiNotInitialized = 0,
    ApiMonitoringThreadCreatingFailed = 1,
    ApiMonitoringSetupError = 2,
    ApiMonitoringThreadStopped = 3,
    ApiNewDeviceCouldNotAdd = 4,
    ApiRemovedDeviceCouldNotFound = 5,
    DeviceNotInitialized = 6,
    DeviceCouldNotOpen = 7,
    DeviceCouldNotClose = 8,
    DeviceNotOpened = 9,
    DeviceWriteFailed = 10,
    DeviceFlushFailed = 11,
    DeviceGetIndexStringFailed = 12,
    DeviceReportSendFailed = 13,
    DeviceReportReceiveFailed = 14,
    DeviceReaderThreadCreatingFailed = 15,
    DeviceReaderThreadParentNull = 16,
    DeviceReaderThreadStopped = 17,
};

inline constexpr int HidErrorCodeCount = 18;

// The fixed text of a code; an empty view for a code outside 0 to 17.
std::string_view HidErrorText(int code);

class HidError {
public:
    // An empty message takes the code's fixed text.
    explicit HidError(int code, std::string message = {});
    virtual ~HidError() = default;
    HidError(const HidError&) = default;
    HidError& operator=(const HidError&) = default;

    int code() const { return m_code; }
    const std::string& message() const { return m_message; }

private:
    int m_code;
    std::string m_message;
};
