/*
 * Plays the user's part in the chart's settings dialogs: it fills controls by their numbers, calls
 * the button handlers directly and compares the curve and the net held by graph with what should
 * have been written or restored. A dialog is built on the live graph and OnInitDialog loads its
 * pages, so controls are filled after that call. Colour, font and fit handlers change the graph at
 * once, while edit fields and check boxes wait for Apply or OK; Cancel has to take back both
 * kinds. Complaints raised by a dialog are gathered in messages, which tells a refusal from a
 * silent write.
 */
#include "ChartDialogTestSupport.h"
#include "chart/ChartDialogs.h"
#include "chart/SettingsDialogs.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The id has to name a QLineEdit on that page, because the result of the cast is used directly.
// The text is UTF-8 and replaces the whole field.
void Type(QWidget* page, int id, const char* text)
{
    qobject_cast<QLineEdit*>(GetDlgItem(page, id))->setText(QString::fromUtf8(text));
}

// One row of the table: run acts on a dialog that is already initialised, and the fields after it
// are the state expected once it returns.
struct CurveSettingsCase {
    const char* name;
    std::function<void(CCurveSettings&)> run;
    // Origin and span for X, then for Y: X from 10 to 50 with Y from -1 to 9 is {10, 40, -1, 10}.
    GRAPH_LIMITS limits;
    COLORREF colour;
    double crossX;
    std::size_t messages;
};

}   // namespace

// The parameter interface is added beside the fixture because ChartDialogFixture already is a
// gtest fixture; TestWithParam would bring in a second testing::Test base.
class CurveSettingsSequences : public ChartDialogFixture, public ::testing::WithParamInterface<CurveSettingsCase> {};

