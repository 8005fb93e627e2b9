/*
 * Stores product specifications and their parts as versioned blobs, decides which specified values
 * may be compared, and converts measured values into catalogue units. RM_SPEC::Write and Read are
 * the widest path: they pass through the value list to each value and its method's blob, then
 * recurse into the children. A field's place in a writer must match its place in the reader, and
 * the readers test the stored version before taking later additions. Comparison first maps a
 * value's kind through a static cache that is filled from the database on demand.
 */
#include "dbmodel/Specifications.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"
#include "framework/db/MySQLRecordset.h"

#include <cmath>

using dbmodel::ReadAs;
using dbmodel::ReadText;

// ---- User methods ------------------------------------------------------------------------

QString RM_USERMETHOD::GetTableName() const
{
    return TableName(DbTable::UserMethods);
}

bool RM_USERMETHOD::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteCount(file, qint64(Variables.size()));
    for (const RM_USERMETHODVAR& variable : Variables) {
        WritePrefixedString(file, variable.Text1);
        WritePrefixedString(file, variable.Text2);
    }
    WriteValue(file, Flag);
    WritePrefixedString(file, Text1);
    WritePrefixedString(file, Text2);
    WriteValue(file, Number2);
    WritePrefixedString(file, Text3);
    return true;
}

// Reads the fields in the order Write puts them out. A version 0 blob ends before Text3, which
// then keeps the value it had before the call.
bool RM_USERMETHOD::Read(ByteStream& file)
{
    // The version goes in as the newest one accepted and comes back as the one stored in the blob.
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    uint32_t count = 0;
    // The 4 is the width of the count field and the 8 the least one entry takes, two empty texts
    // with their length prefixes, so an impossible count is refused before the vector is sized.
    if (!ReadCount(file, count, 4, 8))
        return false;
    std::vector<RM_USERMETHODVAR> variables(count);
    for (RM_USERMETHODVAR& variable : variables) {
        if (!ReadText(file, variable.Text1) || !ReadText(file, variable.Text2))
            return false;
    }
    // The list is built aside and moved in only once complete, so a read that fails among the
    // variables leaves the earlier ones in place.
    Variables = std::move(variables);
    if (!ReadAs(file, Flag) || !ReadText(file, Text1) || !ReadText(file, Text2) || !ReadAs(file, Number2))
        return false;
    return version < 1 || ReadText(file, Text3);
}

// ---- Specified values ----------------------------------------------------------------------

RM_SPECVALUE::RM_SPECVALUE(int groupEight)
{
    // The argument is a code, not a truth value: with anything but 1 the group stays 0.
    if (groupEight == 1)
        Group = 8;
}

// Tag 'V' 8: Group, Kind, Real1, Real2, CodedValue, Number1, Number2, Text1, Number3, BlockA,
// Flag2, Flag3; from 1 the points (count byte, doubles); from 2 the parameter values (uint32
// count, per entry id and text); from 3 Flag4; from 4 Real3; from 5 Flag1, Number5, BlockB;
// from 6 Text2; from 7 Text3; from 8 RefId1, RefId2 and the method's blob.
bool RM_SPECVALUE::WriteSpecValue(ByteStream& file) const
{
    if (!CountFitsField(qint64(Points.size()), 1))
        return false;
    if (!WriteVersionTag(file, 8))
        return false;
    WriteValue(file, Group);
    WriteValue(file, Kind);
    WriteValue(file, Real1);
    WriteValue(file, Real2);
    WriteValue(file, CodedValue);
    WriteValue(file, Number1);
    WriteValue(file, Number2);
    WritePrefixedString(file, Text1);
    WriteValue(file, Number3);
    WriteValue(file, BlockA.Value);
    // The reserved word keeps the block at 24 bytes, 4 + 4 + 8 + 8, and ReadSpecValue steps over
    // it. Without it the rest of the blob would shift by four bytes.
    WriteValue(file, uint32_t(0));
    WriteValue(file, BlockA.Value1);
    WriteValue(file, BlockA.Value2);
    WriteValue(file, Flag2);
    WriteValue(file, Flag3);
    WriteCount(file, qint64(Points.size()), 1);
    for (double point : Points)
        WriteValue(file, point);
    WriteCount(file, qint64(ParValues.size()));
    for (const RM_SPECVALUE_PAR_VALUE& value : ParValues) {
        WriteValue(file, value.ParId);
        WritePrefixedString(file, value.Value);
    }
    WriteValue(file, Flag4);
    WriteValue(file, Real3);
    WriteValue(file, Flag1);
    WriteValue(file, Number5);
    WriteValue(file, BlockB.Value);
    WriteValue(file, uint32_t(0));
    WriteValue(file, BlockB.Real);
    WriteValue(file, BlockB.Tail);
    WritePrefixedString(file, Text2);
    WritePrefixedString(file, Text3);
    WriteValue(file, RefId1);
    WriteValue(file, RefId2);
    // The method writes its own tag and version, so its layout can grow without a new version of
    // the value blob.
    return Method.Write(file);
}

