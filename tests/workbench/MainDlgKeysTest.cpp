// The main window's keyboard: Tab and Shift+Tab go round the reader list, the page shown, the
// language box, the tab bar and the log pane, out of every grid, while a grid keeps its other
// keys; Escape leaves the window open and still closes a dialog.

#include "PagesTestSupport.h"

#include "framework/ui/TabCtrl.h"
#include "workbench/base/MVPage.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>

using namespace pagestest;

namespace {

class MainDlgKeysTest : public ::testing::Test {
protected:
    // A key pressed where the keyboard focus is (only pressed: the shortcuts act on releases
    // to the window, which this test leaves out).
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &press);
    }

    // The window shown and active, the first reader's main page on show.
    std::unique_ptr<CMirvaneMainDlg> Open(SimulatedReaders& readers)
    {
        auto window = MakeWindow(readers, WindowTestTimings());
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(ShowReaderTab(*window, 0, MVP_MAIN, false));
        return window;
    }

    TemporaryDataFolder folder;
};

TEST_F(MainDlgKeysTest, TabLeavesTheReaderListAndGoesRoundTheWindowBothWays)
{
    SimulatedReaders readers(2);
    auto window = Open(readers);
    CGridCtrl& list = window->ReaderList();
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    QWidget* pane = window->Reader(0).logPane;
    list.FocusDataRowCell(0);
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == &list; }));

    // The list keeps its other keys: Down moves its focus cell and leaves the focus there.
    const int row = list.GetFocusCell().y;
    Press(Qt::Key_Down);
    EXPECT_EQ(list.GetFocusCell().y, row + 1);
    EXPECT_EQ(QApplication::focusWidget(), &list);

    auto round = [&](bool forward) {
        QList<QWidget*> visited;
        for (int i = 0; i < 400; ++i) {
            Press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == &list)
                break;
            visited.append(now);
        }
        return visited;
    };
    const QList<QWidget*> forward = round(true);
    ASSERT_EQ(QApplication::focusWidget(), &list) << "Tab did not come back to the reader list";
    // The page's controls first, then the language box, the tab bar and the log pane.
    const qsizetype language = forward.indexOf(&window->LanguageBox());
    const qsizetype tabs = forward.indexOf(&window->Tabs());
    ASSERT_GT(language, 0);
    EXPECT_EQ(tabs, language + 1);
    ASSERT_EQ(forward.size(), tabs + 2);
    EXPECT_TRUE(pane->isAncestorOf(forward.last()));
    for (qsizetype i = 0; i < language; ++i)
        EXPECT_TRUE(page->isAncestorOf(forward[i])) << i;
    // Shift+Tab takes the same way back.
    QList<QWidget*> backward = round(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(QApplication::focusWidget(), &list);
    EXPECT_TRUE(backward == forward);
}

TEST_F(MainDlgKeysTest, TabLeavesAPageGridBothWays)
{
    SimulatedReaders readers(1);
    auto window = Open(readers);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_ALARMS, false));
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_ALARMS);
    CGridCtrl* grid = page->findChild<CGridCtrl*>();
    ASSERT_NE(grid, nullptr);
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == grid; }));
    Press(Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, grid);
    EXPECT_FALSE(grid->isAncestorOf(after));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

// Where the keyboard is shows: with the keyboard in the reader list its focus cell carries a
// dotted mark inside the frame of the chosen reader, which alone shows when the keyboard is
// elsewhere.
TEST_F(MainDlgKeysTest, TheReaderListMarksItsFocusCellOnlyWhileItHasTheKeyboard)
{
    SimulatedReaders readers(2);
    auto window = Open(readers);
    CGridCtrl& list = window->ReaderList();
    list.FocusDataRowCell(1);
    window->LanguageBox().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == &window->LanguageBox(); }));
    const QImage elsewhere = list.viewport()->grab().toImage();
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == &list; }));
    const QImage here = list.viewport()->grab().toImage();
    ASSERT_EQ(here.size(), elsewhere.size());
    const POINT focus = list.GetFocusCell();
    const RECT r = list.GetCellClientRect(focus.x, focus.y);
    const QRect cell(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const qreal ratio = here.devicePixelRatio();
    int changed = 0;
    for (int y = 0; y < here.height(); ++y) {
        for (int x = 0; x < here.width(); ++x) {
            if (here.pixel(x, y) == elsewhere.pixel(x, y))
                continue;
            ++changed;
            EXPECT_TRUE(cell.adjusted(-1, -1, 1, 1).contains(QPoint(int(x / ratio), int(y / ratio)))) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 10);
    window->LanguageBox().setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list.viewport()->grab().toImage(), elsewhere);
}

TEST_F(MainDlgKeysTest, EscapeLeavesTheMainWindowOpenAndStillClosesADialog)
{
    SimulatedReaders readers(1);
    auto window = Open(readers);
    // Escape where the keyboard is on the page, on the reader list and on the window itself.
    const QList<QWidget*> targets{window->Reader(0).Page(MVP_MAIN)->findChild<QPushButton*>(), &window->ReaderList(),
                                  window.get()};
    for (QWidget* target : targets) {
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::OtherFocusReason);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &escape);
        PumpPendingEvents(20, false);
        EXPECT_TRUE(window->isVisible()) << target->metaObject()->className();
    }
    EXPECT_TRUE(folder.asked.isEmpty());

    // A dialog of the window still closes by Escape.
    QDialog* info = window->GroupInfo();
    info->show();
    QApplication::setActiveWindow(info);
    info->setFocus(Qt::OtherFocusReason);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(info, &escape);
    EXPECT_FALSE(info->isVisible());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
