#pragma once
// Two places for each group of a page laid out in a grid: the wide one, where the groups stand
// side by side as the page was drawn, and the narrow one, where some of them stand below the
// others. A page narrower than its wide arrangement needs (a laptop's screen, a large scale)
// takes the narrow one and grows taller instead of scrolling sideways; as soon as the room
// allows the wide one again, the groups go back.
//
// The placement is a child of the page. Whoever gives the page its room (the page area) calls
// ArrangeFor with the width before it measures the page; the page's own code only says where
// each group goes. The grid must be the page's top layout.
//
// Threads: user-interface thread only.

#include <QList>
#include <QObject>
#include <QPointer>

class QGridLayout;
class QLayout;
class QWidget;

class CGridPlacement : public QObject {
    Q_OBJECT
public:
    struct Cell {
        int row = 0;
        int column = 0;
        int rowSpan = 1;
        int columnSpan = 1;
    };

    // The placement of page, whose top layout is grid; the page owns it.
    CGridPlacement(QWidget* page, QGridLayout* grid);
    ~CGridPlacement() override;

    // Puts the widget or layout into the grid at its wide place and keeps its narrow one.
    void Add(QWidget* widget, Cell wide, Cell narrow);
    void Add(QLayout* layout, Cell wide, Cell narrow);
    // A row's or column's stretch in each arrangement (an empty one with a stretch still
    // takes room).
    void SetRowStretch(int row, int wide, int narrow);
    void SetColumnStretch(int column, int wide, int narrow);

    // Chooses the arrangement for a page width wide: the wide one when the page's minimum
    // width in it fits, the narrow one otherwise. True when the groups moved.
    bool ArrangeFor(int width);
    bool IsNarrow() const { return m_narrow; }

    // The placement of the page, or null when it has none.
    static CGridPlacement* Of(const QWidget* page);

private:
    struct Entry {
        QPointer<QWidget> widget;
        QPointer<QLayout> layout;
        Cell wide;
        Cell narrow;
    };
    struct Stretch {
        bool column;
        int index;
        int wide;
        int narrow;
    };
    void ApplyStretch(const Stretch& s) const;
    void Place(bool narrow);
    int MinimumWidth() const;
    // What the page's minimum width follows apart from the items' places.
    QList<int> WidthInputs() const;

    QPointer<QWidget> m_page;
    QGridLayout* m_grid;
    QList<Entry> m_entries;
    QList<Stretch> m_stretches;
    bool m_narrow = false;
    // The page's minimum width in the wide arrangement, as last measured there, and what it
    // followed then.
    int m_wideMinimum = 0;
    QList<int> m_wideInputs;
};
