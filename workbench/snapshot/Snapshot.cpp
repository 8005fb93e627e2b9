/*
 * Captures a device's state as a snapshot record, keeps it in a file under the data folder's save
 * directory, and renders it as coloured text or a plain report. A save serialises the record in
 * memory and then replaces the file; a load parses into a fresh record and hands it over only when
 * every field was read. Texts are built part by part: a group id is first unfolded into single
 * parts, and each of these appends its runs. The report's closing checksum line ties it to its
 * snapshot, and the repair step uses that to decide whether to write it again.
 */
#include "workbench/snapshot/Snapshot.h"

#include "framework/core/ByteStream.h"
#include "framework/core/CodePage.h"
#include "framework/core/Crc32.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/RecordStream.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"
#include "link/NfcDevice.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/base/SettingsRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A V1 file is this tag, the body and a 4-byte checksum of the body; a V0 file is its tag and the
// body, with no checksum to verify.
constexpr char kTagV1[4] = {'#', 'M', 'V', '1'};
constexpr char kTagV0[4] = {'#', 'M', 'V', '0'};
// The numeric value of a SnapshotError is added to this base to get its message, so the enum's
// order and the string table must change together.
constexpr uint32_t kErrorStringBase = 13200;
constexpr uint32_t kStringDotName = 13220;
constexpr uint32_t kStringNulInName = 13221;
constexpr uint32_t kStringTabInName = 13222;
constexpr uint32_t kStringControlInName = 13223;
constexpr uint32_t kStringSeparatorInName = 13224;
constexpr uint32_t kStringSaveFolderIsFile = 13225;
constexpr uint32_t kStringCannotCreate = 13226;
// The snapshot keeps the radio block with its keys: the owner's alone. Its report is read-only.
constexpr int kSnapshotMode = 0600;
constexpr int kReportMode = 0400;
// The report's last line names the snapshot it describes by the checksum of its body.
const QString kReportIdentityLabel = QStringLiteral("SnapshotCRC32   ");
// A report's identity line lies within this many bytes of its end.
constexpr qint64 kReportTailBytes = 64;

// ---- Body ----------------------------------------------------------------------------------

template <size_t N>
void WriteBlock(ByteStream& stream, const ByteBlock<N>& block)
{
    // The size goes in front of the data so that ReadBlock can refuse a block of another layout
    // instead of reading it shifted.
    WriteValue(stream, int32_t(N));
    stream.write(block.data(), qint64(N));
}

// Accepts a block only if its stored size is exactly N. Another size gives BadLayout before any of
// the data is read; a stream that ends early gives Truncated and may leave the block partly
// filled, which is why ReadBody works on a record that is thrown away on error.
template <size_t N>
SnapshotError ReadBlock(ByteStream& stream, ByteBlock<N>& block)
{
    int32_t size = 0;
    if (!ReadValue(stream, size))
        return SnapshotError::Truncated;
    if (size != int32_t(N))
        return SnapshotError::BadLayout;
    if (stream.read(block.data(), qint64(N)) != qint64(N))
        return SnapshotError::Truncated;
    return SnapshotError::None;
}

// Reads a body into a fresh record; the error of the first field that fails.
SnapshotError ReadBody(ByteStream& stream, DEVICE_SNAPSHOT& record)
{
    int version = DEVICE_SNAPSHOT::BodyVersion;
    // Must be taken before the tag is read, because reading moves the stream. It separates a body
    // cut off before its tag (Truncated) from one whose tag is wrong (BadLayout).
    const bool tagThere = stream.bytesLeft() >= 2;
    if (!ReadVersionTag(stream, version, kVersionTag)) {
        if (version > DEVICE_SNAPSHOT::BodyVersion)
            return SnapshotError::NewerVersion;
        return tagThere ? SnapshotError::BadLayout : SnapshotError::Truncated;
    }
    // The order of the reads and the 4 passed for both texts must mirror WriteBody exactly; the
    // stream holds no field names to resynchronise on.
    if (!ReadPrefixedString(stream, record.serial, 4) || !ReadPrefixedString(stream, record.firmware, 4))
        return SnapshotError::Truncated;
    SnapshotError error = ReadBlock(stream, record.base);
    if (error == SnapshotError::None)
        error = ReadBlock(stream, record.settings);
    if (error == SnapshotError::None)
        error = ReadBlock(stream, record.coefficients);
    if (error == SnapshotError::None)
        error = ReadBlock(stream, record.radio);
    if (error != SnapshotError::None)
        return error;
    // Bodies before version 1 end after the radio block. They get kind 0, for which
    // RestoreListRows also offers the service parts.
    record.kind = 0;
    if (version >= 1 && !ReadValue(stream, record.kind))
        return SnapshotError::Truncated;
    return SnapshotError::None;
}

// Parses into a local record and copies it over only on success, so after an error the caller's
// fields are as they were. Fields that the body does not hold come from the fresh record, the
// checksum among them, so LoadSnapshotFile has to set that one after this call.
SnapshotError ReadSnapshot(ByteStream& stream, DEVICE_SNAPSHOT& snapshot)
{
    DEVICE_SNAPSHOT record;
    const SnapshotError error = ReadBody(stream, record);
    if (error != SnapshotError::None)
        return error;
    // The body holds no time, so the caller's value is carried across the assignment below.
    record.time = snapshot.time;
    record.loaded = 1;
    // Derived from the text on each read and not stored, so it cannot disagree with the firmware
    // text.
    record.firmwareNumber = DEVICE_SNAPSHOT::FirmwareNumberOf(record.firmware);
    snapshot = record;
    return SnapshotError::None;
}

// ---- Text ----------------------------------------------------------------------------------

