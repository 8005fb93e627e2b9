/*
 * Stores and restores the component stock: single components, their uses per generator, and bills
 * of components. Each Write puts a version tag first and then the fields in a fixed order, and the
 * matching Read takes them back in that order, skipping what an older version did not have. Reads
 * collect into local values and assign them to the object only after the last field was read.
 * Components also load from their table through a shared cache, and reading a bill item uses that
 * path to find its category, so decoding a bill can run queries.
 */
#include "dbmodel/Components.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "framework/db/MySQLRecordset.h"

using dbmodel::ReadText;
using dbmodel::ReadUInts;
using dbmodel::WriteUInts;

// ---- RM_COMPONENT ----------------------------------------------------------------------------

const QString& RM_COMPONENT::Columns()
{
    // LoadFromRecordset reads by position (Name is 1, Stash 3, Archive 10), so a column inserted
    // or moved here needs the same change to the numbers there.
    static const QString columns = QStringLiteral(
        "Id,Name,DocumentName,Stash,Data,nSubtypes,CatTreeId,Documents,AutomountName,Inventorized,Archive");
    return columns;
}

QString RM_COMPONENT::GetTableName() const
{
    return TableName(DbTable::Components);
}

std::map<uint32_t, RM_COMPONENT>& RM_COMPONENT::Cache()
{
    static std::map<uint32_t, RM_COMPONENT> cache;
    return cache;
}

// The version written must rise whenever a field is added at the end, and Read then needs a
// matching version test, as it has for Number1.
bool RM_COMPONENT::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    WriteCount(file, Entries.m_items.size(), 4);
    for (const RM_STRINGWITHID& item : Entries.m_items) {
        WriteValue(file, item.id);
        WritePrefixedString(file, item.name);
    }
    WriteValue(file, uint32_t(Number1));
    return true;
}

bool RM_COMPONENT::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 8))
        return false;
    // Sized up front, so the loop fills existing entries; the count has already been checked
    // against the bytes left.
    QList<RM_STRINGWITHID> items(count);
    for (RM_STRINGWITHID& item : items) {
        if (!ReadValue(file, item.id) || !ReadText(file, item.name))
            return false;
    }
    uint32_t number = 0;
    if (version >= 1 && !ReadValue(file, number))
        return false;
    Entries.m_items = std::move(items);
    // A version 0 blob ends after the entries, so Number1 keeps the value it had before the read.
    if (version >= 1)
        Number1 = int32_t(number);
    return true;
}

// The cache holds copies, so changing a loaded component does not change its cache entry, and a
// later unforced load brings back the cached values. Use force to see a row that has changed in
// the database.
bool RM_COMPONENT::Load(uint32_t id, bool force)
{
    auto& cache = Cache();
    if (!force) {
        const auto found = cache.find(id);
        if (found != cache.end()) {
            *this = found->second;
            return true;
        }
    }
    try {
        CMySQLRecordset rows;
        // An empty result counts as a failed load. Nothing is cached for it, so the next request
        // for the same id queries again.
        if (!rows.Open(BuildSelect(Columns(), id, QString()), true) || rows.IsBOF())
            return false;
        // A fresh object is needed because LoadFromRecordset skips NULL columns; reading straight
        // into this one would mix the new row with the old component's values.
        RM_COMPONENT fresh;
        if (!fresh.LoadFromRecordset(rows))
            return false;
        *this = fresh;
        cache[id] = fresh;
        return true;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
}

bool RM_COMPONENT::LoadFromRecordset(const CMySQLRecordset& rows)
{
    if (rows.IsEOF())
        return false;
    CMySQLDBVariant value;
    Id = uint32_t(rows.GetFieldLong(0));
    Name = rows.GetFieldText(1);
    rows.GetFieldValue(2, value);
    // The variant is fetched only to test for NULL. A skipped field shows its default after Load,
    // which passes a new component.
    if (!value.IsNull())
        DocumentName = rows.GetFieldText(2);
    Stash = int16_t(rows.GetFieldLong(3));
    rows.GetFieldValue(4, value);
    // Data can arrive as binary or as text, and text is turned into UTF-8 bytes before decoding.
    // The result is not checked, so the row counts as loaded whatever the decoding gives.
    if (!value.IsNull())
        LoadFromString(value.Type() == DBVT_BINARY ? value.Binary() : value.String().toUtf8());
    rows.GetFieldValue(5, value);
    if (!value.IsNull())
        SplitUInts(rows.GetFieldText(5), Subtypes, QStringLiteral(","));
    CatTreeId = rows.GetFieldLong(6);
    rows.GetFieldValue(7, value);
    if (!value.IsNull())
        SplitUInts(rows.GetFieldText(7), Documents, QStringLiteral(","));
    rows.GetFieldValue(8, value);
    if (!value.IsNull())
        AutomountName = rows.GetFieldText(8);
    // Any value other than 0 is stored as 1.
    Inventorized = rows.GetFieldLong(9) != 0 ? 1 : 0;
    Archive = rows.GetFieldLong(10) != 0 ? 1 : 0;
    return true;
}

// ---- RM_COMPONENTGENARRAY --------------------------------------------------------------------

QString RM_COMPONENTGENARRAY::GetTableName() const
{
    return TableName(DbTable::ComponentsGen);
}

bool RM_COMPONENTGENARRAY::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteCount(file, Uses.size(), 4);
    for (const RM_COMPONENTGEN& use : Uses) {
        WriteValue(file, uint32_t(use.RefId));
        WriteValue(file, uint16_t(use.Count));
        WriteValue(file, use.Flag);
    }
    return true;
}

