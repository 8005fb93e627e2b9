/*
 * Drives the approval of design documents: approval lists are expanded to single users,
 * acceptances are recorded in a journal table, and notifications go to the people concerned.
 * ProcessAction is the centre: it picks recipients from the lists, then either writes a journal
 * entry per user or links users to one shared notification. StoreEditedFile runs it after new
 * content is saved and may then reset the journal, while View passes the collected acceptances to
 * the viewer. Acceptance checks share one timed cache, so code that changes the journal table must
 * also update or drop the matching cache entries.
 */
#include "dbmodel/DocWorkflow.h"

#include "dbmodel/DbModel.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/DocLibrary.h"
#include "dbmodel/Launcher.h"
#include "framework/core/DateTime.h"
#include "framework/db/MySQLRecordset.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int64_t kJournalCacheSeconds = 600;

QString N(uint32_t value)
{
    return QString::number(value);
}

// Returned by reference so that SetNotificationStore can assign through it. Null means that
// StoreNothing is in use.
KD_NotificationStore& InstalledStore()
{
    static KD_NotificationStore store = nullptr;
    return store;
}

// This system's store step: nothing is stored and no Id is given.
bool StoreNothing(KD_Notification&, bool, bool)
{
    // Success with the Id left at 0xFFFFFFFF: KD_CreateNotification casts that to -1, and
    // ProcessAction stops on -1.
    return true;
}

// These codes ask single users for an acceptance, so each user gets a journal entry and a separate
// notification instead of a link to a shared one.
bool IsAcceptanceCode(int code)
{
    return code == 6 || code == 13 || code == 14 || code == 15;
}

// Must agree with the action types in kRoles and the role filter in ProcessAction. Code 13, for
// example, filters on mask 2 and gives type 3, which is the kRoles row with mask 2 and type 3. The
// default serves code 15, as the caller has already checked IsAcceptanceCode.
uint32_t AcceptanceActionType(int code)
{
    switch (code) {
    case 6: return 0;
    case 13: return 3;
    case 14: return 4;
    default: return 5;
    }
}

// Selects by the same three values that form KD_JournalKey. ItemType is fixed at 0 because groups
// are expanded to users before the journal is touched.
QString JournalWhere(uint32_t document, uint32_t user, uint32_t actionType)
{
    return QStringLiteral(" WHERE DocId='") + N(document) + QStringLiteral("' AND ItemType='0' AND ItemId='") + N(user)
        + QStringLiteral("' AND ActionType='") + N(actionType) + QLatin1Char('\'');
}

// A column that holds no date, such as NULL, gives 0, which the journal code reads as "has not
// happened".
int64_t FieldTime(const CMySQLRecordset& rows, int16_t column)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.Type() == DBVT_DATE ? MySqlTimeToDateTime(value.Date()) : 0;
}

// The largest statement the server takes; 0 when it cannot be asked.
int64_t MaxAllowedPacket()
{
    // A failure here is not passed on: the result 0 makes StoreEditedFile skip its packet check.
    try {
        CMySQLRecordset rows;
        if (rows.Open(QStringLiteral("SELECT @@max_allowed_packet"), true) && !rows.IsBOF())
            return rows.GetFieldText(0).toLongLong();
    } catch (const CMySQLDatabaseException&) {
    }
    return 0;
}

} // namespace

// The order matters: BuildViewerAcceptanceArgs prints the roles in this order and treats index 0
// (developers) and index 3 (approvers) specially, so moving a row means changing the indexes
// there.
const KD_Role kRoles[kRoleCount] = {
    {"Разработчики", 1, 2}, {"Проверка", 2, 3}, {"Контроль", 16, 4}, {"Согласовавшие", 4, 0}, {"Утверждение", 8, 5},
};

// ---- Approval lists ------------------------------------------------------------------------------

