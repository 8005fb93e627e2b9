/*
 * Turns resource numbers and source texts into texts in the user's language. A number leads to the
 * built-in table's text, and that text's UTF-8 bytes are then the key into the primary table and,
 * on a miss, the fallback. Each table is filled from one file, found by going from language id to
 * abbreviation to path in the language folder. Both parsers undo the escapes while reading, so
 * lookups compare finished texts. Until a table has been loaded, source texts come back unchanged.
 */
#include "framework/core/LanguageTable.h"
#include "framework/core/AppServices.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

CLanguageTable g_langPrimary;
CLanguageTable g_langFallback;

namespace {

// LoadFile replaces "%u" in this text with the limit in units of 1024 * 1024 bytes and "%s" with
// the path.
constexpr unsigned kLanguageFileTooLargeString = 14101;
constexpr unsigned kSystemErrorString = 14109;

// Handed out by reference so that SetLanguageFolder can assign through it; an empty string means
// that no override is set.
QString& languageFolderOverride()
{
    static QString folder;
    return folder;
}

// "\n", "\t" and "\\" inside a table text; any other backslash stays.
QString unescapeTableText(QString text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    // One pass from left to right, consuming both characters of a pair, keeps an escaped backslash
    // from joining the letter after it. The five characters a\\nb give a, backslash, n, b;
    // separate replacements could turn the second backslash and the n into a line feed.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash at the very end has no partner and is copied as it stands.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// "\n" of a language-file field back to a line feed.
QByteArray unescapeLanguageField(QByteArray field)
{
    // Only this one pair is special here, unlike in unescapeTableText: two backslashes followed by
    // n become one backslash and a line feed.
    if (field.contains("\\n"))
        field.replace("\\n", "\n");
    return field;
}

const QHash<unsigned, QString>& resourceTable()
{
    // No problem list is passed, so malformed lines of the built-in table are skipped without a
    // report. The static lives until the program ends, which keeps the returned reference valid.
    static const QHash<unsigned, QString> table = [] {
        QHash<unsigned, QString> parsed;
        ParseStringTable(ResourceStringTableText(), parsed);
        return parsed;
    }();
    return table;
}

} // namespace

void ParseStringTable(std::string_view text, QHash<unsigned, QString>& table, QStringList* problems)
{
    // Wraps the caller's characters without copying them, so text must stay alive during the call.
    // The table keeps nothing of it, since its values are converted to QString.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index];
        if (line.endsWith('\r'))
            line.chop(1);
        // "#" starts a comment only in the first column; after a space the line counts as
        // malformed.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        // Rejects both a missing TAB (-1) and a TAB with no number before it (0).
        bool ok = tab > 0;
        unsigned number = 0;
        if (ok) {
            // Every character must be a digit, so signs and spaces are refused before the
            // conversion. toUInt then catches what does not fit: 4294967296 is all digits but
            // clears ok.
            const QByteArray digits = line.left(tab);
            for (const char c : digits)
                ok = ok && c >= '0' && c <= '9';
            number = ok ? digits.toUInt(&ok) : 0;
        }
        if (!ok) {
            // The raw line is inserted last, so a "%1" inside it is not taken for a placeholder.
            if (problems)
                problems->append(QStringLiteral("line %1: not \"<number><TAB><text>\": %2")
                                     .arg(index + 1)
                                     .arg(QString::fromUtf8(line)));
            continue;
        }
        // Only the first TAB separates; later ones belong to the text.
        const QString value = unescapeTableText(QString::fromUtf8(line.mid(tab + 1)));
        const auto found = table.constFind(number);
        // Looked up before the insert below, while the earlier text is still there to quote.
        // Repeating a number with the same text is no problem. Both texts go into one arg call, so
        // placeholders inside the first are not filled with the second.
        if (problems && found != table.constEnd() && *found != value)
            problems->append(QStringLiteral("line %1: string %2 given again with another text: \"%3\" after \"%4\"")
                                 .arg(index + 1)
                                 .arg(number)
                                 .arg(value, *found));
        table.insert(number, value);
    }
}

