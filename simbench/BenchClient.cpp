// mirvane-bench: sends one command to the simulated bench of the running program and prints
// its answer (scripts/bench runs it).
//
//   mirvane-bench COMMAND [WORDS...]
//
// The socket is the one the program listens on: the file MIRVANE_SIM_CONTROL names, else
// "bench.socket" beside this executable, which is the data folder of a program built beside
// it and run from there (scripts/run). Exit status 0 when the bench did the command, 1 when it
// answered with an error, 2 when no program answers there.

#include "simbench/Bench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStringList>

#include <cstdio>

#include <sys/socket.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList words = application.arguments().mid(1);
    if (words.isEmpty())
        words = {QStringLiteral("help")};
    const QString path = BenchSocketPath(QCoreApplication::applicationDirPath());

    // The program answers at once; the time-out only ends the wait for one that hangs.
    QDeadlineTimer deadline(10000);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        std::fprintf(stderr,
                     "bench: no program on simulated docks listens at %s (%s).\n"
                     "Start it with scripts/run, or set %s to the socket it listens on.\n",
                     qUtf8Printable(path), qUtf8Printable(socket.errorString()), BenchSocketVariable);
        return 2;
    }
    socket.write(words.join(QLatin1Char(' ')).toUtf8() + '\n');
    // The one command sent, the program is told that no more come: it answers, then closes
    // the connection.
    if (socket.waitForBytesWritten(int(deadline.remainingTime())) || socket.bytesToWrite() == 0)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        answer += socket.readAll();
        if (socket.state() != QLocalSocket::ConnectedState)
            break;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && deadline.hasExpired())
            break;
    }
    answer += socket.readAll();
    if (answer.isEmpty()) {
        std::fprintf(stderr, "bench: the program at %s gave no answer\n", qUtf8Printable(path));
        return 2;
    }
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return answer.startsWith("error: ") ? 1 : 0;
}
