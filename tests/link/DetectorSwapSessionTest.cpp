// A detector swapped for another in the middle of a page's work, and a detector that misses a
// look: what a command meant for one detector never reaches another, never reads another's
// answer as its own, is reported done only where it was done, and one look without a tag is
// not a lift.

#include "ProcedureFixture.h"

#include "link/CommandCatalogue.h"
#include "link/DetectorWatch.h"

#include "framework/core/LanguageTable.h"
#include "sim/SimDetectorState.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The technician's hand at a detector's tag: the firmware behind the tag, with a swap armed
// to happen at one moment of an exchange.
// - onLift(next): once the tag has left the field (the dock's lift fault), next is laid at
//   once (null: none; the tag itself: laid back).
// - atFieldOff(n, next): at the n-th field-off after arming, the tag is lifted and next laid,
//   while the reader's field is off.
// It also tells which thread woke the tag first after resetWakes.
class Hand : public SimTagFirmware {
public:
    Hand(std::shared_ptr<SimTagFirmware> inner, const std::shared_ptr<SimDock>& dock)
        : m_inner(std::move(inner))
        , m_dock(dock)
    {
    }

    void onLift(std::shared_ptr<SimTag> next)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = std::move(next);
        m_fieldOffs = 0;
        m_fired = false;
        m_armed = true;
    }
    void atFieldOff(int n, std::shared_ptr<SimTag> next)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = std::move(next);
        m_fieldOffs = n;
        m_fired = false;
        m_armed = true;
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_next.reset();
    }
    bool fired() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }
    // The thread that made the swap.
    std::thread::id swapThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_swapThread;
    }
    void resetWakes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firstWakeThread = {};
    }
    std::thread::id firstWakeThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstWakeThread;
    }

    void fieldOn(SimTag& tag) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_firstWakeThread == std::thread::id{})
                m_firstWakeThread = std::this_thread::get_id();
        }
        m_inner->fieldOn(tag);
    }
    void fieldOff(SimTag& tag) override
    {
        m_inner->fieldOff(tag);
        // Called outside the dock's lock, so the hand may lift and lay.
        std::shared_ptr<SimTag> next;
        bool lift = false;
        const std::shared_ptr<SimDock> dock = m_dock.lock();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_armed || !dock)
                return;
            if (m_fieldOffs > 0) {
                if (--m_fieldOffs > 0 || dock->tag().get() != &tag)
                    return;
                lift = true;
            } else if (dock->tag() != nullptr) {
                return;   // the field went off with the tag still there
            }
            m_armed = false;
            m_fired = true;
            m_swapThread = std::this_thread::get_id();
            next = std::move(m_next);
        }
        if (lift)
            dock->lift();
        if (next)
            dock->lay(next);
    }
    void beforeRead(SimTag& tag, int firstBlock, int blockCount) override
    {
        m_inner->beforeRead(tag, firstBlock, blockCount);
    }
    void afterWrite(SimTag& tag, int block) override { m_inner->afterWrite(tag, block); }

private:
    const std::shared_ptr<SimTagFirmware> m_inner;
    const std::weak_ptr<SimDock> m_dock;   // the dock holds the tag, the tag this hand
    mutable std::mutex m_mutex;
    std::shared_ptr<SimTag> m_next;
    int m_fieldOffs = 0;
    bool m_armed = false;
    bool m_fired = false;
    std::thread::id m_swapThread;
    std::thread::id m_firstWakeThread;
};

// The UID as the session writes it, "e002...".
QString UidOf(const SimTag& tag)
{
    QString uid;
    for (uint8_t byte : tag.uid())
        uid += QString::asprintf("%02x", byte);
    return uid;
}

bool IsGetSystemInformation(const std::vector<uint8_t>& report)
{
    return report.size() > 4 && report[0] == 0x01 && report[1] == 0x04 && report[4] == 0x2B;
}

// A's CO thresholds as its page changes them, unlike anything A or B holds.
constexpr uint16_t kNewCoFirst = 18;
constexpr uint16_t kNewCoSecond = 28;

void SetCoThresholds(CNFC_Device& session, uint16_t first, uint16_t second)
{
    auto lock = session.LockState();
    const size_t at = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::ThresholdsCo);
    session.State().coefficients.setU16(at, first);
    session.State().coefficients.setU16(at + 2, second);
}

} // namespace

// ---- Two detectors on one dock, the pages' commands ---------------------------------------

class DetectorSwapTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        stateA = SimDetectorState::Sample();
        stateA.thresholds[SimCo] = {17, 27};
        detector->setState(stateA);

        const SecondDetector second = MakeSecondDetector(detector->identity());
        detectorB = second.detector;
        tagB = second.tag;
        hand = std::make_shared<Hand>(detector, dock);
        tag->setFirmware(hand);
    }

    void TearDown() override
    {
        detectorB->setGate(false);
        SessionTest::TearDown();
    }

    // A lies on the dock again as it was, and a new session that only looks when it commands
    // has read its device information and its thresholds; the page's detector is A's.
    void startOnA()
    {
        session.reset();
        dock->setFaults({});
        dock->lift();
        hand->disarm();
        detector->setState(stateA);
        tagB->clear();   // each run finds B's tag as it came
        dock->lay(tag);
        makeSession(CommandsOnlyTimings());
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        ASSERT_EQ(run(NfcCmd::GetAlarms).result, 1);
        settle();
        owner.records.clear();
        pageA = session->GetDetector();
        ASSERT_EQ(pageA.serial, 1001u);
    }

    // What B holds, to be compared after the work: its fields, its tag and what it was asked.
    struct Untouched {
        SimDetectorState state;
        std::array<uint8_t, SimTag::MemorySize> tag;
        size_t requests;
    };
    Untouched snapshotB() const { return {detectorB->state(), tagB->snapshot(), detectorB->requestCount()}; }
    void expectUntouched(const Untouched& before) const
    {
        EXPECT_TRUE(detectorB->state() == before.state) << "B's thresholds are " << detectorB->state().thresholds[SimCo].first
                                                        << "/" << detectorB->state().thresholds[SimCo].second;
        const auto now = tagB->snapshot();
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] != before.tag[i]) {
                ADD_FAILURE() << "B's tag was written, first at block " << i / SimTag::BlockSize << " (byte " << i << ": "
                              << int(before.tag[i]) << " -> " << int(now[i]) << ")";
                break;
            }
        }
        EXPECT_EQ(detectorB->requestCount(), before.requests) << "B was asked nothing";
    }

    RecordingReceiver::Record doneOf(uint32_t code) const
    {
        for (const RecordingReceiver::Record& r : owner.of(WM_MV_COMMAND_DONE)) {
            if (r.code == code)
                return r;
        }
        ADD_FAILURE() << "no end of command " << code;
        return {};
    }

    SimDetectorState stateA;
    Detector pageA;
    std::shared_ptr<Hand> hand;
    std::shared_ptr<SimDetector> detectorB;
    std::shared_ptr<SimTag> tagB;
};

// A page reads, then writes A's thresholds changed; A is lifted and B laid at once at every
// report of that burst in turn, the moment between the two commands among them. The write
// never reaches B; it is done only when it was done on A, and a write that failed before A
// took it left A as it was.
TEST_F(DetectorSwapTest, ASwapAtAnyReportOfAReadThenAWriteNeverWritesIntoTheNewDetector)
{
    for (uint32_t read : {NfcCmd::GetSettings, NfcCmd::GetAlarms}) {
        SCOPED_TRACE(read == NfcCmd::GetSettings ? "GetSettings, then the thresholds" : "GetAlarms, then the thresholds");
        const auto burst = [&] {
            SetCoThresholds(*session, kNewCoFirst, kNewCoSecond);
            ASSERT_TRUE(session->PostCommand(pageA, read));
            ASSERT_TRUE(session->SetAlarmSignalling(pageA));
            session->WaitForCommands(true, false);
            ASSERT_TRUE(PumpUntil([&] { return owner.count(WM_MV_COMMAND_DONE) >= 2; }));
            settle();
        };

        // The burst without a swap: its reports, and where the read ends.
        ASSERT_NO_FATAL_FAILURE(startOnA());
        const int first = dock->outputReportCount();
        ASSERT_NO_FATAL_FAILURE(burst());
        const int reports = dock->outputReportCount() - first;
        ASSERT_EQ(doneOf(NfcCmd::SetAlarmSignalling).result, 1);
        ASSERT_EQ(detector->state().thresholds[SimCo], (SimRange{kNewCoFirst, kNewCoSecond}));
        // The read's reports: the burst of the read alone.
        ASSERT_NO_FATAL_FAILURE(startOnA());
        const int before = dock->outputReportCount();
        ASSERT_EQ(run(read).result, 1);
        const int readReports = dock->outputReportCount() - before;
        ASSERT_GT(reports, readReports);

        for (int liftAt = 1; liftAt <= reports; ++liftAt) {
            SCOPED_TRACE("A lifted at report " + std::to_string(liftAt) + " of " + std::to_string(reports));
            ASSERT_NO_FATAL_FAILURE(startOnA());
            const Untouched b = snapshotB();
            hand->onLift(tagB);
            SimDockFaults lift;
            lift.liftOnOutputReport = liftAt;
            dock->setFaults(lift);
            ASSERT_NO_FATAL_FAILURE(burst());
            dock->setFaults({});
            // A lift at a report that switches the field on finds the field off: B is not laid.
            const bool swapped = hand->fired();
            if (!swapped) {
                ASSERT_EQ(dock->tag(), nullptr);
            }

            const RecordingReceiver::Record readDone = doneOf(read);
            const RecordingReceiver::Record write = doneOf(NfcCmd::SetAlarmSignalling);
            EXPECT_EQ(write.number, pageA.number);
            const DetectorFault gone = swapped ? DetectorFault::OtherDetector : DetectorFault::DetectorLifted;
            if (liftAt <= readReports) {
                // A went during the read or as it ended (its last field-off): the write finds B.
                EXPECT_EQ(write.result, 0);
                EXPECT_EQ(write.fault, gone);
                EXPECT_FALSE(write.mayBeDone);
                if (liftAt < readReports) {
                    EXPECT_EQ(readDone.result, 0);
                    EXPECT_EQ(readDone.fault, gone);
                }
            } else {
                EXPECT_EQ(readDone.result, 1);
            }
            if (write.result == 1) {
                EXPECT_EQ(write.fault, DetectorFault::None);
                EXPECT_EQ(detector->state().thresholds[SimCo], (SimRange{kNewCoFirst, kNewCoSecond})) << "done on A";
            } else {
                EXPECT_EQ(write.fault, gone);
                if (!write.mayBeDone) {
                    EXPECT_EQ(detector->state().thresholds[SimCo], stateA.thresholds[SimCo]) << "A never took it";
                }
                EXPECT_EQ(owner.countLines(LoadStr(DetectorWatch::FaultString(gone))), 1);
            }
            expectUntouched(b);
            if (swapped && write.result == 0) {
                EXPECT_EQ(session->GetDetectorNumber(), pageA.number + 1);
                auto lock = session->LockState();
                EXPECT_EQ(session->State().identity.serialNumber, 0u) << "nothing of B passed for A's";
            }
        }
    }
}

