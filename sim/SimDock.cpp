/*
 * Turns output reports into queued input reports the way a reader would, with faults mixed in. A
 * write through a handle counts the report, applies the faults due on it, has
 * SimReaderFrontEnd::Answer work out the reply and queues that; read hands the reply out once it
 * is due. Both compare the caller's generation with the dock's, so a handle from before an unplug
 * gets -1. Firmware calls are collected as Wake entries under m_mutex and made by run after it is
 * released, so that a hook may call the dock again.
 */
#include "sim/SimDock.h"

#include "sim/SimReaderFrontEnd.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint16_t kDefaultReportLength = 64;

} // namespace

SimDock::SimDock(const SimDockConfig& config, int number)
    : m_config(config)
    , m_number(number)
{
}

bool SimDock::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

// The field-off entry is built before m_tag changes and the field-on entry after, because
// fieldChange takes whatever tag m_tag holds. With the field on, replacing tag A by tag B thus
// gives A its fieldOff first, then B its fieldOn.
void SimDock::lay(std::shared_ptr<SimTag> tag)
{
    std::vector<Wake> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fieldOn && m_tag)
            wakes.push_back(fieldChange(false));
        m_tag = std::move(tag);
        if (m_fieldOn && m_tag)
            wakes.push_back(fieldChange(true));
    }
    run(wakes);
}

std::shared_ptr<SimTag> SimDock::lift()
{
    std::vector<Wake> wakes;
    std::shared_ptr<SimTag> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fieldOn && m_tag)
            wakes.push_back(fieldChange(false));
        old = std::move(m_tag);
        m_tag.reset();
    }
    run(wakes);
    return old;
}

std::shared_ptr<SimTag> SimDock::tag() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tag;
}

void SimDock::setFaults(const SimDockFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    // The count restarts, so liftOnOutputReport = 1 means the first report written after this
    // call, however many came before.
    m_reportsSinceFaults = 0;
}

SimDockFaults SimDock::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

bool SimDock::fieldOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fieldOn;
}

int SimDock::outputReportCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputReportCount;
}

std::vector<uint8_t> SimDock::lastOutputReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastOutputReport;
}

int SimDock::lastReadTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReadTimeoutMs;
}

size_t SimDock::pendingInputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_input.size();
}

size_t SimDock::readableInputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    return static_cast<size_t>(std::count_if(m_input.begin(), m_input.end(),
                                             [now](const Pending& p) { return p.readyAt <= now; }));
}

void SimDock::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
}

std::vector<std::vector<uint8_t>> SimDock::recordedOutputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorded;
}

void SimDock::clearRecordedOutputReports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recorded.clear();
}

// The tag, the faults and the report counters survive a replug; the field and the queued answers
// do not. The returned generation is the one a handle must present.
uint64_t SimDock::plugIn(double timeScale, std::function<void()> pullOut)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plugged = true;
    ++m_generation;
    m_timeScale = timeScale;
    m_pullOut = std::move(pullOut);
    m_fieldOn = false;
    m_input.clear();
    return m_generation;
}

// Appends to the caller's list instead of calling firmware, because the station still holds its
// own lock here.
void SimDock::pullOut(std::vector<Wake>& wakes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged)
        return;
    m_plugged = false;
    ++m_generation;   // every open handle is dead from now on
    if (m_fieldOn && m_tag)
        wakes.push_back(fieldChange(false));
    m_fieldOn = false;
    m_input.clear();
    // Readers asleep in read must look again now and return -1, or they would sleep on until their
    // deadline.
    m_inputArrived.notify_all();
}

void SimDock::setTimeScale(double timeScale)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeScale = timeScale;
    m_inputArrived.notify_all();
}

uint64_t SimDock::generation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

// Returns the bytes copied, 0 when the time runs out and -1 for a dead handle or a null buffer. A
// negative time-out counts as 0, a plain poll. With a time scale of 0.1, a time-out of 1000 waits
// 100 ms.
int SimDock::read(uint64_t generation, uint8_t* buffer, size_t length, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs > 0)
        m_lastReadTimeoutMs = timeoutMs;
    const auto wait = std::chrono::duration<double, std::milli>(std::max(timeoutMs, 0) * m_timeScale);
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
    for (;;) {
        // Tested on every turn, since the wait below releases the lock and the dock may be pulled
        // out meanwhile.
        if (!m_plugged || generation != m_generation || buffer == nullptr)
            return -1;
        const Clock::time_point now = Clock::now();
        // Just the front report is looked at, which keeps answers in order: one queued without
        // delay still waits behind an earlier one that is not yet due.
        if (!m_input.empty() && m_input.front().readyAt <= now) {
            const std::vector<uint8_t> report = std::move(m_input.front().report);
            m_input.pop_front();
            // A buffer shorter than the report receives its beginning; the rest is lost, as the
            // report has left the queue.
            const size_t copied = std::min(length, report.size());
            std::copy_n(report.begin(), copied, buffer);
            return static_cast<int>(copied);
        }
        if (now >= deadline)
            return 0;
        Clock::time_point wakeAt = deadline;
        // Nothing signals that a delayed report has come due, so the sleep ends at that moment by
        // itself. With 100 ms left and the front report due in 40 ms, it wakes after 40.
        if (!m_input.empty())
            wakeAt = std::min(wakeAt, m_input.front().readyAt);
        m_inputArrived.wait_until(lock, wakeAt);
    }
}

