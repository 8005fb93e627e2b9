// The grid window on the offscreen platform: a large grid scrolls, paints and edits; painted
// pixels show the sort arrow, the focus frame, the no-grid-lines look and overflowing texts.

#include "GridWidgetTestSupport.h"

#include "framework/grid/GridText.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>

namespace {

QColor Pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

QColor Sys(int index)
{
    const COLORREF c = GridSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool HasDarkPixel(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110)
                return true;
    return false;
}

struct Fixture {
    explicit Fixture(int columns, int rows, DWORD style = 0)
    {
        grid = new CellsGrid(&parent, columns, rows, style);
        grid->setGeometry(10, 10, 620, 360);
        parent.show();
        QApplication::setActiveWindow(&parent);
        Settle();
        grid->OnLButtonUp(0, 0, 0);   // the release the row count asked to swallow
    }
    QPoint CellCentre(int column, int row)
    {
        const RECT r = grid->GetCellClientRect(column, row);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    ParentWindow parent;
    CellsGrid* grid;
};

TEST(QtxGridWidget, LargeGridScrollsPaintsAndEdits)
{
    Fixture f(10, 100000);
    CellsGrid& grid = *f.grid;
    ASSERT_TRUE(grid.verticalScrollBar()->isVisible());
    EXPECT_LT(grid.verticalScrollBar()->maximum(), 32768);
    EXPECT_GT(grid.GetYScale(), 1.0f);

    // Scroll: the bar's own actions, the wheel and the bottom.
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.GetScrollOffset().y, grid.GetRowHeight());
    QWheelEvent wheel(QPointF(100, 100), grid.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_GT(grid.GetScrollOffset().y, grid.GetRowHeight());
    grid.OnScroll(0xFF | (SB_BOTTOM << 8), 0, TRUE);
    const int bottom = grid.GetScrollOffset().y;
    EXPECT_EQ(bottom, grid.GetTotalSize().cy - grid.GetPageSize().cy + 1);

    // Paint: the last row is on the screen.
    const QImage image = grid.grab().toImage();
    EXPECT_FALSE(image.isNull());
    const RECT last = grid.GetCellClientRect(1, 100000);
    EXPECT_LT(last.bottom, grid.viewport()->height() + 2);
    EXPECT_GT(last.top, 0);

    // Edit a cell near the end: click, type, Return commits and moves down.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(3, 99990));
    Settle();
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 99990}));
    auto* editor = dynamic_cast<CQTXEditCtrl*>(grid.GetCellCtrl(2, 99989));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("r99989c2"));
    QTest::keyClicks(editor, QStringLiteral("hello"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(grid.edits.value(qint64(99989) * 1000 + 2), QStringLiteral("hello"));
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 99991}));
    EXPECT_EQ(editor->text(), QStringLiteral("r99990c2"));

    // Keys to the grid window itself; with Ctrl held the grid leaves them alone.
    QTest::keyClick(&grid, Qt::Key_Up);
    Settle();
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 99990}));
    QTest::keyClick(&grid, Qt::Key_PageUp, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(grid.GetFocusCell(), (POINT{3, 99990}));
    QTest::keyClick(&grid, Qt::Key_PageUp);
    Settle();
    EXPECT_LT(grid.GetFocusCell().y, 99990);
}

