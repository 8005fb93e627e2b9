#pragma once
// Text, number and path utilities used throughout the program.
//
// All functions are stateless and may be called from any thread. Texts are QStrings; where the
// stored form is code page 1251 the conversion happens at the file or device edge (CodePage.h).
//
// Case-insensitive comparison: both texts are lower-cased with QString::toLower (which folds
// Cyrillic in every locale, unlike the C library's tolower under a UTF-8 or "C" locale) and
// then compared character by character in code page 1251 order: a character 1251 holds ranks
// by its 1251 byte, any other character ranks after all of those, by its UTF-16 value. So the
// order of the texts the program keeps (ASCII and Russian) is the order of their 1251 bytes,
// Ё/ё and the letters and signs of 0x80-0xBF included.
//
// Number texts follow the C library's locale (set to the user's default at start-up): a
// Russian desktop writes decimal commas. Functions that take a separator put that separator in
// place of the locale's decimal point, whatever the locale is.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdarg>
#include <cstdint>
#include <vector>

class ByteStream;

// Lists of texts and of unsigned 32-bit values. The values live in a std::vector: Qt 6.4's
// QList<uint> comparison passes a null pointer to memcmp for an empty list (undefined
// behaviour that the sanitizer builds stop on).
using CExtStringArray = QStringList;
using RM_STRINGARRAY = QStringList;
using CUIntArray = std::vector<uint32_t>;

// ---- Texts -------------------------------------------------------------------------------

// Negative, 0 or positive as a sorts before, equal to or after b, ignoring case (see above).
int CompareTextNoCase(const QString& a, const QString& b);

// Index of the first occurrence of sought at or after start, ignoring case; -1 when there is
// none or start lies beyond the text. A negative start searches from 0. An empty sought text
// is found at start.
int FindTextNoCase(const QString& text, const QString& sought, int start = 0);

// Removes white space at the start and at the end, in place; returns the same text.
QString& TrimText(QString& text);

// printf-style formatting through the C library (so "%f" and "%g" follow its locale). The
// format and every "%s" argument are UTF-8; pass QStrings through qUtf8Printable. An invalid
// format gives an empty text.
QString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
QString FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A text of the string table (or its translation) with its "%s", "%u" and "%d" filled by
// values, in their order, in one pass: no value is looked into, so a "%s" or "%1" inside a
// file name, a typed text or a translation stays as it is. A placeholder past the last value
// stays; "%%" stays too.
QString FillPlaceholders(const QString& format, const QStringList& values);

// Deletes every \ / * : < > ? " and $ from the text, in place; nothing else is changed.
void RemoveFileNameChars(QString& text);

// The elements with the separator between each two; empty for an empty list.
QString JoinStrings(const QStringList& items, const QString& separator);
// As JoinStrings, each value written in decimal.
QString JoinUInts(const CUIntArray& values, const QString& separator);

// Splits text at every occurrence of separator into out (emptied first). Pieces may be empty;
// a one-character separator that ends the text yields one final empty element, a longer one
// does not: "a,," with "," gives "a", "", ""; "a;;" with ";;" gives "a". An empty text gives
// an empty list. An empty separator (no caller passes one) gives the whole text as one piece.
void SplitString(const QString& text, QStringList& out, const QString& separator);
// The same walk without the final empty element; every non-empty piece converted with
// TextToUInt (a non-number gives 0), empty pieces skipped: "1,,2," gives 1, 2.
void SplitUInts(const QString& text, CUIntArray& out, const QString& separator);

// True when value is in the list; the index of the first equal element goes to *index when
// given (untouched when false).
bool FindUInt(uint32_t value, const CUIntArray& values, int* index = nullptr);

// Sorts ascending (not stable): numeric by CompareStringsNumeric, otherwise by
// CompareStringsNoCase. In the numeric sort a text that reads as not-a-number ("nan") sorts
// after every number, which keeps the order strict.
void SortStrings(QStringList& items, bool numeric);
int CompareStringsNoCase(const QString& a, const QString& b);
// Both texts read as numbers with the C library's atof (so a non-number reads as 0): 1 when a
// is greater, 0 when equal, -1 otherwise (also when the two do not compare, such as "nan").
int CompareStringsNumeric(const QString& a, const QString& b);

