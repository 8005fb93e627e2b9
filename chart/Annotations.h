#pragma once
// The annotations a user draws over a chart's plot: lines, rectangles and texts. Each one is a
// value (GRAPH_DRAWOBJECT) with a stable id, so that an undo entry can own a copy and find the
// annotation again by that id. Coordinates are client pixels of the chart. Drawing goes through
// a ChartCanvas: the annotations are part of the chart's overlays, painted over the cached
// picture; the selection handles are drawn there too, never outside painting.
//
// Threads: the user-interface thread of the chart.

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <variant>

class ChartCanvas;

enum : std::int32_t {
    DRAWOBJECT_LINE = 0,
    DRAWOBJECT_RECT = 1,
    DRAWOBJECT_TEXT = 2,
};

// The two corners of a line or a rectangle and its colour.
struct DRAWOBJECT_LINE_DATA {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    COLORREF colour = 0;
};

// The top-left corner of a text, its font and colours; lines are separated by CR LF.
struct DRAWOBJECT_TEXT_DATA {
    double x = 0;
    double y = 0;
    LOGFONTA font;
    QString text;
    COLORREF textColour = 0;
    COLORREF background = 0xFFFFFF;
};

struct GRAPH_DRAWOBJECT {
    BYTE resizing = 0;   // the user drags the second corner
    BYTE selected = 0;   // handles shown
    std::int32_t type = DRAWOBJECT_LINE;
    std::variant<DRAWOBJECT_LINE_DATA, DRAWOBJECT_TEXT_DATA> data;
    std::uint64_t id = 0;   // process-unique, given by the Init functions; copies keep it

    // Both flag bytes 0, an empty line without id.
    void Clear();
    void InitLine(int x1, int y1, int x2, int y2, COLORREF colour);
    void InitRect(const RECT& rect, COLORREF colour);
    void InitText(int x, int y, const LOGFONTA& font, const QString& text, COLORREF textColour,
                  COLORREF background = 0xFFFFFF);
    // Line, rectangle: the second corner; text: the position.
    void SetEndPoint(const POINT& p);
    void SetText(const QString& text);
    // Null for the other types.
    const LOGFONTA* GetFont() const;
    const QString* GetText() const;
    // Line, rectangle: the first corner moves unless resizing, the second always.
    void Offset(int dx, int dy);
    // Maps the annotation from the old plot rectangle to the new one; an empty old rectangle
    // changes nothing. A text's font height is scaled from the height it had when it was
    // made, so that many resizes do not drift it smaller by truncation.
    void Rescale(const RECT& newPlot, const RECT& oldPlot);
    // Draws the annotation (line width max(1, widthFactor)), then its handles when selected.
    void Draw(ChartCanvas& dc, double widthFactor = 1.0);
    // Sets the selected byte and draws the two corner squares of a line or rectangle (±3) in
    // NOT-XOR mode with the canvas's pen; nothing for a text.
    void DrawHandles(ChartCanvas& dc);
    // Line: the corner handle sets resizing and hits; else the segment. Rectangle: the handle,
    // else one of the four sides. Text: the box of the widest line by the sum of the line
    // heights (measured with the annotation's font on dc).
    bool HitTest(ChartCanvas& dc, const POINT& p);
    // The square (x2 - 3, y2 - 3) .. (x2 + 3, y2 + 3), right and bottom edges excluded; false for
    // a text.
    bool HitHandle(const POINT& p) const;

private:
    LONG m_nBaseFontHeight = 0;   // the text's font height before any rescale
    double m_dFontScale = 1.0;
};

// Whether p lies within one pixel of the segment a-b.
bool HitSegment(const POINT& p, const POINT& a, const POINT& b);
