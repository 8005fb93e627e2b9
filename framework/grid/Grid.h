#pragma once
// CQTXGrid: the column-based grid model on top of CQTXGridCore. It keeps a table of columns
// (ColInfo) that answers the column slots, owns each column's in-place editor, loads the grid
// fonts ("GridFonts") and colours ("GridColors") from the application's profile, tells the
// parent about edits and row counts, handles header clicks, the keyboard and the mouse, and
// writes the grid as text.
//
// Subclasses keep their rows themselves: they build the columns (DeleteAllColumns, AddColumn,
// SetColumnEditor, UpdateFontsAndLayout), set the row count with SetRowCount and override
// the slots they need, typically GetCellText, OnCellChanged and OnColumnHeaderClick, and also
// OnColumnWidthChanged, GetCellCtrl, GetCellFormat and GetColumnInfo. The window that holds
// the grid is CQTXGridCtrl (GridCtrl.h).
//
// Column indices outside the table throw std::invalid_argument (callers keep them inside);
// negative indices are answered where the slot table says so.
//
// User-interface thread only.

#include "framework/core/StringList.h"
#include "framework/core/TextUtils.h"
#include "framework/grid/GridCore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// One column of the table.
struct ColInfo {
    QString caption;
    UINT headerFormat = 0;   // DrawText flags plus QTXHF_FILTERMARK, QTXHF_VERTICAL
    UINT cellFormat = 0;     // DrawText flags
    UINT frameType = 0;      // 0 plain text, else DFC_
    UINT frameState = 0;     // DFCS_
    UINT imageKind = 0;      // 0 none, 1 bitmap, 2 icon, 4 image list
    int imageWidth = 0;
    int imageHeight = 0;
    UINT editorKind = 1;     // low byte: 1 text, 2 check box or button, 3 drop-down list, other none
    DWORD editorStyle = WS_CHILD;
    UINT controlId = 0;
    CQTXCellCtrl* editor = nullptr;   // owned; made when the focus first reaches the column
    int width = 0;
};

// One entry of the colour table; the subclass adds them, LoadColors refreshes them.
struct GRID_COLOR {
    UINT id = 0;
    COLORREF colour1 = 0;
    COLORREF colour2 = 0xFFFFFF;
    QString name;
};

// A window message as the key routing sees it.
struct GRID_MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The ids of a list's items in order, and the same joined with ",".
void GetStringListIds(const RM_STRINGLIST& list, CUIntArray& ids);
QString GetStringListIdsText(const RM_STRINGLIST& list);

class CQTXGrid : public CQTXGridCore {
public:
    CQTXGrid();
    ~CQTXGrid() override;

    // ---- Slots 0 … 35 that the model answers ----
    int GetRowCount() override;
    int GetColumnCount(int headerRow = -1) override;
    int GetColumnWidth(int column, int headerRow = -1) override;
    void SetColumnWidth(int column, int headerRow, int width) override;
    CQTXCellCtrl* CreateCellCtrl(int column, int row, DWORD style, UINT id) override;
    void SetCellCtrl(int column, int row, CQTXCellCtrl* ctrl) override;
    CQTXCellCtrl* GetCellCtrl(int column, int row) override;
    DWORD GetCellStyle(int column, int row) override;
    // Sends WM_QTXGRID_CELLCHANGED (data column, data row), calls OnAfterCellChanged, TRUE.
    BOOL OnCellChanged(int column, int row) override;
    void OnAfterCellChanged(int column, int row) override;
    BOOL HasCellImage(int column, int row) override;
    int GetCellImageKind(int column, int row) override;
    BOOL GetCellImageSize(int column, int row, SIZE& size) override;
    GRID_COLUMN_INFO GetColumnInfo(int column, int row) override;
    // Empty text, data word -1.
    void GetCellText(int column, int row, QString& text, int& data) override;
    void GetColumnHeader(int column, int headerRow, QString& caption, UINT& format) override;

    // ---- Slots 36 … 50 ----
    virtual BOOL DestroyCellCtrl(int column);
    // Makes the mouse be ignored until the next button press and empties the row heights;
    // a changed count is stored and, with notify, posted to the parent (WM_QTXGRID_ROWCOUNT).
    // The caller invalidates the window.
    virtual void SetRowCount(int count, BOOL notify);
    virtual int GetFixedRowCount();
    virtual int GetFixedColumnCount();
    virtual void SelectAll();
    virtual void OnColumnHeaderClick(int column, int headerRow);
    virtual void OnColumnHeaderReleased(int column, int headerRow);
    virtual void OnRowHeaderClick(int column, int row);
    virtual void OnRowHeaderReleased(int column, int row);
    virtual void OnColumnHeaderDblClick(int column, int headerRow);
    virtual void OnRowHeaderDblClick(int column, int row);
    virtual BOOL ReservedHookA(int value);
    virtual void ReservedHookB(int a, int b, int c);
    virtual int GetColumnId(int column, int headerRow = -1);
    virtual void LoadColors(int unused = 0);

