// The column model: column order, fitting, row count, header-click sorting by a subclass,
// profile fonts and colours, and the text export.

#include "GridTestSupport.h"

#include "framework/core/Profile.h"
#include "tests/support/FailingFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Fills m_idList2, the list ApplyColumnOrder works from, with blank names. The old entries go
// first, so empty ids leave an empty list, which is the "empty" case of the table below.
void SetOrder(CQTXGrid& grid, const QList<uint32_t>& ids)
{
    grid.m_idList2.RemoveAll();
    for (uint32_t id : ids)
        grid.m_idList2.Add(id, QString());
}

QList<uint32_t> ColumnIds(CQTXGrid& grid)
{
    QList<uint32_t> ids;
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        ids.append(uint32_t(grid.GetColumnId(c)));
    return ids;
}

// One row of the table: the ids put into the list and the ids the columns must have afterwards.
// TestGrid numbers its columns 100 + c, so four columns start as 100, 101, 102, 103.
struct OrderCase {
    const char* name;
    QList<uint32_t> order;
    QList<uint32_t> expected;
};

class QtxGridColumnOrder : public ::testing::TestWithParam<OrderCase> {};

// Gives one column an editor before the order is applied, so a reordering has to carry the
// editor's pointer along with its column. The count at the end must be one: zero would mean a lost
// editor.
TEST_P(QtxGridColumnOrder, AppliesOnlyOrdersThatNameEveryColumnOnce)
{
    const OrderCase& c = GetParam();
    TestGrid grid(4, 5);
    ASSERT_TRUE(grid.SetFocusDataCell(0, 0));   // column 0 owns an editor
    ASSERT_NE(grid.EditorOf(0), nullptr);
    SetOrder(grid, c.order);
    grid.ApplyColumnOrder();
    EXPECT_EQ(ColumnIds(grid), c.expected);
    // Every editor belongs to one column only (the grid's destruction would otherwise free
    // one twice).
    int owners = 0;
    for (int col = 0; col < grid.GetColumnCount(); ++col)
        owners += grid.GetColumn(col).editor ? 1 : 0;
    EXPECT_EQ(owners, 1);
}

