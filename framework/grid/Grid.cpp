/*
 * Keeps a grid's columns and turns keys and mouse presses into focus moves, block selections and
 * column resizing, and also loads stored fonts and colours, exports cells as text and shows tool
 * tips for cut-off text. Grid coordinates (m_focus, m_anchor, m_block, the pressed-header points)
 * count the fixed rows and columns, while slots such as GetCellText take data coordinates, so
 * m_nFixedColumns and m_nFixedRows are added or subtracted at each crossing. OnLButtonDown records
 * what was pressed and takes the capture, OnMouseMove cancels that press or extends the selection,
 * and OnLButtonUp ends it. An editor is built by CreateCellCtrl, recorded in its column by
 * SetCellCtrl and released by DestroyCellCtrl. Cell contents have empty defaults here.
 */
#include "framework/grid/Grid.h"

#include "framework/core/CodePage.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LongNameFile.h"
#include "framework/core/Profile.h"
#include "framework/grid/GridProfile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

// Replaces whatever ids held; the list's order and any repeated ids are kept.
void GetStringListIds(const RM_STRINGLIST& list, CUIntArray& ids)
{
    ids.clear();
    for (const RM_STRINGWITHID& item : list.m_items)
        ids.push_back(item.id);
}

QString GetStringListIdsText(const RM_STRINGLIST& list)
{
    CUIntArray ids;
    GetStringListIds(list, ids);
    return JoinUInts(ids, QStringLiteral(","));
}

CQTXGrid::CQTXGrid() = default;

// The editors go before the column records, because the records hold the pointers to them. A call
// made from a destructor runs this class's DestroyCellCtrl, not an override in a derived class.
CQTXGrid::~CQTXGrid()
{
    for (int c = 0; c < m_columns.size(); ++c)
        DestroyCellCtrl(c);
    m_columns.clear();
}

// A bad index throws instead of returning a dummy record, so callers that may get -1 for "no
// column" must test for it first. ExportText turns the exception into a FALSE result.
const ColInfo& CQTXGrid::Col(int column) const
{
    if (column < 0 || column >= m_columns.size())
        throw std::invalid_argument("grid column index out of range");
    return m_columns[column];
}

ColInfo& CQTXGrid::Col(int column)
{
    if (column < 0 || column >= m_columns.size())
        throw std::invalid_argument("grid column index out of range");
    return m_columns[column];
}

ColInfo& CQTXGrid::GetColumn(int column)
{
    return Col(column);
}

// ---- Slots ----

int CQTXGrid::GetRowCount() { return m_nRowCount; }
int CQTXGrid::GetColumnCount(int) { return int(m_columns.size()); }

// A negative column counts as width 0, but an index past the last column throws through Col.
int CQTXGrid::GetColumnWidth(int column, int)
{
    return column < 0 ? 0 : Col(column).width;
}

void CQTXGrid::SetColumnWidth(int column, int, int width)
{
    if (column < 0)
        return;
    Col(column).width = width;
    if (m_pOwner)
        m_pOwner->InvalidateRect(nullptr);
}

// Returns the column's existing editor if there is one, so a second call builds nothing. A new
// control is not recorded here: the caller has to hand it to SetCellCtrl, or the next call builds
// another and DestroyCellCtrl never finds the first.
CQTXCellCtrl* CQTXGrid::CreateCellCtrl(int column, int, DWORD style, UINT id)
{
    if (column < 0)
        return nullptr;
    ColInfo& col = Col(column);
    if (col.editor)
        return col.editor;
    // An id of 0 means "use the column's own"; any other id is stored in the column, where
    // GetColumnId and ApplyColumnOrder will read it. This happens even if no control is built
    // afterwards.
    if (id == 0)
        id = col.controlId;
    col.controlId = id;
    // The low byte of editorKind selects the control, and 1 to 3 are the kinds NewCellCtrl is
    // asked for. Any other value, or a grid without its owner window, gives a column without an
    // editor.
    const int kind = int(col.editorKind & 0xFF);
    if (kind < 1 || kind > 3 || !m_pOwner)
        return nullptr;
    CQTXCellCtrl* ctrl = m_pOwner->NewCellCtrl(kind);
    if (!ctrl)
        return nullptr;
    // Create comes first so that the disabling, focus style and font apply to a control that
    // already has its parent and id. The control starts disabled.
    ctrl->Create(style, m_pOwner, id);
    ctrl->Enable(FALSE);
    ctrl->SetFocusStyle(&m_defaultFormat.focusStyle);
    ctrl->SetFont(m_cellFont, TRUE);
    return ctrl;
}

// Overwrites the stored pointer without releasing the control it pointed to; call DestroyCellCtrl
// first when replacing an editor.
void CQTXGrid::SetCellCtrl(int column, int, CQTXCellCtrl* ctrl)
{
    if (column >= 0)
        Col(column).editor = ctrl;
}

// Unlike Col, this accepts an index outside the columns and returns null. OnRowHeaderClick relies
// on that, since it passes a column derived from the focus without checking it.
CQTXCellCtrl* CQTXGrid::GetCellCtrl(int column, int)
{
    if (column < 0 || column >= m_columns.size())
        return nullptr;
    return m_columns[column].editor;
}

DWORD CQTXGrid::GetCellStyle(int column, int)
{
    return column < 0 ? WS_CHILD : Col(column).editorStyle;
}

// The notification goes out before the OnAfterCellChanged hook runs, so code in the hook must not
// count on being first.
BOOL CQTXGrid::OnCellChanged(int column, int row)
{
    Notify(WM_QTXGRID_CELLCHANGED, WPARAM(column), LPARAM(row));
    OnAfterCellChanged(column, row);
    return TRUE;
}

void CQTXGrid::OnAfterCellChanged(int, int) {}

