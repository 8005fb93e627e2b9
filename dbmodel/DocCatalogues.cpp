/*
 * Loads the design catalogues from MySQL, keeps them in function-local static caches, and converts
 * groups and specifications to and from versioned byte streams. Rows are read by column position
 * through the Field helpers; groups and specifications also have a blob column that is decoded
 * with LoadFromString. Reading a specification loads the documents and nested specifications its
 * elements name, so one load can start others, and a shared set of running ids stops cycles.
 * Groups and specifications enter their cache only after a successful load. Deleting a category or
 * subcategory empties the matching cache, while type links are emptied through KD_ClearTypeLinks.
 */
#include "dbmodel/DocCatalogues.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "framework/db/MySQLRecordset.h"

#include <set>

namespace {

// Marks an absent id: NULL id columns, elements without a document or specification, and subtypes
// without a link all yield it. KD_SubCategory::kAllCategories has the same value.
constexpr uint32_t kNone = 0xFFFFFFFFu;

using SubCategoryCache = std::map<uint32_t, std::unique_ptr<KD_SubCategory::Map>>;

// Holds one map per requested category and one under kAllCategories, so a subcategory can sit in
// two maps at once. A deletion therefore clears the whole cache instead of one entry.
SubCategoryCache& SubCategories()
{
    static SubCategoryCache cache;
    return cache;
}

std::map<uint32_t, uint32_t>& TypeLinks()
{
    static std::map<uint32_t, uint32_t> links;
    return links;
}

// The specifications whose load is running, from the top-level one down.
std::set<uint32_t>& LoadPath()
{
    static std::set<uint32_t> path;
    return path;
}

// Puts an id on the load path for one load and takes it off on every way out.
class LoadPathGuard {
public:
    // insert tells whether the id was new. If the same id is guarded twice, the inner guard gets
    // m_added false and leaves the id on the path until the outer load ends.
    explicit LoadPathGuard(uint32_t id) : m_id(id), m_added(LoadPath().insert(id).second) {}
    ~LoadPathGuard()
    {
        if (m_added)
            LoadPath().erase(m_id);
    }
    LoadPathGuard(const LoadPathGuard&) = delete;
    LoadPathGuard& operator=(const LoadPathGuard&) = delete;

private:
    uint32_t m_id;
    bool m_added;
};

// Tests for NULL first, so the caller decides what it means: kNone for ids and references, 0 for
// plain values and flags.
uint32_t FieldUInt(const CMySQLRecordset& rows, int16_t column, uint32_t nullValue)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.IsNull() ? nullValue : uint32_t(rows.GetFieldLong(column));
}

QString FieldString(const CMySQLRecordset& rows, int16_t column)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    return value.ToString();
}

// Returns false for NULL and leaves bytes alone, which lets callers skip decoding. A column
// delivered as text becomes UTF-8 bytes; other types are taken as binary.
bool FieldBlob(const CMySQLRecordset& rows, int16_t column, QByteArray& bytes)
{
    CMySQLDBVariant value;
    rows.GetFieldValue(column, value);
    if (value.IsNull())
        return false;
    bytes = value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary();
    return true;
}

} // namespace

// ---- Categories --------------------------------------------------------------------------------

QString KD_Category::GetTableName() const
{
    return TableName(DbTable::KdCategories);
}

std::map<uint32_t, KD_CategoryArray>& KD_CategoryArrayCache()
{
    static std::map<uint32_t, KD_CategoryArray> cache;
    return cache;
}

bool KD_Category::Delete()
{
    if (!DB_ELEMENT::Delete())
        return false;
    KD_CategoryArrayCache().clear();
    return true;
}

QString KD_SubCategory::GetTableName() const
{
    return TableName(DbTable::KdSubcategories);
}

bool KD_SubCategory::Delete()
{
    if (!DB_ELEMENT::Delete())
        return false;
    // Destroys the maps themselves, so a pointer obtained from LoadByCategory must not be used
    // after a delete.
    KD_ClearSubCategoryCache();
    return true;
}