// An order is applied only if every column is still named once unknown ids and repeats are
// dropped. {101, 101, 100, 103, 102} loses its second 101 and is used; {100, 100, 101, 102} has
// four entries for four columns but names no 103, so the columns stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridColumnOrder,
    ::testing::Values(OrderCase{"permutation", {103, 100, 102, 101}, {103, 100, 102, 101}},
                      OrderCase{"missingIdLeavesTheOrder", {103, 100, 102}, {100, 101, 102, 103}},
                      OrderCase{"duplicateIdsAreCleaned", {101, 101, 100, 103, 102}, {101, 100, 103, 102}},
                      OrderCase{"duplicatesHidingAMissingId", {100, 100, 101, 102}, {100, 101, 102, 103}},
                      OrderCase{"unknownIdsAreDropped", {7, 102, 103, 100, 101, 9}, {102, 103, 100, 101}},
                      OrderCase{"empty", {}, {100, 101, 102, 103}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The argument 1 is the first column to be fitted: column 0 keeps its 50 pixels and the other four
// get equal shares. The expected 125 equals (520 - 20) / 4.
TEST(QtxGridColumns, FitColumnsToWidthSharesTheClientWidth)
{
    TestGrid grid(5, 3);
    grid.width = 520;
    grid.RecalcLayout();
    grid.FitColumnsToWidth(1);
    EXPECT_EQ(grid.GetColumnWidth(0), 50);
    for (int c = 1; c < 5; ++c)
        EXPECT_EQ(grid.GetColumnWidth(c), 125);
    grid.width = 20;
    grid.FitColumnsToWidth(1);
    EXPECT_EQ(grid.GetColumnWidth(1), 125);   // 20 pixels or less: nothing
}

// The calls build the order c, a, b: index 99 is past the end and becomes 1, and the later insert
// at 0 pushes both columns right. Column 2 is therefore b, with its id 7.
TEST(QtxGridColumns, EditorSettingsAndIds)
{
    TestGrid grid(0, 0);
    EXPECT_EQ(grid.AddColumn(40, QStringLiteral("a"), DT_LEFT, DT_CENTER), 0);
    EXPECT_EQ(grid.InsertColumn(99, 40, QStringLiteral("b"), DT_LEFT, DT_CENTER, 0, 0, 7), 1);
    EXPECT_EQ(grid.InsertColumn(0, 40, QStringLiteral("c"), DT_LEFT, DT_CENTER), 0);
    EXPECT_TRUE(grid.SetColumnEditor(0, 1, WS_CHILD | ES_CENTER));
    // Column c was given no id, neither on insertion nor with its editor, so the grid supplies
    // this one.
    EXPECT_EQ(grid.GetColumnId(0), 1900);
    EXPECT_TRUE(grid.SetColumnEditor(2, 4, WS_CHILD));
    EXPECT_EQ(grid.GetColumnId(2), 7);   // id 0 keeps a non-zero id
    EXPECT_EQ(grid.GetColumnId(-1), -1);
    EXPECT_EQ(grid.GetColumnWidth(-1), 0);
    EXPECT_THROW(grid.GetColumnWidth(3), std::invalid_argument);
    grid.SetRowCount(2, FALSE);
    grid.RecalcLayout();
    // A column gets its editor when it takes the focus, so the refusal below needs this step
    // first.
    ASSERT_TRUE(grid.SetFocusDataCell(0, 0));
    EXPECT_FALSE(grid.SetColumnEditor(0, 2, WS_CHILD));   // it owns an editor now
    ASSERT_TRUE(grid.SetFocusDataCell(2, 0));
    EXPECT_EQ(grid.GetColumn(2).editor, nullptr);         // kind 4: no editor
    grid.DeleteAllColumns();
    EXPECT_EQ(grid.GetColumnCount(), 0);
    // Cell coordinates count from the header, so (1, 1) is data cell (0, 0); the focus goes back
    // there though no column is left.
    EXPECT_EQ(grid.GetFocusCell(), (POINT{1, 1}));
}

// A subclass that sorts its rows when a header is clicked, as the workbench's grid does.
class SortingGrid : public TestGrid {
public:
    using TestGrid::TestGrid;
    // The direction comes from the old mark, before SetSortMark replaces it: a first click on a
    // column gives 0 (ascending), a second 1, a third 0 again. Rows with equal texts keep their
    // former order.
    void OnColumnHeaderClick(int column, int headerRow) override
    {
        CQTXGrid::OnColumnHeaderClick(column, headerRow);
        const int direction = GetSortColumn() == column && GetSortDirection() == 0 ? 1 : 0;
        std::stable_sort(cells.begin(), cells.end(), [&](const QStringList& a, const QStringList& b) {
            // Descending order swaps the operands instead of negating the ascending test: a
            // negated < would be true both ways for equal texts, which std::stable_sort does not
            // allow.
            return direction == 0 ? a[column] < b[column] : b[column] < a[column];
        });
        SetSortMark(column, 0, direction);
    }
};

// Columns are 50 pixels wide, so x = 70 falls in column 1. Its texts 2, 1, 4, 3 sort ascending and
// bring column 0 to d, b, c, a; the second press turns the order, so "4" comes first.
TEST(QtxGridSorting, HeaderClickLetsTheSubclassSortAndNotifies)
{
    SortingGrid grid(3, 4, QTXGS_MULTISELECT);
    grid.cells = {{"b", "2", "x"}, {"d", "1", "y"}, {"a", "4", "z"}, {"c", "3", "w"}};
    grid.OnLButtonUp(0, 0, 0);
    const int selections = grid.parent.count(WM_QTXGRID_SELCHANGED);
    grid.OnLButtonDown(MK_LBUTTON, 70, 5);   // header of data column 1
    grid.OnLButtonUp(0, 70, 5);
    EXPECT_EQ(grid.GetSortColumn(), 1);
    EXPECT_EQ(grid.GetSortDirection(), 0);
    EXPECT_EQ(grid.GetSortHeaderRow(), 0);
    QStringList column0;
    for (const QStringList& row : grid.cells)
        column0 << row[0];
    EXPECT_EQ(column0, (QStringList{"d", "b", "c", "a"}));   // rows kept whole
    // Data column 1 is cell column 2, and its four rows are cells 1 to 4 below the header: the
    // click selected the whole column.
    EXPECT_EQ(grid.GetSelectedBlock(), (GRID_BLOCK{2, 1, 2, 4}));
    EXPECT_GT(grid.parent.count(WM_QTXGRID_SELCHANGED), selections);
    grid.OnLButtonDown(MK_LBUTTON, 70, 5);
    EXPECT_EQ(grid.GetSortDirection(), 1);
    EXPECT_EQ(grid.cells[0][1], QStringLiteral("4"));

    // Without the multi-select style the header click moves the focus: x = 120 lies in data column
    // 2, which is cell column 3.
    SortingGrid single(3, 4);
    single.OnLButtonUp(0, 0, 0);
    single.OnLButtonDown(MK_LBUTTON, 120, 5);
    EXPECT_EQ(single.GetFocusCell().x, 3);
    EXPECT_GE(single.parent.count(WM_QTXGRID_FOCUSCHANGED), 1);
}

// ---- Profile: fonts and colours ----

class QtxGridProfileTest : public ::testing::Test {
protected:
    // Each test gets a profile file in a new folder, so keys written by one test cannot reach
    // another.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetAppProfilePath(m_dir.filePath(QStringLiteral("grid.ini")));
    }
    // Runs before m_dir is destroyed and deletes its folder, so the profile has let go of the file
    // by then.
    void TearDown() override { SetAppProfilePath(QString()); }

    // Builds a font record as the profile stores it, the size of one LOGFONTA.
    static QByteArray Font(LONG height, const char* face = "DejaVu Sans")
    {
        LOGFONTA lf;
        lf.lfHeight = height;
        lf.lfWeight = FW_NORMAL;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        QByteArray bytes(int(sizeof(LOGFONTA)), '\0');
        CopyRecordToBytes(lf, bytes.data());
        return bytes;
    }

    QTemporaryDir m_dir;
};

// Both grids have id 5 but load at different times: first only RowsFontDefault is stored and -16
// applies, then RowsFont5 exists and its -20 wins.
TEST_F(QtxGridProfileTest, CellFontComesFromTheGridKeyThenTheDefault)
{
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFontDefault"), Font(-16));
    {
        TestGrid grid(2, 3);
        grid.m_nGridId = 5;
        grid.LoadFonts();
        EXPECT_EQ(grid.GetCellFont().lfHeight, -16);
    }
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFont5"), Font(-20));
    TestGrid grid(2, 3);
    grid.m_nGridId = 5;
    grid.DeleteAllColumns();   // fonts are loaded again after a rebuild
    grid.AddColumn(50, QStringLiteral("a"), DT_LEFT, DT_LEFT);
    grid.UpdateFontsAndLayout();
    EXPECT_EQ(grid.GetCellFont().lfHeight, -20);
    // FakeHost measures 20 + 2 = 22 pixels for this font, and 22 / 4 = 5 is above the minimum of
    // 3, so a row is 27 high.
    EXPECT_EQ(grid.GetRowHeight(), std::max(3, 22 / 4) + 22);
    EXPECT_EQ(grid.GetHeaderHeight(), grid.GetRowHeight());
}

// A record too short (40 bytes) or with an extreme height (-5000) is dropped for RowsFontDefault.
// Grid 3's record is still used, with its -18; only the face name is cut to end in a zero.
TEST_F(QtxGridProfileTest, BrokenFontRecordsFallBack)
{
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFontDefault"), Font(-16));
    QByteArray shortRecord = Font(-30).left(40);
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFont1"), shortRecord);
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFont2"), Font(-5000));
    QByteArray noTerminator = Font(-18);
    // lfFaceName starts at byte 28, after five 4-byte and eight 1-byte fields; filling all of it
    // leaves no terminator.
    std::memset(noTerminator.data() + 28, 'A', LF_FACESIZE);
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("RowsFont3"), noTerminator);
    for (int id : {1, 2}) {
        TestGrid grid(2, 3);
        grid.m_nGridId = id;
        grid.LoadFonts();
        EXPECT_EQ(grid.GetCellFont().lfHeight, -16) << id;
    }
    TestGrid grid(2, 3);
    grid.m_nGridId = 3;
    grid.LoadFonts();
    EXPECT_EQ(grid.GetCellFont().lfHeight, -18);
    EXPECT_EQ(grid.GetCellFont().lfFaceName[LF_FACESIZE - 1], '\0');
}

