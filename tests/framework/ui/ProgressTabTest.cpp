/*
 * Checks colour arithmetic, the progress bar and the tab control. The progress bar's geometry,
 * text and gradient splitting are tested as plain functions with tables of numbers; the control
 * itself is then painted into an image, sent window messages or stepped, and its pixels and state
 * are read back. The tab control is driven by mouse, keyboard and resizing, and its tab rectangles
 * are compared with widths measured anew from the font. Its look flags are static and so shared by
 * every CEnTabCtrl, which is why the cases that set them clear them at their end.
 */
#include "framework/ui/DrawHelpers.h"
#include "framework/ui/ProgressCtrlX.h"
#include "framework/ui/TabCtrl.h"
#include "framework/ui/Window.h"

#include "platform/QtConvert.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(UiColorArithmetic, DarkenAndLighten)
{
    // Each row goes through both functions. Darkening takes the factor as at most 1 and at least
    // 0, lightening as at least 1 with channels capped at 255, so a factor can change the colour
    // in one of them at most. Fractions are cut off: 101 × 0.9 = 90.9 gives 90. The 251 arises
    // because the double nearest to 1.4 is slightly smaller than 1.4, so the product with 180
    // falls just short of 252.
    struct Case {
        COLORREF in;
        double factor;
        COLORREF dark;
        COLORREF light;
    } cases[] = {
        {RGB(200, 100, 50), 0.5, RGB(100, 50, 25), RGB(200, 100, 50)},    // lighten below 1 keeps
        {RGB(200, 100, 50), 1.5, RGB(200, 100, 50), RGB(255, 150, 75)},    // darken above 1 keeps; cap 255
        {RGB(10, 20, 30), -1.0, RGB(0, 0, 0), RGB(10, 20, 30)},
        {RGB(101, 101, 101), 0.9, RGB(90, 90, 90), RGB(101, 101, 101)},
        {RGB(212, 208, 200), 1.4, RGB(212, 208, 200), RGB(255, 255, 255)},
        {RGB(100, 150, 180), 1.4, RGB(100, 150, 180), RGB(140, 210, 251)},   // 180 × 1.4 truncates to 251,
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DarkenColor(c.in, c.factor), c.dark) << c.factor;
        EXPECT_EQ(LightenColor(c.in, c.factor), c.light) << c.factor;
    }
}

