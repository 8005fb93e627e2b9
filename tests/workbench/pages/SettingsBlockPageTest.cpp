// The settings-block page against a simulated detector: the rows over firmware versions and
// the values they show, "Задать" field by field (accepted and refused values), typing in the
// table's editor, the old layout, a write before the first read, a table that no longer fits
// the detector, the buttons' commands and a failed read.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/grid/CellEditors.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/SettingsBlockPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using namespace pagestest;

namespace {

// Types the text into the widget as key presses and releases (through the application, so
// that event filters see them). "\b" is Backspace.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes for A to Z follow the alphabet and ignore case, while those for digits
        // and ASCII punctuation equal the character codes: '5' is 0x35, which is Qt::Key_5. Only
        // Latin letters fit this calculation.
        const int key = c == QLatin1Char('\b') ? Qt::Key_Backspace : (c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode());
        // sendEvent() delivers at once and does not take ownership, so the events may live on the
        // stack. The character itself travels as the event's text, which is what a line edit
        // inserts.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The order of these lists counts, because the table is compared with them as a sequence. The
// first ten rows show pwm[0] to pwm[9] in this order, so Alarm_TimeOut in sixth place is pwm[5].
const QStringList kCommonRows = {"LED_Alarm_PWM", "Vibro_PWM", "Led_Alarm_Time", "Led_AlarmSlow_Time",
                                 "Alarm_BeepOff_TimeOut", "Alarm_TimeOut", "LedRedSCR_PWM", "LedGreenSCR_PWM",
                                 "LedSCR_Time", "Vref_WarmUp_Time", "BattLow", "Log_State", "Pressure_State",
                                 "Life_Time_Week", "Life_Time_Prescaller", "CoefVolToLEL", "LogTimeOut",
                                 "LogAlarmTimeOut"};
const QStringList kOldRows = {"Flash_Write_Time", "Task_Latency", "StopTime"};
const QStringList kCurrentRows = {"CoefH2SppmToMg", "CoefCOppmToMg", "CoefCHEMppmToMg", "NFCTimeOutDetectSeconds",
                                  "NFCTimeOutWaitMinutes", "SensorsUnits", "O2Chem"};
const QStringList kRows99 = {"SensorsPrecisions", "SkipSelfTest", "SensorsAutoZero", "AltScreenTime, s", "RssiLow",
                             "SnrLow", "AlarmType", "LostSec", "LostPackets"};
const QStringList kRows100 = {"O2 sim", "CO sim", "H2S sim", "CH4 sim"};
// The text <CH4> is a placeholder that the row test replaces with the gas name given by the
// session.
const QStringList kRows119 = {"ScreenPosition", "O2 scalepoint", "CO scalepoint", "H2S scalepoint",
                              "<CH4> scalepoint", "Options", "WeekToScale"};

// Tests edit the page's cells or type into its editor, press the send button and then look at the
// simulated detector's settings. Unlike the page, the detector shows what really arrived in each
// field.
class SettingsPageTest : public ::testing::Test {
protected:
    // Version and settings are put into the detector before the window exists, so that the first
    // detection already meets them. The closing Read() fills the table through the page's own
    // button, and tests start from a table that matches the detector.
    void Open(uint32_t version = 119)
    {
        readers = std::make_unique<SimulatedReaders>(1);
        readers->detectors[0]->setIdentity(readers->detectors[0]->identity().atVersion(version));
        SimDetectorState state = readers->detectors[0]->state();
        SimSettings& s = state.settings;
        for (size_t i = 0; i < s.pwm.size(); ++i)
            s.pwm[i] = uint16_t(100 + i);
        s.battLow = 7;
        // These values sit where a wrong width or sign shows: 3000000000 is above the signed
        // 32-bit maximum of 2147483647, -90 and -7 need a signed reading, and 0xFFFF in sim must
        // appear as 65535 and not as -1.
        s.lifeTimePrescaler = 3000000000u;
        s.coefH2SppmToMg = 21;
        s.flashWriteTime = 5;
        s.stopTime = 6;
        s.rssiLow = -90;
        s.snrLow = -7;
        s.sim = {0xFFFF, 0, 3, 4};
        s.scalePoint = {10, 20, 30, 500};
        s.weekToScale = 12;
        readers->detectors[0]->setState(state);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        ASSERT_TRUE(FirstReadsOver(*window));
        page = static_cast<CMVSettingsDlg*>(window->Reader(0).Page(MVP_SETTINGS));
        session = window->Reader(0).pDevice;
        Read();
    }

    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }

    // The session drops a repeat of the command posted last within 2 s: another read first.
    void Interpose()
    {
        session->PostCommand(session->GetDetector(), NfcCmd::GetVRange);
        Idle();
    }

    void Read()
    {
        Interpose();
        // The count is taken after Interpose() and before the click, and it rises when the
        // detector's reader receives the command, even if no answer follows. The test of a failed
        // read can therefore use this helper as well.
        const int before = readers->CountReceived(0, NfcCmd::GetSettings);
        Control<QPushButton>(page, 1240)->click();
        ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetSettings) > before; }));
        Idle();
    }

    QStringList Names() const
    {
        QStringList names;
        const QStringList& cells = page->Table()->m_Cells;
        // The table's cells form one flat list of name and value pairs, so names stand at the even
        // indexes. The bound i + 1 leaves out a name that has no value cell.
        for (int i = 0; i + 1 < cells.size(); i += 2)
            names.append(cells[i]);
        return names;
    }
    // Row r has its value at 2 * r + 1, so BattLow in row 10 is cell 21. A missing name gives -1,
    // which must not be used as an index into m_Cells.
    int ValueIndex(const QString& name) const
    {
        const int row = int(Names().indexOf(name));
        return row < 0 ? -1 : 2 * row + 1;
    }
    // QList::value() returns an empty text for an index outside the list, so a missing row yields
    // a failed comparison instead of an invalid access.
    QString Value(const QString& name) const { return page->Table()->m_Cells.value(ValueIndex(name)); }

    // "Задать"; true when a SetSettingsByte went out.
    bool Send()
    {
        // Waiting for rest covers both outcomes: an accepted write has been counted by then, and
        // for a refused one no command is still on its way.
        const int before = readers->CountReceived(0, NfcCmd::SetSettingsByte);
        Control<QPushButton>(page, 1241)->click();
        Idle();
        return readers->CountReceived(0, NfcCmd::SetSettingsByte) > before;
    }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVSettingsDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

// ---- Rows and values ---------------------------------------------------------------------------

struct RowsCase {
    // The groups are joined in their order to give the expected rows of that firmware version.
    const char* name;
    uint32_t version;
    QList<QStringList> groups;
};

// GoogleTest finds this function through the parameter's type, so it has to stay in the same
// namespace. A failure then prints the short case name instead of the lists.
void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsRowsTest : public SettingsPageTest, public ::testing::WithParamInterface<RowsCase> {};

// The whole sequence is compared, so a missing, extra or misplaced row fails alike.
TEST_P(SettingsRowsTest, TheTableShowsTheRowsOfTheDetectorsLayoutAndFeatures)
{
    const RowsCase& c = GetParam();
    Open(c.version);
    QStringList expected;
    for (const QStringList& group : c.groups)
        expected += group;
    expected.replaceInStrings("<CH4>", session->GetGasName(4));
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(page->Table()->m_Captions, (QStringList{LoadStr(154), LoadStr(155)}));
}

