// The grid engine without a window: geometry and hit tests, scrolling, focus and block
// selection by keyboard and mouse, the edit protocol and the notifications.

#include "GridTestSupport.h"

#include <gtest/gtest.h>

namespace {

// ---- Geometry and hit tests ----

TEST(QtxGridGeometry, DefaultMetricsFollowTheCellFont)
{
    TestGrid grid;
    EXPECT_EQ(grid.GetRowHeight(), 16);        // max(3, 13 / 4) + 13
    EXPECT_EQ(grid.GetHeaderHeight(), 16);     // the header font is the cell font
    EXPECT_EQ(grid.GetFixedColumnWidth(), 8);  // half the row height
    // The total includes the row-header column: 8 + 200 = 208 pixels, which is also the right edge
    // of the last column in the hit tests.
    EXPECT_EQ(grid.GetTotalColumnsWidth(), 8 + 4 * 50);
}

// One content point with the column and row it must hit. Both results are absolute, so 0 is the
// first header column or row.
struct HitCase {
    const char* name;
    int fixedRows;
    int fixedColumns;
    int scrollY;   // content pixels, set through the vertical bar's code
    int x;         // content x for GetColumnAt
    int expectedColumn;
    int y;         // content y for GetRowAt
    // Passed to GetRowAt: true lets a point below the last row give the row number after it, false
    // holds the result at the last row.
    bool pastEnd;
    int expectedRow;
};

class QtxGridHitTest : public ::testing::TestWithParam<HitCase> {};

// The column and row lookups are independent, so each table row tests one x and one y that need
// not belong together.
TEST_P(QtxGridHitTest, ColumnAndRowAtContentPoint)
{
    const HitCase& c = GetParam();
    TestGrid grid(4, 20);
    grid.SetFixedCounts(c.fixedRows, c.fixedColumns);
    if (c.scrollY)
        grid.HandleScrollCode(0xFF | (SB_THUMBTRACK << 8), c.scrollY, TRUE);
    EXPECT_EQ(grid.GetColumnAt(c.x), c.expectedColumn);
    EXPECT_EQ(grid.GetRowAt(c.y, c.pastEnd), c.expectedRow);
}

// Columns own their right edge and rows their top edge: x 9 to 58 is column 1, y 16 to 31 is row
// 1. Row 20 ends at 335, so 336 gives 21 with pastEnd. A point right of the columns gives 5, one
// more than the last, whatever pastEnd says.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridHitTest,
    ::testing::Values(
        // one header row and one row-header column of 8 pixels; columns 50 wide
        HitCase{"rowHeaderEdge", 1, 1, 0, 8, 0, 0, false, 0},
        HitCase{"firstDataColumn", 1, 1, 0, 9, 1, 16, false, 1},
        HitCase{"columnBorderBelongsLeft", 1, 1, 0, 58, 1, 31, false, 1},
        HitCase{"nextColumn", 1, 1, 0, 59, 2, 32, false, 2},
        HitCase{"lastColumnRightEdge", 1, 1, 0, 208, 4, 335, false, 20},
        HitCase{"pastTheColumns", 1, 1, 0, 209, 5, 336, true, 21},
        HitCase{"pastTheRowsClamped", 1, 1, 0, 500, 5, 5000, false, 20},
        // two header rows: the header band holds rows 0 and 1
        HitCase{"secondHeaderRow", 2, 1, 0, 60, 2, 20, false, 1},
        HitCase{"firstRowBelowTwoHeaders", 2, 1, 0, 60, 2, 32, false, 2},
        // two row-header columns of 8 pixels each
        HitCase{"secondRowHeaderColumn", 1, 2, 0, 12, 1, 40, false, 2},
        HitCase{"firstDataColumnAfterTwo", 1, 2, 0, 17, 2, 40, false, 2}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST(QtxGridGeometry, CellClientRectanglesOverlapByOnePixelAndScroll)
{
    TestGrid grid(4, 20);
    // Column 1 covers x 8 to 58 and row 1 covers y 16 to 32; the rectangle begins one pixel
    // earlier on both axes. Its neighbour therefore starts at 57 while this one ends at 58, and
    // the two share a one-pixel border.
    EXPECT_EQ(grid.GetCellClientRect(1, 1), (RECT{7, 15, 58, 32}));
    EXPECT_EQ(grid.GetCellClientRect(2, 1), (RECT{57, 15, 108, 32}));
    EXPECT_EQ(grid.GetCellClientRect(0, 1), (RECT{-1, 15, 8, 32}));   // row headers do not scroll
    EXPECT_EQ(grid.GetCellClientRect(1, 0), (RECT{7, -1, 58, 16}));   // header row
    grid.HandleScrollCode(0xFF | (SB_THUMBTRACK << 8), 32, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, 32);
    // After 32 pixels, which is two rows, row 3 sits exactly where row 1 was.
    EXPECT_EQ(grid.GetCellClientRect(1, 3), (RECT{7, 15, 58, 32}));
    EXPECT_EQ(grid.GetCellClientRect(1, 0), (RECT{7, -1, 58, 16}));   // headers stay
    EXPECT_EQ(grid.GetCellClientRect(0, 3), (RECT{-1, 15, 8, 32}));
}

// The argument is the client x plus one. The border of data column 0 at 58 is still hit two pixels
// further right, at 60, but no longer at 61.
TEST(QtxGridGeometry, ColumnBorderHitsAreUsableOnlyForDataColumns)
{
    TestGrid grid(4, 20);
    EXPECT_TRUE(grid.HitColumnBorder(58));   // right edge of data column 0, in client x + 1
    EXPECT_TRUE(grid.HitColumnBorder(60));
    EXPECT_FALSE(grid.HitColumnBorder(61));
    EXPECT_FALSE(grid.HitColumnBorder(8));   // the row-header border needs the fixed-width style
    // The style field is read on each hit test, so the change works on a grid that has already
    // been laid out.
    grid.style = QTXGS_FIXEDROWHEADERWIDTH;
    EXPECT_TRUE(grid.HitColumnBorder(8));
}

// A table taller than 32767 pixels gets a bar in scaled units. Here the scale is 40015 / 32767 +
// 1, about 2.22, which puts the end of the bar near 18000.
TEST(QtxGridScroll, TallTablesScaleTheBarBelow32768)
{
    TestGrid grid(4, 2500);   // 16 + 2500 * 16 - 1 = 40015 pixels
    EXPECT_EQ(grid.GetTotalSize().cy, 40015);
    EXPECT_NEAR(grid.GetYScale(), 40015.0 / 32767.0 + 1.0, 1e-4);
    EXPECT_TRUE(grid.vShown);
    EXPECT_LT(grid.vMax, 32768);
    EXPECT_GT(grid.vMax, 17000);
    grid.HandleScrollCode(0xFF | (SB_THUMBTRACK << 8), 1000, TRUE);
    // Bar position 1000 stands for about 2221 content pixels. The tolerance of one allows for
    // rounding to whole pixels, here and on the way back to the bar position.
    EXPECT_NEAR(grid.GetScrollOffset().y, 1000 * grid.GetYScale(), 1.0);
    EXPECT_NEAR(grid.vPos, 1000, 1);
}

TEST(QtxGridScroll, BarsFollowTheContent)
{
    // Three rows and a header take 63 pixels, and the columns 208 of the 400 available, so neither
    // bar is needed.
    TestGrid grid(4, 3);
    EXPECT_FALSE(grid.vShown);
    EXPECT_FALSE(grid.hShown);
    // SetRows brings the bars up to date by itself; the width changes below are followed by an
    // explicit RecalcLayout before the bars are checked.
    grid.SetRows(50);
    EXPECT_TRUE(grid.vShown);
    EXPECT_FALSE(grid.hShown);
    for (int c = 0; c < 4; ++c)
        grid.SetColumnWidth(c, -1, 150);
    grid.RecalcLayout();
    EXPECT_TRUE(grid.hShown);
    // The columns now need 8 + 4 * 150 = 608 pixels. The page width leaves out the 17 pixels that
    // the vertical bar takes from the client area.
    EXPECT_EQ(grid.GetPageSize().cx, 400 - 17);
}

// One scroll code sent to a grid of 100 rows, with the vertical offset before and after it in
// pixels.
struct ScrollCase {
    const char* name;
    bool rowMode;
    UINT code;   // packed: low byte horizontal, high byte vertical
    // Used by the thumb codes: a row number in row mode, otherwise a position on the bar.
    int pos;
    int startY;
    int expectedY;
};

class QtxGridScrollCodes : public ::testing::TestWithParam<ScrollCase> {};

// Moves to the start offset with a thumb code, then sends the code under test and compares the
// offset.
TEST_P(QtxGridScrollCodes, VerticalTargets)
{
    const ScrollCase& c = GetParam();
    TestGrid grid(4, 100);
    grid.height = 170;
    grid.SetScrollByRows(c.rowMode);
    grid.RecalcLayout();
    // In row mode the thumb position counts rows, so the pixel offset is divided by the row height
    // of 16 first.
    if (c.startY)
        grid.HandleScrollCode(0xFF | (SB_THUMBTRACK << 8), c.rowMode ? c.startY / 16 : c.startY, TRUE);
    grid.HandleScrollCode(c.code, c.pos, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, c.expectedY);
}

// Packs a vertical code with 0xFF as "no horizontal action": V(SB_LINEDOWN) is 0x01FF.
constexpr UINT V(UINT code) { return 0xFF | (code << 8); }

// A pixel-mode page is the client height less the header, 170 - 16 = 154, so paging up from 400
// ends at 246. The pixel-mode bottom aligns the end of the content with the client, at 1446. In
// row mode the last row may scroll up to the header, which gives 99 * 16 = 1584 and is also the
// limit for a thumb position of 500.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridScrollCodes,
    ::testing::Values(
        ScrollCase{"lineDown", false, V(SB_LINEDOWN), 0, 0, 16},
        ScrollCase{"lineUpAtTop", false, V(SB_LINEUP), 0, 0, 0},
        ScrollCase{"pageDown", false, V(SB_PAGEDOWN), 0, 0, 170 - 16},
        ScrollCase{"pageUpMovesTheSameDistance", false, V(SB_PAGEUP), 0, 400, 400 - (170 - 16)},
        ScrollCase{"bottom", false, V(SB_BOTTOM), 0, 0, 16 + 1600 - 1 - 170 + 1},
        ScrollCase{"rowModeLine", true, V(SB_LINEDOWN), 0, 0, 16},
        ScrollCase{"rowModePageIsFiveRows", true, V(SB_PAGEDOWN), 0, 0, 80},
        ScrollCase{"rowModeThumb", true, V(SB_THUMBTRACK), 10, 0, 160},
        ScrollCase{"rowModeBottomIsLastRow", true, V(SB_BOTTOM), 0, 0, 99 * 16},
        ScrollCase{"rowModeThumbClamped", true, V(SB_THUMBTRACK), 500, 0, 99 * 16},
        ScrollCase{"horizontalCodeLeavesY", false, SB_LINERIGHT | 0xFF00, 0, 32, 32}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// ---- Keyboard ----

struct KeyCase {
    const char* name;
    UINT style;
    POINT start;   // absolute
    // A virtual key code, passed to OnKeyDown directly, so the message routing before it is not
    // part of these cases.
    UINT key;
    bool shift;
    bool ctrl;
    POINT focus;   // expected focus
    // The expected selection in absolute coordinates with both corners included; after a plain
    // move it is just the focus cell.
    GRID_BLOCK block;
    // What OnKeyDown returns. TRUE does not mean that something moved: an arrow key at the edge of
    // the table is handled too.
    BOOL handled;
};

class QtxGridKeys : public ::testing::TestWithParam<KeyCase> {};

// Puts the focus on the start cell, presses one key, and checks the return value, the focus and
// the selected block together.
TEST_P(QtxGridKeys, MoveFocusAndSelection)
{
    const KeyCase& c = GetParam();
    TestGrid grid(4, 100, c.style);
    grid.height = 170;   // a page of ten rows
    grid.RecalcLayout();
    ASSERT_TRUE(grid.SetFocusCell(c.start.x, c.start.y));
    // The test grid answers questions about Shift and Ctrl from these two fields, so they must be
    // set before the key is sent.
    grid.shift = c.shift;
    grid.ctrl = c.ctrl;
    EXPECT_EQ(grid.OnKeyDown(c.key, 1, 0), c.handled);
    EXPECT_EQ(grid.GetFocusCell(), c.focus);
    EXPECT_EQ(grid.GetSelectedBlock(), c.block);
}

// The block holding a single cell: the order is column, row, column, row, and both ends are
// included.
GRID_BLOCK Cell(int c, int r) { return GRID_BLOCK{c, r, c, r}; }

// A page moves nine rows, from 50 to 59 or 41, and stops at row 1 or 100. Home and End stay among
// the data columns 1 to 4. Shift with an arrow extends the block, leaving the focus where it is,
// only with QTXGS_MULTISELECT; otherwise it moves like the plain arrow. Tab returns FALSE, so the
// caller can still use it to leave the grid.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridKeys,
    ::testing::Values(
        KeyCase{"pageDownNearTheEndGoesToTheLastRow", 0, {1, 96}, VK_NEXT, false, false, {1, 100}, Cell(1, 100), TRUE},
        KeyCase{"pageDown", 0, {1, 50}, VK_NEXT, false, false, {1, 59}, Cell(1, 59), TRUE},
        KeyCase{"pageUp", 0, {1, 50}, VK_PRIOR, false, false, {1, 41}, Cell(1, 41), TRUE},
        KeyCase{"pageUpNearTheTop", 0, {2, 5}, VK_PRIOR, false, false, {2, 1}, Cell(2, 1), TRUE},
        KeyCase{"ctrlPageDown", 0, {1, 5}, VK_NEXT, false, true, {1, 100}, Cell(1, 100), TRUE},
        KeyCase{"ctrlPageUp", 0, {3, 50}, VK_PRIOR, false, true, {3, 1}, Cell(3, 1), TRUE},
        KeyCase{"home", 0, {3, 10}, VK_HOME, false, false, {1, 10}, Cell(1, 10), TRUE},
        KeyCase{"end", 0, {2, 10}, VK_END, false, false, {4, 10}, Cell(4, 10), TRUE},
        KeyCase{"rightAtTheLastColumnStays", 0, {4, 10}, VK_RIGHT, false, false, {4, 10}, Cell(4, 10), TRUE},
        KeyCase{"upAtTheFirstRowStays", 0, {1, 1}, VK_UP, false, false, {1, 1}, Cell(1, 1), TRUE},
        KeyCase{"down", 0, {2, 10}, VK_DOWN, false, false, {2, 11}, Cell(2, 11), TRUE},
        KeyCase{"shiftDownWithoutMultiSelectMoves", 0, {2, 10}, VK_DOWN, true, false, {2, 11}, Cell(2, 11), TRUE},
        KeyCase{"shiftDownSelects", QTXGS_MULTISELECT, {2, 10}, VK_DOWN, true, false, {2, 10}, GRID_BLOCK{2, 10, 2, 11}, TRUE},
        KeyCase{"shiftLeftSelects", QTXGS_MULTISELECT, {2, 10}, VK_LEFT, true, false, {2, 10}, GRID_BLOCK{1, 10, 2, 10}, TRUE},
        KeyCase{"returnMovesDown", 0, {2, 10}, VK_RETURN, false, false, {2, 11}, Cell(2, 11), TRUE},
        KeyCase{"returnOnTheLastRowStays", 0, {2, 100}, VK_RETURN, false, false, {2, 100}, Cell(2, 100), TRUE},
        KeyCase{"tabIsNotHandled", 0, {2, 10}, VK_TAB, false, false, {2, 10}, Cell(2, 10), FALSE},
        KeyCase{"shiftItselfIsHandled", 0, {2, 10}, VK_SHIFT, true, false, {2, 10}, Cell(2, 10), TRUE}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The focus cell is the fixed corner of the block, and Shift with an arrow moves the opposite
// corner, which GetSelectionAnchor returns.
TEST(QtxGridKeysSelection, ShiftArrowsGrowAndShrinkTheBlock)
{
    TestGrid grid(4, 100, QTXGS_MULTISELECT);
    ASSERT_TRUE(grid.SetFocusCell(2, 10));
    grid.shift = true;
    grid.OnKeyDown(VK_DOWN, 1, 0);
    grid.OnKeyDown(VK_DOWN, 1, 0);
    grid.OnKeyDown(VK_RIGHT, 1, 0);
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{2, 10, 3, 12}));
    // Two steps down and one right from (2, 10) bring the moving corner to (3, 12).
    EXPECT_EQ(grid.GetSelectionAnchor(), (POINT{3, 12}));
    grid.OnKeyDown(VK_UP, 1, 0);
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{2, 10, 3, 11}));
    grid.OnKeyDown(VK_UP, 1, 0);
    // The moving corner goes from row 11 to 10 and then 9. The block is always reported with its
    // smaller row first, so it becomes rows 9 to 10.
    grid.OnKeyDown(VK_UP, 1, 0);   // past the focus cell: the block turns upwards
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{2, 9, 3, 10}));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 10}));
    EXPECT_GE(grid.parent.count(WM_QTXGRID_SELCHANGED), 5);
    grid.shift = false;
    // The move starts from the focus cell at row 10, not from the moving corner at row 9, and so
    // ends on row 11.
    grid.OnKeyDown(VK_DOWN, 1, 0);   // a plain move collapses the block
    EXPECT_EQ(grid.GetSelectedBlock(), Cell(2, 11));
}

