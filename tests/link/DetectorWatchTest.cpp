// Which detector lies on the dock: the look at the tag, the idle watch, and the guard that keeps
// a command meant for one detector from reaching another.

#include "SessionFixture.h"

#include "link/CommandCatalogue.h"
#include "link/DetectorWatch.h"
#include "link/ReaderFrames.h"

#include "framework/core/LanguageTable.h"
#include "sim/SimDetectorState.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace {

std::array<uint8_t, 64> Answer(std::initializer_list<uint8_t> head)
{
    std::array<uint8_t, 64> answer{};
    std::copy(head.begin(), head.end(), answer.begin());
    return answer;
}

// A detector's firmware that, once armed, lays another tag on the dock the moment its own tag
// leaves it: a detector lifted and the next one laid at once, at a chosen report of an exchange.
class SwapOnLift : public SimTagFirmware {
public:
    SwapOnLift(std::shared_ptr<SimTagFirmware> inner, std::shared_ptr<SimDock> dock, std::shared_ptr<SimTag> next)
        : m_inner(std::move(inner))
        , m_dock(std::move(dock))
        , m_next(std::move(next))
    {
    }
    void arm() { m_armed.store(true); }
    bool swapped() const { return m_swapped.load(); }

    void fieldOn(SimTag& tag) override { m_inner->fieldOn(tag); }
    void fieldOff(SimTag& tag) override
    {
        m_inner->fieldOff(tag);
        // Called outside the dock's lock; the tag has left it when the dock holds none.
        if (m_armed.load() && !m_swapped.load() && m_dock->tag() == nullptr) {
            m_swapped.store(true);
            m_dock->lay(m_next);
        }
    }
    void beforeRead(SimTag& tag, int firstBlock, int blockCount) override
    {
        m_inner->beforeRead(tag, firstBlock, blockCount);
    }
    void afterWrite(SimTag& tag, int block) override { m_inner->afterWrite(tag, block); }

private:
    std::shared_ptr<SimTagFirmware> m_inner;
    std::shared_ptr<SimDock> m_dock;
    std::shared_ptr<SimTag> m_next;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_swapped{false};
};

} // namespace

// ---- The look and what it means ------------------------------------------------------------------

