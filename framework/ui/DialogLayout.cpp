/*
 * Repositions a dialog's controls when its size changes, from rectangles recorded at the dialog's
 * initial size. Init takes the reference size and can register the children; rules may be attached
 * to a control before or after that, and OnSize then decides whether a new size deserves a pass.
 * Layout collects the sizes and scroll position into a LayoutPass and hands it to one of two
 * functions that compute rectangles without touching widgets: one scales each control by its
 * rules, the other centres the controls as a group. Place applies the results, converting to the
 * coordinates of the widget's own parent and splitting a combo box's rectangle into box and list.
 */
#include "framework/ui/DialogLayout.h"

#include "framework/core/Profile.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounds towards zero, so a control scrolled off to the left at -2.7 lands at -2, not -3.
int Trunc(double v)
{
    return int(std::trunc(v));
}

// ComboDropHeight multiplies by this value and Place divides by it, so both must use the same row
// height or the number of visible rows would drift.
int RowHeight(const QComboBox* combo)
{
    return QFontMetrics(combo->font()).height() + 4;
}

// Checked when a control is registered, so the text, name or property has to be set before that.
// An unset property reads as false.
bool NeverLaidOut(const QWidget* w)
{
    return GetWidgetText(w) == QLatin1String("CGroupLine") || w->objectName() == QLatin1String("CGroupLine") ||
           w->property("mvNoLayout").toBool();
}

} // namespace

