/*
 * Compares, splits and joins texts, turns numbers into texts and back, and takes paths apart,
 * leaving number parsing and printing largely to the C library. FloatToText and DoubleToText work
 * in two stages: FormatString prints with the locale's decimal point, then TrimNumberText cuts
 * zeros and swaps that point for the separator. TextToDouble goes the other way and adapts the
 * point before CAtof reads it. These steps agree only while the process locale stays the same.
 * Text comparison and text sorting share CompareLowered, which expects its input already
 * lower-cased.
 */
#include "framework/core/TextUtils.h"

#include "framework/core/ByteStream.h"
#include "framework/core/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

// The rank of a (lower-cased) character in the no-case order: its 1251 byte, or past every
// 1251 byte by its UTF-16 value.
int NoCaseRank(QChar c)
{
    // A negative result means 1251 has no byte for the character. Adding 0x100 lifts it above the
    // highest byte, 0xFF, so the two groups cannot overlap: U+4E00 ranks 0x4F00.
    const int b = Cp1251ByteOf(c.unicode());
    return b >= 0 ? b : 0x100 + c.unicode();
}

int CompareLowered(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = NoCaseRank(a.at(i)) - NoCaseRank(b.at(i));
        if (d != 0)
            return d;
    }
    // The common part is equal here, so length decides: "ab" against "abc" gives -1.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// atof of a number text: the bytes go to the C library as they are (number texts are ASCII).
double CAtof(const QString& text)
{
    return std::atof(text.toUtf8().constData());
}

// The walk shared by SplitString and SplitUInts; onPiece(piece) for each piece. Returns without
// the final empty element; *endsWithOneCharSeparator tells the caller to add it.
template <typename OnPiece>
void SplitWalk(const QString& text, const QString& separator, bool* endsWithOneCharSeparator, OnPiece onPiece)
{
    *endsWithOneCharSeparator = false;
    if (text.isEmpty())
        return;
    // An empty separator would be found at start itself and start would not advance, so this case
    // has to leave before the loop.
    if (separator.isEmpty()) {
        onPiece(text);
        return;
    }
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype pos = text.indexOf(separator, start);
        if (pos < 0)
            pos = length;
        onPiece(text.mid(start, pos - start));
        // Only a one-character separator at the very end can start at the last index; a longer one
        // starts earlier, and no match sets pos to length. In "a,," the second search finds pos 2,
        // which is length - 1, after the pieces "a" and "" have been passed on.
        if (pos == length - 1) {
            *endsWithOneCharSeparator = true;
            return;
        }
        start = pos + separator.size();
    }
}

}   // namespace

// ---- Texts -------------------------------------------------------------------------------

int CompareTextNoCase(const QString& a, const QString& b)
{
    return CompareLowered(a.toLower(), b.toLower());
}

int FindTextNoCase(const QString& text, const QString& sought, int start)
{
    if (start < 0)
        start = 0;
    // A start equal to the length is still searched, so that an empty sought text can be found at
    // the end.
    if (start > text.size())
        return -1;
    // Qt folds character by character, so indexes stay those of the original text.
    return int(text.indexOf(sought, start, Qt::CaseInsensitive));
}

QString& TrimText(QString& text)
{
    text = text.trimmed();
    return text;
}

QString FormatStringV(const char* format, va_list args)
{
    if (!format)
        return {};
    char small[256];
    va_list copy;
    // vsnprintf uses up the va_list it reads, so each of the two passes gets its own copy. args
    // itself stays with the caller, who must end it.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    // needed does not count the closing zero: 255 bytes still fit the 256-byte buffer, 256 bytes
    // need the second pass.
    if (size_t(needed) < sizeof small)
        return QString::fromUtf8(small, needed);
    QByteArray big(needed + 1, Qt::Uninitialized);
    va_copy(copy, args);
    const int written = std::vsnprintf(big.data(), size_t(big.size()), format, copy);
    va_end(copy);
    if (written < 0)
        return {};
    // vsnprintf reports the full length even when it had to cut the text, so the smaller number
    // keeps the read inside what the buffer holds.
    return QString::fromUtf8(big.constData(), std::min(written, needed));
}

