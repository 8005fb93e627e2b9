/*
 * Shows a chart curve's points in an editable grid inside a tool window, and can print that grid
 * over several pages. Cell texts are read from the curve on request, and edits, deletions and
 * copies first translate a shown row into an index in the raw point list. ShowCurve takes a backup
 * of the points, then hands the curve to the grid and fills it. Grid changes go straight into the
 * curve and set the grid's modified flag, which decides on Cancel whether the backup is written
 * back. Printing needs a fixed order: page layout, painter start, scaling to the printer, then the
 * pages.
 */
#include "chart/CurveTable.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/TextUtils.h"
#include "framework/grid/CellCtrl.h"
#include "framework/grid/GridColumnFit.h"
#include "framework/ui/Window.h"
#include "platform/WinKeys.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr UINT kCellFormat = DT_CENTER | DT_VCENTER | DT_NOPREFIX;
constexpr UINT kHeaderFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
constexpr UINT kHeaderClickMessage = 0x406;

// A number typed by the user, with either decimal separator; false for anything else.
bool ReadUserNumber(const QString& text, double& value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = t.toDouble(&ok);
    return ok && std::isfinite(value);
}

QPointer<CCurveDataWnd>& InstancePointer()
{
    // The guarded pointer becomes null when the window is deleted, by its parent or at quit, so a
    // later Instance call can make a new one instead of returning a dangling address.
    static QPointer<CCurveDataWnd> s_window;
    return s_window;
}

}   // namespace

// The row number is answered before the range check, so column 0 has text even for a row beyond
// the points. Any column other than 0 and 1 is treated as y.
QString DataCellText(const CCurve& curve, CGraphNet& net, int column, int row)
{
    if (column == 0)
        return FormatString("%d", row + 1);
    const auto& shown = curve.GetPoints();
    if (row < 0 || std::size_t(row) >= shown.size())
        return QStringLiteral("n/a");
    const CURVE_POINT& p = shown[std::size_t(row)];
    if (column == 1) {
        if (net.m_nXUnit == UNIT_DATETIME)
            return net.FormatScalerValue(p.x, 0, false, true, false);
        return FormatString("%.5f", p.x);
    }
    // A small value would look like zero in fixed notation: 0.000001 prints as "0.00000", which
    // reads back as 0, so it is shown as "1e-06" instead. A true zero stays "0.00000".
    QString text = FormatString("%.5f", p.y);
    if (p.y != 0 && TextToDouble(text) == 0)
        text = FormatString("%g", p.y);
    return text;
}

int DataRowRawIndex(const CCurve& curve, int row)
{
    const auto& shown = curve.GetPoints();
    if (row < 0 || std::size_t(row) >= shown.size())
        return -1;
    // Comparing addresses tells whether the curve is showing its raw list itself; then row and raw
    // index are the same number. Otherwise the shown list is a separate one and the row has to be
    // translated through the point's stored index.
    if (&shown == &curve.m_Points)
        return row;
    // The combined filter averages the thinned list: its shown points are no measurements.
    if (curve.m_nFilterType == FILTER_COMBINED || (curve.m_nFlags & CURVE_KEEP_INDEXES))
        return -1;
    const std::int32_t index = shown[std::size_t(row)].index;
    // The stored index is checked against the raw list, so callers may index m_Points with a
    // result that is not negative without a check of their own.
    return index >= 0 && std::size_t(index) < curve.m_Points.size() ? int(index) : -1;
}

// Example: columns of 350 in all, margins of 20, one header row of 20, rows of 20 and 120 data
// rows. The width is max(797, 390) = 797, the height 797 * 297 / 210 = 1127, the room for rows
// 1127 - 40 - 20 = 1067. That gives 53 rows per page and 120 / 53 rounded up = 3 pages.
DataPrintLayout PaginateDataTable(int columnWidthSum, int marginX, int marginY, int headerRows, int headerHeight,
                                  int rowHeight, int rowCount)
{
    DataPrintLayout layout;
    layout.cxTable = std::max(797, 2 * marginX + columnWidthSum);
    layout.cyTable = layout.cxTable * 297 / 210;
    const int room = layout.cyTable - 2 * marginY - headerRows * headerHeight;
    // At least one row per page, even when margins and headers leave no room; this also keeps the
    // division for the page count from dividing by zero.
    layout.rowsPerPage = std::max(1, rowHeight > 0 ? room / rowHeight : 1);
    layout.pages = std::max(1, rowCount / layout.rowsPerPage + (rowCount % layout.rowsPerPage ? 1 : 0));
    return layout;
}