bool RM_SPECVALUE::ReadSpecValue(ByteStream& file)
{
    int version = 8;
    if (!ReadVersionTag(file, version))
        return false;
    // Takes the reserved word of both blocks; its content is dropped and not checked.
    uint32_t reserved = 0;
    if (!ReadAs(file, Group) || !ReadAs(file, Kind) || !ReadAs(file, Real1) || !ReadAs(file, Real2)
        || !ReadAs(file, CodedValue) || !ReadAs(file, Number1) || !ReadAs(file, Number2) || !ReadText(file, Text1)
        || !ReadAs(file, Number3) || !ReadAs(file, BlockA.Value) || !ReadValue(file, reserved)
        || !ReadAs(file, BlockA.Value1) || !ReadAs(file, BlockA.Value2) || !ReadAs(file, Flag2)
        || !ReadAs(file, Flag3))
        return false;
    // From here on each group of fields exists only from its version. Fields missing in an older
    // blob keep what the object held, which for a new value are the member defaults, such as Flag4
    // 1 and Real3 2.0.
    if (version >= 1) {
        uint32_t count = 0;
        if (!ReadCount(file, count, 1, 8))
            return false;
        std::vector<double> points(count);
        for (double& point : points) {
            if (!ReadValue(file, point))
                return false;
        }
        // As with the parameter values below, the member changes only after the whole list was
        // read.
        Points = std::move(points);
    }
    if (version >= 2) {
        uint32_t count = 0;
        if (!ReadCount(file, count, 4, 8))
            return false;
        std::vector<RM_SPECVALUE_PAR_VALUE> values(count);
        for (RM_SPECVALUE_PAR_VALUE& value : values) {
            if (!ReadValue(file, value.ParId) || !ReadText(file, value.Value))
                return false;
        }
        ParValues = std::move(values);
    }
    if (version >= 3 && !ReadAs(file, Flag4))
        return false;
    if (version >= 4 && !ReadAs(file, Real3))
        return false;
    if (version >= 5) {
        if (!ReadAs(file, Flag1) || !ReadAs(file, Number5) || !ReadAs(file, BlockB.Value)
            || !ReadValue(file, reserved) || !ReadAs(file, BlockB.Real) || !ReadAs(file, BlockB.Tail))
            return false;
    }
    if (version >= 6 && !ReadText(file, Text2))
        return false;
    if (version >= 7 && !ReadText(file, Text3))
        return false;
    if (version >= 8) {
        if (!ReadAs(file, RefId1) || !ReadAs(file, RefId2) || !Method.Read(file))
            return false;
    }
    return true;
}

// Steps down from the effective kind to 0 and lets each comparable kind overwrite the result, so
// the lowest one remains. With no user types cached, group 0 kind 5 meets 4 and then 3 and gives
// 3. This value stays on the left of the comparison, which matters in group 5: kind 4 gives 0
// there.
uint16_t RM_SPECVALUE::FindValueType() const
{
    uint16_t result = RM_USERSPECVALUE::Find(*this);
    // The counter is an int because an unsigned one would wrap at 0 and never end the loop. An
    // effective kind of 0 skips the loop.
    for (int kind = int(result) - 1; kind >= 0; --kind) {
        RM_SPECVALUE probe;
        probe.Group = Group;
        probe.Kind = uint16_t(kind);
        if (AreValueTypesComparable(*this, probe))
            result = uint16_t(kind);
    }
    return result;
}

bool WriteSpecValues(ByteStream& file, const std::vector<RM_SPECVALUE>& values)
{
    WriteCount(file, qint64(values.size()));
    for (const RM_SPECVALUE& value : values) {
        if (!value.WriteSpecValue(file))
            return false;
    }
    return true;
}

bool ReadSpecValues(ByteStream& file, std::vector<RM_SPECVALUE>& values)
{
    uint32_t count = 0;
    // A value blob takes at least its tag and 61 bytes of fixed fields.
    if (!ReadCount(file, count, 4, 63))
        return false;
    // resize keeps elements that are already there, so an old blob read into a used vector leaves
    // its missing fields at their earlier values.
    values.resize(count);
    for (RM_SPECVALUE& value : values) {
        if (!value.ReadSpecValue(file))
            return false;
    }
    return true;
}

