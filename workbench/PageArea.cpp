/*
 * Lays the pages out inside the area and scrolls the one shown. Show, Hide and LayoutRequest
 * events of the pages, and resizes of the area, lead to LayOutPages, which lets the pages choose
 * an arrangement, measures them with FitOf and sets the bars. A bar's valueChanged moves the shown
 * page through PlaceShownPage; the wheel and ScrollIntoView just set bar values. m_shown and
 * m_overflow keep the result of the last layout for these.
 */
#include "workbench/PageArea.h"

#include "framework/ui/GridPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

CPageArea::CPageArea(QWidget* parent)
    : QWidget(parent), m_hbar(new QScrollBar(Qt::Horizontal, this)), m_vbar(new QScrollBar(Qt::Vertical, this))
{
    for (QScrollBar* bar : {m_hbar, m_vbar}) {
        bar->setSingleStep(20);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this](int) { PlaceShownPage(); });
    }
    // The signal covers the whole application; ScrollIntoView drops widgets outside the shown
    // page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { ScrollIntoView(now); });
}

CPageArea::~CPageArea() = default;

void CPageArea::AddPage(QWidget* page)
{
    if (!page)
        return;
    if (page->parentWidget() != this)
        page->setParent(this);
    page->installEventFilter(this);
    page->setGeometry(rect());
    // A newly parented page stands on top of its siblings and would cover the bars.
    m_hbar->raise();
    m_vbar->raise();
}

QWidget* CPageArea::ShownPage() const
{
    for (QObject* child : children()) {
        auto* page = qobject_cast<QWidget*>(child);
        // isHidden() rather than isVisible(): a page counts as shown even while the area itself is
        // not on screen yet.
        if (page && page != m_hbar && page != m_vbar && !page->isHidden())
            return page;
    }
    return nullptr;
}

QSize CPageArea::Overflow() const
{
    return m_overflow;
}

CPageArea::Fit CPageArea::FitOf(QWidget* page) const
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    Fit fit;
    fit.room = size();
    // A page without a layout, or no page, is taken to need just the room there is, so it gets no
    // bars.
    QSize need = fit.room;
    if (page && page->layout()) {
        const QSize hint = page->minimumSizeHint().expandedTo(page->minimumSize());
        if (hint.isValid())
            need = hint;
    }
    // A bar takes room from the other direction, which may then need its bar too.
    fit.horizontal = need.width() > fit.room.width();
    // With a room of 400 x 300, a need of 395 x 310 and bars of 16, the width fits at first, the
    // height does not, and the vertical bar leaves 384, so the horizontal bar comes too. The room
    // ends as 384 x 284 and the overflow as 11 x 26.
    fit.vertical = need.height() > fit.room.height() - (fit.horizontal ? extent : 0);
    fit.horizontal = need.width() > fit.room.width() - (fit.vertical ? extent : 0);
    if (fit.horizontal)
        fit.room.rheight() -= extent;
    if (fit.vertical)
        fit.room.rwidth() -= extent;
    // An area smaller than a bar would otherwise give a negative room.
    fit.room = fit.room.expandedTo(QSize(0, 0));
    fit.page = need.expandedTo(fit.room);
    return fit;
}

