// A detector lifted from its dock and another laid there, through the real window: the reader
// list and the notice while none lies there, the new detector's values on every page, nothing
// read again for the same detector laid back, polling and a group write that meet the swap; and
// a dock pulled out at any moment of its work.

#include "PagesTestSupport.h"

#include "framework/core/AppServices.h"
#include "framework/core/CodePage.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/ThresholdsPage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace pagestest;

namespace {

// Detector A's values (serial 1001): CO thresholds 17 and 27 at the CO scale of 10.
void MakeDetectorA(SimDetector& a)
{
    SimDetectorState state = a.state();
    state.thresholds[SimCo] = {170, 270};
    a.setState(state);
}

class DetectorSwapTest : public ::testing::Test {
protected:
    void Open(int docks, const DetectorTimings& timings = ScaledTimings(20))
    {
        readers = std::make_unique<SimulatedReaders>(docks);
        MakeDetectorA(*readers->detectors[0]);
        window = MakeWindow(*readers, timings);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        ASSERT_TRUE(FirstReadsOver(*window));
    }
    QString RowText(int reader) const { return window->ReaderList().m_Cells.value(2 * reader + 1); }
    // The CO row of the thresholds page as its tab shows it, once its reads are over.
    QStringList CoThresholds(int reader)
    {
        if (!ShowReaderTab(*window, reader, MVP_ALARMS, true) || !WaitForRest(*window))
            return {};
        MV_WND_ARRAY& set = window->Reader(reader);
        CGridCtrl* grid = static_cast<CMVAlarmsDlg*>(set.Page(MVP_ALARMS))->ThresholdsGrid();
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            QString gas, first, second;
            int data = 0;
            grid->GetCellText(0, r, gas, data);
            if (gas != set.pDevice->GetGasName(1))
                continue;
            grid->GetCellText(1, r, first, data);
            grid->GetCellText(2, r, second, data);
            return {first, second};
        }
        return {};
    }
    QString SerialShown(int reader)
    {
        if (!ShowReaderTab(*window, reader, MVP_MAIN, true) || !WaitForRest(*window))
            return {};
        return Control<QLineEdit>(window->Reader(reader).Page(MVP_MAIN), 1051)->text();
    }
    // The reader's log, also while its pane is hidden (no detector: the notice shows instead).
    QString LogPane(int reader) const
    {
        window->Reader(reader).logPane->FlushLines();
        return window->Reader(reader).logPane->m_edit->toPlainText();
    }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
};

// Detector B: serial 2002, CO thresholds 43 and 53, and settings, radio and coefficients of its
// own, on a tag of its own.
std::shared_ptr<SimTag> MakeDetectorB(std::shared_ptr<SimDetector>* detector = nullptr)
{
    SimDetectorIdentity identity;
    identity.serialNumber = 2002;
    identity.logPeriod = 30;
    auto b = std::make_shared<SimDetector>(identity);
    SimDetectorState state = b->state();
    state.thresholds[SimCo] = {430, 530};
    state.settings.logTimeOut = 77;
    state.settings.lifeTimeWeek = 99;
    state.settings.battLow = 33;
    state.radio.address = 0x20022002;
    state.radio.period = 321;
    state.coCoefficients[0] = 4.25f;
    b->setState(state);
    auto tag = std::make_shared<SimTag>(SimTag::MakeUid(2002));
    tag->setFirmware(b);
    if (detector)
        *detector = b;
    return tag;
}


TEST_F(DetectorSwapTest, ALiftShowsTheNoticeAndAnotherDetectorShowsItselfOnEveryPage)
{
    Open(1);
    ASSERT_EQ(CoThresholds(0), (QStringList{"17", "27"}));
    ASSERT_EQ(RowText(0), QStringLiteral("1001"));
    const QList<CMirvaneBaseDlg*> pagesOfA = window->Reader(0).RawPages();

    const std::shared_ptr<SimTag> a = readers->docks[0]->lift();
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == LoadStr(164); }));
    EXPECT_TRUE(window->Reader(0).notice->isVisible());
    EXPECT_EQ(window->Tabs().GetItemCount(), 0);

    std::shared_ptr<SimDetector> b;
    readers->docks[0]->lay(MakeDetectorB(&b));
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == QStringLiteral("2002"); }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_FALSE(window->Reader(0).notice->isVisible());
    // Pages of their own: none of A's shown values can stay.
    for (int i = 0; i < MVP_COUNT; ++i)
        EXPECT_FALSE(pagesOfA.contains(window->Reader(0).RawPage(i))) << i;
    EXPECT_EQ(CoThresholds(0), (QStringList{"43", "53"}));
    EXPECT_EQ(SerialShown(0), QStringLiteral("2002"));
    // Every tab visited reads B, and what its pages send is B's own.
    for (int t = 0; t < window->Tabs().GetItemCount(); ++t) {
        const int kind = int(window->Tabs().GetItemData(t));
        ASSERT_TRUE(ShowReaderTab(*window, 0, kind, true)) << kind;
        ASSERT_TRUE(WaitForRest(*window)) << kind;
    }
    EXPECT_EQ(RowText(0), QStringLiteral("2002"));
    {
        CNFC_Device* session = window->Reader(0).pDevice;
        auto lock = session->LockState();
        EXPECT_EQ(session->State().identity.serialNumber, 2002u);
    }
    EXPECT_EQ(b->state().thresholds[SimCo], (SimRange{430, 530}));
    EXPECT_EQ(b->state().settings.logTimeOut, 77);
}

