// Every control's effective state on every page of a reader before, during and after each way
// the technician runs something that greys the pages: what was usable before is usable after,
// what was not stays so, and during a procedure only its own stop buttons are usable.

#include "ControlStates.h"
#include "PagesTestSupport.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetectorBoard.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/SavePage.h"
#include "workbench/pages/ThresholdsPage.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <set>

using namespace controlstates;
using namespace pagestest;

namespace {

constexpr uint32_t kFirstTime = 1767225600;

// The state a control must have while the procedure runs; nullopt: the page decides.
using During = std::function<std::optional<bool>(int page, int id, bool before)>;

During OnlyOn(int page, std::set<int> ids)
{
    return [page, ids](int p, int id, bool) -> std::optional<bool> { return p == page && ids.count(id) != 0; };
}

struct Path {
    const char* name;
    bool manufacturer;
    // Leaves the procedure running (its start already shown), or runs all of it and leaves the
    // states it took while the procedure read (WhileBusy).
    std::function<void()> start;
    During during;
    std::function<void()> finish;  // ends it as the technician would
    // Controls whose state after the path is not compared, each with its reason below.
    std::set<std::pair<int, int>> notAfter = {};
};

class ProcedureStatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [this](QWidget*, const QString&, const QString&, QString& chosen) {
            chosen = saveDir.path();
            return true;
        };
        SetAppDialogHooks(hooks);
        // The snapshot-name dialog takes the next of `names`.
        AnswerNameDialogs([this]() {
            if (names.empty())
                return QString();
            const QString name = names.front();
            names.pop_front();
            return name;
        });
    }
    void TearDown() override
    {
        window.reset();
        SetChartDialogHooks({});
    }

    void Open()
    {
        readers = std::make_unique<SimulatedReaders>(2);
        boards = PutBoards(*readers, [](SimDetectorBoard& board, int) { board.setLog(60, 3, kFirstTime); });
        // The simulated bootloader has a page in the tag as soon as the field comes on and
        // answers at once: the log download walks the whole log area without the flash's waits.
        DetectorTimings timings = SimulatedBootloaderTimings(ScaledTimings(20));
        timings.logPostWriteDelayMs = 0;
        window = MakeWindow(*readers, timings);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
        ASSERT_TRUE(ClickReader(*window, 0));
        session = window->Reader(0).pDevice;
    }

    MV_WND_ARRAY& Set() { return window->Reader(0); }
    CMirvaneBaseDlg* Page(int index) { return Set().Page(index); }
    CMVAlarmsDlg* Thresholds() { return static_cast<CMVAlarmsDlg*>(Page(MVP_ALARMS)); }
    template <typename T>
    T* On(int page, int id)
    {
        return Control<T>(Page(page), id);
    }

    // The technician has looked at every page (each read what it shows) and sits on the
    // thresholds page.
    void VisitEveryPage()
    {
        for (CMirvaneBaseDlg* page : Set().Pages())
            page->OnActivatePage();
        window->ShowPage(MVP_MAIN, false);
        window->ShowPage(MVP_ALARMS, false);
        Idle();
    }

    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }

    // Polling without a pause, started on its page; while it runs only its page is usable,
    // with "Стоп" among its controls.
    void StartPolling()
    {
        On<QLineEdit>(MVP_GRAPH, 1273)->setText(QStringLiteral("0"));
        Click(MVP_GRAPH, 1271);
    }
    static std::optional<bool> DuringPolling(int page, int id, bool before)
    {
        if (page == MVP_GRAPH)
            return id == 1271 ? std::optional<bool>(true) : std::optional<bool>(before);
        return false;
    }
    // While the log downloads, only its "Стоп" is usable.
    static std::optional<bool> DuringLogDownload(int page, int id, bool)
    {
        if (page == MVP_LOG)
            return id == 1272 ? std::optional<bool>(true) : id == 1267 ? std::optional<bool>(false) : std::nullopt;
        return false;
    }

    // The window has heard the end of every reader's procedure: a session lets go of its
    // procedure once it has posted the end, which may still be on its way.
    bool EveryEndHeard()
    {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            if (window->Reader(i).procedureReported)
                return false;
        }
        return true;
    }

    void SlowAnswers(double ms)
    {
        for (const auto& dock : readers->docks) {
            SimDockFaults faults;
            faults.answerDelayMs = ms;
            dock->setFaults(faults);
        }
    }

    void Click(int page, int id)
    {
        QPushButton* button = On<QPushButton>(page, id);
        ASSERT_NE(button, nullptr) << page << "/" << id;
        ASSERT_TRUE(button->isEnabled()) << page << "/" << id;
        button->click();
    }

    // Runs what the page does to its end, taking the states once while the reader exchanges.
    void WhileBusy(const std::function<void()>& run)
    {
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&]() {
            if (!midway && session->IsBusy())
                midway = Take(Set());
        });
        look.start();
        run();
        look.stop();
        ASSERT_TRUE(midway.has_value());
    }

    // A firmware file of the detector's own version, so that the pages after it see the same
    // features as before.
    QString FirmwareFile() { return WriteVersionedFirmware(saveDir.path(), session->GetFirmwareVersion()); }

    void CalibrationChoice(bool zero, const char* waitSeconds = "600")
    {
        On<QCheckBox>(MVP_ALARMS, zero ? 1032 : 1038)->setChecked(true);
        On<QLineEdit>(MVP_ALARMS, 1067)->setText(QStringLiteral("50"));
        On<QLineEdit>(MVP_ALARMS, 1276)->setText(QString::fromLatin1(waitSeconds));
    }

    void Run(const Path& path)
    {
        SCOPED_TRACE(path.name);
        window->m_bManufacturer = path.manufacturer ? TRUE : FALSE;
        for (int i = 0; i < window->ReaderCount(); ++i)
            window->Reader(i).pDevice->SetManufacturerMode(path.manufacturer);
        VisitEveryPage();
        const States before = Take(Set());
        ASSERT_GT(before.size(), 50u);
        midway.reset();
        path.start();
        if (::testing::Test::HasFatalFailure())
            return;
        // A procedure's start reaches the pages through the main window, which may have it
        // posted; a single read has none.
        if (!midway && path.during(MVP_MAIN, 0, true) != std::optional<bool>(true)) {
            ASSERT_TRUE(WaitUntil([&]() { return Set().procedureReported; }));
        }
        const States during = midway ? *midway : Take(Set());
        for (const auto& [key, enabled] : during) {
            const auto was = before.find(key);
            const std::optional<bool> want = path.during(key.page, key.id, was == before.end() ? enabled : was->second);
            if (want) {
                EXPECT_EQ(enabled, *want) << "during: " << key.name;
            }
        }
        path.finish();
        // The window hears of each reader's end by a posted message, and the pages' end steps
        // may queue reads of their own (the radio page reads its block again after a
        // reconnect): the next path starts only once all of it is over.
        ASSERT_TRUE(WaitUntil([&]() { return EveryEndHeard(); }, 120000));
        SlowAnswers(0);
        Idle();
        ExpectStates("after", before, Take(Set()), path.notAfter);
    }

    TemporaryDataFolder folder;
    QTemporaryDir saveDir;
    std::unique_ptr<SimulatedReaders> readers;
    std::vector<std::shared_ptr<SimDetectorBoard>> boards;
    std::unique_ptr<CMirvaneMainDlg> window;
    CNFC_Device* session = nullptr;
    int coefficientReads = 0;
    std::optional<States> midway;
    std::deque<QString> names;
};

