/*
 * Holds the table that turns a group operation code into the work of one reader, and the small
 * functions that post that work. FindGroupStep picks the row, CopyGroupStepParts writes the
 * source's bytes into the target's state, and the row's post function then posts the commands. The
 * copy has to come first: some post functions build their payload from the target's state and
 * would otherwise send its old bytes. Others take the value straight from the source's state.
 * Where a post function touches the target's state itself, it does so under the session's lock and
 * releases that before posting.
 */
#include "workbench/group/GroupSteps.h"

#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "link/PayloadBuilders.h"

#include <QByteArray>

#include <algorithm>

namespace {

using Block = GroupStateBlock;
using Copy = CPageHost::GroupCopy;
using Kind = GROUP_STEP::Kind;
using Read = GROUP_STEP::SettingsRead;
using Coef = DEVICE_COEFFICIENTS;
using Settings = DEVICE_SETTINGS;

// The same range of one block, into the other readers.
constexpr GROUP_STEP_COPY Range(Block block, size_t offset, size_t length)
{
    // One offset serves both sides, and the last field leaves onSourceToo false: on the source
    // itself the part would only be copied onto its own place. A part that changes block or offset
    // needs a GROUP_STEP_COPY written out, as the log period's row does.
    return {block, offset, block, offset, length, false};
}

// ---- What the steps post ------------------------------------------------------------------

void PostCoefO2(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // Only the meant detector is passed, so the coefficients have to lie in the session's state
    // already, where the row's copy has put them. The source's state stays unused and is a
    // parameter because the table's function pointer asks for it.
    target.SendCoefO2(meant);
}

void PostCoefCo(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    target.SendCoefCO(meant);
}

void PostCoefCh4(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    target.SendCH4Coef(meant);
}

void PostCoefH2s(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    target.SendCoefH2S(meant);
}

void PostAccel(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    QByteArray request;
    {
        // The request is built under the lock, so that its bytes come from one consistent state.
        // The inner block ends the lock before PostCommand is called.
        auto lock = target.LockState();
        request = PayloadBuilders::CoefficientSet(target.State(), NfcCmd::SendSensAccel);
    }
    target.PostCommand(meant, NfcCmd::SendSensAccel, request);
}

void PostSensorStatus(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // The status is read back only when SetSensStatus returned true; after a false no second
    // command is posted.
    if (target.SetSensStatus(meant))
        target.PostCommand(meant, NfcCmd::GetSensStatus);
}

void PostGasRange(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // The write goes first and the read of the same ranges after it, so that the answer shows what
    // the detector holds once the new ranges were sent. The read is posted whatever became of the
    // write.
    target.SetGasRange(meant);
    target.PostCommand(meant, NfcCmd::GetGasRange);
}

void PostVoltRange(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    target.SetSensVRange(meant);
    target.PostCommand(meant, NfcCmd::GetVRange);
}

// The detector's answer to the device information is read anew: the command changed it.
void PostDeviceInfoRead(CNFC_Device& target, const Detector& meant)
{
    {
        auto lock = target.LockState();
        // Zero marks the version as not known until the answer to GetDeviceInfo fills it in again.
        // It is set before the command is posted, since clearing it afterwards could wipe out a
        // fresh answer.
        target.State().identity.firmwareVersion = 0;
    }
    target.PostCommand(meant, NfcCmd::GetDeviceInfo);
}

void PostLogPeriod(CNFC_Device& target, const Detector& meant, const DetectorState& from)
{
    // Taken from the source's base settings, the same byte that the table's row copies into the
    // target's settings block, so the value sent and the value stored agree. A period byte of 10
    // becomes a one-byte request holding 10.
    const uint8_t period = from.baseSettings.u8(DEVICE_BASE_SETTINGS::LogTimeout);
    target.PostCommand(meant, NfcCmd::SetLogTimeOut, QByteArray(1, char(period)));
    PostDeviceInfoRead(target, meant);
}

void PostDeviceMode(CNFC_Device& target, const Detector& meant, const DetectorState& from)
{
    // The mode comes directly from the source's state as the run found it; the row copies nothing,
    // so the target's stored mode is not changed here. The request is one byte long.
    target.PostCommand(meant, NfcCmd::SetDevMode, QByteArray(1, char(from.deviceMode)));
}

void PostThresholds(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    target.SetAlarmSignalling(meant);
    target.PostCommand(meant, NfcCmd::GetAlarms);
}

void PostAlarmOff(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // The request is the fixed byte 1 for each target, and nothing is taken from the source. The
    // device information is read again afterwards because the switch changes it.
    target.PostCommand(meant, NfcCmd::SwitchAlarm, QByteArray(1, char(1)));
    PostDeviceInfoRead(target, meant);
}

void PostRefreshInfo(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    {
        // The read flags and the firmware version are reset under one lock, so no other holder of
        // the lock sees one cleared without the other. Clearing the flags is what sets this apart
        // from PostDeviceInfoRead.
        auto lock = target.LockState();
        target.State().ClearReadFlags();
        target.State().identity.firmwareVersion = 0;
    }
    target.PostCommand(meant, NfcCmd::GetDeviceInfo);
}

void PostUnits(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // The units are read from the target's own settings, not from the source's state. On another
    // reader the copy has just put the source's byte there; on the source itself nothing was
    // copied and its present byte is sent. The settings are then read back.
    uint8_t units;
    {
        auto lock = target.LockState();
        units = target.State().settings.u8(Settings::SensorsUnits);
    }
    target.PostCommand(meant, NfcCmd::SetSensUnits, QByteArray(1, char(units)));
    target.PostCommand(meant, NfcCmd::GetSettings);
}

void PostReadAllCoef(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    {
        auto lock = target.LockState();
        // Set before the command is posted, so that the flag already stands when the answer comes
        // in.
        target.State().suppressFollowUps = true;
    }
    target.PostCommand(meant, NfcCmd::GetAllCoef);
}

void PostSettings(CNFC_Device& target, const Detector& meant, const DetectorState&)
{
    // Shared by four rows, which replace between 1 and 8 bytes of the settings block (8 = 6 + 2
    // for the conversion coefficients). The other bytes must stay the target's own, which is why
    // these rows have the settings read before the copy.
    target.SendSettings(meant);
}

// ---- The table ------------------------------------------------------------------------------

constexpr GROUP_STEP_COPY kUnits = Range(Block::Settings, Settings::SensorsUnits, 1);

// Columns: code, copy, kind, feature, settings read, what is copied, reported, what is posted.
const GROUP_STEP kSteps[] = {
    {GOP_CALIBRATE, Copy::Default, Kind::Procedure, -1, Read::None, {}, false, nullptr},
    {GOP_RESET_CALIBRATION, Copy::Default, Kind::Procedure, -1, Read::None, {}, false, nullptr},
    {GOP_FIRMWARE_UPDATE, Copy::Default, Kind::Procedure, -1, Read::None, {}, false, nullptr},
    {GOP_MIPEX_REPEAT, Copy::Default, Kind::PageAction, -1, Read::None, {}, false, nullptr},
    // The procedure checks the units byte that the step has copied.
    {GOP_SET_UNITS_VERIFY, Copy::Default, Kind::Procedure, -1, Read::None, {kUnits}, false, nullptr},
    {GOP_READ_LOG, Copy::Default, Kind::Procedure, -1, Read::None, {}, false, nullptr},
    {GOP_POLLING, Copy::Default, Kind::PageAction, -1, Read::None, {}, false, nullptr},
    // The alarm test runs on one reader only: a run of its kind does nothing.
    {GOP_ALARM_TEST, Copy::Default, Kind::Commands, -1, Read::None, {}, false, nullptr},
    {GOP_SEND_COEF_O2, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::O2Set, 4 * Coef::O2SetCount)}, true, PostCoefO2},
    {GOP_SEND_COEF_CO, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::CoSet, 4 * Coef::GasSetCount)}, true, PostCoefCo},
    // The MIPEX pressure threshold and K1 … K6.
    {GOP_SEND_COEF_CH4, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::MipexPressureThreshold, 28)}, true, PostCoefCh4},
    {GOP_SEND_COEF_H2S, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::H2sSet, 4 * Coef::GasSetCount)}, true, PostCoefH2s},
    {GOP_SEND_ACCEL, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::Accel, 16)}, true, PostAccel},
    // SetSensStatus reads unknown settings itself; reading them here keeps the report on the
    // command that sets the status.
    {GOP_SEND_SENSOR_STATUS, Copy::Default, Kind::Commands, -1, Read::AfterCopy,
     {Range(Block::Coefficients, Coef::SensorTypes, 4)}, true, PostSensorStatus},
    {GOP_SEND_GAS_RANGE, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::RangeOffset(Coef::RangeCh4), 4 * Coef::RangeRecordSize)}, true,
     PostGasRange},
    {GOP_SEND_VOLT_RANGE, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::RangeOffset(Coef::VoltageRange1), 3 * Coef::RangeRecordSize)}, true,
     PostVoltRange},
    // The log period as the source's device information gave it, into every reader's settings.
    {GOP_SET_LOG_PERIOD, Copy::Default, Kind::Commands, -1, Read::None,
     {GROUP_STEP_COPY{Block::BaseSettings, DEVICE_BASE_SETTINGS::LogTimeout, Block::Settings, Settings::LogTimeOut, 1,
                      true}},
     true, PostLogPeriod},
    {GOP_SET_DEVICE_MODE, Copy::Default, Kind::Commands, -1, Read::None, {}, true, PostDeviceMode},
    {GOP_SEND_THRESHOLDS, Copy::Default, Kind::Commands, -1, Read::None,
     {Range(Block::Coefficients, Coef::RangeOffset(Coef::ThresholdsCh4), 4 * Coef::RangeRecordSize)}, true,
     PostThresholds},
    {GOP_ALARM_OFF, Copy::Default, Kind::Commands, -1, Read::None, {}, true, PostAlarmOff},
    {GOP_REFRESH_INFO, Copy::Default, Kind::Commands, -1, Read::None, {}, false, PostRefreshInfo},
    {GOP_SET_UNITS, Copy::Default, Kind::Commands, -1, Read::None, {kUnits}, true, PostUnits},
    {GOP_READ_ALL_COEF, Copy::Default, Kind::Commands, -1, Read::None, {}, false, PostReadAllCoef},
    // The conversion coefficients only: O2Chem (offset 6) describes the target's own sensor.
    {GOP_SEND_SETTINGS_BLOCK, Copy::Default, Kind::Commands, -1, Read::BeforeCopy,
     {Range(Block::Settings, Settings::CoefH2SppmToMg, 6), Range(Block::Settings, Settings::CoefCHEMppmToMg, 2)},
     true, PostSettings},
    // The gas positions, sent only to detectors whose firmware has feature 17.
    {GOP_SEND_SETTINGS_BLOCK, Copy::ScreenPosition, Kind::Commands, 17, Read::BeforeCopy,
     {Range(Block::Settings, Settings::ScreenPosition, 1)}, true, PostSettings},
    {GOP_SET_DECIMALS, Copy::Default, Kind::Commands, 0, Read::BeforeCopy,
     {Range(Block::Settings, Settings::SensorsPrecisions, 1)}, true, PostSettings},
    // The terminal page puts the command in, marks it as the group's and reports its answer.
    {GOP_MIPEX_COMMAND, Copy::Default, Kind::Procedure, -1, Read::None, {}, false, nullptr},
    {GOP_SET_AUTOZERO, Copy::Default, Kind::Commands, 4, Read::BeforeCopy,
     {Range(Block::Settings, Settings::SensorsAutoZero, 1)}, true, PostSettings},
};

