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

bool CNFC_Device::StartFirmwareUpdate(const Detector& meant)
{
    return BeginProcedure(GOP_FIRMWARE_UPDATE, meant, [this] { FirmwareUpdateThread(); });
}

void CNFC_Device::FirmwareUpdateThread()
{
    int result = 0;
    const HWND bar = m_fields.firmwareProgressBar;
    auto progress = [bar](UINT msg, WPARAM wParam, LPARAM lParam) {
        if (IsWindow(bar))
            PostMessage(bar, msg, wParam, lParam);
    };
    // The reason goes to the group's line of this reader; the log pane has the details.
    auto fail = [this](unsigned reason) {
        m_fields.resultText = LoadStr(reason);
        LeaveProcedure(0);
    };
    // The bar shows this update from its start: one refused at once must not keep the last
    // update's full bar.
    progress(SessionProgress::SetPos, 0, 0);
    // Whether the reader was talked to: a file refused before that says nothing of the link.
    bool exchanged = false;
    bool stopped = false;
    {
        TimingRestorer timings(m_timings);
        m_fields.firmwareResult = 0;
        try {
            m_timings.retryDelayMs = m_timings.firmwareRetryDelayMs;
            m_timings.answerDelayMs = m_timings.firmwarePostWriteDelayMs;

            // The image is read whole at once: later writes to the file cannot reach the update.
            // Nothing on the reader is touched before the image passed its checks.
            QByteArray image;
            const ImageFile read = ReadImageFile(m_fields.firmwarePath, image);
            auto refuse = [&](unsigned reason) {
                AddLogLine(LoadStr(reason) + QStringLiteral(": ") + m_fields.firmwarePath, LogError);
                fail(reason);
            };
            if (read == ImageFile::NotRegular)
                refuse(kImageNotRegularString);
            if (read == ImageFile::TooLarge)
                refuse(kImageTooLargeString);
            if (read != ImageFile::Read || size_t(image.size()) < FirmwareImage::MinimumBytes)
                refuse(kImageUnreadableString);
            // The detector is given the version that the image names; a file without one is no
            // image of its program, and once erased the detector would have none that works.
            if (!FirmwareImage::HasVersion(image))
                refuse(kImageWithoutVersionString);
            const QByteArray version = FirmwareImage::VersionCharacters(image);
            const int timeout = m_timings.readerAnswerTimeoutMs;
            const ReaderFrame::Block look = ReaderFrame::ReadMultipleBlocks(0);

            // Every step of the update is for the detector it was started for, and no other: each
            // looks for it before it writes, and a step whose answer is not the one awaited looks
            // again before anything more is written (the tag that did not answer may be another's
            // now). The tag answers the look whether the detector runs its program or its
            // bootloader: the look is its UID, which the bootloader does not change. A detector
            // that went (lifted, or another one laid since) ends the update with that fault.
            auto gone = [&](bool readerLocked) {
                if (ProcedureFault() == DetectorFault::None && WatchProcedureDetector(readerLocked))
                    return;
                m_fields.resultText = LoadStr(DetectorWatch::FaultString(ProcedureFault()));
                LeaveProcedure(0);
            };
            // A step that failed: the fault of its detector when it went, else its own reason.
            auto failed = [&](unsigned reason, bool readerLocked = true) {
                gone(readerLocked);
                fail(reason);
            };
            auto wrote = [this] { return m_reader.IsTagResponse(ReaderFrame::WriteAnswerLength); };
            exchanged = true;
            gone(false);
            {
                const auto reader = m_reader.Lock();
                m_reader.FlushInput();
                const uint8_t zeros[4] = {0, 0, 0, 0};
                for (int block : {0, 1}) {
                    const ReaderFrame::Block frame = ReaderFrame::WriteSingleBlock(uint8_t(block), zeros);
                    if (!m_reader.SendAndRead(frame, false, timeout) || !wrote())
                        failed(kReaderSilentString);
                }
                if (!m_reader.SwitchField(true) || !m_reader.SendAndRead(look, false, timeout))
                    failed(kReaderSilentString);
            }
            if (!EnterBootloader(true))
                failed(kNoBootloaderString, false);

            const auto reader = m_reader.Lock();
            if (!m_reader.SwitchField(true))
                failed(kReaderSilentString);
            m_timings.answerDelayMs = m_timings.firmwareErasePostWriteDelayMs;
            AddLogLine(LoadStr(182), LogPlain);

            // The bootloader's wait and the erase's are long (a thousand rounds): a round that
            // does not find what it waits for looks, so that a detector that went ends the
            // update within the presence checks.
            bool answering = false;
            for (int round = 0; round < m_timings.firmwareBootloaderRounds && !answering; ++round) {
                if (!m_reader.SendAndRead(look, false, timeout))
                    failed(kReaderSilentString);
                answering = IsBootloaderAnswer();
                if (!answering) {
                    gone(true);
                    Wait(m_timings.firmwarePollPauseMs);
                }
            }
            if (!answering)
                failed(kNoBootloaderString);

            // Erase: the request is written until the reader reports it written, then the tag
            // is looked at until the bootloader reports the erase done.
            const ReaderFrame::Block erase = ReaderFrame::WriteSingleBlock(0, BootloaderFrame::EraseRequest);
            gone(true);
            // From here the detector's program may be gone: whatever runs after the update is
            // not known yet, and the detector is left in its bootloader until an update of it
            // completes.
            ForgetCrcFirmware();
            MarkInBootloader(ProcedureDetector(), m_fields.firmwarePath);
            if (!m_reader.SendFrame(erase))
                failed(kReaderSilentString);
            bool arrived = false, erased = false;
            for (int round = 0; round < m_timings.firmwareEraseRounds && !erased; ++round) {
                if (!m_reader.ReadReaderAnswer(false, timeout))
                    failed(kReaderSilentString);
                if (wrote())
                    arrived = true;
                const uint8_t* tag = m_reader.Answer().data() + ReaderFrame::ReadDataOffset;
                if (m_reader.IsTagResponse(ReaderFrame::ReadAnswerLength) && tag[0] == BootloaderFrame::EraseDone[0]
                    && tag[1] == BootloaderFrame::EraseDone[1]) {
                    erased = true;
                    break;
                }
                gone(true);
                Wait(m_timings.firmwarePollPauseMs);
                const bool sentNext = arrived ? m_reader.SendFrame(look) : m_reader.SendFrame(erase);
                if (!sentNext)
                    failed(kReaderSilentString);
            }
            if (!erased)
                failed(kNotErasedString);
            AddLogLine(LoadStr(183), LogPlain);

            const size_t blocks = FirmwareImage::BlockCount(size_t(image.size()));
            progress(SessionProgress::SetRange, 0, LPARAM(uint32_t(blocks & 0xFFFF) << 16));
            progress(SessionProgress::SetPos, 0, 0);
            m_timings.writeTries = m_timings.firmwareBlockWriteTries;
            const ReaderFrame::Padded lookPadded = ReaderFrame::PadWithFiller(look.data(), look.size());
            for (size_t n = 0; n < blocks; ++n) {
                const QByteArray frame = FirmwareImage::BlockFrame(image, uint16_t(n));
                const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
                bool done = false;
                for (int round = 0; round < m_timings.firmwareBlockRounds && !done; ++round) {
                    AddLogLine(LoadStr(184).replace(LoadStr(184).indexOf(QStringLiteral("%u")), 2, QString::number(n + 1))
                                   .replace(QStringLiteral("%u"), QString::number(blocks)),
                               LogPlain);
                    // The frame's blocks, then its trigger in block 0, each after a look: a
                    // block write whose answer did not come looks before its next try.
                    gone(true);
                    bool written = true;
                    for (int block = 1; block < FirmwareImage::FrameTagBlocks && written; ++block)
                        written = m_reader.WriteTagBlock(bytes + 4 * block, block);
                    if (written)
                        gone(true);
                    written = written && m_reader.WriteTagBlock(bytes, 0);
                    if (written) {
                        Wait(m_timings.firmwareAckWaitMs);
                        for (int read = 0; read < m_timings.firmwareAckReads && !done; ++read) {
                            if (!m_reader.SendAndRead(lookPadded, false, m_timings.firmwareAckTimeoutMs))
                                break;
                            const uint8_t* tag = m_reader.Answer().data() + ReaderFrame::ReadDataOffset;
                            done = m_reader.IsTagResponse(ReaderFrame::ReadAnswerLength)
                                && tag[0] == BootloaderFrame::BlockAck[0] && tag[1] == BootloaderFrame::BlockAck[1]
                                && tag[2] == uint8_t(n & 0xFF) && tag[3] == uint8_t(n >> 8);
                            if (!done)
                                Wait(m_timings.firmwareAckRereadMs);
                        }
                    }
                    if (Stopped())
                        fail(kUpdateStoppedString);
                    if (!done)
                        gone(true);
                    AddLinkSample(done);
                }
                if (!done) {
                    m_fields.resultText = LoadStr(kBlockRefusedString).replace(QStringLiteral("%u"), QString::number(n + 1));
                    LeaveProcedure(0);
                }
                progress(SessionProgress::SetPos, WPARAM(n + 1), 0);
            }

            // The closing bytes: the protocol puts both halves into block 1, where the second
            // overwrites the first. The third version character goes into block 1 first, the
            // closing command with the first two into block 0 last: block 0 triggers the
            // bootloader, as it does for every frame.
            AddLogLine(LoadStr(185), LogPlain);
            const uint8_t tail[4] = {uint8_t(version[2]), 0, 0, 0};
            const uint8_t closing[4] = {BootloaderFrame::Closing[0], BootloaderFrame::Closing[1], uint8_t(version[0]),
                                        uint8_t(version[1])};
            gone(true);
            bool closed = m_reader.WriteTagBlock(tail, 1);
            if (closed)
                gone(true);
            closed = closed && m_reader.WriteTagBlock(closing, 0);
            if (!closed) {
                gone(true);
                AddLogLine(LoadStr(140), LogError);
                fail(kClosingNotWrittenString);
            }
            result = 1;
        } catch (const ProcedureExit&) {
            result = 0;
            // Whichever step the stop made fail, the update was stopped, not failed.
            stopped = Stopped();
            if (stopped)
                m_fields.resultText = LoadStr(kUpdateStoppedString);
        }
        const DetectorFault fault = ProcedureFault();
        const bool closed = result == 1;   // the whole image and its closing bytes are in
        if (result == 1) {
            // The image is in; only a detector that answers afterwards makes it a success, and
            // no stop cuts the wait for it.
            EnterCleanUp();
            if (Reconnect()) {
                AddLogLine(LoadStr(186), LogInfo);
            } else if (ProcedureFault() != DetectorFault::None) {
                // It went before it was seen to run the image (its line was written).
                m_fields.resultText = LoadStr(DetectorWatch::FaultString(ProcedureFault()));
                AddLogLine(LoadStr(187), LogError);
                result = 0;
            } else {
                AddLogLine(LoadStr(kNoAnswerAfterUpdateString), LogError);
                m_fields.resultText = LoadStr(kNoAnswerAfterUpdateString);
                result = 0;
            }
        } else if (stopped) {
            AddLogLine(LoadStr(kUpdateStoppedString), LogError);
        } else if (fault != DetectorFault::None) {
            // The line that names why is written; the link did not fail.
            AddLogLine(LoadStr(187), LogError);
        } else {
            if (exchanged)
                AddLinkSample(false);
            // The step that failed says why; a refused file has said it with its path.
            AddLogLine(exchanged && !m_fields.resultText.isEmpty() ? LoadStr(187) + QStringLiteral(": ") + m_fields.resultText
                                                                   : LoadStr(187),
                       LogError);
        }
        if (result != 1) {
            const QString uid = ProcedureDetector().uid;
            const bool away = ProcedureFault() != DetectorFault::None;
            if (away && m_bootloaderWoken && (closed || !IsInBootloader(uid))) {
                // Its program is whole (not erased yet, or the new one written and closed):
                // it only has to leave its bootloader, which it is asked to on its return.
                KeepLeaveForReturn(ProcedureDetector());
            } else {
                // A detector without its program is told: who it is, and how it is finished.
                for (const LeftInBootloader& left : DetectorsInBootloader()) {
                    if (left.uid != uid)
                        continue;
                    AddLogLine(LoadStr(away ? kLeftAwayString : kLeftHereString)
                                   .replace(QStringLiteral("%s"), left.serial != 0 ? QString::number(left.serial) : left.uid),
                               LogWarning);
                }
            }
        }
        m_fields.firmwareResult = result;
    }
    EndProcedure(GOP_FIRMWARE_UPDATE);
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
