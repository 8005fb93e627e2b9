// Painting of the grid engine: the slots 7 to 12, frame controls, the sort arrow and the
// focus frame. Everything is drawn with a QPainter on client coordinates; the window paints
// through a cached image (GridCtrl.cpp), a printer directly.

#include "framework/grid/GridCore.h"
#include "framework/grid/GridText.h"

#include "platform/QtConvert.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <climits>

namespace {

// RECT is used half open here: right and bottom are the first pixels outside. An empty or inverted
// rectangle paints nothing, and the callers rely on that when they pass deflated or clamped
// rectangles without checking them.
void FillRect(QPainter& dc, const RECT& r, COLORREF colour)
{
    if (r.right > r.left && r.bottom > r.top)
        dc.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ToQColor(colour));
}

// A horizontal run of pixels x0 … x1 - 1 at y, or a vertical one y0 … y1 - 1 at x.
void HLine(QPainter& dc, int x0, int x1, int y, COLORREF colour)
{
    if (x1 > x0)
        dc.fillRect(QRect(x0, y, x1 - x0, 1), ToQColor(colour));
}

void VLine(QPainter& dc, int x, int y0, int y1, COLORREF colour)
{
    if (y1 > y0)
        dc.fillRect(QRect(x, y0, 1, y1 - y0), ToQColor(colour));
}

// The frame lies inside the rectangle: for {0, 0, 10, 10} the right line is x = 9 and the bottom
// line y = 9. A one-pixel-wide rectangle simply has both vertical lines painted on the same
// pixels.
void FrameRect(QPainter& dc, const RECT& r, COLORREF colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HLine(dc, r.left, r.right, r.top, colour);
    HLine(dc, r.left, r.right, r.bottom - 1, colour);
    VLine(dc, r.left, r.top, r.bottom, colour);
    VLine(dc, r.right - 1, r.top, r.bottom, colour);
}

// A frame with one colour at the left and top and another at the right and bottom.
void Frame3D(QPainter& dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // The top and left runs stop one pixel short, so the top right and bottom left corners belong
    // to the bottom-right colour. For {0, 0, 10, 10} the top run covers x 0 to 8, and the bottom
    // run x 0 to 9.
    HLine(dc, r.left, r.right - 1, r.top, topLeft);
    VLine(dc, r.left, r.top, r.bottom - 1, topLeft);
    HLine(dc, r.left, r.right, r.bottom - 1, bottomRight);
    VLine(dc, r.right - 1, r.top, r.bottom, bottomRight);
}

// Works on its own copy. A rectangle narrower than 2 * d comes back inverted, which FillRect,
// FrameRect and Frame3D skip.
RECT Deflated(RECT r, int d)
{
    r.DeflateRect(d, d);
    return r;
}

// Builds a triangle around the middle of r whose long side is 2 * size and whose height is about
// size. For a 15 by 15 rectangle at 0, 0, size is 5 and the centre 7, 7, so direction 1 gives (2,
// 5), (12, 5), (7, 9).
void DrawArrow(QPainter& dc, const RECT& r, int direction, COLORREF colour)
{
    // direction: 0 up, 1 down, 2 left, 3 right
    const int size = std::max(2, std::min(r.Width(), r.Height()) / 3);
    const int cx = r.left + r.Width() / 2;
    const int cy = r.top + r.Height() / 2;
    QPolygon p;
    switch (direction) {
    case 0: p << QPoint(cx - size, cy + size / 2) << QPoint(cx + size, cy + size / 2) << QPoint(cx, cy - size / 2); break;
    case 1: p << QPoint(cx - size, cy - size / 2) << QPoint(cx + size, cy - size / 2) << QPoint(cx, cy + size / 2); break;
    case 2: p << QPoint(cx + size / 2, cy - size) << QPoint(cx + size / 2, cy + size) << QPoint(cx - size / 2, cy); break;
    default: p << QPoint(cx - size / 2, cy - size) << QPoint(cx - size / 2, cy + size) << QPoint(cx + size / 2, cy); break;
    }
    // The missing pen and the filled brush must not reach the caller, which goes on to draw text
    // with the same painter.
    dc.save();
    dc.setPen(Qt::NoPen);
    dc.setBrush(ToQColor(colour));
    dc.drawPolygon(p);
    dc.restore();
}

void DrawCheckMark(QPainter& dc, const RECT& box, COLORREF colour)
{
    // The tick is 7 by 7 pixels and is centred in the box: in a box 13 pixels wide it starts 3
    // pixels in.
    const int x = box.left + (box.Width() - 7) / 2;
    const int y = box.top + (box.Height() - 7) / 2;
    // The classic seven-pixel tick, three pixels thick.
    static const int ys[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i)
        VLine(dc, x + i, y + ys[i], y + ys[i] + 3, colour);
}

