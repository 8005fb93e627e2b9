// Keyboard shortcuts: the shortcut file written and read back, damaged files, key texts, which
// keys are free, the hook's dispatch on a window with a simulated dock, the click on the
// current page and the button menu.

#include "PagesTestSupport.h"

#include "framework/ui/ControlHelpers.h"
#include "link/CommandCatalogue.h"
#include "workbench/Shortcuts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <vector>

using namespace pagestest;

namespace {

// Sets the fields the tests care about; whatever else HOTKEY holds keeps the value its own
// construction gives. Passing 0 for key and modifiers makes a record that only names a button, as
// the lookups by page and control need.
HOTKEY UserKey(uint8_t page, int32_t control, uint16_t key, uint16_t modifiers)
{
    HOTKEY h;
    h.kind = HOTKEY::User;
    h.page = page;
    h.controlId = control;
    h.virtualKey = key;
    h.modifiers = modifiers;
    return h;
}

// The shortcut table and the UI hooks are shared by the whole process, so they are cleared around
// each test; otherwise one test's keys would count as taken in the next.
class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { g_userHotkeys.clear(); }
    void TearDown() override
    {
        g_userHotkeys.clear();
        // The hooks set by the menu tests hold references to locals of the test body, which are
        // gone by now, so none may stay installed.
        SetHotkeyUiHooks({});
    }

