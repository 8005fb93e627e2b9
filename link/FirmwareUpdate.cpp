// The firmware update through the detector's bootloader, and the reconnect to the detector
// that follows all bootloader work.

#include "link/NfcDevice.h"
#include "link/ProcedureSupport.h"

#include "link/CommandCatalogue.h"
#include "link/ReaderFrames.h"

#include "framework/core/Crc32.h"
#include "framework/core/LanguageTable.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "The firmware file cannot be read or holds fewer than 4 bytes".
constexpr unsigned kImageUnreadableString = 12101;
// "The firmware file is too large for the detector".
constexpr unsigned kImageTooLargeString = 12102;
// "Firmware written, but the detector does not answer".
constexpr unsigned kNoAnswerAfterUpdateString = 12103;
// Why an update failed, for the group's line of the reader: the reader fell silent, the
// detector did not enter its bootloader, the flash was not erased, a block was not taken, the
// closing bytes were not written, the update was stopped.
constexpr unsigned kReaderSilentString = 12104;
constexpr unsigned kNoBootloaderString = 12105;
constexpr unsigned kNotErasedString = 12106;
constexpr unsigned kBlockRefusedString = 12107;
constexpr unsigned kClosingNotWrittenString = 12108;
constexpr unsigned kUpdateStoppedString = 12109;
// "The firmware file holds no version (no SWH mark): it is no firmware image", "The firmware
// file is not a regular file".
constexpr unsigned kImageWithoutVersionString = 12112;
constexpr unsigned kImageNotRegularString = 12113;
// "Detector %s is left in its bootloader without a working program: lay it on the dock again
// and flash it once more", and the same for one that lies there: "flash it once more".
constexpr unsigned kLeftAwayString = 12116;
constexpr unsigned kLeftHereString = 12117;
// "Прибор %s в режиме бутлоадера и не отвечает на команды: ...", "Прибор %s мог остаться в
// режиме бутлоадера, его программа цела: ...".
constexpr unsigned kFoundInBootloaderString = 12129;
constexpr unsigned kLeaveKeptString = 12130;

enum class ImageFile { Read, Unreadable, NotRegular, TooLarge };

// Reads the image whole. Only a regular file is opened: the open of a FIFO would wait for a
// writer, and a device may act on being opened. The file is looked at before the open and
// again through the open descriptor (it may have been replaced in between); the open itself
// does not wait (O_NONBLOCK, which changes nothing for a regular file's reads). A file larger
// than the flash takes is not read.
ImageFile ReadImageFile(const QString& path, QByteArray& image)
{
    image.clear();
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
        return ImageFile::Unreadable;
    if (!S_ISREG(info.st_mode))
        return ImageFile::NotRegular;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ImageFile::Unreadable;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ImageFile::NotRegular;
    }
    if (uint64_t(info.st_size) > uint64_t(FirmwareImage::MaximumBytes)) {
        ::close(fd);
        return ImageFile::TooLarge;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ImageFile::Unreadable;
    }
    // One byte more than allowed: a file that grew since it was looked at is still refused.
    image = file.read(qint64(FirmwareImage::MaximumBytes) + 1);
    return size_t(image.size()) > FirmwareImage::MaximumBytes ? ImageFile::TooLarge : ImageFile::Read;
}

} // namespace

// ---- Image helpers ------------------------------------------------------------------------------

QByteArray FirmwareImage::TaggedVersion(const QByteArray& image)
{
    qsizetype at = image.indexOf("SWH");
    if (at < 0 || at + 4 > image.size())
        return {};
    qsizetype end = image.indexOf('\0', at);
    if (end < 0)
        end = image.size();
    QByteArray text = image.mid(at, end - at);
    text.replace("SWH", "");
    text.replace("HWSSWL", ".");
    text.replace("LWS", "");
    text.replace(".", "");
    return text.size() >= 3 ? text.left(3) : QByteArray();
}

QByteArray FirmwareImage::VersionCharacters(const QByteArray& image)
{
    // A text too short for three characters has no rule of its own: the default stands.
    const QByteArray tagged = TaggedVersion(image);
    return tagged.isEmpty() ? QByteArray(DefaultVersion) : tagged;
}

