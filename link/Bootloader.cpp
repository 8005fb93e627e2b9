// The detector's bootloader: entering it, and the log download that reads the log area of the
// detector's flash through it page by page.

#include "link/NfcDevice.h"
#include "link/ProcedureSupport.h"

#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"
#include "link/ReaderFrames.h"

#include "framework/core/Crc32.h"
#include "framework/core/LanguageTable.h"

#include <algorithm>

namespace {

// The answer array of one page: the tag image shifted by three bytes, as for commands.
constexpr int kPageAnswerBytes = 548;
constexpr int kPageGroups = 16;
constexpr int kPageProgressSteps = 6;

LPARAM Range(int low, int high)
{
    return LPARAM((uint32_t(high & 0xFFFF) << 16) | uint32_t(low & 0xFFFF));
}

} // namespace

bool CNFC_Device::IsBootloaderAnswer() const
{
    const uint8_t* tag = m_reader.Answer().data() + ReaderFrame::ReadDataOffset;
    return m_reader.IsTagResponse(ReaderFrame::ReadAnswerLength)
        && std::equal(BootloaderPattern::Answer.begin(), BootloaderPattern::Answer.end(), tag);
}

bool CNFC_Device::EnterBootloader(bool acceptCurrent)
{
    const auto reader = m_reader.Lock();
    m_reader.FlushInput();
    AddLogLine(LoadStr(180), LogPlain);
    // A bootloader that answers already is taken only when it is the procedure's detector's:
    // another one left in its bootloader may lie there now.
    if (acceptCurrent && IsBootloaderAnswer()) {
        if (!WatchProcedureDetector(true))
            return false;
        m_bootloaderWoken = true;
        m_reader.SwitchField(false);
        AddLogLine(LoadStr(181), LogInfo);
        return true;
    }
    if (!m_reader.SwitchField(true))
        return false;
    const ReaderFrame::Block wake = ReaderFrame::WriteSingleBlock(0, BootloaderPattern::Wake.data());
    const ReaderFrame::Block look = ReaderFrame::ReadMultipleBlocks(0);
    for (int round = 0; round < m_timings.bootloaderWakeRounds; ++round) {
        if (m_abort.isSet())
            return false;
        // The wake request goes only to the procedure's own detector: another one laid in its
        // place would be taken into its bootloader.
        if (!WatchProcedureDetector(true))
            return false;
        // From the first request on, the detector may run its bootloader: whatever ends the
        // procedure, it is asked to leave it.
        m_bootloaderWoken = true;
        if (!m_reader.SendAndRead(wake, false, m_timings.bootloaderAnswerTimeoutMs))
            return false;
        if (m_reader.IsTagResponse(ReaderFrame::WriteAnswerLength)) {
            Wait(m_timings.bootloaderWakePauseMs);
            if (!m_reader.SendAndRead(look, false, m_timings.bootloaderAnswerTimeoutMs))
                return false;
            if (IsBootloaderAnswer()) {
                m_reader.SwitchField(false);
                AddLogLine(LoadStr(181), LogInfo);
                AddLinkSample(true);
                return true;
            }
        } else {
            // The tag did not take the request: when it is no longer this detector's, the next
            // wake request would reach another one.
            if (!WatchProcedureDetector(true))
                return false;
            Wait(m_timings.bootloaderRetryPauseMs);
        }
    }
    return false;
}

bool CNFC_Device::StartLogRead(const Detector& meant)
{
    return BeginProcedure(GOP_READ_LOG, meant, [this] { LogReadThread(); });
}

