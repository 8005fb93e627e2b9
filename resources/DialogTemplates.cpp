#include "resources/DialogTemplates.h"

namespace {

// Window and control style bits as the resources spell them.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t DS_SETFONT = 0x00000040;
constexpr uint32_t DS_CONTROL = 0x00000400;
constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
constexpr uint32_t CBS_SORT = 0x0100;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t SS_LEFT = 0x0000;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kHidden = WS_CHILD;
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

constexpr RESOURCE_DIALOG kDialogs[] = {
    {900, "Mirvane 1.4.001",
     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN | DS_SETFONT,
     838, 496, kMainItems},
    {166, "", WS_CHILD | DS_CONTROL | DS_SETFONT, 694, 76, kLogPaneItems},
    {162, "Информация", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, 476, 147, kGroupInfoItems},
};

// 284: the program's icon, a detector lying on its dock.
constexpr const char* kIcon284[] = {
#include "resources/Icon284.xpm.inc"
};

}  // namespace

const RESOURCE_DIALOG* ResourceDialog(int id)
{
    for (const RESOURCE_DIALOG& dialog : kDialogs) {
        if (dialog.id == id)
            return &dialog;
    }
    return nullptr;
}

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
    return {};
}
