#include "platform/Messages.h"
#include "platform/Pump.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Recorded {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    QThread* thread;
};

class Recorder : public MessageReceiver {
public:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back({msg, wParam, lParam, QThread::currentThread()});
        return LRESULT(wParam) * 2;
    }
    std::vector<Recorded> seen;
};

class CountedPayload : public MessagePayload {
public:
    explicit CountedPayload(std::atomic<int>& alive, int value = 0)
        : alive(alive)
        , value(value)
    {
        ++alive;
    }
    ~CountedPayload() override { --alive; }
    std::atomic<int>& alive;
    int value;
};

void PumpUntil(const std::function<bool()>& done)
{
    PumpEventsFor(2000, false, done);
}

} // namespace

TEST(Messages, PostsFromOneThreadArriveInOrder)
{
    Recorder r;
    for (WPARAM i = 0; i < 50; ++i)
        ASSERT_TRUE(PostMessage(r.GetSafeHwnd(), WM_USER + 1, i, 0));
    PumpUntil([&] { return r.seen.size() == 50; });
    ASSERT_EQ(r.seen.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(r.seen[i].wParam, i);
}

TEST(Messages, PostFromWorkerArrivesOnReceiverThread)
{
    Recorder r;
    std::thread worker([&] { PostMessage(r.GetSafeHwnd(), WM_USER + 2, 7, 9); });
    worker.join();
    PumpUntil([&] { return !r.seen.empty(); });
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].msg, WM_USER + 2);
    EXPECT_EQ(r.seen[0].lParam, 9);
    EXPECT_EQ(r.seen[0].thread, QThread::currentThread());
}

TEST(Messages, SendIsDirectOnOwnThreadAndPostedFromAnother)
{
    Recorder r;
    EXPECT_EQ(SendMessage(r.GetSafeHwnd(), WM_USER, 21, 0), 42);
    ASSERT_EQ(r.seen.size(), 1u);

    LRESULT fromWorker = -1;
    std::thread worker([&] { fromWorker = SendMessage(r.GetSafeHwnd(), WM_USER, 5, 0); });
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(r.seen.size(), 1u) << "a send from another thread must not run on that thread";
    PumpUntil([&] { return r.seen.size() == 2; });
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[1].thread, QThread::currentThread());
}

TEST(Messages, PayloadIsFreedAfterDeliveryAndWhenUndelivered)
{
    std::atomic<int> alive{0};
    {
        Recorder r;
        PostMessage(r.GetSafeHwnd(), WM_USER, 0, std::make_unique<CountedPayload>(alive, 17));
        EXPECT_EQ(alive, 1);
        int seenValue = 0;
        struct Reader : MessageReceiver {
            int* out;
            LRESULT onMessage(UINT, WPARAM, LPARAM lParam) override
            {
                if (auto* p = PayloadFromLParam<CountedPayload>(lParam))
                    *out = p->value;
                return 0;
            }
        } reader;
        reader.out = &seenValue;
        PostMessage(reader.GetSafeHwnd(), WM_USER, 0, std::make_unique<CountedPayload>(alive, 23));
        PumpUntil([&] { return seenValue == 23; });
        EXPECT_EQ(seenValue, 23);
        // r's message was delivered too; both payloads are gone.
        EXPECT_EQ(alive, 0);
    }

    // The receiver goes away before its queue is run.
    auto* r = new Recorder;
    const HWND h = r->GetSafeHwnd();
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            PostMessage(h, WM_USER, 0, std::make_unique<CountedPayload>(alive));
    });
    worker.join();
    EXPECT_EQ(alive, 10);
    delete r;
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, std::make_unique<CountedPayload>(alive)));
    EXPECT_EQ(alive, 0);
}

TEST(Messages, ReceiverMayDestroyItselfInsideItsHandler)
{
    struct SelfDestroying : MessageReceiver {
        bool* gone;
        LRESULT onMessage(UINT, WPARAM, LPARAM) override
        {
            *gone = true;
            delete this;
            return 0;
        }
    };
    bool gone = false;
    auto* s = new SelfDestroying;
    s->gone = &gone;
    PostMessage(s->GetSafeHwnd(), WM_USER, 0, 0);
    PumpUntil([&] { return gone; });
    EXPECT_TRUE(gone);
    PumpEventsFor(20, false);
}

namespace {

// Notes the wParam of each message in one list shared by several receivers; a handler can be
// made slow, and can run something of the test's.
class Noting : public MessageReceiver {
public:
    Noting(std::vector<int>& order, bool paced, int handlerMs = 0)
        : order(order)
        , handlerMs(handlerMs)
    {
        SetPaced(paced);
    }
    LRESULT onMessage(UINT, WPARAM wParam, LPARAM lParam) override
    {
        order.push_back(int(wParam));
        if (auto* payload = PayloadFromLParam<CountedPayload>(lParam))
            payloadsRight = payloadsRight && payload->value == int(wParam);
        if (handlerMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(handlerMs));
        if (onEach)
            onEach(int(wParam));
        return 0;
    }
    std::vector<int>& order;
    int handlerMs;
    bool payloadsRight = true;
    std::function<void(int)> onEach;
};

} // namespace

