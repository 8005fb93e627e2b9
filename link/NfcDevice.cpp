#include "link/NfcDevice.h"

#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"

#include "framework/core/LanguageTable.h"
#include "platform/Clock.h"
#include "platform/Pump.h"
#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// The text of a log line for a request that does not fit the mailbox.
constexpr unsigned kRequestTooLongString = 9500;
// "%s: запрос записан в прибор, ответ не получен — команда могла быть выполнена".
constexpr unsigned kMayBeDoneString = 14312;
// The lines of what waits for a lifted detector's return, and of its return.
constexpr unsigned kRestoreKeptString = 14313;
constexpr unsigned kRestoreSentString = 14314;
constexpr unsigned kReadAgainString = 14315;

LPARAM MakeLParam(int low, int high)
{
    return LPARAM((uint32_t(high & 0xFFFF) << 16) | uint32_t(low & 0xFFFF));
}

// Which session each waiting thread waits for (nested waits do not pump).
std::mutex& WaitMapMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::thread::id, CNFC_Device*>& WaitMap()
{
    static std::map<std::thread::id, CNFC_Device*> map;
    return map;
}

bool OnInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The reader's device: through the backend given, or the live HidApi's; none without a reader.
std::unique_ptr<HidDevice> MakeDevice(const HID_DEVICE_INFO* info, std::shared_ptr<HidBackend> backend)
{
    if (info == nullptr)
        return nullptr;
    return backend ? std::make_unique<HidDevice>(*info, std::move(backend)) : std::make_unique<HidDevice>(*info);
}

} // namespace

CNFC_Device::CNFC_Device(const HID_DEVICE_INFO* info, HWND owner, HWND progressBar,
                         std::shared_ptr<HidBackend> backend, const DetectorTimings& timings)
    : m_timings(timings)
    , m_owner(owner)
    , m_progressBar(progressBar)
    , m_reader(MakeDevice(info, std::move(backend)), m_timings, m_abort, [this] { return StillServedDetector(); })
    , m_mailbox(m_reader)
{
    if (m_reader.HasDevice())
        m_workerThread = std::thread(&CNFC_Device::CommandThread, this);
}

CNFC_Device::~CNFC_Device()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ReleasePollingHold();
    StopWorkAndWait(lock);
    JoinFinishedHelpers();
    // The worker is idle now (busy is reset) and waits on m_work; it needs the mutex to see
    // the stop, so it is joined without it. A look of the idle watch that runs ends at its
    // next exchange.
    m_stopWorker = true;
    m_abort.set();
    m_work.notify_all();
    lock.unlock();
    if (m_workerThread.joinable())
        m_workerThread.join();
    for (CNFC_Command* command : m_queue)
        DeleteCommand(command);
    m_queue.clear();
}

// ---- Queue ------------------------------------------------------------------------------------

bool CNFC_Device::PostCommand(const Detector& meant, uint32_t code, QByteArray request)
{
    return QueueCommand(meant, code, std::move(request), false);
}

bool CNFC_Device::PostCommandAgain(const Detector& meant, uint32_t code, QByteArray request)
{
    return QueueCommand(meant, code, std::move(request), true);
}

