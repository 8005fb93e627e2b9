// The canvas over a painter: many lines drawn at once give the picture of the same lines
// drawn one by one, whatever the device, the clip and the translation; text widths follow
// the font and the device they are measured on.

#include "chart/ChartCanvas.h"
#include "chart/Curve.h"
#include "chart/GraphNet.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Lines of every kind a curve draws and some it never does: vertical runs, dots, short
// steep and flat steps in both directions, long lines, lines across the clip's edges and
// far outside the picture.
std::vector<ChartLine> MixedLines()
{
    std::mt19937 random(11);
    auto in = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<ChartLine> lines;
    for (int k = 0; k < 6000; ++k) {
        const int x = in(-20, kWidth + 20);
        const int y = in(-20, kHeight + 20);
        switch (k % 8) {
        case 0: lines.push_back({x, y, x, y + in(-120, 120)}); break;
        case 1: lines.push_back({x, y, x, y}); break;
        case 2: lines.push_back({x, y, x + in(-3, 3), y + in(-150, 150)}); break;
        case 3: lines.push_back({x, y, x + in(-150, 150), y + in(-3, 3)}); break;
        case 4: lines.push_back({x, y, in(-20, kWidth + 20), in(-20, kHeight + 20)}); break;
        case 5: lines.push_back({x, y, x + in(-9, 9), y + in(-9, 9)}); break;
        case 6: lines.push_back({x, -100000, x, 100000}); break;
        default: lines.push_back({x, y, x + 1, y + in(-2500, 2500)}); break;
        }
    }
    return lines;
}

struct Surface {
    const char* name;
    QImage::Format format;
    qreal pixelRatio;
    QPointF translation;
    QRegion clip;   // empty: none
    LONG penWidth;
    UINT penStyle;
    QTransform clipTransform = {};   // the transform the clip is set under
    bool blank = false;               // every line falls outside the picture
};

QImage Draw(const Surface& s, const std::vector<ChartLine>& lines, bool together)
{
    QImage image(kWidth, kHeight, s.format);
    image.setDevicePixelRatio(s.pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!s.clip.isEmpty()) {
        painter.setTransform(s.clipTransform);
        painter.setClipRegion(s.clip);
    }
    painter.setTransform(QTransform::fromTranslate(s.translation.x(), s.translation.y()));
    QPainterCanvas canvas(&painter);
    LOGPEN pen;
    pen.lopnStyle = s.penStyle;
    pen.lopnWidth.x = s.penWidth;
    pen.lopnColor = 0x2040C0;
    canvas.SetPen(pen);
    if (together) {
        canvas.Lines(lines);
    } else {
        for (const ChartLine& l : lines)
            canvas.Line(l.x1, l.y1, l.x2, l.y2);
    }
    painter.end();
    return image;
}

TEST(ChartCanvas, LinesDrawnTogetherGiveThePictureOfEachDrawnAlone)
{
    const QRegion box(QRect(30, 25, 300, 200));
    const Surface surfaces[] = {
        {"premultiplied, no clip", QImage::Format_ARGB32_Premultiplied, 1, {}, {}, 1, PS_SOLID},
        {"rgb32, clip", QImage::Format_RGB32, 1, {}, box, 1, PS_SOLID},
        {"argb32, clip, translated", QImage::Format_ARGB32, 1, {7, -5}, box, 0, PS_SOLID},
        {"two-rectangle clip", QImage::Format_RGB32, 1, {}, box.united(QRect(340, 230, 40, 40)), 1, PS_SOLID},
        {"16-bit image", QImage::Format_RGB16, 1, {}, box, 1, PS_SOLID},
        {"double pixel ratio", QImage::Format_ARGB32_Premultiplied, 2, {}, box, 1, PS_SOLID},
        {"wide pen", QImage::Format_RGB32, 1, {}, box, 3, PS_SOLID},
        {"dotted pen", QImage::Format_RGB32, 1, {}, box, 1, PS_DOT},
        {"clip set under a scale", QImage::Format_RGB32, 1, {}, QRegion(QRect(21, 17, 201, 133)), 1, PS_SOLID,
         QTransform::fromScale(1.5, 1.5)},
        {"clip set under half a pixel", QImage::Format_RGB32, 1, {}, box, 1, PS_SOLID,
         QTransform::fromTranslate(0.5, 0.5)},
        {"clip set under a turn", QImage::Format_RGB32, 1, {5, 0}, QRegion(QRect(10, 10, 250, 150)), 1, PS_SOLID,
         QTransform(0, 1, -1, 0, 300, 0)},
        {"clip set under a slant", QImage::Format_RGB32, 1, {}, QRegion(QRect(40, 20, 250, 150)), 1, PS_SOLID,
         QTransform().rotate(20)},
        {"clip set under another translation", QImage::Format_RGB32, 1, {3, 4}, box, 1, PS_SOLID,
         QTransform::fromTranslate(-11, 6)},
        {"half a pixel translated", QImage::Format_RGB32, 1, {0.5, -0.5}, box, 1, PS_SOLID},
        {"translated to the int range", QImage::Format_RGB32, 1, {2147483000.0, -2147483000.0}, box, 1, PS_SOLID,
         {}, true},
        {"translated beyond the int range", QImage::Format_RGB32, 1, {1e12, 3e9}, box, 1, PS_SOLID, {}, true},
    };
    const std::vector<ChartLine> lines = MixedLines();
    for (const Surface& s : surfaces) {
        SCOPED_TRACE(s.name);
        const QImage together = Draw(s, lines, true);
        const QImage alone = Draw(s, lines, false);
        EXPECT_TRUE(together == alone);
        EXPECT_EQ(alone == Draw(s, {}, false), s.blank);   // something was drawn
    }
}