TEST(QtxGridKeysRouting, ControlTabBecomesAnArrowAndEditorsOnlyPassTabAndReturn)
{
    TestGrid grid(4, 20);
    ASSERT_TRUE(grid.SetFocusCell(2, 5));
    // Any window handle other than the grid's own makes the message count as coming from an
    // editor.
    GRID_MSG fromEditor{reinterpret_cast<HWND>(0x99), WM_KEYDOWN, VK_DOWN, 1};
    EXPECT_FALSE(grid.PreTranslateKeyMessage(fromEditor));   // the editor keeps it
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 5}));
    // Return is taken from the editor and moves the focus down, the same as if it had been pressed
    // in the grid.
    GRID_MSG returnFromEditor{reinterpret_cast<HWND>(0x99), WM_KEYDOWN, VK_RETURN, 1};
    EXPECT_TRUE(grid.PreTranslateKeyMessage(returnFromEditor));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 6}));
    GRID_MSG toGrid{grid.GetGridHandle(), WM_KEYDOWN, VK_DOWN, 1};
    EXPECT_TRUE(grid.PreTranslateKeyMessage(toGrid));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 7}));
    grid.ctrl = true;
    GRID_MSG ctrlTab{grid.GetGridHandle(), WM_KEYDOWN, VK_TAB | 0x10000, 1};
    // The result is FALSE because the message is only rewritten in place: the caller goes on to
    // deliver it, now as an arrow key. The bits above the key code, here 0x10000, survive the
    // change.
    EXPECT_FALSE(grid.PreTranslateKeyMessage(ctrlTab));
    EXPECT_EQ(ctrlTab.wParam, WPARAM(VK_DOWN | 0x10000));
    // Ctrl is still set from above, so this is Ctrl+Shift+Tab, which turns into the opposite
    // arrow.
    grid.shift = true;
    GRID_MSG ctrlShiftTab{grid.GetGridHandle(), WM_KEYDOWN, VK_TAB, 1};
    grid.PreTranslateKeyMessage(ctrlShiftTab);
    EXPECT_EQ(ctrlShiftTab.wParam, WPARAM(VK_UP));
}

