#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporaryLetters = 6;
// A temporary file is ".<name>.~mirvane." and the random letters: no file a user keeps or
// copies is named so, so the clean-up takes no file of the user's ("site7.mvs.backup").
constexpr char kTemporaryPrefix[] = ".";
constexpr char kTemporaryInfix[] = ".~mirvane.";
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Links followed before the target counts as a loop (the system's own limit).
constexpr int kMaxLinks = 40;

QString ErrorText(int errorCode)
{
    return SystemErrorText(errorCode);
}

int SystemSync(int fd, KeptFileSync what)
{
    return what == KeptFileSync::Folder ? ::fsync(fd) : ::fdatasync(fd);
}

std::atomic<KeptFileSyncFunction> g_sync{SystemSync};

// Syncs the folder of the file, so that a rename in it survives a power cut. Zero, or the
// errno. A file system that has no sync for folders (EINVAL) has nothing more to give.
int SyncFolderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int synced = g_sync.load()(fd, KeptFileSync::Folder);
    const int error = synced == 0 ? 0 : errno;
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

bool IsTemporaryLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The file a write to path replaces: path itself, or the end of its chain of links. Zero, or
// ELOOP for a chain that does not end.
int ResolveTarget(const QString& path, QString& target)
{
    target = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return 0;
        target = info.symLinkTarget();
    }
    return ELOOP;
}

// What a replace refuses before it makes its temporary file: 0, or the reason's errno. target
// is the file replaced (ResolveTarget); exists tells whether it is there, old its status then.
int CheckTarget(const QString& path, bool overReadOnly, QString& target, struct stat& old, bool& exists)
{
    exists = false;
    if (path.isEmpty())
        return ENOENT;
    if (const int loop = ResolveTarget(path, target))
        return loop;
    const QByteArray name = QFile::encodeName(target);
    exists = ::stat(name.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return EISDIR;
    if (exists && !overReadOnly && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

} // namespace

KeptFileWriter::KeptFileWriter(const QString& path, int mode, bool overReadOnly)
    : m_path(path), m_mode(mode), m_overReadOnly(overReadOnly)
{
}

KeptFileWriter::~KeptFileWriter()
{
    discard();
}

bool KeptFileWriter::fail(int errorCode)
{
    if (!m_failed) {
        m_failed = true;
        m_error = ErrorText(errorCode);
    }
    removeTemporary();
    return false;
}

void KeptFileWriter::removeTemporary()
{
    if (m_fd < 0)
        return;
    // Unlinked while still locked, so that no one else can take the name in between.
    ::unlink(m_temporary.constData());
    ::close(m_fd);
    m_fd = -1;
}

void KeptFileWriter::discard()
{
    removeTemporary();
}

bool KeptFileWriter::open()
{
    if (m_failed)
        return false;
    struct stat old {};
    bool exists = false;
    if (const int refusal = CheckTarget(m_path, m_overReadOnly, m_target, old, exists))
        return fail(refusal);
    const QByteArray target = QFile::encodeName(m_target);

    // Created for the owner alone when a mode is given or the old mode is copied (fchmod
    // below); a new file without a mode is created as any new file is, the umask applied.
    const bool setMode = m_mode != kKeepFileMode || exists;
    const mode_t mode = m_mode != kKeepFileMode ? mode_t(m_mode) : (exists ? (old.st_mode & 07777) : 0666);
    const mode_t createMode = setMode ? 0600 : 0666;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray stem = target.left(slash + 1) + kTemporaryPrefix + target.mid(slash + 1) + kTemporaryInfix;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        QByteArray name = stem;
        for (int i = 0; i < kTemporaryLetters; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // A cleaner that found the file before the lock was taken may have removed it: then
        // it has no name any more and another is made.
        struct stat made {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &made) != 0) {
            const int error = errno;
            ::unlink(name.constData());
            ::close(fd);
            return fail(error);
        }
        if (made.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temporary = name;
    }
    if (m_fd < 0)
        return fail(EEXIST);
    // The old file's mode is copied where the file system keeps modes (not on FAT, say); a
    // mode that was asked for must hold.
    if (setMode && ::fchmod(m_fd, mode) != 0 && m_mode != kKeepFileMode)
        return fail(errno);
    return true;
}

bool KeptFileWriter::write(const char* data, qint64 size)
{
    if (m_failed)
        return false;
    if (m_fd < 0)
        return fail(EBADF);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (written == 0)
            return fail(ENOSPC);
        data += written;
        size -= written;
    }
    return true;
}

bool KeptFileWriter::commit()
{
    if (m_failed)
        return false;
    if (m_fd < 0)
        return fail(EBADF);
    // On the disk before the rename: a crash after it must not find a name with no data.
    // Some file systems (NFS among them) report the failed writes only here.
    if (g_sync.load()(m_fd, KeptFileSync::File) != 0)
        return fail(errno);
    // Renamed while the lock is held, so that no cleaner takes the file for a leftover.
    const QByteArray target = QFile::encodeName(m_target);
    if (::rename(m_temporary.constData(), target.constData()) != 0)
        return fail(errno);
    // The bytes are on the disk and in place; what close reports changes nothing.
    ::close(m_fd);
    m_fd = -1;
    // The new name is on the disk only once the folder is: until then a power cut brings back
    // the old file, or none.
    if (const int error = SyncFolderOf(target)) {
        m_failed = true;
        m_error = ErrorText(error);
        return false;
    }
    return true;
}

KeptFileSyncFunction SetKeptFileSyncFunction(KeptFileSyncFunction sync)
{
    return g_sync.exchange(sync ? sync : SystemSync);
}

bool RenameKeptFile(const QString& from, const QString& to, QString* reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0)
        error = errno;
    else
        error = SyncFolderOf(target);
    if (reason)
        *reason = error ? ErrorText(error) : QString();
    return error == 0;
}

