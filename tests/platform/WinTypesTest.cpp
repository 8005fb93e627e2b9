/*
 * Pins the layouts and conversions of the Windows-style value types: colours, rectangles and fonts
 * go to Qt types and back, and font and pen records go to raw bytes. Further cases push edges and
 * heights to the int32 limits.
 */
#include "platform/QtConvert.h"
#include "platform/WinTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST(WinTypes, ColorrefIsBgrInTheLowThreeBytes)
{
    const COLORREF c = RGB(0x12, 0x34, 0x56);
    // Red sits in the lowest byte: 0x12 + (0x34 << 8) + (0x56 << 16) gives 0x00563412.
    EXPECT_EQ(c, 0x00563412u);
    EXPECT_EQ(GetRValue(c), 0x12);
    EXPECT_EQ(GetGValue(c), 0x34);
    EXPECT_EQ(GetBValue(c), 0x56);
    EXPECT_EQ(ToQColor(c), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), c);
}

TEST(WinTypes, RectEdgesAreExclusive)
{
    const RECT r{10, 20, 30, 25};
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 5);
    EXPECT_TRUE(r.PtInRect({10, 20}));
    EXPECT_FALSE(r.PtInRect({30, 20}));
    EXPECT_FALSE(r.PtInRect({10, 25}));
    const QRect q = ToQRect(r);
    // QRect takes sizes, not edges: 30 - 10 = 20 wide and 25 - 20 = 5 high.
    EXPECT_EQ(q, QRect(10, 20, 20, 5));
    EXPECT_EQ(FromQRect(q), r);
    // A width of zero is enough to be empty, although the height is 4.
    EXPECT_TRUE((RECT{5, 5, 5, 9}).IsRectEmpty());
}

TEST(WinTypes, RecordImagesKeepTheirByteLayout)
{
    LOGFONTA lf;
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfCharSet = 204;
    std::memcpy(lf.lfFaceName, "Arial", 6);
    std::array<unsigned char, sizeof(LOGFONTA)> bytes{};
    CopyRecordToBytes(lf, bytes.data());
    EXPECT_EQ(bytes[0], 0xF3);   // -13, little-endian
    EXPECT_EQ(bytes[3], 0xFF);
    // 700 is 0x02BC, low byte first; the weight follows four 4-byte fields, hence offset 16.
    EXPECT_EQ(bytes[16], 0xBC);  // 700
    EXPECT_EQ(bytes[17], 0x02);
    EXPECT_EQ(bytes[20], 1);     // italic
    EXPECT_EQ(bytes[23], 204);   // character set
    EXPECT_EQ(bytes[28], 'A');   // face name at offset 28
    const LOGFONTA back = RecordFromBytes<LOGFONTA>(bytes.data());
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);

    LOGPEN pen{PS_DASH, {3, 0}, RGB(1, 2, 3)};
    std::array<unsigned char, sizeof(LOGPEN)> penBytes{};
    CopyRecordToBytes(pen, penBytes.data());
    EXPECT_EQ(penBytes[0], 1);
    EXPECT_EQ(penBytes[4], 3);
    // The style takes bytes 0 to 3 and the width point 4 to 11, so the colour starts at 12 with
    // red, and blue is at 14.
    EXPECT_EQ(penBytes[12], 1);
    EXPECT_EQ(penBytes[14], 3);
}

TEST(WinTypes, FontConversionKeepsPixelHeightAndStyle)
{
    LOGFONTA lf;
    lf.lfHeight = -15;
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = 1;
    std::memcpy(lf.lfFaceName, "DejaVu Sans", 12);
    const QFont font = ToQFont(lf);
    // A negative lfHeight is a character height in pixels, so -15 becomes 15, and the way back
    // restores the sign.
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.underline());
    EXPECT_EQ(font.family(), QString("DejaVu Sans"));
    const LOGFONTA back = FromQFont(font);
    EXPECT_EQ(back.lfHeight, -15);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_STREQ(back.lfFaceName, "DejaVu Sans");
}

TEST(WinTypes, RectanglesWithSaturatedEdgesConvertToWhatTheyCover)
{
    // Curve pixels saturate at the int32 range; such a rectangle still covers what lies
    // between its edges.
    const QRect view(0, 0, 100, 100);
    struct Case {
        RECT rect;
        QRect visible;
    };
    // The distance from INT32_MIN to INT32_MAX does not fit in an int32, so a plain right - left
    // would overflow. The last case lies wholly left of the view and leaves nothing visible.
    const Case cases[] = {
        {{INT32_MIN, 0, 10, 10}, QRect(0, 0, 10, 10)},
        {{90, INT32_MIN, INT32_MAX, 100}, QRect(90, 0, 10, 100)},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, view},
        {{INT32_MIN, 0, INT32_MIN + 5, 10}, QRect()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rect.left << "," << k.rect.top << "," << k.rect.right << ","
                                          << k.rect.bottom);
        EXPECT_EQ(ToQRect(k.rect).intersected(view), k.visible);
    }
}

TEST(WinTypes, FontHeightsOfAnyInt32GiveABoundedPixelSize)
{
    // INT32_MIN has no positive counterpart in int32, so flipping the sign is not enough to get a
    // size for it.
    for (const LONG height : {INT32_MIN, -1000000000, 1000000000, INT32_MAX}) {
        LOGFONTA lf;
        lf.lfHeight = height;
        const int size = ToQFont(lf).pixelSize();
        EXPECT_GE(size, 1) << height;
        EXPECT_LE(size, 10000) << height;
    }
}
