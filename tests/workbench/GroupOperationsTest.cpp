// Group operations against simulated docks: report lines and run summaries, feature-gated
// targets, what code 23 copies, readers that fail or go during a run, the procedure steps
// through the seam, the procedure summaries and the stop decisions.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "workbench/group/WorkbenchGroupSeam.h"
#include "workbench/pages/SensorsPage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <ostream>

using namespace pagestest;

namespace {

// Each test drives a CMirvaneMainDlg against simulated docks and judges a run by its traces: the
// lines of the group info window, the requests the detectors recorded, the calls a seam saw, and
// the flags and pending reports of GroupOperations(). A run is started once Settled has seen the
// expected readers, since a reader not present yet would be left out. RunGroupOperation returns
// before the run is over, so a test then waits for the number of lines or for GroupStepsPending()
// to fall before it checks results.
class GroupOperationsTest : public ::testing::Test {
protected:
    // The window and the test share the seam, so a test can plant results or running marks and
    // read the calls after handing it over. It has to be in place before the run starts, because
    // the procedure codes reach the seam from the run's own steps.
    std::shared_ptr<CRecordingGroupSeam> InstallSeam(CMirvaneMainDlg& window)
    {
        auto seam = std::make_shared<CRecordingGroupSeam>();
        window.SetGroupSeam(seam);
        return seam;
    }

    // Changes the two version bytes in a copy of the identity and puts the copy back, so the
    // serial number the lines are searched for stays. The tests call it before MakeWindow, so the
    // window meets the detector with this version from the start. The notes beside the calls count
    // 2.19 as 119 and 2.16 as 116.
    static void SetFirmware(SimulatedReaders& readers, int index, uint8_t major, uint8_t minor)
    {
        SimDetectorIdentity identity = readers.detectors[size_t(index)]->identity();
        identity.firmwareMajor = major;
        identity.firmwareMinor = minor;
        readers.detectors[size_t(index)]->setIdentity(identity);
    }

    // Holds the queued answers to the program's questions (answers) and the questions that were
    // put (asked). As a member of the fixture it is built before the window a test makes in its
    // body and destroyed after it.
    TemporaryDataFolder folder;
};

// Four docks with one lacking a tag make a run of three, so the lines waited for are three for the
// readers and one summary. The source is a target too: its serial 1001 is among those expected.
TEST_F(GroupOperationsTest, CoCoefficientsReachEveryPresentDetectorWithOneLineEachAndOneSummary)
{
    SimulatedReaders readers(4);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[3]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));

    // Different CO sensors: the operation's name differs between the detectors.
    RM_STRINGLIST coTypes;
    // Channel 1 is the CO channel here, the same index as in GetGasName(1) and SensorTypes + 1
    // below. Two types at least are needed, because i % 2 gives readers 0 and 2 the first type and
    // reader 1 the second.
    window->Reader(0).pDevice->FillGasList(1, coTypes, true);
    ASSERT_GE(coTypes.GetCount(), 2);
    for (int i = 0; i < 3; ++i) {
        CNFC_Device* session = window->Reader(i).pDevice;
        // The guard lives to the end of the loop body, so the sensor type is written under the
        // session's lock. The same pattern is used wherever a test plants bytes in a session's
        // state.
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1,
                                            uint8_t(coTypes.m_items[i % 2].id));
    }
    // The expected names are built from the planted types before the run. Readers 0 and 2 yield
    // name0 and reader 1 yields name1. The checks below accept either for a line and for the
    // summary, because the order in which the readers finish is not fixed.
    const QString name0 = LoadStr(216) + ' ' + window->Reader(0).pDevice->GetGasName(1);
    const QString name1 = LoadStr(216) + ' ' + window->Reader(1).pDevice->GetGasName(1);
    ASSERT_NE(name0, name1);

    // The source's CO set, with one value changed.
    CNFC_Device* source = window->Reader(0).pDevice;
    {
        auto lock = source->LockState();
        // One float of the CO set is changed, four bytes into it, to a value that is exact in
        // binary. The targets' images are later compared with it by plain equality.
        source->State().coefficients.setF32(DEVICE_COEFFICIENTS::CoSet + 4, 2.5f);
    }
    window->RunGroupOperation(GOP_SEND_COEF_CO, source);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 4; }));
    // The wait above ends as soon as the fourth line is there. Pumping a little longer gives a
    // surplus line or a second summary the time to appear, and the count below then catches it.
    PumpPendingEvents(50, false);

    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // The groups are the serial number, the operation's name and the result. Four blanks follow
    // the time in lines of command runs; the lines of procedures, tested further down, have three.
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d    (\\d+) - (.+) - (.+)$"));
    QStringList serials;
    for (int i = 0; i < 3; ++i) {
        const auto match = line.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        serials.append(match.captured(1));
        EXPECT_TRUE(match.captured(2) == name0 || match.captured(2) == name1);
        EXPECT_EQ(match.captured(3), LoadStr(160));
    }
    // Readers work side by side and may finish in a different order, so the serials are sorted
    // before they are compared.
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"1001", "1002", "1003"}));
    // The summary's time is set off from its text as the lines' are.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d    (%1|%2) - %3$")
                                       .arg(QRegularExpression::escape(name0), QRegularExpression::escape(name1),
                                            LoadStr(160)))
                    .match(lines[3])
                    .hasMatch())
        << lines[3].toStdString();
    // Colours are COLORREF values, with red in the lowest byte: 0xFF0000 is blue and 0x0000FF is
    // red. A good result is written in blue, the serial number in black.
    EXPECT_EQ(ColourOf(*window, QStringLiteral(" - ") + LoadStr(160)), 0xFF0000);
    EXPECT_EQ(ColourOf(*window, QStringLiteral("1002")), 0x000000);
    for (const TextRun& run : RunsOf(window->GroupInfo()->m_edit)) {
        if (run.text == QStringLiteral("1002")) {
            EXPECT_TRUE(run.bold);
        }
    }
    EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
    EXPECT_TRUE(window->GroupInfo()->isVisible());

    // Every target holds the source's set; the dock without a tag saw nothing.
    for (int i = 1; i < 3; ++i) {
        const std::vector<uint8_t> image = readers.detectors[size_t(i)]->coefficients();
        float value;
        // In the detector's image the CO set starts at byte 76, so the float changed at offset 4
        // of the set lies in bytes 80 to 83. It is copied out because a byte vector gives no
        // alignment for a float.
        std::memcpy(&value, image.data() + 76 + 4, 4);
        EXPECT_EQ(value, 2.5f) << i;
    }
    EXPECT_TRUE(readers.detectors[3]->requests().empty());
}

