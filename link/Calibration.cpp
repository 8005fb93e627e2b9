// Zero and span calibration of the detector's channels: the electrochemical channels by
// measure-and-correct rounds on their coefficient sets, the MIPEX-type channels by their own
// terminal command, then a verification, and an end stage that puts back what the procedure
// changed. CalibrationThread is the list of these steps; CalibrationRun carries what the steps
// find and change, so that the end stage knows what to put back whichever step the run left at.

#include "link/NfcDevice.h"
#include "link/ProcedureSupport.h"

#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"

#include "framework/core/LanguageTable.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Exits of the calibration's steps: an interruption (a command that failed, a stop, a failed
// wait; the result becomes ResultAborted and the end stage's catch writes its line), and an
// end whose result the step has set already (ResultError after a failure, its line written;
// ResultDone when nothing is left to calibrate).
constexpr int kExitInterrupted = 0;
constexpr int kExitWithResult = 2;

// "The calibration did not settle within %u rounds".
constexpr unsigned kRoundsExceededString = 12100;
// "The calibration ended, but the detector was lifted before it was put back: %s", with what
// it holds meanwhile: its units, its precisions, its coefficients changed.
constexpr unsigned kCleanUpCutString = 12122;
constexpr unsigned kUnitsChangedString = 12124;
constexpr unsigned kPrecisionsChangedString = 12127;
constexpr unsigned kCoefficientsChangedString = 12128;

constexpr size_t kInitOfs = 0;
constexpr size_t kInitAmp = 4;
constexpr size_t kTarOfs = 8;
constexpr size_t kTarAmp = 12;

struct CalibrationChannel {
    uint32_t mask;
    size_t set;
    uint32_t sendCode;
    double zeroLimit;        // raw
    double spanTolerance;    // raw; a fraction of the target when below 1
    int precisionBit;
    size_t sample;
    size_t adc;
    int compared;            // floats of the set compared after the send
    size_t sensorType;       // offset of the sensor type, 0 when the channel has none
};

// Index 1 O2, 2 CO, 3 H2S.
const CalibrationChannel kChannels[4] = {
    {},
    {8, DEVICE_COEFFICIENTS::O2Set, NfcCmd::SendCoefO2, 2, 1.0, 3, SENSORS_DATA::O2, SENSORS_DATA::Adc, 18, 0},
    {1, DEVICE_COEFFICIENTS::CoSet, NfcCmd::SendCoefCO, 40, 0.04, 0, SENSORS_DATA::Co, SENSORS_DATA::Adc + 2, 13,
     DEVICE_COEFFICIENTS::SensorTypes + 1},
    {2, DEVICE_COEFFICIENTS::H2sSet, NfcCmd::SendCoefH2S, 40, 0.05, 1, SENSORS_DATA::H2s, SENSORS_DATA::Adc + 4, 13,
     DEVICE_COEFFICIENTS::SensorTypes + 2},
};
constexpr int kCh4PrecisionBit = 2;
constexpr uint32_t kCh4Mask = 4;

using Sample = ByteBlock<SENSORS_DATA::WireSize>;

double SpanTolerance(int channel, double target)
{
    const double tolerance = kChannels[channel].spanTolerance;
    return channel == 1 ? tolerance : tolerance * target;
}

QString Num(double value)
{
    return QString::asprintf("%g", value);
}

} // namespace

// One calibration on its procedure thread: the steps CalibrationThread takes in order, and what
// they find and change on the way. Only the procedure's thread touches it; the session's state
// block is read and written under the state lock, as everywhere. A step that cannot go on
// leaves through LeaveProcedure with one of the exits above.
struct CNFC_Device::CalibrationRun {
    explicit CalibrationRun(CNFC_Device& device);

