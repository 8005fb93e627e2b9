// A language change restarts the program: the new start shows the window as the old one stood
// (maximised or not, at its size), with the reader that was chosen and its page. The program
// start and the end of the process are recorded here instead of done; the new start is a
// second window on the same docks and profile.

#include "PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "workbench/MirvaneApp.h"
#include "workbench/base/LanguageIds.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// An application object whose restart only records what it would start.
class RecordingApp : public CMainAppTemplate {
public:
    QStringList started;
    int ended = 0;

protected:
    bool StartProcess(const QString& program) override
    {
        started.append(program);
        return true;
    }
    void EndProcess() override { ++ended; }
};

TEST(RestartTest, ALanguageChangeKeepsTheWindowsStateAndTheReaderAndPageChosen)
{
    struct Case {
        const char* name;
        bool maximized;
        int reader;   // chosen before the change; -1 none
    };
    const Case cases[] = {
        {"maximised, reader 2 on its log page", true, 1},
        {"normal, no reader chosen", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDataFolder folder;
        const QString lang = folder.dir.filePath(QStringLiteral("Lang"));
        QDir().mkpath(lang);
        {
            QFile file(lang + QStringLiteral("/ENU.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("Да\tYes\n");
        }
        CLanguageTable::SetLanguageFolder(lang);
        WriteProfileInt(QStringLiteral("System"), QStringLiteral("LanguageId"), LANG_ID_RUSSIAN);
        theApp.LoadSettings();
        RecordingApp app;
        SimulatedReaders readers(2);
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();

        auto before = std::make_unique<CMirvaneMainDlg>(options);
        if (c.maximized)
            before->showMaximized();
        else
            before->show();
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return pagestest::Settled(*before, 2); }));
        if (c.reader >= 0) {
            ASSERT_TRUE(pagestest::ShowReaderTab(*before, c.reader, MVP_LOG, false));
        }
        ASSERT_TRUE(WaitForRest(*before));
        ASSERT_EQ(before->isMaximized(), c.maximized);
        QComboBox& box = before->LanguageBox();
        const int english = box.findText(QStringLiteral("English"));
        ASSERT_GE(english, 0);
        box.setCurrentIndex(english);
        before->OnSelchangeLanguage();
        ASSERT_EQ(app.started.size(), 1) << folder.asked.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(app.ended, 1);
        EXPECT_TRUE(folder.asked.isEmpty()) << folder.asked.join(QLatin1Char('|')).toStdString();
        // On the disk for the new start, which reads it.
        QFile profile(folder.dir.filePath(QStringLiteral("Mirvane.ini")));
        ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(profile.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Maximized=%1").arg(c.maximized ? 1 : 0))) << text.toStdString();
        // This process ends here; the new one starts on the same docks.
        before.reset();

        CMirvaneMainDlg after(options);
        after.show();
        EXPECT_EQ(after.isMaximized(), c.maximized);
        EXPECT_FALSE(qEnvironmentVariableIsSet("MIRVANE_RESTART_CHOICE")) << "handed on again";
        EXPECT_EQ(after.SelectedReader(), c.reader);
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return pagestest::Settled(after, 2); }));
        if (c.reader >= 0) {
            EXPECT_TRUE(pagestest::WaitUntil([&]() { return after.Reader(c.reader).Page(MVP_LOG)->isVisible(); }));
            ASSERT_GE(after.Tabs().GetCurSel(), 0);
            EXPECT_EQ(after.Tabs().GetItemData(after.Tabs().GetCurSel()), MVP_LOG);
        } else {
            EXPECT_EQ(after.Tabs().GetItemCount(), 0);
        }
        ASSERT_TRUE(WaitForRest(after));
        EXPECT_EQ(after.isMaximized(), c.maximized);

        CLanguageTable::SetLanguageFolder(QString());
        LoadLanguageTables(LANG_ID_RUSSIAN);
        SetCurrentLanguageId(LANG_ID_RUSSIAN);
    }
}

}  // namespace
