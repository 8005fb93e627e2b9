/*
 * Shows a table whose texts come either from m_Cells, laid out row by row under m_Captions, or
 * from the source in m_pData. Sorting leaves the data in place and reorders m_RowOrder, through
 * which a displayed row is turned into a data row for reading, committing and colouring. Columns
 * are set up between BeginColumnSet and EndColumnSet, then fitted from their texts, their shares
 * of the client width and the saved layout. Fitting is put off while the grid is hidden in a shown
 * window and made up in showEvent. Clicks, keys and sorting are reported to the nearest ancestor
 * that receives messages.
 */
#include "workbench/base/WorkbenchGrid.h"

#include "framework/grid/CellCtrl.h"
#include "framework/grid/GridProfile.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace {

constexpr UINT kCellsCentred = 0x805;    // DT_CENTER | DT_VCENTER | DT_NOPREFIX
constexpr UINT kCellsShortened = 0x8000; // DT_END_ELLIPSIS
constexpr UINT kHeaderCentred = 0x8025;  // DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_CENTER
constexpr DWORD kTextEditorStyle = 0x40000001;   // WS_CHILD | ES_CENTER
constexpr UINT kEditorEdit = 1;
constexpr UINT kEditorNone = 4;
constexpr UINT kFrameCheckBox = 4;

const QString kGridSection = QStringLiteral("Grid");
// Holds one Col<id> entry per column, where 0 means hidden. The key has no grid number, so a
// column id means the same in each grid with hideable columns.
const QString kGridShowSection = QStringLiteral("GridShow");

GRID_CELL_FORMAT TextColours(const GRID_CELL_FORMAT& base, COLORREF text)
{
    // The same colour goes into the normal, focus and selected states, so a marked cell keeps it
    // when the focus or the selection reaches it.
    GRID_CELL_FORMAT format = base;
    format.normalText = format.focusText = format.selectedText = text;
    return format;
}

GRID_CELL_FORMAT BackColours(const GRID_CELL_FORMAT& base, COLORREF back)
{
    GRID_CELL_FORMAT format = base;
    format.normalBack = format.focusBack = format.selectedBack = back;
    format.normalText = format.focusText = format.selectedText = 0xFFFFFF;
    return format;
}

