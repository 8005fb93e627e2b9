// Long work ends with its detector: a calibration, a log download and polling whose detector is
// lifted, or replaced by another, end with the fault, and nothing of theirs reaches the other one.

#include "ProcedureFixture.h"

#include "link/DetectorWatch.h"

#include "framework/core/LanguageTable.h"
#include "sim/SimDetectorState.h"

#include <functional>
#include <string>

namespace {

// The log area is read without the flash's waits, so that a download is under way at once.
DetectorTimings QuickLog()
{
    DetectorTimings t = ScaledTimings(1000);
    t.repeatWindowMs = 0;
    t.reconnectWaitSeconds = 0;
    t.logPostWriteDelayMs = t.logDeviceWaitMs = t.logFieldOffWaitMs = 0;
    return t;
}

enum class Change { Lifted, Swapped };

} // namespace

class DetectorGoneTest : public TwoDetectorProcedureTest {
protected:
    void SetUp() override
    {
        TwoDetectorProcedureTest::SetUp();
        SimDetectorState b = detectorB->state();
        b.sample.battery = 377;
        detectorB->setState(b);
    }

    // A lies on the dock again, and nothing of a run before is kept.
    void layAAgain()
    {
        dock->lift();
        dock->lay(tag);
        procOwner.records.clear();
        procOwner.procedures.clear();
        procOwner.pages.clear();
    }

    void change(Change how)
    {
        dock->lift();
        if (how == Change::Swapped)
            dock->lay(tagB);
    }

    int faultLines() const
    {
        return linesWith(LoadStr(DetectorWatch::FaultString(DetectorFault::DetectorLifted)))
            + linesWith(LoadStr(DetectorWatch::FaultString(DetectorFault::OtherDetector)));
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
        EXPECT_TRUE(detectorB->state() == before.state);
        EXPECT_TRUE(tagB->snapshot() == before.tag) << "nothing was written into B's tag";
        EXPECT_EQ(detectorB->requestCount(), before.requests);
    }

    // A lifted detector's work may also end on another one laid at once, if its look came
    // between: either names why, and a lift alone is told as one.
    static void expectFault(Change how, DetectorFault fault)
    {
        if (how == Change::Lifted)
            EXPECT_EQ(fault, DetectorFault::DetectorLifted);
        else
            EXPECT_NE(fault, DetectorFault::None);
    }
};

// The calibration waits for its gas, and the alarm test with its offset shifted, as long as they
// are told; only their look at the tag can end these waits.
TEST_F(DetectorGoneTest, WorkThatWaitsEndsWhenItsDetectorGoesDuringTheWait)
{
    const struct {
        const char* name;
        int operation;
        std::function<bool(CNFC_Device&)> begin;
        std::function<bool(CNFC_Device&)> failed;
        unsigned endLine;   // the line of its end
    } kinds[] = {
        {"calibration", GOP_CALIBRATE,
         StartLongZeroCalibration,
         [](CNFC_Device& d) { return d.CalibrationParams().result == CALIBRATION_PARAMS::ResultAborted; },
         173},   // "Калибровка устройства прервана"
        {"alarm test", GOP_ALARM_TEST,
         [](CNFC_Device& d) {
             d.Procedures().alarmTestChannel = 1;
             d.Procedures().alarmTestThreshold = 0;
             return d.StartAlarmTest(d.GetDetector());
         },
         [](CNFC_Device& d) { return d.Procedures().alarmTestResult == 0; },
         215},   // "Проверка тревоги завершена с ошибкой"
    };
    DetectorTimings timings = Fast();
    timings.alarmTestWaitMs = 3600000;
    for (const auto& kind : kinds) {
        for (Change how : {Change::Lifted, Change::Swapped}) {
            SCOPED_TRACE(std::string(kind.name) + (how == Change::Lifted ? ", lifted" : ", another laid"));
            layAAgain();
            start(timings);
            ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
            const Untouched b = snapshotB();
            ASSERT_TRUE(kind.begin(*procSession));
            ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));   // "Ожидание"

            change(how);
            ASSERT_TRUE(finish(kind.operation));
            EXPECT_TRUE(kind.failed(*procSession));
            expectFault(how, endFault(kind.operation));
            EXPECT_EQ(faultLines(), 1);
            EXPECT_EQ(linesWith(LoadStr(kind.endLine)), 1);
            expectUntouched(b);
            procSession.reset();
        }
    }
}