// The platform's frame controls, drawn in the classic look.
BOOL DrawFrameControlW32(QPainter& dc, const RECT& r, UINT type, UINT state)
{
    if (r.IsRectEmpty())
        return FALSE;
    const COLORREF face = GridSysColor(COLOR_BTNFACE);
    const COLORREF shadow = GridSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GridSysColor(COLOR_BTNHIGHLIGHT);
    // The inactive state changes just the mark's colour here; the face and edges of a push button
    // keep their colours.
    const COLORREF text = (state & DFCS_INACTIVE) ? shadow : GridSysColor(COLOR_WINDOWTEXT);
    // The flat state wins over the pushed one. Pushed differs from raised by swapping the light
    // and shadow edges.
    auto button = [&](const RECT& b) {
        FillRect(dc, b, face);
        if (state & DFCS_FLAT)
            FrameRect(dc, b, shadow);
        else if (state & DFCS_PUSHED)
            Frame3D(dc, b, shadow, light);
        else
            Frame3D(dc, b, light, shadow);
    };
    switch (type) {
    case DFC_BUTTON:
        if (state & DFCS_BUTTONPUSH) {
            button(r);
        } else {
            // An inactive check box gets the button face as its field instead of the window
            // colour, and its edge is sunken unless it is flat.
            FillRect(dc, r, (state & DFCS_INACTIVE) ? face : GridSysColor(COLOR_WINDOW));
            if (state & DFCS_FLAT)
                FrameRect(dc, r, shadow);
            else
                Frame3D(dc, r, shadow, light);
            // A checked box with the three-state bit shows its tick in the shadow colour, which is
            // how the undetermined state looks. DrawCellFrameControl clears that bit when the
            // cell's value is 1, to get the normal tick.
            if (state & DFCS_CHECKED)
                DrawCheckMark(dc, r, (state & DFCS_BUTTON3STATE) ? shadow : text);
        }
        return TRUE;
    case DFC_SCROLL: {
        button(r);
        const UINT kind = state & 0x7;
        // The low two bits of the scroll kinds are the same numbers as DrawArrow's directions (up,
        // down, left, right). The combo box kind is mapped to the down arrow.
        DrawArrow(dc, Deflated(r, 1), kind == DFCS_SCROLLCOMBOBOX ? 1 : int(kind & 3), text);
        return TRUE;
    }
    case DFC_CAPTION: {
        button(r);
        // The cross is inset by a quarter of the width, but by at least 2 pixels: 4 pixels on each
        // side of a button 16 wide.
        const RECT in = Deflated(r, std::max(2, r.Width() / 4));
        dc.save();
        dc.setPen(QPen(ToQColor(text), 1));
        dc.drawLine(in.left, in.top, in.right - 1, in.bottom - 1);
        dc.drawLine(in.right - 1, in.top, in.left, in.bottom - 1);
        dc.restore();
        return TRUE;
    }
    case DFC_MENU:
        // No background is painted for a menu mark, so what the cell already holds stays visible
        // around the tick.
        if (state & DFCS_CHECKED)
            DrawCheckMark(dc, r, text);
        return TRUE;
    default:
        button(r);
        return TRUE;
    }
}

} // namespace

// Paints the four edge lines just inside rect. Order decides the corners: the horizontal lines
// come last and overwrite the vertical ones where they meet. With extend set they also reach one
// pixel past rect on either side, into the neighbouring cells' edges; without it they stop before
// the right line, so that line keeps its corners.
void CQTXGridCore::DrawBorder(QPainter& dc, const GRID_CELL_BORDER& border, const RECT& rect)
{
    const int r = rect.right - 1;
    const int b = rect.bottom - 1;
    const bool e = border.extend != 0;
    VLine(dc, rect.left, rect.top, e ? b : b + 1, border.left);
    VLine(dc, r, rect.top, e ? b : b + 1, border.right);
    if (e) {
        HLine(dc, rect.left - 1, r + 2, rect.top, border.top);
        HLine(dc, rect.left - 1, r + 2, b, border.bottom);
    } else {
        HLine(dc, rect.left, r, rect.top, border.top);
        HLine(dc, rect.left, r, b, border.bottom);
    }
}

void CQTXGridCore::DrawFocusStyle(QPainter& dc, const GRID_FOCUS_STYLE& style, const RECT& rect)
{
    if (!style.visible || rect.IsRectEmpty())
        return;
    if (style.solid) {
        FrameRect(dc, rect, style.colour2);
        return;
    }
    // The solid frame in colour 1 goes down first so that the pixels between the dots have a
    // defined colour, whatever the cell's background is.
    FrameRect(dc, rect, style.colour1);
    // The dotted focus rectangle: every other pixel of the frame in colour 2 on colour 1.
    const QColor dot = ToQColor(style.colour2);
    for (int x = rect.left; x < rect.right; x += 2) {
        dc.fillRect(QRect(x, rect.top, 1, 1), dot);
        dc.fillRect(QRect(x, rect.bottom - 1, 1, 1), dot);
    }
    for (int y = rect.top; y < rect.bottom; y += 2) {
        dc.fillRect(QRect(rect.left, y, 1, 1), dot);
        dc.fillRect(QRect(rect.right - 1, y, 1, 1), dot);
    }
}

