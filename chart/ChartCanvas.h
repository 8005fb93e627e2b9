#pragma once
// The thin drawing surface every chart renderer draws through: pens, brushes, lines, shapes,
// fills and texts in integer pixels, with the Windows-shaped pen and font records the chart
// stores. QPainterCanvas draws on a QPainter (the screen's cached image, the exported
// picture, a printer); tests record the calls with a canvas of their own and fixed metrics.
//
// Coordinates: RECT edges are exclusive on the right and bottom, as everywhere in the chart;
// a line includes both of its end points.
//
// Threads: the user-interface thread (a canvas wraps a painter of that thread).

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
struct MeasuredFont;

// A line from (x1, y1) to (x2, y2), both ends included.
struct ChartLine {
    int x1;
    int y1;
    int x2;
    int y2;
};

struct ChartBrush {
    enum Style { Null, Solid, FDiagonal, BDiagonal };
    Style style = Null;
    COLORREF colour = 0;

    static ChartBrush SolidBrush(COLORREF c) { return ChartBrush{Solid, c}; }
    static ChartBrush Hatch(Style s, COLORREF c) { return ChartBrush{s, c}; }
};

// Texts kept laid out between pictures: a label that writes the same text in the same font
// as in the picture before (a marker readout whose value did not change) is drawn as it was
// shaped then. A canvas that can keep a layout fills the cache as it draws; any other just
// writes the text. Texts not drawn in the last two pictures are let go, and at most kLimit
// are kept.
//
// Threads: the user-interface thread (the thread of the painters that draw the texts).
class ShapedTextCache {
public:
    static constexpr std::size_t kLimit = 256;

    ShapedTextCache();
    ~ShapedTextCache();
    ShapedTextCache(const ShapedTextCache&) = delete;
    ShapedTextCache& operator=(const ShapedTextCache&) = delete;

    // A new picture begins.
    void StartPicture();
    // The texts kept.
    std::size_t Size() const;

private:
    friend class QPainterCanvas;
    struct Store;
    std::unique_ptr<Store> m_store;
};

class ChartCanvas {
public:
    virtual ~ChartCanvas() = default;

    // A printer draws marker sizes and margins of its own and never stores the cache.
    virtual bool IsPrinter() const = 0;

    // Save and Restore nest; Restore puts back pen, brush, font, text colours, the clip and
    // the raster mode of the matching Save.
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Intersects the clip with the rectangle.
    virtual void SetClip(const RECT& rect) = 0;

    virtual void SetPen(const LOGPEN& pen) = 0;
    virtual LOGPEN Pen() const = 0;
    virtual void SetBrush(const ChartBrush& brush) = 0;
    // NOT-XOR raster mode (shapes and lines invert under a white source): the highlight band.
    virtual void SetNotXor(bool on) = 0;

    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    // Many lines in the current pen, drawn as Line draws each of them.
    virtual void Lines(const std::vector<ChartLine>& lines)
    {
        for (const ChartLine& l : lines)
            Line(l.x1, l.y1, l.x2, l.y2);
    }
    virtual void Polyline(const std::vector<POINT>& points) = 0;
    // Outlined with the pen and filled with the brush.
    virtual void Ellipse(const RECT& box) = 0;
    virtual void Rectangle(const RECT& rect) = 0;
    virtual void FillRect(const RECT& rect, const ChartBrush& brush) = 0;
    // The outline of a rectangle, one pixel wide on its edge, in a solid colour; pen and brush
    // are left as they were.
    virtual void Frame(const RECT& rect, COLORREF colour);

    virtual void SetFont(const LOGFONTA& font) = 0;
    virtual LOGFONTA Font() const = 0;
    virtual void SetTextColour(COLORREF colour) = 0;
    // Opaque: a text's box is filled with the background first.
    virtual void SetTextBackground(COLORREF colour, bool opaque) = 0;
    // Width and height of a one-line text in the current font.
    virtual SIZE TextSize(const QString& text) = 0;
    // A text with its top-left corner at (x, y).
    virtual void Text(int x, int y, const QString& text) = 0;
    // The same, drawn from the layout kept in cache where the canvas can keep one.
    virtual void Text(int x, int y, const QString& text, ShapedTextCache& cache)
    {
        (void)cache;
        Text(x, y, text);
    }
    // A text turned by 90 degrees, running upward from (x, y); its top faces left.
    virtual void TextUp(int x, int y, const QString& text) = 0;
    // A text word-wrapped and centred in the width of box, from its top: the bounds it takes,
    // and the drawing itself.
    virtual RECT WrappedTextBounds(const RECT& box, const QString& text) = 0;
    virtual void WrappedText(const RECT& box, const QString& text) = 0;
};

