// Reset of the coefficient sets, units with a read-back check, the alarm test and the polling
// start, against the simulated detector.

#include "ProcedureFixture.h"

#include "link/DeviceNames.h"

#include "framework/core/LanguageTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// The two arrays run in parallel: kSets[i] is where a set begins in the coefficient image and
// kSetMasks[i] is its bit in the reset choice, so O2 goes with 8, CO with 1 and H2S with 2.
// Reordering one alone would check the wrong set. Bit 4 is checked through a terminal request
// instead.
constexpr size_t kSets[3] = {DEVICE_COEFFICIENTS::O2Set, DEVICE_COEFFICIENTS::CoSet, DEVICE_COEFFICIENTS::H2sSet};
constexpr uint32_t kSetMasks[3] = {8, 1, 2};

// A long procedure that a test stops: its kind, the line that says it stopped, its start.
struct StoppedProcedure {
    const char* name;
    int kind;
    // Number of the language string that must end the red line left by the stop. It differs
    // between the procedures, so a stop reported under another procedure's text fails the test.
    unsigned stopped;
    // Fills in the parameters and starts the procedure. The lambdas reach the session through the
    // fixture when they are called, so they may run only once start() has made it.
    std::function<bool()> start;
};

} // namespace

// Seeds the same four non-neutral values for each case, runs the reset and judges it by the
// simulated detector's own image, so a reset that changed just the session's copy would fail.
TEST_F(ProcedureTest, ResetPutsTheChosenSetsToNeutralValues)
{
    struct Case {
        uint32_t choice;
        bool manufacturer;
    };
    // Choice 0 must change nothing yet still succeed; 8 | 1 | 2 = 11 takes the three sets without
    // manufacturer mode; 1 takes CO alone; 4 | 2 = 6 takes H2S and adds the terminal request.
    const Case cases[] = {{0, true}, {8 | 1 | 2, false}, {1, true}, {4 | 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << " manufacturer " << c.manufacturer);
        procOwner.procedures.clear();
        start();
        seedCoefficients(1.5f, 1.2f, 2.5f, 1.1f);
        {
            auto lock = procSession->LockState();
            procSession->State().terminalDestination = 1;   // the MIPEX page last talked to the UART
        }
        procSession->SetManufacturerMode(c.manufacturer);
        procSession->Procedures().resetChoice = c.choice;
        // The same simulated detector serves the whole loop, so the counts are taken after seeding
        // and compared as differences.
        const size_t readsBefore = requestsOf(5).size();
        const size_t zerosBefore = requestsOf(9).size();
        ASSERT_TRUE(procSession->StartFactoryReset(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_RESET_CALIBRATION));

        EXPECT_EQ(procOwner.protocol(GOP_RESET_CALIBRATION), (std::vector<int>{0, 1}));
        EXPECT_EQ(procSession->Procedures().resetResult, 1);
        EXPECT_EQ(requestsOf(5).size(), readsBefore + 2);   // read before and after, whatever the choice
        const std::vector<uint8_t> held = detector->coefficients();
        for (int i = 0; i < 3; ++i) {
            const bool chosen = (c.choice & kSetMasks[i]) != 0;
            // The floats at +8 and +12 go to 0 and 1 for a chosen set; those at +0 and +4 do so
            // only in manufacturer mode. With choice 11 and no manufacturer mode, 2.5 and 1.1
            // become 0 and 1 while 1.5 and 1.2 stay.
            EXPECT_FLOAT_EQ(DetectorFloat(held, kSets[i] + 8), chosen ? 0.0f : 2.5f) << i;
            EXPECT_FLOAT_EQ(DetectorFloat(held, kSets[i] + 12), chosen ? 1.0f : 1.1f) << i;
            EXPECT_FLOAT_EQ(DetectorFloat(held, kSets[i]), chosen && c.manufacturer ? 0.0f : 1.5f) << i;
            EXPECT_FLOAT_EQ(DetectorFloat(held, kSets[i] + 4), chosen && c.manufacturer ? 1.0f : 1.2f) << i;
        }
        const std::vector<SimDetectorRequest> zeros = requestsOf(9);
        if (c.choice & 4) {
            ASSERT_EQ(zeros.size(), zerosBefore + 1);
            // The first data byte is not part of the text, so the string is taken from the second
            // byte on and must include the closing carriage return.
            const std::string text(zeros.back().data.begin() + 1, zeros.back().data.end());
            EXPECT_EQ(text, "ZERO2\r");
            EXPECT_TRUE(requestsOf(115).empty());
        } else {
            EXPECT_EQ(zeros.size(), zerosBefore);
        }
        auto lock = procSession->LockState();
        EXPECT_EQ(procSession->State().terminalDestination, 1);   // the page's choice is back
        // Released before the session is destroyed below, since the lock belongs to that session.
        lock.unlock();
        EXPECT_EQ(linesWith(LoadStr(200)), 1);
        procSession.reset();
        procOwner.records.clear();
    }
}

