/*
 * Translates between a simulated detector's state and the data bytes of its numbered requests and
 * answers. Walk picks the field layout for a code and runs it with whichever of the two field
 * visitors it is given. Apply feeds request bytes through a FieldReader into the state, while
 * Answer runs a FieldWriter over a copy of the state. IsReadCode splits the codes between the two,
 * so a code that is answered cannot also change the state. The firmware version goes along with
 * each call, because it decides which fields exist and how long some answers are.
 */
#include "sim/SimDetectorState.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace {

// Each layout below is written once, as a walk over the fields with their data offsets; the
// walk reads a request into the fields (FieldReader) or writes the fields into an answer
// (FieldWriter), so that what the detector takes and what it reports cannot drift apart.

template <class T>
using Raw = std::conditional_t<sizeof(T) == 1, uint8_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>;

// Keeps only a reference to the request bytes, so the vector has to outlive the reader.
class FieldReader {
public:
    explicit FieldReader(const std::vector<uint8_t>& data) : m_data(data) {}

    template <class T>
    void operator()(size_t at, T& field)
    {
        if (at + sizeof(T) > m_data.size())
            return;   // a short request leaves the field as it was
        // Bytes arrive lowest first: D1 07 becomes 0x07D1, which is 2001. Going byte by byte also
        // makes fields at odd offsets harmless.
        uint32_t raw = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            raw |= uint32_t(m_data[at + i]) << (8 * i);
        // Narrowing to the unsigned type of the same width and then copying the bits restores
        // signed and floating values: 0xFFAC read into an int16_t is -84. Field types must
        // therefore be 1, 2 or 4 bytes wide.
        field = std::bit_cast<T>(Raw<T>(raw));
    }
    template <class T, size_t N>
    void array(size_t at, std::array<T, N>& fields)
    {
        // Each element is checked for length by itself, so a short request updates the leading
        // elements and leaves the rest as they were.
        for (size_t i = 0; i < N; ++i)
            (*this)(at + i * sizeof(T), fields[i]);
    }
    // One byte carrying two four-bit values.
    void nibbles(size_t at, uint8_t& high, uint8_t& low)
    {
        if (at >= m_data.size())
            return;
        // 0x89 gives 8 for high and 9 for low; a value read this way lies between 0 and 15.
        high = uint8_t(m_data[at] >> 4);
        low = uint8_t(m_data[at] & 0x0F);
    }

private:
    const std::vector<uint8_t>& m_data;
};

// Writes into a buffer of fixed size and does not grow it. Bytes that fall past the end are
// dropped, which lets Answer run a layout over an empty vector just to learn its length.
class FieldWriter {
public:
    explicit FieldWriter(std::vector<uint8_t>& data) : m_data(data) {}

    // The field is only read, but it is taken as a plain reference so that the layouts can call
    // reader and writer alike. That is why a const state has to be copied first.
    template <class T>
    void operator()(size_t at, T& field)
    {
        const uint32_t raw = std::bit_cast<Raw<T>>(field);
        for (size_t i = 0; i < sizeof(T) && at + i < m_data.size(); ++i)
            m_data[at + i] = uint8_t(raw >> (8 * i));
    }
    template <class T, size_t N>
    void array(size_t at, std::array<T, N>& fields)
    {
        for (size_t i = 0; i < N; ++i)
            (*this)(at + i * sizeof(T), fields[i]);
    }
    void nibbles(size_t at, uint8_t& high, uint8_t& low)
    {
        // Both values are cut to four bits: the cast drops the upper bits of high and the mask
        // those of low.
        if (at < m_data.size())
            m_data[at] = uint8_t(high << 4 | (low & 0x0F));
    }

private:
    std::vector<uint8_t>& m_data;
};

using SimFirmware::HasFeature;

template <class Io>
void Coefficients(Io& io, SimDetectorState& s, uint32_t version)
{
    io.array(0, s.o2Coefficients);
    io.array(76, s.coCoefficients);
    io.array(132, s.h2sCoefficients);
    io.array(188, s.accelerometer);
    // Older firmware ends the block at byte 204. The length Walk reports for code 5 tests the same
    // constant, so the two conditions have to change together.
    if (version >= SimFirmware::MipexCoefficientsFrom) {
        io(204, s.mipexPressureThreshold);
        io.array(208, s.mipexK);
    }
}

