// Which detector lies on the dock: what a look at the tag means; the presence monitor, which
// finds the reader and its tag; how the session takes a look (presence bit, detector
// number, a new detector's clean state); the one look for work meant for a detector (LookFor,
// over the transport's LookAtTag), the worker's idle watch and the fault that ends work meant
// for a detector that went.

#include "link/DetectorWatch.h"

#include "link/NfcDevice.h"
#include "link/ReaderFrames.h"

#include "framework/core/LanguageTable.h"
#include "platform/ThreadPriority.h"

namespace {

// "Прибор снят с док-станции", "На док-станции другой прибор".
constexpr unsigned kDetectorLiftedString = 14310;
constexpr unsigned kOtherDetectorString = 14311;

} // namespace

// ---- The pure part ----------------------------------------------------------------------------

TagLook DetectorWatch::LookOfAnswer(const std::array<uint8_t, 64>& answer)
{
    TagLook look;
    if (answer[0] == ReaderFrame::ResultNoTagResponse) {
        look.kind = TagLook::NoTag;
    } else if (answer[0] == ReaderFrame::ResultTagResponse && answer[10] == ReaderFrame::UidManufacturer
               && answer[11] == ReaderFrame::UidIso15693) {
        look.kind = TagLook::Tag;
        for (size_t i = ReaderFrame::UidOffset + 8; i-- > ReaderFrame::UidOffset;)
            look.uid += QString::asprintf("%02x", answer[i]);
    }
    // Any other answer says nothing of the tag: zeros of a read that timed out, a front-end
    // error (a collision, the field off), or a tag response without the detector's marks,
    // which may as well be a late answer to an earlier request as a tag of another kind.
    // Only the reader's own word that no tag answered means that the detector went.
    return look;
}

TagIdentity DetectorWatch::Identify(const TagLook& look, const QString& servedUid)
{
    switch (look.kind) {
    case TagLook::Tag:
        if (servedUid.isEmpty())
            return TagIdentity::First;
        return look.uid == servedUid ? TagIdentity::Same : TagIdentity::Other;
    case TagLook::NoTag:
        return TagIdentity::None;
    case TagLook::NoAnswer:
        break;
    }
    return TagIdentity::Unknown;
}

DetectorFault DetectorWatch::FaultOf(TagIdentity identity)
{
    switch (identity) {
    case TagIdentity::None: return DetectorFault::DetectorLifted;
    case TagIdentity::Other: return DetectorFault::OtherDetector;
    case TagIdentity::Same:
    case TagIdentity::First:
    case TagIdentity::Missing:
    case TagIdentity::Unknown: break;
    }
    return DetectorFault::None;
}

unsigned DetectorWatch::FaultString(DetectorFault fault)
{
    switch (fault) {
    case DetectorFault::DetectorLifted: return kDetectorLiftedString;
    case DetectorFault::OtherDetector: return kOtherDetectorString;
    case DetectorFault::None: break;
    }
    return 0;
}

// ---- Presence monitor -------------------------------------------------------------------------

void CNFC_Device::PostPresence()
{
    if (IsWindow(m_owner))
        PostMessage(m_owner, WM_MV_PRESENCE, WPARAM(this), 0);
}

