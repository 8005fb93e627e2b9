/*
 * Tests the chart's small dialogs one at a time, mostly without showing them. A test builds the
 * dialog, calls OnInitDialog to fill the controls from the members or the chart, changes the
 * controls, and calls OnOK or OnCancel. It then checks the result code and what was written back.
 * The name loop is the exception: it runs its dialog through the hooks, so its answers are queued
 * first. FakeMarker takes the place of a chart marker for the marker position dialog.
 */
#include "ChartDialogTestSupport.h"
#include "chart/ChartDialogs.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/OwnerDrawn.h"
#include "framework/ui/Window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

class SmallDialogs : public ChartDialogFixture {};

TEST_F(SmallDialogs, InputNameRefusesAnAllSpaceNameUnlessEmptyNamesAreAllowed)
{
    const struct {
        BYTE allowEmpty;
        const char* text;
        int result;   // -1: still open
    } cases[] = {{0, "   ", -1}, {0, "", -1}, {1, "   ", IDOK}, {0, " a ", IDOK}};
    for (const auto& c : cases) {
        CInputNameDlg dlg;
        dlg.m_bAllowEmpty = c.allowEmpty;
        dlg.m_strName = QStringLiteral("old");
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ВВедите имя"));
        dlg.NameEdit()->setText(QString::fromUtf8(c.text));
        // OnOK leaves the result alone when it refuses the text, so a -1 that is still there means
        // the dialog did not close.
        dlg.setResult(-1);
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), c.result) << c.text;
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.m_strName, QString::fromUtf8(c.text));   // spaces unchanged
        }
    }
}

TEST_F(SmallDialogs, InputNameShowsItsCheckBoxOnlyWhenAsked)
{
    CInputNameDlg dlg;
    dlg.m_bShowCheck = 1;
    dlg.m_strCheckText = QStringLiteral("Перезаписать");
    dlg.m_bCheckState = 1;
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.CheckBox()->isHidden());
    EXPECT_EQ(dlg.CheckBox()->text(), QStringLiteral("Перезаписать"));
    // The box starts checked from m_bCheckState and is cleared here; OnOK must read it back as 0.
    dlg.CheckBox()->setChecked(false);
    dlg.NameEdit()->setText(QStringLiteral("x"));
    dlg.OnOK();
    EXPECT_EQ(dlg.m_bCheckState, 0);

    CInputNameDlg plain;
    plain.OnInitDialog();
    EXPECT_TRUE(plain.CheckBox()->isHidden());
}

TEST_F(SmallDialogs, TheSavePageLoopEndsWithCancelOrAnAcceptedName)
{
    // Builds an answer that types the given text and presses OK, as a user would in one run of the
    // dialog.
    const auto typeAndOk = [](const char* text) {
        return [text](CInputNameDlg& d) {
            d.NameEdit()->setText(QString::fromUtf8(text));
            d.OnOK();
            return d.result();
        };
    };
    const auto acceptable = [](const QString& name) { return name.endsWith(QStringLiteral(".dat")); };
    {
        // The first name lacks the ending and is turned down, so the loop runs the dialog a second
        // time: two runs in all.
        Answer<CInputNameDlg>(typeAndOk("bad"));
        Answer<CInputNameDlg>(typeAndOk("good.dat"));
        CInputNameDlg dlg;
        EXPECT_EQ(AskNameUntilAccepted(dlg, acceptable), QStringLiteral("good.dat"));
        EXPECT_EQ(dialogsRun, 2);
    }
    {
        Answer<CInputNameDlg>(typeAndOk("bad"));
        Answer<CInputNameDlg>([](CInputNameDlg& d) {
            d.OnCancel();
            return d.result();
        });
        CInputNameDlg dlg;
        // Cancel is reported as a null string, so a caller can tell it from a name.
        EXPECT_TRUE(AskNameUntilAccepted(dlg, acceptable).isNull());
    }
}

struct FilterCase {
    const char* name;
    int startType;
    int chosenType;          // -1 keeps the start type
    double expectValue;
    // Compared only when windowShown is true; the other rows hold 0 here.
    int expectWindow;
    bool windowShown;
    const char* label;
    int spinDelta;           // 0 none
    double valueAfterSpin;
};

