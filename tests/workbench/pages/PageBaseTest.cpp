// The page base: caption translation, operation start and end, command delivery.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "link/MvGroupOp.h"
#include "workbench/base/MVPage.h"
#include "workbench/pages/PageFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

void WriteLanguageFile(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines);
}

TEST(PageBaseTest, CaptionTranslationPrimaryThenFallback)
{
    TemporaryDataFolder folder;
    const QString primary = folder.dir.path() + "/p.txt";
    const QString fallback = folder.dir.path() + "/f.txt";
    WriteLanguageFile(primary, "Получить\tLesen\n");
    WriteLanguageFile(fallback, "Получить\tGet\nЗадать\tSet\n");
    ASSERT_TRUE(g_langPrimary.LoadFile(primary, 0x407));
    ASSERT_TRUE(g_langFallback.LoadFile(fallback, 0x809));
    const std::pair<QString, QString> cases[] = {
        {"Получить", "Lesen"}, {"Задать", "Set"}, {"По умолчанию", "По умолчанию"}, {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CMirvaneBaseDlg::TranslateCaption(text), expected) << text.toStdString();

    // Only the page's own controls are visited, not what is nested inside them.
    QWidget page;
    auto* button = new QPushButton("Задать", &page);
    auto* box = new QWidget(&page);
    auto* nested = new QLabel("Получить", box);
    CMirvaneBaseDlg::TranslateCaptions({button, box});
    EXPECT_EQ(button->text(), "Set");
    EXPECT_EQ(nested->text(), "Получить");
}

TEST(PageBaseTest, OperationStartAndEndByKind)
{
    struct Case {
        int kind;
        bool enabledBefore;
        bool enabledAfterEnd;
    };
    const Case cases[] = {
        // The end of polling comes when polling is over: it enables the page like any other.
        {GOP_POLLING, true, true}, {GOP_POLLING, false, true}, {GOP_CALIBRATE, false, true}, {GOP_READ_LOG, true, true},
    };
    for (const Case& c : cases) {
        CMVPage page("PlainPage", 1, 144);
        page.setEnabled(c.enabledBefore);
        EXPECT_TRUE(page.OnOperationEnd(c.kind));
        EXPECT_EQ(page.isEnabled(), c.enabledAfterEnd) << c.kind;
        EXPECT_TRUE(page.OnOperationStart(c.kind));
        EXPECT_FALSE(page.isEnabled());
    }
}

// Counts the enabled-state changes a widget is told of.
class EnabledChanges : public QObject {
public:
    explicit EnabledChanges(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// An operation's start leaves the controls of a hidden page untouched (every reader's pages
// take it at once); whatever happens next, each control ends with the state Qt's own disable
// and enable would have given it, at the latest when the page is shown.
TEST(PageBaseTest, HiddenPageOperationStateReachesItsControlsWhenNeeded)
{
    enum Step { Start, End, ShowPage, DisableWindow, EnableWindow, DisableOwn };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool pageEnabled, ownEnabled, otherEnabled;
        int otherChangesBeforeShow;   // -1: not checked
    };
    const Case cases[] = {
        {"start, then shown", {Start, ShowPage}, false, false, false, 0},
        {"start and end while hidden", {Start, End, ShowPage}, true, true, true, 0},
        {"a control disabled meanwhile stays so", {Start, DisableOwn, End, ShowPage}, true, false, true, 0},
        {"end while the window is disabled", {Start, DisableWindow, End}, false, false, false, -1},
        {"the window enabled after that end", {Start, DisableWindow, End, EnableWindow, ShowPage}, true, true, true, -1},
        {"shown first, then start", {ShowPage, Start}, false, false, false, -1},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(200, 200);
        window.show();
        auto* page = new CMVPage("PlainPage", 1, 144);
        page->Create(&window);
        auto* own = new QPushButton("own", page);
        auto* other = new QLineEdit(page);
        EnabledChanges changes(other);
        bool shown = false;
        for (Step step : c.steps) {
            switch (step) {
            case Start: page->OnOperationStart(GOP_CALIBRATE); break;
            case End: page->OnOperationEnd(GOP_CALIBRATE); break;
            case ShowPage:
                if (c.otherChangesBeforeShow >= 0) {
                    EXPECT_EQ(changes.count, c.otherChangesBeforeShow) << c.name;
                }
                page->show();
                shown = true;
                break;
            case DisableWindow: window.setEnabled(false); break;
            case EnableWindow: window.setEnabled(true); break;
            case DisableOwn: own->setEnabled(false); break;
            }
        }
        EXPECT_EQ(page->isEnabled(), c.pageEnabled) << c.name;
        EXPECT_EQ(own->isEnabled(), c.ownEnabled) << c.name;
        EXPECT_EQ(other->isEnabled(), c.otherEnabled) << c.name;
        if (!shown)
            continue;
        // Once shown, a later end or start is Qt's own.
        page->OnOperationEnd(GOP_CALIBRATE);
        EXPECT_EQ(other->isEnabled(), window.isEnabled()) << c.name;
        page->OnOperationStart(GOP_CALIBRATE);
        EXPECT_FALSE(other->isEnabled()) << c.name;
    }
}

class CountingPage : public CMVPage {
public:
    CountingPage(BOOL answer, int* calls) : CMVPage("CountingPage", 1, 144), m_answer(answer), m_calls(calls) {}
    BOOL OnCommandDone(CNFC_Command*) override
    {
        ++*m_calls;
        return m_answer;
    }

private:
    BOOL m_answer;
    int* m_calls;
};

TEST(PageBaseTest, DeliveryStopsAtTheFirstPageThatReturnsFalse)
{
    int calls[3] = {0, 0, 0};
    CountingPage first(TRUE, &calls[0]);
    CountingPage second(FALSE, &calls[1]);
    CountingPage third(TRUE, &calls[2]);
    CNFC_Command command;
    EXPECT_EQ(CMirvaneBaseDlg::DeliverCommand({&first, &second, &third}, &command), 2);
    EXPECT_EQ(calls[2], 0);
    // A reader that goes during the delivery ends it too.
    EXPECT_EQ(CMirvaneBaseDlg::DeliverCommand({&first, &third}, &command, []() { return false; }), 1);
}

TEST(PageBaseTest, TwelvePagesWithTitlesAndTemplates)
{
    const int templates[MVP_COUNT] = {150, 901, 902, 903, 908, 907, 909, 906, 904, 905, 910, 911};
    for (int i = 0; i < MVP_COUNT; ++i) {
        std::unique_ptr<CMirvaneBaseDlg> page(CreatePage(i));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->GetDialogId(), templates[i]);
        EXPECT_FALSE(page->GetTitle().isEmpty());
    }
    EXPECT_EQ(std::unique_ptr<CMirvaneBaseDlg>(CreatePage(MVP_MIPEX))->GetTitle(), "MIPEX");
    EXPECT_EQ(std::unique_ptr<CMirvaneBaseDlg>(CreatePage(MVP_LOG))->GetTitle(), "Лог");
    EXPECT_EQ(CreatePage(12), nullptr);
}

// A page that asks for events below it: which widgets' events of which types it is handed.
class ListeningPage : public CMVPage {
public:
    explicit ListeningPage(std::initializer_list<QEvent::Type> types) : CMVPage("ListeningPage", 1, 144)
    {
        FilterEventsBelow(types);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != this)
            seen.append({watched, event->type()});
        return swallow && event->type() == QEvent::KeyPress;
    }
    QList<std::pair<QObject*, QEvent::Type>> seen;
    bool swallow = false;
};

