// The stops that Tab goes through, part by part: shown, enabled controls that take the focus by
// Tab, in the order of the widget tree, hidden parts skipped whole, a scroll area's inside its
// own; and the neighbours of the focus wherever it stands.

#include "framework/ui/TabStops.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Window {
    Window()
    {
        first = new QWidget(&top);
        a = new QLineEdit(first);
        new QLabel(QStringLiteral("label"), first);
        hidden = new QWidget(first);
        new QPushButton(hidden);
        disabled = new QPushButton(first);
        disabled->setEnabled(false);
        spin = new QSpinBox(first);
        list = new QListWidget(first);
        inList = new QLineEdit(list->viewport());
        second = new QWidget(&top);
        b = new QCheckBox(second);
        hidden->hide();
        top.show();
    }
    QWidget top;
    QWidget* first;
    QLineEdit* a;
    QWidget* hidden;
    QPushButton* disabled;
    QSpinBox* spin;
    QListWidget* list;
    QLineEdit* inList;
    QWidget* second;
    QCheckBox* b;
};

TEST(TabStops, PartsInTheirOrderWithTheirShownEnabledControls)
{
    Window w;
    TabStops stops(nullptr);
    stops.Add(w.second);
    stops.Add(w.first);
    stops.Add(nullptr);
    // The spin box is a stop, its field (which hands the focus to it) is none.
    const QList<QWidget*> expected{w.b, w.a, w.spin, w.list};
    EXPECT_EQ(stops.Stops(), expected);
}

TEST(TabStops, NeighboursOfTheFocusWhereverItStands)
{
    Window w;
    QWidget* field = w.spin;
    const struct {
        const char* name;
        QWidget* focus;
        QWidget* next;
        QWidget* previous;
    } cases[] = {
        {"on a stop", w.a, field, w.b},
        {"last wraps to first", w.list, w.b, field},
        {"inside a stop", w.inList, w.b, field},
        {"on a part", w.first, w.a, w.b},
        {"in no part", &w.top, w.b, w.list},
        {"hidden", w.hidden, w.b, w.list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabStops stops(c.focus);
        stops.Add(w.second);
        stops.Add(w.first);
        EXPECT_EQ(stops.Neighbour(true), c.next);
        EXPECT_EQ(stops.Neighbour(false), c.previous);
    }
    TabStops none(w.a);
    none.Add(w.hidden);
    EXPECT_EQ(none.Neighbour(true), nullptr);
    EXPECT_FALSE(none.Move(true));
}

}  // namespace
