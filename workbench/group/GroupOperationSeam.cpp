/*
 * Keeps start and stop requests in calls in the order they came and answers from preset values. A
 * page action's state lives in running: a successful start sets its entry, the query reads it and
 * a stop removes it.
 */
#include "workbench/group/GroupOperationSeam.h"

#include "workbench/base/PageHost.h"

bool CRecordingGroupSeam::StartProcedure(int code, CNFC_Device* source, const GroupSourceCopy&, MV_WND_ARRAY& target)
{
    calls.append({QStringLiteral("procedure"), code, source, target.id});
    return startResult;
}

bool CRecordingGroupSeam::StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy&, MV_WND_ARRAY& target)
{
    calls.append({QStringLiteral("page"), code, source, target.id});
    // A refused start stays recorded but does not count as running; code 6 on set 2 gets key
    // 393218.
    if (startResult)
        running[RunningKey(code, target.id)] = true;
    return startResult;
}

bool CRecordingGroupSeam::IsPageActionRunning(int kind, const MV_WND_ARRAY& set) const
{
    return running.value(RunningKey(kind, set.id), false);
}

void CRecordingGroupSeam::StopPageAction(int kind, MV_WND_ARRAY& set)
{
    calls.append({QStringLiteral("stop"), kind, nullptr, set.id});
    running.remove(RunningKey(kind, set.id));
}

int CRecordingGroupSeam::ProcedureResult(int, CNFC_Device* session) const
{
    return results.value(session, 1);
}

QString CRecordingGroupSeam::TakeErrorReason(CNFC_Device* session)
{
    // Taking removes the entry, so a second call for the session gives an empty text.
    return errorReasons.take(session);
}
