// The workbench as it stands on screen, over two simulated docks in clean air: every page that
// has a tab, manufacturer mode off and on, at the window's design size and at 1280×720, each
// shown after its reads have been answered, in each of its views: the live page's chart and
// table (after a few polls), the log page's table and chart (after a download), the chart's own
// table of those pages, and every page with each of its hidden-until-read controls shown. One table
// checks the geometry that a technician relies on (every control inside its page, none over
// another, no caption cut, every control as tall as its text, grids tall enough and every grid
// column as wide as its caption and its widest value, every tab caption reachable); a second
// one checks that values read from the detector are shown where the page shows them.
//
// A run that asks for a language (see screentour::LoadRunLanguage) takes the tour in it, and
// the pages must show no Russian text beside their geometry: where a translation is longer, the
// layout gives way for it as it does on a narrow screen.

#include "ScreenTour.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/GridPlacement.h"
#include "framework/ui/TabCtrl.h"
#include "platform/QtConvert.h"
#include "platform/WinKeys.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/PageArea.h"
#include "workbench/base/MVPage.h"
#include "workbench/pages/SensorsPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <tuple>

using screentour::ScreenTour;

namespace {

bool Translated()
{
    return !g_langPrimary.IsEmpty() || !g_langFallback.IsEmpty();
}

using screentour::HasCyrillic;

#ifdef MIRVANE_TOUR_AT_1366X768
// Also the client area of the window maximised on a laptop's 1366×768 screen, below a title bar
// and above a panel.
constexpr const char* kSizeNames[] = {"design", "1280x720", "1366x768"};
const QSize kSizes[] = {QSize(), QSize(1280, 720), QSize(1366, 708)};
#else
constexpr const char* kSizeNames[] = {"design", "1280x720"};
const QSize kSizes[] = {QSize(), QSize(1280, 720)};
#endif
constexpr int kSizeCount = int(std::size(kSizes));

// One tour per mode and size, kept while the cases of that mode and size run (they come in
// that order) and dropped with the suite, before the application goes.
std::unique_ptr<ScreenTour> g_tour;
std::pair<bool, int> g_tourKey{false, -1};

ScreenTour& TourFor(bool manufacturer, int size)
{
    if (!g_tour || g_tourKey != std::make_pair(manufacturer, size)) {
        g_tour.reset();
        g_tour = std::make_unique<ScreenTour>(manufacturer, kSizes[size], 2, screentour::BreatheCleanAir);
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

// The views a page is checked in.
enum class View {
    Read,          // as shown after its reads (the live page's chart, the log page's table)
    HiddenShown,   // with each control a read may show shown in turn
    LiveTable,     // the live page's table
    LogChart,      // the log page's chart
    DataTable,     // the chart's own table of the live or the log page's first curve
};

constexpr const char* kViewNames[] = {"Read", "HiddenShown", "LiveTable", "LogChart", "DataTable"};

struct LayoutCase {
    int page;
    bool manufacturer;
    int size;
    View view = View::Read;
};

std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info)
{
    return std::string(info.param.manufacturer ? "Maker" : "User") + "_" + kSizeNames[info.param.size] + "_Page" +
           std::to_string(info.param.page) + "_" + kViewNames[int(info.param.view)];
}

// Without manufacturer mode only these pages have tabs (the radio page: the simulated detector
// has a radio). With allViews, each page in each of its views; else as shown after its reads.
std::vector<LayoutCase> LayoutCases(bool allViews)
{
    std::vector<LayoutCase> cases;
    auto add = [&](int page, bool manufacturer, int size) {
        cases.push_back({page, manufacturer, size, View::Read});
        if (!allViews)
            return;
        cases.push_back({page, manufacturer, size, View::HiddenShown});
        if (page == MVP_GRAPH)
            cases.push_back({page, manufacturer, size, View::LiveTable});
        if (page == MVP_LOG)
            cases.push_back({page, manufacturer, size, View::LogChart});
        if (page == MVP_GRAPH || page == MVP_LOG)
            cases.push_back({page, manufacturer, size, View::DataTable});
    };
    for (int size = 0; size < kSizeCount; ++size) {
        for (int page : {MVP_MAIN, MVP_ALARMS, MVP_LOG, MVP_FIRMWARE, MVP_RADIO, MVP_SAVE})
            add(page, false, size);
        for (int page = 0; page < MVP_COUNT; ++page)
            add(page, true, size);
    }
    return cases;
}

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << "page " << c.page << (c.manufacturer ? ", manufacturer mode, " : ", ") << kSizeNames[c.size] << ", "
         << kViewNames[int(c.view)];
}

// The case's tour with the case's page shown; null, the failure said, when it cannot be.
ScreenTour* TourShowing(const LayoutCase& c)
{
    ScreenTour& tour = TourFor(c.manufacturer, c.size);
    if (!tour.Ready() || !tour.Show(c.page)) {
        ADD_FAILURE() << "the tour does not show page " << c.page;
        return nullptr;
    }
    return &tour;
}

class ScreenLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    static void TearDownTestSuite() { g_tour.reset(); }
};