    // ---- Steps, in the order CalibrationThread takes them
    // Marks the calibration running with the procedures' attempts per command, and sets the
    // working offsets and gains and which channels are done (those not selected).
    void Begin();
    // Reads the detector's device information, and its settings unless the session has them.
    void ReadDeviceAndSettings();
    // Remembers the detector's units and precisions, then gives it raw units and clears the
    // precision bits of the selected channels (each written only when it changes).
    void ClearUnitsAndPrecisions();
    // Each selected MIPEX-type channel (CH4; CO or H2S with a sensor of type 3) calibrates
    // itself on a terminal command, tried twice; one that never answers OK fails the run.
    // The channels still selected afterwards take the rounds.
    void CalibrateMipexChannels();
    // Reads the detector's coefficient sets: what a failed run puts back.
    void ReadSetsToPutBack();
    // No channel with a coefficient set was selected: the run is done here (its line comes
    // with the end stage).
    void EndWhenNoSetIsCalibrated();
    // Measure-and-correct rounds until every channel is done; a run that has not settled
    // within the timings' rounds fails.
    void SettleInRounds();
    // The last measurement, then the read-back of the sets: one that differs from what was
    // sent ends the run (ResultError, line 196).
    void MeasureAndReadBackSets();
    // The last measurement against the zero limit or the span's tolerance of each channel.
    void CheckSamples();
    // The gains the rounds computed against the gain limit, those never sent included.
    void CheckGains();
    // The sets against the technician's limits: outside them the run ends with warnings.
    void CheckLimits();

    // ---- End stage, whichever way the steps ended
    // The MIPEX page gets its terminal text, end string and destination back.
    void GiveTerminalBack();
    // Decided once the clean-up has begun: the sets go back only after a run that failed
    // with a set sent.
    void DecideWhatGoesBack();
    void PutBackSets();
    void PutBackUnitsAndPrecisions();
    // Reads again what went back, for the pages.
    void ReadWhatWentBack();
    // "Done" only when nothing waits for the detector's return; else what it holds.
    void WriteEndLine();
    // The session leaves the calibration's mode: polling may run, commands get their
    // usual attempts.
    void End();

    // ---- A round
    void GiveUpAfterTheLastRound(int round);
    // The working offsets (zero) or gains (span) go into the session's copy of the sets.
    void PutWorkingValuesIntoSets();
    // Sends the sets of the selected channels whose gains are below the limit; a channel done
    // is deselected. False when no channel is selected any more.
    bool SendRoundSets();
    // Measures twice; false when no channel was measured. wire is the last measurement.
    bool MeasureRound(Sample& wire);
    // The mean of the two measurements gives each channel its next working value, or marks
    // it done.
    void CorrectWorkingValues(const Sample& wire);

    // ---- What the steps share
    QString Gas(int channel) const;
    double Divisor(int channel) const;
    double SetValue(int channel, size_t field) const;
    bool CanSend(int channel) const;
    // Waits for the posted commands; a failed one, a stop or a detector gone interrupts.
    void WaitQueue();
    // A command of a step: not posted interrupts, else as WaitQueue.
    void Await(bool posted);
    bool SendSet(int channel);
    // Waits for the gas as long as the technician said, then reads a sample and logs it under
    // its label.
    Sample Measure(unsigned label);
    // Fails the run with a reason for the group's line of the reader and the log.
    [[noreturn]] void FailWith(const QString& reason);
    // What a clean-up step could not put back because its detector went: it is kept for the
    // detector's return (KeepForReturn), and the end line says what the detector holds now.
    void NoteHeld(bool putBack, unsigned what);

    CNFC_Device& session;
    CALIBRATION_PARAMS& p;
    const bool manufacturer;
    const bool zero;
    bool o2Chem = false;
    bool electrochemical = false;   // a channel with a coefficient set (O2, CO, H2S) was selected
    bool sent[4] = {false, false, false, false};
    bool toSend[4] = {false, false, false, false};
    bool selectedAtStart[4] = {false, false, false, false};   // of the rounds
    bool anySent = false;
    uint8_t savedUnits = 0;
    uint8_t savedPrecisions = 0;
    bool settingsRemembered = false;
    DEVICE_COEFFICIENTS savedCoefficients;
    // Each set as it last went to the detector: a round may write a gain into the session's
    // block that is never sent (at or above the gain limit), and the read-back compares only
    // what was sent, so that the gain check can name the cause.
    DEVICE_COEFFICIENTS asSent;
    // The sets as the rounds left them in the session before the read-back, unsent gains
    // included.
    DEVICE_COEFFICIENTS asComputed;
    Sample verified;   // the last measurement, after the rounds

