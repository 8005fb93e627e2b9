// Zero and span calibration against the simulated detector, whose sensors follow the
// coefficient model of SimSensorModel.

#include "ProcedureFixture.h"

#include "framework/core/LanguageTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr size_t kSetOffsets[4] = {0, DEVICE_COEFFICIENTS::O2Set, DEVICE_COEFFICIENTS::CoSet, DEVICE_COEFFICIENTS::H2sSet};

struct Coefficients {
    float initOfs, initAmp, tarOfs, tarAmp;
};

} // namespace

class CalibrationTest : public ProcedureTest {
protected:
    // Starts the session, seeds the sets and selects one channel.
    void prepare(const Coefficients& seed, int channel, bool zero, bool manufacturer, uint32_t target = 0,
                 const DetectorTimings& timings = Fast())
    {
        start(timings);
        seedCoefficients(seed.initOfs, seed.initAmp, seed.tarOfs, seed.tarAmp);
        ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
        procSession->SetManufacturerMode(manufacturer);
        CALIBRATION_PARAMS& p = procSession->CalibrationParams();
        p = CALIBRATION_PARAMS{};
        p.waitSeconds = 0.001;
        p.zeroMode = zero ? 1 : 0;
        p.selected[channel] = 1;
        p.targets[channel] = target;
    }

    int calibrate()
    {
        EXPECT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
        EXPECT_TRUE(finish(GOP_CALIBRATE));
        return procSession->CalibrationParams().result;
    }

    std::vector<uint8_t> sets() const
    {
        std::vector<uint8_t> image = detector->coefficients();
        image.resize(188);
        return image;
    }
};

