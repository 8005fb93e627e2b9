// The main window against the simulated dock station: reader list, presence texts, removal
// (also in the middle of a page's wait), failed-exchange flash, tab rules, page selection,
// the next-reader shortcut, closing flows and link-quality bands.

#include "WorkbenchTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "link/NfcDevice.h"
#include "platform/Event.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/WorkbenchGrid.h"
#include "framework/ui/ControlHelpers.h"
#include "tests/support/TestScreens.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>

// Qt's window-system interface (qpa/qwindowsysteminterface.h, which Qt installs with its private
// headers only): a platform tells the application through it that a screen's geometry changed,
// as the X server does when the display shrinks. The tests' offscreen screens change no other way.
class QWindowSystemInterface {
public:
    static void handleScreenGeometryChange(QScreen* screen, const QRect& geometry, const QRect& available);
};

namespace {

constexpr int kWaitMs = 15000;

class MainDlgTest : public ::testing::Test {
protected:
    std::unique_ptr<CMirvaneMainDlg> MakeWindow(const SimulatedReaders& readers)
    {
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        auto window = std::make_unique<CMirvaneMainDlg>(options);
        window->show();
        return window;
    }

    static QString StateText(CMirvaneMainDlg& window, int row)
    {
        const QStringList& cells = window.ReaderList().m_Cells;
        return 2 * row + 1 < cells.size() ? cells[2 * row + 1] : QString();
    }

    static QList<int> TabPages(CMirvaneMainDlg& window)
    {
        QList<int> pages;
        for (int t = 0; t < window.Tabs().GetItemCount(); ++t)
            pages.append(int(window.Tabs().GetItemData(t)));
        return pages;
    }

    static bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
    {
        return PumpEventsFor(ms, false, done, 10);
    }

    // The row of a found detector: "found" until its identity is read, then its serial number.
    static bool Found(CMirvaneMainDlg& window, int row)
    {
        const QString text = StateText(window, row);
        if (text == LoadStr(163))
            return true;
        const DeviceIdentity identity = window.Reader(row).pDevice->GetIdentity();
        return identity.deviceInfoRead && text == QString::number(identity.serialNumber);
    }

    static bool AllFound(CMirvaneMainDlg& window)
    {
        for (int i = 0; i < window.ReaderCount(); ++i) {
            if (!Found(window, i))
                return false;
        }
        return window.ReaderCount() > 0;
    }

    TemporaryDataFolder folder;
};

TEST_F(MainDlgTest, TheReaderListShowsEachSerialNumberWithoutAClickAndWithWholeColumns)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    CGridCtrl& list = window->ReaderList();
    PumpPendingEvents(20, false);
    const QImage first = list.viewport()->grab().toImage();   // the list as it first shows
    ASSERT_TRUE(WaitUntil([&]() {
        for (int row : {0, 1}) {
            const DeviceIdentity identity = window->Reader(row).pDevice->GetIdentity();
            if (!identity.deviceInfoRead || StateText(*window, row) != QString::number(identity.serialNumber))
                return false;
        }
        return true;
    }));
    ASSERT_TRUE(FirstReadsOver(*window));
    // What is on the screen is what the cells say now.
    const QImage shown = list.viewport()->grab().toImage();
    EXPECT_NE(shown, first);
    EXPECT_EQ(shown, list.RenderClient());
    // The state column takes the width the list was laid out with, not a width of nothing.
    ASSERT_EQ(list.GetColumnCount(-1), 2);
    EXPECT_EQ(list.GetColumnWidth(0), 40);
    EXPECT_EQ(list.GetColumnWidth(1), std::max({40, list.GetClientRect().Width() - 60, list.NeededColumnWidth(1)}));
}