// ---- Focus, scrolling into view ----

TEST(QtxGridFocus, EmptyGridRefusesEveryCell)
{
    // A grid without rows and one without columns both refuse the focus, whether the cell is given
    // in absolute or in data coordinates.
    TestGrid grid(4, 0);
    EXPECT_FALSE(grid.SetFocusCell(1, 1));
    EXPECT_FALSE(grid.SetFocusDataCell(0, 0));
    EXPECT_FALSE(grid.OnLButtonDown(MK_LBUTTON, 30, 30));   // below the (no) rows
    TestGrid noColumns(0, 10);
    EXPECT_FALSE(noColumns.SetFocusCell(1, 1));
    // A refused move on an empty grid must stay silent, or the parent would hear of a focus cell
    // that does not exist.
    EXPECT_EQ(noColumns.parent.count(WM_QTXGRID_FOCUSCHANGED), 0);
}

TEST(QtxGridFocus, MovingBelowTheViewScrollsTheRowIn)
{
    // Scrolling into view moves no further than needed: a row below the view lands at the bottom
    // edge, a row above it directly under the header.
    TestGrid grid(4, 100);
    grid.height = 170;
    grid.RecalcLayout();
    ASSERT_TRUE(grid.SetFocusDataCell(0, 20));
    // row 20's bottom (content 16 + 21 * 16) aligned with the client's bottom edge
    EXPECT_EQ(grid.GetScrollOffset().y, 16 + 21 * 16 - 170);
    ASSERT_TRUE(grid.SetFocusDataCell(0, 2));
    EXPECT_EQ(grid.GetScrollOffset().y, 2 * 16);   // the row's top under the header
    // One message for each of the two moves; the scrolling they cause adds none.
    EXPECT_EQ(grid.parent.count(WM_QTXGRID_FOCUSCHANGED), 2);
    EXPECT_EQ(grid.parent.last(WM_QTXGRID_FOCUSCHANGED)->wParam, WPARAM(0x4711));
}

