// Real processes: the single instance across two processes (and a lock that cannot be made,
// on folders and file systems that refuse it), and the built program started offscreen with
// two simulated docks.

#include "framework/core/LanguageTable.h"
#include "tests/support/PrivateMount.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/MessageBox.h"
#include "workbench/SingleInstance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Helper()
{
    return qEnvironmentVariable("MIRVANE_INSTANCE_HELPER");
}

// Starts a holder and waits for it to own the instance.
bool StartHolder(QProcess& holder, const QString& mode, const QString& folder, const QString& name = QString())
{
    QStringList arguments{mode, folder};
    if (!name.isNull())
        arguments += {QStringLiteral("-"), name};
    holder.start(Helper(), arguments);
    if (!holder.waitForStarted(10000))
        return false;
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(20000))
            return false;
    }
    return holder.readLine().trimmed() == "first";
}

QStringList Lines(const QByteArray& output)
{
    return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
}

QStringList RunStart(const QString& folder, const QString& answer, const QString& name = QString())
{
    QStringList arguments{"start", folder, answer};
    if (!name.isNull())
        arguments.append(name);
    QProcess start;
    start.start(Helper(), arguments);
    start.waitForFinished(30000);
    return Lines(start.readAllStandardOutput());
}

// A start that could not make its lock told the user so, naming the folder and the system's
// reason, asked nothing and ended.
void ExpectToldWhy(const QStringList& lines, const QString& folder, int reason)
{
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("told: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QDir::toNativeSeparators(folder))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(SystemErrorText(reason))) << lines[0].toStdString() << " / "
                                                           << SystemErrorText(reason).toStdString();
    EXPECT_EQ(lines[1], "Unavailable");
}

TEST(SingleInstanceProcessTest, ASecondStartWhileTheFirstAnswersEndsQuietly)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold", folder.path()));
    EXPECT_EQ(RunStart(folder.path(), "no"), QStringList{"OtherAnswered"});
    ASSERT_TRUE(holder.waitForReadyRead(5000) || holder.canReadLine());
    EXPECT_EQ(holder.readLine().trimmed(), "raised");
    holder.kill();
    holder.waitForFinished();
}

// An instance that is ending but still finishing its work on the detectors answers so: the
// later start says why it does not start, instead of ending without a word.
TEST(SingleInstanceProcessTest, ASecondStartWhileTheFirstFinishesSaysSoAndEnds)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold-finishing", folder.path()));
    const QStringList lines = RunStart(folder.path(), "yes");
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("told: ") + LoadStr(14305));
    EXPECT_EQ(lines[1], "OtherAnswered");
    EXPECT_EQ(holder.state(), QProcess::Running);
    holder.kill();
    holder.waitForFinished();
}

TEST(SingleInstanceProcessTest, AStaleLockDoesNotBlock)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(RunStart(folder.path(), "no"), QStringList{"First"});
}

