/*
 * Checks how child controls are placed when a dialog changes size, and how a window scrolls
 * content larger than itself. The first tests call the placement functions directly with reference
 * rectangles and a pass holding old and new sizes, so they need no window. The next ones send size
 * events to a layout manager on a real dialog. The scroll tests send bar, wheel and size events to
 * a helper that moves the window's children. The last test joins both: the layout reads its scroll
 * position from the helper through a callback.
 */
#include "framework/ui/DialogLayout.h"
#include "framework/ui/ScrollHelper.h"

#include "framework/core/Profile.h"
#include "framework/ui/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The index is an LR_ constant and decides what the value means: a margin, a limit, a coordinate
// or a ratio in thousandths.
struct Rule {
    int index;
    int value;
};

// The reference is given by its edges and the result by position and size, so RECT{20, 10, 60, 30}
// unscaled is QRect(20, 10, 40, 20).
struct LayoutCase {
    const char* what;
    RECT ref;
    std::vector<Rule> rules;
    int width, height;          // new client size (reference 200 × 100)
    int scrollX, scrollY;
    QRect expected;
};

class UiProportionalPass : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(UiProportionalPass, RulesAndScaling)
{
    const LayoutCase& c = GetParam();
    LAYOUT_ITEM item;
    item.SetRect(c.ref);
    for (const Rule& r : c.rules)
        ASSERT_TRUE(item.SetRule(r.index, r.value));
    LayoutPass pass;
    // Reference size and scale-from size are equal here, so a case's scale factor is simply its
    // new size over 200 × 100.
    pass.refWidth = 200;
    pass.refHeight = 100;
    pass.scaleFromWidth = 200;
    pass.scaleFromHeight = 100;
    pass.width = c.width;
    pass.height = c.height;
    pass.scrollX = c.scrollX;
    pass.scrollY = c.scrollY;
    const auto r = LayoutProportional(item, pass);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(*r, c.expected) << c.what;
}

