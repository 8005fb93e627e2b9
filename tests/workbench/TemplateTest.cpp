// Windows built from the item tables of resources/: the main window's controls and design
// rectangles, the log pane and the information window, a page built from a template (caption
// translation visits exactly the template's controls), the main window's scroll helper.

#include "WorkbenchTestSupport.h"

#include "framework/ui/ProgressCtrlX.h"
#include "framework/ui/TabCtrl.h"
#include "platform/QtConvert.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/DialogTemplate.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/PageFactory.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

QRect Dlu(int x, int y, int cx, int cy, const QFont& font)
{
    return MapDialogRect(RECT{x, y, x + cx, y + cy}, font);
}

std::unique_ptr<CMirvaneMainDlg> MakeWindow(const SimulatedReaders& readers)
{
    MainDlgOptions options;
    options.backend = readers.station;
    options.timings = WindowTestTimings();
    return std::make_unique<CMirvaneMainDlg>(options);
}

TEST(TemplateTest, MainWindowControlsComeFromTemplate900)
{
    TemporaryDataFolder folder;
    SimulatedReaders readers(0);
    auto window = MakeWindow(readers);
    const QFont font = window->font();
    EXPECT_EQ(window->size(), Dlu(0, 0, 838, 496, font).size());

    struct Case {
        int id;
        QRect rect;
        bool visible;
        bool right;   // the control is of the class the main window binds to the id
    };
    const Case cases[] = {
        {1013, Dlu(2, 4, 127, 398, font), true, dynamic_cast<CGridCtrl*>(GetDlgItem(window.get(), 1013)) != nullptr},
        {1041, Dlu(134, 4, 694, 14, font), true, dynamic_cast<CEnTabCtrl*>(GetDlgItem(window.get(), 1041)) != nullptr},
        {1042, Dlu(134, 17, 694, 387, font), false, true},
        {1275, Dlu(134, 411, 694, 76, font), false, true},
        {1278, Dlu(135, 405, 693, 6, font), false, true},
        {1395, Dlu(12, 432, 114, 19, font), false, dynamic_cast<CProgressCtrlX*>(GetDlgItem(window.get(), 1395)) != nullptr},
    };
    for (const Case& c : cases) {
        QWidget* control = GetDlgItem(window.get(), c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->geometry(), c.rect) << c.id;
        EXPECT_EQ(control->isVisibleTo(window.get()), c.visible) << c.id;
        EXPECT_TRUE(c.right) << c.id;
    }
    // The three design rectangles are those of the placeholders.
    EXPECT_EQ(window->PageRect(), cases[2].rect);
    EXPECT_EQ(window->LogRect(), cases[3].rect);
    EXPECT_EQ(window->BarRect(), cases[4].rect);

    // The drop-down list keeps the top of its rectangle and shows only its closed height.
    auto* language = qobject_cast<QComboBox*>(GetDlgItem(window.get(), 1018));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language, &window->LanguageBox());
    EXPECT_EQ(language->geometry().topLeft(), Dlu(48, 409, 80, 98, font).topLeft());
    EXPECT_LT(language->height(), Dlu(48, 409, 80, 98, font).height());
    const QList<QLabel*> labels = window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
        return l->text() == "Language" && l->geometry().topLeft() == Dlu(9, 412, 36, 8, font).topLeft();
    }));
    EXPECT_TRUE(window->windowTitle().startsWith("Mirvane "));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->windowIcon().availableSizes().value(0), QSize(32, 32));
}

TEST(TemplateTest, LogPaneEditFillsThePaneAndInformationWindowFollowsTemplate162)
{
    TemporaryDataFolder folder;
    QWidget host;
    auto* pane = new CRichEditChildDlg(&host);
    host.show();
    ASSERT_NE(pane->m_edit, nullptr);
    EXPECT_EQ(GetDlgCtrlID(pane->m_edit), 1290);
    EXPECT_TRUE(pane->m_edit->isReadOnly());
    const QSize design = Dlu(0, 0, 694, 76, pane->font()).size();
    EXPECT_EQ(pane->size(), design);
    // The main window's layout never makes the pane smaller than its design size (it scrolls
    // instead); above it the edit follows the pane.
    for (const QSize size : {design + QSize(300, 100), design + QSize(0, 40), design}) {
        pane->resize(size);
        EXPECT_EQ(pane->m_edit->geometry(), QRect(QPoint(0, 0), size)) << size.width() << "x" << size.height();
    }

    CGroupInfoDlg info(&host);
    ASSERT_NE(info.m_edit, nullptr);
    EXPECT_EQ(info.windowTitle(), "Информация");
    EXPECT_EQ(GetDlgCtrlID(info.m_edit), 1290);
    EXPECT_EQ(info.m_edit->geometry(), Dlu(10, 5, 456, 137, info.font()));
    EXPECT_TRUE(info.m_edit->isReadOnly());
}

// The runs of a log pane's edit: text and colour of each fragment, in order.
static QList<QPair<QString, COLORREF>> PaneRuns(QPlainTextEdit* edit)
{
    QList<QPair<QString, COLORREF>> runs;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                runs.append({it.fragment().text(), FromQColor(it.fragment().charFormat().foreground().color())});
        }
    }
    return runs;
}

