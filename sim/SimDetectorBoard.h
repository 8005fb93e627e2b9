#pragma once
// The whole simulated detector behind its tag: the running firmware (SimDetector), the
// bootloader that replaces it on request, the flash that the bootloader reads and writes (the
// event log area and the program), and the sensors that make a GetData sample out of gas and
// coefficients. Lay a tag whose firmware is the board; the SimDetector inside answers the
// mailbox while no bootloader runs.
//
// Bootloader, detector side (every request arrives as a write of tag block 0; the bootloader
// looks at the block when the reader writes it, and at the tag when the field comes on or a
// reader reads group 0):
// - Wake pattern B7 1E 0A DE in block 0: the bootloader starts (or, running, answers again)
//   and places its answer pattern B1 0A DE D0 at tag bytes 0..3. Running, it answers anything
//   else written into block 0 that is none of its requests (a host's mailbox request, zeros)
//   with the answer pattern too, and a bootloader that started on its own (startInBootloader)
//   places it at the first look.
// - Read request A2 B2 a0 a1 (a2 a3 in tag bytes 4..5 beforehand): at the next field-on the
//   480 flash bytes at the address go to tag bytes 4..483, their CRC-32 (LE) to 484..487, and
//   the ready mark A5 5A to bytes 0..1 last.
// - Erase request C0 D0 00 00: erases the program flash (to FF); done after a number of group-0
//   reads (SimBoardFaults::eraseLooks), shown as C1 D1 00 00.
// - Block frame B0 A0 n (uint16): tag bytes 0..391 hold the frame; with a matching CRC-32 of
//   bytes 0..387 at 388..391 the 384 bytes go to the program flash at 384 x n, and the
//   acknowledgement B1 A1 n goes to block 0. A bad CRC or a block past the flash gets none.
// - Closing E0 F0 v1 v2 with v3 at tag byte 4 (block 1 written first): the image is closed with
//   the version characters v1 v2 v3.
// - Leave 55 88 00 00: the bootloader ends; after a closed image the firmware restarts with
//   the version v1.v2v3 (major v1, minor v2v3) when the characters are digits.
// The three patterns are this project's own choice; the workbench keeps its own copy.
//
// Event log: pages 21..546 of 480 bytes at flash address 480 x p + 32, erased to FF. setLog
// writes a wrapped log of 32-byte records (the format of firmware 80 and later) ending in a
// newest page, and sets the log position (GetLogPosition) inside it.
// keepEventLog makes the board log as a running detector does: records of the air it breathes
// one log period apart, from the start of the area, each page erased as the writing enters it
// (15 records a page; page 546 takes its first nine slots but slot 1), wrapping from 546 to 21.
// The log position is the address of the next record's slot. Records of the time that passed
// are written when GetLogPosition arrives (the host asks for it before it reads the log), and
// ClearLogByte (19) erases the area. A record: device time, state word 0, air temperature (°C,
// signed byte), pressure (Pa, uint32), O2, CO, H2S and CH4 as the sample shows them, the three
// ADC counts, battery x 100, RSSI (int16, dBm) and SNR (int8, dB) of the last radio packet.
//
// Threads: the hooks run on the session's I/O thread (fieldOn outside the dock's lock,
// beforeRead and afterWrite inside it); tests configure and observe at any time. One mutex
// guards the board; it is never held while the SimDetector's fieldOn runs (its gate may hold
// it). Lock order dock, board, detector, tag.

#include "sim/SimDetector.h"
#include "sim/SimGate.h"
#include "sim/SimSensorModel.h"
#include "sim/SimTag.h"

#include "link/DetectorFlash.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The board's copy of the bootloader patterns.
namespace SimBootloaderPattern {
constexpr std::array<uint8_t, 4> Wake = {0xB7, 0x1E, 0x0A, 0xDE};
constexpr std::array<uint8_t, 4> Answer = {0xB1, 0x0A, 0xDE, 0xD0};
constexpr std::array<uint8_t, 2> ReadyMark = {0xA5, 0x5A};
} // namespace SimBootloaderPattern