BOOL CQTXGrid::HasCellImage(int column, int)
{
    return column >= 0 && column < m_columns.size() && m_columns[column].imageKind != 0;
}

int CQTXGrid::GetCellImageKind(int column, int)
{
    if (column < 0 || column >= m_columns.size())
        return 0;
    // The first column that is not hidden shows column 0's image kind.
    for (int c = 0; c < m_columns.size(); ++c) {
        // Any non-zero width counts as visible. With widths 0, 40 and 60, column 1 reports column
        // 0's kind, while columns 0 and 2 report their own.
        if (m_columns[c].width != 0) {
            if (c == column)
                return int(m_columns[0].imageKind);
            break;
        }
    }
    return int(m_columns[column].imageKind);
}

// An index outside the columns yields a size of 0 by 0 and still returns TRUE, so the result can't
// be used to tell whether the column exists.
BOOL CQTXGrid::GetCellImageSize(int column, int, SIZE& size)
{
    if (column < 0 || column >= m_columns.size()) {
        size = SIZE{0, 0};
        return TRUE;
    }
    size = SIZE{m_columns[column].imageWidth, m_columns[column].imageHeight};
    return TRUE;
}

GRID_COLUMN_INFO CQTXGrid::GetColumnInfo(int column, int)
{
    if (column < 0 || column >= m_columns.size())
        return GRID_COLUMN_INFO();
    const ColInfo& col = m_columns[column];
    return GRID_COLUMN_INFO{col.cellFormat, col.frameType, col.frameState, col.imageKind};
}

// The default cell is empty with data word -1, the value for which the drop-down list shows the
// text instead of looking up an item.
void CQTXGrid::GetCellText(int, int, QString& text, int& data)
{
    text.clear();
    data = -1;
}

void CQTXGrid::GetColumnHeader(int column, int, QString& caption, UINT& format)
{
    const ColInfo& col = Col(column);
    caption = col.caption;
    format = col.headerFormat;
}

BOOL CQTXGrid::DestroyCellCtrl(int column)
{
    ColInfo& col = Col(column);
    if (CQTXCellCtrl* ctrl = col.editor) {
        // The column forgets the editor before Destroy runs, so anything that calls back into the
        // grid meanwhile gets null from GetCellCtrl instead of a control being torn down.
        col.editor = nullptr;
        ctrl->Destroy();
        // DeleteCtrl is called for kinds 1 to 3, the ones CreateCellCtrl builds. A control of
        // another kind placed with SetCellCtrl has its window destroyed here, but its object
        // remains the business of whoever made it.
        const int kind = int(col.editorKind & 0xFF);
        if (kind >= 1 && kind <= 3)
            ctrl->DeleteCtrl();
    }
    return TRUE;
}

void CQTXGrid::SetRowCount(int count, BOOL notify)
{
    // Rows may change under a held mouse button. Until the next press or release, OnMouseMove does
    // nothing, and a release that comes first is swallowed by OnLButtonUp. The flag and the row
    // height cache are reset even when the count turns out unchanged.
    m_bIgnoreMouse = true;
    ClearRowHeightCache();
    count = std::max(0, count);
    if (count == m_nRowCount)
        return;
    m_nRowCount = count;
    // The parent is told by a posted message, so it handles the change after this call has
    // returned. It gets the grid object in wParam and the new count in lParam; an unchanged count
    // posts nothing.
    if (notify && m_pOwner && m_pOwner->WindowExists()) {
        if (HWND parent = m_pOwner->GetNotifyWindow())
            PostMessage(parent, WM_QTXGRID_ROWCOUNT, m_pOwner->GetGridObject(), LPARAM(count));
    }
}

int CQTXGrid::GetFixedRowCount() { return m_nFixedRows; }
int CQTXGrid::GetFixedColumnCount() { return m_nFixedColumns; }

void CQTXGrid::SelectAll()
{
    // An edit that can't be ended blocks the selection, as it does in the two header click
    // handlers, so the cell being edited keeps its focus.
    if (!EndEditInternal(TRUE))
        return;
    const int columns = GetColumnCount(-1);
    const int rows = GetRowCount();
    if ((Style() & QTXGS_MULTISELECT) && columns > 0 && rows > 0)
        SelectRange(m_nFixedColumns, m_nFixedColumns + columns - 1, m_nFixedRows, m_nFixedRows + rows - 1);
}

// Selects the whole column in a multi-select grid; otherwise it just moves the focus to that
// column in the current row. With more than one fixed row a header click selects nothing.
void CQTXGrid::OnColumnHeaderClick(int column, int)
{
    if (!EndEditInternal(TRUE) || GetFixedRowCount() > 1)
        return;
    if (!(Style() & QTXGS_MULTISELECT)) {
        SetFocusCell(column + m_nFixedColumns, m_focus.y);
        return;
    }
    const int rows = GetRowCount();
    if (rows <= 0 || column < 0 || column >= GetColumnCount(-1))
        return;
    int first = column + m_nFixedColumns;
    int last = first;
    // Shift joins the clicked column to the current block, provided the block is more than one
    // cell. With columns 2 to 4 selected, a click on 6 gives 2 to 6, and a click on 3 leaves 2 to
    // 4, so Shift can widen the block but not narrow it.
    if (m_pOwner && m_pOwner->IsKeyDown(VK_SHIFT) && m_block.IsValid() && !m_block.IsSingleCell()) {
        first = std::min(first, m_block.firstColumn);
        last = std::max(last, m_block.lastColumn);
    }
    // The clicked column's editor is loaded with the focus row's value before SelectRange, so it
    // does not come up with the value of a cell it showed earlier.
    if (CQTXCellCtrl* ctrl = GetCellCtrl(column, m_focus.y - m_nFixedRows)) {
        QString text;
        int data = 0;
        GetCellText(column, m_focus.y - m_nFixedRows, text, data);
        ctrl->SetValue(text, data);
    }
    SelectRange(first, last, m_nFixedRows, m_nFixedRows + rows - 1);
}

