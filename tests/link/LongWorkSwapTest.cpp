// Long work leaves no detector changed: a firmware update of A swapped for B at each kind of its
// steps writes nothing into B and says why it ended; A left in its bootloader is known when it is
// laid again and is finished by the same image; and what a procedure shifted is put back when its
// detector, lifted during it, is laid again.

#include "ProcedureFixture.h"

#include "link/DetectorWatch.h"

#include "framework/core/LanguageTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The simulated detector answers at once: no waits but the ones that count looks.
DetectorTimings Quick()
{
    DetectorTimings t = ScaledTimings(1000);
    t.repeatWindowMs = 0;
    t.reconnectWaitSeconds = 0;
    t.answerDelayMs = t.fieldOffWaitMs = t.deviceWaitMs = 0;
    t.retryDelayMs = 0;
    t.firmwarePostWriteDelayMs = t.firmwareErasePostWriteDelayMs = 0;
    t.firmwareAckWaitMs = 0;
    t.presenceRetryMs = 1;
    // Only the work looks at the tag: the reports of an update come in the same order each run.
    t.watchIntervalMs = 0;
    return t;
}

// An image of three frames whose version tag ends five bytes before its end.
QByteArray ThreeFrameImage()
{
    QByteArray image(384 * 3 - 20, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(uint8_t(11 + i * 31 + i / 7));
    const QByteArray tag("SWH1.31");
    image.replace(image.size() - tag.size() - 5, tag.size() + 1, tag + '\0');
    return image;
}

bool IsBlockWrite(const std::vector<uint8_t>& r, int block)
{
    return r.size() > 9 && r[0] == 0x01 && r[1] == 0x04 && r[4] == 0x21 && r[5] == block;
}

bool IsLook(const std::vector<uint8_t>& r)
{
    return r.size() > 4 && r[0] == 0x01 && r[1] == 0x04 && r[4] == 0x2B;
}

bool Starts(const std::vector<uint8_t>& r, uint8_t a, uint8_t b)
{
    return r[6] == a && r[7] == b;
}

// The steps of an update, by the report (1-based, counted from the update's start) at which A is
// lifted: each step's first report and the one before it, so that a step meets the swap both at
// its own write and between it and the exchange before.
std::vector<std::pair<std::string, int>> StepReports(const std::vector<std::vector<uint8_t>>& reports)
{
    std::vector<std::pair<std::string, int>> steps;
    auto add = [&](const std::string& name, int index) {
        if (index < 0)
            return;
        steps.push_back({name + " (its report)", index + 1});
        if (index > 0)
            steps.push_back({name + " (the report before)", index});
    };
    auto find = [&](size_t from, const std::function<bool(const std::vector<uint8_t>&)>& is) {
        for (size_t i = from; i < reports.size(); ++i) {
            if (is(reports[i]))
                return int(i);
        }
        return -1;
    };
    const int firstLook = find(0, IsLook);
    add("the first look", firstLook);
    add("the zeroing", find(0, [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0, 0); }));
    const int wake = find(0, [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0xB7, 0x1E); });
    add("the wake", wake);
    const int erase = find(0, [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0xC0, 0xD0); });
    add("the erase", erase);
    // The erase's rounds: its first read after the request.
    add("the erase's wait", erase + 1);
    std::vector<int> triggers, firstBlocks;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (IsBlockWrite(reports[i], 0) && Starts(reports[i], 0xB0, 0xA0))
            triggers.push_back(int(i));
        if (IsBlockWrite(reports[i], 1) && i > size_t(erase) && (firstBlocks.empty() || int(i) > triggers.back()))
            firstBlocks.push_back(int(i));
    }
    if (triggers.size() >= 3 && firstBlocks.size() >= 3) {
        add("frame 0's first block", firstBlocks[0]);
        add("inside frame 0", firstBlocks[0] + 48);
        add("frame 0's trigger", triggers[0]);
        add("after frame 0 (its acknowledgement)", triggers[0] + 1);
        add("inside frame 1", firstBlocks[1] + 90);
        add("before the last frame", firstBlocks[2]);
        add("the last frame's trigger", triggers[2]);
    }
    const int closing = find(0, [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0xE0, 0xF0); });
    add("the closing tail", closing - 1);
    add("the closing command", closing);
    const int leave = find(0, [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0x55, 0x88); });
    add("the leave", leave);
    add("the reconnect", leave + 1);
    add("the reconnect's command", leave + 3);
    return steps;
}

} // namespace

