#include "SessionFixture.h"

#include "link/CommandCatalogue.h"
#include "link/ReaderFrames.h"

#include "framework/core/Crc32.h"
#include "tests/support/OneProcessor.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

DetectorTimings FastTimings()
{
    DetectorTimings timings = ScaledTimings(100);
    timings.repeatWindowMs = 0;   // repeats run; the drop table sets its own window
    return timings;
}

QByteArray Data(std::initializer_list<uint8_t> bytes)
{
    QByteArray array;
    for (uint8_t b : bytes)
        array.append(char(b));
    return array;
}

std::vector<uint8_t> Report(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> report(64, 0);
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

SimDetectorIdentity Firmware(uint8_t major, uint8_t minor, uint32_t serial = 1001)
{
    SimDetectorIdentity id;
    id.firmwareMajor = major;
    id.firmwareMinor = minor;
    id.serialNumber = serial;
    return id;
}

} // namespace

// ---- The mailbox on the wire -------------------------------------------------------------------

TEST_F(SessionTest, RequestWriteSequenceAndFinalImageAreByteExact)
{
    struct Case {
        const char* name;
        SimDetectorIdentity firmware;
        uint32_t code;
        QByteArray data;
        std::vector<uint8_t> finalImage;
    };
    const std::vector<Case> cases = {
        {"GetDeviceInfo", Firmware(2, 19), 46, {},
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x11, 0xD1, 0x01, 0x0D, 0x54, 0x02, 0x65, 0x6E, 0x06,
          0x00, 0x00, 0x00, 0x2E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00}},
        {"switch with CRC (version 119)", Firmware(2, 19), 34, Data({1, 2, 3}),
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x18, 0xD1, 0x01, 0x14, 0x54, 0x02, 0x65, 0x6E, 0x0D, 0x00, 0x00,
          0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x1D, 0x80, 0xBC, 0x55, 0xFE, 0x00}},
        {"switch without CRC (version 50)", Firmware(1, 50), 34, Data({1, 2, 3}),
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x14, 0xD1, 0x01, 0x10, 0x54, 0x02, 0x65, 0x6E, 0x09,
          0x00, 0x00, 0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFE, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector->setIdentity(c.firmware);
        DetectorTimings timings = FastTimings();
        timings.watchIntervalMs = 0;   // only the command talks to the reader
        makeSession(timings);
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);   // the session learns the version
        ASSERT_EQ(session->GetFirmwareVersion(), c.firmware.versionNumber());

        dock->clearRecordedOutputReports();
        dock->setRecording(true);
        const auto done = run(c.code, c.data);
        dock->setRecording(false);
        EXPECT_EQ(done.result, 1);

        // What the firmware found in the tag when the field came back.
        const auto requests = detector->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().image, c.finalImage);
        EXPECT_EQ(requests.back().code, c.code);

        // The reports, in order.
        const int lastBlock = int(c.finalImage.size()) / 4 - 1;
        std::vector<std::vector<uint8_t>> expected;
        expected.push_back(Report({0x01, 0x02, 0x02, 0x01, 0x0D}));
        // Every command looks for its detector before it writes, and again after the wake,
        // before it reads the answer.
        const ReaderFrame::Padded look = ReaderFrame::GetSystemInformation();
        expected.emplace_back(look.begin(), look.end());
        for (int block = 0; block <= lastBlock; ++block) {
            std::vector<uint8_t> bytes(c.finalImage.begin() + 4 * block, c.finalImage.begin() + 4 * block + 4);
            if (block == 0)
                bytes = {0, 0, 0, 0};
            if (block == 3)
                bytes = {0x6E, 0, 0, 0};
            expected.push_back(Report({0x01, 0x04, 0x07, 0x02, 0x21, uint8_t(block), bytes[0], bytes[1], bytes[2], bytes[3]}));
        }
        expected.push_back(Report({0x01, 0x04, 0x07, 0x02, 0x21, 0x03, 0x6E, c.finalImage[13], 0x00, 0x00}));
        expected.push_back(Report({0x01, 0x04, 0x07, 0x02, 0x21, 0x00, 0xE1, 0x40, 0xFF, 0x01}));
        expected.push_back(Report({0x01, 0x02, 0x02, 0x00, 0x00}));
        expected.push_back(Report({0x01, 0x02, 0x02, 0x01, 0x0D}));
        expected.emplace_back(look.begin(), look.end());
        for (uint8_t group = 0; group <= 2; ++group)
            expected.push_back(Report({0x01, 0x04, 0x04, 0x02, 0x23, uint8_t(group * 8), 0x07, 0x00, 0x00, 0x00}));
        expected.push_back(Report({0x01, 0x02, 0x02, 0x00, 0x00}));
        EXPECT_EQ(dock->recordedOutputReports(), expected);
        session.reset();
        owner.records.clear();
    }
}

TEST_F(SessionTest, ProgressFollowsTheBlocks)
{
    makeSession(FastTimings());
    bringUp();
    run(NfcCmd::GetDeviceInfo);
    settle();
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const auto& r : progress.records)
        seen.push_back({r.msg, r.msg == SessionProgress::SetRange ? WPARAM(r.lParam) : r.wParam});
    std::vector<std::pair<UINT, WPARAM>> expected = {{SessionProgress::SetRange, WPARAM(12 << 16)}};
    for (WPARAM pos = 1; pos <= 12; ++pos)
        expected.push_back({SessionProgress::SetPos, pos});
    expected.push_back({SessionProgress::SetPos, 0});
    EXPECT_EQ(seen, expected);
}

// ---- Answer checks -------------------------------------------------------------------------------

