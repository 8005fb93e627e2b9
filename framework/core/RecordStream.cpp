/*
 * Turns version tags, length-prefixed bytes and texts, counts and arrays into stream bytes and
 * back. Counts and prefixed data share one pair of field helpers, texts pass through the raw byte
 * form after conversion to code page 1251, and arrays combine a count with their elements. Writers
 * check a size or count before putting out its field and throw when it does not fit, while readers
 * report bad data by returning false and hand over a result only once it is complete.
 */
#include "framework/core/RecordStream.h"

#include "framework/core/CodePage.h"

#include <cerrno>

namespace {

bool ValidFieldSize(int size)
{
    return size == 1 || size == 2 || size == 4;
}

qint64 FieldLimit(int size)
{
    // Any size other than 1 or 2 gets the 4-byte limit, so callers validate the size as well.
    return size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFLL;
}

void CheckFieldSize(int size)
{
    if (!ValidFieldSize(size))
        throw FileError(FileError::BadArgument, EINVAL, QString(),
                        QStringLiteral("length field of %1 bytes").arg(size));
}

void WriteField(ByteStream& file, qint64 value, int size)
{
    // Both callers have checked size and range by now, so the narrowing casts lose nothing and the
    // default case means 4 bytes.
    switch (size) {
    case 1:
        WriteValue(file, uint8_t(value));
        break;
    case 2:
        WriteValue(file, uint16_t(value));
        break;
    default:
        WriteValue(file, uint32_t(value));
        break;
    }
}

bool ReadField(ByteStream& file, uint32_t& value, int size)
{
    value = 0;
    switch (size) {
    case 1: {
        uint8_t v = 0;
        if (!ReadValue(file, v))
            return false;
        value = v;
        return true;
    }
    case 2: {
        uint16_t v = 0;
        if (!ReadValue(file, v))
            return false;
        value = v;
        return true;
    }
    case 4:
        return ReadValue(file, value);
    // An unsupported size fails without consuming any bytes, where the writing side throws
    // instead.
    default:
        return false;
    }
}

char VersionChar(int version)
{
    if (version < 10)
        return char('0' + version);
    // Capitals stop at 33, so 12 becomes 'C' and 40 becomes 'g' (six letters after 'a'). The
    // caller has already limited the version to 0-57.
    if (version < 34)
        return char('A' + (version - 10));
    return char('a' + (version - 34));
}

int VersionOfChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return 10 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 34 + (c - 'a');
    return -1;
}

}   // namespace

// ---- RM_STRUCTWITHDATA -------------------------------------------------------------------

RM_STRUCTWITHDATA::~RM_STRUCTWITHDATA() = default;

bool RM_STRUCTWITHDATA::Write(ByteStream&) const
{
    return true;
}

bool RM_STRUCTWITHDATA::Read(ByteStream&)
{
    return true;
}

bool RM_STRUCTWITHDATA::SaveToString(QByteArray& text) const
{
    // The record goes to a temporary stream first, so text keeps its old content when Write fails
    // partway.
    MemoryStream memory;
    try {
        if (!Write(memory))
            return false;
    } catch (const FileError&) {
        return false;
    }
    text = memory.data();
    return true;
}

bool RM_STRUCTWITHDATA::LoadFromString(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    MemoryStream memory(text);
    return Read(memory);
}

// ---- Version tags ------------------------------------------------------------------------

bool WriteVersionTag(ByteStream& stream, int version, char tag)
{
    if (version < 0 || version > kMaxStreamVersion)
        return false;
    const char bytes[2] = {tag, VersionChar(version)};
    stream.write(bytes, 2);
    return true;
}

bool ReadVersionTag(ByteStream& stream, int& version, char tag)
{
    // The limit is saved first because version is also the output and is overwritten before
    // anything is read. With a limit of 3 and a stored '5', the caller gets false and version 5,
    // which tells a newer record from a damaged one.
    const int accepted = version;
    unsigned char bytes[2];
    version = -1;
    // Comparing as unsigned char keeps the result independent of whether plain char is signed.
    if (stream.read(bytes, 2) != 2 || bytes[0] != static_cast<unsigned char>(tag))
        return false;
    version = VersionOfChar(bytes[1]);
    return version >= 0 && version <= accepted;
}

// ---- Prefixed strings --------------------------------------------------------------------

void WritePrefixedBytes(ByteStream& file, const QByteArray& bytes, int lengthFieldSize)
{
    CheckFieldSize(lengthFieldSize);
    // Checked before the length goes out, so a refused text leaves the stream as it was. Without
    // it, 300 bytes under a 1-byte field would be stored with length 44 and every later field
    // would be read from the wrong place.
    if (bytes.size() > FieldLimit(lengthFieldSize))
        throw FileError(FileError::TooLong, 0, QString(),
                        QStringLiteral("%1 bytes do not fit a %2-byte length field").arg(bytes.size()).arg(lengthFieldSize));
    WriteField(file, bytes.size(), lengthFieldSize);
    if (!bytes.isEmpty())
        file.write(bytes.constData(), bytes.size());
}