TEST(QtxGridWidget, PaintedImageShowsTheSortArrowAndTheFocusFrame)
{
    Fixture f(3, 20);
    CellsGrid& grid = *f.grid;
    grid.GetColumn(1).caption.clear();   // an empty centred caption: the arrow stands right of the middle
    ASSERT_TRUE(grid.SetFocusDataCell(2, 3));

    const RECT header = grid.GetCellClientRect(2, 0);
    const RECT text{header.left + 4, header.top + 2, header.right - 3, header.bottom - 2};
    const int W = text.right - text.left;
    const int H = text.bottom - text.top;
    const int h = 7;
    const int top = text.top + (H - h) / 2;
    const int s = QFontMetrics(GridFont(grid.GetHeaderFont())).horizontalAdvance(QStringLiteral("   "));
    const int arrowX = text.left + W / 2 + s;

    const QImage before = grid.RenderClient();
    EXPECT_EQ(Pixel(before, arrowX, top + h - 1), Sys(COLOR_BTNFACE));
    grid.SetSortMark(1, 0, 0);
    const QImage image = grid.RenderClient();
    EXPECT_EQ(Pixel(image, arrowX, top + h - 1), Sys(COLOR_BTNSHADOW));   // the shadow edge's start
    EXPECT_EQ(Pixel(image, arrowX + 1, top + h), Sys(COLOR_BTNHIGHLIGHT)); // the base line
    grid.SetSortMark(1, 0, 1);
    const QImage down = grid.RenderClient();
    EXPECT_EQ(Pixel(down, arrowX + 1, top), Sys(COLOR_BTNSHADOW));           // descending: the top edge

    // The focus cell (absolute (3, 4)) is framed in 0xC86400 just inside its border.
    const RECT cell = grid.GetCellClientRect(3, 4);
    const QColor frame(0, 100, 200);
    EXPECT_EQ(Pixel(image, cell.left + 1, cell.top + 5), frame);
    EXPECT_EQ(Pixel(image, cell.left + 10, cell.top + 1), frame);
    EXPECT_EQ(Pixel(image, cell.right - 2, cell.bottom - 3), frame);
    const RECT other = grid.GetCellClientRect(2, 4);
    EXPECT_NE(Pixel(image, other.left + 1, other.top + 5), frame);
    // The row-header cell of the focus row carries the marker triangle.
    const RECT rowHeader = grid.GetCellClientRect(0, 4);
    EXPECT_TRUE(HasDarkPixel(image, QRect(rowHeader.left + 1, rowHeader.top + 1, rowHeader.right - rowHeader.left - 2,
                                          rowHeader.bottom - rowHeader.top - 2)));
}

TEST(QtxGridWidget, NoGridLinesShowsNoLineBetweenSelectedCells)
{
    for (DWORD style : {DWORD(QTXGS_MULTISELECT), DWORD(QTXGS_MULTISELECT | QTXGS_NOGRIDLINES)}) {
        Fixture f(4, 10, style);
        CellsGrid& grid = *f.grid;
        grid.SelectRange(1, 3, 2, 4);
        const QImage image = grid.RenderClient();
        const RECT right = grid.GetCellClientRect(3, 3);   // (2, 3) and (3, 3) are selected, not focused
        const QColor between = Pixel(image, right.left, right.top + 6);
        if (style & QTXGS_NOGRIDLINES)
            EXPECT_EQ(between, Sys(COLOR_HIGHLIGHT));
        else
            EXPECT_EQ(between, Sys(COLOR_BTNFACE));
    }
}

TEST(QtxGridWidget, OverflowingTextCoversTheCellsToItsRight)
{
    Fixture f(4, 10);
    CellsGrid& grid = *f.grid;
    grid.edits[0 * 1000 + 0] = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWW");
    grid.edits[0 * 1000 + 1] = QString();
    grid.edits[0 * 1000 + 2] = QString();
    grid.SetFocusDataCell(3, 5);
    const RECT neighbour = grid.GetCellClientRect(3, 1);
    const QRect inside(neighbour.left + 2, neighbour.top + 2, neighbour.right - neighbour.left - 4,
                       neighbour.bottom - neighbour.top - 4);
    EXPECT_FALSE(HasDarkPixel(grid.RenderClient(), inside));
    grid.overflowFormat = grid.GetDefaultCellFormat();
    grid.overflowFormat.flags = GRID_CELL_OVERFLOW;
    grid.overflowCell = POINT{0, 0};
    EXPECT_TRUE(HasDarkPixel(grid.RenderClient(), inside));
}