QString SystemErrorText(int errorCode)
{
    static const QHash<int, unsigned> strings = {
        {EPERM, 14110},  {ENOENT, 14111},  {EIO, 14112},    {EACCES, 14113},       {EEXIST, 14114},
        {ENOTDIR, 14115}, {EISDIR, 14116}, {EINVAL, 14117}, {ENFILE, 14118},       {EMFILE, 14119},
        {ETXTBSY, 14120}, {EFBIG, 14121},  {ENOSPC, 14122}, {EROFS, 14123},        {EMLINK, 14124},
        {ENAMETOOLONG, 14125}, {ELOOP, 14126}, {EDQUOT, 14127}, {EBUSY, 14128},    {EXDEV, 14129},
        {ENOMEM, 14130}, {EAGAIN, 14131},  {ENXIO, 14132},  {ESTALE, 14133},       {ENODEV, 14134},
        {EBADF, 14135},
    };
    const auto found = strings.constFind(errorCode);
    if (found != strings.constEnd())
        return LoadStr(*found);
    // The number goes in after the translation, so a translated text must keep its "%u" for the
    // number to show.
    return LoadStr(kSystemErrorString).replace(QStringLiteral("%u"), QString::number(errorCode));
}

QString ResourceString(unsigned id)
{
    return resourceTable().value(id);
}

// Tells a missing number from one whose text is empty, which ResourceString alone cannot: a line
// "14<TAB>" is valid and stores an empty text.
bool HasResourceString(unsigned id)
{
    return resourceTable().contains(id);
}

QString TranslateText(const QString& source)
{
    if (source.isEmpty() || (g_langPrimary.IsEmpty() && g_langFallback.IsEmpty()))
        return source;
    const QByteArray key = source.toUtf8();
    QByteArray translation;
    // The fallback is asked only when the primary has no entry. An entry with an empty translation
    // counts as found, so the result is then empty.
    if (g_langPrimary.Lookup(key, translation) || g_langFallback.Lookup(key, translation))
        return QString::fromUtf8(translation);
    return source;
}

QByteArray LanguageFileField(const QString& text)
{
    return text.toUtf8().replace("\n", "\\n");
}

QByteArray LanguageFileLine(const QString& source, const QString& translation)
{
    // Neither text may hold a TAB: the line would split into more than two fields, and LoadFile
    // skips such lines.
    return LanguageFileField(source) + '\t' + LanguageFileField(translation) + '\n';
}

QString LoadStr(unsigned id)
{
    return TranslateText(ResourceString(id));
}

QString LoadStrUtf8(unsigned id)
{
    return LoadStr(id);
}

// ---- CLanguageTable --------------------------------------------------------------------------

QString CLanguageTable::LanguageFolder()
{
    if (!languageFolderOverride().isEmpty())
        return languageFolderOverride();
    return LanguageFolderFor(GetModuleFolder());
}

QString CLanguageTable::LanguageFolderFor(const QString& program)
{
    // An installed program's languages come in its tree's share folder, also when it has gone
    // (the installation is damaged then, and the start-up says so naming this folder).
    const QString shared = QDir::cleanPath(program + QLatin1String("/../share/mirvane/Lang"));
    // cleanPath resolves ".." in the text alone: "/opt/x/bin" gives "/opt/x/share/mirvane/Lang",
    // whether or not that folder exists.
    if (IsInstallationTree(program))
        return shared;
    const QString own = program + QLatin1String("/Lang");
    if (!QFileInfo(own).isDir() && IsInstalledProgramFolder(program))
        return shared;
    return own;
}

void CLanguageTable::SetLanguageFolder(const QString& folder)
{
    // Affects only paths built from now on; tables already loaded keep their contents.
    languageFolderOverride() = folder;
}

QString CLanguageTable::GetFilePath(LANGID languageId)
{
    const QString abbreviation = LanguageAbbreviation(languageId);
    if (abbreviation.isEmpty())
        return QString();
    const QString folder = LanguageFolder();
    const QString name = abbreviation + QLatin1String(".txt");
    const QString exact = folder + QLatin1Char('/') + name;
    // Trying the exact name first lets it win over other spellings and saves listing the folder.
    if (QFileInfo::exists(exact))
        return exact;
    // Shipped files may differ in case ("eng.txt"); Linux file names are case-sensitive.
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    // Still a usable path for a missing file; LoadFile then fails to open it and returns false.
    return exact;
}

