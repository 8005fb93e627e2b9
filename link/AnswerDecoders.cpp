/*
 * Turns the bytes a detector answers with into fields of DetectorState. DecodeAnswer chooses the
 * decoder by command code; lengths are checked before fields are read, with offsets counted from
 * DataOffset, or from kPageOffset for log pages. The firmware version stored by DecodeDeviceInfo
 * decides how long the coefficient, settings and radio answers must be and which of their fields
 * are taken, so those decoders depend on what was read before them. Commands that should be sent
 * next are appended to followUps.
 */
#include "link/AnswerDecoders.h"

#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"

#include "framework/core/CodePage.h"

namespace AnswerDecoders {

namespace {

// Checks no length itself: callers must have asked Holds for every byte up to d. The cast keeps
// bytes from 0x80 up from turning negative where char is signed.
uint8_t DataByte(const QByteArray& answer, size_t d)
{
    return uint8_t(answer[qsizetype(DataOffset + d)]);
}

// The lowest byte comes first: 78 56 34 12 gives 0x12345678. Each byte is widened before the
// shift, so the top one cannot run into a sign bit.
uint32_t DataU32(const QByteArray& answer, size_t d)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(DataByte(answer, d + i)) << (8 * i);
    return value;
}

// Asks for at least this many data bytes after DataOffset; a longer answer passes and its surplus
// is ignored.
bool Holds(const QByteArray& answer, size_t dataBytes)
{
    return size_t(answer.size()) >= DataOffset + dataBytes;
}

} // namespace

uint32_t FirmwareVersionNumber(uint8_t major, uint8_t minor)
{
    return major > 1 ? uint32_t(major) * 100 + minor - 100 : minor;
}