bool CNFC_Device::QueueCommand(const Detector& meant, uint32_t code, QByteArray request, bool repeatAllowed)
{
    if (!m_reader.HasDevice() || (m_bootloaderProcedure.load() && !OnProcedureThread()))
        return false;
    auto* command = new CNFC_Command;
    command->device = this;
    command->code = code;
    command->request = std::move(request);
    command->detector = meant;
    command->cleanUp = OnProcedureThread() && m_stopState.load() == StopState::CleaningUp;

    std::unique_lock<std::mutex> lock(m_mutex);
    command->reportText = std::exchange(m_pendingReportText, QString());
    command->reportFlag = std::exchange(m_pendingReportFlag, uint8_t(0));
    command->reportRun = std::exchange(m_pendingReportRun, 0);
    command->reportSerial = std::exchange(m_pendingReportSerial, 0u);
    const bool periodic = repeatAllowed || code == NfcCmd::GetData;
    // A repeat is the same command for the same detector: one meant for another is never
    // dropped for what the detector before it got.
    const bool sameAsStarted = int64_t(code) == m_lastStartedCode && command->request == m_lastStartedRequest
        && meant.number == m_lastStartedDetector;
    bool drop = false;
    if (!m_busy.isSet()) {
        drop = !periodic && m_hasLastPost && sameAsStarted && NowMs() - m_lastPostMs < m_timings.repeatWindowMs;
        if (!drop) {
            m_busy.set();
            // A stop meant for the procedure that posts this command stays set: the
            // procedure's wait for the command is where it is seen.
            if (!OnProcedureThread())
                ResetCommandAbort();
            m_lastStartedCode = code;
            m_lastStartedRequest = command->request;
            m_lastStartedDetector = meant.number;
            m_handed = command;   // idle: the worker has taken the previous one and waits
            m_work.notify_one();
        }
    } else {
        const bool sameAsQueued = !m_queue.empty() && m_queue.back()->code == code
            && m_queue.back()->request == command->request && m_queue.back()->detector.number == meant.number;
        drop = !periodic && (sameAsQueued || sameAsStarted);
        if (!drop)
            m_queue.push_back(command);
    }
    if (drop) {
        lock.unlock();
        DeleteCommand(command);
        return true;
    }
    m_lastPostMs = NowMs();
    m_hasLastPost = true;
    return true;
}

bool CNFC_Device::WaitForCommands(bool procedureToo, bool swallowInput)
{
    const std::thread::id tid = std::this_thread::get_id();
    const bool interfaceThread = OnInterfaceThread();
    const uint64_t failedAtStart = m_failedCommands.load();
    bool pump = true;
    bool registered = false;
    bool aborted = false;
    // Polling holds the procedure event with no thread behind it: nothing to wait for.
    auto waiting = [&] { return m_busy.isSet() || (procedureToo && m_procedure.isSet() && !m_pollingHold.load()); };
    const int step = std::max(1, m_timings.waitStepMs);

    while (waiting()) {
        {
            std::lock_guard<std::mutex> mapLock(WaitMapMutex());
            auto it = WaitMap().find(tid);
            if (it == WaitMap().end()) {
                WaitMap()[tid] = this;
                registered = true;
                pump = true;
            } else {
                pump = it->second == this;
            }
        }
        if (m_abort.isSet())
            aborted = true;
        if (pump && interfaceThread) {
            PumpEventsFor(step, swallowInput, [&] { return !waiting() || (!aborted && m_abort.isSet()); });
        } else {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_idle.wait_for(lock, std::chrono::milliseconds(step), [&] { return !waiting(); });
        }
        if (m_abort.isSet())
            aborted = true;
    }
    // A stop for the procedure that came after the last look is this wait's too: the reset
    // below takes it.
    if (OnProcedureThread() && m_abort.isSet())
        aborted = true;
    ResetCommandAbort();
    if (registered) {
        std::lock_guard<std::mutex> mapLock(WaitMapMutex());
        auto it = WaitMap().find(tid);
        if (it != WaitMap().end() && it->second == this)
            WaitMap().erase(it);
    }
    return !aborted && m_lastSucceeded.load() && m_failedCommands.load() == failedAtStart;
}

bool CNFC_Device::OnProcedureThread() const
{
    return m_procedure.isSet() && std::this_thread::get_id() == m_procedureThreadId.load();
}

void CNFC_Device::ResetCommandAbort()
{
    // Polling holds the procedure event with no thread behind it: its stop is not an abort.
    if (m_procedure.isSet() && !m_pollingHold.load() && std::this_thread::get_id() != m_procedureThreadId.load())
        return;
    m_abort.reset();
}

void CNFC_Device::StopWorkAndWait(std::unique_lock<std::mutex>& lock)
{
    // The wait releases the mutex: the worker's hand-over and the monitor's end take it. The
    // abort event is set again at every step, since a hand-over or a monitor's end resets it.
    const auto step = std::chrono::milliseconds(std::max(1, m_timings.waitStepMs));
    while (m_busy.isSet() || m_procedure.isSet()) {
        m_abort.set();
        m_idle.wait_for(lock, step, [this] { return !m_busy.isSet() && !m_procedure.isSet(); });
    }
}

