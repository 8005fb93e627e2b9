/*
 * Keeps a list of tabs with one selected index, lays them out in a row and paints them by one of
 * three draw modes. Positions are not stored: GetItemRect adds up tab widths from the first shown
 * tab, so painting, hit testing and scrolling agree as long as the caption font and padding are
 * current. UpdateScrolling refreshes those two through FitTabs and must run after a change of
 * captions, font or control width. User input goes through ChangeSelectionByUser, which emits
 * signals, while calls from the program change the selection silently. CEnTabCtrl overrides the
 * drawing hooks and colours that draw modes 1 and 2 call.
 */
#include "framework/ui/TabCtrl.h"

#include "framework/ui/DrawHelpers.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QToolButton>

#include <algorithm>
#include <atomic>

namespace {

// The selected tab is drawn 2 pixels higher than its rectangle, so this margin lets it start at
// row 0 instead of being cut off.
constexpr int kStripTop = 2;
// A 16-pixel icon plus a 3-pixel gap. TabWidth adds it and CaptionRect takes it away again, so
// both must use the same value.
constexpr int kImageShift = 19;
// Characters of a caption that count. Measuring and eliding both cut here, so a tab is never sized
// for text that is not drawn.
constexpr int kMaxCaption = 99;
constexpr int kArrowWidth = 17;
constexpr int kPadding = 14;          // natural room beside a caption, both sides together
constexpr int kMinPadding = 8;        // what closing up leaves
constexpr int kMaxCaptionShrink = 2;  // pixels a caption's font may lose

// Shared by all CEnTabCtrl objects and read afresh at each paint.
std::atomic<int> g_lookFlags{0};

COLORREF ButtonFace()
{
    return GetSysColorRef(SysColor::ButtonFace);
}

// Replaces the painter's pen and leaves it set, which is why the border operations wrap their
// calls in save and restore.
void Line(QPainter* p, COLORREF color, int x1, int y1, int x2, int y2)
{
    p->setPen(QPen(ToQColor(color), 1));
    p->drawLine(x1, y1, x2, y2);
}

} // namespace

CBaseTabCtrl::CBaseTabCtrl(QWidget* parent)
    : QWidget(parent)
{
    // Only the Tab key gives the bar the focus; a click selects a tab but leaves the keyboard
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    // The arrows never take focus, so the bar keeps the keyboard while they are used. With
    // auto-repeat, holding one down keeps emitting clicked and so keeps scrolling.
    for (QToolButton** arrow : {&m_scrollLeft, &m_scrollRight}) {
        *arrow = new QToolButton(this);
        (*arrow)->setArrowType(arrow == &m_scrollLeft ? Qt::LeftArrow : Qt::RightArrow);
        (*arrow)->setFocusPolicy(Qt::NoFocus);
        (*arrow)->setAutoRepeat(true);
        (*arrow)->hide();
    }
    m_captionFont = font();
    connect(m_scrollLeft, &QToolButton::clicked, this, [this]() { ScrollTabs(-1); });
    connect(m_scrollRight, &QToolButton::clicked, this, [this]() { ScrollTabs(1); });
}

CBaseTabCtrl::~CBaseTabCtrl() = default;

// An out-of-range position is clamped and the position actually used is returned. The same tab
// stays selected: with tab 2 current, an insert at 1 makes it tab 3. The first tab inserted into
// an empty control becomes current, without a signal.
int CBaseTabCtrl::InsertItem(int position, const QString& caption, LPARAM data, int image)
{
    position = std::clamp(position, 0, int(m_items.size()));
    m_items.insert(position, Item{caption, data, image});
    if (m_current < 0)
        m_current = 0;
    else if (position <= m_current && m_items.size() > 1)
        ++m_current;
    // The size hint depends on the captions, so a layout has to ask for it again.
    updateGeometry();
    UpdateScrolling();
    update();
    return position;
}

// Emits no signal even when the selected tab goes. Deleting the current tab selects the one that
// moves into its place, or the new last one: of three tabs with 2 current, deleting 2 leaves 1
// current. Deleting an earlier tab lowers the index so that the same tab stays selected.
bool CBaseTabCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return false;
    m_items.removeAt(index);
    if (m_items.isEmpty())
        m_current = -1;
    else if (index < m_current || m_current >= m_items.size())
        m_current = std::max(0, m_current - 1);
    UpdateScrolling();
    update();
    return true;
}