TEST_F(SessionTest, AnswerCheckTable)
{
    struct Case {
        const char* name;
        uint32_t code;
        QByteArray request;
        SimDetectorFaults faults;
        bool manufacturer;
        int result;
        int attempts;         // requests the detector saw
        int crcLines;         // "Ошибка CRC команды" lines shown
    };
    auto faults = [](auto set) {
        SimDetectorFaults f;
        set(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"set, echo right", 39, {}, {}, true, 1, 1, 0},
        {"set, echo wrong", 39, {}, faults([](auto& f) { f.wrongCodeEcho = true; }), true, 0, 5, 5},
        {"set, echo wrong, user mode", 39, {}, faults([](auto& f) { f.wrongCodeEcho = true; }), false, 0, 5, 0},
        {"set with result 1", 36, Data({2}), {}, true, 1, 1, 0},
        {"set with result 0", 36, Data({2}), faults([](auto& f) { f.wrongResult = true; }), true, 0, 5, 5},
        {"switch echo right", 34, Data({1}), {}, true, 1, 1, 0},
        {"switch echo wrong", 34, Data({1}), faults([](auto& f) { f.wrongResult = true; }), true, 0, 5, 5},
        {"frame, good CRC", 46, {}, {}, true, 1, 1, 0},
        {"frame, bad CRC", 46, {}, faults([](auto& f) { f.corruptCrc = true; }), true, 0, 5, 5},
        {"frame, bad CRC once", 46, {}, faults([](auto& f) { f.corruptCrc = true; f.answers = 1; }), true, 1, 2, 1},
        {"frame, short length", 46, {}, faults([](auto& f) { f.lengthByte = 20; }), true, 0, 5, 5},
        {"frame, missing end mark", 46, {}, faults([](auto& f) { f.missingEndMark = true; }), true, 0, 5, 5},
        // The groups the length asks for are read; the frame then does not check.
        {"frame, length beyond the array", 46, {}, faults([](auto& f) { f.lengthByte = 200; }), true, 0, 5, 5},
        {"frame, length beyond the array, bad CRC", 46, {},
         faults([](auto& f) { f.lengthByte = 200; f.corruptCrc = true; }), true, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSession(FastTimings());
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        session->SetManufacturerMode(c.manufacturer);
        const size_t before = detector->requests().size();
        const int failedBefore = owner.count(WM_MV_EXCHANGE_FAILED);
        detector->setFaults(c.faults);
        const auto done = run(c.code, c.request);
        detector->setFaults({});
        settle();
        EXPECT_EQ(done.result, c.result);
        EXPECT_EQ(int(detector->requests().size() - before), c.attempts);
        EXPECT_EQ(owner.count(WM_MV_EXCHANGE_FAILED) - failedBefore, c.attempts - c.result);
        EXPECT_EQ(owner.countLines(QStringLiteral("Ошибка CRC команды")), c.crcLines);
        session.reset();
        owner.records.clear();
    }
}

namespace {

// What a damaged answer could change: the decoded blocks and values.
struct StateImage {
    QByteArray coefficients, baseSettings, settings;
    uint32_t serial = 0, version = 0, logPosition = 0;
    bool operator==(const StateImage&) const = default;
};

StateImage ImageOf(const CNFC_Device& session)
{
    auto lock = session.LockState();
    const DetectorState& s = session.State();
    auto bytes = [](const auto& block) { return QByteArray(reinterpret_cast<const char*>(block.data()), block.bytes().size()); };
    return {bytes(s.coefficients), bytes(s.baseSettings), bytes(s.settings), s.identity.serialNumber,
            s.identity.firmwareVersion, s.logPosition};
}

} // namespace

// Each case on a detector of its own, whose device information the session has read: the
// session knows a firmware with the frame CRC.
class AnswerCheckTest : public SessionTest {
protected:
    void startOnANewDetector()
    {
        session.reset();
        owner.records.clear();
        detector = std::make_shared<SimDetector>();
        tag->setFirmware(detector);
        makeSession(FastTimings());
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    }
};

TEST_F(AnswerCheckTest, AFlippedLengthBitDoesNotPassADamagedAnswer)
{
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {{"GetAlarms", NfcCmd::GetAlarms}, {"GetDeviceInfo", NfcCmd::GetDeviceInfo},
                 {"GetLogPosition", NfcCmd::GetLogPosition}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnANewDetector());
        const auto good = run(c.code);
        ASSERT_EQ(good.result, 1);
        // The detector now answers other data, with a bad CRC and the length byte's top bit
        // flipped: the length reaches past the groups the command reads.
        const uint8_t y = uint8_t(good.answer[3 + 5]);
        ASSERT_LT(y, 0x80);
        QByteArray data = good.answer.mid(27, y - 21);
        std::vector<uint8_t> other;
        for (char b : data)
            other.push_back(uint8_t(b) ^ 0x5A);
        detector->setAnswerData(uint16_t(c.code), other);
        const StateImage before = ImageOf(*session);
        SimDetectorFaults f;
        f.corruptCrc = true;
        f.lengthByte = y ^ 0x80;
        detector->setFaults(f);
        const size_t requests = detector->requests().size();
        EXPECT_EQ(run(c.code).result, 0);
        EXPECT_EQ(int(detector->requests().size() - requests), CNFC_Device::DefaultAttempts);
        EXPECT_TRUE(ImageOf(*session) == before);
        // The same answer, sound, is taken: the refusal above was the check's.
        detector->setFaults({});
        EXPECT_EQ(run(c.code).result, 1);
        EXPECT_FALSE(ImageOf(*session) == before);
    }
}

