#pragma once
// Tab and Shift+Tab over a window whose order is given by its owner in parts (the window's own
// controls, the page shown, a pane), rather than by Qt's focus chain of the whole window.
//
// Qt keeps one focus chain per window and QWidget::setTabOrder walks it, so keeping a window of
// many pages in order through it costs each page build in proportion to the window. A window
// that overrides focusNextPrevChild collects its stops at each key instead: only the parts that
// are shown are walked, so a key costs what the visible controls count.
//
// A part's stops are its controls that Tab reaches, in the order of the widget tree (depth
// first, children in their order, which is the order in which a dialog's controls are made):
// shown, enabled, taking the focus by Tab, without a focus proxy (the proxy, a child, is the
// stop). Hidden parts and windows inside a part (dialogs, popups) are skipped whole; the
// inside of a scroll area that is itself a stop (a grid, a text pane, a list) belongs to it:
// its cell editors and viewport are never stops of their own.
//
// Threads: user-interface thread only.

#include <QList>

class QWidget;

class TabStops {
public:
    // The focus widget whose place is looked for while the parts are added.
    explicit TabStops(QWidget* focus);

    // Appends the stops of root and below it; nothing for a null or hidden root.
    void Add(QWidget* root);

    const QList<QWidget*>& Stops() const { return m_stops; }

    // The stop after (next) or before the focus, wrapping around. From a focus that is no stop
    // (a page, a container) the first stop after its place; from one that none of the parts
    // holds, the first or the last stop. Null when there is no stop.
    QWidget* Neighbour(bool next) const;

    // Moves the focus to Neighbour(next) as Tab or Shift+Tab does; false when there is none.
    bool Move(bool next) const;

private:
    void Walk(QWidget* widget, bool top);

    QWidget* m_focus;
    QList<QWidget*> m_stops;
    qsizetype m_focusAt = -1;   // the stops before the focus, when a walk met it
};
