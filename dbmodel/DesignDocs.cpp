/*
 * Moves design documents between their database row, an in-memory record and a process-wide cache
 * keyed by Id. Loading takes the cache entry or reads the row by column position and parses its
 * Data blob, then may pull a newer network file into the store. Saving runs duplicate checks,
 * writes the row and refreshes the cache afterwards, so the cache follows the database and not the
 * other way round. The blob readers near the top turn versioned streams into lists, and must
 * consume fields in exactly the order their writers emit them. Removal combines these parts: load,
 * checked save, cache snapshot and transaction.
 */
#include "dbmodel/DesignDocs.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/CatTree.h"
#include "dbmodel/DbModel.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/DocWorkflow.h"
#include "dbmodel/Launcher.h"
#include "framework/core/Crc32.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLRecordset.h"

#include <QFileInfo>

namespace {

// Marks "no reference" in memory. Printed as unsigned text it is 4294967295, the value the
// duplicate check compares BaseId with.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// NULL becomes the caller's default, so each column can choose its own. The cast wraps modulo
// 2^32, so a -1 from GetFieldLong comes out as kNone.
uint32_t FieldUInt(const CMySQLRecordset& rows, int16_t column, uint32_t nullValue)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.IsNull() ? nullValue : uint32_t(rows.GetFieldLong(column));
}

// Gives 0 for NULL and for a value that is not a date; the record treats 0 as "no date".
int64_t FieldTime(const CMySQLRecordset& rows, int16_t column)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.Type() == DBVT_DATE ? MySqlTimeToDateTime(value.Date()) : 0;
}

QString FieldString(const CMySQLRecordset& rows, int16_t column)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.ToString();
}

// isNull tells a NULL column from an empty blob, which look the same in the returned bytes. A
// value delivered as text is turned back into UTF-8 bytes.
QByteArray FieldBytes(const CMySQLRecordset& rows, int16_t column, bool& isNull)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    isNull = value.IsNull();
    return value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary();
}

QString N(uint32_t value)
{
    return QString::number(value);
}

QString Where(uint32_t id)
{
    return CMySQLDatabase::SqlWhereById(true, id);
}

// Reads into a local list and hands it over only when every item was read, so a truncated stream
// leaves items unchanged.
bool ReadItems(ByteStream& file, KD_AcceptionItems& items, uint32_t defaultMask)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 15))
        return false;
    KD_AcceptionItems read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        KD_AcceptionMap_Item item;
        if (!item.Read(file))
            return false;
        // A mask of 0 shares no bit with any role, so UsersWithMask could never pick the entry;
        // the default gives it a role.
        if (item.Mask == 0)
            item.Mask = defaultMask;
        read.push_back(item);
    }
    items = std::move(read);
    return true;
}

void WriteItems(ByteStream& file, const KD_AcceptionItems& items)
{
    WriteValue(file, uint32_t(items.size()));
    for (const KD_AcceptionMap_Item& item : items)
        item.Write(file);
}

} // namespace

// ---- Blob members ----------------------------------------------------------------------------

bool KD_AcceptionMap_Item::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    // The stream holds one byte for the type, so ItemType has to stay within 0 to 255 to survive a
    // round trip.
    WriteValue(file, uint8_t(ItemType));
    WriteValue(file, ItemId);
    WriteValue(file, Stage);
    WriteValue(file, Mask);
    return true;
}

// Fills the members as it goes, so a failed read can leave the item half changed. ReadItems
// discards such an item.
bool KD_AcceptionMap_Item::Read(ByteStream& file)
{
    int version = 0;
    uint8_t type = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, type))
        return false;
    ItemType = type;
    return ReadValue(file, ItemId) && ReadValue(file, Stage) && ReadValue(file, Mask);
}

// Only the two lists are stored; Value1, Value2, Text and DeadLine stay in memory and are not
// restored by Read.
bool KD_AcceptionMap::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteItems(file, FirstList);
    WriteItems(file, SecondList);
    return true;
}

