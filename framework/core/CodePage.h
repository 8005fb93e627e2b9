#pragma once
// Code page 1251 (the program's "ANSI" code page) and code page 1252 to and from Unicode.
//
// Inside the program every text is a QString; these byte forms appear only where bytes must
// match a file, a stored record or the detector. Qt 6 has no codec for either code page, so a
// table of the upper 128 characters does the work.
//
// Undefined bytes (0x98 in 1251; 0x81, 0x8D, 0x8F, 0x90, 0x9D in 1252) decode to the C1
// control of the same number, so every byte value survives a decode and re-encode unchanged.
// Characters a code page cannot hold encode as '?' and clear *ok.
//
// All functions are stateless and may be called from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Code page numbers as the callers of ConvertCodePage name them.
enum CodePageId : unsigned {
    CodePageAnsi = 0,      // the ANSI code page, which is 1251 here
    CodePage1251 = 1251,
    CodePage1252 = 1252,
    CodePageUtf8 = 65001,
};

QString DecodeCp1251(const QByteArray& bytes);
QByteArray EncodeCp1251(const QString& text, bool* ok = nullptr);

QString DecodeCp1252(const QByteArray& bytes);
QByteArray EncodeCp1252(const QString& text, bool* ok = nullptr);

// The 1251 byte of a character; -1 when code page 1251 has none.
int Cp1251ByteOf(char16_t c);
// The characters of the text that code page 1251 cannot hold, each once, in the order of
// their first place (a character beyond U+FFFF is one character); empty when it holds all.
QStringList CharactersOutsideCp1251(const QString& text);

// Decodes bytes of one of the code pages above; false (and an empty text) for an unknown code
// page. Invalid UTF-8 sequences become U+FFFD, as the platform's conversion does.
bool DecodeCodePage(const QByteArray& bytes, unsigned codePage, QString& text);
// Encodes into one of the code pages above; false for an unknown code page or a character the
// target cannot hold (the text is then still filled, with '?' in place of those characters).
bool EncodeCodePage(const QString& text, unsigned codePage, QByteArray& bytes);
