#pragma once
// Detector: which detector a piece of work is for. The session makes the values when it takes
// a tag (DetectorWatch.cpp); everybody else only keeps and compares them.
//
// A plain value; any thread.

#include <QString>

#include <cstdint>

// One detector as the session took it: the UID of its tag, the number the session gave it when
// it took that tag (counted up for each tag other than the one served before), and its serial
// number once its device information was read. A value: whoever acts for a detector (a page set,
// a procedure, a group run's reader, a restore) holds the one it was made or started for, and a
// command carries its poster's. Two values name the same detector when their numbers are equal:
// the same tag laid back keeps its number, another one never has it.
struct Detector {
    QString uid;            // "e002...", empty for none
    uint32_t number = 0;    // 0: no detector has been taken yet (a command for "whichever lies there")
    uint32_t serial = 0;    // 0 until read

    bool IsNone() const { return number == 0; }
    bool IsSame(const Detector& other) const { return number == other.number; }
};