TEST(UiProgressGeometry, OffsetRangeToRectangle)
{
    // Right and bottom are exclusive, as is the end of an offset range. Horizontally 5..30 gives
    // 10 + 5 = 15 to 10 + 30 = 40; reversed it is counted from the right edge, 110 - 30 = 80 to
    // 110 - 5 = 105. A reversed vertical bar counts from the top: 2..8 becomes 22..28. The range
    // 5..15 of a height of 20 gives the same rectangle from either end.
    const RECT inner{10, 20, 110, 40};   // 100 wide, 20 high
    struct Case {
        bool vertical, reversed;
        int a, b;
        RECT expected;
    } cases[] = {
        {false, false, 5, 30, RECT{15, 20, 40, 40}},
        {false, true, 5, 30, RECT{80, 20, 105, 40}},
        {true, false, 5, 15, RECT{10, 25, 110, 35}},
        {true, true, 5, 15, RECT{10, 25, 110, 35}},
        {true, false, 0, 20, RECT{10, 20, 110, 40}},
        {true, true, 2, 8, RECT{10, 22, 110, 28}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressRangeRect(inner, c.a, c.b, c.vertical, c.reversed), c.expected)
            << c.vertical << c.reversed << c.a;
}

TEST(UiProgressGeometry, HeadOffsetAndText)
{
    // The offset is the share of the range passed, scaled to the length and cut off: position 30
    // in 20..60 over 80 pixels is 10 × 80 / 40 = 20, and 75 % of 10 pixels is 7. The percentage
    // comes from the same share, here 25, which "%3d %%" pads to " 25 %". An empty format falls
    // back to the plain number, with a percent sign for percentages, and a style without either
    // flag gives no text whatever the format.
    struct Case {
        int pos, lower, upper, length;
        int offset;
        DWORD style;
        const char* format;
        const char* text;
    } cases[] = {
        {50, 0, 100, 200, 100, PBS_SHOW_PERCENT, "", "50%"},
        {1, 0, 3, 100, 33, PBS_SHOW_PERCENT, "", "33%"},
        {75, 0, 100, 10, 7, PBS_SHOW_POSITION, "%d%%", "75%"},   // the workbench's main bar
        {75, 0, 100, 10, 7, PBS_SHOW_POSITION, "", "75"},
        {75, 0, 100, 10, 7, PBS_SHOW_PERCENT | PBS_SHOW_POSITION, "v=%d", "v=0"},
        {75, 0, 100, 10, 7, 0, "%d", ""},
        {30, 20, 60, 80, 20, PBS_SHOW_PERCENT, "%3d %%", " 25 %"},
        {5, 5, 5, 80, 0, PBS_SHOW_PERCENT, "", "0%"},   // empty range: no division, 0 %
        {0, 0, 100, 80, 0, PBS_SHOW_PERCENT, "%s %d", "%s 0"},   // unknown conversions stay text
        {100, 0, 100, 80, 80, PBS_SHOW_PERCENT, "", "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressOffset(c.pos, c.lower, c.upper, c.length), c.offset) << c.pos;
        EXPECT_EQ(ProgressBarText(QString::fromUtf8(c.format), c.style, c.pos, c.lower, c.upper),
                  QString::fromUtf8(c.text))
            << c.format;
    }
}

TEST(UiProgressGeometry, MultiGradientPieces)
{
    // Three colours over 0..100: pieces 0..50 and 50..100.
    auto pieces = MultiGradientPieces(3, 0, 100, 0, 100);
    // An ASSERT, not an EXPECT: the lines below index into the list, so the case must stop here if
    // the count is wrong.
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].start, 0);
    EXPECT_EQ(pieces[0].end, 50);
    EXPECT_EQ(pieces[1].start, 50);
    EXPECT_EQ(pieces[1].end, 100);
    // Filling only 60..70 uses the second piece, clipped.
    pieces = MultiGradientPieces(3, 0, 100, 60, 70);
    ASSERT_EQ(pieces.size(), 1);
    // colorIndex names the colour a piece starts with, so the piece from 50 to 100 has index 1.
    // Its fillStart and fillEnd carry the clipped part to paint.
    EXPECT_EQ(pieces[0].colorIndex, 1);
    EXPECT_EQ(pieces[0].fillStart, 60);
    EXPECT_EQ(pieces[0].fillEnd, 70);
    // Filling 0..30 stops after the first piece.
    pieces = MultiGradientPieces(4, 0, 99, 0, 30);
    ASSERT_EQ(pieces.size(), 1);
    // Four colours over 99 make three pieces of 33. The end is that of the whole piece, not the 30
    // where the filling stops, so the colour slope does not depend on how far the bar is filled.
    EXPECT_EQ(pieces[0].end, 33);
    // One colour: nothing.
    EXPECT_TRUE(MultiGradientPieces(1, 0, 100, 0, 100).isEmpty());
}

TEST(UiProgressGeometry, GradientBands)
{
    // Red 0 to 10 over 100 pixels: 10 steps of 10 pixels, colours 0, 1, ... 9.
    auto bands = GradientBands(RGB(0, 0, 0), RGB(10, 0, 0), 0, 100, 0, 100);
    // The number of bands comes from the channel difference, here 10, as long as there are enough
    // pixels. Band 3 therefore covers 30..40 and carries red 3.
    ASSERT_EQ(bands.size(), 10);
    EXPECT_EQ(bands[3].start, 30);
    EXPECT_EQ(bands[3].end, 40);
    EXPECT_EQ(bands[3].color, RGB(3, 0, 0));
    EXPECT_EQ(bands.back().end, 100);
    // More colour steps than pixels: one band per pixel.
    EXPECT_EQ(GradientBands(RGB(0, 0, 0), RGB(0, 200, 0), 0, 20, 0, 20).size(), 20);
    // Equal colours: one band.
    EXPECT_EQ(GradientBands(RGB(5, 5, 5), RGB(5, 5, 5), 0, 20, 0, 20).size(), 1);
    // Clipped to the fill range.
    bands = GradientBands(RGB(0, 0, 0), RGB(10, 0, 0), 0, 100, 35, 55);
    // The fill 35..55 cuts the bands 30..40 and 50..60 and keeps 40..50 whole: 35..40, 40..50 and
    // 50..55.
    ASSERT_EQ(bands.size(), 3);
    EXPECT_EQ(bands.front().start, 35);
    EXPECT_EQ(bands.back().end, 55);
    // With the last argument set, the same gradient that gave ten bands above comes back as one.
    EXPECT_EQ(GradientBands(RGB(0, 0, 0), RGB(10, 0, 0), 0, 100, 0, 100, true).size(), 1);
}

