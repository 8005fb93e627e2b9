#pragma once
// The detector's firmware behind a simulated tag, written from the mailbox protocol as the
// detector implements it. It keeps its own copy of every byte layout and never calls the
// workbench's encoders or decoders, so that a misreading on either side shows as a failing
// test.
//
// Mailbox, detector side:
// - It wakes when the RF field comes on (SimTagFirmware::fieldOn) and looks at the tag: a
//   request image has E1 40 FF 01 in block 0, 'T' at byte 9 and 0 at byte 18 (the answer
//   carries its ready mark there). The frame is the record's text: frame length at 13..16
//   (L + 6), code at 17..18, uint32 1 at 19..22, L bytes at 23, FE at 23 + L; the TLV length
//   (byte 5) must be L + 17 and the payload length (byte 8) L + 13, or the image is ignored.
// - CRC: a firmware of version 99 or later expects the standard CRC-32 of the data in the last
//   four of the L bytes when L > 0. A request whose CRC does not match is ignored (no answer
//   is written, the host's polls find no ready mark), unless the firmware is tolerant (the
//   default): it then takes all L bytes as data, as a host that does not know the version yet
//   sends them.
// - Answer image (this detector's choice for the bytes the host does not read): E1 40 FF 01,
//   03, Y, D1, 01, Y - 4, 'T', 02, "en", the frame length n + 11 (uint32), the code's low byte
//   at 17, the ready mark at 18, uint32 1 at 19..22, status 00 at 23, then n data bytes at 24,
//   the CRC-32 of the data at Y + 3, FE at Y + 7 and zeros to the end of the block; Y = n + 21.
//   The image is written with byte 18 = 0 first and the ready mark last.
// - Answers: GetDeviceInfo (46) from the identity, in the standard or the extended layout;
//   GetData (20) from the sample; set commands echo the code and answer one result byte 1;
//   Reboot (23) puts 1 at byte 24 when its request starts with the guard bytes 5A A5 (else 0),
//   SetDevMode (36) puts 1 there; the switches (34, 35, 37, 66, 67) echo
//   the first request byte there and apply it (34, 35, 37: the byte is the alarm's, beep's or
//   vibration's "off" byte, 1 off and 0 on, which GetDeviceInfo reports back as it is; 67 sets
//   the log period); SetTime (3) sets the clock and the daylight-saving switch.
// - The detector's state (SimDetectorState) is kept field by field: every setting command is
//   parsed into its fields in the layout of the detector's firmware version, and every read
//   command answers from the fields (SimDetectorState.h holds the layouts). SetSerialNumber
//   (64) sets the identity's serial number, SetLogTimeOut (67) the log period of the device
//   information and of the settings block, ClearLogByte (19) the log position, WorkStat (56)
//   the work counters. UART and SPI (115, 116) echo their [n][text]; the MIPEX terminal (9)
//   answers "F" with its 71-byte frame, ZERO2 and CALB with OK, and echoes the rest. Other
//   codes answer no data.
// - Firmware versions: setIdentity(identity.atVersion(n)) gives the detector
//   of version number n; SimFirmware::EdgeVersions lists both sides of every threshold.
//
// Fault switches (SimDetectorFaults) concern the answers: late ready mark, never ready, wrong
// code echo, corrupted CRC, corrupted length byte, missing end mark, wrong result byte.
//
// Threads: the hooks run on the session's I/O thread (fieldOn outside the dock's lock,
// beforeRead inside it); the test thread configures and observes at any time. One mutex guards
// everything; lock order dock, detector, tag. The detector never calls the dock.

#include "sim/SimDetectorState.h"
#include "sim/SimGate.h"
#include "sim/SimTag.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

struct SimDetectorIdentity {
    std::array<uint8_t, 12> deviceId = {0x4D, 0x56, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    uint32_t serialNumber = 1001;
    char hardwareLetter = 'B';
    uint8_t firmwareFlags = 0x01;     // bits 0, 1, 2, 4, 5
    uint8_t firmwareMajor = 2;        // 2.19: version number 119
    uint8_t firmwareMinor = 19;
    uint8_t hardwareMajor = 1;
    uint8_t hardwareMinor = 2;
    bool extendedLayout = false;      // device info with 40 E2 at data 16..17
    uint32_t clock = 1735689600;      // local time taken as UTC, seconds since 1970
    bool autoDst = true;
    uint8_t beepOff = 0;
    uint8_t vibroOff = 0;
    uint8_t alarmOff = 1;
    uint8_t logPeriod = 10;

    uint32_t versionNumber() const
    {
        return firmwareMajor > 1 ? uint32_t(firmwareMajor) * 100 + firmwareMinor - 100 : firmwareMinor;
    }
    // This identity with the version bytes of version number n (1.xx below 100).
    SimDetectorIdentity atVersion(uint32_t n) const
    {
        SimDetectorIdentity id = *this;
        id.firmwareMajor = SimFirmware::MajorOf(n);
        id.firmwareMinor = SimFirmware::MinorOf(n);
        return id;
    }
};

struct SimDetectorFaults {
    int readyAfterPolls = 0;     // late answer: the ready mark appears at this read of block 4 (0, 1: at once)
    double readyAfterMs = 0;     // late answer: ... and not before this much time after the request
    bool neverReady = false;     // the ready mark is never set
    bool wrongCodeEcho = false;  // byte 17 carries another code
    bool corruptCrc = false;     // the answer's CRC does not match its data
    int lengthByte = -1;         // corrupted length: byte 5 carries this value instead of Y
    bool missingEndMark = false; // no FE at Y + 7
    bool wrongResult = false;    // byte 24 of set-with-result and switch answers is wrong
    int answers = 0;             // how many answers from now on the faults spoil; 0 = every one
    int everyNth = 0;            // n > 1: of those, only every n-th answer (a weak tag now and then)
};

struct SimDetectorRequest {
    uint16_t code = 0;
    std::vector<uint8_t> data;
    bool withCrc = false;
    std::vector<uint8_t> image;   // the request image as found, blocks 0 to (L + 24) / 4
};

class SimDetector : public SimTagFirmware {
public:
    static constexpr size_t GroupBlocks = 8;