// Minimised is tested first because a Qt window can carry the minimised and maximised states
// together.
UINT SizeTypeOf(const QWidget* window)
{
    if (!window)
        return SIZE_RESTORED;
    if (window->isMinimized())
        return SIZE_MINIMIZED;
    if (window->isMaximized())
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// The mask bit records that a rule is present, which lets 0 be a real rule value. Setting index 3
// turns on bit 0x8; an index out of range changes nothing.
bool LAYOUT_ITEM::SetRule(int index, int value)
{
    if (index < 0 || index >= LR_COUNT)
        return false;
    nRules[index] = value;
    dwMask |= 1u << index;
    return true;
}

// The rules apply in a fixed order, later ones working on what earlier ones left: size limits,
// position limits, fixed position, far margin, aspect ratio, centre. An empty reference rectangle
// or reference size gives no result, and the control stays where it is.
std::optional<QRect> LayoutProportional(const LAYOUT_ITEM& item, const LayoutPass& pass)
{
    const RECT& ref = item.rect;
    if (ref.right - ref.left < 1 || ref.bottom - ref.top < 1 || pass.refWidth <= 0 || pass.refHeight <= 0)
        return std::nullopt;
    // Up to the scale-from size the factor stays 1, so controls do not shrink below their
    // reference layout. With 400 as both reference and scale-from width, a width of 350 gives 1.0
    // and 500 gives 1.25. A scale-from of 0 lifts this limit.
    const bool scaleX = !(pass.scaleFromWidth > 0 && pass.width <= pass.scaleFromWidth);
    const bool scaleY = !(pass.scaleFromHeight > 0 && pass.height <= pass.scaleFromHeight);
    const double sx = scaleX ? double(pass.width) / pass.refWidth : 1.0;
    const double sy = scaleY ? double(pass.height) / pass.refHeight : 1.0;
    const int px = pass.scrollX;
    const int py = pass.scrollY;
    auto rule = [&item](int i) { return item.nRules[i]; };
    auto has = [&item](int i) { return item.HasRule(i); };

    int left = ref.left - px;
    int width = ref.right - ref.left;
    int top = ref.top - py;
    int height = ref.bottom - ref.top;
    if (scaleX) {
        left = Trunc((ref.left - px) * sx);
        width = Trunc((ref.right - ref.left) * sx);
    }
    if (scaleY) {
        top = Trunc((ref.top - py) * sy);
        height = Trunc((ref.bottom - ref.top) * sy);
    }

    // Horizontal rules.
    if (has(LR_MIN_WIDTH))
        width = std::max(width, rule(LR_MIN_WIDTH));
    if (has(LR_MAX_WIDTH))
        width = std::min(width, rule(LR_MAX_WIDTH));
    if (has(LR_MIN_LEFT))
        left = std::max(left, rule(LR_MIN_LEFT) - px);
    if (has(LR_MAX_LEFT))
        left = std::min(left, rule(LR_MAX_LEFT) - px);
    // With an origin, the origin scales and the offset does not: origin 200, factor 1.25 and
    // offset 10 give 260 when unscrolled. Without one, the left edge stays constant apart from the
    // scroll position.
    if (has(LR_FIXED_LEFT))
        left = has(LR_LEFT_ORIGIN) ? Trunc((rule(LR_LEFT_ORIGIN) - px) * sx) + rule(LR_FIXED_LEFT)
                                   : rule(LR_FIXED_LEFT) - px;
    // The margin fixes the right edge and the width fills the space up to it. A reference width of
    // 400 at factor 1.25 puts the edge at 500; margin 10 and left 50 give a width of 440.
    if (has(LR_RIGHT_MARGIN)) {
        const int edge = has(LR_RIGHT_EDGE) ? rule(LR_RIGHT_EDGE) : pass.refWidth;
        const int x = Trunc((edge - px) * sx);
        width = std::max(0, x - rule(LR_RIGHT_MARGIN) - left);
        // The right edge holds and the left one gives way: a width of 440 limited to 300 moves
        // left from 50 to 190, so the control still ends at 490. The minimum below works the same
        // way in the other direction.
        if (has(LR_MAX_WIDTH) && width > rule(LR_MAX_WIDTH)) {
            left += width - rule(LR_MAX_WIDTH);
            width = rule(LR_MAX_WIDTH);
        }
        if (has(LR_MIN_WIDTH) && width < rule(LR_MIN_WIDTH)) {
            left -= rule(LR_MIN_WIDTH) - width;
            width = rule(LR_MIN_WIDTH);
        }
    }

    // Vertical rules.
    if (has(LR_MIN_HEIGHT))
        height = std::max(height, rule(LR_MIN_HEIGHT));
    if (has(LR_MAX_HEIGHT))
        height = std::min(height, rule(LR_MAX_HEIGHT));
    if (has(LR_MIN_TOP))
        top = std::max(top, rule(LR_MIN_TOP) - py);
    if (has(LR_MAX_TOP))
        top = std::min(top, rule(LR_MAX_TOP) - py);
    if (has(LR_FIXED_TOP))
        top = has(LR_TOP_ORIGIN) ? Trunc((rule(LR_TOP_ORIGIN) - py) * sy) + rule(LR_FIXED_TOP)
                                 : rule(LR_FIXED_TOP) - py;
    if (has(LR_BOTTOM_MARGIN)) {
        // Equal limits have already set the height, so only the top is left to find. It is taken
        // from the actual height, not the scaled edge, and so follows the bottom even while
        // scaling is held at 1: height 600, margin 10 and control height 25 give top 565.
        if (has(LR_MIN_HEIGHT) && has(LR_MAX_HEIGHT) && rule(LR_MIN_HEIGHT) == rule(LR_MAX_HEIGHT)) {
            // A fixed height glued to the bottom edge.
            top = pass.height - rule(LR_BOTTOM_MARGIN) - height;
        } else {
            const int edge = has(LR_BOTTOM_EDGE) ? rule(LR_BOTTOM_EDGE) : pass.refHeight;
            const int y = Trunc((edge - py) * sy);
            height = std::max(0, y - rule(LR_BOTTOM_MARGIN) - top);
            if (has(LR_MAX_HEIGHT) && height > rule(LR_MAX_HEIGHT)) {
                top += height - rule(LR_MAX_HEIGHT);
                height = rule(LR_MAX_HEIGHT);
            }
            if (has(LR_MIN_HEIGHT) && height < rule(LR_MIN_HEIGHT)) {
                top -= rule(LR_MIN_HEIGHT) - height;
                height = rule(LR_MIN_HEIGHT);
            }
        }
    }

    // Aspect ratio.
    if (has(LR_ASPECT) && height > 0 && rule(LR_ASPECT) > 0) {
        // The ratio is width over height, kept as an integer with a decimal exponent: 1333 with
        // exponent 3 is 1.333. One side is reduced to fit: 500 x 300 becomes 399 x 300, and 200 x
        // 300 becomes 200 x 150.
        const double ratio = rule(LR_ASPECT) * std::pow(10.0, -item.nAspectExponent);
        const int w = Trunc(height * ratio);
        if (w < width)
            width = w;
        else if (ratio > 0)
            height = Trunc(width / ratio);
    }

    // Centres.
    if (has(LR_CENTER_X))
        left = Trunc((rule(LR_CENTER_X) - px) * sx) - width / 2;
    // Centring comes last because it needs the final size, including any change made by the aspect
    // ratio; it overrides the position set by earlier rules.
    if (has(LR_CENTER_Y))
        top = Trunc((rule(LR_CENTER_Y) - py) * sy) - height / 2;
    return QRect(left, top, width, height);
}

// One offset moves the whole group, so sizes and gaps stay as recorded. The result has an entry
// for each item in the same order, left empty where the recorded rectangle is empty.
std::vector<std::optional<QRect>> LayoutCentring(const std::vector<LAYOUT_ITEM>& items,
                                                 const std::vector<bool>& isComboBox, const LayoutPass& pass)
{
    std::vector<std::optional<QRect>> out(items.size());
    const bool moveX = pass.scaleFromWidth <= 0 || pass.width > pass.scaleFromWidth;
    const bool moveY = pass.scaleFromHeight <= 0 || pass.height > pass.scaleFromHeight;
    bool any = false;
    int minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT& r = items[i].rect;
        if (r.right - r.left < 1 || r.bottom - r.top < 1)
            continue;
        // A combo box's rectangle includes its drop-down list, which would pull the group's centre
        // upwards, so 21 pixels are counted for the box instead.
        const int bottom = i < isComboBox.size() && isComboBox[i] ? r.top + 21 : r.bottom;
        if (!any) {
            minLeft = r.left;
            minTop = r.top;
            maxRight = r.right;
            maxBottom = bottom;
            any = true;
        } else {
            minLeft = std::min<int>(minLeft, r.left);
            minTop = std::min<int>(minTop, r.top);
            maxRight = std::max<int>(maxRight, r.right);
            maxBottom = std::max(maxBottom, bottom);
        }
    }
    if (!any)
        return out;
    // A group from 10 to 210 in a width of 400 has 200 to spare, so dx is 100, the offset is 90
    // and the group starts at 100. When it does not fit, the offset is -10 and the group starts at
    // 0.
    const int dx = (pass.width - (maxRight - minLeft)) / 2;
    const int dy = (pass.height - (maxBottom - minTop)) / 2;
    const int xOffset = dx > 0 ? dx - minLeft : -minLeft;
    const int yOffset = dy > 0 ? dy - minTop : -minTop;
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT& r = items[i].rect;
        if (r.right - r.left < 1 || r.bottom - r.top < 1)
            continue;
        const int x = r.left - pass.scrollX + (moveX ? xOffset : 0);
        const int y = r.top - pass.scrollY + (moveY ? yOffset : 0);
        // The full recorded height is returned, list included, because Place does the splitting
        // for combo boxes.
        out[i] = QRect(x, y, r.right - r.left, r.bottom - r.top);
    }
    return out;
}