bool KD_AcceptionMap::GetItems(int selector, KD_AcceptionItems& out) const
{
    // Selector 0 gives the first list, 3 gives both lists merged, and any other value gives the
    // second list alone. The out list is replaced, not extended.
    if (selector == 0) {
        out = FirstList;
        return true;
    }
    out = SecondList;
    if (selector != 3)
        return true;
    // An entry present in both lists stays single: its masks are combined and the stage of the
    // second list is kept. User 7 with mask 4 in the second list and mask 1 in the first ends with
    // mask 5. Entries found just in the first list are appended with their own stage.
    for (const KD_AcceptionMap_Item& item : FirstList) {
        const auto same = std::find_if(out.begin(), out.end(), [&](const KD_AcceptionMap_Item& other) {
            return other.ItemType == item.ItemType && other.ItemId == item.ItemId;
        });
        if (same != out.end())
            same->Mask |= item.Mask;
        else
            out.push_back(item);
    }
    return true;
}

// Appends to out without clearing it, so callers pass an empty list when they want the expansion
// alone. The result holds user entries (ItemType 0) and no groups.
bool KD_ExpandGroups(const KD_AcceptionItems& in, KD_AcceptionItems& out)
{
    for (const KD_AcceptionMap_Item& item : in) {
        if (item.ItemType == 0) {
            out.push_back(item);
            continue;
        }
        KD_AuthGroup group;
        if (!group.Load(item.ItemId))
            return false;
        for (const KD_User& user : group.Users) {
            KD_AcceptionMap_Item entry;
            entry.ItemId = user.UserId;
            entry.ItemType = 0;
            entry.Stage = item.Stage;
            entry.Mask = item.Mask;
            out.push_back(entry);
        }
    }
    return true;
}

// The expansion goes to a local list first, so a group that cannot be loaded leaves out untouched.
bool KD_AcceptionMap::ItemsOfStage(uint32_t stage, KD_AcceptionItems& out) const
{
    KD_AcceptionItems expanded;
    if (!KD_ExpandGroups(SecondList, expanded))
        return false;
    for (const KD_AcceptionMap_Item& item : expanded) {
        if (item.Stage == stage)
            out.push_back(item);
    }
    return true;
}

// Merging joins the masks of identical entries, but a user can still appear both directly and
// through a group after the expansion. The FindUInt check therefore keeps each Id once in out.
bool KD_AcceptionMap::UsersWithMask(uint32_t mask, CUIntArray& out) const
{
    KD_AcceptionItems merged;
    GetItems(3, merged);
    KD_AcceptionItems expanded;
    if (!KD_ExpandGroups(merged, expanded))
        return false;
    for (const KD_AcceptionMap_Item& item : expanded) {
        if ((item.Mask & mask) != 0 && !FindUInt(item.ItemId, out))
            out.push_back(item.ItemId);
    }
    return true;
}

// Returns the stage of the first user, in list order, who has no acceptance of action type 0. With
// stage 1 accepted and stage 2 open the result is 2. A group that cannot be loaded gives -1; an
// empty or fully accepted list gives -2. Answers may come from the journal cache.
int32_t KD_Document::CurrentStage() const
{
    KD_AcceptionItems expanded;
    if (!KD_ExpandGroups(AcceptionMap.SecondList, expanded))
        return -1;
    for (const KD_AcceptionMap_Item& item : expanded) {
        if (!KD_IsAccepted(Id, item.ItemId, 0, false))
            return int32_t(item.Stage);
    }
    return -2;
}

// ---- Users to notify ------------------------------------------------------------------------------

bool KD_Document::LoadNotifyUsers(bool reload)
{
    if (NotifyUsers.Loaded && !reload)
        return true;
    // Cleared before the query so that a failed reload leaves the list marked as not loaded, and
    // SaveNotifyUsers then refuses to write it. A row with a NULL column counts as loaded and
    // empty.
    NotifyUsers.Loaded = false;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT NotifyUsers FROM %1 %2").arg(GetTableName(), CMySQLDatabase::SqlWhereById(true, Id)), true)
            || rows.IsBOF())
            return false;
        NotifyUsers.Loaded = true;
        NotifyUsers.Items.clear();
        CMySQLDBVariant value;
        rows.GetFieldValue(0, value);
        if (!value.IsNull())
            NotifyUsers.LoadFromString(value.Binary());
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

