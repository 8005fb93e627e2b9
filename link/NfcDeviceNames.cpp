/*
 * Answers questions about the detector's names, units, scales and features by passing the stored
 * state to DeviceNames under m_stateMutex. The lock lasts until the return value is built, so each
 * answer comes from one unchanging state, though two calls in a row may see different ones.
 * Callers must not already hold the mutex, since std::mutex is not recursive.
 */
#include "link/DeviceNames.h"
#include "link/NfcDevice.h"

bool CNFC_Device::HasFeature(int feature) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::HasFeature(m_detector.identity, feature);
}

QString CNFC_Device::GetAlarmStateText(uint32_t mask, const SENSORS_DATA& sample) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::GetAlarmStateText(m_detector, mask, sample);
}

void CNFC_Device::FillUnitsList(uint32_t mask, RM_STRINGLIST& list) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The caller's list is filled while the lock is held, so it must not be shared with another
    // thread unguarded.
    DeviceNames::FillUnitsList(m_detector, mask, list);
}

int CNFC_Device::GetUnitsIndex(uint32_t mask) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::GetUnitsIndex(m_detector, mask);
}

QString CNFC_Device::GetUnitsText(uint32_t mask) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::GetUnitsText(m_detector, mask);
}

void CNFC_Device::FillGasList(uint32_t mask, RM_STRINGLIST& list, bool shortNames) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    DeviceNames::FillGasList(m_detector, mask, list, shortNames);
}

QString CNFC_Device::GetGasName(uint32_t mask) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::GetGasName(m_detector, mask);
}

float CNFC_Device::GetScale(uint32_t mask) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return DeviceNames::GetScale(m_detector, mask);
}