TEST_F(MainDlgTest, TwoDocksReachDetectorFoundAndUnplugRemovesEverythingOfThatReader)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_EQ(window->ReaderCount(), 2);
    EXPECT_EQ(window->ReaderList().m_Cells[0], "1");
    EXPECT_EQ(window->ReaderList().m_Cells[2], "2");
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(WaitUntil([&]() { return readers.Received(0, 46) && readers.Received(1, 46); }));

    // The technician clicks reader 0; its pages appear.
    ASSERT_TRUE(ClickReader(*window, 0));
    // The radio tab follows once GetRadio has answered with a radio.
    ASSERT_TRUE(FirstReadsOver(*window));
    const QList<int> expected = CMirvaneMainDlg::HasRadio(window->Reader(0)) ? QList<int>{0, 2, 4, 6, 8, 11}
                                                                               : QList<int>{0, 2, 4, 6, 11};
    EXPECT_EQ(TabPages(*window), expected);

    QPointer<CProgressCtrlX> removedBar = window->Reader(0).progress;
    QPointer<QLabel> removedNotice = window->Reader(0).notice;
    QPointer<CRichEditChildDlg> removedPane = window->Reader(0).logPane;
    QPointer<CMirvaneBaseDlg> removedPage = window->Reader(0).Page(0);
    const std::string remainingPath = window->Reader(1).path;
    readers.station->unplug(readers.docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1 && window->RemovedSetsPending() == 0; }));
    EXPECT_EQ(window->Reader(0).path, remainingPath);
    EXPECT_EQ(window->ReaderList().m_Cells.size(), 2);
    EXPECT_EQ(window->ReaderList().m_Cells.value(0), "1");
    EXPECT_TRUE(Found(*window, 0));
    EXPECT_EQ(window->ReaderList().GetRowCount(), 1);
    EXPECT_EQ(window->SelectedReader(), 0);
    EXPECT_TRUE(removedBar.isNull());
    EXPECT_TRUE(removedNotice.isNull());
    EXPECT_TRUE(removedPane.isNull());
    EXPECT_TRUE(removedPage.isNull());
    // The remaining reader is selected and shows its pages.
    EXPECT_FALSE(TabPages(*window).isEmpty());
    EXPECT_TRUE(window->Reader(0).Page(0)->isVisible());
}

// A window made before the one it replaces has gone: that one's going leaves the newer window
// hearing of its docks, pulled out and plugged in again.
TEST_F(MainDlgTest, AWindowThatGoesBeforeANewerOneLeavesItItsDocksComingAndGoing)
{
    SimulatedReaders olderReaders(1);
    auto older = MakeWindow(olderReaders);
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    older.reset();
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2 && AllFound(*window); }));
    readers.station->unplug(readers.docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1; })) << window->ReaderCount();
    EXPECT_EQ(window->Reader(0).path, readers.docks[1]->path());
    readers.station->plug(readers.docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2 && AllFound(*window); }));
    EXPECT_EQ(window->Reader(1).path, readers.docks[0]->path());
}

TEST_F(MainDlgTest, UnplugDuringAnExchangeWhileAPageWaitsDeletesTheSetOnlyAfterTheWait)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(WaitUntil([&]() { return !window->Reader(0).pDevice->IsBusy(); }));

    CNFC_Device* session = window->Reader(0).pDevice;
    QPointer<CMirvaneBaseDlg> page = window->Reader(0).Page(MVP_GRAPH);
    readers.detectors[0]->setGate(true);
    session->PostCommand(session->GetDetector(), 20);
    session->PostCommand(session->GetDetector(), 44);   // still queued when the reader goes
    ASSERT_TRUE(WaitUntil([&]() { return readers.detectors[0]->waitingAtGate(); }));

    QTimer::singleShot(0, [&]() { readers.station->unplug(readers.docks[0]); });
    // The exchange is let go once the window has heard of the removal.
    std::atomic<bool> opened{false};
    QTimer opener;
    opener.setInterval(1);
    QObject::connect(&opener, &QTimer::timeout, [&]() {
        if (opened || window->ReaderCount() != 1)
            return;
        opened = true;
        readers.detectors[0]->setGate(false);
    });
    opener.start();
    // The page's wait: the removal arrives while it pumps.
    window->WaitForSession(session, false, false);
    EXPECT_EQ(window->ReaderCount(), 1);
    // The set is out of the window but still alive: the waiting page may finish its handler.
    EXPECT_FALSE(page.isNull());
    EXPECT_GE(window->RemovedSetsPending(), 1);
    EXPECT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0 && opened; }));
    EXPECT_TRUE(page.isNull());
}

