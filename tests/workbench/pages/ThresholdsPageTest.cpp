// The thresholds page and its two tables against a simulated detector: the rows and columns of
// the thresholds table by mode and sensors, the gas-value commit by channel scale, the
// threshold check before sending, the numeric key filter and the span calibration's checks.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetectorBoard.h"
#include "workbench/base/TypedValue.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/ThresholdsPage.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

using namespace pagestest;

namespace {

// Fixture for tests that drive the thresholds page against one simulated reader and check three
// places: the session's state block, the commands the simulated detector received and the messages
// collected in folder.asked. A test calls Open first, then sets mode and sensor types. The cancel
// test is the exception and builds the window itself, because it must place a firmware board in
// the dock first.
class ThresholdsPageTest : public ::testing::Test {
protected:
    // Page and session are taken from the window only after the wait for one settled reader has
    // succeeded, so a failed wait leaves both null.
    void Open()
    {
        readers = std::make_unique<SimulatedReaders>(1);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        page = static_cast<CMVAlarmsDlg*>(window->Reader(0).Page(MVP_ALARMS));
        session = window->Reader(0).pDevice;
    }
    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }
    // Arguments come in the order of the sensor type slots: O2, CO, H2S, CH4. The table rows run
    // CH4, O2, CO, H2S instead, so an index must not be carried from one to the other. The
    // function takes the state lock itself and changes only the session's copy; a grid or page
    // follows after its next setup or show.
    void SetTypes(uint8_t o2, uint8_t co, uint8_t h2s, uint8_t ch4)
    {
        auto lock = session->LockState();
        DEVICE_COEFFICIENTS& c = session->State().coefficients;
        const uint8_t types[4] = {o2, co, h2s, ch4};
        for (size_t i = 0; i < 4; ++i)
            c.setU8(DEVICE_COEFFICIENTS::SensorTypes + i, types[i]);
    }
    // Collects the texts a column displays, top to bottom. Grid calls take the column before the
    // row, here and in CommitDataCell.
    QStringList Column(CGridCtrl* grid, int column)
    {
        QStringList texts;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            QString text;
            int data = 0;
            grid->GetCellText(column, r, text, data);
            texts.append(text);
        }
        return texts;
    }

    // Members are destroyed in reverse order: the window goes before the simulated readers it was
    // made with, and the folder goes last.
    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    // Page and session are borrowed from the window and must not be used once it is gone.
    CMVAlarmsDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

TEST_F(ThresholdsPageTest, ThresholdTableRowsAndColumnsFollowModeSensorsAndTheRead)
{
    Open();
    CGridCtrl* grid = page->ThresholdsGrid();
    session->SetManufacturerMode(false);
    // Outside manufacturer mode the type 0 in the CH4 slot removes that row, which leaves O2, CO
    // and H2S.
    SetTypes(1, 2, 1, 0);   // no CH4 sensor
    grid->SetupThresholdColumns(session);
    EXPECT_EQ(grid->GetColumnCount(-1), 3);
    EXPECT_EQ(Column(grid, 0), QStringList({session->GetGasName(8), session->GetGasName(1), session->GetGasName(2)}));

    // Manufacturer mode lists all four gases, even CH4 without a sensor, and adds columns 3 and 4.
    session->SetManufacturerMode(true);
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 0);
    }
    grid->SetupThresholdColumns(session);
    ASSERT_EQ(grid->GetColumnCount(-1), 5);
    ASSERT_EQ(grid->GetRowCount(), 4);
    // Column 3 stays blank in every row as long as the thresholds have not been read.
    EXPECT_EQ(Column(grid, 3), QStringList({"", "", "", ""}));
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 1);
    }
    const QString test = LoadStr(262);
    // The grid is not set up again after the flag changed, so these texts must be worked out from
    // the state when the cell is asked for.
    EXPECT_EQ(Column(grid, 3), QStringList({"", test, test, test}));   // never on the CH4 row
    EXPECT_EQ(Column(grid, 4), QStringList({"", test, test, test}));

    // An edit of threshold 2 lands in the row the display row maps to.
    grid->SetupThresholdColumns(session);
    // Column 2 holds threshold 2. With all four rows shown, row 2 is CO, which is gasLimits[2].
    EXPECT_TRUE(grid->CommitDataCell(2, 2, QStringLiteral("42")));
    auto lock = session->LockState();
    EXPECT_EQ(session->State().gasLimits[2].threshold2, "42");
    EXPECT_EQ(session->State().gasLimits[2].channelMask, 1u);
}