// The fault is set after Settled, so the reader still counts as present when the run begins and is
// owed a line. The run therefore writes three reader lines and a summary, and does not hang on the
// silent one.
TEST_F(GroupOperationsTest, AReaderThatFallsSilentAfterTheStartGetsAnErrorLineAndTheSummaryStillComes)
{
    SimulatedReaders readers(3);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    SimDockFaults silent;
    silent.silentReader = true;
    readers.docks[2]->setFaults(silent);

    window->RunGroupOperation(GOP_SEND_COEF_H2S, window->Reader(0).pDevice);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 4; }));
    const QStringList lines = InfoLines(*window);
    // Readers may finish in a different order, so the first line may be a success or the error.
    // The checks that follow find the failing reader by its serial instead of its place.
    EXPECT_TRUE(lines[0].endsWith(LoadStr(160)) || lines[0].endsWith(LoadStr(140)));
    EXPECT_EQ(lines.filter(QStringLiteral("1003 - ")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("1003 - ")).first().endsWith(LoadStr(140)));
    EXPECT_EQ(ColourOf(*window, LoadStr(140)), 0x0000FF);
    // A reader failed: the summary says so.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" - ") + LoadStr(140)));
    EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
}

// "Задать для всех" of the fractional part over eight readers, one of which fails in one of the
// ways a reader's command may fail: its line says "Ошибка" in red, and so does the blue summary.
struct FailedReaderCase {
    const char* name;
    // The ways differ in where the failure strikes. With SilentBeforeItsSettings the reader's
    // settings are not marked as read, so the run stumbles before it sends anything; the other two
    // have the mark set, so the run gets as far as the send.
    enum { SilentBeforeItsSettings, SpoiltAnswers, AnotherDetector } how;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it the struct would be shown as raw bytes, which include a pointer and say nothing to a reader.
void PrintTo(const FailedReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedReaderTest : public GroupOperationsTest, public ::testing::WithParamInterface<FailedReaderCase> {};

// One failure among eight readers must turn the summary into an error while the other seven keep
// their good lines. The run leaves nine lines, eight for the readers and the summary last.
TEST_P(FailedReaderTest, TheRunsSummarySaysErrorWhenAReaderFailed)
{
    const FailedReaderCase c = GetParam();
    constexpr int kReaders = 8;
    constexpr int kFailing = 2;   // 1003
    SimulatedReaders readers(kReaders);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, kReaders); }));
    // The states planted below belong to sessions that have just started. Waiting for their first
    // reads to end keeps such a read from still being under way when the bytes are written.
    ASSERT_TRUE(FirstReadsOver(*window));
    CNFC_Device* source = window->Reader(0).pDevice;
    {
        auto lock = source->LockState();
        source->State().settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, 0x05);
    }
    // The settings of every reader but the failing one are known: only their byte is sent.
    for (int i = 0; i < kReaders; ++i) {
        if (i == kFailing && c.how == FailedReaderCase::SilentBeforeItsSettings)
            continue;
        CNFC_Device* session = window->Reader(i).pDevice;
        auto lock = session->LockState();
        // With the mark set, a target's settings count as known and its step can go straight to
        // sending the byte. The silent reader is skipped above, so its step has to ask for the
        // settings first and gets no answer.
        session->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
    }
    switch (c.how) {
    case FailedReaderCase::SilentBeforeItsSettings: {
        // Its settings cannot be read: the run refuses to send them.
        SimDockFaults silent;
        silent.silentReader = true;
        readers.docks[kFailing]->setFaults(silent);
        break;
    }
    case FailedReaderCase::SpoiltAnswers: {
        SimDetectorFaults spoilt;
        spoilt.wrongCodeEcho = true;
        readers.detectors[kFailing]->setFaults(spoilt);
        break;
    }
    case FailedReaderCase::AnotherDetector:
        break;
    }

    window->RunGroupOperation(GOP_SET_DECIMALS, source);
    // The swap can be made after RunGroupOperation has returned because the call leaves only the
    // first reader's step done. The others wait for turns of the event loop, which has not run
    // since, so the step for index 2 finds the new detector.
    if (c.how == FailedReaderCase::AnotherDetector) {
        // Another detector lies on the dock by the time the run comes to it.
        SimDetectorIdentity identity;
        identity.serialNumber = 2002;
        auto tag = std::make_shared<SimTag>(SimTag::MakeUid(9002));
        tag->setFirmware(std::make_shared<SimDetector>(identity));
        readers.docks[kFailing]->lift();
        readers.docks[kFailing]->lay(tag);
    }
    // Both conditions are needed. When the last step has been handed out, answers may still be
    // outstanding; a report leaves the pending list only when its run is finished.
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending() && window->GroupOperations().PendingReports().isEmpty(); }));
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), kReaders + 1) << lines.join('\n').toStdString();
    const QString name = LoadStr(234);
    for (int i = 0; i < kReaders; ++i) {
        const QString serial = QString::number(1001 + i);
        // The blanks, the serial and the name together pick out one reader's line; the summary
        // holds no serial and cannot match. In the swapped case the line must still say 1003, the
        // detector the run began with, and not 2002.
        const QStringList mine = lines.filter(QStringLiteral("    %1 - %2 - ").arg(serial, name));
        ASSERT_EQ(mine.size(), 1) << serial.toStdString();
        EXPECT_TRUE(mine.first().endsWith(LoadStr(i == kFailing ? 140 : 160))) << mine.first().toStdString();
    }
    const QString summary = QStringLiteral("%1 - %2").arg(name, LoadStr(140));
    EXPECT_TRUE(lines.last().endsWith(summary)) << lines.last().toStdString();
    // The summary is blue even when it reports an error; the red of a failure belongs to the
    // reader's own line.
    EXPECT_EQ(ColourOf(*window, summary), 0xFF0000);
}

INSTANTIATE_TEST_SUITE_P(Ways, FailedReaderTest,
                         ::testing::Values(FailedReaderCase{"silent_before_its_settings", FailedReaderCase::SilentBeforeItsSettings},
                                           FailedReaderCase{"spoilt_answers", FailedReaderCase::SpoiltAnswers},
                                           FailedReaderCase{"another_detector", FailedReaderCase::AnotherDetector}),
                         [](const auto& info) { return std::string(info.param.name); });