    // The terminal belongs to the MIPEX page: the procedure's own commands go to the sensor
    // with a CR, and the page's text, end string and destination come back afterwards.
    QString terminalText;
    QString terminalEnd;
    uint8_t terminalDestination = 0;

    bool succeeded = false;
    bool putBackSets = false;
    bool unitsPutBack = false;
    bool precisionsPutBack = false;
    QStringList held;
};

bool CNFC_Device::StartCalibration(const Detector& meant)
{
    m_calibration.result = CALIBRATION_PARAMS::ResultError;
    return BeginProcedure(GOP_CALIBRATE, meant, [this] { CalibrationThread(); });
}

void CNFC_Device::CalibrationThread()
{
    CalibrationRun run(*this);
    try {
        run.Begin();
        run.ReadDeviceAndSettings();
        run.ClearUnitsAndPrecisions();
        run.CalibrateMipexChannels();
        run.ReadSetsToPutBack();
        run.EndWhenNoSetIsCalibrated();
        run.SettleInRounds();
        run.MeasureAndReadBackSets();
        run.CheckSamples();
        run.CheckGains();
        run.CheckLimits();
    } catch (const ProcedureExit& exit) {
        if (exit.result == kExitInterrupted) {
            m_calibration.result = CALIBRATION_PARAMS::ResultAborted;
            AddLogLine(LoadStr(173), LogError);
        }
    }

    // ---- End stage: whatever happened, the detector gets back what the procedure changed.
    run.GiveTerminalBack();
    // A stop from here would leave the detector with the procedure's coefficients or units.
    EnterCleanUp();
    run.DecideWhatGoesBack();
    run.PutBackSets();
    run.PutBackUnitsAndPrecisions();
    run.ReadWhatWentBack();
    run.WriteEndLine();
    run.End();
    EndProcedure(GOP_CALIBRATE);
}

CNFC_Device::CalibrationRun::CalibrationRun(CNFC_Device& device)
    : session(device)
    , p(device.m_calibration)
    , manufacturer(device.GetManufacturerMode())
    , zero(device.m_calibration.zeroMode != 0)
{
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    terminalText = session.m_detector.terminalText;
    terminalEnd = session.m_detector.terminalEnd;
    terminalDestination = session.m_detector.terminalDestination;
}

// ---- Steps --------------------------------------------------------------------------------------

void CNFC_Device::CalibrationRun::Begin()
{
    p.running = 1;
    session.m_calibrating.store(true);
    session.SetAttemptsPerCommand(session.m_timings.procedureAttempts);
    session.AddLogLine(LoadStr(170), LogInfo);
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        o2Chem = session.m_detector.settings.u8(DEVICE_SETTINGS::O2Chem) != 0;
    }
    for (int ch = 1; ch <= 3; ++ch) {
        p.offsetWork[ch] = ch == 1 && !o2Chem ? 3.0 : 40.0;
        p.gainWork[ch] = 1.0;
    }
    for (int ch = 1; ch <= 4; ++ch) {
        p.done[ch] = p.selected[ch] ? 0 : 1;
        if (ch <= 3 && p.selected[ch])
            electrochemical = true;
    }
    p.result = CALIBRATION_PARAMS::ResultError;
}

void CNFC_Device::CalibrationRun::ReadDeviceAndSettings()
{
    if (!session.RefreshDeviceInfo(session.ProcedureDetector()) || session.StopAsked())
        LeaveProcedure(kExitInterrupted);
    bool settingsRead;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        settingsRead = session.m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
    }
    if (!settingsRead)
        Await(session.PostCommand(session.ProcedureDetector(), NfcCmd::GetSettings));
}

