#pragma once

// A gate for the profile's writer (IniProfile::setReplaceHook): while it is closed, the writer
// waits at it before its replace, with the lines it took; the test waits until the writer has
// come to it, never for time to pass. Counts the replaces that came.
//
// Threads: pass() runs on the writer; the rest on the test's thread.

#include <condition_variable>
#include <mutex>

namespace mirvane_test {

class WriterGate {
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // The hook.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, [this]() { return !m_closed; });
    }
    // Returns once the writer has come to the gate `count` times in all.
    void waitForArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&]() { return m_arrivals >= count; });
    }
    int arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_arrivals = 0;
};

} // namespace mirvane_test