// Version 1.94 is one below the first that has the feature and 1.95 is the first, so both sides of
// the limit are tested. The reader without it gets no request and no line, which makes two reader
// lines and a summary: three.
TEST_F(GroupOperationsTest, DecimalsReachOnlyFirmwareWithTheFeatureAndOnlyThoseCount)
{
    SimulatedReaders readers(3);
    SetFirmware(readers, 0, 2, 19);   // 119, the source
    SetFirmware(readers, 1, 1, 94);   // without feature 0
    SetFirmware(readers, 2, 1, 95);   // the first version with it
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    CNFC_Device* source = window->Reader(0).pDevice;
    {
        auto lock = source->LockState();
        source->State().settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, 0x05);
        source->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
    }

    window->RunGroupOperation(GOP_SET_DECIMALS, source);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 3; }));
    PumpPendingEvents(50, false);
    EXPECT_EQ(InfoLines(*window).size(), 3);
    EXPECT_TRUE(RequestsOf(readers, 1, NfcCmd::SetSettingsByte).empty());
    ASSERT_EQ(RequestsOf(readers, 2, NfcCmd::SetSettingsByte).size(), 1u);
    // The settings image the detector now answers holds the source's byte at its place.
    EXPECT_EQ(readers.detectors[2]->stored(NfcCmd::GetSettings).at(46), 0x05);
    EXPECT_TRUE(InfoLines(*window).filter(QStringLiteral("1002")).isEmpty());
}

struct SettingsCopyCase {
    const char* name;
    bool positions;   // from the sensor-status "Задать" (else from button 1217)
};

class SettingsCopyTest : public GroupOperationsTest, public ::testing::WithParamInterface<SettingsCopyCase> {};

// The run is started by clicking the sensors page's own button, so what the page puts into the
// copy is tested together with what the group step does with it. The first target shows the full
// copy, the second what a detector without feature 17 gets.
TEST_P(SettingsCopyTest, TargetsGetWhatTheButtonCopiesAndKeepTheirOwnO2Chem)
{
    const SettingsCopyCase c = GetParam();
    SimulatedReaders readers(3);
    SetFirmware(readers, 2, 2, 16);   // 116: no feature 17
    // Each target's own settings image: O2Chem (data byte 43) set on the first target only.
    std::vector<uint8_t> own(76, 0);
    own[43] = 1;
    readers.detectors[1]->setStored(NfcCmd::GetSettings, own);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    CNFC_Device* source = window->Reader(0).pDevice;
    source->PostCommand(source->GetDetector(), NfcCmd::GetSettings);
    window->WaitForSession(source, false, false);

    auto* page = dynamic_cast<CMVSensorsDlg*>(window->Reader(0).Page(MVP_SENSORS));
    ASSERT_NE(page, nullptr);
    // The page is told directly that a settings read ended with result 1, after the source session
    // has really done one. The controls are set after that call, so they hold the test's values
    // when the button is clicked.
    CNFC_Command settingsDone;
    settingsDone.code = NfcCmd::GetSettings;
    settingsDone.result = 1;
    page->OnCommandDone(&settingsDone);
    Control<QCheckBox>(page, 1307)->setChecked(true);
    if (c.positions) {
        // The four choices differ, so a mixed-up order cannot pass. They are packed two bits each
        // from the lowest up: 3 + 2 * 4 + 1 * 16 + 0 * 64 = 27, which is the 0x1B expected in byte
        // 65.
        const int chosen[4] = {3, 2, 1, 0};
        for (int k = 0; k < 4; ++k)
            Control<QComboBox>(page, 1388 + k)->setCurrentIndex(chosen[k]);
        Control<QPushButton>(page, 1177)->click();
    } else {
        // The controls do not stand in the order of the bytes. Control 1321 (33) goes to byte 36,
        // 1322 (22) to byte 24, 1323 (11) to byte 22 and 1324 (44) to byte 44; four different
        // numbers make an exchange visible.
        const char* texts[4] = {"33", "22", "11", "44"};
        for (int i = 0; i < 4; ++i)
            Control<QLineEdit>(page, 1321 + i)->setText(QString::fromLatin1(texts[i]));
        Control<QPushButton>(page, 1217)->click();
    }
    // The end of the steps does not mean that the blocks have arrived, so the wait also asks for a
    // request at the first target and for two idle sessions. The second target is not required to
    // receive a block, since in the positions case it may get none.
    ASSERT_TRUE(WaitUntil([&]() {
        return !window->GroupOperations().GroupStepsPending() && !RequestsOf(readers, 1, NfcCmd::SetSettingsByte).empty() &&
               !window->Reader(1).pDevice->IsBusy() && !window->Reader(2).pDevice->IsBusy();
    }));
    PumpPendingEvents(100, false);

    // The first settings block each target received is the group step's.
    const auto sent1 = RequestsOf(readers, 1, NfcCmd::SetSettingsByte);
    ASSERT_FALSE(sent1.empty());
    const std::vector<uint8_t>& target = sent1.front().data;
    // Byte 65 is the last one looked at, so the block must hold at least 66 bytes before it is
    // indexed.
    ASSERT_GE(target.size(), 66u);
    EXPECT_EQ(target[43], 1) << "O2Chem describes the target's own sensor";
    // Reads a 16-bit value with the low byte first; the shift binds tighter than the or. Bytes 11
    // and 0 give 11, and bytes 44 and 1 would give 44 + 256 = 300.
    auto u16 = [](const std::vector<uint8_t>& d, size_t at) { return int(d[at] | d[at + 1] << 8); };
    const auto sent2 = RequestsOf(readers, 2, NfcCmd::SetSettingsByte);
    if (c.positions) {
        EXPECT_EQ(target[65], 0x1B);   // 3 | 2 << 2 | 1 << 4 | 0 << 6
        // Each button copies its own part: setting positions leaves the conversion factors at the
        // target's zero, and the other case checks byte 65 in the same way.
        EXPECT_EQ(u16(target, 22), 0);
        // Without feature 17 the positions are not sent (a block may still go for the types).
        for (const SimDetectorRequest& request : sent2) {
            EXPECT_NE(request.data.at(65), 0x1B);
        }
    } else {
        EXPECT_EQ(u16(target, 22), 11);   // CoefH2SppmToMg
        EXPECT_EQ(u16(target, 24), 22);   // CoefCOppmToMg
        EXPECT_EQ(u16(target, 36), 33);   // CoefVolToLEL
        EXPECT_EQ(u16(target, 44), 44);   // CoefCHEMppmToMg
        EXPECT_EQ(target[65], 0);
        // The conversion factors do not depend on feature 17, so the detector without it gets its
        // one block like the other target.
        ASSERT_EQ(sent2.size(), 1u);
        EXPECT_EQ(u16(sent2.front().data, 24), 22);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, SettingsCopyTest,
                         ::testing::Values(SettingsCopyCase{"Positions", true}, SettingsCopyCase{"Conversion", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that goes away is treated differently from one that fails: it gets no line and does not
// spoil the summary, which stays good for the remaining two.
TEST_F(GroupOperationsTest, AReaderUnpluggedDuringTheSettingsWaitLeavesTheRunToTheOthers)
{
    SimulatedReaders readers(3);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    CNFC_Device* source = window->Reader(0).pDevice;
    {
        auto lock = source->LockState();
        source->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
        // The value 7 marks the source's copy. It is looked for at the end in data byte 24 of the
        // surviving target, the low byte of this factor.
        source->State().settings.setU16(DEVICE_SETTINGS::CoefCOppmToMg, 7);
    }
    // The targets' settings count as unread, so each step reads them first; the first
    // target's never become ready: its wait lasts until its reader goes.
    for (int i = 1; i < 3; ++i) {
        CNFC_Device* target = window->Reader(i).pDevice;
        auto lock = target->LockState();
        target->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    SimDetectorFaults never;
    never.neverReady = true;
    readers.detectors[1]->setFaults(never);
    QTimer poll;
    bool unplugged = false;
    // The dock is pulled once the first target has received a settings request, so the run is
    // already waiting for it. The timer can fire in an event loop nested in that wait, and the
    // flag keeps it from unplugging twice.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (!unplugged && !RequestsOf(readers, 1, NfcCmd::GetSettings).empty()) {
            unplugged = true;
            readers.station->unplug(readers.docks[1]);
        }
    });
    poll.start(5);

    window->RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, source);
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
    EXPECT_TRUE(unplugged);
    // The three lines are the source's, the one of 1003 and the summary. The steps may be over
    // before the last answer is reported, hence this second wait.
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 3; }));
    PumpPendingEvents(50, false);
    const QStringList lines = InfoLines(*window);
    EXPECT_EQ(lines.filter(QStringLiteral("1002")).size(), 0);
    EXPECT_EQ(lines.filter(QStringLiteral("1003 - ")).size(), 1);
    EXPECT_TRUE(lines.last().endsWith(LoadStr(160)));
    EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
    const std::vector<uint8_t> other = readers.detectors[2]->stored(NfcCmd::GetSettings);
    EXPECT_EQ(other.at(24), 7);
    // The window lets go of the removed reader's set only later, so the test waits until none is
    // pending, which shows that the interrupted wait did not keep it.
    EXPECT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0; }));
}

