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

// Saves the timing block on construction and writes it back on destruction, whichever way the
// procedure leaves.
class TimingRestorer {
public:
    explicit TimingRestorer(DetectorTimings& timings)
        : m_timings(timings)
        , m_saved(timings)
    {
    }
    ~TimingRestorer() { m_timings = m_saved; }
    TimingRestorer(const TimingRestorer&) = delete;
    TimingRestorer& operator=(const TimingRestorer&) = delete;

private:
    DetectorTimings& m_timings;
    const DetectorTimings m_saved;
};