void CQTXGrid::OnColumnHeaderReleased(int, int) {}

// Row counterpart of OnColumnHeaderClick: it selects the whole row, or moves the focus to it in a
// single-select grid, and Shift joins it to the current block in the same way.
void CQTXGrid::OnRowHeaderClick(int, int row)
{
    if (!EndEditInternal(TRUE))
        return;
    if (!(Style() & QTXGS_MULTISELECT)) {
        SetFocusCell(m_focus.x, row + m_nFixedRows);
        return;
    }
    const int columns = GetColumnCount(-1);
    if (columns <= 0 || row < 0 || row >= GetRowCount())
        return;
    // SelectRange can move the focus, so the old focus row is kept here to let both its header and
    // the new one be repainted at the end.
    const int oldFocusRow = m_focus.y;
    int first = row + m_nFixedRows;
    int last = first;
    if (m_pOwner && m_pOwner->IsKeyDown(VK_SHIFT) && m_block.IsValid() && !m_block.IsSingleCell()) {
        first = std::min(first, m_block.firstRow);
        last = std::max(last, m_block.lastRow);
    }
    const int focusColumn = m_focus.x - m_nFixedColumns;
    if (CQTXCellCtrl* ctrl = GetCellCtrl(focusColumn, row)) {
        // The editor is reloaded from the clicked row only if the focus row lies outside the new
        // range; otherwise the value it holds is left alone.
        if (m_focus.y < first || m_focus.y > last) {
            QString text;
            int data = 0;
            GetCellText(focusColumn, row, text, data);
            ctrl->SetValue(text, data);
        }
    }
    SelectRange(m_nFixedColumns, m_nFixedColumns + columns - 1, first, last);
    InvalidateRowHeaders(oldFocusRow);
    InvalidateRowHeaders(m_focus.y);
}

void CQTXGrid::OnRowHeaderReleased(int, int) {}
void CQTXGrid::OnColumnHeaderDblClick(int column, int headerRow) { OnColumnHeaderClick(column, headerRow); }
void CQTXGrid::OnRowHeaderDblClick(int column, int row) { OnRowHeaderClick(column, row); }
BOOL CQTXGrid::ReservedHookA(int) { return FALSE; }
void CQTXGrid::ReservedHookB(int, int, int) {}

int CQTXGrid::GetColumnId(int column, int)
{
    return column < 0 ? -1 : int(Col(column).controlId);
}

// Overrides the colour pairs already in m_colors; it adds none. A stored value must split into
// exactly two numbers, so "12,34" sets colour1 to 12 and colour2 to 34, while a missing or
// malformed entry keeps the present pair.
void CQTXGrid::LoadColors(int)
{
    GridProfile::Sync();
    for (GRID_COLOR& colour : m_colors) {
        const QString text = GridProfile::String(QStringLiteral("GridColors"), QStringLiteral("Color%1").arg(colour.id));
        CUIntArray values;
        SplitUInts(text, values, QStringLiteral(","));
        if (values.size() == 2) {
            colour.colour1 = values[0];
            colour.colour2 = values[1];
        }
    }
}

// ---- Columns ----

int CQTXGrid::AddColumn(int width, const QString& caption, UINT cellFormat, UINT headerFormat, UINT frameType,
                        UINT frameState, UINT controlId)
{
    return InsertColumn(int(m_columns.size()), width, caption, cellFormat, headerFormat, frameType, frameState,
                        controlId);
}

int CQTXGrid::InsertColumn(int index, int width, const QString& caption, UINT cellFormat, UINT headerFormat,
                           UINT frameType, UINT frameState, UINT controlId)
{
    // An index out of range is moved to the nearest end, so callers should use the returned index.
    // In a grid of 4 columns, 99 appends at 4 and -1 inserts at 0.
    index = std::clamp(index, 0, int(m_columns.size()));
    ColInfo col;
    col.caption = caption;
    col.headerFormat = headerFormat;
    col.cellFormat = cellFormat;
    col.frameType = frameType;
    col.frameState = frameState;
    col.controlId = controlId;
    col.width = width;
    m_columns.insert(index, col);
    return index;
}

BOOL CQTXGrid::SetColumnEditor(int column, UINT kind, DWORD style, UINT controlId)
{
    ColInfo& col = Col(column);
    // The kind can't change while an editor exists, because DestroyCellCtrl reads editorKind to
    // decide whether to free the control.
    if (col.editor)
        return FALSE;
    col.editorKind = kind;
    col.editorStyle = style;
    // A given id wins, then the id the column already has, and last a generated one: column 3 gets
    // 1903. The generated id uses the position at the time of the call and does not follow the
    // column if it moves.
    if (controlId != 0)
        col.controlId = controlId;
    else if (col.controlId == 0)
        col.controlId = UINT(1900 + column);
    return TRUE;
}

// Returns focus, anchor and block to the first data cell and drops both id lists along with the
// columns. Clearing m_bFontsLoaded makes the next UpdateFontsAndLayout read the fonts again.
void CQTXGrid::DeleteAllColumns()
{
    m_focus = m_anchor = POINT{m_nFixedColumns, m_nFixedRows};
    m_block = GRID_BLOCK{m_focus.x, m_focus.y, m_focus.x, m_focus.y};
    m_bFontsLoaded = false;
    ClearRowHeightCache();
    m_idList1.RemoveAll();
    m_idList2.RemoveAll();
    for (int c = 0; c < m_columns.size(); ++c)
        DestroyCellCtrl(c);
    m_columns.clear();
    // Colours are read again when there are none or when the grid id differs from the one they
    // were last loaded for.
    if (m_colors.isEmpty() || m_nGridId != m_nColorsGridId) {
        LoadColors(0);
        m_nColorsGridId = m_nGridId;
    }
}

