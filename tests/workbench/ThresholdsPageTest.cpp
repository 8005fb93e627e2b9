// The thresholds page and its two tables against a simulated detector: the rows and columns of
// the thresholds table by mode and sensors, the gas-value commit by channel scale, the
// threshold check before sending, the numeric key filter and the span calibration's checks.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "link/CommandCatalogue.h"
#include "workbench/GridCtrl.h"
#include "workbench/ThresholdsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace pagestest;

namespace {

// Open() must run first in a test: until then page and session are null. Both are borrowed from
// window and are valid only while it lives. Members are destroyed in reverse order of declaration,
// so the window goes before the simulated readers it talks to, and the data folder with its
// message hooks goes last.
class ThresholdsPageTest : public ::testing::Test {
protected:
    void Open()
    {
        readers = std::make_unique<SimulatedReaders>(1);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        page = static_cast<CMVAlarmsDlg*>(window->Reader(0).pages[MVP_ALARMS]);
        session = window->Reader(0).pDevice;
    }
    // Waits out commands and procedures, then handles pending events, so that counts of received
    // commands taken afterwards are stable.
    void Idle()
    {
        ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy() && !session->IsProcedureRunning(); }));
        PumpPendingEvents(30, false);
    }
    // The types go in channel order, one byte each from SensorTypes on; this differs from the
    // tables' row order CH4, O2, CO, H2S. The lock ends with the call, before the caller sets up a
    // grid.
    void SetTypes(uint8_t o2, uint8_t co, uint8_t h2s, uint8_t ch4)
    {
        auto lock = session->LockState();
        DEVICE_COEFFICIENTS& c = session->State().coefficients;
        const uint8_t types[4] = {o2, co, h2s, ch4};
        for (size_t i = 0; i < 4; ++i)
            c.setU8(DEVICE_COEFFICIENTS::SensorTypes + i, types[i]);
    }
    // Asks the grid for each text at the moment of the call, so a change in the session's state
    // shows without a new column setup.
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

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVAlarmsDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

TEST_F(ThresholdsPageTest, ThresholdTableRowsAndColumnsFollowModeSensorsAndTheRead)
{
    Open();
    CGridCtrl* grid = page->ThresholdsGrid();
    session->SetManufacturerMode(false);
    SetTypes(1, 2, 1, 0);   // no CH4 sensor
    grid->SetupThresholdColumns(session);
    EXPECT_EQ(grid->GetColumnCount(-1), 3);
    EXPECT_EQ(Column(grid, 0), QStringList({session->GetGasName(8), session->GetGasName(1), session->GetGasName(2)}));

    // Manufacturer mode brings two more columns and lists all four gases, CH4 included although
    // its sensor type is still 0.
    session->SetManufacturerMode(true);
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 0);
    }
    grid->SetupThresholdColumns(session);
    ASSERT_EQ(grid->GetColumnCount(-1), 5);
    ASSERT_EQ(grid->GetRowCount(), 4);
    EXPECT_EQ(Column(grid, 3), QStringList({"", "", "", ""}));
    {
        // Only the flag changes here, with no new setup of the columns: the cells must follow it
        // by themselves.
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::ThresholdsRead, 1);
    }
    const QString test = LoadStr(262);
    EXPECT_EQ(Column(grid, 3), QStringList({"", test, test, test}));   // never on the CH4 row
    EXPECT_EQ(Column(grid, 4), QStringList({"", test, test, test}));

    // An edit of threshold 2 lands in the row the display row maps to.
    grid->SetupThresholdColumns(session);
    // With all four rows shown, row 2 is CO, and column 2 holds threshold 2.
    EXPECT_TRUE(grid->CommitDataCell(2, 2, QStringLiteral("42")));
    auto lock = session->LockState();
    EXPECT_EQ(session->State().gasLimits[2].threshold2, "42");
    EXPECT_EQ(session->State().gasLimits[2].channelMask, 1u);
}

// For a refused input, stored is the 7 put in place before the commit.
struct GasValueCase {
    uint8_t coType;
    const char* typed;
    bool accepted;
    int16_t stored;
};

TEST_F(ThresholdsPageTest, GasValueCommitStoresTheScaledScalePointOrRefuses)
{
    Open();
    session->SetManufacturerMode(true);
    CGridCtrl* grid = page->GasValuesGrid();
    // With CO type 2 the value is kept in tenths, 12.5 becoming 125; with type 3 in whole units,
    // giving 12. A comma counts as a decimal point. In tenths 5000 would be 50000, more than an
    // int16_t holds.
    const GasValueCase cases[] = {
        {2, "12.5", true, 125}, {3, "12.5", true, 12}, {2, "12,5", true, 125}, {2, "abc", false, 7}, {2, "5000", false, 7},
    };
    for (const GasValueCase& c : cases) {
        SetTypes(1, c.coType, 1, 1);
        {
            auto lock = session->LockState();
            // Offset 2 is the second 16-bit scale point, that of CO. It is reset in each round so
            // that the 125 of an earlier case cannot pass for a new result.
            session->State().settings.setI16(DEVICE_SETTINGS::ScalePoints + 2, 7);
        }
        grid->SetupGasValueColumns(session);
        // Data row 2 is the CO row (rows CH4, O2, CO, H2S).
        EXPECT_EQ(bool(grid->CommitDataCell(1, 2, QString::fromUtf8(c.typed))), c.accepted) << c.typed;
        auto lock = session->LockState();
        EXPECT_EQ(session->State().settings.i16(DEVICE_SETTINGS::ScalePoints + 2), c.stored) << c.typed;
    }
    // Row 9 lies beyond the four gases and must be refused.
    EXPECT_FALSE(grid->CommitDataCell(1, 9, QStringLiteral("1")));
}

