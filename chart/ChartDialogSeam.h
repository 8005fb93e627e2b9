#pragma once
// The seam between the chart's mouse, keyboard and small windows and the dialogs, commands,
// annotations and undo that live in their own files of the chart: the handlers ask for a
// dialog or a command here, never by a direct call. CGraph owns one seam (SetDialogSeam); by
// default it is the real one (MakeChartDialogs). RecordingChartDialogs is the tests' seam: it
// records every request and answers with preset results.
//
// Threads: the user-interface thread of the chart.

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class CGraph;
class ChartCanvas;
class CMarker;
class QWidget;

class IChartDialogs {
public:
    virtual ~IChartDialogs() = default;

    // An undo entry of kind for the chart, recorded before the change it undoes (1 a window
    // move, 2 limits, 7 the points of a curve, 10 an annotation added, 12 one removed); curve
    // -1 for the current curve.
    virtual void RecordUndo(CGraph& graph, int kind, int curve) = 0;
    // The curve settings dialog for curve (the current curve); true on OK.
    virtual bool CurveSettings(CGraph& graph, int curve) = 0;
    // The net settings dialog opened on the page of axis (0 X, 1 Y); true on OK.
    virtual bool NetSettings(CGraph& graph, int axis) = 0;
    // The one-line input dialog with caption; text in and out; true on OK.
    virtual bool InputName(CGraph& graph, const QString& caption, QString& text) = 0;
    // The marker position dialog for marker (other: the other marker when it is visible);
    // true on OK, false on Cancel.
    virtual bool MarkerPosition(CGraph& graph, CMarker& marker, CMarker* other) = 0;
    // The point-type dialog on the chart; true on OK.
    virtual bool SelectPointType(CGraph& graph) = 0;
    // The font dialog starting from font; true and the chosen font on OK.
    virtual bool ChooseFont(QWidget* parent, LOGFONTA& font) = 0;
    // The context menu of a right-button release at point (client coordinates).
    virtual void ContextMenu(CGraph& graph, const POINT& point) = 0;
    // A chart command the chart's own dispatch does not handle; true when handled.
    virtual bool Command(CGraph& graph, unsigned id) = 0;
    // The curve data window, when it is shown, shows the current curve again.
    virtual void RefreshDataWnd(CGraph& graph) = 0;

    // ---- Annotations: true when the annotation code took the event ----
    // A left press (select or start moving an annotation at point).
    virtual bool AnnotationPress(CGraph& graph, const POINT& point) = 0;
    // A drawing tool (0 line, 1 rectangle, 2 text) pressed at point.
    virtual bool AnnotationTool(CGraph& graph, int tool, const POINT& point) = 0;
    // A move (release false) or the release (true) of an annotation drag.
    virtual void AnnotationDrag(CGraph& graph, const POINT& point, bool release) = 0;
    // A double-click on a text annotation at point.
    virtual bool AnnotationDblClick(CGraph& graph, const POINT& point) = 0;
    // The Delete key: removes the selected annotation.
    virtual bool AnnotationDelete(CGraph& graph) = 0;
    // Previews that annotation drags paint over the chart's picture, on every paint.
    virtual void PaintOverlay(CGraph& graph, ChartCanvas& dc) = 0;
};

// The stand-in: every request becomes one text in calls ("Name arg arg"), at most kMaxCalls
// of them (older ones are dropped); the answers come from results by request name (false
// when none is preset), InputName answers inputText, ChooseFont leaves the font as it is.
class RecordingChartDialogs : public IChartDialogs {
public:
    static constexpr int kMaxCalls = 256;

    void RecordUndo(CGraph& graph, int kind, int curve) override;
    bool CurveSettings(CGraph& graph, int curve) override;
    bool NetSettings(CGraph& graph, int axis) override;
    bool InputName(CGraph& graph, const QString& caption, QString& text) override;
    bool MarkerPosition(CGraph& graph, CMarker& marker, CMarker* other) override;
    bool SelectPointType(CGraph& graph) override;
    bool ChooseFont(QWidget* parent, LOGFONTA& font) override;
    void ContextMenu(CGraph& graph, const POINT& point) override;
    bool Command(CGraph& graph, unsigned id) override;
    void RefreshDataWnd(CGraph& graph) override;
    bool AnnotationPress(CGraph& graph, const POINT& point) override;
    bool AnnotationTool(CGraph& graph, int tool, const POINT& point) override;
    void AnnotationDrag(CGraph& graph, const POINT& point, bool release) override;
    bool AnnotationDblClick(CGraph& graph, const POINT& point) override;
    bool AnnotationDelete(CGraph& graph) override;
    void PaintOverlay(CGraph& graph, ChartCanvas& dc) override;

    QStringList calls;
    std::map<QString, bool> results;
    QString inputText;

private:
    void Record(const QString& call);
    bool Result(const QString& name) const;
};
