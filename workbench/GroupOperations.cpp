// The main window's group operations: the loop over the present readers, the per-code steps,
// the report lines of commands and procedures with their summaries in the information
// window, and the common stop action.

#include "workbench/MirvaneMainDlg.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "link/PayloadBuilders.h"
#include "platform/QtConvert.h"
#include "workbench/base/AppDialogs.h"

#include <QPalette>
#include <QTextEdit>
#include <QTime>


namespace {

constexpr COLORREF kGreen = 0x3CA24E;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kOrange = 0x4080FF;
constexpr COLORREF kBlack = 0x000000;
// What sets a line's time off from its text: four blanks on the lines of commands, three on
// those of procedures.
constexpr QLatin1String kCommandLineGap("    ");
constexpr QLatin1String kProcedureLineGap("   ");
// Runs whose answers never all come wait in the list; the oldest go beyond this many.
constexpr int kReportsKept = 64;

// These codes make RunGroupOperation begin a group procedure, whose results ReportProcedureDone
// writes. GetProcedureTexts must know the same codes: for one it lacks, neither the detector lines
// nor the summary are written.
bool IsProcedureCode(int code)
{
    switch (code) {
    case GOP_CALIBRATE:
    case GOP_RESET_CALIBRATION:
    case GOP_FIRMWARE_UPDATE:
    case GOP_SET_UNITS_VERIFY:
    case GOP_READ_LOG:
    case GOP_MIPEX_COMMAND:
        return true;
    default:
        return false;
    }
}

// A reported code gets an entry in m_reports that counts its outstanding answers. The first test
// is a range, so it depends on the numeric order of the codes: one inserted between
// GOP_SEND_COEF_O2 and GOP_ALARM_OFF becomes reported as well, and then needs a step that calls
// report().
bool IsReportedCode(int code)
{
    return (code >= GOP_SEND_COEF_O2 && code <= GOP_ALARM_OFF) || code == GOP_SET_UNITS ||
           code == GOP_SEND_SETTINGS_BLOCK || code == GOP_SET_DECIMALS || code == GOP_SET_AUTOZERO;
}

COLORREF GreyText()
{
    return FromQColor(QPalette().color(QPalette::Disabled, QPalette::Text));
}

QString TimeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// A run's closing line: a blank line, the time in grey and the text in blue, the time set off
// from the text by the gap its detector lines use.
void AppendSummaryLine(QTextEdit* edit, QLatin1String gap, const QString& text)
{
    AppendRichText(edit, QStringLiteral("\r\n") + TimeText() + gap, GreyText(), false, false);
    AppendRichText(edit, text, kBlue, false, true);
}

// Copies length bytes at offset of one block of the source's state into the target's.
template <typename Block>
void CopyRange(const Block& from, Block& to, size_t offset, size_t length)
{
    to.write(offset, from.data() + offset, length);
}

}  // namespace

// ---- The seam's stand-in --------------------------------------------------------------------------

bool CRecordingGroupSeam::StartProcedure(int code, CNFC_Device* source, MV_WND_ARRAY& target)
{
    calls.append({QStringLiteral("procedure"), code, source, target.id});
    return startResult;
}

bool CRecordingGroupSeam::StartPageAction(int code, CNFC_Device* source, MV_WND_ARRAY& target)
{
    calls.append({QStringLiteral("page"), code, source, target.id});
    if (startResult)
        running[RunningKey(code, target.id)] = true;
    return startResult;
}

bool CRecordingGroupSeam::IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const
{
    return running.value(RunningKey(kind, set.id), false);
}

void CRecordingGroupSeam::StopPageAction(int kind, MV_WND_ARRAY& set)
{
    calls.append({QStringLiteral("stop"), kind, nullptr, set.id});
    running.remove(RunningKey(kind, set.id));
}

int CRecordingGroupSeam::ProcedureResult(int, CNFC_Device* session) const
{
    return results.value(session, 1);
}