// The profile's "Fixed" value is read once here, so a later change affects only layouts
// constructed afterwards. Non-zero makes OnSize hold the dialog at its first laid-out size.
CDialogLayout::CDialogLayout()
    : m_fixed(GetProfileInt(QStringLiteral("Layout"), QStringLiteral("Fixed"), 0))
{
}

CDialogLayout::~CDialogLayout()
{
    m_items.clear();
}

int CDialogLayout::ComboDropHeight(const QWidget* widget)
{
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    if (!combo)
        return 0;
    return combo->maxVisibleItems() * RowHeight(combo);
}

// The dialog's size at this moment is the basis for all scaling, so call it while the children
// still stand at their design positions. That size is also the scale-from limit.
void CDialogLayout::Init(QWidget* dialog, bool registerChildren)
{
    m_dialog = dialog;
    if (!dialog)
        return;
    m_refWidth = dialog->width();
    m_refHeight = dialog->height();
    m_scaleFromWidth = m_refWidth;
    m_scaleFromHeight = m_refHeight;
    if (registerChildren) {
        // Starting the count again lets the next laid-out size become the remembered one in fixed
        // mode.
        m_sizeEvents = 0;
        for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow())
                AddControl(child);
        }
    }
}

bool CDialogLayout::AddControl(QWidget* control)
{
    return AddControlItem(control, LAYOUT_ITEM{});
}

