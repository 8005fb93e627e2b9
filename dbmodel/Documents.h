#pragma once
// The stored documents' common operations (fetching a document's content into a local copy,
// opening a local file by its type, the auxiliary programs of "sysapps") and the production
// documents of "rm_documents" with their type list and the customer document sets.
//
// Local copies: a view copy lies in the private view folder, an edit copy in the edit folder
// (Launcher.h), each in a subfolder of its own named after the table and the document's Id. A
// file name from the database becomes one path component (the part after the last "/" or "\",
// then RemoveFileNameChars); an empty result, "." or ".." makes the fetch fail. A view fetch
// leaves a marker "<view folder>/<table>-<id>.docid" holding the copy's path; for an hour
// after its last change the marker is taken instead of a new fetch, but only when the path it
// holds lies inside the view folder and names an existing file.
//
// Opening: every file goes to the desktop handler through the launcher, except ".pte" files
// (any letter case), which start this program's own executable with the arguments path,
// "-edit" and, for a document made through a handle, "-docid <n>". The internal viewer of the
// viewer types is a Windows program and is never started: its argument list is still built
// (BuildViewerArguments, LastViewerArguments) and the file goes to the desktop handler.
//
// Messages go through the database layer's message box (DbMessages.h).
//
// Threads: user-interface thread only, no locks.

#include "dbmodel/CombinedDocument.h"
#include "dbmodel/ReferenceLists.h"
#include "framework/core/RecordStream.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A new document record of the kind (KD_Document for design, RM_DOCUMENT otherwise), not loaded.
std::unique_ptr<RM_BASEDOC> NewStoredDocument(bool design);

// Empties every cache of the document store (documents of both kinds, catalogues, libraries,
// the journal, the viewed files) and forgets the once-per-run open values.
void ClearDocumentCaches();

// ---- Opening ---------------------------------------------------------------------------------

// Appends the (from, to) pairs of a page list: items split at ",", "N-M" or "N" read with atoi;
// a pair is kept only when both numbers are non-zero ("1-3,7" gives (1,3),(7,7); "a,0-3" none).
void ParsePageRanges(const QString& pages, std::vector<std::pair<int32_t, int32_t>>& pairs);

// The internal viewer's arguments, one element per switch and per value: with viewOnly the
// extra arguments, "-title", fileName, "-viewonly" and "-da" when control; then the path, and
// "-page", the first page and "-print-settings", pages when the page list gives a pair.
QStringList BuildViewerArguments(const QString& path, const QString& fileName, const QString& pages,
                                 bool viewOnly, bool control, const QStringList& extra);
// The viewer arguments that the last RM_BASEDOC::Open of a viewer type built (empty when it
// built none) and a reset of the once-per-run values (the System/UseInternalPDF setting).
const QStringList& LastViewerArguments();
void ResetDocumentOpenState();

// ---- Auxiliary programs of "sysapps" ---------------------------------------------------------

// "<data folder>/<subfolder>/<name>.<extension>", or without the subfolder when it is empty.
QString GetSysAppPath(const QString& name, const QString& subfolder, const QString& extension);
// True when the stored raw CRC-32 differs from the local file's or the local file cannot be
// opened; false for no row, a NULL CRC or a database error.
bool IsSysAppOutdated(const QString& name, const QString& subfolder, const QString& extension);
// Writes the stored bytes to the local path: a temporary owner-only file beside it that then
// replaces the old one (a running program keeps its old file). No process is touched and the
// file is never made executable. False for no row, a database error or a failed write (with
// the message "Ошибка создания файла").
bool DownloadSysApp(const QString& name, const QString& subfolder, const QString& extension);

// ---- Production documents ----------------------------------------------------------------------

class RM_DOCUMENT : public RM_BASEDOC {
public:
    QString GetTableName() const override;
    // Cached unless reload; a reload reads the row over the cached values, so that NULL columns
    // and a clear nParams bit keep them. No row: m_unusable and m_rowMissing, false. The
    // document keeps its own handle whatever the cached copy held.
    bool Load(uint32_t id, bool reload) override;
    bool Remove() override;
    RM_BASEDOC* GetCached() const override;
    QString ExportToFile(bool view, bool readOnly) override;
    QString GetTypeName() const override;
    QString GetDescription() const override;

    static std::map<uint32_t, RM_DOCUMENT>& Cache();

    RM_USERBLOCKEDRESOURCE m_blockList;
    QString m_genType;
    uint32_t m_subTypeId = kNotStored;
    uint32_t m_consumerId = kNotStored;
    uint32_t m_specId = kNotStored;
    uint8_t m_params = 0;
};

// The id's name in the list of "rm_doctype", filled when empty ("error" for an unknown id).
QString GetDocTypeName(uint32_t typeId);

// The documents that go to one customer. Blob 'V' 1: uint32 count; per document the kind byte
// (from version 1; 1 design), the Id, the reference flag and the second reference byte.
class RM_CONSUMERDOCS : public DB_ELEMENT, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    // Appends the stored documents to the list (documents that fail to load stay). A count the
    // remaining bytes cannot hold fails before anything is made; the first field that cannot
    // be read ends the read with false.
    bool Read(ByteStream& file) override;

    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    RM_COMBINEDDOCUMENTLIST m_documents;
};

class RM_ADDITIONALDOCS : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    RM_COMBINEDDOCUMENTLIST m_documents;
    uint32_t m_value = 0;
    QString m_text;
};
