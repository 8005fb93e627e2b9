// The start and end protocol that every long procedure of the session shares, and the short
// procedures: reset of the coefficient sets, units with a read-back check, the alarm test and
// the start of polling.

#include "link/NfcDevice.h"
#include "link/ProcedureSupport.h"

#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"

#include "framework/core/LanguageTable.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// A progress bar that follows a wait: the session's bar gets posted range and position.
class PostedProgress : public WaitProgress {
public:
    explicit PostedProgress(HWND bar)
        : m_bar(bar)
    {
    }
    void setRange(int minimum, int maximum) override
    {
        if (IsWindow(m_bar))
            PostMessage(m_bar, SessionProgress::SetRange, 0,
                        LPARAM((uint32_t(maximum & 0xFFFF) << 16) | uint32_t(minimum & 0xFFFF)));
    }
    void setPos(int position) override
    {
        if (IsWindow(m_bar))
            PostMessage(m_bar, SessionProgress::SetPos, WPARAM(position), 0);
    }

private:
    HWND m_bar;
};

// The coefficient set and the send command of a channel mask (1 CO, 2 H2S, 8 O2).
struct ChannelSet {
    uint32_t mask;
    size_t offset;
    uint32_t sendCode;
    int thresholdRow;
};

constexpr ChannelSet kChannelSets[] = {
    {8, DEVICE_COEFFICIENTS::O2Set, NfcCmd::SendCoefO2, DEVICE_COEFFICIENTS::ThresholdsO2},
    {1, DEVICE_COEFFICIENTS::CoSet, NfcCmd::SendCoefCO, DEVICE_COEFFICIENTS::ThresholdsCo},
    {2, DEVICE_COEFFICIENTS::H2sSet, NfcCmd::SendCoefH2S, DEVICE_COEFFICIENTS::ThresholdsH2s},
};

const ChannelSet* SetOfChannel(uint32_t mask)
{
    for (const ChannelSet& set : kChannelSets) {
        if (set.mask == mask)
            return &set;
    }
    return nullptr;
}

// "The reset was stopped", "The alarm test was stopped": the lines of a procedure that the
// technician ended.
constexpr unsigned kResetStoppedString = 12110;
constexpr unsigned kAlarmTestStoppedString = 12111;
// "The reset was stopped; reset: O2, CO", "The reset was stopped; nothing was reset": the line
// of a reset stopped after some of its sets had gone out.
constexpr unsigned kResetStoppedSomeString = 12114;
constexpr unsigned kResetStoppedNothingString = 12115;
// "The alarm test failed: the detector was lifted with its %s zero shifted; ...": an alarm test
// whose detector went before its offset was put back.
constexpr unsigned kAlarmTestShiftKeptString = 12123;
// "Units not written: the detector was lifted; they may have been written ...", "Units written".
constexpr unsigned kUnitsMayBeWrittenString = 12125;
constexpr unsigned kUnitsWrittenString = 12126;
// "Прибор положен снова: единицы измерения записаны" / "... не записаны".
constexpr unsigned kUnitsWrittenOnReturnString = 12131;
constexpr unsigned kUnitsNotWrittenOnReturnString = 12132;

// Float offsets inside a coefficient set.
constexpr size_t kInitOfs = 0;
constexpr size_t kInitAmp = 4;
constexpr size_t kTarOfs = 8;
constexpr size_t kTarAmp = 12;

} // namespace

// ---- Start and end protocol ---------------------------------------------------------------------

void CNFC_Device::PostProcedureMessage(int kind, int finished, DetectorFault fault)
{
    if (!IsWindow(m_owner))
        return;
    auto info = std::make_unique<PROCEDURE_INFO>();
    info->operation = kind;
    info->finished = finished;
    info->procedure = m_procedureNumber.load();
    info->fault = fault;
    info->detector = ProcedureDetector();
    PostMessage(m_owner, WM_MV_PROCEDURE, WPARAM(this), std::move(info));
}

void CNFC_Device::ReleasePollingHold()
{
    if (!m_pollingHold.load())
        return;
    m_pollingHold.store(false);
    m_fields.polling.store(0);
    // Polling is over: its end reaches the pages now, before the start of a procedure that
    // ended it, so that what polling disabled is enabled again.
    PostProcedureMessage(GOP_POLLING, 1, DetectorFault(m_procedureFault.exchange(0)));
    m_procedure.reset();
    m_idle.notify_all();
}

void CNFC_Device::StopPolling()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.polling.store(0);
    ReleasePollingHold();
}