void RegisterDataGridClass()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    RegisterChartControlClass(QStringLiteral("CDataGridCtrl"), [](QWidget* parent) { return new CDataGridCtrl(parent); });
}

// ---- CDataGridCtrl ----

CDataGridCtrl::CDataGridCtrl(QWidget* parent) : CQTXGridCtrl(parent, 0x30)
{
    // These starting columns last until Fill, which deletes them and adds N, x and y.
    for (UINT format : {DT_RIGHT | DT_VCENTER, DT_CENTER | DT_VCENTER, UINT(DT_VCENTER), UINT(DT_VCENTER)})
        AddColumn(100, QStringLiteral("Text"), format, DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

CDataGridCtrl::~CDataGridCtrl()
{
    // The editor is closed here, while virtual calls still reach this class's overrides; once the
    // base destructor runs they no longer would.
    EndEdit(FALSE);
}

// The serial is kept instead of the pointer, and Curve looks it up in the graph at each use. A
// curve that has been removed then yields null rather than a stale address. Serial 0 stands for no
// curve.
void CDataGridCtrl::SetCurve(CGraph* graph, const CCurve* curve)
{
    m_pGraph = graph;
    m_nCurveSerial = curve ? curve->Serial() : 0;
}

CCurve* CDataGridCtrl::Curve() const
{
    return m_pGraph && m_nCurveSerial ? m_pGraph->FindCurve(m_nCurveSerial) : nullptr;
}

void CDataGridCtrl::Fill()
{
    // An open editor belongs to a cell of the old columns, so it is closed before they are
    // deleted.
    EndEdit(FALSE);
    DeleteAllColumns();
    // What is left beside the 50 wide N column is split between x and y, with at least 20 each: a
    // client width of 350 gives 150 and 150.
    const int half = std::max(20, (GetClientRect().right - 50) / 2);
    AddColumn(50, QStringLiteral("N"), kCellFormat, kHeaderFormat, 0, 0, 1);
    AddColumn(half, QStringLiteral("x"), kCellFormat, kHeaderFormat, 0, 0, 2);
    AddColumn(half, QStringLiteral("y"), kCellFormat, kHeaderFormat, 0, 0, 3);
    SetColumnEditor(0, 4, WS_CHILD, 1);
    SetColumnEditor(1, 1, WS_CHILD, 2);
    SetColumnEditor(2, 1, WS_CHILD, 3);
    const CCurve* curve = Curve();
    SetRowCount(curve ? int(curve->GetPoints().size()) : 0, FALSE);
    UpdateFontsAndLayout();
    // The shares are where the columns start: a column widens to its caption and its widest
    // value (a date and time on a date axis), and the table scrolls sideways when they do not fit.
    CGridColumnFit fit;
    fit.Measure(*this, false);
    if (fit.Widen(*this))
        UpdateFontsAndLayout();
    InvalidateRect(nullptr);
}

// Nothing is cached here: each call reads the curve again, so a repaint shows the current values.
// Printing takes its texts from here too.
void CDataGridCtrl::GetCellText(int column, int row, QString& text, int& data)
{
    data = -1;
    const CCurve* curve = Curve();
    text = curve ? DataCellText(*curve, m_pGraph->m_net, column, row) : QStringLiteral("n/a");
}

BOOL CDataGridCtrl::OnCellChanged(int column, int row)
{
    CQTXCellCtrl* editor = GetCellCtrl(column, row);
    CCurve* curve = Curve();
    if (column != 2 || !editor || !curve)
        return TRUE;
    QString text;
    int data = 0;
    editor->GetValue(text, data);
    // The row is translated before anything is written: if row 3 shows raw point 40, it is
    // m_Points[40] that changes. A result of -1 leaves the curve untouched.
    const int raw = DataRowRawIndex(*curve, row);
    double y = 0;
    if (raw < 0 || !ReadUserNumber(text, y))
        return TRUE;   // refused: the cell keeps the value it shows
    curve->m_Points[std::size_t(raw)].y = y;
    curve->m_bModified = 1;
    m_pGraph->Relayout();
    // This flag makes OnCancel put the backup back; a change to the points that did not set it
    // would survive Cancel.
    m_bModified = 1;
    return TRUE;
}

void CDataGridCtrl::OnColumnHeaderClick(int column, int headerRow)
{
    CQTXGridCtrl::OnColumnHeaderClick(column, headerRow);
    // The grid can also sit in a dialog built from a template; there the cast gives null and no
    // message is posted.
    if (auto* window = qobject_cast<CCurveDataWnd*>(this->window()))
        PostMessage(window->GetSafeHwnd(), kHeaderClickMessage, 0, 0);
}

// The two ends can come in either order, so they are swapped to let callers loop from first to
// last.
void CDataGridCtrl::SelectedRows(int& first, int& last) const
{
    int c0 = 0, c1 = 0;
    GetSelection(c0, c1, first, last);
    if (first > last)
        std::swap(first, last);
}

void CDataGridCtrl::DeleteSelectedRows()
{
    CCurve* curve = Curve();
    if (!curve)
        return;
    int first = 0, last = -1;
    SelectedRows(first, last);
    // All raw indexes are collected before anything is removed, because the translation from row
    // to index depends on the present lists. The set also merges rows that lead to the same raw
    // point.
    std::set<int> raws;
    for (int row = std::max(0, first); row <= last; ++row) {
        const int raw = DataRowRawIndex(*curve, row);
        if (raw >= 0)
            raws.insert(raw);
    }
    // Rows without raw points, such as those of an averaging filter, end here with the curve and
    // the modified flag unchanged.
    if (raws.empty())
        return;
    EndEdit(FALSE);
    std::vector<CURVE_POINT> points;
    std::vector<std::int32_t> colours;
    const bool hasColours = !curve->m_PointColours.empty();
    // Points and colours are matched by position, so both are compacted in one pass: removing raw
    // points 1 and 2 of five moves the old 3 and 4 to 1 and 2 together with their colours. The
    // colour list may be empty or shorter than the point list, hence the size check.
    for (std::size_t i = 0; i < curve->m_Points.size(); ++i) {
        if (raws.count(int(i)))
            continue;
        points.push_back(curve->m_Points[i]);
        if (hasColours && i < curve->m_PointColours.size())
            colours.push_back(curve->m_PointColours[i]);
    }
    curve->m_Points = std::move(points);
    curve->m_PointColours = std::move(colours);
    curve->m_bModified = 1;
    // The filter runs after the raw lists are replaced, so that the shown points and the indexes
    // they carry match the new list. The row count below is taken from that result and has to come
    // later.
    curve->ApplyFilter();
    ClearHighlight();
    m_pGraph->Relayout();
    SetRowCount(int(curve->GetPoints().size()), FALSE);
    InvalidateRect(nullptr);
    m_bModified = 1;
}

// Copies the raw measurements behind the rows, not the rounded cell texts. Rows without a raw
// point are skipped, and if none remain the clipboard keeps its contents.
void CDataGridCtrl::CopySelectedRows()
{
    const CCurve* curve = Curve();
    if (!curve)
        return;
    int first = 0, last = -1;
    SelectedRows(first, last);
    std::vector<CURVE_POINT> points;
    for (int row = std::max(0, first); row <= last; ++row) {
        const int raw = DataRowRawIndex(*curve, row);
        if (raw >= 0)
            points.push_back(curve->m_Points[std::size_t(raw)]);
    }
    if (!points.empty())
        QGuiApplication::clipboard()->setText(CCurve::PointsToClipboardText(points));
}

void CDataGridCtrl::SendHighlight()
{
    const CCurve* curve = Curve();
    if (!curve)
        return;
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    GetSelection(c0, c1, r0, r1);
    // The chart takes column and row in pairs: columns 1 to 2 and rows 4 to 6 are passed as {1, 4,
    // 2, 6}.
    const int selection[4] = {c0, r0, c1, r1};
    m_pGraph->HighlightPoint(curve, selection);
}

void CDataGridCtrl::ClearHighlight()
{
    if (m_pGraph) {
        const int none[4] = {0, 0, 0, 0};
        m_pGraph->HighlightPoint(nullptr, none);
    }
}

void CDataGridCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        DeleteSelectedRows();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopySelectedRows();
        event->accept();
        return;
    }
    CQTXGridCtrl::keyPressEvent(event);
}

void CDataGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class handles the release first, so the selection sent to the chart is the one it
    // leaves behind.
    CQTXGridCtrl::mouseReleaseEvent(event);
    SendHighlight();
}

// Works from the grid's current column widths and row heights, and stores the layout that
// OnBeginPrinting and OnPrint read; it has to run before both.
bool CDataGridCtrl::OnPreparePrinting()
{
    int widths = 0;
    for (int c = 0; c < GetColumnCount(); ++c)
        widths += GetColumnWidth(c);
    m_layout = PaginateDataTable(widths, m_nMarginX, m_nMarginY, GetFixedRowCount(), GetHeaderHeight(),
                                 std::max(1, GetRowHeight()), GetRowCount());
    return GetRowCount() > 0;
}

void CDataGridCtrl::OnBeginPrinting(QPrinter& printer)
{
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    m_sizeDevice = page.size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double screenDpiX = screen ? screen->logicalDotsPerInchX() : 96;
    const double screenDpiY = screen ? screen->logicalDotsPerInchY() : 96;
    const double printerDpiX = printer.logicalDpiX();
    const double printerDpiY = printer.logicalDpiY();
    // Chooses the logical page size that OnPrint draws in. If the table at screen size fits the
    // printable width, that size is kept: 6000 x 8400 dots at 600 dpi on a 96 dpi screen become
    // 960 x 1344. If not, the page is made as wide as the table and so shrinks it: with 4800 x
    // 6800 dots a 797 wide table would need 4981, so the page becomes 797 x 1129.
    if (printerDpiX * m_layout.cxTable / screenDpiX < m_sizeDevice.width())
        m_sizePage = QSize(int(screenDpiX * m_sizeDevice.width() / printerDpiX),
                           int(screenDpiY * m_sizeDevice.height() / printerDpiY));
    else
        m_sizePage = QSize(m_layout.cxTable, m_sizeDevice.height() * m_layout.cxTable / std::max(1, m_sizeDevice.width()));
    m_layout.cyTable = m_sizePage.height();
}