// One typed gas value and its outcome. The CO sensor type picks the scale: type 2 stores tenths,
// so 12.5 becomes 125, while type 3 stores whole units, so 12.5 is cut to 12.
struct GasValueCase {
    uint8_t coType;
    const char* typed;
    bool accepted;
    uint16_t stored;
};

TEST_F(ThresholdsPageTest, GasValueCommitStoresTheScaledScalePointOrRefuses)
{
    Open();
    session->SetManufacturerMode(true);
    CGridCtrl* grid = page->GasValuesGrid();
    // The limit is the unsigned 16-bit word after scaling. At scale 10, 6553.5 gives 65535 and
    // just fits, while 6553.6 gives 65536 and is refused. At scale 1 the first refused whole
    // number is 65536. Point and comma are both taken as the decimal sign.
    const GasValueCase cases[] = {
        {2, "12.5", true, 125}, {3, "12.5", true, 12}, {2, "12,5", true, 125}, {2, "abc", false, 7},
        // The whole unsigned word, as the cell shows it and the settings page takes it.
        {2, "5000", true, 50000}, {2, "6553.5", true, 65535}, {3, "40000", true, 40000},
        {2, "6553.6", false, 7}, {3, "65536", false, 7}, {2, "-0.1", false, 7}, {3, "-1", false, 7},
    };
    for (const GasValueCase& c : cases) {
        SetTypes(1, c.coType, 1, 1);
        {
            auto lock = session->LockState();
            // Every case starts from 7, so a refused commit shows as an untouched 7 and cannot
            // pass on a value left by the case before.
            session->State().settings.setI16(DEVICE_SETTINGS::ScalePoints + 2, 7);
        }
        grid->SetupGasValueColumns(session);
        // Data row 2 is the CO row (rows CH4, O2, CO, H2S).
        EXPECT_EQ(bool(grid->CommitDataCell(1, 2, QString::fromUtf8(c.typed))), c.accepted) << c.typed;
        auto lock = session->LockState();
        // Read back unsigned: 50000 and 65535 would come out negative from a signed 16-bit read.
        EXPECT_EQ(session->State().settings.u16(DEVICE_SETTINGS::ScalePoints + 2), c.stored) << c.typed;
    }
    // The table has four data rows, so a commit to row 9 must be refused.
    EXPECT_FALSE(grid->CommitDataCell(1, 9, QStringLiteral("1")));
}

TEST_F(ThresholdsPageTest, AThresholdOutsideItsRangeRestoresTheBlockAndSendsNothing)
{
    Open();
    session->SetManufacturerMode(true);
    Idle();
    // Only the difference from this count matters, so commands sent while the reader was
    // connecting do not disturb the check.
    const int sentBefore = readers->CountReceived(0, NfcCmd::SetAlarmSignalling);
    DEVICE_COEFFICIENTS before;
    {
        auto lock = session->LockState();
        DetectorState& state = session->State();
        // Each range is stored reversed, 1000 down to 0. The check has to order the two bounds
        // itself, otherwise no value could pass.
        for (int r = 0; r < 4; ++r) {
            const size_t record = DEVICE_COEFFICIENTS::RangeOffset(r);
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeFirst, 1000);   // lower above upper
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeSecond, 0);
        }
        state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes, 2);   // E-Chem: its range holds
        // The copy is taken after the ranges and the sensor type are changed, so it is exactly the
        // block the refused call has to leave behind.
        before = state.coefficients;
        // Two values per row in the order CH4, O2, CO, H2S. CO threshold 1 is 101, which at scale
        // 10 is 1010 and lies above the greater bound of 1000. CH4 threshold 2 is 6, which at
        // scale 100 is 600 and passes.
        const QStringList values = {"5", "6", "7", "8", "101", "9", "1", "2"};   // CO threshold 1 too high
        for (int j = 0; j < 4; ++j) {
            state.gasLimits[j].threshold1 = values[2 * j];
            state.gasLimits[j].threshold2 = values[2 * j + 1];
        }
    }
    page->OnSetThresholds();
    ASSERT_FALSE(folder.asked.isEmpty());
    // An out-of-range value is reported with the name of its gas in front of string 305.
    EXPECT_EQ(folder.asked.back(), session->GetGasName(1) + " - " + LoadStr(305));
    {
        auto lock = session->LockState();
        // The CH4, O2 and H2S values are acceptable by themselves, yet none of them may remain in
        // the block when CO fails.
        EXPECT_TRUE(session->State().coefficients == before);
    }
    // The window comes to rest before the count is compared, so a command still under way would be
    // noticed.
    Idle();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetAlarmSignalling), sentBefore);

    // Within the range (checked against the smaller and the greater bound) it is sent.
    {
        auto lock = session->LockState();
        session->State().gasLimits[2].threshold1 = QStringLiteral("10");
    }
    page->OnSetThresholds();
    Idle();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetAlarmSignalling), sentBefore + 1);
    auto lock = session->LockState();
    // A threshold record is read with the same pair of accessors as a range: first is threshold 1,
    // second is threshold 2. CO 10 at scale 10 gives 100, and CH4 6 at scale 100 gives 600.
    EXPECT_EQ(session->State().coefficients.rangeFirst(DEVICE_COEFFICIENTS::ThresholdsCo), 100);
    EXPECT_EQ(session->State().coefficients.rangeSecond(DEVICE_COEFFICIENTS::ThresholdsCh4), 600);
}

