#include "simbench/Bench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::mutex g_benchMutex;
std::shared_ptr<SimBench> g_bench;

std::shared_ptr<SimBench> InstalledBench()
{
    std::lock_guard<std::mutex> lock(g_benchMutex);
    return g_bench;
}

constexpr char kErrorPrefix[] = "error: ";
// The answers a connection keeps for a client that does not read them, before it reads no
// more of its lines (checked after each read of at most kReadBytes).
constexpr qint64 kOwedAnswerBytes = 64 * 1024;
constexpr size_t kReadBytes = 16 * 1024;
// The pause of the listener after the system refused a connection (out of descriptors).
constexpr int kAcceptPauseMs = 100;

// Cuts a client's bytes into command lines. A line ends with CR, LF or CR LF (the LF of a
// CR LF that comes in the next piece included); a line longer than kBenchLongestLine is kept
// no further and comes out as refused, once its end has come.
class LineReader {
public:
    struct Line {
        QByteArray text;
        bool tooLong = false;
    };

    QList<Line> Take(const QByteArray& bytes)
    {
        QList<Line> lines;
        for (const char c : bytes) {
            const bool afterCarriageReturn = m_afterCarriageReturn;
            m_afterCarriageReturn = c == '\r';
            if (c == '\n' && afterCarriageReturn)
                continue;
            if (c == '\r' || c == '\n') {
                lines.append({m_tooLong ? QByteArray() : m_line, m_tooLong});
                m_line.clear();
                m_tooLong = false;
            } else if (!m_tooLong && m_line.size() < kBenchLongestLine) {
                m_line.append(c);
            } else {
                m_line.clear();
                m_tooLong = true;
            }
        }
        return lines;
    }

private:
    QByteArray m_line;
    bool m_tooLong = false;
    bool m_afterCarriageReturn = false;
};

QString ErrorText(const QString& text)
{
    return QString::fromLatin1(kErrorPrefix) + text;
}

// One client of the control socket, on its own descriptor: the lines it sends are answered in
// order; when it has shut down its sending side, the answers still owed are sent and the
// connection ends. It ends too when nothing came or went for idleMs, or on an error. Answers
// that the client does not read stop the reading once kOwedAnswerBytes wait, so that neither
// side's bytes pile up. Deletes itself at its end (deleteLater), closing the descriptor.
class BenchConnection : public QObject {
public:
    BenchConnection(int descriptor, int idleMs, QObject* parent)
        : QObject(parent),
          m_descriptor(descriptor),
          m_readable(qintptr(descriptor), QSocketNotifier::Read),
          m_writable(qintptr(descriptor), QSocketNotifier::Write)
    {
        m_writable.setEnabled(false);
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleMs);
        connect(&m_idle, &QTimer::timeout, this, &BenchConnection::End);
        connect(&m_readable, &QSocketNotifier::activated, this, &BenchConnection::Read);
        connect(&m_writable, &QSocketNotifier::activated, this, &BenchConnection::Write);
        m_idle.start();
    }
    ~BenchConnection() override
    {
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        ::close(m_descriptor);
    }

private:
    void Read()
    {
        char bytes[kReadBytes];
        const ssize_t got = ::recv(m_descriptor, bytes, sizeof bytes, 0);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                End();
            return;
        }
        m_idle.start();
        if (got == 0) {
            // The client sends no more: what it is owed goes, then the connection ends.
            m_readable.setEnabled(false);
            m_sendingEnded = true;
        }
        for (const LineReader::Line& line : m_lines.Take(QByteArray::fromRawData(bytes, qsizetype(got)))) {
            const QString answer = line.tooLong ? ErrorText(QStringLiteral("the line is longer than %1 bytes; nothing of it was done")
                                                                .arg(kBenchLongestLine))
                                                : RunBenchCommand(QString::fromUtf8(line.text).trimmed()).text;
            m_owed += answer.toUtf8() + '\n';
        }
        Write();
    }

    void Write()
    {
        while (!m_owed.isEmpty()) {
            const ssize_t sent = ::send(m_descriptor, m_owed.constData(), size_t(m_owed.size()), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    End();
                    return;
                }
                break;
            }
            m_owed.remove(0, qsizetype(sent));
            m_idle.start();
        }
        m_writable.setEnabled(!m_owed.isEmpty());
        if (m_owed.isEmpty() && m_sendingEnded) {
            End();
            return;
        }
        if (!m_sendingEnded)
            m_readable.setEnabled(m_owed.size() < kOwedAnswerBytes);
    }

    void End()
    {
        m_idle.stop();
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        deleteLater();
    }

    int m_descriptor;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_idle;
    LineReader m_lines;
    QByteArray m_owed;   // answers not yet sent
    bool m_sendingEnded = false;
};

} // namespace

void SetBench(std::shared_ptr<SimBench> bench)
{
    std::lock_guard<std::mutex> lock(g_benchMutex);
    g_bench = std::move(bench);
}

bool BenchInstalled()
{
    return bool(InstalledBench());
}

QString NoBenchText()
{
    return ErrorText(QStringLiteral("the program serves no simulated docks"));
}

