#pragma once
// The commands of the chart's context menus (menu 139) and the state they keep per chart: the
// undo stack and the annotations. ChartEditState is a child object of its chart, made on first
// use and destroyed with it, so the chart window needs no members for it.
//
// RunChartMenuCommand is reached from the chart's one dispatch by id (CGraph's command
// handling hands every id it does not handle itself to the dialog seam, whose implementation
// calls this). PrepareChartPopup sets the texts that depend on the chart's state, inserts and
// removes items, before a popup is shown. The dialogs are run through RunChartDialog, the boxes
// through ChartMessageBox (ChartDialogs.h).
//
// Threads: the user-interface thread of the chart.

#include "chart/Annotations.h"
#include "chart/GraphCommandRules.h"
#include "chart/UndoStack.h"

#include <QObject>
#include <QPointer>

#include <vector>

class CGraph;
class QMenu;

class ChartEditState : public QObject, public UndoTarget {
    Q_OBJECT
public:
    // The state of a chart, made on first use.
    static ChartEditState& Of(CGraph& graph);
    // The state if the chart has one yet (a paint makes none).
    static ChartEditState* Find(const CGraph& graph);

    CGraphUndoStack undo;
    std::vector<GRAPH_DRAWOBJECT> drawObjects;

    int PushUndo(int kind) { return undo.PushUndo(*this, kind); }
    void OnUndo() { undo.OnUndo(*this); }
    // Every annotation goes.
    void ClearDrawObjects() { drawObjects.clear(); }

    CGraphCore& UndoCore() override;
    std::vector<GRAPH_DRAWOBJECT>& UndoDrawObjects() override { return drawObjects; }
    bool UndoWindowRects(RECT& parentClient, RECT& window) const override;
    void UndoMoveWindow(const RECT& window) override;
    void UndoRefreshDataWnd() override;

private:
    explicit ChartEditState(CGraph& graph);
    CGraph& m_graph;
};

// When the data window is visible, it shows the chart's current curve again.
void RefreshChartDataWnd(CGraph& graph);

// Runs a command of menu 139 on the chart; false for an id this file does not handle.
bool RunChartMenuCommand(CGraph& graph, unsigned id);

// What the popups' texts depend on beyond the chart's own members.
struct ChartPopupState {
    MarkerPlaces markers;          // the main and extra markers relative to the current curve
    bool legendVisible = false;
    bool markerLinesShown = false;  // main or extra marker line or level 1 shown
};

// Sets the run-time texts of a popup of menu 139 built into menu (each action's data is its
// command id) and inserts or removes the items the chart's state asks for.
void PrepareChartPopup(QMenu& menu, int popup, CGraph& graph, const ChartPopupState& state);
