#pragma once
// The small reference records of the production database: waste codes and waste acts,
// calendar definitions, customers, selection filters, status types with their cache,
// technical notes and the blocked-resource lists that specifications, subtypes and production
// documents carry.
//
// Blob readers read into fresh values and change the record only when the whole blob was read
// (on false the record is as it was). Every count is checked against the bytes left before
// anything is allocated.
//
// Threads: user-interface thread only, no locks.

#include "framework/core/DateTime.h"
#include "framework/core/RecordStream.h"
#include "framework/core/StringList.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// ---- Waste codes and acts ----------------------------------------------------------------

// Blob 'V', version 1: the first list (uint32 count, values); from version 1 the second and
// third lists and the value.
class RM_WASTECODEDATA : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    RM_UINTARRAY m_ids1;
    RM_UINTARRAY m_ids2;
    RM_UINTARRAY m_ids3;
    int32_t m_value = -1;
};

class RM_WASTECODE : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t m_value1 = 0;
    int32_t m_value2 = -1;
    QString m_text1;
    QString m_text2;
    RM_WASTECODEDATA m_data;
};

struct RM_WASTEACT_ITEM {
    RM_UINTARRAY m_ids;
    uint8_t m_idsFlag = 0;     // not stored
    int32_t m_value = 0;
    QString m_text1;
    QString m_text2;           // not stored
    QString m_text3;
};

struct RM_WASTEACT_ITEMLIST {
    std::vector<RM_WASTEACT_ITEM> m_items;
    int32_t m_value = 0;       // not stored
};

// Blob 'V', version 1: the act's id list; then per item list a uint32 count and per item its
// value (uint32), first text, third text (from version 1) and id list.
class RM_WASTEACT : public DB_ELEMENT, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    RM_WASTEACT();
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    QString m_text1;
    QString m_text2;
    QString m_text3;
    std::array<int32_t, 9> m_values{0, -1, 0, -1, -1, -1, -1, -1, -1};
    CDateTime m_date1;
    CDateTime m_date2;
    RM_UINTARRAY m_ids;
    RM_WASTEACT_ITEMLIST m_list1;
    RM_WASTEACT_ITEMLIST m_list2;
};

// ---- Calendars -----------------------------------------------------------------------------

struct RM_CALENDARPOINT {
    std::array<int32_t, 4> m_values{0, 0, 0, 0};
};

// Blob '#', version 0: the id and the two values (uint32 each), the two texts (4-byte
// lengths), a uint32 point count and per point its own '#' tag, version 0, and four uint32.
// A point with a wrong tag fails the read (its 16 bytes would otherwise shift every later
// point).
class RM_CALENDARDEF : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t m_id = -1;
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    QString m_text1;
    QString m_text2;
    std::vector<RM_CALENDARPOINT> m_points;
};

// ---- Customers -----------------------------------------------------------------------------

class RM_CONSUMER : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    // Saves the customer unless another one has exactly the same name (bytes compared, so a
    // name that differs in letter case is another name). A clash gives false, the record takes
    // the other customer's Id, and "Имя заказчика уже есть" is shown unless silent. Otherwise
    // an update (stored record) or an insert that takes the new Id; the saved record goes into
    // the customer cache; true. A database error (a closed connection included) gives false:
    // the look-up's silently, the save's with its error report unless silent.
    virtual bool SaveWithUniqueName(bool silent);

    // The customers saved this run, by Id.
    static const std::map<uint32_t, RM_CONSUMER>& Cache();
    static void ClearCache();

    QString m_name;       // column strName
    uint8_t m_flag = 0;
};

// ---- Selection filters ---------------------------------------------------------------------

struct RM_SELFILTER_INPUTIDS {
    int32_t m_mode = 2;
    CUIntArray m_ids;
};

class RM_SELFILTER : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    QString m_text;
    RM_SELFILTER_INPUTIDS m_input1;
    RM_SELFILTER_INPUTIDS m_input2;
};

struct RM_SELFILTERINPUT {
    QString m_text1;
    QStringList m_texts;
    QString m_text2;
    CUIntArray m_ids1;
    CUIntArray m_ids2;
};

// ---- Status types ----------------------------------------------------------------------------

// A status of "rm_statustype", read by position from "SELECT * ... WHERE Base='1'": 0 Id,
// 1 code, 2 name, 3 flag (16-bit), 4 group (NULL: -100), 5 further value (NULL: -1).
class RM_STATUS : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    // Empties the cache and fills it from the table; a database error keeps the rows read so
    // far, silently.
    static void LoadCache();
    // The lookups fill the cache first when it is empty (an empty table is queried each time).
    // The code of the status; -1 when the Id is not cached.
    static int32_t GetCode(uint32_t id);
    // "Не задан" for kNotStored (without the cache); the cached name, or empty.
    static QString GetName(uint32_t id);
    // Appends (Id, name, 0) of every status of the group, in ascending Id order, leaving out
    // codes 12, 14 and 20; the list is neither emptied nor sorted.
    static void GetGroupStatuses(RM_STRINGLIST& list, int32_t group);
    static void ClearCache();

    int32_t m_code = 0;
    int32_t m_group = 0;
    int32_t m_value = -1;
    uint8_t m_flag = 0;
    QString m_name;
};

// ---- Technical notes -------------------------------------------------------------------------

// Blob 'V', version 1: the first id list (uint32 count, values), the second text, the first
// text, the third of the four values; from version 1 the second id list. The other members are
// not stored.
class RM_TECHNOTE : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    int32_t m_value1 = 0;
    CUIntArray m_ids1;
    CUIntArray m_ids2;
    QString m_text1;
    QString m_text2;
    QString m_text3;
    int32_t m_value2 = 0;
    std::array<int32_t, 4> m_values{0, 0, 0, 0};
    uint8_t m_flag = 0;
};

// ---- Blocked resources -----------------------------------------------------------------------

// Blob without a tag: one version character, "1" written; uint16 count and the uint32 values
// of the first list, then the same of the second. A list longer than 65535 keeps only its first
// (size modulo 65536) values, as the count field holds. The reader takes "0" (first list only,
// the second empty) and "1"; any other character fails.
class RM_USERBLOCKEDRESOURCE : public RM_STRUCTWITHDATA {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    CUIntArray m_ids1;
    CUIntArray m_ids2;
    uint8_t m_form = 1;    // the version read: 0 or 1
};
