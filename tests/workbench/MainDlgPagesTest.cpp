// What the main window does with the pages of its reader sets, checked with recording pages
// against the simulated dock station: activation when a page is shown (by a tab click and by
// ShowPage), settings synchronised to the peers, FindPage, procedure states and the count of
// running procedures, messages of a reader that was removed, and the closing flows with polling.

#include "WorkbenchTestSupport.h"

#include "framework/ui/TabCtrl.h"
#include "link/NfcDevice.h"
#include "workbench/MirvaneApp.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/MVPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kWaitMs = 15000;

struct PageEvent {
    const CMirvaneBaseDlg* page;
    char what;   // 'a' activated, 's' sync, 'b' operation start, 'e' operation end
    int value;
    void* data;
};

// The program's page classes (names and templates, for FindPage), recording what reaches them.
class RecordingPage : public CMVPage {
public:
    RecordingPage(int index, std::vector<PageEvent>* journal)
        : CMVPage(kNames[index], kTemplates[index], 144), m_journal(journal)
    {
    }
    void OnActivatePage() override { m_journal->push_back({this, 'a', 0, nullptr}); }
    void OnSyncSetting(int code, void* data) override { m_journal->push_back({this, 's', code, data}); }
    BOOL OnOperationStart(int kind) override
    {
        m_journal->push_back({this, 'b', kind, nullptr});
        return CMVPage::OnOperationStart(kind);
    }
    BOOL OnOperationEnd(int kind) override
    {
        m_journal->push_back({this, 'e', kind, nullptr});
        return CMVPage::OnOperationEnd(kind);
    }

    static constexpr const char* kNames[MVP_COUNT] = {
        "CMVMainDlg", "CMVSensorsDlg", "CMVAlarmsDlg", "CMVSettingsDlg", "CMVLogDlg", "CMVGraphDlg",
        "CMVFirmwareDlg", "CMVMipexDlg", "CMVRadioDlg", "CMVWorkStatDlg", "CMVMultipleDlg", "CMVSaveDlg"};
    static constexpr int kTemplates[MVP_COUNT] = {150, 901, 902, 903, 908, 907, 909, 906, 904, 905, 910, 911};

private:
    std::vector<PageEvent>* m_journal;
};

// The main window with the group-operation seams recorded and polling switched per reader.
class RecordingMainDlg : public CMirvaneMainDlg {
public:
    using CMirvaneMainDlg::CMirvaneMainDlg;

    struct CommandReport {
        uint32_t serial;
        bool readerGone;
    };
    std::vector<CommandReport> commandReports;
    std::vector<int> procedureRunning;   // d of each finished-procedure report
    std::set<const CNFC_Device*> polling;
    std::vector<const CNFC_Device*> stopped;

    void ReportCommandDone(const CNFC_Command&, uint32_t serial, bool readerGone) override
    {
        commandReports.push_back({serial, readerGone});
    }
    void ReportProcedureDone(MV_WND_ARRAY&, const PROCEDURE_INFO&, int running) override
    {
        procedureRunning.push_back(running);
    }
    bool IsPolling(const MV_WND_ARRAY& set) const override { return polling.count(set.pDevice) != 0; }
    void StopOperation(CNFC_Device* session, int kind, BOOL wait) override
    {
        if (kind == GOP_POLLING) {
            polling.erase(session);
            stopped.push_back(session);
        }
        CMirvaneMainDlg::StopOperation(session, kind, wait);
    }
};

class MainDlgPagesTest : public ::testing::Test {
protected:
    std::unique_ptr<RecordingMainDlg> MakeWindow(const SimulatedReaders& readers)
    {
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        options.pageFactory = [this](int index) { return new RecordingPage(index, &journal); };
        auto window = std::make_unique<RecordingMainDlg>(options);
        window->show();
        return window;
    }

    static bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
    {
        return PumpEventsFor(ms, false, done, 10);
    }

    static QString StateText(CMirvaneMainDlg& window, int row)
    {
        const QStringList& cells = window.ReaderList().m_Cells;
        return 2 * row + 1 < cells.size() ? cells[2 * row + 1] : QString();
    }

