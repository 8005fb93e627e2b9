// The device-information page against a simulated detector: what each button sends and what
// the detector holds afterwards, refused numbers, the spinners' rule, the device clock's
// convention, control visibility over manufacturer mode and firmware features, the battery
// question and the reader row's serial number.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "workbench/base/SpinEdit.h"
#include "workbench/pages/DeviceInfoPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <cstdlib>
#include <ctime>

using namespace pagestest;

namespace {

// Drives the device-information page inside a real main window over one simulated detector, by
// clicking controls found by number and then looking at the simulator's record of requests, its
// identity and the session. A test calls Open first, which fills the page and session pointers,
// and Idle before it counts requests, so that the traffic of the first read is not taken for the
// click's. Several suites derive from this fixture and run one body over a table of cases. The
// folder object records the questions the program asks and supplies the answers to them.
class DeviceInfoPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A zone with daylight-saving time, so that a local/UTC mix-up shows.
        setenv("TZ", "Europe/Berlin", 1);
        // The C library takes up a changed TZ for certain only after tzset. The zone belongs to
        // the whole process and outlives the test, so a test that needs another one sets it
        // itself, as DeviceTimeTest does.
        tzset();
    }

    // A window over one simulated dock whose detector has been found and read.
    void Open(const SimDetectorIdentity* identity = nullptr)
    {
        readers = std::make_unique<SimulatedReaders>(1);
        if (identity)
            readers->detectors[0]->setIdentity(*identity);
        // The window comes after setIdentity because it starts reading the detector by itself; a
        // version set later could miss that first read.
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        page = window->Reader(0).Page(MVP_MAIN);
        session = window->Reader(0).pDevice;
        // The serial number in its edit shows that the first read has reached the page; a test
        // that typed into the edits earlier could see its text overwritten. An identity given to
        // Open must therefore keep the serial number 1001.
        ASSERT_TRUE(WaitUntil([&]() { return Control<QLineEdit>(page, 1051)->text() == "1001"; }));
    }

    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }

    TemporaryDataFolder folder;
    // Members are destroyed in reverse order, so the window goes before the simulated readers it
    // talks to, and both before the data folder. Keep this order when adding members.
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    // Both pointers are borrowed from the window's first reader and stay null until Open has run.
    CMirvaneBaseDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

// One click and the request it must cause. `prepare` may be empty; for a check box it sets the
// opposite of the wanted state, because the click itself toggles the box.
struct ButtonCase {
    const char* name;
    std::function<void(QWidget*)> prepare;
    int control;
    uint16_t code;
    std::vector<uint8_t> data;   // the whole request data, or the byte at `at`
    int at = -1;
};

class DeviceInfoButtonTest : public DeviceInfoPageTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(DeviceInfoButtonTest, SendsWhatTheDetectorExpects)
{
    const ButtonCase& c = GetParam();
    Open();
    session->SetManufacturerMode(true);
    Idle();
    // The code may already have been sent during the first read, so the test waits for the count
    // to grow instead of for the first request of that code.
    const size_t before = RequestsOf(*readers, 0, c.code).size();
    if (c.prepare)
        c.prepare(page);
    QAbstractButton* button = Control<QAbstractButton>(page, c.control);
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(WaitUntil([&]() { return RequestsOf(*readers, 0, c.code).size() > before; }));
    Idle();
    const std::vector<uint8_t> data = LastData(*readers, 0, c.code);
    if (c.at < 0) {
        EXPECT_EQ(data, c.data);
    } else {
        // Guards the index below: a request too short for the byte ends the test here instead of
        // being read past its end.
        ASSERT_GT(data.size(), size_t(c.at));
        EXPECT_EQ(data[size_t(c.at)], c.data.at(0));
    }
    // An accepted value raises no question or message; the refusal tests expect exactly one.
    EXPECT_TRUE(folder.asked.isEmpty());
}

void SetText(QWidget* page, int id, const char* text)
{
    Control<QLineEdit>(page, id)->setText(QString::fromLatin1(text));
}