bool KD_AcceptionMap::Read(ByteStream& file)
{
    int version = 0;
    if (!ReadVersionTag(file, version))
        return false;
    // The lists are replaced one after the other. When the second fails, the first already holds
    // the new entries, so after false the map is a mixture.
    return ReadItems(file, FirstList, 1) && ReadItems(file, SecondList, 4);
}

bool KD_DocNotify::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, uint32_t(Items.size()));
    for (const KD_DocNotify_Item& item : Items) {
        WriteValue(file, item.Flag);
        WriteValue(file, item.UserId);
    }
    return true;
}

// Items is swapped in only after a complete read. Loaded is not touched here; setting it is left
// to the caller.
bool KD_DocNotify::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 5))
        return false;
    std::vector<KD_DocNotify_Item> read(count);
    for (KD_DocNotify_Item& item : read) {
        if (!ReadValue(file, item.Flag) || !ReadValue(file, item.UserId))
            return false;
    }
    Items = std::move(read);
    return true;
}

bool KD_PDFCOMMENT_ARRAY::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteValue(file, uint32_t(Items.size()));
    for (const KD_PDFCOMMENT& item : Items) {
        WriteValue(file, item.Kind);
        WriteValue(file, item.Value1);
        // The raw arrays go out without a length, so their sizes of 8, 8 and 16 bytes are part of
        // the stream format and Read asks for the same numbers.
        file.write(item.Raw1.data(), qint64(item.Raw1.size()));
        file.write(item.Raw2.data(), qint64(item.Raw2.size()));
        WritePrefixedString(file, item.Text, 4);
        WriteValue(file, item.Value2);
        file.write(item.Block.data(), qint64(item.Block.size()));
    }
    return true;
}

bool KD_PDFCOMMENT_ARRAY::Read(ByteStream& file)
{
    int version = 1;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 25))
        return false;
    std::vector<KD_PDFCOMMENT> read(count);
    for (KD_PDFCOMMENT& item : read) {
        // A short read counts as failure, because the fixed-size parts carry no length by which
        // the reader could find its place again.
        if (!ReadValue(file, item.Kind) || !ReadValue(file, item.Value1)
            || file.read(item.Raw1.data(), 8) != 8 || file.read(item.Raw2.data(), 8) != 8
            || !dbmodel::ReadText(file, item.Text))
            return false;
        // Entries of a version 0 stream end after the text. Reading on would eat into the next
        // entry, so Value2 and Block keep their zero defaults there.
        if (version >= 1 && (!ReadValue(file, item.Value2) || file.read(item.Block.data(), 16) != 16))
            return false;
    }
    Items = std::move(read);
    return true;
}

bool KD_User_Print_Array::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, uint32_t(Items.size()));
    for (const KD_User_Print& item : Items) {
        WriteValue(file, item.UserId);
        WriteValue(file, item.Value);
    }
    return true;
}

// Restores the entries only; Flag is not part of the stream and keeps its value.
bool KD_User_Print_Array::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 8))
        return false;
    std::vector<KD_User_Print> read(count);
    for (KD_User_Print& item : read) {
        if (!ReadValue(file, item.UserId) || !ReadValue(file, item.Value))
            return false;
    }
    Items = std::move(read);
    return true;
}

void KD_EditDoc::LoadFromRecordset(const CMySQLRecordset& rows)
{
    Id = FieldUInt(rows, 0, kNone);
    DocId = FieldUInt(rows, 1, kNone);
    UserId = FieldUInt(rows, 2, kNone);
    Time = FieldTime(rows, 3);
    Text = FieldString(rows, 4);
}