// The versions are chosen on both sides of the places where rows appear. 98 has 18 + 7 + 1 = 26
// rows, 99 has 34, 100 has 38, 101 has 39 and 119 has 45. Version 20 shows the three old rows in
// place of the seven current ones.
INSTANTIATE_TEST_SUITE_P(
    Versions, SettingsRowsTest,
    ::testing::Values(RowsCase{"OldLayout", 20, {kCommonRows, kOldRows}},
                      RowsCase{"NoFeatures", 27, {kCommonRows, kCurrentRows}},
                      RowsCase{"Feature0Only", 98, {kCommonRows, kCurrentRows, {"SensorsPrecisions"}}},
                      RowsCase{"Features3To8", 99, {kCommonRows, kCurrentRows, kRows99}},
                      RowsCase{"Simulation", 100, {kCommonRows, kCurrentRows, kRows99, kRows100}},
                      RowsCase{"ScreenPosition", 101, {kCommonRows, kCurrentRows, kRows99, kRows100, {"ScreenPosition"}}},
                      RowsCase{"Newest", 119, {kCommonRows, kCurrentRows, kRows99, kRows100, kRows119}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsPageTest, ValuesAreTheDetectorsFieldsInTheirWidthAndSign)
{
    Open(119);
    const std::pair<const char*, const char*> expected[] = {
        {"LED_Alarm_PWM", "100"}, {"Vref_WarmUp_Time", "109"}, {"BattLow", "7"},
        {"Life_Time_Prescaller", "3000000000"}, {"CoefH2SppmToMg", "21"}, {"RssiLow", "-90"},
        {"SnrLow", "-7"}, {"O2 sim", "65535"}, {"H2S sim", "3"}, {"H2S scalepoint", "30"},
        {"WeekToScale", "12"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Value(name), QString::fromLatin1(value)) << name;
    // This row takes its name from the session, so it cannot be listed in the constant table
    // above.
    EXPECT_EQ(Value(session->GetGasName(4) + " scalepoint"), "500");
    EXPECT_TRUE(Control<QPushButton>(page, 1241)->isEnabled());
}

// ---- Writing ----------------------------------------------------------------------------------

struct WriteCase {
    // For refused values holds stays empty: the test returns before calling it, and calling an
    // empty std::function would throw.
    const char* name;
    const char* row;
    const char* text;
    bool accepted;
    std::function<bool(const SimSettings&)> holds;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsWriteTest : public SettingsPageTest, public ::testing::WithParamInterface<WriteCase> {};

// The text is put straight into the cell, past the editor's key filter, so the check made on
// sending is what is tested. A refused value must leave the whole block as it was, with one
// message that quotes the text.
TEST_P(SettingsWriteTest, OneEditedValueReachesItsFieldAndTheOthersStay)
{
    const WriteCase& c = GetParam();
    Open(119);
    const int index = ValueIndex(QString::fromLatin1(c.row));
    ASSERT_GE(index, 0);
    page->Table()->m_Cells[index] = QString::fromLatin1(c.text);
    const SimSettings before = readers->detectors[0]->state().settings;

    EXPECT_EQ(Send(), c.accepted);
    const SimSettings after = readers->detectors[0]->state().settings;
    if (!c.accepted) {
        ASSERT_EQ(folder.asked.size(), 1);
        EXPECT_TRUE(folder.asked.front().contains(QString::fromLatin1(c.text)));
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_TRUE(folder.asked.isEmpty());
    EXPECT_TRUE(c.holds(after));
    // The untouched fields went back as they were read, signed ones included.
    EXPECT_EQ(after.rssiLow, -90);
    EXPECT_EQ(after.snrLow, -7);
    EXPECT_EQ(after.sim[0], 0xFFFF);
    // The case that writes this field is left out here because it has replaced the start value.
    if (std::string(c.row) != "Life_Time_Prescaller") {
        EXPECT_EQ(after.lifeTimePrescaler, 3000000000u);
    }
    EXPECT_EQ(after.pwm[9], 109);
}

// The limits are those of each field's width. 70000 would wrap to 4464 in 16 bits, the very number
// the first case writes properly, and 256 would wrap to 0 in a byte, while 255 is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsWriteTest,
    ::testing::Values(
        WriteCase{"Word", "LED_Alarm_PWM", "4464", true, [](const SimSettings& s) { return s.pwm[0] == 4464; }},
        WriteCase{"SimAsUnsigned", "CO sim", "65535", true, [](const SimSettings& s) { return s.sim[1] == 0xFFFF; }},
        WriteCase{"DoubleWord", "Life_Time_Prescaller", "4000000000", true,
                  [](const SimSettings& s) { return s.lifeTimePrescaler == 4000000000u; }},
        WriteCase{"ByteMaximum", "WeekToScale", "255", true, [](const SimSettings& s) { return s.weekToScale == 255; }},
        WriteCase{"ScalePoint", "H2S scalepoint", "31", true, [](const SimSettings& s) { return s.scalePoint[2] == 31; }},
        WriteCase{"WordTooLarge", "LED_Alarm_PWM", "70000", false, nullptr},
        WriteCase{"ByteTooLarge", "BattLow", "256", false, nullptr},
        WriteCase{"NotANumber", "LogTimeOut", "abc", false, nullptr},
        WriteCase{"Fraction", "SnrLow", "1.5", false, nullptr},
        WriteCase{"Empty", "Options", "", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends keys to the running editor instead of setting the cell, because the filter works on key
// events. The page is shown first and the focus put on the value column, where the cell's editor
// is then fetched.
TEST_F(SettingsPageTest, TypingKeepsDigitsAndThePointOnly)
{
    Open(119);
    page->show();
    CGridCtrl* grid = page->Table();
    const int row = int(Names().indexOf("Alarm_TimeOut"));
    ASSERT_TRUE(grid->SetFocusDataCell(1, row));
    auto* editor = dynamic_cast<CQTXEditCtrl*>(grid->GetCellCtrl(1, row));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Everything is selected first, so the first accepted key replaces the old 105. Minus, comma,
    // space and letters are dropped, which leaves 1, 2, 3 and 9, and Backspace takes the 9 away
    // again.
    Type(editor, QStringLiteral("-1,2a 3x9\b"));
    EXPECT_EQ(editor->text(), "123");
    Type(editor, QStringLiteral(".5"));
    EXPECT_EQ(editor->text(), "123.5");
    Type(editor, QStringLiteral("\b\b"));
    EXPECT_EQ(editor->text(), "123");
    // Letters typed on the page's own buttons are dropped too.
    QPushButton* get = Control<QPushButton>(page, 1240);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // An event filter that returns true swallows the key, and false passes it on. Return has to
    // pass although it is neither a digit nor a point.
    EXPECT_TRUE(page->eventFilter(get, &letter));
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    EXPECT_FALSE(page->eventFilter(get, &digit));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_FALSE(page->eventFilter(get, &enter));
    EXPECT_TRUE(Send());   // "Задать" commits the running edit first
    EXPECT_EQ(readers->detectors[0]->state().settings.pwm[5], 123);
    EXPECT_EQ(Value("Alarm_TimeOut"), "123");
}

TEST_F(SettingsPageTest, TheOldLayoutWritesItsTwentyOneFields)
{
    Open(20);
    // The old layout has the 18 common rows and 3 of its own. One field from each part is changed,
    // and one neighbour from each part has to keep its value.
    ASSERT_EQ(page->ShownRows().size(), 21);
    page->Table()->m_Cells[ValueIndex("StopTime")] = "777";
    page->Table()->m_Cells[ValueIndex("LED_Alarm_PWM")] = "321";
    ASSERT_TRUE(Send());
    const SimSettings after = readers->detectors[0]->state().settings;
    EXPECT_EQ(after.stopTime, 777);
    EXPECT_EQ(after.pwm[0], 321);
    EXPECT_EQ(after.flashWriteTime, 5);
    EXPECT_EQ(after.battLow, 7);
}

// Clearing the flag puts the session back into the state before a read, while the table still
// shows rows that could be typed into. Hiding and showing the page makes it look at the flag
// again. The lock is released before that.
TEST_F(SettingsPageTest, NothingIsWrittenBeforeTheSettingsWereRead)
{
    Open(119);
    {
        auto lock = session->LockState();
        session->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    page->hide();
    page->show();
    EXPECT_FALSE(Control<QPushButton>(page, 1241)->isEnabled());
    page->Table()->m_Cells[ValueIndex("BattLow")] = "9";
    Control<QPushButton>(page, 1241)->setEnabled(true);   // the guard holds without the button's state
    EXPECT_FALSE(Send());
    // Activation reads what is missing; the answer enables the button again.
    Interpose();
    // The last command the session posted before the interposed one was GetSettings, from Open(),
    // so without that other read this request could be dropped as a repeat. The answer also
    // replaces the typed 9 with the detector's 7.
    page->OnActivatePage();
    ASSERT_TRUE(WaitUntil([&]() { return Control<QPushButton>(page, 1241)->isEnabled() && Value("BattLow") == "7"; }));
}

// The table was built with the current rows, then the identity changes to the old firmware beneath
// it. Sending has to notice this: cells matched to another layout would land in the wrong fields,
// and the edited row does not even exist there.
TEST_F(SettingsPageTest, ATableThatNoLongerFitsTheDetectorIsRebuiltInsteadOfWritten)
{
    Open(119);
    {
        auto lock = session->LockState();
        session->State().identity.oldFirmware = true;
    }
    page->Table()->m_Cells[ValueIndex("CoefH2SppmToMg")] = "99";
    const qsizetype asked = folder.asked.size();
    EXPECT_FALSE(Send());
    EXPECT_EQ(page->ShownRows().size(), 21);
    // The first 18 rows are common to both layouts, so the last three show which one was built.
    EXPECT_EQ(Names().mid(18), kOldRows);
    // The typed values are gone with the old table: the user is told.
    ASSERT_EQ(folder.asked.size(), asked + 1);
    EXPECT_EQ(folder.asked.back(), LoadStr(13602));
}

struct ButtonCase {
    int button;
    uint16_t code;
};

TEST_F(SettingsPageTest, ButtonsPostTheirCommands)
{
    Open(119);
    // GetSettings stands last on purpose of the repeat rule: Open() ended with that command, and
    // the two alarm commands in between keep it from being dropped. The comparison with before + 1
    // also fails when one click posts a command twice.
    const ButtonCase cases[] = {{1242, NfcCmd::TestAlarm1}, {1243, NfcCmd::TestAlarm2}, {1240, NfcCmd::GetSettings}};
    for (const ButtonCase& c : cases) {
        const int before = readers->CountReceived(0, c.code);
        Control<QPushButton>(page, c.button)->click();
        EXPECT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, c.code) == before + 1; })) << c.button;
        Idle();
    }
}

TEST_F(SettingsPageTest, AFailedReadLeavesTheTableAsItWas)
{
    Open(119);
    SimDetectorState state = readers->detectors[0]->state();
    // The detector gets a value that the table does not show. If an answer came through after all,
    // BattLow would turn from 7 to 99; without the change a failed and a successful read would
    // look the same.
    state.settings.battLow = 99;
    readers->detectors[0]->setState(state);
    SimDetectorFaults faults;
    faults.neverReady = true;
    readers->detectors[0]->setFaults(faults);
    const QStringList before = page->Table()->m_Cells;
    Read();
    EXPECT_EQ(page->Table()->m_Cells, before);
    EXPECT_EQ(Value("BattLow"), "7");
}

// The group run of the conversion coefficients reads the settings of a target that has not
// read them yet; that target's settings page shows what it read.
TEST(SettingsPageInAGroupRun, ATargetsTableFollowsTheSettingsTheRunRead)
{
    TemporaryDataFolder folder;
    SimulatedReaders readers(2);
    SimDetectorState state = readers.detectors[1]->state();
    // The target gets values that differ from the source's, so it can be told afterwards which
    // were read from it and which were sent to it.
    state.settings.battLow = 9;
    state.settings.coefH2SppmToMg = 1;
    readers.detectors[1]->setState(state);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    // The window's own reads would read the target's settings after all.
    ASSERT_TRUE(FirstReadsOver(*window));
    CNFC_Device* source = window->Reader(0).pDevice;
    CNFC_Device* target = window->Reader(1).pDevice;
    {
        // The source counts as read and holds 77 only in its session; its simulated detector is
        // not changed. With the flag of the target cleared below, the run has to read that
        // detector before it can write. The two locks are taken one after the other and never
        // together.
        auto lock = source->LockState();
        source->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
        source->State().settings.setU16(DEVICE_SETTINGS::CoefH2SppmToMg, 77);
    }
    {
        auto lock = target->LockState();
        target->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    auto* page = static_cast<CMVSettingsDlg*>(window->Reader(1).Page(MVP_SETTINGS));
    // Emptying the table removes what the first reads put there, so rows found at the end must
    // have come from the run.
    page->Table()->m_Cells.clear();

    window->RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, source);
    ASSERT_TRUE(WaitUntil([&]() { return readers.Received(1, NfcCmd::SetSettingsByte); }));
    ASSERT_TRUE(WaitForRest(*window));
    const QStringList& cells = page->Table()->m_Cells;
    const int row = int(cells.indexOf("BattLow"));
    ASSERT_GE(row, 0);
    // The 9 on the page proves that the target's own settings were read and shown. In the detector
    // the coefficient is now 77 while battLow is still 9, so the run did not copy the source's
    // whole block.
    EXPECT_EQ(cells.value(row + 1), "9");
    EXPECT_EQ(readers.detectors[1]->state().settings.coefH2SppmToMg, 77);
    EXPECT_EQ(readers.detectors[1]->state().settings.battLow, 9);
}

}  // namespace