TEST_F(ThresholdsPageTest, AThresholdOutsideItsRangeRestoresTheBlockAndSendsNothing)
{
    Open();
    session->SetManufacturerMode(true);
    // A command still under way would otherwise raise the count after it was taken.
    Idle();
    const int sentBefore = readers->CountReceived(0, NfcCmd::SetAlarmSignalling);
    DEVICE_COEFFICIENTS before;
    {
        auto lock = session->LockState();
        DetectorState& state = session->State();
        for (int r = 0; r < 4; ++r) {
            const size_t record = DEVICE_COEFFICIENTS::RangeOffset(r);
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeFirst, 1000);   // lower above upper
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeSecond, 0);
        }
        state.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes, 2);   // E-Chem: its range holds
        before = state.coefficients;
        // Pairs of threshold 1 and 2 in the row order CH4, O2, CO, H2S. CO is kept in tenths, so
        // 101 becomes 1010, above the greater bound of 1000.
        const QStringList values = {"5", "6", "7", "8", "101", "9", "1", "2"};   // CO threshold 1 too high
        for (int j = 0; j < 4; ++j) {
            state.gasLimits[j].threshold1 = values[2 * j];
            state.gasLimits[j].threshold2 = values[2 * j + 1];
        }
    }
    page->OnSetThresholds();
    ASSERT_FALSE(folder.asked.isEmpty());
    EXPECT_EQ(folder.asked.back(), session->GetGasName(1) + " - " + LoadStr(305));
    {
        auto lock = session->LockState();
        // The whole block is compared, so the values of CH4 and O2, which precede the refused CO,
        // may not stay behind either.
        EXPECT_TRUE(session->State().coefficients == before);
    }
    // Gives a command sent by mistake the time to arrive before the count is compared.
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
    // The scales differ by gas: CO's 10 is stored as 100, CH4's 6 as 600.
    EXPECT_EQ(session->State().coefficients.rangeFirst(DEVICE_COEFFICIENTS::ThresholdsCo), 100);
    EXPECT_EQ(session->State().coefficients.rangeSecond(DEVICE_COEFFICIENTS::ThresholdsCh4), 600);
}

TEST_F(ThresholdsPageTest, KeysOtherThanDigitsPointAndCommaNeverReachTheEdits)
{
    Open();
    auto* edit = Control<QLineEdit>(page, 1237);
    edit->clear();
    for (QChar c : QStringLiteral("1a-,5.x")) {
        // The key code is 0, so the filter can judge by the text alone. It looks at single
        // characters, not at the number: both separators get through.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "1,5.");
}

TEST_F(ThresholdsPageTest, SpanCalibrationNeedsTheReferenceOfEveryChosenChannel)
{
    Open();
    session->SetManufacturerMode(true);
    page->show();
    Control<QCheckBox>(page, 1037)->setChecked(false);
    Control<QCheckBox>(page, 1038)->setChecked(true);   // CO
    Control<QLineEdit>(page, 1237)->setText(QStringLiteral(" 20.9 "));
    Control<QLineEdit>(page, 1067)->setText(QString());
    page->StartSpanCalibration(false);
    ASSERT_FALSE(folder.asked.isEmpty());
    EXPECT_EQ(folder.asked.back(), LoadStr(161));
    // The reference is stored trimmed, even though its channel is not chosen and the calibration
    // is refused.
    EXPECT_EQ(GetProfileString("MVAlarmsDlg", "CalRef0", "none"), "20.9");
    // Getting the default back shows that the empty reference was not stored.
    EXPECT_EQ(GetProfileString("MVAlarmsDlg", "CalRef1", "none"), "none");
    EXPECT_FALSE(session->IsProcedureRunning());

    // Nothing chosen: string 158, even with empty references.
    Control<QCheckBox>(page, 1038)->setChecked(false);
    page->StartSpanCalibration(false);
    EXPECT_EQ(folder.asked.back(), LoadStr(158));
    // The default of -1 tells a stored empty selection from a missing entry.
    EXPECT_EQ(GetProfileInt("MVAlarmsDlg", "CalSel", -1), 0);
}

}  // namespace
