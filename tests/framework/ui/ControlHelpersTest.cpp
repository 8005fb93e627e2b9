/*
 * Exercises the free functions that work on Qt widgets through item data and control ids, keep a
 * window's placement in the profile, append formatted text, and open or choose folders. A test
 * builds its own widgets, calls a helper and compares what it returns with what it leaves behind,
 * above all on null, unknown or cancelled input. The placement tests share a fixture that points
 * the profile at a temporary file. The folder tests put hooks in place of the desktop and must
 * empty them again, or a later test would run against them. Where a real chooser opens, a timer
 * queued beforehand answers it from inside its modal loop.
 */
#include "framework/ui/ControlHelpers.h"

#include "framework/core/Profile.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The selection is made first and the text set after it, so a case can hold a text and a selection
// that disagree; useSelection and expected say what is then read. An expected -1 stands for no
// data.
struct ComboCase {
    const char* what;
    bool editable;
    const char* editText;   // nullptr: leave the text of the selection
    LPARAM select;          // item data to select first (-2: none)
    bool useSelection;
    LPARAM expected;
};

class UiComboData : public ::testing::TestWithParam<ComboCase> {};

TEST_P(UiComboData, SelectedDataFollowsTheRules)
{
    const ComboCase& c = GetParam();
    QComboBox combo;
    combo.setEditable(c.editable);
    AddComboString(&combo, QStringLiteral("Метан"), 10);
    AddComboString(&combo, QStringLiteral("Пропан"), 20);
    AddComboString(&combo, QStringLiteral("Бутан"), 30);
    // Starts each case from no selection, so that what is read back comes from the case's own
    // steps alone.
    combo.setCurrentIndex(-1);
    // For -2 the call is left out altogether: the case with nothing selected rests on the index of
    // -1 set above, not on a search that failed.
    if (c.select != -2)
        SelectComboItemByData(&combo, c.select);
    // Has to follow the selection, which writes the item's text into an editable combo.
    // setEditText changes the text and leaves the current index, and that is how the two come
    // apart.
    if (c.editText)
        combo.setEditText(QString::fromUtf8(c.editText));
    EXPECT_EQ(GetComboSelectedData(&combo, c.useSelection), c.expected) << c.what;
}

// With 10 selected and "пРОПАН" typed, the text matches the second item regardless of case, so 20
// is read and not 10. "Гексан" matches no item: that gives -1, or the selected item's 30 when the
// selection may be used.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiComboData,
    ::testing::Values(ComboCase{"drop list, selected", false, nullptr, 20, false, 20},
                      ComboCase{"drop list, nothing selected", false, nullptr, -2, false, -1},
                      ComboCase{"drop list, unknown data clears", false, nullptr, 99, false, -1},
                      ComboCase{"editable, text of an item, other case", true, "пРОПАН", 10, false, 20},
                      ComboCase{"editable, text of no item", true, "Гексан", 10, false, -1},
                      ComboCase{"editable, text of no item, use selection", true, "Гексан", 30, true, 30}));

TEST(UiControlHelpers, AddComboStringReturnsIndexAndSelects)
{
    QComboBox combo;
    EXPECT_EQ(AddComboString(&combo, QStringLiteral("a"), 1), 0);
    EXPECT_EQ(combo.currentIndex(), -1) << "adding selects nothing";
    EXPECT_EQ(AddComboString(&combo, QStringLiteral("b"), 2, true), 1);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_TRUE(SelectComboItemByData(&combo, 1));
    EXPECT_EQ(combo.currentIndex(), 0);
    // A failed search is not neutral: besides returning false it drops the selection, here from
    // index 0 to -1.
    EXPECT_FALSE(SelectComboItemByData(&combo, 3));
    EXPECT_EQ(combo.currentIndex(), -1);
}

