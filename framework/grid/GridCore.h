#pragma once
// CQTXGridCore: the geometry, scrolling, focus, selection, edit-protocol and painting half of
// the framework's virtual grid. The grid stores no cells: everything that belongs to the data
// (counts, widths, texts, formats, editors) it asks of its subclass through the slot table
// below. CQTXGrid (Grid.h) implements the column side; CQTXGridCtrl (GridCtrl.h) puts both
// into a window and is the host (GridHost.h) through which every window call goes.
//
// Coordinates: the focus cell, the selection, pressed header cells, hit tests and drawing use
// absolute cells (header rows and row-header columns counted); the slots take data cells
// unless stated otherwise. Content pixels count from the table's top left corner before
// scrolling; client pixels are content pixels minus the scroll offset minus 1. Header rows do
// not scroll vertically, row-header columns not horizontally.
//
// Painting takes a QPainter and a clip box and never a widget (GridPaint.cpp).
//
// User-interface thread only; no locks.

#include "framework/grid/CellCtrl.h"
#include "framework/grid/GridHost.h"
#include "framework/grid/GridTypes.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <unordered_map>

class QPainter;

// What FillImageListDraw fills in for an image of kind 4: a list of images and an index.
struct GRID_IMAGELIST_DRAW {
    const QVector<QImage>* imageList = nullptr;
    int index = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

class CQTXGridCore {
public:
    CQTXGridCore();
    virtual ~CQTXGridCore();
    CQTXGridCore(const CQTXGridCore&) = delete;
    CQTXGridCore& operator=(const CQTXGridCore&) = delete;

    // ---- The slot table, in slot order ----
    // 0: TRUE = the subclass drew the row (absolute row at client y) and nothing else is drawn.
    virtual BOOL DrawRowCustom(QPainter& dc, int row, int y, const RECT& clip);
    // 1: row mode, absolute row → its height, or -1 to measure it.
    virtual int GetCustomRowHeight(int row);
    // 2: a measured cell's height, or -1 to measure its text.
    virtual int GetCustomCellHeight(int column, int row);
    // 3: after the user resized a data column.
    virtual void OnColumnWidthChanged(int column, int width);
    // 4: FALSE leaves the cell out of its row's measuring.
    virtual BOOL IsCellMeasured(int column, int row);
    // 5: absolute cell → pixels that move its text and its editor right.
    virtual int GetCellIndent(int column, int row);
    // 6: TRUE = the subclass drew the content of the data cell and its text is not drawn.
    virtual BOOL DrawCellCustom(QPainter& dc, int column, int row, const RECT& textRect);
    // 7 … 12: painting (GridPaint.cpp); absolute coordinates, client pixels.
    virtual void Draw(QPainter& dc, const RECT& clipBox);
    virtual void DrawCorner(QPainter& dc, const RECT& rect);
    virtual void DrawRow(QPainter& dc, int row, int y, const RECT& clip);
    virtual void DrawCell(QPainter& dc, int column, int row, int x, int y);
    virtual void DrawHeaderCell(QPainter& dc, int column, int headerRow, int x, int y);
    virtual void DrawRowHeaderCell(QPainter& dc, int column, int row, int x, int y);
    // 13 … 35: the data side. headerRow -1 means any header row.
    virtual int GetRowCount();
    virtual int GetColumnCount(int headerRow = -1);
    virtual int GetColumnWidth(int column, int headerRow = -1) = 0;
    virtual void SetColumnWidth(int column, int headerRow, int width) = 0;
    virtual CQTXCellCtrl* CreateCellCtrl(int column, int row, DWORD style, UINT id);
    virtual void SetCellCtrl(int column, int row, CQTXCellCtrl* ctrl);
    virtual void LoadCellCtrl(int column, int row, CQTXCellCtrl* ctrl);
    virtual CQTXCellCtrl* GetCellCtrl(int column, int row);
    virtual DWORD GetCellStyle(int column, int row);
    virtual BOOL OnCellChanged(int column, int row) = 0;
    virtual void OnAfterCellChanged(int column, int row) = 0;
    virtual const GRID_CELL_FORMAT& GetCellFormat(int column, int row);
    virtual BOOL HasCellImage(int column, int row);
    virtual int GetCellImageKind(int column, int row);   // 1 bitmap, 2 icon, 4 image list
    virtual BOOL GetCellImageSize(int column, int row, SIZE& size);
    virtual QImage GetCellImage(int column, int row, BOOL focus);
    virtual int GetCellImageOffset(int column, int row);
    virtual void FillImageListDraw(int column, int row, GRID_IMAGELIST_DRAW& params, BOOL focus);
    virtual void OnFocusCellChanged(int column, int row);
    virtual void OnFocusRowChanged(int row);
    virtual GRID_COLUMN_INFO GetColumnInfo(int column, int row);
    virtual void GetCellText(int column, int row, QString& text, int& data);
    virtual void GetColumnHeader(int column, int headerRow, QString& caption, UINT& format) = 0;