// ---- Code pages --------------------------------------------------------------------------

// Bytes of code page sourceCodePage converted into code page targetCodePage (CodePageId
// values: 0 = ANSI = 1251, 1251, 1252, 65001 = UTF-8). When the conversion fails (an unknown
// code page, or a character the target cannot hold) the input is returned unchanged and *ok,
// when given, is set to false; the result is always measured, so it never falls short of the
// converted text.
QByteArray ConvertCodePage(const QByteArray& text, unsigned sourceCodePage, unsigned targetCodePage,
                           bool* ok = nullptr);
// Code page 1251 bytes to UTF-8 bytes; an empty input is returned unchanged.
QByteArray Cp1251ToUtf8(const QByteArray& text);
// ANSI (1251) bytes to a Unicode text.
QString AnsiToWide(const QByteArray& text);

// ---- Numbers -----------------------------------------------------------------------------

// The decimal point of the C library's current locale ("." when the locale gives none).
QString CurrentDecimalPoint();

QString UIntToText(uint32_t value);
// Decimal, as the 32-bit strtoul reads it: leading white space and a sign are taken, parsing
// stops at the first non-digit, no digits give 0, a value beyond 32 bits gives 0xFFFFFFFF and
// a minus sign negates modulo 2^32 ("-1" gives 0xFFFFFFFF).
uint32_t TextToUInt(const QString& text);
// Reads a number with either decimal separator: every "," or "." is first turned into the
// locale's decimal point (when that is "." or ","), then the C library's atof reads it. So
// "1.5" and "1,5" both read 1.5 under every locale.
double TextToDouble(const QString& text);

// "%g" of the value, then TrimNumberText.
QString FloatToText(float value, int minDecimals = 0, const QString& separator = QStringLiteral("."));
// "%g" for a value whose magnitude is below 0.0001 (but not 0), else "%.10f"; then
// TrimNumberText. 0 gives "0", 0.00005 gives "5e-05", 2.5 gives "2.5".
QString DoubleToText(double value, int minDecimals = 0, const QString& separator = QStringLiteral("."));
// Trims a number text made by the C library: trailing zeros after the decimal point (the
// locale's, or the first "." when the text holds none of the locale's) are removed while more
// than minDecimals digits follow it (0 or less: no minimum), then a point left at the end
// (when there is no exponent); the point is replaced by separator. An exponent part ("e..."
// or "E...") is kept as it is. Never adds digits; a text without a point keeps its zeros.
// With "." as separator, "2.5000000000" gives "2.5", "3.0000000000" gives "3"; with
// minDecimals 2 it gives "2.50"; with "," it gives "2,5".
QString TrimNumberText(const QString& text, int minDecimals = 0, const QString& separator = QStringLiteral("."));
// printf of the value with a format built from decimals and width (-1 = not given): both -1
// give "%g"; width 5 and decimals 2 give "%05.2f"; width 5 alone "%05.f"; decimals 3 alone
// "%.3f"; neither (width 0, decimals -1) "%f". With neverZero and decimals >= 0 a result that
// reads as 0 is made again from the smallest step with the value's sign: 0.001 with 2
// decimals gives "0.01", -0.001 gives "-0.01".
QString NumberToText(double value, int decimals, int width = 0, bool neverZero = false);

// ---- Files and paths ---------------------------------------------------------------------

// Splits a path at its last "/" and the last "." after it: "/a/b.txt" gives "/a/", "b" and
// "txt"; "/a.b/c" gives "/a.b/", "c" and ""; "b.txt" gives "", "b", "txt". The outputs are
// emptied first; the extension never holds the dot. Only "/" separates folders ("\" is a
// legal file-name character here).
void SplitPath(const QString& path, QString& directory, QString& name, QString& extension);

// Reads the rest of an open file, length - position bytes from its current position, into
// text as raw bytes; the caller passes the position the file stands at. False, text untouched,
// when the position is at or past the end, or when fewer bytes could be read.
bool ReadFileRest(ByteStream& file, QByteArray& text, qint64 position);
