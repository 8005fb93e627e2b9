// The workbench as it stands on screen, over two simulated docks: every page that has a tab,
// manufacturer mode off and on, at the window's design size and at 1280×720, each shown after
// its reads have been answered. One table checks the geometry that a technician relies on (every
// control inside its page, none over another, no caption cut, grids tall enough and with whole
// column captions, every tab caption reachable); a second one checks that values read from the
// detector are shown where the page shows them.

#include "ScreenTour.h"

#include "framework/core/TextUtils.h"
#include "framework/ui/TabCtrl.h"
#include "platform/QtConvert.h"
#include "workbench/base/GridCtrl.h"
#include "workbench/base/MVPage.h"
#include "workbench/pages/SensorsPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <tuple>

using screentour::ScreenTour;

namespace {

constexpr const char* kSizeNames[] = {"design", "1280x720"};
const QSize kSizes[] = {QSize(), QSize(1280, 720)};

// One tour per mode and size, kept while the cases of that mode and size run (they come in
// that order) and dropped with the suite, before the application goes.
std::unique_ptr<ScreenTour> g_tour;
std::pair<bool, int> g_tourKey{false, -1};

ScreenTour& TourFor(bool manufacturer, int size)
{
    if (!g_tour || g_tourKey != std::make_pair(manufacturer, size)) {
        g_tour.reset();
        g_tour = std::make_unique<ScreenTour>(manufacturer, kSizes[size]);
        g_tourKey = {manufacturer, size};
    }
    return *g_tour;
}

QRect RectIn(const QWidget* page, const QWidget* control)
{
    return QRect(control->mapTo(page, QPoint(0, 0)), control->size());
}

std::string Name(const QWidget* control)
{
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(control->metaObject()->className()))
        .arg(GetDlgCtrlID(control))
        .arg(GetWidgetText(control))
        .toStdString();
}

// The width a control's caption needs in its font (0 for a control without one).
int CaptionWidth(const QWidget* control)
{
    const QFontMetrics metrics(control->font());
    auto textWidth = [&](QString text) {
        text.remove(QLatin1Char('&'));
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    const QStyle* style = control->style();
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        const auto* b = static_cast<const QAbstractButton*>(control);
        if (b->text().isEmpty())
            return 0;
        const bool check = qobject_cast<const QCheckBox*>(control) != nullptr;
        return textWidth(b->text()) +
               style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
               style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
    }
    if (const auto* b = qobject_cast<const QPushButton*>(control))
        return b->text().isEmpty() ? 0 : textWidth(b->text()) + 4;
    if (const auto* l = qobject_cast<const QLabel*>(control)) {
        if (l->wordWrap() || l->text().isEmpty())
            return 0;
        return textWidth(l->text()) + 2 * (l->frameWidth() + l->margin());
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(control))
        return g->title().isEmpty() ? 0 : textWidth(g->title());
    return 0;
}

// The controls under parent that can be seen now: group boxes and what they hold, and every
// other widget but plain containers, without the widgets a control is made of (a combo box's
// edit, a grid's scroll bars and editors).
void CollectVisibleControls(QWidget* parent, QList<QWidget*>& controls)
{
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible())
            continue;
        const QMetaObject* kind = child->metaObject();
        const bool container = kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject;
        if (!container)
            controls.append(child);
        if (container || qobject_cast<QGroupBox*>(child))
            CollectVisibleControls(child, controls);
    }
}

QList<QWidget*> VisibleControls(CMirvaneBaseDlg* page)
{
    QList<QWidget*> controls;
    CollectVisibleControls(page, controls);
    return controls;
}

struct LayoutCase {
    int page;
    bool manufacturer;
    int size;
};

std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info)
{
    return std::string(info.param.manufacturer ? "Maker" : "User") + "_" + kSizeNames[info.param.size] + "_Page" +
           std::to_string(info.param.page);
}

// Without manufacturer mode only these pages have tabs (the radio page: the simulated detector
// has a radio).
std::vector<LayoutCase> LayoutCases()
{
    std::vector<LayoutCase> cases;
    for (int size = 0; size < 2; ++size) {
        for (int page : {MVP_MAIN, MVP_ALARMS, MVP_LOG, MVP_FIRMWARE, MVP_RADIO, MVP_SAVE})
            cases.push_back({page, false, size});
        for (int page = 0; page < MVP_COUNT; ++page)
            cases.push_back({page, true, size});
    }
    return cases;
}

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << "page " << c.page << (c.manufacturer ? ", manufacturer mode, " : ", ") << kSizeNames[c.size];
}

class ScreenLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    static void TearDownTestSuite() { g_tour.reset(); }
};