bool RM_COMPONENTGENARRAY::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    // The 7 is the stored size of one use: 4 bytes RefId, 2 Count and 1 Flag. Widening a field
    // means changing it too.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 7))
        return false;
    std::vector<RM_COMPONENTGEN> uses(count);
    for (RM_COMPONENTGEN& use : uses) {
        uint32_t refId = 0;
        uint16_t number = 0;
        if (!ReadValue(file, refId) || !ReadValue(file, number) || !ReadValue(file, use.Flag))
            return false;
        // Values are stored unsigned and cast back, so a RefId of -1 is written as 4294967295 and
        // returns as -1.
        use.RefId = int32_t(refId);
        use.Count = int16_t(number);
    }
    Uses = std::move(uses);
    return true;
}

// ---- Bills of components ---------------------------------------------------------------------

bool RM_COMPONENTLIST_ITEM::Write(ByteStream& file) const
{
    WriteVersionTag(file, 3);
    WritePrefixedString(file, Name);
    WriteValue(file, uint32_t(ComponentId));
    WritePrefixedString(file, Text1);
    WriteUInts(file, Ids);
    WriteValue(file, uint32_t(Number1));
    WriteValue(file, Flag1);
    WriteCount(file, Alternatives.size(), 4);
    for (const RM_ALTERNATIVE_COMPONENT& alternative : Alternatives) {
        WriteValue(file, uint32_t(alternative.RefId1));
        WriteValue(file, uint32_t(alternative.RefId2));
    }
    WriteValue(file, Flag2);
    WriteValue(file, Flag3);
    return true;
}

bool RM_COMPONENTLIST_ITEM::Read(ByteStream& file)
{
    int version = 3;
    if (!ReadVersionTag(file, version))
        return false;
    // Starts from a copy of the current item, so fields an older blob lacks keep their values. A
    // version 1 blob read into a new item leaves Alternatives empty and Flag3 at 1.
    RM_COMPONENTLIST_ITEM read = *this;
    uint32_t componentId = 0;
    if (!ReadText(file, read.Name) || !ReadValue(file, componentId) || !ReadText(file, read.Text1)
        || !ReadUInts(file, read.Ids))
        return false;
    read.ComponentId = int32_t(componentId);
    if (version >= 1) {
        uint32_t number = 0;
        if (!ReadValue(file, number) || !ReadValue(file, read.Flag1))
            return false;
        read.Number1 = int32_t(number);
    }
    RM_COMPONENT component;
    // CatTreeId is not in the blob; it is looked up on each read and so follows the component's
    // present category. The component may enter the cache even if a later field makes this read
    // fail.
    read.CatTreeId = component.Load(componentId, false) ? component.CatTreeId : -1;
    if (version >= 2) {
        uint32_t count = 0;
        if (!ReadCount(file, count, 4, 8))
            return false;
        std::vector<RM_ALTERNATIVE_COMPONENT> alternatives(count);
        for (RM_ALTERNATIVE_COMPONENT& alternative : alternatives) {
            uint32_t ref1 = 0, ref2 = 0;
            if (!ReadValue(file, ref1) || !ReadValue(file, ref2))
                return false;
            alternative.RefId1 = int32_t(ref1);
            alternative.RefId2 = int32_t(ref2);
        }
        read.Alternatives = std::move(alternatives);
    }
    // Version 3 added both flags together, so a blob that ends between them fails the whole read.
    if (version >= 3 && (!ReadValue(file, read.Flag2) || !ReadValue(file, read.Flag3)))
        return false;
    *this = read;
    return true;
}