// Numbers travel low byte first: 123456 is 0x0001E240 and goes out as 40 E2 01 00. The three
// switches send an "off" flag, so unchecking sends 1 and checking sends 0. The last two cases name
// a position, 39 and 47, and compare that single byte of a longer request.
INSTANTIATE_TEST_SUITE_P(
    Buttons, DeviceInfoButtonTest,
    ::testing::Values(
        ButtonCase{"Blink", {}, 1047, 39, {}},
        ButtonCase{"Beep", {}, 1048, 47, {}},
        ButtonCase{"RebootCarriesTheGuard", {}, 1049, 23, {0x5A, 0xA5}},
        ButtonCase{"Serial", [](QWidget* p) { SetText(p, 1051, "123456"); }, 1052, 64, {0x40, 0xE2, 0x01, 0x00}},
        ButtonCase{"SerialTopOfRange", [](QWidget* p) { SetText(p, 1051, "4294967295"); }, 1052, 64, {0xFF, 0xFF, 0xFF, 0xFF}},
        ButtonCase{"LogPeriod", [](QWidget* p) { SetText(p, 1053, "25"); }, 1054, 67, {25}},
        ButtonCase{"UncheckingBeepSendsOne", [](QWidget* p) { Control<QCheckBox>(p, 1027)->setChecked(true); }, 1027, 35, {1}},
        ButtonCase{"CheckingVibrationSendsZero", [](QWidget* p) { Control<QCheckBox>(p, 1056)->setChecked(false); }, 1056, 37, {0}},
        ButtonCase{"UncheckingAlarmSendsOne", [](QWidget* p) { Control<QCheckBox>(p, 1057)->setChecked(true); }, 1057, 34, {1}},
        ButtonCase{"TransportMode", [](QWidget* p) { Control<QComboBox>(p, 1059)->setCurrentIndex(1); }, 1058, 36, {2}},
        ButtonCase{"NoModeChosen", [](QWidget* p) { Control<QComboBox>(p, 1059)->setCurrentIndex(-1); }, 1058, 36, {0xFF}},
        ButtonCase{"NfcSavingOn", {}, 1060, 66, {0}},
        ButtonCase{"NfcSavingOff", {}, 1061, 66, {1}},
        ButtonCase{"PickersAsWallClock",
                   [](QWidget* p) {
                       // F0 48 3C 68 read low byte first is 0x683C48F0, or 1748781296, which is
                       // 12:34:56 taken as UTC. Converting from Berlin summer time would give 7200
                       // less.
                       Control<QDateEdit>(p, 1063)->setDate(QDate(2025, 6, 1));
                       Control<QTimeEdit>(p, 1062)->setTime(QTime(12, 34, 56));
                   },
                   1065, 3, {0xF0, 0x48, 0x3C, 0x68, 0x01}},
        ButtonCase{"WeeksToCalibration", [](QWidget* p) { SetText(p, 1070, "7"); }, 1071, 103, {7}},
        ButtonCase{"AlarmLogPeriodInTheSettingsBlock", [](QWidget* p) { SetText(p, 1067, "30"); }, 1068, 85, {30}, 39},
        ButtonCase{"SkipSelfTestInTheSettingsBlock", [](QWidget* p) { Control<QCheckBox>(p, 1028)->setChecked(false); },
                   1028, 85, {1}, 47}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceInfoPageTest, TheDetectorHoldsWhatTheSwitchesAndTheClockSent)
{
    Open();
    Idle();
    Control<QLineEdit>(page, 1053)->setText("42");
    Control<QPushButton>(page, 1054)->click();
    Control<QDateEdit>(page, 1063)->setDate(QDate(2025, 6, 1));
    Control<QTimeEdit>(page, 1062)->setTime(QTime(12, 34, 56));
    Control<QPushButton>(page, 1065)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::SetTime); }));
    Idle();
    const SimDetectorIdentity held = readers->detectors[0]->identity();
    EXPECT_EQ(held.logPeriod, 42);
    EXPECT_EQ(held.clock, 1748781296u);   // 2025-06-01 12:34:56 counted as UTC
    EXPECT_TRUE(held.autoDst);            // the hidden box follows the detector's report
    uint8_t stored;
    {
        // The session's own copy of the settings must follow the write as well as the detector.
        // The lock is held just for the read, and the comparison comes after its release.
        auto lock = session->LockState();
        stored = session->State().settings.u8(DEVICE_SETTINGS::LogTimeOut);
    }
    EXPECT_EQ(stored, 42);
}

