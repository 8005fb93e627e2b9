#include "workbench/pages/BackgroundWrite.h"

#include <QMetaObject>

#include <utility>

void CBackgroundWrite::Run::Notify() const
{
    if (!m_bNotified.exchange(true) && m_post)
        m_post();
}

CBackgroundWrite::~CBackgroundWrite()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CBackgroundWrite::Start(QObject* owner, std::function<bool()> work, std::function<void(bool)> done)
{
    Start(owner, [work = std::move(work)](const Run&) { return work(); }, std::move(done), nullptr);
}

void CBackgroundWrite::Start(QObject* owner, std::function<bool(const Run&)> work, std::function<void(bool)> done,
                             std::function<void()> progress)
{
    Finish();
    m_done = std::move(done);
    m_progress = std::move(progress);
    m_bPending = true;
    const uint64_t serial = ++m_serial;
    // The worker reaches the owner only through queued calls. The owner is alive while the
    // worker runs (it destroys this object, which waits for the worker, before its QObject
    // part), and Qt drops the calls when the owner is destroyed before they are delivered.
    auto run = std::make_shared<Run>();
    run->m_post = [this, owner, serial]() {
        QMetaObject::invokeMethod(owner, [this, serial]() { DeliverProgress(serial); }, Qt::QueuedConnection);
    };
    m_run = run;
    m_thread = std::thread([this, owner, serial, run, work = std::move(work)]() {
        m_bResult = work(*run);
        QMetaObject::invokeMethod(owner, [this, serial]() { Deliver(serial); }, Qt::QueuedConnection);
    });
}

void CBackgroundWrite::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    Deliver(m_serial);
}

void CBackgroundWrite::Stop()
{
    if (m_run)
        m_run->m_bStop = true;
}

void CBackgroundWrite::Deliver(uint64_t serial)
{
    // A late delivery of a run that Finish already handed over is void.
    if (!m_bPending || serial != m_serial)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_bPending = false;
    // Taken out first: done may start the next run.
    const std::shared_ptr<Run> run = std::move(m_run);
    std::function<void()> progress = std::move(m_progress);
    std::function<void(bool)> done = std::move(m_done);
    m_progress = nullptr;
    m_done = nullptr;
    if (run && run->m_bNotified.exchange(false) && progress)
        progress();
    if (done)
        done(m_bResult);
}

void CBackgroundWrite::DeliverProgress(uint64_t serial)
{
    // One of a run already handed over (Finish delivered its last progress) is void.
    if (!m_bPending || serial != m_serial || !m_run)
        return;
    // Cleared before the owner reads: what the worker adds from now on is noticed anew.
    m_run->m_bNotified = false;
    const std::function<void()> progress = m_progress;
    if (progress)
        progress();
}
