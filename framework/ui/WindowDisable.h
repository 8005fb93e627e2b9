#pragma once
// Disabling a big window for the length of one operation, paying only for what is shown.
//
// Qt disables a widget by disabling every widget below it, one by one, and enables them again
// the same way: with thousands of controls on pages that are not shown (every reader's pages
// stay under the main window), each disable and each enable costs milliseconds on the
// interface thread. A hidden child needs none of that while nobody sees or clicks it.
//
// CWindowDisable::SetEnabled(false) marks each hidden, enabled child of the window, or of a
// shown widget below it (the pages stand in a shown page area), disabled on its own (the
// child's isEnabled() is false, as after the window's disable) and leaves the controls below it
// as they are; Qt's cascade passes over a child that is already disabled. The shown children are
// disabled as usual. A marked child is brought in line (its controls
// disabled through it) when it is shown before the window is enabled again, and when it was
// disabled itself meanwhile, at SetEnabled(true). Qt's own enable brings the rest back. After
// SetEnabled(true) every widget below the window has the state it would have had with plain
// setEnabled calls; in between, the controls of a hidden child keep their own state.
//
// Threads: user-interface thread only, like every widget.

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// As widget->setEnabled(enable), for a widget that is often disabled and enabled while it is
// hidden (a page that is not shown, during an operation of its reader). A hidden, enabled
// widget's disable marks the widget alone: its isEnabled() is false, the controls below keep
// their own state, and they are brought in line (disabled through it, as Qt's cascade does)
// when it is shown while still marked. The enable of a marked widget whose parent is enabled
// takes the mark back; controls made under it meanwhile, which Qt disabled through it, are
// enabled again as Qt's enable would. Any other case is Qt's setEnabled. After the enable,
// every widget below has the state plain setEnabled calls would have given it.
void SetEnabledPassingHidden(QWidget* widget, bool enable);

class CWindowDisable : public QObject {
public:
    explicit CWindowDisable(QWidget* window);

    // As window->setEnabled(enable), with the hidden children passed over while disabled.
    void SetEnabled(bool enable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Marks the hidden, enabled children below parent, at any depth below shown ones.
    void PassHiddenBelow(QWidget* parent);

    QWidget* m_window;
    QList<QPointer<QWidget>> m_passed;   // marked hidden children, until brought in line
};