bool KD_SubCategory::LoadByCategory(uint32_t key, const Map** out, bool reload)
{
    std::unique_ptr<Map>& entry = SubCategories()[key];
    const bool cached = entry != nullptr;
    if (!entry)
        entry = std::make_unique<Map>();
    // Set before any query, so *out points to the cached map whatever the result. A reload refills
    // this same object: the pointer stays valid, but iterators and references to entries do not
    // survive the clear below.
    if (out)
        *out = entry.get();
    if (cached && !reload)
        return true;
    Map& map = *entry;
    map.clear();
    try {
        QString query = QStringLiteral("SELECT * FROM ") + TableName(DbTable::KdSubcategories);
        // Key 4 adds WHERE CatId='4'; kAllCategories leaves the filter out and reads the whole
        // table.
        if (key != kAllCategories)
            query += QStringLiteral(" WHERE CatId='") + QString::number(key) + QLatin1Char('\'');
        CMySQLRecordset rows;
        if (!rows.Open(query, true))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            // Fields are taken by position from SELECT *, so a change in the table's column order
            // must be followed here.
            KD_SubCategory sub;
            sub.Id = FieldUInt(rows, 0, kNone);
            sub.Name = FieldString(rows, 1);
            sub.CatId = FieldUInt(rows, 2, kNone);
            sub.Text2 = rows.GetFieldText(3);
            sub.Text1 = rows.GetFieldText(4);
            map[sub.Id] = sub;
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

void KD_ClearSubCategoryCache()
{
    SubCategories().clear();
}

bool KD_FindSubCategory(uint32_t id, KD_SubCategory& out)
{
    // Searches the map of all subcategories, since the id alone does not tell the category.
    const KD_SubCategory::Map* map = nullptr;
    if (!KD_SubCategory::LoadByCategory(KD_SubCategory::kAllCategories, &map, false) || !map)
        return false;
    const auto found = map->find(id);
    if (found == map->end())
        return false;
    // Copied member by member: apart from Id, the DB_ELEMENT part of out stays as it was.
    out.Id = found->second.Id;
    out.CatId = found->second.CatId;
    out.Name = found->second.Name;
    out.Text1 = found->second.Text1;
    out.Text2 = found->second.Text2;
    return true;
}

// ---- Type links --------------------------------------------------------------------------------

bool KD_LoadToRm(std::vector<KD_TO_RM>& out)
{
    // Rows are added to what out and the link map already hold. Links removed from the table
    // therefore stay in the map until KD_ClearTypeLinks.
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM kd_to_rm"), true))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            KD_TO_RM link;
            link.Value = FieldUInt(rows, 0, 0);
            link.RmTypeId = FieldUInt(rows, 1, kNone);
            SplitUInts(rows.GetFieldText(2), link.SubTypes, QStringLiteral(","));
            // A row with RmTypeId 12 and the list 3,5 links both 3 and 5 to 12. A NULL RmTypeId
            // stores kNone, which a lookup cannot tell from a missing link.
            for (uint32_t subType : link.SubTypes)
                TypeLinks()[subType] = link.RmTypeId;
            out.push_back(link);
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

uint32_t KD_ToRmLookup(uint32_t subType)
{
    // An empty map counts as not read yet, which is how KD_ClearTypeLinks forces a fresh read.
    // While the table has no links, each lookup queries it again.
    if (TypeLinks().empty()) {
        std::vector<KD_TO_RM> links;
        KD_LoadToRm(links);
    }
    const auto found = TypeLinks().find(subType);
    return found == TypeLinks().end() ? kNone : found->second;
}

void KD_ClearTypeLinks()
{
    TypeLinks().clear();
}

// ---- Authorisation groups ------------------------------------------------------------------------

bool KD_User::Write(ByteStream& file) const
{
    // The stream holds no field names, so order and widths below must match Read. Unused is not
    // stored.
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, UserId);
    WriteValue(file, UserValue);
    WriteValue(file, Flag1);
    WriteValue(file, Flag2);
    WriteValue(file, Flag3);
    return true;
}

bool KD_User::Read(ByteStream& file)
{
    int version = 0;
    return ReadVersionTag(file, version) && ReadValue(file, UserId) && ReadValue(file, UserValue)
        && ReadValue(file, Flag1) && ReadValue(file, Flag2) && ReadValue(file, Flag3);
}

// Stores the users only; Id, GroupValue and Name are filled from the table row in Load.
bool KD_AuthGroup::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, uint32_t(Users.size()));
    for (const KD_User& user : Users)
        user.Write(file);
    return true;
}

bool KD_AuthGroup::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 13))
        return false;
    // Replaces the users held before, so reading into a filled group does not append.
    Users.assign(count, KD_User());
    for (KD_User& user : Users) {
        if (!user.Read(file))
            return false;
    }
    return true;
}

