#include "framework/ui/WindowDisable.h"

#include <QEvent>
#include <QWidget>

#include <utility>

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
    for (const QPointer<QWidget>& child : std::exchange(m_passed, {})) {
        if (!child)
            continue;
        child->removeEventFilter(this);
        if (child->testAttribute(Qt::WA_Disabled))
            BringInLine(child);
    }
}

void CWindowDisable::BringInLine(QWidget* child)
{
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
        // Shown before the window's enable: its controls follow it now. (A child that the
        // window's enable already took back has nothing to follow.)
        if (auto* child = qobject_cast<QWidget*>(watched); child && m_passed.removeAll(child) > 0) {
            child->removeEventFilter(this);
            if (child->testAttribute(Qt::WA_Disabled))
                BringInLine(child);
        }
    }
    return QObject::eventFilter(watched, event);
}