bool ReplaceKeptFile(const QString& path, const QByteArray& bytes, QString* reason, int mode, bool overReadOnly)
{
    KeptFileWriter writer(path, mode, overReadOnly);
    const bool replaced = writer.open() && writer.write(bytes) && writer.commit();
    if (reason)
        *reason = writer.errorString();
    return replaced;
}

QString KeptFileRefusal(const QString& path, bool overReadOnly)
{
    QString target;
    struct stat old {};
    bool exists = false;
    if (const int refusal = CheckTarget(path, overReadOnly, target, old, exists))
        return ErrorText(refusal);
    // The temporary file is made in the target's folder: it must be there and take new files.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    struct stat status {};
    if (::stat(folder.constData(), &status) != 0)
        return ErrorText(errno);
    if (!S_ISDIR(status.st_mode))
        return ErrorText(ENOTDIR);
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return ErrorText(errno);
    return QString();
}

bool IsKeptFileTemporaryName(const QString& fileName, const QStringList& suffixes)
{
    const QLatin1String prefix(kTemporaryPrefix);
    const QLatin1String infix(kTemporaryInfix);
    const qsizetype base = fileName.size() - kTemporaryLetters - infix.size();
    if (base <= prefix.size() || !fileName.startsWith(prefix) || QStringView(fileName).mid(base, infix.size()) != infix)
        return false;
    for (qsizetype i = base + infix.size(); i < fileName.size(); ++i) {
        if (!IsTemporaryLetter(fileName[i]))
            return false;
    }
    if (suffixes.isEmpty())
        return true;
    const QStringView kept = QStringView(fileName).mid(prefix.size(), base - prefix.size());
    for (const QString& suffix : suffixes) {
        if (kept.size() > suffix.size() && kept.endsWith(suffix))
            return true;
    }
    return false;
}

int RemoveLeftoverTempFiles(const QString& folder, const QStringList& suffixes)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsKeptFileTemporaryName(name, suffixes))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // A lock that is not to be had: a writer is at work on the file.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}