// Clears out first, then appends one entry per row. False stands both for no rows and for a query
// that failed.
bool KD_ReadEditDocs(uint32_t documentId, std::vector<KD_EditDoc>& out)
{
    out.clear();
    try {
        CMySQLRecordset rows;
        // With SELECT * the table's own column order decides what positions 0 to 4 mean in
        // LoadFromRecordset, so a column inserted before them would shift the fields.
        if (!rows.Open(QStringLiteral("SELECT * FROM kd_editdocs WHERE DocId='%1'").arg(documentId), true))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            KD_EditDoc row;
            row.LoadFromRecordset(rows);
            out.push_back(row);
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return !out.empty();
}

bool LoadWorkerById(WORKERINFO& worker, uint32_t id, bool reload)
{
    return worker.Load(UIntToText(id), reload);
}

// ---- The record ------------------------------------------------------------------------------

KD_Document::KD_Document()
{
    // A record counts as unusable until LoadFromRecordset has seen a row; Load returns the
    // opposite of this byte.
    m_unusable = 1;
}

// The bases are default-constructed on purpose: what copyFrom leaves out starts with fresh values
// and is not shared with the source.
KD_Document::KD_Document(const KD_Document& other)
    : RM_BASEDOC(), RM_STRUCTWITHDATA(), RM_VERSIONEDFILE()
{
    copyFrom(other);
}

KD_Document& KD_Document::operator=(const KD_Document& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

// Cache entries are written and read through this copy, so a new record member must be added here
// or it is lost on the way through the cache. LastFileCheck is included so that the hourly limit
// survives reloading from the cache.
void KD_Document::copyFrom(const KD_Document& other)
{
    Id = other.Id;
    m_name = other.m_name;
    m_fileName = other.m_fileName;
    m_printerId = other.m_printerId;
    m_unusable = other.m_unusable;
    CatTreeId = other.CatTreeId;
    Type = other.Type;
    SubType = other.SubType;
    FileType = other.FileType;
    LastComment = other.LastComment;
    BlobValue1 = other.BlobValue1;
    BaseId = other.BaseId;
    ContentDocId = other.ContentDocId;
    LinkedDocId = other.LinkedDocId;
    Status = other.Status;
    CRC = other.CRC;
    BlobValue2 = other.BlobValue2;
    Size = other.Size;
    version = other.version;
    modification = other.modification;
    ParentId = other.ParentId;
    ProductId = other.ProductId;
    ProductId2 = other.ProductId2;
    ProductType = other.ProductType;
    ExtendedFriendlyName = other.ExtendedFriendlyName;
    UserAdded = other.UserAdded;
    hash = other.hash;
    NetworkPath = other.NetworkPath;
    DateAdded = other.DateAdded;
    DateFinished = other.DateFinished;
    DateAccepted = other.DateAccepted;
    DateModif = other.DateModif;
    AcceptionMap = other.AcceptionMap;
    PrintRights = other.PrintRights;
    PdfComments = other.PdfComments;
    DocsToTrack = other.DocsToTrack;
    RelatedDocIds = other.RelatedDocIds;
    LastFileCheck = other.LastFileCheck;
    archived = other.archived;
    IsTemplate = other.IsTemplate;
}

// Map entries keep their address while others are inserted, so pointers from GetCached last until
// that entry is erased or the map is cleared or replaced, as a rollback in Remove does.
std::map<uint32_t, KD_Document>& KD_Document::Cache()
{
    static std::map<uint32_t, KD_Document> cache;
    return cache;
}

QString KD_Document::GetTableName() const
{
    return TableName(DbTable::KdDocuments);
}

QString KD_Document::GetIdText() const
{
    return QLatin1Char('#') + UIntToText(Id);
}

QString KD_Document::ExportToFile(bool view, bool readOnly)
{
    return FetchFile(Id, GetTableName(), QStringLiteral("Content"), true, view, readOnly, FileType == 1);
}

// Overwrites the cache entry with this record, creating it if needed, and returns a pointer into
// the cache. The cache owns the object; the caller must not delete it.
RM_BASEDOC* KD_Document::GetCached() const
{
    KD_Document& cached = Cache()[Id];
    cached = *this;
    return &cached;
}

bool KD_Document::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 4))
        return false;
    // This order is the stream format. A field added later needs a higher version tag here and a
    // matching version test in Read.
    WriteValue(file, ContentDocId);
    WriteValue(file, LinkedDocId);
    WriteValue(file, BlobValue1);
    AcceptionMap.Write(file);
    WriteValue(file, BlobValue2);
    DocsToTrack.Write(file);
    dbmodel::WriteUInts(file, RelatedDocIds);
    return true;
}

