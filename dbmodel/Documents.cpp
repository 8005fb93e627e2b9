/*
 * Moves document content from database rows into local files, opens those files, and loads,
 * caches, deletes and describes production documents. Viewing runs from View through ExportToFile
 * to FetchFile, which returns a path, or an empty string on failure; Open then hands that path to
 * the launcher. Load has to come before an export, because it sets the content row id by which
 * FetchFile follows a reference to another document. The document cache and the viewer state live
 * in statics for the whole run, so a change made through one object shows in later loads. The
 * auxiliary programs are checked and replaced by CRC and name, and customer document sets are
 * streamed as flat records.
 */
#include "dbmodel/Documents.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "dbmodel/DesignDocs.h"
#include "dbmodel/Launcher.h"
#include "framework/core/AppServices.h"
#include "framework/core/ByteStream.h"
#include "framework/core/Crc32.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLRecordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace {

constexpr unsigned kLeProgramString = 12700;

struct OpenState {
    int useInternalPdf = -1;       // System/UseInternalPDF, -1 until read this run
    QStringList lastViewerArguments;
};

// The state is built on first use and handed out by reference, so Open, LastViewerArguments and
// ResetDocumentOpenState all work on one object.
OpenState& State()
{
    static OpenState state;
    return state;
}

void Message(const QString& text)
{
    ShowDbMessageBox(text, DbMessageIcon::Error);
}