    // Waits until the readers with a detector show it found and have gone idle.
    static bool Settled(CMirvaneMainDlg& window, std::initializer_list<int> present)
    {
        return WaitUntil([&]() {
            for (int i : present) {
                if (StateText(window, i) != LoadStr(163) && StateText(window, i) != QString::number(1001 + i))
                    return false;
                if (window.Reader(i).pDevice->IsBusy())
                    return false;
            }
            return true;
        });
    }

    // (reader, page index) of the journal's entries of one kind, in order.
    std::vector<std::pair<int, int>> Entries(CMirvaneMainDlg& window, char what) const
    {
        std::vector<std::pair<int, int>> result;
        for (const PageEvent& e : journal) {
            if (e.what != what)
                continue;
            for (int r = 0; r < window.ReaderCount(); ++r) {
                const int p = int(window.Reader(r).RawPages().indexOf(const_cast<CMirvaneBaseDlg*>(e.page)));
                if (p >= 0)
                    result.emplace_back(r, p);
            }
        }
        return result;
    }

    TemporaryDataFolder folder;
    std::vector<PageEvent> journal;
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(MainDlgPagesTest, ShownPageIsActivatedOnEveryReaderWhoseDetectorIsPresentAndPageEnabled)
{
    SimulatedReaders readers(3);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[2]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1}));
    ASSERT_TRUE(WaitUntil([&]() { return StateText(*window, 2) == LoadStr(164); }));
    {
        // The radio is known, so that no GetRadio answer rebuilds the tabs meanwhile.
        auto lock = window->Reader(0).pDevice->LockState();
        window->Reader(0).pDevice->State().radio.setU8(RADIO_SETTINGS::RadioRead, 1);
    }
    ASSERT_TRUE(ClickReader(*window, 0));
    PumpPendingEvents(200, false);

    struct Case {
        int page;
        bool disableOnReader1;
        Pairs activated;
    };
    const Case cases[] = {
        {MVP_LOG, false, {{0, MVP_LOG}, {1, MVP_LOG}}},
        {MVP_SAVE, true, {{0, MVP_SAVE}}},
        {-1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        if (c.page >= 0)
            window->Reader(1).Page(c.page)->setEnabled(!c.disableOnReader1);
        journal.clear();
        window->ShowPage(c.page, false);
        PumpPendingEvents(200, false);
        EXPECT_EQ(Entries(*window, 'a'), c.activated);
        for (int r = 0; r < 3; ++r) {
            for (int p = 0; p < MVP_COUNT; ++p)
                EXPECT_EQ(window->Reader(r).Page(p)->isVisible(), r == 0 && p == c.page) << r << " " << p;
            EXPECT_EQ(window->Reader(r).logPane->isVisible(), r == 0 && c.page >= 0);
            EXPECT_EQ(window->Reader(r).notice->isVisible(), c.page < 0);
        }
    }

    // A click on a tab shows that tab's page and activates it (queued, after the click).
    window->Tabs().DeleteAllItems();
    window->RebuildTabs(&window->ReaderList());
    ASSERT_GE(window->Tabs().GetItemCount(), 3);
    window->Reader(1).Page(MVP_LOG)->setEnabled(true);
    PumpPendingEvents(200, false);   // the rebuild's own activations
    journal.clear();
    const QPoint at = window->Tabs().GetItemRect(2).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, window->Tabs().mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window->Tabs(), &press);
    EXPECT_TRUE(Entries(*window, 'a').empty());
    PumpPendingEvents(200, false);
    EXPECT_EQ(window->Tabs().GetCurSel(), 2);
    EXPECT_EQ(Entries(*window, 'a'), (Pairs{{0, MVP_LOG}, {1, MVP_LOG}}));
    EXPECT_TRUE(window->Reader(0).Page(MVP_LOG)->isVisible());
}

