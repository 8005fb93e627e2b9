// The approval workflow and the user libraries against the private server.

#include "DocServerTest.h"

#include "Bytes.h"

#include "dbmodel/DesignDocs.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/DocLibrary.h"
#include "dbmodel/DocWorkflow.h"
#include "dbmodel/Documents.h"
#include "framework/core/Crc32.h"
#include "framework/core/DateTime.h"
#include "framework/db/MySQLRecordset.h"

#include <QFileInfo>

namespace {

// All 32 bits set, 4294967295: the number storeDocument writes as BaseId, and the FolderId
// expected of a library entry that has no folder.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kDoc = 100;

// In these cases ItemType 0 carries a user id and ItemType 1 a group id. Mask is a set of role
// bits, so one entry can hold several: 1 and 4 together give 5.
KD_AcceptionMap_Item Entry(uint32_t id, uint32_t type, uint32_t stage, uint32_t mask)
{
    KD_AcceptionMap_Item item;
    item.ItemId = id;
    item.ItemType = type;
    item.Stage = stage;
    item.Mask = mask;
    return item;
}

// A store step that keeps the notification as a row and gives it its Id.
bool InsertingStore(KD_Notification& notification, bool, bool)
{
    // The result of ExecuteSQL becomes the notification's Id, which the rows of
    // kd_usernotifications refer to. The two flags have no influence on what is stored.
    notification.Id = uint32_t(g_mainDatabase.ExecuteSQL(
        QStringLiteral("INSERT INTO kd_notifications (NotificationType,ObjectId,NotificationText,UserId,NotificationTime) "
                       "VALUES ('%1','%2',%3,'%4',NOW())")
            .arg(notification.NotificationType)
            .arg(notification.ObjectId)
            .arg(SqlQuote(notification.NotificationText))
            .arg(notification.UserId)));
    return true;
}

class DbmodelDocWorkflowTest : public DocServerTest {
protected:
    void SetUp() override
    {
        DocServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The names matter as well as the ids, because the viewer summary prints them.
        exec(QStringLiteral("INSERT INTO workerstable (Id,Name) VALUES (1,'ivanov'),(2,'petrov'),(3,'sidorov'),(4,'orlov'),"
                            "(5,'belov'),(6,'popov')"));
        // Group 8 holds users 3 and 4, so an entry (8, type 1) in the cases below stands for both
        // of them.
        KD_AuthGroup group;
        group.Users.resize(2);
        group.Users[0].UserId = 3;
        group.Users[1].UserId = 4;
        exec(QStringLiteral("INSERT INTO kd_authgroups VALUES (8,0,'pair',%1)").arg(SqlQuoteBlob(Saved(group))));
    }
    void TearDown() override
    {
        // The store is a global hook. Clearing it lets the next case start without one, which the
        // case about a missing store relies on.
        SetNotificationStore(nullptr);
        DocServerTest::TearDown();
    }

