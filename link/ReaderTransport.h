#pragma once
// ReaderTransport: the reader's frames over one HID interface of a dock station, beneath the
// detector session. It owns the HidDevice, the last reader answer and what the last field
// switch left, and carries out the frame operations: the field switch, a tag block write, a
// group read, the reader check (controller commands and echo) and Get System Information, as
// the frames of ReaderFrames.h give them. The mailbox exchange of a command runs on it
// (MailboxExchange.h); the bootloader's procedures send their frames through it.
//
// It decides nothing about the detector. Before the next try of a block write or group read
// that failed it asks its retry guard, where the session looks for the detector it exchanges
// for (a tag that did not answer may be another's now); the guard's false ends the operation
// as failed. Tries, delays and time-outs come from the owner's timings record, read at each
// use: the log download and the firmware update change some of them for their run.
//
// Threads: not safe for concurrent use. The reader lock (Lock) serialises the threads that
// exchange through the transport (the session's worker per attempt, the presence monitor per
// check, a procedure per step); every other operation expects its caller to hold it. The
// timings record and the abort event are the owner's and outlive the transport; the abort
// event may be set from any thread, and every send, read and wait looks at it. The retry
// guard runs on the calling thread, the reader lock held.

#include "link/DetectorTimings.h"
#include "link/DetectorWatch.h"
#include "link/HidDevice.h"

#include "framework/core/RealtimeObject.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ReaderTransport {
public:
    // The reader answer: the input report without its id byte.
    using ReaderAnswer = std::array<uint8_t, 64>;
    // Asked before the next try of a block write or group read that failed: true to try again.
    using RetryGuard = std::function<bool()>;

    // The bootloader's two-byte ready mark at tag bytes 0..1 of a group-0 read. The protocol
    // leaves the value to the two sides; this is the project's choice, which the simulated
    // bootloader repeats in its own copy.
    static constexpr uint8_t BootloaderReadyMark[2] = {0xA5, 0x5A};

    // device may be null (a session without a reader): every exchange then fails. Without a
    // retry guard every try is made.
    ReaderTransport(std::unique_ptr<HidDevice> device, const DetectorTimings& timings, Event& abort,
                    RetryGuard beforeRetry = {});
    ReaderTransport(const ReaderTransport&) = delete;
    ReaderTransport& operator=(const ReaderTransport&) = delete;

    // ---- The device ---------------------------------------------------------------------------

    bool HasDevice() const { return m_device != nullptr; }
    // The reader lock; any thread.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }
    // Opens the interface unless it is open; false without a device or when it cannot be opened.
    bool Open();
    // Drains the reader answers that came after their reader gave up.
    void FlushInput();
    const DetectorTimings& Timings() const { return m_timings; }
    // Waits ms milliseconds; false when the abort event ended the wait early.
    bool Wait(int ms);

    // ---- Frames -------------------------------------------------------------------------------

    // Sends a frame as given (abort checked first); false on abort or a failed write. A
    // ProtocolSelect sets what FieldOn tells.
    bool SendFrame(const uint8_t* frame, size_t length);
    template <size_t N>
    bool SendFrame(const std::array<uint8_t, N>& frame)
    {
        return SendFrame(frame.data(), N);
    }
    // Reads one reader answer into Answer() (zeroed first); with delayAfter waits the answer
    // delay afterwards. False on abort or when the device gives no report at all (no device, not
    // open); a time-out leaves zeros and counts as read.
    bool ReadReaderAnswer(bool delayAfter, int timeoutMs);
    // SendFrame, then ReadReaderAnswer: false when either fails.
    template <size_t N>
    bool SendAndRead(const std::array<uint8_t, N>& frame, bool delayAfter, int timeoutMs)
    {
        return SendFrame(frame.data(), N) && ReadReaderAnswer(delayAfter, timeoutMs);
    }
    // The last reader answer.
    const ReaderAnswer& Answer() const { return m_answer; }
    // The last answer is the tag's response with this length byte (ReaderFrame::WriteAnswerLength
    // answers a block write, ReadAnswerLength a group read).
    bool IsTagResponse(uint8_t length) const;

    // The 5-byte ProtocolSelect that switches the field on or off, and its answer (no delay).
    bool SwitchField(bool on);
    // Whether the field is on as the last ProtocolSelect sent left it; a failed write leaves it
    // off, as does a look that got no answer (the reader may have restarted).
    bool FieldOn() const { return m_fieldOn.load(); }

    // Write Single Block with up to writeTries tries; true on an 80 04 answer. A try whose
    // answer did not come waits the retry delay; every try after the first asks the retry guard.
    bool WriteTagBlock(const uint8_t data[4], int block);
    // Read Multiple Blocks of one group of eight into Answer(); group 0 must carry the
    // answer-ready mark (in bootloader mode the bootloader's ready mark), or, outside bootloader
    // mode, a running bootloader's answer pattern (BootloaderPattern::Answer), which is taken as
    // read for the caller to tell: it never turns into an answer. Up to readTries tries,
    // retryDelayMs apart; a try after one the tag did not answer asks the retry guard first. A
    // reader that gives no answer at all ends it at once.
    bool ReadTagBlocks(int group, bool bootloader);

    // The controller commands, then the echo: 1 the reader echoes, 2 another or no answer, 0
    // failed (abort, write or read failure).
    int CheckReader();
    // Get System Information with the answer delay after it: 1 a detector's tag (its UID in
    // look), 2 another or no tag, 0 no reader answer came (or the frame could not be written).
    int GetTagSystemInfo(TagLook* look = nullptr);
    // One look at the tag without the delay after it: the field is switched on first (and the
    // answer delay waited) when it is off; a look without an answer marks it off. NoAnswer when
    // the reader did not answer.
    TagLook LookAtTag();

private:
    // The one sender of Get System Information; answered is false when no reader answer came.
    TagLook SendGetSystemInformation(bool delayAfter, bool* answered = nullptr);

    const DetectorTimings& m_timings;
    Event& m_abort;
    const RetryGuard m_beforeRetry;
    const CRealtimeObject m_clock;   // the waits
    std::unique_ptr<HidDevice> m_device;
    ReaderAnswer m_answer{};
    std::atomic<bool> m_fieldOn{false};
    std::mutex m_mutex;
};