QString CRecordingGroupSeam::TakeErrorReason(CNFC_Device* session)
{
    // take() removes the reason, so a second call for the same session gives an empty string.
    return errorReasons.take(session);
}

// ---- Running ---------------------------------------------------------------------------------------

void CMirvaneMainDlg::SetGroupSeam(std::shared_ptr<CGroupOperationSeam> seam)
{
    // A null seam is replaced by the recording one, since the group operations call m_groupSeam
    // without testing it.
    m_groupSeam = seam ? std::move(seam) : std::make_shared<CRecordingGroupSeam>();
}

// Runs one code over the present readers, one after another, by way of RunGroupStep. A step may
// pump events while it waits for settings, so readers can vanish and answers can arrive before the
// loop ends. For reported codes the run number ties those answers to an entry in m_reports. The
// summary is written here if they are all in when the loop ends, else by ReportCommandDone with
// the last one.
void CMirvaneMainDlg::RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy)
{
    if (!source)
        return;
    // Readers removed during the waits below stay alive (detached) until the run returns, so
    // the source and the sets of the snapshot are never freed under the loop.
    WaitScope scope(this);
    m_groupInfo->m_edit->clear();
    m_groupInfo->setWindowTitle(LoadStr(code == GOP_CALIBRATE ? 170 : 232));
    m_groupInfo->hide();
    if (IsProcedureCode(code)) {
        m_bGroupProcedure = TRUE;
        m_bSomeFailed = FALSE;
        m_bSomeAborted = FALSE;
    }
    const bool reported = IsReportedCode(code);
    const int run = m_nNextRun++;
    if (reported) {
        while (m_reports.size() >= kReportsKept)
            m_reports.removeFirst();
        // The entry starts open with nothing awaited. While it is open, a count that falls to 0
        // does not finish the run: with two readers, the first answer may come before the second
        // reader has been asked.
        m_reports.append({run, QString(), 0, true});
    }

    // Ids are copied instead of walking m_sets, because the list can change while a step waits. A
    // reader that joins during the run is not visited, and one that left is skipped by the
    // FindSet() test.
    QList<int> ids;
    for (const auto& set : m_sets)
        ids.append(set->id);
    int handled = 0;
    QString name;
    for (int id : ids) {
        MV_WND_ARRAY* set = FindSet(id);
        if (!set || !IsPresent(*set))
            continue;
        if (RunGroupStep(code, source, id, run, copy, name))
            ++handled;
    }

    // These two go on after the start, so the flag makes StopOperation ask whether all are meant.
    // A single start leaves the flag as it was.
    if ((code == GOP_MIPEX_REPEAT || code == GOP_POLLING) && handled > 1)
        m_bSeveralRunning = TRUE;
    if (!reported)
        return;
    for (int i = 0; i < m_reports.size(); ++i) {
        REPORT_COMMAND_DONE& entry = m_reports[i];
        if (entry.run != run)
            continue;
        entry.open = false;
        entry.name = name;
        if (handled == 0) {
            m_reports.removeAt(i);
        } else if (entry.awaited <= 0) {
            // Every answer came during the waits of the loop.
            const QString summaryName = entry.name;
            m_reports.removeAt(i);
            WriteRunSummary(summaryName);
        }
        break;
    }
}