TEST_F(MainDlgPagesTest, SyncReachesEveryOtherPageOfEveryReaderInOrderAndFindPageMatchesExactly)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    CMirvaneBaseDlg* caller = window->Reader(0).Page(MVP_SETTINGS);
    MV_SYNC_DATA data;
    data.value = 5;
    window->SyncSettingToPeers(caller, 9, &data);
    Pairs expected;
    for (int r = 0; r < 2; ++r) {
        for (int p = 0; p < MVP_COUNT; ++p) {
            if (r != 0 || p != MVP_SETTINGS)
                expected.emplace_back(r, p);
        }
    }
    EXPECT_EQ(Entries(*window, 's'), expected);
    for (const PageEvent& e : journal)
        EXPECT_TRUE(e.value == 9 && e.data == &data);

    CNFC_Device* second = window->Reader(1).pDevice;
    struct Case {
        CNFC_Device* session;
        const char* name;
        CMirvaneBaseDlg* page;
    };
    const Case cases[] = {
        {second, "CMVLogDlg", window->Reader(1).Page(MVP_LOG)},
        {second, "CMVMipexDlg", window->Reader(1).Page(MVP_MIPEX)},
        {window->Reader(0).pDevice, "CMVMipexDlg", window->Reader(0).Page(MVP_MIPEX)},
        {second, "cmvlogdlg", nullptr},
        {second, "CMVLog", nullptr},
        {second, "", nullptr},
        {nullptr, "CMVLogDlg", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window->FindPage(c.session, c.name), c.page) << c.name;
}

TEST_F(MainDlgPagesTest, ProcedureStatesReachPresentReadersAndCountTheRunningOnes)
{
    SimulatedReaders readers(3);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[2]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1}));
    ASSERT_TRUE(WaitUntil([&]() { return StateText(*window, 2) == LoadStr(164); }));

    auto report = [&](int reader, int kind, bool finished) {
        auto info = std::make_unique<PROCEDURE_INFO>();
        info->operation = kind;
        info->finished = finished ? 1 : 0;
        PostMessage(window->Reader(reader).messageTarget, WM_MV_PROCEDURE, 0, std::move(info));
        PumpPendingEvents(100, false);
    };
    for (int r = 0; r < 3; ++r)
        report(r, GOP_CALIBRATE, false);
    // Pages of the reader without a detector hear nothing.
    EXPECT_EQ(Entries(*window, 'b').size(), size_t(2 * MVP_COUNT));
    EXPECT_FALSE(window->Reader(0).Page(MVP_MAIN)->isEnabled());
    EXPECT_TRUE(window->Reader(2).Page(MVP_MAIN)->isEnabled());

    struct Step {
        int reader;
        int kind;
        int running;   // d of the report
    };
    const Step steps[] = {
        {0, GOP_CALIBRATE, 1},   // reader 1 still runs; reader 2 has no detector
        {0, GOP_CALIBRATE, 1},   // a late second report changes nothing
        {1, GOP_POLLING, 0},
    };
    for (const Step& s : steps) {
        report(s.reader, s.kind, true);
        ASSERT_FALSE(window->procedureRunning.empty());
        EXPECT_EQ(window->procedureRunning.back(), s.running) << s.reader;
    }
    EXPECT_EQ(window->procedureRunning.size(), std::size(steps));
    // Every end enables the page again, the end of polling included.
    EXPECT_TRUE(window->Reader(0).Page(MVP_MAIN)->isEnabled());
    EXPECT_TRUE(window->Reader(1).Page(MVP_MAIN)->isEnabled());
}

