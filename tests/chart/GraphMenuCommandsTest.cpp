/*
 * Checks how the chart's popup menus are fitted to the state of the graph and how their commands
 * change it, from plain flags to area edits, undo, the trend line and the clipboard. The fixture
 * lays out a graph with three curves. A test then sets what the command reads, such as the current
 * curve, the menu axis or the zoom rectangle, runs the command by its number and looks at the
 * graph's fields. A command that asks something needs its answer registered beforehand, since the
 * dialog comes up while the command runs. Several tests end with 32844, which takes back the
 * latest recorded change.
 */
#include "ChartDialogTestSupport.h"
#include "chart/CurveTable.h"
#include "chart/GraphMenuCommands.h"
#include "framework/core/LanguageTable.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Item {
    unsigned id;   // 0 separator
    const char* text;
};

// A popup as menu 139 has it: each action's data is its command id.
std::unique_ptr<QMenu> Popup(const std::vector<Item>& items)
{
    // The menu has no parent, so the returned pointer is its sole owner. The actions belong to the
    // menu, and pointers found by Action die with it.
    auto menu = std::make_unique<QMenu>();
    for (const Item& item : items) {
        if (item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* a = menu->addAction(QString::fromUtf8(item.text));
            a->setData(item.id);
        }
    }
    return menu;
}

// Items with an empty text or "1" get their real text from PrepareChartPopup. 40006 stands alone
// between two separators, so removing it must take one separator along.
const std::vector<Item> kCurvePopup{{32772, "Скрыть"}, {32781, "Копировать"}, {32795, "Удалить"}, {32780, ""},
                                    {32864, "Имя кривой"}, {32824, "1"}, {32826, "1"}, {0, ""}, {40006, ""}, {0, ""},
                                    {32776, "Установить основной маркер"}, {32823, "Добавить линию тренда"}};
const std::vector<Item> kGraphPopup{{32779, "Двигать"}, {32782, "Скрыть"}, {32796, "Удалить"}, {32783, "Вставить"},
                                    {0, ""}, {32797, "Показать легенду"}, {32841, "Скрыть маркеры"}, {0, ""},
                                    {32775, "Развернуть"}};

QStringList Texts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Returns null when no action carries the id, which is how the tests prove that an item is absent.
// Separators are skipped because they have no data, and that would read as 0.
QAction* Action(const QMenu& menu, unsigned id)
{
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && a->data().toUInt() == id)
            return a;
    return nullptr;
}

}   // namespace

class ChartCommands : public ChartDialogFixture {
protected:
    // Three curves over x 0 .. 100: 0 shown, 1 hidden, 2 locked; laid out in the chart.
    void SetUp() override
    {
        ChartDialogFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            CCurve& c = AddCurve(i == 0 ? "a" : i == 1 ? "b" : "c", 0);
            for (int x = 0; x <= 100; x += 10)
                c.m_Points.push_back(CURVE_POINT{double(x), 50.0, -2});
            // Colours run parallel to the points, one for each, so a command that removes points
            // has to keep both lists the same length.
            c.m_PointColours.assign(c.m_Points.size(), 7);
        }
        graph->m_curves[1].m_bVisible = 0;
        graph->m_curves[2].m_bLocked = 1;
        graph->m_net.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        // Comes after the points, flags and limits are set, so that the layout and the pixel
        // mapping used by ZoomOver are based on them.
        graph->Relayout();
    }
    // Builds a zoom rectangle from data coordinates. Pixel rows grow downwards, so the larger
    // value y1 gives the top edge and y0 the bottom.
    RECT ZoomOver(double x0, double x1, double y0, double y1) const
    {
        const CCurve& c = graph->m_curves[0];
        return RECT{c.XToPixel(x0), c.YToPixel(y1), c.XToPixel(x1), c.YToPixel(y0)};
    }
    std::vector<double> Xs(int curve) const
    {
        std::vector<double> xs;
        for (const CURVE_POINT& p : graph->m_curves[std::size_t(curve)].m_Points)
            xs.push_back(p.x);
        return xs;
    }
    // Registers the reply to the next name question. Only the pointer is captured, so the text
    // must stay alive until the command has run. The dialog's own result is returned, so a text
    // that OnOK refuses counts as Cancel.
    void AnswerText(const char* text)
    {
        Answer<CInputNameDlg>([text](CInputNameDlg& d) {
            d.NameEdit()->setText(QString::fromUtf8(text));
            d.OnOK();
            return d.result();
        });
    }
};

