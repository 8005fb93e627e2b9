/*
 * Checks the binary record format from the bottom up, and then the file classes and the append
 * function. Version tags, length-prefixed strings, arrays and plain numbers are written to a
 * memory stream, compared byte for byte where the layout matters, and read back. Small record
 * types then combine these parts to show how old data loads and how errors reach the caller.
 * Failed reads are reported by a false result, while values that do not fit their field throw a
 * FileError. The file tests use temporary folders and a lowered file-size limit to provoke real
 * write failures.
 */
#include "framework/core/CodePage.h"
#include "framework/core/DateTime.h"
#include "framework/core/LongNameFile.h"
#include "framework/core/RecordStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Version tags ------------------------------------------------------------------------

TEST(VersionTag, WritesTheVersionCharacters)
{
    // The version is one character: digits for 0 to 9, capitals from 10, small letters from 34. So
    // 33 is 'A' + 23 = 'X', 34 is 'a' and 57 is 'a' + 23 = 'x', the highest version that can be
    // written.
    const struct {
        int version;
        char tag;
        const char* expected;   // nullptr: refused
    } cases[] = {
        {0, 'V', "V0"}, {9, 'V', "V9"}, {10, 'V', "VA"}, {33, 'V', "VX"},
        {34, '#', "#a"}, {57, 'V', "Vx"}, {58, 'V', nullptr}, {-1, 'V', nullptr},
    };
    for (const auto& c : cases) {
        MemoryStream out;
        const bool written = WriteVersionTag(out, c.version, c.tag);
        EXPECT_EQ(written, c.expected != nullptr) << c.version;
        // A refused version leaves the stream empty, without even the tag character.
        EXPECT_EQ(out.data(), QByteArray(c.expected ? c.expected : "")) << c.version;
    }
}

TEST(VersionTag, ReadsTagsAndRejectsForeignAndNewer)
{
    // The reader takes more letters than the writer produces. 'Y' and 'a' both give 34, 'Z' and
    // 'b' both give 35, and 'z' gives 34 + 25 = 59, although the writer stops at 57.
    const struct {
        const char* bytes;
        char tag;
        int accepted;
        bool ok;
        int version;
    } cases[] = {
        {"V0", 'V', 0, true, 0},
        {"VA", 'V', 57, true, 10},
        {"VZ", 'V', 57, true, 35},
        {"Vb", 'V', 57, true, 35},   // the overlap of the two letter ranges
        {"VY", 'V', 57, true, 34},
        {"Va", 'V', 57, true, 34},
        {"Vz", 'V', 59, true, 59},
        {"V2", 'V', 1, false, 2},    // newer than the reader knows
        {"#1", '#', 1, true, 1},
        {"#1", 'V', 5, false, -1},   // foreign tag
        {"V!", 'V', 5, false, -1},   // no version character
        {"V", 'V', 5, false, -1},    // truncated
        {"", 'V', 5, false, -1},
    };
    for (const auto& c : cases) {
        MemoryStream in(QByteArray(c.bytes));
        // The argument works both ways: it goes in as the newest version the caller accepts and
        // comes back as the version found. It is set on failure too, to the real number if the
        // data is too new and to -1 if there is no valid tag.
        int version = c.accepted;
        EXPECT_EQ(ReadVersionTag(in, version, c.tag), c.ok) << c.bytes;
        EXPECT_EQ(version, c.version) << c.bytes;
    }
}

// ---- Prefixed strings --------------------------------------------------------------------

TEST(PrefixedString, RoundTripsEveryFieldWidth)
{
    const QString texts[] = {QString(), QStringLiteral("CO2 sensor"), QString::fromUtf8("Датчик метана, ёмкость")};
    for (int field : {1, 2, 4}) {
        for (const QString& text : texts) {
            MemoryStream out;
            WritePrefixedString(out, text, field);
            const QByteArray cp1251 = EncodeCp1251(text);
            // The length counts encoded bytes. Code page 1251 has one byte for each of these
            // Cyrillic letters, where UTF-8 would need two.
            ASSERT_EQ(out.data().size(), field + cp1251.size());
            EXPECT_EQ(out.data().mid(field), cp1251) << "the 1251 bytes, no terminator";
            // The low byte of the length comes first. Each sample is shorter than 256 bytes, so
            // this first byte holds the whole length in every field width.
            EXPECT_EQ(quint8(out.data()[0]), quint8(cp1251.size()));
            MemoryStream in(out.data());
            QString back;
            ASSERT_TRUE(ReadPrefixedString(in, back, field)) << field;
            EXPECT_EQ(back, text);
            EXPECT_EQ(in.bytesLeft(), 0);
        }
    }
}