TEST_F(MainDlgTest, PresenceTextsFollowTheReaderFaults)
{
    SimulatedReaders readers(3);
    SimDockFaults silent;
    silent.silentReader = true;
    readers.docks[0]->setFaults(silent);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[1]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return StateText(*window, 1) == LoadStr(164) && Found(*window, 2); }));
    EXPECT_EQ(StateText(*window, 0), LoadStr(165));
    EXPECT_FALSE(readers.Received(1, 46));
}

TEST_F(MainDlgTest, FailedExchangeTurnsTheBarRedAndTheTimerGreenAgain)
{
    SimDetectorFaults corruptCrc;
    corruptCrc.corruptCrc = true;
    SimDetectorFaults neverReady;
    neverReady.neverReady = true;
    for (const SimDetectorFaults& faults : {corruptCrc, neverReady}) {
        SCOPED_TRACE(faults.corruptCrc ? "bad CRC" : "answer never ready");
        SimulatedReaders readers(1);
        readers.detectors[0]->setFaults(faults);
        auto window = MakeWindow(readers);
        CProgressCtrlX* bar = window->Reader(0).progress;
        ASSERT_TRUE(WaitUntil([&]() { return !bar->m_ardwGradientColors.isEmpty() && bar->m_ardwGradientColors[0] == 0x0000FF; }));
        readers.detectors[0]->setFaults({});
        EXPECT_TRUE(WaitUntil([&]() { return bar->m_ardwGradientColors[0] == 0x3CA24E; }));
    }
}

struct TabCase {
    bool manufacturer;
    bool radioRead;
    bool hasRadio;
    QList<int> tabs;
    bool getRadioPosted;
};

TEST_F(MainDlgTest, TabRulesByModeAndRadio)
{
    const TabCase cases[] = {
        {true, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
        {false, true, true, {0, 2, 4, 6, 8, 11}, false},
        {false, true, false, {0, 2, 4, 6, 11}, false},
        {false, false, false, {0, 2, 4, 6, 11}, true},
    };
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(ClickReader(*window, 0));
    MV_WND_ARRAY& set = window->Reader(0);
    // The window's own radio read would overwrite the radio each case sets.
    ASSERT_TRUE(FirstReadsOver(*window));
    for (const TabCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.manufacturer << c.radioRead << c.hasRadio);
        {
            auto lock = set.pDevice->LockState();
            RADIO_SETTINGS& radio = set.pDevice->State().radio;
            radio.setU8(RADIO_SETTINGS::RadioRead, c.radioRead ? 1 : 0);
            radio.setU32(RADIO_SETTINGS::Address, c.hasRadio ? 0x1234 : 0);
            // The radio page reads the OTAA block after GetRadio; its OTAA flag would give a
            // radio too, so each case sets it as well.
            radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions, 0);
        }
        window->m_bManufacturer = c.manufacturer;
        const int before = readers.CountReceived(0, 52);
        window->Tabs().DeleteAllItems();
        window->RebuildTabs(&window->ReaderList());
        EXPECT_EQ(TabPages(*window), c.tabs);
        // A second rebuild before the answer posts nothing more.
        window->Tabs().DeleteAllItems();
        window->RebuildTabs(&window->ReaderList());
        window->WaitForSession(set.pDevice, false, false);
        EXPECT_EQ(readers.CountReceived(0, 52) - before, c.getRadioPosted ? 1 : 0);
        ASSERT_TRUE(WaitUntil([&]() { return !set.radioRequested; }, 3000));
    }
}