TEST_F(MainDlgPagesTest, MessagesOfARemovedReaderAreFreedLogLinesDroppedAndCommandsStillReported)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return window->Reader(0).pDevice->GetSerialNumber() == 1001; }));
    ASSERT_TRUE(Settled(*window, {0, 1}));
    // The serial number reaches the set with the next finished command.
    window->Reader(0).pDevice->PostCommand(window->Reader(0).pDevice->GetDetector(), 20);
    ASSERT_TRUE(WaitUntil([&]() { return !window->Reader(0).pDevice->IsBusy(); }));
    PumpPendingEvents(200, false);

    const HWND target = window->Reader(0).messageTarget;
    CNFC_Device* session = window->Reader(0).pDevice;
    QPointer<CRichEditChildDlg> removedPane = window->Reader(0).logPane;
    CRichEditChildDlg* remainingPane = window->Reader(1).logPane;
    const int reportedBefore = window->CommandsReported();
    {
        // A pumping wait of the window holds the removed set until it returns.
        CMirvaneMainDlg::WaitScope wait(window.get());
        readers.station->unplug(readers.docks[0]);
        ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1; }));

        auto line = std::make_unique<LOG_LINE_INFO>();
        line->text = "late line of a removed reader";
        EXPECT_TRUE(PostMessage(target, WM_MV_LOG_LINE, WPARAM(session), std::move(line)));
        auto command = std::make_unique<CNFC_Command>();
        command->device = session;
        command->code = 20;
        command->reportFlag = 1;
        EXPECT_TRUE(PostMessage(target, WM_MV_COMMAND_DONE, WPARAM(session), std::move(command)));
        auto procedure = std::make_unique<PROCEDURE_INFO>();
        procedure->finished = 1;
        EXPECT_TRUE(PostMessage(target, WM_MV_PROCEDURE, WPARAM(session), std::move(procedure)));
        PumpPendingEvents(200, false);

        ASSERT_FALSE(removedPane.isNull());
        removedPane->FlushLines();
        remainingPane->FlushLines();
        EXPECT_FALSE(removedPane->m_edit->toPlainText().contains("late line"));
        EXPECT_FALSE(remainingPane->m_edit->toPlainText().contains("late line"));
        EXPECT_TRUE(window->procedureRunning.empty());
    }
    EXPECT_EQ(window->CommandsReported(), reportedBefore + 1);
    ASSERT_EQ(window->commandReports.size(), size_t(1));
    EXPECT_EQ(window->commandReports[0].serial, 1001u);
    EXPECT_TRUE(window->commandReports[0].readerGone);
    EXPECT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0; }));
    EXPECT_TRUE(removedPane.isNull());
    EXPECT_EQ(window->ReaderList().m_Cells.value(0), "1");
}

TEST_F(MainDlgPagesTest, ClosingFlowsWithPollingAskOnceAndStopEveryReader)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1}));
    CNFC_Device* first = window->Reader(0).pDevice;
    CNFC_Device* second = window->Reader(1).pDevice;

    struct Case {
        bool poll0;
        bool poll1;
        bool procedure1;
        int answer;
        bool closes;
        QStringList asked;
        size_t stopped;
    };
    const Case cases[] = {
        {true, true, false, IDYES, true, {LoadStr(210)}, 2},
        {true, true, false, IDNO, false, {LoadStr(210)}, 0},
        {true, false, true, IDYES, true, {LoadStr(210)}, 1},
        {false, true, false, IDYES, true, {LoadStr(210)}, 1},
        {false, false, true, IDNO, false, {LoadStr(209)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.poll0 << c.poll1 << c.procedure1 << c.answer);
        window->polling.clear();
        window->stopped.clear();
        if (c.poll0)
            window->polling.insert(first);
        if (c.poll1)
            window->polling.insert(second);
        if (c.procedure1)
            second->StartProcedure(GOP_CALIBRATE, [second]() { second->AbortEvent().wait(20000); });
        folder.asked.clear();
        folder.answers = {c.answer};
        EXPECT_EQ(window->RunClosingFlow(), c.closes);
        EXPECT_EQ(folder.asked, c.asked);
        EXPECT_EQ(window->stopped.size(), c.stopped);
        if (c.closes) {
            EXPECT_FALSE(second->IsProcedureRunning());
        }
        // Clean up a procedure the "no" left running.
        second->Abort();
        window->WaitForSession(second, true, false);
    }
}

TEST_F(MainDlgPagesTest, TheEndOfTheSessionClosesAsAfterYesAndAsksNothing)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1}));
    CNFC_Device* first = window->Reader(0).pDevice;
    CNFC_Device* second = window->Reader(1).pDevice;
    window->polling = {first, second};
    second->StartProcedure(GOP_CALIBRATE, [second]() { second->AbortEvent().wait(20000); });
    folder.asked.clear();
    folder.answers = {IDNO, IDNO};   // a question would keep the window open

    window->CloseForSessionEnd(true);
    EXPECT_TRUE(WaitUntil([&]() { return !window->isVisible(); }));
    EXPECT_TRUE(folder.asked.isEmpty()) << folder.asked.join('|').toStdString();
    EXPECT_EQ(window->stopped.size(), size_t(2));
    EXPECT_FALSE(second->IsProcedureRunning());
    // A second signal after the close changes nothing.
    window->CloseForSessionEnd(true);
    PumpPendingEvents(50, false);
    EXPECT_TRUE(folder.asked.isEmpty());
}