constexpr uint32_t kCo = 1, kH2s = 2, kCh4 = 4, kO2 = 8;

// The coefficient sets of parts 6 to 8, each line labelled by a control of the sensors page
// (every second id from firstLabel on), and the MIPEX set's labels.
struct CoefficientSet {
    // One of the gas bits above; SensorType uses it to find out whether the channel is fitted.
    uint32_t mask;
    // Carries its own line end, because TextBuilder::heading adds none.
    const char* name;
    // Byte offset of the first float in the coefficients block; value i lies at offset + 4 * i.
    size_t offset;
    int count;
    // Control id of the first label. With 1065, the labels of values 0, 1 and 2 are 1065, 1067 and
    // 1069.
    int firstLabel;
};
// The rows stand in the order of the parts RP_COEF_O2, RP_COEF_CO and RP_COEF_H2S, because
// SubPartText picks a row by part - RP_COEF_O2. Reordering either side would print one gas under
// another's heading.
constexpr CoefficientSet kCoefficientSets[3] = {
    {kO2, "O2\r\n", DEVICE_COEFFICIENTS::O2Set, DEVICE_COEFFICIENTS::O2SetCount, 1065},
    {kCo, "CO\r\n", DEVICE_COEFFICIENTS::CoSet, DEVICE_COEFFICIENTS::GasSetCount, 1103},
    {kH2s, "H2S\r\n", DEVICE_COEFFICIENTS::H2sSet, DEVICE_COEFFICIENTS::GasSetCount, 1131}};
// The threshold is an integer with a label of its own; the six MIPEX floats follow with labels
// 1181, 1183 and so on up to 1191.
constexpr int kMipexThresholdLabel = 1179;
constexpr int kMipexFirstLabel = 1181;
constexpr int kMipexCount = 6;

// Every label id the texts may ask of the sensors page.
QList<int> SensorsLabelIds()
{
    QList<int> ids;
    for (const CoefficientSet& set : kCoefficientSets) {
        for (int i = 0; i < set.count; ++i)
            ids.append(set.firstLabel + 2 * i);
    }
    ids.append(kMipexThresholdLabel);
    for (int i = 0; i < kMipexCount; ++i)
        ids.append(kMipexFirstLabel + 2 * i);
    return ids;
}

// The sensor-type byte of a channel in the snapshot (912 O2, 913 CO, 914 H2S, 915 CH4).
uint8_t SensorType(const DEVICE_SNAPSHOT& s, uint32_t mask)
{
    // Callers treat a zero byte as a channel without a sensor. Any mask other than the first three
    // falls through to the CH4 byte.
    switch (mask) {
    case kO2: return s.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 0);
    case kCo: return s.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 1);
    case kH2s: return s.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 2);
    default: return s.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 3);
    }
}

// Appends coloured runs to a text owned by the caller, which must outlive the builder. Line ends
// are part of the run texts, so joining the runs, as PlainText does, gives the finished lines.
class TextBuilder {
public:
    explicit TextBuilder(RichText& out) : m_out(out) {}
    void heading(const QString& text) { m_out.append({text, kHeadingColour, true}); }
    void label(const QString& text) { m_out.append({text + QStringLiteral("   "), kLabelColour, false}); }
    // With lineEnd false the next label continues on the same line; the radio part uses this to
    // put a whole channel on one line.
    void value(const QString& text, bool lineEnd = true)
    {
        m_out.append({lineEnd ? text + QStringLiteral("\r\n") : text, kValueColour, false});
    }
    void line(const QString& name, const QString& text)
    {
        label(name);
        value(text);
    }

private:
    RichText& m_out;
};

// Divides both raw 16-bit limits by the channel's scale: 2000 and 4500 with a scale of 100 become
// 20 and 45, joined by a dash.
QString ScaledRange(uint16_t first, uint16_t second, float scale)
{
    const float a = float(first) / scale;
    const float b = float(second) / scale;
    return NumberToText(a, -1, -1) + QStringLiteral(" - ") + NumberToText(b, -1, -1);
}

// Prints one float per line, label firstLabel + 2 * i beside the value at offset + 4 * i. The
// third line of the O2 set, i = 2, takes label 1069 and the float 8 bytes into the set. The first
// null label ends the list instead of being skipped.
void CoefficientLines(TextBuilder& t, const DEVICE_SNAPSHOT& s, const SNAPSHOT_TEXT_CONTEXT& c, size_t offset,
                      int count, int firstLabel)
{
    for (int i = 0; i < count; ++i) {
        const QString label = c.sensorsLabel(firstLabel + 2 * i);
        if (label.isNull())
            break;
        t.line(label, FloatToText(s.coefficients.f32(offset + 4 * size_t(i))));
    }
}

