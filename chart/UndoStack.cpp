/*
 * Records chart state and later puts it back, one entry per undo. PushUndo and PushCurvesPoints
 * copy the state through UndoTarget and hand it to Append, which makes the new entry the next one
 * to be undone. OnUndo passes the entry at m_nUndoPos to Undo, which writes its content to the
 * chart and may return an opposite entry for the same slot. The kind decides which variant member
 * std::get reads, so kind and data must be set as a matching pair. Callers record before they
 * change the chart, except for an added annotation, which must already be in the list.
 */
#include "chart/UndoStack.h"

#include "chart/GraphCore.h"

#include <algorithm>
#include <utility>

namespace {

// Restores a guard flag when a scope ends, also on an early return.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    // Clears the flag instead of putting its former value back, so two scopes on one flag must not
    // overlap.
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

UNDO_CURVE_POINTS CapturePoints(const CCurve& curve, int index)
{
    return UNDO_CURVE_POINTS{index, curve.m_Points, curve.m_PointColours};
}

// Fills only the fields that the sub-kind restores; the others keep their defaults. A sub-kind
// other than filter or look is taken as points.
UNDO_CURVE_STATE CaptureCurve(const CCurve& curve, int index, int subKind)
{
    UNDO_CURVE_STATE state;
    state.subKind = subKind;
    state.curveIndex = index;
    if (subKind == UNDO_CURVE_FILTER) {
        state.filterType = curve.m_nFilterType;
        state.filterWindow = curve.m_nFilterWindow;
        state.filterThreshold = curve.m_dFilterThreshold;
    } else if (subKind == UNDO_CURVE_LOOK) {
        state.pen = curve.m_Pen;
    } else {
        state.pointSets.push_back(CapturePoints(curve, index));
    }
    return state;
}

// On a chart without curves m_nCurCurve can still be 0; 0 < 0 fails here, so callers need no
// separate test for an empty chart.
bool ValidIndex(const CGraphCore& core, int index)
{
    return index >= 0 && std::size_t(index) < core.m_curves.size();
}

}   // namespace

// The default for a target without a window: Undo then drops a size or move entry and moves
// nothing.
bool UndoTarget::UndoWindowRects(RECT&, RECT&) const
{
    return false;
}

void UndoTarget::UndoMoveWindow(const RECT&) {}

void UndoTarget::UndoRefreshDataWnd() {}

int CGraphUndoStack::Append(UndoTarget& target, GRAPH_UNDO_ENTRY&& entry)
{
    CGraphCore& core = target.UndoCore();
    // Dropping the oldest entry first keeps the stack at its limit: of 100 entries 99 remain, the
    // new one makes 100 and m_nUndoPos becomes 99.
    if (m_undo.size() >= kMaxEntries)
        m_undo.erase(m_undo.begin());
    m_undo.push_back(std::move(entry));
    // Entries above the old position are kept, not cut off. With A, B', C' and position 0, pushing
    // D gives position 3, and the next undos reach D, C' and B' in turn.
    core.m_nUndoPos = int(m_undo.size()) - 1;
    return core.m_nUndoPos;
}

