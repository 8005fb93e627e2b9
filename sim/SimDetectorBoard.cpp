/*
 * Plays a detector behind its tag by reacting to four tag events: field on, field off, before a
 * read and after a write. While m_bootloader is false the events go on to the SimDetector, and
 * fieldOn adds a sensor sample beforehand and the board's own effects afterwards. A wake pattern
 * written into block 0 switches to the bootloader, whose requests afterWrite takes in and
 * bootloaderLook finishes at a later look; the leave request switches back. The log records are
 * built from the same air and coefficients as the live samples, and m_mutex guards the state that
 * the session thread and the tests share.
 */
#include "sim/SimDetectorBoard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// These are request codes of the detector's mailbox, compared with byte 17 of a waiting request or
// with the code of one already taken.
constexpr uint16_t kSetSensUnits = 82;
constexpr uint16_t kGetSettings = 102;
constexpr size_t kSettingsUnits = 40;   // in the settings image as GetSettings answers it
constexpr uint16_t kGetData = 20;
constexpr uint16_t kGetAllCoef = 5;
constexpr uint16_t kGetSensStatus = 69;
constexpr uint16_t kClearLog = 19;
constexpr uint16_t kGetLogPosition = 51;
constexpr size_t kFrameBytes = 392;
constexpr size_t kTarAmp = 12;
// 480 / 32 gives 15 slots.
constexpr int kSlotsPerPage = int(SimDetectorBoard::LogPageBytes / SimDetectorBoard::LogRecordBytes);
// Page 546 ends the flash after nine slots, and its slot 1 is not the log's.
constexpr int kLastPageSlots = 9;
constexpr int kLastPageSkippedSlot = 1;
// How fast the sensors follow a change of the gas (first order), in seconds.
constexpr double kSensorTimeConstant = 15.0;
// The radio's last packet as the records carry it.
constexpr int kRecordRssi = -87;
constexpr int kRecordSnr = 7;

uint16_t GetU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The log pages lie 32 bytes off a multiple of 480: page 21 starts at 480 x 21 + 32 = 10112, page
// 22 at 10592.
size_t PageAddress(int page)
{
    return SimDetectorBoard::LogPageBytes * size_t(page) + 32;
}

} // namespace

SimDetectorBoard::SimDetectorBoard(std::shared_ptr<SimDetector> detector)
    : m_detector(std::move(detector))
    , m_frames(ProgramFlashBytes / FirmwareBlockBytes, 0)
{
}

// The order matters: the history that keepEventLog writes is computed from the air and the
// coefficients that breatheCleanAir has just put in place.
std::shared_ptr<SimDetectorBoard> SimDetectorBoard::ProgramDetector(std::shared_ptr<SimDetector> detector, uint32_t seed)
{
    auto board = std::make_shared<SimDetectorBoard>(std::move(detector));
    board->breatheCleanAir(seed);
    board->keepEventLog(ProgramLogRecords, ProgramBumpAgo);
    return board;
}

// Replaces the whole fault set and restarts the counts of lost acknowledgements and served pages.
// The O2, CO and H2S test gases live in the same struct, so this call overwrites them too, while
// the CH4 of setTestGas stays.
void SimDetectorBoard::setFaults(const SimBoardFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    m_acksLost = 0;
    // "After a set arrived" counts from now on.
    m_setArrived = false;
    // Requests taken before this call are left out of what fieldOn looks through later, so an
    // earlier coefficient set does not trigger the new faults.
    m_requestsSeen = m_detector->requestCount();
    m_pageServes.clear();
}

// Setting one channel is enough to make fieldOn use m_gases for all three, the others with their
// default SimGas, and from then on the gases take precedence over the clean air. A channel outside
// 0..2 changes nothing.
void SimDetectorBoard::setGas(int channel, const SimGas& gas)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (channel < 0 || channel > 2)
        return;
    m_gases[size_t(channel)] = gas;
    m_gasSet = true;
}