class FirmwareSwapTest : public TwoDetectorProcedureTest {
protected:
    void SetUp() override
    {
        TwoDetectorProcedureTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        identityA = detector->identity();
        stateB = detectorB->state();
        path = dir.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ThreeFrameImage());
    }

    // A on the dock as it came, B in the box as it came, a new session that has read A.
    void fresh()
    {
        procSession.reset();
        dock->setFaults({});
        dock->lift();
        detector->setIdentity(identityA);
        tag->clear();
        board = std::make_shared<SimDetectorBoard>(detector);
        tag->setFirmware(board);
        detectorB->setState(stateB);
        // B's tag holds bytes of its own in every block an update writes: a write of zeros
        // shows as well as any other.
        tagB->clear();
        for (int block = 0; block < 100; ++block) {
            SimTag::Block bytes;
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(0x5A ^ (block * 4 + int(i)));
            tagB->writeBlock(block, bytes);
        }
        boardB = std::make_shared<SimDetectorBoard>(detectorB);
        tagB->setFirmware(boardB);
        dock->lay(tag);
        start(Quick());
        ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
        settle();
        procOwner.records.clear();
        procOwner.procedures.clear();
    }

    void beginUpdate(const SimDockFaults& faults)
    {
        procSession->Procedures().firmwarePath = path;
        dock->setFaults(faults);
        ASSERT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
    }

    // The procedure begun by begin on a fresh pair and run to its end undisturbed: the reports it
    // sent, step by step, for the swaps to be placed between.
    std::vector<std::vector<uint8_t>> cleanRun(const std::function<void()>& begin, int procedure)
    {
        fresh();
        dock->setRecording(true);
        dock->clearRecordedOutputReports();
        begin();
        EXPECT_TRUE(finish(procedure));
        std::vector<std::vector<uint8_t>> reports = dock->recordedOutputReports();
        dock->setRecording(false);
        return reports;
    }

    // A laid again on the dock, watched by the session, with the reports sent from then on
    // recorded.
    void layAgainRecorded()
    {
        dock->setRecording(true);
        dock->clearRecordedOutputReports();
        dock->lift();
        dock->lay(tag);
        procSession->StartPresenceMonitor();
    }

    std::shared_ptr<SimDetectorBoard> boardB;
    SimDetectorIdentity identityA;
    SimDetectorState stateB;
    QTemporaryDir dir;
    QString path;
};

