/*
 * Computes CRC-32 over memory or a stream, with Walk as the shared loop; the callers differ only
 * in start value and final complement.
 */
#include "framework/core/Crc32.h"

#include "framework/core/ByteStream.h"

#include <algorithm>

constinit const CCrc32 g_crc32(0xEDB88320u);

uint32_t CCrc32::Walk(uint32_t start, const void* data, size_t length) const
{
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t v = start;
    for (size_t i = 0; i < length; ++i)
        v = (v >> 8) ^ m_table[(v ^ p[i]) & 0xFF];
    return v;
}

uint32_t CCrc32::Calc(const void* data, size_t length, uint32_t* value) const
{
    const uint32_t v = ~Walk(0xFFFFFFFFu, data, length);
    if (value)
        *value = v;
    return v;
}

uint32_t CCrc32::CalcRaw(const void* data, size_t length, uint32_t* value) const
{
    const uint32_t v = Walk(0, data, length);
    if (value)
        *value = v;
    return v;
}

bool CCrc32::CalcFile(ByteStream& file, qint64* length, uint32_t* value, bool standard) const
{
    const qint64 total = file.length();
    uint32_t v = standard ? 0xFFFFFFFFu : 0;
    qint64 done = 0;
    // In chunks: the whole file never needs to lie in memory.
    unsigned char buffer[64 * 1024];
    // The running value passes from chunk to chunk, so the chunk size does not affect the result.
    // The complement must wait until after the last chunk.
    while (done < total) {
        const qint64 want = std::min<qint64>(sizeof buffer, total - done);
        const qint64 got = file.read(buffer, want);
        if (got <= 0)
            break;
        v = Walk(v, buffer, size_t(got));
        done += got;
    }
    if (standard)
        v = ~v;
    if (length)
        *length = total;
    if (value)
        *value = v;
    return done == total;
}