TEST_F(ThresholdsPageTest, KeysOtherThanDigitsPointAndCommaNeverReachTheEdits)
{
    Open();
    auto* edit = Control<QLineEdit>(page, 1237);
    edit->clear();
    for (QChar c : QStringLiteral("1a-,5.x")) {
        // The key code is 0, so the filter can judge the press only by its text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    // The filter looks at single characters and not at the number as a whole, so the unfinished
    // "1,5." stays.
    EXPECT_EQ(edit->text(), "1,5.");
}

TEST_F(ThresholdsPageTest, SpanCalibrationNeedsTheReferenceOfEveryChosenChannel)
{
    Open();
    session->SetManufacturerMode(true);
    page->show();
    // Box 1037 is cleared so that CO is the only one of these two channels chosen. Its reference,
    // edit 1067, is left empty.
    Control<QCheckBox>(page, 1037)->setChecked(false);
    Control<QCheckBox>(page, 1038)->setChecked(true);   // CO
    Control<QLineEdit>(page, 1237)->setText(QStringLiteral(" 20.9 "));
    Control<QLineEdit>(page, 1067)->setText(QString());
    page->StartSpanCalibration(false);
    ASSERT_FALSE(folder.asked.isEmpty());
    EXPECT_EQ(folder.asked.back(), LoadStr(161));
    // The references are saved although the start was refused. The first is stored trimmed, even
    // with its channel not chosen; the empty CO reference is not written, so the default "none"
    // comes back.
    EXPECT_EQ(GetProfileString("MVAlarmsDlg", "CalRef0", "none"), "20.9");
    EXPECT_EQ(GetProfileString("MVAlarmsDlg", "CalRef1", "none"), "none");
    EXPECT_FALSE(session->IsProcedureRunning());

    // Nothing chosen: string 158, even with empty references.
    Control<QCheckBox>(page, 1038)->setChecked(false);
    page->StartSpanCalibration(false);
    EXPECT_EQ(folder.asked.back(), LoadStr(158));
    // The empty selection is saved as well: 0 was written, whereas -1 would mean that the key is
    // absent.
    EXPECT_EQ(GetProfileInt("MVAlarmsDlg", "CalSel", -1), 0);
}

// Measuring ranges are uint16 fields of value × scale: a typed bound that is no number or does
// not fit is refused with the typed-value message, and nothing is stored or sent.
struct RangeCase {
    int edit;        // the "От"/"До" edit typed into
    const char* typed;
    bool accepted;
    size_t record;   // the range record and bound it lands in
    size_t bound;
    // Compared only for accepted cases; the 0 in the refused ones is a filler.
    uint16_t stored;
};

TEST_F(ThresholdsPageTest, RangeBoundsThatDoNotFitTheirFieldAreRefused)
{
    Open();
    session->SetManufacturerMode(true);
    SetTypes(2, 2, 1, 1);   // CO scale 10, CH4 scale 100
    Idle();
    const size_t co = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::RangeCo);
    const size_t ch4 = DEVICE_COEFFICIENTS::RangeOffset(DEVICE_COEFFICIENTS::RangeCh4);
    // The largest bound that fits is 65535 divided by the scale: 6553.5 for CO and 655.35 for CH4.
    // One step more, 6553.6 or 655.36, gives 65536 and is refused. Surplus places are cut, not
    // rounded: 1.159 on CH4 is 115 and 1.15 on CO is 11. An empty edit counts as no number, and so
    // does 1e999, which overflows a double.
    const RangeCase cases[] = {
        {1202, "7000", false, co, DEVICE_COEFFICIENTS::RangeSecond, 0},
        {1202, "6553.6", false, co, DEVICE_COEFFICIENTS::RangeSecond, 0},
        {1201, "-5", false, co, DEVICE_COEFFICIENTS::RangeFirst, 0},
        {1202, "abc", false, co, DEVICE_COEFFICIENTS::RangeSecond, 0},
        {1202, "", false, co, DEVICE_COEFFICIENTS::RangeSecond, 0},
        {1198, "655.36", false, ch4, DEVICE_COEFFICIENTS::RangeSecond, 0},
        {1202, "6553.5", true, co, DEVICE_COEFFICIENTS::RangeSecond, 65535},
        {1202, "500", true, co, DEVICE_COEFFICIENTS::RangeSecond, 5000},
        {1198, "655.35", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 65535},
        {1198, "5", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 500},
        // A decimal with no more places than the step is kept as typed; more places are cut.
        {1198, "1.15", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 115},
        {1198, "4,35", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 435},
        {1197, "0.29", true, ch4, DEVICE_COEFFICIENTS::RangeFirst, 29},
        {1198, "2.01", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 201},
        {1198, "1.159", true, ch4, DEVICE_COEFFICIENTS::RangeSecond, 115},
        {1202, "1.15", true, co, DEVICE_COEFFICIENTS::RangeSecond, 11},
        {1202, "1e999", false, co, DEVICE_COEFFICIENTS::RangeSecond, 0},
    };
    for (const RangeCase& c : cases) {
        // All eight bounds are reset to a valid "1", so only the edit under test can cause a
        // refusal.
        for (int id : {1197, 1198, 1201, 1202, 1205, 1206, 1209, 1210})
            Control<QLineEdit>(page, id)->setText(QStringLiteral("1"));
        Control<QLineEdit>(page, c.edit)->setText(QString::fromUtf8(c.typed));
        DEVICE_COEFFICIENTS before;
        {
            auto lock = session->LockState();
            // Copied anew for each case, because every accepted case changes the block.
            before = session->State().coefficients;
        }
        const qsizetype asked = folder.asked.size();
        const int sent = readers->CountReceived(0, NfcCmd::SetGasRange);
        page->OnSetRanges(false);
        Idle();
        // One call sends one command when all bounds are accepted, and none when a single bound is
        // refused.
        EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetGasRange), sent + (c.accepted ? 1 : 0)) << c.typed;
        auto lock = session->LockState();
        const DEVICE_COEFFICIENTS& now = session->State().coefficients;
        if (c.accepted) {
            EXPECT_EQ(folder.asked.size(), asked) << c.typed;
            EXPECT_EQ(now.u16(c.record + c.bound), c.stored) << c.typed;
        } else {
            ASSERT_EQ(folder.asked.size(), asked + 1) << c.typed;
            EXPECT_TRUE(folder.asked.back().startsWith(QStringLiteral("Недопустимое значение"))) << c.typed;
            // The whole block is compared, so the seven valid bounds must not be stored either.
            EXPECT_TRUE(now == before) << c.typed;
        }
    }
}

