/*
 * Drives the event pump to its possible ends, a condition that comes true or a time that runs out,
 * and checks what happens to input while it is being swallowed. Timers and posted events need a
 * running event loop, which here is PumpEventsFor.
 */
#include "platform/Clock.h"
#include "platform/Pump.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class EventCounter : public QWidget {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++keys;
        else if (e->type() == QEvent::User)
            ++custom;
        return QWidget::event(e);
    }
    int keys = 0;
    int custom = 0;
};

} // namespace

TEST(Pump, RunsTimersAndStopsAtTheCondition)
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    const double t0 = SteadyMilliseconds();
    EXPECT_TRUE(PumpEventsFor(2000, false, [&] { return fired; }));
    // The 20 ms timer has to end the pump early; running on to the full 2000 ms would break this
    // bound.
    EXPECT_LT(SteadyMilliseconds() - t0, 1500.0);
}

TEST(Pump, GivesUpAfterItsTime)
{
    const double t0 = SteadyMilliseconds();
    EXPECT_FALSE(PumpEventsFor(40, false, [] { return false; }));
    EXPECT_GE(SteadyMilliseconds() - t0, 39.0);
}

TEST(Pump, SwallowedInputIsDroppedNotDeferred)
{
    EventCounter w;
    QCoreApplication::postEvent(&w, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    // With true, key presses are consumed during the pump while the User event still reaches the
    // widget.
    PumpEventsFor(50, true);
    EXPECT_EQ(w.custom, 1);
    EXPECT_EQ(w.keys, 0);
    // Nothing arrives afterwards either.
    PumpEventsFor(30, false);
    EXPECT_EQ(w.keys, 0);

    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    PumpEventsFor(30, false);
    EXPECT_EQ(w.keys, 1) << "input flows again once the wait is over";
}