// Renders one single part. Group ids such as RP_ALL_USER fall to the default case and print
// nothing, so PartText expands them first. Many parts print only in manufacturer mode, and then
// their heading is left out too.
void SubPartText(int part, const DEVICE_SNAPSHOT& s, const SNAPSHOT_TEXT_CONTEXT& c, bool headings, TextBuilder& t)
{
    using S = DEVICE_SETTINGS;
    using C = DEVICE_COEFFICIENTS;
    using R = RADIO_SETTINGS;
    // Gas names, scales and unit lists come from the session's state in the context, while the
    // numbers come from the snapshot; the same file can therefore read differently beside another
    // device.
    const DetectorState& live = c.session;
    const auto gas = [&](uint32_t mask) { return DeviceNames::GetGasName(live, mask); };
    const auto scale = [&](uint32_t mask) { return DeviceNames::GetScale(live, mask); };
    const auto heading = [&](const char* text) {
        if (headings)
            t.heading(QString::fromLatin1(text));
    };
    const bool m = c.manufacturer;
    switch (part) {
    case RP_BASE:
        if (!m)
            return;
        heading("BaseSettings\r\n");
        t.line(QStringLiteral("Beep"), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::Beep)));
        t.line(QStringLiteral("Vibro"), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::Vibro)));
        t.line(QStringLiteral("Alarm"), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::Alarm)));
        t.line(QStringLiteral("LogTimeout"), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::LogTimeout)));
        t.line(QStringLiteral("VibroPower"), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::VibroPower)));
        return;
    case RP_SETTINGS: {
        // Besides manufacturer mode this part needs a settings page in the window; the page is
        // only tested for, and nothing is read from it.
        if (!m || !c.settingsPage)
            return;
        heading("PowerSettings\r\n");
        // A firmware text that holds no number (empty, damaged) tells nothing of the layout:
        // its number (-100) would pick the old one, and version 0 would leave out every
        // row of a feature, though the file holds the whole block. Such a snapshot is shown
        // in the current layout, with the rows of every feature.
        DeviceIdentity identity;
        if (DEVICE_SNAPSHOT::IsFirmwareTextReadable(s.firmware)) {
            // A readable text below 1.00 gives a negative number, for example 0.50 gives -50,
            // which would become a huge version once unsigned. It is clamped to 0.
            identity.firmwareVersion = uint32_t(std::max<int32_t>(0, s.firmwareNumber));
            identity.oldFirmware = s.firmwareNumber < 27;
        } else {
            // Raises the version to the highest minimum among the features, so that no row is left
            // out for being too new.
            for (int feature = 0; feature < FeatureCount; ++feature)
                identity.firmwareVersion = std::max(identity.firmwareVersion, FeatureMinimumVersion(feature));
        }
        for (const SETTINGS_ROW& row : SettingsRowsOf(identity, gas(kCh4)))
            t.line(row.name, SettingsRowValueText(s.settings, row));
        return;
    }
    case RP_RADIO:
        heading("Radio\r\n");
        t.line(QStringLiteral("Address"), QString::asprintf("%08x", s.radio.u32(R::Address)));
        t.line(QStringLiteral("Period"), UIntToText(s.radio.u16(R::Period)));
        for (int ch = 0; ch < R::ChannelCount; ++ch) {
            const size_t record = R::ChannelOffset(ch);
            // Channels whose enabled byte is 0 are left out, so the number of lines varies with
            // the snapshot.
            if (s.radio.u8(record + R::ChannelEnabled) == 0)
                continue;
            // Frequency, scatter and power share one line; only the power value ends it. The
            // leading spaces in the later labels separate them from the value before.
            t.label(QStringLiteral("Freq"));
            t.value(UIntToText(s.radio.u32(record + R::ChannelFreq)), false);
            t.label(QStringLiteral(" Scatter"));
            t.value(UIntToText(s.radio.u8(record + R::ChannelScatter)), false);
            t.label(QStringLiteral(" Power"));
            t.value(UIntToText(s.radio.u8(record + R::ChannelPower)));
        }
        return;
    case RP_SENSOR_STATUS: {
        if (!m)
            return;
        heading("Sensors\r\n");
        QStringList names;
        // Lists the gases whose type byte is not zero, in this fixed order. With none fitted the
        // line still appears, with an empty value.
        for (uint32_t mask : {kCo, kH2s, kCh4, kO2}) {
            if (SensorType(s, mask) != 0)
                names.append(gas(mask));
        }
        t.line(QStringLiteral("Selected"), names.join(QStringLiteral(", ")));
        return;
    }
    case RP_COEF_O2:
    case RP_COEF_CO:
    case RP_COEF_H2S: {
        if (!m)
            return;
        const CoefficientSet& set = kCoefficientSets[part - RP_COEF_O2];
        if (SensorType(s, set.mask) == 0)
            return;
        t.heading(QString::fromLatin1(set.name));   // whatever the headings say
        CoefficientLines(t, s, c, set.offset, set.count, set.firstLabel);
        return;
    }
    case RP_COEF_MIPEX: {
        // MIPEX values belong to the CH4 channel, so they are shown only when its type byte is
        // set.
        if (!m || SensorType(s, kCh4) == 0)
            return;
        heading("MIPEX\r\n");
        const QString label = c.sensorsLabel(kMipexThresholdLabel);
        if (label.isNull())
            return;
        // Stored as a 32-bit integer, unlike the floats after it, so it cannot go through
        // CoefficientLines.
        t.line(label, UIntToText(s.coefficients.u32(C::MipexPressureThreshold)));
        CoefficientLines(t, s, c, C::MipexK, kMipexCount, kMipexFirstLabel);
        return;
    }
    case RP_ACCEL:
        if (!m)
            return;
        heading("Accelerometer\r\n");
        CoefficientLines(t, s, c, C::Accel, 4, 1165);
        return;
    case RP_GAS_RANGE: {
        heading("Diap\r\n");
        // All four gases are printed whether or not a sensor is fitted, and without manufacturer
        // mode; the thresholds part below, in contrast, skips channels with a zero type byte.
        const std::pair<uint32_t, int> ranges[4] = {
            {kCh4, C::RangeCh4}, {kCo, C::RangeCo}, {kH2s, C::RangeH2s}, {kO2, C::RangeO2}};
        for (const auto& [mask, range] : ranges)
            t.line(gas(mask), ScaledRange(s.coefficients.rangeFirst(range), s.coefficients.rangeSecond(range), scale(mask)));
        return;
    }
    case RP_VOLT_RANGE: {
        if (!m)
            return;
        heading("VoltDiap\r\n");
        const char* names[3] = {"O2", "CO", "H2S"};
        for (int r = 0; r < 3; ++r) {
            // The three voltage ranges have consecutive indices from VoltageRange1 on, and the
            // names above must stand in that same order.
            const int range = C::VoltageRange1 + r;
            t.line(QString::fromLatin1(names[r]), UIntToText(s.coefficients.rangeFirst(range)) + QStringLiteral(" - ") +
                                                      UIntToText(s.coefficients.rangeSecond(range)));
        }
        return;
    }
    case RP_CONVERSION:
        if (!m)
            return;
        heading("Coeffs\r\n");
        t.line(QStringLiteral("CoefH2SppmToMg"), UIntToText(s.settings.u16(S::CoefH2SppmToMg)));
        t.line(QStringLiteral("CoefCOppmToMg"), UIntToText(s.settings.u16(S::CoefCOppmToMg)));
        t.line(QStringLiteral("CoefVolToLEL"), UIntToText(s.settings.u16(S::CoefVolToLEL)));
        t.line(QStringLiteral("CoefCHEMppmToMg"), UIntToText(s.settings.u16(S::CoefCHEMppmToMg)));
        t.line(QStringLiteral("O2Chem"), UIntToText(s.settings.u8(S::O2Chem)));
        return;
    case RP_THRESHOLDS: {
        heading("Limits\r\n");
        const std::pair<uint32_t, int> limits[4] = {
            {kCo, C::ThresholdsCo}, {kH2s, C::ThresholdsH2s}, {kCh4, C::ThresholdsCh4}, {kO2, C::ThresholdsO2}};
        for (const auto& [mask, range] : limits) {
            if (SensorType(s, mask) != 0)
                t.line(gas(mask), ScaledRange(s.coefficients.rangeFirst(range), s.coefficients.rangeSecond(range), scale(mask)));
        }
        return;
    }
    case RP_SERIAL:
        if (m)
            t.line(QStringLiteral("SerialNo"), s.serial);
        return;
    case RP_LOG_PERIOD:
        // The two periods live in different blocks: the ordinary one in the base settings, the
        // alarm one in the device settings.
        t.line(LoadStr(267), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::LogTimeout)));
        t.line(LoadStr(268), UIntToText(s.settings.u8(S::LogAlarmTimeOut)));
        return;
    case RP_UNITS: {
        if (headings)
            t.heading(LoadStr(227) + QStringLiteral("\r\n"));
        // One bit per channel: CO is bit 0, H2S bit 1, CH4 bit 2 and O2 bit 3. A value of 5
        // (binary 0101) selects unit 1 for CO and CH4 and unit 0 for H2S and O2.
        const uint8_t units = s.settings.u8(S::SensorsUnits);
        const std::pair<uint32_t, int> channels[4] = {{kCo, 0}, {kH2s, 1}, {kCh4, 2}, {kO2, 3}};
        for (const auto& [mask, bit] : channels) {
            if (SensorType(s, mask) == 0)
                continue;
            RM_STRINGLIST list;
            // With O2Chem at 0 oxygen has %VOL as its one unit under id 0, so a set bit 3 finds no
            // entry and falls back to 0 below.
            if (mask == kO2 && s.settings.u8(S::O2Chem) == 0)
                list.Add(0, QStringLiteral("%VOL"));
            else
                DeviceNames::FillUnitsList(live, mask, list);
            uint32_t id = (units >> bit) & 1;
            if (!list.HasId(id))
                id = 0;   // a channel with a single unit (a CH4 sensor of type 3)
            t.line(gas(mask), list.GetName(id));
        }
        return;
    }
    case RP_VIBRO:
        t.line(LoadStr(264), UIntToText(s.base.u8(DEVICE_BASE_SETTINGS::VibroPower)));
        return;
    default:
        return;
    }
}

}  // namespace