bool CDialogLayout::AddControlItem(QWidget* control, const LAYOUT_ITEM& item)
{
    if (!m_dialog || !control || NeverLaidOut(control))
        return false;
    const bool combo = qobject_cast<QComboBox*>(control) != nullptr;
    RECT r = item.rect;
    // An item without a usable rectangle takes the control's current one, mapped to dialog
    // coordinates. Only then is the list height added for a combo box; a rectangle passed in is
    // used as it stands.
    if (r.right - r.left < 1 || r.bottom - r.top < 1) {
        QRect g = control->geometry();
        if (control->parentWidget() && control->parentWidget() != m_dialog)
            g.moveTopLeft(control->parentWidget()->mapTo(m_dialog, g.topLeft()));
        r = FromQRect(g);
        if (combo)
            r.bottom += ComboDropHeight(control);
    }
    auto it = m_items.find(control);
    // Registering a control again replaces its rules and rectangle but keeps the closed height
    // from the first time, since the control may have been moved or resized since.
    if (it != m_items.end()) {
        it->second.item.nAspectExponent = item.nAspectExponent;
        it->second.item.dwMask = item.dwMask;
        it->second.item.nRules = item.nRules;
        it->second.item.rect = r;
        return true;
    }
    Entry entry;
    entry.widget = control;
    entry.item = item;
    entry.item.rect = r;
    entry.combo = combo;
    entry.closedHeight = control->height();
    m_items.emplace(control, entry);
    return true;
}

bool CDialogLayout::AddControlFixedHeight(int id)
{
    QWidget* control = GetDlgItem(m_dialog, id);
    if (!control)
        return false;
    RECT r;
    GetDlgItemRect(id, m_dialog, r);
    LAYOUT_ITEM item;
    // Equal minimum and maximum pin the height, while position and width still scale with the
    // dialog.
    item.SetRule(LR_MIN_HEIGHT, r.bottom - r.top);
    item.SetRule(LR_MAX_HEIGHT, r.bottom - r.top);
    item.SetRect(r);
    return AddControlItem(control, item);
}

bool CDialogLayout::RemoveControl(QWidget* control)
{
    return m_items.erase(control) > 0;
}

// The pointer leads into the stored entry, so it must not be used after that control is removed.
const LAYOUT_ITEM* CDialogLayout::Item(QWidget* control) const
{
    auto it = m_items.find(control);
    return it == m_items.end() ? nullptr : &it->second.item;
}

