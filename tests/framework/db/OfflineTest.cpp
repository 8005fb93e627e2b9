// What the access layer does without a server: escaping by the fixed table, date texts,
// variant texts, the SQL helpers, and the refusals of a closed connection.

#include "TestServer.h"

#include "framework/core/StringList.h"
#include "framework/db/DbElement.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLDatabase.h"
#include "framework/db/MySQLRecordset.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Supplies just the table name, so the SELECT texts expected further down all read from "things".
// The Save and Delete cases use it on the closed connection, where no such table needs to exist.
class NamedRecord : public DB_ELEMENT
{
public:
    QString GetTableName() const override { return QStringLiteral("things"); }
};

// Written by recordMessage and read by the cases. It is emptied when a MessageCapture starts, not
// when it ends.
QStringList g_shownMessages;

void recordMessage(const QString& text, DbMessageIcon)
{
    g_shownMessages.append(text);
}

// Catches the message boxes of one case.
class MessageCapture
{
public:
    MessageCapture()
    {
        g_shownMessages.clear();
        m_previous = SetDbMessageBox(recordMessage);
    }
    // Runs even when an ASSERT leaves the case early, so later cases do not go on writing into the
    // list.
    ~MessageCapture() { SetDbMessageBox(m_previous); }

private:
    DbMessageBoxFunction m_previous;
};

} // namespace

TEST(DbEscape, FixedTableWithoutConnection)
{
    // Never opened, so there is no server connection to ask about the character set and the fixed
    // table has to do the work.
    const CMySQLDatabase closed;
    EXPECT_EQ(closed.EscapeString(QStringLiteral("O'Neil - 5")), QStringLiteral("O\\'Neil \\- 5"));
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The literal is split after \x1a because the following e is a hex digit and would become part
    // of the escape.
    const QByteArray special("a\0b\nc\rd\x1a" "e\"f'g-h\\i", 17);
    EXPECT_EQ(closed.EscapeString(special), QByteArray("a\\0b\\nc\\rd\\Ze\\\"f\\'g\\-h\\\\i"));
    // Cyrillic letters are UTF-8 bytes above 0x7F, so none of them can match an ASCII character of
    // the table.
    EXPECT_EQ(closed.EscapeString(QStringLiteral("Привет")), QStringLiteral("Привет"));
    EXPECT_EQ(closed.Quote(QStringLiteral("it's")), QStringLiteral("'it\\'s'"));
}