class ScreenViewTest : public ScreenLayoutTest {};

// The template controls of the page that are hidden now but keep their place for a read to
// show them. The live and log pages' table, chart and curve list take turns in one place as
// their view radios choose: without viewControls those are left out (their views are checked
// as such).
QList<QWidget*> HiddenUntilRead(CMirvaneBaseDlg* page, bool viewControls)
{
    const bool views = !viewControls && (page->m_nPageIndex == MVP_GRAPH || page->m_nPageIndex == MVP_LOG);
    QList<QWidget*> hidden;
    for (const QPointer<QWidget>& control : page->TemplateControls()) {
        if (!control || !control->isHidden() || !control->sizePolicy().retainSizeWhenHidden())
            continue;
        const int id = GetDlgCtrlID(control);
        if (views && (id == 1000 || id == 1003 || id == 1274 || id == 1279))
            continue;
        hidden.append(control.data());
    }
    return hidden;
}

// Runs check with every control of the page that a read may show shown (viewControls: also
// those of the views), then hides them again.
void WithHiddenShown(CMirvaneBaseDlg* page, bool viewControls, const std::function<void()>& check)
{
    const QList<QWidget*> hidden = HiddenUntilRead(page, viewControls);
    for (QWidget* control : hidden)
        control->show();
    if (page->layout())
        page->layout()->activate();
    PumpPendingEvents(20, false);
    check();
    for (QWidget* control : hidden)
        control->hide();
    PumpPendingEvents(20, false);
}

// A grid after its reads: three rows at least; every column as wide as its caption and its
// widest cell text need, by the room painting leaves around them (a header cell's text from 4
// pixels inside to 3 before its edge, a data cell's 2 and 2); columns that do not fit scroll
// sideways.
void ExpectGridShowsItsTexts(CQTXGridCtrl* grid, const std::string& name)
{
    const int rowsArea = grid->viewport()->height() - grid->FixedRows() * grid->GetHeaderHeight();
    EXPECT_GE(rowsArea, 3 * grid->GetRowHeight()) << name << " shows fewer than three rows";
    int total = grid->FixedColumns() * grid->GetFixedColumnWidth();
    for (int column = 0; column < grid->GetColumnCount(); ++column) {
        const int width = grid->GetColumnWidth(column);
        total += width;
        QString caption;
        UINT format = 0;
        grid->GetColumnHeader(column, 0, caption, format);
        if (Translated()) {
            EXPECT_FALSE(HasCyrillic(caption)) << name << " column " << column << " caption \"" << caption.toStdString()
                                               << "\" is not translated";
        }
        if (!caption.isEmpty()) {
            const int needed = grid->MeasureText(grid->GetHeaderFont(), caption, DT_SINGLELINE, 0).cx + 6;
            EXPECT_GE(width, needed) << name << " column " << column << " cuts \"" << caption.toStdString() << "\"";
        }
        if (grid->GetColumnInfo(column, -1).frameType != 0)
            continue;
        QString widest;
        int widestWidth = 0;
        for (int row = 0; row < grid->GetRowCount(); ++row) {
            QString text;
            int data = 0;
            grid->GetCellText(column, row, text, data);
            if (Translated()) {
                EXPECT_FALSE(HasCyrillic(text)) << name << " column " << column << " row " << row << " \""
                                                << text.toStdString() << "\" is not translated";
            }
            const int w = grid->MeasureText(grid->GetCellFont(), text, DT_SINGLELINE | DT_NOPREFIX, 0).cx;
            if (w > widestWidth) {
                widestWidth = w;
                widest = text;
            }
        }
        if (widestWidth > 0) {
            EXPECT_GE(width, widestWidth + 3) << name << " column " << column << " \"" << caption.toStdString()
                                              << "\" cuts the value \"" << widest.toStdString() << "\"";
        }
    }
    if (total > grid->viewport()->width()) {
        EXPECT_TRUE(grid->horizontalScrollBar()->isVisible()) << name << " does not scroll to its last columns";
    }
}

