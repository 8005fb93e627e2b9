// The multiple-device page: which group operations a set of ticks runs (recorded by the window),
// the values it stores in the source session first, boxes hidden until their data was read,
// the period spinner's clamp, the ticks mirrored on the other readers and kept in the profile.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/Profile.h"
#include "link/MvGroupOp.h"
#include "workbench/base/SpinEdit.h"
#include "workbench/pages/MultiplePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace pagestest;

namespace {

// The window with its group operations recorded instead of run.
class RecordingWindow : public CMirvaneMainDlg {
public:
    using CMirvaneMainDlg::CMirvaneMainDlg;
    // Records the call and never forwards it to the base class, so a click on the page sends no
    // group command to the simulated readers. The copy argument is dropped.
    void RunGroupOperation(int code, CNFC_Device* source, GroupCopy) override
    {
        // Both lists grow by one in each call, so the same index in each describes the same call.
        runs.append(code);
        sources.append(source);
    }
    QList<int> runs;
    QList<CNFC_Device*> sources;
};

class MultiplePageTest : public ::testing::Test {
protected:
    // readAll: the page was activated and every read it asks for has arrived.
    void Open(int docks = 1, bool readAll = true)
    {
        // On a second Open this line drops the old readers while an old window may still hold
        // their station, so a test that opens twice resets the window first.
        readers = std::make_unique<SimulatedReaders>(docks);
        MainDlgOptions options;
        options.backend = readers->station;
        options.timings = ScaledTimings(20);
        window = std::make_unique<RecordingWindow>(options);
        window->show();
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        session = window->Reader(0).pDevice;
        page = dynamic_cast<CMVMultipleDlg*>(window->Reader(0).Page(MVP_MULTIPLE));
        ASSERT_NE(page, nullptr);
        PumpPendingEvents(20, false);
        if (readAll) {
            page->OnActivatePage();
            // The request reaching the detector is not enough: its answer may still be on the way
            // until the session is no longer busy.
            ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, 16) && !session->IsBusy(); }));
            PumpPendingEvents(50, false);
        }
    }

    QCheckBox* Box(int id) { return Control<QCheckBox>(page, id); }

    TemporaryDataFolder folder;
    // Declared before the window so that it is destroyed after it: the window works on the station
    // these readers supply.
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<RecordingWindow> window;
    // Session and page are plain pointers taken from the window's first reader; after
    // window.reset() they must not be used until Open sets them again.
    CNFC_Device* session = nullptr;
    CMVMultipleDlg* page = nullptr;
};

// The ids in ticked may stand in any order; runs is compared element by element, so its order
// counts.
struct TickCase {
    const char* name;
    std::vector<int> ticked;
    QList<int> runs;
};

class MultipleTickTest : public MultiplePageTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(MultipleTickTest, RunsTheTickedOperationsInTableOrder)
{
    const TickCase& c = GetParam();
    Open();
    for (const CMVMultipleDlg::Group& group : CMVMultipleDlg::Groups()) {
        ASSERT_FALSE(Box(group.id)->isHidden()) << group.id;
        // Every box is set one way or the other, so a tick left from the start state cannot add an
        // operation to the case.
        Box(group.id)->setChecked(std::find(c.ticked.begin(), c.ticked.end(), group.id) != c.ticked.end());
    }
    Control<QPushButton>(page, 1319)->click();
    EXPECT_EQ(window->runs, c.runs);
    for (CNFC_Device* source : window->sources)
        EXPECT_EQ(source, session);
    EXPECT_TRUE(folder.asked.isEmpty());
}

