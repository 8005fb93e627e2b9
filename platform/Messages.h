#pragma once
// Window messages over Qt events.
//
// A MessageReceiver is anything that takes private messages (a window, a page, the main
// window): it gets a handle (HWND) and one entry, onMessage. Handles are never reused, so a
// message posted to a receiver that is gone is simply not delivered.
//
// Threads: a receiver belongs to the thread that constructs it, which must run a Qt event
// loop, and must be destroyed on that thread. PostMessage and SendMessage may be called from
// any thread. A send from another thread is posted (the sender never blocks on the receiver's
// thread) and returns 0; a send on the receiver's own thread is a direct call.
//
// Payloads: a heap record that travels with a message is handed over as a
// std::unique_ptr<MessagePayload>; the message owns it from then on. During onMessage the
// lParam points to it; it is freed when onMessage returns, or with the message when it is
// never delivered (receiver destroyed first, post refused). A receiver that keeps the data
// copies or moves it out during onMessage.

#include "platform/WinTypes.h"

#include <memory>

struct HWND__;
using HWND = HWND__*;

class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

// Typed access to a payload inside onMessage: nullptr when lParam carries no payload of
// type T.
template <typename T>
T* PayloadFromLParam(LPARAM lParam)
{
    return dynamic_cast<T*>(reinterpret_cast<MessagePayload*>(lParam));
}

class MessageReceiver {
public:
    MessageReceiver();
    virtual ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    HWND GetSafeHwnd() const { return m_hwnd; }

    virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Posted messages of paced receivers (all of one thread) are handled in the order they
    // were posted, but once those handled in one turn of the event loop have taken
    // PacedTurnMs, the rest wait for the next turn: input, painting and other events are not
    // held up behind a burst of them (eight sessions reporting at once). Set before the
    // first message arrives. A quarter of a frame: the message that starts just before the
    // turn is over (a procedure's end takes a few milliseconds) still ends within the frame
    // when a busy processor gives the thread only part of its time.
    static constexpr int PacedTurnMs = 4;
    void SetPaced(bool paced);

private:
    friend class MessageDispatch;
    HWND m_hwnd;
    class MessageTarget* m_target;
};

// False when the handle names no living receiver (the payload is then freed at once).
bool PostMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND target, UINT msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload);

// The receiver's result on its own thread; 0 when posted from another thread or when the
// handle names no living receiver.
LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND target, UINT msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload);

bool IsWindow(HWND target);

// The messages posted in this process (by any thread) that are neither handled nor dropped yet,
// those of paced receivers that wait for their turn included; a message being handled counts
// until its handler returns. Zero seen after every sender has stopped means that all they
// posted has been handled.
int PendingMessages();
