/*
 * Paints the frame of a chart (axis lines, ticks, scale texts, grid lines, titles and borders) on
 * a canvas and works out the plot rectangle inside the area. Draw is the entry: it swaps colours,
 * replaces the limits and crossings by their values in the axis units, lets the axis titles cut
 * strips off the area, has Layout derive m_rcPlot from what is left, and then runs the scale
 * painters. The painters share their state through the members, so Draw saves what it changes and
 * puts it back at the end. Texts are measured and drawn with the same exponent split, which keeps
 * reserved widths and painted widths equal.
 */
#include "chart/GraphNet.h"

#include "chart/AxisTicks.h"
#include "chart/ChartCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0;
constexpr COLORREF kLightGrey = 0xC0C0C0;
constexpr int kCollisionGap = 5;

// Formats one number through a fixed buffer; output longer than 127 characters is cut there, not
// written past the end.
QString Printf(const char* format, double value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

LOGFONTA ScaledFont(LOGFONTA font, double factor)
{
    font.lfHeight = LONG(font.lfHeight * factor);
    return font;
}

// Rounds to the nearest pixel within plus or minus ten million, so far-off values neither overflow
// the conversion nor the small offsets that callers add to the result.
int ClampPixel(double v)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends at
    // the lower bound instead of reaching lround.
    if (!(v > -1e7))
        return -10000000;
    if (v > 1e7)
        return 10000000;
    return int(std::lround(v));
}

// The part up to and including "*10" and the exponent after it; false without one.
bool SplitExponent(const QString& text, QString& head, QString& exponent)
{
    // For "2.5*10-3" the head is "2.5*10" and the exponent "-3". A text that ends right after
    // "*10" has nothing to raise and counts as plain; head and exponent are then left untouched.
    const qsizetype at = text.indexOf(QLatin1String("*10"));
    if (at < 0 || at + 3 >= text.size())
        return false;
    head = text.left(at + 3);
    exponent = text.mid(at + 3);
    return true;
}

}   // namespace

// Linear mapping without clamping: a value outside the limits gives a column outside the plot, and
// callers clamp or skip it. With a plot from 100 to 500 and limits 0 to 10, the value 2.5 gives
// column 200, or 400 when the axis is reversed.
double CGraphNet::ColumnOf(double x) const
{
    const double width = double(m_rcPlot.right) - m_rcPlot.left;
    if (m_Limits.dx == 0)
        return m_rcPlot.left;
    const double f = (x - m_Limits.x0) / m_Limits.dx;
    return m_rcPlot.left + (m_bReversedX ? 1 - f : f) * width;
}

// Rows grow downward, so the share of the height is subtracted from the bottom: with bottom 300,
// top 100 and limits 0 to 50, the value 20 gives 300 - 0.4 * 200 = 220. The limits are a parameter
// because extra scales and the second Y axis map through their own.
double CGraphNet::RowOf(double y, const GRAPH_LIMITS& limits) const
{
    const double height = double(m_rcPlot.bottom) - m_rcPlot.top;
    if (limits.dy == 0)
        return m_rcPlot.bottom;
    return m_rcPlot.bottom - (y - limits.y0) / limits.dy * height;
}

// The size DrawScalerText will need, so both must split the text and shrink the font alike. The
// height is that of the head alone; the part of a raised exponent that stands above it is not
// counted.
SIZE CGraphNet::MeasureScalerText(ChartCanvas& dc, const QString& text)
{
    QString head;
    QString exponent;
    if (!SplitExponent(text, head, exponent))
        return dc.TextSize(text);
    const SIZE a = dc.TextSize(head);
    const LOGFONTA font = dc.Font();
    LOGFONTA small = font;
    // Two thirds in whole numbers, so -14 becomes -9. A height of 1 or -1 would become 0, which
    // GDI takes as a request for its default size, hence the correction that keeps the sign.
    small.lfHeight = font.lfHeight * 2 / 3;
    if (small.lfHeight == 0)
        small.lfHeight = font.lfHeight < 0 ? -1 : 1;
    dc.SetFont(small);
    const SIZE b = dc.TextSize(exponent);
    dc.SetFont(font);
    // The extra pixel is the gap DrawScalerText leaves between head and exponent.
    return SIZE{a.cx + 1 + b.cx, a.cy};
}

// Turns the anchor point into a top left corner by the measured size, writes the text in one or
// two pieces and records its box. An empty text draws nothing and records no box.
void CGraphNet::DrawScalerText(double value, ChartCanvas& dc, int x, int y, int alignment, int axis, bool shorten,
                               const QString* text, bool datePrefix)
{
    // A given text wins and the value is then unused, which is why callers pass 0 with unit titles
    // and step labels.
    const QString s = text ? *text : FormatScalerValue(value, axis, shorten, datePrefix, false);
    if (s.isEmpty())
        return;
    const SIZE size = MeasureScalerText(dc, s);
    int left = x;
    int top = y;
    switch (alignment) {
    case 1: left = x - size.cx / 2; break;
    case 2: left = x - size.cx / 2; top = y - size.cy; break;
    case 3: left = x - size.cx; top = y - size.cy / 2; break;
    case 4: top = y - size.cy / 2; break;
    default: break;
    }
    QString head;
    QString exponent;
    if (!SplitExponent(s, head, exponent)) {
        dc.Text(left, top, s);
        m_ScaleTextBoxes.push_back(RECT{left, top, left + size.cx, top + size.cy});
        return;
    }
    dc.Text(left, top, head);
    const int headWidth = dc.TextSize(head).cx;
    const LOGFONTA font = dc.Font();
    LOGFONTA small = font;
    small.lfHeight = font.lfHeight * 2 / 3;
    if (small.lfHeight == 0)
        small.lfHeight = font.lfHeight < 0 ? -1 : 1;
    dc.SetFont(small);
    const SIZE smallSize = dc.TextSize(exponent);
    // The exponent is raised by a third of its own height, starting one pixel after the head.
    dc.Text(left + headWidth + 1, top - smallSize.cy / 3, exponent);
    dc.SetFont(font);
    // The box starts at the raised exponent's top, so it covers more rows than the measured size
    // does.
    m_ScaleTextBoxes.push_back(RECT{left, top - smallSize.cy / 3, left + size.cx, top + size.cy});
}

