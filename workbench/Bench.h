#pragma once
// The simulated bench as the workbench sees it: a channel that takes one command line ("lift
// 1", "lay 1 2002", "list", ...) and gives the bench's answer, errors beginning with "error: ".
// The program installs it when it serves simulated docks (main() does, from the simulated
// station's factory); with real docks none is installed, so neither the bench window nor the
// control socket exists.
//
// The control socket: BenchServer listens on a local socket (the file named by
// MIRVANE_SIM_CONTROL, else "bench.socket" in the data folder) and answers each connection's
// one command line with the bench's answer, then closes it; scripts/bench is its client.
//
// Threads: InstallBench may be called from any thread (a mutex guards the channel); the bench
// itself makes each command whole. BenchServer lives on the interface thread.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

using BenchChannel = std::function<std::string(const std::string& command)>;

// Installs the bench's channel (an empty one removes it).
void InstallBench(BenchChannel channel);
bool BenchInstalled();

struct BenchAnswer {
    bool ok = false;
    QString text;
};
// The answer to one command line; not ok for an error, or when no bench is installed.
BenchAnswer RunBenchCommand(const QString& command);

// What the bench's "list" answer says: the docks, then every detector and where it lies.
struct BenchDock {
    int number = 0;
    bool plugged = false;
    QString detector;   // the serial number of the one lying on it; empty when none
};
struct BenchDetector {
    QString serialNumber;
    int dock = 0;   // 0: in the box
    QString description;
};
struct BenchListing {
    QList<BenchDock> docks;
    QList<BenchDetector> detectors;
};
// Lines of other forms are skipped.
BenchListing ParseBenchListing(const QString& text);

// The environment variable that names the control socket, and the socket's file name in the
// data folder when it is not set.
inline constexpr const char* BenchSocketVariable = "MIRVANE_SIM_CONTROL";
inline constexpr const char* BenchSocketName = "bench.socket";
QString BenchSocketPath(const QString& dataFolder);

class BenchServer : public QObject {
public:
    BenchServer();
    ~BenchServer() override;
    // Listens at BenchSocketPath(dataFolder) when a bench is installed; false (and nothing
    // listens) otherwise, or when the socket cannot be made (the reason goes to the log).
    bool Start(const QString& dataFolder);
    bool IsListening() const;

private:
    void OnNewConnection();

    std::unique_ptr<QLocalServer> m_server;
};
