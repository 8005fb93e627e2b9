/*
 * Streams the small reference records as versioned blobs, saves customers under unique names and
 * answers status lookups from memory. The blob readers parse into local values and hand them over
 * at the end, so a broken blob leaves the record alone. Two maps live for the whole run: the
 * customer map grows with successful saves, while the status map is filled from the table by the
 * first lookup that finds it empty. Clearing the status map is therefore enough to make the next
 * cached lookup query again.
 */
#include "dbmodel/ReferenceLists.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLRecordset.h"

using dbmodel::ReadText;
using dbmodel::ReadUInts;
using dbmodel::WriteUInts;

// ---- Waste codes and acts ----------------------------------------------------------------

bool RM_WASTECODEDATA::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    m_ids1.Write(file);
    m_ids2.Write(file);
    m_ids3.Write(file);
    // The signed value travels as its 32-bit pattern: -1 is written as 0xFFFFFFFF and the reader's
    // cast brings back -1.
    WriteValue(file, uint32_t(m_value));
    return true;
}

bool RM_WASTECODEDATA::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    // The whole record is replaced at the end, so version 0 data leaves the second and third lists
    // empty and the value at -1, whatever the record held before.
    RM_WASTECODEDATA read;
    if (!read.m_ids1.Read(file))
        return false;
    if (version >= 1) {
        uint32_t value = 0;
        if (!read.m_ids2.Read(file) || !read.m_ids3.Read(file) || !ReadValue(file, value))
            return false;
        read.m_value = int32_t(value);
    }
    *this = read;
    return true;
}

QString RM_WASTECODE::GetTableName() const
{
    return TableName(DbTable::WasteCodes);
}

RM_WASTEACT::RM_WASTEACT()
{
    // Sets the second list apart from the first, whose value stays 0. Read replaces just the items
    // of both lists, so this mark survives it.
    m_list2.m_value = 1;
}

QString RM_WASTEACT::GetTableName() const
{
    return TableName(DbTable::WasteActs);
}

namespace {

// Writes the third text unconditionally, so the caller must stamp version 1 or higher; under
// version 0 the reader would take that text's length for the id count.
void WriteWasteItems(ByteStream& file, const RM_WASTEACT_ITEMLIST& list)
{
    WriteCount(file, qint64(list.m_items.size()), 4);
    for (const RM_WASTEACT_ITEM& item : list.m_items) {
        WriteValue(file, uint32_t(item.m_value));
        WritePrefixedString(file, item.m_text1);
        WritePrefixedString(file, item.m_text3);
        item.m_ids.Write(file);
    }
}

// An item takes at least its value, one length field and the id count: 12 bytes.
bool ReadWasteItems(ByteStream& file, int version, std::vector<RM_WASTEACT_ITEM>& items)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 12))
        return false;
    std::vector<RM_WASTEACT_ITEM> read(count);
    for (RM_WASTEACT_ITEM& item : read) {
        uint32_t value = 0;
        if (!ReadValue(file, value) || !ReadText(file, item.m_text1))
            return false;
        item.m_value = int32_t(value);
        // With this text an item takes at least 16 bytes; the minimum of 12 used for the count
        // check fits version 0 as well.
        if (version >= 1 && !ReadText(file, item.m_text3))
            return false;
        if (!item.m_ids.Read(file))
            return false;
    }
    items = std::move(read);
    return true;
}

} // namespace

bool RM_WASTEACT::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    m_ids.Write(file);
    WriteWasteItems(file, m_list1);
    WriteWasteItems(file, m_list2);
    return true;
}

bool RM_WASTEACT::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    // Both lists are parsed before the first member changes, so an error in the second list does
    // not leave a new first list beside an old second one.
    RM_UINTARRAY ids;
    std::vector<RM_WASTEACT_ITEM> items1;
    std::vector<RM_WASTEACT_ITEM> items2;
    if (!ids.Read(file) || !ReadWasteItems(file, version, items1) || !ReadWasteItems(file, version, items2))
        return false;
    m_ids = ids;
    m_list1.m_items = std::move(items1);
    m_list2.m_items = std::move(items2);
    return true;
}

// ---- Calendars -----------------------------------------------------------------------------

bool RM_CALENDARDEF::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0, kVersionTagHash);
    WriteValue(file, uint32_t(m_id));
    WriteValue(file, uint32_t(m_value1));
    WriteValue(file, uint32_t(m_value2));
    WritePrefixedString(file, m_text1);
    WritePrefixedString(file, m_text2);
    WriteCount(file, qint64(m_points.size()), 4);
    for (const RM_CALENDARPOINT& point : m_points) {
        // The tag and its version character take 2 bytes and the four values 16, which gives the
        // 18 bytes per point that the reader checks the count against.
        WriteVersionTag(file, 0, kVersionTagHash);
        for (int32_t value : point.m_values)
            WriteValue(file, uint32_t(value));
    }
    return true;
}