TEST_P(ScreenLayoutTest, EveryControlCanBeSeenWholeAndNoneLiesOverAnother)
{
    const LayoutCase c = GetParam();
    ScreenTour& tour = TourFor(c.manufacturer, c.size);
    ASSERT_TRUE(tour.Ready());
    ASSERT_TRUE(tour.Show(c.page));
    CMirvaneBaseDlg* page = tour.Page(c.page);
    ASSERT_TRUE(page->isVisible());
    const QList<QWidget*> controls = VisibleControls(page);

    for (QWidget* control : controls) {
        const QRect r = RectIn(page, control);
        EXPECT_FALSE(r.isEmpty()) << Name(control) << " has no room";
        EXPECT_TRUE(page->rect().contains(r)) << Name(control) << " at " << r.x() << "," << r.y() << " " << r.width()
                                              << "x" << r.height() << " outside the page " << page->width() << "x"
                                              << page->height();
        EXPECT_GE(control->width(), CaptionWidth(control)) << Name(control) << " cuts its caption";
        // A control inside a group box lies inside it.
        for (QWidget* parent = control->parentWidget(); parent && parent != page; parent = parent->parentWidget()) {
            if (qobject_cast<QGroupBox*>(parent)) {
                EXPECT_TRUE(RectIn(page, parent).contains(r)) << Name(control) << " sticks out of " << Name(parent);
            }
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            EXPECT_FALSE(RectIn(page, a).intersects(RectIn(page, b))) << Name(a) << " overlaps " << Name(b);
        }
    }

    // Grids: three rows at least, and every column caption whole.
    for (QWidget* control : controls) {
        auto* grid = dynamic_cast<CGridCtrl*>(control);
        if (!grid)
            continue;
        const int rowsArea = grid->viewport()->height() - grid->FixedRows() * grid->GetHeaderHeight();
        EXPECT_GE(rowsArea, 3 * grid->GetRowHeight()) << Name(grid) << " shows fewer than three rows";
        for (int column = 0; column < grid->GetColumnCount(); ++column) {
            QString caption;
            UINT format = 0;
            grid->GetColumnHeader(column, 0, caption, format);
            if (caption.isEmpty())
                continue;
            const int needed = grid->MeasureText(grid->GetHeaderFont(), caption, 0, 0).cx;
            EXPECT_GE(grid->GetColumnWidth(column), needed)
                << Name(grid) << " column " << column << " cuts \"" << caption.toStdString() << "\"";
        }
    }
}

// Every control a read may show has its room from the start: showing all of the page's hidden
// controls at once moves none of those already shown. Controls that take turns in one place
// (the live page's chart and table) have given their room up and are left as they are.
void ExpectShowingHiddenMovesNothing(CMirvaneBaseDlg* page)
{
    std::map<QWidget*, QRect> shown;
    QList<QWidget*> hidden;
    for (const QPointer<QWidget>& control : page->TemplateControls()) {
        if (!control)
            continue;
        if (control->isHidden()) {
            if (control->sizePolicy().retainSizeWhenHidden())
                hidden.append(control.data());
        } else {
            shown[control.data()] = RectIn(page, control);
        }
    }
    for (QWidget* control : hidden)
        control->show();
    if (page->layout())
        page->layout()->activate();
    PumpPendingEvents(20, false);
    for (const auto& [control, before] : shown)
        EXPECT_EQ(RectIn(page, control), before) << Name(control) << " moved when the hidden controls were shown";
    for (QWidget* control : hidden)
        control->hide();
    PumpPendingEvents(20, false);
}

TEST_P(ScreenLayoutTest, ControlsShownLaterMoveNoOther)
{
    const LayoutCase c = GetParam();
    ScreenTour& tour = TourFor(c.manufacturer, c.size);
    ASSERT_TRUE(tour.Ready());
    ASSERT_TRUE(tour.Show(c.page));
    ExpectShowingHiddenMovesNothing(tour.Page(c.page));
}

// The multiple-device page shows a group's box once that group's data has been read: chosen
// before any other page, most boxes are still to come, and as they come they must not push the
// page's buttons.
TEST(ScreenLayout, MultiplePageChosenFirstKeepsItsButtonsWhereTheyWere)
{
    ScreenTour tour(true);
    ASSERT_TRUE(tour.Ready());
    CMirvaneBaseDlg* page = tour.Page(MVP_MULTIPLE);
    auto hiddenBoxes = [page]() {
        int hidden = 0;
        for (QCheckBox* box : page->findChildren<QCheckBox*>())
            hidden += box->isHidden() ? 1 : 0;
        return hidden;
    };
    tour.Window().Tabs().SetCurSel(tour.TabOf(MVP_MULTIPLE));
    tour.Window().ShowPage(MVP_MULTIPLE, false);
    page->layout()->activate();
    const int hiddenAtFirst = hiddenBoxes();
    std::map<int, QRect> buttons;
    for (int id : {1319, 1243})
        buttons[id] = RectIn(page, GetDlgItem(page, id));
    ASSERT_TRUE(tour.Idle());
    EXPECT_GT(hiddenAtFirst, hiddenBoxes()) << "no box appeared with the reads";
    for (const auto& [id, before] : buttons)
        EXPECT_EQ(RectIn(page, GetDlgItem(page, id)), before) << id;
}

