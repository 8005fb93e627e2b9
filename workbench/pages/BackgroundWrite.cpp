#include "workbench/pages/BackgroundWrite.h"

#include <QMetaObject>

#include <utility>

CBackgroundWrite::~CBackgroundWrite()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CBackgroundWrite::Start(QObject* owner, std::function<bool()> work, std::function<void(bool)> done)
{
    Finish();
    m_done = std::move(done);
    m_bPending = true;
    const uint64_t serial = ++m_serial;
    // The worker reaches the owner only through a queued call. The owner is alive while the
    // worker runs (it destroys this object, which waits for the worker, before its QObject
    // part), and Qt drops the call when the owner is destroyed before it is delivered.
    m_thread = std::thread([this, owner, serial, work = std::move(work)]() {
        m_bResult = work();
        QMetaObject::invokeMethod(owner, [this, serial]() { Deliver(serial); }, Qt::QueuedConnection);
    });
}

void CBackgroundWrite::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    Deliver(m_serial);
}

void CBackgroundWrite::Deliver(uint64_t serial)
{
    // A late delivery of a write that Finish already handed over is void.
    if (!m_bPending || serial != m_serial)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_bPending = false;
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(m_bResult);
}
