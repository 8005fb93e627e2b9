#pragma once
// A manual- or auto-reset event, the waitable flag that threads of the detector link and the
// framework signal each other with. All operations may be called from any thread.
// A manual-reset event stays set until reset; an auto-reset event releases one waiter and
// clears itself as that waiter returns.

#include <condition_variable>
#include <mutex>

class Event {
public:
    enum class Mode { ManualReset, AutoReset };
    static constexpr int Infinite = -1;

    explicit Event(Mode mode = Mode::ManualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Looks at the state without consuming it, also for an auto-reset event.
    bool isSet() const;
    // True when the event was (or became) set within the time-out; a negative time-out waits
    // without limit, 0 only looks. An auto-reset event is cleared by the wait that returns true.
    bool wait(int timeoutMs = Infinite);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    const Mode m_mode;
    bool m_set;
};
