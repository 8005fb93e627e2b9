// The language choice, the language list and the translated message-box captions.

#include "PagesTestSupport.h"

#include "chart/ChartDialogs.h"
#include "chart/ChartToolTip.h"
#include "chart/Graph.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Window.h"
#include "workbench/MirvaneApp.h"
#include "workbench/base/LanguageIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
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

// The application's settings load on a desktop of the user's language, with the language files
// named by their abbreviations (each holding lines).
void StartWithLanguageFiles(const LanguageFolder& lang, const char* files, LANGID user, const QByteArray& lines = "Да\tYes\n")
{
    for (const QString& abbreviation : QString::fromLatin1(files).split(' ', Qt::SkipEmptyParts))
        lang.Add(abbreviation, lines);
    theApp.userUiLanguage = [user]() { return user; };
    theApp.LoadSettings();
}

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

TEST(LanguageTest, ListLanguageFilesFindsAFileNameInAnyCase)
{
    TemporaryDataFolder folder;
    {
        LanguageFolder empty(folder.dir.path() + QStringLiteral("/empty"));
        ListLanguageFiles();
        EXPECT_EQ(g_availableLanguages, (QList<LANGID>{25}));
    }
    LanguageFolder lang(folder.dir.path());
    lang.Add("deu");
    lang.Add("Afk");
    ListLanguageFiles();
    EXPECT_EQ(g_availableLanguages, (QList<LANGID>{25, 0x0436, 0x0407}));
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

// A translation is shown as it stands: markup in a language file shows as its characters,
// never as bold type or a picture, on every kind of control a translated text reaches.
TEST(LanguageTest, ATranslationWithMarkupShowsItsMarkupAsText)
{
    TemporaryDataFolder folder;
    LanguageFolder lang(folder.dir.path());
    using Find = std::function<QWidget*(CMirvaneMainDlg&)>;
    struct Row {
        const char* what;
        QString source;
        QString shown;
        Find control;
    };
    auto logPage = [](CMirvaneMainDlg& w) { return w.Reader(0).Page(MVP_LOG); };
    auto labelOf = [](QWidget* page, const QString& text) -> QWidget* {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() == text)
                return label;
        }
        return nullptr;
    };
    const QString path = QString::fromUtf8("<b>Path</b>");
    const QString hint = QString::fromUtf8("<img src=x> Cancel");
    const QString notice = QString::fromUtf8("<i>Press</i> the button");
    const QString group = QString::fromUtf8("<b>Sensors</b>");
    const QString button = QString::fromUtf8("<u>Get</u>");
    const QList<Row> rows = {
        {"a page's label", QString::fromUtf8("Путь к файлу"), path,
         [&](CMirvaneMainDlg& w) { return labelOf(logPage(w), path); }},
        {"a page's word-wrapped hint", QString::fromUtf8("Если файл не нужен, нажмите \"Отмена\" в окне выбора папки"), hint,
         [&](CMirvaneMainDlg& w) { return labelOf(logPage(w), hint); }},
        {"the reader's notice", LoadStr(202), notice, [](CMirvaneMainDlg& w) { return static_cast<QWidget*>(w.Reader(0).notice); }},
        {"a button", QString::fromUtf8("Получить"), button, [&](CMirvaneMainDlg& w) { return GetDlgItem(logPage(w), 1267); }},
        {"a group box", QString::fromUtf8("Установленные сенсоры"), group,
         [](CMirvaneMainDlg& w) -> QWidget* {
             for (QGroupBox* box : w.Reader(0).Page(MVP_GRAPH)->findChildren<QGroupBox*>()) {
                 if (box->title() == QString::fromUtf8("<b>Sensors</b>"))
                     return box;
             }
             return nullptr;
         }},
    };
    QByteArray lines = "Лог\t<b>Log</b>\n";
    for (const Row& row : rows)
        lines += row.source.toUtf8() + '\t' + row.shown.toUtf8() + '\n';
    lang.Add("DEU", lines);
    WriteProfileInt("System", "LanguageId", 0x0407);
    theApp.LoadSettings();
    ASSERT_EQ(LoadStr(202), notice);

    SimulatedReaders readers(1);
    auto window = pagestest::MakeWindow(readers);
    ASSERT_TRUE(pagestest::WaitUntil([&]() { return pagestest::Settled(*window, 1); }));
    ASSERT_TRUE(pagestest::ShowReaderTab(*window, 0, MVP_GRAPH, false));
    ASSERT_TRUE(pagestest::ShowReaderTab(*window, 0, MVP_LOG, false));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QWidget* control = row.control(*window);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetWidgetText(control), row.shown);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    // The tab's caption.
    QStringList captions;
    for (int i = 0; i < window->Tabs().GetItemCount(); ++i)
        captions.append(window->Tabs().GetItemText(i));
    EXPECT_TRUE(captions.contains(QString::fromUtf8("<b>Log</b>"))) << captions.join('|').toStdString();

    // The chart's tool tip, which shows curve names (translated too) and values.
    ChartToolTip::Instance().Show(window.get(), group, QPoint(10, 10), 0);
    ASSERT_TRUE(ChartToolTip::Instance().IsVisible());
    const QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(top); label && label->isVisible() && label->text() == group)
            tip = label;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    ChartToolTip::Instance().Hide();

    window.reset();
    WriteProfileInt("System", "LanguageId", 0x0419);
    theApp.LoadSettings();
}

