#pragma once
// The one steady clock and the one sleep of the program. Elapsed times never come from the
// processor-time clock; every fixed delay goes through SleepMilliseconds so that tests and
// the timings records can see and shrink them.

#include <chrono>
#include <cstdint>

using SteadyClock = std::chrono::steady_clock;

// Milliseconds since an arbitrary fixed point (the first call in the process), with fraction.
double SteadyMilliseconds();

// Sleeps the calling thread; 0 or less yields only.
void SleepMilliseconds(double ms);
