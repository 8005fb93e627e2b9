// The in-place editors inside a grid window: key routing of the text editor, the check box's
// value, placement and one-click commit, and the drop-down list's values.

#include "GridWidgetTestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shows a three-column, five-row grid in a real window and leaves it ready for mouse and key
// events. The members are constructed before the constructor body runs, so the window exists by
// the time the grid is given its address.
struct EditorFixture {
    explicit EditorFixture(DWORD editorStyle = WS_CHILD)
    {
        grid = new CellsGrid(&parent, 3, 5);
        // The style is set on each column before a cell gets the focus, so the editors that the
        // tests fetch afterwards are made with it.
        for (int c = 0; c < 3; ++c)
            grid->GetColumn(c).editorStyle = editorStyle;
        grid->setGeometry(10, 10, 400, 200);
        parent.show();
        QApplication::setActiveWindow(&parent);
        Settle();
        // Setting the row count leaves a grid ignoring the mouse until a button release arrives;
        // this release ends that state, so the first click of a test counts.
        grid->OnLButtonUp(0, 0, 0);
    }
    // Takes data coordinates, which leave out the header row and column. The cast gives null when
    // the cell has no editor or one of another kind, so a test that changes the editor kind has to
    // fetch it differently.
    CQTXEditCtrl* Editor(int column, int row) { return dynamic_cast<CQTXEditCtrl*>(grid->GetCellCtrl(column, row)); }
    ParentWindow parent;
    CellsGrid* grid;
};

// One key press in the text editor of data cell (1, 2), with the outcome that tells whether the
// editor used the key or the grid did.
struct KeyRoute {
    const char* name;
    Qt::Key key;
    int caret;        // -1: leave the whole text selected
    // Added to WS_CHILD when the fixture sets up its columns.
    DWORD style;
    POINT focus;      // expected data cell of the focus afterwards, from (1, 2)
    int caretAfter;   // -1: not checked
};

class QtxGridTextEditorKeys : public ::testing::TestWithParam<KeyRoute> {};

// Presses one key in the open editor and reads the outcome from the grid: an unchanged focus cell
// means the editor kept the key, a changed one means the grid acted on it.
TEST_P(QtxGridTextEditorKeys, KeepOrHandBack)
{
    const KeyRoute& c = GetParam();
    EditorFixture f(WS_CHILD | c.style);
    ASSERT_TRUE(f.grid->SetFocusDataCell(1, 2));
    CQTXEditCtrl* editor = f.Editor(1, 2);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(), QStringLiteral("r2c1"));
    // The text "r2c1" has four characters, so caret 0 is its start, 4 its end, and 1 or 2 lies
    // inside.
    if (c.caret >= 0) {
        editor->deselect();
        editor->setCursorPosition(c.caret);
    }
    QTest::keyClick(editor, c.key);
    Settle();
    const POINT focus = f.grid->GetFocusCell();
    // GetFocusCell counts the header row and column, so data cell (1, 2) is reported as (2, 3);
    // taking one off each makes it comparable with the table.
    EXPECT_EQ(focus.x - 1, c.focus.x);
    EXPECT_EQ(focus.y - 1, c.focus.y);
    // The caret is checked just in the rows where the focus stays; in the others the grid has
    // moved on to another cell.
    if (c.caretAfter >= 0) {
        EXPECT_EQ(editor->cursorPosition(), c.caretAfter);
    }
}

// Left and Right reach the grid only from the matching end of the text. Home and End stay in the
// editor with QTXES_HOMEEND, while plain Home goes to the grid's first column. Page Down stops at
// data row 4, the last of five, and a typed letter moves the caret from 2 to 3.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridTextEditorKeys,
    ::testing::Values(KeyRoute{"leftAtTheStartMovesLeft", Qt::Key_Left, 0, 0, {0, 2}, -1},
                      KeyRoute{"leftInsideMovesTheCaret", Qt::Key_Left, 2, 0, {1, 2}, 1},
                      KeyRoute{"rightAtTheEndMovesRight", Qt::Key_Right, 4, 0, {2, 2}, -1},
                      KeyRoute{"rightInsideMovesTheCaret", Qt::Key_Right, 1, 0, {1, 2}, 2},
                      KeyRoute{"homeGoesToTheGrid", Qt::Key_Home, 2, 0, {0, 2}, -1},
                      KeyRoute{"homeStaysWithHomeEnd", Qt::Key_Home, 2, QTXES_HOMEEND, {1, 2}, 0},
                      KeyRoute{"endStaysWithHomeEnd", Qt::Key_End, 1, QTXES_HOMEEND, {1, 2}, 4},
                      KeyRoute{"up", Qt::Key_Up, 2, 0, {1, 1}, -1},
                      KeyRoute{"down", Qt::Key_Down, 2, 0, {1, 3}, -1},
                      KeyRoute{"pageDown", Qt::Key_PageDown, 2, 0, {1, 4}, -1},
                      KeyRoute{"returnMovesDown", Qt::Key_Return, -1, 0, {1, 3}, -1},
                      KeyRoute{"lettersStay", Qt::Key_A, 2, 0, {1, 2}, 3}),
    [](const ::testing::TestParamInfo<KeyRoute>& info) { return std::string(info.param.name); });