    // Stores a design document with the approval lists and loads it.
    KD_Document storeDocument(uint32_t id, uint32_t status, const KD_AcceptionItems& first, const KD_AcceptionItems& second,
                              const CUIntArray& related = {})
    {
        // The approval lists and related ids travel inside the serialised Data blob, not in
        // columns of their own, so they have to be filled in before the INSERT is built.
        KD_Document data;
        data.AcceptionMap.FirstList = first;
        data.AcceptionMap.SecondList = second;
        data.RelatedDocIds = related;
        exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,FileName,BaseId,Status,UserAdded,DateAdded,Data,Content,Size) "
                            "VALUES (%1,2,'d.pdf',4294967295,%2,'ivanov','2026-01-02 03:04:05',%3,'old',3)")
                 .arg(id)
                 .arg(status)
                 .arg(SqlQuoteBlob(Saved(data))));
        KD_Document document;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a document.
        EXPECT_TRUE(document.Load(id, false));
        return document;
    }
    // Writes the row directly, past the journal functions, so a journal that is already cached
    // does not learn of it. A case that has read the journal before must clear KD_JournalCache
    // afterwards.
    void accept(uint32_t user, uint32_t actionType, const char* when = "2026-01-05 06:07:00")
    {
        exec(QStringLiteral("INSERT INTO kd_acceptionjournal (DocId,ItemId,ItemType,Created,Accepted,ActionType) VALUES "
                            "(%1,%2,0,NOW(),'%3',%4)")
                 .arg(kDoc)
                 .arg(user)
                 .arg(QString::fromUtf8(when))
                 .arg(actionType));
    }
    QString column(const QString& query) { return scalar(query); }
    // Reads the session's own count of UPDATE statements and subtracts the mark. The reading
    // itself is a SELECT and does not move the count. With mark 0 it gives the raw count, which is
    // how updateMark works.
    long updatesSince(long mark) { return column(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME='COM_UPDATE'")).toLong() - mark; }
    long updateMark() { return updatesSince(0); }
};

// ---- Approval lists ------------------------------------------------------------------------------

TEST_F(DbmodelDocWorkflowTest, ApprovalListsMergeExpandAndFilter)
{
    KD_AcceptionMap map;
    map.FirstList = {Entry(5, 0, 0, 1)};
    map.SecondList = {Entry(5, 0, 0, 4), Entry(7, 0, 1, 4), Entry(8, 1, 2, 8)};
    KD_AcceptionItems items;
    // With 3 both lists are merged: user 5 stands in each at stage 0, so the masks 1 and 4 join
    // into one entry of mask 5. With 0, below, only the first list comes back.
    ASSERT_TRUE(map.GetItems(3, items));
    EXPECT_EQ(items, (KD_AcceptionItems{Entry(5, 0, 0, 5), Entry(7, 0, 1, 4), Entry(8, 1, 2, 8)}));
    items.clear();
    ASSERT_TRUE(map.GetItems(0, items));
    EXPECT_EQ(items, map.FirstList);

    struct Case {
        uint32_t stage;
        KD_AcceptionItems expected;
    };
    // Stage 2 holds group 8, which is replaced by users 3 and 4 as type 0 entries with the group's
    // stage and mask. A stage without entries, such as 5, is a success with an empty list.
    for (const Case& c : {Case{2, {Entry(3, 0, 2, 8), Entry(4, 0, 2, 8)}}, Case{1, {Entry(7, 0, 1, 4)}}, Case{5, {}}}) {
        KD_AcceptionItems stage;
        ASSERT_TRUE(map.ItemsOfStage(c.stage, stage));
        EXPECT_EQ(stage, c.expected) << c.stage;
    }
    struct MaskCase {
        uint32_t mask;
        CUIntArray users;
    };
    // One shared bit is enough to match. Mask 12 is 4 + 8: users 5 and 7 match through 4, and
    // group 8 adds 3 and 4 through 8. Mask 16 matches nobody and still succeeds.
    for (const MaskCase& c : {MaskCase{4, {5, 7}}, MaskCase{1, {5}}, MaskCase{12, {5, 7, 3, 4}}, MaskCase{16, {}}}) {
        CUIntArray users;
        ASSERT_TRUE(map.UsersWithMask(c.mask, users));
        EXPECT_EQ(users, c.users) << c.mask;
    }
    // A group that cannot be loaded makes the expansion fail.
    map.SecondList.push_back(Entry(99, 1, 0, 4));
    CUIntArray users;
    EXPECT_FALSE(map.UsersWithMask(4, users));
}

TEST_F(DbmodelDocWorkflowTest, TheCurrentStageIsTheFirstNotAccepted)
{
    // Stage 0 has user 1 and group 8, stage 1 has user 2.
    KD_Document document = storeDocument(kDoc, 1, {}, {Entry(1, 0, 0, 4), Entry(8, 1, 0, 4), Entry(2, 0, 1, 4)});
    EXPECT_EQ(document.CurrentStage(), 0);
    // User 1 and both members of group 8 accept, which completes stage 0 and moves the result to
    // 1.
    for (uint32_t user : {1u, 3u, 4u})
        accept(user, 0);
    // The first CurrentStage call may have cached the journal, and accept writes past that cache,
    // so without the clear the old state could be seen.
    KD_JournalCache().clear();
    EXPECT_EQ(document.CurrentStage(), 1);
    accept(2, 0);
    KD_JournalCache().clear();
    // Nothing is left to accept at either stage, which is reported as -2 and not as a stage
    // number.
    EXPECT_EQ(document.CurrentStage(), -2);
}

// ---- Journal ------------------------------------------------------------------------------------

TEST_F(DbmodelDocWorkflowTest, TheJournalIsCachedForTenMinutesAndReset)
{
    ASSERT_TRUE(KD_AddJournalEntry(kDoc, 2, 3, 0, 0));
    // Differs from the first call only in its last argument. It returns true, yet no second row
    // appears.
    ASSERT_TRUE(KD_AddJournalEntry(kDoc, 2, 3, 0, 1767323045));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM kd_acceptionjournal")), QStringLiteral("1"));
    EXPECT_TRUE(KD_JournalEntryExists(kDoc, 2, 3));
    EXPECT_FALSE(KD_JournalEntryExists(kDoc, 2, 4));

    // 65536 is 1 << 16. A key packed as (action << 16) + user would be the same number for user
    // 65536 with action 0 and user 0 with action 1, which the later check on user 0 would expose.
    accept(65536, 0);
    SetNow(1800000000);
    // Two lookups at a fixed clock may cost one SELECT: the first fills the cache and the second
    // is answered from it.
    long mark = selectMark();
    int64_t time = 0;
    EXPECT_TRUE(KD_IsAccepted(kDoc, 65536, 0, false, &time));
    EXPECT_EQ(time, 1767593220);   // 2026-01-05 06:07:00 UTC
    EXPECT_TRUE(KD_IsAccepted(kDoc, 65536, 0, false));
    EXPECT_EQ(selectsSince(mark), 1);
    // Large user ids do not meet other action types.
    EXPECT_FALSE(KD_IsAccepted(kDoc, 0, 1, false));
    mark = selectMark();
    // With the last flag set the cache is not used for the answer, so two lookups cost two
    // SELECTs.
    EXPECT_TRUE(KD_IsAccepted(kDoc, 65536, 0, true));
    EXPECT_TRUE(KD_IsAccepted(kDoc, 65536, 0, true));
    EXPECT_EQ(selectsSince(mark), 2);
    // Exactly 600 seconds after the last read the cached journal already counts as too old, so the
    // limit itself belongs to the expired side.
    SetNow(1800000000 + 600);
    mark = selectMark();
    EXPECT_TRUE(KD_IsAccepted(kDoc, 65536, 0, false));
    EXPECT_EQ(selectsSince(mark), 1);

    // A reset is seen at once, not ten minutes later.
    ASSERT_TRUE(KD_ResetJournal(kDoc));
    EXPECT_FALSE(KD_IsAccepted(kDoc, 65536, 0, false));
    ASSERT_TRUE(KD_DeleteJournal(kDoc));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM kd_acceptionjournal")), QStringLiteral("0"));
    // The cached copy has to go along with the rows, otherwise later lookups could still report
    // deleted acceptances.
    EXPECT_TRUE(KD_JournalCache().empty());
}

// ---- The dispatcher ---------------------------------------------------------------------------

TEST_F(DbmodelDocWorkflowTest, AcceptanceRequestsWriteJournalEntriesForTheirRole)
{
    SetNotificationStore(InsertingStore);
    KD_Document idle = storeDocument(kDoc + 1, 0, {Entry(1, 0, 0, 1)}, {Entry(2, 0, 0, 4)});
    // On a document of status 0 the action returns true without writing an entry, so the return
    // value alone does not tell whether anybody was asked.
    EXPECT_TRUE(idle.ProcessAction(6, 1, QString()));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM kd_acceptionjournal")), QStringLiteral("0"));

    // Mask 2 is the role that action 13 asks: users 2, 1 and 5. User 3 has mask 4 and must stay
    // out of it.
    KD_Document document = storeDocument(kDoc, 1, {Entry(1, 0, 0, 1)},
                                         {Entry(2, 0, 0, 2), Entry(3, 0, 0, 4), Entry(1, 0, 1, 2), Entry(5, 0, 0, 2)});
    // User 5 already has an entry of action type 3, so the request may not add another.
    accept(5, 3);
    EXPECT_TRUE(document.ProcessAction(13, 1, QStringLiteral("check")));
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(ItemId,':',ActionType) ORDER BY ItemId) FROM kd_acceptionjournal WHERE Accepted IS NULL")),
              QStringLiteral("1:3,2:3"));
    // User 1 gets a journal entry but no notification; that id is also the one passed to
    // ProcessAction. Only user 2 is notified.
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(UserId,':',NotificationType,':',ObjectId,':',NotificationText)) FROM kd_notifications")),
              QStringLiteral("2:13:100:check"));
    // Asked again, nobody gets a second entry.
    EXPECT_TRUE(document.ProcessAction(13, 1, QStringLiteral("check")));
    // One earlier entry of user 5 plus the new ones of users 1 and 2.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM kd_acceptionjournal")), QStringLiteral("3"));
}