TEST_F(DeviceInfoPageTest, EachSwitchSetEitherWayThroughThePageReadsBackThroughThePage)
{
    Open();
    Idle();
    struct Switch {
        int box;
        uint16_t code;
        // A pointer to member, so that one loop can check a different flag of the identity for
        // each switch.
        uint8_t SimDetectorIdentity::*off;
    };
    const Switch switches[] = {{1027, NfcCmd::SwitchBeep, &SimDetectorIdentity::beepOff},
                               {1056, NfcCmd::SwitchVibro, &SimDetectorIdentity::vibroOff},
                               {1057, NfcCmd::SwitchAlarm, &SimDetectorIdentity::alarmOff}};
    for (const Switch& s : switches) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.box << (on ? " on" : " off"));
            QCheckBox* box = Control<QCheckBox>(page, s.box);
            box->setChecked(!on);   // so that the technician's click leaves it `on`
            // Counted after the box was preset and before the click, so that only a request caused
            // by the click ends the wait below.
            const size_t sent = RequestsOf(*readers, 0, s.code).size();
            box->click();
            ASSERT_EQ(box->isChecked(), on);
            ASSERT_TRUE(WaitUntil([&]() { return RequestsOf(*readers, 0, s.code).size() > sent; }));
            Idle();
            // The detector stores the inverse of the box: checked is 0, unchecked is 1.
            EXPECT_EQ(readers->detectors[0]->identity().*s.off, on ? 0 : 1);
            // "Обновить информацию о приборе" shows what the detector holds now.
            box->setChecked(!on);
            const size_t settings = RequestsOf(*readers, 0, NfcCmd::GetSettings).size();
            Control<QPushButton>(page, 1046)->click();
            ASSERT_TRUE(WaitUntil([&]() { return RequestsOf(*readers, 0, NfcCmd::GetSettings).size() > settings; }));
            Idle();
            // The box was turned to the wrong state before the refresh, so it can match here only
            // if the detector's answer set it.
            EXPECT_EQ(box->isChecked(), on);
        }
    }
}

struct RefusedCase {
    const char* name;
    int edit;
    const char* text;
    int button;
    uint16_t code;
};

class DeviceInfoRefusalTest : public DeviceInfoPageTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DeviceInfoRefusalTest, ANumberOutsideTheFieldIsRefusedAndNothingIsSent)
{
    const RefusedCase& c = GetParam();
    Open();
    session->SetManufacturerMode(true);
    Idle();
    const size_t before = RequestsOf(*readers, 0, c.code).size();
    Control<QLineEdit>(page, c.edit)->setText(QString::fromLatin1(c.text));
    Control<QPushButton>(page, c.button)->click();
    Idle();
    // A request that is not sent gives nothing to wait for; Idle above gives a wrongly sent one
    // the time to show up in the count.
    EXPECT_EQ(RequestsOf(*readers, 0, c.code).size(), before);
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_TRUE(folder.asked[0].contains(QString::fromLatin1(c.text).trimmed()));
}