class FilterDialog : public SmallDialogs, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterDialog, ChoosesValuesLabelsAndSpinStepsByType)
{
    const FilterCase& c = GetParam();
    CCurve& curve = AddCurve("a", 3);
    curve.m_nFilterType = c.startType;
    // Type 0 starts from a window of 1 and the other types from 7. Types 1 and 4 show that window
    // as their value, while type 5 shows the threshold, 2.5.
    curve.m_nFilterWindow = c.startType == 0 ? 1 : 7;
    curve.m_dFilterThreshold = 2.5;
    CSelectFilter dlg(graph, &curve);
    ASSERT_TRUE(dlg.OnInitDialog());
    if (c.chosenType >= 0)
        dlg.OnSelChangeType(c.chosenType);
    EXPECT_DOUBLE_EQ(dlg.m_dValue, c.expectValue);
    if (c.windowShown) {
        // A type that hides the window field makes no promise about m_nWindow, so it is checked
        // only where the field shows.
        EXPECT_EQ(dlg.m_nWindow, c.expectWindow);
    }
    EXPECT_EQ(!dlg.WindowEdit()->isHidden(), c.windowShown);
    EXPECT_EQ(!dlg.WindowLabel()->isHidden(), c.windowShown);
    EXPECT_EQ(dlg.m_strValueLabel, QString::fromUtf8(c.label));
    if (c.spinDelta != 0) {
        // Sends the spin button's signal directly. Both the member and the text in the edit must
        // follow, since OK works from what the user sees.
        emit dlg.Spin()->deltaPos(c.spinDelta);
        EXPECT_DOUBLE_EQ(dlg.m_dValue, c.valueAfterSpin);
        EXPECT_DOUBLE_EQ(TextToDouble(dlg.ValueEdit()->text()), c.valueAfterSpin);
    }
}

// The spin rows cover each rule: type 1 goes in twos, 7 to 9, and stays at 3 instead of dropping
// to 1; type 0 goes in ones, 1 to 2, and stays at 1 instead of 0; types 4 and 5 keep their value
// on a step up. The rows with a chosen type check the starting values given on a switch, such as
// window 1 for type 2 and window 3 for type 3.
INSTANTIATE_TEST_SUITE_P(
    ChartDialogs, FilterDialog,
    ::testing::Values(FilterCase{"LinearOutliersShowsThresholdAndWindow", 5, -1, 2.5, 7, true, "Шаг", 1, 2.5},
                      FilterCase{"SwitchToMovingAverage", 5, 1, 3, 0, false, "Шаг", 0, 0},
                      FilterCase{"MovingAverageRefusesThreeToOne", 5, 1, 3, 0, false, "Шаг", -1, 3},
                      FilterCase{"MovingAverageStepsByTwo", 1, -1, 7, 0, false, "Шаг", 1, 9},
                      FilterCase{"BasicRefusesOneToZero", 0, -1, 1, 0, false, "Шаг", -1, 1},
                      FilterCase{"BasicStepsUp", 0, -1, 1, 0, false, "Шаг", 1, 2},
                      FilterCase{"FftLabel", 4, -1, 7, 0, false, "Частот,%", 1, 7},
                      FilterCase{"OutliersWindowOne", 0, 2, 1, 1, true, "Шаг", 0, 0},
                      FilterCase{"CombinedWindowThree", 0, 3, 1, 3, true, "Шаг", 0, 0}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(SmallDialogs, FilterOkWritesTheCurveByType)
{
    // For types 0, 1 and 4 the value is the window: 0.4 becomes 1, the smallest allowed, and 12,7
    // loses its fraction and becomes 12. Types 2 and 5 store the value as the threshold and take
    // the window from its own field. Both decimal separators are read.
    const struct {
        int type;
        const char* value;
        const char* window;
        int expectWindow;
        double expectThreshold;
    } cases[] = {{0, "0.4", "", 1, 9}, {1, "5", "", 5, 9}, {4, "12,7", "", 12, 9}, {2, "1.5", "4", 4, 1.5},
                 {5, "0,25", "3", 3, 0.25}};
    for (const auto& c : cases) {
        CCurve& curve = AddCurve("a", 3);
        // No row enters 9, so a threshold that is still 9 was not written.
        curve.m_dFilterThreshold = 9;
        CSelectFilter dlg(graph, &curve);
        dlg.OnInitDialog();
        dlg.OnSelChangeType(c.type);
        dlg.ValueEdit()->setText(QString::fromUtf8(c.value));
        dlg.WindowEdit()->setText(QString::fromUtf8(c.window));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), IDOK);
        // Each pass adds a curve, so the one just edited is the last.
        const CCurve& written = graph->m_curves.back();
        EXPECT_EQ(written.m_nFilterType, c.type);
        EXPECT_EQ(written.m_nFilterWindow, c.expectWindow) << c.type;
        EXPECT_DOUBLE_EQ(written.m_dFilterThreshold, c.expectThreshold) << c.type;
    }
}

