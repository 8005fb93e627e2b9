// The main window's keyboard: Tab and Shift+Tab go round the reader list, the page shown, the
// language box, the tab bar and the log pane, out of every grid, while a grid keeps its other
// keys; Escape leaves the window open and still closes a dialog; Return and Enter press a
// focused button of any kind as Space does, and no button from anywhere else.

#include "PagesTestSupport.h"

#include "framework/ui/DynDialog.h"
#include "framework/ui/OwnerDrawn.h"
#include "framework/ui/TabCtrl.h"
#include "platform/WinKeys.h"
#include "workbench/base/MVPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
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

// A key as the tests below press it, with its name for the failure's trace.
struct NamedKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};
const NamedKey kReturn{"Return", Qt::Key_Return, Qt::NoModifier};
const NamedKey kKeypadEnter{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier};

// Return, keypad Enter and Space press the focused button once, and no other: a page's push
// button ("Звуковой сигнал", where a dialog's default button of another page stands by), the
// owner-drawn push button and check box of the chart's dialogs (which Enter alone never
// closes), and a push button of a dialog built from an item table beside that dialog's
// default button.
TEST_F(MainDlgKeysTest, ReturnAndEnterPressAFocusedButtonOfEveryKindAsSpaceDoes)
{
    SimulatedReaders readers(1);
    auto window = Open(readers);
    auto* beep = qobject_cast<QPushButton*>(GetDlgItem(window->Reader(0).Page(MVP_MAIN), 1048));
    ASSERT_NE(beep, nullptr);

    CMyDialog chartDialog(window.get(), true);
    auto* ownerDrawn = new CMyButton(QStringLiteral("OK"), &chartDialog);
    auto* ownerDrawnBox = new CMyButton(QStringLiteral("Сетка"), &chartDialog);
    ownerDrawnBox->m_nKind = CMyButton::CheckBox;
    ownerDrawnBox->move(0, 40);

    QDialog tableDialog(window.get());
    DIALOG_ITEM item;
    item.kind = DYNKIND_BUTTON;
    item.rect = {10, 10, 60, 24};
    item.id = 1;
    item.caption = QStringLiteral("OK");
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    auto* tableDefault = qobject_cast<QPushButton*>(CreateDialogItemWidget(item, &tableDialog, tableDialog.font()));
    item.id = 2;
    item.caption = QStringLiteral("Cancel");
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    item.rect = {70, 10, 120, 24};
    auto* tableOther = qobject_cast<QPushButton*>(CreateDialogItemWidget(item, &tableDialog, tableDialog.font()));
    ASSERT_TRUE(tableDefault && tableOther && tableDefault->isDefault());

    struct Case {
        const char* what;
        QAbstractButton* button;
        QWidget* window;
    } cases[] = {
        {"a page's push button", beep, window.get()},
        {"an owner-drawn push button", ownerDrawn, &chartDialog},
        {"an owner-drawn check box", ownerDrawnBox, &chartDialog},
        {"a table dialog's push button that is not its default", tableOther, &tableDialog},
    };
    QList<QAbstractButton*> all{beep, ownerDrawn, ownerDrawnBox, tableDefault, tableOther};
    QHash<QAbstractButton*, int> clicks;
    for (QAbstractButton* button : all)
        QObject::connect(button, &QAbstractButton::clicked, button, [&clicks, button]() { ++clicks[button]; });
    const QList<NamedKey> keys{kReturn, kKeypadEnter, {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const Case& c : cases) {
        if (c.window != window.get())
            c.window->show();
        QApplication::setActiveWindow(c.window);
        for (const NamedKey& k : keys) {
            SCOPED_TRACE(std::string(c.what) + ", " + k.name);
            c.button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == c.button; }));
            clicks.clear();
            Press(k.key, k.modifiers);
            QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers);
            QCoreApplication::sendEvent(c.button, &release);
            PumpPendingEvents(20, false);
            EXPECT_EQ(clicks.value(c.button), 1);
            for (QAbstractButton* other : all) {
                if (other != c.button) {
                    EXPECT_EQ(clicks.value(other), 0) << other->text().toStdString() << " was pressed";
                }
            }
            EXPECT_TRUE(c.window->isVisible());
        }
        if (c.window != window.get())
            c.window->hide();
    }
    QApplication::setActiveWindow(window.get());
}

// Return and Enter where the keyboard is not on a button press no button: not the window's
// default one, which Qt makes of the first button of the first reader's page and, once that
// reader is gone, of whichever button the keyboard visits next ("Перезагрузить прибор" here,
// which a Return in the serial number's edit would then press), with a modifier or without.
TEST_F(MainDlgKeysTest, ReturnAndEnterAwayFromAButtonPressNoButton)
{
    SimulatedReaders readers(2);
    auto window = Open(readers);
    readers.station->unplug(readers.docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1 && window->RemovedSetsPending() == 0; }));
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_MAIN, false));
    ASSERT_TRUE(WaitForRest(*window));
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    auto* reboot = qobject_cast<QPushButton*>(GetDlgItem(page, 1049));
    ASSERT_NE(reboot, nullptr);
    int clicks = 0;
    for (QPushButton* button : page->findChildren<QPushButton*>())
        QObject::connect(button, &QAbstractButton::clicked, button, [&clicks]() { ++clicks; });
    // The keyboard visits the button on its way.
    reboot->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == reboot; }));

    const QList<QWidget*> places{GetDlgItem(page, 1051), GetDlgItem(page, 1027), window->Reader(0).logPane->m_edit,
                                 &window->Tabs()};
    const QList<NamedKey> keys{kReturn, kKeypadEnter, {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
                               {"Shift+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier}};
    for (QWidget* place : places) {
        ASSERT_NE(place, nullptr);
        for (const NamedKey& k : keys) {
            SCOPED_TRACE(std::string(place->metaObject()->className()) + ", " + k.name);
            place->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == place; }));
            Press(k.key, k.modifiers);
            PumpPendingEvents(20, false);
            EXPECT_EQ(clicks, 0);
        }
    }
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(readers.CountReceived(1, 23), 0) << "the detector was rebooted";
}

}  // namespace
