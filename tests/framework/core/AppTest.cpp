/*
 * Tests start-up, exit and restart of the application, along with the choice of the data folder,
 * the version text, the remembered save folder, the message log, the message pump and the stream
 * form of the change list. AppFixture gathers reported messages and resets process-wide state,
 * while TestApp records the start and end of a process instead of carrying them out. A start-up
 * case supplies its folder and predicates through SetStartupEnvironment, then calls InitInstance,
 * which fills the globals and the settings; ExitInstance or a restart brings the profile to the
 * disk. Globals, profile and environment variables outlive a test, so they have to be put back for
 * the next one.
 */
#include "framework/core/AppServices.h"
#include "framework/core/AppSettings.h"
#include "framework/core/ByteStream.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "resources/StringTable.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WriterGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using mirvane_test::writeFile;
using mirvane_test::readFile;

// Collects what start-up and restart report, and restores the default handler and the
// globals a start-up sets.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps gtest from running the test body, so no test goes on with a
        // folder that could not be created.
        ASSERT_TRUE(m_dir.isValid());
        SetAppMessageHandler([this](const QString& text, AppMessageKind kind) { m_messages.emplace_back(text, kind); });
    }
    void TearDown() override
    {
        // The installed lambda holds a pointer to this fixture, so it has to go before the fixture
        // is destroyed.
        SetAppMessageHandler({});
        AppProfile().setWriteBehind(false);   // as a start-up left it
        // A hook set by a test refers to a gate on that test's stack, which is gone by now; no
        // later profile write may call it.
        AppProfile().setReplaceHook(nullptr);
        SetAppProfilePath(QString());
        g_strDataFolder.clear();
        g_strLastSavePath.clear();
        // Start-up derives this name from AppWindowName, so "Work" leaves "WorkClass" behind; a
        // later test that expects the default would fail on it.
        g_strInstanceClassName = QStringLiteral("MirvaneClass");
    }

    // Describes a program in a folder of its own: not on a network and not below a system prefix,
    // so that the data folder is the program folder. userDataRoot stays unset; tests that lead to
    // the user's folder add it. The folder is captured by value because the returned environment
    // outlives the parameter.
    StartupEnvironment portable(const QString& folder) const
    {
        StartupEnvironment environment;
        environment.programFolder = [folder] { return folder; };
        environment.isNetworkPath = [](const QString&) { return false; };
        environment.isUnderSystemPrefix = [](const QString&) { return false; };
        return environment;
    }

    QTemporaryDir m_dir;
    // Kept in the order of reporting, repeats included, so that a size check also catches a
    // message shown twice.
    std::vector<std::pair<QString, AppMessageKind>> m_messages;
};

// An application that lets a restart run to its end inside the test process. What the new program
// would find is captured during StartProcess itself, since the caller may change the environment
// or the profile after it returns.
class TestApp : public CMainAppTemplate {
public:
    // A non-null block is what start-up fills with defaults and then from the profile. The base
    // class returns null here, which is tested separately.
    APP_SETTINGS* GetSettings() override { return &m_settings; }

    APP_SETTINGS m_settings;
    QString m_started;
    QByteArray m_profileAtStart;   // the profile's bytes when the new program was started
    std::optional<QByteArray> m_handOverAtStart;   // what its environment handed it then
    // Decides the answer of StartProcess; a test that wants the restart to succeed has to set it.
    bool m_startSucceeds = false;
    // Stays 0 after a failed start and grows by one with each restart that goes through.
    int m_ended = 0;

protected:
    bool StartProcess(const QString& program) override
    {
        m_started = program;
        // Read from the file and not through the profile object, as another process would see it:
        // a write still waiting in memory is missing here. Without a profile path there is no file
        // to read.
        m_profileAtStart = AppProfilePath().isEmpty() ? QByteArray() : readFile(AppProfilePath());
        // Cleared first so that a second start does not show the text of the one before. An unset
        // variable leaves nullopt, which differs from a variable holding an empty text.
        m_handOverAtStart.reset();
        if (qEnvironmentVariableIsSet("MIRVANE_RESTART_CHOICE"))
            m_handOverAtStart = qgetenv("MIRVANE_RESTART_CHOICE");
        return m_startSucceeds;
    }
    // Only counts, so the test can go on with the same object after a restart.
    void EndProcess() override { ++m_ended; }
};

} // namespace