// A plot rectangle read from drop data may end at the int32 range; the curve still draws,
// clipped to the picture, without overflowing the edge it draws on.
TEST(ChartCanvas, CurveOnAPlotEndingAtTheIntRangeDraws)
{
    const LONG end = std::numeric_limits<LONG>::max();
    CCurve curve;
    curve.m_Points = {{0, 1, CURVE_POINT_APPENDED}, {1, 1, CURVE_POINT_APPENDED}};   // along the top
    curve.m_Limits = GRAPH_LIMITS{0, 1, 0, 1};
    curve.SetRect(RECT{0, 0, end, end});
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QPainterCanvas canvas(&painter);
        curve.Draw(canvas);
    }
    EXPECT_NE(image.pixel(5, 0), QColor(Qt::white).rgb());
}

TEST(ChartCanvas, TextWidthsFollowTheFontAndTheDevice)
{
    const QString text = QStringLiteral("Средние значения 20.9 %");
    LOGFONTA small;
    small.lfHeight = -11;
    LOGFONTA large = small;
    large.lfHeight = -23;
    large.lfWeight = FW_BOLD;

    QImage screen(50, 50, QImage::Format_RGB32);
    QPainter painter(&screen);
    QPainterCanvas canvas(&painter);
    auto expected = [&painter, &text]() { return QFontMetrics(painter.font()).horizontalAdvance(text); };
    canvas.SetFont(small);
    const SIZE first = canvas.TextSize(text);
    EXPECT_EQ(first.cx, expected());
    EXPECT_EQ(first.cy, QFontMetrics(painter.font()).height());
    canvas.Save();
    canvas.SetFont(large);
    const SIZE second = canvas.TextSize(text);
    EXPECT_EQ(second.cx, expected());
    EXPECT_GT(second.cx, first.cx);
    canvas.Restore();
    EXPECT_EQ(canvas.TextSize(text).cx, first.cx);
    EXPECT_EQ(canvas.TextSize(text).cx, first.cx);   // measured again, from what was kept

    // The same font on a device of twice the resolution measures in that device's pixels.
    QImage fine(50, 50, QImage::Format_RGB32);
    fine.setDotsPerMeterX(screen.dotsPerMeterX() * 2);
    fine.setDotsPerMeterY(screen.dotsPerMeterY() * 2);
    QPainter finePainter(&fine);
    QPainterCanvas fineCanvas(&finePainter);
    LOGFONTA standard;   // no height: the application's font, sized in points
    canvas.SetFont(standard);
    fineCanvas.SetFont(standard);
    const int coarseWidth = canvas.TextSize(text).cx;
    EXPECT_EQ(coarseWidth, expected());
    const int fineWidth = fineCanvas.TextSize(text).cx;
    EXPECT_EQ(fineWidth, QFontMetrics(finePainter.font()).horizontalAdvance(text));
    EXPECT_GT(fineWidth, coarseWidth * 3 / 2);
}

// Every text in every font of the heights, bold and not, drawn at (6, 9) on a painter as
// it is and moved by (3, -2).
void ForEachTextCase(const std::vector<QString>& texts, const std::vector<LONG>& heights,
                     const std::function<void(const LOGFONTA&, const QPoint&, const QString&)>& check)
{
    for (const LONG height : heights) {
        for (const LONG weight : {0, int(FW_BOLD)}) {
            for (const QPoint shift : {QPoint(0, 0), QPoint(3, -2)}) {
                LOGFONTA font;
                font.lfHeight = height;
                font.lfWeight = weight;
                for (const QString& text : texts) {
                    SCOPED_TRACE(text.toStdString() + " at " + std::to_string(height));
                    check(font, shift, text);
                }
            }
        }
    }
}

