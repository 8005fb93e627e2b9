#pragma once
// Text layout with the rules of the original platform's DrawText, which the cell and header
// formats of the grid's subclasses are written for: '&' is a mnemonic prefix unless
// DT_NOPREFIX; DT_VCENTER and DT_BOTTOM act only with DT_SINGLELINE; without DT_SINGLELINE
// the text breaks at line feeds, and with DT_WORDBREAK also at blanks to fit the width;
// DT_END_ELLIPSIS shortens a line that does not fit; the text is clipped to the rectangle
// unless DT_NOCLIP. The grid's private header bits (0x80000, 0x100000) are ignored.
//
// Any thread that may use QFontMetrics and QPainter (in practice the user-interface thread).

#include "platform/WinTypes.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

// The font a LOGFONTA record describes, as the grid draws it.
QFont GridFont(const LOGFONTA& font);

// The lines DrawText would show (after prefix handling, line and word breaks).
QStringList LayoutTextW32(const QFontMetrics& metrics, const QString& text, UINT format, int width);

// DT_CALCRECT: the size of the laid-out text in a rectangle of the given width.
SIZE CalcTextW32(const QFontMetrics& metrics, const QString& text, UINT format, int width);

// Draws the text in the rectangle with the painter's font and pen.
void DrawTextW32(QPainter& painter, const QString& text, const RECT& rect, UINT format);

// A text laid out once, in the painter's font, for a rectangle of the given width: what
// CalcTextW32 measures and DrawTextW32 draws, without shaping the text again for each. A line
// of one left-to-right run is drawn from its own shaping; any other line as the painter lays
// it out.
class GridTextLayout {
public:
    GridTextLayout(const QPainter& painter, const QString& text, UINT format, int width);
    GridTextLayout(const GridTextLayout&) = delete;
    GridTextLayout& operator=(const GridTextLayout&) = delete;

    SIZE Size() const { return m_size; }
    // Whether the lines are those of a rectangle of that width too.
    bool Fits(int width, UINT format) const;
    void Draw(QPainter& painter, const RECT& rect, UINT format) const;

private:
    struct Line {
        QString text;
        int width = 0;
        std::shared_ptr<const QTextLayout> shaped;   // null: drawn as the painter lays it out
    };
    std::vector<Line> m_lines;
    int m_width;
    int m_lineHeight;
    int m_ascent;
    SIZE m_size{0, 0};
};
