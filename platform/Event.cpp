/*
 * Keeps a flag under a mutex and pairs it with a condition variable, on which waiters sleep until
 * the flag reads true.
 */
#include "platform/Event.h"

#include <chrono>

Event::Event(Mode mode, bool initiallySet)
    : m_mode(mode)
    , m_set(initiallySet)
{
}

void Event::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    if (m_mode == Mode::ManualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    bool signalled;
    if (timeoutMs < 0) {
        m_cond.wait(lock, [this] { return m_set; });
        signalled = true;
    } else {
        // The predicate rechecks the flag, so a spurious wake-up does not end the wait.
        signalled = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    }
    // Cleared under the same lock, so two waiters cannot both consume one set.
    if (signalled && m_mode == Mode::AutoReset)
        m_set = false;
    return signalled;
}
