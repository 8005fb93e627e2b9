#include "platform/Messages.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Posted messages not yet handled nor dropped. A message counts once: its token moves from the
// event to the pacer's queue when it has to wait for a turn there.
std::atomic<int> g_pendingMessages{0};

class PendingToken {
public:
    PendingToken() { g_pendingMessages.fetch_add(1); }
    ~PendingToken() { release(); }
    PendingToken(PendingToken&& other) noexcept : m_live(std::exchange(other.m_live, false)) {}
    PendingToken& operator=(PendingToken&& other) noexcept
    {
        release();
        m_live = std::exchange(other.m_live, false);
        return *this;
    }
    PendingToken(const PendingToken&) = delete;
    PendingToken& operator=(const PendingToken&) = delete;

private:
    void release()
    {
        if (std::exchange(m_live, false))
            g_pendingMessages.fetch_sub(1);
    }
    bool m_live = true;
};

QEvent::Type MessageEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class MessageEvent : public QEvent {
public:
    MessageEvent(UINT msg, WPARAM wParam, LPARAM lParam, std::unique_ptr<MessagePayload> payload)
        : QEvent(MessageEventType())
        , msg(msg)
        , wParam(wParam)
        , lParam(payload ? reinterpret_cast<LPARAM>(payload.get()) : lParam)
        , payload(std::move(payload))
    {
    }

    const UINT msg;
    const WPARAM wParam;
    const LPARAM lParam;
    std::unique_ptr<MessagePayload> payload;
    PendingToken pending;   // released with the event: handled, or freed undelivered
};

} // namespace

// Lives on the receiver's thread and turns delivered events into onMessage calls.
class MessageTarget : public QObject {
public:
    explicit MessageTarget(MessageReceiver* receiver)
        : receiver(receiver)
    {
    }

    bool event(QEvent* e) override;

    void deliver(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (!receiver)
            return;
        ++delivering;
        receiver->onMessage(msg, wParam, lParam);
        --delivering;
    }

    MessageReceiver* receiver;
    int delivering = 0;
    bool paced = false;
};

namespace {

// The paced receivers' messages of the user-interface thread. While nothing waits and the
// turn's time lasts, a message is handled as it comes; after that the messages queue up in
// order and a posted drain hands them on, one turn's time at a time. Events posted before the
// drain (a click, a paint, another window's message) are handled first. A turn's clock starts
// with its first message and is reset by a posted event after the rest of that pass.
class MessagePacer : public QObject {
public:
    static MessagePacer& instance()
    {
        static MessagePacer* pacer = new MessagePacer;   // lives as long as the process
        return *pacer;
    }

    void arrive(MessageTarget* target, MessageEvent& event)
    {
        if (m_backlog.empty() && !TurnSpent()) {
            if (m_turnStart < 0) {
                m_turnStart = SteadyMilliseconds();
                Post(m_resetPosted, Reset);
            }
            target->deliver(event.msg, event.wParam, event.lParam);
            return;
        }
        m_backlog.push_back({target, event.msg, event.wParam, event.lParam, std::move(event.payload),
                             std::move(event.pending)});
        Post(m_drainPosted, Drain);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == TurnEventType(Reset)) {
            m_resetPosted = false;
            m_turnStart = -1;
            return true;
        }
        if (e->type() != TurnEventType(Drain))
            return QObject::event(e);
        m_drainPosted = false;
        m_turnStart = SteadyMilliseconds();
        while (!m_backlog.empty() && !TurnSpent()) {
            Pending next = std::move(m_backlog.front());
            m_backlog.pop_front();
            // A receiver gone meanwhile gets nothing; the payload is freed with the entry.
            if (next.target)
                next.target->deliver(next.msg, next.wParam, next.lParam);
        }
        if (!m_backlog.empty())
            Post(m_drainPosted, Drain);
        else
            Post(m_resetPosted, Reset);
        return true;
    }

private:
    enum Turn { Reset, Drain };
    struct Pending {
        QPointer<MessageTarget> target;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        std::unique_ptr<MessagePayload> payload;
        PendingToken pending;
    };

