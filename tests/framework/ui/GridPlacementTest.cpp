// A page's groups in their wide places while its width allows them, in their narrow ones
// below each other when it does not, and back again; the wide arrangement is measured anew
// before the groups return to it.

#include "framework/ui/GridPlacement.h"

#include <QGridLayout>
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

TEST(GridPlacement, APageWithoutOneHasNone)
{
    QWidget page;
    EXPECT_EQ(CGridPlacement::Of(&page), nullptr);
    EXPECT_EQ(CGridPlacement::Of(nullptr), nullptr);
}

}  // namespace
