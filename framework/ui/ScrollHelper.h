#pragma once
// CScrollHelper makes a window whose content is larger than its client area scrollable with
// scroll bars of its own, the mouse wheel and the scroll-bar codes. The owning window sets the
// display size (the full size of its content) and forwards its size and wheel events; the
// layout manager (CDialogLayout) reads the same scroll positions through ScrollPosition.
//
// The bars are children of the window laid over its right and bottom edges (marked so that the
// layout manager leaves them alone); scrolling moves the window's children.
//
// Threads: user-interface thread only.

#include "platform/WinKeys.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollBar>

class QWidget;


class CScrollHelper {
public:
    CScrollHelper();
    ~CScrollHelper();
    CScrollHelper(const CScrollHelper&) = delete;
    CScrollHelper& operator=(const CScrollHelper&) = delete;

    void AttachWnd(QWidget* window);
    void DetachWnd();
    QWidget* GetAttachWnd() const { return m_window; }

    void SetDisplaySize(int width, int height);
    QSize GetDisplaySize() const { return QSize(m_displayWidth, m_displayHeight); }
    QSize GetPageSize() const { return QSize(m_pageWidth, m_pageHeight); }
    QPoint ScrollPosition() const { return QPoint(m_scrollX, m_scrollY); }

    void OnSize(UINT type, int width, int height);
    // A scroll-bar code with the thumb's position (for SB_THUMBPOSITION and SB_THUMBTRACK);
    // codes above 5 do nothing.
    void OnHScroll(UINT code, int thumbPosition = 0);
    void OnVScroll(UINT code, int thumbPosition = 0);
    // False without a window or with an empty vertical range; otherwise true. Deltas below a
    // notch (120) are collected until they make one.
    bool OnMouseWheel(UINT flags, int delta, const QPoint& point);

    // The client rectangle without scroll bars (the bars lie over it); true when the vertical
    // bar shows.
    bool GetClientRectSB(const QWidget* window, QRect& rect) const;
    void UpdateScrollBars();

    // The wheel-lines setting; 0 takes the system's, -1 scrolls by pages.
    void SetWheelScrollLines(int lines) { m_wheelLines = lines; }
    // Line steps for a number of notches at a wheel-lines setting: n = lines × notches; below
    // 6 one step, otherwise n / 3.
    static int WheelLineSteps(int lines, int notches);

    QScrollBar* HorizontalBar() const { return m_hbar; }
    QScrollBar* VerticalBar() const { return m_vbar; }

    static constexpr int kLineStep = 60;

private:
    void Scroll(bool vertical, UINT code, int thumbPosition);
    // Sets a bar from client and display sizes; returns the change of position (old - new).
    int UpdateScrollInfo(bool vertical, int clientSize, int displaySize, int& page, int& position);
    void ApplyBar(bool vertical, int page, int position, int maximum);
    void MoveContent(int dx, int dy);
    void PlaceBars();

    QPointer<QWidget> m_window;
    QPointer<QScrollBar> m_hbar;
    QPointer<QScrollBar> m_vbar;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_wheelRemainder = 0;
    int m_wheelLines = 0;
    bool m_updatingBars = false;
};
