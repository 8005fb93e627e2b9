/*
 * Turns the chosen restore parts into an ordered list of steps and supplies the functions that
 * carry parts of them out. PlanInputOf reduces snapshot and session to plain facts; PlanRestore
 * expands the parts, picks the scales and has PlanSubPart append steps and marks;
 * RestoreFinalSteps turns the marks into closing commands. While a plan runs, ApplyRestoreCopy
 * moves snapshot fields into the session state and RestoreRequest makes the bytes of some posted
 * commands. Where a sub-part copies, the copy stands before the commands that send it, so the
 * order of steps must be kept.
 */
#include "workbench/snapshot/RestorePlan.h"

#include "framework/core/TextUtils.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

using C = DEVICE_COEFFICIENTS;
using R = RADIO_SETTINGS;
using S = DEVICE_SETTINGS;

constexpr uint8_t kScreenPositionMagic = 0x4E;

// The sub-parts that may reach another detector outside manufacturer mode.
bool UserSubPart(int subPart)
{
    return subPart == RP_LOG_PERIOD || subPart == RP_RADIO || subPart == RP_THRESHOLDS || subPart == RP_UNITS ||
           subPart == RP_VIBRO;
}

// Writes straight into the plan it is given, so that plan must outlive it. Steps keep the order of
// the calls, while marks are OR-ed: several sub-parts that ask for the same closing command get it
// once.
class PlanBuilder {
public:
    explicit PlanBuilder(RESTORE_PLAN& plan) : m_plan(plan) {}
    void op(RestoreOp op, int subPart) { m_plan.steps.append({op, subPart, 0}); }
    void post(int subPart, uint32_t code) { m_plan.steps.append({RestoreOp::Post, subPart, code}); }
    void mark(unsigned marks) { m_plan.marks |= marks; }

private:
    RESTORE_PLAN& m_plan;
};

void PlanRadio(const RESTORE_PLAN_INPUT& in, PlanBuilder& b)
{
    const bool feature2 = IsFeatureSupported(2, in.targetFirmware);
    // Chooses between the two paths below. In manufacturer mode, or when the snapshot belongs to
    // this very detector, the address, keys and OTAA block may be written too.
    const bool identityKept = in.otherDetector && !in.manufacturer;
    bool otaaSent = false;
    if (identityKept) {
        if (in.radioRead) {
            // The next copy leaves the session's address in place and SetRadio then sends it, so
            // the session must hold the target's real address by then.
            b.op(RestoreOp::ReadRadioIfUnread, RP_RADIO);
            b.op(RestoreOp::CopyRadioLinkOnly, RP_RADIO);
            b.post(RP_RADIO, NfcCmd::SetRadio);
        }
    } else {
        if (in.radioRead) {
            // SetRadio carries the RX settings to a target with feature 2: the target's own
            // must be known when the snapshot has none.
            if (feature2 && !in.snapshotRxSettings)
                b.op(RestoreOp::ReadRadioIfUnread, RP_RADIO);
            b.op(RestoreOp::CopyRadioLink, RP_RADIO);
            b.post(RP_RADIO, NfcCmd::SetRadio);
        }
        if (in.keysValid) {
            b.op(RestoreOp::CopyRadioKeys, RP_RADIO);
            b.post(RP_RADIO, NfcCmd::SetLoraKey);
        }
        if (feature2 && in.otaaRead) {
            // The session's builder clears the OTAA read mark and reads the block back.
            b.op(RestoreOp::CopyRadioOtaa, RP_RADIO);
            b.post(RP_RADIO, NfcCmd::SetLoraOTAA);
            otaaSent = true;
        }
    }
    b.post(RP_RADIO, NfcCmd::GetRadio);
    // SetLoraOTAA already brings the block back, so a separate read is added only when it was not
    // sent, for example when the target's identity is kept.
    if (feature2 && !otaaSent) {
        b.op(RestoreOp::ClearOtaaRead, RP_RADIO);
        b.post(RP_RADIO, NfcCmd::GetLoraOTAA);
    }
}

