/*
 * Replaces the store's process-wide hooks for the length of one case, so store code runs without
 * starting a real program. SetUp prepares the tables first, then installs folders, launcher and
 * clock, keeping the earlier data folder, launcher and clock in members. TearDown hands those back
 * before the base class closes down. A derived fixture calls this SetUp before its own work and
 * this TearDown after it.
 */
#pragma once
// The document store's cases against the private server: every table of the store, a private
// view folder and data folder, a recording launcher, a clock the case can move, and the
// session's time zone pinned to the tests' own (UTC), since server times meet file times.

#include "ModelServerTest.h"

#include "dbmodel/Launcher.h"
#include "framework/core/AppServices.h"

#include <QFile>
#include <QTemporaryDir>

#include <ctime>

// Reports success for each request and starts nothing. The qint64 output pointer is left
// unwritten, so a caller cannot expect a process id from it.
class RecordingLauncher : public DocLauncher {
public:
    bool OpenFile(const QString& path) override
    {
        opened.append(path);
        return true;
    }
    bool StartProgram(const QString& program, const QStringList& arguments, qint64*) override
    {
        started.append(program);
        lastArguments = arguments;
        return true;
    }

    QStringList opened;
    QStringList started;
    QStringList lastArguments;
};

class DocServerTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // tested here before SQL runs.
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("rm_documents"), QStringLiteral("rm_doctype"), QStringLiteral("sysapps"),
                      QStringLiteral("kd_documents"), QStringLiteral("kd_editdocs"), QStringLiteral("kd_subcategories"),
                      QStringLiteral("kd_spec"), QStringLiteral("kd_authgroups"), QStringLiteral("kd_to_rm"),
                      QStringLiteral("kd_acceptionjournal"), QStringLiteral("kd_categories"),
                      QStringLiteral("kd_notifications"), QStringLiteral("kd_usernotifications"),
                      QStringLiteral("workerstable"), QStringLiteral("rm_cattree")});
        exec(QStringLiteral("SET time_zone='+00:00'"));
        ASSERT_TRUE(m_view.isValid() && m_data.isValid());
        SetDocViewFolder(m_view.path());
        m_previousData = g_strDataFolder;
        g_strDataFolder = m_data.path();
        m_previousLauncher = SetDocLauncher(&m_launcher);
        // The value is static and would otherwise carry over from the previous case.
        s_now = 0;
        m_previousClock = SetDocClock(&TestClock);
    }
    void TearDown() override
    {
        // The launcher is a member, so the global pointer must let go of it before the fixture is
        // destroyed.
        SetDocClock(m_previousClock);
        SetDocLauncher(m_previousLauncher);
        g_strDataFolder = m_previousData;
        SetDocViewFolder(QString());
        ModelServerTest::TearDown();
    }

    // The clock: the system's until a case sets s_now.
    static int64_t TestClock() { return s_now != 0 ? s_now : int64_t(std::time(nullptr)); }
    static void SetNow(int64_t now) { s_now = now; }

    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        // The marker text keeps an unreadable file distinct from an empty one in comparisons.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_view;
    QTemporaryDir m_data;
    RecordingLauncher m_launcher;

private:
    static inline int64_t s_now = 0;
    QString m_previousData;
    DocLauncher* m_previousLauncher = nullptr;
    DocClockFunction m_previousClock = nullptr;
};