TEST(UiControlHelpers, ListDataHelpers)
{
    QListWidget list;
    // Lets the setSelected calls below add up. The second list keeps the default single selection,
    // where a new choice replaces the old one.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    EXPECT_EQ(AddListString(&list, QStringLiteral("a"), 5), 0);
    EXPECT_EQ(AddListString(&list, QStringLiteral("b"), 6), 1);
    EXPECT_EQ(AddListString(&list, QStringLiteral("c"), 7), 2);
    // Repeats the data of row 1, so the search for 6 shows that the first row wins: 1, not 3.
    EXPECT_EQ(AddListString(&list, QStringLiteral("d"), 6), 3);
    EXPECT_EQ(FindListItemByData(&list, 6), 1);
    EXPECT_EQ(FindListItemByData(&list, 8), -1);

    // Filled beforehand to tell a list left alone from one that was cleared. A caller that reuses
    // its list cannot see from the contents that nothing was selected.
    QList<UINT> data{1, 2, 3};
    GetListSelectedData(&list, data);
    EXPECT_EQ(data, (QList<UINT>{1, 2, 3})) << "nothing selected: untouched";

    // Selected in a different order than the rows: the result follows the rows.
    list.item(3)->setSelected(true);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    // With a selection the old contents are replaced, not extended: 1, 2, 3 go, and rows 0, 2 and
    // 3 give 5, 7, 6.
    GetListSelectedData(&list, data);
    EXPECT_EQ(data, (QList<UINT>{5, 7, 6}));

    AddListString(&list, QStringLiteral("e"), 9, true);
    GetListSelectedData(&list, data);
    EXPECT_EQ(data, (QList<UINT>{5, 7, 6, 9})) << "multiple selection adds to the selection";

    QListWidget single;
    AddListString(&single, QStringLiteral("x"), 1, true);
    // Selecting y deselects x, so one value is left, and it replaces the four read before.
    AddListString(&single, QStringLiteral("y"), 2, true);
    GetListSelectedData(&single, data);
    EXPECT_EQ(data, (QList<UINT>{2}));
}

TEST(UiControlHelpers, TabItemData)
{
    QTabBar tabs;
    EXPECT_TRUE(InsertTabItemUtf8(&tabs, 0, QByteArray("Датчики"), 11));
    // Also inserted at index 0, which pushes the first tab to 1. The checks below show that the
    // data moves along with its tab.
    EXPECT_TRUE(InsertTabItemUtf8(&tabs, 0, QByteArray("Журнал"), 12));
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Журнал"));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Датчики"));
    EXPECT_EQ(GetTabItemData(&tabs, 0), 12);
    EXPECT_EQ(GetTabItemData(&tabs, 1), 11);
    // An index on either side of the range and a null bar all give -1, so a tab whose own data
    // were -1 could not be told from a missing one.
    EXPECT_EQ(GetTabItemData(&tabs, -1), -1);
    EXPECT_EQ(GetTabItemData(nullptr, -1), -1);
    EXPECT_EQ(GetTabItemData(&tabs, 5), -1);
}

