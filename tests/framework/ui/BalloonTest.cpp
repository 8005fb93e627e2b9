/*
 * Checks where a balloon is placed and how it ends. The placement cases feed plain rectangles to
 * BalloonPlacement() and need no window; the other tests show balloons over an owner widget and
 * close them by time-out, button, mouse move or a direct call. Closing and deleting are separate
 * steps, so tests that look for the deletion hold a QPointer.
 */
#include "framework/ui/BalloonHelp.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QRect kWork(0, 0, 1000, 800);
const QSize kTitle(0, 16);
const QSize kContent(184, 40);   // W = 200, H = 100, c = 45

// The window is in the coordinates of the work area, tip and body in those of the window, so the
// window's corner plus the tip gives back the anchor: 545 + 155 = 700.
struct PlacementCase {
    const char* what;
    QPoint anchor;
    int quadrant;
    QRect window;
    QPoint tip;
    QRect body;
};

class UiPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(UiPlacement, WindowStemAndBody)
{
    const PlacementCase& c = GetParam();
    const BalloonGeometry g = BalloonPlacement(c.anchor, kWork, kTitle, kContent);
    EXPECT_EQ(g.quadrant, c.quadrant) << c.what;
    EXPECT_EQ(g.window, c.window) << c.what;
    EXPECT_EQ(g.tip, c.tip) << c.what;
    EXPECT_EQ(g.body, c.body) << c.what;
    EXPECT_EQ(g.window.topLeft() + g.tip, c.anchor) << c.what << ": the stem points at the anchor";
    // The rectangle is one pixel high: the full width and the top edge must lie in the work area,
    // the bottom is not checked.
    EXPECT_TRUE(kWork.contains(QRect(g.window.left(), g.window.top(), g.window.width(), 1))) << c.what;
}

// In these cases the anchor's half of the work area picks the side: 700 is right of 500, 200 is
// above 400. The tip sits 45 from that side, so the window starts at 700 - 155 = 545. At the left
// edge 10 - 45 = -35 is raised to 0 and the tip becomes 10; at the right edge 835 + 200 would pass
// 1000, so the window starts at 800 and the tip becomes 190.
INSTANTIATE_TEST_SUITE_P(
    Quadrants, UiPlacement,
    ::testing::Values(
        // upper right: stem at the top right, balloon below the anchor
        PlacementCase{"upper right", QPoint(700, 200), 0, QRect(545, 199, 200, 100), QPoint(155, 1),
                      QRect(0, 20, 200, 80)},
        // upper left: stem at the top left
        PlacementCase{"upper left", QPoint(300, 200), 1, QRect(255, 199, 200, 100), QPoint(45, 1),
                      QRect(0, 20, 200, 80)},
        // lower right: above the point, stem at the bottom right
        PlacementCase{"lower right", QPoint(700, 600), 2, QRect(545, 502, 200, 100), QPoint(155, 98),
                      QRect(0, 0, 200, 80)},
        PlacementCase{"lower left", QPoint(300, 600), 3, QRect(255, 502, 200, 100), QPoint(45, 98),
                      QRect(0, 0, 200, 80)},
        // near the left edge: pushed right, the tip moves back to the anchor
        PlacementCase{"left edge", QPoint(10, 200), 1, QRect(0, 199, 200, 100), QPoint(10, 1), QRect(0, 20, 200, 80)},
        // near the right edge: pushed left to end at the work area's edge
        PlacementCase{"right edge", QPoint(990, 600), 2, QRect(800, 502, 200, 100), QPoint(190, 98),
                      QRect(0, 0, 200, 80)}));

// The 400 letters become 80 groups of four and a blank, which gives the text places to break; a
// height over 40 then shows that it took several lines.
TEST(UiBalloon, LongContentWrapsAtHalfTheWorkArea)
{
    QWidget owner;
    owner.show();
    auto* b = CBalloonHelp::ShowBalloon(QString(), QString(400, QLatin1Char('x')).replace(QStringLiteral("xxxxx"),
                                                                                            QStringLiteral("xxxx ")),
                                        QPoint(10, 10), 0, BALLOON_DISABLE_FADEIN | BALLOON_DISABLE_FADEOUT, &owner);
    ASSERT_NE(b, nullptr);
    QScreen* screen = QGuiApplication::screenAt(owner.mapToGlobal(QPoint(10, 10)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    EXPECT_LE(b->Geometry().client.width(), screen->availableGeometry().width() / 2);
    EXPECT_GT(b->Geometry().client.height(), 40);
    b->CloseBalloon();
}

TEST(UiBalloon, WithoutAnOwnerNothingIsCreated)
{
    // The call names no owner, so the null result means something only while no window is active
    // either.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(CBalloonHelp::ShowBalloon(QStringLiteral("t"), QStringLiteral("c"), QPoint(5, 5), IDI_INFORMATION, 0),
              nullptr);
}

TEST(UiBalloon, TimesOutAndDeletesItself)
{
    QWidget owner;
    owner.show();
    QPointer<CBalloonHelp> b = CBalloonHelp::ShowBalloon(QString(), QStringLiteral("Неверный предел"), QPoint(20, 20),
                                                         IDI_INFORMATION, BALLOON_SHOW_CLOSE_BUTTON, &owner, {}, 50);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->Options() & BALLOON_DELETE_THIS_ON_CLOSE);
    // An empty title with an icon and the close button: the header is 16 high.
    const int contentHeight = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    // The 44 also fits the placement cases, where 16 + 40 + 44 = 100.
    EXPECT_EQ(b->Geometry().window.height(), 16 + contentHeight + 44);
    // Waits up to about 250 * 20 = 5000 ms and stops as soon as deletion turns the QPointer null.
    for (int i = 0; i < 250 && b; ++i)
        QTest::qWait(20);
    EXPECT_FALSE(b) << "closed and deleted after the time-out";
}

