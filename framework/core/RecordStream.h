#pragma once
// The versioned record stream: the one binary form in which the program keeps its records
// (database blobs, the list of changes, snapshot files, preference files).
//
// A record writes and reads itself field by field at the stream's position:
//   version tag      2 bytes: the record type's tag character ('V', or '#' for a few), then
//                    the version character ('0'-'9' for 0-9, 'A'-'X' for 10-33, 'a'-'x' for
//                    34-57; on reading 'A'-'Z' give 10-35 and 'a'-'z' 34-59);
//   numbers          their declared width, little-endian (WriteValue/ReadValue);
//   date-time        CDateTime's 9-byte form (DateTime.h);
//   prefixed string  a 1-, 2- or 4-byte length, then the code page 1251 bytes, no terminator;
//   array            a count (4 bytes unless the record type says 2 or 1), then the elements.
// A Write writes the tag with its newest version, then every field in order; a Read reads the
// tag with the newest version it knows as the limit, then the fields, and reads a field added
// in a later version only when the version read is at least that one (else the field keeps
// its default). Readers return false at the first element that cannot be read; a length or
// count that claims more bytes than the stream has left fails the read before anything is
// allocated. Writes that fail throw FileError (also a text too long for its length field).
//
// Threads: as for the streams (ByteStream.h); the functions keep no state.

#include "framework/core/ByteStream.h"
#include "framework/core/TextUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "the stream form needs IEEE float and double");
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// The interface of a record that streams itself. Both base operations write or read nothing
// and return true.
class RM_STRUCTWITHDATA {
public:
    virtual ~RM_STRUCTWITHDATA();
    virtual bool Write(ByteStream& file) const;
    virtual bool Read(ByteStream& file);

    // The record's stream form as binary bytes (zero bytes included), for text and blob
    // columns of the database. False when Write fails or throws FileError.
    bool SaveToString(QByteArray& text) const;
    // Reads the record from bytes made by SaveToString; false for empty bytes (Read is then
    // not called), else Read's result.
    bool LoadFromString(const QByteArray& text);
};

// Marker base of the record types whose stream starts with a version tag.
struct RM_VERSIONEDFILE {
};

// The adaptor through which tags and strings are written over any file object: reads return
// the count read, writes write everything or throw FileError.
class CFileStream : public ByteStream {
public:
    explicit CFileStream(ByteStream& file) : m_file(file) {}

    qint64 Read(void* buffer, qint64 count) { return m_file.read(buffer, count); }
    void Write(const void* buffer, qint64 count) { m_file.write(buffer, count); }

    qint64 read(void* buffer, qint64 count) override { return m_file.read(buffer, count); }
    void write(const void* buffer, qint64 count) override { m_file.write(buffer, count); }
    qint64 position() const override { return m_file.position(); }
    void seek(qint64 pos) override { m_file.seek(pos); }
    qint64 length() const override { return m_file.length(); }

private:
    ByteStream& m_file;
};

// ---- Version tags ------------------------------------------------------------------------

constexpr char kVersionTag = 'V';
constexpr char kVersionTagHash = '#';
constexpr int kMaxStreamVersion = 57;

// Writes the tag character and the version character; false, writing nothing, for a version
// outside 0-57. A failed write throws FileError.
bool WriteVersionTag(ByteStream& stream, int version, char tag = kVersionTag);
// version holds the highest version the caller accepts on entry and the version read on
// return: -1 when the two bytes cannot be read, the first is not tag or the second is no
// version character. True only when a version was read and is not above the accepted one
// (a newer version returns false with version holding it).
bool ReadVersionTag(ByteStream& stream, int& version, char tag = kVersionTag);

// ---- Numbers -----------------------------------------------------------------------------

template <typename T>
concept StreamNumber = (std::is_integral_v<T> || std::is_floating_point_v<T>) && !std::is_same_v<T, bool>
    && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// Writes the value in its own width, little-endian; throws FileError on a failed write.
template <StreamNumber T>
void WriteValue(ByteStream& stream, T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    stream.write(bytes, sizeof(T));
}

// Reads a little-endian value of T's width; false, value untouched, when the bytes are not
// there in full.
template <StreamNumber T>
bool ReadValue(ByteStream& stream, T& value)
{
    unsigned char bytes[sizeof(T)];
    if (stream.read(bytes, sizeof(T)) != qint64(sizeof(T)))
        return false;
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

// ---- Prefixed strings --------------------------------------------------------------------

// Writes the length field (1, 2 or 4 bytes) and the text's code page 1251 bytes (characters
// 1251 cannot hold are written as '?'). A text longer than its length field can count (255
// bytes for 1, 65535 for 2) is refused with FileError (TooLong) before anything is written;
// another field size throws FileError (BadArgument).
void WritePrefixedString(ByteStream& file, const QString& text, int lengthFieldSize = 4);
// Reads a string written by WritePrefixedString. False when the length field or the bytes
// cannot be read in full, when the length claims more bytes than the stream has left, or for
// a field size other than 1, 2 or 4. A length of 0 returns true and leaves text unchanged
// (readers pass freshly made texts).
bool ReadPrefixedString(ByteStream& file, QString& text, int lengthFieldSize = 4);

// The same form with raw bytes, for fields that hold binary data or UTF-8.
void WritePrefixedBytes(ByteStream& file, const QByteArray& bytes, int lengthFieldSize = 4);
bool ReadPrefixedBytes(ByteStream& file, QByteArray& bytes, int lengthFieldSize = 4);

// ---- Arrays ------------------------------------------------------------------------------

// Whether count fits a count field of 1, 2 or 4 bytes (records that refuse an overflow ask first).
bool CountFitsField(qint64 count, int countFieldSize = 4);
// Writes an array count in a 1-, 2- or 4-byte field; FileError (TooLong) when it does not fit.
void WriteCount(ByteStream& file, qint64 count, int countFieldSize = 4);
// Reads an array count; false when it cannot be read, or when count elements of at least
// minElementBytes each would need more bytes than the stream has left.
bool ReadCount(ByteStream& file, uint32_t& count, int countFieldSize = 4, qint64 minElementBytes = 1);

// A list of texts: count, then each text as a prefixed string.
void WriteStringArray(ByteStream& file, const QStringList& items, int countFieldSize = 4, int lengthFieldSize = 4);
// On false the list is untouched.
bool ReadStringArray(ByteStream& file, QStringList& items, int countFieldSize = 4, int lengthFieldSize = 4);

// A list of unsigned 32-bit values: a 4-byte count, then each value; no version tag.
class RM_UINTARRAY : public RM_STRUCTWITHDATA {
public:
    bool Write(ByteStream& file) const override;
    // On false the values are untouched.
    bool Read(ByteStream& file) override;

    CUIntArray m_values;
};
