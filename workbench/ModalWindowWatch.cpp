/*
 * One filter on the application object turns Show and Hide events into paired calls of m_begin and
 * m_end. An entry in m_counted marks a begin without its end, so a second Show begins nothing and
 * a Hide without an entry ends nothing.
 */
#include "workbench/ModalWindowWatch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

ModalWindowWatch::ModalWindowWatch(QWidget* window, std::function<void()> begin, std::function<void()> end)
    : m_window(window), m_begin(std::move(begin)), m_end(std::move(end))
{
    qApp->installEventFilter(this);
}

ModalWindowWatch::~ModalWindowWatch()
{
    qApp->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : std::as_const(m_counted))
        disconnect(connection);
}

bool ModalWindowWatch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Hide) {
        if (!event->spontaneous())
            Uncount(widget);
    } else if (widget != m_window && widget->isWindow() &&
               (widget->isModal() || widget->windowType() == Qt::Popup) && !m_counted.contains(widget)) {
        m_counted.insert(widget, connect(widget, &QObject::destroyed, this, [this](QObject* gone) { Uncount(gone); }));
        m_begin();
    }
    return false;
}

void ModalWindowWatch::Uncount(QObject* widget)
{
    const auto counted = m_counted.constFind(widget);
    if (counted == m_counted.constEnd())
        return;
    // Without this a widget shown many times would gather one destroyed connection per showing.
    disconnect(counted.value());
    // The entry goes before m_end runs, so an event arriving during that call cannot end the same
    // widget twice.
    m_counted.erase(counted);
    m_end();
}