// A is lifted at each kind of step of its update and B laid at once, or after one report finds the
// dock empty as a hand takes: B is never woken, erased or written, and the update ends with the
// other detector's fault and line; A keeps the frames it took, and once its erase began it is told
// as left in its bootloader. Laid again, it is known so and the same image finishes it.
TEST_F(FirmwareSwapTest, ASwapAtEachStepOfAnUpdateNeverReachesTheOtherDetector)
{
    // The update without a swap: its reports, by step.
    std::vector<std::vector<uint8_t>> reports;
    ASSERT_NO_FATAL_FAILURE(reports = cleanRun([&] { beginUpdate({}); }, GOP_FIRMWARE_UPDATE));
    ASSERT_EQ(procSession->Procedures().firmwareResult, 1);
    const auto steps = StepReports(reports);
    ASSERT_GE(steps.size(), 30u);
    const int eraseAt = [&] {
        for (size_t i = 0; i < reports.size(); ++i) {
            if (IsBlockWrite(reports[i], 0) && Starts(reports[i], 0xC0, 0xD0))
                return int(i) + 1;
        }
        return -1;
    }();
    ASSERT_GT(eraseAt, 0);
    const QString other = LoadStr(DetectorWatch::FaultString(DetectorFault::OtherDetector));
    const QString lifted = LoadStr(DetectorWatch::FaultString(DetectorFault::DetectorLifted));

    int leftReturns = 0, leaveReturns = 0;   // the returns that the table met, by kind
    for (const auto& [step, report] : steps) {
        for (int after : {1, 2}) {
            SCOPED_TRACE(step + ", report " + std::to_string(report) + (after == 1 ? ", B laid at once" : ", one report finds the dock empty"));
            ASSERT_NO_FATAL_FAILURE(fresh());
            const auto tagImageB = tagB->snapshot();
            const size_t requestsB = detectorB->requestCount();
            SimDockFaults swap;
            swap.liftOnOutputReport = report;
            swap.swapIn = tagB;
            swap.swapAfterReports = after;
            ASSERT_NO_FATAL_FAILURE(beginUpdate(swap));
            ASSERT_TRUE(finish(GOP_FIRMWARE_UPDATE));
            dock->setFaults({});

            // B: never woken into its bootloader, never erased, never written.
            EXPECT_FALSE(boardB->inBootloader());
            EXPECT_EQ(boardB->erases(), 0);
            EXPECT_TRUE(tagB->snapshot() == tagImageB) << "nothing was written into B's tag";
            EXPECT_EQ(detectorB->requestCount(), requestsB) << "B was asked nothing";
            EXPECT_EQ(detectorB->identity().firmwareMinor, identityA.firmwareMinor) << "B runs its own firmware";
            for (int n = 0; n < 3; ++n)
                EXPECT_LE(board->framesReceived(n), 1) << "frame " << n << " went to A once at most";

            const int result = procSession->Procedures().firmwareResult;
            if (result == 1) {
                // The swap came once A had been seen running its new image.
                EXPECT_FALSE(board->inBootloader());
                EXPECT_EQ(linesWith(LoadStr(186)), 1);
                EXPECT_TRUE(procSession->DetectorsInBootloader().empty());
                continue;
            }
            EXPECT_EQ(endFault(GOP_FIRMWARE_UPDATE), DetectorFault::OtherDetector);
            EXPECT_EQ(procSession->Procedures().resultText, other);
            EXPECT_EQ(linesWith(other), 1);
            EXPECT_EQ(linesWith(lifted), 0);
            EXPECT_EQ(linesWith(LoadStr(187)), 1);   // "Ошибка прошивки"
            EXPECT_EQ(linesWith(LoadStr(186)), 0);
            EXPECT_EQ(linesWith(LoadStr(12103)), 0) << "no word of a detector that does not answer";
            const QString leftLine = LoadStr(12116).replace(QStringLiteral("%s"), QStringLiteral("1001"));
            const QString leaveLine = LoadStr(12130).replace(QStringLiteral("%s"), QStringLiteral("1001"));
            const std::vector<CNFC_Device::LeftInBootloader> left = procSession->DetectorsInBootloader();
            // Its program is whole until the erase request goes out, and again once the new one
            // is closed.
            const bool closedImage = !board->closingVersion().empty();
            const bool programWhole = report < eraseAt || closedImage;
            if (report < eraseAt) {
                EXPECT_EQ(board->erases(), 0);
                EXPECT_TRUE(left.empty()) << "gone before its erase: nothing to flash again";
            }
            if (programWhole) {
                EXPECT_EQ(linesWith(leftLine), 0) << "a detector whose program is whole is never sent to be flashed";
                if (board->inBootloader()) {
                    EXPECT_EQ(linesWith(leaveLine), 1) << "it is told that it leaves its bootloader on its return";
                }
                EXPECT_LE(linesWith(leaveLine), 1);
            } else {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].serial, 1001u);
                EXPECT_EQ(left[0].imagePath, path);
                EXPECT_EQ(linesWith(leftLine), 1);
                EXPECT_EQ(linesWith(leaveLine), 0);
            }
            if (!board->inBootloader())
                continue;   // it never ran its bootloader, or the leave reached it before B came

            if (programWhole) {
                // A laid again is asked to leave its bootloader, once, and runs its program: the
                // one it had, or the new one when that was closed.
                layAgainRecorded();
                ASSERT_TRUE(PumpUntil([&] {
                    return !board->inBootloader() && procSession->GetFirmwareVersion() != 0
                        && procSession->DetectorsInBootloader().empty() && !procSession->IsBusy();
                }));
                const std::vector<std::vector<uint8_t>> back = dock->recordedOutputReports();
                dock->setRecording(false);
                EXPECT_EQ(std::count_if(back.begin(), back.end(),
                                        [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0x55, 0x88); }),
                          1);
                EXPECT_EQ(detector->identity().firmwareMinor, closedImage ? 31 : identityA.firmwareMinor);
                EXPECT_FALSE(procSession->ServedInBootloader().has_value());
                ++leaveReturns;
                continue;
            }

            // A laid again: the session knows it as left in its bootloader, and the same image
            // finishes it.
            dock->lift();
            dock->lay(tag);
            procSession->StartPresenceMonitor();
            ASSERT_TRUE(PumpUntil([&] { return procSession->ServedInBootloader().has_value() && !procSession->IsProcedureRunning(); }));
            EXPECT_EQ(procSession->ServedInBootloader()->serial, 1001u);
            procOwner.records.clear();
            procOwner.procedures.clear();
            procSession->Procedures().firmwarePath = procSession->ServedInBootloader()->imagePath;
            ASSERT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
            ASSERT_TRUE(finish(GOP_FIRMWARE_UPDATE));
            EXPECT_EQ(procSession->Procedures().firmwareResult, 1);
            EXPECT_FALSE(board->inBootloader());
            EXPECT_EQ(detector->identity().firmwareMajor, 1) << "A runs the new image";
            EXPECT_EQ(detector->identity().firmwareMinor, 31);
            EXPECT_FALSE(procSession->ServedInBootloader().has_value());
            EXPECT_TRUE(procSession->DetectorsInBootloader().empty());
            ++leftReturns;
        }
    }
    EXPECT_GT(leaveReturns, 0) << "a swap between the wake and the erase, or after the closing";
    EXPECT_GT(leftReturns, 0) << "a swap between the erase and the closing";
}