TEST(DbEscape, BufferIsAlwaysTerminated)
{
    const CMySQLDatabase closed;
    // The worst case: each of the four source bytes doubles, plus one byte for the terminator.
    char buffer[2 * 4 + 1];
    // With the buffer full of x, a missing terminator shows up in the comparison instead of being
    // hidden by a zero that was already there.
    std::memset(buffer, 'x', sizeof buffer);
    // The result counts the escaped bytes without the terminator: four bytes go in, the quote
    // gains a backslash, five come out.
    EXPECT_EQ(closed.EscapeStringBuffer(buffer, "ab'c", 4), 5u);
    EXPECT_STREQ(buffer, "ab\\'c");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(closed.EscapeStringBuffer(buffer, "", 0), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(DbEscape, BlobAsHexLiteral)
{
    // Two hex digits per byte, with the zero byte kept: 00, FF, and 27 for the quote, which
    // therefore needs no escaping.
    EXPECT_EQ(CMySQLDatabase::QuoteBlob(QByteArray("\x00\xff'", 3)), QStringLiteral("X'00FF27'"));
    EXPECT_EQ(CMySQLDatabase::QuoteBlob(QByteArray()), QStringLiteral("X''"));
}

TEST(DbSqlText, VerbsAndWhereById)
{
    EXPECT_EQ(CMySQLDatabase::SqlWriteVerb(true), QStringLiteral("UPDATE"));
    EXPECT_EQ(CMySQLDatabase::SqlWriteVerb(false), QStringLiteral("INSERT INTO"));
    // This id is above 2147483647, so it must be formatted as unsigned; as a signed 32-bit number
    // it would read -294967296.
    EXPECT_EQ(CMySQLDatabase::SqlWhereById(true, 4000000000u), QStringLiteral(" WHERE Id='4000000000'"));
    EXPECT_EQ(CMySQLDatabase::SqlWhereById(false, 7), QStringLiteral(" "));
}

TEST(DbSqlText, FormatSqlDateTime)
{
    // 2024-05-31 14:02:07 UTC; the environment runs the program in UTC.
    const int64_t time = 1717164127;
    struct Case
    {
        bool startOfDay, endOfDay, withTime;
        const char* expected;
    };
    // The day flags replace the clock time with 00:00:00 or 23:59:59, which shows only when
    // withTime is set. The last row sets both day flags without withTime and still gives the bare
    // date.
    const Case cases[] = {
        {false, false, false, "2024-05-31"},
        {true, false, true, "2024-05-31 00:00:00"},
        {false, true, true, "2024-05-31 23:59:59"},
        {false, false, true, "2024-05-31 14:02:07"},
        {true, true, false, "2024-05-31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMySQLDatabase::FormatSqlDateTime(time, c.startOfDay, c.endOfDay, c.withTime), QString::fromLatin1(c.expected));
    // The three bits of flags run through all eight combinations. A time of -1 gives the full zero
    // date in each of them, even where withTime is off.
    for (int flags = 0; flags < 8; ++flags)
        EXPECT_EQ(CMySQLDatabase::FormatSqlDateTime(-1, flags & 1, flags & 2, flags & 4), QStringLiteral("0000-00-00 00:00:00"));
}

TEST(DbSqlText, MySqlTimeToDateTime)
{
    EXPECT_EQ(MySqlTimeToDateTime(DB_TIMESTAMP{}), 0);
    // Half past noon on the first day of 1970 gives 0, not 45000, the same result as the empty
    // timestamp. The next midnight, two lines on, gives the ordinary 86400.
    EXPECT_EQ(MySqlTimeToDateTime(DB_TIMESTAMP{1970, 1, 1, 12, 30, 0, 0}), 0);
    EXPECT_EQ(MySqlTimeToDateTime(DB_TIMESTAMP{2024, 5, 31, 14, 2, 7, 0}), 1717164127);
    EXPECT_EQ(MySqlTimeToDateTime(DB_TIMESTAMP{1970, 1, 2, 0, 0, 0, 0}), 86400);
}

TEST(DbVariant, ToStringByType)
{
    // One variant passes through all the setters, so each of them must replace both the type and
    // the value left by the one before.
    CMySQLDBVariant value;
    EXPECT_EQ(value.Type(), DBVT_NULL);
    EXPECT_EQ(value.ToString(), QStringLiteral("n/a"));
    value.SetBool(true);
    EXPECT_EQ(value.ToString(), QStringLiteral("1"));
    value.SetUChar(7);
    // An unsigned char has no text form here: the result is empty, neither "7" nor the "n/a" of a
    // null.
    EXPECT_EQ(value.ToString(), QString());
    value.SetShort(-3);
    EXPECT_EQ(value.ToString(), QStringLiteral("-3"));
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only afterwards.
    value.SetLong(-2147483647 - 1);
    EXPECT_EQ(value.ToString(), QStringLiteral("-2147483648"));
    value.SetSingle(1.5f);
    EXPECT_EQ(value.ToString(), QStringLiteral("1.5"));
    value.SetDouble(0.00005);
    EXPECT_EQ(value.ToString(), QStringLiteral("5e-05"));
    value.SetDate(DB_TIMESTAMP{});
    EXPECT_EQ(value.ToString(), QStringLiteral("0000-00-00 00:00:00"));
    value.SetDate(DB_TIMESTAMP{2024, 5, 31, 14, 2, 7, 0});
    EXPECT_EQ(value.ToString(), QStringLiteral("2024-05-31 14:02:07"));
    value.SetString(QStringLiteral("Газ"));
    EXPECT_EQ(value.ToString(), QStringLiteral("Газ"));
    // The two bytes are the UTF-8 form of one Cyrillic letter: binary values are decoded as UTF-8
    // when turned into text.
    value.SetBinary(QByteArray("\xd0\x93", 2));
    EXPECT_EQ(value.ToString(), QStringLiteral("Г"));
    EXPECT_EQ(value.Long(), 0);   // another type's getter gives its zero
    value.Clear();
    EXPECT_TRUE(value.IsNull());
}

TEST(DbException, MessageIsCutAtACharacter)
{
    const CMySQLDatabaseException error(QStringLiteral("Ошибка"));
    // Each letter of the message takes two bytes in UTF-8, and one of the six bytes here goes to
    // the terminator. GetErrorMessage still returns true when it has to cut.
    char buffer[6];
    EXPECT_TRUE(error.GetErrorMessage(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Ош");   // 5 bytes fit; the third letter would need bytes 5 and 6
    char whole[32];
    EXPECT_TRUE(error.GetErrorMessage(whole, sizeof whole));
    EXPECT_EQ(QString::fromUtf8(whole), QStringLiteral("Ошибка"));
}

TEST(DbBuildSelect, WherePrefixRule)
{
    const NamedRecord record;
    struct Case
    {
        const char* fields;
        uint32_t id;
        const char* where;
        const char* expected;
    };
    // An empty field list becomes *, and a nonzero id appends the text of SqlWhereById, whose own
    // leading space makes the double space. WHERE is put before a condition unless it already
    // begins, after blanks and in either case, with WHERE, ORDER BY, GROUP BY or LIMIT as whole
    // words; "whereabouts" and "limited" therefore get the prefix. A blank condition gets none.
    const Case cases[] = {
        {"", 0, "Name='x'", "SELECT * FROM things WHERE Name='x'"},
        {"Id,Name", 0, "where Id>5", "SELECT Id,Name FROM things where Id>5"},
        {"", 7, "", "SELECT * FROM things  WHERE Id='7'"},
        {"", 0, " WHERE Id='3'", "SELECT * FROM things  WHERE Id='3'"},
        {"", 0, "  order by Name", "SELECT * FROM things   order by Name"},
        {"", 0, "ORDER   BY Id DESC", "SELECT * FROM things ORDER   BY Id DESC"},
        {"", 0, "LIMIT 5", "SELECT * FROM things LIMIT 5"},
        {"", 0, "GROUP BY Kind", "SELECT * FROM things GROUP BY Kind"},
        {"", 0, "whereabouts='x'", "SELECT * FROM things WHERE whereabouts='x'"},
        {"", 0, "limited=1", "SELECT * FROM things WHERE limited=1"},
        {"", 0, " ", "SELECT * FROM things  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record.BuildSelect(QString::fromUtf8(c.fields), c.id, QString::fromUtf8(c.where)), QString::fromUtf8(c.expected))
            << c.where;
}

// g_mainDatabase is closed in these cases (no ServerTest fixture).
TEST(DbClosed, StatementFailsAndIsLogged)
{
    ASSERT_FALSE(g_mainDatabase.IsOpen());
    // Other cases of the program write to the same log, so only the growth of the count is
    // compared.
    const qsizetype before = ReadMysqlLog().count(QStringLiteral(" - DB not opened"));
    EXPECT_THROW(g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM things")), CMySQLDatabaseException);
    EXPECT_EQ(ReadMysqlLog().count(QStringLiteral(" - DB not opened")), before + 1);

    CMySQLRecordset rows;
    // A recordset reports the closed connection by returning false, where ExecuteSQL throws, but
    // it adds a log line of its own all the same.
    EXPECT_FALSE(rows.Open(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(rows.IsOpen());
    EXPECT_TRUE(rows.IsEOF());
    EXPECT_TRUE(rows.IsBOF());
    EXPECT_EQ(ReadMysqlLog().count(QStringLiteral(" - DB not opened")), before + 2);
}

TEST(DbClosed, SaveReportsTheLostWrite)
{
    MessageCapture capture;
    NamedRecord record;
    EXPECT_FALSE(record.Save(QStringLiteral("Name='x'"), false));
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(g_shownMessages.size(), 1);
    EXPECT_EQ(g_shownMessages[0], QStringLiteral("DB not opened"));
    EXPECT_FALSE(record.Save(QStringLiteral("Name='x'"), false, QString(), true));
    EXPECT_EQ(g_shownMessages.size(), 1);   // quiet
    // With false as the last argument the exception reaches the caller instead of becoming a false
    // result.
    EXPECT_THROW(record.Save(QStringLiteral("Name='x'"), false, QString(), true, false), CMySQLDatabaseException);
}

TEST(DbClosed, TransactionsAndCancelDoNothing)
{
    EXPECT_NO_THROW(g_mainDatabase.BeginTrans());
    EXPECT_TRUE(g_mainDatabase.CommitTrans());
    EXPECT_TRUE(g_mainDatabase.Rollback());
    EXPECT_TRUE(g_mainDatabase.Cancel());
}

TEST(DbClosed, DeleteOfUnstoredRecordRunsNothing)
{
    NamedRecord record;
    EXPECT_TRUE(record.Delete());   // a statement would have thrown on the closed connection
    record.Id = 5;
    // With an Id set, Delete does try its statement. The failure comes back as false, and the Id
    // stays, so the record still counts as stored.
    EXPECT_FALSE(record.Delete());
    EXPECT_EQ(record.Id, 5u);
}

TEST(DbClosed, LoadFromDBFails)
{
    RM_STRINGLIST list;
    // An old entry shows that a failed load still empties the list, while the table and field
    // names are already set.
    list.Add(1, QStringLiteral("old"));
    EXPECT_FALSE(LoadFromDB(list, QStringLiteral("gases"), QStringLiteral("Name"), QStringLiteral("Id")));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.m_table, QStringLiteral("gases"));
    EXPECT_EQ(list.m_nameField, QStringLiteral("Name"));
}
