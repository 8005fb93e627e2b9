// The work-statistics page against a simulated detector: the counters read on the first
// visit of the tab only, shown as name/value rows; the reset leaves the shown values until the
// next read; edits in the table change nothing in the detector and go at the next read.

#include "tests/workbench/PagesTestSupport.h"

#include "link/CommandCatalogue.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/WorkStatPage.h"

#include <QPushButton>

using namespace pagestest;

namespace {

class WorkStatPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        readers = std::make_unique<SimulatedReaders>(1);
        SimDetectorState state = readers->detectors[0]->state();
        for (size_t i = 0; i < state.workCounters.size(); ++i)
            state.workCounters[i] = uint32_t(1000 * (i + 1) + i);
        state.workCounters[16] = 0xBEEFu;
        state.workCounters[2] = 4000000000u;   // shown unsigned
        readers->detectors[0]->setState(state);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        page = static_cast<CMVWorkStatDlg*>(window->Reader(0).Page(MVP_WORKSTAT));
        session = window->Reader(0).pDevice;
    }

    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }

    void Activate()
    {
        PostMessage(page->GetSafeHwnd(), WM_MV_ACTIVATE_PAGE, 0, 0);
        Idle();
    }

    QStringList Expected(const std::array<uint32_t, 17>& counters)
    {
        QStringList cells;
        for (size_t i = 0; i < counters.size(); ++i)
            cells << QString::fromLatin1(CMVWorkStatDlg::CounterNames()[i]) << QString::number(counters[i]);
        return cells;
    }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVWorkStatDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

TEST_F(WorkStatPageTest, FirstVisitReadsTheCountersLaterVisitsShowTheStoredOnes)
{
    EXPECT_EQ(page->Table()->m_Captions, (QStringList{LoadStr(154), LoadStr(155)}));
    EXPECT_TRUE(page->Table()->m_Cells.isEmpty());
    Activate();
    const std::array<uint32_t, 17> counters = readers->detectors[0]->state().workCounters;
    EXPECT_EQ(page->Table()->m_Cells, Expected(counters));
    EXPECT_EQ(page->Table()->m_Cells.value(5), "4000000000");
    EXPECT_EQ(page->Table()->m_Cells.value(32), "CRC16");
    EXPECT_EQ(page->Table()->m_Cells.value(33), QString::number(0xBEEF));

    Activate();
    Activate();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::GetWorkStat), 1);
}

TEST_F(WorkStatPageTest, ResetKeepsTheShownValuesUntilTheNextRead)
{
    Activate();
    const QStringList before = page->Table()->m_Cells;
    // An edit in the table stays in the table.
    page->Table()->m_Cells[1] = QStringLiteral("7");

    Control<QPushButton>(page, 1266)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::WorkStat); }));
    Idle();
    const std::array<uint32_t, 17> zeros{};
    EXPECT_EQ(readers->detectors[0]->state().workCounters, zeros);
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::GetWorkStat), 1);   // no read of its own
    EXPECT_EQ(page->Table()->m_Cells.value(1), "7");
    EXPECT_EQ(page->Table()->m_Cells.mid(2), before.mid(2));

    Control<QPushButton>(page, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetWorkStat) == 2; }));
    Idle();
    EXPECT_EQ(page->Table()->m_Cells, Expected(zeros));
}

TEST_F(WorkStatPageTest, FailedReadLeavesTheTableAsItWas)
{
    Activate();
    const QStringList before = page->Table()->m_Cells;
    SimDetectorFaults faults;
    faults.wrongCodeEcho = true;
    readers->detectors[0]->setFaults(faults);
    // Past the session's repeat window, so that the second read is not taken for a double click.
    WaitUntil([]() { return false; }, 250);
    Control<QPushButton>(page, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetWorkStat) >= 2; }));
    Idle();
    EXPECT_EQ(page->Table()->m_Cells, before);
}

}  // namespace