// Saves the canvas state for a scope.
class CanvasSaver {
public:
    explicit CanvasSaver(ChartCanvas& canvas) : m_canvas(canvas) { m_canvas.Save(); }
    ~CanvasSaver() { m_canvas.Restore(); }
    CanvasSaver(const CanvasSaver&) = delete;
    CanvasSaver& operator=(const CanvasSaver&) = delete;

private:
    ChartCanvas& m_canvas;
};

// A canvas over a QPainter, aliased, in the painter's current coordinates. The painter must
// outlive the canvas; a QGuiApplication must exist (fonts).
class QPainterCanvas : public ChartCanvas {
public:
    explicit QPainterCanvas(QPainter* painter);
    ~QPainterCanvas() override;

    bool IsPrinter() const override;
    void Save() override;
    void Restore() override;
    void SetClip(const RECT& rect) override;
    void SetPen(const LOGPEN& pen) override;
    LOGPEN Pen() const override { return m_pen; }
    void SetBrush(const ChartBrush& brush) override;
    void SetNotXor(bool on) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Lines(const std::vector<ChartLine>& lines) override;
    void Polyline(const std::vector<POINT>& points) override;
    void Ellipse(const RECT& box) override;
    void Rectangle(const RECT& rect) override;
    void FillRect(const RECT& rect, const ChartBrush& brush) override;
    void Frame(const RECT& rect, COLORREF colour) override;
    void SetFont(const LOGFONTA& font) override;
    LOGFONTA Font() const override { return m_font; }
    void SetTextColour(COLORREF colour) override;
    void SetTextBackground(COLORREF colour, bool opaque) override;
    SIZE TextSize(const QString& text) override;
    void Text(int x, int y, const QString& text) override;
    void Text(int x, int y, const QString& text, ShapedTextCache& cache) override;
    void TextUp(int x, int y, const QString& text) override;
    RECT WrappedTextBounds(const RECT& box, const QString& text) override;
    void WrappedText(const RECT& box, const QString& text) override;

private:
    // Whether a text draws from its baseline as one run here (an untransformed painter, a
    // left-to-right text, a measured font).
    bool DrawsAsOneRun(const QString& text) const;
    struct State {
        LOGPEN pen;
        ChartBrush brush;
        LOGFONTA font;
        MeasuredFont* measured = nullptr;
        COLORREF text = 0;
        COLORREF background = 0xFFFFFF;
        bool opaque = false;
    };
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();

    QPainter* m_painter;
    LOGPEN m_pen;
    ChartBrush m_brush{ChartBrush::Solid, 0xFFFFFF};
    LOGFONTA m_font;
    MeasuredFont* m_measured = nullptr;   // the widths of texts in the painter's font
    COLORREF m_text = 0;
    COLORREF m_background = 0xFFFFFF;
    bool m_opaque = false;
    std::vector<State> m_saved;
};

// A canvas that lays out as QPainterCanvas does and draws nothing: the same fonts, text sizes
// and wrapped-text bounds (so a layout pass gives the same rectangles), without rasterising
// lines or shaping texts for a picture nobody sees. For the chart's layout passes, which need
// only the rectangles a drawing would produce.
class MeasuringCanvas : public QPainterCanvas {
public:
    using QPainterCanvas::QPainterCanvas;
    void Line(int, int, int, int) override {}
    void Lines(const std::vector<ChartLine>&) override {}
    void Polyline(const std::vector<POINT>&) override {}
    void Ellipse(const RECT&) override {}
    void Rectangle(const RECT&) override {}
    void FillRect(const RECT&, const ChartBrush&) override {}
    void Text(int, int, const QString&) override {}
    void Text(int, int, const QString&, ShapedTextCache&) override {}
    void TextUp(int, int, const QString&) override {}
    void WrappedText(const RECT&, const QString&) override {}
};
