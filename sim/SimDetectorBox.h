#pragma once
// The box of detectors beside the simulated bench: detectors that differ as a service
// technician's do, each behind its own tag, waiting to be laid on a dock.
//
// 2001  O2, CO, H2S; firmware 2.19; LoRa ABP
// 2002  O2, CO, H2S and CH4 with a MIPEX optical sensor (in % LEL); firmware 2.19; LoRa OTAA
// 2003  O2 and the combined CO-H2S sensor; firmware 1.26, old enough that its settings block
//       has the old layout and every feature gate is closed; no radio
// 2004  O2, CO, H2S; firmware 2.05; LoRa ABP; a weak tag: every third answer is ready only at
//       the host's second look, so the host reads again
// 2005  H2S alone, in mg/m3; firmware 1.98; no radio
//
// Every detector of the box has its own UID (E0 02 4D 56 00 02 then its serial number, apart
// from the E0 02 4D 56 00 00 00 0N of the docks' own detectors), device id, hardware version,
// thresholds, ranges, settings block, coefficients, work counters, LoRa keys and event log.
// Oxygen is in % vol; each clock runs from the moment the box is made, a little off the
// computer's as a detector's clock is, until the host sets it. A detector keeps what is
// written to it for as long as its tag lives, lying on a dock or in the box.
//
// Threads: Make and Describe may be called from any thread (the detectors guard themselves).

#include "sim/SimDetectorBoard.h"
#include "sim/SimTag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SimBoxDetector {
    std::shared_ptr<SimTag> tag;
    std::shared_ptr<SimDetectorBoard> board;
    bool weakTag = false;
};

namespace SimDetectorBox {

// The box's detectors, in the order of their serial numbers.
std::vector<SimBoxDetector> Make();

// The tag UID of a box detector with this serial number.
SimTag::Uid UidOf(uint32_t serialNumber);

// The local time of day now, counted as seconds since 1970 as if it were UTC: what a
// detector's clock shows right after a host in this time zone set it.
uint32_t LocalClockNow();

// One line a technician tells a detector by, from what it holds now: its gases, firmware
// version and radio, e.g. "O2 CO H2S CH4(MIPEX), firmware 2.19, LoRa OTAA".
std::string Describe(const SimDetector& detector);

} // namespace SimDetectorBox