TEST(PrefixedString, ZeroLengthLeavesTheTextUnchanged)
{
    MemoryStream in(QByteArray(4, '\0'));
    // A stored length of zero is a success that does not clear the target. A caller who reuses a
    // variable must empty it first if an empty text should come back as empty.
    QString text = "kept";
    ASSERT_TRUE(ReadPrefixedString(in, text, 4));
    EXPECT_EQ(text, "kept");
}

TEST(PrefixedString, TruncatedAndOversizeStreamsFail)
{
    // Length field cut short.
    for (int field : {2, 4}) {
        // One byte less than the length field needs, so the read fails before there is a length to
        // use.
        MemoryStream in(QByteArray(field - 1, '\x05'));
        QString text;
        EXPECT_FALSE(ReadPrefixedString(in, text, field)) << field;
    }
    // Fewer bytes than the length says.
    MemoryStream shortBody(QByteArray("\x05\0\0\0abc", 7));
    QString text = "kept";
    EXPECT_FALSE(ReadPrefixedString(shortBody, text, 4));
    EXPECT_EQ(text, "kept");
    // A length of 4 GiB - 1 in a 7-byte stream fails before anything is allocated.
    MemoryStream huge(QByteArray("\xFF\xFF\xFF\xFFxyz", 7));
    EXPECT_FALSE(ReadPrefixedString(huge, text, 4));
    MemoryStream bad(QByteArray("\x01x", 2));
    // Reading with an unsupported width returns false, whereas writing with one throws, as the
    // last check of the next test shows.
    EXPECT_FALSE(ReadPrefixedString(bad, text, 3)) << "no such field width";
}

TEST(PrefixedString, TooLongForItsFieldIsRefused)
{
    // The limits are the largest numbers the fields can hold: 255 in one byte and 65535 in two.
    // One more byte of text must be refused, since a wrapped length would make the data
    // unreadable.
    const struct {
        int field;
        int length;
        bool fits;
    } cases[] = {{1, 255, true}, {1, 256, false}, {2, 65535, true}, {2, 65536, false}, {4, 70000, true}};
    for (const auto& c : cases) {
        MemoryStream out;
        // Plain 'x' characters take one byte each in the code page, so the number of characters
        // equals the number of bytes.
        const QString text(c.length, QLatin1Char('x'));
        if (c.fits) {
            EXPECT_NO_THROW(WritePrefixedString(out, text, c.field));
            EXPECT_EQ(out.data().size(), c.field + c.length);
        } else {
            try {
                WritePrefixedString(out, text, c.field);
                ADD_FAILURE() << c.length << " bytes in a " << c.field << "-byte field";
            } catch (const FileError& e) {
                EXPECT_EQ(e.cause(), FileError::TooLong);
            }
            // The size check has to come before the length is written. Otherwise the stream would
            // hold a length without its text.
            EXPECT_EQ(out.data().size(), 0) << "nothing written";
        }
    }
    MemoryStream out;
    EXPECT_THROW(WritePrefixedString(out, "x", 3), FileError);
}

// ---- Arrays and records ------------------------------------------------------------------

TEST(RecordArrays, UIntArrayRoundTripsAndRefusesClaimedCounts)
{
    RM_UINTARRAY values;
    values.m_values = {1, 0xFFFFFFFFu, 42};
    MemoryStream out;
    ASSERT_TRUE(values.Write(out));
    // A four-byte count comes first, then four bytes per value, with the low byte first: 3, 1,
    // 0xFFFFFFFF and 42 (2a) make 16 bytes.
    EXPECT_EQ(out.data().toHex(), "0300000001000000ffffffff2a000000");

    RM_UINTARRAY back;
    MemoryStream in(out.data());
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.m_values, values.m_values);

    // A count of a billion in a 12-byte stream, and a stream cut inside the last value.
    RM_UINTARRAY kept;
    kept.m_values = {7};
    // The bytes 00 CA 9A 3B are 0x3B9ACA00, which is 1,000,000,000. The literal is split because
    // the digits after it would otherwise be read as part of the last hex escape.
    MemoryStream claimed(QByteArray("\x00\xCA\x9A\x3B" "12345678", 12));
    EXPECT_FALSE(kept.Read(claimed));
    // The full data has 16 bytes, so 14 leave the count and two values whole and cut the third in
    // half. The two good values must not reach the target either.
    MemoryStream cut(out.data().left(14));
    EXPECT_FALSE(kept.Read(cut));
    EXPECT_EQ(kept.m_values, CUIntArray{7});
}

