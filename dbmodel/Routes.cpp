/*
 * Saves and loads routes as version-tagged binary records and completes route steps with catalogue
 * data from MySQL. A subtype embeds steps, rules and condition sets, a step embeds values and an
 * inputs block, and a nested failure travels up to the parent as false. Writers emit one fixed
 * layout while readers branch on the stored version, so both sides of a pair must keep the same
 * field order. Reading a step looks its operation up in a process-wide cache and queries the
 * database on a miss. Once a whole list of steps is in, missing and duplicate route numbers are
 * replaced.
 */
#include "dbmodel/Routes.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "framework/db/MySQLRecordset.h"

using dbmodel::ReadAs;
using dbmodel::ReadText;
using dbmodel::ReadUInts;
using dbmodel::WriteUInts;

// ---- Inputs ----------------------------------------------------------------------------------

void RM_ROUTEINPUT::ResetStatuses(bool withStatus20)
{
    StatusIds.clear();
    // A scratch list that collects ids with names. Only the ids are kept, and adding status 20
    // first puts it ahead of the group's statuses.
    RM_STRINGLIST list;
    if (withStatus20)
        list.Add(20, RM_STATUS::GetName(20));
    RM_STATUS::GetGroupStatuses(list, 2);
    for (const RM_STRINGWITHID& item : list.m_items)
        StatusIds.push_back(item.id);
}

bool RM_ROUTEINPUT::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteValue(file, uint8_t(Kind));
    WritePrefixedString(file, Name);
    WriteStringArray(file, Texts);
    WriteUInts(file, StatusIds);
    WriteValue(file, Number1);
    return true;
}

bool RM_ROUTEINPUT::Read(ByteStream& file)
{
    int version = 1;
    uint8_t kind = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, kind) || !ReadText(file, Name)
        || !ReadStringArray(file, Texts) || !ReadUInts(file, StatusIds))
        return false;
    Kind = kind;
    // A version 0 record ends before Number1, so reading on would consume bytes of whatever
    // follows; Number1 then keeps its current value.
    return version < 1 || ReadAs(file, Number1);
}

bool RM_ROUTEINPUTBLOCK::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteValue(file, Flag1);
    WriteValue(file, Flag2);
    // Flag3 goes before Number in the bytes although the struct declares it after; Read follows
    // this byte order, not the declaration.
    WriteValue(file, Flag3);
    WriteValue(file, Number);
    WriteCount(file, qint64(Inputs.size()));
    for (const RM_ROUTEINPUT& input : Inputs) {
        // Bytes already written stay in the stream on failure, so the caller has to discard the
        // whole record, as ValuesBlob does.
        if (!input.Write(file))
            return false;
    }
    return true;
}

bool RM_ROUTEINPUTBLOCK::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version) || !ReadAs(file, Flag1) || !ReadAs(file, Flag2) || !ReadAs(file, Flag3)
        || !ReadAs(file, Number) || !ReadCount(file, count, 4, 15))
        return false;
    Inputs.resize(count);
    for (RM_ROUTEINPUT& input : Inputs) {
        if (!input.Read(file))
            return false;
    }
    return true;
}

// ---- The operation catalogue -------------------------------------------------------------------

RM_ROUTEDESCR::RM_ROUTEDESCR()
{
    // This runs for each default-constructed description, route steps in a resized vector
    // included. Testing the shared list's count first keeps that cheap once the list is filled.
    RM_DATABASEIDLIST& centres = WorkingCentreList();
    if (centres.GetCount() == 0 && g_mainDatabase.IsOpen())
        LoadFromDB(centres, TableName(DbTable::WorkingCentres), QStringLiteral("name"), QStringLiteral("Id"));
}

QString RM_ROUTEDESCR::GetTableName() const
{
    return TableName(DbTable::Routes);
}

// The map is created on the first call and shared by all steps. Inserting into a std::map does not
// move existing entries, so pointers to them stay valid while other operations are added.
std::map<uint32_t, RM_ROUTEDESCR>& RM_ROUTEDESCR::Cache()
{
    static std::map<uint32_t, RM_ROUTEDESCR> cache;
    return cache;
}