// The rows fix the order of precedence: a network path is refused even if the system prefix holds
// as well, a system prefix leads to the user's folder, and only when neither holds is the program
// folder used. Answers come from the table, so the machine's own mounts and home folder play no
// part.
TEST(AppDataFolder, DecisionTable)
{
    struct Case {
        const char* program;
        bool network;
        bool system;
        DataFolderChoice::Outcome outcome;
        // Empty for a refusal. The user's folder is the data root plus the program's name:
        // "/home/u/.local/share" becomes "/home/u/.local/share/Mirvane".
        const char* folder;
    };
    const Case cases[] = {
        {"/mnt/share/app", true, false, DataFolderChoice::Refused, ""},
        {"/mnt/share/app", true, true, DataFolderChoice::Refused, ""},
        {"/opt/vendor/app", false, true, DataFolderChoice::UserFolder, "/home/u/.local/share/Mirvane"},
        {"/home/u/tools/app", false, false, DataFolderChoice::ProgramFolder, "/home/u/tools/app"},
    };
    for (const Case& c : cases) {
        StartupEnvironment environment;
        const QString program = QString::fromUtf8(c.program);
        environment.programFolder = [program] { return program; };
        // Comparing the path also checks what is asked about: if ChooseDataFolder passed anything
        // but the program folder, the answer would be false and both network rows would fail.
        environment.isNetworkPath = [&c](const QString& path) { return path == QString::fromUtf8(c.program) && c.network; };
        environment.isUnderSystemPrefix = [&c](const QString&) { return c.system; };
        environment.userDataRoot = [] { return QStringLiteral("/home/u/.local/share"); };
        const DataFolderChoice choice = ChooseDataFolder(environment);
        EXPECT_EQ(choice.outcome, c.outcome) << c.program;
        EXPECT_EQ(choice.folder, QString::fromUtf8(c.folder)) << c.program;
    }
}