void CDataGridCtrl::OnPrint(QPainter& painter, int page)
{
    painter.save();
    // Window and viewport together map logical units to printer dots, so the drawing below uses
    // screen-like pixels. The save and restore around it keep the mapping from leaking to the
    // caller.
    painter.setWindow(0, 0, m_sizePage.width(), m_sizePage.height());
    painter.setViewport(0, 0, m_sizeDevice.width(), m_sizeDevice.height());
    const int rows = GetRowCount();
    // Pages count from 1 and rows from 0: with 53 rows per page, page 2 covers rows 53 to 105. The
    // end is cut to the row count on the last page.
    const int from = (page - 1) * m_layout.rowsPerPage;
    const int to = std::min(page * m_layout.rowsPerPage, rows);
    const QFontMetrics metrics(painter.font());
    std::vector<int> widths;
    for (int c = 0; c < GetColumnCount(); ++c) {
        int w = 0;
        for (int r = from; r < to; ++r) {
            QString text;
            int data = 0;
            GetCellText(c, r, text, data);
            w = std::max(w, metrics.horizontalAdvance(text));
        }
        // Widths come from the texts of this page alone, plus 10 for padding, so a column may
        // differ in width between pages. A column with no text on the page falls back to its width
        // in the grid.
        widths.push_back(w > 0 ? w + 10 : GetColumnWidth(c));
    }
    int y = m_nMarginY;
    if (!m_strPrintTitle.isEmpty()) {
        painter.drawText(m_nMarginX, y + metrics.ascent(), m_strPrintTitle);
        y += metrics.height();
    }
    const int headerHeight = GetHeaderHeight();
    const int rowHeight = std::max(1, GetRowHeight());
    const QColor face = GetSysColor(SysColor::ButtonFace);
    int x = m_nMarginX;
    for (int c = 0; c < int(widths.size()); ++c) {
        const QRect cell(x, y, widths[std::size_t(c)] + 1, headerHeight + 1);
        painter.setPen(Qt::black);
        painter.drawRect(cell);
        painter.fillRect(cell.adjusted(1, 1, -1, -1), face);
        painter.drawText(cell.adjusted(3, 3, -2, -1), Qt::AlignCenter, GetColumn(c).caption);
        x += widths[std::size_t(c)];
    }
    y += headerHeight;
    for (int r = from; r < to; ++r) {
        x = m_nMarginX;
        for (int c = 0; c < int(widths.size()); ++c) {
            const QRect cell(x, y, widths[std::size_t(c)] + 1, rowHeight + 1);
            painter.drawRect(cell);
            painter.fillRect(cell.adjusted(1, 1, -1, -1), Qt::white);
            QString text;
            int data = 0;
            GetCellText(c, r, text, data);
            painter.drawText(cell.adjusted(4, 4, -3, -2), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += widths[std::size_t(c)];
        }
        y += rowHeight;
    }
    painter.restore();
}

// A table without rows also gives false, before the painter is started on the printer.
bool CDataGridCtrl::PrintTable(QPrinter& printer)
{
    if (!OnPreparePrinting())
        return false;
    const int pages = m_layout.pages;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    OnBeginPrinting(printer);
    for (int page = 1; page <= pages; ++page) {
        // Starting the painter already opens the first page, so a new one is requested only
        // between pages.
        if (page > 1)
            printer.newPage();
        OnPrint(painter, page);
    }
    painter.end();
    return true;
}

// ---- CCurveDataWnd ----

CCurveDataWnd* CCurveDataWnd::Existing()
{
    return InstancePointer().data();
}

// With create unset this returns null when no window exists, but an existing window is still moved
// to the graph's owner.
CCurveDataWnd* CCurveDataWnd::Instance(CGraph* graph, bool create)
{
    QPointer<CCurveDataWnd>& window = InstancePointer();
    QWidget* owner = graph ? graph->window() : nullptr;
    if (!window && create) {
        window = new CCurveDataWnd(owner);
        // A graph without a window of its own gives a null owner, and then no parent deletes the
        // data window; the quit signal covers that case.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
        window->move(window->screen()->availableGeometry().center() - window->rect().center());
    } else if (window && owner && window->parentWidget() != owner) {
        // The chart may live in another top-level window than last time. Changing the parent hides
        // a widget in Qt, so the window has to be shown again afterwards.
        window->setParent(owner, Qt::Tool);
    }
    return window.data();
}

CCurveDataWnd::CCurveDataWnd(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    RegisterDataGridClass();
    setWindowTitle(QStringLiteral("Данные кривой"));
    auto* layout = new QVBoxLayout(this);
    const struct {
        const char* label;
        int id;
        QLineEdit** edit;
    } edits[] = {{"Имя", 10, &m_pNameEdit}, {"Comment", 11, &m_pCommentEdit}};
    for (const auto& e : edits) {
        auto* row = new QHBoxLayout;
        row->addWidget(NewPlainLabel(QString::fromUtf8(e.label), this));
        *e.edit = new QLineEdit(this);
        SetDlgCtrlID(*e.edit, e.id);
        row->addWidget(*e.edit);
        layout->addLayout(row);
    }
    m_pGrid = new CDataGridCtrl(this);
    m_pGrid->SetDlgCtrlID(12);
    m_pGrid->setMinimumSize(360, 300);
    layout->addWidget(m_pGrid);
    auto* buttons = new QHBoxLayout;
    m_pOKButton = new QPushButton(DialogButtonText(IDOK), this);
    m_pCancelButton = new QPushButton(DialogButtonText(IDCANCEL), this);
    SetDlgCtrlID(m_pOKButton, IDOK);
    SetDlgCtrlID(m_pCancelButton, IDCANCEL);
    buttons->addStretch();
    buttons->addWidget(m_pOKButton);
    buttons->addWidget(m_pCancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_pOKButton, &QPushButton::clicked, this, &CCurveDataWnd::OnOK);
    connect(m_pCancelButton, &QPushButton::clicked, this, &CCurveDataWnd::OnCancel);
    resize(400, 420);
}

LRESULT CCurveDataWnd::onMessage(UINT, WPARAM, LPARAM)
{
    return 0;   // the header-click message is not handled
}

// Points and colours go back together because they match by position, and the filter then rebuilds
// the shown points. The chart is not laid out here; both callers do that afterwards.
void CCurveDataWnd::Restore(CCurve& curve)
{
    curve.m_Points = m_backupPoints;
    curve.m_PointColours = m_backupColours;
    curve.ApplyFilter();
}

void CCurveDataWnd::ShowCurve(CGraph* graph, const CCurve* curve)
{
    if (!graph || !curve)
        return;
    CGraph* previous = m_pGrid->Graph();
    if (previous && previous != graph && m_bHasBackup) {
        // A curve already removed from the previous chart gives null, and its backup is simply
        // dropped.
        if (CCurve* old = m_pGrid->Curve()) {
            Restore(*old);
            previous->Relayout();
        }
    }
    // The backup is taken after the previous curve is restored, since that step still needs the
    // old contents. Clearing the modified flag ties it to this new backup.
    m_backupPoints = curve->m_Points;
    m_backupColours = curve->m_PointColours;
    m_bHasBackup = true;
    m_pGrid->m_bModified = 0;
    // The connection is replaced only when the chart changes. Connecting at each call would add
    // one more handler each time, as Qt does not merge lambda connections.
    if (previous != graph) {
        disconnect(m_notify);
        m_notify = connect(graph, &CGraph::notified, this, [this](int code, void*, void*) { OnChartNotify(code); });
    }
    // The curve is set before Fill, which looks it up for the row count.
    m_pGrid->SetCurve(graph, curve);
    m_pGrid->Fill();
    m_pNameEdit->setText(curve->m_strName);
    m_pCommentEdit->setText(curve->m_strComment);
}

void CCurveDataWnd::OnChartNotify(int code)
{
    // The curve goes away with its chart, so the backup is marked void and the grid is detached; a
    // later ShowCurve then finds nothing to restore.
    if (code == GN_DESTROY) {
        m_bHasBackup = false;
        m_pGrid->SetCurve(nullptr, nullptr);
        Hide();
    }
}

void CCurveDataWnd::OnOK()
{
    // The points are already in the curve, so only the name and comment are written. If the curve
    // is gone, the backup is still released and the window hidden.
    if (CCurve* curve = m_pGrid->Curve()) {
        curve->m_strName = m_pNameEdit->text();
        curve->m_strComment = m_pCommentEdit->text();
        m_pGrid->ClearHighlight();
        m_pGrid->Graph()->Redraw();
    }
    m_backupPoints.clear();
    m_backupColours.clear();
    m_bHasBackup = false;
    hide();
}

void CCurveDataWnd::OnCancel()
{
    if (CCurve* curve = m_pGrid->Curve()) {
        // Without a change in the grid the curve's points are left alone. The name and comment
        // need no undoing, because they stay in the edit fields until OnOK.
        if (m_pGrid->m_bModified)
            Restore(*curve);
        m_pGrid->ClearHighlight();
        m_pGrid->Graph()->Relayout();
    }
    m_backupPoints.clear();
    m_backupColours.clear();
    m_bHasBackup = false;
    Hide();
}

void CCurveDataWnd::Hide()
{
    hide();
}
