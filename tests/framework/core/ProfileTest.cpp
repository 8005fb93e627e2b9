/*
 * Checks the INI profile: how it looks up, parses, encodes and rewrites values, which texts it
 * refuses, and how it reports a failed write. The first part writes through, so the file can be
 * compared as soon as a call returns. The second part writes behind: a change goes into the
 * profile's lines in memory at once, and a writer thread replaces the file later. There a gate in
 * the replace hook stops the writer just before a replace, which lets a test fix what is in the
 * held replace and what waits behind it, then open the gate and flush. The last part covers the
 * readers of the application class, which work on the process-wide profile and therefore reset its
 * path when they end.
 */
#include "framework/core/CodePage.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "tests/support/FailingFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WriterGate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace {

using mirvane_test::writeFile;
using mirvane_test::readFile;

// Gives each test its own folder and a path in it. The file itself is not created, so a test that
// does not write it first starts from a missing file.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Mirvane.ini"));
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(ProfileFile, LooksUpCaseInsensitivelyTrimsAndUnquotes)
{
    writeFile(m_path, "; leading comment\r\n"
                      "[Paths]\r\n"
                      "  LastSavePath =  \"/a b/\"  \r\n"
                      "Plain=  x, y  \r\n"
                      "Single='q'\r\n"
                      "Half=\"open\r\n"
                      "[Настройки]\r\n"
                      "Ключ=Значение\r\n"
                      "[paths]\r\n"
                      "LastSavePath=second\r\n"
                      "Bare\r\n");
    IniProfile profile(m_path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Quotes go only as a pair, so the unclosed one in Half stays. Bare stands in the second
    // [paths] part and has no equals sign; it is still found, as a key with an empty value, which
    // is why the default is not returned for it.
    const Case cases[] = {
        {"Paths", "LastSavePath", "/a b/"},
        {"PATHS", "lastsavepath", "/a b/"},   // first match wins over the later section
        {"paths", "Plain", "x, y"},
        {"Paths", "Single", "q"},
        {"Paths", "Half", "\"open"},
        {"настройки", "КЛЮЧ", "Значение"},
        {"paths", "Bare", ""},
        {"Paths", "Missing", "default"},
        {"Nowhere", "LastSavePath", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile.getString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("default")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    // contains tells a key with an empty value from a missing one, which getString with an empty
    // default could not.
    EXPECT_TRUE(profile.contains(QStringLiteral("Paths"), QStringLiteral("Bare")));
    EXPECT_FALSE(profile.contains(QStringLiteral("Paths"), QStringLiteral("Missing")));
}

TEST(ProfileInt, ParsesAsThePlatformDoes)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so " -5x" gives -5 and "3.9" gives 3. Text without digits gives 0; only empty text
    // gives the default 42. Numbers beyond the range of int are held at its ends instead of
    // wrapping round.
    const Case cases[] = {
        {"12", 12},       {" -5x", -5},     {"+7", 7},         {"abc", 0},
        {"3.9", 3},       {"0012", 12},     {"", 42},          {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},          {"-2147483648", INT_MIN}, {"-", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniProfile::ParseInt(QString::fromUtf8(c.text), 42), c.expected) << c.text;
}

TEST(ProfileBinary, EncodesEachByteAsLowThenHighNibbleLetter)
{
    // A stands for 0 and P for 15, the low nibble first. 0x12 gives 2 and 1, so C and B; 0xAB
    // gives 11 and 10, so L and K.
    EXPECT_EQ(IniProfile::EncodeBinary(QByteArray("\x12\xAB", 2)), QStringLiteral("CBLK"));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = IniProfile::EncodeBinary(all);
    ASSERT_EQ(text.size(), 512);
    for (const QChar c : text)
        ASSERT_TRUE(c >= QLatin1Char('A') && c <= QLatin1Char('P'));
    EXPECT_EQ(IniProfile::DecodeBinary(text), all);
    EXPECT_TRUE(IniProfile::DecodeBinary(QStringLiteral("C")).isEmpty());   // an odd letter is dropped
}

TEST_F(ProfileFile, RoundTripsEveryValueKind)
{
    IniProfile profile(m_path);
    // The length is given because the first byte is zero and would end a C string: four bytes, a
    // blank and "zero" make 9.
    const QByteArray bytes("\x00\x01\xFE\xFF zero", 9);
    ASSERT_TRUE(profile.writeString(QStringLiteral("S"), QStringLiteral("Text"), QStringLiteral("t,c %genname Ж")));
    ASSERT_TRUE(profile.writeInt(QStringLiteral("S"), QStringLiteral("Int"), -12345));
    ASSERT_TRUE(profile.writeBinary(QStringLiteral("B"), QStringLiteral("Bytes"), bytes));

    // A second object has to take the values from the file, so this checks what was stored and not
    // what the first one remembers.
    IniProfile reread(m_path);
    EXPECT_EQ(reread.getString(QStringLiteral("s"), QStringLiteral("text")), QStringLiteral("t,c %genname Ж"));
    EXPECT_EQ(reread.getInt(QStringLiteral("S"), QStringLiteral("Int"), 0), -12345);
    QByteArray read;
    EXPECT_TRUE(reread.getBinary(QStringLiteral("B"), QStringLiteral("Bytes"), read));
    EXPECT_EQ(read, bytes);
    // A missing key also empties the output, which still held the bytes of the read before.
    EXPECT_FALSE(reread.getBinary(QStringLiteral("B"), QStringLiteral("None"), read));
    EXPECT_TRUE(read.isEmpty());
    // A file the profile creates gets plain line feeds, and an empty line in front of each section
    // after the first.
    EXPECT_EQ(readFile(m_path), QByteArray("[S]\nText=t,c %genname Ж\nInt=-12345\n\n[B]\nBytes=") +
                                    IniProfile::EncodeBinary(bytes).toLatin1() + "\n");
}

TEST_F(ProfileFile, UpdateKeepsOtherLinesCommentsAndWindowsLineEnds)
{
    writeFile(m_path, "; Mirvane settings\r\n"
                      "[System]\r\n"
                      "LanguageId=1049 ; kept as text\r\n"
                      "# hash comment\r\n"
                      "AppWindowName=Old\r\n"
                      "\r\n"
                      "[Paths]\r\n"
                      "LastSavePath=/x/\r\n");
    IniProfile profile(m_path);
    // The key is found whatever its case, and the line keeps the spelling it has in the file; only
    // the value changes.
    ASSERT_TRUE(profile.writeString(QStringLiteral("system"), QStringLiteral("APPWINDOWNAME"), QStringLiteral("Work")));
    ASSERT_TRUE(profile.writeInt(QStringLiteral("System"), QStringLiteral("New"), 5));
    ASSERT_TRUE(profile.writeString(QStringLiteral("Debug"), QStringLiteral("WriteLog"), QStringLiteral("0")));
    ASSERT_TRUE(profile.removeKey(QStringLiteral("Paths"), QStringLiteral("LastSavePath")));
    // New goes after the last entry of [System], before the empty line that parts it from the next
    // section. Removing the only key of [Paths] leaves its header. The added section takes over
    // the file's carriage returns.
    EXPECT_EQ(readFile(m_path), QByteArray("; Mirvane settings\r\n"
                                           "[System]\r\n"
                                           "LanguageId=1049 ; kept as text\r\n"
                                           "# hash comment\r\n"
                                           "AppWindowName=Work\r\n"
                                           "New=5\r\n"
                                           "\r\n"
                                           "[Paths]\r\n"
                                           "\r\n"
                                           "[Debug]\r\n"
                                           "WriteLog=0\r\n"));
    // The trailing comment belongs to the value, and the number is still read because parsing
    // stops at the blank after 1049.
    EXPECT_EQ(profile.getInt(QStringLiteral("System"), QStringLiteral("LanguageId"), 0), 1049);
}

TEST_F(ProfileFile, WritingTheValueAKeyHasLeavesTheFileAsItIs)
{
    writeFile(m_path, "[MVLog]\r\nsavefolder=/data/logs\r\n");
    IniProfile profile(m_path);
    // The revision serves as the sign of a change: it must stay when nothing is written and grow
    // when something is.
    const quint64 before = profile.revision();
    // The same value, under the key as another spelling names it: nothing to write (a write
    // would replace the file and flush it to the disk).
    ASSERT_TRUE(profile.writeString(QStringLiteral("MVLog"), QStringLiteral("SaveFolder"), QStringLiteral("/data/logs")));
    EXPECT_EQ(profile.revision(), before);
    EXPECT_EQ(readFile(m_path), QByteArray("[MVLog]\r\nsavefolder=/data/logs\r\n"));
    ASSERT_TRUE(profile.writeString(QStringLiteral("MVLog"), QStringLiteral("SaveFolder"), QStringLiteral("/data/other")));
    EXPECT_GT(profile.revision(), before);
    EXPECT_EQ(readFile(m_path), QByteArray("[MVLog]\r\nsavefolder=/data/other\r\n"));
}

TEST_F(ProfileFile, ReadsCodePage1251FilesAndByteOrderMarks)
{
    // In code page 1251 the name is not valid UTF-8, so the file cannot simply be read as such.
    writeFile(m_path, EncodeCp1251(QStringLiteral("[Measure]\r\nExecutor=Иванов\r\n")));
    IniProfile profile(m_path);
    EXPECT_EQ(profile.getString(QStringLiteral("Measure"), QStringLiteral("Executor")), QStringLiteral("Иванов"));
    // Written back as UTF-8.
    ASSERT_TRUE(profile.writeString(QStringLiteral("Measure"), QStringLiteral("Other"), QStringLiteral("Пётр")));
    // The whole file changes its encoding with the first write, including the Executor line that
    // was not touched.
    EXPECT_EQ(readFile(m_path), QStringLiteral("[Measure]\r\nExecutor=Иванов\r\nOther=Пётр\r\n").toUtf8());

    const QString bomPath = m_dir.filePath(QStringLiteral("bom.ini"));
    // The mark must be dropped before the lines are read; otherwise the first line would not begin
    // with a bracket and section A would not be found.
    writeFile(bomPath, "\xEF\xBB\xBF[A]\nKey=\xD0\x96\n");
    EXPECT_EQ(IniProfile(bomPath).getString(QStringLiteral("A"), QStringLiteral("Key")), QStringLiteral("Ж"));
}

TEST_F(ProfileFile, SeesChangesMadeByAnotherObjectAndRefusesWritesWithoutFolder)
{
    IniProfile first(m_path);
    IniProfile second(m_path);
    // This read comes before the file exists, so the first object has already settled on a missing
    // value. It must notice the other object's write by itself.
    EXPECT_EQ(first.getInt(QStringLiteral("A"), QStringLiteral("N"), -1), -1);
    ASSERT_TRUE(second.writeInt(QStringLiteral("A"), QStringLiteral("N"), 12345));
    EXPECT_EQ(first.getInt(QStringLiteral("A"), QStringLiteral("N"), -1), 12345);

    // A missing folder is not created: the write fails, and the value is not remembered in memory
    // either.
    IniProfile nowhere(m_dir.filePath(QStringLiteral("missing/folder/x.ini")));
    EXPECT_FALSE(nowhere.writeString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("c")));
    EXPECT_EQ(nowhere.getString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")), QStringLiteral("d"));
    // Without a path reads give the default and writes fail.
    IniProfile noPath;
    EXPECT_FALSE(noPath.writeInt(QStringLiteral("A"), QStringLiteral("B"), 1));
    EXPECT_EQ(noPath.getInt(QStringLiteral("A"), QStringLiteral("B"), 7), 7);
}

// Any index kept for look-ups has to follow the lines as they shift. Adding "four" to [B] moves
// the lines after it down by one, and removing "one" moves the lines after it up again.
TEST_F(ProfileFile, LookUpsAfterWritesAndRemovalsAndOfNamesOutsideTheBmpFindWhatTheLinesHold)
{
    // Keys added, moved up by a removal or shadowed by an earlier part of their section, and
    // names that compare case-insensitively beyond the BMP (Deseret letters).
    writeFile(m_path, "[A]\n"
                      "one=1\n"
                      "[B]\n"
                      "two=2\n"
                      "[a]\n"
                      "one=shadowed\n"
                      "three=3\n"
                      "[\xF0\x90\x90\x80]\n"
                      "\xF0\x90\x90\x81=upper\n");
    IniProfile profile(m_path);
    const auto get = [&](const char* section, const char* key) {
        return profile.getString(QString::fromUtf8(section), QString::fromUtf8(key), QStringLiteral("-"));
    };
    EXPECT_EQ(get("a", "ONE"), QStringLiteral("1"));
    EXPECT_EQ(get("A", "three"), QStringLiteral("3"));
    // The file has the capitals U+10400 and U+10401, the look-up asks with the small letters
    // U+10428 and U+10429. Each takes two UTF-16 units, so comparing case unit by unit would miss
    // the match.
    EXPECT_EQ(get("\xF0\x90\x90\xA8", "\xF0\x90\x90\xA9"), QStringLiteral("upper"));

    ASSERT_TRUE(profile.writeString(QStringLiteral("B"), QStringLiteral("four"), QStringLiteral("4")));
    EXPECT_EQ(get("b", "FOUR"), QStringLiteral("4"));
    EXPECT_EQ(get("B", "two"), QStringLiteral("2"));
    ASSERT_TRUE(profile.removeKey(QStringLiteral("A"), QStringLiteral("one")));
    // Only the first match was removed, so the entry it had hidden in the later [a] part now
    // shows.
    EXPECT_EQ(get("A", "one"), QStringLiteral("shadowed"));
    ASSERT_TRUE(profile.writeString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(get("new", "K"), QStringLiteral("v"));
    EXPECT_EQ(get("A", "three"), QStringLiteral("3"));
    // What another object reads from the file agrees.
    IniProfile other(m_path);
    EXPECT_EQ(other.getString(QStringLiteral("a"), QStringLiteral("one"), QStringLiteral("-")), QStringLiteral("shadowed"));
    EXPECT_EQ(other.getString(QStringLiteral("b"), QStringLiteral("four"), QStringLiteral("-")), QStringLiteral("4"));
}

TEST_F(ProfileFile, RefusesTextsThatWouldBreakItsLines)
{
    IniProfile profile(m_path);
    // A good value is stored first, so that the refusals can be seen to leave both the file and
    // the value in memory alone.
    ASSERT_TRUE(profile.writeString(QStringLiteral("Paths"), QStringLiteral("LastSavePath"), QStringLiteral("/ok/")));
    const QByteArray before = readFile(m_path);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each text would read back as something else. A line break in a value starts a new line, here
    // even a new section; an equals sign ends a key early, and a bracket ends a section name
    // early. A key that begins with a semicolon or a bracket would be taken for a comment or a
    // header.
    const Case cases[] = {
        {"Paths", "LastSavePath", "/a\n[System]\nAppWindowName=Evil/"},
        {"Paths", "LastSavePath", "/a\r/"},
        {"Paths", "Last=SavePath", "x"},
        {"Pa]ths", "LastSavePath", "x"},
        {"Paths", "", "x"},
        {"Paths", ";comment", "x"},
        {"Paths", "[System", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(profile.writeString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)))
            << c.key << "=" << c.value;
    }
    EXPECT_EQ(readFile(m_path), before);
    EXPECT_EQ(profile.getString(QStringLiteral("Paths"), QStringLiteral("LastSavePath")), QStringLiteral("/ok/"));
}

TEST_F(ProfileFile, AFailedWriteKeepsTheFileAndItsValuesAndTellsTheHandlerOnceWhy)
{
    IniProfile profile(m_path);
    // Twenty keys make the file 217 bytes long, so a rewrite cannot fit into the 64 bytes allowed
    // below.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(profile.writeInt(QStringLiteral("Kept"), QStringLiteral("Key%1").arg(i), 1000 + i));
    const QByteArray before = readFile(m_path);
    // The handler adds path and reason as two entries, so a list of exactly two means it was
    // called once.
    QStringList told;
    profile.setWriteFailureHandler([&](const QString& path, const QString& reason) { told << path << reason; });

    // A text the profile refuses is not a failure of the file.
    EXPECT_FALSE(profile.writeString(QStringLiteral("Kept"), QStringLiteral("Bad"), QStringLiteral("a\nb")));
    EXPECT_TRUE(told.isEmpty());

    // Writes that cannot go whole to the disk: two of them, told once.
    mirvane_test::WithFileSizeLimit(64, [&]() {
        EXPECT_FALSE(profile.writeInt(QStringLiteral("Kept"), QStringLiteral("Key3"), -1));
        EXPECT_FALSE(profile.writeInt(QStringLiteral("Kept"), QStringLiteral("New"), 5));
        EXPECT_FALSE(profile.removeKey(QStringLiteral("Kept"), QStringLiteral("Key4")));
    });
    EXPECT_EQ(readFile(m_path), before);
    // The values in memory go back with the failed write: Key3 is 1003 again and not -1, New is
    // absent and Key4 is still there.
    EXPECT_EQ(profile.getInt(QStringLiteral("Kept"), QStringLiteral("Key3"), 0), 1003);
    EXPECT_FALSE(profile.contains(QStringLiteral("Kept"), QStringLiteral("New")));
    EXPECT_EQ(profile.getInt(QStringLiteral("Kept"), QStringLiteral("Key4"), 0), 1004);
    EXPECT_EQ(told, (QStringList{m_path, SystemErrorText(EFBIG)}));

    // A folder in the file's place, with the handler set anew: told again, with that reason.
    told.clear();
    profile.setWriteFailureHandler([&](const QString& path, const QString& reason) { told << path << reason; });
    // The file makes room for a folder of the same name, so a replace meets something it cannot
    // replace by a file.
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(QDir().mkdir(m_path));
    EXPECT_FALSE(profile.writeInt(QStringLiteral("Kept"), QStringLiteral("Key3"), -1));
    EXPECT_FALSE(profile.writeInt(QStringLiteral("Kept"), QStringLiteral("Key3"), -2));
    EXPECT_EQ(told, (QStringList{m_path, SystemErrorText(EISDIR)}));
    EXPECT_TRUE(QFileInfo(m_path).isDir());
    // The handler refers to a list that is declared after the profile and so destroyed before it;
    // it is taken out while the list still exists.
    profile.setWriteFailureHandler(nullptr);
}

// ---- Writing behind ------------------------------------------------------------------------------

namespace {

using mirvane_test::WriterGate;

// A profile that writes behind, its writer held at the gate while that is closed.
class BehindFile : public ProfileFile {
protected:
    void SetUp() override
    {
        // The base goes first because it sets m_path. The hook is set before writing behind
        // starts, so that even the first replace passes the gate.
        ProfileFile::SetUp();
        m_profile.setPath(m_path);
        m_profile.setReplaceHook([this]() { m_gate.pass(); });
        m_profile.setWriteBehind(true);
    }
    void TearDown() override
    {
        // The gate opens first. Ending the writing behind waits for pending writes, and after a
        // failed assertion the gate may still be closed, which would block that wait for ever.
        m_gate.open();
        m_profile.setWriteBehind(false);
    }

    // What the profile itself answers, pending writes included. A dash stands for a missing key.
    QString value(const char* key) const
    {
        return m_profile.getString(QStringLiteral("S"), QString::fromLatin1(key), QStringLiteral("-"));
    }
    // What another object reads from the file's bytes.
    QString inFile(const char* key) const
    {
        return IniProfile(m_path).getString(QStringLiteral("S"), QString::fromLatin1(key), QStringLiteral("-"));
    }

    // Declared before the profile and so destroyed after it, because the hook uses the gate for as
    // long as the profile may write.
    WriterGate m_gate;
    IniProfile m_profile;
};

} // namespace

TEST_F(BehindFile, AWriteReturnsBeforeTheDiskHasItIsReadAtOnceAndIsInTheFileAfterAFlush)
{
    writeFile(m_path, "; kept\r\n[S]\r\nOld=1\r\n");
    EXPECT_TRUE(m_profile.writesBehind());
    // Closed before the first write; otherwise the writer could finish the replace before the file
    // is looked at.
    m_gate.close();
    // Returns while the writer is held before its replace: the caller never waits for it.
    ASSERT_TRUE(m_profile.writeString(QStringLiteral("S"), QStringLiteral("Text"), QStringLiteral("Ж, %1")));
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("s"), QStringLiteral("OLD"), 2));
    EXPECT_EQ(value("Text"), QStringLiteral("Ж, %1"));
    EXPECT_EQ(m_profile.getInt(QStringLiteral("S"), QStringLiteral("Old"), 0), 2);
    // Read from another thread as well.
    QString elsewhere;
    // The join comes before the comparison, so the string is not read while the thread may still
    // assign it.
    std::thread([&]() { elsewhere = value("Text"); }).join();
    EXPECT_EQ(elsewhere, QStringLiteral("Ж, %1"));
    // Once the writer has arrived, the old bytes in the file are due to the gate and not to a
    // writer that has yet to start.
    m_gate.waitForArrivals(1);
    EXPECT_EQ(readFile(m_path), QByteArray("; kept\r\n[S]\r\nOld=1\r\n"));

    // The gate has to open before the flush, which waits for the held replace.
    m_gate.open();
    EXPECT_TRUE(m_profile.flush());
    EXPECT_EQ(readFile(m_path), QStringLiteral("; kept\r\n[S]\r\nOld=2\r\nText=Ж, %1\r\n").toUtf8());
    EXPECT_EQ(inFile("Text"), QStringLiteral("Ж, %1"));
}

TEST_F(BehindFile, WritesThatComeWhileTheWriterReplacesBecomeOneMoreReplaceWithAllOfThemInOrder)
{
    m_gate.close();
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("A"), 1));
    m_gate.waitForArrivals(1);   // the writer holds the lines with A=1 only
    // These five changes find the writer busy and gather in memory. Their order matters: A ends as
    // 3, and B is added and removed again, so it never reaches the file.
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("B"), 2));
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("A"), 3));
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("T"), QStringLiteral("C"), 4));
    ASSERT_TRUE(m_profile.removeKey(QStringLiteral("S"), QStringLiteral("B")));
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("D"), 5));
    EXPECT_EQ(value("A"), QStringLiteral("3"));
    EXPECT_EQ(value("B"), QStringLiteral("-"));
    EXPECT_FALSE(QFileInfo::exists(m_path));

    m_gate.open();
    EXPECT_TRUE(m_profile.flush());
    // Six changes but two replaces: one with A=1 alone, one with the rest.
    EXPECT_EQ(m_gate.arrivals(), 2);
    EXPECT_EQ(readFile(m_path), QByteArray("[S]\nA=3\nD=5\n\n[T]\nC=4\n"));
    // Nothing waits: no further replace, and a flush returns at once.
    EXPECT_TRUE(m_profile.flush());
    EXPECT_EQ(m_gate.arrivals(), 2);
}

