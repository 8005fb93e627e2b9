#include "link/DetectorTimings.h"

#include <gtest/gtest.h>

// Shrunk timings shrink every wait, the reconnect's too (a whole-second wait left at its
// default costs every test that downloads a log or updates the firmware ten seconds), and
// leave the try counts and the waits a caller has switched off as they are.
TEST(DetectorTimingsTest, ScaledTimingsShrinkEveryWaitAndKeepTheTries)
{
    const DetectorTimings real;
    const DetectorTimings scaled = ScaledTimings(20);
    const struct {
        const char* name;
        int DetectorTimings::*field;
    } waits[] = {
        {"retryDelayMs", &DetectorTimings::retryDelayMs},
        {"answerDelayMs", &DetectorTimings::answerDelayMs},
        {"readerAnswerTimeoutMs", &DetectorTimings::readerAnswerTimeoutMs},
        {"fieldOffWaitMs", &DetectorTimings::fieldOffWaitMs},
        {"deviceWaitMs", &DetectorTimings::deviceWaitMs},
        {"clearLogDeviceWaitMs", &DetectorTimings::clearLogDeviceWaitMs},
        {"presenceRetryMs", &DetectorTimings::presenceRetryMs},
        {"bootloaderWakePauseMs", &DetectorTimings::bootloaderWakePauseMs},
        {"bootloaderAnswerTimeoutMs", &DetectorTimings::bootloaderAnswerTimeoutMs},
        {"logDeviceWaitMs", &DetectorTimings::logDeviceWaitMs},
        {"logFieldOffWaitMs", &DetectorTimings::logFieldOffWaitMs},
        {"firmwareAckTimeoutMs", &DetectorTimings::firmwareAckTimeoutMs},
        {"reconnectProbePauseMs", &DetectorTimings::reconnectProbePauseMs},
    };
    for (const auto& wait : waits)
        EXPECT_EQ(scaled.*wait.field, real.*wait.field / 20) << wait.name;
    EXPECT_EQ(scaled.logPostWriteDelayMs, 1) << "a short wait stays a wait";
    EXPECT_DOUBLE_EQ(scaled.reconnectWaitSeconds, real.reconnectWaitSeconds / 20);

    EXPECT_EQ(scaled.readTries, real.readTries);
    EXPECT_EQ(scaled.logPageTries, real.logPageTries);
    EXPECT_EQ(scaled.reconnectRounds, real.reconnectRounds);

    DetectorTimings none;
    none.reconnectWaitSeconds = 0;
    none.answerDelayMs = 0;
    const DetectorTimings stillNone = ScaledTimings(20, none);
    EXPECT_EQ(stillNone.reconnectWaitSeconds, 0.0);
    EXPECT_EQ(stillNone.answerDelayMs, 0);
}