void CNFC_Device::JoinFinishedHelpers()
{
    // Called under the mutex with the procedure event reset: the monitor's or procedure's
    // thread has passed its last use of the mutex, so joining here cannot deadlock. The
    // command worker is not one of them: it lives as long as the session.
    if (m_presenceThread.joinable())
        m_presenceThread.join();
    if (m_procedureThread.joinable()) {
        m_procedureThread.join();
        m_procedureThreadId.store({});   // a later thread may be given the same id
    }
}

void CNFC_Device::StartPresenceMonitor()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ReleasePollingHold();
    StopWorkAndWait(lock);
    JoinFinishedHelpers();
    m_abort.reset();
    m_procedure.set();
    m_watching.store(false);   // the monitor looks until it finds the tag
    ForgetCrcFirmware();   // whichever detector the monitor finds is not known yet
    m_presenceThread = std::thread(&CNFC_Device::PresenceThread, this);
}

void CNFC_Device::StartProcedure(int kind, std::function<void()> body, const Detector& meant)
{
    BeginProcedure(kind, meant, [this, kind, body = std::move(body)] {
        if (body)
            body();
        EndProcedure(kind);
    });
}

void CNFC_Device::SetPendingReport(const QString& text, uint8_t flag)
{
    SetPendingReport(text, flag, 0, 0);
}

void CNFC_Device::SetPendingReport(const QString& text, uint8_t flag, int32_t run, uint32_t serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingReportText = text;
    m_pendingReportFlag = flag;
    m_pendingReportRun = run;
    m_pendingReportSerial = serial;
}

void CNFC_Device::DeleteCommand(CNFC_Command* command)
{
    delete command;
}

// ---- Log, state, quality ----------------------------------------------------------------------

COLORREF CNFC_Device::LogKindColour(int kind)
{
    switch (kind) {
    case LogError: return 0x0000FF;
    case LogInfo: return 0xFF0000;
    case LogManufacturer: return 0xFF0080;
    case LogWarning: return 0x4080FF;
    case LogManufacturerError: return 0x0000FF;
    default: return 0x000000;
    }
}

bool CNFC_Device::AddLogLine(const QString& text, int kind)
{
    if (text.isEmpty())
        return true;
    if ((kind == LogManufacturer || kind == LogManufacturerError) && !m_manufacturerMode.load())
        return true;
    if (IsWindow(m_owner)) {
        auto info = std::make_unique<LOG_LINE_INFO>();
        info->text = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" --- ") + text;
        info->colour = LogKindColour(kind);
        info->session = this;
        PostMessage(m_owner, WM_MV_LOG_LINE, WPARAM(this), std::move(info));
    }
    return true;
}

double CNFC_Device::GetLinkQuality() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_linkQuality;
}

void CNFC_Device::AddLinkSample(bool outcome)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_linkSamples.size() >= size_t(LinkSampleCount))
        m_linkSamples.pop_front();
    m_linkSamples.push_back(outcome ? 1 : 0);
    m_linkQuality = double(std::accumulate(m_linkSamples.begin(), m_linkSamples.end(), 0)) / double(m_linkSamples.size());
}

void CNFC_Device::ResetLinkQuality()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_linkSamples.clear();
    m_linkQuality = -1.0;
}

uint32_t CNFC_Device::GetFirmwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_detector.identity.firmwareVersion;
}

bool CNFC_Device::SendsFrameCrc() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_crcFirmwareKnown || IsFeatureSupported(FeatureFrameCrc, m_detector.identity.firmwareVersion);
}

void CNFC_Device::ForgetCrcFirmware()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_crcFirmwareKnown = false;
}

uint32_t CNFC_Device::GetSerialNumber() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_detector.identity.serialNumber;
}

QString CNFC_Device::GetTagUid() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_detector.tagUid;
}

DeviceIdentity CNFC_Device::GetIdentity() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_detector.identity;
}

