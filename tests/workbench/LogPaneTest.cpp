// The log pane on a laptop's screen: at 1366×768, at 1920×1080 at 150 % and at 2560×1440 at
// 200 % the window's client is about 1280×720 pixels, less than the window's design size. The
// pane's edit fills the pane there too: its frame, its scroll bar and its last line lie inside
// the window, and its bar scrolls it. The same cases run on a screen of 1.5 device pixels per
// pixel (workbench_scale_tests).

#include "PagesTestSupport.h"

#include "workbench/base/MVPage.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <ostream>

using namespace pagestest;

namespace {

struct PaneCase {
    const char* name;
    QSize client;   // empty: the design size
};

void PrintTo(const PaneCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogPaneTest : public ::testing::TestWithParam<PaneCase> {
protected:
    TemporaryDataFolder folder;
};

QRect RectIn(const QWidget* window, const QWidget* w)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

TEST_P(LogPaneTest, TheEditFillsItsPaneAndShowsItsBarAndLastLineInsideTheWindow)
{
    const PaneCase c = GetParam();
    SimulatedReaders readers(1);
    auto window = MakeWindow(readers, WindowTestTimings());
    if (!c.client.isEmpty())
        window->resize(c.client);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_MAIN, false));
    CRichEditChildDlg* pane = window->Reader(0).logPane;
    QPlainTextEdit* edit = pane->m_edit;
    // The reads that showing the reader started have ended and their lines are in: the pane's
    // last line is the test's own unless the session writes again.
    ASSERT_TRUE(WaitForRest(*window));
    for (int i = 1; i <= 40; ++i)
        pane->AppendLine(QStringLiteral("Строка лога %1").arg(i), 0);
    // What the lines and the size left to do (the layout, the edit's scroll) is done.
    ASSERT_TRUE(WaitForRest(*window));
    ASSERT_TRUE(WaitUntil([&]() { return pane->isVisible(); }));
    if (!c.client.isEmpty()) {
        ASSERT_EQ(window->size(), c.client);
    }
    ASSERT_TRUE(edit->toPlainText().contains(QStringLiteral("Строка лога 40")));

    const QRect inside = window->rect();
    const QRect paneRect = RectIn(window.get(), pane);
    EXPECT_TRUE(inside.contains(paneRect)) << "the pane reaches out of the window";
    // The edit fills its pane: nothing of it lies beyond the pane (where it would be cut off),
    // and no strip of the pane is left bare.
    EXPECT_EQ(RectIn(window.get(), edit), paneRect);

    QScrollBar* bar = edit->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "forty lines and no bar";
    const QRect barRect = RectIn(window.get(), bar);
    EXPECT_TRUE(paneRect.contains(barRect)) << "the bar at " << barRect.x() << "," << barRect.y() << " "
                                            << barRect.width() << "x" << barRect.height() << " reaches out of the pane";
    EXPECT_EQ(bar->visibleRegion().boundingRect(), bar->rect()) << "part of the bar is hidden";

    // The pane's last line (the test's, or one its session wrote after it) stands whole inside
    // the edit's view, and so inside the window.
    QTextBlock last = edit->document()->lastBlock();
    if (last.text().isEmpty() && last.previous().isValid())
        last = last.previous();
    ASSERT_FALSE(last.text().isEmpty());
    QTextCursor atLast(last);
    const QRect line = edit->cursorRect(atLast);
    const QRect view = edit->viewport()->rect();
    EXPECT_GE(line.top(), view.top());
    EXPECT_LE(line.bottom(), view.bottom()) << "the last line is cut by the view's bottom";
    EXPECT_TRUE(inside.contains(RectIn(window.get(), edit->viewport()))) << "the view reaches out of the window";

    // The bar scrolls the pane: to the top and back to the last line.
    const int end = bar->value();
    bar->setValue(bar->minimum());
    const QRect first = edit->cursorRect(QTextCursor(edit->document()->firstBlock()));
    EXPECT_TRUE(view.contains(first)) << "the first line does not show at the bar's top";
    bar->setValue(end);
    EXPECT_LE(edit->cursorRect(atLast).bottom(), view.bottom());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogPaneTest,
                         ::testing::Values(PaneCase{"design", QSize()}, PaneCase{"laptop_1280x720", QSize(1280, 720)},
                                           PaneCase{"small_1100x600", QSize(1100, 600)}),
                         [](const ::testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.name); });

}  // namespace