bool RM_ROUTEDESCR::Load(uint32_t id)
{
    try {
        CMySQLRecordset rows;
        if (!rows.Open(BuildSelect(QStringLiteral("*"), id, QString())))
            return false;
        // Without a row the object stays as it was and the result is still true. RM_ROUTE::Read
        // relies on this to cache a missing operation instead of querying it again.
        if (!rows.IsEOF())
            LoadFromRecordset(rows);
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

void RM_ROUTEDESCR::LoadFromRecordset(const CMySQLRecordset& rows)
{
    // Clears leftovers first, because columns skipped below keep their defaults. On a route step
    // only this base part is reset; step fields such as RouteNum are untouched.
    RM_ROUTEDESCR::operator=(RM_ROUTEDESCR());
    CMySQLDBVariant value;
    // Each call overwrites the shared value variable, so its result must be taken before the next
    // column is fetched.
    auto textOrNa = [&](int16_t column) {
        rows.GetFieldValue(column, value);
        return value.IsNull() ? QStringLiteral("n/a") : value.ToString();
    };
    Id = uint32_t(rows.GetFieldLong(0));
    Number = int16_t(rows.GetFieldLong(1));
    Name = rows.GetFieldText(2);
    Text1 = textOrNa(3);
    Text2 = textOrNa(4);
    Text3 = textOrNa(5);
    rows.GetFieldValue(6, value);
    if (!value.IsNull())
        ParseCombinedDocumentList(Documents, value.ToString(), false);
    rows.GetFieldValue(7, value);
    // The driver's value may be text or binary, and text is turned back into bytes as UTF-8. The
    // result is ignored on purpose of the row: a bad blob empties the values but the remaining
    // columns are still read.
    ReadValuesBlob(value.Type() == DBVT_STRING ? value.String().toUtf8() : value.Binary());
    RefId1 = rows.GetFieldLong(8);
    RefId2 = rows.GetFieldLong(9);
    // Pairs columns 10 to 12 with the three figures by index: i = 2 reads column 12 into
    // Yield.Real3.
    double* const yields[] = {&Yield.Real1, &Yield.Real2, &Yield.Real3};
    for (int16_t i = 0; i < 3; ++i) {
        rows.GetFieldValue(int16_t(10 + i), value);
        // The numeric type depends on the column's value, so three are accepted. Any other type,
        // NULL included, leaves the default from the reset above.
        if (value.Type() == DBVT_DOUBLE)
            *yields[i] = value.Double();
        else if (value.Type() == DBVT_SINGLE)
            *yields[i] = value.Single();
        else if (value.Type() == DBVT_LONG)
            *yields[i] = value.Long();
    }
}

// Expects the layout ValuesBlob writes. Old contents are dropped before the emptiness test, so an
// empty blob also clears them while returning false.
bool RM_ROUTEDESCR::ReadValuesBlob(const QByteArray& bytes)
{
    Values.clear();
    InputBlock = RM_ROUTEINPUTBLOCK();
    if (bytes.isEmpty())
        return false;
    MemoryStream file(bytes);
    int version = 0;
    if (ReadVersionTag(file, version) && ReadSpecValues(file, Values) && InputBlock.Read(file))
        return true;
    // A failure in the inputs block comes after Values has been filled, so both are cleared again
    // and no half-read state remains.
    Values.clear();
    InputBlock = RM_ROUTEINPUTBLOCK();
    return false;
}

// Builds the blob in memory and returns it only when complete. A part that returns false or a
// stream that throws FileError gives an empty array, never a truncated blob.
QByteArray RM_ROUTEDESCR::ValuesBlob() const
{
    MemoryStream file;
    try {
        if (!WriteVersionTag(file, 0) || !WriteSpecValues(file, Values) || !InputBlock.Write(file))
            return QByteArray();
    } catch (const FileError&) {
        return QByteArray();
    }
    return file.data();
}

// ---- Route steps ------------------------------------------------------------------------------

bool RM_ROUTE::Write(ByteStream& file) const
{
    return WriteNumbered(file, RouteNum);
}

bool RM_ROUTE::WriteNumbered(ByteStream& file, int32_t routeNum) const
{
    // The first tag versions the step, the second the operation part inside it. Read checks them
    // separately, and only the step's version decides about RouteNum and Text5.
    if (!WriteVersionTag(file, 2) || !WriteVersionTag(file, 0))
        return false;
    WriteValue(file, Id);
    WriteValue(file, Number);
    WritePrefixedString(file, Text1);
    WritePrefixedString(file, Text2);
    WritePrefixedString(file, Text3);
    WritePrefixedString(file, Text4);
    QString documents;
    // The flag must match the one given to ParseCombinedDocumentList in Read; the catalogue column
    // uses false there instead.
    FormatCombinedDocumentList(Documents, documents, true);
    WritePrefixedString(file, documents);
    if (!WriteSpecValues(file, Values) || !InputBlock.Write(file))
        return false;
    WriteValue(file, Number1);
    WriteValue(file, RefId3);
    WriteValue(file, RefId4);
    WriteValue(file, Number2);
    WritePrefixedString(file, Text6);
    WriteValue(file, Flag1);
    WriteValue(file, routeNum);
    WritePrefixedString(file, Text5);
    return true;
}

bool RM_ROUTE::Read(ByteStream& file)
{
    int version = 2;
    if (!ReadVersionTag(file, version))
        return false;
    int partVersion = 0;
    QString documents;
    if (!ReadVersionTag(file, partVersion) || !ReadAs(file, Id) || !ReadAs(file, Number) || !ReadText(file, Text1)
        || !ReadText(file, Text2) || !ReadText(file, Text3) || !ReadText(file, Text4) || !ReadText(file, documents))
        return false;
    ParseCombinedDocumentList(Documents, documents, true);
    if (!ReadSpecValues(file, Values) || !InputBlock.Read(file))
        return false;

    // The catalogue gives the operation's name, number and ids; a load that ran is cached,
    // also without a row, so each operation Id is queried once per run.
    std::map<uint32_t, RM_ROUTEDESCR>& cache = Cache();
    auto found = cache.find(Id);
    RM_ROUTEDESCR loaded;
    // The fallback is a description in its constructed state. If the query fails it is used for
    // this step but not cached, so the next step with this Id tries again.
    const RM_ROUTEDESCR* description = &loaded;
    if (found != cache.end()) {
        description = &found->second;
    } else if (loaded.Load(Id)) {
        description = &cache.insert_or_assign(Id, loaded).first->second;
    }
    // These four replace what the step held, including the Number just read from the bytes, which
    // still had to be consumed to reach the next field. The step's own texts, documents and values
    // stay.
    Name = description->Name;
    Number = description->Number;
    RefId1 = description->RefId1;
    RefId2 = description->RefId2;

    if (!ReadAs(file, Number1) || !ReadAs(file, RefId3) || !ReadAs(file, RefId4) || !ReadAs(file, Number2)
        || !ReadText(file, Text6) || !ReadAs(file, Flag1))
        return false;
    // A version 0 step has no number; a freshly constructed one keeps -1, which
    // NormaliseRouteNumbers takes as unnumbered.
    if (version >= 1 && !ReadAs(file, RouteNum))
        return false;
    return version < 2 || ReadText(file, Text5);
}

// As unsigned, -1 would be the highest value of all and has to be skipped. For example 3, -1, 7
// gives 7.
int32_t LargestRouteNumber(const std::vector<int32_t>& numbers)
{
    uint32_t largest = 0;
    for (int32_t number : numbers) {
        if (number != -1 && uint32_t(number) > largest)
            largest = uint32_t(number);
    }
    return int32_t(largest);
}

namespace {

// The first holder of a number keeps it and later ones move. The maximum is recomputed for each
// duplicate, so new numbers do not collide with each other: 2, 5, 2, 2 becomes 2, 5, 6, 7.
void RenumberDuplicatesIn(std::vector<int32_t>& numbers)
{
    for (size_t i = 0; i < numbers.size(); ++i) {
        for (size_t j = i + 1; j < numbers.size(); ++j) {
            if (numbers[j] == numbers[i])
                numbers[j] = LargestRouteNumber(numbers) + 1;
        }
    }
}

std::vector<int32_t> NumbersOf(const std::vector<RM_ROUTE>& routes)
{
    std::vector<int32_t> numbers;
    numbers.reserve(routes.size());
    for (const RM_ROUTE& route : routes)
        numbers.push_back(route.RouteNum);
    return numbers;
}

} // namespace

// Works on a copy of the numbers and changes only RouteNum; the steps keep their places in the
// vector. For example 4, -1, 4 becomes 4, 5, 4 after filling and 4, 5, 6 after the duplicate pass.
void NormaliseRouteNumbers(std::vector<RM_ROUTE>& routes)
{
    std::vector<int32_t> numbers = NumbersOf(routes);
    // Must be determined before the -1 entries are filled. Two steps at -1 are first filled with 1
    // and 2, and testing afterwards would keep those instead of numbering from 0.
    bool anyNumbered = false;
    for (int32_t number : numbers)
        anyNumbered = anyNumbered || (number != 0 && number != -1);
    for (int32_t& number : numbers) {
        // Each filled number counts towards the next maximum, so 7, -1, -1 becomes 7, 8, 9.
        if (number == -1)
            number = LargestRouteNumber(numbers) + 1;
    }
    if (!anyNumbered) {
        for (size_t i = 0; i < numbers.size(); ++i)
            numbers[i] = int32_t(i);
    }
    RenumberDuplicatesIn(numbers);
    for (size_t i = 0; i < routes.size(); ++i)
        routes[i].RouteNum = numbers[i];
}

// A lone -1 is left for the reader to number, but a second one counts as a duplicate: -1, -1, 4
// becomes -1, 5, 4.
std::vector<int32_t> RenumberDuplicates(const std::vector<RM_ROUTE>& routes)
{
    std::vector<int32_t> numbers = NumbersOf(routes);
    RenumberDuplicatesIn(numbers);
    return numbers;
}

bool WriteRoutes(ByteStream& file, const std::vector<RM_ROUTE>& routes)
{
    // Computed for the whole list up front and matched to the steps by index; the steps in memory
    // keep their own numbers.
    const std::vector<int32_t> numbers = RenumberDuplicates(routes);
    WriteCount(file, qint64(routes.size()));
    for (size_t i = 0; i < routes.size(); ++i) {
        if (!routes[i].WriteNumbered(file, numbers[i]))
            return false;
    }
    return true;
}

bool ReadRoutes(ByteStream& file, std::vector<RM_ROUTE>& routes)
{
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 40))
        return false;
    routes.resize(count);
    for (RM_ROUTE& route : routes) {
        if (!route.Read(file))
            return false;
    }
    // Needs the full list, since the maximum and the duplicates depend on all steps. A failed step
    // returns earlier and leaves the numbers as read.
    NormaliseRouteNumbers(routes);
    return true;
}