TEST(DetectorWatchLook, TheReadersAnswerTellsWhatLiesThere)
{
    const struct {
        const char* name;
        std::array<uint8_t, 64> answer;
        TagLook::Kind kind;
        const char* uid;
    } cases[] = {
        {"a detector's tag", Answer({0x80, 0x12, 0x00, 0x0F, 0xC3, 0xB2, 0xA1, 0x00, 0x56, 0x4D, 0x02, 0xE0}), TagLook::Tag,
         "e0024d5600a1b2c3"},
        {"no tag answered", Answer({0x87, 0x00}), TagLook::NoTag, ""},
        // Without the detector's marks: a late answer to a block write may look so too.
        {"a tag of another maker", Answer({0x80, 0x12, 0x00, 0x0F, 1, 2, 3, 4, 5, 6, 0x07, 0xE0}), TagLook::NoAnswer, ""},
        {"a block write's answer", Answer({0x80, 0x04, 0x00, 0x78, 0xF0, 0x00}), TagLook::NoAnswer, ""},
        {"a read that timed out", Answer({}), TagLook::NoAnswer, ""},
        {"the field is off", Answer({0x83, 0x00}), TagLook::NoAnswer, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TagLook look = DetectorWatch::LookOfAnswer(c.answer);
        EXPECT_EQ(look.kind, c.kind);
        EXPECT_EQ(look.uid, QString::fromLatin1(c.uid));
    }
}

TEST(DetectorWatchLook, ALookAgainstTheDetectorServed)
{
    const QString a = QStringLiteral("e0024d5600000001");
    const QString b = QStringLiteral("e0024d5600000002");
    const struct {
        const char* name;
        TagLook look;
        QString served;
        TagIdentity identity;
        DetectorFault fault;
    } cases[] = {
        {"the first detector", {TagLook::Tag, a}, {}, TagIdentity::First, DetectorFault::None},
        {"the same detector", {TagLook::Tag, a}, a, TagIdentity::Same, DetectorFault::None},
        {"another detector", {TagLook::Tag, b}, a, TagIdentity::Other, DetectorFault::OtherDetector},
        {"lifted", {TagLook::NoTag, {}}, a, TagIdentity::None, DetectorFault::DetectorLifted},
        {"nothing told", {TagLook::NoAnswer, {}}, a, TagIdentity::Unknown, DetectorFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TagIdentity identity = DetectorWatch::Identify(c.look, c.served);
        EXPECT_EQ(identity, c.identity);
        EXPECT_EQ(DetectorWatch::FaultOf(identity), c.fault);
    }
    EXPECT_EQ(LoadStr(DetectorWatch::FaultString(DetectorFault::DetectorLifted)), QStringLiteral("Прибор снят с док-станции"));
    EXPECT_EQ(LoadStr(DetectorWatch::FaultString(DetectorFault::OtherDetector)), QStringLiteral("На док-станции другой прибор"));
    EXPECT_EQ(DetectorWatch::FaultString(DetectorFault::None), 0u);
}

// ---- Two detectors on one dock ----------------------------------------------------------------------

class DetectorWatchTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        SimDetectorState a = SimDetectorState::Sample();
        a.thresholds[SimCo] = {17, 27};
        detector->setState(a);

        // B: another serial number, other thresholds, settings and radio.
        SimDetectorIdentity idB = detector->identity();
        idB.serialNumber = 2002;
        detectorB = std::make_shared<SimDetector>(idB);
        SimDetectorState b = SimDetectorState::Sample();
        b.thresholds[SimCo] = {43, 53};
        b.settings.logTimeOut = uint8_t(a.settings.logTimeOut + 7);
        b.settings.lifeTimeWeek = uint8_t(a.settings.lifeTimeWeek + 3);
        b.radio.address = a.radio.address + 0x1234;
        b.radio.period = uint16_t(a.radio.period + 60);
        detectorB->setState(b);
        tagB = std::make_shared<SimTag>(SimTag::MakeUid(0x00B02002));
        tagB->setFirmware(detectorB);
    }

    void TearDown() override
    {
        detectorB->setGate(false);
        SessionTest::TearDown();
    }

    // A lies on the dock again and a new session that only looks when it commands has read
    // its device information and what `read` reads.
    void startOnA(uint32_t read)
    {
        dock->lift();
        dock->lay(tag);
        makeSession(CommandsOnlyTimings());
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        ASSERT_EQ(run(read).result, 1);
        settle();
        owner.records.clear();
    }

    void swapToB()
    {
        dock->lift();
        dock->lay(tagB);
    }

    bool presenceWith(const std::function<bool(const RecordingReceiver::Record&)>& match) const
    {
        for (const RecordingReceiver::Record& r : owner.of(WM_MV_PRESENCE)) {
            if (match(r))
                return true;
        }
        return false;
    }

    uint8_t flag(size_t offset) const
    {
        auto lock = session->LockState();
        return session->State().coefficients.u8(offset);
    }

    std::shared_ptr<SimDetector> detectorB;
    std::shared_ptr<SimTag> tagB;
};