// Reorders the columns by the ids in m_idList2, all or nothing. Columns with ids 5, 6, 7 and the
// list 7, 5, 7, 6 become 7, 5, 6; the list 7, 5 changes nothing.
void CQTXGrid::ApplyColumnOrder()
{
    QVector<ColInfo> ordered;
    QVector<bool> used(m_columns.size(), false);
    QList<uint32_t> seen;
    for (const RM_STRINGWITHID& item : m_idList2.m_items) {
        if (seen.contains(item.id))
            continue;   // a repeated id: the first occurrence counts
        seen.append(item.id);
        for (int c = 0; c < m_columns.size(); ++c) {
            if (!used[c] && m_columns[c].controlId == item.id) {
                used[c] = true;
                ordered.append(m_columns[c]);
                break;
            }
        }
    }
    // A column whose id is not listed, or that shares its id with another, is left out of the new
    // order. Applying such an order would lose the column and its editor, so the present order
    // stays.
    if (ordered.size() != m_columns.size())
        return;
    // The records are copied with their editor pointers, so the editors move with their columns
    // and none is destroyed or duplicated.
    m_columns = ordered;
    if (m_pOwner) {
        m_pOwner->InvalidateRect(nullptr);
        m_pOwner->UpdateWindow();
    }
}

// Gives the columns from first onwards equal widths in the space left, keeping 20 pixels free.
// With a client width of 420, first 0 and 4 columns, each gets (420 - 20) / 4 = 100. The remainder
// of the division stays unused.
void CQTXGrid::FitColumnsToWidth(int first)
{
    const int n = int(m_columns.size());
    if (!m_pOwner || first >= n || first < 0)
        return;
    const int clientWidth = m_pOwner->GetClientRect().Width();
    if (clientWidth <= 20)
        return;
    long long before = 0;
    for (int c = 1; c < first; ++c)
        before += std::max(0, m_columns[c].width);
    const int count = n < 2 ? 1 : n - first;
    const int share = int(std::max<long long>(0, (clientWidth - before - 20) / count));
    for (int c = first; c < n; ++c)
        SetColumnWidth(c, -1, share);
}

// Reads m_idList1, whereas ApplyColumnOrder works from m_idList2 and does not update this list.
QString CQTXGrid::GetColumnIdList() const
{
    return GetStringListIdsText(m_idList1);
}

// ---- Selection and redraw ----

void CQTXGrid::GetSelection(int& firstColumn, int& lastColumn, int& firstRow, int& lastRow) const
{
    firstColumn = m_block.firstColumn - m_nFixedColumns;
    lastColumn = m_block.lastColumn - m_nFixedColumns;
    firstRow = m_block.firstRow - m_nFixedRows;
    lastRow = m_block.lastRow - m_nFixedRows;
}

void CQTXGrid::RedrawRow(int row)
{
    InvalidateRowStrip(row + m_nFixedRows);
}

// ---- Fonts and layout ----

namespace {

// A stored font record is used only when it has exactly the record's size and a size and
// weight the program can draw; the face name is cut at its last byte.
bool ReadGridFont(const QString& key, LOGFONTA& font, bool& foundEmpty)
{
    QByteArray bytes;
    foundEmpty = false;
    if (!GridProfile::Binary(QStringLiteral("GridFonts"), key, bytes)) {
        // Tells a key that exists but yields no bytes from one that is absent. LoadFonts uses the
        // difference for the header font. A record of the wrong size or with rejected values
        // leaves foundEmpty false.
        foundEmpty = GridProfile::Contains(QStringLiteral("GridFonts"), key);
        return false;
    }
    // The exact size must be established before RecordFromBytes reads a whole LOGFONTA from the
    // buffer.
    if (bytes.size() != int(sizeof(LOGFONTA)))
        return false;
    LOGFONTA lf = RecordFromBytes<LOGFONTA>(bytes.constData());
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    if (lf.lfHeight < -144 || lf.lfHeight > 144 || lf.lfWeight < 0 || lf.lfWeight > 1000)
        return false;
    // The caller's font is written after all checks have passed, so a rejected record leaves it
    // untouched.
    font = lf;
    return true;
}

} // namespace

void CQTXGrid::LoadFonts()
{
    // Set before anything is read, so a grid without stored fonts does not search the profile
    // again at each layout.
    m_bFontsLoaded = true;
    GridProfile::Sync();
    const int rh = std::max(1, m_nRowHeight);
    // In row mode the scroll offset is kept on a row, not on a pixel. With rows 20 high an offset
    // of 200 is row 10; if the new font makes rows 24 high, the offset becomes 240. The row has to
    // be worked out before RecalcRowGeometry changes the height.
    const int firstRow = m_bRowMode ? m_scrollOffset.y / rh : 0;
    bool empty = false;
    LOGFONTA font;
    // A grid id of -1 has no entry of its own and goes straight to the default. For the rows, any
    // failure of the grid's own entry leads to the default; if that fails too, the current font
    // stays.
    bool found = m_nGridId != -1 && ReadGridFont(QStringLiteral("RowsFont%1").arg(m_nGridId), font, empty);
    if (!found)
        found = ReadGridFont(QStringLiteral("RowsFontDefault"), font, empty);
    if (found) {
        m_cellFont = font;
        RecalcRowGeometry();
        if (m_bRowMode)
            m_scrollOffset.y = firstRow * m_nRowHeight;
        ClearRowHeightCache();
    }
    bool headerEmpty = false;
    found = m_nGridId != -1 && ReadGridFont(QStringLiteral("HeaderFont%1").arg(m_nGridId), font, headerEmpty);
    // An entry that exists but is empty stops the search, so the grid gets no header font of its
    // own rather than the default one.
    if (!found && !headerEmpty)
        found = ReadGridFont(QStringLiteral("HeaderFontDefault"), font, headerEmpty);
    if (found) {
        m_headerFont = font;
        m_bHeaderFontLoaded = true;
    } else {
        m_bHeaderFontLoaded = false;
    }
}

