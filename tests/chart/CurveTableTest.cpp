/*
 * Drives the curve data window and its grid as a user would: select rows, type values, delete,
 * confirm, cancel, copy and print. The grid lists the filtered points while edits and deletions
 * act on the raw ones, so the tests check that rows are mapped back to the right raw points.
 * Changes reach the curve at once, and a backup lets cancelling or switching to another curve undo
 * them until OK accepts them. Two tests need no window and check cell texts and page layout
 * directly.
 */
#include "ChartDialogTestSupport.h"
#include "chart/CurveTable.h"
#include "framework/grid/CellCtrl.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads the raw points, so values hidden by the filter are included.
std::vector<double> Ys(const CCurve& c)
{
    std::vector<double> ys;
    for (const CURVE_POINT& p : c.m_Points)
        ys.push_back(p.y);
    return ys;
}

}   // namespace

TEST_F(ChartFixture, DataCellTextsFollowTheColumnAndTheAxisUnit)
{
    CCurve curve;
    curve.m_Points = {{1.25, 1e-7, -2}, {2, 12.5, -2}, {Local(2024, 3, 5, 14, 30), 0, -2}};
    CGraphNet net;
    // Column 0 is the row number counted from 1, column 1 is x and column 2 is y. Row 3 lies past
    // the three points: x and y give n/a, but the row number is still 4.
    const struct {
        int unit, column, row;
        const char* text;
    } cases[] = {{0, 0, 0, "1"},        {0, 1, 0, "1.25000"}, {0, 2, 0, "1e-07"}, {0, 2, 1, "12.50000"},
                 {0, 2, 2, "0.00000"},  {0, 1, 3, "n/a"},     {0, 2, 3, "n/a"},   {0, 0, 3, "4"}};
    for (const auto& c : cases) {
        net.m_nXUnit = c.unit;
        EXPECT_EQ(DataCellText(curve, net, c.column, c.row), QString::fromUtf8(c.text)) << c.column << "," << c.row;
    }
    net.m_nXUnit = UNIT_DATETIME;
    EXPECT_EQ(DataCellText(curve, net, 1, 2), net.FormatScalerValue(curve.m_Points[2].x, 0, false, true, false));
    EXPECT_NE(DataCellText(curve, net, 1, 2), QStringLiteral("n/a"));
}

TEST(DataTablePrinting, PaginationKeepsA4ProportionsAndAtLeastOneRowPerPage)
{
    // The page is at least 797 by 1127, a ratio of 1.414. Integer division gives (1127 - 20) / 20
    // = 55 rows a page, so 100 rows need 2 pages. The wide table grows to 1000 + 20 + 20 = 1040
    // and has one page even without rows.
    const DataPrintLayout a4 = PaginateDataTable(500, 0, 0, 1, 20, 20, 100);
    EXPECT_EQ(a4.cxTable, 797);
    EXPECT_EQ(a4.cyTable, 1127);
    EXPECT_EQ(a4.rowsPerPage, (1127 - 20) / 20);
    EXPECT_EQ(a4.pages, 2);
    const DataPrintLayout wide = PaginateDataTable(1000, 20, 20, 1, 20, 20, 0);
    EXPECT_EQ(wide.cxTable, 1040);
    EXPECT_EQ(wide.pages, 1);
    const DataPrintLayout tall = PaginateDataTable(100, 0, 0, 1, 2000, 20, 3);   // no room for a row
    EXPECT_EQ(tall.rowsPerPage, 1);
    EXPECT_EQ(tall.pages, 3);
}