TEST_F(MainDlgTest, SelectPageByShortcutTable)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(ClickReader(*window, 0));
    // A detector without a radio: five tabs. Set once the window's own radio reads are over,
    // which would give it its radio back.
    ASSERT_TRUE(FirstReadsOver(*window));
    {
        auto lock = window->Reader(0).pDevice->LockState();
        RADIO_SETTINGS& radio = window->Reader(0).pDevice->State().radio;
        radio.setU8(RADIO_SETTINGS::RadioRead, 1);
        radio.setU32(RADIO_SETTINGS::Address, 0);
        radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions, 0);
    }
    window->Tabs().DeleteAllItems();
    window->RebuildTabs(&window->ReaderList());
    ASSERT_EQ(window->Tabs().GetItemCount(), 5);
    struct Case {
        int current;
        WPARAM wParam;
        LPARAM lParam;
        int tab;
    };
    const Case cases[] = {
        {4, 0, 0, 0}, {1, 0, 0, 2}, {0, 1, 2, 2}, {3, 1, 5, 3}, {3, 1, -1, 3}, {3, 7, 0, 0},
    };
    for (const Case& c : cases) {
        window->Tabs().SetCurSel(c.current);
        EXPECT_EQ(window->OnSelectPage(c.wParam, c.lParam), 1);
        EXPECT_EQ(window->Tabs().GetCurSel(), c.tab) << c.current << " " << c.wParam << " " << c.lParam;
    }
    // F3 (position 2 of five tabs) shows page 4.
    window->OnSelectPage(1, 2);
    EXPECT_TRUE(window->Reader(0).Page(MVP_LOG)->isVisible());
    EXPECT_FALSE(window->Reader(0).Page(MVP_ALARMS)->isVisible());
}

TEST_F(MainDlgTest, NextDeviceWrapsAroundAndSkipsReadersWithoutDetector)
{
    SimulatedReaders readers(3);
    SimDockFaults noTag;
    noTag.noTag = true;
    readers.docks[1]->setFaults(noTag);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Found(*window, 0) && Found(*window, 2); }));
    // No reader is chosen at start: the search starts after reader 0.
    EXPECT_EQ(window->SelectedReader(), -1);
    window->OnNextDevice();
    EXPECT_EQ(window->SelectedReader(), 2);
    window->OnNextDevice();
    EXPECT_EQ(window->SelectedReader(), 0);
}

TEST_F(MainDlgTest, ClosingAsksOnceStopsEveryProcedureAndNoKeepsTheWindow)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(FirstReadsOver(*window));

    // Nothing runs: no question.
    EXPECT_TRUE(window->RunClosingFlow());
    EXPECT_TRUE(folder.asked.isEmpty());

    auto startProcedure = [](CNFC_Device* session) {
        session->StartProcedure(GOP_CALIBRATE, [session]() { session->AbortEvent().wait(20000); });
    };
    startProcedure(window->Reader(0).pDevice);
    startProcedure(window->Reader(1).pDevice);
    folder.answers = {IDNO};
    EXPECT_FALSE(window->RunClosingFlow());
    EXPECT_EQ(folder.asked, QStringList{LoadStr(209)});
    EXPECT_TRUE(window->Reader(0).pDevice->IsProcedureRunning());

    folder.asked.clear();
    folder.answers = {IDYES};
    EXPECT_TRUE(window->RunClosingFlow());
    EXPECT_EQ(folder.asked.size(), 1);
    EXPECT_FALSE(window->Reader(0).pDevice->IsProcedureRunning());
    EXPECT_FALSE(window->Reader(1).pDevice->IsProcedureRunning());
}

// The window system's close button is no input that the closing's wait drops: pressed again
// while the closing waits for a procedure to stop, it is that same closing, not a new one that
// asks again.
TEST_F(MainDlgTest, ACloseAskedForWhileTheClosingWaitsAsksNothingMore)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(FirstReadsOver(*window));
    CNFC_Device* session = window->Reader(0).pDevice;
    Event stopped;
    session->StartProcedure(GOP_CALIBRATE, [&stopped]() { stopped.wait(20000); });   // ends when let go, not at the abort

    int closes = 0;
    QTimer::singleShot(0, window.get(), [&]() {
        window->close();
        ++closes;
        stopped.set();
    });
    // A second question would be answered "Нет", and would keep the window.
    folder.answers = {IDYES, IDNO};
    EXPECT_TRUE(window->RunClosingFlow());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(folder.asked, QStringList{LoadStr(209)});
    EXPECT_FALSE(session->IsProcedureRunning());
}

