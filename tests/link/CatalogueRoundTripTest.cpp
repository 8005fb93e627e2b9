// Every command of the catalogue through the real session and mailbox to the simulated
// detector and back, at firmware versions on both sides of every threshold: what a builder
// sends from the state blocks must land in the detector's own fields, and what the detector
// answers must decode into the same block fields.

#include "SessionFixture.h"

#include "link/CommandCatalogue.h"
#include "link/PayloadBuilders.h"
#include "sim/SimDetectorState.h"

#include <bit>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

namespace {

// Names the block of DetectorState a field lives in. Get and Set each turn it into the member that
// holds the bytes, so a new enumerator needs a case in both; for Sample that member is the wire
// image inside latestSample.
enum class Block { Base, Coefficients, Settings, Radio, Sample };

// Value kinds of a field: unsigned little-endian of 1, 2 or 4 bytes, a float32, a four-bit
// value, an on/off byte, or a byte kept as two hex characters of a key text.
enum class Kind { U8, U16, U32, F32, Nibble, Flag, HexByte };

using SimValue = std::function<uint32_t(const SimDetector&)>;
using Versions = std::function<bool(uint32_t)>;

// One row of a comparison table: where a value sits in the session's blocks and how to fetch the
// same value from the simulated detector. The two version predicates are separate because a
// firmware may accept a value and yet leave it out of its answer. The sim getter has to return
// exactly the bits Get would read at this offset, since the two are compared as plain 32-bit
// numbers.
struct Field {
    std::string name;
    Block block;
    size_t offset;
    Kind kind;
    SimValue sim;                 // the detector's field, as the raw bits the block holds
    Versions reaches = nullptr;   // versions whose detector takes the field (null: every one)
    Versions readsBack = nullptr; // versions whose answer brings it back (null: as reaches)
};

// Reads a field as raw bits widened to 32, so that one integer comparison serves the whole set of
// kinds. A float comes back as its bit pattern and must be compared with the result of Bits, not
// with a converted number.
uint32_t Get(const DetectorState& s, Block block, size_t at, Kind kind)
{
    // A generic lambda, because the blocks are separate members that share the u8, u16 and u32
    // accessors but need not share a type.
    auto read = [&](const auto& b) -> uint32_t {
        switch (kind) {
        case Kind::U16: return b.u16(at);
        case Kind::U32: case Kind::F32: return b.u32(at);
        // Joins two characters of key text into one byte: '3' and 'c' give 0x3C, or 60. The
        // trailing zero ends the string for strtoul, which returns 0 when the first character is
        // no hex digit, so blank key text reads as 0.
        case Kind::HexByte: {
            const char text[3] = {char(b.u8(at)), char(b.u8(at + 1)), 0};
            return uint32_t(std::strtoul(text, nullptr, 16));
        }
        // U8, Nibble and Flag end up here. In the session block a nibble fills a whole byte of its
        // own.
        default: return b.u8(at);
        }
    };
    switch (block) {
    case Block::Base: return read(s.baseSettings);
    case Block::Coefficients: return read(s.coefficients);
    case Block::Settings: return read(s.settings);
    case Block::Radio: return read(s.radio);
    case Block::Sample: return read(s.latestSample.wire);
    }
    // Reached only by a value outside the enumerators, since the cases above return.
    return 0;
}

// The counterpart of Get: what Set stores for a kind, Get returns unchanged, provided the value
// fits the kind. Wider values are cut to the width of the field by the casts.
void Set(DetectorState& s, Block block, size_t at, Kind kind, uint32_t value)
{
    auto write = [&](auto& b) {
        switch (kind) {
        case Kind::U16: b.setU16(at, uint16_t(value)); break;
        case Kind::U32: case Kind::F32: b.setU32(at, value); break;
        case Kind::HexByte: {
            // Padding to two digits keeps the characters of a key in step: 7 becomes "07", not a
            // lone "7" with nothing at index 1. The value has to be below 256, because a third
            // digit would be dropped from the end; FreshValue keeps to that.
            const QByteArray hex = QByteArray::number(value, 16).rightJustified(2, '0');
            b.setU8(at, uint8_t(hex[0]));
            b.setU8(at + 1, uint8_t(hex[1]));
            break;
        }
        default: b.setU8(at, uint8_t(value)); break;
        }
    };
    switch (block) {
    case Block::Base: write(s.baseSettings); break;
    case Block::Coefficients: write(s.coefficients); break;
    case Block::Settings: write(s.settings); break;
    case Block::Radio: write(s.radio); break;
    case Block::Sample: write(s.latestSample.wire); break;
    }
}

// A value for field i that differs from what the detector holds, so that a field the detector
// did not take shows.
uint32_t FreshValue(Kind kind, size_t i, uint32_t before)
{
    // The start values and steps give neighbouring fields of one kind different values, so two
    // swapped fields show up as well as a lost one. For U8, index 0 gives 49 and index 1 gives 56.
    // The odd steps for U8 and HexByte repeat a value only after 256 indices.
    uint32_t v = 0;
    switch (kind) {
    case Kind::U8: v = uint8_t(0x31 + 7 * i); break;
    case Kind::HexByte: v = uint8_t(0x3C + 11 * i); break;
    case Kind::U16: v = uint16_t(0x1101 + 37 * i); break;
    case Kind::U32: v = 0x01020304u + 4099u * uint32_t(i); break;
    // Multiples of an eighth are exact in a float32 at these sizes, so the bit patterns are
    // stable: index 1 gives 2.125.
    case Kind::F32: v = std::bit_cast<uint32_t>(0.375f + 1.75f * float(i)); break;
    // Stays within 1 to 15, so it fits four bits and is not zero: index 13 gives 14, index 14
    // gives 15 and index 16 gives 2.
    case Kind::Nibble: v = uint32_t(1 + i % 15); break;
    // A flag has just two values, so the fresh one is the opposite of what is held, whatever the
    // index.
    case Kind::Flag: return before != 0 ? 0 : 1;
    }
    // On a clash a nibble moves to the next value and wraps from 15 to 1, which keeps it in range.
    // The other kinds flip their lowest bit: a U8 of 49 that the detector already holds becomes
    // 48.
    if (v == before)
        v = kind == Kind::Nibble ? v % 15 + 1 : v ^ 1u;
    return v;
}

// ---- Field tables ------------------------------------------------------------------------

SimValue State(std::function<uint32_t(const SimDetectorState&)> get)
{
    // Fetches the state anew at each call. That is what lets one Field give the value before a
    // command and, later, the value after it.
    return [get = std::move(get)](const SimDetector& d) { return get(d.state()); };
}

// Gives a float in the form Get returns for Kind::F32, so equality is decided on bits and needs no
// tolerance.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Makes one field per element of a coefficient array of the detector. N is deduced from the array
// the member pointer names, so the table follows its length. Element 3 is expected 12 bytes after
// the given offset.
template <size_t N>
std::vector<Field> Floats(const std::string& name, size_t offset, std::array<float, N> SimDetectorState::*set)
{
    std::vector<Field> fields;
    for (size_t i = 0; i < N; ++i)
        fields.push_back({name + "[" + std::to_string(i) + "]", Block::Coefficients, offset + 4 * i, Kind::F32,
                          State([set, i](const SimDetectorState& s) { return Bits((s.*set)[i]); })});
    return fields;
}

// Records of DEVICE_COEFFICIENTS against the detector's ranges of the same channels.
std::vector<Field> Records(const std::string& name, std::initializer_list<std::pair<int, int>> records,
                           std::array<SimRange, 4> SimDetectorState::*ranges4,
                           std::array<SimRange, 3> SimDetectorState::*ranges3 = nullptr)
{
    // Each pair holds a record number in the session's block and the index of the same channel in
    // the detector's array. The two orders are independent, which is why both numbers are given.
    std::vector<Field> fields;
    for (const auto& [record, index] : records) {
        const size_t at = DEVICE_COEFFICIENTS::RangeOffset(record);
        // Picks the four-element array when its pointer is set and the three-element one
        // otherwise, so a caller must pass at least one of them. The pointers and the index are
        // captured by value because the getters outlive this call.
        auto range = [ranges4, ranges3, index = size_t(index)](const SimDetectorState& s) {
            return ranges4 != nullptr ? (s.*ranges4)[index] : (s.*ranges3)[index];
        };
        fields.push_back({name + " " + std::to_string(record) + " first", Block::Coefficients, at, Kind::U16,
                          State([range](const SimDetectorState& s) { return uint32_t(range(s).first); })});
        // A record is two 16-bit values in a row, so the second one lies two bytes after the
        // first.
        fields.push_back({name + " " + std::to_string(record) + " second", Block::Coefficients, at + 2, Kind::U16,
                          State([range](const SimDetectorState& s) { return uint32_t(range(s).second); })});
    }
    return fields;
}

// The settings block has two layouts, and this version decides between them. OldLayout is its
// exact complement, so a firmware version falls under one or the other and not both.
bool CurrentLayout(uint32_t v)
{
    return v >= SimFirmware::CurrentSettingsLayoutFrom;
}

bool OldLayout(uint32_t v)
{
    return !CurrentLayout(v);
}

// Fields tied to a feature exist in the current layout alone. The layout is therefore tested as
// well, and a version with the old layout is refused whatever IsFeatureSupported says about it.
Versions WithFeature(int feature)
{
    return [feature](uint32_t v) { return CurrentLayout(v) && IsFeatureSupported(feature, v); };
}

// Lists the fields of both layouts together, because the session keeps them in one block at
// separate named offsets. On a given firmware roundTrip expects the fields of the other layout to
// stay as they were in the detector and at their defaults in the session. The versions argument
// fills Field::reaches; readsBack stays null and so follows it.
std::vector<Field> SettingsFields()
{
    using S = DEVICE_SETTINGS;
    // The getters take SimSettings directly, and State adds the step from the detector to its
    // settings.
    auto f = [](const char* name, size_t at, Kind kind, std::function<uint32_t(const SimSettings&)> get,
                Versions versions = nullptr) {
        return Field{name, Block::Settings, at, kind,
                     State([get = std::move(get)](const SimDetectorState& s) { return get(s.settings); }), versions};
    };
    std::vector<Field> fields;
    // These eleven fields share a name, so a failure is told apart by the index that roundTrip
    // prints after it.
    for (size_t i = 0; i < 11; ++i)
        fields.push_back(f("PWM word", S::PwmWords + 2 * i, Kind::U16, [i](const SimSettings& s) { return s.pwm[i]; }));
    const Versions current = CurrentLayout;
    const Versions old = OldLayout;
    // The casts on the RSSI and SNR getters cut the value to the width of its field. A -1 widened
    // straight to 32 bits would be 4294967295, whereas Get reads 65535 from a U16 and 255 from a
    // U8. A position in this list also feeds FreshValue, so inserting a row changes the test
    // values of the rows after it, but not what is checked.
    fields.insert(fields.end(), {
        f("CoefH2SppmToMg", S::CoefH2SppmToMg, Kind::U16, [](auto& s) { return s.coefH2SppmToMg; }, current),
        f("CoefCOppmToMg", S::CoefCOppmToMg, Kind::U16, [](auto& s) { return s.coefCOppmToMg; }, current),
        f("NFCTimeOutDetectSeconds", S::NFCTimeOutDetectSeconds, Kind::U8, [](auto& s) { return s.nfcTimeOutDetectSeconds; }, current),
        f("NFCTimeOutWaitMinutes", S::NFCTimeOutWaitMinutes, Kind::U8, [](auto& s) { return s.nfcTimeOutWaitMinutes; }, current),
        f("BattLow", S::BattLow, Kind::U8, [](auto& s) { return s.battLow; }, current),
        f("Flash_Write_Time", S::Flash_Write_Time, Kind::U16, [](auto& s) { return s.flashWriteTime; }, old),
        f("Task_Latency", S::Task_Latency, Kind::U16, [](auto& s) { return s.taskLatency; }, old),
        f("StopTime", S::StopTime, Kind::U16, [](auto& s) { return s.stopTime; }, old),
        f("old byte 83", S::OldByte83, Kind::U8, [](auto& s) { return s.oldByte28; }, old),
        f("Log_State", S::Log_State, Kind::U8, [](auto& s) { return s.logState; }),
        f("Pressure_State", S::Pressure_State, Kind::U8, [](auto& s) { return s.pressureState; }),
        f("Life_Time_Week", S::Life_Time_Week, Kind::U8, [](auto& s) { return s.lifeTimeWeek; }),
        f("Life_Time_Prescaller", S::Life_Time_Prescaller, Kind::U32, [](auto& s) { return s.lifeTimePrescaler; }),
        f("CoefVolToLEL", S::CoefVolToLEL, Kind::U16, [](auto& s) { return s.coefVolToLel; }),
        f("LogTimeOut", S::LogTimeOut, Kind::U8, [](auto& s) { return s.logTimeOut; }),
        f("LogAlarmTimeOut", S::LogAlarmTimeOut, Kind::U8, [](auto& s) { return s.logAlarmTimeOut; }),
        f("SensorsUnits", S::SensorsUnits, Kind::U8, [](auto& s) { return s.sensorsUnits; }, current),
        f("word 84", S::Word84, Kind::U16, [](auto& s) { return s.word41; }, current),
        f("O2Chem", S::O2Chem, Kind::U8, [](auto& s) { return s.o2Chem; }, current),
        f("CoefCHEMppmToMg", S::CoefCHEMppmToMg, Kind::U16, [](auto& s) { return s.coefChemPpmToMg; }, current),
        f("SensorsPrecisions", S::SensorsPrecisions, Kind::U8, [](auto& s) { return s.sensorsPrecisions; }, WithFeature(0)),
        f("SkipSelfTest", S::SkipSelfTest, Kind::U8, [](auto& s) { return s.skipSelfTest; }, WithFeature(3)),
        f("SensorsAutoZero", S::SensorsAutoZero, Kind::U8, [](auto& s) { return s.sensorsAutoZero; }, WithFeature(4)),
        f("AltScreenTime", S::AltScreenTime, Kind::U8, [](auto& s) { return s.altScreenTime; }, WithFeature(5)),
        f("RssiLow", S::RssiLow, Kind::U16, [](auto& s) { return uint16_t(s.rssiLow); }, WithFeature(8)),
        f("SnrLow", S::SnrLow, Kind::U8, [](auto& s) { return uint8_t(s.snrLow); }, WithFeature(8)),
        f("AlarmType", S::AlarmType, Kind::U8, [](auto& s) { return s.alarmType; }, WithFeature(8)),
        f("LostSec", S::LostSec, Kind::U16, [](auto& s) { return s.lostSec; }, WithFeature(8)),
        f("LostPackets", S::LostPackets, Kind::U8, [](auto& s) { return s.lostPackets; }, WithFeature(8)),
        f("ScreenPosition", S::ScreenPosition, Kind::U8, [](auto& s) { return s.screenPosition; }, WithFeature(10)),
        f("Options", S::Options, Kind::U8, [](auto& s) { return s.options; }, WithFeature(14)),
        f("WeekToScale", S::WeekToScale, Kind::U8, [](auto& s) { return s.weekToScale; }, WithFeature(16)),
    });
    // The two arrays depend on different features, 9 and 11, so a firmware between the two
    // thresholds can have one without the other.
    for (size_t i = 0; i < 4; ++i) {
        fields.push_back(f("sim value", S::SimValues + 2 * i, Kind::U16, [i](auto& s) { return s.sim[i]; }, WithFeature(9)));
        fields.push_back(f("scale point", S::ScalePoints + 2 * i, Kind::U16, [i](auto& s) { return s.scalePoint[i]; },
                           WithFeature(11)));
    }
    return fields;
}

// Works like SettingsFields, but for the radio block. The detector stores the coding rate one
// higher than the session's byte, so its getter subtracts 1: a 2 in the detector is compared with
// a 1 in the block.
std::vector<Field> RadioFields()
{
    using R = RADIO_SETTINGS;
    auto f = [](const char* name, size_t at, Kind kind, std::function<uint32_t(const SimRadio&)> get,
                Versions versions = nullptr) {
        return Field{name, Block::Radio, at, kind,
                     State([get = std::move(get)](const SimDetectorState& s) { return get(s.radio); }), versions};
    };
    // The delays, the second receive frequency and spreading, and the receive window belong to a
    // longer form of the radio block that comes with feature 2. Unlike the feature fields of the
    // settings, they do not depend on the settings layout.
    const Versions longer = [](uint32_t v) { return IsFeatureSupported(2, v); };
    std::vector<Field> fields = {
        f("bandwidth", R::Bandwidth, Kind::U8, [](auto& r) { return r.bandwidth; }),
        f("coding rate", R::CodingRate, Kind::U8, [](auto& r) { return uint8_t(r.codingRate - 1); }),
        f("address", R::Address, Kind::U32, [](auto& r) { return r.address; }),
        f("period", R::Period, Kind::U16, [](auto& r) { return r.period; }),
        f("RX1 delay", R::Rx1Delay, Kind::U16, [](auto& r) { return r.rx1Delay; }, longer),
        f("RX2 delay", R::Rx2Delay, Kind::U16, [](auto& r) { return r.rx2Delay; }, longer),
        f("RX2 frequency", R::Rx2Frequency, Kind::U32, [](auto& r) { return r.rx2Frequency; }, longer),
        f("RX2 spreading", R::Rx2Sf, Kind::U8, [](auto& r) { return r.rx2Spreading; }, longer),
        f("receive window", R::ReceiveWindow, Kind::U8, [](auto& r) { return r.receiveWindow; }, longer),
    };
    // With nine fields ahead of them, the second channel's spreading and power are indices 13 and
    // 14 and get 14 and 15, and the third channel's are 16 and 17 and get 2 and 3. Nibbles that
    // changed places within a channel, or between these two channels, would therefore be noticed.
    for (size_t c = 0; c < 3; ++c) {
        const size_t at = R::ChannelOffset(int(c));
        // The first channel's spreading factor and power travel as whole bytes, the others as nibbles.
        const Kind small = c == 0 ? Kind::U8 : Kind::Nibble;
        fields.push_back(f("frequency", at + R::ChannelFreq, Kind::U32, [c](auto& r) { return r.channels[c].frequency; }));
        fields.push_back(f("spreading", at + R::ChannelScatter, small, [c](auto& r) { return r.channels[c].spreading; }));
        fields.push_back(f("power", at + R::ChannelPower, small, [c](auto& r) { return r.channels[c].power; }));
    }
    return fields;
}

// The session holds the session keys as hex text and the detector holds them as bytes, so key byte
// i takes the two characters at 2 * i: byte 5 is characters 10 and 11. Interleaving the two keys
// gives them different bytes, 0x3C and 0x47 for byte 0 unless the detector already holds one of
// these, so swapped keys fail.
std::vector<Field> KeyFields()
{
    std::vector<Field> fields;
    for (size_t i = 0; i < 16; ++i) {
        fields.push_back({"NwkSKey", Block::Radio, RADIO_SETTINGS::NwkSKey + 2 * i, Kind::HexByte,
                          State([i](const SimDetectorState& s) { return uint32_t(s.radio.networkSessionKey[i]); })});
        fields.push_back({"AppSKey", Block::Radio, RADIO_SETTINGS::AppSKey + 2 * i, Kind::HexByte,
                          State([i](const SimDetectorState& s) { return uint32_t(s.radio.applicationSessionKey[i]); })});
    }
    return fields;
}

// The identifiers and the key are plain bytes here, unlike the hex text of the session keys, so
// byte i sits at offset i. Offsets are relative to the start of the OTAA part of the radio block.
// No field has a version limit, so the block is expected to work both ways on each version tested.
std::vector<Field> OtaaFields()
{
    const size_t o = RADIO_SETTINGS::Otaa;
    auto f = [](const char* name, size_t at, Kind kind, std::function<uint32_t(const SimOtaa&)> get) {
        return Field{name, Block::Radio, at, kind,
                     State([get = std::move(get)](const SimDetectorState& s) { return get(s.otaa); })};
    };
    std::vector<Field> fields = {
        f("join mode", o + RADIO_SETTINGS::OtaaJoinMode, Kind::U8, [](auto& s) { return s.joinMode; }),
        f("options", o + RADIO_SETTINGS::OtaaOptions, Kind::U8, [](auto& s) { return s.options; }),
        f("joins", o + RADIO_SETTINGS::OtaaJoins, Kind::U16, [](auto& s) { return s.joins; }),
        f("join delay 1", o + RADIO_SETTINGS::OtaaJoinDelay1, Kind::U16, [](auto& s) { return s.joinDelay1; }),
        f("join delay 2", o + RADIO_SETTINGS::OtaaJoinDelay2, Kind::U16, [](auto& s) { return s.joinDelay2; }),
    };
    for (size_t i = 0; i < 8; ++i) {
        fields.push_back(f("JoinEUI", o + RADIO_SETTINGS::OtaaJoinEui + i, Kind::U8, [i](auto& s) { return s.joinEui[i]; }));
        fields.push_back(f("DevEUI", o + RADIO_SETTINGS::OtaaDevEui + i, Kind::U8, [i](auto& s) { return s.devEui[i]; }));
    }
    for (size_t i = 0; i < 16; ++i)
        fields.push_back(f("AppKey", o + RADIO_SETTINGS::OtaaAppKey + i, Kind::U8, [i](auto& s) { return s.appKey[i]; }));
    return fields;
}

// Used for reading alone, through readBack, so no version predicates are given. The signed
// readings are cast to the unsigned width of their field for the same reason as in SettingsFields.
// ADC 3 is element 2 of the detector's array, hence four bytes past the first.
std::vector<Field> SampleFields()
{
    using D = SENSORS_DATA;
    auto f = [](const char* name, size_t at, Kind kind, std::function<uint32_t(const SimSample&)> get) {
        return Field{name, Block::Sample, at, kind,
                     State([get = std::move(get)](const SimDetectorState& s) { return get(s.sample); })};
    };
    return {
        f("O2", D::O2, Kind::U16, [](auto& s) { return s.o2; }),
        f("CO", D::Co, Kind::U16, [](auto& s) { return s.co; }),
        f("H2S", D::H2s, Kind::U16, [](auto& s) { return s.h2s; }),
        f("word 6", D::Ch4FirstUnit, Kind::U16, [](auto& s) { return s.word6; }),
        f("CH4", D::Ch4, Kind::U32, [](auto& s) { return uint32_t(s.ch4); }),
        f("pressure", D::Pressure, Kind::U32, [](auto& s) { return uint32_t(s.pressure); }),
        f("ADC 1", D::Adc, Kind::U16, [](auto& s) { return s.adc[0]; }),
        f("ADC 3", D::Adc + 4, Kind::U16, [](auto& s) { return s.adc[2]; }),
        f("word 22", D::Word22, Kind::U16, [](auto& s) { return s.word22; }),
        f("battery", D::Battery, Kind::U16, [](auto& s) { return s.battery; }),
        f("temperature", D::Temperature, Kind::U16, [](auto& s) { return uint16_t(s.temperature); }),
        f("word 28", D::Word28, Kind::U16, [](auto& s) { return s.word28; }),
        f("CPU temperature", D::CpuTemperature, Kind::U16, [](auto& s) { return uint16_t(s.cpuTemperature); }),
    };
}

// ---- The fixture ----------------------------------------------------------------------------

DetectorTimings FastTimings()
{
    // The repeat window is set after the scaling call, whose result would otherwise replace the
    // zero.
    DetectorTimings timings = ScaledTimings(100);
    timings.repeatWindowMs = 0;
    return timings;
}

QByteArray OneByte(uint8_t value)
{
    return QByteArray(1, char(value));
}

// The parameter is the firmware version the simulated detector plays. Rows are lambdas outside the
// class, so what they need of the session and the detector is made public here. The helpers report
// through gtest, and a failed ASSERT inside one returns from that helper only; the row that called
// it carries on.
class CatalogueRoundTrip : public SessionTest, public ::testing::WithParamInterface<uint32_t> {
public:
    // What the rows of the table use.
    uint32_t version() const { return GetParam(); }
    SimDetector& sim() { return *detector; }
    CNFC_Device& dev() { return *session; }
    int result(uint32_t code, QByteArray request = {}) { return run(code, std::move(request)).result; }