TEST_F(AnswerCheckTest, ADamagedDeviceInfoCannotSwitchTheCheckOff)
{
    // The ways the workbench asks for the device information again: the version is unknown
    // meanwhile.
    const struct {
        const char* name;
        bool refresh;
    } cases[] = {{"a page zeroes the version", false}, {"RefreshDeviceInfo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnANewDetector());
        ASSERT_EQ(session->GetFirmwareVersion(), 119u);
        // Damaged answers whose own data claim a firmware without the CRC feature.
        detector->setIdentity(Firmware(1, 50, 4242));
        SimDetectorFaults f;
        f.corruptCrc = true;
        detector->setFaults(f);
        if (c.refresh) {
            EXPECT_FALSE(session->RefreshDeviceInfo(session->GetDetector()));
        } else {
            {
                auto lock = session->LockState();
                session->State().identity.firmwareVersion = 0;
            }
            EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 0);
        }
        EXPECT_EQ(session->GetSerialNumber(), 1001u);
        EXPECT_TRUE(session->SendsFrameCrc());
        // Nothing else is taken unchecked either.
        const StateImage before = ImageOf(*session);
        EXPECT_EQ(run(NfcCmd::GetAlarms).result, 0);
        EXPECT_TRUE(ImageOf(*session) == before);
    }
}

TEST_F(SessionTest, ADetectorLaidAfterALiftStartsFromAnUnknownFirmware)
{
    const struct {
        const char* name;
        bool commandWhileLifted;
    } cases[] = {{"a command fails while none lies there", true}, {"swapped at once", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dock->lift();
        dock->lay(tag);
        makeSession(FastTimings());
        bringUp();
        ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        ASSERT_TRUE(session->SendsFrameCrc());
        dock->lift();
        if (c.commandWhileLifted) {
            EXPECT_EQ(run(NfcCmd::Blink).result, 0);
        }
        // Another detector, of a firmware without the CRC feature: its device information is
        // taken by its own version, as for any detector the session does not know.
        auto other = std::make_shared<SimTag>(SimTag::MakeUid(0x00C0FFEE));
        auto old = std::make_shared<SimDetector>(Firmware(1, 50, 4242));
        other->setFirmware(old);
        SimDetectorFaults f;
        f.corruptCrc = true;
        old->setFaults(f);
        const uint32_t served = session->GetDetectorNumber();
        dock->lay(other);
        // The session sees another detector while it rests, and forgets what it knew of the
        // first one's firmware.
        ASSERT_TRUE(PumpUntil([&] { return session->GetDetectorNumber() == served + 1; }));
        EXPECT_FALSE(session->SendsFrameCrc());
        {
            auto lock = session->LockState();
            session->State().identity.firmwareVersion = 0;
        }
        EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
        EXPECT_EQ(session->GetSerialNumber(), 4242u);
        EXPECT_EQ(session->GetFirmwareVersion(), 50u);
        EXPECT_FALSE(session->SendsFrameCrc());
        session.reset();
        owner.records.clear();
    }
}

TEST_F(SessionTest, AnswersOfOldFirmwareAreNotChecked)
{
    detector->setIdentity(Firmware(1, 50));
    makeSession(FastTimings());
    bringUp();
    SimDetectorFaults f;
    f.wrongCodeEcho = true;
    detector->setFaults(f);
    EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    EXPECT_EQ(run(NfcCmd::Blink).result, 1);
    EXPECT_EQ(owner.count(WM_MV_EXCHANGE_FAILED), 0);
    EXPECT_EQ(session->GetFirmwareVersion(), 50u);
}

TEST_F(SessionTest, ReadyMarkIsPolled)
{
    const struct {
        int polls;
        int failedAttempts;
    } cases[] = {{1, 0}, {3, 0}, {6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polls);
        makeSession(FastTimings());
        bringUp();
        SimDetectorFaults f;
        f.readyAfterPolls = c.polls;
        f.answers = 1;
        detector->setFaults(f);
        const auto done = run(NfcCmd::GetDeviceInfo);
        settle();
        EXPECT_EQ(done.result, 1);
        EXPECT_EQ(owner.count(WM_MV_EXCHANGE_FAILED), c.failedAttempts);
        session.reset();
        owner.records.clear();
    }
}

TEST_F(SessionTest, GetDeviceInfoReachesTheSessionOnlyWhenItsCheckPasses)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    {
        auto lock = session->LockState();
        session->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
    }
    // Another detector whose every answer is corrupted.
    detector->setIdentity(Firmware(2, 5, 4242));
    SimDetectorFaults f;
    f.corruptCrc = true;
    detector->setFaults(f);
    EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 0);
    EXPECT_EQ(session->GetSerialNumber(), 1001u);
    EXPECT_EQ(session->GetFirmwareVersion(), 119u);
    {
        auto lock = session->LockState();
        EXPECT_EQ(session->State().settings.u8(DEVICE_SETTINGS::SettingsRead), 1);
    }
    // Once the answer is sound, the new detector is taken and the read flags go.
    detector->setFaults({});
    EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    EXPECT_EQ(session->GetSerialNumber(), 4242u);
    EXPECT_EQ(session->GetFirmwareVersion(), 105u);
    auto lock = session->LockState();
    EXPECT_EQ(session->State().settings.u8(DEVICE_SETTINGS::SettingsRead), 0);
    EXPECT_EQ(session->State().tagUid, QStringLiteral("e0024d5600a1b2c3"));
}

TEST_F(SessionTest, RequestTooLongIsRefusedWithoutWriting)
{
    DetectorTimings timings = FastTimings();
    timings.watchIntervalMs = 0;   // only the command could talk to the reader
    makeSession(timings);
    bringUp();
    const int reports = dock->outputReportCount();
    const auto done = run(NfcCmd::SendMIPEXCommand, QByteArray(300, 'a'));
    settle();
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(dock->outputReportCount(), reports);
    EXPECT_EQ(owner.countLines(QStringLiteral("слишком длинный")), 1);
    EXPECT_EQ(owner.count(WM_MV_EXCHANGE_FAILED), 0);
}