// A log download of A lifted at each step from its bootloader's wake to its leave, with B laid at
// once or the dock left empty: B is never woken, and A, which went with its program whole, is told
// so and asked to leave its bootloader once, when it lies there again; it then runs its program.
TEST_F(FirmwareSwapTest, ALogDownloadThatLosesItsDetectorInItsBootloaderGivesItBackOnItsReturn)
{
    auto beginDownload = [&](const SimDockFaults& faults) {
        procSession->Procedures().logForward = true;
        dock->setFaults(faults);
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
    };
    std::vector<std::vector<uint8_t>> reports;
    ASSERT_NO_FATAL_FAILURE(reports = cleanRun([&] { beginDownload({}); }, GOP_READ_LOG));
    ASSERT_EQ(procSession->Procedures().logResult, 1);
    std::vector<int> wakes, requests, leaves;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (IsBlockWrite(reports[i], 0) && Starts(reports[i], 0xB7, 0x1E))
            wakes.push_back(int(i) + 1);
        if (IsBlockWrite(reports[i], 0) && Starts(reports[i], 0xA2, 0xB2))
            requests.push_back(int(i) + 1);
        if (IsBlockWrite(reports[i], 0) && Starts(reports[i], 0x55, 0x88))
            leaves.push_back(int(i) + 1);
    }
    ASSERT_FALSE(wakes.empty());
    ASSERT_GT(requests.size(), 100u);
    ASSERT_FALSE(leaves.empty());
    struct Step {
        std::string name;
        int report;
        bool bothWays;   // with B laid and with the dock left empty; else with B laid only
    };
    const std::vector<Step> steps = {
        {"the wake", wakes.front(), true},
        {"after the wake", wakes.front() + 1, true},
        {"the first page's request", requests.front(), true},
        {"a page in the middle", requests[requests.size() / 2] + 3, false},
        {"the leave", leaves.front(), true},
    };
    const QString leaveLine = LoadStr(12130).replace(QStringLiteral("%s"), QStringLiteral("1001"));
    for (const Step& step : steps) {
        for (bool swapIn : {true, false}) {
            if (!swapIn && !step.bothWays)
                continue;
            const int report = step.report;
            SCOPED_TRACE(step.name + ", report " + std::to_string(report) + (swapIn ? ", B laid at once" : ", the dock left empty"));
            ASSERT_NO_FATAL_FAILURE(fresh());
            const size_t requestsB = detectorB->requestCount();
            SimDockFaults lift;
            lift.liftOnOutputReport = report;
            if (swapIn)
                lift.swapIn = tagB;
            ASSERT_NO_FATAL_FAILURE(beginDownload(lift));
            ASSERT_TRUE(finish(GOP_READ_LOG));
            dock->setFaults({});
            EXPECT_FALSE(boardB->inBootloader());
            EXPECT_EQ(detectorB->requestCount(), requestsB) << "B was asked nothing";
            // Every page was read before the leave.
            EXPECT_EQ(procSession->Procedures().logResult == 1, report >= leaves.front());
            EXPECT_TRUE(procSession->DetectorsInBootloader().empty()) << "nothing of A is to be flashed";
            if (!board->inBootloader()) {
                EXPECT_LE(linesWith(leaveLine), 1);
                continue;   // the wake did not reach it
            }
            EXPECT_EQ(linesWith(leaveLine), 1);

            layAgainRecorded();
            ASSERT_TRUE(PumpUntil([&] {
                return !board->inBootloader() && procSession->GetFirmwareVersion() != 0 && !procSession->IsBusy();
            }));
            const std::vector<std::vector<uint8_t>> back = dock->recordedOutputReports();
            dock->setRecording(false);
            EXPECT_EQ(std::count_if(back.begin(), back.end(),
                                    [](const auto& r) { return IsBlockWrite(r, 0) && Starts(r, 0x55, 0x88); }),
                      1);
            EXPECT_EQ(procSession->GetSerialNumber(), 1001u);
        }
    }
}

