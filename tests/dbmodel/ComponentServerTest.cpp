// Components and the shared Id/name lists against the private server.

#include "ModelServerTest.h"

#include "Bytes.h"

#include "dbmodel/Components.h"
#include "dbmodel/DbModel.h"
#include "dbmodel/Workers.h"

namespace {

// Row 1 has its columns filled and row 2 is mostly NULL, so loading 2 after 1 exposes any field
// that is not reset.
class DbmodelComponentTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("rm_components")});
        // The blob is in the form RM_COMPONENT itself saves: one entry with id 2 and a name, then
        // 33 for Number1.
        const QByteArray data = Bytes().raw("V1").u32(1).u32(2).str(QStringLiteral("Вход")).u32(33);
        exec(QStringLiteral("INSERT INTO rm_components VALUES "
                            "(1,'A','doc A',-32768,%1,'3,,7',12,'4,5','auto A',1,0),"
                            "(2,'B',NULL,32767,NULL,NULL,NULL,NULL,NULL,0,1)")
                 .arg(SqlQuoteBlob(data)));
    }
};

TEST_F(DbmodelComponentTest, LoadsByPositionAndFromTheCache)
{
    RM_COMPONENT a;
    const long mark = selectMark();
    ASSERT_TRUE(a.Load(1));
    EXPECT_EQ(a.Name, QStringLiteral("A"));
    // The two rows hold -32768 and 32767, the ends of a signed 16-bit number, so a wrong sign or
    // width would show.
    EXPECT_EQ(a.Stash, -32768);
    EXPECT_EQ(a.Subtypes, (CUIntArray{3, 7}));
    EXPECT_EQ(a.Documents, (CUIntArray{4, 5}));
    EXPECT_EQ(a.CatTreeId, 12);
    EXPECT_EQ(a.Number1, 33);
    ASSERT_EQ(a.Entries.GetCount(), 1);
    EXPECT_EQ(a.Entries.m_items[0].name, QStringLiteral("Вход"));
    EXPECT_EQ(a.Inventorized, 1);

    RM_COMPONENT again;
    ASSERT_TRUE(again.Load(1));
    // Two loads cost one query; the second is answered from the cache, into a different object.
    EXPECT_EQ(selectsSince(mark), 1);
    EXPECT_EQ(again.AutomountName, QStringLiteral("auto A"));

    exec(QStringLiteral("UPDATE rm_components SET Name='A2' WHERE Id=1"));
    // The second argument skips the cache. The fresh row also replaces the cached one, as the
    // check on Cache() shows.
    ASSERT_TRUE(again.Load(1, true));
    EXPECT_EQ(selectsSince(mark), 2);
    EXPECT_EQ(again.Name, QStringLiteral("A2"));
    EXPECT_EQ(RM_COMPONENT::Cache()[1].Name, QStringLiteral("A2"));
    // An id without a row fails, unlike RM_CATTREE_ITEM::Load, which hands out an empty node.
    EXPECT_FALSE(again.Load(77));
}

TEST_F(DbmodelComponentTest, LoadingBAfterALeavesNothingOfA)
{
    RM_COMPONENT component;
    ASSERT_TRUE(component.Load(1));
    ASSERT_TRUE(component.Load(2));
    EXPECT_EQ(component.Stash, 32767);
    EXPECT_TRUE(component.DocumentName.isEmpty());
    EXPECT_TRUE(component.AutomountName.isEmpty());
    EXPECT_TRUE(component.Documents.empty());
    EXPECT_TRUE(component.Subtypes.empty());
    EXPECT_EQ(component.Entries.GetCount(), 0);
    EXPECT_EQ(component.CatTreeId, -1);
    EXPECT_EQ(component.Archive, 1);
    // The cached copy is checked too, since leftovers of row 1 there would reach later loads of
    // row 2.
    EXPECT_TRUE(RM_COMPONENT::Cache()[2].DocumentName.isEmpty());
}

TEST_F(DbmodelComponentTest, ShortageRuleNamesTheComponent)
{
    SUN_COMPONENTCOUNT rule;
    rule.m_componentId = 1;
    rule.m_count = 5;
    // Nothing was loaded beforehand: the description fetches the component's name by itself.
    EXPECT_EQ(rule.GetDescription(), QStringLiteral("Кол-во компонента \"A\"<=5 шт."));
    rule.m_componentId = 99;
    // Without the component the whole text is empty, not a sentence with a blank name.
    EXPECT_TRUE(rule.GetDescription().isEmpty());
}

class DbmodelIdListTest : public ModelServerTest {
};

TEST_F(DbmodelIdListTest, IdNameListsAreSharedAndRetriedAfterAFailure)
{
    std::shared_ptr<RM_DATABASEIDLIST> first;
    // The query fails, yet the caller gets an empty list instead of null.
    GetTableIdNameList(QStringLiteral("instr_type"), first);   // no such table yet
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetCount(), 0);

    exec(QStringLiteral("CREATE TABLE instr_type (Id INT UNSIGNED PRIMARY KEY, name VARCHAR(40))"));
    exec(QStringLiteral("INSERT INTO instr_type VALUES (1,'Вольтметр'),(2,'Осциллограф')"));
    const long mark = selectMark();
    std::shared_ptr<RM_DATABASEIDLIST> second;
    GetTableIdNameList(QStringLiteral("instr_type"), second);
    GetTableIdNameList(QStringLiteral("instr_type"), second);
    // The failure was not remembered as an answer: the first of the two calls queries again, and
    // the second uses the filled list.
    EXPECT_EQ(selectsSince(mark), 1);
    // The same object is filled later, so whoever kept the empty list now sees both names.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetCount(), 2);
    EXPECT_EQ(first->GetName(2), QStringLiteral("Осциллограф"));
}

} // namespace
