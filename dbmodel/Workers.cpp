/*
 * Converts user records between database rows, versioned binary blobs and an offline file, and
 * keeps loaded users in a cache. A load by id tries the cache, then the database; with the offline
 * switch on, it can fall back to users merged into the cache from the file. In the blob classes
 * Write and Read handle the same fields in the same order behind a version tag, so the two must
 * change together. Notification rules are created from a kind byte and copied by cloning, so a
 * user record can be assigned to and from the caches without sharing rules. The two maps and two
 * flags behind this last for the whole process and are reset only through their own functions.
 */
#include "dbmodel/Workers.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/CatTree.h"
#include "dbmodel/Components.h"
#include "dbmodel/DbModel.h"
#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"
#include "framework/db/MySQLRecordset.h"

#include <QFile>

#include <charconv>

using dbmodel::ReadBytes;
using dbmodel::ReadText;
using dbmodel::ReadUInts;
using dbmodel::WriteUInts;

// ---- Followed documents and chat settings ------------------------------------------------------

bool DOC_TO_TRACK_ARRAY::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    WriteCount(file, m_items.size(), 4);
    for (const DOC_TO_TRACK& item : m_items) {
        WriteValue(file, item.DocumentId);
        WritePrefixedString(file, item.Text);
        WriteValue(file, item.Value);
        for (uint32_t value : item.Values)
            WriteValue(file, value);
    }
    return true;
}

// Elements are read into a local vector that replaces m_items only at the end, so a failed read
// leaves the old list untouched. Elements of a version 0 blob keep the defaults: Value 0xFFFFFFFF
// and four zeros.
bool DOC_TO_TRACK_ARRAY::Read(ByteStream& file)
{
    int version = 1;
    uint32_t count = 0;
    // 8 bytes is the smallest element, as version 0 has it: a 4-byte document id and a 4-byte text
    // length.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 8))
        return false;
    std::vector<DOC_TO_TRACK> items(count);
    for (DOC_TO_TRACK& item : items) {
        if (!ReadValue(file, item.DocumentId) || !ReadText(file, item.Text))
            return false;
        if (version >= 1) {
            if (!ReadValue(file, item.Value))
                return false;
            for (uint32_t& value : item.Values) {
                if (!ReadValue(file, value))
                    return false;
            }
        }
    }
    m_items = std::move(items);
    return true;
}

bool CHAT_SETTINGS::Write(ByteStream& file) const
{
    // The count field is 16 bits wide, so 65535 ids still fit and 65536 do not. The test comes
    // before the first write, so a refusal puts nothing into the stream.
    if (m_ids.size() > 0xFFFF)
        return false;
    WriteVersionTag(file, 0);
    WriteUInts(file, m_ids, 2);
    // A value above 65535 does not survive the round trip: 70000 is written as 70000 - 65536 =
    // 4464, and Read returns that.
    WriteValue(file, uint16_t(m_value));
    return true;
}

bool CHAT_SETTINGS::Read(ByteStream& file)
{
    int version = 0;
    CUIntArray ids;
    uint16_t value = 0;
    if (!ReadVersionTag(file, version) || !ReadUInts(file, ids, 2) || !ReadValue(file, value))
        return false;
    m_ids = std::move(ids);
    m_value = value;
    return true;
}

// ---- Notification rules ------------------------------------------------------------------------

std::unique_ptr<SPECIAL_USER_NOTIF> SPECIAL_USER_NOTIF::Clone() const
{
    // Copies the base fields only, so each derived kind overrides this to keep its own type and
    // fields.
    return std::make_unique<SPECIAL_USER_NOTIF>(*this);
}

// The kinds here must match the m_kind set in each constructor, because the array writes m_kind
// and later passes it back to this function. A new kind needs a case here, or an array holding it
// stops reading at that rule.
std::unique_ptr<SPECIAL_USER_NOTIF> SPECIAL_USER_NOTIF::Create(uint8_t kind)
{
    switch (kind) {
    case 1:
        return std::make_unique<SUN_GENNOADDED>();
    case 2:
        return std::make_unique<SUN_COMPONENTCOUNT>();
    case 3:
        return std::make_unique<SUN_LONGTERMDAYS>();
    default:
        return nullptr;
    }
}

bool SUN_GENNOADDED::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WritePrefixedString(file, m_number);
    return true;
}

bool SUN_GENNOADDED::Read(ByteStream& file)
{
    int version = 0;
    return ReadVersionTag(file, version) && ReadText(file, m_number);
}

QString SUN_GENNOADDED::GetTitle() const
{
    return QStringLiteral("Выпущен генератор с номером");
}

