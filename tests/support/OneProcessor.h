#pragma once

// Runs the calling thread, and every thread it starts while the object lives, on one processor
// of those it may use; the old set comes back when the object goes. A thread that wakes another
// on the same processor then lets it run first when it is the lower of the two (the session's
// threads are lowered below the interface's): what a busy machine does now and then, every time.
//
// Threads: made and destroyed on the same thread.

#include <sched.h>

namespace mirvane_test {

class OneProcessor {
public:
    OneProcessor()
    {
        m_pinned = sched_getaffinity(0, sizeof m_old, &m_old) == 0;
        if (!m_pinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_old)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof m_old, &m_old);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_old;
    bool m_pinned = false;
};

} // namespace mirvane_test