// Does one reader's share of the run: copies the part of the source's state that the code
// concerns, attaches the report and posts the commands. The source may itself be the target, and
// then sends its own state. True counts the reader as handled; false means that it lacks the
// feature, its settings could not be read, it went away, the page action did not start or the code
// is unknown. name receives the report's text for the summary.
bool CMirvaneMainDlg::RunGroupStep(int code, CNFC_Device* source, int setId, int run, GroupCopy copy,
                                   QString& name)
{
    MV_WND_ARRAY* set = FindSet(setId);
    CNFC_Device* target = set->pDevice;
    const bool other = target != source;

    // Codes whose block must be known before a part of it is replaced: the target's settings
    // are read first (pumping; the reader may go meanwhile).
    auto settingsKnown = [&]() -> bool {
        bool read;
        {
            auto lock = target->LockState();
            read = target->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        }
        if (!read) {
            target->PostCommand(NfcCmd::GetSettings);
            WaitForSession(target, true, true);
            // The set may have left the list during the wait, so it is looked up again. A false
            // from settingsKnown() therefore has two meanings: with set null the reader is gone
            // and the step ends silently; with set valid the read failed and
            // refuseUnknownSettings() writes an error line.
            if (!(set = FindSet(setId)))
                return false;
            {
                auto lock = target->LockState();
                read = target->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
            }
            // A read that failed because the reader was pulled out can end before the removal
            // is heard of: such a reader leaves the run like one removed during the wait.
            if (!read && !ReaderAttached(*set))
                set = nullptr;
        }
        return read;
    };
    auto feature = [&](int number) { return IsFeatureSupported(number, target->GetFirmwareVersion()); };
    // The report goes with the first command of the step.
    auto report = [&](const QString& text) {
        name = text;
        // The count must rise before the command is posted, or its answer could be taken off
        // first. Three readers raise awaited to 3 and ReportCommandDone brings it back to 0.
        for (REPORT_COMMAND_DONE& entry : m_reports) {
            if (entry.run == run)
                ++entry.awaited;
        }
        // The serial number travels with the report, because the line may be written after the
        // session has been removed.
        target->SetPendingReport(text, 1, run, target->GetSerialNumber());
    };
    auto copyState = [&](const std::function<void(const DetectorState&, DetectorState&)>& body) {
        if (!other)
            return;
        // The source's state is copied under its own lock, which is released before the target's
        // is taken. The two are not held together, so no lock order between readers has to be
        // kept.
        DetectorState from;
        {
            auto lock = source->LockState();
            from = source->State();
        }
        auto lock = target->LockState();
        body(from, target->State());
    };
    // The gas is given as one bit: the calls below use 1 for CO, 2 for H2S, 4 for CH4 and 8 for
    // O2.
    auto coefficientName = [&](uint32_t mask) {
        return QStringLiteral("%1 %2").arg(LoadStr(216), target->GetGasName(mask));
    };
    auto copyCoefficients = [&](size_t offset, size_t length) {
        copyState([&](const DetectorState& from, DetectorState& to) {
            CopyRange(from.coefficients, to.coefficients, offset, length);
        });
    };
    // A settings block that could not be read is not sent: the detector would get defaults.
    auto refuseUnknownSettings = [&](const QString& text) {
        // The line is written directly, because no command goes out whose answer could report the
        // failure. Returning false keeps the reader out of the handled count.
        WriteCommandLine(target->GetSerialNumber(), text, false);
        target->AddLogLine(LoadStr(12500), CNFC_Device::LogError);
        return false;
    };

    switch (code) {
    case GOP_CALIBRATE:
    case GOP_RESET_CALIBRATION:
    case GOP_FIRMWARE_UPDATE:
    case GOP_READ_LOG:
    case GOP_MIPEX_COMMAND:
        set->groupStartAwaited = true;
        m_groupSeam->StartProcedure(code, source, *set);
        return true;
    case GOP_SET_UNITS_VERIFY:
        copyState([](const DetectorState& from, DetectorState& to) {
            CopyRange(from.settings, to.settings, DEVICE_SETTINGS::SensorsUnits, 1);
        });
        set->groupStartAwaited = true;
        m_groupSeam->StartProcedure(code, source, *set);
        return true;
    case GOP_MIPEX_REPEAT:
    case GOP_POLLING:
        return m_groupSeam->StartPageAction(code, source, *set);
    case GOP_ALARM_TEST:
        return true;
    case GOP_SEND_COEF_O2:
        copyCoefficients(DEVICE_COEFFICIENTS::O2Set, 4 * DEVICE_COEFFICIENTS::O2SetCount);
        report(coefficientName(8));
        target->SendCoefO2();
        return true;
    case GOP_SEND_COEF_CO:
        copyCoefficients(DEVICE_COEFFICIENTS::CoSet, 4 * DEVICE_COEFFICIENTS::GasSetCount);
        report(coefficientName(1));
        target->SendCoefCO();
        return true;
    case GOP_SEND_COEF_CH4:
        copyCoefficients(DEVICE_COEFFICIENTS::MipexPressureThreshold, 28);
        report(coefficientName(4));
        target->SendCH4Coef();
        return true;
    case GOP_SEND_COEF_H2S:
        copyCoefficients(DEVICE_COEFFICIENTS::H2sSet, 4 * DEVICE_COEFFICIENTS::GasSetCount);
        report(coefficientName(2));
        target->SendCoefH2S();
        return true;
    case GOP_SEND_ACCEL: {
        copyCoefficients(DEVICE_COEFFICIENTS::Accel, 16);
        QByteArray request;
        {
            auto lock = target->LockState();
            request = PayloadBuilders::CoefficientSet(target->State(), NfcCmd::SendSensAccel);
        }
        report(LoadStr(218));
        target->PostCommand(NfcCmd::SendSensAccel, request);
        return true;
    }
    case GOP_SEND_SENSOR_STATUS:
        copyCoefficients(DEVICE_COEFFICIENTS::SensorTypes, 4);
        // SetSensStatus reads unknown settings itself; reading them here keeps the report on
        // the command that sets the status.
        if (!settingsKnown())
            return set ? refuseUnknownSettings(LoadStr(217)) : false;
        report(LoadStr(217));
        if (!target->SetSensStatus())
            return true;
        target->PostCommand(NfcCmd::GetSensStatus);
        return true;
    case GOP_SEND_GAS_RANGE:
        copyCoefficients(DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::RangeCh4),
                         4 * DEVICE_COEFFICIENTS::RangeRecordSize);
        report(LoadStr(219));
        target->SetGasRange();
        target->PostCommand(NfcCmd::GetGasRange);
        return true;
    case GOP_SEND_VOLT_RANGE:
        copyCoefficients(DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::VoltageRange1),
                         3 * DEVICE_COEFFICIENTS::RangeRecordSize);
        report(LoadStr(220));
        target->SetSensVRange();
        target->PostCommand(NfcCmd::GetVRange);
        return true;
    case GOP_SET_LOG_PERIOD: {
        // copyState() does not fit here: the period comes from the source's baseSettings block but
        // goes into the target's settings block. The copy is therefore made even when both are the
        // same reader, since it moves the byte between two blocks.
        uint8_t period;
        {
            auto lock = source->LockState();
            period = source->State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout);
        }
        {
            auto lock = target->LockState();
            target->State().settings.setU8(DEVICE_SETTINGS::LogTimeOut, period);
        }
        report(LoadStr(223));
        target->PostCommand(NfcCmd::SetLogTimeOut, QByteArray(1, char(period)));
        {
            // The version is zeroed before GetDeviceInfo is posted; done afterwards, it could wipe
            // out what the answer had just brought.
            auto lock = target->LockState();
            target->State().identity.firmwareVersion = 0;
        }
        target->PostCommand(NfcCmd::GetDeviceInfo);
        return true;
    }
    case GOP_SET_DEVICE_MODE: {
        uint8_t mode;
        {
            auto lock = source->LockState();
            mode = source->State().deviceMode;
        }
        report(LoadStr(224));
        target->PostCommand(NfcCmd::SetDevMode, QByteArray(1, char(mode)));
        return true;
    }
    case GOP_SEND_THRESHOLDS:
        copyCoefficients(DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::ThresholdsCh4),
                         4 * DEVICE_COEFFICIENTS::RangeRecordSize);
        report(LoadStr(148));
        target->SetAlarmSignalling();
        target->PostCommand(NfcCmd::GetAlarms);
        return true;
    case GOP_ALARM_OFF:
        report(LoadStr(225));
        target->PostCommand(NfcCmd::SwitchAlarm, QByteArray(1, char(1)));
        {
            auto lock = target->LockState();
            target->State().identity.firmwareVersion = 0;
        }
        target->PostCommand(NfcCmd::GetDeviceInfo);
        return true;
    case GOP_REFRESH_INFO:
        {
            auto lock = target->LockState();
            target->State().ClearReadFlags();
            target->State().identity.firmwareVersion = 0;
        }
        target->PostCommand(NfcCmd::GetDeviceInfo);
        return true;
    case GOP_SET_UNITS: {
        copyState([](const DetectorState& from, DetectorState& to) {
            CopyRange(from.settings, to.settings, DEVICE_SETTINGS::SensorsUnits, 1);
        });
        // Read after copyState(), so the byte is the source's when the readers differ and the
        // target's own when they are the same.
        uint8_t units;
        {
            auto lock = target->LockState();
            units = target->State().settings.u8(DEVICE_SETTINGS::SensorsUnits);
        }
        report(LoadStr(227));
        target->PostCommand(NfcCmd::SetSensUnits, QByteArray(1, char(units)));
        target->PostCommand(NfcCmd::GetSettings);
        return true;
    }
    case GOP_READ_ALL_COEF:
        {
            auto lock = target->LockState();
            target->State().suppressFollowUps = true;
        }
        target->PostCommand(NfcCmd::GetAllCoef);
        return true;
    case GOP_SEND_SETTINGS_BLOCK:
        // The feature is tested before the settings, so an unsupported reader is skipped without a
        // read or a wait.
        if (copy == GroupCopy::ScreenPosition && !feature(17))
            return false;
        if (!settingsKnown())
            return set ? refuseUnknownSettings(LoadStr(216)) : false;
        if (copy == GroupCopy::ScreenPosition) {
            copyState([](const DetectorState& from, DetectorState& to) {
                CopyRange(from.settings, to.settings, DEVICE_SETTINGS::ScreenPosition, 1);
            });
        } else {
            // The conversion coefficients only: O2Chem (offset 6) describes the target's own sensor.
            copyState([](const DetectorState& from, DetectorState& to) {
                CopyRange(from.settings, to.settings, DEVICE_SETTINGS::CoefH2SppmToMg, 6);
                CopyRange(from.settings, to.settings, DEVICE_SETTINGS::CoefCHEMppmToMg, 2);
            });
        }
        report(LoadStr(216));
        target->SendSettings();
        return true;
    case GOP_SET_DECIMALS:
    case GOP_SET_AUTOZERO: {
        const bool decimals = code == GOP_SET_DECIMALS;
        if (!feature(decimals ? 0 : 4))
            return false;
        const QString text = LoadStr(decimals ? 234 : 250);
        if (!settingsKnown())
            return set ? refuseUnknownSettings(text) : false;
        const size_t offset = decimals ? DEVICE_SETTINGS::SensorsPrecisions : DEVICE_SETTINGS::SensorsAutoZero;
        copyState([offset](const DetectorState& from, DetectorState& to) {
            CopyRange(from.settings, to.settings, offset, 1);
        });
        report(text);
        target->SendSettings();
        return true;
    }
    default:
        return false;
    }
}