// Both length checks come before anything but otherDetector is written, so a short answer leaves
// identity and base as they were. The fields are gathered in a copy that replaces identity at the
// end.
bool DecodeDeviceInfo(const QByteArray& answer, DeviceIdentity& identity, DEVICE_BASE_SETTINGS& base,
                      bool& otherDetector)
{
    otherDetector = false;
    // Bytes 16 and 17 must be there before they can tell which layout, and so which full length,
    // applies.
    if (!Holds(answer, 18))
        return false;
    // These two values mark the longer form, in which the fields from byte 20 on stand 4 bytes
    // later: the firmware minor is at 24 instead of 20, and 42 data bytes are needed instead of
    // 38.
    const bool extended = DataByte(answer, 16) == 0x40 && DataByte(answer, 17) == 0xE2;
    const size_t shift = extended ? 4 : 0;
    if (!Holds(answer, 38 + shift))
        return false;

    const bool wasRead = identity.deviceInfoRead;
    const uint32_t oldSerial = identity.serialNumber;
    // A copy of the former identity, so a field that this answer does not set keeps its value.
    DeviceIdentity id = identity;
    id.deviceInfoRead = true;
    id.deviceId.clear();
    for (size_t i = 0; i < 12; ++i)
        id.deviceId += QString::asprintf("%02x", DataByte(answer, i));
    id.serialNumber = DataU32(answer, 12);
    // In the longer form byte 16 belongs to the mark and is no letter; the former letter then
    // stays.
    if (!extended)
        id.hardwareLetter = char(DataByte(answer, 16));
    id.firmwareMinor = DataByte(answer, 20 + shift);
    id.firmwareMajor = DataByte(answer, 21 + shift);
    id.hardwareMinor = DataByte(answer, 22 + shift);
    id.hardwareMajor = DataByte(answer, 23 + shift);
    id.firmwareVersion = FirmwareVersionNumber(id.firmwareMajor, id.firmwareMinor);
    QString suffix;
    // Flags are taken from version 97 on. Example: 0x11 has bit 0 set, bit 1 clear and 0x10 set,
    // which gives the suffix " LRQ". With both 0x10 and 0x20 set, Q wins over I.
    if (id.firmwareVersion >= 97) {
        id.firmwareFlags = DataByte(answer, 19);
        suffix = QStringLiteral(" ");
        suffix += (id.firmwareFlags & 0x01) ? 'L' : 'N';
        suffix += (id.firmwareFlags & 0x02) ? 'T' : 'R';
        suffix += (id.firmwareFlags & 0x10) ? 'Q' : (id.firmwareFlags & 0x20) ? 'I' : 'G';
    } else {
        id.firmwareFlags = 0;
    }
    // The text shows major and minor as sent, not the comparison number: 2.05 is shown where
    // firmwareVersion is 105.
    id.firmwareVersionText = QString::asprintf("%u.%02u", unsigned(id.firmwareMajor), unsigned(id.firmwareMinor))
        + suffix;
    id.hardwareVersionText = QString::asprintf("%u.%02u", unsigned(id.hardwareMajor), unsigned(id.hardwareMinor));
    // DecodeSettings takes its shorter layout by this flag.
    id.oldFirmware = id.firmwareVersion < 27;
    id.deviceTime = DataU32(answer, 24 + shift);

    // Beep, vibro and alarm are turned round: 0 in the answer is stored as 1, anything else as 0.
    // AutoDst below keeps its sense, with any nonzero value stored as 1.
    base.setU8(DEVICE_BASE_SETTINGS::Beep, DataByte(answer, 28 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::Vibro, DataByte(answer, 29 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::Alarm, DataByte(answer, 30 + shift) == 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::AutoDst, DataByte(answer, 36 + shift) != 0 ? 1 : 0);
    base.setU8(DEVICE_BASE_SETTINGS::LogTimeout, DataByte(answer, 37 + shift));
    identity = id;
    // The first information read never counts as a change of detector, since there is no earlier
    // serial number to compare with.
    otherDetector = wasRead && id.serialNumber != oldSerial;
    return true;
}

} // namespace AnswerDecoders

// ---- The other answers -------------------------------------------------------------------------

namespace AnswerDecoders {

namespace {

// Lowest byte first, as in DataU32: 34 12 gives 0x1234.
uint16_t DataU16(const QByteArray& answer, size_t d)
{
    return uint16_t(DataByte(answer, d) | DataByte(answer, d + 1) << 8);
}

// target must have room for length bytes, and the answer must have been checked for d + length.
void CopyData(const QByteArray& answer, size_t d, size_t length, uint8_t* target)
{
    for (size_t i = 0; i < length; ++i)
        target[i] = DataByte(answer, d + i);
}

// Bytes go over one by one in the order of the answer; a wider field inside the range is not
// converted.
template <size_t N>
void CopyToBlock(const QByteArray& answer, size_t d, size_t length, ByteBlock<N>& block, size_t offset)
{
    for (size_t i = 0; i < length; ++i)
        block.setU8(offset + i, DataByte(answer, d + i));
}

// Ranges, thresholds: pairs of uint16 into the range records, valid flag set.
void DecodePairs(const QByteArray& answer, DetectorState& state, std::initializer_list<int> records, bool firstAllThenSecond)
{
    DEVICE_COEFFICIENTS& c = state.coefficients;
    const size_t count = records.size();
    size_t i = 0;
    for (int record : records) {
        const size_t at = DEVICE_COEFFICIENTS::RangeOffset(record);
        // With four records, the second one (i = 1) has its pair at bytes 4 and 6 when pairs stand
        // together, and at 2 and 10 when all first values precede all second ones. Either way 4
        // bytes per record are read, which the caller must have checked.
        const size_t first = firstAllThenSecond ? 2 * i : 4 * i;
        const size_t second = firstAllThenSecond ? 2 * (i + count) : 4 * i + 2;
        c.setU16(at + DEVICE_COEFFICIENTS::RangeFirst, DataU16(answer, first));
        c.setU16(at + DEVICE_COEFFICIENTS::RangeSecond, DataU16(answer, second));
        c.setU8(at + DEVICE_COEFFICIENTS::RangeValid, 1);
        ++i;
    }
}

// Two lower-case digits for each byte with the leading zero kept, so 0A gives "0a" and the text is
// always twice as long as the data.
QString Hex(const QByteArray& answer, size_t d, size_t length)
{
    QString text;
    for (size_t i = 0; i < length; ++i)
        text += QString::asprintf("%02x", DataByte(answer, d + i));
    return text;
}

void PutKeyText(RADIO_SETTINGS& radio, size_t offset, const QString& text)
{
    // Zeroed first, so a shorter text leaves no tail of a former one. The cut to one less than
    // KeyTextLength below keeps a zero at the end.
    radio.fill(offset, RADIO_SETTINGS::KeyTextLength, 0);
    const QByteArray bytes = text.toLatin1().left(int(RADIO_SETTINGS::KeyTextLength) - 1);
    radio.write(offset, bytes.constData(), size_t(bytes.size()));
}

} // namespace

bool DecodeAllCoef(const QByteArray& answer, DetectorState& state, FollowUps& followUps)
{
    // Above version 69 the answer carries 28 bytes more: 204 + 28 = 232. While the version is
    // still 0, the shorter form is taken.
    const bool mipex = state.identity.firmwareVersion > 69;
    if (!Holds(answer, mipex ? 232 : 204))
        return false;
    state.coefficients.setU8(DEVICE_COEFFICIENTS::CoefficientsRead, 1);
    CopyToBlock(answer, 0, 204, state.coefficients, 0);
    if (mipex)
        CopyToBlock(answer, 204, 28, state.coefficients, 204);
    // Reached only after a complete answer, so a short one asks for nothing further. The flag lets
    // the coefficients be read without starting the other reads.
    if (!state.suppressFollowUps)
        followUps << NfcCmd::GetSensStatus << NfcCmd::GetVRange << NfcCmd::GetSettings << NfcCmd::GetGasRange;
    return true;
}

bool DecodeSettings(const QByteArray& answer, DetectorState& state)
{
    const bool old = state.identity.oldFirmware;
    // Firmware below 27 answers with 40 bytes, later firmware with 76. The longer length is asked
    // for whatever features the version has.
    if (!Holds(answer, old ? 40 : 76))
        return false;
    const uint32_t v = state.identity.firmwareVersion;
    DEVICE_SETTINGS& s = state.settings;
    // Cleared only after the length check, so a short answer leaves the former settings in place.
    // Fields skipped below for this firmware then hold no value of an earlier read.
    s.clear();
    CopyToBlock(answer, 0, 22, s, DEVICE_SETTINGS::PwmWords);
    // Bytes 22 to 28 mean different things to old and newer firmware; bytes 0 to 21 and 29 to 39
    // are shared by both layouts.
    if (old) {
        s.setU16(DEVICE_SETTINGS::Flash_Write_Time, DataU16(answer, 22));
        s.setU16(DEVICE_SETTINGS::Task_Latency, DataU16(answer, 24));
        s.setU16(DEVICE_SETTINGS::StopTime, DataU16(answer, 26));
        s.setU8(DEVICE_SETTINGS::OldByte83, DataByte(answer, 28));
    } else {
        s.setU16(DEVICE_SETTINGS::CoefH2SppmToMg, DataU16(answer, 22));
        s.setU16(DEVICE_SETTINGS::CoefCOppmToMg, DataU16(answer, 24));
        s.setU8(DEVICE_SETTINGS::NFCTimeOutDetectSeconds, DataByte(answer, 26));
        s.setU8(DEVICE_SETTINGS::NFCTimeOutWaitMinutes, DataByte(answer, 27));
        s.setU8(DEVICE_SETTINGS::BattLow, DataByte(answer, 28));
    }
    s.setU8(DEVICE_SETTINGS::Log_State, DataByte(answer, 29));
    s.setU8(DEVICE_SETTINGS::Pressure_State, DataByte(answer, 30));
    s.setU8(DEVICE_SETTINGS::Life_Time_Week, DataByte(answer, 31));
    CopyToBlock(answer, 32, 4, s, DEVICE_SETTINGS::Life_Time_Prescaller);
    s.setU16(DEVICE_SETTINGS::CoefVolToLEL, DataU16(answer, 36));
    s.setU8(DEVICE_SETTINGS::LogTimeOut, DataByte(answer, 38));
    s.setU8(DEVICE_SETTINGS::LogAlarmTimeOut, DataByte(answer, 39));
    if (!old) {
        s.setU8(DEVICE_SETTINGS::SensorsUnits, DataByte(answer, 40));
        s.setU16(DEVICE_SETTINGS::Word84, DataU16(answer, 41));
        s.setU8(DEVICE_SETTINGS::O2Chem, DataByte(answer, 43));
        s.setU16(DEVICE_SETTINGS::CoefCHEMppmToMg, DataU16(answer, 44));
        // The offsets are fixed: a feature that is not supported leaves its bytes unread and does
        // not move the fields after it.
        if (IsFeatureSupported(0, v))
            s.setU8(DEVICE_SETTINGS::SensorsPrecisions, DataByte(answer, 46));
        if (IsFeatureSupported(3, v))
            s.setU8(DEVICE_SETTINGS::SkipSelfTest, DataByte(answer, 47));
        if (IsFeatureSupported(4, v))
            s.setU8(DEVICE_SETTINGS::SensorsAutoZero, DataByte(answer, 48));
        if (IsFeatureSupported(5, v))
            s.setU8(DEVICE_SETTINGS::AltScreenTime, DataByte(answer, 49));
        if (IsFeatureSupported(8, v)) {
            CopyToBlock(answer, 50, 2, s, DEVICE_SETTINGS::RssiLow);
            s.setU8(DEVICE_SETTINGS::SnrLow, DataByte(answer, 52));
            s.setU8(DEVICE_SETTINGS::AlarmType, DataByte(answer, 53));
            CopyToBlock(answer, 54, 2, s, DEVICE_SETTINGS::LostSec);
            s.setU8(DEVICE_SETTINGS::LostPackets, DataByte(answer, 56));
        }
        if (IsFeatureSupported(9, v))
            CopyToBlock(answer, 57, 8, s, DEVICE_SETTINGS::SimValues);
        if (IsFeatureSupported(10, v))
            s.setU8(DEVICE_SETTINGS::ScreenPosition, DataByte(answer, 65));
        if (IsFeatureSupported(11, v))
            CopyToBlock(answer, 66, 8, s, DEVICE_SETTINGS::ScalePoints);
        if (IsFeatureSupported(14, v))
            s.setU8(DEVICE_SETTINGS::Options, DataByte(answer, 74));
        if (IsFeatureSupported(16, v))
            s.setU8(DEVICE_SETTINGS::WeekToScale, DataByte(answer, 75));
    }
    s.setU8(DEVICE_SETTINGS::SettingsRead, 1);
    return true;
}

bool DecodeRadio(const QByteArray& answer, DetectorState& state, FollowUps& followUps)
{
    // The longer form adds 10 bytes, 24 to 33, which are copied from Rx1Delay on.
    const bool longer = IsFeatureSupported(2, state.identity.firmwareVersion);
    if (!Holds(answer, longer ? 34 : 24))
        return false;
    RADIO_SETTINGS& r = state.radio;
    r.setU8(RADIO_SETTINGS::RadioRead, 1);
    // Remembers that the length was chosen without a known version, so that the GetDeviceInfo case
    // of DecodeAnswer can ask for the radio block again.
    state.radioBeforeVersion = state.identity.firmwareVersion == 0;
    // The answer has no separate switch for a channel: frequency 0 means that it is off.
    auto channel = [&r](int index, uint32_t frequency) {
        const size_t at = RADIO_SETTINGS::ChannelOffset(index);
        r.setU32(at + RADIO_SETTINGS::ChannelFreq, frequency);
        r.setU8(at + RADIO_SETTINGS::ChannelEnabled, frequency != 0 ? 1 : 0);
    };
    const size_t c1 = RADIO_SETTINGS::ChannelOffset(0);
    const size_t c2 = RADIO_SETTINGS::ChannelOffset(1);
    const size_t c3 = RADIO_SETTINGS::ChannelOffset(2);
    channel(0, DataU32(answer, 0));
    r.setU8(c1 + RADIO_SETTINGS::ChannelPower, DataByte(answer, 4));
    r.setU8(RADIO_SETTINGS::Bandwidth, DataByte(answer, 5));
    r.setU8(c1 + RADIO_SETTINGS::ChannelScatter, DataByte(answer, 6));
    const uint8_t rate = DataByte(answer, 7);
    // Stored counting from 0, so 1 becomes 0 and 4 becomes 3. A 0 stays 0, as subtracting from it
    // would wrap to 255.
    r.setU8(RADIO_SETTINGS::CodingRate, rate == 0 ? 0 : uint8_t(rate - 1));
    r.setU32(RADIO_SETTINGS::Address, DataU32(answer, 8));
    r.setU16(RADIO_SETTINGS::Period, DataU16(answer, 12));
    // Bytes 14 and 15 each serve two channels, the high half for index 1 and the low half for
    // index 2: 0x53 gives 5 and 3.
    r.setU8(c2 + RADIO_SETTINGS::ChannelScatter, DataByte(answer, 14) >> 4);
    r.setU8(c3 + RADIO_SETTINGS::ChannelScatter, DataByte(answer, 14) & 0x0F);
    r.setU8(c2 + RADIO_SETTINGS::ChannelPower, DataByte(answer, 15) >> 4);
    r.setU8(c3 + RADIO_SETTINGS::ChannelPower, DataByte(answer, 15) & 0x0F);
    channel(1, DataU32(answer, 16));
    channel(2, DataU32(answer, 20));
    if (longer)
        CopyToBlock(answer, 24, 10, r, RADIO_SETTINGS::Rx1Delay);
    // An unknown version is 0 and asks for no keys here; they follow when the block is read again
    // after the device information.
    if (state.identity.firmwareVersion >= 20)
        followUps << NfcCmd::GetLoraKey;
    return true;
}

// Gives an empty text when the answer is short or fails its check. The result depends on
// terminalText and terminalCheck in state, so these must still be those of the command being
// answered.
QString DecodeTerminalAnswer(const QByteArray& answer, const DetectorState& state)
{
    if (!Holds(answer, 1))
        return {};
    // The first data byte counts the bytes after it: a count of 5 needs 6 data bytes in all.
    const size_t n = DataByte(answer, 0);
    if (!Holds(answer, 1 + n))
        return {};
    // For this command the bytes are shown as hexadecimal digits and skip the text conversion
    // below.
    if (state.terminalText == QStringLiteral("DATAE2"))
        return Hex(answer, 1, n);
    QByteArray bytes(qsizetype(n), '\0');
    CopyData(answer, 1, n, reinterpret_cast<uint8_t*>(bytes.data()));
    if (state.terminalText == QStringLiteral("F") && state.terminalCheck) {
        // The checked form needs 71 bytes: 0x0E in front, then bytes 1 to 69, then byte 70 with
        // their XOR. The size is tested first, so the indexing stays inside the array.
        if (bytes.size() < 71 || uint8_t(bytes[0]) != 0x0E)
            return {};
        uint8_t x = 0;
        for (int i = 1; i <= 69; ++i)
            x ^= uint8_t(bytes[i]);
        if (x != uint8_t(bytes[70]))
            return {};
        // Keeps bytes 0 to 68, so the check byte does not reach the text. The 0x0E in front is
        // removed further down, after decoding.
        bytes = bytes.left(69);
        bytes.replace("\r", "");
    }
    QString text = DecodeCp1251(bytes);
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.remove(QChar(0x0E));
    return text;
}

namespace {

constexpr size_t kPageOffset = 7;     // page byte k at array byte 7 + k
constexpr size_t kPageSize = 480;

// Reads like DataU32 but counts from the start of the page, so k = 0 is array byte 7.
// DecodeLogPage checks the length of the whole page once for these helpers.
uint32_t PageU32(const QByteArray& a, size_t k)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(a[qsizetype(kPageOffset + k + i)])) << (8 * i);
    return v;
}

uint16_t PageU16(const QByteArray& a, size_t k)
{
    return uint16_t(uint8_t(a[qsizetype(kPageOffset + k)]) | uint8_t(a[qsizetype(kPageOffset + k + 1)]) << 8);
}

uint8_t PageByte(const QByteArray& a, size_t k)
{
    return uint8_t(a[qsizetype(kPageOffset + k)]);
}

} // namespace

