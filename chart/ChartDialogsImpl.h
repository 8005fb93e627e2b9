#pragma once
// The chart's dialog seam (ChartDialogSeam.h) answered by the real dialogs, commands, undo
// stack and annotations of this folder. A chart gets it with
//   graph->SetDialogSeam(MakeChartDialogs());
// (the stand-in that records requests stays the default for tests of the mouse handling).
//
// Threads: the user-interface thread of the chart.

#include "chart/ChartDialogSeam.h"

#include <memory>

class CChartDialogs : public IChartDialogs {
public:
    void RecordUndo(CGraph& graph, int kind, int curve) override;
    bool CurveSettings(CGraph& graph, int curve) override;
    bool NetSettings(CGraph& graph, int axis) override;
    bool InputName(CGraph& graph, const QString& caption, QString& text) override;
    bool MarkerPosition(CGraph& graph, CMarker& marker, CMarker* other) override;
    bool SelectPointType(CGraph& graph) override;
    bool ChooseFont(QWidget* parent, LOGFONTA& font) override;
    // Steps after the chart's own checks: the curve, axis, titles or graph popup by what lies
    // at point, its run-time texts, and the chosen command through the chart's dispatch.
    void ContextMenu(CGraph& graph, const POINT& point) override;
    // 32776 and 32841 (the marker commands) here, every other id of menu 139 by RunChartMenuCommand.
    bool Command(CGraph& graph, unsigned id) override;
    void RefreshDataWnd(CGraph& graph) override;
    bool AnnotationPress(CGraph& graph, const POINT& point) override;
    bool AnnotationTool(CGraph& graph, int tool, const POINT& point) override;
    void AnnotationDrag(CGraph& graph, const POINT& point, bool release) override;
    bool AnnotationDblClick(CGraph& graph, const POINT& point) override;
    bool AnnotationDelete(CGraph& graph) override;
    void PaintOverlay(CGraph& graph, ChartCanvas& dc) override;

private:
    void OnSetMarker(CGraph& graph);
    POINT m_ptDrag{};
    POINT m_ptStart{};
    int m_nDragged = -1;   // index of the annotation being drawn or moved
    bool m_bNew = false;
};

std::unique_ptr<IChartDialogs> MakeChartDialogs();