// The procedure ends with the same protocol, 0 then 1, whether or not the units were taken. The
// difference shows in UnitsCheckResult: 1 when the detector holds 5, 0 when it still holds 3.
TEST_F(ProcedureTest, SetUnitsReportsWhetherTheDetectorTookTheUnits)
{
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "detector ignores the units" : "detector takes the units");
        detector->setStored(102, SettingsImage(3, 0, 0));
        SimBoardFaults faults;
        faults.ignoreUnits = ignored;
        board->setFaults(faults);
        start();
        {
            // The settings were never read: the wanted units must survive their first reading.
            auto lock = procSession->LockState();
            procSession->State().settings.setU8(DEVICE_SETTINGS::SensorsUnits, 5);
        }
        ASSERT_TRUE(procSession->StartSetUnits(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_SET_UNITS_VERIFY));
        EXPECT_EQ(procOwner.protocol(GOP_SET_UNITS_VERIFY), (std::vector<int>{0, 1}));
        const std::vector<SimDetectorRequest> sent = requestsOf(82);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().data, std::vector<uint8_t>{5});
        EXPECT_EQ(detector->stored(102)[SettingsUnits], ignored ? 3 : 5);
        auto lock = procSession->LockState();
        EXPECT_EQ(procSession->State().settings.u8(DEVICE_SETTINGS::UnitsCheckResult), ignored ? 0 : 1);
        lock.unlock();
        procSession.reset();
        procOwner.records.clear();
        procOwner.procedures.clear();
    }
}