// ---- Report lines ----------------------------------------------------------------------------------

void CMirvaneMainDlg::WriteCommandLine(uint32_t serial, const QString& name, bool success)
{
    // For serial 2002 the line reads like "14:05:09    2002 - name - outcome", with string 160 for
    // success and 140 for failure. It ends with its own line break, so the next line can be
    // appended as it is.
    QTextEdit* edit = m_groupInfo->m_edit;
    m_groupInfo->show();
    AppendRichText(edit, TimeText() + kCommandLineGap, GreyText(), false, false);
    AppendRichText(edit, QString::number(serial), kBlack, true, false);
    AppendRichText(edit, QStringLiteral(" - %1 - ").arg(name), kBlack, false, false);
    AppendRichText(edit, LoadStr(success ? 160 : 140) + QStringLiteral("\r\n"), success ? kGreen : kRed, false, true);
}

void CMirvaneMainDlg::WriteRunSummary(const QString& name)
{
    QTextEdit* edit = m_groupInfo->m_edit;
    m_groupInfo->show();
    AppendSummaryLine(edit, kCommandLineGap, QStringLiteral("%1 - %2\r\n\r\n").arg(name, LoadStr(160)));
}

// Writes the line of one finished command and takes it off its run's count. A reportRun of 0 means
// no group run, so 0 must not be given out as a run number; such a command is matched by name
// instead. An open entry still has an empty name and is not found that way. If the run's entry has
// been dropped from the list, the line is still written but no summary follows.
void CMirvaneMainDlg::ReportCommandDone(const CNFC_Command& command, uint32_t serial, bool)
{
    const QString name = command.reportText.isEmpty() ? CNFC_Device::GetCommandName(command.code) : command.reportText;
    // A report set for a group run carries the serial number its detector had; a removed
    // session is never read.
    const uint32_t shown = command.reportRun != 0 ? command.reportSerial : serial;
    WriteCommandLine(shown, name, command.result == 1);
    for (int i = 0; i < m_reports.size(); ++i) {
        REPORT_COMMAND_DONE& entry = m_reports[i];
        const bool mine = command.reportRun != 0 ? entry.run == command.reportRun : entry.name == name;
        if (!mine)
            continue;
        // With three readers the count goes 3, 2, 1, 0 and the summary comes with the third
        // answer. An entry that reaches 0 while open is left for RunGroupOperation to close.
        if (--entry.awaited <= 0 && !entry.open) {
            // The name is copied first, because removeAt() destroys the element that entry refers
            // to.
            const QString summaryName = entry.name;
            m_reports.removeAt(i);
            WriteRunSummary(summaryName);
        }
        break;
    }
}