TEST_F(CalibrationTest, ZeroAndSpanSettleOnTheModelsCoefficients)
{
    struct Case {
        const char* name;
        int channel;   // 1 O2, 2 CO, 3 H2S
        bool zero;
        bool manufacturer;
        Coefficients seed;
        SimGas gas;
        uint32_t target;
        Coefficients expected;
    };
    const Case cases[] = {
        {"CO zero", 2, true, false, {0, 1, 0, 1}, {0, 2.0}, 0, {0, 1, -2.0f, 1}},
        {"H2S zero, manufacturer", 3, true, true, {0, 1, 0.5f, 1.2f}, {0, 1.5}, 0, {-1.5f, 1, 0, 1}},
        {"O2 sensor zero", 1, true, false, {0, 1, 0, 1}, {0, 0.4}, 0, {0, 1, -0.4f, 1}},
        {"CO span", 2, false, false, {0, 0.8f, 0, 1}, {50, 0}, 500, {0, 0.8f, 0, 1.25f}},
        {"H2S span, manufacturer", 3, false, true, {1, 1, 0.5f, 1}, {20, 0}, 200, {1, 20.0f / 21.0f, 0, 1}},
        {"O2 span", 1, false, false, {0, 0.8f, 0, 1}, {20.9, 0}, 209, {0, 0.8f, 0, 1.2515f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        procOwner.records.clear();
        procOwner.procedures.clear();
        board->setGas(c.channel - 1, c.gas);
        prepare(c.seed, c.channel, c.zero, c.manufacturer, c.target);
        EXPECT_EQ(calibrate(), CALIBRATION_PARAMS::ResultDone);
        EXPECT_EQ(procOwner.protocol(GOP_CALIBRATE), (std::vector<int>{0, 1}));
        const std::vector<uint8_t> held = detector->coefficients();
        const size_t set = kSetOffsets[c.channel];
        EXPECT_NEAR(DetectorFloat(held, set), c.expected.initOfs, 1e-3);
        EXPECT_NEAR(DetectorFloat(held, set + 4), c.expected.initAmp, 1e-3);
        EXPECT_NEAR(DetectorFloat(held, set + 8), c.expected.tarOfs, 1e-3);
        EXPECT_NEAR(DetectorFloat(held, set + 12), c.expected.tarAmp, 1e-3);
        EXPECT_EQ(linesWith(LoadStr(171)), 1);
        EXPECT_EQ(procSession->CalibrationParams().running, 0);
        EXPECT_EQ(procSession->GetAttemptsPerCommand(), CNFC_Device::DefaultAttempts);
        board->setGas(c.channel - 1, {});
        procSession.reset();
    }
}

TEST_F(CalibrationTest, MipexChannelsCalibrateByTerminalCommandToTheSensor)
{
    struct Case {
        const char* name;
        int channel;
        bool zero;
        uint32_t target;
        std::vector<uint8_t> answer;   // empty: the sensor's own answer
        std::string command;
        int result;
        QString resultText;
    };
    const Case cases[] = {
        {"CO of type 3, span", 2, false, 12345, {}, "CALB 9999\r", CALIBRATION_PARAMS::ResultDone, {}},
        {"CH4 zero refused", 4, true, 0, {4, 'E', 'R', 'R', '\r'}, "ZERO2\r", CALIBRATION_PARAMS::ResultError,
         QStringLiteral("MIPEX: Answer: ERR")},
        {"CH4 zero unanswered", 4, true, 0, {0}, "ZERO2\r", CALIBRATION_PARAMS::ResultError,
         QStringLiteral("MIPEX: No answer")},
    };
    detector->setStored(69, {2, 3, 1, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answer.empty())
            detector->setAnswerData(9, c.answer);
        prepare({0, 1, 0, 1}, c.channel, c.zero, false, c.target);
        {
            auto lock = procSession->LockState();
            procSession->State().terminalDestination = 2;   // the page last talked to the SPI
            procSession->State().terminalText = QStringLiteral("page text");
        }
        const size_t before = detector->requests().size();
        EXPECT_EQ(calibrate(), c.result);
        EXPECT_EQ(procSession->Procedures().resultText, c.resultText);
        std::vector<std::string> commands;
        bool setSent = false;
        const std::vector<SimDetectorRequest> all = detector->requests();
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].code == 9)
                commands.emplace_back(all[i].data.begin() + 1, all[i].data.end());
            setSent = setSent || (all[i].code >= 6 && all[i].code <= 8) || all[i].code == 116;
        }
        EXPECT_EQ(commands, std::vector<std::string>(c.result == CALIBRATION_PARAMS::ResultDone ? 1 : 2, c.command));
        EXPECT_FALSE(setSent);
        auto lock = procSession->LockState();
        EXPECT_EQ(procSession->State().terminalDestination, 2);
        EXPECT_EQ(procSession->State().terminalText, QStringLiteral("page text"));
        lock.unlock();
        procSession.reset();
    }
}

TEST_F(CalibrationTest, FailuresPutBackCoefficientsUnitsAndPrecisions)
{
    struct Case {
        const char* name;
        SimBoardFaults faults;
        int result;
        unsigned line;
    };
    SimBoardFaults noData;
    noData.refuseDataAfterSet = true;
    SimBoardFaults badReadBack;
    badReadBack.corruptReadBackAfterSet = true;
    // The read-back fault stays with the detector: it comes last.
    const Case cases[] = {
        {"measurement fails after a set was sent", noData, CALIBRATION_PARAMS::ResultAborted, 173},
        {"read-back differs from what was sent", badReadBack, CALIBRATION_PARAMS::ResultError, 196},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        procOwner.records.clear();
        procOwner.procedures.clear();
        detector->setStored(102, SettingsImage(3, 0, 0x0F));
        board = std::make_shared<SimDetectorBoard>(detector);
        tag->setFirmware(board);
        board->setGas(1, {0, 2.0});
        prepare({0, 1, 0, 1}, 2, true, false);
        const std::vector<uint8_t> before = sets();
        board->setFaults(c.faults);
        EXPECT_EQ(calibrate(), c.result);
        EXPECT_EQ(linesWith(LoadStr(c.line)), 1);
        EXPECT_EQ(sets(), before);
        const std::vector<uint8_t> settings = detector->stored(102);
        EXPECT_EQ(settings[SettingsUnits], 3);
        EXPECT_EQ(settings[SettingsPrecisions], 0x0F);
        EXPECT_FALSE(requestsOf(85).empty());   // the precision bit was cleared meanwhile
        procSession.reset();
    }
}