template <class Io>
void MipexCoefficients(Io& io, SimDetectorState& s)
{
    // The same fields as the tail of the full coefficient block, but starting at 0 and without a
    // version check.
    io(0, s.mipexPressureThreshold);
    io.array(4, s.mipexK);
}

// Pairs of uint16, first and second value of each channel in turn.
template <class Io, size_t N>
void Ranges(Io& io, std::array<SimRange, N>& ranges, std::initializer_list<int> order)
{
    size_t at = 0;
    // The list gives the order in the data, not in the array, and its length sets how many pairs
    // are carried: four make 16 bytes, three make 12.
    for (int index : order) {
        io(at, ranges[size_t(index)].first);
        io(at + 2, ranges[size_t(index)].second);
        at += 4;
    }
}

// Threshold 1 of CH4, O2, CO and H2S, then threshold 2 of the same.
template <class Io>
void Thresholds(Io& io, SimDetectorState& s)
{
    // The data order differs from that of the SimChannel array. CO stands third here, so its first
    // threshold is at byte 4 and its second at byte 12.
    const int order[] = {SimCh4, SimO2, SimCo, SimH2s};
    for (size_t i = 0; i < 4; ++i) {
        io(2 * i, s.thresholds[size_t(order[i])].first);
        io(8 + 2 * i, s.thresholds[size_t(order[i])].second);
    }
}

template <class Io>
void Settings(Io& io, SimSettings& s, uint32_t version)
{
    // The two layouts share bytes 0 to 21 and 29 to 39. Bytes 22 to 28 mean different things in
    // each, so a request has to be walked with the version it was made for, or values land in the
    // wrong fields.
    const bool old = version < SimFirmware::CurrentSettingsLayoutFrom;
    io.array(0, s.pwm);
    if (old) {
        io(22, s.flashWriteTime);
        io(24, s.taskLatency);
        io(26, s.stopTime);
        io(28, s.oldByte28);
    } else {
        io(22, s.coefH2SppmToMg);
        io(24, s.coefCOppmToMg);
        io(26, s.nfcTimeOutDetectSeconds);
        io(27, s.nfcTimeOutWaitMinutes);
        io(28, s.battLow);
    }
    io(29, s.logState);
    io(30, s.pressureState);
    io(31, s.lifeTimeWeek);
    io(32, s.lifeTimePrescaler);
    io(36, s.coefVolToLel);
    io(38, s.logTimeOut);
    io(39, s.logAlarmTimeOut);
    if (old)
        return;
    io(40, s.sensorsUnits);
    io(41, s.word41);
    io(43, s.o2Chem);
    io(44, s.coefChemPpmToMg);
    // From here on each field needs its own feature. Where the feature is missing, a request
    // leaves the field alone and an answer keeps 0 at its offset; the block stays 76 bytes long,
    // so later offsets do not move.
    if (HasFeature(0, version))
        io(46, s.sensorsPrecisions);
    if (HasFeature(3, version))
        io(47, s.skipSelfTest);
    if (HasFeature(4, version))
        io(48, s.sensorsAutoZero);
    if (HasFeature(5, version))
        io(49, s.altScreenTime);
    if (HasFeature(8, version)) {
        io(50, s.rssiLow);
        io(52, s.snrLow);
        io(53, s.alarmType);
        io(54, s.lostSec);
        io(56, s.lostPackets);
    }
    if (HasFeature(9, version))
        io.array(57, s.sim);
    if (HasFeature(10, version))
        io(65, s.screenPosition);
    if (HasFeature(11, version))
        io.array(66, s.scalePoint);
    if (HasFeature(14, version))
        io(74, s.options);
    if (HasFeature(16, version))
        io(75, s.weekToScale);
}

template <class Io>
void Radio(Io& io, SimRadio& r, uint32_t version)
{
    // The first channel has whole bytes, mixed with settings shared by all channels. The second
    // and third are packed: spreading 8 and 9 travel together as 0x89 in byte 14, and their powers
    // share byte 15 in the same way.
    SimRadioChannel& c1 = r.channels[0];
    SimRadioChannel& c2 = r.channels[1];
    SimRadioChannel& c3 = r.channels[2];
    io(0, c1.frequency);
    io(4, c1.power);
    io(5, r.bandwidth);
    io(6, c1.spreading);
    io(7, r.codingRate);
    io(8, r.address);
    io(12, r.period);
    io.nibbles(14, c2.spreading, c3.spreading);
    io.nibbles(15, c2.power, c3.power);
    io(16, c2.frequency);
    io(20, c3.frequency);
    // These ten bytes take the block from 24 to 34; Walk tests the same feature for the length.
    if (HasFeature(2, version)) {
        io(24, r.rx1Delay);
        io(26, r.rx2Delay);
        io(28, r.rx2Frequency);
        io(32, r.rx2Spreading);
        io(33, r.receiveWindow);
    }
}