// After start no reader is chosen: the detectors are found and read, yet no tab and no page
// show, and the page area holds the notice that asks for the detector's button, until the
// technician clicks a reader.
TEST_F(MainDlgTest, AfterStartNoPageShowsAndTheNoticeWaitsForAClickOnAReader)
{
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    ASSERT_TRUE(FirstReadsOver(*window));
    auto pageShown = [&]() {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            for (CMirvaneBaseDlg* page : window->Reader(i).RawPages()) {
                if (page->isVisible())
                    return true;
            }
        }
        return false;
    };
    EXPECT_EQ(window->SelectedReader(), -1);
    EXPECT_EQ(window->Tabs().GetItemCount(), 0);
    EXPECT_FALSE(pageShown());
    for (int i = 0; i < window->ReaderCount(); ++i) {
        QLabel* notice = window->Reader(i).notice;
        EXPECT_TRUE(notice->isVisible()) << i;
        EXPECT_EQ(notice->text(), QString::fromUtf8("Для начала работы с устройством, нажмите на нем кнопку!"));
    }

    ASSERT_TRUE(ClickReader(*window, 1));
    EXPECT_GT(window->Tabs().GetItemCount(), 0);
    EXPECT_TRUE(window->Reader(1).RawPage(MVP_MAIN)->isVisible());
    EXPECT_FALSE(window->Reader(0).RawPage(MVP_MAIN)->isVisible());
    EXPECT_TRUE(window->Reader(1).logPane->isVisible());
    for (int i = 0; i < window->ReaderCount(); ++i)
        EXPECT_FALSE(window->Reader(i).notice->isVisible()) << i;
}

// A reader plugged in before any was chosen chooses none either.
TEST_F(MainDlgTest, AReaderThatComesBeforeAnyWasChosenLeavesNoneChosen)
{
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return AllFound(*window); }));
    auto dock = readers.station->plugDock();
    auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
    tag->setFirmware(std::make_shared<SimDetector>(SimDetectorIdentity{}));
    dock->lay(tag);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2 && AllFound(*window); }));
    ASSERT_TRUE(FirstReadsOver(*window));
    EXPECT_EQ(window->SelectedReader(), -1);
    EXPECT_EQ(window->Tabs().GetItemCount(), 0);
}

// The window's frame lies within the available area of its screen, whatever the screen and the
// size it kept: the design size is larger than a laptop's screen, a kept size may come from a
// larger screen, and a window put where no screen is any longer goes onto one.
TEST_F(MainDlgTest, TheWindowsFrameLiesWithinItsScreen)
{
    struct Case {
        const char* what;
        const char* screen;   // where the window is put before it is shown; null: where it opens
        QPoint at;            // used with screen
        int keptWidth, keptHeight;   // the placement kept from before; 0: none
    } cases[] = {
        {"design size on the laptop", "Laptop", QPoint(100, 80), 0, 0},
        {"a kept size of a larger screen", nullptr, QPoint(), 2198, 1302},
        {"a kept size of a larger screen, on the laptop", "Laptop", QPoint(10, 10), 2198, 1302},
        {"a place where no screen is", "Laptop", QPoint(5000, 3000), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("cx"), c.keptWidth);
        WriteProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("cy"), c.keptHeight);
        SimulatedReaders readers(1);
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        CMirvaneMainDlg window(options);
        QScreen* laptop = nullptr;
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == QLatin1String("Laptop"))
                laptop = screen;
        }
        ASSERT_NE(laptop, nullptr) << "the tests' laptop screen is missing";
        QScreen* expected = QGuiApplication::primaryScreen();
        if (c.screen) {
            window.setScreen(laptop);
            window.move(laptop->geometry().topLeft() + c.at);
            // Put where no screen is, it goes onto the primary one.
            expected = c.at.x() >= 5000 ? QGuiApplication::primaryScreen() : laptop;
        }
        // The bench screen is larger than the design size: a window opened there keeps it.
        if (!c.screen && c.keptWidth == 0) {
            EXPECT_EQ(window.size(), window.DesignSize());
        }
        window.show();
        ASSERT_TRUE(WaitUntil([&]() { return window.PlacedOnScreen(); }));
        const QRect frame = window.frameGeometry();
        const QRect area = expected->availableGeometry();
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                          << " on " << area.width() << "x" << area.height() << " at " << area.x();
        EXPECT_LE(window.width(), std::max(c.keptWidth, window.DesignSize().width()));
        window.done(0);
    }
}

