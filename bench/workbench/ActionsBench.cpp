// The interface thread's longest busy span during each user action, with eight simulated dock
// stations whose detectors answer at once (shrunk timings) and poll without pause (period 0) once polling
// has started. One iteration is one tour in a fresh main window: a click on the first reader,
// the first visit of every page (manufacturer mode, so every tab is there), polling started for
// all, every page visited again while the docks poll, polling stopped for all, a group
// operation of the multiple-device page, a log download for all, a snapshot saved, opened and
// restored.
//
// The busy span is measured from outside the work: a watchdog thread posts one ping at a time to
// the interface thread and records how late it is handled. A ping waits exactly as long as the
// thread is busy (a handler, a layout, a paint, a call of the benchmark itself that drives a
// click), and no longer, as pumping waits keep handling events. The questions and choosers
// the pages ask are answered by hooks at once, so no time inside a modal dialog is counted.
//
// Eight docks, or MIRVANE_BENCH_DOCKS.
//
// Output: the benchmark's manual time is the tour's worst span after the first visits; a counter
// per action holds its worst span over the tours (ms); a table on stderr adds the median, and a
// second one the interface thread's processor time within the worst span (the watchdog reads
// the thread's clock when it sends a ping): on a loaded machine, what of a span was the
// thread's own work rather than its wait for a processor.
//
// A technician's computer is rarely idle. MIRVANE_BENCH_CORES=C confines the whole process to
// the first C processors it may run on (as `taskset -c 0-3` does for C = 4), and
// MIRVANE_BENCH_LOAD=N keeps N processors busy meanwhile with N threads of the benchmark's own
// that spin for as long as it measures; they share the confinement.
//
// Threads created: every pthread_create of the process (std::thread, QThread and the
// libraries' own threads go through it) is counted, and the table gives the count of each
// tour, the main window's start-up included (the watchdog and load threads come before the
// tours and are not counted).

#include "BenchWindow.h"
#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/DateTime.h"
#include "framework/core/Profile.h"
#include "framework/ui/FrameCacheStyle.h"
#include "framework/ui/Window.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "platform/Clock.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/LogPage.h"
#include "workbench/pages/SavePage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <time.h>
#include <typeinfo>
#include <vector>

// Threads the process has created since it started.
std::atomic<long> g_threadsCreated{0};

// Interposes the C library's pthread_create for the whole process (this definition comes first
// in the dynamic symbol lookup) and counts each thread created before it hands over to the next
// definition, the C library's or a sanitizer's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int result = next(thread, attr, start, arg);
    if (result == 0)
        g_threadsCreated.fetch_add(1, std::memory_order_relaxed);
    return result;
}

namespace {

// The docks of a tour: MIRVANE_BENCH_DOCKS, 8 when unset (16 shows what grows with the docks).
int Docks()
{
    static const int docks = qEnvironmentVariableIsSet("MIRVANE_BENCH_DOCKS")
                                 ? std::clamp(qEnvironmentVariableIntValue("MIRVANE_BENCH_DOCKS"), 1, 64)
                                 : 8;
    return docks;
}
constexpr int kSettleMs = 300;     // quiet time after an action's end that still counts for it
constexpr int kActionMs = 30000;   // an action that has not ended by then is reported
constexpr int kThreadGoal = 200;   // threads created in one tour, start-up included

// ---- The watchdog ----------------------------------------------------------------------------

// Called with a ping's sending time and lateness (steady clock, µs) when MIRVANE_BENCH_LATE
// asks what held a late ping up (see TracingApplication).
std::function<void(int64_t, int64_t)> g_latePing;
int64_t g_latePingUs = 0;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time the thread of the clock has had (µs).
int64_t CpuUs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Made on the interface thread. Besides the wall time a ping waited, it measures the
// processor time the interface thread had meanwhile: its own work in that span, without the
// time it waited for a processor that other threads or processes held.
class BusyMeter : public QObject {
public:
    BusyMeter()
        : m_uiClock(OwnClock())
        , m_thread([this]() { Run(); })
    {
    }
    ~BusyMeter() override
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }
    // A ping sent before Start counts from Start: what the thread did before is not measured.
    void Start()
    {
        m_worstUs = 0;
        m_worstCpuUs = 0;
        m_since = Now();
        m_sinceCpu = CpuUs(m_uiClock);
        m_armed = true;
    }
    double StopMs()
    {
        m_armed = false;
        return double(m_worstUs.load()) / 1000.0;
    }
    // The worst processor time of the interface thread within one ping's wait since Start.
    double WorstCpuMs() const { return double(m_worstCpuUs.load()) / 1000.0; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kPing)
            return QObject::event(event);
        const auto late = Now() - std::max(m_sent.load(), m_since.load());
        if (m_armed && late > m_worstUs)
            m_worstUs = late;
        const auto cpu = CpuUs(m_uiClock) - std::max(m_sentCpu.load(), m_sinceCpu.load());
        if (m_armed && cpu > m_worstCpuUs)
            m_worstCpuUs = cpu;
        if (m_armed && g_latePing && late >= g_latePingUs)
            g_latePing(m_sent.load(), late);
        m_outstanding = false;
        return true;
    }