TEST_F(ThresholdsPageTest, TheShownMaximaFitTheRangeFields)
{
    Open();
    session->SetManufacturerMode(true);
    SetTypes(2, 3, 1, 1);   // CO sensor type 3: scale 1
    page->show();
    Idle();
    // The maxima are 65535 divided by the channel's scale, shown with the current decimal point:
    // 655.35 at scale 100, 65535 at scale 1, 6553.5 at scale 10.
    EXPECT_EQ(Control<QLineEdit>(page, 1199)->text(), QStringLiteral("655.35").replace(QStringLiteral("."), CurrentDecimalPoint()));
    EXPECT_EQ(Control<QLineEdit>(page, 1203)->text(), QStringLiteral("65535"));
    EXPECT_EQ(Control<QLineEdit>(page, 1207)->text(), QStringLiteral("6553.5").replace(QStringLiteral("."), CurrentDecimalPoint()));
    EXPECT_EQ(Control<QLineEdit>(page, 1211)->text(), QStringLiteral("6553.5").replace(QStringLiteral("."), CurrentDecimalPoint()));
    SetTypes(1, 2, 1, 1);   // a true oxygen sensor
    // The new types reach only the state; hiding and showing the page brings the maxima up to
    // date.
    page->hide();
    page->show();
    // With O2 type 1 the maximum is 30 rather than the 6553.5 that the field could hold at type 2.
    EXPECT_EQ(Control<QLineEdit>(page, 1211)->text(), QStringLiteral("30"));
    EXPECT_EQ(Control<QLineEdit>(page, 1203)->text(), QStringLiteral("6553.5").replace(QStringLiteral("."), CurrentDecimalPoint()));
}

