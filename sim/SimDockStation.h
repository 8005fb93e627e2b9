#pragma once
// The simulated dock station: a HID backend whose interfaces are simulated docks, each a reader
// front end with a detector's tag on it. It implements link/'s HID backend interface and uses
// nothing else of link/, so it runs under HidApi and HidDevice exactly as hidraw does.
//
// Tests drive it directly: plug and unplug docks (HidApi's monitoring thread then sees the
// arrival and removal, as with real hot-plug), lay and lift tags, set fault switches (SimDock)
// and shrink its waits with the time scale. The program uses it when MIRVANE_SIMULATED_DOCKS
// is set: the executable installs a factory of its own (the simulated bench's, SimBench.h)
// with HidApi::SetSimulatedBackendFactory.
//
// Ownership: a station is always held by std::shared_ptr (create it with std::make_shared);
// docks, handles and monitors may outlive it. A dock that unplugs itself (the unplug fault)
// reaches the station only while the station lives.
//
// Threads: every operation may be called from any thread; one mutex guards the list of docks
// and the monitors. Lock order: station, then dock, then tag, then a monitor's queue.

#include "link/HidBackend.h"
#include "sim/SimDock.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimHotplugQueue;

class SimDockStation : public HidBackend, public std::enable_shared_from_this<SimDockStation> {
public:
    // Events a monitor holds before the oldest is dropped.
    static constexpr size_t HotplugQueueLimit = 256;

    SimDockStation();
    ~SimDockStation() override;

    // A new dock with this configuration, plugged in (arrival event). Empty path and serial
    // number are filled in as "sim:dock-N" and "SIM-000N".
    std::shared_ptr<SimDock> plugDock(SimDockConfig config = {});
    // Plugs a dock in again (a new generation: handles opened before stay dead). No effect when
    // it is plugged already.
    void plug(const std::shared_ptr<SimDock>& dock);
    // Pulls a dock out (removal event); its handles fail from now on. No effect when it is not
    // plugged.
    void unplug(const std::shared_ptr<SimDock>& dock);

    std::vector<std::shared_ptr<SimDock>> pluggedDocks() const;   // in plugging order
    std::shared_ptr<SimDock> findDock(const std::string& path) const;

    // Multiplies every wait of the docks (1 = real time, 0.001 = a thousand times faster).
    void setTimeScale(double scale);
    double timeScale() const;

    // HidBackend
    bool isReady() const override { return true; }
    std::string notReadyReason() const override { return {}; }
    std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidBackendDevice> open(const std::string& path, std::string& failureReason) override;
    std::unique_ptr<HidHotplugMonitor> createMonitor() override;

private:
    void plugLocked(const std::shared_ptr<SimDock>& dock);
    void publish(const HidHotplugEvent& event);   // caller holds m_mutex

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDock>> m_plugged;
    std::vector<std::weak_ptr<SimHotplugQueue>> m_monitors;
    int m_nextNumber = 1;
    double m_timeScale = 1.0;
};

// A station with `dockCount` docks plugged in, each with a detector's tag lying on it (UIDs
// E0 02 4D 56 00 00 00 01, ... 02, ...). The firmware behind each tag is a SimDetectorBoard
// (serial numbers 1001, 1002, ...) lying in clean air, its noise seeded by the dock's number,
// with an event log of its last few hundred log periods (SimDetectorBoard::ProgramDetector),
// and a clock that was set a few seconds off the computer's a moment ago and runs from there.
// Each detector keeps only its last ProgramRequestHistory requests.
constexpr size_t ProgramRequestHistory = 256;
std::shared_ptr<SimDockStation> CreateSimulatedDockStation(int dockCount);

// The factory that HidApi::SetSimulatedBackendFactory takes.
std::shared_ptr<HidBackend> CreateSimulatedHidBackend(int dockCount);
