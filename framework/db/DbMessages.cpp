/*
 * Passes a message to an installed callback, or to Qt's warning output when there is none.
 */
#include "framework/db/DbMessages.h"

#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<DbMessageBoxFunction> g_messageBox{nullptr};

} // namespace

DbMessageBoxFunction SetDbMessageBox(DbMessageBoxFunction function)
{
    return g_messageBox.exchange(function);
}

void ShowDbMessageBox(const QString& text, DbMessageIcon icon)
{
    // Loaded once, so a concurrent reset to null cannot slip between test and call.
    if (const DbMessageBoxFunction function = g_messageBox.load()) {
        function(text, icon);
        return;
    }
    qWarning("database: %s", qUtf8Printable(text));
}