// Text that arrives whole must pass the same characters as typed keys, in every filtered edit:
// a reference edit, a range edit and the wait time.
TEST_F(ThresholdsPageTest, PastedAndComposedTextPassesTheKeyFilterToo)
{
    Open();
    session->SetManufacturerMode(true);
    page->show();
    for (int id : {1069, 1198, 1276}) {
        auto* edit = Control<QLineEdit>(page, id);
        edit->setFocus();
        PumpPendingEvents(10, false);
        edit->clear();
        QApplication::clipboard()->setText(QStringLiteral("-5abc"));
        edit->paste();
        // A paste with a forbidden character is refused whole. It is not reduced to its digits, so
        // no "5" remains.
        EXPECT_EQ(edit->text(), QString()) << id;
        QApplication::clipboard()->setText(QStringLiteral("12,5"));
        edit->paste();
        EXPECT_EQ(edit->text(), QStringLiteral("12,5")) << id;
        edit->clear();
        // An input method commits text without a key press, so a filter that watches only key
        // events would let it through.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("x-y"));
        QApplication::sendEvent(edit, &commit);
        EXPECT_EQ(edit->text(), QString()) << id;
    }
}

TEST_F(ThresholdsPageTest, ASpanReferenceThatIsNoNumberStartsNothing)
{
    Open();
    session->SetManufacturerMode(true);
    page->show();
    Idle();
    for (int box : {1037, 1038, 1039, 1040})
        Control<QCheckBox>(page, box)->setChecked(box == 1040);   // CH4
    // setText does not pass the key filter, which lets a text that is no number reach the check at
    // the start.
    Control<QLineEdit>(page, 1069)->setText(QStringLiteral("abc"));
    page->StartSpanCalibration(false);
    ASSERT_FALSE(folder.asked.isEmpty());
    EXPECT_EQ(folder.asked.back(), LoadStr(13601).replace(QStringLiteral("%s"), QStringLiteral("abc")));
    EXPECT_FALSE(session->IsProcedureRunning());
    // The target stays 0, so the refused reference leaves nothing behind in the calibration
    // parameters.
    EXPECT_EQ(session->CalibrationParams().targets[4], 0u);
}

TEST_F(ThresholdsPageTest, AThresholdThatIsNoNumberIsRefusedAsNoNumber)
{
    Open();
    session->SetManufacturerMode(true);
    Idle();
    {
        auto lock = session->LockState();
        session->State().gasLimits[0].threshold1 = QStringLiteral("x1");
    }
    page->OnSetThresholds();
    ASSERT_FALSE(folder.asked.isEmpty());
    // The text is quoted as typed in place of %s. An out-of-range number gets the gas name and
    // string 305 instead.
    EXPECT_EQ(folder.asked.back(), LoadStr(13601).replace(QStringLiteral("%s"), QStringLiteral("x1")));
}

