#pragma once
// What the detector session knows of one detector: four fixed-size blocks kept as packed
// little-endian byte images, and the records of measurements, log entries, terminal exchanges
// and threshold rows.
//
// The blocks are byte arrays with named offsets, never compiler-laid-out structs: decoders
// copy answer fields into them, builders copy fields out of them, pages edit them in place by
// offset, and the settings snapshot files store them raw in the order DEVICE_BASE_SETTINGS,
// DEVICE_SETTINGS, DEVICE_COEFFICIENTS, RADIO_SETTINGS. Every offset, width, reserved range and
// read flag below is therefore part of that file format.
//
// Accessors read and write little-endian values at a byte offset; a value that would not lie
// wholly inside the block reads as 0 and is not written. float32 goes through memcpy.
//
// Threads: plain values; whoever holds one guards it (the session guards its own with its
// state lock).

#include "framework/core/DateTime.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The accessors below are kept from GCC's identical code folding: their constant-offset copies
// for blocks of different sizes compile to the same loads and stores and get merged, and the
// merged body carries the other size's array type, so that -Warray-bounds and
// -Wstringop-overflow take an offset that was checked to fit for one outside the block.
#if __has_cpp_attribute(gnu::no_icf)
#define MIRVANE_BYTEBLOCK_NO_ICF [[gnu::no_icf]]
#else
#define MIRVANE_BYTEBLOCK_NO_ICF
#endif

template <size_t N>
class ByteBlock {
public:
    static constexpr size_t Size = N;

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    static constexpr size_t size() { return N; }
    std::array<uint8_t, N>& bytes() { return m_bytes; }
    const std::array<uint8_t, N>& bytes() const { return m_bytes; }

