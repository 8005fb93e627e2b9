// Real processes: the single instance across two processes, and the built program started
// offscreen with two simulated docks.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString Helper()
{
    return qEnvironmentVariable("MIRVANE_INSTANCE_HELPER");
}

// Starts a holder and waits for it to own the instance.
bool StartHolder(QProcess& holder, const QString& mode, const QString& folder)
{
    holder.start(Helper(), {mode, folder});
    if (!holder.waitForStarted(10000))
        return false;
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(20000))
            return false;
    }
    return holder.readLine().trimmed() == "first";
}

QStringList RunStart(const QString& folder, const QString& answer)
{
    QProcess start;
    start.start(Helper(), {"start", folder, answer});
    start.waitForFinished(30000);
    return QString::fromLatin1(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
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

TEST(SingleInstanceProcessTest, AStaleLockDoesNotBlock)
{
    QTemporaryDir folder;
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder, "hold-silent", folder.path()));
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(RunStart(folder.path(), "no"), QStringList{"First"});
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

TEST(ProgramTest, StartsOffscreenWithTwoSimulatedDocksAndKeepsRunning)
{
    // A portable install in a temporary folder: the data folder is the program's own.
    QTemporaryDir folder;
    const QString program = folder.path() + "/mirvane";
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MIRVANE_PROGRAM"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MIRVANE_SIMULATED_DOCKS", "2");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    EXPECT_FALSE(process.waitForFinished(4000)) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(folder.path() + "/save"));
    process.kill();
    process.waitForFinished();
}

}  // namespace