// At width 400 the horizontal factor is 2; a client smaller than the reference keeps factor 1. A
// right margin of 10 puts the right edge at 390, so a left edge of 40 gives width 350, and a
// maximum of 100 moves the left edge to 290. Width 220 scales left 150 to 165; the minimum of 100
// pulls it back to 210 - 100 = 110. The control glued to the bottom ignores its scrollY of 7: 300
// - 10 - 20 = 270. Aspect 2000 means 2:1, so width 40 gets height 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiProportionalPass,
    ::testing::Values(
        LayoutCase{"smaller: not scaled", RECT{20, 10, 60, 30}, {}, 150, 80, 0, 0, QRect(20, 10, 40, 20)},
        LayoutCase{"smaller with scroll: moved only", RECT{20, 10, 60, 30}, {}, 150, 80, 5, 3, QRect(15, 7, 40, 20)},
        LayoutCase{"twice as wide", RECT{20, 10, 60, 30}, {}, 400, 100, 0, 0, QRect(40, 10, 80, 20)},
        LayoutCase{"right margin", RECT{20, 10, 60, 30}, {{LR_RIGHT_MARGIN, 10}}, 400, 100, 0, 0,
                   QRect(40, 10, 350, 20)},
        LayoutCase{"right margin with maximum width keeps the right edge", RECT{20, 10, 60, 30},
                   {{LR_RIGHT_MARGIN, 10}, {LR_MAX_WIDTH, 100}}, 400, 100, 0, 0, QRect(290, 10, 100, 20)},
        LayoutCase{"right margin with minimum width moves left", RECT{150, 10, 190, 30},
                   {{LR_RIGHT_MARGIN, 10}, {LR_MIN_WIDTH, 100}}, 220, 100, 0, 0, QRect(110, 10, 100, 20)},
        LayoutCase{"fixed height glued to the bottom", RECT{10, 70, 190, 90},
                   {{LR_MIN_HEIGHT, 20}, {LR_MAX_HEIGHT, 20}, {LR_BOTTOM_MARGIN, 10}}, 200, 300, 0, 7,
                   QRect(10, 270, 180, 20)},
        LayoutCase{"bottom margin scales the height", RECT{10, 10, 190, 90}, {{LR_BOTTOM_MARGIN, 10}}, 200, 200, 0,
                   0, QRect(10, 20, 180, 170)},
        LayoutCase{"minimum and maximum width", RECT{20, 10, 60, 30}, {{LR_MAX_WIDTH, 50}}, 400, 100, 0, 0,
                   QRect(40, 10, 50, 20)},
        LayoutCase{"minimum left", RECT{20, 10, 60, 30}, {{LR_MIN_LEFT, 30}}, 150, 100, 0, 0,
                   QRect(30, 10, 40, 20)},
        LayoutCase{"fixed left with scroll", RECT{20, 10, 60, 30}, {{LR_FIXED_LEFT, 5}}, 400, 100, 2, 0,
                   QRect(3, 10, 80, 20)},
        LayoutCase{"fixed left on a scaled origin", RECT{20, 10, 60, 30}, {{LR_FIXED_LEFT, 5}, {LR_LEFT_ORIGIN, 50}},
                   400, 100, 0, 0, QRect(105, 10, 80, 20)},
        LayoutCase{"aspect narrows the width", RECT{0, 0, 100, 50}, {{LR_ASPECT, 1000}}, 400, 100, 0, 0,
                   QRect(0, 0, 50, 50)},
        LayoutCase{"aspect lowers the height", RECT{0, 0, 40, 50}, {{LR_ASPECT, 2000}}, 200, 100, 0, 0,
                   QRect(0, 0, 40, 20)},
        LayoutCase{"centre x on a scaled point", RECT{0, 0, 40, 20}, {{LR_CENTER_X, 100}}, 400, 100, 0, 0,
                   QRect(160, 0, 80, 20)},
        LayoutCase{"centre y", RECT{0, 0, 40, 21}, {{LR_CENTER_Y, 50}}, 150, 200, 0, 0, QRect(0, 79, 40, 42)}));

// Each accepted index sets its own mask bit: 18 gives 1 << 18 = 0x40000. A refused index must
// leave the mask as it was.
TEST(UiLayoutItem, SetRuleAcceptsOnlyIndexesZeroToEighteen)
{
    LAYOUT_ITEM item;
    EXPECT_TRUE(item.SetRule(18, 7));
    EXPECT_EQ(item.dwMask, 0x40000u);
    EXPECT_FALSE(item.SetRule(19, 1));
    EXPECT_FALSE(item.SetRule(-1, 1));
    EXPECT_EQ(item.dwMask, 0x40000u);
    EXPECT_EQ(item.nAspectExponent, 3);
}

// Left and right are both 10, so the reference has no width; the result is empty instead of a
// rectangle.
TEST(UiLayoutItem, DegenerateReferenceIsLeftAlone)
{
    LAYOUT_ITEM item;
    item.SetRect(RECT{10, 10, 10, 30});
    LayoutPass pass{200, 100, 200, 100, 400, 200, 0, 0};
    EXPECT_FALSE(LayoutProportional(item, pass).has_value());
}

TEST(UiLayoutCentring, MovesTheGroupToTheMiddle)
{
    std::vector<LAYOUT_ITEM> items(2);
    items[0].SetRect(RECT{10, 10, 50, 30});
    items[1].SetRect(RECT{60, 40, 90, 200});   // a combo box: counts to top + 21
    LayoutPass pass{200, 100, 200, 100, 300, 200, 0, 0};
    // The second list marks which items are combo boxes. Their open list must not count towards
    // the group's height, or the group would stand too high.
    const auto rects = LayoutCentring(items, {false, true}, pass);
    // extent x 10..90 (80) in 300: dx 110, offset 100; y 10..61 (51) in 200: dy 74, offset 64
    ASSERT_TRUE(rects[0] && rects[1]);
    EXPECT_EQ(*rects[0], QRect(110, 74, 40, 20));
    // The combo box moves by the common offset, 60 + 100 and 40 + 64, and keeps its full height of
    // 160 although only 21 of it counted.
    EXPECT_EQ(*rects[1], QRect(160, 104, 30, 160));
}

