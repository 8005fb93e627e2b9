#pragma once
// The dialog templates of the program that carry their own geometry, as item tables: for each
// control its id, window class, caption, style bits and rectangle in dialog units, exactly as
// the dialog resources define them. Control ids are kept because shortcut files and profile
// keys store them. Captions are UTF-8; the Russian ones are the keys of the language files and
// stay byte for byte. Pages without geometry are laid out in code and have no table here.
//
// The tables are plain constant data (no Qt), so that every layer may read them; the widgets
// are made by the user-interface layers. Static storage; safe to read from any thread.

#include <cstdint>
#include <span>

// One control. className is the window class of the resource ("STATIC", "COMBOBOX",
// "msctls_progress32", "SysTabControl32", "RICHEDIT50W", ...) or a class the program registers
// itself ("CGridCtrl").
struct RESOURCE_DIALOG_ITEM {
    int id;
    const char* className;
    const char* caption;
    uint32_t style;
    int x;
    int y;
    int cx;
    int cy;
};

// One template: its id, caption, window style and client size in dialog units.
struct RESOURCE_DIALOG {
    int id;
    const char* caption;
    uint32_t style;
    int cx;
    int cy;
    std::span<const RESOURCE_DIALOG_ITEM> items;
    // The template's own font (DS_SETFONT with a face of its own); null: the program's dialog font.
    const char* fontName = nullptr;
    int pointSize = 0;
};

// The template with that id; nullptr when the program has no item table for it.
const RESOURCE_DIALOG* ResourceDialog(int id);
// The item of that id within a template; nullptr when it has none.
const RESOURCE_DIALOG_ITEM* ResourceDialogItem(const RESOURCE_DIALOG& dialog, int id);

// The program's icon resources as XPM images (one line per array entry, the form Qt's image
// reader takes); an empty span for an unknown id. The main window's icon is 284.
std::span<const char* const> ResourceIconXpm(int id);