bool CNFC_Device::RefreshDeviceInfo(const Detector& meant)
{
    uint32_t serial, version;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        serial = m_detector.identity.serialNumber;
        version = m_detector.identity.firmwareVersion;
        m_detector.identity.firmwareVersion = 0;   // re-learnt from the answer
    }
    if (!PostCommand(meant, NfcCmd::GetDeviceInfo) || !WaitForCommands(false, false)) {
        // A stopped or failed exchange learnt nothing: the detector keeps the version it had,
        // or every feature it has would look absent until the next device information.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_detector.identity.firmwareVersion == 0)
            m_detector.identity.firmwareVersion = version;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_detector.identity.serialNumber != serial)
            m_detector.ClearReadFlags();
    }
    ResetLinkQuality();
    return true;
}

// ---- Decoding ---------------------------------------------------------------------------------

QString CNFC_Device::GetCommandName(uint32_t code)
{
    return CommandLogName(code);
}

bool CNFC_Device::DecodeDeviceInfo(const QByteArray& answer)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    bool otherDetector = false;
    if (!AnswerDecoders::DecodeDeviceInfo(answer, m_detector.identity, m_detector.baseSettings, otherDetector))
        return false;
    if (otherDetector)
        m_detector.ClearReadFlags();
    return true;
}

bool CNFC_Device::DecodeAnswer(CNFC_Command& command)
{
    AnswerDecoders::FollowUps followUps;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ok = AnswerDecoders::DecodeAnswer(command.code, command.answer, command.pageNumber, m_detector, followUps);
    }
    for (uint32_t code : followUps)
        PostCommand(command.detector, code);   // the worker is busy: they queue behind the running command
    return ok;
}

// ---- Timings and clock ------------------------------------------------------------------------

bool CNFC_Device::Wait(int ms)
{
    return CRealtimeObject::Wait(ms / 1000.0, nullptr, &m_abort);
}

void CNFC_Device::SetClock(std::function<double()> clockMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clockMs);
}

double CNFC_Device::NowMs() const
{
    return m_clock ? m_clock() : SteadyMilliseconds();
}

// ---- Command worker ---------------------------------------------------------------------------

void CNFC_Device::PostProgress(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsWindow(m_progressBar))
        PostMessage(m_progressBar, msg, wParam, lParam);
}

void CNFC_Device::CommandThread()
{
    LowerThisThreadBelowInterface();
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return m_handed != nullptr || m_stopWorker; };
    const auto watchInterval = std::chrono::milliseconds(m_timings.watchIntervalMs);
    for (;;) {
        if (watchInterval.count() <= 0) {
            m_work.wait(lock, ready);
        } else if (!m_work.wait_for(lock, watchInterval, ready)) {
            // The reader has rested for a while: whether its detector is still there. (While
            // it may not look, the wait only comes round again.)
            if (CanWatch()) {
                lock.unlock();
                WatchIdle();
                lock.lock();
            }
            continue;
        }
        if (m_stopWorker)
            break;
        // One busy spell: the handed command, then the queue, until it is empty or aborted.
        // Each attempt looks for its command's detector (RunAttempt); one that met a detector
        // gone or changed ends the queued commands meant for that detector (FailQueueFor).
        CNFC_Command* command = std::exchange(m_handed, nullptr);
        while (command != nullptr) {
            lock.unlock();
            const DetectorFault fault = RunCommand(*command);   // hands it to the owner or frees it
            lock.lock();
            if (fault != DetectorFault::None)
                FailQueueFor(fault, lock);
            if (m_queue.empty() || m_abort.isSet()) {
                for (CNFC_Command* queued : m_queue)
                    DeleteCommand(queued);
                m_queue.clear();
                ResetCommandAbort();
                m_busy.reset();
                m_idle.notify_all();
                command = nullptr;
            } else {
                command = m_queue.front();
                m_queue.pop_front();
                m_abort.reset();
            }
        }
    }
    // The destructor stops the worker only once busy is reset, so nothing is handed over; a
    // command that was would not run now.
    if (m_handed != nullptr)
        DeleteCommand(std::exchange(m_handed, nullptr));
}

