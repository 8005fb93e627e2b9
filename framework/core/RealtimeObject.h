#pragma once
// The stopwatch that the detector session and the status window inherit: seconds since its
// start, and a wait of some seconds that a cancel flag or a cancel event can end early.
//
// Threads: Start and GetElapsed may be called from any thread (the start time is atomic).
// Wait blocks the calling thread and dispatches no messages (a thread that owns windows does
// not repaint them meanwhile); the cancel flag and the cancel event may be set from any
// thread. The progress sink is called on the waiting thread; a widget behind it must post to
// its own thread.

#include <atomic>
#include <cstdint>

class Event;

// A progress bar that follows a wait: its range is 0 to the whole seconds asked for, its
// position the whole seconds waited.
class WaitProgress {
public:
    virtual ~WaitProgress() = default;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPos(int position) = 0;
};

class CRealtimeObject {
public:
    // A new object is started at once.
    CRealtimeObject();
    virtual ~CRealtimeObject();

    // Restarts as if offset seconds had already passed.
    void Start(double offsetSeconds = 0);
    // Seconds since the start, with the fraction.
    double GetElapsed() const;

    // Waits the given seconds. True when they have passed; false as soon as the cancel flag
    // is non-zero or the cancel event is set (an auto-reset event is consumed by that). Both
    // are looked at only after the time check, so a wait of 0 (or less, or not a number)
    // returns true at once. A progress sink is first set to 0 and given its range, then told
    // each new whole second. The event is waited on (no spinning); a flag alone is looked at
    // every few milliseconds.
    bool Wait(double seconds, const std::atomic<uint8_t>* cancelFlag = nullptr, Event* cancelEvent = nullptr,
              WaitProgress* progress = nullptr) const;

    // How often a cancel flag is looked at while waiting, in milliseconds.
    static constexpr double kFlagPollMs = 2.0;

private:
    std::atomic<double> m_startMs;
};
