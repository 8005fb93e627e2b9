#pragma once
// Menu 139, the chart's popup menus, as one table: seven popups addressed by position
// (0 "axis", 1 "curve", 2 "graph", 3 "legend", 4 "scaling", 5 "Titles", 6 "Curve move"),
// each a list of items with their command id, text (UTF-8) and kind. Texts that the chart
// replaces at run time stand here as the resources have them. There is no popup at position
// 7.
//
// Threads: static data, any thread.

#include <span>

enum ResMenuKind { RESMENU_ITEM = 0, RESMENU_SEPARATOR = 1, RESMENU_SUBMENU = 2, RESMENU_GREYED = 3 };

struct ResMenuItem {
    unsigned id;                        // 0 for separators and submenus
    const char* text;                   // UTF-8
    ResMenuKind kind;
    std::span<const ResMenuItem> items; // a submenu's items
};

struct ResMenuPopup {
    const char* name;
    std::span<const ResMenuItem> items;
};

constexpr unsigned IDR_CHART_MENU = 139;

// The popups of menu 139 in order.
std::span<const ResMenuPopup> ChartMenuPopups();
