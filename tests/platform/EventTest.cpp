/*
 * Checks that a set event holds until reset in manual mode and is used up by one successful wait
 * in auto mode, with zero, finite and infinite time-outs.
 */
#include "platform/Clock.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event e(Event::Mode::ManualReset);
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.isSet());
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, AutoResetReleasesOneWaitOnly)
{
    Event e(Event::Mode::AutoReset, true);
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.isSet()) << "looking does not consume";
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitTimesOutAndWakesOnSetFromAnotherThread)
{
    Event e;
    const double t0 = SteadyMilliseconds();
    EXPECT_FALSE(e.wait(30));
    // The bound sits 1 ms under the 30 asked for, so rounding between the wait and the clock does
    // not fail it.
    EXPECT_GE(SteadyMilliseconds() - t0, 29.0);

    std::thread setter([&] {
        SleepMilliseconds(20);
        e.set();
    });
    EXPECT_TRUE(e.wait(Event::Infinite));
    setter.join();
}
