#include "framework/ui/WindowDisable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace {

// The marked child's controls follow it: disabled, as Qt's cascade would have made them. Clearing
// the mark and disabling the child through setEnabled runs that cascade; whether the child was
// disabled itself is kept, so that its parent's enable treats it as Qt would.
void BringInLine(QWidget* child)
{
    const bool itself = child->testAttribute(Qt::WA_ForceDisabled);
    child->setAttribute(Qt::WA_Disabled, false);
    child->setEnabled(false);
    child->setAttribute(Qt::WA_ForceDisabled, itself);
}

// The widget itself hears of its new state, as from Qt's own change; its controls do not.
void TellEnabledChange(QWidget* widget)
{
    QEvent change(QEvent::EnabledChange);
    QCoreApplication::sendEvent(widget, &change);
}

// The mark of a widget disabled alone while hidden; lives as the widget's child, for its life.
class HiddenDisableMark : public QObject {
public:
    explicit HiddenDisableMark(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(Name());
        widget->installEventFilter(this);
    }
    static QString Name() { return QStringLiteral("HiddenDisableMark"); }
    static HiddenDisableMark* Of(QWidget* widget, bool make)
    {
        auto* mark = widget->findChild<HiddenDisableMark*>(Name(), Qt::FindDirectChildrenOnly);
        return mark || !make ? mark : new HiddenDisableMark(widget);
    }

    bool armed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent)) {
            armed = false;
            // Still disabled: enabled meanwhile by a plain setEnabled, it has nothing to follow.
            if (m_widget->testAttribute(Qt::WA_Disabled))
                BringInLine(m_widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
};

}  // namespace

void SetEnabledPassingHidden(QWidget* widget, bool enable)
{
    if (!widget)
        return;
    QWidget* parent = widget->parentWidget();
    if (!enable) {
        if (parent && !widget->isWindow() && widget->isHidden() && widget->isEnabled()) {
            widget->setAttribute(Qt::WA_ForceDisabled, true);
            widget->setAttribute(Qt::WA_Disabled, true);
            HiddenDisableMark::Of(widget, true)->armed = true;
            TellEnabledChange(widget);
            return;
        }
        widget->setEnabled(false);
        return;
    }
    HiddenDisableMark* mark = HiddenDisableMark::Of(widget, false);
    if (mark && mark->armed) {
        mark->armed = false;
        if (parent->isEnabled() && widget->testAttribute(Qt::WA_Disabled)) {
            widget->setAttribute(Qt::WA_ForceDisabled, false);
            widget->setAttribute(Qt::WA_Disabled, false);
            // The controls made under the mark took its disable (Qt passes a parent's state to
            // a new child); those not disabled themselves follow the enable.
            for (QObject* object : widget->children()) {
                auto* child = qobject_cast<QWidget*>(object);
                if (child && !child->isWindow() && child->testAttribute(Qt::WA_Disabled) &&
                    !child->testAttribute(Qt::WA_ForceDisabled))
                    child->setEnabled(true);
            }
            TellEnabledChange(widget);
            return;
        }
        // Disabled through its parent from now on: its controls follow it first, as Qt's
        // cascade would have made them.
        if (widget->testAttribute(Qt::WA_Disabled))
            BringInLine(widget);
    }
    widget->setEnabled(true);
}

CWindowDisable::CWindowDisable(QWidget* window) : QObject(window), m_window(window) {}

void CWindowDisable::SetEnabled(bool enable)
{
    if (!enable) {
        if (m_window->isEnabled())
            PassHiddenBelow(m_window);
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

void CWindowDisable::PassHiddenBelow(QWidget* parent)
{
    // The hidden children are looked for below the shown ones too: the pages stand in a shown
    // area of the window, not in the window itself.
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || !child->isEnabled())
            continue;
        if (!child->isHidden()) {
            PassHiddenBelow(child);
            continue;
        }
        // Disabled on its own: the window's cascade below passes over it.
        child->setAttribute(Qt::WA_Disabled, true);
        child->installEventFilter(this);
        m_passed.append(child);
    }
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
