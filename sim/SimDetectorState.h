#pragma once
// What the simulated detector's firmware keeps, field by field, and its own byte layouts of
// the commands that set and read those fields. Written from the protocol as the detector
// fills and parses its frames; it shares no code with the workbench's builders and decoders,
// so that a misplaced field on either side shows as a failing round trip.
//
// Firmware versions: a version number is the detector's minor version for 1.xx and
// major x 100 + minor - 100 from 2.00 on. What a firmware understands follows its version:
// - below 27 the settings block has its old layout (Flash_Write_Time, Task_Latency, StopTime
//   where later firmware keeps the ppm conversions and the NFC time-outs; 40 bytes);
// - from 70 the coefficient answer carries the MIPEX threshold and K1..K6;
// - from 90 the radio settings carry the RX delays (34 bytes instead of 24);
// - the settings block's later fields arrive with their features (see SimFirmware::Feature*);
// - from 97 the device information carries the firmware flags byte.
//
// Plain values and pure functions; SimDetector guards its own copy with its mutex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Index of a gas channel in the detector's own arrays.
enum SimChannel : int { SimO2 = 0, SimCo = 1, SimH2s = 2, SimCh4 = 3, SimChannelCount = 4 };

struct SimRange {
    uint16_t first = 0;    // lower bound, or threshold 1
    uint16_t second = 0;   // upper bound, or threshold 2
    bool operator==(const SimRange&) const = default;
};

// The settings block as the detector keeps it. Fields of the old layout and of the current one
// live side by side; the firmware's version decides which travel.
struct SimSettings {
    std::array<uint16_t, 11> pwm{};   // LED_Alarm_PWM ... LPS_WarmUP_Time
    // current layout
    uint16_t coefH2SppmToMg = 0;
    uint16_t coefCOppmToMg = 0;
    uint8_t nfcTimeOutDetectSeconds = 0;
    uint8_t nfcTimeOutWaitMinutes = 0;
    uint8_t battLow = 0;
    // old layout
    uint16_t flashWriteTime = 0;
    uint16_t taskLatency = 0;
    uint16_t stopTime = 0;
    uint8_t oldByte28 = 0;
    // both
    uint8_t logState = 0;
    uint8_t pressureState = 0;
    uint8_t lifeTimeWeek = 0;
    uint32_t lifeTimePrescaler = 0;
    uint16_t coefVolToLel = 0;
    uint8_t logTimeOut = 0;
    uint8_t logAlarmTimeOut = 0;
    // current layout only, from here on
    uint8_t sensorsUnits = 0;         // bit 0 CO, 1 H2S, 2 CH4, 3 O2: the second unit
    uint16_t word41 = 0;
    uint8_t o2Chem = 0;
    uint16_t coefChemPpmToMg = 0;
    uint8_t sensorsPrecisions = 0;    // feature 0
    uint8_t skipSelfTest = 0;         // feature 3
    uint8_t sensorsAutoZero = 0;      // feature 4
    uint8_t altScreenTime = 0;        // feature 5
    int16_t rssiLow = 0;              // feature 8
    int8_t snrLow = 0;
    uint8_t alarmType = 0;
    uint16_t lostSec = 0;
    uint8_t lostPackets = 0;
    std::array<uint16_t, 4> sim{};    // feature 9: O2, CO, H2S, CH4
    uint8_t screenPosition = 0;       // feature 10
    std::array<uint16_t, 4> scalePoint{};   // feature 11: O2, CO, H2S, CH4
    uint8_t options = 0;              // feature 14
    uint8_t weekToScale = 0;          // feature 16
    bool operator==(const SimSettings&) const = default;
};

struct SimRadioChannel {
    uint32_t frequency = 0;   // 0: the channel is off
    uint8_t spreading = 0;
    uint8_t power = 0;
    bool operator==(const SimRadioChannel&) const = default;
};

struct SimRadio {
    std::array<SimRadioChannel, 3> channels{};
    uint8_t bandwidth = 0;
    uint8_t codingRate = 0;   // the detector's own value (the host shows it minus 1)
    uint32_t address = 0;
    uint16_t period = 0;
    uint16_t rx1Delay = 0;    // from firmware 90
    uint16_t rx2Delay = 0;
    uint32_t rx2Frequency = 0;
    uint8_t rx2Spreading = 0;
    uint8_t receiveWindow = 0;
    std::array<uint8_t, 16> networkSessionKey{};
    std::array<uint8_t, 16> applicationSessionKey{};
    bool operator==(const SimRadio&) const = default;
};