bool ReadPrefixedBytes(ByteStream& file, QByteArray& bytes, int lengthFieldSize)
{
    uint32_t length = 0;
    if (!ReadField(file, length, lengthFieldSize))
        return false;
    if (length == 0)
        return true;
    // A damaged 4-byte length can claim almost 4 GB; comparing it with what is left stops that
    // before the buffer is allocated.
    if (qint64(length) > file.bytesLeft())
        return false;
    QByteArray buffer(qsizetype(length), Qt::Uninitialized);
    // A short read drops the local buffer, so the caller's bytes stay unchanged, though the stream
    // has already moved past the length field.
    if (file.read(buffer.data(), length) != qint64(length))
        return false;
    bytes = std::move(buffer);
    return true;
}

void WritePrefixedString(ByteStream& file, const QString& text, int lengthFieldSize)
{
    // The length limit and the stored length therefore apply to the encoded bytes, not to the
    // QString's UTF-16 units.
    WritePrefixedBytes(file, EncodeCp1251(text), lengthFieldSize);
}

bool ReadPrefixedString(ByteStream& file, QString& text, int lengthFieldSize)
{
    QByteArray bytes;
    if (!ReadPrefixedBytes(file, bytes, lengthFieldSize))
        return false;
    if (!bytes.isEmpty())
        text = DecodeCp1251(bytes);
    return true;
}

// ---- Arrays ------------------------------------------------------------------------------

bool CountFitsField(qint64 count, int countFieldSize)
{
    // The size is tested first because FieldLimit does not reject unsupported sizes.
    return ValidFieldSize(countFieldSize) && count >= 0 && count <= FieldLimit(countFieldSize);
}

void WriteCount(ByteStream& file, qint64 count, int countFieldSize)
{
    CheckFieldSize(countFieldSize);
    if (count < 0 || count > FieldLimit(countFieldSize))
        throw FileError(FileError::TooLong, 0, QString(),
                        QStringLiteral("%1 elements do not fit a %2-byte count").arg(count).arg(countFieldSize));
    WriteField(file, count, countFieldSize);
}

bool ReadCount(ByteStream& file, uint32_t& count, int countFieldSize, qint64 minElementBytes)
{
    uint32_t value = 0;
    if (!ReadField(file, value, countFieldSize))
        return false;
    // With 10 bytes left and at least 4 per element, 2 elements pass and 3 fail. A minimum of 0 or
    // less switches this test off.
    if (minElementBytes > 0 && qint64(value) > file.bytesLeft() / minElementBytes)
        return false;
    count = value;
    return true;
}

void WriteStringArray(ByteStream& file, const QStringList& items, int countFieldSize, int lengthFieldSize)
{
    // Checked ahead of the count, so that a bad length size throws before anything is written,
    // even for an empty list.
    CheckFieldSize(lengthFieldSize);
    WriteCount(file, items.size(), countFieldSize);
    for (const QString& item : items)
        WritePrefixedString(file, item, lengthFieldSize);
}

bool ReadStringArray(ByteStream& file, QStringList& items, int countFieldSize, int lengthFieldSize)
{
    uint32_t count = 0;
    // Even an empty text occupies its length field, so that size is the smallest element and
    // bounds the count. It is validated first because a size of 0 would disable the bound.
    if (!ValidFieldSize(lengthFieldSize) || !ReadCount(file, count, countFieldSize, lengthFieldSize))
        return false;
    QStringList read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Each round needs a new string: a stored length of 0 leaves the target unchanged, so a
        // reused one would repeat the previous text.
        QString item;
        if (!ReadPrefixedString(file, item, lengthFieldSize))
            return false;
        read.append(item);
    }
    items = std::move(read);
    return true;
}

bool RM_UINTARRAY::Write(ByteStream& file) const
{
    WriteCount(file, m_values.size(), 4);
    for (uint32_t v : m_values)
        WriteValue(file, v);
    return true;
}

bool RM_UINTARRAY::Read(ByteStream& file)
{
    uint32_t count = 0;
    // Each value takes 4 bytes, so an accepted count is one the rest of the stream can supply,
    // which also keeps the reserve below in proportion to the data.
    if (!ReadCount(file, count, 4, 4))
        return false;
    CUIntArray values;
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (!ReadValue(file, v))
            return false;
        values.push_back(v);
    }
    // Replaced only after the last value was read, so a failure midway keeps the old list.
    m_values = std::move(values);
    return true;
}