TEST_F(BehindFile, TheWritersOwnReplaceIsNotReadAgainWhileAChangeOfAnotherProgramIs)
{
    writeFile(m_path, "[S]\nA=1\n");
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("A"), 2));
    // Taken after the write but before its replace, so any rise seen after the flush would come
    // from reading the file again.
    const quint64 written = m_profile.revision();
    ASSERT_TRUE(m_profile.flush());
    EXPECT_EQ(m_profile.revision(), written) << "the replace is the profile's own: nothing read again";

    // Another program's change while a write waits does not drop the write.
    m_gate.close();
    // Arrivals are counted from the start of the test, passes through the open gate included, so
    // the wait below is for one more than the present count.
    const int arrived = m_gate.arrivals();
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("B"), 3));
    m_gate.waitForArrivals(arrived + 1);
    writeFile(m_path, "[S]\nA=from elsewhere\n");
    EXPECT_EQ(value("B"), QStringLiteral("3"));
    // While a write waits, the profile answers from its own lines: A is 2 although the file now
    // has another text. The held replace then puts those lines over the other program's change.
    EXPECT_EQ(value("A"), QStringLiteral("2"));
    m_gate.open();
    ASSERT_TRUE(m_profile.flush());
    EXPECT_EQ(inFile("B"), QStringLiteral("3"));

    // With nothing waiting, another program's change is read.
    writeFile(m_path, "[S]\nA=changed elsewhere\n");
    EXPECT_EQ(value("A"), QStringLiteral("changed elsewhere"));
    EXPECT_GT(m_profile.revision(), written);
}

