// The simulated bench seen from the running program: each command shows as the hardware change
// it stands for (the reader list changes, the notice for an empty dock shows), a detector keeps
// what the program wrote to it while it lay in the box, the bench window's buttons act as the
// commands do, and nothing of it exists on real docks (no window, no shortcut, no socket).

#include "WorkbenchTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "sim/SimBench.h"
#include "workbench/Bench.h"
#include "workbench/BenchWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocalSocket>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 20000;

bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    return PumpEventsFor(ms, false, done, 10);
}

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench = std::make_shared<SimBench>(2);
        InstallBench([bench = bench](const std::string& command) { return bench->execute(command); });
    }

    void TearDown() override
    {
        window.reset();
        InstallBench({});
    }

    void OpenWindow()
    {
        MainDlgOptions options;
        options.backend = bench->station();
        options.timings = WindowTestTimings();
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->show();
    }

    QString StateText(int row) const
    {
        const QStringList& cells = window->ReaderList().m_Cells;
        return 2 * row + 1 < cells.size() ? cells[2 * row + 1] : QString();
    }

    // The reader rows' texts as they stand once every reader has settled on them.
    bool Rows(const QStringList& texts) const
    {
        if (window->ReaderCount() != texts.size())
            return false;
        for (int row = 0; row < texts.size(); ++row) {
            if (StateText(row) != texts[row])
                return false;
        }
        return true;
    }

    static void Do(const QString& command)
    {
        const BenchAnswer answer = RunBenchCommand(command);
        ASSERT_TRUE(answer.ok) << command.toStdString() << ": " << answer.text.toStdString();
    }

    TemporaryDataFolder folder;
    std::shared_ptr<SimBench> bench;
    std::unique_ptr<CMirvaneMainDlg> window;
};

TEST_F(BenchTest, EachCommandShowsAsTheHardwareChangeItStandsFor)
{
    OpenWindow();
    const QString empty = LoadStr(164);
    ASSERT_TRUE(WaitUntil([&]() { return Rows({"1001", "1002"}); }));

    // A detector laid in place of another shows when the program reads it next, as the
    // technician's read on the device page does.
    struct Step {
        const char* command;
        int readRow;   // -1: nothing read; the program sees the change by itself
        QStringList rows;
    };
    const Step steps[] = {
        {"swap 1 2002", 0, {"2002", "1002"}},
        {"lift 2", -1, {"2002", "1002"}},      // found once, the detector stays until a read fails
        {"unplug 2", -1, {"2002"}},
        {"plug 2", -1, {"2002", empty}},       // the dock answers, nothing lies on it
        {"lay 2 2003", -1, {"2002", "2003"}},  // its presence monitor finds it
        {"add", -1, {"2002", "2003", empty}},
        {"lay 3 2005", -1, {"2002", "2003", "2005"}},
        {"swap 1 1001", 0, {"1001", "2003", "2005"}},
    };
    for (const Step& step : steps) {
        Do(step.command);
        if (step.readRow >= 0) {
            window->Reader(step.readRow).Page(MVP_MAIN);
            window->Reader(step.readRow).pDevice->PostCommandAgain(window->Reader(step.readRow).pDevice->GetDetector(), NfcCmd::GetDeviceInfo);
        }
        EXPECT_TRUE(WaitUntil([&]() { return Rows(step.rows); }))
            << step.command << ": " << window->ReaderList().m_Cells.join('|').toStdString();
    }

    // A refused command changes nothing the program sees.
    const BenchAnswer refused = RunBenchCommand("lay 1 2003");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.startsWith("error: 2003 lies on dock 2 already")) << refused.text.toStdString();
    EXPECT_TRUE(WaitUntil([&]() { return SessionsAtRest(SessionsOf(*window)); }));
    EXPECT_TRUE(Rows({"1001", "2003", "2005"}));
}

TEST_F(BenchTest, AnAddedDockShowsTheNoticeUntilADetectorIsLaidOnIt)
{
    OpenWindow();
    ASSERT_TRUE(WaitUntil([&]() { return Rows({"1001", "1002"}); }));
    Do("add");
    ASSERT_TRUE(WaitUntil([&]() { return Rows({"1001", "1002", LoadStr(164)}); }));
    ASSERT_TRUE(ClickReader(*window, 2));
    EXPECT_TRUE(WaitUntil([&]() { return window->Tabs().GetItemCount() == 0 && window->Reader(2).notice->isVisible(); }));
    Do("lay 3 2001");
    EXPECT_TRUE(WaitUntil([&]() {
        return Rows({"1001", "1002", "2001"}) && window->Tabs().GetItemCount() > 0 && !window->Reader(2).notice->isVisible();
    }));
}