namespace {

// Both ends belong to the range.
struct KindRange {
    uint16_t from;
    uint16_t to;
};

bool InClass(std::initializer_list<KindRange> ranges, uint16_t kind)
{
    for (const KindRange& range : ranges) {
        if (kind >= range.from && kind <= range.to)
            return true;
    }
    return false;
}

// One class may consist of several ranges, and both kinds have to fall into the same class, though
// not into the same range.
bool SameClass(const std::vector<std::initializer_list<KindRange>>& classes, uint16_t k1, uint16_t k2)
{
    for (const auto& ranges : classes) {
        if (InClass(ranges, k1) && InClass(ranges, k2))
            return true;
    }
    return false;
}

} // namespace

bool AreKindsComparable(uint16_t group, uint16_t k1, uint16_t k2)
{
    // Equal kinds are settled first, so this holds for kinds outside the classes and for groups
    // that have none.
    if (k1 == k2)
        return true;
    switch (group) {
    case 0:
        // Kinds 7 and 33 compare, as 6-8 and 32-38 form one class with 50-54; 2 and 3 do not. Kind
        // 9 is in no class and matches only itself.
        return SameClass({{{0, 2}}, {{3, 5}}, {{6, 8}, {32, 38}, {50, 54}}, {{10, 12}, {25, 31}}, {{19, 24}}, {{60, 61}}},
                         k1, k2);
    case 2:
        return SameClass({{{0, 2}, {15, 16}}, {{3, 4}}, {{5, 7}}}, k1, k2);
    case 3:
        return SameClass({{{0, 4}}}, k1, k2);
    case 4:
        return SameClass({{{0, 3}, {7, 12}}}, k1, k2);
    case 5:
        // The second class is one-way: a kind of 4-5 on the left takes 0, 4 or 5 on the right.
        return SameClass({{{1, 3}}}, k1, k2) || (k1 >= 4 && k1 <= 5 && (k2 == 0 || k2 == 4 || k2 == 5));
    case 6:
        // Group 6 is one single class: its kinds all compare with each other.
        return true;
    default:
        return false;
    }
}

// Both sides go through the user-type cache before the class rule. If group 0 kind 100 is cached
// with BaseKind 4, it compares with kind 3, since 3-5 is a class. Keep the argument order when
// calling, because group 5 is not symmetric.
bool AreValueTypesComparable(const RM_SPECVALUE& a, const RM_SPECVALUE& b)
{
    if (a.Group != b.Group)
        return false;
    // Group 11 compares the kinds as stored, before the mapping, so two user types with the same
    // BaseKind still differ here.
    if (a.Group == 11 && a.Kind != b.Kind)
        return false;
    return AreKindsComparable(a.Group, RM_USERSPECVALUE::Find(a), RM_USERSPECVALUE::Find(b));
}

// ---- Value parameters ------------------------------------------------------------------------

QString RM_SPECVALUE_PAR::GetTableName() const
{
    return TableName(DbTable::SpecValuePars);
}

bool RM_SPECVALUE_PAR::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WritePrefixedString(file, Name);
    WritePrefixedString(file, Text2);
    WritePrefixedString(file, Choices.join(QLatin1Char(',')));
    return true;
}

bool RM_SPECVALUE_PAR::Read(ByteStream& file)
{
    int version = 0;
    QString choices;
    if (!ReadVersionTag(file, version) || !ReadText(file, Name) || !ReadText(file, Text2) || !ReadText(file, choices))
        return false;
    // Splitting an empty text would give a list with one empty choice, hence the separate case. A
    // list holding just one empty choice therefore comes back empty.
    Choices = choices.isEmpty() ? QStringList() : choices.split(QLatin1Char(','));
    return true;
}

// ---- User value types ------------------------------------------------------------------------

bool RM_USERSPECVALUE::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    // Id is not part of the blob; LoadCache takes it from the row's first column.
    WritePrefixedString(file, Name);
    WriteValue(file, BaseKind);
    WriteValue(file, Group);
    WriteValue(file, Kind);
    return true;
}

bool RM_USERSPECVALUE::Read(ByteStream& file)
{
    int version = 0;
    return ReadVersionTag(file, version) && ReadText(file, Name) && ReadAs(file, BaseKind) && ReadAs(file, Group)
        && ReadAs(file, Kind);
}

std::map<uint32_t, RM_USERSPECVALUE>& RM_USERSPECVALUE::Cache()
{
    // A function-local static is built on the first call, so the map exists whenever it is asked
    // for, whatever the order of static initialisation.
    static std::map<uint32_t, RM_USERSPECVALUE> cache;
    return cache;
}