bool RM_CALENDARDEF::Read(ByteStream& file)
{
    int version = 0;
    if (!ReadVersionTag(file, version, kVersionTagHash))
        return false;
    RM_CALENDARDEF read;
    uint32_t id = 0, value1 = 0, value2 = 0;
    if (!ReadValue(file, id) || !ReadValue(file, value1) || !ReadValue(file, value2)
        || !ReadText(file, read.m_text1) || !ReadText(file, read.m_text2))
        return false;
    read.m_id = int32_t(id);
    read.m_value1 = int32_t(value1);
    read.m_value2 = int32_t(value2);
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 18))
        return false;
    read.m_points.resize(count);
    for (RM_CALENDARPOINT& point : read.m_points) {
        // Fresh for each point, because ReadVersionTag takes the highest accepted version in this
        // variable and returns the one it read in it.
        int pointVersion = 0;
        if (!ReadVersionTag(file, pointVersion, kVersionTagHash))
            return false;
        for (int32_t& value : point.m_values) {
            uint32_t raw = 0;
            if (!ReadValue(file, raw))
                return false;
            value = int32_t(raw);
        }
    }
    *this = read;
    return true;
}

// ---- Customers -----------------------------------------------------------------------------

namespace {

std::map<uint32_t, RM_CONSUMER>& ConsumerCache()
{
    // Built on the first call, so the map exists whenever a caller reaches it, regardless of the
    // order in which other statics are initialised.
    static std::map<uint32_t, RM_CONSUMER> cache;
    return cache;
}

std::map<uint32_t, RM_STATUS>& StatusCache()
{
    static std::map<uint32_t, RM_STATUS> cache;
    return cache;
}

} // namespace

QString RM_CONSUMER::GetTableName() const
{
    return TableName(DbTable::Consumers);
}

bool RM_CONSUMER::SaveWithUniqueName(bool silent)
{
    // The quoted form serves both the look-up and the save, so neither query text puts quotes of
    // its own around the name.
    const QString name = SqlQuote(m_name);
    const bool stored = Id != kNotStored;
    // A stored record leaves itself out of the search, or saving it under its unchanged name would
    // count as a clash. The three-argument arg() fills the places in one pass, so a "%1" inside
    // the name is not replaced.
    const QString query = stored
        ? QStringLiteral("SELECT Id FROM %1 WHERE Id<>'%2' AND BINARY(strName)=%3").arg(GetTableName(), UIntToText(Id), name)
        : QStringLiteral("SELECT Id FROM %1 WHERE BINARY(strName)=%2").arg(GetTableName(), name);
    try {
        CMySQLRecordset rows;
        if (rows.Open(query, true) && !rows.IsBOF()) {
            // If record 7 is given a name that record 12 holds, its Id becomes 12 here and nothing
            // is saved.
            Id = uint32_t(rows.GetFieldLong(0));
            if (!silent)
                ShowDbMessageBox(QStringLiteral("Имя заказчика уже есть"), DbMessageIcon::Exclamation);
            return false;
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    if (!Save(QStringLiteral("strName=%1").arg(name), stored, QString(), silent, true))
        return false;
    // Must come before the cache line: the Id is the map's key, and a new record has none until
    // the insert is done.
    if (!stored && !FetchNewId())
        return false;
    // Stores a copy, replacing an earlier one with the same Id; later edits to this record do not
    // show in the cache until it is saved again.
    ConsumerCache()[Id] = *this;
    return true;
}

// Gives the live map, not a snapshot: later saves appear in it, and ClearCache invalidates
// references to its entries.
const std::map<uint32_t, RM_CONSUMER>& RM_CONSUMER::Cache()
{
    return ConsumerCache();
}

void RM_CONSUMER::ClearCache()
{
    ConsumerCache().clear();
}

// ---- Selection filters ---------------------------------------------------------------------

QString RM_SELFILTER::GetTableName() const
{
    return TableName(DbTable::Filters);
}

// ---- Status types ----------------------------------------------------------------------------

QString RM_STATUS::GetTableName() const
{
    return TableName(DbTable::StatusTypes);
}

void RM_STATUS::LoadCache()
{
    auto& cache = StatusCache();
    // Emptied before the query, so a failed load leaves no old statuses behind and the next lookup
    // tries again.
    cache.clear();
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM %1 WHERE Base='1'").arg(TableName(DbTable::StatusTypes)), true))
            return;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            RM_STATUS status;
            status.Id = uint32_t(rows.GetFieldLong(0));
            status.m_code = rows.GetFieldLong(1);
            status.m_name = rows.GetFieldText(2);
            // The value is cut to 16 bits before the test: 65536 becomes 0 and gives flag 0, while
            // 2 gives 1.
            status.m_flag = int16_t(rows.GetFieldLong(3)) != 0 ? 1 : 0;
            // Read as a variant first, because NULL has to be told apart from a real group number.
            // Passing -100 to GetGroupStatuses thus lists the statuses without a group.
            CMySQLDBVariant group;
            rows.GetFieldValue(4, group);
            status.m_group = group.IsNull() ? -100 : rows.GetFieldLong(4);
            status.m_value = rows.GetFieldLong(5);
            cache[status.Id] = status;
        }
    } catch (const CMySQLDatabaseException&) {
    }
}

