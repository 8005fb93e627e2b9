/*
 * Implements file and memory streams behind one interface of reading, writing, seeking and length.
 * FileStream makes POSIX calls on m_fd, where -1 means closed; every call moves the same
 * descriptor offset, so reads and writes share one position. MemoryStream keeps its position in
 * m_pos and grows its buffer on writing. Reads report trouble by a short count, whereas writes and
 * seeks throw FileError.
 */
#include "framework/core/ByteStream.h"
#include "framework/core/LanguageTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileError::FileError(Cause cause, int errorCode, const QString& path, const QString& what)
    : std::runtime_error(what.toStdString())
    , m_cause(cause)
    , m_errorCode(errorCode)
    , m_path(path)
{
}

ByteStream::~ByteStream() = default;

// Seeking past the end is allowed, so the difference can be negative: length 10 at position 12
// gives 0, not -2.
qint64 ByteStream::bytesLeft() const
{
    return std::max<qint64>(0, length() - position());
}

// ---- FileStream --------------------------------------------------------------------------

FileStream::~FileStream()
{
    close();
}

bool FileStream::open(const QString& path, unsigned flags)
{
    close();
    // Stored before the attempt, so filePath names the requested file even when opening fails.
    m_path = path;
    int oflags = O_CLOEXEC;
    const bool readOnly = (flags & (modeWrite | modeReadWrite | modeCreate)) == 0;
    oflags |= readOnly ? O_RDONLY : O_RDWR;
    // modeNoTruncate matters only together with modeCreate: 0x3000 keeps existing contents, 0x1000
    // empties the file.
    if (flags & modeCreate)
        oflags |= (flags & modeNoTruncate) ? O_CREAT : (O_CREAT | O_TRUNC);
    const QByteArray native = path.toUtf8();
    int fd;
    do {
        fd = ::open(native.constData(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // The system lets a directory be opened read-only, so it has to be rejected here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Set after ::close, which may change errno itself.
        errno = EISDIR;
        return false;
    }
    m_fd = fd;
    return true;
}

void FileStream::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second close, such as the destructor's after an explicit one, do nothing.
        m_fd = -1;
    }
}

void FileStream::fail(int errorCode, const char* what) const
{
    const FileError::Cause cause = errorCode == ENOSPC ? FileError::DiskFull : FileError::Generic;
    throw FileError(cause, errorCode, m_path,
                    QStringLiteral("%1: %2 (%3)").arg(m_path, QString::fromUtf8(what), SystemErrorText(errorCode)));
}

qint64 FileStream::read(void* buffer, qint64 count)
{
    if (m_fd < 0 || count <= 0)
        return 0;
    auto* dst = static_cast<char*>(buffer);
    qint64 done = 0;
    // One system read may deliver less than asked, so the loop continues until count, end of file
    // or an error.
    while (done < count) {
        const ssize_t n = ::read(m_fd, dst + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

void FileStream::write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (m_fd < 0)
        fail(EBADF, "write to a closed file");
    const auto* src = static_cast<const char*>(buffer);
    qint64 done = 0;
    // A write may be partial. If a later round throws, the earlier bytes are already in the file
    // and the position has moved.
    while (done < count) {
        const ssize_t n = ::write(m_fd, src + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno, "write failed");
        // Without this, a write that makes no progress would loop forever.
        if (n == 0)
            fail(ENOSPC, "short write");
        done += n;
    }
}

qint64 FileStream::position() const
{
    if (m_fd < 0)
        return 0;
    // Moving by 0 from the current place only asks for the offset.
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : qint64(pos);
}

void FileStream::seek(qint64 pos)
{
    if (pos < 0)
        throw FileError(FileError::BadArgument, EINVAL, m_path, QStringLiteral("%1: negative seek").arg(m_path));
    if (m_fd < 0)
        fail(EBADF, "seek on a closed file");
    if (::lseek(m_fd, off_t(pos), SEEK_SET) < 0)
        fail(errno, "seek failed");
}

qint64 FileStream::length() const
{
    if (m_fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return 0;
    return qint64(st.st_size);
}

bool FileStream::truncate(qint64 size)
{
    if (m_fd < 0 || size < 0) {
        // No system call has run on this path, so errno is set by hand.
        errno = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    int result;
    do {
        result = ::ftruncate(m_fd, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// ---- MemoryStream ------------------------------------------------------------------------

MemoryStream::MemoryStream(const QByteArray& bytes, bool readOnly)
    : m_bytes(bytes)
    , m_readOnly(readOnly)
{
}

qint64 MemoryStream::read(void* buffer, qint64 count)
{
    // A position beyond the end gives a negative remainder, which is raised to 0.
    const qint64 n = std::min(count, std::max<qint64>(0, m_bytes.size() - m_pos));
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

void MemoryStream::write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (m_readOnly)
        throw FileError(FileError::Generic, EBADF, QString(), QStringLiteral("write to a read-only memory stream"));
    const qint64 end = m_pos + count;
    // Fills any gap left by a seek: writing 3 bytes at position 5 of an empty stream resizes it to
    // 8, with bytes 0 to 4 zero.
    if (end > m_bytes.size())
        m_bytes.resize(end, '\0');
    std::memcpy(m_bytes.data() + m_pos, buffer, size_t(count));
    m_pos = end;
}

void MemoryStream::seek(qint64 pos)
{
    if (pos < 0)
        throw FileError(FileError::BadArgument, EINVAL, QString(), QStringLiteral("negative seek"));
    // The buffer does not grow here; only a later write extends it.
    m_pos = pos;
}
