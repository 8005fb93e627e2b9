// The save page over a "save" folder of many snapshots that have no reports (copied from
// another laptop, or their reports deleted): one iteration is a fresh main window over one
// idle dock, its reader clicked, every page of the reader built as the window builds them
// when idle, then a click on the save page's tab, until every snapshot has its report.
//
// Measured from the reader's click until the last report is there: the interface thread's
// longest busy span, the time until the list shows every snapshot and the time until every
// report is written. The busy span is probed from inside the event loop: a precise 1 ms timer
// of the interface thread records the longest gap between two of its turns (less its
// interval), which is the longest time the loop did not come round. A thread of the
// benchmark's own counts the reports in the folder meanwhile, so that the interface thread
// does nothing for the measure.
//
// Output: the manual time is the worst span (ms); counters "listed_ms" and "reports_ms".

#include "BenchWindow.h"
#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "workbench/base/GridCtrl.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kProbeMs = 1;
constexpr int kEndMs = 600000;   // a folder whose reports are not all there by then fails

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

// Counts the "*.txt" files of a folder every few milliseconds until there are `wanted`.
class ReportCounter {
public:
    ReportCounter(const QString& folder, int wanted)
        : m_folder(QFile::encodeName(folder))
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
            if (Count() >= m_wanted)
                m_done = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray m_folder;
    int m_wanted;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// `count` snapshots of one detector, without reports, in "<folder>/save".
void FillSaveFolder(const QString& folder, int count)
{
    QDir().mkpath(folder + QStringLiteral("/save"));
    DEVICE_SNAPSHOT snapshot;
    snapshot.serial = QStringLiteral("2001");
    snapshot.firmware = QStringLiteral("2.19");
    const QByteArray bytes = SnapshotFileBytes(snapshot);
    for (int i = 0; i < count; ++i) {
        QFile file(SnapshotFilePath(folder, QStringLiteral("site%1").arg(i, 5, 10, QLatin1Char('0'))));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

void BM_SaveFolderWithoutReports(benchmark::State& state)
{
    const int count = int(state.range(0));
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
        clock.start();
        ReportCounter reports(data.path() + QStringLiteral("/save"), count);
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
        const double worst = probe.StopMs();
        if (!written) {
            state.SkipWithError("not every report was written");
            return;
        }
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["listed_ms"] = listedMs;
    state.counters["reports_ms"] = reportsMs;
}

}  // namespace

BENCHMARK(BM_SaveFolderWithoutReports)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    SetTimeZoneOnce();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallApplicationStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
