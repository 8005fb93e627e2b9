#pragma once
// The simulated detector's NFC tag: an ISO/IEC 15693 tag of 256 blocks of 4 bytes, with a UID
// that begins E0 02, and the hook through which the detector's firmware behind the tag learns
// that a reader's RF field came on (its wake-up) or went off.
//
// Threads: every operation may be called from any thread; one mutex guards the memory and the
// firmware pointer. The dock's front end reads and writes blocks on the thread that writes the
// output report; the firmware may work on that thread or on one of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SimTag;

// The detector behind the tag. The dock calls it on the thread that switched the field (the
// writer of the ProtocolSelect report, or the caller of lay, lift or unplug), never while it
// holds a lock of its own, so the firmware may read and write the tag, take its time, or hand
// the work to a thread of its own. It must not destroy the tag or the dock from inside a call.
class SimTagFirmware {
public:
    virtual ~SimTagFirmware() = default;
    // The RF field came on while the tag lies in it (the field was switched on, or the tag was
    // laid on a dock whose field is on): the detector wakes and processes the request image.
    virtual void fieldOn(SimTag& tag) = 0;
    // The field went off, or the tag left it (lifted, dock unplugged).
    virtual void fieldOff(SimTag& tag) { (void)tag; }
    // A reader is about to read blocks firstBlock .. firstBlock + blockCount - 1: the detector
    // may finish an answer that it has been working on (its ready mark), so that a reader that
    // polls sees it appear. Unlike the field hooks this one runs while the dock holds its lock
    // (on the thread that writes the read request): it may read and write the tag, never the dock.
    virtual void beforeRead(SimTag& tag, int firstBlock, int blockCount)
    {
        (void)tag;
        (void)firstBlock;
        (void)blockCount;
    }
    // A reader wrote one block (Write Single Block) while the tag lies in the field: the
    // detector learns of it as a real tag's write interrupt tells it. Runs while the dock holds
    // its lock, like beforeRead: it may read and write the tag, never the dock.
    virtual void afterWrite(SimTag& tag, int block)
    {
        (void)tag;
        (void)block;
    }
};

class SimTag {
public:
    static constexpr int BlockCount = 256;
    static constexpr int BlockSize = 4;
    static constexpr size_t MemorySize = static_cast<size_t>(BlockCount) * BlockSize;
    // Answered by Get System Information.
    static constexpr uint8_t Dsfid = 0x00;
    static constexpr uint8_t Afi = 0x00;
    static constexpr uint8_t IcReference = 0x01;

    using Uid = std::array<uint8_t, 8>;   // most significant byte first: E0 02 ...
    using Block = std::array<uint8_t, BlockSize>;

    // E0 (ISO/IEC 15693), 02 (manufacturer), 4D 56, then the serial, most significant first.
    static Uid MakeUid(uint32_t serial);

    explicit SimTag(const Uid& uid = MakeUid(1));
    SimTag(const SimTag&) = delete;
    SimTag& operator=(const SimTag&) = delete;

    const Uid& uid() const { return m_uid; }

    // Out-of-range blocks read as zeros and are not written (false).
    Block readBlock(int block) const;
    bool writeBlock(int block, const Block& data);

    // Byte access for the firmware's image work; ranges are clipped to the memory, and a write
    // that does not fit whole is refused (false) without writing anything.
    std::vector<uint8_t> read(size_t offset, size_t length) const;
    bool write(size_t offset, const uint8_t* data, size_t length);
    std::array<uint8_t, MemorySize> snapshot() const;
    void clear();

    void setFirmware(std::shared_ptr<SimTagFirmware> firmware);
    std::shared_ptr<SimTagFirmware> firmware() const;

private:
    const Uid m_uid;
    mutable std::mutex m_mutex;
    std::array<uint8_t, MemorySize> m_memory{};
    std::shared_ptr<SimTagFirmware> m_firmware;
};
