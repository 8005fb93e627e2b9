#pragma once
// The language ids the workbench offers (Windows LANGIDs, as System/LanguageId stores them),
// with the three-letter abbreviation that names a language file and the English language name
// that the main window's language box shows.
//
// Pure data and functions, any thread; the current language id is set on the user-interface
// thread at start-up, before other threads run, and only read afterwards.

#include "framework/core/LanguageTable.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <span>

constexpr LANGID LANG_ID_RUSSIAN = 0x0419;
constexpr LANGID LANG_ID_NEUTRAL_ENGLISH = 9;
constexpr LANGID LANG_ID_ENGLISH_UK = 0x0809;
// The language of the resources: listed first in the language box.
constexpr LANGID LANG_ID_RESOURCES = 25;

constexpr LANGID PrimaryLanguageOf(LANGID id) { return LANGID(id & 0x3FF); }

// The 164 ids a language file may be offered for, in their fixed order.
std::span<const LANGID> OfferedLanguageIds();

// "ENU" for the neutral English id 9 (which the choice falls back on), otherwise the
// platform's abbreviation (LanguageAbbreviation); empty for an unknown id.
QString WorkbenchLanguageAbbreviation(LANGID id);
// "<language folder>/<abbreviation>.txt"; empty for an unknown id.
QString WorkbenchLanguageFilePath(LANGID id);

// The English name of the id's language ("German", "English", "Russian"); for the resources'
// id 25 "Russian"; "Language 0x%04X" for an id of no known language.
QString LanguageEnglishName(LANGID id);

// Qt's language of the id's primary language (Qt's own dialogs are translated by it);
// QLocale::AnyLanguage for an id of no known language.
QLocale::Language QtLanguageOf(LANGID id);

// The ids offered in the language box: 25 (the resources' Russian) first, then every id of the
// fixed list whose language file can be read. Filled at start-up.
extern QList<LANGID> g_availableLanguages;
// Rebuilds g_availableLanguages from the language files present.
void ListLanguageFiles();

// The language the workbench shows, as the application chose it at start-up; 0 before.
LANGID CurrentLanguageId();
void SetCurrentLanguageId(LANGID id);

// The language whose texts are shown after LoadLanguageTables(chosen): chosen when its table
// holds texts, else English (0x809) when the fallback does, else the resources' Russian (25).
LANGID LanguageInUse(LANGID chosen);
// The id of the language box's item that names the language in use: that id when offered;
// else an offered id of the same language file (the neutral English 9 reads the file of
// 0x409), else of the same primary language; else the resources' 25.
LANGID LanguageBoxChoice(LANGID inUse, const QList<LANGID>& available);

// The user's interface language as a LANGID with the right primary language (sub-language
// neutral), 0 when the locale's language has no id here.
LANGID LanguageIdOfLocale(const QLocale& locale);