TEST(UiControlHelpers, WindowTexts)
{
    QWidget dialog;
    auto* label = new QLabel(&dialog);
    EXPECT_TRUE(SetWindowTextUtf8(label, QByteArray("Ожидание")));
    EXPECT_EQ(label->text(), QStringLiteral("Ожидание"));
    EXPECT_EQ(GetWindowTextSafe(label), QStringLiteral("Ожидание"));
    // The same call serves both kinds of widget: a label takes the bytes as its text, a plain
    // top-level widget as its title.
    SetWindowTextUtf8(&dialog, QByteArray("Заголовок"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Заголовок"));
    // Null counts as success, so a true result does not prove that a text was set.
    EXPECT_TRUE(SetWindowTextUtf8(nullptr, QByteArray("x")));
    EXPECT_EQ(GetWindowTextSafe(nullptr), QString());
}

TEST(UiControlHelpers, EnableChildWindowsWithAnException)
{
    QWidget parent;
    auto* a = new QPushButton(&parent);
    auto* b = new QPushButton(&parent);
    auto* stop = new QPushButton(&parent);
    SetDlgCtrlID(a, 100);
    SetDlgCtrlID(b, 101);
    SetDlgCtrlID(stop, 102);
    // The excepted control gets the opposite of enable; it is not merely left as it was. With true
    // and 102 the stop button therefore ends disabled. No control here has the id -1, so with it
    // all three follow enable.
    struct Case {
        bool enable;
        int except;
        bool a, b, stop;
    } cases[] = {{false, 102, false, false, true}, {true, 102, true, true, false}, {false, -1, false, false, false},
                 {true, -1, true, true, true}};
    // The cases run on the same widgets, so each starts from the states the previous one left. The
    // second, for instance, has to turn a and b on again and stop off.
    for (const Case& c : cases) {
        EnableChildWindows(&parent, c.enable, c.except);
        EXPECT_EQ(a->isEnabled(), c.a);
        EXPECT_EQ(b->isEnabled(), c.b);
        EXPECT_EQ(stop->isEnabled(), c.stop);
    }
    // Nothing to compare here: the call with a null parent only has to return.
    EnableChildWindows(nullptr, false, -1);
}

TEST(UiControlHelpers, GetDlgItemRectInParentCoordinates)
{
    QWidget parent;
    auto* group = new QWidget(&parent);
    group->setGeometry(10, 20, 200, 100);
    auto* inner = new QLabel(group);
    inner->setGeometry(5, 6, 30, 40);
    SetDlgCtrlID(inner, 77);
    RECT r{1, 2, 3, 4};
    GetDlgItemRect(77, &parent, r);
    // The offsets add up through the group: left 10 + 5 = 15, top 20 + 6 = 26. Right and bottom
    // are 15 + 30 = 45 and 26 + 40 = 66, one past the last pixel, unlike QRect::right() and
    // bottom().
    EXPECT_EQ(r, (RECT{15, 26, 45, 66}));
    // No control has the id 78, and the caller's rectangle then keeps its values, so it should
    // hold something sensible before the call.
    RECT untouched{1, 2, 3, 4};
    GetDlgItemRect(78, &parent, untouched);
    EXPECT_EQ(untouched, (RECT{1, 2, 3, 4}));
}

// Gives each test a profile file of its own in a temporary folder, so that one test's placements
// do not reach another. The folder is a member and outlives TearDown, which means the profile path
// is reset before the folder is removed.
class UiPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is written when
        // the folder could not be made.
        ASSERT_TRUE(dir.isValid());
        SetAppProfilePath(dir.filePath(QStringLiteral("Mirvane.ini")));
    }
    void TearDown() override { SetAppProfilePath(QString()); }
    QTemporaryDir dir;
};

TEST_F(UiPlacement, SaveAndRestoreRoundTrip)
{
    QWidget w;
    w.resize(640, 480);
    w.show();
    SaveWindowPlacement(&w, QStringLiteral("MirvaneMain"));
    EXPECT_EQ(GetProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("cx"), 0), 640);
    EXPECT_EQ(GetProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("cy"), 0), 480);
    EXPECT_EQ(GetProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("Visible"), -1), 1);
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(GetProfileInt(QStringLiteral("MirvaneMain"), QStringLiteral("Maximized"), -1), 0);

    QWidget other;
    // A size unlike the saved one, so that 640 by 480 can only come from the profile.
    other.resize(100, 100);
    RestoreWindowPlacement(&other, QStringLiteral("MirvaneMain"));
    EXPECT_EQ(other.size(), QSize(640, 480));
    EXPECT_FALSE(other.isMaximized());
}

TEST_F(UiPlacement, MinimisedWindowWritesNothing)
{
    // Stands for a width saved earlier and differs from the window's 500. It has to survive, so
    // that closing a minimised window does not cost the last usable size.
    WriteProfileInt(QStringLiteral("S"), QStringLiteral("cx"), 300);
    QWidget w;
    w.resize(500, 400);
    w.showMinimized();
    ASSERT_TRUE(w.isMinimized());
    SaveWindowPlacement(&w, QStringLiteral("S"));
    EXPECT_EQ(GetProfileInt(QStringLiteral("S"), QStringLiteral("cx"), 0), 300);
    // This key was not written above, so finding it would reveal even a partial save.
    EXPECT_FALSE(AppProfile().contains(QStringLiteral("S"), QStringLiteral("Visible")));
}