QString FillPlaceholders(const QString& format, const QStringList& values)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            // Both signs are consumed together, so the second cannot begin a placeholder: "%%s"
            // stays as it is and uses up no value.
            if (kind == QLatin1Char('%')) {
                out += QStringLiteral("%%");
                ++i;
                continue;
            }
            // The letter only marks a place and does not check the value: "%s: %u" with "a" and
            // "b" gives "a: b".
            if ((kind == QLatin1Char('s') || kind == QLatin1Char('u') || kind == QLatin1Char('d')) &&
                next < values.size()) {
                out += values[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString out = FormatStringV(format, args);
    va_end(args);
    return out;
}

// Characters are dropped, not replaced, so different texts can end up equal: "a:b" and "ab" both
// give "ab".
void RemoveFileNameChars(QString& text)
{
    static const QString kForbidden = QStringLiteral("\\/*:<>?\"$");
    text.removeIf([](QChar c) { return kForbidden.contains(c); });
}

QString JoinStrings(const QStringList& items, const QString& separator)
{
    return items.join(separator);
}

QString JoinUInts(const CUIntArray& values, const QString& separator)
{
    QString out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += separator;
        out += UIntToText(values[i]);
    }
    return out;
}

void SplitString(const QString& text, QStringList& out, const QString& separator)
{
    // out is emptied before text is read, so text must not refer to an element of out.
    out.clear();
    bool finalEmpty = false;
    SplitWalk(text, separator, &finalEmpty, [&](const QString& piece) { out.append(piece); });
    if (finalEmpty)
        out.append(QString());
}

void SplitUInts(const QString& text, CUIntArray& out, const QString& separator)
{
    out.clear();
    // The walk needs this flag, but it is ignored here because an empty piece yields no number.
    bool finalEmpty = false;
    SplitWalk(text, separator, &finalEmpty, [&](const QString& piece) {
        if (!piece.isEmpty())
            out.push_back(TextToUInt(piece));
    });
}

bool FindUInt(uint32_t value, const CUIntArray& values, int* index)
{
    const auto it = std::find(values.begin(), values.end(), value);
    if (it == values.end())
        return false;
    if (index)
        *index = int(it - values.begin());
    return true;
}

int CompareStringsNoCase(const QString& a, const QString& b)
{
    return CompareTextNoCase(a, b);
}

int CompareStringsNumeric(const QString& a, const QString& b)
{
    // Unlike TextToDouble, the text is not adapted to the locale: where the decimal point is a
    // comma, "1.5" reads as 1.
    const double x = CAtof(a);
    const double y = CAtof(b);
    if (x > y)
        return 1;
    if (x == y)
        return 0;
    return -1;
}

void SortStrings(QStringList& items, bool numeric)
{
    if (items.size() < 2)
        return;
    // Sort by keys made once per element; both orders are strict weak orders.
    std::vector<qsizetype> order(size_t(items.size()));
    // order holds positions, not texts. The sort moves these while keys stays in its first order,
    // so keys[i] still belongs to items[i]; for "b", "a" the positions 0, 1 become 1, 0.
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (numeric) {
        std::vector<double> keys;
        keys.reserve(order.size());
        for (const QString& s : items)
            keys.push_back(CAtof(s));
        std::sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
            const double x = keys[size_t(i)];
            const double y = keys[size_t(j)];
            // std::sort needs a strict order, and a plain x < y would make NaN equal to every
            // number. Here NaN is never less than anything, a number is less than NaN, and two
            // NaNs are equal.
            return !std::isnan(x) && (std::isnan(y) || x < y);
        });
    } else {
        std::vector<QString> keys;
        keys.reserve(order.size());
        for (const QString& s : items)
            keys.push_back(s.toLower());
        std::sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
            return CompareLowered(keys[size_t(i)], keys[size_t(j)]) < 0;
        });
    }
    QStringList sorted;
    sorted.reserve(items.size());
    for (qsizetype i : order)
        sorted.append(items[i]);
    items = std::move(sorted);
}

