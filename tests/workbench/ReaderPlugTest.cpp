// Docks that come and go while every reader polls, with the fourth reader's live page shown:
// whichever dock goes and whichever comes, the page area, the log pane and the list's focus
// are those of one reader, the one the list has chosen, and no notice lies over its page.

#include "PagesTestSupport.h"

#include "framework/core/Profile.h"
#include "workbench/pages/LivePage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <ostream>

using namespace pagestest;

namespace {

constexpr int kReaders = 5;
constexpr int kChosen = 3;   // the fourth reader

struct PlugCase {
    const char* name;
    int unplugged;   // the dock pulled out and plugged in again; -1: a new dock is added
    int chosenAfter;   // the reader chosen once the dock is out (index among the docks at the start)
};

void PrintTo(const PlugCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderPlugTest : public ::testing::TestWithParam<PlugCase> {
protected:
    TemporaryDataFolder folder;
};

// What the window shows is one reader's: the set the list's focus is on shows its live page
// and its log pane, no other set shows a page or a pane, and no notice shows over the page.
void ExpectOneReaderShown(CMirvaneMainDlg& window, int setId, int column)
{
    const int chosen = window.SelectedReader();
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(window.Reader(chosen).id, setId) << "the list's focus is on another reader";
    EXPECT_EQ(window.ReaderList().GetFocusCell().x, column) << "the focus frame left the column it was in";
    for (int i = 0; i < window.ReaderCount(); ++i) {
        MV_WND_ARRAY& set = window.Reader(i);
        for (int page = 0; page < set.PageCount(); ++page) {
            const bool shown = i == chosen && page == MVP_GRAPH;
            EXPECT_EQ(set.RawPage(page)->isVisible(), shown) << "reader " << i << ", page " << page;
        }
        EXPECT_EQ(set.logPane->isVisible(), i == chosen) << "the log pane of reader " << i;
        EXPECT_FALSE(set.notice->isVisible()) << "the notice of reader " << i << " lies over the page";
    }
}

TEST_P(ReaderPlugTest, ThePageTheLogPaneAndTheFocusStayWithTheChosenReader)
{
    const PlugCase c = GetParam();
    WriteProfileInt(QStringLiteral("System"), QStringLiteral("Manufacturer"), 1);
    SimulatedReaders readers(kReaders);
    auto window = MakeWindow(readers, WindowTestTimings());
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, kReaders); }));
    ASSERT_TRUE(ShowReaderTab(*window, kChosen, MVP_GRAPH, false));

    // "Опрос у всех" on the chosen reader's page; its folder question is cancelled (no file).
    auto* live = static_cast<CMVGraphDlg*>(window->Reader(kChosen).Page(MVP_GRAPH));
    Control<QLineEdit>(live, 1273)->setText(QStringLiteral("1"));
    Control<QPushButton>(live, 1276)->click();
    ASSERT_TRUE(WaitUntil([&]() {
        for (int i = 0; i < kReaders; ++i) {
            if (window->Reader(i).pDevice->Procedures().polling.load() == 0)
                return false;
        }
        return true;
    }));
    const int column = window->ReaderList().GetFocusCell().x;
    // The technician types in the page's period edit: a dock that comes or goes leaves the
    // keyboard there while the page stays.
    window->activateWindow();
    QLineEdit* period = Control<QLineEdit>(live, 1273);
    period->setFocus();
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == period; }));

    std::shared_ptr<SimDock> dock;
    if (c.unplugged >= 0) {
        dock = readers.docks[size_t(c.unplugged)];
        readers.station->unplug(dock);
        ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == kReaders - 1 && window->RemovedSetsPending() == 0; }));
    } else {
        dock = readers.station->plugDock();
        auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
        SimDetectorIdentity identity;
        identity.serialNumber = 1001 + kReaders;
        tag->setFirmware(std::make_shared<SimDetector>(identity));
        dock->lay(tag);
    }
    // The reader chosen now: the one above a chosen reader that went, else the one chosen.
    const int chosenIndex = c.chosenAfter - (c.unplugged >= 0 && c.unplugged < c.chosenAfter ? 1 : 0);
    ASSERT_LT(chosenIndex, window->ReaderCount());
    const int chosenId = window->Reader(chosenIndex).id;
    if (c.unplugged >= 0) {
        ASSERT_TRUE(WaitUntil([&]() { return window->Reader(chosenIndex).Page(MVP_GRAPH)->isVisible(); }));
        ExpectOneReaderShown(*window, chosenId, column);
        readers.station->plug(dock);
    }

    // The dock's reader has come, found its detector and read it: every message of its
    // arrival, its presence and its first reads has been handled.
    const int count = c.unplugged >= 0 ? kReaders : kReaders + 1;
    ASSERT_TRUE(WaitUntil([&]() {
        if (window->ReaderCount() != count)
            return false;
        MV_WND_ARRAY& added = window->Reader(count - 1);
        return added.path == dock->path() && CMirvaneMainDlg::IsPresent(added) &&
               added.pDevice->GetIdentity().deviceInfoRead && !added.pDevice->IsBusy();
    }));
    ExpectOneReaderShown(*window, chosenId, column);
    if (c.unplugged != kChosen) {
        EXPECT_EQ(QApplication::focusWidget(), period) << "the keyboard left the page";
    }
    EXPECT_TRUE(static_cast<CMVGraphDlg*>(window->Reader(window->SelectedReader()).Page(MVP_GRAPH))->IsPolling());
}

INSTANTIATE_TEST_SUITE_P(Docks, ReaderPlugTest,
                         ::testing::Values(PlugCase{"the_chosen_one", kChosen, kChosen - 1},
                                           PlugCase{"one_above", 1, kChosen}, PlugCase{"one_below", 4, kChosen},
                                           PlugCase{"a_new_dock", -1, kChosen}),
                         [](const ::testing::TestParamInfo<PlugCase>& info) { return std::string(info.param.name); });

}  // namespace
