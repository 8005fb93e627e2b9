#include "resources/DialogTemplates.h"

#include <iterator>

namespace {

constexpr std::uint32_t kChild = 0x40000000 | 0x10000000;   // WS_CHILD | WS_VISIBLE
constexpr std::uint32_t kTab = 0x00010000;                   // WS_TABSTOP
constexpr std::uint32_t kDefault = 0x1;                      // BS_DEFPUSHBUTTON
constexpr std::uint32_t kCheck = 0x3;                        // BS_AUTOCHECKBOX
constexpr std::uint32_t kAutoScroll = 0x80;                  // ES_AUTOHSCROLL
constexpr std::uint32_t kNumber = 0x2000;                    // ES_NUMBER
constexpr std::uint32_t kDropList = 0x3 | 0x10 | 0x200;      // CBS_DROPDOWNLIST | OWNERDRAWFIXED | HASSTRINGS
constexpr std::uint32_t kArrows = 0x20;                      // UDS_ARROWKEYS
constexpr std::uint32_t kReport = 0x1 | 0x400;               // LVS_REPORT | LVS_OWNERDRAWFIXED

// "Введите имя": the general text input.
const RES_DIALOG_ITEM kInputName[] = {
    {"BUTTON", 1, "OK", kChild | kTab | kDefault, 11, 44, 50, 14},
    {"BUTTON", 2, "Cancel", kChild | kTab, 78, 44, 50, 14},
    {"EDIT", 1064, "", kChild | kTab | kAutoScroll, 11, 8, 116, 16},
    {"BUTTON", 1001, "Check1", 0x40000000 | kTab | kCheck, 11, 30, 109, 10},
};

// "Выберите фильтр". The places of the buttons and the labels are ours.
const RES_DIALOG_ITEM kSelectFilter[] = {
    {"CMyButton", 1, "OK", kChild | kTab, 38, 78, 50, 14},
    {"CMyButton", 2, "Cancel", kChild | kTab, 106, 78, 50, 14},
    {"STATIC", -1, "Тип", kChild, 12, 8, 60, 8},
    {"CMyComboBox", 1056, "", kChild | kTab | kDropList, 12, 19, 172, 57},
    {"STATIC", 1260, "Шаг", kChild, 12, 54, 38, 8},
    {"EDIT", 1057, "", kChild | kTab | kAutoScroll, 51, 52, 45, 12},
    {"CSpinStep", 1067, "Spin1", kChild | kArrows, 97, 52, 11, 11},
    {"STATIC", 1159, "Окно", kChild, 112, 53, 22, 8},
    {"EDIT", 1058, "", kChild | kTab | kNumber, 135, 51, 45, 12},
};

// "Тип точки". The places of the buttons are ours.
const RES_DIALOG_ITEM kPointType[] = {
    {"BUTTON", 1, "OK", kChild | kTab | kDefault, 30, 134, 50, 14},
    {"BUTTON", 2, "Cancel", kChild | kTab, 106, 134, 50, 14},
    {"SysListView32", 1143, "List2", kChild | kTab | kReport, 19, 19, 145, 94},
};

const RES_DIALOG kDialogs[] = {
    {152, "Введите имя", 137, 63, "MS Sans Serif", 8, kInputName, int(std::size(kInputName))},
    {146, "Выберите фильтр", 195, 100, "MS Sans Serif", 8, kSelectFilter, int(std::size(kSelectFilter))},
    {181, "Тип точки", 186, 162, "MS Sans Serif", 8, kPointType, int(std::size(kPointType))},
};

}   // namespace

const RES_DIALOG* FindResourceDialog(int id)
{
    for (const RES_DIALOG& d : kDialogs) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}