// ---- The record ------------------------------------------------------------------------------

DEVICE_SNAPSHOT::DEVICE_SNAPSHOT()
{
    base.SetDefaults();
    coefficients.Init();
    radio.SetDefaults();
}

// Copies the state without taking a lock, so the caller must pass one that cannot change
// meanwhile. The loaded flag, the firmware number and the checksum are not set here; they are
// filled when a snapshot is read.
void DEVICE_SNAPSHOT::FillFrom(const DetectorState& state, uint8_t snapshotKind)
{
    kind = snapshotKind;
    serial = UIntToText(state.identity.serialNumber);
    firmware = state.identity.firmwareVersionText;
    base = state.baseSettings;
    settings = state.settings;
    coefficients = state.coefficients;
    radio = state.radio;
    time = CDateTime::Now();
}

// The order of these writes is the file format, and ReadBody must follow it step by step. A new
// field belongs at the end together with a higher BodyVersion, the way kind is read only from
// version 1 on.
void DEVICE_SNAPSHOT::WriteBody(ByteStream& stream) const
{
    WriteVersionTag(stream, BodyVersion, kVersionTag);
    WritePrefixedString(stream, serial, 4);
    WritePrefixedString(stream, firmware, 4);
    WriteBlock(stream, base);
    WriteBlock(stream, settings);
    WriteBlock(stream, coefficients);
    WriteBlock(stream, radio);
    WriteValue(stream, kind);
}

bool DEVICE_SNAPSHOT::Read(ByteStream& stream)
{
    // Cleared first, so after a failed read the record counts as not loaded although its other
    // fields still hold the earlier contents.
    loaded = 0;
    return ReadSnapshot(stream, *this) == SnapshotError::None;
}

