/*
 * Plays a gas detector's firmware against a simulated tag: when the field comes on, fieldOn reads
 * the tag, checks the request frame, records it, has respond work out the answer data and has
 * writeAnswer put the answer image in the request's place. The ready mark is written separately,
 * at once or later from beforeRead, which counts the host's reads of the mark's block. Identity,
 * firmware state, faults and request history are shared between these hooks and the accessors
 * under one mutex, so respond, writeAnswer and clockNow expect it to be held already. Faults and
 * canned answers take effect from the next request on.
 */
#include "sim/SimDetector.h"

#include <algorithm>
#include <string>

namespace {

// This detector's copy of the mailbox layout.
constexpr uint8_t kCc[4] = {0xE1, 0x40, 0xFF, 0x01};
constexpr size_t kTlvLength = 5;
constexpr size_t kPayloadLength = 8;
constexpr size_t kRecordType = 9;
constexpr size_t kFrameLength = 13;
constexpr size_t kCode = 17;
// The mark shares its byte with the high byte of a request's code, so a request with a code of 256
// or more has a nonzero byte here and fieldOn does not see it as a request.
constexpr size_t kReady = 18;
constexpr size_t kRequestData = 23;
constexpr size_t kAnswerData = 24;
constexpr uint8_t kEnd = 0xFE;
constexpr int kReadyBlock = int(kReady / 4);

// Little-endian: E9 03 00 00 gives 1001. Each byte is widened before its shift, since a byte of
// 0x80 or more shifted by 24 as a signed int would overflow.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The caller must have sized the vector to at least at + 4 bytes; nothing is checked or grown
// here.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Codes that are answered with result 1 even when SimFirmware::Apply reports that it applied
// nothing. respond handles 3 and 64 before it gets to this list.
bool IsSetCode(uint16_t code)
{
    static constexpr uint16_t codes[] = {3, 6, 7, 8, 17, 19, 24, 38, 39, 40, 43, 45, 47, 49, 53, 54, 56, 64,
                                         68, 70, 71, 73, 80, 82, 85, 103, 113, 114};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool IsSwitchCode(uint16_t code)
{
    return code == 34 || code == 35 || code == 37 || code == 66 || code == 67;
}

} // namespace

SimDetector::SimDetector(const SimDetectorIdentity& identity)
    : m_identity(identity)
    , m_clockSetAt(Clock::now())
    , m_state(SimDetectorState::Sample())
{
}

// Works bit by bit without a table. The nine characters "123456789" give 0xCBF43926; no data gives
// 0, which is what an answer without data carries.
uint32_t SimDetector::Crc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> SimDetector::DeviceInfoData(const SimDetectorIdentity& id, uint32_t clock)
{
    // The extended layout has four more bytes, 42 instead of 38, and they push back what follows
    // the flags byte: the clock starts at 24 in the standard layout and at 28 in the extended one,
    // while the flags stay at 19.
    const size_t shift = id.extendedLayout ? 4 : 0;
    std::vector<uint8_t> data(38 + shift, 0);
    std::copy(id.deviceId.begin(), id.deviceId.end(), data.begin());
    PutU32(data, 12, id.serialNumber);
    if (id.extendedLayout) {
        data[16] = 0x40;
        data[17] = 0xE2;
    } else {
        data[16] = uint8_t(id.hardwareLetter);
    }
    data[19] = id.firmwareFlags;
    data[20 + shift] = id.firmwareMinor;
    data[21 + shift] = id.firmwareMajor;
    data[22 + shift] = id.hardwareMinor;
    data[23 + shift] = id.hardwareMajor;
    PutU32(data, 24 + shift, clock);
    data[28 + shift] = id.beepOff;
    data[29 + shift] = id.vibroOff;
    data[30 + shift] = id.alarmOff;
    data[36 + shift] = id.autoDst ? 1 : 0;
    data[37 + shift] = id.logPeriod;
    return data;
}

void SimDetector::fieldOn(SimTag& tag)
{
    // Passed before the mutex is taken, so that while a closed gate holds this thread, other
    // threads can still use the accessors.
    m_gate.pass();
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::vector<uint8_t> image = tag.read(0, SimTag::MemorySize);
    if (!std::equal(std::begin(kCc), std::end(kCc), image.begin()) || image[kRecordType] != 'T' || image[kReady] != 0)
        return;   // no request waits (an answer, or nothing the detector wrote)
    const uint32_t frameLength = GetU32(image.data() + kFrameLength);
    // The lower bound comes first because the subtraction is unsigned and would wrap for a length
    // below 6. The upper bound keeps the end mark's index, 23 + L, at 263 or less.
    if (frameLength < 6 || frameLength - 6 > 240) {
        ++m_ignored;
        return;
    }
    const size_t l = frameLength - 6;
    // This also turns away the detector's own answer while its ready byte is still 0: with n data
    // bytes its frame length n + 11 reads as L = n + 5, which calls for a payload length of n +
    // 18, but the answer carries n + 17. Such a wake-up counts as ignored and leaves the answer on
    // the tag.
    if (image[kTlvLength] != l + 17 || image[kPayloadLength] != l + 13 || image[kRequestData + l] != kEnd
        || GetU32(image.data() + 19) != 1) {
        ++m_ignored;
        return;
    }
    SimDetectorRequest request;
    request.code = uint16_t(image[kCode] | image[kCode + 1] << 8);
    request.data.assign(image.begin() + kRequestData, image.begin() + long(kRequestData + l));
    // Rounded up to whole blocks past the end mark: L = 4 puts the mark at 27 and keeps 32 bytes.
    request.image.assign(image.begin(), image.begin() + long(((l + 24) / 4 + 1) * 4));   // the blocks a host writes
    // Exactly four bytes cannot be data plus a CRC, so L = 4 goes to the branch below: dropped by
    // a strict detector, taken as four data bytes by a tolerant one.
    if (m_identity.versionNumber() >= 99 && l > 4) {
        const uint32_t crc = GetU32(request.data.data() + l - 4);
        if (crc == Crc32(request.data.data(), l - 4)) {
            request.data.resize(l - 4);
            request.withCrc = true;
        } else if (!m_crcTolerant) {
            ++m_ignored;
            return;
        }
    } else if (m_identity.versionNumber() >= 99 && l > 0 && !m_crcTolerant) {
        ++m_ignored;   // too short to carry data and a CRC
        return;
    }
    m_requests.push_back(std::move(request));
    ++m_requestsTaken;
    // The newest request survives the trimming, because a limit other than 0 is at least 1; the
    // reference to back() below relies on that.
    if (m_requestLimit != 0 && m_requests.size() > m_requestLimit)
        m_requests.pop_front();
    const SimDetectorRequest& taken = m_requests.back();
    const std::vector<uint8_t> answer = respond(taken.code, taken.data);
    // The request was moved into the history, which empties its vectors but leaves the plain
    // integer code readable.
    writeAnswer(tag, request.code, answer);
}

std::vector<uint8_t> SimDetector::respond(uint16_t code, const std::vector<uint8_t>& data)
{
    const uint8_t first = data.empty() ? 0 : data[0];
    // A canned answer wins over everything below, so a setting command with one changes no state.
    if (auto it = m_answerData.find(code); it != m_answerData.end())
        return it->second;
    const uint32_t version = m_identity.versionNumber();
    switch (code) {
    case 46:
        return DeviceInfoData(m_identity, clockNow());
    case 64:
        if (data.size() >= 4)
            m_identity.serialNumber = GetU32(data.data());
        return {1};
    case 9: {
        // The optical methane sensor's terminal: "F" gives its 71-byte frame (0E, 68
        // characters, CR, the XOR of positions 1..69), ZERO2 and CALB answer OK, others echo.
        std::string text(data.begin() + (data.empty() ? 0 : 1), data.end());
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        std::string reply;
        if (text == "F") {
            reply = "\x0E";
            for (int i = 0; i < 68; ++i)
                reply += char('0' + i % 10);
            reply += '\r';
            uint8_t x = 0;
            // Position 0 (0E) is left out. The 68 digits cancel each other, six full runs of 0 to
            // 9 and then 0 to 7, so the check byte comes out as the CR alone, 0D.
            for (size_t i = 1; i <= 69; ++i)
                x ^= uint8_t(reply[i]);
            reply += char(x);
        } else if (text == "ZERO2" || text.rfind("CALB ", 0) == 0) {
            reply = text + " OK\r";
        } else {
            return data;
        }
        std::vector<uint8_t> answer{uint8_t(reply.size())};
        answer.insert(answer.end(), reply.begin(), reply.end());
        return answer;
    }
    case 115: case 116:
        return data;
    case 3:
        if (data.size() >= 5) {
            // The clock value and the moment it was set belong together: clockNow adds the time
            // elapsed since that moment to the value.
            m_identity.clock = GetU32(data.data());
            m_clockSetAt = Clock::now();
            m_identity.autoDst = data[4] != 0;
        }
        return {1};
    case 23:   // restarts only with the guard bytes 5A A5 (the workbench's catalogue names them)
        return {uint8_t(data.size() >= 2 && data[0] == 0x5A && data[1] == 0xA5 ? 1 : 0)};
    case 36:
        SimFirmware::Apply(m_state, code, data, version);
        return {1};
    // The switches carry the "off" byte itself: 1 silences, 0 turns the signal on.
    case 34: m_identity.alarmOff = first ? 1 : 0; return {first};
    case 35: m_identity.beepOff = first ? 1 : 0; return {first};
    case 37: m_identity.vibroOff = first ? 1 : 0; return {first};
    case 67:
        m_identity.logPeriod = first;
        SimFirmware::Apply(m_state, code, data, version);
        return {first};
    default:
        // Reading is tried first; only a code that SimFirmware has no answer for is offered to it
        // as a setting. Of the switches, only 66 gets this far.
        if (auto answer = SimFirmware::Answer(m_state, code, version))
            return *answer;
        const bool applied = SimFirmware::Apply(m_state, code, data, version);
        if (IsSwitchCode(code))
            return {first};
        if (applied || IsSetCode(code))
            return {1};
        return {};
    }
}

void SimDetector::writeAnswer(SimTag& tag, uint16_t code, const std::vector<uint8_t>& data)
{
    // Turns are counted over all answers since the detector was made, not since setFaults: with
    // everyNth = 3 the 3rd, 6th and 9th are in turn. Only answers in turn use up the budget, so
    // answers = 2 set at the start spoils the 3rd and the 6th.
    const bool inTurn = m_faults.everyNth <= 1 || (m_answersWritten + 1) % m_faults.everyNth == 0;
    const bool spoil = inTurn && (m_faults.answers == 0 || m_faultyAnswersLeft > 0);
    if (inTurn && m_faultyAnswersLeft > 0)
        --m_faultyAnswersLeft;
    const SimDetectorFaults none;
    const SimDetectorFaults& f = spoil ? m_faults : none;

    // Data beyond 234 bytes is cut off, so that Y still fits its single length byte.
    const size_t n = std::min<size_t>(data.size(), 255 - 21);
    const size_t y = n + 21;
    // The end mark at Y + 7 is the last byte used, so Y + 8 is rounded up to whole blocks: one
    // data byte gives Y = 22 and 32 bytes.
    const size_t size = ((y + 8 + 3) / 4) * 4;
    std::vector<uint8_t> image(size, 0);
    std::copy(std::begin(kCc), std::end(kCc), image.begin());
    image[4] = 0x03;
    image[kTlvLength] = uint8_t(y);
    image[6] = 0xD1;
    image[7] = 0x01;
    image[kPayloadLength] = uint8_t(y - 4);
    image[kRecordType] = 'T';
    image[10] = 0x02;
    image[11] = 'e';
    image[12] = 'n';
    PutU32(image, kFrameLength, uint32_t(n + 11));
    image[kCode] = uint8_t(f.wrongCodeEcho ? code + 1 : code);
    image[kReady] = 0;
    PutU32(image, 19, 1);
    std::copy_n(data.begin(), n, image.begin() + kAnswerData);
    if (f.wrongResult && n > 0 && (code == 23 || code == 36 || IsSwitchCode(code)))
        image[kAnswerData] ^= 0x01;
    uint32_t crc = Crc32(data.data(), n);
    if (f.corruptCrc)
        crc ^= 0x00000100u;
    PutU32(image, y + 3, crc);
    image[y + 7] = f.missingEndMark ? 0x00 : kEnd;
    // Replaced after the image is laid out, so only this byte is false; the payload length and the
    // positions of CRC and end mark still follow the real Y.
    if (f.lengthByte >= 0)
        image[kTlvLength] = uint8_t(f.lengthByte);
    tag.write(0, image.data(), image.size());
    ++m_answersWritten;

    // The delay is copied from the faults here, so a later setFaults does not alter an answer
    // already waiting. A new answer replaces the pending one and restarts its poll count.
    m_pending = true;
    m_pendingNever = f.neverReady;
    m_pendingPolls = 0;
    m_pendingReadyAfterPolls = f.readyAfterPolls;
    m_pendingReadyAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double, std::milli>(std::max(f.readyAfterMs, 0.0)));
    // One poll means the same as none: the first read of the block would already find the mark.
    if (!m_pendingNever && m_pendingReadyAfterPolls <= 1 && f.readyAfterMs <= 0) {
        const uint8_t mark = 1;
        tag.write(kReady, &mark, 1);   // the ready mark last
        m_pending = false;
    }
}

