#pragma once
// CGridCtrl, the workbench's table window: the reader list of the main window and the tables
// of the pages. A text grid answers its cells from m_Cells and m_Captions (applied with
// Refresh); a data grid (grid ids 4 to 8) answers from the detector data its owner sets up.
// On top of the engine it sorts by header clicks (several keys with Ctrl), colours cells red
// through m_CellFlags, keeps column widths in the profile section "Grid" and tells its parent
// about clicks (WM_GRID_* messages, posted or sent to the nearest MessageReceiver ancestor).
//
// Row order: m_RowOrder maps a display row to a data row (empty = identity). Whenever the row
// count changes, the order is rebuilt: sorted again by the current keys, or emptied when there
// are none, so that a display row never maps to a stale or missing data row.
//
// User-interface thread only; the running-commit flag is one for the whole process.

#include "framework/core/StringList.h"
#include "framework/core/TextUtils.h"
#include "framework/grid/GridColumnFit.h"
#include "framework/grid/GridCtrl.h"
#include "link/DeviceBlocks.h"
#include "platform/Messages.h"
#include "workbench/base/RestoreTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

constexpr UINT WM_GRID_CLICK = WM_USER + 1;         // posted; wParam the grid
constexpr UINT WM_GRID_RCLICK = WM_USER + 2;        // sent; wParam the grid, lParam (y << 16) | x
constexpr UINT WM_GRID_DBLCLK = WM_USER + 3;        // sent; wParam the grid, lParam (y << 16) | x
constexpr UINT WM_GRID_HEADERCLICK = WM_USER + 6;   // posted; wParam the grid, lParam the column

class CNFC_Device;

// A column whose width follows the grid's client width: (client width − reserve) ÷ divisor,
// at least minimum.
struct GRID_WIDTH_SHARE {
    int reserve = 0;
    int divisor = 1;
    int minimum = 0;
};

struct GRID_ROW {
    int dataRow = 0;
    int flag = 0;
};

struct GRID_SORT {
    int column = 0;        // column index (position, not id)
    BYTE ascending = TRUE;
};

class CGridCtrl : public CQTXGridCtrl {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // Rebuilds a text grid from m_Captions and m_Cells; nothing while m_Captions is empty.
    void Refresh();
    // A text grid whose m_Cells took whole rows at their end, those before unchanged: the row
    // count follows, and only the new rows are measured (a list that grows by thousands of
    // rows, a part per turn, measures each row once); columns, focus and scroll stay.
    void AppendTextRows();
    // A text grid whose m_Cells changed texts in place (no rows added or removed): the columns
    // fit the texts again and the grid repaints; focus and scroll stay.
    void CellTextsChanged();

    // Display row → data row: the row itself while m_RowOrder is empty, else its entry; 0
    // beyond the end of the order.
    int DataRowOf(int displayRow) const;
    // The data row of the focus cell; -1 without data rows.
    int FocusDataRow() const;
    // Moves the focus cell to the display row that shows this data row.
    void FocusDataRowCell(int dataRow);
    // Puts the focus on the last header row, so that no data row has it (FocusDataRow is -1)
    // until a click, a key or FocusDataRowCell moves it there; nothing without header rows.
    void ClearFocusRow();

    // Sorting by a header click (ctrlDown: the Ctrl key is held).
    void SortByColumn(int column, bool ctrlDown);
    void Sort();

    // Layout in the profile section "Grid" (see the keys below).
    void SaveLayout();
    void LoadLayout();
    static QString WidthKey(int gridId, int columnCount, int column, bool perColumnCount);

    // Engine slots.
    void GetCellText(int column, int row, QString& text, int& data) override;
    BOOL OnCellChanged(int column, int row) override;
    const GRID_CELL_FORMAT& GetCellFormat(int column, int row) override;
    void OnColumnHeaderClick(int column, int headerRow) override;
    void OnColumnWidthChanged(int column, int width) override;
    void SetRowCount(int count, BOOL notify) override;
    BOOL PreTranslateMessage(GRID_MSG& msg) override;