// The coefficient read has no tick of its own: ticking 1318 and 1310 gives three codes, 1318 alone
// gives one. In "All", twelve ticks give thirteen codes, so the read is added once however many
// coefficient boxes are ticked. The order is not numeric either: 11 comes before 10 and 15 before
// 14.
INSTANTIATE_TEST_SUITE_P(
    Ticks, MultipleTickTest,
    ::testing::Values(
        TickCase{"CoAndThresholdsThenCoefficientsRead", {1318, 1310}, {GOP_SEND_COEF_CO, GOP_SEND_THRESHOLDS, GOP_READ_ALL_COEF}},
        TickCase{"OnlyThresholds", {1318}, {GOP_SEND_THRESHOLDS}},
        TickCase{"AccelerometerCountsAsCoefficients", {1313, 1317}, {GOP_SEND_ACCEL, GOP_SET_UNITS, GOP_READ_ALL_COEF}},
        TickCase{"VoltageBeforeMeasuringRange", {1315, 1316, 1314}, {GOP_SEND_SENSOR_STATUS, GOP_SEND_VOLT_RANGE, GOP_SEND_GAS_RANGE}},
        TickCase{"All",
                 {1027, 1308, 1309, 1310, 1311, 1312, 1313, 1314, 1316, 1315, 1317, 1318},
                 {16, 17, 8, 9, 11, 10, 12, 13, 15, 14, 21, 18, 22}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiplePageTest, PeriodAndModeGoIntoTheSourceSessionFirst)
{
    Open();
    Box(1027)->setChecked(true);
    Box(1308)->setChecked(true);
    Control<QLineEdit>(page, 1053)->setText("42");
    Control<QComboBox>(page, 1059)->setCurrentIndex(1);
    Control<QPushButton>(page, 1319)->click();
    EXPECT_EQ(window->runs, (QList<int>{GOP_SET_LOG_PERIOD, GOP_SET_DEVICE_MODE}));
    // The session state is read under its lock. The recording window stores nothing itself, so
    // these values come from the page; the combo's index 1 is stored as mode 2.
    auto lock = session->LockState();
    EXPECT_EQ(session->State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout), 42);
    EXPECT_EQ(session->State().deviceMode, 2);
}

TEST_F(MultiplePageTest, AnUntypedPeriodRunsNothing)
{
    // Outside 1 … 255 (the spinner's range) or no whole number: a message, no operation.
    for (const char* typed : {"300", "0", "-1", "abc", "2.5"}) {
        // Each text gets a fresh window, which goes before the readers it uses.
        window.reset();
        readers.reset();
        Open();
        Box(1027)->setChecked(true);
        // The thresholds tick would be valid alone; with it set, the test shows that a bad period
        // stops the whole click, not just its own operation.
        Box(1318)->setChecked(true);
        Control<QLineEdit>(page, 1053)->setText(QString::fromLatin1(typed));
        // The folder outlives the windows of this loop and its messages add up, so the check is
        // for one more than before.
        const qsizetype asked = folder.asked.size();
        Control<QPushButton>(page, 1319)->click();
        EXPECT_TRUE(window->runs.isEmpty()) << typed;
        ASSERT_EQ(folder.asked.size(), asked + 1) << typed;
        EXPECT_TRUE(folder.asked.back().contains(QString::fromLatin1(typed))) << typed;
    }
}

TEST_F(MultiplePageTest, ABoxWhoseDataWasNotReadIsSkipped)
{
    Open(1, false);
    // The device information has been read, the thresholds not.
    EXPECT_FALSE(Box(1027)->isHidden());
    EXPECT_TRUE(Box(1318)->isHidden());
    // The tick on the hidden box counts for nothing, which leaves no usable tick and brings the
    // same message as an empty choice.
    Box(1318)->setChecked(true);
    Control<QPushButton>(page, 1319)->click();
    EXPECT_TRUE(window->runs.isEmpty());
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], QString::fromUtf8("Необходимо задать хотя бы один параметр"));
}

TEST_F(MultiplePageTest, AlarmOffRunsOnEveryDetector)
{
    Open(1, false);
    // This button needs neither a tick nor the data that activating the page would read.
    Control<QPushButton>(page, 1243)->click();
    EXPECT_EQ(window->runs, QList<int>{GOP_ALARM_OFF});
}

TEST_F(MultiplePageTest, ThePeriodSpinnerStaysWithinOneByte)
{
    Open(1, false);
    auto* spin = Control<CSpinEdit>(page, 1055);
    auto* edit = Control<QLineEdit>(page, 1053);
    ASSERT_NE(spin, nullptr);
    // A step past either end leaves the text alone: 255 does not become 256, nor 1 become 0. The
    // step from 10 to 11 shows that the spinner does move inside the range.
    edit->setText("255");
    spin->Step(1);
    EXPECT_EQ(edit->text(), "255");
    edit->setText("1");
    spin->Step(-1);
    EXPECT_EQ(edit->text(), "1");
    edit->setText("10");
    spin->Step(1);
    EXPECT_EQ(edit->text(), "11");
}

TEST_F(MultiplePageTest, TicksAreMirroredAndKeptInTheProfile)
{
    Open(2, false);
    auto* other = window->Reader(1).Page(MVP_MULTIPLE);
    // click() emits clicked as a user's click does, while setChecked() would not.
    Box(1310)->click();
    Box(1318)->click();
    EXPECT_TRUE(Control<QCheckBox>(other, 1310)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(other, 1318)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(other, 1027)->isChecked());
    Box(1318)->click();
    EXPECT_FALSE(Control<QCheckBox>(other, 1318)->isChecked());
    window.reset();
    // The default of -1 tells a missing entry from a stored 0. Box 1027 was never clicked, yet its
    // 0 is stored along with the others.
    EXPECT_EQ(GetProfileInt("MVMultipleDlg", "Check1310", -1), 1);
    EXPECT_EQ(GetProfileInt("MVMultipleDlg", "Check1318", -1), 0);
    EXPECT_EQ(GetProfileInt("MVMultipleDlg", "Check1027", -1), 0);

    // A new window ticks the boxes from the profile, and writes nothing when nothing was clicked.
    WriteProfileInt("MVMultipleDlg", "Check1318", 1);
    Open(1, false);
    EXPECT_TRUE(Box(1310)->isChecked());
    EXPECT_TRUE(Box(1318)->isChecked());
    // The 7 is written after the window has loaded its ticks and is no value a box would store, so
    // finding it after the close proves that nothing was written over it.
    WriteProfileInt("MVMultipleDlg", "Check1318", 7);
    window.reset();
    EXPECT_EQ(GetProfileInt("MVMultipleDlg", "Check1318", -1), 7);
}

}  // namespace