TEST_F(BehindFile, AReplaceThatFailsKeepsTheOldFileDropsWhatWaitedAndTellsTheHandlerOnce)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Key%1").arg(i), 1000 + i));
    // Flushed before the limit applies, so the file holds all twenty keys and "before" is what the
    // failed replace must leave behind.
    ASSERT_TRUE(m_profile.flush());
    const QByteArray before = readFile(m_path);
    QStringList told;   // written on the writer; read after a flush, which waits for the telling
    m_profile.setWriteFailureHandler([&](const QString& path, const QString& reason) { told << path << reason; });
    const quint64 revision = m_profile.revision();
    const int arrived = m_gate.arrivals();

    mirvane_test::WithFileSizeLimit(64, [&]() {
        m_gate.close();
        // This one ends up inside the held replace and the next two wait behind it. All three are
        // accepted and readable at first, because the failure is known only when the replace runs.
        ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Key3"), -1));
        m_gate.waitForArrivals(arrived + 1);
        ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("New"), 5));
        ASSERT_TRUE(m_profile.removeKey(QStringLiteral("S"), QStringLiteral("Key4")));
        EXPECT_EQ(value("Key3"), QStringLiteral("-1"));
        EXPECT_EQ(value("New"), QStringLiteral("5"));
        m_gate.open();
        // The flush stays inside the limit, so that the released replace still runs under it.
        // False means that a write accepted earlier was lost.
        EXPECT_FALSE(m_profile.flush());
    });
    EXPECT_EQ(m_gate.arrivals(), arrived + 1) << "what waited went with the failed replace";
    EXPECT_EQ(readFile(m_path), before);
    EXPECT_EQ(value("Key3"), QStringLiteral("1003"));
    EXPECT_EQ(value("New"), QStringLiteral("-"));
    EXPECT_EQ(value("Key4"), QStringLiteral("1004"));
    // Going back to the file's values is a change as well, so a reader that compares revisions
    // learns that its values are out of date.
    EXPECT_GT(m_profile.revision(), revision);
    EXPECT_EQ(told, (QStringList{m_path, SystemErrorText(EFBIG)}));
    EXPECT_TRUE(m_profile.flush()) << "the failure was told by the flush before";

    // Another failure is not told again; a write the disk takes afterwards is kept.
    mirvane_test::WithFileSizeLimit(64, [&]() {
        // The handler is the same one as before, so only the flush reports this failure; the list
        // keeps its two entries.
        ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Key3"), -2));
        EXPECT_FALSE(m_profile.flush());
    });
    EXPECT_EQ(told.size(), 2);
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Key3"), -3));
    EXPECT_TRUE(m_profile.flush());
    EXPECT_EQ(inFile("Key3"), QStringLiteral("-3"));
    // The profile belongs to the fixture and outlives the list the handler refers to.
    m_profile.setWriteFailureHandler(nullptr);
}