// Accepts versions 0 to 4. A version 2 blob, for example, yields ContentDocId, LinkedDocId,
// BlobValue1, the approval map and BlobValue2, while DocsToTrack and RelatedDocIds keep what they
// held. The record should therefore be fresh before the call, as Load arranges.
bool KD_Document::Read(ByteStream& file)
{
    int version = 4;
    if (!ReadVersionTag(file, version))
        return false;
    if (!ReadValue(file, ContentDocId))
        return false;
    // This field came with version 1 but sits second in the stream, so the version tests cannot be
    // gathered at the end.
    if (version >= 1 && !ReadValue(file, LinkedDocId))
        return false;
    if (!ReadValue(file, BlobValue1))
        return false;
    if (version >= 2) {
        if (!AcceptionMap.Read(file))
            return false;
    } else {
        // Before version 2 an authorisation group stood in this place. It has to be read even
        // though it is only converted, since BlobValue2 follows it. Both lists are emptied first
        // so that earlier entries do not mix with the converted ones.
        KD_AuthGroup group;
        group.Read(file);
        AcceptionMap.FirstList.clear();
        AcceptionMap.SecondList.clear();
        KD_ConvertOldGroup(group, AcceptionMap);
    }
    if (!ReadValue(file, BlobValue2))
        return false;
    if (version >= 3 && !DocsToTrack.Read(file))
        return false;
    if (version >= 4 && !dbmodel::ReadUInts(file, RelatedDocIds))
        return false;
    return true;
}

// The positions 0 to 29 are tied to the column list of KdDocumentColumns(); a change in one needs
// the same change in the other.
bool KD_Document::LoadFromRecordset(const CMySQLRecordset& rows)
{
    if (rows.IsEOF()) {
        m_unusable = 1;
        return false;
    }
    m_unusable = 0;
    Id = FieldUInt(rows, 0, kNone);
    Type = FieldUInt(rows, 1, kNone);
    SubType = FieldUInt(rows, 2, kNone);
    FileType = FieldUInt(rows, 3, 1);
    m_fileName = FieldString(rows, 4);
    BaseId = FieldUInt(rows, 5, kNone);
    Status = FieldUInt(rows, 6, 0);
    LastComment = FieldUInt(rows, 7, kNone);
    bool dataNull = true;
    const QByteArray data = FieldBytes(rows, 8, dataNull);
    m_name = FieldString(rows, 9);
    UserAdded = FieldString(rows, 10);
    DateAdded = FieldTime(rows, 11);
    DateFinished = FieldTime(rows, 12);
    DateAccepted = FieldTime(rows, 13);
    CatTreeId = FieldUInt(rows, 14, kNone);
    Size = int32_t(FieldUInt(rows, 15, 0));
    CRC = FieldUInt(rows, 16, 0);
    archived = FieldUInt(rows, 17, 0) != 0 ? 1 : 0;
    modification = int32_t(FieldUInt(rows, 18, 0));
    version = int32_t(FieldUInt(rows, 19, 0));
    {
        CMySQLDBVariant value;
        rows.GetFieldValue(20, value);
        // Rows never modified since they were added show the added date. This relies on DateAdded
        // having been read above.
        DateModif = value.IsNull() ? DateAdded : FieldTime(rows, 20);
    }
    ParentId = FieldUInt(rows, 21, kNone);
    hash = rows.GetFieldText(22);
    IsTemplate = FieldUInt(rows, 23, 0) != 0 ? 1 : 0;
    // NULL turns into kNone and, as a signed number, into -1. SaveChecked casts it back to
    // unsigned and writes 4294967295.
    m_printerId = int32_t(FieldUInt(rows, 24, kNone));
    NetworkPath = rows.GetFieldText(25);
    ProductType = FieldUInt(rows, 26, kNone);
    ProductId = FieldUInt(rows, 27, kNone);
    ExtendedFriendlyName = rows.GetFieldText(28);
    ProductId2 = FieldUInt(rows, 29, kNone);
    // With a NULL blob the members kept in Data retain the values the record had before the call.
    if (!dataNull)
        LoadFromString(data);
    KD_SubCategory subCategory;
    // When the subcategory is known, its category wins over the Type column, so a subcategory
    // moved elsewhere takes its documents along. SubType must be read before this.
    if (KD_FindSubCategory(SubType, subCategory))
        Type = subCategory.CatId;
    // An accepted document without an acceptance date takes the date it was added. This changes
    // memory only, but the next SaveChecked writes it to the row.
    if (Status == 2 && DateAccepted == 0)
        DateAccepted = DateAdded;
    return true;
}

