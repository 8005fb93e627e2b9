#pragma once
// Design documents under document control ("kd_documents"): the record with its Data blob and
// the blob members it holds, loading through the document cache with the hourly check of the
// network source file, the checked save, new content, versions and removal with promotion of
// the newest version, and the checked-out documents of "kd_editdocs".
//
// The workflow that works on the same record (approval lists, journal, notifications, storing
// an edited file, viewing) lives in DocWorkflow.cpp; its members are declared here.
//
// Transactions: Remove runs in one transaction. While it is open the database layer does not
// reconnect a lost connection, and loads made inside it skip the network-file check (a
// rollback would undo its writes while the cache kept them); a rollback restores the document
// cache as it was before.
//
// Threads: user-interface thread only, no locks.

#include "dbmodel/Documents.h"
#include "dbmodel/Workers.h"
#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CMySQLRecordset;

// One entry of an approval list: a user (ItemType 0) or an authorisation group (any other
// type) with its stage and role bits. Stream 'V' 0: type (1 byte), id, stage, mask.
class KD_AcceptionMap_Item : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    bool operator==(const KD_AcceptionMap_Item& other) const
    {
        return ItemId == other.ItemId && ItemType == other.ItemType && Stage == other.Stage && Mask == other.Mask;
    }

    uint32_t ItemId = 0xFFFFFFFFu;
    uint32_t ItemType = 0;
    uint32_t Stage = 0;
    uint32_t Mask = 0;
};

using KD_AcceptionItems = std::vector<KD_AcceptionMap_Item>;

// The approval list of a document or specification: the developers (first list) and the
// approval route (second list). Stream 'V' 0: each list as a uint32 count and its items; read
// masks of 0 become 1 (first list) or 4 (second list).
class KD_AcceptionMap : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // Workflow operations (DocWorkflow.cpp). Selector 0 the first list, 1 or 2 the second,
    // 3 the second with the first merged in (equal entries OR their masks). Always true.
    bool GetItems(int selector, KD_AcceptionItems& out) const;
    // The expanded second-list entries of one stage; false when a group cannot be loaded.
    bool ItemsOfStage(uint32_t stage, KD_AcceptionItems& out) const;
    // The distinct users of both lists (expanded) whose mask shares a bit with mask, in order
    // of first appearance; false when a group cannot be loaded.
    bool UsersWithMask(uint32_t mask, CUIntArray& out) const;

    uint32_t Value1 = 0xFFFFFFFFu;
    uint32_t Value2 = 0xFFFFFFFFu;
    QString Text;
    int64_t DeadLine = 0;
    KD_AcceptionItems FirstList;
    KD_AcceptionItems SecondList;
};

struct KD_DocNotify_Item {
    uint32_t UserId = 0xFFFFFFFFu;
    uint8_t Flag = 0;
};

// The users to notify (column NotifyUsers). Stream 'V' 0: uint32 count; per item the flag
// byte, then the user. Loaded says whether the items reflect the column (memory only).
class KD_DocNotify : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<KD_DocNotify_Item> Items;
    bool Loaded = false;
};

struct KD_PDFCOMMENT {
    uint8_t Kind = 0;
    uint32_t Value1 = 0;
    std::array<uint8_t, 8> Raw1{};
    std::array<uint8_t, 8> Raw2{};
    uint32_t Value2 = 0;
    std::array<uint8_t, 16> Block{};
    QString Text;
};

// Comments placed in the viewer. Stream 'V' 1: uint32 count; per comment kind, the first
// value, the two raw 8-byte values, the text, then (from version 1) the second value and the
// 16-byte block.
class KD_PDFCOMMENT_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<KD_PDFCOMMENT> Items;
};

struct KD_User_Print {
    uint32_t UserId = 0;
    uint32_t Value = 0;
};

// Per-user print rights. Stream 'V' 0: uint32 count; per entry the user and the value.
class KD_User_Print_Array : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<KD_User_Print> Items;
    uint8_t Flag = 0;
};

// One row of "kd_editdocs" (a document checked out by a user), read by position.
struct KD_EditDoc {
    void LoadFromRecordset(const CMySQLRecordset& rows);

    uint32_t Id = 0xFFFFFFFFu;
    uint32_t DocId = 0xFFFFFFFFu;
    uint32_t UserId = 0xFFFFFFFFu;
    int64_t Time = 0;
    QString Text;
};

// True when the document is checked out by at least one user; the rows go to out.
bool KD_ReadEditDocs(uint32_t documentId, std::vector<KD_EditDoc>& out);
// WORKERINFO::Load with the Id as "%u".
bool LoadWorkerById(WORKERINFO& worker, uint32_t id, bool reload);