// Gathers the valid records in a local list and appends them to state.logRecords at the end, so a
// refused page adds nothing. A page without a single valid record still gives true.
bool DecodeLogPage(const QByteArray& answer, int pageNumber, DetectorState& state)
{
    // 7 + 480 = 487 bytes at least; with that, every record offset below stays inside the answer.
    if (size_t(answer.size()) < kPageOffset + kPageSize)
        return false;
    if (PageByte(answer, 20) == 0 && PageByte(answer, 21) == 0)
        return false;
    // A page holds 480 / 32 = 15 records in the wide layout and 480 / 16 = 30 in the narrow one.
    const bool wide = state.logFormatClass >= 2;
    const size_t recordSize = wide ? 32 : 16;
    int first = 0;
    int count = int(kPageSize / recordSize);
    int skipped = -1;
    // In the narrow layout this page begins with record 9, leaving 21 of its 30.
    if (!wide && pageNumber == 21)
        first = 9;
    // Both layouts end at the same place, page byte 288 (9 x 32 or 18 x 16), and the record left
    // out starts at byte 32 in both.
    if (pageNumber == 546) {
        count = wide ? 9 : 18;
        skipped = wide ? 1 : 2;
    }
    // Divisors for the raw readings, kept as double so that the fraction survives: a raw 209 with
    // a scale of 10 gives 20.9.
    const double o2Scale = DeviceNames::GetScale(state, 8);
    const double coScale = DeviceNames::GetScale(state, 1);
    const double h2sScale = DeviceNames::GetScale(state, 2);
    const double ch4Scale = DeviceNames::GetScale(state, 4);
    const bool feature1 = DeviceNames::HasFeature(state.identity, 1);
    const bool feature7 = DeviceNames::HasFeature(state.identity, 7);
    QList<DEVICE_LOG_RECORD> page;
    for (int index = first; index < count; ++index) {
        if (index == skipped)
            continue;
        const size_t at = size_t(index) * recordSize;
        DEVICE_LOG_RECORD record;
        record.deviceTime = PageU32(answer, at);
        // Drops just this record; the ones after it are still read.
        if (!DeviceNames::IsValidDeviceTime(record.deviceTime))
            continue;
        if (wide) {
            // The fields follow one another without gaps, so value32 begins at the odd byte 7.
            // Reading byte by byte makes this possible without regard to alignment.
            record.state = PageU16(answer, at + 4);
            record.status = int8_t(PageByte(answer, at + 6));
            record.value32 = PageU32(answer, at + 7);
            record.o2 = PageU16(answer, at + 11) / o2Scale;
            record.co = PageU16(answer, at + 13) / coScale;
            record.h2s = PageU16(answer, at + 15) / h2sScale;
            record.ch4 = PageU16(answer, at + 17) / ch4Scale;
            for (int i = 0; i < 3; ++i)
                record.further[i] = PageU16(answer, at + 19 + size_t(2 * i));
            if (feature1)
                record.feature1Value = PageU16(answer, at + 25);
            if (feature7) {
                record.feature7Word = PageU16(answer, at + 27);
                record.feature7Byte = PageByte(answer, at + 29);
            }
        } else {
            const uint8_t stateByte = PageByte(answer, at + 4);
            record.state = stateByte;
            record.status = int8_t(PageByte(answer, at + 5));
            // Bytes 6..15: 80 bits from bit 0 of byte 6 upward, cut into fields.
            size_t bit = 0;
            // Each call takes the next width bits, lowest first, and moves bit on, so the calls
            // below must keep their order and widths: 9 + 13 + 11 + 14 + 12 + 12 + 9 = 80.
            // Example: bytes 6 and 7 of 2C 01 give the first field 0x12C = 300, and the second
            // begins at bit 1 of byte 7.
            auto field = [&](int width) {
                uint32_t value = 0;
                for (int i = 0; i < width; ++i, ++bit) {
                    const uint8_t byte = PageByte(answer, at + 6 + bit / 8);
                    value |= uint32_t((byte >> (bit % 8)) & 1) << i;
                }
                return value;
            };
            record.o2 = field(9) / o2Scale;
            record.co = field(13) / coScale;
            record.h2s = field(11) / h2sScale;
            record.ch4 = field(14) / ch4Scale;
            record.further[0] = field(12);
            record.further[1] = field(12);
            uint32_t last = field(9);
            // In class 1 the three low bits of the state byte extend this field from 9 to 12 bits:
            // a state of 0x05 with 100 in the field gives 5 x 512 + 100 = 2660.
            if (state.logFormatClass == 1)
                last |= uint32_t(stateByte & 0x07) << 9;
            record.further[2] = last;
        }
        page.append(record);
    }
    // Concerns the order inside one page only; the pages themselves follow in the order in which
    // they are decoded.
    if (state.logInPageOrder) {
        state.logRecords.append(page);
    } else {
        for (auto it = page.rbegin(); it != page.rend(); ++it)
            state.logRecords.append(*it);
    }
    return true;
}