bool RM_USERSPECVALUE::LoadCache(bool reload)
{
    std::map<uint32_t, RM_USERSPECVALUE>& cache = Cache();
    // Emptiness is the only sign of a cache not yet loaded, so after a failed load or with an
    // empty table the next call tries again.
    if (!cache.empty() && !reload)
        return true;
    // Emptied before the connection is tested, so after a failed reload no old mapping answers and
    // Find falls back to the values' own kinds.
    cache.clear();
    // A closed connection would only add a "DB not opened" line per lookup.
    if (!g_mainDatabase.IsOpen())
        return false;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(QStringLiteral("SELECT * FROM %1").arg(TableName(DbTable::UserValues))))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            RM_USERSPECVALUE value;
            value.Id = rows.GetFieldLong(0);
            CMySQLDBVariant blob;
            rows.GetFieldValue(1, blob);
            // The column can arrive as text or as binary, while LoadFromString takes bytes, so
            // text is turned into UTF-8 first.
            const QByteArray bytes = blob.Type() == DBVT_STRING ? blob.String().toUtf8() : blob.Binary();
            value.LoadFromString(bytes);
            // The key must be formed exactly as in RM_SPECVALUE::TypeKey or Find would miss the
            // row. Kind 3 in group 2 gives 0x00030002, that is 196610.
            cache[uint32_t(value.Kind) << 16 | value.Group] = value;
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}

// Maps once only: the BaseKind found is returned without being looked up in its turn. The result
// of LoadCache is ignored on purpose of the fallback, since without an entry the value's own Kind
// is the answer.
uint16_t RM_USERSPECVALUE::Find(const RM_SPECVALUE& value)
{
    LoadCache(false);
    const auto& cache = Cache();
    const auto found = cache.find(value.TypeKey());
    return found != cache.end() ? found->second.BaseKind : value.Kind;
}

// ---- Generator parameters --------------------------------------------------------------------

bool RM_GEN_PARAMETERS::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteCount(file, qint64(Items.size()));
    for (const RM_GEN_PARAMETERS_ITEM& item : Items) {
        WriteValue(file, item.Kind);
        WriteValue(file, item.Number);
        WritePrefixedString(file, item.Value);
        dbmodel::WriteUInts(file, item.Ids);
    }
    return true;
}

bool RM_GEN_PARAMETERS::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    // 16 bytes is the least an item takes: Kind, Number, the length of an empty text and the count
    // of an empty id list.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 16))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        RM_GEN_PARAMETERS_ITEM item;
        if (!ReadAs(file, item.Kind) || !ReadAs(file, item.Number) || !ReadText(file, item.Value)
            || !dbmodel::ReadUInts(file, item.Ids))
            return false;
        // Items go in one by one, so when a later item fails the complete ones before it stay in
        // the array.
        Items.push_back(std::move(item));
    }
    return true;
}

double RM_GEN_PARAMETERS::ReferenceValue() const
{
    for (const RM_GEN_PARAMETERS_ITEM& item : Items) {
        if (item.Kind == 6) {
            const double value = TextToDouble(item.Value);
            // Only a negative number is replaced; a zero is returned as it is and acts like a
            // missing item.
            return value < 0 ? 5.0 : value;
        }
    }
    // With a reference of 0.0 the comparisons against it in ConvertCodedValue cannot match,
    // because that function returns for 0 beforehand.
    return 0.0;
}

// ---- Operation yields --------------------------------------------------------------------------

bool RM_OPYIELD_ARR::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 1))
        return false;
    WriteCount(file, qint64(Params.size()));
    // The entry's own Key is written, not the key of the map, and Read files the entry under it.
    // The two must agree for the map to come back the same.
    for (const auto& [key, param] : Params) {
        WriteValue(file, param.Key);
        WriteValue(file, param.Number);
        WriteValue(file, param.Real1);
        WriteValue(file, param.Real2);
        WriteValue(file, param.Real3);
    }
    Date.Write(file);
    WritePrefixedString(file, Text);
    return true;
}

bool RM_OPYIELD_ARR::Read(ByteStream& file)
{
    int version = 1;
    if (!ReadVersionTag(file, version))
        return false;
    // Emptied only after the tag was accepted, so a foreign blob leaves the entries alone.
    Params.clear();
    uint32_t count = 0;
    if (!ReadCount(file, count, 4, 32))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        RM_OPYIELD_PARAM param;
        if (!ReadAs(file, param.Key) || !ReadAs(file, param.Number) || !ReadAs(file, param.Real1)
            || !ReadAs(file, param.Real2) || !ReadAs(file, param.Real3))
            return false;
        // Of two stored entries with the same key the later one stays. Real4 and Real5 are not in
        // the blob and start at 0.0.
        Params[param.Key] = param;
    }
    if (version >= 1) {
        // Clears the earlier date before the stored one is read. A version 0 blob does not get
        // here, and Date and Text then keep their values.
        Date.SetStatus(CDateTime::null);
        if (!Date.Read(file) || !ReadText(file, Text))
            return false;
    }
    return true;
}

