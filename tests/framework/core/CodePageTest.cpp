/*
 * Checks the conversions between Unicode and the code pages 1251 and 1252, first through the
 * direct encoders and decoders and then through ConvertCodePage, which goes from one page to
 * another. The two differ on failure: an encoder puts in question marks, ConvertCodePage hands
 * back its input, and both report it through the optional ok flag. The flag is usually preset to
 * the opposite value, so that a call that never writes it is noticed.
 */
#include "framework/core/CodePage.h"
#include "framework/core/TextUtils.h"

#include <gtest/gtest.h>

namespace {

QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

}   // namespace

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    const QByteArray bytes = AllBytes();
    bool ok = false;
    EXPECT_EQ(EncodeCp1251(DecodeCp1251(bytes), &ok), bytes);
    EXPECT_TRUE(ok);
    ok = false;
    EXPECT_EQ(EncodeCp1252(DecodeCp1252(bytes), &ok), bytes);
    EXPECT_TRUE(ok);
    // Mapping the undefined byte to the control character of the same value is what keeps the
    // round trip lossless.
    EXPECT_EQ(DecodeCp1251("\x98").at(0).unicode(), 0x0098) << "the byte 1251 leaves undefined";
}

TEST(CodePage, TheWholeCyrillicRangeMapsTo1251)
{
    QString letters;
    QByteArray expected;
    for (char16_t c = 0x0410; c <= 0x044F; ++c) {
        letters.append(QChar(c));
        // The letters lie in one run in both tables: U+0410 is 0xC0, and U+044F, 63 places on, is
        // 0xFF.
        expected.append(char(0xC0 + (c - 0x0410)));
    }
    letters += QString::fromUtf8("Ёё№«»€");
    expected += QByteArray("\xA8\xB8\xB9\xAB\xBB\x88");
    bool ok = false;
    EXPECT_EQ(EncodeCp1251(letters, &ok), expected);
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCp1251(expected), letters);
    EXPECT_EQ(Cp1251ByteOf(u'я'), 0xFF);
    EXPECT_EQ(Cp1251ByteOf(u'日'), -1);
}

TEST(CodePage, Cp1252HoldsWesternLetters)
{
    bool ok = false;
    // The literal is split because the hex escape would otherwise take in the "e" after it.
    EXPECT_EQ(EncodeCp1252(QString::fromUtf8("Grüße €"), &ok), QByteArray("Gr\xFC\xDF" "e \x80"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCp1252("\x8A\x9F"), QString::fromUtf8("ŠŸ"));
}

TEST(CodePage, UnmappableCharactersBecomeOneQuestionMarkEach)
{
    bool ok = true;
    // The emoji is a surrogate pair, two QChars, yet must give a single question mark.
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8("a😀bΩ"), &ok), "a?b?");
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(EncodeCp1252(QString::fromUtf8("Жx"), &ok), "?x");
    EXPECT_FALSE(ok);
}

TEST(CodePage, ConvertCodePageMeasuresTheResult)
{
    const QString russian = QString::fromUtf8("Калибровка нуля и чувствительности датчика");
    const QByteArray cp1251 = EncodeCp1251(russian);
    bool ok = false;
    // Into UTF-8 the text doubles: a fixed buffer of the input length would not hold it.
    EXPECT_EQ(ConvertCodePage(cp1251, CodePage1251, CodePageUtf8, &ok), russian.toUtf8());
    EXPECT_TRUE(ok);
    EXPECT_EQ(ConvertCodePage(russian.toUtf8(), CodePageUtf8, CodePageAnsi, &ok), cp1251);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ConvertCodePage(QString::fromUtf8("Grüße").toUtf8(), CodePageUtf8, CodePage1252, &ok),
              QByteArray("Gr\xFC\xDF" "e"));
    EXPECT_TRUE(ok);
}

TEST(CodePage, ConvertCodePageReportsAFailureAndKeepsTheInput)
{
    const QByteArray japanese = QString::fromUtf8("日本").toUtf8();
    bool ok = true;
    EXPECT_EQ(ConvertCodePage(japanese, CodePageUtf8, CodePage1251, &ok), japanese);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(ConvertCodePage("abc", CodePageUtf8, 866, &ok), "abc") << "unknown code page";
    EXPECT_FALSE(ok);
    // Without a flag the caller cannot tell failure from success, but the call has to work.
    EXPECT_EQ(ConvertCodePage("abc", CodePageUtf8, CodePage1251), "abc");
}

TEST(CodePage, Cp1251ToUtf8AndAnsiToWide)
{
    EXPECT_EQ(Cp1251ToUtf8(QByteArray()), QByteArray());
    EXPECT_EQ(Cp1251ToUtf8("\xC0\xE1 1"), QString::fromUtf8("Аб 1").toUtf8());
    EXPECT_EQ(AnsiToWide("\xCF\xF0\xE8\xE2\xE5\xF2"), QString::fromUtf8("Привет"));
}
