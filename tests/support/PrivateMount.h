#pragma once

// A program run with a file system of its own: a tmpfs mounted on a folder in a private mount
// namespace (util-linux's unshare), so that a test can give a program a full or read-only data
// folder that the machine's own disks cannot give. The mount is seen by that program only and
// goes with it.
//
// It needs the right to make mount namespaces (root with CAP_SYS_ADMIN); where the machine
// refuses, the run says so (refused) and the caller skips with the reason.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace mirvane_test {

struct MountedRun {
    bool refused = false;   // no namespace or no mount: the program did not run
    QString reason;         // why, when refused
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Mounts a tmpfs with the mount options (e.g. "size=64k", "ro") on folder, runs the shell
// command setup there ("$0" is the folder; empty for none), then the program with its
// arguments and environment, and waits up to timeoutMs for it to end.
inline MountedRun RunWithTmpfs(const QString& folder, const QString& options, const QString& setup,
                               const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, int timeoutMs)
{
    static const QByteArray kMounted = "mirvane-test: mounted";
    // The marker tells a refused mount from a program that ran and failed.
    const QString script = QStringLiteral("mount -t tmpfs -o '%1' mirvane-test \"$0\" || exit 97\n"
                                          "echo '%2' >&2\n"
                                          "%3\n"
                                          "exec \"$@\"")
                               .arg(options, QString::fromLatin1(kMounted), setup);
    QProcess process;
    process.setProcessEnvironment(environment);
    QStringList all{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                    QStringLiteral("sh"), QStringLiteral("-c"), script, folder, program};
    all += arguments;
    process.start(QStringLiteral("unshare"), all);
    MountedRun run;
    if (!process.waitForStarted(10000)) {
        run.refused = true;
        run.reason = QStringLiteral("unshare does not start: ") + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (!run.err.contains(kMounted)) {
        run.refused = true;
        run.reason = QStringLiteral("no private tmpfs here (root with CAP_SYS_ADMIN is needed): ") +
                     QString::fromLocal8Bit(run.err.trimmed());
    }
    return run;
}

} // namespace mirvane_test
