#include "chart/ChartCanvas.h"

#include "platform/QtConvert.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QStaticText>
#include <QThread>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// A whole pixel within the reach of an image's coordinates, so that it converts to int and
// sums of it with a pixel stay in range.
bool WholePixel(qreal v)
{
    return v == std::floor(v) && std::fabs(v) <= qreal(kBigExtent) * 64;
}

// The records below (line shapes, text widths) are the user-interface thread's.
bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The pixels the painter gives a short line drawn alone with a thin flat-capped solid pen,
// as offsets from its first end: asked of the painter once per shape and kept, since a line
// between whole pixels moves its pixels with it. None for a shape that is not kept (longer
// than kLineShapeReach, or once the kept shapes hold kLineShapePixels).
constexpr int kLineShapeReach = 2048;
constexpr int kLineShapeWidth = 8;   // the shorter side of a kept shape, at most
constexpr std::size_t kLineShapePixels = std::size_t(1) << 19;   // 4 MB of offsets

const std::vector<QPoint>* LineShape(int dx, int dy)
{
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    if (std::max(ax, ay) > kLineShapeReach || std::min(ax, ay) > kLineShapeWidth)
        return nullptr;
    // Indexed by the signed sides, the longer one running up to the reach: a line that runs
    // mostly down, then one that runs mostly across.
    constexpr int kSpan = 2 * kLineShapeReach + 1;
    constexpr int kSide = 2 * kLineShapeWidth + 1;
    static auto* shapes = new std::vector<std::unique_ptr<std::vector<QPoint>>>(2 * kSide * kSpan);   // kept to the end
    static std::size_t kept = 0;   // pixels
    const std::size_t slot = ax <= kLineShapeWidth
                                 ? std::size_t(dx + kLineShapeWidth) * kSpan + std::size_t(dy + kLineShapeReach)
                                 : std::size_t(kSide * kSpan) + std::size_t(dy + kLineShapeWidth) * kSpan
                                       + std::size_t(dx + kLineShapeReach);
    std::unique_ptr<std::vector<QPoint>>& shape = (*shapes)[slot];
    if (shape)
        return shape.get();
    if (kept + std::size_t(std::max(ax, ay)) + 1 > kLineShapePixels)
        return nullptr;
    // Drawn alone, a pixel clear of every edge, and read back.
    const QPoint start(dx < 0 ? ax + 1 : 1, dy < 0 ? ay + 1 : 1);
    QImage image(ax + 3, ay + 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QPen pen(Qt::black);
        pen.setWidth(1);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen);
        painter.drawLine(start, start + QPoint(dx, dy));
    }
    std::vector<QPoint> pixels;
    pixels.reserve(std::size_t(std::max(ax, ay)) + 1);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] != 0xFFFFFFFFu)
                pixels.push_back(QPoint(x, y) - start);
    }
    kept += pixels.size();
    shape = std::make_unique<std::vector<QPoint>>(std::move(pixels));
    return shape.get();
}