// The database's file name as one local path component; empty when nothing usable is left.
QString LocalComponent(const QString& fileName)
{
    // Both separators count, whatever the platform, since the name may come from another system:
    // "C:\docs\a.pdf" gives "a.pdf". With no separator cut is -1, and mid(0) keeps the whole name.
    const qsizetype cut = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    QString name = fileName.mid(cut + 1);
    RemoveFileNameChars(name);
    // These two names would address a folder instead of a file in it.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString ExtensionOf(const QString& path)
{
    QString directory, name, extension;
    SplitPath(path, directory, name, extension);
    return extension;
}

// The marker's path when it is fresh and names an existing file inside the view folder.
QString FreshMarkedPath(const QString& markerPath)
{
    const QFileInfo marker(markerPath);
    if (!marker.exists())
        return QString();
    const int64_t age = DocNow() - marker.lastModified().toSecsSinceEpoch();
    // The limit is exclusive: a marker 3599 seconds old is still used, one of 3600 seconds leads
    // to a new fetch.
    if (age >= 3600)
        return QString();
    QFile file(markerPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString path = QString::fromUtf8(file.readAll());
    const QFileInfo copy(path);
    // Canonical paths have links and ".." resolved, so the prefix test compares real locations.
    // They are empty for something that does not exist, which is why both are tested for
    // emptiness. The added "/" keeps a sibling such as "/tmp/view2/a.pdf" from matching the folder
    // "/tmp/view".
    const QString folder = QFileInfo(DocViewFolder()).canonicalFilePath();
    const QString canonical = copy.canonicalFilePath();
    if (folder.isEmpty() || canonical.isEmpty() || !copy.isFile()
        || !canonical.startsWith(folder + QLatin1Char('/')))
        return QString();
    return path;
}

// The comparison is case-sensitive and the list is lower case without dots, so the caller has to
// lower the extension first, as Open does.
bool IsViewerType(const QString& extension)
{
    static const QStringList types = {
        QStringLiteral("pdf"),  QStringLiteral("xps"),  QStringLiteral("oxps"), QStringLiteral("djvu"),
        QStringLiteral("ps"),   QStringLiteral("eps"),  QStringLiteral("cbz"),  QStringLiteral("cbr"),
        QStringLiteral("chm"),  QStringLiteral("mobi"), QStringLiteral("epub"), QStringLiteral("fb2"),
        QStringLiteral("fb2z"), QStringLiteral("zfb2"), QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("pdb"),  QStringLiteral("tcr"),
    };
    return types.contains(extension);
}

} // namespace

std::unique_ptr<RM_BASEDOC> NewStoredDocument(bool design)
{
    if (design)
        return std::make_unique<KD_Document>();
    return std::make_unique<RM_DOCUMENT>();
}

// ---- The document base --------------------------------------------------------------------------

QString RM_BASEDOC::ExportToFile(bool, bool)
{
    // View treats an empty path as a failed export, so a document class that does not override
    // this cannot be viewed.
    return QString();
}

// The copy is requested for viewing but not as read-only. Open gets no pid pointer here, so the
// caller learns only whether the launch succeeded.
bool RM_BASEDOC::View(int, bool open, bool viewOnly)
{
    const QString path = ExportToFile(true, false);
    if (path.isEmpty())
        return false;
    return Open(path, nullptr, 1, open, viewOnly, IsControlled(), QStringList());
}

QString RM_BASEDOC::GetTypeName() const
{
    return QString();
}

bool RM_BASEDOC::Remove()
{
    return false;
}

RM_BASEDOC* RM_BASEDOC::GetCached() const
{
    // Callers have to expect null from a document class that keeps no cache.
    return nullptr;
}

QString RM_BASEDOC::FetchFile(uint32_t id, const QString& table, const QString& contentColumn, bool noMarker,
                              bool view, bool readOnly, bool uniqueName)
{
    // A marker can only stand for a view copy with a repeatable name. Edit copies and uniquely
    // named copies are therefore fetched anew each time and leave no marker.
    const bool useMarker = view && !noMarker && !uniqueName;
    const QString markerPath = DocMarkerPath(table, id);
    if (useMarker) {
        const QString marked = FreshMarkedPath(markerPath);
        if (!marked.isEmpty())
            return marked;
    }
    QByteArray content;
    QString fileName;
    try {
        CMySQLRecordset rows;
        // A document that refers to another one takes both file name and content from that other
        // row. The folder and the marker below still use the document's own id, so two references
        // to one row get separate copies.
        const uint32_t row = m_contentRowId != kNotStored ? m_contentRowId : id;
        if (!rows.Open(QStringLiteral("SELECT FileName,%1 FROM %2 %3")
                           .arg(contentColumn, table, CMySQLDatabase::SqlWhereById(true, row)),
                       true)
            || rows.IsBOF())
            return QString();
        fileName = rows.GetFieldText(0);
        CMySQLDBVariant value;
        rows.GetFieldValue(1, value);
        // A text column arrives as a string and is written as UTF-8; other values are taken as raw
        // bytes.
        content = value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary();
    } catch (const CMySQLDatabaseException&) {
        return QString();
    }
    QString localName = LocalComponent(fileName);
    // The random name lets several copies of one document lie side by side, and keeping the
    // extension lets Open still choose by type. The name is remembered in m_localFileName because
    // it cannot be derived again.
    if (uniqueName) {
        localName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + ExtensionOf(localName);
        m_localFileName = localName;
    }
    if (localName.isEmpty())
        return QString();
    const QString folder = DocCopyFolder(view, table, id);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + localName;
    // exists() follows links and reports false for a link whose target is gone, so isSymLink() is
    // needed to catch that case. The old entry is removed before the new content is written, and a
    // file that cannot be deleted ends the fetch.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!ForceDeleteFile(path)) {
            Message(QStringLiteral("Ошибка удаления временного файла. Возможно он уже открыт"));
            return QString();
        }
    }
    if (!ReplaceKeptFile(path, content)) {
        Message(QStringLiteral("Ошибка создания файла"));
        return QString();
    }
    // The permissions are narrowed only after the content is in place.
    if (readOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther);
    // The marker comes last, so it never names a copy that failed to be written. Its own failure
    // is ignored: the path is still good, and a later view without a usable marker simply fetches
    // again.
    if (useMarker)
        ReplaceKeptFile(markerPath, path.toUtf8());
    return path;
}

