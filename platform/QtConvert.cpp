#include "platform/QtConvert.h"

#include <algorithm>
#include <cstring>

QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT FromQRect(const QRect& r)
{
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
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

QFont ToQFont(const LOGFONTA& lf)
{
    QFont font;
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    if (face[0] != '\0')
        font.setFamily(QString::fromLatin1(face));
    if (lf.lfHeight < 0)
        font.setPixelSize(-lf.lfHeight);
    else if (lf.lfHeight > 0)
        font.setPixelSize(std::max(1, lf.lfHeight * 3 / 4 + 1));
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
    if (font.pixelSize() > 0)
        lf.lfHeight = -font.pixelSize();
    else
        lf.lfHeight = -static_cast<LONG>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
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