TEST_F(SmallDialogs, FilterCancelButtonClosesWhileEscapeAndEnterDoNot)
{
    CCurve& curve = AddCurve("a", 3);
    CSelectFilter dlg(graph, &curve);
    dlg.OnInitDialog();
    dlg.setResult(-1);
    // Neither key may close the dialog: the result has to stay at -1 after each.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &press);
        EXPECT_EQ(dlg.result(), -1);
    }
    // Picks another type first, so that a cancel that wrote to the curve would show.
    dlg.OnSelChangeType(1);
    qobject_cast<QPushButton*>(GetDlgItem(&dlg, IDCANCEL))->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(graph->m_curves[0].m_nFilterType, 0);   // nothing written
}

TEST_F(SmallDialogs, FilterDialogWritesNothingWhenItsCurveWasRemoved)
{
    AddCurve("a", 3);
    CSelectFilter dlg(graph, &graph->m_curves[0]);
    dlg.OnInitDialog();
    dlg.OnSelChangeType(1);
    // The dialog was opened on a curve that no longer exists, and a new one now stands at the same
    // index. OK must notice this, write nothing to the newcomer and end as a cancel.
    graph->m_curves.clear();   // the host rebuilds its curves
    AddCurve("new", 3);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(graph->m_curves[0].m_nFilterType, 0);
}

TEST_F(SmallDialogs, PointTypeCancelRestoresEveryChangedCurve)
{
    // The three curves start with different types, so a restore that mixed them up would be seen.
    AddCurve("a", 2).m_nPointType = 1;
    AddCurve("b", 2).m_nPointType = 2;
    AddCurve("c", 2).m_nPointType = 3;
    CSelectPointTypeDlg dlg(graph);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 3);
    dlg.OnListClick(0);
    EXPECT_FALSE(dlg.Combo()->isHidden());
    EXPECT_EQ(dlg.Combo()->count(), 8);
    // A choice goes to the clicked row's curve straight away, before OK. The dialog therefore has
    // to remember the old type of each curve it changes.
    dlg.OnPointChosen(6);
    dlg.OnListClick(2);
    dlg.OnPointChosen(0);
    EXPECT_EQ(graph->m_curves[0].m_nPointType, 6);   // at once
    // A click outside the rows passes -1 and puts the combo box away.
    dlg.OnListClick(-1);
    EXPECT_TRUE(dlg.Combo()->isHidden());
    dlg.OnCancel();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(graph->m_curves[0].m_nPointType, 1);
    // The second curve was not touched and must come through the restore unchanged.
    EXPECT_EQ(graph->m_curves[1].m_nPointType, 2);
    EXPECT_EQ(graph->m_curves[2].m_nPointType, 3);
}

TEST_F(SmallDialogs, FixedLimitsFollowTheCheckBoxAndRefuseAnEmptyRange)
{
    graph->m_bFixedYLimits = 1;
    // The point serves as a pair: x is the lower limit and y the upper one.
    graph->m_fixedYRange = CURVE_POINT{2, 8, 0};
    {
        CFixedYLimitsDlg dlg(graph);
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.FixedBox()->isChecked());
        dlg.MinEdit()->setText(QStringLiteral("5"));
        dlg.MaxEdit()->setText(QStringLiteral("5"));
        dlg.setResult(-1);
        // From 5 to 5 is an empty range, so OK refuses it and the dialog stays open for a
        // correction.
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), -1);   // still open
        dlg.MaxEdit()->setText(QStringLiteral("7,5"));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(graph->m_fixedYRange.x, 5);
        EXPECT_EQ(graph->m_fixedYRange.y, 7.5);
    }
    {
        CFixedYLimitsDlg dlg(graph);
        dlg.OnInitDialog();
        dlg.FixedBox()->setChecked(false);
        dlg.MinEdit()->setText(QStringLiteral("9"));
        dlg.MaxEdit()->setText(QStringLiteral("1"));
        // With the box cleared the range is not checked: 9 to 1 would be refused otherwise, but
        // here OK closes and turns the fixed limits off.
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(graph->m_bFixedYLimits, 0);
    }
}