// The captions a control shows are in the tour's language (the values of edits are the
// technician's or the detector's own and are left out).
void ExpectTranslated(QWidget* control)
{
    QStringList texts;
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
    } else if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QPlainTextEdit*>(control)) {
        texts.append(GetWidgetText(control));
    }
    texts.append(control->toolTip());
    for (const QString& text : texts) {
        EXPECT_FALSE(HasCyrillic(text)) << Name(control) << " shows \"" << text.toStdString() << "\" untranslated";
    }
}

// What a technician relies on in a window of controls (a page, the chart's own table): every
// visible control inside it, with room and as tall as its text, its caption whole, inside its
// group box and over no other; every grid showing its captions and values whole.
void ExpectReadable(QWidget* root)
{
    QList<QWidget*> controls;
    CollectVisibleControls(root, controls);
    ASSERT_FALSE(controls.isEmpty());

    for (QWidget* control : controls) {
        const QRect r = RectIn(root, control);
        EXPECT_FALSE(r.isEmpty()) << Name(control) << " has no room";
        EXPECT_TRUE(root->rect().contains(r)) << Name(control) << " at " << r.x() << "," << r.y() << " " << r.width()
                                              << "x" << r.height() << " outside the window " << root->width() << "x"
                                              << root->height();
        EXPECT_GE(control->width(), CaptionWidth(control)) << Name(control) << " cuts its caption";
        if (Translated())
            ExpectTranslated(control);
        // As tall as the control says it must be, and as its text: an edit, a combo box or a
        // button shows the whole height of its text.
        const QSize hint = control->minimumSizeHint();
        if (hint.isValid()) {
            EXPECT_GE(control->height(), hint.height()) << Name(control) << " is " << control->height()
                                                        << " pixels tall, below its minimum " << hint.height();
        }
        EXPECT_GE(control->height(), QFontMetrics(control->font()).height())
            << Name(control) << " is lower than a line of its text";
        // A control inside a group box lies inside it.
        for (QWidget* parent = control->parentWidget(); parent && parent != root; parent = parent->parentWidget()) {
            if (qobject_cast<QGroupBox*>(parent)) {
                EXPECT_TRUE(RectIn(root, parent).contains(r)) << Name(control) << " sticks out of " << Name(parent);
            }
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            EXPECT_FALSE(RectIn(root, a).intersects(RectIn(root, b))) << Name(a) << " overlaps " << Name(b);
        }
    }
    for (QWidget* control : controls) {
        if (auto* grid = dynamic_cast<CQTXGridCtrl*>(control))
            ExpectGridShowsItsTexts(grid, Name(grid));
    }
}