TEST_F(DetectorSwapTest, TheSameDetectorLaidBackKeepsItsPagesAndRereadsNothing)
{
    Open(1);
    ASSERT_EQ(CoThresholds(0), (QStringList{"17", "27"}));
    const QList<CMirvaneBaseDlg*> pages = window->Reader(0).RawPages();
    const size_t requests = readers->detectors[0]->requestCount();

    const std::shared_ptr<SimTag> a = readers->docks[0]->lift();
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == LoadStr(164); }));
    readers->docks[0]->lay(a);
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == QStringLiteral("1001"); }));
    EXPECT_EQ(CoThresholds(0), (QStringList{"17", "27"}));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(window->Reader(0).RawPages(), pages);
    EXPECT_EQ(readers->detectors[0]->requestCount(), requests);
}

TEST_F(DetectorSwapTest, PollingEndsWithAMarkWhenItsDetectorIsLiftedAndNoSampleOfTheNextJoins)
{
    QTemporaryDir saveDir;
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = [&](QWidget*, const QString&, const QString&, QString& chosen) {
        chosen = saveDir.path();
        return true;
    };
    SetAppDialogHooks(hooks);
    Open(1);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_GRAPH, false));
    auto* page = dynamic_cast<CMVGraphDlg*>(window->Reader(0).Page(MVP_GRAPH));
    ASSERT_NE(page, nullptr);
    CNFC_Device* session = window->Reader(0).pDevice;
    const auto samples = [&]() {
        auto lock = session->LockState();
        return int(session->State().samples.size());
    };
    Control<QLineEdit>(page, 1273)->setText(QStringLiteral("0"));
    Control<QPushButton>(page, 1271)->click();
    ASSERT_TRUE(page->IsSaving());
    ASSERT_TRUE(WaitUntil([&]() { return samples() >= 3; }));
    const QString file = page->FilePath();
    ASSERT_TRUE(file.contains(QStringLiteral("1001_")));

    readers->docks[0]->lift();
    const QString ended = FillPlaceholders(LoadStr(14390), {LoadStr(14310)});
    EXPECT_TRUE(WaitUntil([&]() { return LogPane(0).contains(ended); })) << LogPane(0).toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().polling.load() == 0 && !session->IsBusy(); }));
    ASSERT_TRUE(WaitForRest(*window));
    const int before = samples();
    EXPECT_EQ(LogPane(0).count(ended), 1) << LogPane(0).toStdString();
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(EncodeCp1251(LoadStr(14310)) + "\r")) << lines[lines.size() - 2].toStdString();

    readers->docks[0]->lay(MakeDetectorB());
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == QStringLiteral("2002"); }));
    ASSERT_TRUE(WaitForRest(*window));
    // A's run is as it ended; the new page's run for B is named after B.
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll().split('\n').size(), lines.size());
    EXPECT_LE(samples(), before);
    auto* pageOfB = dynamic_cast<CMVGraphDlg*>(window->Reader(0).Page(MVP_GRAPH));
    ASSERT_NE(pageOfB, page);
    EXPECT_FALSE(pageOfB->IsPolling());
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_GRAPH, false));
    pageOfB->ChooseSaveFolder(false);
    ASSERT_TRUE(pageOfB->StartPolling());
    EXPECT_TRUE(pageOfB->FilePath().contains(QStringLiteral("/2002_"))) << pageOfB->FilePath().toStdString();
    pageOfB->StopPolling();
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().polling.load() == 0 && !session->IsBusy(); }));
    SetAppDialogHooks({});
}

