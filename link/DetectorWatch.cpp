// Which detector lies on the dock: the look at the tag, what it means, and how the session
// takes it (presence bit, detector number, a new detector's clean state), the worker's idle
// watch and the fault that ends work meant for a detector that went.

#include "link/DetectorWatch.h"

#include "link/NfcDevice.h"
#include "link/ReaderFrames.h"

#include "framework/core/LanguageTable.h"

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
    } else if (answer[0] == ReaderFrame::ResultTagResponse) {
        // A tag answered; only one with the detector's marks is a detector's (any other tag in
        // the field is no detector).
        if (answer[10] == ReaderFrame::UidManufacturer && answer[11] == ReaderFrame::UidIso15693) {
            look.kind = TagLook::Tag;
            for (size_t i = ReaderFrame::UidOffset + 8; i-- > ReaderFrame::UidOffset;)
                look.uid += QString::asprintf("%02x", answer[i]);
        } else {
            look.kind = TagLook::NoTag;
        }
    }
    // Any other answer (zeros of a read that timed out, a front-end error such as a collision
    // or the field being off) says nothing of the tag.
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

// ---- The session's side -----------------------------------------------------------------------

TagLook CNFC_Device::LookAtTag()
{
    // Only a tag in the field answers. A command's attempt has switched the field on already;
    // the idle watch switches it on once after a command switched it off, and leaves it on as
    // the presence monitor does, so that the detector is not woken at every look.
    if (!m_fieldOn.load()) {
        if (!SwitchField(true))
            return {};
        Wait(m_timings.answerDelayMs);
    }
    const ReaderFrame::Padded frame = ReaderFrame::GetSystemInformation();
    if (!SendFrame(frame.data(), frame.size()) || !ReadReaderAnswer(false, m_timings.readerAnswerTimeoutMs))
        return {};
    const TagLook look = DetectorWatch::LookOfAnswer(m_readerAnswer);
    // The field may have gone off behind the session's back (a reader that restarted): the
    // next look switches it on again.
    if (look.kind == TagLook::NoAnswer)
        m_fieldOn.store(false);
    return look;
}

TagIdentity CNFC_Device::TakeLook(const TagLook& look)
{
    TagIdentity identity;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        identity = DetectorWatch::Identify(look, m_servedUid);
        switch (identity) {
        case TagIdentity::Same:
            changed = (m_state.fetch_or(StateTagPresent) & StateTagPresent) == 0;
            break;
        case TagIdentity::None:
            changed = (m_state.fetch_and(~StateTagPresent) & StateTagPresent) != 0;
            break;
        case TagIdentity::First:
            m_servedUid = look.uid;
            m_detector.tagUid = look.uid;
            break;
        case TagIdentity::Other: {
            // Nothing of the detector that went may pass for the new one's: its identity, its
            // blocks and read flags, its lists, and what was learnt of its firmware.
            DetectorState fresh;
            m_servedUid = look.uid;
            fresh.tagUid = look.uid;
            m_detector = std::move(fresh);
            m_crcFirmwareKnown = false;
            break;
        }
        case TagIdentity::Unknown:
            break;
        }
    }
    if (identity == TagIdentity::First || identity == TagIdentity::Other) {
        ResetLinkQuality();
        // After the state was cleared: whoever sees the new number finds only the new detector.
        m_detectorNumber.fetch_add(1);
        m_state.fetch_or(StateTagPresent);
        changed = true;
    }
    if (changed)
        PostPresence();
    return identity;
}

DetectorFault CNFC_Device::ConfirmDetector()
{
    return DetectorWatch::FaultOf(TakeLook(LookAtTag()));
}

bool CNFC_Device::StillServedDetector()
{
    if (m_abort.isSet())
        return true;   // the exchange fails by itself
    const DetectorFault fault = ConfirmDetector();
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
    return m_watching.load() && m_hid && m_handed == nullptr && !m_stopWorker && !m_busy.isSet()
        && !m_procedure.isSet();
}

void CNFC_Device::WatchIdle()
{
    std::lock_guard<std::mutex> reader(m_readerMutex);
    TakeLook(LookAtTag());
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
        std::unique_lock<std::mutex> reader(m_readerMutex, std::defer_lock);
        if (!readerLocked)
            reader.lock();
        fault = ConfirmDetector();
    }
    // A stamp mismatch: another detector was taken while the procedure did not look.
    if (fault == DetectorFault::None && m_procedureDetector.load() != 0
        && m_procedureDetector.load() != m_detectorNumber.load())
        fault = DetectorFault::OtherDetector;
    NoteDetectorFault(fault);
    return ProcedureFault() == DetectorFault::None;
}
