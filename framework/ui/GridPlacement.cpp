#include "framework/ui/GridPlacement.h"

#include <QGridLayout>
#include <QVariant>
#include <QWidget>

namespace {

// The page keeps its placement under this property, so that finding it costs no walk over the
// page's many children each time the page area lays its pages out.
constexpr const char* kPlacementProperty = "mirvaneGridPlacement";

}  // namespace

CGridPlacement::CGridPlacement(QWidget* page, QGridLayout* grid) : QObject(page), m_page(page), m_grid(grid)
{
    page->setProperty(kPlacementProperty, QVariant::fromValue<QObject*>(this));
}

CGridPlacement::~CGridPlacement()
{
    if (m_page && m_page->property(kPlacementProperty).value<QObject*>() == this)
        m_page->setProperty(kPlacementProperty, QVariant());
}

void CGridPlacement::Add(QWidget* widget, Cell wide, Cell narrow)
{
    m_grid->addWidget(widget, wide.row, wide.column, wide.rowSpan, wide.columnSpan);
    m_entries.append(Entry{widget, nullptr, wide, narrow});
}

void CGridPlacement::Add(QLayout* layout, Cell wide, Cell narrow)
{
    m_grid->addLayout(layout, wide.row, wide.column, wide.rowSpan, wide.columnSpan);
    m_entries.append(Entry{nullptr, layout, wide, narrow});
}

void CGridPlacement::SetRowStretch(int row, int wide, int narrow)
{
    m_stretches.append(Stretch{false, row, wide, narrow});
    ApplyStretch(m_stretches.back());
}

void CGridPlacement::SetColumnStretch(int column, int wide, int narrow)
{
    m_stretches.append(Stretch{true, column, wide, narrow});
    ApplyStretch(m_stretches.back());
}

void CGridPlacement::ApplyStretch(const Stretch& s) const
{
    const int stretch = m_narrow ? s.narrow : s.wide;
    if (s.column)
        m_grid->setColumnStretch(s.index, stretch);
    else
        m_grid->setRowStretch(s.index, stretch);
}

int CGridPlacement::MinimumWidth() const
{
    return m_page->minimumSizeHint().expandedTo(m_page->minimumSize()).width();
}

QList<int> CGridPlacement::WidthInputs() const
{
    // Where each item goes is the arrangement's; how wide the items must be and which of them
    // take room is the same in both, and with the grid's margins and spacing and the page's own
    // minimum that is all a grid's minimum width follows.
    QList<int> inputs;
    inputs.reserve(2 * m_entries.size() + 4);
    for (const Entry& e : m_entries) {
        const int index = e.widget ? m_grid->indexOf(e.widget.data()) : (e.layout ? m_grid->indexOf(e.layout.data()) : -1);
        QLayoutItem* item = index >= 0 ? m_grid->itemAt(index) : nullptr;
        inputs.append(item ? int(item->isEmpty()) : -1);
        inputs.append(item ? item->minimumSize().width() : -1);
    }
    const QMargins margins = m_grid->contentsMargins();
    inputs << margins.left() << margins.right() << m_grid->horizontalSpacing() << m_page->minimumSize().width();
    return inputs;
}

bool CGridPlacement::ArrangeFor(int width)
{
    if (!m_narrow) {
        m_wideMinimum = MinimumWidth();
        m_wideInputs = WidthInputs();
        if (m_wideMinimum <= width)
            return false;
        Place(true);
        return true;
    }
    // What the wide arrangement needed when it was last measured holds while the items' widths
    // are what they were then; controls shown or hidden since (the manufacturer's) change them,
    // and then the wide arrangement is measured again, in its places, before it is kept or left.
    if (m_wideMinimum > width && WidthInputs() == m_wideInputs)
        return false;
    Place(false);
    m_wideMinimum = MinimumWidth();
    m_wideInputs = WidthInputs();
    if (m_wideMinimum <= width)
        return true;
    Place(true);
    return false;
}

void CGridPlacement::Place(bool narrow)
{
    m_narrow = narrow;
    // Every item leaves the grid first, so that none lands on a cell another still holds.
    for (const Entry& e : m_entries) {
        if (e.widget)
            m_grid->removeWidget(e.widget);
        else if (e.layout) {
            m_grid->removeItem(e.layout);
            e.layout->setParent(nullptr);
        }
    }
    for (const Entry& e : m_entries) {
        const Cell c = narrow ? e.narrow : e.wide;
        if (e.widget)
            m_grid->addWidget(e.widget, c.row, c.column, c.rowSpan, c.columnSpan);
        else if (e.layout)
            m_grid->addLayout(e.layout, c.row, c.column, c.rowSpan, c.columnSpan);
    }
    for (const Stretch& s : m_stretches)
        ApplyStretch(s);
    m_grid->invalidate();
}

CGridPlacement* CGridPlacement::Of(const QWidget* page)
{
    return page ? qobject_cast<CGridPlacement*>(page->property(kPlacementProperty).value<QObject*>()) : nullptr;
}