// Chooses the ticks first, because the number of decimals depends on the values that will stand
// next to each other.
int CGraphNet::YScaleTicks(const GRAPH_LIMITS& limits, int pixels, int axis, int textAxis, int digits,
                           AxisTicks& ticks)
{
    ticks = ComputeYTicks(*this, limits.y0, limits.dy, pixels, axis);
    const int apart = DigitsApart(ticks.values, textAxis, digits);
    if (!ticks.multiples || !WritesPlainNumbers(textAxis))
        return apart;
    // Telling neighbours apart is not enough for multiples of a step: with step 0.25, one decimal
    // separates 0.25 from 0.5 but misstates the first, so the decimals of the step itself set a
    // lower bound.
    return std::max(apart, StepDecimals(ticks.step, 10));
}

// Formats the values a scale would write and takes the widest. It serves the main scale, the extra
// scales and the second Y axis, each with its own limits and digits.
int CGraphNet::MeasureYScale(ChartCanvas& dc, const GRAPH_LIMITS& limits, int digits, const QString& unitTitle,
                             SIZE& textSize, SIZE& expSize)
{
    const std::int32_t savedDigits = m_nYDigits;
    // FormatScalerValue takes no digit count, so the digits are lent to it through the member and
    // put back before returning.
    m_nYDigits = digits;
    // Layout calls this before the plot exists, so the height of the area stands in for the
    // plot's; at least 1 keeps an empty area from giving a zero or negative pixel count.
    const int pixels = std::max<int>(1, m_rcArea.bottom - m_rcArea.top);
    std::vector<double> values;
    if (!m_bLogY) {
        AxisTicks ticks;
        m_nYDigits = YScaleTicks(limits, pixels, 0, 1, digits, ticks);
        values = ticks.values;
    }
    const SIZE probe = dc.TextSize(QStringLiteral("0"));
    textSize = SIZE{0, probe.cy};
    expSize = SIZE{0, 0};
    int width = 0;
    // Widens the result by one value's text. For exponent forms it also notes the width after the
    // head, which includes the one pixel gap.
    auto take = [&](double v) {
        const QString t = FormatScalerValue(v, 1, false, false, false);
        const SIZE s = MeasureScalerText(dc, t);
        width = std::max<int>(width, s.cx);
        QString head;
        QString exponent;
        if (SplitExponent(t, head, exponent))
            expSize = SIZE{std::max<LONG>(expSize.cx, s.cx - dc.TextSize(head).cx), s.cy * 2 / 3};
    };
    if (m_bLogY) {
        // The decades can run past the upper limit; those are not written, but the limit itself
        // can be, so it is measured separately.
        for (double v : LogDecades(limits.y0, limits.y0 + limits.dy))
            if (v <= limits.y0 + limits.dy)
                take(v);
        take(limits.y0 + limits.dy);
    } else {
        for (double v : values)
            take(v);
        // DrawYScale may write the lower limit at the bottom edge even when no tick falls there,
        // so its text needs room too.
        take(limits.y0);
    }
    m_nYDigits = savedDigits;
    if (!unitTitle.isEmpty())
        width = std::max<int>(width, dc.TextSize(unitTitle).cx);
    textSize.cx = width;
    return width;
}

// Each title takes its strip out of m_rcArea, so this has to run before Layout and once per
// drawing; Draw restores the area afterwards. The Y title goes first, which centres the X title on
// the width that remains.
void CGraphNet::DrawAxisTitles(ChartCanvas& dc)
{
    if (!m_bShowYTitle && !m_bShowXTitle)
        return;
    dc.Save();
    dc.SetFont(m_TitleFont);
    if (m_bShowYTitle && !m_szYTitle.isEmpty()) {
        const SIZE s = dc.TextSize(m_szYTitle);
        // The text runs upward from its starting row, so centring adds half its length: in an area
        // from 0 to 400 a title 100 long starts at row 250 and ends at 150.
        dc.TextUp(m_rcArea.left, m_rcArea.top + (m_rcArea.bottom - m_rcArea.top + s.cx) / 2, m_szYTitle);
        // Turned upright, the text takes up its height as width.
        m_rcArea.left += s.cy;
    }
    if (m_bShowXTitle && !m_szXTitle.isEmpty()) {
        const SIZE s = dc.TextSize(m_szXTitle);
        m_rcArea.bottom -= s.cy;
        dc.Text(m_rcArea.left + (m_rcArea.right - m_rcArea.left - s.cx) / 2, m_rcArea.bottom, m_szXTitle);
    }
    dc.Restore();
}

