#pragma once
// HID enumeration and hot-plug monitoring of the dock stations.
//
// One HidApi lives as long as the window that owns it. At construction it takes a backend (the
// hidraw one for real readers, or the simulated dock station when MIRVANE_SIMULATED_DOCKS asks
// for it and the program has installed the simulator's factory) and, when that backend is
// ready, makes it the process-wide backend that HidDevice objects use, and starts the
// monitoring thread.
//
// Threads:
// - Construction, Enumerate and destruction run on the owner's thread; Enumerate also runs on
//   the monitoring thread at every arrival. It keeps no state between calls.
// - The monitoring thread waits for arrival and removal events in passes of at most
//   MonitorPassMs and calls the callbacks while it holds the monitor's mutex; the callbacks
//   must return promptly and must not destroy this HidApi (its destructor takes the same mutex
//   and then joins the thread). The destructor stops the thread within one pass.
// - The callbacks are atomics: the owner may set them by assignment at any time, typically
//   right after construction. Null means "not set"; a failure with no error callback is silent.
//
// Arrival: the event's path is looked up in a fresh enumeration with the default ids; found,
// the arrival callback gets its record; not found (a device of other ids, such as a mouse),
// the error callback gets ApiNewDeviceCouldNotAdd. Removal: the removal callback gets the path
// of every HID interface that goes, whatever its ids; the receiver ignores paths it does not hold.

#include "link/HidBackend.h"
#include "link/HidDeviceInfo.h"
#include "link/HidError.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HidApi {
public:
    using DeviceArrivalCallback = void (*)(const HID_DEVICE_INFO& info);
    using DeviceRemovalCallback = void (*)(const std::string& path);
    using ErrorCallback = void (*)(HidError error);
    // Builds the simulated dock station with this many docks; installed by the executable.
    using SimulatedBackendFactory = std::shared_ptr<HidBackend> (*)(int dockCount);

    static constexpr uint16_t DefaultVendorId = 0x0483;
    static constexpr uint16_t DefaultProductId = 0xD0D0;
    // The longest a hot-plug event waits for the monitoring thread, and the longest the
    // destructor waits for the thread to notice that it must stop.
    static constexpr int MonitorPassMs = 500;
    // The environment variable that chooses the simulator, and the most docks it may ask for.
    static constexpr const char* SimulatedDocksVariable = "MIRVANE_SIMULATED_DOCKS";
    static constexpr int MaxSimulatedDocks = 16;

    // Chooses the backend from the environment (see CreateBackendFromEnvironment).
    HidApi();
    // Uses this backend; null or not ready gives a HidApi that is not ready.
    explicit HidApi(std::shared_ptr<HidBackend> backend);
    ~HidApi();
    HidApi(const HidApi&) = delete;
    HidApi& operator=(const HidApi&) = delete;

    bool IsReady() const { return m_ready; }

    // The interfaces present with these ids (0 stands for the default id), in the system's
    // order, each path once. Not ready: ApiNotInitialized to the error callback and an empty list.
    std::vector<HID_DEVICE_INFO> Enumerate(uint16_t vendorId, uint16_t productId);

    std::atomic<DeviceArrivalCallback> arrivalCallback{nullptr};
    std::atomic<DeviceRemovalCallback> removalCallback{nullptr};
    std::atomic<ErrorCallback> errorCallback{nullptr};

    // Installs the simulator's factory (null removes it). The executable calls this at start-up
    // when it is built with the simulator; link/ itself never names sim/.
    static void SetSimulatedBackendFactory(SimulatedBackendFactory factory);

    // MIRVANE_SIMULATED_DOCKS unset or empty: the hidraw backend. Set to a count of docks (0 to
    // MaxSimulatedDocks): the simulator's factory with that count, or null (a HidApi that is not
    // ready, with the reason logged) when no factory is installed. Set to anything else: the
    // reason is logged and the hidraw backend is used.
    static std::shared_ptr<HidBackend> CreateBackendFromEnvironment();

    // A decimal count 0 to MaxSimulatedDocks, surrounding blanks allowed; nullopt otherwise.
    static std::optional<int> ParseSimulatedDockCount(const char* text);

    // The backend of the ready HidApi that lives now (the latest one constructed), or null.
    static std::shared_ptr<HidBackend> ActiveBackend();

private:
    class HidDeviceMonitoringThread;

    void dispatch(const HidHotplugEvent& event);
    void reportError(int code);

    std::shared_ptr<HidBackend> m_backend;
    bool m_ready = false;
    std::unique_ptr<HidDeviceMonitoringThread> m_monitor;
};
