// The workbench's start-up up to the main window: a data folder where no lock can be made
// ends the start with the reason in the program's own message box; a name service that never
// answers keeps no window from being shown.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "framework/core/AppSettings.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "workbench/MirvaneApp.h"
#include "workbench/MirvaneMainDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <future>

namespace {

// Quits its loop at the first paint of the watched widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
            loop.quit();
        }
        return false;
    }
    // Runs the event loop until the paint; false when none came within the bound.
    bool Wait(int boundMs)
    {
        if (!painted) {
            QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return painted;
    }
    bool painted = false;
    QEventLoop loop;
};

TEST(StartUpTest, ADataFolderWhereNoLockCanBeMadeSaysWhyAndEndsTheStartWithoutTheRunningQuestion)
{
    TemporaryDataFolder data;
    const QString savedExe = g_strExeFileName;
    const QString blocker = data.dir.filePath(QStringLiteral("file"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A portable install whose folder lies below a file: its data folder can hold nothing.
    const QString folder = blocker + QStringLiteral("/Mirvane");
    StartupEnvironment environment;
    environment.programFolder = [folder] { return folder; };
    environment.isNetworkPath = [](const QString&) { return false; };
    environment.isUnderSystemPrefix = [](const QString&) { return false; };
    theApp.SetStartupEnvironment(environment);

    EXPECT_FALSE(theApp.StartUp());
    EXPECT_EQ(theApp.Instance(), nullptr);
    ASSERT_EQ(data.asked.size(), 1) << data.asked.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(data.asked[0].contains(QDir::toNativeSeparators(folder))) << data.asked[0].toStdString();
    EXPECT_TRUE(data.asked[0].contains(SystemErrorText(ENOTDIR))) << data.asked[0].toStdString();
    EXPECT_NE(data.asked[0], LoadStr(204));

    theApp.SetStartupEnvironment({});
    SetAppMessageHandler({});
    g_strExeFileName = savedExe;
    g_strDataFolder = data.dir.path();
    AppProfile().setWriteBehind(false);   // as the start-up set it
    SetAppProfilePath(data.dir.filePath(QStringLiteral("Mirvane.ini")));
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

TEST(StartUpTest, ANameServiceThatNeverAnswersKeepsNoWindowFromShowing)
{
    TemporaryDataFolder data;
    const QString savedExe = g_strExeFileName;
    // The default database server's name, as a fresh profile has it: the case that asks the
    // name service. A call on the interface thread would be a start that never shows its
    // window; any other call waits until the test ends.
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    int askedOnInterfaceThread = 0;
    AppHostResolver() = [&askedOnInterfaceThread, answered](const QString&) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++askedOnInterfaceThread;
            return QString();
        }
        answered.wait();
        return QString();
    };
    StartupEnvironment environment;
    environment.programFolder = [&data] { return data.dir.path(); };
    environment.isNetworkPath = [](const QString&) { return false; };
    environment.isUnderSystemPrefix = [](const QString&) { return false; };
    theApp.SetStartupEnvironment(environment);

    ASSERT_TRUE(theApp.StartUp()) << data.asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(askedOnInterfaceThread, 0) << "the start waited for the name service";
    {
        SimulatedReaders readers(1);
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        CMirvaneMainDlg window(options);
        FirstPaint paint(&window);
        window.show();
        EXPECT_TRUE(paint.Wait(60000));
        EXPECT_EQ(askedOnInterfaceThread, 0) << "the window waited for the name service";
        // Closed with its first reads over: a read still running would rightly be asked about.
        EXPECT_TRUE(PumpEventsFor(60000, false, [&]() { return window.ReaderList().m_Cells.value(1) == QStringLiteral("1001"); }, 10));
        EXPECT_TRUE(FirstReadsOver(window));
        window.close();
    }
    EXPECT_TRUE(data.asked.isEmpty()) << data.asked.join(QLatin1Char('|')).toStdString();

    answer.set_value();
    std::setlocale(LC_ALL, "C");   // the start-up took the user's; the suites run in "C"
    AppHostResolver() = HostResolver();
    theApp.ReleaseInstance();
    theApp.SetStartupEnvironment({});
    SetAppMessageHandler({});
    g_strExeFileName = savedExe;
    AppProfile().setWriteBehind(false);   // as the start-up set it
    SetAppProfilePath(data.dir.filePath(QStringLiteral("Mirvane.ini")));
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

}  // namespace