    // ---- Focus and selection ----
    // FALSE for a cell outside the data cells, and when the running edit could not be ended
    // (the subclass refused the value): the focus then stays where it was (its editor is
    // shown again and the parent is still told).
    BOOL SetFocusCell(int column, int row);
    BOOL SetFocusDataCell(int column, int row);
    BOOL SetFocusCellFromPoint(int x, int y);   // client x + 1, client y + 1
    BOOL ExtendSelectionTo(int column, int row);
    BOOL ExtendSelectionToPoint(int x, int y);
    void SelectRange(int firstColumn, int lastColumn, int firstRow, int lastRow);
    POINT GetFocusCell() const { return m_focus; }
    POINT GetSelectionAnchor() const { return m_anchor; }
    const GRID_BLOCK& GetSelectedBlock() const { return m_block; }

    // ---- The edit protocol ----
    BOOL EndEditInternal(BOOL force);
    void ShowCellCtrl(int column, int row);
    void ForwardClickToCellCtrl(UINT flags, int x, int y);
    void HideFocusCellCtrl();

    // ---- Geometry and scrolling ----
    void RecalcLayout();
    void RecalcRowGeometry();
    void UpdateScrollBars();
    void SetScrollSizes(int cx, int cy);
    void ScrollTo(int x, int y);
    BOOL ScrollBy(int dx, int dy, BOOL doScroll);
    int GetRowHeightAt(int row);
    int GetRowTop(int row);          // content y of an absolute row
    int GetColumnLeft(int column);   // content x of an absolute column
    int GetColumnAt(int x);          // content x → absolute column; the column count past the total width
    int GetRowAt(int y, bool pastEnd);
    bool HitColumnBorder(int x);     // client x + 1; sets the resize column
    void EndColumnResize(int x);     // client x + 1
    void ClearRowHeightCache();
    // The scroll code of a scroll bar (low byte horizontal, high byte vertical, 0xFF none).
    BOOL HandleScrollCode(UINT code, int pos, BOOL doScroll);

    // ---- Input ----
    BOOL OnSetCursor(UINT hitTest, POINT cursor);   // cursor in client coordinates
    BOOL OnMouseWheel(UINT flags, int delta, POINT pt, BOOL takeFocus);

    // ---- Accessors ----
    const LOGFONTA& GetCellFont() const { return m_cellFont; }
    const LOGFONTA& GetHeaderFont() const { return m_bHeaderFontLoaded ? m_headerFont : m_cellFont; }
    int GetRowHeight() const { return m_nRowHeight; }
    int GetHeaderHeight() const { return m_nHeaderHeight; }
    int GetFixedColumnWidth() const { return m_nFixedColumnWidth; }
    virtual void SetFixedColumnWidth(int width, BOOL redraw);
    void SetScrollByRows(BOOL rowMode) { m_bRowMode = rowMode != FALSE; }
    bool IsScrollByRows() const { return m_bRowMode; }
    void SetSortMark(int column, int headerRow, int direction);
    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortHeaderRow() const { return m_nSortHeaderRow; }
    int GetSortDirection() const { return m_nSortDirection; }
    // The numbers of header rows and row-header columns (1 and 1 unless a subclass sets
    // others); the focus goes back to the first data cell.
    void SetFixedCounts(int rows, int columns);
    POINT GetScrollOffset() const { return m_scrollOffset; }
    SIZE GetTotalSize() const { return m_totalSize; }
    SIZE GetPageSize() const { return m_pageSize; }
    float GetXScale() const { return m_xScale; }
    float GetYScale() const { return m_yScale; }
    int GetTotalColumnsWidth() const { return m_nTotalColumnsWidth; }
    GRID_CELL_FORMAT& GetDefaultCellFormat() { return m_defaultFormat; }
    void SetBackgroundColor(COLORREF colour) { m_background = colour; }
    COLORREF GetBackgroundColor() const { return m_background; }
    CQTXGridHost* GetOwner() const { return m_pOwner; }
    // Fixed counts as the core uses them (CQTXGrid's slots 38 and 39 answer them).
    int FixedRows() const { return m_nFixedRows; }
    int FixedColumns() const { return m_nFixedColumns; }