// 300 does not fit the single byte of the log period, and 4294967296 is one above the largest
// serial number the button cases accept.
INSTANTIATE_TEST_SUITE_P(Fields, DeviceInfoRefusalTest,
                         ::testing::Values(RefusedCase{"LogPeriod300", 1053, "300", 1054, 67},
                                           RefusedCase{"EmptySerial", 1051, "", 1052, 64},
                                           RefusedCase{"SerialBeyond32Bits", 1051, "4294967296", 1052, 64},
                                           RefusedCase{"AlarmPeriodText", 1067, "abc", 1068, 85},
                                           RefusedCase{"WeeksNegative", 1070, "-1", 1071, 103}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpinCase {
    const char* text;
    int delta;
    const char* expected;
};

TEST(SpinRuleTest, StepsAreClampedToOneByte)
{
    // The result stays within 1 to 255, never 0. Leading digits count and other text reads as
    // zero: "7x" plus 1 gives 8, "abc" plus 1 gives 1, "300" minus 1 is 299 and becomes 255. A
    // number too long for an integer ends at 255 as well.
    const SpinCase cases[] = {
        {"255", 1, "255"}, {"1", -1, "1"}, {"", 1, "1"}, {"", -1, "1"}, {"10", 1, "11"}, {"10", -1, "9"},
        {"300", -1, "255"}, {"-5", 1, "1"}, {"abc", 1, "1"}, {"99999999999999999999", 1, "255"}, {"7x", 1, "8"},
    };
    for (const SpinCase& c : cases)
        EXPECT_EQ(ClampedSpinText(QString::fromLatin1(c.text), c.delta), QString::fromLatin1(c.expected)) << c.text << c.delta;
}

TEST_F(DeviceInfoPageTest, EachSpinnerStepsItsOwnEdit)
{
    Open();
    // Each pair is a spinner and the edit it steps.
    const int pairs[3][2] = {{1055, 1053}, {1069, 1067}, {1072, 1070}};
    for (const auto& pair : pairs) {
        Control<QLineEdit>(page, pair[1])->setText("255");
        Control<CSpinEdit>(page, pair[0])->Step(1);
        EXPECT_EQ(Control<QLineEdit>(page, pair[1])->text(), "255");
        Control<CSpinEdit>(page, pair[0])->Step(-1);
        EXPECT_EQ(Control<QLineEdit>(page, pair[1])->text(), "254");
    }
}

// New York lies behind UTC where Berlin lies ahead: a real conversion of this summer time would be
// 14400 too large, so an error shows in either direction.
TEST(DeviceTimeTest, WallClockFieldsTravelAsIfUtcAndComeBackUnchanged)
{
    setenv("TZ", "America/New_York", 1);
    tzset();
    const QDateTime local(QDate(2025, 6, 1), QTime(12, 34, 56));
    EXPECT_EQ(CMVMainDlg::DeviceTimeOf(local), 1748781296u);
    const QDateTime shown = CMVMainDlg::ShownTimeOf(1748781296u);
    // Date and time are compared apart, so the check concerns the fields shown and not the time
    // zone attached to the value.
    EXPECT_EQ(shown.date(), local.date());
    EXPECT_EQ(shown.time(), local.time());
    // Both extreme values stand for a clock that is not known, and the page then shows the
    // computer's present time; the minute allows for a slow run.
    for (uint32_t unknown : {0u, 0xFFFFFFFFu}) {
        const QDateTime now = CMVMainDlg::ShownTimeOf(unknown);
        EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 60) << unknown;
    }
}

TEST_F(DeviceInfoPageTest, TheDetectorsClockAndIdentityReachThePageAndTheReaderRow)
{
    Open();
    EXPECT_EQ(Control<QLineEdit>(page, 1043)->text(), session->GetIdentity().firmwareVersionText);
    EXPECT_EQ(Control<QLineEdit>(page, 1045)->text(), session->GetIdentity().deviceId);
    EXPECT_EQ(Control<QLineEdit>(page, 1053)->text(), "10");
    // The simulated clock starts at 2025-01-01 00:00:00 (wall clock counted as UTC).
    EXPECT_EQ(Control<QDateEdit>(page, 1063)->date(), QDate(2025, 1, 1));
    EXPECT_EQ(Control<QTimeEdit>(page, 1062)->time().hour(), 0);
    EXPECT_FALSE(Control<QCheckBox>(page, 1057)->isChecked());   // the detector reports its alarm off
    EXPECT_TRUE(Control<QCheckBox>(page, 1027)->isChecked());
    // Open waited for the page but not for the reader list, so the row's cell gets a wait of its
    // own.
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == "1001"; }));
}

