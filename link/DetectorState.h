#pragma once
// The decoded state of the detector that lies on a reader, as one session holds it: the four
// blocks, the identity that GetDeviceInfo gives, the records and lists, and the read flags
// that live outside the blocks.
//
// Threads: a plain value. The session guards its own copy with its state lock
// (CNFC_Device::LockState); decoders write it on the worker thread, pages read it on the
// interface thread.

#include "link/DeviceBlocks.h"

#include "framework/core/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

// What GetDeviceInfo tells of the detector.
struct DeviceIdentity {
    QString deviceId;              // 24 lower-case hex digits
    uint32_t serialNumber = 0;
    uint32_t deviceTime = 0;       // the detector's clock, packed as SetTime packs it
    QString firmwareVersionText;   // "%u.%02u" plus the flags suffix
    QString hardwareVersionText;   // "%u.%02u"
    uint8_t firmwareMinor = 0;
    uint8_t firmwareMajor = 0;
    uint8_t hardwareMinor = 0;
    uint8_t hardwareMajor = 0;
    uint8_t firmwareFlags = 0;
    uint32_t firmwareVersion = 0;  // 0 = unknown
    bool oldFirmware = false;      // version below 27: the old settings layout
    char hardwareLetter = 0;
    bool deviceInfoRead = false;
};

struct DetectorState {
    DEVICE_BASE_SETTINGS baseSettings;
    DEVICE_COEFFICIENTS coefficients;
    DEVICE_SETTINGS settings;
    RADIO_SETTINGS radio;
    DeviceIdentity identity;
    QString tagUid;                      // "e002..." once the tag was identified

    CDateTime lastMeasurementTime;
    SENSORS_DATA latestSample;
    QList<DEVICE_LOG_RECORD> logRecords;
    QList<SENSORS_DATA> samples;
    QList<MIPEX_QUERY> terminalExchanges;
    QList<GAS_LIMITS> gasLimits;

    // The terminal of the MIPEX page.
    QString terminalText;
    QString terminalAnswer;
    QString terminalEnd = QStringLiteral("\r");
    uint8_t terminalDestination = 0;
    bool terminalCheck = false;          // check the "F" answer's frame (0E, XOR at 70)
    // A group terminal command (group operation 25) runs: the MIPEX page reports its answer to
    // the main window. terminalRetried: an empty answer was sent once more; terminalResult:
    // 1 answered, 0 not.
    bool terminalGroup = false;
    bool terminalRetried = false;
    int terminalResult = 0;

    // The log download's choices: the record format class (0, 1: 16-byte records; 2 and up:
    // 32-byte records) and the order in which a page's records are appended.
    int logFormatClass = 1;
    bool logInPageOrder = true;

    // Read flags and values outside the blocks.
    uint32_t logPosition = 0;
    std::array<uint8_t, 64> workStat{};
    std::array<uint8_t, 104> workStatMore{};
    bool workStatRead = false;
    std::array<uint8_t, 12> loraInfo{};
    bool vibroRead = false;
    // The radio block was taken while the firmware version was not known, at the shortest
    // length: the next device information has it read again.
    bool radioBeforeVersion = false;
    bool suppressFollowUps = false;
    // The device mode last chosen for SetDevMode (1 stop, 2 transport); group runs copy it.
    uint8_t deviceMode = 1;

    // A new session's state: the blocks' defaults, four threshold rows for the channels 4, 8,
    // 1 and 2, everything else empty or 0.
    DetectorState();

    // Another detector lies on the reader: every read flag but the device-info one is cleared.
    void ClearReadFlags();
};