// B's tag still holds B's own answer to the command A is asked, with its ready mark; A is
// lifted and B laid at the field-off of the command's wake. The answer is not read as A's:
// the command fails for the other detector, and says that A may have done it, since A took the
// request whole.
TEST_F(DetectorSwapTest, AnAnswerLeftInTheNewDetectorsTagIsNeverTakenForTheCommands)
{
    for (uint32_t code : {NfcCmd::GetAlarms, NfcCmd::GetSettings}) {
        SCOPED_TRACE(code == NfcCmd::GetAlarms ? "GetAlarms" : "GetSettings");
        {
            // B answered the same command on another dock a moment ago.
            auto otherDock = station->plugDock();
            otherDock->lay(tagB);
            RecordingReceiver otherOwner;
            HID_DEVICE_INFO info;
            info.path = otherDock->path();
            info.vendorId = otherDock->config().vendorId;
            info.productId = otherDock->config().productId;
            auto other = std::make_unique<CNFC_Device>(&info, otherOwner.GetSafeHwnd(), nullptr, station, CommandsOnlyTimings());
            other->StartPresenceMonitor();
            ASSERT_TRUE(PumpUntil([&] { return other->GetState() == 3 && !other->IsProcedureRunning(); }));
            ASSERT_TRUE(other->PostCommand(other->GetDetector(), code));
            other->WaitForCommands(true, false);
            ASSERT_TRUE(PumpUntil([&] { return otherOwner.count(WM_MV_COMMAND_DONE) == 1; }));
            ASSERT_EQ(otherOwner.of(WM_MV_COMMAND_DONE)[0].result, 1);
            other.reset();
            otherDock->lift();
            station->unplug(otherDock);
            settle();
        }
        const auto image = tagB->snapshot();
        ASSERT_EQ(image[17], uint8_t(code)) << "B's tag holds B's answer to the same command";
        ASSERT_NE(image[18], 0) << "with its ready mark";

        ASSERT_NO_FATAL_FAILURE(startOnA());
        const Untouched b = snapshotB();
        hand->atFieldOff(1, tagB);   // the wake's field-off: the field was off before the command
        ASSERT_TRUE(session->PostCommand(pageA, code));
        EXPECT_FALSE(session->WaitForCommands(true, false));
        settle();
        ASSERT_TRUE(hand->fired());

        const RecordingReceiver::Record done = doneOf(code);
        EXPECT_EQ(done.result, 0);
        EXPECT_EQ(done.fault, DetectorFault::OtherDetector);
        EXPECT_TRUE(done.mayBeDone) << "A took the request whole";
        EXPECT_TRUE(done.answer.isEmpty()) << "no answer was read";
        EXPECT_EQ(owner.countLines(LoadStr(160)), 0) << "never \"Выполнено\"";
        EXPECT_EQ(owner.countLines(QStringLiteral("На док-станции другой прибор")), 1);
        expectUntouched(b);
        EXPECT_EQ(session->GetDetectorNumber(), pageA.number + 1);
        {
            auto lock = session->LockState();
            const DetectorState& state = session->State();
            EXPECT_EQ(state.identity.serialNumber, 0u);
            EXPECT_EQ(state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead), 0) << "B's thresholds were not decoded";
            EXPECT_EQ(state.settings.u8(DEVICE_SETTINGS::SettingsRead), 0) << "B's settings were not decoded";
        }
        session.reset();
        dock->lift();
    }
}

