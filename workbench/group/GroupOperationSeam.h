#pragma once
// What a group operation asks of the parts of the workbench that run long procedures and
// repeating page actions: the procedures (calibration, reset of the coefficient sets, firmware
// update, setting the units with a check, log download, the group terminal command) and the
// polling of the live-measurement page and the repeat of the MIPEX terminal page. The group
// operations (CGroupOperations) run the group loop, the report lines and the summaries; these
// steps belong to their own code and reach the loop only through this interface.
//
// The main window starts with CWorkbenchGroupSeam (WorkbenchGroupSeam.h), which starts the
// link's procedures. CRecordingGroupSeam records every call, starts nothing and answers with
// the values it was given; the group operations start with it, and tests install it
// (CGroupOperations::SetGroupSeam).
//
// Threads: user-interface thread only, called from the group operations.

#include "link/MvGroupOp.h"
#include "workbench/base/GroupSourceCopy.h"

#include <QList>
#include <QMap>
#include <QString>

class CNFC_Device;
struct MV_WND_ARRAY;

class CGroupOperationSeam {
public:
    virtual ~CGroupOperationSeam() = default;

    // What a run of code gives every target, taken from source when the run is asked for (see
    // GroupSourceCopy). The stand-in takes nothing.
    virtual GroupSourceCopy TakeSource(int /*code*/, CNFC_Device* /*source*/) { return {}; }
    // Codes 0, 1, 2, 4, 5 and 25: puts the procedure's own parameters from the run's copy into
    // the target's session (the source's too: what it holds now may not be what was asked for;
    // code 1 copies the reset choice too; no widget or progress target travels between
    // sessions: code 2 gives another target the bar of its own firmware page), then starts it
    // there. False when it did not start.
    virtual bool StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) = 0;
    // Codes 3 and 6: starts the page action on the target's page (3: with the run's terminal
    // text). False when the reader has no such page.
    virtual bool StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) = 0;
    // Kind 6: the reader polls and no stop was requested; kind 3: its repeat is on.
    virtual bool IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const = 0;
    // Kind 6: stops the reader's polling (at once when no command runs, else by a request);
    // kind 3: turns its repeat off.
    virtual void StopPageAction(int kind, MV_WND_ARRAY& set) = 0;
    // The session's result word of the procedure kind: 0 failed, 2 aborted, anything else
    // (1, 3 with a warning) succeeded.
    virtual int ProcedureResult(int kind, CNFC_Device* session) const = 0;
    // The session's error-reason text of its last procedure, cleared by taking it.
    virtual QString TakeErrorReason(CNFC_Device* session) = 0;
};

class CRecordingGroupSeam : public CGroupOperationSeam {
public:
    struct Call {
        QString what;                 // "procedure", "page", "stop"
        int code = 0;
        CNFC_Device* source = nullptr;
        int setId = 0;                // the target's reader set
    };

    bool StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override;
    bool StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override;
    bool IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const override;
    void StopPageAction(int kind, MV_WND_ARRAY& set) override;
    int ProcedureResult(int kind, CNFC_Device* session) const override;
    QString TakeErrorReason(CNFC_Device* session) override;

    QList<Call> calls;
    bool startResult = true;                 // what StartProcedure and StartPageAction answer
    QMap<int, bool> running;                 // (kind << 16 | set id) -> page action runs
    QMap<CNFC_Device*, int> results;         // result word per session (1 when missing)
    QMap<CNFC_Device*, QString> errorReasons;

    static int RunningKey(int kind, int setId) { return kind << 16 | setId; }
};