bool KD_Document::Load(uint32_t id, bool reload)
{
    // With reload the iterator is set to end(), so the lookup counts as a miss and the row is read
    // again.
    const auto cached = reload ? Cache().end() : Cache().find(id);
    if (cached != Cache().end()) {
        // The Ids must be compared before the assignment overwrites Id. The assignment does not
        // copy the notify list, so without this reset the previous document's users would stay
        // attached.
        if (Id != id)
            NotifyUsers = KD_DocNotify();
        *this = cached->second;
        // A missing row is cached too: later loads of that id fail without a query until reload is
        // requested.
        m_rowMissing = m_unusable != 0;
    } else {
        try {
            CMySQLRecordset rows;
            if (!rows.Open(QStringLiteral("SELECT %1 FROM %2 %3").arg(KdDocumentColumns(), GetTableName(), Where(id)), true))
                return false;
            // A fresh record, so that nothing of a document loaded before survives.
            KD_Document fresh;
            const bool found = fresh.LoadFromRecordset(rows);
            if (Id != id)
                NotifyUsers = KD_DocNotify();
            *this = fresh;
            m_rowMissing = !found;
            // The key is the requested id, not the member Id, because a record without a row has
            // not received an Id from the database.
            Cache()[id] = *this;
        } catch (const CMySQLDatabaseException&) {
            return false;
        }
    }
    // The result is ignored: a network file that is missing or unchanged does not make the load
    // fail.
    if (!m_unusable && !g_mainDatabase.InTransaction())
        CheckFileDate(false);
    return !m_unusable;
}

