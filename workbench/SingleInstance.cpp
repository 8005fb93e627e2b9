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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
constexpr char kFinishingAnswer[] = "finishing\n";
constexpr unsigned kHolderFinishingString = 14305;
constexpr unsigned kHolderSilentString = 204;
constexpr unsigned kErrorString = 140;
constexpr unsigned kLockUnmakeableString = 12802;
constexpr qsizetype kMaxPlainName = 64;
constexpr int kEndLookStepMs = 20;   // between the looks at a terminated holder
constexpr int kLockTries = 3;        // tries of the lock in one look

// What a look at a lock file that someone else made found. QLockFile takes the file's flock
// when it makes it, before it writes its record, and keeps it for as long as its lock lives;
// the kernel lets it go when the process ends, ended or not yet reaped. The record's process
// number alone says nothing: the number may have been reused, or written on another machine
// that shares the folder.
enum class LockFileState {
    Held,          // its flock is taken: its holder lives (here, or elsewhere through the file system)
    Removed,       // nobody held it: a stale lock, removed by this look
    Gone,          // removed or replaced meanwhile, or its maker is still writing it: look again
    Unremovable,   // nobody holds it, but the folder refuses its removal
    Unknown,       // cannot be told (the file cannot be opened, or its file system has no flock):
                   // neither removed nor anyone's to end
};

// True when the process has the file open through a descriptor other than `skip` (its /proc
// entries). False when that cannot be seen.
bool ProcessHasFileOpen(qint64 pid, const struct stat& file, int skip = -1)
{
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList entries = QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        struct stat open {};
        if (entry.toInt() != skip && ::stat(QFile::encodeName(descriptors + QLatin1Char('/') + entry).constData(), &open) == 0 &&
            open.st_dev == file.st_dev && open.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// True when the process has the file open (its lock's descriptor, which QLockFile keeps open
// while it holds the lock). False when it cannot be seen.
bool HasFileOpen(qint64 pid, const QString& filePath)
{
    struct stat file {};
    if (pid <= 0 || ::stat(QFile::encodeName(filePath).constData(), &file) != 0)
        return false;
    return ProcessHasFileOpen(pid, file);
}

// True when the file was modified less than youngMs before or after now.
bool IsYoung(const struct stat& file, int youngMs)
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    const qint64 ageMs = (qint64(now.tv_sec) - qint64(file.st_mtim.tv_sec)) * 1000 +
                         (qint64(now.tv_nsec) - qint64(file.st_mtim.tv_nsec)) / 1000000;
    return ageMs < youngMs && ageMs > -qint64(youngMs);
}

// True when a process has the file open through another descriptor than `own` of this
// process. Processes whose descriptors cannot be seen (another user's) are not looked at.
bool OpenedElsewhere(const struct stat& file, int own)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        bool numeric = false;
        const qint64 pid = process.toLongLong(&numeric);
        if (numeric && ProcessHasFileOpen(pid, file, pid == self ? own : -1))
            return true;
    }
    return false;
}