// Faults that can be seen before any writing make the call itself return false, even while writing
// behind, so nothing is queued for the writer.
TEST_F(BehindFile, WhatAReplaceWouldRefuseBeforeWritingIsRefusedAtOnceAndTold)
{
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Kept"), 1));
    ASSERT_TRUE(m_profile.flush());
    QStringList told;
    struct Case {
        const char* what;
        QString path;
        std::function<void()> make;
        int error;
    };
    // Each case brings its own obstacle and the system error it must be told with. In the last one
    // Mirvane.ini, which exists by now, stands where a folder is needed.
    const QString folderInPlace = m_dir.filePath(QStringLiteral("folder.ini"));
    const Case cases[] = {
        {"a missing folder", m_dir.filePath(QStringLiteral("missing/x.ini")), [] {}, ENOENT},
        {"a folder in the file's place", folderInPlace, [&] { ASSERT_TRUE(QDir().mkdir(folderInPlace)); }, EISDIR},
        {"a file in the folder's place", m_path + QStringLiteral("/x.ini"), [] {}, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before the path is set, so the obstacle is already there when the profile meets it.
        c.make();
        told.clear();
        m_profile.setPath(c.path);
        // Set anew in each round, because a handler is told only once.
        m_profile.setWriteFailureHandler([&](const QString& path, const QString& reason) { told << path << reason; });
        EXPECT_FALSE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Kept"), 2));
        EXPECT_EQ(told, (QStringList{c.path, SystemErrorText(c.error)}));
        // The refused value is not kept in memory either; the profile reads as if the write had
        // not been made.
        EXPECT_EQ(value("Kept"), QStringLiteral("-"));
        EXPECT_TRUE(m_profile.flush()) << "nothing was taken";
    }
    m_profile.setWriteFailureHandler(nullptr);
    m_profile.setPath(QString());
    EXPECT_FALSE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Kept"), 3));
    // The one arrival is the good write at the top; none of the refused ones got as far as a
    // replace.
    EXPECT_EQ(m_gate.arrivals(), 1);
    EXPECT_EQ(readFile(m_path), QByteArray("[S]\nKept=1\n"));
}

TEST_F(BehindFile, ANewPathTheEndOfWritingBehindAndTheEndOfTheProfileWaitForWhatIsPending)
{
    // Each time one write is inside the held replace and one more waits behind it.
    const auto holdTwo = [&](IniProfile& profile, WriterGate& gate, int value) {
        // The second write is made before the gate opens, so the two can never share a replace and
        // each call adds exactly two arrivals. The gate is open on return, but the writes may
        // still be pending, which is what the calls after it have to cope with.
        gate.close();
        const int arrived = gate.arrivals();
        ASSERT_TRUE(profile.writeInt(QStringLiteral("S"), QStringLiteral("First"), value));
        gate.waitForArrivals(arrived + 1);
        ASSERT_TRUE(profile.writeInt(QStringLiteral("S"), QStringLiteral("Second"), value));
        gate.open();
    };
    const QString other = m_dir.filePath(QStringLiteral("other.ini"));
    holdTwo(m_profile, m_gate, 1);
    // Both writes have to land in the old file before the profile turns to the new one.
    m_profile.setPath(other);
    EXPECT_EQ(m_gate.arrivals(), 2);
    EXPECT_EQ(readFile(m_path), QByteArray("[S]\nFirst=1\nSecond=1\n"));
    // The new file does not exist yet, and nothing of the old one is carried over.
    EXPECT_EQ(value("First"), QStringLiteral("-"));

    holdTwo(m_profile, m_gate, 2);
    // Like a new path, this returns only when both pending writes are in the file.
    m_profile.setWriteBehind(false);
    EXPECT_FALSE(m_profile.writesBehind());
    EXPECT_EQ(m_gate.arrivals(), 4);
    EXPECT_EQ(readFile(other), QByteArray("[S]\nFirst=2\nSecond=2\n"));
    // Through from now on: the file has it when the write returns.
    ASSERT_TRUE(m_profile.writeInt(QStringLiteral("S"), QStringLiteral("Second"), 3));
    EXPECT_EQ(readFile(other), QByteArray("[S]\nFirst=2\nSecond=3\n"));

    const QString last = m_dir.filePath(QStringLiteral("last.ini"));
    // Declared outside the block so that it outlives the profile, whose end still sends a replace
    // through the hook.
    WriterGate gate;
    {
        IniProfile profile(last);
        profile.setReplaceHook([&]() { gate.pass(); });
        profile.setWriteBehind(true);
        holdTwo(profile, gate, 4);
    }
    EXPECT_EQ(gate.arrivals(), 2);
    EXPECT_EQ(readFile(last), QByteArray("[S]\nFirst=4\nSecond=4\n"));
}

TEST_F(BehindFile, ThePrivateFunctionsTakeTheApplicationsProfileForItsOwnFile)
{
    // The application's profile takes over the same file, so the fixture's own one stops writing
    // behind and only one writer is at work on it.
    m_profile.setWriteBehind(false);
    SetAppProfilePath(m_path);
    IniProfile& application = AppProfile();
    WriterGate gate;
    application.setReplaceHook([&]() { gate.pass(); });
    application.setWriteBehind(true);
    gate.close();
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("S"), QStringLiteral("App"), 1));
    gate.waitForArrivals(1);
    // A write through another object would be replaced by the held one, and a read of the
    // file would not see App yet.
    EXPECT_EQ(GetPrivateProfileInt(QStringLiteral("S"), QStringLiteral("App"), 0, m_path), 1);
    // Joins the lines that wait in the application's profile, which is why the next read finds it
    // there at once.
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("Private"), QStringLiteral("2"), m_path));
    EXPECT_EQ(GetProfileInt(QStringLiteral("S"), QStringLiteral("Private"), 0), 2);
    // Another file is read and written for the call, through.
    const QString other = m_dir.filePath(QStringLiteral("other.ini"));
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("Other"), QStringLiteral("3"), other));
    // The gate is still closed, yet the file is complete: a write to another file does not go
    // through the application's writer.
    EXPECT_EQ(readFile(other), QByteArray("[S]\nOther=3\n"));
    EXPECT_EQ(GetProfileInt(QStringLiteral("S"), QStringLiteral("Other"), 0), 0);

    gate.open();
    EXPECT_TRUE(application.flush());
    EXPECT_EQ(readFile(m_path), QByteArray("[S]\nApp=1\nPrivate=2\n"));
    // The application's profile outlives this test and its gate. Writing behind ends first, then
    // the hook that refers to the gate is removed.
    application.setWriteBehind(false);
    application.setReplaceHook(nullptr);
    SetAppProfilePath(QString());
}