bool RM_COMPONENTLIST_MODIF::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteValue(file, uint32_t(Number1));
    WriteValue(file, Flag2);
    WritePrefixedString(file, Text);
    // Flag2 is written before this test because Read needs it to know whether the 17 bytes of
    // Number2, Number3 and Flag1 follow.
    if (Flag2 == 0) {
        WriteValue(file, Number2);
        WriteValue(file, Number3);
        WriteValue(file, Flag1);
    }
    return true;
}

bool RM_COMPONENTLIST_MODIF::Read(ByteStream& file)
{
    int version = 0;
    if (!ReadVersionTag(file, version))
        return false;
    // The copy keeps the current Number2, Number3 and Flag1 when the blob leaves them out, and
    // protects the object if a read fails midway.
    RM_COMPONENTLIST_MODIF read = *this;
    uint32_t number = 0;
    if (!ReadValue(file, number) || !ReadValue(file, read.Flag2) || !ReadText(file, read.Text))
        return false;
    read.Number1 = int32_t(number);
    if (read.Flag2 == 0
        && (!ReadValue(file, read.Number2) || !ReadValue(file, read.Number3) || !ReadValue(file, read.Flag1)))
        return false;
    *this = read;
    return true;
}

QString RM_COMPONENTLIST::GetTableName() const
{
    return TableName(DbTable::ComponentLists);
}

bool RM_COMPONENTLIST::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteValue(file, uint32_t(Number));
    WriteCount(file, Items.size(), 4);
    // Each item writes its own version tag, so the item layout can change without a new version of
    // the list.
    for (const RM_COMPONENTLIST_ITEM& item : Items)
        item.Write(file);
    WriteCount(file, Modifs.size(), 4);
    for (const RM_COMPONENTLIST_MODIF& modif : Modifs)
        modif.Write(file);
    return true;
}

bool RM_COMPONENTLIST::Read(ByteStream& file)
{
    int version = 0;
    uint32_t number = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, number) || !ReadCount(file, count, 4, 2))
        return false;
    std::vector<RM_COMPONENTLIST_ITEM> items(count);
    for (RM_COMPONENTLIST_ITEM& item : items) {
        if (!item.Read(file))
            return false;
    }
    // Reuses count, which is fine only because the items vector has already been sized from it.
    if (!ReadCount(file, count, 4, 2))
        return false;
    std::vector<RM_COMPONENTLIST_MODIF> modifs(count);
    for (RM_COMPONENTLIST_MODIF& modif : modifs) {
        if (!modif.Read(file))
            return false;
    }
    // Reached only when both parts were read, so items and modifications always come from the same
    // blob.
    Number = int32_t(number);
    Items = std::move(items);
    Modifs = std::move(modifs);
    return true;
}

// ---- Plain records ---------------------------------------------------------------------------

QString RM_COMPONENTADDED::GetTableName() const
{
    return TableName(DbTable::ComponentsAdded);
}

QString RM_COMPONENTORDER::GetTableName() const
{
    return TableName(DbTable::ComponentOrders);
}

QString RM_COMPONENTPARAMETER::GetTableName() const
{
    return TableName(DbTable::ComponentPars);
}

QString RM_COMPONENT_LOG::GetTableName() const
{
    return TableName(DbTable::ComponentLog);
}