// ---- Rules and route maps ----------------------------------------------------------------------

bool RM_ROUTE_RULES::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteCount(file, qint64(Rearranges.size()));
    for (const RM_ROUTE_REARRANGE& entry : Rearranges) {
        WriteValue(file, entry.RefId1);
        WriteValue(file, entry.RefId2);
    }
    WriteCount(file, qint64(Conditions.size()));
    for (const RM_ROUTE_CONDITION& entry : Conditions) {
        WriteValue(file, entry.RefId1);
        WriteValue(file, entry.RefId2);
        WriteValue(file, entry.Flag);
    }
    return true;
}

bool RM_ROUTE_RULES::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    // The size passed with each count equals the stored entry: 4 + 4 = 8 bytes for a rearrange
    // entry, and 4 + 4 + 1 = 9 for a condition below.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 8))
        return false;
    Rearranges.resize(count);
    for (RM_ROUTE_REARRANGE& entry : Rearranges) {
        if (!ReadAs(file, entry.RefId1) || !ReadAs(file, entry.RefId2))
            return false;
    }
    if (!ReadCount(file, count, 4, 9))
        return false;
    Conditions.resize(count);
    for (RM_ROUTE_CONDITION& entry : Conditions) {
        if (!ReadAs(file, entry.RefId1) || !ReadAs(file, entry.RefId2) || !ReadAs(file, entry.Flag))
            return false;
    }
    return true;
}

