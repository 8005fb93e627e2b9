/*
 * Answers profile reads from one static hash that all functions here share. Each reader goes
 * through Lookup, which fills an entry on first request. Only the first lookup syncs by itself;
 * later a caller must run Sync before outside edits show.
 */
#include "framework/grid/GridProfile.h"

#include "framework/core/Profile.h"

#include <QHash>

#include <optional>

namespace {

struct Kept {
    // Compared for identity only, never dereferenced.
    const IniProfile* profile = nullptr;
    quint64 revision = 0;
    bool synced = false;
    // By section and key as the grids spell them; no value: the key is missing.
    QHash<QString, std::optional<QString>> values;
};

Kept& TheKept()
{
    static Kept kept;
    return kept;
}

QString KeyOf(const QString& section, const QString& key)
{
    // The line break keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share one
    // entry.
    return section + QLatin1Char('\n') + key;
}

// The reference points into the hash, so use it before the next Lookup, Sync or write.
const std::optional<QString>& Lookup(const QString& section, const QString& key)
{
    Kept& kept = TheKept();
    if (!kept.synced)
        GridProfile::Sync();
    const QString name = KeyOf(section, key);
    auto found = kept.values.constFind(name);
    if (found == kept.values.constEnd()) {
        IniProfile& profile = AppProfile();
        std::optional<QString> value;
        if (profile.contains(section, key))
            value = profile.getString(section, key);
        // A missing key is stored too, as an empty optional, so it is not searched again.
        found = kept.values.insert(name, value);
    }
    return *found;
}

} // namespace

namespace GridProfile {

void Sync()
{
    Kept& kept = TheKept();
    const IniProfile& profile = AppProfile();
    const quint64 revision = profile.revision();
    if (kept.synced && kept.profile == &profile && kept.revision == revision)
        return;
    kept.values.clear();
    kept.profile = &profile;
    kept.revision = revision;
    kept.synced = true;
}

bool Contains(const QString& section, const QString& key)
{
    return Lookup(section, key).has_value();
}

QString String(const QString& section, const QString& key, const QString& defaultValue)
{
    const std::optional<QString>& value = Lookup(section, key);
    // A key present with empty text yields that text, not the default.
    return value ? *value : defaultValue;
}

int Int(const QString& section, const QString& key, int defaultValue)
{
    return IniProfile::ParseInt(String(section, key), defaultValue);
}

bool Binary(const QString& section, const QString& key, QByteArray& bytes)
{
    const QString text = String(section, key);
    bytes = IniProfile::DecodeBinary(text);
    // False for a missing key and an empty value alike; bytes is overwritten either way.
    return !text.isEmpty();
}

bool WriteInt(const QString& section, const QString& key, int value)
{
    if (!WriteProfileInt(section, key, value))
        return false;
    // The write changed the revision: take it, and keep the value as the profile reads it.
    Kept& kept = TheKept();
    // Must precede the insert, since a Sync that sees the new revision clears the hash.
    Sync();
    kept.values.insert(KeyOf(section, key), QString::number(value));
    return true;
}

} // namespace GridProfile