// ---- Specifications -----------------------------------------------------------------------------

int g_specVersion = 12;

// The bases are copied here and the members start at their defaults, among them a null OwnedSpec;
// the assignment then does the rest, so the member list is kept in one place.
RM_SPEC::RM_SPEC(const RM_SPEC& other)
    : RM_STRUCTWITHDATA(other), RM_VERSIONEDFILE(other), DB_ELEMENT(other)
{
    *this = other;
}

// Written out by hand because the unique_ptr rules out a generated copy. A new member has to be
// added to this list, or copies lose it without a word from the compiler.
RM_SPEC& RM_SPEC::operator=(const RM_SPEC& other)
{
    if (this == &other)
        return *this;
    DB_ELEMENT::operator=(other);
    Blocked = other.Blocked;
    RefId1 = other.RefId1;
    RefId2 = other.RefId2;
    RefId3 = other.RefId3;
    RefId4 = other.RefId4;
    Text1 = other.Text1;
    Text2 = other.Text2;
    Text3 = other.Text3;
    Text4 = other.Text4;
    Text5 = other.Text5;
    Text6 = other.Text6;
    Text7 = other.Text7;
    Number1 = other.Number1;
    Number2 = other.Number2;
    // Three cases: the source owns none, so ours is dropped; only the source owns one, so a copy
    // is made; both own one, so ours is overwritten in place and keeps its address. The copy
    // recurses down the chain of owned specifications.
    if (!other.OwnedSpec)
        OwnedSpec.reset();
    else if (!OwnedSpec)
        OwnedSpec = std::make_unique<RM_SPEC>(*other.OwnedSpec);
    else
        *OwnedSpec = *other.OwnedSpec;
    Number3 = other.Number3;
    Number4 = other.Number4;
    Values = other.Values;
    Documents = other.Documents;
    Children = other.Children;
    Lines = other.Lines;
    Yields = other.Yields;
    Real1 = other.Real1;
    Real2 = other.Real2;
    Real3 = other.Real3;
    Real4 = other.Real4;
    Number5 = other.Number5;
    Real5 = other.Real5;
    Number6 = other.Number6;
    Number7 = other.Number7;
    Byte1 = other.Byte1;
    GenParameters = other.GenParameters;
    Byte2 = other.Byte2;
    OldValueEncoding = other.OldValueEncoding;
    Byte3 = other.Byte3;
    return *this;
}

QString RM_SPEC::GetTableName() const
{
    return TableName(DbTable::Specs);
}

// Turns a value equal to the reference into -1 and one equal to half of it into -0.5. With
// reference 5.0, 2.5 gives -0.5, 5.0 gives -1.0 and 7.0 stays 7.0. The codes 0, -0.5, -1, -2 and
// -3 map to themselves, so for references that are not negative, as ReferenceValue returns them,
// converting twice changes nothing more.
float RM_SPEC::ConvertCodedValue(float x, double reference)
{
    // The stored value is a float: the reference is compared at that precision.
    if (x == 0.0f)
        return 0.0f;
    if (x == -0.5f || x == float(0.5 * reference))
        return -0.5f;
    if (x == -1.0f || x == float(reference))
        return -1.0f;
    if (x == -2.0f)
        return -2.0f;
    if (x == -3.0f)
        return -3.0f;
    return x;
}

namespace {

// Writes the list positions of the documents whose chosen flag is set, in ascending order. Flags
// at entries 0 and 3 give the count 2, then 0 and 3. Empty handles are skipped but still count as
// a position.
void WriteMarkers(ByteStream& file, const RM_COMBINEDDOCUMENTLIST& documents, bool second)
{
    std::vector<uint32_t> positions;
    for (int i = 0; i < documents.GetSize(); ++i) {
        const RM_COMBINEDDOCUMENT* handle = documents.m_items[size_t(i)];
        const RM_BASEDOC* document = handle ? handle->m_document.get() : nullptr;
        if (document && (second ? document->m_secondReferenceFlag : document->m_referenceFlag))
            positions.push_back(uint32_t(i));
    }
    WriteCount(file, qint64(positions.size()));
    for (uint32_t position : positions)
        WriteValue(file, position);
}

bool ReadMarkers(ByteStream& file, CUIntArray& markers)
{
    return dbmodel::ReadUInts(file, markers);
}

// Version 4-9 lists hold document Ids, later ones positions in the list; bytes are only set.
void ApplyMarkers(RM_COMBINEDDOCUMENTLIST& documents, const CUIntArray& markers, bool positions, bool second)
{
    // The conditional yields the chosen flag itself, so one assignment serves both.
    auto mark = [second](RM_COMBINEDDOCUMENT* handle) {
        if (handle && handle->m_document)
            (second ? handle->m_document->m_secondReferenceFlag : handle->m_document->m_referenceFlag) = 1;
    };
    if (positions) {
        for (uint32_t position : markers) {
            // WriteMarkers stores positions in ascending order, so after the first one past the
            // end the rest lie beyond it too. This happens when Documents is shorter than it was
            // at writing.
            if (position >= uint32_t(documents.GetSize()))
                break;
            mark(documents.m_items[position]);
        }
        return;
    }
    // The documents form the outer loop so that several with the same Id are all marked.
    for (RM_COMBINEDDOCUMENT* handle : documents.m_items) {
        if (!handle || !handle->m_document)
            continue;
        for (uint32_t id : markers) {
            if (id == handle->m_document->GetId()) {
                mark(handle);
                break;
            }
        }
    }
}

} // namespace