bool FirmwareImage::HasVersion(const QByteArray& image)
{
    const QByteArray tagged = TaggedVersion(image);
    return !tagged.isEmpty() && std::all_of(tagged.begin(), tagged.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QByteArray FirmwareImage::BlockFrame(const QByteArray& image, uint16_t block)
{
    QByteArray frame(qsizetype(FrameBytes), '\0');
    frame[0] = char(BootloaderFrame::BlockRequest[0]);
    frame[1] = char(BootloaderFrame::BlockRequest[1]);
    frame[2] = char(block & 0xFF);
    frame[3] = char(block >> 8);
    const qsizetype from = qsizetype(BlockBytes) * block;
    if (from < image.size()) {
        const qsizetype length = std::min<qsizetype>(qsizetype(BlockBytes), image.size() - from);
        std::copy_n(image.constData() + from, length, frame.begin() + 4);
    }
    const uint32_t crc = g_crc32.Calc(frame.constData(), 4 + BlockBytes);
    for (int i = 0; i < 4; ++i)
        frame[qsizetype(4 + BlockBytes) + i] = char(crc >> (8 * i));
    return frame;
}

// ---- Update -------------------------------------------------------------------------------------

// One firmware update on its procedure thread: the steps FirmwareUpdateThread takes in order, and
// what they find on the way. Only the procedure's thread touches it. A step that cannot go on
// leaves through LeaveProcedure(0), with the reason for the group's line of the reader in the
// procedure's result text; the log pane has the details.
//
// Every step of the update is for the detector it was started for, and no other: each looks for
// it before it writes, and a step whose answer is not the one awaited looks again before anything
// more is written (the tag that did not answer may be another's now). The tag answers the look
// whether the detector runs its program or its bootloader: the look is its UID, which the
// bootloader does not change. A detector that went (lifted, or another one laid since) ends the
// update with that fault.
struct CNFC_Device::FirmwareUpdateRun {
    explicit FirmwareUpdateRun(CNFC_Device& device);

    // ---- Steps, in the order FirmwareUpdateThread takes them
    // The bar shows this update from its start: one refused at once must not keep the last
    // update's full bar. The link takes the update's delays.
    void Begin();
    // Reads the image whole, at once: later writes to the file cannot reach the update. An image
    // that fails its checks is refused with its path before anything on the reader is touched.
    void ReadImage();
    // Zeroes the tag's first two blocks and looks at the tag in the field.
    void ClearTheMailbox();
    void WakeTheBootloader();
    // The steps from here to the closing bytes hold the reader (FirmwareUpdateThread locks it).
    // Waits, in the field, for the bootloader's answer in the tag.
    void WaitForTheBootloader();
    // The erase request is written until the reader reports it written, then the tag is looked
    // at until the bootloader reports the erase done.
    void Erase();
    // Each frame of the image, the bar counting them.
    void WriteTheFrames();
    // The third version character into block 1, then the closing command with the first two
    // into block 0. The image is then whole in the detector (closed).
    void WriteTheClosingBytes();

    // ---- End stage, whichever way the steps ended
    // The image is in: only a detector that answers afterwards makes it a success, and no stop
    // cuts the wait for it.
    void SeeTheDetectorRunTheImage();
    // An update that ended before its closing bytes: its line says why.
    void SayWhyItEnded();
    // A detector whose program is whole is asked to leave its bootloader on its return; one
    // without its program is told, with how it is finished.
    void GiveBackOrTellWhatIsLeft();

    // ---- A frame
    // Tries the frame of block number n until the bootloader acknowledges it; not acknowledged
    // within the timings' rounds, the update fails.
    void WriteFrame(size_t n, size_t blocks);
    // One try: the frame's blocks, then its trigger in block 0, each after a look; true when
    // the bootloader acknowledged it.
    bool TryFrame(const uint8_t* bytes, size_t n, size_t blocks);
    // The tag read until it shows the acknowledgement of block number n.
    bool AwaitAcknowledgement(size_t n);

    // ---- What the steps share
    void Progress(UINT msg, WPARAM wParam, LPARAM lParam) const;
    // Ends the update with this reason.
    [[noreturn]] void Fail(unsigned reason);
    // Refuses the image: its line names the file.
    [[noreturn]] void Refuse(unsigned reason);
    // Returns while the update's detector lies there; else ends the update with its fault.
    void LookForTheDetector(bool readerLocked);
    // A step that failed: the fault of its detector when it went, else its own reason.
    [[noreturn]] void Failed(unsigned reason, bool readerLocked = true);
    // The reader's answer: the tag took a block write.
    bool Wrote() const;
    // The reader's answer: the tag's first bytes, read, are this mark.
    bool TagShows(const uint8_t (&mark)[2]) const;

    CNFC_Device& session;
    const HWND bar;
    const ReaderFrame::Block look;
    const ReaderFrame::Padded lookPadded;
    int timeout = 0;
    QByteArray image;
    QByteArray version;   // the three characters the closing bytes give the detector
    // Whether the reader was talked to: a file refused before that says nothing of the link.
    bool exchanged = false;
    bool stopped = false;
    bool closed = false;   // the whole image and its closing bytes are in
    int result = 0;
};

bool CNFC_Device::StartFirmwareUpdate(const Detector& meant)
{
    return BeginProcedure(GOP_FIRMWARE_UPDATE, meant, [this] { FirmwareUpdateThread(); });
}

void CNFC_Device::FirmwareUpdateThread()
{
    FirmwareUpdateRun run(*this);
    {
        TimingRestorer timings(m_timings);
        try {
            run.Begin();
            run.ReadImage();
            run.ClearTheMailbox();
            run.WakeTheBootloader();
            // From the bootloader's wait to the closing bytes the update holds the reader; a
            // step that leaves lets it go before the end stage.
            const auto reader = m_reader.Lock();
            run.WaitForTheBootloader();
            run.Erase();
            run.WriteTheFrames();
            run.WriteTheClosingBytes();
        } catch (const ProcedureExit&) {
            // Whichever step the stop made fail, the update was stopped, not failed.
            run.stopped = Stopped();
            if (run.stopped)
                m_fields.resultText = LoadStr(kUpdateStoppedString);
        }
        if (run.closed)
            run.SeeTheDetectorRunTheImage();
        else
            run.SayWhyItEnded();
        if (run.result != 1)
            run.GiveBackOrTellWhatIsLeft();
        m_fields.firmwareResult = run.result;
    }
    EndProcedure(GOP_FIRMWARE_UPDATE);
}

CNFC_Device::FirmwareUpdateRun::FirmwareUpdateRun(CNFC_Device& device)
    : session(device)
    , bar(device.m_fields.firmwareProgressBar)
    , look(ReaderFrame::ReadMultipleBlocks(0))
    , lookPadded(ReaderFrame::PadWithFiller(look.data(), look.size()))
{
}

// ---- Steps --------------------------------------------------------------------------------------

void CNFC_Device::FirmwareUpdateRun::Begin()
{
    Progress(SessionProgress::SetPos, 0, 0);
    session.m_fields.firmwareResult = 0;
    session.m_timings.retryDelayMs = session.m_timings.firmwareRetryDelayMs;
    session.m_timings.answerDelayMs = session.m_timings.firmwarePostWriteDelayMs;
}

void CNFC_Device::FirmwareUpdateRun::ReadImage()
{
    const ImageFile read = ReadImageFile(session.m_fields.firmwarePath, image);
    if (read == ImageFile::NotRegular)
        Refuse(kImageNotRegularString);
    if (read == ImageFile::TooLarge)
        Refuse(kImageTooLargeString);
    if (read != ImageFile::Read || size_t(image.size()) < FirmwareImage::MinimumBytes)
        Refuse(kImageUnreadableString);
    // The detector is given the version that the image names; a file without one is no image
    // of its program, and once erased the detector would have none that works.
    if (!FirmwareImage::HasVersion(image))
        Refuse(kImageWithoutVersionString);
    version = FirmwareImage::VersionCharacters(image);
}

void CNFC_Device::FirmwareUpdateRun::ClearTheMailbox()
{
    timeout = session.m_timings.readerAnswerTimeoutMs;
    exchanged = true;
    LookForTheDetector(false);
    const auto reader = session.m_reader.Lock();
    session.m_reader.FlushInput();
    const uint8_t zeros[4] = {0, 0, 0, 0};
    for (int block : {0, 1}) {
        const ReaderFrame::Block frame = ReaderFrame::WriteSingleBlock(uint8_t(block), zeros);
        if (!session.m_reader.SendAndRead(frame, false, timeout) || !Wrote())
            Failed(kReaderSilentString);
    }
    if (!session.m_reader.SwitchField(true) || !session.m_reader.SendAndRead(look, false, timeout))
        Failed(kReaderSilentString);
}

void CNFC_Device::FirmwareUpdateRun::WakeTheBootloader()
{
    if (!session.EnterBootloader(true))
        Failed(kNoBootloaderString, false);
}

void CNFC_Device::FirmwareUpdateRun::WaitForTheBootloader()
{
    if (!session.m_reader.SwitchField(true))
        Failed(kReaderSilentString);
    session.m_timings.answerDelayMs = session.m_timings.firmwareErasePostWriteDelayMs;
    session.AddLogLine(LoadStr(182), LogPlain);
    // The bootloader's wait and the erase's are long (a thousand rounds): a round that does not
    // find what it waits for looks, so that a detector that went ends the update within the
    // presence checks.
    for (int round = 0; round < session.m_timings.firmwareBootloaderRounds; ++round) {
        if (!session.m_reader.SendAndRead(look, false, timeout))
            Failed(kReaderSilentString);
        if (session.IsBootloaderAnswer())
            return;
        LookForTheDetector(true);
        session.Wait(session.m_timings.firmwarePollPauseMs);
    }
    Failed(kNoBootloaderString);
}

void CNFC_Device::FirmwareUpdateRun::Erase()
{
    const ReaderFrame::Block erase = ReaderFrame::WriteSingleBlock(0, BootloaderFrame::EraseRequest);
    LookForTheDetector(true);
    // From here the detector's program may be gone: whatever runs after the update is not
    // known yet, and the detector is left in its bootloader until an update of it completes.
    session.ForgetCrcFirmware();
    session.MarkInBootloader(session.ProcedureDetector(), session.m_fields.firmwarePath);
    if (!session.m_reader.SendFrame(erase))
        Failed(kReaderSilentString);
    bool arrived = false, erased = false;
    for (int round = 0; round < session.m_timings.firmwareEraseRounds; ++round) {
        if (!session.m_reader.ReadReaderAnswer(false, timeout))
            Failed(kReaderSilentString);
        if (Wrote())
            arrived = true;
        if (TagShows(BootloaderFrame::EraseDone)) {
            erased = true;
            break;
        }
        LookForTheDetector(true);
        session.Wait(session.m_timings.firmwarePollPauseMs);
        const bool sentNext = arrived ? session.m_reader.SendFrame(look) : session.m_reader.SendFrame(erase);
        if (!sentNext)
            Failed(kReaderSilentString);
    }
    if (!erased)
        Failed(kNotErasedString);
    session.AddLogLine(LoadStr(183), LogPlain);
}

void CNFC_Device::FirmwareUpdateRun::WriteTheFrames()
{
    const size_t blocks = FirmwareImage::BlockCount(size_t(image.size()));
    Progress(SessionProgress::SetRange, 0, LPARAM(uint32_t(blocks & 0xFFFF) << 16));
    Progress(SessionProgress::SetPos, 0, 0);
    session.m_timings.writeTries = session.m_timings.firmwareBlockWriteTries;
    for (size_t n = 0; n < blocks; ++n) {
        WriteFrame(n, blocks);
        Progress(SessionProgress::SetPos, WPARAM(n + 1), 0);
    }
}

void CNFC_Device::FirmwareUpdateRun::WriteTheClosingBytes()
{
    // The protocol puts both halves into block 1, where the second overwrites the first; block
    // 0 triggers the bootloader, as it does for every frame.
    session.AddLogLine(LoadStr(185), LogPlain);
    const uint8_t tail[4] = {uint8_t(version[2]), 0, 0, 0};
    const uint8_t closing[4] = {BootloaderFrame::Closing[0], BootloaderFrame::Closing[1], uint8_t(version[0]),
                                uint8_t(version[1])};
    LookForTheDetector(true);
    bool written = session.m_reader.WriteTagBlock(tail, 1);
    if (written)
        LookForTheDetector(true);
    written = written && session.m_reader.WriteTagBlock(closing, 0);
    if (!written) {
        LookForTheDetector(true);
        session.AddLogLine(LoadStr(140), LogError);
        Fail(kClosingNotWrittenString);
    }
    closed = true;
}

// ---- End stage ----------------------------------------------------------------------------------

void CNFC_Device::FirmwareUpdateRun::SeeTheDetectorRunTheImage()
{
    session.EnterCleanUp();
    if (session.Reconnect()) {
        session.AddLogLine(LoadStr(186), LogInfo);
        result = 1;
    } else if (session.ProcedureFault() != DetectorFault::None) {
        // It went before it was seen to run the image (its line was written).
        session.m_fields.resultText = LoadStr(DetectorWatch::FaultString(session.ProcedureFault()));
        session.AddLogLine(LoadStr(187), LogError);
    } else {
        session.AddLogLine(LoadStr(kNoAnswerAfterUpdateString), LogError);
        session.m_fields.resultText = LoadStr(kNoAnswerAfterUpdateString);
    }
}

void CNFC_Device::FirmwareUpdateRun::SayWhyItEnded()
{
    if (stopped) {
        session.AddLogLine(LoadStr(kUpdateStoppedString), LogError);
    } else if (session.ProcedureFault() != DetectorFault::None) {
        // The line that names why is written; the link did not fail.
        session.AddLogLine(LoadStr(187), LogError);
    } else {
        if (exchanged)
            session.AddLinkSample(false);
        // The step that failed says why; a refused file has said it with its path.
        const QString& reason = session.m_fields.resultText;
        session.AddLogLine(exchanged && !reason.isEmpty() ? LoadStr(187) + QStringLiteral(": ") + reason : LoadStr(187),
                           LogError);
    }
}

void CNFC_Device::FirmwareUpdateRun::GiveBackOrTellWhatIsLeft()
{
    const Detector detector = session.ProcedureDetector();
    const bool away = session.ProcedureFault() != DetectorFault::None;
    if (away && session.m_bootloaderWoken && (closed || !session.IsInBootloader(detector.uid))) {
        // Its program is whole (not erased yet, or the new one written and closed): it only
        // has to leave its bootloader, which it is asked to on its return.
        session.KeepLeaveForReturn(detector);
        return;
    }
    for (const LeftInBootloader& left : session.DetectorsInBootloader()) {
        if (left.uid != detector.uid)
            continue;
        session.AddLogLine(LoadStr(away ? kLeftAwayString : kLeftHereString)
                               .replace(QStringLiteral("%s"), left.serial != 0 ? QString::number(left.serial) : left.uid),
                           LogWarning);
    }
}

// ---- A frame ------------------------------------------------------------------------------------

void CNFC_Device::FirmwareUpdateRun::WriteFrame(size_t n, size_t blocks)
{
    const QByteArray frame = FirmwareImage::BlockFrame(image, uint16_t(n));
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    for (int round = 0; round < session.m_timings.firmwareBlockRounds; ++round) {
        if (TryFrame(bytes, n, blocks))
            return;
    }
    session.m_fields.resultText = LoadStr(kBlockRefusedString).replace(QStringLiteral("%u"), QString::number(n + 1));
    LeaveProcedure(0);
}

bool CNFC_Device::FirmwareUpdateRun::TryFrame(const uint8_t* bytes, size_t n, size_t blocks)
{
    session.AddLogLine(LoadStr(184).replace(LoadStr(184).indexOf(QStringLiteral("%u")), 2, QString::number(n + 1))
                           .replace(QStringLiteral("%u"), QString::number(blocks)),
                       LogPlain);
    // A block write whose answer did not come looks before its next try.
    LookForTheDetector(true);
    bool written = true;
    for (int block = 1; block < FirmwareImage::FrameTagBlocks && written; ++block)
        written = session.m_reader.WriteTagBlock(bytes + 4 * block, block);
    if (written)
        LookForTheDetector(true);
    written = written && session.m_reader.WriteTagBlock(bytes, 0);
    const bool done = written && AwaitAcknowledgement(n);
    if (session.Stopped())
        Fail(kUpdateStoppedString);
    if (!done)
        LookForTheDetector(true);
    session.AddLinkSample(done);
    return done;
}

bool CNFC_Device::FirmwareUpdateRun::AwaitAcknowledgement(size_t n)
{
    session.Wait(session.m_timings.firmwareAckWaitMs);
    for (int read = 0; read < session.m_timings.firmwareAckReads; ++read) {
        if (!session.m_reader.SendAndRead(lookPadded, false, session.m_timings.firmwareAckTimeoutMs))
            return false;
        const uint8_t* tag = session.m_reader.Answer().data() + ReaderFrame::ReadDataOffset;
        if (TagShows(BootloaderFrame::BlockAck) && tag[2] == uint8_t(n & 0xFF) && tag[3] == uint8_t(n >> 8))
            return true;
        session.Wait(session.m_timings.firmwareAckRereadMs);
    }
    return false;
}

// ---- What the steps share -----------------------------------------------------------------------

void CNFC_Device::FirmwareUpdateRun::Progress(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    if (IsWindow(bar))
        PostMessage(bar, msg, wParam, lParam);
}

void CNFC_Device::FirmwareUpdateRun::Fail(unsigned reason)
{
    session.m_fields.resultText = LoadStr(reason);
    LeaveProcedure(0);
}

void CNFC_Device::FirmwareUpdateRun::Refuse(unsigned reason)
{
    session.AddLogLine(LoadStr(reason) + QStringLiteral(": ") + session.m_fields.firmwarePath, LogError);
    Fail(reason);
}

void CNFC_Device::FirmwareUpdateRun::LookForTheDetector(bool readerLocked)
{
    if (session.ProcedureFault() == DetectorFault::None && session.WatchProcedureDetector(readerLocked))
        return;
    session.m_fields.resultText = LoadStr(DetectorWatch::FaultString(session.ProcedureFault()));
    LeaveProcedure(0);
}

void CNFC_Device::FirmwareUpdateRun::Failed(unsigned reason, bool readerLocked)
{
    LookForTheDetector(readerLocked);
    Fail(reason);
}

bool CNFC_Device::FirmwareUpdateRun::Wrote() const
{
    return session.m_reader.IsTagResponse(ReaderFrame::WriteAnswerLength);
}

bool CNFC_Device::FirmwareUpdateRun::TagShows(const uint8_t (&mark)[2]) const
{
    const uint8_t* tag = session.m_reader.Answer().data() + ReaderFrame::ReadDataOffset;
    return session.m_reader.IsTagResponse(ReaderFrame::ReadAnswerLength) && tag[0] == mark[0] && tag[1] == mark[1];
}

// ---- Reconnect ----------------------------------------------------------------------------------

bool CNFC_Device::Reconnect()
{
    const ReaderFrame::Block leave = ReaderFrame::WriteSingleBlock(0, BootloaderFrame::Leave);
    auto sendLeave = [this, &leave] {
        const auto reader = m_reader.Lock();
        // The tag takes the request only in the field, and a log download ends with the field
        // switched off: without it the bootloader never hears the request and the detector stays
        // in it until the probes below.
        m_reader.SwitchField(true);
        // Only into the procedure's own detector: one that went during the work is asked to
        // leave only when it lies there again, and another one laid meanwhile is running its
        // program and never gets the request.
        const DetectorFault fault = LookFor(ProcedureDetector());
        if (fault != DetectorFault::None) {
            NoteDetectorFault(fault);
            return false;
        }
        m_reader.SendFrame(leave);   // no answer awaited; later reads drain it
        return true;
    };
    m_abort.reset();
    const bool there = sendLeave();
    if (there)
        WaitProgressSeconds(m_timings.reconnectWaitSeconds, false);   // the detector restarts meanwhile
    bool found = false;
    for (int round = 0; round < m_timings.reconnectRounds && !found && there; ++round) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_detector.identity.firmwareVersion = 0;
        }
        // The version was cleared: a command dropped as a repeat cannot pass for an answer.
        if (PostCommand(ProcedureDetector(), NfcCmd::GetDeviceInfo) && WaitForCommands(false, false) && GetFirmwareVersion() != 0) {
            found = true;
            break;
        }
        if (!sendLeave())
            break;
        for (int probe = 0; probe < m_timings.reconnectProbeTries; ++probe) {
            const auto reader = m_reader.Lock();
            m_reader.FlushInput();
            if (m_reader.CheckReader() == 1) {
                const ReaderFrame::Padded on = ReaderFrame::FieldSwitchPadded(true);
                TagLook found;
                if (m_reader.SendAndRead(on, false, m_timings.readerAnswerTimeoutMs)
                    && m_reader.Answer()[0] == ReaderFrame::ResultDone && m_reader.GetTagSystemInfo(&found) == 1
                    && found.uid == ProcedureDetector().uid)
                    break;
            }
            Wait(m_timings.reconnectProbePauseMs);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_detector.ClearReadFlags();
    }
    if (found)
        ClearInBootloader(ProcedureDetector().uid);   // it runs its program again
    AddLinkSample(true);
    return found;
}

// ---- Detectors left in their bootloader ---------------------------------------------------------

void CNFC_Device::MarkInBootloader(const Detector& detector, const QString& imagePath)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The serial as the update's start knew it, or as the session read it since; a detector
    // updated again from its bootloader answered nothing, and keeps the serial it had.
    uint32_t serial = detector.serial;
    if (serial == 0 && detector.uid == m_servedUid && m_detector.identity.deviceInfoRead)
        serial = m_detector.identity.serialNumber;
    for (LeftInBootloader& left : m_inBootloader) {
        if (left.uid == detector.uid) {
            left.imagePath = imagePath;
            if (serial != 0)
                left.serial = serial;
            return;
        }
    }
    m_inBootloader.push_back({detector.uid, serial, imagePath});
}