// Looks only at the start of the text: optional spaces and sign, then a digit, or a point or comma
// followed by a digit. "1.27b" and ",5" pass; an empty text and "v1.27" do not.
bool DEVICE_SNAPSHOT::IsFirmwareTextReadable(const QString& firmwareText)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d|[.,]\\d)"));
    return number.match(firmwareText).hasMatch();
}

// Turns a version text into hundredths above 1.00: "1.27" gives 27 and "1.80" gives 80. Further
// digits are cut off, so "1.279" gives 27.9 and then 27.
int32_t DEVICE_SNAPSHOT::FirmwareNumberOf(const QString& firmwareText)
{
    const double value = TextToDouble(firmwareText) * 100.0 - 100.0;
    // Converting a double outside the int32_t range is undefined in C++, so infinities, NaN and
    // very large values give 0 instead.
    if (!std::isfinite(value) || std::fabs(value) > 2.0e9)
        return 0;
    const double nearest = std::round(value);
    // Decimal fractions are rarely exact in binary. A result a hair below 27 would be truncated to
    // 26, so values within a millionth of a whole number are rounded to it first.
    return int32_t(std::fabs(value - nearest) < 1e-6 ? nearest : std::trunc(value));
}

// ---- Files -----------------------------------------------------------------------------------

QString SnapshotErrorText(SnapshotError error)
{
    return error == SnapshotError::None ? QString() : LoadStr(kErrorStringBase + uint32_t(error));
}

bool IsValidSnapshotName(const QString& name)
{
    return SnapshotNameRefusal(name).isEmpty();
}

// Returns an empty text for a name that can be used, otherwise the message for the first rule it
// breaks; characters are checked from left to right, so the first bad one decides.
QString SnapshotNameRefusal(const QString& name)
{
    if (name.isEmpty())
        return LoadStr(kErrorStringBase + uint32_t(SnapshotError::BadName));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return LoadStr(kStringDotName);
    for (const QChar c : name) {
        // Without separators a name cannot lead out of the save folder when SnapshotFilePath joins
        // it to the path.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return LoadStr(kStringSeparatorInName);
        if (c.unicode() == 0)
            return LoadStr(kStringNulInName);
        if (c == QLatin1Char('\t'))
            return LoadStr(kStringTabInName);
        // NUL and tab were answered above with messages of their own. The remaining control
        // characters are named by their decimal code, for example 127 for 0x7F.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return LoadStr(kStringControlInName).replace(QStringLiteral("%u"), QString::number(c.unicode()));
    }
    return QString();
}

// Finds out before a save whether the target can be written. It creates the save folder if that is
// missing, but leaves an existing snapshot as it is. The error text is set only when the result is
// false.
bool ProbeSnapshotTarget(const QString& dataFolder, const QString& name, QString& error)
{
    const QString folder = dataFolder + QStringLiteral("/save");
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir()) {
        // mkpath would fail with "File exists", which names nothing the user can mend.
        error = LoadStr(kStringSaveFolderIsFile).replace(QStringLiteral("%s"), QDir::toNativeSeparators(folder));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        // errno is turned into text at once, because the string and path calls that follow may
        // change it.
        const QString reason = SystemErrorText(errno);
        error = LoadStr(kStringCannotCreate).replace(QStringLiteral("%s"), QDir::toNativeSeparators(folder) + QStringLiteral(": ") + reason);
        return false;
    }
    const QString path = SnapshotFilePath(dataFolder, name);
    // The path is empty only for a refused name, so SnapshotNameRefusal has a message to give
    // here.
    if (path.isEmpty()) {
        error = SnapshotNameRefusal(name);
        return false;
    }
    const auto refused = [&](const QString& reason) {
        error = LoadStr(kStringCannotCreate).replace(QStringLiteral("%s"), reason);
        return false;
    };
    // The save's temporary file may have no name until the commit links it (O_TMPFILE), so
    // it would take any name: a new name is tried as itself, made and removed again.
    const QFileInfo target(path);
    // A file cannot be put in place of a directory, so this is answered with the system's own
    // wording for it.
    if (target.isDir())
        return refused(SystemErrorText(EISDIR));
    if (!target.exists()) {
        const QByteArray name = QFile::encodeName(path);
        // O_EXCL makes the call fail if anything already has the name, including a dangling link
        // that exists() reports as absent. The unlink below therefore removes the file made here
        // and not somebody else's.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return refused(SystemErrorText(errno));
        ::close(fd);
        ::unlink(name.constData());
    }
    // And the folder takes the save's temporary file (an existing target must also be
    // writable); it goes again at once, the target untouched.
    KeptFileWriter probe(path, kSnapshotMode);
    if (!probe.open())
        return refused(probe.errorString());
    probe.discard();
    return true;
}

// An empty path stands for a refused name; the save, load and repair functions test for it.
QString SnapshotFilePath(const QString& dataFolder, const QString& name)
{
    return IsValidSnapshotName(name) ? dataFolder + QStringLiteral("/save/") + name + QStringLiteral(".mvs") : QString();
}

QString SnapshotReportPath(const QString& dataFolder, const QString& name)
{
    return IsValidSnapshotName(name) ? dataFolder + QStringLiteral("/save/") + name + QStringLiteral(".txt") : QString();
}

// Must match the suffixes that SnapshotFilePath and SnapshotReportPath append, or leftovers of
// that kind would not be looked for in ListSnapshots.
const QStringList kSnapshotFileSuffixes{QStringLiteral(".mvs"), QStringLiteral(".txt")};

