#pragma once
// Every fixed delay, time-out and try count of the detector link, in one record. The defaults
// are the link's own values; a session copies the record at construction, and tests against
// the simulated dock shrink it. Nothing in the link waits on a bare number.
//
// Milliseconds unless the name says otherwise.

#include <algorithm>

struct DetectorTimings {
    int readTries = 5;                 // tries of one block-group read
    int writeTries = 5;                // tries of one block write
    int retryDelayMs = 1000;           // between such tries
    int answerDelayMs = 45;            // after a reader answer read "with delay", and after field on
    int readerAnswerTimeoutMs = 2000;  // the longest wait for one reader answer
    int fieldOffWaitMs = 300;          // with the RF field off, before it comes on again
    int deviceWaitMs = 400;            // for the detector to process a command
    int clearLogDeviceWaitMs = 20000;  // the same for ClearLogByte (19)
    double reconnectWaitSeconds = 10;  // the reconnect after a firmware update or a log download
    int presenceRetryMs = 1000;        // the presence monitor's waits between checks and passes
    int presenceTagChecks = 5;         // tag checks of one presence pass
    int repeatWindowMs = 2000;         // an idle repeat of the last command within this is dropped
    int waitStepMs = 100;              // one step of WaitForCommands
    int watchIntervalMs = 1000;        // between looks at the tag while the reader rests or a
                                       // procedure waits; 0 = no looks

    // The long procedures. The log download and the firmware update set the link's tries and
    // delays to their own values for their run (the *PostWriteDelayMs values go into the
    // answer delay, the post-write delay of the bootloader steps) and restore them.
    int procedureAttempts = 10;        // attempts per command during a calibration
    int calibrationRounds = 10;        // measure-and-correct rounds before a calibration gives up
    int alarmTestWaitMs = 10000;       // the shifted offset stays this long
    int bootloaderWakeRounds = 100;
    int bootloaderWakePauseMs = 2000;  // after the wake pattern was written, before the look
    int bootloaderRetryPauseMs = 100;  // after a wake write that was not reported done
    int bootloaderAnswerTimeoutMs = 5000;
    int logPageTries = 24;
    int logPostWriteDelayMs = 6;
    int logDeviceWaitMs = 450;
    int logFieldOffWaitMs = 300;       // the field-off wait before the bootloader fetches a page
    int firmwareRetryDelayMs = 1;
    int firmwarePostWriteDelayMs = 5;
    int firmwareErasePostWriteDelayMs = 2;
    int firmwareBootloaderRounds = 1000;
    int firmwareEraseRounds = 1000;
    int firmwarePollPauseMs = 100;     // between the looks for the answer pattern and erase done
    int firmwareBlockRounds = 50;
    int firmwareBlockWriteTries = 50;  // the write tries of one tag block of a frame
    int firmwareAckWaitMs = 80;
    int firmwareAckReads = 2;
    int firmwareAckTimeoutMs = 1000;
    int firmwareAckRereadMs = 1000;
    int reconnectRounds = 3;
    int reconnectProbeTries = 3;
    int reconnectProbePauseMs = 1000;
};

// The same record with every wait divided by `divisor` (at least 1 ms each where the default
// is not 0); try counts stay. For tests against the simulator.
inline DetectorTimings ScaledTimings(int divisor, DetectorTimings timings = {})
{
    auto scale = [divisor](int& ms) {
        if (ms > 0)
            ms = ms / divisor > 0 ? ms / divisor : 1;
    };
    if (timings.reconnectWaitSeconds > 0)
        timings.reconnectWaitSeconds = std::max(timings.reconnectWaitSeconds / divisor, 0.001);
    scale(timings.retryDelayMs);
    scale(timings.answerDelayMs);
    scale(timings.readerAnswerTimeoutMs);
    scale(timings.fieldOffWaitMs);
    scale(timings.deviceWaitMs);
    scale(timings.clearLogDeviceWaitMs);
    scale(timings.presenceRetryMs);
    scale(timings.repeatWindowMs);
    scale(timings.waitStepMs);
    scale(timings.watchIntervalMs);
    scale(timings.alarmTestWaitMs);
    scale(timings.bootloaderWakePauseMs);
    scale(timings.bootloaderRetryPauseMs);
    scale(timings.bootloaderAnswerTimeoutMs);
    scale(timings.logPostWriteDelayMs);
    scale(timings.logDeviceWaitMs);
    scale(timings.logFieldOffWaitMs);
    scale(timings.firmwarePostWriteDelayMs);
    scale(timings.firmwareErasePostWriteDelayMs);
    scale(timings.firmwarePollPauseMs);
    scale(timings.firmwareAckWaitMs);
    scale(timings.firmwareAckTimeoutMs);
    scale(timings.firmwareAckRereadMs);
    scale(timings.reconnectProbePauseMs);
    return timings;
}

// The same record for the simulated dock station's detectors: their bootloader has a log page
// in the tag as soon as the field comes on, so a page read needs none of the waits for the
// flash (a download of the whole area then takes seconds, not minutes); every other wait
// stays as given.
inline DetectorTimings SimulatedBootloaderTimings(DetectorTimings timings = {})
{
    timings.logFieldOffWaitMs = 0;
    timings.logDeviceWaitMs = 0;
    return timings;
}