void CQTXGrid::UpdateFontsAndLayout()
{
    if (!m_bFontsLoaded)
        LoadFonts();
    RecalcLayout();
}

// With redraw set, the fonts and layout are brought up to date first and the focus cell's control
// is shown afterwards, since its position depends on the new layout.
void CQTXGrid::SetFixedColumnWidth(int width, BOOL redraw)
{
    CQTXGridCore::SetFixedColumnWidth(width, redraw);
    if (redraw) {
        UpdateFontsAndLayout();
        ShowCellCtrl(m_focus.x, m_focus.y);
    }
}

// ---- Export ----

void CQTXGrid::AppendExportLine(QByteArray& out, const QStringList& cells, BOOL semicolon, bool dataRow)
{
    const char separator = semicolon ? ';' : '\t';
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (c > 0)
            out += separator;
        // An empty data cell is written as one space, an empty heading as nothing. The cells A,
        // empty, C with semicolons give "A; ;C" as a data row and "A;;C" as a heading row.
        out += dataRow && cells[c].isEmpty() ? QByteArray(" ") : EncodeCp1251(cells[c]);
    }
    out += "\r\n";
}

// Writes the headings and then the data rows from firstRow on, in code page 1251. Any failure,
// including an exception from a slot or from the file, returns FALSE; rows already appended by
// then stay in the file.
BOOL CQTXGrid::ExportText(const QString& path, BOOL semicolon, int firstRow, BOOL append)
{
    // Appending adds to the file in place; otherwise the file is replaced whole, so that an
    // export that fails part-way leaves an older file of that name as it was.
    CLongNameFile appended;
    std::optional<KeptFileWriter> replaced;
    qint64 existing = 0;
    if (append) {
        if (!appended.Open(path, FileStream::modeCreate | FileStream::modeReadWrite | FileStream::modeNoTruncate))
            return FALSE;
    } else {
        replaced.emplace(path);
        if (!replaced->open())
            return FALSE;
    }
    try {
        if (append) {
            existing = appended.length();
            appended.seek(existing);
        }
        const int columns = GetColumnCount(-1);
        QByteArray out;
        // When appending, written stays true, so a failed write has to arrive as an exception,
        // which the catch below turns into FALSE. The replacing writer reports failure through its
        // result.
        auto flush = [&]() {
            if (out.isEmpty())
                return true;
            bool written = true;
            if (append)
                appended.write(out.constData(), out.size());
            else
                written = replaced->write(out);
            out.clear();
            return written;
        };
        QStringList cells;
        // A file that already has content gets no second set of headings; an append to a new or
        // empty file does write them.
        if (!(append && existing > 0)) {
            for (int hr = 0; hr < m_nFixedRows; ++hr) {
                cells.clear();
                for (int c = 0; c < columns; ++c) {
                    QString caption;
                    UINT format = 0;
                    GetColumnHeader(c, hr, caption, format);
                    cells.append(caption);
                }
                AppendExportLine(out, cells, semicolon, false);
            }
        }
        const int rows = GetRowCount();
        for (int r = std::max(0, firstRow); r < rows; ++r) {
            cells.clear();
            for (int c = 0; c < columns; ++c) {
                QString text;
                int data = 0;
                GetCellText(c, r, text, data);
                // A button cell without text exports its data word, so a checked box with data 1
                // appears as "1" and not as a blank.
                if (text.isEmpty() && GetColumnInfo(c, r).frameType == DFC_BUTTON)
                    text = QString::number(data);
                cells.append(text);
            }
            AppendExportLine(out, cells, semicolon, true);
            // Output is collected and written in pieces of a little over 64 KB, so a large grid is
            // not held in memory as a whole.
            if (out.size() > 65536 && !flush())
                return FALSE;
        }
        if (!flush())
            return FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
    // The order of this test matters: when appending, replaced is empty and must not be
    // dereferenced. When replacing, the new file takes the old one's place at commit, so each
    // earlier return leaves the old file alone.
    return append || replaced->commit() ? TRUE : FALSE;
}

// ---- Keyboard ----

BOOL CQTXGrid::PreTranslateKeyMessage(GRID_MSG& msg)
{
    if (msg.message != WM_KEYDOWN || !m_pOwner)
        return FALSE;
    const UINT key = UINT(msg.wParam & 0xFFFF);
    const bool ctrl = m_pOwner->IsKeyDown(VK_CONTROL);
    const UINT repeat = UINT(msg.lParam & 0xFFFF);
    const UINT flags = UINT((msg.lParam >> 16) & 0xFFFF);
    if (key == VK_CONTROL || !ctrl) {
        if (msg.hwnd != m_pOwner->GetGridHandle()) {
            if (key == VK_TAB || key == VK_RETURN)
                return OnKeyDown(key, repeat, flags);
            return FALSE;
        }
        return OnKeyDown(key, repeat, flags);
    }
    // Ctrl+Tab is rewritten in place to Down, or to Up with Shift, and FALSE is returned so that
    // the message travels on as that arrow key. The upper bits of wParam are kept.
    if (key == VK_TAB)
        msg.wParam = (msg.wParam & ~WPARAM(0xFFFF)) | (m_pOwner->IsKeyDown(VK_SHIFT) ? VK_UP : VK_DOWN);
    return FALSE;
}

// Returns TRUE for keys it has used. Any other key, Tab included, sets the focus to the current
// cell again and returns FALSE.
BOOL CQTXGrid::OnKeyDown(UINT key, UINT, UINT)
{
    const bool ctrl = m_pOwner && m_pOwner->IsKeyDown(VK_CONTROL);
    const bool shift = m_pOwner && m_pOwner->IsKeyDown(VK_SHIFT);
    const int rows = GetRowCount();
    const int columns = GetColumnCount(-1);
    const int lastRow = m_nFixedRows + rows - 1;
    const int pageRows = m_pageSize.cy / std::max(1, m_nRowHeight);
    const POINT f = m_focus;
    switch (key) {
    case VK_RETURN:
        // Return moves one row down. On the last row it sets the current cell again, through
        // SetFocusDataCell, which takes data coordinates, unlike SetFocusCell.
        if (IsValidDataCell(f.x, f.y + 1))
            SetFocusCell(f.x, f.y + 1);
        else
            SetFocusDataCell(f.x - m_nFixedColumns, f.y - m_nFixedRows);
        return TRUE;
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
        return TRUE;
    // A page step is pageRows less the fixed rows. With 10 rows to a page, one fixed row and the
    // focus on row 25, Page Up goes to 25 - 10 + 1 = 16 and Page Down to 34. Near the ends the
    // step stops at the first or last data row, and Ctrl goes there directly.
    case VK_PRIOR:
        SetFocusCell(f.x, ctrl ? m_nFixedRows : std::max(0, f.y - pageRows) + m_nFixedRows);
        return TRUE;
    case VK_NEXT: {
        int row = lastRow;
        if (!ctrl && f.y + (pageRows - m_nFixedRows) <= lastRow)
            row = f.y + (pageRows - m_nFixedRows);
        SetFocusCell(f.x, row);
        return TRUE;
    }
    case VK_END:
        SetFocusCell(m_nFixedColumns + columns - 1, f.y);
        return TRUE;
    case VK_HOME:
        SetFocusCell(m_nFixedColumns, f.y);
        return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        const int dx = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
        const int dy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
        // With Shift the step is counted from m_anchor and extends the selection; without it, from
        // m_focus.
        if (shift)
            ExtendSelectionTo(m_anchor.x + dx, m_anchor.y + dy);
        else
            SetFocusCell(f.x + dx, f.y + dy);
        return TRUE;
    }
    default:
        SetFocusCell(f.x, f.y);
        return FALSE;
    }
}

