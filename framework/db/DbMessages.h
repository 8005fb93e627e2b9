#pragma once
// The one way the database access layer shows a message box: the failed save of a record and
// a client library that is too old. The user-interface library connects the framework's
// message box here at start-up; until then (and in tests) the text goes to qWarning.
//
// Threads: ShowDbMessageBox runs the installed function on the calling thread, which may be a
// worker; a function that opens a widget must carry the text to the user-interface thread
// itself (post it) and must not block the caller on that thread. Setting the function is
// atomic and may happen at any time.

#include <QString>

enum class DbMessageIcon
{
    Error,        // stop sign
    Exclamation,  // the error report of a database exception
};

using DbMessageBoxFunction = void (*)(const QString& text, DbMessageIcon icon);

// Installs function (null restores the default) and returns the one it replaces (null for the
// default).
DbMessageBoxFunction SetDbMessageBox(DbMessageBoxFunction function);
void ShowDbMessageBox(const QString& text, DbMessageIcon icon);