CNFC_Device::PassResult CNFC_Device::PresencePass()
{
    {
        const auto reader = m_reader.Lock();
        const bool open = m_reader.Open();
        m_state.store(0);
        if (!open)
            return PassResult::Failed;
    }
    PostPresence();

    for (;;) {
        if (m_abort.isSet())
            return PassResult::Failed;
        int reader;
        {
            const auto lock = m_reader.Lock();
            reader = m_reader.CheckReader();
        }
        if (reader == 0)
            return PassResult::Failed;
        if (reader == 2) {
            m_abort.wait(m_timings.presenceRetryMs);
            continue;
        }
        bool answered;
        uint8_t result;
        {
            const auto lock = m_reader.Lock();
            answered = m_reader.SendAndRead(ReaderFrame::FieldSwitchPadded(true), true, m_timings.readerAnswerTimeoutMs);
            result = m_reader.Answer()[0];
        }
        if (!answered)
            return PassResult::Failed;
        if (result != ReaderFrame::ResultDone) {
            m_abort.wait(m_timings.presenceRetryMs);
            continue;
        }
        m_state.fetch_or(StateReaderAnswers);
        PostPresence();
        break;
    }

    for (int check = 0; check < m_timings.presenceTagChecks; ++check) {
        int tag;
        TagLook look;
        {
            const auto lock = m_reader.Lock();
            tag = m_reader.GetTagSystemInfo(&look);
        }
        if (tag == 0)
            return PassResult::Failed;
        if (tag == 1) {
            // The pass began with the bit cleared: taking the tag sets it again and tells it,
            // and a tag other than the one served before is another detector.
            TakeLook(look);
            m_watching.store(true);
            return PassResult::Found;
        }
        if (m_abort.wait(m_timings.presenceRetryMs))
            return PassResult::Failed;
    }
    return PassResult::NewPass;
}

void CNFC_Device::PresenceThread()
{
    LowerThisThreadBelowInterface();
    // The thread's interface language needs no setting: texts come from the string table.
    for (;;) {
        if (m_abort.isSet())
            break;
        const PassResult result = PresencePass();
        if (result == PassResult::Found || m_abort.isSet())
            break;
        if (result == PassResult::Failed)
            m_abort.wait(m_timings.presenceRetryMs);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_procedure.reset();
    m_abort.reset();
    m_idle.notify_all();
}

// ---- The session's side -----------------------------------------------------------------------

TagIdentity CNFC_Device::TakeLook(const TagLook& look)
{
    TagIdentity identity;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        identity = DetectorWatch::Identify(look, m_servedUid);
        switch (identity) {
        case TagIdentity::Same:
            m_noTagLooks.store(0);
            changed = (m_state.fetch_or(StateTagPresent) & StateTagPresent) == 0;
            break;
        case TagIdentity::None:
            // One "no tag" is not a lift: a tag busy on its own side, or a detector at the
            // field's edge, misses a look now and then. It is gone once the looks of the
            // presence checks agree, each one a presence interval after the one before.
            if ((m_state.load() & StateTagPresent) != 0
                && m_noTagLooks.fetch_add(1) + 1 < std::max(1, m_timings.presenceTagChecks)) {
                identity = TagIdentity::Missing;
                break;
            }
            changed = (m_state.fetch_and(~StateTagPresent) & StateTagPresent) != 0;
            break;
        case TagIdentity::First:
            m_noTagLooks.store(0);
            m_servedUid = look.uid;
            m_detector.tagUid = look.uid;
            break;
        case TagIdentity::Other: {
            m_noTagLooks.store(0);
            // Nothing of the detector that went may pass for the new one's: its identity, its
            // blocks and read flags, its lists, and what was learnt of its firmware.
            DetectorState fresh;
            m_servedUid = look.uid;
            fresh.tagUid = look.uid;
            m_detector = std::move(fresh);
            m_crcFirmwareKnown = false;
            break;
        }
        case TagIdentity::Missing:
        case TagIdentity::Unknown:
            break;
        }
        if (identity == TagIdentity::First || identity == TagIdentity::Other) {
            // Under the state lock, so that GetDetector never pairs the new UID with the old
            // number; whoever sees the new number finds only the new detector's state.
            m_detectorNumber.fetch_add(1);
        }
    }
    if (identity == TagIdentity::First || identity == TagIdentity::Other) {
        ResetLinkQuality();
        {
            // A command for the new detector is never a repeat of one the detector before it got:
            // the first read of its device information must not be dropped as a repeat.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastStartedCode = -1;
            m_lastStartedRequest.clear();
            m_hasLastPost = false;
        }
        m_state.fetch_or(StateTagPresent);
        changed = true;
    }
    if (changed)
        PostPresence();
    // The detector that was lifted lies there again, or one that went before another was
    // laid comes back under a new number: what was kept for it goes now.
    if ((identity == TagIdentity::Same && changed) || identity == TagIdentity::Other || identity == TagIdentity::First)
        SendKeptForReturn(GetDetector());
    return identity;
}