// Every row starts from limits {0, 100, 0, 100}, pen colour 0x0000FF and a cross at 0. A row that
// expects these values again therefore expects either no write at all or a full restore.
TEST_P(CurveSettingsSequences, WriteOrRestoreTheCurveAndTheNet)
{
    const CurveSettingsCase& c = GetParam();
    CCurve& curve = AddCurve("a", 5);
    curve.m_Pen.lopnColor = 0x0000FF;
    curve.m_Pen.lopnStyle = 3;
    graph->m_net.m_dCrossX = 0;
    graph->m_net.m_Limits = curve.m_Limits;
    CCurveSettings dlg(graph, &curve);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The host appends a measurement while the dialog is open.
    graph->m_curves[0].m_Points.push_back(CURVE_POINT{200, 1, -2});
    c.run(dlg);
    const CCurve& after = graph->m_curves[0];
    EXPECT_EQ(after.m_Limits, c.limits);
    EXPECT_EQ(after.m_Pen.lopnColor, c.colour);
    EXPECT_EQ(after.m_Pen.lopnStyle, 3u);   // the style list was never touched
    // Five points from AddCurve and the one appended above. Writing back a whole copy of the
    // curve, on OK or on Cancel, would lose the sixth, so the dialog may only touch the settings
    // it edits.
    EXPECT_EQ(after.m_Points.size(), 6u);
    EXPECT_DOUBLE_EQ(graph->m_net.m_dCrossX, c.crossX);
    EXPECT_EQ(messages.size(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    ChartSettings, CurveSettingsSequences,
    ::testing::Values(
        CurveSettingsCase{"CancelAfterApplyRestores",
                          [](CCurveSettings& d) {
                              // 1026 is the X minimum and 1028 the place where the axes cross in
                              // X. Cancel has to return to the state from before the dialog
                              // opened, not to the one of the last Apply.
                              Type(d.LimitsPage(), 1026, "10");
                              Type(d.LimitsPage(), 1028, "20");
                              d.OnApply();
                              d.OnCancel();
                          },
                          {0, 100, 0, 100}, 0x0000FF, 0, 0},
        CurveSettingsCase{"CancelAfterAnImmediateColourRestores",
                          [](CCurveSettings& d) {
                              // The colour reaches the curve without an Apply, so Cancel must
                              // restore it even when nothing was applied.
                              d.LookPage()->OnColour();
                              d.OnCancel();
                          },
                          {0, 100, 0, 100}, 0x0000FF, 0, 0},
        CurveSettingsCase{"ColourStaysAfterOk",
                          [](CCurveSettings& d) {
                              // The colour chosen here comes out as 0x00FF00. OK must keep this
                              // immediate change although no edit field was altered.
                              d.LookPage()->OnColour();
                              d.OnOK();
                          },
                          {0, 100, 0, 100}, 0x00FF00, 0, 0},
        CurveSettingsCase{"ReversedLimitsAreAppliedInOrder",
                          [](CCurveSettings& d) {
                              // 1027 is the X maximum, 1029 and 1030 are the Y minimum and
                              // maximum. 50 and 10 are swapped to 10 .. 50, a span of 40; 9 and -1
                              // become -1 .. 9, a span of 10. The cross at 20 lies inside the new
                              // X range and is kept.
                              Type(d.LimitsPage(), 1026, "50");
                              Type(d.LimitsPage(), 1027, "10");
                              Type(d.LimitsPage(), 1029, "9");
                              Type(d.LimitsPage(), 1030, "-1");
                              Type(d.LimitsPage(), 1028, "20");
                              d.OnOK();
                          },
                          {10, 40, -1, 10}, 0x0000FF, 20, 0},
        CurveSettingsCase{"ACrossOutsideTheRangeBecomesTheMinimum",
                          [](CCurveSettings& d) {
                              // X becomes 10 .. 60, a span of 50. The cross at 75 is beyond 60 and
                              // goes to the minimum, 10, not to the nearer end.
                              Type(d.LimitsPage(), 1026, "10");
                              Type(d.LimitsPage(), 1027, "60");
                              Type(d.LimitsPage(), 1028, "75");
                              d.OnApply();
                          },
                          {10, 50, 0, 100}, 0x0000FF, 10, 0},
        CurveSettingsCase{"EqualLimitsAreRefusedButOkCloses",
                          [](CCurveSettings& d) {
                              // Equal ends give a span of 0, which cannot be scaled, so the old
                              // limits stay and one message is raised. The dialog still closes
                              // with IDOK.
                              Type(d.LimitsPage(), 1029, "5");
                              Type(d.LimitsPage(), 1030, "5");
                              d.OnOK();
                              EXPECT_EQ(d.result(), IDOK);
                          },
                          {0, 100, 0, 100}, 0x0000FF, 0, 1}),
    [](const ::testing::TestParamInfo<CurveSettingsCase>& info) { return std::string(info.param.name); });

// With UNIT_DATETIME the X fields hold local dates and times while the limits remain numbers in
// seconds, so the values must convert correctly in both directions.
TEST_F(ChartDialogFixture, CurveSettingsShowAndTakeXOnADateAxisAsDates)
{
    const double at = Local(2026, 12, 15, 23, 3, 8);
    CCurve& curve = AddCurve("a", 5);
    // One hour from 23:03:08 passes midnight, so the maximum has to show the next day's date.
    curve.m_Limits = GRAPH_LIMITS{at, 3600, 0, 10};
    graph->m_net.m_nXUnit = UNIT_DATETIME;
    graph->m_net.m_Limits = curve.m_Limits;
    graph->m_net.m_dCrossX = at;
    CCurveSettings dlg(graph, &curve);
    ASSERT_TRUE(dlg.OnInitDialog());
    auto text = [&](int id) { return qobject_cast<QLineEdit*>(GetDlgItem(dlg.LimitsPage(), id))->text(); };
    EXPECT_EQ(text(1026), QStringLiteral("15.12.26 23:03:08"));
    EXPECT_EQ(text(1027), QStringLiteral("16.12.26 00:03:08"));
    EXPECT_EQ(text(1028), QStringLiteral("15.12.26 23:03:08"));
    EXPECT_EQ(text(1030), QStringLiteral("10.0"));   // Y is no date axis: a number as before
    // The maximum is not typed and stays at + 3600. The new origin is at + 1800, so the span
    // shrinks to 3600 - 1800 = 1800. The cross at 23:43:08 is at + 2400, inside that range, and is
    // kept.
    Type(dlg.LimitsPage(), 1026, "15.12.26 23:33:08");
    Type(dlg.LimitsPage(), 1028, "15.12.26 23:43:08");
    dlg.OnOK();
    EXPECT_EQ(graph->m_curves[0].m_Limits, (GRAPH_LIMITS{at + 1800, 1800, 0, 10}));
    EXPECT_EQ(graph->m_net.m_dCrossX, at + 2400);
    EXPECT_TRUE(messages.empty());
}

// A dialog can outlive the curve it was opened on. It must notice that the curve is gone and leave
// alone both the net and whichever curve now stands at index 0.
TEST_F(ChartDialogFixture, CurveSettingsWriteNothingWhenTheCurveWasRemoved)
{
    AddCurve("a", 5);
    CCurveSettings dlg(graph, &graph->m_curves[0]);
    ASSERT_TRUE(dlg.OnInitDialog());
    graph->m_curves.clear();   // the log page rebuilds its curves
    // The new curve can land at the address the dialog was given, so the address alone does not
    // tell the two apart. Its unusual limits make a stray write visible.
    AddCurve("b", 2).m_Limits = GRAPH_LIMITS{1, 2, 3, 4};
    graph->m_net.m_dCrossX = 7;
    Type(dlg.LimitsPage(), 1026, "50");
    dlg.LookPage()->OnColour();
    dlg.OnApply();
    // Acting on a removed curve ends the dialog as cancelled, even though Apply was the last
    // handler called.
    EXPECT_EQ(dlg.result(), IDCANCEL);
    // Cancel normally puts back saved values. Here it must not: the cross at 7 was set after the
    // dialog opened and has to survive.
    dlg.OnCancel();
    EXPECT_EQ(graph->m_curves[0].m_Limits, (GRAPH_LIMITS{1, 2, 3, 4}));
    EXPECT_EQ(graph->m_curves[0].m_Pen.lopnColor, CCurve().m_Pen.lopnColor);
    EXPECT_EQ(graph->m_net.m_dCrossX, 7);
}

// OnFit takes the axis, 0 for X and 1 for Y. It writes to the graph without an Apply and must keep
// the page's own values in step with it.
TEST_F(ChartDialogFixture, FitButtonsTakeTheDataRangeAndIgnoreAZeroSpan)
{
    CCurve& curve = AddCurve("a", 5);   // x 0 .. 40, y 10 .. 14
    graph->m_net.m_dCrossY = 90;
    CCurveSettings dlg(graph, &curve);
    dlg.OnInitDialog();
    dlg.LimitsPage()->OnFit(1);
    EXPECT_DOUBLE_EQ(dlg.LimitsPage()->m_dYMin, graph->m_curves[0].m_Limits.y0);
    EXPECT_DOUBLE_EQ(graph->m_net.m_dCrossY, graph->m_curves[0].m_Limits.y0);   // was outside
    EXPECT_DOUBLE_EQ(dlg.LimitsPage()->m_dXMax, 100);                          // X untouched

    // A single point has a span of 0 on both axes, so a fit has no usable range and must leave the
    // limits as they are.
    graph->m_curves[0].m_Points = {{5, 5, -2}};
    const GRAPH_LIMITS before = graph->m_net.m_Limits;
    dlg.LimitsPage()->OnFit(0);
    EXPECT_EQ(graph->m_net.m_Limits, before);
}

// The rules for the Y axis page, one row each: automatic overrides both fields; by hand, a count
// other than 0 is stored and the step field is ignored; with a count of 0 the step is taken, and
// "2,5" with a comma reads as 2.5.
TEST_F(ChartDialogFixture, AxisPageStoresStepAndTickCountByItsRules)
{
    const struct {
        bool automatic;
        const char* count;
        const char* step;
        int expectCount;
        double expectStep;
    } cases[] = {{true, "7", "2.5", 0, 1}, {false, "7", "2.5", 7, 1}, {false, "0", "2,5", 0, 2.5}};
    // The graph lives on through the loop, so the rows build on each other: the second must clear
    // the automatic flag set by the first, and the third must bring the count of 7 back to 0.
    for (const auto& c : cases) {
        // Set back to 1 in each pass, so an expected step of 1 means that the typed 2.5 was not
        // stored.
        graph->m_net.m_dYStep = 1;
        graph->m_net.m_YPen.lopnStyle = 2;
        CGNetSettings dlg(graph);
        dlg.m_nFirstPage = 1;
        ASSERT_TRUE(dlg.OnInitDialog());
        CAxisSettings* page = dlg.AxisPage(1);
        qobject_cast<QCheckBox*>(page->Control(1020))->setChecked(c.automatic);
        Type(page, 1019, c.count);
        Type(page, 1018, c.step);
        Type(page, 1004, "3");
        dlg.OnOK();
        EXPECT_EQ(graph->m_net.m_nYGridLines, c.expectCount);
        EXPECT_DOUBLE_EQ(graph->m_net.m_dYStep, c.expectStep);
        EXPECT_EQ(graph->m_net.m_bYStepAuto, c.automatic ? 1 : 0);
        EXPECT_EQ(graph->m_net.m_YPen.lopnWidth.x, 3);
        EXPECT_EQ(graph->m_net.m_YPen.lopnStyle, 2u);
    }
}

// Mixes both ways a change reaches the net: the check boxes through Apply, the colour and the font
// directly. Cancel must return all four values to those from before the dialog opened.
TEST_F(ChartDialogFixture, NetSettingsCancelRestoresTheNetAfterApplyAndLiveChanges)
{
    graph->m_net.m_bShowArrows = 0;
    graph->m_net.m_bShowXGrid = 0;
    graph->m_net.m_crScaler = 0x123456;
    const LONG titleHeight = graph->m_net.m_TitleFont.lfHeight;
    CGNetSettings dlg(graph);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.DefaultButton()->text(), QStringLiteral("Установить по умолчанию"));
    qobject_cast<QCheckBox*>(dlg.SpecialPage()->Control(1016))->setChecked(true);
    qobject_cast<QCheckBox*>(dlg.GridPage()->Control(1010))->setChecked(true);
    dlg.OnApply();
    EXPECT_EQ(graph->m_net.m_bShowArrows, 1);
    EXPECT_EQ(graph->m_net.m_bShowXGrid, 1);
    // The argument picks the target: false is the scale's colour here, and true in the next call
    // is the title's font.
    dlg.SpecialPage()->OnColour(false);
    dlg.SpecialPage()->OnFont(true);
    EXPECT_EQ(graph->m_net.m_crScaler, 0x00FF00u);
    EXPECT_EQ(graph->m_net.m_TitleFont.lfHeight, -20);
    dlg.OnCancel();
    EXPECT_EQ(graph->m_net.m_bShowArrows, 0);
    EXPECT_EQ(graph->m_net.m_bShowXGrid, 0);
    EXPECT_EQ(graph->m_net.m_crScaler, 0x123456u);
    EXPECT_EQ(graph->m_net.m_TitleFont.lfHeight, titleHeight);
}

// A preference record holds two sets of settings, and m_nPrefSet decides which one is filled: 0
// writes XPen, 1 writes mXPen.
TEST_F(ChartDialogFixture, SaveAsDefaultFillsTheChosenPreferenceSet)
{
    // A graph type of its own: with no data folder the store keeps the record in memory only.
    graph->m_net.m_nGraphType = 7;
    for (int set : {0, 1}) {
        graph->m_net.m_nPrefSet = set;
        // The colour differs by set, 0x00AA00 and 0x00AA01, so a value saved into the wrong set
        // does not pass.
        graph->m_net.m_XPen.lopnColor = 0x00AA00 + COLORREF(set);
        CGNetSettings dlg(graph);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.DefaultButton()->text(), QStringLiteral("По умолч. для этого типа графика"));
        dlg.OnSaveAsDefault();
        const GRAPH_PREF* pref = graph->m_net.GetPref();
        EXPECT_EQ((set ? pref->mXPen : pref->XPen).lopnColor, 0x00AA00 + COLORREF(set));
    }
}