TEST(QtxGridWidget, CentredTextWiderThanItsCellStartsAtTheLeft)
{
    Fixture f(3, 5);
    CellsGrid& grid = *f.grid;
    // A glyph, then blanks: centred and cut on both sides only blanks would show.
    grid.edits[2 * 1000 + 1] = QStringLiteral("W") + QString(60, QLatin1Char(' ')) + QStringLiteral("W");
    grid.SetFocusDataCell(0, 0);
    const RECT cell = grid.GetCellClientRect(2, 3);
    EXPECT_TRUE(HasDarkPixel(grid.RenderClient(), QRect(cell.left + 2, cell.top + 2, 12, cell.bottom - cell.top - 4)));
}

TEST(QtxGridWidget, EmptyAndNarrowGridsPaintInsideTheirArea)
{
    for (int rows : {0, 5}) {
        ParentWindow parent;
        auto* grid = new CellsGrid(&parent, rows ? 3 : 0, rows);
        if (rows)
            grid->SetColumnWidth(0, -1, 0);
        grid->setGeometry(0, 0, 6, 6);   // narrower than the row headers
        parent.show();
        Settle();
        const QImage image = grid->RenderClient();
        EXPECT_FALSE(image.isNull());
        grid->setGeometry(0, 0, 300, 200);
        Settle();
        EXPECT_FALSE(grid->RenderClient().isNull());
        EXPECT_EQ(grid->SetFocusCell(1, 1), rows ? TRUE : FALSE);
    }
}

TEST(QtxGridWidget, AHiddenGridKnowsTheSizeItWasGivenAndKeepsRoomForThreeRows)
{
    // A page lays its controls out while it is hidden: the client width a column set reads
    // then must be the width just given, not the viewport's old one.
    ParentWindow parent;
    auto* grid = new CellsGrid(&parent, 3, 10);
    grid->setGeometry(0, 0, 400, 10);
    const int frame = 2 * grid->frameWidth();
    const int bar = grid->IsScrollBarShown(true) ? grid->GetScrollBarExtent(true) : 0;
    EXPECT_EQ(grid->GetClientRect().Width(), 400 - frame - bar);
    const int threeRows = grid->GetHeaderHeight() + 3 * grid->GetRowHeight() + frame;
    EXPECT_GE(grid->height(), threeRows);
    parent.show();
    Settle();
    EXPECT_EQ(grid->GetClientRect().Width(), grid->viewport()->width());
    EXPECT_GE(grid->viewport()->height(), grid->GetHeaderHeight() + 3 * grid->GetRowHeight());
}

