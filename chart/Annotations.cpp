/*
 * Creates, moves, rescales, draws and hit-tests the lines, rectangles and texts laid over a chart.
 * Lines and rectangles share one kind of corner data, so the variant tells a text from the rest
 * and the type field tells a line from a rectangle. HitTest decides whether a drag resizes or
 * moves: it sets the resizing flag that Offset reads afterwards. Positions are kept as doubles and
 * cut to whole pixels when drawn.
 */
#include "chart/Annotations.h"

#include "chart/ChartCanvas.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::uint64_t NextAnnotationId()
{
    // The count starts at 1, so the id 0 that Clear leaves belongs to no annotation.
    static std::atomic<std::uint64_t> s_next{1};
    return s_next.fetch_add(1);
}

// Lines of a text cut at every CR, the next line starting after the LF.
QStringList TextLines(const QString& text)
{
    return text.split(QStringLiteral("\r\n"));
}

void DrawRectOutline(ChartCanvas& dc, const RECT& r)
{
    dc.Polyline({POINT{r.left, r.top}, POINT{r.right, r.top}, POINT{r.right, r.bottom}, POINT{r.left, r.bottom},
                 POINT{r.left, r.top}});
}

}   // namespace

bool HitSegment(const POINT& p, const POINT& a, const POINT& b)
{
    const POINT& l = a.x <= b.x ? a : b;
    const POINT& r = a.x <= b.x ? b : a;
    // A vertical segment has no slope and would divide by zero below; one whose two ends coincide
    // lands here too.
    if (l.x == r.x)
        return std::abs(p.x - l.x) <= 1 && p.y >= std::min(l.y, r.y) && p.y <= std::max(l.y, r.y);
    if (p.x < l.x || p.x > r.x)
        return false;
    const double m = double(l.y - r.y) / double(l.x - r.x);
    const double ya = l.y + m * double(p.x - 1 - l.x);
    const double yb = l.y + m * double(p.x + 1 - l.x);
    // The band holds the line's heights from p.x - 1 to p.x + 1, widened by one pixel. For
    // (0,0)-(10,0) it is -1 to 1: p = (5,1) spans 0 to 2 and overlaps, while p = (5,2) spans 1 to
    // 3 and only touches, which the strict comparison rejects.
    const double lineTop = std::min(ya, yb) - 1;
    const double lineBottom = std::max(ya, yb) + 1;
    return std::max(lineTop, double(p.y - 1)) < std::min(lineBottom, double(p.y + 1));
}

void GRAPH_DRAWOBJECT::Clear()
{
    resizing = 0;
    selected = 0;
    type = DRAWOBJECT_LINE;
    data = DRAWOBJECT_LINE_DATA{};
    id = 0;
}

void GRAPH_DRAWOBJECT::InitLine(int x1, int y1, int x2, int y2, COLORREF colour)
{
    type = DRAWOBJECT_LINE;
    data = DRAWOBJECT_LINE_DATA{double(x1), double(y1), double(x2), double(y2), colour};
    id = NextAnnotationId();
}

void GRAPH_DRAWOBJECT::InitRect(const RECT& rect, COLORREF colour)
{
    InitLine(rect.left, rect.top, rect.right, rect.bottom, colour);
    // Must follow InitLine, which sets the type to a line.
    type = DRAWOBJECT_RECT;
}

void GRAPH_DRAWOBJECT::InitText(int x, int y, const LOGFONTA& font, const QString& text, COLORREF textColour,
                                COLORREF background)
{
    type = DRAWOBJECT_TEXT;
    data = DRAWOBJECT_TEXT_DATA{double(x), double(y), font, text, textColour, background};
    id = NextAnnotationId();
    // Rescale works from this height and a running factor, not from the truncated height in the
    // font.
    m_nBaseFontHeight = font.lfHeight;
    m_dFontScale = 1.0;
}

void GRAPH_DRAWOBJECT::SetEndPoint(const POINT& p)
{
    if (auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data)) {
        line->x2 = p.x;
        line->y2 = p.y;
    } else if (auto* text = std::get_if<DRAWOBJECT_TEXT_DATA>(&data)) {
        text->x = p.x;
        text->y = p.y;
    }
}

void GRAPH_DRAWOBJECT::SetText(const QString& text)
{
    if (auto* t = std::get_if<DRAWOBJECT_TEXT_DATA>(&data))
        t->text = text;
}

const LOGFONTA* GRAPH_DRAWOBJECT::GetFont() const
{
    const auto* t = std::get_if<DRAWOBJECT_TEXT_DATA>(&data);
    return t ? &t->font : nullptr;
}

const QString* GRAPH_DRAWOBJECT::GetText() const
{
    const auto* t = std::get_if<DRAWOBJECT_TEXT_DATA>(&data);
    return t ? &t->text : nullptr;
}

void GRAPH_DRAWOBJECT::Offset(int dx, int dy)
{
    if (auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data)) {
        if (!resizing) {
            line->x1 += dx;
            line->y1 += dy;
        }
        line->x2 += dx;
        line->y2 += dy;
    } else if (auto* text = std::get_if<DRAWOBJECT_TEXT_DATA>(&data)) {
        text->x += dx;
        text->y += dy;
    }
}