TEST(QtxGridFocus, RowModeStepsAndJumpsFarRows)
{
    TestGrid grid(4, 10000);
    grid.height = 170;
    grid.SetScrollByRows(TRUE);
    grid.RecalcLayout();
    ASSERT_TRUE(grid.SetFocusDataCell(0, 12));
    // The bottom of data row 12 is at 16 + 13 * 16 = 224, which is 54 pixels below the client.
    // That is more than three rows, so the view moves by four.
    EXPECT_EQ(grid.vPos, 4);   // row 12's bottom just inside the client area
    EXPECT_EQ(grid.GetScrollOffset().y, 4 * 16);
    ASSERT_TRUE(grid.SetFocusDataCell(0, 9000));   // far beyond 100000 pixels
    // For so distant a row the grid does not step until the row just fits at the bottom; it puts
    // the row at the top of the view.
    EXPECT_EQ(grid.vPos, 9000);
    ASSERT_TRUE(grid.SetFocusDataCell(0, 8990));   // above the view
    EXPECT_EQ(grid.vPos, 8990);
}

// ---- The edit protocol ----

struct EditCase {
    // One way an edit can end. The first four values after the name set up the editor, the grid's
    // answer and the call; the rest is the expected outcome.
    const char* name;
    bool modified;
    bool valid;
    // Whether the grid takes the value when the editor hands it over, as opposed to valid, which
    // is the editor's own check before that.
    bool accept;
    BOOL force;
    BOOL result;
    bool hidden;
    bool reset;
    // Counts the attempts to store a value, so a refused one is included.
    int commits;
};

