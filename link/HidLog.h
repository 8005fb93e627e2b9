#pragma once
// Where the HID layer writes the few lines it logs (why a reader cannot be opened, why the
// HID library is not ready). By default they go to standard error; the application may route
// them into its own log at start-up.
//
// Threads: any thread may log; SetHidLogFunction is meant for start-up, before the HID layer
// runs, but is safe at any time. The function must be callable from any thread.

#include <string>

using HidLogFunction = void (*)(const std::string& line);

// Null restores the default (standard error).
void SetHidLogFunction(HidLogFunction function);

void HidLog(const std::string& line);

// Logs `line` only the first time `key` is seen in this process, so that a reader retried every
// second logs its failure once. Remembers at most HidLogOnceKeyLimit keys; past that, lines
// whose key is not remembered are dropped.
void HidLogOnce(const std::string& key, const std::string& line);

inline constexpr int HidLogOnceKeyLimit = 256;
