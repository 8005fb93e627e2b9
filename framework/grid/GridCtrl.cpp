#include "framework/grid/GridCtrl.h"

#include "framework/grid/CellEditors.h"
#include "framework/grid/GridText.h"
#include "framework/ui/KeyboardFocus.h"
#include "framework/ui/WindowPicture.h"

#include "platform/QtConvert.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTransform>
#include <QtMath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

CQTXGridCtrl::CQTXGridCtrl(QWidget* parent, DWORD style)
    : QAbstractScrollArea(parent)
    , m_dwStyle(style | WS_HSCROLL | WS_VSCROLL)
{
    m_pOwner = this;
    m_nWheelLines = QApplication::wheelScrollLines();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Only Tab gives the grid the focus by itself: a click is handled first and the grid
    // takes the focus when it moves its focus cell, as the original window does.
    setFocusPolicy(Qt::TabFocus);
    // Its focus cell may be none, or look the same without the keyboard.
    SetKeyboardFocusMarked(this, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setFocusProxy(this);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(false, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(true, action); });
    // The widget that had the keyboard focus before this grid got it: focusChanged is emitted
    // after the focus events, so inside focusInEvent the tracked widget is the previous one.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget*, QWidget* now) { m_lastFocus = now; });
    m_lastFocus = QApplication::focusWidget();
}

CQTXGridCtrl::~CQTXGridCtrl()
{
    disconnect(m_focusConnection);
    // The editor windows go now, while the grid is whole: their last events must not reach
    // a half-destroyed grid.
    for (ColInfo& col : m_columns) {
        if (CQTXCellCtrl* ctrl = col.editor) {
            col.editor = nullptr;
            if (auto* widget = dynamic_cast<QWidget*>(ctrl))
                delete widget;
            else
                ctrl->DeleteCtrl();
        }
    }
    m_pOwner = nullptr;
}

BOOL CQTXGridCtrl::Create(DWORD, DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    if (parent && parent != parentWidget())
        setParent(parent);
    SetStyle(style);
    m_nControlId = id;
    setGeometry(ToQRect(rect));
    show();
    EnsureCellCtrl(true);
    ShowCellCtrl(m_focus.x, m_focus.y);
    return TRUE;
}

void CQTXGridCtrl::SetStyle(DWORD style)
{
    m_dwStyle = style | WS_HSCROLL | WS_VSCROLL;
    InvalidateRect(nullptr);
}

// ---- Host ----

RECT CQTXGridCtrl::GetClientRect() const
{
    // From the window's own size, not the viewport's: a hidden window that was moved or
    // resized lays out its viewport only when it is shown, and a width taken from the viewport
    // before then would be the old one (0 for a window never shown). The scroll bars are
    // shown or hidden by policy only, so the size without them is the viewport's size to be.
    const QSize size = maximumViewportSize().expandedTo(QSize(0, 0));
    return RECT{0, 0, size.width(), size.height()};
}

bool CQTXGridCtrl::IsScrollBarShown(bool vertical) const
{
    return (vertical ? verticalScrollBarPolicy() : horizontalScrollBarPolicy()) == Qt::ScrollBarAlwaysOn;
}

int CQTXGridCtrl::GetScrollBarExtent(bool vertical) const
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return extent;
}

bool CQTXGridCtrl::CanScroll(bool vertical) const
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    return IsScrollBarShown(vertical) && bar->isEnabled();
}

void CQTXGridCtrl::ShowScrollBar(bool vertical, bool show)
{
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (vertical && verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    else if (!vertical && horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
}

void CQTXGridCtrl::SetScrollBarRange(bool vertical, int maxPos, int pageStep)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const QSignalBlocker block(bar);
    bar->setRange(0, std::max(0, maxPos));
    bar->setPageStep(std::max(1, pageStep));
    bar->setSingleStep(1);
}

void CQTXGridCtrl::SetScrollBarPos(bool vertical, int pos)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const QSignalBlocker block(bar);
    bar->setValue(pos);
}

void CQTXGridCtrl::InvalidateRect(const RECT* rect)
{
    const QRect all = viewport()->rect();
    if (!rect) {
        m_dirty = QRegion(all);
        viewport()->update();
        return;
    }
    const QRect r = ToQRect(*rect).intersected(all);
    if (r.isEmpty())
        return;
    m_dirty += r;
    viewport()->update(r);
}

