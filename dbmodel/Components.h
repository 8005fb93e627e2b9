#pragma once
// The component stock: components of "rm_components" loaded by Id through a cache, bills of
// components with alternatives and modifications, component uses per generator, and the plain
// records of arrivals, orders, parameters and the stock log.
//
// Blob readers return false on another tag, a newer version or a short read; they read into
// fresh values, so on false the record is as it was (a bill's items and modifications
// included). Counts are checked against the bytes left before anything is allocated.
//
// Threads: user-interface thread only, no locks.

#include "framework/core/RecordStream.h"
#include "framework/core/StringList.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

class CMySQLRecordset;

// Blob 'V', version 1: the Entries count (uint32), per entry its id and text (the data word
// is not stored); from version 1 Number1.
class RM_COMPONENT : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    // The loader's columns, in the order LoadFromRecordset reads them.
    static const QString& Columns();

    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // Without force, a cached component is copied in (no query). Otherwise the row is read into
    // a fresh component that then replaces this one and the cache entry, so nothing of a
    // component held before stays. False, with the object and the cache unchanged, when there
    // is no row or the query fails (silently).
    bool Load(uint32_t id, bool force = false);
    // Reads the current row (Columns order) into this component without resetting it: a NULL
    // DocumentName, Data, nSubtypes, Documents or AutomountName keeps the field. False at the end
    // of the recordset.
    bool LoadFromRecordset(const CMySQLRecordset& rows);

    // The components loaded so far, by Id.
    static std::map<uint32_t, RM_COMPONENT>& Cache();

    int32_t CatTreeId = -1;
    QString Name;
    QString DocumentName;
    QString Text1;
    QString Text2;
    QString AutomountName;
    RM_STRINGLIST Entries;
    CUIntArray Subtypes;
    CUIntArray Documents;
    int32_t Stash = 0;        // column read as signed 16 bits
    int32_t Number1 = 0;
    int32_t Number2 = 0;
    int32_t Number3 = 0;
    uint8_t Inventorized = 0;
    uint8_t Archive = 0;
};

struct RM_COMPONENTGEN {
    int32_t RefId = 0;
    int16_t Count = 0;
    uint8_t Flag = 0;
};

// Blob 'V', version 0: the use count (uint32), per use RefId (4), Count (2), Flag (1).
class RM_COMPONENTGENARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t RefId = -1;
    std::vector<RM_COMPONENTGEN> Uses;
};

struct RM_ALTERNATIVE_COMPONENT {
    int32_t RefId1 = 0;
    int32_t RefId2 = 0;
};

// Blob 'V', version 3: Name, ComponentId, Text1, the id count and ids, Number1, Flag1, the
// alternative count and alternatives, Flag2, Flag3. Reading reads Number1 and Flag1 from version
// 1, the alternatives from 2, Flag2 and Flag3 from 3, and takes CatTreeId from the component
// (RM_COMPONENT::Load, not forced: the cache, else a query; -1 when it is not found).
class RM_COMPONENTLIST_ITEM : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    QString Name;
    int32_t ComponentId = -1;
    int32_t CatTreeId = -1;
    QString Text1;
    CUIntArray Ids;
    std::vector<RM_ALTERNATIVE_COMPONENT> Alternatives;
    int32_t Number1 = 0;
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 1;
    int32_t Number2 = 0;
};

// Blob 'V', version 0: Number1 (4), Flag2 (1), Text; only when Flag2 is 0 Number2 (8),
// Number3 (8) and Flag1 (1). A stored Flag2 other than 0 leaves the three as they were.
class RM_COMPONENTLIST_MODIF : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t Number1 = 0;
    int64_t Number2 = 0;
    int64_t Number3 = 0;
    QString Text;
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
};

// Blob 'V', version 0: Number (4); the item count and each item's blob; the modification count
// and each modification's blob. A failing item or modification fails the read.
class RM_COMPONENTLIST : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t RefId = -1;
    QString Name;
    std::vector<RM_COMPONENTLIST_ITEM> Items;
    std::vector<RM_COMPONENTLIST_MODIF> Modifs;
    int32_t Number = 0;
};

class RM_COMPONENTADDED : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t Number1 = 0, Number2 = 0, Number3 = 0, Number4 = 0;
    int32_t RefId = -1;
    QString Text1, Text2, Text3;
    int32_t Number5 = 0, Number6 = 0, Number7 = 0, Number8 = 0;
    QString Text4;
    uint8_t Flag1 = 0, Flag2 = 0;
};

class RM_COMPONENTORDER : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t Number1 = 0;
    int32_t Number2 = 1, Number3 = 1;
    int32_t RefId = -1;
    QString Text1, Text2;
    int32_t Number4 = 0, Number5 = 0, Number6 = 0, Number7 = 0, Number8 = 0;
};

class RM_COMPONENTPARAMETER : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t RefId = -1;
    QString Name;
    QStringList Values;
};

class RM_COMPONENT_LOG : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t Number1 = 0, Number2 = 0;
    RM_UINTARRAY Ids;
    int32_t Number3 = 0;
    QString Text1, Text2, Text3, Text4;
    int32_t Number4 = 0, Number5 = 0, Number6 = 0;
};