QString RM_MSK::GetTableName() const
{
    return TableName(DbTable::Msk);
}

bool RM_MSK::Write(ByteStream& file) const
{
    // The chain stops at the first failure and fixes the byte order. Texts, Number and Yields are
    // not part of this record.
    return WriteVersionTag(file, 1) && WriteRoutes(file, Routes) && Rules.Write(file);
}

bool RM_MSK::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version) || !ReadRoutes(file, Routes))
        return false;
    return version < 1 || Rules.Read(file);
}

// ---- Condition sets -----------------------------------------------------------------------------

bool RM_CONDITIONS::Write(ByteStream& file) const
{
    // All counts are checked before the first byte is written, so a refusal here leaves the stream
    // untouched. The item count has one byte, so a condition with 300 items is refused.
    if (!CountFitsField(qint64(Conditions.size()), 2))
        return false;
    for (const RM_CONDITION& condition : Conditions) {
        if (!CountFitsField(qint64(condition.Items.size()), 1))
            return false;
    }
    // This record uses the '#' tag, and Read has to pass the same constant.
    if (!WriteVersionTag(file, 0, kVersionTagHash))
        return false;
    WritePrefixedString(file, Name);
    WriteCount(file, qint64(Conditions.size()), 2);
    for (const RM_CONDITION& condition : Conditions) {
        WritePrefixedString(file, condition.Name);
        WriteCount(file, qint64(condition.Items.size()), 1);
        for (const RM_CONDITIONITEM& item : condition.Items) {
            if (!item.Value.WriteSpecValue(file))
                return false;
            WriteValue(file, item.Flag);
        }
    }
    return true;
}