void CNFC_Device::Abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stoppable && m_procedure.isSet()) {
        // The procedure has its stop, or only puts things back now: another one would cut
        // that short (a second "Отмена", a stop for all readers, the closing's stop).
        if (m_stopState.load() != StopState::None)
            return;
        m_stopState.store(StopState::Asked);
    }
    m_abort.set();
}

void CNFC_Device::EnterCleanUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopState.store(StopState::CleaningUp);
    m_abort.reset();
}

bool CNFC_Device::BeginProcedure(int kind, const Detector& meant, std::function<void()> body, bool polling)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Polling holds the procedure event without a thread behind it: it ends here, or the
        // wait below would never see the event reset. A calibration asks polling to stop
        // instead of aborting the command that runs.
        const bool wasPolling = m_fields.polling.load() != 0;
        ReleasePollingHold();
        if (kind == GOP_CALIBRATE && wasPolling)
            m_fields.pollingStopRequest.store(1);
        else
            m_abort.set();
        StopWorkAndWait(lock);
        JoinFinishedHelpers();
        // The procedure's first command often repeats the one just stopped (a calibration
        // started again right after its stop reads the device information again). Dropped as
        // an idle repeat, it would never run, and the procedure's wait would report the
        // stopped command's failure as its own: the procedure would end at once as stopped.
        m_hasLastPost = false;
        m_abort.reset();
        m_procedure.set();
        // The procedure serves the detector it was started for, and only that one; a start
        // for no detector in particular serves whichever lies there now.
        {
            // With its serial, when the session has read it: the procedure's lines name the
            // detector by it even once another one lies there.
            const Detector served = GetDetector();
            std::lock_guard<std::mutex> forLock(m_procedureForMutex);
            m_procedureFor = meant.IsNone() ? served : meant;
            if (m_procedureFor.serial == 0 && m_procedureFor.IsSame(served))
                m_procedureFor.serial = served.serial;
        }
        m_procedureFault.store(0);
        m_stopState.store(StopState::None);
        // Polling has no steps of its own to stop: StopPolling ends it.
        m_stoppable = kind != GOP_POLLING;
        m_bootloaderProcedure.store(kind == GOP_FIRMWARE_UPDATE || kind == GOP_READ_LOG);
        m_bootloaderWoken = false;
        m_procedureKind.store(kind);
        if (polling)
            m_fields.polling.store(1);
        m_fields.resultText.clear();
        // After the end of the work it replaced was posted: that end keeps its own number.
        m_procedureNumber.fetch_add(1);
        PostProcedureMessage(kind, 0);
        m_procedureThread = std::thread([this, body = std::move(body)] {   // the body ends with EndProcedure
            LowerThisThreadBelowInterface();
            m_procedureThreadId.store(std::this_thread::get_id());
            body();
        });
    }
    return true;
}

void CNFC_Device::EndProcedure(int kind, bool holdForPolling)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ends = !(holdForPolling && m_fields.polling.load() != 0);
    if (ends) {
        m_procedure.reset();
        m_abort.reset();
    } else {
        m_pollingHold.store(true);   // the event stays set until polling ends
    }
    m_stoppable = false;
    m_stopState.store(StopState::None);
    m_bootloaderProcedure.store(false);
    m_procedureKind.store(-1);
    // The end goes out once the session takes every thread's commands again: the pages read
    // what the procedure changed as soon as they hear of its end, and a firmware update or a
    // log download refuses other threads' commands until here. Posted under the mutex, it
    // still reaches the window before the start of a procedure begun after it.
    if (ends)
        PostProcedureMessage(kind, 1, DetectorFault(m_procedureFault.exchange(0)));
    m_idle.notify_all();
}

bool CNFC_Device::WaitProgressSeconds(double seconds, bool watch)
{
    if (StopAsked() || ProcedureFault() != DetectorFault::None)
        return false;
    PostedProgress progress(m_progressBar);
    const double slice = m_timings.watchIntervalMs / 1000.0;
    if (!watch || slice <= 0)
        return CRealtimeObject::Wait(seconds, nullptr, &m_abort, &progress);
    // The detector may be lifted while the procedure waits for it (a gas, an alarm): the wait
    // looks at the tag once a slice, and ends when the detector went or changed.
    if (std::isnan(seconds))
        seconds = 0;
    const auto whole = [](double s) { return int(std::clamp(std::trunc(s), 0.0, double(INT_MAX))); };
    progress.setPos(0);
    progress.setRange(0, whole(seconds));
    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int shown = 0;
    for (;;) {
        // The first look comes at once: it switches the field on, which the command before the
        // wait switched off, and so wakes the detector at the wait's start, not in its middle.
        if (!WatchProcedureDetector())
            return false;
        const double done = waited();
        if (done >= seconds)
            return true;
        if (whole(done) != shown) {
            shown = whole(done);
            progress.setPos(shown);
        }
        if (!CRealtimeObject::Wait(std::min(slice, seconds - done), nullptr, &m_abort))
            return false;
        if (waited() >= seconds)
            return true;
    }
}