class KD_Document : public RM_BASEDOC, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    KD_Document();
    // Copies the record's members, Id, name, file name, printer id and unusable byte; not the
    // notify list, the handle, the reference flags, the document type or the local file name.
    KD_Document(const KD_Document& other);
    KD_Document& operator=(const KD_Document& other);

    QString GetTableName() const override;
    QString GetIdText() const override;
    QString ExportToFile(bool view, bool readOnly) override;
    // Cached unless reload; otherwise the row is read into a fresh record that then replaces
    // this one's members (no row: a new record's values, m_unusable and m_rowMissing), and the
    // result is cached under id either way. A usable document then gets its network-file check
    // (not inside a transaction). True when usable.
    bool Load(uint32_t id, bool reload) override;
    uint32_t GetId() const override { return FileType == 6 ? Id : LinkedDocId; }
    bool View(int user, bool open, bool viewOnly) override;   // DocWorkflow.cpp
    QString GetTypeName() const override;
    bool Remove() override;
    RM_BASEDOC* GetCached() const override;
    bool IsControlled() const override { return true; }
    bool IsAccepted() const override { return Status == 2; }
    bool IsSuperseded() const override { return Status == 3; }

    // The Data blob: 'V' 4.
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // Reads the current row of a result of the KdDocumentColumns() list; false (unusable) when
    // the result has no row.
    bool LoadFromRecordset(const CMySQLRecordset& rows);
    // Inserts or updates the row after the duplicate checks; messages name a refused name.
    bool SaveChecked(bool skipNameCheck, bool skipFileNameCheck);
    // Stores content with its raw CRC-32 (to crc), raises modification. Size and CRC of the
    // record are left to the caller.
    bool SaveContent(const QByteArray& content, uint32_t& crc);
    QString NewHash();
    // The Ids of the document's versions, by DateAdded, then Id.
    bool GetVersions(CUIntArray& ids) const;
    // Takes over a newer network source file; true only when content was stored and its date
    // recorded.
    bool CheckFileDate(bool force);

    // ---- Workflow (DocWorkflow.cpp) ----
    int32_t CurrentStage() const;
    bool LoadNotifyUsers(bool reload);
    bool HasNotifyUser(uint32_t user, uint8_t flag);
    bool SaveNotifyUsers();
    bool AddNotifyUser(uint32_t user, uint8_t flag);
    bool ProcessAction(int code, uint32_t actingUser, const QString& text);
    // 1 stored, 0 not stored, 2 the file exists but cannot be opened.
    int32_t StoreEditedFile(const QString& path, uint32_t actingUser);
    QStringList BuildViewerAcceptanceArgs(uint32_t listType) const;

    static std::map<uint32_t, KD_Document>& Cache();

    uint32_t CatTreeId = 0xFFFFFFFFu;
    uint32_t Type = 0xFFFFFFFFu;
    uint32_t SubType = 0xFFFFFFFFu;
    uint32_t FileType = 1;
    uint32_t LastComment = 0xFFFFFFFFu;
    uint32_t BlobValue1 = 7;
    uint32_t BaseId = 0xFFFFFFFFu;
    uint32_t ContentDocId = 0xFFFFFFFFu;
    uint32_t LinkedDocId = 0xFFFFFFFFu;
    uint32_t Status = 0;
    uint32_t CRC = 0;
    uint32_t BlobValue2 = 0;
    int32_t Size = 0;
    int32_t version = 0;
    int32_t modification = 0;
    uint32_t ParentId = 0xFFFFFFFFu;
    uint32_t ProductId = 0xFFFFFFFFu;
    uint32_t ProductId2 = 0xFFFFFFFFu;
    uint32_t ProductType = 0xFFFFFFFFu;
    QString ExtendedFriendlyName;
    QString UserAdded;
    QString hash;
    QString NetworkPath;
    int64_t DateAdded = 0;
    int64_t DateFinished = 0;
    int64_t DateAccepted = 0;
    int64_t DateModif = 0;
    KD_AcceptionMap AcceptionMap;
    KD_User_Print_Array PrintRights;
    KD_PDFCOMMENT_ARRAY PdfComments;
    DOC_TO_TRACK_ARRAY DocsToTrack;
    CUIntArray RelatedDocIds;
    int64_t LastFileCheck = 0;
    uint8_t archived = 0;
    uint8_t IsTemplate = 0;
    KD_DocNotify NotifyUsers;

private:
    void copyFrom(const KD_Document& other);
};
