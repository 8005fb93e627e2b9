#pragma once
// The curve data window: one per process, a tool window over the chart's window with the
// curve's name and comment, a table of its shown points (CDataGridCtrl: N, x, y) and OK and
// Cancel. Edits and deletions change the curve at once; OK keeps them and takes the name and
// comment, Cancel puts the points and their colours back from m_backup.
//
// Rows address points through the shown point's index: editing or deleting row r changes the
// raw point that row r shows, also under a filter that thins or drops points. A filter whose
// shown points are not raw measurements (the combined filter averages the thinned list) makes
// the rows read-only.
//
// The window holds its chart by a guarded pointer and the curve by its serial id; when the
// chart is destroyed or the curve is gone it hides without writing anything back.
//
// The window is made at the first "Данные" command (Instance), parented as a tool window to
// the chart's window, and deleted with that window or when the application quits. Qt's parent
// ownership stands for the self-deleting registry of grids made from dialog templates; a dialog
// item table names the grid by the control class "CDataGridCtrl" (RegisterDataGridClass).
//
// Threads: the user-interface thread only.

#include "chart/Curve.h"
#include "framework/grid/GridCtrl.h"
#include "platform/Messages.h"
#include "platform/WinTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class CCurve;
class CGraph;
class CGraphNet;
class QLineEdit;
class QPainter;
class QPrinter;
class QPushButton;

// The cell text of the table (column 0 N, 1 x, 2 y) for a row of a curve's shown points: "%d"
// of row + 1; x as "%.5f" or the net's date-time text on a date-time X axis; y as "%.5f", or
// "%g" when that reads as 0 for a y that is not 0; "n/a" beyond the shown points.
QString DataCellText(const CCurve& curve, CGraphNet& net, int column, int row);
// The raw point a row edits: the shown point's index, or -1 when the row has no raw point or
// the curve's shown points are not raw measurements.
int DataRowRawIndex(const CCurve& curve, int row);

// The print layout at A4 proportions in screen pixels: the table width (at least 797), the page
// height (width × 297 / 210), the data rows per page (at least 1) and the page count (at least 1).
struct DataPrintLayout {
    int cxTable = 0;
    int cyTable = 0;
    int rowsPerPage = 1;
    int pages = 1;
};
DataPrintLayout PaginateDataTable(int columnWidthSum, int marginX, int marginY, int headerRows, int headerHeight,
                                  int rowHeight, int rowCount);

// Registers the control class "CDataGridCtrl" with the chart's dialog-template builder
// (ChartDialogs.h); repeated calls do nothing more.
void RegisterDataGridClass();

class CDataGridCtrl : public CQTXGridCtrl {
    Q_OBJECT
public:
    explicit CDataGridCtrl(QWidget* parent = nullptr);
    ~CDataGridCtrl() override;

    void SetCurve(CGraph* graph, const CCurve* curve);
    CGraph* Graph() const { return m_pGraph.data(); }
    CCurve* Curve() const;
    // Columns N, x, y with their editors and one row per shown point.
    void Fill();

    void GetCellText(int column, int row, QString& text, int& data) override;
    // Column 2 only: a number becomes the y of the row's raw point; other text is refused and
    // the cell keeps its value.
    BOOL OnCellChanged(int column, int row) override;
    void OnColumnHeaderClick(int column, int headerRow) override;

    // Delete: the raw points of the selected rows go, with their colour entries.
    void DeleteSelectedRows();
    // Ctrl+C: the selected rows' raw points as clipboard text.
    void CopySelectedRows();
    // The selection as the chart's highlight.
    void SendHighlight();
    void ClearHighlight();

    // ---- Printing (no command starts it) ----
    // Lays the table out for printing; false without rows.
    bool OnPreparePrinting();
    void OnBeginPrinting(QPrinter& printer);
    // Page p (from 1) onto the printer's painter.
    void OnPrint(QPainter& painter, int page);
    // Prints every page; false when the printer cannot be painted on.
    bool PrintTable(QPrinter& printer);
    const DataPrintLayout& PrintLayout() const { return m_layout; }

    BYTE m_bModified = 0;
    int m_nMarginX = 20;
    int m_nMarginY = 20;
    QString m_strPrintTitle;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SelectedRows(int& first, int& last) const;
    QPointer<CGraph> m_pGraph;
    std::uint64_t m_nCurveSerial = 0;
    DataPrintLayout m_layout;
    QSize m_sizePage;
    QSize m_sizeDevice;
};

class CCurveDataWnd : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    // The process's data window; made (as a tool window of the chart's window) when create is
    // set and none exists.
    static CCurveDataWnd* Instance(CGraph* graph, bool create);
    static CCurveDataWnd* Existing();

    // Shows a curve of a chart: a curve of another chart first puts the previous curve's points
    // back. Takes a new backup of the curve shown.
    void ShowCurve(CGraph* graph, const CCurve* curve);
    void OnOK();
    void OnCancel();
    void Hide();

    CDataGridCtrl* Grid() const { return m_pGrid; }
    QLineEdit* NameEdit() const { return m_pNameEdit; }
    QLineEdit* CommentEdit() const { return m_pCommentEdit; }
    const std::vector<CURVE_POINT>& BackupPoints() const { return m_backupPoints; }

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    explicit CCurveDataWnd(QWidget* parent);
    void OnChartNotify(int code);
    void Restore(CCurve& curve);

    CDataGridCtrl* m_pGrid = nullptr;
    QLineEdit* m_pNameEdit = nullptr;
    QLineEdit* m_pCommentEdit = nullptr;
    QPushButton* m_pOKButton = nullptr;
    QPushButton* m_pCancelButton = nullptr;
    std::vector<CURVE_POINT> m_backupPoints;
    std::vector<std::int32_t> m_backupColours;
    bool m_bHasBackup = false;
    QMetaObject::Connection m_notify;
};
