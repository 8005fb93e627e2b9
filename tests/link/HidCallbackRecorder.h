/*
 * Plain function pointers carry no object, so the static callbacks all reach one process-wide
 * recorder, which appends under its mutex and wakes the waiters. A test clears it, attaches an
 * HidApi, triggers something, waits on a predicate and then reads copies. API and device errors
 * share one code list, in the order they arrive.
 */
#pragma once
// Records what the HID layer's plain-function callbacks receive, for tests on any thread.

#include "link/HidApi.h"
#include "link/HidDevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Polls a condition that no callback announces, for at most ten seconds.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class HidCallbackRecorder {
public:
    static HidCallbackRecorder& instance()
    {
        // Initialisation of a local static is thread-safe in C++, which matters as the first use
        // may come from a callback on another thread.
        static HidCallbackRecorder recorder;
        return recorder;
    }

    static void onArrival(const HID_DEVICE_INFO& info) { instance().add(instance().arrivals, info.path); }
    static void onRemoval(const std::string& path) { instance().add(instance().removals, path); }
    static void onApiError(HidError error) { instance().addCode(error.code()); }
    static void onDeviceError(HidDevice*, HidError error) { instance().addCode(error.code()); }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        arrivals.clear();
        removals.clear();
        codes.clear();
    }

    void attach(HidApi& api)
    {
        api.arrivalCallback = &onArrival;
        api.removalCallback = &onRemoval;
        api.errorCallback = &onApiError;
    }

    // Waits until `predicate` holds (checked under the lock) or a generous limit passes.
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The mutex is held while the predicate runs, so it must read the public lists directly.
        // Calling arrivalsCopy or its siblings there would lock the same non-recursive mutex
        // twice.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return predicate(*this); });
    }

    // Returns a copy so that the test can compare it without the lock while callbacks go on
    // adding.
    std::vector<std::string> arrivalsCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return arrivals;
    }
    std::vector<std::string> removalsCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return removals;
    }
    std::vector<int> codesCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> arrivals;
    std::vector<std::string> removals;
    std::vector<int> codes;

private:
    // Callers pass the list by reference without locking; its contents are touched only once the
    // lock is held.
    void add(std::vector<std::string>& list, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(path);
        changed.notify_all();
    }
    void addCode(int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        changed.notify_all();
    }
};
