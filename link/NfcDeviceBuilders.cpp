/*
 * Turns the stored detector state, or a caller's arguments, into command payloads and hands them
 * over for sending. The usual path is to lock m_stateMutex, let PayloadBuilders copy the needed
 * fields into a QByteArray, release the lock and then post, so a payload is one consistent
 * snapshot. The caller's Detector travels with each request to say which detector it is meant for.
 * Sensor status, OTAA and polling chain several commands, and there the order of the calls
 * matters.
 */
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "link/PayloadBuilders.h"

#include "framework/core/CodePage.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"

namespace {

// The text of a log line for a terminal text too long for one request.
constexpr unsigned kTerminalTooLongString = 9501;
// "Команда не отправлена: в кодовой странице прибора нет символов %s".
constexpr unsigned kNotInCodePageString = 14100;

} // namespace

bool CNFC_Device::SetTime(const Detector& meant, uint32_t time, uint8_t autoDst)
{
    return PostCommand(meant, NfcCmd::SetTime, PayloadBuilders::SetTime(time, autoDst));
}

bool CNFC_Device::GetAllCoef(const Detector& meant)
{
    {
        // Cleared before the request is posted, so the flag is already down by the time the
        // command runs.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_detector.suppressFollowUps = false;
    }
    return PostCommand(meant, NfcCmd::GetAllCoef);
}

// Runs build with m_stateMutex held and posts the result after the lock is released. A build
// function must work from the state it is given: calling HasFeature or another locking method from
// it would lock the same std::mutex twice in one thread, which is not allowed.
bool CNFC_Device::PostBuilt(const Detector& meant, uint32_t code, const std::function<QByteArray(const DetectorState&)>& build)
{
    QByteArray request;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        request = build(m_detector);
    }
    return PostCommand(meant, code, request);
}

bool CNFC_Device::SendCoefO2(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SendCoefO2, [](const DetectorState& state) { return PayloadBuilders::CoefficientSet(state, NfcCmd::SendCoefO2); });
}

bool CNFC_Device::SendCoefCO(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SendCoefCO, [](const DetectorState& state) { return PayloadBuilders::CoefficientSet(state, NfcCmd::SendCoefCO); });
}

bool CNFC_Device::SendCoefH2S(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SendCoefH2S, [](const DetectorState& state) { return PayloadBuilders::CoefficientSet(state, NfcCmd::SendCoefH2S); });
}

bool CNFC_Device::SendCH4Coef(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SendCH4Coef, [](const DetectorState& state) { return PayloadBuilders::CoefficientSet(state, NfcCmd::SendCH4Coef); });
}

bool CNFC_Device::SetGasRange(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetGasRange, [](const DetectorState& state) { return PayloadBuilders::SetGasRange(state); });
}

bool CNFC_Device::SetSensVRange(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetSensVRange, [](const DetectorState& state) { return PayloadBuilders::SetSensVRange(state); });
}

bool CNFC_Device::SetAlarmSignalling(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetAlarmSignalling, [](const DetectorState& state) { return PayloadBuilders::SetAlarmSignalling(state); });
}

bool CNFC_Device::SendSettings(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetSettingsByte, [](const DetectorState& state) { return PayloadBuilders::SetSettingsByte(state); });
}

bool CNFC_Device::SetRadio(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetRadio, [](const DetectorState& state) { return PayloadBuilders::SetRadio(state); });
}

bool CNFC_Device::SetLoraKey(const Detector& meant)
{
    return PostBuilt(meant, NfcCmd::SetLoraKey, [](const DetectorState& state) { return PayloadBuilders::SetLoraKey(state); });
}

bool CNFC_Device::SetSensStatus(const Detector& meant)
{
    bool settingsRead;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        settingsRead = m_detector.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
    }
    // SendSettings writes the whole settings block, not one field, so the block has to be read
    // before a changed O2Chem can go out with it. A failed post or wait ends the method before
    // anything is changed.
    if (!settingsRead) {
        if (!PostCommand(meant, NfcCmd::GetSettings) || !WaitForCommands(true, true))
            return false;
    }
    QByteArray request;
    bool sendSettings = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        request = PayloadBuilders::SetSensStatus(m_detector);
        // The first SensorTypes byte decides: type 2 gives 1, types 0 and 1 give 0. If the stored
        // O2Chem is 0 and the type is 2, the setting becomes 1 and must be sent; if they agree, no
        // settings are written.
        const uint8_t o2Chem = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes) > 1 ? 1 : 0;
        if (m_detector.settings.u8(DEVICE_SETTINGS::O2Chem) != o2Chem) {
            m_detector.settings.setU8(DEVICE_SETTINGS::O2Chem, o2Chem);
            sendSettings = true;
        }
    }
    // Must stay outside the locked block above, because SendSettings takes m_stateMutex itself
    // through PostBuilt.
    if (sendSettings)
        SendSettings(meant);
    if (!PostCommand(meant, NfcCmd::SetSensStatus, request))
        return false;
    // Asks for the settings again after both writes; the method's result does not depend on this
    // request.
    if (sendSettings)
        PostCommand(meant, NfcCmd::GetSettings);
    return true;
}

