#pragma once
// The widths a grid's columns need to show their texts whole: each column's caption in the
// header font and its widest cell text in the cell font, with the room painting leaves around
// a text (a raised header cell's text runs from 4 pixels inside its left edge to 3 before its
// right one, a data cell's from 2 to 2) and a few pixels of air.
//
// Measure takes the needs of every row, or, for a source that only appends rows, of the rows
// added since the last measuring; Widen then applies the needs. Columns other than those
// measured (other ids or captions) and a row count below the measured one make the next
// Measure take every row.
//
// User-interface thread only.

#include "platform/WinTypes.h"

#include <QString>
#include <QVector>

#include <functional>

class CQTXGrid;

class CGridColumnFit {
public:
    // A column of these widths shows a caption or a cell text of width t whole when it is at
    // least t + the room.
    static constexpr int kCaptionRoom = 6 + 4;
    static constexpr int kValueRoom = 3 + 4;

    // The width the column's caption needs (0 for an empty caption).
    static int CaptionNeed(CQTXGrid& grid, int column);
    // The width a cell text needs in the grid's cell font (0 for an empty text).
    static int ValueNeed(CQTXGrid& grid, const QString& text);

    // Every measured row is forgotten.
    void Forget();
    // Measures the captions and the cell texts: only the rows beyond those measured when
    // appendedOnly holds and the columns are those measured, else every row.
    void Measure(CQTXGrid& grid, bool appendedOnly);
    int MeasuredRows() const { return m_nRows; }
    // Widens every column to its need, except the columns that keep(column) names (hidden or
    // sized by the user) and those drawn as frame controls. True when a width changed. Widths
    // never shrink here.
    bool Widen(CQTXGrid& grid, const std::function<bool(int column)>& keep = {});
    // The same on a list of widths, one per column, which the grid's own stand for.
    void WidenWidths(CQTXGrid& grid, QVector<int>& widths, const std::function<bool(int column)>& keep = {}) const;
    // Narrows the columns that mayNarrow(column) names, the widest first and never below
    // their need, until the widths add up to at most total (or those columns are at their
    // needs).
    void NarrowWidths(QVector<int>& widths, const std::function<bool(int column)>& mayNarrow, int total) const;
    // The grid's column widths; and setting them, true when one changed.
    static QVector<int> Widths(CQTXGrid& grid);
    static bool SetWidths(CQTXGrid& grid, const QVector<int>& widths);
    // The width the column needs after the last Measure; 0 for a column not measured.
    int Need(int column) const;

private:
    QVector<UINT> m_ids;
    QVector<QString> m_captions;
    QVector<int> m_captionNeeds;
    QVector<int> m_valueNeeds;
    int m_nRows = 0;
};