TEST_F(ProcedureStatesTest, EveryControlIsAsUsableAfterEachProcedureAsBeforeAndOnlyItsStopsDuringIt)
{
    Open();
    const During nothingChanges = [](int, int, bool before) { return before; };
    const During cancelsOfCalibration = OnlyOn(MVP_ALARMS, {1230, 1232});
    auto waitEnded = [this]() { Idle(); };
    const Path paths[] = {
        {"polling", false,
         [&]() { StartPolling(); }, DuringPolling,
         [&]() { Click(MVP_GRAPH, 1271); }},
        {"a single read", false,
         [&]() {
             SlowAnswers(100);
             Click(MVP_ALARMS, 1221);
             ASSERT_TRUE(session->IsBusy());
         },
         nothingChanges, waitEnded},
        {"zero calibration, cancelled", false,
         [&]() {
             CalibrationChoice(true);
             coefficientReads = readers->CountReceived(0, NfcCmd::GetAllCoef);
             Click(MVP_ALARMS, 1229);
             ASSERT_TRUE(session->IsProcedureRunning());
         },
         cancelsOfCalibration,
         [&]() {
             // Stopped in its wait for the gas.
             ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetAllCoef) > coefficientReads; }));
             PumpPendingEvents(50, false);
             Click(MVP_ALARMS, 1230);
             Idle();
             EXPECT_EQ(session->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
         }},
        {"span calibration, cancelled", false,
         [&]() {
             SlowAnswers(100);   // stopped while it reads the device information
             CalibrationChoice(false);
             Click(MVP_ALARMS, 1231);
         },
         cancelsOfCalibration,
         [&]() {
             Click(MVP_ALARMS, 1232);
             Idle();
             EXPECT_EQ(session->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
         }},
        {"calibration reset, cancelled", false,
         [&]() {
             SlowAnswers(100);
             On<QCheckBox>(MVP_ALARMS, 1234)->setChecked(true);
             Click(MVP_ALARMS, 1228);
         },
         OnlyOn(MVP_ALARMS, {1243}),
         [&]() {
             const int sent = readers->CountReceived(0, NfcCmd::SendCoefCO);
             Click(MVP_ALARMS, 1243);
             Idle();
             EXPECT_EQ(session->Procedures().resetResult, 0);
             EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendCoefCO), sent);
         }},
        {"alarm test", true,
         [&]() {
             CGridCtrl* grid = Thresholds()->ThresholdsGrid();
             ASSERT_EQ(grid->GetRowCount(), 4);
             // The threshold-1 test cell of the O2 row.
             ASSERT_TRUE(grid->SetFocusCell(3, grid->FixedRows() + 1));
             Thresholds()->onMessage(WM_GRID_DBLCLK, WPARAM(grid), 0);
             ASSERT_TRUE(session->IsProcedureRunning());
         },
         [](int, int, bool) { return false; }, waitEnded},
        {"log download", false,
         [&]() { Click(MVP_LOG, 1267); },
         DuringLogDownload,
         [&]() { ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning(); }, 120000)); }},
        {"firmware update", false,
         [&]() {
             const QString image = FirmwareFile();
             AppDialogHooks hooks = GetAppDialogHooks();
             hooks.openFile = [image](QWidget*, const QString&, const QString&, const QString&, QString& chosen) {
                 chosen = image;
                 return true;
             };
             SetAppDialogHooks(hooks);
             Click(MVP_FIRMWARE, 1286);
         },
         [](int, int, bool) { return false; },
         [&]() {
             ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning(); }, 120000));
             EXPECT_EQ(session->Procedures().firmwareResult, 1);
         }},
        {"a refused firmware file", false,
         [&]() {
             AppDialogHooks hooks = GetAppDialogHooks();
             const QString refused = saveDir.filePath(QStringLiteral("short.bin"));
             QFile file(refused);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("ab");
             file.close();
             hooks.openFile = [refused](QWidget*, const QString&, const QString&, const QString&, QString& chosen) {
                 chosen = refused;
                 return true;
             };
             SetAppDialogHooks(hooks);
             Click(MVP_FIRMWARE, 1286);
             // Refused before its first exchange, it may be over before it can be looked at:
             // only the states after it are compared.
             ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning() && Page(MVP_FIRMWARE)->isEnabled(); }));
             midway = Take(Set());
             EXPECT_EQ(session->Procedures().firmwareResult, 0);
         },
         [](int, int, bool) -> std::optional<bool> { return std::nullopt; }, waitEnded},
        {"save of all settings", false,
         [&]() {
             names = {QStringLiteral("path")};
             WhileBusy([&]() { Click(MVP_SAVE, 1275); });
             EXPECT_TRUE(QFileInfo::exists(SnapshotFilePath(g_strDataFolder, QStringLiteral("path"))));
         },
         [](int, int, bool) { return false; }, waitEnded},
        {"restore of the user settings", false,
         [&]() {
             auto* save = static_cast<CMVSaveDlg*>(Page(MVP_SAVE));
             ASSERT_TRUE(save->Snapshot().loaded);
             for (RESTORE_TYPE& row : save->RestoreList())
                 row.selected = row.id == RP_ALL_USER ? 1 : 0;
             folder.answers = {IDYES, IDYES, IDYES, IDYES};
             WhileBusy([&]() { Click(MVP_SAVE, 1326); });
             folder.answers.clear();
         },
         [](int, int, bool) { return false; }, waitEnded},
        {"zero calibration for all, cancelled on each reader", false,
         [&]() {
             CalibrationChoice(true);
             Click(MVP_ALARMS, 1239);
         },
         cancelsOfCalibration,
         [&]() {
             // The first "Отмена" stops its own reader (several running is learnt from the ends).
             Click(MVP_ALARMS, 1230);
             ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning(); }));
             // The other reader's "Отмена" is usable once the window has heard its start.
             ASSERT_TRUE(WaitUntil([&]() { return window->Reader(1).procedureReported; }));
             auto* other = Control<QPushButton>(window->Reader(1).Page(MVP_ALARMS), 1230);
             ASSERT_TRUE(other->isEnabled());
             other->click();
             Idle();
             EXPECT_EQ(session->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
         }},
        {"calibration for all, the other dock unplugged in the middle", false,
         [&]() {
             CalibrationChoice(true);
             Click(MVP_ALARMS, 1239);
         },
         cancelsOfCalibration,
         [&]() {
             readers->station->unplug(readers->docks[1]);
             ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1; }));
             Click(MVP_ALARMS, 1230);
             Idle();
         }},
        {"calibration, the detector lifted in the middle and laid back", false,
         [&]() {
             CalibrationChoice(true, "1");
             Click(MVP_ALARMS, 1229);
         },
         cancelsOfCalibration,
         [&]() {
             std::shared_ptr<SimTag> tag = readers->docks[0]->lift();
             ASSERT_TRUE(WaitUntil([&]() { return EveryEndHeard(); }, 120000));
             readers->docks[0]->lay(tag);
             ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, window->ReaderCount()); }));
         }},
    };
    for (const Path& path : paths) {
        Run(path);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}


