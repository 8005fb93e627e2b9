// The simulated bench seen from the running program: each command shows as the hardware change
// it stands for (the reader list changes, the notice for an empty dock shows), a detector keeps
// what the program wrote to it while it lay in the box, the bench window's buttons act as the
// commands do and its lists hold every dock and detector of the bench, and nothing of it exists on real docks (no window, no shortcut, no socket). The
// control socket takes the place only of a stale socket, and reads its lines strictly.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "link/CommandCatalogue.h"
#include "sim/SimBench.h"
#include "simbench/Bench.h"
#include "simbench/BenchTool.h"
#include "simbench/BenchWindow.h"
#include "tests/framework/core/TestLocale.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocalSocket>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableWidget>

#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
        InstallBench(bench);
    }

    void TearDown() override
    {
        window.reset();
        InstallBench(nullptr);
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

// The window shows the bench's own listing: every dock and every detector, in its order, with
// its place, whatever the words of the list's text.
TEST_F(BenchTest, TheBenchWindowListsEveryDockAndDetectorOfTheBench)
{
    CBenchWindow* shown = OpenBenchWindow(nullptr);
    ASSERT_NE(shown, nullptr);
    std::unique_ptr<CBenchWindow> owned(shown);
    const QList<QTableWidget*> tables = shown->findChildren<QTableWidget*>();
    ASSERT_EQ(tables.size(), 2);
    QTableWidget* docks = tables[0];
    QTableWidget* detectors = tables[1];
    for (const char* command : {"", "swap 1 2005", "lift 2", "unplug 2", "add", "lay 3 1002"}) {
        SCOPED_TRACE(command);
        if (*command)
            Do(command);
        shown->Refresh();
        const SimBenchListing listing = bench->listing();
        ASSERT_EQ(docks->rowCount(), int(listing.docks.size()));
        for (int row = 0; row < docks->rowCount(); ++row) {
            const SimBenchListing::Dock& dock = listing.docks[size_t(row)];
            EXPECT_EQ(docks->item(row, 0)->text(), QString::number(dock.number));
            EXPECT_EQ(docks->item(row, 1)->text(), LoadStr(dock.plugged ? 14338 : 14339));
            EXPECT_EQ(docks->item(row, 2)->text(), dock.detector ? QString::number(*dock.detector) : "—");
        }
        ASSERT_EQ(detectors->rowCount(), int(listing.detectors.size()));
        for (int row = 0; row < detectors->rowCount(); ++row) {
            const SimBenchListing::Detector& detector = listing.detectors[size_t(row)];
            EXPECT_EQ(detectors->item(row, 0)->text(), QString::number(detector.serialNumber));
            EXPECT_EQ(detectors->item(row, 1)->text(),
                      detector.dock ? FillPlaceholders(LoadStr(14340), {QString::number(detector.dock)}) : LoadStr(14341));
            EXPECT_FALSE(detectors->item(row, 2)->text().isEmpty());
        }
    }
    EXPECT_EQ(docks->item(1, 1)->text(), LoadStr(14339));   // dock 2 unplugged
    EXPECT_EQ(detectors->item(6, 1)->text(), FillPlaceholders(LoadStr(14340), {"1"}));   // 2005 on dock 1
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

// The bench window's answer line speaks the program's language: every answer its buttons can
// get, each line of it, through the string table (and a language file, as every text).
TEST_F(BenchTest, TheBenchWindowsAnswerLineIsInTheProgramsLanguage)
{
    struct Case {
        const char* answer;
        const char* shown;
    };
    const Case cases[] = {
        {"1001 lifted off dock 1 into the box\n2002 laid on dock 1",
         "1001 снят с док-станции 1 и убран в коробку\n2002 положен на док-станцию 1"},
        {"dock 2 unplugged", "Док-станция 2 отключена"},
        {"dock 2 plugged in", "Док-станция 2 подключена"},
        {"dock 3 plugged in, empty", "Док-станция 3 подключена, на ней ничего нет"},
        {"error: there is no dock 7", "Нет док-станции 7"},
        {"error: nothing lies on dock 1", "На док-станции 1 ничего нет"},
        {"error: there is no detector 2999", "Нет прибора 2999"},
        {"error: 2002 lies on dock 1 already", "2002 уже лежит на док-станции 1"},
        {"error: 1002 lies on dock 2; lift it first, or swap", "1002 лежит на док-станции 2: сначала снимите его или замените"},
        {"error: dock 2 is unplugged already", "Док-станция 2 уже отключена"},
        {"error: dock 2 is plugged in already", "Док-станция 2 уже подключена"},
        {"error: there is no dock 9; \"add\" plugs in a new one", "Нет док-станции 9: новую подключает «Добавить док-станцию»"},
        {"error: the program serves no simulated docks", "Программа работает не на стенде"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBenchWindow::TranslatedAnswer(QString::fromUtf8(c.answer)).toStdString(), c.shown) << c.answer;

    // In the window: a command done, and one refused because the bench changed under it.
    CBenchWindow* shown = OpenBenchWindow(nullptr);
    ASSERT_NE(shown, nullptr);
    std::unique_ptr<CBenchWindow> owned(shown);
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    shown->SelectDock(1);
    shown->LiftButton()->click();
    EXPECT_EQ(shown->ShownAnswer(), "1001 снят с док-станции 1 и убран в коробку");
    shown->SelectDock(2);
    Do("lift 2");   // scripts/bench, before the window reads the bench again
    shown->LiftButton()->click();
    EXPECT_EQ(shown->LastAnswer(), "error: nothing lies on dock 2");
    EXPECT_EQ(shown->ShownAnswer(), "На док-станции 2 ничего нет");
    EXPECT_FALSE(shown->ShownAnswer().contains(latin));
}

// A client of the control socket, driven from the test's event loop (the server answers from
// it too).
class ControlClient {
public:
    void Open(const QString& path) { m_socket.connectToServer(path); }
    bool Connect(const QString& path)
    {
        Open(path);
        return WaitUntil([&]() { return m_socket.state() == QLocalSocket::ConnectedState; });
    }
    void Send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Tells the server that nothing more comes (as scripts/bench does).
    void EndSending()
    {
        m_socket.flush();
        ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    }
    // Waits until at least `size` bytes came, or the server closed the connection.
    QByteArray Answer(qsizetype size)
    {
        WaitUntil([&]() {
            m_answer += m_socket.readAll();
            return m_answer.size() >= size || m_socket.state() == QLocalSocket::UnconnectedState;
        });
        return m_answer;
    }
    bool WaitForClose()
    {
        return WaitUntil([&]() {
            m_answer += m_socket.readAll();
            return m_socket.state() == QLocalSocket::UnconnectedState;
        });
    }
    QByteArray Received()
    {
        m_answer += m_socket.readAll();
        return m_answer;
    }

private:
    QLocalSocket m_socket;
    QByteArray m_answer;
};

// Makes a socket file at the path that no program answers on: what a program that was killed
// leaves behind.
bool MakeStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(fd, 1) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// The warnings a piece of the test logged.
class LoggedWarnings {
public:
    LoggedWarnings() { s_lines.clear(); m_previous = qInstallMessageHandler(&Take); }
    ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
    const QStringList& Lines() const { return s_lines; }

private:
    static void Take(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            s_lines.append(text);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// What lies at the socket's path: only a stale socket is replaced; a file, a folder, a link and
// the socket of a program that answers on it stay as they are, the reason is logged naming the
// path, and the program runs without a bench control. A missing folder is said as such.
TEST_F(BenchTest, TheControlSocketTakesThePlaceOnlyOfAStaleSocket)
{
    struct Case {
        const char* name;
        const char* path;                                   // below the test's folder
        std::function<bool(const QString& path)> prepare;   // what lies there first
        bool listens;
        const char* why;                                    // part of the logged reason
    };
    BenchServer live;   // another program's bench control
    const Case cases[] = {
        {"nothing there", "control", [](const QString&) { return true; }, true, nullptr},
        {"a stale socket", "stale", &MakeStaleSocket, true, nullptr},
        {"an existing file", "notes.txt",
         [](const QString& path) {
             QFile notes(path);
             return notes.open(QIODevice::WriteOnly) && notes.write("my notes\n") == 9;
         },
         false, "it is a file, not a socket"},
        {"a folder", "folder", [](const QString& path) { return QDir().mkdir(path); }, false, "it is a folder"},
        {"a symbolic link", "link",
         [this](const QString& path) { return QFile::link(folder.dir.filePath("Mirvane.ini"), path); }, false,
         "it is a symbolic link"},
        {"a live socket", "live",
         [&live](const QString& path) {
             qputenv(BenchSocketVariable, QFile::encodeName(path));
             return live.Start(QString());
         },
         false, "a running program answers on the socket there"},
        {"a missing folder", "none/control", [](const QString&) { return true; }, false, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.dir.filePath(QString::fromUtf8(c.path));
        ASSERT_TRUE(c.prepare(path));
        const QFileInfo before(path);
        const QByteArray content = before.isFile() ? [&path]() { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }() : QByteArray();
        qputenv(BenchSocketVariable, QFile::encodeName(path));
        std::optional<BenchServer> server;
        server.emplace();
        LoggedWarnings log;
        EXPECT_EQ(server->Start(folder.dir.path()), c.listens) << server->Failure().toStdString();
        EXPECT_EQ(server->IsListening(), c.listens);
        if (c.listens) {
            EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join('|').toStdString();
            ControlClient client;
            ASSERT_TRUE(client.Connect(path));
            client.Send("list\n");
            EXPECT_TRUE(client.Answer(4).startsWith("dock 1: plugged in"));
            server.reset();
            EXPECT_FALSE(QFileInfo::exists(path));   // its own socket goes with it
            continue;
        }
        ASSERT_EQ(log.Lines().size(), 1);
        EXPECT_EQ(log.Lines()[0], server->Failure());
        EXPECT_TRUE(log.Lines()[0].contains(path)) << log.Lines()[0].toStdString();
        EXPECT_TRUE(log.Lines()[0].contains(QString::fromUtf8(c.why))) << log.Lines()[0].toStdString();
        server.reset();
        // Left as it was.
        const QFileInfo after(path);
        EXPECT_EQ(after.exists(), before.exists());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        if (before.isFile() && !before.isSymLink()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), content);
        }
    }
    // The other program's bench still answers, on its own socket.
    ControlClient client;
    ASSERT_TRUE(client.Connect(folder.dir.filePath("live")));
    client.Send("lift 1\n");
    EXPECT_EQ(client.Answer(36), "1001 lifted off dock 1 into the box\n");
}

// A program removes its socket at its end only while it is its own: one that took the path
// after the file was removed stays, and answers.
TEST_F(BenchTest, AProgramsEndLeavesTheSocketThatTookItsPlace)
{
    const QString path = folder.dir.filePath("control");
    qputenv(BenchSocketVariable, QFile::encodeName(path));
    std::optional<BenchServer> first;
    first.emplace();
    ASSERT_TRUE(first->Start(QString()));
    ASSERT_TRUE(QFile::remove(path));
    BenchServer second;
    ASSERT_TRUE(second.Start(QString()));
    first.reset();
    ControlClient client;
    ASSERT_TRUE(client.Connect(path));
    client.Send("list\n");
    EXPECT_TRUE(client.Answer(4).startsWith("dock 1: plugged in"));
}

// The control socket's lines: each ends with CR, LF or CR LF and is answered in order on its
// connection; a line over the limit is refused whole, nothing of it done; a connection that
// sends nothing is closed after the idle time; a concentration reads the same under a
// decimal-comma locale.
TEST_F(BenchTest, TheControlSocketAnswersEveryLineInOrder)
{
    const QByteArray lifted1 = "1001 lifted off dock 1 into the box\n";
    const QByteArray laid1 = "2002 laid on dock 1\n";
    const QByteArray tooLong = "error: the line is longer than 4096 bytes; nothing of it was done\n";
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArray answer;       // all of what comes back
        bool dock1Empty;         // afterwards
        const char* locale = "C";
    };
    const Case cases[] = {
        {"two lines", "lift 1\nlay 1 2002\n", lifted1 + laid1, false},
        {"CR", "lift 1\r", lifted1, true},
        {"CR LF", "lift 1\r\nlay 1 2002\r\n", lifted1 + laid1, false},
        {"LF, CR and CR LF in pieces", "lift 1\rlay 1 2002\nlift 1\r\n",
         lifted1 + laid1 + "2002 lifted off dock 1 into the box\n", true},
        {"an empty line", "\n", "error: no command; \"help\" lists them\n", false},
        {"the longest", "lift 1" + QByteArray(kBenchLongestLine - 6, ' ') + "\n", lifted1, true},
        {"over-long", "lift 1" + QByteArray(kBenchLongestLine, ' ') + "junk\nlift 2\n",
         tooLong + "1002 lifted off dock 2 into the box\n", false},
        {"a megabyte", QByteArray(1 << 20, 'x') + "\nlift 1\n", tooLong + lifted1, true},
        {"12.5 under ru_RU", "gas 1 CO 12.5\n", "1001 on dock 1 in 12.5 CO\n", false, kCommaLocale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench = std::make_shared<SimBench>(2);
        InstallBench(bench);
        ScopedCLocale locale(c.locale);
        ASSERT_TRUE(locale.ok()) << c.locale << " is missing: scripts/test generates it";
        const QString path = folder.dir.filePath("control");
        qputenv(BenchSocketVariable, QFile::encodeName(path));
        BenchServer server;
        ASSERT_TRUE(server.Start(QString()));
        ControlClient client;
        ASSERT_TRUE(client.Connect(path));
        // Sent in pieces of every size the line ends can fall between.
        for (qsizetype at = 0; at < c.sent.size();) {
            const qsizetype piece = std::min<qsizetype>(c.sent.size() - at, at < 64 ? 1 : 65536);
            client.Send(c.sent.mid(at, piece));
            QCoreApplication::processEvents();   // the server may read it alone
            at += piece;
        }
        const QByteArray answer = client.Answer(c.answer.size());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(bench->dock(1)->tag() == nullptr, c.dock1Empty);
        // Nothing more comes: the client says so, and the connection ends with nothing more.
        client.EndSending();
        EXPECT_TRUE(client.WaitForClose());
        EXPECT_EQ(client.Received().size(), answer.size());
        if (c.locale == kCommaLocale) {
            EXPECT_DOUBLE_EQ(bench->detector(1001)->testGas()[1], 12.5);
        }
    }
}

// A connection that sends nothing, or stops within a line, is closed after the idle time with
// nothing done; connections beyond the bound are told so and closed, and a place that comes
// free is taken again.
TEST_F(BenchTest, TheControlSocketClosesIdleConnectionsAndBoundsThem)
{
    BenchControlTimings timings;
    timings.idleMs = 100;
    timings.connections = 2;
    const QString path = folder.dir.filePath("control");
    qputenv(BenchSocketVariable, QFile::encodeName(path));
    std::optional<BenchServer> server;
    server.emplace(timings);
    ASSERT_TRUE(server->Start(QString()));

    ControlClient silent;
    ASSERT_TRUE(silent.Connect(path));
    EXPECT_TRUE(silent.WaitForClose());
    EXPECT_EQ(silent.Received(), QByteArray());
    ControlClient halfLine;
    ASSERT_TRUE(halfLine.Connect(path));
    halfLine.Send("lift 1");
    EXPECT_TRUE(halfLine.WaitForClose());
    EXPECT_EQ(halfLine.Received(), QByteArray());
    EXPECT_NE(bench->dock(1)->tag(), nullptr);
    ASSERT_TRUE(WaitUntil([&]() { return server->Connections() == 0; }));

    // Two are served at once (with an idle time that none of them reaches here).
    server.reset();
    timings.idleMs = 60000;
    server.emplace(timings);
    ASSERT_TRUE(server->Start(QString()));
    ControlClient first, second, third;
    ASSERT_TRUE(first.Connect(path));
    ASSERT_TRUE(second.Connect(path));
    ASSERT_TRUE(WaitUntil([&]() { return server->Connections() == 2; }));
    third.Open(path);
    EXPECT_TRUE(third.WaitForClose());
    EXPECT_EQ(third.Received(), "error: the bench serves 2 connections already; try again\n");
    first.Send("lift 1\n");
    EXPECT_EQ(first.Answer(36), "1001 lifted off dock 1 into the box\n");
    first.EndSending();
    ASSERT_TRUE(first.WaitForClose());
    ASSERT_TRUE(WaitUntil([&]() { return server->Connections() == 1; }));
    ControlClient fourth;
    ASSERT_TRUE(fourth.Connect(path));
    fourth.Send("lift 2\n");
    EXPECT_EQ(fourth.Answer(36), "1002 lifted off dock 2 into the box\n");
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

    InstallBench(nullptr);   // as on real docks: the station's factory never ran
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