// Qt's own texts speak the language whose texts are shown: Russian whenever the built-in
// texts are shown, also for a language whose file is missing.
TEST(LanguageTest, QtStandardButtonsSpeakTheProgramsShownLanguage)
{
    struct Case {
        LANGID language;
        const char* files;   // language files present, by abbreviation
        const char* cancel;
    };
    // Russian last, so that later tests see the program's own language.
    const Case cases[] = {
        {0x0407, "", "Отмена"},          // German, no file: the built-in Russian
        {0x0407, "DEU", "Abbrechen"},    // German file
        {0x0407, "ENG", "Cancel"},       // only the English fallback
        {9, "", "Отмена"},               // neutral English without its file
        {9, "ENU", "Cancel"},
        {0x0409, "ENU", "Cancel"},
        {LANG_ID_RUSSIAN, "DEU ENG", "Отмена"},
        {25, "", "Отмена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TemporaryDataFolder folder;
        LanguageFolder lang(folder.dir.path());
        for (const QString& abbreviation : QString::fromLatin1(c.files).split(' ', Qt::SkipEmptyParts))
            lang.Add(abbreviation, "Отмена\tx\n");
        LoadLanguageTables(c.language);
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QString::fromUtf8(c.cancel));
    }
}

// On a desktop that is not Russian, with no language file, the program shows its built-in
// Russian texts: the folder chooser and the snapshot-name dialog speak Russian too, and the name
// dialog shows its prompt and has room for its whole caption.
TEST(LanguageTest, QtDialogsSpeakRussianWithTheBuiltInTexts)
{
    TemporaryDataFolder folder;
    LanguageFolder lang(folder.dir.path());
    const auto savedUser = theApp.userUiLanguage;
    theApp.userUiLanguage = []() { return LANGID(0x0409); };
    theApp.LoadSettings();
    EXPECT_EQ(theApp.GetLanguageId(), 9);

    QFileDialog chooser(nullptr, LoadStr(308));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    QStringList buttons;
    for (QDialogButtonBox* box : chooser.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text().remove(QLatin1Char('&')));
    }
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Отмена"))) << buttons.join(' ').toStdString();
    EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel")));

    CInputNameDlg name;
    name.m_strCaption = LoadStr(243);
    name.OnInitDialog();
    EXPECT_EQ(qobject_cast<QPushButton*>(GetDlgItem(&name, IDCANCEL))->text(), QString::fromUtf8("Отмена"));
    EXPECT_NE(qobject_cast<QPushButton*>(GetDlgItem(&name, IDOK))->text(), QString());
    EXPECT_EQ(name.windowTitle(), QString::fromUtf8("Задайте название настроек"));
    ASSERT_NE(name.Prompt(), nullptr);
    EXPECT_FALSE(name.Prompt()->isHidden());
    EXPECT_EQ(name.Prompt()->text(), name.windowTitle());
    EXPECT_GE(name.width(), WindowTitleWidth(&name));
    // The prompt lies above the edit, the buttons below it, all inside the dialog.
    EXPECT_LE(name.Prompt()->geometry().bottom(), name.NameEdit()->geometry().top());
    EXPECT_LE(name.NameEdit()->geometry().bottom(), GetDlgItem(&name, IDOK)->geometry().top());
    EXPECT_TRUE(name.rect().contains(GetDlgItem(&name, IDCANCEL)->geometry()));
    EXPECT_TRUE(name.rect().contains(name.Prompt()->geometry()));

    theApp.userUiLanguage = savedUser;
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