    // Opening for writing truncates, so each call replaces the former file, and the QFile's
    // destructor flushes and closes it before the caller loads. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void WriteFile(const QByteArray& bytes)
    {
        QFile file(HotkeyFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // As a member of the base fixture it is destroyed after the window and readers of the derived
    // one.
    TemporaryDataFolder folder;
};

// The expected 22 bytes of one record, put together by hand so the test does not lean on the code
// it checks: kind, page, four bytes of control id, twelve zero bytes, two of key, two of
// modifiers. Numbers go low byte first: control 1047 is 0x0417 and gives 17 04 00 00.
QByteArray Entry(uint8_t page, int32_t control, uint16_t key, uint16_t modifiers)
{
    QByteArray e;
    e.append(char(1));
    e.append(char(page));
    for (int i = 0; i < 4; ++i)
        e.append(char(uint32_t(control) >> (8 * i)));
    e.append(QByteArray(12, '\0'));
    e.append(char(key & 0xFF));
    e.append(char(key >> 8));
    e.append(char(modifiers & 0xFF));
    e.append(char(modifiers >> 8));
    return e;
}

// Six bytes: tag, version and a count with its low byte first. The count is signed so that a case
// can ask for -1, which goes out as four FF bytes.
QByteArray Header(char tag, char version, int32_t count)
{
    QByteArray h;
    h.append(tag);
    h.append(version);
    for (int i = 0; i < 4; ++i)
        h.append(char(uint32_t(count) >> (8 * i)));
    return h;
}

TEST_F(ShortcutsTest, TheFileIsWrittenAsRecordsAndReadBack)
{
    g_userHotkeys = {UserKey(0, 1047, 'G', HOTKEY_CONTROL), UserKey(8, 1253, 0x75, HOTKEY_ALT | HOTKEY_SHIFT)};
    ASSERT_TRUE(SaveHotkeys());
    QFile file(HotkeyFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The modifiers stand here as plain numbers, 2 for Ctrl and 5 for Alt with Shift, because
    // their values are part of the file format: a renumbered constant would still read back its
    // own files but fails here.
    EXPECT_EQ(bytes, Header('V', '0', 2) + Entry(0, 1047, 'G', 2) + Entry(8, 1253, 0x75, 5));
    const QList<HOTKEY> saved = g_userHotkeys;
    g_userHotkeys.clear();
    EXPECT_TRUE(LoadHotkeys());
    EXPECT_EQ(g_userHotkeys, saved);
}

TEST_F(ShortcutsTest, DamagedFilesGiveTheEntriesReadSoFar)
{
    // The result and the number of entries are checked apart, since a load can fail and still keep
    // what it read: ShortSecondEntry has 22 bytes for its first record and 10 for its second, so
    // it gives FALSE and one entry. HugeCount ends the same way, because the data runs out after
    // one record.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loaded;
        int entries;
    };
    const QByteArray one = Entry(0, 1047, 'G', 2);
    const Case cases[] = {
        {"VersionOne", Header('V', '1', 1) + one, false, 0},
        {"OtherTag", Header('X', '0', 1) + one, false, 0},
        {"NoCount", QByteArray("V0\x01", 3), false, 0},
        {"NegativeCount", Header('V', '0', -1) + one, false, 0},
        {"HugeCount", Header('V', '0', 0x7FFFFFFF) + one, false, 1},
        {"ShortSecondEntry", Header('V', '0', 2) + one + one.left(10), false, 1},
        {"Empty", Header('V', '0', 0), true, 0},
    };
    for (const Case& c : cases) {
        WriteFile(c.bytes);
        // An entry left from before shows that loading empties the table first, even when it
        // refuses the header: if it did not, the cases expecting 0 would find 1.
        g_userHotkeys = {UserKey(3, 1, 'Q', 0)};
        EXPECT_EQ(LoadHotkeys() != FALSE, c.loaded) << c.name;
        EXPECT_EQ(g_userHotkeys.size(), c.entries) << c.name;
    }
    QFile::remove(HotkeyFilePath());
    EXPECT_FALSE(LoadHotkeys());
    EXPECT_TRUE(g_userHotkeys.isEmpty());
}

TEST(HotkeyText, TableOfKeys)
{
    struct Case {
        uint16_t key;
        uint16_t modifiers;
        const char* text;
    };
    // The names of modifiers come in the fixed order Alt, Ctrl, Shift. Function keys count up from
    // 0x70, so 0x7C is twelve further, F13, and 0x87 is F24. A key without a name still gives a
    // text, "Unknown".
    const Case cases[] = {
        {'5', HOTKEY_CONTROL | HOTKEY_ALT, "Alt + Ctrl + 5"},
        {0x7C, HOTKEY_SHIFT, "Shift + F13"},
        {0x65, HOTKEY_CONTROL, "Ctrl + Unknown"},   // keypad 5
        {'Z', 0, "Z"},
        {0x87, 0, "F24"},
        {0x2E, HOTKEY_ALT | HOTKEY_CONTROL | HOTKEY_SHIFT, "Alt + Ctrl + Shift + Delete"},
        {0x09, 0, "Tab"},
        {0x5B, 0, "Win"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserKey(0, 1, c.key, c.modifiers).GetKeyText(), QString::fromLatin1(c.text)) << c.text;
    // The keypad modifier tells keypad 5 (0x65) from the 5 of the digit row.
    EXPECT_EQ(HotkeyVirtualKey(Qt::Key_5, Qt::KeypadModifier), 0x65);
    // Qt reports Tab pressed with Shift as Key_Backtab; it has to come out as the same key as Tab.
    EXPECT_EQ(HotkeyVirtualKey(Qt::Key_Backtab, Qt::ShiftModifier), 0x09);
}

TEST_F(ShortcutsTest, FixedKeysAndKeysOfTheSamePageAreTaken)
{
    g_userHotkeys = {UserKey(0, 1047, 'G', HOTKEY_CONTROL)};
    SaveHotkeys();
    // Ctrl+Shift+M belongs to the fixed table.
    EXPECT_FALSE(IsHotkeyFree(UserKey(0, 1048, 'M', HOTKEY_CONTROL | HOTKEY_SHIFT)));
    EXPECT_FALSE(CommitHotkey(nullptr, UserKey(0, 1048, 'M', HOTKEY_CONTROL | HOTKEY_SHIFT)));
    // One message after two refusals: asking with IsHotkeyFree is silent, only CommitHotkey tells
    // the user.
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], QString::fromUtf8("Такая горячая клавиша уже задана"));
    // Another button of the same page: taken; a button of another page: free.
    EXPECT_FALSE(CommitHotkey(nullptr, UserKey(0, 1048, 'G', HOTKEY_CONTROL)));
    EXPECT_TRUE(CommitHotkey(nullptr, UserKey(1, 1168, 'G', HOTKEY_CONTROL)));
    // The button's own shortcut confirmed again is not refused, and changing it replaces it.
    EXPECT_TRUE(CommitHotkey(nullptr, UserKey(0, 1047, 'G', HOTKEY_CONTROL)));
    EXPECT_TRUE(CommitHotkey(nullptr, UserKey(0, 1047, 'H', HOTKEY_CONTROL)));
    ASSERT_EQ(g_userHotkeys.size(), 2);
    // The lookup goes by page and control alone: the record asked for has key 0, the stored one
    // Ctrl+H. Index 0 also shows that the change was made in place and not added at the end.
    EXPECT_EQ(FindUserHotkey(UserKey(0, 1047, 0, 0)), 0);
    EXPECT_EQ(g_userHotkeys[0].virtualKey, 'H');
    // The test itself saved a table of one entry, so finding two after a reload shows that
    // CommitHotkey writes the file.
    g_userHotkeys.clear();
    LoadHotkeys();
    EXPECT_EQ(g_userHotkeys.size(), 2);
}

class ShortcutsWindowTest : public ShortcutsTest {
protected:
    // A test that needs shortcuts in the window must save them before this call, as the window
    // loads the table when it starts. The steps then wait until the reader is settled, select it
    // and let its session come about, so that pages and tabs exist. The native window handle is
    // checked last because the key events are sent to it. A failed ASSERT here does not stop the
    // calling test.
    void Open()
    {
        readers = std::make_unique<SimulatedReaders>(1);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        ASSERT_TRUE(ClickReader(*window, 0));
        window->WaitForSession(window->Reader(0).pDevice, false, false);
        PumpPendingEvents(50, false);
        ASSERT_NE(window->windowHandle(), nullptr);
    }