TEST_F(DetectorWatchTest, ALiftedDetectorIsSeenAndTheSameOneLaidBackIsNotReadAgain)
{
    makeSession(WatchingTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    ASSERT_EQ(run(NfcCmd::GetAlarms).result, 1);
    settle();
    const uint32_t number = session->GetDetectorNumber();
    ASSERT_EQ(number, 1u);
    const size_t requests = detector->requestCount();
    owner.records.clear();

    dock->lift();
    ASSERT_TRUE(PumpUntil([&] { return presenceWith([](const auto& r) { return r.state == CNFC_Device::StateReaderAnswers; }); }));
    EXPECT_EQ(session->GetState(), CNFC_Device::StateReaderAnswers);
    EXPECT_EQ(session->GetSerialNumber(), 1001u) << "a lift alone forgets nothing";

    dock->lay(tag);
    ASSERT_TRUE(PumpUntil([&] { return session->GetState() == 3u; }));
    settle();
    const auto presence = owner.of(WM_MV_PRESENCE);
    ASSERT_FALSE(presence.empty());
    EXPECT_EQ(presence.back().state, 3u);
    EXPECT_EQ(presence.back().number, number);
    EXPECT_EQ(session->GetDetectorNumber(), number);
    EXPECT_EQ(session->GetSerialNumber(), 1001u);
    EXPECT_NE(flag(DEVICE_COEFFICIENTS::ThresholdsRead), 0);
    EXPECT_EQ(detector->requestCount(), requests) << "nothing was read again";
    EXPECT_EQ(owner.count(WM_MV_COMMAND_DONE), 0);
}

TEST_F(DetectorWatchTest, AnotherDetectorStartsCleanUnderTheNextNumber)
{
    makeSession(WatchingTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    ASSERT_EQ(run(NfcCmd::GetAlarms).result, 1);
    ASSERT_EQ(run(NfcCmd::GetData).result, 1);
    settle();
    owner.records.clear();

    swapToB();
    ASSERT_TRUE(PumpUntil([&] { return presenceWith([](const auto& r) { return r.number == 2 && r.state == 3; }); }));
    // The presence that tells the new number comes after the old detector was forgotten.
    for (const auto& r : owner.of(WM_MV_PRESENCE)) {
        if (r.number == 2) {
            EXPECT_EQ(r.serial, 0u);
        }
    }
    {
        auto lock = session->LockState();
        const DetectorState& state = session->State();
        EXPECT_EQ(state.identity.serialNumber, 0u);
        EXPECT_FALSE(state.identity.deviceInfoRead);
        EXPECT_EQ(state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead), 0);
        EXPECT_TRUE(state.samples.isEmpty());
        EXPECT_EQ(state.tagUid, QStringLiteral("e0024d5600b02002"));
    }
    EXPECT_DOUBLE_EQ(session->GetLinkQuality(), -1.0);
    EXPECT_FALSE(session->SendsFrameCrc());
    EXPECT_EQ(detectorB->requestCount(), 0u) << "the watch only looks";

    // What the owner posts on a new detector reads the new one.
    const auto info = run(NfcCmd::GetDeviceInfo);
    EXPECT_EQ(info.result, 1);
    EXPECT_EQ(info.number, 2u);
    EXPECT_EQ(session->GetSerialNumber(), 2002u);
}

// A write of each page's kind, posted for A after B was laid: B keeps what it holds, the write
// and the read queued behind it answer as failed with the fault, and the log says why.
TEST_F(DetectorWatchTest, AWriteAfterASwapLeavesTheNewDetectorAsItIs)
{
    const struct {
        const char* name;
        uint32_t read;
        std::function<bool(CNFC_Device&)> write;
    } cases[] = {
        {"thresholds", NfcCmd::GetAlarms, [](CNFC_Device& d) { return d.SetAlarmSignalling(d.GetDetector()); }},
        {"settings block", NfcCmd::GetSettings, [](CNFC_Device& d) { return d.SendSettings(d.GetDetector()); }},
        {"radio", NfcCmd::GetRadio, [](CNFC_Device& d) { return d.SetRadio(d.GetDetector()); }},
        {"CO calibration reset", NfcCmd::GetAllCoef, [](CNFC_Device& d) { return d.SendCoefCO(d.GetDetector()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnA(c.read));
        swapToB();
        const SimDetectorState before = detectorB->state();
        const size_t requests = detectorB->requestCount();
        ASSERT_TRUE(c.write(*session));
        ASSERT_TRUE(session->PostCommand(session->GetDetector(), c.read));
        EXPECT_FALSE(session->WaitForCommands(true, false));
        settle();

        const auto done = owner.of(WM_MV_COMMAND_DONE);
        ASSERT_EQ(done.size(), 2u);
        for (const auto& d : done) {
            EXPECT_EQ(d.result, 0);
            EXPECT_EQ(d.fault, DetectorFault::OtherDetector);
        }
        EXPECT_TRUE(detectorB->state() == before);
        EXPECT_EQ(detectorB->requestCount(), requests);
        EXPECT_EQ(owner.countLines(QStringLiteral("На док-станции другой прибор")), 1);
        EXPECT_EQ(owner.countLines(LoadStr(160)), 0) << "never \"Выполнено\"";
        EXPECT_EQ(owner.countLines(LoadStr(140)), 0);
        EXPECT_EQ(session->GetDetectorNumber(), 2u);
        EXPECT_TRUE(presenceWith([](const auto& r) { return r.number == 2 && r.state == 3; }));
        session.reset();
        detectorB->setState(before);
    }
}

// A lifted detector's command and the queue behind it end as failed with the fault.
TEST_F(DetectorWatchTest, ACommandForALiftedDetectorFailsWithTheQueue)
{
    makeSession(CommandsOnlyTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    settle();
    owner.records.clear();
    dock->lift();
    ASSERT_TRUE(session->SetAlarmSignalling(session->GetDetector()));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetAlarms));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetSettings));
    EXPECT_FALSE(session->WaitForCommands(true, false));
    settle();
    const auto done = owner.of(WM_MV_COMMAND_DONE);
    ASSERT_EQ(done.size(), 3u);
    for (const auto& d : done) {
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.fault, DetectorFault::DetectorLifted);
    }
    EXPECT_EQ(owner.countLines(QStringLiteral("Прибор снят с док-станции")), 1);
    EXPECT_EQ(owner.count(WM_MV_EXCHANGE_FAILED), 0) << "the guard wrote nothing to fail";
    EXPECT_EQ(session->GetState(), CNFC_Device::StateReaderAnswers);
    EXPECT_EQ(session->GetDetectorNumber(), 1u);
}

