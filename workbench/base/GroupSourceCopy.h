#pragma once
// GroupSourceCopy: what a group operation gives every reader it reaches, copied from its source
// once, when the technician asks for the run. The run hands its steps out one reader a turn of
// the event loop and may wait on a reader in between; what the technician types or sends on
// the source meanwhile, and what the source's own procedure changes in its records, is not
// what was asked for, so no step reads the source again.
//
// Threads: user-interface thread (a value, copied freely).

#include "link/Procedures.h"

#include <QString>

#include <cstdint>

struct GroupSourceCopy {
    int run = 0;                        // the run's number, once the run has begun
    // The procedures' parameters (codes 0, 1, 2, 5).
    CALIBRATION_PARAMS calibration;     // with its running flag cleared
    uint32_t resetChoice = 0;
    QString firmwarePath;
    bool logForward = true;
    bool logAppend = false;
    // The terminal command of the session (code 25), decoded as it goes out.
    QString terminalText;
    QString terminalEnd;
    uint8_t terminalDestination = 0;
    bool terminalCheck = false;
    // The repeat (code 3): the source page's command text as typed, so that each reader
    // decodes it once itself; absent when the source has no terminal page.
    bool hasRepeatText = false;
    QString repeatText;
};
