/*
 * Keeps a stopwatch as one atomic start time on the steady clock, from which elapsed time is
 * derived. The wait is a loop built on it: each pass checks time, flag, event and progress in that
 * order, then sleeps only until the nearest of these is due again.
 */
#include "framework/core/RealtimeObject.h"

#include "platform/Clock.h"
#include "platform/Event.h"

#include <algorithm>
#include <climits>
#include <cmath>

CRealtimeObject::CRealtimeObject()
    : m_startMs(SteadyMilliseconds())
{
}

CRealtimeObject::~CRealtimeObject() = default;

void CRealtimeObject::Start(double offsetSeconds)
{
    // Moving the start back makes the offset count as elapsed: with 5, the start lies 5000 ms in
    // the past and GetElapsed begins at 5.
    m_startMs.store(SteadyMilliseconds() - offsetSeconds * 1000.0);
}

double CRealtimeObject::GetElapsed() const
{
    return (SteadyMilliseconds() - m_startMs.load()) / 1000.0;
}

bool CRealtimeObject::Wait(double seconds, const std::atomic<uint8_t>* cancelFlag, Event* cancelEvent,
                           WaitProgress* progress) const
{
    if (std::isnan(seconds))
        seconds = 0;
    const double base = GetElapsed();
    // Clamping before the cast keeps negative or huge durations within int.
    const auto wholeSeconds = [](double s) { return int(std::clamp(std::trunc(s), 0.0, double(INT_MAX))); };
    int shown = 0;
    if (progress) {
        progress->setPos(0);
        progress->setRange(0, wholeSeconds(seconds));
    }
    for (;;) {
        const double waited = GetElapsed() - base;
        if (waited >= seconds)
            return true;
        if (cancelFlag && cancelFlag->load() != 0)
            return false;
        if (cancelEvent && cancelEvent->wait(0))
            return false;
        if (progress && wholeSeconds(waited) != shown) {
            shown = wholeSeconds(waited);
            progress->setPos(shown);
        }

        // Sleep until the time is up, the next whole second is due for the progress sink, or
        // the flag is due to be looked at again; the event ends the sleep itself.
        double stepMs = (seconds - waited) * 1000.0;
        // At 2.3 s waited this leaves at most 700 ms, the time to second 3.
        if (progress)
            stepMs = std::min(stepMs, (std::floor(waited) + 1 - waited) * 1000.0);
        if (cancelFlag)
            stepMs = std::min(stepMs, kFlagPollMs);
        stepMs = std::clamp(stepMs, 0.0, 60000.0);
        if (cancelEvent) {
            // Rounding up keeps a remainder such as 0.4 ms from becoming a zero wait that spins.
            if (cancelEvent->wait(int(std::ceil(stepMs))))
                return false;
        } else {
            SleepMilliseconds(stepMs);
        }
    }
}