// False means that the answer was too short for its command, or that a log page was refused.
// pageNumber matters to LogPage alone.
bool DecodeAnswer(uint32_t code, const QByteArray& answer, int pageNumber, DetectorState& state, FollowUps& followUps)
{
    switch (code) {
    case NfcCmd::GetAllCoef:
        return DecodeAllCoef(answer, state, followUps);
    case NfcCmd::SendMIPEXCommand:
    case NfcCmd::SendUARTCommand:
    case NfcCmd::SendSPICommand:
        // True even when the decoding failed: the failure shows as an empty terminalAnswer, which
        // also replaces the text of the command before.
        state.terminalAnswer = DecodeTerminalAnswer(answer, state);
        return true;
    case NfcCmd::GetAlarms:
        if (!Holds(answer, 16))
            return false;
        // Here all four first values come before the four second ones, unlike the gas and voltage
        // ranges, whose pairs stand together. The order of the records differs from GetGasRange as
        // well.
        DecodePairs(answer, state, {DEVICE_COEFFICIENTS::ThresholdsCh4, DEVICE_COEFFICIENTS::ThresholdsO2,
                                    DEVICE_COEFFICIENTS::ThresholdsCo, DEVICE_COEFFICIENTS::ThresholdsH2s}, true);
        state.coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 1);
        return true;
    case NfcCmd::LogPage:
        return DecodeLogPage(answer, pageNumber, state);
    case NfcCmd::GetData:
        if (!Holds(answer, SENSORS_DATA::WireSize))
            return false;
        // The time is that of decoding, taken from this computer, not from the detector.
        state.latestSample.time = CDateTime::Now();
        CopyToBlock(answer, 0, SENSORS_DATA::WireSize, state.latestSample.wire, 0);
        state.lastMeasurementTime = state.latestSample.time;
        return true;
    case NfcCmd::GetGasRange:
        if (!Holds(answer, 16))
            return false;
        state.coefficients.setU8(DEVICE_COEFFICIENTS::RangesRead, 1);
        DecodePairs(answer, state, {DEVICE_COEFFICIENTS::RangeO2, DEVICE_COEFFICIENTS::RangeCo,
                                    DEVICE_COEFFICIENTS::RangeH2s, DEVICE_COEFFICIENTS::RangeCh4}, false);
        return true;
    case NfcCmd::GetDeviceInfo: {
        bool other = false;
        if (!DecodeDeviceInfo(answer, state.identity, state.baseSettings, other))
            return false;
        if (other) {
            // What was read so far belongs to the former detector, so its read flags go. That
            // covers the radio block too, hence no separate request for it in this case.
            state.ClearReadFlags();
        } else if (state.radioBeforeVersion && state.radio.u8(RADIO_SETTINGS::RadioRead) != 0) {
            // The radio block was read while the firmware was not known (a tab bar built while
            // the detector's first information was still on its way): it was taken at the
            // shortest length, without the receive settings and without the keys that follow
            // it. It is read again now that its length is known.
            state.radio.setU8(RADIO_SETTINGS::RadioRead, 0);
            followUps << NfcCmd::GetRadio;
        }
        // The version is known from here on, whichever branch ran.
        state.radioBeforeVersion = false;
        return true;
    }
    case NfcCmd::GetVRange:
        if (!Holds(answer, 12))
            return false;
        // Three pairs of two 16-bit values, 12 bytes.
        DecodePairs(answer, state, {DEVICE_COEFFICIENTS::VoltageRange1, DEVICE_COEFFICIENTS::VoltageRange2,
                                    DEVICE_COEFFICIENTS::VoltageRange3}, false);
        return true;
    case NfcCmd::GetLogPosition:
        if (!Holds(answer, 4))
            return false;
        state.logPosition = DataU32(answer, 0);
        return true;
    case NfcCmd::GetRadio:
        return DecodeRadio(answer, state, followUps);
    case NfcCmd::GetWorkStat:
        if (!Holds(answer, 168))
            return false;
        // The answer is split over two arrays: 64 + 104 = 168 bytes.
        CopyData(answer, 0, 64, state.workStat.data());
        CopyData(answer, 64, 104, state.workStatMore.data());
        state.workStatRead = true;
        return true;
    case NfcCmd::GetSensStatus:
        if (!Holds(answer, 4))
            return false;
        CopyToBlock(answer, 0, 4, state.coefficients, DEVICE_COEFFICIENTS::SensorTypes);
        state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypesRead, 1);
        return true;
    case NfcCmd::GetLoraKey:
        if (!Holds(answer, 32))
            return false;
        // Each key of 16 bytes is stored as text of 32 hexadecimal digits.
        PutKeyText(state.radio, RADIO_SETTINGS::NwkSKey, Hex(answer, 0, 16));
        PutKeyText(state.radio, RADIO_SETTINGS::AppSKey, Hex(answer, 16, 16));
        return true;
    case NfcCmd::GetRegVibro:
        if (!Holds(answer, 1))
            return false;
        state.vibroRead = true;
        state.baseSettings.setU8(DEVICE_BASE_SETTINGS::VibroPower, DataByte(answer, 0));
        return true;
    case NfcCmd::GetSettings:
        return DecodeSettings(answer, state);
    case NfcCmd::GetLoraOTAA:
        if (!Holds(answer, RADIO_SETTINGS::OtaaSize))
            return false;
        CopyToBlock(answer, 0, RADIO_SETTINGS::OtaaSize, state.radio, RADIO_SETTINGS::Otaa);
        state.radio.setU8(RADIO_SETTINGS::OtaaRead, 1);
        return true;
    case NfcCmd::GetLORAInfo:
        if (!Holds(answer, 12))
            return false;
        CopyData(answer, 0, 12, state.loraInfo.data());
        return true;
    default:
        // A command whose answer carries nothing to store counts as decoded.
        return true;
    }
}

} // namespace AnswerDecoders