    // Sends the release alone, with no press before it: that is enough for a shortcut to act. The
    // event goes to the native window, not to a widget, and the pumping afterwards lets work
    // posted by the shortcut run before the test looks.
    void Release(int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(window->windowHandle(), &release);
        PumpPendingEvents(50, false);
    }

    // Declared before the window, and so destroyed after it: the window works on this station
    // until its end.
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
};

TEST_F(ShortcutsWindowTest, FunctionKeysChooseTabsAndCtrlTabMovesOn)
{
    Open();
    // Function key n chooses the tab with index n - 1, so F3 needs at least three tabs.
    ASSERT_GE(window->Tabs().GetItemCount(), 3);
    Release(Qt::Key_F3, Qt::NoModifier);
    EXPECT_EQ(window->Tabs().GetCurSel(), 2);
    Release(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(window->Tabs().GetCurSel(), 0);
    Release(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->Tabs().GetCurSel(), 1);
    // Ctrl+Shift+M switches manufacturer mode.
    const BOOL before = window->m_bManufacturer;
    Release(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(window->m_bManufacturer, before);
}

// A window made before the one it replaces has gone: that one's going leaves the newer window
// its shortcuts.
TEST_F(ShortcutsWindowTest, AWindowThatGoesBeforeANewerOneLeavesItItsShortcuts)
{
    SimulatedReaders olderReaders(1);
    auto older = MakeWindow(olderReaders);
    Open();
    // The newer window is already running here. If the older one cleared the shared key handling
    // without looking whose it is by now, the F3 below would go nowhere.
    older.reset();
    ASSERT_GE(window->Tabs().GetItemCount(), 3);
    Release(Qt::Key_F3, Qt::NoModifier);
    EXPECT_EQ(window->Tabs().GetCurSel(), 2);
}

// A chord counts however quickly it is typed: its modifier may go up before its key or after
// it. Shift+Tab moves to the next reader, Ctrl+Tab to the next tab; Tab alone does neither.
TEST_F(ShortcutsWindowTest, QuickChordsCountWhicheverKeyGoesUpFirst)
{
    // Built here and not through Open, which makes a single reader: Shift+Tab needs a second one
    // to move to.
    readers = std::make_unique<SimulatedReaders>(2);
    window = MakeWindow(*readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    ASSERT_TRUE(ClickReader(*window, 0));
    ASSERT_TRUE(FirstReadsOver(*window));
    ASSERT_NE(window->windowHandle(), nullptr);
    struct Key {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto none = Qt::NoModifier;
    const QEvent::Type down = QEvent::KeyPress;
    const QEvent::Type up = QEvent::KeyRelease;
    // Each event carries the modifiers as they stand once it has happened, so Shift going up
    // already has none. In ShiftUpFirst the last event is therefore a bare Tab release, the same
    // as in TabAlone; only the press before it tells the two apart. ShiftUpBeforeTabDown guards
    // the other side: a modifier released before the key goes down must not be remembered.
    const struct Case {
        const char* name;
        std::vector<Key> keys;
        int readerMoves;   // 1: the next reader is selected
        int tabMoves;      // 1: the next tab is selected
    } cases[] = {
        {"ShiftUpFirst", {{down, Qt::Key_Shift, shift}, {down, Qt::Key_Backtab, shift}, {up, Qt::Key_Shift, none}, {up, Qt::Key_Tab, none}}, 1, 0},
        {"TabUpFirst", {{down, Qt::Key_Shift, shift}, {down, Qt::Key_Backtab, shift}, {up, Qt::Key_Backtab, shift}, {up, Qt::Key_Shift, none}}, 1, 0},
        {"CtrlUpFirst", {{down, Qt::Key_Control, ctrl}, {down, Qt::Key_Tab, ctrl}, {up, Qt::Key_Control, none}, {up, Qt::Key_Tab, none}}, 0, 1},
        {"TabUpBeforeCtrl", {{down, Qt::Key_Control, ctrl}, {down, Qt::Key_Tab, ctrl}, {up, Qt::Key_Tab, ctrl}, {up, Qt::Key_Control, none}}, 0, 1},
        {"TabAlone", {{down, Qt::Key_Tab, none}, {up, Qt::Key_Tab, none}}, 0, 0},
        {"ShiftUpBeforeTabDown", {{down, Qt::Key_Shift, shift}, {up, Qt::Key_Shift, none}, {down, Qt::Key_Tab, none}, {up, Qt::Key_Tab, none}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run on one window, one after the other, so each is measured from where the
        // last one ended: with two readers the first case goes from 0 to 1 and the second wraps
        // back to 0.
        const int reader = window->SelectedReader();
        const int tabs = window->Tabs().GetItemCount();
        ASSERT_GE(tabs, 3);
        const int tab = window->Tabs().GetCurSel();
        for (const Key& k : c.keys) {
            QKeyEvent event(k.type, k.key, k.modifiers);
            QCoreApplication::sendEvent(window->windowHandle(), &event);
        }
        PumpPendingEvents(50, false);
        EXPECT_EQ(window->SelectedReader(), (reader + c.readerMoves) % 2);
        // The tab is compared only while the reader stays the same; the index noted before belongs
        // to the reader that was selected then.
        if (c.readerMoves == 0) {
            EXPECT_EQ(window->Tabs().GetCurSel(), (tab + c.tabMoves) % tabs);
        }
    }
}

TEST_F(ShortcutsWindowTest, AUserKeyClicksTheButtonOfTheCurrentPage)
{
    // The window reads the table from the file at its start.
    g_userHotkeys = {UserKey(MVP_MAIN, 1047, 'G', HOTKEY_CONTROL), UserKey(MVP_ALARMS, 1, 'K', 0)};
    ASSERT_TRUE(SaveHotkeys());
    // Emptied so that the two entries found after Open can only have come from the file.
    g_userHotkeys.clear();
    Open();
    ASSERT_EQ(g_userHotkeys.size(), 2);
    window->OnSelectPage(1, 0);
    PumpPendingEvents(20, false);
    ASSERT_EQ(window->Tabs().GetItemData(window->Tabs().GetCurSel()), MVP_MAIN);
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    // The button wears its key as a tip.
    EXPECT_EQ(GetDlgItem(page, 1047)->toolTip(), "Ctrl + G");
    Release(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(BlinkingControls(*page), 1);
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::Blink); }));
    // The blinking has to be over before the count further down, which takes any blinking control
    // as a sign of a click.
    ASSERT_TRUE(WaitUntil([&]() { return BlinkingControls(*page) == 0; }));
    // Another modifier, or the keypad's extended bit in the stored word, matches nothing.
    EXPECT_FALSE(DispatchHotkey('G', HOTKEY_CONTROL | HOTKEY_SHIFT));
    g_userHotkeys[0].modifiers = HOTKEY_CONTROL | 8;
    EXPECT_FALSE(DispatchHotkey('G', HOTKEY_CONTROL));
    // The key of another page, not bound on this one: nothing is clicked.
    EXPECT_TRUE(ClickHotkeyControl(*page, 1));
    EXPECT_EQ(BlinkingControls(*page), 0);
    // The second argument is an index into the shortcut table. Entry 1 exists, so the call above
    // answers TRUE although it clicks nothing; 5 lies beyond the two entries and gives FALSE.
    EXPECT_FALSE(ClickHotkeyControl(*page, 5));
}

TEST_F(ShortcutsWindowTest, TheSameKeyOnTwoPagesClicksTheCurrentPagesButton)
{
    // Both entries hold a bare B and differ in page and control. Called with index 1 on the main
    // page, the click takes the key from that entry but the control, 1048, from entry 0; the Beep
    // reaching the detector shows which button it was.
    g_userHotkeys = {UserKey(MVP_MAIN, 1048, 'B', 0), UserKey(MVP_ALARMS, 4242, 'B', 0)};
    ASSERT_TRUE(SaveHotkeys());
    Open();
    CMirvaneBaseDlg* main = window->Reader(0).Page(MVP_MAIN);
    // Entry 1 was made on another page; on page 0 the same key clicks page 0's own button.
    EXPECT_TRUE(ClickHotkeyControl(*main, 1));
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::Beep); }));
}

