// A write on a worker: its outcome comes back on the owner's thread from the event loop, or at
// once when the owner finishes it before its next step; writes of one owner never overlap; an
// owner destroyed while its write runs waits for it, so the file is whole, and no outcome
// reaches the destroyed owner. A longer work hands over results as it goes, in deliveries
// that coalesce and all come before its done, and ends early when stopped.

#include "workbench/pages/BackgroundWrite.h"

#include "platform/Pump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An owner as a page holds it.
struct Owner : QObject {
    CBackgroundWrite write;
};

// Writes `lines` numbered lines into `path` in small pieces, slowly enough to be caught halfway.
bool SlowWrite(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < lines; ++i) {
        if (file.write(QByteArray::number(i) + "\r\n") < 0 || !file.flush())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

QByteArray Lines(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += QByteArray::number(i) + "\r\n";
    return text;
}

TEST(BackgroundWrite, TheOutcomeComesOnTheOwnersThreadFromTheEventLoop)
{
    Owner owner;
    std::atomic<bool> worked{false};
    QThread* workedOn = nullptr;
    int outcomes = 0;
    bool result = false;
    QThread* doneOn = nullptr;
    owner.write.Start(
        &owner,
        [&]() {
            workedOn = QThread::currentThread();
            worked = true;
            return true;
        },
        [&](bool written) {
            ++outcomes;
            result = written;
            doneOn = QThread::currentThread();
        });
    EXPECT_TRUE(owner.write.Running());
    ASSERT_TRUE(PumpEventsFor(5000, false, [&]() { return outcomes > 0; }));
    EXPECT_TRUE(worked);
    EXPECT_NE(workedOn, QThread::currentThread());
    EXPECT_EQ(doneOn, QThread::currentThread());
    EXPECT_TRUE(result);
    EXPECT_FALSE(owner.write.Running());
    PumpEventsFor(50, false);
    EXPECT_EQ(outcomes, 1);
}

TEST(BackgroundWrite, FinishHandsTheOutcomeOverAtOnceAndTheNextWriteFollowsTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    Owner owner;
    QList<int> outcomes;
    owner.write.Start(&owner, [&]() { return SlowWrite(path, 20); }, [&](bool written) { outcomes.append(written ? 1 : 0); });
    // The second write starts only after the first has ended and reported, in order.
    owner.write.Start(&owner, [&]() { return false; }, [&](bool written) { outcomes.append(written ? 2 : -2); });
    EXPECT_EQ(outcomes, QList<int>{1});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Lines(20));
    owner.write.Finish();
    EXPECT_EQ(outcomes, (QList<int>{1, -2}));
    EXPECT_FALSE(owner.write.Running());
    // The first write's queued delivery is void.
    PumpEventsFor(50, false);
    EXPECT_EQ(outcomes, (QList<int>{1, -2}));
    owner.write.Finish();
    EXPECT_EQ(outcomes.size(), 2);
}

TEST(BackgroundWrite, AnOwnerDestroyedWhileItsWriteRunsWaitsAndTheFileIsWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    int outcomes = 0;
    {
        auto owner = std::make_unique<Owner>();
        owner->write.Start(owner.get(), [&]() { return SlowWrite(path, 50); }, [&](bool) { ++outcomes; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Lines(50));
    PumpEventsFor(50, false);
    EXPECT_EQ(outcomes, 0);
}

// Waits on this thread without handling any event, so that what the worker posts stays queued.
void WaitWithoutEvents(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

// What a stoppable work shares with its owner.
struct Found {
    std::mutex lock;
    std::vector<int> items;   // handed over, not yet taken
};

TEST(BackgroundWrite, ProgressComesOnTheOwnersThreadCoalescedAndAllOfItBeforeDone)
{
    Owner owner;
    auto found = std::make_shared<Found>();
    std::atomic<bool> worked{false};
    std::vector<int> taken;
    int deliveries = 0;
    bool takenAtDone = false;
    QThread* progressOn = nullptr;
    owner.write.Start(
        &owner,
        [found, &worked](const CBackgroundWrite::Run& run) {
            for (int i = 0; i < 1000; ++i) {
                {
                    const std::lock_guard<std::mutex> hold(found->lock);
                    found->items.push_back(i);
                }
                run.Notify();
            }
            worked = true;
            return true;
        },
        [&](bool) { takenAtDone = taken.size() == 1000; },
        [&, found]() {
            ++deliveries;
            progressOn = QThread::currentThread();
            const std::lock_guard<std::mutex> hold(found->lock);
            taken.insert(taken.end(), found->items.begin(), found->items.end());
            found->items.clear();
        });
    // A thousand notices while the owner handles no event: one delivery, then done.
    WaitWithoutEvents(worked);
    ASSERT_TRUE(PumpEventsFor(5000, false, [&]() { return !owner.write.Running(); }));
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(progressOn, QThread::currentThread());
    EXPECT_TRUE(takenAtDone);
    std::vector<int> expected(1000);
    for (int i = 0; i < 1000; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(taken, expected);
    PumpEventsFor(50, false);
    EXPECT_EQ(deliveries, 1);
}

TEST(BackgroundWrite, FinishHandsOverTheLastProgressBeforeDoneAndNothingComesLater)
{
    Owner owner;
    std::atomic<bool> notified{false};
    QStringList order;
    owner.write.Start(
        &owner,
        [&](const CBackgroundWrite::Run& run) {
            run.Notify();
            notified = true;
            return true;
        },
        [&](bool) { order << QStringLiteral("done"); }, [&]() { order << QStringLiteral("progress"); });
    WaitWithoutEvents(notified);
    owner.write.Finish();
    EXPECT_EQ(order, (QStringList{QStringLiteral("progress"), QStringLiteral("done")}));
    // The queued delivery of the run handed over is void.
    PumpEventsFor(50, false);
    EXPECT_EQ(order.size(), 2);
}

TEST(BackgroundWrite, AStoppedWorkEndsEarlyAndItsDoneStillComes)
{
    Owner owner;
    std::atomic<bool> started{false};
    std::atomic<int> rounds{0};
    int outcomes = 0;
    bool result = true;
    owner.write.Start(
        &owner,
        [&](const CBackgroundWrite::Run& run) {
            started = true;
            while (!run.Stopping())
                ++rounds;
            return false;
        },
        [&](bool finished) {
            ++outcomes;
            result = finished;
        },
        nullptr);
    WaitWithoutEvents(started);
    owner.write.Stop();
    ASSERT_TRUE(PumpEventsFor(5000, false, [&]() { return outcomes > 0; }));
    EXPECT_FALSE(result);
    EXPECT_FALSE(owner.write.Running());
    PumpEventsFor(50, false);
    EXPECT_EQ(outcomes, 1);
}

TEST(BackgroundWrite, AnOwnerDestroyedWhileAStoppableWorkRunsStopsAndJoinsIt)
{
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    int calls = 0;
    {
        auto owner = std::make_unique<Owner>();
        owner->write.Start(
            owner.get(),
            [&](const CBackgroundWrite::Run& run) {
                started = true;
                while (!run.Stopping())
                    run.Notify();
                stopped = true;
                return true;
            },
            [&](bool) { ++calls; }, [&]() { ++calls; });
        WaitWithoutEvents(started);
    }
    // Joined: the work had ended when the owner was gone.
    EXPECT_TRUE(stopped);
    PumpEventsFor(50, false);
    EXPECT_EQ(calls, 0);
}

}  // namespace