// Looks whether anybody holds the lock file's flock and removes a stale one. An empty file
// younger than youngMs (by its modification time, either way of now) is taken as one whose
// maker is between making it and taking its flock, and is left to it. An older empty file is
// judged by its maker, not its age: a maker stopped in that moment (a signal, a debugger, a
// machine under load) still has it open and holds it; one that a start killed in that moment,
// or a power cut, left behind is open nowhere and tried like any other, so that it never
// blocks every later start. The removal holds the file's flock and the same ".rmlock"
// QLockFile takes for its own removal of a dead process's lock, and removes only the file it
// looked at: a new lock made meanwhile under that name stays. *error gets the removal's errno
// when the folder refuses it.
LockFileState LookAtLockFile(const QString& lockPath, int youngMs, int* error)
{
    const QByteArray path = QFile::encodeName(lockPath);
    // Read-write where it can be had: a network file system takes an exclusive flock only on
    // a file open for writing.
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LockFileState::Gone : LockFileState::Unknown;
    LockFileState state = LockFileState::Unknown;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        state = LockFileState::Unknown;
    } else if (opened.st_size == 0 && IsYoung(opened, youngMs)) {
        state = LockFileState::Gone;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        state = errno == EWOULDBLOCK ? LockFileState::Held : LockFileState::Unknown;
    } else if (opened.st_size == 0 && OpenedElsewhere(opened, fd)) {
        state = LockFileState::Held;
    } else {
        QLockFile removal(lockPath + QStringLiteral(".rmlock"));
        struct stat named {};
        if (!removal.tryLock(0)) {
            // Another start removes it, or the folder takes no file at all.
            state = removal.error() == QLockFile::LockFailedError ? LockFileState::Gone : LockFileState::Unremovable;
            if (error)
                *error = 0;
        } else if (::stat(path.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
                   named.st_ino != opened.st_ino) {
            state = LockFileState::Gone;
        } else if (::unlink(path.constData()) == 0 || errno == ENOENT) {
            state = LockFileState::Removed;
        } else {
            if (error)
                *error = errno;
            state = LockFileState::Unremovable;
        }
    }
    ::close(fd);
    return state;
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
        // A lock stays valid as long as its holder lives, however old it is.
        m_lock->setStaleLockTime(0);
    }
    m_removalError = 0;
    // A holder that ends while its lock is looked at, or a stale lock removed, leaves the lock
    // to the next try. A few tries only: a lock that keeps coming back has a holder.
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (m_lock->tryLock(0)) {
            StartServer();
            return Lock::Taken;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
            return Lock::Unmakeable;
        if (onLockHeld)
            onLockHeld();
        switch (LookAtLockFile(LockPath(), m_timings.youngLockMs, &m_removalError)) {
        case LockFileState::Held: return Lock::Held;
        case LockFileState::Unknown: return Lock::Unsure;
        case LockFileState::Unremovable: return Lock::Unmakeable;
        case LockFileState::Removed:
        case LockFileState::Gone: break;
        }
    }
    return Lock::Unsure;
}

SingleInstance::Outcome SingleInstance::Unavailable()
{
    // A stale lock that the folder would not let go says why itself; otherwise the folder is
    // asked by a file made there.
    const int reason = m_removalError != 0 ? m_removalError : LockFileError(LockPath(), m_lock->error());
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
    if (lock == Lock::Held || lock == Lock::Unsure) {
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

    // A silent holder is often busy rather than hung (an update writing, a laptop just
    // resumed): Enter keeps it.
    if (ask(LoadStr(kHolderSilentString), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return Outcome::Refused;
    return EndHolder();
}

SingleInstance::Outcome SingleInstance::EndHolder()
{
    // The question may have stood a while: a holder that ended meanwhile left its lock to us.
    switch (TryLock()) {
    case Lock::Taken: return Outcome::First;
    case Lock::Unmakeable: return Unavailable();
    case Lock::Held: break;
    case Lock::Unsure:
        ask(LoadStr(kErrorString), MB_OK | MB_ICONERROR);
        return Outcome::Refused;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application) || pid <= 0) {
        // Held, but without its record (a maker stopped before it wrote it): nobody to end.
        ask(LoadStr(kErrorString), MB_OK | MB_ICONERROR);
        return Outcome::Refused;
    }
    // Only the lock's holder is ever ended: a process of this machine that runs our executable
    // and has the held lock file open. The record's number alone could name any process: one
    // that took the number of a holder that crashed, or one here that has the number a holder
    // on another machine sharing the folder wrote. The process's descriptor, taken before the
    // looks, keeps the signal from reaching a process that takes its number after them.
    // Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
    const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
    const bool noDescriptors = process < 0 && errno == ENOSYS;
    const bool holder =
        host == QSysInfo::machineHostName() && RunsOurExecutable(pid) && HasFileOpen(pid, LockPath());
    bool ended = false;
    if (holder) {
        // A kernel without process descriptors (before 5.3) gets the plain signal.
        ended = process >= 0 ? ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0u) == 0
                             : noDescriptors && ::kill(pid_t(pid), SIGKILL) == 0;
    }
    if (process >= 0)
        ::close(process);
    if (!ended) {
        ask(LoadStr(kErrorString), MB_OK | MB_ICONERROR);
        return Outcome::Refused;
    }
    return LookAfterKill();
}

SingleInstance::Outcome SingleInstance::LookAfterKill()
{
    // The process takes a moment to end. Its flock goes with its end, reaped by its parent or
    // not, and the look then takes its stale lock over.
    const QDeadlineTimer deadline(m_timings.endWaitMs);
    for (;;) {
        switch (TryLock()) {
        case Lock::Taken: return Outcome::First;
        case Lock::Unmakeable: return Unavailable();
        case Lock::Held:
        case Lock::Unsure: break;
        }
        if (deadline.hasExpired())
            return Outcome::Refused;
        SleepMilliseconds(kEndLookStepMs);
    }
}