// A key present without a font differs from a missing key: grid 4's header must match its cell
// font, while grid 6, without a key of its own, goes on to HeaderFontDefault.
TEST_F(QtxGridProfileTest, HeaderFontKeysAndEmptyValues)
{
    WriteProfileBinary(QStringLiteral("GridFonts"), QStringLiteral("HeaderFontDefault"), Font(-12));
    WriteProfileString(QStringLiteral("GridFonts"), QStringLiteral("HeaderFont4"), QString());
    TestGrid withEmptyKey(2, 3);
    withEmptyKey.m_nGridId = 4;
    withEmptyKey.UpdateFontsAndLayout();
    withEmptyKey.LoadFonts();
    EXPECT_EQ(withEmptyKey.GetHeaderFont().lfHeight, withEmptyKey.GetCellFont().lfHeight);
    TestGrid fallsBack(2, 3);
    fallsBack.m_nGridId = 6;
    fallsBack.LoadFonts();
    fallsBack.RecalcLayout();
    EXPECT_EQ(fallsBack.GetHeaderFont().lfHeight, -12);
    // A height of -12 measures 14 pixels, and 14 / 4 = 3 is added as padding.
    EXPECT_EQ(fallsBack.GetHeaderHeight(), 14 + 3);
}

// With one number, three or none, both colours take the defaults 0 and 0xFFFFFF; "1" does not
// leave a 1 in colour1.
TEST_F(QtxGridProfileTest, ColoursNeedExactlyTwoNumbers)
{
    const struct {
        UINT id;
        const char* value;
        COLORREF colour1;
        COLORREF colour2;
    } cases[] = {{1, "1,2", 1, 2}, {2, "1", 0, 0xFFFFFF}, {3, "1,2,3", 0, 0xFFFFFF}, {4, "", 0, 0xFFFFFF},
                 {5, "255,65280", 255, 65280}};
    TestGrid grid(2, 3);
    for (const auto& c : cases) {
        WriteProfileString(QStringLiteral("GridColors"), QStringLiteral("Color%1").arg(c.id), QString::fromLatin1(c.value));
        GRID_COLOR colour;
        colour.id = c.id;
        grid.m_colors.append(colour);
    }
    grid.LoadColors(0);
    for (int i = 0; i < grid.m_colors.size(); ++i) {
        EXPECT_EQ(grid.m_colors[i].colour1, cases[i].colour1) << cases[i].value;
        EXPECT_EQ(grid.m_colors[i].colour2, cases[i].colour2) << cases[i].value;
    }
}