TEST(PageBaseTest, PagesAreHandedTheEventsBelowThemThatTheyAskedFor)
{
    QWidget window;
    auto* keys = new ListeningPage({QEvent::KeyPress, QEvent::FocusIn});
    auto* polish = new ListeningPage({QEvent::Polish});
    keys->setParent(&window);
    polish->setParent(&window);
    // Made after the pages asked, as the grids' in-place editors are; nested one level down.
    auto* box = new QWidget(keys);
    auto* edit = new QLineEdit(box);
    auto* other = new QLineEdit(polish);
    auto* outside = new QLineEdit(&window);
    // A popup made under the page is another window: not the page's, as isAncestorOf sees it.
    auto* popup = new QLineEdit(keys);
    popup->setWindowFlags(Qt::Popup);

    auto press = [](QWidget* target) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(target, &key);
    };
    keys->swallow = true;
    press(edit);
    press(other);
    press(outside);
    press(popup);
    EXPECT_EQ(keys->seen, (QList<std::pair<QObject*, QEvent::Type>>{{edit, QEvent::KeyPress}}));
    EXPECT_TRUE(polish->seen.isEmpty());   // it asked for Polish only
    // The swallowed key never reached the edit.
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(other->text(), QStringLiteral("a"));

    keys->seen.clear();
    window.show();   // polishes every widget of the window
    EXPECT_TRUE(polish->seen.contains(std::pair<QObject*, QEvent::Type>{other, QEvent::Polish}));
    for (const auto& [watched, type] : polish->seen)
        EXPECT_TRUE(watched == other) << "a widget outside the page was handed to it";
    for (const auto& [watched, type] : keys->seen)
        EXPECT_EQ(type, QEvent::FocusIn);

    // With one page gone the one left is still handed its events.
    delete keys;
    polish->seen.clear();
    auto* late = new QLineEdit(polish);
    late->show();
    EXPECT_TRUE(polish->seen.contains(std::pair<QObject*, QEvent::Type>{late, QEvent::Polish}));
}

}  // namespace