// Shows a six-point curve whose raw point 3 (y = 50) is filtered out: it differs from the last
// kept 12 by 38, over the threshold of 2. The five rows therefore stand for raw points 0, 1, 2, 4
// and 5. The colours run parallel to the raw points, so a deletion must shorten both lists alike.
class DataTable : public ChartDialogFixture {
protected:
    void SetUp() override
    {
        ChartDialogFixture::SetUp();
        CCurve& c = AddCurve("CO", 0);
        c.m_Points = {{0, 10, -2}, {1, 11, -2}, {2, 12, -2}, {3, 50, -2}, {4, 13, -2}, {5, 14, -2}};
        c.m_PointColours = {100, 101, 102, 103, 104, 105};
        c.m_nFilterType = FILTER_OUTLIERS;   // chained outlier test: 50 is dropped
        c.m_nFilterWindow = 0;
        c.m_dFilterThreshold = 2;
        c.ApplyFilter();
        ASSERT_EQ(c.GetPoints().size(), 5u);
        window = CCurveDataWnd::Instance(graph, true);
        ASSERT_NE(window, nullptr);
        window->ShowCurve(graph, &graph->m_curves[0]);
    }
    void TearDown() override
    {
        // The window is reached through a static accessor, not owned by the fixture, so it is
        // deleted here to give the next test a new one. Deleting a null pointer does nothing.
        delete CCurveDataWnd::Existing();
        ChartDialogFixture::TearDown();
    }
    // Takes data rows counted from 0, both ends included, and adds the header rows and columns
    // that SelectRange counts too.
    void Select(int firstRow, int lastRow)
    {
        CDataGridCtrl* grid = window->Grid();
        grid->SelectRange(grid->FixedColumns(), grid->FixedColumns() + 2, grid->FixedRows() + firstRow,
                          grid->FixedRows() + lastRow);
    }
    // Puts text into the y cell's editor and calls OnCellChanged, which carries it to the curve.
    // Unlike Select, these calls take data coordinates without the header offset.
    void TypeInto(int row, const char* text)
    {
        CDataGridCtrl* grid = window->Grid();
        grid->SetFocusDataCell(2, row);
        CQTXCellCtrl* editor = grid->GetCellCtrl(2, row);
        ASSERT_NE(editor, nullptr);
        editor->SetValue(QString::fromUtf8(text), 0);
        grid->OnCellChanged(2, row);
    }
    CCurve& Curve() { return graph->m_curves[0]; }

    CCurveDataWnd* window = nullptr;
};

TEST_F(DataTable, RowsEditAndDeleteThePointsTheyShow)
{
    EXPECT_EQ(window->Grid()->GetRowCount(), 5);
    // A decimal comma is accepted. 13.5 is still within 2 of the kept 12, so the row stays visible
    // for the next step.
    TypeInto(3, "13,5");   // row 3 shows raw point 4
    EXPECT_EQ(Ys(Curve()), (std::vector<double>{10, 11, 12, 50, 13.5, 14}));
    TypeInto(3, "abc");    // refused: no 0 written
    EXPECT_EQ(Curve().m_Points[4].y, 13.5);
    // Rows 3 and 4 are raw points 4 and 5. The hidden 50 between rows 2 and 3 must survive, along
    // with its colour 103.
    Select(3, 4);
    window->Grid()->DeleteSelectedRows();
    EXPECT_EQ(Ys(Curve()), (std::vector<double>{10, 11, 12, 50}));
    EXPECT_EQ(Curve().m_PointColours, (std::vector<std::int32_t>{100, 101, 102, 103}));
    EXPECT_EQ(window->Grid()->GetRowCount(), int(Curve().GetPoints().size()));
}

TEST_F(DataTable, CancelAfterADeleteRestoresPointsAndColours)
{
    Select(0, 1);
    window->Grid()->DeleteSelectedRows();
    ASSERT_EQ(Curve().m_Points.size(), 4u);
    window->OnCancel();
    EXPECT_EQ(Ys(Curve()), (std::vector<double>{10, 11, 12, 50, 13, 14}));
    EXPECT_EQ(Curve().m_PointColours.size(), 6u);
    EXPECT_TRUE(window->isHidden());
}

