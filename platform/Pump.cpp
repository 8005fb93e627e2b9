/*
 * Waits on the calling thread while its events keep running. The timed wait alternates between
 * asking its condition and running a short nested event loop, or sleeping where the thread has no
 * event dispatcher; the other wait drains what is queued and returns. Either can hold an input
 * filter on the application object for its whole length, released on every return path.
 */
#include "platform/Pump.h"
#include "platform/Clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

class InputSwallower::Filter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            // True ends the event here, before the watched object sees it.
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Each instance installs its own filter, so with nested waits input stays blocked until the
// outermost one ends.
InputSwallower::InputSwallower()
    : m_filter(new Filter)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(m_filter);
}

InputSwallower::~InputSwallower()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(m_filter);
    delete m_filter;
}

bool PumpEventsFor(int maxMs, bool swallowInput, const std::function<bool()>& done, int stepMs)
{
    std::unique_ptr<InputSwallower> swallower;
    if (swallowInput)
        swallower = std::make_unique<InputSwallower>();
    stepMs = std::clamp(stepMs, 1, 100);
    const double start = SteadyMilliseconds();
    for (;;) {
        if (done && done())
            return true;
        const double waited = SteadyMilliseconds() - start;
        // The condition is asked once more at the deadline, so a result that arrived just then
        // still counts.
        if (maxMs >= 0 && waited >= maxMs)
            return done ? done() : false;
        int step = stepMs;
        // Rounds the remainder up to whole milliseconds: with 4.6 left, int(5.599) gives a step of
        // 5. The floor of 1 keeps a step from being empty.
        if (maxMs >= 0)
            step = std::max(1, std::min(step, int(maxMs - waited + 0.999)));
        if (QCoreApplication::instance() && QThread::currentThread()->eventDispatcher()) {
            QEventLoop loop;
            QTimer::singleShot(step, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            SleepMilliseconds(step);
        }
    }
}

bool PumpPendingEvents(int maxMs, bool swallowInput)
{
    std::unique_ptr<InputSwallower> swallower;
    if (swallowInput)
        swallower = std::make_unique<InputSwallower>();
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher)
        return false;
    const double start = SteadyMilliseconds();
    bool any = false;
    while (SteadyMilliseconds() - start < std::max(0, maxMs)) {
        QCoreApplication::sendPostedEvents();
        // Without a wait flag this returns false once nothing is left to handle, which ends the
        // loop before the time limit.
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
        any = true;
    }
    return any;
}