TEST_F(SmallDialogs, DrawTextRefusesAnEmptyTextAndTakesTheChosenFont)
{
    CDrawTextDlg dlg;
    dlg.OnInitDialog();
    dlg.setResult(-1);
    // There is no text yet, so OK must leave the dialog open.
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), -1);
    // The fixture's font hook answers with a height of -20, which has to arrive in m_lfFont.
    dlg.OnChooseFont();
    EXPECT_EQ(dlg.m_lfFont.lfHeight, -20);
    dlg.TextEdit()->setPlainText(QStringLiteral("one\ntwo"));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    // Line ends are stored as a carriage return and a line feed, although the edit holds a bare
    // line feed.
    EXPECT_EQ(dlg.m_strText, QStringLiteral("one\r\ntwo"));
}

TEST_F(SmallDialogs, TrendDialogOffersOnePolynomialType)
{
    CAddTrandLineDlg dlg;
    dlg.m_nTerms = 10;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.TypeList()->count(), 1);
    EXPECT_EQ(dlg.TypeList()->itemText(0), QStringLiteral("Полиномиальная"));
    // Typed over the 10 that the dialog was opened with; OK takes the number from the edit.
    dlg.TermsEdit()->setText(QStringLiteral("4"));
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nTerms, 4);
    EXPECT_EQ(dlg.m_nType, 0);
}

namespace {

// Keeps in plain fields what the dialog reads and sets, so a test can arrange a marker and inspect
// the outcome without a chart marker.
class FakeMarker : public MarkerPositionTarget {
public:
    int point = 0;
    bool other = false;
    CURVE_POINT otherPoint;
    bool boxShown = false;
    RECT boxRect;
    QString boxText;
    int Point() const override { return point; }
    void MoveToPoint(int shownIndex) override { point = shownIndex; }
    // The return value tells whether there is a second marker; p is filled in either case, so a
    // caller must go by the result.
    bool OtherPoint(CURVE_POINT& p) const override
    {
        p = otherPoint;
        return other;
    }
    bool BoxVisible() const override { return boxShown; }
    void ShowBox(bool show, const RECT& rect, const QString& text) override
    {
        boxShown = show;
        // An empty rectangle leaves the stored place as it was, while the text is taken on every
        // call.
        if (show && !rect.IsRectEmpty())
            boxRect = rect;
        boxText = text;
    }
};

}   // namespace

TEST_F(SmallDialogs, MarkerPositionSlidesOverThePointsInsideTheLimits)
{
    CCurve& curve = AddCurve("a", 10);   // x 0 .. 90, y 10 .. 19
    // The x range is 15 to 55, which holds the points at 20, 30, 40 and 50: indexes 2 to 5, the
    // slider's two ends.
    curve.m_Limits = GRAPH_LIMITS{15, 40, 0, 100};
    FakeMarker marker;
    marker.point = 3;
    marker.other = true;
    marker.otherPoint = CURVE_POINT{0, 10, 0};
    CMarkerPositionDlg dlg(graph, &curve, &marker);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Slider()->minimum(), 2);
    EXPECT_EQ(dlg.Slider()->maximum(), 5);
    EXPECT_EQ(dlg.m_strFirstX, QStringLiteral("20.000000"));
    // The marker stands on point 3, at (30, 13), and the other one at (0, 10), which gives dx 30
    // and dy 3.
    EXPECT_EQ(dlg.m_strDistance, QStringLiteral("dx=30.000000 dy=3.000000"));
    dlg.BoxCheck()->setChecked(true);
    dlg.OnShowBoxToggled();
    EXPECT_TRUE(marker.boxShown);
    EXPECT_EQ(marker.boxRect.right - marker.boxRect.left, 40);
    // Moving the slider moves the marker and refreshes both texts. Point 5 is (50, 15), so the
    // distance from (0, 10) becomes 50 and 5.
    dlg.Slider()->setValue(5);
    EXPECT_EQ(marker.point, 5);
    EXPECT_EQ(dlg.m_strPoint, QStringLiteral("x=50.000000 y=15.000000"));
    EXPECT_EQ(marker.boxText, QStringLiteral("dx=50.000000\ndy=5.000000"));

    // The range 500 to 510 holds no point of the curve, so the dialog has no slider range to
    // offer: it shows one message and ends as a cancel during initialisation.
    curve.m_Limits = GRAPH_LIMITS{500, 10, 0, 100};
    CMarkerPositionDlg none(graph, &curve, &marker);
    EXPECT_FALSE(none.OnInitDialog());
    EXPECT_EQ(none.result(), IDCANCEL);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("В данном диапазоне нет точек кривой"));
}
