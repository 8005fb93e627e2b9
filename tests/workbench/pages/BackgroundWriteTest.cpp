// A write on a worker: its outcome comes back on the owner's thread from the event loop, or at
// once when the owner finishes it before its next step; writes of one owner never overlap; an
// owner destroyed while its write runs waits for it, so the file is whole, and no outcome
// reaches the destroyed owner.

#include "workbench/pages/BackgroundWrite.h"

#include "platform/Pump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

}  // namespace
