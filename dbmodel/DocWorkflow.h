#pragma once
// The document-control workflow: approval lists and their groups, the acceptance journal
// ("kd_acceptionjournal") with its 600-second cache, notifications ("kd_notifications",
// linked to users through "kd_usernotifications"), the dispatcher KD_Document::ProcessAction,
// storing an edited file and viewing a design document with its approval summary. The
// KD_Document members named here are defined in DocWorkflow.cpp.
//
// Notifications: the store step of a notification stores nothing in this system and gives no
// Id, so the dispatcher ends early for every action but the acceptance requests. The step is
// one replaceable function (SetNotificationStore), through which a store that inserts rows
// can run the dispatcher's later steps.
//
// The journal cache is keyed by (document, user, action type); a cached answer is trusted for
// 600 seconds of the document store's clock (Launcher.h). Resetting a document's journal
// drops that document's entries.
//
// Threads: user-interface thread only, no locks.

#include "dbmodel/DesignDocs.h"

#include <QString>

#include <cstdint>
#include <map>
#include <tuple>

// One role of an approval list: its caption in the viewer summary, its mask bit and the
// journal action type that records its acceptance.
struct KD_Role {
    const char* Caption;
    uint32_t Mask;
    uint32_t ActionType;
};
constexpr int kRoleCount = 5;
extern const KD_Role kRoles[kRoleCount];

// Replaces every group entry by its users (stage and mask of the group entry); false when a
// group cannot be loaded (out as far as filled). Duplicates are kept.
bool KD_ExpandGroups(const KD_AcceptionItems& in, KD_AcceptionItems& out);

struct KD_AcceptionJournal_Item {
    void LoadFromRecordset(const CMySQLRecordset& rows);

    uint32_t Id = 0xFFFFFFFFu;
    uint32_t DocId = 0xFFFFFFFFu;
    int64_t Accepted = 0;
    int64_t Created = 0;
    int64_t DeadLine = 0;    // column 6
    int64_t Received = 0;    // column 8
    KD_AcceptionMap_Item Item;
    int64_t FetchTime = 0;
    uint32_t ActionType = 0;
};

using KD_JournalKey = std::tuple<uint32_t, uint32_t, uint32_t>;   // document, user, action type
std::map<KD_JournalKey, KD_AcceptionJournal_Item>& KD_JournalCache();

// Inserts the entry unless one exists; created 0 means now; a deadline of 0 is not written.
bool KD_AddJournalEntry(uint32_t document, uint32_t user, uint32_t actionType, int64_t created, int64_t deadline);
bool KD_JournalEntryExists(uint32_t document, uint32_t user, uint32_t actionType);
// Whether the user accepted; the acceptance time to *time when given.
bool KD_IsAccepted(uint32_t document, uint32_t user, uint32_t actionType, bool reload, int64_t* time = nullptr);
// Clears the document's acceptances and receipts, deletes its notifications of types 4 and 10
// and drops its journal-cache entries.
bool KD_ResetJournal(uint32_t document);
// Deletes the document's journal and empties the whole journal cache.
bool KD_DeleteJournal(uint32_t document);

struct KD_Notification {
    uint32_t Id = 0xFFFFFFFFu;
    uint32_t NotificationType = 0;
    uint32_t UserId = 0xFFFFFFFFu;
    uint32_t ObjectId = 0xFFFFFFFFu;
    int64_t Time = 0;
    QString NotificationText;
};

// The store step: true when the notification counts as stored; on a real store it sets Id.
using KD_NotificationStore = bool (*)(KD_Notification& notification, bool flag, bool secondFlag);
// Installs store (null restores this system's, which stores nothing, keeps Id -1 and reports
// success) and returns the previous one (null for this system's).
KD_NotificationStore SetNotificationStore(KD_NotificationStore store);
bool KD_StoreNotification(KD_Notification& notification, bool flag, bool secondFlag);

// The new notification's Id; -1 when none was stored; -2 for an acceptance request (6, 13, 14,
// 15) without the acceptance flag.
int32_t KD_CreateNotification(uint32_t type, uint32_t user, uint32_t object, const QString& text, bool flag,
                              bool acceptanceFlag);
// Deletes the type's notifications (of object unless it is -1, with text unless it is empty)
// and their user links.
bool KD_DeleteNotifications(uint32_t type, uint32_t object, const QString& text);
bool KD_DeleteNotification(uint32_t id);
bool KD_LinkUserNotification(uint32_t user, uint32_t notification);

// The local file name of each viewed design document -> its Id.
std::map<QString, uint32_t>& KD_ViewedFiles();
