/*
 * Converts text between QString and single-byte code pages through lookup tables. Decoding indexes
 * a table by byte; encoding searches for the character and goes through EncodeTable, which both
 * pages share and which differs only in the byte lookup passed in. DecodeCodePage and
 * EncodeCodePage choose the conversion by number and leave UTF-8 to Qt. No state is kept between
 * calls.
 */
#include "framework/core/CodePage.h"

#include <array>

namespace {

// Upper halves (bytes 0x80-0xFF) of the two code pages. The undefined bytes carry the C1
// control of their own number so that they survive a round trip.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// Only bytes 0x80 to 0x9F need a table in code page 1252; the others equal their Unicode number.
constexpr std::array<char16_t, 32> kCp1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

char16_t Cp1252Char(unsigned char b)
{
    if (b < 0x80 || b >= 0xA0)
        return b;   // ASCII and Latin-1 are the identity
    return kCp1252C1[b - 0x80];
}

// Reverse of Cp1252Char. U+20AC is found at index 0 and gives 0x80, while U+0080 is not in the
// table and gives -1, since byte 0x80 already stands for another character.
int Cp1252ByteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (size_t i = 0; i < kCp1252C1.size(); ++i) {
        if (kCp1252C1[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

// byteOf returns a byte from 0 to 255, or a negative number for a character without one. The
// output never has more bytes than the text has UTF-16 units, so the reserve is enough.
template <typename ByteOf>
QByteArray EncodeTable(const QString& text, bool* ok, ByteOf byteOf)
{
    QByteArray out;
    out.reserve(text.size());
    bool allMapped = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = byteOf(c);
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        allMapped = false;
        out.append('?');
        // A surrogate pair is one character and becomes one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    if (ok)
        *ok = allMapped;
    return out;
}

}   // namespace

QStringList CharactersOutsideCp1251(const QString& text)
{
    QStringList outside;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString character(text[i]);
        // A surrogate pair is reported without a lookup, because the 1251 table holds only
        // single-unit characters. A lone surrogate goes to the lookup, fails there and is reported
        // too.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            character += text[++i];
        else if (Cp1251ByteOf(text[i].unicode()) >= 0)
            continue;
        if (!outside.contains(character))
            outside.append(character);
    }
    return outside;
}

int Cp1251ByteOf(char16_t c)
{
    if (c < 0x80)
        return c;
    // The letters U+0410 to U+044F lie in the same order as bytes 0xC0 to 0xFF, so arithmetic
    // replaces the search: U+0430 gives 0xC0 + 0x20 = 0xE0.
    if (c >= 0x0410 && c <= 0x044F)
        return int(0xC0 + (c - 0x0410));
    // The upper 64 entries were handled above, so only bytes 0x80 to 0xBF are searched. U+0401 is
    // at index 0x28 and gives 0xA8.
    for (size_t i = 0; i < 0x40; ++i) {
        if (kCp1251High[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

QString DecodeCp1251(const QByteArray& bytes)
{
    // The characters start uninitialised, which works because the loop fills each one: one byte
    // always gives one character.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and
        // index outside the table.
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(b < 0x80 ? char16_t(b) : kCp1251High[b - 0x80]);
    }
    return out;
}

QByteArray EncodeCp1251(const QString& text, bool* ok)
{
    return EncodeTable(text, ok, Cp1251ByteOf);
}

QString DecodeCp1252(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(Cp1252Char(static_cast<unsigned char>(bytes[i])));
    return out;
}

QByteArray EncodeCp1252(const QString& text, bool* ok)
{
    return EncodeTable(text, ok, Cp1252ByteOf);
}

// The unknown-page branch clears text, so a caller never keeps the result of an earlier call.
bool DecodeCodePage(const QByteArray& bytes, unsigned codePage, QString& text)
{
    switch (codePage) {
    case CodePageAnsi:
    case CodePage1251:
        text = DecodeCp1251(bytes);
        return true;
    case CodePage1252:
        text = DecodeCp1252(bytes);
        return true;
    case CodePageUtf8:
        text = QString::fromUtf8(bytes);
        return true;
    default:
        text.clear();
        return false;
    }
}

// For the table pages the result is the ok flag of the encoder, so false can come with filled
// bytes; an unknown page leaves bytes empty.
bool EncodeCodePage(const QString& text, unsigned codePage, QByteArray& bytes)
{
    bool ok = true;
    switch (codePage) {
    case CodePageAnsi:
    case CodePage1251:
        bytes = EncodeCp1251(text, &ok);
        return ok;
    case CodePage1252:
        bytes = EncodeCp1252(text, &ok);
        return ok;
    case CodePageUtf8:
        bytes = text.toUtf8();
        return true;
    default:
        bytes.clear();
        return false;
    }
}