void CQTXGridCtrl::UpdateWindow()
{
    // Painting happens in the next paint pass; nothing here depends on it having happened.
}

void CQTXGridCtrl::ScrollWindowContents(int, int)
{
    InvalidateRect(nullptr);
}

void CQTXGridCtrl::scrollContentsBy(int, int)
{
    // The grid keeps its own offsets; the bars never scroll the viewport themselves.
}

void CQTXGridCtrl::SetGridFocus()
{
    // The grid asks for the focus itself here; the arrival handling of focusInEvent is for the
    // focus coming from elsewhere.
    if (!hasFocus())
        TakeFocusFromEditor();
}

void CQTXGridCtrl::TakeFocusFromEditor()
{
    m_bQuietFocus = true;
    setFocus(Qt::OtherFocusReason);
    m_bQuietFocus = false;
}

QWidget* CQTXGridCtrl::EditorParent() const
{
    return viewport();
}

bool CQTXGridCtrl::IsKeyDown(UINT vk) const
{
    switch (vk) {
    case VK_SHIFT: return m_modifiers.testFlag(Qt::ShiftModifier);
    case VK_CONTROL: return m_modifiers.testFlag(Qt::ControlModifier);
    case VK_MENU: return m_modifiers.testFlag(Qt::AltModifier);
    default: return false;
    }
}

WPARAM CQTXGridCtrl::GetGridObject() const
{
    return reinterpret_cast<WPARAM>(this);
}

HWND CQTXGridCtrl::GetNotifyWindow() const
{
    if (m_hNotify)
        return m_hNotify;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* receiver = dynamic_cast<MessageReceiver*>(w))
            return receiver->GetSafeHwnd();
    }
    return nullptr;
}

int CQTXGridCtrl::GetTextHeight(const LOGFONTA& font) const
{
    if (!m_pMetrics || std::memcmp(&m_metricsFont, &font, sizeof(LOGFONTA)) != 0) {
        m_pMetrics = std::make_unique<QFontMetrics>(GridFont(font));
        m_metricsFont = font;
    }
    return m_pMetrics->height();
}

SIZE CQTXGridCtrl::MeasureText(const LOGFONTA& font, const QString& text, UINT format, int width) const
{
    GetTextHeight(font);
    return CalcTextW32(*m_pMetrics, text, format, width);
}

CQTXCellCtrl* CQTXGridCtrl::NewCellCtrl(int kind)
{
    switch (kind) {
    case 1: return new CQTXEditCtrl;
    case 2: return new CQTXButtonCtrl;
    case 3: return new CQTXComboBoxCtrl;
    default: return nullptr;
    }
}

void CQTXGridCtrl::ShowResizeCursor(bool show)
{
    if (show)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

void CQTXGridCtrl::SetTrackingLine(int x)
{
    const int h = viewport()->height();
    if (m_nTrackingX >= 0) {
        m_overlayOnly += QRect(m_nTrackingX, 0, 1, h);
        viewport()->update(QRect(m_nTrackingX, 0, 1, h));
    }
    m_nTrackingX = x;
    if (x >= 0) {
        m_overlayOnly += QRect(x, 0, 1, h);
        viewport()->update(QRect(x, 0, 1, h));
    }
}

void CQTXGridCtrl::ShowToolTip(const QString& text, POINT where)
{
    // A cell's text is shown as it stands, also one that Qt would take for markup.
    const QString shown = Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
    QToolTip::showText(viewport()->mapToGlobal(ToQPoint(where)), shown, viewport());
    m_bToolTipShown = true;
    viewport()->unsetCursor();
}

void CQTXGridCtrl::HideToolTip()
{
    if (m_bToolTipShown)
        QToolTip::hideText();
    m_bToolTipShown = false;
}

bool CQTXGridCtrl::IsToolTipVisible() const
{
    return m_bToolTipShown && QToolTip::isVisible();
}

bool CQTXGridCtrl::IsPointOverGrid(POINT client) const
{
    return viewport()->rect().contains(ToQPoint(client));
}

// ---- Messages and commands ----

LRESULT CQTXGridCtrl::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_QTXGRID_ENDEDIT:
        EndEditInternal(TRUE);
        return 1;
    case WM_KEYDOWN: {
        GRID_MSG m{GetSafeHwnd(), WM_KEYDOWN, wParam, lParam};
        const BOOL eaten = PreTranslateMessage(m);
        // A Tab that a cell editor passed on (its Shift as the editor saw it; with Ctrl it
        // came as a row move) leaves the grid, as one pressed at the grid does.
        QWidget* focus = QApplication::focusWidget();
        if (!eaten && (m.wParam & 0xFFFF) == VK_TAB && !IsKeyDown(VK_CONTROL) && focus && (focus == this || isAncestorOf(focus))) {
            TakeFocusFromEditor();
            focusNextPrevChild(!IsKeyDown(VK_SHIFT));
        }
        return eaten;
    }
    case WM_COMMAND:
        return OnCommand(wParam, lParam);
    default:
        return 0;
    }
}