TEST_F(DetectorGoneTest, ALogDownloadEndsWhenItsDetectorGoes)
{
    board->setLog(300, 280, 1767225600);
    for (Change how : {Change::Lifted, Change::Swapped}) {
        SCOPED_TRACE(how == Change::Lifted ? "lifted" : "another laid");
        layAAgain();
        start(QuickLog());
        const Untouched b = snapshotB();
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(PumpUntil([&] { return procOwner.pages.size() >= 3; }));

        // The download talks to the bootloader block by block: B is laid once the download
        // has seen A go, as a technician's hand takes longer than a block's write, and it comes
        // while the download ends.
        dock->lift();
        if (how == Change::Swapped) {
            ASSERT_TRUE(PumpUntil([&] { return faultLines() > 0; }));
            dock->lay(tagB);
        }
        ASSERT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procSession->Procedures().logResult, 0);
        EXPECT_EQ(endFault(GOP_READ_LOG), DetectorFault::DetectorLifted);
        EXPECT_EQ(faultLines(), 1);
        EXPECT_EQ(linesWith(LoadStr(179)), 1);   // "Ошибка получения лога"
        EXPECT_EQ(linesWith(LoadStr(178)), 0);
        EXPECT_LT(procOwner.pages.size(), size_t(LogArea::LastPage - LogArea::FirstPage + 1));
        expectUntouched(b);
        procSession.reset();
        board->setFaults({});
        // A's bootloader was left as it was: the next run starts it afresh.
        tag->setFirmware(board = std::make_shared<SimDetectorBoard>(detector));
        board->setLog(300, 280, 1767225600);
    }
}

// Polling stops at the first round that finds another detector: none of B's samples is taken.
TEST_F(DetectorGoneTest, PollingStopsAtTheFirstRoundOnAnotherDetector)
{
    start();
    ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
    auto samples = [&] {
        int n = 0;
        for (const RecordingReceiver::Record& r : procOwner.of(WM_MV_COMMAND_DONE))
            n += r.code == NfcCmd::GetData ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(procSession->StartPolling(procSession->GetDetector()));
    Untouched b{};
    int rounds = 0;
    int swappedAt = -1;
    // Each answer asks for the next round, as the live page with a period of 0 does.
    while (!procOwner.ended(GOP_POLLING)) {
        const int before = samples();
        ASSERT_TRUE(PumpUntil([&] { return samples() > before || procOwner.ended(GOP_POLLING); }));
        ASSERT_LT(++rounds, 50);
        if (rounds == 3) {
            b = snapshotB();
            swappedAt = samples();
            change(Change::Swapped);
        }
        if (!procOwner.ended(GOP_POLLING) && procSession->IsPolling())
            procSession->Poll(procSession->GetDetector(), false, {});
    }
    ASSERT_GE(swappedAt, 0);
    const auto done = procOwner.of(WM_MV_COMMAND_DONE);
    int after = 0;
    for (const RecordingReceiver::Record& r : done) {
        if (r.code != NfcCmd::GetData || after++ < swappedAt)
            continue;
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.fault, DetectorFault::OtherDetector);
    }
    EXPECT_GT(after, swappedAt) << "a round ran after the swap";
    EXPECT_EQ(endFault(GOP_POLLING), DetectorFault::OtherDetector);
    EXPECT_FALSE(procSession->IsPolling());
    EXPECT_EQ(linesWith(LoadStr(DetectorWatch::FaultString(DetectorFault::OtherDetector))), 1);
    expectUntouched(b);
    {
        auto lock = procSession->LockState();
        EXPECT_TRUE(procSession->State().samples.isEmpty()) << "the new detector starts without A's samples";
    }
}