// The procedure writes a set twice: first with the offset moved past the threshold, then with the
// original one. The test catches both writes and checks the offset in each, and a refused channel
// must cause no traffic at all.
TEST_F(ProcedureTest, AlarmTestShiftsTheOffsetAcrossTheThresholdAndPutsItBack)
{
    struct Case {
        const char* name;
        uint32_t channel;
        uint8_t threshold;
        uint8_t o2Chem;
        double shift;   // added to threshold / divisor
        int result;
    };
    const Case cases[] = {
        {"CO threshold 1", 1, 0, 0, 1.0, 1},
        {"H2S threshold 2", 2, 1, 0, 1.0, 1},
        {"O2 sensor, threshold 1: below", 8, 0, 0, -1.0, 1},
        {"electrochemical sensor in the O2 slot", 8, 0, 1, 1.0, 1},
        {"CH4 is refused", 4, 0, 0, 0.0, 0},
    };
    detector->setStored(16, {10, 0, 20, 0, 195, 0, 180, 0, 20, 0, 100, 0, 50, 0, 150, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // o2Chem decides the direction for channel 8: with 0 the expected shift is -1.0, with 1 it
        // is +1.0 as for CO and H2S.
        detector->setStored(102, SettingsImage(0, c.o2Chem, 0));
        start();
        seedCoefficients(0.5f, 1.0f, 0.25f, 1.0f);
        const std::vector<uint8_t> before = detector->coefficients();
        const size_t requestsBefore = detector->requests().size();
        procSession->Procedures().alarmTestChannel = c.channel;
        procSession->Procedures().alarmTestThreshold = c.threshold;
        ASSERT_TRUE(procSession->StartAlarmTest(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_ALARM_TEST));
        EXPECT_EQ(procOwner.protocol(GOP_ALARM_TEST), (std::vector<int>{0, 1}));
        EXPECT_EQ(procSession->Procedures().alarmTestResult, c.result);
        EXPECT_EQ(detector->coefficients(), before);
        // Channel to set command: 8 gives 6, 1 gives 7, 2 gives 8. The refused channel 4 also
        // falls to 8, but the value is not used in that case.
        const uint16_t code = c.channel == 8 ? 6 : c.channel == 1 ? 7 : 8;
        std::vector<SimDetectorRequest> sets;
        const std::vector<SimDetectorRequest> all = detector->requests();
        for (size_t i = requestsBefore; i < all.size(); ++i) {
            if (all[i].code >= 6 && all[i].code <= 8)
                sets.push_back(all[i]);
        }
        if (c.result == 0) {
            EXPECT_TRUE(sets.empty());
            EXPECT_EQ(all.size(), requestsBefore);   // refused before any traffic
        } else {
            ASSERT_EQ(sets.size(), 2u);
            EXPECT_EQ(sets[0].code, code);
            double t, d;
            {
                auto lock = procSession->LockState();
                const DetectorState& s = procSession->State();
                const int row = c.channel == 8 ? DEVICE_COEFFICIENTS::ThresholdsO2
                    : c.channel == 1           ? DEVICE_COEFFICIENTS::ThresholdsCo
                                               : DEVICE_COEFFICIENTS::ThresholdsH2s;
                // The threshold is an index, not a value: 0 picks the first number of the
                // channel's row and 1 the second.
                t = c.threshold == 0 ? s.coefficients.rangeFirst(row) : s.coefficients.rangeSecond(row);
                d = DeviceNames::GetScale(s, c.channel);
            }
            // With a zero threshold the next check would compare the shift alone and could pass
            // without the thresholds ever being read.
            EXPECT_NE(t, 0.0);
            // The sent offset is threshold / divisor plus the shift, and the seeded 0.25 is not
            // added. A threshold of 20 with divisor 10 and shift 1.0 would give 3.0. The second
            // write must carry 0.25 again.
            EXPECT_FLOAT_EQ(DetectorFloat(sets[0].data, 8), float(t / d + c.shift));
            EXPECT_FLOAT_EQ(DetectorFloat(sets[1].data, 8), 0.25f);
        }
        EXPECT_EQ(linesWith(LoadStr(213)), 1);
        procSession.reset();
        procOwner.records.clear();
        procOwner.procedures.clear();
    }
}

TEST_F(ProcedureTest, AlarmTestAbortedDuringItsWaitLeavesTheOriginalOffset)
{
    DetectorTimings timings = Fast();
    timings.alarmTestWaitMs = 600000;   // ended only by the stop
    start(timings);
    seedCoefficients(0.5f, 1.0f, 0.25f, 1.0f);
    const std::vector<uint8_t> before = detector->coefficients();
    procSession->Procedures().alarmTestChannel = 1;
    ASSERT_TRUE(procSession->StartAlarmTest(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));
    EXPECT_NE(detector->coefficients(), before);   // the shifted offset is in the detector now
    procSession->Abort();
    ASSERT_TRUE(finish(GOP_ALARM_TEST));
    EXPECT_EQ(procSession->Procedures().alarmTestResult, 0);
    EXPECT_EQ(detector->coefficients(), before);
    EXPECT_EQ(linesWith(LoadStr(12111)), 1);   // stopped, not failed
    EXPECT_EQ(linesWith(LoadStr(215)), 0);
}

// A stop that meets an exchange of a long procedure: the procedure says only that it was
// stopped, in that line's colour; the stopped exchange is no failure of the command, nor of
// the link (its quality stays, the reader's bar does not flash).
TEST_F(ProcedureTest, EachProcedureStoppedInAnExchangeSaysOnlyThatItStopped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    {
        // The inner scope closes the file, so its bytes are written out before the update
        // procedure opens it.
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Length 8 takes the seven characters and the closing zero of the literal, so the image is
        // 700 + 8 = 708 bytes long.
        file.write(QByteArray(700, 'x') + QByteArray("SWH2.19", 8));
    }
    const StoppedProcedure cases[] = {
        {"calibration", GOP_CALIBRATE, 173,
         [&] {
             CALIBRATION_PARAMS& p = procSession->CalibrationParams();
             p = CALIBRATION_PARAMS{};
             p.waitSeconds = 0.001;
             p.zeroMode = 1;
             p.selected[2] = 1;
             return procSession->StartCalibration(procSession->GetDetector());
         }},
        {"reset", GOP_RESET_CALIBRATION, 12110,
         [&] {
             procSession->Procedures().resetChoice = 1;
             return procSession->StartFactoryReset(procSession->GetDetector());
         }},
        {"alarm test", GOP_ALARM_TEST, 12111,
         [&] {
             procSession->Procedures().alarmTestChannel = 1;
             return procSession->StartAlarmTest(procSession->GetDetector());
         }},
        {"log download", GOP_READ_LOG, 201, [&] { return procSession->StartLogRead(procSession->GetDetector()); }},
        {"firmware update", GOP_FIRMWARE_UPDATE, 12109,
         [&] {
             procSession->Procedures().firmwarePath = image;
             return procSession->StartFirmwareUpdate(procSession->GetDetector());
         }},
    };
    start();
    for (const StoppedProcedure& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
        procOwner.records.clear();
        procOwner.procedures.clear();
        // The gate is closed before the start, so the procedure's exchange hangs in the detector
        // until the test lets it go. That makes the moment of the stop certain instead of a matter
        // of timing.
        detector->setGate(true);
        ASSERT_TRUE(c.start());
        ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
        // Sampled while the exchange hangs, so that a later change can be put down to the stopped
        // exchange.
        const double quality = procSession->GetLinkQuality();
        const int flashes = procOwner.count(WM_MV_EXCHANGE_FAILED);
        // The stop comes before the gate opens; in the other order the exchange could finish
        // normally and the case would not be tested.
        procSession->Abort();
        detector->setGate(false);
        ASSERT_TRUE(finish(c.kind));
        ASSERT_EQ(redLines().size(), 1) << redLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(redLines()[0].endsWith(LoadStr(c.stopped))) << redLines()[0].toStdString();
        EXPECT_EQ(procOwner.count(WM_MV_EXCHANGE_FAILED), flashes);
        EXPECT_DOUBLE_EQ(procSession->GetLinkQuality(), quality);
        EXPECT_FALSE(procSession->IsStopTaken());
    }
}

// Polling counts as a running procedure even while the session is idle between its readings. A new
// procedure ends it instead of being refused, and its end is then reported.
TEST_F(ProcedureTest, PollingHoldsTheProcedureMarkWithoutBlockingTheNextStart)
{
    start();
    const size_t dataBefore = requestsOf(20).size();
    ASSERT_TRUE(procSession->StartPolling(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return requestsOf(20).size() > dataBefore && !procSession->IsBusy(); }));
    EXPECT_TRUE(procSession->IsPolling());
    EXPECT_TRUE(procSession->IsProcedureRunning());
    EXPECT_FALSE(procOwner.ended(GOP_POLLING));
    EXPECT_EQ(procOwner.protocol(GOP_POLLING), std::vector<int>{0});   // polling goes on
    EXPECT_TRUE(runCommand(NfcCmd::GetData));   // a wait for the queue does not wait for polling

    procSession->Procedures().resetChoice = 0;
    ASSERT_TRUE(procSession->StartFactoryReset(procSession->GetDetector()));   // ends polling
    ASSERT_TRUE(finish(GOP_RESET_CALIBRATION));
    EXPECT_FALSE(procSession->IsPolling());
    EXPECT_EQ(procSession->Procedures().resetResult, 1);
    EXPECT_EQ(procOwner.protocol(GOP_POLLING), (std::vector<int>{0, 1}));   // polling's end, once
}

