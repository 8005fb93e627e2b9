/*
 * Works out which languages the workbench can offer, what they are called, and which entry of the
 * language box stands for the texts in use. ListLanguageFiles turns the fixed table of ids into
 * file names and keeps those whose file can be opened. LanguageInUse judges by the loaded language
 * tables, so it has to be asked after loading, and LanguageBoxChoice then maps its answer to an
 * entry of the available list. Names and Qt languages come from a second table keyed by primary
 * language, the low ten bits of an id. The current id and the available list are plain globals
 * without a lock.
 */
#include "workbench/base/LanguageIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>

namespace {

// An id holds the primary language in its low ten bits and the sub-language above them: 0x0C07 is
// primary 0x07 with sub-language 3. The order here becomes the order of the available list. The
// size has to follow the entries, since missing ones would silently become 0.
constexpr std::array<LANGID, 164> kOfferedIds = {
    0x0436, 0x041C, 0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01,
    0x3001, 0x3401, 0x3801, 0x3C01, 0x4001, 0x042B, 0x042C, 0x082C, 0x042D, 0x0423, 0x0445, 0x141A, 0x0402,
    0x0455, 0x0403, 0x0404, 0x0804, 0x0C04, 0x1004, 0x1404, 0x041A, 0x101A, 0x0405, 0x0406, 0x0465, 0x0413,
    0x0813, 0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09, 0x3009,
    0x3409, 0x0425, 0x0438, 0x0429, 0x040B, 0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C, 0x0456, 0x0437,
    0x0407, 0x0807, 0x0C07, 0x1007, 0x1407, 0x0408, 0x0447, 0x040D, 0x0439, 0x040E, 0x040F, 0x0421, 0x0434,
    0x0435, 0x0410, 0x0810, 0x0411, 0x044B, 0x0457, 0x0412, 0x0812, 0x0440, 0x0426, 0x0427, 0x0827, 0x042F,
    0x043E, 0x083E, 0x044C, 0x0481, 0x043A, 0x044E, 0x0450, 0x0414, 0x0814, 0x0415, 0x0416, 0x0816, 0x0446,
    0x046B, 0x086B, 0x0C6B, 0x0418, 0x0419, 0x044F, 0x043B, 0x083B, 0x0C3B, 0x103B, 0x143B, 0x183B, 0x1C3B,
    0x203B, 0x243B, 0x0C1A, 0x1C1A, 0x081A, 0x181A, 0x046C, 0x0432, 0x041B, 0x0424, 0x040A, 0x080A, 0x0C0A,
    0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A,
    0x440A, 0x480A, 0x4C0A, 0x500A, 0x0430, 0x0441, 0x041D, 0x081D, 0x045A, 0x0449, 0x0444, 0x044A, 0x041E,
    0x041F, 0x0422, 0x0420, 0x0820, 0x0443, 0x0843, 0x042A, 0x0452,
};

// Searched from the top, and the first match wins. The table is read both ways, from primary
// language to Qt and from Qt back, so neither column should contain a value twice.
struct PrimaryName {
    LANGID primary;
    const char* name;
    QLocale::Language qtLanguage;
};

// Primary language -> English name and Qt's language (for the user's interface language).
constexpr PrimaryName kPrimaryNames[] = {
    {0x01, "Arabic", QLocale::Arabic},         {0x02, "Bulgarian", QLocale::Bulgarian},
    {0x03, "Catalan", QLocale::Catalan},       {0x04, "Chinese", QLocale::Chinese},
    {0x05, "Czech", QLocale::Czech},           {0x06, "Danish", QLocale::Danish},
    {0x07, "German", QLocale::German},         {0x08, "Greek", QLocale::Greek},
    {0x09, "English", QLocale::English},       {0x0A, "Spanish", QLocale::Spanish},
    {0x0B, "Finnish", QLocale::Finnish},       {0x0C, "French", QLocale::French},
    {0x0D, "Hebrew", QLocale::Hebrew},         {0x0E, "Hungarian", QLocale::Hungarian},
    {0x0F, "Icelandic", QLocale::Icelandic},   {0x10, "Italian", QLocale::Italian},
    {0x11, "Japanese", QLocale::Japanese},     {0x12, "Korean", QLocale::Korean},
    {0x13, "Dutch", QLocale::Dutch},           {0x14, "Norwegian", QLocale::NorwegianBokmal},
    {0x15, "Polish", QLocale::Polish},         {0x16, "Portuguese", QLocale::Portuguese},
    {0x18, "Romanian", QLocale::Romanian},     {0x19, "Russian", QLocale::Russian},
    {0x1A, "Croatian", QLocale::Croatian},     {0x1B, "Slovak", QLocale::Slovak},
    {0x1C, "Albanian", QLocale::Albanian},     {0x1D, "Swedish", QLocale::Swedish},
    {0x1E, "Thai", QLocale::Thai},             {0x1F, "Turkish", QLocale::Turkish},
    {0x20, "Urdu", QLocale::Urdu},             {0x21, "Indonesian", QLocale::Indonesian},
    {0x22, "Ukrainian", QLocale::Ukrainian},   {0x23, "Belarusian", QLocale::Belarusian},
    {0x24, "Slovenian", QLocale::Slovenian},   {0x25, "Estonian", QLocale::Estonian},
    {0x26, "Latvian", QLocale::Latvian},       {0x27, "Lithuanian", QLocale::Lithuanian},
    {0x29, "Farsi", QLocale::Persian},         {0x2A, "Vietnamese", QLocale::Vietnamese},
    {0x2B, "Armenian", QLocale::Armenian},     {0x2C, "Azeri", QLocale::Azerbaijani},
    {0x2D, "Basque", QLocale::Basque},         {0x2F, "Macedonian", QLocale::Macedonian},
    {0x30, "Sutu", QLocale::SouthernSotho},    {0x32, "Setswana", QLocale::Tswana},
    {0x34, "Xhosa", QLocale::Xhosa},           {0x35, "Zulu", QLocale::Zulu},
    {0x36, "Afrikaans", QLocale::Afrikaans},   {0x37, "Georgian", QLocale::Georgian},
    {0x38, "Faroese", QLocale::Faroese},       {0x39, "Hindi", QLocale::Hindi},
    {0x3A, "Maltese", QLocale::Maltese},       {0x3B, "Sami", QLocale::NorthernSami},
    {0x3E, "Malay", QLocale::Malay},           {0x40, "Kyrgyz", QLocale::Kyrgyz},
    {0x41, "Swahili", QLocale::Swahili},       {0x43, "Uzbek", QLocale::Uzbek},
    {0x44, "Tatar", QLocale::Tatar},           {0x45, "Bengali", QLocale::Bengali},
    {0x46, "Punjabi", QLocale::Punjabi},       {0x47, "Gujarati", QLocale::Gujarati},
    {0x49, "Tamil", QLocale::Tamil},           {0x4A, "Telugu", QLocale::Telugu},
    {0x4B, "Kannada", QLocale::Kannada},       {0x4C, "Malayalam", QLocale::Malayalam},
    {0x4E, "Marathi", QLocale::Marathi},       {0x4F, "Sanskrit", QLocale::Sanskrit},
    {0x50, "Mongolian", QLocale::Mongolian},   {0x52, "Welsh", QLocale::Welsh},
    {0x55, "Burmese", QLocale::Burmese},       {0x56, "Galician", QLocale::Galician},
    {0x57, "Konkani", QLocale::Konkani},       {0x5A, "Syriac", QLocale::Syriac},
    {0x65, "Divehi", QLocale::Divehi},         {0x6B, "Quechua", QLocale::Quechua},
    {0x6C, "Sesotho sa Leboa", QLocale::NorthernSotho},
    {0x81, "Maori", QLocale::Maori},
};

}  // namespace