// ---- The readers of the application class ----------------------------------------------------

namespace {

// Stores the bytes as they lie in memory, so the letters follow the byte order of the machine.
QString binaryOf(const void* data, int size)
{
    return IniProfile::EncodeBinary(QByteArray(static_cast<const char*>(data), size));
}

} // namespace

TEST_F(ProfileFile, ProfileReadersTellDigitTextsFromBinaryValues)
{
    const int32_t minusSeven = -7;
    const double twoAndHalf = 2.5;
    struct Case {
        QString stored;   // null: the key is missing
        int flag;
        int number;
        double real;
        bool isTrue;
    };
    // Defaults: flag 77, number 88, real 9.5, true-text true.
    const Case cases[] = {
        {QStringLiteral("5"), 5, 5, 5.0, false},
        {QStringLiteral("1"), 1, 1, 1.0, true},
        {QStringLiteral("1,5"), 1, 1, 1.5, false},
        {QStringLiteral("TRUE"), 0x23, 88, 9.5, true},       // letters: two bytes, too short for a number
        {QStringLiteral("True"), 0x23, 88, 9.5, true},
        {QStringLiteral("on"), 0xFE, 88, 9.5, false},
        {QStringLiteral("x"), 77, 88, 9.5, false},            // no whole byte at all
        {binaryOf(&minusSeven, 4), 0xF9, -7, 9.5, false},
        {binaryOf(&twoAndHalf, 8), 0, 0, 2.5, false},
        {QString(""), 77, 88, 9.5, true},                      // present but empty
        {QString(), 77, 88, 9.5, true},                        // missing
    };
    SetAppProfilePath(m_path);
    IniProfile& profile = AppProfile();
    for (const Case& c : cases) {
        // Removing succeeds even when the key is not there, as in the first round, so each case
        // starts without a value.
        ASSERT_TRUE(profile.removeKey(QStringLiteral("T"), QStringLiteral("K")));
        // A null string leaves the key missing, while an empty one is written as a key without a
        // value. Both must lead to the defaults.
        if (!c.stored.isNull()) {
            ASSERT_TRUE(profile.writeString(QStringLiteral("T"), QStringLiteral("K"), c.stored));
        }
        const QString section = QStringLiteral("T");
        const QString key = QStringLiteral("K");
        EXPECT_EQ(CMainAppTemplate::ReadProfileFlag(section, key, 77), c.flag) << qPrintable(c.stored);
        EXPECT_EQ(CMainAppTemplate::ReadProfileNumber(section, key, 88), c.number) << qPrintable(c.stored);
        EXPECT_DOUBLE_EQ(CMainAppTemplate::ReadProfileReal(section, key, 9.5), c.real) << qPrintable(c.stored);
        EXPECT_EQ(CMainAppTemplate::ReadProfileTrue(section, key, true), c.isTrue) << qPrintable(c.stored);
    }
    ASSERT_TRUE(profile.writeString(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("0.25")));
    EXPECT_DOUBLE_EQ(CMainAppTemplate::GetProfileDouble(QStringLiteral("T"), QStringLiteral("D"), 1.0), 0.25);
    EXPECT_DOUBLE_EQ(CMainAppTemplate::GetProfileDouble(QStringLiteral("T"), QStringLiteral("None"), 1.0), 1.0);
    // The profile is shared by the whole process, so it must not go on pointing into this test's
    // temporary folder.
    SetAppProfilePath(QString());
}
