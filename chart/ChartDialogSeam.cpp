/*
 * Stands in for the chart's dialogs without opening a window: a request is written as text to
 * calls, and the boolean preset in results under the same name is returned. The chart and marker
 * passed in are not touched. Tests set results and inputText before driving the chart and read
 * calls afterwards.
 */
#include "chart/ChartDialogSeam.h"

void RecordingChartDialogs::Record(const QString& call)
{
    calls.push_back(call);
    // Drops the oldest entries first: after 300 requests the last 256 remain.
    while (calls.size() > kMaxCalls)
        calls.pop_front();
}

bool RecordingChartDialogs::Result(const QString& name) const
{
    // A lookup with find adds no entry for an unknown name, so asking leaves results unchanged.
    const auto it = results.find(name);
    return it != results.end() && it->second;
}

void RecordingChartDialogs::RecordUndo(CGraph&, int kind, int curve)
{
    Record(QStringLiteral("RecordUndo %1 %2").arg(kind).arg(curve));
}

bool RecordingChartDialogs::CurveSettings(CGraph&, int curve)
{
    Record(QStringLiteral("CurveSettings %1").arg(curve));
    return Result(QStringLiteral("CurveSettings"));
}

bool RecordingChartDialogs::NetSettings(CGraph&, int axis)
{
    Record(QStringLiteral("NetSettings %1").arg(axis));
    return Result(QStringLiteral("NetSettings"));
}

bool RecordingChartDialogs::InputName(CGraph&, const QString& caption, QString& text)
{
    Record(QStringLiteral("InputName ") + caption);
    // A refused request leaves text as it came, like a cancelled dialog.
    if (!Result(QStringLiteral("InputName")))
        return false;
    text = inputText;
    return true;
}

bool RecordingChartDialogs::MarkerPosition(CGraph&, CMarker&, CMarker* other)
{
    // Records only whether another marker was passed, 1 or 0.
    Record(QStringLiteral("MarkerPosition %1").arg(other ? 1 : 0));
    return Result(QStringLiteral("MarkerPosition"));
}

bool RecordingChartDialogs::SelectPointType(CGraph&)
{
    Record(QStringLiteral("SelectPointType"));
    return Result(QStringLiteral("SelectPointType"));
}

bool RecordingChartDialogs::ChooseFont(QWidget*, LOGFONTA&)
{
    Record(QStringLiteral("ChooseFont"));
    return Result(QStringLiteral("ChooseFont"));
}

void RecordingChartDialogs::ContextMenu(CGraph&, const POINT& point)
{
    Record(QStringLiteral("ContextMenu %1 %2").arg(point.x).arg(point.y));
}

bool RecordingChartDialogs::Command(CGraph&, unsigned id)
{
    Record(QStringLiteral("Command %1").arg(id));
    return Result(QStringLiteral("Command"));
}

bool RecordingChartDialogs::AnnotationPress(CGraph&, const POINT&)
{
    // Only answered, not recorded, so calls shows no trace of the press.
    return Result(QStringLiteral("AnnotationPress"));
}

bool RecordingChartDialogs::AnnotationTool(CGraph&, int tool, const POINT&)
{
    Record(QStringLiteral("AnnotationTool %1").arg(tool));
    return Result(QStringLiteral("AnnotationTool"));
}

void RecordingChartDialogs::AnnotationDrag(CGraph&, const POINT&, bool release)
{
    // Moves are left out, so a long drag cannot push earlier requests out of calls.
    if (release)
        Record(QStringLiteral("AnnotationDrag release"));
}

bool RecordingChartDialogs::AnnotationDblClick(CGraph&, const POINT&)
{
    return Result(QStringLiteral("AnnotationDblClick"));
}

bool RecordingChartDialogs::AnnotationDelete(CGraph&)
{
    Record(QStringLiteral("AnnotationDelete"));
    return Result(QStringLiteral("AnnotationDelete"));
}

void RecordingChartDialogs::RefreshDataWnd(CGraph&)
{
    Record(QStringLiteral("RefreshDataWnd"));
}

void RecordingChartDialogs::PaintOverlay(CGraph&, ChartCanvas&)
{
}