TEST(RecordArrays, StringArrayAndCountWidths)
{
    const QStringList items = {"a", "", QString::fromUtf8("Газ")};
    for (int countField : {1, 2, 4}) {
        MemoryStream out;
        WriteStringArray(out, items, countField, 1);
        // The old entry shows that a successful read replaces the list and does not append to it.
        QStringList back = {"old"};
        MemoryStream in(out.data());
        ASSERT_TRUE(ReadStringArray(in, back, countField, 1));
        EXPECT_EQ(back, items);
    }
    MemoryStream out;
    // A one-byte count ends at 255. A negative count is refused in any case, even in the widest
    // field.
    EXPECT_THROW(WriteCount(out, 256, 1), FileError);
    EXPECT_THROW(WriteCount(out, -1, 4), FileError);
    QStringList kept = {"old"};
    // The count is 65535 and no byte follows it, so the read fails and the list keeps its old
    // entry.
    MemoryStream claimed(QByteArray("\xFF\xFF\x00\x00", 4));
    EXPECT_FALSE(ReadStringArray(claimed, kept, 4, 4));
    EXPECT_EQ(kept, QStringList{"old"});
}

TEST(RecordValues, NumbersAreLittleEndianInTheirWidth)
{
    MemoryStream out;
    WriteValue(out, uint8_t(0x12));
    WriteValue(out, int16_t(-2));
    WriteValue(out, uint32_t(0x11223344));
    WriteValue(out, int64_t(1) << 40);
    WriteValue(out, 1.0f);
    WriteValue(out, 2.0);
    // Split by value: 12, feff, 44332211, 0000000000010000, 0000803f, 0000000000000040. The values
    // follow each other without padding, and 1 << 40 has its only set bit in the sixth byte.
    EXPECT_EQ(out.data().toHex(), "12feff4433221100000000000100000000803f0000000000000040");
}

namespace {

// A record in two versions: version 1 added the unit text and the time stamp.
struct GasRecord : RM_STRUCTWITHDATA, RM_VERSIONEDFILE {
    static constexpr int kNewest = 1;

    // Set to 0 to produce data in the older layout. Reading does not change it.
    int writtenVersion = kNewest;
    uint16_t code = 0;
    QString name;
    QString unit = QStringLiteral("ppm");   // default for version 0 data
    CDateTime stamp;

    // The order here is the file format and Read must follow it exactly. Fields of a newer version
    // go after the older ones, so the start of the layout after the tag is the same for both
    // versions.
    bool Write(ByteStream& file) const override
    {
        if (!WriteVersionTag(file, writtenVersion, kVersionTag))
            return false;
        WriteValue(file, code);
        WritePrefixedString(file, name, 1);
        if (writtenVersion >= 1) {
            WritePrefixedString(file, unit, 4);
            stamp.Write(file);
        }
        return true;
    }

    bool Read(ByteStream& file) override
    {
        // Goes in as the newest version this record understands, so newer data is refused before
        // any field is touched.
        int version = kNewest;
        if (!ReadVersionTag(file, version, kVersionTag))
            return false;
        if (!ReadValue(file, code) || !ReadPrefixedString(file, name, 1))
            return false;
        // Version 0 data ends after the name, so trying to read further would fail. The two fields
        // keep what the object already held, which is the default only if the object is fresh.
        if (version >= 1) {
            if (!ReadPrefixedString(file, unit, 4) || !stamp.Read(file))
                return false;
        }
        return true;
    }
};

}   // namespace

TEST(RecordStruct, SaveAndLoadThroughBytesWithZeros)
{
    GasRecord record;
    record.code = 0x0100;   // a zero byte inside the blob
    record.name = QString::fromUtf8("Метан");
    record.unit = QStringLiteral("%LEL");
    record.stamp = CDateTime(2024, 1, 2, 3, 4, 5);
    QByteArray blob;
    ASSERT_TRUE(record.SaveToString(blob));
    // The zero byte proves that the blob must be handled by its length and not as a
    // zero-terminated string.
    EXPECT_TRUE(blob.contains('\0'));
    EXPECT_TRUE(blob.startsWith("V1"));

    GasRecord back;
    ASSERT_TRUE(back.LoadFromString(blob));
    EXPECT_EQ(back.code, record.code);
    EXPECT_EQ(back.name, record.name);
    EXPECT_EQ(back.unit, record.unit);
    EXPECT_TRUE(back.stamp == record.stamp);

    // The missing byte belongs to the time stamp, the last field, so the failure has to come up
    // through stamp.Read.
    EXPECT_FALSE(back.LoadFromString(blob.left(blob.size() - 1))) << "truncated";
}