// Escape brings back the loaded text and leaves the editor open, with nothing sent to the grid as
// a commit.
TEST(QtxGridTextEditor, EscapeUndoesWithoutEndingTheEdit)
{
    EditorFixture f;
    ASSERT_TRUE(f.grid->SetFocusDataCell(1, 2));
    CQTXEditCtrl* editor = f.Editor(1, 2);
    // Opening the cell selects its whole text, so the typed letters replace "r2c1" and are not
    // added to it.
    QTest::keyClicks(editor, QStringLiteral("zz"));
    EXPECT_EQ(editor->text(), QStringLiteral("zz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(editor->text(), QStringLiteral("r2c1"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(f.grid->commits, 0);
    QTest::keyClick(editor, Qt::Key_Escape);   // nothing left to undo: dropped
    EXPECT_TRUE(editor->isVisible());
}

// With no row below, Return still commits, but the focus has nowhere to go and the editor stays
// open on the stored value.
TEST(QtxGridTextEditor, ReturnOnTheLastRowCommitsAndStays)
{
    EditorFixture f;
    ASSERT_TRUE(f.grid->SetFocusDataCell(1, 4));
    CQTXEditCtrl* editor = f.Editor(1, 4);
    QTest::keyClicks(editor, QStringLiteral("last"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    // The test grid keys its stored edits by row * 1000 + column, so data cell (1, 4) is found
    // under 4001.
    EXPECT_EQ(f.grid->edits.value(4 * 1000 + 1), QStringLiteral("last"));
    // The same cell in absolute coordinates, one more each way for the headers.
    EXPECT_EQ(f.grid->GetFocusCell(), (POINT{2, 5}));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("last"));
}

TEST(QtxGridTextEditor, ScrollingPutsTheEditorAwayAndTheGridKeepsTheFocus)
{
    ParentWindow parent;
    // Two hundred rows in a window 150 pixels high leave plenty to scroll, which the five rows of
    // the fixture would not ensure.
    auto* grid = new CellsGrid(&parent, 3, 200);
    grid->setGeometry(0, 0, 300, 150);
    parent.show();
    Settle();
    ASSERT_TRUE(grid->SetFocusDataCell(0, 0));
    CQTXEditCtrl* editor = dynamic_cast<CQTXEditCtrl*>(grid->GetCellCtrl(0, 0));
    ASSERT_TRUE(editor->isVisible());
    // The scroll code is packed: 0xFF in the low byte means no horizontal action, and the high
    // byte carries the vertical one.
    grid->OnScroll(0xFF | (SB_PAGEDOWN << 8), 0, TRUE);
    Settle();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_GT(grid->GetScrollOffset().y, 0);
}

// Each case loads a data word, reads it back as a check state, then clicks once to see whether the
// style lets the click change the box.
TEST(QtxGridCheckBoxEditor, ValueModifiedAndValidate)
{
    EditorFixture f;
    // A two-state box takes 1 as checked and turns 2 and 7 into 0. The three-state styles keep 2
    // as their third state.
    const struct {
        DWORD style;
        int data;
        int check;
    } cases[] = {{BS_AUTOCHECKBOX, 0, 0}, {BS_AUTOCHECKBOX, 1, 1}, {BS_AUTOCHECKBOX, 2, 0},
                 {BS_AUTO3STATE, 2, 2},   {BS_3STATE, 2, 2},        {BS_AUTOCHECKBOX, 7, 0}};
    for (const auto& c : cases) {
        auto* button = new CQTXButtonCtrl;
        ASSERT_TRUE(button->Create(WS_CHILD | c.style, f.grid, 1901));
        button->SetValue(QString(), c.data);
        QString text;
        // Starts at a value that no case expects, so a GetValue that wrote nothing would fail the
        // check.
        int data = -1;
        button->GetValue(text, data);
        EXPECT_EQ(data, c.check) << c.style << " " << c.data;
        EXPECT_FALSE(button->IsModified());
        // Qt ignores a click on a disabled button, so the control is enabled first.
        button->setEnabled(true);
        button->click();
        // BS_3STATE is the one style here that does not change by itself on a click, so it stays
        // unmodified. The mask isolates the button type from the other style bits.
        EXPECT_EQ(button->IsModified() != FALSE, (c.style & BS_TYPEMASK) != BS_3STATE);
        // Validate both accepts the value and clears the modified mark, which the next line relies
        // on.
        EXPECT_TRUE(button->Validate());
        EXPECT_FALSE(button->IsModified());
        button->Destroy();
        button->DeleteCtrl();
    }
    Settle();
}

// Starting from 0, three clicks must give 1, 2 and 0 again; the state is recorded after each
// click.
TEST(QtxGridCheckBoxEditor, ThreeStateCycles)
{
    EditorFixture f;
    auto* button = new CQTXButtonCtrl;
    ASSERT_TRUE(button->Create(WS_CHILD | BS_AUTO3STATE, f.grid, 1901));
    button->SetValue(QString(), 0);
    button->setEnabled(true);
    int states[3];
    for (int& state : states) {
        button->click();
        state = button->CheckState();
    }
    EXPECT_EQ(states[0], 1);
    EXPECT_EQ(states[1], 2);
    EXPECT_EQ(states[2], 0);
    button->DeleteCtrl();
    Settle();
}

TEST(QtxGridCheckBoxEditor, BareCheckBoxIsCentredInTheCell)
{
    EditorFixture f;
    auto* button = new CQTXButtonCtrl;
    ASSERT_TRUE(button->Create(WS_CHILD | BS_AUTOCHECKBOX, f.grid, 1901));
    button->SetValue(QString(), 0);
    button->Show(100, 10, 60, 16);
    // A 13-pixel box leaves 47 by 3 pixels free in a 60 by 16 cell. Of these, 24 go to its left
    // and 2 above it: 100 + 24 = 124 and 10 + 2 = 12.
    EXPECT_EQ(button->geometry(), QRect(124, 12, 13, 13));
    EXPECT_TRUE(button->IsActive());
    button->SetValue(QStringLiteral("caption"), 0);
    button->Show(100, 10, 60, 16);
    EXPECT_EQ(button->geometry(), QRect(102, 12, 12, 13));   // only the box, the grid draws the caption
    button->Hide();
    EXPECT_FALSE(button->IsActive());
    button->DeleteCtrl();
    Settle();
}

// The first click on an unfocused cell does everything at once: it moves the focus, toggles the
// box and commits, without a second click to open the editor.
TEST(QtxGridCheckBoxEditor, OneClickTogglesAndCommits)
{
    EditorFixture f;
    CellsGrid& grid = *f.grid;
    grid.GetColumn(2).frameType = DFC_BUTTON;
    grid.GetColumn(2).frameState = DFCS_BUTTONCHECK | DFCS_FLAT;
    grid.GetColumn(2).editorKind = 2;
    grid.GetColumn(2).editorStyle = WS_CHILD | BS_AUTOCHECKBOX | BS_FLAT;
    // Absolute cell (3, 2) is data cell (2, 1), the form that GetCellCtrl and the key 1 * 1000 + 2
    // use further down.
    const RECT cell = grid.GetCellClientRect(3, 2);
    const QPoint centre((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    // The click goes to the viewport and not to an editor, so the grid itself has to pass it on to
    // the check box.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    Settle();
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 2}));
    EXPECT_EQ(grid.checks.value(1 * 1000 + 2), 1);
    EXPECT_EQ(grid.commits, 1);
    auto* button = dynamic_cast<CQTXButtonCtrl*>(grid.GetCellCtrl(2, 1));
    ASSERT_NE(button, nullptr);
    // The commit has already cleared the mark, so leaving the cell would not send the same value
    // again.
    EXPECT_FALSE(button->IsModified());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    Settle();
    EXPECT_EQ(grid.checks.value(1 * 1000 + 2), 0);
    EXPECT_EQ(grid.commits, 2);
    // A key the grid does not use shows the editor again; Space then toggles the box and the
    // grid commits it.
    QTest::keyClick(&grid, Qt::Key_Space);
    Settle();
    ASSERT_TRUE(button->isVisible());
    QTest::keyClick(button, Qt::Key_Space);
    Settle();
    EXPECT_EQ(grid.checks.value(1 * 1000 + 2), 1);
    // Navigation keys go back to the grid.
    QTest::keyClick(&grid, Qt::Key_Space);
    Settle();
    QTest::keyClick(button, Qt::Key_Down);
    Settle();
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 3}));
}

