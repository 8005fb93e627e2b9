/*
 * Drives a chart with mouse, wheel, key and drop events and checks what follows: limits, markers,
 * editors, tooltips, undo calls and pictures. MakeChart builds a chart with a five-point curve,
 * and SetUp surrounds it with recorders: the seam logs dialog and command calls, m_codes the
 * notifications, and RecordingMain the status texts. A test turns values into pixels through the
 * curve's own mapping, sends the event and reads the recorders. Pixels must be worked out again
 * after the scales change, and deleted editors disappear only after FlushDeletes.
 */
#include "chart/ChartToolTip.h"
#include "chart/Graph.h"
#include "framework/ui/BalloonHelp.h"
#include "framework/ui/MessageBox.h"
#include "platform/QtConvert.h"

#include "ChartFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A chart whose popups are caught where they are run: the items offered are recorded and a
// preset choice is returned.
class TestGraph : public CGraph {
public:
    using CGraph::CGraph;
    std::vector<std::vector<unsigned>> popups;
    unsigned choice = 0;

protected:
    // Adds one list for each popup opened, so the size of popups also tells how many there were.
    unsigned ExecPopup(QMenu& menu, const QPoint&) override
    {
        std::vector<unsigned> ids;
        Collect(menu, ids);
        popups.push_back(ids);
        return choice;
    }

private:
    // Goes into submenus in menu order and lists their items in place of the submenu's own entry.
    // Separators and other items without a number carry no data and are left out.
    static void Collect(QMenu& menu, std::vector<unsigned>& ids)
    {
        for (QAction* a : menu.actions()) {
            if (a->menu())
                Collect(*a->menu(), ids);
            else if (a->data().toUInt())
                ids.push_back(a->data().toUInt());
        }
    }
};

// The application's main window: records the status texts it is sent.
class RecordingMain : public QWidget, public MessageReceiver {
public:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        // The text arrives as a pointer in wParam. It is copied here, so it stays valid after the
        // sender's string is gone.
        if (msg == WM_GRAPH_STATUSTEXT)
            statusTexts.push_back(*reinterpret_cast<const QString*>(wParam));
        return 0;
    }
    std::vector<QString> statusTexts;
};