// The station with its removal events held back while `hold` is set: a reader pulled out whose
// removal the window has not heard of yet (its monitoring thread was late).
class LateRemovalStation : public HidBackend {
public:
    explicit LateRemovalStation(std::shared_ptr<SimDockStation> station) : m_station(std::move(station)) {}

    // Atomic because the test's thread sets it while the monitoring thread reads it. Monitors keep
    // a reference to it, so the station must outlive them; the test declares its pointer before
    // the window, which is therefore destroyed first.
    std::atomic<bool> hold{false};

    bool isReady() const override { return true; }
    std::string notReadyReason() const override { return {}; }
    std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) override
    {
        return m_station->enumerate(vendorId, productId);
    }
    std::unique_ptr<HidBackendDevice> open(const std::string& path, std::string& failureReason) override
    {
        return m_station->open(path, failureReason);
    }
    std::unique_ptr<HidHotplugMonitor> createMonitor() override
    {
        return std::make_unique<Monitor>(m_station->createMonitor(), hold);
    }

private:
    class Monitor : public HidHotplugMonitor {
    public:
        Monitor(std::unique_ptr<HidHotplugMonitor> inner, std::atomic<bool>& hold)
            : m_inner(std::move(inner)), m_hold(hold)
        {
        }
        // Held removals come out first, one per call and in their old order, once hold is cleared.
        // While it is set a removal is stored and the call returns false, as if nothing had
        // happened; arrivals pass through at once.
        bool waitForEvent(int timeoutMs, HidHotplugEvent& event) override
        {
            if (!m_held.empty() && !m_hold) {
                event = m_held.front();
                m_held.erase(m_held.begin());
                return true;
            }
            // The inner wait is cut to 10 ms at most, so a caller with a long timeout comes back
            // soon and the next call notices that hold was cleared. With 500 ms asked for, false
            // may thus be returned after 10.
            if (!m_inner->waitForEvent(std::min(timeoutMs, 10), event))
                return false;
            if (event.kind == HidHotplugEvent::Kind::Removal && m_hold) {
                m_held.push_back(event);
                return false;
            }
            return true;
        }
        void interrupt() override { m_inner->interrupt(); }

    private:
        std::unique_ptr<HidHotplugMonitor> m_inner;
        std::atomic<bool>& m_hold;
        // Touched only inside waitForEvent, so it needs no lock as long as a single thread does
        // the waiting.
        std::vector<HidHotplugEvent> m_held;
    };

    std::shared_ptr<SimDockStation> m_station;
};

TEST_F(GroupOperationsTest, AReaderPulledOutBeforeItsRemovalIsHeardOfLeavesNoLine)
{
    SimulatedReaders readers(3);
    // The window is built by hand here because its backend has to be the wrapping station. Docks
    // are still pulled through readers.station, which the wrapper forwards to.
    auto station = std::make_shared<LateRemovalStation>(readers.station);
    MainDlgOptions options;
    options.backend = station;
    options.timings = ScaledTimings(20);
    auto window = std::make_unique<CMirvaneMainDlg>(options);
    window->show();
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    CNFC_Device* source = window->Reader(0).pDevice;
    for (int i = 1; i < 3; ++i) {
        CNFC_Device* target = window->Reader(i).pDevice;
        auto lock = target->LockState();
        target->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    // The first target's dock is out before the run: its settings read fails at once, and its
    // removal only comes after the run.
    station->hold = true;
    readers.station->unplug(readers.docks[1]);

    window->RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, source);
    // The wait accepts more than three lines so that a surplus one ends it too and is then printed
    // by the exact check below, instead of ending in a bare timeout.
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() >= 3; }));
    PumpPendingEvents(50, false);
    const QStringList lines = InfoLines(*window);
    EXPECT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("1002")).size(), 0);
    EXPECT_EQ(lines.filter(QStringLiteral("1003 - ")).size(), 1);
    EXPECT_TRUE(lines.last().endsWith(LoadStr(160)));

    // Releasing the held removal lets the window catch up: it drops to two readers and the removed
    // set is let go, though a run has passed over it meanwhile.
    station->hold = false;
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2; }));
    EXPECT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0; }));
}