TEST_F(UiPlacement, RestoreRules)
{
    QWidget probe;
    // The limit depends on the frame and caption of the platform's windows, so the cases are set
    // relative to it. If those took 30 pixels, a height of 40 would be refused and 41 accepted.
    const int threshold = WindowFrameAndCaptionHeight(&probe) + 10;
    // A refused size leaves the window at its own 100 by 100. The maximised state comes back only
    // where Visible is 1 as well.
    struct Case {
        const char* what;
        int cx, cy, maximized, visible;
        QSize size;
        bool isMaximized;
    } cases[] = {
        {"height at the threshold", 400, threshold, 0, 0, QSize(100, 100), false},
        {"height above the threshold", 400, threshold + 1, 0, 0, QSize(400, threshold + 1), false},
        {"no width", 0, 300, 0, 0, QSize(100, 100), false},
        {"maximised but not visible", 400, 300, 1, 0, QSize(400, 300), false},
        {"maximised and visible", 400, 300, 1, 1, QSize(), true},
    };
    for (const Case& c : cases) {
        // All four keys are written in each round, because the cases share one section and a value
        // left from the previous case could decide the result.
        WriteProfileInt(QStringLiteral("P"), QStringLiteral("cx"), c.cx);
        WriteProfileInt(QStringLiteral("P"), QStringLiteral("cy"), c.cy);
        WriteProfileInt(QStringLiteral("P"), QStringLiteral("Maximized"), c.maximized);
        WriteProfileInt(QStringLiteral("P"), QStringLiteral("Visible"), c.visible);
        QWidget w;
        w.resize(100, 100);
        RestoreWindowPlacement(&w, QStringLiteral("P"));
        EXPECT_EQ(w.isMaximized(), c.isMaximized) << c.what;
        // QSize() is invalid and marks the case without a size check: a maximised window takes its
        // size from the screen.
        if (c.size.isValid()) {
            EXPECT_EQ(w.size(), c.size) << c.what;
        }
    }
}

TEST(UiControlHelpers, AppendRichTextFormatsOnlyTheNewTextAndKeepsNoUndo)
{
    QTextEdit edit;
    // The "\r\n" has to arrive as a single line break, as the plain text below shows.
    AppendRichText(&edit, QStringLiteral("жирно\r\n"), RGB(255, 0, 0), true, false);
    AppendRichText(&edit, QStringLiteral("обычно"), RGB(0, 0, 255), false, false);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("жирно\nобычно"));
    EXPECT_FALSE(edit.document()->isUndoAvailable());

    QTextCursor c(edit.document());
    // charFormat() describes the character before the cursor, so position 2 reads from the bold
    // word, and the last position but one from the second text.
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
    c.setPosition(edit.toPlainText().size() - 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Normal);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(edit.textCursor().position(), edit.toPlainText().size());
}

TEST(UiControlHelpers, AppendRichTextScrollsToTheSeventhLineFromTheEnd)
{
    // A view of more than seven lines (one of fewer: the case below).
    QPlainTextEdit edit;
    // About twelve lines high, so that more than seven fit and the rule for short views stays out
    // of play.
    edit.resize(300, 12 * QFontMetrics(edit.font()).lineSpacing());
    edit.show();
    for (int i = 0; i < 40; ++i)
        AppendRichText(&edit, QStringLiteral("строка %1\n").arg(i), 0, false, false);
    // Away from both ends of the range, so that a scroll in either direction would show.
    edit.verticalScrollBar()->setValue(3);
    AppendRichText(&edit, QStringLiteral("ещё\n"), 0, false, false);
    EXPECT_EQ(edit.verticalScrollBar()->value(), 3) << "without scroll the view stays";
    AppendRichText(&edit, QStringLiteral("последняя\n"), 0, false, true);
    // The view cannot go past its end: where the end shows more than seven lines, it shows the end.
    QScrollBar* bar = edit.verticalScrollBar();
    // The 42 appended lines each end in a break, which leaves an empty last block: 43 blocks, and
    // 43 - 7 = 36. QPlainTextEdit counts its scroll bar in lines, so a block number compares with
    // it directly. If eleven lines fit, the bar ends near 32 and that smaller value holds.
    EXPECT_EQ(bar->value(), std::min(edit.document()->blockCount() - 7, bar->maximum()));
}

