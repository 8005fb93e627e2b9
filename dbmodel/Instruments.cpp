/*
 * Copies devices and noise reference curves field by field, and streams instruments and curves as
 * versioned blobs. Each Write checks its sizes before the first byte goes out, and the matching
 * Read takes the same fields in the same order, skipping those that older versions lack. A Read
 * that fails part way returns false and leaves the object partly filled, so its content should not
 * be used then. Constructing an instrument may reach the database for the shared type list.
 */
#include "dbmodel/Instruments.h"

#include "framework/db/MySQLDatabase.h"

// ---- Devices and instrument names ------------------------------------------------------------

DB_DEVICE::DB_DEVICE(const DB_DEVICE& other)
    : DB_ELEMENT(other)
{
    *this = other;
}

// The copy constructor also runs through here, so a new field needs adding in this one place;
// forgotten, it would be lost in both kinds of copy.
DB_DEVICE& DB_DEVICE::operator=(const DB_DEVICE& other)
{
    if (this == &other)
        return *this;
    DB_ELEMENT::operator=(other);
    Word = other.Word;
    Texts = other.Texts;
    Ids = other.Ids;
    IdsWord = other.IdsWord;
    RefIds = other.RefIds;
    Words = other.Words;
    UnsetWords[1] = other.UnsetWords[1];
    Bytes = other.Bytes;
    return *this;
}

QString DB_DEVICE::GetTableName() const
{
    return TableName(DbTable::Devices);
}

QString DB_INSTRUMENTNAME::GetTableName() const
{
    return TableName(DbTable::InstrumentNames);
}

// ---- Instruments --------------------------------------------------------------------------------

DB_INSTRUMENT::DB_INSTRUMENT()
{
    if (g_mainDatabase.IsOpen())
        GetTableIdNameList(TableName(DbTable::InstrumentTypes), Types);
    // One clock reading serves both times, so they start out exactly equal.
    Time1 = Time2 = int64_t(std::time(nullptr)) + kValidity;
}

QString DB_INSTRUMENT::GetTableName() const
{
    return TableName(DbTable::Instruments);
}

bool DB_INSTRUMENT::Write(ByteStream& file) const
{
    if (!CountFitsField(qint64(Calibrations.size()), 2))
        return false;
    if (!WriteVersionTag(file, 1, kVersionTagHash))
        return false;
    // After the tag, two calibrations take 2 bytes of count, 2 x 8 bytes of entries and 4 bytes
    // for Words[5], 22 in all.
    WriteCount(file, qint64(Calibrations.size()), 2);
    for (const DB_INSTRUMENTCALIBRATION& calibration : Calibrations) {
        WriteValue(file, calibration.Word1);
        WriteValue(file, calibration.Word3);
    }
    WriteValue(file, Words[5]);
    return true;
}

bool DB_INSTRUMENT::Read(ByteStream& file)
{
    int version = 1;
    uint32_t count = 0;
    // Each entry needs 8 bytes, two 32-bit words, so a count of 3 is accepted only with 24 bytes
    // left. This keeps a damaged count from causing a large allocation.
    if (!ReadVersionTag(file, version, kVersionTagHash) || !ReadCount(file, count, 2, 8))
        return false;
    // Entries already present survive the resize, and with them their Word2, which the blob does
    // not carry; added entries have 0 there.
    Calibrations.resize(count);
    for (DB_INSTRUMENTCALIBRATION& calibration : Calibrations) {
        if (!ReadValue(file, calibration.Word1) || !ReadValue(file, calibration.Word3))
            return false;
    }
    if (version >= 1) {
        // Read into a local first, so a failed read leaves Words[5] unchanged.
        int32_t stored = 0;
        if (!ReadValue(file, stored))
            return false;
        Words[5] = stored;
    }
    return true;
}

// ---- Noise references ---------------------------------------------------------------------------

DB_NOISEREF::DB_NOISEREF()
{
    XCaption = QStringLiteral("Hz");
    YCaption = QStringLiteral("db");
    Options[OptionLogX] = 1;
}

