// When the pages of the reader sets build their controls: a window starts with none built but
// the first reader's first page; a finished command builds no page in its own event: the pages
// of its set not built yet are built afterwards, one per turn of the event loop (or when shown),
// and take it then, so that each shows what it would have shown had it been built at once; every
// other way into a page (showing it, FindPage, the settings of other pages, a procedure's
// start) builds it first; after the first paint the idle builder builds the rest, one page per
// turn of the event loop, readers that arrive later included, and then prepares each hidden
// page for its first show, which places its controls as a page not prepared; and pages built
// late keep the place, the layout, the Tab order and the default button of pages built with
// the window.

#include "PagesTestSupport.h"

#include "framework/ui/TabCtrl.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "workbench/PageArea.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/MVPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <string>
#include <vector>

using namespace pagestest;

namespace {

class MainDlgPageBuildTest : public ::testing::Test {
protected:
    std::unique_ptr<CMirvaneMainDlg> Open(SimulatedReaders& readers, bool idleBuilder)
    {
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        options.buildPagesWhenIdle = idleBuilder;
        return std::make_unique<CMirvaneMainDlg>(options);
    }

    static int Built(MV_WND_ARRAY& set)
    {
        int built = 0;
        for (int i = 0; i < set.PageCount(); ++i)
            built += set.IsPageBuilt(i) ? 1 : 0;
        return built;
    }
    static int Built(CMirvaneMainDlg& window)
    {
        int built = 0;
        for (int r = 0; r < window.ReaderCount(); ++r)
            built += Built(window.Reader(r));
        return built;
    }

    static void TakeTag(SimulatedReaders& readers, int dock)
    {
        SimDockFaults noTag;
        noTag.noTag = true;
        readers.docks[size_t(dock)]->setFaults(noTag);
    }

    // Shown, without the idle builder, with no detector on any reader; after a pump of ms.
    std::unique_ptr<CMirvaneMainDlg> OpenWithoutDetectors(SimulatedReaders& readers, int ms)
    {
        for (int dock = 0; dock < int(readers.docks.size()); ++dock)
            TakeTag(readers, dock);
        auto window = Open(readers, false);
        window->show();
        PumpPendingEvents(ms, false);
        return window;
    }

    // What a page shows: each control's text, check, choice, visibility and enabling.
    static std::vector<std::string> Shown(CMirvaneBaseDlg& page)
    {
        std::vector<std::string> shown;
        for (QWidget* w : page.findChildren<QWidget*>()) {
            QString text;
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                text = edit->text();
            else if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = button->text() + (button->isChecked() ? "+" : "-");
            else if (auto* box = qobject_cast<QComboBox*>(w))
                text = box->currentText();
            shown.push_back(QStringLiteral("%1 %2 %3%4 %5").arg(w->metaObject()->className()).arg(GetDlgCtrlID(w))
                                .arg(w->isVisibleTo(&page) ? 'v' : 'h').arg(w->isEnabledTo(&page) ? 'e' : 'd').arg(text)
                                .toStdString());
        }
        return shown;
    }

    // The session's state as a device information read and a settings read leave it.
    static void FillState(MV_WND_ARRAY& set)
    {
        auto lock = set.pDevice->LockState();
        DetectorState& state = set.pDevice->State();
        state.identity.serialNumber = 4321;
        state.identity.firmwareVersionText = QStringLiteral("3.07");
        state.identity.firmwareVersion = 307;
        state.identity.deviceInfoRead = true;
        state.baseSettings.setU8(DEVICE_BASE_SETTINGS::LogTimeout, 7);
        state.baseSettings.setU8(DEVICE_BASE_SETTINGS::Beep, 1);
        state.settings.setU8(DEVICE_SETTINGS::WeekToScale, 12);
    }

    static void SendCommand(MV_WND_ARRAY& set, uint32_t code)
    {
        auto command = std::make_unique<CNFC_Command>();
        command->device = set.pDevice;
        command->code = code;
        command->result = 1;
        SendMessage(set.messageTarget, WM_MV_COMMAND_DONE, WPARAM(set.pDevice), std::move(command));
    }