std::map<uint32_t, KD_AuthGroup>& KD_AuthGroup::Cache()
{
    static std::map<uint32_t, KD_AuthGroup> cache;
    return cache;
}

bool KD_AuthGroup::Load(uint32_t id)
{
    const auto cached = Cache().find(id);
    if (cached != Cache().end()) {
        *this = cached->second;
        return true;
    }
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM kd_authgroups ") + CMySQLDatabase::SqlWhereById(true, id), true)
            || rows.IsBOF())
            return false;
        Id = id;
        GroupValue = FieldUInt(rows, 1, 0);
        Name = FieldString(rows, 2);
        QByteArray blob;
        if (FieldBlob(rows, 3, blob))
            LoadFromString(blob);
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    Cache()[id] = *this;
    return true;
}

// Appends to both lists without clearing them. Users with Flag1 1, 0 and 1 give two entries in
// FirstList and one in SecondList; UserValue, Flag2 and Flag3 are not carried over.
void KD_ConvertOldGroup(const KD_AuthGroup& group, KD_AcceptionMap& map)
{
    for (const KD_User& user : group.Users) {
        KD_AcceptionMap_Item item;
        item.ItemId = user.UserId;
        item.ItemType = 0;
        item.Stage = 0;
        // Each entry gets the role of its own list only.
        if (user.Flag1 == 1) {
            item.Mask = 1;
            map.FirstList.push_back(item);
        } else {
            item.Mask = 4;
            map.SecondList.push_back(item);
        }
    }
}

// ---- Specifications ------------------------------------------------------------------------------

KD_Element::KD_Element() = default;
// Defined here, where KD_Spec is a complete type. In the header it is only forward-declared ahead
// of KD_Element, and std::unique_ptr cannot delete an incomplete type.
KD_Element::~KD_Element() = default;

// References are stored by id, not by content. An absent document or specification is written as
// kNone, so the layout for its kind stays the same; other kinds store no reference at all.
bool KD_Element::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteValue(file, Kind);
    WritePrefixedString(file, Text1, 4);
    WritePrefixedString(file, Text2, 4);
    WriteValue(file, uint32_t(Number));
    WriteValue(file, Flag);
    if (Kind == 0) {
        WriteValue(file, Document ? Document->Id : kNone);
    } else if (Kind == 1) {
        WriteValue(file, Spec ? Spec->Id : kNone);
        WriteValue(file, Spec ? Spec->RefValue : kNone);
    }
    WritePrefixedString(file, Text3, 4);
    return true;
}

bool KD_Element::Read(ByteStream& file)
{
    int version = 1;
    uint32_t number = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, Kind) || !dbmodel::ReadText(file, Text1)
        || !dbmodel::ReadText(file, Text2) || !ReadValue(file, number) || !ReadValue(file, Flag))
        return false;
    Number = int32_t(number);
    if (Kind == 0) {
        uint32_t id = 0;
        if (!ReadValue(file, id))
            return false;
        Document = std::make_unique<KD_Document>();
        Document->Id = id;
        Document->Load(id, true);
    } else if (Kind == 1) {
        uint32_t id = 0;
        if (!ReadValue(file, id))
            return false;
        Spec = std::make_unique<KD_Spec>();
        // Set before loading, so a specification that has no row or is left unloaded still has the
        // id that Write stores back.
        Spec->Id = id;
        // Breaks cycles. If 5 contains 7 and 7 contains 5, loading 5 loads 7, whose reference to 5
        // finds 5 on the load path and stays a stub with just its Id and RefValue.
        if (!KD_Spec::IsBeingLoaded(id))
            Spec->Load(id, false);
        // Must come after Load: a cache hit overwrites the whole object, and with it a RefValue
        // read earlier.
        if (!ReadValue(file, Spec->RefValue))
            return false;
    }
    if (version >= 1 && !dbmodel::ReadText(file, Text3))
        return false;
    return true;
}

std::map<uint32_t, KD_Spec>& KD_Spec::Cache()
{
    static std::map<uint32_t, KD_Spec> cache;
    return cache;
}

bool KD_Spec::IsBeingLoaded(uint32_t id)
{
    return LoadPath().count(id) != 0;
}

