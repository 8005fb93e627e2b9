#pragma once
// What the two programs of the start-up benchmark share: waiting until a window has been
// painted for the first time, and ending without the clean-up (which is no part of a start).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace startup_probe {

class PaintSeen : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

}   // namespace startup_probe

// Returns once the window's first paint has run; its children are painted in the same pass,
// so they are done too. One pass of the event loop at a time, so that it returns right after
// the pass that painted: what a program queues for later (work deferred until after the first
// paint) is no part of its start. Gives up after ten seconds.
inline void WaitForFirstPaint(QWidget& window)
{
    startup_probe::PaintSeen probe;
    window.installEventFilter(&probe);
    QElapsedTimer clock;
    clock.start();
    // Wakes the blocking pass now and then, for the time limit.
    QTimer wake;
    wake.start(50);
    while (!probe.seen && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    window.removeEventFilter(&probe);
    if (!probe.seen) {
        std::fputs("the window was never painted\n", stderr);
        std::_Exit(2);
    }
}

[[noreturn]] inline void EndAtOnce()
{
    std::fflush(nullptr);
    std::_Exit(0);
}