private:
    static constexpr QEvent::Type kPing = QEvent::Type(QEvent::User + 734);
    void Run()
    {
        while (!m_stop) {
            if (!m_outstanding) {
                m_outstanding = true;
                m_sentCpu = CpuUs(m_uiClock);
                m_sent = Now();
                QCoreApplication::postEvent(this, new QEvent(kPing));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_outstanding{false};
    std::atomic<int64_t> m_sent{0};
    std::atomic<int64_t> m_since{0};
    std::atomic<int64_t> m_worstUs{0};
    std::atomic<int64_t> m_sentCpu{0};
    std::atomic<int64_t> m_sinceCpu{0};
    std::atomic<int64_t> m_worstCpuUs{0};
    static clockid_t OwnClock()
    {
        clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
        pthread_getcpuclockid(pthread_self(), &clock);
        return clock;
    }
    const clockid_t m_uiClock;   // the interface thread's processor-time clock, readable from any thread
    std::thread m_thread;
};

// ---- Load ------------------------------------------------------------------------------------------

// Confines the process to the first `cores` processors of those it may run on. Called before any
// other thread exists, as threads take their processors from the thread that creates them. The
// processors kept, as a list for the output ("0-3"); empty when nothing changed.
std::string ConfineToCores(int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (cores <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    cpu_set_t kept;
    CPU_ZERO(&kept);
    std::string list;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < cores; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        CPU_SET(cpu, &kept);
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
        ++count;
    }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0) {
        std::perror("sched_setaffinity");
        return {};
    }
    return list;
}

// Threads that each keep one processor busy while they live.
class Load {
public:
    explicit Load(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this]() { Spin(); });
    }
    ~Load()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    void Spin()
    {
        volatile uint64_t sink = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 100000; ++i)
                sink = sink + uint64_t(i);
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// ---- One tour's world --------------------------------------------------------------------------

struct World {
    // With programChoosers, the folder chooser is the program's own, made ahead as the program
    // makes it (the tours answer it through a hook instead).
    explicit World(bool programChoosers = false)
        : station(std::make_shared<SimDockStation>())
    {
        AppDialogHooks hooks = bench_window::UseBenchProfile(data.path());
        if (!programChoosers) {
            hooks.browseFolder = [this](QWidget*, const QString&, const QString&, QString& folder) {
                if (!chooseFolder)
                    return false;
                folder = files.path();
                return true;
            };
        }
        SetAppDialogHooks(hooks);
        ChartDialogHooks chartHooks;
        chartHooks.run = [this](QDialog& dialog) -> int {
            auto* input = dynamic_cast<CInputNameDlg*>(&dialog);
            if (!input)
                return int(IDCANCEL);
            input->NameEdit()->setText(QStringLiteral("bench%1").arg(++saved));
            input->OnOK();
            return input->result();
        };
        SetChartDialogHooks(chartHooks);
        for (int i = 0; i < Docks(); ++i) {
            auto dock = station->plugDock();
            auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
            SimDetectorIdentity identity;
            identity.serialNumber = 2001 + uint32_t(i);
            auto detector = std::make_shared<SimDetector>(identity);
            auto board = std::make_shared<SimDetectorBoard>(detector);
            board->setLog(300, 10, 1767225600u + uint32_t(i) * 100000u);
            tag->setFirmware(board);
            dock->lay(tag);
            boards.push_back(board);
        }
        MainDlgOptions options;
        options.backend = station;
        options.timings = bench_window::BenchTimings();
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->resize(1280, 900);
        window->show();
    }
    ~World()
    {
        window.reset();
        SetChartDialogHooks({});
        SetAppDialogHooks({});
        SetAppProfilePath(QString());
    }