BenchAnswer RunBenchCommand(const QString& command)
{
    const std::shared_ptr<SimBench> bench = InstalledBench();
    if (!bench)
        return {false, NoBenchText()};
    const QString answer = QString::fromStdString(bench->execute(command.toStdString()));
    return {!answer.startsWith(QLatin1String(kErrorPrefix)), answer};
}

std::optional<SimBenchListing> ReadBenchListing()
{
    const std::shared_ptr<SimBench> bench = InstalledBench();
    if (!bench)
        return std::nullopt;
    return bench->listing();
}

QString BenchSocketPath(const QString& dataFolder)
{
    const QString named = qEnvironmentVariable(BenchSocketVariable);
    if (!named.isEmpty())
        return named;
    return dataFolder + QLatin1Char('/') + QLatin1String(BenchSocketName);
}

BenchServer::BenchServer(const BenchControlTimings& timings)
    : m_timings(timings)
{
}

BenchServer::~BenchServer()
{
    m_notifier.reset();
    if (m_listener < 0)
        return;
    // Only our own socket goes: one that took its place meanwhile is someone else's.
    struct stat named {};
    if (::lstat(QFile::encodeName(m_path).constData(), &named) == 0 && quint64(named.st_dev) == m_device &&
        quint64(named.st_ino) == m_inode)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_listener);
}

void BenchServer::Refuse(const QString& path, const QString& why)
{
    m_failure = QStringLiteral("The simulated bench does not listen at %1: %2; the program runs without its control")
                    .arg(path, why);
    qWarning("%s", qUtf8Printable(m_failure));
}

bool BenchServer::Start(const QString& dataFolder)
{
    if (!BenchInstalled() || m_listener >= 0)
        return false;
    const QString path = QFileInfo(BenchSocketPath(dataFolder)).absoluteFilePath();
    const QByteArray name = QFile::encodeName(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        Refuse(path, QStringLiteral("its folder %1 does not exist").arg(folder));
        return false;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path) {
        Refuse(path, QStringLiteral("the path is longer than a socket's %1 bytes").arg(sizeof address.sun_path - 1));
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);

    // What lies at the path already: only a socket that nobody answers on is stale, left by a
    // program that ended without removing it; a live one is another program's bench control.
    struct stat existing {};
    if (::lstat(name.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            Refuse(path, S_ISDIR(existing.st_mode)   ? QStringLiteral("it is a folder")
                         : S_ISLNK(existing.st_mode) ? QStringLiteral("it is a symbolic link")
                                                     : QStringLiteral("it is a file, not a socket"));
            return false;
        }
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int connected = probe < 0 ? -1 : ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int reason = connected == 0 ? 0 : errno;
        if (probe >= 0)
            ::close(probe);
        if (connected == 0 || reason == EAGAIN || reason == EINPROGRESS) {
            Refuse(path, QStringLiteral("a running program answers on the socket there"));
            return false;
        }
        if (reason != ECONNREFUSED) {
            Refuse(path, QStringLiteral("the socket there cannot be tried (%1)").arg(qt_error_string(reason)));
            return false;
        }
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            Refuse(path, QStringLiteral("its stale socket cannot be removed (%1)").arg(qt_error_string(errno)));
            return false;
        }
    } else if (errno != ENOENT) {
        Refuse(path, qt_error_string(errno));
        return false;
    }

    // Bound at the path itself, which fails when anything took it meanwhile; for this user
    // alone before anyone can connect.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        Refuse(path, qt_error_string(errno));
        return false;
    }
    struct stat made {};
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int reason = errno;
        ::close(listener);
        Refuse(path, reason == EADDRINUSE ? QStringLiteral("something took the path meanwhile") : qt_error_string(reason));
        return false;
    }
    if (::lstat(name.constData(), &made) != 0 || !S_ISSOCK(made.st_mode) || ::chmod(name.constData(), 0600) != 0 ||
        ::listen(listener, m_timings.connections) != 0) {
        const int reason = errno;
        ::close(listener);
        Refuse(path, qt_error_string(reason));
        return false;
    }
    m_listener = listener;
    m_path = path;
    m_device = quint64(made.st_dev);
    m_inode = quint64(made.st_ino);
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(listener), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &BenchServer::OnConnection);
    return true;
}

bool BenchServer::IsListening() const
{
    return m_listener >= 0;
}

void BenchServer::OnConnection()
{
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            Serve(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The connection waits in the queue; the listener looks again in a moment.
            m_notifier->setEnabled(false);
            QTimer::singleShot(kAcceptPauseMs, this, [this]() { m_notifier->setEnabled(true); });
        }
        return;
    }
}

void BenchServer::Serve(int descriptor)
{
    if (m_connections >= m_timings.connections) {
        const QByteArray refusal =
            ErrorText(QStringLiteral("the bench serves %1 connections already; try again").arg(m_timings.connections))
                .toUtf8() +
            '\n';
        [[maybe_unused]] const ssize_t written = ::send(descriptor, refusal.constData(), size_t(refusal.size()), MSG_NOSIGNAL);
        ::close(descriptor);
        return;
    }
    ++m_connections;
    auto* connection = new BenchConnection(descriptor, m_timings.idleMs, this);
    connect(connection, &QObject::destroyed, this, [this]() { --m_connections; });
}