// A lifted in the middle of an exchange and B laid at that very moment: what follows the lift
// never reaches B, and the command ends for that reason.
TEST_F(DetectorWatchTest, ALiftInTheMiddleOfAnExchangeWithAnotherLaidAtOnce)
{
    const struct {
        const char* name;
        uint32_t read;
        std::function<bool(CNFC_Device&)> post;
        int liftAt;   // the output report of the command at which A leaves
    } cases[] = {
        // Field on, the look, then block 0, 1, 2 ...: A leaves at block 2's write.
        {"a threshold write", NfcCmd::GetAlarms, [](CNFC_Device& d) { return d.SetAlarmSignalling(d.GetDetector()); }, 5},
        // ... the image, the length, the container, field off and on, then groups 0, 1, 2: A
        // leaves at group 1, the answer half read.
        {"a read", NfcCmd::GetAlarms, [](CNFC_Device& d) { return d.PostCommand(d.GetDetector(), NfcCmd::GetAlarms); }, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto swapper = std::make_shared<SwapOnLift>(detector, dock, tagB);
        tag->setFirmware(swapper);
        ASSERT_NO_FATAL_FAILURE(startOnA(c.read));
        const auto imageB = tagB->snapshot();
        const SimDetectorState stateB = detectorB->state();
        const size_t requestsB = detectorB->requestCount();

        swapper->arm();
        SimDockFaults lift;
        lift.liftOnOutputReport = c.liftAt;
        dock->setFaults(lift);
        ASSERT_TRUE(c.post(*session));
        EXPECT_FALSE(session->WaitForCommands(true, false));
        settle();
        dock->setFaults({});
        ASSERT_TRUE(swapper->swapped());

        const auto done = owner.of(WM_MV_COMMAND_DONE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].result, 0);
        EXPECT_EQ(done[0].fault, DetectorFault::OtherDetector);
        EXPECT_TRUE(tagB->snapshot() == imageB) << "nothing was written into B's tag";
        EXPECT_TRUE(detectorB->state() == stateB);
        EXPECT_EQ(detectorB->requestCount(), requestsB);
        // Nothing of B was decoded into what the session still took for A.
        EXPECT_EQ(session->GetDetectorNumber(), 2u);
        EXPECT_EQ(session->GetSerialNumber(), 0u);
        EXPECT_EQ(flag(DEVICE_COEFFICIENTS::ThresholdsRead), 0);
        EXPECT_EQ(owner.countLines(QStringLiteral("На док-станции другой прибор")), 1);

        // The read finished on B is B's, under B's number.
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        EXPECT_EQ(session->GetSerialNumber(), 2002u);
        session.reset();
        dock->lift();
        tag->setFirmware(detector);
    }
}