// A typed threshold is cut to the detector's step as typed: "1.15" on CH4 is 115 hundredths,
// not the 114 of 1.15 × 100 in binary. A text that is no finite number says that a number is
// expected, not that it lies outside the range.
TEST_F(ThresholdsPageTest, TypedThresholdsAreStoredAsTypedOrRefusedAsNoNumber)
{
    struct Case {
        int row;   // thresholds order: CH4, O2, CO, H2S
        const char* typed;
        int stored;              // threshold 1 of the row; -1: refused as no number
    };
    // CH4 counts in hundredths, CO and H2S in tenths. Surplus places are cut: 0.299 on CH4 is 29
    // and 1.15 on CO is 11. 1e999 overflows a double in either sign, so it is refused as no number
    // and not as out of range.
    const Case cases[] = {
        {0, "1.15", 115}, {0, "0,57", 57}, {0, "4.35", 435}, {0, "0.299", 29}, {0, "2.01", 201},
        {2, "2.3", 23},   {2, "1.15", 11}, {3, "0.7", 7},    {0, "1e999", -1}, {2, "-1e999", -1},
    };
    // Offsets of the threshold records in row order, so that the row of a case finds its record.
    const int records[4] = {DEVICE_COEFFICIENTS::ThresholdsCh4, DEVICE_COEFFICIENTS::ThresholdsO2,
                            DEVICE_COEFFICIENTS::ThresholdsCo, DEVICE_COEFFICIENTS::ThresholdsH2s};
    Open();
    session->SetManufacturerMode(true);
    SetTypes(2, 2, 1, 1);   // CO scale 10, CH4 scale 100
    Idle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        {
            auto lock = session->LockState();
            DetectorState& state = session->State();
            for (int r = 0; r < 4; ++r) {
                const size_t record = DEVICE_COEFFICIENTS::RangeOffset(r);
                state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeFirst, 0);
                // The range 0 to 60000 lies far above every scaled value here, the largest being
                // 435, so no case can fail on its range.
                state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeSecond, 60000);
                state.gasLimits[r].threshold1 = QStringLiteral("1");
                state.gasLimits[r].threshold2 = QStringLiteral("2");
            }
            // Written after the loop, which has just reset every row to the valid pair 1 and 2.
            state.gasLimits[c.row].threshold1 = QString::fromUtf8(c.typed);
        }
        const qsizetype asked = folder.asked.size();
        const int sent = readers->CountReceived(0, NfcCmd::SetAlarmSignalling);
        page->OnSetThresholds();
        Idle();
        if (c.stored < 0) {
            ASSERT_EQ(folder.asked.size(), asked + 1);
            EXPECT_EQ(folder.asked.back(), LoadStr(13601).replace(QStringLiteral("%s"), QString::fromUtf8(c.typed)));
            EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetAlarmSignalling), sent);
            continue;
        }
        EXPECT_EQ(folder.asked.size(), asked);
        EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetAlarmSignalling), sent + 1);
        auto lock = session->LockState();
        EXPECT_EQ(session->State().coefficients.rangeFirst(records[c.row]), c.stored);
    }
}

// Checks the scaling by itself. A plain product falls just short in binary: 1.15 × 100 comes out
// slightly below 115 and would be cut to 114. The results must be exact whole numbers, while real
// surplus places are still cut: 1.159 × 100 gives 115 and 0.99 × 1 gives 0.
TEST(TypedValueScaleTest, ScaledValuesKeepTheTypedDecimal)
{
    struct Case {
        double typed, scale, expected;
    };
    const Case cases[] = {
        {1.15, 100, 115}, {4.35, 100, 435}, {0.29, 100, 29}, {0.57, 100, 57}, {655.35, 100, 65535},
        {1.159, 100, 115}, {1.1, 10, 11},   {2.3, 10, 23},   {1.15, 10, 11},  {0.0, 100, 0},
        {7, 1, 7},         {0.99, 1, 0},    {-1.15, 100, -115},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledTypedValue(c.typed, c.scale), c.expected) << c.typed << " x " << c.scale;
}

TEST_F(ThresholdsPageTest, TheO2UnitsBoxFollowsTheEChemFlagAlone)
{
    Open();
    session->SetManufacturerMode(false);
    SetTypes(0, 2, 1, 1);   // no sensor in the O2 slot
    page->show();
    // Both values are tried with the O2 slot empty, so the units box can follow nothing but the
    // flag.
    for (uint8_t eChem : {1, 0}) {
        {
            auto lock = session->LockState();
            session->State().settings.setU8(DEVICE_SETTINGS::O2Chem, eChem);
        }
        page->hide();
        page->show();
        // isHidden tells the widget's own state; isVisible would also depend on its parents being
        // shown.
        EXPECT_EQ(!Control<QWidget>(page, 1222)->isHidden(), eChem != 0);
        EXPECT_EQ(!Control<QWidget>(page, 1328)->isHidden(), eChem != 0);
    }
}