// ---- Mouse ----

void CQTXGrid::ReleasePressed(bool callSlots)
{
    if (m_bCornerPressed) {
        m_bCornerPressed = false;
        if (m_pOwner)
            m_pOwner->InvalidateRect(nullptr);
    }
    if (m_pressedHeader.x >= 0) {
        const POINT p = m_pressedHeader;
        m_pressedHeader = POINT{-1, -1};
        InvalidateCell(p.x, p.y);
        if (callSlots)
            OnColumnHeaderReleased(p.x - m_nFixedColumns, p.y);
    }
    if (m_pressedRowHeader.x >= 0) {
        const POINT p = m_pressedRowHeader;
        m_pressedRowHeader = POINT{-1, -1};
        InvalidateRowHeaders(p.y);
        if (callSlots)
            OnRowHeaderReleased(p.x, p.y - m_nFixedRows);
    }
}

// Tests the areas in a fixed order: column border, space outside the cells, corner, column
// headers, row headers, data cells. The border has to come first, because it lies within the
// header area.
BOOL CQTXGrid::OnLButtonDown(UINT flags, int x, int y)
{
    m_bIgnoreMouse = false;
    if (!m_pOwner)
        return FALSE;
    const int px = x + 1;
    const int py = y + 1;
    if (m_bOverBorder) {
        m_bResizing = true;
        m_pOwner->SetMouseCapture(true);
        m_pOwner->SetTrackingLine(x);
        return TRUE;
    }
    const int rows = GetRowCount();
    const int header = DataAreaTop();
    const int rowArea = DataAreaLeft();
    if (!m_bRowMode) {
        // Computed in 64 bits because the height of all rows can pass the range of int:
        // 100,000,000 rows of 24 pixels make 2,400,000,000.
        const long long bottom = (long long)header + (long long)rows * m_nRowHeight - m_scrollOffset.y;
        if (px > m_nTotalColumnsWidth - m_scrollOffset.x || py > bottom)
            return FALSE;
    }
    const int total = m_nFixedColumns + GetColumnCount(-1);
    if (px <= rowArea && py <= header) {
        m_bCornerPressed = true;
        m_pOwner->InvalidateRect(nullptr);
        m_pOwner->SetMouseCapture(true);
        SelectAll();
        return TRUE;
    }
    if (py <= header) {
        // The clamp covers a click on the header's last pixel: with one header row 20 high and py
        // 20, the division gives 1, which is brought back to row 0.
        const int headerRow = std::clamp(py / std::max(1, m_nHeaderHeight), 0, m_nFixedRows - 1);
        const int column = GetColumnAt(px + m_scrollOffset.x);
        if (column >= total || column < m_nFixedColumns) {
            m_pressedHeader = POINT{-1, -1};
            return TRUE;
        }
        // The press is recorded and the mouse captured before the click slot runs, so the header
        // is already marked as pressed while the slot does its work.
        m_pressedHeader = POINT{column, headerRow};
        InvalidateCell(column, headerRow);
        m_pOwner->SetMouseCapture(true);
        OnColumnHeaderClick(column - m_nFixedColumns, headerRow);
        return TRUE;
    }
    if (px <= rowArea) {
        // Fixed columns do not scroll sideways, so px is used without the horizontal scroll
        // offset, unlike in the column headers.
        const int column = std::clamp(GetColumnAt(px), 0, std::max(0, m_nFixedColumns - 1));
        const int row = GetRowAt(py + m_scrollOffset.y, false);
        if (rows <= 0 || row < m_nFixedRows)
            return TRUE;
        m_pressedRowHeader = POINT{column, row};
        InvalidateRowHeaders(row);
        m_pOwner->SetMouseCapture(true);
        OnRowHeaderClick(column, row - m_nFixedRows);
        return TRUE;
    }
    if (flags & MK_SHIFT) {
        // The click is passed on to the cell's control only if the focus could be moved, so one
        // click both selects a cell and works its check box or list.
        ExtendSelectionToPoint(px, py);
    } else if (SetFocusCellFromPoint(px, py)) {
        ForwardClickToCellCtrl(flags, px, py);
    }
    m_pOwner->SetMouseCapture(true);
    return TRUE;
}

