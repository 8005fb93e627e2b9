/*
 * Walks the widget trees handed to Add, gathers the widgets that qualify as stops, and finds the
 * neighbour of the focus by position in that list. The walk also notes where it met the focus, so
 * the parts must be added, in tab order, before Neighbour or Move is called.
 */
#include "framework/ui/TabStops.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace {

bool IsStop(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled();
}

}  // namespace

TabStops::TabStops(QWidget* focus)
    : m_focus(focus)
{
}

void TabStops::Add(QWidget* root)
{
    if (root)
        Walk(root, true);
}

void TabStops::Walk(QWidget* widget, bool top)
{
    if (widget->isHidden() || (!top && widget->isWindow()))
        return;
    // Taken before the widget itself is appended, so the number is the index of the first stop at
    // or after the focus.
    if (widget == m_focus)
        m_focusAt = m_stops.size();
    const bool stop = IsStop(widget);
    if (stop)
        m_stops.append(widget);
    if (stop && qobject_cast<QAbstractScrollArea*>(widget))
        return;
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            Walk(static_cast<QWidget*>(child), false);
    }
}

QWidget* TabStops::Neighbour(bool next) const
{
    const qsizetype count = m_stops.size();
    if (count == 0)
        return nullptr;
    // The focus in a stop: in it, or inside it (a grid's cell editor, a combo box's field).
    for (QWidget* up = m_focus; up; up = up->isWindow() ? nullptr : up->parentWidget()) {
        const qsizetype at = m_stops.indexOf(up);
        // Going back adds count - 1, not -1, to keep the remainder non-negative: from stop 0 of 3,
        // (0 + 2) % 3 gives 2.
        if (at >= 0)
            return m_stops[(at + (next ? 1 : count - 1)) % count];
    }
    // With 3 stops, one of them before the focus, next gives stop 1 and back (1 + 2) % 3 = 0.
    if (m_focusAt >= 0)
        return m_stops[(m_focusAt + (next ? 0 : count - 1)) % count];
    return next ? m_stops.first() : m_stops.last();
}

bool TabStops::Move(bool next) const
{
    QWidget* target = Neighbour(next);
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