// Gives the string numbers for a procedure's detector lines and summary. The lists are positional,
// so they must follow the field order of ProcedureTexts. Numbers repeat where outcomes share a
// text. An unknown code returns false and leaves texts as it was.
bool CMirvaneMainDlg::GetProcedureTexts(int kind, ProcedureTexts& texts)
{
    switch (kind) {
    case GOP_CALIBRATE: texts = {171, 172, 173, 174, 172, 173}; return true;
    case GOP_RESET_CALIBRATION: texts = {200, 208, 208, 200, 208, 208}; return true;
    case GOP_FIRMWARE_UPDATE: texts = {186, 187, 187, 186, 187, 187}; return true;
    case GOP_SET_UNITS_VERIFY: texts = {211, 212, 212, 211, 212, 212}; return true;
    case GOP_READ_LOG: texts = {178, 179, 201, 178, 233, 201}; return true;
    case GOP_MIPEX_COMMAND: texts = {236, 237, 237, 236, 237, 237}; return true;
    default: return false;
    }
}

// Handles a notice about one reader's procedure, with running as the number still going. A
// finished member of a group procedure gets a line, and the one that comes with running at 0 also
// brings the summary and clears the group flags. Other notices write nothing and only update the
// flags.
void CMirvaneMainDlg::ReportProcedureDone(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, int running)
{
    ProcedureTexts texts{};
    if (!info.finished || !m_bGroupProcedure || !GetProcedureTexts(info.operation, texts)) {
        m_bSeveralRunning = running > 1;
        if (running == 0)
            m_bGroupProcedure = FALSE;
        return;
    }
    const int result = m_groupSeam->ProcedureResult(info.operation, set.pDevice);
    // Results 0 and 2 have their own text and colour; others, such as 1 and 3, keep the success
    // text in blue.
    unsigned line = texts.success;
    COLORREF colour = kBlue;
    if (result == 0) {
        line = texts.error;
        colour = kRed;
        m_bSomeFailed = TRUE;
    } else if (result == 2) {
        line = texts.aborted;
        colour = kBlack;
        m_bSomeAborted = TRUE;
    }
    const QString text = info.text.isEmpty() ? LoadStr(line) : info.text;

    QTextEdit* edit = m_groupInfo->m_edit;
    m_groupInfo->show();
    AppendRichText(edit, TimeText() + kProcedureLineGap, GreyText(), false, false);
    AppendRichText(edit, QString::number(set.pDevice->GetSerialNumber()), kBlack, true, false);
    const QString reason = m_groupSeam->TakeErrorReason(set.pDevice);
    if (!reason.isEmpty())
        AppendRichText(edit, QStringLiteral(" - %1 ").arg(reason), result == 3 ? kOrange : kRed, false, false);
    AppendRichText(edit, QStringLiteral(" - %1\r\n").arg(text), colour, false, true);

    if (running > 0) {
        m_bSeveralRunning = running > 1;
        return;
    }
    // A failure outranks an abort: with one reader failed and another aborted, someFailed is
    // shown. allWell needs both flags clear.
    const unsigned summary = m_bSomeFailed ? texts.someFailed : m_bSomeAborted ? texts.someAborted : texts.allWell;
    AppendSummaryLine(edit, kProcedureLineGap, LoadStr(summary) + QStringLiteral("\r\n"));
    m_bSomeFailed = FALSE;
    m_bSomeAborted = FALSE;
    m_bSeveralRunning = FALSE;
    m_bGroupProcedure = FALSE;
}