// ---- Code pages --------------------------------------------------------------------------

QByteArray ConvertCodePage(const QByteArray& text, unsigned sourceCodePage, unsigned targetCodePage, bool* ok)
{
    QString wide;
    QByteArray out;
    // UTF-16 is the middle step between the two code pages; a failed decoding skips the encoding.
    const bool converted = DecodeCodePage(text, sourceCodePage, wide) && EncodeCodePage(wide, targetCodePage, out);
    if (ok)
        *ok = converted;
    // A caller that passes no ok cannot tell a failed conversion from one that changed no bytes.
    return converted ? out : text;
}

QByteArray Cp1251ToUtf8(const QByteArray& text)
{
    if (text.isEmpty())
        return text;
    return DecodeCp1251(text).toUtf8();
}

QString AnsiToWide(const QByteArray& text)
{
    return DecodeCp1251(text);
}

// ---- Numbers -----------------------------------------------------------------------------

QString CurrentDecimalPoint()
{
    // The locale is set once at start-up and never switched afterwards, so reading it here
    // races with nothing.
    const lconv* lc = std::localeconv();
    // An empty point counts as missing too; TrimNumberText would otherwise find it at index 0 of
    // any text.
    if (!lc || !lc->decimal_point || !*lc->decimal_point)
        return QStringLiteral(".");
    return QString::fromUtf8(lc->decimal_point);
}

QString UIntToText(uint32_t value)
{
    return QString::number(value);
}

uint32_t TextToUInt(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    // The byte array ends in a zero byte, which is neither white space nor a digit, so these scans
    // stop without a length check.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would skip white space and take a sign of its own, so a digit is required here: "-
    // 5" and "+-5" give 0.
    if (*p < '0' || *p > '9')
        return 0;
    // strtoull reads the digits; the 32-bit rules of the original platform are applied here.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 10);
    // ERANGE catches what overflows 64 bits, the second test what fits there but not in 32. This
    // returns before the sign is applied, so "-4294967296" gives 0xFFFFFFFF as well.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const auto value = uint32_t(magnitude);
    return negative ? uint32_t(0u - value) : value;
}

double TextToDouble(const QString& text)
{
    QString adapted = text;
    const QString point = CurrentDecimalPoint();
    // Digit grouping is not understood: under a "." locale "1,234.5" becomes "1.234.5" and reads
    // as 1.234.
    if (point == QLatin1String("."))
        adapted.replace(QLatin1Char(','), QLatin1Char('.'));
    else if (point == QLatin1String(","))
        adapted.replace(QLatin1Char('.'), QLatin1Char(','));
    return CAtof(adapted);
}

QString FloatToText(float value, int minDecimals, const QString& separator)
{
    // "%g" keeps six significant digits, which hides the extra digits a float shows once widened
    // to double: 0.1f gives "0.1". Large values lose digits, 1234567 giving "1.23457e+06".
    return TrimNumberText(FormatString("%g", double(value)), minDecimals, separator);
}

QString DoubleToText(double value, int minDecimals, const QString& separator)
{
    // Ten decimals would lose a tiny value: 0.00000000001 would print as zeros only and be trimmed
    // to "0". Zero itself takes the "%.10f" way.
    const QString raw = (value != 0 && std::fabs(value) < 0.0001) ? FormatString("%g", value)
                                                                   : FormatString("%.10f", value);
    return TrimNumberText(raw, minDecimals, separator);
}

