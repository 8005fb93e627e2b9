#include "framework/core/LanguageTable.h"
#include "resources/StringTable.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using mirvane_test::writeFile;

// A temporary Lang folder; the global tables are emptied before and after each case.
class LangFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Lang")));
        m_folder = m_dir.filePath(QStringLiteral("Lang"));
        CLanguageTable::SetLanguageFolder(m_folder);
        g_langPrimary.Clear();
        g_langFallback.Clear();
    }
    void TearDown() override
    {
        CLanguageTable::SetLanguageFolder(QString());
        g_langPrimary.Clear();
        g_langFallback.Clear();
    }

    void writeLanguage(const char* name, const QByteArray& bytes) { writeFile(m_folder + QLatin1Char('/') + QLatin1String(name), bytes); }

    static QString translate(const CLanguageTable& table, const QString& source)
    {
        QByteArray translation;
        return table.Lookup(source.toUtf8(), translation) ? QString::fromUtf8(translation) : QStringLiteral("<none>");
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(LangFolder, LoadsTheFileFormat)
{
    writeLanguage("DEU.txt", "?Да\tJa\r\n"
                             "Нет\tNein\r\n"
                             "Отмена\tAbbrechen\t\n"           // a trailing TAB makes three fields
                             "?Вопрос\tFrage\n"                // "?" is dropped on the first line only
                             "Нет\tNe\rin!\r\n"                // a later duplicate wins; every CR goes
                             "\n"
                             "без табуляции\n"
                             "Пробел \t Leer \n");
    CLanguageTable table;
    ASSERT_TRUE(table.Load(0x0407));
    EXPECT_EQ(table.GetLanguageId(), 0x0407);
    struct Case {
        const char* source;
        const char* translation;
    };
    const Case cases[] = {
        {"Да", "Ja"},           {"?Да", "<none>"},         {"Нет", "Nein!"},   {"Отмена", "<none>"},
        {"?Вопрос", "Frage"},   {"Вопрос", "<none>"},      {"без табуляции", "<none>"},
        {"Пробел ", " Leer "},  {"Пробел", "<none>"},      {"да", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate(table, QString::fromUtf8(c.source)), QString::fromUtf8(c.translation)) << c.source;
    EXPECT_EQ(table.GetCount(), 4);
}

TEST_F(LangFolder, SkipsAByteOrderMarkAndFindsFileNamesOfAnotherCase)
{
    writeLanguage("eng.txt", "\xEF\xBB\xBF?Да\tYes\n");
    EXPECT_EQ(CLanguageTable::GetFilePath(2057), m_folder + QStringLiteral("/eng.txt"));
    CLanguageTable table;
    ASSERT_TRUE(table.Load(2057));
    EXPECT_EQ(translate(table, QStringLiteral("Да")), QStringLiteral("Yes"));
}

TEST_F(LangFolder, MissingOrEmptyFilesLeaveTheTableEmpty)
{
    writeLanguage("FRA.txt", "");
    CLanguageTable table;
    writeLanguage("DEU.txt", "Да\tJa\n");
    ASSERT_TRUE(table.Load(0x0407));
    EXPECT_FALSE(table.Load(0x040C));   // empty: the earlier content is gone too
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.GetLanguageId(), 0x040C);
    EXPECT_FALSE(table.Load(0x0410));   // no ITA.txt
    EXPECT_FALSE(table.Load(0x7777));   // no abbreviation
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(CLanguageTable::GetFilePath(0x7777), QString());
}

TEST_F(LangFolder, LoadStrTakesPrimaryThenFallbackThenTheSource)
{
    writeLanguage("DEU.txt", "Да\tJa\n");
    writeLanguage("ENG.txt", "Да\tYes\nНет\tNo\n");
    ASSERT_TRUE(g_langPrimary.Load(0x0407));
    ASSERT_TRUE(g_langFallback.Load(2057));
    EXPECT_EQ(LoadStr(257), QStringLiteral("Ja"));
    EXPECT_EQ(LoadStr(258), QStringLiteral("No"));
    EXPECT_EQ(LoadStr(259), QStringLiteral("Отмена"));
    EXPECT_EQ(LoadStrUtf8(258), QStringLiteral("No"));
    EXPECT_EQ(LoadStr(4000000000u), QString());   // no such resource

    g_langPrimary.Clear();
    g_langFallback.Clear();
    EXPECT_EQ(LoadStr(257), QStringLiteral("Да"));
}

TEST_F(LangFolder, TextsKeepEveryCharacterAndLength)
{
    // Long texts (the longest resource has over 127 Russian letters; its translation here
    // over 256 bytes of UTF-8) come back whole, and a translation into another script is not
    // squeezed through a single-byte code page.
    const QString longText = ResourceString(221);
    ASSERT_GT(longText.size(), 127);
    EXPECT_EQ(LoadStr(221), longText);
    EXPECT_EQ(LoadStrUtf8(221), longText);

    const QString longTranslation = QStringLiteral("Änderung überschreibt 係数 — ") + QString(300, QChar(u'ж'));
    writeLanguage("DEU.txt", QStringLiteral("%1\t%2\nДа\tJä\n").arg(longText, longTranslation).toUtf8());
    ASSERT_TRUE(g_langPrimary.Load(0x0407));
    EXPECT_EQ(LoadStr(221), longTranslation);
    EXPECT_EQ(LoadStrUtf8(221), longTranslation);
    EXPECT_EQ(LoadStr(257), QStringLiteral("Jä"));
}

TEST(LangAbbreviations, KnownAndUnknownIds)
{
    struct Case {
        LANGID id;
        const char* abbreviation;
    };
    const Case cases[] = {
        {2057, "ENG"}, {1033, "ENU"}, {1049, "RUS"}, {1031, "DEU"}, {1058, "UKR"},
        {0x0804, "CHS"}, {0x0C0A, "ESN"}, {25, ""},    {0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageAbbreviation(c.id), QString::fromLatin1(c.abbreviation)) << c.id;
}

// ---- The resource string table ---------------------------------------------------------------

TEST(LangStringTable, ParsesLinesInAnyOrderWithEscapes)
{
    const char* text = "# comment\n"
                       "20\tтwenty\r\n"
                       "10\tten\n"
                       "\n"
                       "30\tline\\nbreak\\ttab\\\\slash \\x kept\n"
                       "10\tten\n"              // the same text again: no problem
                       "20\tдвадцать\n"         // another text: the later one wins, reported
                       "abc\tx\n"
                       "40 no tab\n"
                       "\tempty number\n"
                       "50\t\n";
    QHash<unsigned, QString> table;
    QStringList problems;
    ParseStringTable(text, table, &problems);
    EXPECT_EQ(table.value(10), QStringLiteral("ten"));
    EXPECT_EQ(table.value(20), QStringLiteral("двадцать"));
    EXPECT_EQ(table.value(30), QStringLiteral("line\nbreak\ttab\\slash \\x kept"));
    EXPECT_TRUE(table.contains(50));
    EXPECT_EQ(table.value(50), QString());
    EXPECT_EQ(table.size(), 4);
    ASSERT_EQ(problems.size(), 4) << qPrintable(problems.join(QLatin1Char('\n')));
    EXPECT_TRUE(problems[0].contains(QStringLiteral("string 20")));
}

TEST(LangStringTable, ShippedTableIsWellFormedAndCompiledIn)
{
    QHash<unsigned, QString> table;
    QStringList problems;
    ParseStringTable(ResourceStringTableText(), table, &problems);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {140, "Ошибка"},
        {204, "Приложение уже запущено и не отвечает. Закрыть его?"},
        {257, "Да"},
        {271, "Внимание! Применение этих настроек к прибору окажет влияние на его метрологические "
              "характеристики!\nПродолжить?"},
        {9001, "OK"},
        {10003, "Разное"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.value(c.id), QString::fromUtf8(c.text)) << c.id;
        EXPECT_EQ(ResourceString(c.id), QString::fromUtf8(c.text)) << c.id;
        EXPECT_TRUE(HasResourceString(c.id));
    }
    EXPECT_FALSE(HasResourceString(3999999999u));
}

TEST_F(LangFolder, AFileLargerThanAnyLanguageFileIsRefusedWithAMessage)
{
    struct Case {
        const char* name;
        qint64 size;       // the file's size beyond its first line; -1: a link to /dev/zero
        bool loads;
    };
    const qint64 bound = CLanguageTable::kMaxFileBytes;
    const Case cases[] = {
        {"at the bound", bound, true},
        {"one byte past it", bound + 1, false},
        {"endless", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_folder + QStringLiteral("/DEU.txt");
        QFile::remove(path);
        if (c.size < 0) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("Да\tJa\n");
            ASSERT_TRUE(file.resize(c.size));   // zeros after the line, without writing them
        }
        CLanguageTable table;
        QString refusal;
        EXPECT_EQ(table.Load(0x0407, &refusal), c.loads);
        if (c.loads) {
            EXPECT_EQ(translate(table, QStringLiteral("Да")), QStringLiteral("Ja"));
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(table.IsEmpty());
            EXPECT_TRUE(refusal.contains(QDir::toNativeSeparators(path))) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QStringLiteral("16"))) << refusal.toStdString();
        }
    }
}