// Draws a shadow-coloured outline and, when raised, a light and shadow edge inside it before the
// face. The raised look takes two pixels from every side, so a rectangle needs five pixels in a
// direction to show any face; callers ask for the flat form when it is too small or pressed.
void CQTXGridCore::DrawButtonFace(QPainter& dc, const RECT& rect, bool raised)
{
    FrameRect(dc, rect, GridSysColor(COLOR_BTNSHADOW));
    const RECT inner = Deflated(rect, 1);
    if (!raised) {
        FillRect(dc, inner, GridSysColor(COLOR_BTNFACE));
        return;
    }
    Frame3D(dc, inner, GridSysColor(COLOR_BTNHIGHLIGHT), GridSysColor(COLOR_BTNSHADOW));
    FillRect(dc, Deflated(inner, 1), GridSysColor(COLOR_BTNFACE));
}

// Paints the part of the grid inside clipBox in four panes: data cells, row headers, column
// headers and corner, then the empty background. Each pane sets its own painter clip, so a cell
// that is partly scrolled away cannot paint over the headers. The painter's state is saved here
// and restored at the end.
void CQTXGridCore::Draw(QPainter& dc, const RECT& clipBox)
{
    if (clipBox.IsRectEmpty())
        return;
    dc.save();
    const QFont cellFont = GridFont(m_cellFont);
    dc.setFont(cellFont);
    dc.setPen(ToQColor(GridSysColor(COLOR_WINDOWTEXT)));
    dc.setBackgroundMode(Qt::TransparentMode);

    // Without an owner there is no client area to ask for, so the clip box stands in for it.
    const RECT client = m_pOwner ? m_pOwner->GetClientRect() : clipBox;
    const int right = std::max(client.right, clipBox.right);
    const int bottom = std::max(client.bottom, clipBox.bottom);
    const int dataLeft = DataAreaLeft();
    const int dataTop = DataAreaTop();
    const int rows = GetRowCount();
    const int lastRow = m_nFixedRows + rows;   // one past
    // setClipRect replaces the clip of the pane before instead of narrowing it, so the panes do
    // not affect one another. A false result means that the pane has nothing inside the clip box
    // and is skipped.
    auto clipTo = [&](const RECT& area) {
        RECT r{std::max(area.left, clipBox.left), std::max(area.top, clipBox.top), std::min(area.right, clipBox.right),
               std::min(area.bottom, clipBox.bottom)};
        dc.setClipRect(ToQRect(r));
        return !r.IsRectEmpty();
    };

    // The rows that reach into the clip box, with their client tops; the one-entry height
    // cache starts afresh with every pass.
    m_nLastRowAsked = -1;
    struct VisibleRow {
        int row;
        int y;
        int height;
    };
    QVector<VisibleRow> visible;
    // INT_MAX means that the clip box ended before the rows did, and then there is nothing to fill
    // below them.
    int rowsEnd = INT_MAX;   // client y below the last row, when it is reached
    if (rows > 0) {
        // The search starts no higher than the data area, since rows scrolled under the column
        // headers are not visible, and the scroll offset turns the client position into a content
        // position. If the clip box lies below the rows, the last row is taken, so that the loop
        // can still work out where the rows end.
        int r = GetRowAt(std::max(clipBox.top, dataTop) + 1 + m_scrollOffset.y, true);
        if (r >= lastRow)
            r = lastRow - 1;
        int y = GetRowClientY(r);
        while (r < lastRow && y <= clipBox.bottom) {
            const int h = GetRowHeightAt(r);
            visible.append(VisibleRow{r, y, h});
            y += h;
            ++r;
        }
        // The end is known only if the loop ran out of rows rather than out of clip box.
        if (r >= lastRow)
            rowsEnd = y;
    } else {
        // With no rows the background fill below starts at rowsEnd + 1, which is exactly the top
        // of the data area.
        rowsEnd = dataTop - 1;
    }

    // DrawRow gets the whole clip box, not the pane; it starts from the data area's left edge
    // itself and the painter's clip cuts off the rest.
    if (clipBox.right > dataLeft && clipBox.bottom > dataTop && clipTo(RECT{dataLeft, dataTop, right, bottom})) {
        for (const VisibleRow& v : visible)
            DrawRow(dc, v.row, v.y, clipBox);
    }
    if (clipBox.left < dataLeft && clipBox.bottom > dataTop && clipTo(RECT{0, dataTop, dataLeft, bottom})) {
        // The - 1 makes neighbouring header cells share a frame line. With a width of 20, column 0
        // covers pixels -1 to 19 and column 1 starts on 19; the first column's left line falls
        // outside the client area.
        for (const VisibleRow& v : visible)
            for (int c = 0; c < m_nFixedColumns; ++c)
                DrawRowHeaderCell(dc, c, v.row, c * m_nFixedColumnWidth - 1, v.y);
    }
    if (clipBox.top < dataTop && clipTo(RECT{dataLeft, 0, right, dataTop})) {
        // DrawHeaderCell measures and draws with the painter's current font, so the header font
        // has to be set before the loop.
        dc.setFont(GridFont(GetHeaderFont()));
        const int total = m_nFixedColumns + GetColumnCount(-1);
        for (int hr = 0; hr < m_nFixedRows; ++hr) {
            // Column indices here count the fixed columns first. The maximum keeps the loop off
            // the fixed columns, which have their own panes.
            int c = std::max(m_nFixedColumns, GetColumnAt(std::max(clipBox.left, dataLeft) + 1 + m_scrollOffset.x));
            int x = GetCellClientX(c);
            for (; c < total && x <= clipBox.right; ++c) {
                DrawHeaderCell(dc, c, hr, x, hr * m_nHeaderHeight - 1);
                x += std::max(0, GetColumnWidth(c - m_nFixedColumns, hr));
            }
        }
        dc.setFont(cellFont);
    }
    if (clipBox.left < dataLeft && clipBox.top < dataTop && clipTo(RECT{0, 0, dataLeft, dataTop}))
        DrawCorner(dc, RECT{1, 1, dataLeft + 1, dataTop + 1});

    // The fills below are bounded by the clip box in their own coordinates and must reach beyond
    // the last pane's clip.
    dc.setClipping(false);
    if (rowsEnd != INT_MAX)
        FillRect(dc, RECT{clipBox.left, std::max(rowsEnd + 1, dataTop), clipBox.right, clipBox.bottom}, m_background);
    // The strip right of the last column is filled over the full height, header rows included.
    // With a total width of 300 scrolled by 50 it starts at x 250; if the columns reach past the
    // clip box, the rectangle is inverted and nothing is painted.
    FillRect(dc, RECT{std::max(clipBox.left, m_nTotalColumnsWidth - m_scrollOffset.x), clipBox.top, clipBox.right,
                      clipBox.bottom},
             m_background);
    dc.restore();
}