// A 200 × 100 dialog with one button that takes part in the layout and one label that must not.
// The dialog owns both controls.
class UiLayoutManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The layout reads its fixed switch from the profile, so each test gets a fresh file of
        // its own.
        SetAppProfilePath(dir.filePath(QStringLiteral("Mirvane.ini")));
        dialog.resize(200, 100);
        button = new QPushButton(&dialog);
        button->setGeometry(20, 10, 40, 20);
        group = new QLabel(QStringLiteral("CGroupLine"), &dialog);
        group->setGeometry(0, 50, 200, 2);
    }
    // The profile path is global and would otherwise still point into this test's temporary
    // directory, which goes away with the fixture.
    void TearDown() override { SetAppProfilePath(QString()); }

    QTemporaryDir dir;
    QWidget dialog;
    QPushButton* button = nullptr;
    QLabel* group = nullptr;
};

TEST_F(UiLayoutManager, RegistersChildrenButNeverGroupLines)
{
    CDialogLayout layout;
    EXPECT_FALSE(layout.AddControl(button)) << "before Init";
    // With true, Init registers the children that already exist; tests that pass false add their
    // controls themselves.
    layout.Init(&dialog, true);
    EXPECT_EQ(layout.RegisteredCount(), 1);
    EXPECT_NE(layout.Item(button), nullptr);
    EXPECT_EQ(layout.Item(group), nullptr);
    EXPECT_FALSE(layout.AddControl(group));
    dialog.resize(400, 100);
    layout.OnSize(SIZE_RESTORED, 400, 100);
    EXPECT_EQ(button->geometry(), QRect(40, 10, 80, 20));
    EXPECT_EQ(group->geometry(), QRect(0, 50, 200, 2));
    EXPECT_TRUE(layout.RemoveControl(button));
    EXPECT_FALSE(layout.RemoveControl(button));
}

// Both events carry one size that would move the button if it were used, so the unchanged geometry
// shows that neither was laid out.
TEST_F(UiLayoutManager, MinimisedAndEmptySizesOnlyRedraw)
{
    CDialogLayout layout;
    layout.Init(&dialog, true);
    layout.OnSize(SIZE_MINIMIZED, 400, 100);
    layout.OnSize(SIZE_RESTORED, 0, 100);
    EXPECT_EQ(button->geometry(), QRect(20, 10, 40, 20));
}

TEST_F(UiLayoutManager, ADestroyedControlIsSkipped)
{
    CDialogLayout layout;
    layout.Init(&dialog, true);
    // The control is deleted while still registered; the manager has to notice this by itself, as
    // nobody calls RemoveControl.
    delete button;
    button = nullptr;
    layout.OnSize(SIZE_RESTORED, 400, 100);   // must not touch the freed control
    SUCCEED();
}

TEST_F(UiLayoutManager, ComboBoxReferenceHoldsItsList)
{
    auto* combo = new QComboBox(&dialog);
    combo->setGeometry(10, 60, 100, 22);
    CDialogLayout layout;
    layout.Init(&dialog, false);
    ASSERT_TRUE(layout.AddControl(combo));
    const int drop = CDialogLayout::ComboDropHeight(combo);
    EXPECT_GT(drop, 0);
    // The reference bottom is the box's own bottom, 60 + 22 = 82, plus the height of the drop-down
    // list.
    EXPECT_EQ(layout.Item(combo)->rect, (RECT{10, 60, 110, 82 + drop}));
    const int visible = combo->maxVisibleItems();
    layout.OnSize(SIZE_RESTORED, 200, 200);   // twice as high: the list scales, the box does not
    EXPECT_EQ(combo->height(), 22);
    EXPECT_EQ(combo->y(), 120);
    EXPECT_GT(combo->maxVisibleItems(), visible);
}