// ---- Two detectors on one dock, beside a procedure ----------------------------------------

class DetectorSwapProcedureTest : public TwoDetectorProcedureTest {
protected:
    void SetUp() override
    {
        TwoDetectorProcedureTest::SetUp();
        handB = std::make_shared<Hand>(detectorB, dock);
        tagB->setFirmware(handB);
        hand = std::make_shared<Hand>(board, dock);
        tag->setFirmware(hand);
    }

    int faultLines(DetectorFault fault) const { return linesWith(LoadStr(DetectorWatch::FaultString(fault))); }

    std::shared_ptr<Hand> hand;
    std::shared_ptr<Hand> handB;
};

// An alarm test's wait looks every slice. A page's threshold write for A fails its first try
// (A took it, its answer never came); B is laid while the write waits with the field off before
// its retry, and the alarm test's look takes B. The retry looks for the write's own detector, A,
// and writes nothing into B.
TEST_F(DetectorSwapProcedureTest, ARetryAfterAnotherThreadsLookNeverWritesIntoTheNewDetector)
{
    DetectorTimings timings = Fast();
    timings.alarmTestWaitMs = 3600000;
    // The field-off wait between the tries is long beside the wait's slice: the alarm test's
    // look comes inside it.
    timings.fieldOffWaitMs = 200;
    bool procedureLookTookB = false;
    for (int run = 0; run < 5 && !procedureLookTookB; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        procSession.reset();
        dock->lift();
        dock->lay(tag);
        procOwner.records.clear();
        procOwner.procedures.clear();
        start(timings);
        ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));   // the answers are checked from here on
        ASSERT_TRUE(runCommand(NfcCmd::GetAlarms));
        const Detector pageA = procSession->GetDetector();
        const SimDetectorState stateB = detectorB->state();
        const auto tagImageB = tagB->snapshot();
        const size_t requestsB = detectorB->requestCount();

        procSession->Procedures().alarmTestChannel = 1;
        procSession->Procedures().alarmTestThreshold = 0;
        ASSERT_TRUE(procSession->StartAlarmTest(pageA));
        ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));   // "Ожидание"

        SimDetectorFaults unanswered;
        unanswered.neverReady = true;
        unanswered.answers = 1;
        detector->setFaults(unanswered);
        // The field-offs of the first try: its wake's, then the one after its answer was given up.
        hand->atFieldOff(2, tagB);
        handB->resetWakes();
        const int before = int(procOwner.of(WM_MV_COMMAND_DONE).size());
        SetCoThresholds(*procSession, kNewCoFirst, kNewCoSecond);
        ASSERT_TRUE(procSession->SetAlarmSignalling(pageA));
        ASSERT_TRUE(PumpUntil([&] { return int(procOwner.of(WM_MV_COMMAND_DONE).size()) > before; }));
        ASSERT_TRUE(finish(GOP_ALARM_TEST));
        detector->setFaults({});
        ASSERT_TRUE(hand->fired());
        // B woke first on another thread than the worker's, which made the swap: the alarm
        // test's look.
        procedureLookTookB = handB->firstWakeThread() != std::thread::id{} && handB->firstWakeThread() != hand->swapThread();

        const RecordingReceiver::Record write = procOwner.of(WM_MV_COMMAND_DONE)[size_t(before)];
        ASSERT_EQ(write.code, NfcCmd::SetAlarmSignalling);
        EXPECT_EQ(write.result, 0);
        EXPECT_EQ(write.fault, DetectorFault::OtherDetector);
        EXPECT_TRUE(write.mayBeDone) << "the first try reached A";
        EXPECT_EQ(detector->state().thresholds[SimCo], (SimRange{kNewCoFirst, kNewCoSecond})) << "A took the first try";
        EXPECT_TRUE(detectorB->state() == stateB) << "B's thresholds are " << detectorB->state().thresholds[SimCo].first << "/"
                                                  << detectorB->state().thresholds[SimCo].second;
        EXPECT_TRUE(tagB->snapshot() == tagImageB) << "nothing was written into B's tag";
        EXPECT_EQ(detectorB->requestCount(), requestsB);
        EXPECT_EQ(endFault(GOP_ALARM_TEST), DetectorFault::OtherDetector);
        EXPECT_EQ(faultLines(DetectorFault::OtherDetector), 1);
    }
    EXPECT_TRUE(procedureLookTookB) << "the alarm test's look never came between the tries: the case was not made";
}

