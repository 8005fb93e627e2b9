// Zero and span calibration of the detector's channels: the electrochemical channels by
// measure-and-correct rounds on their coefficient sets, the MIPEX-type channels by their own
// terminal command, then a verification, and an end stage that puts back what the procedure
// changed.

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

// Exits of the calibration thread: an interruption (a failed wait or measurement; result 2)
// and a failure that was logged already (the result stays 0).
constexpr int kExitInterrupted = 0;
constexpr int kExitFailed = 2;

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

bool CNFC_Device::StartCalibration(const Detector& meant)
{
    m_calibration.result = CALIBRATION_PARAMS::ResultError;
    return BeginProcedure(GOP_CALIBRATE, meant, [this] { CalibrationThread(); });
}

void CNFC_Device::CalibrationThread()
{
    CALIBRATION_PARAMS& p = m_calibration;
    const bool manufacturer = GetManufacturerMode();
    const bool zero = p.zeroMode != 0;
    bool sent[4] = {false, false, false, false};
    bool toSend[4] = {false, false, false, false};
    bool selectedAtStart[4] = {false, false, false, false};
    bool anySent = false;
    uint8_t savedUnits = 0;
    uint8_t savedPrecisions = 0;
    bool settingsRemembered = false;
    DEVICE_COEFFICIENTS savedCoefficients;
    // Each set as it last went to the detector: a round may write a gain into the session's
    // block that is never sent (at or above the gain limit), and the read-back compares only
    // what was sent, so that the gain check can name the cause.
    DEVICE_COEFFICIENTS asSent;

    auto gas = [this](int channel) { return GetGasName(channel == 4 ? kCh4Mask : kChannels[channel].mask); };
    auto divisor = [this](int channel) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return double(DeviceNames::GetScale(m_detector, kChannels[channel].mask));
    };
    auto waitQueue = [this] {
        if (!StepWait())
            LeaveProcedure(kExitInterrupted);
    };
    auto postWait = [&](uint32_t code, QByteArray request = {}) {
        if (!PostCommand(ProcedureDetector(), code, std::move(request)))
            LeaveProcedure(kExitInterrupted);
        waitQueue();
    };
    auto sendSet = [this](int channel) {
        const uint32_t code = kChannels[channel].sendCode;
        return code == NfcCmd::SendCoefO2 ? SendCoefO2(ProcedureDetector()) : code == NfcCmd::SendCoefCO ? SendCoefCO(ProcedureDetector()) : SendCoefH2S(ProcedureDetector());
    };
    auto measure = [&](unsigned label) {
        AddLogLine(LoadStr(188) + QStringLiteral(" ") + Num(p.waitSeconds) + QStringLiteral("s"), LogPlain);
        if (!WaitProgressSeconds(p.waitSeconds))
            LeaveProcedure(kExitInterrupted);
        AddLogLine(LoadStr(189), LogPlain);
        postWait(NfcCmd::GetData);
        ByteBlock<SENSORS_DATA::WireSize> wire;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            wire = m_detector.latestSample.wire;
        }
        // The label is a translation: every value goes in with it, in one step, so that a
        // "%1" inside it stays text.
        const auto n = [](uint16_t value) { return QString::number(value); };
        AddLogLine(QStringLiteral("%1 O2=%2, CO=%3, H2S=%4")
                       .arg(LoadStr(label), n(wire.u16(SENSORS_DATA::O2)), n(wire.u16(SENSORS_DATA::Co)),
                            n(wire.u16(SENSORS_DATA::H2s))),
                   LogManufacturer);
        AddLogLine(QStringLiteral("%1 ADC O2=%2, CO=%3, H2S=%4")
                       .arg(LoadStr(label), n(wire.u16(SENSORS_DATA::Adc)), n(wire.u16(SENSORS_DATA::Adc + 2)),
                            n(wire.u16(SENSORS_DATA::Adc + 4))),
                   LogManufacturer);
        return wire;
    };
    auto setValue = [this](int channel, size_t field) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return double(m_detector.coefficients.f32(kChannels[channel].set + field));
    };
    auto canSend = [&](int channel) {
        return std::fabs(setValue(channel, kInitAmp)) < p.gainLimit && std::fabs(setValue(channel, kTarAmp)) < p.gainLimit;
    };

    // The terminal belongs to the MIPEX page: the procedure's own commands go to the sensor
    // with a CR, and the page's text, end string and destination come back afterwards.
    QString terminalText, terminalEnd;
    uint8_t terminalDestination = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        terminalText = m_detector.terminalText;
        terminalEnd = m_detector.terminalEnd;
        terminalDestination = m_detector.terminalDestination;
    }

    try {
        // ---- Preparation
        p.running = 1;
        m_calibrating.store(true);
        SetAttemptsPerCommand(m_timings.procedureAttempts);
        AddLogLine(LoadStr(170), LogInfo);
        bool o2Chem;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            o2Chem = m_detector.settings.u8(DEVICE_SETTINGS::O2Chem) != 0;
        }
        for (int ch = 1; ch <= 3; ++ch) {
            p.offsetWork[ch] = ch == 1 && !o2Chem ? 3.0 : 40.0;
            p.gainWork[ch] = 1.0;
        }
        bool electrochemical = false;
        for (int ch = 1; ch <= 4; ++ch) {
            p.done[ch] = p.selected[ch] ? 0 : 1;
            if (ch <= 3 && p.selected[ch])
                electrochemical = true;
        }
        p.result = CALIBRATION_PARAMS::ResultError;

        if (!RefreshDeviceInfo(ProcedureDetector()) || StopAsked())
            LeaveProcedure(kExitInterrupted);
        bool settingsRead;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            settingsRead = m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        }
        if (!settingsRead)
            postWait(NfcCmd::GetSettings);

        bool precisionsChanged = false;
        uint8_t units;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            DEVICE_SETTINGS& s = m_detector.settings;
            savedUnits = units = s.u8(DEVICE_SETTINGS::SensorsUnits);
            savedPrecisions = s.u8(DEVICE_SETTINGS::SensorsPrecisions);
            settingsRemembered = true;
            if (units != 0)
                s.setU8(DEVICE_SETTINGS::SensorsUnits, 0);
        }
        if (units != 0)
            postWait(NfcCmd::SetSensUnits, QByteArray(1, '\0'));
        if (HasFeature(0)) {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            uint8_t bits = savedPrecisions;
            for (int ch = 1; ch <= 4; ++ch) {
                if (p.selected[ch])
                    bits &= uint8_t(~(1u << (ch == 4 ? kCh4PrecisionBit : kChannels[ch].precisionBit)));
            }
            precisionsChanged = bits != savedPrecisions;
            m_detector.settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, bits);
        }
        if (precisionsChanged) {
            if (!SendSettings(ProcedureDetector()))
                LeaveProcedure(kExitInterrupted);
            waitQueue();
        }

        // MIPEX-type channels calibrate themselves on a terminal command.
        for (int ch : {2, 3, 4}) {
            if (!p.selected[ch])
                continue;
            if (ch != 4) {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                if (m_detector.coefficients.u8(kChannels[ch].sensorType) != 3)
                    continue;
            }
            p.selected[ch] = 0;
            const QString command = zero ? QStringLiteral("ZERO2")
                                         : QString::asprintf("CALB %04u", std::min<uint32_t>(p.targets[ch], 9999));
            QString answer;
            bool ok = false;
            for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
                {
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    m_detector.terminalText = command;
                    m_detector.terminalEnd = QStringLiteral("\r");
                    m_detector.terminalDestination = 0;
                    m_detector.terminalAnswer.clear();
                }
                if (!SendTerminalCommand(ProcedureDetector()))
                    LeaveProcedure(kExitInterrupted);
                waitQueue();
                {
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    answer = m_detector.terminalAnswer;
                }
                ok = answer.contains(QStringLiteral("OK"));
            }
            if (!ok) {
                QString reason = answer.isEmpty() ? QStringLiteral("No answer")
                                                  : QStringLiteral("Answer: %1").arg(QString(answer).remove(QLatin1Char('\r')));
                m_fields.resultText = QStringLiteral("MIPEX: ") + reason;
                AddLogLine(LoadStr(172) + QStringLiteral(". ") + m_fields.resultText, LogError);
                p.result = CALIBRATION_PARAMS::ResultError;
                LeaveProcedure(kExitFailed);
            }
            p.done[ch] = 1;
        }
        for (int ch = 1; ch <= 3; ++ch)
            selectedAtStart[ch] = p.selected[ch] != 0;

        if (!GetAllCoef(ProcedureDetector()))
            LeaveProcedure(kExitInterrupted);
        waitQueue();
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            savedCoefficients = m_detector.coefficients;
        }

        if (!electrochemical) {
            AddLogLine(LoadStr(171), LogInfo);
            p.result = CALIBRATION_PARAMS::ResultDone;
            LeaveProcedure(-1);
        }
        Start();

        // ---- Rounds
        for (int round = 0;; ++round) {
            if (round >= m_timings.calibrationRounds) {
                // A sensor that keeps reading 0 would otherwise raise its offset for ever.
                m_fields.resultText = LoadStr(kRoundsExceededString).replace(QStringLiteral("%u"), QString::number(round));
                AddLogLine(LoadStr(172) + QStringLiteral(". ") + m_fields.resultText, LogError);
                p.result = CALIBRATION_PARAMS::ResultError;
                LeaveProcedure(kExitFailed);
            }
            if (round > 0 || zero) {
                for (int ch = 1; ch <= 3; ++ch) {
                    if (!p.selected[ch])
                        continue;
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    DEVICE_COEFFICIENTS& c = m_detector.coefficients;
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
                        AddLogLine(QStringLiteral("%1: TarAmp=%2, TarOfs=%3, InitAmp=%4, InitOfs=%5")
                                       .arg(gas(ch), Num(setValue(ch, kTarAmp)), Num(setValue(ch, kTarOfs)),
                                            Num(setValue(ch, kInitAmp)), QString::asprintf("%.2f", setValue(ch, kInitOfs))),
                                   LogManufacturer);
                }
            }
            for (int ch = 1; ch <= 3; ++ch)
                toSend[ch] = selectedAtStart[ch] && canSend(ch);
            bool anySelected = false;
            for (int ch = 1; ch <= 3; ++ch) {
                if (!p.selected[ch])
                    continue;
                if (toSend[ch]) {
                    if (!sendSet(ch))
                        LeaveProcedure(kExitInterrupted);
                    {
                        std::lock_guard<std::mutex> lock(m_stateMutex);
                        for (int i = 0; i < kChannels[ch].compared; ++i) {
                            const size_t at = kChannels[ch].set + 4 * size_t(i);
                            asSent.setF32(at, m_detector.coefficients.f32(at));
                        }
                    }
                    sent[ch] = anySent = true;
                    waitQueue();
                }
                if (p.done[ch])
                    p.selected[ch] = 0;
                anySelected = anySelected || p.selected[ch];
            }
            if (!anySelected)
                break;

            QStringList calcs;
            ByteBlock<SENSORS_DATA::WireSize> wire;
            for (int m = 0; m < 2; ++m) {
                wire = measure(190);
                calcs.clear();
                for (int ch = 1; ch <= 3; ++ch) {
                    if (!p.selected[ch] || !toSend[ch])
                        continue;
                    const double v = wire.u16(kChannels[ch].sample);
                    double calc;
                    if (zero) {
                        calc = v / divisor(ch) / setValue(ch, kTarAmp) - setValue(ch, kTarOfs);
                        if (manufacturer)
                            calc = calc / setValue(ch, kInitAmp) - setValue(ch, kInitOfs);
                    } else {
                        calc = v / divisor(ch) / setValue(ch, kTarAmp);
                        if (manufacturer)
                            calc = (calc - setValue(ch, kTarOfs)) / setValue(ch, kInitAmp);
                    }
                    p.measurements[ch][m] = calc;
                    calcs << gas(ch) + QString::asprintf("Calc=%.5f", calc);
                }
                AddLogLine(calcs.join(QLatin1Char(',')), LogManufacturer);
                if (calcs.isEmpty())
                    break;
            }
            if (calcs.isEmpty())
                break;

            for (int ch = 1; ch <= 3; ++ch) {
                if (!p.selected[ch] || !toSend[ch])
                    continue;
                const double avg = (p.measurements[ch][0] + p.measurements[ch][1]) * 0.5;
                AddLogLine(QStringLiteral("%1: Avg=%2").arg(gas(ch), Num(avg)), LogManufacturer);
                if (zero) {
                    if (wire.u16(kChannels[ch].sample) == 0) {
                        p.offsetWork[ch] += ch == 1 && !o2Chem ? 5.0 : 70.0;
                        AddLogLine(QStringLiteral("%1: %2").arg(gas(ch), LoadStr(191)), LogManufacturer);
                    } else {
                        p.offsetWork[ch] = -avg;
                        p.done[ch] = 1;
                        AddLogLine(QStringLiteral("%1: %2").arg(gas(ch), LoadStr(192)), LogManufacturer);
                    }
                } else if (avg == 0) {
                    p.selected[ch] = 0;
                    p.done[ch] = 1;
                    AddLogLine(QStringLiteral("%1: %2").arg(gas(ch), LoadStr(194)), LogManufacturer);
                } else {
                    p.gainWork[ch] = p.targets[ch] / divisor(ch) / avg;
                    p.done[ch] = 1;
                    AddLogLine(QStringLiteral("%1: %2").arg(gas(ch), LoadStr(192)), LogManufacturer);
                }
            }
        }

        // ---- Verification
        AddLogLine(LoadStr(193), LogPlain);
        const ByteBlock<SENSORS_DATA::WireSize> wire = measure(195);
        DEVICE_COEFFICIENTS copy;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            copy = m_detector.coefficients;
        }
        if (!GetAllCoef(ProcedureDetector()))
            LeaveProcedure(kExitInterrupted);
        waitQueue();
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            for (int ch = 1; ch <= 3; ++ch) {
                if (!sent[ch])
                    continue;
                for (int i = 0; i < kChannels[ch].compared; ++i) {
                    const size_t at = kChannels[ch].set + 4 * size_t(i);
                    if (std::fabs(double(m_detector.coefficients.f32(at)) - double(asSent.f32(at))) > 0.001) {
                        AddLogLine(LoadStr(196), LogError);
                        LeaveProcedure(-1);
                    }
                }
            }
        }

        QStringList entries;
        for (int ch = 1; ch <= 3; ++ch) {
            if (!selectedAtStart[ch] || !toSend[ch])
                continue;
            const double value = wire.u16(kChannels[ch].sample);
            if (zero) {
                if (value > kChannels[ch].zeroLimit)
                    entries << QStringLiteral("%1: %2 > %3 (=%4)")
                                   .arg(gas(ch), LoadStr(155), QString::number(unsigned(kChannels[ch].zeroLimit)),
                                        QString::number(unsigned(value)));
            } else {
                const double tolerance = SpanTolerance(ch, p.targets[ch]);
                if (std::fabs(double(p.targets[ch]) - value) > tolerance)
                    entries << QStringLiteral("%1: %2 > %3 (=%4)").arg(gas(ch), LoadStr(197), Num(tolerance / divisor(ch)),
                                                                     Num(value / divisor(ch)));
            }
        }
        if (!entries.isEmpty()) {
            AddLogLine(LoadStr(172) + QStringLiteral(": ") + entries.join(QStringLiteral(", ")), LogError);
            p.result = CALIBRATION_PARAMS::ResultError;
            LeaveProcedure(-1);
        }

        for (int ch = 1; ch <= 3; ++ch) {
            if (!selectedAtStart[ch])
                continue;
            for (auto [field, name] : {std::pair{kInitAmp, "InitAmp"}, std::pair{kTarAmp, "TarAmp"}}) {
                const double value = copy.f32(kChannels[ch].set + field);
                if (std::fabs(value) >= p.gainLimit)
                    entries << QStringLiteral("%1 %2 %3=%4").arg(LoadStr(216), gas(ch), QLatin1String(name), Num(value));
            }
        }
        if (!entries.isEmpty()) {
            m_fields.resultText = QStringLiteral("%1. %2: %3").arg(LoadStr(229), LoadStr(231), entries.join(QLatin1Char(',')));
            AddLogLine(LoadStr(172) + QStringLiteral(". ") + m_fields.resultText, LogError);
            p.result = CALIBRATION_PARAMS::ResultError;
            LeaveProcedure(-1);
        }

        static constexpr const char* kNames[4] = {"InitOfs", "InitAmp", "TarOfs", "TarAmp"};
        for (int ch = 1; ch <= 3; ++ch) {
            if (!selectedAtStart[ch])
                continue;
            for (int k = 0; k < 4; ++k) {
                if (p.lowerLimits[k] == p.upperLimits[k])
                    continue;
                const double value = std::fabs(setValue(ch, 4 * size_t(k)));
                if (value <= p.lowerLimits[k] || value >= p.upperLimits[k])
                    entries << QStringLiteral("%1 %2=%3").arg(gas(ch), QLatin1String(kNames[k]), Num(setValue(ch, 4 * size_t(k))));
            }
        }
        // The success line waits for the end stage: a calibration whose clean-up a lift cut
        // short is not done.
        if (!entries.isEmpty()) {
            m_fields.resultText = QStringLiteral("%1: %2").arg(LoadStr(228), entries.join(QLatin1Char(',')));
            AddLogLine(m_fields.resultText, LogWarning);
            p.result = CALIBRATION_PARAMS::ResultWarnings;
        } else {
            p.result = CALIBRATION_PARAMS::ResultDone;
        }
    } catch (const ProcedureExit& exit) {
        if (exit.result == kExitInterrupted) {
            p.result = CALIBRATION_PARAMS::ResultAborted;
            AddLogLine(LoadStr(173), LogError);
        }
    }

    // ---- End stage: whatever happened, the detector gets back what the procedure changed.
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_detector.terminalText = terminalText;
        m_detector.terminalEnd = terminalEnd;
        m_detector.terminalDestination = terminalDestination;
    }
    // A stop from here would leave the detector with the procedure's coefficients or units.
    EnterCleanUp();
    const bool succeeded = p.result == CALIBRATION_PARAMS::ResultDone || p.result == CALIBRATION_PARAMS::ResultWarnings;
    const bool restoreSets = !succeeded && anySent;
    // What a clean-up step could not put back because its detector went: it is kept for the
    // detector's return (KeepForReturn), and the end line says what the detector holds now.
    QStringList held;
    auto restored = [&](bool ok, unsigned what) {
        if (!ok && ProcedureFault() != DetectorFault::None && !held.contains(LoadStr(what)))
            held << LoadStr(what);
    };
    if (restoreSets) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_detector.coefficients = savedCoefficients;
        }
        for (int ch = 1; ch <= 3; ++ch) {
            if (sent[ch] && sendSet(ch))
                restored(WaitForCommands(false, false), kCoefficientsChangedString);
        }
    }
    bool unitsRestored = false, precisionsRestored = false;
    if (settingsRemembered) {
        uint8_t units, precisions;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            units = m_detector.settings.u8(DEVICE_SETTINGS::SensorsUnits);
            precisions = m_detector.settings.u8(DEVICE_SETTINGS::SensorsPrecisions);
            m_detector.settings.setU8(DEVICE_SETTINGS::SensorsUnits, savedUnits);
            m_detector.settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, savedPrecisions);
        }
        if (units != savedUnits) {
            unitsRestored = true;
            if (PostCommand(ProcedureDetector(), NfcCmd::SetSensUnits, QByteArray(1, char(savedUnits))))
                restored(WaitForCommands(false, false), kUnitsChangedString);
        }
        if (precisions != savedPrecisions) {
            precisionsRestored = true;
            if (SendSettings(ProcedureDetector()))
                restored(WaitForCommands(false, false), kPrecisionsChangedString);
        }
    }
    if (restoreSets && GetAllCoef(ProcedureDetector()))
        WaitForCommands(false, false);
    if ((unitsRestored || precisionsRestored) && PostCommand(ProcedureDetector(), NfcCmd::GetSettings))
        WaitForCommands(false, false);
    if (unitsRestored && PostCommand(ProcedureDetector(), NfcCmd::GetAlarms))
        WaitForCommands(false, false);
    if (!held.isEmpty()) {
        // Not done while the detector holds what the calibration set for its own run.
        if (succeeded)
            p.result = CALIBRATION_PARAMS::ResultAborted;
        AddLogLine(LoadStr(kCleanUpCutString).replace(QStringLiteral("%s"), held.join(QStringLiteral(", "))), LogError);
    } else if (succeeded) {
        AddLogLine(LoadStr(171), LogInfo);
    }
    p.running = 0;
    m_calibrating.store(false);
    SetAttemptsPerCommand(DefaultAttempts);
    m_fields.pollingStopRequest.store(0);
    EndProcedure(GOP_CALIBRATE);
}
