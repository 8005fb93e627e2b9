// The group operations without a window, against simulated docks: a run handed out to several
// readers, a reader whose detector changed since the run was asked for, a reader that fails,
// and a stop and a closing at each point of a run.

#include "tests/workbench/group/FakeGroupOwner.h"

#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetector.h"
#include "sim/SimDockStation.h"
#include "workbench/base/MirvaneBaseDlg.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>
#include <ostream>

using namespace grouptest;

namespace {

const QString kDone = LoadStr(160);     // "Выполнено"
const QString kFailed = LoadStr(140);   // "Ошибка"

// The line of the detector with that serial number; empty when there is none, and when there
// are more than one (the test then fails on it).
QString LineOf(const QStringList& lines, uint32_t serial)
{
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d    %1 - ").arg(serial));
    QStringList found;
    for (const QString& text : lines) {
        if (line.match(text).hasMatch())
            found.append(text);
    }
    return found.size() == 1 ? found.first() : QString();
}

// A run's summary line: the time, four blanks and the text, with no serial number.
bool IsSummary(const QString& line, const QString& text)
{
    return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d    %1$").arg(QRegularExpression::escape(text)))
        .match(line)
        .hasMatch();
}

TEST(GroupRunTest, ARunReachesEveryPresentReaderOneReaderATurnWithALineEachAndTheSummaryLast)
{
    SimulatedReaders readers(4);
    FakeGroupOwner owner(readers);
    ASSERT_TRUE(owner.BringUp());
    // The third detector is lifted before the run: its reader is passed over without a line.
    readers.docks[2]->lift();
    ASSERT_TRUE(PumpEventsFor(20000, false, [&]() {
        return (owner.Session(2)->GetState() & CNFC_Device::StateTagPresent) == 0 && PendingMessages() == 0;
    }));
    CNFC_Device* source = owner.Session(0);
    {
        auto lock = source->LockState();
        source->State().coefficients.setF32(DEVICE_COEFFICIENTS::CoSet + 4, 2.5f);
    }

    owner.group.RunGroupOperation(GOP_SEND_COEF_CO, source);
    // Only the first reader's step is handed out within the call; the run holds a wait of the
    // owner's until its last step, so that no set of its list is deleted under it.
    ASSERT_TRUE(owner.group.GroupStepsPending());
    ASSERT_EQ(owner.group.PendingReports().size(), 1);
    EXPECT_EQ(owner.group.PendingReports()[0].awaited, 1);
    EXPECT_TRUE(owner.group.PendingReports()[0].open);
    EXPECT_EQ(owner.waitDepth, 1);

    ASSERT_TRUE(owner.AtRest());
    EXPECT_EQ(owner.waitDepth, 0);
    EXPECT_TRUE(owner.group.PendingReports().isEmpty());
    const QStringList lines = owner.Lines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QString name = CGroupOperations::GroupStepName(GOP_SEND_COEF_CO, source);
    for (uint32_t serial : {1001u, 1002u, 1004u})
        EXPECT_TRUE(LineOf(lines, serial).endsWith(QStringLiteral(" - %1 - %2").arg(name, kDone))) << serial;
    EXPECT_TRUE(LineOf(lines, 1003).isEmpty());
    EXPECT_TRUE(IsSummary(lines.last(), QStringLiteral("%1 - %2").arg(name, kDone))) << lines.last().toStdString();
    EXPECT_TRUE(owner.GroupInfo()->isVisible());

    // Every other detector holds the source's set; the lifted one was sent nothing.
    for (int i : {1, 3}) {
        const std::vector<uint8_t> image = readers.detectors[size_t(i)]->coefficients();
        float value;
        std::memcpy(&value, image.data() + DEVICE_COEFFICIENTS::CoSet + 4, 4);
        EXPECT_EQ(value, 2.5f) << i;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readers.CountReceived(i, NfcCmd::SendCoefCO), i == 2 ? 0 : 1) << i;
}

// A detector laid on the third dock in place of the one there when the run was asked for:
// the run never sends it anything, and the third reader's line says why and fails, as does
// the summary. Either the owner has heard of the new detector before the run comes to it
// (the run then skips the reader), or it has not (the step is posted for the detector asked
// for, which the session does not find). Not heard, the session meets the new detector with
// the step's command, or, where it watches its resting reader, its watch may find it first,
// while the run waits for the second reader: the step then meets a session that knows nothing
// of the detector asked for (its settings unread) and its settings read fails for the same
// reason; the line is the same.
struct SwapCase {
    const char* name;
    bool heard;
    bool watched;
};

void PrintTo(const SwapCase& c, std::ostream* out)
{
    *out << c.name;
}

class DetectorSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(DetectorSwapTest, TheNewDetectorGetsNothingAndTheLineOfTheOneAskedForSaysWhy)
{
    const SwapCase c = GetParam();
    SimulatedReaders readers(3);
    DetectorTimings timings = GroupTestTimings();
    if (!c.watched)
        timings.watchIntervalMs = 0;
    FakeGroupOwner owner(readers, timings);
    ASSERT_TRUE(owner.BringUp());
    CNFC_Device* source = owner.Session(0);
    for (int i = 0; i < 3; ++i) {
        CNFC_Device* session = owner.Session(i);
        auto lock = session->LockState();
        session->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, i == 1 ? 0 : 1);
    }
    {
        auto lock = source->LockState();
        source->State().settings.setU16(DEVICE_SETTINGS::CoefCOppmToMg, 7);
    }
    SimDetectorIdentity identity;
    identity.serialNumber = 2002;
    auto other = std::make_shared<SimDetector>(identity);
    auto tag = std::make_shared<SimTag>(SimTag::MakeUid(9002));
    tag->setFirmware(other);
    if (!c.heard)
        owner.deafTo.push_back(owner.Reader(2).id);
    const Detector asked = owner.Reader(2).detector;
    // While the run waits for the second reader's settings, the third detector is swapped.
    bool swapped = false;
    owner.onWait = [&](CNFC_Device* session) {
        if (swapped || session != owner.Session(1))
            return;
        swapped = true;
        readers.docks[2]->lift();
        readers.docks[2]->lay(tag);
        if (c.heard) {
            ASSERT_TRUE(PumpEventsFor(20000, false, [&]() { return !owner.Reader(2).detector.IsSame(asked); }));
        } else if (c.watched) {
            // The third session's watch has found the new detector; its owner has not heard.
            ASSERT_TRUE(PumpEventsFor(20000, false, [&]() { return !owner.Session(2)->GetDetector().IsSame(asked); }));
        }
    };

