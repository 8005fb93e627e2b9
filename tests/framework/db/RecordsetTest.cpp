// Reading results from the private server: column types into variants and texts, escaping
// round trips, stored and streamed results.

#include "TestServer.h"

#include "framework/db/MySQLDatabase.h"
#include "framework/db/MySQLRecordset.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// One column of the test table. Its place in kTypeCases is also its column index in the result,
// and TypeRoundTrip addresses some columns by number, so a row put in the middle shifts those
// numbers.
struct TypeCase
{
    const char* column;      // column definition
    const char* literal;     // value inserted
    int type;                // expected variant type
    // Null skips the text comparison; the two columns that use it hold zero bytes and are compared
    // as bytes instead.
    const char* text;        // expected GetFieldText
};

// Columns in the order of the table; one row holds every value.
const TypeCase kTypeCases[] = {
    {"TINYINT", "5", DBVT_LONG, "5"},
    {"SMALLINT", "-7", DBVT_SHORT, "-7"},
    {"MEDIUMINT", "-8388608", DBVT_LONG, "-8388608"},
    {"INT", "-42", DBVT_LONG, "-42"},
    {"BIGINT", "3000000000", DBVT_LONG, "-1294967296"},
    {"BIGINT UNSIGNED", "4294967295", DBVT_LONG, "-1"},
    {"BIGINT", "5000000000", DBVT_LONG, "-1"},
    {"DECIMAL(10,2)", "12.50", DBVT_DOUBLE, "12.5"},
    {"DECIMAL(10,2)", "-0.25", DBVT_DOUBLE, "-0.25"},
    {"DECIMAL(10,0)", "42", DBVT_LONG, "42"},
    {"FLOAT", "1.5", DBVT_SINGLE, "1.5"},
    {"DOUBLE", "2.25", DBVT_DOUBLE, "2.25"},
    {"DATE", "'2024-05-31'", DBVT_DATE, "2024-05-31 00:00:00"},
    {"DATETIME", "'2024-05-31 14:02:07'", DBVT_DATE, "2024-05-31 14:02:07"},
    {"DATE", "'0000-00-00'", DBVT_DATE, "0000-00-00 00:00:00"},
    {"DATETIME", "'0000-00-00 00:00:00'", DBVT_DATE, "0000-00-00 00:00:00"},
    {"TIMESTAMP NULL", "'2024-05-31 14:02:07'", DBVT_DATE, "2024-05-31 14:02:07"},
    {"TIME", "'-12:34:56'", DBVT_STRING, "-12:34:56"},
    {"YEAR", "2024", DBVT_SHORT, "2024"},
    {"INT NULL", "NULL", DBVT_NULL, ""},
    {"VARCHAR(40)", "'Метан и сероводород'", DBVT_STRING, "Метан и сероводород"},
    {"CHAR(4)", "'Газ'", DBVT_STRING, "Газ"},
    {"TEXT", "'Кислород'", DBVT_BINARY, "Кислород"},
    {"VARBINARY(8)", "X'41420043'", DBVT_BINARY, nullptr},
    {"BLOB", "X'00FF0041'", DBVT_BINARY, nullptr},
};

// Every case starts in the empty database that ServerTest::SetUp makes, which is why several cases
// can each create a table called numbers.
class RecordsetTest : public ServerTest
{
};

} // namespace