BOOL CQTXGridCtrl::PreTranslateMessage(GRID_MSG& msg)
{
    return PreTranslateKeyMessage(msg);
}

BOOL CQTXGridCtrl::OnScroll(UINT code, int pos, BOOL doScroll)
{
    return HandleScrollCode(code, pos, doScroll);
}

BOOL CQTXGridCtrl::OnCommand(WPARAM wParam, LPARAM)
{
    const int column = m_focus.x - m_nFixedColumns;
    const int row = m_focus.y - m_nFixedRows;
    CQTXCellCtrl* ctrl = GetCellCtrl(column, row);
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (ctrl && column >= 0 && int(id) == GetColumnId(column, -1) &&
        (code == BN_CLICKED || code == CBN_SELCHANGE || code == CBN_CLOSEUP)) {
        EndEditInternal(TRUE);
        return TRUE;
    }
    if (ctrl) {
        switch (id) {
        case ID_EDIT_COPY: ctrl->Copy(); return TRUE;
        case ID_EDIT_CUT: ctrl->Cut(); return TRUE;
        case ID_EDIT_PASTE: ctrl->Paste(); return TRUE;
        case ID_EDIT_UNDO: ctrl->Undo(); return TRUE;
        default: break;
        }
    }
    return FALSE;
}

BOOL CQTXGridCtrl::IsEditCommandEnabled(UINT id)
{
    CQTXCellCtrl* ctrl = GetCellCtrl(m_focus.x - m_nFixedColumns, m_focus.y - m_nFixedRows);
    if (!ctrl)
        return FALSE;
    switch (id) {
    case ID_EDIT_COPY: return ctrl->CanCopy();
    case ID_EDIT_CUT: return ctrl->CanCut();
    case ID_EDIT_PASTE: return ctrl->CanPaste();
    case ID_EDIT_UNDO: return ctrl->CanUndo();
    default: return FALSE;
    }
}

bool CQTXGridCtrl::RouteEditorKey(QWidget* editor, GRID_MSG& msg, Qt::KeyboardModifiers modifiers)
{
    m_modifiers = modifiers;
    msg.hwnd = reinterpret_cast<HWND>(editor);
    return PreTranslateMessage(msg) != FALSE;
}

void CQTXGridCtrl::PostKeyToGrid(UINT vk, LPARAM lParam)
{
    PostMessage(GetSafeHwnd(), WM_KEYDOWN, WPARAM(vk), lParam);
}

bool CQTXGridCtrl::IsOwnEditor(QWidget* widget) const
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == viewport())
            return widget != viewport();
    }
    return false;
}

// ---- Events ----

bool CQTXGridCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (HandleGridKey(key))
            return true;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // The dialog's Tab: the focus moves on from the grid, also when the key showed the
            // focus cell's editor, which took the focus.
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus != this && isAncestorOf(focus))
                TakeFocusFromEditor();
            return QAbstractScrollArea::event(e);
        }
        key->ignore();
        return false;
    }
    return QAbstractScrollArea::event(e);
}