// This list and the one in operator= are separate, so a new field has to be added to both. Id
// arrives here through the DB_ELEMENT base, while the assignment copies it by name.
DB_NOISEREF::DB_NOISEREF(const DB_NOISEREF& other)
    : DB_MEASUREDATA(other), RM_STRUCTWITHDATA(other), RM_VERSIONEDFILE(other), DB_ELEMENT(other)
{
    UserPoints1 = other.UserPoints1;
    UserPoints2 = other.UserPoints2;
    RefIdA = other.RefIdA;
    RefIdB = other.RefIdB;
    Comment = other.Comment;
    CommentWord = other.CommentWord;
    Second.CopyPoints(other.Second);
}

DB_NOISEREF& DB_NOISEREF::operator=(const DB_NOISEREF& other)
{
    if (this == &other)
        return *this;
    DB_MEASUREDATA::operator=(other);
    UserPoints1 = other.UserPoints1;
    UserPoints2 = other.UserPoints2;
    Id = other.Id;
    RefIdA = other.RefIdA;
    RefIdB = other.RefIdB;
    Comment = other.Comment;
    CommentWord = other.CommentWord;
    Second.CopyPoints(other.Second);
    return *this;
}

QString DB_NOISEREF::GetTableName() const
{
    return TableName(DbTable::NoiseRefs);
}

void DB_NOISEREF::FillCurve(CCurve& curve, int)
{
    DB_MEASUREDATA::FillCurve(curve, 0);
}

bool DB_NOISEREF::Write(ByteStream& file) const
{
    // X sets the number of points; surplus values in Y or Flags are not stored. The upper limit is
    // what the 32-bit count can hold.
    const size_t n = X.size();
    if (Y.size() < n || Flags.size() < n || n > 0xFFFFFFFFu)
        return false;
    if (!WriteVersionTag(file, 1))
        return false;
    WriteValue(file, Nominal);
    WriteValue(file, uint32_t(n));
    if (n == 0)
        return true;
    for (size_t i = 0; i < n; ++i)
        WriteValue(file, X[i]);
    for (size_t i = 0; i < n; ++i)
        WriteValue(file, Y[i]);
    QByteArray packed(qsizetype((n + 7) / 8), '\0');
    for (size_t i = 0; i < n; ++i) {
        // Any non-zero flag is stored as a single 1 bit. With 10 points the array has (10 + 7) / 8
        // = 2 bytes, and point 9 sets bit 1 of byte 1.
        if (Flags[i])
            packed[qsizetype(i / 8)] = char(uint8_t(packed[qsizetype(i / 8)]) | (1u << (i % 8)));
    }
    file.write(packed.constData(), packed.size());
    return true;
}

bool DB_NOISEREF::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    if (version >= 1 && !ReadValue(file, Nominal))
        return false;
    uint32_t n = 0;
    // The 16 bytes per point cover one X and one Y double. The flag bytes are left out of the
    // check because they may be missing.
    if (!ReadCount(file, n, 4, 16))
        return false;
    // All three arrays get the same length before any value is read, so the size condition of
    // Write holds even after a partial read.
    X.assign(n, 0.0);
    Y.assign(n, 0.0);
    Flags.assign(n, 0);
    if (n == 0)
        return true;
    for (double& x : X) {
        if (!ReadValue(file, x))
            return false;
    }
    for (double& y : Y) {
        if (!ReadValue(file, y))
            return false;
    }
    // The flag bytes are read as far as they are there; missing ones leave their flags 0.
    QByteArray packed(qsizetype((n + 7) / 8), '\0');
    const qint64 got = file.read(packed.data(), packed.size());
    // With 10 points and only one byte read, flags 0 to 7 are set from it and 8 and 9 stay 0. An
    // error result of -1 skips the loop altogether.
    for (size_t i = 0; got > 0 && i < n && qint64(i / 8) < got; ++i)
        Flags[i] = (uint8_t(packed[qsizetype(i / 8)]) >> (i % 8)) & 1u;
    return true;
}
