#pragma once
// Resource strings and their translation through language files.
//
// The resource string table (resources/strings, compiled into the program) maps a number to a
// Russian text. A language file maps Russian source texts to their translations; at start-up
// the application loads up to two of them into g_langPrimary (the chosen language) and
// g_langFallback (English, 2057, when the choice is neither Russian nor English). LoadStr then
// returns the translation from the primary table, else from the fallback, else the Russian text.
//
// Language file: "<language folder>/<abbreviation>.txt", UTF-8 read as raw bytes (a leading
// byte-order mark is skipped); lines end at LF; a line is the source text, one TAB and the
// translation, any other number of TAB-separated fields is ignored; every CR of the translation
// is dropped; one leading "?" of the first line's source text is dropped; a later line with the
// same source text wins; matching is exact. A line feed inside either text is written "\n" (a
// line feed would end the line); a file without that pair of characters reads as it always did.
//
// Threads: the tables and the language folder are set on the user-interface thread during
// start-up, before other threads run; from then on they are only read, from any thread, without
// a lock. The resource table is parsed once, on first use, in a thread-safe way.

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string_view>

using LANGID = WORD;

class CLanguageTable {
public:
    // "<language folder>/<abbreviation>.txt" of the language; empty for a language id whose
    // abbreviation is unknown. When the exact file name is missing, a file whose name differs
    // only in case is taken.
    static QString GetFilePath(LANGID languageId);

    // Remembers the id and replaces the table by the file's lines. False, and an empty table,
    // when the file is missing, unreadable, empty or too large (LoadFile).
    bool Load(LANGID languageId, QString* refusal = nullptr);
    // The same from a given file (the id is stored as given). A file of more than
    // kMaxFileBytes is refused as well: refusal (when given) gets the user's message.
    bool LoadFile(const QString& path, LANGID languageId, QString* refusal = nullptr);
    // Far above any real language file (the string table's texts, translated, take well
    // under a megabyte); a larger file is no language file and would hold its size in memory
    // several times over while it loads.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    void Clear();

    LANGID GetLanguageId() const { return m_languageId; }
    int GetCount() const { return int(m_map.size()); }
    bool IsEmpty() const { return m_map.isEmpty(); }
    // The translation (UTF-8) of a UTF-8 source text; false when the table has none.
    bool Lookup(const QByteArray& source, QByteArray& translation) const;

    // The folder of the language files: LanguageFolderFor(the program's folder). Setting a
    // folder (start-up only) replaces the rule; an empty folder restores it.
    static QString LanguageFolder();
    // The language folder of a program in the folder: for an installation tree
    // (IsInstallationTree) only "<program folder>/../share/mirvane/Lang", whether or not that
    // exists, so that a "Lang" folder someone put beside the installed program is never read;
    // otherwise (a build tree, a folder copied anywhere) "<program folder>/Lang", or for an
    // installed program (IsInstalledProgramFolder) that has none, the share folder as above.
    static QString LanguageFolderFor(const QString& programFolder);
    static void SetLanguageFolder(const QString& folder);

private:
    QHash<QByteArray, QByteArray> m_map;
    LANGID m_languageId = 0;
};

extern CLanguageTable g_langPrimary;
extern CLanguageTable g_langFallback;

// The translation of a source text (as the string table or a dialog item gives it) from
// g_langPrimary, then g_langFallback; the source itself when neither holds it.
QString TranslateText(const QString& source);

// A text as a field of a language-file line: every line feed becomes "\n". The reader turns
// "\n" back into a line feed in both fields; no other character is escaped, so a backslash
// stands for itself (a text holding a backslash followed by "n" cannot be written).
QByteArray LanguageFileField(const QString& text);
// One line of a language file (source, TAB, translation, line feed), both fields escaped.
QByteArray LanguageFileLine(const QString& source, const QString& translation);

// The platform's three-letter language abbreviation ("ENG" for 2057, "RUS" for 1049, "DEU"
// for 1031); empty for an id the table does not hold.
QString LanguageAbbreviation(LANGID languageId);

// The resource string, translated through g_langPrimary, then g_langFallback; the Russian text
// when neither holds it; empty when the table has no such number. Texts keep every character
// (no code-page round trip) and have no length limit.
QString LoadStr(unsigned id);
// The same text. The original returned UTF-8 bytes here for its UTF-8 controls; every Qt text
// is Unicode, so both loaders give the same QString.
QString LoadStrUtf8(unsigned id);

// The system's reason for an error number (errno) in the program's language: the string
// table's text, translated as LoadStr does, whatever the C library's locale; "Системная ошибка
// <number>" for a number the table does not name.
QString SystemErrorText(int errorCode);

// The untranslated resource string; empty when the number is missing.
QString ResourceString(unsigned id);
bool HasResourceString(unsigned id);

// Parses a string-table text (the format of resources/strings) into table. Lines may come in
// any order; a later line with a number already seen replaces the earlier text. problems, when
// given, receives one entry per malformed line and per number given two different texts.
void ParseStringTable(std::string_view text, QHash<unsigned, QString>& table, QStringList* problems = nullptr);
