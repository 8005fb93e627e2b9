// The English language file the program ships, loaded as the program loads it (the run's
// environment chooses English; see screentour::LoadRunLanguage): every text
// of the string table, the dialog templates and the chart's menus has a translation holding the
// same placeholders and format, and captions composed of a pattern and a number are translated.
//
// A text added to one of the tables without its English fails here with the line the file
// lacks, ready to be completed and added.

#include "ScreenTour.h"

#include "chart/ChartDialogs.h"
#include "chart/CurveTable.h"
#include "chart/FftLibrary.h"
#include "chart/Graph.h"
#include "chart/SettingsDialogs.h"
#include "framework/core/LanguageTable.h"
#include "resources/ChartMenu.h"
#include "resources/DialogTemplates.h"
#include "resources/StringTable.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using screentour::HasCyrillic;

// The run's language loaded, as the program loads it; the tables emptied afterwards.
class English : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(screentour::LoadRunLanguage()) << "the run asks for no language"; }
    void TearDown() override
    {
        g_langPrimary.Clear();
        g_langFallback.Clear();
        CLanguageTable::SetLanguageFolder(QString());
    }
};

// What a translation must keep of its source: the printf and Qt placeholders in order, the
// line feeds and TABs, the blanks at both ends and a closing colon.
QString Form(const QString& text)
{
    static const QRegularExpression placeholders(QStringLiteral(R"(%%|%[-+ #0]*\d*(?:\.\d+)?(?:l{0,2}|h)[a-zA-Z]|%\d+)"));
    QStringList parts;
    for (const QRegularExpressionMatch& m : placeholders.globalMatch(text))
        parts.append(m.captured());
    parts.append(QStringLiteral("LF%1 TAB%2").arg(text.count(QLatin1Char('\n'))).arg(text.count(QLatin1Char('\t'))));
    qsizetype lead = 0;
    while (lead < text.size() && text[lead] == QLatin1Char(' '))
        ++lead;
    qsizetype trail = 0;
    while (trail < text.size() - lead && text[text.size() - 1 - trail] == QLatin1Char(' '))
        ++trail;
    parts.append(QStringLiteral("lead%1 trail%2").arg(lead).arg(trail));
    if (text.trimmed().endsWith(QLatin1Char(':')))
        parts.append(QStringLiteral("colon"));
    return parts.join(QLatin1Char(' '));
}

// Checks one source text; a problem goes to problems, naming where the text comes from.
void CheckText(const QString& where, const QString& source, QStringList& problems)
{
    if (!HasCyrillic(source))
        return;
    QByteArray translation;
    if (!g_langPrimary.Lookup(source.toUtf8(), translation)) {
        problems.append(QStringLiteral("%1 has no English; the file lacks the line: %2")
                            .arg(where, QString::fromUtf8(LanguageFileLine(source, QStringLiteral("…")))));
        return;
    }
    const QString english = QString::fromUtf8(translation);
    if (english.trimmed().isEmpty() || HasCyrillic(english))
        problems.append(QStringLiteral("%1 \"%2\" is translated as \"%3\"").arg(where, source, english));
    else if (Form(english) != Form(source))
        problems.append(QStringLiteral("%1 \"%2\" keeps [%3] but its English \"%4\" has [%5]")
                            .arg(where, source, Form(source), english, Form(english)));
}

void CheckMenuItems(const QString& where, std::span<const ResMenuItem> items, QStringList& problems)
{
    for (const ResMenuItem& item : items) {
        if (item.text)
            CheckText(QStringLiteral("%1 item %2").arg(where).arg(item.id), QString::fromUtf8(item.text), problems);
        CheckMenuItems(where, item.items, problems);
    }
}

// The captions a window shows that are still Russian, each with the control that shows it.
QStringList RussianCaptions(QWidget* window)
{
    QStringList found;
    auto check = [&](const QObject* where, const QString& text) {
        if (HasCyrillic(text))
            found.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(where->metaObject()->className()), text));
    };
    check(window, window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        check(w, w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w))
            check(w, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(w, button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            check(w, group->title());
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                check(w, combo->itemText(i));
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                check(w, tabs->tabText(i));
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            for (int i = 0; i < tree->columnCount(); ++i)
                check(w, tree->headerItem()->text(i));
        }
    }
    return found;
}

