#include "workbench/SingleInstance.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "platform/Clock.h"
#include "workbench/base/AppDialogs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
constexpr char kFinishingAnswer[] = "finishing\n";
constexpr unsigned kHolderFinishingString = 14305;
constexpr unsigned kLockUnmakeableString = 12802;
constexpr qsizetype kMaxPlainName = 64;
constexpr int kEndLookStepMs = 20;   // between the looks at a terminated holder

// True when the process is gone or has ended and waits for its parent (a zombie).
bool HasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

bool IsPlainName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxPlainName || name.front() == QLatin1Char('.'))
        return false;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
                           c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!plain)
            return false;
    }
    return true;
}

// The system's reason why a lock file cannot be made in its folder. QLockFile keeps errno to
// itself, so a file is made there the same way (and removed again): refused at once (a
// read-only folder, no folder), or refused the few bytes a lock file holds (a full disk).
int LockFileError(const QString& lockPath, QLockFile::LockError error)
{
    const QByteArray probe =
        QFile::encodeName(lockPath + QStringLiteral(".probe-%1").arg(QCoreApplication::applicationPid()));
    int reason = 0;
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = errno;
    } else {
        const QByteArray bytes(256, '\n');
        const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        if (written != bytes.size())
            reason = written < 0 ? errno : ENOSPC;
        ::close(fd);
        ::unlink(probe.constData());
    }
    // The probe went through: the refusal has passed, or it was one the probe does not meet.
    if (reason == 0)
        reason = error == QLockFile::UnknownError ? EIO : EACCES;
    return reason;
}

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

QString SingleInstance::FileName(const QString& name)
{
    if (IsPlainName(name))
        return name;
    return QStringLiteral("instance-") +
           QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString SingleInstance::LockPath() const
{
    return m_folder + QLatin1Char('/') + FileName(m_name) + QStringLiteral(".lock");
}

QString SingleInstance::ServerName() const
{
    // Per user, and per data folder: two installs of the program do not answer for each other.
    const QByteArray folder = QFileInfo(m_folder).absoluteFilePath().toUtf8();
    return FileName(m_name) + QLatin1Char('-') + QString::number(::getuid()) + QLatin1Char('-') +
           QString::number(qHash(folder, 0), 16);
}

SingleInstance::Lock SingleInstance::TryLock()
{
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(LockPath());
        // A lock stays valid as long as its process lives, however old it is.
        m_lock->setStaleLockTime(0);
    }
    // A holder that ends between the look at the lock and the look at the holder leaves a
    // lock that the next look takes: one more try before its state counts.
    for (int attempt = 0;; ++attempt) {
        if (m_lock->tryLock(0)) {
            StartServer();
            return Lock::Taken;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
            return Lock::Unmakeable;
        if (onLockHeld)
            onLockHeld();
        const Holder holder = LookAtHolder();
        if (holder == Holder::Running)
            return Lock::Held;
        if (attempt == 1) {
            // QLockFile takes over the lock of a dead process by removing its file; where the
            // folder refuses that, the lock is not held by anyone, and cannot be made either.
            return holder == Holder::Dead ? Lock::Unmakeable : Lock::Held;
        }
    }
}

SingleInstance::Holder SingleInstance::LookAtHolder(qint64* pidOut)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application))
        return Holder::NoLock;   // gone meanwhile, or not readable
    if (pidOut)
        *pidOut = pid;
    if (pid > 0 && host == QSysInfo::machineHostName() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Holder::Dead;
    return Holder::Running;
}

SingleInstance::Outcome SingleInstance::Unavailable()
{
    const int reason = LockFileError(LockPath(), m_lock->error());
    m_failure = FillPlaceholders(LoadStr(kLockUnmakeableString),
                                 {QLatin1Char('"') + QDir::toNativeSeparators(m_folder) + QLatin1Char('"'),
                                  SystemErrorText(reason)});
    ask(m_failure, MB_OK | MB_ICONERROR);
    return Outcome::Unavailable;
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
                socket->write(isFinishing && isFinishing() ? kFinishingAnswer : kRaiseAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

SingleInstance::Probe SingleInstance::ProbeHolder()
{
    QLocalSocket socket;
    QDeadlineTimer deadline(m_timings.probeMs);
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Probe::Silent;
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Probe::Silent;
    while (!socket.canReadLine()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return Probe::Silent;
    }
    const QByteArray answer = socket.readLine();
    if (answer == kFinishingAnswer)
        return Probe::Finishing;
    return answer == kRaiseAnswer ? Probe::Answered : Probe::Silent;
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
    Lock lock = TryLock();
    if (lock == Lock::Held) {
        SleepMilliseconds(m_timings.secondLookMs);
        lock = TryLock();
    }
    if (lock == Lock::Taken)
        return Outcome::First;
    if (lock == Lock::Unmakeable)
        return Unavailable();
    switch (ProbeHolder()) {
    case Probe::Answered: return Outcome::OtherAnswered;
    case Probe::Finishing:
        // Its window stays until its detectors are done: this start would only vanish.
        ask(LoadStr(kHolderFinishingString), MB_OK | MB_ICONINFORMATION);
        return Outcome::OtherAnswered;
    case Probe::Silent: break;
    }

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
    return LookAfterKill(pid);
}

SingleInstance::Outcome SingleInstance::LookAfterKill(qint64 pid)
{
    const QDeadlineTimer deadline(m_timings.endWaitMs);
    for (;;) {
        switch (TryLock()) {
        case Lock::Taken: return Outcome::First;
        case Lock::Unmakeable: return Unavailable();
        case Lock::Held: break;
        }
        // Ended but not yet reaped by its parent, the process still counts as running for
        // QLockFile: its lock, still naming it, is no one's.
        qint64 holder = 0;
        if (LookAtHolder(&holder) == Holder::Running && holder == pid && HasEnded(pid) &&
            m_lock->removeStaleLockFile())
            continue;
        if (deadline.hasExpired())
            return Outcome::Refused;
        SleepMilliseconds(kEndLookStepMs);
    }
}
