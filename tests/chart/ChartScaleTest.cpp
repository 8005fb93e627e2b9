// The chart dialogs' small pictures on a screen of two device pixels per pixel: drawn in the
// screen's pixels, not drawn at one and stretched.

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "chart/SettingsDialogs.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ChartScale, APixmapForAWidgetHasItsPixels)
{
    QWidget widget;
    ASSERT_EQ(widget.devicePixelRatioF(), 2.0) << "the suite runs with QT_SCALE_FACTOR=2";
    const QPixmap pixmap = ScreenPixmap(&widget, QSize(16, 12));
    EXPECT_EQ(pixmap.size(), QSize(32, 24));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
}

// A solid line drawn at the screen's pixels has only whole pixels: fully drawn or untouched. A
// line drawn at one pixel per pixel and stretched has half-covered pixels at its edges.
TEST(ChartScale, ThePenStylesAreDrawnInTheScreensPixels)
{
    CPenStyleCombo combo;
    combo.SetColour(0);   // black
    const QImage image = combo.itemIcon(0).pixmap(combo.iconSize(), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), combo.iconSize() * 2);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            EXPECT_TRUE(alpha == 0 || alpha == 255) << "half-covered pixel at " << x << "," << y << ": " << alpha;
            drawn += alpha == 255;
        }
    }
    EXPECT_GT(drawn, 0);
}

}  // namespace