std::string Report(const QStringList& problems)
{
    return QStringLiteral("%1 texts:\n%2").arg(problems.size()).arg(problems.join(QLatin1Char('\n'))).toStdString();
}

}  // namespace

TEST_F(English, EveryTextOfTheStringTableHasItsTranslation)
{
    QHash<unsigned, QString> table;
    ParseStringTable(ResourceStringTableText(), table);
    ASSERT_GT(table.size(), 250);
    QList<unsigned> numbers = table.keys();
    std::sort(numbers.begin(), numbers.end());
    QStringList problems;
    for (unsigned number : numbers)
        CheckText(QStringLiteral("string %1").arg(number), table.value(number), problems);
    EXPECT_TRUE(problems.isEmpty()) << Report(problems);
    // The texts with a line feed come through LoadStr whole.
    EXPECT_EQ(LoadStr(271), QStringLiteral("Warning! Applying these settings to the detector affects its metrological "
                                           "characteristics!\nContinue?"));
}

TEST_F(English, EveryDialogItemAndMenuItemHasItsTranslation)
{
    QStringList problems;
    int templates = 0;
    for (int id = 0; id <= 0xFFFF; ++id) {
        const RESOURCE_DIALOG* dialog = ResourceDialog(id);
        if (!dialog)
            continue;
        ++templates;
        if (dialog->caption)
            CheckText(QStringLiteral("dialog %1").arg(id), QString::fromUtf8(dialog->caption), problems);
        for (const RESOURCE_DIALOG_ITEM& item : dialog->items) {
            if (item.caption)
                CheckText(QStringLiteral("dialog %1 item %2").arg(id).arg(item.id), QString::fromUtf8(item.caption), problems);
        }
    }
    EXPECT_GT(templates, 3);
    for (const ResMenuPopup& popup : ChartMenuPopups()) {
        const QString where = QStringLiteral("chart menu \"%1\"").arg(QString::fromUtf8(popup.name));
        CheckText(where, QString::fromUtf8(popup.name), problems);
        CheckMenuItems(where, popup.items, problems);
    }
    EXPECT_TRUE(problems.isEmpty()) << Report(problems);
}

TEST_F(English, TheChartsPopupMenusShowTheirItemsInEnglish)
{
    CGraph graph;
    const qsizetype count = qsizetype(ChartMenuPopups().size());
    for (int position = 0; position < count; ++position) {
        std::unique_ptr<QMenu> menu = graph.BuildPopup(position, &graph);
        menu->ensurePolished();   // as its first show does
        int items = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            ++items;
            EXPECT_FALSE(HasCyrillic(action->text())) << position << " " << action->text().toStdString();
            if (QMenu* sub = action->menu()) {
                sub->ensurePolished();
                for (QAction* inner : sub->actions())
                    EXPECT_FALSE(HasCyrillic(inner->text())) << position << " " << inner->text().toStdString();
            }
        }
        EXPECT_GT(items, 0) << position;
    }
}

TEST_F(English, CaptionsComposedOfAPatternAndANumberAreTranslated)
{
    screentour::ScreenTour tour(true, QSize(), 1);
    ASSERT_TRUE(tour.Ready());
    // The radio page's channels: the pattern is looked up, then filled with the number.
    ASSERT_TRUE(tour.Show(MVP_RADIO));
    QStringList channels;
    for (QCheckBox* box : tour.Page(MVP_RADIO)->findChildren<QCheckBox*>()) {
        if (box->text().startsWith(QStringLiteral("Channel ")))
            channels.append(box->text());
    }
    ASSERT_GE(channels.size(), 2);
    for (int i = 0; i < channels.size(); ++i)
        EXPECT_TRUE(channels.contains(QStringLiteral("Channel %1").arg(i + 1))) << channels.join(u',').toStdString();
    // The thresholds table's headers: the word is looked up, then the number appended.
    ASSERT_TRUE(tour.Show(MVP_ALARMS));
    auto* grid = screentour::Control<CGridCtrl>(tour.Page(MVP_ALARMS), 1217);
    ASSERT_NE(grid, nullptr);
    QStringList captions;
    for (int column = 0; column < grid->GetColumnCount(); ++column) {
        QString caption;
        UINT format = 0;
        grid->GetColumnHeader(column, 0, caption, format);
        captions.append(caption);
    }
    const QStringList expected = {QStringLiteral("Gas"), QStringLiteral("Threshold 1"), QStringLiteral("Threshold 2"),
                                  QStringLiteral("Threshold 1 Test"), QStringLiteral("Threshold 2 Test")};
    EXPECT_EQ(captions, expected) << captions.join(u'|').toStdString();
}