    bool Settled()
    {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            MV_WND_ARRAY& set = window->Reader(i);
            if (!CMirvaneMainDlg::IsPresent(set) || !set.pDevice->GetIdentity().deviceInfoRead || set.pDevice->IsBusy())
                return false;
        }
        return window->ReaderCount() == Docks();
    }
    bool Idle()
    {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            // The presence monitor keeps the procedure event set: only the queue counts here.
            if (window->Reader(i).pDevice->IsBusy())
                return false;
        }
        return window->isEnabled();
    }
    template <typename T>
    T* Page(int reader, int page)
    {
        return dynamic_cast<T*>(window->Reader(reader).Page(page));
    }
    template <typename T>
    T* Control(int page, int id, int reader = 0)
    {
        return qobject_cast<T*>(GetDlgItem(window->Reader(reader).Page(page), id));
    }
    bool ClickTab(int page) { return bench_window::ClickPageTab(window->Tabs(), page); }
    int Samples(int reader)
    {
        CNFC_Device* session = window->Reader(reader).pDevice;
        auto lock = session->LockState();
        return int(session->State().samples.size());
    }

    QTemporaryDir data;
    QTemporaryDir files;
    bool chooseFolder = false;
    int saved = 0;
    std::shared_ptr<SimDockStation> station;
    std::vector<std::shared_ptr<SimDetectorBoard>> boards;
    std::unique_ptr<CMirvaneMainDlg> window;
};

// ---- The tour ------------------------------------------------------------------------------------

const char* const kPageNames[MVP_COUNT] = {"main", "sensors", "alarms", "settings", "log", "graph",
                                           "firmware", "mipex", "radio", "workstat", "multiple", "save"};

struct Figures {
    std::vector<std::string> order;                 // first seen order of the actions
    std::map<std::string, std::vector<double>> ms;  // the worst span of each tour
    std::map<std::string, bool> firstVisit;
    void Add(const std::string& name, double value, bool first)
    {
        if (!ms.count(name))
            order.push_back(name);
        ms[name].push_back(value);
        firstVisit[name] = first;
    }
};

Figures g_figures;
Figures g_cpuFigures;              // the interface thread's own work in the same spans
std::vector<long> g_tourThreads;   // threads created in each tour

// Runs the action, then waits for `done` and a quiet time; the worst span from the action's
// start to the end of the quiet time, and in cpu the interface thread's processor time within
// its worst span.
double Measure(const std::string& name, BusyMeter& meter, const std::function<void()>& action,
               const std::function<bool()>& done, double& cpu)
{
    const double start = SteadyMilliseconds();
    if (qEnvironmentVariableIsSet("MIRVANE_BENCH_VERBOSE"))
        std::fprintf(stderr, "%-40s begins\n", name.c_str());
    meter.Start();
    action();
    const bool ended = !done || PumpEventsFor(kActionMs, false, done, 5);
    PumpEventsFor(kSettleMs, false);
    const double worst = meter.StopMs();
    cpu = meter.WorstCpuMs();
    if (!ended)
        std::fprintf(stderr, "%s: did not end in time\n", name.c_str());
    if (qEnvironmentVariableIsSet("MIRVANE_BENCH_VERBOSE"))
        std::fprintf(stderr, "%-40s %8.1f ms worst span (cpu %.1f), %8.0f ms in all\n", name.c_str(), worst, cpu,
                     SteadyMilliseconds() - start);
    return worst;
}