int CGraphUndoStack::PushUndo(UndoTarget& target, int kind)
{
    // This also keeps m_undo from growing while Undo works on a reference to one of its entries.
    if (m_bApplying)
        return -1;
    CGraphCore& core = target.UndoCore();
    const int current = core.m_nCurCurve;
    switch (kind) {
    case UNDO_SIZE:
    case UNDO_MOVE: {
        UNDO_WINDOW_STATE state;
        target.UndoWindowRects(state.parentClient, state.window);
        return Append(target, GRAPH_UNDO_ENTRY{kind, state});
    }
    case UNDO_LIMITS:
        return Append(target, GRAPH_UNDO_ENTRY{
                                  kind, UNDO_LIMITS_STATE{core.m_net.m_Limits, core.m_net.m_dCrossX, core.m_net.m_dCrossY}});
    case UNDO_NET:
        return Append(target, GRAPH_UNDO_ENTRY{kind, CGraphNet(core.m_net)});
    case UNDO_CURVE_FILTER:
    case UNDO_CURVE_LOOK:
    case UNDO_CURVE_POINTS_KIND:
        if (!ValidIndex(core, current))
            return -1;
        // Stored under kind UNDO_CURVE with the requested kind as sub-kind, because Undo handles
        // all three in one case.
        return Append(target, GRAPH_UNDO_ENTRY{UNDO_CURVE, CaptureCurve(core.m_curves[current], current, kind)});
    case UNDO_CURVE_REMOVED:
        if (!ValidIndex(core, current))
            return -1;
        return Append(target, GRAPH_UNDO_ENTRY{kind, UNDO_CURVE_COPY{core.m_curves[current], current}});
    case UNDO_OBJECT_ADDED: {
        auto& objects = target.UndoDrawObjects();
        // The new annotation is taken to be the last in the list, so this kind must be pushed
        // after it was appended.
        if (objects.empty())
            return -1;
        core.m_bDrawingObject = 0;
        return Append(target, GRAPH_UNDO_ENTRY{kind, UNDO_DRAWOBJECT{objects.back(), int(objects.size()) - 1}});
    }
    case UNDO_OBJECT_REMOVED: {
        auto& objects = target.UndoDrawObjects();
        // One call records one annotation, the first selected one, and must come before its
        // removal.
        const auto it = std::find_if(objects.begin(), objects.end(), [](const GRAPH_DRAWOBJECT& o) { return o.selected; });
        if (it == objects.end())
            return -1;
        return Append(target, GRAPH_UNDO_ENTRY{kind, UNDO_DRAWOBJECT{*it, int(it - objects.begin())}});
    }
    // UNDO_CURVE_ADDED and UNDO_OBJECT_INDEX end here too: Undo creates them as the opposites of
    // the two removal kinds.
    default:
        return -1;
    }
}

int CGraphUndoStack::PushCurvesPoints(UndoTarget& target, const std::vector<int>& curveIndexes)
{
    if (m_bApplying)
        return -1;
    CGraphCore& core = target.UndoCore();
    UNDO_CURVE_STATE state;
    state.subKind = UNDO_CURVE_POINTS_KIND;
    state.curveIndex = core.m_nCurCurve;
    // Indexes without a curve are skipped: {0, 7} on a chart of three curves records curve 0 only.
    for (int index : curveIndexes) {
        if (ValidIndex(core, index))
            state.pointSets.push_back(CapturePoints(core.m_curves[index], index));
    }
    if (state.pointSets.empty())
        return -1;
    return Append(target, GRAPH_UNDO_ENTRY{UNDO_CURVE, std::move(state)});
}

void CGraphUndoStack::OnUndo(UndoTarget& target)
{
    CGraphCore& core = target.UndoCore();
    const int pos = core.m_nUndoPos;
    // A position outside the stack means nothing to undo; resetting it to -1 keeps the index used
    // below in range.
    if (pos < 0 || std::size_t(pos) >= m_undo.size()) {
        core.m_nUndoPos = -1;
        return;
    }
    // Held outside m_undo until Undo has returned, since a push_back during the call could
    // relocate the entries and leave its entry reference dangling.
    GRAPH_UNDO_ENTRY inverse;
    bool hasInverse = false;
    {
        FlagScope applying(m_bApplying);
        hasInverse = Undo(target, m_undo[pos], inverse);
    }
    if (hasInverse)
        m_undo.push_back(std::move(inverse));
    // Fills the used slot from the back. With an opposite, A, B, C at position 1 becomes A, B, C,
    // B' and then A, B', C. Without one, C moves into the slot and A, C remain. When the used
    // entry is itself the last, it is only popped, which avoids a move onto itself.
    if (std::size_t(pos) + 1 < m_undo.size())
        m_undo[pos] = std::move(m_undo.back());
    m_undo.pop_back();
    core.m_nUndoPos = pos - 1;
}

void CGraphUndoStack::Clear(UndoTarget& target)
{
    m_undo.clear();
    target.UndoCore().m_nUndoPos = -1;
}

