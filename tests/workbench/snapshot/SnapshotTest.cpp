// Snapshot files written and read back byte for byte, damaged and foreign files refused with
// their errors, the older "#MV0" form, names that would leave the save folder, the restore
// parts and the restore list, the texts of the parts with their styles, the report file, and
// the texts of a reader in the main window (its sensors page's labels, its settings rows).

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/CodePage.h"
#include "framework/core/Crc32.h"
#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"
#include "workbench/pages/SettingsBlockPage.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

using namespace pagestest;

namespace {

// Runs snapshots through their whole life: filled from a detector state, written to a file, loaded
// again, offered as restore rows and turned into text. The file tests work on raw bytes, and the
// damaged files are made from a good one. The text tests use a context with fixed labels, while
// the last test takes labels and values from a simulated reader's window. Firmware number and
// kind, both set when a snapshot is filled or loaded, decide which rows and sub-parts appear, so
// several tests vary just these two.
constexpr uint32_t kCo = 1, kH2s = 2, kCh4 = 4, kO2 = 8;

// Fills a block with bytes that step by 7 modulo 256, so neighbours differ and a block read from a
// shifted offset does not match. The seed sets the blocks apart: byte 1 is 8 with seed 1 and 9
// with seed 2.
template <size_t N>
void Pattern(ByteBlock<N>& block, int seed)
{
    for (size_t i = 0; i < N; ++i)
        block.data()[i] = uint8_t(i * 7 + size_t(seed));
}

// The serial number has 6 digits and the firmware text 4 characters. The offsets in the layout
// tests are counted from these lengths, so changing either text moves them.
DetectorState PatternedState()
{
    DetectorState state;
    Pattern(state.baseSettings, 1);
    Pattern(state.settings, 2);
    Pattern(state.coefficients, 3);
    Pattern(state.radio, 4);
    state.identity.serialNumber = 123456;
    state.identity.firmwareVersionText = QStringLiteral("2.19");
    return state;
}

// A file that cannot be opened gives an empty array, which then fails the caller's comparison.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns false on a short write as well as on a failed open, so callers can assert that the
// prepared file is complete.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Uses memcpy because the numbers stand at unaligned offsets such as 6. There is no range check:
// at + 4 must lie within the bytes. The value is read in the host's byte order.
uint32_t U32(const QByteArray& bytes, qsizetype at)
{
    uint32_t v;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// The array takes its own copy of the four bytes, so it outlives the parameter. They come in the
// host's order, which is low byte first on a little-endian machine.
QByteArray Le32(uint32_t value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A "#MV1" file around a body, with the body's checksum.
QByteArray WithChecksum(const QByteArray& body)
{
    // The checksum covers the body without the tag. A body changed before this call therefore
    // passes the checksum test and reaches the later layout checks.
    return QByteArray("#MV1") + body + Le32(g_crc32.CalcRaw(body));
}

class SnapshotFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.path() + '/' + QLatin1String(name); }

    // The folder belongs to one test and is removed with the fixture, so the same file name may be
    // used in several tests.
    QTemporaryDir dir;
};

// ---- Files -------------------------------------------------------------------------------------

TEST_F(SnapshotFileTest, AWrittenSnapshotReadsBackWithEveryBlockAndItsFileTime)
{
    DEVICE_SNAPSHOT saved;
    // The second argument is the kind, found again below as the last byte before the checksum.
    saved.FillFrom(PatternedState(), 1);
    EXPECT_TRUE(saved.time.IsValid());
    const QString path = Path("a.mvs");
    ASSERT_EQ(SaveSnapshotFile(path, saved), SnapshotError::None);

    const QByteArray bytes = ReadAll(path);
    // Tag 4, body version 2, serial length and text 4 + 6, firmware length and text 4 + 4, four
    // block lengths, blocks of 262 + 344 + 1174 + 400 = 2180, kind 1 and checksum 4: 2225 bytes.
    EXPECT_EQ(bytes.size(), 4 + 2 + 4 + 6 + 4 + 4 + 4 * 4 + 2180 + 1 + 4);
    EXPECT_EQ(bytes.left(6), QByteArray("#MV1V1"));
    EXPECT_EQ(U32(bytes, 6), 6u);
    EXPECT_EQ(bytes.mid(10, 6), QByteArray("123456"));
    EXPECT_EQ(U32(bytes, 16), 4u);
    EXPECT_EQ(bytes.mid(20, 4), QByteArray("2.19"));
    // 4 + 2 + 4 + 6 + 4 + 4 = 24 is where the first block's length stands, with its data at 28.
    // Each further length follows the data before it, so the next is at 28 + 262 = 290.
    EXPECT_EQ(U32(bytes, 24), 262u);
    EXPECT_EQ(U32(bytes, 28 + 262), 344u);
    EXPECT_EQ(U32(bytes, 32 + 262 + 344), 1174u);
    EXPECT_EQ(U32(bytes, 36 + 262 + 344 + 1174), 400u);
    EXPECT_EQ(uint8_t(bytes[bytes.size() - 5]), 1);   // the kind
    // Leaves out the 4-byte tag in front and the 4-byte checksum at the end, 8 bytes together.
    const QByteArray body = bytes.mid(4, bytes.size() - 8);
    EXPECT_EQ(U32(bytes, bytes.size() - 4), g_crc32.CalcRaw(body));
    EXPECT_EQ(std::memcmp(bytes.constData() + 28, saved.base.data(), 262), 0);

    DEVICE_SNAPSHOT loaded;
    ASSERT_EQ(LoadSnapshotFile(path, loaded), SnapshotError::None);
    EXPECT_EQ(loaded.loaded, 1);
    EXPECT_EQ(loaded.serial, "123456");
    EXPECT_EQ(loaded.firmware, "2.19");
    EXPECT_EQ(loaded.firmwareNumber, 119);
    EXPECT_EQ(loaded.kind, 1);
    EXPECT_TRUE(loaded.base == saved.base);
    EXPECT_TRUE(loaded.settings == saved.settings);
    EXPECT_TRUE(loaded.coefficients == saved.coefficients);
    EXPECT_TRUE(loaded.radio == saved.radio);
    // The layout has no field for a time, so a loaded snapshot takes the file's modification time.
    EXPECT_EQ(loaded.time.GetTime(), QFileInfo(path).lastModified().toSecsSinceEpoch());
}

TEST_F(SnapshotFileTest, TheOlderFormLoadsWithoutChecksumAndWithKindZero)
{
    DEVICE_SNAPSHOT saved;
    saved.FillFrom(PatternedState(), 1);
    const QByteArray file = SnapshotFileBytes(saved);
    QByteArray body = file.mid(4, file.size() - 8);

    // The same bytes as "#MV0" without the checksum load as they are.
    ASSERT_TRUE(WriteAll(Path("same.mvs"), QByteArray("#MV0") + body));
    DEVICE_SNAPSHOT same;
    ASSERT_EQ(LoadSnapshotFile(Path("same.mvs"), same), SnapshotError::None);
    // The body version, not the file tag, says whether a kind byte follows: this body still says
    // V1.
    EXPECT_EQ(same.kind, 1);
    // Its checksum is the one the "#MV1" form stores.
    ASSERT_TRUE(WriteAll(Path("new.mvs"), file));
    DEVICE_SNAPSHOT stored;
    ASSERT_EQ(LoadSnapshotFile(Path("new.mvs"), stored), SnapshotError::None);
    // No checksum is stored in this form, so the loader works it out from the body. Both forms of
    // the same snapshot then carry the same value.
    EXPECT_EQ(same.checksum, g_crc32.CalcRaw(body));
    EXPECT_EQ(stored.checksum, same.checksum);

    // A version-0 body has no kind byte.
    body[1] = '0';
    // The kind is the body's last byte, so cutting one byte and setting the version digit to 0
    // gives a complete older body.
    body.chop(1);
    ASSERT_TRUE(WriteAll(Path("old.mvs"), QByteArray("#MV0") + body));
    DEVICE_SNAPSHOT old;
    ASSERT_EQ(LoadSnapshotFile(Path("old.mvs"), old), SnapshotError::None);
    EXPECT_EQ(old.kind, 0);
    EXPECT_TRUE(old.coefficients == saved.coefficients);
    EXPECT_FALSE(RestoreListRows(old, false).empty());
    // Kind 0 also offers service parts. Outside manufacturer mode the list ends with the one row
    // for all of them.
    EXPECT_EQ(RestoreListRows(old, false).back().id, RP_ALL_SERVICE);
}

// The damage function gets a good file and returns the changed bytes. Lambdas that take the array
// by value change their own copy, so the good file stays as it was.
struct RefusalCase {
    const char* name;
    std::function<QByteArray(const QByteArray& file)> damage;
    SnapshotError error;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter to the file fixture, so these cases have the same temporary folder and Path.
class SnapshotRefusalTest : public SnapshotFileTest, public ::testing::WithParamInterface<RefusalCase> {};

QByteArray BodyOf(const QByteArray& file)
{
    return file.mid(4, file.size() - 8);
}

TEST_P(SnapshotRefusalTest, ADamagedOrForeignFileIsRefusedAndTheRecordKeepsItsContent)
{
    const RefusalCase& c = GetParam();
    DEVICE_SNAPSHOT saved;
    saved.FillFrom(PatternedState(), 0);
    const QByteArray good = SnapshotFileBytes(saved);
    ASSERT_TRUE(WriteAll(Path("good.mvs"), good));
    DEVICE_SNAPSHOT record;
    // Loading a good file first gives the record content to lose. Without it the checks after the
    // failed load would say nothing about what is kept.
    ASSERT_EQ(LoadSnapshotFile(Path("good.mvs"), record), SnapshotError::None);

    ASSERT_TRUE(WriteAll(Path("bad.mvs"), c.damage(good)));
    EXPECT_EQ(LoadSnapshotFile(Path("bad.mvs"), record), c.error);
    // The failed load clears the loaded mark but leaves serial and blocks in place. The mark alone
    // is what empties the restore list below.
    EXPECT_EQ(record.loaded, 0);
    EXPECT_EQ(record.serial, "123456");
    EXPECT_TRUE(record.settings == saved.settings);
    EXPECT_FALSE(SnapshotErrorText(c.error).isEmpty());
    EXPECT_TRUE(RestoreListRows(record, true).isEmpty());
}

// Each case must reach the check it names. Byte 500 lies inside the settings block, which covers
// 294 to 637, so just the checksum notices it. Cases built with WithChecksum have a matching
// checksum and fail later. A body cut to 1000 bytes ends within the coefficients. The text length
// 0xFFFFFFF0 wraps in 32 bits when a small offset is added, yet has to be reported as Truncated.
INSTANTIATE_TEST_SUITE_P(
    Files, SnapshotRefusalTest,
    ::testing::Values(
        RefusalCase{"LastByteChanged", [](QByteArray f) { f[f.size() - 1] = char(f[f.size() - 1] ^ 1); return f; },
                    SnapshotError::ChecksumMismatch},
        RefusalCase{"BlockByteChanged", [](QByteArray f) { f[500] = char(f[500] ^ 0x40); return f; },
                    SnapshotError::ChecksumMismatch},
        RefusalCase{"ForeignTag", [](QByteArray f) { f[2] = 'X'; return f; }, SnapshotError::UnknownTag},
        RefusalCase{"TooShort", [](const QByteArray& f) { return f.left(7); }, SnapshotError::TooShort},
        RefusalCase{"TooLarge", [](const QByteArray& f) { return f + QByteArray(kMaxSnapshotFileSize, 'x'); },
                    SnapshotError::TooLarge},
        RefusalCase{"NewerBody", [](const QByteArray& f) { QByteArray b = BodyOf(f); b[1] = '2'; return WithChecksum(b); },
                    SnapshotError::NewerVersion},
        RefusalCase{"NewerOldForm", [](const QByteArray& f) { QByteArray b = BodyOf(f); b[1] = '2'; return QByteArray("#MV0") + b; },
                    SnapshotError::NewerVersion},
        RefusalCase{"OtherBodyTag", [](const QByteArray& f) { QByteArray b = BodyOf(f); b[0] = 'W'; return WithChecksum(b); },
                    SnapshotError::BadLayout},
        RefusalCase{"OtherBlockSize",
                    [](const QByteArray& f) {
                        QByteArray b = BodyOf(f);
                        // In the body the base block's length stands at 20, its data takes 262
                        // bytes after those 4, and the settings length follows at 286. The
                        // expected value there is 344, so 345 is one too many.
                        b.replace(20 + 262 + 4, 4, Le32(345));   // the settings block's size
                        return WithChecksum(b);
                    },
                    SnapshotError::BadLayout},
        RefusalCase{"BodyEndsEarly", [](const QByteArray& f) { return WithChecksum(BodyOf(f).left(1000)); },
                    SnapshotError::Truncated},
        RefusalCase{"HugeTextLength",
                    [](const QByteArray& f) { QByteArray b = BodyOf(f); b.replace(2, 4, Le32(0xFFFFFFF0u)); return WithChecksum(b); },
                    SnapshotError::Truncated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SnapshotFileTest, MissingFilesAndBadNamesAreRefused)
{
    DEVICE_SNAPSHOT record;
    EXPECT_EQ(LoadSnapshotFile(Path("none.mvs"), record), SnapshotError::CannotOpen);
    EXPECT_EQ(SaveSnapshotFile(QString(), record), SnapshotError::BadName);
    // Saving does not create missing folders, which is why other tests make the save folder first.
    EXPECT_EQ(SaveSnapshotFile(Path("no/such/folder.mvs"), record), SnapshotError::CannotWrite);

    // Dots inside a name are fine, while a name made of one or two dots, either kind of slash, or
    // a line break is refused. The texts are UTF-8, as one holds Cyrillic letters.
    const std::pair<const char*, bool> names[] = {{"Прибор 1001", true}, {"a.b", true}, {"", false}, {".", false},
                                                  {"..", false}, {"../up", false}, {"a/b", false}, {"a\\b", false},
                                                  {"a\nb", false}};
    for (const auto& [name, valid] : names) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(IsValidSnapshotName(text), valid) << name;
        // A refused name gives an empty path, and an empty path makes SaveSnapshotFile return
        // BadName, so a bad name does not reach the disk.
        EXPECT_EQ(SnapshotFilePath("/data", text).isEmpty(), !valid) << name;
    }
    EXPECT_EQ(SnapshotFilePath("/data", "x"), "/data/save/x.mvs");
    EXPECT_EQ(SnapshotReportPath("/data", "x"), "/data/save/x.txt");
}

TEST_F(SnapshotFileTest, SavedSnapshotsAreListedByTitle)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("save"));
    DEVICE_SNAPSHOT record;
    // Saved out of order to show that the list is sorted. The title "c.d" shows that just the
    // file's extension is removed, not the text after the first dot.
    for (const char* name : {"b", "a", "c.d"})
        ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(dir.path(), name), record), SnapshotError::None);
    // A report lies in the same folder under the same title; it must not add a second "a" to the
    // list.
    ASSERT_TRUE(WriteAll(dir.path() + "/save/a.txt", "report"));
    EXPECT_EQ(ListSnapshots(dir.path()), (QStringList{"a", "b", "c.d"}));
}

