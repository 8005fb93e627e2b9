/*
 * Builds a session's starting detector state, and can later mark its blocks unread while leaving
 * the values in them.
 */
#include "link/DetectorState.h"

DetectorState::DetectorState()
{
    baseSettings.SetDefaults();
    coefficients.clear();
    coefficients.Init();
    settings.clear();
    // The order matters: SetDefaults leaves bytes such as the key texts alone, and a clear after
    // it would wipe the defaults.
    radio.clear();
    radio.SetDefaults();
    for (uint32_t mask : {4u, 8u, 1u, 2u}) {
        GAS_LIMITS row;
        row.channelMask = mask;
        gasLimits.append(row);
    }
}

void DetectorState::ClearReadFlags()
{
    settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypesRead, 0);
    coefficients.setU8(DEVICE_COEFFICIENTS::RangesRead, 0);
    coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 0);
    coefficients.setU8(DEVICE_COEFFICIENTS::CoefficientsRead, 0);
    radio.setU8(RADIO_SETTINGS::RadioRead, 0);
    radio.setU8(RADIO_SETTINGS::OtaaRead, 0);
    // This mark asks for a second radio read, so it goes together with RadioRead.
    radioBeforeVersion = false;
    workStatRead = false;
    vibroRead = false;
}
