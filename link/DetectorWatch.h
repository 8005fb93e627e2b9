#pragma once
// Which detector lies on a dock. A detector is known by the UID of its NFC tag: the session
// serves the detector whose tag it took last, and looks at the tag wherever work needs to know
// whose it is: each attempt of a command once the field is on, before its first block write,
// and again after its wake, before it reads the answer; before every retry of a block write or
// group read; between a procedure's steps; about once a second while a procedure waits or the
// reader rests. This header holds the pure part of that look: what a reader's answer to Get
// System Information says, and what it means for the detector served. The transport sends the
// look (ReaderTransport::LookAtTag); the session applies it (CNFC_Device, DetectorWatch.cpp):
// presence bit, detector number, the state of a new detector.
//
// Pure functions; any thread.

#include "link/Detector.h"
#include "link/SessionMessages.h"

#include <QString>

#include <array>
#include <cstdint>

// What one look at the tag found.
struct TagLook {
    enum Kind : uint8_t {
        Tag,        // a detector's tag (ISO/IEC 15693, manufacturer 02) with its UID
        NoTag,      // the reader answered that no tag lies in the field
        NoAnswer,   // the reader failed, timed out, or answered something that tells nothing of
                    // the tag (an error, a response without the detector's marks)
    };
    Kind kind = NoAnswer;
    QString uid;   // Tag only: "e002...", most significant byte first
};

// A look against the detector the session serves.
enum class TagIdentity : uint8_t {
    Same,      // the detector served lies there
    Other,     // another detector lies there
    First,     // a detector lies there, and the session has served none before it
    None,      // no detector lies there: the reader said so at every look of the presence checks
    Missing,   // the reader said that no tag answered, but not yet at every look that makes it gone
    Unknown,   // the look told nothing: the detector served may or may not be there
};

namespace DetectorWatch {

// The reader's answer (without its report id) to Get System Information.
TagLook LookOfAnswer(const std::array<uint8_t, 64>& answer);
// servedUid empty: no detector has been served yet.
TagIdentity Identify(const TagLook& look, const QString& servedUid);
// What a command meant for the detector served meets: DetectorLifted for None, OtherDetector for
// Other, None for the rest. An unclear look lets the command go on: a block write or group read
// that no tag answers fails its try, and the next try looks again first.
DetectorFault FaultOf(TagIdentity identity);
// The string-table number of the log line that names a fault; 0 for none.
unsigned FaultString(DetectorFault fault);

} // namespace DetectorWatch