void CPageArea::LayOutPages()
{
    // Arranging and resizing pages below can bring their events back here through eventFilter; the
    // nested call must do nothing.
    if (m_laying)
        return;
    m_laying = true;
    QWidget* shown = ShownPage();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Comes before FitOf, because the arrangement chosen may change the size that is measured.
    ArrangeForArea(shown);
    const Fit fit = FitOf(shown);
    m_overflow = shown ? QSize(fit.page.width() - fit.room.width(), fit.page.height() - fit.room.height()) : QSize(0, 0);

    // The pages not shown wait at the size they will have when shown, so that what prepares
    // them for their first show lays them out as that show will.
    for (QObject* child : children()) {
        auto* page = qobject_cast<QWidget*>(child);
        if (!page || page == m_hbar || page == m_vbar || page == shown)
            continue;
        ArrangeForArea(page);
        const QRect r(QPoint(0, 0), FitOf(page).page);
        if (page->geometry() != r)
            page->setGeometry(r);
    }
    // setRange pulls a value beyond the new maximum back, so a shrinking overflow leaves no gap
    // behind the page.
    m_hbar->setRange(0, m_overflow.width());
    m_hbar->setPageStep(std::max(1, fit.room.width()));
    m_vbar->setRange(0, m_overflow.height());
    m_vbar->setPageStep(std::max(1, fit.room.height()));
    m_hbar->setGeometry(0, height() - extent, fit.room.width(), extent);
    m_vbar->setGeometry(width() - extent, 0, extent, fit.room.height());
    m_hbar->setVisible(shown && fit.horizontal);
    m_vbar->setVisible(shown && fit.vertical);
    // m_shown is set before the bars go to 0, as their valueChanged moves whatever page m_shown
    // names.
    if (shown != m_shown) {
        // Another page starts at its top left corner.
        m_shown = shown;
        m_hbar->setValue(0);
        m_vbar->setValue(0);
    }
    if (shown && shown->size() != fit.page)
        shown->resize(fit.page);
    // Needed even when no bar moved: valueChanged is not emitted for an unchanged value, and the
    // new page may stand elsewhere.
    PlaceShownPage();
    m_hbar->raise();
    m_vbar->raise();
    m_laying = false;
}

void CPageArea::ArrangeForArea(QWidget* page)
{
    CGridPlacement* placement = CGridPlacement::Of(page);
    if (!placement)
        return;
    // A page that puts its groups below each other grows taller, and the bar that then takes
    // its place narrows the room once more.
    placement->ArrangeFor(width());
    if (FitOf(page).vertical)
        placement->ArrangeFor(width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void CPageArea::PlaceShownPage()
{
    if (m_shown && !m_shown->isHidden())
        m_shown->move(-m_hbar->value(), -m_vbar->value());
}

void CPageArea::ScrollIntoView(QWidget* focused)
{
    if (!focused || !m_shown || m_shown->isHidden() || !m_shown->isAncestorOf(focused))
        return;
    if (m_overflow.isNull())
        return;
    const QRect r(focused->mapTo(m_shown, QPoint(0, 0)), focused->size());
    const int roomWidth = width() - (m_vbar->isVisible() ? m_vbar->width() : 0);
    const int roomHeight = height() - (m_hbar->isVisible() ? m_hbar->height() : 0);
    // Moves the bar as little as possible. With value 0 and room 200, a control from 250 to 280
    // gives 80, which puts its end at the edge. For a control larger than the room the second test
    // wins and its start is shown.
    auto into = [](QScrollBar* bar, int first, int last, int room) {
        int value = bar->value();
        if (last - value > room)
            value = last - room;
        if (first < value)
            value = first;
        bar->setValue(value);
    };
    // QRect::right() is the last pixel inside, hence the + 1 for the end.
    into(m_hbar, r.left(), r.right() + 1, roomWidth);
    into(m_vbar, r.top(), r.bottom() + 1, roomHeight);
}

bool CPageArea::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        // A page moved to another parent still has this filter, but no longer concerns the area.
        if (watched->parent() == this)
            LayOutPages();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CPageArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutPages();
}

void CPageArea::wheelEvent(QWheelEvent* event)
{
    // What the page's own controls did not take scrolls a page taller than the area.
    QScrollBar* bar = m_vbar->isVisible() ? m_vbar : (m_hbar->isVisible() ? m_hbar : nullptr);
    if (!bar) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // One wheel notch is 120, so with the step of 20 it scrolls 60 pixels; a positive delta moves
    // towards the top.
    bar->setValue(bar->value() - delta / 120 * 3 * bar->singleStep());
    event->accept();
}
