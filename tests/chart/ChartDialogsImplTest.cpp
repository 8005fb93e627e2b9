/*
 * Checks the chart together with its real dialogs, from a mouse click or a command to the change
 * it makes. SeamCharts adds a PopupChart beside the base fixture's chart, with two flat curves and
 * the dialogs from MakeChartDialogs. Popups end in ExecPopup, which records them and returns the
 * preset choice, while dialogs are answered through the queue that Answer fills. Mouse events are
 * delivered directly, so their effects can be checked on the next line.
 */
#include "ChartDialogTestSupport.h"
#include "chart/ChartDialogsImpl.h"
#include "chart/GraphMenuCommands.h"
#include "chart/GraphWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A chart whose popups are answered here: the shown texts are kept and no item is chosen
// unless the test asks for one.
class PopupChart : public CGraph {
public:
    using CGraph::CGraph;
    QStringList shown;
    int popups = 0;
    unsigned choose = 0;

protected:
    unsigned ExecPopup(QMenu& menu, const QPoint&) override
    {
        ++popups;
        // Only the last popup's texts are kept, and only its top level: the entries inside a
        // submenu are not listed.
        shown.clear();
        for (const QAction* a : menu.actions())
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The chart treats this as the item the user picked; 0 stands for none.
        return choose;
    }
};

void Click(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}   // namespace

class SeamCharts : public ChartDialogFixture {
protected:
    void SetUp() override
    {
        ChartDialogFixture::SetUp();
        chart = new PopupChart(parent.get());
        chart->setGeometry(0, 0, 600, 400);
        chart->m_net.Setup(chart, RECT{0, 0, 600, 400}, GRAPH_LIMITS{0, 100, 0, 100});
        chart->m_curves.clear();
        CCurve c;
        c.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        for (int x = 0; x <= 100; x += 10)
            c.m_Points.push_back(CURVE_POINT{double(x), 50, -2});
        chart->m_curves.push_back(c);
        chart->m_curves.push_back(c);
        // Curve 0 keeps its eleven points at y 50, and curve 1 becomes a two-point line at y 10.
        // The different heights let a click hit one and miss the other, and the different counts
        // tell them apart after a restore.
        chart->m_curves[1].m_Points = {{0, 10, -2}, {100, 10, -2}};
        chart->SetDialogSeam(MakeChartDialogs());
        chart->show();
        chart->Relayout();
    }
    QPoint OnCurve(int curve, double x, double y) const
    {
        const CCurve& c = chart->m_curves[std::size_t(curve)];
        return QPoint(c.XToPixel(x), c.YToPixel(y));
    }
    void RightClick(QPoint at)
    {
        Click(chart, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        Click(chart, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    }
    PopupChart* chart = nullptr;   // owned by parent
};

TEST_F(SeamCharts, AChartAnswersWithTheRealDialogsUnlessToldOtherwise)
{
    auto* fresh = new PopupChart(parent.get());
    EXPECT_NE(dynamic_cast<CChartDialogs*>(&fresh->DialogSeam()), nullptr);
    fresh->SetDialogSeam(std::make_unique<RecordingChartDialogs>());
    EXPECT_NE(dynamic_cast<RecordingChartDialogs*>(&fresh->DialogSeam()), nullptr);
    // Passing null brings the real dialogs back instead of leaving the chart without any.
    fresh->SetDialogSeam(nullptr);
    EXPECT_NE(dynamic_cast<CChartDialogs*>(&fresh->DialogSeam()), nullptr);
}

TEST_F(SeamCharts, ARightClickOnACurveMakesItCurrentAndOpensTheCurvePopup)
{
    // Starts on the other curve, so that the 1 expected below can come only from the click.
    chart->m_nCurCurve = 0;
    RightClick(OnCurve(1, 50, 10));
    ASSERT_EQ(chart->popups, 1);
    EXPECT_EQ(chart->m_nCurCurve, 1);
    EXPECT_TRUE(chart->shown.contains(QStringLiteral("Перевести на ось 2")));
    EXPECT_TRUE(chart->shown.contains(QStringLiteral("Установить маркер")));
}

TEST_F(SeamCharts, NoContextMenuShowsNothingButARightDragStillShifts)
{
    chart->m_bNoContextMenu = 1;
    const RECT plot = chart->m_net.m_rcPlot;
    // Forty pixels above the middle keeps clear of curve 0, which crosses the plot at half height
    // (y 50 of 0 to 100).
    const QPoint inside((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2 - 40);
    RightClick(inside);
    EXPECT_EQ(chart->popups, 0);
    const GRAPH_LIMITS before = chart->m_net.m_Limits;
    Click(chart, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
    Click(chart, QEvent::MouseMove, inside + QPoint(40, 30), Qt::NoButton, Qt::RightButton);
    Click(chart, QEvent::MouseMove, inside + QPoint(80, 60), Qt::NoButton, Qt::RightButton);
    Click(chart, QEvent::MouseButtonRelease, inside + QPoint(80, 60), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(chart->popups, 0);
    EXPECT_FALSE(chart->m_net.m_Limits == before);
}

TEST_F(SeamCharts, TheGraphPopupRunsTheChosenCommandThroughTheChartsDispatch)
{
    const RECT plot = chart->m_net.m_rcPlot;
    chart->choose = 32815;   // show every curve
    // Hidden first, so that the chosen command has something to change.
    chart->m_curves[0].m_bVisible = 0;
    // The top right corner is far from both curves, at y 50 and y 10, so the click opens the
    // chart's own popup and not a curve's.
    RightClick(QPoint(plot.right - 5, plot.top + 5));
    ASSERT_EQ(chart->popups, 1);
    EXPECT_TRUE(chart->shown.contains(QStringLiteral("Свести кривые")));
    EXPECT_EQ(chart->m_curves[0].m_bVisible, 1);
}

TEST_F(SeamCharts, TheMarkerCommandPlacesTheMainMarkerThroughItsDialog)
{
    chart->m_nCurCurve = 0;
    // Queued before the command, because the dialog runs inside OnCommand. The answer drags the
    // slider to its end and accepts.
    Answer<CMarkerPositionDlg>([](CMarkerPositionDlg& d) {
        d.Slider()->setValue(d.Slider()->maximum());
        d.OnOK();
        return d.result();
    });
    ASSERT_TRUE(chart->OnCommand(32776));
    ASSERT_NE(chart->m_pMainMarker, nullptr);
    EXPECT_EQ(chart->m_pMainMarker->m_bActive, 1);
    // The slider ends before the first point that reaches the right limit (100).
    EXPECT_EQ(chart->m_pMainMarker->GetPoint().x, 90);
    EXPECT_EQ(dialogsRun, 1);
}

TEST_F(SeamCharts, RecordedPointEntriesHoldEveryTakingPartCurve)
{
    // One entry recorded with 7 and -1 must hold the points of both curves: after both are
    // emptied, the command brings back eleven and two.
    chart->DialogSeam().RecordUndo(*chart, 7, -1);
    chart->m_curves[0].m_Points.clear();
    chart->m_curves[1].m_Points.clear();
    chart->OnCommand(32844);
    EXPECT_EQ(chart->m_curves[0].m_Points.size(), 11u);
    EXPECT_EQ(chart->m_curves[1].m_Points.size(), 2u);
}
