/*
 * Checks a session end to end against a simulated detector: values edited in the session's state
 * are sent, wiped, read back and compared with what was sent. The helpers fill parts of the state
 * with recognisable numbers and copy the same parts out again as byte vectors, and a table of rows
 * ties them to the command pairs. The later tests follow composite calls, which post several
 * commands or refuse some input, and compare codes, answers and detector state. State shared with
 * the session's worker thread is touched only under LockState, and a test waits for the commands
 * before it looks at their effects.
 */
#include "SessionFixture.h"

#include "link/CommandCatalogue.h"
#include "link/PayloadBuilders.h"

#include <cstring>

namespace {

DetectorTimings FastTimings()
{
    // With a window of 0 the session does not drop a command for repeating the one before it, so
    // cases that post the same code again still reach the detector.
    DetectorTimings timings = ScaledTimings(100);
    timings.repeatWindowMs = 0;
    return timings;
}

// Returns a copy, so the bytes stay usable after the state lock is released and the block is
// wiped. The caller keeps offset + length within the block's N bytes.
template <size_t N>
std::vector<uint8_t> Range(const ByteBlock<N>& block, size_t offset, size_t length)
{
    return std::vector<uint8_t>(block.data() + offset, block.data() + offset + length);
}

// Byte i becomes seed + 11 * i modulo 256: seed 5 gives 5, 16, 27 and so on. As 11 is odd, no
// value repeats within 256 bytes, so a shifted or swapped byte in a run shows up in the
// comparison.
template <size_t N>
void Pattern(ByteBlock<N>& block, size_t offset, size_t length, uint8_t seed)
{
    for (size_t i = 0; i < length; ++i)
        block.setU8(offset + i, uint8_t(seed + 11 * i));
}

// A row is used in the order edit, fields, send, wipe, readCode, fields. As fields runs both
// before the send and after the read-back, it must depend on the state alone and pick only bytes
// that this pair of commands carries.
struct Row {
    const char* name;
    std::function<void(DetectorState&)> edit;                // changes the fields in the session
    std::function<void(CNFC_Device&)> send;                  // the builder
    uint32_t readCode;                                       // the command that reads them back
    std::function<std::vector<uint8_t>(const DetectorState&)> fields;   // what must come back
};

// Joins the 5 bytes of each record. Each offset comes from RangeOffset, so nothing here relies on
// the records lying next to each other.
std::vector<uint8_t> Records(const DetectorState& s, int first, int count)
{
    std::vector<uint8_t> out;
    for (int r = first; r < first + count; ++r) {
        const auto bytes = Range(s.coefficients, DEVICE_COEFFICIENTS::RangeOffset(r), 5);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Each record gets two 16-bit values and a byte of 1. The record number is part of the value, so
// records cannot be mistaken for one another: seed 1000 and record 7 give 1700 and 1707, record 8
// gives 1800 and 1807.
void EditRecords(DetectorState& s, int first, int count, uint16_t seed)
{
    for (int r = first; r < first + count; ++r) {
        s.coefficients.setU16(DEVICE_COEFFICIENTS::RangeOffset(r), uint16_t(seed + 100 * r));
        s.coefficients.setU16(DEVICE_COEFFICIENTS::RangeOffset(r) + 2, uint16_t(seed + 100 * r + 7));
        s.coefficients.setU8(DEVICE_COEFFICIENTS::RangeOffset(r) + 4, 1);
    }
}

std::vector<uint8_t> SettingsFields(const DetectorState& s)
{
    std::vector<uint8_t> bytes = Range(s.settings, 0, DEVICE_SETTINGS::Size);
    // This byte is the session's own mark that the settings were read, and reading them back sets
    // it. It is cleared in both copies so that only the detector's data is compared.
    bytes[DEVICE_SETTINGS::SettingsRead] = 0;
    return bytes;
}

void EditSettings(DetectorState& s)
{
    // Every field of the current layout (firmware 119 has every feature); reserved bytes stay 0.
    const std::pair<size_t, size_t> fields[] = {
        {0, 9}, {41, 22}, {63, 13}, {84, 6}, {91, 16}, {107, 10},
    };
    uint8_t seed = 1;
    // The seed grows before it is used, so the six runs start at 18, 35, 52, 69, 86 and 103. Bytes
    // outside the runs are compared too, since SettingsFields returns the whole block.
    for (const auto& [offset, length] : fields)
        Pattern(s.settings, offset, length, seed += 17);
}

// Gathers 3 * 7 channel bytes, then 10 and 8 more, 39 in all. The session keys and the OTAA block
// are left out because other commands carry them, in rows of their own.
std::vector<uint8_t> RadioFields(const DetectorState& s)
{
    std::vector<uint8_t> out;
    for (int c = 0; c < 3; ++c) {
        const auto bytes = Range(s.radio, RADIO_SETTINGS::ChannelOffset(c), 7);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (const auto& [offset, length] : {std::pair<size_t, size_t>{245, 10}, {359, 8}}) {
        const auto bytes = Range(s.radio, offset, length);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void EditRadio(DetectorState& s)
{
    for (int c = 0; c < 3; ++c) {
        const size_t at = RADIO_SETTINGS::ChannelOffset(c);
        // The channels get 868100000, 868300000 and 868500000, and the next two bytes differ per
        // channel as well, so channels that change places are noticed.
        s.radio.setU32(at, 868100000u + 200000u * uint32_t(c));
        s.radio.setU8(at + 4, uint8_t(7 + c));
        s.radio.setU8(at + 5, uint8_t(1 + c));
        s.radio.setU8(at + 6, 1);
    }
    Pattern(s.radio, 245, 10, 3);
    s.radio.setU32(RADIO_SETTINGS::Address, 0x26011BDA);
    s.radio.setU16(RADIO_SETTINGS::Period, 300);
    s.radio.setU8(RADIO_SETTINGS::Bandwidth, 2);
    s.radio.setU8(RADIO_SETTINGS::CodingRate, 3);
}

void EditKeys(DetectorState& s)
{
    const char nwk[] = "00112233445566778899aabbccddeeff";
    const char app[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // The keys are stored as text of 32 hex digits; sizeof counts the closing zero too, so 33
    // bytes are written for each.
    s.radio.write(RADIO_SETTINGS::NwkSKey, nwk, sizeof nwk);
    s.radio.write(RADIO_SETTINGS::AppSKey, app, sizeof app);
}

} // namespace

TEST_F(SessionTest, SettingsTravelToTheDetectorAndBack)
{
    // The first five rows split the coefficients into adjoining parts starting at 0, 76, 132, 188
    // and 204. They share one read command, and each compares just its own part.
    const std::vector<Row> rows = {
        {"O2/E-Chem coefficients", [](auto& s) { Pattern(s.coefficients, 0, 76, 5); },
         [](auto& d) { d.SendCoefO2(d.GetDetector()); }, NfcCmd::GetAllCoef, [](const auto& s) { return Range(s.coefficients, 0, 76); }},
        {"CO coefficients", [](auto& s) { Pattern(s.coefficients, 76, 56, 6); },
         [](auto& d) { d.SendCoefCO(d.GetDetector()); }, NfcCmd::GetAllCoef, [](const auto& s) { return Range(s.coefficients, 76, 56); }},
        {"H2S coefficients", [](auto& s) { Pattern(s.coefficients, 132, 56, 7); },
         [](auto& d) { d.SendCoefH2S(d.GetDetector()); }, NfcCmd::GetAllCoef, [](const auto& s) { return Range(s.coefficients, 132, 56); }},
        {"accelerometer", [](auto& s) { Pattern(s.coefficients, 188, 16, 8); },
         [](auto& d) {
             QByteArray request;
             {
                 // The lock covers only the building of the request, which reads the shared state;
                 // the finished bytes are posted after it is released.
                 auto lock = d.LockState();
                 request = PayloadBuilders::CoefficientSet(d.State(), NfcCmd::SendSensAccel);
             }
             d.PostCommand(d.GetDetector(), NfcCmd::SendSensAccel, request);
         },
         NfcCmd::GetAllCoef, [](const auto& s) { return Range(s.coefficients, 188, 16); }},
        {"MIPEX coefficients", [](auto& s) { Pattern(s.coefficients, 204, 28, 9); },
         [](auto& d) { d.SendCH4Coef(d.GetDetector()); }, NfcCmd::GetAllCoef, [](const auto& s) { return Range(s.coefficients, 204, 28); }},
        {"thresholds", [](auto& s) { EditRecords(s, 7, 4, 1000); }, [](auto& d) { d.SetAlarmSignalling(d.GetDetector()); },
         NfcCmd::GetAlarms, [](const auto& s) { return Records(s, 7, 4); }},
        {"measuring ranges", [](auto& s) { EditRecords(s, 0, 4, 2000); }, [](auto& d) { d.SetGasRange(d.GetDetector()); },
         NfcCmd::GetGasRange, [](const auto& s) { return Records(s, 0, 4); }},
        {"voltage ranges", [](auto& s) { EditRecords(s, 4, 3, 3000); }, [](auto& d) { d.SetSensVRange(d.GetDetector()); },
         NfcCmd::GetVRange, [](const auto& s) { return Records(s, 4, 3); }},
        {"settings block", EditSettings, [](auto& d) { d.SendSettings(d.GetDetector()); }, NfcCmd::GetSettings, SettingsFields},
        {"radio", EditRadio, [](auto& d) { d.SetRadio(d.GetDetector()); }, NfcCmd::GetRadio, RadioFields},
        {"session keys", EditKeys, [](auto& d) { d.SetLoraKey(d.GetDetector()); }, NfcCmd::GetLoraKey,
         [](const auto& s) { return Range(s.radio, 0, 128); }},
        {"OTAA block", [](auto& s) { Pattern(s.radio, RADIO_SETTINGS::Otaa, 40, 12); }, [](auto& d) { d.SetLoraOTAA(d.GetDetector()); },
         NfcCmd::GetLoraOTAA, [](const auto& s) { return Range(s.radio, RADIO_SETTINGS::Otaa, 40); }},
    };

    makeSession(FastTimings());
    bringUp();
    // The session has to learn the firmware version first: EditSettings fills the layout of
    // version 119.
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    ASSERT_EQ(session->GetFirmwareVersion(), 119u);
    // The rows share one session and one detector, so a row starts from what the wipe and
    // read-back of the row before it left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> sent;
        {
            auto lock = session->LockState();
            row.edit(session->State());
            // The expected bytes are taken under the same lock as the edit, before anything is
            // sent. The lock ends before the send, which takes it again in the accelerometer row.
            sent = row.fields(session->State());
        }
        row.send(*session);
        // The write must be over before the wipe, or the read-back below could not be told from a
        // command still at work on the state.
        ASSERT_TRUE(session->WaitForCommands(true, false));
        {
            // Forget everything but the identity, then read the detector's copy back.
            auto lock = session->LockState();
            // The assignment below replaces the whole state, so the identity, with the firmware
            // version in it, is carried across in a copy.
            const DeviceIdentity identity = session->State().identity;
            session->State() = DetectorState();
            session->State().identity = identity;
            // Set after the wipe, which would overwrite it. It is there to keep the read-back to
            // the one command posted; the next test shows how many others a coefficient read can
            // bring.
            session->State().suppressFollowUps = true;
        }
        ASSERT_TRUE(session->PostCommand(session->GetDetector(), row.readCode));
        ASSERT_TRUE(session->WaitForCommands(true, false));
        auto lock = session->LockState();
        EXPECT_EQ(row.fields(session->State()), sent);
    }
}

TEST_F(SessionTest, GetAllCoefPostsItsFollowUps)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    ASSERT_TRUE(session->GetAllCoef(session->GetDetector()));
    ASSERT_TRUE(session->WaitForCommands(true, false));
    // The wait ends with the commands, but their done messages may still be queued; without this
    // the list of codes could come out short.
    settle();
    std::vector<uint32_t> codes;
    for (const auto& r : owner.of(WM_MV_COMMAND_DONE))
        codes.push_back(r.code);
    // 46 is the device information read above; the five codes after it all come from the single
    // GetAllCoef call, in this order.
    EXPECT_EQ(codes, (std::vector<uint32_t>{46, 5, 69, 50, 102, 44}));
    auto lock = session->LockState();
    const DetectorState& s = session->State();
    // The five coefficient parts of the table above end to end: 76 + 56 + 56 + 16 + 28 = 232
    // bytes.
    EXPECT_EQ(Range(s.coefficients, 0, 232), detector->coefficients());
    EXPECT_EQ(s.coefficients.u8(DEVICE_COEFFICIENTS::CoefficientsRead), 1);
    EXPECT_EQ(s.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead), 1);
    EXPECT_EQ(s.coefficients.u8(DEVICE_COEFFICIENTS::RangesRead), 1);
    EXPECT_EQ(s.settings.u8(DEVICE_SETTINGS::SettingsRead), 1);
    EXPECT_EQ(Range(s.coefficients, DEVICE_COEFFICIENTS::SensorTypes, 4), detector->stored(69));
}

TEST_F(SessionTest, TerminalCommandEchoAndRefusal)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    {
        auto lock = session->LockState();
        // The blanks around the text must not survive: the answer expected below is ZERO2 and the
        // end string alone.
        session->State().terminalText = QStringLiteral("  ZERO2 ");
        session->State().terminalDestination = 1;
    }
    ASSERT_TRUE(session->SendTerminalCommand(session->GetDetector()));
    ASSERT_TRUE(session->WaitForCommands(true, false));
    EXPECT_EQ(detector->requests().back().code, NfcCmd::SendUARTCommand);
    {
        auto lock = session->LockState();
        EXPECT_EQ(session->State().terminalAnswer, QStringLiteral("ZERO2\r"));   // the end string comes back
        session->State().terminalText = QStringLiteral("@");
    }
    EXPECT_FALSE(session->SendTerminalCommand(session->GetDetector()));
    {
        auto lock = session->LockState();
        session->State().terminalText = QString(300, QLatin1Char('x'));
    }
    EXPECT_FALSE(session->SendTerminalCommand(session->GetDetector()));
    settle();
    // The log line says the text is too long. Two sends were refused, but just one such line may
    // appear, as a lone "@" is short.
    EXPECT_EQ(owner.countLines(QStringLiteral("слишком длинная")), 1);
}

TEST_F(SessionTest, MipexFrameAnswerPassesItsCheck)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    {
        auto lock = session->LockState();
        session->State().terminalCheck = true;
    }
    ASSERT_TRUE(session->Poll(session->GetDetector(), true, QString()));   // GetData, then "F" to the MIPEX terminal
    ASSERT_TRUE(session->WaitForCommands(true, false));
    auto lock = session->LockState();
    const QString answer = session->State().terminalAnswer;
    EXPECT_EQ(answer.size(), 68);   // 0E and CR removed, cut at 69
    EXPECT_TRUE(answer.startsWith(QStringLiteral("0123456789")));
    // The poll has two parts, and a valid sample time shows that the GetData part was taken in as
    // well as the terminal answer.
    EXPECT_TRUE(session->State().latestSample.time.IsValid());
}

TEST_F(SessionTest, RebootNeedsTheGuardBytes)
{
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    // The length is given explicitly because the guard is raw bytes, not a zero-terminated string.
    const QByteArray guard(reinterpret_cast<const char*>(RebootGuard), 2);
    EXPECT_EQ(run(NfcCmd::Reboot, guard).result, 1);
    // Same length, other content: the refusal depends on the byte values and not on the size of
    // the request.
    EXPECT_EQ(run(NfcCmd::Reboot, QByteArray(2, '\0')).result, 0);
}

// The slot type set in the session is weighed against O2Chem in its settings. Type 2 with O2Chem
// 0, or type 0 with O2Chem 1, sends the settings (85) before the sensor types (68) and reads them
// again (102). Type 1 sends 68 alone. With settings never read, 102 comes first; it brings O2Chem
// 1, which suits type 2, so no 85 follows.
TEST_F(SessionTest, SetSensStatusSendsTheSettingsFirstWhenTheO2SlotChangesKind)
{
    const struct {
        const char* name;
        bool settingsRead;
        uint8_t o2SlotType;
        uint8_t o2Chem;              // in the session's settings block (when read)
        std::vector<uint16_t> codes; // what reaches the detector, in order
        uint8_t detectorO2Chem;      // afterwards
    } cases[] = {
        {"electrochemical sensor into an O2 slot", true, 2, 0, {85, 68, 102}, 1},
        {"O2 sensor stays", true, 1, 0, {68}, 1},   // no settings sent
        {"O2 sensor into an electrochemical slot", true, 0, 1, {85, 68, 102}, 0},
        {"settings never read", false, 2, 0, {102, 68}, 1},   // the detector already holds O2Chem 1
    };
    makeSession(FastTimings());
    bringUp();
    ASSERT_EQ(run(NfcCmd::GetDeviceInfo).result, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDetectorState sim = detector->state();
        // Each case starts with 1 in the detector, whatever the session holds. In the second case
        // the session has 0, so a detector still at 1 afterwards confirms that no settings were
        // sent.
        sim.settings.o2Chem = 1;
        detector->setState(sim);
        {
            auto lock = session->LockState();
            DetectorState& s = session->State();
            s.settings.setU8(DEVICE_SETTINGS::SettingsRead, c.settingsRead ? 1 : 0);
            s.settings.setU8(DEVICE_SETTINGS::O2Chem, c.o2Chem);
            s.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes, c.o2SlotType);
        }
        // The detector's request list grows over all the cases, so only entries from this index on
        // belong to the current one.
        const size_t before = detector->requests().size();
        ASSERT_TRUE(session->SetSensStatus(session->GetDetector()));
        ASSERT_TRUE(session->WaitForCommands(true, false));
        const auto requests = detector->requests();
        std::vector<uint16_t> codes;
        for (size_t i = before; i < requests.size(); ++i)
            codes.push_back(requests[i].code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(detector->state().sensorTypes[SimO2], c.o2SlotType);
        EXPECT_EQ(detector->state().settings.o2Chem, c.detectorO2Chem);
    }
}