TEST_F(DbmodelDocWorkflowTest, WithoutAStoreAnActionEndsAfterItsCleanUp)
{
    KD_Document document = storeDocument(kDoc, 1, {Entry(1, 0, 0, 1)}, {Entry(2, 0, 0, 4)});
    // Only rows 1 and 2 match both type 1 and object 100. Row 3 differs in the object and row 4 in
    // the type, so both must survive.
    exec(QStringLiteral("INSERT INTO kd_notifications (Id,NotificationType,ObjectId) VALUES (1,1,100),(2,1,100),(3,1,101),(4,2,100)"));
    exec(QStringLiteral("INSERT INTO kd_usernotifications VALUES (7,1),(7,3)"));
    // The result is false, yet the old notifications are gone: the clean-up runs before the
    // missing store ends the action. The user link to row 1 goes too, while the link to row 3
    // stays.
    EXPECT_FALSE(document.ProcessAction(1, 1, QString()));
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(Id ORDER BY Id) FROM kd_notifications")), QStringLiteral("3,4"));
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(NotificationId) FROM kd_usernotifications")), QStringLiteral("3"));
    // The two refusals have their own codes: -2 for type 13 and -1 for type 4, both without a
    // store.
    EXPECT_EQ(KD_CreateNotification(13, 1, kDoc, QString(), false, false), -2);
    EXPECT_EQ(KD_CreateNotification(4, 1, kDoc, QString(), false, false), -1);
    // kNone as the object matches any object, so row 3 of document 101 goes as well and only type
    // 2 remains.
    EXPECT_TRUE(KD_DeleteNotifications(1, kNone, QString()));
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(Id ORDER BY Id) FROM kd_notifications")), QStringLiteral("4"));
}