bool CNFC_Device::SetLoraOTAA(const Detector& meant)
{
    QByteArray request;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        request = PayloadBuilders::SetLoraOTAA(m_detector);
    }
    if (!PostCommand(meant, NfcCmd::SetLoraOTAA, request))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Cleared after the write is posted, so a refused write leaves the mark as it was, and
        // before the read-back is requested, so it cannot wipe a mark set by that answer.
        m_detector.radio.setU8(RADIO_SETTINGS::OtaaRead, 0);
    }
    return PostCommand(meant, NfcCmd::GetLoraOTAA);
}

// An empty result means there is nothing to refuse. Otherwise each offending character is quoted
// and listed in the message, so ≤ and ≥ appear as "≤", "≥".
QString CNFC_Device::TerminalTextRefusal(const QString& text)
{
    const QStringList outside = CharactersOutsideCp1251(text);
    if (outside.isEmpty())
        return QString();
    const QString named = QLatin1Char('"') + outside.join(QStringLiteral("\", \"")) + QLatin1Char('"');
    return FillPlaceholders(LoadStr(kNotInCodePageString), {named});
}

// An empty text or a lone @ fails without a log line, while a text that cannot be encoded or is
// too long is logged as an error.
bool CNFC_Device::SendTerminalCommand(const Detector& meant, bool again)
{
    std::optional<QByteArray> request;
    uint32_t code;
    bool tooLong = false;
    QString text;
    bool outside = false;
    const bool withCrc = SendsFrameCrc();
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        text = m_detector.terminalText.trimmed();
        outside = !CharactersOutsideCp1251(text).isEmpty();
        if (!outside)
            request = PayloadBuilders::TerminalRequest(m_detector, withCrc, &tooLong);
        // Read under the same lock as the text, so the command code and the payload belong to the
        // same terminal state.
        code = PayloadBuilders::TerminalCode(m_detector.terminalDestination);
    }
    // The encoding would put "?" in place of each such character: the detector would get
    // another command than the one typed.
    if (outside) {
        AddLogLine(TerminalTextRefusal(text), LogError);
        return false;
    }
    if (tooLong)
        AddLogLine(LoadStr(kTerminalTooLongString), LogError);
    if (!request)
        return false;
    return again ? PostCommandAgain(meant, code, *request) : PostCommand(meant, code, *request);
}

// Runs the builder that SendTerminalCommand uses on a local probe, so both apply the same length
// rule and the device's own text stays untouched. Only tooLong is examined, so an empty text or @
// counts as fitting. The limit is in encoded bytes left after end, and goes negative when end
// alone is too long.
bool CNFC_Device::TerminalCommandFits(const QString& text, const QString& end, int* limit) const
{
    const bool withCrc = SendsFrameCrc();
    if (limit != nullptr)
        *limit = PayloadBuilders::TerminalTextLimit(int(EncodeCp1251(end).size()), withCrc);
    DetectorState probe;
    probe.terminalText = text;
    probe.terminalEnd = end;
    bool tooLong = false;
    PayloadBuilders::TerminalRequest(probe, withCrc, &tooLong);
    return !tooLong;
}

bool CNFC_Device::Poll(const Detector& meant, bool withTerminal, const QString& text)
{
    // A polling round is meant for the detector whose page polls: once another one was taken,
    // the round fails instead of bringing its sample into the run.
    if (!QueueCommand(meant, NfcCmd::GetData, {}, false))
        return false;
    if (!withTerminal)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // An empty text becomes F, and the text stays in the state after the poll. The lock has to
        // end before SendTerminalCommand, which takes the same mutex.
        m_detector.terminalText = text.isEmpty() ? QStringLiteral("F") : text;
    }
    return SendTerminalCommand(meant);
}