TEST_F(GroupOperationsTest, ProcedureCodesGoToTheSeamForEveryPresentReaderOnly)
{
    SimulatedReaders readers(3);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[1]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto seam = InstallSeam(*window);
    CNFC_Device* source = window->Reader(0).pDevice;
    const int codes[] = {GOP_CALIBRATE, GOP_RESET_CALIBRATION, GOP_FIRMWARE_UPDATE, GOP_SET_UNITS_VERIFY,
                         GOP_READ_LOG, GOP_MIPEX_COMMAND, GOP_MIPEX_REPEAT, GOP_POLLING};
    for (int code : codes) {
        seam->calls.clear();
        // The recording seam's procedures never end in this test, so the flags a run sets would
        // stay for the next code. They are cleared by hand to let each round show which one its
        // own code sets.
        window->GroupOperations().m_bGroupProcedure = FALSE;
        window->GroupOperations().m_bSeveralRunning = FALSE;
        window->RunGroupOperation(code, source);
        ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
        ASSERT_EQ(seam->calls.size(), 2) << code;
        EXPECT_EQ(seam->calls[0].setId, window->Reader(0).id);
        EXPECT_EQ(seam->calls[1].setId, window->Reader(2).id);
        for (const auto& call : seam->calls) {
            EXPECT_EQ(call.code, code);
            EXPECT_EQ(call.source, source);
        }
        // Two kinds of code are told apart: repeat and polling are actions of a page and set the
        // several-running flag, while the other six are procedures and set the group-procedure
        // flag.
        const bool pageAction = code == GOP_MIPEX_REPEAT || code == GOP_POLLING;
        EXPECT_EQ(seam->calls[0].what, pageAction ? "page" : "procedure") << code;
        EXPECT_EQ(bool(window->GroupOperations().m_bGroupProcedure), !pageAction) << code;
        EXPECT_EQ(bool(window->GroupOperations().m_bSeveralRunning), pageAction) << code;
        EXPECT_EQ(window->GroupInfo()->windowTitle(), LoadStr(code == GOP_CALIBRATE ? 170 : 232));
    }
    EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
}

// A group calibration started again while the end of the stopped one is still on its way to
// the window from one reader: that end is not one of the new run's results, and the new run
// reports each of its readers and then its summary.
TEST_F(GroupOperationsTest, AnEarlierCalibrationsLateEndIsNotTakenForOneOfTheNewRun)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    // The page shown has read which sensors the detector has: the CO boxes show.
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_ALARMS, true));
    ASSERT_TRUE(FirstReadsOver(*window));
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_ALARMS);
    ASSERT_FALSE(Control<QCheckBox>(page, 1032)->isHidden());
    Control<QCheckBox>(page, 1032)->setChecked(true);
    // Gives the calibrations a long wait, so they are still running when the test aborts them and
    // do not end by themselves.
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("600"));
    // An ASSERT inside a lambda leaves the lambda and not the test. Should the button be disabled,
    // the test goes on to the following heard(true), which then stops it.
    auto startForAll = [&]() {
        QPushButton* button = Control<QPushButton>(page, 1239);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    };
    // Looks at what the window has heard of both readers, not at what the sessions are doing. The
    // difference between the two is what this test is about.
    auto heard = [&](bool started) {
        return WaitUntil([&]() {
            return window->Reader(0).procedureReported == started && window->Reader(1).procedureReported == started;
        });
    };
    startForAll();
    ASSERT_TRUE(heard(true));

    window->Reader(0).pDevice->Abort();
    ASSERT_TRUE(WaitUntil([&]() { return !window->Reader(0).procedureReported; }));
    // Reader 1 ends while this thread handles nothing: its end stays posted.
    CNFC_Device* second = window->Reader(1).pDevice;
    second->Abort();
    ASSERT_TRUE(WaitWithoutEvents([&]() { return !second->IsProcedureRunning(); }));
    // The session has ended but the window still believes it is running. This is the state the
    // second start must cope with, so it is asserted before going on.
    ASSERT_TRUE(window->Reader(1).procedureReported);

    startForAll();
    ASSERT_TRUE(heard(true));
    // Handles events for the whole waiting time, during which the old end is delivered. Were it
    // counted for the new run, a line for reader 1 would appear and the check below would fail.
    PumpPendingEvents(kWaitMs, false);
    EXPECT_EQ(InfoLines(*window).join('\n').toStdString(), "") << "nothing of the new run has ended";
    ASSERT_TRUE(window->Reader(0).pDevice->IsProcedureRunning());
    ASSERT_TRUE(second->IsProcedureRunning());

    window->Reader(0).pDevice->Abort();
    second->Abort();
    ASSERT_TRUE(heard(false));
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // One line for each reader (in the order they ended), then the summary.
    const QString stopped = QStringLiteral(" - ") + LoadStr(173);
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   (\\d+) - "));
    QStringList serials;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lines[i].contains(stopped)) << lines[i].toStdString();
        serials << line.match(lines[i]).captured(1);
    }
    serials.sort();
    EXPECT_EQ(serials, (QStringList{QStringLiteral("1001"), QStringLiteral("1002")}));
    EXPECT_TRUE(lines[2].contains(LoadStr(173))) << lines[2].toStdString();
    EXPECT_FALSE(window->GroupOperations().m_bGroupProcedure);
}

// ---- One reader per turn ----------------------------------------------------------------------------

// The recording stand-in that also counts the steps asked for within the turn of the event
// loop of the step before: a posted event clears the mark of a step once the loop runs again.
class TurnsSeenSeam : public CRecordingGroupSeam {
public:
    bool StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override
    {
        Seen();
        return CRecordingGroupSeam::StartProcedure(code, source, given, target);
    }
    // The hook runs after the base class has recorded the call, so a stop queued from it finds the
    // step already among the started ones.
    bool StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override
    {
        Seen();
        const bool result = CRecordingGroupSeam::StartPageAction(code, source, given, target);
        if (onPageStart)
            onPageStart();
        return result;
    }
    int sameTurn = 0;
    std::function<void()> onPageStart;

private:
    // The first step of a turn sets the mark and queues a call that clears it. A second step
    // before the loop runs finds the mark and is counted: two steps in one turn give sameTurn 1,
    // two steps with a turn between them give 0.
    void Seen()
    {
        if (m_marked)
            ++sameTurn;
        m_marked = true;
        QMetaObject::invokeMethod(&m_context, [this]() { m_marked = false; }, Qt::QueuedConnection);
    }
    bool m_marked = false;
    // Receiver of the queued calls. Qt drops calls still queued for a destroyed object, so none of
    // them writes to a seam that is gone.
    QObject m_context;
};

class OneReaderPerTurnTest : public GroupOperationsTest, public ::testing::WithParamInterface<int> {};

