#pragma once
// A file write that runs on a worker thread while the interface thread goes on, one at a time
// per owner. The worker takes only what the write itself carries (its bytes or the data to
// make them); its outcome comes back to the owner's thread, from the event loop, or at once
// in Finish, which an owner calls before anything that must follow the write (another write
// to the same file, a new run). A write that was started always runs to its end: an owner
// destroyed meanwhile waits for it, so an unplugged reader loses no row of the file.
//
// Threads: Start, Finish, Running and the destructor on the owner's thread; work on the
// worker; done on the owner's thread.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class CBackgroundWrite {
public:
    CBackgroundWrite() = default;
    CBackgroundWrite(const CBackgroundWrite&) = delete;
    CBackgroundWrite& operator=(const CBackgroundWrite&) = delete;
    // Waits for a running write; its done is not called.
    ~CBackgroundWrite();

    // Finishes the write before (see Finish), then runs work on a worker; done gets its result
    // on owner's thread unless owner is gone by then. The owner holds this object (so that
    // it outlives the worker).
    void Start(QObject* owner, std::function<bool()> work, std::function<void(bool)> done);
    // Waits for the running write and hands its result to its done now; nothing when none runs.
    void Finish();
    // A write was started and its done has not been called yet.
    bool Running() const { return m_bPending; }

private:
    void Deliver(uint64_t serial);

    std::thread m_thread;
    std::function<void(bool)> m_done;
    std::atomic<bool> m_bResult{false};
    bool m_bPending = false;
    uint64_t m_serial = 0;   // of the write the pending done belongs to
};
