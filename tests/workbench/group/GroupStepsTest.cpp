// Each group operation's step, byte for byte: a run of the code from the first of two
// simulated readers, whose source holds a known pattern in its coefficients and settings, and
// what came of it against the recorded expectation in golden/<case>.txt: every request each
// detector took (code and data, in order), the seam's calls, each session's blocks afterwards
// (CRC-32 of the base settings, coefficients and settings) and the lines of the information
// window (without their time, the detectors' in the order of their serial numbers).
//
// MIRVANE_WRITE_GOLDEN=1 writes the files anew from what the steps do now instead of
// comparing: only for a change that means to change what a step sends.

#include "tests/workbench/group/FakeGroupOwner.h"

#include "framework/core/Crc32.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetector.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <ostream>

using namespace grouptest;

namespace {

struct StepCase {
    const char* name;
    int code;
    CPageHost::GroupCopy copy = CPageHost::GroupCopy::Default;
    bool targetSettingsUnread = false;   // else the target's settings count as read
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

// The pattern a block of the source holds: no two neighbouring bytes alike, none zero.
template <typename Block>
void FillPattern(Block& block, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        block.setU8(i, uint8_t((i * 7 + 3) % 251 + 1));
}

template <typename Block>
QString Crc(const Block& block)
{
    static const CCrc32 crc;
    return QStringLiteral("%1").arg(crc.Calc(block.data(), block.size()), 8, 16, QLatin1Char('0'));
}

QString Hex(const std::vector<uint8_t>& data)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())).toHex(' '));
}