template <class Io>
void SessionKeys(Io& io, SimRadio& r)
{
    io.array(0, r.networkSessionKey);
    io.array(16, r.applicationSessionKey);
}

template <class Io>
void Otaa(Io& io, SimOtaa& o)
{
    io(0, o.joinMode);
    io(1, o.options);
    io(2, o.joins);
    io(4, o.joinDelay1);
    io(6, o.joinDelay2);
    io.array(8, o.joinEui);
    io.array(16, o.devEui);
    io.array(24, o.appKey);
}

template <class Io>
void Measurement(Io& io, SimSample& s)
{
    io(0, s.o2);
    io(2, s.co);
    io(4, s.h2s);
    io(6, s.word6);
    io(8, s.ch4);
    io(12, s.pressure);
    io.array(16, s.adc);
    io(22, s.word22);
    io(24, s.battery);
    io(26, s.temperature);
    io(28, s.word28);
    io(30, s.cpuTemperature);
}

// Runs the layout of one code over the state with the given reader or writer; false for a
// code without one. `size` is the answer's length in data bytes.
template <class Io>
bool Walk(Io& io, SimDetectorState& s, uint16_t code, uint32_t version, size_t* size)
{
    // The length is stated per code rather than counted from the fields walked, so a field added
    // to a layout also needs its length raised here, or the writer drops the bytes beyond it.
    size_t length = 0;
    switch (code) {
    case 5:
        Coefficients(io, s, version);
        length = version >= SimFirmware::MipexCoefficientsFrom ? 232 : 204;
        break;
    case 6: io.array(0, s.o2Coefficients); length = 76; break;
    case 7: io.array(0, s.coCoefficients); length = 56; break;
    case 8: io.array(0, s.h2sCoefficients); length = 56; break;
    case 54: io.array(0, s.accelerometer); length = 16; break;
    case 24: MipexCoefficients(io, s); length = 28; break;
    // Where a code that sets and a code that reads share a layout, they share a case as well;
    // IsReadCode tells them apart.
    case 43: case 44: Ranges(io, s.gasRanges, {SimO2, SimCo, SimH2s, SimCh4}); length = 16; break;
    case 49: case 50: Ranges(io, s.voltageRanges, {0, 1, 2}); length = 12; break;
    case 16: case 17: Thresholds(io, s); length = 16; break;
    case 68: case 69:
        io(0, s.sensorTypes[SimO2]);
        io(1, s.sensorTypes[SimCo]);
        io(2, s.sensorTypes[SimH2s]);
        io(3, s.sensorTypes[SimCh4]);
        length = 4;
        break;
    case 85: case 102:
        Settings(io, s.settings, version);
        length = version >= SimFirmware::CurrentSettingsLayoutFrom ? 76 : 40;
        break;
    case 45: case 52: Radio(io, s.radio, version); length = HasFeature(2, version) ? 34 : 24; break;
    case 71: case 72: SessionKeys(io, s.radio); length = 32; break;
    case 112: case 113: Otaa(io, s.otaa); length = 40; break;
    case 80: case 81: io(0, s.vibroPower); length = 1; break;
    // Sets a single field of the settings block. No read code returns it alone; it comes back at
    // byte 44 of the answer to 102, if the firmware has the newer layout.
    case 82: io(0, s.settings.sensorsUnits); length = 1; break;
    case 103: io(0, s.settings.weekToScale); length = 1; break;
    case 67: io(0, s.settings.logTimeOut); length = 1; break;
    case 36: io(0, s.devMode); length = 1; break;
    case 66: io(0, s.nfcPowerSave); length = 1; break;
    case 20: Measurement(io, s.sample); length = 32; break;
    case 51: io(0, s.logPosition); length = 4; break;
    case 55: io.array(0, s.workCounters); length = 168; break;
    case 117: io.array(0, s.loraInfo); length = 12; break;
    default:
        return false;
    }
    if (size != nullptr)
        *size = length;
    return true;
}