// While the program runs, a window that is not maximised follows its screen: moved onto the
// laptop's smaller screen with its close box beyond that screen's edge, and left on a screen
// whose area shrinks (a laptop leaves its docking monitor), it comes back within the screen.
TEST_F(MainDlgTest, TheWindowFollowsItsScreen)
{
    SimulatedReaders readers(1);
    MainDlgOptions options;
    options.backend = readers.station;
    options.timings = WindowTestTimings();
    CMirvaneMainDlg window(options);
    QScreen* bench = QGuiApplication::primaryScreen();
    QScreen* laptop = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String("Laptop"))
            laptop = screen;
    }
    ASSERT_NE(laptop, nullptr) << "the tests' laptop screen is missing";
    ASSERT_NE(bench, laptop);
    window.move(100, 80);
    window.show();
    ASSERT_TRUE(WaitUntil([&]() { return window.PlacedOnScreen(); }));
    ASSERT_EQ(window.size(), window.DesignSize());
    auto within = [&](QScreen* screen) {
        return window.windowHandle()->screen() == screen && screen->availableGeometry().contains(window.frameGeometry());
    };
    auto where = [&]() {
        const QRect frame = window.frameGeometry();
        return QStringLiteral("%1x%2 at %3,%4 on %5")
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.x())
            .arg(frame.y())
            .arg(window.windowHandle()->screen()->name())
            .toStdString();
    };

    // Onto the laptop, where the design size does not fit.
    window.move(laptop->geometry().topLeft() + QPoint(200, 150));
    EXPECT_TRUE(WaitUntil([&]() { return within(laptop); })) << where();

    // Back on the bench at the design size; then the bench's screen shrinks to the laptop's size.
    window.resize(window.DesignSize());
    window.move(100, 80);
    ASSERT_TRUE(WaitUntil([&]() { return within(bench) && window.size() == window.DesignSize(); })) << where();
    const QRect benchArea = bench->geometry();
    const auto restore = qScopeGuard([&]() {
        QWindowSystemInterface::handleScreenGeometryChange(bench, benchArea, benchArea);
        WaitUntil([&]() { return bench->geometry() == benchArea; });
    });
    const QRect shrunk(0, 0, testscreens::kLaptopWidth, testscreens::kLaptopHeight);
    QWindowSystemInterface::handleScreenGeometryChange(bench, shrunk, shrunk);
    EXPECT_TRUE(WaitUntil([&]() { return bench->availableGeometry() == shrunk && within(bench); })) << where();
    window.done(0);
}

TEST(LinkQualityTest, Bands)
{
    const std::pair<double, COLORREF> cases[] = {
        {1.0, 0x80FF80}, {0.81, 0x80FF80}, {0.8, 0x00FF00}, {0.61, 0x00FF00},
        {0.6, 0x4080FF}, {0.41, 0x4080FF}, {0.4, 0x0000FF}, {0.0, 0x0000FF},
    };
    for (const auto& [quality, colour] : cases)
        EXPECT_EQ(CMirvaneMainDlg::LinkQualityColour(quality), colour) << quality;
}

}  // namespace