// The live page's chart: per-curve scales on a date axis, the net's axes crossing at 0. The
// curve settings of a gas line that reads 0 take a new Y maximum: the X axis now crosses at
// 0 inside that curve's range, and the band below the plot still holds the time texts and
// the marker's time label, and the curve's own scale shows the new range.
TEST_F(ChartDialogFixture, CurveLimitsKeepTheBandOfTheXTexts)
{
    graph->setGeometry(0, 0, 1200, 640);
    UseLivePageOptions(*graph);
    const double t0 = Local(2026, 1, 14, 17, 52, 0);
    const double levels[] = {20.9, 0, 101312, 21.3};
    // Four curves with their own Y limits, each of 30 points 5 seconds apart. Curve 1, the one
    // edited below, alternates between 0 and 0.2.
    for (int k = 0; k < 4; ++k) {
        CCurve c;
        c.m_pGraph = graph;
        c.m_bOwnLimits = 1;
        c.m_Pen.lopnColor = COLORREF(0x101010 * (k + 1));
        for (int i = 0; i < 30; ++i)
            c.m_Points.push_back(CURVE_POINT{t0 + i * 5, levels[k] + (k == 1 ? 0.2 * (i % 2) : 0) + (k == 2 ? 4.0 * (i % 3) : 0), -2});
        c.m_bVisible = 1;
        graph->m_curves.push_back(c);
    }
    graph->Recalc();
    graph->RenderImage();
    const RECT area = graph->ClientRect();
    // Taken after a full render, so it is the plot rectangle as laid out with the time texts; each
    // later render has to arrive at the same one.
    const RECT before = graph->m_net.m_rcPlot;

    // The second pass opens on the limits written by the first, so the maximum goes to 0.5 and
    // then shrinks to 0.25.
    for (const char* yMax : {"0.5", "0.25"}) {
        SCOPED_TRACE(yMax);
        CCurveSettings dlg(graph, &graph->m_curves[1]);
        ASSERT_TRUE(dlg.OnInitDialog());
        Type(dlg.LimitsPage(), 1030, yMax);
        dlg.OnOK();
        EXPECT_TRUE(messages.empty());
        // Secures the premise: with the cross at the lower end of the range the X axis would lie
        // on the plot's bottom edge, and the checks below would say nothing about an axis inside
        // the plot.
        ASSERT_GT(graph->m_net.m_dCrossY, graph->m_net.m_Limits.y0);   // the axes cross inside
        graph->SetMainMarker(t0 + 72, 0);
        graph->RenderImage();
        EXPECT_EQ(graph->m_net.m_rcPlot, before);
        // The curve's own scale shows its new range.
        ASSERT_EQ(graph->m_net.m_ExtraScales.size(), graph->m_curves.size());
        EXPECT_EQ(graph->m_net.m_ExtraScales[1].limits, graph->m_curves[1].m_Limits);
        // Limits store a span, so the typed maximum has to come back as origin plus span.
        EXPECT_DOUBLE_EQ(graph->m_curves[1].m_Limits.y0 + graph->m_curves[1].m_Limits.dy, std::atof(yMax));
        // Every scale text drawn, the time texts below the plot among them, lies in the area.
        int below = 0;
        for (const RECT& box : graph->m_net.m_ScaleTextBoxes) {
            EXPECT_TRUE(box.left >= area.left && box.right <= area.right && box.top >= area.top
                        && box.bottom <= area.bottom)
                << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
            // Counts the boxes that start lower than 10 pixels above the plot's bottom. Without
            // this count, time texts that were not drawn at all would pass the area check
            // unnoticed.
            below += box.top > graph->m_net.m_rcPlot.bottom - 10 ? 1 : 0;
        }
        EXPECT_GT(below, 2);
        // The marker's time label: a box of the scale font's height under the plot's bottom.
        const int labelTop = graph->m_net.m_rcPlot.bottom + graph->m_net.m_nXTickLen + graph->m_net.m_nXLabelGap - 1;
        const QFontMetrics fm(ToQFont(graph->m_net.m_ScalerFont));
        EXPECT_LE(labelTop + fm.height() + 2, area.bottom);
    }
}