TEST_F(UiLayoutManager, AddControlFixedHeight)
{
    SetDlgCtrlID(button, 1395);
    CDialogLayout layout;
    layout.Init(&dialog, false);
    ASSERT_TRUE(layout.AddControlFixedHeight(1395));
    EXPECT_FALSE(layout.AddControlFixedHeight(1396));
    // Three times the reference height would scale the button to 60; the fixed height keeps it at
    // 20.
    layout.OnSize(SIZE_RESTORED, 200, 300);
    EXPECT_EQ(button->height(), 20);
}

TEST_F(UiLayoutManager, FixedProfileSwitchSnapsBack)
{
    // Written before the layout is constructed, because IsFixed must already be true before Init.
    WriteProfileInt(QStringLiteral("Layout"), QStringLiteral("Fixed"), 1);
    CDialogLayout layout;
    EXPECT_TRUE(layout.IsFixed());
    layout.Init(&dialog, true);
    dialog.show();
    layout.OnSize(SIZE_RESTORED, 200, 100);   // the first size event lays out
    dialog.resize(400, 300);
    layout.OnSize(SIZE_RESTORED, 400, 300);
    EXPECT_EQ(button->geometry(), QRect(20, 10, 40, 20)) << "no re-layout";
    // The snap back to the reference size need not happen within OnSize, so the test keeps events
    // running for up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialog.size() == QSize(200, 100); }, 5000));
}

TEST_F(UiLayoutManager, ScrollPositionsShiftTheControls)
{
    CDialogLayout layout;
    layout.Init(&dialog, true);
    layout.SetScrollPositionSource([] { return QPoint(5, 8); });
    layout.OnSize(SIZE_RESTORED, 150, 80);
    // 150 × 80 is below the reference, so nothing scales and only the scroll shift counts: 20 - 5
    // and 10 - 8.
    EXPECT_EQ(button->geometry(), QRect(15, 2, 40, 20));
}

// The expected steps equal lines × |notches| / 3 rounded down: 10 lines and one notch give 3, one
// line and five notches give 1. The direction does not affect the count.
TEST(UiScrollHelper, WheelLineSteps)
{
    struct Case {
        int lines, notches, steps;
    } cases[] = {{3, 1, 1}, {3, 2, 2}, {3, -2, 2}, {1, 5, 1}, {6, 1, 2}, {3, 4, 4}, {10, 1, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CScrollHelper::WheelLineSteps(c.lines, c.notches), c.steps) << c.lines << " " << c.notches;
}

// A 300 × 200 window with one child at (10, 10). The helper is declared after the window, so it is
// destroyed first, while the window still exists.
class UiScrolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        child = new QLabel(QStringLiteral("x"), &window);
        child->setGeometry(10, 10, 50, 20);
        helper.AttachWnd(&window);
        // Set explicitly so that one notch is one step of 60 pixels, whatever the system's wheel
        // setting is.
        helper.SetWheelScrollLines(3);
    }
    QWidget window;
    QLabel* child = nullptr;
    CScrollHelper helper;
};

// When everything fits, the page size is zero and the wheel event is reported as not handled.
TEST_F(UiScrolling, NoBarsWhenTheWindowHoldsTheDisplay)
{
    helper.SetDisplaySize(300, 200);
    EXPECT_EQ(helper.GetPageSize(), QSize(0, 0));
    EXPECT_EQ(helper.ScrollPosition(), QPoint(0, 0));
    EXPECT_FALSE(helper.VerticalBar()->isVisibleTo(&window));
    EXPECT_FALSE(helper.OnMouseWheel(0, -120, {}));
}

