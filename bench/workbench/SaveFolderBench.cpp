// The save page over a "save" folder of many snapshots that have no reports (copied from
// another laptop, or their reports deleted): one iteration is a fresh main window over one
// idle dock, its reader clicked, every page of the reader built as the window builds them
// when idle, then a click on the save page's tab, until every snapshot has its report.
//
// Measured from the reader's click until the last report is there (and half a second after):
// - the interface thread's longest busy span, probed from inside the event loop: a precise
//   1 ms timer of the interface thread records the longest gap between two of its turns (less
//   its interval), the longest time the loop did not come round. On a machine whose other
//   processes keep every processor busy this holds the time the thread waited for one too;
// - the longest handling of one event by the interface thread (from the event loop, nested
//   deliveries within it), in wall time and in the thread's own processor time, which the
//   machine's load does not lengthen;
// - the time until the list shows every snapshot and until every report is written.
// A thread of the benchmark's own waits for the reports meanwhile, so that the interface
// thread does nothing for the measure.
//
// Output: the manual time is the longest gap (ms); counters "event_ms" and "event_cpu_ms"
// (the longest handling), "listed_ms" and "reports_ms". The run over an empty folder (0) gives
// the same tour without snapshots.

#include "BenchWindow.h"
#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kProbeMs = 1;
constexpr int kEndMs = 600000;   // a folder whose reports are not all there by then fails
constexpr int kSettleMs = 500;

int64_t ThreadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times every delivery that the event loop makes itself (not those made within another).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    void Start()
    {
        m_worstWallNs = m_worstCpuNs = 0;
        m_armed = true;
    }
    void Stop() { m_armed = false; }
    double WorstWallMs() const { return double(m_worstWallNs) / 1e6; }
    double WorstCpuMs() const { return double(m_worstCpuNs) / 1e6; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_armed)
            return Deliver(receiver, event);
        const int64_t wall = WallNs();
        const int64_t cpu = ThreadCpuNs();
        const bool result = Deliver(receiver, event);
        m_worstWallNs = std::max(m_worstWallNs, WallNs() - wall);
        m_worstCpuNs = std::max(m_worstCpuNs, ThreadCpuNs() - cpu);
        return result;
    }

private:
    bool Deliver(QObject* receiver, QEvent* event)
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }

    int m_depth = 0;
    bool m_armed = false;
    int64_t m_worstWallNs = 0;
    int64_t m_worstCpuNs = 0;
};

class LoopGapProbe : public QObject {
public:
    LoopGapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_lastNs - qint64(kProbeMs) * 1000000);
            m_lastNs = now;
        });
    }
    void Start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_worstNs = 0;
        m_timer.start();
    }
    double StopMs()
    {
        m_timer.stop();
        return double(m_worstNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
};

// Waits, on a thread of its own, until the folder holds `wanted` "*.txt" files: it looks for
// the report of the last snapshot (the mend goes in the list's order) every few milliseconds,
// and lists the folder only once that is there, so that it keeps neither a processor nor the
// folder's lock for itself.
class ReportCounter {
public:
    ReportCounter(const QString& folder, const QString& lastReport, int wanted)
        : m_folder(QFile::encodeName(folder))
        , m_last(QFile::encodeName(lastReport))
        , m_wanted(wanted)
        , m_thread([this]() { Run(); })
    {
    }
    ~ReportCounter()
    {
        m_stop = true;
        m_thread.join();
    }
    bool Done() const { return m_done.load(); }

private:
    int Count() const
    {
        int count = 0;
        if (DIR* dir = ::opendir(m_folder.constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                const size_t length = std::strlen(entry->d_name);
                if (length > 4 && std::strcmp(entry->d_name + length - 4, ".txt") == 0)
                    ++count;
            }
            ::closedir(dir);
        }
        return count;
    }
    void Run()
    {
        while (!m_stop && !m_done) {
            struct stat st {};
            if (m_wanted <= 0 || (::stat(m_last.constData(), &st) == 0 && Count() >= m_wanted))
                m_done = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QByteArray m_folder;
    QByteArray m_last;
    int m_wanted;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

QString SnapshotName(int i)
{
    return QStringLiteral("site%1").arg(i, 5, 10, QLatin1Char('0'));
}

// `count` snapshots of one detector, without reports, in "<folder>/save".
void FillSaveFolder(const QString& folder, int count)
{
    QDir().mkpath(folder + QStringLiteral("/save"));
    DEVICE_SNAPSHOT snapshot;
    snapshot.serial = QStringLiteral("2001");
    snapshot.firmware = QStringLiteral("2.19");
    const QByteArray bytes = SnapshotFileBytes(snapshot);
    for (int i = 0; i < count; ++i) {
        QFile file(SnapshotFilePath(folder, SnapshotName(i)));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

void BM_SaveFolderWithoutReports(benchmark::State& state)
{
    const int count = int(state.range(0));
    auto* application = static_cast<TimedApplication*>(QCoreApplication::instance());
    LoopGapProbe probe;
    double listedMs = 0;
    double reportsMs = 0;
    for (auto _ : state) {
        QTemporaryDir data;
        FillSaveFolder(data.path(), count);
        bench_window::OneDockWindow world(data.path());
        MV_WND_ARRAY& set = world.window->Reader(0);
        QElapsedTimer clock;
        probe.Start();
        application->Start();
        clock.start();
        ReportCounter reports(data.path() + QStringLiteral("/save"),
                              SnapshotReportPath(data.path(), SnapshotName(count - 1)), count);
        world.ClickReader();
        PumpEventsFor(kEndMs, false, [&]() {
            for (int i = 0; i < set.PageCount(); ++i) {
                if (!set.IsPageBuilt(i))
                    return false;
            }
            return true;
        }, 10);
        world.ClickTab(MVP_SAVE);
        auto* list = static_cast<CGridCtrl*>(GetDlgItem(set.Page(MVP_SAVE), 1239));
        bool listed = false;
        const bool written = PumpEventsFor(kEndMs, false, [&]() {
            if (!listed && list && list->GetRowCount() >= count) {
                listed = true;
                listedMs = double(clock.elapsed());
            }
            return reports.Done();
        }, 10);
        reportsMs = double(clock.elapsed());
        // What the end of the mend sets off (the log's line, the description) counts too.
        PumpEventsFor(kSettleMs, false);
        const double worst = probe.StopMs();
        application->Stop();
        if (!written) {
            state.SkipWithError("not every report was written");
            return;
        }
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["event_ms"] = application->WorstWallMs();
    state.counters["event_cpu_ms"] = application->WorstCpuMs();
    state.counters["listed_ms"] = listedMs;
    state.counters["reports_ms"] = reportsMs;
}

}  // namespace

BENCHMARK(BM_SaveFolderWithoutReports)->Arg(0)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    SetTimeZoneOnce();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    InstallApplicationStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
