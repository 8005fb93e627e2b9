/*
 * Sets up everything in the constructor, and afterwards the tests use it to see which requests
 * each detector got. For each dock it makes a tag numbered after the dock, puts a detector behind
 * the tag and only then lays the tag down. The docks and detectors lists grow together, so one
 * index names a pair.
 */
#pragma once
// SimulatedReaders: a simulated dock station with a number of docks, a detector lying on each
// (serial numbers 1001, 1002, …), for the workbench tests with a window and without one.

#include "sim/SimDetector.h"
#include "sim/SimDockStation.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SimulatedReaders {
    explicit SimulatedReaders(int count)
        : station(std::make_shared<SimDockStation>())
    {
        for (int i = 0; i < count; ++i) {
            auto dock = station->plugDock();
            auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
            SimDetectorIdentity identity;
            identity.serialNumber = 1001 + uint32_t(i);
            auto detector = std::make_shared<SimDetector>(identity);
            tag->setFirmware(detector);
            dock->lay(tag);
            docks.push_back(dock);
            detectors.push_back(detector);
        }
    }

    // Looks through all requests since the start, not just new ones. The index is not checked and
    // must be below the constructor's count.
    bool Received(int index, uint16_t code) const
    {
        for (const SimDetectorRequest& request : detectors[size_t(index)]->requests()) {
            if (request.code == code)
                return true;
        }
        return false;
    }
    int CountReceived(int index, uint16_t code) const
    {
        int n = 0;
        for (const SimDetectorRequest& request : detectors[size_t(index)]->requests())
            n += request.code == code ? 1 : 0;
        return n;
    }

    std::shared_ptr<SimDockStation> station;
    std::vector<std::shared_ptr<SimDock>> docks;
    std::vector<std::shared_ptr<SimDetector>> detectors;
};
