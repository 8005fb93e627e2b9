/*
 * Translates rectangles, points, colours, fonts and pens field by field between the two sets of
 * types. Out-of-range rectangle edges and font heights are clamped on the way to Qt. Some
 * conversions lose detail, so a value need not survive a round trip unchanged.
 */
#include "platform/QtConvert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Edges beyond this reach lie far outside any device; kept within it, a rectangle's width,
// height and Qt's inclusive right and bottom edges all fit an int.
constexpr LONG kEdgeReach = 1 << 29;

LONG Reach(LONG v) { return std::clamp<LONG>(v, -kEdgeReach, kEdgeReach); }

// Font heights beyond this many pixels are no font a chart can show.
constexpr std::int64_t kFontPixelReach = 10000;

}   // namespace

QRect ToQRect(const RECT& r)
{
    // Edges are clamped before the subtraction: the widest result is 2^29 - (-2^29) = 2^30, which
    // still fits an int.
    const LONG left = Reach(r.left);
    const LONG top = Reach(r.top);
    return QRect(left, top, Reach(r.right) - left, Reach(r.bottom) - top);
}

RECT FromQRect(const QRect& r)
{
    // Adds the width because Qt's right() is inclusive: left 10 and width 5 give right() 14, while
    // RECT needs 15.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QPoint ToQPoint(const POINT& p) { return QPoint(p.x, p.y); }
POINT FromQPoint(const QPoint& p) { return POINT{p.x(), p.y()}; }
QSize ToQSize(const SIZE& s) { return QSize(s.cx, s.cy); }

QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF FromQColor(const QColor& c)
{
    // Alpha is dropped, since only the three colour bytes are passed on.
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

QFont ToQFont(const LOGFONTA& lf)
{
    QFont font;
    // The extra zero byte ends the name even when all LF_FACESIZE bytes are used.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    if (face[0] != '\0')
        font.setFamily(QString::fromLatin1(face));
    // In 64 bits: a stored height may be any int32, INT_MIN included.
    const std::int64_t height = lf.lfHeight;
    // A height of -13 gives 13 pixels; a cell height of 16 gives 16 * 3 / 4 + 1 = 13 as well.
    if (height < 0)
        font.setPixelSize(int(std::min(-height, kFontPixelReach)));
    else if (height > 0)
        font.setPixelSize(int(std::clamp<std::int64_t>(height * 3 / 4 + 1, 1, kFontPixelReach)));
    // Weight 0 keeps Qt's default; 500 and 600 both become DemiBold.
    if (lf.lfWeight > 0)
        font.setWeight(lf.lfWeight >= FW_BOLD ? QFont::Bold : lf.lfWeight > FW_NORMAL ? QFont::DemiBold
                                                                                        : QFont::Normal);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

LOGFONTA FromQFont(const QFont& font)
{
    LOGFONTA lf;
    // A font sized in points has no pixel size, so it is converted at 96 dpi and rounded: 10
    // points give 13.33, stored as -13.
    if (font.pixelSize() > 0)
        lf.lfHeight = -font.pixelSize();
    else
        lf.lfHeight = -static_cast<LONG>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    // bold() is also true for DemiBold, so a weight of 600 comes back as FW_BOLD.
    lf.lfWeight = font.bold() ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const QByteArray face = font.family().toLatin1();
    std::memcpy(lf.lfFaceName, face.constData(), std::min<qsizetype>(face.size(), LF_FACESIZE - 1));
    return lf;
}

QPen ToQPen(const LOGPEN& pen)
{
    QPen qpen(ToQColor(pen.lopnColor));
    // Negative widths become 0, which Qt draws as a one-pixel line at any scale.
    qpen.setWidth(std::max<LONG>(pen.lopnWidth.x, 0));
    switch (pen.lopnStyle) {
    case PS_DASH: qpen.setStyle(Qt::DashLine); break;
    case PS_DOT: qpen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: qpen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: qpen.setStyle(Qt::DashDotDotLine); break;
    case PS_NULL: qpen.setStyle(Qt::NoPen); break;
    default: qpen.setStyle(Qt::SolidLine); break;
    }
    return qpen;
}