// The first "Отмена" is the calibration's for good: both calibration "Отмена" go grey until the
// procedure has ended, a second stop (from another path) is not taken, the coefficients the
// calibration sent go back whole, and the log says only that it was stopped.
TEST_F(ThresholdsPageTest, ACancelTakenGreysCancelAndTheRestoreIsNeverCut)
{
    // The steps of Open are repeated here because the board has to be the dock's firmware before
    // the window is made.
    readers = std::make_unique<SimulatedReaders>(1);
    auto board = std::make_shared<SimDetectorBoard>(readers->detectors[0]);
    readers->docks[0]->tag()->setFirmware(board);
    window = MakeWindow(*readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_ALARMS, true));
    page = static_cast<CMVAlarmsDlg*>(window->Reader(0).Page(MVP_ALARMS));
    session = window->Reader(0).pDevice;
    Idle();
    // The sensor types show the CO channel's boxes.
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetSensStatus));
    Idle();
    ASSERT_TRUE(Control<QCheckBox>(page, 1032)->isVisible());
    // A CO set of the detector's own (offsets 0 and 0.5, gains 1), which the calibration's
    // first round changes.
    ASSERT_TRUE(session->GetAllCoef(session->GetDetector()));
    Idle();
    {
        auto lock = session->LockState();
        DEVICE_COEFFICIENTS& c = session->State().coefficients;
        // Four floats, 4 bytes apart: offset 0, gain 1, offset 0.5, gain 1.
        for (auto [at, value] : {std::pair{0, 0.0f}, std::pair{4, 1.0f}, std::pair{8, 0.5f}, std::pair{12, 1.0f}})
            c.setF32(DEVICE_COEFFICIENTS::CoSet + size_t(at), value);
    }
    ASSERT_TRUE(session->SendCoefCO(session->GetDetector()));
    Idle();
    SimDetector& detector = *readers->detectors[0];
    // A copy of the detector's own bytes, taken once the CO set has arrived. The restore is
    // measured against it at the end.
    const std::vector<uint8_t> before = detector.coefficients();
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    // Cleared so that the red text counted later can come only from the calibration.
    pane->clear();

    Control<QCheckBox>(page, 1032)->setChecked(true);   // CO at zero
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("600"));
    Control<QPushButton>(page, 1229)->click();
    ASSERT_TRUE(WaitUntil([&]() { return pane->toPlainText().contains(LoadStr(188)); })) << folder.asked.join(QLatin1Char('|')).toStdString();
    // Without a change in the detector, the comparison after the cancel would hold even if nothing
    // were restored.
    ASSERT_NE(detector.coefficients(), before);   // the calibration's offset is in the detector
    auto* cancelZero = Control<QPushButton>(page, 1230);
    auto* cancelSpan = Control<QPushButton>(page, 1232);
    ASSERT_TRUE(cancelZero->isEnabled());
    ASSERT_TRUE(cancelSpan->isEnabled());

    // The gate closes before the click; otherwise the restore could be over before the second stop
    // is tried.
    detector.setGate(true);
    cancelZero->click();
    // Checked with no wait after the click, so both buttons must go grey while the click itself is
    // handled.
    EXPECT_FALSE(cancelZero->isEnabled());
    EXPECT_FALSE(cancelSpan->isEnabled());
    // The restore's first command is held in its exchange: a second stop meets the clean-up.
    ASSERT_TRUE(WaitUntil([&]() { return detector.waitingAtGate(); }));
    // Checked again with the restore under way: nothing may enable the buttons before it is done.
    EXPECT_FALSE(cancelZero->isEnabled());
    EXPECT_FALSE(cancelSpan->isEnabled());
    // This second stop takes a path other than the buttons. The procedure must still be running
    // afterwards, as its restore is unfinished.
    window->StopOperation(session, -1, FALSE);
    EXPECT_TRUE(session->IsProcedureRunning());
    detector.setGate(false);
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning(); }));
    Idle();

    EXPECT_EQ(session->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
    // The whole block is compared, not just the CO set.
    EXPECT_EQ(detector.coefficients(), before);
    const QStringList red = RedRunsOf(pane);
    // Exactly one red entry is allowed, the one with string 173, and string 140 must not appear
    // anywhere in the log.
    ASSERT_EQ(red.size(), 1) << pane->toPlainText().toStdString();
    EXPECT_TRUE(red[0].contains(LoadStr(173))) << red[0].toStdString();
    EXPECT_FALSE(pane->toPlainText().contains(LoadStr(140))) << pane->toPlainText().toStdString();
    // With no procedure left there is nothing to cancel, so the button stays grey while the start
    // button is available again.
    EXPECT_FALSE(cancelZero->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(page, 1229)->isEnabled());
}

}  // namespace