TEST_F(CalibrationTest, AbortDuringTheWaitEndsWithTheFinishedReport)
{
    board->setGas(1, {0, 2.0});
    prepare({0, 1, 0, 1}, 2, true, false);
    procSession->CalibrationParams().waitSeconds = 600;   // ended only by the stop
    const std::vector<uint8_t> before = sets();
    ASSERT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0; }));
    procSession->Abort();
    ASSERT_TRUE(finish(GOP_CALIBRATE));
    EXPECT_EQ(procOwner.protocol(GOP_CALIBRATE), (std::vector<int>{0, 1}));
    EXPECT_EQ(procSession->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
    EXPECT_EQ(linesWith(LoadStr(173)), 1);
    EXPECT_EQ(sets(), before);
}

// Stopped in its first read and started again at once (within the window in which an idle
// repeat of the last command is dropped): the new calibration reads the detector itself and
// runs, instead of taking the stopped read's failure for its own and ending as stopped.
TEST_F(CalibrationTest, AStartRightAfterAStopInTheFirstReadRunsAndReadsTheDetectorAgain)
{
    DetectorTimings timings = Fast();
    timings.repeatWindowMs = DetectorTimings{}.repeatWindowMs;
    board->setGas(1, {0, 2.0});
    prepare({0, 1, 0, 1}, 2, true, false, 0, timings);
    procSession->CalibrationParams().waitSeconds = 600;   // ended only by the stop
    procOwner.procedures.clear();

    // Stopped while the detector holds its device information, whose answer then fails.
    detector->setGate(true);
    ASSERT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    SimDetectorFaults spoilt;
    spoilt.corruptCrc = true;
    spoilt.answers = 1;
    detector->setFaults(spoilt);
    procSession->Abort();
    detector->setGate(false);
    ASSERT_TRUE(finish(GOP_CALIBRATE));
    ASSERT_EQ(procSession->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
    ASSERT_EQ(linesWith(LoadStr(188)), 0);

    procOwner.procedures.clear();
    const size_t infoReads = requestsOf(NfcCmd::GetDeviceInfo).size();
    ASSERT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return linesWith(LoadStr(188)) > 0 || procOwner.ended(GOP_CALIBRATE); }));
    EXPECT_FALSE(procOwner.ended(GOP_CALIBRATE));
    EXPECT_GT(requestsOf(NfcCmd::GetDeviceInfo).size(), infoReads);
    procSession->Abort();
    ASSERT_TRUE(finish(GOP_CALIBRATE));
    EXPECT_EQ(procSession->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
}

TEST_F(CalibrationTest, ZeroThatNeverLeavesZeroGivesUp)
{
    board->setGas(1, {0, -100000.0});   // the channel reads 0 whatever offset it gets
    prepare({0, 1, 0, 1}, 2, true, false);
    const std::vector<uint8_t> before = sets();
    EXPECT_EQ(calibrate(), CALIBRATION_PARAMS::ResultError);
    EXPECT_TRUE(procSession->Procedures().resultText.contains(QStringLiteral("10")));
    EXPECT_EQ(linesWith(LoadStr(172)), 1);
    EXPECT_EQ(sets(), before);
}