void Tour(BusyMeter& meter, std::map<std::string, double>& out, std::map<std::string, double>& cpuOut)
{
    World world;
    PumpEventsFor(kActionMs, false, [&]() { return world.Settled(); }, 10);
    PumpEventsFor(500, false);
    CMirvaneMainDlg& window = *world.window;
    auto idle = [&]() { return world.Idle(); };
    auto measure = [&](const std::string& name, const std::function<void()>& action, const std::function<bool()>& done) {
        out[name] = Measure(name, meter, action, done, cpuOut[name]);
    };

    measure("visit first main (reader click)", [&]() {
        window.ReaderList().FocusDataRowCell(0);
        window.onMessage(WM_GRID_CLICK, WPARAM(&window.ReaderList()), 0);
    }, idle);
    for (int page = 1; page < MVP_COUNT; ++page) {
        measure(std::string("visit first ") + kPageNames[page], [&]() { world.ClickTab(page); }, idle);
    }
    for (int page = 0; page < MVP_COUNT; ++page) {
        measure(std::string("visit again ") + kPageNames[page], [&]() { world.ClickTab(page); }, idle);
    }

    world.ClickTab(MVP_GRAPH);
    PumpEventsFor(200, false);
    for (int reader = 0; reader < Docks(); ++reader)
        world.Control<QLineEdit>(MVP_GRAPH, 1273, reader)->setText(QStringLiteral("0"));   // no pause between samples
    measure("polling start for all", [&]() {
        world.Control<QAbstractButton>(MVP_GRAPH, 1276)->click();
    }, [&]() {
        for (int reader = 0; reader < Docks(); ++reader) {
            if (world.Samples(reader) < 3)
                return false;
        }
        return true;
    });
    PumpEventsFor(1000, false);
    for (int page = 0; page < MVP_COUNT; ++page) {
        if (page == MVP_GRAPH)
            continue;
        measure(std::string("visit polling ") + kPageNames[page], [&]() { world.ClickTab(page); }, {});
        measure(std::string("open live page from ") + kPageNames[page], [&]() { world.ClickTab(MVP_GRAPH); }, {});
    }
    measure("polling stop for all", [&]() {
        world.Control<QAbstractButton>(MVP_GRAPH, 1271)->click();
    }, [&]() {
        for (int reader = 0; reader < Docks(); ++reader) {
            if (world.Page<CMVGraphDlg>(reader, MVP_GRAPH)->IsPolling())
                return false;
        }
        return world.Idle();
    });

    world.ClickTab(MVP_MULTIPLE);
    PumpEventsFor(200, false, idle);
    measure("group alarm off (multiple page)", [&]() {
        world.Control<QAbstractButton>(MVP_MULTIPLE, 1243)->click();
    }, idle);

    world.ClickTab(MVP_LOG);
    PumpEventsFor(200, false, idle);
    world.chooseFolder = true;
    bool started = false;   // the stop button of a reader was enabled: the download runs
    measure("log download for all", [&]() {
        world.Control<QAbstractButton>(MVP_LOG, 1268)->click();
    }, [&]() {
        bool running = false;
        for (int reader = 0; reader < Docks(); ++reader) {
            running = running || world.Control<QAbstractButton>(MVP_LOG, 1272, reader)->isEnabled() ||
                      !world.Page<CMVLogDlg>(reader, MVP_LOG)->isEnabled();
        }
        started = started || running;
        return started && !running && world.Idle();
    });
    world.chooseFolder = false;

    world.ClickTab(MVP_SAVE);
    PumpEventsFor(200, false, idle);
    auto* save = world.Page<CMVSaveDlg>(0, MVP_SAVE);
    measure("snapshot save", [&]() {
        world.Control<QAbstractButton>(MVP_SAVE, 1275)->click();
    }, idle);
    measure("snapshot open", [&]() {
        CGridCtrl* list = world.Control<CGridCtrl>(MVP_SAVE, 1239);
        list->FocusDataRowCell(0);
        save->onMessage(WM_GRID_CLICK, WPARAM(list), 0);
    }, {});
    if (!save->Snapshot().loaded)
        std::fprintf(stderr, "the snapshot did not open\n");
    for (RESTORE_TYPE& row : save->RestoreList())
        row.selected = row.IsHeading() ? row.selected : 1;
    measure("snapshot restore", [&]() {
        world.Control<QAbstractButton>(MVP_SAVE, 1326)->click();
    }, idle);
}