// "%d.%d.%d %d:%d:%d" with a two-digit year after 2000, as local time; 0 for an empty text or
// one that does not parse.
time_t ParseGridDate(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // Three fields are enough: "5.3.24" is read as 5 March 2024, 00:00:00, since the time fields
    // stay at zero.
    if (bytes.isEmpty() ||
        std::sscanf(bytes.constData(), "%d.%d.%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second) < 3)
        return 0;
    std::tm tm{};
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year + 2000 - 1900;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime find out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const time_t t = std::mktime(&tm);
    // A date mktime cannot represent becomes 0 like an empty text, so in Sort both come before the
    // real dates when ascending.
    return t == time_t(-1) ? 0 : t;
}

int SharedWidth(const GRID_WIDTH_SHARE& share, int clientWidth)
{
    // With reserve 30, divisor 4 and minimum 40, a client width of 430 gives 100 per column; a
    // width of 150 would give 30, so the minimum 40 holds. A divisor below 1 counts as 1 to avoid
    // a division by zero.
    return std::max(share.minimum, (clientWidth - share.reserve) / std::max(1, share.divisor));
}

}  // namespace

bool CGridCtrl::s_bCommitRunning = false;

CGridCtrl::CGridCtrl(QWidget* parent)
    : CQTXGridCtrl(parent)
{
    SetFixedCounts(1, 0);
    m_fmtDefault = GetDefaultCellFormat();
    // COLORREF has red in the low byte: 0x0099FF is red 255, green 153, blue 0. The variants copy
    // m_fmtDefault, so it must be filled before them.
    m_fmtOrangeText = TextColours(m_fmtDefault, 0x0099FF);
    m_fmtRedText = TextColours(m_fmtDefault, 0x0000FF);
    m_fmtLightRedBack = BackColours(m_fmtDefault, 0x8080FF);
    m_fmtOrangeBack = BackColours(m_fmtDefault, 0x0099FF);
    m_fmtRedBack = BackColours(m_fmtDefault, 0x0000FF);
    // Four placeholder columns until the first column set.
    const UINT cellFormats[4] = {0x806, 0x805, 0x804, 0x804};
    for (int i = 0; i < 4; ++i)
        AddColumn(100, QStringLiteral("Text"), cellFormats[i], 0x8025);
    EnableCellToolTips(TRUE);
}

CGridCtrl::~CGridCtrl()
{
    // The editor is ended while the object is still a CGridCtrl; from the base destructor, virtual
    // calls would no longer reach the overrides of this class.
    EndEdit(TRUE);
}

bool CGridCtrl::IsCommitRunning()
{
    return s_bCommitRunning;
}

// Rebuilds the columns from m_Captions and the row count from m_Cells; without captions the grid
// stays as it is. The saved layout is not loaded on this path.
void CGridCtrl::Refresh()
{
    if (m_Captions.isEmpty())
        return;
    m_NumericColumns.clear();
    // The list holds column ids, not positions; 1 is the id the first column gets below.
    if (m_bIndexColumn)
        m_NumericColumns.push_back(1);
    SetScrollByRows(TRUE);
    BeginColumnSet();
    const int captions = int(m_Captions.size());
    // A grid with the index column and one caption has no column to share the width: at least 1.
    const GRID_WIDTH_SHARE share{m_bIndexColumn ? 60 : 30, std::max(1, captions - (m_bIndexColumn ? 1 : 0)), 40};
    // With m_bFitClientWidth, FitWidths may make a column narrower than its texts, so the cells
    // need the ellipsis.
    const UINT cells = m_bFitClientWidth ? kCellsCentred | kCellsShortened : kCellsCentred;
    // The index column has a fixed width and is not entered in m_widthShares, so it neither grows
    // nor gives up room with the client width.
    AddColumn(m_bIndexColumn ? 40 : ShareWidth(1, share), m_Captions[0], cells, kHeaderCentred, 0, 0, 1);
    SetColumnEditor(0, kEditorNone, kTextEditorStyle);
    for (int i = 1; i < captions; ++i) {
        // The first caption has id 1 and the next ones 3, 4 and so on; 2 is not used. Ids have to
        // stay stable because shares, user widths and the profile refer to them.
        const UINT id = UINT(i + 2);
        AddColumn(ShareWidth(id, share), m_Captions[i], cells, kHeaderCentred, 0, 0, id);
        SetColumnEditor(i, m_bEditable ? kEditorEdit : kEditorNone, kTextEditorStyle);
    }
    // Twelve texts under four captions make three rows; texts of an incomplete last row are not
    // shown.
    EndColumnSet(int(m_Cells.size()) / captions, false);
}

// Opens a column set, which EndColumnSet must close: until then SetRowCount does not fit the
// columns. The shares are dropped here, before the new columns call ShareWidth, because they are
// kept by id and an old one would apply to a new column with the same id.
void CGridCtrl::BeginColumnSet()
{
    m_bInColumnSet = true;
    DeleteAllColumns();
    m_widthShares.clear();
}

void CGridCtrl::EndColumnSet(int rows, bool loadLayout)
{
    // The layout comes before the rows and the fit: a saved width takes the column out of the
    // shares, and FitColumns has to find the shares already settled.
    if (loadLayout)
        LoadLayout();
    SetRowCount(rows, FALSE);
    // Cleared after SetRowCount, so that the whole set is fitted once, by the call below.
    m_bInColumnSet = false;
    UpdateFontsAndLayout();
    FitColumns(AddsRowsOnly());
    InvalidateRect(nullptr);
    // A hidden grid may not have its final client width yet; the flag makes showEvent share the
    // width again.
    m_bWidthsProvisional = !isVisible();
}

// Tells whether a fit may measure just the rows beyond those already measured. An unchanged or
// lower row count gives false, and so does another source, because the earlier measurements then
// say nothing about the present texts.
bool CGridCtrl::AddsRowsOnly() const
{
    // The device-log and live tables only append rows to the same source between resets (a
    // reset lowers the row count); every other table may change its texts in place, unless
    // its caller says that it appended them.
    if (m_bTextRowsAppended)
        return m_nRowCount > m_fit.MeasuredRows();
    return (m_nGridId == 4 || m_nGridId == 5) && m_pData == m_pFitSource && m_nRowCount > m_fit.MeasuredRows();
}

// The caller puts the new texts at the end of m_Cells first. AppendRows is given the new total and
// not the number added, and the flag stands only during that call, so that a fit started by it can
// measure the new rows alone.
void CGridCtrl::AppendTextRows()
{
    if (m_Captions.isEmpty())
        return;
    m_bTextRowsAppended = true;
    AppendRows(int(m_Cells.size()) / int(m_Captions.size()));
    m_bTextRowsAppended = false;
}

void CGridCtrl::CellTextsChanged()
{
    // A text changed in place may sit in a row already measured, so the whole table is measured
    // again.
    FitColumns(false);
    viewport()->update();
}

// Tells which columns the fitting must leave alone: those the user has dragged, and those hidden
// in the profile. A missing profile entry counts as shown.
bool CGridCtrl::KeepsWidth(int column)
{
    const UINT id = UINT(GetColumnId(column));
    if (m_userSized.contains(id))
        return true;
    return m_HideableColumns.GetCount() > 0 &&
           GridProfile::Int(kGridShowSection, QStringLiteral("Col%1").arg(uint32_t(id)), 1) == 0;
}

void CGridCtrl::FitColumns(bool appendedOnly)
{
    // A grid its shown window hides (a page of another reader, another tab) measures when it
    // is shown: the log download and polling add rows to all readers' tables at once.
    if (!isVisible() && window()->isVisible()) {
        m_bFitPending = true;
        // A request for a full fit is remembered: if an append-only request follows while the grid
        // is hidden, the fit on showing still measures all rows.
        m_bFitPendingAll = m_bFitPendingAll || !appendedOnly;
        return;
    }
    m_bFitPending = m_bFitPendingAll = false;
    GridProfile::Sync();
    m_fit.Measure(*this, appendedOnly);
    // AddsRowsOnly compares the source with this one, to tell whether the measured rows belong to
    // the same data.
    m_pFitSource = m_pData;
    if (FitWidths()) {
        UpdateFontsAndLayout();
        InvalidateRect(nullptr);
    }
}

bool CGridCtrl::FitWidths()
{
    // The columns that share the client width take what the share gives them; every column is widened to its texts, and the
    // sharing columns give the room back again, down to their own texts, so that the table
    // stays as wide as the share made it and the last column is seen whole.
    const int clientWidth = GetClientRect().Width();
    QVector<int> widths = CGridColumnFit::Widths(*this);
    auto sharing = [this](int column) {
        return m_widthShares.contains(UINT(GetColumnId(column))) && !KeepsWidth(column);
    };
    // The total is taken before the texts widen anything; it is the table width that NarrowWidths
    // gets as its target.
    int total = 0;
    for (int c = 0; c < widths.size(); ++c) {
        if (sharing(c))
            widths[c] = SharedWidth(m_widthShares.value(UINT(GetColumnId(c))), clientWidth);
        total += widths[c];
    }
    m_fit.WidenWidths(*this, widths, [this](int column) { return KeepsWidth(column); });
    m_fit.NarrowWidths(widths, sharing, total);
    if (m_bFitClientWidth) {
        // What the texts still want beyond the client width comes off the sharing columns,
        // from the last one, down to their shares: their texts show shortened then.
        int sum = std::accumulate(widths.cbegin(), widths.cend(), 0);
        for (int c = int(widths.size()) - 1; c >= 0 && sum > clientWidth; --c) {
            if (!sharing(c))
                continue;
            // Example: the sum is 500, the client width 450, and the last sharing column is 200
            // wide with a share of 170. It gives up 30, the sum becomes 470, and the next sharing
            // column to the left is asked for the remaining 20. Taking the smaller of width and
            // share as the floor keeps the cut from going negative for a column already below its
            // share.
            const int floor = std::min(widths[c], SharedWidth(m_widthShares.value(UINT(GetColumnId(c))), clientWidth));
            const int cut = std::min(sum - clientWidth, widths[c] - floor);
            widths[c] -= cut;
            sum -= cut;
        }
    }
    // The resize handlers compare the client width with this one and share again only when it
    // differs.
    m_nSharedClientWidth = clientWidth;
    return CGridColumnFit::SetWidths(*this, widths);
}

int CGridCtrl::ShareWidth(UINT columnId, const GRID_WIDTH_SHARE& share)
{
    // Kept by column id, so the share stays with its column when the saved order moves it.
    m_widthShares.insert(columnId, share);
    return SharedWidth(share, GetClientRect().Width());
}

// Shares the present client width again, using the text measurements already taken. While the grid
// is hidden the result stays provisional, so showEvent repeats it.
void CGridCtrl::ApplyWidthShares()
{
    m_bWidthsProvisional = !isVisible();
    if (m_widthShares.isEmpty())
        return;
    GridProfile::Sync();
    FitWidths();
    UpdateFontsAndLayout();
    InvalidateRect(nullptr);
}

void CGridCtrl::showEvent(QShowEvent* event)
{
    CQTXGridCtrl::showEvent(event);
    // Rows alone are measured only if no full fit was asked for meanwhile and the table has still
    // just grown. This precedes the sharing below, which relies on the measurements.
    if (m_bFitPending)
        FitColumns(!m_bFitPendingAll && AddsRowsOnly());
    if (m_bWidthsProvisional)
        ApplyWidthShares();
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    CQTXGridCtrl::resizeEvent(event);
    // A client area that changes its width (the window, or a vertical scroll bar that the
    // rows brought) shares its new width.
    if (isVisible() && (m_bWidthsProvisional || (!m_widthShares.isEmpty() && GetClientRect().Width() != m_nSharedClientWidth)))
        ApplyWidthShares();
}

bool CGridCtrl::viewportEvent(QEvent* event)
{
    // A vertical scroll bar that comes or goes with the rows changes the client width without
    // resizing the grid. Shared from the next turn: the bar is shown or hidden while the
    // engine lays out its scrolling, which the sharing would enter again.
    if (event->type() == QEvent::Resize && !m_bSharePosted && !m_widthShares.isEmpty() && isVisible() &&
        GetClientRect().Width() != m_nSharedClientWidth) {
        // One queued call at a time is enough, since it reads the width when it runs.
        m_bSharePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this]() {
                m_bSharePosted = false;
                // Checked again because the grid may have been hidden, or the scroll bar may have
                // gone, before the queued call runs.
                if (isVisible() && GetClientRect().Width() != m_nSharedClientWidth)
                    ApplyWidthShares();
            },
            Qt::QueuedConnection);
    }
    return CQTXGridCtrl::viewportEvent(event);
}

