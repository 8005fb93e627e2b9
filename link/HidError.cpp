/*
 * Maps error codes to fixed texts and builds the HidError value from a code and an optional
 * message of its own.
 */
#include "link/HidError.h"

#include <array>
#include <utility>

namespace {

// Indexed by code, so the order must match HidErrorCode. A surplus text does not compile, but a
// forgotten one leaves an empty view at the end.
constexpr std::array<std::string_view, HidErrorCodeCount> kTexts = {
    "Api not initialized",
    "Api monitoring thread creating failed",
    "Api monitoring setup error",
    "Api monitoring thread stopped",
    "Api new device could not add",
    "Api removed device could not found in list",
    "Device not initialized",
    "Device could not open",
    "Device could not close",
    "Device not opened",
    "Device write failed",
    "Device flush failed",
    "Device get index string failed",
    "Device report send failed",
    "Device report receive failed",
    "Device reader thread creating failed",
    "Device reader thread's parent device is null",
    "Device reader thread stopped",
};

} // namespace

std::string_view HidErrorText(int code)
{
    // The check comes before the cast, since a negative code would turn into a huge index.
    if (code < 0 || code >= HidErrorCodeCount)
        return {};
    return kTexts[static_cast<size_t>(code)];
}

HidError::HidError(int code, std::string message)
    : m_code(code)
    , m_message(message.empty() ? std::string(HidErrorText(code)) : std::move(message))
{
}
