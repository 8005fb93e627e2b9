/*
 * Turns scroll-bar codes, wheel turns and bar drags into a pixel position per axis and shifts the
 * window's direct children the same distance the other way. AttachWnd creates the two bars. Codes
 * and drags end in Scroll, while size changes go through UpdateScrollBars, which recomputes page
 * and position and shows or hides each bar. Both paths share the page, display and scroll members,
 * and m_updatingBars marks the moments when the code itself sets a bar, so that valueChanged is
 * not taken for a drag.
 */
#include "framework/ui/ScrollHelper.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

CScrollHelper::CScrollHelper() = default;

CScrollHelper::~CScrollHelper()
{
    DetachWnd();
}

// A null window only detaches. The bars stay hidden until UpdateScrollBars finds content larger
// than the client area. The lambdas capture this, which holds because DetachWnd, also run by the
// destructor, deletes the bars and with them the connections.
void CScrollHelper::AttachWnd(QWidget* window)
{
    DetachWnd();
    m_window = window;
    if (!window)
        return;
    m_hbar = new QScrollBar(Qt::Horizontal, window);
    m_vbar = new QScrollBar(Qt::Vertical, window);
    for (QScrollBar* bar : {m_hbar.data(), m_vbar.data()}) {
        bar->setProperty("mvNoLayout", true);
        bar->setSingleStep(kLineStep);
        bar->hide();
    }
    QObject::connect(m_hbar, &QScrollBar::valueChanged, m_hbar, [this](int v) {
        if (!m_updatingBars)
            Scroll(false, SB_THUMBTRACK, v);
    });
    QObject::connect(m_vbar, &QScrollBar::valueChanged, m_vbar, [this](int v) {
        if (!m_updatingBars)
            Scroll(true, SB_THUMBTRACK, v);
    });
}

// If the window was destroyed first it took its child bars along; the QPointers are then null and
// the deletes do nothing.
void CScrollHelper::DetachWnd()
{
    delete m_hbar.data();
    delete m_vbar.data();
    m_window = nullptr;
}

void CScrollHelper::SetDisplaySize(int width, int height)
{
    m_displayWidth = width;
    m_displayHeight = height;
    if (m_window)
        UpdateScrollBars();
}

// Ignores its arguments and measures the window, so the window must already have its new size.
void CScrollHelper::OnSize(UINT, int, int)
{
    UpdateScrollBars();
}

void CScrollHelper::OnHScroll(UINT code, int thumbPosition)
{
    Scroll(false, code, thumbPosition);
}

void CScrollHelper::OnVScroll(UINT code, int thumbPosition)
{
    Scroll(true, code, thumbPosition);
}

void CScrollHelper::Scroll(bool vertical, UINT code, int thumbPosition)
{
    if (!m_window || code > SB_THUMBTRACK)
        return;
    int& position = vertical ? m_scrollY : m_scrollX;
    const int page = vertical ? m_pageHeight : m_pageWidth;
    const int display = vertical ? m_displayHeight : m_displayWidth;
    int change = 0;
    switch (code) {
    case SB_LINEUP: change = -kLineStep; break;
    case SB_LINEDOWN: change = kLineStep; break;
    case SB_PAGEUP: change = -page; break;
    case SB_PAGEDOWN: change = page; break;
    default: change = thumbPosition - position; break;
    }
    // With display 1000, page 300 and position 680, a line down would reach 740, past the limit of
    // 700, so change is cut to 20.
    if (position + change > display - page)
        change = (display - page) - position;
    else if (position + change < 0)
        change = -position;
    if (change == 0)
        return;
    position += change;
    QScrollBar* bar = vertical ? m_vbar : m_hbar;
    if (bar) {
        m_updatingBars = true;
        bar->setValue(position);
        m_updatingBars = false;
    }
    if (vertical)
        MoveContent(0, -change);
    else
        MoveContent(-change, 0);
}

int CScrollHelper::WheelLineSteps(int lines, int notches)
{
    const int n = lines * std::abs(notches);
    return n < 6 ? 1 : n / 3;
}

