// The installation: "cmake --install" of the build staged under a temporary DESTDIR holds the
// program, its languages, desktop entry, icons, metainfo, manual page and udev rule, and
// nothing else; the installed program, started there offscreen on simulated docks with a home
// of its own, finds its languages in the tree and keeps its files in the user's folder.

#include "framework/core/LanguageTable.h"
#include "tests/packaging/InstallSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace installtest;

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tool the tests need: scripts/packages.txt installs it, so a missing one fails the test.
QString Tool(const char* name, const char* package)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " is missing: install " << package << " (scripts/setup does)";
    return path;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        destdir = root.filePath("destdir");
        home = root.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
        const RunResult install = InstallInto(destdir);
        ASSERT_TRUE(install.Ok()) << install.Describe().toStdString();
    }

    QString Installed(const QString& path) const { return destdir + QLatin1Char('/') + path; }
    QString LanguageFolder() const { return Installed("usr/share/mirvane/Lang"); }
    QString DataFolder() const { return home + "/.local/share/Mirvane"; }

    // Starts the installed program as a user's desktop does: offscreen on two simulated docks,
    // with this test's home and the desktop language given, from a folder of no account.
    void Start(QProcess& process, const QString& locale)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "LC_ALL",
                                 "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert("HOME", home);
        environment.insert("LANG", locale);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("MIRVANE_SIMULATED_DOCKS", "2");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root.path());
        process.start(Installed("usr/bin/mirvane"), {});
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    QTemporaryDir root;
    QString destdir;
    QString home;
};

// The opening of files in a folder, as the kernel reports them (inotify).
class OpenedFiles {
public:
    explicit OpenedFiles(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenedFiles()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Watching() const { return m_fd >= 0 && m_watch >= 0; }
    int Count(const QString& name) const { return m_opened.value(name); }

    // Waits for the next reports (up to stepMs) and counts them.
    void Take(int stepMs)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, stepMs) <= 0)
            return;
        alignas(inotify_event) char buffer[8192];
        ssize_t length;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Each open is followed by its close, so that two opens of a file are two
                // reports (the kernel merges a report with the same one unread before it).
                if (event->len > 0 && (event->mask & IN_OPEN))
                    ++m_opened[QFile::decodeName(event->name)];
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    QHash<QString, int> m_opened;
};

// True once the process has a handler of its own for the signal: its window runs.
bool CatchesSignal(qint64 pid, int signal)
{
    for (const QByteArray& line : ReadFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST_F(InstallTest, TheTreeHoldsTheProgramItsFilesAndNothingElse)
{
    // Nothing of the build but these: no library, header, test or benchmark.
    EXPECT_EQ(FilesBelow(destdir).join('\n').toStdString(), ExpectedInstalledFiles().join('\n').toStdString());
    EXPECT_TRUE(QFileInfo(Installed("usr/bin/mirvane")).isExecutable());

    const QString source = qEnvironmentVariable("MIRVANE_SOURCE_DIR");
    for (const QString& name : ShippedLanguageFiles())
        EXPECT_EQ(ReadFile(LanguageFolder() + "/" + name), ReadFile(source + "/resources/lang/" + name)) << name.toStdString();
    EXPECT_EQ(ReadFile(Installed("usr/lib/udev/rules.d/70-mirvane-docks.rules")),
              ReadFile(source + "/packaging/udev/70-mirvane-docks.rules"));

    const QString desktop = Installed("usr/share/applications/org.mirvane.Mirvane.desktop");
    const RunResult entry = installtest::Run(Tool("desktop-file-validate", "desktop-file-utils"), {desktop});
    EXPECT_TRUE(entry.Ok() && entry.out.trimmed().isEmpty()) << entry.Describe().toStdString();
    const QString text = QString::fromUtf8(ReadFile(desktop));
    for (const char* line : {"Exec=mirvane", "Icon=mirvane", "Terminal=false", "Name=Mirvane"})
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\n)%1\n").arg(QRegularExpression::escape(line)))))
            << line << "\n" << text.toStdString();
    // English and Russian names, and a main category that menus file it under.
    for (const char* key : {"GenericName", "GenericName\\[ru\\]", "Comment", "Comment\\[ru\\]"})
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\n)%1=\\S").arg(key)))) << key;
    EXPECT_TRUE(text.contains(QRegularExpression("\nCategories=([^\n]*;)?Science;"))) << text.toStdString();

    const QString metainfo = Installed("usr/share/metainfo/org.mirvane.Mirvane.metainfo.xml");
    const RunResult component = installtest::Run(Tool("appstreamcli", "appstream"), {"validate", "--no-net", metainfo});
    EXPECT_TRUE(component.Ok()) << component.Describe().toStdString();
    const QString xml = QString::fromUtf8(ReadFile(metainfo));
    EXPECT_TRUE(xml.contains("<launchable type=\"desktop-id\">org.mirvane.Mirvane.desktop</launchable>"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<release version=\"%1\"").arg(qEnvironmentVariable("MIRVANE_VERSION"))))
        << xml.toStdString();

    // Every size shows the program's icon: of its size, with an opaque picture on a clear ground.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage icon(Installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/mirvane.png").arg(size)));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
    const QString svg = QString::fromUtf8(ReadFile(Installed("usr/share/icons/hicolor/scalable/apps/mirvane.svg")));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 32 32\"")) << svg.left(300).toStdString();
    EXPECT_GT(svg.count("<rect "), 32);
}

