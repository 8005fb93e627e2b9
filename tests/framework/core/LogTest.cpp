/*
 * Checks the log writer's line format, its on/off switch and size limit, its line ends and
 * failures, and writing from several threads at once. The file tests share a fixture with a
 * profile in a fresh temporary folder; settings a test needs are stored through that profile
 * before a writer is built from it. Most results are judged by the bytes of the files beside the
 * profile, because the return value alone does not tell whether a line reached a file.
 */
#include "framework/core/LogWriter.h"
#include "framework/core/Profile.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

namespace {

using mirvane_test::writeFile;
using mirvane_test::readFile;

// A profile in a temporary folder; the logs land beside it.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_profile.setPath(m_dir.filePath(QStringLiteral("Mirvane.ini")));
    }

    QString log(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    IniProfile m_profile;
};

// Expects a line already split at its line feed, so the carriage return is still the last
// character. The group holds the text after the stamp, without that carriage return.
const QRegularExpression kLine(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d - (.*)\r$"));

} // namespace

TEST(LogLine, StampAndFormat)
{
    // The stamp is in local time, so the zone is fixed first: 1717164127 is 14:02:07 on 31 May
    // 2024 in UTC. tzset makes the C library take the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatLogLine(QStringLiteral("Запрос"), std::time_t(1717164127)),
              QByteArray("24.05.31 14:02:07 - ") + QStringLiteral("Запрос").toUtf8() + "\r\n");
}

TEST_F(LogFolder, WriteLogZeroSilencesOnlyTheBaseLog)
{
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("Debug"), QStringLiteral("WriteLog"), 0));
    LogWriter writer(m_profile);
    // A silenced line still counts as a success: write returns true although no file appears.
    EXPECT_TRUE(writer.write(QStringLiteral("to base")));
    EXPECT_FALSE(QFile::exists(log("base.log")));
    EXPECT_TRUE(writer.write(QStringLiteral("query on a closed connection"), QStringLiteral("mysql.log")));
    EXPECT_TRUE(readFile(log("mysql.log")).endsWith(" - query on a closed connection\r\n"));

    // The switch is read once per writer: a change while it runs has no effect.
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("Debug"), QStringLiteral("WriteLog"), 1));
    EXPECT_TRUE(writer.write(QStringLiteral("still silent")));
    EXPECT_FALSE(QFile::exists(log("base.log")));
}

TEST_F(LogFolder, OversizedBaseLogIsEmptiedOnceNamedLogsNever)
{
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("Debug"), QStringLiteral("MaxLogSize"), 100));
    // Exactly as long as the limit: 100 bytes against 100 already count as oversized.
    writeFile(log("base.log"), QByteArray(100, 'x'));
    writeFile(log("big.log"), QByteArray(500, 'y'));
    LogWriter writer(m_profile);
    ASSERT_TRUE(writer.write(QStringLiteral("first")));
    const QList<QByteArray> lines = readFile(log("base.log")).split('\n');
    ASSERT_EQ(lines.size(), 2);   // one line and the empty rest after its line feed
    EXPECT_TRUE(kLine.match(QString::fromUtf8(lines[0])).hasMatch());
    EXPECT_TRUE(lines[0].endsWith(" - first\r"));

    // Checked once per run: growing past the limit later does not empty it again.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writer.write(QStringLiteral("more")));
    // The first line and ten more make 11. Each "more" line has 26 bytes, so the file is well past
    // 100 bytes by the end.
    EXPECT_EQ(readFile(log("base.log")).count('\n'), 11);

    ASSERT_TRUE(writer.write(QStringLiteral("named"), QStringLiteral("big.log")));
    EXPECT_TRUE(readFile(log("big.log")).startsWith(QByteArray(500, 'y')));
}

TEST_F(LogFolder, BaseLogBelowTheLimitIsKept)
{
    writeFile(log("base.log"), "old line\r\n");
    LogWriter writer(m_profile);   // default limit 10 MiB
    ASSERT_TRUE(writer.write(QStringLiteral("new")));
    EXPECT_TRUE(readFile(log("base.log")).startsWith("old line\r\n"));
}

TEST_F(LogFolder, LineEndsAndFailures)
{
    LogWriter writer(m_profile);
    ASSERT_TRUE(writer.write(QStringLiteral("ends with a line feed\n")));
    ASSERT_TRUE(writer.write(QStringLiteral("two\n\n")));
    const QByteArray text = readFile(log("base.log"));
    EXPECT_TRUE(text.contains(" - ends with a line feed\r\n"));
    EXPECT_FALSE(text.contains("feed\n\r\n"));
    EXPECT_TRUE(text.contains(" - two\n\r\n"));   // only one line feed is dropped

    // An empty text is reported as false, unlike a silenced line.
    EXPECT_FALSE(writer.write(QString()));
    // Folders in a log's name are not created for it.
    EXPECT_FALSE(writer.write(QStringLiteral("x"), QStringLiteral("no/such/folder.log")));

    // Without a profile path there is no folder for the logs to land in.
    IniProfile noPath;
    LogWriter homeless(noPath);
    EXPECT_FALSE(homeless.write(QStringLiteral("nowhere")));
}

TEST_F(LogFolder, ConcurrentWritersProduceWholeLinesOnly)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    LogWriter first(m_profile);
    LogWriter second(m_profile);   // two writers share the one process-wide lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Odd and even threads use different writers on the same file, so a lock held per
            // writer would not keep the lines whole.
            LogWriter& writer = (t % 2) ? first : second;
            for (int i = 0; i < kLines; ++i) {
                const QString text = QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, QChar(u'ж')));
                writer.write(text, QStringLiteral("threads.log"));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    QList<QByteArray> lines = readFile(log("threads.log")).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // The last line must end in a line feed too; a torn one would leave a rest here.
    EXPECT_TRUE(lines.back().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::set<QString> seen;
    const QRegularExpression body(QStringLiteral("^thread (\\d) line (\\d+) ж{40}$"));
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(line));
        ASSERT_TRUE(match.hasMatch()) << line.constData();
        ASSERT_TRUE(body.match(match.captured(1)).hasMatch()) << line.constData();
        seen.insert(match.captured(1));
    }
    // Thread and line number make each text unique, so 1600 different texts show that no line was
    // lost and another doubled in its place.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}
