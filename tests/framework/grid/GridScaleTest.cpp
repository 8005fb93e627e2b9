// The grid window on a screen of two device pixels per pixel (the suite runs with a scale
// factor of 2): what it shows is drawn in the screen's pixels, not drawn at one pixel per pixel
// and stretched.

#include "GridWidgetTestSupport.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The 2 × 2 blocks of the picture (from its top left) that are not of one colour: a picture
// drawn at half the resolution and doubled has none.
int MixedBlocks(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int mixed = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* bottom = reinterpret_cast<const QRgb*>(image.constScanLine(y + 1));
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb c = top[x];
            if (top[x + 1] != c || bottom[x] != c || bottom[x + 1] != c)
                ++mixed;
        }
    }
    return mixed;
}

TEST(GridScale, TheShownGridIsDrawnInTheScreensPixels)
{
    ParentWindow parent;
    parent.setAttribute(Qt::WA_DontShowOnScreen);
    CellsGrid grid(&parent, 4, 30);
    grid.setGeometry(10, 10, 400, 300);
    parent.show();
    ASSERT_DOUBLE_EQ(grid.devicePixelRatioF(), 2.0);

    const QPixmap shown = grid.viewport()->grab();
    ASSERT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);
    const QImage screen = shown.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), grid.viewport()->size() * 2);

    // The same client area drawn at one pixel per pixel and doubled.
    const QImage coarse = grid.RenderClient(1.0);
    ASSERT_EQ(coarse.size(), grid.viewport()->size());
    const QImage stretched = coarse.scaled(coarse.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(MixedBlocks(stretched), 0);
    EXPECT_NE(screen, stretched);

    // The cells' texts and the header's captions have edges finer than a pixel: a row of
    // cells alone (below the header) shows them.
    const int headerBottom = grid.GetHeaderHeight() * 2 + 4;
    const QImage rows = screen.copy(0, headerBottom, screen.width(), grid.GetRowHeight() * 2 * 3);
    EXPECT_GT(MixedBlocks(rows), 100);
    const QImage header = screen.copy(0, 0, screen.width(), grid.GetHeaderHeight() * 2);
    EXPECT_GT(MixedBlocks(header), 50);
}

TEST(GridScale, ThePictureOfTheClientAreaHasTheScreensPixels)
{
    ParentWindow parent;
    CellsGrid grid(&parent, 3, 10);
    grid.setGeometry(0, 0, 300, 200);
    const QImage picture = grid.RenderClient();
    EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.size(), grid.viewport()->size() * 2);
    EXPECT_GT(MixedBlocks(picture), 100);
}

}  // namespace