bool CNFC_Device::ReadLogPage(int page, QByteArray& answer, bool& crcFailed)
{
    crcFailed = false;
    const auto reader = m_reader.Lock();
    const int timeout = m_timings.readerAnswerTimeoutMs;
    if (m_abort.isSet() || !m_reader.SwitchField(true))
        return false;
    const uint32_t address = LogArea::PageAddress(page);
    const uint8_t a[4] = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)};
    Wait(m_timings.answerDelayMs);
    PostProgress(SessionProgress::SetRange, 0, Range(0, kPageProgressSteps));

    const uint8_t low[4] = {0, 0, a[0], a[1]};
    const uint8_t high[4] = {a[2], a[3], 0, 0};
    if (!m_reader.WriteTagBlock(low, 0))
        return false;
    PostProgress(SessionProgress::SetPos, 1, 0);
    if (!m_reader.WriteTagBlock(high, 1))
        return false;
    PostProgress(SessionProgress::SetPos, 2, 0);
    const uint8_t request[4] = {BootloaderFrame::ReadRequest[0], BootloaderFrame::ReadRequest[1], a[0], a[1]};
    const ReaderFrame::Block requestFrame = ReaderFrame::WriteSingleBlock(0, request);
    if (!m_reader.SendAndRead(requestFrame, false, timeout))
        return false;
    Wait(m_timings.answerDelayMs);
    PostProgress(SessionProgress::SetPos, 3, 0);

    // The field cycle makes the bootloader fetch the page into the tag.
    if (!m_reader.SwitchField(false))
        return false;
    Wait(m_timings.logFieldOffWaitMs);
    PostProgress(SessionProgress::SetPos, 4, 0);
    if (!m_reader.SwitchField(true))
        return false;
    Wait(m_timings.deviceWaitMs);
    PostProgress(SessionProgress::SetPos, 5, 0);

    answer = QByteArray(kPageAnswerBytes, '\0');
    for (int group = 0; group < kPageGroups; ++group) {
        if (!m_reader.ReadTagBlocks(group, true))
            return false;
        std::copy_n(m_reader.Answer().begin() + ReaderFrame::ReadDataOffset, ReaderFrame::GroupBytes,
                    answer.begin() + qsizetype(TagMailbox::AnswerArrayShift + ReaderFrame::GroupBytes * size_t(group)));
    }
    PostProgress(SessionProgress::SetPos, 6, 0);

    const size_t pageAt = TagMailbox::AnswerArrayShift + LogArea::PageTagOffset;
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer.constData());
    const uint32_t crc = g_crc32.Calc(bytes + pageAt, size_t(LogArea::PageBytes));
    const uint8_t* stored = bytes + pageAt + LogArea::PageBytes;
    const uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16
        | uint32_t(stored[3]) << 24;
    if (crc != expected) {
        crcFailed = true;
        return false;
    }
    PostProgress(SessionProgress::SetPos, kPageProgressSteps, 0);
    m_reader.SwitchField(false);
    return true;
}

void CNFC_Device::LogReadThread()
{
    int result = 0;
    // The read's last word is said once the detector is given back: with it the read is over
    // and its pages' buttons come back, not a reconnect's wait later.
    QString endLine;
    LogKind endKind = LogError;
    {
        TimingRestorer timings(m_timings);
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_detector.logRecords.clear();
        }
        try {
            if (!RefreshDeviceInfo(ProcedureDetector()) || StopAsked())
                LeaveProcedure(0);
            const int formatClass = LogArea::FormatClass(GetFirmwareVersion());
            bool typesRead;
            {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                m_detector.logFormatClass = formatClass;
                m_detector.logInPageOrder = m_fields.logForward;
                typesRead = m_detector.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
            }
            m_fields.logAppend = !(GetManufacturerMode() && formatClass > 0);
            m_fields.logResult = 0;
            if (!typesRead && !PostAndWait(NfcCmd::GetSensStatus))
                LeaveProcedure(0);
            if (!PostAndWait(NfcCmd::GetLogPosition))
                LeaveProcedure(0);
            m_timings.answerDelayMs = m_timings.logPostWriteDelayMs;
            m_timings.deviceWaitMs = m_timings.logDeviceWaitMs;
            if (!EnterBootloader(false)) {
                if (!Stopped() && ProcedureFault() == DetectorFault::None)
                    AddLogLine(LoadStr(140), LogError);
                LeaveProcedure(0);
            }

            uint32_t position;
            {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                position = m_detector.logPosition;
            }
            // Clamped to the log area: an erased (FFFFFFFF) or garbage position must not send
            // the download over millions of pages, nor below the area.
            const int p = LogArea::PositionPage(position);
            struct Pass {
                int first, last, step;
            };
            const Pass passes[2] = {
                m_fields.logForward ? Pass{p + 1, LogArea::LastPage, 1} : Pass{p - 1, LogArea::FirstPage, -1},
                m_fields.logForward ? Pass{LogArea::FirstPage, p, 1} : Pass{LogArea::LastPage, p, -1},
            };
            int received = 0;
            for (const Pass& pass : passes) {
                for (int page = pass.first; pass.step > 0 ? page <= pass.last : page >= pass.last; page += pass.step) {
                    if (Stopped())
                        LeaveProcedure(0);
                    // Each page is read from the download's own detector: a detector laid in
                    // its place since is never read into its file.
                    if (!WatchProcedureDetector())
                        LeaveProcedure(0);
                    QByteArray answer;
                    bool read = false;
                    for (int attempt = 0; attempt < m_timings.logPageTries && !read; ++attempt) {
                        bool crcFailed = false;
                        read = ReadLogPage(page, answer, crcFailed);
                        if (read)
                            break;
                        if (Stopped())   // a stopped read is no failure of the link
                            LeaveProcedure(0);
                        // A lifted detector ends the download; another one laid is never read.
                        if (!WatchProcedureDetector())
                            LeaveProcedure(0);
                        AddLinkSample(false);
                        if (crcFailed)
                            AddLogLine(LoadStr(176).replace(QStringLiteral("%u"), QString::number(received + 1)),
                                       LogManufacturerError);
                    }
                    if (!read)
                        LeaveProcedure(0);
                    ++received;
                    QString line = LoadStr(177);
                    line.replace(line.indexOf(QStringLiteral("%u")), 2, QString::number(received));
                    line.replace(QStringLiteral("%u"), QString::number(LogArea::AnnouncedPages));
                    AddLogLine(line, LogPlain);
                    {
                        std::lock_guard<std::mutex> lock(m_stateMutex);
                        AnswerDecoders::DecodeLogPage(answer, page, m_detector);
                    }
                    if (IsWindow(m_owner)) {
                        auto command = std::make_unique<CNFC_Command>();
                        command->device = this;
                        command->code = NfcCmd::LogPage;
                        command->answer = answer;
                        command->pageNumber = page;
                        command->result = 1;
                        PostMessage(m_owner, WM_MV_COMMAND_DONE, WPARAM(this), std::move(command));
                    }
                    AddLinkSample(true);
                }
            }
            endLine = LoadStr(178);
            endKind = LogInfo;
            result = 1;
        } catch (const ProcedureExit&) {
            if (Stopped()) {
                endLine = LoadStr(201);
                result = 2;
            } else if (ProcedureFault() != DetectorFault::None) {
                // The line that names why is written; the link did not fail.
                AddLogLine(LoadStr(179), LogError);
                result = 0;
            } else {
                AddLinkSample(false);
                endLine = LoadStr(179);
                result = 0;
            }
        }
        m_fields.logResult = result;
        // Leaving the bootloader is what gives the detector back: no stop cuts it. One that
        // went before it was asked to leave is asked when it lies there again.
        EnterCleanUp();
        if (!Reconnect() && m_bootloaderWoken && ProcedureFault() != DetectorFault::None)
            KeepLeaveForReturn(ProcedureDetector());
        PostProgress(SessionProgress::SetPos, 0, 0);
    }
    AddLogLine(endLine, endKind);
    EndProcedure(GOP_READ_LOG);
}
