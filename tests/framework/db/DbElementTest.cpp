// Records saved, selected and deleted through DB_ELEMENT, and id lists loaded from tables,
// against the private server.

#include "TestServer.h"

#include "framework/core/StringList.h"
#include "framework/db/DbElement.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLDatabase.h"
#include "framework/db/MySQLRecordset.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A minimal record on top of DB_ELEMENT. Its Id decides between the two kinds of save: with
// kNotStored, store() inserts a row, otherwise it updates the row with that id.
class GasRecord : public DB_ELEMENT
{
public:
    QString GetTableName() const override { return QStringLiteral("gases"); }
    QString name;

    // Save takes the assignments as SQL text, so the name has to be quoted here. As a save does
    // not set Id, a second store() without FetchNewId in between would insert another row.
    bool store() { return Save(QStringLiteral("Name=%1").arg(SqlQuote(name)), Id != kNotStored); }
    bool load(uint32_t id)
    {
        CMySQLRecordset rows;
        // Open also succeeds for a query without rows; IsBOF catches that case. On failure Id and
        // name keep their old values. The field indexes below follow the column order given here.
        if (!rows.Open(BuildSelect(QStringLiteral("Id,Name"), id, QString())) || rows.IsBOF())
            return false;
        Id = uint32_t(rows.GetFieldLong(0));
        name = rows.GetFieldText(1);
        return true;
    }
};

// Filled by keepMessage, a free function with no fixture to reach, and therefore global. SetUp
// empties it so that counts start from 0 in each test.
QStringList g_messages;

void keepMessage(const QString& text, DbMessageIcon)
{
    g_messages.append(text);
}

class DbElementTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The base SetUp can skip or fail, but that returns from the base function alone; without
        // this check the statements below would still run.
        if (IsSkipped() || HasFatalFailure())
            return;
        // There is no IF NOT EXISTS, so the table must not be left over from an earlier test. The
        // tests expect ids counting from 1 in this new table.
        g_mainDatabase.ExecuteSQL(QStringLiteral(
            "CREATE TABLE gases (Id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(40) NOT NULL)"));
        g_messages.clear();
        m_previous = SetDbMessageBox(keepMessage);
    }
    void TearDown() override
    {
        SetDbMessageBox(m_previous);
        ServerTest::TearDown();
    }

    // Null until SetUp has installed keepMessage. gtest calls TearDown even after a skipped or
    // failed SetUp, so the pointer needs a defined value.
    DbMessageBoxFunction m_previous = nullptr;
};

} // namespace