TEST_F(DetectorSwapTest, AGroupWriteMeetsASwappedDetectorAsAFailedReaderThatSaysWhy)
{
    // No looks while idle: the swap is met by the group run's own command.
    DetectorTimings timings = ScaledTimings(20);
    timings.watchIntervalMs = 0;
    Open(2, timings);
    std::shared_ptr<SimDetector> b;
    readers->docks[0]->lift();
    readers->docks[0]->lay(MakeDetectorB(&b));
    CNFC_Device* source = window->Reader(1).pDevice;
    {
        auto lock = source->LockState();
        source->State().coefficients.setF32(DEVICE_COEFFICIENTS::CoSet + 4, 2.5f);
    }
    window->RunGroupOperation(GOP_SEND_COEF_CO, source);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() == 3; }));
    ASSERT_TRUE(WaitForRest(*window));
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    int failed = 0;
    for (const QString& line : lines.mid(0, 2)) {
        if (line.contains(QStringLiteral("1001 - "))) {
            ++failed;
            EXPECT_TRUE(line.contains(LoadStr(14311) + QStringLiteral(" - ") + LoadStr(140))) << line.toStdString();
        } else {
            EXPECT_TRUE(line.contains(QStringLiteral("1002 - ")) && line.endsWith(LoadStr(160))) << line.toStdString();
        }
    }
    EXPECT_EQ(failed, 1);
    // B kept its own coefficients; the other reader took the source's.
    float value;
    std::memcpy(&value, b->coefficients().data() + 76 + 4, 4);
    EXPECT_NE(value, 2.5f);
}

// A run asked for while 1002 lay on the second dock, whose turn comes after the window has taken
// B laid there instead: the run was not asked for B, which it leaves untouched with a failed line
// that names the detector it was asked for and says why; the first reader's step goes on.
TEST_F(DetectorSwapTest, AGroupRunLeavesADetectorLaidSinceItWasAskedForWithALineThatSaysWhy)
{
    Open(2);
    CNFC_Device* source = window->Reader(0).pDevice;
    // The first reader's step reads its settings first and waits (pumping) for them: its
    // detector holds the read at its gate until the window has taken B on the second dock.
    {
        auto lock = source->LockState();
        source->State().settings.setU8(DEVICE_SETTINGS::SettingsRead, 0);
    }
    const uint32_t before = window->Reader(1).pDevice->GetDetectorNumber();
    std::shared_ptr<SimDetector> b;
    bool swapped = false;
    readers->detectors[0]->setGate(true);
    QTimer::singleShot(0, [&]() {
        readers->docks[1]->lift();
        readers->docks[1]->lay(MakeDetectorB(&b));
        swapped = WaitUntil([&]() { return window->Reader(1).pDevice->GetDetectorNumber() != before
                                           && RowText(1) == QStringLiteral("2002"); });
        readers->detectors[0]->setGate(false);
    });
    window->RunGroupOperation(GOP_SEND_SENSOR_STATUS, source);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).size() >= 2; }));
    ASSERT_TRUE(WaitForRest(*window));
    const QStringList lines = InfoLines(*window);
    bool refused = false;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("1002 - "))) {
            refused = true;
            EXPECT_TRUE(line.contains(LoadStr(14311) + QStringLiteral(" - ") + LoadStr(140))) << line.toStdString();
        }
        EXPECT_FALSE(line.contains(QStringLiteral("2002"))) << line.toStdString();
    }
    EXPECT_TRUE(refused) << lines.join('\n').toStdString();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetSensStatus) > 0, true);
    for (const SimDetectorRequest& request : b->requests())
        EXPECT_NE(request.code, NfcCmd::SetSensStatus);
}

// A write pressed on a page of A after A was lifted and B laid, before the window has heard of
// it: the write meets B, ends as failed with the line that says why, and B keeps all it had.
// With sessionFirst, the session has taken B already (a look of another command found it) and
// the window has not yet handled that: the click comes from A's page in that gap.
struct WriteRow {
    const char* name;
    int page;
    int button;
    bool sessionFirst = false;
};

std::ostream& operator<<(std::ostream& out, const WriteRow& row)
{
    return out << row.name;
}

class SwappedWriteTable : public DetectorSwapTest, public ::testing::WithParamInterface<WriteRow> {};