// Maps a displayed row to its row in the data. With the order 2, 0, 1 the first displayed row is
// data row 2; an empty order means the two are the same.
int CGridCtrl::DataRowOf(int displayRow) const
{
    if (m_RowOrder.isEmpty())
        return displayRow;
    if (displayRow < 0 || displayRow >= m_RowOrder.size())
        return 0;
    return m_RowOrder[displayRow].dataRow;
}

// Takes the focus off the data rows by putting it on the last header row, for which FocusDataRow
// returns -1. Without a header row there is no such place, and nothing happens.
void CGridCtrl::ClearFocusRow()
{
    if (FixedRows() <= 0)
        return;
    HideFocusCellCtrl();
    m_focus = m_anchor = POINT{std::max(FixedColumns(), m_focus.x), FixedRows() - 1};
    // The selected block shrinks to the focus cell, so no data row stays selected.
    m_block = GRID_BLOCK{m_focus.x, m_focus.y, m_focus.x, m_focus.y};
    viewport()->update();
}

int CGridCtrl::FocusDataRow() const
{
    if (m_nRowCount <= 0)
        return -1;
    // The focus cell counts the fixed rows too: with one header row, y = 3 is displayed row 2.
    const int display = GetFocusCell().y - FixedRows();
    return display < 0 ? -1 : DataRowOf(display);
}