// Decides in a fixed order: ".pte" files first, whatever open says, then the files that go
// straight to the desktop handler, then the viewer types. Only the last branch touches the
// recorded viewer arguments, so opening any other file leaves the previous list in place. The pid
// is zeroed at the start, so branches that start no program of their own report 0.
bool RM_BASEDOC::Open(const QString& path, qint64* pid, int, bool open, bool viewOnly, bool control,
                      const QStringList& extraViewerArguments)
{
    DocLauncher& launcher = CurrentDocLauncher();
    if (pid)
        *pid = 0;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString lastPart = dot >= 0 ? path.mid(dot + 1).toLower() : QString();
    static const QStringList shellTypes = {QStringLiteral("dsn"), QStringLiteral("dwg"), QStringLiteral("idml"),
                                           QStringLiteral("le")};
    const bool shellType = dot >= 0 && shellTypes.contains(lastPart);
    if (path.endsWith(QLatin1String(".pte"), Qt::CaseInsensitive)) {
        QStringList arguments = {path, QStringLiteral("-edit")};
        if (m_handle && m_handle->m_document && Id != kNotStored) {
            const RM_BASEDOC& document = *m_handle->m_document;
            uint32_t id = document.GetId();
            if (id == kNotStored)
                id = document.Id;
            // Packs three values into one number: bit 31 is the design mark, bits 27 to 30 the low
            // four bits of the reference flag, and the rest the id. A design document with flag 2
            // and id 5 gives 0x80000000 + 0x10000000 + 5 = 2415919109. The id has to stay below
            // 134217728 (2 to the 27th), or it would carry into the flag bits.
            const uint32_t value = (uint32_t(m_handle->m_isDesign) << 31) + (uint32_t(document.m_referenceFlag & 15) << 27) + id;
            arguments << QStringLiteral("-docid") << QString::number(value);
        }
        return launcher.StartProgram(QCoreApplication::applicationFilePath(), arguments, pid);
    }
    if (!open || shellType)
        return launcher.OpenFile(path);
    if (!IsViewerType(ExtensionOf(path).toLower()))
        return launcher.OpenFile(path);
    OpenState& state = State();
    state.lastViewerArguments.clear();
    // The profile is read once and kept; a changed setting takes effect only after
    // ResetDocumentOpenState puts the -1 back.
    if (state.useInternalPdf < 0)
        state.useInternalPdf = GetProfileInt(QStringLiteral("System"), QStringLiteral("UseInternalPDF"), 1);
    // A view-only opening gets its arguments even when the setting is 0. Otherwise a 0 leaves the
    // list empty, as it was cleared above.
    if (state.useInternalPdf != 0 || viewOnly)
        state.lastViewerArguments = BuildViewerArguments(path, m_fileName, m_pages, viewOnly, control, extraViewerArguments);
    // The viewer itself cannot run here: the copy (read-only when fetched for viewing) goes to
    // the desktop handler.
    return launcher.OpenFile(path);
}

void ParsePageRanges(const QString& pages, std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    if (pages.isEmpty())
        return;
    qsizetype start = 0;
    while (true) {
        // The last item has no comma after it, so its end is the end of the text and the loop
        // stops once it is handled. A trailing comma yields one more, empty item, which reads as 0
        // and is dropped.
        qsizetype end = pages.indexOf(QLatin1Char(','), start);
        const bool last = end < 0;
        if (last)
            end = pages.size();
        const QString item = pages.mid(start, end - start);
        // Only the first dash splits the item. "3-" gives (3,0) and "-5" gives (0,5), and both are
        // dropped below; "5-2" is kept as (5,2), without swapping.
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        int32_t from = 0;
        int32_t to = 0;
        if (dash >= 0) {
            from = dbmodel::Atoi(item.left(dash));
            to = dbmodel::Atoi(item.mid(dash + 1));
        } else {
            from = to = dbmodel::Atoi(item);
        }
        if (from != 0 && to != 0)
            pairs.emplace_back(from, to);
        if (last)
            break;
        start = end + 1;
    }
}

QStringList BuildViewerArguments(const QString& path, const QString& fileName, const QString& pages, bool viewOnly,
                                 bool control, const QStringList& extra)
{
    QStringList arguments;
    // The extra arguments are used only for view-only openings, and "-da" needs viewOnly as well
    // as control.
    if (viewOnly) {
        arguments << extra << QStringLiteral("-title") << fileName << QStringLiteral("-viewonly");
        if (control)
            arguments << QStringLiteral("-da");
    }
    arguments << path;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    ParsePageRanges(pages, pairs);
    if (!pairs.empty()) {
        // The viewer starts at the smallest first number, not at the first one listed: "7-9,2"
        // opens at page 2. The print settings receive the page text unparsed.
        int32_t first = pairs.front().first;
        for (const auto& pair : pairs)
            first = std::min(first, pair.first);
        arguments << QStringLiteral("-page") << QString::number(first) << QStringLiteral("-print-settings") << pages;
    }
    return arguments;
}

const QStringList& LastViewerArguments()
{
    return State().lastViewerArguments;
}

void ResetDocumentOpenState()
{
    State() = OpenState();
}

// ---- sysapps ------------------------------------------------------------------------------------

QString GetSysAppPath(const QString& name, const QString& subfolder, const QString& extension)
{
    if (subfolder.isEmpty())
        return QStringLiteral("%1/%2.%3").arg(g_strDataFolder, name, extension);
    return QStringLiteral("%1/%2/%3.%4").arg(g_strDataFolder, subfolder, name, extension);
}

