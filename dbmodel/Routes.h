#pragma once
// Routes of product subtypes: the operation catalogue of "rm_routes" (read by column position,
// cached by Id), route steps that refer to it, route maps with their rules, condition sets,
// the selected generator content, subtype components and the subtype record itself.
//
// Blob readers read in place (on false the record keeps what was read before the failing
// field). A nested record whose tag does not fit fails its parent: its bytes cannot be
// skipped, so reading on would take them for the parent's later fields.
//
// Route numbering: RouteNum orders the steps of a route map and must be unique; readers
// number the steps after reading them (NormaliseRouteNumbers) and writers renumber duplicates
// in the bytes they write.
//
// Threads: user-interface thread only, no locks (the catalogue cache included).

#include "dbmodel/CombinedDocument.h"
#include "dbmodel/ReferenceLists.h"
#include "dbmodel/Specifications.h"
#include "framework/core/DateTime.h"
#include "framework/core/RecordStream.h"
#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

class CMySQLRecordset;

// ---- Inputs ----------------------------------------------------------------------------------

// Tag 'V', version 1: Kind (low byte), Name, Texts (uint32 count), StatusIds (uint32 count);
// from version 1 Number1. Only these are stored.
class RM_ROUTEINPUT : public RM_VERSIONEDFILE {
public:
    virtual ~RM_ROUTEINPUT() = default;

    // StatusIds become status 20 (withStatus20) followed by the statuses of group 2 in
    // ascending Id order (codes 12, 14 and 20 of the group left out).
    virtual void ResetStatuses(bool withStatus20);

    bool Write(ByteStream& file) const;
    bool Read(ByteStream& file);

    QString Name;
    QStringList Texts;
    CUIntArray StatusIds;
    int32_t RefId1 = -1;
    QString Text1;
    QString Text2;
    QString Text3;
    CDateTime Date;
    int32_t Number1 = 0;
    int32_t Number2 = 0;
    int32_t Number3 = 0;
    int32_t Number4 = 0;
    int32_t Number5 = 0;
    int32_t Number6 = 0;
    uint16_t Kind = 0;
};

// Tag 'V', version 0: Flag1, Flag2, Flag3, Number, input count, each input's record. An input
// that fails to read fails the block.
struct RM_ROUTEINPUTBLOCK {
    bool Write(ByteStream& file) const;
    bool Read(ByteStream& file);

    uint8_t Flag1 = 1;
    uint8_t Flag2 = 0;
    int32_t Number = 1;
    uint8_t Flag3 = 1;
    std::vector<RM_ROUTEINPUT> Inputs;
};

// ---- The operation catalogue -------------------------------------------------------------------

// One operation of "rm_routes". Columns: 0 Id, 1 Number, 2 Name, 3-5 Text1-Text3 (NULL reads
// "n/a"), 6 the document handle list, 7 the blob of values and inputs (tag 'V', version 0:
// value count and values, then the inputs block), 8-9 RefId1-RefId2 (NULL -1), 10-12 the
// yield figures (NULL keeps 60.0, 1.0, 1.0).
class RM_ROUTEDESCR : public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    // Fills the working-centre list when it is empty and the main database is open (an empty
    // table is queried again by the next construction); a closed database queries nothing.
    RM_ROUTEDESCR();

    QString GetTableName() const override;

    // Runs the catalogue's SELECT for id and reads a row when one comes back. True when the
    // query ran (with or without a row); false on a database error or a closed database,
    // silently.
    bool Load(uint32_t id);
    // Resets to the constructed state and reads the current row's 13 columns.
    void LoadFromRecordset(const CMySQLRecordset& rows);

    // The column 7 blob; an empty or unreadable blob leaves Values and InputBlock empty.
    bool ReadValuesBlob(const QByteArray& bytes);
    QByteArray ValuesBlob() const;

    // The descriptions read so far, a missing operation in its constructed state.
    static std::map<uint32_t, RM_ROUTEDESCR>& Cache();

    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    int16_t Number = 0;
    QString Name;
    QString Text1;
    QString Text2;
    QString Text3;
    QString Text4;
    RM_COMBINEDDOCUMENTLIST Documents;
    std::vector<RM_SPECVALUE> Values;
    RM_ROUTEINPUTBLOCK InputBlock;
    RM_OPYIELD_PARAM Yield;
};

// ---- Route steps ------------------------------------------------------------------------------

// A step. Tag 'V', version 2: the operation part (tag 'V', version 0: Id, Number, Text1-Text4,
// the document list as text with flags, the values, the inputs block), then Number1, RefId3,
// RefId4, Number2, Text6, Flag1; from 1 RouteNum; from 2 Text5. Name, RefId1, RefId2 and Yield
// come from the catalogue when the step is read (one query per operation Id and run).
class RM_ROUTE : public RM_ROUTEDESCR {
public:
    bool Write(ByteStream& file) const;
    bool Read(ByteStream& file);
    // Write with another RouteNum in the bytes (the writers' renumbering).
    bool WriteNumbered(ByteStream& file, int32_t routeNum) const;