// A text drawn by the canvas is the text the painter lays out from the same top-left corner.
TEST(ChartCanvas, TextsDrawAsThePainterLaysThemOut)
{
    const std::vector<QString> texts = {
        QStringLiteral("0.0"), QStringLiteral("-1.25"), QStringLiteral("1700010k"),
        QStringLiteral("Средние значения 20.9 %"), QStringLiteral("15.11.23 00:00:00"),
        QStringLiteral("two\nlines"), QStringLiteral("tab\there"), QStringLiteral("שלום 5"),
    };
    ForEachTextCase(texts, {-8, -11, -13, -17, -24, 10, 0}, [](const LOGFONTA& font, const QPoint& shift, const QString& text) {
        QImage byCanvas(320, 90, QImage::Format_ARGB32_Premultiplied);
        byCanvas.fill(Qt::white);
        QImage byPainter = byCanvas;
        {
            QPainter painter(&byCanvas);
            painter.translate(shift);
            QPainterCanvas canvas(&painter);
            canvas.SetFont(font);
            canvas.SetTextColour(0x103070);
            canvas.Text(6, 9, text);
        }
        {
            QPainter painter(&byPainter);
            painter.translate(shift);
            QPainterCanvas canvas(&painter);   // the same font and hints
            canvas.SetFont(font);
            painter.setPen(QColor(0x70, 0x30, 0x10));
            painter.drawText(QRect(6, 9, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
        }
        EXPECT_TRUE(byCanvas == byPainter);
    });
}

// A frame is the outline a one-pixel solid pen draws around the rectangle, also for
// rectangles one or two pixels across, under a translation and a clip. (The painter's outline
// of a rectangle that begins off the picture loses its lower right corner; the frame keeps
// it, which FrameOffThePictureKeepsItsCorner checks.)
TEST(ChartCanvas, FrameIsTheOutlineOfAOnePixelPen)
{
    const RECT rects[] = {{10, 10, 60, 24}, {5, 30, 6, 40}, {20, 50, 40, 51}, {50, 60, 52, 62}, {70, 70, 70, 80}};
    for (const QPoint shift : {QPoint(0, 0), QPoint(3, -2)}) {
        for (const RECT& r : rects) {
            SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(shift.x()));
            QImage framed(100, 100, QImage::Format_RGB32);
            framed.fill(Qt::white);
            QImage outlined = framed;
            for (QImage* image : {&framed, &outlined}) {
                QPainter painter(image);
                painter.translate(shift);
                painter.setClipRect(QRect(0, 0, 64, 90));
                QPainterCanvas canvas(&painter);
                if (image == &framed) {
                    canvas.Frame(r, 0x204060);
                } else {
                    LOGPEN pen;
                    pen.lopnWidth = POINT{1, 1};
                    pen.lopnColor = 0x204060;
                    canvas.SetPen(pen);
                    canvas.SetBrush(ChartBrush{});
                    canvas.Rectangle(r);
                }
            }
            EXPECT_TRUE(framed == outlined);
        }
    }
}

TEST(ChartCanvas, FrameOffThePictureKeepsItsCorner)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QPainterCanvas canvas(&painter);
        canvas.Frame(RECT{-5, -5, 30, 8}, 0);
    }
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(image.pixel(29, y) & 0xFFFFFF, 0u) << y;
    for (int x = 0; x < 30; ++x)
        EXPECT_EQ(image.pixel(x, 7) & 0xFFFFFF, 0u) << x;
    EXPECT_EQ(image.pixel(30, 7) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(28, 6) & 0xFFFFFF, 0xFFFFFFu);
}

// A text drawn through the cache gives the picture of the text drawn plainly: the first time
// (drawn plainly), the second (the layout is made) and from the kept layout after that.
TEST(ChartCanvas, KeptTextsDrawAsPlainTexts)
{
    const std::vector<QString> texts = {QStringLiteral("0.0"),  QStringLiteral("-1.25"),     QStringLiteral("101318.0"),
                                        QStringLiteral("15.11 23:03"), QStringLiteral("n/d"), QStringLiteral("tab\there"),
                                        QStringLiteral("שלום 5")};
    ShapedTextCache cache;
    ForEachTextCase(texts, {-8, -11, -13, -24, 10}, [&cache](const LOGFONTA& font, const QPoint& shift, const QString& text) {
        auto draw = [&](QImage& image, ShapedTextCache* kept) {
            QPainter painter(&image);
            painter.translate(shift);
            QPainterCanvas canvas(&painter);
            canvas.SetFont(font);
            canvas.SetTextColour(0x103070);
            if (kept)
                canvas.Text(6, 9, text, *kept);
            else
                canvas.Text(6, 9, text);
        };
        QImage plain(240, 60, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::white);
        draw(plain, nullptr);
        for (int picture = 0; picture < 3; ++picture) {
            cache.StartPicture();
            QImage kept(240, 60, QImage::Format_ARGB32_Premultiplied);
            kept.fill(Qt::white);
            draw(kept, &cache);
            EXPECT_TRUE(kept == plain) << picture;
        }
    });
}

