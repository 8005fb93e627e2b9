/*
 * Carries group runs over to the procedures and pages of the single readers. TakeSource takes a
 * copy of the source's parameters once, and StartProcedure or StartPageAction then puts that copy
 * into each target before starting it, so later changes at the source do not reach the run. The
 * remaining methods ask whether a page action still runs, stop it, and fetch a procedure's result
 * and error text. Codes that a method does not handle are answered with a fixed value or ignored.
 */
#include "workbench/group/WorkbenchGroupSeam.h"

#include "framework/ui/ProgressCtrlX.h"
#include "framework/ui/Window.h"
#include "link/NfcDevice.h"
#include "workbench/base/PageHost.h"
#include "workbench/pages/FirmwarePage.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/MipexPage.h"

// Null when the page is missing or of another class, so callers check before use.
CMVMipexDlg* CWorkbenchGroupSeam::TerminalPage(MV_WND_ARRAY& set)
{
    return dynamic_cast<CMVMipexDlg*>(set.Page(MVP_MIPEX));
}

CMVGraphDlg* CWorkbenchGroupSeam::LivePage(MV_WND_ARRAY& set)
{
    return dynamic_cast<CMVGraphDlg*>(set.Page(MVP_GRAPH));
}

template <typename Page>
const Page* CWorkbenchGroupSeam::BuiltPage(const MV_WND_ARRAY& set, int index)
{
    // A page not built yet has never run an action: only its controls start one.
    return set.IsPageBuilt(index) ? dynamic_cast<const Page*>(set.RawPage(index)) : nullptr;
}

CMVMipexDlg* CWorkbenchGroupSeam::TerminalPageOf(CNFC_Device* session) const
{
    // The page is looked up by its class name, and the cast then confirms the type. Without a
    // window or a session there is nothing to search.
    if (!m_window || !session)
        return nullptr;
    return dynamic_cast<CMVMipexDlg*>(m_window->FindPage(session, QStringLiteral("CMVMipexDlg")));
}

GroupSourceCopy CWorkbenchGroupSeam::TakeSource(int code, CNFC_Device* source)
{
    GroupSourceCopy p;
    // Without a source the copy keeps its default values.
    if (!source)
        return p;
    p.calibration = source->CalibrationParams();
    // StartProcedure assigns this record whole to the target, so a running mark left in it would
    // make the target look busy before it starts.
    p.calibration.running = 0;
    const ProcedureFields& fields = source->Procedures();
    p.resetChoice = fields.resetChoice;
    p.firmwarePath = fields.firmwarePath;
    p.logForward = fields.logForward;
    p.logAppend = fields.logAppend;
    {
        // The terminal fields lie in the detector's shared state and are copied under one lock, so
        // that they belong together.
        auto lock = source->LockState();
        const DetectorState& state = source->State();
        p.terminalText = state.terminalText;
        p.terminalEnd = state.terminalEnd;
        p.terminalDestination = state.terminalDestination;
        p.terminalCheck = state.terminalCheck;
    }
    // Only the repeat reads the page; other runs build no page for it.
    if (code == GOP_MIPEX_REPEAT) {
        if (const CMVMipexDlg* page = TerminalPageOf(source)) {
            // Tells an empty command text apart from a source without a terminal page;
            // StartPageAction refuses only the latter.
            p.hasRepeatText = true;
            p.repeatText = page->CommandText();
        }
    }
    return p;
}