BOOL CQTXGrid::OnLButtonUp(UINT, int x, int)
{
    // After SetRowCount during a press, the row recorded at the press may no longer be the same
    // one, so this release calls no slot.
    if (m_bIgnoreMouse) {
        m_bIgnoreMouse = false;
        return TRUE;
    }
    if (!m_pOwner)
        return FALSE;
    if (m_bResizing) {
        m_bResizing = false;
        m_pOwner->SetTrackingLine(-1);
        EndColumnResize(x + 1);
    }
    ReleasePressed(true);
    m_pOwner->SetMouseCapture(false);
    return TRUE;
}

BOOL CQTXGrid::OnLButtonDblClk(UINT, int x, int y)
{
    if (!m_pOwner)
        return FALSE;
    const int px = x + 1;
    const int py = y + 1;
    const int rows = GetRowCount();
    const int header = DataAreaTop();
    const int rowArea = DataAreaLeft();
    const long long bottom = (long long)header + (long long)rows * m_nRowHeight - m_scrollOffset.y;
    if (px > m_nTotalColumnsWidth - m_scrollOffset.x || py > bottom)
        return FALSE;
    const int total = m_nFixedColumns + GetColumnCount(-1);
    // A double click on a header sets up the pressed state again, as a single press does, so the
    // button release that follows has something to end.
    if (py <= header && px > rowArea) {
        const int headerRow = std::clamp(py / std::max(1, m_nHeaderHeight), 0, m_nFixedRows - 1);
        const int column = GetColumnAt(px + m_scrollOffset.x);
        if (column < total && column >= m_nFixedColumns) {
            m_pressedHeader = POINT{column, headerRow};
            InvalidateCell(column, headerRow);
            m_pOwner->SetMouseCapture(true);
            OnColumnHeaderDblClick(column - m_nFixedColumns, headerRow);
        }
    } else if (px > rowArea || py <= header) {
        SetFocusCellFromPoint(px, py);
    } else {
        const int column = std::clamp(GetColumnAt(px), 0, std::max(0, m_nFixedColumns - 1));
        const int row = GetRowAt(py + m_scrollOffset.y, false);
        if (rows > 0 && row >= m_nFixedRows) {
            m_pressedRowHeader = POINT{column, row};
            InvalidateRowHeaders(row);
            m_pOwner->SetMouseCapture(true);
            OnRowHeaderDblClick(column, row - m_nFixedRows);
        }
    }
    return TRUE;
}

BOOL CQTXGrid::OnMouseMove(UINT flags, int x, int y)
{
    if (m_bIgnoreMouse || !m_pOwner)
        return FALSE;
    const int px = x + 1;
    const int py = y + 1;
    const int header = DataAreaTop();
    const int rowArea = DataAreaLeft();
    if (m_bResizing) {
        // The resize goes on while the button is held and the border flag is set. Otherwise it is
        // finished at the current position, which also covers a button release that never reached
        // the grid.
        if ((flags & MK_LBUTTON) && m_bOverBorder) {
            m_pOwner->SetTrackingLine(x);
        } else {
            m_bResizing = false;
            m_pOwner->SetTrackingLine(-1);
            EndColumnResize(px);
            m_pOwner->SetMouseCapture(false);
        }
        return TRUE;
    }
    // The press survives up to 3 pixels beyond the top and left edges, so a slight slip does not
    // cancel it.
    if (m_bCornerPressed && (px < -3 || py < -3 || px > rowArea || py > header)) {
        m_bCornerPressed = false;
        m_pOwner->InvalidateRect(nullptr);
        m_pOwner->SetMouseCapture(false);
    }
    if (m_pressedHeader.x >= 0) {
        const int headerRow = py / std::max(1, m_nHeaderHeight);
        const int column = GetColumnAt(px + m_scrollOffset.x);
        // Leaving the pressed header cancels the press without calling the released slot, and
        // coming back does not restore it.
        if (py < 0 || py > header || px <= rowArea || column != m_pressedHeader.x || headerRow != m_pressedHeader.y) {
            const POINT p = m_pressedHeader;
            m_pressedHeader = POINT{-1, -1};
            InvalidateCell(p.x, p.y);
            m_pOwner->SetMouseCapture(false);
        }
    }
    if (m_pressedRowHeader.x >= 0) {
        const int column = GetColumnAt(px);
        const int row = GetRowAt(py + m_scrollOffset.y, false);
        if (px < 0 || px > rowArea || py <= header || column != m_pressedRowHeader.x || row != m_pressedRowHeader.y) {
            const POINT p = m_pressedRowHeader;
            m_pressedRowHeader = POINT{-1, -1};
            InvalidateRowHeaders(p.y);
            m_pOwner->SetMouseCapture(false);
        }
    }
    // Evaluated after the cancellations above, so the same move that leaves a pressed header can
    // already extend the selection.
    const bool pressed = m_bCornerPressed || m_pressedHeader.x >= 0 || m_pressedRowHeader.x >= 0;
    if ((flags & MK_LBUTTON) && !pressed) {
        const int column = GetColumnAt(std::max(0, px + m_scrollOffset.x));
        const int row = GetRowAt(std::max(0, py + m_scrollOffset.y), false);
        // The comparison with m_anchor skips moves that stay within one cell, so the selection is
        // not extended again for each pixel.
        if (IsValidDataCell(column, row) && (column != m_anchor.x || row != m_anchor.y))
            ExtendSelectionTo(column, row);
    } else if (!(flags & MK_LBUTTON) && m_bToolTipsEnabled) {
        UpdateCellToolTip(x, y);
    }
    return TRUE;
}

