#pragma once
// The simulated bench as the program sees it: the bench (sim/SimBench.h) that takes one command
// line ("lift 1", "lay 1 2002", "list", ...) and gives its answer, errors beginning with
// "error: ", and tells what lies where as a typed listing. It is set when the program serves
// simulated docks (InstallBench of BenchTool.h, from the simulated station's factory); with
// real docks none is set, so neither the bench window nor the control socket exists.
//
// The control socket: BenchServer listens on a local socket (the file named by
// MIRVANE_SIM_CONTROL, else "bench.socket" in the data folder) and answers every line of a
// connection, in order, with the bench's answer and a line feed; scripts/bench is its client.
// A line ends with CR, LF or CR LF and holds at most kBenchLongestLine bytes: a longer one is
// refused whole ("error: ..."), nothing of it done. A connection ends when its client closes
// it (a client that shuts down its sending side gets its answers first), or when it has sent
// nothing for BenchControlTimings::idleMs; at most BenchControlTimings::connections are served
// at once, and one more is told so and closed; a client that does not read its answers is read
// no further until it does. The socket replaces only a stale socket at its
// path (one that no program answers on); anything else there (a file, a folder, a link, the
// socket of a running program) is left as it is, and the program runs without a bench control.
//
// Threads: SetBench may be called from any thread (a mutex guards the bench); the bench itself
// makes each command and each listing whole. BenchServer and its connections live on the
// interface thread.

#include "sim/SimBench.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;

// Sets the bench (null removes it); InstallBench of BenchTool.h sets it with the rest of the
// bench.
void SetBench(std::shared_ptr<SimBench> bench);
bool BenchInstalled();

struct BenchAnswer {
    bool ok = false;
    QString text;
};
// The answer to one command line; not ok for an error, or when no bench is installed.
BenchAnswer RunBenchCommand(const QString& command);

// What lies where on the bench now, the listing whose text "list" answers; none when no bench
// is installed (a command then gets NoBenchText()).
std::optional<SimBenchListing> ReadBenchListing();
QString NoBenchText();

// The environment variable that names the control socket, and the socket's file name in the
// data folder when it is not set.
inline constexpr const char* BenchSocketVariable = "MIRVANE_SIM_CONTROL";
inline constexpr const char* BenchSocketName = "bench.socket";
QString BenchSocketPath(const QString& dataFolder);

// The longest command line the control socket takes, its line end not counted.
inline constexpr qsizetype kBenchLongestLine = 4096;

struct BenchControlTimings {
    int idleMs = 5000;     // a connection that sends nothing for this long is closed
    int connections = 8;   // the most connections served at once
};

class BenchServer : public QObject {
public:
    explicit BenchServer(const BenchControlTimings& timings = {});
    ~BenchServer() override;
    // Listens at BenchSocketPath(dataFolder) when a bench is installed; false (and nothing
    // listens) otherwise, or when the socket cannot be made there: its folder is missing, the
    // path holds something else than a stale socket, or the system refuses it. The reason
    // goes to the log, naming the path, and is kept for Failure().
    bool Start(const QString& dataFolder);
    bool IsListening() const;
    QString Failure() const { return m_failure; }
    // The connections served now.
    int Connections() const { return m_connections; }

private:
    void Refuse(const QString& path, const QString& why);
    void OnConnection();
    void Serve(int descriptor);

    BenchControlTimings m_timings;
    int m_listener = -1;
    QString m_path;
    // The socket file's identity, so that only ours is removed at the end.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_connections = 0;
    QString m_failure;
};