    // A fresh session state that knows only the detector's identity.
    void forgetAllButIdentity()
    {
        auto lock = session->LockState();
        // The identity is copied out before the state is replaced, since the assignment wipes it.
        // It has to survive because the firmware version is part of it.
        const DeviceIdentity identity = session->State().identity;
        session->State() = DetectorState();
        session->State().identity = identity;
        // Has to come after the assignment above, which puts the flag back to its default.
        session->State().suppressFollowUps = true;
    }

    bool post(uint32_t code, QByteArray request = {})
    {
        // Returns false if the command is not accepted or the wait fails; the wait is skipped in
        // the first case. Callers must not rely on new session state unless this returned true.
        return session->PostCommand(session->GetDetector(), code, std::move(request)) && session->WaitForCommands(true, false);
    }

    // Fills the fields with fresh values, sends them, and checks the detector's fields; then
    // reads them back into a fresh state and checks the block fields.
    void roundTrip(const std::vector<Field>& fields, const std::function<void(CNFC_Device&)>& send, uint32_t readCode,
                   const std::function<void(DetectorState&)>& prepare = nullptr)
    {
        // The trip has two independent halves. The first writes fresh values to the session, sends
        // them and looks into the detector; the second empties the session, reads with readCode
        // and looks into the session. Both use the same list of values, so an error in sending
        // cannot be cancelled out by a matching error in decoding.
        forgetAllButIdentity();
        std::vector<uint32_t> before;
        std::vector<uint32_t> values;
        {
            auto lock = session->LockState();
            // Runs before the table is written, so where both touch the same byte the table's
            // value wins.
            if (prepare)
                prepare(session->State());
            for (size_t i = 0; i < fields.size(); ++i) {
                // Taken from the detector before anything is sent. It keeps the fresh value
                // different from the old one, and it is the value expected afterwards on a
                // firmware that lacks the field.
                before.push_back(fields[i].sim(*detector));
                values.push_back(FreshValue(fields[i].kind, i, before.back()));
                Set(session->State(), fields[i].block, fields[i].offset, fields[i].kind, values.back());
            }
        }
        // Called once the scope above has released the lock, because several of the send functions
        // lock the state themselves.
        send(*session);
        // The detector's fields may be inspected only after the queued commands have finished.
        ASSERT_TRUE(session->WaitForCommands(true, false));
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            // An empty predicate means the field exists in each version. Where it says no, the
            // test demands the old value, so a field written to a firmware that should not get it
            // fails too.
            const bool reaches = !f.reaches || f.reaches(version());
            EXPECT_EQ(f.sim(*detector), reaches ? values[i] : before[i])
                << "detector's " << f.name << " (" << i << ")" << (reaches ? "" : ", which this firmware lacks");
        }
        // A readCode of 0 ends the trip after the detector's side has been checked.
        if (readCode == 0)
            return;
        // Without this the values written for sending would still be in the session, and the
        // comparison below would pass even if the answer had not been decoded at all.
        forgetAllButIdentity();
        ASSERT_TRUE(post(readCode));
        // A default state that knows the same identity, used for the values of fields the answer
        // does not carry. Such a field must keep its default, which shows that the decoder did not
        // fill it from other bytes.
        const DetectorState fresh = [this] {
            auto lock = session->LockState();
            DetectorState s;
            s.identity = session->State().identity;
            return s;
        }();
        auto lock = session->LockState();
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            // readsBack decides if it is set, otherwise reaches does, and with both empty the
            // field is expected back.
            const Versions& back = f.readsBack ? f.readsBack : f.reaches;
            const bool expected = !back || back(version());
            EXPECT_EQ(Get(session->State(), f.block, f.offset, f.kind),
                      expected ? values[i] : Get(fresh, f.block, f.offset, f.kind))
                << "session's " << f.name << " (" << i << ") after " << readCode;
        }
    }

    // Reads with readCode and compares the block fields with the detector's.
    void readBack(const std::vector<Field>& fields, uint32_t readCode)
    {
        // Sends no values of its own: it compares with whatever the detector holds at that moment.
        // A caller should therefore first give the detector values that differ from the session's
        // defaults, or a field left undecoded would match by accident.
        forgetAllButIdentity();
        ASSERT_TRUE(post(readCode));
        auto lock = session->LockState();
        for (const Field& f : fields)
            EXPECT_EQ(Get(session->State(), f.block, f.offset, f.kind), f.sim(*detector)) << f.name;
    }

    // A command with a fixed request that the detector takes and answers with success.
    void action(uint32_t code, const QByteArray& request)
    {
        // Counting first lets the check below demand exactly one new request, so a repeated
        // command or an extra one sent along with it fails. The assertion also guarantees that
        // back() has an element to return.
        const size_t before = detector->requests().size();
        EXPECT_EQ(result(code, request), 1);
        const auto requests = detector->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().code, code);
        // Compares the bytes as they arrived at the detector, so the request must get through with
        // nothing added or cut.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(requests.back().data.data()), qsizetype(requests.back().data.size())),
                  request);
    }
};

