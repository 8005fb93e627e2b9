#pragma once
// The window messages of the detector link, their payloads and the queued command record.
//
// A session reports to its owner only by these messages (platform/Messages.h). Every one is
// posted, also the ones the session "sends": a session thread never blocks on the owner's
// thread. Payload records travel inside the message, which owns them: the receiver reads them
// (or moves what it keeps out of them) during onMessage, and an undelivered message frees its
// payload. Messages go only to a living owner (IsWindow).
//
// | message               | wParam        | payload (lParam)  |
// | WM_MV_COMMAND_DONE    | CNFC_Device*  | CNFC_Command      |
// | WM_MV_PRESENCE        | CNFC_Device*  | none              |
// | WM_MV_LOG_LINE        | CNFC_Device*  | LOG_LINE_INFO     |
// | WM_MV_PROCEDURE       | CNFC_Device*  | PROCEDURE_INFO    |
// | WM_MV_EXCHANGE_FAILED | CNFC_Device*  | none              |
// The progress bar of the session gets SessionProgress::SetRange (lParam: low word lower, high
// word upper bound) and SessionProgress::SetPos (wParam: position), posted likewise.
//
// The session pointer in wParam identifies the sender; a receiver on the owner's thread may use
// it while the session lives (sessions are destroyed on that thread).

#include "link/Detector.h"
#include "link/MvGroupOp.h"

#include "platform/Messages.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class CNFC_Device;

constexpr UINT WM_MV_COMMAND_DONE = WM_USER + 8;       // 0x408
constexpr UINT WM_MV_PRESENCE = WM_USER + 9;           // 0x409
constexpr UINT WM_MV_LOG_LINE = WM_USER + 10;          // 0x40A
constexpr UINT WM_MV_PROCEDURE = WM_USER + 11;         // 0x40B
constexpr UINT WM_MV_EXCHANGE_FAILED = WM_USER + 15;   // 0x40F

// The progress bar's own message numbers (those of the platform's progress control).
struct SessionProgress {
    static constexpr UINT SetRange = WM_USER + 1;   // 0x401
    static constexpr UINT SetPos = WM_USER + 2;     // 0x402
};

// Why a command or procedure ended for its detector: the detector it was meant for has left the
// dock, or another one lies there now. None for every other outcome.
enum class DetectorFault : uint8_t { None = 0, DetectorLifted = 1, OtherDetector = 2 };

// One queued command. The session owns it while it is queued or running; the WM_MV_COMMAND_DONE
// message owns it afterwards.
struct CNFC_Command : MessagePayload {
    CNFC_Device* device = nullptr;   // the session that runs it
    uint32_t code = 0;               // command code
    QByteArray request;              // request data; empty for none
    QByteArray answer;               // (G + 1) x 32 + 4 bytes after the first attempt; empty before
    int32_t pageNumber = 0;          // log download only
    int32_t result = 0;              // 1 when the command succeeded
    QString reportText;              // empty: the command's name stands for it
    uint8_t reportFlag = 0;          // non-zero: the owner writes a report line about it
    int32_t reportRun = 0;           // the group run the report counts toward; 0 for none
    uint32_t reportSerial = 0;       // the detector's serial number when the report was set
    DetectorFault fault = DetectorFault::None;   // result 0 because the detector went or changed
    // The detector it is meant for, its poster's (CNFC_Device::PostCommand); number 0 for a
    // command posted before any detector was found.
    Detector detector;
    // With a fault: its request reached the detector whole, but its answer did not come. The
    // detector may have done it.
    bool mayBeDone = false;
    // Posted by a procedure's clean-up (what it puts back on the detector): one that its
    // detector's lift cut short is sent again when the same detector is laid again.
    bool cleanUp = false;
};

// A coloured log line (AddLogLine).
struct LOG_LINE_INFO : MessagePayload {
    QString text;
    COLORREF colour = 0;
    CNFC_Device* session = nullptr;
};

// A long procedure started (finished = 0) or ended (finished = 1).
struct PROCEDURE_INFO : MessagePayload {
    int32_t operation = GOP_CALIBRATE;   // MV_GROUP_OP, or GOP_ALARM_TEST
    int32_t finished = 0;
    QString text;                        // empty: the receiver's default result text
    // The session's number of the procedure (CNFC_Device::LastProcedureNumber), the same in its
    // start and its end; 0 for reports that no procedure of the session sends.
    uint32_t procedure = 0;
    // In an end: the procedure ended because its detector left the dock or another lies there.
    DetectorFault fault = DetectorFault::None;
    // The detector the procedure served (in its start and its end alike).
    Detector detector;
};