// Paints the bar straight into an image, without showing the widget. The magenta ground is a
// colour that the cases here do not use for bar, background or text, so a pixel the bar fails to
// paint does not pass for a painted one.
QImage Render(CProgressCtrlX& bar, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    bar.Paint(p, QRect(QPoint(0, 0), size));
    return image;
}

TEST(UiProgressCtrlX, RendersBarBeforeTheHeadAndBackgroundAfterIt)
{
    CProgressCtrlX bar;
    bar.SetRange(0, 100);
    bar.SetBarColor(RGB(0x4E, 0xA2, 0x3C));
    bar.SetBkColor(RGB(255, 255, 255));
    bar.SetPos(40);
    const QImage image = Render(bar, QSize(200, 20));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0x4E, 0xA2, 0x3C));
    // Position 40 of 100 over 200 pixels puts the head at 80. That offset is exclusive, so pixel
    // 79 is the last one of the bar and pixel 80 the first one of the background.
    EXPECT_EQ(image.pixelColor(79, 10), QColor(0x4E, 0xA2, 0x3C));
    EXPECT_EQ(image.pixelColor(80, 10), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(199, 10), QColor(255, 255, 255));
}

TEST(UiProgressCtrlX, PositionOutOfRangeOrEmptyRangeShowsOnlyBackground)
{
    CProgressCtrlX bar;
    bar.SetBarColor(RGB(0, 0, 255));
    bar.SetBkColor(RGB(255, 255, 255));
    bar.SetRange(0, 100);
    bar.SetPos(50);
    QImage image(QSize(100, 10), QImage::Format_RGB32);
    {
        QPainter p(&image);
        // The last argument is a position for this one painting in place of the bar's own. The bar
        // stands at 50, which would fill half the width, so a background pixel at 5 shows that 150
        // was used and drew no bar.
        bar.Paint(p, image.rect(), std::nullopt, 150);   // outside the range
    }
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 255, 255));
    // Lower and upper limits are equal, so there is no share to compute; the samples across the
    // whole width must all show background.
    bar.SetRange(7, 7);
    const QImage empty = Render(bar, QSize(100, 10));
    for (int x = 0; x < 100; x += 9)
        EXPECT_EQ(empty.pixelColor(x, 5), QColor(255, 255, 255));
}

TEST(UiProgressCtrlX, TextChangesColourAtTheHead)
{
    CProgressCtrlX bar;
    QFont f = QApplication::font();
    f.setPixelSize(16);
    bar.setFont(f);
    bar.SetRange(0, 100);
    // Bar and background are both black, so whatever is red or green in the image comes from the
    // text.
    bar.SetBarColor(RGB(0, 0, 0));
    bar.SetBkColor(RGB(0, 0, 0));
    bar.m_clrTextOnBar = RGB(255, 0, 0);
    bar.m_clrTextOnBk = RGB(0, 255, 0);
    bar.SetTextFormat(QStringLiteral("%d%%"), PBS_SHOW_POSITION);
    bar.SetPos(50);
    const QImage image = Render(bar, QSize(200, 24));
    bool redLeft = false, greenLeft = false, redRight = false, greenRight = false;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool red = c.red() > 100 && c.green() < 50;
            const bool green = c.green() > 100 && c.red() < 50;
            // Position 50 of 100 puts the head at pixel 100 of 200, in the middle of the text.
            // Letters are coloured by the side they lie on, so a glyph that straddles the head is
            // split between both colours.
            if (x < 100) {
                redLeft |= red;
                greenLeft |= green;
            } else {
                redRight |= red;
                greenRight |= green;
            }
        }
    }
    EXPECT_TRUE(redLeft);
    EXPECT_FALSE(greenLeft);
    EXPECT_TRUE(greenRight);
    EXPECT_FALSE(redRight);
}