TEST_F(ShortcutsWindowTest, TheButtonMenuAddsChangesAndRemovesAShortcut)
{
    Open();
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    QWidget* button = GetDlgItem(page, 1046);
    QStringList shown;
    int choice = 1;
    HotkeyUiHooks hooks;
    // Stands in for the popup menu and returns the chosen item counted from 1. The choice is
    // captured by reference, so setting it to 2 later picks the second item without installing the
    // hooks again.
    hooks.menu = [&](QWidget*, const QStringList& items) {
        shown = items;
        return choice;
    };
    // Fills in only key and modifiers: page and control are already in the record when it arrives,
    // as the check for 1046 below shows. Committing is the editor's task, and its result says
    // whether the key was accepted.
    hooks.editHotkey = [&](QWidget* owner, HOTKEY& record) {
        record.virtualKey = '5';
        record.modifiers = HOTKEY_ALT | HOTKEY_CONTROL;
        return CommitHotkey(owner, record) != FALSE;
    };
    SetHotkeyUiHooks(hooks);
    ASSERT_TRUE(RunHotkeyMenu(*page, button));
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Добавить горячую клавишу")});
    ASSERT_EQ(g_userHotkeys.size(), 1);
    EXPECT_EQ(g_userHotkeys[0].controlId, 1046);
    EXPECT_EQ(button->toolTip(), "Alt + Ctrl + 5");
    EXPECT_TRUE(button->font().underline());

    // Now that the button has a shortcut the menu offers two items, and the second removes it.
    choice = 2;
    ASSERT_TRUE(RunHotkeyMenu(*page, button));
    EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Изменить горячую клавишу (Alt + Ctrl + 5)"),
                                  QString::fromUtf8("Удалить горячую клавишу")}));
    EXPECT_TRUE(g_userHotkeys.isEmpty());
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_FALSE(button->font().underline());
    // Reading the file again shows that the removal was saved and not just made in memory.
    LoadHotkeys();
    EXPECT_TRUE(g_userHotkeys.isEmpty());
}

