#pragma once
// Golden byte images for the blob tests, written field by field as the stored form lays them
// out (little-endian numbers, code page 1251 texts behind a 4-byte length).

#include "framework/core/CodePage.h"
#include "framework/core/RecordStream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

class Bytes {
public:
    Bytes& raw(const char* text) { m_bytes.append(text); return *this; }
    Bytes& u8(uint8_t v) { m_bytes.append(char(v)); return *this; }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    Bytes& f64(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    Bytes& str(const QString& text)
    {
        const QByteArray encoded = EncodeCp1251(text);
        u32(uint32_t(encoded.size()));
        m_bytes.append(encoded);
        return *this;
    }
    Bytes& blob(const QByteArray& bytes)
    {
        u32(uint32_t(bytes.size()));
        m_bytes.append(bytes);
        return *this;
    }
    operator QByteArray() const { return m_bytes; }
    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline QByteArray Saved(const RM_STRUCTWITHDATA& record)
{
    QByteArray bytes;
    if (!record.SaveToString(bytes))
        return QByteArray("<write failed>");
    return bytes;
}
