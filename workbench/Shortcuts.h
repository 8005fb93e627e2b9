#pragma once
// Keyboard shortcuts of the workbench.
//
// Fixed shortcuts (Ctrl+Shift+M, Shift+Tab, Ctrl+Tab, F1 … F12) post their message to the main
// window. User shortcuts bind a key to a button of a page: a right click on the button offers
// to add, change or remove its shortcut; pressing the key clicks that button on the current
// page of the selected reader, and the button blinks. User shortcuts are kept in the file
// "hotkeys.dat" of the data folder:
//   'V' '0', int32 count N, then N entries of 22 bytes: kind (1), page (1), control id (int32),
//   message, wParam, lParam (uint32 each), virtual key (uint16), modifiers (uint16);
//   little-endian, no padding; only user entries are stored.
//
// The hook is an application event filter installed by the main window's initialisation and
// removed by its destructor. It watches the key releases that reach a top-level window (once
// per key, before the widgets see them) and does not swallow them; a release counts the
// modifiers held at the key's press too, so that a chord whose modifier goes up first counts.
// It also takes right-button releases on page buttons for the shortcut menu.
//
// Threads: user-interface thread only. The two tables live until the program exits.

#include "workbench/base/MirvaneBaseDlg.h"

#include <QDialog>
#include <QFont>
#include <QList>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QKeyEvent;

// The messages the shortcuts post to the main window.
constexpr UINT WM_MV_TOGGLE_MANUFACTURER = WM_USER + 14;  // 0x40E
constexpr UINT WM_MV_SELECT_PAGE = WM_USER + 17;          // 0x411
constexpr UINT WM_MV_NEXT_DEVICE = WM_USER + 18;          // 0x412
constexpr UINT WM_MV_USER_HOTKEY = WM_USER + 19;          // 0x413

// Modifier bits of HOTKEY::modifiers.
constexpr uint16_t HOTKEY_SHIFT = 1;
constexpr uint16_t HOTKEY_CONTROL = 2;
constexpr uint16_t HOTKEY_ALT = 4;

struct HOTKEY {
    static constexpr uint8_t Fixed = 0;
    static constexpr uint8_t User = 1;

    uint8_t kind = User;
    uint8_t page = 0;            // MV_PAGE of a user shortcut; 0 in fixed entries
    int32_t controlId = -1;      // the button a user shortcut clicks; -1 in fixed entries
    uint32_t message = 0;        // what a fixed shortcut posts to the main window
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    uint16_t virtualKey = 0;
    uint16_t modifiers = 0;

    // "Alt + ", "Ctrl + ", "Shift + " as set, then the key's name ("Unknown" for keys without
    // one, among them the numeric keypad's).
    QString GetKeyText() const;
    bool operator==(const HOTKEY&) const = default;
};

// The fixed table (built before main) and the user table.
extern QList<HOTKEY> g_fixedHotkeys;
extern QList<HOTKEY> g_userHotkeys;
QList<HOTKEY> InitFixedHotkeys();

// g_strDataFolder + "/hotkeys.dat".
QString HotkeyFilePath();
// Reads the user table from the file. FALSE (and an empty table) when the file does not open,
// its tag or version is not 'V' '0', or the count cannot be read or is more than the file
// holds; FALSE with the entries read so far when an entry is short.
BOOL LoadHotkeys();
// Writes the whole user table; TRUE only when the file was written completely.
BOOL SaveHotkeys();

// FALSE when a fixed entry has the same key and modifiers, or a user entry the same kind,
// page, key and modifiers.
BOOL IsHotkeyFree(const HOTKEY& record);
// The index of the first user entry with the same kind, page and control id; -1 when none.
int FindUserHotkey(const HOTKEY& record);
// The shortcut dialog's OK: refuses (string 253 in a message box, FALSE) a key that is not
// free — the record's own entry, which it replaces, does not count — otherwise overwrites the
// record's entry or appends it, and saves the table.
BOOL CommitHotkey(QWidget* owner, const HOTKEY& record);

// The virtual key of a key event: the physical key as a US layout names it, so Shift+1 is
// '1' with Shift and a Cyrillic letter is the Latin letter of its key. It comes from the X11
// key code (QKeyEvent::nativeScanCode) where the platform gives one, else from Qt's key (the
// overload below). 0 for keys without a virtual key.
uint16_t HotkeyVirtualKey(const QKeyEvent& event);
// The virtual key of a Qt key and its modifiers: keypad digits are the keypad's own keys, the
// shifted digits of the US layout and the Russian layout's letters are put back on their keys.
uint16_t HotkeyVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);
uint16_t HotkeyModifiers(Qt::KeyboardModifiers modifiers);

// A modal dialog, chooser or question other than the shortcuts' window, or a menu, is open:
// the shortcuts and the page keys are its keys then, and act only inside it.
bool HotkeysHeldByDialog();

// What the hook does with a released key: the fixed entry's message, or WM_MV_USER_HOTKEY with
// the user entry's index, posted to the window the hook was installed for. False when no entry
// matches (or no hook is installed).
bool DispatchHotkey(uint16_t virtualKey, uint16_t modifiers);

// Installs the application's hook for a window (the main window's initialisation), which
// receives the messages of the shortcuts; removes it again (the window's destructor) when it
// is still that window's, not a newer one's. The widget is that window: it may itself run
// modally.
void InstallHotkeyHook(HWND window, QWidget* widget = nullptr);
void RemoveHotkeyHook(HWND window);

// The user entry `index` on a page: the entry's own button when it was made on this page,
// otherwise the button bound on this page to the same key; toggles a check box, clicks the
// button (posted) and lets it blink. FALSE only for an index outside the user table.
BOOL ClickHotkeyControl(CMirvaneBaseDlg& page, int index);
// Gives every button of the page that has a shortcut the shortcut font and its key text as tip.
void UpdateHotkeyTooltips(CMirvaneBaseDlg& page);
// The number of buttons of the page that are blinking.
int BlinkingControls(const CMirvaneBaseDlg& page);

// The shortcut menu and dialog of a button's right click, replaceable so that tests answer
// them without a window. menu: the chosen item (1, 2) or 0. editHotkey: runs the dialog on the
// record; true when it was confirmed (and committed).
struct HotkeyUiHooks {
    std::function<int(QWidget* button, const QStringList& items)> menu;
    std::function<bool(QWidget* owner, HOTKEY& record)> editHotkey;
};
void SetHotkeyUiHooks(const HotkeyUiHooks& hooks);
// The right click on a page's button: false when the button takes no shortcuts (radio buttons
// and owner-drawn buttons), else the menu and its action (none when the page's reader was
// removed while the menu was open), true.
bool RunHotkeyMenu(CMirvaneBaseDlg& page, QWidget* button);

// The key field of the shortcut dialog: takes the next key with its modifiers. Shift+Ctrl+Alt
// becomes Ctrl.
class CHotkeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CHotkeyEdit(QWidget* parent = nullptr);
    void SetHotkey(uint16_t virtualKey, uint16_t modifiers);
    uint16_t VirtualKey() const { return m_key; }
    uint16_t Modifiers() const { return m_modifiers; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    uint16_t m_key = 0;
    uint16_t m_modifiers = 0;
};

// The shortcut dialog (template 233 "Горячая клавиша": OK 1, Cancel 2, key field 1336).
class CSetHotkeyDlg : public QDialog {
    Q_OBJECT
public:
    CSetHotkeyDlg(HOTKEY& record, QWidget* parent);
    void accept() override;

private:
    HOTKEY& m_record;
    CHotkeyEdit* m_edit;
};