// The key typed into the shortcut dialog is its answer: F2 does not switch the page behind it,
// and a key bound on that page clicks nothing there. The dialog is wide enough for its title.
TEST_F(ShortcutsWindowTest, TheShortcutDialogKeepsItsKeysToItself)
{
    g_userHotkeys = {UserKey(MVP_MAIN, 1047, 'G', HOTKEY_CONTROL)};
    ASSERT_TRUE(SaveHotkeys());
    Open();
    window->OnSelectPage(1, 0);
    PumpPendingEvents(20, false);
    ASSERT_EQ(window->Tabs().GetCurSel(), 0);
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    HotkeyUiHooks hooks;
    // Only the menu is replaced; with no editHotkey hook the real dialog opens.
    hooks.menu = [](QWidget*, const QStringList&) { return 1; };
    SetHotkeyUiHooks(hooks);

    // The values are taken while the dialog is up and checked after it closes. Starting from -1,
    // they fail the checks for 0 if the timer's code never got to run.
    int tabAfterKeys = -1, blinking = -1, width = 0, titleWidth = 0;
    QString title;
    // RunHotkeyMenu does not return until the dialog is closed, so the typing has to come from a
    // timer that fires inside the dialog's own event loop. Ticks that come before the dialog has a
    // native window do nothing and wait for the next.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<CSetHotkeyDlg*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->windowHandle())
            return;
        // Stopped before any typing: each key pumps events, and another tick would start this code
        // again in the middle of itself.
        answer.stop();
        title = dialog->windowTitle();
        width = dialog->width();
        titleWidth = WindowTitleWidth(dialog);
        auto* edit = dialog->findChild<CHotkeyEdit*>();
        // The press goes to the key control, which takes its answer from it; the release goes to
        // the dialog's native window, the way by which a shortcut would act on the page behind.
        auto type = [&](int key, Qt::KeyboardModifiers modifiers) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            QCoreApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            QCoreApplication::sendEvent(dialog->windowHandle(), &release);
            PumpPendingEvents(50, false);
        };
        type(Qt::Key_F2, Qt::NoModifier);
        type(Qt::Key_G, Qt::ControlModifier);
        tabAfterKeys = window->Tabs().GetCurSel();
        blinking = BlinkingControls(*page);
        // The last key typed is the one kept. Ctrl+G could not be committed, since button 1047 of
        // the same page has it; K is free.
        type(Qt::Key_K, Qt::NoModifier);
        dialog->accept();
    });
    answer.start(20);
    ASSERT_TRUE(RunHotkeyMenu(*page, GetDlgItem(page, 1046)));
    EXPECT_EQ(title, QString::fromUtf8("Горячая клавиша"));
    EXPECT_GE(width, titleWidth);
    EXPECT_EQ(tabAfterKeys, 0);
    EXPECT_EQ(blinking, 0);
    EXPECT_FALSE(readers->Received(0, NfcCmd::Blink));
    ASSERT_EQ(g_userHotkeys.size(), 2);
    EXPECT_EQ(g_userHotkeys[1].controlId, 1046);
    EXPECT_EQ(g_userHotkeys[1].virtualKey, 'K');
    EXPECT_EQ(window->Tabs().GetCurSel(), 0);
}