TEST_F(MainDlgPagesTest, FlashTimerBelongsToItsReaderSetAcrossARemoval)
{
    SimulatedReaders readers(3);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1, 2}));
    auto colour = [](const MV_WND_ARRAY& set) {
        const auto& colours = set.progress->m_ardwGradientColors;
        return colours.isEmpty() ? COLORREF(0) : colours[0];
    };
    auto fail = [&](int reader) {
        EXPECT_TRUE(PostMessage(window->Reader(reader).messageTarget, WM_MV_EXCHANGE_FAILED, 0, 0));
    };
    // Reader 2 flashes, reader 0 goes within the flash: reader 2 (now 1) still turns green.
    // Reader 0 flashes and goes at once: no other bar turns red.
    fail(2);
    fail(0);
    PumpPendingEvents(50, false);
    ASSERT_EQ(colour(window->Reader(2)), COLORREF(0x0000FF));
    ASSERT_EQ(colour(window->Reader(0)), COLORREF(0x0000FF));
    CProgressCtrlX* middle = window->Reader(1).progress;
    readers.station->unplug(readers.docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2 && window->RemovedSetsPending() == 0; }));
    EXPECT_TRUE(WaitUntil([&]() { return colour(window->Reader(1)) == 0x3CA24E; }));
    PumpEventsFor(300, false);
    EXPECT_EQ(window->Reader(0).progress, middle);
    EXPECT_NE(colour(window->Reader(0)), COLORREF(0x0000FF));
    EXPECT_EQ(colour(window->Reader(1)), COLORREF(0x3CA24E));
}

TEST_F(MainDlgPagesTest, ArrivalAppendsANumberedRowAndAnUnknownRemovalOnlyRenumbers)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0}));

    // Grown beyond the design size: the new reader's windows are laid out like the others.
    window->resize(window->size() * 3 / 2);
    PumpPendingEvents(100, false);
    auto dock = readers.station->plugDock();
    auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
    SimDetectorIdentity identity;
    identity.serialNumber = 1002;
    auto detector = std::make_shared<SimDetector>(identity);
    tag->setFirmware(detector);
    dock->lay(tag);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2; }));
    EXPECT_EQ(window->ReaderList().m_Cells.value(2), "2");
    EXPECT_EQ(window->ReaderList().GetRowCount(), 2);
    EXPECT_TRUE(WaitUntil([&]() { return StateText(*window, 1) == LoadStr(163); }));
    EXPECT_EQ(window->Reader(1).PageCount(), MVP_COUNT);
    EXPECT_EQ(window->Reader(1).notice->geometry(), window->Reader(0).notice->geometry());
    EXPECT_EQ(window->Reader(1).logPane->geometry(), window->Reader(0).logPane->geometry());
    EXPECT_EQ(window->Reader(1).Page(MVP_MAIN)->geometry(), window->Reader(0).Page(MVP_MAIN)->geometry());
    EXPECT_GT(window->Reader(1).notice->width(), window->PageRect().width());

    READER_CHANGE unknown;
    unknown.path = window->Reader(1).path + "-gone";
    EXPECT_EQ(window->onMessage(WM_MV_READER_CHANGE, 0, LPARAM(static_cast<MessagePayload*>(&unknown))), 1);
    EXPECT_EQ(window->ReaderCount(), 2);
    EXPECT_EQ(window->RemovedSetsPending(), 0);
    EXPECT_EQ(window->ReaderList().m_Cells.value(0), "1");
    EXPECT_EQ(window->ReaderList().m_Cells.value(2), "2");
    // The same reader announced twice stays one row.
    READER_CHANGE again;
    again.info.path = window->Reader(1).path;
    window->onMessage(WM_MV_READER_CHANGE, 1, LPARAM(static_cast<MessagePayload*>(&again)));
    EXPECT_EQ(window->ReaderCount(), 2);
}