// ---- Export ----

class ExportGrid : public CQTXGrid, public FakeHost {
public:
    ExportGrid()
    {
        m_pOwner = this;
        AddColumn(50, QStringLiteral("Имя"), DT_LEFT, DT_LEFT);
        // The export writes a DFC_BUTTON column's number, not its text: data is row + 1, so the
        // rows end in 1 and 2.
        AddColumn(50, QStringLiteral("B"), DT_LEFT, DT_LEFT, DFC_BUTTON, 0);
        SetRowCount(2, FALSE);
    }
    void GetCellText(int column, int row, QString& text, int& data) override
    {
        data = row + 1;
        text = column == 0 && row == 0 ? QStringLiteral("x") : QString();
    }
};

class TwoEmptyColumns : public CQTXGrid, public FakeHost {
public:
    TwoEmptyColumns()
    {
        m_pOwner = this;
        AddColumn(50, QStringLiteral("A"), DT_LEFT, DT_LEFT);
        AddColumn(50, QStringLiteral("B"), DT_LEFT, DT_LEFT);
        SetRowCount(1, FALSE);
    }
};

// The marker tells a file that cannot be opened from one that exists but is empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(QtxGridExport, EmptyCellsBecomeBlanks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    TwoEmptyColumns grid;
    ASSERT_TRUE(grid.ExportText(path, TRUE, 0, FALSE));
    EXPECT_EQ(ReadAll(path), QByteArray("A;B\r\n ; \r\n"));
}