    owner.group.RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, source);
    ASSERT_TRUE(owner.AtRest());
    ASSERT_TRUE(PumpEventsFor(20000, false, [&]() { return owner.group.PendingReports().isEmpty(); }));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(owner.waitDepth, 0);

    for (const SimDetectorRequest& request : other->requests())
        EXPECT_NE(request.code, NfcCmd::SetSettingsByte);
    EXPECT_EQ(readers.CountReceived(1, NfcCmd::SetSettingsByte), 1);
    const QStringList lines = owner.Lines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QString name = LoadStr(216);
    EXPECT_TRUE(LineOf(lines, 1001).endsWith(QStringLiteral(" - %1 - %2").arg(name, kDone)));
    EXPECT_TRUE(LineOf(lines, 1002).endsWith(QStringLiteral(" - %1 - %2").arg(name, kDone)));
    EXPECT_TRUE(LineOf(lines, 1003).endsWith(
        QStringLiteral(" - %1 - %2 - %3").arg(name, DetectorFaultText(DetectorFault::OtherDetector), kFailed)))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(IsSummary(lines.last(), QStringLiteral("%1 - %2").arg(name, kFailed))) << lines.last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Swaps, DetectorSwapTest,
                         ::testing::Values(SwapCase{"HeardBeforeItsTurn", true, true}, SwapCase{"NotHeardYet", false, false},
                                           SwapCase{"NotHeardYetButWatched", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One of three readers fails its command: its line says "Ошибка", the others' "Выполнено",
// and the run's summary comes after the last answer and says "Ошибка".
struct FailureCase {
    const char* name;
    enum { SilentReader, SpoiltAnswers } how;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReaderFailureTest, ItsLineAndTheSummarySayError)
{
    const FailureCase c = GetParam();
    SimulatedReaders readers(3);
    FakeGroupOwner owner(readers);
    ASSERT_TRUE(owner.BringUp());
    if (c.how == FailureCase::SilentReader) {
        SimDockFaults silent;
        silent.silentReader = true;
        readers.docks[1]->setFaults(silent);
    } else {
        SimDetectorFaults spoilt;
        spoilt.wrongCodeEcho = true;
        readers.detectors[1]->setFaults(spoilt);
    }

    CNFC_Device* source = owner.Session(0);
    owner.group.RunGroupOperation(GOP_SEND_COEF_H2S, source);
    ASSERT_TRUE(owner.AtRest(60000));
    ASSERT_TRUE(PumpEventsFor(20000, false, [&]() { return owner.group.PendingReports().isEmpty(); }));
    const QStringList lines = owner.Lines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QString name = CGroupOperations::GroupStepName(GOP_SEND_COEF_H2S, source);
    EXPECT_TRUE(LineOf(lines, 1001).endsWith(QStringLiteral(" - %1 - %2").arg(name, kDone)));
    EXPECT_TRUE(LineOf(lines, 1002).endsWith(kFailed)) << lines.join('\n').toStdString();
    EXPECT_TRUE(LineOf(lines, 1003).endsWith(QStringLiteral(" - %1 - %2").arg(name, kDone)));
    EXPECT_TRUE(IsSummary(lines.last(), QStringLiteral("%1 - %2").arg(name, kFailed))) << lines.last().toStdString();
    EXPECT_EQ(owner.waitDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReaderFailureTest,
                         ::testing::Values(FailureCase{"SilentReader", FailureCase::SilentReader},
                                           FailureCase{"SpoiltAnswers", FailureCase::SpoiltAnswers}),
                         [](const auto& info) { return std::string(info.param.name); });

// The recording seam, with a hook after each page action it starts (which then runs).
class HookedSeam : public CRecordingGroupSeam {
public:
    bool StartPageAction(int code, CNFC_Device* source, const GroupSourceCopy& given, MV_WND_ARRAY& target) override
    {
        const bool started = CRecordingGroupSeam::StartPageAction(code, source, given, target);
        ++starts;
        if (onStart)
            onStart(starts);
        return started;
    }
    int starts = 0;
    std::function<void(int)> onStart;
};

// A polling for four readers, stopped from the first reader's page while the run starts the
// at-th reader's polling. Before two readers poll, the stop is the first reader's alone and the
// run goes on; from then on it asks whether all stop: "Да" stops every reader that polls and
// the run starts no more, "Нет" stops the first reader's alone.
struct StopCase {
    const char* name;
    int at;
    int answer;
    bool asked;
    int starts;
    bool polling[4];   // each reader's polling once the run is over
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopDuringRunTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringRunTest, TheStopEndsWhatItsAnswerChooses)
{
    const StopCase c = GetParam();
    SimulatedReaders readers(4);
    FakeGroupOwner owner(readers);
    ASSERT_TRUE(owner.BringUp());
    auto seam = std::make_shared<HookedSeam>();
    owner.group.SetGroupSeam(seam);
    seam->onStart = [&](int started) {
        if (started != c.at)
            return;
        owner.questions.answers.push_back(c.answer);
        owner.group.StopOperation(owner.Session(0), GOP_POLLING, FALSE);
    };

    owner.group.RunGroupOperation(GOP_POLLING, owner.Session(0));
    ASSERT_TRUE(owner.AtRest());
    EXPECT_EQ(seam->starts, c.starts);
    EXPECT_EQ(owner.questions.asked.size(), c.asked ? 1 : 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seam->IsPageActionRunning(GOP_POLLING, owner.Reader(i)), c.polling[i]) << i;
    EXPECT_EQ(owner.waitDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Points, StopDuringRunTest,
    ::testing::Values(StopCase{"InTheFirstStart", 1, IDYES, false, 4, {false, true, true, true}},
                      StopCase{"InTheSecondStart", 2, IDYES, false, 4, {false, true, true, true}},
                      StopCase{"InTheThirdStartForAll", 3, IDYES, true, 3, {false, false, false, false}},
                      StopCase{"InTheThirdStartForItsOwn", 3, IDNO, true, 4, {false, true, true, true}},
                      StopCase{"InTheLastStartForAll", 4, IDYES, true, 4, {false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings block for three readers, each of whose settings are read first: the window's
// closing comes in the at-th reader's wait. The readers before it got their block and their
// line; no reader gets one after, no summary comes, and the run leaves nothing behind.
class ClosingDuringRunTest : public ::testing::TestWithParam<int> {};

TEST_P(ClosingDuringRunTest, NoStepStartsAfterIt)
{
    const int at = GetParam();
    SimulatedReaders readers(3);
    FakeGroupOwner owner(readers);
    ASSERT_TRUE(owner.BringUp());
    for (int i = 0; i < 3; ++i) {
        CNFC_Device* session = owner.Session(i);
        auto lock = session->LockState();
        session->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    owner.onWait = [&](CNFC_Device*) {
        if (owner.waitsForSessions == at)
            owner.closing = true;
    };

    owner.group.RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, owner.Session(0));
    ASSERT_TRUE(owner.AtRest());
    EXPECT_EQ(owner.waitsForSessions, at);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readers.CountReceived(i, NfcCmd::SetSettingsByte), i < at - 1 ? 1 : 0) << i;
    const QStringList lines = owner.Lines();
    ASSERT_EQ(lines.size(), at - 1) << lines.join('\n').toStdString();
    for (int i = 0; i < at - 1; ++i)
        EXPECT_FALSE(LineOf(lines, uint32_t(1001 + i)).isEmpty()) << i;
    EXPECT_TRUE(owner.group.PendingReports().isEmpty());
    EXPECT_FALSE(owner.group.GroupStepsPending());
    EXPECT_EQ(owner.waitDepth, 0);
    // A run asked for after the closing starts nothing.
    owner.group.RunGroupOperation(GOP_SEND_SETTINGS_BLOCK, owner.Session(0));
    EXPECT_FALSE(owner.group.GroupStepsPending());
}

INSTANTIATE_TEST_SUITE_P(Waits, ClosingDuringRunTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "InTheWaitOfReader" + std::to_string(info.param); });

}  // namespace
