#pragma once
// Reference-counted handles to stored documents of either kind, and lists of them with their
// text form ("12:1,#7:0": "#<id>" a design document, "<id>" a production document, ":<flag>"
// the reference flag of the item).
//
// Ownership: every handle and its document live in one process-wide pool from their creation
// until exit. Release only counts down; nothing is freed earlier, so a document that points
// back at its handle, and any copy of it, never dangles. A list holds plain pointers into the
// pool.
//
// Documents are made by a replaceable factory (SetCombinedDocumentFactory): the default makes
// the document records of Documents.h and DesignDocs.h (RM_DOCUMENT, KD_Document); tests
// install documents of their own.
//
// Threads: user-interface thread only, no locks.

#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class RM_COMBINEDDOCUMENT;

// The common base of the stored documents of both kinds. Only what the handles use lives here.
class RM_BASEDOC : public DB_ELEMENT {
public:
    // "%u" of the Id; a design document gives "#%u".
    virtual QString GetIdText() const;
    // Fills the document with row id; false when it was not loaded. A load whose query ran and
    // found no row sets m_unusable and m_rowMissing; a load that failed on a database error (a
    // closed connection included) sets neither.
    virtual bool Load(uint32_t id, bool reload);
    virtual uint32_t GetId() const { return Id; }

    RM_COMBINEDDOCUMENT* m_handle = nullptr;   // the handle it was made through; not owned
    uint8_t m_referenceFlag = 0;               // per-reference flag of the handle lists
    uint8_t m_secondReferenceFlag = 0;
    uint8_t m_unusable = 0;
    // Set only by a load whose query found no row for the Id: the one reason a handle list
    // drops an item (a design document is unusable before its load already).
    bool m_rowMissing = false;

    // ---- The stored document's own part (Documents.cpp) ---------------------------------
    // The base answers of the operations the two document records override.
    virtual QString ExportToFile(bool view, bool readOnly);   // empty: nothing to fetch
    // Fetches a view copy (ExportToFile(true, false)) and opens it; user is not used here.
    virtual bool View(int user, bool open, bool viewOnly);
    // Opens a local file by its type (Documents.h); the ignored integer is kept for callers.
    virtual bool Open(const QString& path, qint64* pid, int unused, bool open, bool viewOnly,
                      bool control, const QStringList& extraViewerArguments);
    virtual QString GetTypeName() const;     // empty
    virtual bool Remove();                   // false
    // Stores a copy in the type's cache and returns the cached copy; null for the base.
    virtual RM_BASEDOC* GetCached() const;
    virtual bool IsControlled() const { return false; }
    virtual bool IsAccepted() const { return true; }
    virtual bool IsSuperseded() const { return false; }
    virtual QString GetDescription() const { return m_name; }

    // Writes the content column of row id of table (or of m_contentRowId when set) into a
    // local copy; the local path, empty on failure (see Documents.h).
    QString FetchFile(uint32_t id, const QString& table, const QString& contentColumn, bool noMarker,
                      bool view, bool readOnly, bool uniqueName);

    uint32_t m_contentRowId = kNotStored;   // the row whose content stands for this one
    int32_t m_printerId = -1;
    QString m_pages;                         // "N" or "N-M" items separated by ","
    QString m_name;
    QString m_fileName;
    QString m_fileNameTemplate;
    QString m_localFileName;                 // set by a unique-name fetch
    uint16_t m_documentType = 0xFFFF;
};

class RM_COMBINEDDOCUMENT {
public:
    // Counts one use down; the handle stays in the pool whatever the count.
    void Release();
    void AddRef() { ++m_useCount; }

    std::unique_ptr<RM_BASEDOC> m_document;
    QString m_text1;
    QString m_text2;
    int32_t m_useCount = 0;
    uint8_t m_isDesign = 0;    // 1: design document, 0: production document
    uint8_t m_flag = 0;
};

class RM_COMBINEDDOCUMENTLIST {
public:
    RM_COMBINEDDOCUMENTLIST() = default;
    // As assignment onto an empty list.
    RM_COMBINEDDOCUMENTLIST(const RM_COMBINEDDOCUMENTLIST& other);
    // Onto itself: nothing. Otherwise Clear, copy the handles in order and the owns byte, then
    // count one use up on every handle (whatever the owns byte).
    RM_COMBINEDDOCUMENTLIST& operator=(const RM_COMBINEDDOCUMENTLIST& other);
    ~RM_COMBINEDDOCUMENTLIST();

    // Releases every handle when the list owns its references, then empties the list.
    void Clear();
    int GetSize() const { return int(m_items.size()); }

    uint8_t m_ownsReferences = 1;
    std::vector<RM_COMBINEDDOCUMENT*> m_items;
};

// Makes a new, empty document of the kind (design or production). The document is loaded by
// the handle functions below.
using CombinedDocumentFactory = std::unique_ptr<RM_BASEDOC> (*)(bool design);
// Installs factory (null restores the default) and returns the one it replaces (null for the
// default).
CombinedDocumentFactory SetCombinedDocumentFactory(CombinedDocumentFactory factory);

// A new handle (count 1) with a new document of the kind, its back pointer set, loaded with
// (id, flag); a design document's type then takes the production type its subtype links to
// (all bits set without a link). Never null.
RM_COMBINEDDOCUMENT* CreateKdDocumentRef(uint32_t id, uint8_t flag);
RM_COMBINEDDOCUMENT* CreateRmDocumentRef(uint32_t id, uint8_t flag);
// kind 1: a design document; any other kind: a production document.
RM_COMBINEDDOCUMENT* CreateCombinedDocument(int kind, uint32_t id);
// "#<n>" (the "#" at position 0 only) a design document, anything else a production document,
// the number read as atoi reads it ("1#5" is production document 1).
RM_COMBINEDDOCUMENT* ParseCombinedDocument(const QString& text, uint8_t flag);

// The items' id texts joined with ","; withFlags appends ":<reference flag>" to each.
void FormatCombinedDocumentList(const RM_COMBINEDDOCUMENTLIST& list, QString& text, bool withFlags);
// Clears list, then one handle per "," item of text (empty items skipped). An item "<ref>:<f>"
// has the flag of the low byte of atoi(f); any other number of ":" parts gives flag 1. An item
// whose table has no row for the Id is released and dropped; an item whose load failed on a
// database error is kept (saving the record again keeps the reference). The document's
// reference flag takes the parsed flag when overrideFlags is set or the flag is not 1; a parsed
// 1 without overrideFlags leaves it 0.
void ParseCombinedDocumentList(RM_COMBINEDDOCUMENTLIST& list, const QString& text, bool overrideFlags);
