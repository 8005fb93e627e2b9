/*
 * Turns key releases into posted window messages and lets the user bind keys to page buttons.
 * CHotkeyHook sees the application's events; DispatchHotkey looks a chord up in g_fixedHotkeys,
 * then in g_userHotkeys, and posts to the window given to InstallHotkeyHook. A user entry travels
 * as its index, from which ClickHotkeyControl finds the button to click. A right click leads
 * through RunHotkeyMenu and the dialog to CommitHotkey, which checks, stores and saves the record.
 * The tables, fonts and hook are globals without a lock, so all of it belongs on one thread.
 */
#include "workbench/Shortcuts.h"

#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/OwnerDrawn.h"
#include "framework/ui/Window.h"
#include "workbench/base/AppDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

// Filled during static initialisation, so InitFixedHotkeys must not depend on objects of other
// source files.
QList<HOTKEY> g_fixedHotkeys = InitFixedHotkeys();
// The order matters: a posted user shortcut names its entry by index, and searches take the first
// match.
QList<HOTKEY> g_userHotkeys;

namespace {

// One entry in the file: kind 1, page 1, control id 4, message, wParam and lParam 4 each, key 2
// and modifiers 2 bytes.
constexpr size_t kEntrySize = 22;
// Two signature bytes and a four-byte count.
constexpr size_t kHeaderSize = 6;
constexpr unsigned kStringTaken = 253;
constexpr unsigned kStringAdd = 254;
constexpr unsigned kStringChange = 255;
constexpr unsigned kStringRemove = 256;
constexpr int kBlinkMs = 100;
// At 100 ms a step the button changes between the larger and the normal font and is back in the
// underlined one after 600 ms.
constexpr int kBlinkSteps = 6;
constexpr UINT VK_NUMPAD0 = 0x60;

// A function left empty here means that the real menu or dialog runs.
HotkeyUiHooks g_uiHooks;

// The three fonts of shortcut buttons, made from the first such button met.
struct HotkeyFonts {
    bool made = false;
    QFont shortcut;
    QFont normal;
    QFont blink;
};
HotkeyFonts g_fonts;

// The first control given decides the fonts of all shortcut buttons, so it must still have its
// ordinary font at that moment.
void MakeFonts(const QWidget* control)
{
    if (g_fonts.made)
        return;
    g_fonts.made = true;
    g_fonts.normal = control->font();
    g_fonts.shortcut = g_fonts.normal;
    g_fonts.shortcut.setUnderline(true);
    g_fonts.blink = g_fonts.shortcut;
    // pixelSize() is -1 for a font sized in points, so the font grows in the unit it was set in: 9
    // points become 10.5.
    if (g_fonts.blink.pixelSize() > 0)
        g_fonts.blink.setPixelSize(g_fonts.blink.pixelSize() + 2);
    else
        g_fonts.blink.setPointSizeF(g_fonts.blink.pointSizeF() + 1.5);
}

void PutU16(QByteArray& bytes, uint16_t value)
{
    // Low byte first, whatever the machine's byte order: 0x1234 is written as 34 12.
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

void PutU32(QByteArray& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* p)
{
    // Read as unsigned bytes, since a plain char may be signed and a byte from 0x80 up would then
    // spread its sign over the higher bits.
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint16_t GetU16(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint16_t(u[0] | u[1] << 8);
}

// Buttons that take no shortcut: radio buttons and owner-drawn buttons.
bool TakesShortcut(const QWidget* button)
{
    // A null pointer gives false, as the first cast then yields null.
    return qobject_cast<const QAbstractButton*>(button) && !qobject_cast<const QRadioButton*>(button)
        && !dynamic_cast<const CMyButton*>(button);
}

CMirvaneBaseDlg* PageOf(QWidget* widget)
{
    // The search starts at the parent and returns the nearest enclosing page, or null for a widget
    // outside any page.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* page = dynamic_cast<CMirvaneBaseDlg*>(w))
            return page;
    }
    return nullptr;
}

// The blinking buttons of one page and their timer; a child of the page.
class CHotkeyBlinker : public QObject {
public:
    // Being a child of the page, the blinker is deleted with it, so m_page stays valid while the
    // timer can fire.
    explicit CHotkeyBlinker(CMirvaneBaseDlg* page) : QObject(page), m_page(page)
    {
        setObjectName(QStringLiteral("hotkeyBlinker"));
        m_timer.setInterval(kBlinkMs);
        connect(&m_timer, &QTimer::timeout, this, [this]() { Tick(); });
    }

    void Add(int controlId)
    {
        // Started for the first entry only; starting it again would delay the step of buttons
        // already blinking.
        if (m_entries.isEmpty())
            m_timer.start();
        m_entries.append({0, controlId});
    }
    int Count() const { return int(m_entries.size()); }

private:
    struct Entry {
        int step;
        int controlId;
    };

    void Tick()
    {
        // i advances only when an entry stays, because a removal moves the next entry into its
        // place.
        for (int i = 0; i < m_entries.size();) {
            Entry& entry = m_entries[i];
            // Looked up by id at every tick, so a control deleted while it blinks just loses its
            // entry.
            QWidget* control = GetDlgItem(m_page, entry.controlId);
            if (!control) {
                m_entries.removeAt(i);
                continue;
            }
            // Even steps show the larger font and odd ones the normal font. Without fonts made yet
            // the steps are still counted, and the entry ends on time.
            if (g_fonts.made)
                control->setFont(entry.step % 2 ? g_fonts.normal : g_fonts.blink);
            // At the sixth step the shortcut font replaces the normal one just set, so the button
            // never rests without its underline.
            if (++entry.step >= kBlinkSteps) {
                if (g_fonts.made)
                    control->setFont(g_fonts.shortcut);
                m_entries.removeAt(i);
                continue;
            }
            ++i;
        }
        if (m_entries.isEmpty())
            m_timer.stop();
    }

    CMirvaneBaseDlg* m_page;
    QTimer m_timer;
    QList<Entry> m_entries;
};

CHotkeyBlinker* BlinkerOf(const CMirvaneBaseDlg& page)
{
    // A dynamic_cast is used because CHotkeyBlinker has no Q_OBJECT macro, which qobject_cast
    // requires.
    for (QObject* child : page.children()) {
        if (auto* blinker = dynamic_cast<CHotkeyBlinker*>(child))
            return blinker;
    }
    return nullptr;
}

// The hook: key releases that reach a top-level window, right clicks on page buttons.
//
// A chord typed quickly often lets its modifier go first (Shift down, Tab down, Shift up, Tab
// up, milliseconds apart): the key's release then comes without the modifier. So the hook keeps
// the modifiers that were held when each key went down, and a release counts those held at its
// press as well as those held now. A key's entry lives from its press to its release; the table
// is emptied when the program loses the keyboard (a release may then go elsewhere).
class CHotkeyHook : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // isWindowType() is true for a QWindow, not for a QWidget. Qt gives a key to the window
        // first and then to the widgets, so testing the window alone sees it once instead of at
        // every widget it passes.
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A repeat could come after the modifier was let go and would overwrite what was held
            // at the real press.
            if (!key->isAutoRepeat()) {
                if (const uint16_t vk = HotkeyVirtualKey(*key))
                    m_heldAtPress[vk] = HotkeyModifiers(key->modifiers());
            }
            return false;
        }
        if (event->type() == QEvent::KeyRelease && watched->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Some platforms report a held key as a series of releases and presses; without this
            // test holding it would dispatch again and again.
            if (key->isAutoRepeat())
                return false;
            const uint16_t vk = HotkeyVirtualKey(*key);
            // For Shift+Tab the press stores HOTKEY_SHIFT. If Shift goes up first, Tab's release
            // brings 0, and 0 | HOTKEY_SHIFT still finds the entry. take() also removes the key,
            // and it runs before the dialog test so that no entry stays behind; a key without an
            // entry gives 0.
            const uint16_t modifiers = HotkeyModifiers(key->modifiers()) | m_heldAtPress.take(vk);
            // While a dialog, chooser, question or menu of the program is open, its keys are its
            // own: the key that the shortcut dialog takes is its answer, F1 behind a message
            // would switch the page under it, a user key would press a page's button.
            if (!HotkeysHeldByDialog())
                DispatchHotkey(vk, modifiers);
            return false;   // the release still reaches its window
        }
        if (event->type() == QEvent::ApplicationDeactivate) {
            m_heldAtPress.clear();
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = static_cast<QWidget*>(watched);
            // Other mouse buttons, and right clicks on widgets that are not buttons, go on as
            // usual.
            if (mouse->button() != Qt::RightButton || !qobject_cast<QAbstractButton*>(widget))
                return false;
            CMirvaneBaseDlg* page = PageOf(widget);
            // A shortcut record names its button by page and control id, so a button without an id
            // cannot have one.
            if (!page || GetDlgCtrlID(widget) == 0)
                return false;
            RunHotkeyMenu(*page, widget);
            return true;
        }
        return false;
    }

