/*
 * Builds a fixed set of simulated detectors from a constant table and sums up a detector in one
 * line of text. Make walks the table in order; each row becomes an identity, a detector, a board
 * over it and a tag that gets the board as its firmware. StateOf turns a row into detector state
 * and derives what the row lacks from the last two digits of the serial number, so those values
 * repeat from run to run. Describe reads a detector's present state, not the table.
 */
#include "sim/SimDetectorBox.h"

#include "sim/SimDetector.h"

#include <cstdio>
#include <ctime>

namespace {

enum class Radio { None, Abp, Otaa };

// What sets one detector of the box apart. Raw values are the detector's own: thresholds and
// ranges in display units times the channel's divisor (O2 and H2S 10, CO 10, CH4 100).
struct Entry {
    // Besides naming the detector, the serial number feeds its derived values. StateOf looks only
    // at the last two digits, so 2001 and 2101 would share work counters and, with a radio,
    // session keys.
    uint32_t serialNumber;
    uint8_t firmwareMajor;
    uint8_t firmwareMinor;
    char hardwareLetter;
    uint8_t hardwareMinor;
    std::array<uint8_t, SimChannelCount> sensorTypes;   // O2 slot, CO, H2S, CH4; 0 = none
    std::array<SimRange, SimChannelCount> thresholds;   // by SimChannel
    std::array<SimRange, SimChannelCount> ranges;       // by SimChannel
    uint8_t units;                                      // SensorsUnits: 1 CO, 2 H2S, 4 CH4 in the second unit
    Radio radio;
    uint8_t logPeriod;                                  // seconds
    int logRecords;
    int bumpAgo;                                        // below 0: no bump test in the log
    int clockOffset;                                    // seconds the clock is off the computer's
    bool weakTag;
};

// The H2S channel's type: the catalogue's H2S entry where the firmware knows the catalogue.
constexpr uint8_t kH2s = 0x32;
constexpr uint8_t kCoAlone = 2;
// In the CO slot this code means one sensor for both gases. Row 2003 still fills its H2S slot, and
// Describe uses the code to name the pair once.
constexpr uint8_t kCoH2s = 1;

const Entry kBox[] = {
    {2001, 2, 19, 'B', 2, {1, kCoAlone, kH2s, 0},
     {SimRange{195, 230}, SimRange{200, 1000}, SimRange{100, 200}, SimRange{}},
     {SimRange{0, 300}, SimRange{0, 5000}, SimRange{0, 1000}, SimRange{}},
     0x00, Radio::Abp, 30, 400, 50, -47, false},
    {2002, 2, 19, 'C', 3, {1, kCoAlone, kH2s, 1},
     {SimRange{190, 235}, SimRange{170, 850}, SimRange{70, 150}, SimRange{1000, 2000}},
     {SimRange{0, 250}, SimRange{0, 3000}, SimRange{0, 500}, SimRange{0, 10000}},
     0x04, Radio::Otaa, 60, 500, 200, 83, false},
    {2003, 1, 26, 'A', 0, {1, kCoH2s, 1, 0},
     {SimRange{180, 230}, SimRange{300, 1500}, SimRange{100, 250}, SimRange{}},
     {SimRange{0, 300}, SimRange{0, 2000}, SimRange{0, 500}, SimRange{}},
     0x00, Radio::None, 60, 150, -1, -412, false},
    {2004, 2, 5, 'B', 1, {1, kCoAlone, kH2s, 0},
     {SimRange{195, 230}, SimRange{250, 1000}, SimRange{80, 160}, SimRange{}},
     {SimRange{0, 300}, SimRange{0, 10000}, SimRange{0, 2000}, SimRange{}},
     0x00, Radio::Abp, 10, 290, 120, 12, true},
    {2005, 1, 98, 'B', 1, {0, 0, 1, 0},
     {SimRange{}, SimRange{}, SimRange{71, 142}, SimRange{}},
     {SimRange{}, SimRange{}, SimRange{0, 500}, SimRange{}},
     0x02, Radio::None, 20, 240, 30, -5, false},
};

uint32_t VersionOf(const Entry& e)
{
    SimDetectorIdentity id;
    id.firmwareMajor = e.firmwareMajor;
    id.firmwareMinor = e.firmwareMinor;
    return id.versionNumber();
}

void Scale(auto& values, float factor)
{
    for (float& value : values)
        value *= factor;
}

// Takes the detector's present state by value and overwrites parts of it; fields not assigned here
// pass through unchanged. For the present rows k runs from 1 to 5, so the O2 corrections grow by 3
// % for 2001 and by 15 % for 2005.
SimDetectorState StateOf(const Entry& e, SimDetectorState s)
{
    const uint32_t k = e.serialNumber % 100;
    // The coefficients past each set's two offset and gain pairs (the factory's) are the
    // detector's own temperature and drift corrections.
    for (size_t i = 4; i < s.o2Coefficients.size(); ++i)
        s.o2Coefficients[i] *= 1.0f + 0.03f * float(k);
    for (size_t i = 4; i < s.coCoefficients.size(); ++i)
        s.coCoefficients[i] *= 1.0f - 0.02f * float(k);
    for (size_t i = 4; i < s.h2sCoefficients.size(); ++i)
        s.h2sCoefficients[i] *= 1.0f + 0.05f * float(k);
    Scale(s.accelerometer, 1.0f + 0.1f * float(k));
    Scale(s.mipexK, e.sensorTypes[SimCh4] != 0 ? 0.5f : 0.0f);
    s.mipexPressureThreshold = e.sensorTypes[SimCh4] != 0 ? 95000 : 0;
    s.sensorTypes = e.sensorTypes;
    const uint32_t version = VersionOf(e);
    if (!SimFirmware::HasFeature(SimFirmware::GasCatalogueFeature, version) && s.sensorTypes[SimH2s] == kH2s)
        s.sensorTypes[SimH2s] = 1;   // the firmware names the H2S sensor as before the catalogue
    s.thresholds = e.thresholds;
    s.gasRanges = e.ranges;
    for (size_t i = 0; i < s.voltageRanges.size(); ++i)
        s.voltageRanges[i] = {uint16_t(90 + 10 * i + k), uint16_t(2300 + 20 * i + k)};

    SimSettings& t = s.settings;
    for (size_t i = 0; i < t.pwm.size(); ++i)
        t.pwm[i] = uint16_t(30 + 7 * i + k);
    t.battLow = uint8_t(31 + k % 4);
    // Fits the byte only while k is at most 21: 80 + 8 * 21 is 248, and 22 would wrap to 0.
    t.lifeTimeWeek = uint8_t(80 + 8 * k);
    t.logTimeOut = e.logPeriod;
    t.sensorsUnits = e.units;
    t.o2Chem = e.sensorTypes[SimO2] > 1 ? 1 : 0;
    t.sensorsPrecisions = uint8_t(k % 3);
    t.altScreenTime = uint8_t(2 + k);
    t.lostSec = uint16_t(600 + 60 * k);
    t.weekToScale = uint8_t(20 + 2 * k);
    t.scalePoint = {209, uint16_t(e.thresholds[SimCo].second / 2), uint16_t(e.thresholds[SimH2s].second / 2),
                    uint16_t(e.thresholds[SimCh4].second / 2)};

    SimRadio& r = s.radio;
    switch (e.radio) {
    case Radio::None:
        // The state passed in may carry radio values, so all three parts are replaced whole.
        // Otherwise Describe could report a join mode or an address that came from there.
        s.radio = SimRadio{};
        s.otaa = SimOtaa{};
        s.loraInfo = {};
        break;
    case Radio::Abp:
        r.address = 0x26011000u + k * 0x111u;
        r.period = uint16_t(120 * k);
        s.otaa.options = 0x02;   // ABP (the OTAA bit clear), packets acknowledged
        s.otaa.joins = 0;
        break;
    case Radio::Otaa:
        r.address = 0x260B0000u + k;   // given by the network at the join
        r.period = 300;
        s.otaa.options = 0x01;
        s.otaa.joins = 3;
        for (size_t i = 0; i < s.otaa.devEui.size(); ++i)
            s.otaa.devEui[i] = uint8_t(0x50 + k + i);
        break;
    }
    if (e.radio != Radio::None) {
        // The last packet's link: RSSI (int16, dBm), SNR (int8, dB), frames sent and received.
        const int16_t rssi = int16_t(-80 - 4 * int(k));
        const uint32_t sent = 900 + 211 * k;
        const uint32_t received = 30 + 9 * k;
        // Values of several bytes go low byte first. For 2001 the RSSI of -84 is 0xFFAC and is
        // stored as AC FF, the SNR is 8, and 1111 frames sent (0x0457) become 57 04 00 00.
        s.loraInfo = {uint8_t(rssi), uint8_t(uint16_t(rssi) >> 8), uint8_t(int8_t(9 - int(k))), 0,
                      uint8_t(sent), uint8_t(sent >> 8), uint8_t(sent >> 16), uint8_t(sent >> 24),
                      uint8_t(received), uint8_t(received >> 8), 0, 0};
        for (size_t i = 0; i < 16; ++i) {
            r.networkSessionKey[i] = uint8_t(0x20 * k + 3 * i);
            r.applicationSessionKey[i] = uint8_t(0x90 + 5 * i + k);
        }
    }
    s.vibroPower = uint8_t(1 + k % 5);
    for (size_t i = 0; i + 1 < s.workCounters.size(); ++i)
        s.workCounters[i] = uint32_t(k * 3600 * (i + 2) + 17 * i);
    s.workCounters.back() = 0;
    return s;
}

} // namespace

