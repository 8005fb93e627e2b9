// A page's groups in their wide places while its width allows them, in their narrow ones
// below each other when it does not, and back again; the wide arrangement is measured anew
// before the groups return to it.

#include "framework/ui/GridPlacement.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Page {
    Page()
    {
        grid = new QGridLayout(&page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        left = new QWidget(&page);
        right = new QWidget(&page);
        left->setMinimumSize(300, 100);
        right->setMinimumSize(200, 80);
        placement = new CGridPlacement(&page, grid);
        placement->Add(left, {0, 0}, {0, 0});
        placement->Add(right, {0, 1}, {1, 0});
        placement->SetColumnStretch(1, 1, 0);
    }
    // What the page area does: the arrangement for the width, then the page at that width
    // and at least its minimum size.
    void Show(int width)
    {
        placement->ArrangeFor(width);
        page.resize(page.minimumSizeHint().expandedTo(QSize(width, 0)));
        grid->activate();
    }
    QWidget page;
    QGridLayout* grid;
    QWidget* left;
    QWidget* right;
    CGridPlacement* placement;
};

TEST(GridPlacement, GroupsGoBelowWhereTheWidthIsShortAndBackWhereItIsNot)
{
    Page p;
    EXPECT_EQ(CGridPlacement::Of(&p.page), p.placement);
    struct Step {
        int width;
        bool narrow;
    };
    for (const Step step : {Step{600, false}, Step{500, false}, Step{499, true}, Step{320, true}, Step{500, false}}) {
        SCOPED_TRACE(step.width);
        p.Show(step.width);
        EXPECT_EQ(p.placement->IsNarrow(), step.narrow);
        EXPECT_LE(p.page.minimumSizeHint().width(), std::max(step.width, 300));
        EXPECT_FALSE(p.left->geometry().intersects(p.right->geometry()));
        if (step.narrow) {
            EXPECT_GE(p.right->geometry().top(), p.left->geometry().bottom());
            EXPECT_EQ(p.page.minimumSizeHint().height(), 180);
        } else {
            EXPECT_GE(p.right->geometry().left(), p.left->geometry().right());
            EXPECT_EQ(p.page.minimumSizeHint().height(), 100);
        }
    }
}

TEST(GridPlacement, AGroupThatGrewWhileBelowKeepsTheNarrowArrangement)
{
    Page p;
    p.Show(400);
    ASSERT_TRUE(p.placement->IsNarrow());
    // A read showed more in the right group: side by side it would now need 550.
    p.right->setMinimumWidth(250);
    p.Show(520);
    EXPECT_TRUE(p.placement->IsNarrow());
    EXPECT_FALSE(p.left->geometry().intersects(p.right->geometry()));
    p.Show(550);
    EXPECT_FALSE(p.placement->IsNarrow());
}

// The narrow arrangement gives way as soon as the wide one fits again because the groups need
// less (the manufacturer's controls hidden): the wide need is measured anew, not taken from
// when the groups last stood side by side.
TEST(GridPlacement, TheNarrowArrangementGivesWayWhenTheGroupsNeedLess)
{
    struct Case {
        const char* what;
        void (*shrink)(QWidget* group, QWidget* extra);
    };
    const Case cases[] = {
        {"a control of a group hidden", [](QWidget*, QWidget* extra) { extra->hide(); }},
        {"a group hidden", [](QWidget* group, QWidget*) { group->hide(); }},
        {"a group's minimum lowered", [](QWidget*, QWidget* extra) { extra->setMinimumWidth(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        // The right group: its own control and one that only the manufacturer sees; side by side
        // with the left one the page needs 300 + 200 + 150.
        auto* row = new QHBoxLayout(p.right);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* own = new QWidget(p.right);
        own->setMinimumSize(200, 80);
        auto* extra = new QWidget(p.right);
        extra->setMinimumSize(150, 80);
        row->addWidget(own);
        row->addWidget(extra);
        p.right->setMinimumSize(0, 0);
        // Shown, as a page is: a group's layout passes a change of its controls on to the page's
        // when it is laid out again.
        p.page.setAttribute(Qt::WA_DontShowOnScreen);
        p.page.show();
        p.Show(600);
        ASSERT_TRUE(p.placement->IsNarrow());
        p.Show(620);
        ASSERT_TRUE(p.placement->IsNarrow());

        c.shrink(p.right, extra);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();   // the groups' layouts take the change in
        p.Show(620);
        EXPECT_FALSE(p.placement->IsNarrow());
        EXPECT_LE(p.page.minimumSizeHint().width(), 620);
        if (!p.right->isHidden()) {
            EXPECT_FALSE(p.left->geometry().intersects(p.right->geometry()));
            EXPECT_GE(p.right->geometry().left(), p.left->geometry().right());
        }
        // Wider again, it stays so as long as the room allows, and goes below where it does not.
        p.Show(700);
        EXPECT_FALSE(p.placement->IsNarrow());
        p.Show(250);
        EXPECT_TRUE(p.placement->IsNarrow());
    }
}

TEST(GridPlacement, APageWithoutOneHasNone)
{
    QWidget page;
    EXPECT_EQ(CGridPlacement::Of(&page), nullptr);
    EXPECT_EQ(CGridPlacement::Of(nullptr), nullptr);
}

}  // namespace
