// A window disabled through CWindowDisable against the same window disabled with plain
// setEnabled calls: what is shown, every child of the window, and after the enable every
// widget must have the same effective state in both, whatever happens in between.

#include "framework/ui/WindowDisable.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A window with four pages: "a" shown, "b" and "d" hidden, "c" hidden and disabled itself.
// Each page holds a group with a button and an edit, a button disabled itself, and an edit.
struct Tree {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::vector<QWidget*> pages;

    Tree()
    {
        window->resize(400, 300);
        for (const char* name : {"a", "b", "c", "d"}) {
            auto* page = new QWidget(window.get());
            page->setObjectName(name);
            auto* group = new QWidget(page);
            group->setObjectName(QStringLiteral("%1.group").arg(name));
            new QPushButton(QStringLiteral("%1.group.button").arg(name), group);
            new QLineEdit(group);
            auto* off = new QPushButton(QStringLiteral("%1.off").arg(name), page);
            off->setEnabled(false);
            new QLineEdit(page);
            page->setVisible(pages.empty());
            pages.push_back(page);
        }
        pages[2]->setEnabled(false);
        window->show();
    }

    QWidget* Page(const char* name) const { return window->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly); }
};

// Every widget below the window in creation order, with its effective state and whether it
// is shown.
std::vector<std::pair<bool, bool>> States(const QWidget& window)
{
    std::vector<std::pair<bool, bool>> states;
    std::function<void(const QWidget&)> walk = [&](const QWidget& widget) {
        for (QObject* object : widget.children()) {
            if (auto* child = qobject_cast<QWidget*>(object)) {
                states.emplace_back(child->isEnabled(), child->isVisible());
                walk(*child);
            }
        }
    };
    walk(window);
    return states;
}

using Step = std::function<void(Tree&)>;

struct Case {
    std::string name;
    std::vector<Step> steps;   // run while the window is disabled
    std::vector<Step> after;   // run after the window's enable
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WindowDisableTest : public ::testing::TestWithParam<Case> {};

// Shown widgets and the window's children agree with the plain tree; hidden controls below a
// child may differ.
void ExpectShownAlike(const Tree& plain, const Tree& passed, const std::string& when)
{
    const auto expected = States(*plain.window);
    const auto actual = States(*passed.window);
    ASSERT_EQ(expected.size(), actual.size()) << when;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].second || actual[i].second) {
            EXPECT_EQ(expected[i], actual[i]) << when << ": widget " << i;
        }
    }
    for (size_t i = 0; i < plain.pages.size(); ++i)
        EXPECT_EQ(plain.pages[i]->isEnabled(), passed.pages[i]->isEnabled()) << when << ": page " << i;
}

TEST_P(WindowDisableTest, EndsAsPlainSetEnabledWould)
{
    const Case& c = GetParam();
    Tree plain;
    Tree passed;
    CWindowDisable disable(passed.window.get());

    plain.window->setEnabled(false);
    disable.SetEnabled(false);
    EXPECT_FALSE(passed.window->isEnabled());
    ExpectShownAlike(plain, passed, "disabled");
    for (size_t i = 0; i < c.steps.size(); ++i) {
        c.steps[i](plain);
        c.steps[i](passed);
        ExpectShownAlike(plain, passed, "step " + std::to_string(i));
    }
    plain.window->setEnabled(true);
    disable.SetEnabled(true);
    EXPECT_EQ(States(*plain.window), States(*passed.window)) << "enabled again";
    for (size_t i = 0; i < c.after.size(); ++i) {
        c.after[i](plain);
        c.after[i](passed);
        EXPECT_EQ(States(*plain.window), States(*passed.window)) << "after " << i;
    }
}

Step Show(const char* shown, const char* hidden)
{
    return [=](Tree& tree) {
        tree.Page(hidden)->hide();
        tree.Page(shown)->show();
    };
}

Step Enable(const char* page, bool enable)
{
    return [=](Tree& tree) { tree.Page(page)->setEnabled(enable); };
}