TEST(TemplateTest, AHiddenLogPaneKeepsItsLinesAndShowsThemAllInOrderAndColourWhenShown)
{
    TemporaryDataFolder folder;
    QWidget host;
    auto* pane = new CRichEditChildDlg(&host);
    host.show();
    pane->AppendLine("erste", RGB(0, 0, 255));
    pane->hide();
    pane->AppendLine("zweite", RGB(255, 0, 0));
    pane->AppendLine("dritte", RGB(0, 128, 0));
    // Nothing is laid out for a pane nobody sees.
    EXPECT_EQ(pane->m_edit->toPlainText(), "erste\n");
    pane->show();
    pane->AppendLine("vierte", RGB(0, 0, 0));
    EXPECT_EQ(pane->m_edit->toPlainText(), "erste\nzweite\ndritte\nvierte\n");
    const QList<QPair<QString, COLORREF>> expected = {
        {"erste", RGB(0, 0, 255)}, {"zweite", RGB(255, 0, 0)}, {"dritte", RGB(0, 128, 0)}, {"vierte", RGB(0, 0, 0)}};
    EXPECT_EQ(PaneRuns(pane->m_edit), expected);
    // The view follows the end as with lines appended one by one.
    EXPECT_EQ(pane->m_edit->verticalScrollBar()->value(), std::max(0, pane->m_edit->document()->blockCount() - 7));

    // Lines kept while the pane's window is not shown at all come with the pane's showing.
    QWidget unshown;
    auto* other = new CRichEditChildDlg(&unshown);
    other->hide();
    other->AppendLine("später", RGB(255, 0, 0));
    other->FlushLines();
    EXPECT_EQ(other->m_edit->toPlainText(), "später\n");
    other->hide();
    other->AppendLine("noch", RGB(0, 0, 255));
    other->show();
    EXPECT_EQ(other->m_edit->toPlainText(), "später\nnoch\n");
}

TEST(TemplateTest, AHiddenLogPaneKeepsTheEditsLineLimit)
{
    TemporaryDataFolder folder;
    QWidget host;
    auto* pane = new CRichEditChildDlg(&host);
    host.show();
    const int limit = pane->m_edit->maximumBlockCount();
    ASSERT_GT(limit, 0);
    pane->hide();
    for (int i = 0; i < limit + 10; ++i)
        pane->AppendLine(QString::number(i), 0);
    pane->show();
    const QTextDocument* doc = pane->m_edit->document();
    EXPECT_LE(doc->blockCount(), limit);
    EXPECT_EQ(doc->lastBlock().previous().text(), QString::number(limit + 9));
    // As many lines as appending them one by one would have kept.
    EXPECT_EQ(doc->firstBlock().text(), QString::number(limit + 10 - (limit - 1)));
}

// A page whose template carries geometry (template 900 stands in for one): its controls come
// from the table, BuildControls adds one of its own and one made inside a template control.
class TemplatePage : public CMirvaneBaseDlg {
public:
    TemplatePage() : CMirvaneBaseDlg(900) {}
    QString GetTitle() override { return "T"; }
    int GetDialogId() override { return 900; }
    BOOL OnCommandDone(CNFC_Command*) override { return TRUE; }
    void OnActivatePage() override {}
    QLabel* runTime = nullptr;
    QLabel* nested = nullptr;

protected:
    void BuildControls() override
    {
        runTime = new QLabel("Language", this);
        nested = new QLabel("Static", GetDlgItem(this, 1013));
    }
};

TEST(TemplateTest, PageFromATemplateTranslatesExactlyTheTemplateControls)
{
    TemporaryDataFolder folder;
    const QString path = folder.dir.path() + "/DEU.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Language\tSprache\nStatic\tStatik\n");
    file.close();
    ASSERT_TRUE(g_langPrimary.LoadFile(path, 0x407));

    QWidget host;
    TemplatePage page;
    page.Create(&host);
    EXPECT_EQ(page.TemplateControls().size(), qsizetype(ResourceDialog(900)->items.size()));
    EXPECT_EQ(GetWidgetText(GetDlgItem(&page, 1275)), "Statik");
    const QList<QLabel*> labels = page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Sprache"; }), 1);
    EXPECT_EQ(page.runTime->text(), "Language");
    EXPECT_EQ(page.nested->text(), "Static");
    EXPECT_EQ(GetDlgItem(&page, 1013)->geometry(), Dlu(2, 4, 127, 398, page.font()));

    // The program's pages have no geometry of their own: their code lays them out.
    for (int i = 0; i < MVP_COUNT; ++i) {
        std::unique_ptr<CMirvaneBaseDlg> program(CreatePage(i));
        EXPECT_EQ(ResourceDialog(program->GetDialogId()), nullptr) << i;
    }
    EXPECT_TRUE(ResourceIcon(1).isNull());
}

TEST(TemplateTest, MainWindowScrollsOnlyWhenSmallerThanItsContent)
{
    TemporaryDataFolder folder;
    SimulatedReaders readers(0);
    auto window = MakeWindow(readers);
    window->show();
    const QSize design = window->size();
    QWidget* list = GetDlgItem(window.get(), 1013);
    const int top = list->y();
    EXPECT_FALSE(window->ScrollHelper().VerticalBar()->isVisible());

    window->resize(400, 300);
    ASSERT_TRUE(window->ScrollHelper().VerticalBar()->isVisible());
    EXPECT_TRUE(window->ScrollHelper().HorizontalBar()->isVisible());
    const int before = list->y();
    window->ScrollHelper().OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(window->ScrollHelper().ScrollPosition().y(), CScrollHelper::kLineStep);
    EXPECT_EQ(list->y(), before - CScrollHelper::kLineStep);

    window->resize(design);
    EXPECT_FALSE(window->ScrollHelper().VerticalBar()->isVisible());
    EXPECT_EQ(window->ScrollHelper().ScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(list->y(), top);
}

}  // namespace