// In a view of fewer lines than seven (a log pane on a laptop's window) the rule's first line
// would leave the last ones below the view: the view goes down until the last line of text
// stands whole in it, and no further.
template <typename Edit>
void ExpectLastLineWholeInAShortView()
{
    Edit edit;
    edit.resize(300, 3 * QFontMetrics(edit.font()).lineSpacing() + 20);
    edit.show();
    for (int i = 0; i < 40; ++i)
        AppendRichText(&edit, QStringLiteral("строка %1\n").arg(i), 0, false, true);
    // The last block is the empty one after the final line break, so the last line of text is the
    // block before it.
    QTextBlock last = edit.document()->lastBlock().previous();
    ASSERT_EQ(last.text(), QStringLiteral("строка 39"));
    const QRect view = edit.viewport()->rect();
    // Both rectangles are in viewport coordinates and compare without mapping.
    const QRect line = edit.cursorRect(QTextCursor(last));
    EXPECT_GE(line.top(), view.top());
    EXPECT_LE(line.bottom(), view.bottom()) << "the last line is cut off";
    // The line before it shows too: the view went no further than it had to, and not above
    // the rule's seventh line from the end.
    const QRect before = edit.cursorRect(QTextCursor(last.previous()));
    EXPECT_GE(before.top(), view.top());
    // Of 41 blocks this is number 34, "строка 34". Its top must not lie below the view's top, or
    // the view stopped short of the rule.
    const QRect seventh = edit.cursorRect(QTextCursor(edit.document()->findBlockByNumber(edit.document()->blockCount() - 7)));
    EXPECT_LE(seventh.top(), view.top());
}

TEST(UiControlHelpers, AppendRichTextKeepsTheLastLineWholeInAViewOfFewerThanSevenLines)
{
    // QPlainTextEdit scrolls by lines and QTextEdit by pixels, so the same rule is checked in both
    // units.
    ExpectLastLineWholeInAShortView<QPlainTextEdit>();
    ExpectLastLineWholeInAShortView<QTextEdit>();
}

TEST(UiControlHelpers, CreateFontByFace)
{
    QFont f;
    // As in the Windows font calls, a negative height is the character height in pixels: -13
    // becomes a pixel size of 13.
    CreateFontByFace(f, -13, QStringLiteral("Arial"));
    EXPECT_EQ(f.family(), QStringLiteral("Arial"));
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(f.weight(), QFont::Normal);
}

TEST(UiControlHelpers, FolderHelpersUseTheDesktopHooks)
{
    QUrl opened;
    // Takes the place of the desktop's opener. It holds a reference to a local variable, so it has
    // to be emptied before the test ends.
    SetShellOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    OpenFolderInShell(QStringLiteral("/tmp/out"), nullptr);
    // The folder reaches the opener with a slash at its end, though it was passed without one.
    EXPECT_EQ(opened, QUrl::fromLocalFile(QStringLiteral("/tmp/out/")));
    SetShellOpener({});

    QString result = QStringLiteral("before");
    // An empty string from the picker means cancelled: the call returns false and the result keeps
    // its old text.
    SetFolderPicker([](QWidget*, const QString&, const QString&) { return QString(); });
    EXPECT_FALSE(BrowseForFolder(result, nullptr, QStringLiteral("t"), QStringLiteral("/tmp")));
    EXPECT_EQ(result, QStringLiteral("before"));
    // Builds its answer on the initial folder, which shows that BrowseForFolder passes it on:
    // "/tmp" gives "/tmp/x".
    SetFolderPicker([](QWidget*, const QString&, const QString& initial) { return initial + QStringLiteral("/x"); });
    EXPECT_TRUE(BrowseForFolder(result, nullptr, QStringLiteral("t"), QStringLiteral("/tmp")));
    EXPECT_EQ(result, QStringLiteral("/tmp/x"));
    SetFolderPicker({});
}