// Covers Elements, AcceptionMap and Text only. The other fields are filled from their own columns
// or, for RefValue, by the element that holds the specification.
bool KD_Spec::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 3))
        return false;
    WriteValue(file, uint32_t(Elements.size()));
    for (const auto& element : Elements)
        element->Write(file);
    AcceptionMap.Write(file);
    WritePrefixedString(file, Text, 4);
    return true;
}

bool KD_Spec::Read(ByteStream& file)
{
    int version = 3;
    if (!ReadVersionTag(file, version))
        return false;
    Elements.clear();
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, version >= 1 ? 13 : 8))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto element = std::make_shared<KD_Element>();
        if (version >= 1) {
            const bool read = element->Read(file);
            Elements.push_back(element);
            if (!read)
                return false;
        } else {
            // A version 0 entry has no tag or kind of its own, just id, number and text. Kind
            // keeps its default 0, so the entry counts as a document.
            uint32_t id = 0;
            uint32_t number = 0;
            if (!ReadValue(file, id))
                return false;
            element->Document = std::make_unique<KD_Document>();
            element->Document->Id = id;
            element->Document->Load(id, true);
            Elements.push_back(element);
            if (!ReadValue(file, number) || !dbmodel::ReadText(file, element->Text2))
                return false;
            element->Number = int32_t(number);
        }
    }
    // Documents of no use are dropped: missing ones and superseded versions.
    for (auto it = Elements.begin(); it != Elements.end();) {
        // A document with BaseId 40 and Status 3 is dropped, while one with Status 3 and no BaseId
        // stays. Nested specifications are kept whatever their state. The next Write stores the
        // shortened list.
        const KD_Element& element = **it;
        const bool useless = element.Kind == 0
            && (!element.Document || element.Document->Id == kNone
                || (element.Document->BaseId != kNone && element.Document->Status == 3));
        it = useless ? Elements.erase(it) : it + 1;
    }
    if (version <= 1) {
        KD_AuthGroup group;
        group.Read(file);
        // The conversion appends, so entries from an earlier read would otherwise remain beside
        // the new ones.
        AcceptionMap.FirstList.clear();
        AcceptionMap.SecondList.clear();
        KD_ConvertOldGroup(group, AcceptionMap);
    } else if (!AcceptionMap.Read(file)) {
        return false;
    }
    // Streams of versions 0 to 2 have no such field, and Text keeps its earlier value.
    if (version >= 3 && !dbmodel::ReadText(file, Text))
        return false;
    return true;
}

bool KD_Spec::LoadFromRecordset(const CMySQLRecordset& rows)
{
    if (rows.IsEOF())
        return false;
    Id = FieldUInt(rows, 0, kNone);
    Value1 = FieldUInt(rows, 1, 0);
    Text2 = FieldString(rows, 2);
    QByteArray blob;
    // Decoding can load nested specifications, so Load holds its path guard across this call. With
    // a NULL blob the current elements and approval map stay.
    if (FieldBlob(rows, 3, blob))
        LoadFromString(blob);
    RefId = FieldUInt(rows, 4, kNone);
    Text5 = FieldString(rows, 5);
    CMySQLDBVariant value;
    rows.GetFieldValue(6, value);
    // Other types, NULL among them, leave the earlier date in place.
    if (value.Type() == DBVT_DATE)
        Date6 = MySqlTimeToDateTime(value.Date());
    Text7 = FieldString(rows, 7);
    rows.GetFieldValue(8, value);
    if (value.Type() == DBVT_DATE)
        Date8 = MySqlTimeToDateTime(value.Date());
    Flag9 = FieldUInt(rows, 9, 0) != 0 ? 1 : 0;
    return true;
}

// With reload only this specification is read anew; nested ones may still come from the cache. The
// load path is tested in KD_Element::Read, not here, so other code that loads during a load must
// ask IsBeingLoaded itself.
bool KD_Spec::Load(uint32_t id, bool reload)
{
    if (!reload) {
        // A hit shares its elements with the cached specification, so a change to an element
        // through one copy shows in the other.
        const auto cached = Cache().find(id);
        if (cached != Cache().end()) {
            *this = cached->second;
            return true;
        }
    }
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM kd_spec WHERE Id='") + QString::number(id) + QLatin1Char('\''), true))
            return false;
        const LoadPathGuard guard(id);
        if (!LoadFromRecordset(rows))
            return false;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    // Reached only when a row was read, so a failed reload keeps the older cached copy.
    Cache()[id] = *this;
    return true;
}