// Whatever a group action does on the interface thread for one reader is done in that
// reader's turn of the event loop: when the action returns only the first reader has its
// step, and no two readers' steps share a turn; the order is the readers' order.
TEST_P(OneReaderPerTurnTest, EachReadersStepHasATurnOfItsOwn)
{
    const int code = GetParam();
    SimulatedReaders readers(4);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 4); }));
    auto seam = std::make_shared<TurnsSeenSeam>();
    window->SetGroupSeam(seam);

    // No events are handled between this call and the check of one recorded step, so that count
    // shows exactly what the call did by itself.
    window->RunGroupOperation(code, window->Reader(0).pDevice);
    ASSERT_EQ(seam->calls.size(), 1);
    EXPECT_EQ(seam->calls[0].setId, window->Reader(0).id);
    EXPECT_TRUE(window->GroupOperations().GroupStepsPending());
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
    ASSERT_EQ(seam->calls.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seam->calls[i].setId, window->Reader(i).id) << i;
    EXPECT_EQ(seam->sameTurn, 0);
    // What the run leaves when it is over is what it always left.
    const bool pageAction = code == GOP_POLLING || code == GOP_MIPEX_REPEAT;
    EXPECT_EQ(bool(window->GroupOperations().m_bSeveralRunning), pageAction);
    EXPECT_EQ(bool(window->GroupOperations().m_bGroupProcedure), !pageAction);
}

// Two procedures and one page action, so both ways into the seam are covered.
INSTANTIATE_TEST_SUITE_P(Codes, OneReaderPerTurnTest, ::testing::Values(GOP_CALIBRATE, GOP_READ_LOG, GOP_POLLING),
                         [](const auto& info) { return std::to_string(info.param); });

// "Остановить для всех?" answered "Да" while polling for all is still being started: the
// readers the run has not come to yet do not start afterwards.
TEST_F(GroupOperationsTest, AStopForAllWhileTheRunHandsOutItsStepsStartsNoMore)
{
    SimulatedReaders readers(4);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 4); }));
    auto seam = std::make_shared<TurnsSeenSeam>();
    window->SetGroupSeam(seam);
    int starts = 0;
    // The stop is queued instead of called, so it runs between two steps and not inside the second
    // reader's start. TRUE stands for the question already answered, so none is put.
    seam->onPageStart = [&]() {
        if (++starts == 2) {
            QMetaObject::invokeMethod(
                window.get(), [&]() { window->StopOperation(window->Reader(0).pDevice, GOP_POLLING, TRUE); },
                Qt::QueuedConnection);
        }
    };
    window->RunGroupOperation(GOP_POLLING, window->Reader(0).pDevice);
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
    PumpPendingEvents(50, false);
    int stops = 0;
    for (const auto& call : seam->calls)
        stops += call.what == QStringLiteral("stop") ? 1 : 0;
    // The stop is queued during the second start, and the third step may come before it. Two or
    // three starts are therefore both right, four would mean the stop was ignored, and each
    // started reader must have been stopped.
    EXPECT_GE(starts, 2);
    EXPECT_LT(starts, 4);
    EXPECT_EQ(stops, starts);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(seam->IsPageActionRunning(GOP_POLLING, window->Reader(i))) << i;
}

// "Отключить сигнализацию" of the multiple-device page: one detector's commands a turn, and
// the run's lines and summary as before.
TEST_F(GroupOperationsTest, AlarmOffForAllPostsOneReadersCommandsATurnAndReportsAsBefore)
{
    SimulatedReaders readers(4);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 4); }));
    ASSERT_TRUE(FirstReadsOver(*window));

    window->RunGroupOperation(GOP_ALARM_OFF, window->Reader(0).pDevice);
    // Looked at before any event is handled: one report exists, awaiting the first reader alone,
    // and it is still open because three more readers have to be added to it. The summary
    // therefore has to wait until the run has come to them.
    ASSERT_EQ(window->GroupOperations().PendingReports().size(), 1);
    EXPECT_EQ(window->GroupOperations().PendingReports()[0].awaited, 1);
    EXPECT_TRUE(window->GroupOperations().PendingReports()[0].open);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 5; }));
    PumpPendingEvents(50, false);
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    const QString done = QStringLiteral(" - %1 - %2").arg(LoadStr(225), LoadStr(160));
    QStringList serials;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].endsWith(done)) << lines[i].toStdString();
        // Split at single blanks, the time is field 0, the four blanks after it leave fields 1 to
        // 3 empty, and the serial number is field 4.
        serials.append(lines[i].section(QLatin1Char(' '), 4, 4));
    }
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"1001", "1002", "1003", "1004"}));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("%1 - %2").arg(LoadStr(225), LoadStr(160)))) << lines[4].toStdString();
    EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readers.CountReceived(i, NfcCmd::SwitchAlarm), 1) << i;
}

// ---- A close during a run ------------------------------------------------------------------------

// The workbench's seam, with the targets it was asked to start.
class StartsSeenSeam : public CWorkbenchGroupSeam {
public:
    using CWorkbenchGroupSeam::CWorkbenchGroupSeam;
    // The target is noted before the real start, so it counts even if the start is refused. The
    // hook comes afterwards, when the procedure has been started.
    bool StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override
    {
        started.append(target.id);
        const bool result = CWorkbenchGroupSeam::StartProcedure(code, source, given, target);
        if (onStart)
            onStart();
        return result;
    }
    QList<int> started;
    std::function<void()> onStart;
};

struct CloseCase {
    const char* name;
    bool sessionEnd;   // SIGTERM or a logout, else the close box answered "Да"
    bool inAWait;      // handled in the run's wait for a reader at work, else between two steps
};

class CloseDuringRunTest : public GroupOperationsTest, public ::testing::WithParamInterface<CloseCase> {};