bool CQTXGridCtrl::HandleGridKey(QKeyEvent* event)
{
    m_modifiers = event->modifiers();
    const UINT vk = VirtualKeyFromQtKey(event->key());
    if (vk == 0)
        return false;
    const LPARAM lParam = LPARAM(std::max(1, event->count()) & 0xFFFF) | (event->isAutoRepeat() ? (LPARAM(1) << 30) : 0);
    GRID_MSG msg{GetSafeHwnd(), WM_KEYDOWN, vk, lParam};
    return PreTranslateMessage(msg) != FALSE;
}

void CQTXGridCtrl::keyPressEvent(QKeyEvent* event)
{
    // Reached only for keys event() did not route; the grid has no further use for them.
    event->ignore();
}

bool CQTXGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && m_bToolTipsEnabled)
        HideCellToolTip();
    return QAbstractScrollArea::viewportEvent(event);
}

namespace {

// The grids of a window draw into its picture of this kind.
constexpr char kGridPicture[] = "grid";
constexpr QImage::Format kGridPictureFormat = QImage::Format_RGB32;

// Which grids' pixels the window's grid picture holds. Each grid draws at its own place in the
// window, and the grids shown together there do not overlap, so they keep their pixels side by
// side: a repaint of one does not make the next one's draw every cell anew. A grid that draws
// anew takes its rectangle from every grid that overlaps it (a grid of another page at the same
// place). The picture's owner, so that a picture made anew (with no owner) holds no claim.
class GridPictureClaims : public QObject {
public:
    static GridPictureClaims& Of(WindowPicture& picture)
    {
        GridPictureClaims* claims = nullptr;
        for (QObject* child : picture.children()) {
            if ((claims = dynamic_cast<GridPictureClaims*>(child)))
                break;
        }
        if (!claims)
            claims = new GridPictureClaims(&picture);
        if (picture.owner != claims) {
            claims->m_claims.clear();
            picture.owner = claims;
        }
        return *claims;
    }
    // The rectangle of the picture holds grid's present pixels, as it drew them there.
    bool Holds(const QObject* grid, const QRect& rect) const
    {
        for (const Claim& claim : m_claims) {
            if (claim.grid == grid)
                return claim.rect == rect;
        }
        return false;
    }
    void Take(QObject* grid, const QRect& rect)
    {
        m_claims.removeIf([&](const Claim& claim) { return !claim.grid || claim.grid == grid || claim.rect.intersects(rect); });
        m_claims.append(Claim{grid, rect});
    }

private:
    explicit GridPictureClaims(QObject* picture) : QObject(picture) {}
    struct Claim {
        QPointer<QObject> grid;
        QRect rect;
    };
    QList<Claim> m_claims;
};

}  // namespace

void CQTXGridCtrl::paintEvent(QPaintEvent* event)
{
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    const qreal ratio = devicePixelRatioF();
    WindowPicture& picture = WindowPicture::Of(window(), kGridPicture, m_picture);
    const QRect place = PicturePlace();
    const QPoint origin = place.topLeft();
    if (!picture.Fits(QSize(place.right() + 1, place.bottom() + 1), kGridPictureFormat)) {
        // A picture as large as the window would be made and touched now, on top of the
        // window's own pixels that this paint fills anyway: the cells go straight to the window,
        // and the picture is made in a turn of its own for the paints after this one.
        PaintIntoWindow(event->region());
        PreparePicture();
        return;
    }
    QImage& image = picture.Image();
    image.setDevicePixelRatio(ratio);
    GridPictureClaims& claims = GridPictureClaims::Of(picture);
    if (!claims.Holds(this, place) || m_cacheSize != size) {
        // Another grid's pixels (or none) where this one draws: everything is drawn anew as it
        // is asked for.
        claims.Take(this, place);
        m_cacheSize = size;
        m_dirty = QRegion(viewport()->rect());
    }
    // What is asked for is drawn again from the cells, whoever asked (a subclass or an owner
    // that changed its texts and called update()), but for the strips that merely the tracking
    // line moved over, which come from the picture when it holds them. The rest of what is
    // dirty waits until it is asked for.
    const QRegion asked = event->region();
    const QRegion fromCells = (m_dirty & asked) + (asked - m_overlayOnly);
    m_overlayOnly = QRegion();
    if (!fromCells.isEmpty()) {
        QPainter cache(&image);
        cache.translate(QPointF(origin) / ratio);
        DrawCells(cache, fromCells);
        m_dirty -= fromCells;
    }
    QPainter painter(viewport());
    const QRect r = event->rect();
    // Copied pixel for pixel: in the screen's pixels, where the copy is a plain blit, rather
    // than through a scaling of the picture's logical size.
    const QRect pixels = DevicePixels(r, ratio);
    image.setDevicePixelRatio(1);
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(pixels.topLeft(), image, pixels.translated(origin));
    painter.resetTransform();
    PaintTrackingLine(painter);
}