// SetValue looks for an item by data word, and by text when the data word is -1. Without a match
// the list selects nothing and reads back as an empty text with -1.
TEST(QtxGridComboEditor, ValuesTheListDoesNotHoldShowNothing)
{
    EditorFixture f;
    auto* combo = new CQTXComboBoxCtrl;
    ASSERT_TRUE(combo->Create(WS_CHILD | CBS_DROPDOWNLIST, f.grid, 1902));
    combo->addItem(QStringLiteral("one"), 1);
    combo->addItem(QStringLiteral("two"), 2);
    combo->addItem(QStringLiteral("two again"), 2);
    combo->SetValue(QString(), 2);
    QString text;
    int data = 0;
    combo->GetValue(text, data);
    EXPECT_EQ(text, QStringLiteral("two again"));   // the last item carrying the data word
    EXPECT_EQ(data, 2);
    combo->SetValue(QStringLiteral("seven"), 7);
    combo->GetValue(text, data);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(data, -1);
    EXPECT_FALSE(combo->IsModified());
    combo->SetValue(QStringLiteral("one"), -1);
    combo->GetValue(text, data);
    EXPECT_EQ(text, QStringLiteral("one"));
    // Changing the selection directly counts as an edit, whereas the SetValue calls above left the
    // control unmodified.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(combo->IsModified());
    combo->SetModified(FALSE);
    EXPECT_FALSE(combo->IsModified());
    combo->Show(50, 20, 80, 17);
    // The left and top edges move in by one pixel while the right and bottom ones stay: 51 + 79
    // and 50 + 80 both give 130.
    EXPECT_EQ(combo->geometry(), QRect(51, 21, 79, 16));
    EXPECT_EQ(combo->ItemHeight(), 10);
    EXPECT_TRUE(combo->CanCopy());
    combo->DeleteCtrl();
    Settle();
}

