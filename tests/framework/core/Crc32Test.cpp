/*
 * Checks the CRC-32 sums of the shared g_crc32 and of a local instance, over memory and over a
 * stream. Calc gives the standard sum and CalcRaw a second form with other values; CalcFile
 * chooses between them by its last argument and has to agree with the sum over the same bytes in
 * memory.
 */
#include "framework/core/ByteStream.h"
#include "framework/core/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32, KnownValuesInBothForms)
{
    const struct {
        const char* text;
        uint32_t standard;
        uint32_t raw;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0x352441C2u, 0xCA6598D0u},
        {"123456789", 0xCBF43926u, 0x2DFD2D88u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0},
    };
    for (const auto& c : cases) {
        const size_t n = std::strlen(c.text);
        // Preset to 1 because 0 is a valid sum, so an output left unwritten would show.
        uint32_t out = 1;
        EXPECT_EQ(g_crc32.Calc(c.text, n, &out), c.standard) << c.text;
        EXPECT_EQ(out, c.standard);
        // A raw value of 0 means that the row gives none, except for the empty text, whose raw sum
        // really is 0.
        if (c.raw != 0 || n == 0) {
            out = 1;
            g_crc32.CalcRaw(c.text, n, &out);
            EXPECT_EQ(out, c.raw) << c.text;
        }
    }
    EXPECT_EQ(g_crc32.Calc(QByteArray("abc")), 0x352441C2u);
    EXPECT_EQ(g_crc32.CalcRaw(QByteArray("abc")), 0xCA6598D0u);
}

TEST(Crc32, LocalInstancesFromTheNormalFormGiveTheSameSums)
{
    const CCrc32 local;   // polynomial 0
    EXPECT_EQ(local.Entry(1), 0x77073096u);
    EXPECT_EQ(local.Entry(255), 0x2D02EF8Du);
    EXPECT_EQ(local.Calc("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(local.CalcRaw("abc", 3), 0xCA6598D0u);
}

TEST(Crc32, CalcFileReadsFromThePositionAndReportsShortFiles)
{
    QByteArray content(200000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    MemoryStream file(content);
    qint64 length = 0;
    uint32_t value = 0;
    ASSERT_TRUE(g_crc32.CalcFile(file, &length, &value, true));
    EXPECT_EQ(length, content.size());
    EXPECT_EQ(value, g_crc32.Calc(content));

    // CalcFile reads from the current position, so the stream has to be rewound between calls.
    file.seek(0);
    ASSERT_TRUE(g_crc32.CalcFile(file, &length, &value, false));
    EXPECT_EQ(value, g_crc32.CalcRaw(content));

    // Not at the start: fewer bytes than the length are left.
    file.seek(100);
    // From position 100 only 199900 of the 200000 bytes are left; the call fails but still reports
    // the full length.
    EXPECT_FALSE(g_crc32.CalcFile(file, &length, &value, true));
    EXPECT_EQ(length, content.size());

    MemoryStream empty;
    ASSERT_TRUE(g_crc32.CalcFile(empty, &length, &value, true));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, 0u);
}