// Works in the order category path, duplicate checks, row, hash, cache. Size, CRC, LastComment,
// DateModif and the product columns are not part of the statement, so changes to those members do
// not reach the row through this method.
bool KD_Document::SaveChecked(bool skipNameCheck, bool skipFileNameCheck)
{
    // A document whose category gives no path is refused, without a message, before any query.
    const QString path = RM_CATTREE_ITEM::GetPath(CatTreeId);
    if (path.isEmpty())
        return false;
    try {
        bool namesUnchanged = false;
        if (Id != kNone) {
            KD_Document stored;
            stored.Load(Id, false);
            // Compares with the stored record, taken from the cache if present. With both names
            // unchanged the duplicate checks are skipped, so a document can still be saved when an
            // older duplicate exists.
            namesUnchanged = stored.m_name == m_name && stored.m_fileName == m_fileName;
        }
        if (!namesUnchanged) {
            if (!skipFileNameCheck && FileType != 1) {
                CMySQLRecordset rows;
                // File names are compared across all categories, but only among rows that are not
                // archived. The three-argument arg() substitutes in a single pass, so a "%1"
                // inside a file name stays as it is.
                if (!rows.Open(QStringLiteral("SELECT Id FROM %1 WHERE FileName=%2 AND Id<>'%3' AND archived='0'")
                                   .arg(GetTableName(), SqlQuote(m_fileName), N(Id)),
                               true))
                    return false;
                if (!rows.IsBOF()) {
                    ShowDbMessageBox(QStringLiteral("Такое имя файла уже есть"), DbMessageIcon::Exclamation);
                    return false;
                }
            }
            if (!skipNameCheck) {
                CMySQLRecordset rows;
                // The name only has to be unique among base documents of the same category, file
                // type, subtype and archive state. Versions carry a BaseId other than 4294967295
                // and may repeat it.
                if (!rows.Open(QStringLiteral("SELECT Id FROM %1 WHERE CatTreeId='%2' AND FileType='%3' AND SubType='%4' "
                                              "AND FriendlyName=%5 AND Id<>'%6' AND archived='%7' AND BaseId='4294967295'")
                                   .arg(GetTableName(), N(CatTreeId), N(FileType), N(SubType), SqlQuote(m_name), N(Id),
                                        N(archived)),
                               true))
                    return false;
                if (!rows.IsBOF()) {
                    ShowDbMessageBox(QStringLiteral("Такое имя документа для данного типа документа и генератора уже есть"),
                                     DbMessageIcon::Exclamation);
                    return false;
                }
            }
        }
        QByteArray blob;
        SaveToString(blob);
        // Every value is put in by concatenation: a value never passes through a later
        // placeholder substitution.
        QString clause = QStringLiteral("Type='") + N(Type) + QStringLiteral("',SubType='") + N(SubType)
            + QStringLiteral("',FileType='") + N(FileType) + QStringLiteral("',FileName=") + SqlQuote(m_fileName)
            + QStringLiteral(",BaseId='") + N(BaseId) + QStringLiteral("',Status='") + N(Status)
            + QStringLiteral("',Data=") + SqlQuoteBlob(blob) + QStringLiteral(",FriendlyName=") + SqlQuote(m_name)
            + QStringLiteral(",CatTreeId='") + N(CatTreeId) + QStringLiteral("',CatTreePath=") + SqlQuote(path)
            + QStringLiteral(",Archived='") + N(archived) + QStringLiteral("',modification='")
            + QString::number(modification) + QStringLiteral("',version='") + QString::number(version)
            + QStringLiteral("',PrinterId='") + N(uint32_t(m_printerId)) + QStringLiteral("',NetworkPath=")
            + SqlQuote(NetworkPath) + QStringLiteral(",ExtendedFriendlyName=") + SqlQuote(ExtendedFriendlyName);
        // Remembered now because FetchNewId gives the record its Id before the last test of this
        // flag.
        const bool isNew = Id == kNone;
        if (isNew) {
            // The row gets the server's NOW() while the member gets the local DocNow(), so the two
            // can differ until the row is read again. UserAdded is written on insert only.
            DateAdded = DocNow();
            clause += QStringLiteral(",UserAdded=") + SqlQuote(UserAdded) + QStringLiteral(",DateAdded=NOW()");
        }
        // A date of 0 leaves the column out of the statement, so resetting the member does not
        // clear a date already in the row.
        if (DateFinished != 0)
            clause += QStringLiteral(",DateFinished='%1'").arg(CMySQLDatabase::FormatSqlDateTime(DateFinished, false, false, true));
        if (DateAccepted != 0)
            clause += QStringLiteral(",DateAccepted='%1'").arg(CMySQLDatabase::FormatSqlDateTime(DateAccepted, false, false, true));
        // A missing parent is stored as NULL, unlike a missing base, which is stored as
        // 4294967295.
        clause += ParentId == kNone ? QStringLiteral(",ParentId=NULL") : QStringLiteral(",ParentId='%1'").arg(ParentId);
        clause += QStringLiteral(",IsTemplate='%1'").arg(IsTemplate);
        if (!Save(clause, !isNew, QString()))
            return false;
        if (isNew) {
            if (!FetchNewId())
                return false;
            // Comes after FetchNewId because NewHash uses the Id both in the hashed text and to
            // find the row.
            hash = NewHash();
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // Reached only after a successful write, so a refused or failed save leaves the cache entry
    // for these changes untouched.
    GetCached();
    return true;
}

// Updates an existing row, so the document must have been saved before. With modification at 4 the
// statement writes 5, and the member follows only after success; a failed save leaves it at 4.
bool KD_Document::SaveContent(const QByteArray& content, uint32_t& crc)
{
    crc = g_crc32.CalcRaw(content);
    const QString clause = QStringLiteral("Content=%1,Size='%2',CRC='%3',modification='%4',DateModif=NOW()")
                               .arg(SqlQuoteBlob(content))
                               .arg(int32_t(content.size()))
                               .arg(crc)
                               .arg(modification + 1);
    if (!Save(clause, true, QString()))
        return false;
    modification += 1;
    DateModif = DocNow();
    GetCached();
    return true;
}

// The server hashes the Id, a space and its own time; for Id 17 that is "17 " followed by NOW().
// The result is read back because the client does not know that time. The member hash is left to
// the caller, and failure gives an empty text.
QString KD_Document::NewHash()
{
    try {
        if (!Save(QStringLiteral("hash=SHA(CONCAT('%1 ',NOW()))").arg(Id), true, QString()))
            return QString();
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT hash FROM %1 %2").arg(GetTableName(), Where(Id)), true) || rows.IsBOF())
            return QString();
        return rows.GetFieldText(0);
    } catch (const CMySQLDatabaseException&) {
        return QString();
    }
}

// Appends to ids without clearing it. The newest version comes last, which Remove relies on.
bool KD_Document::GetVersions(CUIntArray& ids) const
{
    if (Id == kNone)
        return false;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT Id FROM %1 WHERE BaseId='%2' ORDER BY DateAdded Asc, Id Asc")
                           .arg(GetTableName())
                           .arg(Id),
                       true))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext())
            ids.push_back(uint32_t(rows.GetFieldLong(0)));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

