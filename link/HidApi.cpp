/*
 * Connects a HID backend to its users: picks the real or simulated backend, lists matching
 * interfaces and turns hot-plug events into callbacks. A ready HidApi publishes its backend in a
 * global and hands an event source to a monitoring thread. Each event goes from that thread's loop
 * through dispatch, which for an arrival runs Enumerate again to get the full record. Two locks
 * are in play: one for the process-wide globals, one inside the monitor for its flag and source
 * pointer.
 */
#include "link/HidApi.h"

#include "link/HidLog.h"
#include "link/HidrawBackend.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

std::mutex g_globalsMutex;
std::shared_ptr<HidBackend> g_activeBackend;
// Serves only as an identity to compare with in the destructor; it is never dereferenced.
const HidApi* g_activeOwner = nullptr;
HidApi::SimulatedBackendFactory g_simulatedFactory = nullptr;

} // namespace

// The thread that turns the backend's hot-plug events into callbacks. The mutex guards the
// running flag, the published event source and every dispatch; the thread owns the source.
class HidApi::HidDeviceMonitoringThread {
public:
    explicit HidDeviceMonitoringThread(HidApi* owner)
        : m_owner(owner)
    {
    }

    // Starts the thread with the event source, which the constructor set up so that no event
    // after construction is lost (null: the set-up failed, which the thread reports). False when
    // the thread cannot be created. Running is set before the thread starts, so a stop() that
    // comes before the thread's first pass is never lost.
    bool start(std::unique_ptr<HidHotplugMonitor> source)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = true;
            // A borrowed pointer, taken before the move below gives ownership to the thread
            // function, so that stop() can interrupt the wait.
            m_source = source.get();
        }
        try {
            // The lambda is mutable because it moves the source out of its own capture into run().
            m_thread = std::thread([this, owned = std::move(source)]() mutable { run(std::move(owned)); });
        } catch (const std::system_error&) {
            // The source went with the thread function that never ran.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            m_source = nullptr;
            return false;
        }
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            if (m_source)
                m_source->interrupt();
        }
        // Joined after the lock is released: run() needs the mutex to see the flag, so joining
        // inside the block would deadlock.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run(std::unique_ptr<HidHotplugMonitor> source)
    {
        // With a null source the flag is cleared here, so the loop breaks on its first check and
        // the pointer is never used. The error callback then gets two codes: the set-up error and
        // the stopped one.
        if (!source) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_owner->reportError(ApiMonitoringSetupError);
            m_running = false;
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_running)
                    break;
            }
            HidHotplugEvent event;
            // The wait runs without the mutex, otherwise stop() could not get in to interrupt it.
            if (!source->waitForEvent(MonitorPassMs, event))
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checked again because stop() may have run during the wait; an event that came with
            // it is dropped.
            if (!m_running)
                break;
            m_owner->dispatch(event);
        }
        {
            // Cleared under the mutex before the source is destroyed, so stop() cannot interrupt a
            // dead object.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_source = nullptr;
        }
        source.reset();
        m_owner->reportError(ApiMonitoringThreadStopped);
    }

    HidApi* const m_owner;
    bool m_running = false;
    std::thread m_thread;
    std::mutex m_mutex;
    HidHotplugMonitor* m_source = nullptr;
};

HidApi::HidApi()
    : HidApi(CreateBackendFromEnvironment())
{
}

HidApi::HidApi(std::shared_ptr<HidBackend> backend)
    : m_backend(std::move(backend))
{
    // Set before the thread starts, since dispatch calls Enumerate there and that reads this flag.
    m_ready = m_backend && m_backend->isReady();
    if (!m_ready) {
        if (m_backend)
            HidLogOnce("not-ready:" + m_backend->notReadyReason(),
                       "the HID layer is not ready: " + m_backend->notReadyReason());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_globalsMutex);
        g_activeBackend = m_backend;
        g_activeOwner = this;
    }
    m_monitor = std::make_unique<HidDeviceMonitoringThread>(this);
    // Without a thread the object stays ready: Enumerate still works, but no hot-plug events come.
    if (!m_monitor->start(m_backend->createMonitor())) {
        m_monitor.reset();
        reportError(ApiMonitoringThreadCreatingFailed);
    }
}