void CNFC_Device::CalibrationRun::ClearUnitsAndPrecisions()
{
    bool precisionsChanged = false;
    uint8_t units;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        DEVICE_SETTINGS& s = session.m_detector.settings;
        savedUnits = units = s.u8(DEVICE_SETTINGS::SensorsUnits);
        savedPrecisions = s.u8(DEVICE_SETTINGS::SensorsPrecisions);
        settingsRemembered = true;
        if (units != 0)
            s.setU8(DEVICE_SETTINGS::SensorsUnits, 0);
    }
    if (units != 0)
        Await(session.PostCommand(session.ProcedureDetector(), NfcCmd::SetSensUnits, QByteArray(1, '\0')));
    if (session.HasFeature(0)) {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        uint8_t bits = savedPrecisions;
        for (int ch = 1; ch <= 4; ++ch) {
            if (p.selected[ch])
                bits &= uint8_t(~(1u << (ch == 4 ? kCh4PrecisionBit : kChannels[ch].precisionBit)));
        }
        precisionsChanged = bits != savedPrecisions;
        session.m_detector.settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, bits);
    }
    if (precisionsChanged)
        Await(session.SendSettings(session.ProcedureDetector()));
}

void CNFC_Device::CalibrationRun::CalibrateMipexChannels()
{
    for (int ch : {2, 3, 4}) {
        if (!p.selected[ch])
            continue;
        if (ch != 4) {
            std::lock_guard<std::mutex> lock(session.m_stateMutex);
            if (session.m_detector.coefficients.u8(kChannels[ch].sensorType) != 3)
                continue;
        }
        p.selected[ch] = 0;
        const QString command = zero ? QStringLiteral("ZERO2")
                                     : QString::asprintf("CALB %04u", std::min<uint32_t>(p.targets[ch], 9999));
        QString answer;
        bool ok = false;
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            {
                std::lock_guard<std::mutex> lock(session.m_stateMutex);
                session.m_detector.terminalText = command;
                session.m_detector.terminalEnd = QStringLiteral("\r");
                session.m_detector.terminalDestination = 0;
                session.m_detector.terminalAnswer.clear();
            }
            Await(session.SendTerminalCommand(session.ProcedureDetector()));
            {
                std::lock_guard<std::mutex> lock(session.m_stateMutex);
                answer = session.m_detector.terminalAnswer;
            }
            ok = answer.contains(QStringLiteral("OK"));
        }
        if (!ok) {
            const QString reason = answer.isEmpty()
                ? QStringLiteral("No answer")
                : QStringLiteral("Answer: %1").arg(QString(answer).remove(QLatin1Char('\r')));
            FailWith(QStringLiteral("MIPEX: ") + reason);
        }
        p.done[ch] = 1;
    }
    for (int ch = 1; ch <= 3; ++ch)
        selectedAtStart[ch] = p.selected[ch] != 0;
}

void CNFC_Device::CalibrationRun::ReadSetsToPutBack()
{
    Await(session.GetAllCoef(session.ProcedureDetector()));
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    savedCoefficients = session.m_detector.coefficients;
}

void CNFC_Device::CalibrationRun::EndWhenNoSetIsCalibrated()
{
    if (electrochemical)
        return;
    // The success line waits for the end stage, as after the checks.
    p.result = CALIBRATION_PARAMS::ResultDone;
    LeaveProcedure(kExitWithResult);
}

void CNFC_Device::CalibrationRun::SettleInRounds()
{
    session.Start();
    for (int round = 0;; ++round) {
        GiveUpAfterTheLastRound(round);
        if (round > 0 || zero)
            PutWorkingValuesIntoSets();
        if (!SendRoundSets())
            break;
        Sample wire;
        if (!MeasureRound(wire))
            break;
        CorrectWorkingValues(wire);
    }
}

