#pragma once
// The command codes that the workbench and the detector's firmware share, their log names and
// the firmware feature gates.
//
// Codes travel as uint16 in the request frame; every code is below 256, which the mailbox
// relies on (the code's high byte shares its tag byte with the answer-ready mark).
//
// Pure functions of their arguments; any thread.

#include <QString>

#include <cstdint>

namespace NfcCmd {
constexpr uint32_t SetTime = 3;
constexpr uint32_t GetAllCoef = 5;
constexpr uint32_t SendCoefO2 = 6;
constexpr uint32_t SendCoefCO = 7;
constexpr uint32_t SendCoefH2S = 8;
constexpr uint32_t SendMIPEXCommand = 9;
constexpr uint32_t GetAlarms = 16;
constexpr uint32_t SetAlarmSignalling = 17;
constexpr uint32_t LogPage = 18;
constexpr uint32_t ClearLogByte = 19;
constexpr uint32_t GetData = 20;
constexpr uint32_t Reboot = 23;
constexpr uint32_t SendCH4Coef = 24;
constexpr uint32_t SwitchAlarm = 34;
constexpr uint32_t SwitchBeep = 35;
constexpr uint32_t SetDevMode = 36;
constexpr uint32_t SwitchVibro = 37;
constexpr uint32_t TestAlarm1 = 38;
constexpr uint32_t Blink = 39;
constexpr uint32_t TestAlarm2 = 40;
constexpr uint32_t SetGasRange = 43;
constexpr uint32_t GetGasRange = 44;
constexpr uint32_t SetRadio = 45;
constexpr uint32_t GetDeviceInfo = 46;
constexpr uint32_t Beep = 47;
constexpr uint32_t SetSensVRange = 49;
constexpr uint32_t GetVRange = 50;
constexpr uint32_t GetLogPosition = 51;
constexpr uint32_t GetRadio = 52;
constexpr uint32_t SendTestPacket = 53;
constexpr uint32_t SendSensAccel = 54;
constexpr uint32_t GetWorkStat = 55;
constexpr uint32_t WorkStat = 56;
constexpr uint32_t SetSerialNumber = 64;
constexpr uint32_t NFCPowerDown = 66;
constexpr uint32_t SetLogTimeOut = 67;
constexpr uint32_t SetSensStatus = 68;
constexpr uint32_t GetSensStatus = 69;
constexpr uint32_t ReplaceBattery = 70;
constexpr uint32_t SetLoraKey = 71;
constexpr uint32_t GetLoraKey = 72;
constexpr uint32_t SetRegVibro = 80;
constexpr uint32_t GetRegVibro = 81;
constexpr uint32_t SetSensUnits = 82;
constexpr uint32_t SetSettingsByte = 85;
constexpr uint32_t GetSettings = 102;
constexpr uint32_t SetScaleTime = 103;
constexpr uint32_t GetLoraOTAA = 112;
constexpr uint32_t SetLoraOTAA = 113;
constexpr uint32_t OTAARejoin = 114;
constexpr uint32_t SendUARTCommand = 115;
constexpr uint32_t SendSPICommand = 116;
constexpr uint32_t GetLORAInfo = 117;
// The session's own step, no firmware command and never a mailbox request: the bootloader's
// leave request written into tag block 0 of a detector that went while its bootloader ran,
// once it lies on the dock again.
constexpr uint32_t LeaveBootloader = 0x1000;
} // namespace NfcCmd

// The command that reads what a command of this code sets on the detector (the block it
// writes); 0 for a code that sets nothing that can be read back.
uint32_t ReadBackCode(uint32_t code);

// The two guard bytes that a Reboot (23) request carries, so that no stray frame restarts a
// detector. The pair is the project's own choice; the simulated detector checks the same pair.
constexpr uint8_t RebootGuard[2] = {0x5A, 0xA5};

// The name under which the log shows the command; empty for codes without one (the worker
// then writes no start and end lines) and for unknown codes.
QString CommandLogName(uint32_t code);

// Firmware features 0 to 17 and the least firmware version number that has each.
constexpr int FeatureCount = 18;
constexpr unsigned FeatureMinimumVersion(int feature)
{
    constexpr unsigned thresholds[FeatureCount] = {95, 98, 90, 99, 99, 99, 99, 99, 99,
                                                   100, 101, 103, 104, 105, 113, 115, 116, 119};
    return feature >= 0 && feature < FeatureCount ? thresholds[feature] : 0;
}

// True when the firmware version number is at least the feature's threshold; false for a
// feature outside 0..17 and for version 0 (unknown).
constexpr bool IsFeatureSupported(int feature, unsigned version)
{
    return feature >= 0 && feature < FeatureCount && version >= FeatureMinimumVersion(feature);
}

// The feature that the frame CRC and the answer checks need.
constexpr int FeatureFrameCrc = 6;
