#include "framework/ui/WindowDisable.h"

#include <QEvent>
#include <QWidget>

CWindowDisable::CWindowDisable(QWidget* window) : QObject(window), m_window(window) {}

void CWindowDisable::SetEnabled(bool enable)
{
    if (!enable) {
        if (m_window->isEnabled()) {
            for (QObject* object : m_window->children()) {
                auto* child = qobject_cast<QWidget*>(object);
                if (!child || child->isWindow() || !child->isHidden() || !child->isEnabled())
                    continue;
                // Disabled on its own: the window's cascade below passes over it.
                child->setAttribute(Qt::WA_Disabled, true);
                child->installEventFilter(this);
                m_passed.append(child);
            }
        }
        m_window->setEnabled(false);
        return;
    }
    m_window->setEnabled(true);
    // The window's enable took back every marked child that was not disabled itself meanwhile
    // (Qt enables a child that was disabled through its parent). Those still disabled were;
    // their controls must now follow them.
    const QList<QPointer<QWidget>> passed = m_passed;
    for (const QPointer<QWidget>& child : passed) {
        if (child && child->testAttribute(Qt::WA_Disabled))
            BringInLine(child);
    }
    for (const QPointer<QWidget>& child : passed) {
        if (child)
            child->removeEventFilter(this);
    }
    m_passed.clear();
}

void CWindowDisable::BringInLine(QWidget* child)
{
    m_passed.removeAll(child);
    child->removeEventFilter(this);
    if (!child->testAttribute(Qt::WA_Disabled))
        return;   // enabled meanwhile, with its parent: its controls are as they should be
    // The controls below still have the state of an enabled child. Clearing the mark and
    // disabling the child through setEnabled runs Qt's cascade over them; whether the child
    // was disabled itself is kept, so that the window's enable treats it as Qt would.
    const bool itself = child->testAttribute(Qt::WA_ForceDisabled);
    child->setAttribute(Qt::WA_Disabled, false);
    child->setEnabled(false);
    child->setAttribute(Qt::WA_ForceDisabled, itself);
}

bool CWindowDisable::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) {
        if (auto* child = qobject_cast<QWidget*>(watched); child && m_passed.contains(child))
            BringInLine(child);
    }
    return QObject::eventFilter(watched, event);
}
