#pragma once
// The names the workbench shows for a detector's gases, units and alarm states, the display
// divisors of its channels, the feature test of the detector on the reader, and the validity
// of device times. Channel masks: 1 CO, 2 H2S, 4 CH4 (the optical methane sensor), 8 O2 or an
// electrochemical sensor in the O2 slot.
//
// Pure functions of the detector state they are given; the session's wrappers take its state
// lock. Any thread.

#include "link/DetectorState.h"

#include "framework/core/StringList.h"

#include <QString>

#include <cstdint>

namespace DeviceNames {

// Device times are seconds since 1970-01-01 00:00 UTC; 0 and FFFFFFFF (erased flash) and
// anything before 2001 are not valid.
bool IsValidDeviceTime(uint32_t time);

// IsFeatureSupported with the detector's version; feature 12 also needs firmware flag bit 4.
bool HasFeature(const DeviceIdentity& identity, int feature);

// "ALARM1", "ALARM2" or "Normal" for the sample's value of the channel against its thresholds
// (a value equal to a threshold is neither above nor below it).
QString GetAlarmStateText(const DetectorState& state, uint32_t mask, const SENSORS_DATA& sample);

void FillUnitsList(const DetectorState& state, uint32_t mask, RM_STRINGLIST& list);
// The unit the settings block's units byte selects for the channel (bit 0 CO, 1 H2S, 2 CH4,
// 3 O2); 0 for a CH4 sensor of type 3; -1 for another mask.
int GetUnitsIndex(const DetectorState& state, uint32_t mask);
QString GetUnitsText(const DetectorState& state, uint32_t mask);

void FillGasList(const DetectorState& state, uint32_t mask, RM_STRINGLIST& list, bool shortNames);
QString GetGasName(const DetectorState& state, uint32_t mask);

// The divisor of the channel's raw values: 100 for CH4, 1 for CO of sensor type 3, else 10.
float GetScale(const DetectorState& state, uint32_t mask);

} // namespace DeviceNames
