// The workbench's group seam on simulated docks: a calibration for all present detectors
// started from the thresholds page runs on every detector and ends with one line per detector
// and a summary, and a reset
// for all gives every target the channels the source chose.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "workbench/group/WorkbenchGroupSeam.h"
#include "workbench/pages/ThresholdsPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstring>

using namespace pagestest;

namespace {

class GroupSeamTest : public ::testing::Test {
protected:
    // The channels' controls show once the detectors' sensors are known.
    void ReadSensorStatus(CMirvaneMainDlg& window)
    {
        for (int i = 0; i < window.ReaderCount(); ++i)
            window.Reader(i).pDevice->PostCommand(window.Reader(i).pDevice->GetDetector(), NfcCmd::GetSensStatus);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(window, window.ReaderCount()); }));
        PumpPendingEvents(50, false);
    }

    TemporaryDataFolder folder;
};

TEST_F(GroupSeamTest, TheMainWindowStartsWithTheWorkbenchSeam)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    EXPECT_NE(dynamic_cast<CWorkbenchGroupSeam*>(&window->GroupSeam()), nullptr);
}

TEST_F(GroupSeamTest, ZeroCalibrationForAllRunsOnEveryDetectorAndEndsWithASummary)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    ReadSensorStatus(*window);
    // Unit gains and zero offsets on the CO channel of both detectors.
    QByteArray co(56, '\0');
    const float one = 1.0f;
    std::memcpy(co.data() + 4, &one, 4);
    std::memcpy(co.data() + 12, &one, 4);
    for (int i = 0; i < 2; ++i)
        window->Reader(i).pDevice->PostCommand(window->Reader(i).pDevice->GetDetector(), NfcCmd::SendCoefCO, co);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto* page = static_cast<CMVAlarmsDlg*>(window->Reader(0).Page(MVP_ALARMS));
    for (int id : {1031, 1032, 1033, 1034})
        Control<QCheckBox>(page, id)->setChecked(id == 1032);   // CO only
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("0"));
    page->StartZeroCalibration(true);

    const QString summary = LoadStr(174);
    const QString failed = LoadStr(172);
    ASSERT_TRUE(WaitUntil([&]() {
        const QString text = window->GroupInfo()->m_edit->toPlainText();
        return text.contains(summary) || text.count(failed) > 2 || text.contains(LoadStr(173));
    }, 60000)) << window->GroupInfo()->m_edit->toPlainText().toStdString();
    // One line per detector and the summary last; the simulated detectors' sensors do not
    // settle in ten rounds without a gas model, so the run ends with an error on both.
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // The detectors finish in either order.
    for (const char* serial : {"1001", "1002"}) {
        const qsizetype n = std::count_if(lines.begin(), lines.begin() + 2, [&](const QString& line) {
            return line.contains(QLatin1String(serial)) && (line.contains(LoadStr(171)) || line.contains(failed));
        });
        EXPECT_EQ(n, 1) << serial;
    }
    EXPECT_TRUE(lines[2].endsWith(summary) || lines[2].endsWith(failed));
    // Both detectors were measured: the procedure ran on the target too.
    EXPECT_GT(readers.CountReceived(1, NfcCmd::GetData), 0);
    // The target was given the source's choice: CO only, zero mode.
    const CALIBRATION_PARAMS& p = window->Reader(1).pDevice->CalibrationParams();
    EXPECT_EQ(p.zeroMode, 1);
    EXPECT_EQ(p.waitSeconds, 0.0);
}

// A calibration for all asked for from the second reader: the first reader's step comes at
// once, the source's own later. What the source's records hold by then (another choice, or
// what its own procedure left) is not what was asked for: every reader, the source too,
// calibrates with the choice made when "для всех" was pressed.
TEST_F(GroupSeamTest, CalibrationForAllGivesEveryReaderTheChoiceOfTheAsk)
{
    SimulatedReaders readers(3);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 3); }));
    ReadSensorStatus(*window);
    CNFC_Device* source = window->Reader(1).pDevice;
    auto* page = static_cast<CMVAlarmsDlg*>(window->Reader(1).Page(MVP_ALARMS));
    for (int id : {1031, 1032, 1033, 1034})
        Control<QCheckBox>(page, id)->setChecked(id == 1032);   // CO only
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("600"));   // a long wait for the gas
    page->StartZeroCalibration(true);
    ASSERT_TRUE(window->GroupOperations().GroupStepsPending());
    {
        CALIBRATION_PARAMS& changed = source->CalibrationParams();
        changed.zeroMode = 0;
        changed.waitSeconds = 1;
        changed.selected[CALIBRATION_PARAMS::ChannelCo] = 0;
        changed.selected[CALIBRATION_PARAMS::ChannelH2s] = 1;
    }
    ASSERT_TRUE(WaitUntil([&]() { return !window->GroupOperations().GroupStepsPending(); }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CNFC_Device* session = window->Reader(i).pDevice;
        EXPECT_TRUE(session->IsBusyWithProcedure());
        const CALIBRATION_PARAMS& p = session->CalibrationParams();
        EXPECT_EQ(p.zeroMode, 1);
        EXPECT_EQ(p.waitSeconds, 600.0);
        EXPECT_EQ(p.selected[CALIBRATION_PARAMS::ChannelCo], 1);
        EXPECT_EQ(p.selected[CALIBRATION_PARAMS::ChannelH2s], 0);
    }
    for (int i = 0; i < 3; ++i)
        window->Reader(i).pDevice->Abort();
    ASSERT_TRUE(WaitUntil([&]() {
        for (int i = 0; i < 3; ++i) {
            if (window->Reader(i).pDevice->IsBusyWithProcedure())
                return false;
        }
        return !window->GroupOperations().m_bGroupProcedure;
    }, 60000)) << window->GroupInfo()->m_edit->toPlainText().toStdString();
}

TEST_F(GroupSeamTest, ResetForAllGivesEveryTargetTheSourcesChannels)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    ReadSensorStatus(*window);
    auto* page = static_cast<CMVAlarmsDlg*>(window->Reader(0).Page(MVP_ALARMS));
    for (int id : {1233, 1234, 1235, 1236})
        Control<QCheckBox>(page, id)->setChecked(id == 1234 || id == 1233);   // O2 and CO
    page->StartCalibrationReset(true);
    ASSERT_TRUE(WaitUntil([&]() { return window->GroupInfo()->m_edit->toPlainText().count(LoadStr(200)) >= 3; }, 60000))
        << window->GroupInfo()->m_edit->toPlainText().toStdString() << "|"
        << window->Reader(1).logPane->m_edit->toPlainText().toStdString();
    EXPECT_EQ(window->Reader(1).pDevice->Procedures().resetChoice, 9u);
    EXPECT_EQ(window->Reader(1).pDevice->Procedures().resetResult, 1);
}

}  // namespace
