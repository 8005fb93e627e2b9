// Document handle lists whose documents look their rows up on the private server.

#include "ModelServerTest.h"

#include "dbmodel/CombinedDocument.h"
#include "framework/db/MySQLRecordset.h"

namespace {

// A document of the test's own table: no row sets the missing-row mark, a failed query not.
class RowDocument : public RM_BASEDOC {
public:
    // BuildSelect in Load draws on this name, so it has to match the table that SetUp creates.
    QString GetTableName() const override { return QStringLiteral("test_docs"); }
    bool Load(uint32_t id, bool) override
    {
        try {
            CMySQLRecordset rows;
            if (!rows.Open(BuildSelect(QStringLiteral("Id"), id, QString()), true))
                return false;
            Id = id;
            if (rows.IsBOF()) {
                // A query that ran but found nothing sets both marks, and the list then drops the
                // item. The failure paths below leave them unset, so the item stays.
                m_unusable = 1;
                m_rowMissing = true;
                return false;
            }
            return true;
        } catch (const CMySQLDatabaseException&) {
            return false;
        }
    }
};

std::unique_ptr<RM_BASEDOC> MakeRowDocument(bool)
{
    return std::make_unique<RowDocument>();
}

class DbmodelHandleServerTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        // The factory is swapped ahead of the skip check because gtest runs TearDown even after a
        // skipped or failed SetUp. Returning earlier would leave m_previous null, and TearDown
        // would install that null.
        m_previous = SetCombinedDocumentFactory(MakeRowDocument);
        if (IsSkipped() || HasFatalFailure())
            return;
        exec(QStringLiteral("CREATE TABLE test_docs (Id INT UNSIGNED PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO test_docs VALUES (12),(3)"));
    }
    void TearDown() override
    {
        SetCombinedDocumentFactory(m_previous);
        ModelServerTest::TearDown();
    }

    CombinedDocumentFactory m_previous = nullptr;
};

TEST_F(DbmodelHandleServerTest, AMissingRowDropsAFailedQueryKeeps)
{
    RM_COMBINEDDOCUMENTLIST list;
    ParseCombinedDocumentList(list, QStringLiteral("12:2,7:2,3:2"), false);
    QString text;
    FormatCombinedDocumentList(list, text, true);
    EXPECT_EQ(text, QStringLiteral("12:2,3:2"));

    // With the connection closed, Load fails without learning whether row 7 exists, so 7 must
    // survive this time. The same list object is parsed into again, and its earlier items must not
    // show up.
    g_mainDatabase.Close();
    ParseCombinedDocumentList(list, QStringLiteral("12:2,7:2"), false);
    FormatCombinedDocumentList(list, text, true);
    EXPECT_EQ(text, QStringLiteral("12:2,7:2"));
}

} // namespace