QRect CQTXGridCtrl::DevicePixels(const QRect& r, qreal ratio)
{
    return QRect(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                 QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1));
}

void CQTXGridCtrl::SnapToDevicePixels(QPainter& painter, QPoint first)
{
    // The viewport's top left lies between two device pixels where its position in the window
    // is odd at 150 %. A copy of the picture whose first pixel is first (in the viewport's
    // device pixels) is put where the paint engine rounds that pixel's place to (qRound, away
    // from zero for a half); the viewport's top left moves as far. Removing the logical offset
    // again is exact, so that the painter's matrix comes out as a painter of the picture at that
    // pixel has it, bit for bit, and no cell edge rounds otherwise.
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0 || scale != device.m22())
        return;
    const QPointF at(device.dx(), device.dy());
    const QPointF snapped(qRound(at.x() + first.x()) - first.x(), qRound(at.y() + first.y()) - first.y());
    painter.translate((snapped - at) / scale);
}

QRect CQTXGridCtrl::PicturePlace() const
{
    // The picture is drawn in the screen's pixels, so that the cells' texts are as sharp as
    // the labels beside them; the grid's place in it starts on a whole pixel.
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    const qreal ratio = devicePixelRatioF();
    const QPoint inWindow = viewport()->mapTo(window(), QPoint(0, 0));
    const QPoint origin(qRound(std::max(0, inWindow.x()) * ratio), qRound(std::max(0, inWindow.y()) * ratio));
    return QRect(origin, QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
}

void CQTXGridCtrl::PaintIntoWindow(const QRegion& asked)
{
    // The cells stand on the device pixels where a copy of the picture puts them.
    QPainter painter(viewport());
    SnapToDevicePixels(painter, DevicePixels(asked.boundingRect(), devicePixelRatioF()).topLeft());
    DrawCells(painter, asked);
    painter.resetTransform();
    PaintTrackingLine(painter);
    // The picture holds none of what the window shows now.
    m_dirty = QRegion(viewport()->rect());
    m_overlayOnly = QRegion();
}

void CQTXGridCtrl::DrawCells(QPainter& painter, const QRegion& region)
{
    // Every device pixel that a rectangle touches is drawn, also one that the rectangle's edge
    // cuts at 125 or 150 %: the copy to the window takes it whole, and left out it would show
    // what the memory under it held before. The cells beside the rectangle are drawn for it,
    // clipped to those pixels.
    const qreal ratio = painter.device()->devicePixelRatioF();
    for (const QRect& r : region) {
        const QRect pixels = DevicePixels(r, ratio);
        const QRectF clip(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio);
        painter.setClipRect(clip);
        OnPaint(painter, FromQRect(clip == QRectF(r) ? r : r.adjusted(-1, -1, 1, 1)), false);
    }
}

void CQTXGridCtrl::PaintTrackingLine(QPainter& painter)
{
    if (m_nTrackingX < 0)
        return;
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(m_nTrackingX, 0, 1, viewport()->height()), Qt::black);
}

void CQTXGridCtrl::PreparePicture()
{
    if (m_bPicturePending)
        return;
    m_bPicturePending = true;
    QTimer::singleShot(0, this, [this]() {
        m_bPicturePending = false;
        if (!isVisible())
            return;
        const QRect place = PicturePlace();
        WindowPicture::Of(window(), kGridPicture, m_picture)
            .MakeReady(QSize(place.right() + 1, place.bottom() + 1), kGridPictureFormat);
    });
}

QImage CQTXGridCtrl::RenderClient()
{
    return RenderClient(devicePixelRatioF());
}