// The firmware chooser speaks the language in use: its filter comes from the string table and
// its language file, and its file list's dates and sizes follow that language too.
TEST(LanguageTest, TheFirmwareChooserSpeaksTheLanguageInUse)
{
    struct Case {
        LANGID user;
        const char* files;
        const char* filter;
        QLocale::Language dates;
    };
    const Case cases[] = {
        {0x0419, "", "Файлы прошивки (*.bin)", QLocale::Russian},
        {0x0407, "", "Файлы прошивки (*.bin)", QLocale::Russian},   // no file: the built-in texts
        {0x0407, "DEU", "Firmware-Dateien (*.bin)", QLocale::German},
    };
    const auto savedUser = theApp.userUiLanguage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        TemporaryDataFolder folder;
        LanguageFolder lang(folder.dir.path());
        StartWithLanguageFiles(lang, c.files, c.user, "Файлы прошивки (*.bin)\tFirmware-Dateien (*.bin)\n");
        EXPECT_EQ(FileDialogLocale().language(), c.dates);
        QStringList filters;
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.openFile = [&](QWidget*, const QString&, const QString&, const QString& filter, QString&) {
            filters.append(filter);
            return false;
        };
        SetAppDialogHooks(hooks);
        SimulatedReaders readers(1);
        auto window = pagestest::MakeWindow(readers);
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return pagestest::Settled(*window, 1); }));
        qobject_cast<QPushButton*>(GetDlgItem(window->Reader(0).Page(MVP_FIRMWARE), 1286))->click();
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.filter)});
    }
    theApp.userUiLanguage = savedUser;
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

// On a first start (no stored id) the box names the language in use: the neutral English 9
// reads the file of 0x409 and shows as "English"; a language without its file shows Russian.
TEST(LanguageTest, TheLanguageBoxNamesTheLanguageInUse)
{
    struct Case {
        LANGID user;          // the desktop's language
        const char* files;
        LANGID chosen;
        const char* shown;
    };
    const Case cases[] = {
        {0x0407, "ENU", 9, "English"},
        {0x0407, "DEU ENU", 0x0407, "German"},
        {0x0407, "", 9, "Russian"},
        {0x0407, "ENG", 9, "Russian"},   // 9 reads ENU only: the built-in texts
        {0x0409, "ENU", 0x0409, "English"},
        {0, "ENU", 9, "English"},
        {0x0419, "ENU", 25, "Russian"},
    };
    const auto savedUser = theApp.userUiLanguage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        TemporaryDataFolder folder;
        LanguageFolder lang(folder.dir.path());
        StartWithLanguageFiles(lang, c.files, c.user);
        EXPECT_EQ(theApp.GetLanguageId(), c.chosen);
        SimulatedReaders readers(0);
        auto window = pagestest::MakeWindow(readers);
        QComboBox& box = window->LanguageBox();
        EXPECT_EQ(box.currentText(), QString::fromLatin1(c.shown));
        // Choosing the language in use again changes nothing.
        window->OnSelchangeLanguage();
        EXPECT_EQ(GetProfileInt("System", "LanguageId", -1), -1);
        EXPECT_EQ(box.currentText(), QString::fromLatin1(c.shown));
    }
    theApp.userUiLanguage = savedUser;
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