// A row states which codes it covers and how to exercise them. The coverage test trusts the codes
// list without running the row, so the list has to be kept in step with what run sends.
struct Row {
    std::string name;
    std::vector<uint32_t> codes;   // the catalogue codes the row exercises
    std::function<void(CatalogueRoundTrip&)> run;
};

// The session stores these as "on" and the detector as "off", so the getter inverts: alarmOff of 0
// is compared with Alarm of 1, and any other value with 0. The flags live in the detector's
// identity, not in its state, so the State helper does not apply.
std::vector<Field> BaseFlags()
{
    auto flag = [](const char* name, size_t at, uint8_t SimDetectorIdentity::*off) {
        return Field{name, Block::Base, at, Kind::Flag,
                     [off](const SimDetector& d) { return uint32_t(d.identity().*off == 0 ? 1 : 0); }};
    };
    return {flag("Alarm", DEVICE_BASE_SETTINGS::Alarm, &SimDetectorIdentity::alarmOff),
            flag("Beep", DEVICE_BASE_SETTINGS::Beep, &SimDetectorIdentity::beepOff),
            flag("Vibro", DEVICE_BASE_SETTINGS::Vibro, &SimDetectorIdentity::vibroOff)};
}

// Builds the table without touching a session or a detector; work happens only when a row's run is
// called with the fixture. The rows share one detector and run in list order, so each finds what
// the earlier ones left behind. That is why values are chosen against the detector's present
// contents and not against fixed defaults.
std::vector<Row> CatalogueRows()
{
    using S = SimDetectorState;
    // Makes the row for one coefficient set. The command code also tells the builder which set to
    // take from the state, and all sets are read back with the one command GetAllCoef. The code
    // and the fields are captured by value because the row outlives this call.
    auto coefficient = [](uint32_t code, std::vector<Field> fields, const char* name) {
        return Row{name, {code, NfcCmd::GetAllCoef}, [code, fields](CatalogueRoundTrip& t) {
                       t.roundTrip(fields, [code](CNFC_Device& d) {
                           QByteArray request;
                           {
                               // The payload is built under the lock and posted after its release.
                               // The same pattern returns in the rows below that post a single
                               // byte.
                               auto lock = d.LockState();
                               request = PayloadBuilders::CoefficientSet(d.State(), code);
                           }
                           d.PostCommand(d.GetDetector(), code, request);
                       }, NfcCmd::GetAllCoef);
                   }};
    };
    std::vector<Field> mipex = Floats("K", DEVICE_COEFFICIENTS::MipexK, &S::mipexK);
    mipex.push_back({"pressure threshold", Block::Coefficients, DEVICE_COEFFICIENTS::MipexPressureThreshold, Kind::U32,
                     State([](const S& s) { return uint32_t(s.mipexPressureThreshold); })});
    // An older firmware takes the set, so the detector's side is checked on all versions, but
    // before this threshold its answer leaves the session's fields at their defaults.
    for (Field& f : mipex)
        f.readsBack = [](uint32_t v) { return v >= SimFirmware::MipexCoefficientsFrom; };

    std::vector<Row> rows = {
        coefficient(NfcCmd::SendCoefO2, Floats("O2 set", DEVICE_COEFFICIENTS::O2Set, &S::o2Coefficients), "O2/E-Chem set"),
        coefficient(NfcCmd::SendCoefCO, Floats("CO set", DEVICE_COEFFICIENTS::CoSet, &S::coCoefficients), "CO set"),
        coefficient(NfcCmd::SendCoefH2S, Floats("H2S set", DEVICE_COEFFICIENTS::H2sSet, &S::h2sCoefficients), "H2S set"),
        coefficient(NfcCmd::SendSensAccel, Floats("accelerometer", DEVICE_COEFFICIENTS::Accel, &S::accelerometer),
                    "accelerometer"),
        coefficient(NfcCmd::SendCH4Coef, mipex, "MIPEX"),
        {"thresholds", {NfcCmd::SetAlarmSignalling, NfcCmd::GetAlarms}, [](CatalogueRoundTrip& t) {
             // The session keeps thresholds in records 7 to 10, measuring ranges in 0 to 3 and
             // voltage ranges in 4 to 6. The first two pair with four-element arrays of the
             // detector; the voltage ranges have three channels and use the other pointer.
             t.roundTrip(Records("thresholds", {{7, SimCh4}, {8, SimCo}, {9, SimH2s}, {10, SimO2}}, &S::thresholds),
                               [](CNFC_Device& d) { d.SetAlarmSignalling(d.GetDetector()); }, NfcCmd::GetAlarms);
         }},
        {"measuring ranges", {NfcCmd::SetGasRange, NfcCmd::GetGasRange}, [](CatalogueRoundTrip& t) {
             t.roundTrip(Records("range", {{0, SimCh4}, {1, SimCo}, {2, SimH2s}, {3, SimO2}}, &S::gasRanges),
                               [](CNFC_Device& d) { d.SetGasRange(d.GetDetector()); }, NfcCmd::GetGasRange);
         }},
        {"voltage ranges", {NfcCmd::SetSensVRange, NfcCmd::GetVRange}, [](CatalogueRoundTrip& t) {
             t.roundTrip(Records("voltage", {{4, 0}, {5, 1}, {6, 2}}, nullptr, &S::voltageRanges),
                               [](CNFC_Device& d) { d.SetSensVRange(d.GetDetector()); }, NfcCmd::GetVRange);
         }},
        {"sensor types", {NfcCmd::SetSensStatus, NfcCmd::GetSensStatus}, [](CatalogueRoundTrip& t) {
             std::vector<Field> fields;
             // The slot number is both the index in the detector's array and the byte offset in
             // the block. In list order the slots get 49, 56, 63 and 70, or a value one away where
             // the detector already holds that one.
             for (int slot : {SimO2, SimCo, SimH2s, SimCh4})
                 fields.push_back({"sensor type", Block::Coefficients, DEVICE_COEFFICIENTS::SensorTypes + size_t(slot),
                                   Kind::U8, State([slot](const S& s) { return uint32_t(s.sensorTypes[size_t(slot)]); })});
             t.roundTrip(fields, [](CNFC_Device& d) { EXPECT_TRUE(d.SetSensStatus(d.GetDetector())); }, NfcCmd::GetSensStatus);
         }},
        {"settings block", {NfcCmd::SetSettingsByte, NfcCmd::GetSettings}, [](CatalogueRoundTrip& t) {
             t.roundTrip(SettingsFields(), [](CNFC_Device& d) { d.SendSettings(d.GetDetector()); }, NfcCmd::GetSettings);
         }},
        {"radio", {NfcCmd::SetRadio, NfcCmd::GetRadio}, [](CatalogueRoundTrip& t) {
             t.roundTrip(RadioFields(), [](CNFC_Device& d) { d.SetRadio(d.GetDetector()); }, NfcCmd::GetRadio, [](DetectorState& s) {
                 // The enabled flag is not a field of the table, and the emptied state has lost
                 // whatever it held, so it is set for the three channels before the payload is
                 // built.
                 for (int c = 0; c < 3; ++c)
                     s.radio.setU8(RADIO_SETTINGS::ChannelOffset(c) + RADIO_SETTINGS::ChannelEnabled, 1);
             });
         }},
        {"session keys", {NfcCmd::SetLoraKey, NfcCmd::GetLoraKey}, [](CatalogueRoundTrip& t) {
             t.roundTrip(KeyFields(), [](CNFC_Device& d) { d.SetLoraKey(d.GetDetector()); }, NfcCmd::GetLoraKey);
         }},
        {"OTAA block", {NfcCmd::SetLoraOTAA, NfcCmd::GetLoraOTAA}, [](CatalogueRoundTrip& t) {
             t.roundTrip(OtaaFields(), [](CNFC_Device& d) { EXPECT_TRUE(d.SetLoraOTAA(d.GetDetector())); }, NfcCmd::GetLoraOTAA);
         }},
        {"vibration intensity", {NfcCmd::SetRegVibro, NfcCmd::GetRegVibro}, [](CatalogueRoundTrip& t) {
             const Field power{"VibroPower", Block::Base, DEVICE_BASE_SETTINGS::VibroPower, Kind::U8,
                               State([](const S& s) { return uint32_t(s.vibroPower); })};
             t.roundTrip({power}, [](CNFC_Device& d) {
                 uint8_t value;
                 {
                     auto lock = d.LockState();
                     value = d.State().baseSettings.u8(DEVICE_BASE_SETTINGS::VibroPower);
                 }
                 d.PostCommand(d.GetDetector(), NfcCmd::SetRegVibro, OneByte(value));
             }, NfcCmd::GetRegVibro);
         }},
        {"units byte", {NfcCmd::SetSensUnits}, [](CatalogueRoundTrip& t) {
             // Has no reaches limit but a readsBack one: the single-byte command must change the
             // detector on each version, while the settings answer carries the byte in the current
             // layout alone. The weeks row below does the same with feature 16.
             const Field units{"SensorsUnits", Block::Settings, DEVICE_SETTINGS::SensorsUnits, Kind::U8,
                               State([](const S& s) { return uint32_t(s.settings.sensorsUnits); }), nullptr, CurrentLayout};
             t.roundTrip({units}, [](CNFC_Device& d) {
                 uint8_t value;
                 {
                     auto lock = d.LockState();
                     value = d.State().settings.u8(DEVICE_SETTINGS::SensorsUnits);
                 }
                 d.PostCommand(d.GetDetector(), NfcCmd::SetSensUnits, OneByte(value));
             }, NfcCmd::GetSettings);
         }},
        {"weeks to the next calibration", {NfcCmd::SetScaleTime}, [](CatalogueRoundTrip& t) {
             const Field weeks{"WeekToScale", Block::Settings, DEVICE_SETTINGS::WeekToScale, Kind::U8,
                               State([](const S& s) { return uint32_t(s.settings.weekToScale); }), nullptr, WithFeature(16)};
             t.roundTrip({weeks}, [](CNFC_Device& d) {
                 uint8_t value;
                 {
                     auto lock = d.LockState();
                     value = d.State().settings.u8(DEVICE_SETTINGS::WeekToScale);
                 }
                 d.PostCommand(d.GetDetector(), NfcCmd::SetScaleTime, OneByte(value));
             }, NfcCmd::GetSettings);
         }},
        {"log period", {NfcCmd::SetLogTimeOut, NfcCmd::GetDeviceInfo}, [](CatalogueRoundTrip& t) {
             // This getter reads the detector's identity, because the period comes back in the
             // device information and not in the settings answer.
             const Field period{"LogTimeout", Block::Base, DEVICE_BASE_SETTINGS::LogTimeout, Kind::U8,
                                [](const SimDetector& d) { return uint32_t(d.identity().logPeriod); }};
             t.roundTrip({period}, [](CNFC_Device& d) {
                 uint8_t value;
                 {
                     auto lock = d.LockState();
                     value = d.State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout);
                 }
                 d.PostCommand(d.GetDetector(), NfcCmd::SetLogTimeOut, OneByte(value));
             }, NfcCmd::GetDeviceInfo);
             // The detector holds the period in two places, its identity and its settings, and the
             // one command has to update both.
             EXPECT_EQ(t.sim().state().settings.logTimeOut, t.sim().identity().logPeriod);
         }},
        {"switches", {NfcCmd::SwitchAlarm, NfcCmd::SwitchBeep, NfcCmd::SwitchVibro}, [](CatalogueRoundTrip& t) {
             const std::vector<Field> flags = BaseFlags();
             // The byte is inverted on its way out and the getter inverts it back. With alarmOff
             // at 0 the held value is 1 and the fresh one 0; the switch then carries 1, alarmOff
             // becomes 1 and the getter gives 0, as expected.
             t.roundTrip(flags, [](CNFC_Device& d) {
                 uint8_t alarm, beep, vibro;
                 {
                     auto lock = d.LockState();
                     alarm = d.State().baseSettings.u8(DEVICE_BASE_SETTINGS::Alarm);
                     beep = d.State().baseSettings.u8(DEVICE_BASE_SETTINGS::Beep);
                     vibro = d.State().baseSettings.u8(DEVICE_BASE_SETTINGS::Vibro);
                 }
                 // A switch carries 1 to turn its signal off, as the page sends it.
                 d.PostCommand(d.GetDetector(), NfcCmd::SwitchAlarm, OneByte(alarm ? 0 : 1));
                 d.PostCommand(d.GetDetector(), NfcCmd::SwitchBeep, OneByte(beep ? 0 : 1));
                 d.PostCommand(d.GetDetector(), NfcCmd::SwitchVibro, OneByte(vibro ? 0 : 1));
             }, NfcCmd::GetDeviceInfo);
         }},
        {"clock", {NfcCmd::SetTime}, [](CatalogueRoundTrip& t) {
             const uint32_t time = 1767225600u;   // 2026-01-01 00:00, local time taken as UTC
             // The final 0 is what the checks on autoDst below expect to find, first in the
             // detector and then in the session's block.
             ASSERT_TRUE(t.dev().SetTime(t.dev().GetDetector(), time, 0));
             ASSERT_TRUE(t.dev().WaitForCommands(true, false));
             EXPECT_FALSE(t.sim().identity().autoDst);
             t.forgetAllButIdentity();
             ASSERT_TRUE(t.post(NfcCmd::GetDeviceInfo));
             const DeviceIdentity id = t.dev().GetIdentity();
             EXPECT_GE(id.deviceTime, time);
             // An exact match is not possible with a running clock, so the answer may be up to 600
             // seconds later than the time set, but not earlier.
             EXPECT_LE(id.deviceTime, time + 600);   // the detector's clock runs on meanwhile
             auto lock = t.dev().LockState();
             EXPECT_EQ(t.dev().State().baseSettings.u8(DEVICE_BASE_SETTINGS::AutoDst), 0);
         }},
        {"serial number", {NfcCmd::SetSerialNumber}, [](CatalogueRoundTrip& t) {
             // The number travels with its low byte first: 0x39 is 57 and 0x30 counts 256 times
             // 48, or 12288, together 12345. The session learns it from the next GetDeviceInfo,
             // hence the read before the second check. The detector keeps this number for the rows
             // that follow.
             t.action(NfcCmd::SetSerialNumber, QByteArray::fromHex("39300000"));
             EXPECT_EQ(t.sim().identity().serialNumber, 12345u);
             ASSERT_TRUE(t.post(NfcCmd::GetDeviceInfo));
             EXPECT_EQ(t.dev().GetSerialNumber(), 12345u);
         }},
        {"device mode and NFC power saving", {NfcCmd::SetDevMode, NfcCmd::NFCPowerDown}, [](CatalogueRoundTrip& t) {
             t.action(NfcCmd::SetDevMode, OneByte(2));
             t.action(NfcCmd::NFCPowerDown, OneByte(1));
             EXPECT_EQ(t.sim().state().devMode, 2);
             EXPECT_EQ(t.sim().state().nfcPowerSave, 1);
         }},
        {"device information", {NfcCmd::GetDeviceInfo}, [](CatalogueRoundTrip& t) {
             t.forgetAllButIdentity();
             ASSERT_TRUE(t.post(NfcCmd::GetDeviceInfo));
             // Expected values come from the detector's present identity, so changes made by
             // earlier rows, such as the serial number, do not disturb this one.
             const SimDetectorIdentity sim = t.sim().identity();
             const DeviceIdentity id = t.dev().GetIdentity();
             EXPECT_EQ(id.firmwareVersion, t.version());
             EXPECT_EQ(id.firmwareMajor, sim.firmwareMajor);
             EXPECT_EQ(id.firmwareMinor, sim.firmwareMinor);
             // A firmware from before the flags byte must be decoded with flags of 0, whatever the
             // simulated identity holds.
             EXPECT_EQ(id.firmwareFlags, t.version() >= SimFirmware::FlagsByteFrom ? sim.firmwareFlags : 0);
             EXPECT_EQ(id.oldFirmware, t.version() < SimFirmware::CurrentSettingsLayoutFrom);
             EXPECT_EQ(id.serialNumber, sim.serialNumber);
             EXPECT_EQ(id.hardwareLetter, sim.hardwareLetter);
             // The minor part is padded to two digits: 3 and 5 read "3.05".
             EXPECT_EQ(id.hardwareVersionText, QString::asprintf("%u.%02u", sim.hardwareMajor, sim.hardwareMinor));
         }},
        {"measurement", {NfcCmd::GetData}, [](CatalogueRoundTrip& t) {
             // Changes the sample in a copy of the state and puts the whole copy back, so the rest
             // of the detector's state stays as it was.
             SimDetectorState s = t.sim().state();
             // The values differ from one another, so a mix-up of two fields shows. The negative
             // ones test the raw bits: -250000 in 32 bits is 4294717296 and -1250 in 16 bits is
             // 64286.
             s.sample = {1209, 35, 71, 6, -250000, 101325, {1000, 2000, 3000}, 22, 371, -1250, 28, 4100};
             t.sim().setState(s);
             t.readBack(SampleFields(), NfcCmd::GetData);
         }},
        {"log position and clearing", {NfcCmd::GetLogPosition, NfcCmd::ClearLogByte}, [](CatalogueRoundTrip& t) {
             ASSERT_TRUE(t.post(NfcCmd::GetLogPosition));
             {
                 auto lock = t.dev().LockState();
                 EXPECT_EQ(t.dev().State().logPosition, t.sim().state().logPosition);
                 // The position must not be 0 at the start, or the check after clearing would
                 // prove nothing.
                 EXPECT_NE(t.dev().State().logPosition, 0u);
             }
             t.action(NfcCmd::ClearLogByte, {});
             ASSERT_TRUE(t.post(NfcCmd::GetLogPosition));
             auto lock = t.dev().LockState();
             EXPECT_EQ(t.dev().State().logPosition, 0u);
         }},
        {"work statistics", {NfcCmd::GetWorkStat, NfcCmd::WorkStat}, [](CatalogueRoundTrip& t) {
             // Copied before the clearing further down, so the expected counters do not change
             // under the test.
             const auto counters = t.sim().state().workCounters;
             ASSERT_TRUE(t.post(NfcCmd::GetWorkStat));
             {
                 auto lock = t.dev().LockState();
                 const DetectorState& s = t.dev().State();
                 EXPECT_TRUE(s.workStatRead);
                 for (size_t i = 0; i < counters.size(); ++i) {
                     // The first 16 counters fill the 64 bytes of workStat and the rest continue
                     // in workStatMore: counter 17 starts at byte 4 of the second array.
                     const uint8_t* p = i < 16 ? s.workStat.data() + 4 * i : s.workStatMore.data() + 4 * (i - 16);
                     // Puts the counter together low byte first: bytes 1, 2, 0, 0 give 513. The
                     // top byte is cast before its shift because it would otherwise be promoted to
                     // int and reach the sign bit.
                     EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24), counters[i]) << i;
                 }
             }
             t.action(NfcCmd::WorkStat, {});
             ASSERT_TRUE(t.post(NfcCmd::GetWorkStat));
             auto lock = t.dev().LockState();
             EXPECT_EQ(t.dev().State().workStat, (std::array<uint8_t, 64>{}));
         }},
        {"LoRa information", {NfcCmd::GetLORAInfo}, [](CatalogueRoundTrip& t) {
             ASSERT_TRUE(t.post(NfcCmd::GetLORAInfo));
             auto lock = t.dev().LockState();
             EXPECT_EQ(t.dev().State().loraInfo, t.sim().state().loraInfo);
         }},
        {"terminals", {NfcCmd::SendMIPEXCommand, NfcCmd::SendUARTCommand, NfcCmd::SendSPICommand}, [](CatalogueRoundTrip& t) {
             const struct {
                 uint8_t destination;
                 uint32_t code;
                 const char* answer;
             } terminals[] = {{0, NfcCmd::SendMIPEXCommand, "ZERO2 OK"}, {1, NfcCmd::SendUARTCommand, "ZERO2"},
                              {2, NfcCmd::SendSPICommand, "ZERO2"}};
             // The three turns use the same text, and the destination alone decides which command
             // code goes out. The text is set with a leading blank that none of the expected
             // answers has, and each answer must end with a carriage return.
             for (const auto& terminal : terminals) {
                 {
                     auto lock = t.dev().LockState();
                     t.dev().State().terminalText = QStringLiteral(" ZERO2");
                     t.dev().State().terminalDestination = terminal.destination;
                 }
                 ASSERT_TRUE(t.dev().SendTerminalCommand(t.dev().GetDetector()));
                 ASSERT_TRUE(t.dev().WaitForCommands(true, false));
                 EXPECT_EQ(t.sim().requests().back().code, terminal.code);
                 auto lock = t.dev().LockState();
                 EXPECT_EQ(t.dev().State().terminalAnswer, QString::fromLatin1(terminal.answer) + "\r");
             }
         }},
        {"actions", {NfcCmd::Reboot, NfcCmd::TestAlarm1, NfcCmd::TestAlarm2, NfcCmd::Blink, NfcCmd::Beep,
                     NfcCmd::SendTestPacket, NfcCmd::ReplaceBattery, NfcCmd::OTAARejoin}, [](CatalogueRoundTrip& t) {
             // Reboot goes out with the two guard bytes as its request. It comes first, so the
             // other actions also show that the detector still answers after it.
             t.action(NfcCmd::Reboot, QByteArray(reinterpret_cast<const char*>(RebootGuard), 2));
             for (uint32_t code : {NfcCmd::TestAlarm1, NfcCmd::TestAlarm2, NfcCmd::Blink, NfcCmd::Beep,
                                   NfcCmd::ReplaceBattery, NfcCmd::OTAARejoin})
                 t.action(code, {});
             // Eleven bytes, a 1 followed by ten zeros.
             t.action(NfcCmd::SendTestPacket, QByteArray::fromHex("0100000000000000000000"));
         }},
    };
    return rows;
}

} // namespace