void CNFC_Device::FailQueueFor(DetectorFault fault, std::unique_lock<std::mutex>& lock)
{
    // Commands posted once the new detector was taken are meant for it and stay.
    const uint32_t number = m_detectorNumber.load();
    std::vector<CNFC_Command*> failed;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (fault == DetectorFault::DetectorLifted || ((*it)->detector.number != 0 && (*it)->detector.number != number)) {
            failed.push_back(*it);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    if (failed.empty())
        return;
    // Counted before busy can be reset: a wait that ends after them reports them.
    m_failedCommands.fetch_add(failed.size());
    lock.unlock();
    // Each is answered, as failed, so that whoever counts answers (a page, a group run) is not
    // left waiting; the line that names why was written once, by the command that met it.
    for (CNFC_Command* queued : failed) {
        std::unique_ptr<CNFC_Command> owned(queued);
        owned->result = 0;
        owned->fault = fault;
        if (IsWindow(m_owner))
            PostMessage(m_owner, WM_MV_COMMAND_DONE, WPARAM(this), std::move(owned));
    }
    lock.lock();
}

DetectorFault CNFC_Device::RunCommand(CNFC_Command& command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastStartedCode = command.code;
        m_lastStartedRequest = command.request;
        m_lastStartedDetector = command.detector.number;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_runningFor = command.detector;
    }
    m_lastSucceeded.store(true);
    command.result = 0;
    const QString name = GetCommandName(command.code);
    // A command meant for a detector that has since been replaced never reaches the reader,
    // and does not start to run.
    DetectorFault fault = FaultFor(command.detector, TagIdentity::Unknown);
    if (!name.isEmpty() && fault == DetectorFault::None)
        AddLogLine(LoadStr(159) + QLatin1Char(' ') + name, LogPlain);
    bool stopped = false;
    bool delivered = false;   // a try wrote the whole request into the detector's tag

    const bool withCrc = !command.request.isEmpty() && SendsFrameCrc();
    const std::optional<TagMailbox::RequestImage> image
        = TagMailbox::BuildRequestImage(command.code, command.request, withCrc);
    if (fault != DetectorFault::None) {
        // Nothing to exchange.
    } else if (command.code == NfcCmd::LeaveBootloader) {
        fault = RunLeaveBootloader(command);
    } else if (!image) {
        AddLogLine(LoadStr(kRequestTooLongString) + QStringLiteral(": ")
                       + (name.isEmpty() ? QString::number(command.code) : name)
                       + QStringLiteral(" (%1)").arg(command.request.size()),
                   LogError);
    } else {
        QString terminalText;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            terminalText = m_detector.terminalText;
        }
        const int lastGroup = TagMailbox::LastGroup(command.code, terminalText);
        {
            const auto reader = m_reader.Lock();
            m_reader.FlushInput();
        }
        int crcFailures = 0;
        const int attempts = m_attempts.load();
        for (int attempt = 0; attempt < attempts; ++attempt) {
            bool done;
            {
                const auto reader = m_reader.Lock();
                TakeTryFault();   // of an exchange before this attempt
                done = RunAttempt(command, *image, lastGroup, crcFailures, fault, delivered);
                if (!done && fault == DetectorFault::None)
                    fault = TakeTryFault();
            }
            if (done || fault != DetectorFault::None)
                break;
            // A stopped exchange says nothing about the link: it is neither counted nor shown
            // as a failure, and its remaining attempts are not made.
            if (m_abort.isSet()) {
                stopped = true;
                break;
            }
            AddLinkSample(false);
            if (m_owner != nullptr)
                PostMessage(m_owner, WM_MV_EXCHANGE_FAILED, WPARAM(this), 0);
            if (attempt + 1 == attempts) {
                command.result = 0;
                // Whether the detector went decides what the failure was.
                const auto reader = m_reader.Lock();
                if (!m_abort.isSet())
                    fault = LookFor(command.detector);
                break;
            }
            if (!m_abort.isSet()) {
                const auto reader = m_reader.Lock();
                m_reader.SwitchField(false);
            }
            Wait(m_timings.fieldOffWaitMs);
        }
    }

    if (fault != DetectorFault::None) {
        command.result = 0;
        command.fault = fault;
        NoteDetectorFault(fault);   // the line that names why, in place of the failure's
        // Its detector took the request and went before it answered: what the command sets
        // may have been set.
        command.mayBeDone = delivered;
        KeepForReturn(command, fault, delivered);
        if (delivered)
            AddLogLine(LoadStr(kMayBeDoneString).replace(QStringLiteral("%s"), name.isEmpty() ? QString::number(command.code) : name),
                       LogWarning);
    } else if (!name.isEmpty()) {
        if (command.result != 0)
            AddLogLine(LoadStr(160), LogPlain);
        else if (!stopped)   // whoever stopped it says so
            AddLogLine(LoadStr(140), LogError);
    }
    m_lastSucceeded.store(command.result != 0);
    if (command.result == 0)
        m_failedCommands.fetch_add(1);
    else
        TellReadOnReturn(command);
    std::unique_ptr<CNFC_Command> owned(&command);
    if (IsWindow(m_owner))
        PostMessage(m_owner, WM_MV_COMMAND_DONE, WPARAM(this), std::move(owned));
    PostProgress(SessionProgress::SetPos, 0, 0);
    return fault;
}

