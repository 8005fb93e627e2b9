// Oscillator, instrument and noise-reference records: their blobs as byte images, their
// initial values where a save would depend on them, and the copies that leave fields out.

#include "RecordBytes.h"

#include "dbmodel/Instruments.h"
#include "dbmodel/Oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// Checks how oscillator, instrument and noise-reference records are stored by comparing their
// saved bytes with images built by hand. A typical case builds an image with Tag and the Bytes
// writers, loads it, inspects the fields, then saves a record and compares both sides as hex text.
// Small case tables feed images of several versions and show which value a field takes when the
// image has no bytes for it. The static initialiser registers the environment before the tests
// run, so the profile path is already set for them.
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new RecordProfileEnvironment);

// A status-change array of version 0 with entries {word, value, text1, text2}.
QByteArray StatusBlob(const std::vector<uint32_t>& values)
{
    // An entry takes 14 bytes: two 32-bit words, a text behind a one-byte length and a text behind
    // a two-byte length. The first word is value + 100, so value 7 goes with word 107.
    Bytes b;
    Tag(b, 0).u32(uint32_t(values.size()));
    for (uint32_t value : values)
        b.u32(value + 100).u32(value).u8(1).raw("a").u16(2).raw("bc");
    return b;
}

TEST(OscillatorTest, StatusChangesDropEntriesWithoutValue)
{
    GENERATOR_STATUS_CHANGE_ARRAY changes;
    // The image announces three entries, but the middle one has value 0 and is not kept. A load
    // and save therefore shortens the blob, here from 48 to 34 bytes.
    ASSERT_TRUE(changes.LoadFromString(StatusBlob({5, 0, 7})));
    ASSERT_EQ(changes.Entries.size(), 2u);
    EXPECT_EQ(changes.Entries[0].Value, 5u);
    EXPECT_EQ(changes.Entries[1].Value, 7u);
    EXPECT_EQ(changes.Entries[1].Word, 107u);
    EXPECT_EQ(changes.Entries[1].Text2, QStringLiteral("bc"));
    EXPECT_EQ(Hex(Saved(changes)), Hex(StatusBlob({5, 7})));

    // Only the low half of the value is stored.
    changes.Entries[0].Value = 0x100000005ULL;
    EXPECT_EQ(Hex(Saved(changes)), Hex(StatusBlob({5, 7})));
    // A first text beyond its one-byte length is refused, not cut into the stream.
    changes.Entries[0].Text1 = QString(256, QLatin1Char('x'));
    QByteArray saved;
    EXPECT_FALSE(changes.SaveToString(saved));
    // 255 characters are the longest first text that fits, so the refusal below comes from the
    // second text, whose 65536 characters are one more than a two-byte length can express.
    changes.Entries[0].Text1 = QString(255, QLatin1Char('x'));
    changes.Entries[0].Text2 = QString(65536, QLatin1Char('y'));
    EXPECT_FALSE(changes.SaveToString(saved));
}