// Every database failure answers false, so a caller keeps the program it has; only a local file
// that is absent or differs asks for a download.
bool IsSysAppOutdated(const QString& name, const QString& subfolder, const QString& extension)
{
    uint32_t stored = 0;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT CRC FROM sysapps WHERE Type=%1").arg(SqlQuote(name)), true)
            || rows.IsBOF())
            return false;
        CMySQLDBVariant value;
        rows.GetFieldValue(0, value);
        if (value.IsNull())
            return false;
        // The cast compares bit patterns, so a CRC delivered as a negative number still matches:
        // -1 becomes 4294967295.
        stored = uint32_t(rows.GetFieldLong(0));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    FileStream file;
    if (!file.open(GetSysAppPath(name, subfolder, extension), FileStream::modeRead))
        return true;
    uint32_t crc = 0;
    g_crc32.CalcFile(file, nullptr, &crc, false);
    return crc != stored;
}

// No CRC is compared here; a caller that wants to avoid a needless download asks IsSysAppOutdated
// first. Both build the path with GetSysAppPath, so given the same arguments they concern the same
// file.
bool DownloadSysApp(const QString& name, const QString& subfolder, const QString& extension)
{
    const QString path = GetSysAppPath(name, subfolder, extension);
    QByteArray data;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT Data FROM sysapps WHERE Type=%1").arg(SqlQuote(name)), true)
            || rows.IsBOF())
            return false;
        CMySQLDBVariant value;
        rows.GetFieldValue(0, value);
        data = value.Binary();
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // Owner-only, as a program the technician's account runs; the old file stays whole until
    // the new one is on the disk under its name.
    if (!ReplaceKeptFile(path, data, nullptr, 0600)) {
        Message(QStringLiteral("Ошибка создания файла"));
        return false;
    }
    return true;
}

// ---- Production documents ----------------------------------------------------------------------

QString RM_DOCUMENT::GetTableName() const
{
    return TableName(DbTable::Documents);
}

// Entries of a std::map keep their address while others are added or removed. A pointer from
// GetCached therefore stays valid, and sees later loads of that id, until its own entry is erased.
std::map<uint32_t, RM_DOCUMENT>& RM_DOCUMENT::Cache()
{
    static std::map<uint32_t, RM_DOCUMENT> cache;
    return cache;
}

bool RM_DOCUMENT::Load(uint32_t id, bool reload)
{
    // Copying the cached document overwrites every field, including the handle, which belongs to
    // whichever object was stored last. It is saved here and put back after the copy.
    RM_COMBINEDDOCUMENT* const handle = m_handle;
    const auto cached = Cache().find(id);
    if (cached != Cache().end()) {
        *this = cached->second;
        m_handle = handle;
        if (!reload)
            return true;
    }
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT Id,Name,DocumentType,FileName,nSubTypeId,nConsumerId,nSpecId,GenType,"
                                      "nRefId,Pages,PrinterId,BlockData,nParams,SaveFileNameTemplate FROM %1 %2")
                           .arg(GetTableName(), CMySQLDatabase::SqlWhereById(true, id)),
                       true))
            return false;
        // These marks distinguish a missing row from a failed query: when Open returns false, the
        // method leaves before touching them.
        if (rows.IsBOF()) {
            m_unusable = 1;
            m_rowMissing = true;
            return false;
        }
        m_unusable = 0;
        m_rowMissing = false;
        Id = id;
        CMySQLDBVariant value;
        // Besides testing for NULL, this leaves the column in value. The text and blob branches
        // below read value directly, so no other fetch may come between the test and its use.
        auto isNull = [&](int16_t column) {
            rows.GetFieldValue(column, value);
            return value.IsNull();
        };
        rows.GetFieldValue(1, value);
        m_name = value.ToString();
        // Only the low 16 bits are kept, so 65537 would become 1. Unlike the columns below, a NULL
        // here sets 0 instead of keeping the old value.
        m_documentType = isNull(2) ? 0 : uint16_t(rows.GetFieldLong(2) & 0xFFFF);
        rows.GetFieldValue(3, value);
        m_fileName = value.ToString();
        if (!isNull(4))
            m_subTypeId = uint32_t(rows.GetFieldLong(4));
        if (!isNull(5))
            m_consumerId = uint32_t(rows.GetFieldLong(5));
        if (!isNull(6))
            m_specId = uint32_t(rows.GetFieldLong(6));
        if (!isNull(7))
            m_genType = value.ToString();
        if (!isNull(8))
            m_contentRowId = uint32_t(rows.GetFieldLong(8));
        if (!isNull(9))
            m_pages = value.ToString();
        if (!isNull(10))
            m_printerId = rows.GetFieldLong(10);
        bool secondList = false;
        if (!isNull(11)) {
            const QByteArray blob = value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary();
            secondList = m_blockList.LoadFromString(blob) && m_blockList.m_form == 1;
        }
        // A block without its second list gets the default entry, once.
        if (!secondList && !FindUInt(545, m_blockList.m_ids2))
            m_blockList.m_ids2.push_back(545);
        // Only bit 0 counts: 3 sets m_params to 1, while 2 leaves it as it was.
        if (!isNull(12) && (rows.GetFieldLong(12) & 1))
            m_params = 1;
        m_fileNameTemplate = rows.GetFieldText(13);
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // Stored only after every column has been read, so an exception on the way never puts a
    // half-filled document into the cache.
    Cache()[id] = *this;
    return true;
}

