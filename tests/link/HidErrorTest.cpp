/*
 * Checks the mapping from the HID layer's numeric codes to their texts, read both through
 * HidErrorText and through a HidError object, including a message of the caller's own and codes
 * that have no text.
 */
#include "link/HidError.h"

#include <gtest/gtest.h>

#include <string>

TEST(HidError, FixedTextsInCodeOrder)
{
    // A row's position is the value its code must have: DeviceNotInitialized stands at index 6, so
    // it must equal 6. Rows therefore follow the numeric order of the codes.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {ApiNotInitialized, "Api not initialized"},
        {ApiMonitoringThreadCreatingFailed, "Api monitoring thread creating failed"},
        {ApiMonitoringSetupError, "Api monitoring setup error"},
        {ApiMonitoringThreadStopped, "Api monitoring thread stopped"},
        {ApiNewDeviceCouldNotAdd, "Api new device could not add"},
        {ApiRemovedDeviceCouldNotFound, "Api removed device could not found in list"},
        {DeviceNotInitialized, "Device not initialized"},
        {DeviceCouldNotOpen, "Device could not open"},
        {DeviceCouldNotClose, "Device could not close"},
        {DeviceNotOpened, "Device not opened"},
        {DeviceWriteFailed, "Device write failed"},
        {DeviceFlushFailed, "Device flush failed"},
        {DeviceGetIndexStringFailed, "Device get index string failed"},
        {DeviceReportSendFailed, "Device report send failed"},
        {DeviceReportReceiveFailed, "Device report receive failed"},
        {DeviceReaderThreadCreatingFailed, "Device reader thread creating failed"},
        {DeviceReaderThreadParentNull, "Device reader thread's parent device is null"},
        {DeviceReaderThreadStopped, "Device reader thread stopped"},
    };
    // A code added without a row stops the test here, before the loop compares anything.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(HidErrorCodeCount));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].code, static_cast<int>(i));
        EXPECT_EQ(HidErrorText(cases[i].code), cases[i].text);
        const HidError error(cases[i].code);
        EXPECT_EQ(error.code(), cases[i].code);
        EXPECT_EQ(error.message(), cases[i].text);
    }
}

TEST(HidError, OwnMessageReplacesTheFixedText)
{
    // The given message stands alone, with no fixed text before or after it, while the code is
    // kept.
    const HidError error(DeviceCouldNotOpen, "/dev/hidraw3: Permission denied");
    EXPECT_EQ(error.code(), DeviceCouldNotOpen);
    EXPECT_EQ(error.message(), "/dev/hidraw3: Permission denied");
}

TEST(HidError, CodesOutsideTheTableHaveNoText)
{
    // Both edges of the table are probed: one below the first code, and the count itself, which is
    // one past the last.
    EXPECT_TRUE(HidErrorText(-1).empty());
    EXPECT_TRUE(HidErrorText(HidErrorCodeCount).empty());
    EXPECT_TRUE(HidError(99).message().empty());
}
