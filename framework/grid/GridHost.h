#pragma once
// The window side of the grid engine, as the widget-free core sees it: client area, scroll
// bars, invalidation, keyboard focus, mouse capture, key state, text metrics, the editors'
// factory, tool tips, the resize cursor and tracking line, and the parent that receives the
// notifications. CQTXGridCtrl implements it over a Qt scroll area; tests implement it with
// fixed metrics and no window at all.
//
// User-interface thread only.

#include "platform/Messages.h"
#include "platform/WinTypes.h"

#include <QString>

class CQTXCellCtrl;

class CQTXGridHost {
public:
    virtual ~CQTXGridHost() = default;

    // The low word of the window style: the QTXGS_ switches.
    virtual UINT GetGridStyle() const = 0;
    // The client area as it is now (without the scroll bars that are shown); left and top 0.
    virtual RECT GetClientRect() const = 0;
    // False before the window exists (geometry that needs it is skipped).
    virtual bool WindowExists() const = 0;

    // Scroll bars. Positions are in bar units (content pixels divided by the scale, or rows).
    virtual bool IsScrollBarShown(bool vertical) const = 0;
    virtual int GetScrollBarExtent(bool vertical) const = 0;   // width of the vertical bar, height of the horizontal
    virtual bool CanScroll(bool vertical) const = 0;            // the window has the bar's style and the bar is enabled
    virtual void ShowScrollBar(bool vertical, bool show) = 0;
    // The bar's range is 0 … maxPos (the last position the thumb can reach), pageStep its page.
    virtual void SetScrollBarRange(bool vertical, int maxPos, int pageStep) = 0;
    virtual void SetScrollBarPos(bool vertical, int pos) = 0;
    // The parent's answer to WM_RECALCPARENT: true with the available client size. No parent
    // in this system answers it.
    virtual bool RecalcParent(RECT& available) { (void)available; return false; }

    // Painting: invalidate a client rectangle (nullptr = all), paint what is pending now, and
    // move the scrolled part of the contents (the fixed areas stay).
    virtual void InvalidateRect(const RECT* rect) = 0;
    virtual void UpdateWindow() = 0;
    virtual void ScrollWindowContents(int dx, int dy) = 0;

    virtual void SetGridFocus() = 0;
    virtual void SetMouseCapture(bool capture) = 0;
    virtual bool HasMouseCapture() const = 0;
    // VK_SHIFT, VK_CONTROL: the state as of the input event being handled.
    virtual bool IsKeyDown(UINT vk) const = 0;

    // The grid's handle (wParam of FOCUSCHANGED and SELCHANGED), the window object (wParam of
    // COLUMNRESIZED and ROWCOUNT) and the window that receives the notifications (nullptr
    // when there is none).
    virtual HWND GetGridHandle() const = 0;
    virtual WPARAM GetGridObject() const = 0;
    virtual HWND GetNotifyWindow() const = 0;

    // Text metrics of a font: the height of a line, and the size DrawText with DT_CALCRECT
    // gives for a text in a rectangle of the given width.
    virtual int GetTextHeight(const LOGFONTA& font) const = 0;
    virtual SIZE MeasureText(const LOGFONTA& font, const QString& text, UINT format, int width) const = 0;

    // A new editor of kind 1 (text), 2 (check box or button) or 3 (drop-down list); nullptr
    // for another kind or without a window.
    virtual CQTXCellCtrl* NewCellCtrl(int kind) = 0;

    virtual void ShowResizeCursor(bool show) = 0;
    // The column-resize tracking line at client x, or none (-1).
    virtual void SetTrackingLine(int x) = 0;

    // Cell tool tips; the point is in client coordinates.
    virtual void ShowToolTip(const QString& text, POINT where) = 0;
    virtual void HideToolTip() = 0;
    virtual bool IsToolTipVisible() const = 0;
    // The pointer (client coordinates) is over the grid or one of its children.
    virtual bool IsPointOverGrid(POINT client) const = 0;
    // The header or row height was computed again (fonts or row lines changed).
    virtual void OnRowGeometryChanged() {}
};