// A wheel turn over a grid with nothing to scroll is left to what holds the grid (a page that
// scrolls in its area, which Qt hands an ignored turn to); a grid that scrolls takes every
// turn, also at its end.
TEST(QtxGridWidget, AWheelTurnIsLeftToTheHolderOnlyWhereTheGridHasNothingToScroll)
{
    struct Case {
        int rows;
        bool scrolls;
    };
    for (const Case c : {Case{3, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.rows);
        ParentWindow holder;
        auto* grid = new CellsGrid(&holder, 3, c.rows);
        grid->setGeometry(10, 10, 620, 360);
        holder.show();
        Settle();
        ASSERT_EQ(grid->CanScroll(true), c.scrolls);
        for (const int delta : {120, -120, 120, 120}) {
            const QPointF at(50, 50);
            QWheelEvent turn(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &turn);
            EXPECT_EQ(turn.isAccepted(), c.scrolls) << delta;
        }
        EXPECT_EQ(grid->hasFocus(), c.scrolls);
    }
}

TEST(QtxGridWidget, ARepaintAskedByTheOwnerDrawsTheNewTexts)
{
    Fixture f(3, 5);
    CellsGrid& grid = *f.grid;
    const RECT cell = grid.GetCellClientRect(2, 2);   // away from the focus cell's editor
    const QRect area(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
    const QImage before = grid.viewport()->grab().toImage().copy(area);   // through the cached picture
    grid.edits[1001] = QStringLiteral("WWWWWW");   // the owner's data changed: row 1, column 1
    grid.viewport()->update();
    Settle();
    EXPECT_NE(grid.viewport()->grab().toImage().copy(area), before);
}

// The viewport narrowed (a scroll bar came) and widened again shows what its cells draw, also
// where a text changed while it was narrow: the picture kept at the larger size is drawn anew.
TEST(QtxGridWidget, ANarrowedAndWidenedViewportShowsItsCellsAsTheyAre)
{
    Fixture f(12, 5);
    CellsGrid& grid = *f.grid;
    // Rows 2 to 4 from the third column on: away from the focus cell and its editor.
    auto area = [&]() {
        const RECT first = grid.GetCellClientRect(2, 2);
        return QRect(first.left, first.top, grid.viewport()->width() - first.left,
                     grid.GetCellClientRect(2, 4).bottom - first.top);
    };
    auto shown = [&]() { return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area()); };
    auto drawn = [&]() { return grid.RenderClient().convertToFormat(QImage::Format_RGB32).copy(area()); };
    ASSERT_EQ(shown(), drawn());

    grid.setGeometry(10, 10, 560, 360);
    Settle();
    EXPECT_EQ(shown(), drawn()) << "narrowed";
    for (int column = 0; column < 12; ++column)
        grid.edits[3000 + column] = QStringLiteral("W%1").arg(column);   // row 3 changed while narrow
    grid.viewport()->update();
    Settle();
    grid.setGeometry(10, 10, 620, 360);
    Settle();
    EXPECT_EQ(shown(), drawn()) << "widened";
    grid.setGeometry(10, 10, 620, 300);
    Settle();
    EXPECT_EQ(shown(), drawn()) << "lower";
}

// The grids of a window share its one picture, each at its place in the window: the strip that
// only the tracking line asked to repaint comes from the picture while it holds the grid's own
// cells, as it does when a grid beside it painted meanwhile, and from the cells once a grid
// over the same place has painted into it.
TEST(QtxGridWidget, TheGridsOfAWindowShareOnePictureAndEachDrawsItsOwnCellsIntoIt)
{
    class CountingGrid : public CellsGrid {
    public:
        using CellsGrid::CellsGrid;
        void GetCellText(int column, int row, QString& text, int& data) override
        {
            ++texts;
            CellsGrid::GetCellText(column, row, text, data);
        }
        int texts = 0;
    };
    ParentWindow parent;
    auto* left = new CountingGrid(&parent, 3, 5);
    auto* beside = new CountingGrid(&parent, 3, 5);
    auto* over = new CountingGrid(&parent, 3, 5);
    left->setGeometry(10, 10, 300, 200);
    beside->setGeometry(350, 10, 300, 200);
    over->setGeometry(200, 250, 300, 200);
    parent.show();
    Settle();
    auto strip = [&]() {
        const RECT cell = left->GetCellClientRect(1, 2);
        left->SetTrackingLine(cell.left + 5);
        left->SetTrackingLine(-1);
        left->texts = 0;
        Settle();
        return left->texts;
    };
    left->viewport()->update();
    Settle();
    EXPECT_EQ(strip(), 0);   // its own cells are in the picture
    beside->viewport()->update();
    Settle();
    EXPECT_EQ(strip(), 0);   // still: the other grid drew at its own place
    // Moved over a corner of the left grid, the third grid draws its cells where some of the left
    // one's were.
    over->move(250, 150);
    over->raise();
    Settle();
    over->viewport()->update();
    Settle();
    EXPECT_GT(strip(), 0);
    EXPECT_EQ(strip(), 0);
}

TEST(QtxGridWidget, ColumnResizeDragsATrackingLine)
{
    Fixture f(3, 5);
    CellsGrid& grid = *f.grid;
    const RECT header = grid.GetCellClientRect(1, 0);
    const QPoint border(header.right - 2, 5);
    QMouseEvent hover(QEvent::MouseMove, QPointF(border), grid.viewport()->mapToGlobal(QPointF(border)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &hover);
    EXPECT_TRUE(grid.IsOverBorder());
    EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, border);
    QMouseEvent move(QEvent::MouseMove, QPointF(border.x() + 30, 5), grid.viewport()->mapToGlobal(QPointF(border.x() + 30, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &move);
    EXPECT_EQ(grid.TrackingLineX(), border.x() + 30);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(border.x() + 30, 5));
    EXPECT_EQ(grid.TrackingLineX(), -1);
    EXPECT_EQ(grid.GetColumnWidth(0), border.x() + 30 + 1 - grid.GetFixedColumnWidth());
    EXPECT_EQ(f.parent.count(WM_QTXGRID_COLUMNRESIZED), 1);
}

TEST(QtxGridWidget, NotificationsReachTheParentReceiver)
{
    Fixture f(3, 5);
    CellsGrid& grid = *f.grid;
    ASSERT_TRUE(grid.SetFocusDataCell(1, 1));
    EXPECT_GE(f.parent.count(WM_QTXGRID_FOCUSCHANGED), 1);
    EXPECT_EQ(f.parent.messages.back().wParam, WPARAM(grid.GetSafeHwnd()));
    grid.SetRowCount(9, TRUE);
    Settle();
    EXPECT_EQ(f.parent.count(WM_QTXGRID_ROWCOUNT), 1);
    // The grid answers WM_QTXGRID_ENDEDIT by committing.
    auto* editor = dynamic_cast<CQTXEditCtrl*>(grid.GetCellCtrl(1, 1));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("sent"));
    editor->setModified(true);
    EXPECT_EQ(SendMessage(grid.GetSafeHwnd(), WM_QTXGRID_ENDEDIT, 0, 0), 1);
    EXPECT_EQ(grid.edits.value(1 * 1000 + 1), QStringLiteral("sent"));
}

// ---- The DrawText rules ----

TEST(QtxGridText, PrefixesLineBreaksAndEllipsis)
{
    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(LayoutTextW32(metrics, QStringLiteral("a&b&&c"), DT_SINGLELINE, 100), QStringList{"ab&c"});
    EXPECT_EQ(LayoutTextW32(metrics, QStringLiteral("a&b"), DT_SINGLELINE | DT_NOPREFIX, 100), QStringList{"a&b"});
    EXPECT_EQ(LayoutTextW32(metrics, QStringLiteral("a\nb"), 0, 100), (QStringList{"a", "b"}));
    EXPECT_EQ(LayoutTextW32(metrics, QStringLiteral("a\nb"), DT_SINGLELINE, 100).size(), 1);
    EXPECT_EQ(LayoutTextW32(metrics, QStringLiteral("one two three"), DT_WORDBREAK, 1).size(), 3);
    const QString elided = LayoutTextW32(metrics, QStringLiteral("a long text that will not fit"),
                                         DT_SINGLELINE | DT_END_ELLIPSIS, 40)
                               .value(0);
    EXPECT_LE(metrics.horizontalAdvance(elided), 40);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    const SIZE size = CalcTextW32(metrics, QStringLiteral("a\nb"), 0, 100);
    EXPECT_EQ(size.cy, 2 * metrics.height());
}

// The drawing as the painter lays out each line itself, from the line widths the metrics give.
void DrawLinesAsThePainterLaysThemOut(QPainter& painter, const QString& text, const RECT& rect, UINT format)
{
    const QFontMetrics metrics(painter.font());
    const QStringList lines = LayoutTextW32(metrics, text, format, rect.right - rect.left);
    int top = rect.top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        top = rect.top + (rect.bottom - rect.top - metrics.height()) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        top = rect.bottom - metrics.height();
    painter.save();
    painter.setClipRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    for (const QString& line : lines) {
        const int w = metrics.horizontalAdvance(line);
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (rect.right - rect.left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - w;
        painter.drawText(QPoint(x, top + metrics.ascent()), line);
        top += metrics.height();
        if (top >= rect.bottom)
            break;
    }
    painter.restore();
}

// A text laid out once is measured as the metrics measure it and drawn as the painter draws it,
// on a painter of an image (no direction of its own, as the grid's cached picture has) and on
// one that goes left to right (a widget's).
TEST(QtxGridText, OneLayoutMeasuresAndDrawsAsBefore)
{
    const QString texts[] = {
        QStringLiteral("12345 value"), QStringLiteral("Док-станция подключена"), QStringLiteral("trailing  "),
        QStringLiteral("a&b && c"), QStringLiteral("two\nlines here"), QStringLiteral("tab\there"),
        QStringLiteral("שלום 5"), QStringLiteral("fi ffl AVAW 0.25 %"),
        QStringLiteral("a long text that will not fit in the cell at all"),
    };
    const UINT formats[] = {
        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
        DT_LEFT | DT_VCENTER | DT_SINGLELINE,
        DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS,
        DT_CENTER | DT_WORDBREAK,
        DT_LEFT,
    };
    for (const Qt::LayoutDirection direction : {Qt::LayoutDirectionAuto, Qt::LeftToRight}) {
    for (const LONG height : {-8, -11, -13, -17, 0}) {
        for (const LONG weight : {0, int(FW_BOLD)}) {
            LOGFONTA font;
            font.lfHeight = height;
            font.lfWeight = weight;
            for (const QString& text : texts) {
                for (const UINT format : formats) {
                    SCOPED_TRACE(text.toStdString() + " at " + std::to_string(height) + " format " +
                                 std::to_string(format) + " direction " + std::to_string(int(direction)));
                    const RECT rect{7, 5, 7 + 95, 5 + 41};
                    QImage byLayout(120, 60, QImage::Format_RGB32);
                    byLayout.fill(Qt::white);
                    QImage byPainter = byLayout;
                    {
                        QPainter painter(&byLayout);
                        painter.setLayoutDirection(direction);
                        painter.setFont(GridFont(font));
                        painter.setPen(QColor(0x10, 0x30, 0x70));
                        const GridTextLayout layout(painter, text, format, rect.right - rect.left);
                        EXPECT_EQ(layout.Size().cx, CalcTextW32(QFontMetrics(painter.font()), text, format, 95).cx);
                        EXPECT_EQ(layout.Size().cy, CalcTextW32(QFontMetrics(painter.font()), text, format, 95).cy);
                        layout.Draw(painter, rect, format);
                    }
                    {
                        QPainter painter(&byPainter);
                        painter.setLayoutDirection(direction);
                        painter.setFont(GridFont(font));
                        painter.setPen(QColor(0x10, 0x30, 0x70));
                        DrawLinesAsThePainterLaysThemOut(painter, text, rect, format);
                    }
                    EXPECT_TRUE(byLayout == byPainter);
                }
            }
        }
    }
    }
}

TEST(QtxGridText, VerticalCentringNeedsASingleLine)
{
    auto darkRows = [](UINT format) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        DrawTextW32(painter, QStringLiteral("X"), RECT{0, 0, 80, 60}, format);
        painter.end();
        int first = -1;
        for (int y = 0; y < 60 && first < 0; ++y)
            for (int x = 0; x < 80; ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    first = y;
                    break;
                }
        return first;
    };
    const int top = darkRows(DT_VCENTER);
    const int centred = darkRows(DT_VCENTER | DT_SINGLELINE);
    ASSERT_GE(top, 0);
    EXPECT_LT(top, 12);
    EXPECT_GT(centred, top + 10);
}

} // namespace
