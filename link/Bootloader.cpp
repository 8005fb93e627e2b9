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

// One log download on its procedure thread: the steps LogReadThread takes in order, and what they
// find on the way. Only the procedure's thread touches it. A step that cannot go on leaves through
// LeaveProcedure(0); the end stage tells a stop, a detector gone and a failed link apart.
struct CNFC_Device::LogReadRun {
    explicit LogReadRun(CNFC_Device& device);

    // ---- Steps, in the order LogReadThread takes them
    // The records of an earlier download go.
    void Begin();
    // Reads the detector's device information (its firmware tells the log's format), its sensor
    // types unless the session has them, and the log's position.
    void ReadTheDetector();
    // The link takes the download's delays; the detector is woken into its bootloader.
    void WakeTheBootloader();
    // The pages of the log area: those after the position, then those up to it (read forward),
    // or those before it, then those from the area's end down to it (read backward).
    void ReadThePages();
    // Every page was read: the download is done.
    void Done();

    // ---- End stage, whichever way the steps ended
    // A step left: a stop, a detector gone (its line is written) or a failed link.
    void SayWhyItEnded();
    // Leaving the bootloader is what gives the detector back: no stop cuts it. One that went
    // before it was asked to leave is asked when it lies there again.
    void GiveTheDetectorBack();

    // ---- A page
    // Reads one page, tried as often as the timings say, into the detector's records, and
    // hands it to the window.
    void ReadPage(int page);
    // Each page is read from the download's own detector: a lifted detector ends the download,
    // and one laid in its place is never read into its file.
    void LookForTheDetector();
    void HandToTheWindow(const QByteArray& answer, int page);

    CNFC_Device& session;
    int received = 0;   // pages read
    int result = 0;
    // The read's last word is said once the detector is given back: with it the read is over
    // and its pages' buttons come back, not a reconnect's wait later.
    QString endLine;
    LogKind endKind = LogError;
};

void CNFC_Device::LogReadThread()
{
    LogReadRun run(*this);
    {
        TimingRestorer timings(m_timings);
        run.Begin();
        try {
            run.ReadTheDetector();
            run.WakeTheBootloader();
            run.ReadThePages();
            run.Done();
        } catch (const ProcedureExit&) {
            run.SayWhyItEnded();
        }
        m_fields.logResult = run.result;
        run.GiveTheDetectorBack();
    }
    AddLogLine(run.endLine, run.endKind);
    EndProcedure(GOP_READ_LOG);
}

CNFC_Device::LogReadRun::LogReadRun(CNFC_Device& device)
    : session(device)
{
}

// ---- Steps --------------------------------------------------------------------------------------

void CNFC_Device::LogReadRun::Begin()
{
    std::lock_guard<std::mutex> lock(session.m_stateMutex);
    session.m_detector.logRecords.clear();
}

void CNFC_Device::LogReadRun::ReadTheDetector()
{
    if (!session.RefreshDeviceInfo(session.ProcedureDetector()) || session.StopAsked())
        LeaveProcedure(0);
    const int formatClass = LogArea::FormatClass(session.GetFirmwareVersion());
    bool typesRead;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        session.m_detector.logFormatClass = formatClass;
        session.m_detector.logInPageOrder = session.m_fields.logForward;
        typesRead = session.m_detector.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
    }
    session.m_fields.logAppend = !(session.GetManufacturerMode() && formatClass > 0);
    session.m_fields.logResult = 0;
    if (!typesRead && !session.PostAndWait(NfcCmd::GetSensStatus))
        LeaveProcedure(0);
    if (!session.PostAndWait(NfcCmd::GetLogPosition))
        LeaveProcedure(0);
}

void CNFC_Device::LogReadRun::WakeTheBootloader()
{
    session.m_timings.answerDelayMs = session.m_timings.logPostWriteDelayMs;
    session.m_timings.deviceWaitMs = session.m_timings.logDeviceWaitMs;
    if (!session.EnterBootloader(false)) {
        if (!session.Stopped() && session.ProcedureFault() == DetectorFault::None)
            session.AddLogLine(LoadStr(140), LogError);
        LeaveProcedure(0);
    }
}