void BM_UserActionTour(benchmark::State& state)
{
    BusyMeter meter;
    for (auto _ : state) {
        std::map<std::string, double> spans;
        std::map<std::string, double> cpuSpans;
        const long threadsBefore = g_threadsCreated.load();
        Tour(meter, spans, cpuSpans);
        g_tourThreads.push_back(g_threadsCreated.load() - threadsBefore);
        double worstLater = 0;
        for (const auto& [name, value] : spans) {
            const bool first = name.rfind("visit first", 0) == 0;
            g_figures.Add(name, value, first);
            g_cpuFigures.Add(name, cpuSpans[name], first);
            if (!first)
                worstLater = std::max(worstLater, value);
        }
        state.SetIterationTime(worstLater / 1000.0);
    }
    for (const auto& [name, values] : g_figures.ms)
        state.counters[name] = *std::max_element(values.begin(), values.end());
    if (!g_tourThreads.empty())
        state.counters["threads created per tour"] = double(*std::max_element(g_tourThreads.begin(), g_tourThreads.end()));
}

// The first ten seconds after the main window's start, eight docks reading their detectors
// meanwhile and the window building, preparing and making ahead while idle what the
// technician's first clicks need: the counter "start: first paint" is the worst span from the
// window's show to the end of its first paint, "start: later in ten seconds" the worst span
// after it until ten seconds have passed since the show (ms, the worst over the iterations).
// The window's construction before its show is the start-up that workbench_bench measures.
void BM_StartTenSeconds(benchmark::State& state)
{
    constexpr double kStartMs = 10000;
    BusyMeter meter;
    for (auto _ : state) {
        // The window's first paint, seen as its paint event goes in (it is over when the
        // pumping below sees the flag).
        struct PaintSeen : QObject {
            bool seen = false;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && qobject_cast<CMirvaneMainDlg*>(watched))
                    seen = true;
                return false;
            }
        } paint;
        qApp->installEventFilter(&paint);
        World world(true);
        const double shown = SteadyMilliseconds();
        meter.Start();
        PumpEventsFor(5000, false, [&]() { return paint.seen; }, 1);
        if (!paint.seen)
            std::fprintf(stderr, "the window was not painted\n");
        g_figures.Add("start: first paint", meter.StopMs(), true);
        qApp->removeEventFilter(&paint);
        meter.Start();
        PumpEventsFor(int(std::max(0.0, kStartMs - (SteadyMilliseconds() - shown))), false);
        const double later = meter.StopMs();
        g_figures.Add("start: later in ten seconds", later, true);
        state.SetIterationTime(later / 1000.0);
    }
    for (const char* name : {"start: first paint", "start: later in ten seconds"}) {
        const std::vector<double>& values = g_figures.ms[name];
        state.counters[name] = *std::max_element(values.begin(), values.end());
    }
}

// The main window disabled and enabled again, as around a snapshot's save or restore, with
// every page of the eight readers built: what each step's cascade over all controls costs
// (the paint that follows is not counted).
void BM_MainWindowDisableEnable(benchmark::State& state)
{
    World world;
    PumpEventsFor(kActionMs, false, [&]() { return world.Settled(); }, 10);
    auto allBuilt = [&]() {
        for (int i = 0; i < world.window->ReaderCount(); ++i) {
            const MV_WND_ARRAY& set = world.window->Reader(i);
            for (int page = 0; page < set.PageCount(); ++page) {
                if (!set.IsPageBuilt(page))
                    return false;
            }
        }
        return true;
    };
    PumpEventsFor(kActionMs, false, allBuilt, 10);
    for (auto _ : state) {
        world.window->EnableMainWindow(false);
        world.window->EnableMainWindow(true);
    }
}

void PrintFigures(const Figures& figures, const char* what)
{
    std::fprintf(stderr, "\n%-40s %8s %8s %6s  (ms, %s)\n", "action", "median", "worst", "goal", what);
    for (const auto& [name, values] : figures.ms) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // More docks than a station's eight: no action over a frame at 30 Hz.
        const double goal = figures.firstVisit.at(name) || Docks() > 8 ? 33 : 16;
        std::fprintf(stderr, "%-40s %8.1f %8.1f %6.0f %s\n", name.c_str(), median, sorted.back(), goal,
                     sorted.back() > goal ? "over" : "");
    }
}

void PrintTable()
{
    PrintFigures(g_figures, "worst busy span per tour");
    // On a loaded machine the spans above also hold the time the interface thread waited for a
    // processor; this is what it worked of them.
    if (!g_cpuFigures.ms.empty())
        PrintFigures(g_cpuFigures, "the interface thread's processor time in its worst span per tour");
    if (!g_tourThreads.empty()) {
        std::vector<long> sorted = g_tourThreads;
        std::sort(sorted.begin(), sorted.end());
        std::fprintf(stderr, "%-40s %8ld %8ld %6d %s  (threads; tours:", "threads created in a tour",
                     sorted[sorted.size() / 2], sorted.back(), kThreadGoal, sorted.back() > kThreadGoal ? "over" : "");
        for (long count : g_tourThreads)
            std::fprintf(stderr, " %ld", count);
        std::fprintf(stderr, ")\n");
    }
}

