#pragma once
// The long procedures of a detector session: their parameter and result records, the
// bootloader's patterns as this project defines them, and the pure helpers of the firmware
// image and the log area.
//
// Threads: the records are plain values owned by the session (CNFC_Device::CalibrationParams,
// CNFC_Device::ProcedureFields). The workbench fills them on its thread while no procedure
// runs; the procedure thread owns them from its start until its end message
// (WM_MV_PROCEDURE with finished = 1), after which the workbench reads the results. The
// polling flags are atomics, since the workbench's timer and the procedure threads both look
// at them. The helpers are pure functions; any thread.

#include "link/DetectorFlash.h"

#include "platform/Messages.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

// Channel indexes of the calibration arrays: 1 O2 (or the electrochemical sensor in its slot),
// 2 CO, 3 H2S, 4 CH4. Element 0 is not used.
struct CALIBRATION_PARAMS {
    enum Channel : int { ChannelO2 = 1, ChannelCo = 2, ChannelH2s = 3, ChannelCh4 = 4 };
    enum Result : int { ResultError = 0, ResultDone = 1, ResultAborted = 2, ResultWarnings = 3 };
    enum Limit : int { LimitInitOfs = 0, LimitInitAmp = 1, LimitTarOfs = 2, LimitTarAmp = 3 };

    double offsetWork[4] = {0, 0, 0, 0};
    double gainWork[4] = {0, 0, 0, 0};
    double measurements[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    double waitSeconds = 0.0;        // before each measurement
    uint32_t targets[5] = {0, 0, 0, 0, 0};   // raw units (display value x channel divisor)
    int32_t result = ResultError;
    double lowerLimits[4] = {0, 0, 0, 0};    // InitOfs, InitAmp, TarOfs, TarAmp
    double upperLimits[4] = {0, 0, 0, 0};
    double gainLimit = 7.0;
    uint8_t selected[5] = {0, 0, 0, 0, 0};
    uint8_t done[5] = {0, 0, 0, 0, 0};
    uint8_t zeroMode = 0;            // 1 zero calibration, 0 span calibration
    uint8_t groupFlag = 0;           // set by the workbench for a group start; not read here
    uint8_t running = 0;
};

// The other procedures' inputs and results.
struct ProcedureFields {
    // Reset: bits 8 O2/E-Chem set, 1 CO set, 2 H2S set, 4 MIPEX zero (CH4).
    uint32_t resetChoice = 0;
    int resetResult = 0;
    // Alarm test: channel mask 1 CO, 2 H2S, 8 O2 (4 is refused); threshold 0 first, else second.
    uint32_t alarmTestChannel = 0;
    uint8_t alarmTestThreshold = 0;
    int alarmTestResult = 0;
    // Polling.
    std::atomic<uint8_t> polling{0};
    std::atomic<uint8_t> pollingStopRequest{0};
    std::atomic<uint8_t> pollWithTerminal{0};
    // Log download: order (1 oldest page first), result (0 failed, 1 done, 2 aborted).
    bool logForward = true;
    bool logAppend = false;
    int logResult = 0;
    // Firmware update: the image file and the result (1 done, 0 otherwise).
    QString firmwarePath;
    int firmwareResult = 0;
    HWND firmwareProgressBar = nullptr;   // may be null; gets SessionProgress messages
    // The result text a procedure leaves for the workbench (calibration reasons and warnings).
    QString resultText;
};

// The bootloader's patterns. The detector maker's values are not known to this project; these
// are the project's own choice, and the simulated bootloader keeps its own copy of the same
// values. Real detectors answer only once the maker's values replace them.
namespace BootloaderPattern {
// Written into tag block 0 to ask the running firmware to start its bootloader.
constexpr std::array<uint8_t, 4> Wake = {0xB7, 0x1E, 0x0A, 0xDE};
// Placed by the running bootloader at tag bytes 0..3.
constexpr std::array<uint8_t, 4> Answer = {0xB1, 0x0A, 0xDE, 0xD0};
} // namespace BootloaderPattern

// The bootloader's requests and answers that the protocol fixes.
namespace BootloaderFrame {
constexpr uint8_t ReadRequest[2] = {0xA2, 0xB2};      // then the low two address bytes
constexpr uint8_t BlockRequest[2] = {0xB0, 0xA0};     // then the block number, uint16
constexpr uint8_t BlockAck[2] = {0xB1, 0xA1};         // then the block number, uint16
constexpr uint8_t EraseRequest[4] = {0xC0, 0xD0, 0x00, 0x00};
constexpr uint8_t EraseDone[2] = {0xC1, 0xD1};
constexpr uint8_t Closing[2] = {0xE0, 0xF0};          // then the three version characters
constexpr uint8_t Leave[4] = {0x55, 0x88, 0x00, 0x00};
} // namespace BootloaderFrame

namespace LogArea {
constexpr int FirstPage = 21;
constexpr int LastPage = 546;
constexpr int PageBytes = 480;
constexpr uint32_t FirstAddress = 32;     // page p starts at 480 x p + 32
constexpr size_t PageTagOffset = 4;       // tag bytes 4..483, CRC-32 at 484..487
// The count the progress line names: both passes together read every page of the area once,
// so a whole download ends on "526 of 526", never one past its total.
constexpr int AnnouncedPages = LastPage - FirstPage + 1;

constexpr uint32_t PageAddress(int page) { return uint32_t(PageBytes) * uint32_t(page) + FirstAddress; }
// The page of the log position, clamped to the log area: an erased or garbage position must
// not send the download outside it.
constexpr int PositionPage(uint32_t position)
{
    const uint32_t page = position / uint32_t(PageBytes);
    return page < uint32_t(FirstPage) ? FirstPage : page > uint32_t(LastPage) ? LastPage : int(page);
}
// The log record format class of a firmware version number.
constexpr int FormatClass(uint32_t version) { return version < 50 ? 0 : version < 80 ? 1 : version < 99 ? 2 : 3; }
} // namespace LogArea

namespace FirmwareImage {
constexpr size_t BlockBytes = DetectorFlash::BlockBytes;
constexpr size_t FrameBytes = 392;        // sent: request code, number, data, CRC
constexpr int FrameTagBlocks = 98;        // tag blocks 0..97
constexpr size_t MinimumBytes = 4;
// The largest image the detector's program flash takes in whole frames (DetectorFlash.h).
constexpr size_t MaximumBytes = DetectorFlash::MaximumImageBytes;
// The version characters when the image carries no usable tag.
constexpr char DefaultVersion[4] = "129";

// Blocks of an image of `length` bytes.
constexpr size_t BlockCount(size_t length) { return (length + BlockBytes - 1) / BlockBytes; }
// The three version characters of the image's "SWH" tag: the first "SWH" that begins at least
// four bytes before the end starts a text ending at its first zero byte or the image's end;
// "SWH" and "LWS" are removed, "HWSSWL" becomes ".", then every "." is removed. A result of
// fewer than three characters falls back to the default "129".
QByteArray VersionCharacters(const QByteArray& image);
// The same three characters, or empty when the image has no tag that yields three.
QByteArray TaggedVersion(const QByteArray& image);
// Whether the image names the version the detector is given: its tag yields three digits
// (the detector reads them as major, minor tens and minor units). An image without one is
// no firmware image, and is refused before the detector's program is erased.
bool HasVersion(const QByteArray& image);
// The frame of block n: B0 A0, n (uint16 LE), 384 image bytes (zero past the end), CRC-32 of
// the first 388 bytes (LE). 392 bytes.
QByteArray BlockFrame(const QByteArray& image, uint16_t block);
} // namespace FirmwareImage
