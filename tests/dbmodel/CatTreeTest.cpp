// The category tree against the private server.

#include "ModelServerTest.h"

#include "dbmodel/CatTree.h"

namespace {

// Each test starts from the same rows, which cover the plain chain, the odd parents and the NULLs.
// Nodes are shared through a static cache, so the tests compare pointers as well as values.
class DbmodelCatTreeTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function. Without this check
        // the SQL below would run with no server behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("rm_cattree")});
        // 3 a root; 9 under 4 under 1; 5 its own parent; 6 and 7 each other's parent; 8 holds
        // NULLs and a text list with a line break.
        exec(QStringLiteral(
            "INSERT INTO rm_cattree VALUES "
            "(1,10,NULL,'Корень','1,,2',0,'',NULL,0),"
            "(3,0,4294967295,'Root',NULL,0,NULL,'a,b',0),"
            "(4,0,1,'Ветка',NULL,0,NULL,NULL,0),"
            "(9,0,4,'Лист',NULL,0,NULL,NULL,0),"
            "(5,0,5,'Self',NULL,0,NULL,NULL,0),"
            "(6,0,7,'Six',NULL,0,NULL,NULL,0),"
            "(7,0,6,'Seven',NULL,0,NULL,NULL,0),"
            "(8,NULL,NULL,'Nulls',NULL,NULL,NULL,'x,y\\nz',NULL)"));
    }
};

TEST_F(DbmodelCatTreeTest, PathsFromTheRoot)
{
    // A path has a comma at both ends, so a search for ",3," cannot match 13 or 30. The parent
    // 4294967295, all ones in 32 bits, means no parent.
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(3), QStringLiteral(",3,"));
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(9), QStringLiteral(",1,4,9,"));
    EXPECT_EQ(GetCategoryName(4), QStringLiteral("Ветка"));
    const auto root = RM_CATTREE_ITEM::Load(1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->m_value, 10);
    // The column holds '1,,2'; the empty part is skipped and not read as 0.
    EXPECT_EQ(root->m_ids1, (CUIntArray{1, 2}));
    // Going up from 9 through 4 reaches the very object that Load(1) returned, not an equal copy.
    EXPECT_EQ(RM_CATTREE_ITEM::Load(9)->m_parent->m_parent, root);
}

TEST_F(DbmodelCatTreeTest, ColumnsAndNulls)
{
    const auto plain = RM_CATTREE_ITEM::Load(3);
    EXPECT_EQ(plain->m_texts, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(plain->m_parent);
    const auto nulls = RM_CATTREE_ITEM::Load(8);
    // A line break in the column makes it the separator, so "x,y" stays whole. Row 3 has none and
    // is split at its comma.
    EXPECT_EQ(nulls->m_texts, (QStringList{QStringLiteral("x,y"), QStringLiteral("z")}));
    EXPECT_EQ(nulls->m_value, -1);
    // NULL is read as 1 here, not 0, so a row without a value counts as deleted.
    EXPECT_EQ(nulls->m_deleted, 1);
    EXPECT_EQ(nulls->m_flag, 1);
}

TEST_F(DbmodelCatTreeTest, AMissingIdIsCachedAndNotQueriedAgain)
{
    const auto first = RM_CATTREE_ITEM::Load(42);
    // An unknown id still gives a node, with the id and an empty name. A non-null result therefore
    // does not prove that the row exists.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Id, 42u);
    EXPECT_TRUE(first->m_name.isEmpty());
    const long mark = selectMark();
    EXPECT_EQ(RM_CATTREE_ITEM::Load(42), first);
    EXPECT_EQ(selectsSince(mark), 0);
}

TEST_F(DbmodelCatTreeTest, AForcedReloadIsSeenThroughTheHeldNode)
{
    const auto held = RM_CATTREE_ITEM::Load(4);
    exec(QStringLiteral("UPDATE rm_cattree SET Name='Новая', ParentId=3 WHERE Id=4"));
    // The reload refills the existing node in place, so holders see the new name and parent
    // without loading again.
    EXPECT_EQ(RM_CATTREE_ITEM::Load(4, true), held);
    EXPECT_EQ(held->m_name, QStringLiteral("Новая"));
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(4), QStringLiteral(",3,4,"));

    // A reload that fails leaves the node as it was.
    g_mainDatabase.Close();
    // The caller gets null, although the old node is still valid for those who hold it.
    EXPECT_FALSE(RM_CATTREE_ITEM::Load(4, true));
    EXPECT_EQ(held->m_name, QStringLiteral("Новая"));
}

TEST_F(DbmodelCatTreeTest, SelfParentsAndCyclesEnd)
{
    const auto self = RM_CATTREE_ITEM::Load(5);
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->m_parent);
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(5), QStringLiteral(",5,"));
    // The node loaded first ends the chain: its parent would lead back to it.
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(6), QStringLiteral(",6,"));
    // 7 keeps 6 as its parent and 6 goes without one. The calls must stay in this order, since
    // asking for 7 first changes which node ends the chain.
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(7), QStringLiteral(",6,7,"));
    // A forced reload of either node does not close the loop.
    ASSERT_TRUE(RM_CATTREE_ITEM::Load(6, true));
    ASSERT_TRUE(RM_CATTREE_ITEM::Load(7, true));
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(6), QStringLiteral(",6,"));
    EXPECT_EQ(RM_CATTREE_ITEM::GetPath(7), QStringLiteral(",6,7,"));
}

TEST_F(DbmodelCatTreeTest, DeleteMarksTheRowAndEmptiesTheCache)
{
    const auto node = RM_CATTREE_ITEM::Load(9);
    ASSERT_TRUE(node->Delete());
    EXPECT_EQ(node->m_deleted, 1);   // still valid for its holder
    EXPECT_EQ(node->m_name, QStringLiteral("Лист"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Deleted FROM rm_cattree WHERE Id=9")), QStringLiteral("1"));
    const long mark = selectMark();
    const auto again = RM_CATTREE_ITEM::Load(9);
    EXPECT_GT(selectsSince(mark), 0);
    // The old node is still held, so its address cannot be reused and the comparison really shows
    // a new object.
    EXPECT_NE(again, node);
    EXPECT_EQ(again->m_deleted, 1);
}

TEST_F(DbmodelCatTreeTest, DeleteOnAClosedConnectionFails)
{
    const auto node = RM_CATTREE_ITEM::Load(3);
    g_mainDatabase.Close();
    EXPECT_FALSE(node->Delete());
    EXPECT_EQ(node->m_deleted, 0);
    // The failure is reported to the user exactly once.
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(RM_CATTREE_ITEM::Load(3), node);   // the cache is as it was
}

} // namespace