// The live page's lines of averages and last values show their whole text: the text fits its
// edit, or the edit's tool tip holds it whole; the gas values come first.
void ExpectValueLinesWhole(CMirvaneBaseDlg* page, CNFC_Device& session)
{
    for (int id : {1285, 1286}) {
        auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(page, id));
        ASSERT_NE(edit, nullptr) << id;
        const QString text = edit->text();
        ASSERT_FALSE(text.isEmpty()) << id << " shows nothing after the polls";
        EXPECT_TRUE(text.startsWith(session.GetGasName(8) + QLatin1Char('='))) << text.toStdString();
        const int room = edit->contentsRect().width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        if (QFontMetrics(edit->font()).horizontalAdvance(text) > room) {
            EXPECT_EQ(edit->toolTip(), text) << id << " cuts its text and has no tool tip with the whole of it";
        }
    }
}

TEST_P(ScreenViewTest, EveryControlCanBeSeenWholeAndNoneLiesOverAnother)
{
    const LayoutCase c = GetParam();
    ScreenTour& tour = TourFor(c.manufacturer, c.size);
    ASSERT_TRUE(tour.Ready());
    // The live and log pages show their tables and charts with data in them.
    if (c.page == MVP_GRAPH && tour.Samples() < 3) {
        ASSERT_TRUE(tour.Poll(3));
    }
    if (c.page == MVP_LOG) {
        bool read = false;
        {
            auto lock = tour.Session()->LockState();
            read = !tour.Session()->State().logRecords.isEmpty();
        }
        if (!read) {
            ASSERT_TRUE(tour.DownloadLog());
        }
    }
    ASSERT_TRUE(tour.Show(c.page));
    CMirvaneBaseDlg* page = tour.Page(c.page);
    ASSERT_TRUE(page->isVisible());

    // The default view of each page is what a click chooses.
    const int defaultRadio = c.page == MVP_GRAPH ? 1281 : 1280;
    if (c.page == MVP_GRAPH || c.page == MVP_LOG) {
        screentour::Control<QRadioButton>(page, defaultRadio)->click();
    }
    switch (c.view) {
    case View::Read:
        ExpectReadable(page);
        if (c.page == MVP_GRAPH)
            ExpectValueLinesWhole(page, *tour.Session());
        break;
    case View::HiddenShown:
        // One at a time: some take turns with shown controls (one firmware shows one of two
        // fields), so the page never shows all of them at once.
        for (QWidget* control : HiddenUntilRead(page, false)) {
            SCOPED_TRACE(Name(control) + " shown");
            control->show();
            if (page->layout())
                page->layout()->activate();
            PumpPendingEvents(5, false);
            ExpectReadable(page);
            control->hide();
        }
        PumpPendingEvents(20, false);
        break;
    case View::LiveTable:
    case View::LogChart:
        screentour::Control<QRadioButton>(page, c.view == View::LiveTable ? 1282 : 1281)->click();
        PumpPendingEvents(50, false);
        ExpectReadable(page);
        screentour::Control<QRadioButton>(page, defaultRadio)->click();
        break;
    case View::DataTable: {
        CCurveDataWnd* table = tour.OpenDataTable(c.page);
        ASSERT_NE(table, nullptr) << "the chart has no curve";
        ExpectReadable(table);
        table->OnCancel();
        break;
    }
    }
    PumpPendingEvents(20, false);
}

// Every control a read may show has its room from the start: showing all of the page's hidden
// controls at once moves none of those already shown. Controls that take turns in one place
// (the live page's chart and table) have given their room up and are left as they are.
void ExpectShowingHiddenMovesNothing(CMirvaneBaseDlg* page)
{
    std::map<QWidget*, QRect> shown;
    for (const QPointer<QWidget>& control : page->TemplateControls()) {
        if (control && !control->isHidden())
            shown[control.data()] = RectIn(page, control);
    }
    WithHiddenShown(page, true, [&]() {
        for (const auto& [control, before] : shown)
            EXPECT_EQ(RectIn(page, control), before) << Name(control) << " moved when the hidden controls were shown";
    });
}