struct SimOtaa {
    uint8_t joinMode = 0;
    uint8_t options = 0;
    uint16_t joins = 0;
    uint16_t joinDelay1 = 0;
    uint16_t joinDelay2 = 0;
    std::array<uint8_t, 8> joinEui{};
    std::array<uint8_t, 8> devEui{};
    std::array<uint8_t, 16> appKey{};
    bool operator==(const SimOtaa&) const = default;
};

// One measurement, as GetData reports it.
struct SimSample {
    uint16_t o2 = 0;          // value x 10
    uint16_t co = 0;          // value x CO divisor
    uint16_t h2s = 0;         // value x 10
    uint16_t word6 = 0;
    int32_t ch4 = 0;          // value x 100
    int32_t pressure = 0;
    std::array<uint16_t, 3> adc{};
    uint16_t word22 = 0;
    uint16_t battery = 0;     // value x 100
    int16_t temperature = 0;  // value x 100
    uint16_t word28 = 0;
    int16_t cpuTemperature = 0;
    bool operator==(const SimSample&) const = default;
};

struct SimDetectorState {
    std::array<float, 19> o2Coefficients{};
    std::array<float, 14> coCoefficients{};
    std::array<float, 14> h2sCoefficients{};
    std::array<float, 4> accelerometer{};   // O2/E-Chem, CO, H2S, MIPEX
    int32_t mipexPressureThreshold = 0;     // Pa
    std::array<float, 6> mipexK{};
    std::array<SimRange, SimChannelCount> gasRanges{};    // by SimChannel
    std::array<SimRange, 3> voltageRanges{};
    std::array<SimRange, SimChannelCount> thresholds{};   // by SimChannel
    std::array<uint8_t, SimChannelCount> sensorTypes{};   // by SimChannel (O2 slot first)
    SimSettings settings;
    SimRadio radio;
    SimOtaa otaa;
    uint8_t vibroPower = 0;
    SimSample sample;
    uint32_t logPosition = 0;
    std::array<uint32_t, 17> workCounters{};   // AlarmTime ... WorkHeatTime, then the CRC16 word
    std::array<uint8_t, 12> loraInfo{};
    uint8_t devMode = 0;
    uint8_t nfcPowerSave = 0;

    // Distinct plausible contents, so that a shifted read shows.
    static SimDetectorState Sample();
    bool operator==(const SimDetectorState&) const = default;
};

namespace SimFirmware {

constexpr int FeatureCount = 18;
// The least version number of each feature the detector's firmware knows.
constexpr uint32_t FeatureVersion[FeatureCount] = {95, 98, 90, 99, 99, 99, 99, 99, 99,
                                                   100, 101, 103, 104, 105, 113, 115, 116, 119};
// The feature from which the firmware knows the whole catalogue of electrochemical gases
// (the CO and H2S slots' sensor types 0x12 ... 0xC2).
constexpr int GasCatalogueFeature = 15;
constexpr uint32_t CurrentSettingsLayoutFrom = 27;
constexpr uint32_t MipexCoefficientsFrom = 70;
constexpr uint32_t FlagsByteFrom = 97;
constexpr uint32_t SessionKeysFrom = 20;   // the host reads the keys after the radio from here

bool HasFeature(int feature, uint32_t version);
// Every version number on either side of a threshold above (threshold - 1 and threshold),
// ascending, each once.
std::vector<uint32_t> EdgeVersions();
// The major and minor version bytes of a version number (1.xx below 100).
uint8_t MajorOf(uint32_t version);
uint8_t MinorOf(uint32_t version);

// Takes the request data of a command that sets detector state into `state`; false for a
// code that sets none of it (the state is then unchanged). Fields the firmware of `version`
// does not know are ignored; fields beyond a short request keep their values.
bool Apply(SimDetectorState& state, uint16_t code, const std::vector<uint8_t>& data, uint32_t version);
// The answer data of a command that reads detector state; nullopt for any other code.
std::optional<std::vector<uint8_t>> Answer(const SimDetectorState& state, uint16_t code, uint32_t version);
// A measurement from GetData answer data (fields beyond short data stay 0).
SimSample SampleFromData(const std::vector<uint8_t>& data);
// The command that sets what a read command answers (0 when none does).
uint16_t SetterOf(uint16_t readCode);

} // namespace SimFirmware
