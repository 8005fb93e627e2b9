#pragma once
// The host's side of a detector exchange, written here byte by byte rather than taken from the
// link's encoders, so that the simulated detector is checked against the protocol itself.

#include "sim/SimDetector.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

// A request image as a host writes it into the tag: header, code, data, CRC when asked, end mark.
inline std::vector<uint8_t> RequestImage(uint16_t code, const std::vector<uint8_t>& data, bool withCrc)
{
    std::vector<uint8_t> frame = data;
    if (withCrc && !data.empty()) {
        const uint32_t crc = SimDetector::Crc32(data.data(), data.size());
        for (int i = 0; i < 4; ++i)
            frame.push_back(uint8_t(crc >> (8 * i)));
    }
    const size_t l = frame.size();
    std::vector<uint8_t> image(((l + 24) / 4 + 1) * 4, 0);
    const uint8_t head[] = {0xE1, 0x40, 0xFF, 0x01, 0x03, uint8_t(l + 17), 0xD1, 0x01, uint8_t(l + 13), 'T', 0x02, 'e', 'n',
                            uint8_t(l + 6), 0, 0, 0, uint8_t(code), uint8_t(code >> 8), 1, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), image.begin());
    std::copy(frame.begin(), frame.end(), image.begin() + 23);
    image[23 + l] = 0xFE;
    return image;
}

