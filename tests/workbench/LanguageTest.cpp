// The language choice, the language list and the translated message-box captions.

#include "WorkbenchTestSupport.h"

#include "workbench/MirvaneApp.h"
#include "workbench/base/LanguageIds.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class LanguageFolder {
public:
    explicit LanguageFolder(const QString& root) : path(root + "/Lang")
    {
        QDir().mkpath(path);
        CLanguageTable::SetLanguageFolder(path);
    }
    ~LanguageFolder() { CLanguageTable::SetLanguageFolder(QString()); }
    void Add(const QString& abbreviation, const QByteArray& lines = "Да\tYes\n") const
    {
        QFile file(path + "/" + abbreviation + ".txt");
        file.open(QIODevice::WriteOnly);
        file.write(lines);
    }
    QString path;
};

TEST(LanguageTest, ChoiceTable)
{
    struct Case {
        int profile;
        LANGID user;
        QList<LANGID> available;
        LANGID expected;
    };
    const Case cases[] = {
        {0, 0x0407, {25, 0x0407, 0x0809}, 0x0407},   // German UI, German file
        {0, 0x0407, {25}, 9},                        // German UI, no file: neutral English
        {0, 0x0C07, {25, 0x0407}, 0x0407},           // same primary language
        {0, 0, {25, 0x0407}, 9},                     // no user language known
        {0x0419, 0x0407, {25, 0x0407}, 0x0419},      // the profile's choice holds
        {0x10407, 0, {25}, 0x0407},                  // only its low 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLanguageId(c.profile, c.user, c.available), c.expected) << c.profile << " " << c.user;
}

TEST(LanguageTest, TablesLoadedPerLanguage)
{
    TemporaryDataFolder folder;
    LanguageFolder lang(folder.dir.path());
    lang.Add("DEU", "Да\tJa\n");
    lang.Add("ENG", "Да\tYes\nНет\tNo\n");
    lang.Add("ENU", "Да\tYes\n");

    LoadLanguageTables(0x0407);
    EXPECT_EQ(g_langPrimary.GetLanguageId(), 0x0407);
    EXPECT_EQ(g_langPrimary.GetCount(), 1);
    EXPECT_EQ(g_langFallback.GetLanguageId(), 0x0809);
    EXPECT_EQ(g_langFallback.GetCount(), 2);

    LoadLanguageTables(9);
    EXPECT_EQ(g_langPrimary.GetCount(), 1);
    EXPECT_TRUE(g_langFallback.IsEmpty());

    LoadLanguageTables(0x0419);
    EXPECT_TRUE(g_langPrimary.IsEmpty());
    EXPECT_TRUE(g_langFallback.IsEmpty());
}

TEST(LanguageTest, ListLanguageFilesPutsRussianFirstThenTheTableOrder)
{
    TemporaryDataFolder folder;
    LanguageFolder lang(folder.dir.path());
    lang.Add("DEU");
    lang.Add("AFK");
    lang.Add("ENU");
    lang.Add("XXX");
    ListLanguageFiles();
    EXPECT_EQ(g_availableLanguages, (QList<LANGID>{25, 0x0436, 0x0409, 0x0407}));
    EXPECT_EQ(LanguageEnglishName(0x0407), "German");
    EXPECT_EQ(LanguageEnglishName(25), "Russian");
    EXPECT_EQ(WorkbenchLanguageAbbreviation(9), "ENU");
}

TEST(LanguageTest, MessageBoxCaptionsFollowTheLanguage)
{
    TemporaryDataFolder folder;
    LanguageFolder lang(folder.dir.path());
    lang.Add("DEU", "Да\tJa\nНет\tNein\nОтмена\tAbbrechen\n");
    WriteProfileInt("System", "LanguageId", 0x0407);
    theApp.LoadSettings();
    EXPECT_EQ(theApp.GetLanguageId(), 0x0407);
    EXPECT_EQ(theApp.MessageBoxParams().bUseUserDefinedButtonCaptions, 1);
    EXPECT_EQ(theApp.MessageBoxParams().szUserDefinedButtonCaptions[MBC_YES], "Ja");
    EXPECT_EQ(theApp.MessageBoxParams().szUserDefinedButtonCaptions[MBC_NO], "Nein");
    EXPECT_EQ(theApp.MessageBoxParams().szUserDefinedButtonCaptions[MBC_CANCEL], "Abbrechen");

    WriteProfileInt("System", "LanguageId", 0x0419);
    theApp.LoadSettings();
    EXPECT_EQ(theApp.MessageBoxParams().szUserDefinedButtonCaptions[MBC_YES], "Да");
}

TEST(LanguageTest, QtStandardButtonsSpeakThePrograms)
{
    struct Case {
        LANGID language;
        const char* cancel;
    };
    // Russian last, so that later tests see the program's own language.
    const Case cases[] = {{0x0407, "Cancel"}, {LANG_ID_RUSSIAN, "Отмена"}, {9, "Cancel"}, {25, "Отмена"}};
    for (const Case& c : cases) {
        LoadLanguageTables(c.language);
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QString::fromUtf8(c.cancel))
            << c.language;
    }
}

}  // namespace