// Measures the texts and subtracts their room from the four sides of the area. Besides m_rcPlot it
// sets the widths of the visible extra scales, which DrawYScale and XAxisLineLeft read, and moves
// a crossing outside the limits to their start.
void CGraphNet::Layout(ChartCanvas& dc)
{
    dc.Save();
    dc.SetFont(m_ScalerFont);
    SIZE textSize;
    SIZE expSize;
    const int textWidth = MeasureYScale(dc, m_Limits, m_nYDigits, QString(), textSize, expSize);
    const int textHeight = textSize.cy;
    // The band above the plot keeps one line of the title font even without a title: the
    // title editor opens over it and needs the room.
    dc.SetFont(m_TitleFont);
    int titleHeight = dc.TextSize(QStringLiteral("Ag")).cy;
    if (!m_szTitle.isEmpty()) {
        const RECT r = dc.WrappedTextBounds(m_rcArea, m_szTitle);
        titleHeight = std::max<int>(titleHeight, r.bottom - r.top);
    }
    dc.SetFont(m_ScalerFont);
    // A crossing outside the range falls back to the lower limit. The exact comparison for yAtLeft
    // below relies on this assignment.
    if (m_dCrossX < m_Limits.x0 || m_dCrossX > m_Limits.x0 + m_Limits.dx)
        m_dCrossX = m_Limits.x0;
    if (m_dCrossY < m_Limits.y0 || m_dCrossY > m_Limits.y0 + m_Limits.dy)
        m_dCrossY = m_Limits.y0;
    const bool yAtLeft = m_dCrossX == m_Limits.x0;
    const bool yUnit = m_bYUnitTitle && !m_szYUnitTitle.isEmpty();
    const int yUnitWidth = yUnit ? dc.TextSize(m_szYUnitTitle).cx : 0;

    // Extra per-curve scales replace the main scale: each takes its own text width.
    int extraWidth = 0;
    bool anyExtra = false;
    for (ADDITIONAL_DATALIMITS& extra : m_ExtraScales) {
        if (!extra.visible)
            continue;
        SIZE t;
        SIZE e;
        const int w = MeasureYScale(dc, extra.limits, extra.digits, QString(), t, e);
        // Text, three spare pixels, tick and gap. Hidden scales are skipped and keep whatever
        // width they had.
        extra.width = w + 3 + (m_bYTicks ? m_nYTickLen : 0) + m_nYLabelGap;
        // A marker readout can be wider than the tick texts. Its room counts the tick length even
        // when ticks are switched off.
        if (!extra.readout.isEmpty())
            extra.width = std::max<std::int32_t>(extra.width,
                                                 dc.TextSize(extra.readout).cx + m_nYTickLen + 7 + kReadoutClearance);
        extraWidth += extra.width;
        anyExtra = true;
    }

    int left = 0;
    if (anyExtra && m_bYLabels && !m_bStepLabel) {
        left = extraWidth;
    } else {
        // With the axis at the left edge the texts need their full width: 40 pixels of text, a gap
        // of 3 and ticks of 5 give 40 + 3 + 3 + 5 = 51. Without texts there, just the unit title
        // is reserved; an axis crossing inside the plot adds half a text width.
        if (!m_bYLabels || !yAtLeft || m_bStepLabel)
            left = yUnit ? yUnitWidth + 1 + (m_bYTicks ? m_nYLabelGap : 0) : 0;
        else
            left = textWidth + 3 + m_nYLabelGap;
        if (m_bYTicks && yAtLeft)
            left += m_nYTickLen;
        if (!yAtLeft && m_bYLabels && !m_bStepLabel)
            left += textWidth / 2;
    }

    const bool xUnit = m_bXUnitTitle && !m_szXUnitTitle.isEmpty();
    // Half of this is left free at the right, because the text at the right edge is centred on it
    // and half of it hangs out. A unit title of 35 pixels gives 40 and thus a margin of 20;
    // without one the margin is 10, or 50 on a printer.
    const int m = xUnit ? dc.TextSize(m_szXUnitTitle).cx + 5 : (dc.IsPrinter() ? 100 : 20);
    RECT plot;
    plot.left = m_rcArea.left + left;
    plot.right = m_rcArea.right - m / 2;
    // An axis crossing inside the range is drawn at its column and row of this rectangle;
    // the edges stay put, since moving them to the crossing as well would squeeze the whole
    // range beside it and leave nothing to show for a crossing at the range's far end.
    if (m_bY2Axis) {
        SIZE t;
        SIZE e;
        const int w = MeasureYScale(dc, m_Limits2, m_nY2Digits, m_strY2Title, t, e) + m_nYTickLen + m_nYLabelGap + 3;
        // The second scale gets its room only while more than 10 pixels of plot remain; otherwise
        // the plot keeps its width.
        if (plot.right - w > plot.left + 10)
            plot.right -= w;
    }
    // The band below the plot holds the ticks and X texts wherever the X axis crosses: an
    // axis a few pixels above the bottom writes its texts into this band, and the marker's
    // time label always stands in it. Its height never follows the limits, so the plot keeps
    // its place when a curve's limits move the crossing.
    plot.bottom = m_rcArea.bottom;
    if (m_bXTicks)
        plot.bottom -= m_nXTickLen;
    if (m_bXLabels)
        plot.bottom -= textHeight + 3 + m_nXLabelGap;
    // The highest Y text is centred on its row, so half a text height must fit between the title
    // and the plot.
    plot.top = m_rcArea.top + textHeight / 2 + titleHeight;
    // With arrows the unit title stands beside the arrow head and needs a whole line. With a title
    // of 16 and texts of 14 pixels the plot starts at 16 + 14 + 7 = 37 instead of 7 + 16 = 23.
    if (m_bShowArrows && yUnit)
        plot.top = std::max<LONG>(plot.top, m_rcArea.top + titleHeight + textHeight + 4 + 3);
    m_rcPlot = plot;
    dc.Restore();
}

void CGraphNet::DrawTitle(ChartCanvas& dc)
{
    if (m_szTitle.isEmpty())
        return;
    dc.Save();
    dc.SetFont(m_TitleFont);
    RECT box = m_rcArea;
    // With arrows the Y axis line runs up to the top of the area with its unit at its left, so the
    // title starts at the plot's left edge. This needs the rectangle from Layout.
    if (m_bShowArrows)
        box.left = m_rcPlot.left;
    dc.WrappedText(box, m_szTitle);
    dc.Restore();
}

// Moves the Y range down to start at 0 and writes the amount taken off at the top: limits 1000 to
// 1005 are then drawn as 0 to 5. It must run before the Y scale; Draw puts the limits back.
void CGraphNet::DrawOffsetLabel(ChartCanvas& dc)
{
    const double y0 = m_Limits.y0;
    m_Limits.y0 = 0;
    // The crossing moves by the same amount, so it keeps its row.
    m_dCrossY -= y0;
    if (!dc.IsPrinter())
        dc.Text(m_rcArea.left + 10, m_rcArea.top, Printf("%.10f", y0));
}

void CGraphNet::DrawWeekendBands(ChartCanvas& dc)
{
    // The net's limits are in the X unit here; weekends are found in seconds.
    const double x0 = m_Limits.x0;
    const double dx = m_Limits.dx;
    // Draw calls this for date axes alone, whose unit leaves seconds unconverted, so the limits
    // can be passed on as they are.
    for (const auto& band : WeekendIntervals(x0, dx)) {
        int a = ClampPixel(ColumnOf(band.first));
        int b = ClampPixel(ColumnOf(band.second));
        // On a reversed axis the end of a band lies left of its start.
        if (a > b)
            std::swap(a, b);
        dc.FillRect(RECT{a, m_rcPlot.top, b, m_rcPlot.bottom}, ChartBrush::Hatch(ChartBrush::BDiagonal, kLightGrey));
    }
}