bool RM_SPEC::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, g_specVersion))
        return false;
    if (OldValueEncoding) {
        const double reference = GenParameters.ReferenceValue();
        // The conversion works on a copy because the method is const and the record keeps its
        // stored values.
        std::vector<RM_SPECVALUE> converted = Values;
        for (RM_SPECVALUE& value : converted)
            value.CodedValue = ConvertCodedValue(value.CodedValue, reference);
        if (!WriteSpecValues(file, converted))
            return false;
    } else if (!WriteSpecValues(file, Values)) {
        return false;
    }
    WriteValue(file, Number5);
    WriteValue(file, Byte2);
    WriteValue(file, Number6);
    WritePrefixedString(file, Text3);
    // The line count is a two-byte field. A longer list is cut to its first 65535 lines, whereas
    // too many points in a value make the write fail.
    const QStringList lines = Lines.size() > 0xFFFF ? Lines.mid(0, 0xFFFF) : Lines;
    WriteStringArray(file, lines, 2);
    WritePrefixedString(file, Text5);
    // The order of the two lists tells them apart: first the reference flags, then the second
    // reference flags.
    WriteMarkers(file, Documents, false);
    WriteMarkers(file, Documents, true);
    WriteValue(file, Real5);
    if (!Blocked.Write(file))
        return false;
    WriteValue(file, RefId2);
    WriteValue(file, RefId3);
    WriteCount(file, qint64(Children.size()));
    for (const RM_SPEC& child : Children) {
        if (!child.Write(file))
            return false;
    }
    WriteValue(file, Number4);
    WritePrefixedString(file, Text7);
    WriteValue(file, Real1);
    WriteValue(file, Real2);
    WriteValue(file, Real3);
    WriteValue(file, Number7);
    WriteValue(file, Byte1);
    // A child's Text1 is not in its own blob, so the parent appends the texts in the order of
    // Children. Standing at the very end, they leave the layout of version 11 before them
    // unchanged.
    for (const RM_SPEC& child : Children)
        WritePrefixedString(file, child.Text1);
    return true;
}

bool RM_SPEC::Read(ByteStream& file)
{
    int version = g_specVersion;
    if (!ReadVersionTag(file, version))
        return false;
    // Only noted here, not converted: the reference comes from GenParameters, which is not in this
    // blob and may be filled later. Write does the conversion.
    if (version < 5)
        OldValueEncoding = 1;
    if (!ReadSpecValues(file, Values) || !ReadAs(file, Number5))
        return false;
    if (version >= 1 && !ReadAs(file, Byte2))
        return false;
    if (version >= 2 && (!ReadAs(file, Number6) || !ReadText(file, Text3)))
        return false;
    if (version >= 3) {
        QStringList lines;
        if (!ReadStringArray(file, lines, 2))
            return false;
        Lines = lines;
    }
    if (version >= 4) {
        CUIntArray markersA;
        CUIntArray markersB;
        if (!ReadText(file, Text5) || !ReadMarkers(file, markersA) || !ReadMarkers(file, markersB))
            return false;
        ApplyMarkers(Documents, markersA, version >= 10, false);
        ApplyMarkers(Documents, markersB, version >= 10, true);
    }
    if (version >= 5 && !ReadAs(file, Real5))
        return false;
    if (version >= 6 && !Blocked.Read(file))
        return false;
    if (version >= 7) {
        uint32_t count = 0;
        if (!ReadAs(file, RefId2) || !ReadAs(file, RefId3) || !ReadCount(file, count, 4, 6))
            return false;
        // Each child carries its own tag and is read by this same method, with its own version
        // deciding its fields.
        Children.resize(count);
        for (RM_SPEC& child : Children) {
            if (!child.Read(file))
                return false;
        }
    }
    if (version >= 8 && !ReadAs(file, Number4))
        return false;
    if (version >= 9 && !ReadText(file, Text7))
        return false;
    // These fields begin with version 11. Older blobs get them set explicitly, since the member
    // default would not do: Real3 starts at 0.0 in a new object but has to be -1.0 here.
    if (version <= 10) {
        Real1 = Real2 = Real3 = -1.0;
        Number7 = -1;
        Byte1 = 6;
    } else {
        if (!ReadAs(file, Real1) || !ReadAs(file, Real2) || !ReadAs(file, Real3) || !ReadAs(file, Number7)
            || !ReadAs(file, Byte1))
            return false;
        // A Real2 of -1.0 counts as not given and takes over Real1: 0.8 and -1.0 become 0.8 and
        // 0.8. If both are -1.0 they stay so.
        if (Real1 != -1.0 && Real2 == -1.0)
            Real2 = Real1;
    }
    if (version >= 12) {
        // The texts come without a count of their own; the children read above supply it.
        for (RM_SPEC& child : Children) {
            if (!ReadText(file, child.Text1))
                return false;
        }
    }
    return true;
}