TEST(RecordStruct, OlderVersionGivesNewFieldsTheirDefault)
{
    GasRecord old;
    old.writtenVersion = 0;
    old.code = 7;
    old.name = "CO";
    QByteArray blob;
    ASSERT_TRUE(old.SaveToString(blob));
    // The seven bytes are the tag "V0", the code 07 00, the name length 02 and "CO". The literal
    // is split because the C would count as a hex digit of the escape, and the size is given
    // because of the zero inside. The unit text is left out.
    EXPECT_EQ(blob, QByteArray("V0\x07\0\x02" "CO", 7));

    GasRecord back;
    ASSERT_TRUE(back.LoadFromString(blob));
    EXPECT_EQ(back.code, 7);
    EXPECT_EQ(back.unit, "ppm");
    EXPECT_TRUE(back.stamp.IsNull());

    // A reader that knows only version 0 refuses version 1 data.
    GasRecord newer;
    ASSERT_TRUE(newer.SaveToString(blob));
    MemoryStream in(blob);
    // Zero is the newest version accepted here. The call replaces it with the 1 it found, so a
    // caller can tell newer data from damaged data.
    int version = 0;
    EXPECT_FALSE(ReadVersionTag(in, version));
    EXPECT_EQ(version, 1);
}

namespace {

// Counts the reads, and its Write fails by throwing: 300 characters do not fit a one-byte length.
struct CountingRecord : RM_STRUCTWITHDATA {
    mutable int reads = 0;
    bool Read(ByteStream&) override
    {
        ++reads;
        return true;
    }
    bool Write(ByteStream& file) const override
    {
        WritePrefixedString(file, QString(300, QLatin1Char('z')), 1);
        return true;
    }
};

}   // namespace

TEST(RecordStruct, EmptyTextFailsWithoutReadAndFailedWriteIsFalse)
{
    CountingRecord record;
    EXPECT_FALSE(record.LoadFromString(QByteArray()));
    // Empty text is refused before the record's own Read is called.
    EXPECT_EQ(record.reads, 0);
    QByteArray blob = "kept";
    // SaveToString turns the FileError from Write into a false result, and the caller's blob keeps
    // its old content.
    EXPECT_FALSE(record.SaveToString(blob));
    EXPECT_EQ(blob, "kept");

    // The base class has no data of its own. Saving it succeeds with an empty blob, and loading
    // accepts text that it does not use.
    RM_STRUCTWITHDATA base;
    EXPECT_TRUE(base.SaveToString(blob));
    EXPECT_TRUE(blob.isEmpty());
    EXPECT_TRUE(base.LoadFromString("x"));
}

TEST(RecordStruct, FileStreamAdaptorForwards)
{
    MemoryStream memory;
    // The adaptor works on the memory stream it is given, so what is written through it shows up
    // there, and moving the memory stream's position also moves where the adaptor reads.
    CFileStream stream(memory);
    ASSERT_TRUE(WriteVersionTag(stream, 3, '#'));
    stream.Write("ab", 2);
    EXPECT_EQ(memory.data(), "#3ab");
    memory.seek(0);
    char buffer[8];
    // Eight bytes are asked for and four are left. A short read returns the number it got and does
    // not throw.
    EXPECT_EQ(stream.Read(buffer, 8), 4);
}

// ---- Files -------------------------------------------------------------------------------

TEST(LongNameFile, OpenModes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name mixes Cyrillic letters, a space and a long run of x. In UTF-8 it takes 219 bytes,
    // still below the usual limit of 255 for one file name.
    const QString path = dir.filePath(QString::fromUtf8("экспорт ") + QString(200, QLatin1Char('x')) + ".csv");

    CLongNameFile file;
    EXPECT_FALSE(file.Open(path, FileStream::modeReadWrite)) << "must exist without modeCreate";
    ASSERT_TRUE(file.Open(path, FileStream::modeCreate | FileStream::modeWrite));
    file.write("hello", 5);
    file.close();

    ASSERT_TRUE(file.Open(path, FileStream::modeCreate | FileStream::modeNoTruncate | FileStream::modeWrite));
    EXPECT_EQ(file.length(), 5) << "no-truncate keeps the content";
    // Opening without truncation does not by itself promise a position at the end, so the test
    // moves there before it adds a byte.
    file.seek(5);
    file.write("!", 1);
    file.close();

    ASSERT_TRUE(file.Open(path, FileStream::modeCreate | FileStream::modeWrite));
    EXPECT_EQ(file.length(), 0) << "create alone truncates";
}