// A chart with one curve and the chart's dialogs, each made and filled as its command does
// before it is shown; polished as its first show does, it shows no Russian caption.
TEST_F(English, TheChartsDialogsShowTheirCaptionsInEnglish)
{
    QWidget parent;
    parent.resize(700, 500);
    auto* graph = new CGraph(&parent);
    graph->setGeometry(0, 0, 600, 400);
    graph->m_net.Setup(graph, RECT{0, 0, 600, 400}, GRAPH_LIMITS{0, 100, 0, 100});
    graph->m_curves.clear();
    CCurve curve;
    curve.m_strName = QStringLiteral("CH4");
    curve.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
    for (int i = 0; i < 5; ++i)
        curve.m_Points.push_back(CURVE_POINT{double(i * 10), double(10 + i), -2});
    graph->m_curves.push_back(curve);
    const CCurve* shown = &graph->m_curves.front();

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"name input", [] { auto d = std::make_unique<CInputNameDlg>(); d->OnInitDialog(); return d; }},
        {"filter choice", [&] { auto d = std::make_unique<CSelectFilter>(graph, shown); d->OnInitDialog(); return d; }},
        {"point types", [&] { auto d = std::make_unique<CSelectPointTypeDlg>(graph); d->OnInitDialog(); return d; }},
        {"trend line", [] { auto d = std::make_unique<CAddTrandLineDlg>(); d->OnInitDialog(); return d; }},
        {"fixed Y limits", [&] { auto d = std::make_unique<CFixedYLimitsDlg>(graph); d->OnInitDialog(); return d; }},
        {"annotation", [] { auto d = std::make_unique<CDrawTextDlg>(); d->OnInitDialog(); return d; }},
        {"curve settings", [&] { auto d = std::make_unique<CCurveSettings>(graph, shown); d->OnInitDialog(); return d; }},
        {"net settings", [&] { auto d = std::make_unique<CGNetSettings>(graph); d->OnInitDialog(); return d; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> dialog = c.make();
        dialog->ensurePolished();
        const QStringList russian = RussianCaptions(dialog.get());
        EXPECT_TRUE(russian.isEmpty()) << c.name << ": " << russian.join(QStringLiteral(", ")).toStdString();
    }
    CCurveDataWnd* table = CCurveDataWnd::Instance(graph, true);
    table->ShowCurve(graph, shown);
    table->ensurePolished();
    const QStringList russian = RussianCaptions(table);
    EXPECT_TRUE(russian.isEmpty()) << "curve data: " << russian.join(QStringLiteral(", ")).toStdString();
    table->OnCancel();
}

// A message whose pattern holds a line feed and a placeholder: the pattern is looked up, then
// filled with the library's name.
TEST_F(English, TheMissingFourierLibraryIsReportedInEnglish)
{
    const QString kept = GetFftLibraryName();
    QStringList said;
    SetFftMessageSink([&](const QString& text) { said.append(text); });
    SetFftLibraryName(QStringLiteral("libmirvane-no-such-fftw.so.3"));
    EXPECT_FALSE(LoadFftLibrary());
    SetFftMessageSink({});
    SetFftLibraryName(kept);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said.front(), QStringLiteral("Library libmirvane-no-such-fftw.so.3 is missing. The Fourier filter cannot be "
                                           "applied.\nInstall the libfftw3-double3 package."));
}