private:
    QHash<uint16_t, uint16_t> m_heldAtPress;   // virtual key -> modifiers held at its press
};

std::unique_ptr<CHotkeyHook> g_hook;
HWND g_hotkeyWindow = nullptr;   // where the hook posts; set while a main window exists
QPointer<QWidget> g_hotkeyWidget;   // that window (the program runs it modally)

}  // namespace

// ---- Tables --------------------------------------------------------------------------------------------

QList<HOTKEY> InitFixedHotkeys()
{
    // Fixed entries belong to no page or control: page 0 and controlId -1 are fillers, and
    // DispatchHotkey uses just the key, the modifiers and the message.
    auto fixed = [](uint16_t key, uint16_t modifiers, uint32_t message, uint32_t wParam, uint32_t lParam) {
        HOTKEY h;
        h.kind = HOTKEY::Fixed;
        h.page = 0;
        h.controlId = -1;
        h.message = message;
        h.wParam = wParam;
        h.lParam = lParam;
        h.virtualKey = key;
        h.modifiers = modifiers;
        return h;
    };
    QList<HOTKEY> table;
    table.append(fixed('M', HOTKEY_CONTROL | HOTKEY_SHIFT, WM_MV_TOGGLE_MANUFACTURER, 0, 0));
    table.append(fixed(VK_TAB, HOTKEY_SHIFT, WM_MV_NEXT_DEVICE, 0, 0));
    table.append(fixed(VK_TAB, HOTKEY_CONTROL, WM_MV_SELECT_PAGE, 0, 0));
    // F1 to F12 send wParam 1 and f as lParam, so F3 sends 2; Ctrl+Tab above uses the same message
    // with wParam 0.
    for (uint32_t f = 0; f < 12; ++f)
        table.append(fixed(uint16_t(VK_F1 + f), 0, WM_MV_SELECT_PAGE, 1, f));
    return table;
}

