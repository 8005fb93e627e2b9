#pragma once
// Value types, style bits and message numbers of the grid engine.
//
// Coordinates: "absolute" cells count the header rows and row-header columns (the first data
// cell is (fixed column count, fixed row count)); "data" cells start at 0. Client pixels are
// content pixels minus the scroll offset minus 1.
//
// User-interface thread only.

#include "platform/WinKeys.h"
#include "platform/WinTypes.h"

// Behaviour switches: the low bits of the grid window's style, read on every use.
constexpr UINT QTXGS_NOGRIDLINES = 0x01;
constexpr UINT QTXGS_ROWSELECT = 0x02;
constexpr UINT QTXGS_FIXEDHEADERHEIGHT = 0x08;
constexpr UINT QTXGS_FIXEDROWHEADERWIDTH = 0x10;
constexpr UINT QTXGS_MULTISELECT = 0x20;

// Private bits of a column's header text format.
constexpr UINT QTXHF_FILTERMARK = 0x80000;
constexpr UINT QTXHF_VERTICAL = 0x100000;

// Private bit of a text editor's window style: Home and End stay inside the edit field.
constexpr DWORD QTXES_HOMEEND = 0x8000;

// Messages to the grid window and from it to its parent.
constexpr UINT WM_QTXGRID_ENDEDIT = WM_USER;              // ends the running edit with force; 1
constexpr UINT WM_QTXGRID_FOCUSCHANGED = WM_USER + 901;   // wParam grid handle (HWND)
constexpr UINT WM_QTXGRID_COLUMNRESIZED = WM_USER + 902;  // wParam the grid window object
constexpr UINT WM_QTXGRID_CELLCHANGED = WM_USER + 903;    // wParam data column, lParam data row
constexpr UINT WM_QTXGRID_ROWCOUNT = WM_USER + 904;       // posted; wParam grid object, lParam count
constexpr UINT WM_QTXGRID_SELCHANGED = WM_USER + 906;     // wParam grid handle (HWND)

// The system colours the grid reads. The values are those of the standard Windows scheme;
// the grid takes them when a format record is initialised and never follows changes.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNHIGHLIGHT = 20;
COLORREF GridSysColor(int index);

struct GRID_FOCUS_STYLE {
    COLORREF colour1 = GridSysColor(COLOR_WINDOW);
    COLORREF colour2 = 0xC86400;   // red 0, green 100, blue 200
    bool solid = true;
    bool visible = true;
};

struct GRID_CELL_BORDER {
    COLORREF left = GridSysColor(COLOR_BTNFACE);
    COLORREF top = GridSysColor(COLOR_BTNFACE);
    COLORREF right = GridSysColor(COLOR_BTNFACE);
    COLORREF bottom = GridSysColor(COLOR_BTNFACE);
    BYTE extend = 0;
};

// Cell format flags.
constexpr DWORD GRID_CELL_OVERFLOW = 0x1;   // drawn after its row; its text runs to the right edge

// The colours and style of one cell. Subclasses hand out records of their own and keep them
// alive while the grid can draw. The fonts are not owned.
struct GRID_CELL_FORMAT {
    COLORREF normalBack = GridSysColor(COLOR_WINDOW);
    COLORREF normalText = GridSysColor(COLOR_WINDOWTEXT);
    COLORREF focusBack = GridSysColor(COLOR_WINDOW);
    COLORREF focusText = GridSysColor(COLOR_WINDOWTEXT);
    COLORREF selectedBack = GridSysColor(COLOR_HIGHLIGHT);
    COLORREF selectedText = GridSysColor(COLOR_HIGHLIGHTTEXT);
    GRID_CELL_BORDER border;
    GRID_FOCUS_STYLE focusStyle;
    const LOGFONTA* focusFont = nullptr;    // none = the cell font
    const LOGFONTA* normalFont = nullptr;   // none = the cell font
    DWORD flags = 0;

    // Resets the focus style, both fonts and the flags; the colours stay.
    void Init();
};

// A data cell whose drawing waits until the rest of its row has been drawn.
struct DEFERRED_CELL_DRAW {
    int column = 0;   // absolute
    int row = 0;      // absolute
    int x = 0;        // client
    int y = 0;        // client
};

// What CQTXGrid::GetColumnInfo tells about a cell.
struct GRID_COLUMN_INFO {
    UINT textFormat = DT_CENTER | DT_VCENTER;   // DrawText flags
    UINT frameType = 0;                         // DFC_ value; 0 = plain text
    UINT frameState = 0;                        // DFCS_ flags
    UINT extra = 0;                             // not read by the drawing (the image kind of CQTXGrid)
};

// The selected block in absolute coordinates; a negative last column or row means none.
struct GRID_BLOCK {
    int firstColumn = 1;
    int firstRow = 1;
    int lastColumn = 1;
    int lastRow = 1;
    bool Contains(int c, int r) const { return c >= firstColumn && c <= lastColumn && r >= firstRow && r <= lastRow; }
    bool IsValid() const { return lastColumn >= 0 && lastRow >= 0; }
    bool IsSingleCell() const { return firstColumn == lastColumn && firstRow == lastRow; }
    friend bool operator==(const GRID_BLOCK&, const GRID_BLOCK&) = default;
};