    explicit SimDetector(const SimDetectorIdentity& identity = {});

    void fieldOn(SimTag& tag) override;
    void beforeRead(SimTag& tag, int firstBlock, int blockCount) override;

    SimDetectorIdentity identity() const;
    void setIdentity(const SimDetectorIdentity& identity);
    void setFaults(const SimDetectorFaults& faults);
    void setCrcTolerant(bool tolerant);
    void setSample(const std::array<uint8_t, 32>& sample);
    // Replaces the data of the answers to one code (a frame-kind answer of the tests).
    void setAnswerData(uint16_t code, const std::vector<uint8_t>& data);

    // What the detector holds, field by field.
    SimDetectorState state() const;
    void setState(const SimDetectorState& state);
    // The same as answer data: the GetAllCoef answer, and what a read command answers now.
    std::vector<uint8_t> coefficients() const;
    std::vector<uint8_t> stored(uint16_t readCode) const;
    // Takes bytes as the setting command of readCode would carry them.
    void setStored(uint16_t readCode, const std::vector<uint8_t>& bytes);

    // Requests taken (in order), answers written, and the requests ignored (bad CRC, malformed).
    // requests() holds the kept history: all of it, unless a limit was set.
    std::vector<SimDetectorRequest> requests() const;
    // How many requests were taken since the detector was made, kept or not.
    size_t requestCount() const;
    // The requests taken after the first `seen` ones, as far as they are still kept; `seen`
    // becomes requestCount(). Costs what the new requests cost, not what the history holds.
    std::vector<SimDetectorRequest> requestsSince(size_t& seen) const;
    // Keeps only the last `limit` requests (0 = every one, the default). A dock that serves the
    // program for hours sets one; tests that read the history leave it unbounded.
    void setRequestHistoryLimit(size_t limit);
    int answersWritten() const;
    int requestsIgnored() const;

    // A closed gate holds every wake-up until it opens (the session's worker then stays busy
    // inside its exchange); waitingAtGate tells whether one is held.
    void setGate(bool closed) { m_gate.set(closed); }
    bool waitingAtGate() const { return m_gate.waiting(); }

    // The detector's own standard CRC-32 (reflected 0xEDB88320, preset and final inversion).
    static uint32_t Crc32(const uint8_t* data, size_t length);
    // The GetDeviceInfo answer data of an identity.
    static std::vector<uint8_t> DeviceInfoData(const SimDetectorIdentity& identity, uint32_t clock);

private:
    using Clock = std::chrono::steady_clock;

    std::vector<uint8_t> respond(uint16_t code, const std::vector<uint8_t>& data);   // lock held
    void writeAnswer(SimTag& tag, uint16_t code, const std::vector<uint8_t>& data);  // lock held
    uint32_t clockNow() const;                                                       // lock held

    mutable std::mutex m_mutex;
    SimGate m_gate;   // passed before m_mutex is taken
    SimDetectorIdentity m_identity;
    Clock::time_point m_clockSetAt;
    SimDetectorFaults m_faults;
    int m_faultyAnswersLeft = 0;
    bool m_crcTolerant = true;
    std::map<uint16_t, std::vector<uint8_t>> m_answerData;
    SimDetectorState m_state;
    std::deque<SimDetectorRequest> m_requests;   // the last ones taken, m_requestLimit at most
    size_t m_requestsTaken = 0;
    size_t m_requestLimit = 0;
    int m_answersWritten = 0;
    int m_ignored = 0;
    // The answer written but not yet marked ready.
    bool m_pending = false;
    bool m_pendingNever = false;
    int m_pendingPolls = 0;
    int m_pendingReadyAfterPolls = 0;
    Clock::time_point m_pendingReadyAt;
};
