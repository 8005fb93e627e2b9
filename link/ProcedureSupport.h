#pragma once
// What the procedure threads of the session share inside link/: the way a procedure leaves
// early, and a scope that restores the link timing block. Not for other folders.

#include "link/DetectorTimings.h"

// A procedure leaves early by throwing its result to the thread's top, which turns it into
// the procedure's result; it never leaves the thread function.
struct ProcedureExit {
    int result = 0;
};

[[noreturn]] inline void LeaveProcedure(int result)
{
    throw ProcedureExit{result};
}

// Saves the link timing block (the tries, delays and waits that the log download and the
// firmware update change for their run) on construction and writes it back on destruction,
// whichever way the procedure leaves. Only these fields are touched: the interface thread
// reads others (the wait step, the repeat window) while a procedure runs.
class TimingRestorer {
public:
    explicit TimingRestorer(DetectorTimings& timings)
        : m_timings(timings)
        , m_saved(timings)
    {
    }
    ~TimingRestorer()
    {
        m_timings.readTries = m_saved.readTries;
        m_timings.writeTries = m_saved.writeTries;
        m_timings.retryDelayMs = m_saved.retryDelayMs;
        m_timings.answerDelayMs = m_saved.answerDelayMs;
        m_timings.fieldOffWaitMs = m_saved.fieldOffWaitMs;
        m_timings.deviceWaitMs = m_saved.deviceWaitMs;
        m_timings.reconnectWaitSeconds = m_saved.reconnectWaitSeconds;
    }
    TimingRestorer(const TimingRestorer&) = delete;
    TimingRestorer& operator=(const TimingRestorer&) = delete;

private:
    DetectorTimings& m_timings;
    const DetectorTimings m_saved;
};