TEST_F(RecordsetTest, TypeRoundTrip)
{
    QString columns;
    QString values;
    int i = 0;
    for (const TypeCase& c : kTypeCases) {
        // Columns are named by their index, as in "c0 TINYINT,c1 SMALLINT", so one type can appear
        // more than once.
        columns += QStringLiteral("%1c%2 %3").arg(i ? QStringLiteral(",") : QString()).arg(i).arg(QString::fromUtf8(c.column));
        values += QStringLiteral("%1%2").arg(i ? QStringLiteral(",") : QString(), QString::fromUtf8(c.literal));
        ++i;
    }
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE types (%1)").arg(columns));
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO types VALUES (%1)").arg(values));

    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT * FROM types")));
    ASSERT_FALSE(rows.IsEOF());
    // The loop below uses the same index for the table and the result, so a different count would
    // pair values with the wrong expectations.
    ASSERT_EQ(rows.GetFieldCount(), i);
    // One variant for every column: a value never stays behind from the column before.
    CMySQLDBVariant reused;
    for (int16_t column = 0; column < i; ++column) {
        const TypeCase& c = kTypeCases[column];
        rows.GetFieldValue(column, reused);
        // A LONG holds 32 bits. The BIGINT 3000000000 wraps to 3000000000 - 4294967296 =
        // -1294967296, and 4294967295 becomes -1, but 5000000000 does not wrap to 705032704: it
        // reads as -1. A DECIMAL without decimals is a LONG, one with decimals a DOUBLE.
        EXPECT_EQ(reused.Type(), c.type) << c.column;
        if (c.text) {
            EXPECT_EQ(rows.GetFieldText(column), QString::fromUtf8(c.text)) << c.column;
        }
    }
    // Columns 23 and 24 are the VARBINARY and BLOB rows of kTypeCases. The zero bytes inside must
    // not end the value early.
    rows.GetFieldValue(23, reused);
    EXPECT_EQ(reused.Binary(), QByteArray("AB\0C", 4));
    rows.GetFieldValue(24, reused);
    // The literal is split because A is a hex digit and would otherwise join the \x00 before it.
    EXPECT_EQ(reused.Binary(), QByteArray("\x00\xff\x00" "A", 4));

    EXPECT_EQ(rows.GetFieldLong(0), 5);
    // Here -1 is the wrapped value of 4294967295, while the next line gets the same -1 for a NULL.
    // GetFieldLong cannot tell the two apart; the variant's type can.
    EXPECT_EQ(rows.GetFieldLong(5), -1);
    EXPECT_EQ(rows.GetFieldLong(19), -1);     // NULL
    EXPECT_EQ(rows.GetFieldLong(1), -7);
    rows.GetFieldValue(19, reused);
    // The same NULL has two texts: "n/a" from the variant, but an empty string from GetFieldText.
    EXPECT_EQ(reused.ToString(), QStringLiteral("n/a"));
    rows.GetFieldValue(13, reused);
    EXPECT_EQ(reused.Date().year, 2024);
    EXPECT_EQ(reused.Date().second, 7);

    // A column that is not there, or no current row: null, empty text, -1.
    rows.GetFieldValue(int16_t(i), reused);
    EXPECT_TRUE(reused.IsNull());
    EXPECT_EQ(rows.GetFieldText(-1), QString());
    // The table has one row, so this step leaves no current row.
    rows.MoveNext();
    EXPECT_TRUE(rows.IsEOF());
    EXPECT_EQ(rows.GetFieldText(0), QString());
    EXPECT_EQ(rows.GetFieldLong(0), -1);
}

TEST_F(RecordsetTest, NumbersReadWithPointUnderCommaLocale)
{
    // This locale writes decimals with a comma. A conversion that followed it would stop at the
    // point and read 12.75 as 12.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) << "the ru_RU.UTF-8 locale is missing (scripts/test makes it)";
    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT CAST(12.75 AS DOUBLE), CAST(-1.5 AS DECIMAL(6,2))")));
    CMySQLDBVariant value;
    rows.GetFieldValue(0, value);
    const double first = value.Double();
    rows.GetFieldValue(1, value);
    const double second = value.Double();
    // Both numbers are already in locals, so the locale goes back before the comparisons and any
    // failure text they print.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(first, 12.75);
    EXPECT_EQ(second, -1.5);
}

TEST_F(RecordsetTest, EscapedTextSurvivesByteForByte)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral(
        "CREATE TABLE texts (Id INT AUTO_INCREMENT PRIMARY KEY, Body VARCHAR(200), Raw BLOB)"));
    // The sample mixes quotes, a backslash, a zero byte, line breaks, comment signs and letters
    // outside ASCII. Taking sizeof minus one drops only the closing terminator and keeps the zero
    // byte in the middle.
    static const char sample[] = "' \" \\ \0 \n \r \x1a - -- ; Ёлка";
    const QString text = QString::fromUtf8(sample, sizeof sample - 1);
    // Makes sure the zero character really is in the text; without it the comparisons below would
    // prove less.
    ASSERT_EQ(text.count(QChar(0)), 1);
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));

    const CMySQLDatabase closed;   // the fixed table, as without a connection
    // The same text goes in twice, escaped by the open connection and by the fixed table, then all
    // 256 byte values as a hex literal. The rows are read back by Id, so this order decides what
    // each row is compared with.
    const QString insertions[] = {
        QStringLiteral("INSERT INTO texts (Body) VALUES (%1)").arg(g_mainDatabase.Quote(text)),
        QStringLiteral("INSERT INTO texts (Body) VALUES (%1)").arg(closed.Quote(text)),
        QStringLiteral("INSERT INTO texts (Body, Raw) VALUES ('', %1)").arg(CMySQLDatabase::QuoteBlob(bytes)),
    };
    for (const QString& insertion : insertions)
        g_mainDatabase.ExecuteSQL(insertion);
    // Built as a QByteArray because bytes of 128 and above in this sequence are not valid UTF-8,
    // and a detour through QString would change them.
    g_mainDatabase.ExecuteSQL(QByteArray("INSERT INTO texts (Body, Raw) VALUES ('', '")
                              + g_mainDatabase.EscapeString(bytes) + QByteArray("')"));

    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT Body, Raw FROM texts ORDER BY Id")));
    ASSERT_EQ(rows.GetRecordCount(), 4u);
    EXPECT_EQ(rows.GetFieldText(0), text);
    rows.MoveNext();
    EXPECT_EQ(rows.GetFieldText(0), text);
    CMySQLDBVariant raw;
    // Rows three and four hold the same bytes, first sent as a hex literal and then as an escaped
    // string.
    for (int blob = 0; blob < 2; ++blob) {
        rows.MoveNext();
        rows.GetFieldValue(1, raw);
        EXPECT_EQ(raw.Type(), DBVT_BINARY);
        EXPECT_EQ(raw.Binary(), bytes);
    }
}

