#pragma once
// Dialog templates of the program as item tables: per dialog its id, caption, size in dialog
// units and font, and per control the window class (the platform's names, or the framework's
// own control classes such as "CMyButton"), id, caption, style and rectangle in dialog units.
// framework/ui turns an item into a widget (DynDialog.h); the chart's small dialogs build
// themselves from these tables.
//
// Static data; safe to read from any thread.

#include <cstdint>

struct RES_DIALOG_ITEM {
    const char* className;
    int id;
    const char* caption;   // UTF-8
    std::uint32_t style;
    int x, y, cx, cy;
};

struct RES_DIALOG {
    int id;
    const char* caption;   // UTF-8
    int cx, cy;
    const char* fontName;
    int pointSize;
    const RES_DIALOG_ITEM* items;
    int itemCount;
};

// The template with that id, or null.
const RES_DIALOG* FindResourceDialog(int id);