void CNFC_Device::CalibrationRun::MeasureAndReadBackSets()
{
    session.AddLogLine(LoadStr(193), LogPlain);
    verified = Measure(195);
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        asComputed = session.m_detector.coefficients;
    }
    Await(session.GetAllCoef(session.ProcedureDetector()));
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    for (int ch = 1; ch <= 3; ++ch) {
        if (!sent[ch])
            continue;
        for (int i = 0; i < kChannels[ch].compared; ++i) {
            const size_t at = kChannels[ch].set + 4 * size_t(i);
            if (std::fabs(double(session.m_detector.coefficients.f32(at)) - double(asSent.f32(at))) > 0.001) {
                session.AddLogLine(LoadStr(196), LogError);
                LeaveProcedure(kExitWithResult);
            }
        }
    }
}

void CNFC_Device::CalibrationRun::CheckSamples()
{
    QStringList entries;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!selectedAtStart[ch] || !toSend[ch])
            continue;
        const double value = verified.u16(kChannels[ch].sample);
        if (zero) {
            if (value > kChannels[ch].zeroLimit)
                entries << QStringLiteral("%1: %2 > %3 (=%4)")
                               .arg(Gas(ch), LoadStr(155), QString::number(unsigned(kChannels[ch].zeroLimit)),
                                    QString::number(unsigned(value)));
        } else {
            const double tolerance = SpanTolerance(ch, p.targets[ch]);
            if (std::fabs(double(p.targets[ch]) - value) > tolerance)
                entries << QStringLiteral("%1: %2 > %3 (=%4)").arg(Gas(ch), LoadStr(197), Num(tolerance / Divisor(ch)),
                                                                 Num(value / Divisor(ch)));
        }
    }
    if (!entries.isEmpty()) {
        session.AddLogLine(LoadStr(172) + QStringLiteral(": ") + entries.join(QStringLiteral(", ")), LogError);
        p.result = CALIBRATION_PARAMS::ResultError;
        LeaveProcedure(kExitWithResult);
    }
}

void CNFC_Device::CalibrationRun::CheckGains()
{
    QStringList entries;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!selectedAtStart[ch])
            continue;
        for (auto [field, name] : {std::pair{kInitAmp, "InitAmp"}, std::pair{kTarAmp, "TarAmp"}}) {
            const double value = asComputed.f32(kChannels[ch].set + field);
            if (std::fabs(value) >= p.gainLimit)
                entries << QStringLiteral("%1 %2 %3=%4").arg(LoadStr(216), Gas(ch), QLatin1String(name), Num(value));
        }
    }
    if (!entries.isEmpty())
        FailWith(QStringLiteral("%1. %2: %3").arg(LoadStr(229), LoadStr(231), entries.join(QLatin1Char(','))));
}

void CNFC_Device::CalibrationRun::CheckLimits()
{
    static constexpr const char* kNames[4] = {"InitOfs", "InitAmp", "TarOfs", "TarAmp"};
    QStringList entries;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!selectedAtStart[ch])
            continue;
        for (int k = 0; k < 4; ++k) {
            if (p.lowerLimits[k] == p.upperLimits[k])
                continue;
            const double value = std::fabs(SetValue(ch, 4 * size_t(k)));
            if (value <= p.lowerLimits[k] || value >= p.upperLimits[k])
                entries << QStringLiteral("%1 %2=%3").arg(Gas(ch), QLatin1String(kNames[k]), Num(SetValue(ch, 4 * size_t(k))));
        }
    }
    // The success line waits for the end stage: a calibration whose clean-up a lift cut
    // short is not done.
    if (!entries.isEmpty()) {
        session.m_fields.resultText = QStringLiteral("%1: %2").arg(LoadStr(228), entries.join(QLatin1Char(',')));
        session.AddLogLine(session.m_fields.resultText, LogWarning);
        p.result = CALIBRATION_PARAMS::ResultWarnings;
    } else {
        p.result = CALIBRATION_PARAMS::ResultDone;
    }
}

// ---- End stage ----------------------------------------------------------------------------------

void CNFC_Device::CalibrationRun::GiveTerminalBack()
{
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    session.m_detector.terminalText = terminalText;
    session.m_detector.terminalEnd = terminalEnd;
    session.m_detector.terminalDestination = terminalDestination;
}

