/*
 * Implements the grid's geometry, scrolling, focus, block selection, edit protocol and cursor and
 * wheel input on top of virtual slots that supply counts, widths, texts and editors. Cell
 * positions such as the focus are grid coordinates, which count the fixed header rows and columns
 * first; the fixed counts are subtracted before a text, width or edit slot is called. RecalcLayout
 * turns row height and column widths into scroll sizes and has to run after a change to either. In
 * row mode rows differ in height, yet the vertical offset stays a multiple of the standard row
 * height, so it really counts rows.
 */
#include "framework/grid/GridCore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// A fixed palette stands in for the desktop's colours, so the grid looks the same under any theme.
// An index not listed gives black.
COLORREF GridSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(0, 0, 0);
    }
}

// Null font pointers are a valid state: MeasureCellTextHeight then falls back to the grid's cell
// font.
void GRID_CELL_FORMAT::Init()
{
    focusStyle = GRID_FOCUS_STYLE();
    focusFont = nullptr;
    normalFont = nullptr;
    flags = 0;
}

namespace {

// The stock interface font of the original platform (8 points at 96 dpi) with the Cyrillic
// character set; the face is left to the desktop's default family.
LOGFONTA DefaultCellFont()
{
    // A negative height asks for the character height without internal leading: 8 points at 96 dpi
    // are 8 * 96 / 72 = 10.67, rounded to 11.
    LOGFONTA lf;
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = 204;   // RUSSIAN_CHARSET
    return lf;
}

// Pixel sums are built in 64 bits and narrowed here, so a huge grid ends at INT_MAX instead of
// wrapping to a negative size.
int ClampToInt(long long v)
{
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

CQTXGridCore::CQTXGridCore()
    : m_cellFont(DefaultCellFont())
{
}

CQTXGridCore::~CQTXGridCore()
{
    delete m_pDefaultEditor;
}

// ---- Slot defaults ----

BOOL CQTXGridCore::DrawRowCustom(QPainter&, int, int, const RECT&) { return FALSE; }
// A negative answer means no custom height; GetRowHeightAt then measures the row's cells.
int CQTXGridCore::GetCustomRowHeight(int) { return -1; }
// The value -1 asks for the text to be measured, while any other value is taken as the cell's
// height.
int CQTXGridCore::GetCustomCellHeight(int, int) { return -1; }
void CQTXGridCore::OnColumnWidthChanged(int, int) {}
BOOL CQTXGridCore::IsCellMeasured(int, int) { return TRUE; }
int CQTXGridCore::GetCellIndent(int, int) { return 0; }
BOOL CQTXGridCore::DrawCellCustom(QPainter&, int, int, const RECT&) { return FALSE; }
int CQTXGridCore::GetRowCount() { return 0; }
int CQTXGridCore::GetColumnCount(int) { return 0; }

// One editor serves the whole grid, so the style and the column of the first call decide its style
// and id; later calls get the same object whatever they pass.
CQTXCellCtrl* CQTXGridCore::CreateCellCtrl(int column, int, DWORD style, UINT)
{
    // The core's editor is the window-less one; it is kept as the default editor, so it is
    // made once and freed with the grid.
    if (!m_pDefaultEditor) {
        m_pDefaultEditor = new CQTXCellCtrl;
        m_pDefaultEditor->Create(style, m_pOwner, UINT(1900 + column));
        m_pDefaultEditor->Enable(FALSE);
        m_pDefaultEditor->SetFont(m_cellFont, TRUE);
    }
    return m_pDefaultEditor;
}

void CQTXGridCore::SetCellCtrl(int, int, CQTXCellCtrl*) {}

// Copies the model's value into the editor and so overwrites what was typed there. Callers must
// have ended the edit first.
void CQTXGridCore::LoadCellCtrl(int column, int row, CQTXCellCtrl* ctrl)
{
    if (!ctrl)
        return;
    QString text;
    int data = 0;
    GetCellText(column, row, text, data);
    ctrl->SetValue(text, data);
}

CQTXCellCtrl* CQTXGridCore::GetCellCtrl(int, int) { return m_pDefaultEditor; }
DWORD CQTXGridCore::GetCellStyle(int, int) { return WS_CHILD; }
const GRID_CELL_FORMAT& CQTXGridCore::GetCellFormat(int, int) { return m_defaultFormat; }
BOOL CQTXGridCore::HasCellImage(int, int) { return FALSE; }
int CQTXGridCore::GetCellImageKind(int, int) { return 0; }

BOOL CQTXGridCore::GetCellImageSize(int, int, SIZE& size)
{
    size = SIZE{0, 0};
    return TRUE;
}

QImage CQTXGridCore::GetCellImage(int, int, BOOL) { return QImage(); }
int CQTXGridCore::GetCellImageOffset(int, int) { return 0; }
void CQTXGridCore::FillImageListDraw(int, int, GRID_IMAGELIST_DRAW&, BOOL) {}
void CQTXGridCore::OnFocusCellChanged(int, int) {}
void CQTXGridCore::OnFocusRowChanged(int) {}
GRID_COLUMN_INFO CQTXGridCore::GetColumnInfo(int, int) { return GRID_COLUMN_INFO(); }

void CQTXGridCore::GetCellText(int column, int row, QString& text, int& data)
{
    // Placeholder text for a grid without a model: column 2, row 5 reads "2 - 5".
    text = QString::asprintf("%u - %u", unsigned(column), unsigned(row));
    data = 0;
}

// ---- Small helpers ----

UINT CQTXGridCore::Style() const
{
    // Just the low 16 bits carry grid options. Without an owner the result is 0, so the option
    // tests made on it find nothing set.
    return m_pOwner ? (m_pOwner->GetGridStyle() & 0xFFFF) : 0;
}

// Without an owner, or with an owner that names no window to notify, the message is dropped
// silently.
void CQTXGridCore::Notify(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pOwner)
        return;
    if (HWND parent = m_pOwner->GetNotifyWindow())
        SendMessage(parent, msg, wParam, lParam);
}

// Takes grid coordinates. With one fixed column and three data columns, columns 1 to 3 are valid;
// header cells and the positions past the end are not.
bool CQTXGridCore::IsValidDataCell(int column, int row)
{
    return column >= m_nFixedColumns && column < m_nFixedColumns + GetColumnCount(-1) && row >= m_nFixedRows &&
           row < m_nFixedRows + GetRowCount();
}

int CQTXGridCore::MaxScrollX() const
{
    // RecalcLayout stores the total as the extent minus 1, and the + 1 makes up for it: columns
    // 500 wide give a total of 499, and with a page of 200 the limit is 300.
    return std::max(0, m_totalSize.cx - m_pageSize.cx + 1);
}

int CQTXGridCore::MaxScrollY()
{
    // The last row may be scrolled up to the top of the data area, hence rows - 1. When the rows
    // all fit there is nothing to scroll. m_bRowsFit is set by UpdateScrollBars and is only as
    // fresh as its last complete run.
    if (m_bRowMode)
        return m_bRowsFit ? 0 : std::max(0, (GetRowCount() - 1) * m_nRowHeight);
    return std::max(0, m_totalSize.cy - m_pageSize.cy + 1);
}

bool CQTXGridCore::RowsFitHeight(int height)
{
    const int rows = std::max(0, GetRowCount());
    const long long room = (long long)height - DataAreaTop() - m_extraSize.cy;
    // No row is lower than the standard height: too many rows never fit, and otherwise only
    // the few that might are measured.
    if ((long long)rows * std::max(1, m_nRowHeight) > room)
        return false;
    long long used = 0;
    // Stops as soon as the room is used up, so few rows are measured even when the cheap test
    // above did not settle it.
    for (int r = 0; r < rows && used <= room; ++r)
        used += GetRowHeightAt(r + m_nFixedRows);
    return used <= room;
}

// Stores the mark and repaints; the rows themselves are not sorted here.
void CQTXGridCore::SetSortMark(int column, int headerRow, int direction)
{
    m_nSortColumn = column;
    m_nSortHeaderRow = headerRow;
    m_nSortDirection = direction;
    if (m_pOwner)
        m_pOwner->InvalidateRect(nullptr);
}

// Changing the fixed counts shifts the grid coordinates, so the old focus, block and cached row
// heights would point at other cells. They are reset to the first data cell before the layout is
// computed. A pending edit is not ended and the focus slots are not called.
void CQTXGridCore::SetFixedCounts(int rows, int columns)
{
    m_nFixedRows = std::max(0, rows);
    m_nFixedColumns = std::max(0, columns);
    m_focus = m_anchor = POINT{m_nFixedColumns, m_nFixedRows};
    m_block = GRID_BLOCK{m_focus.x, m_focus.y, m_focus.x, m_focus.y};
    ClearRowHeightCache();
    RecalcLayout();
}

// Stores the width without a new layout or a repaint. It lasts only with
// QTXGS_FIXEDROWHEADERWIDTH; otherwise the next RecalcRowGeometry replaces it by half the row
// height when there is a fixed column.
void CQTXGridCore::SetFixedColumnWidth(int width, BOOL)
{
    m_nFixedColumnWidth = std::max(0, width);
}

// Empties both stages of the cache, the heights by row and the copy of the last answer. Clearing
// the map alone would leave the last asked row at its old height. No data row has the index -1, so
// it stands for nothing asked yet.
void CQTXGridCore::ClearRowHeightCache()
{
    m_rowHeights.clear();
    m_nLastRowAsked = -1;
    m_nLastRowHeight = 0;
}

// ---- Geometry ----

void CQTXGridCore::RecalcRowGeometry()
{
    const UINT style = Style();
    if (m_pOwner) {
        const int h = std::max(1, m_pOwner->GetTextHeight(m_cellFont));
        // A quarter of the text height, at least 3 pixels, is added as air once per row: text 16
        // high gives 4 + 16 = 20 for one line and 4 + 32 = 36 for two.
        m_nRowHeight = std::max(3, h / 4) + m_nLinesPerRow * h;
        if (!(style & QTXGS_FIXEDHEADERHEIGHT)) {
            m_nHeaderHeight =
                m_bHeaderFontLoaded ? std::max(1, m_pOwner->GetTextHeight(m_headerFont)) + 3 : m_nRowHeight;
        }
        m_pOwner->OnRowGeometryChanged();
    }
    // Runs after the row height is known, because the row header's width is derived from it.
    if (m_nFixedColumns >= 1 && !(style & QTXGS_FIXEDROWHEADERWIDTH))
        m_nFixedColumnWidth = m_nRowHeight / 2;
    long long total = (long long)m_nFixedColumns * m_nFixedColumnWidth;
    const int columns = GetColumnCount(-1);
    // A negative width counts as 0, here as in GetColumnLeft, so that the total agrees with the
    // column positions.
    for (int c = 0; c < columns; ++c)
        total += std::max(0, GetColumnWidth(c, -1));
    m_nTotalColumnsWidth = ClampToInt(total);
}

// Gives the left edge in content pixels, before scrolling. It adds up the widths of the data
// columns before it, so its cost grows with the column index.
int CQTXGridCore::GetColumnLeft(int column)
{
    if (column <= m_nFixedColumns)
        return std::max(0, column) * m_nFixedColumnWidth;
    long long left = (long long)m_nFixedColumns * m_nFixedColumnWidth;
    for (int c = 0; c < column - m_nFixedColumns; ++c)
        left += std::max(0, GetColumnWidth(c, -1));
    return ClampToInt(left);
}

// Takes a grid row. Outside row mode every data row has the standard height; in row mode the
// height is computed once and then kept until ClearRowHeightCache. A changed text therefore does
// not change the row's height until the cache is cleared.
int CQTXGridCore::GetRowHeightAt(int row)
{
    if (row < m_nFixedRows)
        return m_nHeaderHeight;
    if (!m_bRowMode)
        return m_nRowHeight;
    if (row == m_nLastRowAsked)
        return m_nLastRowHeight;
    if (auto it = m_rowHeights.find(row); it != m_rowHeights.end()) {
        m_nLastRowAsked = row;
        m_nLastRowHeight = it->second;
        return it->second;
    }
    // The row passed here still counts the fixed rows, unlike the data row given to
    // GetCustomCellHeight below. An answer of 0 or more is taken as it is and skips the measuring
    // of cells.
    int height = GetCustomRowHeight(row);
    if (height < 0) {
        height = m_nRowHeight;
        const int dataRow = row - m_nFixedRows;
        const int columns = GetColumnCount(-1);
        for (int c = 0; c < columns; ++c) {
            if (!IsCellMeasured(c, dataRow))
                continue;
            int h = GetCustomCellHeight(c, dataRow);
            if (h == -1)
                h = MeasureCellTextHeight(c, dataRow, false);
            height = std::max(height, h);
        }
    }
    m_nLastRowAsked = row;
    m_nLastRowHeight = height;
    m_rowHeights[row] = height;
    return height;
}

// Takes data coordinates. Returns 0 for an empty text, for a cell drawn as a frame control unless
// force is set, and without an owner; GetRowHeightAt then keeps its standard height as the
// minimum.
int CQTXGridCore::MeasureCellTextHeight(int column, int row, bool force)
{
    if (!m_pOwner)
        return 0;
    const GRID_COLUMN_INFO info = GetColumnInfo(column, row);
    if (info.frameType != 0 && !force)
        return 0;
    const GRID_CELL_FORMAT& format = GetCellFormat(column, row);
    const bool focus = column == m_focus.x - m_nFixedColumns && row == m_focus.y - m_nFixedRows;
    QString text;
    int data = 0;
    const LOGFONTA* font = focus ? format.focusFont : format.normalFont;
    // For the focus cell the text is read from its editor, so a value typed but not yet stored
    // counts towards the height.
    CQTXCellCtrl* ctrl = focus ? GetCellCtrl(column, row) : nullptr;
    if (ctrl)
        ctrl->GetValue(text, data);
    else
        GetCellText(column, row, text, data);
    if (text.isEmpty())
        return 0;
    // With force the column's own flags are dropped, so a single-line column is also measured as
    // if its lines counted.
    const UINT fmt = force ? DT_CALCRECT : (info.textFormat | DT_CALCRECT);
    const SIZE size = m_pOwner->MeasureText(font ? *font : m_cellFont, text, fmt, 1000);
    return size.cy + 2;
}

// Gives the top in content pixels. In row mode the rows above the first visible one count at the
// standard height, matching the offset, and the real heights start at the first visible one.
// Standard height 20, header 20, offset 100: data row 5 tops at 120, which is client 20, right
// below the header. If it is 50 high, row 6 tops at 170.
int CQTXGridCore::GetRowTop(int row)
{
    const int header = DataAreaTop();
    if (row <= m_nFixedRows)
        return std::max(0, row) * m_nHeaderHeight;
    const long long dataRow = row - m_nFixedRows;
    if (!m_bRowMode)
        return ClampToInt(header + dataRow * m_nRowHeight);
    const int n = GetRowCount();
    if (n <= 0)
        return header;
    const int rh = std::max(1, m_nRowHeight);
    const int first = std::min(m_scrollOffset.y / rh, n - 1);
    if (dataRow <= first)
        return ClampToInt(header + dataRow * m_nRowHeight);
    long long top = header + (long long)first * m_nRowHeight;
    // A row beyond the end gets the bottom of the last row and no height is asked for rows that do
    // not exist.
    const int last = int(std::min<long long>(dataRow, n));
    for (int d = first; d < last; ++d)
        top += GetRowHeightAt(d + m_nFixedRows);
    return ClampToInt(top);
}

int CQTXGridCore::GetRowClientY(int row)
{
    // Header rows do not scroll, so the offset is left out for them. The - 1 puts a cell's edge on
    // the last pixel of its neighbour, so both share one border line.
    if (row < m_nFixedRows)
        return row * m_nHeaderHeight - 1;
    return GetRowTop(row) - m_scrollOffset.y - 1;
}

int CQTXGridCore::GetCellClientX(int column)
{
    if (column < m_nFixedColumns)
        return column * m_nFixedColumnWidth - 1;
    return GetColumnLeft(column) - m_scrollOffset.x - 1;
}

// Makes the rectangle one pixel larger than the cell each way, so neighbouring rectangles overlap
// in the shared border line.
RECT CQTXGridCore::GetCellClientRect(int column, int row)
{
    const int x = GetCellClientX(column);
    const int y = GetRowClientY(row);
    const int w = column < m_nFixedColumns ? m_nFixedColumnWidth : std::max(0, GetColumnWidth(column - m_nFixedColumns, -1));
    const int h = GetRowHeightAt(row);
    return RECT{x, y, x + w + 1, y + h + 1};
}

// Takes content pixels. A column's right edge belongs to it: with widths 100 and 50, x = 100 is
// column 0 and x = 101 is column 1. Past the last column the result is the column count, which
// IsValidDataCell rejects.
int CQTXGridCore::GetColumnAt(int x)
{
    const int total = m_nFixedColumns + GetColumnCount(-1);
    long long left = 0;
    for (int c = 0; c < total; ++c) {
        const int w = c < m_nFixedColumns ? m_nFixedColumnWidth : std::max(0, GetColumnWidth(c - m_nFixedColumns, -1));
        const long long right = left + w;
        if (right >= x)
            return c;
        left = right;
    }
    return total;
}

// The inverse of GetRowTop, taking content pixels and returning a grid row. It has to use the same
// mix of standard and real heights, or a click would land on another row than the one drawn there.
int CQTXGridCore::GetRowAt(int y, bool pastEnd)
{
    const int header = DataAreaTop();
    const int n = GetRowCount();
    if (y < header)
        return m_nHeaderHeight > 0 ? std::min(y / m_nHeaderHeight, m_nFixedRows - 1) : 0;
    const int rh = std::max(1, m_nRowHeight);
    long long row;
    if (!m_bRowMode || n <= 0) {
        row = m_nFixedRows + (long long)(y - header) / rh;
    } else {
        const int first = std::min(m_scrollOffset.y / rh, n - 1);
        long long top = header + (long long)first * rh;
        if (y < top) {
            row = m_nFixedRows + (long long)(y - header) / rh;
        } else {
            row = m_nFixedRows + n;
            for (int d = first; d < n; ++d) {
                const long long bottom = top + GetRowHeightAt(d + m_nFixedRows);
                if (y < bottom) {
                    row = m_nFixedRows + d;
                    break;
                }
                top = bottom;
            }
        }
    }
    // Below the last row the result is either one past the end or the last row. With no rows and
    // pastEnd false that is the last header row, which is not a valid data cell.
    if (row >= m_nFixedRows + n)
        row = pastEnd ? m_nFixedRows + n : m_nFixedRows + n - 1;
    return int(row);
}

// Takes client pixels and accepts 2 pixels to either side, so a border at 120 answers from 118 to
// 122. A hit also stores the column in m_nResizeColumn, which EndColumnResize uses later. Where
// borders lie close together the leftmost one wins.
bool CQTXGridCore::HitColumnBorder(int x)
{
    const int total = m_nFixedColumns + GetColumnCount(-1);
    const int headerRight = DataAreaLeft();
    for (int c = 0; c < total; ++c) {
        int right;
        if (c < m_nFixedColumns) {
            right = (c + 1) * m_nFixedColumnWidth;
        } else {
            right = GetColumnLeft(c) + std::max(0, GetColumnWidth(c - m_nFixedColumns, -1)) - m_scrollOffset.x;
            if (right < headerRight - 2)
                continue;   // scrolled away under the row headers
        }
        if (std::abs(x - right) <= 2) {
            m_nResizeColumn = c;
            return c >= m_nFixedColumns || (Style() & QTXGS_FIXEDROWHEADERWIDTH);
        }
    }
    return false;
}

// Turns the mouse position into the new width of the column found by HitColumnBorder, then
// rebuilds the layout and tells the owner and the subclass.
void CQTXGridCore::EndColumnResize(int x)
{
    const int c = m_nResizeColumn;
    if (c < 0)
        return;
    int width;
    if (c < m_nFixedColumns) {
        width = std::max(0, x - c * m_nFixedColumnWidth);
        m_nFixedColumnWidth = width;
    } else {
        // The mouse is brought to content pixels first: x 150 with offset 30 and a column starting
        // at 100 gives 180 - 100 = 80. A drag past the left edge ends at 0.
        width = std::max(0, x + m_scrollOffset.x - GetColumnLeft(c));
        SetColumnWidth(c - m_nFixedColumns, m_nResizeHeaderRow, width);
    }
    CQTXCellCtrl* ctrl = GetCellCtrl(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows);
    // The state is taken before Hide, because afterwards it could no longer tell whether the
    // editor has to come back at its new place.
    const bool active = ctrl && ctrl->IsActive();
    if (ctrl)
        ctrl->Hide();
    RecalcLayout();
    if (m_pOwner)
        Notify(WM_QTXGRID_COLUMNRESIZED, m_pOwner->GetGridObject(), 0);
    if (m_pOwner) {
        m_pOwner->SetGridFocus();
        if (c < m_nFixedColumns)
            m_pOwner->InvalidateRect(nullptr);
    }
    if (active)
        ShowCellCtrl(m_focus.x, m_focus.y);
    // For a row header column the index passed is negative, -1 for the one next to the data.
    OnColumnWidthChanged(c - m_nFixedColumns, width);
}

// ---- Scroll model ----

void CQTXGridCore::SetScrollSizes(int cx, int cy)
{
    // From 32767 pixels on, bar positions are divided by a scale that keeps them below 32767. A
    // total of 65534 gives a scale of 3 and a largest position of 21844.
    m_totalSize = SIZE{std::max(0, cx), std::max(0, cy)};
    m_xScale = m_totalSize.cx >= 32767 ? float(m_totalSize.cx) / 32767.0f + 1.0f : 1.0f;
    m_yScale = m_totalSize.cy >= 32767 ? float(m_totalSize.cy) / 32767.0f + 1.0f : 1.0f;
    if (m_pOwner && m_pOwner->WindowExists())
        UpdateScrollBars();
}

// Geometry comes first because the sizes are built from its row height and column total. In row
// mode too the total counts rows at the standard height, in line with the offset.
void CQTXGridCore::RecalcLayout()
{
    RecalcRowGeometry();
    const long long rows = std::max(0, GetRowCount());
    const long long cx = (long long)m_nTotalColumnsWidth + m_extraSize.cx - 1;
    const long long cy = (long long)m_nFixedRows * m_nHeaderHeight + m_extraSize.cy + rows * m_nRowHeight - 1;
    SetScrollSizes(ClampToInt(std::max(0LL, cx)), ClampToInt(std::max(0LL, cy)));
    // Read after SetScrollSizes, which may already have moved the offset by way of
    // UpdateScrollBars.
    int x = m_scrollOffset.x;
    int y = m_scrollOffset.y;
    // Content that has shrunk would leave empty space at the end, so the offset is pulled back:
    // total 499, page 200 and offset 400 end at 300.
    if (m_totalSize.cy < y + m_pageSize.cy)
        y = std::max(0, m_totalSize.cy - m_pageSize.cy + 1);
    if (m_totalSize.cx < x + m_pageSize.cx)
        x = std::max(0, m_totalSize.cx - m_pageSize.cx + 1);
    // Row mode needs an offset of whole rows, otherwise offset / row height would no longer name
    // the first visible row exactly.
    if (m_bRowMode)
        y = std::min(y, MaxScrollY()) / std::max(1, m_nRowHeight) * std::max(1, m_nRowHeight);
    if (x != m_scrollOffset.x || y != m_scrollOffset.y) {
        if (m_pOwner)
            ScrollTo(x, y);
        else
            m_scrollOffset = POINT{x, y};
    }
}

void CQTXGridCore::UpdateScrollBars()
{
    // The flag turns away a nested call made while the bars are being changed. Each way out below
    // has to clear it, or the bars would stay frozen.
    if (!m_pOwner || m_bInsideUpdate)
        return;
    m_bInsideUpdate = true;
    const int vw = m_pOwner->GetScrollBarExtent(true);
    const int hh = m_pOwner->GetScrollBarExtent(false);
    int cw;
    int ch;
    RECT available;
    if (m_pOwner->RecalcParent(available)) {
        cw = available.Width();
        ch = available.Height();
    } else {
        // The bars now shown are added back, which gives the room there would be without bars, the
        // starting point of the passes below.
        const RECT rc = m_pOwner->GetClientRect();
        cw = rc.Width() + (m_pOwner->IsScrollBarShown(true) ? vw : 0);
        ch = rc.Height() + (m_pOwner->IsScrollBarShown(false) ? hh : 0);
        // A window smaller than its bars gets none, and the page size and offset keep their old
        // values.
        if (cw < vw || ch < hh) {
            if (!rc.IsRectEmpty()) {
                m_pOwner->ShowScrollBar(true, false);
                m_pOwner->ShowScrollBar(false, false);
            }
            m_bInsideUpdate = false;
            return;
        }
    }
    const int rows = GetRowCount();
    const int rh = std::max(1, m_nRowHeight);
    bool needH = false;
    bool needV = false;
    int availW = cw;
    int availH = ch;
    // One bar takes room from the other, so the choice is repeated. Width 200, total 189, bars of
    // 17 and too many rows: the first pass wants only the vertical bar, which leaves 183, so the
    // second wants the horizontal one as well, and the third tests the rows against the lower
    // height.
    for (int pass = 0; pass < 3; ++pass) {
        needH = (m_totalSize.cx - availW + 1) / m_xScale >= 1.0f;
        // Row mode scrolls so that the last row may stand at the top, but only when the rows do
        // not all fit: a bar over rows that all show would only move them out of sight.
        needV = m_bRowMode ? !RowsFitHeight(availH) : (m_totalSize.cy - availH + 1) / m_yScale >= 1.0f;
        availW = cw - (needV ? vw : 0);
        availH = ch - (needH ? hh : 0);
    }
    availW = std::max(0, availW);
    availH = std::max(0, availH);
    // Both this flag and the page size must be set before the offsets are clamped below, because
    // MaxScrollX and MaxScrollY read them.
    m_bRowsFit = m_bRowMode && !needV;
    m_pageSize = SIZE{availW, availH};
    m_lineSize = SIZE{availW / 10, m_nRowHeight};

    m_pOwner->ShowScrollBar(false, needH);
    m_pOwner->ShowScrollBar(true, needV);
    if (needH) {
        const int maxPos = int(std::max(0, m_totalSize.cx - availW + 1) / m_xScale);
        m_pOwner->SetScrollBarRange(false, maxPos, std::max(1, int(availW / m_xScale)));
    }
    if (needV) {
        if (m_bRowMode) {
            // In row mode the bar counts rows, so its position is a row number and needs no scale.
            m_pOwner->SetScrollBarRange(true, std::max(0, rows - 1), std::max(1, (availH - DataAreaTop()) / rh));
        } else {
            const int rangePx = std::max(0, m_totalSize.cy - availH + 1) / rh * rh;
            m_pOwner->SetScrollBarRange(true, int(rangePx / m_yScale), std::max(1, int(availH / m_yScale)));
        }
    }
    // Without a bar the user could not scroll back, so the offset on that axis returns to 0.
    int x = needH ? std::clamp(m_scrollOffset.x, 0, MaxScrollX()) : 0;
    int y = 0;
    if (needV) {
        if (m_bRowMode)
            y = std::clamp(m_scrollOffset.y, 0, MaxScrollY()) / rh * rh;
        else
            y = std::clamp(m_scrollOffset.y, 0, std::max(0, m_totalSize.cy - availH + 1) / rh * rh);
    }
    ScrollTo(x, y);
    m_bInsideUpdate = false;
}

// Moves the bars and the window contents to an offset the caller has already limited; no upper
// bound is applied here.
void CQTXGridCore::ScrollTo(int x, int y)
{
    y = std::abs(y);
    x = std::max(0, x);
    if (m_pOwner) {
        m_pOwner->SetScrollBarPos(false, int(x / m_xScale));
        m_pOwner->SetScrollBarPos(true, m_bRowMode ? y / std::max(1, m_nRowHeight) : int(y / m_yScale));
        // The contents move against the offset: going from 0 to 40 shifts them by -40. The new
        // offset is stored only after the shift.
        const int dx = m_scrollOffset.x - x;
        const int dy = m_scrollOffset.y - y;
        if (dx != 0 || dy != 0)
            m_pOwner->ScrollWindowContents(dx, dy);
    }
    m_scrollOffset = POINT{x, y};
}

// Limits the move and reports whether anything would change. With doScroll FALSE it is a pure
// question and leaves bars and offset alone. An axis without a bar does not move. Unlike ScrollTo
// it repaints the whole window instead of shifting the contents.
BOOL CQTXGridCore::ScrollBy(int dx, int dy, BOOL doScroll)
{
    if (!m_pOwner)
        return FALSE;
    if (!m_pOwner->CanScroll(false))
        dx = 0;
    if (!m_pOwner->CanScroll(true))
        dy = 0;
    const int x = std::clamp(m_scrollOffset.x + dx, 0, MaxScrollX());
    const int y = std::clamp(m_scrollOffset.y + dy, 0, MaxScrollY());
    if (x == m_scrollOffset.x && y == m_scrollOffset.y)
        return FALSE;
    if (!doScroll)
        return TRUE;
    m_pOwner->InvalidateRect(nullptr);
    if (x != m_scrollOffset.x)
        m_pOwner->SetScrollBarPos(false, int(x / m_xScale));
    if (y != m_scrollOffset.y)
        m_pOwner->SetScrollBarPos(true, m_bRowMode ? y / std::max(1, m_nRowHeight) : int(y / m_yScale));
    m_scrollOffset = POINT{x, y};
    return TRUE;
}

BOOL CQTXGridCore::HandleScrollCode(UINT code, int pos, BOOL doScroll)
{
    // One code carries both axes, horizontal in the low byte and vertical in the high one. Since 0
    // means a line left or up, the unused axis needs a value outside the cases: 0x01FF is one line
    // down and nothing sideways.
    const UINT low = code & 0xFF;
    const UINT high = (code >> 8) & 0xFF;
    const int rh = std::max(1, m_nRowHeight);
    const int rows = GetRowCount();

    long long x = m_scrollOffset.x;
    switch (low) {
    case SB_LINELEFT: x -= m_lineSize.cx; break;
    case SB_LINERIGHT: x += m_lineSize.cx; break;
    case SB_PAGELEFT: x -= m_pageSize.cx; break;
    case SB_PAGERIGHT: x += m_pageSize.cx; break;
    // The thumb position is in bar units and goes back to pixels through the scale used when the
    // range was set.
    case SB_THUMBTRACK: x = (long long)(pos * double(m_xScale)); break;
    case SB_LEFT: x = 0; break;
    case SB_RIGHT: x = (long long)m_totalSize.cx - m_pageSize.cx + 1; break;
    default: break;
    }
    // The upper limit comes first and 0 last, so content narrower than the page ends at 0 and not
    // at a negative offset.
    x = std::min<long long>(x, (long long)m_totalSize.cx + 1 - m_pageSize.cx);
    x = std::max<long long>(x, 0);

    long long y = m_scrollOffset.y;
    // A page keeps the header rows out of the step both ways, so that paging up and down
    // moves by the same distance.
    const long long page = std::max(1, m_pageSize.cy - DataAreaTop());
    if (high < 8) {
        switch (high) {
        case SB_LINEUP: y -= m_bRowMode ? rh : m_lineSize.cy; break;
        case SB_LINEDOWN: y += m_bRowMode ? rh : m_lineSize.cy; break;
        case SB_PAGEUP: y -= m_bRowMode ? 5LL * rh : page; break;
        case SB_PAGEDOWN: y += m_bRowMode ? 5LL * rh : page; break;
        // In row mode the thumb position is a row number, so it is multiplied by the row height
        // instead of the scale.
        case SB_THUMBTRACK: y = m_bRowMode ? (long long)pos * rh : (long long)(pos * double(m_yScale)); break;
        case SB_TOP: y = 0; break;
        case SB_BOTTOM: y = m_bRowMode ? (long long)(rows - 1) * rh : (long long)m_totalSize.cy - m_pageSize.cy + 1; break;
        default: break;
        }
    }
    const long long maxY = m_bRowMode ? (long long)std::max(0, rows - 1) * rh
                                      : std::max<long long>(0, (long long)m_totalSize.cy - m_pageSize.cy + 1);
    y = std::clamp<long long>(y, 0, maxY);

    const BOOL scrolled = ScrollBy(int(x - m_scrollOffset.x), int(y - m_scrollOffset.y), doScroll);
    if (scrolled && doScroll && m_pOwner) {
        m_pOwner->UpdateWindow();
        // The editor still stands where the focus cell was before the scroll, so it is hidden and
        // the focus frame is drawn in its place.
        HideFocusCellCtrl();
        if (rows > 0)
            DrawFocusFrame();
    }
    return scrolled;
}

// ---- Redrawing helpers ----

void CQTXGridCore::InvalidateCell(int column, int row)
{
    if (!m_pOwner || column < 0 || row < 0)
        return;
    RECT r = GetCellClientRect(column, row);
    // One more pixel on each side takes in the border lines shared with the neighbours.
    r.InflateRect(1, 1);
    m_pOwner->InvalidateRect(&r);
}

void CQTXGridCore::InvalidateRowHeaders(int row)
{
    for (int c = 0; c < m_nFixedColumns; ++c)
        InvalidateCell(c, row);
}

// Covers the full client width, for row selection, where a focus change alters the look of the
// whole row.
void CQTXGridCore::InvalidateRowStrip(int row)
{
    if (!m_pOwner || row < m_nFixedRows)
        return;
    const RECT client = m_pOwner->GetClientRect();
    const int y = GetRowClientY(row);
    RECT r{0, y - 1, client.right, y + GetRowHeightAt(row) + 2};
    m_pOwner->InvalidateRect(&r);
}

void CQTXGridCore::InvalidateBlockOutside(const GRID_BLOCK& block, const GRID_BLOCK& keep)
{
    if (!m_pOwner || !block.IsValid() || block == keep)
        return;
    // The visible part of the block is redrawn as one rectangle; cells inside keep are drawn
    // the same again, which costs nothing visible.
    const RECT client = m_pOwner->GetClientRect();
    // The block's first row may lie above the fixed rows limit, so the rectangle is kept to data
    // rows.
    const RECT first = GetCellClientRect(block.firstColumn, std::max(block.firstRow, m_nFixedRows));
    const int lastX = GetCellClientX(block.lastColumn) + std::max(0, GetColumnWidth(block.lastColumn - m_nFixedColumns, -1));
    int bottom;
    // Row heights differ in row mode; painting down to the window's end avoids measuring the rows
    // of a long block.
    if (m_bRowMode)
        bottom = client.bottom;
    else
        bottom = GetRowClientY(block.lastRow) + m_nRowHeight;
    RECT r{std::max(0, first.left - 1), std::max(0, first.top - 1), std::min(client.right, lastX + 2),
           std::min(client.bottom, bottom + 2)};
    if (!r.IsRectEmpty())
        m_pOwner->InvalidateRect(&r);
}

void CQTXGridCore::InvalidateLastHeaderCell(int column)
{
    if (m_nFixedRows > 0)
        InvalidateCell(column, m_nFixedRows - 1);
}

// ---- Focus ----

bool CQTXGridCore::ScrollColumnIntoView(int column, int& newX)
{
    // Computes the offset and leaves scrolling to the caller. A column hidden on the left is
    // aligned to the left edge of the data area, one cut off on the right to the right edge. Left
    // 350, width 100, client right 300: the offset becomes 150. A column wider than the area shows
    // its left part.
    newX = m_scrollOffset.x;
    if (!m_pOwner || column < m_nFixedColumns)
        return false;
    const RECT client = m_pOwner->GetClientRect();
    if (client.IsRectEmpty())
        return false;
    const int area = DataAreaLeft();
    const int left = GetColumnLeft(column);
    const int width = std::max(0, GetColumnWidth(column - m_nFixedColumns, -1));
    const int clientLeft = left - m_scrollOffset.x - 1;
    if (clientLeft < area - 1)
        newX = left - area;
    else if (clientLeft + width > client.right - 1)
        newX = width > client.right - area ? left - area : left + width - client.right;
    newX = std::max(0, newX);
    return newX != m_scrollOffset.x;
}

// The vertical counterpart for rows of standard height; row mode uses ScrollRowIntoViewRowMode
// instead.
bool CQTXGridCore::ScrollRowIntoView(int row, int& newY)
{
    newY = m_scrollOffset.y;
    if (!m_pOwner || row < m_nFixedRows)
        return false;
    const RECT client = m_pOwner->GetClientRect();
    if (client.IsRectEmpty())
        return false;
    const int area = DataAreaTop();
    const int top = GetRowTop(row);
    const int clientTop = top - m_scrollOffset.y - 1;
    if (clientTop < area - 1)
        newY = top - area;
    else if (clientTop + m_nRowHeight > client.bottom - 1)
        newY = m_nRowHeight > client.bottom - area ? top - area : top + m_nRowHeight - client.bottom;
    newY = std::max(0, newY);
    return newY != m_scrollOffset.y;
}

// Unlike the two methods above it applies the new offset itself, because finding it needs the real
// heights of the rows in between.
void CQTXGridCore::ScrollRowIntoViewRowMode(int row)
{
    if (!m_pOwner)
        return;
    const int n = GetRowCount();
    const RECT client = m_pOwner->GetClientRect();
    if (n <= 0 || client.IsRectEmpty())
        return;
    const int rh = std::max(1, m_nRowHeight);
    const int area = DataAreaTop();
    const int dataRow = row - m_nFixedRows;
    int first = m_scrollOffset.y / rh;
    if (dataRow < first) {
        first = dataRow;
    } else {
        // The row's client top is area - 1 plus the heights of the rows from the first visible
        // one to it. Far below the view (beyond 100000 pixels) the view jumps to the row
        // instead of stepping row by row.
        const int height = GetRowHeightAt(row);
        long long sum = 0;
        // The estimate with the standard height comes first, so a distant jump does not measure
        // thousands of rows.
        if ((long long)(dataRow - first) * rh > 100000) {
            first = dataRow;
        } else {
            for (int d = first; d < dataRow; ++d)
                sum += GetRowHeightAt(d + m_nFixedRows);
            if (sum + area - 1 > 100000) {
                first = dataRow;
                sum = 0;
            }
        }
        // Rows are dropped from the top until the target's bottom fits or it is itself the first
        // row. With rows of 20, a header of 20 and a client bottom of 100, going from row 0 to row
        // 5 ends with row 2 on top, and rows 2 to 5 fill the 80 pixels.
        while (first < dataRow && area - 1 + sum + height - 1 > client.bottom - 1) {
            sum -= GetRowHeightAt(first + m_nFixedRows);
            ++first;
        }
    }
    first = std::clamp(first, 0, n - 1);
    const int y = first * rh;
    if (y != m_scrollOffset.y) {
        m_scrollOffset.y = y;
        m_pOwner->SetScrollBarPos(true, first);
        m_pOwner->InvalidateRect(nullptr);
    }
}

// Makes the editor when the focus first needs it. An existing one is reloaded only on request:
// after a refused edit it still holds the user's text, which a reload would wipe out.
void CQTXGridCore::EnsureCellCtrl(bool load)
{
    const int column = m_focus.x - m_nFixedColumns;
    const int row = m_focus.y - m_nFixedRows;
    if (CQTXCellCtrl* ctrl = GetCellCtrl(column, row)) {
        if (load)
            LoadCellCtrl(column, row, ctrl);
        return;
    }
    if (CQTXCellCtrl* ctrl = CreateCellCtrl(column, row, GetCellStyle(column, row), 0)) {
        SetCellCtrl(column, row, ctrl);
        LoadCellCtrl(column, row, ctrl);
    }
}

// Takes grid coordinates. The running edit is ended first, and if its value is refused the focus
// stays, the rest still runs for the old cell and the result is FALSE. The order matters: old
// cells are invalidated at the old offset, then the view scrolls, then the new cells are
// invalidated and the editor is placed at its final position.
BOOL CQTXGridCore::SetFocusCell(int column, int row)
{
    if (!IsValidDataCell(column, row))
        return FALSE;
    const POINT oldFocus = m_focus;
    const GRID_BLOCK oldBlock = m_block;
    const UINT style = Style();
    const bool moved = EndEditInternal(FALSE) != FALSE;
    if (moved) {
        m_focus = m_anchor = POINT{column, row};
        if (row != oldFocus.y)
            OnFocusRowChanged(row - m_nFixedRows);
        if (m_pOwner)
            m_pOwner->SetGridFocus();
    }
    const bool rowChanged = m_focus.y != oldFocus.y;
    const bool columnChanged = m_focus.x != oldFocus.x;
    OnFocusCellChanged(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows);

    if (rowChanged)
        InvalidateRowHeaders(oldFocus.y);
    // A plain focus move drops any larger selection to the one cell.
    m_block = GRID_BLOCK{m_focus.x, m_focus.y, m_focus.x, m_focus.y};
    if ((style & QTXGS_ROWSELECT) && rowChanged)
        InvalidateRowStrip(oldFocus.y);
    else if (style & QTXGS_MULTISELECT)
        InvalidateBlockOutside(oldBlock, m_block);
    InvalidateCell(oldFocus.x, oldFocus.y);
    if (columnChanged)
        InvalidateLastHeaderCell(oldFocus.x);

    int newX = m_scrollOffset.x;
    int newY = m_scrollOffset.y;
    const bool scrollX = ScrollColumnIntoView(m_focus.x, newX);
    bool scrollY = false;
    const int oldY = m_scrollOffset.y;
    if (m_bRowMode) {
        ScrollRowIntoViewRowMode(m_focus.y);
        // The offset has already changed, so passing it on makes ScrollTo move nothing vertically.
        newY = m_scrollOffset.y;
    } else {
        scrollY = ScrollRowIntoView(m_focus.y, newY);
    }
    if (scrollX || scrollY)
        ScrollTo(newX, newY);
    const bool scrolledY = m_scrollOffset.y != oldY;

    EnsureCellCtrl(moved);

    if (!(scrolledY && !rowChanged))
        InvalidateRowHeaders(m_focus.y);
    if ((style & QTXGS_ROWSELECT) && rowChanged) {
        InvalidateRowStrip(m_focus.y);
    } else {
        InvalidateCell(m_focus.x, m_focus.y);
        if (columnChanged || !scrollX)
            InvalidateLastHeaderCell(m_focus.x);
    }
    if (m_pOwner)
        Notify(WM_QTXGRID_FOCUSCHANGED, WPARAM(m_pOwner->GetGridHandle()), 0);
    ShowCellCtrl(m_focus.x, m_focus.y);
    return moved ? TRUE : FALSE;
}

// Data coordinates: with one header row and one row header column, 0, 0 becomes cell 1, 1.
BOOL CQTXGridCore::SetFocusDataCell(int column, int row)
{
    return SetFocusCell(column + m_nFixedColumns, row + m_nFixedRows);
}

BOOL CQTXGridCore::SetFocusCellFromPoint(int x, int y)
{
    // Over the headers the focus keeps its row or column. Below the last row the last one is
    // taken, while right of the last column the index is out of range and SetFocusCell refuses it.
    const int column = x > DataAreaLeft() ? GetColumnAt(x + m_scrollOffset.x) : m_focus.x;
    const int row = y > DataAreaTop() ? GetRowAt(y + m_scrollOffset.y, false) : m_focus.y;
    return SetFocusCell(column, row);
}

BOOL CQTXGridCore::ExtendSelectionToPoint(int x, int y)
{
    // Over the headers the moving end stays where it is on that axis, so a drag along the header
    // changes just the other one.
    const int column = x > DataAreaLeft() ? GetColumnAt(x + m_scrollOffset.x) : m_anchor.x;
    const int row = y > DataAreaTop() ? GetRowAt(y + m_scrollOffset.y, false) : m_anchor.y;
    return ExtendSelectionTo(column, row);
}

// Here m_focus is the end that stays and m_anchor the one that moves with the mouse or keys.
// Without QTXGS_MULTISELECT the call is a plain focus move. If the edit cannot be ended, the
// anchor keeps its place.
BOOL CQTXGridCore::ExtendSelectionTo(int column, int row)
{
    const UINT style = Style();
    if (!(style & QTXGS_MULTISELECT))
        return SetFocusCell(column, row);
    if (!IsValidDataCell(column, row))
        return FALSE;
    const POINT oldAnchor = m_anchor;
    const GRID_BLOCK oldBlock = m_block;
    if (EndEditInternal(FALSE))
        m_anchor = POINT{column, row};
    if (m_pOwner)
        m_pOwner->SetGridFocus();

    // Works on one axis. With focus 3 and block 3 to 5, moving the anchor from 5 back to 4 gives 3
    // to 4, and moving it on to 1 crosses the focus and gives 1 to 3.
    auto extend = [](int anchor, int oldAnchorIndex, int focus, int& first, int& last) {
        if (anchor < first) {
            first = anchor;
            last = focus;
        } else if (anchor > last) {
            first = focus;
            last = anchor;
        } else if (anchor > oldAnchorIndex) {
            first = std::min(anchor, focus);
        } else if (anchor < oldAnchorIndex) {
            last = std::max(anchor, focus);
        }
        if (first > last)
            std::swap(first, last);
    };
    GRID_BLOCK block = m_block;
    if (!block.IsValid()) {
        block = GRID_BLOCK{m_anchor.x, m_anchor.y, m_anchor.x, m_anchor.y};
    } else {
        extend(m_anchor.x, oldAnchor.x, m_focus.x, block.firstColumn, block.lastColumn);
        extend(m_anchor.y, oldAnchor.y, m_focus.y, block.firstRow, block.lastRow);
    }
    m_block = block;

    InvalidateBlockOutside(oldBlock, m_block);
    InvalidateCell(oldAnchor.x, oldAnchor.y);
    if (oldAnchor.x != m_anchor.x)
        InvalidateLastHeaderCell(oldAnchor.x);

    int newX = m_scrollOffset.x;
    int newY = m_scrollOffset.y;
    const bool scrollX = ScrollColumnIntoView(m_anchor.x, newX);
    bool scrollY = false;
    if (m_bRowMode) {
        const int rh = std::max(1, m_nRowHeight);
        const int dataRow = m_anchor.y - m_nFixedRows;
        if (dataRow < m_scrollOffset.y / rh) {
            newY = dataRow * rh;
            scrollY = true;
        }
    } else {
        scrollY = ScrollRowIntoView(m_anchor.y, newY);
    }
    if (scrollX || scrollY) {
        ScrollTo(newX, newY);
        if (m_pOwner)
            m_pOwner->InvalidateRect(nullptr);
    }
    // An invalid block as the second argument equals no real one, so the whole selection is
    // repainted at the new offset.
    InvalidateBlockOutside(m_block, GRID_BLOCK{-1, -1, -1, -1});
    InvalidateCell(m_anchor.x, m_anchor.y);
    if (oldAnchor.x != m_anchor.x || !scrollX)
        InvalidateLastHeaderCell(m_anchor.x);
    if (m_pOwner)
        Notify(WM_QTXGRID_SELCHANGED, WPARAM(m_pOwner->GetGridHandle()), 0);
    return TRUE;
}

// Takes grid coordinates in either order. A negative last column or row cuts the selection back to
// the focus cell.
void CQTXGridCore::SelectRange(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    EndEditInternal(FALSE);
    if (m_pOwner)
        m_pOwner->SetGridFocus();
    const GRID_BLOCK oldBlock = m_block;
    if (lastColumn < 0 || lastRow < 0) {
        m_block = GRID_BLOCK{m_focus.x, m_focus.y, m_focus.x, m_focus.y};
        m_anchor = m_focus;
    } else {
        m_block = GRID_BLOCK{std::min(firstColumn, lastColumn), std::min(firstRow, lastRow),
                             std::max(firstColumn, lastColumn), std::max(firstRow, lastRow)};
        m_anchor = POINT{m_block.firstColumn, m_block.firstRow};
        // The focus has to lie inside the block, since later extensions use it as the fixed end.
        m_focus.x = std::clamp(m_focus.x, m_block.firstColumn, m_block.lastColumn);
        m_focus.y = std::clamp(m_focus.y, m_block.firstRow, m_block.lastRow);
    }
    InvalidateBlockOutside(oldBlock, m_block);
    // The anchor is already at this corner, so with multiple selection the block stays as it is
    // and the call scrolls, repaints and notifies. Without QTXGS_MULTISELECT it moves the focus to
    // the corner and the block shrinks to that cell.
    ExtendSelectionTo(m_anchor.x, m_anchor.y);
}

// ---- The edit protocol ----

BOOL CQTXGridCore::EndEditInternal(BOOL force)
{
    // TRUE tells the caller that the focus may leave the cell. A modified value must pass Validate
    // and then OnCellChanged. If either refuses, the editor stays open with its text, or with
    // force the text is given up and the editor hidden, but the result is FALSE in both cases.
    const int column = m_focus.x - m_nFixedColumns;
    const int row = m_focus.y - m_nFixedRows;
    CQTXCellCtrl* ctrl = GetCellCtrl(column, row);
    if (!ctrl)
        return TRUE;
    if (!ctrl->IsModified()) {
        ctrl->Hide();
        return TRUE;
    }
    if (ctrl->Validate()) {
        if (OnCellChanged(column, row)) {
            // The subclass may have rebuilt the columns meanwhile; use the editor it has now.
            if (CQTXCellCtrl* now = GetCellCtrl(column, row)) {
                now->SetModified(FALSE);
                now->Hide();
            }
            return TRUE;
        }
        // OnCellChanged may have replaced or removed the editor, so ctrl is touched again only if
        // it is still the cell's editor.
        if (!force || GetCellCtrl(column, row) != ctrl)
            return FALSE;
        ctrl->SetModified(FALSE);
        ctrl->Hide();
        return FALSE;
    }
    if (!force)
        return FALSE;
    ctrl->SetModified(FALSE);
    ctrl->Hide();
    return FALSE;
}

// Takes grid coordinates and ignores header cells. The editor gets the standard row height, even
// in a taller row of row mode.
void CQTXGridCore::ShowCellCtrl(int column, int row)
{
    if (row < m_nFixedRows || column < m_nFixedColumns)
        return;
    const int dc = column - m_nFixedColumns;
    const int dr = row - m_nFixedRows;
    CQTXCellCtrl* ctrl = GetCellCtrl(dc, dr);
    if (!ctrl)
        return;
    const int x = GetCellClientX(column);
    const int y = GetRowClientY(row);
    const int width = std::max(0, GetColumnWidth(dc, -1));
    if (HasCellImage(dc, dr)) {
        SIZE size;
        GetCellImageSize(dc, dr, size);
        // The editor starts 2 pixels right of the image and is narrowed by the same amount, so the
        // image stays visible beside it.
        ctrl->Show(x + size.cx + 2, y, width - size.cx - 2, m_nRowHeight);
    } else {
        const int indent = GetCellIndent(column, row);
        ctrl->Show(x + indent, y, width - indent, m_nRowHeight);
    }
}

void CQTXGridCore::ForwardClickToCellCtrl(UINT flags, int x, int y)
{
    CQTXCellCtrl* ctrl = GetCellCtrl(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows);
    if (!ctrl)
        return;
    // The + 1 undoes the shared border pixel, so the editor gets positions counted from the cell's
    // inside. A click left of or above the cell gives a negative value and is not forwarded.
    const int rx = x - (GetCellClientX(m_focus.x) + 1);
    const int ry = y - (GetRowClientY(m_focus.y) + 1);
    if (rx >= 0 && ry >= 0)
        ctrl->ClickForward(flags, rx, ry);
}

// Hides the editor without validating or storing its value; that is left to EndEditInternal.
void CQTXGridCore::HideFocusCellCtrl()
{
    if (CQTXCellCtrl* ctrl = GetCellCtrl(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows))
        ctrl->Hide();
    if (m_pOwner)
        m_pOwner->SetGridFocus();
}

// ---- Input ----

BOOL CQTXGridCore::OnSetCursor(UINT hitTest, POINT cursor)
{
    // Reset on each call, so the flag describes the present position and not an earlier one.
    m_bOverBorder = false;
    if (hitTest != HTCLIENT || !m_pOwner)
        return FALSE;
    const int x = cursor.x + 1;
    const int y = cursor.y + 1;
    // The test for a header height of 0 also guards the division below.
    if (x <= DataAreaLeft() - 2 || y < 0 || y > DataAreaTop() || m_nHeaderHeight == 0 ||
        x + m_scrollOffset.x > m_nTotalColumnsWidth + 4)
        return FALSE;
    // On the line just below the header y / height is one too many: y 20 with one row of 20 gives
    // 1, which is limited to 0.
    m_nResizeHeaderRow = std::min(y / m_nHeaderHeight, m_nFixedRows - 1);
    // During a drag the border is not searched again, otherwise passing another border would
    // switch m_nResizeColumn to that column.
    if (!m_bResizing && !HitColumnBorder(x))
        return FALSE;
    m_bOverBorder = true;
    m_pOwner->ShowResizeCursor(true);
    return TRUE;
}

BOOL CQTXGridCore::OnMouseWheel(UINT, int delta, POINT, BOOL takeFocus)
{
    if (!m_pOwner)
        return FALSE;
    // The editor is hidden even when the wheel then moves nothing, because it would not follow the
    // scrolled cells.
    if (CQTXCellCtrl* ctrl = GetCellCtrl(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows))
        ctrl->Hide();
    if (takeFocus)
        m_pOwner->SetGridFocus();
    const bool vertical = m_pOwner->CanScroll(true);
    const bool horizontal = m_pOwner->CanScroll(false);
    if (!vertical && !horizontal)
        return FALSE;

    // The step's size comes from the wheel setting, its direction from the wheel alone, so
    // that a notch moves the same distance up and down. Small deltas (touchpads) add up.
    m_nWheelRemainder += delta;
    // WHEEL_PAGESCROLL is the largest UINT and reads as -1 in the int, so it has to be recognised
    // before the test for a positive line count.
    const bool pageMode = UINT(m_nWheelLines) == WHEEL_PAGESCROLL;
    int lines = 0;   // positive: down or right
    if (pageMode) {
        const int notches = m_nWheelRemainder / WHEEL_DELTA;
        m_nWheelRemainder -= notches * WHEEL_DELTA;
        lines = -notches;
    } else if (m_nWheelLines > 0) {
        // Three lines a notch and a delta of 60 give -60 * 3 / 120 = -1, one line up; that line
        // used 40, so 20 stay for the next message.
        lines = int(-(long long)m_nWheelRemainder * m_nWheelLines / WHEEL_DELTA);
        m_nWheelRemainder += lines * WHEEL_DELTA / m_nWheelLines;
    } else {
        // A setting of 0 lines turns the wheel off, and nothing is saved up for later.
        m_nWheelRemainder = 0;
    }
    if (lines == 0)
        return FALSE;
    const int sign = lines > 0 ? 1 : -1;

    // The wheel moves vertically whenever there is a vertical bar and sideways only without one.
    // In row mode the step is a number of rows, so the offset stays a multiple of the row height.
    if (vertical && m_bRowMode) {
        const int rh = std::max(1, m_nRowHeight);
        const int rows = pageMode ? sign * std::max(1, (m_pageSize.cy - DataAreaTop()) / rh) : lines;
        const int y = std::clamp(m_scrollOffset.y + rows * rh, 0, MaxScrollY());
        if (y == m_scrollOffset.y)
            return FALSE;
        m_scrollOffset.y = y;
        m_pOwner->SetScrollBarPos(true, y / rh);
        m_pOwner->InvalidateRect(nullptr);
        return TRUE;
    }
    const int page = vertical ? m_pageSize.cy : m_pageSize.cx;
    const int line = vertical ? m_lineSize.cy : m_lineSize.cx;
    const int offset = vertical ? m_scrollOffset.y : m_scrollOffset.x;
    const int total = vertical ? m_totalSize.cy : m_totalSize.cx;
    // A step by lines is limited to one page, so a fast turn does not skip rows unseen.
    int step = pageMode ? sign * page : sign * int(std::min<long long>((long long)std::abs(lines) * line, page));
    if (step > 0)
        step = std::min(step, total - offset - page + 1);
    else
        step = std::max(step, -offset);
    return vertical ? ScrollBy(0, step, TRUE) : ScrollBy(step, 0, TRUE);
}