    uint8_t u8(size_t offset) const { return fits(offset, 1) ? m_bytes[offset] : 0; }
    int8_t i8(size_t offset) const { return static_cast<int8_t>(u8(offset)); }
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(get(offset, 2)); }
    int16_t i16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(size_t offset) const { return static_cast<uint32_t>(get(offset, 4)); }
    int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    float f32(size_t offset) const
    {
        const uint32_t raw = u32(offset);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

    void setU8(size_t offset, uint8_t value) { set(offset, 1, value); }
    void setU16(size_t offset, uint16_t value) { set(offset, 2, value); }
    void setI16(size_t offset, int16_t value) { set(offset, 2, static_cast<uint16_t>(value)); }
    void setU32(size_t offset, uint32_t value) { set(offset, 4, value); }
    void setI32(size_t offset, int32_t value) { set(offset, 4, static_cast<uint32_t>(value)); }
    void setF32(size_t offset, float value)
    {
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        set(offset, 4, raw);
    }

    // Copies length bytes in or out; false (nothing copied) when the range leaves the block.
    bool write(size_t offset, const void* source, size_t length)
    {
        if (!fits(offset, length) || (source == nullptr && length > 0))
            return false;
        if (length > 0)
            std::memcpy(m_bytes.data() + offset, source, length);
        return true;
    }
    bool read(size_t offset, void* target, size_t length) const
    {
        if (!fits(offset, length) || (target == nullptr && length > 0))
            return false;
        if (length > 0)
            std::memcpy(target, m_bytes.data() + offset, length);
        return true;
    }
    void fill(size_t offset, size_t length, uint8_t value)
    {
        if (fits(offset, length))
            std::memset(m_bytes.data() + offset, value, length);
    }
    void clear() { m_bytes.fill(0); }

    bool operator==(const ByteBlock& other) const { return m_bytes == other.m_bytes; }

private:
    static constexpr bool fits(size_t offset, size_t width) { return offset <= N && width <= N - offset; }
    MIRVANE_BYTEBLOCK_NO_ICF uint32_t get(size_t offset, size_t width) const
    {
        if (!fits(offset, width))
            return 0;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value |= uint32_t(m_bytes[offset + i]) << (8 * i);
        return value;
    }
    MIRVANE_BYTEBLOCK_NO_ICF void set(size_t offset, size_t width, uint32_t value)
    {
        if (!fits(offset, width))
            return;
        for (size_t i = 0; i < width; ++i)
            m_bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    std::array<uint8_t, N> m_bytes{};
};

// The detector's basic switches (filled by the GetDeviceInfo and GetRegVibro answers).
struct DEVICE_BASE_SETTINGS : ByteBlock<262> {
    static constexpr size_t AutoDst = 0;      // 1 when the detector switches daylight-saving time
    static constexpr size_t Beep = 1;         // 1 when the detector reports its sound on
    static constexpr size_t Vibro = 2;
    static constexpr size_t Alarm = 3;
    static constexpr size_t LogTimeout = 4;   // the log period byte as received
    static constexpr size_t VibroPower = 5;   // vibration intensity
    static constexpr size_t Reserved = 6;     // 256 bytes, kept unchanged
    static constexpr size_t ReservedLength = 256;

    // A new session's block: zero except VibroPower = 1.
    void SetDefaults();
};
static_assert(sizeof(DEVICE_BASE_SETTINGS) == 262);

// Sensor coefficients, ranges, thresholds, unit words, sensor types and read flags.
struct DEVICE_COEFFICIENTS : ByteBlock<1174> {
    static constexpr size_t O2Set = 0;       // 19 x float32
    static constexpr int O2SetCount = 19;
    static constexpr size_t CoSet = 76;      // 14 x float32
    static constexpr size_t H2sSet = 132;    // 14 x float32
    static constexpr int GasSetCount = 14;
    static constexpr size_t Accel = 188;     // 4 x float32: O2/E-Chem, CO, H2S, MIPEX
    static constexpr size_t MipexPressureThreshold = 204;   // int32, Pa
    static constexpr size_t MipexK = 208;    // 6 x float32, K1..K6
    static constexpr size_t Ranges = 232;    // 11 range records of RangeRecordSize bytes
    static constexpr size_t RangeRecordSize = 37;
    static constexpr int RangeCount = 11;
    static constexpr size_t RangeFirst = 0;  // uint16, within a record
    static constexpr size_t RangeSecond = 2; // uint16
    static constexpr size_t RangeValid = 4;  // uint8
    static constexpr size_t UnitWords = 639; // 4 x int32: CH4, CO, H2S, O2
    static constexpr size_t ThresholdsRead = 655;
    static constexpr size_t Reserved1 = 656; // 256 bytes
    static constexpr size_t SensorTypes = 912;   // 4 x uint8: O2/E-Chem, CO, H2S, CH4
    static constexpr size_t CoefficientsRead = 916;
    static constexpr size_t SensorTypesRead = 917;
    static constexpr size_t RangesRead = 918;
    static constexpr size_t Reserved2 = 919;     // 255 bytes
    // The part that Init keeps: the three coefficient sets and the accelerometer group.
    static constexpr size_t InitKeeps = 204;

    // Range record indexes.
    enum Range : int {
        RangeCh4 = 0, RangeCo = 1, RangeH2s = 2, RangeO2 = 3,
        VoltageRange1 = 4, VoltageRange2 = 5, VoltageRange3 = 6,
        ThresholdsCh4 = 7, ThresholdsCo = 8, ThresholdsH2s = 9, ThresholdsO2 = 10,
    };
    static constexpr size_t RangeOffset(int index) { return Ranges + RangeRecordSize * size_t(index); }

    uint16_t rangeFirst(int index) const { return u16(RangeOffset(index) + RangeFirst); }
    uint16_t rangeSecond(int index) const { return u16(RangeOffset(index) + RangeSecond); }
    bool rangeValid(int index) const { return u8(RangeOffset(index) + RangeValid) != 0; }

    // Zeroes bytes 204 to 1173; the coefficient sets and the accelerometer group keep their values.
    void Init();
};
static_assert(sizeof(DEVICE_COEFFICIENTS) == 1174);
static_assert(DEVICE_COEFFICIENTS::RangeOffset(11) == DEVICE_COEFFICIENTS::UnitWords);

// The detector's settings block, read by GetSettings and written whole by SetSettingsByte. The
// old layout (firmware number below 27) puts Flash_Write_Time, Task_Latency, StopTime and one
// byte at 77..83 where the current layout has offsets 0, 2 and 63..65.
struct DEVICE_SETTINGS : ByteBlock<344> {
    static constexpr size_t CoefH2SppmToMg = 0;
    static constexpr size_t CoefCOppmToMg = 2;
    static constexpr size_t CoefVolToLEL = 4;
    static constexpr size_t O2Chem = 6;
    static constexpr size_t CoefCHEMppmToMg = 7;
    static constexpr size_t Reserved1 = 9;               // 32 bytes
    static constexpr size_t PwmWords = 41;               // 11 x uint16: LED_Alarm_PWM .. LPS_WarmUP_Time
    static constexpr int PwmWordCount = 11;
    static constexpr size_t NFCTimeOutDetectSeconds = 63;
    static constexpr size_t NFCTimeOutWaitMinutes = 64;
    static constexpr size_t BattLow = 65;
    static constexpr size_t Log_State = 66;
    static constexpr size_t Pressure_State = 67;
    static constexpr size_t Life_Time_Week = 68;
    static constexpr size_t Life_Time_Prescaller = 69;   // uint32
    static constexpr size_t LogTimeOut = 73;
    static constexpr size_t LogAlarmTimeOut = 74;
    static constexpr size_t SensorsUnits = 75;
    static constexpr size_t UnitsCheckResult = 76;       // written by the set-units procedure; never sent
    static constexpr size_t Flash_Write_Time = 77;       // old layout, uint16
    static constexpr size_t Task_Latency = 79;           // old layout, uint16
    static constexpr size_t StopTime = 81;               // old layout, uint16
    static constexpr size_t OldByte83 = 83;              // old layout, carried through
    static constexpr size_t Word84 = 84;                 // current layout, uint16, carried through
    static constexpr size_t SensorsPrecisions = 86;      // feature 0
    static constexpr size_t SkipSelfTest = 87;           // feature 3
    static constexpr size_t SensorsAutoZero = 88;        // feature 4
    static constexpr size_t AltScreenTime = 89;          // feature 5
    static constexpr size_t SettingsRead = 90;           // read flag
    static constexpr size_t RssiLow = 91;                // int16, feature 8
    static constexpr size_t SnrLow = 93;                 // int8, feature 8
    static constexpr size_t AlarmType = 94;              // feature 8
    static constexpr size_t LostSec = 95;                // uint16, feature 8
    static constexpr size_t LostPackets = 97;            // feature 8
    static constexpr size_t SimValues = 98;              // 4 x uint16: O2, CO, H2S, CH4 sim; feature 9
    static constexpr size_t ScreenPosition = 106;        // feature 10
    static constexpr size_t ScalePoints = 107;           // 4 x uint16: O2, CO, H2S, CH4; feature 11
    static constexpr size_t Options = 115;               // feature 14
    static constexpr size_t WeekToScale = 116;           // feature 16
    static constexpr size_t Reserved2 = 117;             // 227 bytes
};
static_assert(sizeof(DEVICE_SETTINGS) == 344);

// LoRa radio settings (GetRadio, GetLoraKey, GetLoraOTAA; SetRadio, SetLoraKey, SetLoraOTAA).
// The key texts and the OTAA keys are secrets: never log them.
struct RADIO_SETTINGS : ByteBlock<400> {
    static constexpr size_t AppSKey = 0;        // char[64]: 32 lower-case hex digits, zero-terminated
    static constexpr size_t NwkSKey = 64;       // char[64]
    static constexpr size_t KeyTextLength = 64;
    static constexpr size_t Channels = 128;     // 3 channel records of ChannelRecordSize bytes
    static constexpr size_t ChannelRecordSize = 39;
    static constexpr int ChannelCount = 3;
    static constexpr size_t ChannelFreq = 0;    // uint32 Hz, within a record
    static constexpr size_t ChannelScatter = 4; // spreading factor
    static constexpr size_t ChannelPower = 5;   // transmit power choice
    static constexpr size_t ChannelEnabled = 6; // 1 when the frequency is non-zero
    static constexpr size_t Rx1Delay = 245;     // uint16 ms
    static constexpr size_t Rx2Delay = 247;     // uint16 ms
    static constexpr size_t Rx2Frequency = 249; // uint32, kept
    static constexpr size_t Rx2Sf = 253;        // kept
    static constexpr size_t ReceiveWindow = 254;// kept
    static constexpr size_t Reserved1 = 255;    // 32 bytes
    static constexpr size_t Otaa = 287;         // 40 bytes, sent and received whole
    static constexpr size_t OtaaSize = 40;
    static constexpr size_t OtaaJoinMode = 0;   // within the OTAA block
    static constexpr size_t OtaaOptions = 1;
    static constexpr size_t OtaaJoins = 2;      // uint16
    static constexpr size_t OtaaJoinDelay1 = 4; // uint16 ms
    static constexpr size_t OtaaJoinDelay2 = 6; // uint16 ms
    static constexpr size_t OtaaJoinEui = 8;    // 8 bytes
    static constexpr size_t OtaaDevEui = 16;    // 8 bytes
    static constexpr size_t OtaaAppKey = 24;    // 16 bytes
    static constexpr size_t Reserved2 = 327;    // 32 bytes
    static constexpr size_t Address = 359;      // uint32
    static constexpr size_t Period = 363;       // uint16 s
    static constexpr size_t Bandwidth = 365;
    static constexpr size_t CodingRate = 366;   // the device's value minus 1
    static constexpr size_t RadioRead = 367;
    static constexpr size_t OtaaRead = 368;
    static constexpr size_t Reserved3 = 369;    // 31 bytes

    static constexpr size_t ChannelOffset(int index) { return Channels + ChannelRecordSize * size_t(index); }

    // Writes the defaults of a new session (channels at 867.7 MHz, delays, OTAA joins and
    // delays, period 60 s); the other bytes keep their values.
    void SetDefaults();
};
static_assert(sizeof(RADIO_SETTINGS) == 400);
static_assert(RADIO_SETTINGS::ChannelOffset(3) == RADIO_SETTINGS::Rx1Delay);
static_assert(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaSize == RADIO_SETTINGS::Reserved2);

// One measurement sample: the 32 wire bytes of a GetData answer, a text and a time.
struct SENSORS_DATA {
    static constexpr size_t WireSize = 32;
    static constexpr size_t O2 = 0;          // uint16, value x 10
    static constexpr size_t Co = 2;          // uint16, value x CO divisor
    static constexpr size_t H2s = 4;         // uint16, value x 10
    static constexpr size_t Ch4FirstUnit = 6;// uint16, received
    static constexpr size_t Ch4 = 8;         // int32, value x 100
    static constexpr size_t Pressure = 12;   // int32
    static constexpr size_t Adc = 16;        // 3 x uint16
    static constexpr size_t Word22 = 22;     // uint16, received
    static constexpr size_t Battery = 24;    // uint16, value x 100
    static constexpr size_t Temperature = 26;// int16, value x 100
    static constexpr size_t Word28 = 28;     // uint16, received
    static constexpr size_t CpuTemperature = 30; // int16

    ByteBlock<WireSize> wire;
    QString text;
    CDateTime time;   // null when unknown
};

// One decoded entry of the detector's event log.
struct DEVICE_LOG_RECORD {
    uint32_t deviceTime = 0;   // seconds since 1970-01-01 UTC; the log page's sort key
    uint32_t state = 0;
    double status = 0;         // the record's signed status byte (air temperature)
    double o2 = 0;
    double co = 0;
    double h2s = 0;
    double ch4 = 0;
    double further[3] = {0, 0, 0};
    double value32 = 0;        // the uint32 of the 32-byte format (pressure); 0 for 16-byte records
    double feature1Value = 0;  // battery, from feature 1
    uint16_t feature7Word = 0; // RSSI, from feature 7
    uint8_t feature7Byte = 0;  // SNR, from feature 7
};

// One terminal exchange of the MIPEX page.
struct MIPEX_QUERY {
    int64_t time = 0;          // seconds since 1970-01-01 UTC
    QString command;
    QString response;
};

// One row of the thresholds table.
struct GAS_LIMITS {
    uint32_t channelMask = 0;
    QString threshold1;
    QString threshold2;
};