int CGraphNet::XAxisLineLeft() const
{
    int lineLeft = m_rcPlot.left;
    bool firstExtra = true;
    for (const ADDITIONAL_DATALIMITS& extra : m_ExtraScales) {
        if (!extra.visible)
            continue;
        // The first visible scale stands at the plot's own edge and moves nothing. With the plot
        // at 150 and later widths of 40 and 60 the line begins at 50.
        if (!firstExtra)
            lineLeft -= extra.width;
        firstExtra = false;
    }
    return lineLeft;
}

int CGraphNet::XTextLeft(int column, int width) const
{
    // Centred on its column, but never past the area's edges: the first and last texts
    // (often the long date ones) would be cut there.
    int left = column - width / 2;
    // The right edge is applied before the left, so a text wider than the area starts at the left
    // edge and runs over at the right. In an area from 0 to 400, a 40 pixel text on column 395
    // starts at 360 instead of 375.
    left = std::min<int>(left, m_rcArea.right - width);
    return std::max<int>(left, m_rcArea.left);
}

// Works from left to right: axis line, then per tick the grid line, tick and text, then the value
// or unit at the right edge. A text is dropped when it would touch the one before it, but its tick
// and grid line stay.
void CGraphNet::DrawXScale(ChartCanvas& dc)
{
    const int row = ClampPixel(RowOf(m_dCrossY, m_Limits));
    const int lineLeft = XAxisLineLeft();
    const bool xUnit = m_bXUnitTitle && !m_szXUnitTitle.isEmpty();
    if (m_bXAxisLine) {
        dc.SetPen(m_XPen);
        if (m_bShowArrows) {
            const int end = m_rcArea.right - 1;
            dc.Line(lineLeft, row, end, row);
            dc.Line(end, row, end - 3, row - 3);
            dc.Line(end, row, end - 3, row + 3);
            if (xUnit) {
                const SIZE s = dc.TextSize(m_szXUnitTitle);
                dc.Text(end - s.cx, row - 4 - s.cy, m_szXUnitTitle);
                // The plot is narrowed to end where the unit title begins, though not below 10
                // pixels. This has to happen before the ticks are computed, since they and
                // ColumnOf read the right edge.
                if (end - s.cx < m_rcPlot.right)
                    m_rcPlot.right = std::max<LONG>(m_rcPlot.left + 10, end - s.cx);
            }
        } else {
            dc.Line(lineLeft, row, m_rcPlot.right, row);
        }
    }
    if (!m_bXTicks && !m_bXLabels && !m_bShowXGrid)
        return;

    const int pixels = m_rcPlot.right - m_rcPlot.left;
    const AxisTicks ticks = ComputeXTicks(*this, m_Limits, pixels);
    m_dXStep = ticks.step;
    // The raised digit count is kept in the member for the formatting calls that follow; Draw
    // restores it.
    m_nXDigits = DigitsApart(ticks.values, 0, m_nXDigits);
    const int tickEnd = row + (m_bXTicks ? m_nXTickLen : 0);
    const int textTop = tickEnd + m_nXLabelGap;
    // Stays true until a tick's text is written, so that text is the one formatted with the date
    // prefix.
    bool firstText = true;
    // Far left of any column, so the first text passes the overlap test.
    int lastRight = -1000000;
    int lastColumn = 0;
    QString lastText;
    for (std::size_t k = 0; k < ticks.values.size(); ++k) {
        const double v = ticks.values[k];
        const int column = ClampPixel(ColumnOf(v));
        if (column > m_rcPlot.right || column < m_rcPlot.left)
            continue;
        // A line at the lower limit would lie on the plot's own edge.
        if (m_bShowXGrid && v != m_Limits.x0) {
            dc.SetPen(m_XGridPen);
            dc.Line(column, m_rcPlot.bottom, column, m_rcPlot.top);
        }
        if (m_bXTicks) {
            dc.SetPen(m_XPen);
            dc.Line(column, row, column, tickEnd);
        }
        if (!m_bXLabels)
            continue;
        const QString text = FormatScalerValue(v, 0, false, firstText, false);
        const SIZE size = MeasureScalerText(dc, text);
        const int left = XTextLeft(column, size.cx);
        // Applies when the first tick stands off the left edge, so the start of the range would
        // have no text. It needs room before the tick's text: an edge text ending at 130 is
        // written if the next starts at 136 or later.
        if (firstText && !m_bReversedX && column - m_rcPlot.left > 0) {
            // The value of the left edge, when it does not reach the first tick's text.
            const QString edge = FormatScalerValue(m_Limits.x0, 0, false, true, false);
            const SIZE es = MeasureScalerText(dc, edge);
            const int edgeLeft = XTextLeft(m_rcPlot.left, es.cx);
            if (!edge.isEmpty() && edge != text && edgeLeft + es.cx + kCollisionGap < left) {
                if (m_bXTicks)
                    dc.Line(m_rcPlot.left, row, m_rcPlot.left, tickEnd);
                DrawScalerText(m_Limits.x0, dc, edgeLeft, textTop, 0, 0, false, &edge, true);
                lastRight = edgeLeft + es.cx;
            }
        }
        if (text.isEmpty())
            continue;
        // After a text ending at 200 the next may start at 205 at the earliest.
        if (left < lastRight + kCollisionGap)
            continue;   // would overlap the text before it
        DrawScalerText(v, dc, left, textTop, 0, 0, false, &text, firstText);
        firstText = false;
        lastRight = left + size.cx;
        lastColumn = column;
        lastText = text;
    }
    if (m_bXLabels && !m_bReversedX) {
        // The value of the right edge, or the unit title there without arrows.
        const bool unitThere = xUnit && !m_bShowArrows;
        const QString edge = unitThere ? m_szXUnitTitle : FormatScalerValue(m_Limits.x0 + m_Limits.dx, 0, false, false, false);
        const SIZE es = MeasureScalerText(dc, edge);
        const int edgeLeft = XTextLeft(m_rcPlot.right, es.cx);
        // Left out when it repeats the last text, when that text already stands on the edge
        // column, or when fewer than six pixels separate them.
        if (!edge.isEmpty() && edge != lastText && m_rcPlot.right != lastColumn && edgeLeft > lastRight + kCollisionGap)
            DrawScalerText(0, dc, edgeLeft, textTop, 0, 0, false, &edge, false);
    }
    if (m_nXUnit == UNIT_LEVELS) {
        for (ScalerReplacement& level : m_Levels) {
            // Levels whose name did not come up as a tick's text get a tick and text of their own.
            // The used byte, cleared at the start of Draw, keeps a name from being written twice;
            // no overlap test is made here.
            if (level.axis != 0 || level.used || level.value < m_Limits.x0 || level.value > m_Limits.x0 + m_Limits.dx)
                continue;
            const int column = ClampPixel(ColumnOf(level.value));
            dc.SetPen(m_XPen);
            dc.Line(column, row, column, tickEnd);
            const int left = XTextLeft(column, MeasureScalerText(dc, level.name).cx);
            DrawScalerText(level.value, dc, left, textTop, 0, 0, false, &level.name, false);
            level.used = 1;
        }
    }
}

