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
    // Returns at once while open; else when the gate opens.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_closed)
            return;
        m_waiting = true;
        m_opened.wait(lock, [this] { return !m_closed; });
        m_waiting = false;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
    bool m_waiting = false;
};