    // ---- Columns ----
    int AddColumn(int width, const QString& caption, UINT cellFormat, UINT headerFormat, UINT frameType = 0,
                  UINT frameState = 0, UINT controlId = 0);
    int InsertColumn(int index, int width, const QString& caption, UINT cellFormat, UINT headerFormat,
                     UINT frameType = 0, UINT frameState = 0, UINT controlId = 0);
    // FALSE when the column already owns an editor. Id 0 keeps a non-zero id, else 1900 + column.
    BOOL SetColumnEditor(int column, UINT kind, DWORD style, UINT controlId = 0);
    void DeleteAllColumns();
    // Reorders the columns to the ids of the second id list. The list is cleaned first
    // (unknown ids and repeated ids dropped, first occurrence kept); the order is applied only
    // when it then names every column once.
    void ApplyColumnOrder();
    void FitColumnsToWidth(int firstColumn);
    ColInfo& GetColumn(int column);
    QString GetColumnIdList() const;

    // ---- Selection, editing, redraw ----
    void GetSelection(int& firstColumn, int& lastColumn, int& firstRow, int& lastRow) const;
    void RedrawRow(int row);
    BOOL EndEdit(BOOL force) { return EndEditInternal(force); }

    // ---- Fonts, layout, tool tips, export ----
    void EnableCellToolTips(BOOL enable) { m_bToolTipsEnabled = enable != FALSE; }
    void UpdateFontsAndLayout();
    void LoadFonts();
    void SetFixedColumnWidth(int width, BOOL redraw) override;
    // Writes the header rows (not when appending to a file that is not empty) and the data
    // rows from firstRow on, cells separated by ";" or TAB, lines ended by CR LF, texts in
    // code page 1251 as they stand (no quoting). Without append the file is replaced whole
    // (KeptFileWriter), so a failed export leaves an older file of that name as it was.
    // FALSE when the file cannot be opened or written.
    BOOL ExportText(const QString& path, BOOL semicolon, int firstRow, BOOL append);
    // One line of that text: the cells separated by ";" or TAB in code page 1251, ended by
    // CR LF; an empty data cell is written as one blank, a header cell as it stands. Any thread.
    static void AppendExportLine(QByteArray& out, const QStringList& cells, BOOL semicolon, bool dataRow);

    // ---- Input ----
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnLButtonDown(UINT flags, int x, int y);
    BOOL OnLButtonUp(UINT flags, int x, int y);
    BOOL OnLButtonDblClk(UINT flags, int x, int y);
    BOOL OnMouseMove(UINT flags, int x, int y);
    void HideCellToolTip();
    // The key routing of the window's message loop for WM_KEYDOWN to the grid or one of its
    // editors (msg.hwnd tells which); TRUE eats the message. Ctrl+Tab is rewritten in place
    // to Down (Up with Shift).
    BOOL PreTranslateKeyMessage(GRID_MSG& msg);

    // Public members the subclasses set directly.
    int m_nGridId = -1;
    RM_STRINGLIST m_idList1;   // kept for the subclass
    RM_STRINGLIST m_idList2;   // the column order of ApplyColumnOrder
    QVector<GRID_COLOR> m_colors;

    bool IsIgnoringMouse() const { return m_bIgnoreMouse; }
    bool IsResizing() const { return m_bResizing; }
    bool IsOverBorder() const { return m_bOverBorder; }
    POINT GetPressedHeader() const { return m_pressedHeader; }
    POINT GetPressedRowHeader() const { return m_pressedRowHeader; }
    bool IsCornerPressed() const { return m_bCornerPressed; }
    void SetWheelLines(int lines) { m_nWheelLines = lines; }
    bool HasFocus() const { return m_bGotFocus; }

protected:
    const ColInfo& Col(int column) const;
    ColInfo& Col(int column);
    void UpdateCellToolTip(int x, int y);
    void ReleasePressed(bool callSlots);

    int m_nColorsGridId = -1;
    bool m_bGotFocus = false;
    bool m_bFontsLoaded = false;
    RECT m_toolTipRect;
    bool m_bToolTipsEnabled = false;
    QVector<ColInfo> m_columns;
    int m_nRowCount = 0;
};