TEST(UiProgressCtrlX, BarColorMessages)
{
    CProgressCtrlX bar;
    // The return value is the previous colour, and CLR_DEFAULT says that none had been set.
    EXPECT_EQ(bar.onMessage(PBM_SETBARCOLOR, 0, LPARAM(RGB(1, 2, 3))), LRESULT(CLR_DEFAULT));
    EXPECT_EQ(bar.m_ardwGradientColors, (QList<COLORREF>{RGB(1, 2, 3), RGB(1, 2, 3)}));
    // lParam is the colour the gradient starts with and wParam the one it ends with. A wParam of
    // 0, as in the first message, repeats the start colour and so gives a plain bar.
    bar.onMessage(PBM_SETBARCOLOR, WPARAM(RGB(4, 5, 6)), LPARAM(RGB(1, 2, 3)));
    EXPECT_EQ(bar.m_ardwGradientColors, (QList<COLORREF>{RGB(1, 2, 3), RGB(4, 5, 6)}));
    bar.onMessage(PBM_SETBARCOLOR, 0, LPARAM(CLR_DEFAULT));
    // CLR_DEFAULT is not stored as a colour; the system's active caption colour is put in its
    // place for both ends.
    const COLORREF caption = GetSysColorRef(SysColor::ActiveCaption);
    EXPECT_EQ(bar.m_ardwGradientColors, (QList<COLORREF>{caption, caption}));
    bar.onMessage(PBM_SETBKCOLOR, 0, LPARAM(RGB(9, 9, 9)));
    EXPECT_EQ(bar.m_clrBk, RGB(9, 9, 9));
}

TEST(UiProgressCtrlX, PositionMessagesReturnThePreviousPosition)
{
    CProgressCtrlX bar;
    bar.onMessage(PBM_SETRANGE32, 0, 50);
    // Each reply is the value from before the message, so the chain reads 0, then 10, with 15 as
    // the new position. PBM_SETSTEP answers with the old step, which is 10 by default, and not
    // with a position. Stepping by 20 then goes from 15 to 35.
    EXPECT_EQ(bar.onMessage(PBM_SETPOS, 10, 0), 0);
    EXPECT_EQ(bar.onMessage(PBM_DELTAPOS, 5, 0), 10);
    EXPECT_EQ(bar.onMessage(PBM_SETSTEP, 20, 0), 10);
    EXPECT_EQ(bar.onMessage(PBM_STEPIT, 0, 0), 15);
    EXPECT_EQ(bar.GetPos(), 35);
    EXPECT_EQ(bar.onMessage(PBM_SETPOS, 500, 0), 35);
    EXPECT_EQ(bar.GetPos(), 50);   // clamped to the range
    // With a wParam of 0 PBM_GETRANGE returns the upper limit; a nonzero one asks for the lower.
    EXPECT_EQ(bar.onMessage(PBM_GETRANGE, 0, 0), 50);
}

TEST(UiProgressCtrlX, PostedPositionsArriveFromAWaitSink)
{
    CProgressCtrlX bar;
    // The sink holds the window handle and posts its updates instead of calling the bar, so
    // nothing has changed until processEvents delivers them. They arrive in the order sent, the
    // range ahead of the position.
    ProgressBarWaitSink sink(bar.GetSafeHwnd());
    sink.setRange(0, 8);
    sink.setPos(3);
    QCoreApplication::processEvents();
    int lower = -1, upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(upper, 8);
    EXPECT_EQ(bar.GetPos(), 3);
}

TEST(UiProgressCtrlX, RunningSegmentBouncesPastTheEnd)
{
    CProgressCtrlX bar;
    bar.ModifyStyle(0, PBS_SNAKE);
    bar.SetRange(0, 100);
    bar.SetStep(30);
    int flips = 0;
    DWORD style = bar.GetStyle();
    // Twenty steps of 30 over a range of 100 are enough for the segment to run out at the end
    // several times. At each turn PBS_REVERSE flips and the segment starts again with its tail at
    // 0; positions are therefore counted from the end where the current run began.
    for (int i = 0; i < 20; ++i) {
        bar.StepIt();
        EXPECT_GE(bar.m_nTail, 0);
        EXPECT_LE(bar.GetPos(), 100);
        // XOR with the style of the previous step leaves the bits that changed, so this is true on
        // a turn in either direction. That is why the style is stored again at the end of each
        // round.
        if ((bar.GetStyle() ^ style) & PBS_REVERSE) {
            ++flips;
            EXPECT_LT(bar.GetPos(), 100) << "restarts from the lower end";
            EXPECT_EQ(bar.m_nTail, 0);
        }
        style = bar.GetStyle();
    }
    // Two flips mean that the segment has turned back and then forward again.
    EXPECT_GE(flips, 2);
}