TEST_P(CatalogueRoundTrip, EveryCommandReachesTheDetectorAndComesBack)
{
    // The detector gets its version before the session is made and brought up, so the session
    // meets this firmware from its first contact.
    detector->setIdentity(detector->identity().atVersion(version()));
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    // The tables choose their expectations by version(), so the test stops here if the session has
    // decoded another version; the failures that followed would be misleading.
    ASSERT_EQ(session->GetFirmwareVersion(), version());
    // A failed row does not end the loop, because its assertions return from the row or helper
    // only. Later rows still run, on whatever state the failed one left, so the first failure is
    // the one to look at.
    for (const Row& row : CatalogueRows()) {
        SCOPED_TRACE(row.name);
        row.run(*this);
    }
}

// Guards the table itself: a command that has a log name but appears in no row fails here. It
// needs no session, since it reads the codes lists and runs nothing.
TEST(CatalogueRoundTripTable, CoversEveryCodeOfTheCatalogue)
{
    std::set<uint32_t> covered = {NfcCmd::LogPage};   // a report of the log download, never sent
    for (const Row& row : CatalogueRows())
        covered.insert(row.codes.begin(), row.codes.end());
    for (uint32_t code = 0; code < 256; ++code) {
        // An empty name marks a number that is not a named command, so gaps in the numbering are
        // passed over.
        if (!CommandLogName(code).isEmpty()) {
            EXPECT_TRUE(covered.count(code)) << code << " " << CommandLogName(code).toStdString();
        }
    }
    // These codes must be in the table whether or not the loop above meets them under a log name.
    for (uint32_t code : {NfcCmd::TestAlarm1, NfcCmd::TestAlarm2, NfcCmd::GetLogPosition, NfcCmd::SendTestPacket,
                          NfcCmd::SetRegVibro})
        EXPECT_TRUE(covered.count(code)) << code;
}

// Makes one test per edge version. Test names may hold letters, digits and underscores and must be
// unique, so the number gets a "v" in front, as in v120, and EdgeVersions must not contain the
// same version twice.
INSTANTIATE_TEST_SUITE_P(EdgeVersions, CatalogueRoundTrip, ::testing::ValuesIn(SimFirmware::EdgeVersions()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::string("v").append(std::to_string(info.param)); });