// firstRow is a data row: the rows before it are left out, the header is not counted.
struct ExportCase {
    const char* name;
    BOOL semicolon;
    int firstRow;
    BOOL append;
    const char* existing;   // nullptr: no file
    QByteArray expected;
};

class QtxGridExportTable : public ::testing::TestWithParam<ExportCase> {};

TEST_P(QtxGridExportTable, WritesTheBytes)
{
    const ExportCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // Tests the pointer, not the text: "" makes an empty file, nullptr none.
    if (c.existing)
        WriteAll(path, QByteArray(c.existing));
    ExportGrid grid;
    ASSERT_TRUE(grid.ExportText(path, c.semicolon, c.firstRow, c.append));
    EXPECT_EQ(ReadAll(path), c.expected);
}

// The caption Имя in Windows-1251, one byte a letter.
const QByteArray kHeader = QByteArray("\xC8\xEC\xFF") + ";B\r\n";

// Only appending to a file that already has content leaves the header out; an empty or missing
// file gets it even with append on. Starting at row 1 drops "x;1" but keeps the header.
INSTANTIATE_TEST_SUITE_P(
    Table, QtxGridExportTable,
    ::testing::Values(
        ExportCase{"semicolon", TRUE, 0, FALSE, nullptr, kHeader + "x;1\r\n ;2\r\n"},
        ExportCase{"tab", FALSE, 0, FALSE, nullptr, QByteArray("\xC8\xEC\xFF\tB\r\nx\t1\r\n \t2\r\n")},
        ExportCase{"fromRowOne", TRUE, 1, FALSE, nullptr, kHeader + " ;2\r\n"},
        ExportCase{"replacesAFile", TRUE, 1, FALSE, "old text\r\n", kHeader + " ;2\r\n"},
        ExportCase{"appendToAFileSkipsTheHeader", TRUE, 0, TRUE, "old\r\n", QByteArray("old\r\nx;1\r\n ;2\r\n")},
        ExportCase{"appendToAnEmptyFileWritesIt", TRUE, 0, TRUE, "", kHeader + "x;1\r\n ;2\r\n"},
        ExportCase{"appendCreatesTheFile", TRUE, 1, TRUE, nullptr, kHeader + " ;2\r\n"}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(QtxGridExport, AFileThatCannotBeOpenedFails)
{
    QTemporaryDir dir;
    ExportGrid grid;
    EXPECT_FALSE(grid.ExportText(dir.filePath(QStringLiteral("no/such/folder/out.txt")), TRUE, 0, FALSE));
}

// The export would be 7 + 5 + 5 = 17 bytes, so the limit of 8 stops it after the header line.
TEST(QtxGridExport, AnExportTheDiskRefusesPartWayLeavesTheOlderFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    WriteAll(path, QByteArray("an older export\r\n"));
    ExportGrid grid;
    // Starts as TRUE, so the FALSE below can only come from ExportText.
    BOOL exported = TRUE;
    mirvane_test::WithFileSizeLimit(8, [&]() { exported = grid.ExportText(path, TRUE, 0, FALSE); });
    EXPECT_FALSE(exported);
    EXPECT_EQ(ReadAll(path), QByteArray("an older export\r\n"));
    // Hidden files are listed too, so a temporary file left by the failed export would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.txt")});
}

} // namespace