void CNFC_Device::CalibrationRun::DecideWhatGoesBack()
{
    succeeded = p.result == CALIBRATION_PARAMS::ResultDone || p.result == CALIBRATION_PARAMS::ResultWarnings;
    putBackSets = !succeeded && anySent;
}

void CNFC_Device::CalibrationRun::PutBackSets()
{
    if (!putBackSets)
        return;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        session.m_detector.coefficients = savedCoefficients;
    }
    for (int ch = 1; ch <= 3; ++ch) {
        if (sent[ch] && SendSet(ch))
            NoteHeld(session.WaitForCommands(false, false), kCoefficientsChangedString);
    }
}

void CNFC_Device::CalibrationRun::PutBackUnitsAndPrecisions()
{
    if (!settingsRemembered)
        return;
    uint8_t units, precisions;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        DEVICE_SETTINGS& s = session.m_detector.settings;
        units = s.u8(DEVICE_SETTINGS::SensorsUnits);
        precisions = s.u8(DEVICE_SETTINGS::SensorsPrecisions);
        s.setU8(DEVICE_SETTINGS::SensorsUnits, savedUnits);
        s.setU8(DEVICE_SETTINGS::SensorsPrecisions, savedPrecisions);
    }
    if (units != savedUnits) {
        unitsPutBack = true;
        if (session.PostCommand(session.ProcedureDetector(), NfcCmd::SetSensUnits, QByteArray(1, char(savedUnits))))
            NoteHeld(session.WaitForCommands(false, false), kUnitsChangedString);
    }
    if (precisions != savedPrecisions) {
        precisionsPutBack = true;
        if (session.SendSettings(session.ProcedureDetector()))
            NoteHeld(session.WaitForCommands(false, false), kPrecisionsChangedString);
    }
}

void CNFC_Device::CalibrationRun::ReadWhatWentBack()
{
    if (putBackSets && session.GetAllCoef(session.ProcedureDetector()))
        session.WaitForCommands(false, false);
    if ((unitsPutBack || precisionsPutBack) && session.PostCommand(session.ProcedureDetector(), NfcCmd::GetSettings))
        session.WaitForCommands(false, false);
    if (unitsPutBack && session.PostCommand(session.ProcedureDetector(), NfcCmd::GetAlarms))
        session.WaitForCommands(false, false);
}

void CNFC_Device::CalibrationRun::WriteEndLine()
{
    if (!held.isEmpty()) {
        // Not done while the detector holds what the calibration set for its own run.
        if (succeeded)
            p.result = CALIBRATION_PARAMS::ResultAborted;
        session.AddLogLine(LoadStr(kCleanUpCutString).replace(QStringLiteral("%s"), held.join(QStringLiteral(", "))),
                           LogError);
    } else if (succeeded) {
        session.AddLogLine(LoadStr(171), LogInfo);
    }
}

void CNFC_Device::CalibrationRun::End()
{
    p.running = 0;
    session.m_calibrating.store(false);
    session.SetAttemptsPerCommand(DefaultAttempts);
    session.m_fields.pollingStopRequest.store(0);
}

// ---- A round ------------------------------------------------------------------------------------

void CNFC_Device::CalibrationRun::GiveUpAfterTheLastRound(int round)
{
    // A sensor that keeps reading 0 would otherwise raise its offset for ever.
    if (round >= session.m_timings.calibrationRounds)
        FailWith(LoadStr(kRoundsExceededString).replace(QStringLiteral("%u"), QString::number(round)));
}