    // ---- Painting helpers (GridPaint.cpp) ----
    BOOL DrawCellFrameControl(QPainter& dc, const RECT& cell, const GRID_COLUMN_INFO& info, const QString& text,
                              int data);
    void DrawSortArrow(QPainter& dc, int x, int y, int width, int height);
    void DrawFocusFrame();
    // Paints the dirty rectangle: on a printer directly, on the screen (the caller's cached
    // image) after filling it white.
    void OnPaint(QPainter& dc, const RECT& paintRect, bool printing);
    void RedrawCell(int column, int row);
    void RedrawRowNow(int row);

    // Client rectangles of cells (absolute coordinates), for redrawing and for tests.
    RECT GetCellClientRect(int column, int row);
    int GetCellClientX(int column);
    int GetRowClientY(int row);

protected:
    // Helpers of the focus and selection operations.
    void InvalidateCell(int column, int row);
    void InvalidateRowHeaders(int row);
    void InvalidateRowStrip(int row);
    void InvalidateBlockOutside(const GRID_BLOCK& block, const GRID_BLOCK& keep);
    void InvalidateLastHeaderCell(int column);
    bool ScrollColumnIntoView(int column, int& newX);
    bool ScrollRowIntoView(int row, int& newY);
    void ScrollRowIntoViewRowMode(int row);
    void EnsureCellCtrl(bool loaded);
    int MeasureCellTextHeight(int column, int row, bool force);
    bool IsValidDataCell(int column, int row);
    int DataAreaLeft() const { return m_nFixedColumns * m_nFixedColumnWidth; }
    int DataAreaTop() const { return m_nFixedRows * m_nHeaderHeight; }
    int MaxScrollX() const;
    int MaxScrollY();
    // Row mode: every data row, at its own height, fits a client area of the height below
    // the header rows.
    bool RowsFitHeight(int height);
    UINT Style() const;
    void Notify(UINT msg, WPARAM wParam, LPARAM lParam);
    void DrawFocusStyle(QPainter& dc, const GRID_FOCUS_STYLE& style, const RECT& rect);
    void DrawBorder(QPainter& dc, const GRID_CELL_BORDER& border, const RECT& rect);
    void DrawButtonFace(QPainter& dc, const RECT& rect, bool raised);

    // Members, as the grid keeps them.
    bool m_bRowMode = false;
    CQTXGridHost* m_pOwner = nullptr;
    bool m_bOverBorder = false;
    int m_nResizeColumn = -1;
    int m_nResizeHeaderRow = 0;
    int m_nHeaderHeight = 16;
    int m_nRowHeight = 16;
    int m_nTotalColumnsWidth = 0;
    int m_nLinesPerRow = 1;
    POINT m_focus{1, 1};
    POINT m_anchor{1, 1};
    int m_nSortColumn = -1;
    int m_nSortHeaderRow = -1;
    int m_nSortDirection = 2;   // 0 ascending, 1 descending, 2 none
    LOGFONTA m_cellFont;
    LOGFONTA m_headerFont;
    bool m_bHeaderFontLoaded = false;
    SIZE m_totalSize;
    SIZE m_pageSize;
    SIZE m_lineSize;
    SIZE m_extraSize;
    bool m_bInsideUpdate = false;
    // Row mode: the last laying out of the scroll bars found every row inside the client area,
    // so there is nothing to scroll to and no vertical bar.
    bool m_bRowsFit = false;
    POINT m_scrollOffset;
    float m_yScale = 1.0f;
    float m_xScale = 1.0f;
    int m_nFixedRows = 1;
    int m_nFixedColumns = 1;
    int m_nFixedColumnWidth = 8;
    POINT m_pressedHeader{-1, -1};
    POINT m_pressedRowHeader{-1, -1};
    bool m_bCornerPressed = false;
    GRID_CELL_FORMAT m_defaultFormat;
    GRID_BLOCK m_block;
    std::unordered_map<int, int> m_rowHeights;
    int m_nLastRowAsked = -1;
    int m_nLastRowHeight = 0;
    COLORREF m_background = GridSysColor(COLOR_WINDOW);
    bool m_bDeferring = false;
    QVector<DEFERRED_CELL_DRAW> m_deferred;
    CQTXCellCtrl* m_pDefaultEditor = nullptr;

    // Input state that the mouse and wheel handlers of CQTXGrid share with the core.
    bool m_bResizing = false;
    bool m_bIgnoreMouse = false;
    int m_nWheelLines = 3;        // WHEEL_PAGESCROLL for a page per notch
    int m_nWheelRemainder = 0;    // wheel delta not yet turned into lines
};