TEST_F(SessionTest, LogLinesOfACommand)
{
    makeSession(FastTimings());
    bringUp();
    run(NfcCmd::GetDeviceInfo);
    run(NfcCmd::TestAlarm1);   // no name: no lines
    settle();
    const auto lines = owner.of(WM_MV_LOG_LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].text.endsWith(QStringLiteral(" --- Выполнение GetDeviceInfo"))) << lines[0].text.toStdString();
    EXPECT_TRUE(lines[1].text.endsWith(QStringLiteral(" --- Выполнено")));
    EXPECT_EQ(lines[0].colour, 0u);
    EXPECT_EQ(lines[0].text.indexOf(QStringLiteral(" --- ")), 8);
}

TEST(SessionLog, KindsAndManufacturerMode)
{
    RecordingReceiver owner;
    HID_DEVICE_INFO info;
    info.path = "sim:none";
    CNFC_Device session(&info, owner.GetSafeHwnd(), nullptr, std::make_shared<SimDockStation>());
    const struct {
        int kind;
        bool manufacturer;
        bool shown;
        COLORREF colour;
    } cases[] = {
        {0, false, true, 0x000000}, {1, false, true, 0x0000FF}, {2, false, true, 0xFF0000},
        {3, false, false, 0}, {3, true, true, 0xFF0080}, {4, false, true, 0x4080FF},
        {5, false, false, 0}, {5, true, true, 0x0000FF}, {9, false, true, 0x000000},
    };
    for (const auto& c : cases) {
        owner.records.clear();
        session.SetManufacturerMode(c.manufacturer);
        EXPECT_TRUE(session.AddLogLine(QStringLiteral("x"), c.kind));
        ASSERT_TRUE(PumpEventsFor(20000, false, [] { return PendingMessages() == 0; }));
        ASSERT_EQ(owner.count(WM_MV_LOG_LINE), c.shown ? 1 : 0) << c.kind;
        if (c.shown) {
            EXPECT_EQ(owner.records[0].colour, c.colour) << c.kind;
        }
    }
}

// ---- Queue -----------------------------------------------------------------------------------------

TEST_F(SessionTest, AbortDropsTheQueueAndTheNextPostStartsAgain)
{
    makeSession(FastTimings());
    bringUp();
    detector->setGate(true);
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Blink));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Beep));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetData));
    session->Abort();
    detector->setGate(false);
    EXPECT_FALSE(session->WaitForCommands(true, false));
    EXPECT_FALSE(session->IsBusy());
    EXPECT_FALSE(session->AbortEvent().isSet());
    settle();
    const auto done = owner.of(WM_MV_COMMAND_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, NfcCmd::GetDeviceInfo);
    EXPECT_EQ(done[0].result, 0);

    EXPECT_EQ(run(NfcCmd::Blink).result, 1);
    EXPECT_EQ(owner.count(WM_MV_COMMAND_DONE), 2);
}

TEST_F(SessionTest, RepeatDropTable)
{
    struct Post {
        uint32_t code;
        QByteArray data;
        double advanceMs;   // clock step before the post
    };
    struct Case {
        const char* name;
        bool busy;          // posted while a first GetDeviceInfo is held in its exchange
        std::vector<Post> posts;
        std::vector<uint32_t> ran;   // codes that ran, in order (the held one not listed)
    };
    const QByteArray on = Data({1});
    const QByteArray off = Data({0});
    const std::vector<Case> cases = {
        {"idle, first post", false, {{39, {}, 0}}, {39}},
        {"idle, repeat after 0.4 s", false, {{39, {}, 0}, {39, {}, 400}}, {39}},
        {"idle, repeat after 1.6 s", false, {{39, {}, 0}, {39, {}, 1600}}, {39}},
        {"idle, repeat after 2.0 s", false, {{39, {}, 0}, {39, {}, 2000}}, {39, 39}},
        {"idle, GetData repeat", false, {{20, {}, 0}, {20, {}, 100}}, {20, 20}},
        {"idle, new code", false, {{39, {}, 0}, {47, {}, 100}}, {39, 47}},
        {"idle, same code other data", false, {{35, on, 0}, {35, off, 100}}, {35, 35}},
        {"idle, same code same data", false, {{35, on, 0}, {35, on, 100}}, {35}},
        {"busy, same as running", true, {{46, {}, 0}}, {}},
        {"busy, same as last queued", true, {{39, {}, 0}, {39, {}, 0}}, {39}},
        {"busy, same as an earlier queued", true, {{39, {}, 0}, {47, {}, 0}, {39, {}, 0}}, {39, 47, 39}},
        {"busy, GetData twice", true, {{20, {}, 0}, {20, {}, 0}}, {20, 20}},
        {"busy, same code other data", true, {{35, on, 0}, {35, off, 0}}, {35, 35}},
        {"busy, running code with other data", true, {{46, on, 0}}, {46}},
        {"busy, long after the running post", true, {{46, {}, 5000}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorTimings timings = FastTimings();
        timings.repeatWindowMs = 2000;
        makeSession(timings);
        double now = 100000;
        session->SetClock([&now] { return now; });
        bringUp();
        if (c.busy) {
            detector->setGate(true);
            ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
            ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
        }
        for (const Post& post : c.posts) {
            now += post.advanceMs;
            EXPECT_TRUE(session->PostCommand(session->GetDetector(), post.code, post.data));
            if (!c.busy)
                session->WaitForCommands(true, false);
        }
        detector->setGate(false);
        session->WaitForCommands(true, false);
        settle();
        std::vector<uint32_t> ran;
        for (const auto& r : owner.of(WM_MV_COMMAND_DONE))
            ran.push_back(r.code);
        if (c.busy) {
            ASSERT_FALSE(ran.empty());
            EXPECT_EQ(ran.front(), NfcCmd::GetDeviceInfo);
            ran.erase(ran.begin());
        }
        EXPECT_EQ(ran, c.ran);
        session.reset();
        owner.records.clear();
    }
}

TEST_F(SessionTest, WaitForCommandsReportsAnyFailureDuringTheWait)
{
    makeSession(FastTimings());
    bringUp();
    EXPECT_TRUE(session->WaitForCommands(true, false));   // idle: at once
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);      // the version turns the checks on
    owner.records.clear();

    SimDetectorFaults f;
    f.wrongCodeEcho = true;
    f.answers = 5;   // every attempt of the first command
    detector->setFaults(f);
    detector->setGate(true);
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Blink));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Beep));   // succeeds after the failed one
    detector->setGate(false);
    EXPECT_FALSE(session->WaitForCommands(true, false));
    settle();
    const auto done = owner.of(WM_MV_COMMAND_DONE);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].result, 0);
    EXPECT_EQ(done[1].result, 1);
    EXPECT_TRUE(session->WaitForCommands(true, false));   // nothing failed since
}

