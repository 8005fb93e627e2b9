#pragma once
// The backend for real dock stations on Linux: hidraw device nodes through libhidapi-hidraw,
// which is loaded by name at run time, and libudev for arrival and removal.
//
// The backend is ready when the library loaded and every entry point it needs resolved;
// otherwise it enumerates nothing and opens nothing, and the reason is one line of text.
// Paths are the hidraw device nodes exactly as the system names them. Report lengths come from
// each node's report descriptor (64 when it cannot be read); a device that does not number its
// reports gets a 0 report id put in front of every input report.
//
// Opening needs read and write access to the node: the package's udev rule grants it to the
// logged-in user for the dock stations.
//
// Threads: as HidBackend. Library calls that touch the library's global state (enumerate,
// open) are serialised by one mutex; reads and writes on different devices run in parallel.

#include "link/HidBackend.h"

#include <memory>
#include <string>

inline constexpr const char* HidrawLibraryName = "libhidapi-hidraw.so.0";

std::shared_ptr<HidBackend> CreateHidrawBackend(const std::string& libraryName = HidrawLibraryName);
