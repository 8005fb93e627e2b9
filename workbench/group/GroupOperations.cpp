// The group operations: the run over the present readers, one reader's step a turn of the
// event loop, the report lines of commands and procedures with their summaries in the
// information window, and the common stop action.

#include "workbench/group/GroupOperations.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "platform/Pump.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/group/GroupInfoDlg.h"
#include "workbench/group/GroupSteps.h"

#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTimer>


namespace {

// Runs whose answers never all come wait in the list; the oldest go beyond this many.
constexpr int kReportsKept = 64;
// While the closing asks or waits, a run's next step looks again after this long.
constexpr int kClosingHoldMs = 50;
// The end of a procedure that gave way to a run is posted before its session lets go of it:
// the window handles it within a few turns of the event loop. The bound only keeps a window
// that never does from waiting for good.
constexpr int kEndHeardMs = 10000;

constexpr unsigned kTakeOverQuestion = 13910;
constexpr unsigned kLeftOutCount = 13912;
constexpr unsigned kFlashingRisk = 13914;
constexpr unsigned kTakeOverFlashingQuestion = 13915;

using LineKind = CGroupInfoDlg::LineKind;

bool IsProcedureCode(int code)
{
    const GROUP_STEP* step = FindGroupStep(code);
    return step && step->kind == GROUP_STEP::Kind::Procedure;
}

// The runs whose steps post commands with a report, whose lines name the step.
bool IsReportedCode(int code)
{
    const GROUP_STEP* step = FindGroupStep(code);
    return step && step->reported;
}

// The procedures that may take a reader's running procedure over, once the technician agreed:
// their start steps abort what runs. Every other operation leaves such a reader out: its
// commands would go into the procedure's exchanges (a bootloader's, during an update or a log
// download), and a polling or repeat start would abort it without a question. The terminal
// command for all is not worth a procedure.
bool MayAbortForRun(int code)
{
    return IsProcedureCode(code) && code != GOP_MIPEX_COMMAND;
}

// ". Не запущено: n" after a run's summary when n readers were left out.
QString LeftOutSuffix(int leftOut)
{
    if (leftOut <= 0)
        return QString();
    return QStringLiteral(". ") + FillPlaceholders(LoadStr(kLeftOutCount), {QString::number(leftOut)});
}

// Whether the readers busy with a procedure of their own give way to the run. An update cut
// off leaves its detector erased in its bootloader: where one of them flashes, the question
// warns of it in the closing's words, and Enter keeps the update.
bool TakeOverAgreed(CGroupOperationsOwner& owner, const QStringList& busy, const QStringList& flashing)
{
    const QString others = FillPlaceholders(LoadStr(kTakeOverQuestion), {busy.join(QStringLiteral(", "))});
    if (flashing.isEmpty())
        return owner.Ask(others, MB_YESNO | MB_ICONQUESTION) == IDYES;
    const QString risk = FillPlaceholders(LoadStr(kFlashingRisk), {flashing.join(QStringLiteral(", "))});
    // Where every busy reader flashes, the question names the update, as the closing's does.
    const QString question = flashing.size() == busy.size() ? LoadStr(kTakeOverFlashingQuestion) : others;
    return owner.Ask(risk + QLatin1Char(' ') + question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The reader's session has found its detector.
bool IsPresent(const MV_WND_ARRAY& set)
{
    return set.pDevice && (set.pDevice->GetState() & CNFC_Device::StateTagPresent) != 0;
}

// Counts a pumping wait of the owner's while it lasts (a question, a pumping look).
class OwnerWait {
public:
    explicit OwnerWait(CGroupOperationsOwner& owner) : m_owner(owner) { m_owner.BeginWait(); }
    ~OwnerWait() { m_owner.EndWait(); }
    OwnerWait(const OwnerWait&) = delete;
    OwnerWait& operator=(const OwnerWait&) = delete;

private:
    CGroupOperationsOwner& m_owner;
};

// The owner's reader sets in list order, as they are now.
QList<MV_WND_ARRAY*> ListedSets(CGroupOperationsOwner& owner)
{
    QList<MV_WND_ARRAY*> sets;
    for (int i = 0; i < owner.ReaderCount(); ++i)
        sets.append(&owner.Reader(i));
    return sets;
}

}  // namespace

CGroupOperations::CGroupOperations(CGroupOperationsOwner& owner)
    : m_owner(owner)
{
}

CGroupOperations::~CGroupOperations() = default;

// ---- Running ---------------------------------------------------------------------------------------

void CGroupOperations::SetGroupSeam(std::shared_ptr<CGroupOperationSeam> seam)
{
    m_groupSeam = seam ? std::move(seam) : std::make_shared<CRecordingGroupSeam>();
}

void CGroupOperations::RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy)
{
    if (!source || GroupRunCutOff())
        return;
    GROUP_RUN run;
    run.code = code;
    run.source = source;
    run.copy = copy;
    {
        // What the page has just set on its session is what the run copies, whatever the
        // session's answers change before the run's last step.
        auto lock = source->LockState();
        run.from = source->State();
    }
    run.given = m_groupSeam->TakeSource(code, source);
    for (MV_WND_ARRAY* set : ListedSets(m_owner))
        run.asked.insert(set->id, {set->detector, set->pDevice->GetSerialNumber()});
    // Readers removed while the run hands out its steps stay alive (detached) until its last
    // step, so the source and the sets of its list are never freed under it.
    m_owner.BeginWait();
    m_groupRuns.push_back(std::move(run));
    // A run asked for while another hands out its steps begins after it: the commands of one
    // press of "Задать для всех" reach every reader in the order of its groups.
    if (m_groupRuns.size() == 1)
        GroupTurn();
}

void CGroupOperations::GroupTurn()
{
    if (m_bGroupTurn || m_groupRuns.empty())
        return;
    if (m_owner.ClosingAsksOrWaits() && !GroupRunCutOff()) {
        // The closing asks or waits: it stops what it finds at work, so nothing starts under
        // it; a "Нет" lets the run go on, its "Да" ends it.
        ScheduleGroupTurn(kClosingHoldMs);
        return;
    }
    {
        const QScopedValueRollback<bool> turn(m_bGroupTurn, true);
        GROUP_RUN& run = m_groupRuns.front();
        if (!GroupRunCutOff() && !run.begun)
            BeginGroupRun(run);
        // One reader's step a turn: the work of a start (a procedure's thread, the pages told)
        // and the wait for what a reader still does belong to that reader's turn. Readers
        // that are gone or have no detector are passed over in the same turn.
        while (!GroupRunCutOff() && run.next < run.ids.size() && !HandOutGroupStep(run, run.ids[run.next++])) {
        }
        if (GroupRunCutOff()) {
            DropGroupRuns();
            return;
        }
        if (run.next >= run.ids.size()) {
            FinishGroupRun(run);
            m_groupRuns.pop_front();
        }
    }
    if (!m_groupRuns.empty())
        ScheduleGroupTurn(0);
}

void CGroupOperations::ScheduleGroupTurn(int ms)
{
    // The idle builder's way: a single-shot timer started again after each step, so that what
    // waits in the queue (paints, the readers' messages) comes between two steps.
    if (!m_groupTurn) {
        m_groupTurn = std::make_unique<QTimer>();
        m_groupTurn->setSingleShot(true);
        QObject::connect(m_groupTurn.get(), &QTimer::timeout, m_groupTurn.get(), [this]() { GroupTurn(); });
    }
    m_groupTurn->start(ms);
}

void CGroupOperations::BeginGroupRun(GROUP_RUN& run)
{
    run.begun = true;
    const int code = run.code;
    // The window starts afresh for the run, unless it says of a reader that an earlier run
    // left it out and that reader is still busy: a technician who starts two runs at once (one
    // press of "Задать для всех") must still read every command that the reader did not get.
    if (!LeftOutStillBusy()) {
        m_owner.GroupInfo()->m_edit->clear();
        m_owner.GroupInfo()->hide();
    }
    m_owner.GroupInfo()->setWindowTitle(LoadStr(code == GOP_CALIBRATE ? 170 : 232));
    run.procedure = IsProcedureCode(code);
    if (run.procedure) {
        m_bGroupProcedure = TRUE;
        m_bSomeFailed = FALSE;
        m_bSomeAborted = FALSE;
        m_nGroupKind = code;
        m_nGroupLeftOut = 0;
        m_nGroupStarted = 0;
        // A run that came before is no longer awaited: its late ends are not this run's.
        for (MV_WND_ARRAY* set : ListedSets(m_owner))
            set->groupMember = false;
    }
    run.reported = IsReportedCode(code);
    run.run = m_nNextRun++;
    run.given.run = run.run;
    if (run.reported) {
        while (m_reports.size() >= kReportsKept)
            m_reports.removeFirst();
        m_reports.append({run.run, QString(), 0, true});
    }
    for (MV_WND_ARRAY* set : ListedSets(m_owner))
        run.ids.append(set->id);
    // Until the run has handed out its steps, an end heard of meanwhile (in the question, in a
    // wait or between two steps; a procedure that ended or was aborted for the run) does not
    // end the run.
    ++m_nGroupLoops;
    // Readers whose own procedure runs: a procedure that may take over asks first; the others,
    // and a "Нет", leave them out, each with its line.
    QStringList busySerials;
    QStringList flashingSerials;
    for (int id : run.ids) {
        MV_WND_ARRAY* set = m_owner.FindSet(id);
        if (set && IsPresent(*set) && set->pDevice->IsBusyWithProcedure()) {
            run.busy.append(id);
            const QString serial = QString::number(set->pDevice->GetSerialNumber());
            busySerials.append(serial);
            if (set->pDevice->RunningProcedureKind() == GOP_FIRMWARE_UPDATE)
                flashingSerials.append(serial);
        }
    }
    run.takeOver = !run.busy.isEmpty() && MayAbortForRun(code) && TakeOverAgreed(m_owner, busySerials, flashingSerials);
}

bool CGroupOperations::HandOutGroupStep(GROUP_RUN& run, int id)
{
    MV_WND_ARRAY* set = m_owner.FindSet(id);
    if (!set || !IsPresent(*set))
        return false;
    if (OtherThanAsked(run, *set)) {
        WriteOtherThanAskedLine(run, *set);
        return true;
    }
    if (set->pDevice->IsBusyWithProcedure()) {
        if (!(run.takeOver && run.busy.contains(id))) {
            if (!WriteLeftOutLine(run.code, *set))
                return false;
            ++run.leftOut;
            if (run.procedure)
                ++m_nGroupLeftOut;
            return true;
        }
        // Its procedure owns its parameters until it has ended: the step copies into them.
        set->pDevice->Abort();
        m_owner.WaitForSession(set->pDevice, true, true);
        if (!(set = m_owner.FindSet(id)) || !IsPresent(*set))
            return true;
    }
    if (run.procedure && !(set = EndsHeard(id)))
        return true;
    // A close handled in a wait above has stopped what the run started.
    if (GroupRunCutOff())
        return true;
    if (RunGroupStep(run, id)) {
        ++run.handled;
        if ((run.code == GOP_MIPEX_REPEAT || run.code == GOP_POLLING) && run.handled > 1)
            m_bSeveralRunning = TRUE;
    }
    return true;
}

void CGroupOperations::FinishGroupRun(GROUP_RUN& run)
{
    --m_nGroupLoops;
    m_owner.EndRunWait();
    const int code = run.code;
    if (run.procedure && m_bGroupProcedure && GroupMembersLeft() == 0) {
        // Every end came while the run handed out its steps, or nothing started (no end will
        // come).
        ProcedureTexts texts{};
        if (m_nGroupStarted > 0 && GetProcedureTexts(code, texts))
            WriteProcedureSummary(texts);
        else
            m_bGroupProcedure = FALSE;
    }
    if (!run.reported)
        return;
    for (int i = 0; i < m_reports.size(); ++i) {
        REPORT_COMMAND_DONE& entry = m_reports[i];
        if (entry.run != run.run)
            continue;
        entry.open = false;
        entry.name = run.name;
        entry.leftOut = run.leftOut;
        if (run.handled == 0) {
            m_reports.removeAt(i);
        } else if (entry.awaited <= 0) {
            // Every answer came while the run handed out its steps.
            const REPORT_COMMAND_DONE done = entry;
            m_reports.removeAt(i);
            WriteRunSummary(done);
        }
        break;
    }
}

void CGroupOperations::DropGroupRuns()
{
    // The window is done with: nothing of the runs is awaited any more, and what they had
    // started the closing stops.
    for (const GROUP_RUN& run : m_groupRuns) {
        if (run.begun)
            --m_nGroupLoops;
        for (int i = 0; i < m_reports.size(); ++i) {
            if (m_reports[i].run == run.run && run.reported) {
                m_reports.removeAt(i);
                break;
            }
        }
        m_owner.EndRunWait();
    }
    m_groupRuns.clear();
    if (m_groupTurn)
        m_groupTurn->stop();
}

void CGroupOperations::EndGroupHandOut(int kind)
{
    // A stop for every reader also stops the readers the run has not come to yet.
    if (m_groupRuns.empty() || !m_groupRuns.front().begun)
        return;
    GROUP_RUN& run = m_groupRuns.front();
    const bool pageAction = kind == GOP_POLLING || kind == GOP_MIPEX_REPEAT;
    if (pageAction ? run.code == kind : run.procedure)
        run.next = run.ids.size();
}

bool CGroupOperations::LeftOutStillBusy()
{
    for (int i = m_leftOut.size() - 1; i >= 0; --i) {
        const MV_WND_ARRAY* set = m_owner.FindSet(m_leftOut[i].setId);
        const bool busy = set && IsPresent(*set) && set->pDevice->IsBusyWithProcedure() &&
                          set->pDevice->LastProcedureNumber() == m_leftOut[i].procedure;
        if (!busy)
            m_leftOut.removeAt(i);
    }
    return !m_leftOut.isEmpty();
}

MV_WND_ARRAY* CGroupOperations::EndsHeard(int setId)
{
    // A session posts a procedure's end before it lets go of it, so the end may still be on its
    // way when the session is free (a procedure that gave way to the run, or ended while the
    // question was asked). Heard after the run's procedure has begun, it would reach the pages
    // in the middle of that one, and what they read again at an end (the radio page's OTAA
    // block, a settings read) would go into its exchanges or be refused by it. Polling is left
    // as it is: the run's start ends it.
    {
        OwnerWait wait(m_owner);
        PumpEventsFor(kEndHeardMs, true, [&]() {
            const MV_WND_ARRAY* set = m_owner.FindSet(setId);
            return !set || set->pDevice->IsProcedureRunning() ||
                   set->endHeard == set->pDevice->LastProcedureNumber();
        });
    }
    MV_WND_ARRAY* set = m_owner.FindSet(setId);
    if (!set || !IsPresent(*set))
        return nullptr;
    m_owner.WaitForSession(set->pDevice, true, true);
    set = m_owner.FindSet(setId);
    return set && IsPresent(*set) ? set : nullptr;
}

int CGroupOperations::GroupMembersLeft() const
{
    int left = 0;
    for (MV_WND_ARRAY* set : ListedSets(m_owner))
        left += set->groupMember && !set->removed ? 1 : 0;
    return left;
}

QString CGroupOperations::GroupStepName(int code, CNFC_Device* target)
{
    auto coefficients = [target](uint32_t mask) { return QStringLiteral("%1 %2").arg(LoadStr(216), target->GetGasName(mask)); };
    switch (code) {
    case GOP_SEND_COEF_O2: return coefficients(8);
    case GOP_SEND_COEF_CO: return coefficients(1);
    case GOP_SEND_COEF_CH4: return coefficients(4);
    case GOP_SEND_COEF_H2S: return coefficients(2);
    case GOP_SEND_ACCEL: return LoadStr(218);
    case GOP_SEND_SENSOR_STATUS: return LoadStr(217);
    case GOP_SEND_GAS_RANGE: return LoadStr(219);
    case GOP_SEND_VOLT_RANGE: return LoadStr(220);
    case GOP_SET_LOG_PERIOD: return LoadStr(223);
    case GOP_SET_DEVICE_MODE: return LoadStr(224);
    case GOP_SEND_THRESHOLDS: return LoadStr(148);
    case GOP_ALARM_OFF: return LoadStr(225);
    case GOP_SET_UNITS: return LoadStr(227);
    case GOP_SEND_SETTINGS_BLOCK: return LoadStr(216);
    case GOP_SET_DECIMALS: return LoadStr(234);
    case GOP_SET_AUTOZERO: return LoadStr(250);
    case GOP_POLLING: return LoadStr(156);
    case GOP_MIPEX_REPEAT: return QStringLiteral("MIPEX");
    default: return QString();
    }
}

bool CGroupOperations::WriteLeftOutLine(int code, MV_WND_ARRAY& set)
{
    // A feature-gated code leaves out what it would skip anyway; the plain reads (the commands
    // without a report) say nothing.
    const GROUP_STEP* step = FindGroupStep(code);
    if (step && ((step->kind == GROUP_STEP::Kind::Commands && !step->reported) ||
                 (step->feature >= 0 && !IsFeatureSupported(step->feature, set.pDevice->GetFirmwareVersion()))))
        return false;
    const bool command = IsReportedCode(code);
    const QString name = GroupStepName(code, set.pDevice);
    CGroupInfoDlg* info = m_owner.GroupInfo();
    info->show();
    const QString text = name.isEmpty() ? LoadStr(13911) : QStringLiteral("%1 - %2").arg(name, LoadStr(13911));
    info->AppendLeftOutLine(command ? LineKind::Command : LineKind::Procedure, set.pDevice->GetSerialNumber(), text);
    m_leftOut.append({set.id, set.pDevice->LastProcedureNumber()});
    return true;
}

bool CGroupOperations::RunGroupStep(GROUP_RUN& groupRun, int setId)
{
    const int code = groupRun.code;
    const GROUP_STEP* step = FindGroupStep(code, groupRun.copy);
    if (!step)
        return false;
    MV_WND_ARRAY* set = m_owner.FindSet(setId);
    CNFC_Device* target = set->pDevice;
    if (step->feature >= 0 && !IsFeatureSupported(step->feature, target->GetFirmwareVersion()))
        return false;
    auto copyParts = [&]() {
        auto lock = target->LockState();
        CopyGroupStepParts(*step, groupRun.from, target->State(), target != groupRun.source);
    };
    switch (step->kind) {
    case GROUP_STEP::Kind::Procedure:
        copyParts();
        StartGroupProcedure(groupRun, *set);
        return true;
    case GROUP_STEP::Kind::PageAction:
        return m_groupSeam->StartPageAction(code, groupRun.source, groupRun.given, *set);
    case GROUP_STEP::Kind::Commands:
        break;
    }
    // Every command of the step is for the detector the run was asked for on this reader.
    const Detector meant = groupRun.asked.value(setId).detector;
    if (step->settings == GROUP_STEP::SettingsRead::BeforeCopy && !SettingsKnown(groupRun, setId, meant))
        return false;
    copyParts();
    if (step->settings == GROUP_STEP::SettingsRead::AfterCopy && !SettingsKnown(groupRun, setId, meant))
        return false;
    if (step->reported) {
        // The report goes with the first command of the step.
        groupRun.name = GroupStepName(code, target);
        for (REPORT_COMMAND_DONE& entry : m_reports) {
            if (entry.run == groupRun.run)
                ++entry.awaited;
        }
        target->SetPendingReport(groupRun.name, 1, groupRun.run, target->GetSerialNumber());
    }
    if (step->post)
        step->post(*target, meant, groupRun.from);
    return true;
}

bool CGroupOperations::SettingsKnown(GROUP_RUN& groupRun, int setId, const Detector& meant)
{
    CNFC_Device* target = m_owner.FindSet(setId)->pDevice;
    auto read = [target]() {
        auto lock = target->LockState();
        return target->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
    };
    if (read())
        return true;
    target->PostCommand(meant, NfcCmd::GetSettings);
    m_owner.WaitForSession(target, true, true);
    // A close handled in the wait starts nothing more: the step leaves no line.
    MV_WND_ARRAY* set = GroupRunCutOff() ? nullptr : m_owner.FindSet(setId);
    if (!set)
        return false;
    if (read())
        return true;
    // A read that failed because the reader was pulled out can end before the removal is
    // heard of: such a reader leaves the run like one removed during the wait.
    if (!m_owner.ReaderAttached(*set))
        return false;
    // A settings block that could not be read is not sent: the detector would get defaults.
    // The read may have met another detector, or none, that the window has not heard of yet:
    // the line names the detector the step was for, and why.
    const Detector now = target->GetDetector();
    const bool went = !meant.IsNone() && !now.IsSame(meant);
    const uint32_t serial = went ? groupRun.asked.value(setId).serial : target->GetSerialNumber();
    const QString why = !went ? QString()
        : DetectorFaultText(now.IsNone() ? DetectorFault::DetectorLifted : DetectorFault::OtherDetector);
    WriteCommandLine(serial, GroupStepName(groupRun.code, target), false, why);
    MarkRunFailed(groupRun.run);
    target->AddLogLine(LoadStr(12500), CNFC_Device::LogError);
    return false;
}

void CGroupOperations::StartGroupProcedure(const GROUP_RUN& run, MV_WND_ARRAY& set)
{
    const int code = run.code;
    const bool started = m_groupSeam->StartProcedure(code, run.source, run.given, set);
    // The terminal page reports even a command it could not send; its reports carry no
    // procedure number.
    set.groupMember = started || code == GOP_MIPEX_COMMAND;
    set.groupProcedure = code == GOP_MIPEX_COMMAND ? 0 : set.pDevice->LastProcedureNumber();
    set.groupSerial = set.pDevice->GetSerialNumber();
    if (set.groupMember)
        ++m_nGroupStarted;
}

// ---- Report lines ----------------------------------------------------------------------------------

bool CGroupOperations::OtherThanAsked(const GROUP_RUN& run, const MV_WND_ARRAY& set) const
{
    const auto asked = run.asked.constFind(set.id);
    return asked != run.asked.constEnd() && !asked->detector.IsNone() && !asked->detector.IsSame(set.detector);
}

void CGroupOperations::WriteOtherThanAskedLine(GROUP_RUN& run, MV_WND_ARRAY& set)
{
    const uint32_t serial = run.asked.value(set.id).serial;
    const QString why = DetectorFaultText(DetectorFault::OtherDetector);
    if (IsReportedCode(run.code)) {
        WriteCommandLine(serial, GroupStepName(run.code, set.pDevice), false, why);
        MarkRunFailed(run.run);
    } else {
        ProcedureTexts texts;
        const QString failed = GetProcedureTexts(run.code, texts) ? LoadStr(texts.error) : LoadStr(140);
        WriteProcedureLine(serial, why, CGroupInfoDlg::Red, failed, CGroupInfoDlg::Red);
        if (run.procedure)
            m_bSomeFailed = TRUE;
    }
}

void CGroupOperations::WriteProcedureLine(uint32_t serial, const QString& why, COLORREF whyColour, const QString& text,
                                         COLORREF colour)
{
    CGroupInfoDlg* info = m_owner.GroupInfo();
    info->show();
    info->AppendProcedureLine(serial, why, whyColour, text, colour);
}

void CGroupOperations::WriteCommandLine(uint32_t serial, const QString& name, bool success, const QString& why)
{
    CGroupInfoDlg* info = m_owner.GroupInfo();
    info->show();
    info->AppendCommandLine(serial, name, success, why);
}

void CGroupOperations::WriteRunSummary(const REPORT_COMMAND_DONE& done)
{
    CGroupInfoDlg* info = m_owner.GroupInfo();
    info->show();
    info->AppendSummaryLine(LineKind::Command, QStringLiteral("%1 - %2%3\r\n\r\n")
                                                   .arg(done.name, LoadStr(done.failed ? 140 : 160),
                                                        LeftOutSuffix(done.leftOut)));
}

void CGroupOperations::MarkRunFailed(int run)
{
    for (REPORT_COMMAND_DONE& entry : m_reports) {
        if (entry.run == run)
            entry.failed = true;
    }
}

void CGroupOperations::ReportCommandDone(const CNFC_Command& command, uint32_t serial)
{
    const QString name = command.reportText.isEmpty() ? CNFC_Device::GetCommandName(command.code) : command.reportText;
    // A report set for a group run carries the serial number its detector had; a removed
    // session is never read.
    const uint32_t shown = command.reportRun != 0 ? command.reportSerial : serial;
    // A detector lifted or swapped during the run: its line says so.
    WriteCommandLine(shown, name, command.result == 1, DetectorFaultText(command.fault));
    for (int i = 0; i < m_reports.size(); ++i) {
        REPORT_COMMAND_DONE& entry = m_reports[i];
        const bool mine = command.reportRun != 0 ? entry.run == command.reportRun : entry.name == name;
        if (!mine)
            continue;
        entry.failed = entry.failed || command.result != 1;
        if (--entry.awaited <= 0 && !entry.open) {
            const REPORT_COMMAND_DONE done = entry;
            m_reports.removeAt(i);
            WriteRunSummary(done);
        }
        break;
    }
}

bool CGroupOperations::GetProcedureTexts(int kind, ProcedureTexts& texts)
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

void CGroupOperations::ReportProcedureDone(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, int running)
{
    ProcedureTexts texts{};
    // Only the end of the procedure that the run started is the run's: one that ran before it
    // on the reader (aborted for the run after a "Да") ends first, under its own number, and
    // a reader left out goes on with its own procedure.
    const bool runsEnd = info.finished && set.groupMember && info.procedure == set.groupProcedure;
    if (!runsEnd || !m_bGroupProcedure || !GetProcedureTexts(info.operation, texts)) {
        m_bSeveralRunning = running > 1;
        if (running == 0 && GroupMembersLeft() == 0 && m_nGroupLoops == 0)
            m_bGroupProcedure = FALSE;
        return;
    }
    set.groupMember = false;
    WriteProcedureLine(set, info, texts);
    // The summary follows the last member's line; a loop still handing out steps writes it
    // itself when it is over.
    if (GroupMembersLeft() > 0 || m_nGroupLoops > 0) {
        m_bSeveralRunning = running > 1;
        return;
    }
    WriteProcedureSummary(texts);
}

void CGroupOperations::WriteProcedureLine(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, const ProcedureTexts& texts)
{
    // A procedure that ended with its detector gone or swapped failed, whatever it left behind.
    const int result = info.fault != DetectorFault::None ? 0 : m_groupSeam->ProcedureResult(info.operation, set.pDevice);
    unsigned line = texts.success;
    COLORREF colour = CGroupInfoDlg::Blue;
    if (result == 0) {
        line = texts.error;
        colour = CGroupInfoDlg::Red;
        m_bSomeFailed = TRUE;
    } else if (result == 2) {
        line = texts.aborted;
        colour = CGroupInfoDlg::Black;
        m_bSomeAborted = TRUE;
    }
    const QString text = info.text.isEmpty() || info.fault != DetectorFault::None ? LoadStr(line) : info.text;

    QString reason = m_groupSeam->TakeErrorReason(set.pDevice);
    if (info.fault != DetectorFault::None)
        reason = DetectorFaultText(info.fault);
    // The detector the run started on, which another may have replaced since.
    WriteProcedureLine(set.groupSerial != 0 ? set.groupSerial : set.pDevice->GetSerialNumber(), reason,
                       result == 3 ? CGroupInfoDlg::Orange : CGroupInfoDlg::Red, text, colour);
}

void CGroupOperations::WriteProcedureSummary(const ProcedureTexts& texts)
{
    const unsigned summary = m_bSomeFailed ? texts.someFailed : m_bSomeAborted ? texts.someAborted : texts.allWell;
    m_owner.GroupInfo()->AppendSummaryLine(LineKind::Procedure,
                                           LoadStr(summary) + LeftOutSuffix(m_nGroupLeftOut) + QStringLiteral("\r\n"));
    m_bSomeFailed = FALSE;
    m_bSomeAborted = FALSE;
    m_bSeveralRunning = FALSE;
    m_bGroupProcedure = FALSE;
    m_nGroupLeftOut = 0;
}

void CGroupOperations::OnReaderRemoved(MV_WND_ARRAY& set)
{
    ProcedureTexts texts{};
    if (!set.groupMember || !m_bGroupProcedure || !GetProcedureTexts(m_nGroupKind, texts)) {
        set.groupMember = false;
    } else {
        // Its end will not be heard of: the removal aborted its procedure.
        set.groupMember = false;
        WriteProcedureLine(set.pDevice->GetSerialNumber(), {}, CGroupInfoDlg::Black, LoadStr(texts.aborted),
                           CGroupInfoDlg::Black);
        m_bSomeAborted = TRUE;
        if (GroupMembersLeft() == 0 && m_nGroupLoops == 0)
            WriteProcedureSummary(texts);
    }
    // Fewer than two readers still busy clear the several-running byte.
    int busy = 0;
    for (MV_WND_ARRAY* set : ListedSets(m_owner)) {
        if (!set->removed && IsPresent(*set) &&
            (set->procedureReported || m_groupSeam->IsPageActionRunning(GOP_POLLING, *set) ||
             m_groupSeam->IsPageActionRunning(GOP_MIPEX_REPEAT, *set)))
            ++busy;
    }
    if (busy < 2)
        m_bSeveralRunning = FALSE;
}

// ---- Stopping ---------------------------------------------------------------------------------------

bool CGroupOperations::IsPolling(const MV_WND_ARRAY& set) const
{
    return m_groupSeam->IsPageActionRunning(GOP_POLLING, set);
}

void CGroupOperations::StopOperation(CNFC_Device* session, int kind, BOOL noAsk)
{
    const bool pageAction = kind == GOP_POLLING || kind == GOP_MIPEX_REPEAT;
    bool all = false;
    if (m_bSeveralRunning) {
        bool yes = noAsk;
        if (!yes) {
            OwnerWait wait(m_owner);
            yes = m_owner.Ask(LoadStr(162), MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        if (yes)
            EndGroupHandOut(kind);
        if (yes && !pageAction) {
            for (MV_WND_ARRAY* set : ListedSets(m_owner)) {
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

    for (MV_WND_ARRAY* set : ListedSets(m_owner)) {
        if (set->removed || !IsPresent(*set) || (!all && set->pDevice != session))
            continue;
        if (m_groupSeam->IsPageActionRunning(kind, *set))
            m_groupSeam->StopPageAction(kind, *set);
    }
    if (kind == GOP_POLLING) {
        int busy = 0;
        for (MV_WND_ARRAY* set : ListedSets(m_owner)) {
            if (!set->removed && IsPresent(*set) &&
                (set->pDevice->IsProcedureRunning() || m_groupSeam->IsPageActionRunning(GOP_POLLING, *set)))
                ++busy;
        }
        if (busy < 2)
            m_bSeveralRunning = FALSE;
    }
}