void CDialogLayout::OnSize(UINT sizeType, int cx, int cy)
{
    QWidget* dialog = m_dialog;
    if (!dialog)
        return;
    if ((sizeType == SIZE_RESTORED || sizeType == SIZE_MAXIMIZED) && cx > 0 && cy > 0) {
        // Fixed mode lets the first counted size through, since that is the one to remember; later
        // sizes skip the layout and are undone.
        if (m_fixed && m_sizeEvents != 0) {
            if (dialog->size() != m_rememberedSize) {
                // Snap back after the window system has finished this resize.
                QPointer<QWidget> guard = dialog;
                // The size is copied because the timer fires later, when this layout object may no
                // longer exist.
                const QSize size = m_rememberedSize;
                QTimer::singleShot(0, dialog, [guard, size] {
                    if (guard && guard->size() != size)
                        guard->resize(size);
                });
            }
            return;
        }
        // The last sizes change only when a pass runs, so small steps add up: with a threshold of
        // 5 and a last width of 400, 404 is skipped and 406 is laid out. An unchanged size passes
        // too, which lets a caller force a fresh layout.
        const bool changedEnough = std::abs(cx - m_lastWidth) > m_nThreshold ||
                                   std::abs(cy - m_lastHeight) > m_nThreshold ||
                                   (cx == m_lastWidth && cy == m_lastHeight);
        if (m_nThreshold <= 1 || changedEnough) {
            Layout(cx, cy);
            m_lastWidth = cx;
            m_lastHeight = cy;
        }
        // Sizes that arrive before any control is registered are not counted, so they cannot
        // become the remembered size.
        if (!m_items.empty()) {
            if (m_sizeEvents == 0)
                m_rememberedSize = QSize(cx, cy);
            ++m_sizeEvents;
        }
    }
    dialog->update();
}

void CDialogLayout::Place(Entry& entry, const QRect& r)
{
    QWidget* w = entry.widget;
    if (!w)
        return;
    QRect target = r;
    // This reverses the mapping done at registration, since setGeometry expects coordinates of the
    // widget's direct parent.
    if (w->parentWidget() && w->parentWidget() != m_dialog)
        target.moveTopLeft(w->parentWidget()->mapFrom(m_dialog.data(), target.topLeft()));
    if (entry.combo) {
        // The rectangle holds the box and its list: the box keeps its own height and the list
        // gets the rest.
        auto* combo = static_cast<QComboBox*>(w);
        // A target of 221 with a closed height of 21 and rows of 20 shows 10 items; a part row is
        // dropped and at least one row remains.
        const int closed = std::max(1, entry.closedHeight);
        combo->setMaxVisibleItems(std::max(1, (target.height() - closed) / RowHeight(combo)));
        target.setHeight(closed);
    }
    w->setGeometry(target);
}

void CDialogLayout::Layout(int width, int height)
{
    if (m_items.empty() || !m_dialog || m_refWidth <= 0 || m_refHeight <= 0)
        return;
    LayoutPass pass;
    pass.refWidth = m_refWidth;
    pass.refHeight = m_refHeight;
    pass.scaleFromWidth = m_scaleFromWidth;
    pass.scaleFromHeight = m_scaleFromHeight;
    pass.width = width;
    pass.height = height;
    // The scroll position is read once per pass, so all controls are shifted by the same amount.
    if (m_scrollSource) {
        const QPoint p = m_scrollSource();
        pass.scrollX = p.x();
        pass.scrollY = p.y();
    }
    // Centring needs the bounds of the whole group, so the items are copied into parallel vectors
    // first. The entry pointers hold because the map is not changed during the pass, and index i
    // means the same control in each vector.
    if (m_nPassMode == 1) {
        std::vector<LAYOUT_ITEM> items;
        std::vector<bool> combos;
        std::vector<Entry*> entries;
        for (auto& [key, entry] : m_items) {
            items.push_back(entry.item);
            combos.push_back(entry.combo);
            entries.push_back(&entry);
        }
        const auto rects = LayoutCentring(items, combos, pass);
        for (size_t i = 0; i < rects.size(); ++i) {
            if (rects[i])
                Place(*entries[i], *rects[i]);
        }
        return;
    }
    // Here each control depends only on its own rules and the pass, so it can be placed as soon as
    // it is computed.
    for (auto& [key, entry] : m_items) {
        if (const auto r = LayoutProportional(entry.item, pass))
            Place(entry, *r);
    }
}