TEST_F(ChartCommands, CurvePopupTextsAndTheAxisItemFollowTheCurve)
{
    const struct {
        const char* name;
        std::size_t curves;
        int yAxis;
        const char* axisText;   // null: no item
        bool span2;
    } cases[] = {{"OneCurve", 1, 0, nullptr, false}, {"TwoCurves", 2, 0, "Перевести на ось 2", false},
                 {"OneCurveOnAxisTwo", 1, 1, "Перевести на ось 1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case cuts the fixture's three curves down to one; the second grows the list
        // again with a default curve.
        graph->m_curves.resize(c.curves);
        graph->m_nCurCurve = 0;
        graph->m_curves[0].m_nYAxis = c.yAxis;
        graph->m_curves[0].m_bOwnLimits = 1;
        auto menu = Popup(kCurvePopup);
        PrepareChartPopup(*menu, POPUP_CURVE, *graph, ChartPopupState{});
        QAction* axis = Action(*menu, 40006);
        EXPECT_EQ(axis != nullptr, c.axisText != nullptr);
        if (axis && c.axisText) {
            EXPECT_EQ(axis->text(), QString::fromUtf8(c.axisText));
        }
        // 40007 is not in kCurvePopup, so it can only be there if PrepareChartPopup inserted it.
        EXPECT_EQ(Action(*menu, 40007) != nullptr, c.span2);
        EXPECT_EQ(Action(*menu, 32780)->text(), QStringLiteral("Сбросить \"Свои пределы\""));
        EXPECT_EQ(Action(*menu, 32824)->text(), QStringLiteral("Скрыть линию"));
        EXPECT_EQ(Action(*menu, 32826)->text(), QStringLiteral("Показать точки"));
        EXPECT_EQ(Action(*menu, 32776)->text(), QStringLiteral("Установить маркер"));
        const QStringList texts = Texts(*menu);
        // With the axis item gone its two separators must merge into one, or the popup would show
        // a double line.
        EXPECT_EQ(texts.count(QStringLiteral("-")), c.axisText ? 2 : 1);
    }
}

TEST_F(ChartCommands, GraphPopupLosesPasteWithTheLegendAndGainsItsOwnItems)
{
    auto menu = Popup(kGraphPopup);
    ChartPopupState state;
    state.legendVisible = true;
    graph->m_bInteractive = 0;
    PrepareChartPopup(*menu, POPUP_GRAPH, *graph, state);
    const QStringList texts = Texts(*menu);
    EXPECT_FALSE(texts.contains(QStringLiteral("Вставить")));
    // Paste was at index 3 and a separator at 4. The legend item now being at 3 shows that both
    // were removed.
    EXPECT_EQ(texts.mid(3, 1), QStringList{QStringLiteral("Показать легенду")});
    EXPECT_EQ(Action(*menu, 32779)->text(), QStringLiteral("Закрепить"));
    EXPECT_FALSE(Action(*menu, 32841)->isEnabled());
    EXPECT_EQ(texts.mid(texts.size() - 3),
              (QStringList{QStringLiteral("Копировать изображение"), QStringLiteral("Шрифт глоб.маркера"),
                           QStringLiteral("Свести кривые")}));
}

TEST_F(ChartCommands, AreaCommandsChangeTakingPartCurvesAndOneUndoRestoresAll)
{
    const std::vector<double> all{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const struct {
        const char* name;
        unsigned id;
        std::vector<double> first;
    } cases[] = {{"Keep", 32859, {30, 40, 50}},
                 {"Delete", 32858, {0, 10, 20, 60, 70, 80, 90, 100}},
                 {"DeleteWithShift", 32862, {0, 10, 20, 90, 100, 110, 120, 130}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Curve 0 is rebuilt for each case, so a failed undo cannot spoil the next one. Curves 1
        // and 2 are left as they are, since no command here may touch them.
        graph->m_curves[0].m_Points.clear();
        for (double x : all)
            graph->m_curves[0].m_Points.push_back(CURVE_POINT{x, 50, -2});
        graph->m_curves[0].m_PointColours.assign(all.size(), 7);
        graph->Relayout();
        // The rectangle spans x 25 to 55 and y 10 to 90, so it holds the points at 30, 40 and 50.
        // It is set anew in each case because the command empties it.
        graph->m_rcZoom = ZoomOver(25, 55, 10, 90);
        // Only the shifting delete asks for a width. With the answer 60 the points behind the cut
        // move by 30: 60 becomes 90 and 100 becomes 130.
        if (c.id == 32862)
            AnswerText("60");
        ASSERT_TRUE(RunChartMenuCommand(*graph, c.id));
        EXPECT_EQ(Xs(0), c.first);
        // The hidden curve and the locked curve have points inside the same rectangle, yet keep
        // them.
        EXPECT_EQ(Xs(1), all);
        EXPECT_EQ(Xs(2), all);
        EXPECT_TRUE(graph->m_rcZoom.IsRectEmpty());
        ASSERT_TRUE(RunChartMenuCommand(*graph, 32844));
        EXPECT_EQ(Xs(0), all);
        EXPECT_EQ(graph->m_curves[0].m_PointColours.size(), all.size());
    }
}

TEST_F(ChartCommands, LogScaleIsRefusedForAHiddenPointAtZero)
{
    graph->m_curves[1].m_Points[3].y = 0;
    graph->m_nMenuAxis = 1;
    // The lower limit is made positive so that the limits give no reason to refuse, which leaves
    // the point at zero in the hidden curve as the cause.
    graph->m_net.m_Limits.y0 = 1;
    RunChartMenuCommand(*graph, 32788);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("отрицательными точками")));
    EXPECT_EQ(graph->m_net.m_bLogY, 0);
    graph->m_curves[1].m_Points[3].y = 5;
    RunChartMenuCommand(*graph, 32788);
    EXPECT_EQ(graph->m_net.m_bLogY, 1);
    // The flag also reaches the hidden curve, which is why its points had to be checked.
    EXPECT_EQ(graph->m_curves[1].m_bLogY, 1);
}

TEST_F(ChartCommands, TitlesUnitsAndPresetsActOnTheMenuAxis)
{
    graph->m_nMenuAxis = 1;
    const std::string seventy(70, 'T');
    AnswerText(seventy.c_str());
    RunChartMenuCommand(*graph, 32833);
    // The title is cut to 59 characters rather than refused; the unit title below is cut to 29.
    EXPECT_EQ(graph->m_net.m_szYTitle.size(), 59);
    EXPECT_EQ(graph->m_net.m_bShowYTitle, 1);
    AnswerText("   ");   // the title question takes no empty name: Cancel, nothing changes
    RunChartMenuCommand(*graph, 32833);
    EXPECT_EQ(graph->m_net.m_szYTitle, QString::fromStdString(seventy.substr(0, 59)));

    graph->m_nMenuAxis = 0;
    graph->m_net.m_bXUnitTitle = 0;
    graph->m_net.m_szXUnitTitle.clear();
    const std::string forty(40, 'u');
    AnswerText(forty.c_str());
    RunChartMenuCommand(*graph, 32835);
    EXPECT_EQ(graph->m_net.m_szXUnitTitle.size(), 29);
    EXPECT_EQ(graph->m_net.m_bXUnitTitle, 1);
    graph->m_net.m_bXUnitAuto = 1;
    RunChartMenuCommand(*graph, 32869);   // hours
    EXPECT_EQ(graph->m_net.m_nXUnit, UNIT_HOURS);
    // Picking a unit by hand must switch the automatic choice off, or the next scaling could
    // replace it.
    EXPECT_EQ(graph->m_net.m_bXUnitAuto, 0);
    RunChartMenuCommand(*graph, 32844);   // the unit title's entry
    EXPECT_EQ(graph->m_net.m_bXUnitTitle, 0);
    EXPECT_TRUE(graph->m_net.m_szXUnitTitle.isEmpty());
}

TEST_F(ChartCommands, TwoSpanChangesUndoneInTurn)
{
    const double y0 = graph->m_net.m_Limits.y0;
    AnswerText("20");
    RunChartMenuCommand(*graph, 32818);
    const GRAPH_LIMITS first = graph->m_net.m_Limits;
    // A decimal comma is accepted: "40,5" is read as 40.5.
    AnswerText("40,5");
    RunChartMenuCommand(*graph, 32818);
    EXPECT_DOUBLE_EQ(graph->m_net.m_Limits.dy, 40.5);
    RunChartMenuCommand(*graph, 32844);
    EXPECT_EQ(graph->m_net.m_Limits, first);
    RunChartMenuCommand(*graph, 32844);
    EXPECT_DOUBLE_EQ(graph->m_net.m_Limits.y0, y0);
    // Position -1 means that no change is left to take back; a further undo must then leave the
    // limits alone.
    EXPECT_EQ(graph->m_nUndoPos, -1);
    RunChartMenuCommand(*graph, 32844);   // nothing older
    EXPECT_DOUBLE_EQ(graph->m_net.m_Limits.y0, y0);
}

TEST_F(ChartCommands, TrendLineAddsAFiniteCurveOrNothing)
{
    const auto answerTerms = [this] {
        // OnInitDialog is called by hand before OnOK, so the dialog is accepted with its initial
        // terms.
        Answer<CAddTrandLineDlg>([](CAddTrandLineDlg& d) {
            d.OnInitDialog();
            d.OnOK();
            return d.result();
        });
    };
    // One point gives no trend, so no curve is added. The later check that messages is empty shows
    // that this happens silently.
    graph->m_curves[0].m_Points = {{1.7e9, 3, -2}};
    answerTerms();
    RunChartMenuCommand(*graph, 32823);
    EXPECT_EQ(graph->m_curves.size(), 3u);
    graph->m_curves[0].m_Points.clear();
    // The x values are large but only 60 apart. Their squares are near 2.9e18, beyond the range
    // where a double holds every integer, so a fit on raw sums would lose accuracy.
    for (int i = 0; i < 5; ++i)
        graph->m_curves[0].m_Points.push_back(CURVE_POINT{1.7e9 + 60 * i, double(i * i), -2});
    answerTerms();
    RunChartMenuCommand(*graph, 32823);
    ASSERT_EQ(graph->m_curves.size(), 4u);
    EXPECT_EQ(graph->m_curves[3].m_Points.size(), 1001u);
    EXPECT_EQ(graph->m_curves[3].m_pGraph, graph);
    EXPECT_TRUE(messages.empty());

    graph->m_curves[0].m_Points[2].y = std::nan("");
    answerTerms();
    RunChartMenuCommand(*graph, 32823);
    EXPECT_EQ(graph->m_curves.size(), 4u);   // nothing added, the user is told
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LoadStr(12300));
    // Needed because the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(messages[0].isEmpty());
}