// The reverse of DataRowOf, found by searching the order. A data row that is not in it is taken as
// a displayed row of the same number.
void CGridCtrl::FocusDataRowCell(int dataRow)
{
    int display = dataRow;
    for (int i = 0; i < m_RowOrder.size(); ++i) {
        if (m_RowOrder[i].dataRow == dataRow) {
            display = i;
            break;
        }
    }
    const POINT focus = GetFocusCell();
    SetFocusCell(std::max(focus.x, FixedColumns()), display + FixedRows());
}

void CGridCtrl::SetRowCount(int count, BOOL notify)
{
    const int before = m_nRowCount;
    CQTXGridCtrl::SetRowCount(count, notify);
    // Compared after the base call, with the count really in force. The same count keeps the sort
    // order and starts no fit, so whoever changes texts without changing the count calls
    // CellTextsChanged.
    if (m_nRowCount == before)
        return;
    // A stale order would map rows past its end to data row 0 and keep entries past the data.
    m_RowOrder.clear();
    // The keys outlive the cleared order, so a table the user has sorted is sorted again after
    // rows come or go.
    if (!m_SortKeys.isEmpty())
        Sort();
    if (!m_bInColumnSet)
        FitColumns(AddsRowsOnly());
}

void CGridCtrl::GetCellText(int column, int row, QString& text, int& data)
{
    data = 0;
    text.clear();
    int dataRow = row;
    // While Sort collects its texts it passes data rows, which must not be mapped a second time
    // through the order being rebuilt.
    if (!m_bSorting && !m_RowOrder.isEmpty()) {
        if (row < 0 || row >= m_RowOrder.size())
            return;
        dataRow = m_RowOrder[row].dataRow;
    }
    // The thresholds page's data grids, then the device-log, live-measurement and restore
    // tables, answer from their source.
    if (m_pData && (ThresholdTableText(column, dataRow, text) || TablesCellText(column, dataRow, text, data)))
        return;
    const int captions = int(m_Captions.size());
    if (captions <= 0 || dataRow < 0)
        return;
    // With four captions, data row 2 and column 1 lead to text 9. The test for a negative column
    // below is needed because column -1 would otherwise hit the last text of the row before.
    const qsizetype index = qsizetype(dataRow) * captions + column;
    if (column >= 0 && index >= 0 && index < m_Cells.size())
        text = m_Cells[index];
}