// Collects the scales to draw and paints them alike: axis 0 gives the visible extra scales, or the
// main scale when there are none, and axis 1 the second scale at the plot's right edge. Grid
// lines, step label and stored origin come from the first one.
void CGraphNet::DrawYScale(ChartCanvas& dc, int axis)
{
    struct Scale {
        GRAPH_LIMITS limits;
        COLORREF colour;
        QString unit;
        int digits;
        int x;
    };
    std::vector<Scale> scales;
    const bool yUnit = axis == 0 ? (m_bYUnitTitle && !m_szYUnitTitle.isEmpty()) : !m_strY2Title.isEmpty();
    if (axis == 0) {
        int x = ClampPixel(ColumnOf(m_dCrossX));
        for (const ADDITIONAL_DATALIMITS& extra : m_ExtraScales) {
            if (!extra.visible)
                continue;
            scales.push_back(Scale{extra.limits, extra.colour, extra.unit, extra.digits, x});
            // The next scale's line stands left of this one by the width Layout gave it.
            x -= extra.width;
        }
        if (scales.empty())
            scales.push_back(Scale{m_Limits, m_crScaler, yUnit ? m_szYUnitTitle : QString(), m_nYDigits,
                                   ClampPixel(ColumnOf(m_dCrossX))});
    } else {
        scales.push_back(Scale{m_Limits2, m_crScaler, m_strY2Title, m_nY2Digits, m_rcPlot.right});
    }

    const int pixels = m_rcPlot.bottom - m_rcPlot.top;
    // The loop overwrites the digit member for each scale, so the caller's count is kept here.
    const std::int32_t savedDigits = axis == 0 ? m_nYDigits : m_nY2Digits;
    const int textAxis = axis == 0 ? 1 : 2;
    // The X axis line runs on under the extra scales after the first: a text centred on its
    // row would lose its minus sign to it, so such a text stands just above the line. The
    // leftmost of several scales, past the line's start, keeps to the same band as the others.
    const bool severalScales = scales.size() > 1;
    const int xAxisRow = ClampPixel(RowOf(m_dCrossY, m_Limits));
    const int xAxisLeft = m_bXAxisLine && !m_bLogX ? XAxisLineLeft() : m_rcPlot.left;
    for (std::size_t s = 0; s < scales.size(); ++s) {
        const Scale& scale = scales[s];
        dc.SetTextColour(scale.colour);
        AxisTicks ticks;
        const int digits = YScaleTicks(scale.limits, pixels, axis, textAxis, scale.digits, ticks);
        if (s == 0) {
            // The step of the scale beside the plot, which the grid lines follow.
            if (axis == 0)
                m_dYStep = ticks.step;
            else
                m_dY2Step = ticks.step;
        }
        // FormatScalerValue has no digit parameter, so the scale's count is handed over through
        // the member before its texts are written.
        if (axis == 0)
            m_nYDigits = digits;
        else
            m_nY2Digits = digits;
        if (m_bYAxisLine) {
            dc.SetPen(m_YPen);
            const int top = m_bShowArrows ? m_rcArea.top + 1 : m_rcPlot.top;
            dc.Line(scale.x, m_rcPlot.bottom, scale.x, top);
            if (m_bShowArrows) {
                dc.Line(scale.x, top, scale.x - 3, top + 3);
                dc.Line(scale.x, top, scale.x + 3, top + 3);
                if (!scale.unit.isEmpty()) {
                    const SIZE us = dc.TextSize(scale.unit);
                    dc.Text(axis == 0 ? scale.x - 4 - us.cx : scale.x + 5, top, scale.unit);
                }
            }
        }
        if (m_bStepLabel && axis == 0 && s == 0) {
            QString text = Printf("%.2e", ticks.step);
            const qsizetype e = text.indexOf(QLatin1Char('e'));
            if (e > 0) {
                // Rewrites the exponent so that DrawScalerText can raise it: a step of 0.005
                // prints as "5.00e-03" and becomes "5.00*10-3", and 200 becomes "2.00*10+2".
                const int exponent = std::atoi(text.mid(e + 1).toLatin1().constData());
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, exponent < 0 ? "*10%d" : "*10+%d", exponent);
                text = text.left(e) + QString::fromLatin1(buffer);
            }
            text += QStringLiteral(" /div");
            DrawScalerText(0, dc, m_rcArea.left + 10, m_rcArea.top, 0, textAxis, false, &text, false);
        }
        // Ticks and texts point away from the plot, to the left for axis 0 and to the right for
        // the second scale.
        const int dir = axis == 0 ? -1 : 1;
        const int tickEnd = scale.x + dir * (m_bYTicks ? m_nYTickLen : 0);
        const int textX = tickEnd + dir * m_nYLabelGap;
        const int alignment = axis == 0 ? 3 : 4;
        const bool texts = m_bYLabels && !m_bStepLabel;
        // The top of the text written last (ticks run upward); the next one must end above it.
        int lowestTop = m_rcPlot.bottom + 1000;
        int firstTextBottom = -1000000;
        QString firstText;
        bool unitWritten = false;
        auto centreRow = [&](int row, int height) {
            const int top = row - height / 2;
            // With a height of 14, an X axis at row 300 and a text centred on 302, the text would
            // cover 295 to 308; it is moved to centre 293, so it ends just above the line.
            const bool crossed =
                axis == 0 && (textX > xAxisLeft || severalScales) && top <= xAxisRow && top + height > xAxisRow;
            return crossed ? xAxisRow - height + height / 2 : row;
        };
        for (std::size_t k = 0; k < ticks.values.size(); ++k) {
            const double v = ticks.values[k];
            const int row = ClampPixel(RowOf(v, scale.limits));
            if (m_bYTicks) {
                dc.SetPen(m_YPen);
                dc.Line(scale.x, row, tickEnd, row);
            }
            // Several scales have different ticks, so just the first one draws grid lines.
            if (m_bShowYGrid && axis == 0 && s == 0 && v != scale.limits.y0) {
                dc.SetPen(m_YGridPen);
                dc.Line(m_rcPlot.left, row, m_rcPlot.right, row);
            }
            if (!texts)
                continue;
            const QString text = FormatScalerValue(v, textAxis, false, false, false);
            const SIZE size = MeasureScalerText(dc, text);
            // Without arrows the unit title takes the place of a text that would come within one
            // text height of the plot's top: with the top at 50 and a height of 14, rows up to 63.
            // It is written once, and further ticks there stay without text.
            const bool unitHere = !scale.unit.isEmpty() && !m_bShowArrows && row - size.cy < m_rcPlot.top;
            if (row - size.cy / 2 < m_rcArea.top || unitHere) {
                if (!scale.unit.isEmpty() && !m_bShowArrows && !unitWritten) {
                    DrawScalerText(0, dc, textX, row, alignment, textAxis, false, &scale.unit, false);
                    unitWritten = true;
                }
                continue;
            }
            const int at = centreRow(row, size.cy);
            const int top = at - size.cy / 2;
            if (top + size.cy > lowestTop)
                continue;   // would overlap the text below it
            DrawScalerText(v, dc, textX, at, alignment, textAxis, false, &text, false);
            // The starting value lies 1000 rows below the plot, so this holds for the first text
            // written and for no later one.
            if (lowestTop > m_rcPlot.bottom) {
                firstTextBottom = top + size.cy;
                firstText = text;
            }
            lowestTop = top;
        }
        if (texts && !ticks.values.empty()) {
            const QString bottom = FormatScalerValue(scale.limits.y0, textAxis, false, false, false);
            const SIZE size = MeasureScalerText(dc, bottom);
            const int firstRow = ClampPixel(RowOf(ticks.values.front(), scale.limits));
            const int at = centreRow(m_rcPlot.bottom, size.cy);
            // The edge text must start below the first written text, and below where a text on the
            // first tick would end even if that one was left out.
            const int below = std::max(firstTextBottom, firstRow + size.cy - size.cy / 2);
            // The edge value written to the scale's digits names a value that stands within
            // two rows of the edge, or nothing is written there.
            const double unit = std::pow(10.0, -std::clamp(digits, 0, 20));
            // With one decimal, a range of 1 and 200 rows, a lower limit of 0.102 reads 0.1 and is
            // off by 0.4 rows, so it is written; 0.13 also reads 0.1 but is off by 6 rows and is
            // not.
            const double written = std::round(scale.limits.y0 / unit) * unit;
            const bool named = !WritesPlainNumbers(textAxis)
                || std::fabs(written - scale.limits.y0) / scale.limits.dy * pixels <= 2;
            // An edge value that reads as the tick above it would only repeat that text.
            if (named && firstRow != m_rcPlot.bottom && bottom != firstText && at - size.cy / 2 > below)
                DrawScalerText(scale.limits.y0, dc, textX, at, alignment, textAxis, false, &bottom, false);
        }
        if (axis == 0 && s == 0) {
            m_ptYScaleOrigin = POINT{scale.x, m_rcPlot.bottom};
            m_ptFirstYText = POINT{textX, ticks.values.empty() ? m_rcPlot.bottom : ClampPixel(RowOf(ticks.values.front(), scale.limits))};
        }
    }
    if (axis == 0)
        m_nYDigits = savedDigits;
    else
        m_nY2Digits = savedDigits;
    // The scales may have left a curve's colour selected.
    dc.SetTextColour(m_crScaler);
    if (m_nYUnit == UNIT_LEVELS && axis == 0) {
        const int x = scales.front().x;
        for (ScalerReplacement& level : m_Levels) {
            // As on the X axis, levels within the range that no tick text named get their own tick
            // and name, beside the first scale's line.
            if (level.axis != 1 || level.used || level.value < m_Limits.y0 || level.value > m_Limits.y0 + m_Limits.dy)
                continue;
            const int row = ClampPixel(RowOf(level.value, m_Limits));
            dc.SetPen(m_YPen);
            dc.Line(x, row, x - m_nYTickLen, row);
            DrawScalerText(level.value, dc, x - m_nYTickLen - m_nYLabelGap, row, 3, 1, false, &level.name, false);
            level.used = 1;
        }
    }
}