TEST(AppDataFolder, SystemPrefixAndNetworkPredicates)
{
    struct Case {
        const char* path;
        bool system;
    };
    // The prefix has to match whole components of the cleaned path: "/usrlocal" shares only
    // letters with "/usr", "/home/opt" has the name in the wrong place, and "/usr/../home" is
    // really "/home".
    const Case cases[] = {
        {"/usr", true},      {"/usr/bin", true},  {"/usr/local/lib/mirvane", true}, {"/opt/x", true},
        {"/usrlocal", false}, {"/home/opt", false}, {"/home/u/app", false},           {"/usr/../home", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUnderSystemPrefix(QString::fromUtf8(c.path)), c.system) << c.path;

    // A share name is recognised by its two leading slashes, written either way, without a server
    // to answer.
    EXPECT_TRUE(IsNetworkPath(QStringLiteral("//server/share/app")));
    EXPECT_TRUE(IsNetworkPath(QStringLiteral("\\\\server\\share\\app")));
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    EXPECT_FALSE(IsNetworkPath(local.path()));
    // A folder that does not exist yet must not be taken for a network one.
    EXPECT_FALSE(IsNetworkPath(local.filePath(QStringLiteral("does/not/exist"))));
}

// An installation tree anywhere (a staged DESTDIR, a prefix of one's own) is an installed
// program's as /usr is: its "bin" with "share/mirvane" beside it; a folder that only looks
// like one is not.
TEST(AppDataFolder, AnInstallationTreesProgramFolderIsAnInstalledOnes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Each tree but the first breaks one condition: "bare" has no share/mirvane, "other" has it
    // but its program folder is not called bin, and in "file" the name share/mirvane belongs to a
    // plain file, written below.
    for (const char* folder : {"tree/bin", "tree/share/mirvane", "bare/bin", "other/tools", "other/share/mirvane",
                               "file/bin", "file/share"})
        ASSERT_TRUE(QDir().mkpath(root.filePath(QString::fromUtf8(folder))));
    writeFile(root.filePath(QStringLiteral("file/share/mirvane")), "");
    struct Case {
        const char* path;   // below the temporary root, or absolute
        bool installed;
    };
    // A trailing slash and a detour through "share/.." still name tree/bin, so the path is
    // compared in its cleaned form. The two absolute paths count by their prefix.
    const Case cases[] = {
        {"tree/bin", true},          {"tree/bin/", true},     {"tree/share/../bin", true},
        {"bare/bin", false},         {"other/tools", false},  {"file/bin", false},
        {"/usr/bin", true},          {"/opt/mirvane/bin", true},
    };
    for (const Case& c : cases) {
        const QString path = c.path[0] == '/' ? QString::fromUtf8(c.path) : root.filePath(QString::fromUtf8(c.path));
        EXPECT_EQ(IsInstalledProgramFolder(path), c.installed) << c.path;
    }
    // The start-up's default takes the rule: such a tree keeps no data beside its program.
    StartupEnvironment environment;
    environment.programFolder = [&root] { return root.filePath(QStringLiteral("tree/bin")); };
    environment.isNetworkPath = [](const QString&) { return false; };
    environment.userDataRoot = [] { return QStringLiteral("/home/u/.local/share"); };
    EXPECT_EQ(ChooseDataFolder(environment).outcome, DataFolderChoice::UserFolder);
    // Only the folder changes here, so the absent share/mirvane alone turns the outcome back to
    // the program folder.
    environment.programFolder = [&root] { return root.filePath(QStringLiteral("bare/bin")); };
    EXPECT_EQ(ChooseDataFolder(environment).outcome, DataFolderChoice::ProgramFolder);
}

TEST_F(AppFixture, StartsFromItsFolderAndProfileAndSavesAtExit)
{
    // Has to exist before InitInstance, which reads it. The three sections end in different
    // places: the window name in the class name, the save path in a global and [Measure] in the
    // settings block.
    writeFile(m_dir.filePath(QStringLiteral("Mirvane.ini")), "[System]\r\n"
                                                            "AppWindowName=Work\r\n"
                                                            "[Paths]\r\n"
                                                            "LastSavePath=/out/\r\n"
                                                            "[Measure]\r\n"
                                                            "nPositions=2\r\n"
                                                            "Name1=Second\r\n"
                                                            "Executor=Петров\r\n");
    TestApp app;
    // The constructor already registers the object, so Instance() works before start-up.
    EXPECT_EQ(CMainAppTemplate::Instance(), &app);
    // Has to come before InitInstance, which takes the program folder and the predicates from it.
    app.SetStartupEnvironment(portable(m_dir.path()));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(g_strDataFolder, m_dir.path());
    EXPECT_EQ(AppProfilePath(), m_dir.filePath(QStringLiteral("Mirvane.ini")));
    EXPECT_EQ(GetGlobalSettingsPath(), m_dir.filePath(QStringLiteral("MirvaneGlobalSettings.ini")));
    EXPECT_EQ(g_strInstanceClassName, QStringLiteral("WorkClass"));
    EXPECT_EQ(g_strLastSavePath, QStringLiteral("/out/"));
    // The stored path ends in a slash, the folder handed out does not.
    EXPECT_EQ(GetLastSaveFolder(), QStringLiteral("/out"));
    // Defaults first, then the profile.
    EXPECT_EQ(app.m_settings.DataBase, QStringLiteral("gendbnew"));
    EXPECT_EQ(app.m_settings.Executor, QStringLiteral("Петров"));
    // nPositions=2 sets the length of the list. Names count from 0, so Name1 fills the second
    // entry, and the first, which the profile does not give, stays empty.
    EXPECT_EQ(app.m_settings.Names, QStringList({QString(), QStringLiteral("Second")}));
    ASSERT_NE(app.m_pChanges, nullptr);

    // Changed after start-up to show that ExitInstance saves the settings as they stand at that
    // moment.
    app.m_settings.DataBase = QStringLiteral("otherdb");
    EXPECT_EQ(app.ExitInstance(), 0);
    // A separate IniProfile is opened on the path, so the value has to come from the file and not
    // from the application's own profile object.
    EXPECT_EQ(IniProfile(AppProfilePath()).getString(QStringLiteral("SQL"), QStringLiteral("DataBase")),
              QStringLiteral("otherdb"));
    // The test never writes this file, so the 1 comes from the run itself; the fallback of -1
    // would reveal a missing key.
    EXPECT_EQ(GetPrivateProfileInt(QStringLiteral("Update"), QStringLiteral("AutoUpdate"), -1, GetGlobalSettingsPath()), 1);
}

// While the application runs, a profile write may return before the file is replaced, so a restart
// and the exit have to finish the waiting writes first. Holding the writer at the gate makes sure
// that one write is under way and another has been queued before each of these calls.
TEST_F(AppFixture, ItsProfileWritesBehindUntilTheEndAndIsOnTheDiskBeforeARestartAndAtTheEnd)
{
    TestApp app;
    app.SetStartupEnvironment(portable(m_dir.path()));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(AppProfile().writesBehind());
    mirvane_test::WriterGate gate;
    // The hook refers to the local gate, so the write-behind has to end before this test returns;
    // ExitInstance sees to that.
    AppProfile().setReplaceHook([&]() { gate.pass(); });
    // One write inside a held replace, one more waiting behind it.
    const auto holdTwo = [&](int value) {
        // The gate is closed and the arrivals are counted before the first write, otherwise that
        // write could slip through unnoticed. Waiting for one more arrival shows that the writer
        // is inside the replace, so the second write cannot join it and has to queue.
        gate.close();
        const int arrived = gate.arrivals();
        ASSERT_TRUE(WriteProfileInt(QStringLiteral("Kept"), QStringLiteral("First"), value));
        gate.waitForArrivals(arrived + 1);
        ASSERT_TRUE(WriteProfileInt(QStringLiteral("Kept"), QStringLiteral("Second"), value));
        gate.open();
    };
    const auto holds = [](const QByteArray& bytes, int value) {
        // Both values must be there with the same number, for 1 as "First=1\nSecond=1\n". A file
        // that has only the first write of the second round still says Second=1 and does not
        // match.
        const QByteArray part = "First=" + QByteArray::number(value) + "\nSecond=" + QByteArray::number(value) + "\n";
        return bytes.contains(part);
    };
    holdTwo(1);
    app.m_startSucceeds = true;
    EXPECT_TRUE(app.RestartApplication());
    // These bytes were taken inside StartProcess, so a write finished only after the new program
    // started would be missing.
    EXPECT_TRUE(holds(app.m_profileAtStart, 1)) << app.m_profileAtStart.toStdString();

    // The application carries on after the restart because EndProcess only counts, so the exit can
    // be checked with new values.
    holdTwo(2);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(AppProfile().writesBehind());
    EXPECT_TRUE(holds(readFile(AppProfilePath()), 2)) << readFile(AppProfilePath()).toStdString();
    // Two writes in each of two rounds make four; the bound is a lower one because the exit adds
    // its own.
    EXPECT_GE(gate.arrivals(), 4);   // and those of the settings saved at the end
}

// The base class runs without a settings block: the null is no error, SetDefaultSettings answers 0
// and start-up still succeeds. With no profile in the folder the class name keeps its default.
TEST_F(AppFixture, WithoutSettingsBlockDefaultsReportNone)
{
    CMainAppTemplate app;
    app.SetStartupEnvironment(portable(m_dir.path()));
    EXPECT_EQ(app.GetSettings(), nullptr);
    EXPECT_EQ(app.SetDefaultSettings(), 0);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(g_strInstanceClassName, QStringLiteral("MirvaneClass"));
}

TEST_F(AppFixture, RefusesToRunFromANetworkPath)
{
    TestApp app;
    StartupEnvironment environment = portable(QStringLiteral("//server/share/app"));
    environment.isNetworkPath = {};   // the real predicate: a share name is a network path
    app.SetStartupEnvironment(environment);
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, QStringLiteral("Нельзя запускать программу с сетевого ресурса"));
    EXPECT_EQ(m_messages[0].second, AppMessageKind::Error);
    // Both are empty before the test, so this shows that a refused start sets neither of them.
    EXPECT_TRUE(g_strDataFolder.isEmpty());
    EXPECT_TRUE(AppProfilePath().isEmpty());
}