BOOL CGridCtrl::CommitDataCell(int column, int dataRow, const QString& text)
{
    // The thresholds page's data grids.
    BOOL accepted = FALSE;
    if (ThresholdTableCommit(column, dataRow, text, accepted))
        return accepted;
    return FALSE;
}

BOOL CGridCtrl::OnCellChanged(int column, int row)
{
    // A commit that starts while another runs is refused, so the editor keeps the value.
    if (s_bCommitRunning)
        return FALSE;
    s_bCommitRunning = true;
    // Clears the flag on each return path below. The flag is static, so one stuck at true would
    // block commits in all grids.
    struct Reset {
        ~Reset() { s_bCommitRunning = false; }
    } reset;

    QString text;
    int data = 0;
    if (CQTXCellCtrl* ctrl = GetCellCtrl(column, row))
        ctrl->GetValue(text, data);
    int dataRow = row;
    if (!m_RowOrder.isEmpty()) {
        // A displayed row outside the order is refused here, whereas DataRowOf would turn it into
        // row 0 and the value would land in the wrong row.
        if (row < 0 || row >= m_RowOrder.size())
            return FALSE;
        dataRow = m_RowOrder[row].dataRow;
    }
    if (m_pData) {
        BOOL accept = FALSE;
        // The tables take the cell's number, and what they do not handle goes on to CommitDataCell
        // with the text.
        if (TablesCommit(column, dataRow, data, accept))
            return accept;
        return CommitDataCell(column, dataRow, text);
    }
    if (m_bEditable) {
        const qsizetype index = column + qsizetype(dataRow) * m_Captions.size();
        if (index < 0 || index >= m_Cells.size())
            return FALSE;
        m_Cells[index] = text;
    }
    return TRUE;
}

// The source's format comes first, then the red text of a flagged cell, then the format of the
// base class.
const GRID_CELL_FORMAT& CGridCtrl::GetCellFormat(int column, int row)
{
    if (m_pData) {
        if (const GRID_CELL_FORMAT* format = TablesCellFormat(column, DataRowOf(row)))
            return *format;
    }
    const int captions = int(m_Captions.size());
    if (captions > 0 && !m_CellFlags.isEmpty()) {
        const qsizetype index = qsizetype(DataRowOf(row)) * captions + column;
        // m_CellFlags runs parallel to m_Cells, and 0 marks a cell red. A cell beyond the end of
        // the list counts as unmarked.
        if (index >= 0 && index < m_CellFlags.size() && m_CellFlags[index] == 0)
            return m_fmtRedText;
    }
    return CQTXGridCtrl::GetCellFormat(column, row);
}

void CGridCtrl::OnColumnHeaderClick(int column, int headerRow)
{
    CQTXGridCtrl::OnColumnHeaderClick(column, headerRow);
    SortByColumn(column, IsKeyDown(VK_CONTROL));
}

// A click on a column already among the keys turns its direction; a new column starts ascending.
// Without Ctrl the clicked column becomes the only key. From A ascending, Ctrl and B give A, then
// B; a plain click on B then leaves B alone, descending.
void CGridCtrl::SortByColumn(int column, bool ctrlDown)
{
    int found = -1;
    for (int i = 0; i < m_SortKeys.size(); ++i) {
        if (m_SortKeys[i].column == column)
            found = i;
    }
    if (found >= 0) {
        m_SortKeys[found].ascending = !m_SortKeys[found].ascending;
        if (!ctrlDown)
            m_SortKeys = {m_SortKeys[found]};
    } else {
        if (!ctrlDown)
            m_SortKeys.clear();
        m_SortKeys.append(GRID_SORT{column, TRUE});
    }
    // The focus is remembered as a data row, because after sorting the same displayed row holds
    // other data.
    const int focusData = FocusDataRow();
    const int focusColumn = GetFocusCell().x;
    Sort();
    if (focusData >= 0) {
        FocusDataRowCell(focusData);
        SetFocusCell(focusColumn, GetFocusCell().y);
    }
    // Posted, so the parent acts once the sort and the focus are settled.
    NotifyParent(WM_GRID_HEADERCLICK, LPARAM(column), true);
}