TEST_F(MainDlgPagesTest, TabBarIsKeptForAnotherReaderAndTheRadioTabFollowsOnlyTheSelectedOne)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0, 1}));
    PumpPendingEvents(200, false);
    auto setRadio = [&](int reader, bool read, uint32_t address) {
        auto lock = window->Reader(reader).pDevice->LockState();
        RADIO_SETTINGS& radio = window->Reader(reader).pDevice->State().radio;
        radio.setU8(RADIO_SETTINGS::RadioRead, read ? 1 : 0);
        radio.setU32(RADIO_SETTINGS::Address, address);
    };
    auto tabs = [&]() {
        QList<int> pages;
        for (int t = 0; t < window->Tabs().GetItemCount(); ++t)
            pages.append(int(window->Tabs().GetItemData(t)));
        return pages;
    };
    auto radioAnswer = [&](int reader) {
        auto command = std::make_unique<CNFC_Command>();
        command->device = window->Reader(reader).pDevice;
        command->code = 52;
        command->result = 1;
        PostMessage(window->Reader(reader).messageTarget, WM_MV_COMMAND_DONE, 0, std::move(command));
        PumpPendingEvents(100, false);
    };
    setRadio(0, true, 0);
    setRadio(1, true, 0);
    ASSERT_TRUE(ClickReader(*window, 0));
    window->Tabs().DeleteAllItems();
    window->RebuildTabs(&window->ReaderList());
    window->OnSelectPage(1, 2);   // page 4 of reader 0
    PumpPendingEvents(100, false);
    const QList<int> withoutRadio{0, 2, 4, 6, 11};
    ASSERT_EQ(tabs(), withoutRadio);

    // Reader 1 turns out to have a radio while reader 0 is selected: nothing changes.
    setRadio(1, true, 0x1234);
    radioAnswer(1);
    EXPECT_EQ(tabs(), withoutRadio);

    // Selecting reader 1 keeps the bar and the page index.
    window->ReaderList().FocusDataRowCell(1);
    window->RebuildTabs(&window->ReaderList());
    EXPECT_EQ(tabs(), withoutRadio);
    EXPECT_TRUE(window->Reader(1).Page(MVP_LOG)->isVisible());
    EXPECT_FALSE(window->Reader(0).Page(MVP_LOG)->isVisible());

    // Its radio answer now brings the radio tab, between firmware and saving.
    radioAnswer(1);
    EXPECT_EQ(tabs(), (QList<int>{0, 2, 4, 6, 8, 11}));
    EXPECT_FALSE(window->Reader(0).Page(MVP_LOG)->isVisible());
}