// The event has been handled when this returns. button is the one that changed and buttons are
// those held afterwards, so a move passes NoButton as the first and a release leaves its button
// out of the second.
void Mouse(QWidget* w, QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

// A drag needs at least two moves. With just the last one, a zoom rectangle would begin and end at
// the same pixel.
void LeftDrag(QWidget* w, const QPoint& from, const QPoint& to)
{
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, from + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void Hover(QWidget* w, const QPoint& p)
{
    Mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
}

// sendEvent runs no event loop, so widgets waiting for deleteLater would stay in the tree and
// still be found. This delivers their deletion now.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Searches the whole tree below the parent and skips hidden widgets, so an editor that was put
// away does not count as open.
template <typename T>
std::vector<T*> Children(QWidget* parent)
{
    std::vector<T*> found;
    for (T* w : parent->findChildren<T*>())
        if (w->isVisible())
            found.push_back(w);
    return found;
}

class ChartInteraction : public ChartFixture {
protected:
    void SetUp() override
    {
        ChartFixture::SetUp();
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(700, 500);
        CGraph::SetMainWindow(&m_main);
        m_graph = MakeChart(QRect(20, 30, 600, 400));
        auto seam = std::make_unique<RecordingChartDialogs>();
        // The chart owns the seam. This pointer is only for reading the log, and it dies with the
        // chart.
        m_seam = seam.get();
        m_graph->SetDialogSeam(std::move(seam));
        // Connected after MakeChart, so the notifications sent while the chart was built are not
        // in m_codes.
        QObject::connect(m_graph, &CGraph::notified, [this](int code, void*, void*) { m_codes.push_back(code); });
        m_parent->show();
        // The marker and editor tests depend on keyboard focus, which Qt gives to widgets of the
        // active window.
        QApplication::setActiveWindow(m_parent.get());
    }
    void TearDown() override
    {
        // The tooltip is one object shared by all charts, so its visibility and its delay would
        // carry over into the next test.
        ChartToolTip::Instance().Hide();
        ChartToolTip::Instance().SetDelayOverride(-1);
        // Balloons are top-level windows and may outlive the chart that opened them, so they are
        // looked for here and closed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* balloon = qobject_cast<CBalloonHelp*>(w))
                balloon->CloseBalloon();
        // The charts are destroyed with their parent while the main window is still registered.
        // The registration ends after that, because m_main is a member of this fixture and goes
        // away with it.
        m_parent.reset();
        FlushDeletes();
        CGraph::SetMainWindow(nullptr);
        ChartFixture::TearDown();
    }

    // A chart with one five-point curve on the axes -1 .. 5 and 0 .. 5.
    TestGraph* MakeChart(const QRect& geometry)
    {
        auto* g = new TestGraph(m_parent.get());
        g->setGeometry(geometry);
        const RECT client{0, 0, geometry.width(), geometry.height()};
        g->m_net.Setup(g, client, GRAPH_LIMITS{1, 9, 1, 9});
        g->m_rcCreate = client;
        CCurve c;
        c.m_strName = QStringLiteral("Five");
        const double ys[] = {1, 3, 2, 4, 3};
        // The points are (0, 1), (1, 3), (2, 2), (3, 4) and (4, 3); the tests below rely on these
        // values.
        for (int i = 0; i < 5; ++i)
            c.m_Points.push_back(CURVE_POINT{double(i), ys[i], CURVE_POINT_APPENDED});
        g->m_curves.push_back(c);
        g->show();
        // Limits are given as start and span for each axis, so x runs from -1 to 5 and y from 0 to
        // 5. This replaces the 1 to 10 passed to Setup.
        g->SetLimits(GRAPH_LIMITS{-1, 6, 0, 5}, -1);
        return g;
    }

    // Looked up at each call, because several tests clear or extend the curve list.
    CCurve& Curve() { return m_graph->m_curves[0]; }
    QPoint Pixel(double x, double y) { return QPoint(Curve().XToPixel(x), Curve().YToPixel(y)); }
    // n counts the points shown on the screen. With a filter on, this is not the index in
    // m_Points.
    QPoint ScreenPoint(int n)
    {
        POINT p{};
        EXPECT_TRUE(Curve().GetScreenPoint(n, p));
        return QPoint(p.x, p.y);
    }
    // The number of times this notification has arrived since SetUp.
    int Count(int code) const { return int(std::count(m_codes.begin(), m_codes.end(), code)); }

    std::unique_ptr<QWidget> m_parent;
    RecordingMain m_main;
    TestGraph* m_graph = nullptr;
    RecordingChartDialogs* m_seam = nullptr;
    std::vector<int> m_codes;
};

TEST_F(ChartInteraction, SmallLeftDragIsDiscarded)
{
    ASSERT_EQ(Curve().m_ScreenPoints.size(), 5u);
    const GRAPH_LIMITS before = m_graph->m_net.m_Limits;
    const QPoint from = Pixel(4.5, 4.8);
    // The drag is 40 pixels high but only 4 wide. One narrow side is enough to take it for a slip
    // of the hand, so there is no popup and no zoom.
    LeftDrag(m_graph, from, from + QPoint(4, 40));
    EXPECT_TRUE(m_graph->popups.empty());
    EXPECT_EQ(m_graph->m_bZoomRect, 0);
    EXPECT_TRUE(m_graph->m_rcZoom.IsRectEmpty());
    EXPECT_EQ(m_graph->m_net.m_Limits, before);
}

TEST_F(ChartInteraction, ZoomRectangleOpensScalingPopupAndZooms)
{
    // Right of the last point, at x 4, and near the top, so the press does not land on the curve.
    const QPoint from = Pixel(4.3, 4.8);
    const QPoint to = from + QPoint(60, 100);
    // The rectangle is anchored at the first move after the press.
    const QPoint anchor = from + QPoint(1, 1);
    // lo is the lower left corner and hi the upper right one. Pixel y grows downwards, so the
    // lowest value comes from to.y(). Both are taken before the drag, because the zoom changes the
    // mapping.
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    Curve().PixelToValue(POINT{anchor.x(), to.y()}, lo[0], lo[1]);
    Curve().PixelToValue(POINT{to.x(), anchor.y()}, hi[0], hi[1]);
    // The popup will return this command, as if the user had picked it.
    m_graph->choice = 32827;
    LeftDrag(m_graph, from, to);
    ASSERT_EQ(m_graph->popups.size(), 1u);
    const std::vector<unsigned>& ids = m_graph->popups[0];
    for (unsigned id : {32827u, 32878u, 32828u, 901u})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(ids.back(), 901u);
    const GRAPH_LIMITS& l = m_graph->m_net.m_Limits;
    EXPECT_NEAR(l.x0, lo[0], 1e-9);
    EXPECT_NEAR(l.x0 + l.dx, hi[0], 1e-9);
    EXPECT_NEAR(l.y0, lo[1], 1e-9);
    EXPECT_NEAR(l.y0 + l.dy, hi[1], 1e-9);
    EXPECT_TRUE(m_seam->calls.contains(QStringLiteral("RecordUndo 2 -1")));
    EXPECT_TRUE(m_graph->m_rcZoom.IsRectEmpty());
    // Zooming may report the new limits more than once, so the test asks for at least one
    // notification.
    EXPECT_GE(Count(GN_LIMITSCHANGED), 1);
}

TEST_F(ChartInteraction, TooltipDelayOnlyForDraggablePoints)
{
    ChartToolTip& tip = ChartToolTip::Instance();
    // On a curve whose points can be dragged, the tip waits three seconds and the cursor shows
    // that the point moves up and down.
    Curve().m_bDraggablePoints = 1;
    Hover(m_graph, ScreenPoint(2));
    EXPECT_FALSE(tip.IsVisible());
    EXPECT_TRUE(tip.DelayTimer().isActive());
    EXPECT_EQ(tip.DelayTimer().interval(), 3000);
    EXPECT_EQ(m_graph->cursor().shape(), Qt::SizeVerCursor);

    tip.Hide();
    // Shortens the wait to 20 ms, so that the test can see the delayed tip appear.
    tip.SetDelayOverride(20);
    // One pixel beside the point still counts as being on it.
    Hover(m_graph, ScreenPoint(2) + QPoint(0, 1));
    EXPECT_FALSE(tip.IsVisible());
    EXPECT_TRUE(QTest::qWaitFor([&tip] { return tip.IsVisible(); }, 5000));
    EXPECT_EQ(tip.Text(), QStringLiteral("Five"));

    // Another curve shows its tip at once; the status text reaches the main window.
    tip.Hide();
    Curve().m_bDraggablePoints = 0;
    m_main.statusTexts.clear();
    Hover(m_graph, ScreenPoint(3));
    EXPECT_TRUE(tip.IsVisible());
    ASSERT_FALSE(m_main.statusTexts.empty());
    EXPECT_TRUE(m_main.statusTexts.back().startsWith(QStringLiteral("x=")));

    // Leaving the chart hides the tip.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_graph, &leave);
    EXPECT_FALSE(tip.IsVisible());
}

// The curve's tip shown where a right drag starts goes as the scales move and stays gone
// after the release; a plain right click does not leave it behind either.
TEST_F(ChartInteraction, RightDragEndsTheToolTipShownAtItsPress)
{
    ChartToolTip& tip = ChartToolTip::Instance();
    for (const bool drag : {true, false}) {
        SCOPED_TRACE(drag ? "drag" : "click");
        // Where the curve's point is now: the drag before the click moved the scales.
        const QPoint from = ScreenPoint(2);
        const QPoint to = drag ? from + QPoint(40, 25) : from;
        Hover(m_graph, from);
        ASSERT_TRUE(tip.IsVisible());
        Mouse(m_graph, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
        // This move goes nowhere, so the scales stay put. Only the next one, in the drag case, has
        // to hide the tip.
        Mouse(m_graph, QEvent::MouseMove, from, Qt::NoButton, Qt::RightButton);
        if (to != from) {
            Mouse(m_graph, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
            EXPECT_FALSE(tip.IsVisible());
        }
        Mouse(m_graph, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
        // Checked in both cases: after a plain click, too, the tip must be gone.
        EXPECT_FALSE(tip.IsVisible());
    }
}

TEST_F(ChartInteraction, SingleMarkerReadoutFollowsTheMouse)
{
    m_graph->m_bSingleMarkerReadout = 1;
    m_graph->m_bStepReadout = 1;
    // High above the curve, to show that the readout follows the mouse's x without a point under
    // it.
    const QPoint p = Pixel(2.5, 4.9);
    Hover(m_graph, p);
    EXPECT_EQ(m_graph->m_bMainMarkerShown, 1);
    // The allowed error is two pixels: 6 is the x span, so 6 divided by the plot width is the
    // value of one pixel.
    EXPECT_NEAR(m_graph->m_dMainMarkerX, 2.5, 6.0 / m_graph->m_net.m_rcPlot.Width() * 2);
    EXPECT_EQ(Count(GN_MOUSEMOVE), 1);
    // Outside the plot the marker stays where it was.
    Hover(m_graph, QPoint(2, 2));
    // Still one: a move outside the plot sends no notification.
    EXPECT_EQ(Count(GN_MOUSEMOVE), 1);
}

TEST_F(ChartInteraction, MarkerKeysStayOnValidPoints)
{
    CMarker* marker = m_graph->m_pMainMarker;
    // SetPoint ties the marker to the curve, and MoveToPoint then places it and returns 1 if it
    // could. The keys need both.
    marker->SetPoint(&Curve(), 0);
    ASSERT_EQ(marker->MoveToPoint(0), 1);
    marker->m_bActive = 1;
    marker->setFocus();
    QTest::keyClick(marker, Qt::Key_Left);
    EXPECT_EQ(marker->m_nPoint, 0);
    // Six presses from point 0 are more than the four steps there are, so the marker has to stop
    // at the last point, 4.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(marker, Qt::Key_Right);
    EXPECT_EQ(marker->m_nPoint, 4);
    EXPECT_EQ(m_main.statusTexts.back(), QStringLiteral("Маркер х=4 y=3"));

    // Zoomed so that point 3 lies outside the plot: Left stays on point 4.
    m_graph->SetLimits(GRAPH_LIMITS{3.5, 1, 0, 5}, -1);
    // x now runs from 3.5 to 4.5, so point 4, at x 4, is the only one left in view.
    ASSERT_EQ(marker->MoveToPoint(4), 1);
    QTest::keyClick(marker, Qt::Key_Left);
    EXPECT_EQ(marker->m_nPoint, 4);

    // Tab with the other marker hidden keeps the focus; Escape only hides this marker.
    QTest::keyClick(marker, Qt::Key_Tab);
    EXPECT_EQ(marker->m_bFocused, 1);
    QTest::keyClick(marker, Qt::Key_Escape);
    EXPECT_FALSE(marker->isVisible());
    EXPECT_EQ(marker->m_bActive, 0);
    EXPECT_FALSE(m_graph->m_pExtraMarker->isVisible());
}

TEST_F(ChartInteraction, TabAndEscapeMoveToTheOtherMarker)
{
    CMarker* main = m_graph->m_pMainMarker;
    CMarker* extra = m_graph->m_pExtraMarker;
    main->SetPoint(&Curve(), 1);
    extra->SetPoint(&Curve(), 3);
    ASSERT_TRUE(main->MoveToPoint(1) && extra->MoveToPoint(3));
    main->setFocus();
    // The window system may hand over the focus with a delay, so the test waits for it before it
    // sends keys.
    ASSERT_TRUE(QTest::qWaitFor([main] { return main->hasFocus(); }, 2000));
    QTest::keyClick(main, Qt::Key_Tab);
    EXPECT_TRUE(extra->hasFocus());
    EXPECT_EQ(main->m_bFocused, 0);
    EXPECT_EQ(extra->m_bFocused, 1);
    // Escape hides the marker that has the focus and passes the focus back to the one still shown.
    QTest::keyClick(extra, Qt::Key_Escape);
    EXPECT_TRUE(main->hasFocus());
    EXPECT_FALSE(extra->isVisible());
}

TEST_F(ChartInteraction, TitleEditorCommitsOnce)
{
    const RECT plot = m_graph->m_net.m_rcPlot;
    ASSERT_GT(plot.top, 2);
    // Half the height of the band above the plot is where the title goes; a double click there
    // opens the editor.
    Mouse(m_graph, QEvent::MouseButtonDblClick, QPoint(300, plot.top / 2), Qt::LeftButton, Qt::LeftButton);
    std::vector<CInlineEdit*> editors = Children<CInlineEdit>(m_graph);
    ASSERT_EQ(editors.size(), 1u);
    editors[0]->setText(QStringLiteral("Новый"));
    // Counted just before Return, so that only the notifications caused by the commit are
    // compared.
    const int before = Count(GN_TITLECHANGED);
    QTest::keyClick(editors[0], Qt::Key_Return);
    FlushDeletes();
    EXPECT_EQ(m_graph->m_strTitle, QStringLiteral("Новый"));
    // Return commits and also closes the editor; the two together must report the title once.
    EXPECT_EQ(Count(GN_TITLECHANGED), before + 1);
    EXPECT_TRUE(Children<CInlineEdit>(m_graph).empty());
}

// With no title the band above the plot still takes a line of the title font, and the editor
// opened there is as high as its font needs, whatever the band.
TEST_F(ChartInteraction, TitleEditorIsTallEnoughForItsFont)
{
    for (const QString& title : {QString(), QStringLiteral("Опрос")}) {
        SCOPED_TRACE(title.toStdString());
        m_graph->SetTitle(title, TRUE);
        // The title affects the height of the band, so the layout is renewed before the plot's top
        // is read.
        m_graph->Relayout();
        const RECT plot = m_graph->m_net.m_rcPlot;
        const QFontMetrics titleFont(ToQFont(m_graph->m_net.m_TitleFont));
        EXPECT_GE(plot.top, titleFont.height());
        Mouse(m_graph, QEvent::MouseButtonDblClick, QPoint(300, plot.top / 2), Qt::LeftButton, Qt::LeftButton);
        std::vector<CInlineEdit*> editors = Children<CInlineEdit>(m_graph);
        ASSERT_EQ(editors.size(), 1u);
        EXPECT_GE(editors[0]->height(), editors[0]->sizeHint().height());
        // The editor also has to cover the band, or the old title would show beside it.
        EXPECT_GE(editors[0]->height(), plot.top);
        // Closes this pass's editor; the next pass expects to find exactly one.
        QTest::keyClick(editors[0], Qt::Key_Return);
        FlushDeletes();
    }
}

TEST_F(ChartInteraction, LimitEditorRefusesAndIgnoresUnchangedText)
{
    const RECT plot = m_graph->m_net.m_rcPlot;
    const GRAPH_LIMITS before = m_graph->m_net.m_Limits;
    // Just left of the plot and 2 pixels below its top, where the upper y limit stands.
    const QPoint corner(plot.left - 5, plot.top + 2);
    Mouse(m_graph, QEvent::MouseButtonDblClick, corner, Qt::LeftButton, Qt::LeftButton);
    // Unlike the title editor, this one is looked for below the chart's parent, not below the
    // chart itself.
    std::vector<CLimitEdit*> editors = Children<CLimitEdit>(m_parent.get());
    ASSERT_EQ(editors.size(), 1u);
    CLimitEdit* editor = editors[0];
    EXPECT_EQ(editor->m_nLimit, LIMIT_Y_MAX);
    EXPECT_EQ(editor->text(), QStringLiteral("5"));
    // 70 x 20, but as high as its font needs.
    EXPECT_EQ(editor->width(), 70);
    EXPECT_GE(editor->height(), std::max(20, editor->sizeHint().height()));

    editor->setText(QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Return);
    FlushDeletes();
    // The refused text leaves the editor open for a correction and the limits as they were.
    ASSERT_EQ(Children<CLimitEdit>(m_parent.get()).size(), 1u);
    bool balloon = false;
    // The balloon with the reason is a top-level window, so it is not found among the chart's
    // children.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* b = qobject_cast<CBalloonHelp*>(w);
        if (b && !b->IsClosed() && b->Content() == QStringLiteral("Введите число"))
            balloon = true;
    }
    EXPECT_TRUE(balloon);
    EXPECT_EQ(m_graph->m_net.m_Limits, before);

    // Back to the text it started with: Enter changes nothing and closes the editor.
    editor->setText(QStringLiteral("5"));
    QTest::keyClick(editor, Qt::Key_Return);
    FlushDeletes();
    EXPECT_TRUE(Children<CLimitEdit>(m_parent.get()).empty());
    EXPECT_EQ(m_graph->m_net.m_Limits, before);

    // A valid maximum is applied.
    Mouse(m_graph, QEvent::MouseButtonDblClick, corner, Qt::LeftButton, Qt::LeftButton);
    editors = Children<CLimitEdit>(m_parent.get());
    ASSERT_EQ(editors.size(), 1u);
    editors[0]->setText(QStringLiteral("7,5"));
    QTest::keyClick(editors[0], Qt::Key_Return);
    FlushDeletes();
    EXPECT_DOUBLE_EQ(m_graph->m_net.m_Limits.y0 + m_graph->m_net.m_Limits.dy, 7.5);
}

TEST_F(ChartInteraction, LimitEditorOfADateAxisShowsAndTakesItsDateAndTime)
{
    // Late evening on purpose: the hour shown passes midnight, so the two ends of the axis carry
    // different dates.
    const double at = Local(2026, 12, 15, 23, 3, 8);
    // The points move to the date axis ten minutes apart, so x 0 to 4 becomes the first forty
    // minutes of the hour.
    for (CCurve& c : m_graph->m_curves)
        for (CURVE_POINT& p : c.m_Points)
            p.x = at + p.x * 600;
    m_graph->m_net.m_nXUnit = UNIT_DATETIME;
    m_graph->SetLimits(GRAPH_LIMITS{at, 3600, 0, 5}, -1);
    const RECT plot = m_graph->m_net.m_rcPlot;
    // The rows build on each other. The first moves the start ten minutes on and leaves the end at
    // 3600 s; the second brings the end back to 23:53:08, which is 3000 s, and keeps the start at
    // 600 s.
    const struct {
        QPoint p;
        int limit;
        const char* start;
        const char* typed;
        double x0;
        double x1;
    } cases[] = {
        {{plot.left + 2, plot.bottom + 5}, LIMIT_X_MIN, "15.12.26 23:03:08", "15.12.26 23:13:08", at + 600, at + 3600},
        {{plot.right - 2, plot.bottom + 5}, LIMIT_X_MAX, "16.12.26 00:03:08", "15.12.26 23:53:08", at + 600, at + 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        Mouse(m_graph, QEvent::MouseButtonDblClick, c.p, Qt::LeftButton, Qt::LeftButton);
        std::vector<CLimitEdit*> editors = Children<CLimitEdit>(m_parent.get());
        ASSERT_EQ(editors.size(), 1u);
        CLimitEdit* editor = editors[0];
        EXPECT_EQ(editor->m_nLimit, c.limit);
        EXPECT_EQ(editor->text(), QString::fromLatin1(c.start));
        // The whole date shows, within the chart's parent.
        EXPECT_GE(editor->width(), editor->fontMetrics().horizontalAdvance(editor->text()) + 8);
        EXPECT_GE(editor->x(), 0);
        EXPECT_LE(editor->geometry().right(), m_parent->width());
        editor->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        FlushDeletes();
        EXPECT_TRUE(Children<CLimitEdit>(m_parent.get()).empty());
        const GRAPH_LIMITS& l = m_graph->m_net.m_Limits;
        // Whole seconds are exact in a double, so these can be compared without a tolerance.
        EXPECT_EQ(l.x0, c.x0);
        EXPECT_EQ(l.x0 + l.dx, c.x1);
    }
}

TEST_F(ChartInteraction, DoubleClickOnEmptyPlotAutoscales)
{
    Mouse(m_graph, QEvent::MouseButtonDblClick, Pixel(4.5, 4.8), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Count(GN_DBLCLK), 1);
    // Autoscale fits the five points (x 0 .. 4).
    EXPECT_LE(m_graph->m_net.m_Limits.x0, 0);
    // The start was -1. A larger value shows that the limits were fitted to the points and not
    // just kept.
    EXPECT_GT(m_graph->m_net.m_Limits.x0, -1);

    // On a curve point: the curve settings of that curve.
    Mouse(m_graph, QEvent::MouseButtonDblClick, ScreenPoint(2), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(m_seam->calls.contains(QStringLiteral("CurveSettings 0")));
}

TEST_F(ChartInteraction, RightDragShiftsAxesWithoutContextMenu)
{
    const GRAPH_LIMITS before = m_graph->m_net.m_Limits;
    const RECT plot = m_graph->m_net.m_rcPlot;
    const QPoint from = Pixel(2, 2);
    // A sixth of the plot's width is one unit of x here, since the span is 6.
    const QPoint to = from + QPoint(plot.Width() / 6, 0);
    Mouse(m_graph, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    Mouse(m_graph, QEvent::MouseMove, from, Qt::NoButton, Qt::RightButton);
    Mouse(m_graph, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    Mouse(m_graph, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
    // Dragging to the right shows earlier x values: the start moves from -1 to about -2. Two
    // pixels of error are allowed, as the distance was cut to whole pixels.
    EXPECT_NEAR(m_graph->m_net.m_Limits.x0, before.x0 - before.dx / 6, before.dx / plot.Width() * 2);
    EXPECT_DOUBLE_EQ(m_graph->m_net.m_Limits.y0, before.y0);
    // The menu call is logged with its position, so a menu opened at the end of the drag would be
    // found under these numbers.
    EXPECT_FALSE(m_seam->calls.contains(QStringLiteral("ContextMenu %1 %2").arg(to.x()).arg(to.y())));
    // A plain right click reaches the context menu.
    Mouse(m_graph, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    Mouse(m_graph, QEvent::MouseButtonRelease, from, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(m_seam->calls.contains(QStringLiteral("ContextMenu %1 %2").arg(from.x()).arg(from.y())));
}

TEST_F(ChartInteraction, HalfNotchesAddUpToOneWheelStep)
{
    const GRAPH_LIMITS before = m_graph->m_net.m_Limits;
    const double step = m_graph->m_net.m_dYStep;
    ASSERT_GT(step, 0);
    const QPoint p = Pixel(2, 2);
    for (int i = 0; i < 2; ++i) {
        // A full notch is 120 units and this event carries 60. The first one must be saved up
        // without a visible change, and the second completes the step.
        QWheelEvent e(QPointF(p), QPointF(m_graph->mapToGlobal(p)), QPoint(), QPoint(0, 60), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_graph, &e);
        if (i == 0) {
            EXPECT_EQ(m_graph->m_net.m_Limits, before);
        }
    }
    // The range grows by half a tick step in all. The start goes down by a quarter, so the other
    // quarter is added at the top.
    EXPECT_NEAR(m_graph->m_net.m_Limits.dy, before.dy + step * 0.5, 1e-9);
    EXPECT_NEAR(m_graph->m_net.m_Limits.y0, before.y0 - step * 0.25, 1e-9);
    EXPECT_NEAR(Curve().m_Limits.dy, before.dy + step * 0.5, 1e-9);
}

// A curve with its own limits (span 1) beside the axis's curve: the wheel in every form keeps
// both scales the right way up.
TEST_F(ChartInteraction, WheelNeverTurnsAnOwnScaleUpsideDown)
{
    CCurve own;
    own.m_strName = QStringLiteral("Own");
    own.m_bOwnLimits = 1;
    own.m_Points = {{0, 0.2, CURVE_POINT_APPENDED}, {4, 0.8, CURVE_POINT_APPENDED}};
    // The span is 1 against the axis's 5. A step sized for the axis and taken unscaled from this
    // curve could exceed its whole range.
    own.m_Limits = GRAPH_LIMITS{-1, 1, 0, 1};
    m_graph->m_curves.push_back(own);
    m_graph->Relayout();
    const QPoint p = Pixel(2, 2);
    // The sign gives the direction and the size the number of notches, each sent as an event of
    // its own.
    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent e(QPointF(p), QPointF(m_graph->mapToGlobal(p)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(m_graph, &e);
        }
    };
    // Each step starts from the scales the one before left behind. The runs of forty notches are
    // there to drive a range as far as it will go.
    const struct {
        int notches;
        Qt::KeyboardModifiers modifiers;
    } steps[] = {{3, Qt::NoModifier},   {-6, Qt::NoModifier},     {1, Qt::ShiftModifier}, {-2, Qt::ControlModifier},
                 {-40, Qt::NoModifier}, {-40, Qt::ControlModifier}, {2, Qt::ShiftModifier}, {-1, Qt::ShiftModifier}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.notches << " notches, modifiers " << int(s.modifiers));
        wheel(s.notches, s.modifiers);
        ASSERT_GT(m_graph->m_net.m_Limits.dy, 0);
        for (const CCurve& c : m_graph->m_curves) {
            EXPECT_GT(c.m_Limits.dx, 0) << c.m_strName.toStdString();
            EXPECT_GT(c.m_Limits.dy, 0) << c.m_strName.toStdString();
        }
        const GRAPH_LIMITS& o = m_graph->m_curves[1].m_Limits;
        // Both ranges must change by the same factor, so the first ratio of 1 to 5 has to hold
        // after every step.
        EXPECT_NEAR(o.dy / m_graph->m_net.m_Limits.dy, 1.0 / 5, 1e-9);
    }
}

// The live page's chart with oxygen beside the plot and the air pressure (about 101,300) on a
// scale of its own: a wheel notch, plain or with Ctrl, moves every curve's scale by a part of
// the span it shows, the large one included.
TEST_F(ChartInteraction, WheelStepIsAFractionOfEveryShownSpan)
{
    auto* g = new TestGraph(m_parent.get());
    g->setGeometry(20, 30, 600, 400);
    g->m_net.Setup(g, RECT{0, 0, 600, 400}, GRAPH_LIMITS{1, 9, 1, 9});
    g->m_curves.clear();
    UseLivePageOptions(*g);
    const double levels[] = {20.9, 101312};
    // The points step through 0, 1 and 2 swings, so the spans are about 0.2 and 16. The second is
    // tiny beside its level of 101,312, so a step derived from the values and not from the span
    // would be far too large.
    const double swings[] = {0.1, 8};
    for (int k = 0; k < 2; ++k) {
        CCurve c;
        c.m_pGraph = g;
        c.m_bOwnLimits = 1;
        c.m_bVisible = 1;
        for (int i = 0; i < 20; ++i)
            c.m_Points.push_back(CURVE_POINT{1.7e9 + i, levels[k] + swings[k] * (i % 3), CURVE_POINT_APPENDED});
        g->m_curves.push_back(c);
    }
    g->show();
    // The scales are worked out and the chart is drawn once before the first limits are copied.
    g->Recalc();
    g->RenderImage();
    const QPoint p(300, 200);
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        for (const int delta : {120, -120}) {
            SCOPED_TRACE(testing::Message() << "modifiers " << int(modifiers) << ", delta " << delta);
            // Copied anew for each notch, because the one before has already moved the scales.
            std::vector<GRAPH_LIMITS> before;
            for (const CCurve& c : g->m_curves)
                before.push_back(c.m_Limits);
            QWheelEvent e(QPointF(p), QPointF(g->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(g, &e);
            for (std::size_t k = 0; k < g->m_curves.size(); ++k) {
                const GRAPH_LIMITS& a = before[k];
                const GRAPH_LIMITS& b = g->m_curves[k].m_Limits;
                // The plain wheel widens or narrows the range, Ctrl moves its bottom: by 1 % of
                // the span at least (a tenth of a tick step), by a tick step at most.
                const double moved = modifiers == Qt::NoModifier ? std::fabs(b.dy - a.dy) : std::fabs(b.y0 - a.y0);
                EXPECT_GE(moved, a.dy * 0.01) << k;
                EXPECT_LE(moved, a.dy * 0.5) << k;
            }
        }
    }
}

TEST_F(ChartInteraction, CurveDragDataAndDropOnAnotherChart)
{
    CCurve& c = Curve();
    // Two large x values one second apart. Written with six significant digits, both would read
    // the same.
    c.m_Points = {{1.7e9, 1, CURVE_POINT_APPENDED}, {1.7e9 + 1, 2, CURVE_POINT_APPENDED}};
    std::unique_ptr<QMimeData> data = m_graph->CreateCurveMimeData(0);
    ASSERT_TRUE(data);
    QStringList lines = data->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The first column of each line is x; the two must differ, so the text has to keep the
    // seconds.
    EXPECT_NE(lines[0].section(QLatin1Char('\t'), 0, 0), lines[1].section(QLatin1Char('\t'), 0, 0));
    ASSERT_TRUE(data->hasFormat(g_cfDropCurve));
    // There is no curve 5, so the result is a null pointer.
    EXPECT_FALSE(m_graph->CreateCurveMimeData(5));

    TestGraph* other = MakeChart(QRect(20, 440, 300, 50));
    // The flag is set before the chart is registered; after that the widget accepts drops.
    other->m_bOleDrop = 1;
    other->RegisterDropTarget();
    EXPECT_TRUE(other->acceptDrops());
    // Remembered so that the test can tell whether the copy took the source curve's chart pointer
    // with it.
    CGraph* const sourceOwner = c.m_pGraph;
    const DropDecision d = other->HandleDrop(*data, POINT{10, 10}, m_graph, true);
    EXPECT_EQ(d.action, DROP_COPY_CURVE);
    ASSERT_EQ(other->m_curves.size(), 2u);
    const CCurve& copy = other->m_curves.back();
    EXPECT_EQ(copy.m_pGraph, other);
    EXPECT_EQ(copy.m_Points.size(), 2u);
    EXPECT_EQ(copy.m_Points[1].x, 1.7e9 + 1);
    // The copy gets a serial number of its own. Links find their curve by serial, so a shared
    // number would make them ambiguous.
    EXPECT_NE(copy.Serial(), c.Serial());
    EXPECT_EQ(m_graph->m_curves[0].m_pGraph, sourceOwner);
    EXPECT_EQ(m_graph->m_curves.size(), 1u);

    // Dropped on its own chart, the curve is not copied.
    m_graph->HandleDrop(*data, POINT{10, 10}, m_graph, true);
    EXPECT_EQ(m_graph->m_curves.size(), 1u);
    // A chart without the drop target takes nothing.
    EXPECT_FALSE(m_graph->acceptDrops());
}

TEST_F(ChartInteraction, LegendSizesToVisibleCurvesAndHides)
{
    m_graph->m_curves.push_back(CCurve());
    m_graph->m_curves.back().m_strName = QStringLiteral("Hidden curve with a long name");
    m_graph->m_curves.back().m_bVisible = 0;
    m_graph->OnCommand(32797);
    CLegend* legend = m_graph->m_pLegend;
    ASSERT_TRUE(legend->isVisible());
    EXPECT_EQ(legend->m_bShown, 1);
    const QFontMetrics fm(legend->font());
    // The legend lists the hidden curve as well, although its long name does not yet count towards
    // the width.
    EXPECT_EQ(legend->LegendCurves().size(), 2u);
    const int narrow = legend->width();
    m_graph->m_curves.back().m_bVisible = 1;
    m_graph->Redraw();
    // Once the curve is visible, its name has to fit, and Redraw makes the legend wider.
    EXPECT_GT(legend->width(), narrow);
    EXPECT_TRUE(m_graph->OnCommand(32798));
    EXPECT_FALSE(legend->isVisible());
    EXPECT_EQ(legend->m_bShown, 0);
}

TEST_F(ChartInteraction, MagnifierPaintsAtTheTopRightCorner)
{
    ShowMagnifier(m_graph, 300, 200);
    const QRect place = g_ZoomWnd().Placement();
    // QRect's right edge is the last pixel inside, hence the + 1. The window keeps 10 pixels from
    // the chart's right and top edges.
    EXPECT_EQ(place.right() + 1, m_graph->width() - 10);
    EXPECT_EQ(place.top(), 10);
    EXPECT_EQ(place.width(), int(m_graph->width() * 0.33));
    const QImage image = g_ZoomWnd().Render();
    EXPECT_EQ(image.size(), place.size());
    // On a screen of two device pixels per pixel the picture has the screen's pixels: drawn
    // there, not doubled from one pixel per pixel (whose 2 × 2 blocks are all of one colour).
    const QImage fine = g_ZoomWnd().Render(2).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(fine.size(), place.size() * 2);
    EXPECT_DOUBLE_EQ(fine.devicePixelRatio(), 2.0);
    // Counts the 2 x 2 blocks that hold more than one colour. A picture enlarged from one pixel
    // per pixel would give 0.
    int mixed = 0;
    for (int y = 0; y + 1 < fine.height(); y += 2)
        for (int x = 0; x + 1 < fine.width(); x += 2) {
            const QRgb c = fine.pixel(x, y);
            mixed += fine.pixel(x + 1, y) != c || fine.pixel(x, y + 1) != c || fine.pixel(x + 1, y + 1) != c ? 1 : 0;
        }
    EXPECT_GT(mixed, 20);

    // On a yellow chart: near the top-left edge the picture starts at the zoomed picture's
    // corner; near the bottom-right edge it is padded with white.
    m_graph->m_crBackground = 0x00FFFF;
    // The chart's colour is stored with red in the lowest byte, so 0x00FFFF is full red and green,
    // which is this yellow.
    const QRgb yellow = qRgb(255, 255, 0);
    ShowMagnifier(m_graph, 0, 0);
    EXPECT_EQ(g_ZoomWnd().Render().pixel(0, 0), yellow);
    ShowMagnifier(m_graph, m_graph->width() - 1, m_graph->height() - 1);
    const QImage corner = g_ZoomWnd().Render();
    // Past the chart's edge there is nothing to enlarge, so the far corner is white, while the
    // near one still shows the chart.
    EXPECT_EQ(corner.pixel(corner.width() - 1, corner.height() - 1), qRgb(255, 255, 255));
    EXPECT_EQ(corner.pixel(0, 0), yellow);
    // The magnifier window is global and would stay up for the next test.
    g_ZoomWnd().Hide();
    EXPECT_FALSE(g_ZoomWnd().IsShownOn(m_graph));
}

TEST_F(ChartInteraction, EmptiedCurvesLeaveClearedReferences)
{
    // Sets up four users of the same curve before it goes: the marker, the link, a point being
    // dragged and an open title editor.
    CMarker* marker = m_graph->m_pMainMarker;
    marker->SetPoint(&Curve(), 2);
    ASSERT_TRUE(marker->MoveToPoint(2));
    // The link stores the serial number and not an address, so a curve that has gone is simply not
    // found.
    m_graph->m_nLinkedCurve = Curve().Serial();
    Curve().m_bDraggablePoints = 1;
    const QPoint point = ScreenPoint(1);
    Mouse(m_graph, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(m_graph->m_bDraggingPoint, 1);
    // The title editor is opened while the point drag is still on.
    Mouse(m_graph, QEvent::MouseButtonDblClick, QPoint(300, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(Children<CInlineEdit>(m_graph).size(), 1u);

    // The host empties the curves and pushes a new one.
    m_graph->m_curves.clear();
    m_graph->m_curves.push_back(CCurve());
    m_graph->SetLimits(GRAPH_LIMITS{-1, 6, 0, 5}, -1);

    // The same pixel as before, but the new curve has no points, so the press and the moves must
    // not drag anything.
    Mouse(m_graph, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseMove, point + QPoint(0, 20), Qt::NoButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseMove, point + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(m_graph->m_bDraggingPoint, 0);
    Mouse(m_graph, QEvent::MouseButtonRelease, point + QPoint(0, 30), Qt::LeftButton, Qt::NoButton);

    marker->setFocus();
    QTest::keyClick(marker, Qt::Key_Right);
    // A key press makes the marker notice that its curve is gone: the pointer and the stored point
    // are cleared, while the number 2 stays as it was.
    EXPECT_EQ(marker->Curve(), nullptr);
    EXPECT_EQ(marker->m_nPoint, 2);
    EXPECT_EQ(marker->GetPoint().index, CURVE_POINT_APPENDED);

    // The linked curve is gone: the message box, then the link is cleared.
    bool boxShown = false;
    // The message box holds up the Hover call below until it is closed. The timer is therefore set
    // first and presses OK from inside the box's own event loop.
    QTimer::singleShot(0, [&boxShown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CXDialogTemplate*>(w);
            if (box && box->isVisible()) {
                boxShown = box->MessageText().startsWith(QStringLiteral("Кривая, с которой связан объект"));
                box->PressButton(IDOK);
            }
        }
    });
    Hover(m_graph, QPoint(300, 200));
    EXPECT_TRUE(boxShown);
    // Cleared after the message, so later moves have no missing curve to report.
    EXPECT_EQ(m_graph->m_nLinkedCurve, 0u);
    FlushDeletes();
}

// Any colour with all three channels below 64 passes, so the tests look for a dark line and not
// for one exact value.
bool IsBlack(QRgb c)
{
    return qRed(c) < 64 && qGreen(c) < 64 && qBlue(c) < 64;
}

TEST_F(ChartInteraction, ExportPictureHoldsLegendMarkerBoxAndMarkers)
{
    // Taken before the legend, the box and the marker are shown. The pixels checked below must be
    // different here, or finding them in the second picture would prove nothing.
    const QImage plain = m_graph->RenderExportImage();
    m_graph->OnCommand(32797);
    CLegend* legend = m_graph->m_pLegend;
    CMarkerPositionWnd* box = m_graph->m_pMarkerPosWnd;
    box->move(400, 60);
    box->SetText(QStringLiteral("x=1\ny=2"));
    box->show();
    CMarker* marker = m_graph->m_pMainMarker;
    marker->SetPoint(&Curve(), 2);
    ASSERT_TRUE(marker->MoveToPoint(2));
    marker->m_bActive = 1;

    const QImage picture = m_graph->RenderExportImage();
    ASSERT_EQ(picture.size(), m_graph->size());
    // Halfway down the left side, where the outline is a straight line away from the corners and
    // the text.
    const QPoint legendEdge(legend->x(), legend->y() + legend->height() / 2);
    const QPoint boxEdge(box->x(), box->y() + box->height() / 2);
    EXPECT_FALSE(IsBlack(plain.pixel(legendEdge)));
    EXPECT_TRUE(IsBlack(picture.pixel(legendEdge)));
    EXPECT_FALSE(IsBlack(plain.pixel(boxEdge)));
    EXPECT_TRUE(IsBlack(picture.pixel(boxEdge)));
    // The main marker's blue triangle stands just above its point.
    const QPoint apex = ScreenPoint(2) - QPoint(0, 3);
    EXPECT_EQ(picture.pixel(apex), qRgb(0, 0, 255));
    EXPECT_NE(plain.pixel(apex), qRgb(0, 0, 255));
}

TEST_F(ChartInteraction, MaximizeBoxOutlineWhileHot)
{
    // On the top edge, 10 pixels from the right: this pixel is dark only while the box's outline
    // is drawn.
    const QPoint corner(m_graph->width() - 10, 0);
    EXPECT_FALSE(IsBlack(m_graph->grab().toImage().pixel(corner)));
    Hover(m_graph, QPoint(m_graph->width() - 5, 5));
    EXPECT_EQ(m_graph->m_bMaxBoxHot, 1);
    // The two corner boxes must not light up together.
    EXPECT_EQ(m_graph->m_bDragBoxHot, 0);
    EXPECT_TRUE(IsBlack(m_graph->grab().toImage().pixel(corner)));
    // A press and release in the box runs the maximize command.
    Mouse(m_graph, QEvent::MouseButtonPress, QPoint(m_graph->width() - 5, 5), Qt::LeftButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseButtonRelease, QPoint(m_graph->width() - 5, 5), Qt::LeftButton, Qt::NoButton);
    // The click is passed on to the seam as a command, so it shows up in the log.
    EXPECT_TRUE(m_seam->calls.contains(QStringLiteral("Command 32775")));
    Hover(m_graph, QPoint(300, 200));
    EXPECT_EQ(m_graph->m_bMaxBoxHot, 0);
    EXPECT_FALSE(IsBlack(m_graph->grab().toImage().pixel(corner)));
}

TEST_F(ChartInteraction, PointDragOnFilteredCurveMovesTheNamedRawPoint)
{
    CCurve& c = Curve();
    c.m_nFilterWindow = 2;   // thinning: the shown points are raw points 0 and 2
    c.m_bDraggablePoints = 1;
    // The filter takes effect on the screen points when they are rebuilt, and setting the same
    // limits again does that.
    m_graph->SetLimits(GRAPH_LIMITS{-1, 6, 0, 5}, -1);
    ASSERT_EQ(c.m_ScreenPoints.size(), 2u);
    // The second point shown, which is raw point 2 at (2, 2).
    const QPoint p = ScreenPoint(1);
    Mouse(m_graph, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(m_graph->m_bDraggingPoint, 1);
    Mouse(m_graph, QEvent::MouseMove, p + QPoint(0, -5), Qt::NoButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseMove, p + QPoint(0, -40), Qt::NoButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseButtonRelease, p + QPoint(0, -40), Qt::LeftButton, Qt::NoButton);
    // Forty pixels upwards lift raw point 2 from y 2. Raw point 1 is hidden by the filter and
    // shares the number of the dragged screen point, so it must keep its 3.
    EXPECT_GT(c.m_Points[2].y, 2.5);
    EXPECT_DOUBLE_EQ(c.m_Points[1].y, 3);
    // The drag changes y alone.
    EXPECT_DOUBLE_EQ(c.m_Points[2].x, 2);
    EXPECT_EQ(c.m_bModified, 1);
    EXPECT_EQ(m_graph->m_bDraggingPoint, 0);
}

TEST_F(ChartInteraction, RaisePointsReadsEitherSeparatorAndRefusesText)
{
    // The recorded name dialog returns true, as if OK had been pressed, and hands over inputText.
    m_seam->results[QStringLiteral("InputName")] = true;
    m_graph->choice = 901;
    struct Case {
        const char* text;
        double y;
    } cases[] = {{"0,5", 4.5}, {"0.5", 5.0}, {"abc", 5.0}};
    // The rows add up on the same point: 4 becomes 4.5 and then 5, and the text that is no number
    // leaves it at 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_seam->inputText = QString::fromUtf8(c.text);
        // A refused text opens a box that holds up the drag, so the press on OK is queued
        // beforehand. Where no box is shown there is nothing to press.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CXDialogTemplate*>(w);
                if (box && box->isVisible())
                    box->PressButton(IDOK);
            }
        });
        // Read again in each pass, because raising the point also moves it on the screen.
        const QPoint point = ScreenPoint(3);   // x 3
        LeftDrag(m_graph, point - QPoint(20, 20), point + QPoint(20, 20));
        EXPECT_DOUBLE_EQ(Curve().m_Points[3].y, c.y);
        // The rectangle is 20 pixels to each side of point 3, so its neighbour stays outside and
        // keeps its value.
        EXPECT_DOUBLE_EQ(Curve().m_Points[2].y, 2);
    }
    // Two of the three texts were numbers. The refused one must leave no undo entry and no data
    // refresh.
    EXPECT_EQ(m_seam->calls.count(QStringLiteral("RecordUndo 7 -1")), 2);
    EXPECT_EQ(m_seam->calls.count(QStringLiteral("RefreshDataWnd")), 2);
}

TEST_F(ChartInteraction, CommandStates)
{
    // A lock of 1 turns off 32795 and 32796 but not 32778; a lock of 2 turns off 32778 but not
    // 32796; 32858 and 32781 stay on even with 3. 32844 follows the undo position: off at -1, on
    // at 0.
    struct Case {
        unsigned id;
        int locks;
        int undoPos;
        bool enabled;
    } cases[] = {
        {32795, 0, -1, true},  {32795, 1, -1, false}, {32796, 1, -1, false}, {32796, 2, -1, true},
        {32778, 1, -1, true},  {32778, 2, -1, false}, {32844, 0, -1, false}, {32844, 0, 0, true},
        {32858, 3, -1, true},  {32781, 3, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " locks " << c.locks << " undo " << c.undoPos);
        m_graph->m_nCommandLocks = c.locks;
        m_graph->m_nUndoPos = c.undoPos;
        EXPECT_EQ(m_graph->CommandEnabled(c.id), c.enabled);
    }
    // Ordinary text is not enough for 32783; the clipboard has to hold a curve in the chart's own
    // format.
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    EXPECT_FALSE(m_graph->CommandEnabled(32783));
    // The clipboard takes ownership of the data, hence the release().
    QGuiApplication::clipboard()->setMimeData(m_graph->CreateCurveMimeData(0).release());
    EXPECT_TRUE(m_graph->CommandEnabled(32783));
    QGuiApplication::clipboard()->clear();
}

TEST_F(ChartInteraction, WindowMoveStaysInsideAndRecordsOneUndo)
{
    // With the flag off, a left drag moves the chart's window instead of zooming.
    m_graph->m_bInteractive = 0;
    const QPoint start = m_graph->pos();
    const QPoint p(100, 100);
    Mouse(m_graph, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseMove, p + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(m_graph->pos(), start);   // the window moves on release
    // Mouse positions are relative to the chart. They keep adding up simply here because the
    // window has not moved yet.
    Mouse(m_graph, QEvent::MouseMove, p + QPoint(530, 20), Qt::NoButton, Qt::LeftButton);
    Mouse(m_graph, QEvent::MouseButtonRelease, p + QPoint(530, 20), Qt::LeftButton, Qt::NoButton);
    // Kept inside the parent (700 x 500 for a 600 x 400 chart).
    EXPECT_EQ(m_graph->pos(), QPoint(100, start.y() + 20));
    // The whole drag is one undo entry, whatever the number of moves.
    EXPECT_EQ(m_seam->calls.count(QStringLiteral("RecordUndo 1 -1")), 1);
}

TEST_F(ChartInteraction, PointComboBoxSetsTheCurvesPointType)
{
    // A local object, so it is destroyed and taken off its parent before TearDown deletes that
    // parent.
    CPointComboBox combo(m_graph, m_parent.get());
    combo.SetCurve(&Curve());
    combo.FillItems();
    EXPECT_EQ(combo.count(), 8);
    QStyleOptionViewItem option;
    EXPECT_EQ(combo.itemDelegate()->sizeHint(option, combo.model()->index(3, 0)).height(), 20);
    // Selecting an item writes its index to the curve as the point type at once, with no OK in
    // between.
    combo.setCurrentIndex(5);
    EXPECT_EQ(Curve().m_nPointType, 5);
    // A curve that has gone is left alone.
    m_graph->m_curves.clear();
    // The curve set above no longer exists, so the selection must find that out before it writes.
    combo.setCurrentIndex(2);
    EXPECT_TRUE(m_graph->m_curves.empty());
}

TEST_F(ChartInteraction, ChartDeletedWhileTitleEditorHasTheFocus)
{
    const RECT plot = m_graph->m_net.m_rcPlot;
    Mouse(m_graph, QEvent::MouseButtonDblClick, QPoint(300, plot.top / 2), Qt::LeftButton, Qt::LeftButton);
    std::vector<CInlineEdit*> editors = Children<CInlineEdit>(m_graph);
    ASSERT_EQ(editors.size(), 1u);
    editors[0]->setFocus();
    // The editor is the chart's child and goes with it. It can lose the focus during this delete,
    // and that must not commit a title to a chart that is already being destroyed.
    delete m_graph;
    m_graph = nullptr;
    FlushDeletes();
    EXPECT_TRUE(m_parent->findChildren<CInlineEdit*>().empty());
}

}   // namespace