bool CGridCtrl::IsDateColumn(int column)
{
    const uint32_t id = uint32_t(GetColumnId(column));
    // Matched by id, so the column stays a date column wherever the saved order puts it. An entry
    // with an empty name does not count.
    for (const RM_STRINGWITHID& item : m_DateColumns.m_items) {
        if (item.id == id && !item.name.isEmpty())
            return true;
    }
    return false;
}

bool CGridCtrl::IsNumericColumn(int column)
{
    const uint32_t id = uint32_t(GetColumnId(column));
    return std::find(m_NumericColumns.begin(), m_NumericColumns.end(), id) != m_NumericColumns.end();
}

void CGridCtrl::Sort()
{
    const int columns = GetColumnCount(-1);
    // A new column set may have fewer columns than the one the keys were made for.
    m_SortKeys.erase(std::remove_if(m_SortKeys.begin(), m_SortKeys.end(),
                                    [columns](const GRID_SORT& key) { return key.column < 0 || key.column >= columns; }),
                     m_SortKeys.end());
    if (m_SortKeys.isEmpty())
        return;
    // Only the first key gets the sort mark, also when several columns sort the rows.
    SetSortMark(m_SortKeys[0].column, 0, m_SortKeys[0].ascending ? 0 : 1);
    // An existing order is the starting point and not the data order, so rows equal in all keys
    // stay as the previous sort left them.
    if (m_RowOrder.isEmpty()) {
        for (int r = 0; r < m_nRowCount; ++r)
            m_RowOrder.append(GRID_ROW{r, 0});
    }
    struct KeyKind {
        bool date = false;
        bool numeric = false;
        bool check = false;
    };
    QList<KeyKind> kinds;
    for (const GRID_SORT& key : m_SortKeys) {
        KeyKind kind;
        kind.date = IsDateColumn(key.column);
        kind.numeric = !kind.date && IsNumericColumn(key.column);
        kind.check = GetColumnInfo(key.column, 0).frameType == kFrameCheckBox;
        kinds.append(kind);
    }
    m_bSorting = true;
    // Texts are fetched once per row and key; the comparison below runs many times per row and
    // would otherwise ask the source each time.
    QList<QStringList> texts;
    texts.reserve(m_RowOrder.size());
    for (const GRID_ROW& entry : m_RowOrder) {
        QStringList rowTexts;
        for (int k = 0; k < m_SortKeys.size(); ++k) {
            QString text;
            int data = 0;
            GetCellText(m_SortKeys[k].column, entry.dataRow, text, data);
            // A check box has its state in data and not in its text, so it sorts by these words.
            // "В" precedes "Н", so checked rows come first when ascending.
            if (kinds[k].check)
                text = data ? QStringLiteral("Выбрано") : QStringLiteral("Не выбрано");
            rowTexts.append(text);
        }
        texts.append(rowTexts);
    }
    QList<int> order(m_RowOrder.size());
    std::iota(order.begin(), order.end(), 0);
    // The first key that tells two rows apart decides. Equal rows must give false, as the sort
    // requires, and being stable it keeps them in their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < m_SortKeys.size(); ++k) {
            const QString& ta = texts[a][k];
            const QString& tb = texts[b][k];
            int result = 0;
            if (kinds[k].date) {
                const time_t da = ParseGridDate(ta);
                const time_t db = ParseGridDate(tb);
                result = da < db ? -1 : (da > db ? 1 : 0);
            } else if (kinds[k].numeric) {
                const double va = TextToDouble(ta);
                const double vb = TextToDouble(tb);
                result = va < vb ? -1 : (va > vb ? 1 : 0);
            } else {
                result = CompareTextNoCase(ta, tb);
                // Reduced to -1, 0 or 1, so that the sign can be turned below whatever size the
                // comparison returned.
                result = result < 0 ? -1 : (result > 0 ? 1 : 0);
            }
            // The sign is turned for each key separately, so one column can descend while the next
            // ascends, and equal rows are not reversed.
            if (!m_SortKeys[k].ascending)
                result = -result;
            if (result != 0)
                return result < 0;
        }
        return false;
    });
    QList<GRID_ROW> sorted;
    sorted.reserve(order.size());
    for (int i : order)
        sorted.append(m_RowOrder[i]);
    m_RowOrder = sorted;
    m_bSorting = false;
    viewport()->update();
}

// Grid 4 with six columns keeps the width of column 2 under "Grid4_6_2" if widths are kept per
// column count, else under "Grid4_2". The last number is the position, not the id.
QString CGridCtrl::WidthKey(int gridId, int columnCount, int column, bool perColumnCount)
{
    return perColumnCount ? QStringLiteral("Grid%1_%2_%3").arg(gridId).arg(columnCount).arg(column)
                          : QStringLiteral("Grid%1_%2").arg(gridId).arg(column);
}

