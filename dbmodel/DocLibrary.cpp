/*
 * Keeps each worker's document library, a list of entries and folders, as one versioned blob in
 * the Library column of workerstable. Load takes it from a per-worker cache or decodes the blob;
 * Save rewrites the whole blob and then the cache. AddDocument, MarkRead and SetItemFlags change
 * the object in memory first and then save it. WorkerId is not part of the blob, so it must be set
 * before Save, as Load does.
 */
#include "dbmodel/DocLibrary.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DesignDocs.h"
#include "dbmodel/Launcher.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLRecordset.h"

#include <algorithm>
#include <optional>

bool RM_USERLIBRARY_FOLDER::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, Id);
    WritePrefixedString(file, Name, 4);
    return true;
}

bool RM_USERLIBRARY_FOLDER::Read(ByteStream& file)
{
    int version = 0;
    return ReadVersionTag(file, version) && ReadValue(file, Id) && dbmodel::ReadText(file, Name);
}

// HighestFolderId is not stored; Read works it out from the folder ids.
bool RM_USERLIBRARY::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, uint32_t(Items.size()));
    for (const RM_USERLIBRARY_ITEM& item : Items) {
        WriteValue(file, uint8_t(item.Flag));
        WriteValue(file, item.FolderId);
        WriteValue(file, item.DocumentId);
        WriteValue(file, item.Flags);
        WriteValue(file, uint32_t(item.TimeRead));
        WriteValue(file, uint32_t(item.TimeAdded));
    }
    WriteValue(file, uint32_t(Folders.size()));
    for (const RM_USERLIBRARY_FOLDER& folder : Folders)
        folder.Write(file);
    return true;
}

bool RM_USERLIBRARY::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 21))
        return false;
    Items.assign(count, RM_USERLIBRARY_ITEM());
    for (RM_USERLIBRARY_ITEM& item : Items) {
        // Flag and the two times pass through variables of the exact widths Write stores, so the
        // stream position stays right whatever the member types are.
        uint8_t flag = 0;
        uint32_t timeRead = 0;
        uint32_t timeAdded = 0;
        if (!ReadValue(file, flag) || !ReadValue(file, item.FolderId) || !ReadValue(file, item.DocumentId)
            || !ReadValue(file, item.Flags) || !ReadValue(file, timeRead) || !ReadValue(file, timeAdded))
            return false;
        item.Flag = flag;
        item.TimeRead = timeRead;
        item.TimeAdded = timeAdded;
    }
    if (!ReadCount(file, count, 4, 10))
        return false;
    Folders.assign(count, RM_USERLIBRARY_FOLDER());
    for (RM_USERLIBRARY_FOLDER& folder : Folders) {
        if (!folder.Read(file))
            return false;
        // With HighestFolderId at 0, folder ids 3, 8 and 0xFFFFFFFF leave it at 8. The last is
        // skipped because it stands for no id and would block any higher value.
        if (folder.Id != 0xFFFFFFFFu && folder.Id > HighestFolderId)
            HighestFolderId = folder.Id;
    }
    return true;
}

std::map<uint32_t, RM_USERLIBRARY>& RM_USERLIBRARY::Cache()
{
    static std::map<uint32_t, RM_USERLIBRARY> cache;
    return cache;
}

bool RM_USERLIBRARY::Load(uint32_t workerId, RM_USERLIBRARY& out, bool force)
{
    if (!force) {
        const auto cached = Cache().find(workerId);
        if (cached != Cache().end()) {
            out = cached->second;
            return true;
        }
    }
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT Library FROM workerstable WHERE Id='") + QString::number(workerId)
                           + QLatin1Char('\''),
                       true)
            || rows.IsBOF())
            return false;
        CMySQLDBVariant value;
        rows.GetFieldValue(0, value);
        // Decoded into a fresh object, so out is untouched when the query fails or has no row. A
        // NULL column is no failure: it gives an empty library, which is cached too.
        RM_USERLIBRARY library;
        if (!value.IsNull())
            library.LoadFromString(value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary());
        library.WorkerId = workerId;
        out = library;
        Cache()[workerId] = library;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