// A detector lifted while a procedure, a download or polling runs: its work ends with the line
// that says why, and once it is laid back every control of its pages is as usable as before.
TEST_F(ProcedureStatesTest, ALiftEndsTheWorkAndThePagesAreAsUsableWhenTheDetectorComesBack)
{
    Open();
    const auto liftAndLayBack = [this]() {
        const std::shared_ptr<SimTag> tag = readers->docks[0]->lift();
        ASSERT_TRUE(WaitUntil([&]() { return !CMirvaneMainDlg::IsPresent(Set()); }));
        ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning() && !session->IsBusy() && EveryEndHeard(); }, 120000));
        readers->docks[0]->lay(tag);
        ASSERT_TRUE(WaitUntil([&]() { return CMirvaneMainDlg::IsPresent(Set()); }));
        // A page whose end steps could not read the detector while it was away reads what it
        // owes when the technician comes to it (the radio page its OTAA block).
        VisitEveryPage();
        Set().logPane->FlushLines();
        EXPECT_TRUE(Set().logPane->m_edit->toPlainText().contains(LoadStr(14310)));
    };
    const Path paths[] = {
        {"zero calibration, lifted", false,
         [&]() {
             CalibrationChoice(true);
             Click(MVP_ALARMS, 1229);
             ASSERT_TRUE(session->IsProcedureRunning());
         },
         OnlyOn(MVP_ALARMS, {1230, 1232}), liftAndLayBack},
        {"log download, lifted", false,
         [&]() { Click(MVP_LOG, 1267); },
         DuringLogDownload,
         liftAndLayBack},
        {"polling, lifted", false,
         [&]() { StartPolling(); }, DuringPolling,
         liftAndLayBack},
    };
    for (const Path& path : paths)
        Run(path);
}

}  // namespace
