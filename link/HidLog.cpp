/*
 * Sends log lines to an installed function or to standard error, and filters repeated lines by
 * key.
 */
#include "link/HidLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

std::atomic<HidLogFunction> g_logFunction{nullptr};

// Function-local statics are built on first use, so logging also works while other files' static
// objects are still being constructed.
std::mutex& onceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& onceKeys()
{
    static std::set<std::string> keys;
    return keys;
}

} // namespace

void SetHidLogFunction(HidLogFunction function)
{
    g_logFunction.store(function);
}

void HidLog(const std::string& line)
{
    if (HidLogFunction function = g_logFunction.load()) {
        function(line);
        return;
    }
    std::fprintf(stderr, "HID: %s\n", line.c_str());
}

void HidLogOnce(const std::string& key, const std::string& line)
{
    {
        // The lock ends before HidLog runs, so a log function may itself call HidLogOnce without a
        // deadlock.
        std::lock_guard<std::mutex> lock(onceMutex());
        std::set<std::string>& keys = onceKeys();
        if (keys.count(key) != 0 || keys.size() >= static_cast<size_t>(HidLogOnceKeyLimit))
            return;
        keys.insert(key);
    }
    HidLog(line);
}