TEST(LangSystemErrors, TheSystemsReasonIsInTheProgramsLanguage)
{
    struct Case {
        int code;
        const char* russian;
    };
    const Case cases[] = {
        {EROFS, "Файловая система только для чтения"},
        {EISDIR, "Это папка"},
        {EACCES, "Нет доступа"},
        {ENOSPC, "На диске нет свободного места"},
        {ENOTDIR, "Это не папка"},
        {EHWPOISON, "Системная ошибка 133"},
    };
    g_langPrimary.Clear();
    for (const Case& c : cases)
        EXPECT_EQ(SystemErrorText(c.code), QString::fromUtf8(c.russian)) << c.code;
    // A translation of the program's texts holds these too.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ENG.txt"));
    writeFile(path, QByteArray("Это папка\tIs a folder\nСистемная ошибка %u\tSystem error %u\n"));
    ASSERT_TRUE(g_langPrimary.LoadFile(path, 0x809));
    EXPECT_EQ(SystemErrorText(EISDIR), QStringLiteral("Is a folder"));
    EXPECT_EQ(SystemErrorText(EHWPOISON), QStringLiteral("System error 133"));
    g_langPrimary.Clear();
}

TEST_F(LangFolder, ALineFeedInsideATextIsWrittenAndReadAsBackslashN)
{
    // String 271 holds a line feed: the file writes it "\n" in both columns.
    const QString source = ResourceString(271);
    ASSERT_TRUE(source.contains(QLatin1Char('\n')));
    const QString translation = QStringLiteral("Warning!\nContinue?");
    const QByteArray line = LanguageFileLine(source, translation);
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.split('\t').size(), 2);
    EXPECT_TRUE(line.contains("!\\nПродолжить?\tWarning!\\nContinue?\n"));
    writeLanguage("ENG.txt", "Да\tYes\r\n" + line + "Путь C:\\new\\table\tPath C:\\new\\table\r\n");
    ASSERT_TRUE(g_langPrimary.Load(2057));
    EXPECT_EQ(LoadStr(271), translation);
    EXPECT_EQ(TranslateText(source), translation);
    // The pair is a line feed wherever it stands; every other backslash is itself.
    EXPECT_EQ(TranslateText(QStringLiteral("Путь C:\new\\table")), QStringLiteral("Path C:\new\\table"));
    EXPECT_EQ(LoadStr(257), QStringLiteral("Yes"));
    EXPECT_EQ(LanguageFileField(QStringLiteral("a\\b\tc")), QByteArray("a\\b\tc"));
}