QString TrimNumberText(const QString& text, int minDecimals, const QString& separator)
{
    QString s = text;
    QString exponent;
    // The exponent is set aside first, since the final 0 of "1.5e+10" would otherwise be cut as a
    // trailing zero.
    qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        e = s.indexOf(QLatin1Char('E'));
    if (e >= 0) {
        exponent = s.mid(e);
        s.truncate(e);
    }

    QString point = CurrentDecimalPoint();
    qsizetype at = s.indexOf(point);
    if (at < 0 && point != QLatin1String(".")) {
        point = QStringLiteral(".");
        at = s.indexOf(point);
    }
    if (at >= 0) {
        const qsizetype minimum = std::max(minDecimals, 0);
        const qsizetype digitsStart = at + point.size();
        // Counting from digitsStart protects the zeros before the point: with no minimum, "10.00"
        // shrinks to "10." and no further, and the next test removes the point.
        while (s.size() - digitsStart > minimum && s.endsWith(QLatin1Char('0')))
            s.chop(1);
        // With an exponent the point stays even when no digit follows it: "1.0e+06" becomes
        // "1.e+06" with "." as separator.
        if (exponent.isEmpty() && s.size() == digitsStart)
            s.truncate(at);
        else if (point != separator)
            s.replace(at, point.size(), separator);
    }
    return s + exponent;
}

QString NumberToText(double value, int decimals, int width, bool neverZero)
{
    if (decimals == -1 && width == -1)
        return FormatString("%g", value);
    QString widthPart;
    bool widthHasPoint = false;
    if (width > 0) {
        // Without decimals the point goes into the width part, and printf takes a precision with
        // no digits as 0: width 5 turns 3.7 into "00004".
        widthHasPoint = decimals == -1;
        widthPart = widthHasPoint ? FormatString("0%d.", width) : FormatString("0%d", width);
    }
    QString decimalsPart;
    if (decimals >= 0 && !widthHasPoint)
        decimalsPart = FormatString(".%d", decimals);
    // Only integers feed the two parts, so the built format has a single conversion, matching the
    // one double passed to it.
    const QByteArray format = FormatString("%%%s%sf", qUtf8Printable(widthPart), qUtf8Printable(decimalsPart)).toUtf8();

    QString out = FormatString(format.constData(), value);
    // The printed text is read back, which catches values that round to zero as well as 0 itself.
    // 0 takes the positive step: "0.01" with 2 decimals, "1" with none.
    if (neverZero && decimals >= 0 && CAtof(out) == 0) {
        // The smallest step shown, with the value's sign kept.
        const double step = std::pow(10.0, -decimals);
        out = FormatString(format.constData(), value < 0 ? -step : step);
    }
    return out;
}

// ---- Files and paths ---------------------------------------------------------------------

void SplitPath(const QString& path, QString& directory, QString& name, QString& extension)
{
    // The outputs are emptied before path is read, so path must not be the same object as one of
    // them.
    directory.clear();
    name.clear();
    extension.clear();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (slash < 0) {
        if (dot < 0) {
            name = path;
        } else {
            name = path.left(dot);
            extension = path.mid(dot + 1);
        }
        return;
    }
    directory = path.left(slash + 1);
    // A dot before the last slash belongs to a folder name, and a missing dot is -1, so this one
    // test covers both. In "/a/.x" the dot follows the slash directly, which gives an empty name
    // and the extension "x".
    if (dot < slash) {
        name = path.mid(slash + 1);
    } else {
        name = path.mid(slash + 1, dot - slash - 1);
        extension = path.mid(dot + 1);
    }
}

bool ReadFileRest(ByteStream& file, QByteArray& text, qint64 position)
{
    // position only serves to work out the count; nothing here moves the file to it.
    const qint64 count = file.length() - position;
    if (position < 0 || count <= 0)
        return false;
    QByteArray bytes;
    constexpr qint64 kChunk = 64 * 1024;
    // Read in chunks: the count comes from the file, and a file that shrinks meanwhile must
    // not leave a buffer of undefined bytes behind.
    while (bytes.size() < count) {
        // The last round asks for the remainder only: 70000 bytes are read as 65536 and then 4464.
        const qint64 want = std::min(kChunk, count - bytes.size());
        const qsizetype old = bytes.size();
        bytes.resize(old + want);
        const qint64 got = file.read(bytes.data() + old, want);
        // A short read gives up everything read so far. The bytes are in a local buffer, so text
        // keeps its content, but the file may stand at another position than before.
        if (got != want)
            return false;
    }
    text = std::move(bytes);
    return true;
}
