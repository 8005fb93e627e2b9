#pragma once
// Product specifications and what they are made of: specified values with their value types,
// value parameters, user calculation methods, user-defined value types (cached from
// "rm_uservalues"), generator parameters and per-operation yields; the comparison rule of
// value types, the unit catalogue and the conversion of a measured value into a unit.
//
// Blob readers of this file read in place: on false the record keeps what was read before the
// failing field (the stored form has no other recovery). Every count is checked against the
// bytes left before anything is allocated. Writers return false, having written at most a
// prefix, when a count does not fit its field; SaveToString then fails as a whole.
//
// Texts are QStrings; the stream writes them as code page 1251 bytes.
//
// Threads: user-interface thread only, no locks (the value-type cache included).

#include "dbmodel/CombinedDocument.h"
#include "dbmodel/ReferenceLists.h"
#include "framework/core/DateTime.h"
#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// ---- User methods ------------------------------------------------------------------------

struct RM_USERMETHODVAR {
    QString Text1;
    QString Text2;
};

// Blob 'V', version 1: variable count (uint32) and per variable its two texts, Flag, Text1,
// Text2, Number2; from version 1 Text3.
class RM_USERMETHOD : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t Number1 = -1;      // not stored
    std::vector<RM_USERMETHODVAR> Variables;
    QString Text1;
    QString Text2;
    QString Text3;
    int32_t Number2 = -1;
    uint8_t Flag = 0;
};

// ---- Specified values ----------------------------------------------------------------------

// The base of a specified value carries no fields.
struct RM_SPECVALUE_BASE {
};

struct RM_SPECVALUE_PAR_VALUE {
    uint32_t ParId = 0;
    QString Value;
};

// 24 raw bytes of the value blob: a word, 4 reserved bytes (written 0), two 64-bit values.
struct RM_SPECVALUE_BLOCKA {
    int32_t Value = 0;
    int64_t Value1 = 0;
    int64_t Value2 = 0;
};

// 24 raw bytes: a word, 4 reserved bytes (written 0), a double, 8 further bytes.
struct RM_SPECVALUE_BLOCKB {
    int32_t Value = 1;
    double Real = 0.33;
    uint64_t Tail = 0;
};

class RM_SPECVALUE : public RM_SPECVALUE_BASE, public RM_VERSIONEDFILE {
public:
    static constexpr int kMaxPoints = 255;   // the point count is one byte

    // groupEight 1 makes a value of group 8.
    explicit RM_SPECVALUE(int groupEight = 0);
    virtual ~RM_SPECVALUE() = default;
    RM_SPECVALUE(const RM_SPECVALUE&) = default;
    RM_SPECVALUE& operator=(const RM_SPECVALUE&) = default;

    // Blob 'V', version 8 (see the .cpp for the field order). False, nothing written, for more
    // than 255 points; false when the method's blob cannot be written.
    bool WriteSpecValue(ByteStream& file) const;
    // False on another tag, a version above 8, a short read or a failing method blob.
    bool ReadSpecValue(ByteStream& file);

    // The lowest kind of the value's group that is comparable with its effective kind (the
    // effective kind itself when none lower is).
    virtual uint16_t FindValueType() const;

    // Kind << 16 | Group: the key of the value-type cache.
    uint32_t TypeKey() const { return uint32_t(Kind) << 16 | Group; }

    int32_t Number1 = 0;
    uint16_t Group = 0;
    uint16_t Kind = 0;
    int64_t Number2 = 0;
    float Real1 = 25.0f;
    float Real2 = 25.0f;
    float CodedValue = 0.0f;
    float Real3 = 2.0f;
    QString Text1;
    QString Text2;
    QString Text3;
    int32_t Number3 = 0;
    int32_t Number4 = 0;       // not stored
    RM_SPECVALUE_BLOCKA BlockA;
    int32_t Number5 = 100;
    RM_SPECVALUE_BLOCKB BlockB;
    uint8_t Flag1 = 0;
    int32_t Number6 = 0;       // not stored
    std::vector<double> Points;
    std::vector<RM_SPECVALUE_PAR_VALUE> ParValues;
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    RM_USERMETHOD Method;
    int32_t RefId3 = -1;       // not stored
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
    uint8_t Flag4 = 1;
    uint8_t Flag5 = 0;         // not stored
};