// A shortcut is one physical key whatever the layout: the X11 key code names it as a US layout
// would; without one (offscreen) the layout's character is put back on its key.
TEST(HotkeyKeys, ThePhysicalKeyNamesTheShortcut)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;   // X11 key code; 0 = none comes with the event
        uint16_t vk;
    };
    // With a key code the layout's character does not matter: code 58 gives M for both Ь and M.
    // The keypad is different, as Num Lock changes what its keys mean: code 83 is keypad 4, but
    // arriving as Key_Left it gives 0x25, the Left key.
    const Case cases[] = {
        {Qt::Key_Exclam, Qt::ShiftModifier, 10, '1'},                          // Shift+1
        {Qt::Key_Exclam, Qt::ShiftModifier, 0, '1'},
        {Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, '2'},                        // Shift+2, Russian layout
        {0x042C, Qt::ControlModifier | Qt::ShiftModifier, 58, 'M'},             // Ь on the M key
        {0x042C, Qt::ControlModifier | Qt::ShiftModifier, 0, 'M'},
        {0x041F, Qt::ControlModifier, 42, 'G'},                                 // П on the G key
        {0x041F, Qt::ControlModifier, 0, 'G'},
        {0x0425, Qt::NoModifier, 34, 0xDB},                                     // Х on the [ key
        {Qt::Key_M, Qt::NoModifier, 58, 'M'},
        {Qt::Key_F5, Qt::NoModifier, 71, 0x74},
        {Qt::Key_Backtab, Qt::ShiftModifier, 23, 0x09},
        {Qt::Key_5, Qt::KeypadModifier, 84, 0x65},                              // keypad 5, Num Lock on
        {Qt::Key_Left, Qt::KeypadModifier, 83, 0x25},                           // keypad 4, Num Lock off
        {Qt::Key_unknown, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyRelease, c.qtKey, c.modifiers, c.scanCode, 0, 0);
        EXPECT_EQ(HotkeyVirtualKey(event), c.vk) << std::hex << c.qtKey << " code " << std::dec << c.scanCode;
    }
}