// With MIRVANE_BENCH_TRACE=N set, every event the interface thread takes N ms or longer to
// handle is written to stderr (wall and thread CPU time, its type and receiver), followed by
// the costliest of the events delivered within it: the paints of each widget (by class, size,
// enabled state and parent) and the other events handed out directly. Where a long span
// comes from, without a profiler. Timing the inner events costs two clock reads each, which
// a page build of thousands of them feels: MIRVANE_BENCH_TRACE_SHALLOW=1 times only the
// outermost events and the paints, for spans close to an untraced run's.
//
// With MIRVANE_BENCH_LATE=N set instead, a ping handled N ms late or later is followed on stderr
// by what the thread handled while it waited: the outermost events by receiver, their count
// and wall time, and the time that went to no event (the event loop itself, a pumping wait's
// own work).
class TracingApplication : public QApplication {
public:
    TracingApplication(int& argc, char** argv)
        : QApplication(argc, argv)
        , m_thresholdUs(int64_t(qEnvironmentVariableIntValue("MIRVANE_BENCH_TRACE")) * 1000)
        , m_shallow(qEnvironmentVariableIntValue("MIRVANE_BENCH_TRACE_SHALLOW") != 0)
    {
        g_latePingUs = int64_t(qEnvironmentVariableIntValue("MIRVANE_BENCH_LATE")) * 1000;
        if (g_latePingUs > 0)
            g_latePing = [this](int64_t sent, int64_t late) { PrintLate(sent, late); };
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (g_latePingUs > 0) {
            if (m_depth > 0)
                return QApplication::notify(receiver, event);
            ++m_depth;
            const Receiver what = Receiver::Of(receiver, event->type());
            const int64_t start = Now();
            const int64_t cpuStart = ThreadCpuUs();
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            m_handled.push_back({start, Now() - start, ThreadCpuUs() - cpuStart, what});
            if (m_handled.size() > 20000)
                m_handled.erase(m_handled.begin(), m_handled.begin() + 10000);
            return result;
        }
        if (m_thresholdUs <= 0 || (m_shallow && m_depth > 0 && event->type() != QEvent::Paint))
            return QApplication::notify(receiver, event);
        const int depth = m_depth++;
        const QEvent::Type type = event->type();
        const bool traced = depth == 1 || (depth > 1 && type == QEvent::Paint);
        Receiver what;
        if (depth == 0 || traced)
            what = Receiver::Of(receiver, type);
        if (depth == 0)
            m_inner.clear();
        const int64_t cpuStart = ThreadCpuUs();
        const auto start = std::chrono::steady_clock::now();
        const bool result = QApplication::notify(receiver, event);
        const int64_t cpuUs = ThreadCpuUs() - cpuStart;
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        --m_depth;
        if (traced) {
            auto& entry = m_inner[what];
            entry.first += cpuUs;
            ++entry.second;
        }
        if (depth == 0 && us >= m_thresholdUs) {
            std::fprintf(stderr, "  trace: %6.1f ms (cpu %6.1f)  %s\n", double(us) / 1000.0, double(cpuUs) / 1000.0,
                         what.Text().c_str());
            std::vector<std::pair<int64_t, std::string>> inner;
            for (const auto& [name, entry] : m_inner)
                inner.emplace_back(entry.first, name.Text() + " x" + std::to_string(entry.second));
            std::sort(inner.rbegin(), inner.rend());
            for (size_t i = 0; i < inner.size() && i < 6; ++i)
                std::fprintf(stderr, "         cpu %6.1f ms  %s\n", double(inner[i].first) / 1000.0, inner[i].second.c_str());
        }
        return result;
    }

private:
    // What an event went to, kept without allocating: the class names are the type infos' own.
    struct Receiver {
        int type = 0;
        const char* className = "";
        int width = -1, height = -1;
        bool disabled = false;
        const char* parentClass = nullptr;