// One look, or all but the last of the presence checks, find no tag while the detector lies
// there: the idle watch, a calibration's and an alarm test's wait go on and the presence bit
// stays. Then the detector is lifted: it is gone only after the presence checks' looks.
TEST_F(DetectorSwapProcedureTest, MissedLooksAreNotALiftButALiftIsSeenAfterThePresenceChecks)
{
    const struct {
        const char* name;
        int operation;   // -1: no procedure, the idle watch
        std::function<bool(CNFC_Device&)> begin;
    } kinds[] = {
        {"idle watch", -1, nullptr},
        {"zero calibration", GOP_CALIBRATE,
         StartLongZeroCalibration},
        {"alarm test", GOP_ALARM_TEST,
         [](CNFC_Device& d) {
             d.Procedures().alarmTestChannel = 1;
             d.Procedures().alarmTestThreshold = 0;
             return d.StartAlarmTest(d.GetDetector());
         }},
    };
    DetectorTimings timings = Fast();
    timings.alarmTestWaitMs = 3600000;
    const int checks = timings.presenceTagChecks;
    ASSERT_GT(checks, 1);
    for (const auto& kind : kinds) {
        for (int missed : {1, checks - 1}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(missed) + " looks missed");
            procSession.reset();
            dock->setFaults({});
            dock->lift();
            dock->lay(tag);
            procOwner.records.clear();
            procOwner.procedures.clear();
            start(timings);
            ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
            if (kind.begin) {
                ASSERT_TRUE(kind.begin(*procSession));
                ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));   // "Ожидание"
            }
            settle();
            const size_t presenceBefore = procOwner.of(WM_MV_PRESENCE).size();

            SimDockFaults missing;
            missing.missedTagLooks = missed;
            dock->setFaults(missing);
            ASSERT_TRUE(PumpUntil([&] { return dock->faults().missedTagLooks == 0; }));
            // Looks that find the tag again come after the missed ones.
            dock->setRecording(true);
            dock->clearRecordedOutputReports();
            const auto looksFound = [&] {
                int n = 0;
                for (const auto& report : dock->recordedOutputReports())
                    n += IsGetSystemInformation(report) ? 1 : 0;
                return n;
            };
            ASSERT_TRUE(PumpUntil([&] { return looksFound() >= 2; }));
            settle();
            EXPECT_EQ(procSession->GetState(), 3u);
            for (size_t i = presenceBefore; i < procOwner.of(WM_MV_PRESENCE).size(); ++i)
                EXPECT_EQ(procOwner.of(WM_MV_PRESENCE)[i].state, 3u) << "the presence bit never went";
            EXPECT_EQ(faultLines(DetectorFault::DetectorLifted), 0);
            if (kind.operation >= 0) {
                EXPECT_FALSE(procOwner.ended(kind.operation)) << "the work goes on";
                EXPECT_TRUE(procSession->IsProcedureRunning());
            }

            // Now the detector goes.
            dock->clearRecordedOutputReports();
            dock->lift();
            if (kind.operation >= 0) {
                ASSERT_TRUE(finish(kind.operation));
                EXPECT_EQ(endFault(kind.operation), DetectorFault::DetectorLifted);
            } else {
                ASSERT_TRUE(PumpUntil([&] { return procSession->GetState() == CNFC_Device::StateReaderAnswers; }));
            }
            EXPECT_GE(looksFound(), checks) << "gone only after the presence checks' looks";
            if (kind.operation >= 0) {
                EXPECT_EQ(faultLines(DetectorFault::DetectorLifted), 1);
            }
            dock->setRecording(false);
        }
    }
    procSession.reset();
}

// ---- A soak of writes and swaps on several docks --------------------------------------------