// The largest position is 500 - 300 = 200, and the child always stands at 10 minus the position.
// One line is 60, so a page to the right from there stops at 200, and a page to the left from 30
// stops at 0.
TEST_F(UiScrolling, LinePageAndThumbAreClamped)
{
    helper.SetDisplaySize(500, 400);
    EXPECT_EQ(helper.GetPageSize(), QSize(300, 200));
    helper.OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(helper.ScrollPosition().x(), 60);
    EXPECT_EQ(child->x(), 10 - 60);
    helper.OnHScroll(SB_PAGERIGHT);
    EXPECT_EQ(helper.ScrollPosition().x(), 200) << "only to display - page";
    helper.OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(helper.ScrollPosition().x(), 200);
    helper.OnHScroll(SB_THUMBTRACK, 30);
    EXPECT_EQ(helper.ScrollPosition().x(), 30);
    helper.OnHScroll(SB_PAGELEFT);
    EXPECT_EQ(helper.ScrollPosition().x(), 0);
    EXPECT_EQ(child->x(), 10);
    helper.OnHScroll(SB_ENDSCROLL);
    EXPECT_EQ(helper.ScrollPosition().x(), 0);
}

TEST_F(UiScrolling, WheelNotchesAndFineDeltas)
{
    helper.SetDisplaySize(300, 1000);
    EXPECT_TRUE(helper.OnMouseWheel(0, -120, {}));
    EXPECT_EQ(helper.ScrollPosition().y(), 60);
    // Two notches in one event move two steps: 60 + 2 × 60 = 180.
    EXPECT_TRUE(helper.OnMouseWheel(0, -240, {}));
    EXPECT_EQ(helper.ScrollPosition().y(), 180);
    // A touchpad's small deltas add up to one notch before anything moves.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(helper.OnMouseWheel(0, 30, {}));
    EXPECT_EQ(helper.ScrollPosition().y(), 180);
    helper.OnMouseWheel(0, 30, {});
    EXPECT_EQ(helper.ScrollPosition().y(), 120);
    helper.SetWheelScrollLines(-1);
    helper.OnMouseWheel(0, -120, {});
    // A line count of -1 moves by the page height: 120 + 200 = 320.
    EXPECT_EQ(helper.ScrollPosition().y(), 320) << "page scrolling";
}

// A resize scales the position with the client height before limiting it. Going from 100 to 900
// turns 200 into 1800, which the limit cuts to 1000 - 900 - 1 = 99.
TEST_F(UiScrolling, ResizeRescalesAndLimitsThePosition)
{
    helper.SetDisplaySize(300, 1000);
    helper.OnVScroll(SB_THUMBTRACK, 400);
    EXPECT_EQ(helper.ScrollPosition().y(), 400);
    window.resize(300, 100);
    helper.OnSize(SIZE_RESTORED, 300, 100);
    EXPECT_EQ(helper.ScrollPosition().y(), 200) << "400 × 100 / 200";
    window.resize(300, 900);
    helper.OnSize(SIZE_RESTORED, 300, 900);
    EXPECT_EQ(helper.ScrollPosition().y(), 99) << "limited to display - client - 1";
    EXPECT_EQ(child->y(), 10 - 99);
}

TEST_F(UiScrolling, LayoutReadsTheHelpersPositions)
{
    CDialogLayout layout;
    // Init comes before scrolling, so the child's reference is its unscrolled place at y 10.
    layout.Init(&window, true);
    EXPECT_EQ(layout.Item(helper.VerticalBar()), nullptr) << "the bars are never laid out";
    layout.SetScrollPositionSource([this] { return helper.ScrollPosition(); });
    helper.SetDisplaySize(300, 600);
    helper.OnVScroll(SB_LINEDOWN);
    layout.OnSize(SIZE_RESTORED, 300, 200);
    // The helper has already moved the child by 60. The layout starts from the reference and not
    // from the current place, so the shift is applied once, not twice.
    EXPECT_EQ(child->geometry(), QRect(10, 10 - 60, 50, 20));
}

} // namespace
