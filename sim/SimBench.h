#pragma once
// The simulated bench a technician or a trainer works at while the program runs: the dock
// station of CreateSimulatedDockStation (a detector on every dock, serial numbers 1001, ...)
// and the box of detectors beside it (SimDetectorBox). It takes one command line at a time
// and acts as the hardware would: lifting takes the tag out of the reader's field, laying puts
// one in, unplugging is a hot-plug removal, plugging an arrival, adding a new dock plugs one
// in. A detector is named by its serial number as it holds it now.
//
// Commands (words separated by blanks; dock numbers as the station counts them, from 1):
//   list               the docks, then every detector and where it lies
//   lift N             takes the detector off dock N into the box
//   lay N SERIAL       lays a detector from the box on dock N, which must be empty
//   swap N SERIAL      takes what lies on dock N into the box and lays SERIAL there
//   unplug N, plug N   pulls dock N out of the computer, plugs it in again
//   add                plugs in a new dock, empty
//   gas N GAS VALUE    the detector on dock N in a test gas (GAS: O2 % vol, CO ppm, H2S ppm,
//                      CH4 % vol) until it is lifted; "gas N air" takes it back to clean air
//   help               the commands
// An answer is text of one or more lines. A command that cannot be done (unknown, a dock or
// detector that does not exist, a detector that lies elsewhere already, an occupied dock)
// changes nothing and is answered with one line beginning with ErrorPrefix.
//
// The list's lines, each of one of these forms (scripts read them; the bench window takes the
// same listing typed, from listing()):
//   dock N: plugged in, SERIAL lies on it       dock N: unplugged, empty
//   SERIAL: on dock N; DESCRIPTION              SERIAL: in the box; DESCRIPTION
//
// Threads: execute may be called from any thread; one mutex makes each command whole. The
// station's own rules hold beneath (the firmware of a tag laid on a dock whose field is on
// wakes on the calling thread).

#include "sim/SimDetectorBox.h"
#include "sim/SimDockStation.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What lies where on the bench: the docks in the order the bench first had them, then every
// detector (the docks' own first, then the box's), as "list" tells them.
struct SimBenchListing {
    struct Dock {
        int number = 0;
        bool plugged = false;
        std::optional<uint32_t> detector;   // the serial number of the one lying on it
    };
    struct Detector {
        uint32_t serialNumber = 0;
        int dock = 0;   // 0: in the box
        std::string description;
    };
    std::vector<Dock> docks;
    std::vector<Detector> detectors;
};

class SimBench {
public:
    static constexpr const char* ErrorPrefix = "error: ";

    explicit SimBench(int dockCount);
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    const std::shared_ptr<SimDockStation>& station() const { return m_station; }
    std::string execute(const std::string& line);

    static bool IsError(const std::string& answer);

    // What lies where now, whole (taken under the lock, as a command is); and its text, the
    // answer to "list".
    SimBenchListing listing() const;
    static std::string ListText(const SimBenchListing& listing);

    // For tests: the detector board with this serial number (null when none), and the dock.
    std::shared_ptr<SimDetectorBoard> detector(uint32_t serialNumber) const;
    std::shared_ptr<SimDock> dock(int number) const;

private:
    struct Detector {
        std::shared_ptr<SimTag> tag;
        std::shared_ptr<SimDetectorBoard> board;
    };

    // Lock held for all of these.
    SimBenchListing listed() const;
    std::string lift(int number);
    std::string lay(int number, uint32_t serialNumber);
    std::string swap(int number, uint32_t serialNumber);
    std::string unplug(int number);
    std::string plug(int number);
    std::string add();
    std::string gas(int number, const std::string& name, const std::string& value);
    // The dock and the detector of a lay or a swap, or the error that forbids it (empty when
    // none forbids it).
    std::string layable(int number, uint32_t serialNumber, std::shared_ptr<SimDock>& dock,
                        const Detector*& detector) const;
    std::shared_ptr<SimDock> findDock(int number) const;
    const Detector* findDetector(uint32_t serialNumber) const;
    const Detector* lyingOn(const SimDock& dock) const;
    std::shared_ptr<SimDock> whereLies(const Detector& detector) const;
    static uint32_t SerialOf(const Detector& detector);

    const std::shared_ptr<SimDockStation> m_station;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDock>> m_docks;   // every dock the station made, plugged or not
    std::vector<Detector> m_detectors;               // the docks' own first, then the box's
};
