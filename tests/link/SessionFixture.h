#pragma once
// A session over one simulated dock with a simulated detector on it, and a recording owner.

#include "link/NfcDevice.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorState.h"
#include "sim/SimDockStation.h"

#include "platform/Messages.h"
#include "platform/Pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Records every message it receives, with a copy of the payload.
class RecordingReceiver : public MessageReceiver {
public:
    struct Record {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        uint32_t code = 0;        // WM_MV_COMMAND_DONE; WM_MV_PROCEDURE: the kind
        int result = -1;          // WM_MV_PROCEDURE: the finished flag
        QByteArray answer;
        QByteArray request;
        QString text;             // WM_MV_LOG_LINE
        COLORREF colour = 0;
        uint32_t state = 0;       // WM_MV_PRESENCE: the session's state bits on delivery
        uint32_t number = 0;      // WM_MV_PRESENCE: the detector number on delivery;
                                  // WM_MV_COMMAND_DONE: the number the command was meant for
        uint32_t serial = 0;      // WM_MV_PRESENCE: the serial number on delivery
        DetectorFault fault = DetectorFault::None;   // WM_MV_COMMAND_DONE, WM_MV_PROCEDURE
        bool mayBeDone = false;   // WM_MV_COMMAND_DONE
    };

    // Whether the session a message names still lives (set by the fixture that owns it).
    std::function<bool(WPARAM)> isLive;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        Record record;
        record.msg = msg;
        record.wParam = wParam;
        record.lParam = lParam;
        // Only these messages carry a payload; the progress messages carry plain numbers.
        const bool payload = msg == WM_MV_COMMAND_DONE || msg == WM_MV_LOG_LINE || msg == WM_MV_PROCEDURE;
        if (auto* command = payload ? PayloadFromLParam<CNFC_Command>(lParam) : nullptr) {
            record.code = command->code;
            record.result = command->result;
            record.answer = command->answer;
            record.request = command->request;
            record.number = command->detector.number;
            record.fault = command->fault;
            record.mayBeDone = command->mayBeDone;
        }
        if (auto* line = payload ? PayloadFromLParam<LOG_LINE_INFO>(lParam) : nullptr) {
            record.text = line->text;
            record.colour = line->colour;
        }
        // A procedure's message: its kind and the finished flag.
        if (auto* info = payload ? PayloadFromLParam<PROCEDURE_INFO>(lParam) : nullptr) {
            record.code = uint32_t(info->operation);
            record.result = info->finished;
            record.fault = info->fault;
        }
        // A presence message may come after its session was destroyed (posted just before):
        // the session is read only while it lives.
        if (msg == WM_MV_PRESENCE && wParam != 0 && (!isLive || isLive(wParam))) {
            auto* session = reinterpret_cast<CNFC_Device*>(wParam);
            record.state = session->GetState();
            record.number = session->GetDetectorNumber();
            record.serial = session->GetSerialNumber();
        }
        records.push_back(record);
        return 0;
    }

    int count(UINT msg) const
    {
        int n = 0;
        for (const Record& r : records)
            n += r.msg == msg ? 1 : 0;
        return n;
    }
    std::vector<Record> of(UINT msg) const
    {
        std::vector<Record> out;
        for (const Record& r : records) {
            if (r.msg == msg)
                out.push_back(r);
        }
        return out;
    }
    int countLines(const QString& part) const
    {
        int n = 0;
        for (const Record& r : records)
            n += r.msg == WM_MV_LOG_LINE && r.text.contains(part) ? 1 : 0;
        return n;
    }

    std::vector<Record> records;
};

// The simulator's timings, a hundred times faster, without the repeat rule; the reader is
// looked at while it rests.
inline DetectorTimings WatchingTimings()
{
    DetectorTimings timings = ScaledTimings(100);
    timings.repeatWindowMs = 0;
    return timings;
}

// The same, but only commands look at the tag: what a command's own look finds is not found
// first by the watch of a resting reader, and a burst's reports come in the same order each run.
inline DetectorTimings CommandsOnlyTimings()
{
    DetectorTimings timings = WatchingTimings();
    timings.watchIntervalMs = 0;
    return timings;
}

// A second detector to swap for the fixture's: serial 2002, the sample state with CO thresholds
// 43/53, on a tag of its own (UID ...b02002) whose firmware is the detector.
struct SecondDetector {
    std::shared_ptr<SimDetector> detector;
    std::shared_ptr<SimTag> tag;
};
inline SecondDetector MakeSecondDetector(SimDetectorIdentity identity)
{
    identity.serialNumber = 2002;
    SecondDetector b;
    b.detector = std::make_shared<SimDetector>(identity);
    SimDetectorState state = SimDetectorState::Sample();
    state.thresholds[SimCo] = {43, 53};
    b.detector->setState(state);
    b.tag = std::make_shared<SimTag>(SimTag::MakeUid(0x00B02002));
    b.tag->setFirmware(b.detector);
    return b;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station = std::make_shared<SimDockStation>();
        dock = station->plugDock();
        tag = std::make_shared<SimTag>(SimTag::MakeUid(0x00A1B2C3));
        detector = std::make_shared<SimDetector>();
        tag->setFirmware(detector);
        dock->lay(tag);
        owner.isLive = [this](WPARAM w) { return session && WPARAM(session.get()) == w; };
    }

    void TearDown() override
    {
        detector->setGate(false);
        session.reset();
    }

    // The session reaches the dock through backend, or through the station when it is null.
    void makeSession(const DetectorTimings& timings = ScaledTimings(100), std::shared_ptr<HidBackend> backend = nullptr)
    {
        HID_DEVICE_INFO info;
        info.path = dock->path();
        info.vendorId = dock->config().vendorId;
        info.productId = dock->config().productId;
        session = std::make_unique<CNFC_Device>(&info, owner.GetSafeHwnd(), progress.GetSafeHwnd(),
                                                backend ? std::move(backend) : station, timings);
    }

    static bool PumpUntil(const std::function<bool()>& done, int maxMs = 20000)
    {
        return PumpEventsFor(maxMs, false, done);
    }

    // Presence found (state 3) and the monitor ended.
    void bringUp()
    {
        session->StartPresenceMonitor();
        ASSERT_TRUE(PumpUntil([this] { return session->GetState() == 3 && !session->IsProcedureRunning(); }));
    }

    // Posts and waits for the command; returns its WM_MV_COMMAND_DONE record.
    RecordingReceiver::Record run(uint32_t code, QByteArray request = {})
    {
        const int before = owner.count(WM_MV_COMMAND_DONE);
        EXPECT_TRUE(session->PostCommand(session->GetDetector(), code, std::move(request)));
        session->WaitForCommands(true, false);
        EXPECT_TRUE(PumpUntil([&] { return owner.count(WM_MV_COMMAND_DONE) > before; }));
        const auto done = owner.of(WM_MV_COMMAND_DONE);
        return done.empty() ? RecordingReceiver::Record{} : done.back();
    }

    // Every message posted so far has been handled (called once the session has stopped
    // posting: its work is over).
    void settle()
    {
        ASSERT_TRUE(PumpUntil([] { return PendingMessages() == 0; }));
    }

    std::shared_ptr<SimDockStation> station;
    std::shared_ptr<SimDock> dock;
    std::shared_ptr<SimTag> tag;
    std::shared_ptr<SimDetector> detector;
    RecordingReceiver owner;
    RecordingReceiver progress;
    std::unique_ptr<CNFC_Device> session;
};