TEST_F(DbElementTest, SaveInsertUpdateSelectDelete)
{
    GasRecord ch4;
    // The quotes inside the name would end the SQL string early if they were not escaped.
    ch4.name = QStringLiteral("Метан 'CH4'");
    ASSERT_TRUE(ch4.store());
    EXPECT_EQ(ch4.Id, DB_ELEMENT::kNotStored);   // Save leaves the id alone
    // From here on the record counts as stored, which turns the later store() into an update.
    ASSERT_TRUE(ch4.FetchNewId());
    EXPECT_EQ(ch4.Id, 1u);

    GasRecord co;
    co.name = QStringLiteral("CO");
    ASSERT_TRUE(co.store());
    ASSERT_TRUE(co.FetchNewId());
    EXPECT_EQ(co.Id, 2u);

    GasRecord read;
    ASSERT_TRUE(read.load(1));
    EXPECT_EQ(read.name, QStringLiteral("Метан 'CH4'"));

    ch4.name = QStringLiteral("Methane");
    ASSERT_TRUE(ch4.store());   // an update of row 1 only
    ASSERT_TRUE(read.load(1));
    EXPECT_EQ(read.name, QStringLiteral("Methane"));
    ASSERT_TRUE(read.load(2));
    EXPECT_EQ(read.name, QStringLiteral("CO"));

    EXPECT_TRUE(ch4.Delete());
    // Delete resets the id, so storing this record again would insert a new row.
    EXPECT_EQ(ch4.Id, DB_ELEMENT::kNotStored);
    EXPECT_FALSE(read.load(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM gases")), QStringLiteral("1"));
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(DbElementTest, NewIdComesFromTheRecordsOwnInsert)
{
    GasRecord first;
    first.name = QStringLiteral("H2S");
    ASSERT_TRUE(first.store());
    // Another insert through the same connection before the first record asks for its id.
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO gases (Name) VALUES ('O2')"));
    // The connection's latest insert id is now 2, from the O2 row. The record must therefore
    // report the id kept from its own insert instead of asking the server now.
    ASSERT_TRUE(first.FetchNewId());
    EXPECT_EQ(first.Id, 1u);

    // Beside a streamed result the insert runs on a second connection.
    CMySQLRecordset stream;
    ASSERT_TRUE(stream.Open(QStringLiteral("SELECT Id FROM gases"), false));
    GasRecord beside;
    beside.name = QStringLiteral("CO2");
    ASSERT_TRUE(beside.store());
    ASSERT_TRUE(beside.FetchNewId());
    EXPECT_EQ(beside.Id, 3u);
    stream.Close();
    GasRecord read;
    ASSERT_TRUE(read.load(3));
    EXPECT_EQ(read.name, QStringLiteral("CO2"));
}

TEST_F(DbElementTest, FailedSaveShowsTheServerErrorUnlessQuiet)
{
    GasRecord record;
    EXPECT_FALSE(record.Save(QStringLiteral("NoSuchColumn='1'"), false));
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].contains(QStringLiteral("NoSuchColumn"))) << qPrintable(g_messages[0]);
    // The failed insert produced no id, so there is nothing to fetch.
    EXPECT_FALSE(record.FetchNewId());

    // With the quiet argument set, the save still returns false but adds no message. With the last
    // argument false in the next call, the exception reaches the caller, again without a message.
    EXPECT_FALSE(record.Save(QStringLiteral("NoSuchColumn='1'"), false, QString(), true));
    EXPECT_EQ(g_messages.size(), 1);
    EXPECT_THROW(record.Save(QStringLiteral("NoSuchColumn='1'"), false, QString(), false, false),
                 CMySQLDatabaseException);
    EXPECT_EQ(g_messages.size(), 1);

    // An explicit where clause replaces the one by id.
    g_mainDatabase.ExecuteSQL(QStringLiteral("INSERT INTO gases (Name) VALUES ('a'),('b')"));
    // This record has no id of its own, yet the update works because the given clause selects the
    // row; "a" stays unchanged.
    EXPECT_TRUE(record.Save(QStringLiteral("Name='z'"), true, QStringLiteral(" WHERE Name='b'")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(Name ORDER BY Id) FROM gases")), QStringLiteral("a,z"));
}

TEST_F(DbElementTest, LoadFromDBKeepsOrderAndMapsNull)
{
    g_mainDatabase.ExecuteSQL(QStringLiteral("CREATE TABLE units (Code INT NULL, Title VARCHAR(20) NULL, Pos INT)"));
    g_mainDatabase.ExecuteSQL(QStringLiteral(
        "INSERT INTO units VALUES (30,'ppm',1),(NULL,'%НКПР',2),(10,NULL,3),(20,'мг/м3',4)"));
    RM_STRINGLIST list;
    list.Add(99, QStringLiteral("old"));
    ASSERT_TRUE(LoadFromDB(list, QStringLiteral("units"), QStringLiteral("Title"), QStringLiteral("Code"),
                           QStringLiteral("ORDER BY Pos")));
    EXPECT_EQ(list.m_table, QStringLiteral("units"));
    EXPECT_EQ(list.m_nameField, QStringLiteral("Title"));
    ASSERT_EQ(list.GetCount(), 4);
    // Rows with NULL are kept: a NULL code becomes id 0 and a NULL title an empty name. QString
    // compares null and empty as equal, so the name check accepts either.
    const uint32_t ids[] = {30, 0, 10, 20};
    const QString names[] = {QStringLiteral("ppm"), QStringLiteral("%НКПР"), QString(), QStringLiteral("мг/м3")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.m_items[i].id, ids[i]) << i;
        EXPECT_EQ(list.m_items[i].name, names[i]) << i;
        EXPECT_EQ(list.m_items[i].data, 0) << i;
    }

    // The last argument may hold a WHERE as well as an ORDER BY. Code 10 fails the condition, and
    // so does the NULL row, since a comparison with NULL is not true. That leaves 20 and 30, which
    // replace the four earlier entries.
    ASSERT_TRUE(LoadFromDB(list, QStringLiteral("units"), QStringLiteral("Title"), QStringLiteral("Code"),
                           QStringLiteral("WHERE Code > 15 ORDER BY Code")));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetName(20), QStringLiteral("мг/м3"));
}

TEST_F(DbElementTest, LoadFromDBFailsOnMissingTable)
{
    RM_STRINGLIST list;
    list.Add(1, QStringLiteral("old"));
    // A failed load returns false without an exception or a message. The old entry is gone all the
    // same, and the list already carries the new table name.
    EXPECT_FALSE(LoadFromDB(list, QStringLiteral("no_such_table"), QStringLiteral("Name"), QStringLiteral("Id")));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.m_table, QStringLiteral("no_such_table"));
    EXPECT_TRUE(g_messages.isEmpty());
}