TEST_F(ProcedureTest, StoppedPollingReportsItsEndOnce)
{
    start();
    ASSERT_TRUE(procSession->StartPolling(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return procSession->IsPolling() && !procSession->IsBusy(); }));
    procSession->StopPolling();
    ASSERT_TRUE(PumpUntil([&] { return procOwner.ended(GOP_POLLING); }));
    procSession->StopPolling();   // stopping again ends nothing more
    // The condition is never true, so this keeps handling messages until the limit of 100 runs
    // out; a second end message would have that time to arrive and show in the protocol. The
    // result is not needed.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(procOwner.protocol(GOP_POLLING), (std::vector<int>{0, 1}));
    EXPECT_FALSE(procSession->IsProcedureRunning());
}

TEST_F(ProcedureTest, PollingOnASilentDetectorEndsAndClearsTheFlag)
{
    start();
    SimDockFaults silent;
    // Without a tag the start itself still succeeds; the failure shows later, as the end of
    // polling.
    silent.noTag = true;
    dock->setFaults(silent);
    ASSERT_TRUE(procSession->StartPolling(procSession->GetDetector()));
    ASSERT_TRUE(finish(GOP_POLLING));
    EXPECT_EQ(procOwner.protocol(GOP_POLLING), (std::vector<int>{0, 1}));
    EXPECT_FALSE(procSession->IsPolling());
    EXPECT_FALSE(procSession->IsProcedureRunning());

    // With the faults gone a reset must run, which shows that the ended polling left no mark that
    // blocks the next start.
    dock->setFaults({});
    ASSERT_TRUE(procSession->StartFactoryReset(procSession->GetDetector()));
    ASSERT_TRUE(finish(GOP_RESET_CALIBRATION));
    EXPECT_EQ(procSession->Procedures().resetResult, 1);
}