void CNFC_Device::CalibrationRun::PutWorkingValuesIntoSets()
{
    for (int ch = 1; ch <= 3; ++ch) {
        if (!p.selected[ch])
            continue;
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        DEVICE_COEFFICIENTS& c = session.m_detector.coefficients;
        const size_t set = kChannels[ch].set;
        if (manufacturer && (!zero || p.done[ch])) {
            c.setF32(set + kTarOfs, 0.0f);
            c.setF32(set + kTarAmp, 1.0f);
        }
        if (zero)
            c.setF32(set + (manufacturer ? kInitOfs : kTarOfs), float(p.offsetWork[ch]));
        else
            c.setF32(set + (manufacturer ? kInitAmp : kTarAmp), float(p.gainWork[ch]));
    }
    for (int ch = 1; ch <= 3; ++ch) {
        if (p.selected[ch])
            session.AddLogLine(QStringLiteral("%1: TarAmp=%2, TarOfs=%3, InitAmp=%4, InitOfs=%5")
                                   .arg(Gas(ch), Num(SetValue(ch, kTarAmp)), Num(SetValue(ch, kTarOfs)),
                                        Num(SetValue(ch, kInitAmp)), QString::asprintf("%.2f", SetValue(ch, kInitOfs))),
                               LogManufacturer);
    }
}

bool CNFC_Device::CalibrationRun::SendRoundSets()
{
    for (int ch = 1; ch <= 3; ++ch)
        toSend[ch] = selectedAtStart[ch] && CanSend(ch);
    bool anySelected = false;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!p.selected[ch])
            continue;
        if (toSend[ch]) {
            if (!SendSet(ch))
                LeaveProcedure(kExitInterrupted);
            {
                std::lock_guard<std::mutex> lock(session.m_stateMutex);
                for (int i = 0; i < kChannels[ch].compared; ++i) {
                    const size_t at = kChannels[ch].set + 4 * size_t(i);
                    asSent.setF32(at, session.m_detector.coefficients.f32(at));
                }
            }
            sent[ch] = anySent = true;
            WaitQueue();
        }
        if (p.done[ch])
            p.selected[ch] = 0;
        anySelected = anySelected || p.selected[ch];
    }
    return anySelected;
}

bool CNFC_Device::CalibrationRun::MeasureRound(Sample& wire)
{
    QStringList calcs;
    for (int m = 0; m < 2; ++m) {
        wire = Measure(190);
        calcs.clear();
        for (int ch = 1; ch <= 3; ++ch) {
            if (!p.selected[ch] || !toSend[ch])
                continue;
            const double v = wire.u16(kChannels[ch].sample);
            double calc;
            if (zero) {
                calc = v / Divisor(ch) / SetValue(ch, kTarAmp) - SetValue(ch, kTarOfs);
                if (manufacturer)
                    calc = calc / SetValue(ch, kInitAmp) - SetValue(ch, kInitOfs);
            } else {
                calc = v / Divisor(ch) / SetValue(ch, kTarAmp);
                if (manufacturer)
                    calc = (calc - SetValue(ch, kTarOfs)) / SetValue(ch, kInitAmp);
            }
            p.measurements[ch][m] = calc;
            calcs << Gas(ch) + QString::asprintf("Calc=%.5f", calc);
        }
        session.AddLogLine(calcs.join(QLatin1Char(',')), LogManufacturer);
        if (calcs.isEmpty())
            break;
    }
    return !calcs.isEmpty();
}

void CNFC_Device::CalibrationRun::CorrectWorkingValues(const Sample& wire)
{
    for (int ch = 1; ch <= 3; ++ch) {
        if (!p.selected[ch] || !toSend[ch])
            continue;
        const double avg = (p.measurements[ch][0] + p.measurements[ch][1]) * 0.5;
        session.AddLogLine(QStringLiteral("%1: Avg=%2").arg(Gas(ch), Num(avg)), LogManufacturer);
        if (zero) {
            if (wire.u16(kChannels[ch].sample) == 0) {
                p.offsetWork[ch] += ch == 1 && !o2Chem ? 5.0 : 70.0;
                session.AddLogLine(QStringLiteral("%1: %2").arg(Gas(ch), LoadStr(191)), LogManufacturer);
            } else {
                p.offsetWork[ch] = -avg;
                p.done[ch] = 1;
                session.AddLogLine(QStringLiteral("%1: %2").arg(Gas(ch), LoadStr(192)), LogManufacturer);
            }
        } else if (avg == 0) {
            p.selected[ch] = 0;
            p.done[ch] = 1;
            session.AddLogLine(QStringLiteral("%1: %2").arg(Gas(ch), LoadStr(194)), LogManufacturer);
        } else {
            p.gainWork[ch] = p.targets[ch] / Divisor(ch) / avg;
            p.done[ch] = 1;
            session.AddLogLine(QStringLiteral("%1: %2").arg(Gas(ch), LoadStr(192)), LogManufacturer);
        }
    }
}