int32_t RM_STATUS::GetCode(uint32_t id)
{
    // Emptiness is the sole test, so a cache filled in part before an error stays in use until
    // LoadCache or ClearCache is called.
    if (StatusCache().empty())
        LoadCache();
    const auto& cache = StatusCache();
    const auto found = cache.find(id);
    return found == cache.end() ? -1 : found->second.m_code;
}

QString RM_STATUS::GetName(uint32_t id)
{
    // Answered before the cache is touched, so an unset status costs no query.
    if (id == kNotStored)
        return QStringLiteral("Не задан");
    if (StatusCache().empty())
        LoadCache();
    const auto& cache = StatusCache();
    const auto found = cache.find(id);
    return found == cache.end() ? QString() : found->second.m_name;
}

void RM_STATUS::GetGroupStatuses(RM_STRINGLIST& list, int32_t group)
{
    if (StatusCache().empty())
        LoadCache();
    for (const auto& [id, status] : StatusCache()) {
        if (status.m_group != group)
            continue;
        // GetCode reloads, and so clears, an empty map. That cannot happen inside this loop,
        // because the map holds at least the entry being visited.
        const int32_t code = GetCode(id);
        if (code == 12 || code == 14 || code == 20)
            continue;
        list.Add(id, status.m_name);
    }
}

void RM_STATUS::ClearCache()
{
    StatusCache().clear();
}

// ---- Technical notes -------------------------------------------------------------------------

QString RM_TECHNOTE::GetTableName() const
{
    return TableName(DbTable::TechNotes);
}

bool RM_TECHNOTE::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    WriteUInts(file, m_ids1);
    // The second text goes before the first; the reader relies on this order, as nothing in the
    // stream tells the two apart.
    WritePrefixedString(file, m_text2);
    WritePrefixedString(file, m_text1);
    WriteValue(file, uint32_t(m_values[2]));
    WriteUInts(file, m_ids2);
    return true;
}

bool RM_TECHNOTE::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    CUIntArray ids1;
    CUIntArray ids2;
    QString text1;
    QString text2;
    uint32_t value = 0;
    if (!ReadUInts(file, ids1) || !ReadText(file, text2) || !ReadText(file, text1) || !ReadValue(file, value))
        return false;
    if (version >= 1 && !ReadUInts(file, ids2))
        return false;
    m_ids1 = std::move(ids1);
    m_text2 = text2;
    m_text1 = text1;
    m_values[2] = int32_t(value);
    // Version 0 data carries no second list, so the record keeps the one it had, unlike the waste
    // codes, where absent lists become empty.
    if (version >= 1)
        m_ids2 = std::move(ids2);
    return true;
}

// ---- Blocked resources -----------------------------------------------------------------------

namespace {

void WriteLow16(ByteStream& file, const CUIntArray& values)
{
    // The count also limits the loop, so the field and the values behind it agree: 65537 values
    // are written as count 1 and one value, 65536 as count 0 and none.
    const uint16_t count = uint16_t(values.size());
    WriteValue(file, count);
    for (uint16_t i = 0; i < count; ++i)
        WriteValue(file, values[i]);
}

} // namespace

bool RM_USERBLOCKEDRESOURCE::Write(ByteStream& file) const
{
    // Written whatever m_form holds, so a record read from the older form is stored again with a
    // second list, even an empty one.
    const char version = '1';
    file.write(&version, 1);
    WriteLow16(file, m_ids1);
    WriteLow16(file, m_ids2);
    return true;
}

bool RM_USERBLOCKEDRESOURCE::Read(ByteStream& file)
{
    char version = 0;
    if (file.read(&version, 1) != 1 || (version != '0' && version != '1'))
        return false;
    CUIntArray ids1;
    CUIntArray ids2;
    // The 2 is the width of the count field in bytes, matching the 16-bit count that WriteLow16
    // puts down.
    if (!ReadUInts(file, ids1, 2))
        return false;
    if (version == '1' && !ReadUInts(file, ids2, 2))
        return false;
    m_ids1 = std::move(ids1);
    // For form "0" the local list is still empty, so this clears a second list left from before.
    m_ids2 = std::move(ids2);
    m_form = uint8_t(version - '0');
    return true;
}