TEST_F(LangFolder, FilesWithoutTheEscapeReadAsBefore)
{
    // A backslash before any other letter, a lone trailing backslash and an escaped quote stay.
    writeLanguage("ENG.txt", "Папка \\\\server\\share\tFolder \\\\server\\share\n"
                             "Кавычка \\\"\tQuote \\\"\n"
                             "Конец\\\tEnd\\\n");
    ASSERT_TRUE(g_langPrimary.Load(2057));
    EXPECT_EQ(TranslateText(QStringLiteral("Папка \\\\server\\share")), QStringLiteral("Folder \\\\server\\share"));
    EXPECT_EQ(TranslateText(QStringLiteral("Кавычка \\\"")), QStringLiteral("Quote \\\""));
    EXPECT_EQ(TranslateText(QStringLiteral("Конец\\")), QStringLiteral("End\\"));
    EXPECT_EQ(TranslateText(QStringLiteral("Нет такого")), QStringLiteral("Нет такого"));
}

// An installed program reads its languages from its tree's share folder only: a "Lang" folder
// beside the installed program (left by a copied build, or put there by anyone who may write
// to bin/) is never read. A program of a build tree, or copied into a folder of its own, keeps
// its own "Lang".
TEST(LanguageFolderOfAProgram, AnInstalledTreeReadsOnlyItsShareFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"tree/bin/Lang", "tree/share/mirvane/Lang", "bare/bin/Lang", "build/workbench/Lang",
                               "empty/bin", "empty/share/mirvane", "copied/mirvane"})
        ASSERT_TRUE(QDir().mkpath(root.filePath(QString::fromUtf8(folder))));
    struct Case {
        const char* program;   // below the temporary root, or absolute
        const char* folder;    // the same
    };
    const Case cases[] = {
        {"tree/bin", "tree/share/mirvane/Lang"},
        {"empty/bin", "empty/share/mirvane/Lang"},   // missing: a damaged installation, said so at start
        {"bare/bin", "bare/bin/Lang"},               // no share/mirvane beside it: no installation
        {"build/workbench", "build/workbench/Lang"},
        {"copied/mirvane", "copied/mirvane/Lang"},
        {"/usr/bin", "/usr/share/mirvane/Lang"},
        {"/usr/local/bin", "/usr/local/share/mirvane/Lang"},
    };
    auto path = [&root](const char* p) {
        return p[0] == '/' ? QString::fromUtf8(p) : QDir::cleanPath(root.filePath(QString::fromUtf8(p)));
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLanguageTable::LanguageFolderFor(path(c.program)), path(c.folder)) << c.program;
}
