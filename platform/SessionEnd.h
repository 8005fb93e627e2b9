#pragma once
// The ends of the desktop session that leave the program no room to ask anything: a SIGTERM
// or SIGHUP (a logout, a shutdown, `kill`, the terminal going away) and the loss of the
// display's connection (the X server ended under the program).
//
// A signal is turned into a call on the interface thread from its event loop (the handler
// only writes a byte to a pipe), so the program may close as it does at the user's wish. A
// lost display gives no such turn: Qt's display plug-in reports it and ends the process at
// once (exit(1) from inside its event processing). The call then comes from that report,
// before the exit, and no event loop may run in it; the program puts what it must on the disk
// and ends the process itself.
//
// Threads: Install and the calls on the interface thread.

#include <functional>

enum class SessionEnd {
    Signal,       // SIGTERM or SIGHUP: the event loop runs on
    DisplayLost,  // the display's connection broke: no event loop may run, the process ends after the call
};

// Installs the watch once (a later call replaces the callback). The callback of a signal
// that comes while an earlier one is being handled is not called again.
void WatchSessionEnd(std::function<void(SessionEnd)> onEnd);
