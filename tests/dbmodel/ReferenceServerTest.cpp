// Customers and the status cache against the private server.

#include "ModelServerTest.h"

#include "dbmodel/ReferenceLists.h"

namespace {

// Checks that customer names stay unique when records are saved, and that status lookups are
// answered from a cache filled by one query. Each of the two fixtures adds its own table and rows
// after the base set-up. A customer save shows its outcome in several places that have to agree:
// the result, the id left in the record, the cache and the message boxes.
class DbmodelConsumerTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function, so this
        // check keeps the statements below from running after it.
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("rm_consumers")});
        exec(QStringLiteral("INSERT INTO rm_consumers VALUES (5,'ООО Ромашка')"));
    }
};

TEST_F(DbmodelConsumerTest, NamesAreComparedAsBytes)
{
    RM_CONSUMER other;
    // Only the letter case differs from row 5; a case-insensitive comparison would report a clash.
    other.m_name = QStringLiteral("ооо ромашка");
    ASSERT_TRUE(other.SaveWithUniqueName(false));
    EXPECT_NE(other.Id, 5u);
    EXPECT_NE(other.Id, DB_ELEMENT::kNotStored);
    EXPECT_EQ(RM_CONSUMER::Cache().count(other.Id), 1u);
    EXPECT_TRUE(messages().isEmpty());

    // Saving the stored record again under its own name is no clash.
    EXPECT_TRUE(other.SaveWithUniqueName(false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rm_consumers")), QStringLiteral("2"));
}

TEST_F(DbmodelConsumerTest, ADuplicateTakesTheOtherIdAndSaysSo)
{
    for (const bool silent : {false, true}) {
        // Messages accumulate over the case, so the first round's box would spoil the second
        // round's check.
        messages().clear();
        RM_CONSUMER duplicate;
        duplicate.m_name = QStringLiteral("ООО Ромашка");
        EXPECT_FALSE(duplicate.SaveWithUniqueName(silent));
        EXPECT_EQ(duplicate.Id, 5u);
        EXPECT_EQ(messages(), silent ? QStringList() : QStringList{QStringLiteral("Имя заказчика уже есть")});
    }
    // A quote in the name is a name, not a statement.
    RM_CONSUMER quoted;
    quoted.m_name = QStringLiteral("O'Neil' OR '1'='1");
    EXPECT_TRUE(quoted.SaveWithUniqueName(true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT strName FROM rm_consumers WHERE Id=%1").arg(quoted.Id)), quoted.m_name);
}

TEST_F(DbmodelConsumerTest, AClosedConnectionFails)
{
    g_mainDatabase.Close();
    RM_CONSUMER fresh;
    fresh.m_name = QStringLiteral("Новый");
    EXPECT_FALSE(fresh.SaveWithUniqueName(true));
    EXPECT_EQ(fresh.Id, DB_ELEMENT::kNotStored);
    EXPECT_TRUE(RM_CONSUMER::Cache().empty());
}

class DbmodelStatusTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("rm_statustype")});
        // Group 3 yields only rows 1 and 7: codes 14, 12 and 20 are left out, row 5 has no group
        // and row 6 belongs to another base.
        exec(QStringLiteral(
            "INSERT INTO rm_statustype VALUES "
            "(1,10,'Открыт',1,3,NULL,1),"
            "(2,14,'Скрытый',0,3,5,1),"
            "(3,12,'Тоже',0,3,5,1),"
            "(4,20,'И этот',0,3,5,1),"
            "(5,11,'Без группы',NULL,NULL,5,1),"
            "(6,13,'Другая база',0,3,5,0),"
            "(7,15,'Закрыт',0,3,2,1)"));
    }
};

TEST_F(DbmodelStatusTest, GroupsCodesAndNames)
{
    RM_STRINGLIST list;
    // The entry added beforehand stays at the front, so the count is 1 + 2.
    list.Add(99, QStringLiteral("kept"));
    RM_STATUS::GetGroupStatuses(list, 3);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.m_items[1].id, 1u);
    EXPECT_EQ(list.m_items[2].id, 7u);
    EXPECT_EQ(list.m_items[2].name, QStringLiteral("Закрыт"));

    RM_STRINGLIST none;
    // Group -100 selects the statuses whose group is NULL.
    RM_STATUS::GetGroupStatuses(none, -100);
    ASSERT_EQ(none.GetCount(), 1);
    EXPECT_EQ(none.m_items[0].id, 5u);

    EXPECT_EQ(RM_STATUS::GetCode(7), 15);
    EXPECT_EQ(RM_STATUS::GetCode(6), -1);   // another base: not cached
    EXPECT_EQ(RM_STATUS::GetName(2), QStringLiteral("Скрытый"));
    EXPECT_EQ(RM_STATUS::GetName(6), QString());
}

TEST_F(DbmodelStatusTest, TheUnsetStatusNeedsNoQuery)
{
    const long mark = selectMark();
    EXPECT_EQ(RM_STATUS::GetName(DB_ELEMENT::kNotStored), QStringLiteral("Не задан"));
    EXPECT_EQ(selectsSince(mark), 0);
    EXPECT_EQ(RM_STATUS::GetName(1), QStringLiteral("Открыт"));
    EXPECT_EQ(selectsSince(mark), 1);
    // The cache loaded for the name also serves the code, so the count stays at 1.
    RM_STATUS::GetCode(2);
    EXPECT_EQ(selectsSince(mark), 1);
}

} // namespace
