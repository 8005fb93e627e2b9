/*
 * Keeps dialog templates and one icon as constant tables and finds them by number. Style constants
 * are combined into item rows, the rows form one array per dialog, and kDialogs ties each array to
 * its dialog's id, caption, style and size. A caller first looks up the dialog, then looks up a
 * control within the dialog it got. The lookups hand out pointers and spans into static storage,
 * so nothing is copied and nothing has to be freed.
 */
#include "resources/DialogTemplates.h"

namespace {

// Window and control style bits as the resources spell them.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
// The same bit as WS_MAXIMIZEBOX below: on a control it means a tab stop, on a top-level window
// the maximize box. Code that tests it must know which of the two it looks at.
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_BORDER = 0x00800000;
// Contains the WS_BORDER bit, so a test for a caption has to compare both bits; a plain non-zero
// test would also hold for a control that only has a border.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_POPUP = 0x80000000;
// The low 16 bits mean something else for each window class: 0x40 is DS_SETFONT on a dialog and
// ES_AUTOVSCROLL on an edit control. They can be read only together with the class name.
constexpr uint32_t DS_SETFONT = 0x00000040;
constexpr uint32_t DS_CONTROL = 0x00000400;
constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr uint32_t CBS_SORT = 0x0100;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t SS_LEFT = 0x0000;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Without WS_VISIBLE the control starts out hidden, until code shows it.
constexpr uint32_t kHidden = WS_CHILD;
// Comes to 0x50A10844.
constexpr uint32_t kRichEdit = kChild | WS_TABSTOP | WS_VSCROLL | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;

// 900: the main window.
constexpr RESOURCE_DIALOG_ITEM kMainItems[] = {
    {1013, "CGridCtrl", "", kChild | WS_TABSTOP | WS_BORDER, 2, 4, 127, 398},
    {1041, "SysTabControl32", "", kChild | WS_TABSTOP, 134, 4, 694, 14},
    {1042, "STATIC", "", kHidden | SS_LEFT, 134, 17, 694, 387},
    {1275, "STATIC", "Static", kHidden | SS_LEFT, 134, 411, 694, 76},
    {1278, "msctls_progress32", "", kHidden, 135, 405, 693, 6},
    {-1, "STATIC", "Language", kChild | SS_LEFT, 9, 412, 36, 8},
    {1018, "COMBOBOX", "", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 48, 409, 80, 98},
    {1395, "msctls_progress32", "", kHidden, 12, 432, 114, 19},
};

// 166: the per-reader log pane, a child dialog that its rich edit fills.
constexpr RESOURCE_DIALOG_ITEM kLogPaneItems[] = {
    {1290, "RICHEDIT50W", "", kRichEdit, 0, 0, 694, 76},
};

// 162: the information window of group operations.
constexpr RESOURCE_DIALOG_ITEM kGroupInfoItems[] = {
    {1290, "RICHEDIT50W", "", kRichEdit, 10, 5, 456, 137},
};

// The chart's small dialogs.
constexpr uint32_t kChartDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
// A button's kind is a number in the low four bits, not a set of flags: 0x3 includes the bit of
// BS_DEFPUSHBUTTON, so the kind has to be masked out and compared as a whole.
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t ES_AUTOHSCROLL = 0x80;
constexpr uint32_t ES_NUMBER = 0x2000;
constexpr uint32_t CBS_OWNERDRAWFIXED = 0x10;
constexpr uint32_t CBS_HASSTRINGS = 0x200;
constexpr uint32_t UDS_ARROWKEYS = 0x20;
constexpr uint32_t LVS_REPORT = 0x1;
constexpr uint32_t LVS_OWNERDRAWFIXED = 0x400;
constexpr uint32_t kTab = WS_TABSTOP;
constexpr uint32_t kDefault = BS_DEFPUSHBUTTON;
constexpr uint32_t kCheck = BS_AUTOCHECKBOX;
constexpr uint32_t kAutoScroll = ES_AUTOHSCROLL;
constexpr uint32_t kNumber = ES_NUMBER;
// Comes to 0x213; the low 0x3 is again a kind and not two flags.
constexpr uint32_t kDropList = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
constexpr uint32_t kArrows = UDS_ARROWKEYS;
constexpr uint32_t kReport = LVS_REPORT | LVS_OWNERDRAWFIXED;

// "Введите имя": the general text input.
constexpr RESOURCE_DIALOG_ITEM kInputName[] = {
    {1, "BUTTON", "OK", kChild | kTab | kDefault, 11, 44, 50, 14},
    {2, "BUTTON", "Cancel", kChild | kTab, 78, 44, 50, 14},
    {1064, "EDIT", "", kChild | kTab | kAutoScroll, 11, 8, 116, 16},
    {1001, "BUTTON", "Check1", WS_CHILD | kTab | kCheck, 11, 30, 109, 10},
};

// "Выберите фильтр". The places of the buttons and the labels are ours.
constexpr RESOURCE_DIALOG_ITEM kSelectFilter[] = {
    {1, "CMyButton", "OK", kChild | kTab, 38, 78, 50, 14},
    {2, "CMyButton", "Cancel", kChild | kTab, 106, 78, 50, 14},
    {-1, "STATIC", "Тип", kChild, 12, 8, 60, 8},
    {1056, "CMyComboBox", "", kChild | kTab | kDropList, 12, 19, 172, 57},
    {1260, "STATIC", "Шаг", kChild, 12, 54, 38, 8},
    {1057, "EDIT", "", kChild | kTab | kAutoScroll, 51, 52, 45, 12},
    {1067, "CSpinStep", "Spin1", kChild | kArrows, 97, 52, 11, 11},
    {1159, "STATIC", "Окно", kChild, 112, 53, 22, 8},
    {1058, "EDIT", "", kChild | kTab | kNumber, 135, 51, 45, 12},
};

// "Тип точки". The places of the buttons are ours.
constexpr RESOURCE_DIALOG_ITEM kPointType[] = {
    {1, "BUTTON", "OK", kChild | kTab | kDefault, 30, 134, 50, 14},
    {2, "BUTTON", "Cancel", kChild | kTab, 106, 134, 50, 14},
    {1143, "SysListView32", "List2", kChild | kTab | kReport, 19, 19, 145, 94},
};

// Rows that end at the item array leave fontName null and pointSize 0, which selects the program's
// dialog font. Every row has DS_SETFONT set, so fontName and not that bit tells whether a template
// has a font of its own.
constexpr RESOURCE_DIALOG kDialogs[] = {
    {900, "Mirvane 1.4.001",
     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN | DS_SETFONT,
     838, 496, kMainItems},
    {166, "", WS_CHILD | DS_CONTROL | DS_SETFONT, 694, 76, kLogPaneItems},
    {162, "Информация", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, 476, 147, kGroupInfoItems},
    {152, "Введите имя", kChartDialog, 137, 63, kInputName, "MS Sans Serif", 8},
    {146, "Выберите фильтр", kChartDialog, 195, 100, kSelectFilter, "MS Sans Serif", 8},
    {181, "Тип точки", kChartDialog, 186, 162, kPointType, "MS Sans Serif", 8},
};

// 284: the program's icon, a detector lying on its dock.
constexpr const char* kIcon284[] = {
#include "resources/Icon284.xpm.inc"
};

}  // namespace

const RESOURCE_DIALOG* ResourceDialog(int id)
{
    // The loop variable has to be a reference: the address returned is that of the table's row,
    // and a copy's address would dangle.
    for (const RESOURCE_DIALOG& dialog : kDialogs) {
        if (dialog.id == id)
            return &dialog;
    }
    return nullptr;
}

// Control ids are unique only within a dialog (1290 is in both 166 and 162), hence the template as
// a parameter. The first match wins; labels without an id of their own carry -1, so they are not
// meant to be looked up.
const RESOURCE_DIALOG_ITEM* ResourceDialogItem(const RESOURCE_DIALOG& dialog, int id)
{
    for (const RESOURCE_DIALOG_ITEM& item : dialog.items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

std::span<const char* const> ResourceIconXpm(int id)
{
    if (id == 284)
        return kIcon284;
    // An empty span has no first line, so the caller has to test for it before reading the image.
    return {};
}