// A burst of paced messages that takes longer than a turn is handled in the order it was
// posted, over several turns, and a message posted after the burst to another receiver is
// not held up behind all of it.
TEST(Messages, PacedBurstKeepsItsOrderAndLetsOtherMessagesIn)
{
    std::atomic<int> alive{0};
    std::vector<int> order;
    Noting a(order, true, 3);
    Noting b(order, true, 3);
    Noting other(order, false);
    constexpr int burst = 12;   // 36 ms of handling, several turns
    for (int i = 0; i < burst; ++i)
        PostMessage((i % 2 ? a : b).GetSafeHwnd(), WM_USER, WPARAM(i), std::make_unique<CountedPayload>(alive, i));
    PostMessage(other.GetSafeHwnd(), WM_USER, 100, 0);
    PumpUntil([&] { return order.size() == burst + 1; });
    ASSERT_EQ(order.size(), size_t(burst + 1));

    const auto marker = std::find(order.begin(), order.end(), 100);
    ASSERT_NE(marker, order.end());
    EXPECT_LT(marker - order.begin(), burst) << "the other receiver's message waited for the whole burst";
    std::vector<int> paced = order;
    paced.erase(std::find(paced.begin(), paced.end(), 100));
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(paced[size_t(i)], i);
    EXPECT_TRUE(a.payloadsRight && b.payloadsRight);   // a queued message keeps its payload
    EXPECT_EQ(alive, 0);
}

// Paced messages still waiting for a receiver that is destroyed meanwhile are dropped with
// their payloads; the others go on.
TEST(Messages, PacedMessagesOfAReceiverDestroyedWhileTheyWaitAreFreed)
{
    std::atomic<int> alive{0};
    std::vector<int> order;
    Noting a(order, true);
    auto* b = new Noting(order, true);
    a.onEach = [&](int value) {
        if (value == 0)   // spends the turn: what follows is queued
            std::this_thread::sleep_for(std::chrono::milliseconds(MessageReceiver::PacedTurnMs + 2));
        if (value == 1) {
            delete b;
            b = nullptr;
        }
    };
    PostMessage(a.GetSafeHwnd(), WM_USER, 0, std::make_unique<CountedPayload>(alive, 0));
    PostMessage(a.GetSafeHwnd(), WM_USER, 1, std::make_unique<CountedPayload>(alive, 1));
    PostMessage(b->GetSafeHwnd(), WM_USER, 2, std::make_unique<CountedPayload>(alive, 2));
    PostMessage(b->GetSafeHwnd(), WM_USER, 3, std::make_unique<CountedPayload>(alive, 3));
    PostMessage(a.GetSafeHwnd(), WM_USER, 4, std::make_unique<CountedPayload>(alive, 4));
    PumpUntil([&] { return order.size() == 3; });
    PumpEventsFor(50, false);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(alive, 0);
}

// A posted message is pending until its handler has returned, also while it waits for its
// paced turn and whichever thread posted it; one whose receiver goes first stops counting with
// it. Once nothing is pending, all that was posted has been handled.
TEST(Messages, PostedMessagesArePendingUntilHandledOrDropped)
{
    PumpUntil([] { return PendingMessages() == 0; });
    ASSERT_EQ(PendingMessages(), 0);
    std::vector<int> order;
    std::vector<int> pendingSeen;
    Noting paced(order, true);
    auto* plain = new Noting(order, false);
    paced.onEach = [&](int value) {
        pendingSeen.push_back(PendingMessages());
        if (value == 0)   // spends the turn: the rest waits in the pacer's queue
            std::this_thread::sleep_for(std::chrono::milliseconds(MessageReceiver::PacedTurnMs + 2));
    };
    for (int i = 0; i < 3; ++i)
        PostMessage(paced.GetSafeHwnd(), WM_USER, WPARAM(i), 0);
    PostMessage(plain->GetSafeHwnd(), WM_USER, 3, 0);
    std::thread([&] { PostMessage(paced.GetSafeHwnd(), WM_USER, 4, 0); }).join();
    EXPECT_EQ(PendingMessages(), 5);
    delete plain;
    EXPECT_EQ(PendingMessages(), 4);
    EXPECT_FALSE(PostMessage(HWND(nullptr), WM_USER, 5, 0));
    EXPECT_EQ(PendingMessages(), 4);

    PumpUntil([] { return PendingMessages() == 0; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(pendingSeen, (std::vector<int>{4, 3, 2, 1}));
}
