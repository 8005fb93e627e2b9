/*
 * Walks a HID report descriptor item by item and adds up the bits of each input and output report.
 * Global items change the current size, count and id; a main Input or Output item adds size times
 * count to the total of the current id. At the end the longest total per direction becomes a byte
 * length that includes the id byte.
 */
#include "link/HidReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Item types and tags of the HID report descriptor.
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;
constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kMaxPushDepth = 32;
// The bits of 65535 bytes. Clamping both factors to it keeps their product far inside 64 bits,
// whatever 32-bit values the descriptor holds.
constexpr uint64_t kBitLimit = 65535ULL * 8;

struct Globals {
    uint64_t reportSize = 0;
    uint64_t reportCount = 0;
    uint32_t reportId = 0;
};

uint16_t longestInBytes(const std::map<uint32_t, uint64_t>& bitsById)
{
    uint64_t longest = 0;
    for (const auto& [id, bits] : bitsById)
        longest = std::max(longest, (bits + 7) / 8);
    // No entry means no report in this direction, which must stay 0 and not become 1 for the id
    // byte.
    if (bitsById.empty())
        return 0;
    // Bits are rounded up to bytes first: 8 bits times 63 fields is 504 bits, 63 bytes, and 64
    // with the id.
    return static_cast<uint16_t>(std::min<uint64_t>(longest + 1, 65535));
}

} // namespace

HidReportLengths ParseHidReportLengths(const uint8_t* descriptor, size_t size)
{
    HidReportLengths lengths;
    if (descriptor == nullptr)
        return lengths;

    Globals globals;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> inputBits;
    std::map<uint32_t, uint64_t> outputBits;

    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix) {
            if (pos + 1 >= size)
                break;
            // A long item is prefix, data size, tag and data, so a data size of 5 skips 8 bytes. A
            // skip past the end simply ends the loop.
            pos += 3 + descriptor[pos + 1];
            continue;
        }
        // The two low bits give the data size, where 3 stands for 4 bytes. Prefix 0x75 has 1 data
        // byte, type 1 and tag 7, a Report Size.
        const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + dataSize > size)
            break;
        uint32_t value = 0;
        // Data is little-endian: the bytes 0x00 0x01 give 256.
        for (size_t i = 0; i < dataSize; ++i)
            value |= static_cast<uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
            std::map<uint32_t, uint64_t>& bits = tag == kMainInput ? inputBits : outputBits;
            const uint64_t added = std::min(
                std::min(globals.reportSize, kBitLimit) * std::min(globals.reportCount, kBitLimit), kBitLimit);
            // Fields with the same id add up across items, even when other ids come between them.
            // Items before the first Report ID count under id 0.
            uint64_t& total = bits[globals.reportId];
            total = std::min(total + added, kBitLimit);
        } else if (type == kTypeGlobal) {
            switch (tag) {
            case kGlobalReportSize:
                globals.reportSize = value;
                break;
            case kGlobalReportCount:
                globals.reportCount = value;
                break;
            case kGlobalReportId:
                globals.reportId = value;
                lengths.numbered = true;
                break;
            case kGlobalPush:
                if (stack.size() < kMaxPushDepth)
                    stack.push_back(globals);
                break;
            case kGlobalPop:
                // A pop without a matching push leaves the current values unchanged.
                if (!stack.empty()) {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    lengths.input = longestInBytes(inputBits);
    lengths.output = longestInBytes(outputBits);
    return lengths;
}