// Changes to the settings block post no settings command here: they set RM_SETTINGS_SEND, and one
// SetSettingsByte in the final steps sends the block however many sub-parts touched it.
void PlanSubPart(int subPart, const RESTORE_PLAN_INPUT& in, PlanBuilder& b)
{
    switch (subPart) {
    case RP_BASE:
        b.op(RestoreOp::Copy, subPart);
        // RestoreRequest makes the bytes of all five commands from the snapshot's base settings.
        for (uint32_t code : {NfcCmd::SwitchBeep, NfcCmd::SwitchVibro, NfcCmd::SwitchAlarm, NfcCmd::SetLogTimeOut,
                              NfcCmd::SetRegVibro})
            b.post(subPart, code);
        b.mark(RM_DEVICE_INFO);
        return;
    case RP_SETTINGS:
        b.op(RestoreOp::Copy, subPart);
        // Must follow the copy, which replaces the whole settings block and would overwrite this
        // byte. A snapshot of firmware 118 gets the step, one of 119 does not.
        if (IsFeatureSupported(17, in.targetFirmware) && in.snapshotFirmware < 119)
            b.op(RestoreOp::ScreenPositionMagic, subPart);
        b.mark(RM_SETTINGS_SEND | RM_SETTINGS_READ);
        return;
    case RP_RADIO:
        PlanRadio(in, b);
        return;
    case RP_SENSOR_STATUS:
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, NfcCmd::SetSensStatus);
        b.post(subPart, NfcCmd::GetSensStatus);
        return;
    case RP_COEF_O2:
    case RP_COEF_CO:
    case RP_COEF_H2S:
    case RP_COEF_MIPEX:
    case RP_ACCEL: {
        // Indexed by distance from RP_COEF_O2, so the five sub-part ids must stay consecutive and
        // in this order, with RP_ACCEL at index 4.
        static constexpr uint32_t kCodes[5] = {NfcCmd::SendCoefO2, NfcCmd::SendCoefCO, NfcCmd::SendCoefH2S,
                                               NfcCmd::SendCH4Coef, NfcCmd::SendSensAccel};
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, kCodes[subPart - RP_COEF_O2]);
        b.mark(RM_COEFFICIENTS);
        return;
    }
    case RP_GAS_RANGE:
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, NfcCmd::SetGasRange);
        b.post(subPart, NfcCmd::GetGasRange);
        return;
    case RP_VOLT_RANGE:
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, NfcCmd::SetSensVRange);
        b.post(subPart, NfcCmd::GetVRange);
        return;
    case RP_CONVERSION:
        b.op(RestoreOp::Copy, subPart);
        b.mark(RM_SETTINGS_SEND | RM_SETTINGS_READ);
        return;
    case RP_THRESHOLDS:
        // The order matters: units can be compared only once the settings are read, the thresholds
        // are sent while the snapshot's units are in force, and the kept units return only after
        // GetAlarms is posted.
        b.op(RestoreOp::ReadSettingsIfUnread, subPart);
        b.op(RestoreOp::UnitsToSnapshot, subPart);
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, NfcCmd::SetAlarmSignalling);
        b.post(subPart, NfcCmd::GetAlarms);
        b.op(RestoreOp::UnitsBack, subPart);
        return;
    case RP_SERIAL:
        // There is no copy step: the bytes come straight from the snapshot's serial text in
        // RestoreRequest.
        b.post(subPart, NfcCmd::SetSerialNumber);
        b.mark(RM_DEVICE_INFO);
        return;
    case RP_LOG_PERIOD:
        b.op(RestoreOp::Copy, subPart);
        // Two values travel by two routes: the log timeout has its own command, while the alarm
        // log timeout is only changed in the settings block and needs the settings send marked
        // below.
        b.post(subPart, NfcCmd::SetLogTimeOut);
        b.mark(RM_SETTINGS_SEND | RM_SETTINGS_READ | RM_DEVICE_INFO);
        return;
    case RP_UNITS:
        b.op(RestoreOp::Copy, subPart);
        b.mark(RM_SETTINGS_SEND | RM_SETTINGS_READ);
        return;
    case RP_VIBRO:
        b.op(RestoreOp::Copy, subPart);
        b.post(subPart, NfcCmd::SetRegVibro);
        b.mark(RM_DEVICE_INFO);
        return;
    default:
        return;
    }
}

