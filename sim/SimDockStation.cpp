/*
 * Plays the HID system for the simulated docks: it lists them, opens them by path and reports
 * their arrival and removal. Plugging gives a dock a new generation and publishes an event to the
 * queue of each living monitor; a handle keeps the generation it was opened with and passes it
 * along with each read and write. The station's mutex guards the list of plugged docks, the
 * monitors and the time scale. Where locks nest, the station's is taken first and a dock's or a
 * queue's inside it, and firmware hooks run after both are released.
 */
#include "sim/SimDockStation.h"

#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDetectorBox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <utility>

// The pending hot-plug events of one monitor; shared by the monitor and the station.
class SimHotplugQueue {
public:
    // When the queue is full the oldest event gives way, so a monitor that nobody reads keeps the
    // latest ones and does not grow.
    void push(const HidHotplugEvent& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events.size() >= SimDockStation::HotplugQueueLimit)
            m_events.pop_front();
        m_events.push_back(event);
        m_changed.notify_all();
    }

    // Returns true with one event, or false on time-out or interruption. The time-out is in real
    // milliseconds; the station's time scale does not apply.
    bool wait(int timeoutMs, HidHotplugEvent& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [this] { return m_interrupted || !m_events.empty(); });
        // An interruption goes before queued events and ends one wait; the events stay for the
        // next. As the flag is stored, an interrupt that comes before the wait begins is not lost.
        if (m_interrupted) {
            m_interrupted = false;
            return false;
        }
        if (m_events.empty())
            return false;
        event = std::move(m_events.front());
        m_events.pop_front();
        return true;
    }

    void interrupt()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HidHotplugEvent> m_events;
    bool m_interrupted = false;
};

namespace {

class SimMonitor : public HidHotplugMonitor {
public:
    explicit SimMonitor(std::shared_ptr<SimHotplugQueue> queue)
        : m_queue(std::move(queue))
    {
    }

    bool waitForEvent(int timeoutMs, HidHotplugEvent& event) override { return m_queue->wait(timeoutMs, event); }
    void interrupt() override { m_queue->interrupt(); }

private:
    // The station keeps just a weak pointer to the queue, so destroying the monitor ends its
    // subscription.
    std::shared_ptr<SimHotplugQueue> m_queue;
};

} // namespace

// An opened dock. It holds the dock's generation at opening: once the dock is pulled out (and
// perhaps plugged in again) the handle fails like a hidraw node that has gone.
class SimDockHandle : public HidBackendDevice {
public:
    SimDockHandle(std::shared_ptr<SimDock> dock, uint64_t generation)
        : m_dock(std::move(dock))
        , m_generation(generation)
    {
    }

    // Taken from the dock's constant configuration, so the lengths stay available without a lock,
    // even after the dock is pulled out.
    uint16_t inputReportLength() const override { return m_dock->config().inputReportLength; }
    uint16_t outputReportLength() const override { return m_dock->config().outputReportLength; }

    int read(uint8_t* buffer, size_t length, int timeoutMs) override
    {
        return m_closed ? -1 : m_dock->read(m_generation, buffer, length, timeoutMs);
    }

    int write(const uint8_t* data, size_t length) override
    {
        return m_closed ? -1 : m_dock->write(m_generation, data, length);
    }

    // Marks this handle alone: the dock stays plugged and keeps its field and queued answers, and
    // other handles to it go on working.
    bool close() override
    {
        m_closed = true;
        return true;
    }

private:
    // Keeps the dock object alive for as long as the handle exists, even when the station has
    // dropped it.
    std::shared_ptr<SimDock> m_dock;
    const uint64_t m_generation;
    bool m_closed = false;
};

SimDockStation::SimDockStation() = default;

SimDockStation::~SimDockStation() = default;

