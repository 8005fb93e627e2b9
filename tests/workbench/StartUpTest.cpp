// The workbench's start-up up to the main window: a data folder where no lock can be made
// ends the start with the reason in the program's own message box.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "framework/core/MainAppTemplate.h"
#include "workbench/MirvaneApp.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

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
    EXPECT_TRUE(data.asked[0].contains(qt_error_string(ENOTDIR))) << data.asked[0].toStdString();
    EXPECT_NE(data.asked[0], LoadStr(204));

    theApp.SetStartupEnvironment({});
    SetAppMessageHandler({});
    g_strExeFileName = savedExe;
    g_strDataFolder = data.dir.path();
    AppProfile().setWriteBehind(false);   // as the start-up set it
    SetAppProfilePath(data.dir.filePath(QStringLiteral("Mirvane.ini")));
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

}  // namespace