// Returns the full length even when a fault swallows the answer or pulls the dock out; the host
// notices that in its next read. A refused write (-1) is not counted and does not advance the
// faults.
int SimDock::write(uint64_t generation, const uint8_t* data, size_t length)
{
    std::vector<Wake> wakes;
    bool pull = false;
    std::function<void()> pullOut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged || generation != m_generation || data == nullptr || length == 0)
            return -1;
        ++m_outputReportCount;
        m_lastOutputReport.assign(data, data + length);
        if (m_recording && m_recorded.size() < RecordLimit)
            m_recorded.push_back(m_lastOutputReport);
        ++m_reportsSinceFaults;

        // The test is for equality, so the lift happens once per setFaults. It comes before the
        // answer is worked out, so this same report already finds no tag.
        if (m_faults.liftOnOutputReport > 0 && m_reportsSinceFaults == m_faults.liftOnOutputReport) {
            if (m_fieldOn && m_tag)
                wakes.push_back(fieldChange(false));
            m_tag.reset();
        }
        // With liftOnOutputReport = 3 and swapAfterReports = 2, report 3 lifts the tag, report 4
        // finds the dock empty and report 5 lays swapIn and is answered by it.
        if (m_faults.swapIn && m_faults.liftOnOutputReport > 0
            && m_reportsSinceFaults == m_faults.liftOnOutputReport + std::max(1, m_faults.swapAfterReports)) {
            m_tag = m_faults.swapIn;
            if (m_fieldOn)
                wakes.push_back(fieldChange(true));
        }
        if (m_faults.unplugOnOutputReport > 0 && m_reportsSinceFaults == m_faults.unplugOnOutputReport) {
            pull = true;
            // Copied to be called after the lock is released: it leads through the station's
            // unplug back into pullOut, which locks the same mutex.
            pullOut = m_pullOut;
        } else if (!m_faults.silentReader) {
            SimTag* answering = m_faults.noTag ? nullptr : m_tag.get();
            // 01 04 len flags 2B ...: a Get System Information for the tag in the field.
            if (m_faults.missedTagLooks > 0 && answering != nullptr && m_fieldOn && length > 4
                && data[0] == SimReaderFrontEnd::ReportFrontEnd && data[1] == SimReaderFrontEnd::CommandSendRecv && data[4] == SimReaderFrontEnd::IsoGetSystemInformation) {
                // Counted down just for requests that would have reached a tag, so looks at an
                // empty dock or with the field off use up none.
                --m_faults.missedTagLooks;
                answering = nullptr;
            }
            // The front end sees the field as it was before this report; a change it returns takes
            // effect below, for the reports that follow.
            const SimFrontEndAnswer answer = SimReaderFrontEnd::Answer(data, length, m_fieldOn, answering);
            if (answer.field && *answer.field != m_fieldOn) {
                if (m_tag)
                    wakes.push_back(fieldChange(*answer.field));
                m_fieldOn = *answer.field;
            }
            if (m_input.size() < InputQueueLimit) {
                const size_t size = m_config.inputReportLength != 0 ? m_config.inputReportLength
                                                                     : kDefaultReportLength;
                std::vector<uint8_t> report(size, 0);
                // The answer carries the request's report id, then up to size - 1 answer bytes,
                // with zeros behind. At a length of 64, an answer beyond 63 bytes is cut.
                report[0] = data[0];
                std::copy_n(answer.answer.begin(), std::min(answer.answer.size(), size - 1), report.begin() + 1);
                const auto delay = std::chrono::duration<double, std::milli>(
                    std::max(m_faults.answerDelayMs, 0.0) * m_timeScale);
                // The due time is fixed here, so a later change of the delay or the time scale
                // does not move it. A delay of 200 at scale 0.5 makes it due in 100 ms.
                m_input.push_back({std::move(report),
                                   Clock::now() + std::chrono::duration_cast<Clock::duration>(delay)});
                m_inputArrived.notify_all();
            }
        }
    }
    // The answer is already queued, so another thread may read it while these hooks run.
    run(wakes);
    if (pull && pullOut)
        pullOut();
    return static_cast<int>(length);
}

// The entry shares ownership of the tag and its firmware, so both outlive a lift that happens
// before run gets to them.
SimDock::Wake SimDock::fieldChange(bool on)
{
    Wake wake;
    wake.tag = m_tag;
    // A mute tag (the no-tag fault) sees no field either.
    wake.firmware = m_tag && !m_faults.noTag ? m_tag->firmware() : nullptr;
    wake.on = on;
    return wake;
}

// Call without m_mutex held. Entries without firmware, such as those made under the noTag fault,
// are passed over.
void SimDock::run(std::vector<Wake>& wakes)
{
    for (Wake& wake : wakes) {
        if (!wake.firmware || !wake.tag)
            continue;
        if (wake.on)
            wake.firmware->fieldOn(*wake.tag);
        else
            wake.firmware->fieldOff(*wake.tag);
    }
}