TEST_F(SessionTest, IdleWaitResetsAbort)
{
    makeSession(FastTimings());
    session->Abort();
    EXPECT_TRUE(session->WaitForCommands(true, false));
    EXPECT_FALSE(session->AbortEvent().isSet());
}

TEST_F(SessionTest, AbortDuringTheWaitFails)
{
    makeSession(FastTimings());
    bringUp();
    detector->setGate(true);
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    std::thread stopper([this] {
        QThread::msleep(20);
        session->Abort();
        detector->setGate(false);
    });
    EXPECT_FALSE(session->WaitForCommands(true, false));
    stopper.join();
}

TEST_F(SessionTest, ProcedureThreadWaitsWithoutPumping)
{
    makeSession(FastTimings());
    bringUp();
    std::atomic<int> result{-1};
    session->StartProcedure(GOP_CALIBRATE, [&] {
        session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo);
        result = session->WaitForCommands(false, true) ? 1 : 0;
    });
    ASSERT_TRUE(PumpUntil([&] { return !session->IsProcedureRunning(); }));
    EXPECT_EQ(result.load(), 1);
}

// A stop meant for a running procedure is not lost to the command worker beside it: a command
// posted, a command that ends, or a wait for the commands that ends, after the stop and before
// the procedure looked at it.
TEST_F(SessionTest, AStopForAProcedureOutlastsTheCommandsBesideIt)
{
    enum class Beside { Post, CommandEnds, WaitEnds };
    for (Beside beside : {Beside::Post, Beside::CommandEnds, Beside::WaitEnds}) {
        SCOPED_TRACE(int(beside));
        makeSession(FastTimings());
        bringUp();
        Event look;
        std::atomic<int> sawStop{-1};
        session->StartProcedure(GOP_CALIBRATE, [&] {
            look.wait();
            sawStop = session->AbortEvent().isSet() ? 1 : 0;
        });
        if (beside == Beside::CommandEnds) {
            detector->setGate(true);
            ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
            ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
        }
        session->Abort();
        switch (beside) {
        case Beside::Post:
            ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Blink));
            break;
        case Beside::CommandEnds:
            detector->setGate(false);
            ASSERT_TRUE(PumpUntil([&] { return !session->IsBusy(); }));
            break;
        case Beside::WaitEnds:
            session->WaitForCommands(false, false);
            break;
        }
        look.set();
        ASSERT_TRUE(PumpUntil([&] { return !session->IsProcedureRunning(); }));
        EXPECT_EQ(sawStop.load(), 1);
        session->WaitForCommands(true, false);
    }
}

// A stop that comes while a procedure is between two of its waits is seen by the next one:
// the procedure's own post of its next command does not take it away.
TEST_F(SessionTest, AStopBetweenAProceduresWaitsEndsItsNextWait)
{
    makeSession(FastTimings());
    bringUp();
    Event stopped;
    std::atomic<int> result{-1};
    session->StartProcedure(GOP_CALIBRATE, [&] {
        stopped.wait();
        session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo);
        result = session->WaitForCommands(false, false) ? 1 : 0;
    });
    session->Abort();
    stopped.set();
    ASSERT_TRUE(PumpUntil([&] { return !session->IsProcedureRunning(); }));
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(session->AbortEvent().isSet());
    // The next post runs as usual.
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
    EXPECT_TRUE(session->WaitForCommands(true, false));
}

TEST_F(SessionTest, LinkQualityAfterSuccessesAndFailedAttempts)
{
    makeSession(FastTimings());
    bringUp();
    EXPECT_EQ(session->GetLinkQuality(), -1.0);
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);   // the version turns the checks on
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetData));   // never dropped
    EXPECT_TRUE(session->WaitForCommands(true, false));
    EXPECT_EQ(session->GetLinkQuality(), 1.0);
    SimDetectorFaults f;
    f.wrongCodeEcho = true;
    detector->setFaults(f);
    EXPECT_EQ(run(NfcCmd::Blink).result, 0);
    EXPECT_DOUBLE_EQ(session->GetLinkQuality(), 0.75);
}