bool CLanguageTable::Load(LANGID languageId, QString* refusal)
{
    const QString path = GetFilePath(languageId);
    // Leaves the same state as a failed LoadFile: the id stored and the table empty. The refusal
    // text is not touched.
    if (path.isEmpty()) {
        m_languageId = languageId;
        m_map.clear();
        return false;
    }
    return LoadFile(path, languageId, refusal);
}

bool CLanguageTable::LoadFile(const QString& path, LANGID languageId, QString* refusal)
{
    // Done before anything can fail, so no early return leaves the previous language's texts under
    // the new id.
    m_languageId = languageId;
    m_map.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read up to one byte past the bound: a device or a file that grows has no size to trust.
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    // Exactly 16777216 bytes still pass; one more is refused.
    if (bytes.size() > kMaxFileBytes) {
        // This table is already empty here. If it is one of the two global tables, the message can
        // only be translated by the other one, or else appears in the source language.
        if (refusal) {
            // The number first: the path, inserted last, is never looked into.
            *refusal = LoadStr(kLanguageFileTooLargeString)
                           .replace(QStringLiteral("%u"), QString::number(kMaxFileBytes / (1024 * 1024)))
                           .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path));
        }
        return false;
    }
    // read gives an empty array both for an empty file and for a read error, so both end here.
    if (bytes.isEmpty())
        return false;
    // Left in place, the mark would become part of the first source text, which would then never
    // match.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QList<QByteArray> fields = lines[index].split('\t');
        // This also passes over blank lines and the empty piece after the last line feed.
        if (fields.size() != 2)
            continue;
        QByteArray source = fields[0];
        // Just one is dropped, so a first source text that really begins with "?" needs two in the
        // file.
        if (index == 0 && source.startsWith('?'))
            source.remove(0, 1);
        QByteArray translation = fields[1];
        translation.replace("\r", "");
        // Unescaping waits until lines and fields are split, so a restored line feed cannot break
        // a line.
        m_map.insert(unescapeLanguageField(source), unescapeLanguageField(translation));
    }
    // True means that the file was read, not that any line was usable; the table can still be
    // empty.
    return true;
}

void CLanguageTable::Clear()
{
    m_map.clear();
    m_languageId = 0;
}

// On a miss, translation is left as it was, which lets TranslateText pass one variable to both
// tables.
bool CLanguageTable::Lookup(const QByteArray& source, QByteArray& translation) const
{
    const auto found = m_map.constFind(source);
    if (found == m_map.constEnd())
        return false;
    translation = *found;
    return true;
}

// ---- Language abbreviations ------------------------------------------------------------------

