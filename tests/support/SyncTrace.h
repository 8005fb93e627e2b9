#pragma once

// The disk flushes of the kept-file replace, seen by a test (SetKeptFileSyncFunction): every
// flush is traced with the path of the file or folder it is for, and the flushes of folders
// can be made to fail with an errno. The system's flush still runs when nothing fails, so the
// files are as the program leaves them.
//
// Threads: the flushes may come from any thread; the trace is read on the test's thread once
// the writes are over.

#include "framework/core/KeptFile.h"

#include <QFile>
#include <QList>
#include <QString>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>

namespace mirvane_test {

struct SyncCall {
    QString path;   // of the file or folder flushed
    KeptFileSync what;
};

class SyncTrace {
public:
    // Traces from now until destroyed; folderError: the errno with which folder flushes fail
    // (0: none fails).
    explicit SyncTrace(int folderError = 0)
    {
        std::lock_guard lock(mutex());
        calls().clear();
        folderFailure() = folderError;
        m_old = SetKeptFileSyncFunction(&SyncTrace::Sync);
    }
    ~SyncTrace() { SetKeptFileSyncFunction(m_old); }
    SyncTrace(const SyncTrace&) = delete;
    SyncTrace& operator=(const SyncTrace&) = delete;

    QList<SyncCall> taken() const
    {
        std::lock_guard lock(mutex());
        return calls();
    }
    // The index of the first flush of the kind for the path, or -1.
    int indexOf(const QString& path, KeptFileSync what) const
    {
        const QList<SyncCall> all = taken();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].path == path && all[i].what == what)
                return i;
        }
        return -1;
    }

private:
    static int Sync(int fd, KeptFileSync what)
    {
        char link[PATH_MAX] = {};
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        std::lock_guard lock(mutex());
        calls().append({length > 0 ? QFile::decodeName(QByteArray(link, int(length))) : QString(), what});
        if (what == KeptFileSync::Folder && folderFailure() != 0) {
            errno = folderFailure();
            return -1;
        }
        return what == KeptFileSync::Folder ? ::fsync(fd) : ::fdatasync(fd);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QList<SyncCall>& calls()
    {
        static QList<SyncCall> c;
        return c;
    }
    static int& folderFailure()
    {
        static int e = 0;
        return e;
    }

    KeptFileSyncFunction m_old = nullptr;
};

} // namespace mirvane_test