// A start that is ended, or loses its power, between making its lock file and writing it
// leaves the file empty. Once that file is older than a maker needs to take its flock, nobody
// holds it and the next start takes it over, asking nothing.
TEST(SingleInstanceProcessTest, AnOldEmptyLockFileDoesNotBlock)
{
    QTemporaryDir folder;
    const QString lockPath = folder.filePath("MirvaneTestClass.lock");
    QFile empty(lockPath);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    ASSERT_TRUE(empty.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    empty.close();
    EXPECT_EQ(RunStart(folder.path(), "yes"), QStringList{"First"});
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

// A maker stopped between making its lock file and writing its record (SIGSTOP, a debugger, a
// loaded machine) keeps its lock however old the empty file grows: it still has the file open,
// with or without its flock. Asked "Да", the start finds no record, so nobody to end, says
// "Ошибка" and ends, and the stopped maker's file stays. The same maker killed there left a
// stale file, which the start takes over, asking nothing.
TEST(SingleInstanceProcessTest, AStalledMakerKeepsItsEmptyLockFile)
{
    struct Case {
        const char* name;
        QStringList arguments;   // of the helper's stall mode after the folder
        bool killed;             // the maker is killed before the start looks
        QStringList expected;
    };
    const QString error = "told: " + LoadStr(140);
    const Case cases[] = {
        {"stopped before its flock", {}, false, {"asked", error, "Refused"}},
        {"stopped after its flock", {"flock"}, false, {"asked", error, "Refused"}},
        {"killed before its flock", {}, true, {"First"}},
        {"killed after its flock", {"flock"}, true, {"First"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString lockPath = folder.filePath("MirvaneTestClass.lock");
        QProcess maker;
        maker.start(Helper(), QStringList{"stall", folder.path()} + c.arguments);
        ASSERT_TRUE(maker.waitForStarted(10000));
        while (!maker.canReadLine())
            ASSERT_TRUE(maker.waitForReadyRead(20000));
        ASSERT_EQ(maker.readLine().trimmed(), "made");
        if (c.killed) {
            maker.kill();
            ASSERT_TRUE(maker.waitForFinished(10000));
        }
        // Older than any maker needs to take its flock.
        const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockPath).constData(), old, 0), 0);
        EXPECT_EQ(RunStart(folder.path(), "yes").join('|').toStdString(), c.expected.join('|').toStdString());
        if (!c.killed) {
            const QFileInfo kept(lockPath);
            EXPECT_TRUE(kept.exists());
            EXPECT_EQ(kept.size(), 0);
            EXPECT_EQ(maker.state(), QProcess::Running);
            maker.kill();
            maker.waitForFinished(10000);
        }
    }
}

// An empty lock file is one still being made while it is young: its maker has not yet taken
// its flock, and the start leaves it alone; one that grows old while the start waits for its
// second look is taken over then.
TEST(SingleInstanceProcessTest, AYoungEmptyLockFileIsLeftToItsMaker)
{
    struct Case {
        const char* name;
        int youngLockMs;
        int secondLookMs;
        SingleInstance::Outcome outcome;
        bool asked;
    };
    const Case cases[] = {
        {"young through both looks", 3600 * 1000, 1, SingleInstance::Outcome::Refused, true},
        {"old by the second look", 50, 200, SingleInstance::Outcome::First, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SingleInstanceTimings timings;
        timings.secondLookMs = c.secondLookMs;
        timings.probeMs = 500;
        timings.youngLockMs = c.youngLockMs;
        SingleInstance start(folder.path(), QStringLiteral("MirvaneTestClass"), timings);
        QFile empty(start.LockPath());
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        QStringList asked;
        start.ask = [&asked](const QString& text, UINT) {
            asked.append(text);
            return IDNO;
        };
        EXPECT_EQ(start.Acquire(), c.outcome);
        EXPECT_EQ(!asked.isEmpty(), c.asked) << asked.join('|').toStdString();
        if (c.outcome == SingleInstance::Outcome::Refused) {
            const QFileInfo kept(start.LockPath());
            EXPECT_TRUE(kept.exists());
            EXPECT_EQ(kept.size(), 0);
        }
    }
}

TEST(SingleInstanceProcessTest, ASilentInstanceGetsTheQuestionAndNoEndsTheStart)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
    EXPECT_EQ(RunStart(folder.path(), "no"), (QStringList{"asked", "Refused"}));
    EXPECT_EQ(holder.state(), QProcess::Running);
    holder.kill();
    holder.waitForFinished();
}

TEST(SingleInstanceProcessTest, YesToTheQuestionEndsTheSilentInstanceAndTheStartGoesOn)
{
    // The holder stays unreaped until this test has the start's answer: ended, it still
    // holds its process number, and its lock is no one's.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir folder;
        QProcess holder;
        ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
        EXPECT_EQ(RunStart(folder.path(), "yes"), (QStringList{"asked", "First"}));
        EXPECT_TRUE(holder.waitForFinished(10000));
        EXPECT_EQ(holder.exitStatus(), QProcess::CrashExit);
    }
}

// Enter on the question about a silent instance keeps that instance: it may be busy (an update
// writing, a laptop just resumed) rather than hung.
TEST(SingleInstanceProcessTest, EnterOnTheQuestionAboutASilentInstanceKeepsIt)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    start.setProcessEnvironment(environment);
    start.start(Helper(), {"start-enter", folder.path()});
    ASSERT_TRUE(start.waitForFinished(30000));
    EXPECT_EQ(Lines(start.readAllStandardOutput()).join('|').toStdString(),
              QStringList({"asked: " + LoadStr(204), "Refused"}).join('|').toStdString());
    EXPECT_EQ(holder.state(), QProcess::Running);
    holder.kill();
    holder.waitForFinished();
}