void CQTXGridCore::DrawCorner(QPainter& dc, const RECT& rect)
{
    // Moves the rectangle from Draw back onto the header cells' grid: with dataLeft 20 and dataTop
    // 18, {1, 1, 21, 19} becomes {-1, -1, 20, 18}, so its outer lines fall on those of the
    // adjoining headers.
    const RECT r{rect.left - 2, rect.top - 2, rect.right - 1, rect.bottom - 1};
    const bool small = r.Width() <= 2 || r.Height() <= 2;
    DrawButtonFace(dc, r, !(small || m_bCornerPressed));
}

// Draws one row in two passes, ordinary cells first and overflowing cells second, then the row's
// focus frame. A subclass that returns TRUE from DrawRowCustom takes over the entire row,
// including that frame.
void CQTXGridCore::DrawRow(QPainter& dc, int row, int y, const RECT& clip)
{
    if (DrawRowCustom(dc, row, y, clip))
        return;
    const int total = m_nFixedColumns + GetColumnCount(-1);
    int c = std::max(m_nFixedColumns, GetColumnAt(std::max(clip.left, DataAreaLeft()) + 1 + m_scrollOffset.x));
    int x = GetCellClientX(c);
    // While this is set, DrawCell queues overflowing cells in m_deferred instead of painting them.
    // Painted in turn, their text would be covered by the next cell to the right.
    m_bDeferring = true;
    for (; c < total && x <= clip.right; ++c) {
        DrawCell(dc, c, row, x, y);
        x += std::max(0, GetColumnWidth(c - m_nFixedColumns, -1));
    }
    // Must be cleared before the second pass, or DrawCell would queue the same cells again. The
    // queue is copied and emptied first, so the next row starts with none.
    m_bDeferring = false;
    const QVector<DEFERRED_CELL_DRAW> deferred = m_deferred;
    m_deferred.clear();
    for (const DEFERRED_CELL_DRAW& d : deferred)
        DrawCell(dc, d.column, d.row, d.x, d.y);
    // The frame surrounds the row from the first data column to the last, even where these are
    // scrolled out of view; the clip set by Draw cuts it. It starts one pixel inside the left and
    // top border lines and ends just above the bottom one at y + height.
    if ((Style() & QTXGS_ROWSELECT) && row == m_focus.y && total > m_nFixedColumns) {
        const int left = GetCellClientX(m_nFixedColumns);
        const int rightEdge = m_nTotalColumnsWidth - m_scrollOffset.x - 1;
        DrawFocusStyle(dc, m_defaultFormat.focusStyle, RECT{left + 1, y + 1, rightEdge, y + GetRowHeightAt(row)});
    }
}