std::shared_ptr<SimDock> SimDockStation::plugDock(SimDockConfig config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A number is not given out again after an unplug, so generated paths and serial numbers stay
    // distinct within a station.
    const int number = m_nextNumber++;
    if (config.path.empty())
        config.path = "sim:dock-" + std::to_string(number);
    if (config.serialNumber.empty()) {
        wchar_t serial[16];
        // Number 7 gives SIM-0007. The 16 characters hold the prefix, the longest 32-bit int and
        // the terminator.
        std::swprintf(serial, sizeof serial / sizeof serial[0], L"SIM-%04d", number);
        config.serialNumber = serial;
    }
    auto dock = std::make_shared<SimDock>(config, number);
    plugLocked(dock);
    return dock;
}

// Puts a dock back with its number, path and tag unchanged. A null dock or one already plugged is
// left alone and causes no second arrival event.
void SimDockStation::plug(const std::shared_ptr<SimDock>& dock)
{
    if (!dock)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_plugged.begin(), m_plugged.end(), dock) != m_plugged.end())
        return;
    plugLocked(dock);
}

// The caller holds m_mutex. The station must be owned by a shared_ptr, or weak_from_this gives an
// empty pointer and the unplug fault cannot reach the station.
void SimDockStation::plugLocked(const std::shared_ptr<SimDock>& dock)
{
    std::weak_ptr<SimDockStation> station = weak_from_this();
    std::weak_ptr<SimDock> weakDock = dock;
    // The dock stores this callback, so a strong pointer to the dock in it would be a cycle that
    // keeps the dock alive.
    dock->plugIn(m_timeScale, [station, weakDock] {
        std::shared_ptr<SimDockStation> owner = station.lock();
        std::shared_ptr<SimDock> self = weakDock.lock();
        if (owner && self)
            owner->unplug(self);
    });
    m_plugged.push_back(dock);
    // Published with the lock still held: a monitor that reacts at once waits in findDock and then
    // finds the dock listed.
    publish({HidHotplugEvent::Kind::Arrival, dock->path()});
}

void SimDockStation::unplug(const std::shared_ptr<SimDock>& dock)
{
    if (!dock)
        return;
    std::vector<SimDock::Wake> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_plugged.begin(), m_plugged.end(), dock);
        if (it == m_plugged.end())
            return;
        // Leaving the list first makes unplugging happen once: a test and the unplug fault may
        // both ask for it, and the second finds nothing to do.
        m_plugged.erase(it);
        dock->pullOut(wakes);
        publish({HidHotplugEvent::Kind::Removal, dock->path()});
    }
    // Runs with both locks released, so the firmware's field-off hook may call the station or the
    // dock.
    SimDock::run(wakes);
}

std::vector<std::shared_ptr<SimDock>> SimDockStation::pluggedDocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

std::shared_ptr<SimDock> SimDockStation::findDock(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<SimDock>& dock : m_plugged) {
        if (dock->path() == path)
            return dock;
    }
    return nullptr;
}

void SimDockStation::setTimeScale(double scale)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative scale becomes 0, at which a read's time-out and an answer delay pass at once. The
    // value is also kept for docks plugged later.
    m_timeScale = std::max(scale, 0.0);
    for (const std::shared_ptr<SimDock>& dock : m_plugged)
        dock->setTimeScale(m_timeScale);
}

double SimDockStation::timeScale() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeScale;
}

std::vector<HID_DEVICE_INFO> SimDockStation::enumerate(uint16_t vendorId, uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HID_DEVICE_INFO> result;
    for (const std::shared_ptr<SimDock>& dock : m_plugged) {
        const SimDockConfig& config = dock->config();
        // Both ids must match exactly; 0 is not a wildcard here, unlike in hidapi.
        if (config.vendorId != vendorId || config.productId != productId)
            continue;
        HID_DEVICE_INFO info;
        info.path = config.path;
        info.serialNumber = config.serialNumber;
        info.manufacturer = config.manufacturer;
        info.product = config.product;
        for (wchar_t c : config.product)
            info.description += c < 0x80 ? static_cast<char>(c) : '?';   // the names are ASCII
        info.vendorId = config.vendorId;
        info.productId = config.productId;
        info.releaseNumber = config.releaseNumber;
        info.usagePage = config.usagePage;
        info.interfaceNumber = config.interfaceNumber;
        // The entries differ in usage alone and share one path: usage 1 with listedUsages 3 gives
        // usages 1, 2 and 3. A count below 1 still lists the dock once.
        for (int i = 0; i < std::max(config.listedUsages, 1); ++i) {
            info.usage = static_cast<uint16_t>(config.usage + i);
            result.push_back(info);
        }
    }
    return result;
}