void SimDetectorBoard::breatheCleanAir(uint32_t seed)
{
    // The detector's state is read whole, changed and written back, so that fields not touched
    // here keep their values.
    SimDetectorState state = m_detector->state();
    for (size_t i = 0; i < 4; ++i) {
        state.o2Coefficients[i] = SimCleanAir::FactorySets[0][i];
        state.coCoefficients[i] = SimCleanAir::FactorySets[1][i];
        state.h2sCoefficients[i] = SimCleanAir::FactorySets[2][i];
    }
    std::copy(SimCleanAir::SensorTypes.begin(), SimCleanAir::SensorTypes.end(), state.sensorTypes.begin());
    // Firmware without the gas catalogue gets a different H2S sensor type, so this must follow the
    // copy of the common types, which it overwrites.
    if (!SimFirmware::HasFeature(SimFirmware::GasCatalogueFeature, m_detector->identity().versionNumber()))
        state.sensorTypes[SimH2s] = SimCleanAir::H2sHalfBeforeCatalogue;
    // The O2 slot holds an oxygen sensor, which measures in % vol: the settings block says so.
    state.settings.o2Chem = 0;
    // Only bit 3 is cleared and the other units stay: 0x0F becomes 0x07.
    state.settings.sensorsUnits &= uint8_t(~0x08u);
    m_detector->setState(state);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_air = std::make_unique<SimCleanAir>(seed);
    m_airSince = std::chrono::steady_clock::now();
}

void SimDetectorBoard::setTestGas(int channel, double concentration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any concentration below zero is stored as -1, the mark for the air's own value; zero is a
    // real test gas and stays zero.
    const double value = concentration >= 0 ? concentration : -1;
    if (channel >= 0 && channel < 3)
        m_faults.testGas[size_t(channel)] = value;
    else if (channel == 3)
        m_testCh4 = value;
}

std::array<double, 4> SimDetectorBoard::testGas() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_faults.testGas[0], m_faults.testGas[1], m_faults.testGas[2], m_testCh4};
}

// ---- Running firmware ---------------------------------------------------------------------------