std::unique_ptr<SPECIAL_USER_NOTIF> SUN_GENNOADDED::Clone() const
{
    return std::make_unique<SUN_GENNOADDED>(*this);
}

bool SUN_COMPONENTCOUNT::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    // Signed values travel as uint32 with the same bits: the default id -1 is stored as
    // 0xFFFFFFFF, and Read casts it back to -1.
    WriteValue(file, uint32_t(m_componentId));
    WriteValue(file, uint32_t(m_count));
    return true;
}

bool SUN_COMPONENTCOUNT::Read(ByteStream& file)
{
    int version = 0;
    uint32_t id = 0, count = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, id) || !ReadValue(file, count))
        return false;
    m_componentId = int32_t(id);
    m_count = int32_t(count);
    return true;
}

QString SUN_COMPONENTCOUNT::GetTitle() const
{
    return QStringLiteral("Нехватка компонента");
}

QString SUN_COMPONENTCOUNT::GetDescription() const
{
    RM_COMPONENT component;
    if (!component.Load(uint32_t(m_componentId), false))
        return QString();
    // The two-argument arg() replaces both places in one pass, so a component name that itself
    // contains "%2" is not filled in with the count.
    return QStringLiteral("Кол-во компонента \"%1\"<=%2 шт.").arg(component.Name, QString::number(m_count));
}

std::unique_ptr<SPECIAL_USER_NOTIF> SUN_COMPONENTCOUNT::Clone() const
{
    return std::make_unique<SUN_COMPONENTCOUNT>(*this);
}

bool SUN_LONGTERMDAYS::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteValue(file, uint32_t(m_categoryId));
    WriteValue(file, m_days);
    return true;
}

bool SUN_LONGTERMDAYS::Read(ByteStream& file)
{
    int version = 0;
    uint32_t id = 0;
    double days = 0;
    if (!ReadVersionTag(file, version) || !ReadValue(file, id) || !ReadValue(file, days))
        return false;
    m_categoryId = int32_t(id);
    m_days = days;
    return true;
}

QString SUN_LONGTERMDAYS::GetTitle() const
{
    return QStringLiteral("Продолжительность ДНЧ превышает");
}

QString SUN_LONGTERMDAYS::GetDescription() const
{
    // "%g" as the C locale writes it, never with the user's decimal comma.
    char days[32];
    // Six significant digits without trailing zeros: 14.0 gives "14", 1234567 gives "1.23457e+06".
    // The longest result is about 13 characters, well inside the buffer. to_chars writes no
    // terminating zero, so the length is taken from result.ptr.
    const auto result = std::to_chars(days, days + sizeof days, m_days, std::chars_format::general, 6);
    const QString daysText = QString::fromLatin1(days, result.ptr - days);
    return QStringLiteral("ДНЧ для \"%1\" превышает %2дн.").arg(GetCategoryName(uint32_t(m_categoryId)), daysText);
}

std::unique_ptr<SPECIAL_USER_NOTIF> SUN_LONGTERMDAYS::Clone() const
{
    return std::make_unique<SUN_LONGTERMDAYS>(*this);
}

SPECIAL_USER_NOTIF_ARRAY::SPECIAL_USER_NOTIF_ARRAY(const SPECIAL_USER_NOTIF_ARRAY& other)
    : RM_STRUCTWITHDATA(other), RM_VERSIONEDFILE(other)
{
    *this = other;
}

// The rules are held by unique_ptr and cannot be copied directly, so each one is cloned. The
// clones are complete before m_rules is replaced, so an exception while cloning leaves the current
// rules in place.
SPECIAL_USER_NOTIF_ARRAY& SPECIAL_USER_NOTIF_ARRAY::operator=(const SPECIAL_USER_NOTIF_ARRAY& other)
{
    if (this == &other)
        return *this;
    std::vector<std::unique_ptr<SPECIAL_USER_NOTIF>> rules;
    rules.reserve(other.m_rules.size());
    for (const auto& rule : other.m_rules)
        rules.push_back(rule->Clone());
    m_rules = std::move(rules);
    return *this;
}

bool SPECIAL_USER_NOTIF_ARRAY::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteCount(file, m_rules.size(), 4);
    for (const auto& rule : m_rules) {
        WriteVersionTag(file, 1);
        // Read must take these header fields in this order. m_values[1], m_values[3], m_ref1,
        // m_ref2 and m_value are not stored, so a rule read back has their initial values.
        WriteValue(file, rule->m_kind);
        WriteValue(file, rule->m_values[0]);
        WriteValue(file, rule->m_values[2]);
        WritePrefixedString(file, rule->m_text);
        if (!rule->Write(file))
            return false;
    }
    return true;
}

