/*
 * Works out how wide a grid's columns must be to show their texts and applies the result. Measure
 * stores a caption need and a value need per column, and Need joins the two into the floor that
 * widening raises a column to and narrowing stops at. Measure has to run first, because a column
 * without stored needs counts as 0. Texts come from the grid's model rather than from the screen,
 * so rows scrolled out of view count too. Without an owner to measure with, the needs come out as
 * 0.
 */
#include "framework/grid/GridColumnFit.h"

#include "framework/grid/Grid.h"
#include "platform/WinKeys.h"

#include <algorithm>

namespace {

// The width of the widest line of a text laid out without a width to break at.
int TextWidth(CQTXGrid& grid, const LOGFONTA& font, const QString& text, UINT format)
{
    CQTXGridHost* host = grid.GetOwner();
    if (!host || text.isEmpty())
        return 0;
    // Word breaking or an ellipsis could report less than the full width, and the two QTXHF bits
    // are the grid's own marks, not DrawText flags.
    format &= ~(DT_WORDBREAK | DT_END_ELLIPSIS | QTXHF_FILTERMARK | QTXHF_VERTICAL);
    // With DT_SINGLELINE a line feed does not start a new line, so a two-line text would measure
    // as one long line.
    if (text.contains(QLatin1Char('\n')))
        format &= ~DT_SINGLELINE;
    return host->MeasureText(font, text, format | DT_CALCRECT, 0).cx;
}

}  // namespace

int CGridColumnFit::CaptionNeed(CQTXGrid& grid, int column)
{
    QString caption;
    UINT format = 0;
    grid.GetColumnHeader(column, 0, caption, format);
    const int width = TextWidth(grid, grid.GetHeaderFont(), caption, format);
    return width > 0 ? width + kCaptionRoom : 0;
}

int CGridColumnFit::ValueNeed(CQTXGrid& grid, const QString& text)
{
    const int width = TextWidth(grid, grid.GetCellFont(), text, DT_SINGLELINE | DT_NOPREFIX);
    return width > 0 ? width + kValueRoom : 0;
}

void CGridColumnFit::Forget()
{
    m_ids.clear();
    m_captions.clear();
    m_captionNeeds.clear();
    m_valueNeeds.clear();
    m_nRows = 0;
}

void CGridColumnFit::Measure(CQTXGrid& grid, bool appendedOnly)
{
    const int columns = grid.GetColumnCount(-1);
    const int rows = std::max(0, grid.GetRowCount());
    QVector<UINT> ids(columns);
    QVector<QString> captions(columns);
    for (int c = 0; c < columns; ++c) {
        ids[c] = UINT(grid.GetColumnId(c));
        UINT format = 0;
        grid.GetColumnHeader(c, 0, captions[c], format);
    }
    // The stored maxima can be extended only while they describe the same columns. With
    // appendedOnly, a text changed in an already measured row goes unnoticed. Forget sets m_nRows
    // to 0, which makes the loop below start at the first row.
    if (!appendedOnly || ids != m_ids || captions != m_captions || rows < m_nRows) {
        Forget();
        m_ids = ids;
        m_captions = captions;
        m_captionNeeds.resize(columns);
        m_valueNeeds.fill(0, columns);
        for (int c = 0; c < columns; ++c)
            m_captionNeeds[c] = CaptionNeed(grid, c);
    }
    for (int c = 0; c < columns; ++c) {
        int widest = m_valueNeeds[c];
        for (int r = m_nRows; r < rows; ++r) {
            if (grid.GetColumnInfo(c, r).frameType != 0)
                continue;
            QString text;
            int data = 0;
            grid.GetCellText(c, r, text, data);
            widest = std::max(widest, ValueNeed(grid, text));
        }
        m_valueNeeds[c] = widest;
    }
    m_nRows = rows;
}

bool CGridColumnFit::Widen(CQTXGrid& grid, const std::function<bool(int column)>& keep)
{
    QVector<int> widths = Widths(grid);
    WidenWidths(grid, widths, keep);
    return SetWidths(grid, widths);
}

QVector<int> CGridColumnFit::Widths(CQTXGrid& grid)
{
    QVector<int> widths(std::max(0, grid.GetColumnCount(-1)));
    for (int c = 0; c < widths.size(); ++c)
        widths[c] = grid.GetColumnWidth(c, -1);
    return widths;
}

bool CGridColumnFit::SetWidths(CQTXGrid& grid, const QVector<int>& widths)
{
    bool changed = false;
    // The list may have been taken when the grid had another number of columns, so just the common
    // part is applied.
    const int columns = std::min(grid.GetColumnCount(-1), int(widths.size()));
    for (int c = 0; c < columns; ++c) {
        if (grid.GetColumnWidth(c, -1) != widths[c]) {
            grid.SetColumnWidth(c, -1, widths[c]);
            changed = true;
        }
    }
    return changed;
}

void CGridColumnFit::WidenWidths(CQTXGrid& grid, QVector<int>& widths, const std::function<bool(int column)>& keep) const
{
    const int columns = std::min({grid.GetColumnCount(-1), int(m_valueNeeds.size()), int(widths.size())});
    for (int c = 0; c < columns; ++c) {
        if ((keep && keep(c)) || grid.GetColumnInfo(c, -1).frameType != 0)
            continue;
        widths[c] = std::max(widths[c], Need(c));
    }
}

// Finds by bisection the largest cap that makes the columns fit. Widths 100, 60 and 40 with needs
// of 30 and a total of 151: cap 55 gives 55 + 55 + 40 = 150, cap 56 gives 152, so 55 is taken and
// the pixel left over makes the first column 56.
void CGridColumnFit::NarrowWidths(QVector<int>& widths, const std::function<bool(int column)>& mayNarrow, int total) const
{
    int sum = 0;
    int widest = 0;
    for (int c = 0; c < widths.size(); ++c) {
        sum += widths[c];
        if (mayNarrow(c))
            widest = std::max(widest, widths[c]);
    }
    if (sum <= total || widest == 0)
        return;
    // A column that may narrow, at a cap: never above its own width nor below its need.
    auto capped = [&](int c, int cap) { return std::max(std::min(widths[c], Need(c)), std::min(widths[c], cap)); };
    auto sumAt = [&](int cap) {
        int result = 0;
        for (int c = 0; c < widths.size(); ++c)
            result += mayNarrow(c) ? capped(c, cap) : widths[c];
        return result;
    };
    // The widest cap at which the columns fit (or the needs alone, when even they do not).
    int low = 0;
    int high = widest;
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (sumAt(cap) <= total)
            low = cap;
        else
            high = cap - 1;
    }
    // What the cap leaves over goes back a pixel each to the columns it cut, from the left.
    int spare = std::max(0, total - sumAt(low));
    for (int c = 0; c < widths.size(); ++c) {
        if (!mayNarrow(c))
            continue;
        const int width = widths[c];
        widths[c] = capped(c, low);
        // A column held above the cap by its need gets no spare pixel, nor does one that was not
        // cut.
        if (spare > 0 && widths[c] < width && widths[c] == low) {
            ++widths[c];
            --spare;
        }
    }
}

int CGridColumnFit::Need(int column) const
{
    if (column < 0 || column >= m_valueNeeds.size())
        return 0;
    return std::max(m_captionNeeds[column], m_valueNeeds[column]);
}
