/*
 * Builds output frames as fixed-size arrays, without state. Block frames keep their own 10 bytes;
 * the other builders run a short command through PadWithFiller.
 */
#include "link/ReaderFrames.h"

#include <algorithm>

namespace ReaderFrame {

Block WriteSingleBlock(uint8_t block, const uint8_t data[4])
{
    return {0x01, 0x04, 0x07, 0x02, 0x21, block, data[0], data[1], data[2], data[3]};
}

Block ReadMultipleBlocks(uint8_t group)
{
    // Group 3 starts at block 24; groups above 31 would wrap in the byte. The 07 requests eight
    // blocks, as the count is sent less one.
    return {0x01, 0x04, 0x04, 0x02, 0x23, static_cast<uint8_t>(group * 8), 0x07, 0x00, 0x00, 0x00};
}

Padded PadWithFiller(const uint8_t* frame, size_t length)
{
    Padded padded;
    padded.fill(Filler);
    // A frame longer than 64 bytes is cut, not written past the array.
    std::copy_n(frame, std::min(length, padded.size()), padded.begin());
    return padded;
}

Padded FieldSwitchPadded(bool on)
{
    const Short& frame = on ? FieldOn : FieldOff;
    return PadWithFiller(frame.data(), frame.size());
}

Padded GetSystemInformation()
{
    const uint8_t frame[] = {0x01, 0x04, 0x02, 0x02, 0x2B};
    return PadWithFiller(frame, sizeof frame);
}

Padded Echo()
{
    const uint8_t frame[] = {0x01, 0x55};
    return PadWithFiller(frame, sizeof frame);
}

Padded ControllerCommand(uint8_t command)
{
    const uint8_t frame[] = {0x02, command};
    return PadWithFiller(frame, sizeof frame);
}

} // namespace ReaderFrame
