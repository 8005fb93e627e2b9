#pragma once
// Every fixed delay, time-out and try count of the detector link, in one record. The defaults
// are the link's own values; a session copies the record at construction, and tests against
// the simulated dock shrink it. Nothing in the link waits on a bare number.
//
// Milliseconds unless the name says otherwise.

struct DetectorTimings {
    int readTries = 5;                 // tries of one block-group read
    int writeTries = 5;                // tries of one block write
    int retryDelayMs = 1000;           // between such tries
    int answerDelayMs = 45;            // after a reader answer read "with delay", and after field on
    int readerAnswerTimeoutMs = 2000;  // the longest wait for one reader answer
    int fieldOffWaitMs = 300;          // with the RF field off, before it comes on again
    int deviceWaitMs = 400;            // for the detector to process a command
    int clearLogDeviceWaitMs = 20000;  // the same for ClearLogByte (19)
    int reconnectWaitSeconds = 10;     // the reconnect after a firmware update
    int presenceRetryMs = 1000;        // the presence monitor's waits between checks and passes
    int presenceTagChecks = 5;         // tag checks of one presence pass
    int repeatWindowMs = 2000;         // an idle repeat of the last command within this is dropped
    int waitStepMs = 100;              // one step of WaitForCommands
};

// The same record with every wait divided by `divisor` (at least 1 ms each where the default
// is not 0); try counts stay. For tests against the simulator.
inline DetectorTimings ScaledTimings(int divisor, DetectorTimings timings = {})
{
    auto scale = [divisor](int& ms) {
        if (ms > 0)
            ms = ms / divisor > 0 ? ms / divisor : 1;
    };
    scale(timings.retryDelayMs);
    scale(timings.answerDelayMs);
    scale(timings.readerAnswerTimeoutMs);
    scale(timings.fieldOffWaitMs);
    scale(timings.deviceWaitMs);
    scale(timings.clearLogDeviceWaitMs);
    scale(timings.presenceRetryMs);
    scale(timings.repeatWindowMs);
    scale(timings.waitStepMs);
    return timings;
}
