#include "platform/SessionEnd.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::function<void(SessionEnd)> g_onEnd;
QtMessageHandler g_previousHandler = nullptr;
std::atomic<bool> g_displayLost{false};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Full or closed: a byte already waits, which is all the reader needs.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// Qt's display plug-in says so in a warning, then exits the process.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_previousHandler)   // Qt's default one when none was installed
        g_previousHandler(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")) &&
        !g_displayLost.exchange(true) && g_onEnd)
        g_onEnd(SessionEnd::DisplayLost);
}

}  // namespace

void WatchSessionEnd(std::function<void(SessionEnd)> onEnd)
{
    g_onEnd = std::move(onEnd);
    if (g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier]() {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        // A second signal while the first one's closing runs (it may wait for the sessions
        // in a nested event loop) is that same closing.
        notifier->setEnabled(false);
        if (g_onEnd)
            g_onEnd(SessionEnd::Signal);
        notifier->setEnabled(true);
    });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    g_previousHandler = qInstallMessageHandler(&OnQtMessage);
}
