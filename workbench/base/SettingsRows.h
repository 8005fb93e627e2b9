#pragma once
// The rows of the settings-block table: each row names one field of the detector's settings
// block. Which rows a detector has depends on its identity: the old settings layout (firmware
// below 27) ends with Flash_Write_Time, Task_Latency and StopTime; later firmware shows the
// conversion coefficients and the NFC time-outs, then one group of rows per firmware feature.
// The settings-block page shows these rows and the snapshot report lists the same ones.
//
// Pure functions; any thread.

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

struct DEVICE_SETTINGS;
struct DeviceIdentity;

// One row of the settings table: the parameter's name and its field in the settings block.
struct SETTINGS_ROW {
    QString name;
    size_t offset = 0;
    int width = 1;         // bytes: 1, 2 or 4
    bool isSigned = false; // shown with "%d" (else as an unsigned value of its width)

    bool operator==(const SETTINGS_ROW&) const = default;
};

// The rows for a detector of that identity; ch4GasName is the CH4 channel's gas name, which
// names the fourth scale point.
QList<SETTINGS_ROW> SettingsRowsOf(const DeviceIdentity& identity, const QString& ch4GasName);
// The value text of a row's field in the block.
QString SettingsRowValueText(const DEVICE_SETTINGS& settings, const SETTINGS_ROW& row);
// The range of values a row's field takes.
void SettingsRowRange(const SETTINGS_ROW& row, int64_t& minimum, int64_t& maximum);
// Stores a value (within SettingsRowRange) into the row's field with the field's width.
void StoreSettingsRowValue(DEVICE_SETTINGS& settings, const SETTINGS_ROW& row, int64_t value);