// The grid has no text of its own to cut or restore: it answers and runs the edit commands through
// the editor of the focus cell.
TEST(QtxGridEditCommands, FollowTheFocusCellsEditor)
{
    EditorFixture f;
    ASSERT_TRUE(f.grid->SetFocusDataCell(0, 0));
    CQTXEditCtrl* editor = f.Editor(0, 0);
    // Cut and Copy need a selection, so one is made explicitly and not left to how the cell was
    // opened.
    editor->selectAll();
    EXPECT_TRUE(f.grid->IsEditCommandEnabled(ID_EDIT_COPY));
    EXPECT_TRUE(f.grid->IsEditCommandEnabled(ID_EDIT_CUT));
    f.grid->OnCommand(ID_EDIT_CUT, 0);
    EXPECT_TRUE(editor->text().isEmpty());
    EXPECT_TRUE(f.grid->IsEditCommandEnabled(ID_EDIT_UNDO));
    f.grid->OnCommand(ID_EDIT_UNDO, 0);
    EXPECT_EQ(editor->text(), QStringLiteral("r0c0"));
}

} // namespace

// Tab and Shift+Tab in a cell's editor leave the grid for the controls beside it, as they do
// from the grid itself; the editor is no stop on the way back.
TEST(QtxGridTextEditor, TabAndShiftTabLeaveTheGrid)
{
    ParentWindow parent;
    // Qt's tab order follows the order in which the widgets are created, so the two line edits
    // must be made on either side of the grid.
    auto* before = new QLineEdit(&parent);
    auto* grid = new CellsGrid(&parent, 3, 5);
    grid->setGeometry(10, 30, 400, 200);
    auto* after = new QLineEdit(&parent);
    after->move(10, 240);
    parent.show();
    // Focus is given only within the active window; without this the focusWidget checks below
    // could not hold.
    QApplication::setActiveWindow(&parent);
    Settle();
    grid->OnLButtonUp(0, 0, 0);

    // Qt delivers Shift+Tab as its own key, Key_Backtab, together with the Shift modifier.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* reached;
    } cases[] = {{Qt::Key_Tab, Qt::NoModifier, after}, {Qt::Key_Backtab, Qt::ShiftModifier, before}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        ASSERT_TRUE(grid->SetFocusDataCell(1, 2));
        auto* editor = dynamic_cast<CQTXEditCtrl*>(grid->GetCellCtrl(1, 2));
        ASSERT_NE(editor, nullptr);
        editor->setFocus(Qt::OtherFocusReason);
        // Makes sure that the key really starts in the editor, since the second half of the loop
        // covers the start from the grid.
        ASSERT_EQ(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, c.key, c.modifiers);
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), c.reached);

        // The same key from the grid must reach the same neighbour, so an editor left in the tab
        // chain would show up here.
        grid->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid, c.key, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), c.reached);
    }
}
