#pragma once
// The catalogues of the design documents: categories and subcategories, design specifications
// with their elements, authorisation groups with their users, and the links from design
// subtypes to production document types.
//
// Specification elements are shared between copies of a specification (shared_ptr); the last
// holder destroys the element and the document or nested specification it owns. Loading a
// specification guards every specification on the current load path, so that specifications
// that contain each other, directly or through others, are loaded once and never recurse.
//
// Threads: user-interface thread only, no locks; caches live until exit.

#include "dbmodel/DesignDocs.h"
#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CMySQLRecordset;

class KD_Category : public DB_ELEMENT {
public:
    QString GetTableName() const override;
    // Deletes the row; on success empties the category-array cache.
    bool Delete() override;

    uint32_t Value1 = 0;
    uint32_t Value2 = 0;
    QString Text1;
    QString Text2;
};

using KD_CategoryArray = std::vector<KD_Category>;
std::map<uint32_t, KD_CategoryArray>& KD_CategoryArrayCache();

class KD_SubCategory : public DB_ELEMENT {
public:
    using Map = std::map<uint32_t, KD_SubCategory>;
    static constexpr uint32_t kAllCategories = 0xFFFFFFFFu;

    QString GetTableName() const override;
    // Deletes the row; on success empties the subcategory cache.
    bool Delete() override;
    // The subcategories of category key (kAllCategories: all) from the cache, read on first use
    // or with reload; the cached map goes to *out when given. False on a database error.
    static bool LoadByCategory(uint32_t key, const Map** out, bool reload);

    uint32_t CatId = 0xFFFFFFFFu;
    QString Name;
    QString Text1;   // column 4
    QString Text2;   // column 3
};

void KD_ClearSubCategoryCache();
// The subcategory's members to out; false (out untouched) when it is unknown or the load fails.
bool KD_FindSubCategory(uint32_t id, KD_SubCategory& out);

struct KD_TO_RM {
    uint32_t Value = 0;
    uint32_t RmTypeId = 0xFFFFFFFFu;
    CUIntArray SubTypes;
};

// Reads "kd_to_rm" into out and the type-link map (a later row wins).
bool KD_LoadToRm(std::vector<KD_TO_RM>& out);
// The production document type of a design subtype; kNotStored without a link. An empty link
// map is read again first.
uint32_t KD_ToRmLookup(uint32_t subType);
// Empties the type-link map.
void KD_ClearTypeLinks();

// A member of an authorisation group. Stream 'V' 0: user, value (uint32), three flag bytes.
class KD_User : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    uint32_t UserId = 0xFFFFFFFFu;
    uint32_t UserValue = 0;
    uint32_t Unused = 0;
    uint8_t Flag1 = 1;   // 1: a developer when an old-format group becomes an approval list
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
};

// Stream 'V' 0: uint32 count, each user's stream.
class KD_AuthGroup : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    // Cached; a row's column 0 is not used (the requested id is kept).
    bool Load(uint32_t id);

    static std::map<uint32_t, KD_AuthGroup>& Cache();

    uint32_t Id = 0xFFFFFFFFu;
    uint32_t GroupValue = 0;
    QString Name;
    std::vector<KD_User> Users;
};

// An old-format group as approval lists: users with Flag1 1 into the first list (mask 1),
// the others into the second (mask 4).
void KD_ConvertOldGroup(const KD_AuthGroup& group, KD_AcceptionMap& map);

class KD_Spec;

// One entry of a specification: a design document (Kind 0) or a nested specification (Kind 1).
// Stream 'V' 1: kind, Text1, Text2, Number, Flag, then the document's Id (kind 0) or the
// specification's Id and RefValue (kind 1), then Text3 (from version 1).
class KD_Element : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    KD_Element();
    ~KD_Element() override;
    KD_Element(const KD_Element&) = delete;
    KD_Element& operator=(const KD_Element&) = delete;

    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::unique_ptr<KD_Document> Document;   // Kind 0
    std::unique_ptr<KD_Spec> Spec;           // Kind 1
    QString Text1;
    QString Text2;
    QString Text3;
    int32_t Number = 1;
    uint8_t Kind = 0;
    uint8_t Flag = 0;
};

// Stream 'V' 3: uint32 count, the elements, the approval map, Text. Version 0 has the older
// document element form; versions 0 and 1 an old-format group in place of the map.
class KD_Spec : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    // Drops the elements held before, then reads.
    bool Read(ByteStream& file) override;
    // Cached unless reload. A specification already on the current load path is not loaded again.
    bool Load(uint32_t id, bool reload);
    bool LoadFromRecordset(const CMySQLRecordset& rows);

    static std::map<uint32_t, KD_Spec>& Cache();
    // True while a load of id is running (on the current load path).
    static bool IsBeingLoaded(uint32_t id);

    QString Text;
    uint32_t Id = 0xFFFFFFFFu;
    uint32_t Value1 = 0;
    uint32_t RefId = 0xFFFFFFFFu;
    uint32_t RefValue = 0xFFFFFFFFu;
    QString Text2;
    QString Text5;
    QString Text7;
    int64_t Date6 = 0;
    int64_t Date8 = 0;
    std::vector<std::shared_ptr<KD_Element>> Elements;
    uint8_t Flag9 = 0;
    KD_AcceptionMap AcceptionMap;
};