namespace SimDetectorBox {

SimTag::Uid UidOf(uint32_t serialNumber)
{
    // The serial number fills the bits below 0x20000. Up to 65535 it leaves the upper half at 2,
    // so 2001 (0x7D1) gives 0x207D1.
    return SimTag::MakeUid(0x20000u | serialNumber);
}

uint32_t LocalClockNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the zone's offset east of UTC in seconds, daylight saving included. At UTC+2 it
    // adds 7200; west of Greenwich it is negative, hence the signed sum before the narrowing.
    return uint32_t(int64_t(now) + local.tm_gmtoff);
}

std::vector<SimBoxDetector> Make()
{
    std::vector<SimBoxDetector> box;
    // Read once, so that every clock offset in the table counts from the same instant.
    const uint32_t clock = LocalClockNow();
    for (const Entry& e : kBox) {
        SimDetectorIdentity id;
        id.serialNumber = e.serialNumber;
        // Bytes 4 and 5 hold the low 16 bits of the serial number, high byte first: 07 D1 for
        // 2001, whose byte 8 is 0x41.
        id.deviceId = {0x4D, 0x56, 0x00, 0x02, uint8_t(e.serialNumber >> 8), uint8_t(e.serialNumber),
                       0x31, 0x17, uint8_t(0x40 + e.serialNumber % 16), 0x05, 0x22, 0x9C};
        id.hardwareLetter = e.hardwareLetter;
        id.hardwareMinor = e.hardwareMinor;
        id.firmwareMajor = e.firmwareMajor;
        id.firmwareMinor = e.firmwareMinor;
        id.clock = uint32_t(int64_t(clock) + e.clockOffset);
        id.logPeriod = e.logPeriod;
        id.alarmOff = e.serialNumber % 2 == 0 ? 0 : 1;
        id.vibroOff = e.serialNumber == 2003 ? 1 : 0;
        auto detector = std::make_shared<SimDetector>(id);
        detector->setRequestHistoryLimit(256);
        auto board = std::make_shared<SimDetectorBoard>(detector);
        board->breatheCleanAir(e.serialNumber);
        // The state is read back only after breatheCleanAir, so whatever that call left in the
        // fields StateOf does not assign is kept.
        detector->setState(StateOf(e, detector->state()));
        board->keepEventLog(e.logRecords, e.bumpAgo);
        if (e.weakTag) {
            SimDetectorFaults weak;
            weak.readyAfterPolls = 2;
            weak.everyNth = 3;
            detector->setFaults(weak);
        }
        auto tag = std::make_shared<SimTag>(UidOf(e.serialNumber));
        // Has to come before the push_back, which moves both pointers out and leaves them empty.
        tag->setFirmware(board);
        box.push_back({std::move(tag), std::move(board), e.weakTag});
    }
    return box;
}