bool RM_CONDITIONS::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    if (!ReadVersionTag(file, version, kVersionTagHash) || !ReadText(file, Name) || !ReadCount(file, count, 2, 5))
        return false;
    Conditions.resize(count);
    for (RM_CONDITION& condition : Conditions) {
        uint32_t items = 0;
        if (!ReadText(file, condition.Name) || !ReadCount(file, items, 1, 64))
            return false;
        condition.Items.resize(items);
        for (RM_CONDITIONITEM& item : condition.Items) {
            if (!item.Value.ReadSpecValue(file) || !ReadAs(file, item.Flag))
                return false;
        }
    }
    return true;
}

// ---- Selected generator content -------------------------------------------------------------------

bool RM_GEN_CONTENT_SELECTED_ARRAY::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 2))
        return false;
    WriteCount(file, qint64(Entries.size()));
    for (const RM_GEN_CONTENT_SELECTED& entry : Entries) {
        WriteCount(file, qint64(entry.Items.size()));
        for (const RM_GEN_CONTENT_SELECTED_ITEM& item : entry.Items) {
            WriteValue(file, item.RefId1);
            WriteValue(file, item.RefId2);
            WriteValue(file, item.RefId3);
            WriteValue(file, item.RefId4);
            WritePrefixedString(file, item.Text2);
        }
        WriteValue(file, entry.RefId);
    }
    return true;
}

bool RM_GEN_CONTENT_SELECTED_ARRAY::Read(ByteStream& file)
{
    int version = 2;
    if (!ReadVersionTag(file, version))
        return false;
    // Stays 1 for versions 0 and 1, which store no entry count, so the loop below serves both
    // layouts.
    uint32_t count = 1;
    if (version >= 2) {
        if (!ReadCount(file, count, 4, 4))
            return false;
    } else {
        uint8_t skipped = 0;
        if (!ReadValue(file, skipped))
            return false;
    }
    Entries.resize(count);
    for (RM_GEN_CONTENT_SELECTED& entry : Entries) {
        uint32_t items = 0;
        if (!ReadCount(file, items, 4, 20))
            return false;
        entry.Items.resize(items);
        for (RM_GEN_CONTENT_SELECTED_ITEM& item : entry.Items) {
            if (!ReadAs(file, item.RefId1) || !ReadAs(file, item.RefId2) || !ReadAs(file, item.RefId3)
                || !ReadAs(file, item.RefId4) || !ReadText(file, item.Text2))
                return false;
        }
        if (version >= 1 && !ReadAs(file, entry.RefId))
            return false;
        // Set explicitly because resize can keep an entry from an earlier read, whose RefId would
        // otherwise survive.
        if (version < 1)
            entry.RefId = -1;
    }
    return true;
}

// ---- Subtypes -----------------------------------------------------------------------------------

QString RM_SUBTYPE::GetTableName() const
{
    return TableName(DbTable::Subtypes);
}