TEST_F(SessionTest, RefreshDeviceInfoClearsFlagsOfAnotherDetector)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_TRUE(session->RefreshDeviceInfo(session->GetDetector()));
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::CoefficientsRead, 1);
    }
    ASSERT_TRUE(session->RefreshDeviceInfo(session->GetDetector()));   // the same detector: flags stay
    {
        auto lock = session->LockState();
        EXPECT_EQ(session->State().coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead), 1);
    }
    detector->setIdentity(Firmware(2, 19, 777));
    ASSERT_TRUE(session->RefreshDeviceInfo(session->GetDetector()));
    auto lock = session->LockState();
    EXPECT_EQ(session->State().coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead), 0);
    EXPECT_EQ(session->State().identity.serialNumber, 777u);
    EXPECT_EQ(session->GetLinkQuality(), -1.0);
}

// ---- Stale answers ---------------------------------------------------------------------------------

TEST_F(SessionTest, LateReaderAnswersAreNotTakenForTheNextRequest)
{
    makeSession(FastTimings());
    bringUp();
    SimDockFaults late;
    late.answerDelayMs = 40;   // twice the shrunk reader time-out
    dock->setFaults(late);
    run(NfcCmd::Blink);        // answers arrive after their reads gave up
    dock->setFaults({});
    // The late answers are all due in the reader's input queue now.
    ASSERT_TRUE(PumpUntil([&] { return dock->readableInputReports() == dock->pendingInputReports(); }));
    EXPECT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    EXPECT_EQ(session->GetSerialNumber(), 1001u);
}

// ---- Presence monitor --------------------------------------------------------------------------------

TEST_F(SessionTest, PresenceFindsTheTag)
{
    makeSession(FastTimings());
    bringUp();
    settle();
    const auto presence = owner.of(WM_MV_PRESENCE);
    ASSERT_GE(presence.size(), 3u);   // the pass starts, the reader answers, the tag is there
    EXPECT_EQ(presence.back().state, 3u);
    EXPECT_EQ(session->GetTagUid(), QStringLiteral("e0024d5600a1b2c3"));
    EXPECT_FALSE(session->IsProcedureRunning());
    // The monitor has ended, but the session still looks while it rests: a lifted detector
    // clears the tag bit, and a command for it fails for that reason.
    dock->lift();
    ASSERT_TRUE(PumpUntil([&] { return session->GetState() == CNFC_Device::StateReaderAnswers; }));
    const auto done = run(NfcCmd::GetDeviceInfo);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.fault, DetectorFault::DetectorLifted);
}

TEST_F(SessionTest, PresenceWithoutTagStartsNewPassesAfterFiveChecks)
{
    SimDockFaults mute;
    mute.noTag = true;
    dock->setFaults(mute);
    dock->setRecording(true);
    makeSession(FastTimings());
    session->StartPresenceMonitor();
    ASSERT_TRUE(PumpUntil([&] { return owner.count(WM_MV_PRESENCE) >= 4; }));
    session->Abort();
    ASSERT_TRUE(PumpUntil([&] { return !session->IsProcedureRunning(); }, 2000));
    EXPECT_EQ(session->GetState() & CNFC_Device::StateTagPresent, 0u);

    // One pass: controller commands, echo, field on, five system-information requests.
    const auto reports = dock->recordedOutputReports();
    ASSERT_GE(reports.size(), 11u);
    auto head = [](const std::vector<uint8_t>& r, std::initializer_list<uint8_t> bytes) {
        return std::equal(bytes.begin(), bytes.end(), r.begin());
    };
    EXPECT_TRUE(head(reports[0], {0x02, 0xBC, 0xCC}));
    EXPECT_TRUE(head(reports[1], {0x02, 0xB2, 0xCC}));
    EXPECT_TRUE(head(reports[2], {0x02, 0xBD, 0xCC}));
    EXPECT_TRUE(head(reports[3], {0x01, 0x55, 0xCC}));
    EXPECT_TRUE(head(reports[4], {0x01, 0x02, 0x02, 0x01, 0x0D, 0xCC}));
    for (size_t i = 5; i < 10; ++i)
        EXPECT_TRUE(head(reports[i], {0x01, 0x04, 0x02, 0x02, 0x2B, 0xCC})) << i;
    EXPECT_TRUE(head(reports[10], {0x02, 0xBC, 0xCC}));
}

TEST_F(SessionTest, PresenceOnASilentReaderKeepsStateZero)
{
    SimDockFaults silent;
    silent.silentReader = true;
    dock->setFaults(silent);
    makeSession(FastTimings());
    session->StartPresenceMonitor();
    // The monitor has checked the reader twice (three controller commands and the echo each)
    // and heard nothing: a silent reader keeps it checking within its first pass.
    constexpr int kChecks = 2 * int(std::size(ReaderFrame::ControllerCommands) + 1);
    ASSERT_TRUE(PumpUntil([&] { return dock->outputReportCount() >= kChecks; }));
    EXPECT_EQ(session->GetState(), 0u);
    EXPECT_TRUE(session->IsProcedureRunning());
    ASSERT_GE(owner.count(WM_MV_PRESENCE), 1);
    for (const auto& r : owner.of(WM_MV_PRESENCE))
        EXPECT_EQ(r.state, 0u);
    session->Abort();
    EXPECT_TRUE(PumpUntil([&] { return !session->IsProcedureRunning(); }, 2000));
    EXPECT_FALSE(session->AbortEvent().isSet());
}

TEST_F(SessionTest, PresenceOnAnUnopenableReaderRetries)
{
    SimDockFaults refuse;
    refuse.refuseOpen = true;
    dock->setFaults(refuse);
    makeSession(FastTimings());
    session->StartPresenceMonitor();
    PumpEventsFor(100, false);
    EXPECT_EQ(owner.count(WM_MV_PRESENCE), 0);
    dock->setFaults({});
    ASSERT_TRUE(PumpUntil([&] { return session->GetState() == 3; }));
}

