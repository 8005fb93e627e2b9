#pragma once
// Makes sure that one instance of the workbench runs per data folder and user.
//
// The running instance holds a lock file "<data folder>/<name>.lock" (QLockFile, which also
// records its process id) and listens on a local socket "<name>-<uid>-<folder hash>" that only
// this user may reach. A later start:
// 1. takes the lock when nobody holds it (a lock of a dead process is stale and taken over);
// 2. otherwise waits SecondLookMs and tries once more (a restart's old process is ending);
// 3. otherwise asks the holder over the socket to come forward and waits up to ProbeMs for
//    its answer: answered, the start ends quietly;
// 4. silent: asks the user (string 204); on "Да" terminates the holder, but only when /proc
//    shows that its process runs this program's executable, then looks once more at once.
//
// Threads: user-interface thread. The server answers from that thread's event loop.

#include "platform/WinTypes.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct SingleInstanceTimings {
    int secondLookMs = 2000;   // the wait before the second look for a running instance
    int probeMs = 10000;       // how long a running instance has to answer the probe
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,           // this process is the instance now
        OtherAnswered,   // a running instance answered and comes forward; end quietly
        Refused,         // the start must end (the user said no, or the holder could not be ended)
    };

    SingleInstance(const QString& folder, const QString& name, const SingleInstanceTimings& timings = {});
    ~SingleInstance() override;

    // The user's question (text, MB_ type bits) → button id. Default: the workbench's box.
    std::function<int(const QString& text, UINT type)> ask;
    // Called on this instance when a later start probes it (bring the main window forward).
    std::function<void()> onRaise;

    Outcome Acquire();

    QString LockPath() const;
    QString ServerName() const;

    // True when the process runs the same executable as this one (its /proc/<pid>/exe).
    static bool RunsOurExecutable(qint64 pid);

private:
    bool TryLock();
    bool ProbeHolder();
    void StartServer();
    void OnNewConnection();

    QString m_folder;
    QString m_name;
    SingleInstanceTimings m_timings;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
