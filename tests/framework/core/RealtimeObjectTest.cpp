/*
 * Checks a stopwatch that can also wait for a time span with optional cancelling. The waits run
 * against real time, so lower bounds are strict and upper bounds are loose enough for a slow
 * machine. A wait returns true when its time has passed and false when a flag or an event ended
 * it, and a recording progress object shows which calls the wait made and in what order.
 */
#include "framework/core/RealtimeObject.h"

#include "platform/Clock.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Turns each callback into a line of text, so one vector comparison checks the arguments and the
// order across both methods.
class RecordingProgress : public WaitProgress {
public:
    void setRange(int minimum, int maximum) override
    {
        calls.push_back("range " + std::to_string(minimum) + "-" + std::to_string(maximum));
    }
    void setPos(int position) override { calls.push_back("pos " + std::to_string(position)); }

    std::vector<std::string> calls;
};

}   // namespace

TEST(RealtimeObject, StartWithOffset)
{
    CRealtimeObject watch;
    EXPECT_GE(watch.GetElapsed(), 0.0);
    EXPECT_LT(watch.GetElapsed(), 5.0);
    watch.Start(5);
    const double elapsed = watch.GetElapsed();
    EXPECT_GE(elapsed, 5.0);
    EXPECT_LT(elapsed, 6.0);
    // A negative offset puts the start in the future: the elapsed time begins near -2 and stays
    // below zero for about two seconds.
    watch.Start(-2);
    EXPECT_LT(watch.GetElapsed(), 0.0);
}

TEST(RealtimeObject, ZeroWaitIsTrueBeforeLookingAtTheCancels)
{
    const CRealtimeObject watch;
    std::atomic<uint8_t> flag{1};
    Event event(Event::Mode::AutoReset, true);
    // Both cancels are already set, so a wait that tested them first would return false here.
    EXPECT_TRUE(watch.Wait(0, &flag, &event));
    EXPECT_TRUE(event.isSet()) << "the event was not looked at";
    EXPECT_TRUE(watch.Wait(-1, &flag, &event));
}

TEST(RealtimeObject, SetFlagOrEventCancelsAfterTheFirstTimeCheck)
{
    const CRealtimeObject watch;
    std::atomic<uint8_t> flag{1};
    RecordingProgress progress;
    EXPECT_FALSE(watch.Wait(10, &flag, nullptr, &progress));
    // The progress gets its position and range even though the wait is cancelled at once. No "pos
    // 1" follows, because no whole second passes.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"pos 0", "range 0-10"}));

    Event event(Event::Mode::AutoReset, true);
    EXPECT_FALSE(watch.Wait(10, nullptr, &event));
    EXPECT_FALSE(event.isSet()) << "an auto-reset event is consumed";
}

TEST(RealtimeObject, EventSetFromAnotherThreadEndsTheWait)
{
    const CRealtimeObject watch;
    Event event;
    std::thread setter([&] {
        SleepMilliseconds(30);
        event.set();
    });
    const double t0 = watch.GetElapsed();
    // The 20 second wait is far longer than the 30 ms delay of the setter, so a missed event shows
    // up as a true result and as an elapsed time over the limit of 10.
    EXPECT_FALSE(watch.Wait(20, nullptr, &event));
    setter.join();
    EXPECT_LT(watch.GetElapsed() - t0, 10.0) << "ended by the event, not by the time";
}

TEST(RealtimeObject, FlagSetFromAnotherThreadEndsTheWait)
{
    const CRealtimeObject watch;
    std::atomic<uint8_t> flag{0};
    std::thread setter([&] {
        SleepMilliseconds(30);
        flag.store(1);
    });
    const double t0 = watch.GetElapsed();
    EXPECT_FALSE(watch.Wait(20, &flag));
    setter.join();
    EXPECT_LT(watch.GetElapsed() - t0, 10.0);
}

TEST(RealtimeObject, SuccessMeansTheTimeHasPassed)
{
    const CRealtimeObject watch;
    std::atomic<uint8_t> flag{0};
    Event event;
    for (double seconds : {0.001, 0.02, 0.05}) {
        const double t0 = watch.GetElapsed();
        // Each span is waited twice, here with cancels that stay unset and below with none, and
        // neither form may return early.
        EXPECT_TRUE(watch.Wait(seconds, &flag, &event));
        EXPECT_GE(watch.GetElapsed() - t0, seconds);
        const double t1 = watch.GetElapsed();
        EXPECT_TRUE(watch.Wait(seconds));
        EXPECT_GE(watch.GetElapsed() - t1, seconds);
    }
}

TEST(RealtimeObject, ProgressFollowsWholeSeconds)
{
    const CRealtimeObject watch;
    RecordingProgress progress;
    // The range counts whole seconds only, so 1.3 gives 0-1 and the last 0.3 seconds bring no
    // further position.
    EXPECT_TRUE(watch.Wait(1.3, nullptr, nullptr, &progress));
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[0], "pos 0");
    EXPECT_EQ(progress.calls[1], "range 0-1");
    // Second 1 is shown unless the thread woke only after the whole wait was over.
    EXPECT_LE(progress.calls.size(), 3u);
    if (progress.calls.size() == 3) {
        EXPECT_EQ(progress.calls[2], "pos 1");
    }
}