// The session goes while its procedure waits for a command that the detector never answers:
// the destructor stops both, and by its return the procedure's wait has come back stopped, the
// procedure has ended as procedures end, and the running command has ended and said so; the
// commands queued behind it are dropped unsent.
TEST_F(SessionTest, DestroyingABusySessionJoinsItsThreads)
{
    makeSession(FastTimings());
    bringUp();
    SimDetectorFaults f;
    f.neverReady = true;
    detector->setFaults(f);
    CNFC_Device* raw = session.get();
    std::atomic<bool> waiting{false};
    std::atomic<int> waited{-1};
    session->StartProcedure(GOP_CALIBRATE, [raw, &waiting, &waited] {
        for (uint32_t code : {NfcCmd::Blink, NfcCmd::GetDeviceInfo, NfcCmd::Beep})
            raw->PostCommand(raw->GetDetector(), code);
        waiting = true;
        waited = raw->WaitForCommands(false, false) ? 1 : 0;
    });
    ASSERT_TRUE(PumpUntil([&] { return waiting.load() && raw->IsBusy(); }));
    const size_t doneBefore = owner.of(WM_MV_COMMAND_DONE).size();
    session.reset();
    EXPECT_EQ(waited.load(), 0);
    settle();
    const std::vector<RecordingReceiver::Record> procedure = owner.of(WM_MV_PROCEDURE);
    ASSERT_FALSE(procedure.empty());
    EXPECT_EQ(procedure.back().code, uint32_t(GOP_CALIBRATE));
    EXPECT_EQ(procedure.back().result, 1);   // its end
    const std::vector<RecordingReceiver::Record> done = owner.of(WM_MV_COMMAND_DONE);
    ASSERT_GT(done.size(), doneBefore);
    // The command that ran first ended failed; none came back as answered.
    EXPECT_EQ(done[doneBefore].code, NfcCmd::Blink);
    for (size_t i = doneBefore; i < done.size(); ++i)
        EXPECT_EQ(done[i].result, 0) << done[i].code;
    EXPECT_LT(done.size() - doneBefore, 3u);
}

namespace {

// An owner that, like the pages, reads the detector again as soon as it hears of a
// procedure's end, and counts the reads the session refused.
class ReadsAtTheEnd : public RecordingReceiver {
public:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        auto* info = msg == WM_MV_PROCEDURE ? PayloadFromLParam<PROCEDURE_INFO>(lParam) : nullptr;
        if (info != nullptr && info->finished == 1 && session != nullptr) {
            ++ends;
            if (!session->PostCommand(session->GetDetector(), NfcCmd::GetSettings))
                ++refused;
        }
        return RecordingReceiver::onMessage(msg, wParam, lParam);
    }
    CNFC_Device* session = nullptr;
    int ends = 0;
    int refused = 0;
};

} // namespace

// A firmware update and a log download refuse other threads' commands while they run. Their end
// reaches the owner only once the session takes them again: the reads that the pages post when
// they hear of it all run. On one processor the owner's thread, woken by the end, runs before
// the procedure's lowered thread goes on: an end posted any earlier is heard while the session
// still refuses.
TEST_F(SessionTest, AReadPostedAtAProceduresEndIsTaken)
{
    mirvane_test::OneProcessor pinned;
    ReadsAtTheEnd ends;
    HID_DEVICE_INFO info;
    info.path = dock->path();
    info.vendorId = dock->config().vendorId;
    info.productId = dock->config().productId;
    auto own = std::make_unique<CNFC_Device>(&info, ends.GetSafeHwnd(), progress.GetSafeHwnd(), station, FastTimings());
    own->StartPresenceMonitor();
    ASSERT_TRUE(PumpUntil([&] { return own->GetState() == 3 && !own->IsProcedureRunning(); }));
    ends.session = own.get();
    constexpr int kRounds = 20;
    for (int kind : {GOP_READ_LOG, GOP_FIRMWARE_UPDATE}) {
        for (int round = 0; round < kRounds; ++round) {
            const int before = ends.ends;
            own->StartProcedure(kind, [] {});
            ASSERT_TRUE(PumpUntil([&] { return ends.ends > before; }));
            ASSERT_TRUE(own->WaitForCommands(true, false));
        }
    }
    EXPECT_EQ(ends.ends, 2 * kRounds);
    EXPECT_EQ(ends.refused, 0);
    ends.session = nullptr;
    own.reset();
}

// ---- The command worker's thread ------------------------------------------------------------------

namespace {

// Forwards to the station and notes the kernel thread id of every report written. Kernel ids
// are handed out afresh for each new thread (std::thread ids and pthread handles are reused at
// once), so a thread per command shows up as one id per command.
class WriterThreads : public HidBackend {
public:
    explicit WriterThreads(std::shared_ptr<HidBackend> inner)
        : m_inner(std::move(inner))
    {
    }
    bool isReady() const override { return m_inner->isReady(); }
    std::string notReadyReason() const override { return m_inner->notReadyReason(); }
    std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) override
    {
        return m_inner->enumerate(vendorId, productId);
    }
    std::unique_ptr<HidBackendDevice> open(const std::string& path, std::string& failureReason) override
    {
        std::unique_ptr<HidBackendDevice> device = m_inner->open(path, failureReason);
        if (!device)
            return nullptr;
        return std::make_unique<Device>(std::move(device), *this);
    }
    std::unique_ptr<HidHotplugMonitor> createMonitor() override { return m_inner->createMonitor(); }

    std::set<pid_t> writers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writers;
    }
    // The niceness each writer had when it last wrote.
    std::map<pid_t, int> niceness() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_niceness;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writers.clear();
        m_niceness.clear();
    }