struct SimBoardFaults {
    int corruptPage = -1;            // the CRC of this log page is wrong ...
    int corruptPageTimes = 0;        // ... this many times it is served
    int eraseLooks = 1;              // group-0 reads until the erase is done
    int lostAckBlock = -1;           // the acknowledgement of this block is lost ...
    int lostAckTimes = 0;            // ... this many times (the block is still stored)
    bool ignoreUnits = false;        // SetSensUnits (82) changes nothing
    bool refuseDataAfterSet = false; // once a coefficient set (6, 7, 8) arrived, GetData is never answered
    // Once a set arrived, GetAllCoef shows that set's TarAmp changed (from then on, for good:
    // the SimDetector keeps the answer).
    bool corruptReadBackAfterSet = false;
    bool neverLeave = false;         // the bootloader ignores the leave request
    // In the air (breatheCleanAir): a test gas of this concentration on channel i (O2, CO,
    // H2S) in place of the air's; below 0, the air's own.
    std::array<double, 3> testGas = {-1, -1, -1};
};

struct SimLogRecord {
    int page = 0;
    uint32_t time = 0;
    uint16_t o2 = 0;   // raw, x 10
};

class SimDetectorBoard : public SimTagFirmware {
public:
    static constexpr int LogFirstPage = 21;
    static constexpr int LogLastPage = 546;
    static constexpr size_t LogPageBytes = 480;
    static constexpr size_t LogRecordBytes = 32;
    static constexpr size_t ProgramFlashBytes = DetectorFlash::ProgramBytes;
    static constexpr size_t FirmwareBlockBytes = DetectorFlash::BlockBytes;

    explicit SimDetectorBoard(std::shared_ptr<SimDetector> detector);

    // A detector as the program's simulated docks carry it: in clean air (noise seeded by
    // `seed`), keeping its event log, which already holds its last ProgramLogRecords log
    // periods with a bump test ProgramBumpAgo records before the newest.
    static std::shared_ptr<SimDetectorBoard> ProgramDetector(std::shared_ptr<SimDetector> detector, uint32_t seed);
    static constexpr int ProgramLogRecords = 290;
    static constexpr int ProgramBumpAgo = 90;

    void fieldOn(SimTag& tag) override;
    void fieldOff(SimTag& tag) override;
    void beforeRead(SimTag& tag, int firstBlock, int blockCount) override;
    void afterWrite(SimTag& tag, int block) override;

    const std::shared_ptr<SimDetector>& detector() const { return m_detector; }
    // The faults that follow a coefficient set count the sets that arrive from this call on.
    void setFaults(const SimBoardFaults& faults);

    // Sensors: with gas set, every wake-up of the firmware makes the sample from the gas and
    // the coefficient sets (channel 0 O2, 1 CO, 2 H2S).
    void setGas(int channel, const SimGas& gas);
    // Lays the detector in clean air (SimCleanAir, noise seeded by `seed`): its sets get the
    // factory coefficients and its sensor types those of the air's sensors (its settings block
    // then says that the O2 slot's oxygen sensor measures in % vol), and unless gas was set,
    // every wake-up makes the sample from the air as it is then (time counted from this call)
    // and from the coefficients the detector holds.
    void breatheCleanAir(uint32_t seed);
    // In the air: a test gas on channel i (0 O2 %vol, 1 CO ppm, 2 H2S ppm, 3 CH4 %vol) in place
    // of the air's from the next wake-up on; below 0, the air's own again.
    void setTestGas(int channel, double concentration);
    std::array<double, 4> testGas() const;

    // Writes `pages` pages of records, the oldest first, wrapping from page 546 to 21 and
    // ending in newestPage; the others stay erased. The log position lies inside newestPage.
    // Returns the records in the order they were written (oldest first).
    std::vector<SimLogRecord> setLog(int newestPage, int pages, uint32_t firstTime);
    // Starts the running detector's log (see above) with the history of its last `records` log
    // periods, the newest at the detector's clock now, in the air breathed (breatheCleanAir
    // first; without it, clean air seeded 0). Unless bumpAgo is below 0, the history holds one
    // bump test bumpAgo records before the newest: BumpRecords records under BumpGas, the
    // sensors following it within a few log periods, and their return to clean air after it.
    // Returns the history's records, oldest first.
    std::vector<SimLogRecord> keepEventLog(int records, int bumpAgo = -1);
    // The test gas of the bump: O2 %vol, CO ppm, H2S ppm, CH4 %vol.
    static constexpr std::array<double, 4> BumpGas = {18.0, 100.0, 25.0, 2.2};
    static constexpr int BumpRecords = 12;
    // The flash addresses of the read requests, in order.
    std::vector<uint32_t> pageRequests() const;