bool KD_Document::HasNotifyUser(uint32_t user, uint8_t flag)
{
    // Matches the pair of user and flag, so the same user can be listed once for each flag value.
    LoadNotifyUsers(false);
    for (const KD_DocNotify_Item& item : NotifyUsers.Items) {
        if (item.UserId == user && item.Flag == flag)
            return true;
    }
    return false;
}

bool KD_Document::SaveNotifyUsers()
{
    // A list that was never read must not overwrite the stored one.
    if (!NotifyUsers.Loaded)
        return false;
    QByteArray blob;
    if (!NotifyUsers.SaveToString(blob))
        return false;
    return Save(QStringLiteral("NotifyUsers=") + SqlQuoteBlob(blob), true, QString());
}

bool KD_Document::AddNotifyUser(uint32_t user, uint8_t flag)
{
    // The column is rewritten as a whole, so the stored list is read again first. Without the
    // reload, entries saved elsewhere since the last load would be lost.
    LoadNotifyUsers(true);
    for (const KD_DocNotify_Item& item : NotifyUsers.Items) {
        if (item.UserId == user && item.Flag == flag)
            return true;
    }
    NotifyUsers.Items.push_back({user, flag});
    return SaveNotifyUsers();
}

// ---- Journal ---------------------------------------------------------------------------------------

void KD_AcceptionJournal_Item::LoadFromRecordset(const CMySQLRecordset& rows)
{
    // Columns are taken by position from a SELECT *, so this depends on the column order of
    // kd_acceptionjournal. FetchTime is not a column and has to be set by the caller.
    Id = uint32_t(rows.GetFieldLong(0));
    DocId = uint32_t(rows.GetFieldLong(1));
    Item.ItemId = uint32_t(rows.GetFieldLong(2));
    Item.ItemType = uint32_t(rows.GetFieldLong(3));
    Created = FieldTime(rows, 4);
    Accepted = FieldTime(rows, 5);
    DeadLine = FieldTime(rows, 6);
    ActionType = uint32_t(rows.GetFieldLong(7));
    Received = FieldTime(rows, 8);
}

std::map<KD_JournalKey, KD_AcceptionJournal_Item>& KD_JournalCache()
{
    static std::map<KD_JournalKey, KD_AcceptionJournal_Item> cache;
    return cache;
}