// The pixels of the painter's image written by hand for lines of a thin flat-capped solid
// pen: a vertical line covers the rows from its upper end to the row before its lower end,
// cut by the clip, as the painter draws it; a dot its one pixel; a short line well inside
// the clip the pixels of its shape (LineShape). Only where that is all the painter would
// do: an image of 32-bit opaque pixels on the user-interface thread, a whole-pixel
// translation at most, a rectangle (or no) clip, no antialiasing, full opacity.
class DirectPixels {
public:
    DirectPixels(QPainter& painter, COLORREF colour)
    {
        QPaintDevice* device = painter.device();
        if (!device || device->devType() != QInternal::Image || !OnUserInterfaceThread())
            return;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
            return;
        if (painter.opacity() != 1.0 || painter.testRenderHint(QPainter::Antialiasing)
            || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
            return;
        const QTransform t = painter.deviceTransform();
        if (t.type() > QTransform::TxTranslate || !WholePixel(t.dx()) || !WholePixel(t.dy()))
            return;
        m_dx = int(t.dx());
        m_dy = int(t.dy());
        QRect clip = image->rect();
        if (painter.hasClipping()) {
            // The clip in device pixels, as the painter keeps it: only a rectangle on whole
            // pixels under the transform it was set with draws as this class does. The region
            // the painter reports is rounded back through the current transform and, for a clip
            // set under another one, may be a row off what it cuts.
            const QRegion region = painter.clipRegion();
            if (region.rectCount() != 1)
                return;
            const QRectF exact = t.mapRect(painter.clipBoundingRect());
            const QRect bounds = region.boundingRect();
            if (!WholePixel(exact.left()) || !WholePixel(exact.top()) || !WholePixel(exact.right())
                || !WholePixel(exact.bottom()))
                return;
            const QRect device(QPoint(int(exact.left()), int(exact.top())),
                               QPoint(int(exact.right()) - 1, int(exact.bottom()) - 1));
            if (std::int64_t(bounds.left()) + m_dx != device.left() || std::int64_t(bounds.top()) + m_dy != device.top()
                || std::int64_t(bounds.right()) + m_dx != device.right()
                || std::int64_t(bounds.bottom()) + m_dy != device.bottom())
                return;
            clip &= device;
        }
        if (clip.isEmpty())
            return;
        m_left = clip.left();
        m_top = clip.top();
        m_right = clip.right();
        m_bottom = clip.bottom();
        // The memory the painter draws into (it was detached when painting began).
        m_bits = const_cast<uchar*>(image->constBits());
        m_stride = image->bytesPerLine();
        m_colour = 0xFF000000u | (quint32(GetRValue(colour)) << 16) | (quint32(GetGValue(colour)) << 8)
                   | quint32(GetBValue(colour));
    }
    explicit operator bool() const { return m_bits != nullptr; }

    // False, nothing drawn, when the line is not one of those.
    bool Draw(const ChartLine& l)
    {
        if (l.x1 == l.x2 && l.y1 == l.y2)
            Dot(l.x1, l.y1);
        else if (l.x1 == l.x2)
            Column(l.x1, l.y1, l.y2);
        else
            return Shape(l);
        return true;
    }

private:
    void Dot(int x, int y)
    {
        const std::int64_t dx = std::int64_t(x) + m_dx;
        const std::int64_t dy = std::int64_t(y) + m_dy;
        if (dx >= m_left && dx <= m_right && dy >= m_top && dy <= m_bottom)
            Pixel(int(dx), int(dy)) = m_colour;
    }
    void Column(int x, int y1, int y2)
    {
        const std::int64_t dx = std::int64_t(x) + m_dx;
        if (dx < m_left || dx > m_right)
            return;
        const std::int64_t from = std::max<std::int64_t>(std::min(y1, y2) + std::int64_t(m_dy), m_top);
        const std::int64_t to = std::min<std::int64_t>(std::max(y1, y2) + std::int64_t(m_dy) - 1, m_bottom);
        for (std::int64_t row = from; row <= to; ++row)
            Pixel(int(dx), int(row)) = m_colour;
    }

    bool Shape(const ChartLine& l)
    {
        const std::int64_t x1 = std::int64_t(l.x1) + m_dx;
        const std::int64_t y1 = std::int64_t(l.y1) + m_dy;
        const std::int64_t x2 = std::int64_t(l.x2) + m_dx;
        const std::int64_t y2 = std::int64_t(l.y2) + m_dy;
        if (std::min(x1, x2) <= m_left || std::max(x1, x2) >= m_right || std::min(y1, y2) <= m_top
            || std::max(y1, y2) >= m_bottom)
            return false;
        const std::vector<QPoint>* shape = LineShape(int(x2 - x1), int(y2 - y1));
        if (!shape)
            return false;
        for (const QPoint& o : *shape)
            Pixel(int(x1) + o.x(), int(y1) + o.y()) = m_colour;
        return true;
    }

    quint32& Pixel(int x, int y) { return reinterpret_cast<quint32*>(m_bits + qsizetype(y) * m_stride)[x]; }

    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_dx = 0;
    int m_dy = 0;
    int m_left = 0;
    int m_top = 0;
    int m_right = -1;
    int m_bottom = -1;
    quint32 m_colour = 0;
};

}   // namespace

// A font as the painter draws it, with the widths of the texts measured in it so far: a
// chart measures the same scale and readout texts on every frame, and measuring shapes the
// text each time.
struct MeasuredFont {
    MeasuredFont(const QFont& f, int d)
        : font(f), dpi(d), metrics(f), height(metrics.height()), ascent(QFontMetricsF(f).ascent())
    {
    }
    QFont font;
    int dpi;
    QFontMetrics metrics;
    int height;
    qreal ascent;   // where the baseline of a line laid out from a top edge falls
    QHash<QString, int> widths;
};

