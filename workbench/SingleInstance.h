#pragma once
// Makes sure that one instance of the workbench runs per data folder and user.
//
// The running instance holds a lock file "<data folder>/<file name>.lock" (QLockFile, which
// also records its process id) and listens on a local socket "<file name>-<uid>-<folder hash>"
// that only this user may reach. The file name is the instance name when that is a short plain
// name, else a hash of it (FileName): the name comes from the profile and is never a path.
// A later start:
// 1. takes the lock when nobody holds it. Held means its flock is taken (QLockFile keeps it
//    while its lock lives; the kernel lets it go when the process ends): a lock file whose
//    flock nobody has is stale, whatever process its record names, and is removed and taken
//    over; a holder that ends while the lock is looked at is no holder; an empty lock file is
//    left alone while it is younger than YoungLockMs (its maker has not yet taken its flock),
//    and after that while a process of this machine still has it open (its maker stopped
//    between making it and taking its flock: a signal, a debugger), so that only one left by
//    a start that died at that moment is stale like any other;
// 2. otherwise waits SecondLookMs and tries once more (a restart's old process is ending);
// 3. otherwise asks the holder over the socket to come forward and waits up to ProbeMs for
//    its answer: answered, the start ends quietly; answered that the holder is finishing its
//    work on the detectors before it ends, the start tells the user so (string 14305) and ends;
// 4. silent: asks the user (string 204, "Нет" the default); on "Да" terminates the holder,
//    but only the lock's holder: the lock is still held, its record names this machine, and
//    /proc shows that the process it names runs this program's executable and has the lock
//    file open; otherwise "Ошибка" (string 140) and the start ends. Then it looks again until
//    the lock is taken or EndWaitMs have passed (the process takes a moment to end).
// A lock that cannot be told held or not (a file system without flock, a file that cannot be
// opened) is neither removed nor its process ended.
// A lock that cannot be made at all (a read-only or full data folder, a folder that is not
// there) is not a running instance: the user is told the folder and the system's reason
// (string 12802) and the start ends, at any of these steps.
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
    int endWaitMs = 5000;      // how long a terminated instance has to end
    int youngLockMs = 2000;    // how long an empty lock file is taken as one still being made
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,           // this process is the instance now
        OtherAnswered,   // a running instance answered and comes forward; end quietly
        Refused,         // the start must end (the user said no, or the holder could not be ended)
        Unavailable,     // the lock cannot be made; the user was told why, and the start must end
    };

    SingleInstance(const QString& folder, const QString& name, const SingleInstanceTimings& timings = {});
    ~SingleInstance() override;

    // The user's question or message (text, MB_ type bits) → button id. Default: the
    // workbench's box.
    std::function<int(const QString& text, UINT type)> ask;
    // Called on this instance when a later start probes it (bring the main window forward).
    std::function<void()> onRaise;
    // Called after each look that found the lock held, before its holder is looked at; tests
    // end the holder there.
    std::function<void()> onLockHeld;
    // Asked on this instance when a later start probes it: true while it is ending and still
    // finishing its work, so that the later start says why it does not start.
    std::function<bool()> isFinishing;

    Outcome Acquire();

    QString LockPath() const;
    QString ServerName() const;
    // Why the lock could not be made, as the user was told it; empty otherwise.
    QString FailureText() const { return m_failure; }

    // The instance name as one component of a file or socket name: the name itself when it
    // is 1 to 64 letters, digits, '_', '-' and '.' and does not begin with '.'; otherwise
    // "instance-" and 32 hex digits of its SHA-256, so that every name stays a name.
    static QString FileName(const QString& name);

    // True when the process runs the same executable as this one (its /proc/<pid>/exe).
    static bool RunsOurExecutable(qint64 pid);

private:
    // Held: someone has the lock file's flock; Unsure: that cannot be told.
    enum class Lock { Taken, Held, Unsure, Unmakeable };
    Lock TryLock();
    // After the user's "Да": ends the lock's holder, or says "Ошибка" and refuses.
    Outcome EndHolder();
    // After the holder was sent SIGKILL: looks until the lock is taken or endWaitMs passed.
    Outcome LookAfterKill();
    // Tells the user why the lock cannot be made; Unavailable.
    Outcome Unavailable();
    enum class Probe { Silent, Answered, Finishing };
    Probe ProbeHolder();
    void StartServer();
    void OnNewConnection();

    QString m_folder;
    QString m_name;
    SingleInstanceTimings m_timings;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QString m_failure;
    int m_removalError = 0;   // errno of a stale lock's refused removal
};