// Writes count (uint32) and each value's blob; false when a value refuses.
bool WriteSpecValues(ByteStream& file, const std::vector<RM_SPECVALUE>& values);
// Resizes values to the stored count and reads each; false at the first failing value.
bool ReadSpecValues(ByteStream& file, std::vector<RM_SPECVALUE>& values);

// Whether two specified values may be compared: same group (group 11 also the same Kind),
// then equal effective kinds or kinds of one class of the group. Group 5's class {4-5} against
// {0, 4, 5} holds in that direction only.
bool AreValueTypesComparable(const RM_SPECVALUE& a, const RM_SPECVALUE& b);
// The class rule alone, on effective kinds.
bool AreKindsComparable(uint16_t group, uint16_t k1, uint16_t k2);

// ---- Value parameters ------------------------------------------------------------------------

// Blob 'V', version 0: Name, Text2, the choices joined with "," as one text. The reader splits
// that text on "," (an empty text gives no choices; a choice that held a comma comes back as
// two).
class RM_SPECVALUE_PAR : public RM_VERSIONEDFILE, public RM_STRUCTWITHDATA, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t Number1 = -1;
    int16_t Short1 = 0;
    int16_t Short2 = 0;
    QString Name;
    QString Text2;
    QString Text3;
    QStringList Choices;
    uint8_t Flag = 0;
};

struct RM_SPECVALUE_PAR_ARR {
    int32_t Number = 0;
    std::vector<RM_SPECVALUE_PAR> Pars;
    int16_t Short1 = 0;
    int16_t Short2 = 0;
};

// ---- User value types ------------------------------------------------------------------------

// A row of "rm_uservalues" (column 0 Id, column 1 this blob): tag 'V', version 0: Name,
// BaseKind, Group, Kind (uint16 each). It stands for the value type (Group, Kind) and behaves
// as the built-in kind BaseKind of that group.
class RM_USERSPECVALUE : public RM_VERSIONEDFILE, public RM_STRUCTWITHDATA {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // With entries cached and no reload: true at once. Otherwise empties the cache and reads
    // every row of "rm_uservalues"; a later row with the same Kind << 16 | Group replaces an
    // earlier one. A database error is swallowed (false, the rows read so far stay); with the
    // main database not open nothing is queried (false).
    static bool LoadCache(bool reload);
    // The BaseKind of the value's type when one is cached, else the value's own Kind. Loads
    // the cache first when it is empty.
    static uint16_t Find(const RM_SPECVALUE& value);
    static std::map<uint32_t, RM_USERSPECVALUE>& Cache();

    QString Name;
    int32_t Id = -1;
    uint16_t BaseKind = 0;
    uint16_t Group = 0;
    uint16_t Kind = 0;
};

// ---- Generator parameters --------------------------------------------------------------------

struct RM_GEN_PARAMETERS_ITEM {
    int32_t Kind = 0;
    CUIntArray Ids;
    QString Value;
    int32_t Number = 0;
};

// Blob 'V', version 0: item count; per item Kind, Number, Value, id count and ids. The reader
// appends the stored items to the array.
class RM_GEN_PARAMETERS : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // The reference value of the coded-value conversion: Value of the first item of kind 6
    // read with TextToDouble (either decimal separator); 0.0 without one, 5.0 for a negative
    // number.
    double ReferenceValue() const;

    std::vector<RM_GEN_PARAMETERS_ITEM> Items;
};

// ---- Operation yields --------------------------------------------------------------------------