TEST_F(ChartCommands, PasteWorksAfterTheSourceChartIsGone)
{
    {
        // The inner block destroys this graph before the paste, so the clipboard has to hold the
        // curve's data and not refer to the source.
        CGraph source(parent.get());
        source.m_curves.clear();
        CCurve c;
        c.m_strName = QStringLiteral("copied");
        c.m_Points = {{1, 2, -2}, {3, 4, -2}};
        source.m_curves.push_back(c);
        source.m_nCurCurve = 0;
        ASSERT_TRUE(RunChartMenuCommand(source, 32781));
    }
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(g_cfDropCurve));
    RunChartMenuCommand(*graph, 32783);
    ASSERT_EQ(graph->m_curves.size(), 4u);
    EXPECT_EQ(graph->m_curves.back().m_strName, QStringLiteral("copied"));
    EXPECT_EQ(graph->m_curves.back().m_Points.size(), 2u);
    // A pasted curve must point to its new graph; the old pointer would lead to the destroyed
    // source.
    EXPECT_EQ(graph->m_curves.back().m_pGraph, graph);
}

TEST_F(ChartCommands, CurveCommandsHideRenameAndOpenTheDataWindow)
{
    graph->m_nCurCurve = 2;
    RunChartMenuCommand(*graph, 32772);
    EXPECT_EQ(graph->m_curves[2].m_bVisible, 0);
    // Hiding the current curve moves the selection from 2 to 1, even though curve 1 is hidden too.
    EXPECT_EQ(graph->m_nCurCurve, 1);
    graph->m_nCurCurve = 0;
    AnswerText("renamed");
    RunChartMenuCommand(*graph, 32864);
    EXPECT_EQ(graph->m_curves[0].m_strName, QStringLiteral("renamed"));
    RunChartMenuCommand(*graph, 40002);
    CCurveDataWnd* window = CCurveDataWnd::Existing();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The window works on the curve inside the graph, not on a copy, so the pointer holds only
    // while that element stays in place.
    EXPECT_EQ(window->Grid()->Curve(), &graph->m_curves[0]);
    EXPECT_EQ(window->NameEdit()->text(), QStringLiteral("renamed"));
    EXPECT_FALSE(RunChartMenuCommand(*graph, 12345));
    // Existing() is static and the grid points into this graph, so the window is deleted before
    // the graph goes and before another test can find it.
    delete window;

    graph->m_rcZoom = RECT{1, 1, 50, 50};
    graph->m_bZoomRect = 1;
    RunChartMenuCommand(*graph, 32828);   // the scaling popup's Cancel
    EXPECT_TRUE(graph->m_rcZoom.IsRectEmpty());
    EXPECT_EQ(graph->m_bZoomRect, 0);
}
