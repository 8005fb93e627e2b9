#include "framework/core/EnumProcess.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A copy of /bin/sleep under a name no other process has, run as a child.
class UniqueSleeper {
public:
    UniqueSleeper()
    {
        name = "mvsleep_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        path = dir.filePath(name);
        ok = dir.isValid() && QFile::copy("/bin/sleep", path)
            && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!ok)
            return;
        process.start(path, {"30"});
        ok = process.waitForStarted(5000);
    }
    ~UniqueSleeper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool listed()
    {
        CEnumProcess processes;
        CEnumProcess::CProcessEntry entry;
        for (bool more = processes.GetFirstProcess(entry); more; more = processes.GetNextProcess(entry)) {
            if (entry.pid == uint32_t(process.processId()))
                return entry.name == path;
        }
        return false;
    }

    QTemporaryDir dir;
    QString name;
    QString path;
    QProcess process;
    bool ok = false;
};

}   // namespace

TEST(EnumProcess, ListsTheCallerAndAChild)
{
    CEnumProcess processes;
    CEnumProcess::CProcessEntry entry;
    bool foundSelf = false;
    int count = 0;
    for (bool more = processes.GetFirstProcess(entry); more; more = processes.GetNextProcess(entry)) {
        ++count;
        EXPECT_FALSE(entry.name.isEmpty());
        if (entry.pid == uint32_t(::getpid())) {
            foundSelf = true;
            EXPECT_EQ(entry.name, QCoreApplication::applicationFilePath());
        }
    }
    EXPECT_TRUE(foundSelf);
    EXPECT_GT(count, 0);
    EXPECT_FALSE(processes.GetNextProcess(entry)) << "the end stays the end";

    UniqueSleeper child;
    ASSERT_TRUE(child.ok);
    EXPECT_TRUE(child.listed());
}

TEST(EnumProcess, TerminateEndsOnlyExactMatches)
{
    UniqueSleeper child;
    ASSERT_TRUE(child.ok);

    // Parts of the name or path, and the name with another case, match nothing.
    for (const QString& text : {child.name.left(child.name.size() - 1), child.name.mid(1), child.name.toUpper(),
                                child.path + "x", child.dir.path() + "/" + child.name.mid(2)}) {
        EXPECT_TRUE(TerminateProcessesByName(text));
        EXPECT_FALSE(child.process.waitForFinished(100)) << qPrintable(text);
    }

    EXPECT_TRUE(TerminateProcessesByName(child.path));
    EXPECT_TRUE(child.process.waitForFinished(5000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit) << "ended by a signal";
}

TEST(EnumProcess, TerminateByFileNameAndNeverTheCaller)
{
    UniqueSleeper child;
    ASSERT_TRUE(child.ok);
    EXPECT_TRUE(TerminateProcessesByName(child.name));
    EXPECT_TRUE(child.process.waitForFinished(5000));

    EXPECT_TRUE(TerminateProcessesByName(QString()));
}

// Run only as the child of the next test, from a uniquely named copy of this program: it asks
// to end every process of its own program file, itself included, and must survive.
TEST(EnumProcessChild, DISABLED_TerminateOwnProgramFile)
{
    EXPECT_TRUE(TerminateProcessesByName(QCoreApplication::applicationFilePath()));
    SleepMilliseconds(50);
}

TEST(EnumProcess, TerminateNeverEndsTheCaller)
{
    // The copy's unique path keeps the other test processes (copies of the same program
    // running in parallel) out of reach.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath("mvself_" + QUuid::createUuid().toString(QUuid::Id128).left(12));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess child;
    child.start(copy, {"--gtest_also_run_disabled_tests", "--gtest_filter=EnumProcessChild.*"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(EnumProcess, FindProcessWindowHasNoResult)
{
    EXPECT_EQ(FindProcessWindow(::getpid(), QString(), false), nullptr);
    EXPECT_EQ(FindProcessWindow(::getpid(), "Mirvane", true), nullptr);
}