std::span<const LANGID> OfferedLanguageIds()
{
    return kOfferedIds;
}

// Neutral English has its abbreviation fixed here and does not go through LanguageAbbreviation.
// WorkbenchLanguageFilePath makes the same exception, so name and path agree on ENU.txt.
QString WorkbenchLanguageAbbreviation(LANGID id)
{
    if (id == LANG_ID_NEUTRAL_ENGLISH)
        return QStringLiteral("ENU");
    return LanguageAbbreviation(id);
}

// The result can be empty for an id without a file name; callers test for that before they use it.
QString WorkbenchLanguageFilePath(LANGID id)
{
    if (id != LANG_ID_NEUTRAL_ENGLISH)
        return CLanguageTable::GetFilePath(id);
    const QString abbreviation = WorkbenchLanguageAbbreviation(id);
    return CLanguageTable::LanguageFolder() + QLatin1Char('/') + abbreviation + QStringLiteral(".txt");
}

QString LanguageEnglishName(LANGID id)
{
    // The sub-languages of 0x1A are three languages.
    switch (id) {
    // These ids have to be caught before the table search: they share primary 0x1A, whose table
    // entry is Croatian, so 0x141A would otherwise be named Croatian.
    case 0x141A: return QStringLiteral("Bosnian");
    case 0x0C1A: case 0x1C1A: case 0x081A: case 0x181A: return QStringLiteral("Serbian");
    default: break;
    }
    // LANG_ID_RESOURCES marks the built-in texts and is no language of its own; it counts as
    // Russian here, as in the other lookups by primary language.
    const LANGID primary = PrimaryLanguageOf(id == LANG_ID_RESOURCES ? LANG_ID_RUSSIAN : id);
    for (const PrimaryName& entry : kPrimaryNames) {
        if (entry.primary == primary)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Language 0x%1").arg(id, 4, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// AnyLanguage means that the table has no entry for the primary language.
QLocale::Language QtLanguageOf(LANGID id)
{
    const LANGID primary = PrimaryLanguageOf(id == LANG_ID_RESOURCES ? LANG_ID_RUSSIAN : id);
    for (const PrimaryName& entry : kPrimaryNames) {
        if (entry.primary == primary)
            return entry.qtLanguage;
    }
    return QLocale::AnyLanguage;
}

// The locale's territory is ignored and the result has sub-language 1: German of Austria gives
// 0x0407, as does German of Germany. 0 means the language is not in the table, so callers must not
// take it for an id.
LANGID LanguageIdOfLocale(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    for (const PrimaryName& entry : kPrimaryNames) {
        if (entry.qtLanguage == language)
            return LANGID(0x0400 | entry.primary);
    }
    return 0;
}

namespace {
// Stays 0 until SetCurrentLanguageId is called. The setter only remembers the id; it loads no
// texts.
LANGID g_currentLanguageId = 0;
}  // namespace

LANGID CurrentLanguageId()
{
    return g_currentLanguageId;
}

void SetCurrentLanguageId(LANGID id)
{
    g_currentLanguageId = id;
}

// Empty until ListLanguageFiles has run; after that the built-in texts come first, followed by the
// languages with a file in the order of the offered ids.
QList<LANGID> g_availableLanguages;

// Builds the list anew on each call, so files added or removed since the last call are taken into
// account. The built-in entry goes in before the folder is looked at, which keeps the list from
// being empty even when the folder is missing.
void ListLanguageFiles()
{
    g_availableLanguages.clear();
    g_availableLanguages.append(LANG_ID_RESOURCES);
    // One look at the folder for all the offered languages, most of which have no file there:
    // a language is looked up by its path only when a file of its name (in any case) exists.
    QSet<QString> names;
    for (const QString& entry : QDir(CLanguageTable::LanguageFolder()).entryList(QDir::Files))
        names.insert(entry.toLower());
    for (LANGID id : OfferedLanguageIds()) {
        const QString abbreviation = WorkbenchLanguageAbbreviation(id);
        // Both sides are in lower case, so a file enu.TXT matches the abbreviation ENU. An id
        // without an abbreviation is dropped first, as it would otherwise search for a bare .txt.
        if (abbreviation.isEmpty() || !names.contains((abbreviation + QStringLiteral(".txt")).toLower()))
            continue;
        const QString path = WorkbenchLanguageFilePath(id);
        if (path.isEmpty())
            continue;
        // Opening only proves that the file can be read; its content is not looked at, and it
        // closes again at the end of the turn.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            g_availableLanguages.append(id);
    }
}

// Answers by what was really loaded, not by what was asked for: the chosen id counts only if the
// primary table has texts. With only the fallback filled the answer is UK English, and with both
// empty it is the built-in texts.
LANGID LanguageInUse(LANGID chosen)
{
    if (!g_langPrimary.IsEmpty())
        return chosen;
    if (!g_langFallback.IsEmpty())
        return LANG_ID_ENGLISH_UK;
    return LANG_ID_RESOURCES;
}

// Tries ever looser matches: the id itself, then an entry that reads the same file, then one of
// the same primary language. Within a step the first entry in list order wins.
LANGID LanguageBoxChoice(LANGID inUse, const QList<LANGID>& available)
{
    if (available.contains(inUse))
        return inUse;
    const QString file = WorkbenchLanguageFilePath(inUse);
    for (LANGID id : available) {
        if (!file.isEmpty() && id != LANG_ID_RESOURCES && WorkbenchLanguageFilePath(id) == file)
            return id;
    }
    // With 0x0C07 in use and only 0x0407 available, the box shows 0x0407. The built-in entry
    // counts as Russian, so it can match a Russian id that has no entry of its own.
    const LANGID primary = PrimaryLanguageOf(inUse == LANG_ID_RESOURCES ? LANG_ID_RUSSIAN : inUse);
    for (LANGID id : available) {
        if (PrimaryLanguageOf(id == LANG_ID_RESOURCES ? LANG_ID_RUSSIAN : id) == primary)
            return id;
    }
    // ListLanguageFiles puts this id into every list it builds, so the box has an entry to select
    // even when nothing matched.
    return LANG_ID_RESOURCES;
}