    // A commit of any grid is running (commits that start meanwhile are refused).
    static bool IsCommitRunning();

    // Column widths that follow the client width. A column set takes them from the client
    // width it finds; when it ran while the grid was hidden (a page not yet shown, whose
    // controls are laid out only then), the shared widths are taken again once the grid is
    // shown at its real size. A width from the stored layout or the user's dragging stands.
    int ShareWidth(UINT columnId, const GRID_WIDTH_SHARE& share);
    void ApplyWidthShares();
    bool AreWidthsProvisional() const { return m_bWidthsProvisional; }
    // A column is never narrower than its caption and its widest cell text need (shares and
    // stored widths are where it starts); columns that then do not fit scroll sideways, and a
    // caption still cut (a column the user narrowed) shows whole as the header's tool tip. The
    // columns the user sized by dragging keep their widths. The device-log and live tables
    // only append rows between column sets, so each new row is measured once. A grid hidden
    // in a shown window measures when it is shown.
    int NeededColumnWidth(int column) const { return m_fit.Need(column); }

    QStringList m_Cells;
    QStringList m_Captions;
    QList<UINT> m_CellFlags;
    QList<UINT> m_ChannelRows;
    void* m_pData = nullptr;
    CUIntArray m_NumericColumns;
    RM_STRINGLIST m_DateColumns;
    BOOL m_bEditable = TRUE;
    BOOL m_bIndexColumn = TRUE;
    BOOL m_bLayoutPerColumnCount = FALSE;
    BOOL m_bKeepLayout = TRUE;
    RM_STRINGLIST m_HideableColumns;
    QList<GRID_ROW> m_RowOrder;
    QList<GRID_SORT> m_SortKeys;
    // While the grid has the keyboard focus its focus cell carries a dotted mark inside the
    // frame that marks the chosen row, so that where the keyboard is shows (the reader list).
    bool m_bMarkKeyboardFocus = false;
    // The columns never need more than the client width, so the grid never scrolls sideways
    // and its first column always shows (the reader list, whose dock numbers must stay in
    // sight): a column that shares the width widens to its texts only within the room the
    // others leave, and a text still too long shows shortened with "…", whole as the cell's
    // tool tip. Set before Refresh.
    bool m_bFitClientWidth = false;
    bool m_bSorting = false;

    GRID_CELL_FORMAT m_fmtDefault;
    GRID_CELL_FORMAT m_fmtOrangeText;
    GRID_CELL_FORMAT m_fmtRedText;
    GRID_CELL_FORMAT m_fmtLightRedBack;
    GRID_CELL_FORMAT m_fmtOrangeBack;
    GRID_CELL_FORMAT m_fmtRedBack;

    // Used by the commit rule of data grids; the text grid's own rule stores into m_Cells.
    virtual BOOL CommitDataCell(int column, int dataRow, const QString& text);

