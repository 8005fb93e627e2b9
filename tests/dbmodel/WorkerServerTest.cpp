// Users against the private server: the 20 columns by position, reloads into a used record,
// the Id text, and the offline user file.

#include "ModelServerTest.h"

#include "Bytes.h"

#include "dbmodel/CatTree.h"
#include "dbmodel/Workers.h"
#include "framework/core/AppServices.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Prepares a table with one full user, 12, and one user, 13, who has nothing but an Id, and points
// the data folder at a temporary one. The tests load these rows through WORKERINFO and look at the
// record, its static cache and the offline file.
class DbmodelWorkerTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ModelServerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything is sent to the server.
        if (IsSkipped() || HasFatalFailure())
            return;
        createTables({QStringLiteral("workerstable")});
        DOC_TO_TRACK_ARRAY docs;
        docs.m_items.resize(1);
        docs.m_items[0].DocumentId = 77;
        CHAT_SETTINGS chat;
        chat.m_ids = {4};
        chat.m_value = 9;
        // This record only serves to produce the blob column with the two user lists; its other
        // fields are not what the tests look at.
        WORKERINFO data;
        data.UserData1 = {1, 2};
        data.UserData2 = {3};
        SPECIAL_USER_NOTIF_ARRAY rules;
        rules.m_rules.push_back(std::make_unique<SUN_GENNOADDED>());
        QByteArray docsBlob, chatBlob, dataBlob, rulesBlob;
        // The blobs come from the records' own writers, so these tests check which column goes to
        // which field and leave the byte layout aside.
        ASSERT_TRUE(docs.SaveToString(docsBlob) && chat.SaveToString(chatBlob) && data.SaveToString(dataBlob)
                    && rules.SaveToString(rulesBlob));
        // The INSERT names no columns, so the values must follow the table's column order exactly.
        // The arg call with several arguments replaces all markers in one pass, so a percent sign
        // and digit inside one blob are not taken for the next marker.
        exec(QStringLiteral("INSERT INTO workerstable VALUES "
                            "(12,'petrov','rw','RM','Пётр','Петрович','Петров',4,'1,2','10.0.0.1',%1,%2,"
                            "'p@example.org','5,,6',%3,'ABC',%4,'7',0,120,NULL),"
                            "(13,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                            "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)")
                 .arg(SqlQuoteBlob(docsBlob), SqlQuoteBlob(rulesBlob), SqlQuoteBlob(dataBlob), SqlQuoteBlob(chatBlob)));
        // The folder is a global, so the old value is kept for TearDown to restore.
        m_previousFolder = g_strDataFolder;
        g_strDataFolder = m_folder.path();
    }
    void TearDown() override
    {
        // The offline switch is static and would outlive the test that turned it on.
        WORKERINFO::SetOfflineMode(false);
        g_strDataFolder = m_previousFolder;
        ModelServerTest::TearDown();
    }

    QTemporaryDir m_folder;
    QString m_previousFolder;
};

TEST_F(DbmodelWorkerTest, ReadsTheTwentyColumnsByPosition)
{
    WORKERINFO user;
    ASSERT_TRUE(user.Load(QStringLiteral("12")));
    EXPECT_EQ(user.Id, 12u);
    EXPECT_EQ(user.IdText, QStringLiteral("12"));
    EXPECT_EQ(user.Name, QStringLiteral("petrov"));
    EXPECT_EQ(user.Access, QStringLiteral("rw"));
    EXPECT_EQ(user.RMAccess, QStringLiteral("RM"));
    EXPECT_EQ(user.FirstName, QStringLiteral("Пётр"));
    EXPECT_EQ(user.SurName, QStringLiteral("Петрович"));
    EXPECT_EQ(user.LastName, QStringLiteral("Петров"));
    EXPECT_EQ(user.SectionId, 4);
    EXPECT_EQ(user.Occupations, (CUIntArray{1, 2}));
    EXPECT_EQ(user.LastIP, QStringLiteral("10.0.0.1"));
    ASSERT_EQ(user.DocsToTrack.m_items.size(), 1u);
    EXPECT_EQ(user.DocsToTrack.m_items[0].DocumentId, 77u);
    ASSERT_EQ(user.SpecialNotif.m_rules.size(), 1u);
    EXPECT_EQ(user.MailAddress, QStringLiteral("p@example.org"));
    // The column holds "5,,6"; the empty part between the commas is dropped and does not become a
    // 0.
    EXPECT_EQ(user.WorkingCentres, (CUIntArray{5, 6}));
    EXPECT_EQ(user.UserData1, (CUIntArray{1, 2}));
    EXPECT_EQ(user.UserData2, (CUIntArray{3}));
    // The column holds the text "ABC", but the record keeps only the fact that something is there.
    EXPECT_EQ(user.RfidSet, 1);
    EXPECT_EQ(user.ChatSettings.m_ids, (CUIntArray{4}));
    EXPECT_EQ(user.ChatSettings.m_value, 9u);
    EXPECT_EQ(user.StatusAllowed, (CUIntArray{7}));
    EXPECT_EQ(user.CanRepair, 0);
    EXPECT_EQ(user.TN, 120);
}