// A detector whose bootloader runs when it is first read (an update cut short by a power cut): the
// first command finds the bootloader's answer pattern, fails at once, and the detector is told and
// kept as one in its bootloader with no image; an update of it completes and clears it.
TEST_F(FirmwareSwapTest, ADetectorFoundInItsBootloaderIsToldAndAnUpdateFinishesIt)
{
    procSession.reset();
    board = std::make_shared<SimDetectorBoard>(detector);
    tag->setFirmware(board);
    board->startInBootloader();
    dock->lay(tag);
    start(Quick());
    const size_t requestsBefore = detector->requestCount();
    EXPECT_FALSE(runCommand(NfcCmd::GetDeviceInfo));
    // The command's wait ends with the command, not with the lines it posted.
    settle();
    const std::optional<CNFC_Device::LeftInBootloader> found = procSession->ServedInBootloader();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->imagePath.isEmpty());
    EXPECT_EQ(found->uid, procSession->GetTagUid());
    EXPECT_EQ(linesWith(LoadStr(12129).replace(QStringLiteral("%s"), found->uid)), 1);
    EXPECT_EQ(linesWith(LoadStr(251).left(10)), 0) << "no CRC failures: the first read of the answer tells";
    EXPECT_EQ(detector->requestCount(), requestsBefore) << "its firmware does not run";

    // Found again: told once.
    EXPECT_FALSE(runCommand(NfcCmd::GetDeviceInfo));
    settle();
    EXPECT_EQ(linesWith(LoadStr(12129).replace(QStringLiteral("%s"), found->uid)), 1);

    procOwner.records.clear();
    procOwner.procedures.clear();
    ASSERT_NO_FATAL_FAILURE(beginUpdate({}));
    ASSERT_TRUE(finish(GOP_FIRMWARE_UPDATE));
    EXPECT_EQ(procSession->Procedures().firmwareResult, 1);
    EXPECT_FALSE(board->inBootloader());
    EXPECT_EQ(detector->identity().firmwareMinor, 31);
    EXPECT_TRUE(procSession->DetectorsInBootloader().empty());
}

// ---- What a procedure shifted is put back ---------------------------------------------------------

namespace {

constexpr size_t kCoTarOfs = DEVICE_COEFFICIENTS::CoSet + 8;
constexpr float kOwnCoTarOfs = 0.25f;
constexpr uint8_t kOwnUnits = 3;
constexpr uint8_t kNewUnits = 1;

} // namespace

// A is lifted at each report of an alarm test, a zero calibration of CO and a units change, and laid
// again once the procedure has ended. Then its coefficients and units are as they were before the
// procedure, or as the procedure set them when it ended well; nothing was written into it twice;
// and the procedure's result and lines say what happened.
class ProcedureLiftTest : public ProcedureTest {
protected:
    struct Kind {
        const char* name;
        int operation;
        std::function<void(CNFC_Device&)> begin;
    };

    static DetectorTimings Timings()
    {
        DetectorTimings t = Fast();
        t.alarmTestWaitMs = 30;
        t.presenceRetryMs = 2;
        return t;
    }

    // A as it was before the procedure; the session has read it.
    void prepare()
    {
        if (!procSession) {
            start(Timings());
            board->setGas(1, {0, 2.0});
        }
        dock->setFaults({});
        if (dock->tag() == nullptr)
            dock->lay(tag);
        detector->setStored(102, SettingsImage(kOwnUnits, 0, 0));
        // The calibration's offset goes into TarOfs.
        procSession->SetManufacturerMode(false);
        seedCoefficients(0, 1, kOwnCoTarOfs, 1);
        ASSERT_TRUE(runCommand(NfcCmd::GetSettings));
        ASSERT_TRUE(runCommand(NfcCmd::GetAlarms));
        ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
        settle();
        procOwner.records.clear();
        procOwner.procedures.clear();
        requestsBefore = detector->requestCount();
    }

