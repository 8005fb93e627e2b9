#pragma once
// CDialogLayout moves and resizes the child controls of a resizable dialog when its size
// changes. Each registered control has a LAYOUT_ITEM: its reference rectangle (where it stood
// at the reference size) and optional rules. On every size event the manager either scales the
// reference rectangles by the ratio of the new client size to the reference size and applies
// each control's rules (the proportional pass), or moves the whole group to the middle of the
// dialog without resizing (the centring pass). Both take the dialog's scroll positions into
// account, so a dialog smaller than its content can scroll (CScrollHelper) while the layout
// holds. The profile switch "Layout"/"Fixed" freezes every managed dialog at its first size.
//
// The passes are free functions below, so they can be checked without widgets.
//
// Threads: user-interface thread only. The manager keeps guarded pointers to its controls: a
// control destroyed while registered is skipped.

#include "platform/WinTypes.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QWidget;

constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// The size type of a window's current state, for OnSize.
UINT SizeTypeOf(const QWidget* window);

enum LayoutRule : int {
    LR_MIN_WIDTH = 0,
    LR_MAX_WIDTH,
    LR_MIN_HEIGHT,
    LR_MAX_HEIGHT,
    LR_ASPECT,
    LR_MIN_LEFT,
    LR_MAX_LEFT,
    LR_MIN_TOP,
    LR_MAX_TOP,
    LR_FIXED_LEFT,
    LR_FIXED_TOP,
    LR_RIGHT_MARGIN,
    LR_BOTTOM_MARGIN,
    LR_LEFT_ORIGIN,
    LR_TOP_ORIGIN,
    LR_RIGHT_EDGE,
    LR_BOTTOM_EDGE,
    LR_CENTER_X,
    LR_CENTER_Y,
    LR_COUNT
};

struct LAYOUT_ITEM {
    int nAspectExponent = 3;   // the aspect value is multiplied by 10^-exponent
    DWORD dwMask = 0;          // bit i: rule i present
    std::array<int, LR_COUNT> nRules{};
    RECT rect;                 // reference rectangle in client coordinates at scroll position 0

    // False (nothing changed) for an index outside 0 to 18.
    bool SetRule(int index, int value);
    bool HasRule(int index) const { return index >= 0 && index < LR_COUNT && (dwMask & (1u << index)); }
    void SetRect(const RECT& r) { rect = r; }
};

// What one pass works with.
struct LayoutPass {
    int refWidth = 0;      // reference client size
    int refHeight = 0;
    int scaleFromWidth = 0;   // scaling in a direction only while the new size is greater
    int scaleFromHeight = 0;
    int width = 0;         // new client size
    int height = 0;
    int scrollX = 0;       // the dialog's scroll positions
    int scrollY = 0;
};

// The proportional pass for one control: its new rectangle, or nothing when its reference
// rectangle is narrower or lower than 1.
std::optional<QRect> LayoutProportional(const LAYOUT_ITEM& item, const LayoutPass& pass);
// The centring pass for a group: every control keeps its reference size; a combo box counts
// with its top + 21 instead of its bottom for the group's extent. Rectangles in input order;
// nothing for degenerate ones.
std::vector<std::optional<QRect>> LayoutCentring(const std::vector<LAYOUT_ITEM>& items,
                                                 const std::vector<bool>& isComboBox, const LayoutPass& pass);

class CDialogLayout {
public:
    CDialogLayout();   // reads "Layout"/"Fixed"
    ~CDialogLayout();
    CDialogLayout(const CDialogLayout&) = delete;
    CDialogLayout& operator=(const CDialogLayout&) = delete;

    // Takes the dialog's client size as the reference; with registerChildren registers every
    // existing direct child with a default item.
    void Init(QWidget* dialog, bool registerChildren);
    bool AddControl(QWidget* control);
    // False before Init, for a null control and for decorations titled "CGroupLine" (and the
    // scroll helper's bars). The reference rectangle is the item's when it is not empty, else
    // the control's current one (a combo box's extended by its drop-down list's height). A
    // registered control gets the item's rules over its own.
    bool AddControlItem(QWidget* control, const LAYOUT_ITEM& item);
    // Registers the control with that id with its current height as minimum and maximum.
    bool AddControlFixedHeight(int id);
    bool RemoveControl(QWidget* control);
    // The dialog's resize handler calls it with the size type (SizeTypeOf) and client size.
    void OnSize(UINT sizeType, int cx, int cy);

    // Where the dialog's scroll positions come from (a CScrollHelper); (0, 0) without one.
    void SetScrollPositionSource(std::function<QPoint()> source) { m_scrollSource = std::move(source); }

    const LAYOUT_ITEM* Item(QWidget* control) const;
    bool IsFixed() const { return m_fixed != 0; }
    int RegisteredCount() const { return int(m_items.size()); }

    int m_nPassMode = 0;     // 1: centring pass; anything else: proportional
    int m_nThreshold = 0;    // re-layout only for size changes beyond it (0 or 1: always)

    // The height a combo box's drop-down list adds to its reference rectangle.
    static int ComboDropHeight(const QWidget* combo);

private:
    struct Entry {
        QPointer<QWidget> widget;
        LAYOUT_ITEM item;
        bool combo = false;
        int closedHeight = 0;
    };
    void Layout(int width, int height);
    void Place(Entry& entry, const QRect& r);

    QPointer<QWidget> m_dialog;
    int m_refWidth = 0;
    int m_refHeight = 0;
    int m_scaleFromWidth = 0;
    int m_scaleFromHeight = 0;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    QSize m_rememberedSize;
    int m_sizeEvents = 0;
    int m_fixed = 0;
    std::map<QWidget*, Entry> m_items;
    std::function<QPoint()> m_scrollSource;
};