void CNFC_Device::KeepForReturn(const CNFC_Command& command, DetectorFault fault, bool delivered)
{
    // The detector is known again by its tag's UID when it comes back: lifted and laid again
    // (its number stays), or after another one lay there (it comes back under a new number).
    if (fault == DetectorFault::None || command.detector.IsNone() || command.detector.uid.isEmpty())
        return;
    ForReturn kept;
    kept.uid = command.detector.uid;
    // A request that reached the tag whole is taken by the detector at its next wake, the one
    // its return brings when it did not take it before it went: written again, it would be
    // done twice. What it touched is read instead.
    if (command.cleanUp && !delivered) {
        kept.code = command.code;
        kept.request = command.request;
        kept.restore = true;
    } else if (delivered && ReadBackCode(command.code) != 0) {
        kept.code = ReadBackCode(command.code);
    } else {
        return;
    }
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const ForReturn& held : m_forReturn) {
            if (held.uid == kept.uid && held.code == kept.code && held.request == kept.request)
                return;
        }
        first = kept.restore && std::none_of(m_forReturn.begin(), m_forReturn.end(), [&](const ForReturn& held) {
            return held.uid == kept.uid && held.restore;
        });
        m_forReturn.push_back(std::move(kept));
    }
    if (first)
        AddLogLine(LoadStr(kRestoreKeptString), LogWarning);
}

void CNFC_Device::TellAfterReadOnReturn(const Detector& detector, uint32_t code,
                                        std::function<QString(const DetectorState&)> line)
{
    if (detector.uid.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tellOnReturn.push_back({detector.uid, code, std::move(line)});
    // The read goes when the detector comes back, whatever was kept for it already.
    const bool kept = std::any_of(m_forReturn.begin(), m_forReturn.end(), [&](const ForReturn& held) {
        return held.uid == detector.uid && held.code == code && !held.restore;
    });
    if (!kept)
        m_forReturn.push_back({detector.uid, code, {}, false});
}

void CNFC_Device::TellReadOnReturn(const CNFC_Command& command)
{
    std::vector<TellOnReturn> due;
    const QString uid = command.detector.uid.isEmpty() ? GetTagUid() : command.detector.uid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_tellOnReturn.begin(); it != m_tellOnReturn.end();) {
            if (it->uid == uid && it->code == command.code) {
                due.push_back(std::move(*it));
                it = m_tellOnReturn.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const TellOnReturn& tell : due) {
        QString line;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            line = tell.line(m_detector);
        }
        AddLogLine(line, LogInfo);
    }
}

bool CNFC_Device::HasKeptRestore(const Detector& detector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_forReturn.begin(), m_forReturn.end(), [&](const ForReturn& kept) {
        return kept.restore && !detector.uid.isEmpty() && kept.uid == detector.uid;
    });
}