TEST(UiTabCtrl, SetDrawModeAcceptsOnlyZeroToTwo)
{
    CBaseTabCtrl tabs;
    EXPECT_TRUE(tabs.SetDrawMode(2));
    EXPECT_FALSE(tabs.SetDrawMode(3));
    // A refused mode leaves the earlier one in force.
    EXPECT_EQ(tabs.GetDrawMode(), 2);
    EXPECT_FALSE(tabs.SetDrawMode(-1));
}

TEST(UiTabCtrl, HitTestAndSelection)
{
    CEnTabCtrl tabs;
    tabs.resize(400, 200);
    tabs.InsertItem(0, QStringLiteral("Информация"), 100);
    tabs.InsertItem(1, QStringLiteral("Датчики"), 101);
    tabs.InsertItem(2, QStringLiteral("Журнал"), 102);
    // The first tab inserted becomes the current one without a call to SetCurSel, and later
    // insertions behind it do not move the selection.
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_EQ(tabs.GetItemData(2), 102);
    const QRect second = tabs.GetItemRect(1);
    EXPECT_EQ(tabs.HitTest(second.center()), 1);
    EXPECT_EQ(tabs.HitTest(QPoint(399, 199)), -1);
    EXPECT_TRUE(tabs.GetDisplayRect().top() >= second.bottom());

    // -2 is neither a tab index nor the -1 used for "no tab", so it cannot be mistaken for a value
    // that a signal delivered.
    int changing = -2, changed = -2;
    QObject::connect(&tabs, &CBaseTabCtrl::selChanging, [&](int from) { changing = from; });
    QObject::connect(&tabs, &CBaseTabCtrl::selChange, [&](int to) { changed = to; });
    tabs.show();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.GetItemRect(2).center());
    // The two signals carry different things: selChanging the tab being left, selChange the tab
    // arrived at.
    EXPECT_EQ(changing, 0);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(tabs.GetCurSel(), 2);
    // SetCurSel returns the index that was current before, here the 2 chosen by the click.
    EXPECT_EQ(tabs.SetCurSel(1), 2);
    EXPECT_EQ(changed, 2) << "SetCurSel does not notify";
    tabs.DeleteItem(0);
    // The selection stays with its tab: "Датчики" was current at index 1 and moves to 0 when the
    // tab before it goes.
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_EQ(tabs.GetItemText(0), QStringLiteral("Датчики"));
}

// With the keyboard on the bar the current tab is framed, so that a Tab that stops there shows;
// without it, the bar looks as it did.
TEST(UiTabCtrl, TheCurrentTabIsFramedWhileTheBarHasTheKeyboard)
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    other->move(0, 100);
    auto* tabs = new CEnTabCtrl(&window);
    tabs->SetDrawMode(2);
    tabs->resize(300, 60);
    tabs->InsertItem(0, QStringLiteral("Основные"), 0);
    tabs->InsertItem(1, QStringLiteral("Пороги"), 2);
    window.resize(320, 140);
    window.show();
    // A widget holds the keyboard focus only in an active window, so the window is activated
    // before focus is given out.
    QApplication::setActiveWindow(&window);
    // Focus goes to the edit first, because the tab bar might otherwise have it already when the
    // image without the mark is taken.
    other->setFocus(Qt::OtherFocusReason);
    const QImage without = tabs->grab().toImage();
    tabs->setFocus(Qt::TabFocusReason);
    // Without focus both images would be equal for a reason that has nothing to do with the
    // drawing, so the case stops here.
    ASSERT_TRUE(tabs->hasFocus());
    const QImage with = tabs->grab().toImage();
    EXPECT_NE(with, without);
    // The mark lies inside the current tab.
    const QRect current = tabs->GetItemRect(0);
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ASSERT_TRUE(current.contains(x, y)) << x << "," << y;
            }
        }
    }
    other->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(tabs->grab().toImage(), without);
}