// Returns the snapshot names in name order, without folder or suffix. Listing also changes the
// disk, since leftover temporary files are removed first. A missing save folder gives an empty
// list and is not created.
QStringList ListSnapshots(const QString& dataFolder)
{
    QStringList names;
    const QString folder = dataFolder + QStringLiteral("/save");
    const QDir dir(folder);
    if (!dir.exists())
        return names;
    // What saves killed part-way left: their temporary files (the reports are the page's, see
    // RepairSnapshotReport).
    RemoveLeftoverTempFiles(folder, kSnapshotFileSuffixes);
    // Hidden files are included because a valid name may begin with a dot: ".test" is saved as
    // ".test.mvs".
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.mvs")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        // completeBaseName drops only the last suffix, so "a.b.mvs" gives back "a.b". A file
        // called just ".mvs" would give an empty name, which SnapshotNameRefusal rejects, so it is
        // skipped.
        if (!info.completeBaseName().isEmpty())
            names.append(info.completeBaseName());
    }
    return names;
}

QByteArray SnapshotFileBytes(const DEVICE_SNAPSHOT& snapshot)
{
    MemoryStream body;
    snapshot.WriteBody(body);
    MemoryStream file;
    file.write(kTagV1, 4);
    file.write(body.data().constData(), body.length());
    // The checksum covers the body alone, without the tag. SnapshotFileChecksum and the report's
    // identity line depend on the same range.
    WriteValue(file, g_crc32.CalcRaw(body.data()));
    return file.data();
}

// The whole file is built in memory before the target is touched, so a record that cannot be
// serialised leaves the old file in place. The reason is optional and stays empty for a bad name
// or a text that is too long.
SnapshotError SaveSnapshotFile(const QString& path, const DEVICE_SNAPSHOT& snapshot, QString* reason)
{
    if (reason)
        reason->clear();
    if (path.isEmpty())
        return SnapshotError::BadName;
    QByteArray bytes;
    try {
        bytes = SnapshotFileBytes(snapshot);
    } catch (const FileError&) {
        return SnapshotError::CannotWrite;   // a text too long for its field
    }
    return ReplaceKeptFile(path, bytes, reason, kSnapshotMode) ? SnapshotError::None : SnapshotError::CannotWrite;
}

SnapshotError LoadSnapshotFile(const QString& path, DEVICE_SNAPSHOT& snapshot, QString* reason)
{
    // Every failure from here on leaves the record marked as not loaded, while its other fields
    // keep their earlier contents.
    snapshot.loaded = 0;
    if (reason)
        reason->clear();
    // The system's reason of the call that just failed, when it gave one (a short read that
    // met the file's end gives none).
    const auto refused = [reason]() {
        if (reason && errno != 0)
            *reason = SystemErrorText(errno);
        return SnapshotError::CannotOpen;
    };
    FileStream file;
    if (path.isEmpty())
        return SnapshotError::CannotOpen;
    // Zeroed before each call that may fail, so that the lambda does not report an error left by
    // something earlier.
    errno = 0;
    if (!file.open(path, FileStream::modeRead))
        return refused();
    const qint64 length = file.length();
    char tag[4];
    // Eight bytes are the tag and the checksum of a V1 file with an empty body. The test also
    // keeps length - 8 below from going negative.
    if (length < 8)
        return SnapshotError::TooShort;
    // Checked before the body is allocated, so an oversized file costs no memory.
    if (length > kMaxSnapshotFileSize)
        return SnapshotError::TooLarge;
    errno = 0;
    if (file.read(tag, 4) != 4)
        return refused();
    SnapshotError error;
    if (std::equal(tag, tag + 4, kTagV0)) {
        // A V0 body is parsed straight from the file. With no checksum, damage shows only if it
        // upsets the version tag, a length or a block size.
        error = ReadSnapshot(file, snapshot);
    } else if (std::equal(tag, tag + 4, kTagV1)) {
        // Everything between the tag and the checksum: a file of 100 bytes has a body of 92.
        QByteArray body(length - 8, '\0');
        uint32_t stored = 0;
        errno = 0;
        if (file.read(body.data(), body.size()) != body.size() || !ReadValue(file, stored))
            return refused();
        // Compared before parsing, so a damaged file is reported as such and not as a layout error
        // from whichever field was hit.
        if (g_crc32.CalcRaw(body) != stored)
            return SnapshotError::ChecksumMismatch;
        MemoryStream memory(body);
        error = ReadSnapshot(memory, snapshot);
    } else {
        return SnapshotError::UnknownTag;
    }
    if (error == SnapshotError::None) {
        // The body stores no time, so the file's modification time stands in for it; copying a
        // file without preserving that time changes what is shown.
        snapshot.time = CDateTime(QFileInfo(path).lastModified().toSecsSinceEpoch());
        // Computed by the same function that ReportMatch uses, so a report written from this
        // record matches its file.
        SnapshotFileChecksum(path, snapshot.checksum);
    }
    return error;
}

// Gives the checksum of the body for both file forms. For a V1 file that fails its own check the
// result is false, yet the output already holds the computed value, so callers must go by the
// result.
bool SnapshotFileChecksum(const QString& path, uint32_t& checksum)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8 || file.size() > kMaxSnapshotFileSize)
        return false;
    const QByteArray bytes = file.readAll();
    // The file may have shrunk between the size test and the read; the offsets below need at least
    // 8 bytes.
    if (bytes.size() < 8)
        return false;
    if (bytes.startsWith(QByteArray(kTagV1, 4))) {
        // Computed from the bytes: the stored checksum of a damaged file names what it was.
        uint32_t stored = 0;
        // The last four bytes may be unaligned, hence memcpy; they are stored in little-endian
        // order and converted for the comparison. In a file of 100 bytes the body is bytes 4 to 99
        // less these four, that is 4 to 95.
        std::memcpy(&stored, bytes.constData() + bytes.size() - 4, 4);
        checksum = g_crc32.CalcRaw(bytes.mid(4, bytes.size() - 8));
        return checksum == qFromLittleEndian(stored);
    }
    if (bytes.startsWith(QByteArray(kTagV0, 4))) {
        checksum = g_crc32.CalcRaw(bytes.mid(4));
        return true;
    }
    return false;
}

