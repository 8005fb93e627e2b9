/*
 * Appends stamped lines to log files beside the profile, opening and closing the file for each
 * line. The first write that gets past the profile path check reads the on/off switch, and the
 * first one to the base log also checks its size; both results stay in the writer, so later
 * profile changes do not reach it. One lock covers these steps and the output.
 */
#include "framework/core/LogWriter.h"
#include "framework/core/Profile.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Opens (creating, never truncating) for reading and appending; -1 on failure.
int openLog(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked: if 60 of 100 go out, the next round sends the
        // other 40.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

LogWriter::LogWriter(const IniProfile& profile)
    : m_profile(profile)
{
}

bool LogWriter::write(const QString& text, const QString& logName)
{
    if (text.isEmpty())
        return false;
    QString line = text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);

    // Taken before the cached members are read, since the first calls also set them.
    std::lock_guard lock(logMutex());
    const QString profilePath = m_profile.path();
    const qsizetype slash = profilePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;   // no profile yet: no folder for the logs, no switch to read
    const QString folder = profilePath.left(slash + 1);

    if (m_writeLog < 0)
        m_writeLog = m_profile.getInt(QStringLiteral("Debug"), QStringLiteral("WriteLog"), 1);
    if (m_writeLog == 0 && logName.isEmpty())
        return true;

    // The path doubles as the mark that the size check has had its turn.
    if (logName.isEmpty() && m_baseLogPath.isEmpty()) {
        m_baseLogPath = folder + QLatin1String("base.log");
        const int fd = openLog(m_baseLogPath);
        if (fd >= 0) {
            // The cast makes a negative setting a huge limit: -1 becomes 4294967295.
            const auto limit = static_cast<std::uint32_t>(
                m_profile.getInt(QStringLiteral("Debug"), QStringLiteral("MaxLogSize"), 0xA00000));
            struct stat info {};
            if (::fstat(fd, &info) == 0) {
                const auto length = static_cast<std::uint64_t>(info.st_size);
                if (length > 0xFFFFFFFFull || length >= limit) {
                    if (::ftruncate(fd, 0) != 0) {
                        ::close(fd);
                        return false;
                    }
                }
            }
            ::close(fd);
        }
    }

    const QString target = logName.isEmpty() ? m_baseLogPath : folder + logName;
    const int fd = openLog(target);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, FormatLogLine(line, std::time(nullptr)));
    // close stands first so that it runs even after a failed write.
    return (::close(fd) == 0) && ok;
}

bool WriteLogLine(const QString& text, const QString& logName)
{
    static LogWriter writer(AppProfile());
    return writer.write(text, logName);
}

QByteArray FormatLogLine(const QString& text, std::time_t when)
{
    std::tm local {};
    // Fills the caller's own buffer, so formatting needs no lock.
    localtime_r(&when, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%y.%m.%d %H:%M:%S", &local);
    QByteArray line(stamp);
    line += " - ";
    line += text.toUtf8();
    line += "\r\n";
    return line;
}