    static QEvent::Type TurnEventType(Turn turn)
    {
        static const QEvent::Type reset = static_cast<QEvent::Type>(QEvent::registerEventType());
        static const QEvent::Type drain = static_cast<QEvent::Type>(QEvent::registerEventType());
        return turn == Reset ? reset : drain;
    }

    bool TurnSpent() const
    {
        return m_turnStart >= 0 && SteadyMilliseconds() - m_turnStart >= MessageReceiver::PacedTurnMs;
    }

    void Post(bool& posted, Turn turn)
    {
        if (posted)
            return;
        posted = true;
        QCoreApplication::postEvent(this, new QEvent(TurnEventType(turn)));
    }

    std::deque<Pending> m_backlog;
    double m_turnStart = -1;
    bool m_resetPosted = false;
    bool m_drainPosted = false;
};

} // namespace

bool MessageTarget::event(QEvent* e)
{
    if (e->type() != MessageEventType())
        return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    if (paced && receiver)
        MessagePacer::instance().arrive(this, *m);
    else
        deliver(m->msg, m->wParam, m->lParam);
    return true;
}

class MessageDispatch {
public:
    static MessageDispatch& instance()
    {
        static MessageDispatch dispatch;
        return dispatch;
    }

    HWND add(MessageTarget* target)
    {
        std::lock_guard lock(m_mutex);
        HWND hwnd = reinterpret_cast<HWND>(++m_lastHandle);
        m_targets.emplace(hwnd, target);
        return hwnd;
    }

    void remove(HWND hwnd)
    {
        std::lock_guard lock(m_mutex);
        m_targets.erase(hwnd);
    }

    bool post(HWND hwnd, std::unique_ptr<MessageEvent> event)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(hwnd);
        if (it == m_targets.end())
            return false;
        // Posting under the lock keeps the target alive until Qt has queued the event;
        // from then on Qt frees the event (and its payload) if the target dies first.
        QCoreApplication::postEvent(it->second, event.release());
        return true;
    }

    // The receiver when it lives on the calling thread, else nullptr with onOtherThread set.
    MessageReceiver* localReceiver(HWND hwnd, bool& found)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(hwnd);
        found = it != m_targets.end();
        if (!found || it->second->thread() != QThread::currentThread())
            return nullptr;
        return it->second->receiver;
    }

    bool contains(HWND hwnd)
    {
        std::lock_guard lock(m_mutex);
        return m_targets.count(hwnd) != 0;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<HWND, MessageTarget*> m_targets;
    std::uintptr_t m_lastHandle = 0;
};

MessageReceiver::MessageReceiver()
    : m_target(new MessageTarget(this))
{
    m_hwnd = MessageDispatch::instance().add(m_target);
}

MessageReceiver::~MessageReceiver()
{
    MessageDispatch::instance().remove(m_hwnd);
    m_target->receiver = nullptr;
    // Destroyed from inside its own onMessage: the target is still on the call stack.
    if (m_target->delivering > 0)
        m_target->deleteLater();
    else
        delete m_target;   // Qt frees the events still queued for it, payloads included
}

void MessageReceiver::SetPaced(bool paced)
{
    m_target->paced = paced;
}

bool PostMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return MessageDispatch::instance().post(target, std::make_unique<MessageEvent>(msg, wParam, lParam, nullptr));
}

bool PostMessage(HWND target, UINT msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload)
{
    return MessageDispatch::instance().post(target,
                                            std::make_unique<MessageEvent>(msg, wParam, 0, std::move(payload)));
}

LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    bool found = false;
    if (MessageReceiver* receiver = MessageDispatch::instance().localReceiver(target, found))
        return receiver->onMessage(msg, wParam, lParam);
    if (found)
        PostMessage(target, msg, wParam, lParam);
    return 0;
}

LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload)
{
    bool found = false;
    if (MessageReceiver* receiver = MessageDispatch::instance().localReceiver(target, found))
        return receiver->onMessage(msg, wParam, reinterpret_cast<LPARAM>(payload.get()));
    if (found)
        PostMessage(target, msg, wParam, std::move(payload));
    return 0;
}

int PendingMessages()
{
    return g_pendingMessages.load();
}

bool IsWindow(HWND target)
{
    return target != nullptr && MessageDispatch::instance().contains(target);
}