HidApi::~HidApi()
{
    // The thread uses this object through a raw pointer, so it must be joined before any member
    // goes.
    if (m_monitor)
        m_monitor->stop();
    m_monitor.reset();
    std::lock_guard<std::mutex> lock(g_globalsMutex);
    // If a later HidApi has taken over the globals, its backend stays published.
    if (g_activeOwner == this) {
        g_activeBackend.reset();
        g_activeOwner = nullptr;
    }
    // Open devices keep the backend (and with it the HID library) alive until they go.
    m_ready = false;
}

std::vector<HID_DEVICE_INFO> HidApi::Enumerate(uint16_t vendorId, uint16_t productId)
{
    if (!m_ready) {
        reportError(ApiNotInitialized);
        return {};
    }
    // Each id defaults on its own: (0, 0x1234) searches for 0x0483 with 0x1234.
    if (vendorId == 0)
        vendorId = DefaultVendorId;
    if (productId == 0)
        productId = DefaultProductId;

    std::vector<HID_DEVICE_INFO> found = m_backend->enumerate(vendorId, productId);
    std::vector<HID_DEVICE_INFO> result;
    std::set<std::string> seen;
    for (HID_DEVICE_INFO& info : found) {
        if (info.vendorId != vendorId || info.productId != productId || info.path.empty())
            continue;
        // The set keeps its own copy of the path, so the record can be moved afterwards.
        if (!seen.insert(info.path).second)
            continue;   // the same interface listed once more for another usage
        result.push_back(std::move(info));
    }
    return result;
}

void HidApi::dispatch(const HidHotplugEvent& event)
{
    if (event.kind == HidHotplugEvent::Kind::Removal) {
        // Loaded once into a local, so the null check and the call see the same pointer even if
        // the owner changes it in between.
        if (DeviceRemovalCallback callback = removalCallback.load())
            callback(event.path);
        return;
    }
    const std::vector<HID_DEVICE_INFO> present = Enumerate(DefaultVendorId, DefaultProductId);
    for (const HID_DEVICE_INFO& info : present) {
        if (info.path == event.path) {
            if (DeviceArrivalCallback callback = arrivalCallback.load())
                callback(info);
            return;
        }
    }
    reportError(ApiNewDeviceCouldNotAdd);
}

void HidApi::reportError(int code)
{
    if (ErrorCallback callback = errorCallback.load())
        callback(HidError(code));
}

void HidApi::SetSimulatedBackendFactory(SimulatedBackendFactory factory)
{
    std::lock_guard<std::mutex> lock(g_globalsMutex);
    g_simulatedFactory = factory;
}

std::shared_ptr<HidBackend> HidApi::CreateBackendFromEnvironment()
{
    const char* text = std::getenv(SimulatedDocksVariable);
    // A value of only spaces or tabs counts as unset and is not logged.
    if (text == nullptr || std::string_view(text).find_first_not_of(" \t") == std::string_view::npos)
        return CreateHidrawBackend();

    const std::optional<int> count = ParseSimulatedDockCount(text);
    if (!count) {
        HidLogOnce("simulated-docks-value",
                   std::string(SimulatedDocksVariable) + "=\"" + text
                       + "\" is not a count of docks from 0 to " + std::to_string(MaxSimulatedDocks)
                       + "; using the real readers");
        return CreateHidrawBackend();
    }
    // Copied under the lock but called after it is released, so the factory does not run with the
    // globals locked.
    SimulatedBackendFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_globalsMutex);
        factory = g_simulatedFactory;
    }
    if (factory == nullptr) {
        HidLogOnce("simulated-docks-missing",
                   std::string(SimulatedDocksVariable)
                       + " asks for simulated docks, but this program has no simulator");
        return nullptr;
    }
    return factory(*count);
}

std::optional<int> HidApi::ParseSimulatedDockCount(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    std::string_view view(text);
    const size_t first = view.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t last = view.find_last_not_of(" \t");
    view = view.substr(first, last - first + 1);
    // Three digits cap the value at 999, so the sum below cannot overflow. Leading zeros count:
    // "007" gives 7, "0016" is refused.
    if (view.size() > 3)
        return std::nullopt;
    int value = 0;
    // For " 12 " the trimmed view is "12", and value goes 0, 1, 12. A sign or an inner blank is
    // refused.
    for (char c : view) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > MaxSimulatedDocks)
        return std::nullopt;
    return value;
}

std::shared_ptr<HidBackend> HidApi::ActiveBackend()
{
    // The caller gets a shared copy, which keeps the backend alive even if the HidApi is destroyed
    // right after.
    std::lock_guard<std::mutex> lock(g_globalsMutex);
    return g_activeBackend;
}
