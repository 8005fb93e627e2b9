#pragma once
// The simulated bench as the program's tool: installing it sets the bench (Bench.h)
// and installs it as the tool the program carries (workbench/ProgramTool.h), so that
// Ctrl+Shift+B in the main window opens the "Стенд" window (BenchWindow.h) and the control
// socket listens in the data folder while the main window runs. main() gives the HID layer
// CreateSimulatedBench as the simulated station's factory: on real docks it never runs, and
// nothing of the bench exists.
//
// Threads: both may be called from any thread.

#include "simbench/Bench.h"

#include <memory>

class HidBackend;

// Installs the bench (null removes the bench and the tool).
void InstallBench(std::shared_ptr<SimBench> bench);

// The simulated docks with the box of detectors beside them, the bench installed on them; the
// bench lives as long as the program, which may still reach it while the station's last
// session ends.
std::shared_ptr<HidBackend> CreateSimulatedBench(int dockCount);
