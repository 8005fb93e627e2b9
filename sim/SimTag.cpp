/*
 * Keeps the tag's memory as one flat array of 1024 bytes, reached by block or by byte range. Each
 * operation on it takes the mutex once and calls no other locking method, since the mutex is not
 * recursive. A single call is therefore atomic, but a sequence of calls is not.
 */
#include "sim/SimTag.h"

#include <algorithm>
#include <utility>

SimTag::Uid SimTag::MakeUid(uint32_t serial)
{
    // Serial 1001 (0x3E9) gives E0 02 4D 56 00 00 03 E9.
    return {0xE0, 0x02, 0x4D, 0x56,
            static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
            static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
}

SimTag::SimTag(const Uid& uid)
    : m_uid(uid)
{
}

SimTag::Block SimTag::readBlock(int block) const
{
    Block data{};
    if (block < 0 || block >= BlockCount)
        return data;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Block 5 is bytes 20 to 23.
    std::copy_n(m_memory.begin() + block * BlockSize, BlockSize, data.begin());
    return data;
}

bool SimTag::writeBlock(int block, const Block& data)
{
    if (block < 0 || block >= BlockCount)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy(data.begin(), data.end(), m_memory.begin() + block * BlockSize);
    return true;
}

std::vector<uint8_t> SimTag::read(size_t offset, size_t length) const
{
    if (offset >= MemorySize)
        return {};
    // The offset is below MemorySize here, so the subtraction cannot wrap; offset 1020 with length
    // 10 yields 4 bytes.
    length = std::min(length, MemorySize - offset);
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<uint8_t>(m_memory.begin() + offset, m_memory.begin() + offset + length);
}

bool SimTag::write(size_t offset, const uint8_t* data, size_t length)
{
    // Compares with the room left because offset + length could overflow. An empty write at offset
    // 1024 succeeds, even with null data.
    if (offset > MemorySize || length > MemorySize - offset || (data == nullptr && length > 0))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy_n(data, length, m_memory.begin() + offset);
    return true;
}

std::array<uint8_t, SimTag::MemorySize> SimTag::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memory;
}

void SimTag::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory.fill(0);
}

void SimTag::setFirmware(std::shared_ptr<SimTagFirmware> firmware)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmware = std::move(firmware);
}

std::shared_ptr<SimTagFirmware> SimTag::firmware() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Hands out a copy so that the caller runs the hooks after the mutex is released; they read
    // and write the tag and would otherwise deadlock.
    return m_firmware;
}