namespace {

enum class Kind { Thresholds, Settings, Radio };
constexpr Kind kKinds[] = {Kind::Thresholds, Kind::Settings, Kind::Radio};
constexpr const char* kKindNames[] = {"thresholds", "settings block", "radio"};

uint32_t CodeOf(Kind kind)
{
    switch (kind) {
    case Kind::Thresholds: return NfcCmd::SetAlarmSignalling;
    case Kind::Settings: return NfcCmd::SetSettingsByte;
    case Kind::Radio: return NfcCmd::SetRadio;
    }
    return 0;
}

// The value a write carries for detector d in round r: only that write ever carries it, and
// none of the detectors' own values looks like one. Thresholds and the settings block's first
// PWM word are 16 bits, the radio address 32.
constexpr uint32_t kValueBase = 40000;
constexpr int kRoundsPerValue = 1000;
uint32_t ValueFor(Kind kind, int d, int r)
{
    const uint32_t v = kValueBase + uint32_t(d) * kRoundsPerValue + uint32_t(r);
    return kind == Kind::Radio ? 0x5A000000u | v : v;
}
// The detector a value was meant for, or -1 for a value that no write carried.
int OwnerOf(Kind kind, uint32_t value)
{
    if (kind == Kind::Radio) {
        if ((value & 0xFF000000u) != 0x5A000000u)
            return -1;
        value &= 0x00FFFFFFu;
    }
    return value >= kValueBase ? int((value - kValueBase) / kRoundsPerValue) : -1;
}

uint32_t HeldValue(const SimDetectorState& state, Kind kind)
{
    switch (kind) {
    case Kind::Thresholds: return state.thresholds[SimCo].first;
    case Kind::Settings: return state.settings.pwm[0];
    case Kind::Radio: return state.radio.address;
    }
    return 0;
}

void EditFor(DetectorState& state, Kind kind, uint32_t value)
{
    switch (kind) {
    case Kind::Thresholds: {
        const size_t at = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::ThresholdsCo);
        state.coefficients.setU16(at, uint16_t(value));
        state.coefficients.setU16(at + 2, uint16_t(value + 1));
        break;
    }
    case Kind::Settings: state.settings.setU16(DEVICE_SETTINGS::PwmWords, uint16_t(value)); break;
    case Kind::Radio: state.radio.setU32(RADIO_SETTINGS::Address, value); break;
    }
}

bool Post(CNFC_Device& session, Kind kind, const Detector& meant)
{
    switch (kind) {
    case Kind::Thresholds: return session.SetAlarmSignalling(meant);
    case Kind::Settings: return session.SendSettings(meant);
    case Kind::Radio: return session.SetRadio(meant);
    }
    return false;
}

enum class Move { Swap, Lift, LayBack };
constexpr const char* kMoveNames[] = {"swapped", "lifted", "laid back"};

} // namespace

class DetectorSwapSoak : public SessionTest {
protected:
    static constexpr int kDocks = 4;
    static constexpr int kDetectorsPerDock = 3;
    static constexpr int kRoundsPerDock = 55;   // 220 rounds in all

    struct SoakDetector {
        std::shared_ptr<SimDetector> sim;
        std::shared_ptr<SimTag> tag;
        std::shared_ptr<Hand> hand;
    };
    struct SoakDock {
        std::shared_ptr<SimDock> dock;
        std::unique_ptr<RecordingReceiver> owner;
        std::unique_ptr<CNFC_Device> session;
        std::vector<int> detectors;   // its own detectors, by index
        std::mt19937 random;
        Detector page;                // the detector the page set was made for
        int pageFor = -1;             // which of the detectors that is
        // This round.
        std::vector<Kind> writes;
        Move move = Move::Swap;
        int next = -1;                // the detector the hand lays as it lifts, -1 none
        int after = -1;               // the detector laid once the writes are over (a lift's next)
        size_t recordsBefore = 0;
    };

    int lyingOn(const SoakDock& d) const
    {
        const std::shared_ptr<SimTag> lying = d.dock->tag();
        for (int i : d.detectors) {
            if (detectors[size_t(i)].tag == lying)
                return i;
        }
        return -1;
    }

    std::vector<SoakDetector> detectors;
    std::vector<SoakDock> docks;
};

