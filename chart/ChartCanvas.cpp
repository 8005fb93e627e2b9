#include "chart/ChartCanvas.h"

#include "platform/QtConvert.h"

#include <QBrush>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>

namespace {

QBrush ToQBrush(const ChartBrush& brush)
{
    switch (brush.style) {
    case ChartBrush::Solid: return QBrush(ToQColor(brush.colour), Qt::SolidPattern);
    case ChartBrush::FDiagonal: return QBrush(ToQColor(brush.colour), Qt::FDiagPattern);
    case ChartBrush::BDiagonal: return QBrush(ToQColor(brush.colour), Qt::BDiagPattern);
    default: return QBrush(Qt::NoBrush);
    }
}

constexpr int kBigExtent = 1 << 20;

}   // namespace

QPainterCanvas::QPainterCanvas(QPainter* painter) : m_painter(painter)
{
    m_pen.lopnWidth = POINT{1, 1};
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    ApplyPen();
    ApplyBrush();
    m_painter->setFont(ToQFont(m_font));
}

QPainterCanvas::~QPainterCanvas() = default;

bool QPainterCanvas::IsPrinter() const
{
    const QPaintDevice* device = m_painter->device();
    return device && device->devType() == QInternal::Printer;
}

void QPainterCanvas::Save()
{
    m_painter->save();
    m_saved.push_back(State{m_pen, m_brush, m_font, m_text, m_background, m_opaque});
}

void QPainterCanvas::Restore()
{
    if (m_saved.empty())
        return;
    m_painter->restore();
    const State s = m_saved.back();
    m_saved.pop_back();
    m_pen = s.pen;
    m_brush = s.brush;
    m_font = s.font;
    m_text = s.text;
    m_background = s.background;
    m_opaque = s.opaque;
}

void QPainterCanvas::SetClip(const RECT& rect)
{
    m_painter->setClipRect(ToQRect(rect), m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QPainterCanvas::ApplyPen()
{
    QPen pen = ToQPen(m_pen);
    // A thin dotted pen alternates single pixels, as the stored pen styles expect.
    if (m_pen.lopnStyle == PS_DOT && m_pen.lopnWidth.x <= 1)
        pen.setDashPattern(QVector<qreal>{1, 1});
    if (m_pen.lopnWidth.x <= 1) {
        pen.setWidth(1);
        pen.setCosmetic(true);
    }
    pen.setCapStyle(Qt::FlatCap);
    m_painter->setPen(pen);
}

void QPainterCanvas::ApplyBrush()
{
    m_painter->setBrush(ToQBrush(m_brush));
}

void QPainterCanvas::SetPen(const LOGPEN& pen)
{
    m_pen = pen;
    ApplyPen();
}

void QPainterCanvas::SetBrush(const ChartBrush& brush)
{
    m_brush = brush;
    ApplyBrush();
}

void QPainterCanvas::SetNotXor(bool on)
{
    // Raster operations exist on raster devices only (the cached image); elsewhere the plain
    // source is drawn.
    const QPaintDevice* device = m_painter->device();
    const bool raster = device && (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap);
    m_painter->setCompositionMode(on && raster ? QPainter::RasterOp_NotSourceXorDestination
                                               : QPainter::CompositionMode_SourceOver);
}

void QPainterCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (m_pen.lopnStyle == PS_NULL)
        return;
    if (x1 == x2 && y1 == y2)
        m_painter->drawPoint(x1, y1);
    else
        m_painter->drawLine(x1, y1, x2, y2);
}

void QPainterCanvas::Polyline(const std::vector<POINT>& points)
{
    if (points.size() < 2 || m_pen.lopnStyle == PS_NULL)
        return;
    QVector<QPoint> q;
    q.reserve(qsizetype(points.size()));
    for (const POINT& p : points)
        q.push_back(QPoint(p.x, p.y));
    m_painter->drawPolyline(q.constData(), int(q.size()));
}

void QPainterCanvas::Ellipse(const RECT& box)
{
    m_painter->drawEllipse(QRect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1));
}

void QPainterCanvas::Rectangle(const RECT& rect)
{
    m_painter->drawRect(QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
}

void QPainterCanvas::FillRect(const RECT& rect, const ChartBrush& brush)
{
    if (rect.IsRectEmpty() || brush.style == ChartBrush::Null)
        return;
    m_painter->fillRect(ToQRect(rect), ToQBrush(brush));
}

void QPainterCanvas::SetFont(const LOGFONTA& font)
{
    m_font = font;
    m_painter->setFont(ToQFont(font));
}

void QPainterCanvas::SetTextColour(COLORREF colour)
{
    m_text = colour;
}

void QPainterCanvas::SetTextBackground(COLORREF colour, bool opaque)
{
    m_background = colour;
    m_opaque = opaque;
}

SIZE QPainterCanvas::TextSize(const QString& text)
{
    const QFontMetrics fm(m_painter->font());
    return SIZE{fm.horizontalAdvance(text), fm.height()};
}

void QPainterCanvas::Text(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    const SIZE size = TextSize(text);
    const QRect box(x, y, size.cx, size.cy);
    if (m_opaque)
        m_painter->fillRect(box, ToQColor(m_background));
    const QPen saved = m_painter->pen();
    m_painter->setPen(ToQColor(m_text));
    m_painter->drawText(QRect(x, y, kBigExtent, kBigExtent), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    m_painter->setPen(saved);
}

void QPainterCanvas::TextUp(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    m_painter->save();
    m_painter->translate(x, y);
    m_painter->rotate(-90);
    m_painter->setPen(ToQColor(m_text));
    m_painter->drawText(QRect(0, 0, kBigExtent, kBigExtent), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    m_painter->restore();
}

RECT QPainterCanvas::WrappedTextBounds(const RECT& box, const QString& text)
{
    if (text.isEmpty())
        return RECT{box.left, box.top, box.left, box.top};
    const QFontMetrics fm(m_painter->font());
    const QRect r = fm.boundingRect(QRect(box.left, box.top, std::max<LONG>(1, box.right - box.left), kBigExtent),
                                    Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
    return FromQRect(r);
}

void QPainterCanvas::WrappedText(const RECT& box, const QString& text)
{
    if (text.isEmpty())
        return;
    const QPen saved = m_painter->pen();
    m_painter->setPen(ToQColor(m_text));
    m_painter->drawText(QRect(box.left, box.top, std::max<LONG>(1, box.right - box.left), kBigExtent),
                        Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
    m_painter->setPen(saved);
}