TEST(LongNameFile, ReadOnlyModeReadsAFileWithoutWritePermission)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("locked.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    // Removes the write permission for everybody, the owner included.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    CLongNameFile file;
    // Read mode must ask the system for read access only. An open that also wanted write access
    // would fail on this file.
    ASSERT_TRUE(file.Open(path, FileStream::modeRead));
    char buffer[8];
    EXPECT_EQ(file.read(buffer, 8), 4);
    EXPECT_THROW(file.write("x", 1), FileError);
    // Root may write in spite of the permission bits, so this check makes sense only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(file.Open(path, FileStream::modeReadWrite)) << "writing stays refused";
    }
}

// Files of lines that grow while data comes: an append is all or nothing, so a full disk
// (here a file-size limit, which stops a write part-way as a full disk does) never leaves a
// cut line, and the same lines written again are never in the file twice.
TEST(LongNameFile, AnAppendIsAllOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray header = "h1;h2\r\n";
    const QByteArray old = "h1;h2\r\n1;a\r\n";
    const QByteArray rows = "2;b\r\n3;c\r\n";
    struct Case {
        const char* name;
        bool existing;       // the file holds old
        bool startEmpty;
        // Counted over the whole file, not over the appended part.
        qint64 limit;        // file-size limit during the append; 0 for none
        AppendOutcome outcome;
        const char* after;   // the file afterwards; nullptr: no file
    };
    // The header has 7 bytes, the old content 12 and the two rows 10. A limit of 17 lets exactly
    // one row through (12 + 5), 12 lets none through, and 10 stops a new file after the header and
    // 3 bytes of the first row.
    const Case cases[] = {
        {"to the file", true, false, 0, AppendOutcome::Appended, "h1;h2\r\n1;a\r\n2;b\r\n3;c\r\n"},
        {"a new file starts with the header", false, false, 0, AppendOutcome::Appended, "h1;h2\r\n2;b\r\n3;c\r\n"},
        {"emptied first", true, true, 0, AppendOutcome::Appended, "h1;h2\r\n2;b\r\n3;c\r\n"},
        {"cut off in its second line: the file as it was", true, false, 17, AppendOutcome::Unchanged,
         "h1;h2\r\n1;a\r\n"},
        {"cut off at once: the file as it was", true, false, 12, AppendOutcome::Unchanged, "h1;h2\r\n1;a\r\n"},
        {"a new file cut off: no file", false, false, 10, AppendOutcome::Unchanged, nullptr},
        {"an emptied file cut off: no file", true, true, 10, AppendOutcome::Unchanged, nullptr},
    };
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that AppendToFile can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("rows.csv");
        // The cases share one path, so the file of the previous case has to go first.
        QFile::remove(path);
        if (c.existing) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        if (c.limit > 0) {
            rlimit limited = saved;
            // Only the soft limit is lowered. The hard limit stays as it was, so the old value can
            // be set again without special rights.
            limited.rlim_cur = rlim_t(c.limit);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const AppendOutcome outcome = AppendToFile(path, header, rows, c.startEmpty);
        // Restored right after the call, so that only the append runs under the limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(int(outcome), int(c.outcome));
        QFile file(path);
        if (c.after) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray(c.after));
        } else {
            EXPECT_FALSE(file.exists());
        }
    }
    std::signal(SIGXFSZ, previous);
    // A folder that is not there: nothing is made.
    EXPECT_EQ(int(AppendToFile(dir.filePath("missing/rows.csv"), header, rows)), int(AppendOutcome::Unchanged));
    // After an Unchanged result the caller can still read the reason from errno, here that the
    // folder does not exist.
    EXPECT_EQ(errno, ENOENT);
}

TEST(LongNameFile, SetFilePathStoresTheNameOnly)
{
    CLongNameFile file;
    // The folder does not exist, so this would fail if setting the path touched the disk.
    file.SetFilePath("/nonexistent/dir/name.txt");
    EXPECT_EQ(file.filePath(), "/nonexistent/dir/name.txt");
    EXPECT_FALSE(file.isOpen());
    EXPECT_THROW(file.SetFilePath(QString()), std::invalid_argument);
}

TEST(FileStream, WriteToAFullDeviceThrowsDiskFull)
{
    FileStream file;
    // This Linux device accepts being opened for writing, but each write to it fails with "no
    // space left".
    if (!file.open("/dev/full", FileStream::modeWrite))
        GTEST_SKIP() << "/dev/full is not available";
    try {
        // The error must come from the write itself. If it showed up only on closing, the line
        // below would report a failure.
        file.write("x", 1);
        ADD_FAILURE() << "a write to /dev/full succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.cause(), FileError::DiskFull);
    }
}