TEST_F(BenchTest, ADetectorKeepsWhatTheProgramWroteWhileItLayInTheBox)
{
    OpenWindow();
    ASSERT_TRUE(WaitUntil([&]() { return Rows({"1001", "1002"}); }));
    auto swapAndRead = [&](const char* command, const char* serial) {
        Do(command);
        window->Reader(0).Page(MVP_MAIN);
        window->Reader(0).pDevice->PostCommandAgain(window->Reader(0).pDevice->GetDetector(), NfcCmd::GetDeviceInfo);
        return WaitUntil([&]() { return Rows({serial, "1002"}); });
    };
    ASSERT_TRUE(swapAndRead("swap 1 2002", "2002"));
    CNFC_Device* session = window->Reader(0).pDevice;
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::SetLogTimeOut, QByteArray(1, char(42))));
    // Done, answer and all, before the detector is lifted (lifted while its answer is awaited,
    // the write would go again to the next one laid).
    ASSERT_TRUE(WaitUntil([&]() {
        return bench->detector(2002)->detector()->identity().logPeriod == 42 && SessionsAtRest(SessionsOf(*window));
    }));

    // Into the box, another detector on the dock, then back: the program reads it anew.
    ASSERT_TRUE(swapAndRead("swap 1 2001", "2001"));
    EXPECT_NE(bench->detector(2001)->detector()->identity().logPeriod, 42);
    {
        auto lock = session->LockState();
        EXPECT_NE(session->State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout), 42);
    }
    ASSERT_TRUE(swapAndRead("swap 1 2002", "2002"));
    auto lock = session->LockState();
    EXPECT_EQ(session->State().baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout), 42);
}

// The list of a bench, for comparing two.
std::string Listing(SimBench& bench)
{
    return bench.execute("list");
}

TEST_F(BenchTest, TheBenchWindowsButtonsActAsTheCommandsDo)
{
    CBenchWindow* shown = OpenBenchWindow(nullptr);
    ASSERT_NE(shown, nullptr);
    std::unique_ptr<CBenchWindow> owned(shown);
    CBenchWindow& w = *shown;
    EXPECT_EQ(w.windowTitle(), LoadStr(14330));
    SimBench commands(2);   // the same bench, driven by the commands themselves

    struct Click {
        int dock;
        const char* detector;
        QPushButton* (CBenchWindow::*button)() const;
        const char* command;
    };
    const Click clicks[] = {
        {1, "", &CBenchWindow::LiftButton, "lift 1"},
        {1, "2002", &CBenchWindow::LayButton, "lay 1 2002"},
        {2, "2004", &CBenchWindow::SwapButton, "swap 2 2004"},
        {2, "", &CBenchWindow::UnplugButton, "unplug 2"},
        {2, "", &CBenchWindow::PlugButton, "plug 2"},
        {1, "", &CBenchWindow::AddButton, "add"},
        {3, "1001", &CBenchWindow::LayButton, "lay 3 1001"},
    };
    for (const Click& click : clicks) {
        w.SelectDock(click.dock);
        w.SelectDetector(click.detector);
        QPushButton* button = (w.*click.button)();
        ASSERT_TRUE(button->isEnabled()) << click.command;
        button->click();
        EXPECT_EQ(w.LastAnswer().toStdString(), commands.execute(click.command)) << click.command;
        EXPECT_EQ(Listing(*bench), Listing(commands)) << click.command;
    }

    // The window shows the bench as it is now, and offers only what can be done.
    auto* docks = w.findChildren<QTableWidget*>().value(0);
    ASSERT_NE(docks, nullptr);
    ASSERT_EQ(docks->rowCount(), 3);
    EXPECT_EQ(docks->item(2, 2)->text(), "1001");
    EXPECT_EQ(docks->item(1, 1)->text(), LoadStr(14338));
    w.SelectDock(1);
    w.SelectDetector("2001");
    EXPECT_FALSE(w.LayButton()->isEnabled());   // 2002 lies there
    EXPECT_TRUE(w.SwapButton()->isEnabled());
    EXPECT_FALSE(w.PlugButton()->isEnabled());
    w.SelectDetector("2004");                   // lies on dock 2
    EXPECT_FALSE(w.SwapButton()->isEnabled());

    // Escape pressed in its lists closes it, as any small tool window.
    w.show();
    ASSERT_TRUE(w.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(docks, &escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(BenchTest, TheSocketAnswersOneCommandAndWhatItDoesShowsInTheProgram)
{
    qunsetenv(BenchSocketVariable);   // the data folder's socket
    BenchServer server;
    ASSERT_TRUE(server.Start(folder.dir.path()));
    const QString path = BenchSocketPath(folder.dir.path());
    EXPECT_EQ(QFileInfo(path).fileName(), BenchSocketName);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.dir.path()).absoluteFilePath());

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(WaitUntil([&]() { return client.state() == QLocalSocket::ConnectedState; }));
    client.write("lift 2\n");
    QByteArray answer;
    ASSERT_TRUE(WaitUntil([&]() {
        answer += client.readAll();
        return client.state() == QLocalSocket::UnconnectedState;
    }));
    answer += client.readAll();
    EXPECT_EQ(answer, "1002 lifted off dock 2 into the box\n");
    EXPECT_EQ(bench->dock(2)->tag(), nullptr);
}

TEST_F(BenchTest, NothingOfTheBenchExistsOnRealDocks)
{
    OpenWindow();
    auto hasShortcut = [&]() {
        for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
            if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasShortcut());
    window.reset();

    InstallBench({});   // as on real docks: the station's factory never ran
    OpenWindow();
    EXPECT_FALSE(hasShortcut());
    EXPECT_EQ(OpenBenchWindow(window.get()), nullptr);
    BenchServer server;
    EXPECT_FALSE(server.Start(folder.dir.path()));
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(QFileInfo::exists(BenchSocketPath(folder.dir.path())));
    const BenchAnswer answer = RunBenchCommand("list");
    EXPECT_FALSE(answer.ok);
}

} // namespace