void CNFC_Device::SendKeptForReturn(const Detector& back)
{
    std::vector<ForReturn> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_forReturn.begin(); it != m_forReturn.end();) {
            if (!back.uid.isEmpty() && it->uid == back.uid) {
                due.push_back(std::move(*it));
                it = m_forReturn.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (due.empty())
        return;
    const bool restores = std::any_of(due.begin(), due.end(), [](const ForReturn& kept) { return kept.restore; });
    AddLogLine(LoadStr(restores ? kRestoreSentString : kReadAgainString), LogInfo);
    // The restores first, then the reads: what the pages show afterwards is what the
    // detector holds.
    std::stable_partition(due.begin(), due.end(), [](const ForReturn& kept) { return kept.restore; });
    for (ForReturn& kept : due) {
        if (!QueueCommand(back, kept.code, kept.request, true)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_forReturn.push_back(std::move(kept));   // a firmware update or log download runs: later
        }
    }
}

bool CNFC_Device::RunAttempt(CNFC_Command& command, const TagMailbox::RequestImage& image, int lastGroup,
                             int& crcFailures, DetectorFault& fault, bool& delivered)
{
    const int steps = MailboxExchange::Steps(image);
    int position = 0;
    const auto stepDone = [&] { PostProgress(SessionProgress::SetPos, WPARAM(++position), 0); };

    // Field on, then the command's detector looked for, then the request image: nothing meant
    // for one detector is written into another's tag.
    if (!m_reader.SwitchField(true))
        return false;
    Wait(m_timings.answerDelayMs);
    fault = LookFor(command.detector);
    if (fault != DetectorFault::None)
        return false;
    PostProgress(SessionProgress::SetRange, 0, MakeLParam(0, steps));
    if (!m_mailbox.WriteRequest(image, delivered, stepDone))
        return false;
    if (!m_mailbox.Wake(command.code == NfcCmd::ClearLogByte ? m_timings.clearLogDeviceWaitMs : m_timings.deviceWaitMs,
                        stepDone))
        return false;

    // Whose tag answers now: a detector laid during the wake holds an answer of its own,
    // which is never read as this command's.
    fault = LookFor(command.detector);
    if (fault != DetectorFault::None)
        return false;

    command.answer.clear();
    if (!m_mailbox.ReadAnswerGroups(command.answer, 0, lastGroup))
        return false;
    if (std::equal(BootloaderPattern::Answer.begin(), BootloaderPattern::Answer.end(),
                   reinterpret_cast<const uint8_t*>(command.answer.constData()) + TagMailbox::AnswerArrayShift)) {
        // Its bootloader runs, and answers no command, now or at another try.
        m_reader.SwitchField(false);
        FoundInBootloader(command.detector);
        AddLinkSample(true);
        return true;
    }
    const bool check = AnswerNeedsCheck(command);
    if (check && !m_mailbox.ReadFurtherGroups(command.code, command.answer, lastGroup))
        return false;
    const bool passed = !check || TagMailbox::CheckAnswer(command.code, command.answer, command.request);
    PostProgress(SessionProgress::SetPos, WPARAM(steps), 0);
    if (!m_reader.SwitchField(false))
        return false;

    if (!passed) {
        ++crcFailures;
        AddLogLine(LoadStr(251).replace(QStringLiteral("%d"), QString::number(crcFailures)), LogManufacturerError);
        return false;
    }
    command.result = DecodeAnswer(command) ? 1 : 0;
    if (command.code == NfcCmd::GetDeviceInfo && command.result == 1) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_crcFirmwareKnown = IsFeatureSupported(FeatureFrameCrc, m_detector.identity.firmwareVersion);
        }
        // It runs a program: it is no longer one in its bootloader.
        if (ClearInBootloader(command.detector.uid.isEmpty() ? GetTagUid() : command.detector.uid))
            PostPresence();
    }
    AddLinkSample(true);
    return true;
}

bool CNFC_Device::AnswerNeedsCheck(const CNFC_Command& command) const
{
    uint32_t known;
    DeviceIdentity scratch;
    DEVICE_BASE_SETTINGS scratchBase;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_crcFirmwareKnown)
            return true;
        known = m_detector.identity.firmwareVersion;
        scratch = m_detector.identity;
        scratchBase = m_detector.baseSettings;
    }
    if (known != 0)
        return IsFeatureSupported(FeatureFrameCrc, known);
    if (command.code != NfcCmd::GetDeviceInfo)
        return false;
    // GetDeviceInfo of an unknown firmware brings the version itself: it is decoded into a
    // scratch copy for the decision, and reaches the session only through DecodeAnswer once
    // the answer has passed.
    bool otherDetector = false;
    const uint32_t version = AnswerDecoders::DecodeDeviceInfo(command.answer, scratch, scratchBase, otherDetector)
        ? scratch.firmwareVersion
        : 0;
    return IsFeatureSupported(FeatureFrameCrc, version);
}