// A calibration for three readers, closed after its first reader's start: in the run's wait
// for the second reader (a read held at its detector), or in the turn after the first step.
// The close runs the whole closing; after it no reader's step starts, and the first reader's
// calibration, which had started, was stopped.
TEST_P(CloseDuringRunTest, NoStepStartsAfterTheClosing)
{
    const CloseCase c = GetParam();
    SimulatedReaders readers(3);
    auto boards = PutBoards(readers);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_ALARMS, true));
    ASSERT_TRUE(FirstReadsOver(*window));
    auto seam = std::make_shared<StartsSeenSeam>(window.get());
    window->SetGroupSeam(seam);
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_ALARMS);
    Control<QCheckBox>(page, 1032)->setChecked(true);
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("600"));   // a long wait for the gas
    QPushButton* forAll = Control<QPushButton>(page, 1239);
    ASSERT_TRUE(forAll->isEnabled());

    // With the gate shut, the command posted here stays unanswered at the detector of reader 1.
    // The run reaches that reader after its first start and has to wait for it, which opens the
    // moment the close is meant to hit.
    if (c.inAWait) {
        boards[1]->setGate(true);
        window->Reader(1).pDevice->PostCommandAgain(window->Reader(1).pDevice->GetDetector(), NfcCmd::GetSensStatus);
        ASSERT_TRUE(WaitUntil([&]() { return boards[1]->waitingAtGate(); }));
    }
    // Queued in the session-end cases as well, where it must stay unused: the check of
    // folder.asked below expects no question there and exactly one for the close box.
    folder.answers.push_back(IDYES);
    // Stays -1 until the close has begun; the timer uses that to close only once, and the final
    // wait uses it to know that the close took place.
    qsizetype startedAtClose = -1;
    // The number of starts is noted first, since the closing handles events and a wrongly started
    // step would otherwise be counted in. The gate must open before the close, which waits for the
    // reader held there.
    auto closeNow = [&]() {
        startedAtClose = seam->started.size();
        boards[1]->setGate(false);   // the closing's wait for that reader ends
        if (c.sessionEnd) {
            window->CloseForSessionEnd(true);
        } else {
            // The event goes to the native window's handle, the way the window system delivers a
            // click on the close box, so the whole path from there is exercised.
            QCloseEvent event;
            QCoreApplication::sendEvent(window->windowHandle(), &event);
        }
    };
    // In the wait: the event loop runs inside the run's turn, below the test's own.
    const int level = QThread::currentThread()->loopLevel();
    QTimer inAWait;
    inAWait.setInterval(1);
    QObject::connect(&inAWait, &QTimer::timeout, [&]() {
        // Closes when one reader has started, the second is held at the gate, and the loop level
        // is above level + 1. The last means that a further loop runs inside the test's own one,
        // that is, inside the run's wait.
        if (startedAtClose < 0 && seam->started.size() == 1 && QThread::currentThread()->loopLevel() > level + 1 &&
            boards[1]->waitingAtGate())
            closeNow();
    });
    if (c.inAWait)
        inAWait.start();
    else
        seam->onStart = [&]() { QMetaObject::invokeMethod(window.get(), closeNow, Qt::QueuedConnection); };
    forAll->click();
    // The hook queues a close at each start, so it is removed straight after the click. Starts
    // that came later would otherwise queue further closes.
    seam->onStart = nullptr;
    ASSERT_TRUE(WaitUntil([&]() { return startedAtClose >= 0 && !window->GroupOperations().GroupStepsPending(); }));
    inAWait.stop();

    ASSERT_TRUE(WaitUntil([&]() { return !window->isVisible(); }));
    // In the wait the run had started one reader when the close came. Between steps the count is
    // whatever had started by then, and it must not have grown since; in both cases it stays below
    // three.
    EXPECT_EQ(startedAtClose, c.inAWait ? 1 : seam->started.size());
    EXPECT_LT(startedAtClose, 3);
    EXPECT_EQ(folder.asked, c.sessionEnd ? QStringList() : QStringList{LoadStr(209)});
    PumpPendingEvents(50, false);
    EXPECT_EQ(seam->started.size(), startedAtClose);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(window->Reader(i).pDevice->IsBusyWithProcedure());
    }
    EXPECT_EQ(window->Reader(0).pDevice->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
}

INSTANTIATE_TEST_SUITE_P(Closings, CloseDuringRunTest,
                         ::testing::Values(CloseCase{"CloseBoxInAWait", false, true},
                                           CloseCase{"SessionEndInAWait", true, true},
                                           CloseCase{"CloseBoxBetweenSteps", false, false},
                                           CloseCase{"SessionEndBetweenSteps", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Procedure summaries ----------------------------------------------------------------------------

struct SummaryCase {
    const char* name;
    int kind;
    int result0, result1;          // the two detectors' result words
    const char* reason0;           // the first detector's error reason
    unsigned line0, line1;         // expected string numbers of the two lines
    COLORREF colour0, colour1;
    unsigned summary;
};

class ProcedureSummaryTest : public GroupOperationsTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(ProcedureSummaryTest, LinesAndSummaryFollowTheResults)
{
    const SummaryCase c = GetParam();
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto seam = InstallSeam(*window);
    // Results are planted per session, so the two readers can end differently. The lines and the
    // summary are later worked out from these words.
    seam->results[window->Reader(0).pDevice] = c.result0;
    seam->results[window->Reader(1).pDevice] = c.result1;
    if (*c.reason0)
        seam->errorReasons[window->Reader(0).pDevice] = QString::fromUtf8(c.reason0);
    window->RunGroupOperation(c.kind, window->Reader(0).pDevice);
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
    ASSERT_TRUE(window->GroupOperations().m_bGroupProcedure);

    PROCEDURE_INFO info;
    info.operation = c.kind;
    info.finished = 1;
    // The last argument goes from 1 to 0. After the first report the group flag must still stand
    // and no summary may be written; the second report brings the summary and clears the flags.
    window->ReportProcedureDone(window->Reader(0), info, 1);
    EXPECT_TRUE(window->GroupOperations().m_bGroupProcedure);
    window->ReportProcedureDone(window->Reader(1), info, 0);

    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // The reason is a run of text of its own that ends in a blank, and the result with its own
    // dash follows. With "slow" the line reads "1001 - slow  - " and then the result, with two
    // blanks between.
    const QString reason = *c.reason0 ? QStringLiteral(" - %1 ").arg(QString::fromUtf8(c.reason0)) : QString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   1001")).match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[0].endsWith(reason + QStringLiteral(" - ") + LoadStr(c.line0))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("1002 - ") + LoadStr(c.line1))) << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   %1$").arg(LoadStr(c.summary)))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    const QList<TextRun> runs = RunsOf(window->GroupInfo()->m_edit);
    QList<COLORREF> lineColours;
    for (const TextRun& run : runs) {
        // Results and reasons both begin with a dash. The blank at the end marks a reason, so
        // skipping those leaves one colour per reader.
        if (run.text.startsWith(QStringLiteral(" - ")) && !run.text.endsWith(' '))
            lineColours.append(run.colour);
        if (!reason.isEmpty() && run.text == reason) {
            // A result of 3 is a warning and has its reason in orange (red 0xFF, green 0x80, blue
            // 0x40); a failure has it in red. The result itself stays blue after a warning.
            EXPECT_EQ(run.colour, c.result0 == 3 ? 0x4080FFu : 0x0000FFu);
        }
    }
    EXPECT_EQ(lineColours, (QList<COLORREF>{c.colour0, c.colour1}));
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.last().text, LoadStr(c.summary));
    EXPECT_EQ(runs.last().colour, 0xFF0000u);
    EXPECT_FALSE(window->GroupOperations().m_bGroupProcedure);
    EXPECT_FALSE(window->GroupOperations().m_bSomeFailed);
    EXPECT_FALSE(window->GroupOperations().m_bSomeAborted);
}