// Lists the codes Answer serves and Apply refuses. Others with a layout can only set: 6, 7, 8 and
// 54, for instance, write parts of the coefficients, which are read back together through 5.
bool IsReadCode(uint16_t code)
{
    switch (code) {
    case 5: case 16: case 20: case 44: case 50: case 51: case 52: case 55: case 69: case 72: case 81:
    case 102: case 112: case 117:
        return true;
    default:
        return false;
    }
}

} // namespace

SimDetectorState SimDetectorState::Sample()
{
    SimDetectorState s;
    // Steps of a quarter are exact in binary floating point, so the values survive a round trip
    // bit for bit. The bases lie far enough apart that no two of the sets filled here share a
    // value.
    auto floats = [](auto& values, float base) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = base + 0.25f * float(i);
    };
    floats(s.o2Coefficients, 1.5f);
    floats(s.coCoefficients, 11.5f);
    floats(s.h2sCoefficients, 21.5f);
    floats(s.accelerometer, 31.5f);
    s.mipexPressureThreshold = 101325;
    floats(s.mipexK, 41.5f);
    s.gasRanges = {SimRange{0, 300}, SimRange{0, 500}, SimRange{0, 1000}, SimRange{0, 10000}};
    s.voltageRanges = {SimRange{100, 2400}, SimRange{110, 2410}, SimRange{120, 2420}};
    s.thresholds = {SimRange{195, 230}, SimRange{200, 500}, SimRange{100, 200}, SimRange{1000, 2000}};
    s.sensorTypes = {2, 1, 1, 1};
    SimSettings& t = s.settings;
    for (size_t i = 0; i < t.pwm.size(); ++i)
        t.pwm[i] = uint16_t(40 + 5 * i);
    t.coefH2SppmToMg = 142;
    t.coefCOppmToMg = 116;
    t.nfcTimeOutDetectSeconds = 5;
    t.nfcTimeOutWaitMinutes = 2;
    t.battLow = 33;
    // These four belong to the old settings layout and occupy the same bytes as the five values
    // set just above, so a sample has content for either version.
    t.flashWriteTime = 600;
    t.taskLatency = 20;
    t.stopTime = 3600;
    t.oldByte28 = 9;
    t.logState = 1;
    t.pressureState = 1;
    t.lifeTimeWeek = 104;
    t.lifeTimePrescaler = 604800;
    t.coefVolToLel = 2000;
    t.logTimeOut = 10;
    t.logAlarmTimeOut = 2;
    t.sensorsUnits = 0x02;
    t.word41 = 0x1234;
    t.o2Chem = 1;
    t.coefChemPpmToMg = 131;
    t.sensorsPrecisions = 0x05;
    t.skipSelfTest = 1;
    t.sensorsAutoZero = 0x0F;
    t.altScreenTime = 4;
    t.rssiLow = -120;
    t.snrLow = -15;
    t.alarmType = 2;
    t.lostSec = 900;
    t.lostPackets = 12;
    t.sim = {209, 0, 0, 0};
    t.screenPosition = 1;
    t.scalePoint = {209, 500, 250, 5000};
    t.options = 0x21;
    t.weekToScale = 26;
    SimRadio& r = s.radio;
    r.channels = {SimRadioChannel{868100000, 7, 1}, SimRadioChannel{868300000, 8, 2}, SimRadioChannel{0, 9, 3}};
    r.bandwidth = 1;
    r.codingRate = 2;
    r.address = 0x26011BDA;
    r.period = 60;
    r.rx1Delay = 1000;
    r.rx2Delay = 2000;
    r.rx2Frequency = 869525000;
    r.rx2Spreading = 12;
    r.receiveWindow = 3;
    for (size_t i = 0; i < 16; ++i) {
        r.networkSessionKey[i] = uint8_t(0x10 + i);
        r.applicationSessionKey[i] = uint8_t(0xA0 + i);
    }
    s.otaa.joinMode = 1;
    // Has both the OTAA bit (0x01) and the peer-to-peer bit (0x04) set; SimDetectorBox::Describe
    // lets the latter win.
    s.otaa.options = 0x05;
    s.otaa.joins = 5;
    s.otaa.joinDelay1 = 5000;
    s.otaa.joinDelay2 = 6000;
    for (size_t i = 0; i < 8; ++i) {
        s.otaa.joinEui[i] = uint8_t(0x70 + i);
        s.otaa.devEui[i] = uint8_t(0x80 + i);
    }
    for (size_t i = 0; i < 16; ++i)
        s.otaa.appKey[i] = uint8_t(0xC0 + i);
    s.vibroPower = 3;
    s.logPosition = 0x2B40;
    for (size_t i = 0; i < s.workCounters.size(); ++i)
        s.workCounters[i] = uint32_t(1000 * (i + 1) + i);
    // The last packet's link as a detector a few rooms from its gateway sees it: RSSI -87 dBm,
    // SNR 7 dB, 1532 frames sent and 41 received.
    s.loraInfo = {0xA9, 0xFF, 0x07, 0x00, 0xFC, 0x05, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00};
    return s;
}