private:
    class Device : public HidBackendDevice {
    public:
        Device(std::unique_ptr<HidBackendDevice> inner, WriterThreads& owner)
            : m_inner(std::move(inner))
            , m_owner(owner)
        {
        }
        uint16_t inputReportLength() const override { return m_inner->inputReportLength(); }
        uint16_t outputReportLength() const override { return m_inner->outputReportLength(); }
        int read(uint8_t* buffer, size_t length, int timeoutMs) override { return m_inner->read(buffer, length, timeoutMs); }
        int write(const uint8_t* data, size_t length) override
        {
            {
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_writers.insert(gettid());
                m_owner.m_niceness[gettid()] = getpriority(PRIO_PROCESS, id_t(gettid()));
            }
            return m_inner->write(data, length);
        }
        bool close() override { return m_inner->close(); }

    private:
        std::unique_ptr<HidBackendDevice> m_inner;
        WriterThreads& m_owner;
    };

    std::shared_ptr<HidBackend> m_inner;
    mutable std::mutex m_mutex;
    std::set<pid_t> m_writers;
    std::map<pid_t, int> m_niceness;
};

bool ThreadAlive(pid_t tid)
{
    return QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(tid));
}

int ThreadsOfTheProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Commands posted to an idle session one after another, and commands queued behind a running
// one, all run on the one worker the session started; posting starts no thread.
TEST_F(SessionTest, EveryCommandRunsOnTheSessionsOneWorker)
{
    auto writers = std::make_shared<WriterThreads>(station);
    DetectorTimings timings = FastTimings();
    // The worker also looks at the tag while it rests: it would count among the monitor's
    // writers below, whose end is waited for.
    timings.watchIntervalMs = 0;
    makeSession(timings, writers);
    bringUp();
    // The presence monitor wrote from a thread of its own, which ends after it has told the
    // state: wait for its end before counting the threads.
    const std::set<pid_t> monitor = writers->writers();
    ASSERT_TRUE(PumpUntil([&] {
        return std::none_of(monitor.begin(), monitor.end(), [](pid_t tid) { return ThreadAlive(tid); });
    }));
    writers->clear();

    const int threadsBefore = ThreadsOfTheProcess();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(run(i % 2 == 0 ? NfcCmd::GetDeviceInfo : NfcCmd::Blink).result, 1) << i;
    detector->setGate(true);
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    EXPECT_EQ(ThreadsOfTheProcess(), threadsBefore);
    for (uint32_t code : {NfcCmd::Blink, NfcCmd::Beep, NfcCmd::GetData})
        ASSERT_TRUE(session->PostCommand(session->GetDetector(), code));
    detector->setGate(false);
    EXPECT_TRUE(session->WaitForCommands(true, false));
    settle();
    EXPECT_EQ(owner.count(WM_MV_COMMAND_DONE), 12);

    const std::set<pid_t> ran = writers->writers();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_NE(*ran.begin(), gettid());   // not the thread that posted
    EXPECT_TRUE(ThreadAlive(*ran.begin()));   // idle, waiting for the next command
    EXPECT_EQ(ThreadsOfTheProcess(), threadsBefore);
}

// The presence monitor and the command worker run below the interface thread's priority, so
// that with many readers busy the thread that paints still gets a processor first; the
// interface thread keeps its own.
TEST_F(SessionTest, TheSessionsThreadsGiveWayToTheInterfaceThread)
{
    auto writers = std::make_shared<WriterThreads>(station);
    const int interfaceNiceness = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (interfaceNiceness >= 19)
        GTEST_SKIP() << "the tests run at the lowest priority already: no thread can go below them";
    makeSession(FastTimings(), writers);
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);

    const std::map<pid_t, int> niceness = writers->niceness();
    ASSERT_GE(niceness.size(), 2u);   // the presence monitor's look and the worker's command
    for (const auto& [tid, value] : niceness) {
        EXPECT_NE(tid, gettid());
        EXPECT_GT(value, interfaceNiceness) << "thread " << tid;
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), interfaceNiceness);
}

// The reader goes while a command runs: the command fails, the worker stays for the commands
// still to come, and destroying the session ends it.
TEST_F(SessionTest, AWorkerThatOutlivesAnUnplugEndsWithTheSession)
{
    auto writers = std::make_shared<WriterThreads>(station);
    makeSession(FastTimings(), writers);
    bringUp();
    writers->clear();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    ASSERT_EQ(writers->writers().size(), 1u);
    const pid_t worker = *writers->writers().begin();

    detector->setGate(true);
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Blink));
    ASSERT_TRUE(PumpUntil([&] { return detector->waitingAtGate(); }));
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::Beep));
    station->unplug(dock);
    detector->setGate(false);
    EXPECT_FALSE(session->WaitForCommands(true, false));
    EXPECT_FALSE(session->IsBusy());
    EXPECT_TRUE(ThreadAlive(worker));

    EXPECT_EQ(run(NfcCmd::Beep).result, 0);   // the reader is gone: it fails, on the same worker
    EXPECT_FALSE(session->IsBusy());
    EXPECT_EQ(writers->writers(), std::set<pid_t>{worker});
    EXPECT_TRUE(ThreadAlive(worker));

    session.reset();
    // The join has returned; the kernel lets the thread's entry go a moment after.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadAlive(worker) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_FALSE(ThreadAlive(worker));
}

// ---- Real timings --------------------------------------------------------------------------------

TEST_F(SessionTest, OneCommandWithTheRealTimings)
{
    makeSession(DetectorTimings{});
    bringUp();
    const auto done = run(NfcCmd::GetDeviceInfo);
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(session->GetFirmwareVersion(), 119u);
    EXPECT_EQ(dock->lastReadTimeoutMs(), 2000);
}