QString Describe(SimulatedReaders& readers, FakeGroupOwner& owner, const std::vector<size_t>& seen,
                 const CRecordingGroupSeam& seam)
{
    QStringList out;
    for (int i = 0; i < owner.ReaderCount(); ++i) {
        size_t since = seen[size_t(i)];
        for (const SimDetectorRequest& request : readers.detectors[size_t(i)]->requestsSince(since))
            out << QStringLiteral("request %1 %2 [%3]").arg(1001 + i).arg(request.code).arg(Hex(request.data));
    }
    for (const CRecordingGroupSeam::Call& call : seam.calls)
        out << QStringLiteral("seam %1 %2 set %3").arg(call.what).arg(call.code).arg(call.setId);
    for (int i = 0; i < owner.ReaderCount(); ++i) {
        CNFC_Device* session = owner.Session(i);
        auto lock = session->LockState();
        const DetectorState& state = session->State();
        out << QStringLiteral("state %1 base %2 coefficients %3 settings %4 firmware %5 follow-ups %6")
                   .arg(1001 + i)
                   .arg(Crc(state.baseSettings), Crc(state.coefficients), Crc(state.settings))
                   .arg(state.identity.firmwareVersion)
                   .arg(state.suppressFollowUps ? 0 : 1);
    }
    // The detectors' lines come in the order of their answers, which the readers give in
    // either order: sorted by serial number, before the summary and any other line.
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
    static const QRegularExpression detectorLine(QStringLiteral("^ +\\d+ - "));
    QStringList detectorLines;
    QStringList otherLines;
    for (QString line : owner.Lines()) {
        line.remove(time);
        (detectorLine.match(line).hasMatch() ? detectorLines : otherLines) << QStringLiteral("line ") + line;
    }
    detectorLines.sort();
    out << detectorLines << otherLines;
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

class GroupStepsTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(GroupStepsTest, TheStepSendsWhatItAlwaysSent)
{
    const StepCase c = GetParam();
    SimulatedReaders readers(2);
    FakeGroupOwner owner(readers);
    ASSERT_TRUE(owner.BringUp());
    auto seam = std::make_shared<CRecordingGroupSeam>();
    owner.group.SetGroupSeam(seam);
    CNFC_Device* source = owner.Session(0);
    {
        auto lock = source->LockState();
        DetectorState& state = source->State();
        FillPattern(state.coefficients, 0, DEVICE_COEFFICIENTS::CoefficientsRead);
        FillPattern(state.settings, 0, DEVICE_SETTINGS::SettingsRead);
        FillPattern(state.settings, DEVICE_SETTINGS::SettingsRead + 1, DEVICE_SETTINGS::Reserved2);
        state.settings.setU8(DEVICE_SETTINGS::SettingsRead, 1);
        state.baseSettings.setU8(DEVICE_BASE_SETTINGS::LogTimeout, 0x2A);
        state.deviceMode = 3;
    }
    {
        CNFC_Device* target = owner.Session(1);
        auto lock = target->LockState();
        target->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, c.targetSettingsUnread ? 0 : 1);
    }
    std::vector<size_t> seen;
    for (const auto& detector : readers.detectors)
        seen.push_back(detector->requestCount());

    owner.group.RunGroupOperation(c.code, source, c.copy);
    ASSERT_TRUE(owner.AtRest());
    ASSERT_TRUE(PumpEventsFor(20000, false, [&]() { return owner.group.PendingReports().isEmpty(); }));
    const QString got = Describe(readers, owner, seen, *seam);

    QFile file(QStringLiteral(MIRVANE_GROUP_STEPS_GOLDEN) + QLatin1Char('/') + QLatin1String(c.name) +
               QStringLiteral(".txt"));
    if (qEnvironmentVariableIsSet("MIRVANE_WRITE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(got.toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_EQ(got.toStdString(), QString::fromUtf8(file.readAll()).toStdString());
}

using Copy = CPageHost::GroupCopy;

INSTANTIATE_TEST_SUITE_P(
    Codes, GroupStepsTest,
    ::testing::Values(StepCase{"Calibrate", GOP_CALIBRATE}, StepCase{"ResetCalibration", GOP_RESET_CALIBRATION},
                      StepCase{"FirmwareUpdate", GOP_FIRMWARE_UPDATE}, StepCase{"MipexRepeat", GOP_MIPEX_REPEAT},
                      StepCase{"SetUnitsVerify", GOP_SET_UNITS_VERIFY}, StepCase{"ReadLog", GOP_READ_LOG},
                      StepCase{"Polling", GOP_POLLING}, StepCase{"AlarmTest", GOP_ALARM_TEST},
                      StepCase{"SendCoefO2", GOP_SEND_COEF_O2}, StepCase{"SendCoefCo", GOP_SEND_COEF_CO},
                      StepCase{"SendCoefCh4", GOP_SEND_COEF_CH4}, StepCase{"SendCoefH2s", GOP_SEND_COEF_H2S},
                      StepCase{"SendAccel", GOP_SEND_ACCEL}, StepCase{"SendSensorStatus", GOP_SEND_SENSOR_STATUS},
                      StepCase{"SendSensorStatusSettingsUnread", GOP_SEND_SENSOR_STATUS, Copy::Default, true},
                      StepCase{"SendGasRange", GOP_SEND_GAS_RANGE}, StepCase{"SendVoltRange", GOP_SEND_VOLT_RANGE},
                      StepCase{"SetLogPeriod", GOP_SET_LOG_PERIOD}, StepCase{"SetDeviceMode", GOP_SET_DEVICE_MODE},
                      StepCase{"SendThresholds", GOP_SEND_THRESHOLDS}, StepCase{"AlarmOff", GOP_ALARM_OFF},
                      StepCase{"RefreshInfo", GOP_REFRESH_INFO}, StepCase{"SetUnits", GOP_SET_UNITS},
                      StepCase{"ReadAllCoef", GOP_READ_ALL_COEF}, StepCase{"SendSettingsBlock", GOP_SEND_SETTINGS_BLOCK},
                      StepCase{"SendSettingsBlockSettingsUnread", GOP_SEND_SETTINGS_BLOCK, Copy::Default, true},
                      StepCase{"SendScreenPositions", GOP_SEND_SETTINGS_BLOCK, Copy::ScreenPosition},
                      StepCase{"SetDecimals", GOP_SET_DECIMALS},
                      StepCase{"SetDecimalsSettingsUnread", GOP_SET_DECIMALS, Copy::Default, true},
                      StepCase{"MipexCommand", GOP_MIPEX_COMMAND}, StepCase{"SetAutoZero", GOP_SET_AUTOZERO}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
