#pragma once
// A session over a simulated dock whose detector is a whole board (firmware, bootloader,
// flash, sensors), with an owner that also records the procedure messages and log pages.

#include "SessionFixture.h"

#include "link/CommandCatalogue.h"
#include "sim/SimDetectorBoard.h"

#include <QStringList>

#include <cstring>
#include <vector>

class ProcedureReceiver : public RecordingReceiver {
public:
    struct Procedure {
        int operation = -1;
        int finished = -1;
    };

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_MV_PROCEDURE) {
            if (auto* info = PayloadFromLParam<PROCEDURE_INFO>(lParam))
                procedures.push_back({info->operation, info->finished});
        }
        if (msg == WM_MV_COMMAND_DONE) {
            auto* command = PayloadFromLParam<CNFC_Command>(lParam);
            if (command != nullptr && command->code == NfcCmd::LogPage)
                pages.push_back(command->pageNumber);
        }
        return RecordingReceiver::onMessage(msg, wParam, lParam);
    }

    bool ended(int operation) const
    {
        for (const Procedure& p : procedures) {
            if (p.operation == operation && p.finished == 1)
                return true;
        }
        return false;
    }

    // The finished flags of the messages of one kind, in order: {0, 1} for a whole run.
    std::vector<int> protocol(int operation) const
    {
        std::vector<int> flags;
        for (const Procedure& p : procedures) {
            if (p.operation == operation)
                flags.push_back(p.finished);
        }
        return flags;
    }

    std::vector<Procedure> procedures;
    std::vector<int> pages;
};

// A zero calibration of CO that waits an hour for its gas: work that only a look can end.
inline bool StartLongZeroCalibration(CNFC_Device& d)
{
    CALIBRATION_PARAMS& p = d.CalibrationParams();
    p = CALIBRATION_PARAMS{};
    p.waitSeconds = 3600;
    p.zeroMode = 1;
    p.selected[CALIBRATION_PARAMS::ChannelCo] = 1;
    return d.StartCalibration(d.GetDetector());
}

class ProcedureTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        board = std::make_shared<SimDetectorBoard>(detector);
        tag->setFirmware(board);
        SimDetectorIdentity id = detector->identity();
        id.firmwareMajor = 2;   // 2.19: every feature, the 32-byte log records
        id.firmwareMinor = 19;
        detector->setIdentity(id);
        detector->setStored(102, SettingsImage(3, 0, 0));
        procOwner.isLive = [this](WPARAM w) { return procSession && WPARAM(procSession.get()) == w; };
    }

    void TearDown() override
    {
        detector->setGate(false);
        procSession.reset();
        SessionTest::TearDown();
    }

    // The detector's settings as GetSettings answers them: units at 40, O2Chem at 43,
    // precisions at 46; everything else 0.
    static std::vector<uint8_t> SettingsImage(uint8_t units, uint8_t o2Chem, uint8_t precisions)
    {
        std::vector<uint8_t> settings(78, 0);
        settings[40] = units;
        settings[43] = o2Chem;
        settings[46] = precisions;
        return settings;
    }
    static constexpr size_t SettingsUnits = 40;
    static constexpr size_t SettingsPrecisions = 46;

    static DetectorTimings Fast(int divisor = 100)
    {
        DetectorTimings timings = ScaledTimings(divisor);
        timings.repeatWindowMs = 0;
        timings.reconnectWaitSeconds = 0;
        return timings;
    }

    void start(const DetectorTimings& timings = Fast())
    {
        HID_DEVICE_INFO info;
        info.path = dock->path();
        info.vendorId = dock->config().vendorId;
        info.productId = dock->config().productId;
        procSession = std::make_unique<CNFC_Device>(&info, procOwner.GetSafeHwnd(), progress.GetSafeHwnd(), station,
                                                    timings);
        procSession->StartPresenceMonitor();
        ASSERT_TRUE(PumpUntil([this] { return procSession->GetState() == 3 && !procSession->IsProcedureRunning(); }));
    }

    // Pumps until the procedure's end message arrived and its thread let go of the session.
    bool finish(int operation, int maxMs = 120000)
    {
        return PumpUntil([&] { return procOwner.ended(operation) && !procSession->IsProcedureRunning(); }, maxMs);
    }

    bool runCommand(uint32_t code, QByteArray request = {})
    {
        return procSession->PostCommand(procSession->GetDetector(), code, std::move(request)) && procSession->WaitForCommands(true, false);
    }

    // Gives the detector the four leading coefficients of each electrochemical set through the
    // session, as a page would send them.
    void seedCoefficients(float initOfs, float initAmp, float tarOfs, float tarAmp)
    {
        ASSERT_TRUE(procSession->GetAllCoef(procSession->GetDetector()) && procSession->WaitForCommands(true, false));
        {
            auto lock = procSession->LockState();
            for (size_t set : {DEVICE_COEFFICIENTS::O2Set, DEVICE_COEFFICIENTS::CoSet, DEVICE_COEFFICIENTS::H2sSet}) {
                DEVICE_COEFFICIENTS& c = procSession->State().coefficients;
                c.setF32(set, initOfs);
                c.setF32(set + 4, initAmp);
                c.setF32(set + 8, tarOfs);
                c.setF32(set + 12, tarAmp);
            }
        }
        ASSERT_TRUE(procSession->SendCoefO2(procSession->GetDetector()) && procSession->WaitForCommands(true, false));
        ASSERT_TRUE(procSession->SendCoefCO(procSession->GetDetector()) && procSession->WaitForCommands(true, false));
        ASSERT_TRUE(procSession->SendCoefH2S(procSession->GetDetector()) && procSession->WaitForCommands(true, false));
    }

    static float DetectorFloat(const std::vector<uint8_t>& image, size_t at)
    {
        float value;
        std::memcpy(&value, image.data() + at, sizeof value);
        return value;
    }

    std::vector<SimDetectorRequest> requestsOf(uint16_t code) const
    {
        std::vector<SimDetectorRequest> out;
        for (const SimDetectorRequest& r : detector->requests()) {
            if (r.code == code)
                out.push_back(r);
        }
        return out;
    }

    int linesWith(const QString& part) const { return procOwner.countLines(part); }

    // The fault of the procedure's end message.
    DetectorFault endFault(int operation) const
    {
        for (const RecordingReceiver::Record& r : procOwner.of(WM_MV_PROCEDURE)) {
            if (int(r.code) == operation && r.result == 1)
                return r.fault;
        }
        return DetectorFault::None;
    }

    // The log lines shown in the colour of errors.
    QStringList redLines() const
    {
        QStringList lines;
        for (const RecordingReceiver::Record& r : procOwner.records) {
            if (r.msg == WM_MV_LOG_LINE && r.colour == CNFC_Device::LogKindColour(CNFC_Device::LogError))
                lines << r.text;
        }
        return lines;
    }

    std::shared_ptr<SimDetectorBoard> board;
    ProcedureReceiver procOwner;
    std::unique_ptr<CNFC_Device> procSession;
};

// A procedure's session with a second detector beside the first: B, of another serial on a tag
// of its own, lies in the box until a test lays it.
class TwoDetectorProcedureTest : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        const SecondDetector second = MakeSecondDetector(detector->identity());
        detectorB = second.detector;
        tagB = second.tag;
    }

    std::shared_ptr<SimDetector> detectorB;
    std::shared_ptr<SimTag> tagB;
};