TEST_F(AppFixture, InstalledProgramCreatesItsUserDataFolder)
{
    TestApp app;
    StartupEnvironment environment = portable(QStringLiteral("/opt/mirvane/bin"));
    // An empty function selects the real predicate, for which a path below "/opt" is an installed
    // program's.
    environment.isUnderSystemPrefix = {};
    const QString root = m_dir.filePath(QStringLiteral("share"));
    environment.userDataRoot = [root] { return root; };
    app.SetStartupEnvironment(environment);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(g_strDataFolder, root + QStringLiteral("/Mirvane"));
    // Neither "share" nor the folder below it existed, so start-up has created both levels.
    EXPECT_TRUE(QFileInfo(g_strDataFolder).isDir());
    EXPECT_TRUE(WriteProfileInt(QStringLiteral("A"), QStringLiteral("B"), 1));
}

TEST_F(AppFixture, ReportsOnceAUserDataFolderThatCannotBeCreated)
{
    const QString blocker = m_dir.filePath(QStringLiteral("file"));
    // A plain file in place of the root stops the creation for any user, whereas missing write
    // permission would not stop root.
    writeFile(blocker, "not a folder");
    TestApp app;
    StartupEnvironment environment = portable(QStringLiteral("/usr/bin"));
    environment.isUnderSystemPrefix = {};
    environment.userDataRoot = [blocker] { return blocker; };
    app.SetStartupEnvironment(environment);
    // Unlike the network refusal, this failure does not end the start: the program runs on, and a
    // single message names the folder.
    EXPECT_TRUE(app.InitInstance());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].first.contains(blocker + QStringLiteral("/Mirvane")));
    EXPECT_EQ(m_messages[0].second, AppMessageKind::Error);
    EXPECT_EQ(app.m_settings.nPerPage, 6);   // the defaults still hold
}

