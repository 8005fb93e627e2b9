#pragma once
// The profile values the grids read (fonts "GridFonts", colours "GridColors", column layout
// "Grid", shown columns "GridShow"), kept as last read. Grids read them at every column set
// and fitting, the live tables at every sample, while the profile changes seldom: a Sync looks
// once whether the application's profile changed (IniProfile::revision) and forgets the kept
// values when it did; the readers between two Syncs take kept values without touching the
// file. Writes go through Write, which writes the profile and keeps the new value.
//
// Threads: user-interface thread only (the grids' own).

#include <QByteArray>
#include <QString>

namespace GridProfile {

// Forgets the kept values when the profile changed since the last Sync (or another path).
void Sync();
// The profile's functions, answered from the kept values (read once from the profile each).
bool Contains(const QString& section, const QString& key);
QString String(const QString& section, const QString& key, const QString& defaultValue = {});
int Int(const QString& section, const QString& key, int defaultValue);
bool Binary(const QString& section, const QString& key, QByteArray& bytes);
// WriteProfileInt; true when written.
bool WriteInt(const QString& section, const QString& key, int value);

} // namespace GridProfile
