#pragma once
// CPageArea, the place of the main window where the selected reader's page stands. It holds
// the pages of every reader as its children; the one shown fills the area, and a page whose
// controls need more room than the area has keeps the size they need and scrolls inside the
// area alone, with scroll bars of its own (the tab bar, the reader list and the log pane stay
// where they are). A page with a narrow arrangement of its groups takes it where the area is
// narrower than the page's wide one, and grows taller instead of wider. The pages not shown
// stand at the size they will have, ready for their first show.
// A control that takes the keyboard focus is scrolled into view.
//
// Threads: user-interface thread only.

#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollBar;

class CPageArea : public QWidget {
public:
    explicit CPageArea(QWidget* parent);
    ~CPageArea() override;

    // Makes the page a child of the area (its visibility stays the caller's).
    void AddPage(QWidget* page);
    // The page shown now, or null.
    QWidget* ShownPage() const;
    // How much more room the shown page needs than the area gives it, in each direction (what
    // its scroll bars scroll); (0, 0) when it fits or no page is shown.
    QSize Overflow() const;
    QScrollBar* HorizontalBar() const { return m_hbar; }
    QScrollBar* VerticalBar() const { return m_vbar; }
    // Lays the shown page out again (its size, the bars); the area does it by itself when a
    // page is shown or hidden, when its controls ask for another size and when it is resized.
    void LayOutPages();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The size a page takes in the area, the room the area leaves it and the bars it needs.
    struct Fit {
        QSize page;
        QSize room;
        bool horizontal = false;
        bool vertical = false;
    };
    Fit FitOf(QWidget* page) const;
    // Lets a page whose groups have a narrow arrangement choose it for the area's width.
    void ArrangeForArea(QWidget* page);
    void PlaceShownPage();
    void ScrollIntoView(QWidget* focused);

    QScrollBar* m_hbar;
    QScrollBar* m_vbar;
    QPointer<QWidget> m_shown;
    QSize m_overflow;
    bool m_laying = false;
};
