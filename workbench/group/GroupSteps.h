#pragma once
// The steps of the group operations, one row per MV_GROUP_OP code: what a reader's step of a
// run copies from the source's state (as it was when the run was asked for) into the target's,
// and what it then posts to the target's session, or whether it starts the target's procedure
// or page action through the seam instead. The group operations (CGroupOperations::RunGroupStep)
// drive a row: the firmware feature it needs, the settings read first where a part of the block
// is replaced, the copy, the report that goes with the first command, the posts.
//
// A value table; any thread reads it. The posts run on the interface thread, which owns the
// target's session.

#include "link/DetectorState.h"
#include "workbench/base/PageHost.h"

#include <array>
#include <cstddef>

class CNFC_Device;
struct Detector;

// One part of the detector's state that a step copies.
enum class GroupStateBlock { BaseSettings, Coefficients, Settings };

// Copies length bytes of one block at fromOffset into a block at toOffset; onSourceToo: also
// when the target is the source itself (the part is taken from another block), else only into
// the other readers.
struct GROUP_STEP_COPY {
    GroupStateBlock from = GroupStateBlock::Coefficients;
    size_t fromOffset = 0;
    GroupStateBlock to = GroupStateBlock::Coefficients;
    size_t toOffset = 0;
    size_t length = 0;   // 0: the row copies nothing more
    bool onSourceToo = false;
};

struct GROUP_STEP {
    // The target's procedure (seam StartProcedure), its page action (seam StartPageAction),
    // or the commands posted to its session.
    enum class Kind { Procedure, PageAction, Commands };
    // A part of the target's settings block is replaced: the block must be known, and is read
    // first when it is not (before the copy, or after it).
    enum class SettingsRead { None, BeforeCopy, AfterCopy };

    int code = 0;
    // The row of GroupCopy::ScreenPosition serves that copy only; the row of Default any.
    CPageHost::GroupCopy copy = CPageHost::GroupCopy::Default;
    Kind kind = Kind::Commands;
    // The firmware feature the target needs; a target without it is passed over, without a
    // line. -1: none.
    int feature = -1;
    SettingsRead settings = SettingsRead::None;
    std::array<GROUP_STEP_COPY, 2> copied{};
    // The step's first command carries the run's report, and its line names the step.
    bool reported = false;
    // Posts the step's commands for the meant detector (from: the source's state when the run
    // was asked for); null for a step that posts nothing.
    void (*post)(CNFC_Device& target, const Detector& meant, const DetectorState& from) = nullptr;
};

// The row of the code for that copy; null for a code no step is known for.
const GROUP_STEP* FindGroupStep(int code, CPageHost::GroupCopy copy = CPageHost::GroupCopy::Default);

// Copies the row's parts from into to; other: the target is another reader than the source.
void CopyGroupStepParts(const GROUP_STEP& step, const DetectorState& from, DetectorState& to, bool other);