namespace {

constexpr std::size_t kMeasuredFonts = 64;
constexpr qsizetype kWidthsPerFont = 4096;

// The record of the painter's current font; none off the user-interface thread (the records
// are that thread's) or once the record holds as many fonts as it takes.
MeasuredFont* Measured(const QPainter& painter)
{
    if (!OnUserInterfaceThread())
        return nullptr;
    static auto* fonts = new std::vector<std::unique_ptr<MeasuredFont>>();   // kept to the end
    static MeasuredFont* last = nullptr;
    const QFont& font = painter.font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    if (last && last->dpi == dpi && last->font == font)
        return last;
    for (const auto& f : *fonts)
        if (f->dpi == dpi && f->font == font)
            return last = f.get();
    if (fonts->size() >= kMeasuredFonts)
        return nullptr;
    fonts->push_back(std::make_unique<MeasuredFont>(font, dpi));
    return last = fonts->back().get();
}

// A text that lays out as one run from left to right: no control characters, nothing from
// the right-to-left scripts on.
bool OneLeftToRightRun(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x0590)
            return false;
    return true;
}

}   // namespace

QPainterCanvas::QPainterCanvas(QPainter* painter) : m_painter(painter)
{
    m_pen.lopnWidth = POINT{1, 1};
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    ApplyPen();
    ApplyBrush();
    ApplyFont();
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
    m_saved.push_back(State{m_pen, m_brush, m_font, m_measured, m_text, m_background, m_opaque});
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
    m_measured = s.measured;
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

void QPainterCanvas::Lines(const std::vector<ChartLine>& lines)
{
    if (m_pen.lopnStyle == PS_NULL || lines.empty())
        return;
    // A thin solid pen over the plain source, untransformed, draws a line within one call of
    // the painter's as it draws it alone, except that a line running the other way from the
    // line before it along the same axis (left after right, up after down) gains its first
    // pixel. So the lines go in two calls, those running right or down and those running left
    // or up. Anything else (a printer, a pattern, a wide pen, a raster mode, a transform)
    // takes them one by one.
    const bool together = !IsPrinter() && m_pen.lopnStyle == PS_SOLID && m_pen.lopnWidth.x <= 1
                          && m_painter->compositionMode() == QPainter::CompositionMode_SourceOver
                          && m_painter->deviceTransform().type() <= QTransform::TxTranslate;
    if (!together) {
        ChartCanvas::Lines(lines);
        return;
    }
    // Where the painter would draw them plainly, vertical lines, dots and short lines, all of
    // a long curve's lines, go straight to an image's memory.
    DirectPixels direct(*m_painter, m_pen.lopnColor);
    QVector<QLine> forward;
    QVector<QLine> backward;
    QVector<QPoint> dots;   // lines of one pixel, which the painter would leave out
    for (const ChartLine& l : lines) {
        if (direct && direct.Draw(l))
            continue;
        const std::int64_t dx = std::llabs(std::int64_t(l.x2) - l.x1);
        const std::int64_t dy = std::llabs(std::int64_t(l.y2) - l.y1);
        if (dx == 0 && dy == 0)
            dots.push_back(QPoint(l.x1, l.y1));
        else if (dx < dy ? l.y1 > l.y2 : l.x1 > l.x2)
            backward.push_back(QLine(l.x1, l.y1, l.x2, l.y2));
        else
            forward.push_back(QLine(l.x1, l.y1, l.x2, l.y2));
    }
    for (const QVector<QLine>* group : {&forward, &backward})
        if (!group->isEmpty())
            m_painter->drawLines(group->constData(), int(group->size()));
    if (!dots.isEmpty())
        m_painter->drawPoints(dots.constData(), int(dots.size()));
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

void ChartCanvas::Frame(const RECT& rect, COLORREF colour)
{
    CanvasSaver state(*this);
    LOGPEN pen;
    pen.lopnStyle = PS_SOLID;
    pen.lopnWidth = POINT{1, 1};
    pen.lopnColor = colour;
    SetPen(pen);
    SetBrush(ChartBrush{});
    Rectangle(rect);
}

void QPainterCanvas::Frame(const RECT& rect, COLORREF colour)
{
    // The pixels a one-pixel pen gives the rectangle, as four fills: no path to stroke.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const QColor c = ToQColor(colour);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    m_painter->fillRect(QRect(rect.left, rect.top, w, 1), c);
    m_painter->fillRect(QRect(rect.left, rect.bottom - 1, w, 1), c);
    if (h > 2) {
        m_painter->fillRect(QRect(rect.left, rect.top + 1, 1, h - 2), c);
        m_painter->fillRect(QRect(rect.right - 1, rect.top + 1, 1, h - 2), c);
    }
}

void QPainterCanvas::ApplyFont()
{
    m_painter->setFont(ToQFont(m_font));
    m_measured = Measured(*m_painter);
}

void QPainterCanvas::SetFont(const LOGFONTA& font)
{
    // The painter keeps the font of m_font (Restore puts both back together).
    if (std::memcmp(&font, &m_font, sizeof font) == 0)
        return;
    m_font = font;
    ApplyFont();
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
    if (!m_measured) {
        const QFontMetrics fm(m_painter->font());
        return SIZE{fm.horizontalAdvance(text), fm.height()};
    }
    QHash<QString, int>& widths = m_measured->widths;
    auto it = widths.constFind(text);
    if (it == widths.constEnd()) {
        if (widths.size() >= kWidthsPerFont)
            widths.clear();
        it = widths.insert(text, m_measured->metrics.horizontalAdvance(text));
    }
    return SIZE{*it, m_measured->height};
}

bool QPainterCanvas::DrawsAsOneRun(const QString& text) const
{
    return m_measured && m_painter->layoutDirection() != Qt::RightToLeft
        && m_painter->deviceTransform().type() <= QTransform::TxTranslate && OneLeftToRightRun(text);
}

void QPainterCanvas::Text(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    if (m_opaque) {
        const SIZE size = TextSize(text);
        m_painter->fillRect(QRect(x, y, size.cx, size.cy), ToQColor(m_background));
    }
    const QPen saved = m_painter->pen();
    m_painter->setPen(ToQColor(m_text));
    // One run on an untransformed painter draws the same from its baseline, without the
    // painter laying the text out as a block first.
    if (DrawsAsOneRun(text))
        m_painter->drawText(QPointF(x, y + m_measured->ascent), text);
    else
        m_painter->drawText(QRect(x, y, kBigExtent, kBigExtent), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    m_painter->setPen(saved);
}

// ---- Texts kept laid out ----

struct ShapedTextCache::Store {
    struct Key {
        LOGFONTA font;
        QString text;
        bool operator==(const Key& other) const
        {
            return text == other.text && std::memcmp(&font, &other.font, sizeof font) == 0;
        }
        friend size_t qHash(const Key& key, size_t seed) noexcept
        {
            return qHashMulti(seed, key.text,
                              QByteArrayView(reinterpret_cast<const char*>(&key.font), sizeof key.font));
        }
    };
    struct Entry {
        QStaticText layout;
        bool laidOut = false;        // the layout is made (at the text's second drawing)
        std::uint64_t picture = 0;   // the last picture that drew it
    };
    QHash<Key, Entry> entries;
    std::uint64_t picture = 0;
};

ShapedTextCache::ShapedTextCache() : m_store(std::make_unique<Store>()) {}

ShapedTextCache::~ShapedTextCache() = default;

void ShapedTextCache::StartPicture()
{
    ++m_store->picture;
    // A text neither the last picture nor the one before it drew has changed its value.
    for (auto it = m_store->entries.begin(); it != m_store->entries.end();)
        it = it->picture + 2 < m_store->picture ? m_store->entries.erase(it) : std::next(it);
}

std::size_t ShapedTextCache::Size() const
{
    return std::size_t(m_store->entries.size());
}

void QPainterCanvas::Text(int x, int y, const QString& text, ShapedTextCache& cache)
{
    // A printer lays texts out for its own resolution; a text that is not one run draws as a
    // block: both as the plain text does.
    if (text.isEmpty() || IsPrinter() || m_opaque || !DrawsAsOneRun(text)) {
        Text(x, y, text);
        return;
    }
    ShapedTextCache::Store& store = *cache.m_store;
    ShapedTextCache::Store::Key key{m_font, text};
    auto it = store.entries.find(key);
    if (it == store.entries.end()) {
        // Making a layout costs more than drawing the text once: a text is laid out to be
        // kept only when it comes again, and drawn plainly the first time.
        if (std::size_t(store.entries.size()) >= ShapedTextCache::kLimit)
            store.entries.clear();
        store.entries.insert(std::move(key), ShapedTextCache::Store::Entry{QStaticText(), false, store.picture});
        Text(x, y, text);
        return;
    }
    it->picture = store.picture;
    if (!it->laidOut) {
        it->layout.setText(text);
        it->layout.setTextFormat(Qt::PlainText);
        it->layout.setPerformanceHint(QStaticText::AggressiveCaching);
        it->layout.prepare(QTransform(), m_painter->font());
        it->laidOut = true;
    }
    const QPen saved = m_painter->pen();
    m_painter->setPen(ToQColor(m_text));
    m_painter->drawStaticText(QPointF(x, y), it->layout);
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
