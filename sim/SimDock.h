#pragma once
// One simulated dock station: a USB NFC reader with its RF field, the tag of the detector that
// lies on it, and the fault switches that concern the reader.
//
// Exactly one input report answers each output report, unless a fault says otherwise. Answers
// queue like the system's own input queue (at most InputQueueLimit; when full, new reports are
// dropped) and become readable at once, or after the late-answer delay.
//
// Time: every wait of the dock (a read's time-out, the late-answer delay) is multiplied by the
// station's time scale, so tests can run the real time-outs quickly; what the reader was asked
// stays visible unscaled (lastReadTimeoutMs).
//
// Threads: the test thread (lay, lift, faults, observations), the session threads (the I/O
// through the HID backend) and the station may call at the same time; one mutex guards the
// dock's state, and a condition variable wakes readers. Firmware hooks are called outside it.
// A SimDock is created and plugged by its SimDockStation and shared by pointer.

#include "sim/SimTag.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SimDockConfig {
    std::string path;   // empty: the station names it "sim:dock-N"
    uint16_t vendorId = 0x0483;
    uint16_t productId = 0xD0D0;
    uint16_t releaseNumber = 0x0100;
    std::wstring serialNumber;   // empty: the station numbers it
    std::wstring manufacturer = L"Mirvane";
    std::wstring product = L"NFC dock station (simulated)";
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 0x0001;
    int interfaceNumber = 0;
    // How often enumeration lists the dock, as hidapi lists a path once per top-level usage.
    int listedUsages = 1;
    // Report lengths the device gives, id byte included; 0 = it gives none.
    uint16_t inputReportLength = 64;
    uint16_t outputReportLength = 64;
};

// The reader's faults. Counters count output reports from the moment the faults are set.
struct SimDockFaults {
    bool silentReader = false;      // takes every output report and never answers
    bool noTag = false;             // the tag lies on the dock but never answers the front end
    int missedTagLooks = 0;         // n > 0: the next n Get System Information requests find no tag
                                    // while it lies there (a tag busy on its own side, at the
                                    // field's edge); counted down, faults() tells how many remain
    double answerDelayMs = 0;       // late answer: each answer is readable only this much later
    int liftOnOutputReport = 0;     // n > 0: the tag leaves the field as the n-th report arrives
    // With liftOnOutputReport: this tag is laid in the lifted one's place as the report
    // swapAfterReports reports after the lift's arrives, and answers it (1: the next report
    // finds it, as an instant swap; 2: one report finds the dock empty first, as a hand does).
    std::shared_ptr<SimTag> swapIn;
    int swapAfterReports = 1;
    int unplugOnOutputReport = 0;   // n > 0: the n-th report is taken, then the dock is pulled
                                    // out before it answers (unplug during an exchange)
    bool refuseOpen = false;        // opening fails as it does without access rights
};

class SimDock {
public:
    static constexpr size_t InputQueueLimit = 64;

    SimDock(const SimDockConfig& config, int number);
    SimDock(const SimDock&) = delete;
    SimDock& operator=(const SimDock&) = delete;

    const SimDockConfig& config() const { return m_config; }
    const std::string& path() const { return m_config.path; }
    int number() const { return m_number; }
    bool isPlugged() const;

    // Lays a detector's tag on the dock (replacing one that lies there); its firmware wakes
    // when the field is on. Lift takes it away and returns it (null when none lay there).
    void lay(std::shared_ptr<SimTag> tag);
    std::shared_ptr<SimTag> lift();
    std::shared_ptr<SimTag> tag() const;

    void setFaults(const SimDockFaults& faults);
    SimDockFaults faults() const;

    // Observations.
    bool fieldOn() const;
    int outputReportCount() const;
    std::vector<uint8_t> lastOutputReport() const;   // as written, full length
    int lastReadTimeoutMs() const;                   // of the last read that waited; -1 before one
    size_t pendingInputReports() const;              // answers queued, readable or not yet
    size_t readableInputReports() const;             // answers queued and due

    // A record of every output report as written (full length), kept while recording is on;
    // at most RecordLimit reports, later ones are counted in outputReportCount only.
    static constexpr size_t RecordLimit = 65536;
    void setRecording(bool on);
    std::vector<std::vector<uint8_t>> recordedOutputReports() const;
    void clearRecordedOutputReports();

private:
    friend class SimDockStation;
    friend class SimDockHandle;

    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::vector<uint8_t> report;
        Clock::time_point readyAt;
    };
    // A firmware call to make once the lock is released.
    struct Wake {
        std::shared_ptr<SimTag> tag;
        std::shared_ptr<SimTagFirmware> firmware;
        bool on = false;
    };

    // Station side: plugging makes a new generation; handles of an older one are dead.
    uint64_t plugIn(double timeScale, std::function<void()> pullOut);
    void pullOut(std::vector<Wake>& wakes);
    void setTimeScale(double timeScale);
    uint64_t generation() const;

    // Handle side.
    int read(uint64_t generation, uint8_t* buffer, size_t length, int timeoutMs);
    int write(uint64_t generation, const uint8_t* data, size_t length);

    Wake fieldChange(bool on);   // caller holds the lock
    static void run(std::vector<Wake>& wakes);

    const SimDockConfig m_config;
    const int m_number;
    mutable std::mutex m_mutex;
    std::condition_variable m_inputArrived;
    bool m_plugged = false;
    uint64_t m_generation = 0;
    double m_timeScale = 1.0;
    std::function<void()> m_pullOut;
    std::shared_ptr<SimTag> m_tag;
    bool m_fieldOn = false;
    SimDockFaults m_faults;
    int m_reportsSinceFaults = 0;
    std::deque<Pending> m_input;
    int m_outputReportCount = 0;
    std::vector<uint8_t> m_lastOutputReport;
    bool m_recording = false;
    std::vector<std::vector<uint8_t>> m_recorded;
    int m_lastReadTimeoutMs = -1;
};