// Any read whose range includes block 4 counts as a poll. Both conditions must hold, and the mark
// is only set during such a read: with readyAfterPolls = 3 and no delay, the third one sets it.
void SimDetector::beforeRead(SimTag& tag, int firstBlock, int blockCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pending || m_pendingNever || kReadyBlock < firstBlock || kReadyBlock >= firstBlock + blockCount)
        return;
    ++m_pendingPolls;
    if (m_pendingPolls >= m_pendingReadyAfterPolls && Clock::now() >= m_pendingReadyAt) {
        const uint8_t mark = 1;
        tag.write(kReady, &mark, 1);
        m_pending = false;
    }
}

uint32_t SimDetector::clockNow() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_clockSetAt).count();
    return m_identity.clock + uint32_t(elapsed);
}

SimDetectorIdentity SimDetector::identity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SimDetectorIdentity id = m_identity;
    // Hands out the running clock rather than the value last set, so an identity read, changed and
    // passed back to setIdentity does not turn the clock back.
    id.clock = clockNow();
    return id;
}

void SimDetector::setIdentity(const SimDetectorIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity = identity;
    m_clockSetAt = Clock::now();
}

void SimDetector::setFaults(const SimDetectorFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    m_faultyAnswersLeft = faults.answers;
}

void SimDetector::setCrcTolerant(bool tolerant)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crcTolerant = tolerant;
}

