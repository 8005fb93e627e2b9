#include "link/ReaderTransport.h"

#include "link/Procedures.h"
#include "link/ReaderFrames.h"
#include "link/TagMailbox.h"

#include <algorithm>
#include <string>
#include <utility>

ReaderTransport::ReaderTransport(std::unique_ptr<HidDevice> device, const DetectorTimings& timings, Event& abort,
                                 RetryGuard beforeRetry)
    : m_timings(timings)
    , m_abort(abort)
    , m_beforeRetry(std::move(beforeRetry))
    , m_device(std::move(device))
{
}

// ---- The device ---------------------------------------------------------------------------------

bool ReaderTransport::Open()
{
    return m_device && (m_device->IsOpen() || m_device->Open());
}

void ReaderTransport::FlushInput()
{
    if (m_device)
        m_device->FlushInput();
}

bool ReaderTransport::Wait(int ms)
{
    return m_clock.Wait(ms / 1000.0, nullptr, &m_abort);
}

// ---- Frames -------------------------------------------------------------------------------------

bool ReaderTransport::SendFrame(const uint8_t* frame, size_t length)
{
    if (m_abort.isSet() || !m_device)
        return false;
    const bool written = m_device->Write(frame, int(length)) >= 0;
    // A ProtocolSelect switches the field (protocol 0 off, any other on); a failed write leaves
    // it unknown, and the next look switches it on again.
    if (length >= 4 && frame[0] == 0x01 && frame[1] == 0x02)
        m_fieldOn.store(written && frame[3] != 0);
    return written;
}

bool ReaderTransport::ReadReaderAnswer(bool delayAfter, int timeoutMs)
{
    if (m_abort.isSet())
        return false;
    m_answer.fill(0);
    if (!m_device)
        return false;
    const std::string report = m_device->Read(timeoutMs);
    if (report.empty())
        return false;
    const size_t copied = std::min(report.size() - 1, m_answer.size() - 1);
    std::copy_n(reinterpret_cast<const uint8_t*>(report.data()) + 1, copied, m_answer.begin());
    if (delayAfter)
        Wait(m_timings.answerDelayMs);
    return true;
}

bool ReaderTransport::IsTagResponse(uint8_t length) const
{
    return m_answer[0] == ReaderFrame::ResultTagResponse && m_answer[1] == length;
}

bool ReaderTransport::SwitchField(bool on)
{
    return SendAndRead(on ? ReaderFrame::FieldOn : ReaderFrame::FieldOff, false, m_timings.readerAnswerTimeoutMs);
}

bool ReaderTransport::WriteTagBlock(const uint8_t data[4], int block)
{
    const ReaderFrame::Block frame = ReaderFrame::WriteSingleBlock(uint8_t(block), data);
    for (int attempt = 0; attempt < m_timings.writeTries; ++attempt) {
        if (attempt > 0 && m_beforeRetry && !m_beforeRetry())
            return false;
        if (m_abort.isSet() || !SendFrame(frame))
            continue;
        if (!ReadReaderAnswer(true, m_timings.readerAnswerTimeoutMs))
            Wait(m_timings.retryDelayMs);
        else if (IsTagResponse(ReaderFrame::WriteAnswerLength))
            return true;
    }
    return false;
}

bool ReaderTransport::ReadTagBlocks(int group, bool bootloader)
{
    const ReaderFrame::Block frame = ReaderFrame::ReadMultipleBlocks(uint8_t(group));
    bool answered = true;
    for (int attempt = 0; attempt < m_timings.readTries; ++attempt) {
        // A tag that did not answer may have been replaced: its blocks are not read from another.
        if (!answered && m_beforeRetry && !m_beforeRetry())
            return false;
        if (m_abort.isSet() || !SendAndRead(frame, true, m_timings.readerAnswerTimeoutMs))
            return false;
        if (IsTagResponse(ReaderFrame::ReadAnswerLength)) {
            if (group != 0)
                return true;
            const uint8_t* tag = m_answer.data() + ReaderFrame::ReadDataOffset;
            if (bootloader)
                return tag[0] == BootloaderReadyMark[0] && tag[1] == BootloaderReadyMark[1];
            if (tag[TagMailbox::ReadyMarkOffset] == TagMailbox::ReadyMark)
                return true;
            // A running bootloader shows its answer pattern and never the ready mark: the group
            // is handed over as read, for the caller to tell.
            if (std::equal(BootloaderPattern::Answer.begin(), BootloaderPattern::Answer.end(), tag))
                return true;
            answered = true;
        } else {
            answered = false;
        }
        if (attempt + 1 < m_timings.readTries)
            Wait(m_timings.retryDelayMs);
    }
    return false;
}

int ReaderTransport::CheckReader()
{
    for (uint8_t command : ReaderFrame::ControllerCommands) {
        if (!SendAndRead(ReaderFrame::ControllerCommand(command), true, m_timings.readerAnswerTimeoutMs))
            return 0;
    }
    if (!SendAndRead(ReaderFrame::Echo(), true, m_timings.readerAnswerTimeoutMs))
        return 0;
    return m_answer[0] == ReaderFrame::ResultEcho ? 1 : 2;
}

int ReaderTransport::GetTagSystemInfo(TagLook* look)
{
    bool answered = false;
    const TagLook found = SendGetSystemInformation(true, &answered);
    if (!answered)
        return 0;
    if (look != nullptr)
        *look = found;
    return found.kind == TagLook::Tag ? 1 : 2;
}

TagLook ReaderTransport::LookAtTag()
{
    // Only a tag in the field answers. A command's attempt has switched the field on already;
    // the idle watch switches it on once after a command switched it off, and leaves it on as
    // the presence monitor does, so that the detector is not woken at every look.
    if (!m_fieldOn.load()) {
        if (!SwitchField(true))
            return {};
        Wait(m_timings.answerDelayMs);
    }
    const TagLook look = SendGetSystemInformation(false);
    // The field may have gone off behind the session's back (a reader that restarted): the
    // next look switches it on again.
    if (look.kind == TagLook::NoAnswer)
        m_fieldOn.store(false);
    return look;
}

TagLook ReaderTransport::SendGetSystemInformation(bool delayAfter, bool* answered)
{
    // The presence monitor's checks and every look of the watch send this one frame.
    const bool read = SendAndRead(ReaderFrame::GetSystemInformation(), delayAfter, m_timings.readerAnswerTimeoutMs);
    if (answered != nullptr)
        *answered = read;
    return read ? DetectorWatch::LookOfAnswer(m_answer) : TagLook{};
}