// Refuses while someone edits the document. Otherwise the row is deleted and the newest version
// takes its place: if document 10 has versions 11, 12 and 13, then 13 becomes the base and 11 and
// 12 point to 13.
bool KD_Document::Remove()
{
    std::vector<KD_EditDoc> editors;
    if (KD_ReadEditDocs(Id, editors)) {
        WORKERINFO worker;
        LoadWorkerById(worker, editors.front().UserId, false);
        ShowDbMessageBox(QStringLiteral("Документ редактируется пользователем %1").arg(worker.Name), DbMessageIcon::Exclamation);
        return false;
    }
    CUIntArray versions;
    GetVersions(versions);
    // The promotion's saves refresh the cache; a rollback puts it back.
    const std::map<uint32_t, KD_Document> cacheBefore = Cache();
    bool inTransaction = false;
    // Undoes the database and the cache together and returns false, so callers can return its
    // result directly.
    auto rollBack = [&] {
        g_mainDatabase.Rollback();
        Cache() = cacheBefore;
        return false;
    };
    try {
        g_mainDatabase.BeginTrans();
        inTransaction = true;
        g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM %1 %2").arg(GetTableName(), Where(Id)));
        if (!versions.empty()) {
            KD_Document base;
            if (!base.Load(versions.back(), false))
                return rollBack();
            base.BaseId = kNone;
            base.archived = 0;
            // The promoted version had been superseded; with its successor gone it counts as
            // accepted again.
            if (base.Status == 3)
                base.Status = 2;
            // The names are unchanged since the load just above, so SaveChecked finds them equal
            // to the cached record and runs no duplicate query.
            if (!base.SaveChecked(true, false))
                return rollBack();
            // Stops before the last entry, which has just become the base.
            for (size_t i = 0; i + 1 < versions.size(); ++i) {
                KD_Document other;
                if (!other.Load(versions[i], false))
                    return rollBack();
                other.BaseId = base.Id;
                if (!other.SaveChecked(false, false))
                    return rollBack();
            }
        }
        if (!g_mainDatabase.CommitTrans())
            return rollBack();
        inTransaction = false;
    } catch (const CMySQLDatabaseException&) {
        // If BeginTrans itself threw, there is no transaction to roll back and the cache has not
        // been changed.
        if (inTransaction)
            return rollBack();
        return false;
    }
    // The cache entry, journal and notifications go only after the commit, so a rolled-back
    // removal leaves them in place.
    Cache().erase(Id);
    KD_DeleteJournal(Id);
    for (uint32_t type : {1u, 2u, 3u, 4u, 9u, 10u, 11u})
        KD_DeleteNotifications(type, Id, QString());
    return true;
}