// A kept text stays while one of the last two pictures drew it, and the cache never holds
// more than its limit.
TEST(ChartCanvas, KeptTextsGoWhenTheyAreNoLongerDrawn)
{
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QPainterCanvas canvas(&painter);
    ShapedTextCache cache;
    auto picture = [&](std::initializer_list<const char*> texts) {
        cache.StartPicture();
        for (const char* t : texts)
            canvas.Text(1, 1, QString::fromLatin1(t), cache);
    };
    picture({"20.9", "0.0"});
    picture({"20.9", "20.9"});
    EXPECT_EQ(cache.Size(), 2u);
    picture({"20.9"});
    EXPECT_EQ(cache.Size(), 2u);   // "0.0" was drawn in the picture before the last
    picture({"20.9"});
    EXPECT_EQ(cache.Size(), 1u);
    picture({});
    picture({});
    EXPECT_EQ(cache.Size(), 1u);
    picture({});
    EXPECT_EQ(cache.Size(), 0u);
    cache.StartPicture();
    for (std::size_t k = 0; k < ShapedTextCache::kLimit + 10; ++k)
        canvas.Text(1, 1, QString::number(k), cache);
    EXPECT_LE(cache.Size(), ShapedTextCache::kLimit);
    EXPECT_GT(cache.Size(), 0u);
}

// The chart's layout passes measure through a canvas that draws nothing: the plot rectangle,
// the steps and the scale-text boxes are those of the drawing proper, for every layout that
// moves the plot's edges (unit titles and arrows, a second axis, log scales, offsets, wide
// texts), and nothing is drawn.
TEST(MeasuringCanvas, LaysOutAsTheDrawingDoes)
{
    struct Case {
        const char* name;
        std::function<void(CGraphNet&)> set;
    };
    const std::vector<Case> cases = {
        {"plain", [](CGraphNet&) {}},
        {"arrows and unit titles", [](CGraphNet& n) {
             n.m_bShowArrows = 1;
             n.m_bXUnitTitle = 1;
             n.SetXUnitTitle(QStringLiteral("время, ч"));
             n.m_bYUnitTitle = 1;
             n.SetYUnitTitle(QStringLiteral("млн-1"));
         }},
        {"title and grids", [](CGraphNet& n) {
             n.SetTitle(QStringLiteral("Опрос датчиков"));
             n.m_bShowXGrid = 1;
             n.m_bShowYGrid = 1;
         }},
        {"second axis", [](CGraphNet& n) { n.m_bY2Axis = 1; }},
        {"log scales", [](CGraphNet& n) {
             n.m_bLogX = 1;
             n.m_bLogY = 1;
             n.m_Limits = GRAPH_LIMITS{1, 999, 1, 99999};
         }},
        {"wide texts", [](CGraphNet& n) {
             n.m_nYDigits = 6;
             n.m_Limits = GRAPH_LIMITS{0, 10, -123456, 1e6};
         }},
        {"offset mode", [](CGraphNet& n) { n.m_bYOffsetMode = 1; }},
        {"too small", [](CGraphNet& n) { n.m_rcArea = RECT{0, 0, 400, 8}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGraphNet drawn;
        drawn.Setup(nullptr, RECT{0, 0, 640, 360}, GRAPH_LIMITS{0, 100, 0, 50});
        c.set(drawn);
        CGraphNet measured(drawn);
        QImage picture(640, 360, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            QPainterCanvas canvas(&painter);
            drawn.Draw(canvas);
        }
        QImage blank(640, 360, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        const QImage untouched = blank;
        {
            QPainter painter(&blank);
            MeasuringCanvas canvas(&painter);
            measured.Draw(canvas);
        }
        EXPECT_EQ(measured.m_rcPlot, drawn.m_rcPlot);
        EXPECT_EQ(measured.m_dXStep, drawn.m_dXStep);
        EXPECT_EQ(measured.m_dYStep, drawn.m_dYStep);
        EXPECT_EQ(measured.m_ScaleTextBoxes, drawn.m_ScaleTextBoxes);
        EXPECT_TRUE(blank == untouched);
        EXPECT_FALSE(picture == untouched);
    }
}

}   // namespace
