#include "framework/grid/GridText.h"

#include "platform/QtConvert.h"
#include "platform/WinKeys.h"

#include <QCache>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <mutex>

namespace {

constexpr UINT kPrivateBits = 0x80000 | 0x100000;

QString StripPrefixes(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;   // "&&" gives one '&'; "&x" gives x (underlined on the original platform)
        } else if (text[i] == QLatin1Char('&')) {
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

QStringList WrapLine(const QFontMetrics& metrics, const QString& line, int width)
{
    QStringList out;
    const QStringList words = line.split(QLatin1Char(' '));
    QString current;
    for (const QString& word : words) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            out.append(current);
            current = word;
        } else {
            current = candidate;
        }
    }
    out.append(current);
    return out;
}

} // namespace

QFont GridFont(const LOGFONTA& font)
{
    return ToQFont(font);
}

QStringList LayoutTextW32(const QFontMetrics& metrics, const QString& source, UINT format, int width)
{
    format &= ~kPrivateBits;
    QString text = (format & DT_NOPREFIX) ? source : StripPrefixes(source);
    QStringList lines;
    if (format & DT_SINGLELINE) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines.append(text);
    } else {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const QStringList parts = text.split(QLatin1Char('\n'));
        for (const QString& part : parts) {
            if (format & DT_WORDBREAK)
                lines.append(WrapLine(metrics, part, std::max(1, width)));
            else
                lines.append(part);
        }
    }
    if (format & DT_END_ELLIPSIS) {
        for (QString& line : lines) {
            if (metrics.horizontalAdvance(line) > width)
                line = metrics.elidedText(line, Qt::ElideRight, std::max(0, width));
        }
    }
    return lines;
}

SIZE CalcTextW32(const QFontMetrics& metrics, const QString& text, UINT format, int width)
{
    const QStringList lines = LayoutTextW32(metrics, text, format, width);
    int w = 0;
    for (const QString& line : lines)
        w = std::max(w, int(metrics.horizontalAdvance(line)));
    return SIZE{w, LONG(lines.size() * metrics.height())};
}

void DrawTextW32(QPainter& painter, const QString& text, const RECT& rect, UINT format)
{
    if (text.isEmpty())
        return;
    GridTextLayout(painter, text, format, rect.right - rect.left).Draw(painter, rect, format);
}

namespace {

// A line that the painter lays out as one run from left to right: no control characters
// (tabs, separators), nothing from the right-to-left scripts on.
bool OneLeftToRightRun(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x0590)
            return false;
    return true;
}

bool WidthMatters(UINT format)
{
    return (format & DT_END_ELLIPSIS) || (!(format & DT_SINGLELINE) && (format & DT_WORDBREAK));
}

// The lines shaped lately, by font and text. A grid draws the same texts again and again (a
// repaint, a scroll, a column made narrower, the same value in many rows), and shaping is most
// of a cell's cost. Entries are shared: one that is dropped lives on in the layouts that drew
// with it. Guarded by its mutex; never destroyed, so that no shaping outlives the fonts.
class ShapedLines {
public:
    struct Shaped {
        std::shared_ptr<const QTextLayout> layout;
        int width = 0;
    };

    static ShapedLines& Instance()
    {
        static ShapedLines* lines = new ShapedLines;
        return *lines;
    }

    Shaped Get(const QFont& font, const QString& text)
    {
        const Key key{font, text};
        {
            std::lock_guard lock(m_mutex);
            if (const Shaped* kept = m_kept.object(key))
                return *kept;
        }
        Shaped shaped = Shape(font, text);
        std::lock_guard lock(m_mutex);
        m_kept.insert(key, new Shaped(shaped));
        return shaped;
    }

private:
    static constexpr int kKept = 2048;   // lines: a few screens of a table's cells

    struct Key {
        QFont font;
        QString text;
        bool operator==(const Key& other) const { return text == other.text && font == other.font; }
        friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.font); }
    };

    ShapedLines() : m_kept(kKept) {}

    static Shaped Shape(const QFont& font, const QString& text)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(Qt::LeftToRight);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        auto layout = std::make_shared<QTextLayout>(text, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(1e7);
        layout->endLayout();
        // The advance, as the metrics measure it: the natural width also holds the overhang of
        // the last glyph past its advance.
        const int width = qRound(line.horizontalAdvance());
        return Shaped{std::move(layout), width};
    }

    std::mutex m_mutex;
    QCache<Key, Shaped> m_kept;
};

} // namespace

GridTextLayout::GridTextLayout(const QPainter& painter, const QString& text, UINT format, int width)
    : m_width(width)
{
    format &= ~kPrivateBits;
    const QFont font = painter.font();
    const QFontMetrics metrics(font);
    m_lineHeight = metrics.height();
    m_ascent = metrics.ascent();
    // A painter on an image has no direction of its own (Qt::LayoutDirectionAuto): the text's
    // own characters decide, and a run without right-to-left ones goes left to right.
    const bool leftToRight = painter.layoutDirection() != Qt::RightToLeft;
    // The ellipsis is decided here, from the one shaping of each line.
    QStringList lines = LayoutTextW32(metrics, text, format & ~UINT(DT_END_ELLIPSIS), width);
    auto shape = [&](Line& line) {
        line.shaped.reset();
        if (leftToRight && OneLeftToRightRun(line.text)) {
            ShapedLines::Shaped shaped = ShapedLines::Instance().Get(font, line.text);
            line.shaped = std::move(shaped.layout);
            line.width = shaped.width;
        } else {
            line.width = metrics.horizontalAdvance(line.text);
        }
    };
    m_lines.resize(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line& line = m_lines[i];
        line.text = lines[i];
        shape(line);
        if ((format & DT_END_ELLIPSIS) && line.width > width) {
            line.text = metrics.elidedText(line.text, Qt::ElideRight, std::max(0, width));
            shape(line);
        }
        m_size.cx = std::max<LONG>(m_size.cx, line.width);
    }
    m_size.cy = LONG(m_lines.size()) * m_lineHeight;
}

bool GridTextLayout::Fits(int width, UINT format) const
{
    return width == m_width || !WidthMatters(format & ~kPrivateBits);
}

void GridTextLayout::Draw(QPainter& painter, const RECT& rect, UINT format) const
{
    format &= ~kPrivateBits;
    if (m_lines.empty())
        return;
    int top = rect.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.top + (rect.bottom - rect.top - m_lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect.bottom - m_lineHeight;
    }
    painter.save();
    if (!(format & DT_NOCLIP)) {
        const QRect clip = ToQRect(rect);
        if (painter.hasClipping())
            painter.setClipRect(clip, Qt::IntersectClip);
        else
            painter.setClipRect(clip);
    }
    for (const Line& line : m_lines) {
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (rect.right - rect.left - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - line.width;
        const int baseline = top + m_ascent;
        if (line.shaped) {
            const QTextLine shapedLine = line.shaped->lineAt(0);
            shapedLine.draw(&painter, QPointF(x, baseline - shapedLine.ascent()));
        } else {
            painter.drawText(QPoint(x, baseline), line.text);
        }
        top += m_lineHeight;
        if (top >= rect.bottom && !(format & DT_NOCLIP))
            break;
    }
    painter.restore();
}