bool CNFC_Device::ClearInBootloader(const QString& uid)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto left = std::remove_if(m_inBootloader.begin(), m_inBootloader.end(),
                                     [&](const LeftInBootloader& held) { return held.uid == uid; });
    const bool was = left != m_inBootloader.end();
    m_inBootloader.erase(left, m_inBootloader.end());
    return was;
}

bool CNFC_Device::IsInBootloader(const QString& uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return std::any_of(m_inBootloader.begin(), m_inBootloader.end(),
                       [&](const LeftInBootloader& left) { return !uid.isEmpty() && left.uid == uid; });
}

void CNFC_Device::FoundInBootloader(const Detector& meant)
{
    const Detector detector = meant.uid.isEmpty() ? GetDetector() : meant;
    if (detector.uid.isEmpty() || IsInBootloader(detector.uid))
        return;   // told when it was left there
    MarkInBootloader(detector, QString());
    const std::vector<LeftInBootloader> all = DetectorsInBootloader();
    const auto found = std::find_if(all.begin(), all.end(), [&](const LeftInBootloader& left) { return left.uid == detector.uid; });
    const QString name = found != all.end() && found->serial != 0 ? QString::number(found->serial) : detector.uid;
    AddLogLine(LoadStr(kFoundInBootloaderString).replace(QStringLiteral("%s"), name), LogWarning);
    PostPresence();   // its row says so
}

