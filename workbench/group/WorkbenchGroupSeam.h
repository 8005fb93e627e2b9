#pragma once
// CWorkbenchGroupSeam, the group-operation seam the main window runs with: it starts the long
// procedures of the detector link on each target (0 calibration, 1 reset of the coefficient
// sets, 2 firmware update, 4 units with a check, 5 log download, 25 the group terminal
// command) after copying the procedure's parameters from the source session, and answers the
// result words and error reasons from the sessions.
//
// What a run gives its targets is taken from the source once, when the run is asked for
// (TakeSource), and every target gets that copy, the source too: the run hands out its steps
// one reader a turn, the technician may type or send on the source meanwhile, and once the
// source's own procedure runs, its thread owns and changes its records (the calibration clears
// the selection of finished channels).
//
// The group terminal command (25) and the repeat (3) run through the reader's MIPEX terminal
// page, which keeps their bookkeeping, and the polling (6) through its live-measurement page;
// the firmware update (2) gives each target the bar of its own firmware page.
//
// Threads: user-interface thread only (called by the group operations).

#include "link/DetectorState.h"
#include "link/Procedures.h"
#include "workbench/group/GroupOperationSeam.h"

class CMVGraphDlg;
class CMVMipexDlg;
class CPageHost;

class CWorkbenchGroupSeam : public CGroupOperationSeam {
public:
    // window finds a reader's pages by its session; without one only the target's own page set
    // is looked at.
    explicit CWorkbenchGroupSeam(CPageHost* window = nullptr) : m_window(window) {}

    GroupSourceCopy TakeSource(int code, CNFC_Device* source) override;
    bool StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override;
    bool StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override;
    bool IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const override;
    void StopPageAction(int kind, MV_WND_ARRAY& set) override;
    int ProcedureResult(int kind, CNFC_Device* session) const override;
    QString TakeErrorReason(CNFC_Device* session) override;

private:
    // The set's page, built first.
    static CMVMipexDlg* TerminalPage(MV_WND_ARRAY& set);
    static CMVGraphDlg* LivePage(MV_WND_ARRAY& set);
    // The set's page when it is built; null when not (a question that needs no build).
    template <typename Page>
    static const Page* BuiltPage(const MV_WND_ARRAY& set, int index);
    CMVMipexDlg* TerminalPageOf(CNFC_Device* session) const;

    CPageHost* m_window = nullptr;
};