TEST_P(SwappedWriteTable, LeavesTheOtherDetectorAsItWasAndSaysWhy)
{
    const WriteRow& row = GetParam();
    // No looks while idle: the window hears of the swap only through the write.
    DetectorTimings timings = ScaledTimings(20);
    timings.watchIntervalMs = 0;
    Open(1, timings);
    window->m_bManufacturer = TRUE;
    window->Reader(0).pDevice->SetManufacturerMode(true);
    ASSERT_TRUE(ShowReaderTab(*window, 0, row.page, true));
    ASSERT_TRUE(WaitForRest(*window));
    CMirvaneBaseDlg* page = window->Reader(0).Page(row.page);
    auto* button = Control<QPushButton>(page, row.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    readers->docks[0]->lift();
    std::shared_ptr<SimDetector> b;
    readers->docks[0]->lay(MakeDetectorB(&b));
    const SimDetectorState before = b->state();
    if (row.sessionFirst) {
        CNFC_Device* session = window->Reader(0).pDevice;
        const uint32_t numberOfA = session->GetDetectorNumber();
        ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
        // Waited for without turning the window's event loop: its presence message waits.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((session->GetDetectorNumber() == numberOfA || session->IsBusy()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(session->GetDetectorNumber(), numberOfA);
        ASSERT_TRUE(window->Reader(0).RawPages().contains(page));
    }
    button->click();
    ASSERT_TRUE(WaitUntil([&]() { return RowText(0) == QStringLiteral("2002"); }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_TRUE(b->state() == before);
    EXPECT_TRUE(LogPane(0).contains(LoadStr(14311))) << LogPane(0).toStdString();
    EXPECT_FALSE(window->Reader(0).RawPages().contains(page));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SwappedWriteTable,
    ::testing::Values(WriteRow{"Thresholds", MVP_ALARMS, 1219}, WriteRow{"SettingsBlock", MVP_SETTINGS, 1241},
                      WriteRow{"Radio", MVP_RADIO, 1253},
                      WriteRow{"ThresholdsAfterTheSessionTookB", MVP_ALARMS, 1219, true},
                      WriteRow{"SettingsBlockAfterTheSessionTookB", MVP_SETTINGS, 1241, true},
                      WriteRow{"RadioAfterTheSessionTookB", MVP_RADIO, 1253, true}),
    [](const ::testing::TestParamInfo<WriteRow>& info) { return std::string(info.param.name); });

// ---- A dock pulled out at any moment ----------------------------------------------------------------

enum class Work { Idle, Read, Write, Procedure };

struct UnplugRow {
    std::string name;
    Work work;
    int delayMs;   // after the post, while the window runs
};

std::ostream& operator<<(std::ostream& out, const UnplugRow& row)
{
    return out << row.name;
}

class UnplugTable : public DetectorSwapTest, public ::testing::WithParamInterface<UnplugRow> {};

TEST_P(UnplugTable, TheReaderLeavesTheListAndTheOtherGoesOn)
{
    const UnplugRow& row = GetParam();
    Open(2);
    CNFC_Device* session = window->Reader(0).pDevice;
    switch (row.work) {
    case Work::Idle: break;
    case Work::Read: ASSERT_TRUE(session->GetAllCoef(session->GetDetector())); break;
    case Work::Write: ASSERT_TRUE(session->SendSettings(session->GetDetector())); break;
    case Work::Procedure: ASSERT_TRUE(session->StartFactoryReset(session->GetDetector())); break;
    }
    if (row.delayMs > 0)
        PumpEventsFor(row.delayMs, false, []() { return false; });
    readers->station->unplug(readers->docks[0]);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1; }));
    EXPECT_EQ(window->Reader(0).path, readers->docks[1]->path());
    EXPECT_EQ(window->ReaderList().m_Cells.size(), 2);
    ASSERT_TRUE(WaitUntil([&]() { return window->RemovedSetsPending() == 0; }));
    // The other reader answers as before.
    CNFC_Device* other = window->Reader(0).pDevice;
    ASSERT_TRUE(other->PostCommand(other->GetDetector(), NfcCmd::GetDeviceInfo));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(RowText(0), QStringLiteral("1002"));
}

// Idle, and each work at each of these moments after its post.
std::vector<UnplugRow> UnplugMoments()
{
    std::vector<UnplugRow> rows{{"Idle", Work::Idle, 0}};
    for (const auto& [work, name] : {std::pair{Work::Read, "Read"}, std::pair{Work::Write, "Write"},
                                     std::pair{Work::Procedure, "Procedure"}}) {
        for (int delay : {0, 1, 2, 5, 10, 20, 50})
            rows.push_back({name + std::to_string(delay), work, delay});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, UnplugTable, ::testing::ValuesIn(UnplugMoments()),
    [](const ::testing::TestParamInfo<UnplugRow>& info) { return info.param.name; });

}  // namespace