void CBaseTabCtrl::DeleteAllItems()
{
    m_items.clear();
    m_current = -1;
    m_firstShown = 0;
    UpdateScrolling();
    update();
}

QString CBaseTabCtrl::GetItemText(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].caption : QString();
}

void CBaseTabCtrl::SetItemText(int index, const QString& caption)
{
    if (index >= 0 && index < m_items.size()) {
        m_items[index].caption = caption;
        // A new caption changes this tab's width, which can change the font, padding and scrolling
        // of the whole strip.
        UpdateScrolling();
        update();
    }
}

LPARAM CBaseTabCtrl::GetItemData(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].data : -1;
}

void CBaseTabCtrl::SetItemData(int index, LPARAM data)
{
    if (index >= 0 && index < m_items.size())
        m_items[index].data = data;
}

int CBaseTabCtrl::GetItemImage(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].image : -1;
}

void CBaseTabCtrl::SetItemImage(int index, int image)
{
    if (index >= 0 && index < m_items.size()) {
        m_items[index].image = image;
        update();
    }
}

void CBaseTabCtrl::SetImageList(const QList<QIcon>& images)
{
    m_images = images;
    update();
}

QIcon CBaseTabCtrl::ItemIcon(int index) const
{
    const int image = GetItemImage(index);
    return image >= 0 && image < m_images.size() ? m_images[image] : QIcon();
}

// -1 is accepted and clears the selection. Any other index outside the list changes nothing, yet
// the current selection is still returned, so the result does not tell whether the call took
// effect.
int CBaseTabCtrl::SetCurSel(int index)
{
    const int previous = m_current;
    if (index >= -1 && index < m_items.size()) {
        m_current = index;
        EnsureVisible(index);
        update();
    }
    return previous;
}

int CBaseTabCtrl::TabHeight() const
{
    // Uses the control's own font rather than the caption font, so the strip keeps its height when
    // FitTabs makes the captions smaller.
    const int text = QFontMetrics(font()).height();
    return std::max(text, m_images.isEmpty() ? 0 : 16) + 7;
}

// FitTabs may measure every caption at up to 21 combinations of font and padding, so widths are
// kept by font size and caption. Padding is added by TabWidth and is not part of the key.
int CBaseTabCtrl::CaptionWidth(const QString& caption, const QFont& font) const
{
    // Bounded: captions come from the program, yet a caller renaming tabs without end must
    // not make the table grow without end.
    constexpr qsizetype kMaxKept = 256;
    // The key holds only a pixel size, not the font family or weight, so widths measured under
    // another control font must go. A full table is emptied whole and refills as captions are
    // measured.
    if (m_widthsFont != this->font() || m_captionWidths.size() >= kMaxKept) {
        m_captionWidths.clear();
        m_widthsFont = this->font();
    }
    // The control's own font may be set in points (-1 here); smaller caption fonts in pixels.
    const QPair<int, QString> key(font.pixelSize(), caption);
    const auto kept = m_captionWidths.constFind(key);
    if (kept != m_captionWidths.constEnd())
        return *kept;
    const int width = QFontMetrics(font).horizontalAdvance(caption.left(kMaxCaption));
    m_captionWidths.insert(key, width);
    return width;
}

// A 50-pixel caption with padding 14 gives 64 pixels, or 83 with an icon. The floor of 40 means
// that short captions gain nothing from less padding.
int CBaseTabCtrl::TabWidth(int index, const QFont& font, int padding) const
{
    int w = CaptionWidth(m_items[index].caption, font) + padding;
    if (!ItemIcon(index).isNull())
        w += kImageShift;
    return std::max(w, 40);
}

int CBaseTabCtrl::TabWidth(int index) const
{
    return TabWidth(index, m_captionFont, m_padding);
}

