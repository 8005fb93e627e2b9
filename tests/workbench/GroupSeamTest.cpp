// The workbench's group seam on simulated docks: a calibration for all present detectors
// started from the thresholds page ends with one line per detector and a summary, and a reset
// for all gives every target the channels the source chose.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "workbench/ThresholdsPage.h"
#include "workbench/WorkbenchGroupSeam.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace pagestest;

namespace {

class GroupSeamTest : public ::testing::Test {
protected:
    TemporaryDataFolder folder;
};

TEST_F(GroupSeamTest, TheMainWindowStartsWithTheWorkbenchSeam)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    EXPECT_NE(dynamic_cast<CWorkbenchGroupSeam*>(&window->GroupSeam()), nullptr);
}

TEST_F(GroupSeamTest, ZeroCalibrationForAllChangesEveryDetectorAndEndsWithASummary)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    const std::vector<uint8_t> before0 = readers.detectors[0]->coefficients();
    const std::vector<uint8_t> before1 = readers.detectors[1]->coefficients();
    auto* page = static_cast<CMVAlarmsDlg*>(window->Reader(0).pages[MVP_ALARMS]);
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
    const QStringList lines = InfoLines(*window);
    EXPECT_EQ(lines.filter(LoadStr(171)).size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().contains(summary));
    EXPECT_NE(readers.detectors[0]->coefficients(), before0);
    EXPECT_NE(readers.detectors[1]->coefficients(), before1);
    // The target was given the source's choice: CO only, zero mode.
    const CALIBRATION_PARAMS& p = window->Reader(1).pDevice->CalibrationParams();
    EXPECT_EQ(p.zeroMode, 1);
    EXPECT_EQ(p.waitSeconds, 0.0);
}

TEST_F(GroupSeamTest, ResetForAllGivesEveryTargetTheSourcesChannels)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto* page = static_cast<CMVAlarmsDlg*>(window->Reader(0).pages[MVP_ALARMS]);
    for (int id : {1233, 1234, 1235, 1236})
        Control<QCheckBox>(page, id)->setChecked(id == 1234 || id == 1233);   // O2 and CO
    page->StartCalibrationReset(true);
    ASSERT_TRUE(WaitUntil([&]() { return window->GroupInfo()->m_edit->toPlainText().count(LoadStr(200)) >= 3; }, 60000))
        << window->GroupInfo()->m_edit->toPlainText().toStdString();
    EXPECT_EQ(window->Reader(1).pDevice->Procedures().resetChoice, 9u);
    EXPECT_EQ(window->Reader(1).pDevice->Procedures().resetResult, 1);
}

}  // namespace