// No InitInstance is called, so a restart has to work without a profile path as well; StartProcess
// allows for that with its check for an empty path.
TEST_F(AppFixture, RestartKeepsRunningWhenTheNewProcessDoesNotStart)
{
    TestApp app;
    app.m_startSucceeds = false;
    EXPECT_FALSE(app.RestartApplication());
    EXPECT_EQ(app.m_started, GetModuleFolder() + QLatin1Char('/') + g_strExeFileName);
    // A failed start must not end the running process, or the user would be left with no program
    // at all.
    EXPECT_EQ(app.m_ended, 0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].second, AppMessageKind::Error);

    app.m_startSucceeds = true;
    EXPECT_TRUE(app.RestartApplication());
    EXPECT_EQ(app.m_ended, 1);
    // Still the one message of the failed attempt: a restart that succeeds reports nothing.
    EXPECT_EQ(m_messages.size(), 1u);
}

// The text travels in the environment variable MIRVANE_RESTART_CHOICE, which a started process
// inherits. TakeHandOver removes it on reading, and a restart that fails has to withdraw it too,
// or this process would later find its own text.
TEST_F(AppFixture, ARestartHandsItsTextToTheStartItMakesAndThatStartTakesItOnce)
{
    struct Case {
        const char* name;
        const char* before;   // a text handed to this start and not taken; null for none
        // An empty text means that nothing is handed over; the variable is then not set at all.
        QByteArray text;
        bool starts;
        // Not the same as starts: in the third row the program starts but finds no text.
        bool handedOver;      // the next start finds the text
    };
    // In the last row an old text still lies in the environment. A restart without a text has to
    // clear it, or the new program would act on a choice made for an earlier start.
    const Case cases[] = {
        {"a reader chosen", nullptr, "4\n/dev/hidraw3", true, true},
        {"the new program does not start", nullptr, "4\n/dev/hidraw3", false, false},
        {"nothing chosen", nullptr, "", true, false},
        {"nothing chosen after a text this start did not take", "1\n/dev/hidraw0", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set directly, as a parent process would have left it, and before the restart that has to
        // deal with it.
        if (c.before)
            qputenv("MIRVANE_RESTART_CHOICE", c.before);
        TestApp app;
        app.m_startSucceeds = c.starts;
        EXPECT_EQ(app.RestartHandingOver(c.text), c.starts);
        // The program started sees the text in its environment.
        EXPECT_EQ(app.m_handOverAtStart, c.text.isEmpty() ? std::nullopt : std::optional<QByteArray>(c.text));
        EXPECT_EQ(app.m_ended, c.starts ? 1 : 0);
        // This process stands for the new start: it takes the text once.
        EXPECT_EQ(CMainAppTemplate::TakeHandOver(), c.handedOver ? std::optional<QByteArray>(c.text) : std::nullopt);
        EXPECT_EQ(CMainAppTemplate::TakeHandOver(), std::nullopt) << "handed on again";
        // Checked after every row, which also keeps one case from leaking its variable into the
        // next.
        EXPECT_FALSE(qEnvironmentVariableIsSet("MIRVANE_RESTART_CHOICE"));
    }
}

TEST(AppVersion, FormatTable)
{
    struct Case {
        const char* version;
        const char* compact;
        const char* full;
    };
    const Case cases[] = {
        {"1.4.0.1", "1.401", "1.40.1"}, {"2", "2.000", "2.00.0"},   {"1,2,3,4", "1.234", "1.23.4"},
        {"3.1", "3.100", "3.10.0"},     {"1.2.3.4.5", "1.234", "1.23.4"}, {"7.x.1", "7.010", "7.01.0"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatProductVersion(QString::fromUtf8(c.version), true), QString::fromUtf8(c.compact)) << c.version;
        EXPECT_EQ(FormatProductVersion(QString::fromUtf8(c.version), false), QString::fromUtf8(c.full)) << c.version;
    }
    const std::string_view build = ResourceProductVersionText();
    ASSERT_FALSE(build.empty());
    // The expected text is worked out from the built-in version, so a new version number needs no
    // change here. The view is passed with its size, as a string_view need not end in a zero byte.
    EXPECT_EQ(GetProductVersionText(true),
              FormatProductVersion(QString::fromUtf8(build.data(), qsizetype(build.size())), true));
}

TEST_F(AppFixture, LastSaveFolderRemembersTheFolderOfAFile)
{
    // SetLastSaveFolder below also writes the profile, so its path has to point into the temporary
    // folder.
    SetAppProfilePath(m_dir.filePath(QStringLiteral("Mirvane.ini")));
    g_strDataFolder = QStringLiteral("/data");
    struct Case {
        const char* remembered;
        const char* folder;
    };
    // What follows the last slash is taken for a file name and dropped: "/out/sub" gives "/out".
    // With no slash at all there is no folder to remember and the data folder is used, while "/"
    // has to stay "/" and not become empty.
    const Case cases[] = {
        {"", "/data"}, {"/out/", "/out"}, {"/out/sub", "/out"}, {"nofolder", "/data"}, {"/", "/"},
    };
    for (const Case& c : cases) {
        g_strLastSavePath = QString::fromUtf8(c.remembered);
        EXPECT_EQ(GetLastSaveFolder(), QString::fromUtf8(c.folder)) << c.remembered;
    }
    SetLastSaveFolder(QStringLiteral("/out/a.csv"));
    // The closing slash is kept on purpose: without it GetLastSaveFolder would take "out" for a
    // file name.
    EXPECT_EQ(g_strLastSavePath, QStringLiteral("/out/"));
    EXPECT_EQ(GetLastSaveFolder(), QStringLiteral("/out"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Paths"), QStringLiteral("LastSavePath")), QStringLiteral("/out/"));
}

TEST_F(AppFixture, DefaultMessageHandlerWritesTheLog)
{
    SetAppMessageHandler({});
    // The default handler puts base.log beside the profile, so this path has to be set before the
    // message is shown.
    SetAppProfilePath(m_dir.filePath(QStringLiteral("Mirvane.ini")));
    ShowAppMessage(QStringLiteral("Проверка сообщения"), AppMessageKind::Warning);
    EXPECT_TRUE(readFile(m_dir.filePath(QStringLiteral("base.log"))).contains(QByteArray("Проверка сообщения")));
}

// ---- The message pump ------------------------------------------------------------------------

namespace {

// Counts what is really delivered. Events are posted straight to the object, so no window or
// keyboard focus is needed, and each one still goes on to QObject for its normal handling.
class EventCounter : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            ++custom;
        else if (event->type() == QEvent::KeyPress)
            ++keys;
        return QObject::event(event);
    }

    int custom = 0;
    int keys = 0;
};

} // namespace

// With true as its second argument PumpWaitingMessages discards key events and delivers the
// others. Its result tells whether anything was waiting, hence the false for the empty queue at
// the end.
TEST(AppPump, SwallowingDropsKeysButDeliversOtherEvents)
{
    EventCounter receiver;
    // postEvent only queues the event and takes ownership of it, so nothing is deleted here and
    // nothing arrives before the pump runs.
    QCoreApplication::postEvent(&receiver, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    // Queued behind the key, so its arrival shows that the pump goes on past a discarded event.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    EXPECT_TRUE(PumpWaitingMessages(0, true));
    EXPECT_EQ(receiver.custom, 1);
    EXPECT_EQ(receiver.keys, 0);
    // Dropped, not deferred: a later normal pump does not deliver it either.
    QCoreApplication::processEvents();
    PumpWaitingMessages(100, false);
    EXPECT_EQ(receiver.keys, 0);

    QCoreApplication::postEvent(&receiver, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier));
    EXPECT_TRUE(PumpWaitingMessages(1000, false));
    EXPECT_EQ(receiver.keys, 1);
    EXPECT_FALSE(PumpWaitingMessages(0, false));   // nothing left
}

// ---- The list of changes ---------------------------------------------------------------------

TEST(AppChanges, StreamsAsTagHashVersionZero)
{
    CAppChanges changes;
    changes.m_versions.append({QStringLiteral("1.4"), 0x01040001u, {{1, QStringLiteral("Исправлено")}, {2, QString()}}});
    // An empty name and no items: lengths of zero have to survive the round trip too.
    changes.m_versions.append({QString(), 7u, {}});
    MemoryStream stream;
    ASSERT_TRUE(changes.Write(stream));
    const QByteArray& bytes = stream.data();
    ASSERT_GE(bytes.size(), 10);
    EXPECT_EQ(bytes.left(2), QByteArray("#0"));
    EXPECT_EQ(bytes.mid(2, 4), QByteArray("\x02\x00\x00\x00", 4));        // versions
    EXPECT_EQ(bytes.mid(6, 4), QByteArray("\x03\x00\x00\x00", 4));        // text length
    EXPECT_EQ(bytes.mid(10, 3), QByteArray("1.4"));
    // 0x01040001 is stored with its lowest byte first, like the counts and lengths around it.
    EXPECT_EQ(bytes.mid(13, 4), QByteArray("\x01\x00\x04\x01", 4));       // number
    EXPECT_EQ(bytes.mid(17, 4), QByteArray("\x02\x00\x00\x00", 4));       // items
    // Offset 21 is the sum of what comes before: 2 bytes of tag and version, 4 of count, 4 of
    // length, 3 of text, 4 of number and 4 of item count.
    EXPECT_EQ(bytes.at(21), char(1));                                     // kind

    MemoryStream input(bytes);
    CAppChanges read;
    ASSERT_TRUE(read.Read(input));
    EXPECT_EQ(read.m_versions, changes.m_versions);
    // Read takes exactly what Write produced, so other data may follow the list in the same
    // stream.
    EXPECT_EQ(input.bytesLeft(), 0);

    QByteArray newer = bytes;
    // Only the version digit changes and the rest would still parse, so the refusal rests on the
    // version alone.
    newer[1] = '1';
    MemoryStream newerInput(newer);
    CAppChanges rejected;
    // An entry that must survive: Read may replace the list only when it succeeds.
    rejected.m_versions.append({QStringLiteral("kept"), 1u, {}});
    EXPECT_FALSE(rejected.Read(newerInput));
    ASSERT_EQ(rejected.m_versions.size(), 1);
    EXPECT_EQ(rejected.m_versions[0].text, QStringLiteral("kept"));

    // The cut falls in the last version, after the first can be read in full, so a partly read
    // result must not replace the list.
    MemoryStream cut(bytes.left(bytes.size() - 1));
    EXPECT_FALSE(rejected.Read(cut));
    EXPECT_EQ(rejected.m_versions.size(), 1);
}
