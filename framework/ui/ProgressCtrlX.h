#pragma once
// CProgressCtrlX: a progress bar that paints itself. The bar is filled with a gradient through
// a list of colours (or a brush) over a background colour (or brush), inside optional borders,
// with an optional centred text showing the percentage or the position that changes colour
// where it crosses the bar's head. A running-segment mode moves a short piece of bar along the
// control and bounces it at the end.
//
// The geometry and colour rules are free functions below, so they can be checked without
// painting. Offsets are pixels along the bar's axis from its start.
//
// Threads: the widget belongs to the user-interface thread. Other threads drive it by posting
// PBM_* messages to its handle (GetSafeHwnd), or through a ProgressBarWaitSink.

#include "framework/core/RealtimeObject.h"
#include "platform/Messages.h"
#include "platform/WinTypes.h"

#include <QBrush>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// Style bits besides the vertical bar.
constexpr DWORD PBS_VERTICAL = 0x4;
constexpr DWORD PBS_SHOW_PERCENT = 0x100;    // the text shows the percentage of the position
constexpr DWORD PBS_SHOW_POSITION = 0x200;   // the text shows the position
constexpr DWORD PBS_SHOW_TEXTMASK = 0x300;
constexpr DWORD PBS_TEXT_ON_BAR = 0x1000;    // the text is centred on the bar and drawn only over it
constexpr DWORD PBS_COLORS_ON_BAR = 0x2000;  // the colour list spreads over the bar only
constexpr DWORD PBS_REVERSE = 0x4000;        // the bar grows from the right (from the top when vertical)
constexpr DWORD PBS_SNAKE = 0x8000;          // running segment

// Messages.
constexpr UINT PBM_SETRANGE = 0x401;   // lParam: low word lower, high word upper
constexpr UINT PBM_SETPOS = 0x402;
constexpr UINT PBM_DELTAPOS = 0x403;
constexpr UINT PBM_SETSTEP = 0x404;
constexpr UINT PBM_STEPIT = 0x405;
constexpr UINT PBM_SETRANGE32 = 0x406;   // wParam lower, lParam upper
constexpr UINT PBM_GETRANGE = 0x407;     // wParam non-zero: the lower bound, else the upper
constexpr UINT PBM_GETPOS = 0x408;
constexpr UINT PBM_SETBARCOLOR = 0x409;
constexpr UINT PBM_SETBKCOLOR = 0x2001;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// ---- Geometry and colour rules -------------------------------------------------------------

// trunc((value - lower) * length / (upper - lower)) in single precision; 0 for an empty or
// inverted range.
int ProgressOffset(int value, int lower, int upper, int length);
// The rectangle of the offset range [a, b) inside the inner rectangle: across the whole inner
// rectangle, along the axis from the bar's start (left, or bottom when vertical; the other end
// when reversed).
RECT ProgressRangeRect(const RECT& inner, int a, int b, bool vertical, bool reversed);

struct GradientPiece {
    int start;    // the piece over which colours colorIndex and colorIndex + 1 are spread
    int end;
    int fillStart;   // the part of it to fill
    int fillEnd;
    int colorIndex;
};
// The pieces of a spread (s, e) over n colours, clipped to the fill range (nothing below two
// colours).
QList<GradientPiece> MultiGradientPieces(int colorCount, int s, int e, int fillStart, int fillEnd);

struct GradientBand {
    int start;
    int end;
    COLORREF color;
};
// The solid bands of a gradient from c1 to c2 over (s, e), clipped to the fill range. With
// lowColorDisplay (fewer than 8 bits per pixel) one band.
QList<GradientBand> GradientBands(COLORREF c1, COLORREF c2, int s, int e, int fillStart, int fillEnd,
                                  bool lowColorDisplay = false);

// The text of the bar for the style's text bits: the format (or "%d%%" / "%d" when it is empty)
// applied to the percentage (bit 0x100 alone), the position (0x200 alone) or 0 (both). Empty
// without either bit. An empty range shows a percentage of 0.
QString ProgressBarText(const QString& format, DWORD style, int pos, int lower, int upper);
// Applies a printf-like format to one integer: "%d", "%i" and "%u" with flags and width take
// the value, "%%" is a percent sign, any other "%" sequence stays as it is.
QString FormatProgressValue(const QString& format, int value);

// ---- The control ----------------------------------------------------------------------------

class CProgressCtrlX : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    explicit CProgressCtrlX(QWidget* parent = nullptr);
    ~CProgressCtrlX() override;

    // What one paint works with.
    struct DrawInfo {
        QPainter* painter = nullptr;
        DWORD style = 0;
        RECT inner;
        int pos = 0;
        int lower = 0;
        int upper = 100;
    };

    DWORD GetStyle() const { return m_style; }
    void ModifyStyle(DWORD remove, DWORD add);

    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int GetPos() const { return m_pos; }
    // The three position operations return the previous position.
    int SetPos(int pos);
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
    // PBM_SETBARCOLOR: CLR_DEFAULT makes both colours the active-caption colour; otherwise the
    // colour list becomes [start, end when non-zero else start]. Returns CLR_DEFAULT.
    COLORREF SetBarColor(COLORREF start, COLORREF end = 0);
    COLORREF SetBkColor(COLORREF color);
    void SetGradientColors(const QList<COLORREF>& colors);
    // bits 0x100, 0x200 or 0; a null or empty format, or bits 0, clears both.
    void SetTextFormat(const QString& format, DWORD bits);
    QString GetTextFormat() const { return m_format; }

    // Paints the control with the given inputs into any painter (the widget's own paint uses
    // its state); pos, upper and format default to the current ones (upper given: lower 0).
    void Paint(QPainter& painter, const QRect& rect, std::optional<DWORD> style = {}, std::optional<int> pos = {},
               std::optional<int> upper = {}, std::optional<QString> format = {});

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Public drawing state, as callers set it directly.
    QList<COLORREF> m_ardwGradientColors;
    std::optional<QBrush> m_pbrBar;
    COLORREF m_clrBk;
    std::optional<QBrush> m_pbrBk;
    COLORREF m_clrTextOnBar;
    COLORREF m_clrTextOnBk;
    int m_nTail = 0;
    int m_nTailSize = 40;
    int m_nStep = 10;
    RECT m_rcBorders;

protected:
    void paintEvent(QPaintEvent* event) override;

    virtual void DrawMultiGradient(const DrawInfo& info, int spreadStart, int spreadEnd, int fillStart, int fillEnd);
    virtual void DrawGradient(const DrawInfo& info, int bandStart, int bandEnd, int fillStart, int fillEnd,
                              COLORREF c1, COLORREF c2);
    virtual void DrawBarText(const DrawInfo& info, int length, int tail, int head, const QString& format);
    virtual void DrawClippedText(const DrawInfo& info, const RECT& clip, const QString& text, const QRect& textRect);
    // Running segment: moves the segment; false when not in that mode.
    virtual bool SetSegmentPos(int value, bool relative, int& result);

private:
    int PlatformSetPos(int pos);

    DWORD m_style = 0;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    QString m_format;
};

// Follows a CRealtimeObject wait on any thread by posting range and position to a bar.
class ProgressBarWaitSink : public WaitProgress {
public:
    explicit ProgressBarWaitSink(HWND bar) : m_bar(bar) {}
    void setRange(int minimum, int maximum) override;
    void setPos(int position) override;

private:
    HWND m_bar;
};