TEST(OscillatorTest, GeneratorDataReadsEachGateVersion)
{
    struct Case {
        int version;
        size_t second;
        const char* text;
        size_t third;
    } cases[] = {{1, 1, "", 0}, {3, 1, "txt", 1}, {35, 1, "txt", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes head;
        // The head is built with version 3 at most; the 35 case gets its character patched in
        // below, since 'A' + 35 - 10 is 'Z'.
        Tag(head, std::min(c.version, 3));
        QByteArray bytes = QByteArray(head) + StatusBlob({1}) + StatusBlob({2});
        if (c.version >= 2)
            bytes += Bytes().str(QStringLiteral("txt")).data() + StatusBlob({3});
        if (c.version > 3)
            bytes[1] = 'Z';   // version 35, stamped by another writer, read with version 3's fields
        GENERATOR_DATA data;
        ASSERT_TRUE(data.LoadFromString(bytes));
        EXPECT_EQ(data.Loaded, 1);
        EXPECT_EQ(data.First.Entries.size(), 1u);
        EXPECT_EQ(data.Second.Entries.size(), c.second);
        EXPECT_EQ(data.Text, QString::fromLatin1(c.text));
        EXPECT_EQ(data.Third.Entries.size(), c.third);
    }
    GENERATOR_DATA empty;
    Bytes golden;
    Tag(golden, 3);
    const QByteArray expected = QByteArray(golden) + StatusBlob({}) + StatusBlob({}) + Bytes().u32(0).data() + StatusBlob({});
    EXPECT_EQ(Hex(Saved(empty)), Hex(expected));
}

TEST(OscillatorTest, CorrectionsWriteGoldenBytes)
{
    GENERATOR_RCORR_ARRAY corrections;
    GENERATOR_RCORR entry;
    entry.Value = 0x1122334455667788ULL;
    entry.Text1 = QStringLiteral("a");
    entry.Text2 = QStringLiteral("b");
    entry.Word1 = 1;
    entry.Word2 = 2;
    entry.Word3 = 3;
    entry.Byte = 4;
    corrections.Entries = {entry};
    Bytes golden;
    // Fields go out as Text1, Value, Text2, Word1, Word3, Byte. Word2 has no place in the layout,
    // so the 2 set above is lost and reads back as 0.
    Tag(golden, 0).u32(1).str(QStringLiteral("a")).u64(0x1122334455667788ULL).str(QStringLiteral("b")).u32(1).u32(3).u8(4);
    EXPECT_EQ(Hex(Saved(corrections)), Hex(golden));
    GENERATOR_RCORR_ARRAY read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.Entries.size(), 1u);
    EXPECT_EQ(read.Entries[0].Word2, 0u);
    EXPECT_EQ(read.Entries[0].Word3, 3u);
}

