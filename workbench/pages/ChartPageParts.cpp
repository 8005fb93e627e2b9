/*
 * Ties a page's curve list to its chart through the curve index stored in each entry's item data,
 * so list order and curve order need not agree. One shared marking step sets the visible flags,
 * and the three showing functions differ only in when the chart then recalculates: at once, at a
 * paint they request, or at a paint left to the caller. The remaining helpers pass a value to
 * other pages, post a sensor-status read the session still lacks, and limit the reporting of
 * failed CSV writes.
 */
#include "workbench/pages/ChartPageParts.h"

#include "chart/CurvePalette.h"
#include "chart/Graph.h"
#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceBlocks.h"
#include "link/NfcDevice.h"
#include "workbench/base/MirvaneBaseDlg.h"

#include <QDir>
#include <QLayout>
#include <QListWidget>

#include <vector>

namespace {

constexpr unsigned kCsvWriteFailedString = 12800;

}  // namespace

namespace ChartPageParts {

CGraph* CreateChart(QWidget* placeholder, QLayout* layout)
{
    CGraph* graph = CGraph::CreateGraph(placeholder);
    // replaceWidget hands back the layout item that held the placeholder, which the caller must
    // free. The placeholder widget itself lives on, so it has to be hidden separately.
    if (layout)
        delete layout->replaceWidget(placeholder, graph);
    placeholder->hide();
    graph->m_curves.clear();
    graph->m_bStepReadout = graph->m_bSingleMarkerReadout = graph->m_bNoContextMenu = 1;
    graph->m_bReadoutAllCurves = graph->m_bKeepOwnScale = graph->m_bCurveScales = 1;
    graph->m_bAutoScaleFromZero = 1;
    graph->m_net.m_nXUnit = UNIT_DATETIME;
    graph->Recalc();
    return graph;
}

CCurve MakeCurve(CGraph* graph, int index, const QString& name)
{
    CCurve curve;
    curve.m_pGraph = graph;
    curve.m_bOwnLimits = 1;
    // The palette wraps: curve kCurvePaletteSize gets the colour of curve 0 again.
    curve.m_Pen.lopnColor = g_curvePalette[size_t(index) % kCurvePaletteSize];
    curve.m_strName = name;
    return curve;
}

namespace {

// The visible flags of ShowSelectedCurves; false without curves.
bool MarkSelectedCurves(CGraph* graph, const QListWidget* list, int noneSelected)
{
    if (!graph || graph->m_curves.empty())
        return false;
    std::vector<bool> shown(graph->m_curves.size(), false);
    bool any = false;
    // An index outside the chart's curves is skipped and does not count as a selection. With three
    // curves and entries 1 and 7 selected, only curve 1 shows; with entry 7 alone, noneSelected
    // decides.
    for (QListWidgetItem* item : list->selectedItems()) {
        const qlonglong index = item->data(Qt::UserRole).toLongLong();
        if (index >= 0 && size_t(index) < shown.size()) {
            shown[size_t(index)] = true;
            any = true;
        }
    }
    if (!any && noneSelected >= 0 && size_t(noneSelected) < shown.size())
        shown[size_t(noneSelected)] = true;
    for (size_t i = 0; i < shown.size(); ++i)
        graph->m_curves[i].m_bVisible = shown[i] ? 1 : 0;
    return true;
}

}  // namespace

void ShowSelectedCurves(CGraph* graph, const QListWidget* list, int noneSelected)
{
    if (MarkSelectedCurves(graph, list, noneSelected))
        graph->Recalc();
}

bool MarkSelectedCurvesForPaint(CGraph* graph, const QListWidget* list, int noneSelected)
{
    if (!MarkSelectedCurves(graph, list, noneSelected))
        return false;
    graph->m_bRecalcOnPaint = 1;
    return true;
}

void ShowSelectedCurvesWhenPainted(CGraph* graph, const QListWidget* list, int noneSelected)
{
    if (MarkSelectedCurvesForPaint(graph, list, noneSelected))
        graph->update();
}

int SelectionMask(const QListWidget* list)
{
    // Positions 0 and 2 selected give 1 + 4 = 5. Stopping before bit 31 keeps the sign bit clear,
    // so the mask is never negative.
    int mask = 0;
    for (int i = 0; i < list->count() && i < 31; ++i) {
        if (list->item(i)->isSelected())
            mask |= 1 << i;
    }
    return mask;
}

void RenameCurve(CGraph* graph, QListWidget* list, int index, const QString& name)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(Qt::UserRole).toLongLong() == index)
            item->setText(name);
    }
    if (graph && index >= 0 && size_t(index) < graph->m_curves.size())
        graph->m_curves[size_t(index)].m_strName = name;
}

void SyncToPeers(CMirvaneBaseDlg* page, int code, const QString& text, int value)
{
    if (!page || !page->m_pMainDlg)
        return;
    MV_SYNC_DATA data;
    data.text = text;
    data.value = value;
    page->m_pMainDlg->SyncSettingToPeers(page, code, &data);
}

void ReadSensorStatusOnce(CNFC_Device* session, const Detector& meant)
{
    if (!session)
        return;
    // The flag is copied under the lock, and the lock is released before the command is posted.
    bool read;
    {
        auto lock = session->LockState();
        read = session->State().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
    }
    if (!read)
        session->PostCommand(meant, NfcCmd::GetSensStatus);
}

}  // namespace ChartPageParts

bool CCsvFileRule::Outcome(bool written, CNFC_Device* session, const QString& path)
{
    // A success does not re-arm the report: failure, success, failure logs one line until Restart
    // is called.
    if (written || m_bReported)
        return written;
    m_bReported = true;
    if (session)
        session->AddLogLine(LoadStr(kCsvWriteFailedString).replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)),
                            CNFC_Device::LogError);
    return written;
}