TEST_F(DbmodelDocWorkflowTest, ANewVersionNotifiesSubscribersAndRelatedDevelopers)
{
    SetNotificationStore(InsertingStore);
    storeDocument(kDoc + 1, 1, {Entry(6, 0, 0, 1)}, {});
    // Document 101 has user 6 as developer. No document 555 is stored, and the action must still
    // succeed.
    KD_Document document = storeDocument(kDoc, 1, {Entry(1, 0, 0, 1)}, {Entry(2, 0, 0, 4)}, {kDoc + 1, 555});
    ASSERT_TRUE(document.AddNotifyUser(4, 0));
    ASSERT_TRUE(document.AddNotifyUser(5, 1));
    // Adding the same user and kind again is accepted. The kind is part of the key: user 5 is
    // known under 1 and not under 0.
    ASSERT_TRUE(document.AddNotifyUser(4, 0));
    EXPECT_TRUE(document.HasNotifyUser(5, 1));
    EXPECT_FALSE(document.HasNotifyUser(5, 0));
    // Both libraries start with an entry already marked read, so a change made by the action shows
    // up as a difference between the two users.
    for (uint32_t user : {4u, 5u}) {
        RM_USERLIBRARY library;
        ASSERT_TRUE(RM_USERLIBRARY::Load(user, library, true));
        RM_USERLIBRARY_ITEM item;
        item.DocumentId = kDoc;
        item.Flags = 2;
        item.TimeRead = 1767323045;
        library.Items = {item};
        ASSERT_TRUE(library.Save());
    }

    EXPECT_TRUE(document.ProcessAction(2, 1, QStringLiteral("v2")));
    const QString links = QStringLiteral(
        "SELECT GROUP_CONCAT(CONCAT(u.UserId,':',n.NotificationType,':',n.ObjectId) ORDER BY n.NotificationType,u.UserId) "
        "FROM kd_usernotifications u JOIN kd_notifications n ON n.Id=u.NotificationId");
    // Approver 2 gets type 2, subscriber 4 type 9, and developer 6 of the related document type
    // 19, which names object 101 and not 100. User 5, subscribed under kind 1, gets nothing.
    EXPECT_EQ(column(links), QStringLiteral("2:2:100,4:9:100,6:19:101"));
    RM_USERLIBRARY four;
    ASSERT_TRUE(RM_USERLIBRARY::Load(4, four, true));
    // For user 4 the new version turns flags 2 back into 1 and clears the read time. User 5's
    // entry keeps its flags.
    EXPECT_EQ(four.Items.at(0).Flags, 1u);
    EXPECT_EQ(four.Items.at(0).TimeRead, 0);
    RM_USERLIBRARY five;
    ASSERT_TRUE(RM_USERLIBRARY::Load(5, five, true));
    EXPECT_EQ(five.Items.at(0).Flags, 2u);
}

