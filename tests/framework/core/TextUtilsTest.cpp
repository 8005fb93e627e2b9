/*
 * Runs tables of inputs and expected results through the text helpers: splitting and joining,
 * comparison in 1251 order, number conversion, path parts, reading the rest of a stream and
 * filling placeholders. The number tests sit in a parameterized fixture that repeats them for each
 * entry of kNumberLocales, because the C library's decimal point changes with the locale. Where a
 * result follows the locale, the expected text is written with a dot and converted before
 * comparing. Several tests preset an output argument with a stale value to show whether the call
 * replaces it or leaves it alone.
 */
#include "framework/core/ByteStream.h"
#include "framework/core/TextUtils.h"
#include "TestLocale.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Replaces every dot, so a text passed here must not contain one that is anything but the decimal
// point.
QString Points(const char* text, const char* point)
{
    return QString::fromUtf8(text).replace(QLatin1Char('.'), QString::fromUtf8(point));
}

}   // namespace

// ---- Split and join ----------------------------------------------------------------------

struct SplitCase {
    const char* text;
    const char* separator;
    QStringList expected;
};

// The end of the text depends on the separator's length: "a," gives "a" and an empty piece, while
// "a;;" split by ";;" gives just "a". Empty pieces at the start or in the middle are kept in both
// cases, and an empty text gives no pieces at all rather than one empty piece.
TEST(TextUtils, SplitStringFollowsTheWalk)
{
    const SplitCase cases[] = {
        {"", ",", {}},
        {"a,b", ",", {"a", "b"}},
        {"a,", ",", {"a", ""}},
        {"a,,", ",", {"a", "", ""}},
        {",a", ",", {"", "a"}},
        {",", ",", {"", ""}},
        {"a", ",", {"a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a;;", ";;", {"a"}},
        {"a;;b;;", ";;", {"a", "b"}},
        {";;a", ";;", {"", "a"}},
        {"Газ, CO", ", ", {"Газ", "CO"}},
    };
    for (const SplitCase& c : cases) {
        // The old entry must be gone afterwards, since the pieces replace the list's content and
        // are not appended to it.
        QStringList out = {"stale"};
        SplitString(QString::fromUtf8(c.text), out, QString::fromUtf8(c.separator));
        EXPECT_EQ(out, c.expected) << "'" << c.text << "' by '" << c.separator << "'";
    }
}

TEST(TextUtils, SplitStringWithEmptySeparatorKeepsTheText)
{
    QStringList out;
    SplitString("a,b", out, QString());
    EXPECT_EQ(out, QStringList{"a,b"});
}

// An empty piece is dropped, but one without digits counts as 0 and keeps its place: "1,,2," gives
// two numbers and "7,x,8" gives three. A value above 32 bits stops at 0xFFFFFFFF instead of
// wrapping to 0.
TEST(TextUtils, SplitUIntsSkipsOnlyEmptyPieces)
{
    const struct {
        const char* text;
        const char* separator;
        CUIntArray expected;
    } cases[] = {
        {"", ",", {}},
        {"1,,2,", ",", {1, 2}},
        {"7,x,8", ",", {7, 0, 8}},
        {" 12,3", ",", {12, 3}},
        {"4294967295,4294967296", ",", {0xFFFFFFFFu, 0xFFFFFFFFu}},
        {"5;;6;;", ";;", {5, 6}},
    };
    for (const auto& c : cases) {
        CUIntArray out = {99};
        SplitUInts(QString::fromUtf8(c.text), out, QString::fromUtf8(c.separator));
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(TextUtils, JoinStringsRoundTripsThroughSplit)
{
    EXPECT_EQ(JoinStrings({}, ","), "");
    EXPECT_EQ(JoinStrings({"a"}, ","), "a");
    // The empty last item survives the round trip because the separator is a single character;
    // with ";;" the split would drop it.
    const QStringList items = {"a", "", "Б", ""};
    const QString joined = JoinStrings(items, ",");
    EXPECT_EQ(joined, "a,,Б,");
    QStringList back;
    SplitString(joined, back, ",");
    EXPECT_EQ(back, items);
    EXPECT_EQ(JoinUInts({1, 20, 4294967295u}, "; "), "1; 20; 4294967295");
    EXPECT_EQ(JoinUInts({}, ","), "");
}

TEST(TextUtils, FindUIntReportsTheFirstIndex)
{
    const CUIntArray values = {5, 7, 5};
    int index = -7;
    EXPECT_TRUE(FindUInt(5, values, &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(FindUInt(7, values, &index));
    EXPECT_EQ(index, 1);
    // A miss must not write to the index, so the preset has to survive the call. The last call
    // shows that the index pointer may be left out.
    index = -7;
    EXPECT_FALSE(FindUInt(9, values, &index));
    EXPECT_EQ(index, -7);
    EXPECT_TRUE(FindUInt(7, values));
}

// ---- Texts -------------------------------------------------------------------------------

TEST(TextUtils, CompareTextNoCaseFoldsCyrillicAndKeeps1251Order)
{
    EXPECT_EQ(CompareTextNoCase("ABC", "abc"), 0);
    EXPECT_EQ(CompareTextNoCase("Привет", "пРИВЕТ"), 0);
    // This holds only after case folding, as "a" is 0x61 and "B" is 0x42.
    EXPECT_LT(CompareTextNoCase("a", "B"), 0);
    EXPECT_GT(CompareTextNoCase("abc", "AB"), 0);
    EXPECT_LT(CompareTextNoCase("z", "а"), 0) << "Latin before Cyrillic";
    EXPECT_LT(CompareTextNoCase("Ёлка", "ель"), 0) << "ё is 0xB8 in 1251, before а-я";
    EXPECT_GT(CompareTextNoCase("я", "ё"), 0);
    EXPECT_LT(CompareTextNoCase("я", "日"), 0) << "characters 1251 lacks come last";
}

TEST(TextUtils, FindTextNoCase)
{
    // Positions count characters, not UTF-8 bytes, so "CO2" after the Cyrillic word is at 7. A
    // negative start searches from 0, a start past the end finds nothing, and an empty sought text
    // is found at the start position itself.
    const struct {
        const char* text;
        const char* sought;
        int start;
        int expected;
    } cases[] = {
        {"Hello World", "WORLD", 0, 6},
        {"Датчик CO2 и co", "co", 0, 7},
        {"Датчик CO2 и co", "CO", 8, 13},
        {"abcabc", "ABC", 1, 3},
        {"abc", "x", 0, -1},
        {"abc", "a", 5, -1},
        {"abc", "", 1, 1},
        {"abc", "A", -3, 0},
        {"СЕНСОР", "сенс", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTextNoCase(QString::fromUtf8(c.text), QString::fromUtf8(c.sought), c.start), c.expected)
            << c.text << " / " << c.sought;
}

TEST(TextUtils, TrimTextWorksInPlace)
{
    QString text = " \t Газ CO \r\n";
    QString& result = TrimText(text);
    // The returned reference is the argument itself, so the call can be used inside an expression
    // without making a copy.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, "Газ CO");
    QString blank = "   ";
    EXPECT_EQ(TrimText(blank), "");
}

TEST(TextUtils, FormatStringHandlesLongAndUtf8Texts)
{
    EXPECT_EQ(FormatString("%d-%s", 5, "x"), "5-x");
    EXPECT_EQ(FormatString("%s!", "Привет"), "Привет!");
    // The result is 1000 characters plus the two brackets; a fixed buffer of a few hundred bytes
    // would cut it off.
    const QByteArray longArg(1000, 'y');
    const QString longText = FormatString("<%s>", longArg.constData());
    EXPECT_EQ(longText.size(), 1002);
    EXPECT_TRUE(longText.startsWith("<yyy") && longText.endsWith("yy>"));
    EXPECT_EQ(FormatString("%s", ""), "");
}

TEST(TextUtils, RemoveFileNameCharsRemovesExactlyNine)
{
    QString text = "a\\b/c*d:e<f>g?h\"i$j|k. l_м.txt";
    RemoveFileNameChars(text);
    EXPECT_EQ(text, "abcdefghij|k. l_м.txt");
}

TEST(TextUtils, SortStringsNoCaseUses1251Order)
{
    // Folding puts "а" before "Б", although the capital has the lower code in 1251. The letter "ё"
    // (0xB8) comes before "а" (0xE0), unlike in the alphabet.
    QStringList items = {"b", "A", "а", "Б", "ё", "я", "е", "Ж"};
    SortStrings(items, false);
    EXPECT_EQ(items, (QStringList{"A", "b", "ё", "а", "Б", "е", "Ж", "я"}));
    QStringList one = {"x"};
    SortStrings(one, false);
    EXPECT_EQ(one, QStringList{"x"});
}

TEST(TextUtils, SortStringsNumericPlacesTextsAsZeroAndNanLast)
{
    // "x" has no number and counts as 0, which places it between -1 and 0.5. The order of the two
    // NaN texts between themselves is left open, so they are checked by presence.
    QStringList items = {"10", "x", "2", "nan", "-1", "1.5", "NAN", "0.5"};
    SortStrings(items, true);
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items.mid(0, 6), (QStringList{"-1", "x", "0.5", "1.5", "2", "10"}));
    EXPECT_TRUE(items.mid(6).contains("nan") && items.mid(6).contains("NAN"));
}

TEST(TextUtils, CompareStringsNumeric)
{
    EXPECT_EQ(CompareStringsNumeric("2", "10"), -1);
    EXPECT_EQ(CompareStringsNumeric("10", "2"), 1);
    EXPECT_EQ(CompareStringsNumeric("1.0", "1"), 0);
    EXPECT_EQ(CompareStringsNumeric("abc", "0"), 0);
    // A NaN gives -1 on either side, so this comparison alone is no consistent order for a sort;
    // SortStrings has to place NaN texts apart from the numbers.
    EXPECT_EQ(CompareStringsNumeric("nan", "1"), -1);
    EXPECT_EQ(CompareStringsNumeric("1", "nan"), -1);
    EXPECT_EQ(CompareStringsNoCase("B", "a"), CompareTextNoCase("B", "a"));
}

// ---- Numbers -----------------------------------------------------------------------------

TEST(TextUtils, TextToUIntReadsLike32BitStrtoul)
{
    // A minus sign wraps modulo 2^32, so "-5" gives 4294967296 - 5 = 4294967291, while a value
    // that is too large stops at 0xFFFFFFFF. Where unsigned long has 64 bits, casting the result
    // of strtoul would give 0 for "4294967296".
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42x", 42},
        {"+7", 7},
        {"0", 0},
        {"-0", 0},
        {"-1", 0xFFFFFFFFu},
        {"-5", 4294967291u},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},
        {"99999999999999999999999", 0xFFFFFFFFu},
        {"12 34", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToUInt(QString::fromUtf8(c.text)), c.expected) << "'" << c.text << "'";
    EXPECT_EQ(UIntToText(4294967295u), "4294967295");
    EXPECT_EQ(UIntToText(0), "0");
}

// Runs each test body under one C locale. The locale member is built with the fixture, before
// SetUp, and a failed assertion in SetUp keeps gtest from running the body.
class NumberTexts : public ::testing::TestWithParam<NumberLocale> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_locale.ok()) << "locale " << GetParam().name << " is missing; scripts/test generates it";
        // Confirms that the switch took effect; otherwise two runs could pass under the same
        // decimal point without testing the other.
        ASSERT_EQ(CurrentDecimalPoint(), QString::fromUtf8(GetParam().point));
    }

    const char* point() const { return GetParam().point; }

    // gtest sets the parameter before it constructs the fixture, so GetParam() can be used in a
    // member initializer.
    ScopedCLocale m_locale{GetParam().name};
};

TEST_P(NumberTexts, DoubleAndFloatToTextUseTheAskedSeparator)
{
    // The separator comes from the caller whatever the locale says, so the expected texts are not
    // passed through Points. minDecimals is a lower bound: 2.5 with 2 is padded to "2.50", while
    // 123456.789 with 1 keeps all three decimals. Texts in exponent form keep their exponent.
    const struct {
        double value;
        int minDecimals;
        const char* separator;
        const char* expected;
    } cases[] = {
        {0, 0, ".", "0"},
        {0.00005, 0, ".", "5e-05"},
        {-0.00005, 0, ",", "-5e-05"},
        {-1.25, 0, ",", "-1,25"},
        {1.5, 0, ".", "1.5"},
        {1.5, 0, ",", "1,5"},
        {2.5, 2, ".", "2.50"},
        {2.5, 2, ",", "2,50"},
        {3, 0, ".", "3"},
        {3, 2, ",", "3,00"},
        {100, 0, ".", "100"},
        {123456.789, 1, ".", "123456.789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToText(c.value, c.minDecimals, c.separator), QString::fromUtf8(c.expected))
            << c.value << " min " << c.minDecimals << " sep " << c.separator;

    // As a double, 0.1f is about 0.10000000149; the six significant digits of %g hide that tail.
    EXPECT_EQ(FloatToText(0.1f, 0, "."), "0.1");
    EXPECT_EQ(FloatToText(2.5f, 2, ","), "2,5") << "%g gives one decimal; nothing is added";
    EXPECT_EQ(FloatToText(1e-7f, 0, ","), "1e-07");
    EXPECT_EQ(FloatToText(20.0f, 0, "."), "20");
}

TEST_P(NumberTexts, TrimNumberText)
{
    // Trailing zeros go until minDecimals are left, but none are added: "2.5000000000" with 2
    // becomes "2.50", while "2.5" stays as it is. A point with nothing after it goes too. Zeros in
    // an exponent or in a whole number are kept, as in "1,5E+10" and "100".
    const struct {
        const char* text;   // "." stands for the locale's decimal point
        int minDecimals;
        const char* separator;
        const char* expected;
    } cases[] = {
        {"2.5000000000", 0, ".", "2.5"},
        {"3.0000000000", 0, ".", "3"},
        {"3.0000000000", -1, ",", "3"},
        {"1e-05", 0, ".", "1e-05"},
        {"2.5000000000", 2, ".", "2.50"},
        {"2.5", 2, ".", "2.5"},
        {"2.5", 0, ",", "2,5"},
        {"1.50000E+10", 0, ",", "1,5E+10"},
        {"100", 0, ".", "100"},
        {"2.", 0, ".", "2"},
        {"-0.0000000000", 0, ".", "-0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimNumberText(Points(c.text, point()), c.minDecimals, c.separator), QString::fromUtf8(c.expected))
            << c.text << " min " << c.minDecimals;
    // A dot text under either locale is trimmed as well.
    EXPECT_EQ(TrimNumberText("2.5000000000", 0, ","), "2,5");
}

TEST_P(NumberTexts, NumberToTextBuildsItsFormat)
{
    // The width is the total length, filled with zeros on the left: 3.14159 with 2 decimals and
    // width 5 gives "03.14". With decimals at -1 the width decides the form: 5 rounds 3.6 to
    // "00004", 0 gives the six decimals of a plain %f, and -1 gives the short "0.5". With
    // neverZero, a value that would print as zero becomes the smallest printable step with its
    // sign kept: -0.001 at 2 decimals gives "-0.01", and 0.0 without decimals gives "1".
    const struct {
        double value;
        int decimals;
        int width;
        bool neverZero;
        const char* expected;   // "." stands for the locale's decimal point
    } cases[] = {
        {3.14159, 2, 5, false, "03.14"},
        {3.6, -1, 5, false, "00004"},
        {2.0, 3, 0, false, "2.000"},
        {1.5, -1, 0, false, "1.500000"},
        {0.5, -1, -1, false, "0.5"},
        {3.14159, 2, -1, false, "3.14"},
        {0.001, 2, 0, false, "0.00"},
        {0.001, 2, 0, true, "0.01"},
        {-0.001, 2, 0, true, "-0.01"},
        {0.0, 0, 0, true, "1"},
        {0.004, 2, 5, true, "00.01"},
        {0.5, 2, 0, true, "0.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(c.value, c.decimals, c.width, c.neverZero), Points(c.expected, point()))
            << c.value << " dec " << c.decimals << " width " << c.width << " nz " << c.neverZero;
}

TEST_P(NumberTexts, TextToDoubleReadsBothSeparators)
{
    EXPECT_DOUBLE_EQ(TextToDouble("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble(" -2,25e1"), -22.5);
    EXPECT_DOUBLE_EQ(TextToDouble("abc"), 0);
    EXPECT_DOUBLE_EQ(TextToDouble(""), 0);
    // The value is a sum of powers of two and needs eight significant digits, so the trip through
    // text is exact only if the conversion keeps more than the six of %g.
    EXPECT_DOUBLE_EQ(TextToDouble(DoubleToText(-1234.0625, 0, ",")), -1234.0625);
}

TEST_P(NumberTexts, FormatStringFollowsTheLocale)
{
    // Unlike DoubleToText, this takes no separator, so the decimal point is the locale's.
    EXPECT_EQ(FormatString("%.1f", 1.5), Points("1.5", point()));
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberTexts, ::testing::ValuesIn(kNumberLocales),
                         [](const ::testing::TestParamInfo<NumberLocale>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and each must be unique. The choice yields two names, so a third
                             // locale in the list needs another one here.
                             return std::string(info.param.name[0] == 'C' ? "C" : "ru_RU_UTF8");
                         });

// ---- Paths and files ---------------------------------------------------------------------

TEST(TextUtils, SplitPath)
{
    // The directory keeps its closing slash, and the extension starts after the last dot of the
    // final part: "/a.b/c" has none, and "archive.tar.gz" has "gz". A leading dot counts as well,
    // so ".hidden" is all extension with an empty name. A backslash is an ordinary character.
    const struct {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/a/b.txt", "/a/", "b", "txt"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"b.txt", "", "b", "txt"},
        {"name", "", "name", ""},
        {"/dir/", "/dir/", "", ""},
        {"archive.tar.gz", "", "archive.tar", "gz"},
        {"/x/.hidden", "/x/", "", "hidden"},
        {"a\\b.txt", "", "a\\b", "txt"},
        {"", "", "", ""},
        {"/сохранение/Детектор 1.mv", "/сохранение/", "Детектор 1", "mv"},
    };
    for (const auto& c : cases) {
        // The presets show that an absent part is written as empty rather than left alone.
        QString dir = "x", name = "x", ext = "x";
        SplitPath(QString::fromUtf8(c.path), dir, name, ext);
        EXPECT_EQ(dir, QString::fromUtf8(c.directory)) << c.path;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(ext, QString::fromUtf8(c.extension)) << c.path;
    }
}

TEST(TextUtils, ReadFileRestReadsRawBytesAndRefusesTheEnd)
{
    // The explicit length of 10 is needed because the zero byte at index 4 would end a C string.
    // Reading from 4 then gives 6 bytes, zero byte and 0xFF included.
    const QByteArray content("head\0tail\xFF", 10);
    MemoryStream memory(content);
    memory.seek(4);
    QByteArray text = "untouched";
    ASSERT_TRUE(ReadFileRest(memory, text, 4));
    EXPECT_EQ(text, QByteArray("\0tail\xFF", 6));

    text = "untouched";
    memory.seek(10);
    EXPECT_FALSE(ReadFileRest(memory, text, 10)) << "at the end";
    memory.seek(20);
    EXPECT_FALSE(ReadFileRest(memory, text, 20)) << "past the end";
    EXPECT_EQ(text, "untouched");

    // A position that disagrees with the file (fewer bytes than claimed) is not a success.
    memory.seek(8);
    // A claimed position of 2 leaves 10 - 2 = 8 bytes to read, but from 8 the stream can deliver
    // 2.
    EXPECT_FALSE(ReadFileRest(memory, text, 2));
    EXPECT_EQ(text, "untouched");
}

TEST(TextUtils, ReadFileRestOnADiskFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("rest.bin");
    FileStream file;
    ASSERT_TRUE(file.open(path, FileStream::modeCreate | FileStream::modeReadWrite));
    file.write("0123456789", 10);
    // Writing left the position at 10, so it has to be moved back before there is anything to
    // read.
    file.seek(3);
    QByteArray text;
    ASSERT_TRUE(ReadFileRest(file, text, 3));
    EXPECT_EQ(text, "3456789");
    // The first read has moved the file to its end, so the same call is now refused.
    EXPECT_FALSE(ReadFileRest(file, text, file.position()));
}

TEST(TextUtils, FillPlaceholdersNeverLooksIntoAValue)
{
    struct Case {
        const char* format;
        QStringList values;
        const char* expected;
    };
    // Inserted values are not scanned again, so the %s inside "/data/%s/x" stays and the second
    // value goes to the second placeholder of the format. The kinds %s, %u and %d are filled
    // alike, in order. Placeholders without a value stay, surplus values are ignored, and "%%" and
    // a lone "%" at the end are left as they are.
    const Case cases[] = {
        {"в папке %s нет файла: %s", {"/data/%s/x", "Нет доступа"}, "в папке /data/%s/x нет файла: Нет доступа"},
        {"%s от %s до %s", {"%s%u", "1", "2"}, "%s%u от 1 до 2"},
        {"не более %u байт", {"231"}, "не более 231 байт"},
        {"%s и %s", {"один"}, "один и %s"},
        {"100%% из %d", {"5"}, "100%% из 5"},
        {"без мест", {"лишнее"}, "без мест"},
        {"конец %", {"x"}, "конец %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.format;
    }
}