// Gathers what differs between the two axes so that DrawScaleLog can treat them alike. The result
// points at the net's own pens and unit titles, so it must not outlive the net.
CGraphNet::LogScale CGraphNet::LogScaleOf(int axis) const
{
    LogScale scale;
    scale.axis = axis;
    if (axis == 0) {
        scale.start = m_Limits.x0;
        scale.end = m_Limits.x0 + m_Limits.dx;
        scale.origin = m_rcPlot.left;
        scale.length = double(m_rcPlot.right) - m_rcPlot.left;
        scale.first = m_rcPlot.left;
        scale.last = m_rcPlot.right;
        scale.acrossFrom = m_rcPlot.bottom;
        scale.acrossTo = m_rcPlot.top;
        scale.crossAt = m_rcPlot.bottom;
        scale.tickEnd = scale.crossAt + (m_bXTicks ? m_nXTickLen : 0);
        scale.axisLine = m_bXAxisLine;
        scale.ticks = m_bXTicks;
        scale.texts = m_bXLabels;
        scale.grid = m_bShowXGrid;
        scale.minorGrid = m_bXLogMinorGrid;
        scale.unitAtEnd = m_bXUnitTitle && !m_szXUnitTitle.isEmpty() && !m_bShowArrows;
        scale.unit = &m_szXUnitTitle;
        scale.pen = &m_XPen;
        scale.gridPen = &m_XGridPen;
    } else {
        scale.start = m_Limits.y0;
        scale.end = m_Limits.y0 + m_Limits.dy;
        scale.origin = m_rcPlot.bottom;
        // Negative because rows grow downward: adding a share of it to the bottom row moves up the
        // plot.
        scale.length = -(double(m_rcPlot.bottom) - m_rcPlot.top);
        scale.first = m_rcPlot.bottom;
        scale.last = m_rcPlot.top;
        scale.acrossFrom = m_rcPlot.left;
        scale.acrossTo = m_rcPlot.right;
        scale.crossAt = ClampPixel(ColumnOf(m_dCrossX));
        scale.tickEnd = scale.crossAt - (m_bYTicks ? m_nYTickLen : 0);
        scale.axisLine = m_bYAxisLine;
        scale.ticks = m_bYTicks;
        scale.texts = m_bYLabels && !m_bStepLabel;
        scale.grid = m_bShowYGrid;
        scale.minorGrid = m_bYLogMinorGrid;
        scale.unitAtEnd = m_bYUnitTitle && !m_szYUnitTitle.isEmpty() && !m_bShowArrows;
        scale.unit = &m_szYUnitTitle;
        scale.pen = &m_YPen;
        scale.gridPen = &m_YGridPen;
    }
    return scale;
}

