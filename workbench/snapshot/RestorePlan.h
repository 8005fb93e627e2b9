#pragma once
// The restore of a settings snapshot into a detector, as a plan: the questions asked before
// it, the sub-parts applied in order, and for each the steps that copy snapshot fields into
// the session and the commands posted, then the final steps that the collected marks call
// for. The save page only runs a plan (SavePage.cpp); everything it decides is here, as plain
// functions of their arguments, so that tests read it as tables.
//
// Rules beyond the restore-part table that the plan keeps:
// - Radio block: SetRadio only when the snapshot's radio read mark is set, SetLoraKey only
//   when both key texts are 32 hexadecimal digits, SetLoraOTAA (feature 2) only when the
//   snapshot's OTAA read mark is set. Defaults that were never read are never written over a
//   detector's real radio identity.
// - Outside manufacturer mode, to another detector, the radio block restores the channel and
//   link settings only: the target keeps its device address (its block is read first when
//   its read mark is clear); neither session keys nor the OTAA identity are sent.
// - Measuring ranges and thresholds are converted from the snapshot's channel scale to the
//   scale the target has when the restore ends (none when the same restore sets the sensor
//   types, which brings the snapshot's scale along). The target's scale is that of sensor
//   types the session has read: the page reads them before it plans a restore that holds
//   ranges or thresholds. A snapshot that holds no sensor types (its read mark clear: older
//   files, a save that never read them) tells no scale; its values are written as stored.
// - A snapshot of firmware without the RX settings (feature 2) never held the RX1 and RX2
//   delays, the RX2 frequency and spreading factor and the receive window: a radio restore
//   keeps the target's own (its block read first when its read mark is clear).
//
// Threads: none of its own; plain values.

#include "link/DetectorState.h"
#include "workbench/snapshot/Snapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The marks that collect what the final steps do.
enum RestoreMark : unsigned {
    RM_SETTINGS_SEND = 1,
    RM_SETTINGS_READ = 2,
    RM_DEVICE_INFO = 4,
    RM_COEFFICIENTS = 8,
};

// One step of a plan. Copy steps take the sub-part's fields of the snapshot into the session;
// Post posts `code` with the request the runner makes for it (RestoreRequest, or the session's
// builder for the codes that have one).
enum class RestoreOp : uint8_t {
    Copy,                  // the sub-part's session fields (ranges and thresholds rescaled)
    CopyRadioLink,         // radio: channels, link settings and the device address
    CopyRadioLinkOnly,     // radio: channels and link settings; the target keeps its address
    CopyRadioKeys,         // radio: the two session-key texts
    CopyRadioOtaa,         // radio: the OTAA block
    ScreenPositionMagic,   // settings byte 106 = 0x4E
    ReadRadioIfUnread,     // GetRadio and a wait when the session's radio read mark is clear
    ReadSettingsIfUnread,  // GetSettings and a wait when the session's settings read mark is clear
    UnitsToSnapshot,       // when the units differ: keep the session's, put the snapshot's, send, wait
    UnitsBack,             // put the kept units back; marks settings send and read when they were swapped
    ClearOtaaRead,
    Post,
    Wait,
    ClearFirmwareVersion,
    SuppressFollowUps,
};

struct RESTORE_STEP {
    RestoreOp op = RestoreOp::Post;
    int subPart = 0;
    uint32_t code = 0;   // Post only

    bool operator==(const RESTORE_STEP&) const = default;
};

// Channel scales in the order of the range and threshold records: CH4, CO, H2S, O2.
using RESTORE_SCALES = std::array<float, 4>;
// The scales of a detector whose coefficient block this is (the rule the snapshot texts use).
RESTORE_SCALES ScalesOf(const DEVICE_COEFFICIENTS& coefficients);
// A raw range or threshold value moved from one scale to another: raw × to ÷ from, truncated,
// at most 65535; unchanged when the scales are equal or one is not positive.
uint16_t RescaleRaw(uint16_t raw, float from, float to);

struct RESTORE_PLAN_INPUT {
    QList<int> selected;             // the part ids of the selected rows, in list order
    bool manufacturer = false;
    bool otherDetector = false;      // the snapshot's serial differs from the detector's
    uint32_t targetFirmware = 0;     // the session's version number (features 2 and 17)
    int32_t snapshotFirmware = 0;
    bool radioRead = false;          // the snapshot's radio read mark
    bool otaaRead = false;           // the snapshot's OTAA read mark
    bool keysValid = false;          // both of the snapshot's key texts are 32 hex digits
    bool snapshotRxSettings = true;  // the snapshot's firmware has feature 2 (RX settings)
    bool snapshotTypesKnown = true;  // the snapshot's sensor-types read mark is set
    RESTORE_SCALES snapshotScales{10, 10, 10, 10};
    RESTORE_SCALES targetScales{10, 10, 10, 10};
};

struct RESTORE_PLAN {
    QList<int> subParts;             // applied, in order
    bool cutShort = false;           // a sub-part not allowed for another detector ended the list
    QList<RESTORE_STEP> steps;       // the sub-parts' steps, without the final steps
    unsigned marks = 0;              // the marks the sub-parts set (UnitsBack may add more)
    // The scales the range and threshold records are converted from and to (equal: none).
    RESTORE_SCALES fromScales{10, 10, 10, 10};
    RESTORE_SCALES toScales{10, 10, 10, 10};
    // Ranges or thresholds written as stored: the snapshot holds no sensor types.
    bool writtenAsStored = false;
    // The radio copies keep the target's RX settings (the snapshot's firmware had none).
    bool keepTargetRx = false;
};

// Whether the plan writes measuring ranges or thresholds, whose scale depends on the
// target's sensor types.
bool PlanWritesScaledValues(const RESTORE_PLAN& plan);

RESTORE_PLAN PlanRestore(const RESTORE_PLAN_INPUT& input);
// The final steps for the marks collected (the plan's and those added while it ran).
QList<RESTORE_STEP> RestoreFinalSteps(unsigned marks);

// The questions before a restore: refused (string 270, nothing restored) or the questions
// (string ids, Yes/No) in the order they are asked; the confirmation of the captions follows.
struct RESTORE_QUESTIONS {
    bool refused = false;
    QList<unsigned> questions;
};
RESTORE_QUESTIONS RestoreQuestions(const QList<int>& selected, bool manufacturer, bool otherDetector);

// The snapshot facts the plan needs.
bool IsKeyText(const RADIO_SETTINGS& radio, size_t offset);
RESTORE_PLAN_INPUT PlanInputOf(const DEVICE_SNAPSHOT& snapshot, const DetectorState& target,
                               const QList<int>& selected, bool manufacturer, bool otherDetector);

// The request bytes of a posted command of a sub-part that the session has no builder for;
// nullopt when nothing is to be sent (a serial text that is no unsigned 32-bit number).
std::optional<QByteArray> RestoreRequest(uint32_t code, const DEVICE_SNAPSHOT& snapshot);

// Copies the fields of a copy step from the snapshot into the session's state.
void ApplyRestoreCopy(const RESTORE_STEP& step, const RESTORE_PLAN& plan, const DEVICE_SNAPSHOT& snapshot,
                      DetectorState& target);

// One line per step ("post 45", "copy 14", ...), for logs and tests.
QString RestoreStepText(const RESTORE_STEP& step);