TEST(SnapshotFirmwareNumber, TheTextGivesItsVersionNumber)
{
    // The number is (major - 1) * 100 + minor: 2.19 gives 100 + 19 = 119 and 1.80 gives 80. A text
    // without digits counts as 0 and 0 and gives -100. A comma works as separator, and letters
    // after the digits are ignored.
    const std::pair<const char*, int> cases[] = {{"1.80", 80}, {"2.19", 119}, {"2.01", 101}, {"1.15", 15},
                                                 {"2.30", 130}, {"2.19a", 119}, {"1,26", 26}, {"", -100}, {"abc", -100}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(DEVICE_SNAPSHOT::FirmwareNumberOf(QString::fromLatin1(text)), number) << text;
}

TEST(SnapshotRecord, ANewRecordHoldsTheDefaults)
{
    const DEVICE_SNAPSHOT record;
    // A new record is not simply zeroed: this field, the first channel's frequency and the period
    // have values of their own.
    EXPECT_EQ(record.base.u8(DEVICE_BASE_SETTINGS::VibroPower), 1);
    EXPECT_EQ(record.base.u8(DEVICE_BASE_SETTINGS::Beep), 0);
    EXPECT_EQ(record.radio.u32(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelFreq), 867700000u);
    EXPECT_EQ(record.radio.u16(RADIO_SETTINGS::Period), 60);
    EXPECT_TRUE(record.time.IsNull());
    EXPECT_EQ(record.loaded, 0);
    EXPECT_EQ(record.kind, 0);
}

// ---- Restore parts ---------------------------------------------------------------------------------

TEST(SnapshotRestoreParts, PartsExpandIntoTheirSubParts)
{
    struct Case {
        int part;
        int32_t firmware;
        CUIntArray expected;
    };
    // Part 0 includes the radio sub-part 4 from firmware number 80 on. The user part includes it
    // even at 0, so the limit belongs to part 0 and not to the radio. The numbers 20 and -1 name
    // no part and expand to nothing.
    const Case cases[] = {
        {RP_ALL_SERVICE, 80, {15, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 5}},
        {RP_ALL_SERVICE, 79, {15, 2, 3, 6, 7, 8, 9, 10, 11, 12, 14, 5}},
        {RP_ALL_COEFFICIENTS, 0, {6, 7, 8, 9, 13, 5}},
        {RP_ALL_USER, 0, {17, 4, 14, 18, 19}},
        {RP_RADIO, 0, {4}},
        {RP_VIBRO, 119, {19}},
        {20, 119, {}},
        {-1, 119, {}},
    };
    for (const Case& c : cases) {
        CUIntArray out;
        ExpandRestorePart(c.part, c.firmware, out);
        EXPECT_EQ(out, c.expected) << c.part << " " << c.firmware;
    }
    EXPECT_EQ(RestorePartCaption(RP_COEF_MIPEX), LoadStr(216) + " MIPEX");
    EXPECT_EQ(RestorePartCaption(RP_SETTINGS), LoadStr(150));
    EXPECT_TRUE(RestorePartCaption(RP_COUNT).isEmpty());
}

TEST(SnapshotRestoreList, RowsFollowKindModeAndFirmware)
{
    struct Case {
        uint8_t kind;
        bool manufacturer;
        const char* firmware;
        QList<int> ids;
    };
    // An id of -1 marks a heading row. The user section has seven rows with its heading, so a
    // following service section starts at index 7.
    const QList<int> user = {-1, 16, 17, 4, 14, 18, 19};
    // Kind 1 shows the user rows even in manufacturer mode. With kind 0 the mode decides between
    // one service row and the full list, and 1.79 leaves row 4 out of the service section while
    // the user section keeps it.
    const Case cases[] = {
        {1, true, "2.19", user},
        {0, false, "2.19", user + QList<int>{-1, 0}},
        {0, true, "2.19", user + QList<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {0, true, "1.79", user + QList<int>{-1, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        DEVICE_SNAPSHOT snapshot;
        snapshot.firmware = QString::fromLatin1(c.firmware);
        snapshot.firmwareNumber = DEVICE_SNAPSHOT::FirmwareNumberOf(snapshot.firmware);
        snapshot.kind = c.kind;
        snapshot.loaded = 1;
        const QList<RESTORE_TYPE> rows = RestoreListRows(snapshot, c.manufacturer);
        QList<int> ids;
        for (const RESTORE_TYPE& row : rows) {
            ids.append(row.id);
            EXPECT_EQ(row.selected, row.id == RP_ALL_USER ? 1 : 0);
            // Heading rows are compared with themselves here; their captions are checked by index
            // after the loop.
            EXPECT_EQ(row.caption, row.id < 0 ? row.caption : RestorePartCaption(row.id));
        }
        EXPECT_EQ(ids, c.ids) << int(c.kind) << c.manufacturer << c.firmware;
        EXPECT_EQ(rows[0].caption, LoadStr(265));
        // With kind 1 there are just seven rows, so index 7 would be out of range.
        if (c.kind == 0) {
            EXPECT_EQ(rows[7].caption, LoadStr(266));
        }
    }
    EXPECT_TRUE(RestoreListRows(DEVICE_SNAPSHOT(), true).isEmpty());
}

// ---- Texts ----------------------------------------------------------------------------------------

class SnapshotTextTest : public ::testing::Test {
protected:
    SnapshotTextTest()
    {
        using C = DEVICE_COEFFICIENTS;
        // The live session: an O2, a CO, an H2S and a CH4 sensor.
        const uint8_t live[4] = {1, 2, 1, 1};
        // The sensor types run O2, CO, H2S, CH4, while the ranges further down run CH4, CO, H2S,
        // O2. CO and H2S have the same index in both; the other two change places.
        for (int i = 0; i < 4; ++i)
            context.session.coefficients.setU8(C::SensorTypes + size_t(i), live[i]);
        context.manufacturer = true;
        context.settingsPage = true;
        // Takes the place of the sensors page: ids up to 1191 get a label that shows the id, so
        // the expected texts reveal which control was asked for. Higher ids have no label.
        context.sensorsLabel = [](int id) { return id <= 1191 ? QStringLiteral("L%1").arg(id) : QString(); };

        // The snapshot: no CH4 sensor.
        const uint8_t types[4] = {1, 2, 1, 0};
        for (int i = 0; i < 4; ++i)
            snapshot.coefficients.setU8(C::SensorTypes + size_t(i), types[i]);
        // Raw values, divided by the session's scales of 100 for CH4 and 10 for the others when
        // shown. 500 becomes 5 for CH4, 5000 becomes 500 for CO, and 300 becomes 30 for O2.
        const uint16_t ranges[4][2] = {{0, 500}, {0, 5000}, {0, 1000}, {0, 300}};   // CH4, CO, H2S, O2
        for (int r = 0; r < 4; ++r) {
            snapshot.coefficients.setU16(C::RangeOffset(r) + C::RangeFirst, ranges[r][0]);
            snapshot.coefficients.setU16(C::RangeOffset(r) + C::RangeSecond, ranges[r][1]);
        }
        snapshot.coefficients.setU16(C::RangeOffset(C::ThresholdsCo), 200);
        snapshot.coefficients.setU16(C::RangeOffset(C::ThresholdsCo) + 2, 505);
        snapshot.coefficients.setF32(C::CoSet + 4, 1.25f);
        snapshot.coefficients.setU32(C::MipexPressureThreshold, 101325);
        snapshot.serial = QStringLiteral("123456");
        snapshot.firmware = QStringLiteral("1.20");
        // Set by hand because the record is not loaded from a file. It has to agree with the text
        // "1.20", and it selects the old settings rows.
        snapshot.firmwareNumber = 20;
        snapshot.loaded = 1;
        snapshot.settings.setU16(DEVICE_SETTINGS::PwmWords, 42);
        // Bit 0 is CO, so CO is shown in mg/m3 while H2S stays in ppm.
        snapshot.settings.setU8(DEVICE_SETTINGS::SensorsUnits, 0x01);
    }

    // Takes the name from the same source as the code under test, so the expected strings do not
    // depend on the language. The mask has one bit per gas.
    QString Gas(uint32_t mask) const { return DeviceNames::GetGasName(context.session, mask); }
    // Builds the text anew on every call, so a test may change the snapshot or context between two
    // calls.
    QString Text(int part, bool headings = true) const { return PlainText(PartText(part, snapshot, context, headings)); }

    SNAPSHOT_TEXT_CONTEXT context;
    DEVICE_SNAPSHOT snapshot;
};

TEST_F(SnapshotTextTest, TheRadioPartListsOnlyEnabledChannels)
{
    using R = RADIO_SETTINGS;
    snapshot.radio.setU32(R::Address, 0xABCD);
    snapshot.radio.setU16(R::Period, 300);
    const uint32_t freq[3] = {868100000, 868300000, 869525000};
    // Channel 1 is filled in but switched off. Its frequency, scatter 8 and power 2 must not show,
    // and channel 2 must keep its own values 9 and 3.
    const uint8_t enabled[3] = {1, 0, 1};
    for (int ch = 0; ch < 3; ++ch) {
        snapshot.radio.setU32(R::ChannelOffset(ch) + R::ChannelFreq, freq[ch]);
        snapshot.radio.setU8(R::ChannelOffset(ch) + R::ChannelScatter, uint8_t(7 + ch));
        snapshot.radio.setU8(R::ChannelOffset(ch) + R::ChannelPower, uint8_t(ch + 1));
        snapshot.radio.setU8(R::ChannelOffset(ch) + R::ChannelEnabled, enabled[ch]);
    }
    EXPECT_EQ(Text(RP_RADIO), "Radio\r\nAddress   0000abcd\r\nPeriod   300\r\n"
                              "Freq   868100000 Scatter   7 Power   1\r\n"
                              "Freq   869525000 Scatter   9 Power   3\r\n");
    EXPECT_EQ(Text(RP_RADIO, false).left(7), "Address");
}

TEST_F(SnapshotTextTest, RunsCarryTheHeadingLabelAndValueStyles)
{
    const RichText text = PartText(RP_CONVERSION, snapshot, context, true);
    ASSERT_GE(text.size(), 3);
    // A run is text, colour and bold flag. Line breaks belong to the heading and value runs, and
    // the label brings the three spaces that separate it from its value.
    EXPECT_EQ(text[0], (RICH_TEXT_RUN{"Coeffs\r\n", 0x0000FF, true}));
    EXPECT_EQ(text[1], (RICH_TEXT_RUN{"CoefH2SppmToMg   ", 0xFF0000, false}));
    EXPECT_EQ(text[2], (RICH_TEXT_RUN{"0\r\n", 0, false}));
    // A coefficient set names its channel whatever the headings say.
    const RichText co = PartText(RP_COEF_CO, snapshot, context, false);
    ASSERT_FALSE(co.isEmpty());
    EXPECT_EQ(co[0], (RICH_TEXT_RUN{"CO\r\n", 0x0000FF, true}));
    // One heading line and 14 values.
    EXPECT_EQ(PlainText(co).count("\r\n"), 1 + 14);
    EXPECT_TRUE(PlainText(co).contains("L1105   1.25\r\n"));
}

// The settings rows follow the snapshot's firmware; a firmware text without a number names no
// layout and gets the current rows, never the old layout of number -100.
TEST_F(SnapshotTextTest, TheSettingsRowsFollowAReadableFirmwareTextOnly)
{
    struct Case {
        const char* firmware;
        bool oldRows;
    };
    const Case cases[] = {{"1.20", true}, {"2.19", false}, {"2.19a", false}, {"", false}, {"abc", false}, {" ", false}};
    // A value that can be recognised in a row which the current layout has and the old one lacks.
    // Flash_Write_Time is the opposite case.
    snapshot.settings.setU16(DEVICE_SETTINGS::CoefH2SppmToMg, 1394);
    for (const Case& c : cases) {
        snapshot.firmware = QString::fromLatin1(c.firmware);
        snapshot.firmwareNumber = DEVICE_SNAPSHOT::FirmwareNumberOf(snapshot.firmware);
        const QString text = Text(RP_SETTINGS);
        EXPECT_EQ(text.contains("Flash_Write_Time   "), c.oldRows) << c.firmware;
        EXPECT_EQ(text.contains("CoefH2SppmToMg   1394\r\n"), !c.oldRows) << c.firmware;
    }
    // The file holds the whole block: an unreadable text shows every row of the current
    // firmware, the features' rows included, not the 26 of a version without features.
    const auto rowsOf = [&](const char* firmware) {
        snapshot.firmware = QString::fromLatin1(firmware);
        snapshot.firmwareNumber = DEVICE_SNAPSHOT::FirmwareNumberOf(snapshot.firmware);
        return Text(RP_SETTINGS).count("\r\n");
    };
    const qsizetype current = rowsOf("2.19");
    for (const char* unreadable : {"", "abc", " "}) {
        // rowsOf also leaves the unreadable firmware in the snapshot, and the check after it
        // depends on that.
        EXPECT_EQ(rowsOf(unreadable), current) << unreadable;
        EXPECT_TRUE(Text(RP_SETTINGS).contains("WeekToScale   ")) << unreadable;
    }
}

TEST_F(SnapshotTextTest, TheReportFollowsTheSensorsOfTheSnapshot)
{
    RichText first;
    RichText second;
    ReportTexts(snapshot, context, first, second);
    const QString a = PlainText(first);
    const QString b = PlainText(second);
    // The list follows the snapshot's sensor types: the session has a CH4 sensor, the snapshot
    // does not, and CH4 is absent.
    EXPECT_TRUE(a.startsWith("Sensors\r\nSelected   " + Gas(kCo) + ", " + Gas(kH2s) + ", " + Gas(kO2) + "\r\n"));
    // Diap lists all four channels, CH4 included, in the session's scales.
    EXPECT_TRUE(a.contains("Diap\r\n" + Gas(kCh4) + "   0 - 5\r\n" + Gas(kCo) + "   0 - 500\r\n" + Gas(kH2s) +
                           "   0 - 100\r\n" + Gas(kO2) + "   0 - 30\r\n"));
    // The settings rows of the snapshot's own (old) layout.
    EXPECT_TRUE(a.contains("PowerSettings\r\nLED_Alarm_PWM   42\r\n"));
    // The heading and the 21 rows of the old layout, counted to the end because this section
    // closes the first text.
    EXPECT_EQ(a.mid(a.indexOf("PowerSettings")).count("\r\n"), 1 + 21);
    EXPECT_TRUE(a.contains("StopTime   "));
    // No CH4 sensor: no MIPEX section.
    EXPECT_FALSE(b.contains("MIPEX"));
    EXPECT_TRUE(b.startsWith("O2\r\nL1065   "));
    EXPECT_TRUE(b.contains("Coeffs\r\n"));
    EXPECT_TRUE(b.contains("Accelerometer\r\nL1165   "));

    // With a CH4 sensor the MIPEX set follows, labelled from the sensors page.
    snapshot.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 3, 1);
    EXPECT_TRUE(Text(RP_ALL_COEFFICIENTS).contains("MIPEX\r\nL1179   101325\r\nL1181   "));
}

TEST_F(SnapshotTextTest, LimitsUnitsAndUserLinesUseTheSessionsNames)
{
    // The CO limits are 200 / 10 = 20 and 505 / 10 = 50.5. Gases whose limits were not set show 0
    // - 0, and CH4 has no line as the snapshot lacks that sensor.
    EXPECT_EQ(Text(RP_THRESHOLDS), "Limits\r\n" + Gas(kCo) + "   20 - 50.5\r\n" + Gas(kH2s) + "   0 - 0\r\n" + Gas(kO2) +
                                       "   0 - 0\r\n");
    EXPECT_EQ(Text(RP_UNITS), LoadStr(227) + "\r\n" + Gas(kCo) + "   mg/m3\r\n" + Gas(kH2s) + "   ppm\r\n" + Gas(kO2) +
                                  "   %VOL\r\n");
    snapshot.base.setU8(DEVICE_BASE_SETTINGS::LogTimeout, 30);
    snapshot.settings.setU8(DEVICE_SETTINGS::LogAlarmTimeOut, 5);
    // The user part begins with sub-part 17, the log period, so its text must start with exactly
    // that part's own text.
    EXPECT_EQ(Text(RP_ALL_USER).left(Text(RP_LOG_PERIOD).size()),
              LoadStr(267) + "   30\r\n" + LoadStr(268) + "   5\r\n");
    EXPECT_TRUE(Text(RP_ALL_USER).endsWith(LoadStr(264) + "   1\r\n"));
    EXPECT_EQ(Text(RP_SERIAL), "SerialNo   123456\r\n");
}

TEST_F(SnapshotTextTest, OutsideManufacturerModeTheReportHoldsTheRangesOnly)
{
    context.manufacturer = false;
    RichText first;
    RichText second;
    ReportTexts(snapshot, context, first, second);
    const QString diap = "Diap\r\n" + Gas(kCh4) + "   0 - 5\r\n" + Gas(kCo) + "   0 - 500\r\n" + Gas(kH2s) +
                         "   0 - 100\r\n" + Gas(kO2) + "   0 - 30\r\n";
    EXPECT_EQ(PlainText(first), diap);
    EXPECT_TRUE(second.isEmpty());
    // The second text is empty here, but its line stays, which gives the two empty lines before
    // the checksum. The checksum is written as eight upper-case hex digits with leading zeros.
    EXPECT_EQ(ReportBytes(PlainText(first), PlainText(second), 0x0A1B2C3D),
              EncodeCp1251(diap + "\r\nCoefficients\r\n\r\n\r\nSnapshotCRC32   0A1B2C3D\r\n"));
    EXPECT_TRUE(Text(RP_SERIAL).isEmpty());

    // Without a sensors page nothing is shown at all.
    context.sensorsLabel = nullptr;
    // The labels function doubles as the sign that a sensors page exists, so even the ranges,
    // which use gas names instead of labels, disappear without it.
    EXPECT_TRUE(PartText(RP_GAS_RANGE, snapshot, context, true).isEmpty());
}

TEST_F(SnapshotFileTest, TheReportIsReadOnlyAndReplacedOnTheNextSave)
{
    const QString path = Path("r.txt");
    ASSERT_TRUE(WriteSnapshotReport(path, QStringLiteral("Диап"), QStringLiteral("one"), 1));
    EXPECT_EQ(ReadAll(path), EncodeCp1251(QStringLiteral("Диап\r\nCoefficients\r\n\r\none\r\nSnapshotCRC32   00000001\r\n")));
    EXPECT_FALSE(QFileInfo(path).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    // The file from the first save is read-only by now, so a plain open for writing would fail.
    // The second save has to replace it and make the new one read-only again.
    ASSERT_TRUE(WriteSnapshotReport(path, QStringLiteral("a"), QStringLiteral("two"), 0xFFFFFFFF));
    EXPECT_EQ(ReadAll(path), QByteArray("a\r\nCoefficients\r\n\r\ntwo\r\nSnapshotCRC32   FFFFFFFF\r\n"));
    EXPECT_FALSE(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
    QString reason;
    EXPECT_FALSE(WriteSnapshotReport(Path("no/such/r.txt"), "a", "b", 1, &reason));
    EXPECT_EQ(reason, SystemErrorText(ENOENT));
    // Windows does not delete read-only files, so the owner may write again before the temporary
    // folder is removed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---- A reader in the main window ---------------------------------------------------------------

TEST(SnapshotOfAReader, TextsUseTheReadersPagesAndASavedSnapshotShowsTheFilesContent)
{
    // Declared first and so destroyed last, after the window and the readers that work with the
    // data folder.
    TemporaryDataFolder folder;
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
    CNFC_Device* session = window->Reader(0).pDevice;
    session->SetManufacturerMode(true);
    session->PostCommand(session->GetDetector(), NfcCmd::GetSettings);
    session->GetAllCoef(session->GetDetector());
    // Both blocks arrive through the session's queue, so the test polls their read marks and holds
    // the state lock while looking at them.
    ASSERT_TRUE(WaitUntil([&]() {
        auto lock = session->LockState();
        return session->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0 &&
               session->State().coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead) != 0;
    }));
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    // Gives queued events a turn, because the settings page's table is read further down and must
    // show the values that arrived.
    PumpPendingEvents(30, false);

    DEVICE_SNAPSHOT saved;
    {
        // The lock lasts for the copy only. The file work afterwards uses the snapshot and leaves
        // the session free.
        auto lock = session->LockState();
        saved.FillFrom(session->State(), 0);
    }
    ASSERT_TRUE(QDir(g_strDataFolder).mkpath("save"));
    const QString path = SnapshotFilePath(g_strDataFolder, QStringLiteral("first"));
    ASSERT_EQ(SaveSnapshotFile(path, saved), SnapshotError::None);
    DEVICE_SNAPSHOT loaded;
    ASSERT_EQ(LoadSnapshotFile(path, loaded), SnapshotError::None);
    EXPECT_EQ(loaded.serial, "1001");
    EXPECT_EQ(loaded.firmwareNumber, int32_t(session->GetFirmwareVersion()));

    const SNAPSHOT_TEXT_CONTEXT context = MakeSnapshotTextContext(*window, session);
    EXPECT_TRUE(context.manufacturer);
    EXPECT_TRUE(context.settingsPage);
    const QString o2 = PlainText(PartText(RP_COEF_O2, loaded, context, true));
    // The O2 set starts at offset 0 of the coefficients, so its first line must show the float
    // stored there.
    EXPECT_TRUE(o2.startsWith("O2\r\nInitOfs   " + FloatToText(loaded.coefficients.f32(0)) + "\r\nInitAmp   "));
    EXPECT_EQ(o2.count("\r\n"), 1 + 19);
    EXPECT_TRUE(PlainText(PartText(RP_COEF_MIPEX, loaded, context, true)).contains("Порог, Pa   "));

    // The settings part lists the settings page's rows with the file's values.
    auto* settingsPage = static_cast<CMVSettingsDlg*>(window->Reader(0).Page(MVP_SETTINGS));
    QString expected = QStringLiteral("PowerSettings\r\n");
    const QStringList& cells = settingsPage->Table()->m_Cells;
    ASSERT_FALSE(cells.isEmpty());
    // The cells are a flat list of name and value in turn, hence the step of 2. The page holds
    // live values and the part the file's, so equal texts show that both agree on rows, order and
    // format.
    for (int i = 0; i + 1 < cells.size(); i += 2)
        expected += cells[i] + "   " + cells[i + 1] + "\r\n";
    EXPECT_EQ(PlainText(PartText(RP_SETTINGS, loaded, context, true)), expected);

    // The hidden rich edits take the runs as they are.
    QTextEdit edit;
    AppendRichTextRuns(&edit, PartText(RP_SERIAL, loaded, context, true));
    // The value run ends with a line break, which trimmed() takes off before the comparison.
    EXPECT_EQ(edit.toPlainText().trimmed(), "SerialNo   1001");
}

}  // namespace