bool SPECIAL_USER_NOTIF_ARRAY::Read(ByteStream& file)
{
    Clear();
    int version = 0;
    uint32_t count = 0;
    // A rule takes at least its header (2 + 1 + 4 bytes) and its own tag.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 9))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int headerVersion = 1;
        uint8_t kind = 0;
        if (!ReadVersionTag(file, headerVersion) || !ReadValue(file, kind))
            return false;
        // The rule has to exist before the rest of the header is read, since those fields go
        // straight into it. Without a known kind the length of the rule's own blob is unknown too,
        // so the read cannot skip ahead to the next rule.
        std::unique_ptr<SPECIAL_USER_NOTIF> rule = SPECIAL_USER_NOTIF::Create(kind);
        if (!rule || !ReadValue(file, rule->m_values[0]))
            return false;
        if (headerVersion >= 1 && (!ReadValue(file, rule->m_values[2]) || !ReadText(file, rule->m_text)))
            return false;
        rule->Read(file);   // its result does not end the array
        m_rules.push_back(std::move(rule));
    }
    return true;
}

// ---- WORKERINFO --------------------------------------------------------------------------------

namespace {

bool g_offlineMode = false;
// Records that reading the file was attempted, not that it succeeded. ClearCaches resets it.
bool g_offlineLoaded = false;

// A blob column may arrive as binary or as text; text is turned into its UTF-8 bytes so that the
// blob readers get bytes in both cases.
QByteArray BlobBytes(const CMySQLDBVariant& value)
{
    return value.Type() == DBVT_BINARY ? value.Binary() : value.String().toUtf8();
}

// The id of a text that is wholly a decimal number of at most 32 bits.
bool ParseId(const QString& text, uint32_t& id)
{
    // The largest id, 4294967295, has 10 digits. Ten digits give at most 9999999999, which fits 64
    // bits, so the sum cannot overflow before the range test below; "4294967296" passes here and
    // fails there.
    if (text.isEmpty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + uint64_t(c.unicode() - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    id = uint32_t(value);
    return true;
}

} // namespace

// LoadFromRecordset addresses these columns by position, so a change to the list or its order must
// be matched by the indexes and the count of 20 there.
const QString& WORKERINFO::Columns()
{
    static const QString columns = QStringLiteral(
        "Id,Name,Access,RMAccess,FirstName,SurName,LastName,SectionId,Occupations,LastIP,docToTrack,SpecialNotif,"
        "MailAddress,WorkingCentres,UserData,RFID,ChatSettings,StatusAllowed,CanRepair,TN");
    return columns;
}

QString WORKERINFO::GetTableName() const
{
    return TableName(DbTable::Workers);
}

bool WORKERINFO::Write(ByteStream& file) const
{
    WriteVersionTag(file, 1);
    // The count field holds one byte: only the low byte of the size is kept.
    const uint8_t count = uint8_t(UserData1.size());
    WriteValue(file, count);
    // The uint8_t index is enough because count is at most 255: the loop writes items 0 to 254 and
    // ends when i reaches 255.
    for (uint8_t i = 0; i < count; ++i)
        WriteValue(file, UserData1[i]);
    WriteUInts(file, UserData2);
    return true;
}

// Both lists are read before either member changes. A version 0 blob has no second list, and
// UserData2 then keeps its present content.
bool WORKERINFO::Read(ByteStream& file)
{
    int version = 1;
    CUIntArray list1;
    CUIntArray list2;
    if (!ReadVersionTag(file, version) || !ReadUInts(file, list1, 1))
        return false;
    if (version >= 1 && !ReadUInts(file, list2))
        return false;
    UserData1 = std::move(list1);
    if (version >= 1)
        UserData2 = std::move(list2);
    return true;
}

void WORKERINFO::Clear()
{
    DOC_TO_TRACK_ARRAY docs = DocsToTrack;
    CHAT_SETTINGS chat = ChatSettings;
    const uint8_t canRepair = CanRepair;
    const uint8_t spare = SpareFlag;
    *this = WORKERINFO();
    DocsToTrack = docs;
    ChatSettings = chat;
    CanRepair = canRepair;
    SpareFlag = spare;
}

bool WORKERINFO::LoadFromRecordset(const CMySQLRecordset& rows)
{
    CMySQLDBVariant v[20];
    for (int16_t i = 0; i < 20; ++i)
        rows.GetFieldValue(i, v[i]);
    const auto text = [&](int i, QString& field) {
        if (!v[i].IsNull())
            field = v[i].ToString();
    };
    IdText = v[0].ToString();
    Name = v[1].ToString();
    text(2, Access);
    text(3, RMAccess);
    text(4, FirstName);
    text(5, SurName);
    text(6, LastName);
    SectionId = rows.GetFieldLong(7);
    // NULL is passed on as an empty text here and for WorkingCentres, while a NULL StatusAllowed
    // is skipped.
    SplitUInts(v[8].IsNull() ? QString() : v[8].ToString(), Occupations, QStringLiteral(","));
    text(9, LastIP);
    if (!v[10].IsNull())
        DocsToTrack.LoadFromString(BlobBytes(v[10]));
    if (!v[11].IsNull())
        SpecialNotif.LoadFromString(BlobBytes(v[11]));
    text(12, MailAddress);
    SplitUInts(v[13].IsNull() ? QString() : v[13].ToString(), WorkingCentres, QStringLiteral(","));
    // The record's own blob, in the layout of Write above; it fills UserData1 and UserData2.
    if (!v[14].IsNull())
        LoadFromString(BlobBytes(v[14]));
    // Only whether the column holds a value is kept, not the value itself.
    RfidSet = v[15].IsNull() ? 0 : 1;
    if (!v[16].IsNull())
        ChatSettings.LoadFromString(BlobBytes(v[16]));
    if (!v[17].IsNull())
        SplitUInts(v[17].ToString(), StatusAllowed, QStringLiteral(","));
    CanRepair = rows.GetFieldLong(18) != 0 ? 1 : 0;
    TN = rows.GetFieldLong(19);
    Id = uint32_t(dbmodel::Atoi(IdText));
    return true;
}

bool WORKERINFO::Load(const QString& idText, bool force)
{
    uint32_t id = 0;
    if (!ParseId(idText, id))
        return false;
    auto& cache = Cache();
    if (!force) {
        const auto found = cache.find(id);
        if (found != cache.end()) {
            *this = found->second;
            return true;
        }
    }
    const auto fromCache = [&]() {
        const auto found = cache.find(id);
        if (found == cache.end())
            return false;
        *this = found->second;
        return true;
    };
    try {
        CMySQLRecordset rows;
        if (rows.Open(BuildSelect(Columns(), id, QString()), true) && !rows.IsBOF()) {
            // LoadFromRecordset leaves many fields alone on NULL. Starting from a new record gives
            // those fields their defaults instead of values left in this object by another user.
            WORKERINFO fresh;
            fresh.LoadFromRecordset(rows);
            *this = fresh;
            cache[id] = fresh;
            if (g_offlineMode) {
                // The order matters. The new row is already in the cache, so it wins over the
                // file's copy. Reading the file first brings its other users into the cache, and
                // SaveOfflineCache writes only the cache, so without this step they would vanish
                // from the rewritten file.
                LoadOfflineCache();
                if (!OfflineMap().count(id))
                    SaveOfflineCache();
            }
            return true;
        }
    } catch (const CMySQLDatabaseException& error) {
        if (g_offlineMode) {
            LoadOfflineCache();
            if (fromCache())
                return true;
        }
        error.ReportError();
        return false;
    }
    // No row, or no connection.
    if (!g_offlineMode)
        return false;
    // Reading the file adds its users to the cache, so one lookup there covers both sources. This
    // applies with force as well: a cached copy is returned when the database gave no row.
    LoadOfflineCache();
    return fromCache();
}

// readOfflineRecord takes the fields back in exactly this order. TN, CanRepair and SpareFlag are
// not stored, so a user taken from the file has their defaults.
bool WORKERINFO::writeOfflineRecord(ByteStream& file) const
{
    for (const QString* field : {&IdText, &Name, &Access, &RMAccess, &FirstName, &SurName, &LastName})
        WritePrefixedString(file, *field);
    WriteValue(file, SectionId);
    WritePrefixedString(file, JoinUInts(Occupations, QStringLiteral(",")));
    WritePrefixedString(file, LastIP);
    QByteArray blob;
    if (!DocsToTrack.SaveToString(blob))
        return false;
    WritePrefixedBytes(file, blob);
    if (!SpecialNotif.SaveToString(blob))
        return false;
    WritePrefixedBytes(file, blob);
    WritePrefixedString(file, MailAddress);
    WritePrefixedString(file, JoinUInts(WorkingCentres, QStringLiteral(",")));
    if (!SaveToString(blob))
        return false;
    WritePrefixedBytes(file, blob);
    WriteValue(file, RfidSet);
    if (!ChatSettings.SaveToString(blob))
        return false;
    WritePrefixedBytes(file, blob);
    WritePrefixedString(file, JoinUInts(StatusAllowed, QStringLiteral(",")));
    return true;
}

// Fills this record directly, so false can leave it half read; the caller reads into a temporary
// and drops it on failure. Each blob has its own length, so one that does not load cannot shift
// the fields after it.
bool WORKERINFO::readOfflineRecord(ByteStream& file)
{
    for (QString* field : {&IdText, &Name, &Access, &RMAccess, &FirstName, &SurName, &LastName}) {
        if (!ReadText(file, *field))
            return false;
    }
    QString list;
    QByteArray blob;
    if (!ReadValue(file, SectionId) || !ReadText(file, list))
        return false;
    SplitUInts(list, Occupations, QStringLiteral(","));
    if (!ReadText(file, LastIP) || !ReadBytes(file, blob))
        return false;
    if (!blob.isEmpty())
        DocsToTrack.LoadFromString(blob);
    if (!ReadBytes(file, blob))
        return false;
    if (!blob.isEmpty())
        SpecialNotif.LoadFromString(blob);
    if (!ReadText(file, MailAddress) || !ReadText(file, list))
        return false;
    SplitUInts(list, WorkingCentres, QStringLiteral(","));
    if (!ReadBytes(file, blob))
        return false;
    if (!blob.isEmpty())
        LoadFromString(blob);
    if (!ReadValue(file, RfidSet) || !ReadBytes(file, blob))
        return false;
    if (!blob.isEmpty())
        ChatSettings.LoadFromString(blob);
    if (!ReadText(file, list))
        return false;
    SplitUInts(list, StatusAllowed, QStringLiteral(","));
    // The number is not stored on its own; it is derived from IdText, as it is for a database row.
    Id = uint32_t(dbmodel::Atoi(IdText));
    return true;
}

QString WORKERINFO::OfflineFilePath()
{
    return g_strDataFolder + QStringLiteral("/l_u.dat");
}

// After the first attempt this returns true at once, even if that attempt failed, so true does not
// prove that the file was read.
bool WORKERINFO::LoadOfflineCache()
{
    if (g_offlineLoaded)
        return true;
    // Set first: a missing or unreadable file is not tried again this run.
    g_offlineLoaded = true;
    QFile input(OfflineFilePath());
    if (!input.open(QIODevice::ReadOnly))
        return false;
    MemoryStream file(input.readAll());
    auto& offline = OfflineMap();
    auto& cache = Cache();
    offline.clear();
    int version = 0;
    uint32_t count = 0;
    // A user takes at least 14 length fields, SectionId and the RFID byte.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 61))
        return false;
    // Users are added to both maps one by one. If a later record fails, those before it stay
    // although the result is false.
    for (uint32_t i = 0; i < count; ++i) {
        WORKERINFO user;
        if (!user.readOfflineRecord(file))
            return false;
        const auto cached = cache.find(user.Id);
        if (cached != cache.end())
            offline[user.Id] = cached->second;
        else
            offline[user.Id] = cache[user.Id] = user;
    }
    return true;
}

bool WORKERINFO::SaveOfflineCache()
{
    // The whole content is built in memory first, so a failure while writing records leaves the
    // existing file as it was.
    MemoryStream file;
    try {
        WriteVersionTag(file, 0);
        WriteCount(file, Cache().size(), 4);
        for (const auto& [id, user] : Cache()) {
            if (!user.writeOfflineRecord(file))
                return false;
        }
    } catch (const FileError&) {
        return false;
    }
    if (!ReplaceKeptFile(OfflineFilePath(), file.data(), nullptr, 0600))
        return false;
    // Done only after the file is replaced, so the map lists users known to be in it. If the save
    // fails, a new user stays absent here and the next database load of that user tries the save
    // again.
    for (const auto& [id, user] : Cache())
        OfflineMap()[id] = user;
    return true;
}

void WORKERINFO::SetOfflineMode(bool on)
{
    g_offlineMode = on;
}

bool WORKERINFO::OfflineMode()
{
    return g_offlineMode;
}

std::map<uint32_t, WORKERINFO>& WORKERINFO::Cache()
{
    static std::map<uint32_t, WORKERINFO> cache;
    return cache;
}

std::map<uint32_t, WORKERINFO>& WORKERINFO::OfflineMap()
{
    static std::map<uint32_t, WORKERINFO> offline;
    return offline;
}

// The flag must be reset together with the maps. If it stayed set, the next offline load would
// skip the file, find the user absent from the empty map and rewrite the file with only the users
// cached since.
void WORKERINFO::ClearCaches()
{
    Cache().clear();
    OfflineMap().clear();
    g_offlineLoaded = false;
}

WORKERINFO& GlobalUser()
{
    static WORKERINFO user;
    return user;
}