// ---- Edited files and viewing -----------------------------------------------------------------

TEST_F(DbmodelDocWorkflowTest, AnEditedFileIsStoredWithItsChecksum)
{
    KD_Document document = storeDocument(kDoc, 2, {}, {});
    const QString empty = m_data.filePath(QStringLiteral("empty.pdf"));
    const QString ten = m_data.filePath(QStringLiteral("ten.pdf"));
    ASSERT_TRUE(WriteFile(empty, QByteArray()));
    ASSERT_TRUE(WriteFile(ten, "0123456789"));
    const QString marker = DocMarkerPath(QStringLiteral("kd_documents"), kDoc);
    // The marker has to outlive each refused store and disappear once new content is stored.
    ASSERT_TRUE(WriteFile(marker, "stale"));

    // An empty or absent file gives 0 and a directory gives 2. None of the three may touch the
    // content or the modification count, which the query below confirms.
    EXPECT_EQ(document.StoreEditedFile(empty, 0), 0);
    EXPECT_EQ(document.StoreEditedFile(m_data.filePath(QStringLiteral("absent.pdf")), 0), 0);
    EXPECT_EQ(document.StoreEditedFile(m_data.path(), 0), 2);
    EXPECT_EQ(column(QStringLiteral("SELECT CONCAT(Content,'/',modification) FROM kd_documents WHERE Id=100")), QStringLiteral("old/0"));
    EXPECT_TRUE(QFileInfo::exists(marker));

    // A successful store gives 1 and raises modification from 0 to 1. The object, the row and the
    // cached document must agree afterwards, so each is checked.
    EXPECT_EQ(document.StoreEditedFile(ten, 0), 1);
    EXPECT_EQ(document.Size, 10);
    EXPECT_EQ(document.modification, 1);
    EXPECT_EQ(document.CRC, g_crc32.CalcRaw(QByteArray("0123456789")));
    EXPECT_EQ(column(QStringLiteral("SELECT CONCAT(Content,'/',Size,'/',CRC,'/',modification) FROM kd_documents WHERE Id=100")),
              QStringLiteral("0123456789/10/%1/1").arg(g_crc32.CalcRaw(QByteArray("0123456789"))));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(KD_Document::Cache().at(kDoc).Size, 10);
}