bool RM_SUBTYPE::Write(ByteStream& file) const
{
    // Checked before the tag so that too many sets write nothing. Each set checks its own counts
    // only later, when part of this record is already out.
    if (!CountFitsField(qint64(ConditionSets.size()), 1))
        return false;
    if (!WriteVersionTag(file, 8))
        return false;
    // The 4-byte float and the zero after it fill the 8-byte slot; Read consumes both halves and
    // keeps only the float.
    WriteValue(file, float(Real4));
    WriteValue(file, uint32_t(0));
    WriteValue(file, Number3);
    // The route map is not stored as a nested RM_MSK record. Its steps go here, Text2 and Text3
    // further down and the rules at the very end, without that class's own tag.
    if (!WriteRoutes(file, Route.Routes) || !WriteSpecValues(file, Values))
        return false;
    WriteValue(file, Number4);
    WritePrefixedString(file, Text7);
    // A placeholder that Read consumes and drops; leaving it out would shift the fields after it
    // by four bytes.
    WriteValue(file, uint32_t(0));
    WritePrefixedString(file, Text3);
    WritePrefixedString(file, Route.Text2);
    WritePrefixedString(file, Route.Text3);
    WriteCount(file, qint64(Components.size()));
    for (const RM_SUBTYPECOMPONENT& component : Components) {
        WriteValue(file, component.RefId1);
        WriteValue(file, component.RefId2);
        WriteValue(file, component.Number);
        WriteValue(file, component.Flag);
    }
    WritePrefixedString(file, Text8);
    if (!Blocked.Write(file))
        return false;
    WriteValue(file, Real2);
    WriteValue(file, Byte1);
    WriteValue(file, Short1);
    WriteCount(file, qint64(ConditionSets.size()), 1);
    for (const RM_CONDITIONS& set : ConditionSets) {
        if (!set.Write(file))
            return false;
    }
    WriteValue(file, Real6);
    return Route.Rules.Write(file);
}

bool RM_SUBTYPE::Read(ByteStream& file)
{
    // The accepted limit is above the version 8 that Write stores. Each block below is guarded by
    // the version that added it, so a version 5 record stops after Short1 and the later fields
    // keep their values.
    int version = 20;
    if (!ReadVersionTag(file, version))
        return false;
    float real4 = 0;
    uint32_t slotRest = 0;
    if (!ReadValue(file, real4) || !ReadValue(file, slotRest))
        return false;
    Real4 = real4;
    uint32_t reserved = 0;
    if (!ReadAs(file, Number3) || !ReadRoutes(file, Route.Routes) || !ReadSpecValues(file, Values)
        || !ReadAs(file, Number4) || !ReadText(file, Text7) || !ReadValue(file, reserved) || !ReadText(file, Text3)
        || !ReadText(file, Route.Text2) || !ReadText(file, Route.Text3))
        return false;
    if (version >= 1) {
        uint32_t count = 0;
        if (!ReadCount(file, count, 4, 13))
            return false;
        Components.resize(count);
        for (RM_SUBTYPECOMPONENT& component : Components) {
            if (!ReadAs(file, component.RefId1) || !ReadAs(file, component.RefId2) || !ReadAs(file, component.Number)
                || !ReadAs(file, component.Flag))
                return false;
        }
    }
    if (version >= 2 && !ReadText(file, Text8))
        return false;
    if (version >= 3 && !Blocked.Read(file))
        return false;
    if (version >= 4) {
        if (!ReadAs(file, Real2) || !ReadAs(file, Byte1))
            return false;
    } else {
        // Older records have no Real2. Real1 is not in the bytes either, so the copy takes what
        // the object held when Read was called.
        Real2 = Real1;
    }
    if (version >= 5 && !ReadAs(file, Short1))
        return false;
    // The set count has one byte, as in Write, and each set then reads its own tag and wider
    // condition count.
    if (version >= 6) {
        uint32_t count = 0;
        if (!ReadCount(file, count, 1, 7))
            return false;
        ConditionSets.resize(count);
        for (RM_CONDITIONS& set : ConditionSets) {
            if (!set.Read(file))
                return false;
        }
    }
    if (version >= 7 && !ReadAs(file, Real6))
        return false;
    // The rules joined the layout at version 8, hence their place behind Real6, far from the steps
    // they belong to.
    return version < 8 || Route.Rules.Read(file);
}