// ---- Stopping ---------------------------------------------------------------------------------------

bool CMirvaneMainDlg::IsPolling(const MV_WND_ARRAY& set) const
{
    return m_groupSeam->IsPageActionRunning(GOP_POLLING, set);
}

// Stops a page action or aborts a procedure. When several are running it asks whether all are
// meant, and noAsk counts as yes. Yes reaches the other present readers too; no leaves procedures
// alone but still stops the page action of session. When m_bSeveralRunning is clear, only session
// is touched and nothing is asked.
void CMirvaneMainDlg::StopOperation(CNFC_Device* session, int kind, BOOL noAsk)
{
    const bool pageAction = kind == GOP_POLLING || kind == GOP_MIPEX_REPEAT;
    bool all = false;
    if (m_bSeveralRunning) {
        bool yes = noAsk;
        if (!yes) {
            // The box pumps events while it is open, so readers may be removed meanwhile. The
            // scope ends with the answer; after that, session is only compared as a pointer on
            // this path and the sets are read afresh from m_sets.
            WaitScope scope(this);
            yes = AppMessageBox(this, LoadStr(162), MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        if (yes && !pageAction) {
            for (const auto& set : m_sets) {
                if (!set->removed && IsPresent(*set) && set->pDevice->IsProcedureRunning())
                    set->pDevice->Abort();
            }
            return;
        }
        if (!yes && !pageAction)
            return;
        all = yes;
    } else if (!pageAction) {
        if (session && session->IsProcedureRunning())
            session->Abort();
        return;
    }

    for (const auto& set : m_sets) {
        if (set->removed || !IsPresent(*set) || (!all && set->pDevice != session))
            continue;
        if (m_groupSeam->IsPageActionRunning(kind, *set))
            m_groupSeam->StopPageAction(kind, *set);
    }
    if (kind == GOP_POLLING) {
        // Readers still polling and readers in a procedure both count. Below two there is no
        // longer a choice between one and all, so the flag is cleared.
        int busy = 0;
        for (const auto& set : m_sets) {
            if (!set->removed && IsPresent(*set) &&
                (set->pDevice->IsProcedureRunning() || m_groupSeam->IsPageActionRunning(GOP_POLLING, *set)))
                ++busy;
        }
        if (busy < 2)
            m_bSeveralRunning = FALSE;
    }
}

// ---- The reader's row ----------------------------------------------------------------------------------

void CMirvaneMainDlg::RefreshReaderRow(CNFC_Device* session)
{
    // Does nothing for a removed session. The loop ends right after OnDeviceState(), so it does
    // not go on over m_sets should that call change the list.
    for (auto& set : m_sets) {
        if (set->pDevice == session && !set->removed) {
            OnDeviceState(*set);
            return;
        }
    }
}