Step EnableControl(const char* name, bool enable)
{
    return [=](Tree& tree) {
        for (QPushButton* button : tree.window->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String(name))
                button->setEnabled(enable);
        }
    };
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowDisableTest,
    ::testing::Values(
        Case{"Nothing", {}, {}},
        Case{"HiddenPageShown", {Show("b", "a")}, {Show("a", "b")}},
        Case{"HiddenPageDisabledItself", {Enable("b", false)}, {Show("b", "a"), Enable("b", true)}},
        Case{"HiddenPageDisabledAndEnabledAgain", {Enable("b", false), Enable("b", true)}, {Show("b", "a")}},
        Case{"DisabledPageEnabledMeanwhile", {Enable("c", true)}, {Show("c", "a")}},
        Case{"ShownThenDisabledItself", {Show("d", "a"), Enable("d", false)}, {Enable("d", true)}},
        Case{"DisabledItselfThenShown", {Enable("d", false), Show("d", "a")}, {Enable("d", true)}},
        Case{"ControlsOfAHiddenPageChanged",
             {EnableControl("b.off", true), EnableControl("b.group.button", false)},
             {Show("b", "a")}},
        Case{"ControlAddedToAHiddenPage",
             {[](Tree& tree) { new QPushButton(QStringLiteral("b.new"), tree.Page("b")); }},
             {Show("b", "a")}},
        Case{"ShownPageHidden", {Show("b", "a"), Show("a", "b")}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// What the class is for: the controls of a hidden page are not touched while the window is
// disabled, and a page deleted meanwhile leaves nothing behind.
TEST(WindowDisable, PassesOverHiddenPagesAndOutlivesThem)
{
    Tree tree;
    CWindowDisable disable(tree.window.get());
    auto* hiddenButton = tree.Page("b")->findChild<QWidget*>("b.group")->findChild<QPushButton*>();
    disable.SetEnabled(false);
    EXPECT_FALSE(tree.Page("b")->isEnabled());
    EXPECT_TRUE(hiddenButton->isEnabled());
    EXPECT_FALSE(tree.Page("a")->findChild<QWidget*>("a.group")->findChild<QPushButton*>()->isEnabled());
    delete tree.Page("d");
    disable.SetEnabled(true);
    EXPECT_TRUE(tree.window->isEnabled());
    EXPECT_TRUE(tree.Page("b")->isEnabled());
    EXPECT_TRUE(hiddenButton->isEnabled());
    EXPECT_FALSE(tree.Page("c")->isEnabled());
}

// The pages may stand in a shown area of the window rather than in the window itself: a
// hidden page there is passed over too, is brought in line when shown, and ends enabled.
TEST(WindowDisable, PassesOverHiddenPagesInAShownArea)
{
    QWidget window;
    auto* area = new QWidget(&window);
    auto* shown = new QWidget(area);
    auto* shownButton = new QPushButton(QStringLiteral("shown"), shown);
    auto* hidden = new QWidget(area);
    auto* hiddenButton = new QPushButton(QStringLiteral("hidden"), hidden);
    auto* later = new QWidget(area);
    auto* laterButton = new QPushButton(QStringLiteral("later"), later);
    hidden->hide();
    later->hide();
    window.show();
    CWindowDisable disable(&window);

    disable.SetEnabled(false);
    EXPECT_FALSE(shownButton->isEnabled());
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_TRUE(hiddenButton->isEnabled()) << "the hidden page's controls were disabled one by one";
    later->show();
    EXPECT_FALSE(laterButton->isEnabled());
    disable.SetEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{area, shown, shownButton, hidden, hiddenButton, later, laterButton})
        EXPECT_TRUE(w->isEnabled());
}

// A page disabled and enabled through SetEnabledPassingHidden against the same page with plain
// setEnabled: the page, what is shown, and after the enable every widget, alike in both.
struct PageCase {
    std::string name;
    const char* page;
    std::vector<Step> steps;   // run while the page is disabled
    std::vector<Step> after;   // run after its enable
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PassingHiddenTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PassingHiddenTest, EndsAsPlainSetEnabledWould)
{
    const PageCase& c = GetParam();
    Tree plain;
    Tree passed;
    plain.Page(c.page)->setEnabled(false);
    SetEnabledPassingHidden(passed.Page(c.page), false);
    EXPECT_FALSE(passed.Page(c.page)->isEnabled());
    ExpectShownAlike(plain, passed, "disabled");
    for (size_t i = 0; i < c.steps.size(); ++i) {
        c.steps[i](plain);
        c.steps[i](passed);
        ExpectShownAlike(plain, passed, "step " + std::to_string(i));
    }
    plain.Page(c.page)->setEnabled(true);
    SetEnabledPassingHidden(passed.Page(c.page), true);
    EXPECT_EQ(States(*plain.window), States(*passed.window)) << "enabled again";
    for (size_t i = 0; i < c.after.size(); ++i) {
        c.after[i](plain);
        c.after[i](passed);
        EXPECT_EQ(States(*plain.window), States(*passed.window)) << "after " << i;
    }
}

Step WindowEnabled(bool enable)
{
    return [=](Tree& tree) { tree.window->setEnabled(enable); };
}

Step AddControls(const char* page)
{
    return [=](Tree& tree) {
        auto* group = new QWidget(tree.Page(page));
        new QPushButton(QStringLiteral("%1.new").arg(page), group);
        new QLineEdit(tree.Page(page));
    };
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PassingHiddenTest,
    ::testing::Values(
        PageCase{"Hidden", "b", {}, {Show("b", "a")}},
        PageCase{"Shown", "a", {}, {}},
        PageCase{"HiddenThenShown", "b", {Show("b", "a")}, {Show("a", "b")}},
        PageCase{"ShownThenHidden", "a", {Show("b", "a")}, {Show("a", "b")}},
        PageCase{"DisabledItselfBefore", "c", {}, {Show("c", "a")}},
        PageCase{"EnabledPlainlyMeanwhile", "b", {Enable("b", true), Show("b", "a")}, {}},
        PageCase{"EnabledAndDisabledPlainlyMeanwhile", "b", {Enable("b", true), Enable("b", false)}, {Show("b", "a")}},
        PageCase{"ControlsChangedMeanwhile", "b",
                 {EnableControl("b.off", true), EnableControl("b.group.button", false)},
                 {Show("b", "a")}},
        PageCase{"ControlsAddedMeanwhile", "b", {AddControls("b")}, {Show("b", "a")}},
        PageCase{"ControlsAddedThenShown", "d", {AddControls("d"), Show("d", "a")}, {}},
        PageCase{"WindowDisabledAndEnabledMeanwhile", "b", {WindowEnabled(false), WindowEnabled(true)}, {Show("b", "a")}},
        PageCase{"EnabledWhileTheWindowIsDisabled", "b", {WindowEnabled(false)}, {WindowEnabled(true), Show("b", "a")}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// What it is for: the controls of a hidden page are not touched while it is disabled.
TEST(PassingHidden, LeavesTheControlsOfAHiddenPage)
{
    Tree tree;
    QWidget* page = tree.Page("b");
    auto* button = page->findChild<QWidget*>("b.group")->findChild<QPushButton*>();
    SetEnabledPassingHidden(page, false);
    EXPECT_FALSE(page->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    page->show();
    EXPECT_FALSE(button->isEnabled());
    page->hide();
    SetEnabledPassingHidden(page, true);
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace
