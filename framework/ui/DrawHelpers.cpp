/*
 * Scales colours channel by channel, buffers painting in a pixmap and changes painter settings for
 * one scope. The guard constructors save the old setting before replacing it, and their
 * destructors put it back. The target painter must stay active until these objects are gone,
 * because their destructors still use it.
 */
#include "framework/ui/DrawHelpers.h"

#include <QPaintDevice>

#include <algorithm>

COLORREF DarkenColor(COLORREF color, double factor)
{
    factor = std::clamp(factor, 0.0, 1.0);
    return RGB(BYTE(GetRValue(color) * factor), BYTE(GetGValue(color) * factor), BYTE(GetBValue(color) * factor));
}

COLORREF LightenColor(COLORREF color, double factor)
{
    factor = std::max(factor, 1.0);
    // With factor 1.5 a component of 100 becomes 150, while 200 gives 300 and is capped at 255
    // before the cast to BYTE could wrap it.
    auto up = [factor](BYTE c) { return BYTE(std::min(255.0, double(int(c * factor)))); };
    return RGB(up(GetRValue(color)), up(GetGValue(color)), up(GetBValue(color)));
}

CMemoryDC::CMemoryDC(QPainter* target, const QRect& rect, bool copyTarget)
    : m_target(target)
    , m_rect(rect)
{
    const bool printing = target && target->device() && target->device()->devType() == QInternal::Printer;
    if (!target || printing || rect.isEmpty())
        return;
    m_offscreen = true;
    const qreal dpr = target->device() ? target->device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels: 100 x 50 at a ratio of 2 allocates 200 x 100, so the copy stays
    // sharp.
    m_pixmap = QPixmap(rect.size() * dpr);
    m_pixmap.setDevicePixelRatio(dpr);
    m_pixmap.fill(Qt::transparent);
    m_painter.begin(&m_pixmap);
    m_painter.setFont(target->font());
    // Maps the rectangle's top left to pixel (0, 0), so callers keep using target coordinates.
    m_painter.translate(-rect.topLeft());
    // A painter's target cannot be read back; with copyTarget the caller paints the part of
    // the background it needs again.
    (void)copyTarget;
}

CMemoryDC::~CMemoryDC()
{
    if (!m_offscreen)
        return;
    // Painting on the pixmap has to end before it is drawn onto the target.
    m_painter.end();
    m_target->drawPixmap(m_rect.topLeft(), m_pixmap);
}

CSelFont::CSelFont(QPainter* painter, const QFont& font)
    : CSelect(painter)
    , m_previous(painter->font())
{
    painter->setFont(font);
}

CSelFont::~CSelFont()
{
    m_painter->setFont(m_previous);
}

CSelBkMode::CSelBkMode(QPainter* painter, Qt::BGMode mode)
    : CSelect(painter)
    , m_previous(painter->backgroundMode())
{
    painter->setBackgroundMode(mode);
}

CSelBkMode::~CSelBkMode()
{
    m_painter->setBackgroundMode(m_previous);
}

CSelTextColor::CSelTextColor(QPainter* painter, const QColor& color)
    : CSelect(painter)
    , m_previous(painter->pen())
{
    painter->setPen(color);
}

CSelTextColor::~CSelTextColor()
{
    m_painter->setPen(m_previous);
}