TEST_F(DbmodelDocWorkflowTest, TheViewerSummaryListsEachRoleWithItsAcceptances)
{
    KD_Document document = storeDocument(kDoc, 1, {Entry(1, 0, 0, 1)}, {Entry(2, 0, 0, 4), Entry(3, 0, 0, 4), Entry(4, 0, 1, 8)});
    accept(2, 0, "2026-01-05 06:07:00");
    // Sections are parted by 13 spaces and a '#', and headings and names end in '#' too. The text
    // is compared exactly, so a changed space count fails the case.
    const QString gap = QString(13, QLatin1Char(' ')) + QLatin1Char('#');
    // The developer is shown with the document's DateAdded and user 2 with the acceptance time.
    // User 3 has not accepted and moves to a section of its own, and user 4, with mask 8, comes
    // last without a time.
    const QString summary = QStringLiteral("------Разработчики------#ivanov (%1)#").arg(TimeToText(document.DateAdded, false, true)) + gap
        + QStringLiteral("------Согласовавшие------#petrov (05.01.2026 06:07)#") + gap
        + QStringLiteral("------Еще не согласовавшие------#sidorov#") + gap + QStringLiteral("------Утверждение------#orlov#");
    EXPECT_EQ(document.BuildViewerAcceptanceArgs(kNone), (QStringList{QStringLiteral("-viewacconly"), QStringLiteral("-acc"), summary}));
    // A value other than kNone puts -ltype and that number in front.
    EXPECT_EQ(document.BuildViewerAcceptanceArgs(3).mid(0, 2), (QStringList{QStringLiteral("-ltype"), QStringLiteral("3")}));
    EXPECT_EQ(TimeToText(document.DateAdded, false, true), QStringLiteral("02.01.2026 03:04"));

    // Viewing hands the copy over with the summary and marks the document read.
    ASSERT_TRUE(document.View(4, true, true));
    ASSERT_EQ(m_launcher.opened.size(), 1);
    const QStringList arguments = LastViewerArguments();
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{QStringLiteral("-viewacconly"), QStringLiteral("-acc"), summary}));
    // The last argument is the path the launcher was given, so the viewer and the recorded open
    // refer to the same file.
    EXPECT_EQ(arguments.mid(3), (QStringList{QStringLiteral("-title"), QStringLiteral("d.pdf"), QStringLiteral("-viewonly"),
                                             QStringLiteral("-da"), m_launcher.opened[0]}));
    EXPECT_EQ(FileBytes(m_launcher.opened[0]), QByteArray("old"));
    RM_USERLIBRARY library;
    ASSERT_TRUE(RM_USERLIBRARY::Load(4, library, true));
    // User 4 had no entry for this document. Viewing creates one that is already marked read and
    // lies in no folder.
    ASSERT_EQ(library.Items.size(), 1u);
    EXPECT_EQ(library.Items[0].DocumentId, kDoc);
    EXPECT_EQ(library.Items[0].Flags, 2u);
    EXPECT_EQ(library.Items[0].FolderId, kNone);
}

// ---- Libraries --------------------------------------------------------------------------------------