// ---- Restore parts -----------------------------------------------------------------------------

void ExpandRestorePart(int part, int32_t firmwareNumber, CUIntArray& out)
{
    // Appends to the output without clearing it. The order within each list is the order in which
    // PartText prints the parts.
    switch (part) {
    case RP_ALL_SERVICE:
        for (uint32_t p : {15, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 5}) {
            // The radio part joins the service group only from firmware number 80 on, that is text
            // "1.80". RestoreListRows applies the same limit to its single row and must change
            // with it.
            if (p != RP_RADIO || firmwareNumber >= 80)
                out.push_back(p);
        }
        return;
    case RP_ALL_COEFFICIENTS:
        for (uint32_t p : {6, 7, 8, 9, 13, 5})
            out.push_back(p);
        return;
    case RP_ALL_USER:
        for (uint32_t p : {17, 4, 14, 18, 19})
            out.push_back(p);
        return;
    default:
        // A single part stands for itself. Header rows with id -1 and ids from RP_COUNT on add
        // nothing.
        if (part > RP_ALL_COEFFICIENTS && part < RP_COUNT)
            out.push_back(uint32_t(part));
        return;
    }
}

QString RestorePartCaption(int part)
{
    // Indexed by part number, so a new part needs its entry at the same position. Several parts
    // share string 216, and the switch below adds the sensor's name to tell them apart.
    static const unsigned kStrings[RP_COUNT] = {240, 241, 242, 150, 151, 217, 216, 216, 216, 216,
                                                218, 219, 220, 216, 148, 249, 272, 263, 227, 264};
    if (part < 0 || part >= RP_COUNT)
        return QString();
    QString caption = LoadStr(kStrings[part]);
    switch (part) {
    case RP_COEF_O2: caption += QStringLiteral(" O2"); break;
    case RP_COEF_CO: caption += QStringLiteral(" CO"); break;
    case RP_COEF_H2S: caption += QStringLiteral(" H2S"); break;
    case RP_COEF_MIPEX: caption += QStringLiteral(" MIPEX"); break;
    default: break;
    }
    return caption;
}

// Builds the restore list in three steps: the user parts for any loaded snapshot, the service
// group only when kind is 0, and the single service parts only in manufacturer mode. Rows with id
// -1 are captions, and the user group is the one row selected at the start.
QList<RESTORE_TYPE> RestoreListRows(const DEVICE_SNAPSHOT& snapshot, bool manufacturer)
{
    QList<RESTORE_TYPE> rows;
    if (!snapshot.loaded)
        return rows;
    const auto part = [&](int id, bool selected = false) {
        rows.append({id, RestorePartCaption(id), uint8_t(selected ? 1 : 0)});
    };
    rows.append({-1, LoadStr(265), 0});
    part(RP_ALL_USER, true);
    // The same parts, in the same order, as RP_ALL_USER unfolds to in ExpandRestorePart; the two
    // lists must be kept in step.
    for (int id : {17, 4, 14, 18, 19})
        part(id);
    if (snapshot.kind != 0)
        return rows;
    rows.append({-1, LoadStr(266), 0});
    part(RP_ALL_SERVICE);
    if (!manufacturer)
        return rows;
    // Relies on the part numbers from RP_ALL_COEFFICIENTS to RP_SERIAL being consecutive; a part
    // numbered in between appears here by itself.
    for (int id = RP_ALL_COEFFICIENTS; id <= RP_SERIAL; ++id) {
        if (id != RP_RADIO || snapshot.firmwareNumber >= 80)
            part(id);
    }
    return rows;
}

// ---- Texts ------------------------------------------------------------------------------------

SNAPSHOT_TEXT_CONTEXT MakeSnapshotTextContext(CPageHost& window, CNFC_Device* session)
{
    SNAPSHOT_TEXT_CONTEXT context;
    {
        // The state is copied under the session's lock, and the lock is released before the
        // window's pages are searched and widgets read.
        auto lock = session->LockState();
        context.session = session->State();
    }
    context.manufacturer = session->GetManufacturerMode();
    // Widgets may be read only on the GUI thread, so this function belongs there. Without a
    // sensors page sensorsLabel stays unset, and PartText then returns an empty text.
    if (CMirvaneBaseDlg* sensors = window.FindPage(session, QStringLiteral("CMVSensorsDlg"))) {
        // Taken now, so that the context holds no widget and may go to a worker.
        QHash<int, QString> labels;
        for (int id : SensorsLabelIds()) {
            if (QWidget* control = GetDlgItem(sensors, id))
                labels.insert(id, GetWidgetText(control));
        }
        // The lambda owns a copy of the labels. An id without a control gives a null string, which
        // is what ends the list in CoefficientLines.
        context.sensorsLabel = [labels](int id) { return labels.value(id); };
    }
    context.settingsPage = window.FindPage(session, QStringLiteral("CMVSettingsDlg")) != nullptr;
    return context;
}

// Unfolds a part or group and joins the texts of its members. It uses only its arguments, not the
// window, so it can run on a worker with a context prepared beforehand.
RichText PartText(int part, const DEVICE_SNAPSHOT& snapshot, const SNAPSHOT_TEXT_CONTEXT& context, bool withHeadings)
{
    RichText text;
    if (!context.sensorsLabel)
        return text;   // the reader has no sensors page
    CUIntArray parts;
    ExpandRestorePart(part, snapshot.firmwareNumber, parts);
    TextBuilder builder(text);
    for (uint32_t p : parts)
        SubPartText(int(p), snapshot, context, withHeadings, builder);
    return text;
}