bool CNFC_Device::StepWait()
{
    return WaitForCommands(false, false) && !StopAsked() && ProcedureFault() == DetectorFault::None;
}

bool CNFC_Device::PostAndWait(uint32_t code, QByteArray request)
{
    return PostCommand(ProcedureDetector(), code, std::move(request)) && StepWait();
}

// ---- Reset of the coefficient sets --------------------------------------------------------------

bool CNFC_Device::StartFactoryReset(const Detector& meant)
{
    return BeginProcedure(GOP_RESET_CALIBRATION, meant, [this] { FactoryResetThread(); });
}

void CNFC_Device::FactoryResetThread()
{
    int result = 0;
    // The terminal's text, end string and destination belong to the MIPEX page: the zero
    // command goes to the sensor whatever the page chose, and the page's choice comes back.
    QString savedText, savedEnd;
    uint8_t savedDestination = 0;
    bool terminalChanged = false;
    // The channels whose reset was sent, and those whose reset the detector took.
    uint32_t sent = 0;
    uint32_t taken = 0;
    try {
        AddLogLine(LoadStr(199), LogInfo);
        if (!GetAllCoef(ProcedureDetector()) || !StepWait())
            LeaveProcedure(0);
        const bool manufacturer = GetManufacturerMode();
        for (const ChannelSet& set : kChannelSets) {
            if ((m_fields.resetChoice & set.mask) == 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                DEVICE_COEFFICIENTS& c = m_detector.coefficients;
                c.setF32(set.offset + kTarOfs, 0.0f);
                c.setF32(set.offset + kTarAmp, 1.0f);
                if (manufacturer) {
                    c.setF32(set.offset + kInitOfs, 0.0f);
                    c.setF32(set.offset + kInitAmp, 1.0f);
                }
            }
            const bool posted = set.sendCode == NfcCmd::SendCoefO2 ? SendCoefO2(ProcedureDetector())
                : set.sendCode == NfcCmd::SendCoefCO             ? SendCoefCO(ProcedureDetector())
                                                                  : SendCoefH2S(ProcedureDetector());
            if (posted)
                sent |= set.mask;
            if (!posted || !StepWait())
                LeaveProcedure(0);
            taken |= set.mask;
        }
        if (m_fields.resetChoice & 4) {
            {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                savedText = m_detector.terminalText;
                savedEnd = m_detector.terminalEnd;
                savedDestination = m_detector.terminalDestination;
                m_detector.terminalText = QStringLiteral("ZERO2");
                m_detector.terminalEnd = QStringLiteral("\r");
                m_detector.terminalDestination = 0;
                terminalChanged = true;
            }
            if (!SendTerminalCommand(ProcedureDetector()) || !StepWait())
                LeaveProcedure(0);
            taken |= 4;
        }
        if (!GetAllCoef(ProcedureDetector()) || !StepWait())
            LeaveProcedure(0);
        result = 1;
    } catch (const ProcedureExit& exit) {
        result = exit.result;
    }
    const bool stopped = result != 1 && Stopped();
    if (terminalChanged) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_detector.terminalText = savedText;
        m_detector.terminalEnd = savedEnd;
        m_detector.terminalDestination = savedDestination;
    }
    QString line = LoadStr(result == 1 ? 200 : stopped ? kResetStoppedString : 208);
    if (result != 1 && sent != 0) {
        // Some sets went out before the end: the session holds the reset values of the
        // sets it meant to send, the detector those it took. Read back, the pages show what
        // the detector holds now, and the line names what was reset. The read is the
        // procedure's clean-up: a further stop does not cut it.
        EnterCleanUp();
        const uint32_t unknown = sent & ~taken;
        if (GetAllCoef(ProcedureDetector()) && WaitForCommands(false, false)) {
            // The set whose send was stopped may have reached the detector.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            const DEVICE_COEFFICIENTS& c = m_detector.coefficients;
            const bool manufacturer = GetManufacturerMode();
            for (const ChannelSet& set : kChannelSets) {
                if ((unknown & set.mask) == 0)
                    continue;
                const bool neutral = c.f32(set.offset + kTarOfs) == 0.0f && c.f32(set.offset + kTarAmp) == 1.0f &&
                    (!manufacturer || (c.f32(set.offset + kInitOfs) == 0.0f && c.f32(set.offset + kInitAmp) == 1.0f));
                if (neutral)
                    taken |= set.mask;
            }
        }
        if (stopped)
            line = ResetStoppedLine(taken);
    }
    // A reset the technician stopped did not fail: the line says only that it was stopped,
    // and what it had reset.
    AddLogLine(line, result == 1 ? LogInfo : LogError);
    m_fields.resetResult = result;
    EndProcedure(GOP_RESET_CALIBRATION);
}