TEST_P(ScreenLayoutTest, ControlsShownLaterMoveNoOther)
{
    const LayoutCase c = GetParam();
    ScreenTour* shown = TourShowing(c);
    ASSERT_NE(shown, nullptr);
    ScreenTour& tour = *shown;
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
    ScreenTour* shown = TourShowing(c);
    ASSERT_NE(shown, nullptr);
    ScreenTour& tour = *shown;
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
        if (Translated()) {
            EXPECT_FALSE(HasCyrillic(tabs.GetItemText(i))) << "tab " << i << " \"" << tabs.GetItemText(i).toStdString() << "\"";
        }
    }
    // The shown page's tab is in view again once it is chosen.
    tabs.EnsureVisible(tabs.GetCurSel());
    EXPECT_TRUE(strip.contains(tabs.GetItemRect(tabs.GetCurSel()).center()));
}

// In manufacturer mode the twelve tabs fit the bar at the window's design size and on a full
// screen: no arrows, every caption whole in view, and the last tab chosen leaves the first one
// where it was.
TEST(ScreenLayout, TheTwelveTabsFitTheBarInManufacturerMode)
{
    for (const QSize size : {QSize(), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        ScreenTour tour(true, size);
        ASSERT_TRUE(tour.Ready());
        CEnTabCtrl& tabs = tour.Window().Tabs();
        ASSERT_EQ(tabs.GetItemCount(), MVP_COUNT);
        EXPECT_FALSE(tabs.TabsOverflow());
        for (int page : {MVP_MAIN, MVP_SAVE}) {
            ASSERT_TRUE(tour.Show(page));
            EXPECT_EQ(tabs.FirstShownTab(), 0);
            const QRect strip = tabs.TabStripRect();
            for (int i = 0; i < tabs.GetItemCount(); ++i) {
                const QRect r = tabs.GetItemRect(i);
                EXPECT_TRUE(strip.contains(r)) << "tab " << i << " of page " << page;
                const QRect text = tabs.CaptionRect(FromQRect(r), i == tabs.GetCurSel(), false);
                EXPECT_EQ(tabs.FittedCaption(i, text.width()), tabs.GetItemText(i)) << "tab " << i;
            }
        }
    }
}

// At 1280×720 (a 1366×768 laptop's screen, or a 1920×1080 one at 150 %) the window does not
// scroll as a whole: the page area, the tab bar and the log pane take the width the window has,
// no page scrolls sideways (a page whose groups cannot stand side by side puts some below the
// others and scrolls down alone), and the log pane shows four lines at least. At the design
// size no page scrolls and every page keeps its groups side by side.
TEST_P(ScreenLayoutTest, ThePageTakesTheRoomTheWindowHas)
{
    const LayoutCase c = GetParam();
    ScreenTour* shown = TourShowing(c);
    ASSERT_NE(shown, nullptr);
    ScreenTour& tour = *shown;
    CMirvaneMainDlg& window = tour.Window();
    EXPECT_FALSE(window.ScrollHelper().HorizontalBar()->isVisible()) << "the whole window scrolls sideways";
    EXPECT_FALSE(window.ScrollHelper().VerticalBar()->isVisible()) << "the whole window scrolls up and down";
    CPageArea& area = window.PageArea();
    EXPECT_EQ(area.ShownPage(), tour.Page(c.page));
    for (QWidget* w : {static_cast<QWidget*>(&area), static_cast<QWidget*>(&window.Tabs()),
                       static_cast<QWidget*>(window.Reader(0).logPane)}) {
        EXPECT_LE(w->geometry().right(), window.width() - 1) << w->metaObject()->className() << " reaches beyond the window";
        EXPECT_LE(w->geometry().bottom(), window.height() - 1) << w->metaObject()->className() << " reaches below the window";
    }
    EXPECT_EQ(area.Overflow().width(), 0) << "page " << c.page << " scrolls sideways";
    EXPECT_FALSE(area.HorizontalBar()->isVisible());
    if (area.Overflow().height() > 0) {
        EXPECT_EQ(area.VerticalBar()->maximum(), area.Overflow().height());
    }
    if (c.size == 0) {
        EXPECT_EQ(area.Overflow().height(), 0) << "page " << c.page << " scrolls at the design size";
        const CGridPlacement* placement = CGridPlacement::Of(tour.Page(c.page));
        EXPECT_FALSE(placement && placement->IsNarrow()) << "page " << c.page << " moved its groups at the design size";
    }
    // The values the page's edits show are whole: a value of up to eight characters in an edit
    // the technician types into, and whatever an edit that only shows a read holds (or its tool
    // tip holds it whole).
    for (const QPointer<QWidget>& control : tour.Page(c.page)->TemplateControls()) {
        auto* edit = qobject_cast<QLineEdit*>(control.data());
        if (!edit || !edit->isVisible() || edit->text().isEmpty())
            continue;
        const int room = edit->contentsRect().width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        const bool fits = QFontMetrics(edit->font()).horizontalAdvance(edit->text()) <= room;
        if (edit->isReadOnly()) {
            EXPECT_TRUE(fits || edit->toolTip() == edit->text()) << Name(edit) << " cuts the value it shows";
        } else if (edit->text().size() <= 8) {
            EXPECT_TRUE(fits) << Name(edit) << " cuts its value";
        }
    }
    QPlainTextEdit* log = window.Reader(0).logPane->m_edit;
    const int lines = (log->viewport()->height() - 2 * int(log->document()->documentMargin())) /
                      QFontMetrics(log->font()).lineSpacing();
    EXPECT_GE(lines, 4) << "the log pane shows " << lines << " lines";
}

// The part of the window where a control stands, with room for a frame drawn around it.
QImage PictureAround(CMirvaneMainDlg& window, QWidget* control)
{
    const QRect r = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
    return window.grab(r.intersected(window.rect())).toImage();
}

// Tab from the reader list goes round the window and back to it; every stop on the way, with
// each page shown, is a control that can be seen and that shows that the keyboard is there:
// its part of the window looks otherwise with the keyboard in it than with the keyboard in the
// reader list.
TEST_P(ScreenLayoutTest, EveryTabStopShowsWhereTheKeyboardIs)
{
    ScreenTour* tour = TourShowing(GetParam());
    ASSERT_NE(tour, nullptr);
    CMirvaneMainDlg& window = tour->Window();
    QApplication::setActiveWindow(&window);
    CGridCtrl& list = window.ReaderList();
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(screentour::Await([&]() { return QApplication::focusWidget() == &list; }));
    // A caret that blinks would show or not by chance.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);

    QList<QPointer<QWidget>> stops;
    for (int i = 0; i < 400; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == &list)
            break;
        stops.append(now);
    }
    EXPECT_EQ(QApplication::focusWidget(), &list) << "Tab did not come back to the reader list";
    ASSERT_GT(stops.size(), 3);
    for (const QPointer<QWidget>& stop : stops) {
        ASSERT_TRUE(stop);
        // Reached first, so that a page taller than its area has scrolled it into view.
        stop->setFocus(Qt::TabFocusReason);
        PumpPendingEvents(20, false);
        EXPECT_TRUE(stop->isVisible() && !stop->visibleRegion().isEmpty()) << Name(stop) << " cannot be seen";
        list.setFocus(Qt::TabFocusReason);
        PumpPendingEvents(20, false);
        const QImage elsewhere = PictureAround(window, stop);
        stop->setFocus(Qt::TabFocusReason);
        PumpPendingEvents(20, false);
        ASSERT_EQ(QApplication::focusWidget(), stop.data()) << Name(stop);
        EXPECT_NE(PictureAround(window, stop), elsewhere) << Name(stop) << " shows no focus";
    }
    QApplication::setCursorFlashTime(flashTime);
    list.setFocus(Qt::TabFocusReason);
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreenLayoutTest, ::testing::ValuesIn(LayoutCases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(Pages, ScreenViewTest, ::testing::ValuesIn(LayoutCases(true)), CaseName);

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