// Paints a cell from back to front: border, background, image, focus frame, then custom content or
// text or a frame control. The column and row include the fixed ones, as do m_focus and m_block;
// most slots are asked with the data indices, which have the fixed counts taken off.
void CQTXGridCore::DrawCell(QPainter& dc, int column, int row, int x, int y)
{
    const int dataColumn = column - m_nFixedColumns;
    const int dataRow = row - m_nFixedRows;
    const GRID_CELL_FORMAT& format = GetCellFormat(dataColumn, dataRow);
    if (m_bDeferring && (format.flags & GRID_CELL_OVERFLOW)) {
        m_deferred.append(DEFERRED_CELL_DRAW{column, row, x, y});
        return;
    }
    const UINT style = Style();
    const bool focus = column == m_focus.x && row == m_focus.y;
    const bool selected = ((style & QTXGS_ROWSELECT) && row == m_focus.y) ||
                          ((style & QTXGS_MULTISELECT) && m_block.IsValid() && m_block.Contains(column, row));
    // The focus colours win over the selection colours, so the focus cell stands out within a
    // selected row or block.
    const COLORREF back = focus ? format.focusBack : selected ? format.selectedBack : format.normalBack;
    const COLORREF textColour = focus ? format.focusText : selected ? format.selectedText : format.normalText;

    const int width = std::max(0, GetColumnWidth(dataColumn, -1));
    const int height = GetRowHeightAt(row);
    // The extra pixel is the border line shared with the next cell. A cell at x 99 with width 50
    // covers pixels 99 to 149, and the next cell starts at 149.
    const RECT cell{x, y, x + width + 1, y + height + 1};
    RECT borderRect = cell;
    if (column == m_nFixedColumns && x < 0 && cell.right > 0)
        borderRect.left = 0;
    // Without grid lines the border is still painted, in background colours. The sides take the
    // selection colour so that a selected row runs on without gaps between its cells, while the
    // top and bottom keep the normal one.
    if (style & QTXGS_NOGRIDLINES) {
        GRID_CELL_BORDER border;
        const COLORREF side = (selected || (focus && (style & QTXGS_ROWSELECT))) ? format.selectedBack : format.normalBack;
        border.left = border.right = side;
        border.top = border.bottom = format.normalBack;
        border.extend = 1;
        DrawBorder(dc, border, borderRect);
    } else {
        DrawBorder(dc, format.border, borderRect);
    }

    RECT inner = Deflated(cell, 1);
    FillRect(dc, inner, back);
    if (HasCellImage(dataColumn, dataRow)) {
        SIZE size;
        GetCellImageSize(dataColumn, dataRow, size);
        // The image is cropped to the cell, not scaled, because the source and target rectangles
        // have the same size. The inner maximum matters for very narrow cells: the inner width can
        // be negative, and std::clamp needs an upper bound not below the lower.
        size.cx = std::clamp<LONG>(size.cx, 0, std::max(0, inner.Width()));
        size.cy = std::clamp<LONG>(size.cy, 0, std::max(0, inner.Height()));
        const int ix = inner.left + GetCellImageOffset(dataColumn, dataRow) + 1;
        const int iy = inner.top + (inner.Height() - size.cy) / 2;
        const QRect target(ix, iy, size.cx, size.cy);
        switch (GetCellImageKind(dataColumn, dataRow)) {
        case 1:
        case 2: {
            const QImage image = GetCellImage(dataColumn, dataRow, focus);
            if (!image.isNull())
                dc.drawImage(target, image, QRect(0, 0, size.cx, size.cy));
            break;
        }
        case 4: {
            GRID_IMAGELIST_DRAW params;
            params.x = ix;
            params.y = iy;
            params.cx = size.cx;
            params.cy = size.cy;
            // The slot supplies the list and index. Position and size are handed over as well, but
            // the drawing below uses target, so changing them in params does not move the picture.
            FillImageListDraw(dataColumn, dataRow, params, focus);
            if (params.imageList && params.index >= 0 && params.index < params.imageList->size())
                dc.drawImage(target, params.imageList->at(params.index), QRect(0, 0, size.cx, size.cy));
            break;
        }
        default: break;
        }
        // Text and focus frame begin two pixels after the image. With inner.left 10, no offset and
        // an image 16 wide, the image is at 11 and the rest starts at 29. The space is kept even
        // if no picture could be drawn.
        inner.left = ix + size.cx + 2;
    }
    if (focus)
        DrawFocusStyle(dc, format.focusStyle, inner);

    RECT textRect = Deflated(inner, 1);
    // Custom drawing replaces just the text or frame control; the border, background, image and
    // focus frame are already there. This return comes before the save below, so the painter's
    // save and restore calls stay paired.
    if (DrawCellCustom(dc, dataColumn, dataRow, textRect))
        return;
    dc.save();
    dc.setPen(ToQColor(textColour));
    const LOGFONTA* font = focus ? format.focusFont : format.normalFont;
    if (font)
        dc.setFont(GridFont(*font));
    // Unlike the text and image slots, GetCellIndent is given the grid's column and row, with the
    // fixed ones counted.
    textRect.left += GetCellIndent(column, row);
    // An overflowing cell may use the space up to the client's right edge. Without an owner it
    // stays within its own width.
    const bool overflow = (format.flags & GRID_CELL_OVERFLOW) != 0;
    if (overflow && m_pOwner)
        textRect.right = m_pOwner->GetClientRect().right;

    QString text;
    int data = 0;
    // If the focus cell has an editor, its current value is shown instead of the grid's text, so a
    // repaint during an edit does not bring back the old value.
    CQTXCellCtrl* ctrl = focus ? GetCellCtrl(dataColumn, dataRow) : nullptr;
    if (ctrl)
        ctrl->GetValue(text, data);
    else
        GetCellText(dataColumn, dataRow, text, data);
    const GRID_COLUMN_INFO info = GetColumnInfo(dataColumn, dataRow);
    if (info.frameType != 0) {
        RECT r = textRect;
        // In row mode the control stays within one standard row height, even if this row is
        // taller: with y 100 and m_nRowHeight 17 its bottom is at most 116.
        if (m_bRowMode)
            r.bottom = std::min<LONG>(r.bottom, y + m_nRowHeight - 1);
        DrawCellFrameControl(dc, r, info, text, data);
    } else if (!text.isEmpty() && textRect.right > textRect.left) {
        UINT fmt = info.textFormat;
        // Measured and drawn from one layout; an overflowing cell narrowed to its text is
        // laid out again only when its lines depend on the width.
        const GridTextLayout layout(dc, text, fmt, textRect.Width());
        const SIZE laid = layout.Size();
        if (m_bRowMode || overflow) {
            // An overflowing text clears only the width it needs, so neighbours beyond its end
            // stay visible. Starting at 30 with a text 80 wide, pixels 30 to 109 are filled. Other
            // texts in row mode are centred vertically if they are shorter than the cell; taller
            // ones keep their top line in view.
            if (overflow) {
                textRect.right = std::min<LONG>(textRect.right, textRect.left + laid.cx);
                FillRect(dc, RECT{textRect.left, inner.top, textRect.right, inner.bottom}, back);
            } else if (laid.cy < textRect.Height()) {
                textRect.top += (textRect.Height() - laid.cy) / 2;
            }
        }
        // A centred text wider than its cell would lose both ends; without the flag its beginning
        // stays readable.
        if ((fmt & DT_CENTER) && laid.cx > textRect.Width())
            fmt &= ~DT_CENTER;
        if (layout.Fits(textRect.Width(), fmt))
            layout.Draw(dc, textRect, fmt);
        else
            DrawTextW32(dc, text, textRect, fmt);
    }
    dc.restore();
}