bool CWorkbenchGroupSeam::StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& p, MV_WND_ARRAY& target)
{
    CNFC_Device* session = target.pDevice;
    if (!source || !session)
        return false;
    const bool other = session != source;
    switch (code) {
    case GOP_CALIBRATE:
        // The whole record is replaced, on the source as well, which puts it back to what it was
        // when the copy was taken.
        session->CalibrationParams() = p.calibration;
        return session->StartCalibration(target.detector);
    case GOP_RESET_CALIBRATION:
        // The reset choice lies outside the calibration record: without it a target would
        // reset nothing and still report success.
        session->Procedures().resetChoice = p.resetChoice;
        return session->StartFactoryReset(target.detector);
    case GOP_FIRMWARE_UPDATE:
        session->Procedures().firmwarePath = p.firmwarePath;
        // The source keeps the progress bar it already has. Another reader gets its own, or null
        // when its page or bar is missing, which also clears a handle left from before.
        if (other) {
            // The bar of the target's own firmware page, never the source's.
            HWND bar = nullptr;
            if (auto* page = dynamic_cast<CMVFirmwareDlg*>(target.Page(MVP_FIRMWARE)); page && page->ProgressBar())
                bar = page->ProgressBar()->GetSafeHwnd();
            session->Procedures().firmwareProgressBar = bar;
        }
        return session->StartFirmwareUpdate(target.detector);
    case GOP_SET_UNITS_VERIFY:
        // The run's step has copied the units byte already.
        return session->StartSetUnits(target.detector);
    case GOP_READ_LOG:
        // Both choices must be in place before the start, as StartLogRead is given only the
        // detector.
        session->Procedures().logForward = p.logForward;
        session->Procedures().logAppend = p.logAppend;
        return session->StartLogRead(target.detector);
    case GOP_MIPEX_COMMAND:
        // The terminal page puts the command in, marks it as the group's and reports its answer.
        return CMVMipexDlg::StartGroupCommand(p, target);
    default:
        return false;
    }
}

bool CWorkbenchGroupSeam::StartPageAction(int code, CNFC_Device*, const GroupSourceCopy& given, MV_WND_ARRAY& target)
{
    // Polling takes nothing from the source, so the copied parameters are not looked at.
    if (code == GOP_POLLING) {
        CMVGraphDlg* page = LivePage(target);
        if (!page)
            return false;
        return page->StartPolling();
    }
    if (code != GOP_MIPEX_REPEAT)
        return false;
    CMVMipexDlg* to = TerminalPage(target);
    return given.hasRepeatText && to && CMVMipexDlg::StartGroupRepeat(given.repeatText, to);
}

bool CWorkbenchGroupSeam::IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const
{
    // Uses BuiltPage, so that merely asking does not have a page built; an unbuilt page counts as
    // not running.
    if (kind == GOP_POLLING) {
        const CMVGraphDlg* page = BuiltPage<CMVGraphDlg>(set, MVP_GRAPH);
        return page && page->IsPolling();
    }
    if (kind != GOP_MIPEX_REPEAT)
        return false;
    const CMVMipexDlg* page = BuiltPage<CMVMipexDlg>(set, MVP_MIPEX);
    return page && page->IsRepeating();
}

void CWorkbenchGroupSeam::StopPageAction(int kind, MV_WND_ARRAY& set)
{
    if (kind == GOP_POLLING) {
        if (CMVGraphDlg* page = LivePage(set))
            page->StopPolling();
        return;
    }
    if (kind != GOP_MIPEX_REPEAT)
        return;
    if (CMVMipexDlg* page = TerminalPage(set))
        page->StopRepeat();
}

int CWorkbenchGroupSeam::ProcedureResult(int kind, CNFC_Device* session) const
{
    // No session gives 0, while a kind without a stored result, such as GOP_POLLING, gives 1 from
    // the default case.
    if (!session)
        return 0;
    switch (kind) {
    case GOP_CALIBRATE: return session->CalibrationParams().result;
    case GOP_RESET_CALIBRATION: return session->Procedures().resetResult;
    case GOP_FIRMWARE_UPDATE: return session->Procedures().firmwareResult;
    case GOP_SET_UNITS_VERIFY: {
        // This result lies in the detector's state, not among the procedure fields, and is
        // therefore read under the lock.
        auto lock = session->LockState();
        return session->State().settings.u8(DEVICE_SETTINGS::UnitsCheckResult);
    }
    case GOP_READ_LOG: return session->Procedures().logResult;
    case GOP_ALARM_TEST: return session->Procedures().alarmTestResult;
    case GOP_MIPEX_COMMAND: return CMVMipexDlg::GroupCommandResult(session);
    default: return 1;
    }
}

QString CWorkbenchGroupSeam::TakeErrorReason(CNFC_Device* session)
{
    if (!session)
        return {};
    QString reason;
    // The swap leaves the session's text empty: a second call returns nothing, and an old reason
    // cannot turn up beside a later result.
    reason.swap(session->Procedures().resultText);
    return reason;
}
