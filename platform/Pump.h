#pragma once
// The one pumping wait of the program: keeps the interface alive (repaints, posted messages,
// timers) while a caller on the user-interface thread waits for something.
//
// With swallowInput the user's mouse, wheel and key input is dropped for the length of the
// wait (not deferred: a click made during the wait never fires afterwards).

#include <functional>

// Runs the Qt event loop in steps of at most stepMs (capped at 100 ms) until done() returns
// true or maxMs have passed (a negative maxMs waits without limit for done). Returns done()'s
// last answer (false when no condition is given). Objects passed to deleteLater are not
// deleted inside the wait.
bool PumpEventsFor(int maxMs, bool swallowInput, const std::function<bool()>& done = {}, int stepMs = 10);

// Processes the events already waiting, for at most maxMs; true when there were any.
bool PumpPendingEvents(int maxMs, bool swallowInput);

// Drops mouse, wheel and key events of the whole application while it exists.
class InputSwallower {
public:
    InputSwallower();
    ~InputSwallower();
    InputSwallower(const InputSwallower&) = delete;
    InputSwallower& operator=(const InputSwallower&) = delete;

private:
    class Filter;
    Filter* m_filter;
};