TEST_F(DbmodelDocWorkflowTest, LibraryEntriesAreAddedAndMarked)
{
    storeDocument(kDoc, 1, {}, {});
    storeDocument(kDoc + 1, 1, {}, {});
    // Pins the clock so that the read times in the table below are exact numbers.
    SetNow(1767323045);
    RM_USERLIBRARY library;
    ASSERT_TRUE(RM_USERLIBRARY::Load(2, library, false));

    EXPECT_TRUE(library.AddDocument(kDoc, 3, false, 1));
    // The same document and folder again is refused, and the user is told with a message.
    EXPECT_FALSE(library.AddDocument(kDoc, 3, false, 1));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Такой документ уже добавлен")});
    // With the third argument true the library's worker, user 2, is also subscribed to the
    // document under kind 0.
    EXPECT_TRUE(library.AddDocument(kDoc, 4, true, 1));
    KD_Document subscribed;
    ASSERT_TRUE(subscribed.Load(kDoc, false));
    EXPECT_TRUE(subscribed.HasNotifyUser(2, 0));

    struct Case {
        const char* what;
        uint32_t document;
        bool viaMarkRead;
        uint32_t flags;           // for SetItemFlags
        uint32_t expectedFlags;
        int64_t expectedRead;
        uint32_t expectedFolder;
    };
    // The rows build on each other and must run in this order: the second clears the read time
    // that the first has set, and the third needs document 101 to be absent from the library.
    const Case cases[] = {
        {"a read mark of an unread entry sets flags 2", kDoc, true, 0, 2, 1767323045, 3},
        {"SetItemFlags 0 clears the read time", kDoc, false, 0, 0, 0, 3},
        {"a document not in the library is added read", kDoc + 1, true, 0, 2, 1767323045, kNone},
    };
    for (const Case& c : cases) {
        if (c.viaMarkRead) {
            EXPECT_TRUE(RM_USERLIBRARY::MarkRead(2, c.document)) << c.what;
        } else {
            RM_USERLIBRARY current;
            ASSERT_TRUE(RM_USERLIBRARY::Load(2, current, false));
            EXPECT_TRUE(current.SetItemFlags(c.document, c.flags)) << c.what;
        }
        RM_USERLIBRARY stored;
        ASSERT_TRUE(RM_USERLIBRARY::Load(2, stored, true));
        // Takes the first entry with this document, so folder 3 is expected even though the
        // document was also added with folder 4.
        const auto item = std::find_if(stored.Items.begin(), stored.Items.end(),
                                       [&](const RM_USERLIBRARY_ITEM& i) { return i.DocumentId == c.document; });
        ASSERT_NE(item, stored.Items.end()) << c.what;
        EXPECT_EQ(item->Flags, c.expectedFlags) << c.what;
        EXPECT_EQ(item->TimeRead, c.expectedRead) << c.what;
        EXPECT_EQ(item->FolderId, c.expectedFolder) << c.what;
    }
    // A library without its worker is never written.
    RM_USERLIBRARY nobody;
    // The entries are copied in so that the refusal comes from the missing worker and not from an
    // empty library. Counting UPDATE statements also catches one that would match no row.
    nobody.Items = library.Items;
    long mark = updateMark();
    EXPECT_FALSE(nobody.Save());
    EXPECT_FALSE(nobody.SetItemFlags(kDoc, 2));
    EXPECT_EQ(updatesSince(mark), 0);
    mark = updateMark();
    EXPECT_TRUE(library.Save());
    // The counterpart to the zero above: an ordinary save does move the counter.
    EXPECT_EQ(updatesSince(mark), 1);
}

TEST_F(DbmodelDocWorkflowTest, AFailedAddLeavesDatabaseAndCacheAsTheyWere)
{
    RM_USERLIBRARY library;
    ASSERT_TRUE(RM_USERLIBRARY::Load(3, library, false));
    RM_USERLIBRARY_ITEM item;
    item.DocumentId = 9;
    item.FolderId = 1;
    library.Items = {item};
    // Saves one entry as the state that the failed add must leave behind.
    ASSERT_TRUE(library.Save());
    const QString before = column(QStringLiteral("SELECT HEX(Library) FROM workerstable WHERE Id=3"));

    // No document 4242 is stored, so the add with a subscription fails after the entry has been
    // put into the object in memory.
    EXPECT_FALSE(library.AddDocument(4242, 1, true, 1));
    // The object keeps the extra entry after the failure, while a new load gives only the saved
    // one. A caller that goes on has to load again instead of saving this object.
    EXPECT_EQ(library.Items.size(), 2u);
    EXPECT_EQ(column(QStringLiteral("SELECT HEX(Library) FROM workerstable WHERE Id=3")), before);
    RM_USERLIBRARY cached;
    ASSERT_TRUE(RM_USERLIBRARY::Load(3, cached, false));
    EXPECT_EQ(cached.Items.size(), 1u);
    // A transaction left open would take in the statements that follow on this connection.
    EXPECT_FALSE(g_mainDatabase.InTransaction());
}

} // namespace