    int32_t Number1 = 0;
    int32_t RefId3 = -1;
    int32_t RefId4 = -1;
    int32_t Number2 = 0;
    int32_t Number3 = 1;    // not stored
    int32_t RouteNum = -1;
    QString Text5;
    uint8_t Flag1 = 1;
    uint8_t Flag2 = 255;    // not stored
    uint8_t Flag3 = 0;      // not stored
    QString Text6;
};

// After reading: steps at -1 take the largest number + 1; without any number other than 0
// and -1 the steps are numbered 0, 1, 2 ... in order; then duplicates take the largest + 1.
void NormaliseRouteNumbers(std::vector<RM_ROUTE>& routes);
// The numbers a writer stores: duplicates renumbered to the largest + 1, nothing else.
std::vector<int32_t> RenumberDuplicates(const std::vector<RM_ROUTE>& routes);
// The largest RouteNum compared as unsigned, -1 left out; 0 when there is none.
int32_t LargestRouteNumber(const std::vector<int32_t>& numbers);

// Steps with their renumbered RouteNum; read: resize, each step, NormaliseRouteNumbers.
bool WriteRoutes(ByteStream& file, const std::vector<RM_ROUTE>& routes);
bool ReadRoutes(ByteStream& file, std::vector<RM_ROUTE>& routes);

// ---- Rules and route maps ----------------------------------------------------------------------

struct RM_ROUTE_REARRANGE {
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
};

struct RM_ROUTE_CONDITION {
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    uint8_t Flag = 0;
};

// Tag 'V', version 0: rearrange count and entries, condition count and entries.
class RM_ROUTE_RULES : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<RM_ROUTE_REARRANGE> Rearranges;
    std::vector<RM_ROUTE_CONDITION> Conditions;
};

// Tag 'V', version 1: step count and steps; from 1 the Rules.
class RM_MSK : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    QString Text1;
    QString Text2;
    QString Text3;
    QString Text4;
    std::vector<RM_ROUTE> Routes;
    RM_OPYIELD_ARR Yields;
    int32_t Number = 0;
    RM_ROUTE_RULES Rules;
};

// ---- Condition sets -----------------------------------------------------------------------------

struct RM_CONDITIONITEM {
    RM_SPECVALUE Value;
    uint8_t Flag = 0;
};

struct RM_CONDITION {
    QString Name;
    std::vector<RM_CONDITIONITEM> Items;
};

// Tag '#', version 0: Name; condition count (16 bits); per condition its Name, item count
// (one byte), per item the value's blob and Flag. Write refuses (false) counts that do not
// fit.
class RM_CONDITIONS : public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const;
    bool Read(ByteStream& file);

    int32_t Number = 0;     // not stored
    QString Name;
    std::vector<RM_CONDITION> Conditions;
};

// ---- Selected generator content -------------------------------------------------------------------

struct RM_GEN_CONTENT_SELECTED_ITEM {
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    int32_t RefId3 = -1;
    int32_t RefId4 = -1;
    QString Text1;          // not stored
    QString Text2;
};

struct RM_GEN_CONTENT_SELECTED {
    std::vector<RM_GEN_CONTENT_SELECTED_ITEM> Items;
    int32_t RefId = -1;
};

// Tag 'V', version 2: entry count; per entry item count, items (RefId1-RefId4, Text2), RefId.
// Versions 0 and 1 hold one entry behind a skipped byte; its RefId from version 1.
class RM_GEN_CONTENT_SELECTED_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<RM_GEN_CONTENT_SELECTED> Entries;
};

// ---- Subtypes -----------------------------------------------------------------------------------

struct RM_SUBTYPECOMPONENT {
    int32_t RefId1 = 0;
    int32_t RefId2 = 0;
    int32_t Number = 0;
    uint64_t Reserved = 0;  // not stored
    uint8_t Flag = 0;
};

// Written at version 8, read up to 20. Real4 travels as a float in an 8-byte slot, so it keeps
// only float precision across a save.
class RM_SUBTYPE : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    RM_USERBLOCKEDRESOURCE Blocked;
    RM_MSK Route;
    RM_GEN_PARAMETERS GenParameters;
    double Real1 = -1.0;
    double Real2 = -1.0;
    double Real3 = 0.0;
    double Real4 = 1.0;
    int32_t Number1 = 0;
    float Real5 = -1.0f;
    int32_t Number2 = 0;
    int32_t RefId1 = -1;
    uint8_t Byte1 = 6;
    double Real6 = -1.0;
    int32_t RefId2 = -1;
    QString Text1;
    QString Text2;
    QString Text3;
    int32_t Number3 = 0;
    QString Text4;
    QString Text5;
    QString Text6;
    QString Text7;
    QString Text8;
    QString Text9;
    int32_t RefId3 = -1;
    int32_t Number4 = 1;
    int32_t RefId4 = -1;
    int32_t Number5 = 0;
    int32_t Number6 = 0;
    int32_t Number7 = 0;
    int32_t Number8 = 0;
    std::vector<RM_SPECVALUE> Values;
    RM_COMBINEDDOCUMENTLIST Documents;
    std::vector<RM_SUBTYPECOMPONENT> Components;
    std::vector<RM_CONDITIONS> ConditionSets;
    CUIntArray Ids;
    RM_OPYIELD_ARR Yields;
    int16_t Short1 = 0;
    uint8_t Flag1 = 0;
    RM_GEN_CONTENT_SELECTED_ARRAY SelectedContent;
};
