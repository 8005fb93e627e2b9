/*
 * Reads the process list from the numeric folders of /proc and resolves each process's program
 * file through its exe link. The enumeration takes a snapshot of the ids in GetFirstProcess, and
 * GetNextProcess then walks it with a shared index, so a process started later does not appear
 * until the next GetFirstProcess. Ending processes by name takes its own list and leaves an
 * enumeration in progress alone.
 */
#include "framework/core/EnumProcess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

const QString CEnumProcess::kSecurityRestricted = QStringLiteral("N/A (security restriction)");
const QString CEnumProcess::kReadError = QStringLiteral("N/A (error)");

namespace {

enum class ExeResult { Path, Denied, Missing, Gone };

// The program file of a process, as /proc shows it.
ExeResult ReadExe(uint32_t pid, QString& path)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path without an error, so a full buffer (n of
    // 4096) counts as cut off and 4095 is the longest path accepted.
    if (n >= 0 && size_t(n) < sizeof buffer) {
        path = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
        return ExeResult::Path;
    }
    if (n >= 0)
        return ExeResult::Missing;   // a path too long to hold: treat as unreadable
    if (errno == EACCES || errno == EPERM)
        return ExeResult::Denied;
    // A kernel thread or a zombie has no program file; a process that has ended has no entry.
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid)) ? ExeResult::Missing : ExeResult::Gone;
}

std::vector<uint32_t> ListPids()
{
    std::vector<uint32_t> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // /proc also holds folders that are no processes, such as "sys"; toUInt rejects them.
    for (const QString& name : names) {
        bool ok = false;
        const uint32_t pid = name.toUInt(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    // The folder listing is ordered as text, with "10" before "9"; this makes the order numeric.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}   // namespace

bool CEnumProcess::GetFirstProcess(CProcessEntry& entry)
{
    m_pids = ListPids();
    m_next = 0;
    return GetNextProcess(entry);
}

bool CEnumProcess::GetNextProcess(CProcessEntry& entry)
{
    while (m_next < m_pids.size()) {
        if (fillFrom(entry))
            return true;
    }
    return false;
}

bool CEnumProcess::fillFrom(CProcessEntry& entry)
{
    // The index moves on before the process is read, so one that has ended is skipped and not
    // tried again.
    const uint32_t pid = m_pids[m_next++];
    QString path;
    switch (ReadExe(pid, path)) {
    case ExeResult::Path:
        entry.name = path;
        break;
    case ExeResult::Denied:
        entry.name = kSecurityRestricted;
        break;
    case ExeResult::Missing: {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            entry.name = QString::fromUtf8(comm.readAll()).trimmed();
        // The isOpen test matters when the caller reuses an entry: name may still hold the
        // previous process's text.
        if (!comm.isOpen() || entry.name.isEmpty())
            entry.name = kReadError;
        break;
    }
    case ExeResult::Gone:
        return false;
    }
    entry.pid = pid;
    return true;
}

HWND FindProcessWindow(int64_t, const QString&, bool)
{
    return nullptr;
}

bool TerminateProcessesByName(const QString& name)
{
    if (name.isEmpty())
        return true;
    const bool byPath = name.contains(QLatin1Char('/'));
    const auto own = uint32_t(::getpid());
    for (const uint32_t pid : ListPids()) {
        if (pid == own)
            continue;
        QString path;
        if (ReadExe(pid, path) != ExeResult::Path)
            continue;   // only processes whose program file is known can match
        // For "/usr/bin/foo", the name "foo" matches the part after the last slash.
        const QString compared = byPath ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (compared == name)
            ::kill(pid_t(pid), SIGTERM);
    }
    return true;
}