// In these rows a failure outweighs an abort and an abort outweighs a success. Results 0 and 2
// give the failure summary 172, results 1 and 2 the abort summary 173, and a 3 counts as done, as
// in the rows with 186 and 236.
INSTANTIATE_TEST_SUITE_P(
    KindsAndResults, ProcedureSummaryTest,
    ::testing::Values(SummaryCase{"CalibrationOneAborted", GOP_CALIBRATE, 1, 2, "", 171, 173, 0xFF0000, 0x000000, 173},
                      SummaryCase{"CalibrationOneFailed", GOP_CALIBRATE, 0, 2, "", 172, 173, 0x0000FF, 0x000000, 172},
                      SummaryCase{"LogReadOneFailed", GOP_READ_LOG, 0, 1, "", 179, 178, 0x0000FF, 0xFF0000, 233},
                      SummaryCase{"LogReadAborted", GOP_READ_LOG, 2, 1, "", 201, 178, 0x000000, 0xFF0000, 201},
                      SummaryCase{"ResetAllWell", GOP_RESET_CALIBRATION, 1, 1, "", 200, 200, 0xFF0000, 0xFF0000, 200},
                      SummaryCase{"FirmwareWarning", GOP_FIRMWARE_UPDATE, 3, 1, "slow", 186, 186, 0xFF0000, 0xFF0000, 186},
                      SummaryCase{"UnitsFailedWithReason", GOP_SET_UNITS_VERIFY, 0, 1, "no answer", 212, 211, 0x0000FF,
                                  0xFF0000, 212},
                      SummaryCase{"TerminalAllWell", GOP_MIPEX_COMMAND, 1, 3, "", 236, 236, 0xFF0000, 0xFF0000, 236}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Stopping --------------------------------------------------------------------------------------------

struct StopCase {
    const char* name;
    bool several;
    BOOL noAsk;
    int answer;          // IDYES / IDNO, when asked
    int kind;
    bool asked;
    bool stopped0, stopped1;   // the procedure was aborted, or the page action stopped
    bool severalAfter;
};

class StopOperationTest : public GroupOperationsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOperationTest, StopsWhatTheDecisionChooses)
{
    const StopCase c = GetParam();
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto seam = InstallSeam(*window);
    const bool pageAction = c.kind == GOP_POLLING || c.kind == GOP_MIPEX_REPEAT;
    // Atomic because the procedures set them on other threads while the test's thread reads them.
    std::atomic<bool> aborted[2] = {false, false};
    Event release;
    for (int i = 0; i < 2; ++i) {
        MV_WND_ARRAY& set = window->Reader(i);
        if (pageAction) {
            // A page action is only a mark in the recording seam; stopping it clears the mark,
            // which is what the check below reads. Procedures in the other branch really run in
            // their sessions.
            seam->running[CRecordingGroupSeam::RunningKey(c.kind, set.id)] = true;
        } else {
            CNFC_Device* session = set.pDevice;
            std::atomic<bool>* flag = &aborted[i];
            // The decision with kind -1 still needs running procedures, so they are started as
            // calibrations while StopOperation gets the -1. The flag's address is copied because i
            // changes, whereas release is taken by reference and must outlive the procedures.
            session->StartProcedure(c.kind >= 0 ? c.kind : GOP_CALIBRATE, [session, flag, &release]() {
                while (!release.isSet()) {
                    // Returns true as soon as the abort is signalled. Otherwise the loop comes
                    // round after 5 ms and looks at release, which lets a procedure nobody aborted
                    // end as well.
                    if (session->AbortEvent().wait(5)) {
                        *flag = true;
                        return;
                    }
                }
            });
        }
    }
    window->GroupOperations().m_bSeveralRunning = c.several;
    folder.answers.push_back(c.answer);

    window->StopOperation(window->Reader(0).pDevice, c.kind, c.noAsk);
    // What the stop leaves of the several-running byte; the procedures' ends, heard below,
    // count again.
    EXPECT_EQ(bool(window->GroupOperations().m_bSeveralRunning), c.severalAfter);
    EXPECT_EQ(folder.asked.size(), c.asked ? 1 : 0);
    bool stopped[2];
    if (pageAction) {
        for (int i = 0; i < 2; ++i)
            stopped[i] = !seam->IsPageActionRunning(c.kind, window->Reader(i));
    } else {
        // The procedures see the abort within their next 5 ms wait, later on a loaded machine;
        // an abort that should not come still has the same 300 ms after that.
        PumpEventsFor(10000, false, [&]() { return aborted[0] == c.stopped0 && aborted[1] == c.stopped1; });
        PumpEventsFor(300, false);
        for (int i = 0; i < 2; ++i)
            stopped[i] = aborted[i];
    }
    EXPECT_EQ(stopped[0], c.stopped0);
    EXPECT_EQ(stopped[1], c.stopped1);
    // Ends the procedures that were not to be aborted, and the loop below waits for both sessions.
    // Returning earlier would destroy release while they still look at it, so the checks since
    // their start are EXPECT and not ASSERT.
    release.set();
    for (int i = 0; i < 2; ++i)
        window->WaitForSession(window->Reader(i).pDevice, true, false);
}

// A single operation stops its own reader without a question, and several with noAsk stop for
// both. When asked, yes stops both; no keeps procedures running but still stops the reader's own
// page action. The several-running flag falls after an asked stop of page actions and stays after
// one with noAsk.
INSTANTIATE_TEST_SUITE_P(
    Decisions, StopOperationTest,
    ::testing::Values(StopCase{"SeveralAskedNoKeepsAll", true, FALSE, IDNO, -1, true, false, false, true},
                      StopCase{"SeveralAskedYesAbortsAll", true, FALSE, IDYES, GOP_CALIBRATE, true, true, true, true},
                      StopCase{"SeveralNoAskAbortsAll", true, TRUE, IDNO, GOP_READ_LOG, false, true, true, true},
                      StopCase{"SingleAbortsOwn", false, FALSE, IDYES, GOP_CALIBRATE, false, true, false, false},
                      StopCase{"SeveralPollingYesStopsAll", true, FALSE, IDYES, GOP_POLLING, true, true, true, false},
                      StopCase{"SeveralPollingNoStopsOwn", true, FALSE, IDNO, GOP_POLLING, true, true, false, false},
                      StopCase{"SingleRepeatStopsOwn", false, FALSE, IDYES, GOP_MIPEX_REPEAT, false, true, false, false},
                      StopCase{"SeveralRepeatNoAskStopsAll", true, TRUE, IDNO, GOP_MIPEX_REPEAT, false, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