// The detector's radio answer comes after the technician chose a page and adds the radio tab:
// the bar is built anew, and the page chosen stays chosen and shown.
TEST_F(MainDlgPagesTest, TheChosenPageStaysChosenWhenTheRadioTabAppears)
{
    for (int chosen : {int(MVP_ALARMS), int(MVP_LOG), int(MVP_SAVE), int(MVP_MAIN)}) {
        SCOPED_TRACE(chosen);
        SimulatedReaders readers(1);
        auto window = MakeWindow(readers);
        ASSERT_TRUE(Settled(*window, {0}));
        ASSERT_TRUE(FirstReadsOver(*window));
        // The first click asks for the radio; its answer waits at the detector meanwhile.
        readers.detectors[0]->setGate(true);
        ASSERT_TRUE(ClickReader(*window, 0));
        ASSERT_TRUE(WaitUntil([&]() { return readers.detectors[0]->waitingAtGate(); }));
        CEnTabCtrl& tabs = window->Tabs();
        int tab = -1;
        for (int t = 0; t < tabs.GetItemCount(); ++t) {
            EXPECT_NE(int(tabs.GetItemData(t)), MVP_RADIO);
            if (int(tabs.GetItemData(t)) == chosen)
                tab = t;
        }
        ASSERT_GE(tab, 0);
        const QPoint at = tabs.GetItemRect(tab).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tabs.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&tabs, &press);
        ASSERT_TRUE(window->Reader(0).RawPage(chosen)->isVisible());

        readers.detectors[0]->setGate(false);
        auto hasRadioTab = [&]() {
            for (int t = 0; t < tabs.GetItemCount(); ++t) {
                if (int(tabs.GetItemData(t)) == MVP_RADIO)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(WaitUntil(hasRadioTab));
        ASSERT_TRUE(FirstReadsOver(*window));
        ASSERT_GE(tabs.GetCurSel(), 0);
        EXPECT_EQ(int(tabs.GetItemData(tabs.GetCurSel())), chosen);
        for (int p = 0; p < MVP_COUNT; ++p)
            EXPECT_EQ(window->Reader(0).RawPage(p)->isVisible(), p == chosen) << p;
    }
}

TEST_F(MainDlgPagesTest, ManufacturerModeShowsEveryTabKeepsThePageAndIsStored)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0}));
    PumpPendingEvents(200, false);
    {
        // Radio settings read, no radio.
        auto lock = window->Reader(0).pDevice->LockState();
        RADIO_SETTINGS& radio = window->Reader(0).pDevice->State().radio;
        radio.setU8(RADIO_SETTINGS::RadioRead, 1);
        radio.setU32(RADIO_SETTINGS::Address, 0);
        radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions, 0);
    }
    ASSERT_TRUE(ClickReader(*window, 0));
    window->Tabs().DeleteAllItems();
    window->RebuildTabs(&window->ReaderList());
    window->OnSelectPage(1, 1);   // page 2
    ASSERT_TRUE(window->Reader(0).Page(MVP_ALARMS)->isVisible());
    const struct {
        bool manufacturer;
        int tabs;
        int stored;
    } steps[] = {{true, MVP_COUNT, 1}, {false, 5, 0}};
    for (const auto& step : steps) {
        EXPECT_EQ(window->OnToggleManufacturer(), 1);
        EXPECT_EQ(bool(window->m_bManufacturer), step.manufacturer);
        EXPECT_EQ(window->Reader(0).pDevice->GetManufacturerMode(), step.manufacturer);
        EXPECT_EQ(window->Tabs().GetItemCount(), step.tabs);
        EXPECT_EQ(int(window->Tabs().GetItemData(window->Tabs().GetCurSel())), MVP_ALARMS);
        EXPECT_TRUE(window->Reader(0).Page(MVP_ALARMS)->isVisible());
        EXPECT_EQ(GetProfileInt("System", "Manufacturer", -1), step.stored);
        // The link-quality bar shows only in manufacturer mode, and there only with samples.
        window->UpdateLinkQuality();
        const double quality = window->Reader(0).pDevice->GetLinkQuality();
        EXPECT_EQ(window->LinkQualityBar().isVisible(), step.manufacturer && quality != -1.0);
    }
}

TEST_F(MainDlgPagesTest, LanguageChangeRunsTheClosingQuestionsAndNoPutsTheBoxBack)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(Settled(*window, {0}));
    QComboBox& box = window->LanguageBox();
    box.clear();
    box.addItem("Current", QVariant(uint(theApp.GetLanguageId())));
    box.addItem("German", QVariant(uint(0x407)));

    // The language already chosen: nothing happens.
    box.setCurrentIndex(0);
    window->OnSelchangeLanguage();
    EXPECT_TRUE(folder.asked.isEmpty());

    CNFC_Device* session = window->Reader(0).pDevice;
    session->StartProcedure(GOP_CALIBRATE, [session]() { session->AbortEvent().wait(20000); });
    folder.answers = {IDNO};
    box.setCurrentIndex(1);
    window->OnSelchangeLanguage();
    // The program would restart, not close: the question says so.
    EXPECT_EQ(folder.asked, QStringList{LoadStr(14300)});
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(GetProfileInt("System", "LanguageId", -1), -1);
    EXPECT_TRUE(session->IsProcedureRunning());
    session->Abort();
    window->WaitForSession(session, true, false);
}

}  // namespace