void SimDetectorBoard::fieldOn(SimTag& tag)
{
    // The gate comes before the lock, because a thread held here with m_mutex taken would block
    // the tests' calls that configure and observe the board.
    m_gate.pass();
    std::array<SimGas, 3> gases{};
    bool gasSet;
    std::optional<SimAirReading> air;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // In the bootloader the field coming on is one look at the tag, and the SimDetector does
        // not hear of it, so it cannot answer the mailbox at the same time.
        if (m_bootloader) {
            bootloaderLook(tag);
            return;
        }
        gasSet = m_gasSet;
        gases = m_gases;
        // The air is read at the moment of the wake-up, with the test gases in place of its own
        // values. CH4 is laid over the reading separately, because readingAt takes three channels
        // only.
        if (!gasSet && m_air) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_airSince).count();
            air = m_air->readingAt(seconds, m_faults.testGas);
            if (m_testCh4 >= 0)
                air->board.ch4 = m_testCh4;
        }
        // The code of a request that waits in the tag (its ready byte still 0).
        const std::vector<uint8_t> head = tag.read(0, 19);
        // A request counts as waiting when the tag starts with E1 40 and byte 18 is 0. Otherwise
        // the code is taken as 0, which matches none of the cases below.
        const bool request = head[0] == 0xE1 && head[1] == 0x40 && head[18] == 0;
        const uint16_t code = request ? uint16_t(head[17]) : 0;
        // Returning here skips the detector's fieldOn altogether, so the request stays in the tag
        // unanswered.
        if (m_setArrived && m_faults.refuseDataAfterSet && code == kGetData)
            return;   // the sensors stopped answering: the host never sees the answer ready
        // The missing records must be written before the detector answers, because logRecord moves
        // the log position that this very request asks for.
        if (m_logging && code == kGetLogPosition)
            catchUpLog();
        // The changed byte lies at 12 + 3 from the start of the first set that arrived: 15 for
        // code 6, 91 for code 7 and 147 for code 8. Only the answer data is replaced here, through
        // setAnswerData.
        if (m_setArrived && m_faults.corruptReadBackAfterSet && code == kGetAllCoef) {
            std::vector<uint8_t> shown = m_detector->coefficients();
            shown[m_firstSet + kTarAmp + 3] ^= 0x01;   // the stored TarAmp reads back changed
            m_detector->setAnswerData(kGetAllCoef, shown);
        }
    }
    // The sample has to be in the detector before its fieldOn runs, so that a data request
    // answered in this wake-up shows the present gas. With neither gas nor air set, the detector
    // keeps the sample it has.
    if (gasSet || air) {
        const std::vector<uint8_t> types = m_detector->stored(kGetSensStatus);
        const bool coType3 = types.size() > 1 && types[1] == 3;
        const std::vector<uint8_t> coefficients = m_detector->coefficients();
        m_detector->setSample(air ? SimSensorModel::Sample(coefficients, *air, coType3)
                                  : SimSensorModel::Sample(coefficients, gases, coType3, {}));
    }
    // Kept from before the detector runs, so that ignoreUnits can put the old units byte back
    // after a SetSensUnits. The board's lock is free during the call that follows.
    const std::vector<uint8_t> settingsBefore = m_detector->stored(kGetSettings);
    m_detector->fieldOn(tag);

    // What the board adds to the firmware's answers: the units byte, and the faults that
    // follow a coefficient set.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SimDetectorRequest& request : m_detector->requestsSince(m_requestsSeen)) {
        if (request.code == kSetSensUnits && !request.data.empty()) {
            std::vector<uint8_t> settings = m_detector->stored(kGetSettings);
            // The units byte is at index 40, so a shorter settings image is first extended with
            // zeros to 41 bytes.
            if (settings.size() <= kSettingsUnits)
                settings.resize(kSettingsUnits + 1, 0);
            settings[kSettingsUnits] = m_faults.ignoreUnits && settingsBefore.size() > kSettingsUnits
                ? settingsBefore[kSettingsUnits]
                : request.data[0];
            m_detector->setStored(kGetSettings, settings);
        }
        if (request.code == kClearLog && m_logging)
            eraseLog();
        // This works once: the code is forgotten as the gate closes. The present field-on has
        // already passed the gate, so the next one is the first to be held.
        if (m_closeGateAfter != 0 && request.code == m_closeGateAfter) {
            m_closeGateAfter = 0;
            m_gate.set(true);
        }
        // Only the first set after setFaults is remembered; later ones leave m_firstSet alone. The
        // offsets 0, 76 and 132 are where the sets of codes 6, 7 and 8 start in the coefficient
        // image.
        if (request.code >= 6 && request.code <= 8 && !m_setArrived) {
            m_setArrived = true;
            m_firstSet = request.code == 6 ? 0 : request.code == 7 ? 76 : 132;
        }
    }
}

void SimDetectorBoard::closeGateAfter(uint16_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeGateAfter = code;
}

void SimDetectorBoard::fieldOff(SimTag& tag)
{
    bool bootloader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bootloader = m_bootloader;
    }
    // The mode is copied under the lock and the detector called after its release. A running
    // bootloader keeps the event to itself.
    if (!bootloader)
        m_detector->fieldOff(tag);
}

void SimDetectorBoard::beforeRead(SimTag& tag, int firstBlock, int blockCount)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bootloader) {
            // Only a read that starts at block 0 counts as a look; reads of later blocks neither
            // advance an erase nor place an answer.
            if (firstBlock == 0 && blockCount > 0)
                bootloaderLook(tag);
            return;
        }
    }
    m_detector->beforeRead(tag, firstBlock, blockCount);
}