void CGridCtrl::SaveLayout()
{
    const int columns = GetColumnCount(-1);
    if (columns == 1 || !m_bKeepLayout)
        return;
    GridProfile::Sync();
    for (int c = 0; c < columns; ++c) {
        int width = GetColumnWidth(c, -1);
        // A hidden column is saved as -1, which LoadLayout takes as no saved width. Its zero width
        // is thus not kept, and the column has a usable width when it is shown again.
        if (m_HideableColumns.GetCount() > 0 &&
            GridProfile::Int(kGridShowSection, QStringLiteral("Col%1").arg(uint32_t(GetColumnId(c))), 1) == 0)
            width = -1;
        GridProfile::WriteInt(kGridSection, WidthKey(m_nGridId, columns, c, m_bLayoutPerColumnCount), width);
    }
    GridProfile::WriteInt(kGridSection, QStringLiteral("Grid%1_Width").arg(m_nGridId), GetClientRect().Width());
    if (FixedColumns() > 0)
        GridProfile::WriteInt(kGridSection, QStringLiteral("Grid%1_FrozenWidth").arg(m_nGridId), GetFixedColumnWidth());
}

// Restores order, hidden columns and widths. The order must come first, because the widths are
// stored by position and would otherwise go to the wrong columns.
void CGridCtrl::LoadLayout()
{
    const int columns = GetColumnCount(-1);
    if (columns == 1 || !m_bKeepLayout)
        return;
    GridProfile::Sync();
    // Filled from the first column set and then kept: the ids in their original order form the
    // profile key under which the user's order is stored.
    if (m_idList1.GetCount() == 0) {
        for (int c = 0; c < columns; ++c)
            m_idList1.Add(uint32_t(GetColumnId(c)), GetColumn(c).caption);
    }
    const QString order = GridProfile::String(kGridSection, GetStringListIdsText(m_idList1));
    if (!order.isEmpty()) {
        CUIntArray ids;
        SplitUInts(order, ids, QStringLiteral(","));
        m_idList2.RemoveAll();
        bool all = true;
        for (uint32_t id : ids) {
            if (!m_idList1.HasId(id))
                all = false;
            else
                m_idList2.Add(id, m_idList1.GetName(id));
        }
        // A saved order that names an id the grid does not have is not applied, and the columns
        // stay in the order they were added.
        if (all)
            ApplyColumnOrder();
    } else {
        m_idList2 = m_idList1;
    }
    bool allEmpty = true;
    for (int c = 0; c < columns; ++c) {
        const bool hidden =
            m_HideableColumns.GetCount() > 0 &&
            GridProfile::Int(kGridShowSection, QStringLiteral("Col%1").arg(uint32_t(GetColumnId(c))), 1) == 0;
        const UINT id = UINT(GetColumnId(c));
        if (hidden) {
            SetColumnWidth(c, -1, 0);
            // Without this the next FitWidths would treat the column as a sharing one, should it
            // no longer count as hidden.
            m_widthShares.remove(id);
            continue;
        }
        const int width = GridProfile::Int(kGridSection, WidthKey(m_nGridId, columns, c, m_bLayoutPerColumnCount), -1);
        // A saved width wins over the share; with none saved the column keeps its width and its
        // share.
        if (width != -1) {
            SetColumnWidth(c, -1, width);
            m_widthShares.remove(id);
        }
        if (width == -1 || width > 0)
            allEmpty = false;
    }
    // Reached when each column is hidden or was saved with width 0; the columns are then fitted to
    // the client width and share it no longer.
    if (allEmpty) {
        FitColumnsToWidth(1);
        m_widthShares.clear();
    }
    if (FixedColumns() > 0) {
        const int frozen = GridProfile::Int(kGridSection, QStringLiteral("Grid%1_FrozenWidth").arg(m_nGridId), 0);
        // 0 stands for no saved width of the fixed columns.
        if (frozen != 0)
            SetFixedColumnWidth(frozen, TRUE);
    }
}

void CGridCtrl::OnColumnWidthChanged(int column, int width)
{
    CQTXGridCtrl::OnColumnWidthChanged(column, width);
    m_widthShares.clear();   // the user's widths stand
    // Remembered by id for KeepsWidth, so later fits leave this column alone, also after the
    // columns have been built anew.
    if (column >= 0 && column < GetColumnCount(-1))
        m_userSized.insert(UINT(GetColumnId(column)));
    // A grid without a number is not saved; such grids would overwrite each other under the same
    // keys.
    if (m_nGridId != 0)
        SaveLayout();
}