std::string Describe(const SimDetector& detector)
{
    const SimDetectorState s = detector.state();
    const SimDetectorIdentity id = detector.identity();
    std::string text;
    auto add = [&text](const char* part) {
        if (!text.empty())
            text += ' ';
        text += part;
    };
    if (s.sensorTypes[SimO2] == 1)
        add("O2");
    else if (s.sensorTypes[SimO2] > 1)
        add("E-Chem");
    if (s.sensorTypes[SimCo] != 0)
        add(s.sensorTypes[SimCo] == kCoH2s ? "CO-H2S" : "CO");
    // The combined sensor has already named H2S, so 2003 reads "O2 CO-H2S" although its H2S slot
    // is filled.
    if (s.sensorTypes[SimH2s] != 0 && s.sensorTypes[SimCo] != kCoH2s)
        add("H2S");
    if (s.sensorTypes[SimCh4] != 0)
        add("CH4(MIPEX)");
    char version[16];
    // Two digits for the minor number keep 2.05 from reading as 2.5. The longest possible result,
    // 255.255, fits the buffer.
    std::snprintf(version, sizeof version, "%u.%02u", unsigned(id.firmwareMajor), unsigned(id.firmwareMinor));
    text += std::string(", firmware ") + version;
    // Peer-to-peer mode outweighs the join mode: the radio page shows such a detector in P2P.
    if ((s.otaa.options & 0x04) != 0)
        text += ", LoRa P2P";
    else if ((s.otaa.options & 0x01) != 0)
        text += ", LoRa OTAA";
    else if (s.radio.address != 0)
        text += ", LoRa ABP";
    else
        text += ", no radio";
    return text;
}

} // namespace SimDetectorBox
