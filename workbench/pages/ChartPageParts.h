#pragma once
// What the live-measurement page and the log page share: the chart they draw their curves in
// and its curve list, the sync record they send to the other readers' pages, the sensor-status
// read on activation, and the rule of the CSV files they write while data arrives.
//
// Threads: user-interface thread only.

#include <QString>

class CCurve;
class CGraph;
class CMirvaneBaseDlg;
class CNFC_Device;
struct Detector;
class QLayout;
class QListWidget;
class QWidget;

namespace ChartPageParts {

// A chart over the placeholder that takes the placeholder's place in layout (the placeholder
// is hidden and stays the page's child): no curves, readouts of every curve at the step point,
// one marker, no context menu, a value scale per curve starting at zero, date and time on X.
// The page owns the chart and deletes it.
CGraph* CreateChart(QWidget* placeholder, QLayout* layout);

// Curve `index` of a page's chart, empty, in the palette colour of that index, on its own scale.
CCurve MakeCurve(CGraph* graph, int index, const QString& name);

// Shows the curves whose entries are selected in the list (item data = curve index); with
// none selected, curve `noneSelected` alone. Recalculates the chart; nothing without curves.
void ShowSelectedCurves(CGraph* graph, const QListWidget* list, int noneSelected);
// The same for a chart that is not shown: the curves are marked now and the chart recalculates
// when it is painted next, so that samples arriving for a hidden page cost no recalculation.
void ShowSelectedCurvesWhenPainted(CGraph* graph, const QListWidget* list, int noneSelected);
// The same without asking for the paint, for a page that paces its chart's repaints; false
// without curves.
bool MarkSelectedCurvesForPaint(CGraph* graph, const QListWidget* list, int noneSelected);

// The bit mask of the selected list positions (positions from 31 on do not count).
int SelectionMask(const QListWidget* list);

// Gives curve `index` a new name in the list (the entry whose item data is the index) and in
// the chart when the chart has that curve.
void RenameCurve(CGraph* graph, QListWidget* list, int index, const QString& name);

// Hands (text, value) under `code` to every other page of every reader.
void SyncToPeers(CMirvaneBaseDlg* page, int code, const QString& text, int value);

// Posts GetSensStatus unless the session's sensor status was read.
void ReadSensorStatusOnce(CNFC_Device* session, const Detector& meant);

}  // namespace ChartPageParts

// The rule of the CSV files that the live-measurement and log pages write while data arrives.
// A write that fails loses no row: the page keeps what the write could not take and puts it
// into the next write that succeeds. The first failure of a run (from Restart on) is reported,
// once, as a red line in the reader's log pane naming the file; later failures of the same run
// stay quiet, so a file that cannot be written does not flood the pane.
class CCsvFileRule {
public:
    // A new run: the next failure is reported again.
    void Restart() { m_bReported = false; }
    // After a write to path; written is passed through.
    bool Outcome(bool written, CNFC_Device* session, const QString& path);
    bool Reported() const { return m_bReported; }

private:
    bool m_bReported = false;
};
