/*
 * Turns the settings block into table rows that carry their own name, offset, width and sign, so
 * the other functions here work on a row without knowing which parameter it is. SettingsRowsOf
 * picks the rows from the device identity. SettingsRowValueText, SettingsRowRange and
 * StoreSettingsRowValue then read, bound and write the field the row points at. They keep no
 * state: the block and the row are passed in at each call. StoreSettingsRowValue does no range
 * check, so a typed value has to be held against SettingsRowRange first.
 */
#include "workbench/base/SettingsRows.h"

#include "link/CommandCatalogue.h"
#include "link/DetectorState.h"

namespace {

SETTINGS_ROW Row(const char* name, size_t offset, int width, bool isSigned = false)
{
    return SETTINGS_ROW{QString::fromLatin1(name), offset, width, isSigned};
}

}  // namespace

// Rows come out in the order they are appended here. A row's place therefore depends on the
// firmware and cannot serve as a fixed number for a parameter; its offset does that.
QList<SETTINGS_ROW> SettingsRowsOf(const DeviceIdentity& identity, const QString& ch4GasName)
{
    using S = DEVICE_SETTINGS;
    static const char* const kPwmNames[10] = {"LED_Alarm_PWM", "Vibro_PWM", "Led_Alarm_Time", "Led_AlarmSlow_Time",
                                              "Alarm_BeepOff_TimeOut", "Alarm_TimeOut", "LedRedSCR_PWM",
                                              "LedGreenSCR_PWM", "LedSCR_Time", "Vref_WarmUp_Time"};
    QList<SETTINGS_ROW> rows;
    // The ten PWM and time fields are consecutive 16-bit words: name i sits at PwmWords + 2 * i,
    // so the last one, Vref_WarmUp_Time, is at PwmWords + 18. The order of kPwmNames must match
    // the block.
    for (int i = 0; i < 10; ++i)
        rows.append(Row(kPwmNames[i], S::PwmWords + 2 * size_t(i), 2));
    rows.append(Row("BattLow", S::BattLow, 1));
    rows.append(Row("Log_State", S::Log_State, 1));
    rows.append(Row("Pressure_State", S::Pressure_State, 1));
    rows.append(Row("Life_Time_Week", S::Life_Time_Week, 1));
    rows.append(Row("Life_Time_Prescaller", S::Life_Time_Prescaller, 4));
    rows.append(Row("CoefVolToLEL", S::CoefVolToLEL, 2));
    rows.append(Row("LogTimeOut", S::LogTimeOut, 1));
    rows.append(Row("LogAlarmTimeOut", S::LogAlarmTimeOut, 1));
    // The old layout ends here. The feature tests below are not reached for it, and the offsets
    // they guard belong to the later layout.
    if (identity.oldFirmware) {
        rows.append(Row("Flash_Write_Time", S::Flash_Write_Time, 2));
        rows.append(Row("Task_Latency", S::Task_Latency, 2));
        rows.append(Row("StopTime", S::StopTime, 2));
        return rows;
    }
    rows.append(Row("CoefH2SppmToMg", S::CoefH2SppmToMg, 2));
    rows.append(Row("CoefCOppmToMg", S::CoefCOppmToMg, 2));
    rows.append(Row("CoefCHEMppmToMg", S::CoefCHEMppmToMg, 2));
    rows.append(Row("NFCTimeOutDetectSeconds", S::NFCTimeOutDetectSeconds, 1));
    rows.append(Row("NFCTimeOutWaitMinutes", S::NFCTimeOutWaitMinutes, 1));
    rows.append(Row("SensorsUnits", S::SensorsUnits, 1));
    rows.append(Row("O2Chem", S::O2Chem, 1));
    const uint32_t version = identity.firmwareVersion;
    if (IsFeatureSupported(0, version))
        rows.append(Row("SensorsPrecisions", S::SensorsPrecisions, 1));
    if (IsFeatureSupported(3, version))
        rows.append(Row("SkipSelfTest", S::SkipSelfTest, 1));
    if (IsFeatureSupported(4, version))
        rows.append(Row("SensorsAutoZero", S::SensorsAutoZero, 1));
    if (IsFeatureSupported(5, version))
        rows.append(Row("AltScreenTime, s", S::AltScreenTime, 1));
    if (IsFeatureSupported(8, version)) {
        // The two radio levels are signed, so their text and their range go below zero: RssiLow
        // takes -32768 to 32767, SnrLow -128 to 127.
        rows.append(Row("RssiLow", S::RssiLow, 2, true));
        rows.append(Row("SnrLow", S::SnrLow, 1, true));
        rows.append(Row("AlarmType", S::AlarmType, 1));
        rows.append(Row("LostSec", S::LostSec, 2));
        rows.append(Row("LostPackets", S::LostPackets, 1));
    }
    if (IsFeatureSupported(9, version)) {
        // Signed in the detector, shown and typed as unsigned 16-bit values (-1 is 65535).
        static const char* const kSimNames[4] = {"O2 sim", "CO sim", "H2S sim", "CH4 sim"};
        for (int i = 0; i < 4; ++i)
            rows.append(Row(kSimNames[i], S::SimValues + 2 * size_t(i), 2));
    }
    if (IsFeatureSupported(10, version))
        rows.append(Row("ScreenPosition", S::ScreenPosition, 1));
    if (IsFeatureSupported(11, version)) {
        rows.append(Row("O2 scalepoint", S::ScalePoints, 2));
        rows.append(Row("CO scalepoint", S::ScalePoints + 2, 2));
        rows.append(Row("H2S scalepoint", S::ScalePoints + 4, 2));
        // Built without Row because the gas name is already a QString and need not fit Latin-1.
        rows.append(SETTINGS_ROW{ch4GasName + QStringLiteral(" scalepoint"), S::ScalePoints + 6, 2, false});
    }
    if (IsFeatureSupported(14, version))
        rows.append(Row("Options", S::Options, 1));
    if (IsFeatureSupported(16, version))
        rows.append(Row("WeekToScale", S::WeekToScale, 1));
    return rows;
}