class QtxGridEditProtocol : public ::testing::TestWithParam<EditCase> {};

// Opens data cell (1, 2), prepares the editor and the grid as the case says, and ends the edit
// once.
TEST_P(QtxGridEditProtocol, EndEdit)
{
    const EditCase& c = GetParam();
    TestGrid grid(4, 20);
    ASSERT_TRUE(grid.SetFocusDataCell(1, 2));
    FakeEditor* editor = grid.EditorOf(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->value, QStringLiteral("r2c1"));
    EXPECT_TRUE(editor->active);
    if (c.modified)
        editor->Type(QStringLiteral("new"));
    editor->valid = c.valid;
    grid.accept = c.accept;
    // Opening the cell may already have hidden or reset the editor, so only the growth of the
    // counters from here on belongs to EndEdit.
    const int hides = editor->hides;
    const int resets = editor->resets;
    EXPECT_EQ(grid.EndEdit(c.force), c.result);
    EXPECT_EQ(editor->hides > hides, c.hidden);
    EXPECT_EQ(editor->resets > resets, c.reset);
    EXPECT_EQ(grid.commits, c.commits);
    // The cell holds the new text exactly when a commit was tried and accepted; in the other cases
    // it must be untouched.
    EXPECT_EQ(grid.cells[2][1] == QStringLiteral("new"), c.commits == 1 && c.accept);
}