// Draws by position along and across the axis; the small helpers swap the coordinates for X and Y.
// It depends on the plot rectangle and on the font already being set.
void CGraphNet::DrawScaleLog(ChartCanvas& dc, const LogScale& scale)
{
    const double start = scale.start;
    const double end = scale.end;
    // Logarithms need positive limits, and an empty range would divide by zero below. The negated
    // form turns NaN away as well.
    if (!(start > 0) || !(end > start))
        return;
    const bool x = scale.axis == 0;
    const double lo = std::log10(start);
    const double hi = std::log10(end);
    // The share is taken between the logarithms: from 1 to 1000 over 300 pixels, the value 10 lies
    // a third of the way, at 100.
    auto pixel = [&](double v) { return ClampPixel(scale.origin + (std::log10(v) - lo) / (hi - lo) * scale.length); };
    // A line at a pixel along the axis, running across it (a tick or a grid line) or along it.
    auto across = [&](int at, int from, int to) {
        if (x)
            dc.Line(at, from, at, to);
        else
            dc.Line(from, at, to, at);
    };
    auto along = [&](int at, int from, int to) {
        if (x)
            dc.Line(from, at, to, at);
        else
            dc.Line(at, from, at, to);
    };
    // A value's text beside the tick at a pixel along the axis: below the X axis, left of Y.
    auto text = [&](double v, int at, const QString& s) {
        if (x)
            DrawScalerText(v, dc, XTextLeft(at, MeasureScalerText(dc, s).cx), scale.tickEnd + m_nXLabelGap, 0, 0, false,
                           &s, false);
        else
            DrawScalerText(v, dc, scale.tickEnd - m_nYLabelGap, at, 3, 1, false, &s, false);
    };
    if (scale.axisLine) {
        dc.SetPen(*scale.pen);
        along(scale.crossAt, scale.first, scale.last);
    }
    const std::vector<double> decades = LogDecades(start, end);
    for (double v : decades) {
        // The first decade past the end marks the place for the end's own text. The small
        // tolerance keeps a decade that rounding has put a trace above the end from being taken as
        // past it.
        if (v > end * (1 + 1e-12)) {
            if (scale.texts)
                text(end, scale.last, scale.unitAtEnd ? *scale.unit : FormatScalerValue(end, scale.axis, false, false, false));
            break;
        }
        // The same tolerance at the lower end keeps a decade that equals the start but for
        // rounding.
        if (v < start * (1 - 1e-12))
            continue;
        const int at = pixel(v);
        if (scale.grid) {
            dc.SetPen(*scale.gridPen);
            across(at, scale.acrossFrom, scale.acrossTo);
        }
        if (scale.ticks) {
            dc.SetPen(*scale.pen);
            across(at, scale.crossAt, scale.tickEnd);
        }
        if (scale.texts)
            text(v, at, FormatScalerValue(v, scale.axis, false, false, false));
    }
    // The minor lines take the width of the grid pen but a fixed light grey, so they stay apart
    // from the decade lines unless those are light grey too.
    if (scale.minorGrid) {
        LOGPEN pen;
        pen.lopnStyle = PS_SOLID;
        pen.lopnWidth = scale.gridPen->lopnWidth;
        pen.lopnColor = kLightGrey;
        dc.SetPen(pen);
        for (double v : LogMinorValues(decades, start, end))
            across(pixel(v), scale.acrossFrom, scale.acrossTo);
    }
    if (!x && scale.axisLine) {
        // The Y scale closes the plot at its bottom.
        dc.SetPen(*scale.pen);
        dc.Line(m_rcPlot.left, m_rcPlot.bottom, m_rcPlot.right, m_rcPlot.bottom);
    }
}

void CGraphNet::DrawTopBorder(ChartCanvas& dc)
{
    dc.SetPen(m_XPen);
    dc.Line(m_rcPlot.left, m_rcPlot.top, m_rcPlot.right, m_rcPlot.top);
    // When the X axis crosses above the bottom, no axis line closes the plot there, so the border
    // does.
    if (m_dCrossY != m_Limits.y0)
        dc.Line(m_rcPlot.left, m_rcPlot.bottom, m_rcPlot.right, m_rcPlot.bottom);
}

void CGraphNet::DrawRightBorder(ChartCanvas& dc)
{
    dc.SetPen(m_YPen);
    dc.Line(m_rcPlot.right, m_rcPlot.top, m_rcPlot.right, m_rcPlot.bottom);
    // The left edge is closed in the same way when the Y axis crosses elsewhere.
    if (m_dCrossX != m_Limits.x0)
        dc.Line(m_rcPlot.left, m_rcPlot.top, m_rcPlot.left, m_rcPlot.bottom);
}

void CGraphNet::DrawZeroLine(ChartCanvas& dc)
{
    // Zero must lie strictly inside the range; at a limit it would fall on the plot's edge. In
    // offset mode the range starts at 0, so no line is drawn.
    if (!(m_Limits.y0 < 0 && m_Limits.y0 + m_Limits.dy > 0))
        return;
    LOGPEN pen = m_XPen;
    pen.lopnWidth.x += 1;
    dc.SetPen(pen);
    const int row = ClampPixel(RowOf(0, m_Limits));
    dc.Line(m_rcPlot.left, row, m_rcPlot.right, row);
}

