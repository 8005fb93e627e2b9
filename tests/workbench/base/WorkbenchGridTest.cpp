// The workbench grid: text-grid geometry and ids, sorting, the layout keys and the row order.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "framework/core/Profile.h"
#include "framework/grid/GridProfile.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QFile>
#include <QScrollBar>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

class GridCtrlTest : public ::testing::Test {
protected:
    GridCtrlTest()
    {
        parent.resize(800, 400);
        grid = new CGridCtrl(&parent);
        grid->setGeometry(0, 0, 520, 300);
        parent.show();
    }

    void Fill(const QStringList& captions, const QStringList& cells)
    {
        grid->m_Captions = captions;
        grid->m_Cells = cells;
        grid->Refresh();
    }

    QStringList Column(int column)
    {
        QStringList texts;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            QString text;
            int data = 0;
            grid->GetCellText(column, r, text, data);
            texts.append(text);
        }
        return texts;
    }

    TemporaryDataFolder folder;
    QWidget parent;
    CGridCtrl* grid;
};

TEST_F(GridCtrlTest, RefreshGeometryAndColumnIds)
{
    Fill({"N", "A"}, {"1", "x", "2", "y"});
    // The client width the columns share is the present one, beside the vertical scroll bar.
    const int client = grid->GetClientRect().Width();
    ASSERT_EQ(grid->GetColumnCount(), 2);
    EXPECT_EQ(grid->GetColumnWidth(0), 40);
    EXPECT_EQ(grid->GetColumnWidth(1), std::max(40, client - 60));
    EXPECT_EQ(grid->GetColumnId(0), 1);
    EXPECT_EQ(grid->GetColumnId(1), 3);
    EXPECT_EQ(grid->m_NumericColumns, (CUIntArray{1}));

    Fill({"A", "B", "C"}, {"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_EQ(grid->GetRowCount(), 2);
    EXPECT_EQ(grid->GetColumnId(2), 4);
    // One caption with the index column divides by 1, not 0.
    Fill({"N"}, {"1", "2"});
    EXPECT_EQ(grid->GetColumnCount(), 1);
    EXPECT_EQ(grid->GetRowCount(), 2);
    // No captions: nothing changes.
    grid->m_Captions.clear();
    grid->Refresh();
    EXPECT_EQ(grid->GetColumnCount(), 1);
}

TEST_F(GridCtrlTest, SortTable)
{
    grid->m_bIndexColumn = TRUE;
    Fill({"N", "Name", "Date"},
         {"10", "beta", "01.02.24 10:00:00",   //
          "9", "Alpha", "",                    //
          "2", "alpha", "31.12.23 23:59:59"});
    grid->m_DateColumns.Add(4, QStringLiteral("date"));

    grid->SortByColumn(0, false);   // numeric: 9 before 10
    EXPECT_EQ(Column(0), (QStringList{"2", "9", "10"}));
    EXPECT_EQ(grid->GetSortColumn(), 0);
    EXPECT_EQ(grid->GetSortDirection(), 0);
    grid->SortByColumn(0, false);   // second click flips
    EXPECT_EQ(Column(0), (QStringList{"10", "9", "2"}));
    EXPECT_EQ(grid->GetSortDirection(), 1);

    grid->SortByColumn(1, false);   // text without case, then Ctrl adds the numeric key
    grid->SortByColumn(0, true);
    ASSERT_EQ(grid->m_SortKeys.size(), 2);
    EXPECT_EQ(Column(0), (QStringList{"2", "9", "10"}));

    grid->SortByColumn(2, false);   // date: the empty text counts as time 0
    EXPECT_EQ(Column(0), (QStringList{"9", "2", "10"}));

    // The focus row keeps its data row.
    grid->FocusDataRowCell(2);
    grid->SortByColumn(2, false);
    EXPECT_EQ(grid->FocusDataRow(), 2);

    // Keys on columns that vanished are dropped.
    Fill({"N", "Name"}, {"3", "c", "1", "a"});
    grid->Sort();
    EXPECT_EQ(grid->m_SortKeys.size(), 0);
}

TEST_F(GridCtrlTest, RowOrderIsRebuiltWhenTheRowCountChanges)
{
    Fill({"N", "Name"}, {"1", "b", "2", "a"});
    grid->SortByColumn(1, false);
    EXPECT_EQ(Column(1), (QStringList{"a", "b"}));
    grid->m_Cells << "3" << "0";
    grid->Refresh();
    EXPECT_EQ(Column(1), (QStringList{"0", "a", "b"}));
    EXPECT_EQ(grid->DataRowOf(0), 2);
    grid->m_Cells = QStringList{"1", "b"};
    grid->Refresh();
    EXPECT_EQ(grid->m_RowOrder.size(), 1);
    EXPECT_EQ(grid->DataRowOf(0), 0);
    grid->m_SortKeys.clear();
    grid->m_Cells = QStringList{};
    grid->Refresh();
    EXPECT_TRUE(grid->m_RowOrder.isEmpty());
}

TEST_F(GridCtrlTest, LayoutRoundTrip)
{
    Fill({"N", "A", "B"}, {"1", "x", "y"});
    grid->m_nGridId = 5;
    grid->SetColumnWidth(1, -1, 77);
    grid->SaveLayout();
    EXPECT_EQ(GetProfileInt("Grid", "Grid5_1", 0), 77);
    EXPECT_EQ(GetProfileInt("Grid", "Grid5_Width", 0), grid->GetClientRect().Width());
    EXPECT_FALSE(AppProfile().contains("Grid", "Grid5_FrozenWidth"));

    grid->m_bLayoutPerColumnCount = TRUE;
    grid->m_HideableColumns.Add(4, QStringLiteral("B"));
    WriteProfileInt("GridShow", "Col4", 0);
    grid->SaveLayout();
    EXPECT_EQ(GetProfileInt("Grid", "Grid5_3_1", 0), 77);
    EXPECT_EQ(GetProfileInt("Grid", "Grid5_3_2", 0), -1);

    Fill({"N", "A", "B"}, {"1", "x", "y"});
    grid->LoadLayout();
    EXPECT_EQ(grid->GetColumnWidth(1), 77);
    EXPECT_EQ(grid->GetColumnWidth(2), 0);

    // Every width 0: the columns from the second on share the width.
    WriteProfileInt("Grid", "Grid5_3_0", 0);
    WriteProfileInt("Grid", "Grid5_3_1", 0);
    Fill({"N", "A", "B"}, {"1", "x", "y"});
    grid->LoadLayout();
    EXPECT_GT(grid->GetColumnWidth(1), 40);

    // A one-column grid never touches the profile.
    Fill({"N"}, {"1"});
    grid->m_nGridId = 9;
    grid->SaveLayout();
    EXPECT_FALSE(AppProfile().contains("Grid", "Grid9_Width"));
}

// The room painting leaves: a header's text from 4 pixels inside its cell to 3 before its edge,
// a data cell's from 2 to 2.
int CaptionRoom(CGridCtrl* grid, const QString& caption)
{
    return grid->MeasureText(grid->GetHeaderFont(), caption, DT_SINGLELINE, 0).cx + 6;
}

int ValueRoom(CGridCtrl* grid, const QString& text)
{
    return grid->MeasureText(grid->GetCellFont(), text, DT_SINGLELINE, 0).cx + 3;
}

TEST_F(GridCtrlTest, ColumnsStartAtTheirSharesAndWidenToTheirCaptionsAndValues)
{
    grid->m_bIndexColumn = FALSE;
    // Short texts keep the equal shares.
    Fill({"A", "B"}, {"1", "2"});
    EXPECT_EQ(grid->GetColumnWidth(0), grid->GetColumnWidth(1));
    EXPECT_GT(grid->GetColumnWidth(0), CaptionRoom(grid, QStringLiteral("A")) + 40);

    // Twelve columns of long captions and a date: each as wide as its texts, and the grid
    // scrolls to the last ones.
    QStringList captions;
    QStringList cells;
    for (int c = 0; c < 12; ++c) {
        captions.append(QStringLiteral("Caption number %1").arg(c));
        cells.append(c == 3 ? QStringLiteral("15.12.26 23:03:08") : QStringLiteral("1"));
    }
    Fill(captions, cells);
    for (int c = 0; c < 12; ++c) {
        EXPECT_GE(grid->GetColumnWidth(c), CaptionRoom(grid, captions[c])) << c;
        EXPECT_GE(grid->GetColumnWidth(c), ValueRoom(grid, cells[c])) << c;
    }
    PumpPendingEvents(20, false);
    EXPECT_TRUE(grid->horizontalScrollBar()->isVisible());

    // A value wider than its column widens it when it arrives.
    cells[5] = QStringLiteral("a value far wider than its caption ever was");
    Fill(captions, cells);
    EXPECT_GE(grid->GetColumnWidth(5), ValueRoom(grid, cells[5]));
}

// A text grid scrolls by whole rows. Its vertical bar shows only while the rows do not all fit
// (up to the last row that fits, and one more), and without it nothing scrolls them out of
// sight: neither the wheel nor a click on the last row.
TEST_F(GridCtrlTest, TheVerticalBarShowsOnlyWhileTheRowsDoNotFit)
{
    auto fill = [this](int rows) {
        QStringList cells;
        for (int r = 0; r < rows; ++r)
            cells << QString::number(r + 1) << QStringLiteral("Док-станция подключена");
        Fill({"N", "A"}, cells);
        PumpPendingEvents(20, false);
    };
    fill(1);
    const int room = grid->viewport()->height() - grid->GetHeaderHeight();
    const int fitting = room / grid->GetRowHeightAt(grid->FixedRows());
    ASSERT_GT(fitting, 3);
    const POINT inside{10, grid->GetHeaderHeight() + 5};
    for (int rows : {1, fitting, fitting + 1, 60, 3}) {
        SCOPED_TRACE(rows);
        fill(rows);
        const bool fits = rows <= fitting;
        EXPECT_EQ(grid->IsScrollBarShown(true), !fits);
        EXPECT_EQ(grid->verticalScrollBar()->isVisible(), !fits);
        // Rows that all fit show from the first, however far the rows before were scrolled.
        if (fits) {
            EXPECT_EQ(grid->GetScrollOffset().y, 0);
        }
        grid->OnMouseWheel(0, -120, inside, FALSE);
        grid->SetFocusCell(0, grid->FixedRows() + rows - 1);
        if (fits) {
            EXPECT_EQ(grid->GetScrollOffset().y, 0);
        } else {
            EXPECT_GT(grid->GetScrollOffset().y, 0);
        }
    }
}

TEST_F(GridCtrlTest, AColumnTheUserNarrowedKeepsItsWidth)
{
    const QString caption = QStringLiteral("A caption that needs its room");
    Fill({"N", caption, "B"}, {"1", "x", "y"});
    ASSERT_GE(grid->GetColumnWidth(1), CaptionRoom(grid, caption));
    grid->SetColumnWidth(1, -1, 30);
    grid->OnColumnWidthChanged(1, 30);
    grid->ApplyWidthShares();
    EXPECT_EQ(grid->GetColumnWidth(1), 30);
}

TEST_F(GridCtrlTest, AGridHiddenInAShownWindowFitsItsColumnsWhenShown)
{
    const QString wide = QStringLiteral("a value far wider than the column it starts in");
    grid->hide();
    Fill({"N", "A", "B"}, {"1", "x", "y", "2", "x", wide});
    // Nobody sees it: nothing is measured yet, the column keeps its share.
    EXPECT_LT(grid->GetColumnWidth(2), ValueRoom(grid, wide));
    grid->show();
    EXPECT_GE(grid->GetColumnWidth(2), ValueRoom(grid, wide));
    EXPECT_EQ(grid->GetRowCount(), 2);
}

// The restore list (grid id 7) as a data grid with a stored layout, as the save page of each
// reader set has one.
CGridCtrl* RestoreGrid(QWidget* parent, RESTORE_TYPE_ARRAY* items)
{
    auto* grid = new CGridCtrl(parent);
    grid->setGeometry(0, 0, 520, 300);
    grid->m_nGridId = 7;
    grid->SetupRestoreColumns(items);
    return grid;
}

TEST_F(GridCtrlTest, ADraggedWidthReachesTheOtherGridsOfItsIdAndSurvivesARestart)
{
    RESTORE_TYPE_ARRAY items{RESTORE_TYPE{1, QStringLiteral("Серийный номер"), 1}};
    CGridCtrl* first = RestoreGrid(&parent, &items);
    CGridCtrl* second = RestoreGrid(&parent, &items);
    const int dragged = first->GetColumnWidth(1) + 57;
    first->SetColumnWidth(1, -1, dragged);
    first->OnColumnWidthChanged(1, dragged);
    EXPECT_EQ(GetProfileInt("Grid", "Grid7_1", 0), dragged);
    // Column sets again (a sample, a resize) keep it, also on the other reader's grid.
    first->SetupRestoreColumns(&items);
    second->SetupRestoreColumns(&items);
    EXPECT_EQ(first->GetColumnWidth(1), dragged);
    EXPECT_EQ(second->GetColumnWidth(1), dragged);

    // A restart: the profile is read anew from its file.
    delete first;
    delete second;
    const QString path = AppProfilePath();
    SetAppProfilePath(QString());
    SetAppProfilePath(path);
    std::unique_ptr<CGridCtrl> restarted(RestoreGrid(&parent, &items));
    EXPECT_EQ(restarted->GetColumnWidth(1), dragged);
}

TEST_F(GridCtrlTest, TheLayoutIsReadAgainOnlyWhenTheProfileChanged)
{
    RESTORE_TYPE_ARRAY items{RESTORE_TYPE{1, QStringLiteral("Серийный номер"), 1}};
    ASSERT_TRUE(WriteProfileInt("Grid", "Grid7_1", 333));
    std::unique_ptr<CGridCtrl> restore(RestoreGrid(&parent, &items));
    EXPECT_EQ(restore->GetColumnWidth(1), 333);
    // The grids take the kept values until the profile changes...
    EXPECT_EQ(GridProfile::Int("Grid", "Grid7_1", 0), 333);
    {
        QFile file(AppProfilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Grid]\nGrid7_1=2222\n");
    }
    EXPECT_EQ(GridProfile::Int("Grid", "Grid7_1", 0), 333);
    // ... and the next column set finds the profile's change, also one made outside.
    restore->SetupRestoreColumns(&items);
    EXPECT_EQ(restore->GetColumnWidth(1), 2222);
    ASSERT_TRUE(WriteProfileInt("Grid", "Grid7_1", 444));
    restore->SetupRestoreColumns(&items);
    EXPECT_EQ(restore->GetColumnWidth(1), 444);
}

// A data grid whose commit starts another commit, as a re-entered edit end would.
class ReentrantGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    BOOL CommitDataCell(int column, int row, const QString&) override
    {
        inner = other->OnCellChanged(column, row);
        return TRUE;
    }
    CGridCtrl* other = nullptr;
    BOOL inner = TRUE;
};

TEST_F(GridCtrlTest, ACommitWhileAnotherRunsIsRefused)
{
    Fill({"N", "A"}, {"1", "x"});
    auto* outer = new ReentrantGrid(&parent);
    outer->m_Captions = {"N", "A"};
    outer->m_Cells = {"1", "x"};
    outer->Refresh();
    int data = 0;
    outer->m_pData = &data;
    outer->other = grid;
    EXPECT_TRUE(outer->OnCellChanged(1, 0));
    EXPECT_FALSE(outer->inner);
    EXPECT_FALSE(CGridCtrl::IsCommitRunning());
    EXPECT_TRUE(grid->OnCellChanged(1, 0));
}

}  // namespace