// The first shown tab starts at x = 2, and tabs scrolled off to the left get negative positions.
// With 60-pixel tabs and tab 2 shown first, tab 0 starts at 2 - 120 = -118. An index outside the
// list gives an empty rectangle.
QRect CBaseTabCtrl::GetItemRect(int index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    int x = 2;
    for (int i = m_firstShown; i < index; ++i)
        x += TabWidth(i);
    for (int i = index; i < m_firstShown; ++i)
        x -= TabWidth(i);
    return QRect(x, kStripTop, TabWidth(index), TabHeight());
}

int CBaseTabCtrl::StripWidth(const QFont& font, int padding) const
{
    // 2 pixels of margin at each end of the row.
    int w = 4;
    for (int i = 0; i < m_items.size(); ++i)
        w += TabWidth(i, font, padding);
    return w;
}

int CBaseTabCtrl::StripWidth() const
{
    return StripWidth(m_captionFont, m_padding);
}

// Result is left in m_captionFont and m_padding, which the short forms of TabWidth and StripWidth
// read. For a 12-pixel font the order is 12 with padding 14 down to 8, then 11 with 14 down to 8,
// then 10. If nothing fits, the natural values set at the start remain and the strip overflows.
void CBaseTabCtrl::FitTabs()
{
    // The natural size first, then less padding, then each smaller caption font with the most
    // padding it leaves room for.
    m_captionFont = font();
    m_padding = kPadding;
    if (m_items.isEmpty() || StripWidth() <= width())
        return;
    // QFontInfo gives a real pixel size even when the font was set in points, where pixelSize()
    // would return -1.
    const int pixels = QFontInfo(font()).pixelSize();
    for (int shrink = 0; shrink <= kMaxCaptionShrink; ++shrink) {
        QFont captions = font();
        if (shrink > 0)
            captions.setPixelSize(pixels - shrink);
        for (int padding = kPadding; padding >= kMinPadding; --padding) {
            if (StripWidth(captions, padding) <= width()) {
                m_captionFont = captions;
                m_padding = padding;
                return;
            }
        }
    }
}

// Meaningful only after FitTabs has run for the present width: by then an overflow means that even
// the tightest setting was too wide.
bool CBaseTabCtrl::TabsOverflow() const
{
    return StripWidth() > width();
}

QRect CBaseTabCtrl::TabStripRect() const
{
    // A 200-pixel control that overflows leaves 200 - 34 - 2 = 164 pixels for tabs.
    const int right = TabsOverflow() ? width() - 2 * kArrowWidth - 2 : width();
    return QRect(0, 0, std::max(0, right), kStripTop + TabHeight() + 2);
}

bool CBaseTabCtrl::ScrollTabs(int delta)
{
    const int previous = m_firstShown;
    if (delta < 0)
        m_firstShown = std::max(0, m_firstShown + delta);
    else
        for (; delta > 0 && !LastTabShown(); --delta)
            ++m_firstShown;
    UpdateScrolling();
    update();
    return m_firstShown != previous;
}

bool CBaseTabCtrl::LastTabShown() const
{
    return m_items.isEmpty() || GetItemRect(int(m_items.size()) - 1).right() < TabStripRect().right();
}

// A tab to the left becomes the first shown; for one to the right, tabs are dropped from the left
// until it fits. The loop ends at the tab itself, so one wider than the strip is shown from its
// left edge.
void CBaseTabCtrl::EnsureVisible(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    if (index < m_firstShown)
        m_firstShown = index;
    while (m_firstShown < index && GetItemRect(index).right() >= TabStripRect().right())
        ++m_firstShown;
    UpdateScrolling();
}