// Splits the cell between a frame control and its text, according to the frame type and state. The
// order of the two differs by case: where the control fills the cell it is painted first, or it
// would cover the text. The result is that of the frame drawing, and FALSE for an empty cell.
BOOL CQTXGridCore::DrawCellFrameControl(QPainter& dc, const RECT& cell, const GRID_COLUMN_INFO& info,
                                        const QString& text, int data)
{
    RECT frame = cell;
    RECT textRect = cell;
    const UINT format = info.textFormat;
    const UINT state = info.frameState;
    // Both helpers refer to the local rectangles, so frame and textRect have to be adjusted before
    // the call, not after.
    auto drawText = [&](const QString& t) { DrawTextW32(dc, t, textRect, format); };
    auto drawFrame = [&](UINT s) { return frame.IsRectEmpty() ? FALSE : DrawFrameControlW32(dc, frame, info.frameType, s); };
    if (frame.IsRectEmpty())
        return FALSE;
    switch (info.frameType) {
    case DFC_CAPTION:
        // A square button at the right edge, no wider than the cell. In a cell from 0 to 100 with
        // height 16 the button takes 84 to 100 and the text ends at 84.
        frame.left = std::max(frame.left, frame.right - frame.Height());
        textRect.right = frame.left;
        drawText(text);
        return drawFrame(state);
    case DFC_MENU: {
        frame.right = std::min(frame.right, frame.left + 13);
        textRect.left = std::min(textRect.right, textRect.left + 15);
        const BOOL ok = drawFrame(state);
        drawText(QLatin1Char(' ') + text);
        return ok;
    }
    case DFC_SCROLL:
        // Two arrow buttons, one above the other, in the last 16 pixels. The text is drawn first
        // across the full width, so the buttons cover its end. With top 10 and height 17 they meet
        // at 18; the lower one gets bit 1 for the down arrow.
        if (state & 0x10) {
            drawText(text);
            frame.left = std::max(frame.left, frame.right - 16);
            const int middle = frame.top + frame.Height() / 2;
            RECT upper = frame;
            upper.bottom = middle;
            RECT lower = frame;
            lower.top = middle;
            const BOOL a = upper.IsRectEmpty() ? FALSE : DrawFrameControlW32(dc, upper, DFC_SCROLL, state & ~0x10u);
            const BOOL b = lower.IsRectEmpty() ? FALSE : DrawFrameControlW32(dc, lower, DFC_SCROLL, (state & ~0x10u) | 1u);
            return a && b;
        }
        // Here the button covers the whole cell and the text is written on top of it, ending short
        // of the right edge by half the cell's height and one pixel.
        if (state & 8) {
            textRect.right = std::max(textRect.left, textRect.right - textRect.Height() / 2 - 1);
            const BOOL ok = drawFrame(state);
            drawText(text);
            return ok;
        }
        if ((state & 5) == 5) {
            frame.left = std::max(frame.left, frame.right - frame.Height());
            textRect.right = frame.left;
        }
        drawText(text);
        return drawFrame(state);
    case DFC_BUTTON: {
        if (state & DFCS_BUTTONPUSH) {
            frame.left += 1;
            frame.bottom -= 1;
            const BOOL ok = drawFrame(state);
            drawText(text);
            return ok;
        }
        // The check box is 13 pixels square and centred vertically. Without text it is centred
        // horizontally too; with text it moves to the left edge and the text starts 15 pixels in.
        const int top = cell.top + (cell.Height() - 13) / 2;
        if (text.isEmpty()) {
            const int left = cell.left + (cell.Width() - 13) / 2;
            frame = RECT{left, top, left + 13, top + 13};
        } else {
            frame = RECT{cell.left, top, cell.left + 13, top + 13};
            textRect.left = cell.left + 15;
            drawText(QLatin1Char(' ') + text);
        }
        // The cell's value overrides the checked bit of the column's state: 1 is checked, 2 is
        // undetermined if the state allows three states, and anything else is unchecked.
        UINT s = state;
        if (data == 1)
            s = (s & ~DFCS_BUTTON3STATE) | DFCS_CHECKED;
        else if (data == 2 && (state & DFCS_BUTTON3STATE))
            s |= DFCS_CHECKED;
        else
            s &= ~DFCS_CHECKED;
        return drawFrame(s);
    }
    default:
        drawText(text);
        return drawFrame(state);
    }
}

