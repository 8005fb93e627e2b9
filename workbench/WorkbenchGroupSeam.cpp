/*
 * Starts a procedure on one target session at a time with the inputs set on a source session, and
 * reads back a session's result and error text. StartProcedure has TakeSourceParameters keep one
 * copy of the source's inputs for the whole run, then writes the fields that the procedure needs
 * from that copy into the target's session. ProcedureResult and TakeErrorReason work on the
 * session alone. The page-action methods start nothing and report nothing as running.
 */
#include "workbench/WorkbenchGroupSeam.h"

#include "framework/ui/Window.h"
#include "link/NfcDevice.h"
#include "workbench/MirvaneMainDlg.h"

void CWorkbenchGroupSeam::TakeSourceParameters(int code, CNFC_Device* source, int targetId)
{
    // Within a run the target ids rise; an equal or lower id begins a new one. If a run starts at
    // id 1, ids 3 and 4 reuse the copy made at 1, and a further 4 or 1 copies the inputs afresh.
    const bool sameRun = code == m_runCode && source == m_runSource && targetId > m_lastTargetId;
    // Stored before the early return, as each target is compared with the one just before it.
    m_lastTargetId = targetId;
    if (sameRun)
        return;
    m_runCode = code;
    m_runSource = source;
    SourceParameters p;
    p.calibration = source->CalibrationParams();
    // StartProcedure assigns the whole record to a target, which must not take over the source's
    // running state with it.
    p.calibration.running = 0;
    const ProcedureFields& fields = source->Procedures();
    p.resetChoice = fields.resetChoice;
    p.firmwarePath = fields.firmwarePath;
    p.logForward = fields.logForward;
    p.logAppend = fields.logAppend;
    {
        // One lock spans the four reads, so that text, end, destination and check belong together.
        auto lock = source->LockState();
        const DetectorState& state = source->State();
        p.terminalText = state.terminalText;
        p.terminalEnd = state.terminalEnd;
        p.terminalDestination = state.terminalDestination;
        p.terminalCheck = state.terminalCheck;
    }
    m_parameters = p;
}

bool CWorkbenchGroupSeam::StartProcedure(int code, CNFC_Device* source, MV_WND_ARRAY& target)
{
    CNFC_Device* session = target.pDevice;
    if (!source || !session)
        return false;
    TakeSourceParameters(code, source, target.id);
    // The source can be a target too; its own fields already hold the inputs, so they are not
    // written back.
    const bool other = session != source;
    const SourceParameters& p = m_parameters;
    switch (code) {
    case GOP_CALIBRATE:
        if (other)
            session->CalibrationParams() = p.calibration;
        return session->StartCalibration();
    case GOP_RESET_CALIBRATION:
        // The reset choice lies outside the calibration record: without it a target would
        // reset nothing and still report success.
        if (other)
            session->Procedures().resetChoice = p.resetChoice;
        return session->StartFactoryReset();
    case GOP_FIRMWARE_UPDATE:
        if (other) {
            session->Procedures().firmwarePath = p.firmwarePath;
            // The bar of the target's own firmware page, never the source's.
            HWND bar = nullptr;
            // The page list may end before this index or hold null there. The bar then stays null
            // and is still stored, replacing whatever the session held.
            if (target.pages.size() > MVP_FIRMWARE && target.pages[MVP_FIRMWARE]) {
                if (auto* receiver = dynamic_cast<MessageReceiver*>(GetDlgItem(target.pages[MVP_FIRMWARE], 1278)))
                    bar = receiver->GetSafeHwnd();
            }
            session->Procedures().firmwareProgressBar = bar;
        }
        return session->StartFirmwareUpdate();
    case GOP_SET_UNITS_VERIFY:
        // The main window's step has copied the units byte already.
        return session->StartSetUnits();
    case GOP_READ_LOG:
        if (other) {
            session->Procedures().logForward = p.logForward;
            session->Procedures().logAppend = p.logAppend;
        }
        return session->StartLogRead();
    case GOP_MIPEX_COMMAND:
        if (other) {
            auto lock = session->LockState();
            DetectorState& state = session->State();
            state.terminalText = p.terminalText;
            state.terminalEnd = p.terminalEnd;
            state.terminalDestination = p.terminalDestination;
            state.terminalCheck = p.terminalCheck;
            // Cleared before the command goes out, because ProcedureResult takes any non-empty
            // answer as success and an old one would count. The lock ends with this block, before
            // the send.
            state.terminalAnswer.clear();
        } else {
            auto lock = session->LockState();
            session->State().terminalAnswer.clear();
        }
        return session->SendTerminalCommand();
    default:
        return false;
    }
}

bool CWorkbenchGroupSeam::StartPageAction(int, CNFC_Device*, MV_WND_ARRAY&)
{
    return false;
}

bool CWorkbenchGroupSeam::IsPageActionRunning(int, const MV_WND_ARRAY&) const
{
    return false;
}

void CWorkbenchGroupSeam::StopPageAction(int, MV_WND_ARRAY&) {}

int CWorkbenchGroupSeam::ProcedureResult(int kind, CNFC_Device* session) const
{
    if (!session)
        return 0;
    switch (kind) {
    case GOP_CALIBRATE: return session->CalibrationParams().result;
    case GOP_RESET_CALIBRATION: return session->Procedures().resetResult;
    case GOP_FIRMWARE_UPDATE: return session->Procedures().firmwareResult;
    case GOP_SET_UNITS_VERIFY: {
        auto lock = session->LockState();
        return session->State().settings.u8(DEVICE_SETTINGS::UnitsCheckResult);
    }
    case GOP_READ_LOG: return session->Procedures().logResult;
    case GOP_ALARM_TEST: return session->Procedures().alarmTestResult;
    case GOP_MIPEX_COMMAND: {
        // The terminal page reports the answer; no answer is a failure.
        auto lock = session->LockState();
        return session->State().terminalAnswer.isEmpty() ? 0 : 1;
    }
    default: return 1;
    }
}

QString CWorkbenchGroupSeam::TakeErrorReason(CNFC_Device* session)
{
    // Without a session there is no reason to give; ProcedureResult counts the same case as 0.
    if (!session)
        return {};
    QString reason;
    // The swap leaves the session's text empty, so a reason is handed out once and cannot turn up
    // again for a later procedure.
    reason.swap(session->Procedures().resultText);
    return reason;
}