// The bytes of the part of the state's block, const as the state is; null when the part does
// not lie inside the block.
template <typename State>
auto BlockBytes(State& state, Block block, size_t offset, size_t length) -> decltype(state.settings.data())
{
    // The return type follows settings.data(), so a const state gives a const pointer, and data()
    // of the other two blocks must give the same type. The end of the part may touch the end of
    // the block: in a block of 16 bytes, offset 12 with length 4 fits, while length 5 gives null.
    switch (block) {
    case Block::BaseSettings:
        return offset + length <= state.baseSettings.size() ? state.baseSettings.data() + offset : nullptr;
    case Block::Coefficients:
        return offset + length <= state.coefficients.size() ? state.coefficients.data() + offset : nullptr;
    case Block::Settings:
        return offset + length <= state.settings.size() ? state.settings.data() + offset : nullptr;
    }
    // Reached only by a value outside the three enumerators; the caller then skips the part.
    return nullptr;
}

}  // namespace

const GROUP_STEP* FindGroupStep(int code, CPageHost::GroupCopy copy)
{
    // The Default row met on the way, kept as the fallback while the search goes on for an exact
    // match.
    const GROUP_STEP* any = nullptr;
    for (const GROUP_STEP& step : kSteps) {
        if (step.code != code)
            continue;
        // An exact match ends the search at once. GOP_SEND_SETTINGS_BLOCK with ScreenPosition
        // passes its Default row first, remembers it, and then returns the later row with feature
        // 17.
        if (step.copy == copy)
            return &step;
        if (step.copy == Copy::Default)
            any = &step;
    }
    // GOP_SET_UNITS asked for with ScreenPosition has no row of its own and gets its Default row
    // here. An unknown code leaves this null, so callers must check.
    return any;
}

void CopyGroupStepParts(const GROUP_STEP& step, const DetectorState& from, DetectorState& to, bool other)
{
    // Takes no lock itself: a caller that passes a session's live state must hold that session's
    // lock.
    for (const GROUP_STEP_COPY& part : step.copied) {
        // On the source itself (other is false) the log period's part is still copied, since it
        // moves from the base settings to the settings block; a plain Range part is skipped.
        // Unused entries of the array have length 0.
        if (part.length == 0 || !(other || part.onSourceToo))
            continue;
        const uint8_t* source = BlockBytes(from, part.from, part.fromOffset, part.length);
        uint8_t* target = BlockBytes(to, part.to, part.toOffset, part.length);
        // A part that does not fit in either block is left out whole, never cut short, and the
        // remaining parts are still copied.
        if (source && target)
            std::copy(source, source + part.length, target);
    }
}