    TemporaryDataFolder folder;
};

TEST_F(MainDlgPageBuildTest, AWindowStartsWithThePagesBareWindowsOnly)
{
    // No detector answers: no finished command builds a set's pages, however soon it comes.
    SimulatedReaders readers(2);
    TakeTag(readers, 0);
    TakeTag(readers, 1);
    auto window = Open(readers, true);
    ASSERT_EQ(window->ReaderCount(), 2);
    for (int r = 0; r < 2; ++r) {
        MV_WND_ARRAY& set = window->Reader(r);
        ASSERT_EQ(set.PageCount(), MVP_COUNT);
        // All but the first reader's first page (see the Tab order test below).
        EXPECT_EQ(Built(set), r == 0 ? 1 : 0) << r;
        EXPECT_EQ(set.IsPageBuilt(MVP_MAIN), r == 0);
        for (CMirvaneBaseDlg* page : set.RawPages()) {
            EXPECT_EQ(page->findChildren<QWidget*>().isEmpty(), !page->IsBuilt()) << page->metaObject()->className();
            EXPECT_EQ(page->parentWidget(), static_cast<QWidget*>(&window->PageArea()));
            EXPECT_TRUE(page->isHidden());
            EXPECT_EQ(page->m_pDevice, set.pDevice);
        }
        EXPECT_TRUE(set.notice->isVisibleTo(window.get()));
    }
    // Nothing more is built before the window has been painted: not once the readers have
    // answered and every message they posted has been handled.
    ASSERT_TRUE(WaitUntil([&]() { return window->Reader(0).pDevice->GetState() != 0 && window->Reader(1).pDevice->GetState() != 0; }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(Built(*window), 1);
}

TEST_F(MainDlgPageBuildTest, TheFirstDeviceInformationFillsTheMainPageShownOnlyWhenTheReaderIsClickedLater)
{
    SimulatedReaders readers(2);
    TakeTag(readers, 1);
    auto window = Open(readers, false);
    window->show();
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
    MV_WND_ARRAY& first = window->Reader(0);
    // The first command of reader 0 has its pages built; reader 1 has had none and waits.
    EXPECT_TRUE(WaitUntil([&]() { return Built(first) == MVP_COUNT; }));
    EXPECT_EQ(Built(window->Reader(1)), 0);
    CMirvaneBaseDlg* main = first.RawPage(MVP_MAIN);
    ASSERT_NE(Control<QLineEdit>(main, 1051), nullptr);
    EXPECT_EQ(Control<QLineEdit>(main, 1051)->text(), "1001");

    // The technician clicks reader 0 later: the page shows what the first read filled in.
    EXPECT_EQ(window->SelectedReader(), -1);
    ASSERT_TRUE(ClickReader(*window, 0));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(first.notice->isVisible());
    EXPECT_EQ(Control<QLineEdit>(main, 1051)->text(), "1001");
    EXPECT_EQ(window->Tabs().GetItemText(0), main->GetTitle());
}

TEST_F(MainDlgPageBuildTest, ACommandBuildsNoPageAndThePagesBuiltAfterItShowWhatPagesBuiltAtOnceShow)
{
    SimulatedReaders readers(2);
    auto window = OpenWithoutDetectors(readers, 50);
    MV_WND_ARRAY& late = window->Reader(0);
    MV_WND_ARRAY& atOnce = window->Reader(1);
    // The technician has clicked the first reader, which has no detector yet.
    ASSERT_TRUE(ClickReader(*window, 0));
    ASSERT_EQ(Built(late), 1);
    atOnce.Pages();
    ASSERT_EQ(Built(atOnce), MVP_COUNT);
    FillState(late);
    FillState(atOnce);

    // Each command is handled in an event that builds no page: the page built takes it.
    const uint32_t codes[] = {NfcCmd::GetDeviceInfo, NfcCmd::GetSettings};
    for (uint32_t code : codes) {
        SendCommand(late, code);
        SendCommand(atOnce, code);
        EXPECT_EQ(Built(late), 1) << code;
    }
    EXPECT_EQ(Control<QLineEdit>(late.RawPage(MVP_MAIN), 1051)->text(), "4321");

    // Shown before its turn, a page is built and takes what it missed there and then.
    window->ShowPage(MVP_MULTIPLE, false);
    ASSERT_TRUE(late.IsPageBuilt(MVP_MULTIPLE));
    EXPECT_EQ(Control<QLineEdit>(late.RawPage(MVP_MULTIPLE), 1053)->text(), "7");

    // The others are built one per turn of the event loop.
    for (int turns = 0; Built(late) < MVP_COUNT && turns < 1000; ++turns) {
        const int before = Built(late);
        QCoreApplication::processEvents();
        EXPECT_LE(Built(late) - before, 1);
    }
    ASSERT_EQ(Built(late), MVP_COUNT);
    // The late pages show what the pages built before the commands show.
    for (int i = 0; i < MVP_COUNT; ++i)
        EXPECT_EQ(Shown(*late.RawPage(i)), Shown(*atOnce.RawPage(i))) << late.RawPage(i)->metaObject()->className();
}

TEST_F(MainDlgPageBuildTest, EveryOtherWayIntoAPageBuildsItFirst)
{
    SimulatedReaders readers(2);
    auto window = OpenWithoutDetectors(readers, 200);
    MV_WND_ARRAY& first = window->Reader(0);
    MV_WND_ARRAY& second = window->Reader(1);
    ASSERT_TRUE(ClickReader(*window, 0));
    ASSERT_EQ(Built(*window), 1);

    // FindPage: only the page asked for.
    CMirvaneBaseDlg* log = window->FindPage(second.pDevice, QStringLiteral("CMVLogDlg"));
    ASSERT_EQ(log, second.RawPage(MVP_LOG));
    EXPECT_TRUE(log->IsBuilt());
    EXPECT_FALSE(log->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(Built(*window), 2);

    // Showing a page builds it, on the reader shown (and on the others whose detector is
    // present, which it may activate: none here).
    window->ShowPage(MVP_ALARMS, false);
    EXPECT_TRUE(first.IsPageBuilt(MVP_ALARMS));
    EXPECT_FALSE(second.IsPageBuilt(MVP_ALARMS));
    EXPECT_TRUE(first.RawPage(MVP_ALARMS)->isVisible());
    EXPECT_EQ(Built(*window), 3);

    // A setting handed to the peers (the live page's period) reaches every page, built.
    MV_SYNC_DATA data;
    data.text = QStringLiteral("7");
    window->SyncSettingToPeers(first.Page(MVP_GRAPH), 1, &data);
    EXPECT_EQ(Built(*window), 2 * MVP_COUNT);
    EXPECT_EQ(Control<QLineEdit>(second.RawPage(MVP_GRAPH), 1273)->text(), "7");
}

TEST_F(MainDlgPageBuildTest, AProcedureStartBuildsThePagesItDisables)
{
    SimulatedReaders readers(1);
    auto window = Open(readers, false);
    window->show();
    MV_WND_ARRAY& set = window->Reader(0);
    // The detector is found; its first read is still on its way (and slowed down). Reader 0
    // is the list's focus row, so its main page may be shown (and built) already.
    ASSERT_TRUE(WaitUntil([&]() { return CMirvaneMainDlg::IsPresent(set); }, kWaitMs));
    SimDockFaults late;
    late.answerDelayMs = 300;
    readers.docks[0]->setFaults(late);
    for (int i = MVP_MAIN + 1; i < MVP_COUNT; ++i)
        ASSERT_FALSE(set.IsPageBuilt(i)) << i;
    auto info = std::make_unique<PROCEDURE_INFO>();
    info->operation = GOP_READ_LOG;
    info->finished = 0;
    SendMessage(set.messageTarget, WM_MV_PROCEDURE, WPARAM(set.pDevice), std::move(info));
    EXPECT_EQ(Built(set), MVP_COUNT);
    // Every page took the start: all are disabled but the log page, whose own download it is.
    for (int i = 0; i < MVP_COUNT; ++i)
        EXPECT_EQ(set.RawPage(i)->isEnabled(), i == MVP_LOG) << i;
    readers.docks[0]->setFaults({});
}

TEST_F(MainDlgPageBuildTest, TheIdleBuilderBuildsOnePagePerTurnAfterTheFirstPaintAndLaterReadersToo)
{
    SimulatedReaders readers(2);
    TakeTag(readers, 0);
    TakeTag(readers, 1);
    auto window = Open(readers, true);
    window->show();
    ASSERT_TRUE(WaitUntil([&]() { return Built(*window) > 1; }));
    // Each turn of the event loop builds at most one page.
    for (int turns = 0; Built(*window) < 2 * MVP_COUNT && turns < 1000; ++turns) {
        const int before = Built(*window);
        QCoreApplication::processEvents();
        EXPECT_LE(Built(*window) - before, 1);
    }
    EXPECT_EQ(Built(*window), 2 * MVP_COUNT);

    // A reader that arrives afterwards has its pages built too.
    readers.station->plugDock();
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 3; }));
    ASSERT_TRUE(WaitUntil([&]() { return Built(window->Reader(2)) == MVP_COUNT; }));
    // Built late, laid out like the pages built earlier.
    EXPECT_EQ(window->Reader(2).RawPage(MVP_SENSORS)->geometry(), window->Reader(0).RawPage(MVP_SENSORS)->geometry());
}

TEST_F(MainDlgPageBuildTest, LastTheIdleBuilderPreparesTheHiddenPagesForTheirFirstShowWhichPlacesLikeAPageNotPrepared)
{
    auto polished = [](const CMirvaneBaseDlg* page) {
        const QList<QWidget*> controls = page->findChildren<QWidget*>();
        for (const QWidget* w : controls) {
            if (w->window() == page->window() && !w->testAttribute(Qt::WA_WState_Polished))
                return false;
        }
        return !controls.isEmpty();
    };
    auto geometries = [](const CMirvaneBaseDlg* page) {
        QList<QRect> rects;
        for (const QWidget* w : page->findChildren<QWidget*>())
            rects.append(w->geometry());
        return rects;
    };
    SimulatedReaders idleReaders(1);
    SimulatedReaders plainReaders(1);
    TakeTag(idleReaders, 0);
    TakeTag(plainReaders, 0);
    auto idle = Open(idleReaders, true);
    auto plain = Open(plainReaders, false);
    // Smaller than the design size, at which the pages lay out their controls when they are
    // built: a page not prepared moves them at its first show.
    idle->resize(1280, 720);
    plain->resize(1280, 720);
    idle->show();
    plain->show();
    MV_WND_ARRAY& set = idle->Reader(0);
    ASSERT_TRUE(WaitUntil([&]() {
        for (CMirvaneBaseDlg* page : set.RawPages()) {
            if (page->IsBuilt() && page->isHidden() && !polished(page))
                return false;
        }
        return Built(set) == MVP_COUNT;
    }));
    // Prepared while hidden, every one: polished and laid out.
    for (CMirvaneBaseDlg* page : set.RawPages())
        EXPECT_TRUE(page->isHidden()) << page->metaObject()->className();
    CMirvaneBaseDlg* prepared = set.RawPage(MVP_SENSORS);
    CMirvaneBaseDlg* notPrepared = plain->Reader(0).Page(MVP_SENSORS);
    PumpPendingEvents(50, false);
    const QList<QRect> preparedBefore = geometries(prepared);
    const QList<QRect> notPreparedBefore = geometries(notPrepared);

    // Both shown at once: on a loaded machine the first window's page was seen hidden again
    // after the second window's page was shown, so each is shown again until both stand.
    ASSERT_TRUE(WaitUntil([&]() {
        for (CMirvaneMainDlg* window : {idle.get(), plain.get()}) {
            if (!window->Reader(0).Page(MVP_SENSORS)->isVisible() && !ShowReaderTab(*window, 0, MVP_SENSORS, false))
                return false;
        }
        PumpPendingEvents(50, false);
        return prepared->isVisible() && notPrepared->isVisible();
    }));
    ASSERT_TRUE(prepared->isVisible());
    ASSERT_TRUE(notPrepared->isVisible());
    EXPECT_EQ(prepared->geometry(), notPrepared->geometry());
    // Every control shown stands where the page laid out at its show (which moved them) has
    // it, and the page's own controls where the preparation put them.
    const QList<QWidget*> a = prepared->findChildren<QWidget*>();
    const QList<QWidget*> b = notPrepared->findChildren<QWidget*>();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(preparedBefore.size(), a.size());
    int shown = 0;
    int movedAtShow = 0;
    for (int i = 0; i < a.size(); ++i) {
        if (!a[i]->isVisible() && !b[i]->isVisible())
            continue;   // a scroll bar not needed, a control of another kind of detector
        EXPECT_EQ(a[i]->geometry(), b[i]->geometry()) << GetDlgCtrlID(a[i]) << " " << a[i]->metaObject()->className();
        // The parts inside a control (a grid's viewport and bars) are its own business at its show.
        if (GetDlgCtrlID(a[i]) == 0)
            continue;
        ++shown;
        movedAtShow += notPreparedBefore[i] != b[i]->geometry() ? 1 : 0;
        EXPECT_EQ(a[i]->geometry(), preparedBefore[i]) << GetDlgCtrlID(a[i]) << " " << a[i]->metaObject()->className();
    }
    EXPECT_GT(shown, 100);
    EXPECT_GT(movedAtShow, shown / 2);
}

TEST_F(MainDlgPageBuildTest, AfterThePagesTheIdleBuilderMakesTheChoosersNoHookReplaces)
{
    SimulatedReaders readers(1);
    TakeTag(readers, 0);
    // The folder chooser is the program's own; the file choice is answered by its hook.
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = nullptr;
    QStringList fileChoices;
    hooks.openFile = [&](QWidget*, const QString& title, const QString&, const QString&, QString&) {
        fileChoices.append(title);
        return false;
    };
    SetAppDialogHooks(hooks);
    auto window = Open(readers, true);
    window->show();
    // The chooser is made in two turns: the dialog, then its mode; wait for it whole.
    ASSERT_TRUE(WaitUntil([&]() {
        const QList<QFileDialog*> made = window->findChildren<QFileDialog*>();
        return !made.isEmpty() && made[0]->fileMode() == QFileDialog::Directory;
    }));
    EXPECT_EQ(Built(*window), MVP_COUNT);
    const QList<QFileDialog*> choosers = window->findChildren<QFileDialog*>();
    ASSERT_EQ(choosers.size(), 1);
    EXPECT_EQ(choosers[0]->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(choosers[0]->isVisible());
    QString file;
    EXPECT_FALSE(AppOpenFile(window->Reader(0).Page(MVP_MIPEX), QStringLiteral("bin"), QString(), QString(), file));
    EXPECT_EQ(fileChoices, QStringList{QStringLiteral("bin")});
    PumpPendingEvents(50, false);
    EXPECT_EQ(window->findChildren<QFileDialog*>().size(), 1);
}

// The first run for all would otherwise make the information window within its click.
TEST_F(MainDlgPageBuildTest, AfterTheChoosersTheIdleBuilderMakesTheGroupInformationWindowReadyAndLeavesItHidden)
{
    SimulatedReaders readers(1);
    TakeTag(readers, 0);
    auto window = Open(readers, true);
    window->show();
    CGroupInfoDlg* made = nullptr;
    ASSERT_TRUE(WaitUntil([&]() {
        const QList<CGroupInfoDlg*> found = window->findChildren<CGroupInfoDlg*>();
        made = found.isEmpty() ? nullptr : found[0];
        return made && made->m_edit->testAttribute(Qt::WA_WState_Polished);
    }));
    EXPECT_EQ(Built(*window), MVP_COUNT) << "after the pages";
    EXPECT_FALSE(made->isVisible());
    EXPECT_EQ(window->GroupInfo(), made);
    PumpPendingEvents(50, false);
    EXPECT_EQ(window->findChildren<CGroupInfoDlg*>().size(), 1);
    EXPECT_FALSE(made->isVisible());
}

TEST_F(MainDlgPageBuildTest, APageBuiltAfterTheWindowWasResizedKeepsItsPlaceAndLaysOutItsControlsLikeOneBuiltBefore)
{
    SimulatedReaders readers(2);
    TakeTag(readers, 0);
    TakeTag(readers, 1);
    auto window = Open(readers, false);
    window->show();
    // Reader 0's page built at the first size, reader 1's after a resize.
    window->Reader(0).Page(MVP_MAIN);
    window->resize(window->width() + 120, window->height() + 80);
    PumpPendingEvents(50, false);
    window->Reader(1).Page(MVP_MAIN);
    CMirvaneBaseDlg* early = window->Reader(0).RawPage(MVP_MAIN);
    CMirvaneBaseDlg* late = window->Reader(1).RawPage(MVP_MAIN);
    EXPECT_EQ(late->geometry(), early->geometry());
    for (int r = 0; r < 2; ++r) {
        window->ReaderList().FocusDataRowCell(r);
        window->ShowPage(MVP_MAIN, false);
        PumpPendingEvents(20, false);
    }
    const QList<QWidget*> a = early->findChildren<QWidget*>();
    const QList<QWidget*> b = late->findChildren<QWidget*>();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->geometry(), b[i]->geometry()) << GetDlgCtrlID(a[i]);
}

TEST_F(MainDlgPageBuildTest, PagesBuiltInAnyOrderKeepTheTabOrderAndTheDefaultButtonOfAWindowBuiltAtOnce)
{
    SimulatedReaders readers(2);
    TakeTag(readers, 0);
    TakeTag(readers, 1);
    auto window = Open(readers, false);
    // The first reader's first page comes with the window: the dialog's default button, which
    // it chooses when it is first shown, is its first push button, as when every page was built.
    ASSERT_TRUE(window->Reader(0).IsPageBuilt(MVP_MAIN));
    window->show();
    PumpPendingEvents(50, false);
    QPushButton* first = nullptr;
    for (QWidget* w = window->nextInFocusChain(); w != window.get() && !first; w = w->nextInFocusChain()) {
        if (auto* button = qobject_cast<QPushButton*>(w); button && button->autoDefault())
            first = button;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(window->Reader(0).RawPage(MVP_MAIN)->isAncestorOf(first));
    EXPECT_TRUE(first->isDefault());

    for (int r = 1; r >= 0; --r) {
        for (int p = MVP_COUNT - 1; p >= 0; --p)
            window->Reader(r).Page(p);
    }
    // Tab goes through each reader's main page in the same order of controls, the page built
    // with the window and the one built last alike.
    QApplication::setActiveWindow(window.get());
    auto tabOrder = [&](int reader) {
        window->ReaderList().FocusDataRowCell(reader);
        window->ShowPage(MVP_MAIN, false);
        CMirvaneBaseDlg* page = window->Reader(reader).RawPage(MVP_MAIN);
        window->ReaderList().setFocus(Qt::TabFocusReason);
        QList<int> ids;
        for (int i = 0; i < 400; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || !page->isAncestorOf(now))
                break;
            ids.append(GetDlgCtrlID(now));
        }
        return ids;
    };
    const QList<int> builtFirst = tabOrder(0);
    EXPECT_GT(builtFirst.size(), 3);
    EXPECT_EQ(tabOrder(1), builtFirst);
}

}  // namespace