TEST_F(DbmodelWorkerTest, AUserWithNullsKeepsNothingOfTheOneBefore)
{
    WORKERINFO user;
    // The same object is loaded twice on purpose: user 12 fills every list, so a column that is
    // skipped when NULL would leave the data of 12 in the record of 13.
    ASSERT_TRUE(user.Load(QStringLiteral("12")));
    ASSERT_TRUE(user.Load(QStringLiteral("13")));
    EXPECT_EQ(user.Name, QStringLiteral("n/a"));
    EXPECT_TRUE(user.Access.isEmpty());
    EXPECT_TRUE(user.DocsToTrack.m_items.empty());
    EXPECT_TRUE(user.ChatSettings.m_ids.empty());
    EXPECT_TRUE(user.SpecialNotif.m_rules.empty());
    EXPECT_TRUE(user.UserData1.empty());
    EXPECT_TRUE(user.StatusAllowed.empty());
    EXPECT_EQ(user.SectionId, -1);
    EXPECT_EQ(user.RfidSet, 0);
    EXPECT_EQ(user.CanRepair, 1);   // a NULL reads as set
    // The cached record is checked as well, because later loads are answered from it.
    EXPECT_TRUE(WORKERINFO::Cache()[13].DocsToTrack.m_items.empty());
}

TEST_F(DbmodelWorkerTest, AnIdTextThatIsNoNumberRunsNoQuery)
{
    WORKERINFO user;
    const long mark = selectMark();
    // The texts cover trailing SQL, an empty text, a stray quote, a negative number and one too
    // large for 32 bits. Each must be refused before a query is built, which the select count of 0
    // confirms.
    for (const char* text : {"12 OR 1=1", "", "12'", "-1", "99999999999"})
        EXPECT_FALSE(user.Load(QString::fromLatin1(text))) << text;
    EXPECT_EQ(selectsSince(mark), 0);
    EXPECT_EQ(user.Id, DB_ELEMENT::kNotStored);

    ASSERT_TRUE(user.Load(QStringLiteral("12")));
    ASSERT_TRUE(user.Load(QStringLiteral("12")));
    // The mark was set before the refused texts, so the single select belongs to the first load of
    // 12; the second load was served from the cache.
    EXPECT_EQ(selectsSince(mark), 1);
    // 40 is a valid number without a row, so here the load fails for want of data and not because
    // of the text.
    EXPECT_FALSE(user.Load(QStringLiteral("40")));
}

TEST_F(DbmodelWorkerTest, OfflineFileIsWrittenAndReadWithTheCachedRecordWinning)
{
    // The switch must be on before the load, since it is the load that writes the offline file.
    WORKERINFO::SetOfflineMode(true);
    WORKERINFO user;
    ASSERT_TRUE(user.Load(QStringLiteral("12")));
    ASSERT_TRUE(QFile::exists(WORKERINFO::OfflineFilePath()));
    // Only the owner may have access to the file: masked with the read and write bits of group and
    // others, the permissions must be 0.
    EXPECT_EQ(QFile(WORKERINFO::OfflineFilePath()).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              0);

    // A new run: the row is gone, the file still knows the user.
    WORKERINFO::ClearCaches();
    exec(QStringLiteral("DELETE FROM workerstable WHERE Id=12"));
    WORKERINFO offline;
    ASSERT_TRUE(offline.Load(QStringLiteral("12")));
    EXPECT_EQ(offline.FirstName, QStringLiteral("Пётр"));
    EXPECT_EQ(offline.ChatSettings.m_value, 9u);
    EXPECT_EQ(offline.TN, -1);   // not in the file

    // Another run where the user is cached before the file is read: the cached record wins.
    WORKERINFO::ClearCaches();
    WORKERINFO cached = offline;
    cached.FirstName = QStringLiteral("Кэш");
    // The cache was cleared first and then given a record whose first name differs from the one in
    // the file, so the name alone tells which source won.
    WORKERINFO::Cache()[12] = cached;
    WORKERINFO fromCache;
    ASSERT_TRUE(fromCache.Load(QStringLiteral("12"), true));
    EXPECT_EQ(fromCache.FirstName, QStringLiteral("Кэш"));
    // The cached record also replaces the file's entry in the offline map, so both hold the same
    // data afterwards.
    EXPECT_EQ(WORKERINFO::OfflineMap()[12].FirstName, QStringLiteral("Кэш"));

    // Without the switch a missing row is just missing.
    WORKERINFO::SetOfflineMode(false);
    // The caches must go too, otherwise user 12 would still be found in memory and the load would
    // succeed without the file.
    WORKERINFO::ClearCaches();
    EXPECT_FALSE(fromCache.Load(QStringLiteral("12")));
}

TEST_F(DbmodelWorkerTest, LongTermRuleNamesTheCategory)
{
    createTables({QStringLiteral("rm_cattree")});
    exec(QStringLiteral("INSERT INTO rm_cattree VALUES (2,0,NULL,'Датчики',NULL,0,NULL,NULL,0)"));
    // Only the category is set, so the 14 days in the text are the rule's default. The name comes
    // from the row with Id 2 inserted above.
    SUN_LONGTERMDAYS rule;
    rule.m_categoryId = 2;
    EXPECT_EQ(rule.GetDescription(), QStringLiteral("ДНЧ для \"Датчики\" превышает 14дн."));
}

} // namespace