// ---- Tool tips ----

void CQTXGrid::HideCellToolTip()
{
    if (m_pOwner) {
        // The capture is given up only if no resize and no press is under way; releasing it then
        // would cut off the messages that end them.
        if (m_pOwner->HasMouseCapture() && !m_bResizing && !m_bCornerPressed && m_pressedHeader.x < 0 &&
            m_pressedRowHeader.x < 0)
            m_pOwner->SetMouseCapture(false);
        if (m_pOwner->IsToolTipVisible())
            m_pOwner->HideToolTip();
    }
    m_toolTipRect = RECT{};
}

// Shows the full text of the header or cell under the pointer if it does not fit. m_pOwner must be
// set, which OnMouseMove has checked. m_toolTipRect remembers the area the tip belongs to, so
// moving within it neither measures nor shows the text again.
void CQTXGrid::UpdateCellToolTip(int x, int y)
{
    const RECT client = m_pOwner->GetClientRect();
    const POINT pt{x, y};
    if (!client.PtInRect(pt) || !m_pOwner->IsPointOverGrid(pt)) {
        HideCellToolTip();
        return;
    }
    const int px = x + 1;
    const int py = y + 1;
    const int header = DataAreaTop();
    const int rowArea = DataAreaLeft();
    const int total = m_nFixedColumns + GetColumnCount(-1);
    auto show = [&](const QString& text, POINT where, const RECT& rect) {
        // OnLButtonDown reads this flag as a grip on a column border, so it is cleared to keep a
        // press after the tip from starting a resize.
        m_bOverBorder = false;
        m_pOwner->ShowToolTip(text, where);
        m_toolTipRect = rect;
    };
    const bool showing = m_pOwner->IsToolTipVisible();
    if (py <= header && px > rowArea) {
        const int headerRow = std::clamp(py / std::max(1, m_nHeaderHeight), 0, m_nFixedRows - 1);
        const int column = GetColumnAt(px + m_scrollOffset.x);
        if (column >= total || column < m_nFixedColumns) {
            HideCellToolTip();
            return;
        }
        const RECT rect = GetCellClientRect(column, headerRow);
        if (showing && rect == m_toolTipRect)
            return;
        // The first few pixels of a header show no tip, which keeps it away from the column
        // border.
        if (px - (rect.left + 1) <= 2) {
            HideCellToolTip();
            return;
        }
        QString caption;
        UINT format = 0;
        GetColumnHeader(column - m_nFixedColumns, headerRow, caption, format);
        // The text's room leaves out the margins, and 5 more pixels on each side in the sorted
        // column. A header from 100 to 200 has 197 - 104 = 93 pixels, or 83 when sorted.
        RECT room{rect.left + 4, rect.top, rect.right - 3, rect.bottom};
        if (column - m_nFixedColumns == m_nSortColumn && m_nSortDirection != 2)
            room = RECT{room.left + 5, room.top, room.right - 5, room.bottom};
        const SIZE size =
            m_pOwner->MeasureText(GetHeaderFont(), caption, (format & ~(QTXHF_FILTERMARK | QTXHF_VERTICAL)) | DT_CALCRECT,
                                  std::max<LONG>(0, room.Width()));
        if (!caption.isEmpty() && size.cx > room.Width())
            show(caption, POINT{rect.left + 4, rect.bottom + 5}, rect);
        else
            HideCellToolTip();
        return;
    }
    if (px <= rowArea)
        return;
    const int column = GetColumnAt(px + m_scrollOffset.x);
    const int row = GetRowAt(py + m_scrollOffset.y, false);
    if (!IsValidDataCell(column, row)) {
        HideCellToolTip();
        return;
    }
    const int dataColumn = column - m_nFixedColumns;
    const int dataRow = row - m_nFixedRows;
    const int cx = GetCellClientX(column);
    const int cy = GetRowClientY(row);
    RECT rect{cx, cy, cx + std::max(0, GetColumnWidth(dataColumn, -1)) + 1, cy + m_nRowHeight + 1};
    if (HasCellImage(dataColumn, dataRow)) {
        SIZE size;
        GetCellImageSize(dataColumn, dataRow, size);
        // The image takes its width plus 2 pixels from the text. A cell at 100 with width 80 spans
        // 100 to 181; a 16-pixel image moves the left edge to 118 and leaves 63. This must precede
        // the comparison with m_toolTipRect, which stores the reduced rectangle.
        rect.left += size.cx + 2;
    }
    if (showing && rect == m_toolTipRect)
        return;
    const bool focus = column == m_focus.x && row == m_focus.y;
    if (focus && GetColumnInfo(dataColumn, dataRow).frameType == DFC_SCROLL)
        return;
    QString text;
    int data = 0;
    GetCellText(dataColumn, dataRow, text, data);
    const GRID_CELL_FORMAT& format = GetCellFormat(dataColumn, dataRow);
    // The focus cell may be drawn in another font, so it is measured with that one; a null font
    // falls back to m_cellFont.
    const LOGFONTA* font = focus ? format.focusFont : format.normalFont;
    const SIZE size = text.isEmpty() ? SIZE{0, 0} : m_pOwner->MeasureText(font ? *font : m_cellFont, text, DT_CALCRECT, 1000);
    // A tip appears if the text reaches the width left in the cell, is too tall for the row, or
    // runs past the window's right edge because the cell itself is partly out of view.
    if (!text.isEmpty() &&
        (size.cx >= rect.Width() || size.cy + 2 >= rect.Height() || rect.left + size.cx >= client.right))
        show(text, POINT{rect.left, rect.bottom + 5}, rect);
    else
        HideCellToolTip();
}
