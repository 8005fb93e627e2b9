/*
 * Measures elapsed time and performs delays, both in fractional milliseconds.
 */
#include "platform/Clock.h"

#include <thread>

double SteadyMilliseconds()
{
    // Initialised once even when threads race here, so all readings share one origin.
    static const SteadyClock::time_point origin = SteadyClock::now();
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - origin).count();
}

void SleepMilliseconds(double ms)
{
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}