TEST_F(DataTable, OkKeepsTheDeletionAndTakesNameAndComment)
{
    Select(4, 4);
    window->Grid()->DeleteSelectedRows();
    window->NameEdit()->setText(QStringLiteral("CH4"));
    window->CommentEdit()->setText(QStringLiteral("calibrated"));
    window->OnOK();
    EXPECT_EQ(Curve().m_Points.size(), 5u);
    EXPECT_EQ(Curve().m_strName, QStringLiteral("CH4"));
    EXPECT_EQ(Curve().m_strComment, QStringLiteral("calibrated"));
    // An empty backup means the deletion is final, with nothing left for a later cancel to bring
    // back.
    EXPECT_TRUE(window->BackupPoints().empty());
}

TEST_F(DataTable, ACurveOfAnotherChartFirstRestoresThePreviousOne)
{
    Select(0, 0);
    window->Grid()->DeleteSelectedRows();
    CGraph other(parent.get());
    other.m_curves.clear();
    CCurve c;
    c.m_Points = {{0, 1, -2}};
    other.m_curves.push_back(c);
    // Moving to another curve without OK counts as a cancel, so the first curve gets its sixth
    // point back before the grid shows the new one.
    window->ShowCurve(&other, &other.m_curves[0]);
    EXPECT_EQ(Curve().m_Points.size(), 6u);
    EXPECT_EQ(window->Grid()->GetRowCount(), 1);
}

TEST_F(DataTable, TheSelectionIsHighlightedOnTheChartAndCopiedAsText)
{
    // These rows come before the filtered-out point, so row and raw numbers agree here.
    Select(1, 2);
    window->Grid()->SendHighlight();
    EXPECT_EQ(graph->m_nHighlightCurve, Curve().Serial());
    window->Grid()->CopySelectedRows();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CCurve::PointsToClipboardText({Curve().m_Points[1], Curve().m_Points[2]}));
    window->OnOK();
    EXPECT_EQ(graph->m_nHighlightCurve, 0u);
}

TEST_F(DataTable, TheWindowHidesWithoutWritingWhenItsChartIsDestroyed)
{
    window->show();
    Select(0, 0);
    window->Grid()->DeleteSelectedRows();
    // Allocated on the heap so that it can be destroyed while the window still shows its curve.
    // The window must then drop that curve, because the OnCancel and OnOK calls below would
    // otherwise write to freed memory.
    auto* other = new CGraph(parent.get());
    window->ShowCurve(other, &other->m_curves.emplace_back());   // the first chart's points return
    Select(0, 0);
    delete other;
    EXPECT_TRUE(window->isHidden());
    window->OnCancel();   // nothing left to write
    window->OnOK();
    EXPECT_EQ(Curve().m_Points.size(), 6u);
}

TEST_F(DataTable, AThreePageTablePrintsThreePdfPages)
{
    // The fixture's window of 0 stays set, and basic thinning with 0 keeps all points, so each
    // point added below gets a row.
    Curve().m_nFilterType = FILTER_BASIC;
    Curve().m_Points.clear();
    Curve().m_PointColours.clear();
    window->ShowCurve(graph, &Curve());
    CDataGridCtrl* grid = window->Grid();
    grid->OnPreparePrinting();   // the rows per page of this grid's metrics
    const int perPage = grid->PrintLayout().rowsPerPage;
    // Three rows more than two full pages force a third: with 55 rows a page, for example, 113
    // rows would be printed.
    for (int i = 0; i < 2 * perPage + 3; ++i)
        Curve().m_Points.push_back(CURVE_POINT{double(i), double(i), -2});
    window->ShowCurve(graph, &Curve());
    ASSERT_TRUE(grid->OnPreparePrinting());
    ASSERT_EQ(grid->PrintLayout().pages, 3);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("table.pdf")));
    ASSERT_TRUE(grid->PrintTable(printer));
    QFile pdf(dir.filePath(QStringLiteral("table.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // The character after /Page matters: it keeps the /Type /Pages node of the page tree out of
    // the count. Newline, carriage return and space are all accepted as that character.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3);
}