    float coTarOfs() const { return DetectorFloat(detector->coefficients(), kCoTarOfs); }
    uint8_t units() const { return detector->stored(102)[SettingsUnits]; }

    // The requests of this code since prepare, with the byte or float they carry.
    std::vector<SimDetectorRequest> sinceStart(uint16_t code) const
    {
        std::vector<SimDetectorRequest> out;
        const std::vector<SimDetectorRequest> all = detector->requests();
        for (size_t i = requestsBefore; i < all.size(); ++i) {
            if (all[i].code == code)
                out.push_back(all[i]);
        }
        return out;
    }

    // Lines that are this text whole (after their time stamp), not lines that begin with it.
    int linesOf(const QString& text) const
    {
        int n = 0;
        for (const RecordingReceiver::Record& r : procOwner.of(WM_MV_LOG_LINE))
            n += r.text.endsWith(QStringLiteral("--- ") + text) ? 1 : 0;
        return n;
    }

    size_t requestsBefore = 0;
};

TEST_F(ProcedureLiftTest, ALiftAtAnyStepLeavesTheDetectorAsItWasOrAsTheProcedureSetIt)
{
    const Kind kinds[] = {
        {"alarm test", GOP_ALARM_TEST,
         [](CNFC_Device& d) {
             d.Procedures().alarmTestChannel = 1;
             d.Procedures().alarmTestThreshold = 0;
             ASSERT_TRUE(d.StartAlarmTest(d.GetDetector()));
         }},
        {"zero calibration of CO", GOP_CALIBRATE,
         [](CNFC_Device& d) {
             CALIBRATION_PARAMS& p = d.CalibrationParams();
             p = CALIBRATION_PARAMS{};
             p.waitSeconds = 0.001;
             p.zeroMode = 1;
             p.selected[CALIBRATION_PARAMS::ChannelCo] = 1;
             ASSERT_TRUE(d.StartCalibration(d.GetDetector()));
         }},
        {"units change", GOP_SET_UNITS_VERIFY,
         [](CNFC_Device& d) {
             {
                 auto lock = d.LockState();
                 d.State().settings.setU8(DEVICE_SETTINGS::SensorsUnits, kNewUnits);
             }
             ASSERT_TRUE(d.StartSetUnits(d.GetDetector()));
         }},
    };
    const QString restoreSent = LoadStr(14314);
    int unitsToldOnReturn = 0;   // the rows whose units were told on the detector's return
    for (const Kind& kind : kinds) {
        // The procedure without a lift: its reports.
        ASSERT_NO_FATAL_FAILURE(prepare());
        const int first = dock->outputReportCount();
        ASSERT_NO_FATAL_FAILURE(kind.begin(*procSession));
        ASSERT_TRUE(finish(kind.operation));
        const int reports = dock->outputReportCount() - first;
        ASSERT_GT(reports, 20);

        // Every few reports, each kind of step among them: a run costs the detector's
        // preparation, and the clean-up's exchanges are alike from one report to the next.
        const int stride = std::max(1, reports / 40);
        for (int liftAt = 1; liftAt <= reports; liftAt += stride) {
            SCOPED_TRACE(std::string(kind.name) + ", A lifted at report " + std::to_string(liftAt) + " of " + std::to_string(reports));
            ASSERT_NO_FATAL_FAILURE(prepare());
            SimDockFaults lift;
            lift.liftOnOutputReport = liftAt;
            dock->setFaults(lift);
            ASSERT_NO_FATAL_FAILURE(kind.begin(*procSession));
            ASSERT_TRUE(finish(kind.operation));
            const bool wentDuring = dock->tag() == nullptr;
            const DetectorFault fault = endFault(kind.operation);

            // Laid again: what was kept for it goes now, before the next command.
            dock->setFaults({});
            dock->lay(tag);
            ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
            ASSERT_TRUE(procSession->WaitForCommands(true, false));
            settle();

            if (kind.operation == GOP_ALARM_TEST) {
                const int result = procSession->Procedures().alarmTestResult;
                EXPECT_FLOAT_EQ(coTarOfs(), kOwnCoTarOfs) << "the offset was put back";
                int shifted = 0, restores = 0;
                for (const SimDetectorRequest& r : sinceStart(NfcCmd::SendCoefCO)) {
                    float value;
                    std::memcpy(&value, r.data.data() + 8, sizeof value);
                    (value == kOwnCoTarOfs ? restores : shifted) += 1;
                }
                EXPECT_LE(shifted, 1);
                EXPECT_LE(restores, 1) << "the restore was written once";
                if (shifted == 1) {
                    EXPECT_EQ(restores, 1);
                }
                if (result == 1) {
                    EXPECT_EQ(linesOf(LoadStr(214)), 1);
                } else if (linesWith(restoreSent) > 0) {
                    // The restore waited for A: the end line said that the offset stayed shifted.
                    EXPECT_EQ(linesOf(LoadStr(12123).replace(QStringLiteral("%s"), procSession->GetGasName(1))), 1);
                    EXPECT_EQ(linesOf(LoadStr(214)) + linesOf(LoadStr(215)), 0);
                } else {
                    EXPECT_EQ(linesOf(LoadStr(215)), 1);
                }
            } else if (kind.operation == GOP_CALIBRATE) {
                const int result = procSession->CalibrationParams().result;
                EXPECT_EQ(units(), kOwnUnits) << "the units were put back";
                EXPECT_LE(sinceStart(NfcCmd::SetSensUnits).size(), 2u) << "to 0 once, back once";
                const QString cut = LoadStr(12122).left(LoadStr(12122).indexOf(QLatin1Char('(')));
                const bool setsWaited = linesWith(LoadStr(12128)) > 0;
                if (result == CALIBRATION_PARAMS::ResultDone) {
                    EXPECT_NEAR(coTarOfs(), -2.0f, 1e-3);
                    EXPECT_EQ(linesWith(LoadStr(171)), 1);
                    EXPECT_EQ(linesWith(cut), 0);
                } else if (linesWith(cut) > 0 && !setsWaited && linesWith(LoadStr(173)) == 0) {
                    // Calibrated, but lifted before its units went back: not done, and said so.
                    EXPECT_NE(result, CALIBRATION_PARAMS::ResultWarnings);
                    EXPECT_NEAR(coTarOfs(), -2.0f, 1e-3);
                    EXPECT_EQ(linesWith(LoadStr(171)), 0) << "never \"done\" with its clean-up undone";
                } else {
                    EXPECT_FLOAT_EQ(coTarOfs(), kOwnCoTarOfs) << "the coefficients were put back";
                    EXPECT_EQ(linesWith(LoadStr(171)), 0) << "never \"done\" with its clean-up undone";
                }
            } else {
                const uint8_t result = [&] {
                    auto lock = procSession->LockState();
                    return procSession->State().settings.u8(DEVICE_SETTINGS::UnitsCheckResult);
                }();
                EXPECT_LE(sinceStart(NfcCmd::SetSensUnits).size(), 1u);
                if (result == 1) {
                    EXPECT_EQ(units(), kNewUnits) << "reported done: the detector holds them";
                } else if (units() == kNewUnits) {
                    // Not reported done, but the detector took them: the line said they may be in,
                    // and the session read them again once it came back and said that they are.
                    EXPECT_EQ(linesWith(LoadStr(12125)), 1);
                    EXPECT_EQ(linesOf(LoadStr(12131)), 1);
                    EXPECT_EQ(linesOf(LoadStr(12132)), 0);
                    ++unitsToldOnReturn;
                    auto lock = procSession->LockState();
                    EXPECT_EQ(procSession->State().settings.u8(DEVICE_SETTINGS::SensorsUnits), kNewUnits);
                }
                if (linesWith(LoadStr(12125)) > 0 && units() != kNewUnits) {
                    EXPECT_EQ(linesOf(LoadStr(12132)), 1) << "the units it kept are told on its return";
                }
            }
            if (wentDuring && fault == DetectorFault::None && kind.operation != GOP_SET_UNITS_VERIFY) {
                // A lift the procedure never met: it ended before.
                EXPECT_EQ(linesWith(LoadStr(14310)), 0);
            }
        }
    }
    EXPECT_GT(unitsToldOnReturn, 0) << "a units change lifted after the detector took them";
}