bool KD_AddJournalEntry(uint32_t document, uint32_t user, uint32_t actionType, int64_t created, int64_t deadline)
{
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT Id FROM kd_acceptionjournal") + JournalWhere(document, user, actionType), true))
            return false;
        // An existing row is success and stays as it is: its creation time and deadline are not
        // replaced by the new arguments.
        if (!rows.IsBOF())
            return true;
        if (created == 0)
            created = DocNow();
        QString statement = CMySQLDatabase::SqlWriteVerb(false) + QStringLiteral(" kd_acceptionjournal SET DocId='")
            + N(document) + QStringLiteral("',ItemType='0', ItemId='") + N(user) + QStringLiteral("',Created='")
            + CMySQLDatabase::FormatSqlDateTime(created, false, false, true) + QStringLiteral("',ActionType='")
            + N(actionType) + QLatin1Char('\'');
        if (deadline != 0)
            statement += QStringLiteral(",DeadLine='") + CMySQLDatabase::FormatSqlDateTime(deadline, false, false, true)
                + QLatin1Char('\'');
        g_mainDatabase.ExecuteSQL(statement);
        // Caches the new entry with Accepted 0, so KD_IsAccepted can answer "not yet" without a
        // query. Its age counts from created, so an entry created 700 seconds in the past is
        // already too old to be used.
        KD_AcceptionJournal_Item item;
        item.DocId = document;
        item.Item.ItemId = user;
        item.Created = created;
        item.FetchTime = created;
        item.ActionType = actionType;
        KD_JournalCache()[{document, user, actionType}] = item;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

// Queries the table on each call; the cache is written here but not consulted.
bool KD_JournalEntryExists(uint32_t document, uint32_t user, uint32_t actionType)
{
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM kd_acceptionjournal") + JournalWhere(document, user, actionType), true))
            return false;
        // Without a row the item keeps Created 0 and FetchTime 0. The function then returns false,
        // and the cached placeholder is too old for KD_IsAccepted to trust, which makes it query
        // for itself.
        KD_AcceptionJournal_Item item;
        item.DocId = document;
        item.Item.ItemId = user;
        item.ActionType = actionType;
        if (!rows.IsBOF()) {
            item.LoadFromRecordset(rows);
            item.FetchTime = DocNow();
        }
        KD_JournalCache()[{document, user, actionType}] = item;
        return item.Created != 0;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
}

bool KD_IsAccepted(uint32_t document, uint32_t user, uint32_t actionType, bool reload, int64_t* time)
{
    const KD_JournalKey key{document, user, actionType};
    const int64_t now = DocNow();
    if (!reload) {
        const auto cached = KD_JournalCache().find(key);
        // An answer 599 seconds old is used; at 600 seconds the table is asked again.
        if (cached != KD_JournalCache().end() && now - cached->second.FetchTime < kJournalCacheSeconds) {
            if (time)
                *time = cached->second.Accepted;
            return cached->second.Accepted != 0;
        }
    }
    try {
        KD_AcceptionJournal_Item item;
        item.DocId = document;
        item.Item.ItemId = user;
        item.FetchTime = now;
        item.ActionType = actionType;
        CMySQLRecordset rows;
        // On a failed query neither the cache nor *time is changed, so callers that read the time
        // should initialise it.
        if (!rows.Open(QStringLiteral("SELECT Accepted FROM kd_acceptionjournal") + JournalWhere(document, user, actionType), true))
            return false;
        if (!rows.IsBOF())
            item.Accepted = FieldTime(rows, 0);
        // Replaces the whole cache entry, and a missing row is remembered as not accepted.
        // Accepted is the one date filled here; Created, DeadLine and Received become 0 in the
        // cache even when the row has them.
        KD_JournalCache()[key] = item;
        if (time)
            *time = item.Accepted;
        return item.Accepted != 0;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
}

bool KD_ResetJournal(uint32_t document)
{
    try {
        g_mainDatabase.ExecuteSQL(QStringLiteral("UPDATE kd_acceptionjournal Set Accepted = NULL, Received = NULL WHERE DocId='")
                                  + N(document) + QLatin1Char('\''));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // Acceptances just cleared must not be answered from the cache.
    auto& cache = KD_JournalCache();
    // Erasing from a map invalidates the erased iterator, so the loop continues from the one that
    // erase returns.
    for (auto it = cache.begin(); it != cache.end();)
        it = std::get<0>(it->first) == document ? cache.erase(it) : std::next(it);
    KD_DeleteNotifications(4, document, QString());
    KD_DeleteNotifications(10, document, QString());
    return true;
}

bool KD_DeleteJournal(uint32_t document)
{
    try {
        g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM kd_acceptionjournal WHERE DocId='") + N(document) + QLatin1Char('\''));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    KD_JournalCache().clear();
    return true;
}

// ---- Notifications -----------------------------------------------------------------------------

KD_NotificationStore SetNotificationStore(KD_NotificationStore store)
{
    const KD_NotificationStore previous = InstalledStore();
    InstalledStore() = store;
    return previous;
}

bool KD_StoreNotification(KD_Notification& notification, bool flag, bool secondFlag)
{
    // The choice is made on each call, so a newly installed store takes effect with the next
    // notification.
    const KD_NotificationStore store = InstalledStore() ? InstalledStore() : StoreNothing;
    return store(notification, flag, secondFlag);
}

int32_t KD_CreateNotification(uint32_t type, uint32_t user, uint32_t object, const QString& text, bool flag,
                              bool acceptanceFlag)
{
    // Answered before anything is stored. ProcessAction relies on -2 being different from -1: it
    // goes on to the recipients and there asks again for each user with the flag set.
    if (IsAcceptanceCode(int(type)) && !acceptanceFlag)
        return -2;
    KD_Notification notification;
    notification.NotificationType = type;
    notification.UserId = user;
    notification.ObjectId = object;
    notification.NotificationText = text;
    if (!KD_StoreNotification(notification, flag, acceptanceFlag))
        return -1;
    return int32_t(notification.Id);
}

bool KD_DeleteNotifications(uint32_t type, uint32_t object, const QString& text)
{
    try {
        QString query = QStringLiteral("SELECT Id FROM kd_notifications WHERE NotificationType='") + N(type) + QLatin1Char('\'');
        if (object != kNone)
            query += QStringLiteral(" AND ObjectId='") + N(object) + QLatin1Char('\'');
        if (!text.isEmpty())
            query += QStringLiteral(" AND NotificationText=") + SqlQuote(text);
        // The Ids are collected first, and the inner block destroys the recordset before the
        // DELETE statements start.
        CUIntArray ids;
        {
            CMySQLRecordset rows;
            if (!rows.Open(query, true))
                return false;
            for (; !rows.IsEOF(); rows.MoveNext())
                ids.push_back(uint32_t(rows.GetFieldLong(0)));
        }
        for (uint32_t id : ids) {
            g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM kd_notifications") + CMySQLDatabase::SqlWhereById(true, id));
            g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM kd_usernotifications WHERE NotificationId='") + N(id)
                                      + QLatin1Char('\''));
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

// Removes the notification row but no user links. ProcessAction uses it for a notification to
// which nobody was linked; KD_DeleteNotifications removes the links too.
bool KD_DeleteNotification(uint32_t id)
{
    try {
        g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM kd_notifications") + CMySQLDatabase::SqlWhereById(true, id));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

bool KD_LinkUserNotification(uint32_t user, uint32_t notification)
{
    try {
        g_mainDatabase.ExecuteSQL(CMySQLDatabase::SqlWriteVerb(false) + QStringLiteral(" kd_usernotifications Set UserId='")
                                  + N(user) + QStringLiteral("',NotificationId='") + N(notification) + QLatin1Char('\''));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

std::map<QString, uint32_t>& KD_ViewedFiles()
{
    static std::map<QString, uint32_t> files;
    return files;
}

// ---- The dispatcher ------------------------------------------------------------------------------

bool KD_Document::ProcessAction(int code, uint32_t actingUser, const QString& text)
{
    // An earlier notification of the same type for this document is replaced, so repeated changes
    // do not pile up.
    if (code == 1 || code == 2 || code == 3)
        KD_DeleteNotifications(uint32_t(code), Id, QString());
    // Three outcomes: an Id to link users to, -1 when there is none and the action ends, or -2 for
    // acceptance codes, which need no shared notification.
    const int32_t n = KD_CreateNotification(uint32_t(code), actingUser, Id, text, false, false);
    if (n == -1)
        return false;
    // A mask that a recipient must share to be served; 0 lets every recipient through. The values
    // are the masks of kRoles: 2, 16 and 8.
    uint32_t roleFilter = 0;
    if (code == 13)
        roleFilter = 2;
    else if (code == 14)
        roleFilter = 16;
    else if (code == 15)
        roleFilter = 8;
    else if (code == 1 && Status == 4)
        roleFilter = 2;

    KD_AcceptionItems recipients;
    // In this case the news goes to the members of the current stage and to the developers of the
    // first list. When CurrentStage gives -1 or -2, recipients stays empty and the general choice
    // below applies.
    if (code == 3 && Status == 1) {
        const int32_t stage = CurrentStage();
        if (stage >= 0) {
            AcceptionMap.ItemsOfStage(uint32_t(stage), recipients);
            if (recipients.empty())
                return true;
            KD_AcceptionItems developers;
            KD_ExpandGroups(AcceptionMap.FirstList, developers);
            for (const KD_AcceptionMap_Item& developer : developers) {
                // Comparing Ids is enough because both lists have been expanded to users. A
                // developer who is also in the stage is not added twice.
                const bool present = std::any_of(recipients.begin(), recipients.end(), [&](const KD_AcceptionMap_Item& r) {
                    return r.ItemId == developer.ItemId;
                });
                if (!present)
                    recipients.push_back(developer);
            }
        }
    }
    if (recipients.empty()) {
        static const std::vector<int> firstListCodes = {1, 4, 10, 12, 16, 17, 18, 20, 21};
        // Code 6 addresses the second list, the listed codes the first, and the others both. Code
        // 13 therefore starts from the merged lists and is narrowed by the role filter to entries
        // with mask 2.
        const int selector = code == 6 ? 1 : (std::find(firstListCodes.begin(), firstListCodes.end(), code) != firstListCodes.end() ? 0 : 3);
        KD_AcceptionItems items;
        AcceptionMap.GetItems(selector, items);
        KD_ExpandGroups(items, recipients);
    }
    const bool cleanUp = code == 1 || code == 2 || code == 3 || code == 12 || code == 20 || code == 21;
    if (cleanUp)
        KD_DeleteNotifications(uint32_t(code), uint32_t(n), QString());

    bool handled = false;
    for (const KD_AcceptionMap_Item& recipient : recipients) {
        // With Status 0 nobody is served, handled stays false, and the notification created above
        // is removed after the loop.
        if (Status == 0 || (roleFilter != 0 && (recipient.Mask & roleFilter) == 0))
            continue;
        const uint32_t user = recipient.ItemId;
        if (IsAcceptanceCode(code)) {
            handled = true;
            const uint32_t actionType = AcceptanceActionType(code);
            // Reloads on purpose: a cached answer can be up to 600 seconds old and could lead to a
            // wrong decision about asking the user.
            if (KD_IsAccepted(Id, user, actionType, true))
                continue;
            // Code 6 asks recipients of stage 0; those of other stages get no journal entry from
            // this call.
            if (code == 6 && recipient.Stage != 0)
                continue;
            // An existing entry means the user has already been asked, so no second notification
            // is sent.
            if (KD_JournalEntryExists(Id, user, actionType))
                continue;
            // The 0 stands for the current time. The acting user gets a journal entry as well, but
            // no notification about their own action.
            KD_AddJournalEntry(Id, user, actionType, 0, AcceptionMap.DeadLine);
            if (user != actingUser)
                KD_CreateNotification(uint32_t(code), user, Id, text, true, true);
        } else if (user != actingUser) {
            handled = true;
            KD_LinkUserNotification(user, uint32_t(n));
        }
    }
    // A shared notification that no user was linked to would remain without a reader. For -2 there
    // is no row to delete.
    if (!handled && n != -2)
        KD_DeleteNotification(uint32_t(n));

    if (code == 2) {
        LoadNotifyUsers(true);
        // An empty list ends the action with false, and the related documents below are then not
        // processed either.
        if (NotifyUsers.Items.empty())
            return false;
        KD_DeleteNotifications(9, Id, QString());
        KD_Notification notification;
        notification.NotificationType = 9;
        notification.UserId = actingUser;
        notification.ObjectId = Id;
        notification.NotificationText = text;
        // Success alone is not enough, because a store may report it without giving an Id, as
        // StoreNothing does, and the links below need a real one.
        if (!KD_StoreNotification(notification, true, false) || notification.Id == kNone)
            return false;
        for (const KD_DocNotify_Item& item : NotifyUsers.Items) {
            if (item.Flag != 0)
                continue;
            KD_LinkUserNotification(item.UserId, notification.Id);
            // Flags 1 lacks the kRead bit, so the changed document becomes unread again in the
            // user's library. A library without the document has no matching entry and is not
            // saved.
            RM_USERLIBRARY library;
            RM_USERLIBRARY::Load(item.UserId, library, false);
            library.SetItemFlags(Id, 1);
        }
        for (uint32_t related : RelatedDocIds) {
            KD_Document document;
            if (!document.Load(related, true))
                continue;
            CUIntArray developers;
            document.AcceptionMap.UsersWithMask(1, developers);
            KD_DeleteNotifications(19, related, QString());
            // One notification attempt per related document: a store that keeps failing
            // must not hold the dispatcher.
            KD_Notification relatedNote;
            relatedNote.NotificationType = 19;
            relatedNote.UserId = actingUser;
            relatedNote.ObjectId = related;
            // The text carries the Id of the changed document, while ObjectId names the related
            // document whose developers are told.
            relatedNote.NotificationText = N(Id);
            // The store is called at the first developer, so a document without developers creates
            // no notification. If no Id comes back, the links are skipped for all of them.
            bool attempted = false;
            for (uint32_t developer : developers) {
                if (!attempted) {
                    attempted = true;
                    KD_StoreNotification(relatedNote, true, false);
                }
                if (relatedNote.Id != kNone)
                    KD_LinkUserNotification(developer, relatedNote.Id);
            }
        }
    }
    return true;
}

// ---- Edited files and viewing -----------------------------------------------------------------------

int32_t KD_Document::StoreEditedFile(const QString& path, uint32_t actingUser)
{
    // Returns 1 when the content was stored, 2 when the file could not be opened or read in full,
    // and 0 when nothing was stored for another reason, such as a missing or empty file, a size
    // limit or a failed save.
    if (Id == kNone || !QFileInfo::exists(path))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const qint64 length = file.size();
    if (length == 0)
        return 0;
    // A file that the Size column or one statement cannot hold is refused, never cut.
    if (length > qint64(std::numeric_limits<int32_t>::max()))
        return 0;
    const int64_t packet = MaxAllowedPacket();
    // Allows two statement bytes per content byte plus 1024 for the rest of the statement. With a
    // limit of 16777216 the largest accepted file has 8388096 bytes. The product cannot overflow,
    // as length is 64-bit and already capped at the int32 maximum.
    if (packet > 0 && 2 * length + 1024 > packet)
        return 0;
    const QByteArray content = file.readAll();
    // A short read, for instance when the file changes meanwhile, must not be stored as the full
    // content.
    if (content.size() != length)
        return 2;
    // Taken before the save, because 0 marks a document that had no content yet. Its first content
    // is neither announced with action 1 nor a reason to reset the journal.
    const int32_t sizeBefore = Size;
    uint32_t crc = 0;
    if (!SaveContent(content, crc))
        return 0;
    if (actingUser != 0 && sizeBefore != 0 && !archived) {
        ProcessAction(1, actingUser, QString());
        if (Status == 1)
            KD_ResetJournal(Id);
    }
    ForceDeleteFile(DocMarkerPath(GetTableName(), Id));
    Size = int32_t(length);
    CRC = crc;
    GetCached();
    return 1;
}

bool KD_Document::View(int user, bool open, bool viewOnly)
{
    // The library entry belongs to the parent document when there is one, so reading a child marks
    // the parent as read.
    const uint32_t libraryDocument = ParentId == kNone ? Id : ParentId;
    QString path;
    // When just viewing, the content may come from a separate document. A name containing ".pte"
    // takes that route only if the file is also to be opened. The local file name is taken over
    // from the content document because KD_ViewedFiles is keyed by it below.
    if (viewOnly && ContentDocId != kNone && (!m_fileName.contains(QLatin1String(".pte")) || open)) {
        KD_Document content;
        content.Load(ContentDocId, false);
        path = content.ExportToFile(true, open);
        m_localFileName = content.m_localFileName;
    } else {
        path = ExportToFile(true, open);
    }
    if (path.isEmpty())
        return false;
    KD_ViewedFiles()[m_localFileName] = Id;
    const QStringList parameters = BuildViewerAcceptanceArgs(kNone);
    if (!Open(path, nullptr, 1, open, viewOnly, true, parameters))
        return false;
    // Reached after the viewer has opened, so a failed start does not mark the document as read.
    // Documents with a BaseId are left out.
    if (BaseId == kNone)
        RM_USERLIBRARY::MarkRead(uint32_t(user), libraryDocument);
    return true;
}

QStringList KD_Document::BuildViewerAcceptanceArgs(uint32_t listType) const
{
    // Each line of the summary ends with '#'; this one is a blank line of 13 spaces that separates
    // the blocks.
    static const QString kGap = QString(13, QLatin1Char(' ')) + QLatin1Char('#');
    QStringList arguments;
    QString summary;
    for (int role = 0; role < kRoleCount; ++role) {
        CUIntArray users;
        // Nothing has been added to arguments yet, so a group that cannot be loaded gives an empty
        // list instead of a partial summary.
        if (!AcceptionMap.UsersWithMask(kRoles[role].Mask, users))
            return arguments;
        if (users.empty())
            continue;
        if (!summary.isEmpty())
            summary += kGap;
        QString pending;
        bool header = false;
        for (uint32_t userId : users) {
            WORKERINFO worker;
            LoadWorkerById(worker, userId, false);
            int64_t time = 0;
            const bool accepted = KD_IsAccepted(Id, userId, kRoles[role].ActionType, false, &time);
            // The worker who added the document is shown among the developers with the date it was
            // added if no acceptance is recorded. The match is by name, as UserAdded is compared
            // with the worker's name.
            if (time == 0 && role == 0 && UserAdded == worker.Name) {
                time = DateAdded;
            } else if (role == 3 && !accepted) {
                // Approvers who have not accepted are collected apart and do not trigger the role
                // heading. If nobody has accepted, just the pending block appears.
                pending += worker.Name + QLatin1Char('#');
                continue;
            }
            if (!header) {
                summary += QStringLiteral("------") + QString::fromUtf8(kRoles[role].Caption) + QStringLiteral("------#");
                header = true;
            }
            if (time != 0)
                summary += worker.Name + QStringLiteral(" (") + TimeToText(time, false, true) + QStringLiteral(")#");
            else
                summary += worker.Name + QLatin1Char('#');
        }
        // With one approver done and one open, the accepted block comes first, then the gap, then
        // the pending block. Without an accepted block no gap is added here, since the one between
        // roles is already in place.
        if (role == 3 && !pending.isEmpty()) {
            if (header)
                summary += kGap;
            summary += QStringLiteral("------Еще не согласовавшие------#") + pending;
        }
    }
    if (listType == kNone)
        arguments << QStringLiteral("-viewacconly");
    else
        arguments << QStringLiteral("-ltype") << N(listType);
    arguments << QStringLiteral("-acc") << summary;
    return arguments;
}

// ---- Caches ------------------------------------------------------------------------------------------

void ClearDocumentCaches()
{
    // Entries are destroyed, so no reference or pointer into these maps may be held across this
    // call. The table caches refill on later loads, whereas the viewed-file map fills again only
    // as documents are viewed. The installed notification store is kept.
    RM_DOCUMENT::Cache().clear();
    KD_Document::Cache().clear();
    KD_ClearSubCategoryCache();
    KD_CategoryArrayCache().clear();
    KD_Spec::Cache().clear();
    KD_AuthGroup::Cache().clear();
    KD_ClearTypeLinks();
    RM_USERLIBRARY::Cache().clear();
    KD_JournalCache().clear();
    KD_ViewedFiles().clear();
    ResetDocumentOpenState();
}