// An unmodified edit just closes. A failed check stops before any commit, a refusal comes after
// one. Forcing does not turn either failure into success: EndEdit still returns FALSE, but the
// editor is hidden and reset, and the typed text is given up.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridEditProtocol,
    ::testing::Values(EditCase{"unmodified", false, true, true, FALSE, TRUE, true, false, 0},
                      EditCase{"committed", true, true, true, FALSE, TRUE, true, true, 1},
                      EditCase{"refusedStaysOpen", true, true, false, FALSE, FALSE, false, false, 1},
                      EditCase{"refusedForcedIsReset", true, true, false, TRUE, FALSE, true, true, 1},
                      EditCase{"invalidStaysOpen", true, false, true, FALSE, FALSE, false, false, 0},
                      EditCase{"invalidForcedIsReset", true, false, true, TRUE, FALSE, true, true, 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(QtxGridEdit, CommitSendsCellChangedWithDataCoordinates)
{
    TestGrid grid(4, 20);
    ASSERT_TRUE(grid.SetFocusDataCell(1, 2));
    grid.EditorOf(1)->Type(QStringLiteral("changed"));
    // Moving the focus ends the running edit first, so no explicit EndEdit is needed to store the
    // text.
    ASSERT_TRUE(grid.SetFocusDataCell(1, 3));
    const RecordedMessage* m = grid.parent.last(WM_QTXGRID_CELLCHANGED);
    ASSERT_NE(m, nullptr);
    // wParam carries the data column and lParam the data row, while the focus and block functions
    // count the headers.
    EXPECT_EQ(m->wParam, WPARAM(1));
    EXPECT_EQ(m->lParam, LPARAM(2));
    EXPECT_EQ(grid.cells[2][1], QStringLiteral("changed"));
    // Both rows of column 1 use the same editor, so the old text must be stored before the new
    // cell is loaded into it.
    EXPECT_EQ(grid.EditorOf(1)->value, QStringLiteral("r3c1"));   // loaded with the new cell
}

// A value that the grid refuses blocks every way of leaving the cell tried here, until the grid
// accepts it.
TEST(QtxGridEdit, RefusedValueKeepsTheFocusAndReportsFailure)
{
    TestGrid grid(4, 20);
    ASSERT_TRUE(grid.SetFocusDataCell(1, 2));
    FakeEditor* editor = grid.EditorOf(1);
    editor->Type(QStringLiteral("bad"));
    grid.accept = false;
    const int focusMessages = grid.parent.count(WM_QTXGRID_FOCUSCHANGED);
    EXPECT_FALSE(grid.SetFocusDataCell(2, 5));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 3}));
    EXPECT_TRUE(editor->active);
    EXPECT_EQ(editor->value, QStringLiteral("bad"));
    // A focus message is sent even though the focus stays, so a listener cannot take the message
    // as proof of a move.
    EXPECT_EQ(grid.parent.count(WM_QTXGRID_FOCUSCHANGED), focusMessages + 1);
    // A click elsewhere neither moves the focus nor forwards the click to the old editor.
    EXPECT_TRUE(grid.OnLButtonDown(MK_LBUTTON, 120, 100));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 3}));
    EXPECT_TRUE(editor->clicks.empty());
    // The typed text was kept through both failed attempts, so the same move now commits it
    // without further input.
    grid.accept = true;
    EXPECT_TRUE(grid.SetFocusDataCell(2, 5));
    EXPECT_EQ(grid.cells[2][1], QStringLiteral("bad"));
}

TEST(QtxGridEdit, ClickOnACellForwardsTheCellRelativePoint)
{
    TestGrid grid(4, 20);
    grid.OnLButtonUp(0, 0, 0);   // the release swallowed after the row count was set
    ASSERT_TRUE(grid.OnLButtonDown(MK_LBUTTON, 70, 50));   // column 2, row 3
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 3}));
    FakeEditor* editor = grid.EditorOf(1);
    ASSERT_EQ(editor->clicks.size(), 1u);
    // cell (2, 3) starts at client (57, 47); the point given is client + 1
    EXPECT_EQ(editor->clicks[0].x, 71 - 58);
    EXPECT_EQ(editor->clicks[0].y, 51 - 48);
    // The editor begins at the left and top of the cell rectangle but ends one pixel short of its
    // right and bottom, which are 108 and 64.
    EXPECT_EQ(editor->shown, (RECT{57, 47, 107, 63}));
}

// ---- Mouse ----

TEST(QtxGridMouse, DragSelectsABlockAndShiftClickExtendsIt)
{
    // The press sets the focus cell, the drag stretches the block from it, and the release ends
    // the drag with the focus still on the first cell.
    TestGrid grid(4, 20, QTXGS_MULTISELECT);
    grid.OnLButtonUp(0, 0, 0);
    grid.OnLButtonDown(MK_LBUTTON, 70, 50);           // (2, 3)
    grid.OnMouseMove(MK_LBUTTON, 180, 100);           // (4, 6)
    grid.OnLButtonUp(0, 180, 100);
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{2, 3, 4, 6}));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{2, 3}));
    int c0, c1, r0, r1;
    // GetSelection returns data coordinates, first both columns and then both rows, so absolute
    // (2, 3) to (4, 6) becomes columns 1 to 3 and rows 2 to 5.
    grid.GetSelection(c0, c1, r0, r1);
    EXPECT_EQ(c0, 1);
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(r0, 2);
    EXPECT_EQ(r1, 5);
    // Shift extends from the focus cell (2, 3) and not from the old block, so the columns and rows
    // dragged over before are dropped.
    grid.OnLButtonDown(MK_LBUTTON | MK_SHIFT, 20, 40);   // (1, 2): the block turns
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{1, 2, 2, 3}));
}

// With multiple selection the click selects all data rows of the column; without it the focus goes
// to the column's first data row.
TEST(QtxGridMouse, HeaderClickSelectsTheColumnOrMovesTheFocus)
{
    TestGrid multi(4, 20, QTXGS_MULTISELECT);
    multi.OnLButtonUp(0, 0, 0);
    multi.OnLButtonDown(MK_LBUTTON, 70, 5);
    EXPECT_EQ(multi.GetSelectedBlock(), (GRID_BLOCK{2, 1, 2, 20}));
    EXPECT_EQ(multi.GetPressedHeader(), (POINT{2, 0}));
    multi.OnLButtonUp(0, 70, 5);
    EXPECT_EQ(multi.GetPressedHeader(), (POINT{-1, -1}));
    ASSERT_EQ(multi.released.size(), 1u);
    // The release is reported with the data column, 1, while GetPressedHeader gave the absolute
    // one, 2.
    EXPECT_EQ(multi.released[0], (POINT{1, 0}));

    TestGrid single(4, 20);
    single.OnLButtonUp(0, 0, 0);
    single.OnLButtonDown(MK_LBUTTON, 120, 5);
    EXPECT_EQ(single.GetFocusCell(), (POINT{3, 1}));
    EXPECT_EQ(single.GetSelectedBlock(), Cell(3, 1));
}