// Once a procedure has its stop, or puts back what it changed, another stop is not taken: the
// coefficients the procedure changed go back whole, and no command of that clean-up fails.
TEST_F(ProcedureTest, ASecondStopWhileAProcedurePutsThingsBackIsNotTaken)
{
    const StoppedProcedure cases[] = {
        {"calibration", GOP_CALIBRATE, 173,
         [&] {
             board->setGas(1, {0, 2.0});
             if (!runCommand(NfcCmd::GetSensStatus))
                 return false;
             CALIBRATION_PARAMS& p = procSession->CalibrationParams();
             p = CALIBRATION_PARAMS{};
             p.waitSeconds = 600;   // ended only by the stop
             p.zeroMode = 1;
             p.selected[2] = 1;
             return procSession->StartCalibration(procSession->GetDetector());
         }},
        {"alarm test", GOP_ALARM_TEST, 12111,
         [&] {
             procSession->Procedures().alarmTestChannel = 1;
             return procSession->StartAlarmTest(procSession->GetDetector());
         }},
    };
    for (const StoppedProcedure& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorTimings timings = Fast();
        timings.alarmTestWaitMs = 600000;
        // The gate below is to hold a command of the clean-up, not a look at the tag during the
        // wait, which wakes the detector too.
        timings.watchIntervalMs = 0;
        start(timings);
        seedCoefficients(0.5f, 1.0f, 0.25f, 1.0f);
        const std::vector<uint8_t> before = detector->coefficients();
        procOwner.records.clear();
        ASSERT_TRUE(c.start());
        ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));
        ASSERT_NE(detector->coefficients(), before);   // the procedure's set is in the detector
        const size_t sends = detector->requests().size();
        // Closed during the long wait, so that the next command held here belongs to the work the
        // stop sets off.
        detector->setGate(true);
        procSession->Abort();
        EXPECT_TRUE(procSession->IsStopTaken());
        ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));   // a command of the clean-up
        // The second stop falls while the clean-up command hangs. The event must stay unset,
        // otherwise the writes that put the coefficients back could be stopped too.
        procSession->Abort();
        EXPECT_FALSE(procSession->AbortEvent().isSet());
        detector->setGate(false);
        ASSERT_TRUE(finish(c.kind));
        EXPECT_EQ(detector->coefficients(), before);
        EXPECT_GT(detector->requests().size(), sends);
        EXPECT_EQ(redLines().size(), 1);
        EXPECT_TRUE(redLines().value(0).endsWith(LoadStr(c.stopped))) << redLines().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(linesWith(LoadStr(140)), 0);
        procSession.reset();
    }
}