// The kept caption widths follow every change of caption and font, the parent's font included:
// each tab is as wide as its caption measured now in the control's font.
TEST(UiTabCtrl, TabWidthsFollowCaptionAndFontChanges)
{
    QWidget parent;
    auto* tabs = new CEnTabCtrl(&parent);
    tabs->resize(900, 60);
    const QStringList captions{QStringLiteral("Основные"), QStringLiteral("Лог"), QStringLiteral("Прошивка")};
    for (int i = 0; i < captions.size(); ++i)
        tabs->InsertItem(i, captions[i], i);
    // Works out the layout anew from the current font and compares it with what the control
    // reports. Tabs start at x = 2 and follow each other without a gap; each is its caption plus
    // 14 pixels, but at least 40, so a caption of 20 gives 40 and one of 50 gives 64. The size
    // hint adds 2 pixels after the last tab and is at least 100.
    auto expectMeasured = [&](const char* step) {
        SCOPED_TRACE(step);
        const QFontMetrics fm(tabs->font());
        int x = 2;
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            const int width = std::max(fm.horizontalAdvance(tabs->GetItemText(i)) + 14, 40);
            EXPECT_EQ(tabs->GetItemRect(i), QRect(x, tabs->GetItemRect(0).top(), width, tabs->TabHeight())) << i;
            x += width;
        }
        EXPECT_EQ(tabs->sizeHint().width(), std::max(x + 2, 100));
    };
    expectMeasured("inserted");
    const int before = tabs->GetItemRect(1).width();
    tabs->SetItemText(1, QStringLiteral("Лог прибора за весь срок службы"));
    EXPECT_GT(tabs->GetItemRect(1).width(), before);
    expectMeasured("caption changed");

    QFont big = tabs->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    tabs->setFont(big);
    expectMeasured("own font");
    // An empty QFont removes the control's own font. As long as that was set, its size would win
    // over the parent's and the change below would not reach the tabs.
    tabs->setFont(QFont());
    QFont parentFont = parent.font();
    parentFont.setPointSizeF(parentFont.pointSizeF() * 1.5);
    parent.setFont(parentFont);
    expectMeasured("parent's font");

    // The captions come back in another order, so index 0 now has a different text. A width kept
    // from before the deletion would show up here as a wrong rectangle.
    tabs->DeleteAllItems();
    tabs->InsertItem(0, QStringLiteral("Лог"), 0);
    tabs->InsertItem(1, QStringLiteral("Основные"), 1);
    expectMeasured("rebuilt");
}

// Twelve tabs on a strip too narrow for them: arrows appear, each click moves one tab, the
// strip stops where the last tab is whole, a chosen tab scrolls into view, and a wider control
// brings every tab back with the arrows gone.
TEST(UiTabCtrl, TabsThatDoNotFitScrollWithArrows)
{
    CEnTabCtrl tabs;
    tabs.resize(300, 100);
    tabs.show();
    for (int i = 0; i < 12; ++i)
        tabs.InsertItem(i, QStringLiteral("Страница %1").arg(i), i);
    ASSERT_TRUE(tabs.TabsOverflow());
    const QList<QToolButton*> arrows = tabs.findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The order of the two buttons among the children is not relied on; the arrow type tells them
    // apart.
    QToolButton* left = arrows[0]->arrowType() == Qt::LeftArrow ? arrows[0] : arrows[1];
    QToolButton* right = left == arrows[0] ? arrows[1] : arrows[0];
    EXPECT_TRUE(left->isVisible());
    // The strip starts at its first tab, so there is nothing to scroll to on the left.
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    const QRect strip = tabs.TabStripRect();
    EXPECT_LE(strip.right(), left->geometry().left());

    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(tabs.FirstShownTab(), 1);
    // The first shown tab sits at x = 2, where tab 0 was; the tabs scrolled away lie to the left
    // of it.
    EXPECT_EQ(tabs.GetItemRect(1).left(), 2);
    EXPECT_EQ(tabs.HitTest(tabs.GetItemRect(1).center()), 1);
    // ScrollTabs returns false once it can move no further, which ends the loop. The strip then
    // stands at its right end, with the last tab whole.
    while (tabs.ScrollTabs(1)) {
    }
    EXPECT_LE(tabs.GetItemRect(11).right(), strip.right());
    EXPECT_GT(tabs.GetItemRect(10).right(), strip.left());
    EXPECT_FALSE(right->isEnabled());
    EXPECT_TRUE(left->isEnabled());
    EXPECT_FALSE(tabs.ScrollTabs(1));

    tabs.SetCurSel(0);
    EXPECT_EQ(tabs.FirstShownTab(), 0);
    // SetCurSel brings the chosen tab into view from either side: tab 0 from the right end, and
    // now tab 11 from the left.
    tabs.SetCurSel(11);
    EXPECT_LE(tabs.GetItemRect(11).right(), strip.right());
    EXPECT_GE(tabs.GetItemRect(11).left(), strip.left());
    // The left key selects tab 10, the neighbour of the current one, and that tab must not start
    // outside the control.
    QTest::keyClick(&tabs, Qt::Key_Left);
    EXPECT_GE(tabs.GetItemRect(10).left(), 0);

    // The size hint is the width that holds every tab at its natural size, so the control needs no
    // arrows and the scroll position goes back to 0.
    tabs.resize(tabs.sizeHint().width(), 100);
    EXPECT_FALSE(tabs.TabsOverflow());
    EXPECT_EQ(tabs.FirstShownTab(), 0);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
    tabs.DeleteAllItems();
    EXPECT_EQ(tabs.FirstShownTab(), 0);
}