// Handles four consecutive records from `first`; index i is also the index of the channel's scale.
// Each record is copied whole and then its two scaled values are overwritten with converted ones,
// so its other bytes stay as the snapshot has them.
void CopyRecords(const DEVICE_SNAPSHOT& s, DetectorState& t, int first, const RESTORE_PLAN& plan)
{
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = C::RangeOffset(first + int(i));
        t.coefficients.write(at, s.coefficients.data() + at, C::RangeRecordSize);
        for (size_t field : {C::RangeFirst, C::RangeSecond}) {
            const uint16_t raw = s.coefficients.u16(at + field);
            t.coefficients.setU16(at + field, RescaleRaw(raw, plan.fromScales[i], plan.toScales[i]));
        }
    }
}

// Source and target use the same offset; the caller must keep offset + length within N.
template <size_t N>
void CopyBytes(const ByteBlock<N>& from, ByteBlock<N>& to, size_t offset, size_t length)
{
    to.write(offset, from.data() + offset, length);
}

}  // namespace

RESTORE_SCALES ScalesOf(const DEVICE_COEFFICIENTS& coefficients)
{
    // GetScale takes a whole session state, so the block is placed in a temporary one. The masks
    // 4, 1, 2, 8 give the record order CH4, CO, H2S, O2.
    DetectorState state;
    state.coefficients = coefficients;
    return {DeviceNames::GetScale(state, 4), DeviceNames::GetScale(state, 1), DeviceNames::GetScale(state, 2),
            DeviceNames::GetScale(state, 8)};
}

uint16_t RescaleRaw(uint16_t raw, float from, float to)
{
    // Written as negated comparisons so that NaN is caught as well; this also keeps zero out of
    // the division.
    if (from == to || !(from > 0) || !(to > 0))
        return raw;
    // Clamped before the cast, because converting a double outside the range of uint16_t is
    // undefined. From scale 100 to 10, raw 255 gives 25.5 and so 25; from 10 to 100, raw 7000
    // gives 70000 and so 65535.
    const double value = std::trunc(double(raw) * double(to) / double(from));
    return uint16_t(std::clamp(value, 0.0, 65535.0));
}

// Works in two passes: the list of sub-parts is completed first, because a sensor-status sub-part
// anywhere in it changes the choice of scales. The steps are built afterwards.
RESTORE_PLAN PlanRestore(const RESTORE_PLAN_INPUT& input)
{
    RESTORE_PLAN plan;
    CUIntArray expanded;
    for (int part : input.selected) {
        expanded.clear();
        ExpandRestorePart(part, input.snapshotFirmware, expanded);
        for (uint32_t p : expanded) {
            // Selected parts may overlap; a sub-part is applied once, at its first place.
            if (plan.subParts.contains(int(p)))
                continue;
            // The first forbidden sub-part ends the whole list, not just its own part, while those
            // before it stay. If the expansion gives thresholds, gas range, units, only the
            // thresholds are restored.
            if (!input.manufacturer && input.otherDetector && !UserSubPart(int(p))) {
                plan.cutShort = true;
                break;
            }
            plan.subParts.append(int(p));
        }
        if (plan.cutShort)
            break;
    }
    // The sensor types of the snapshot bring its scales along; a snapshot without sensor
    // types has no scale to convert from.
    const bool typesToo = plan.subParts.contains(RP_SENSOR_STATUS);
    plan.fromScales = input.snapshotScales;
    // Equal scales make RescaleRaw return its input, which is how "no conversion" is expressed.
    // With sensor types known but not restored, a snapshot scale of 10 and a target scale of 100
    // turn raw 200 into 2000.
    plan.toScales = typesToo || !input.snapshotTypesKnown ? input.snapshotScales : input.targetScales;
    plan.writtenAsStored = !input.snapshotTypesKnown && PlanWritesScaledValues(plan);
    plan.keepTargetRx = !input.snapshotRxSettings;
    PlanBuilder builder(plan);
    for (int p : plan.subParts)
        PlanSubPart(p, input, builder);
    return plan;
}