// The order matters: units before measuring, axis titles before Layout, Layout before the
// painters, and restoring last. The branch for a plot that is too small does not return early, so
// the members are put back in that case too.
void CGraphNet::Draw(ChartCanvas& dc)
{
    // Also turns NaN spans away, and does so before any member is changed.
    if (!(m_Limits.dx > 0) || !(m_Limits.dy > 0))
        return;
    // Marks and boxes describe one drawing, so both are emptied before the painters fill them
    // again.
    ClearLevelMarks();
    m_ScaleTextBoxes.clear();
    CanvasSaver canvasState(dc);

    // Everything this drawing changes for itself, put back at the end.
    const LOGPEN pens[4] = {m_XPen, m_YPen, m_XGridPen, m_YGridPen};
    const LOGFONTA scalerFont = m_ScalerFont;
    const LOGFONTA titleFont = m_TitleFont;
    const COLORREF scaler = m_crScaler;
    const COLORREF scalerBk = m_crScalerBk;
    const GRAPH_LIMITS limits = m_Limits;
    const double crossX = m_dCrossX;
    const double crossY = m_dCrossY;
    const std::int32_t digits[3] = {m_nXDigits, m_nYDigits, m_nY2Digits};
    const RECT area = m_rcArea;
    const double xStep = m_dXStep;
    const double yStep = m_dYStep;

    // Keeps lines and texts visible on the background: black turns white on a dark one and white
    // turns black on a light one. Other colours stay as they are.
    auto swapColour = [&](COLORREF& c) {
        if (m_bDarkBackground) {
            if (c == kBlack)
                c = kWhite;
        } else if (c == kWhite) {
            c = kBlack;
        }
    };
    swapColour(m_XPen.lopnColor);
    swapColour(m_YPen.lopnColor);
    swapColour(m_XGridPen.lopnColor);
    swapColour(m_YGridPen.lopnColor);
    swapColour(m_crScaler);
    // White stands for the default background here; another colour is kept.
    if (m_crScalerBk == kWhite)
        m_crScalerBk = m_bDarkBackground ? kBlack : m_crLightBk;

    GRAPH_LIMITS scaled;
    double cx = 0;
    double cy = 0;
    // From here on the painters work in axis units: with hours as the unit, limits of 0 to 7200
    // seconds become 0 to 2. The crossings are converted along with them so they can be compared
    // with the limits.
    GetScaledLimits(scaled, cx, cy);
    m_Limits = scaled;
    m_dCrossX = cx;
    m_dCrossY = cy;
    dc.SetTextColour(m_crScaler);
    dc.SetTextBackground(m_crScalerBk, false);
    DrawAxisTitles(dc);
    Layout(dc);

    const bool tooSmall = m_rcPlot.right - m_rcPlot.left < 10 || m_rcPlot.bottom - m_rcPlot.top < 10;
    if (tooSmall) {
        if (m_bDrawNet) {
            dc.SetFont(m_ScalerFont);
            dc.Text(0, 0, QStringLiteral("Can't display"));
        }
    } else if (m_bDrawNet) {
        // Layout leaves the canvas font as it found it, so the scale font is selected again here;
        // the scale painters measure and write with it and do not set it themselves.
        dc.SetFont(m_ScalerFont);
        DrawTitle(dc);
        // Before the scales, which must see the shifted limits.
        if (m_bYOffsetMode)
            DrawOffsetLabel(dc);
        m_ptPlotBottomLeft = POINT{m_rcPlot.left, m_rcPlot.bottom};
        m_ptPlotBottomRight = POINT{m_rcPlot.right, m_rcPlot.bottom};
        // Filled first so that grid lines, ticks and borders lie on top.
        if (m_bWeekendBands && m_nXUnit == UNIT_DATETIME)
            DrawWeekendBands(dc);
        if (m_bLogX)
            DrawScaleLog(dc, LogScaleOf(0));
        else
            DrawXScale(dc);
        if (m_bLogY)
            DrawScaleLog(dc, LogScaleOf(1));
        else
            DrawYScale(dc, 0);
        if (m_bY2Axis)
            DrawYScale(dc, 1);
        if (m_bShowTopBorder)
            DrawTopBorder(dc);
        // The second Y scale stands on the same column.
        if (m_bShowRightBorder && !m_bY2Axis)
            DrawRightBorder(dc);
        if (m_bZeroLine)
            DrawZeroLine(dc);
    }

    m_XPen = pens[0];
    m_YPen = pens[1];
    m_XGridPen = pens[2];
    m_YGridPen = pens[3];
    m_ScalerFont = scalerFont;
    m_TitleFont = titleFont;
    m_crScaler = scaler;
    m_crScalerBk = scalerBk;
    m_Limits = limits;
    m_dCrossX = crossX;
    m_dCrossY = crossY;
    m_nXDigits = digits[0];
    m_nYDigits = digits[1];
    m_nY2Digits = digits[2];
    m_rcArea = area;
    // A fixed step is the user's setting and comes back; an automatic one stays as the drawing
    // chose it, for later readers.
    if (!m_bXStepAuto)
        m_dXStep = xStep;
    if (!m_bYStepAuto)
        m_dYStep = yStep;
}

// Lengths across the page follow sx and lengths down the page sy: Y ticks run sideways and X ticks
// downward. Fonts and both pen measures follow sx. The area is not scaled, so it must already be
// in the target's pixels.
void CGraphNet::DrawScaled(ChartCanvas& dc, double sx, double sy)
{
    for (LOGPEN* pen : {&m_XPen, &m_YPen, &m_XGridPen, &m_YGridPen}) {
        // Cut to whole pixels: a width of 1 stays 1 at 1.5 and becomes 0 at 0.5, which GDI draws
        // one pixel wide.
        pen->lopnWidth.x = LONG(pen->lopnWidth.x * sx);
        pen->lopnWidth.y = LONG(pen->lopnWidth.y * sx);
    }
    m_ScalerFont = ScaledFont(m_ScalerFont, sx);
    m_TitleFont = ScaledFont(m_TitleFont, sx);
    m_nYTickLen = std::int32_t(m_nYTickLen * sx);
    m_nYLabelGap = std::int32_t(m_nYLabelGap * sx);
    m_nXTickLen = std::int32_t(m_nXTickLen * sy);
    m_nXLabelGap = std::int32_t(m_nXLabelGap * sy);
    Draw(dc);
}