bool CScrollHelper::OnMouseWheel(UINT, int delta, const QPoint&)
{
    if (!m_window || m_pageHeight == 0)
        return false;
    // The remainder keeps its sign and carries over: a first delta of 80 gives no notch, a second
    // makes 160, one notch with 40 left.
    m_wheelRemainder += delta;
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (notches == 0)
        return true;
    const bool down = notches < 0;
    int lines = m_wheelLines != 0 ? m_wheelLines : QApplication::styleHints()->wheelScrollLines();
    if (lines == -1) {
        for (int i = 0; i < std::abs(notches); ++i)
            OnVScroll(down ? SB_PAGEDOWN : SB_PAGEUP);
        return true;
    }
    const int steps = WheelLineSteps(lines, notches);
    for (int i = 0; i < steps; ++i)
        OnVScroll(down ? SB_LINEDOWN : SB_LINEUP);
    return true;
}

bool CScrollHelper::GetClientRectSB(const QWidget* window, QRect& rect) const
{
    if (!window) {
        rect = QRect();
        return false;
    }
    rect = window->rect();
    return m_vbar && m_vbar->isVisible();
}

// The position is scaled with the page: position 100 with a page growing from 200 to 300 becomes
// 150, multiplied in 64 bits against overflow. Content that fits sets page to 0, by which ApplyBar
// hides the bar and OnMouseWheel refuses the event.
int CScrollHelper::UpdateScrollInfo(bool vertical, int clientSize, int displaySize, int& page, int& position)
{
    const int old = position;
    int maximum = 0;
    if (clientSize < displaySize) {
        if (page > 0 && position > 0)
            position = int(qint64(position) * clientSize / page);
        page = clientSize;
        position = std::min(position, displaySize - clientSize - 1);
        position = std::max(position, 0);
        maximum = displaySize - 1;
    } else {
        page = 0;
        position = 0;
        maximum = 0;
    }
    ApplyBar(vertical, page, position, maximum);
    return old - position;
}

void CScrollHelper::ApplyBar(bool vertical, int page, int position, int maximum)
{
    QScrollBar* bar = vertical ? m_vbar : m_hbar;
    if (!bar)
        return;
    // setRange may clamp the bar's old value and emit valueChanged; without the flag Scroll would
    // treat that as a drag and move the children in the middle of the update.
    m_updatingBars = true;
    // The platform's bar runs 0 .. maximum with a page; Qt's runs 0 .. maximum - page + 1.
    bar->setRange(0, page > 0 ? std::max(0, maximum - page + 1) : 0);
    bar->setPageStep(std::max(page, 1));
    bar->setValue(position);
    bar->setVisible(page > 0);
    m_updatingBars = false;
    PlaceBars();
}

void CScrollHelper::PlaceBars()
{
    if (!m_window || !m_hbar || !m_vbar)
        return;
    const int extent = m_window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect r = m_window->rect();
    const bool both = m_hbar->isVisible() && m_vbar->isVisible();
    m_hbar->setGeometry(0, r.height() - extent, r.width() - (both ? extent : 0), extent);
    m_vbar->setGeometry(r.width() - extent, 0, extent, r.height() - (both ? extent : 0));
    m_hbar->raise();
    m_vbar->raise();
}

void CScrollHelper::MoveContent(int dx, int dy)
{
    if (!m_window || (dx == 0 && dy == 0))
        return;
    // Only direct children move, since deeper ones follow their parents. Top-level windows are
    // skipped because their positions are screen coordinates.
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == m_hbar || child == m_vbar || child->isWindow())
            continue;
        child->move(child->pos() + QPoint(dx, dy));
    }
    m_window->update();
}

void CScrollHelper::UpdateScrollBars()
{
    if (!m_window)
        return;
    QRect client;
    GetClientRectSB(m_window, client);
    // The result is already the children's shift: a position going from 100 to 150 gives -50. Both
    // axes are collected first so that the children move once.
    const int dx = UpdateScrollInfo(false, client.width(), m_displayWidth, m_pageWidth, m_scrollX);
    GetClientRectSB(m_window, client);
    const int dy = UpdateScrollInfo(true, client.height(), m_displayHeight, m_pageHeight, m_scrollY);
    if (dx != 0 || dy != 0)
        MoveContent(dx, dy);
}