bool PlanWritesScaledValues(const RESTORE_PLAN& plan)
{
    return plan.subParts.contains(RP_GAS_RANGE) || plan.subParts.contains(RP_THRESHOLDS);
}

QList<RESTORE_STEP> RestoreFinalSteps(unsigned marks)
{
    // The first wait separates the sub-parts' commands from the closing ones, and the one after
    // SetSettingsByte keeps the reads behind the send. Marks 3 give: wait, SetSettingsByte, wait,
    // GetSettings, wait.
    QList<RESTORE_STEP> steps{{RestoreOp::Wait, 0, 0}};
    if (marks & RM_SETTINGS_SEND) {
        steps.append({RestoreOp::Post, 0, NfcCmd::SetSettingsByte});
        steps.append({RestoreOp::Wait, 0, 0});
    }
    if (marks & RM_DEVICE_INFO) {
        steps.append({RestoreOp::ClearFirmwareVersion, 0, 0});
        steps.append({RestoreOp::Post, 0, NfcCmd::GetDeviceInfo});
    }
    if (marks & RM_SETTINGS_READ)
        steps.append({RestoreOp::Post, 0, NfcCmd::GetSettings});
    if (marks & RM_COEFFICIENTS) {
        steps.append({RestoreOp::SuppressFollowUps, 0, 0});
        steps.append({RestoreOp::Post, 0, NfcCmd::GetAllCoef});
    }
    steps.append({RestoreOp::Wait, 0, 0});
    return steps;
}

RESTORE_QUESTIONS RestoreQuestions(const QList<int>& selected, bool manufacturer, bool otherDetector)
{
    RESTORE_QUESTIONS q;
    // Tested over the whole selection before any question is gathered, so the refusal holds
    // wherever RP_ALL_SERVICE stands in the list.
    if (!manufacturer && otherDetector && selected.contains(RP_ALL_SERVICE)) {
        q.refused = true;
        return q;
    }
    // For another detector, question 260 is put once however many parts are selected. For the same
    // detector, only RP_ALL_SERVICE outside manufacturer mode raises a question, 271.
    for (int part : selected) {
        if (otherDetector) {
            if (!q.questions.contains(260u))
                q.questions.append(260u);
        } else if (!manufacturer && part == RP_ALL_SERVICE) {
            q.questions.append(271u);
        }
    }
    return q;
}