    // A closed gate holds every field-on of the board, the running firmware's and the
    // bootloader's alike, until it opens (the session's thread then stays inside its exchange,
    // outside the dock's lock); waitingAtGate tells whether one is held.
    void setGate(bool closed) { m_gate.set(closed); }
    void letOnePass() { m_gate.letOnePass(); }
    int gateStops() const { return m_gate.stops(); }
    bool waitingAtGate() const { return m_gate.waiting(); }
    // Closes the gate once the firmware has taken a request of this code (0: never), so that
    // the host's next exchange is held: a procedure stops between two of its commands.
    void closeGateAfter(uint16_t code);

    // The detector is found in its bootloader, its program erased, as an update cut short by a
    // power cut leaves it: the bootloader runs from now on.
    void startInBootloader();
    bool inBootloader() const;
    std::vector<uint8_t> programFlash() const;
    int erases() const;
    int framesReceived(int block) const;   // frames with a good CRC
    std::string closingVersion() const;    // empty until closed

private:
    void bootloaderLook(SimTag& tag);      // lock held
    void writeBlock0(SimTag& tag, const uint8_t* bytes);
    // The running log (lock held): one record of a sample at the write pointer; the records of
    // the log periods that passed; the area erased.
    SimLogRecord logRecord(uint32_t time, const std::array<uint8_t, 32>& sample);
    void catchUpLog();
    void eraseLog();
    // The page's bytes in the log area, which grows to hold it (lock held).
    uint8_t* writableLogPage(int page);
    // What a sample is made of besides the air: the detector's coefficients and whether its
    // CO sensor is of type 3. Read once for a run of samples that nothing changes between.
    struct SensorView {
        std::vector<uint8_t> coefficients;
        bool coType3 = false;
    };
    SensorView sensorView() const;
    std::array<uint8_t, 32> airSample(double seconds, const std::array<double, 4>& gas, const SensorView& view);

    const std::shared_ptr<SimDetector> m_detector;
    mutable std::mutex m_mutex;
    SimGate m_gate;   // passed before the board's lock is taken
    SimBoardFaults m_faults;
    bool m_gasSet = false;
    std::array<SimGas, 3> m_gases{};
    std::unique_ptr<SimCleanAir> m_air;
    double m_testCh4 = -1;   // the CH4 of setTestGas; the others live in m_faults.testGas
    std::chrono::steady_clock::time_point m_airSince;
    size_t m_requestsSeen = 0;
    uint16_t m_closeGateAfter = 0;
    bool m_setArrived = false;
    size_t m_firstSet = 0;   // coefficient image offset of the first set that arrived

    bool m_bootloader = false;
    bool m_answerDue = false;   // started on its own: the answer pattern goes at the next look
    bool m_readPending = false;
    uint32_t m_readAddress = 0;
    std::vector<uint32_t> m_pageRequests;
    std::vector<int> m_pageServes;
    bool m_erasing = false;
    int m_eraseLooksLeft = 0;
    int m_erases = 0;
    // The log area up to the last page written since it was last erased; every byte past its
    // end reads as erased (0xFF). It grows as pages are written, so that a detector whose log
    // fills a few pages holds a few pages, not the whole area.
    std::vector<uint8_t> m_logFlash;
    bool m_logging = false;
    int m_logPage = LogFirstPage;        // the write pointer: page and slot of the next record
    int m_logSlot = 0;
    int m_logSequence = 0;               // records written so far
    std::chrono::steady_clock::time_point m_lastLogAt;
    std::vector<uint8_t> m_programFlash;   // empty while erased: every byte 0xFF
    std::vector<int> m_frames;
    int m_acksLost = 0;
    std::string m_closing;
};