TEST_F(CalibrationTest, InCleanAirTheSamplesAreADetectorsAndTestGasCalibrationsMoveTheFactorySets)
{
    board->breatheCleanAir(7);
    start();
    ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
    procSession->SetManufacturerMode(false);

    // Live samples read like a detector in clean air, decoded by the session.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runCommand(NfcCmd::GetData));
        ByteBlock<SENSORS_DATA::WireSize> w;
        {
            auto lock = procSession->LockState();
            w = procSession->State().latestSample.wire;
        }
        SCOPED_TRACE(i);
        EXPECT_NEAR(w.u16(SENSORS_DATA::O2) / 10.0, 20.9, 0.2);
        EXPECT_EQ(w.u16(SENSORS_DATA::Co), 0);
        EXPECT_EQ(w.u16(SENSORS_DATA::H2s), 0);
        EXPECT_EQ(w.u32(SENSORS_DATA::Ch4), 0u);
        EXPECT_NEAR(w.i16(SENSORS_DATA::Temperature) / 100.0, 22.0, 0.6);
        EXPECT_NEAR(w.u16(SENSORS_DATA::Battery) / 100.0, 3.9, 0.02);
        EXPECT_NEAR(double(w.u32(SENSORS_DATA::Pressure)), 101300.0, 100.0);
        EXPECT_NEAR(w.u16(SENSORS_DATA::Adc), 1212, 2);   // 1000 + 10 x the O2 sensor's reading
    }

    const std::vector<uint8_t> factory = detector->coefficients();
    const size_t co = DEVICE_COEFFICIENTS::CoSet;
    auto run = [&](bool zero, const std::array<double, 3>& testGas, uint32_t target) {
        SimBoardFaults faults;
        faults.testGas = testGas;
        board->setFaults(faults);
        CALIBRATION_PARAMS& p = procSession->CalibrationParams();
        p = CALIBRATION_PARAMS{};
        p.waitSeconds = 0.001;
        p.zeroMode = zero ? 1 : 0;
        p.selected[CALIBRATION_PARAMS::ChannelCo] = 1;
        p.targets[CALIBRATION_PARAMS::ChannelCo] = target;
        procOwner.procedures.clear();
        return calibrate();
    };

    // Zero gas: the offset takes up what the sensor drifted since the factory.
    EXPECT_EQ(run(true, {-1, 0, -1}, 0), CALIBRATION_PARAMS::ResultDone);
    const std::vector<uint8_t> zeroed = detector->coefficients();
    EXPECT_NEAR(DetectorFloat(zeroed, co + 8), -SimCleanAir::SensorErrors[1], 0.25);
    EXPECT_GT(std::fabs(DetectorFloat(zeroed, co + 8) - DetectorFloat(factory, co + 8)), 0.1);
    EXPECT_FLOAT_EQ(DetectorFloat(zeroed, co + 12), DetectorFloat(factory, co + 12));

    // 100 ppm of CO: the gain makes up for the sensor's lost sensitivity.
    EXPECT_EQ(run(false, {-1, 100, -1}, 1000), CALIBRATION_PARAMS::ResultDone);
    const std::vector<uint8_t> spanned = detector->coefficients();
    EXPECT_NEAR(DetectorFloat(spanned, co + 12), 1.0 / SimCleanAir::Sensitivities[1], 0.02);
    EXPECT_FLOAT_EQ(DetectorFloat(spanned, co + 8), DetectorFloat(zeroed, co + 8));
    ASSERT_TRUE(runCommand(NfcCmd::GetData));
    {
        auto lock = procSession->LockState();
        EXPECT_NEAR(procSession->State().latestSample.wire.u16(SENSORS_DATA::Co) / 10.0, 100.0, 2.0);
    }
}