// Recomputes everything that depends on tab widths: fit, first shown tab and arrow buttons. It
// does not look at the selection, so callers that need the current tab in view call EnsureVisible
// afterwards.
void CBaseTabCtrl::UpdateScrolling()
{
    // Must come first, because TabsOverflow and every rectangle below use the font and padding
    // chosen here.
    FitTabs();
    const bool overflow = TabsOverflow();
    if (!overflow)
        m_firstShown = 0;
    // Scrolled further than needed (the control grew): bring tabs back from the left.
    while (m_firstShown > 0) {
        // Tries one tab further back and undoes the step if the last tab is then no longer whole.
        // If that tab was already cut off, the first try is undone and the position stays.
        --m_firstShown;
        if (!LastTabShown()) {
            ++m_firstShown;
            break;
        }
    }
    const int h = TabHeight();
    m_scrollLeft->setGeometry(width() - 2 * kArrowWidth, kStripTop, kArrowWidth, h);
    m_scrollRight->setGeometry(width() - kArrowWidth, kStripTop, kArrowWidth, h);
    m_scrollLeft->setVisible(overflow);
    m_scrollRight->setVisible(overflow);
    m_scrollLeft->setEnabled(m_firstShown > 0);
    m_scrollRight->setEnabled(!LastTabShown());
}

void CBaseTabCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateScrolling();
    // A narrower control may have pushed the selected tab out of view. The call above has already
    // chosen the font and padding this one measures with.
    EnsureVisible(m_current);
}

void CBaseTabCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // m_captionFont is a copy derived from the control's font, so it has to be chosen again or
        // the captions would keep the old font.
        UpdateScrolling();
        EnsureVisible(m_current);
        update();
    }
}

int CBaseTabCtrl::HitTest(const QPoint& point) const
{
    // The selected tab stands 2 pixels taller; it wins where it overlaps its neighbours.
    if (m_current >= 0 && GetItemRect(m_current).adjusted(0, -2, 0, 2).contains(point))
        return m_current;
    for (int i = 0; i < m_items.size(); ++i) {
        if (GetItemRect(i).contains(point))
            return i;
    }
    return -1;
}

QRect CBaseTabCtrl::GetDisplayRect() const
{
    // With a tab height of 23 the pages start at 27, so a 300 by 200 control gives them 296 by 171
    // pixels at (2, 27).
    const int top = kStripTop + TabHeight() + 2;
    return QRect(2, top, std::max(0, width() - 4), std::max(0, height() - top - 2));
}

QSize CBaseTabCtrl::sizeHint() const
{
    // Measured at the natural font and padding, not the fitted ones; otherwise a control that once
    // became narrow would go on asking for less room.
    return QSize(std::max(StripWidth(font(), kPadding), 100), kStripTop + TabHeight() + 40);
}

QSize CBaseTabCtrl::minimumSizeHint() const
{
    return QSize(40, kStripTop + TabHeight() + 6);
}

void CBaseTabCtrl::SetTabColor(COLORREF color)
{
    m_tabColor = color;
    update();
}

bool CBaseTabCtrl::SetDrawMode(int mode)
{
    if (mode < 0 || mode > 2)
        return false;
    m_drawMode = mode;
    update();
    return true;
}

// The base hooks draw nothing, so modes 1 and 2 show captions only in a class that overrides
// DrawTabItem.
void CBaseTabCtrl::DrawTabItem(TAB_DRAWITEM&) {}
void CBaseTabCtrl::DrawPaneBorder(TAB_DRAWITEM&) {}
void CBaseTabCtrl::DrawTabBorder(TAB_DRAWITEM&) {}

COLORREF CBaseTabCtrl::TabFaceColor(bool) const
{
    return ButtonFace();
}

COLORREF CBaseTabCtrl::TabTextColor(bool) const
{
    return GetSysColorRef(SysColor::WindowText);
}

// The one path for mouse and keyboard. During selChanging GetCurSel still returns the old tab;
// during selChange it returns the new one. Slots cannot refuse the change. A miss from HitTest
// (-1) and a click on the current tab are ignored without a signal.
void CBaseTabCtrl::ChangeSelectionByUser(int index)
{
    if (index < 0 || index == m_current || index >= m_items.size())
        return;
    emit selChanging(m_current);
    m_current = index;
    EnsureVisible(index);
    update();
    emit selChange(index);
}

void CBaseTabCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ChangeSelectionByUser(HitTest(event->position().toPoint()));
    QWidget::mousePressEvent(event);
}

void CBaseTabCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left && m_current > 0)
        ChangeSelectionByUser(m_current - 1);
    else if (event->key() == Qt::Key_Right && m_current + 1 < m_items.size())
        ChangeSelectionByUser(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

// Fills the whole control with the window colour, then gives the strip's margins the tab colour:
// the rows above the tabs, the 2 pixels at the left and the rest to the right of the last tab.
void CBaseTabCtrl::EraseBackground(QPainter& painter)
{
    painter.fillRect(rect(), palette().window());
    if (m_items.isEmpty())
        return;
    const QRect first = GetItemRect(0);
    QRect u = first;
    for (int i = 1; i < m_items.size(); ++i)
        u = u.united(GetItemRect(i));
    const int h = u.height();
    const QColor tab = ToQColor(m_tabColor == COLORREF(-1) ? ButtonFace() : m_tabColor);
    painter.fillRect(QRect(0, 0, width(), u.top()), tab);
    painter.fillRect(QRect(0, 0, 2, h + 2), tab);
    painter.fillRect(QRect(u.right() + 1, 0, width() - u.right() - 1, h + 2), tab);
}

void CBaseTabCtrl::PaintByStyle(QPainter& painter, bool ownerDrawnTabs)
{
    painter.setFont(m_captionFont);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = GetDisplayRect().adjusted(-2, -2, 2, 2);
    // The frame is drawn before the tabs so that the selected tab, which reaches 2 pixels further
    // down, covers its edge.
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
    // From right to left, leaving out the current tab, which is drawn last so that its larger
    // rectangle lies over its neighbours.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (i == m_current)
            continue;
        QStyleOptionTab tab;
        // initFrom fills in the rectangle and the control's font metrics, so it must precede the
        // assignments below. The metrics are replaced because captions may be drawn in a smaller
        // font.
        tab.initFrom(this);
        tab.fontMetrics = QFontMetrics(m_captionFont);
        tab.rect = GetItemRect(i);
        tab.text = ownerDrawnTabs ? QString() : m_items[i].caption;
        tab.icon = ownerDrawnTabs ? QIcon() : ItemIcon(i);
        tab.shape = QTabBar::RoundedNorth;
        // For owner-drawn tabs the style paints only the shape; DrawTabItem then adds the content
        // on top.
        style()->drawControl(ownerDrawnTabs ? QStyle::CE_TabBarTabShape : QStyle::CE_TabBarTab, &tab, &painter, this);
        if (ownerDrawnTabs) {
            TAB_DRAWITEM item{&painter, i, 0, FromQRect(tab.rect)};
            DrawTabItem(item);
        }
    }
    if (m_current >= 0) {
        QStyleOptionTab tab;
        tab.initFrom(this);
        tab.fontMetrics = QFontMetrics(m_captionFont);
        tab.state |= QStyle::State_Selected;
        tab.rect = GetItemRect(m_current).adjusted(0, -2, 0, 2);
        tab.text = ownerDrawnTabs ? QString() : m_items[m_current].caption;
        tab.icon = ownerDrawnTabs ? QIcon() : ItemIcon(m_current);
        tab.shape = QTabBar::RoundedNorth;
        style()->drawControl(ownerDrawnTabs ? QStyle::CE_TabBarTabShape : QStyle::CE_TabBarTab, &tab, &painter, this);
        if (ownerDrawnTabs) {
            TAB_DRAWITEM item{&painter, m_current, ODS_SELECTED, FromQRect(tab.rect)};
            DrawTabItem(item);
        }
    }
}

void CBaseTabCtrl::PaintOwnFrame(QPainter& painter)
{
    painter.setFont(m_captionFont);
    TAB_DRAWITEM pane{&painter, -1, 0, FromQRect(GetDisplayRect().adjusted(0, -2, 0, 0))};
    DrawPaneBorder(pane);
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (i == m_current)
            continue;
        RECT r = FromQRect(GetItemRect(i));
        // CEnTabCtrl::DrawTabItem adds these 2 pixels back for its fill, while DrawTabBorder works
        // from the shortened rectangle. A change here must be matched in both.
        r.bottom -= 2;
        TAB_DRAWITEM item{&painter, i, 0, r};
        DrawTabItem(item);
        DrawTabBorder(item);
    }
    if (m_current >= 0) {
        RECT r = FromQRect(GetItemRect(m_current));
        r.top -= 2;
        r.bottom += 2;
        TAB_DRAWITEM item{&painter, m_current, ODS_SELECTED, r};
        DrawTabItem(item);
        DrawTabBorder(item);
    }
}

void CBaseTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    EraseBackground(painter);
    if (m_drawMode == 2)
        PaintOwnFrame(painter);
    else
        PaintByStyle(painter, m_drawMode == 1);
    // With the keyboard on the bar, the current tab's caption is framed, as the platform's
    // tab bars show it: Tab stops here, and the arrows choose a tab.
    if (hasFocus() && m_current >= 0 && m_current < m_items.size()) {
        // A 1-pixel pen draws one pixel beyond a rectangle's right side, so -4 there gives the
        // same 3-pixel inset as on the left.
        const QRect caption = GetItemRect(m_current).adjusted(3, 3, -4, -3);
        painter.setPen(QPen(palette().windowText().color(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(caption);
    }
}

// ---- CEnTabCtrl -------------------------------------------------------------------------------

CEnTabCtrl::CEnTabCtrl(QWidget* parent)
    : CBaseTabCtrl(parent)
{
}

// Repaints nothing: controls already on screen show the new flags at their next paint.
void CEnTabCtrl::SetLookFlags(bool enable, int flags)
{
    g_lookFlags.store(enable ? flags : 0);
}

int CEnTabCtrl::GetLookFlags()
{
    return g_lookFlags.load();
}

void CEnTabCtrl::SetHighlightedTab(int index)
{
    m_highlighted = index;
    update();
}

// Without ETC_SELECTION the selected tab is plain button face, even when a tab colour is set.
// ETC_FLAT alone gives unselected tabs the tab colour without needing ETC_COLOR; adding
// ETC_BACKTABS returns to the shaded face, which does need it.
COLORREF CEnTabCtrl::TabFaceColor(bool selected) const
{
    const int flags = GetLookFlags();
    const COLORREF tabColor = GetTabColor();
    const COLORREF face = (flags & ETC_COLOR) && tabColor != COLORREF(-1) ? tabColor : ButtonFace();
    if (selected)
        return (flags & ETC_SELECTION) ? LightenColor(face, 1.4) : ButtonFace();
    if ((flags & ETC_FLAT) && !(flags & ETC_BACKTABS))
        return tabColor != COLORREF(-1) ? tabColor : ButtonFace();
    return DarkenColor(face, 0.9);
}

// Unselected captions are a half-dark shade of the tab's base colour, so they look dimmer than the
// selected one. ETC_SELECTION turns that off.
COLORREF CEnTabCtrl::TabTextColor(bool selected) const
{
    const int flags = GetLookFlags();
    if (selected || (flags & ETC_SELECTION))
        return GetSysColorRef(SysColor::WindowText);
    const COLORREF tabColor = GetTabColor();
    const COLORREF base = (flags & (ETC_FLAT | ETC_COLOR)) && tabColor != COLORREF(-1) ? tabColor : ButtonFace();
    return DarkenColor(base, 0.5);
}

// Expects the rectangle that the draw modes pass in, where the selected tab already starts 2
// pixels higher. Its caption therefore begins at -2 + 4 = 2 against 3 for the others, and rises
// one pixel when selected. The sides take 6 pixels, so even the smallest padding of 8 leaves 2 to
// spare.
QRect CEnTabCtrl::CaptionRect(const RECT& tabRect, bool selected, bool hasImage) const
{
    RECT r = tabRect;
    r.bottom += selected ? -1 : 2;
    r.left += 3;
    r.top += selected ? 4 : 3;
    if (hasImage)
        r.left += kImageShift;
    r.right -= 3;
    return ToQRect(r);
}

QString CEnTabCtrl::FittedCaption(int index, int width) const
{
    // Measures with the fitted caption font, the one the paint operations set on the painter, so
    // that the shortening matches what is drawn.
    return QFontMetrics(CaptionFont()).elidedText(GetItemText(index).left(kMaxCaption), Qt::ElideRight, std::max(0, width));
}

void CEnTabCtrl::DrawTabItem(TAB_DRAWITEM& item)
{
    QPainter* p = item.painter;
    const bool selected = item.itemState & ODS_SELECTED;
    const int flags = GetLookFlags();
    RECT r = item.rcItem;
    r.bottom += selected ? -1 : 2;
    const QRect area = ToQRect(r);
    const COLORREF start = TabFaceColor(selected);
    if ((flags & ETC_GRADIENT) && DisplayBitsPerPixel() > 15 && area.height() > 0) {
        const COLORREF tabColor = GetTabColor();
        const COLORREF end = selected ? ButtonFace()
                                      : DarkenColor((flags & ETC_COLOR) && tabColor != COLORREF(-1) ? tabColor
                                                                                                    : ButtonFace(),
                                                    0.7);
        const int h = area.height();
        // Bands of 2 pixels, each mixed by its distance from the top. For a height of 20 and a
        // channel going from 200 to 140, m = 10 gives 200 + 10 * (-60) / 20 = 170. The last band,
        // at 18, gives 146, just short of the end colour. An odd height makes the last band 1
        // pixel.
        for (int m = 0; m < h; m += 2) {
            auto mix = [m, h](BYTE a, BYTE b) { return BYTE(int(a) + m * (int(b) - int(a)) / h); };
            const COLORREF c = RGB(mix(GetRValue(start), GetRValue(end)), mix(GetGValue(start), GetGValue(end)),
                                   mix(GetBValue(start), GetBValue(end)));
            p->fillRect(QRect(area.left(), area.top() + m, area.width(), std::min(2, h - m)), ToQColor(c));
        }
    } else {
        p->fillRect(area, ToQColor(start));
    }
    const QIcon icon = ItemIcon(item.itemId);
    const QRect text = CaptionRect(item.rcItem, selected, !icon.isNull());
    // CaptionRect has already moved the text right by kImageShift, so stepping back by it puts the
    // icon at the tab's left inset.
    if (!icon.isNull())
        icon.paint(p, QRect(text.left() - kImageShift, text.top(), 16, 16));
    const QColor color = item.itemId == m_highlighted ? QColor(255, 0, 0) : ToQColor(TabTextColor(selected));
    CSelTextColor textColor(p, color);
    CSelBkMode mode(p, Qt::TransparentMode);
    p->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, FittedCaption(item.itemId, text.width()));
}

void CEnTabCtrl::DrawTabBorder(TAB_DRAWITEM& item)
{
    QPainter* p = item.painter;
    const bool selected = item.itemState & ODS_SELECTED;
    // Shades come from the selected face whatever this tab's state, so all tab borders in the
    // strip share the same two colours.
    const COLORREF c = TabFaceColor(true);
    const COLORREF light = LightenColor(c, 1.5);
    const COLORREF dark = DarkenColor(c, 0.75);
    const RECT r = item.rcItem;
    p->save();
    // Light left and top edges with a dark right edge look raised. Other tabs get only dark
    // separator lines at their sides.
    if (selected || (GetLookFlags() & ETC_BACKTABS)) {
        const int bottom = selected ? r.bottom - 1 : r.bottom + 1;
        Line(p, light, r.left, r.top, r.left, bottom);
        Line(p, light, r.left, r.top, r.right - 1, r.top);
        Line(p, dark, r.right - 1, r.top, r.right - 1, bottom);
    } else {
        Line(p, dark, r.left - 1, r.top, r.left - 1, r.bottom);
        Line(p, dark, r.right - 1, r.top, r.right - 1, r.bottom);
    }
    p->restore();
}

void CEnTabCtrl::DrawPaneBorder(TAB_DRAWITEM& item)
{
    QPainter* p = item.painter;
    // Uses the unselected face, unlike the tab borders, so the pane's edges follow the shade of
    // the tabs at the back.
    const COLORREF c = TabFaceColor(false);
    const COLORREF light = LightenColor(c, 1.5);
    const COLORREF dark = DarkenColor(c, 0.75);
    const RECT r = item.rcItem;
    p->save();
    Line(p, light, r.left, r.top, r.right - 1, r.top);
    Line(p, light, r.left, r.top, r.left, r.bottom - 1);
    Line(p, dark, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    Line(p, dark, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    p->restore();
}