// Who holds a lock file that the test writes.
enum class HeldBy {
    Nobody,
    Test,    // this process, as a holder on another machine does through the folder's file system
    Named,   // the process that its record names
};

// Writes a lock record naming the process and host into the lock file, as QLockFile writes
// it. Held by this process, the file keeps its flock (QLockFile's hold on its lock) until the
// object goes; held by the named process, the record replaces the one it wrote, in place.
class WrittenLock {
public:
    WrittenLock(const QString& path, qint64 pid, const QString& host, HeldBy held)
    {
        const QByteArray record = QByteArray::number(pid) + "\nworkbench_instance_helper\n" + host.toUtf8() + "\n";
        const int flags = held == HeldBy::Named ? O_WRONLY | O_TRUNC : O_RDWR | O_CREAT | O_EXCL;
        m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
        m_written = m_fd >= 0 && (held != HeldBy::Test || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) &&
                    ::write(m_fd, record.constData(), size_t(record.size())) == record.size();
        if (held != HeldBy::Test && m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WrittenLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Written() const { return m_written; }

private:
    int m_fd = -1;
    bool m_written = false;
};

// The takeover ends a process only when it holds the lock, on this machine. Another instance
// of the program stands for the process the lock file names: one of another data folder that
// took the number of a holder that crashed, or one here that has the number a holder on
// another machine sharing the folder wrote.
TEST(SingleInstanceProcessTest, TheTakeoverEndsOnlyTheLocksHolderOnThisMachine)
{
    struct Case {
        const char* name;
        bool thisHost;
        HeldBy held;
        QStringList expected;   // what the start said, "Да" answered to its question
    };
    const QString error = "told: " + LoadStr(140);
    const Case cases[] = {
        {"nobody holds it (a stale lock naming a reused number)", true, HeldBy::Nobody, {"First"}},
        {"of another machine, nobody holds it", false, HeldBy::Nobody, {"First"}},
        {"of another machine, held there", false, HeldBy::Test, {"asked", error, "Refused"}},
        {"of another machine, held by a process here with its number", false, HeldBy::Named,
         {"asked", error, "Refused"}},
        {"of this machine, held by another process than the one it names", true, HeldBy::Test,
         {"asked", error, "Refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QTemporaryDir other;
        // The named process holds this folder's lock itself, or another folder's.
        QProcess named;
        ASSERT_TRUE(StartHolder(named, "hold-silent", c.held == HeldBy::Named ? folder.path() : other.path()));
        const QString host = c.thisHost ? QSysInfo::machineHostName() : QStringLiteral("another-machine.invalid");
        const QString lockPath = folder.filePath("MirvaneTestClass.lock");
        WrittenLock lock(lockPath, named.processId(), host, c.held);
        ASSERT_TRUE(lock.Written());
        EXPECT_EQ(RunStart(folder.path(), "yes").join('|').toStdString(), c.expected.join('|').toStdString());
        EXPECT_EQ(named.state(), QProcess::Running);
        if (c.held == HeldBy::Nobody) {
            // The stale lock went; the start's own lock, which it let go at its end, with it.
            EXPECT_FALSE(QFileInfo::exists(lockPath));
        }
        named.kill();
        named.waitForFinished();
    }
}

TEST(SingleInstanceProcessTest, AHolderThatEndsWhileTheStartLooksAtTheLockLeavesItToTheStart)
{
    struct Case {
        const char* name;
        int look;           // the look at the held lock during which the holder ends
        bool lockRemoved;   // it ended cleanly (its lock file went with it)
    };
    const Case cases[] = {
        {"killed during the first look", 1, false},
        {"killed during the second look", 2, false},
        {"ended cleanly during the first look", 1, true},
        {"ended cleanly during the second look", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QProcess holder;
        ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
        SingleInstanceTimings timings;
        timings.secondLookMs = 1;
        timings.probeMs = 500;
        SingleInstance start(folder.path(), QStringLiteral("MirvaneTestClass"), timings);
        QStringList asked;
        start.ask = [&asked](const QString& text, UINT) {
            asked.append(text);
            return IDNO;
        };
        int looks = 0;
        start.onLockHeld = [&]() {
            if (++looks != c.look)
                return;
            holder.kill();
            ASSERT_TRUE(holder.waitForFinished(10000));   // gone, reaped
            if (c.lockRemoved) {
                ASSERT_TRUE(QFile::remove(start.LockPath()));
            }
        };
        EXPECT_EQ(start.Acquire(), SingleInstance::Outcome::First);
        EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
        EXPECT_GE(looks, c.look);
    }
}

TEST(SingleInstanceProcessTest, ALockThatCannotBeMadeIsNoRunningInstanceAndTheStartSaysWhy)
{
    QTemporaryDir root;
    const QString blocker = root.filePath("file");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A data folder below a file: no lock can be made there, by anyone.
    ExpectToldWhy(RunStart(blocker + "/Mirvane", "yes"), blocker + "/Mirvane", ENOTDIR);

    // A folder without write permission stops only a user that is not root.
    if (::geteuid() != 0) {
        const QString readOnly = root.filePath("read-only");
        ASSERT_TRUE(QDir().mkpath(readOnly));
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ExpectToldWhy(RunStart(readOnly, "yes"), readOnly, EACCES);
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(SingleInstanceProcessTest, OnAReadOnlyOrFullFileSystemTheStartSaysWhyAndAsksNothing)
{
    struct Case {
        const char* name;
        const char* options;
        const char* setup;
        int reason;
    };
    const Case cases[] = {
        {"read-only", "ro,size=16k", "", EROFS},
        {"full", "size=4k", "head -c 4096 /dev/zero > \"$0/fill\"", ENOSPC},
        // The lock of an instance that is gone, which the read-only folder keeps: held by
        // no one, and not to be taken over either.
        {"read-only with a dead instance's lock", "size=16k",
         "printf '2147483646\\nworkbench_instance_helper\\n%s\\n' \"$(hostname)\" > \"$0/MirvaneTestClass.lock\" && "
         "mount -o remount,ro \"$0\"",
         EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const mirvane_test::MountedRun run =
            mirvane_test::RunWithTmpfs(folder.path(), c.options, c.setup, Helper(), {"start", folder.path(), "yes"},
                                       QProcessEnvironment::systemEnvironment(), 30000);
        if (run.refused)
            GTEST_SKIP() << run.reason.toStdString();
        ExpectToldWhy(Lines(run.out), folder.path(), c.reason);
    }
}

TEST(SingleInstanceProcessTest, TheNameFromTheProfileIsOnlyAName)
{
    struct Case {
        const char* name;
        QString instance;
    };
    const Case cases[] = {
        {"a way out of the folder", "../../x"},
        {"a folder separator", "a/b"},
        {"100,000 characters", QString(100000, QLatin1Char('W')) + "Class"},
        {"a plain name", "WorkClass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString folder = root.filePath("data/Mirvane");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The name still tells instances apart: a second start with it finds the first.
        QProcess holder;
        ASSERT_TRUE(StartHolder(holder, "hold", folder, c.instance));
        EXPECT_EQ(RunStart(folder, "no", c.instance), QStringList{"OtherAnswered"});
        // One lock file, in the data folder, with a name of a file; nothing outside it.
        const QStringList locks = QDir(folder).entryList({"*.lock"}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(locks.size(), 1) << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join('|').toStdString();
        EXPECT_LE(locks[0].size(), 80);
        if (c.instance == "WorkClass") {
            EXPECT_EQ(locks[0], "WorkClass.lock");
        }
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"data"});
        EXPECT_EQ(QDir(root.filePath("data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Mirvane"});
        holder.kill();
        holder.waitForFinished();
    }
}

// Starts the built program offscreen with two simulated docks (or on the real docks, of
// which a test machine has none), as a portable install in the folder: the data folder is the
// program's own. A socket path goes to MIRVANE_SIM_CONTROL.
bool StartProgram(const QTemporaryDir& folder, QProcess& process, const QString& socket = QString(),
                  bool realDocks = false)
{
    const QString program = folder.path() + "/mirvane";
    if (!QFile::copy(qEnvironmentVariable("MIRVANE_PROGRAM"), program))
        return false;
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (realDocks)
        environment.remove("MIRVANE_SIMULATED_DOCKS");
    else
        environment.insert("MIRVANE_SIMULATED_DOCKS", "2");
    if (!socket.isEmpty())
        environment.insert("MIRVANE_SIM_CONTROL", socket);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, {});
    return process.waitForStarted(10000);
}

TEST(ProgramTest, StartsOffscreenWithTwoSimulatedDocksAndKeepsRunning)
{
    QTemporaryDir folder;
    QProcess process;
    ASSERT_TRUE(StartProgram(folder, process));
    EXPECT_FALSE(process.waitForFinished(4000)) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(folder.path() + "/save"));
    process.kill();
    process.waitForFinished();
}

// True once the process has a handler of its own for the signal (/proc/<pid>/status).
bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Waits until the program's window runs (it then takes SIGTERM itself), or the program ends.
bool WaitForTheWindow(QProcess& process)
{
    QDeadlineTimer deadline(60000);
    while (!CatchesSignal(process.processId(), SIGTERM) && process.state() == QProcess::Running && !deadline.hasExpired())
        process.waitForFinished(20);
    return process.state() == QProcess::Running && CatchesSignal(process.processId(), SIGTERM);
}

TEST(ProgramTest, ASigtermClosesTheWindowAsTheCloseBoxDoesAndKeepsItsPlacement)
{
    QTemporaryDir folder;
    QProcess process;
    ASSERT_TRUE(StartProgram(folder, process));
    // The window runs once the program takes the signal itself; a program that never does
    // ends with the signal below.
    const qint64 pid = process.processId();
    WaitForTheWindow(process);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    QFile profile(folder.path() + "/Mirvane.ini");
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(profile.readAll());
    EXPECT_TRUE(text.contains("[MirvaneMain]")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\\bcx=[1-9]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\\bcy=[1-9]"))) << text.toStdString();
    // The single instance was let go: the next start is the first.
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/MirvaneClass.lock"));
}

// Runs the bench's client with the command; its output and exit status.
std::pair<QString, int> RunBenchClient(const QString& socket, const QStringList& command)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MIRVANE_SIM_CONTROL", socket);
    client.setProcessEnvironment(environment);
    client.start(qEnvironmentVariable("MIRVANE_BENCH_CLIENT"), command);
    if (!client.waitForFinished(60000))
        return {QString(), -1};
    return {QString::fromUtf8(client.readAllStandardOutput() + client.readAllStandardError()), client.exitCode()};
}

TEST(ProgramTest, OnSimulatedDocksTheBenchClientLiftsAndLaysWhileTheProgramRuns)
{
    QTemporaryDir folder;
    const QString socket = folder.path() + "/control";
    QProcess process;
    ASSERT_TRUE(StartProgram(folder, process, socket) && WaitForTheWindow(process)) << process.readAllStandardError().toStdString();
    auto [list, status] = RunBenchClient(socket, {"list"});
    EXPECT_EQ(status, 0) << list.toStdString();
    EXPECT_TRUE(list.startsWith("dock 1: plugged in, 1001 lies on it\ndock 2: plugged in, 1002 lies on it\n")) << list.toStdString();
    EXPECT_TRUE(list.contains("2002: in the box; ")) << list.toStdString();
    auto [swap, swapStatus] = RunBenchClient(socket, {"swap", "1", "2002"});
    EXPECT_EQ(swapStatus, 0) << swap.toStdString();
    EXPECT_EQ(swap, "1001 lifted off dock 1 into the box\n2002 laid on dock 1\n");
    auto [refused, refusedStatus] = RunBenchClient(socket, {"lay", "2", "2002"});
    EXPECT_EQ(refusedStatus, 1);
    EXPECT_EQ(refused, "error: 2002 lies on dock 1 already\n");
    process.kill();
    process.waitForFinished();
}

TEST(ProgramTest, OnRealDocksNothingListens)
{
    QTemporaryDir folder;
    const QString socket = folder.path() + "/control";
    QProcess process;
    ASSERT_TRUE(StartProgram(folder, process, socket, true) && WaitForTheWindow(process)) << process.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/bench.socket"));
    auto [answer, status] = RunBenchClient(socket, {"list"});
    EXPECT_EQ(status, 2) << answer.toStdString();
    EXPECT_TRUE(answer.contains("no program on simulated docks listens")) << answer.toStdString();
    process.kill();
    process.waitForFinished();
}

}  // namespace