bool RM_DOCUMENT::Remove()
{
    if (Id == kNotStored)
        return false;
    try {
        g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM %1 %2").arg(GetTableName(), CMySQLDatabase::SqlWhereById(true, Id)));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // The entry goes only after the DELETE has succeeded; after a database error the cache still
    // matches the row. Pointers obtained from GetCached for this id are invalid from here on.
    Cache().erase(Id);
    return true;
}

// Writes this object's current values over the cache entry, creating it if needed, and returns
// that entry. The map owns it, so the caller must not delete it.
RM_BASEDOC* RM_DOCUMENT::GetCached() const
{
    RM_DOCUMENT& cached = Cache()[Id];
    cached = *this;
    return &cached;
}

QString RM_DOCUMENT::ExportToFile(bool view, bool readOnly)
{
    return FetchFile(Id, GetTableName(), QStringLiteral("data"), false, view, readOnly, false);
}

QString RM_DOCUMENT::GetTypeName() const
{
    return GetDocTypeName(m_documentType);
}

QString RM_DOCUMENT::GetDescription() const
{
    QString text = m_name;
    // The name of the referenced document comes through Load without reload, so a cached copy
    // saves the query when a list of documents is described.
    if (m_contentRowId != kNotStored) {
        RM_DOCUMENT referenced;
        referenced.Load(m_contentRowId, false);
        text += QStringLiteral(" (ссылка на ") + referenced.m_name + QLatin1Char(')');
    }
    if (!m_pages.isEmpty())
        text += QStringLiteral(" cтр.") + m_pages;
    if (ExtensionOf(m_fileName).compare(QLatin1String("le"), Qt::CaseInsensitive) == 0)
        text += QStringLiteral(" [") + LoadStr(kLeProgramString) + QLatin1Char(']');
    return text;
}

QString GetDocTypeName(uint32_t typeId)
{
    RM_DATABASEIDLIST& list = DocumentTypeList();
    // Filled on the first call and then reused, so types added to the table later do not appear
    // until the list is emptied. An empty table is queried again on each call.
    if (list.GetCount() == 0)
        LoadFromDB(list, TableName(DbTable::DocTypes), QStringLiteral("Type"), QStringLiteral("Id"), QString());
    return list.GetName(typeId);
}

// ---- Document sets -----------------------------------------------------------------------------

QString RM_CONSUMERDOCS::GetTableName() const
{
    return TableName(DbTable::ConsumerDocs);
}

// The field order has to match Read exactly, and each handle must have its document, as it is
// dereferenced unchecked.
bool RM_CONSUMERDOCS::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteValue(file, uint32_t(m_documents.m_items.size()));
    for (const RM_COMBINEDDOCUMENT* handle : m_documents.m_items) {
        WriteValue(file, uint8_t(handle->m_isDesign));
        WriteValue(file, uint32_t(handle->m_document->Id));
        WriteValue(file, handle->m_document->m_referenceFlag);
        WriteValue(file, handle->m_document->m_secondReferenceFlag);
    }
    return true;
}

bool RM_CONSUMERDOCS::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    uint32_t count = 0;
    // The last argument is the size of one entry: kind 1, id 4 and two flag bytes make 7, or 6
    // before version 1, which had no kind byte. A version 1 count of 3 thus needs 21 bytes.
    if (!ReadCount(file, count, 4, version >= 1 ? 7 : 6))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        uint32_t id = 0;
        // Before version 1 the kind stays 0, so those entries are created as production documents.
        if ((version >= 1 && !ReadValue(file, kind)) || !ReadValue(file, id))
            return false;
        RM_COMBINEDDOCUMENT* handle = CreateCombinedDocument(kind, id);
        // The handle joins the list before its flags are read, so when that read fails the list
        // still holds it.
        m_documents.m_items.push_back(handle);
        if (!ReadValue(file, handle->m_document->m_referenceFlag)
            || !ReadValue(file, handle->m_document->m_secondReferenceFlag))
            return false;
    }
    return true;
}

QString RM_ADDITIONALDOCS::GetTableName() const
{
    return TableName(DbTable::AdditionalDocs);
}
