#pragma once
// A gate that a simulated peer's hook waits at while it is closed, so that a test can hold a
// session's thread inside an exchange for as long as it needs the session busy.
//
// Threads: pass() runs on the hook's thread (the session's I/O thread); close, open and
// waiting() on any. The gate's own mutex is the only lock held while it waits.

#include <condition_variable>
#include <mutex>

class SimGate {
public:
    void set(bool closed)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = closed;
        }
        m_opened.notify_all();
    }
    // A thread waits at the gate.
    bool waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    // The number of times a thread has stopped at the closed gate.
    int stops() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stops;
    }
    // Lets one thread through the closed gate (the one waiting, or else the next to come); the
    // gate stays closed for those after it.
    void letOnePass()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_passes;
        }
        m_opened.notify_all();
    }
    // Returns at once while open; else when the gate opens or lets this thread pass.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_closed)
            return;
        if (m_passes > 0) {
            --m_passes;
            return;
        }
        m_waiting = true;
        ++m_stops;
        m_opened.wait(lock, [this] { return !m_closed || m_passes > 0; });
        if (m_closed)
            --m_passes;
        m_waiting = false;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
    bool m_waiting = false;
    int m_passes = 0;   // threads to let through the closed gate
    int m_stops = 0;
};
