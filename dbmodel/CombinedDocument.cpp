/*
 * Makes reference-counted handles to design and production documents, and turns lists of them into
 * text and back. The creating and parsing functions all end in CreateDocumentRef, which puts the
 * handle in the pool, makes its document through the installed factory and loads it. A list then
 * holds plain pool pointers and counts uses through AddRef and Release. Parsing depends on the
 * state a load leaves in the document: m_rowMissing decides whether an item stays in the list.
 */
#include "dbmodel/CombinedDocument.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "dbmodel/DesignDocs.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/Documents.h"
#include "framework/core/TextUtils.h"
#include "framework/db/MySQLRecordset.h"

#include <QStringList>

#include <deque>

namespace {

std::unique_ptr<RM_BASEDOC> DefaultFactory(bool design)
{
    return NewStoredDocument(design);
}

CombinedDocumentFactory& Factory()
{
    static CombinedDocumentFactory factory = nullptr;
    return factory;
}

// The pool that owns every handle (and through it its document) until exit.
std::deque<std::unique_ptr<RM_COMBINEDDOCUMENT>>& Pool()
{
    // Holding each handle through a unique_ptr keeps its address fixed while the deque grows, so
    // the plain pointers in lists stay valid.
    static std::deque<std::unique_ptr<RM_COMBINEDDOCUMENT>> pool;
    return pool;
}

RM_COMBINEDDOCUMENT* CreateDocumentRef(bool design, uint32_t id, uint8_t flag)
{
    auto& pool = Pool();
    pool.push_back(std::make_unique<RM_COMBINEDDOCUMENT>());
    RM_COMBINEDDOCUMENT* handle = pool.back().get();
    // This first use belongs to the caller, who gives it back with Release or passes it on to a
    // list.
    handle->m_useCount += 1;
    handle->m_isDesign = design ? 1 : 0;
    const CombinedDocumentFactory factory = Factory() ? Factory() : DefaultFactory;
    std::unique_ptr<RM_BASEDOC> document = factory(design);
    if (!document)
        document = DefaultFactory(design);
    // The back pointer is set before Load, so that a document's own Load can already reach its
    // handle.
    document->m_handle = handle;
    document->Load(id, flag != 0);
    // A design document made through a handle carries the production type its subtype links to.
    if (design) {
        // The cast gives null for a document of another class, as an installed factory may make;
        // m_documentType then stays as it is.
        if (const auto* record = dynamic_cast<const KD_Document*>(document.get()))
            document->m_documentType = uint16_t(KD_ToRmLookup(record->SubType) & 0xFFFF);
    }
    // A load that failed on a database error still stands for that id, so that the reference
    // is written back as it was read.
    if (document->Id == DB_ELEMENT::kNotStored)
        document->Id = id;
    // From here the Id no longer shows that a load failed, so ParseCombinedDocumentList has to
    // test m_rowMissing instead.
    handle->m_document = std::move(document);
    return handle;
}

} // namespace

QString RM_BASEDOC::GetIdText() const
{
    return UIntToText(Id);
}

bool RM_BASEDOC::Load(uint32_t, bool)
{
    return false;
}

void RM_COMBINEDDOCUMENT::Release()
{
    --m_useCount;
}

RM_COMBINEDDOCUMENTLIST::RM_COMBINEDDOCUMENTLIST(const RM_COMBINEDDOCUMENTLIST& other)
{
    *this = other;
}

RM_COMBINEDDOCUMENTLIST& RM_COMBINEDDOCUMENTLIST::operator=(const RM_COMBINEDDOCUMENTLIST& other)
{
    if (this == &other)
        return *this;
    // Must come before the owns byte is copied: Clear decides by the old byte whether the old
    // handles are released.
    Clear();
    m_items = other.m_items;
    m_ownsReferences = other.m_ownsReferences;
    for (RM_COMBINEDDOCUMENT* handle : m_items)
        handle->AddRef();
    return *this;
}

RM_COMBINEDDOCUMENTLIST::~RM_COMBINEDDOCUMENTLIST()
{
    Clear();
}

void RM_COMBINEDDOCUMENTLIST::Clear()
{
    if (m_ownsReferences) {
        for (RM_COMBINEDDOCUMENT* handle : m_items)
            handle->Release();
    }
    m_items.clear();
    m_items.shrink_to_fit();
}

CombinedDocumentFactory SetCombinedDocumentFactory(CombinedDocumentFactory factory)
{
    const CombinedDocumentFactory previous = Factory();
    Factory() = factory;
    return previous;
}

RM_COMBINEDDOCUMENT* CreateKdDocumentRef(uint32_t id, uint8_t flag)
{
    return CreateDocumentRef(true, id, flag);
}

RM_COMBINEDDOCUMENT* CreateRmDocumentRef(uint32_t id, uint8_t flag)
{
    return CreateDocumentRef(false, id, flag);
}

RM_COMBINEDDOCUMENT* CreateCombinedDocument(int kind, uint32_t id)
{
    return kind == 1 ? CreateKdDocumentRef(id, 0) : CreateRmDocumentRef(id, 0);
}

RM_COMBINEDDOCUMENT* ParseCombinedDocument(const QString& text, uint8_t flag)
{
    // "#7" drops its first character and gives design document 7; text without a leading number,
    // such as "abc", gives production document 0.
    if (text.startsWith(QLatin1Char('#')))
        return CreateKdDocumentRef(uint32_t(dbmodel::Atoi(text.mid(1))), flag);
    return CreateRmDocumentRef(uint32_t(dbmodel::Atoi(text)), flag);
}

void FormatCombinedDocumentList(const RM_COMBINEDDOCUMENTLIST& list, QString& text, bool withFlags)
{
    QStringList items;
    for (const RM_COMBINEDDOCUMENT* handle : list.m_items) {
        QString item = handle->m_document->GetIdText();
        if (withFlags)
            item += QLatin1Char(':') + UIntToText(handle->m_document->m_referenceFlag);
        items.append(item);
    }
    text = items.join(QLatin1Char(','));
}

void ParseCombinedDocumentList(RM_COMBINEDDOCUMENTLIST& list, const QString& text, bool overrideFlags)
{
    list.Clear();
    QStringList items;
    SplitString(text, items, QStringLiteral(","));
    for (const QString& item : items) {
        QStringList parts;
        SplitString(item, parts, QStringLiteral(":"));
        if (parts.isEmpty())
            continue;
        // "12" gives 1, "12:0" gives 0, and "12:256" also gives 0 because only the low byte is
        // kept.
        const uint8_t flag = parts.size() == 2 ? uint8_t(dbmodel::Atoi(parts[1])) : 1;
        // The 0 is the reload argument of Load; the parsed flag is applied below, once the item is
        // known to stay.
        RM_COMBINEDDOCUMENT* handle = ParseCombinedDocument(parts[0], 0);
        if (handle->m_document->m_rowMissing) {
            handle->Release();
            continue;
        }
        if (overrideFlags || flag != 1)
            handle->m_document->m_referenceFlag = flag;
        // The list takes over the use counted at creation, so there is no AddRef here.
        list.m_items.push_back(handle);
    }
}