std::unique_ptr<HidBackendDevice> SimDockStation::open(const std::string& path, std::string& failureReason)
{
    std::shared_ptr<SimDock> dock = findDock(path);
    if (!dock) {
        failureReason = "No such device";
        return nullptr;
    }
    if (dock->faults().refuseOpen) {
        failureReason = "Permission denied";
        return nullptr;
    }
    // A dock that has been pulled out since the lookup, and is still out, gives a handle all the
    // same; its first read or write returns -1. Nothing limits a dock to one handle, and several
    // share one input queue.
    return std::make_unique<SimDockHandle>(dock, dock->generation());
}

// The monitor hears of changes from now on and not of docks already plugged. A caller that
// enumerates after creating it misses none.
std::unique_ptr<HidHotplugMonitor> SimDockStation::createMonitor()
{
    auto queue = std::make_shared<SimHotplugQueue>();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Queues of destroyed monitors are dropped here, so the list does not grow with each monitor
    // ever made.
    m_monitors.erase(std::remove_if(m_monitors.begin(), m_monitors.end(),
                                    [](const std::weak_ptr<SimHotplugQueue>& q) { return q.expired(); }),
                     m_monitors.end());
    m_monitors.push_back(queue);
    return std::make_unique<SimMonitor>(queue);
}

// Called with m_mutex held, which keeps m_monitors steady and gives every monitor the events in
// the same order.
void SimDockStation::publish(const HidHotplugEvent& event)
{
    for (const std::weak_ptr<SimHotplugQueue>& weak : m_monitors) {
        if (std::shared_ptr<SimHotplugQueue> queue = weak.lock())
            queue->push(event);
    }
}

// A count of 0 or less gives a station without docks.
std::shared_ptr<SimDockStation> CreateSimulatedDockStation(int dockCount)
{
    auto station = std::make_shared<SimDockStation>();
    for (int i = 0; i < dockCount; ++i) {
        std::shared_ptr<SimDock> dock = station->plugDock();
        // Each tag has a detector behind it, with a serial number of its own, in clean air and
        // with an event log.
        auto tag = std::make_shared<SimTag>(SimTag::MakeUid(static_cast<uint32_t>(dock->number())));
        SimDetectorIdentity identity;
        // Counts up from the identity's default serial number: the first dock keeps it, the third
        // has it plus 2.
        identity.serialNumber += static_cast<uint32_t>(i);
        // Its clock was set a little while ago and has run since, a few seconds off.
        identity.clock = SimDetectorBox::LocalClockNow() - 20 * static_cast<uint32_t>(i + 1);
        auto detector = std::make_shared<SimDetector>(identity);
        // These docks serve the program for hours: no one reads their history, so it stays short.
        detector->setRequestHistoryLimit(ProgramRequestHistory);
        tag->setFirmware(SimDetectorBoard::ProgramDetector(std::move(detector), static_cast<uint32_t>(dock->number())));
        // The field is still off, so laying the tag wakes nothing; its firmware gets fieldOn when
        // a host switches the field on.
        dock->lay(tag);
    }
    return station;
}

std::shared_ptr<HidBackend> CreateSimulatedHidBackend(int dockCount)
{
    // The pointer shares ownership of the station, so the docks live as long as the backend is
    // held.
    return CreateSimulatedDockStation(dockCount);
}