void SimDetector::setSample(const std::array<uint8_t, 32>& sample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.sample = SimFirmware::SampleFromData(std::vector<uint8_t>(sample.begin(), sample.end()));
}

void SimDetector::setAnswerData(uint16_t code, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerData[code] = data;
}

std::vector<SimDetectorRequest> SimDetector::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

size_t SimDetector::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestsTaken;
}

// With 10 requests taken and a limit of 4, numbers 6 to 9 are kept; a caller with seen = 3 gets
// those four, and 3 to 5 are skipped without notice. seen still moves on to 10.
std::vector<SimDetectorRequest> SimDetector::requestsSince(size_t& seen) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The deque's front is request number m_requestsTaken - m_requests.size().
    const size_t first = m_requestsTaken - m_requests.size();
    const size_t from = std::max(seen, first);
    seen = m_requestsTaken;
    if (from >= m_requestsTaken)
        return {};
    return {m_requests.begin() + long(from - first), m_requests.end()};
}

// Trims at once. requestCount is not reduced, which keeps the positions held by callers of
// requestsSince valid.
void SimDetector::setRequestHistoryLimit(size_t limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestLimit = limit;
    while (m_requestLimit != 0 && m_requests.size() > m_requestLimit)
        m_requests.pop_front();
}

int SimDetector::answersWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answersWritten;
}

int SimDetector::requestsIgnored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ignored;
}

SimDetectorState SimDetector::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void SimDetector::setState(const SimDetectorState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

// Takes no lock itself, because stored does and the mutex is not recursive.
std::vector<uint8_t> SimDetector::coefficients() const
{
    return stored(5);
}

// Answers from the state alone: data given to setAnswerData is not consulted, and a code without
// an answer gives an empty vector.
std::vector<uint8_t> SimDetector::stored(uint16_t readCode) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return SimFirmware::Answer(m_state, readCode, m_identity.versionNumber()).value_or(std::vector<uint8_t>());
}

// Goes through the same SimFirmware::Apply as a request from the tag, in the layout of the current
// version, but leaves no trace in the history or counters. The result is dropped, so a caller who
// needs to know whether the bytes were taken must read them back.
void SimDetector::setStored(uint16_t readCode, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SimFirmware::Apply(m_state, SimFirmware::SetterOf(readCode), bytes, m_identity.versionNumber());
}

