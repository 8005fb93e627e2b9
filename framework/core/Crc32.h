#pragma once
// Table-driven reflected CRC-32 with the IEEE 802.3 polynomial.
//
// Two forms over the same table: Calc, the standard CRC-32 (start 0xFFFFFFFF, final
// complement), which the detector's command frames and bootloader blocks carry; and CalcRaw,
// the same walk started at 0 without the final complement, which the snapshot files and the
// stored documents carry. "abc" gives 0x352441C2 and 0xCA6598D0; "123456789" gives 0xCBF43926
// and 0x2DFD2D88; an empty buffer gives 0 in both forms.
//
// Threads: a table never changes after construction, so one object may be used from any
// number of threads at once. g_crc32 is constant-initialised (no start-up order to mind).

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>

class ByteStream;

class CCrc32 {
public:
    // Builds the table. A non-zero polynomial is taken in reflected form (0xEDB88320 for
    // IEEE 802.3); 0 builds the same table from the normal form 0x04C11DB7.
    constexpr explicit CCrc32(uint32_t polynomial = 0)
        : m_table{}
    {
        for (uint32_t i = 0; i < 256; ++i)
            m_table[i] = polynomial != 0 ? ReflectedEntry(i, polynomial) : NormalEntry(i);
    }

    // The standard CRC-32; returned and stored through value when given.
    uint32_t Calc(const void* data, size_t length, uint32_t* value = nullptr) const;
    uint32_t Calc(const QByteArray& data) const { return Calc(data.constData(), size_t(data.size())); }
    // The raw walk from 0 without the final complement; returned and stored through value.
    uint32_t CalcRaw(const void* data, size_t length, uint32_t* value = nullptr) const;
    uint32_t CalcRaw(const QByteArray& data) const { return CalcRaw(data.constData(), size_t(data.size())); }
    // The checksum of the file's bytes: length bytes (the file's length) read from its current
    // position (callers pass a file just opened, at position 0), standard or raw. The length
    // and the value go to the outputs when given. False when fewer bytes could be read; the
    // outputs then hold the file's length and the checksum of the bytes that were read.
    bool CalcFile(ByteStream& file, qint64* length, uint32_t* value, bool standard) const;

    uint32_t Entry(int index) const { return m_table[size_t(index) & 0xFF]; }

private:
    static constexpr uint32_t ReflectedEntry(uint32_t index, uint32_t polynomial)
    {
        uint32_t v = index;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? (v >> 1) ^ polynomial : v >> 1;
        return v;
    }

    static constexpr uint32_t Reflect(uint32_t v, int bits)
    {
        uint32_t r = 0;
        for (int i = 0; i < bits; ++i) {
            r = (r << 1) | (v & 1);
            v >>= 1;
        }
        return r;
    }

    static constexpr uint32_t NormalEntry(uint32_t index)
    {
        uint32_t v = Reflect(index, 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
        return Reflect(v, 32);
    }

    uint32_t Walk(uint32_t start, const void* data, size_t length) const;

    std::array<uint32_t, 256> m_table;
};

extern const CCrc32 g_crc32;