QString CNFC_Device::ResetStoppedLine(uint32_t taken) const
{
    // In the order of the reset choice: O2 or E-Chem, CO, H2S, then CH4.
    QStringList names;
    for (uint32_t mask : {8u, 1u, 2u, 4u}) {
        if (taken & mask)
            names << GetGasName(mask);
    }
    if (names.isEmpty())
        return LoadStr(kResetStoppedNothingString);
    return LoadStr(kResetStoppedSomeString).replace(QStringLiteral("%s"), names.join(QStringLiteral(", ")));
}

// ---- Units with a read-back check ---------------------------------------------------------------

bool CNFC_Device::StartSetUnits(const Detector& meant)
{
    return BeginProcedure(GOP_SET_UNITS_VERIFY, meant, [this] { SetUnitsThread(); });
}

void CNFC_Device::SetUnitsThread()
{
    int result = 0;
    uint8_t wanted;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        wanted = m_detector.settings.u8(DEVICE_SETTINGS::SensorsUnits);
    }
    try {
        if (!RefreshDeviceInfo(ProcedureDetector()))
            LeaveProcedure(0);
        bool settingsRead;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            settingsRead = m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
            // Reading the settings replaces the units byte: the wanted units are kept apart.
        }
        if (!settingsRead && !PostAndWait(NfcCmd::GetSettings))
            LeaveProcedure(0);
        if (!PostAndWait(NfcCmd::SetSensUnits, QByteArray(1, char(wanted)))) {
            // The detector went with the request: it may hold the units. Its settings are read
            // again when it comes back (the command's read-back), and the pages show them.
            if (ProcedureFault() != DetectorFault::None) {
                AddLogLine(LoadStr(kUnitsMayBeWrittenString), LogWarning);
                // Once it is read on its return, the log says which units it holds.
                TellAfterReadOnReturn(ProcedureDetector(), NfcCmd::GetSettings, [wanted](const DetectorState& state) {
                    return LoadStr(state.settings.u8(DEVICE_SETTINGS::SensorsUnits) == wanted ? kUnitsWrittenOnReturnString
                                                                                              : kUnitsNotWrittenOnReturnString);
                });
            }
            LeaveProcedure(0);
        }
        if (!PostAndWait(NfcCmd::GetSettings)) {
            // The detector answered that it took the units and went before it could be read:
            // it holds them.
            if (ProcedureFault() == DetectorFault::None)
                LeaveProcedure(0);
            AddLogLine(LoadStr(kUnitsWrittenString), LogInfo);
            result = 1;
        } else {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            result = m_detector.settings.u8(DEVICE_SETTINGS::SensorsUnits) == wanted ? 1 : 0;
        }
    } catch (const ProcedureExit& exit) {
        result = exit.result;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_detector.settings.setU8(DEVICE_SETTINGS::UnitsCheckResult, uint8_t(result));
    }
    EndProcedure(GOP_SET_UNITS_VERIFY);
}

// ---- Alarm test ---------------------------------------------------------------------------------

bool CNFC_Device::StartAlarmTest(const Detector& meant)
{
    return BeginProcedure(GOP_ALARM_TEST, meant, [this] { AlarmTestThread(); });
}

