/*
 * Stands in for a real drawing surface in tests. The setters only change the current state, and
 * each drawing method passes through Add, which stores a copy of the pen and mode in force at that
 * moment. Tests run the drawing code, then look through the calls in drawing order, directly or
 * with Of and HasText.
 */
#pragma once
// A canvas that records what the chart draws, with fixed text metrics (7 pixels per
// character, 14 high), so that drawing and layout tests need neither fonts nor a display.

#include "chart/ChartCanvas.h"

#include <algorithm>
#include <string>
#include <vector>

struct CanvasCall {
    std::string op;        // "line", "polyline", "ellipse", "rect", "fill", "text", "textup"
    RECT box;              // line: {x1, y1, x2, y2}; shapes and texts: their box
    LOGPEN pen;
    // Stays 0 for lines, polylines and rectangles, whose colour is in the pen.
    COLORREF colour = 0;   // fill colour or text colour
    QString text;
    bool notXor = false;
};

class RecordingCanvas : public ChartCanvas {
public:
    bool printer = false;
    std::vector<CanvasCall> calls;

    bool IsPrinter() const override { return printer; }
    void Save() override { m_stack.push_back(m_state); }
    // Brings back pen, brush, font, text colour and mode together. A Restore without a Save is
    // ignored, and calls already recorded do not change.
    void Restore() override
    {
        if (!m_stack.empty()) {
            m_state = m_stack.back();
            m_stack.pop_back();
        }
    }
    // Clipping is ignored, so shapes outside the clip area are recorded as well.
    void SetClip(const RECT&) override {}
    void SetPen(const LOGPEN& pen) override { m_state.pen = pen; }
    LOGPEN Pen() const override { return m_state.pen; }
    void SetBrush(const ChartBrush& brush) override { m_state.brush = brush; }
    void SetNotXor(bool on) override { m_state.notXor = on; }
    void Line(int x1, int y1, int x2, int y2) override { Add("line", RECT{x1, y1, x2, y2}); }
    void Polyline(const std::vector<POINT>& points) override
    {
        // Needs at least one point, as the box starts from the first. Points (2, 9) and (5, 1)
        // give {2, 1, 5, 9}.
        RECT box{points.front().x, points.front().y, points.front().x, points.front().y};
        for (const POINT& p : points) {
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
        }
        Add("polyline", box);
        // Entry n here belongs to the nth "polyline" call; the call itself keeps only the box.
        polylines.push_back(points);
    }
    void Ellipse(const RECT& box) override { Add("ellipse", box, m_state.brush.colour); }
    void Rectangle(const RECT& rect) override { Add("rect", rect); }
    void FillRect(const RECT& rect, const ChartBrush& brush) override { Add("fill", rect, brush.colour); }
    void SetFont(const LOGFONTA& font) override { m_state.font = font; }
    LOGFONTA Font() const override { return m_state.font; }
    void SetTextColour(COLORREF colour) override { m_state.text = colour; }
    void SetTextBackground(COLORREF, bool) override {}
    SIZE TextSize(const QString& text) override { return SIZE{LONG(text.size() * 7), 14}; }
    void Text(int x, int y, const QString& text) override
    {
        Add("text", RECT{x, y, x + LONG(text.size() * 7), y + 14}, m_state.text, text);
    }
    // The box is just the anchor point, with no width or height.
    void TextUp(int x, int y, const QString& text) override { Add("textup", RECT{x, y, x, y}, m_state.text, text); }
    RECT WrappedTextBounds(const RECT& box, const QString& text) override
    {
        return text.isEmpty() ? RECT{box.left, box.top, box.left, box.top}
                              : RECT{box.left, box.top, box.right, box.top + 14};
    }
    // Recorded as "text" with the box it was given, so Of("text") returns it together with plain
    // texts.
    void WrappedText(const RECT& box, const QString& text) override { Add("text", box, m_state.text, text); }

    std::vector<std::vector<POINT>> polylines;

    std::vector<CanvasCall> Of(const std::string& op) const
    {
        std::vector<CanvasCall> out;
        for (const CanvasCall& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    bool HasText(const QString& text) const
    {
        for (const CanvasCall& c : calls)
            if ((c.op == "text" || c.op == "textup") && c.text == text)
                return true;
        return false;
    }

protected:
    COLORREF TextColour() const { return m_state.text; }

private:
    struct State {
        LOGPEN pen;
        ChartBrush brush{ChartBrush::Solid, 0xFFFFFF};
        LOGFONTA font;
        COLORREF text = 0;
        bool notXor = false;
    };
    void Add(const char* op, const RECT& box, COLORREF colour = 0, const QString& text = QString())
    {
        CanvasCall c;
        c.op = op;
        c.box = box;
        // Copied now, because later setters change m_state.
        c.pen = m_state.pen;
        c.colour = colour;
        c.text = text;
        c.notXor = m_state.notXor;
        calls.push_back(c);
    }
    State m_state;
    std::vector<State> m_stack;
};
