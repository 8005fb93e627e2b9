#include "platform/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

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
};

} // namespace

// Lives on the receiver's thread and turns delivered events into onMessage calls.
class MessageTarget : public QObject {
public:
    explicit MessageTarget(MessageReceiver* receiver)
        : receiver(receiver)
    {
    }

    bool event(QEvent* e) override
    {
        if (e->type() != MessageEventType())
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        if (receiver) {
            ++delivering;
            receiver->onMessage(m->msg, m->wParam, m->lParam);
            --delivering;
        }
        return true;
    }

    MessageReceiver* receiver;
    int delivering = 0;
};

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

bool IsWindow(HWND target)
{
    return target != nullptr && MessageDispatch::instance().contains(target);
}