void GRAPH_DRAWOBJECT::Rescale(const RECT& newPlot, const RECT& oldPlot)
{
    if (oldPlot.IsRectEmpty())
        return;
    const double fx = double(newPlot.right - newPlot.left) / double(oldPlot.right - oldPlot.left);
    const double fy = double(newPlot.bottom - newPlot.top) / double(oldPlot.bottom - oldPlot.top);
    // Keeps the place relative to the plot: when x from 0..100 goes to 10..210, fx is 2 and x = 50
    // becomes 110.
    auto mapX = [&](double x) { return (x - oldPlot.left) * fx + newPlot.left; };
    auto mapY = [&](double y) { return (y - oldPlot.top) * fy + newPlot.top; };
    if (auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data)) {
        line->x1 = mapX(line->x1);
        line->x2 = mapX(line->x2);
        line->y1 = mapY(line->y1);
        line->y2 = mapY(line->y2);
    } else if (auto* text = std::get_if<DRAWOBJECT_TEXT_DATA>(&data)) {
        text->x = mapX(text->x);
        text->y = mapY(text->y);
        // Only the vertical factor acts on the font. A base height of -13 halved gives -6, and
        // doubled back gives -13 again; scaling the truncated -6 would give -12.
        m_dFontScale *= fy;
        text->font.lfHeight = LONG(m_nBaseFontHeight * m_dFontScale);
    }
}

void GRAPH_DRAWOBJECT::Draw(ChartCanvas& dc, double widthFactor)
{
    {
        CanvasSaver saver(dc);
        if (const auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data)) {
            LOGPEN pen;
            pen.lopnStyle = PS_SOLID;
            pen.lopnColor = line->colour;
            // A rectangle's outline stays one pixel wide whatever the factor; for a line the
            // fraction is cut, so 2.7 draws as 2.
            pen.lopnWidth.x = type == DRAWOBJECT_LINE ? LONG(std::max(1.0, widthFactor)) : 1;
            dc.SetPen(pen);
            const int x1 = int(line->x1), y1 = int(line->y1), x2 = int(line->x2), y2 = int(line->y2);
            if (type == DRAWOBJECT_LINE)
                dc.Line(x1, y1, x2, y2);
            else
                dc.Polyline({POINT{x1, y1}, POINT{x2, y1}, POINT{x2, y2}, POINT{x1, y2}, POINT{x1, y1}});
        } else if (const auto* text = std::get_if<DRAWOBJECT_TEXT_DATA>(&data)) {
            dc.SetFont(text->font);
            dc.SetTextColour(text->textColour);
            dc.SetTextBackground(text->background, true);
            // One height, measured from the whole string, spaces all lines; blank lines are not
            // drawn but still advance k.
            const int lineHeight = dc.TextSize(text->text).cy;
            const QStringList lines = TextLines(text->text);
            for (int k = 0; k < lines.size(); ++k) {
                if (!lines[k].isEmpty())
                    dc.Text(int(text->x), int(text->y) + k * lineHeight, lines[k]);
            }
        }
    }
    if (selected)
        DrawHandles(dc);
}

void GRAPH_DRAWOBJECT::DrawHandles(ChartCanvas& dc)
{
    // A direct call selects the annotation, a text included, since the flag is set before the kind
    // of data is looked at.
    selected = 1;
    const auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data);
    if (!line)
        return;
    CanvasSaver saver(dc);
    dc.SetNotXor(true);
    const int x1 = int(line->x1), y1 = int(line->y1), x2 = int(line->x2), y2 = int(line->y2);
    DrawRectOutline(dc, RECT{x1 - 3, y1 - 3, x1 + 3, y1 + 3});
    DrawRectOutline(dc, RECT{x2 - 3, y2 - 3, x2 + 3, y2 + 3});
}

// Only the second corner can be grabbed, as it is the one that Offset moves while resizing.
bool GRAPH_DRAWOBJECT::HitHandle(const POINT& p) const
{
    const auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data);
    if (!line)
        return false;
    const int x2 = int(line->x2), y2 = int(line->y2);
    return RECT{x2 - 3, y2 - 3, x2 + 3, y2 + 3}.PtInRect(p);
}

bool GRAPH_DRAWOBJECT::HitTest(ChartCanvas& dc, const POINT& p)
{
    if (const auto* line = std::get_if<DRAWOBJECT_LINE_DATA>(&data)) {
        if (HitHandle(p)) {
            resizing = 1;
            return true;
        }
        // A flag left from an earlier grab would make Offset stretch the annotation instead of
        // moving it.
        resizing = 0;
        const POINT a{LONG(line->x1), LONG(line->y1)};
        const POINT b{LONG(line->x2), LONG(line->y2)};
        if (type == DRAWOBJECT_LINE)
            return HitSegment(p, a, b);
        // c and d are the two corners that are not stored. Only the sides hit; a point well inside
        // the rectangle does not.
        const POINT c{b.x, a.y};
        const POINT d{a.x, b.y};
        return HitSegment(p, a, c) || HitSegment(p, c, b) || HitSegment(p, b, d) || HitSegment(p, d, a);
    }
    // The variant holds a line or a text, and the line branch has returned, so a text is left
    // here.
    const auto& text = std::get<DRAWOBJECT_TEXT_DATA>(data);
    CanvasSaver saver(dc);
    dc.SetFont(text.font);
    LONG width = 0;
    LONG height = 0;
    LONG lastHeight = 0;
    for (const QString& line : TextLines(text.text)) {
        if (!line.isEmpty()) {
            const SIZE size = dc.TextSize(line);
            width = std::max(width, size.cx);
            lastHeight = size.cy;
        }
        // A blank line is not measured and repeats the height of the non-empty line before it:
        // "A", blank, "B" at 16 pixels each give 48.
        height += lastHeight;
    }
    return p.x >= text.x && p.x <= text.x + width && p.y >= text.y && p.y <= text.y + height;
}