struct RM_OPYIELD_PARAM {
    uint32_t Key = 0xFFFFFFFFu;
    int32_t Number = -1;
    double Real1 = 60.0;
    double Real2 = 1.0;
    double Real3 = 1.0;
    double Real4 = 0.0;     // not stored
    double Real5 = 0.0;     // not stored
};

// Blob 'V', version 1: entry count; per entry Key, Number, Real1..Real3, in ascending key
// order; then Date (9-byte form) and Text. The reader empties the map first and reads Date and
// Text from version 1.
class RM_OPYIELD_ARR : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t Number = -1;    // not stored
    CDateTime Date;
    QString Text;
    uint8_t Flag = 0;       // not stored
    std::map<uint32_t, RM_OPYIELD_PARAM> Params;
};

// ---- Specifications -----------------------------------------------------------------------------

// The version RM_SPEC writes (12) and the newest it reads.
extern int g_specVersion;

// A product specification of "rm_specs". Its blob holds the values, the document markers and
// the children but neither the documents themselves nor GenParameters and Yields: Documents
// must be filled before Read (the markers set their flags), and GenParameters before a Write
// of data read from version 4 or lower (the coded-value conversion reads it).
class RM_SPEC : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    RM_SPEC() = default;
    // Every member; the owned specification deep-copied; Documents as the list copies (use
    // counts raised).
    RM_SPEC(const RM_SPEC& other);
    RM_SPEC& operator=(const RM_SPEC& other);
    ~RM_SPEC() override = default;

    QString GetTableName() const override;
    // With OldValueEncoding set the values are written with their coded values converted
    // (the record itself keeps them, so every write gives the same bytes). False when a value
    // refuses or a count does not fit.
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // x as the coded-value conversion writes it against reference r.
    static float ConvertCodedValue(float x, double reference);

    RM_USERBLOCKEDRESOURCE Blocked;
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    int32_t RefId3 = -1;
    int32_t RefId4 = -1;
    QString Text1;
    QString Text2;
    QString Text3;
    QString Text4;
    QString Text5;
    QString Text6;
    QString Text7;
    int32_t Number1 = 0;
    int32_t Number2 = 0;
    std::unique_ptr<RM_SPEC> OwnedSpec;
    int32_t Number3 = 0;
    int32_t Number4 = 0;
    std::vector<RM_SPECVALUE> Values;
    RM_COMBINEDDOCUMENTLIST Documents;
    std::vector<RM_SPEC> Children;
    QStringList Lines;
    RM_OPYIELD_ARR Yields;
    double Real1 = -1.0;
    double Real2 = -1.0;
    double Real3 = 0.0;
    double Real4 = 1.0;
    int32_t Number5 = 0;
    float Real5 = -1.0f;
    int32_t Number6 = 0;
    int32_t Number7 = -1;
    uint8_t Byte1 = 6;
    RM_GEN_PARAMETERS GenParameters;
    uint8_t Byte2 = 0;
    uint8_t OldValueEncoding = 0;
    uint8_t Byte3 = 0;
};

// ---- Units ----------------------------------------------------------------------------------------

struct RM_UNIT {
    int Code;
    const char* Name;        // English (UTF-8)
    const char* NameRu;      // Russian (UTF-8)
    int Exponent;
    int Relative;            // 1 for the relative units named by a power of ten
};

// The catalogue in its fourteen groups' order.
const std::vector<RM_UNIT>& UnitCatalogue();
// The entry of a code, or null.
const RM_UNIT* FindUnit(int code);

// v, a measured value in its base unit, shown in unit code; nominal is the nominal frequency
// in MHz for the relative deviations. Codes without a formula (97 and 122 among them) and
// codes outside the catalogue return v.
double ConvertValueByUnit(double v, int code, double nominal);

namespace dbmodel {
// The polynomial approximation of the error function (maximum error about 1.5e-7; erf(0) is
// about 1e-9). Kept out of the global namespace, where it would hide the C library's.
double erf(double x);
} // namespace dbmodel