TEST_F(RecordsetTest, StoredResultCountsAndWalksForward)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE numbers (N INT)"));
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO numbers VALUES (1),(2),(3)"));
    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT N FROM numbers ORDER BY N"), true));
    EXPECT_FALSE(rows.IsBOF());
    EXPECT_EQ(rows.GetRecordCount(), 3u);
    QStringList seen;
    // If MoveFirst did go back, the loop would read 1 again and again and never reach the end.
    for (; !rows.IsEOF(); rows.MoveNext()) {
        seen << rows.GetFieldText(0);
        rows.MoveFirst();   // forward only: no effect
    }
    EXPECT_EQ(seen, (QStringList{"1", "2", "3"}));

    // Opens the same recordset again without closing it first. An empty result is at its beginning
    // and its end at once.
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT N FROM numbers WHERE N > 5"), true));
    EXPECT_TRUE(rows.IsBOF());
    EXPECT_TRUE(rows.IsEOF());
    EXPECT_EQ(rows.GetRecordCount(), 0u);
}

TEST_F(RecordsetTest, StreamedResultHasNoCount)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE numbers (N INT)"));
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO numbers VALUES (1),(2),(3)"));
    CMySQLRecordset rows;
    ASSERT_TRUE(rows.Open(QStringLiteral("SELECT N FROM numbers ORDER BY N"), false));
    // Streamed rows are not counted, neither now nor after the last one. A zero here does not mean
    // an empty result; IsEOF tells that.
    EXPECT_EQ(rows.GetRecordCount(), 0u);
    int count = 0;
    for (; !rows.IsEOF(); rows.MoveNext())
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rows.GetRecordCount(), 0u);
}

TEST_F(RecordsetTest, ErrorsThrowWithTheServerText)
{
    CMySQLRecordset rows;
    try {
        rows.Open(QStringLiteral("SELECT * FROM no_such_table"));
        // Reached only when Open does not throw. FAIL returns from the case and throws nothing, so
        // the handler below does not catch it.
        FAIL() << "no exception";
    } catch (const CMySQLDatabaseException& error) {
        EXPECT_TRUE(error.ErrorText().contains(QStringLiteral("no_such_table"))) << error.what();
        // 1146 is the server's error number for a table that does not exist.
        EXPECT_EQ(error.ErrorNumber(), 1146u);
    }
    // A failed Open leaves the recordset closed but reusable, and the next check opens the same
    // object again.
    EXPECT_FALSE(rows.IsOpen());
    // A statement without rows cannot be opened as a recordset.
    EXPECT_THROW(rows.Open(QStringLiteral("DO 1")), CMySQLDatabaseException);
    EXPECT_THROW(g_mainDatabase.ExecuteSQL(QStringLiteral("SELEKT 1")), CMySQLDatabaseException);
    // The connection is still usable afterwards, and a SELECT through ExecuteSQL leaves it in
    // step.
    EXPECT_NO_THROW(g_mainDatabase.ExecuteSQL(QStringLiteral("SELECT 1")));
    // MySQL accepts no new statement while rows of the last one are unread, so this query works
    // only if ExecuteSQL has cleared away the row of SELECT 1.
    EXPECT_EQ(scalar(QStringLiteral("SELECT 2")), QStringLiteral("2"));
}

TEST_F(RecordsetTest, DatabaseClosedUnderAnOpenStream)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE numbers (N INT)"));
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO numbers VALUES (1),(2),(3)"));
    CMySQLRecordset stream;
    // With false the rows are still coming over the connection when the database is closed on the
    // next line.
    ASSERT_TRUE(stream.Open(QStringLiteral("SELECT N FROM numbers"), false));
    g_mainDatabase.Close();
    // Moving and closing must both cope with a connection that is already gone.
    stream.MoveNext();
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    // Opening on the closed database returns false and does not throw. ServerTest::TearDown then
    // closes the database a second time.
    EXPECT_FALSE(stream.Open(QStringLiteral("SELECT 1")));
}