void SimDetectorBoard::afterWrite(SimTag& tag, int block)
{
    // Block 0 triggers the request, so a host must write the other blocks that belong to it first:
    // the high address half, the frame's data or the third version character.
    if (block != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimTag::Block written = tag.readBlock(0);
    if (!m_bootloader) {
        // While the firmware runs, the wake pattern alone is acted on. An erase or read left over
        // from an earlier bootloader run is dropped, so it cannot finish in this one.
        if (std::equal(SimBootloaderPattern::Wake.begin(), SimBootloaderPattern::Wake.end(), written.begin())) {
            m_bootloader = true;
            m_erasing = false;
            m_readPending = false;
            writeBlock0(tag, SimBootloaderPattern::Answer.data());
        }
        return;
    }
    const uint8_t b0 = written[0], b1 = written[1];
    if (std::equal(SimBootloaderPattern::Wake.begin(), SimBootloaderPattern::Wake.end(), written.begin())) {
        writeBlock0(tag, SimBootloaderPattern::Answer.data());
    } else if (b0 == 0xA2 && b1 == 0xB2) {
        const SimTag::Block high = tag.readBlock(1);
        // The address is little-endian and spans two blocks. For page 21 at 10112 = 0x2780, block
        // 0 holds A2 B2 80 27 and block 1 starts with 00 00.
        m_readAddress = uint32_t(written[2]) | uint32_t(written[3]) << 8 | uint32_t(high[0]) << 16 | uint32_t(high[1]) << 24;
        m_readPending = true;
        m_pageRequests.push_back(m_readAddress);
    } else if (b0 == 0xC0 && b1 == 0xD0) {
        // The erase only starts here and bootloaderLook counts it down. At least one look is
        // needed, so eraseLooks of 0 acts like 1, and with 3 the third look finishes it.
        m_erasing = true;
        m_eraseLooksLeft = std::max(1, m_faults.eraseLooks);
    } else if (b0 == 0xB0 && b1 == 0xA0) {
        const std::vector<uint8_t> frame = tag.read(0, kFrameBytes);
        const size_t n = size_t(frame[2]) | size_t(frame[3]) << 8;
        // The CRC covers the four header bytes and the 384 data bytes, so a damaged block number
        // is caught as well as damaged data.
        const bool crcOk = SimDetector::Crc32(frame.data(), 388) == GetU32(frame.data() + 388);
        // Comparing the block's end with the flash size lets the last block that fits in and
        // refuses the one after it, before the copy and the m_frames index below use n.
        if (!crcOk || (n + 1) * FirmwareBlockBytes > ProgramFlashBytes)
            return;   // no acknowledgement: the host sends the block again
        // An empty vector stands for an erased flash, so it gets its full size of 0xFF at the
        // first block after an erase.
        if (m_programFlash.empty())
            m_programFlash.assign(ProgramFlashBytes, 0xFF);
        std::copy_n(frame.begin() + 4, FirmwareBlockBytes, m_programFlash.begin() + long(n * FirmwareBlockBytes));
        ++m_frames[n];
        // The block is already stored and counted at this point. Zeros take the acknowledgement's
        // place, so a host that sends the block again raises its frame count once more.
        if (int(n) == m_faults.lostAckBlock && m_acksLost < m_faults.lostAckTimes) {
            ++m_acksLost;
            const uint8_t lost[4] = {0, 0, 0, 0};
            writeBlock0(tag, lost);
            return;
        }
        const uint8_t ack[4] = {0xB1, 0xA1, frame[2], frame[3]};
        writeBlock0(tag, ack);
    } else if (b0 == 0xE0 && b1 == 0xF0) {
        // The third character comes from block 1, the first two from block 0. They are kept as
        // they are and checked only on leaving.
        const SimTag::Block tail = tag.readBlock(1);
        m_closing = std::string{char(written[2]), char(written[3]), char(tail[0])};
    } else if (b0 == 0x55 && b1 == 0x88) {
        if (m_faults.neverLeave)
            return;
        m_bootloader = false;
        const std::string& v = m_closing;
        // "812" gives major 8 and minor 1 x 10 + 2 = 12, and "805" gives minor 5. With no closed
        // image or with other characters the detector keeps its identity.
        if (v.size() == 3 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            SimDetectorIdentity id = m_detector->identity();
            id.firmwareMajor = uint8_t(v[0] - '0');
            id.firmwareMinor = uint8_t((v[1] - '0') * 10 + (v[2] - '0'));
            m_detector->setIdentity(id);
        }
    } else {
        writeBlock0(tag, SimBootloaderPattern::Answer.data());   // none of its requests
    }
}

// ---- Bootloader ---------------------------------------------------------------------------------

void SimDetectorBoard::writeBlock0(SimTag& tag, const uint8_t* bytes)
{
    SimTag::Block block;
    std::copy_n(bytes, 4, block.begin());
    tag.writeBlock(0, block);
}

// Does the work that is due when the reader looks: the first answer pattern, one step of an erase,
// then a pending read. Each writes block 0, so if several are due in one look the last one is what
// the reader sees.
void SimDetectorBoard::bootloaderLook(SimTag& tag)
{
    if (m_answerDue) {
        m_answerDue = false;
        writeBlock0(tag, SimBootloaderPattern::Answer.data());
    }
    // The counter goes down only while an erase runs, because the left side is tested first.
    // Finishing also resets the frame counts and the closing version, which belonged to the erased
    // program.
    if (m_erasing && --m_eraseLooksLeft <= 0) {
        m_erasing = false;
        m_programFlash.clear();
        std::fill(m_frames.begin(), m_frames.end(), 0);
        m_closing.clear();
        ++m_erases;
        const uint8_t done[4] = {0xC1, 0xD1, 0, 0};
        writeBlock0(tag, done);
    }
    if (!m_readPending)
        return;
    // A read request is served once; another look without a new request leaves the tag as it is.
    m_readPending = false;
    std::vector<uint8_t> page(LogPageBytes, 0xFF);
    for (size_t i = 0; i < LogPageBytes; ++i) {
        const size_t at = size_t(m_readAddress) + i;
        // Flash past the end of m_logFlash has not been written since the erase, so the page keeps
        // its 0xFF there.
        if (at < m_logFlash.size())
            page[i] = m_logFlash[at];
    }
    uint32_t crc = SimDetector::Crc32(page.data(), page.size());
    const int number = m_readAddress < 32 ? -1 : int((m_readAddress - 32) / LogPageBytes);
    if (number == m_faults.corruptPage) {
        if (m_pageServes.size() <= size_t(number))
            m_pageServes.resize(size_t(number) + 1, 0);
        if (m_pageServes[size_t(number)]++ < m_faults.corruptPageTimes)
            crc ^= 0x80u;
    }
    // Indices in the image equal tag byte addresses: the page at 4..483 and its CRC at 484..487.
    // The first four bytes are left out of the write, since block 0 must not change before the
    // rest is in place.
    std::vector<uint8_t> image(488, 0);
    std::copy(page.begin(), page.end(), image.begin() + 4);
    PutU32(image.data() + 484, crc);
    tag.write(4, image.data() + 4, image.size() - 4);
    const uint8_t ready[4] = {SimBootloaderPattern::ReadyMark[0], SimBootloaderPattern::ReadyMark[1], 0, 0};
    writeBlock0(tag, ready);   // the ready mark last
}

// Fills the pages with made-up records whose values follow from a running sequence number, so that
// each can be told from its neighbours. Page count and newest page are clamped to the log area.
std::vector<SimLogRecord> SimDetectorBoard::setLog(int newestPage, int pages, uint32_t firstTime)
{
    std::vector<SimLogRecord> records;
    const int area = LogLastPage - LogFirstPage + 1;
    pages = std::clamp(pages, 0, area);
    newestPage = std::clamp(newestPage, LogFirstPage, LogLastPage);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logFlash.clear();
    // The running log is stopped, so a later GetLogPosition adds no records to this fixed content.
    m_logging = false;
    uint32_t time = firstTime;
    uint32_t sequence = 0;
    // Goes from the oldest page to the newest, wrapping below page 21. With newest page 22 and 4
    // pages, k = 3 gives 19, which plus the area of 526 is 545; then come 546, 21 and 22.
    for (int k = pages - 1; k >= 0; --k) {
        int page = newestPage - k;
        if (page < LogFirstPage)
            page += area;
        uint8_t* bytes = writableLogPage(page);
        for (size_t r = 0; r < LogPageBytes / LogRecordBytes; ++r, ++sequence, time += 60) {
            uint8_t* record = bytes + r * LogRecordBytes;
            std::memset(record, 0, LogRecordBytes);
            // Raw O2 runs from 150 to 249 and starts again, which is 15.0 to 24.9 at a scale of
            // 10.
            const uint16_t o2 = uint16_t(150 + sequence % 100);
            PutU32(record, time);
            PutU16(record + 4, uint16_t(sequence & 0x0F));      // state
            record[6] = uint8_t(20 + sequence % 5);              // air temperature
            PutU32(record + 7, 100000 + sequence);               // pressure
            PutU16(record + 11, o2);
            PutU16(record + 13, uint16_t(sequence % 50));        // CO
            PutU16(record + 15, uint16_t(sequence % 30));        // H2S
            PutU16(record + 17, uint16_t(sequence % 100));       // CH4
            for (int f = 0; f < 3; ++f)
                PutU16(record + 19 + 2 * f, uint16_t(0x0101 + sequence + uint32_t(f)));
            PutU16(record + 25, 370);                            // battery
            records.push_back({page, time, o2});
        }
    }
    SimDetectorState state = m_detector->state();
    state.logPosition = uint32_t(PageAddress(newestPage)) + 100;
    m_detector->setState(state);
    return records;
}

// The pointer holds only until the next call that grows the log area, because resizing may move
// the bytes. New bytes are 0xFF, so pages skipped over read as erased.
uint8_t* SimDetectorBoard::writableLogPage(int page)
{
    const size_t end = PageAddress(page) + LogPageBytes;
    if (m_logFlash.size() < end)
        m_logFlash.resize(end, 0xFF);
    return m_logFlash.data() + PageAddress(page);
}

// ---- Running log --------------------------------------------------------------------------------

SimDetectorBoard::SensorView SimDetectorBoard::sensorView() const
{
    const std::vector<uint8_t> types = m_detector->stored(kGetSensStatus);
    return {m_detector->coefficients(), types.size() > 1 && types[1] == 3};
}

// Works for negative seconds too, as the log's history reaches back before the air was set up. A
// negative gas value leaves that channel to the air. Without breatheCleanAir, an air with seed 0
// is made on first use.
std::array<uint8_t, 32> SimDetectorBoard::airSample(double seconds, const std::array<double, 4>& gas,
                                                    const SensorView& view)
{
    if (!m_air) {
        m_air = std::make_unique<SimCleanAir>(0);
        m_airSince = std::chrono::steady_clock::now();
    }
    SimAirReading reading = m_air->readingAt(seconds, {gas[0], gas[1], gas[2]});
    if (gas[3] >= 0)
        reading.board.ch4 = gas[3];
    return SimSensorModel::Sample(view.coefficients, reading, view.coType3);
}

// Writes one record at the write pointer, moves the pointer on and reports the new position to the
// detector. The returned page is taken first, because the pointer may leave that page.
SimLogRecord SimDetectorBoard::logRecord(uint32_t time, const std::array<uint8_t, 32>& sample)
{
    const SimLogRecord written{m_logPage, time, GetU16(sample.data())};
    uint8_t* const page = writableLogPage(m_logPage);
    // Entering a page erases all of it, so after a wrap the old records behind the pointer do not
    // mix with the new ones.
    if (m_logSlot == 0)
        std::fill_n(page, LogPageBytes, uint8_t(0xFF));
    uint8_t* record = page + size_t(m_logSlot) * LogRecordBytes;
    std::memset(record, 0, LogRecordBytes);
    PutU32(record, time);
    PutU16(record + 4, 0);   // state
    const int temperature = int16_t(GetU16(sample.data() + 26));
    // Hundredths of a degree are rounded to whole degrees, halves away from zero: 2350 gives 24
    // and -250 gives -3. Adding 50 to a negative value would round it the wrong way, as the
    // division cuts toward zero.
    record[6] = uint8_t(int8_t(std::clamp((temperature + (temperature < 0 ? -50 : 50)) / 100, -128, 127)));
    std::copy_n(sample.begin() + 12, 4, record + 7);   // pressure
    for (size_t i = 0; i < 3; ++i)
        std::copy_n(sample.begin() + 2 * long(i), 2, record + 11 + 2 * i);
    const uint32_t ch4 = GetU32(sample.data() + 8);
    // The sample holds CH4 in 32 bits and the record in 16, so larger values stop at 0xFFFF
    // instead of wrapping to small ones.
    PutU16(record + 17, uint16_t(std::min<uint32_t>(ch4, 0xFFFF)));
    std::copy_n(sample.begin() + 16, 6, record + 19);   // the ADC counts
    std::copy_n(sample.begin() + 24, 2, record + 25);   // battery
    // The radio values vary a little with the sequence number: RSSI from -87 down to -91, SNR from
    // 7 down to 5.
    PutU16(record + 27, uint16_t(int16_t(kRecordRssi - m_logSequence % 5)));
    record[29] = uint8_t(int8_t(kRecordSnr - m_logSequence % 3));

    // On to the next slot; the last page has fewer, one of them not the log's.
    const int slots = m_logPage == LogLastPage ? kLastPageSlots : kSlotsPerPage;
    ++m_logSlot;
    // On page 546 the slots run 0, 2, 3 up to 8, which makes eight records; then the pointer wraps
    // to page 21.
    if (m_logPage == LogLastPage && m_logSlot == kLastPageSkippedSlot)
        ++m_logSlot;
    if (m_logSlot >= slots) {
        m_logSlot = 0;
        m_logPage = m_logPage == LogLastPage ? LogFirstPage : m_logPage + 1;
    }
    ++m_logSequence;
    SimDetectorState state = m_detector->state();
    // Points at the slot the next record will take. After slot 14 of page 21 that is slot 0 of
    // page 22, address 10592.
    state.logPosition = uint32_t(PageAddress(m_logPage) + size_t(m_logSlot) * LogRecordBytes);
    m_detector->setState(state);
    return written;
}

void SimDetectorBoard::catchUpLog()
{
    const SimDetectorIdentity id = m_detector->identity();
    // A period of 0 means no logging, and it would also be a division by zero below.
    if (id.logPeriod == 0)
        return;
    const auto period = std::chrono::seconds(id.logPeriod);
    const auto now = std::chrono::steady_clock::now();
    const auto due = (now - m_lastLogAt) / period;
    // A detector left on for days has overwritten its area more than once: the last area's worth.
    constexpr long long area = (LogLastPage - LogFirstPage) * kSlotsPerPage + kLastPageSlots - 1;
    // 525 pages of 15 records and 8 on the last page make 7883, the most the area can hold.
    const long long records = std::min<long long>(due, area);
    // Moves on by whole periods only, so the remainder counts toward the next record: with a
    // period of 10 s and 25 s passed, two records are written and 5 s stay. Periods beyond the cap
    // are passed over as well.
    m_lastLogAt += due * period;
    const double sinceAir = std::chrono::duration<double>(now - m_airSince).count();
    const SensorView view = records > 0 ? sensorView() : SensorView{};
    for (long long k = 0; k < records; ++k) {
        // The newest record gets the detector's present clock. Three records at a period of 10 s
        // lie 20, 10 and 0 s back, and the air is read at the same distances.
        const long long ago = (records - 1 - k) * id.logPeriod;
        logRecord(id.clock - uint32_t(ago), airSample(sinceAir - double(ago), {-1, -1, -1, -1}, view));
    }
}

void SimDetectorBoard::eraseLog()
{
    m_logFlash.clear();
    m_logPage = LogFirstPage;
    m_logSlot = 0;
    // The time starts anew, so periods that passed before the erase produce no records in the
    // empty log.
    m_lastLogAt = std::chrono::steady_clock::now();
}

std::vector<SimLogRecord> SimDetectorBoard::keepEventLog(int records, int bumpAgo)
{
    const SimDetectorIdentity id = m_detector->identity();
    // With a log period of 0 the history is still written, one second apart, so that its records
    // have different times.
    const uint32_t period = std::max<uint32_t>(id.logPeriod, 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logFlash.clear();
    m_logging = true;
    m_logPage = LogFirstPage;
    m_logSlot = 0;
    m_logSequence = 0;
    m_lastLogAt = std::chrono::steady_clock::now();
    const double sinceAir = m_air ? std::chrono::duration<double>(m_lastLogAt - m_airSince).count() : 0.0;

    records = std::max(records, 0);
    // With 290 records and the bump 90 before the newest, the bump starts at index 199 and flows
    // through index 210. A negative bumpAgo puts the start past the last record, so no bump
    // appears.
    const int bumpFirst = bumpAgo < 0 ? records : records - 1 - bumpAgo;
    std::vector<SimLogRecord> written;
    const SensorView view = records > 0 ? sensorView() : SensorView{};
    for (int k = 0; k < records; ++k) {
        // The share of the test gas the sensors show: rising while it flows, falling after.
        double share = 0;
        if (k >= bumpFirst && k < bumpFirst + BumpRecords) {
            // The first bump record is already one period into the gas: with a period of 10 s it
            // shows 1 - exp(-10/15), about 0.49 of the full change.
            share = 1.0 - std::exp(-double((k - bumpFirst + 1) * int(period)) / kSensorTimeConstant);
        } else if (k >= bumpFirst + BumpRecords) {
            // The fall starts from the share reached at the last bump record rather than from 1,
            // so the curve has no jump even when short periods leave the rise incomplete.
            const double reached = 1.0 - std::exp(-double(BumpRecords * int(period)) / kSensorTimeConstant);
            share = reached * std::exp(-double((k - bumpFirst - BumpRecords + 1) * int(period)) / kSensorTimeConstant);
        }
        std::array<double, 4> gas = {-1, -1, -1, -1};   // the air's own
        // Once less than half a percent of the change is left, the record goes back to the air's
        // own reading instead of a fixed concentration.
        if (share > 0.005) {
            // The gas moves from the clean-air value toward the bump gas by the share. CH4 starts
            // at 0, so a share of 0.5 gives 1.1 % vol of the 2.2.
            const std::array<double, 4> air = {SimCleanAir::Concentrations[0], SimCleanAir::Concentrations[1],
                                               SimCleanAir::Concentrations[2], 0.0};
            for (size_t i = 0; i < gas.size(); ++i)
                gas[i] = air[i] + (BumpGas[i] - air[i]) * share;
        }
        const uint32_t ago = uint32_t(records - 1 - k) * period;
        written.push_back(logRecord(id.clock - ago, airSample(sinceAir - double(ago), gas, view)));
    }
    return written;
}

std::vector<uint32_t> SimDetectorBoard::pageRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pageRequests;
}

void SimDetectorBoard::startInBootloader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootloader = true;
    // No wake pattern was written, so there is no tag at hand to answer on; the first look places
    // the pattern.
    m_answerDue = true;
    m_erasing = false;
    m_readPending = false;
    m_programFlash.assign(ProgramFlashBytes, 0xFF);
    m_closing.clear();
}

bool SimDetectorBoard::inBootloader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bootloader;
}

std::vector<uint8_t> SimDetectorBoard::programFlash() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An erased flash is kept as an empty vector, but callers get it at full size with 0xFF in
    // each byte.
    return m_programFlash.empty() ? std::vector<uint8_t>(ProgramFlashBytes, 0xFF) : m_programFlash;
}

int SimDetectorBoard::erases() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_erases;
}

int SimDetectorBoard::framesReceived(int block) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A block number outside the program flash gives 0 rather than an access past the vector.
    return block >= 0 && size_t(block) < m_frames.size() ? m_frames[size_t(block)] : 0;
}

std::string SimDetectorBoard::closingVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closing;
}
