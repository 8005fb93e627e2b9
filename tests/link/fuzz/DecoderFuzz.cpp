// Feeds arbitrary answers to every answer decoder. Besides the sanitizers' checks it holds the
// decoders to their contract: an answer they refuse leaves the state as it was.
//
// Input: byte 0 picks the command, byte 1 the firmware version, byte 2 the terminal text and
// the log format, the rest is the answer array.

#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t kCodes[] = {
    NfcCmd::GetAllCoef, NfcCmd::SendMIPEXCommand, NfcCmd::SendUARTCommand, NfcCmd::SendSPICommand,
    NfcCmd::GetAlarms, NfcCmd::LogPage, NfcCmd::GetData, NfcCmd::GetGasRange, NfcCmd::GetDeviceInfo,
    NfcCmd::GetVRange, NfcCmd::GetLogPosition, NfcCmd::GetRadio, NfcCmd::GetWorkStat, NfcCmd::GetSensStatus,
    NfcCmd::GetLoraKey, NfcCmd::GetRegVibro, NfcCmd::GetSettings, NfcCmd::GetLoraOTAA, NfcCmd::GetLORAInfo,
    NfcCmd::SetRadio,
};

const char* const kTerminalTexts[] = {"F", "DATAE2", "ZERO2", "const?"};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    DetectorState state;
    state.identity.firmwareVersion = data[1];
    state.identity.oldFirmware = data[1] < 27;
    state.identity.deviceInfoRead = data[2] & 0x80;
    state.terminalText = QString::fromLatin1(kTerminalTexts[data[2] & 0x03]);
    state.terminalCheck = data[2] & 0x04;
    state.logFormatClass = (data[2] >> 3) & 0x03;
    state.logInPageOrder = data[2] & 0x20;
    state.suppressFollowUps = data[2] & 0x40;
    const QByteArray answer(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    const int page = data[1] & 1 ? 21 : (data[1] & 2 ? 546 : 1);

    const DetectorState before = state;
    AnswerDecoders::FollowUps followUps;
    if (!AnswerDecoders::DecodeAnswer(code, answer, page, state, followUps)) {
        Require(state.coefficients == before.coefficients);
        Require(state.settings == before.settings);
        Require(state.radio == before.radio);
        Require(state.baseSettings == before.baseSettings);
        Require(state.identity.serialNumber == before.identity.serialNumber);
        Require(state.identity.deviceInfoRead == before.identity.deviceInfoRead);
        Require(state.logRecords.isEmpty());
        Require(followUps.isEmpty());
    }
    return 0;
}