// The language box while a firmware update runs, and after it. Another language asks the
// update's question as the closing does ("Нет" the default) and, answered "Нет", leaves the
// update going; the language in use, and the stored one whose file holds no texts (a restart
// would show the same), ask nothing. Nothing is saved, and the box names the language in use.
TEST(LanguageTest, TheLanguageBoxDuringAnUpdate)
{
    struct Case {
        const char* what;
        const char* lines;   // of the English file
        LANGID stored;
        const char* chosen;
        bool asks;
    };
    const Case cases[] = {
        {"another language", "Основные\tMain\n", 0x0419, "English", true},
        {"the language in use", "Основные\tMain\n", 0x0419, "Russian", false},
        {"the stored language, whose file holds no texts", "no texts\n", 0x0409, "English", false},
    };
    const auto savedUser = theApp.userUiLanguage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDataFolder folder;
        LanguageFolder lang(folder.dir.path());
        WriteProfileInt("System", "LanguageId", c.stored);
        StartWithLanguageFiles(lang, "ENU", 0x0419, c.lines);
        ASSERT_EQ(LanguageInUse(theApp.GetLanguageId()), LANG_ID_RESOURCES);
        QList<std::pair<QString, UINT>> asked;
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.messageBox = [&](QWidget*, const QString& text, UINT type) {
            asked.append({text, type});
            return IDNO;
        };
        const QString image = pagestest::WriteVersionedFirmware(folder.dir.path(), 121);
        hooks.openFile = [&](QWidget*, const QString&, const QString&, const QString&, QString& file) {
            file = image;
            return true;
        };
        SetAppDialogHooks(hooks);

        SimulatedReaders readers(1);
        auto boards = PutBoards(readers);
        auto window = pagestest::MakeWindow(readers);
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return pagestest::Settled(*window, 1); }));
        CNFC_Device* session = window->Reader(0).pDevice;
        QComboBox& box = window->LanguageBox();
        ASSERT_EQ(box.currentText(), QStringLiteral("Russian"));
        auto choose = [&](const char* name) {
            // As a click on the name in the box's list.
            const int index = box.findText(QString::fromLatin1(name));
            ASSERT_GE(index, 0) << name;
            box.setCurrentIndex(index);
            emit box.activated(index);
        };

        // The update writes its blocks; the detector holds it.
        boards[0]->setGate(true);
        qobject_cast<QPushButton*>(GetDlgItem(window->Reader(0).Page(MVP_FIRMWARE), 1286))->click();
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return boards[0]->waitingAtGate(); }));
        ASSERT_TRUE(session->IsBusyWithProcedure());
        choose(c.chosen);
        if (c.asks) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].first, FillPlaceholders(LoadStr(14303), {QStringLiteral("1001")}));
            EXPECT_EQ(asked[0].second & MB_DEFMASK, UINT(MB_DEFBUTTON2));
            EXPECT_EQ(asked[0].second & MB_ICONMASK, UINT(MB_ICONWARNING));
        } else {
            EXPECT_TRUE(asked.isEmpty()) << asked.value(0).first.toStdString();
        }
        EXPECT_TRUE(session->IsBusyWithProcedure());
        EXPECT_EQ(box.currentText(), QStringLiteral("Russian"));
        EXPECT_EQ(GetProfileInt("System", "LanguageId", -1), c.stored);

        // After the update, the language in use again: nothing.
        boards[0]->setGate(false);
        ASSERT_TRUE(pagestest::WaitUntil([&]() { return !session->IsBusyWithProcedure() && !session->IsBusy(); }, 60000));
        asked.clear();
        choose("Russian");
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(box.currentText(), QStringLiteral("Russian"));
        EXPECT_EQ(GetProfileInt("System", "LanguageId", -1), c.stored);
    }
    theApp.userUiLanguage = savedUser;
    LoadLanguageTables(LANG_ID_RUSSIAN);
}

}  // namespace