QString PlainText(const RichText& text)
{
    QString plain;
    for (const RICH_TEXT_RUN& run : text)
        plain += run.text;
    return plain;
}

void AppendRichTextRuns(QTextEdit* edit, const RichText& text)
{
    for (const RICH_TEXT_RUN& run : text)
        AppendRichText(edit, run.text, run.colour, run.bold, true);
}

// Fills the two halves that ReportBytes joins around its "Coefficients" line. Both are cleared
// first, and both stay empty if the context has no sensorsLabel.
void ReportTexts(const DEVICE_SNAPSHOT& snapshot, const SNAPSHOT_TEXT_CONTEXT& context, RichText& first,
                 RichText& second)
{
    first.clear();
    second.clear();
    for (int part : {RP_SENSOR_STATUS, RP_GAS_RANGE, RP_SETTINGS})
        first += PartText(part, snapshot, context, true);
    for (int part : {RP_ALL_COEFFICIENTS, RP_CONVERSION, RP_ACCEL})
        second += PartText(part, snapshot, context, true);
}

QByteArray ReportBytes(const QString& first, const QString& second, uint32_t checksum)
{
    // The checksum is padded to eight upper-case digits, so 0x1A2B becomes 00001A2B. toUpper
    // applies to the number alone; the label keeps its case, which ReportMatch compares. The
    // identity line is 16 + 8 + 2 = 26 bytes long, well within kReportTailBytes.
    return EncodeCp1251(first + QStringLiteral("\r\nCoefficients\r\n\r\n") + second + QStringLiteral("\r\n") +
                        kReportIdentityLabel + QStringLiteral("%1\r\n").arg(checksum, 8, 16, QLatin1Char('0')).toUpper());
}

bool WriteSnapshotReport(const QString& path, const QString& first, const QString& second, uint32_t checksum,
                         QString* reason)
{
    if (reason)
        reason->clear();
    // A refused name arrives as an empty path and gives false with no reason text.
    if (path.isEmpty())
        return false;
    // Renamed over the old report, which need not be writable for that; the new one is
    // read-only from its temporary file on.
    return ReplaceKeptFile(path, ReportBytes(first, second, checksum), reason, kReportMode, true);
}

// Compares the checksum named in the report with that of the snapshot file. None means the report
// cannot be opened, Unnamed that its last line has no identity label, and Unknown that the number
// or the snapshot cannot be read or verified.
ReportMatching ReportMatch(const QString& snapshotPath, const QString& reportPath)
{
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly))
        return ReportMatching::None;
    // Only the end of the file is read. A shorter report is read from its start, since the seek
    // would otherwise go before it.
    if (report.size() > kReportTailBytes)
        report.seek(report.size() - kReportTailBytes);
    const QByteArray tail = report.read(kReportTailBytes);
    // The last line, without its line end.
    QByteArray last = tail.endsWith("\r\n") ? tail.left(tail.size() - 2) : tail;
    // Without a line break in the tail lastIndexOf gives -1, and the + 1 then keeps the whole
    // text.
    last = last.mid(last.lastIndexOf('\n') + 1);
    const QByteArray label = kReportIdentityLabel.toLatin1();
    if (!last.startsWith(label))
        return ReportMatching::Unnamed;
    bool ok = false;
    const uint32_t named = last.mid(label.size()).toUInt(&ok, 16);
    uint32_t checksum = 0;
    if (!ok || !SnapshotFileChecksum(snapshotPath, checksum))
        return ReportMatching::Unknown;
    return checksum == named ? ReportMatching::Same : ReportMatching::Other;
}

// Writes the report again unless it already names the present snapshot; a missing, unlabelled or
// unverifiable one counts as not matching. The optional found receives the state before the
// repair.
ReportRepair RepairSnapshotReport(const QString& dataFolder, const QString& name, const SNAPSHOT_TEXT_CONTEXT& context,
                                  ReportMatching* found, QString* reason)
{
    if (reason)
        reason->clear();
    // One report at a time in the whole program: two pages that mend the same folder (one
    // stopping as the other starts) each find the report as the other left it, whole and
    // made, and do not write it twice.
    static std::mutex mending;
    const std::lock_guard<std::mutex> hold(mending);
    const QString snapshotPath = SnapshotFilePath(dataFolder, name);
    const QString reportPath = SnapshotReportPath(dataFolder, name);
    // Matched while the mutex is held; a second caller that waited sees the report just written
    // and returns Kept.
    const ReportMatching match = ReportMatch(snapshotPath, reportPath);
    if (found)
        *found = match;
    if (match == ReportMatching::Same)
        return ReportRepair::Kept;
    // Made as a save makes it: from the file read back.
    DEVICE_SNAPSHOT snapshot;
    // The load is given no reason pointer, so NoSnapshot comes back with an empty reason; the text
    // is filled only for a failed write.
    if (snapshotPath.isEmpty() || LoadSnapshotFile(snapshotPath, snapshot) != SnapshotError::None)
        return ReportRepair::NoSnapshot;
    RichText first;
    RichText second;
    ReportTexts(snapshot, context, first, second);
    // Uses the checksum that the load took from the file, so the next ReportMatch finds the two
    // the same as long as the snapshot is unchanged.
    return WriteSnapshotReport(reportPath, PlainText(first), PlainText(second), snapshot.checksum, reason)
               ? ReportRepair::Written
               : ReportRepair::NotWritten;
}