        static Receiver Of(QObject* object, QEvent::Type type)
        {
            Receiver r;
            r.type = int(type);
            r.className = typeid(*object).name();
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                r.width = widget->width();
                r.height = widget->height();
                r.disabled = !widget->isEnabled();
                if (QWidget* parent = widget->parentWidget())
                    r.parentClass = typeid(*parent).name();
            }
            return r;
        }
        std::string Text() const
        {
            char text[512];
            std::snprintf(text, sizeof text, "event %d %s", type, className);
            std::string out = text;
            if (width >= 0) {
                std::snprintf(text, sizeof text, " %dx%d", width, height);
                out.append(text);
            }
            if (disabled)
                out.append(" disabled");
            if (parentClass)
                out.append(" in ").append(parentClass);
            return out;
        }
        bool operator<(const Receiver& o) const
        {
            return std::tie(type, className, width, height, disabled, parentClass) <
                   std::tie(o.type, o.className, o.width, o.height, o.disabled, o.parentClass);
        }
    };
    static int64_t ThreadCpuUs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

    struct Handled {
        int64_t start;
        int64_t us;
        int64_t cpuUs;
        Receiver what;
    };
    void PrintLate(int64_t sent, int64_t late)
    {
        std::map<Receiver, std::tuple<int64_t, int, int64_t, int64_t>> byReceiver;   // time, count, longest, its CPU
        int64_t inEvents = 0;
        for (const Handled& h : m_handled) {
            if (h.start + h.us < sent)
                continue;
            const int64_t from = std::max(h.start, sent);
            auto& [time, count, longest, longestCpu] = byReceiver[h.what];
            time += h.start + h.us - from;
            ++count;
            if (h.us > longest) {
                longest = h.us;
                longestCpu = h.cpuUs;
            }
            inEvents += h.start + h.us - from;
        }
        std::fprintf(stderr, "  late ping: %6.1f ms, %6.1f ms of it in no event\n", double(late) / 1000.0,
                     double(late - inEvents) / 1000.0);
        std::vector<std::pair<int64_t, std::string>> rows;
        for (const auto& [what, entry] : byReceiver) {
            char longest[64];
            std::snprintf(longest, sizeof longest, ", longest %.1f ms (cpu %.1f)", double(std::get<2>(entry)) / 1000.0,
                          double(std::get<3>(entry)) / 1000.0);
            rows.emplace_back(std::get<0>(entry), what.Text() + " x" + std::to_string(std::get<1>(entry)) + longest);
        }
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < rows.size() && i < 8; ++i)
            std::fprintf(stderr, "         %6.1f ms  %s\n", double(rows[i].first) / 1000.0, rows[i].second.c_str());
    }

    int64_t m_thresholdUs;
    bool m_shallow;
    std::vector<Handled> m_handled;   // the outermost events handled, in order (late mode)
    int m_depth = 0;
    std::map<Receiver, std::pair<int64_t, int>> m_inner;   // an inner event's receiver: CPU time, count
};

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread is started: every later one keeps to these processors.
    const std::string cores = ConfineToCores(qEnvironmentVariableIntValue("MIRVANE_BENCH_CORES"));
    SetTimeZoneOnce();   // as the program's start-up does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication application(argc, argv);
    InstallApplicationStyle();
    // Tours of a run: MIRVANE_BENCH_TOURS, 3 when unset.
    const int tours = std::max(1, qEnvironmentVariableIntValue("MIRVANE_BENCH_TOURS"));
    benchmark::RegisterBenchmark("BM_UserActionTour", BM_UserActionTour)
        ->UseManualTime()
        ->Iterations(qEnvironmentVariableIsSet("MIRVANE_BENCH_TOURS") ? tours : 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StartTenSeconds", BM_StartTenSeconds)
        ->UseManualTime()
        ->Iterations(qEnvironmentVariableIsSet("MIRVANE_BENCH_TOURS") ? tours : 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MainWindowDisableEnable", BM_MainWindowDisableEnable)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    const int loadThreads = std::max(0, qEnvironmentVariableIntValue("MIRVANE_BENCH_LOAD"));
    std::fprintf(stderr, "processors: %s; load: %d busy thread(s); %d docks\n", cores.empty() ? "all allowed" : cores.c_str(),
                 loadThreads, Docks());
    {
        Load load(loadThreads);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