namespace SimFirmware {

bool HasFeature(int feature, uint32_t version)
{
    // The range checks come first, so an unknown feature number yields false without indexing the
    // table. The version that equals the threshold already has the feature.
    return feature >= 0 && feature < FeatureCount && version >= FeatureVersion[feature];
}

// Gives, for each threshold, the last version below it and the first one that reaches it.
// Thresholds must be above 0, since the subtraction is unsigned.
std::vector<uint32_t> EdgeVersions()
{
    std::vector<uint32_t> versions;
    auto both = [&versions](uint32_t threshold) {
        versions.push_back(threshold - 1);
        versions.push_back(threshold);
    };
    for (uint32_t threshold : FeatureVersion)
        both(threshold);
    for (uint32_t threshold : {CurrentSettingsLayoutFrom, MipexCoefficientsFrom, FlagsByteFrom, SessionKeysFrom})
        both(threshold);
    // unique removes only neighbouring duplicates, so the sort has to come first. Thresholds 105
    // and 106 would yield 104, 105, 105, 106 and end up as 104, 105, 106.
    std::sort(versions.begin(), versions.end());
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

uint8_t MajorOf(uint32_t version)
{
    // Major numbers start at 1 and each covers a hundred versions: 26 is 1.26, 105 is 2.05 and 119
    // is 2.19, with MinorOf supplying the second part.
    return version < 100 ? 1 : uint8_t(version / 100 + 1);
}

uint8_t MinorOf(uint32_t version)
{
    return uint8_t(version % 100);
}

// True means that the code is one that sets something, not that the data was complete: a short or
// empty request still returns true and leaves the fields it does not reach unchanged.
bool Apply(SimDetectorState& state, uint16_t code, const std::vector<uint8_t>& data, uint32_t version)
{
    switch (code) {
    case 19:   // the log is cleared: writing starts again at its beginning
        state.logPosition = 0;
        return true;
    case 56:   // the work statistics start again
        state.workCounters = {};
        return true;
    default:
        break;
    }
    // Walk has layouts for the read codes too, so without this check any data sent along with a
    // read request would be written into the state.
    if (IsReadCode(code))
        return false;
    FieldReader reader(data);
    return Walk(reader, state, code, version, nullptr);
}

std::optional<std::vector<uint8_t>> Answer(const SimDetectorState& state, uint16_t code, uint32_t version)
{
    if (!IsReadCode(code))
        return std::nullopt;
    SimDetectorState copy = state;
    size_t size = 0;
    // The first pass writes nothing, as the buffer is empty, and only fetches the length; the
    // second fills a buffer of that size.
    std::vector<uint8_t> probe;
    FieldWriter sizer(probe);
    Walk(sizer, copy, code, version, &size);
    // Starting from zeros gives a defined value to the gaps between fields and to fields this
    // version lacks.
    std::vector<uint8_t> data(size, 0);
    FieldWriter writer(data);
    Walk(writer, copy, code, version, nullptr);
    return data;
}

SimSample SampleFromData(const std::vector<uint8_t>& data)
{
    // Decodes the data of an answer to code 20 with the layout that wrote it. Fields that short
    // data does not reach keep the defaults of a new sample.
    SimSample sample;
    FieldReader reader(data);
    Measurement(reader, sample);
    return sample;
}

// Returns 0 for codes without a counterpart, such as 5, 20 or 55; Apply rejects 0 as well. The
// pairs follow no arithmetic rule (16 goes to 17, 44 to 43, 102 to 85), so a new pair needs its
// own case.
uint16_t SetterOf(uint16_t readCode)
{
    switch (readCode) {
    case 16: return 17;
    case 44: return 43;
    case 50: return 49;
    case 52: return 45;
    case 69: return 68;
    case 72: return 71;
    case 81: return 80;
    case 102: return 85;
    case 112: return 113;
    default: return 0;
    }
}

} // namespace SimFirmware