// ---- Units ----------------------------------------------------------------------------------------

const std::vector<RM_UNIT>& UnitCatalogue()
{
    // Built once, on the first call, and constant from then on, so pointers to its rows and names
    // stay valid. The codes have gaps, so a code is not an index.
    static const std::vector<RM_UNIT> catalogue = [] {
        std::vector<RM_UNIT> units = {
            {0, "V", "В", 0, 0}, {1, "mV", "мВ", 0, 0}, {2, "dBm", "дБм", 0, 0},
            {10, "e-10", "e-10", -10, 1}, {11, "e-11", "e-11", -11, 1}, {12, "ppb", "ppb", 0, 0},
            {13, "ppm", "ppm", 0, 0}, {14, "Hz", "Hz", 0, 0}, {15, "e-7", "e-7", -7, 1}, {16, "e-8", "e-8", -8, 1},
            {17, "Hz", "Гц", 0, 0}, {18, "e-6", "e-6", -6, 1}, {19, "e-9", "e-9", -9, 1},
            {20, "e-12", "e-12", -12, 1}, {21, "kHz", "кГц", 0, 0}, {22, "MHz", "МГц", 0, 0},
            {23, "GHz", "ГГц", 0, 0},
            {30, "A", "А", 0, 0}, {31, "mA", "мА", 0, 0}, {32, "mkA", "мкА", 0, 0},
            {40, "unit", "ед.", 0, 0}, {41, "%", "%", 0, 0},
        };
        // Names of the generated rows live as long as the catalogue.
        static std::vector<QByteArray> names;
        // The loops below add 84 names, 13 + 3 + 2 for each of the 34 ageing rows, so the vector
        // does not have to grow while they are added.
        names.reserve(128);
        auto name = [](const QString& text) {
            names.push_back(text.toUtf8());
            return names.back().constData();
        };
        // Gives codes 42 to 54 for e-1 to e-13; ConvertValueByUnit recovers the exponent as code -
        // 41.
        for (int n = 1; n <= 13; ++n) {
            const char* text = name(QStringLiteral("e-%1").arg(n));
            units.push_back({41 + n, text, text, -n, 1});
        }
        // Gives codes 55 to 57 for e+1 to e+3, with the exponent recovered there as code - 54.
        for (int n = 1; n <= 3; ++n) {
            const char* text = name(QStringLiteral("e+%1").arg(n));
            units.push_back({54 + n, text, text, n, 1});
        }
        const std::vector<RM_UNIT> time = {{90, "c", "c", 0, 0},     {91, "мин", "мин", 0, 0}, {92, "час.", "час.", 0, 0},
                                           {93, "пс", "пс", 0, 0},   {94, "нс", "нс", 0, 0},   {95, "мкс", "мкс", 0, 0},
                                           {96, "мс", "мс", 0, 0},   {97, "дн.", "дн.", 0, 0}, {120, "Ohm", "Ом", 0, 0},
                                           {121, "kOhm", "кОм", 0, 0}, {122, "MOhm", "МОм", 0, 0}, {130, "dB", "дБ", 0, 0},
                                           {150, "ppb/year", "ppb/год", 0, 0}, {151, "ppb/day", "ppb/день", 0, 0}};
        units.insert(units.end(), time.begin(), time.end());
        // The ageing rows: first code, the English and Russian period, exponents from..to.
        struct Ageing {
            int first;
            const char* en;
            const char* ru;
            int from;
            int to;
        };
        const Ageing ageing[] = {{152, "year", "год", 5, 10},      {158, "day", "день", 5, 10},
                                 {164, "10years", "10лет", 5, 9},  {169, "15years", "15лет", 5, 9},
                                 {174, "30days", "30дней", 5, 10}, {180, "day", "день", 11, 11},
                                 {181, "25years", "25лет", 5, 9}};
        for (const Ageing& row : ageing) {
            // Codes run on from the row's first while the exponent grows: 152 is e-5/year and 157
            // is e-10/year. The e-11/day unit has its own row because code 164 is already taken.
            // The case lists in ConvertValueByUnit repeat these numbers and must follow a change
            // here.
            for (int n = row.from; n <= row.to; ++n) {
                units.push_back({row.first + n - row.from, name(QStringLiteral("e-%1/%2").arg(n).arg(QLatin1String(row.en))),
                                 name(QStringLiteral("e-%1/%2").arg(n).arg(QString::fromUtf8(row.ru))), -n, 1});
            }
        }
        const std::vector<RM_UNIT> rest = {
            {200, "F", "Ф", 0, 0},     {201, "mcF", "мкФ", 0, 0}, {202, "nF", "нФ", 0, 0},   {203, "pF", "пФ", 0, 0},
            {300, "H", "Гн", 0, 0},    {301, "mcH", "мкГн", 0, 0}, {310, "°C", "°C", 0, 0}, {320, " ", " ", 0, 0},
            {330, "°", "°", 0, 0},     {331, "rad", "рад", 0, 0}, {350, "W", "Вт", 0, 0},    {351, "mW", "мВт", 0, 0},
        };
        units.insert(units.end(), rest.begin(), rest.end());
        return units;
    }();
    return catalogue;
}