struct VisibilityCase {
    const char* name;
    bool manufacturer;
    uint8_t major, minor;
    bool weeks, serialButton, skipEnabled;
};

class DeviceInfoVisibilityTest : public DeviceInfoPageTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(DeviceInfoVisibilityTest, ControlsFollowTheModeAndTheFirmware)
{
    const VisibilityCase& c = GetParam();
    SimDetectorIdentity identity;
    identity.firmwareMajor = c.major;
    identity.firmwareMinor = c.minor;
    Open(&identity);
    session->SetManufacturerMode(c.manufacturer);
    // The mode changed after the page was made and read; activating the page makes it apply the
    // mode to its controls.
    page->OnActivatePage();
    Idle();
    // isHidden tells whether the control itself was hidden. isVisible would also be false whenever
    // a parent, such as a tab not in front, is not shown.
    for (int id : {1388, 1070, 1072, 1071})
        EXPECT_EQ(!Control<QWidget>(page, id)->isHidden(), c.weeks) << id;
    EXPECT_EQ(!Control<QWidget>(page, 1052)->isHidden(), c.serialButton);
    EXPECT_EQ(Control<QWidget>(page, 1028)->isEnabled(), c.skipEnabled);
    EXPECT_TRUE(Control<QWidget>(page, 1068)->isEnabled());
    EXPECT_TRUE(Control<QWidget>(page, 1064)->isHidden());
}

// The cases sit on both sides of each limit: the weeks controls need manufacturer mode and 2.16,
// the skip box is enabled from 1.99 in either mode, and the serial button depends on the mode
// alone.
INSTANTIATE_TEST_SUITE_P(
    ModeAndFeatures, DeviceInfoVisibilityTest,
    ::testing::Values(VisibilityCase{"ManufacturerFeature16", true, 2, 16, true, true, true},
                      VisibilityCase{"ManufacturerBelow16", true, 2, 15, false, true, true},
                      VisibilityCase{"UserFeature16", false, 2, 16, false, false, true},
                      VisibilityCase{"ManufacturerBelow3", true, 1, 98, false, true, false},
                      VisibilityCase{"UserFeature3", false, 1, 99, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceInfoPageTest, TheBatteryIsReplacedOnlyAfterYes)
{
    Open();
    Idle();
    folder.answers = {IDNO};
    Control<QPushButton>(page, 1050)->click();
    Idle();
    // Checked after Idle, so a command sent in spite of the "no" would have arrived by now.
    EXPECT_FALSE(readers->Received(0, NfcCmd::ReplaceBattery));
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], LoadStr(146));
    folder.answers = {IDYES};
    Control<QPushButton>(page, 1050)->click();
    EXPECT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::ReplaceBattery); }));
}

TEST_F(DeviceInfoPageTest, RefreshForgetsTheFirmwareVersionUntilTheNewAnswer)
{
    Open();
    Idle();
    // The closed gate holds the detector's answer back, so the cleared version can be seen before
    // a new one replaces it.
    readers->detectors[0]->setGate(true);
    Control<QPushButton>(page, 1046)->click();
    EXPECT_EQ(session->GetFirmwareVersion(), 0u);
    // The gate opens only once the detector is held at it, which shows that the refresh really
    // reached the detector.
    ASSERT_TRUE(WaitUntil([&]() { return readers->detectors[0]->waitingAtGate(); }));
    readers->detectors[0]->setGate(false);
    ASSERT_TRUE(WaitUntil([&]() { return session->GetFirmwareVersion() == 119u; }));
    Idle();
    EXPECT_GE(readers->CountReceived(0, NfcCmd::GetSettings), 1);
}

}  // namespace
