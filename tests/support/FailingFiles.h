#pragma once

// Making file writes fail for real, for the tests of files that must survive:
// - WithFileSizeLimit: every write of this process past a size fails (EFBIG), as a disk that
//   fills would refuse it; needs no right of any kind.
// - A private mount namespace: the outer case runs this test program again, for its inner
//   cases only, in a mount namespace of its own, where the inner cases mount small or
//   read-only file systems (TmpfsMount). The mounts end with that process, so none is left
//   behind. Where the machine gives no such namespace (no root, a container without the
//   right), the outer case is skipped with the system's reason.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mirvane_test {

// Runs the work with writes of this process limited to files of at most `bytes` bytes; the
// signal the system sends for such a write is ignored meanwhile, so the write only fails.
inline void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work)
{
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    work();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// Set in the environment of the program run in a private mount namespace.
constexpr char kPrivateMountsVariable[] = "MIRVANE_TEST_PRIVATE_MOUNTS";
constexpr int kNoNamespaceExitCode = 77;

inline bool InPrivateMountNamespace()
{
    return qEnvironmentVariableIsSet(kPrivateMountsVariable);
}

struct PrivateMountRun {
    QString skipReason;   // not empty: the inner cases could not run here
    int exitCode = -1;
    QString output;       // standard output and error of the run
    // The run ended well and passed at least one case.
    bool passed() const
    {
        return exitCode == 0 && output.contains(QRegularExpression(QStringLiteral("\\[  PASSED  \\] [1-9]")));
    }
};

// Runs this program's cases matching the filter in a private mount namespace and waits for
// the run to end.
inline PrivateMountRun RunInPrivateMountNamespace(const QString& filter)
{
    PrivateMountRun run;
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--gtest_filter=") + filter});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPrivateMountsVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // In the child, before it runs the program: a namespace of its own whose mounts never
    // reach the machine's (the root made private, recursively).
    process.setChildProcessModifier([]() {
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            return;
        const char* reason = std::strerror(errno);
        const char prefix[] = "no private mount namespace: ";
        (void)!::write(2, prefix, sizeof prefix - 1);
        (void)!::write(2, reason, std::strlen(reason));
        ::_exit(kNoNamespaceExitCode);
    });
    process.start();
    if (!process.waitForStarted(-1)) {
        run.skipReason = process.errorString();
        return run;
    }
    process.waitForFinished(-1);
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (run.exitCode == kNoNamespaceExitCode) {
        run.skipReason = run.output.trimmed();
    } else if (run.exitCode == 0 && run.output.contains(QStringLiteral("[  SKIPPED ]"))) {
        // An inner case found that it cannot mount here: its message says why.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(?m)^.*Skipped.*\\n(.*)$")).match(run.output);
        run.skipReason = match.hasMatch() ? match.captured(1).trimmed() : run.output;
    }
    return run;
}

// The body of a case that runs the inner cases (the filter) in a private mount namespace: it
// passes when they ran and passed, and is skipped with the reason where the machine gives no
// such namespace.
inline void RunInnerCasesInPrivateMounts(const QString& filter)
{
    const PrivateMountRun run = RunInPrivateMountNamespace(filter);
    if (!run.skipReason.isEmpty())
        GTEST_SKIP() << "no file system of the test's own: " << run.skipReason.toStdString();
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// Writes a file in the folder until the file system takes no byte more; true once it is full.
inline bool FillFileSystem(const QString& folder)
{
    const QByteArray path = (folder + QStringLiteral("/filler")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) == block.size()) {
    }
    while (::write(fd, "f", 1) == 1) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// A tmpfs of its own size on a folder (inside the private namespace), unmounted again when
// the object goes, before the folder itself is removed.
class TmpfsMount {
public:
    TmpfsMount() = default;
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount() { unmount(); }

    // False with the system's reason in error().
    bool mount(const QString& folder, qint64 bytes)
    {
        m_folder = folder.toLocal8Bit();
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_mounted = true;
        return true;
    }
    bool remountReadOnly()
    {
        if (::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
    }
    void unmount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }
    const QString& error() const { return m_error; }

private:
    QByteArray m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace mirvane_test