// With force the time limits are skipped and a missing file is reported to the user; without it
// the check is silent and passes two hourly limits, one in memory and one in the row.
bool KD_Document::CheckFileDate(bool force)
{
    if (NetworkPath.isEmpty())
        return false;
    int64_t fileTime = 0;
    try {
        if (force) {
            const QFileInfo file(NetworkPath);
            if (!file.exists()) {
                ShowDbMessageBox(QStringLiteral("Указанный файл не найден"), DbMessageIcon::Error);
                return false;
            }
            fileTime = file.lastModified().toSecsSinceEpoch();
        } else {
            if (DocNow() - LastFileCheck < 3600)
                return false;
            // The stamp goes into the cache before any query, so a Load of this document reached
            // from further down finds it and stops instead of checking again.
            LastFileCheck = DocNow();
            GetCached();
            CMySQLRecordset rows;
            if (!rows.Open(QStringLiteral("SELECT LastUpdateCheck,LastFileDate,NOW() FROM %1 %2").arg(GetTableName(), Where(Id)), true)
                || rows.IsBOF())
                return false;
            CMySQLDBVariant value;
            rows.GetFieldValue(2, value);
            if (value.IsNull())
                return false;
            // Both times of this comparison come from the server, so a wrong local clock does not
            // matter. A check 3000 seconds ago ends here; one 3600 seconds ago lets the work go
            // on.
            const int64_t serverNow = MySqlTimeToDateTime(value.Date());
            rows.GetFieldValue(0, value);
            if (!value.IsNull() && serverNow - MySqlTimeToDateTime(value.Date()) < 3600)
                return false;
            rows.GetFieldValue(1, value);
            const bool hasFileDate = !value.IsNull();
            const int64_t lastFileDate = hasFileDate ? MySqlTimeToDateTime(value.Date()) : 0;
            const QFileInfo file(NetworkPath);
            if (!file.exists())
                return false;
            fileTime = file.lastModified().toSecsSinceEpoch();
            // Written before the dates are compared, so an unchanged file also starts a new hour.
            // A file that was not found returned earlier and leaves this column alone.
            if (!Save(QStringLiteral("LastUpdateCheck=NOW()"), true, QString()))
                return false;
            // An equal date counts as already taken over. Without a recorded date the file is
            // always stored.
            if (hasFileDate && lastFileDate >= fileTime)
                return false;
        }
        int32_t stored = 0;
        // When ContentDocId names another document, the content belongs to that one, while the
        // check and file dates stay with this row.
        if (ContentDocId == kNone) {
            stored = StoreEditedFile(NetworkPath, 0);
        } else {
            KD_Document target;
            target.Load(ContentDocId, false);
            stored = target.StoreEditedFile(NetworkPath, 0);
        }
        // Only a stored file counts as taken over: 2 (not readable) is a failure too.
        if (stored != 1)
            return false;
        // Records the file time read before storing, so a change made to the file in the meantime
        // still looks newer at the next check.
        return Save(QStringLiteral("LastUpdateCheck=NOW(),LastFileDate='%1'")
                        .arg(CMySQLDatabase::FormatSqlDateTime(fileTime, false, false, true)),
                    true, QString());
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
}

// Joins the two names when the subcategory maps to a document type: "A" and "B" give "A (B )".
// Without a type name the subcategory name stands alone, and it is empty when the subcategory is
// unknown.
QString KD_Document::GetTypeName() const
{
    const uint32_t typeId = KD_ToRmLookup(SubType);
    QString text = typeId != kNone ? GetDocTypeName(typeId) : QString();
    KD_SubCategory subCategory;
    const QString subName = KD_FindSubCategory(SubType, subCategory) ? subCategory.Name : QString();
    if (!text.isEmpty())
        return text + QStringLiteral(" (") + subName + QStringLiteral(" )");
    return subName;
}