// Draws the button face, an optional filter mark, and the caption either with a sort arrow,
// vertically or plainly. It expects the painter to hold the header font, which Draw sets.
void CQTXGridCore::DrawHeaderCell(QPainter& dc, int column, int headerRow, int x, int y)
{
    const int dataColumn = column - m_nFixedColumns;
    const int width = std::max(0, GetColumnWidth(dataColumn, headerRow));
    const RECT rect{x, y, x + width + 1, y + m_nHeaderHeight + 1};
    const bool pressed = m_pressedHeader.x == column && m_pressedHeader.y == headerRow;
    const bool flat = rect.Height() < 4 || rect.Width() < 4 || pressed;
    DrawButtonFace(dc, rect, !flat);
    // A pressed or very small header is flat, and its text sits one pixel further right and down,
    // which gives the pushed look.
    RECT textRect = flat ? RECT{rect.left + 5, rect.top + 3, rect.right - 2, rect.bottom - 1}
                         : RECT{rect.left + 4, rect.top + 2, rect.right - 3, rect.bottom - 2};
    QString caption;
    UINT format = 0;
    GetColumnHeader(dataColumn, headerRow, caption, format);
    // The single-line flag would keep DrawText from breaking the caption at its newline.
    if (caption.contains(QLatin1Char('\n'))) {
        format &= ~DT_SINGLELINE;
        format |= DT_WORDBREAK;
    }
    // The mark uses a small version of the cell font. The restore brings the header font back
    // before the metrics below are taken from the painter; the caption's rectangle then begins
    // after the mark.
    if (format & QTXHF_FILTERMARK) {
        LOGFONTA lf = m_cellFont;
        lf.lfHeight = -11;
        dc.save();
        dc.setFont(GridFont(lf));
        const QFontMetrics fm(dc.font());
        dc.drawText(QPoint(x + 2, y + 2 + fm.ascent()), QStringLiteral("F"));
        textRect.left = std::max<LONG>(textRect.left, x + 2 + fm.horizontalAdvance(QLatin1Char('F')) + 1);
        dc.restore();
    }
    const QFontMetrics metrics(dc.font());
    // A sort direction of 2 shows no arrow. The arrow and its spacing need s + g + w pixels beside
    // the caption. Say W is 100, w 7, g 5, s 9 and the caption's width t 40: the total is 61, so a
    // left-aligned caption fits and its arrow starts 49 pixels after textRect.left.
    if (dataColumn == m_nSortColumn && headerRow == m_nSortHeaderRow && m_nSortDirection != 2) {
        const int W = textRect.Width();
        const int H = textRect.Height();
        const int w = W < 8 ? W : 7;
        const int h = H < 8 ? H : 7;
        const int top = textRect.top + (H - h) / 2;
        const int g = std::min(5, (W - w) / 2);
        const int s = metrics.horizontalAdvance(QStringLiteral("   "));
        int arrowX;
        // Too narrow for both: the caption is left out and the arrow alone is centred.
        if (s + g + w >= W) {
            arrowX = textRect.left + (W - w) / 2;
        } else {
            const int t = CalcTextW32(metrics, caption, format, W).cx;
            auto drawIn = [&](RECT r) { DrawTextW32(dc, caption, r, format); };
            const bool fits = s + g + w + t <= W;
            // Right-aligned captions have the arrow on their left. If both do not fit, the arrow
            // goes to the left edge and the caption gets what remains.
            if (format & DT_RIGHT) {
                if (fits) {
                    drawIn(textRect);
                    arrowX = textRect.right - t - s - w;
                } else {
                    drawIn(RECT{textRect.left + s + g + w, textRect.top, textRect.right, textRect.bottom});
                    arrowX = textRect.left + g;
                }
            } else if ((format & DT_CENTER) && s + g + w < (W - t) / 2) {
                drawIn(textRect);
                arrowX = textRect.left + (W - t) / 2 + t + s;
            } else if (!(format & DT_CENTER) && fits) {
                drawIn(textRect);
                arrowX = textRect.left + t + s;
            } else {
                drawIn(RECT{textRect.left, textRect.top, textRect.right - s - g - w, textRect.bottom});
                arrowX = textRect.right - g - w;
            }
        }
        DrawSortArrow(dc, arrowX, top, w, h);
    } else if (format & QTXHF_VERTICAL) {
        dc.save();
        // Intersecting keeps the clip of the header pane in force; replacing it would let a partly
        // scrolled caption run over the corner.
        dc.setClipRect(ToQRect(textRect), Qt::IntersectClip);
        // After the turn by -90 degrees the text runs upwards and its baseline is a vertical line.
        // With a width of 20, a line height of 14 and an ascent of 11 the baseline lies at left +
        // 14, which centres the line.
        const int cx = textRect.left + (textRect.Width() - metrics.height()) / 2 + metrics.ascent();
        dc.translate(cx, textRect.bottom);
        dc.rotate(-90);
        dc.drawText(QPoint(0, 0), caption);
        dc.restore();
    } else {
        DrawTextW32(dc, caption, textRect, format);
    }
}