bool CGraphUndoStack::Undo(UndoTarget& target, GRAPH_UNDO_ENTRY& entry, GRAPH_UNDO_ENTRY& inverse)
{
    CGraphCore& core = target.UndoCore();
    auto& objects = target.UndoDrawObjects();
    switch (entry.kind) {
    case UNDO_SIZE:
    case UNDO_MOVE: {
        const auto& saved = std::get<UNDO_WINDOW_STATE>(entry.data);
        RECT parent, window;
        if (!target.UndoWindowRects(parent, window))
            return false;
        RECT r = saved.window;
        // A parent that was minimised has no size to scale by: the rectangle goes back as saved.
        if (saved.parentClient.Width() > 0 && saved.parentClient.Height() > 0) {
            // Keeps the chart's share of a parent that was resized since: saved edges 100 and 500
            // in a parent 800 wide become 200 and 1000 when it is now 1600 wide. The casts cut off
            // fractions.
            const double fx = double(parent.Width()) / saved.parentClient.Width();
            const double fy = double(parent.Height()) / saved.parentClient.Height();
            r = RECT{LONG(r.left * fx), LONG(r.top * fy), LONG(r.right * fx), LONG(r.bottom * fy)};
        }
        target.UndoMoveWindow(r);
        // No opposite entry, so OnUndo removes this one and the move cannot be redone from the
        // stack.
        return false;
    }
    case UNDO_LIMITS: {
        const auto saved = std::get<UNDO_LIMITS_STATE>(entry.data);
        // Taken before the net is overwritten; afterwards the limits to return to would be lost.
        inverse = GRAPH_UNDO_ENTRY{UNDO_LIMITS, UNDO_LIMITS_STATE{core.m_net.m_Limits, core.m_net.m_dCrossX,
                                                                  core.m_net.m_dCrossY}};
        core.m_net.m_Limits = saved.limits;
        core.m_net.m_dCrossX = saved.crossX;
        core.m_net.m_dCrossY = saved.crossY;
        // Curves with limits of their own keep them; the others follow the net. This precedes the
        // notifications, so receivers find net and curves in agreement.
        for (CCurve& curve : core.m_curves) {
            if (!curve.m_bOwnLimits)
                curve.SetLimits(saved.limits);
        }
        core.Notify(GN_LIMITSCHANGED);
        core.Notify(GN_CURVESCHANGED);
        core.Relayout();
        return true;
    }
    case UNDO_NET: {
        inverse = GRAPH_UNDO_ENTRY{UNDO_NET, CGraphNet(core.m_net)};
        core.m_net = std::get<CGraphNet>(entry.data);
        core.Relayout();
        return true;
    }
    case UNDO_CURVE: {
        auto& saved = std::get<UNDO_CURVE_STATE>(entry.data);
        UNDO_CURVE_STATE now;
        now.subKind = saved.subKind;
        now.curveIndex = saved.curveIndex;
        if (saved.subKind == UNDO_CURVE_POINTS_KIND) {
            for (UNDO_CURVE_POINTS& set : saved.pointSets) {
                // A set whose index no longer has a curve is skipped and left out of the opposite
                // entry as well.
                if (!ValidIndex(core, set.index))
                    continue;
                CCurve& curve = core.m_curves[set.index];
                // The current vectors are swapped into the opposite entry and the saved ones moved
                // into the curve, so no points are copied. The entry is left without its points,
                // which is harmless because OnUndo discards it.
                now.pointSets.push_back(UNDO_CURVE_POINTS{set.index, {}, {}});
                std::swap(now.pointSets.back().points, curve.m_Points);
                std::swap(now.pointSets.back().colours, curve.m_PointColours);
                curve.m_Points = std::move(set.points);
                curve.m_PointColours = std::move(set.colours);
                // Must follow both moves, so that the filter works on the restored points.
                curve.ApplyFilter();
                curve.m_bModified = 1;
            }
            core.Relayout();
        } else if (ValidIndex(core, saved.curveIndex)) {
            CCurve& curve = core.m_curves[saved.curveIndex];
            now = CaptureCurve(curve, saved.curveIndex, saved.subKind);
            if (saved.subKind == UNDO_CURVE_LOOK) {
                // A pen does not affect the layout, so the shared Redraw below is enough here.
                curve.m_Pen = saved.pen;
            } else {
                curve.m_nFilterType = saved.filterType;
                curve.m_nFilterWindow = saved.filterWindow;
                curve.m_dFilterThreshold = saved.filterThreshold;
                curve.ApplyFilter();
                core.Relayout();
            }
        }
        core.Redraw();
        target.UndoRefreshDataWnd();
        inverse = GRAPH_UNDO_ENTRY{UNDO_CURVE, std::move(now)};
        return true;
    }
    case UNDO_CURVE_ADDED: {
        const int index = std::get<UNDO_INDEX>(entry.data).index;
        if (!ValidIndex(core, index))
            return false;
        inverse = GRAPH_UNDO_ENTRY{UNDO_CURVE_REMOVED, UNDO_CURVE_COPY{core.m_curves[index], index}};
        // Sent before the erase, while the pointer still refers to the curve being removed.
        core.Notify(GN_CURVEDELETING, &core.m_curves[index]);
        core.m_curves.erase(core.m_curves.begin() + index);
        // Keeps the current index in range: with three curves and current index 2, removing one
        // gives 1; removing the only curve gives 0.
        if (core.m_nCurCurve >= int(core.m_curves.size()))
            core.m_nCurCurve = std::max(0, int(core.m_curves.size()) - 1);
        core.Redraw();
        return true;
    }
    case UNDO_CURVE_REMOVED: {
        auto& saved = std::get<UNDO_CURVE_COPY>(entry.data);
        // The list may have become shorter since: a curve saved at index 4 goes to index 2, the
        // end, when two curves are left.
        const int index = std::clamp(saved.index, 0, int(core.m_curves.size()));
        core.m_curves.insert(core.m_curves.begin() + index, std::move(saved.curve));
        inverse = GRAPH_UNDO_ENTRY{UNDO_CURVE_ADDED, UNDO_INDEX{index}};
        // The address is taken after the insert, which can move the curves in memory.
        core.Notify(GN_CURVEADDED, &core.m_curves[index]);
        core.Redraw();
        return true;
    }
    case UNDO_OBJECT_ADDED: {
        const auto& saved = std::get<UNDO_DRAWOBJECT>(entry.data);
        inverse = GRAPH_UNDO_ENTRY{UNDO_OBJECT_ADDED, saved};
        // This kind is its own opposite and works as a toggle: if the last annotation has the
        // saved id it is removed, otherwise the saved copy is appended.
        if (!objects.empty() && objects.back().id == saved.object.id)
            objects.pop_back();
        else
            objects.push_back(saved.object);
        core.RefreshFromCache();
        return true;
    }
    case UNDO_OBJECT_INDEX: {
        const int index = std::get<UNDO_INDEX>(entry.data).index;
        if (index < 0 || std::size_t(index) >= objects.size())
            return false;
        // The annotation is copied as it is now, before the erase, so a later undo brings back its
        // latest state.
        inverse = GRAPH_UNDO_ENTRY{UNDO_OBJECT_REMOVED, UNDO_DRAWOBJECT{objects[index], index}};
        objects.erase(objects.begin() + index);
        core.RefreshFromCache();
        return true;
    }
    case UNDO_OBJECT_REMOVED: {
        auto& saved = std::get<UNDO_DRAWOBJECT>(entry.data);
        // Clamped like a curve's index, so a list that has become shorter gets the annotation at
        // its end.
        const int index = std::clamp(saved.index, 0, int(objects.size()));
        objects.insert(objects.begin() + index, saved.object);
        inverse = GRAPH_UNDO_ENTRY{UNDO_OBJECT_INDEX, UNDO_INDEX{index}};
        core.RefreshFromCache();
        return true;
    }
    default:
        return false;
    }
}
