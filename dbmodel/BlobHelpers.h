#pragma once
// Stream helpers shared by the records of this library (not part of its interface).

#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"

#include <QString>

#include <cstdint>

namespace dbmodel {

// Reads one value into field; field keeps its value when the stream ends first.
template <typename T>
bool ReadAs(ByteStream& file, T& field)
{
    T value{};
    if (!ReadValue(file, value))
        return false;
    field = value;
    return true;
}

// A count in a field of countSize bytes, then each value as uint32. The count must fit the
// field (FileError otherwise, which makes SaveToString fail).
inline void WriteUInts(ByteStream& file, const CUIntArray& values, int countSize = 4)
{
    WriteCount(file, qint64(values.size()), countSize);
    for (uint32_t value : values)
        WriteValue(file, value);
}

// The same form; values is replaced only when the whole list was read.
inline bool ReadUInts(ByteStream& file, CUIntArray& values, int countSize = 4)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, countSize, 4))
        return false;
    CUIntArray read(count);
    for (uint32_t& value : read) {
        if (!ReadValue(file, value))
            return false;
    }
    values = std::move(read);
    return true;
}

// A text read into a fresh value: a stored length of 0 gives an empty text.
inline bool ReadText(ByteStream& file, QString& text, int lengthSize = 4)
{
    QString read;
    if (!ReadPrefixedString(file, read, lengthSize))
        return false;
    text = read;
    return true;
}

inline bool ReadBytes(ByteStream& file, QByteArray& bytes, int lengthSize = 4)
{
    QByteArray read;
    if (!ReadPrefixedBytes(file, read, lengthSize))
        return false;
    bytes = read;
    return true;
}

// atoi of a text: leading blanks, a sign and the digits up to the first other character.
int Atoi(const QString& text);   // defined in DbModel.cpp

} // namespace dbmodel