TEST_F(InstallTest, TheInstalledProgramFindsItsLanguagesAndKeepsItsFilesInTheUsersFolder)
{
    // A language of this test beside the shipped ones, which the German desktop chooses.
    {
        QFile german(LanguageFolder() + "/DEU.txt");
        ASSERT_TRUE(german.open(QIODevice::WriteOnly));
        german.write("Да\tJa\n");
    }
    const QStringList tree = FilesBelow(destdir);
    OpenedFiles opened(LanguageFolder());
    ASSERT_TRUE(opened.Watching());
    QProcess process;
    Start(process, "de_DE.UTF-8");

    // Each language file is opened as the language list is made, the chosen one once more as
    // its table loads; then the window runs.
    auto languagesRead = [&] {
        for (const QString& name : ShippedLanguageFiles()) {
            if (opened.Count(name) < 1)
                return false;
        }
        return opened.Count("DEU.txt") >= 2;
    };
    QDeadlineTimer deadline(60000);
    while (!(languagesRead() && CatchesSignal(process.processId(), SIGTERM)) && process.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        opened.Take(20);
        process.waitForFinished(0);
    }
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(languagesRead()) << "DEU.txt opened " << opened.Count("DEU.txt") << " times";
    ASSERT_TRUE(CatchesSignal(process.processId(), SIGTERM));

    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);

    // Its settings and its "save" folder in the user's folder; nothing written into the tree.
    const QString profile = QString::fromUtf8(ReadFile(DataFolder() + "/Mirvane.ini"));
    EXPECT_TRUE(profile.contains("[MirvaneMain]")) << profile.toStdString();
    EXPECT_TRUE(QFileInfo(DataFolder() + "/save").isDir());
    EXPECT_EQ(FilesBelow(destdir), tree);
    EXPECT_FALSE(QFileInfo::exists(DataFolder() + "/base.log")) << ReadFile(DataFolder() + "/base.log").toStdString();
}

// The installed program reads its languages from its tree's share folder only: a "Lang" folder
// beside it in bin/ (a copied build's, or anyone's who may write there) is never opened, even
// when it holds the very language the desktop chooses.
TEST_F(InstallTest, TheInstalledProgramNeverReadsALanguageFolderBesideIt)
{
    const QString beside = Installed("usr/bin/Lang");
    ASSERT_TRUE(QDir().mkpath(beside));
    for (const QString& folder : {beside, LanguageFolder()}) {
        QFile german(folder + "/DEU.txt");
        ASSERT_TRUE(german.open(QIODevice::WriteOnly));
        german.write("Да\tJa\n");
    }
    OpenedFiles besideOpened(beside);
    OpenedFiles sharedOpened(LanguageFolder());
    ASSERT_TRUE(besideOpened.Watching() && sharedOpened.Watching());
    QProcess process;
    Start(process, "de_DE.UTF-8");
    QDeadlineTimer deadline(60000);
    while (!(sharedOpened.Count("DEU.txt") >= 2 && CatchesSignal(process.processId(), SIGTERM)) &&
           process.state() == QProcess::Running && !deadline.hasExpired()) {
        sharedOpened.Take(20);
        besideOpened.Take(0);
    }
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    EXPECT_GE(sharedOpened.Count("DEU.txt"), 2);
    besideOpened.Take(0);
    EXPECT_EQ(besideOpened.Count("DEU.txt"), 0);
    process.kill();
    process.waitForFinished();
}

// An installation whose language folder has gone is damaged: the user who wants a language
// other than the resources' is told so, naming the folder, and the program goes on (its box
// waits for an answer); a Russian desktop needs no language file, and the program just runs.
TEST_F(InstallTest, WithItsLanguageFolderGoneTheProgramSaysSoAndRuns)
{
    ASSERT_TRUE(QDir(LanguageFolder()).removeRecursively());
    const QString told = LoadStr(14370).replace("%s", LanguageFolder());
    ASSERT_TRUE(told.contains(LanguageFolder()));
    struct Case {
        const char* locale;
        bool tells;
    };
    for (const Case c : {Case{"de_DE.UTF-8", true}, Case{"en_GB.UTF-8", true}, Case{"ru_RU.UTF-8", false}}) {
        SCOPED_TRACE(c.locale);
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home));
        QProcess process;
        Start(process, c.locale);
        const QString log = DataFolder() + "/base.log";
        auto logged = [&] { return QString::fromUtf8(ReadFile(log)); };
        QDeadlineTimer deadline(60000);
        while (!(c.tells ? logged().contains(told.section("\n", -1)) : CatchesSignal(process.processId(), SIGTERM)) &&
               process.state() == QProcess::Running && !deadline.hasExpired())
            process.waitForFinished(20);
        EXPECT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        if (c.tells) {
            // One line in the log, the whole text in it.
            EXPECT_EQ(logged().count('\n'), 1) << logged().toStdString();
            EXPECT_TRUE(logged().contains(QString(told).replace("\n\n", " "))) << logged().toStdString();
        } else {
            EXPECT_TRUE(CatchesSignal(process.processId(), SIGTERM));
            EXPECT_FALSE(QFileInfo::exists(log)) << logged().toStdString();
        }
        process.kill();
        process.waitForFinished();
    }
}

}  // namespace