const RM_UNIT* FindUnit(int code)
{
    for (const RM_UNIT& unit : UnitCatalogue()) {
        if (unit.Code == code)
            return &unit;
    }
    return nullptr;
}

double ConvertValueByUnit(double v, int code, double nominal)
{
    // The relative deviation of v in Hz from the nominal in MHz. With v 10000001 and nominal 10 it
    // is 1e-7, which code 13 shows as 0.1 ppm and code 12 as 100 ppb. Codes that do not use it are
    // unaffected by a nominal of 0.
    const double d = v / (nominal * 1000000.0) - 1.0;
    switch (code) {
    case 1: case 31: case 96: case 351:
        return v * 1000.0;
    case 2:
        // A v whose square is 0.05 gives 0 dBm, and v 0 gives minus infinity. The sign of v is
        // lost in the square.
        return 10.0 * std::log10(v * v / 0.05);
    // The ageing codes share the scale of the plain ones: the period is part of the unit's name
    // and does not enter the number.
    case 10: case 157: case 163: case 179:
        return d * 1e10;
    case 11: case 180:
        return d * 1e11;
    case 12: case 19: case 150: case 151: case 156: case 162: case 168: case 173: case 178: case 185:
        return d * 1e9;
    case 13: case 18: case 153: case 159: case 165: case 170: case 175: case 182:
        return d * 1e6;
    case 15: case 154: case 160: case 166: case 171: case 176: case 183:
        return d * 1e7;
    case 16: case 155: case 161: case 167: case 172: case 177: case 184:
        return d * 1e8;
    case 152: case 158: case 164: case 169: case 174: case 181:
        return d * 1e5;
    case 20:
        return d * 1e12;
    case 17:
        // The offset from the nominal frequency in Hz, 1 for v 10000001 and nominal 10. Code 14 is
        // also named Hz but has no case and returns v itself.
        return v - nominal * 1000000.0;
    case 21: case 121:
        return v / 1000.0;
    case 22:
        return v / 1000000.0;
    case 23:
        return v / 1e9;
    case 32: case 95: case 201: case 301:
        return v * 1000000.0;
    case 41:
        return v * 100.0;
    case 91:
        return v / 60.0;
    case 92:
        return v / 3600.0;
    case 93: case 203:
        return v * 1e12;
    case 94: case 202:
        return v * 1e9;
    case 330:
        // v is taken in radians here; code 331, the radian, returns it unchanged.
        return v * 57.2957763671875;
    default:
        break;
    }
    // These powers of ten scale v itself, not the deviation: 0.002 in code 44 (e-3) gives 2, and
    // 500 in code 56 (e+2) gives 5.
    if (code >= 42 && code <= 54)
        return v * std::pow(10.0, code - 41);
    if (code >= 55 && code <= 57)
        return v / std::pow(10.0, code - 54);
    return v;
}

double dbmodel::erf(double x)
{
    // Works on the absolute value and restores the sign at the end, as the error function is odd.
    const double a = std::fabs(x);
    const double t = 1.0 / (1.0 + 0.3275911 * a);
    // At x 0 both t and the exponential are 1 and the coefficients add up to 0.999999999, which
    // leaves the 1e-9. For large x the exponential vanishes and the result tends to 1.
    const double y = 1.0
        - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))))
            * std::exp(-a * a);
    return x < 0 ? -y : y;
}
