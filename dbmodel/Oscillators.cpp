/*
 * Turns oscillator records into versioned byte streams and back, and names the database tables
 * they belong to. A writer puts down a version tag, then counts and fields in a fixed order; its
 * reader takes them in the same order and uses the version to decide which later fields are
 * present. GENERATOR_DATA hands its three histories to GENERATOR_STATUS_CHANGE_ARRAY, which frames
 * them with tags of their own. A change to one side of a pair needs the same change on the other,
 * and a new version gate.
 */
#include "dbmodel/Oscillators.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/DbModel.h"

using dbmodel::ReadAs;
using dbmodel::ReadText;

// ---- Status changes, data and corrections -------------------------------------------------

bool GENERATOR_STATUS_CHANGE_ARRAY::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 0))
        return false;
    WriteCount(file, qint64(Entries.size()));
    for (const GENERATOR_STATUS_CHANGE& entry : Entries) {
        WriteValue(file, entry.Word);
        WriteValue(file, uint32_t(entry.Value));
        WritePrefixedString(file, entry.Text1, 1);
        WritePrefixedString(file, entry.Text2, 2);
    }
    return true;
}

bool GENERATOR_STATUS_CHANGE_ARRAY::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    // The 11 is the smallest entry: Word 4, low half of Value 4, and the length fields of two
    // empty texts, 1 and 2 bytes. A count that the remaining bytes cannot hold is refused before
    // the resize.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 11))
        return false;
    Entries.resize(count);
    for (GENERATOR_STATUS_CHANGE& entry : Entries) {
        uint32_t low = 0;
        if (!ReadAs(file, entry.Word) || !ReadValue(file, low) || !ReadText(file, entry.Text1, 1)
            || !ReadText(file, entry.Text2, 2))
            return false;
        // A newly created entry has a zero upper half, so it ends up with just the stored 32 bits.
        entry.Value = (entry.Value & 0xFFFFFFFF00000000ULL) | low;
    }
    // Runs after the loop because a dropped entry's texts must still be consumed to reach the next
    // one. Three stored entries, one with Value 0, leave two.
    std::erase_if(Entries, [](const GENERATOR_STATUS_CHANGE& entry) { return entry.Value == 0; });
    return true;
}

bool GENERATOR_DATA::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 3) || !First.Write(file) || !Second.Write(file))
        return false;
    WritePrefixedString(file, Text);
    return Third.Write(file);
}

bool GENERATOR_DATA::Read(ByteStream& file)
{
    // Any version character up to the stream's limit is taken: older writers stamped
    // versions this reader has no gates for.
    int version = 100;
    if (!ReadVersionTag(file, version) || !First.Read(file))
        return false;
    // The gates are cumulative: version 1 data ends after Second, and Text and Third then keep
    // what they held.
    if (version >= 1 && !Second.Read(file))
        return false;
    if (version >= 2 && !ReadText(file, Text))
        return false;
    if (version >= 3 && !Third.Read(file))
        return false;
    Loaded = 1;
    return true;
}

bool GENERATOR_RCORR_ARRAY::Write(ByteStream& file) const
{
    WriteVersionTag(file, 0);
    WriteCount(file, qint64(Entries.size()));
    for (const GENERATOR_RCORR& entry : Entries) {
        WritePrefixedString(file, entry.Text1);
        WriteValue(file, entry.Value);
        WritePrefixedString(file, entry.Text2);
        WriteValue(file, entry.Word1);
        WriteValue(file, entry.Word3);
        WriteValue(file, entry.Byte);
    }
    return true;
}

bool GENERATOR_RCORR_ARRAY::Read(ByteStream& file)
{
    int version = 0;
    uint32_t count = 0;
    // 25 bytes is an entry with empty texts: two 4-byte lengths, Value 8, Word1 and Word3 4 each,
    // Byte 1.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 25))
        return false;
    Entries.resize(count);
    for (GENERATOR_RCORR& entry : Entries) {
        if (!ReadText(file, entry.Text1) || !ReadAs(file, entry.Value) || !ReadText(file, entry.Text2)
            || !ReadAs(file, entry.Word1) || !ReadAs(file, entry.Word3) || !ReadAs(file, entry.Byte))
            return false;
    }
    return true;
}

// ---- Main and additional information -----------------------------------------------------------

QString ADDITIONALGENERATORINFO::GetTableName() const
{
    return TableName(DbTable::AdditionalGeneratorInfo);
}

QString RM_GEN_PAR_SAVED_ITEM::GetTableName() const
{
    return TableName(DbTable::GenPars);
}

QString GENERATORMAININFO_SHORT::GetTableName() const
{
    return TableName(DbTable::Generators);
}

GENERATORMAININFO::GENERATORMAININFO()
{
    // Set in the body because these members belong to base classes. The head words become 0, -1,
    // -1, -1, -1, 0, -1, -1.
    Id = 0;
    Words[2] = -1;
    Words[7] = -1;
}

// ---- Installed components ---------------------------------------------------------------------

RM_GEN_CONTENT_INSTALLED_ITEM::RM_GEN_CONTENT_INSTALLED_ITEM()
{
    T[7] = QStringLiteral("Любая");
}

QString RM_GEN_CONTENT_INSTALLED::GetTableName() const
{
    return TableName(DbTable::ComponentSet);
}

namespace {

// The stored texts of an item in their order: t6, t4, t1, t2, t3, t5.
constexpr int kStoredTexts[] = {5, 3, 0, 1, 2, 4};

} // namespace

bool RM_GEN_CONTENT_INSTALLED::Write(ByteStream& file) const
{
    if (!WriteVersionTag(file, 2))
        return false;
    WriteCount(file, qint64(Items.size()));
    for (const RM_GEN_CONTENT_INSTALLED_ITEM& item : Items) {
        WriteValue(file, item.W0);
        WriteValue(file, item.W9);
        WriteValue(file, item.B1);
        WriteValue(file, item.B2);
        for (int text : kStoredTexts)
            WritePrefixedString(file, item.T[size_t(text)]);
        // Written apart from the list above because the reader takes this text only from version
        // 2.
        WritePrefixedString(file, item.T[7]);
    }
    WriteValue(file, StoredWord);
    return true;
}

bool RM_GEN_CONTENT_INSTALLED::Read(ByteStream& file)
{
    // Items are appended below, so a second read into the same record would otherwise add to the
    // first.
    Items.clear();
    int version = 2;
    uint32_t count = 0;
    // 34 bytes is two words, two flag bytes and six empty texts (4 + 4 + 1 + 1 + 24). The eighth
    // text is left out of the sum, since data before version 2 has none.
    if (!ReadVersionTag(file, version) || !ReadCount(file, count, 4, 34))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        RM_GEN_CONTENT_INSTALLED_ITEM item;
        if (!ReadAs(file, item.W0) || !ReadAs(file, item.W9) || !ReadAs(file, item.B1) || !ReadAs(file, item.B2))
            return false;
        for (int text : kStoredTexts) {
            if (!ReadText(file, item.T[size_t(text)]))
                return false;
        }
        // Without a stored text the item keeps the default its constructor gave it.
        if (version >= 2 && !ReadText(file, item.T[7]))
            return false;
        Items.push_back(item);
    }
    // Version 0 data ends with the items; reading on would take bytes that belong to whatever
    // follows.
    if (version < 1) {
        StoredWord = 0;
        return true;
    }
    return ReadAs(file, StoredWord);
}