void CNFC_Device::AlarmTestThread()
{
    int result = 0;
    const uint32_t channel = m_fields.alarmTestChannel;
    const uint8_t threshold = m_fields.alarmTestThreshold;
    const ChannelSet* set = SetOfChannel(channel);
    DEVICE_COEFFICIENTS saved;
    bool mustRestore = false;   // the shifted set may have reached the detector
    bool restoreSent = false;   // the set was sent back once
    auto sendSet = [this, set] {
        return set->sendCode == NfcCmd::SendCoefO2 ? SendCoefO2(ProcedureDetector())
            : set->sendCode == NfcCmd::SendCoefCO  ? SendCoefCO(ProcedureDetector())
                                                   : SendCoefH2S(ProcedureDetector());
    };
    try {
        AddLogLine(LoadStr(213) + QStringLiteral(" %1 %2").arg(threshold == 0 ? 1 : 2).arg(GetGasName(channel)), LogInfo);
        if (set == nullptr)
            LeaveProcedure(0);
        if (!RefreshDeviceInfo(ProcedureDetector()))
            LeaveProcedure(0);
        bool coefRead, alarmsRead, settingsRead;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            coefRead = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) != 0;
            alarmsRead = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
            settingsRead = m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        }
        if (!coefRead && (!GetAllCoef(ProcedureDetector()) || !StepWait()))
            LeaveProcedure(0);
        if (!alarmsRead && !PostAndWait(NfcCmd::GetAlarms))
            LeaveProcedure(0);
        if (!settingsRead && !PostAndWait(NfcCmd::GetSettings))
            LeaveProcedure(0);
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            DEVICE_COEFFICIENTS& c = m_detector.coefficients;
            saved = c;
            const double t = threshold == 0 ? c.rangeFirst(set->thresholdRow) : c.rangeSecond(set->thresholdRow);
            const double d = DeviceNames::GetScale(m_detector, channel);
            const bool o2Chem = m_detector.settings.u8(DEVICE_SETTINGS::O2Chem) != 0;
            // An oxygen sensor alarms below its first threshold, every other one above.
            const double g = channel == 8 && !o2Chem && threshold == 0 ? t / d - 1.0 : t / d + 1.0;
            c.setF32(set->offset + kTarOfs, float(g));
        }
        mustRestore = true;
        if (!sendSet() || !StepWait())
            LeaveProcedure(0);
        AddLogLine(LoadStr(188), LogPlain);
        if (!WaitProgressSeconds(m_timings.alarmTestWaitMs / 1000.0))
            LeaveProcedure(0);
        EnterCleanUp();
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_detector.coefficients = saved;
        }
        restoreSent = true;
        if (!sendSet() || !WaitForCommands(false, false))
            LeaveProcedure(0);
        mustRestore = false;
        result = 1;
    } catch (const ProcedureExit& exit) {
        result = exit.result;
    }
    const bool stopped = result != 1 && Stopped();
    // The detector must not keep the shifted offset: the saved block goes back, and the set is
    // sent again whatever ended the test (a failure here is ignored). A detector that went
    // with the set sent back is not sent it again: what did not reach it waits for its return
    // (KeepForReturn), and is written once, then.
    if (mustRestore && !(restoreSent && ProcedureFault() != DetectorFault::None)) {
        EnterCleanUp();
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_detector.coefficients = saved;
        }
        sendSet();
        WaitForCommands(false, false);
    }
    m_fields.alarmTestResult = result;
    // The line says what the detector holds meanwhile: its offset shifted, until it comes back.
    if (mustRestore && HasKeptRestore(ProcedureDetector()))
        AddLogLine(LoadStr(kAlarmTestShiftKeptString).replace(QStringLiteral("%s"), GetGasName(channel)), LogError);
    else
        AddLogLine(LoadStr(result == 1 ? 214 : stopped ? kAlarmTestStoppedString : 215), result == 1 ? LogInfo : LogError);
    EndProcedure(GOP_ALARM_TEST);
}

// ---- Polling start ------------------------------------------------------------------------------

bool CNFC_Device::StartPolling(const Detector& meant)
{
    return BeginProcedure(GOP_POLLING, meant, [this] { PollingThread(); }, true);
}

void CNFC_Device::PollingThread()
{
    try {
        if (!RefreshDeviceInfo(ProcedureDetector()))
            LeaveProcedure(0);
        bool typesRead, alarmsRead, settingsRead;
        QString text;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            typesRead = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
            alarmsRead = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
            settingsRead = m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
            text = m_detector.terminalText;
        }
        if (!typesRead)
            PostCommand(ProcedureDetector(), NfcCmd::GetSensStatus);
        if (!alarmsRead)
            PostCommand(ProcedureDetector(), NfcCmd::GetAlarms);
        if (!settingsRead)
            PostCommand(ProcedureDetector(), NfcCmd::GetSettings);
        Poll(ProcedureDetector(), m_fields.pollWithTerminal.load() != 0, text);
        // Polling goes on from the workbench's timer: the procedure event stays set until
        // polling ends (StopPolling, or the next procedure's start).
        EndProcedure(GOP_POLLING, true);
    } catch (const ProcedureExit&) {
        m_fields.polling.store(0);
        EndProcedure(GOP_POLLING);
    }
}