QString SettingsRowValueText(const DEVICE_SETTINGS& settings, const SETTINGS_ROW& row)
{
    // A width other than 1 or 2 is read as four bytes, the same fallback as in
    // StoreSettingsRowValue, so both touch the same bytes of a field.
    switch (row.width) {
    case 1: return row.isSigned ? QString::number(settings.i8(row.offset)) : QString::number(settings.u8(row.offset));
    case 2: return row.isSigned ? QString::number(settings.i16(row.offset)) : QString::number(settings.u16(row.offset));
    default: return row.isSigned ? QString::number(settings.i32(row.offset)) : QString::number(settings.u32(row.offset));
    }
}

void SettingsRowRange(const SETTINGS_ROW& row, int64_t& minimum, int64_t& maximum)
{
    // One signed byte gives -128 to 127, two unsigned bytes give 0 to 65535. The shift is done in
    // 64 bits because 1 << 32, needed for an unsigned four-byte field, does not fit an int.
    const int bits = 8 * row.width;
    if (row.isSigned) {
        minimum = -(int64_t(1) << (bits - 1));
        maximum = (int64_t(1) << (bits - 1)) - 1;
    } else {
        minimum = 0;
        maximum = (int64_t(1) << bits) - 1;
    }
}

void StoreSettingsRowValue(DEVICE_SETTINGS& settings, const SETTINGS_ROW& row, int64_t value)
{
    // Signed rows go through the unsigned setters too: the cast keeps the low bits, so -5 in a
    // one-byte field is stored as 251, the same bit pattern.
    switch (row.width) {
    case 1: settings.setU8(row.offset, uint8_t(value)); break;
    case 2: settings.setU16(row.offset, uint16_t(value)); break;
    default: settings.setU32(row.offset, uint32_t(value)); break;
    }
}