// The chart's dialogs speak the program's language on their buttons: with the Russian texts of
// Qt's standard buttons in use, no button reads "Cancel".
TEST_F(ChartDialogFixture, DialogButtonsSpeakTheProgramsLanguage)
{
    QTranslator russian;
    // Looks for the Russian qtbase file in Qt's own translations folder. If it is missing the test
    // stops here, since the captions could not be right whatever the dialogs do.
    ASSERT_TRUE(russian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << "Qt's Russian translation (qt6-translations-l10n) is needed";
    QCoreApplication::installTranslator(&russian);
    CCurve& curve = AddCurve("a", 5);
    // findChildren searches recursively, so buttons on the pages inside a dialog count too. The &
    // that marks a keyboard shortcut is removed, as it would spoil the comparison.
    auto captions = [](QWidget& dialog) {
        QStringList texts;
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            texts.append(button->text().remove(QLatin1Char('&')));
        return texts;
    };
    // ASSERT_NE leaves only this lambda, so the dialogs that follow are still checked.
    auto check = [&](QWidget& dialog) {
        const QStringList texts = captions(dialog);
        auto* cancel = qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, IDCANCEL));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text().remove(QLatin1Char('&')), QString::fromUtf8("Отмена"));
        EXPECT_FALSE(texts.contains(QStringLiteral("Cancel"))) << texts.join(QLatin1Char('|')).toStdString();
    };
    {
        SCOPED_TRACE("curve settings");
        CCurveSettings dlg(graph, &curve);
        ASSERT_TRUE(dlg.OnInitDialog());
        check(dlg);
    }
    {
        SCOPED_TRACE("net settings");
        CGNetSettings dlg(graph);
        ASSERT_TRUE(dlg.OnInitDialog());
        check(dlg);
    }
    {
        SCOPED_TRACE("filter choice");
        // This dialog and the next are checked without OnInitDialog, so their buttons have to
        // exist once the constructor is done.
        CSelectFilter dlg(graph, &curve);
        check(dlg);
    }
    {
        SCOPED_TRACE("point type");
        CSelectPointTypeDlg dlg(graph);
        check(dlg);
    }
    // The application object outlives the test, so later tests must not inherit the Russian
    // captions.
    QCoreApplication::removeTranslator(&russian);
}
