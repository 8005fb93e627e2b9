/*
 * Two independent lookups over the command codes, neither keeping state between calls. One scans a
 * table for a code's log name; the other switches from a writing command to the command that reads
 * the written block. A code may appear in one and not the other: SetRegVibro (80) has no name but
 * reads back through 81. A new command therefore has to be considered in both places.
 */
#include "link/CommandCatalogue.h"

namespace {

struct NamedCode {
    // Must equal the command's NfcCmd constant; most rows spell it as a bare number, so
    // renumbering a constant means changing its row too.
    uint32_t code;
    const char* name;
};

// Codes with a log name. LogPage, TestAlarm1, TestAlarm2, GetLogPosition, SendTestPacket and
// SetRegVibro run without log lines.
constexpr NamedCode kNames[] = {
    {3, "SetTime"}, {5, "GetAllCoef"}, {6, "SendCoefO2"}, {7, "SendCoefCO"}, {8, "SendCoefH2S"},
    {9, "SendMIPEXCommand"}, {16, "GetAlarms"}, {17, "SetAlarmSignalling"}, {19, "ClearLogByte"},
    {20, "GetData"}, {23, "Reboot"}, {24, "SendCH4Coef"}, {34, "SwitchAlarm"}, {35, "SwitchBeep"},
    {36, "SetDevMode"}, {37, "SwitchVibro"}, {39, "Blink"}, {43, "SetGasRange"}, {44, "GetGasRange"},
    {45, "SetRadio"}, {46, "GetDeviceInfo"}, {47, "Beep"}, {49, "SetSensVRange"}, {50, "GetVRange"},
    {52, "GetRadio"}, {54, "SendSensAccel"}, {55, "GetWorkStat"}, {56, "WorkStat"},
    {64, "SetSerialNumber"}, {66, "NFCPowerDown"}, {67, "SetLogTimeOut"}, {68, "SetSensStatus"},
    {69, "GetSensStatus"}, {70, "ReplaceBattery"}, {71, "SetLoraKey"}, {72, "GetLoraKey"},
    {81, "GetRegVibro"}, {82, "SetSensUnits"}, {85, "SetSettingsByte"}, {102, "GetSettings"},
    {103, "SetScaleTime"}, {112, "GetLoraOTAA"}, {113, "SetLoraOTAA"}, {114, "OTAARejoin"},
    {115, "SendUARTCommand"}, {116, "SendSPICommand"}, {117, "GetLORAInfo"},
    {NfcCmd::LeaveBootloader, "LeaveBootloader"},
};

} // namespace

QString CommandLogName(uint32_t code)
{
    // Row order is free, but the first match wins, so a second row with the same code would never
    // be reached.
    for (const NamedCode& entry : kNames) {
        if (entry.code == code)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

uint32_t ReadBackCode(uint32_t code)
{
    switch (code) {
    // Several writes can share one read: 6, 7, 8, 24 and 54 all give 5.
    case NfcCmd::SendCoefO2:
    case NfcCmd::SendCoefCO:
    case NfcCmd::SendCoefH2S:
    case NfcCmd::SendCH4Coef:
    case NfcCmd::SendSensAccel:
        return NfcCmd::GetAllCoef;
    case NfcCmd::SetAlarmSignalling: return NfcCmd::GetAlarms;
    case NfcCmd::SetGasRange: return NfcCmd::GetGasRange;
    case NfcCmd::SetRadio: return NfcCmd::GetRadio;
    case NfcCmd::SetSensVRange: return NfcCmd::GetVRange;
    case NfcCmd::SetSensStatus: return NfcCmd::GetSensStatus;
    case NfcCmd::SetLoraKey: return NfcCmd::GetLoraKey;
    case NfcCmd::SetLoraOTAA: return NfcCmd::GetLoraOTAA;
    case NfcCmd::SetRegVibro: return NfcCmd::GetRegVibro;
    case NfcCmd::SwitchAlarm:
    case NfcCmd::SwitchBeep:
    case NfcCmd::SwitchVibro:
    case NfcCmd::SetLogTimeOut:
    case NfcCmd::SetSensUnits:
    case NfcCmd::SetSettingsByte:
    case NfcCmd::SetScaleTime:
        return NfcCmd::GetSettings;
    case NfcCmd::SetTime:
    case NfcCmd::SetDevMode:
    case NfcCmd::SetSerialNumber:
        return NfcCmd::GetDeviceInfo;
    default:
        // No NfcCmd constant is 0, so this result can't be mistaken for a command. Reads such as
        // GetData and actions such as Reboot end here.
        return 0;
    }
}