QString HOTKEY::GetKeyText() const
{
    // The modifiers appear in a fixed order however they were pressed: Shift and Ctrl with M read
    // "Ctrl + Shift + M".
    QString text;
    if (modifiers & HOTKEY_ALT)
        text += QStringLiteral("Alt + ");
    if (modifiers & HOTKEY_CONTROL)
        text += QStringLiteral("Ctrl + ");
    if (modifiers & HOTKEY_SHIFT)
        text += QStringLiteral("Shift + ");
    const uint16_t key = virtualKey;
    // The virtual keys of digits and capital letters equal their character codes, so the value
    // itself is the text.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return text + QChar(key);
    // F1 to F24 are 0x70 to 0x87: 0x72 - 0x6F gives F3.
    if (key >= 0x70 && key <= 0x87)
        return text + QStringLiteral("F%1").arg(key - 0x6F);
    switch (key) {
    case 0x0D: return text + QStringLiteral("Enter");
    case 0x08: return text + QStringLiteral("Backspace");
    case 0x1B: return text + QStringLiteral("Escape");
    case 0x20: return text + QStringLiteral("Space");
    case 0x23: return text + QStringLiteral("End");
    case 0x24: return text + QStringLiteral("Home");
    case 0x25: return text + QStringLiteral("Left");
    case 0x26: return text + QStringLiteral("Up");
    case 0x27: return text + QStringLiteral("Right");
    case 0x28: return text + QStringLiteral("Down");
    case 0x2D: return text + QStringLiteral("Insert");
    case 0x2E: return text + QStringLiteral("Delete");
    case 0x5B: return text + QStringLiteral("Win");
    case 0x09: return text + QStringLiteral("Tab");
    default: return text + QStringLiteral("Unknown");
    }
}

// A fixed key is taken on every page, whereas a user key is taken only within its own page, so one
// chord may press different buttons on different pages. A record already in the table counts as
// taken by itself; CommitHotkey works around that.
BOOL IsHotkeyFree(const HOTKEY& record)
{
    for (const HOTKEY& h : g_fixedHotkeys) {
        if (h.virtualKey == record.virtualKey && h.modifiers == record.modifiers)
            return FALSE;
    }
    for (const HOTKEY& h : g_userHotkeys) {
        if (h.kind == record.kind && h.page == record.page && h.virtualKey == record.virtualKey
            && h.modifiers == record.modifiers)
            return FALSE;
    }
    return TRUE;
}

