#pragma once
// The chart's undo stack: every entry is a value holding the state recorded before a change
// (window place, limits, a copy of the net, a curve's filter, pen or points, a curve copy, an
// index, an annotation copy), so nothing is shared with the chart and nothing is freed by
// hand. The stack works on a chart through UndoTarget, so that it can be driven without a
// window.
//
// Order of entries: m_nUndoPos of the chart (CGraphCore) is the entry the next undo applies
// (-1: none). Applying an entry replaces it by its inverse (the state it replaced) and moves
// m_nUndoPos down by one, so the inverses stay above m_nUndoPos and a later push followed by a
// chain of undos reaches them again (an undo can then redo).
//
// The stack holds at most kMaxEntries entries: a push onto a full stack drops the oldest entry
// and m_nUndoPos follows. Nothing is recorded while an entry is being applied (moving the window
// back would otherwise record a new entry and make the next undo bounce).
//
// Threads: the user-interface thread of the chart.

#include "chart/Annotations.h"
#include "chart/Curve.h"
#include "chart/GraphNet.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

class CGraphCore;

// Kinds of entries; kind 4 carries a sub-kind (5 filter, 6 look, 7 points) in its record.
enum : int {
    UNDO_SIZE = 0,
    UNDO_MOVE = 1,
    UNDO_LIMITS = 2,
    UNDO_NET = 3,
    UNDO_CURVE = 4,
    UNDO_CURVE_FILTER = 5,
    UNDO_CURVE_LOOK = 6,
    UNDO_CURVE_POINTS_KIND = 7,
    UNDO_CURVE_ADDED = 8,
    UNDO_CURVE_REMOVED = 9,
    UNDO_OBJECT_ADDED = 10,
    UNDO_OBJECT_INDEX = 11,
    UNDO_OBJECT_REMOVED = 12,
};

// Kinds 0 and 1: the parent's client rectangle and the chart's rectangle in the parent.
struct UNDO_WINDOW_STATE {
    RECT parentClient;
    RECT window;
};

// Kind 2: the net's main limits and the axis crossings.
struct UNDO_LIMITS_STATE {
    GRAPH_LIMITS limits;
    double crossX = 0;
    double crossY = 0;
};

// The raw points and the per-point colours of one curve.
struct UNDO_CURVE_POINTS {
    int index = 0;
    std::vector<CURVE_POINT> points;
    std::vector<std::int32_t> colours;
};

// Kind 4. Sub-kind 7 may hold several curves: a command that changes the points of many
// curves records all of them in one entry, and one undo restores all of them.
struct UNDO_CURVE_STATE {
    std::int32_t filterType = 0;
    std::int32_t filterWindow = 1;
    double filterThreshold = 0;
    LOGPEN pen;
    std::vector<UNDO_CURVE_POINTS> pointSets;
    std::int32_t subKind = UNDO_CURVE_FILTER;
    std::int32_t curveIndex = 0;
};

// Kinds 8 and 11: an index.
struct UNDO_INDEX {
    int index = 0;
};

// Kind 9: a curve and the index it had.
struct UNDO_CURVE_COPY {
    CCurve curve;
    int index = 0;
};

// Kinds 10 and 12: an annotation (found again by its id) and its index.
struct UNDO_DRAWOBJECT {
    GRAPH_DRAWOBJECT object;
    int index = 0;
};

using UndoData = std::variant<UNDO_WINDOW_STATE, UNDO_LIMITS_STATE, CGraphNet, UNDO_CURVE_STATE, UNDO_INDEX,
                              UNDO_CURVE_COPY, UNDO_DRAWOBJECT>;

struct GRAPH_UNDO_ENTRY {
    int kind = UNDO_LIMITS;
    UndoData data;
};

// What the stack needs of a chart.
class UndoTarget {
public:
    virtual ~UndoTarget() = default;
    virtual CGraphCore& UndoCore() = 0;
    virtual std::vector<GRAPH_DRAWOBJECT>& UndoDrawObjects() = 0;
    // The parent's client rectangle and the chart's rectangle in it; false without a window.
    virtual bool UndoWindowRects(RECT& parentClient, RECT& window) const;
    virtual void UndoMoveWindow(const RECT& window);
    // The data table shows its curve again (after points changed).
    virtual void UndoRefreshDataWnd();
};

class CGraphUndoStack {
public:
    static constexpr std::size_t kMaxEntries = 100;

    // Records the state a kind (0 to 3, 5 to 7, 9, 10, 12) describes; returns the index of the
    // new entry, or -1 when nothing was recorded (an unknown kind, no current curve, no
    // annotation, an undo being applied).
    int PushUndo(UndoTarget& target, int kind);
    // One points entry (kind 4, sub-kind 7) for the curves of those indexes; -1 for none.
    int PushCurvesPoints(UndoTarget& target, const std::vector<int>& curveIndexes);
    // Applies the entry at m_nUndoPos (nothing at -1).
    void OnUndo(UndoTarget& target);

    const std::vector<GRAPH_UNDO_ENTRY>& Entries() const { return m_undo; }
    bool IsApplying() const { return m_bApplying; }
    void Clear(UndoTarget& target);

private:
    int Append(UndoTarget& target, GRAPH_UNDO_ENTRY&& entry);
    // Applies one entry and returns whether it produced an inverse (written to inverse).
    bool Undo(UndoTarget& target, GRAPH_UNDO_ENTRY& entry, GRAPH_UNDO_ENTRY& inverse);

    std::vector<GRAPH_UNDO_ENTRY> m_undo;
    bool m_bApplying = false;
};