// Several docks, each with detectors of its own; every round each dock's page writes a random
// set of blocks (thresholds, settings block, radio) with values unique to the detector and the
// round, and the detector is swapped for another, lifted, or lifted and laid back at a random
// report during them. After each round: no detector holds a value meant for another, every
// write reported done is in the detector it was meant for, and no write reported as not
// reaching its detector (nothing written) is in it.
TEST_F(DetectorSwapSoak, RandomWritesWithRandomSwapsKeepEveryValueInItsOwnDetector)
{
    uint32_t seed = 6801;
    if (const char* fixed = std::getenv("MIRVANE_SOAK_SEED"))
        seed = uint32_t(std::strtoul(fixed, nullptr, 10));
    std::printf("[ SOAK     ] seed %u (MIRVANE_SOAK_SEED), %d docks, %d rounds\n", seed, kDocks, kDocks * kRoundsPerDock);
    RecordProperty("seed", int(seed));

    dock->lift();
    const SimDetectorState sample = SimDetectorState::Sample();
    for (Kind kind : kKinds)
        ASSERT_EQ(OwnerOf(kind, HeldValue(sample, kind)), -1) << "a detector's own value looks like a write's";

    docks.resize(kDocks);
    for (int k = 0; k < kDocks; ++k) {
        SoakDock& d = docks[size_t(k)];
        d.dock = k == 0 ? dock : station->plugDock();
        d.owner = std::make_unique<RecordingReceiver>();
        d.random.seed(seed + uint32_t(k));
        for (int j = 0; j < kDetectorsPerDock; ++j) {
            const int index = int(detectors.size());
            SimDetectorIdentity id;
            id.serialNumber = uint32_t(1001 + index);
            SoakDetector s;
            s.sim = std::make_shared<SimDetector>(id);
            s.sim->setState(sample);
            s.tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(0x00500000 + index)));
            s.hand = std::make_shared<Hand>(s.sim, d.dock);
            s.tag->setFirmware(s.hand);
            detectors.push_back(s);
            d.detectors.push_back(index);
        }
        d.dock->lay(detectors[size_t(d.detectors[0])].tag);
        HID_DEVICE_INFO info;
        info.path = d.dock->path();
        info.vendorId = d.dock->config().vendorId;
        info.productId = d.dock->config().productId;
        d.session = std::make_unique<CNFC_Device>(&info, d.owner->GetSafeHwnd(), nullptr, station, WatchingTimings());
        d.session->StartPresenceMonitor();
    }
    ASSERT_TRUE(PumpUntil([&] {
        for (const SoakDock& d : docks) {
            if (d.session->GetState() != 3 || d.session->IsProcedureRunning())
                return false;
        }
        return true;
    }));

    int foreign = 0;        // a detector holds a value meant for another
    int missing = 0;        // a write reported done is not in its detector
    int unreported = 0;     // a write reported as not reaching its detector is in it
    int writesDone = 0, writesFailed = 0, writesMaybe = 0;
    int moves[3] = {0, 0, 0};
    int movesDuring = 0;
    const auto allIdle = [&] {
        for (const SoakDock& d : docks) {
            if (d.session->IsBusy())
                return false;
        }
        return true;
    };
    const auto writesSince = [](const SoakDock& d) {
        std::vector<RecordingReceiver::Record> out;
        for (size_t i = d.recordsBefore; i < d.owner->records.size(); ++i) {
            const RecordingReceiver::Record& r = d.owner->records[i];
            if (r.msg != WM_MV_COMMAND_DONE)
                continue;
            for (Kind kind : kKinds) {
                if (r.code == CodeOf(kind))
                    out.push_back(r);
            }
        }
        return out;
    };

    for (int round = 0; round < kRoundsPerDock; ++round) {
        // The page of each dock is made for the detector that lies there: it reads the blocks
        // it writes.
        for (SoakDock& d : docks) {
            const int lying = lyingOn(d);
            ASSERT_GE(lying, 0);
            if (d.pageFor == lying && d.page.number == d.session->GetDetectorNumber())
                continue;
            ASSERT_TRUE(d.session->PostCommand(Detector{}, NfcCmd::GetDeviceInfo));
        }
        ASSERT_TRUE(PumpUntil(allIdle));
        for (SoakDock& d : docks) {
            const int lying = lyingOn(d);
            if (d.pageFor == lying && d.page.number == d.session->GetDetectorNumber())
                continue;
            d.page = d.session->GetDetector();
            ASSERT_EQ(d.page.uid, UidOf(*detectors[size_t(lying)].tag));
            ASSERT_EQ(d.page.serial, uint32_t(1001 + lying));
            d.pageFor = lying;
            for (uint32_t read : {NfcCmd::GetAlarms, NfcCmd::GetSettings, NfcCmd::GetRadio})
                ASSERT_TRUE(d.session->PostCommand(d.page, read));
        }
        ASSERT_TRUE(PumpUntil(allIdle));
        settle();

        // The burst of writes, and the move at a random report of it (or after it).
        for (SoakDock& d : docks) {
            d.recordsBefore = d.owner->records.size();
            d.writes.clear();
            for (Kind kind : kKinds) {
                if (d.random() % 3 != 0)
                    d.writes.push_back(kind);
            }
            if (d.writes.empty())
                d.writes.push_back(kKinds[d.random() % 3]);
            std::shuffle(d.writes.begin(), d.writes.end(), d.random);
            d.move = Move(d.random() % 3);
            const int lying = d.pageFor;
            d.next = d.after = -1;
            switch (d.move) {
            case Move::Swap:
                d.next = d.detectors[d.random() % (d.detectors.size() - 1) + 1];
                if (d.next == lying)
                    d.next = d.detectors[0];
                break;
            case Move::LayBack: d.next = lying; break;
            case Move::Lift: d.after = d.detectors[d.random() % d.detectors.size()]; break;
            }
            const int liftAt = int(1 + d.random() % uint32_t(30 * d.writes.size()));
            ++moves[int(d.move)];
            {
                auto lock = d.session->LockState();
                for (Kind kind : d.writes)
                    EditFor(d.session->State(), kind, ValueFor(kind, lying, round));
            }
            detectors[size_t(lying)].hand->onLift(d.next >= 0 ? detectors[size_t(d.next)].tag : nullptr);
            SimDockFaults lift;
            lift.liftOnOutputReport = liftAt;
            d.dock->setFaults(lift);
            for (Kind kind : d.writes)
                ASSERT_TRUE(Post(*d.session, kind, d.page));
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (const SoakDock& d : docks) {
                if (writesSince(d).size() < d.writes.size())
                    return false;
            }
            return true;
        }, 60000));
        // The move that did not come during the writes comes now, as the technician's hand
        // does: after them, or (a lift at a report that switched the field on, which no
        // field-off followed) with the field off.
        for (SoakDock& d : docks) {
            d.dock->setFaults({});
            const int lying = d.pageFor;
            SoakDetector& was = detectors[size_t(lying)];
            was.hand->disarm();
            int lay = d.after;
            if (was.hand->fired()) {
                ++movesDuring;
            } else {
                if (d.dock->tag() == nullptr)
                    ++movesDuring;   // lifted during the writes, with the field off
                else
                    d.dock->lift();
                if (d.next >= 0)
                    lay = d.next;
            }
            if (lay >= 0)
                d.dock->lay(detectors[size_t(lay)].tag);
        }
        ASSERT_TRUE(PumpUntil(allIdle));
        settle();

        // The checks of the round.
        for (size_t i = 0; i < detectors.size(); ++i) {
            const SimDetectorState held = detectors[i].sim->state();
            for (Kind kind : kKinds) {
                const int owner = OwnerOf(kind, HeldValue(held, kind));
                if (owner >= 0 && owner != int(i)) {
                    ++foreign;
                    ADD_FAILURE() << "round " << round << ": detector " << 1001 + i << " holds the " << kKindNames[int(kind)]
                                  << " meant for " << 1001 + owner;
                }
            }
        }
        for (SoakDock& d : docks) {
            const std::vector<RecordingReceiver::Record> done = writesSince(d);
            EXPECT_EQ(done.size(), d.writes.size());
            const SimDetectorState held = detectors[size_t(d.pageFor)].sim->state();
            for (const RecordingReceiver::Record& r : done) {
                Kind kind = Kind::Thresholds;
                for (Kind k : kKinds) {
                    if (r.code == CodeOf(k))
                        kind = k;
                }
                const bool there = HeldValue(held, kind) == ValueFor(kind, d.pageFor, round);
                const std::string where = "round " + std::to_string(round) + ", dock " + std::to_string(d.dock->number()) + ", "
                    + kKindNames[int(kind)] + " for " + std::to_string(1001 + d.pageFor) + " (" + kMoveNames[int(d.move)] + ")";
                EXPECT_EQ(r.number, d.page.number) << where;
                if (r.result == 1) {
                    ++writesDone;
                    if (!there) {
                        ++missing;
                        ADD_FAILURE() << where << ": reported done, not in the detector";
                    }
                } else {
                    ++(r.mayBeDone ? writesMaybe : writesFailed);
                    EXPECT_NE(r.fault, DetectorFault::None) << where << ": a write failed without a swap's reason";
                    if (!r.mayBeDone && there) {
                        ++unreported;
                        ADD_FAILURE() << where << ": reported as not reaching the detector, but it is there";
                    }
                }
            }
        }
    }

    std::printf("[ SOAK     ] seed %u: %d rounds; moves: %d swapped, %d lifted, %d laid back, %d of them during the writes\n",
                seed, kDocks * kRoundsPerDock, moves[0], moves[1], moves[2], movesDuring);
    std::printf("[ SOAK     ] writes: %d done, %d failed (nothing written), %d failed that may have been done\n", writesDone,
                writesFailed, writesMaybe);
    std::printf("[ SOAK     ] failures: %d foreign values, %d done writes missing, %d unreported writes\n", foreign, missing,
                unreported);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(unreported, 0);
    EXPECT_GT(movesDuring, kDocks * kRoundsPerDock / 4) << "most moves came during the writes";
    for (SoakDock& d : docks)
        d.session.reset();
    for (SoakDetector& s : detectors)
        s.hand->disarm();
}
