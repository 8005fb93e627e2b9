#include "workbench/SingleInstance.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/MessageBox.h"
#include "platform/Clock.h"
#include "workbench/base/AppDialogs.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <csignal>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name, const SingleInstanceTimings& timings)
    : m_folder(folder), m_name(name), m_timings(timings)
{
    ask = [](const QString& text, UINT type) { return AppMessageBox(nullptr, text, type); };
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::LockPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString SingleInstance::ServerName() const
{
    // Per user, and per data folder: two installs of the program do not answer for each other.
    const QByteArray folder = QFileInfo(m_folder).absoluteFilePath().toUtf8();
    return m_name + QLatin1Char('-') + QString::number(::getuid()) + QLatin1Char('-') +
           QString::number(qHash(folder), 16);
}

bool SingleInstance::TryLock()
{
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(LockPath());
        // A lock stays valid as long as its process lives, however old it is.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0))
        return false;
    StartServer();
    return true;
}

void SingleInstance::StartServer()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    QLocalServer::removeServer(ServerName());
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    m_server->listen(ServerName());
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            if (line == kRaiseRequest) {
                if (onRaise)
                    onRaise();
                socket->write(kRaiseAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::ProbeHolder()
{
    QLocalSocket socket;
    QDeadlineTimer deadline(m_timings.probeMs);
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return false;
    }
    return socket.readLine() == kRaiseAnswer;
}

bool SingleInstance::RunsOurExecutable(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QString theirs = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    const QString ours = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return !theirs.isEmpty() && theirs == ours;
}

SingleInstance::Outcome SingleInstance::Acquire()
{
    if (TryLock())
        return Outcome::First;
    SleepMilliseconds(m_timings.secondLookMs);
    if (TryLock())
        return Outcome::First;
    if (ProbeHolder())
        return Outcome::OtherAnswered;

    if (ask(LoadStr(204), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return Outcome::Refused;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application) || pid <= 0)
        return Outcome::Refused;
    // Only a process of our own executable is ever terminated: the lock file's number alone
    // could name any process of this user.
    if (!RunsOurExecutable(pid) || ::kill(pid_t(pid), SIGKILL) != 0) {
        ask(LoadStr(140), MB_OK | MB_ICONERROR);
        return Outcome::Refused;
    }
    return TryLock() ? Outcome::First : Outcome::Refused;
}