// Searches upwards from the parent and takes the nearest ancestor that is a MessageReceiver, so
// plain container widgets in between do no harm. Null if there is none, and NotifyParent then
// drops the message.
HWND CGridCtrl::NotifyTarget() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* receiver = dynamic_cast<MessageReceiver*>(w))
            return receiver->GetSafeHwnd();
    }
    return nullptr;
}

// The message carries the grid's address in wParam, which lets a page with several grids tell them
// apart. Posted messages are handled after the current event; sent ones are finished when the call
// returns.
void CGridCtrl::NotifyParent(UINT msg, LPARAM lParam, bool post)
{
    const HWND target = NotifyTarget();
    if (!target)
        return;
    if (post)
        PostMessage(target, msg, WPARAM(this), lParam);
    else
        SendMessage(target, msg, WPARAM(this), lParam);
}

BOOL CGridCtrl::PreTranslateMessage(GRID_MSG& msg)
{
    // The engine goes first, so a key that moves the focus has done so before the parent hears of
    // it.
    const BOOL eaten = CQTXGridCtrl::PreTranslateMessage(msg);
    if (msg.message != WM_KEYDOWN)
        return eaten;
    // False when the key went to an editor inside the grid. Such keys keep the engine's answer,
    // except Enter.
    const bool atGrid = msg.hwnd == GetSafeHwnd();
    // Tab and Shift+Tab leave the grid (with Ctrl the engine has made them a row move).
    if ((msg.wParam & 0xFFFF) == VK_TAB)
        return eaten;
    if (atGrid || msg.wParam == VK_RETURN) {
        // Enter in an editor must not reach the page's default button.
        NotifyParent(WM_GRID_CLICK, 0, true);
        return TRUE;
    }
    return eaten;
}

BOOL CGridCtrl::DrawCellCustom(QPainter& dc, int column, int row, const RECT& textRect)
{
    const POINT focus = GetFocusCell();
    // The focus cell counts fixed rows and columns while column and row do not, hence the
    // subtraction. An open editor of this grid has the keyboard focus in its place and counts as
    // the grid's own.
    if (m_bMarkKeyboardFocus && column == focus.x - FixedColumns() && row == focus.y - FixedRows() && (hasFocus() || IsOwnEditor(QApplication::focusWidget()))) {
        GRID_FOCUS_STYLE mark;
        mark.solid = false;
        mark.colour1 = GetCellFormat(column, row).focusBack;
        mark.colour2 = GetCellFormat(column, row).focusText;
        DrawFocusStyle(dc, mark, textRect);
    }
    return CQTXGridCtrl::DrawCellCustom(dc, column, row, textRect);
}

void CGridCtrl::focusInEvent(QFocusEvent* event)
{
    CQTXGridCtrl::focusInEvent(event);
    // The mark depends on hasFocus, so gaining or losing the focus has to redraw it; focusOutEvent
    // does the same.
    if (m_bMarkKeyboardFocus)
        DrawFocusFrame();
}

void CGridCtrl::focusOutEvent(QFocusEvent* event)
{
    CQTXGridCtrl::focusOutEvent(event);
    if (m_bMarkKeyboardFocus)
        DrawFocusFrame();
}

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    CQTXGridCtrl::mousePressEvent(event);
    // Below the header rows only: with one header 24 pixels high, clicks from y = 25 on are
    // reported. The base call above comes first and the message is posted, so the parent sees the
    // grid after the press.
    if (event->button() == Qt::LeftButton && event->position().y() > FixedRows() * GetHeaderHeight())
        NotifyParent(WM_GRID_CLICK, 0, true);
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    CQTXGridCtrl::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton && p.y() > FixedRows() * GetHeaderHeight()) {
        // The row under the pointer gets the focus before the parent is told, so a handler that
        // asks FocusDataRow gets the row that was clicked.
        SetFocusCellFromPoint(p.x() + 1, p.y() + 1);
        // The position is packed with y in the high word and x in the low one: x = 30, y = 100
        // gives 0x64001E. It is sent and not posted, so the handler is done when this returns.
        NotifyParent(WM_GRID_RCLICK, LPARAM((p.y() << 16) | (p.x() & 0xFFFF)), false);
    }
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && p.y() > FixedRows() * GetHeaderHeight()) {
        NotifyParent(WM_GRID_DBLCLK, LPARAM((p.y() << 16) | (p.x() & 0xFFFF)), false);
        // On the data rows the double click belongs to the parent alone; the base class gets it
        // only in the header or from another button.
        return;
    }
    CQTXGridCtrl::mouseDoubleClickEvent(event);
}