bool RM_USERLIBRARY::Save()
{
    if (WorkerId == 0xFFFFFFFFu)
        return false;
    QByteArray blob;
    if (!SaveToString(blob))
        return false;
    try {
        g_mainDatabase.ExecuteSQL(QStringLiteral("UPDATE workerstable SET Library=") + SqlQuoteBlob(blob)
                                  + QStringLiteral(" WHERE Id='") + QString::number(WorkerId) + QLatin1Char('\''));
    } catch (const CMySQLDatabaseException& error) {
        error.ReportError();
        return false;
    }
    // Updated once the statement has succeeded, but possibly before an enclosing transaction
    // commits; AddDocument has to undo it in that case.
    Cache()[WorkerId] = *this;
    return true;
}

bool RM_USERLIBRARY::FindItem(uint32_t documentId, uint32_t folderId, bool anyFolder) const
{
    for (const RM_USERLIBRARY_ITEM& item : Items) {
        if (item.DocumentId == documentId && (anyFolder || item.FolderId == folderId))
            return true;
    }
    return false;
}

bool RM_USERLIBRARY::AddDocument(uint32_t documentId, uint32_t folderId, bool silent, uint32_t flags)
{
    // The same document may sit in several folders: one held in folder 2 can be added to folder 3,
    // but not to folder 2 again.
    if (FindItem(documentId, folderId, false)) {
        if (!silent)
            ShowDbMessageBox(QStringLiteral("Такой документ уже добавлен"), DbMessageIcon::Exclamation);
        return false;
    }
    RM_USERLIBRARY_ITEM item;
    item.FolderId = folderId;
    item.DocumentId = documentId;
    item.Flags = flags;
    item.TimeAdded = DocNow();
    if (flags & RM_USERLIBRARY_ITEM::kRead)
        item.TimeRead = item.TimeAdded;
    Items.push_back(item);

    // Copied by value, because Save overwrites the cache entry and the old state is needed if a
    // later step fails.
    std::optional<RM_USERLIBRARY> cachedBefore;
    if (const auto cached = Cache().find(WorkerId); cached != Cache().end())
        cachedBefore = cached->second;
    bool done = false;
    try {
        g_mainDatabase.BeginTrans();
        KD_Document document;
        // Each step runs only if the one before succeeded, and a false from any of them skips the
        // commit.
        done = Save() && document.Load(documentId, false) && document.AddNotifyUser(WorkerId, 0);
        if (done)
            done = g_mainDatabase.CommitTrans();
    } catch (const CMySQLDatabaseException&) {
        done = false;
    }
    if (!done) {
        // Takes back the UPDATE made by Save. The cache lies outside the transaction and is
        // restored by hand; a worker without an entry before gets none now.
        g_mainDatabase.Rollback();
        if (cachedBefore)
            Cache()[WorkerId] = *cachedBefore;
        else
            Cache().erase(WorkerId);
    }
    return done;
}

bool RM_USERLIBRARY::MarkRead(uint32_t workerId, uint32_t documentId)
{
    RM_USERLIBRARY library;
    Load(workerId, library, false);
    const auto first = std::find_if(library.Items.begin(), library.Items.end(),
                                    [&](const RM_USERLIBRARY_ITEM& item) { return item.DocumentId == documentId; });
    // A document not yet in the library is added outside any folder, already marked as read and
    // without a message box.
    if (first == library.Items.end())
        return library.AddDocument(documentId, 0xFFFFFFFFu, true, RM_USERLIBRARY_ITEM::kRead);
    // The first entry found decides, which spares a database write when it is already read.
    if (first->Flags & RM_USERLIBRARY_ITEM::kRead)
        return true;
    // Marks the document's entries in all folders, replacing their other flag bits.
    for (RM_USERLIBRARY_ITEM& item : library.Items) {
        if (item.DocumentId == documentId) {
            item.Flags = RM_USERLIBRARY_ITEM::kRead;
            item.TimeRead = DocNow();
        }
    }
    return library.Save();
}

// Applies to the document's entries in every folder. Without kRead the read time returns to 0. If
// no entry matches, nothing is written and the result is false.
bool RM_USERLIBRARY::SetItemFlags(uint32_t documentId, uint32_t flags)
{
    bool changed = false;
    for (RM_USERLIBRARY_ITEM& item : Items) {
        if (item.DocumentId == documentId) {
            item.Flags = flags;
            item.TimeRead = (flags & RM_USERLIBRARY_ITEM::kRead) ? DocNow() : 0;
            changed = true;
        }
    }
    return changed && Save();
}