// Draws an outlined triangle, pointing down for direction 1 and up otherwise, with shadow lines
// and light lines giving it depth. A box of three pixels or less in either direction gets no
// arrow. The pens of width 0 stay one device pixel wide under any scaling.
void CQTXGridCore::DrawSortArrow(QPainter& dc, int x, int y, int w, int h)
{
    if (w <= 3 || h <= 3)
        return;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    const QPen shadow(ToQColor(GridSysColor(COLOR_BTNSHADOW)), 0);
    const QPen light(ToQColor(GridSysColor(COLOR_BTNHIGHLIGHT)), 0);
    if (m_nSortDirection == 1) {
        dc.setPen(shadow);
        dc.drawLine(x + w, y, x, y);
        dc.drawLine(x, y, x + w / 2, y + h);
        dc.setPen(light);
        dc.drawLine(x + w / 2 + 1, y + h - 1, x + w, y);
    } else {
        dc.setPen(light);
        dc.drawLine(x, y + h, x + w, y + h);
        dc.drawLine(x + w, y + h, x + w / 2 + 1, y);
        dc.setPen(shadow);
        dc.drawLine(x, y + h - 1, x + w / 2, y);
    }
    dc.restore();
}

void CQTXGridCore::DrawRowHeaderCell(QPainter& dc, int column, int row, int x, int y)
{
    const int height = GetRowHeightAt(row);
    const RECT rect{x, y, x + m_nFixedColumnWidth + 1, y + height + 1};
    const bool pressed = m_pressedRowHeader.x == column && m_pressedRowHeader.y == row;
    // Without an owner Shift counts as released. While it is held, a pressed row header does not
    // get the current-row marker; the marker stays with the focus row.
    const bool shift = m_pOwner && m_pOwner->IsKeyDown(VK_SHIFT);
    const bool current =
        column == m_nFixedColumns - 1 && (row == m_focus.y || (!shift && row == m_pressedRowHeader.y));
    const bool small = rect.Width() <= 3 || rect.Height() <= 3;
    DrawButtonFace(dc, rect, !(small || pressed));
    if (current && !small) {
        // The marker is a triangle pointing right, 9 pixels high, centred in the last fixed
        // column's cell.
        const int mx = rect.left + (rect.Width() - 4) / 2;
        const int my = rect.top + (rect.Height() - 9) / 2;
        QPolygon triangle;
        triangle << QPoint(mx, my) << QPoint(mx + 4, my + 4) << QPoint(mx, my + 8);
        dc.save();
        dc.setRenderHint(QPainter::Antialiasing, false);
        dc.setPen(ToQColor(GridSysColor(COLOR_WINDOWFRAME)));
        dc.setBrush(ToQColor(GridSysColor(COLOR_WINDOWFRAME)));
        dc.drawPolygon(triangle);
        dc.restore();
    }
}

void CQTXGridCore::DrawFocusFrame()
{
    // Painting happens only in the paint pass: the focus cell (and with row selection its
    // row) is marked for it.
    if (!m_pOwner)
        return;
    if (Style() & QTXGS_ROWSELECT)
        InvalidateRowStrip(m_focus.y);
    InvalidateCell(m_focus.x, m_focus.y);
}

// On screen the area is cleared to white before the cells are drawn; when printing, the fill is
// left out and the paper shows through where Draw paints nothing.
void CQTXGridCore::OnPaint(QPainter& dc, const RECT& paintRect, bool printing)
{
    if (!printing)
        FillRect(dc, paintRect, RGB(255, 255, 255));
    Draw(dc, paintRect);
}

// Marks the cell and has the host paint at once instead of waiting for the next paint pass. The
// marking has to come first, since UpdateWindow paints what is already pending.
void CQTXGridCore::RedrawCell(int column, int row)
{
    InvalidateCell(column, row);
    if (m_pOwner)
        m_pOwner->UpdateWindow();
}

void CQTXGridCore::RedrawRowNow(int row)
{
    InvalidateRowStrip(row);
    if (m_pOwner)
        m_pOwner->UpdateWindow();
}