// An entry is recognised by kind, page and control, not by its key, which is how a button keeps at
// most one shortcut when its chord changes.
int FindUserHotkey(const HOTKEY& record)
{
    for (int i = 0; i < g_userHotkeys.size(); ++i) {
        const HOTKEY& h = g_userHotkeys[i];
        if (h.kind == record.kind && h.page == record.page && h.controlId == record.controlId)
            return i;
    }
    return -1;
}

BOOL CommitHotkey(QWidget* owner, const HOTKEY& record)
{
    // Minus one for a button that has no shortcut yet.
    const int own = FindUserHotkey(record);
    // The record's own entry is about to be replaced: it does not make the key taken.
    QList<HOTKEY> others = g_userHotkeys;
    if (own >= 0)
        others.removeAt(own);
    // IsHotkeyFree reads the global table, so the table without the own entry stands in for the
    // length of that call. Otherwise confirming a button's unchanged Ctrl+S would be refused
    // because of the button itself. The full table is back before the message box opens.
    const QList<HOTKEY> kept = g_userHotkeys;
    g_userHotkeys = others;
    const bool free = IsHotkeyFree(record);
    g_userHotkeys = kept;
    if (!free) {
        AppMessageBox(owner, LoadStr(kStringTaken), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // Replacing in place keeps the indices of the other entries, which posted WM_MV_USER_HOTKEY
    // messages may still carry.
    if (own >= 0)
        g_userHotkeys[own] = record;
    else
        g_userHotkeys.append(record);
    // The result of the save is not passed on: TRUE means that the table has taken the record.
    SaveHotkeys();
    return TRUE;
}

// ---- File ----------------------------------------------------------------------------------------------

QString HotkeyFilePath()
{
    return g_strDataFolder + QStringLiteral("/hotkeys.dat");
}

BOOL LoadHotkeys()
{
    // Cleared before anything can fail, so FALSE leaves either an empty table or, after a short
    // file, the entries read up to there.
    g_userHotkeys.clear();
    QFile file(HotkeyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    const QByteArray bytes = file.readAll();
    // The length is tested first, so that the two signature bytes exist when they are read.
    if (bytes.size() < 2 || bytes[0] != 'V' || bytes[1] != '0' || size_t(bytes.size()) < kHeaderSize)
        return FALSE;
    // Entries are appended as they are read, so a damaged count allocates nothing: the
    // reading ends at the first entry the file does not hold.
    const int32_t count = int32_t(GetU32(bytes.constData() + 2));
    if (count < 0)
        return FALSE;
    for (int32_t i = 0; i < count; ++i) {
        // Entry 2 starts at 6 + 2 * 22 = 50 and needs a file of at least 72 bytes.
        const size_t at = kHeaderSize + size_t(i) * kEntrySize;
        if (at + kEntrySize > size_t(bytes.size()))
            return FALSE;   // a short entry: keep the ones read so far
        const char* p = bytes.constData() + at;
        HOTKEY h;
        // The offsets mirror the order in which SaveHotkeys appends the fields; a field added or
        // resized has to change there, here and in kEntrySize together.
        h.kind = uint8_t(p[0]);
        h.page = uint8_t(p[1]);
        h.controlId = int32_t(GetU32(p + 2));
        h.message = GetU32(p + 6);
        h.wParam = GetU32(p + 10);
        h.lParam = GetU32(p + 14);
        h.virtualKey = GetU16(p + 18);
        h.modifiers = GetU16(p + 20);
        g_userHotkeys.append(h);
    }
    return TRUE;
}

BOOL SaveHotkeys()
{
    // The whole file is built in memory and handed to ReplaceKeptFile at once; two entries make 6
    // + 44 = 50 bytes.
    QByteArray bytes;
    bytes.append('V');
    bytes.append('0');
    PutU32(bytes, uint32_t(g_userHotkeys.size()));
    for (const HOTKEY& h : g_userHotkeys) {
        bytes.append(char(h.kind));
        bytes.append(char(h.page));
        PutU32(bytes, uint32_t(h.controlId));
        PutU32(bytes, h.message);
        PutU32(bytes, h.wParam);
        PutU32(bytes, h.lParam);
        PutU16(bytes, h.virtualKey);
        PutU16(bytes, h.modifiers);
    }
    return ReplaceKeptFile(HotkeyFilePath(), bytes) ? TRUE : FALSE;
}

// ---- Keys and the hook -----------------------------------------------------------------------------

namespace {

// The virtual keys of the punctuation keys, named by their US-layout characters.
constexpr uint16_t VK_OEM_1 = 0xBA;        // ;
constexpr uint16_t VK_OEM_PLUS = 0xBB;     // =
constexpr uint16_t VK_OEM_COMMA = 0xBC;
constexpr uint16_t VK_OEM_MINUS = 0xBD;
constexpr uint16_t VK_OEM_PERIOD = 0xBE;
constexpr uint16_t VK_OEM_2 = 0xBF;        // /
constexpr uint16_t VK_OEM_3 = 0xC0;        // `
constexpr uint16_t VK_OEM_4 = 0xDB;        // [
constexpr uint16_t VK_OEM_5 = 0xDC;        // backslash
constexpr uint16_t VK_OEM_6 = 0xDD;        // ]
constexpr uint16_t VK_OEM_7 = 0xDE;        // '
constexpr uint16_t VK_MULTIPLY = 0x6A;
constexpr uint16_t VK_ADD = 0x6B;
constexpr uint16_t VK_SUBTRACT = 0x6D;
constexpr uint16_t VK_DIVIDE = 0x6F;

// The keys of the main block by X11 key code (the kernel's key code + 8), as a US layout
// names them, so that a shortcut is one physical key whatever layout is active. Keys left out
// (the keypad's digits among them, whose meaning follows Num Lock) are taken from Qt's key.
struct X11Key {
    quint32 code;
    uint16_t vk;
};
constexpr X11Key kX11Keys[] = {
    {9, VK_ESCAPE}, {10, '1'}, {11, '2'}, {12, '3'}, {13, '4'}, {14, '5'}, {15, '6'}, {16, '7'}, {17, '8'},
    {18, '9'}, {19, '0'}, {20, VK_OEM_MINUS}, {21, VK_OEM_PLUS}, {22, VK_BACK}, {23, VK_TAB},
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'}, {33, 'P'},
    {34, VK_OEM_4}, {35, VK_OEM_6}, {36, VK_RETURN},
    {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'}, {46, 'L'},
    {47, VK_OEM_1}, {48, VK_OEM_7}, {49, VK_OEM_3}, {51, VK_OEM_5},
    {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
    {59, VK_OEM_COMMA}, {60, VK_OEM_PERIOD}, {61, VK_OEM_2}, {63, VK_MULTIPLY}, {65, VK_SPACE},
    {67, VK_F1}, {68, VK_F1 + 1}, {69, VK_F1 + 2}, {70, VK_F1 + 3}, {71, VK_F1 + 4}, {72, VK_F1 + 5},
    {73, VK_F1 + 6}, {74, VK_F1 + 7}, {75, VK_F1 + 8}, {76, VK_F1 + 9}, {82, VK_SUBTRACT}, {86, VK_ADD},
    {95, VK_F1 + 10}, {96, VK_F1 + 11}, {104, VK_RETURN}, {106, VK_DIVIDE},
    {110, VK_HOME}, {111, VK_UP}, {112, VK_PRIOR}, {113, VK_LEFT}, {114, VK_RIGHT}, {115, VK_END},
    {116, VK_DOWN}, {117, VK_NEXT}, {118, VK_INSERT}, {119, VK_DELETE},
};

uint16_t VirtualKeyOfX11Code(quint32 code)
{
    for (const X11Key& key : kX11Keys) {
        if (key.code == code)
            return key.vk;
    }
    // Zero means no key of the table, which includes the code 0 of an event that carries none; the
    // caller then falls back on Qt's key.
    return 0;
}

// Where no key code comes with the event (the offscreen platform, a synthesised event), the
// character keys that another layout or Shift renames are put back on their key: the shifted
// digits of the US layout and the letters of the Russian ЙЦУКЕН layout.
struct LayoutKey {
    int qtKey;
    uint16_t vk;
};
// Qt reports a Cyrillic letter key as the code of its capital letter: 0x0419 is Й, which sits
// where the US layout has Q.
constexpr LayoutKey kLayoutKeys[] = {
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
    {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Equal, VK_OEM_PLUS}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_Backslash, VK_OEM_5}, {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},
    {0x0419, 'Q'}, {0x0426, 'W'}, {0x0423, 'E'}, {0x041A, 'R'}, {0x0415, 'T'}, {0x041D, 'Y'}, {0x0413, 'U'},
    {0x0428, 'I'}, {0x0429, 'O'}, {0x0417, 'P'}, {0x0425, VK_OEM_4}, {0x042A, VK_OEM_6},
    {0x0424, 'A'}, {0x042B, 'S'}, {0x0412, 'D'}, {0x0410, 'F'}, {0x041F, 'G'}, {0x0420, 'H'}, {0x041E, 'J'},
    {0x041B, 'K'}, {0x0414, 'L'}, {0x0416, VK_OEM_1}, {0x042D, VK_OEM_7},
    {0x042F, 'Z'}, {0x0427, 'X'}, {0x0421, 'C'}, {0x041C, 'V'}, {0x0418, 'B'}, {0x0422, 'N'}, {0x042C, 'M'},
    {0x0411, VK_OEM_COMMA}, {0x042E, VK_OEM_PERIOD}, {0x0401, VK_OEM_3},
};

}  // namespace

uint16_t HotkeyVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Tested first, because Qt gives the same key value for both rows of digits: a keypad 5
    // becomes 0x60 + 5 = 0x65, apart from the 5 of the main row.
    if ((modifiers & Qt::KeypadModifier) && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return uint16_t(VK_NUMPAD0 + UINT(qtKey - Qt::Key_0));
    if (const UINT vk = VirtualKeyFromQtKey(qtKey))
        return uint16_t(vk);
    // Reached only by keys that VirtualKeyFromQtKey does not know; a key missing here too gives 0,
    // which callers treat as no key.
    for (const LayoutKey& key : kLayoutKeys) {
        if (key.qtKey == qtKey)
            return key.vk;
    }
    return 0;
}

uint16_t HotkeyVirtualKey(const QKeyEvent& event)
{
    // The physical key is preferred: key code 24 gives 'Q' under a Russian layout as well. Keypad
    // events skip the table, since it goes by position and knows nothing of Num Lock.
    if (!(event.modifiers() & Qt::KeypadModifier)) {
        if (const uint16_t vk = VirtualKeyOfX11Code(event.nativeScanCode()))
            return vk;
    }
    return HotkeyVirtualKey(event.key(), event.modifiers());
}

uint16_t HotkeyModifiers(Qt::KeyboardModifiers modifiers)
{
    // Meta and the keypad flag do not enter the mask, so a chord pressed with Meta held matches
    // like the same chord without it.
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= HOTKEY_SHIFT;
    if (modifiers & Qt::AltModifier)
        mask |= HOTKEY_ALT;
    if (modifiers & Qt::ControlModifier)
        mask |= HOTKEY_CONTROL;
    return mask;
}

bool DispatchHotkey(uint16_t virtualKey, uint16_t modifiers)
{
    if (!g_hotkeyWindow || virtualKey == 0)
        return false;
    // The fixed table goes first and wins over a user entry with the same chord. The modifiers
    // must match exactly, so Ctrl+M does not trigger the entry for Ctrl+Shift+M.
    for (const HOTKEY& h : g_fixedHotkeys) {
        if (h.virtualKey == virtualKey && h.modifiers == modifiers) {
            // Posted, not sent: the action runs after the key event has been dealt with.
            PostMessage(g_hotkeyWindow, h.message, h.wParam, h.lParam);
            return true;
        }
    }
    for (int i = 0; i < g_userHotkeys.size(); ++i) {
        const HOTKEY& h = g_userHotkeys[i];
        if (h.virtualKey == virtualKey && h.modifiers == modifiers) {
            // The index is that of the first entry with the chord, whatever its page;
            // ClickHotkeyControl turns it into the button of the page it is given.
            PostMessage(g_hotkeyWindow, WM_MV_USER_HOTKEY, WPARAM(i), 0);
            return true;
        }
    }
    return false;
}

bool HotkeysHeldByDialog()
{
    // An open popup is not reported as the active modal widget, so it needs a test of its own.
    if (QApplication::activePopupWidget())
        return true;
    const QWidget* modal = QApplication::activeModalWidget();
    // The main window is itself modal and would otherwise block its own shortcuts for as long as
    // it runs.
    return modal && modal != g_hotkeyWidget.data();
}

void InstallHotkeyHook(HWND window, QWidget* widget)
{
    // Set even when the hook already exists: a later window takes the messages over while the one
    // filter stays installed.
    g_hotkeyWindow = window;
    g_hotkeyWidget = widget;
    if (g_hook || !qApp)
        return;
    g_hook = std::make_unique<CHotkeyHook>();
    qApp->installEventFilter(g_hook.get());
}

void RemoveHotkeyHook(HWND window)
{
    // A newer window has installed it for itself since.
    if (g_hotkeyWindow != window)
        return;
    // Without a window DispatchHotkey posts nothing.
    g_hotkeyWindow = nullptr;
    g_hotkeyWidget = nullptr;
    if (!g_hook)
        return;
    // The hook may be removed after the application object has gone, and qApp is null then.
    if (qApp)
        qApp->removeEventFilter(g_hook.get());
    g_hook.reset();
}

// ---- Pages ---------------------------------------------------------------------------------------------

BOOL ClickHotkeyControl(CMirvaneBaseDlg& page, int index)
{
    // The index comes from a posted message, and the table may have become shorter since.
    if (index < 0 || index >= g_userHotkeys.size())
        return FALSE;
    const HOTKEY entry = g_userHotkeys[index];
    int target = -1;
    // Say Ctrl+S is entry 0 for control 40 of page 1 and entry 4 for control 55 of page 3. Index 0
    // arrives in both cases; on page 3 the pages differ, and the loop finds control 55 by the
    // chord.
    if (entry.page == page.m_nPageIndex) {
        target = entry.controlId;
    } else {
        for (const HOTKEY& h : g_userHotkeys) {
            if (h.page == page.m_nPageIndex && h.virtualKey == entry.virtualKey && h.modifiers == entry.modifiers) {
                target = h.controlId;
                break;
            }
        }
        // TRUE although nothing is clicked: the index was valid, this page just has no button for
        // the chord. FALSE is kept for an index outside the table.
        if (target < 0)
            return TRUE;
    }
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(&page, target));
    // A button the user could not click is not clicked by key either; isEnabled() is also false
    // when the page around it is disabled.
    if (!button || button->isHidden() || !button->isEnabled())
        return TRUE;
    // Emitting clicked() alone does not toggle a check box as a mouse click would, so its state is
    // changed first.
    if (qobject_cast<QCheckBox*>(button))
        button->setChecked(!button->isChecked());
    // The click arrives as a posted command, after the key's own handling.
    QPointer<QAbstractButton> guarded(button);
    // With the button as the timer's context the call is dropped if the button is destroyed before
    // it runs.
    QTimer::singleShot(0, button, [guarded]() {
        if (guarded)
            emit guarded->clicked(guarded->isChecked());
    });
    CHotkeyBlinker* blinker = BlinkerOf(page);
    if (!blinker)
        blinker = new CHotkeyBlinker(&page);
    blinker->Add(target);
    return TRUE;
}

// Counts blink entries, so a button triggered twice in quick succession counts twice until the
// first run ends.
int BlinkingControls(const CMirvaneBaseDlg& page)
{
    const CHotkeyBlinker* blinker = BlinkerOf(page);
    return blinker ? blinker->Count() : 0;
}

// Marks the buttons that have an entry and leaves the others alone; a button that loses its
// shortcut is reset by RunHotkeyMenu.
void UpdateHotkeyTooltips(CMirvaneBaseDlg& page)
{
    for (const HOTKEY& h : g_userHotkeys) {
        if (h.page != page.m_nPageIndex)
            continue;
        QWidget* control = GetDlgItem(&page, h.controlId);
        if (!control)
            continue;
        // Must come before setFont: made afterwards, the normal font would be copied from an
        // underlined one.
        MakeFonts(control);
        control->setFont(g_fonts.shortcut);
        SetPlainToolTip(control, h.GetKeyText());
    }
}

void SetHotkeyUiHooks(const HotkeyUiHooks& hooks)
{
    g_uiHooks = hooks;
}

// False means only that this button takes no shortcut; a menu closed without a choice still
// returns true.
bool RunHotkeyMenu(CMirvaneBaseDlg& page, QWidget* button)
{
    if (!TakesShortcut(button))
        return false;
    HOTKEY record;
    record.kind = HOTKEY::User;
    record.page = uint8_t(page.m_nPageIndex);
    record.controlId = GetDlgCtrlID(button);
    const int existing = FindUserHotkey(record);
    // Starting from the stored entry shows its present chord in the menu and the dialog.
    if (existing >= 0)
        record = g_userHotkeys[existing];

    QStringList items;
    if (existing < 0) {
        items << LoadStrUtf8(kStringAdd);
    } else {
        items << QStringLiteral("%1 (%2)").arg(LoadStrUtf8(kStringChange), record.GetKeyText());
        items << LoadStrUtf8(kStringRemove);
    }
    // 1 is the first item, add or change; 2 is remove; 0 is no choice. A menu hook has to answer
    // with the same numbers.
    int choice = 0;
    if (g_uiHooks.menu) {
        choice = g_uiHooks.menu(button, items);
    } else {
        QMenu menu(button);
        QAction* first = menu.addAction(items[0]);
        QAction* second = nullptr;
        if (items.size() > 1) {
            menu.addSeparator();
            second = menu.addAction(items[1]);
        }
        QAction* chosen = menu.exec(QCursor::pos());
        // A dismissed menu returns null, and second is null when there is one item; without the
        // test of chosen the two would compare equal and give 2.
        choice = chosen == first ? 1 : (chosen && chosen == second ? 2 : 0);
    }
    // The page of a reader that left while the menu was open is going: its choice is void.
    if (!page.ReaderThere())
        return true;

    if (choice == 1) {
        // Nothing below stores the record. The dialog's accept() does so through CommitHotkey, and
        // an editHotkey hook has to store it likewise before it returns true.
        bool confirmed = false;
        if (g_uiHooks.editHotkey) {
            confirmed = g_uiHooks.editHotkey(&page, record);
        } else {
            CSetHotkeyDlg dialog(record, &page);
            confirmed = dialog.exec() == QDialog::Accepted;
        }
        if (confirmed)
            UpdateHotkeyTooltips(page);
    } else if (choice == 2 && existing >= 0) {
        if (g_fonts.made)
            button->setFont(g_fonts.normal);
        button->setToolTip(QString());
        // Later entries move down by one, so an index obtained before this no longer names the
        // same entry.
        g_userHotkeys.removeAt(existing);
        SaveHotkeys();
        UpdateHotkeyTooltips(page);
    }
    return true;
}

// ---- The shortcut dialog -----------------------------------------------------------------------------

CHotkeyEdit::CHotkeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // The text only displays the chord; it is set by SetHotkey and not typed.
    setReadOnly(true);
}

void CHotkeyEdit::SetHotkey(uint16_t virtualKey, uint16_t modifiers)
{
    m_key = virtualKey;
    m_modifiers = modifiers;
    HOTKEY shown;
    shown.virtualKey = virtualKey;
    shown.modifiers = modifiers;
    // A key of 0 shows an empty field instead of "Unknown".
    setText(virtualKey ? shown.GetKeyText() : QString());
}

bool CHotkeyEdit::event(QEvent* event)
{
    // Tab and Shift+Tab are keys to take, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        // The press does not pass through QLineEdit::event or on to the dialog, so Enter and
        // Escape too are taken as shortcuts instead of confirming or closing it.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void CHotkeyEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // A modifier by itself is not a chord; it is read from the event of the key that follows.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
        return;
    const uint16_t vk = HotkeyVirtualKey(*event);
    // A key without a virtual key leaves the chord shown before as it is.
    if (vk == 0)
        return;
    uint16_t modifiers = HotkeyModifiers(event->modifiers());
    // All three modifiers together are reduced to Ctrl: Ctrl+Alt+Shift+K is kept as Ctrl+K.
    if (modifiers == (HOTKEY_SHIFT | HOTKEY_CONTROL | HOTKEY_ALT))
        modifiers = HOTKEY_CONTROL;
    SetHotkey(vk, modifiers);
}

CSetHotkeyDlg::CSetHotkeyDlg(HOTKEY& record, QWidget* parent) : QDialog(parent), m_record(record)
{
    setWindowTitle(QStringLiteral("Горячая клавиша"));
    auto* layout = new QVBoxLayout(this);
    m_edit = new CHotkeyEdit(this);
    SetDlgCtrlID(m_edit, 1336);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), 1);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), 2);
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetHotkeyDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetHotkeyDlg::reject);
    if (record.virtualKey)
        m_edit->SetHotkey(record.virtualKey, record.modifiers);
    m_edit->setFocus();
    // The size hint follows the contents and knows nothing of the title, which could be cut off in
    // so small a dialog.
    setMinimumWidth(std::max(sizeHint().width(), WindowTitleWidth(this)));
}

void CSetHotkeyDlg::accept()
{
    // The chord is tried on a copy: when CommitHotkey refuses it, m_record is unchanged and the
    // dialog stays open for another key.
    HOTKEY candidate = m_record;
    candidate.virtualKey = m_edit->VirtualKey();
    candidate.modifiers = m_edit->Modifiers();
    if (!CommitHotkey(this, candidate))
        return;
    m_record = candidate;
    QDialog::accept();
}