// A press on a header counts only if the mouse stays on that header cell: leaving it cancels the
// press, and the later release reports nothing.
TEST(QtxGridMouse, LeavingAPressedHeaderReleasesItWithoutTheSlot)
{
    TestGrid grid(4, 20);
    grid.OnLButtonUp(0, 0, 0);
    grid.OnLButtonDown(MK_LBUTTON, 70, 5);
    grid.OnMouseMove(MK_LBUTTON, 120, 5);   // the next header cell
    EXPECT_EQ(grid.GetPressedHeader(), (POINT{-1, -1}));
    grid.OnLButtonUp(0, 120, 5);
    EXPECT_TRUE(grid.released.empty());
}

TEST(QtxGridMouse, HeaderClickWithTwoHeaderRowsDoesNothing)
{
    TestGrid grid(4, 20, QTXGS_MULTISELECT);
    grid.SetFixedCounts(2, 1);
    ASSERT_TRUE(grid.SetFocusCell(1, 4));
    const GRID_BLOCK before = grid.GetSelectedBlock();
    // The header handler is called directly, so the test does not depend on which of the two
    // header rows a click would hit.
    grid.OnColumnHeaderClick(2, 0);
    EXPECT_EQ(grid.GetSelectedBlock(), before);
    EXPECT_EQ(grid.GetFocusCell(), (POINT{1, 4}));
}

TEST(QtxGridMouse, CornerEndsTheEditAndSelectsAllOnlyWithMultiSelect)
{
    for (UINT style : {0u, QTXGS_MULTISELECT}) {
        TestGrid grid(4, 20, style);
        grid.OnLButtonUp(0, 0, 0);
        ASSERT_TRUE(grid.SetFocusDataCell(1, 1));
        grid.EditorOf(1)->Type(QStringLiteral("typed"));
        // A point in the corner cell, where the row-header column and the header row meet.
        grid.OnLButtonDown(MK_LBUTTON, 2, 2);
        EXPECT_TRUE(grid.IsCornerPressed());
        // The typed text is stored with either style, before any selection is made.
        EXPECT_EQ(grid.cells[1][1], QStringLiteral("typed"));
        if (style)
            EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{1, 1, 4, 20}));
        else
            EXPECT_EQ(grid.GetSelectedBlock(), Cell(2, 2));
        grid.OnLButtonUp(0, 2, 2);
        EXPECT_FALSE(grid.IsCornerPressed());
    }
}

TEST(QtxGridMouse, ColumnResizeByDraggingTheHeaderBorder)
{
    TestGrid grid(4, 20);
    grid.OnLButtonUp(0, 0, 0);
    // The hit test adds one to the client x, so 57 is tested as 58, the right border of data
    // column 0.
    EXPECT_TRUE(grid.OnSetCursor(HTCLIENT, POINT{57, 5}));   // column 0's right border
    EXPECT_TRUE(grid.resizeCursor);
    grid.OnLButtonDown(MK_LBUTTON, 57, 5);
    EXPECT_TRUE(grid.IsResizing());
    EXPECT_EQ(grid.trackingX, 57);
    grid.OnMouseMove(MK_LBUTTON, 80, 5);
    EXPECT_EQ(grid.trackingX, 80);
    EXPECT_EQ(grid.GetColumnWidth(0), 50);   // applied only at the end
    grid.OnLButtonUp(0, 80, 5);
    EXPECT_FALSE(grid.IsResizing());
    EXPECT_EQ(grid.trackingX, -1);
    // The new width runs from the column's left edge at 8 to the release point plus one: 80 + 1 -
    // 8 = 73.
    EXPECT_EQ(grid.GetColumnWidth(0), 81 - 8);
    ASSERT_EQ(grid.widthChanges.size(), 1u);
    // The notification holds the data column and its new width, and it is sent once, however far
    // the mouse was dragged.
    EXPECT_EQ(grid.widthChanges[0], (POINT{0, 73}));
    EXPECT_EQ(grid.parent.count(WM_QTXGRID_COLUMNRESIZED), 1);
    EXPECT_EQ(grid.parent.last(WM_QTXGRID_COLUMNRESIZED)->wParam, WPARAM(0x4712));
    EXPECT_EQ(grid.GetTotalColumnsWidth(), 8 + 73 + 150);
    EXPECT_FALSE(grid.OnSetCursor(HTCLIENT, POINT{100, 40}));   // below the header
}