// Tabs a little too wide for the control close up, then draw their captions in a smaller
// font, before any arrow shows, and their captions stay whole; tabs far too wide keep their
// natural size and scroll.
TEST(UiTabCtrl, TabsAlmostFittingCloseUpBeforeTheyScroll)
{
    CEnTabCtrl tabs;
    tabs.show();
    QStringList captions;
    for (int i = 0; i < 12; ++i) {
        captions << QStringLiteral("Страница номер %1").arg(i);
        tabs.InsertItem(i, captions.back(), i);
    }
    const QFont natural = tabs.font();
    const int pixels = QFontInfo(natural).pixelSize();
    // Total width of the strip for a caption size and a padding: 2 pixels at each end plus each
    // caption with its padding, 40 at least. It repeats the control's own rule, so the table can
    // hit the exact pixel where one stage gives way to the next.
    auto strip = [&](int pixelSize, int padding) {
        QFont font = natural;
        // The font is left alone at its natural size, since setPixelSize would replace a size
        // given in points and might change the measured widths.
        if (pixelSize != pixels)
            font.setPixelSize(pixelSize);
        const QFontMetrics metrics(font);
        int width = 4;
        for (const QString& caption : captions)
            width += std::max(metrics.horizontalAdvance(caption) + padding, 40);
        return width;
    };
    // The widths stand at the edges of the stages. Padding shrinks from 14 to 8 first; one pixel
    // less than that needs smaller captions; one pixel less than captions two pixels smaller need
    // brings the arrows. In that last case the captions are back at their natural size, hence
    // false for smallerCaptions.
    const struct {
        const char* name;
        int width;
        bool smallerCaptions;
        bool arrows;
    } cases[] = {
        {"Natural", strip(pixels, 14), false, false},
        {"ClosedUp", strip(pixels, 8), false, false},
        {"SmallerCaptions", strip(pixels, 8) - 1, true, false},
        {"TooNarrow", strip(pixels - 2, 8) - 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabs.resize(c.width, 60);
        EXPECT_EQ(tabs.TabsOverflow(), c.arrows);
        EXPECT_EQ(QFontInfo(tabs.CaptionFont()).pixelSize() < pixels, c.smallerCaptions);
        // A scrolled strip has tabs outside the view, so the checks that each tab lies inside it
        // do not apply.
        if (c.arrows)
            continue;
        EXPECT_EQ(tabs.FirstShownTab(), 0);
        const QRect shown = tabs.TabStripRect();
        for (int i = 0; i < tabs.GetItemCount(); ++i) {
            const QRect r = tabs.GetItemRect(i);
            EXPECT_TRUE(shown.contains(r)) << i;
            const QRect text = tabs.CaptionRect(FromQRect(r), i == tabs.GetCurSel(), false);
            // FittedCaption shortens a text that is wider than the room given, so getting the
            // caption back unchanged proves that it fits its own tab.
            EXPECT_EQ(tabs.FittedCaption(i, text.width()), captions[i]) << i;
        }
    }
    tabs.resize(tabs.sizeHint().width(), 60);
    EXPECT_EQ(tabs.CaptionFont(), natural);
}

TEST(UiTabCtrl, WorkbenchLookFlagsColours)
{
    // These flags are static: they must be set back at the end, or tabs made in later cases would
    // take on this look.
    CEnTabCtrl::SetLookFlags(true, ETC_FLAT | ETC_SELECTION);
    CEnTabCtrl tabs;
    const COLORREF face = GetSysColorRef(SysColor::ButtonFace);
    EXPECT_EQ(tabs.TabFaceColor(false), face);
    // With the flat and selection flags the unselected tab keeps the plain face, the selected one
    // is lightened by 1.4, and both have the normal window text colour.
    EXPECT_EQ(tabs.TabFaceColor(true), LightenColor(face, 1.4));
    EXPECT_EQ(tabs.TabTextColor(false), GetSysColorRef(SysColor::WindowText));
    EXPECT_EQ(tabs.TabTextColor(true), GetSysColorRef(SysColor::WindowText));
    CEnTabCtrl::SetLookFlags(true, 0);
    // Without flags an unselected tab is set off by shading: its face is darkened to 0.9 and its
    // text to half of the face colour.
    EXPECT_EQ(tabs.TabFaceColor(false), DarkenColor(face, 0.9));
    EXPECT_EQ(tabs.TabTextColor(false), DarkenColor(face, 0.5));
    // A colour set for the tabs takes the place of the system face, and the text of an unselected
    // tab is then derived from it.
    tabs.SetTabColor(RGB(100, 50, 200));
    CEnTabCtrl::SetLookFlags(true, ETC_FLAT);
    EXPECT_EQ(tabs.TabFaceColor(false), RGB(100, 50, 200));
    EXPECT_EQ(tabs.TabTextColor(false), DarkenColor(RGB(100, 50, 200), 0.5));
    CEnTabCtrl::SetLookFlags(false, ETC_FLAT);
    // Switching the look off clears the flags, even though ETC_FLAT is passed along.
    EXPECT_EQ(CEnTabCtrl::GetLookFlags(), 0);
}

TEST(UiTabCtrl, LongCaptionIsElidedAndTextStartsAfterTheImage)
{
    CEnTabCtrl tabs;
    const QString longCaption = QStringLiteral("Очень длинное название страницы");
    tabs.InsertItem(0, longCaption);
    // 40 pixels are too few for the caption, so it is cut and ends in a single ellipsis character,
    // U+2026, rather than in three dots.
    const QString fitted = tabs.FittedCaption(0, 40);
    EXPECT_NE(fitted, longCaption);
    EXPECT_TRUE(fitted.endsWith(QChar(0x2026)));
    EXPECT_EQ(tabs.FittedCaption(0, 2000), longCaption);

    const RECT tab{10, 2, 110, 22};
    const QRect plain = tabs.CaptionRect(tab, false, false);
    const QRect withImage = tabs.CaptionRect(tab, false, true);
    // The text starts 3 pixels inside the tab, 10 + 3 = 13, and an image moves it 19 further, to
    // 32. The top is 2 + 3 = 5 as well, and one pixel lower for the selected tab.
    EXPECT_EQ(plain.left(), 13);
    EXPECT_EQ(withImage.left(), plain.left() + 19);
    EXPECT_EQ(tabs.CaptionRect(tab, true, false).top(), 6);
    EXPECT_EQ(plain.top(), 5);
}

TEST(UiTabCtrl, OwnDrawingPaintsTheHighlightedCaptionRed)
{
    CEnTabCtrl::SetLookFlags(true, ETC_FLAT | ETC_SELECTION);
    CEnTabCtrl tabs;
    QFont f = QApplication::font();
    f.setPixelSize(14);
    tabs.setFont(f);
    tabs.SetDrawMode(2);
    tabs.resize(300, 100);
    tabs.InsertItem(0, QStringLiteral("ММММ"));
    tabs.InsertItem(1, QStringLiteral("ММММ"));
    // Tab 0 is the current one and tab 1 the highlighted one, both with the same caption, so red
    // in tab 1 alone comes from the highlight and not from the selection.
    tabs.SetHighlightedTab(1);
    const QImage image = tabs.grab().toImage();
    // QRect's right and bottom are the last pixels inside it, hence <= in both loops. The strict
    // limits pass over smoothed edges and look for a nearly pure red.
    auto hasRed = [&image](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(hasRed(tabs.GetItemRect(0)));
    EXPECT_TRUE(hasRed(tabs.GetItemRect(1)));
    // The checks above are EXPECTs, which do not leave the function, so this reset runs even when
    // one of them fails.
    CEnTabCtrl::SetLookFlags(false, 0);
}

} // namespace