void CNFC_Device::KeepLeaveForReturn(const Detector& detector)
{
    if (detector.uid.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool kept = std::any_of(m_forReturn.begin(), m_forReturn.end(), [&](const ForReturn& held) {
            return held.uid == detector.uid && held.code == NfcCmd::LeaveBootloader;
        });
        if (!kept) {
            // The leave first, then what the detector runs afterwards.
            m_forReturn.push_back({detector.uid, NfcCmd::LeaveBootloader, {}, true});
            m_forReturn.push_back({detector.uid, NfcCmd::GetDeviceInfo, {}, false});
        }
    }
    uint32_t serial = detector.serial;
    if (serial == 0) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (detector.uid == m_servedUid && m_detector.identity.deviceInfoRead)
            serial = m_detector.identity.serialNumber;
    }
    AddLogLine(LoadStr(kLeaveKeptString).replace(QStringLiteral("%s"), serial != 0 ? QString::number(serial) : detector.uid),
               LogWarning);
}

DetectorFault CNFC_Device::RunLeaveBootloader(CNFC_Command& command)
{
    {
        const auto reader = m_reader.Lock();
        if (!m_reader.SwitchField(true))
            return DetectorFault::None;
        Wait(m_timings.answerDelayMs);
        // Into its own tag only: a detector laid in its place runs its program.
        const DetectorFault fault = LookFor(command.detector);
        if (fault != DetectorFault::None)
            return fault;
        const ReaderFrame::Block leave = ReaderFrame::WriteSingleBlock(0, BootloaderFrame::Leave);
        if (!m_reader.SendAndRead(leave, false, m_timings.readerAnswerTimeoutMs))
            return DetectorFault::None;
        command.result = m_reader.IsTagResponse(ReaderFrame::WriteAnswerLength) ? 1 : 0;
        m_reader.SwitchField(false);
    }
    // Its program starts meanwhile; the read of its device information follows.
    if (command.result == 1)
        Wait(int(m_timings.reconnectWaitSeconds * 1000));
    AddLinkSample(command.result == 1);
    return DetectorFault::None;
}

std::optional<CNFC_Device::LeftInBootloader> CNFC_Device::ServedInBootloader() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (const LeftInBootloader& left : m_inBootloader) {
        if (!m_servedUid.isEmpty() && left.uid == m_servedUid && (m_state.load() & StateTagPresent) != 0)
            return left;
    }
    return std::nullopt;
}

std::vector<CNFC_Device::LeftInBootloader> CNFC_Device::DetectorsInBootloader() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_inBootloader;
}