TEST(QtxGridMouse, RowCountMakesTheGridIgnoreTheMouseUntilThePress)
{
    TestGrid grid(4, 20, QTXGS_MULTISELECT);
    // Setting an equal count sends no message but still makes the grid ignore the mouse.
    grid.SetRowCount(20, TRUE);   // the same count: nothing posted
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grid.parent.count(WM_QTXGRID_ROWCOUNT), 0);
    EXPECT_TRUE(grid.IsIgnoringMouse());
    const POINT focus = grid.GetFocusCell();
    // Without that state this move, with the button down, would stretch the block to cell (4, 6)
    // as the drag test shows.
    grid.OnMouseMove(MK_LBUTTON, 180, 100);
    EXPECT_EQ(grid.GetSelectedBlock(), Cell(focus.x, focus.y));
    grid.OnLButtonUp(0, 70, 5);
    EXPECT_FALSE(grid.IsIgnoringMouse());
    grid.SetRowCount(30, TRUE);
    // The row-count message is posted and not sent, so the queue must be emptied before the parent
    // has it.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(grid.parent.count(WM_QTXGRID_ROWCOUNT), 1);
    EXPECT_EQ(grid.parent.last(WM_QTXGRID_ROWCOUNT)->lParam, LPARAM(30));
    EXPECT_EQ(grid.parent.last(WM_QTXGRID_ROWCOUNT)->wParam, WPARAM(0x4712));
}

TEST(QtxGridMouse, ToolTipsShowClippedTextsOnly)
{
    TestGrid grid(4, 20);
    grid.EnableCellToolTips(TRUE);
    grid.cells[2][1] = QStringLiteral("a rather long cell text");
    grid.OnLButtonUp(0, 0, 0);
    grid.OnMouseMove(0, 70, 50);   // (2, 3): data row 2, column 1
    EXPECT_TRUE(grid.tipShown);
    EXPECT_EQ(grid.tipText, QStringLiteral("a rather long cell text"));
    // The tip appears at the left edge of the cell, five pixels below its bottom edge at 64.
    EXPECT_EQ(grid.tipAt, (POINT{57, 64 + 5}));
    grid.OnMouseMove(0, 70, 70);   // (2, 4): "r3c1" fits
    EXPECT_FALSE(grid.tipShown);
}

// ---- Wheel ----

struct WheelCase {
    // One wheel setting and scroll mode, with the distance that a single notch must cover.
    const char* name;
    bool rowMode;
    int wheelLines;   // -1: a page per notch
    int downBy;       // pixels one notch down moves
};

class QtxGridWheel : public ::testing::TestWithParam<WheelCase> {};

// A notch up must undo a notch down exactly, and a further notch up must go the same distance
// beyond the start.
TEST_P(QtxGridWheel, OneNotchMovesTheSameDistanceDownAndUp)
{
    const WheelCase& c = GetParam();
    TestGrid grid(4, 100);
    grid.height = 170;
    grid.SetScrollByRows(c.rowMode);
    grid.SetWheelLines(c.wheelLines);
    grid.RecalcLayout();
    // Row 20 and pixel 320 are the same place, far enough from both ends that no case is cut
    // short.
    grid.HandleScrollCode(V(SB_THUMBTRACK), c.rowMode ? 20 : 320, TRUE);
    const int start = grid.GetScrollOffset().y;
    grid.OnMouseWheel(0, -WHEEL_DELTA, POINT{}, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, start + c.downBy);
    grid.OnMouseWheel(0, WHEEL_DELTA, POINT{}, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, start);
    grid.OnMouseWheel(0, WHEEL_DELTA, POINT{}, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, start - c.downBy);
}

// A page per notch covers the full client height of 170 in pixel mode, more than the 154 of a page
// scroll code. In row mode it is the nine whole rows that fit below the header, 154 / 16 rounded
// down.
INSTANTIATE_TEST_SUITE_P(Table, QtxGridWheel,
                         ::testing::Values(WheelCase{"threeLines", false, 3, 48}, WheelCase{"oneLine", false, 1, 16},
                                           WheelCase{"pagePerNotch", false, -1, 170},
                                           WheelCase{"rowModeThreeRows", true, 3, 48},
                                           WheelCase{"rowModeOneRow", true, 1, 16},
                                           WheelCase{"rowModePage", true, -1, 9 * 16}),
                         [](const ::testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

TEST(QtxGridWheelEditor, TheWheelHidesTheEditorEvenWithoutScrolling)
{
    TestGrid grid(4, 3);
    ASSERT_FALSE(grid.vShown);
    ASSERT_TRUE(grid.SetFocusDataCell(0, 1));
    FakeEditor* editor = grid.EditorOf(0);
    ASSERT_TRUE(editor->active);
    // Three rows need no bar, so the wheel has nothing to scroll and returns FALSE, yet the editor
    // must be gone afterwards.
    EXPECT_FALSE(grid.OnMouseWheel(0, -WHEEL_DELTA, POINT{}, TRUE));
    EXPECT_FALSE(editor->active);
}

TEST(QtxGridWheelEditor, SmallDeltasAddUp)
{
    TestGrid grid(4, 100);
    grid.SetWheelLines(3);
    grid.RecalcLayout();
    // Three deltas of 40 make one full notch of 120, so they must add up to the same three lines,
    // 48 pixels, with nothing lost in between.
    for (int i = 0; i < 3; ++i)
        grid.OnMouseWheel(0, -40, POINT{}, TRUE);
    EXPECT_EQ(grid.GetScrollOffset().y, 48);
}

} // namespace
