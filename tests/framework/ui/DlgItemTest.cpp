// GetDlgItem through the index of control ids: controls added after earlier lookups, removed,
// moved to another parent or window (alone or inside the widget that holds them), and given
// another id; and which of several controls with one id is found.

#include "framework/ui/Window.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QWidget* WithId(QWidget* parent, int id)
{
    auto* widget = new QLabel(parent);
    SetDlgCtrlID(widget, id);
    return widget;
}

TEST(UiDlgItem, ControlsAddedAndRemovedAfterEarlierLookups)
{
    QDialog dialog;
    EXPECT_EQ(GetDlgItem(&dialog, 1001), nullptr);
    QWidget* first = WithId(&dialog, 1001);
    EXPECT_EQ(GetDlgItem(&dialog, 1001), first);
    EXPECT_EQ(GetDlgCtrlID(first), 1001);

    auto* group = new QWidget(&dialog);
    QWidget* inner = WithId(group, 1002);
    EXPECT_EQ(GetDlgItem(&dialog, 1002), inner);
    EXPECT_EQ(GetDlgItem(group, 1002), inner);
    EXPECT_EQ(GetDlgItem(group, 1001), nullptr) << "not under that parent";

    delete first;
    EXPECT_EQ(GetDlgItem(&dialog, 1001), nullptr);
    QWidget* again = WithId(&dialog, 1001);
    EXPECT_EQ(GetDlgItem(&dialog, 1001), again);

    delete group;   // its child goes with it
    EXPECT_EQ(GetDlgItem(&dialog, 1002), nullptr);
}

TEST(UiDlgItem, ReparentedControlsAreFoundWhereTheyNowLie)
{
    QDialog one;
    QDialog two;
    QWidget* button = WithId(&one, 1010);
    ASSERT_EQ(GetDlgItem(&one, 1010), button);

    button->setParent(&two);
    EXPECT_EQ(GetDlgItem(&one, 1010), nullptr);
    EXPECT_EQ(GetDlgItem(&two, 1010), button);

    // Moved inside its container, which has no id and gets no call of its own.
    auto* container = new QWidget(&one);
    QWidget* inner = WithId(container, 1011);
    ASSERT_EQ(GetDlgItem(&one, 1011), inner);
    container->setParent(&two);
    EXPECT_EQ(GetDlgItem(&one, 1011), nullptr);
    EXPECT_EQ(GetDlgItem(&two, 1011), inner);

    button->setParent(nullptr);
    EXPECT_EQ(GetDlgItem(&two, 1010), nullptr);
    delete button;
}

TEST(UiDlgItem, AChangedIdIsFoundUnderTheNewIdOnly)
{
    QDialog dialog;
    QWidget* control = WithId(&dialog, 1020);
    SetDlgCtrlID(control, 1021);
    EXPECT_EQ(GetDlgItem(&dialog, 1020), nullptr);
    EXPECT_EQ(GetDlgItem(&dialog, 1021), control);
    EXPECT_EQ(GetDlgCtrlID(control), 1021);

    SetDlgCtrlID(control, 0);
    EXPECT_EQ(GetDlgItem(&dialog, 1021), nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), 0);
    EXPECT_EQ(GetDlgItem(&dialog, 0), control) << "id 0: the first child without an id";
}

// Of several controls with one id: a direct child before any deeper one, even one made
// earlier; among deeper ones the first met depth first, in the order of the children.
TEST(UiDlgItem, OfSeveralTheDirectChildThenTheFirstDepthFirst)
{
    QDialog dialog;
    auto* left = new QWidget(&dialog);
    auto* right = new QWidget(&dialog);
    QWidget* deepRight = WithId(right, 1030);
    auto* leftInner = new QWidget(left);
    QWidget* deepLeft = WithId(leftInner, 1030);
    EXPECT_EQ(GetDlgItem(&dialog, 1030), deepLeft);

    QWidget* direct = WithId(&dialog, 1030);
    EXPECT_EQ(GetDlgItem(&dialog, 1030), direct);
    delete direct;
    EXPECT_EQ(GetDlgItem(&dialog, 1030), deepLeft);
    delete left;
    EXPECT_EQ(GetDlgItem(&dialog, 1030), deepRight);
    EXPECT_EQ(GetDlgItem(nullptr, 1030), nullptr);
}

}  // namespace
