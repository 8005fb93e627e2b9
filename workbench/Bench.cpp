/*
 * Carries command lines to the installed bench channel and turns its answers into BenchAnswer and
 * BenchListing values, with a local socket as a second way in. BenchServer passes what it reads
 * from a connection to the same RunBenchCommand that the program can call directly. The channel is
 * shared state guarded by one mutex, and it must be installed before Start, which otherwise
 * refuses to listen.
 */
#include "workbench/Bench.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QtGlobal>

#include <mutex>

namespace {

std::mutex g_benchMutex;
BenchChannel g_bench;

constexpr char kErrorPrefix[] = "error: ";
// The longest command line taken; a client that sends more without a line end is cut off.
constexpr qint64 kLongestCommand = 4096;

} // namespace

void InstallBench(BenchChannel channel)
{
    std::lock_guard<std::mutex> lock(g_benchMutex);
    g_bench = std::move(channel);
}

bool BenchInstalled()
{
    std::lock_guard<std::mutex> lock(g_benchMutex);
    return bool(g_bench);
}

BenchAnswer RunBenchCommand(const QString& command)
{
    BenchChannel channel;
    {
        std::lock_guard<std::mutex> lock(g_benchMutex);
        // The channel is copied so that it runs with the mutex free: a slow command does not block
        // InstallBench, and a command that calls back into these functions does not deadlock.
        channel = g_bench;
    }
    if (!channel)
        return {false, QString::fromLatin1(kErrorPrefix) + QStringLiteral("the program serves no simulated docks")};
    const QString answer = QString::fromStdString(channel(command.toStdString()));
    return {!answer.startsWith(QLatin1String(kErrorPrefix)), answer};
}

BenchListing ParseBenchListing(const QString& text)
{
    static const QRegularExpression dockLine(
        QStringLiteral("^dock (\\d+): (plugged in|unplugged), (?:(\\d+) lies on it|empty)$"));
    static const QRegularExpression detectorLine(QStringLiteral("^(\\d+): (?:on dock (\\d+)|in the box); (.*)$"));
    BenchListing listing;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = dockLine.match(line); m.hasMatch()) {
            listing.docks.append({m.captured(1).toInt(), m.captured(2) == QLatin1String("plugged in"), m.captured(3)});
        } else if (const QRegularExpressionMatch d = detectorLine.match(line); d.hasMatch()) {
            // For "2002: in the box; spare" the dock capture is empty and toInt() gives 0, the
            // value for no dock; "2002: on dock 1; spare" gives 1.
            listing.detectors.append({d.captured(1), d.captured(2).toInt(), d.captured(3)});
        }
    }
    return listing;
}

QString BenchSocketPath(const QString& dataFolder)
{
    const QString named = qEnvironmentVariable(BenchSocketVariable);
    if (!named.isEmpty())
        return named;
    return dataFolder + QLatin1Char('/') + QLatin1String(BenchSocketName);
}

BenchServer::BenchServer() = default;

BenchServer::~BenchServer()
{
    if (m_server)
        m_server->close();   // removes the socket file
}

bool BenchServer::Start(const QString& dataFolder)
{
    if (!BenchInstalled())
        return false;
    const QString path = BenchSocketPath(dataFolder);
    m_server = std::make_unique<QLocalServer>();
    // The access option takes effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left at the path belongs to a program that ended without closing it.
    QLocalServer::removeServer(path);
    connect(m_server.get(), &QLocalServer::newConnection, this, &BenchServer::OnNewConnection);
    if (!m_server->listen(path)) {
        qWarning("The simulated bench does not listen at %s: %s", qUtf8Printable(path),
                 qUtf8Printable(m_server->errorString()));
        // Without a server object IsListening() gives false and the destructor has nothing to
        // close.
        m_server.reset();
        return false;
    }
    return true;
}

bool BenchServer::IsListening() const
{
    return m_server && m_server->isListening();
}

void BenchServer::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [socket]() {
            // Input may arrive in pieces: 100 bytes without a line end wait for the next
            // readyRead, while 5000 exceed the limit of 4096 and end the connection unanswered.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kLongestCommand)
                    socket->abort();
                return;
            }
            const QString command = QString::fromUtf8(socket->readLine(kLongestCommand)).trimmed();
            socket->write(RunBenchCommand(command).text.toUtf8() + '\n');
            socket->disconnectFromServer();   // once the answer is written
        });
    }
}