struct Calls {
    int count = 0;
    bool onButton = false;
};

void Record(void* data, bool onButton)
{
    // The pointer must be the Calls object handed to SetCloseCallback(); the cast checks nothing.
    auto* calls = static_cast<Calls*>(data);
    ++calls->count;
    calls->onButton = onButton;
}

TEST(UiBalloon, CloseButtonCallsBackOnceAndCloses)
{
    QWidget owner;
    owner.show();
    QPointer<CBalloonHelp> b = CBalloonHelp::ShowBalloon(
        QStringLiteral("Заголовок"), QStringLiteral("Текст"), QPoint(20, 20), 0,
        BALLOON_SHOW_CLOSE_BUTTON | BALLOON_NOTIFY_ON_CLICK | BALLOON_DISABLE_FADEOUT, &owner);
    ASSERT_TRUE(b);
    Calls calls;
    b->SetCloseCallback(&Record, &calls);
    const QPoint button = b->CloseButtonRect().center();
    QTest::mousePress(b.data(), Qt::LeftButton, {}, button);
    QTest::mouseRelease(b.data(), Qt::LeftButton, {}, button);
    EXPECT_EQ(calls.count, 1);
    EXPECT_TRUE(calls.onButton);
    // Closed but still alive: the deletion is only posted, and delivering the deferred deletes
    // below is what clears the pointer.
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->IsClosed());
    QTest::mouseRelease(b.data(), Qt::LeftButton, {}, button);   // a late release does nothing more
    EXPECT_EQ(calls.count, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b);
}

TEST(UiBalloon, DraggingOffTheCloseButtonKeepsItOpenWithoutNotify)
{
    QWidget owner;
    owner.show();
    CBalloonHelp* b = CBalloonHelp::ShowBalloon(QString(), QStringLiteral("Текст"), QPoint(20, 20), 0,
                                                BALLOON_SHOW_CLOSE_BUTTON | BALLOON_DISABLE_FADEOUT, &owner);
    ASSERT_NE(b, nullptr);
    QTest::mousePress(b, Qt::LeftButton, {}, b->CloseButtonRect().center());
    // Subtracting (-2, 2) gives a point two pixels right of the bottom-left corner and two above
    // it: inside the client area, off the button.
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->Geometry().client.bottomLeft() - QPoint(-2, 2));
    EXPECT_FALSE(b->IsClosed());
    b->CloseBalloon();
}

TEST(UiBalloon, MouseMoveBeyondTheThresholdCloses)
{
    QWidget owner;
    owner.resize(300, 300);
    owner.show();
    for (int distance : {3, 4}) {
        QPointer<CBalloonHelp> b = CBalloonHelp::ShowBalloon(
            QString(), QStringLiteral("x"), QPoint(20, 20), 0,
            BALLOON_CLOSE_ON_MOUSE_MOVE | BALLOON_DISABLE_FADEIN | BALLOON_DISABLE_FADEOUT, &owner);
        ASSERT_TRUE(b);
        const QPoint start = QCursor::pos();
        const QPoint global = start + QPoint(distance, 0);
        // The move goes to the owner, not to the balloon; the real cursor stays at start, and only
        // the event's global point is 3 or 4 pixels away.
        QMouseEvent move(QEvent::MouseMove, owner.mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&owner, &move);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (distance == 3) {
            ASSERT_TRUE(b);
            EXPECT_FALSE(b->IsClosed()) << "3 pixels keep it";
            // Closed by hand and deleted at once, so that it can't react to the next round's move.
            b->CloseBalloon();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            EXPECT_FALSE(b) << "4 pixels close it";
        }
    }
}

} // namespace