// Answers the next chooser shown: the folder chosen in it (accepted), or cancelled for none;
// records which dialog it was.
void AnswerNextChooser(const QString& folder, QList<QFileDialog*>& shown)
{
    // The function holds a shared pointer to itself, which keeps it alive from one timer to the
    // next; emptying it at the end breaks that cycle. The timer runs a copy, so the running code
    // is not destroyed by this. The list is held by reference and must outlive the answer.
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [answer, folder, &shown]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(0, *answer);   // its modal loop has not started yet
            return;
        }
        shown.append(dialog);
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(folder);
            // accept() is protected in QFileDialog and public in QDialog; being virtual, it still
            // runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();   // the chooser's own check of the choice
        }
        *answer = nullptr;
    };
    // Must be queued before the chooser is opened, since that call blocks and it is its event loop
    // that runs this timer.
    QTimer::singleShot(0, *answer);
}

TEST(UiControlHelpers, TheFolderChooserIsMadeOnceForAWindowAndServesEveryChoiceOfIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    const QString a = QDir(dir.path()).filePath(QStringLiteral("a"));
    QWidget window;
    auto* page = new QWidget(&window);
    // Made ahead, as while the program is idle, in two steps, each short of a frame: a child of
    // the window, not shown.
    EXPECT_FALSE(PrepareFolderChooser(page));
    // True means ready. The third call finds nothing left to do and makes no second chooser, as
    // the count below shows.
    EXPECT_TRUE(PrepareFolderChooser(page));
    EXPECT_TRUE(PrepareFolderChooser(page));
    const QList<QFileDialog*> made = window.findChildren<QFileDialog*>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_FALSE(made[0]->isVisible());
    // The program's own chooser, its list in the file dialogs' locale.
    EXPECT_TRUE(made[0]->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_NE(made[0]->proxyModel(), nullptr);

    QList<QFileDialog*> shown;
    QString result = QStringLiteral("before");
    AnswerNextChooser(a, shown);
    EXPECT_TRUE(BrowseForFolder(result, page, QStringLiteral("first"), dir.path()));
    EXPECT_EQ(result, a);
    AnswerNextChooser(QString(), shown);
    EXPECT_FALSE(BrowseForFolder(result, page, QStringLiteral("second"), dir.path()));
    EXPECT_EQ(result, a);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], made[0]);
    EXPECT_EQ(shown[1], made[0]);
    // One object served both choices, so its title has to be set anew each time.
    EXPECT_EQ(made[0]->windowTitle(), QStringLiteral("second"));
    EXPECT_EQ(window.findChildren<QFileDialog*>().size(), 1);

    // Another locale for the file dialogs: the chooser is made anew, for its list's sake.
    const QPointer<QFileDialog> first(made[0]);
    const QLocale before = FileDialogLocale();
    // Takes whichever of the two languages is not set now, because the same locale again would be
    // no change.
    SetFileDialogLocale(QLocale(before.language() == QLocale::Russian ? QLocale::English : QLocale::Russian));
    AnswerNextChooser(QString(), shown);
    EXPECT_FALSE(BrowseForFolder(result, page, QStringLiteral("third"), dir.path()));
    // Put back before the checks, so that an assertion that ends the test does not leave the other
    // locale to later tests.
    SetFileDialogLocale(before);
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[2]->windowTitle(), QStringLiteral("third"));
    EXPECT_EQ(window.findChildren<QFileDialog*>().size(), 1);

    // A picker replaces the chooser: none is made or shown for it.
    QWidget other;
    SetFolderPicker([](QWidget*, const QString&, const QString& initial) { return initial + QStringLiteral("/x"); });
    PrepareFolderChooser(&other);
    EXPECT_TRUE(other.findChildren<QFileDialog*>().isEmpty());
    EXPECT_TRUE(BrowseForFolder(result, &other, QStringLiteral("t"), QStringLiteral("/tmp")));
    EXPECT_EQ(result, QStringLiteral("/tmp/x"));
    EXPECT_EQ(shown.size(), 3);
    SetFolderPicker({});
}

} // namespace