void CNFC_Device::LogReadRun::ReadThePages()
{
    uint32_t position;
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        position = session.m_detector.logPosition;
    }
    // Clamped to the log area: an erased (FFFFFFFF) or garbage position must not send the
    // download over millions of pages, nor below the area.
    const int p = LogArea::PositionPage(position);
    struct Pass {
        int first, last, step;
    };
    const bool forward = session.m_fields.logForward;
    const Pass passes[2] = {
        forward ? Pass{p + 1, LogArea::LastPage, 1} : Pass{p - 1, LogArea::FirstPage, -1},
        forward ? Pass{LogArea::FirstPage, p, 1} : Pass{LogArea::LastPage, p, -1},
    };
    for (const Pass& pass : passes) {
        for (int page = pass.first; pass.step > 0 ? page <= pass.last : page >= pass.last; page += pass.step)
            ReadPage(page);
    }
}

void CNFC_Device::LogReadRun::Done()
{
    endLine = LoadStr(178);
    endKind = LogInfo;
    result = 1;
}

// ---- End stage ----------------------------------------------------------------------------------

void CNFC_Device::LogReadRun::SayWhyItEnded()
{
    if (session.Stopped()) {
        endLine = LoadStr(201);
        result = 2;
    } else if (session.ProcedureFault() != DetectorFault::None) {
        // The line that names why is written; the link did not fail.
        session.AddLogLine(LoadStr(179), LogError);
        result = 0;
    } else {
        session.AddLinkSample(false);
        endLine = LoadStr(179);
        result = 0;
    }
}

void CNFC_Device::LogReadRun::GiveTheDetectorBack()
{
    session.EnterCleanUp();
    if (!session.Reconnect() && session.m_bootloaderWoken && session.ProcedureFault() != DetectorFault::None)
        session.KeepLeaveForReturn(session.ProcedureDetector());
    session.PostProgress(SessionProgress::SetPos, 0, 0);
}

// ---- A page -------------------------------------------------------------------------------------

void CNFC_Device::LogReadRun::ReadPage(int page)
{
    if (session.Stopped())
        LeaveProcedure(0);
    LookForTheDetector();
    QByteArray answer;
    bool read = false;
    for (int attempt = 0; attempt < session.m_timings.logPageTries && !read; ++attempt) {
        bool crcFailed = false;
        read = session.ReadLogPage(page, answer, crcFailed);
        if (read)
            break;
        if (session.Stopped())   // a stopped read is no failure of the link
            LeaveProcedure(0);
        LookForTheDetector();
        session.AddLinkSample(false);
        if (crcFailed)
            session.AddLogLine(LoadStr(176).replace(QStringLiteral("%u"), QString::number(received + 1)),
                               LogManufacturerError);
    }
    if (!read)
        LeaveProcedure(0);
    ++received;
    QString line = LoadStr(177);
    line.replace(line.indexOf(QStringLiteral("%u")), 2, QString::number(received));
    line.replace(QStringLiteral("%u"), QString::number(LogArea::AnnouncedPages));
    session.AddLogLine(line, LogPlain);
    {
        std::lock_guard<std::mutex> lock(session.m_stateMutex);
        AnswerDecoders::DecodeLogPage(answer, page, session.m_detector);
    }
    HandToTheWindow(answer, page);
    session.AddLinkSample(true);
}

void CNFC_Device::LogReadRun::LookForTheDetector()
{
    if (!session.WatchProcedureDetector())
        LeaveProcedure(0);
}

void CNFC_Device::LogReadRun::HandToTheWindow(const QByteArray& answer, int page)
{
    if (!IsWindow(session.m_owner))
        return;
    auto command = std::make_unique<CNFC_Command>();
    command->device = &session;
    command->code = NfcCmd::LogPage;
    command->answer = answer;
    command->pageNumber = page;
    command->result = 1;
    PostMessage(session.m_owner, WM_MV_COMMAND_DONE, WPARAM(&session), std::move(command));
}
