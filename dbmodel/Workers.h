#pragma once
// The user records of "workerstable" with their followed documents, special notification
// rules and chat settings, the user cache, and the offline user file "l_u.dat" in the data
// folder.
//
// "l_u.dat" holds names and mail addresses: it is written owner-only (0600) to a temporary
// file that then replaces the old one.
//
// Threads: user-interface thread only, no locks.

#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CMySQLRecordset;

struct DOC_TO_TRACK {
    uint32_t DocumentId = 0xFFFFFFFFu;
    QString Text;
    uint32_t Value = 0xFFFFFFFFu;
    uint32_t Values[4] = {0, 0, 0, 0};
};

// Blob 'V', version 1: uint32 count; per element the document id, the text (4-byte length) and,
// from version 1, the five values.
class DOC_TO_TRACK_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<DOC_TO_TRACK> m_items;
};

// Blob 'V', version 0: uint16 count, the uint32 ids, the value's low 16 bits. Write refuses
// (false) more than 65535 ids.
class CHAT_SETTINGS : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    CUIntArray m_ids;
    uint32_t m_value = 0;
};

// One special notification rule. The rule array writes the header (kind, m_values[0],
// m_values[2], m_text); Write and Read here are the kind's own blob.
class SPECIAL_USER_NOTIF : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    virtual int GetParamCount() const { return 0; }
    virtual QString GetTitle() const { return QString(); }
    virtual QString GetDescription() const { return QString(); }
    // A new rule of the same kind with the same values.
    virtual std::unique_ptr<SPECIAL_USER_NOTIF> Clone() const;
    // A new rule of kind 1, 2 or 3; null for another kind.
    static std::unique_ptr<SPECIAL_USER_NOTIF> Create(uint8_t kind);

    uint32_t m_values[4] = {0, 0, 0, 0};
    QString m_text;
    int32_t m_ref1 = -1;
    int32_t m_ref2 = -1;
    uint32_t m_value = 0;
    uint8_t m_kind = 0;
};

// Kind 1: blob 'V' 0, the text.
class SUN_GENNOADDED : public SPECIAL_USER_NOTIF {
public:
    SUN_GENNOADDED() { m_kind = 1; }
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    int GetParamCount() const override { return 1; }
    QString GetTitle() const override;
    QString GetDescription() const override { return m_number; }
    std::unique_ptr<SPECIAL_USER_NOTIF> Clone() const override;

    QString m_number;
};

// Kind 2: blob 'V' 0, component id and threshold (uint32 each).
class SUN_COMPONENTCOUNT : public SPECIAL_USER_NOTIF {
public:
    SUN_COMPONENTCOUNT() { m_kind = 2; }
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    int GetParamCount() const override { return 2; }
    QString GetTitle() const override;
    // "Кол-во компонента "<name>"<=<count> шт."; empty when the component cannot be loaded.
    QString GetDescription() const override;
    std::unique_ptr<SPECIAL_USER_NOTIF> Clone() const override;

    int32_t m_componentId = -1;
    int32_t m_count = 0;
};

// Kind 3: blob 'V' 0, category id (uint32) and days (8-byte double).
class SUN_LONGTERMDAYS : public SPECIAL_USER_NOTIF {
public:
    SUN_LONGTERMDAYS() { m_kind = 3; }
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    int GetParamCount() const override { return 2; }
    QString GetTitle() const override;
    // "ДНЧ для "<category>" превышает <days>дн.", the days as "%g" with a "." whatever the
    // locale.
    QString GetDescription() const override;
    std::unique_ptr<SPECIAL_USER_NOTIF> Clone() const override;

    int32_t m_categoryId = -1;
    double m_days = 14.0;
};

// The rules of a user, owned. Blob: 'V' 0, uint32 count; per rule a header 'V' 1 (kind byte,
// m_values[0], from version 1 m_values[2] and the text), then the rule's own blob. A header with
// a wrong tag, a newer version or an unknown kind ends the read with false; the rules read
// before stay. Reading first drops the current rules.
class SPECIAL_USER_NOTIF_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    SPECIAL_USER_NOTIF_ARRAY() = default;
    SPECIAL_USER_NOTIF_ARRAY(const SPECIAL_USER_NOTIF_ARRAY& other);
    SPECIAL_USER_NOTIF_ARRAY& operator=(const SPECIAL_USER_NOTIF_ARRAY& other);

    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    void Clear() { m_rules.clear(); }

    std::vector<std::unique_ptr<SPECIAL_USER_NOTIF>> m_rules;
};

// The user record. Its own blob (column UserData): 'V' 1, the first list's count as one byte
// (its low byte: 300 values are written as 44) and that many uint32 values, then from version 1
// the second list with a uint32 count.
class WORKERINFO : public DB_ELEMENT, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    // The loader's 20 columns in reading order.
    static const QString& Columns();

    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // idText must be wholly a decimal number (else false, no query). Without force a cached
    // user is copied in. Otherwise the row is read into a fresh record that replaces this one
    // and enters the user cache. With the offline switch on, the offline file is read (once per
    // run) and written anew when the user was not in it; a missing row or a database error then
    // falls back to the user cache. A database error without a fallback shows its report.
    bool Load(const QString& idText, bool force = false);
    // Reads the 20 columns of the current row (Columns order); texts, blobs and StatusAllowed
    // keep their values on NULL, as do the followed documents and chat settings. Always true.
    bool LoadFromRecordset(const CMySQLRecordset& rows);
    // Resets to a new record's values, except the followed documents, the chat settings,
    // CanRepair and the spare flag.
    void Clear();

    // "l_u.dat": reads it once per run (false when it cannot be opened or has another tag);
    // cached users win over the file's copies. SaveOfflineCache writes every cached user.
    static bool LoadOfflineCache();
    static bool SaveOfflineCache();
    static QString OfflineFilePath();

    // The offline switch: off at start; nothing in the program turns it on.
    static void SetOfflineMode(bool on);
    static bool OfflineMode();

    static std::map<uint32_t, WORKERINFO>& Cache();
    static std::map<uint32_t, WORKERINFO>& OfflineMap();
    // Empties both maps and forgets that the offline file was read.
    static void ClearCaches();

    QString IdText;
    QString Name;
    QString Access;
    QString RMAccess;
    QString LastIP;
    QString FirstName;
    QString LastName;
    QString SurName;
    QString MailAddress;
    int32_t SectionId = -1;
    CUIntArray Occupations;
    CUIntArray WorkingCentres;
    CUIntArray UserData1;
    CUIntArray UserData2;
    CUIntArray StatusAllowed;
    DOC_TO_TRACK_ARRAY DocsToTrack;
    SPECIAL_USER_NOTIF_ARRAY SpecialNotif;
    CHAT_SETTINGS ChatSettings;
    int32_t TN = -1;
    uint8_t SpareFlag = 0;
    uint8_t RfidSet = 0;
    uint8_t CanRepair = 0;

private:
    bool writeOfflineRecord(ByteStream& file) const;
    bool readOfflineRecord(ByteStream& file);
};

// The process-wide user record: Id kNotStored; nothing fills or reads it.
WORKERINFO& GlobalUser();