QString LanguageAbbreviation(LANGID languageId)
{
    // The platform's abbreviated language names of the languages the workbench offers.
    static const QHash<LANGID, const char*> names = {
        {0x0436, "AFK"}, {0x041C, "SQI"}, {0x0401, "ARA"}, {0x0801, "ARI"}, {0x0C01, "ARE"},
        {0x1001, "ARL"}, {0x1401, "ARG"}, {0x1801, "ARM"}, {0x1C01, "ART"}, {0x2001, "ARO"},
        {0x2401, "ARY"}, {0x2801, "ARS"}, {0x2C01, "ARJ"}, {0x3001, "ARB"}, {0x3401, "ARK"},
        {0x3801, "ARU"}, {0x3C01, "ARH"}, {0x4001, "ARQ"}, {0x042B, "HYE"}, {0x042C, "AZE"},
        {0x082C, "AZC"}, {0x042D, "EUQ"}, {0x0423, "BEL"}, {0x0445, "BNG"}, {0x141A, "BSB"},
        {0x0402, "BGR"}, {0x0455, "MYA"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0804, "CHS"},
        {0x0C04, "ZHH"}, {0x1004, "ZHI"}, {0x1404, "ZHM"}, {0x041A, "HRV"}, {0x101A, "HRB"},
        {0x0405, "CSY"}, {0x0406, "DAN"}, {0x0465, "DIV"}, {0x0413, "NLD"}, {0x0813, "NLB"},
        {0x0409, "ENU"}, {0x0809, "ENG"}, {0x0C09, "ENA"}, {0x1009, "ENC"}, {0x1409, "ENZ"},
        {0x1809, "ENI"}, {0x1C09, "ENS"}, {0x2009, "ENJ"}, {0x2409, "ENB"}, {0x2809, "ENL"},
        {0x2C09, "ENT"}, {0x3009, "ENW"}, {0x3409, "ENP"}, {0x0425, "ETI"}, {0x0438, "FOS"},
        {0x0429, "FAR"}, {0x040B, "FIN"}, {0x040C, "FRA"}, {0x080C, "FRB"}, {0x0C0C, "FRC"},
        {0x100C, "FRS"}, {0x140C, "FRL"}, {0x180C, "FRM"}, {0x0456, "GLC"}, {0x0437, "KAT"},
        {0x0407, "DEU"}, {0x0807, "DES"}, {0x0C07, "DEA"}, {0x1007, "DEL"}, {0x1407, "DEC"},
        {0x0408, "ELL"}, {0x0447, "GUJ"}, {0x040D, "HEB"}, {0x0439, "HIN"}, {0x040E, "HUN"},
        {0x040F, "ISL"}, {0x0421, "IND"}, {0x0434, "XHO"}, {0x0435, "ZUL"}, {0x0410, "ITA"},
        {0x0810, "ITS"}, {0x0411, "JPN"}, {0x044B, "KDI"}, {0x0457, "KNK"}, {0x0412, "KOR"},
        {0x0812, "KOJ"}, {0x0440, "KYR"}, {0x0426, "LVI"}, {0x0427, "LTH"}, {0x0827, "LTC"},
        {0x042F, "MKI"}, {0x043E, "MSL"}, {0x083E, "MSB"}, {0x044C, "MYM"}, {0x0481, "MRI"},
        {0x043A, "MLT"}, {0x044E, "MAR"}, {0x0450, "MON"}, {0x0414, "NOR"}, {0x0814, "NON"},
        {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0816, "PTG"}, {0x0446, "PAN"}, {0x046B, "QUB"},
        {0x086B, "QUE"}, {0x0C6B, "QUP"}, {0x0418, "ROM"}, {0x0419, "RUS"}, {0x044F, "SAN"},
        {0x043B, "SME"}, {0x083B, "SMF"}, {0x0C3B, "SMG"}, {0x103B, "SMJ"}, {0x143B, "SMK"},
        {0x183B, "SMA"}, {0x1C3B, "SMB"}, {0x203B, "SMS"}, {0x243B, "SMN"}, {0x0C1A, "SRB"},
        {0x1C1A, "SRN"}, {0x081A, "SRL"}, {0x181A, "SRS"}, {0x046C, "NSO"}, {0x0432, "TSN"},
        {0x041B, "SKY"}, {0x0424, "SLV"}, {0x040A, "ESP"}, {0x080A, "ESM"}, {0x0C0A, "ESN"},
        {0x100A, "ESG"}, {0x140A, "ESC"}, {0x180A, "ESA"}, {0x1C0A, "ESD"}, {0x200A, "ESV"},
        {0x240A, "ESO"}, {0x280A, "ESR"}, {0x2C0A, "ESS"}, {0x300A, "ESF"}, {0x340A, "ESL"},
        {0x380A, "ESY"}, {0x3C0A, "ESZ"}, {0x400A, "ESB"}, {0x440A, "ESE"}, {0x480A, "ESH"},
        {0x4C0A, "ESI"}, {0x500A, "ESU"}, {0x0430, "SXT"}, {0x0441, "SWK"}, {0x041D, "SVE"},
        {0x081D, "SVF"}, {0x045A, "SYR"}, {0x0449, "TAM"}, {0x0444, "TTT"}, {0x044A, "TEL"},
        {0x041E, "THA"}, {0x041F, "TRK"}, {0x0422, "UKR"}, {0x0420, "URD"}, {0x0820, "URI"},
        {0x0443, "UZB"}, {0x0843, "UZB"}, {0x042A, "VIT"}, {0x0452, "CYM"},
    };
    // Different ids may share an abbreviation, and so a file: 0x0443 and 0x0843 both give "UZB".
    const auto found = names.constFind(languageId);
    return found == names.constEnd() ? QString() : QString::fromLatin1(*found);
}