    // ---- Thresholds page tables (GridTablesThresholds.cpp) ----
    // Grid id 6: the session's threshold rows (gas, threshold 1, threshold 2, and in
    // manufacturer mode the two alarm-test columns). Grid id 8: the gas values of the
    // calibration from the device menu (gas, value, units); no rows without a session. Both
    // rebuild m_ChannelRows: every GAS_LIMITS row in manufacturer mode, else those whose
    // channel has a sensor. m_pData becomes the session.
    void SetupThresholdColumns(class CNFC_Device* session);
    void SetupGasValueColumns(class CNFC_Device* session);
    // The cell text of grid ids 6 and 8; false for another grid.
    bool ThresholdTableText(int column, int dataRow, QString& text);
    // The commit of grid ids 6 and 8 into the session (accepted says whether the edit is
    // taken); false for another grid.
    bool ThresholdTableCommit(int column, int dataRow, const QString& text, BOOL& accepted);
    // ---- Device log (grid id 4), live measurements (5), restore list (7): GridTablesData.cpp
    // The owner sets m_nGridId, then calls the column set with the data source, which becomes
    // m_pData (the session for 4 and 5, the save page's list for 7; the grid reads it on every
    // cell and never owns it). Each set rebuilds the columns, applies the stored layout and
    // takes the row count from the source; call it again when the source changed its rows.
    void SetupLogColumns(CNFC_Device* session);
    void SetupMeasurementColumns(CNFC_Device* session);
    // The live table's captions by column id from 70 on: they follow the session's gas names.
    static QStringList MeasurementCaptions(CNFC_Device* session);
    // The live table shows the session's columns as SetupMeasurementColumns would set them
    // up now (the same source, ids and captions): new samples need only AppendRows.
    bool MeasurementColumnsCurrent(CNFC_Device* session);
    // Rows appended to the same source since the last column set: the row count, the widths
    // the new rows need, the scroll range and a redraw; columns, focus and scroll stay.
    void AppendRows(int rows);
    void SetupRestoreColumns(RESTORE_TYPE_ARRAY* items);
    // The last device-log column id the log store's form shows (ids 50 up to it, 52 never).
    static UINT LastLogColumnId(bool compact, int formatClass, bool feature1);
    // A cell's text by column id and data row (pure; any thread). Unknown ids give "".
    static QString LogCellText(UINT id, int row, const DEVICE_LOG_RECORD& record, bool feature1);
    static QString MeasurementCellText(UINT id, int row, const SENSORS_DATA& sample, uint8_t coSensorType);
    // An ADC count in millivolts (2.5 V over 4095 steps); the count is cut to an unsigned 16-bit integer.
    static double AdcMillivolts(double count);
    // The grid-id dispatch of these three tables; false for another grid id.
    bool TablesCellText(int column, int dataRow, QString& text, int& data);
    const GRID_CELL_FORMAT* TablesCellFormat(int column, int dataRow);
    bool TablesCommit(int column, int dataRow, int data, BOOL& accept);
    CQTXCellCtrl* GetCellCtrl(int column, int row) override;
    GRID_COLUMN_INFO GetColumnInfo(int column, int row) override;
    // The restore grid's shared check-box editor, made on first use; a child widget of the grid.
    CQTXCellCtrl* m_pCheckCtrl = nullptr;

protected:
    BOOL DrawCellCustom(QPainter& dc, int column, int row, const RECT& textRect) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The frame of every column set: removes the columns and their shares; then the stored
    // layout (data grids), the row count, the geometry and a redraw of the whole grid.
    void BeginColumnSet();
    void EndColumnSet(int rows, bool loadLayout);
    // Measures the cell texts (only the rows added since the last measuring when appendedOnly)
    // and widens the columns that need it.
    void FitColumns(bool appendedOnly);
    bool KeepsWidth(int column);
    // Lays out the widths of the columns that share the client width beside the widths the
    // texts need; true when a width changed.
    bool FitWidths();
    bool AddsRowsOnly() const;
    HWND NotifyTarget() const;
    void NotifyParent(UINT msg, LPARAM lParam, bool post);
    int CompareRows(int a, int b, const QList<QStringList>& texts) const;
    bool IsDateColumn(int column);
    bool IsNumericColumn(int column);
    static bool s_bCommitRunning;
    QHash<UINT, GRID_WIDTH_SHARE> m_widthShares;   // by column id
    bool m_bWidthsProvisional = false;
    int m_nSharedClientWidth = -1;   // the client width the sharing columns were last laid out for
    bool m_bSharePosted = false;     // a share of a client width that a scroll bar changed is due
    CGridColumnFit m_fit;
    const void* m_pFitSource = nullptr;   // the data source m_fit measured
    QSet<UINT> m_userSized;                // column ids the user's dragging sized
    bool m_bInColumnSet = false;
    bool m_bFitPending = false;      // rows or columns came while hidden: fit when shown
    bool m_bFitPendingAll = false;   // and not only appended rows
    bool m_bTextRowsAppended = false;   // within AppendTextRows
};