DetectorFault CNFC_Device::FaultFor(const Detector& meant, TagIdentity identity) const
{
    if (identity == TagIdentity::None)
        return DetectorFault::DetectorLifted;
    // Whatever the look found (or when it told nothing), the detector taken now against the one
    // the work was meant for: another number is another detector, whether this look took it or
    // an earlier one did.
    return meant.IsNone() || meant.number == m_detectorNumber.load() ? DetectorFault::None
                                                                     : DetectorFault::OtherDetector;
}

DetectorFault CNFC_Device::LookFor(const Detector& meant)
{
    for (;;) {
        const TagIdentity identity = TakeLook(m_reader.LookAtTag());
        if (identity != TagIdentity::Missing)
            return FaultFor(meant, identity);
        // No tag, not yet for long enough: the next look after the presence interval. A stop
        // meanwhile leaves it undecided; the exchange fails by itself.
        if (m_abort.wait(m_timings.presenceRetryMs))
            return FaultFor(meant, TagIdentity::Unknown);
    }
}

Detector CNFC_Device::ExchangeDetector() const
{
    // The worker exchanges for the command it runs; a procedure's own exchanges (the
    // bootloader, the log pages, a firmware block) are for the procedure's detector.
    if (std::this_thread::get_id() == m_workerThread.get_id()) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return m_runningFor;
    }
    return ProcedureDetector();
}

bool CNFC_Device::StillServedDetector()
{
    if (m_abort.isSet())
        return true;   // the exchange fails by itself
    const DetectorFault fault = LookFor(ExchangeDetector());
    if (fault == DetectorFault::None)
        return true;
    m_tryFault.store(uint8_t(fault));
    return false;
}

DetectorFault CNFC_Device::TakeTryFault()
{
    return DetectorFault(m_tryFault.exchange(0));
}

bool CNFC_Device::CanWatch() const
{
    return m_watching.load() && m_reader.HasDevice() && m_handed == nullptr && !m_stopWorker && !m_busy.isSet()
        && !m_procedure.isSet();
}

void CNFC_Device::WatchIdle()
{
    const auto reader = m_reader.Lock();
    TakeLook(m_reader.LookAtTag());
}

void CNFC_Device::NoteDetectorFault(DetectorFault fault)
{
    if (fault == DetectorFault::None)
        return;
    bool first = true;
    if (m_procedureKind.load() >= 0 || m_pollingHold.load()) {
        // The procedure (or polling) that runs serves the detector that went: it ends, and its
        // end message says why. Its later commands fail for the same reason without another line.
        uint8_t none = 0;
        first = m_procedureFault.compare_exchange_strong(none, uint8_t(fault));
        if (m_pollingHold.load())
            StopPolling();
    }
    if (first)
        AddLogLine(LoadStr(DetectorWatch::FaultString(fault)), LogError);
}

DetectorFault CNFC_Device::ProcedureFault() const
{
    return DetectorFault(m_procedureFault.load());
}

bool CNFC_Device::WatchProcedureDetector(bool readerLocked)
{
    // A block write or group read that just failed may have found out already.
    DetectorFault fault = TakeTryFault();
    if (fault == DetectorFault::None) {
        std::unique_lock<std::mutex> reader;
        if (!readerLocked)
            reader = m_reader.Lock();
        fault = LookFor(ProcedureDetector());
    }
    NoteDetectorFault(fault);
    return ProcedureFault() == DetectorFault::None;
}

Detector CNFC_Device::GetDetector() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    Detector detector;
    detector.uid = m_servedUid;
    detector.number = m_detectorNumber.load();
    detector.serial = m_detector.identity.deviceInfoRead ? m_detector.identity.serialNumber : 0;
    return detector;
}

Detector CNFC_Device::ProcedureDetector() const
{
    std::lock_guard<std::mutex> lock(m_procedureForMutex);
    return m_procedureFor;
}
