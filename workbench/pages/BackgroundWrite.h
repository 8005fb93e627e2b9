#pragma once
// File work that runs on a worker thread while the interface thread goes on, one run at a time
// per owner: a write, or a longer job over many files that hands over what it has found as it
// goes. The worker takes only what the work itself carries (its bytes or the data to make
// them); its outcome comes back to the owner's thread, from the event loop, or at once in
// Finish, which an owner calls before anything that must follow the work (another write to the
// same file, a new run).
//
// A run ends when its work returns. Stop only asks: a work that looks at Run::Stopping ends
// early, one that does not (a write) runs to its end, so that an unplugged reader loses no row
// of a file. An owner destroyed meanwhile asks the same and waits for the worker, whose done
// and progress are then never called.
//
// Progress: a work that hands over part of its results puts them where its progress reads
// them (a record it shares with its owner, under its own lock) and calls Run::Notify. Notices
// coalesce: at most one delivery is on its way at a time, and one that comes while another
// waits costs nothing, so a fast worker never floods the owner's queue; the record holds what
// has come since the last delivery. Every notice is followed by a delivery, the last one
// before done.
//
// Threads: Start, Finish, Stop, Running and the destructor on the owner's thread; work on the
// worker; done and progress on the owner's thread.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class CBackgroundWrite {
public:
    // What a work sees of its run (on the worker).
    class Run {
    public:
        // The owner asked the work to end early.
        bool Stopping() const { return m_bStop.load(); }
        // The owner's progress runs on its thread, from the event loop, after this call.
        void Notify() const;

    private:
        friend class CBackgroundWrite;
        std::atomic<bool> m_bStop{false};
        mutable std::atomic<bool> m_bNotified{false};   // a delivery is on its way
        std::function<void()> m_post;                   // queues a delivery to the owner
    };

    CBackgroundWrite() = default;
    CBackgroundWrite(const CBackgroundWrite&) = delete;
    CBackgroundWrite& operator=(const CBackgroundWrite&) = delete;
    // Asks a running work to stop and waits for it; its done is not called.
    ~CBackgroundWrite();

    // Finishes the run before (see Finish), then runs work on a worker; done gets its result
    // on owner's thread unless owner is gone by then. The owner holds this object (so that
    // it outlives the worker).
    void Start(QObject* owner, std::function<bool()> work, std::function<void(bool)> done);
    // The same for a work that may stop early and hand over results as it goes (progress, on
    // the owner's thread; may be empty).
    void Start(QObject* owner, std::function<bool(const Run&)> work, std::function<void(bool)> done,
               std::function<void()> progress);
    // Waits for the running work and hands its result to its done now (a pending progress
    // first); nothing when none runs.
    void Finish();
    // Asks the running work to end early; its done still comes. Nothing when none runs.
    void Stop();
    // A run was started and its done has not been called yet.
    bool Running() const { return m_bPending; }

private:
    void Deliver(uint64_t serial);
    void DeliverProgress(uint64_t serial);

    std::thread m_thread;
    std::shared_ptr<Run> m_run;   // of the pending run; the worker holds it too
    std::function<void(bool)> m_done;
    std::function<void()> m_progress;
    std::atomic<bool> m_bResult{false};
    bool m_bPending = false;
    uint64_t m_serial = 0;   // of the run the pending done belongs to
};
