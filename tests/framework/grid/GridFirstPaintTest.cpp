// The grid window's first paint on a screen of one and a half or one and a quarter device pixels
// per pixel (the suite runs with a scale factor of 1.5, and again with 1.25): it touches no more
// memory than the window's own pixels (the window's grid picture is made afterwards, in a turn
// of its own, no larger than the grids reach), and what it shows is what the paints through the
// picture show, pixel for pixel, also where a grid's edge cuts a device pixel.

#include "GridWidgetTestSupport.h"

#include "framework/ui/WindowPicture.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Cells without editors: what the window shows changes only with what the test does.
class PlainGrid : public CQTXGridCtrl {
public:
    PlainGrid(QWidget* parent, int columns, int rows) : CQTXGridCtrl(parent)
    {
        for (int c = 0; c < columns; ++c)
            AddColumn(60, QStringLiteral("Column %1").arg(c), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetRowCount(rows, FALSE);
        UpdateFontsAndLayout();
    }
    void GetCellText(int column, int row, QString& text, int& data) override
    {
        data = 0;
        text = QStringLiteral("r%1c%2").arg(row).arg(column);
    }
    CQTXCellCtrl* GetCellCtrl(int, int) override { return nullptr; }
};

// The window's pictures, of any kind (the window holds grids only).
std::vector<WindowPicture*> Pictures(const QWidget& window)
{
    std::vector<WindowPicture*> found;
    for (QObject* child : window.children()) {
        if (auto* picture = dynamic_cast<WindowPicture*>(child))
            found.push_back(picture);
    }
    return found;
}

// The device pixels from the window's top left to the far corner of the grid's viewport.
QSize Reach(const CQTXGridCtrl& grid)
{
    const qreal ratio = grid.devicePixelRatioF();
    const QPoint at = grid.viewport()->mapTo(grid.window(), QPoint(0, 0));
    const QSize size = grid.viewport()->size();
    return QSize(qRound(at.x() * ratio) + qCeil(size.width() * ratio), qRound(at.y() * ratio) + qCeil(size.height() * ratio));
}

QImage Shown(QWidget& window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(GridFirstPaint, TouchesNoPictureAndThePictureComesAfterAsLargeAsTheGridsReach)
{
    ParentWindow parent;
    parent.resize(900, 600);
    auto* grid = new PlainGrid(&parent, 8, 200);
    grid->setGeometry(11, 13, 620, 360);
    auto* beside = new PlainGrid(&parent, 3, 20);
    beside->setGeometry(650, 21, 200, 300);
    parent.show();
    ASSERT_GT(grid->devicePixelRatioF(), 1.0);

    const QImage first = Shown(parent);
    for (WindowPicture* picture : Pictures(parent)) {
        EXPECT_TRUE(picture->Image().isNull()) << "the first paint made a picture of " << picture->Image().width()
                                               << "x" << picture->Image().height();
    }

    Settle();
    const std::vector<WindowPicture*> made = Pictures(parent);
    ASSERT_EQ(made.size(), 1u);
    const QSize reach = Reach(*grid).expandedTo(Reach(*beside));
    EXPECT_EQ(made[0]->Image().size(), reach) << "a picture beyond what the grids draw";

    // Through the picture now: the same pixels as the first paint.
    grid->viewport()->update();
    beside->viewport()->update();
    Settle();
    EXPECT_EQ(Shown(parent), first);
    EXPECT_EQ(Pictures(parent), made);
}

// At window positions and sizes that put the viewport's edges between two device pixels, the
// first paint (straight into the window) and a paint through the picture show the same pixels,
// after the focus moved and the grid scrolled too.
TEST(GridFirstPaint, ShowsWhatThePictureShowsWhereTheGridLiesBetweenPixels)
{
    const QRect geometries[] = {
        QRect(10, 10, 400, 300), QRect(11, 10, 401, 300), QRect(10, 13, 400, 303),
        QRect(13, 17, 333, 211), QRect(0, 0, 500, 350),
    };
    for (const QRect& geometry : geometries) {
        SCOPED_TRACE(testing::Message() << geometry.x() << "," << geometry.y() << " " << geometry.width() << "x"
                                        << geometry.height());
        ParentWindow parent;
        auto* grid = new PlainGrid(&parent, 6, 50);
        grid->setGeometry(geometry);
        parent.show();
        const QImage first = Shown(parent);
        Settle();
        ASSERT_FALSE(Pictures(parent).empty());
        grid->viewport()->update();
        Settle();
        EXPECT_EQ(Shown(parent), first) << "the first paint and one through the picture differ";

        // Partial paints over the first one (the focus cell, a scroll) and a whole one after them.
        grid->SetFocusDataCell(2, 3);
        grid->OnScroll(0xFF | (SB_LINEDOWN << 8), 0, TRUE);
        Settle();
        const QImage afterMoves = Shown(parent);
        grid->viewport()->update();
        Settle();
        EXPECT_EQ(Shown(parent), afterMoves);
    }
}

// Where a grid's right or bottom edge cuts a device pixel, that pixel shows the grid's own
// drawing, never what the picture's memory held there before.
TEST(GridFirstPaint, AnEdgeThatCutsAPixelShowsNothingOfThePicturesOldMemory)
{
    const QRgb stale = qRgb(255, 0, 255);
    for (int x = 10; x < 14; ++x) {
        for (int width = 399; width < 403; ++width) {
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << width << " wide");
            ParentWindow parent;
            auto* grid = new PlainGrid(&parent, 3, 50);
            grid->setGeometry(x, x, width, width - 100);
            parent.show();
            Settle();
            const std::vector<WindowPicture*> made = Pictures(parent);
            ASSERT_EQ(made.size(), 1u);
            made[0]->Image().fill(stale);
            made[0]->owner = nullptr;   // nothing of the grid's in it: the next paint draws it all anew
            grid->viewport()->update();
            Settle();
            // The window's pixels, where the viewport's edge pixels lie whole.
            const QImage shown = Shown(parent);
            const qreal ratio = grid->devicePixelRatioF();
            const QRectF area(QRectF(grid->viewport()->mapTo(&parent, QPoint(0, 0)), grid->viewport()->size()));
            const int middleRow = int((area.top() + area.height() / 2) * ratio);
            const int middleColumn = int((area.left() + area.width() / 2) * ratio);
            int staleColumns = 0;
            int staleRows = 0;
            for (int c = qFloor(area.left() * ratio); c < qCeil(area.right() * ratio); ++c)
                staleColumns += shown.pixel(c, middleRow) == stale ? 1 : 0;
            for (int r = qFloor(area.top() * ratio); r < qCeil(area.bottom() * ratio); ++r)
                staleRows += shown.pixel(middleColumn, r) == stale ? 1 : 0;
            EXPECT_EQ(staleColumns, 0);
            EXPECT_EQ(staleRows, 0);
        }
    }
}

}  // namespace