TEST_P(ScreenLayoutTest, EveryTabCaptionCanBeReached)
{
    const LayoutCase c = GetParam();
    ScreenTour& tour = TourFor(c.manufacturer, c.size);
    ASSERT_TRUE(tour.Ready());
    ASSERT_TRUE(tour.Show(c.page));
    CEnTabCtrl& tabs = tour.Window().Tabs();
    const QRect strip = tabs.TabStripRect();
    for (int i = 0; i < tabs.GetItemCount(); ++i) {
        tabs.EnsureVisible(i);
        const QRect r = tabs.GetItemRect(i);
        EXPECT_GE(r.left(), strip.left()) << "tab " << i;
        EXPECT_LE(r.right(), strip.right()) << "tab " << i;
        const bool selected = i == tabs.GetCurSel();
        const QRect text = tabs.CaptionRect(FromQRect(r), selected, false);
        EXPECT_EQ(tabs.FittedCaption(i, text.width()), tabs.GetItemText(i)) << "tab " << i;
    }
    // The shown page's tab is in view again once it is chosen.
    tabs.EnsureVisible(tabs.GetCurSel());
    EXPECT_TRUE(strip.contains(tabs.GetItemRect(tabs.GetCurSel()).center()));
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreenLayoutTest, ::testing::ValuesIn(LayoutCases()), CaseName);

// ---- Values read are shown ---------------------------------------------------------------------

// The text shown offset cells right of the first cell whose text is key; empty when none is.
QString ShownBeside(CGridCtrl* grid, const QString& key, int offset)
{
    for (int row = 0; row < grid->GetRowCount(); ++row) {
        for (int column = 0; column + offset < grid->GetColumnCount(); ++column) {
            QString text;
            int data = 0;
            grid->GetCellText(column, row, text, data);
            if (text == key) {
                grid->GetCellText(column + offset, row, text, data);
                return text;
            }
        }
    }
    return {};
}

struct ValueCase {
    const char* name;
    int page;
    int gridId;   // the page's grid; -1: the reader list
    // The text of a cell left of the value, and the value, as the session names and scales them.
    std::function<QString(CNFC_Device&)> key;
    int offset;   // columns from the key to the value
    std::function<QString(CNFC_Device&)> value;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

std::function<QString(CNFC_Device&)> Text(const char* text)
{
    return [text](CNFC_Device&) { return QString::fromUtf8(text); };
}

class ScreenValuesTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ScreenValuesTest, ValueReadIsShown)
{
    const ValueCase c = GetParam();
    ScreenTour tour(true, {}, 2, [](SimulatedReaders& readers) {
        SimDetectorState state = readers.detectors[0]->state();
        state.thresholds[SimCo] = {150, 300};          // shown as 15 and 30 (scale 10)
        state.workCounters[2] = 123456;                // WorkTime
        state.voltageRanges[0] = {1111, 2222};         // O2/Chem: ADC Min, ADC Max
        state.settings.pwm[0] = 41;                    // LED_Alarm_PWM
        readers.detectors[0]->setState(state);
    });
    ASSERT_TRUE(tour.Ready());
    ASSERT_TRUE(tour.Show(c.page));
    CGridCtrl* grid = c.gridId >= 0 ? dynamic_cast<CGridCtrl*>(GetDlgItem(tour.Page(c.page), c.gridId)) : &tour.Window().ReaderList();
    ASSERT_NE(grid, nullptr);
    CNFC_Device& session = *tour.Session();
    EXPECT_EQ(ShownBeside(grid, c.key(session), c.offset), c.value(session));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ScreenValuesTest,
    ::testing::Values(ValueCase{"ThresholdOneOfCo", MVP_ALARMS, 1217, [](CNFC_Device& s) { return s.GetGasName(1); }, 1,
                                [](CNFC_Device& s) { return NumberToText(double(150.0f / s.GetScale(1)), -1, -1); }},
                      ValueCase{"WorkTimeCounter", MVP_WORKSTAT, 1268, Text("WorkTime"), 1, Text("123456")},
                      ValueCase{"AdcMaxOfO2", MVP_SENSORS, 1216, [](CNFC_Device& s) { return s.GetGasName(8); }, 2, Text("2222")},
                      ValueCase{"SettingsBlockRow", MVP_SETTINGS, 1239, Text("LED_Alarm_PWM"), 1, Text("41")},
                      ValueCase{"ReaderRowSerial", MVP_MAIN, -1, Text("1"), 1, Text("1001")}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

}  // namespace