QImage CQTXGridCtrl::RenderClient(qreal ratio)
{
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    QImage image(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    DrawCells(painter, QRegion(0, 0, size.width(), size.height()));
    return image;
}

void CQTXGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_dirty = QRegion(viewport()->rect());
    UpdateFontsAndLayout();
    if (m_bInsideUpdate) {
        QPointer<CQTXGridCtrl> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self)
                self->RepositionEditorAfterResize();
        });
        return;
    }
    RepositionEditorAfterResize();
}

void CQTXGridCtrl::OnRowGeometryChanged()
{
    // Room for the header rows, three rows and a horizontal scroll bar (which columns wider
    // than the window bring), inside the frame.
    const int height = 2 * frameWidth() + FixedRows() * GetHeaderHeight() + kMinimumVisibleRows * GetRowHeight() +
                       GetScrollBarExtent(false);
    if (minimumHeight() != height)
        setMinimumHeight(height);
}

void CQTXGridCtrl::RepositionEditorAfterResize()
{
    const int column = m_focus.x - m_nFixedColumns;
    if (m_columns.isEmpty() || column < 0 || column >= m_columns.size() || !m_columns[column].editor)
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || IsOwnEditor(focus)) {
        SetFocusCell(m_focus.x, m_focus.y);
    } else if (m_columns[column].editor->IsActive()) {
        // Not focused: the editor is put away rather than taking the focus from another
        // window; it comes back when the grid gets the focus.
        m_columns[column].editor->Hide();
    }
}

void CQTXGridCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_bGotFocus = true;
    if (m_bQuietFocus)
        return;
    QWidget* previous = m_lastFocus;
    // A window that lost the focus by being hidden (an editor put away) does not count as
    // known: the original platform gives no such window to the grid.
    const bool known = previous && previous != this && !(IsOwnEditor(previous) && !previous->isVisible());
    const int column = m_focus.x - m_nFixedColumns;
    const int row = m_focus.y - m_nFixedRows;
    if (GetCellCtrl(column, row)) {
        if (known && m_block.IsSingleCell())
            SetFocusDataCell(column, row);
    } else if (IsValidDataCell(m_anchor.x, m_anchor.y)) {
        ExtendSelectionTo(m_anchor.x, m_anchor.y);
    }
}

void CQTXGridCtrl::focusOutEvent(QFocusEvent* event)
{
    m_bGotFocus = false;
    QAbstractScrollArea::focusOutEvent(event);
    HideCellToolTip();
}

UINT CQTXGridCtrl::MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const
{
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

void CQTXGridCtrl::mousePressEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    OnLButtonDown(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CQTXGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    OnLButtonUp(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CQTXGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    OnLButtonDblClk(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CQTXGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    m_modifiers = event->modifiers();
    const QPoint p = event->position().toPoint();
    // The cursor is chosen only while no button holds the mouse, as the original platform
    // sends no cursor request to a window that has captured the mouse.
    if (event->buttons() == Qt::NoButton && !m_bResizing) {
        if (!OnSetCursor(HTCLIENT, FromQPoint(p)))
            ShowResizeCursor(false);
    }
    OnMouseMove(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CQTXGridCtrl::wheelEvent(QWheelEvent* event)
{
    m_modifiers = event->modifiers();
    // A grid with nothing to scroll leaves the turn to what holds it, so that a page taller
    // than its area scrolls on under the pointer; it takes no focus then either.
    if (!CanScroll(true) && !CanScroll(false)) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0)
        OnMouseWheel(MouseFlags(event->buttons(), event->modifiers()), delta, FromQPoint(event->position().toPoint()),
                     TRUE);
    // Taken in every other case: a wheel turn over a grid that scrolls never scrolls a window
    // behind it, not even at the grid's end.
    event->accept();
}

void CQTXGridCtrl::OnScrollAction(bool vertical, int action)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    UINT code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
    }
    const int pos = bar->sliderPosition();
    const UINT packed = vertical ? (0xFF | (code << 8)) : (code | 0xFF00);
    OnScroll(packed, pos, TRUE);
    // The bar shows the grid's position, not the one it computed itself.
    const int value = vertical ? (m_bRowMode ? m_scrollOffset.y / std::max(1, m_nRowHeight)
                                              : int(m_scrollOffset.y / m_yScale))
                               : int(m_scrollOffset.x / m_xScale);
    bar->setSliderPosition(value);
}