TEST(OscillatorTest, InstalledComponentsReadEachGateVersion)
{
    auto blob = [](int version) {
        Bytes b;
        Tag(b, version).u32(1).u32(10).u32(uint32_t(-1)).u8(0).u8(1);
        // The texts are not stored in index order: t1, the third in the stream, has to land in
        // T[0].
        for (const char* text : {"t6", "t4", "t1", "t2", "t3", "t5"})
            b.str(QString::fromLatin1(text));
        if (version >= 2)
            b.str(QStringLiteral("t8"));
        if (version >= 1)
            b.u32(33);
        return QByteArray(b);
    };
    struct Case {
        int version;
        const char* t8;
        uint32_t stored;
    } cases[] = {{0, "Любая", 0}, {1, "Любая", 33}, {2, "t8", 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RM_GEN_CONTENT_INSTALLED content;
        // The preset 99 shows that a version 0 image, which has no stored word, sets the field to
        // 0 instead of leaving the old value.
        content.StoredWord = 99;
        ASSERT_TRUE(content.LoadFromString(blob(c.version)));
        ASSERT_EQ(content.Items.size(), 1u);
        const RM_GEN_CONTENT_INSTALLED_ITEM& item = content.Items[0];
        EXPECT_EQ(item.T[0], QStringLiteral("t1"));
        EXPECT_EQ(item.T[3], QStringLiteral("t4"));
        EXPECT_EQ(item.T[5], QStringLiteral("t6"));
        EXPECT_EQ(item.T[7], QString::fromUtf8(c.t8));
        EXPECT_EQ(item.B1, 0);
        EXPECT_EQ(content.StoredWord, c.stored);
    }
    RM_GEN_CONTENT_INSTALLED content;
    ASSERT_TRUE(content.LoadFromString(blob(2)));
    EXPECT_EQ(Hex(Saved(content)), Hex(blob(2)));
    // The preset word is stored as its code page 1251 bytes.
    content.Items[0].T[7] = RM_GEN_CONTENT_INSTALLED_ITEM().T[7];
    // Five letters give the length 5 and five bytes; UTF-8 would need ten. The explicit size 9
    // keeps the zero bytes of the length inside the array.
    EXPECT_TRUE(Saved(content).contains(QByteArray("\x05\x00\x00\x00\xCB\xFE\xE1\xE0\xFF", 9)));
}

TEST(OscillatorTest, GeneratorRecordsStartAsTheirLayoutsSay)
{
    GENERATORMAININFO_SHORT head;
    EXPECT_EQ(head.Id, DB_ELEMENT::kNotStored);
    EXPECT_EQ(head.Words[2], 0);
    GENERATORMAININFO full;
    EXPECT_EQ(full.Id, 0u);
    EXPECT_EQ(full.Words[2], -1);
    EXPECT_EQ(full.Words[7], -1);
    EXPECT_EQ(full.GetTableName(), QStringLiteral("generatorstable"));
    EXPECT_EQ(full.Additional.GetTableName(), QStringLiteral("additionalgeneratorinfo"));
    EXPECT_EQ(RM_GEN_CONTENT_INSTALLED().GetTableName(), QStringLiteral("component_set"));
    EXPECT_EQ(RM_GEN_PAR_SAVED_ITEM().GetTableName(), QStringLiteral("gen_pars"));
}

TEST(InstrumentTest, CalibrationBlobReadsEachGateVersion)
{
    DB_INSTRUMENT instrument;
    // The middle number of each calibration is not stored: 11, 33 and 55 are absent from the image
    // below, and Word2 reads back as 0.
    instrument.Calibrations = {{1, 11, 2}, {3, 33, 4}, {5, 55, 6}};
    instrument.Words[5] = 77;
    Bytes golden;
    Tag(golden, 1, '#').u16(3).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(77);
    const QByteArray bytes = Saved(instrument);
    EXPECT_EQ(Hex(bytes), Hex(golden));
    // Behind the two tag bytes come 2 bytes of count, 3 * 8 bytes of calibrations and 4 bytes for
    // Words[5], together 30.
    EXPECT_EQ(bytes.size() - 2, 30);

    struct Case {
        int version;
        int32_t stored;
    } cases[] = {{0, 0}, {1, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        QByteArray stored = golden;
        if (c.version == 0) {
            stored[1] = '0';
            stored.chop(4);
        }
        DB_INSTRUMENT read;
        ASSERT_TRUE(read.LoadFromString(stored));
        ASSERT_EQ(read.Calibrations.size(), 3u);
        EXPECT_EQ(read.Calibrations[2].Word1, 5u);
        EXPECT_EQ(read.Calibrations[2].Word2, 0u);
        EXPECT_EQ(read.Calibrations[2].Word3, 6u);
        EXPECT_EQ(read.Words[5], c.stored);
    }
    // The count is 16 bits wide, so 65535 calibrations are the limit; 65536 would wrap to 0.
    instrument.Calibrations.resize(65536);
    QByteArray saved;
    EXPECT_FALSE(instrument.SaveToString(saved));
}

TEST(InstrumentTest, NewInstrumentIsValidForAYear)
{
    // The constructor reads the clock itself, so its times are bracketed by two readings; an exact
    // comparison would fail whenever a second passes in between.
    const int64_t before = std::time(nullptr);
    DB_INSTRUMENT instrument;
    const int64_t after = std::time(nullptr);
    for (int64_t time : {instrument.Time1, instrument.Time2}) {
        EXPECT_GE(time, before + 365 * 86400);
        EXPECT_LE(time, after + 365 * 86400);
    }
    // No query without an open database.
    EXPECT_FALSE(instrument.Types);
}

TEST(InstrumentTest, NoiseReferenceFlagPacking)
{
    // Flags are packed eight to a byte, lowest bit first: flag i is bit i % 8 of byte i / 8. With
    // 10 points, flags 0 and 9 set bit 0 of byte 0 and bit 1 of byte 1, giving 01 02. No points
    // give no flag bytes.
    struct Case {
        size_t points;
        std::vector<size_t> enabled;
        QByteArray flagBytes;
    } cases[] = {
        {0, {}, QByteArray()},
        {1, {0}, QByteArray("\x01", 1)},
        {8, {0, 7}, QByteArray("\x81", 1)},
        {9, {8}, QByteArray("\x00\x01", 2)},
        {10, {0, 9}, QByteArray("\x01\x02", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        DB_NOISEREF noise;
        noise.Nominal = 5.0;
        noise.X.assign(c.points, 0.0);
        noise.Y.assign(c.points, 0.0);
        noise.Flags.assign(c.points, 0);
        for (size_t i = 0; i < c.points; ++i) {
            noise.X[i] = double(i);
            // Y at index 0 is negative zero. The image below uses the same expression, because a
            // plain 0.0 would differ in the sign bit.
            noise.Y[i] = -double(i);
        }
        for (size_t i : c.enabled)
            noise.Flags[i] = 1;
        Bytes golden;
        Tag(golden, 1).f64(5.0).u32(uint32_t(c.points));
        for (size_t i = 0; i < c.points; ++i)
            golden.f64(double(i));
        for (size_t i = 0; i < c.points; ++i)
            golden.f64(-double(i));
        const QByteArray expected = QByteArray(golden) + c.flagBytes;
        EXPECT_EQ(Hex(Saved(noise)), Hex(expected));

        DB_NOISEREF read;
        ASSERT_TRUE(read.LoadFromString(expected));
        EXPECT_EQ(read.Flags, noise.Flags);
        EXPECT_EQ(read.Y, noise.Y);
        EXPECT_EQ(read.Nominal, 5.0);
    }
}

TEST(InstrumentTest, NoiseReferenceVersionsAndRefusals)
{
    // Version 0 has no nominal frequency: the record's stays.
    Bytes old;
    Tag(old, 0).u32(1).f64(100.0).f64(-80.0).u8(1);
    DB_NOISEREF noise;
    ASSERT_TRUE(noise.LoadFromString(old));
    EXPECT_EQ(noise.Nominal, 10.0);
    EXPECT_EQ(noise.Flags, std::vector<uint8_t>{1});

    // Missing flag bytes leave the flags 0.
    Bytes noFlags;
    Tag(noFlags, 1).f64(10.0).u32(2).f64(1.0).f64(2.0).f64(3.0).f64(4.0);
    // The same record is loaded again, so the flag 1 from the image before must not survive.
    ASSERT_TRUE(noise.LoadFromString(noFlags));
    EXPECT_EQ(noise.Flags, (std::vector<uint8_t>{0, 0}));

    // Fewer Y values or flags than X values: nothing is written.
    noise.Y.resize(1);
    QByteArray saved;
    EXPECT_FALSE(noise.SaveToString(saved));
    // Y is complete again, so the next refusal can only come from the short flags.
    noise.Y.resize(2);
    noise.Flags.resize(1);
    EXPECT_FALSE(noise.SaveToString(saved));
}

TEST(InstrumentTest, CopiesLeaveOutTheirUncopiedFields)
{
    DB_NOISEREF noise;
    EXPECT_EQ(noise.XCaption, QStringLiteral("Hz"));
    EXPECT_EQ(noise.YCaption, QStringLiteral("db"));
    EXPECT_EQ(noise.Options[DB_MEASUREDATA::OptionLogX], 1);
    noise.Id = 4;
    noise.Word = 9;
    noise.Name = QStringLiteral("not copied");
    noise.Comment = QStringLiteral("c");
    noise.Second.X = {1.0};
    noise.Second.Name = QStringLiteral("second");
    noise.UserPoints2.resize(2);
    // The copy takes Id, Comment, the second curve's X values and UserPoints2, while Word, Name
    // and the second curve's name start afresh.
    DB_NOISEREF copy(noise);
    EXPECT_EQ(copy.Id, 4u);
    EXPECT_EQ(copy.Word, 0u);
    EXPECT_EQ(copy.Name, QString());
    EXPECT_EQ(copy.Comment, QStringLiteral("c"));
    EXPECT_EQ(copy.Second.X, std::vector<double>{1.0});
    EXPECT_EQ(copy.Second.Name, QString());
    EXPECT_EQ(copy.UserPoints2.size(), 2u);

    DB_DEVICE device;
    device.UnsetWords = {1, 2, 3};
    device.Texts[4] = QStringLiteral("d");
    DB_DEVICE target;
    target = device;
    // Assignment carries over only the middle word; the outer two keep the target's 0.
    EXPECT_EQ(target.UnsetWords, (std::array<uint32_t, 3>{0, 2, 0}));
    EXPECT_EQ(target.Texts[4], QStringLiteral("d"));
    EXPECT_EQ(target.RefIds[0], -1);
}

} // namespace