TEST_F(CalibrationTest, SpanWithoutItsGasNamesTheGasSupplyNotTheTransfer)
{
    // A CO sensor that reads 1.5 ppm in clean air against a target of 50 ppm: the gain the
    // round computes (33.3) is at the gain limit and never goes to the detector.
    board->setGas(1, {0, 1.5});
    prepare({0, 1, 0, 1}, 2, false, false, 500);
    const std::vector<uint8_t> before = sets();
    EXPECT_EQ(calibrate(), CALIBRATION_PARAMS::ResultError);
    EXPECT_EQ(linesWith(LoadStr(196)), 0);
    const QString text = procSession->Procedures().resultText;
    EXPECT_TRUE(text.startsWith(LoadStr(229) + QStringLiteral(". ") + LoadStr(231) + QStringLiteral(": "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TarAmp=33.3"))) << text.toStdString();
    EXPECT_EQ(linesWith(LoadStr(229)), 1);
    EXPECT_EQ(sets(), before);
}

TEST_F(CalibrationTest, ATranslatedLabelWithPlaceholdersLeavesTheMeasuredValuesInPlace)
{
    // A translation is outside text: its "%1" and "%2" are characters of the label.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("DEU.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ResourceString(190).toUtf8() + "\tGemessen %1/%2\n" + ResourceString(195).toUtf8() +
                   "\tKalibriert %2%1\n");
    }
    ASSERT_TRUE(g_langPrimary.LoadFile(path, 0x407));
    board->setGas(2, {0, 1.5});
    prepare({0, 1, 0.5f, 1.2f}, 3, true, true);
    EXPECT_EQ(calibrate(), CALIBRATION_PARAMS::ResultDone);
    g_langPrimary.Clear();

    const QRegularExpression valueLine(QStringLiteral("(Gemessen %1/%2|Kalibriert %2%1)( ADC)? O2=\\d+, CO=\\d+, H2S=\\d+$"));
    int measured = 0;
    for (const RecordingReceiver::Record& r : procOwner.records) {
        if (r.msg != WM_MV_LOG_LINE || !(r.text.contains(QStringLiteral("Gemessen")) || r.text.contains(QStringLiteral("Kalibriert"))))
            continue;
        ++measured;
        EXPECT_TRUE(valueLine.match(r.text).hasMatch()) << r.text.toStdString();
    }
    EXPECT_GE(measured, 4);   // both lines after the measurement and after the calibration
}

// A stop at any exchange of a calibration (each held in turn at the detector's wake-up, before and
// after its request): before the clean-up the calibration says only that it stopped, and the
// detector holds its sets, units and precisions as before; once it puts things back, the stop is
// not taken and the calibration ends as it would have.
TEST_F(CalibrationTest, AStopAtAnyOfItsExchangesPutsBackWhatItChangedAndSaysItStopped)
{
    struct Kind {
        const char* name;
        int channel;   // 2 CO, 4 CH4
        bool zero;
    };
    const Kind kinds[] = {
        {"CO zero", 2, true},    // rounds on the CO set
        {"CH4 zero", 4, true},   // the terminal command, no set
    };
    // Units and precisions that the calibration changes for its run.
    constexpr uint8_t kUnits = 3;
    constexpr uint8_t kPrecisions = 0x0F;
    DetectorTimings timings = Fast();
    // Each wait of the calibration looks once, at its start; the reader never rests long enough
    // for the idle watch, whose look would be held at the gate too.
    timings.watchIntervalMs = 600000;
    auto prepareRun = [&](const Kind& kind) {
        procSession.reset();
        procOwner.records.clear();
        procOwner.procedures.clear();
        detector->setStored(NfcCmd::GetSettings, SettingsImage(kUnits, 0, kPrecisions));
        prepare({0, 1, 0, 1}, kind.channel, kind.zero, false, 0, timings);
    };
    // Runs the calibration with every wake-up held at the board's gate in turn, the technician's
    // stop at the stopAt-th (from 1; 0 none); owners gets, for each wake-up held, how many of the
    // calibration's requests the detector had taken by then.
    auto run = [&](int stopAt, std::vector<size_t>& owners) {
        owners.clear();
        const size_t first = detector->requestCount();
        const int stops = board->gateStops();
        board->setGate(true);
        ASSERT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
        for (int held = 1;; ++held) {
            ASSERT_TRUE(PumpUntil([&] {
                return (board->gateStops() == stops + held && board->waitingAtGate()) || procOwner.ended(GOP_CALIBRATE);
            }));
            if (procOwner.ended(GOP_CALIBRATE))
                break;
            owners.push_back(detector->requestCount() - first);
            if (held == stopAt) {
                procSession->Abort();
                break;
            }
            board->letOnePass();
        }
        board->setGate(false);
        ASSERT_TRUE(finish(GOP_CALIBRATE));
    };
    board->setGas(1, {0, 2.0});
    for (const Kind& kind : kinds) {
        // The calibration without a stop: its wake-ups, and the units' return, the first command
        // of its clean-up.
        ASSERT_NO_FATAL_FAILURE(prepareRun(kind));
        const size_t first = detector->requestCount();
        std::vector<size_t> owners;
        ASSERT_NO_FATAL_FAILURE(run(0, owners));
        ASSERT_EQ(procSession->CalibrationParams().result, CALIBRATION_PARAMS::ResultDone) << kind.name;
        const int doneLines = linesWith(LoadStr(171));
        const std::vector<SimDetectorRequest> all = detector->requests();
        size_t putBackAt = 0, unitChanges = 0;
        for (size_t i = first; i < all.size(); ++i) {
            if (all[i].code == NfcCmd::SetSensUnits) {
                putBackAt = i - first;
                ++unitChanges;
            }
        }
        ASSERT_EQ(unitChanges, 2u) << kind.name << ": to 0, and back";

        const std::vector<size_t> wakeUps = owners;
        for (size_t k = 0; k < wakeUps.size(); ++k) {
            SCOPED_TRACE(std::string(kind.name) + ", stopped at wake-up " + std::to_string(k + 1) + " of "
                         + std::to_string(wakeUps.size()) + ", request " + std::to_string(wakeUps[k] + 1));
            ASSERT_NO_FATAL_FAILURE(prepareRun(kind));
            const std::vector<uint8_t> before = sets();
            ASSERT_NO_FATAL_FAILURE(run(int(k) + 1, owners));
            ASSERT_EQ(owners.size(), k + 1) << "the calibration went the same way to its stop";

            const int result = procSession->CalibrationParams().result;
            if (wakeUps[k] < putBackAt) {
                EXPECT_EQ(result, CALIBRATION_PARAMS::ResultAborted);
                ASSERT_EQ(redLines().size(), 1) << redLines().join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(redLines()[0].endsWith(LoadStr(173))) << redLines()[0].toStdString();
                EXPECT_EQ(linesWith(LoadStr(171)), 0);
                EXPECT_EQ(sets(), before);
            } else {
                EXPECT_EQ(result, CALIBRATION_PARAMS::ResultDone);
                EXPECT_TRUE(redLines().isEmpty()) << redLines().join(QLatin1Char('|')).toStdString();
                EXPECT_EQ(linesWith(LoadStr(171)), doneLines);
            }
            EXPECT_EQ(procOwner.protocol(GOP_CALIBRATE), (std::vector<int>{0, 1}));
            const std::vector<uint8_t> settings = detector->stored(NfcCmd::GetSettings);
            EXPECT_EQ(settings[SettingsUnits], kUnits);
            EXPECT_EQ(settings[SettingsPrecisions], kPrecisions);
            EXPECT_FALSE(procSession->IsStopTaken());
            EXPECT_EQ(procSession->CalibrationParams().running, 0);
            EXPECT_EQ(procSession->GetAttemptsPerCommand(), CNFC_Device::DefaultAttempts);
        }
    }
}

// What the verification finds after the rounds: a reading the sensor cannot give off its zero
// limit or its span tolerance fails the calibration and puts the sets back; sets outside the
// technician's limits end it with warnings and keep what it set.
TEST_F(CalibrationTest, TheVerificationJudgesTheLastMeasurementAndTheLimits)
{
    struct Case {
        const char* name;
        bool zero;
        bool manufacturer;
        SimGas gas;   // of CO
        uint32_t target;
        double tarOfsLimits[2];   // lower, upper (equal: not checked)
        int result;
        std::function<QString(const QString& co)> line;   // the verdict's line
        bool putBack;   // the sets as before, else as calibrated
    };
    const Case cases[] = {
        // 7000 ppm reads 6553.5 at most: the span cannot reach 7000.
        {"span beyond the sensor's range", false, false, {7000, 0}, 70000, {0, 0}, CALIBRATION_PARAMS::ResultError,
         [](const QString& co) { return LoadStr(172) + ": " + co + ": " + LoadStr(197) + " > 280 (=6553.5)"; }, true},
        {"span that reads nothing", false, true, {0, 0}, 500, {0, 0}, CALIBRATION_PARAMS::ResultError,
         [](const QString& co) { return LoadStr(172) + ": " + co + ": " + LoadStr(197) + " > 2 (=0)"; }, true},
        // The rounds take the offset from 6553.5 - 40, what the sensor showed: 486.5 remain.
        {"zero beyond the sensor's range", true, false, {7000, 0}, 0, {0, 0}, CALIBRATION_PARAMS::ResultError,
         [](const QString& co) { return LoadStr(172) + ": " + co + ": " + LoadStr(155) + " > 40 (=4865)"; }, true},
        {"zero outside the limits", true, false, {0, 2.0}, 0, {5, 100}, CALIBRATION_PARAMS::ResultWarnings,
         [](const QString& co) { return LoadStr(228) + ": " + co + " TarOfs=-2"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        procSession.reset();
        procOwner.records.clear();
        procOwner.procedures.clear();
        board->setGas(1, c.gas);
        prepare({0, 1, 0, 1}, CALIBRATION_PARAMS::ChannelCo, c.zero, c.manufacturer, c.target);
        CALIBRATION_PARAMS& p = procSession->CalibrationParams();
        p.lowerLimits[CALIBRATION_PARAMS::LimitTarOfs] = c.tarOfsLimits[0];
        p.upperLimits[CALIBRATION_PARAMS::LimitTarOfs] = c.tarOfsLimits[1];
        const std::vector<uint8_t> before = sets();
        const QString line = c.line(procSession->GetGasName(1));

        EXPECT_EQ(calibrate(), c.result);
        EXPECT_EQ(linesWith(line), 1) << line.toStdString();
        if (c.result == CALIBRATION_PARAMS::ResultError) {
            ASSERT_EQ(redLines().size(), 1);
            EXPECT_TRUE(redLines()[0].endsWith(line)) << redLines()[0].toStdString();
            EXPECT_EQ(linesWith(LoadStr(171)), 0);
            EXPECT_TRUE(procSession->Procedures().resultText.isEmpty());
        } else {
            EXPECT_TRUE(redLines().isEmpty());
            EXPECT_EQ(linesWith(LoadStr(171)), 1);
            EXPECT_EQ(procSession->Procedures().resultText, line);
        }
        if (c.manufacturer) {
            EXPECT_EQ(linesWith(procSession->GetGasName(1) + ": " + LoadStr(194)), 1);
        }
        if (c.putBack) {
            EXPECT_EQ(sets(), before);
        } else {
            EXPECT_NEAR(DetectorFloat(detector->coefficients(), DEVICE_COEFFICIENTS::CoSet + 8), -2.0f, 1e-3);
        }
    }
}

// A calibration of CH4 alone takes no rounds: it says it is done once, when its clean-up has put
// the units and precisions back, and never when a lift cut that short.
TEST_F(CalibrationTest, ACh4CalibrationSaysItIsDoneOnlyOnceItsCleanUpIsThrough)
{
    struct Case {
        const char* name;
        bool liftedBeforeTheCleanUp;
        int result;
        int doneLines;
    };
    const Case cases[] = {
        {"clean-up whole", false, CALIBRATION_PARAMS::ResultDone, 1},
        {"lifted before the units went back", true, CALIBRATION_PARAMS::ResultAborted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        procSession.reset();
        procOwner.records.clear();
        procOwner.procedures.clear();
        dock->lay(tag);
        prepare({0, 1, 0, 1}, CALIBRATION_PARAMS::ChannelCh4, true, false);
        if (c.liftedBeforeTheCleanUp) {
            // The last of the reads that follow the read of the sets: the clean-up comes next.
            board->closeGateAfter(NfcCmd::GetGasRange);
        }
        ASSERT_TRUE(procSession->StartCalibration(procSession->GetDetector()));
        if (c.liftedBeforeTheCleanUp) {
            ASSERT_TRUE(PumpUntil([&] { return board->waitingAtGate(); }));
            dock->lift();
            board->setGate(false);
        }
        ASSERT_TRUE(finish(GOP_CALIBRATE));
        EXPECT_EQ(procSession->CalibrationParams().result, c.result);
        EXPECT_EQ(linesWith(LoadStr(171)), c.doneLines);
        EXPECT_EQ(linesWith(LoadStr(12124)), c.liftedBeforeTheCleanUp ? 1 : 0) << "the units are held";
    }
}