TEST_F(ShortcutsWindowTest, ShortcutsWorkUnderACyrillicLayoutAndWithShiftedDigits)
{
    g_userHotkeys = {UserKey(MVP_MAIN, 1047, '1', HOTKEY_SHIFT)};
    ASSERT_TRUE(SaveHotkeys());
    g_userHotkeys.clear();
    Open();
    window->OnSelectPage(1, 0);
    PumpPendingEvents(20, false);
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_MAIN);
    // Like Release, but with a native key code, which the plain QKeyEvent constructor leaves at 0.
    auto release = [&](int key, Qt::KeyboardModifiers modifiers, quint32 code) {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers, code, 0, 0);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
        PumpPendingEvents(50, false);
    };
    // Ctrl+Shift+M typed while the Russian layout is active.
    const BOOL before = window->m_bManufacturer;
    release(0x042C, Qt::ControlModifier | Qt::ShiftModifier, 58);
    EXPECT_NE(window->m_bManufacturer, before);
    // The same chord without a key code switches the mode back, so both ways of finding the key
    // lead to M.
    release(0x042C, Qt::ControlModifier | Qt::ShiftModifier, 0);
    EXPECT_EQ(window->m_bManufacturer, before);
    // Shift+1 arrives as "!" and clicks the button bound to it.
    release(Qt::Key_Exclam, Qt::ShiftModifier, 10);
    EXPECT_EQ(BlinkingControls(*page), 1);
    ASSERT_TRUE(WaitUntil([&]() { return BlinkingControls(*page) == 0; }));

    // The shortcut dialog's key control takes Shift+1 as the key 1 with Shift.
    HOTKEY record = UserKey(MVP_MAIN, 1048, 0, 0);
    // The dialog is never run; its key control is found and sent events directly.
    CSetHotkeyDlg dialog(record, window.get());
    auto* edit = dialog.findChild<CHotkeyEdit*>();
    ASSERT_NE(edit, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0, 0, QStringLiteral("!"));
    QCoreApplication::sendEvent(edit, &press);
    EXPECT_EQ(edit->VirtualKey(), '1');
    EXPECT_EQ(edit->Modifiers(), HOTKEY_SHIFT);
    // With key code 0 the control has only the letter to go by: П sits on the G key of the Russian
    // layout, so the answer is G.
    QKeyEvent cyrillic(QEvent::KeyPress, 0x041F, Qt::ControlModifier, 0, 0, 0, QString(QChar(0x043F)));
    QCoreApplication::sendEvent(edit, &cyrillic);
    EXPECT_EQ(edit->VirtualKey(), 'G');
}

}  // namespace