// ---- What the steps share -----------------------------------------------------------------------

QString CNFC_Device::CalibrationRun::Gas(int channel) const
{
    return session.GetGasName(channel == 4 ? kCh4Mask : kChannels[channel].mask);
}

double CNFC_Device::CalibrationRun::Divisor(int channel) const
{
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    return double(DeviceNames::GetScale(session.m_detector, kChannels[channel].mask));
}

double CNFC_Device::CalibrationRun::SetValue(int channel, size_t field) const
{
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    return double(session.m_detector.coefficients.f32(kChannels[channel].set + field));
}

bool CNFC_Device::CalibrationRun::CanSend(int channel) const
{
    return std::fabs(SetValue(channel, kInitAmp)) < p.gainLimit && std::fabs(SetValue(channel, kTarAmp)) < p.gainLimit;
}

void CNFC_Device::CalibrationRun::WaitQueue()
{
    if (!session.StepWait())
        LeaveProcedure(kExitInterrupted);
}

void CNFC_Device::CalibrationRun::Await(bool posted)
{
    if (!posted)
        LeaveProcedure(kExitInterrupted);
    WaitQueue();
}

bool CNFC_Device::CalibrationRun::SendSet(int channel)
{
    const uint32_t code = kChannels[channel].sendCode;
    const Detector meant = session.ProcedureDetector();
    return code == NfcCmd::SendCoefO2   ? session.SendCoefO2(meant)
        : code == NfcCmd::SendCoefCO    ? session.SendCoefCO(meant)
                                        : session.SendCoefH2S(meant);
}

Sample CNFC_Device::CalibrationRun::Measure(unsigned label)
{
    session.AddLogLine(LoadStr(188) + QStringLiteral(" ") + Num(p.waitSeconds) + QStringLiteral("s"), LogPlain);
    if (!session.WaitProgressSeconds(p.waitSeconds))
        LeaveProcedure(kExitInterrupted);
    session.AddLogLine(LoadStr(189), LogPlain);
    Await(session.PostCommand(session.ProcedureDetector(), NfcCmd::GetData));
    Sample wire;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        wire = session.m_detector.latestSample.wire;
    }
    // The label is a translation: every value goes in with it, in one step, so that a
    // "%1" inside it stays text.
    const auto n = [](uint16_t value) { return QString::number(value); };
    session.AddLogLine(QStringLiteral("%1 O2=%2, CO=%3, H2S=%4")
                           .arg(LoadStr(label), n(wire.u16(SENSORS_DATA::O2)), n(wire.u16(SENSORS_DATA::Co)),
                                n(wire.u16(SENSORS_DATA::H2s))),
                       LogManufacturer);
    session.AddLogLine(QStringLiteral("%1 ADC O2=%2, CO=%3, H2S=%4")
                           .arg(LoadStr(label), n(wire.u16(SENSORS_DATA::Adc)), n(wire.u16(SENSORS_DATA::Adc + 2)),
                                n(wire.u16(SENSORS_DATA::Adc + 4))),
                       LogManufacturer);
    return wire;
}

void CNFC_Device::CalibrationRun::FailWith(const QString& reason)
{
    session.m_fields.resultText = reason;
    session.AddLogLine(LoadStr(172) + QStringLiteral(". ") + reason, LogError);
    p.result = CALIBRATION_PARAMS::ResultError;
    LeaveProcedure(kExitWithResult);
}

void CNFC_Device::CalibrationRun::NoteHeld(bool putBack, unsigned what)
{
    if (!putBack && session.ProcedureFault() != DetectorFault::None && !held.contains(LoadStr(what)))
        held << LoadStr(what);
}