bool IsKeyText(const RADIO_SETTINGS& radio, size_t offset)
{
    for (size_t i = 0; i < 32; ++i) {
        // The cast to unsigned char below is needed because isxdigit is undefined for negative
        // values and char may be signed.
        const char c = char(radio.u8(offset + i));
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    // The byte after the 32 digits must end the text, so a longer one is rejected.
    return radio.u8(offset + 32) == 0;
}

RESTORE_PLAN_INPUT PlanInputOf(const DEVICE_SNAPSHOT& snapshot, const DetectorState& target,
                               const QList<int>& selected, bool manufacturer, bool otherDetector)
{
    RESTORE_PLAN_INPUT in;
    in.selected = selected;
    in.manufacturer = manufacturer;
    in.otherDetector = otherDetector;
    in.targetFirmware = target.identity.firmwareVersion;
    in.snapshotFirmware = snapshot.firmwareNumber;
    in.radioRead = snapshot.radio.u8(R::RadioRead) != 0;
    in.otaaRead = snapshot.radio.u8(R::OtaaRead) != 0;
    in.keysValid = IsKeyText(snapshot.radio, R::AppSKey) && IsKeyText(snapshot.radio, R::NwkSKey);
    // A firmware text without a number (-100) names no feature.
    in.snapshotRxSettings = DEVICE_SNAPSHOT::IsFirmwareTextReadable(snapshot.firmware) && snapshot.firmwareNumber > 0 &&
                            IsFeatureSupported(2, uint32_t(snapshot.firmwareNumber));
    // The scales below are computed in either case; this mark tells PlanRestore whether the
    // snapshot's scales mean anything.
    in.snapshotTypesKnown = snapshot.coefficients.u8(C::SensorTypesRead) != 0;
    in.snapshotScales = ScalesOf(snapshot.coefficients);
    in.targetScales = ScalesOf(target.coefficients);
    return in;
}

// Two answers must be kept apart: nullopt means the command is not to be sent, while an empty
// array is returned for codes whose bytes are not made here.
std::optional<QByteArray> RestoreRequest(uint32_t code, const DEVICE_SNAPSHOT& s)
{
    using B = DEVICE_BASE_SETTINGS;
    // The switches take 1 as "off".
    const auto offByte = [&](size_t onByte) { return QByteArray(1, char(s.base.u8(onByte) == 0 ? 1 : 0)); };
    switch (code) {
    // A stored 0 is sent as 1, and a stored value other than 0 as 0.
    case NfcCmd::SwitchBeep: return offByte(B::Beep);
    case NfcCmd::SwitchVibro: return offByte(B::Vibro);
    case NfcCmd::SwitchAlarm: return offByte(B::Alarm);
    case NfcCmd::SetLogTimeOut: return QByteArray(1, char(s.base.u8(B::LogTimeout)));
    case NfcCmd::SetRegVibro: return QByteArray(1, char(s.base.u8(B::VibroPower)));
    case NfcCmd::SendSensAccel:
        return QByteArray(reinterpret_cast<const char*>(s.coefficients.data() + C::Accel), 16);
    case NfcCmd::SetSerialNumber: {
        const QString text = s.serial.trimmed();
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok, 10);
        // The digit test refuses a leading plus sign, which the number parser may accept. The
        // limit keeps the value within four bytes: 4294967295 passes, 4294967296 does not.
        if (!ok || text.isEmpty() || !text.front().isDigit() || value > 0xFFFFFFFFull)
            return std::nullopt;
        // Lowest byte first: serial 1000 becomes E8 03 00 00.
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    default:
        return QByteArray();
    }
}

// Changes memory only. Steps that post, wait, read or swap units leave the state untouched here,
// so the caller must carry them out itself. The second switch is reached for RestoreOp::Copy
// alone.
void ApplyRestoreCopy(const RESTORE_STEP& step, const RESTORE_PLAN& plan, const DEVICE_SNAPSHOT& s, DetectorState& t)
{
    using B = DEVICE_BASE_SETTINGS;
    switch (step.op) {
    case RestoreOp::CopyRadioLink:
    case RestoreOp::CopyRadioLinkOnly: {
        // Taken before the copies below, which overwrite the address and RX fields that may have
        // to be put back.
        const RADIO_SETTINGS kept = t.radio;
        CopyBytes(s.radio, t.radio, R::Channels, R::Otaa - R::Channels);   // channels, delays, reserved
        // Stops short of RadioRead, so the session keeps its own read mark.
        CopyBytes(s.radio, t.radio, R::Address, R::RadioRead - R::Address);
        if (step.op == RestoreOp::CopyRadioLinkOnly)
            CopyBytes(kept, t.radio, R::Address, 4);
        if (plan.keepTargetRx)
            CopyBytes(kept, t.radio, R::Rx1Delay, R::Reserved1 - R::Rx1Delay);
        return;
    }
    case RestoreOp::CopyRadioKeys:
        // One copy takes both key texts, which relies on the second following the first directly.
        CopyBytes(s.radio, t.radio, R::AppSKey, 2 * R::KeyTextLength);
        return;
    case RestoreOp::CopyRadioOtaa:
        CopyBytes(s.radio, t.radio, R::Otaa, R::OtaaSize);
        return;
    case RestoreOp::ScreenPositionMagic:
        t.settings.setU8(S::ScreenPosition, kScreenPositionMagic);
        return;
    case RestoreOp::Copy:
        break;
    default:
        return;
    }
    switch (step.subPart) {
    case RP_BASE:
        // The snapshot's base settings hold this value, but the session keeps it in the settings
        // block, so it crosses from one block to the other.
        t.settings.setU8(S::LogTimeOut, s.base.u8(B::LogTimeout));
        CopyBytes(s.base, t.baseSettings, B::Beep, 5);
        return;
    case RP_SETTINGS:
        t.settings = s.settings;
        return;
    case RP_SENSOR_STATUS:
        CopyBytes(s.coefficients, t.coefficients, C::SensorTypes, 4);
        return;
    // The sections adjoin without gaps: O2 takes bytes 0 to 75, CO 76 to 131, H2S 132 to 187, the
    // accelerometer 188 to 203 and RP_COEF_MIPEX 204 to 231. A wrong length would overwrite a
    // neighbour.
    case RP_COEF_O2: CopyBytes(s.coefficients, t.coefficients, 0, 76); return;
    case RP_COEF_CO: CopyBytes(s.coefficients, t.coefficients, 76, 56); return;
    case RP_COEF_H2S: CopyBytes(s.coefficients, t.coefficients, 132, 56); return;
    case RP_COEF_MIPEX: CopyBytes(s.coefficients, t.coefficients, 204, 28); return;
    case RP_ACCEL: CopyBytes(s.coefficients, t.coefficients, 188, 16); return;
    case RP_GAS_RANGE: CopyRecords(s, t, C::RangeCh4, plan); return;
    // Voltage records are copied as they are; only gas ranges and thresholds depend on a channel
    // scale.
    case RP_VOLT_RANGE: CopyBytes(s.coefficients, t.coefficients, C::RangeOffset(C::VoltageRange1), 3 * C::RangeRecordSize); return;
    case RP_CONVERSION: CopyBytes(s.settings, t.settings, 0, 41); return;
    case RP_THRESHOLDS: CopyRecords(s, t, C::ThresholdsCh4, plan); return;
    case RP_LOG_PERIOD:
        t.settings.setU8(S::LogTimeOut, s.base.u8(B::LogTimeout));
        t.settings.setU8(S::LogAlarmTimeOut, s.settings.u8(S::LogAlarmTimeOut));
        return;
    case RP_UNITS:
        t.settings.setU8(S::SensorsUnits, s.settings.u8(S::SensorsUnits));
        return;
    case RP_VIBRO:
        t.baseSettings.setU8(B::VibroPower, s.base.u8(B::VibroPower));
        return;
    default:
        return;
    }
}

QString RestoreStepText(const RESTORE_STEP& step)
{
    // Indexed by the enum's value, so the names must match RestoreOp in order and number; a new
    // operation needs its name at the same position.
    static const char* const kNames[] = {"copy", "copy radio link", "copy radio link only", "copy radio keys",
                                         "copy radio otaa", "screen position 4E", "read radio if unread",
                                         "read settings if unread", "units to snapshot", "units back",
                                         "clear otaa read", "post", "wait", "clear firmware version",
                                         "suppress follow-ups"};
    const QString name = QString::fromLatin1(kNames[size_t(step.op)]);
    switch (step.op) {
    case RestoreOp::Post: return name + QLatin1Char(' ') + QString::number(step.code);
    case RestoreOp::Copy: return name + QLatin1Char(' ') + QString::number(step.subPart);
    default: return name;
    }
}
