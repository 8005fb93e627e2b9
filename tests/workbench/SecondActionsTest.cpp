// A second action while a first one runs. The first is polling or a long procedure of the
// first reader (calibration, firmware update, log download, reset of the calibrations, alarm
// test, save); the second, on the same reader or on the other one, is a stop, a group operation
// of the several-devices page ("Отключить сигнализацию"), "Прошить все...", "Получить для всех",
// a page switch or an unplug. After each path the first ended as the technician asked, every
// control of every reader left is as usable as before, the log pane and the information window
// say what happened, and nothing is left running.
//
// The first reader's procedures are held where they talk to the detector (its gate), so that
// the second action meets them running whatever the machine's speed; the gate opens when the
// path lets the first go on.

#include "ControlStates.h"
#include "PagesTestSupport.h"

#include "chart/ChartDialogs.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/StatusThread.h"
#include "link/CommandCatalogue.h"
#include "sim/SimDetectorBoard.h"
#include "workbench/Shortcuts.h"
#include "workbench/SingleInstance.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/MipexPage.h"
#include "workbench/pages/SavePage.h"
#include "workbench/pages/ThresholdsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

using namespace controlstates;
using namespace pagestest;

namespace {

constexpr uint32_t kFirstTime = 1767225600;

enum class First { Polling, Calibration, Firmware, LogRead, Reset, AlarmTest, Save, Repeat };
// ModeChange: Ctrl+Shift+M leaves manufacturer mode, and is pressed again; ModeChangeInChooser:
// it is pressed while the folder chooser of "Опрос" is open; LinkQuality: a look at the
// link-quality bar once the first's start has emptied the link's samples; TwoForAll: one
// press of "Задать для всех" with "Период записи в лог" and "Пороги" ticked.
enum class Second { Stop, AlarmOffForAll, FlashAll, ReadForAll, PageSwitch, Unplug, ModeChange, ModeChangeInChooser, LinkQuality, TwoForAll,
                    // Closing (ClosingTest): the close box; the close box again, or a start of
                    // the program, while a stopped calibration puts back what it changed; a
                    // language change.
                    Close, CloseAgain, StartAgain, LanguageChange };
enum class Where { Same, Other };

// The answer of a technician who presses Enter: the question's default button.
constexpr int kEnter = -1;

struct Row {
    First first;
    Where where;
    Second second;
    int answer = IDNO;   // to the question whether to abort the readers' own procedures; kEnter
    // The first reader's own procedure ends while that question is on the screen.
    bool endsWhileAsked = false;
    // The first runs for all (as it always does for a stop on the other reader).
    bool forAll = false;
    // With endsWhileAsked: the end is still on its way to the window when the answer is given.
    bool endUnheard = false;
    // A reset of three sets (O2, CO, H2S) that the second meets between the CO and the H2S
    // set, not at its first exchange.
    bool midway = false;
};

const char* Name(First f)
{
    switch (f) {
    case First::Polling: return "Polling";
    case First::Calibration: return "Calibration";
    case First::Firmware: return "FirmwareUpdate";
    case First::LogRead: return "LogDownload";
    case First::Reset: return "Reset";
    case First::AlarmTest: return "AlarmTest";
    case First::Save: return "Save";
    case First::Repeat: return "MipexRepeat";
    }
    return "";
}

const char* Name(Second s)
{
    switch (s) {
    case Second::Stop: return "Stop";
    case Second::AlarmOffForAll: return "AlarmOffForAll";
    case Second::FlashAll: return "FlashAll";
    case Second::ReadForAll: return "ReadForAll";
    case Second::PageSwitch: return "PageSwitch";
    case Second::Unplug: return "Unplug";
    case Second::ModeChange: return "ModeChange";
    case Second::ModeChangeInChooser: return "ModeChangeInChooser";
    case Second::LinkQuality: return "LinkQuality";
    case Second::TwoForAll: return "TwoForAll";
    case Second::Close: return "Close";
    case Second::CloseAgain: return "CloseAgain";
    case Second::StartAgain: return "StartAgain";
    case Second::LanguageChange: return "LanguageChange";
    }
    return "";
}

std::string RowName(const Row& row)
{
    std::string name = std::string(Name(row.first)) + (row.where == Where::Same ? "_Same_" : "_Other_") + Name(row.second);
    if (row.answer == IDYES)
        name += "_Yes";
    if (row.answer == kEnter)
        name += "_Enter";
    if (row.endsWhileAsked)
        name += "_EndsWhileAsked";
    if (row.forAll)
        name += "_ForAll";
    if (row.endUnheard)
        name += "_EndUnheard";
    if (row.midway)
        name += "_Midway";
    return name;
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << RowName(row);
}

// The first action of the row runs on every reader: the stop on the other reader is a stop of
// a group operation.
bool ForAll(const Row& row)
{
    return row.forAll || (row.where == Where::Other && row.second == Second::Stop);
}

// The procedures whose start the gate holds.
bool Gated(First f)
{
    return f == First::Firmware || f == First::LogRead || f == First::Reset || f == First::AlarmTest;
}

class SecondActionsTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [this](QWidget* owner, const QString& title, const QString& initial, QString& chosen) {
            ++foldersAsked;
            if (chooser)
                return chooser(owner, title, initial, chosen);
            chosen = saveDir.path();
            return true;
        };
        hooks.openFile = [this](QWidget*, const QString&, const QString&, const QString&, QString& chosen) {
            chosen = image;
            return !image.isEmpty();
        };
        hooks.messageBox = [this](QWidget*, const QString& text, UINT type) {
            asked.append(text);
            types.append(type);
            const bool question = IsTakeOverQuestion(text) || text == LoadStr(162);
            int answer = question ? GetParam().answer : IDNO;
            if (answer == kEnter)
                answer = (type & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
            if (question && onQuestion)
                onQuestion(answer);
            return answer;
        };
        SetAppDialogHooks(hooks);
        AnswerNameDialogs([]() { return QStringLiteral("second"); });

        readers = std::make_unique<SimulatedReaders>(2);
        boards = PutBoards(*readers, [](SimDetectorBoard& board, int) { board.setLog(60, 3, kFirstTime); });
        // No waits of the link beyond the reader's: a log download reads the whole log area.
        window = MakeWindow(*readers, NoWaitTimings());
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
        ASSERT_TRUE(FirstReadsOver(*window));
        for (int r = 0; r < 2; ++r)
            paths[r] = window->Reader(r).path;
        // Manufacturer mode: the alarm test and the several-devices page are there. The
        // technician has looked at every page of both readers (each read what it shows).
        window->OnToggleManufacturer();
        for (int r = 0; r < 2; ++r) {
            for (int t = 0; t < MVP_COUNT; ++t) {
                ShowReader(r, t);
                Idle();
            }
        }
        ShowReader(0, MVP_MAIN);
        // An image of the detectors' own version: the pages after an update see the same features.
        image = WriteVersionedFirmware(saveDir.path(), window->Reader(0).pDevice->GetFirmwareVersion());
        for (int r = 0; r < 2; ++r) {
            sessions[r] = window->Reader(r).pDevice;
            before[r] = Take(window->Reader(r));
        }
    }

    // The question whether the readers busy with a procedure of their own give way to a run.
    static bool IsTakeOverQuestion(const QString& text)
    {
        return text.startsWith(LoadStr(13910).section(QStringLiteral("%s"), 0, 0)) ||
               text.startsWith(LoadStr(13914).section(QStringLiteral("%s"), 0, 0));
    }

    void TearDown() override
    {
        for (const auto& board : boards)
            board->setGate(false);
        window.reset();
        SetChartDialogHooks({});
    }

    // The reader set of a dock; null once it is gone.
    MV_WND_ARRAY* Set(int dock)
    {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            if (window->Reader(i).path == paths[dock])
                return &window->Reader(i);
        }
        return nullptr;
    }
    CMirvaneBaseDlg* Page(int dock, int index) { return Set(dock)->Page(index); }
    template <typename T>
    T* On(int dock, int page, int id)
    {
        return Control<T>(Page(dock, page), id);
    }
    CMVGraphDlg* Live(int dock) { return static_cast<CMVGraphDlg*>(Page(dock, MVP_GRAPH)); }
    CMVMipexDlg* Terminal(int dock) { return static_cast<CMVMipexDlg*>(Page(dock, MVP_MIPEX)); }
    QString LogText(int dock)
    {
        Set(dock)->logPane->FlushLines();
        return Set(dock)->logPane->m_edit->toPlainText();
    }
    int Samples(int dock)
    {
        auto lock = sessions[dock]->LockState();
        return int(sessions[dock]->State().samples.size());
    }

    void ShowReader(int dock, int page)
    {
        int index = 0;
        while (index < window->ReaderCount() && window->Reader(index).path != paths[dock])
            ++index;
        window->ReaderList().FocusDataRowCell(index);
        window->RebuildTabs(&window->ReaderList());
        for (int t = 0; t < window->Tabs().GetItemCount(); ++t) {
            if (int(window->Tabs().GetItemData(t)) == page)
                window->Tabs().SetCurSel(t);
        }
        window->ShowPage(page, false);
        PumpPendingEvents(30, false);
    }

    // No reader works, and the window has heard of every end.
    bool NothingRuns()
    {
        for (int i = 0; i < window->ReaderCount(); ++i) {
            const MV_WND_ARRAY& set = window->Reader(i);
            if (set.pDevice->IsBusy() || set.pDevice->IsProcedureRunning() || set.procedureReported)
                return false;
        }
        return true;
    }
    void Idle()
    {
        ASSERT_TRUE(WaitUntil([&]() { return NothingRuns(); }, 120000));
        PumpPendingEvents(50, false);
        ASSERT_TRUE(WaitUntil([&]() { return NothingRuns(); }, 120000));
    }

    // Presses a button that must be usable.
    void Click(int dock, int page, int id)
    {
        QPushButton* button = On<QPushButton>(dock, page, id);
        ASSERT_NE(button, nullptr) << page << "/" << id;
        ASSERT_TRUE(EffectivelyEnabled(button)) << dock << ": " << page << "/" << id;
        button->click();
    }
    void ExpectUnusable(int dock, int page, int id)
    {
        QWidget* control = GetDlgItem(Page(dock, page), id);
        ASSERT_NE(control, nullptr) << page << "/" << id;
        EXPECT_FALSE(EffectivelyEnabled(control)) << dock << ": " << page << "/" << id;
    }

    void Hold(int dock, bool closed) { boards[size_t(dock)]->setGate(closed); }
    bool Held(int dock) { return boards[size_t(dock)]->waitingAtGate(); }

    // ---- The first action ----------------------------------------------------------------------

    void StartFirst(const Row& row)
    {
        const bool all = ForAll(row);
        const std::vector<int> docks = all ? std::vector<int>{0, 1} : std::vector<int>{0};
        if (Gated(row.first) && !row.midway) {
            for (int dock : docks)
                Hold(dock, true);
        }
        switch (row.first) {
        case First::Polling:
            // A long period for the stops: the reader is idle between polls, and the stop
            // meets another command (the radio page's read) on its own.
            On<QLineEdit>(0, MVP_GRAPH, 1273)->setText(row.second == Second::Stop ? QStringLiteral("1000") : QStringLiteral("0"));
            if (row.second == Second::LinkQuality) {
                // Held at its first exchange, the device information.
                Hold(0, true);
                Click(0, MVP_GRAPH, 1271);
                ASSERT_TRUE(WaitUntil([&]() { return Held(0); }));
                break;
            }
            Click(0, MVP_GRAPH, all ? 1276 : 1271);
            for (int dock : docks) {
                ASSERT_TRUE(WaitUntil([&]() { return Samples(dock) > 0 && Live(dock)->IsPolling(); })) << dock;
            }
            break;
        case First::Calibration:
            On<QCheckBox>(0, MVP_ALARMS, 1032)->setChecked(true);
            On<QLineEdit>(0, MVP_ALARMS, 1067)->setText(QStringLiteral("50"));
            On<QLineEdit>(0, MVP_ALARMS, 1276)->setText(QStringLiteral("600"));
            Click(0, MVP_ALARMS, all ? 1239 : 1229);
            break;
        case First::Firmware:
            Click(0, MVP_FIRMWARE, all ? 1288 : 1286);
            break;
        case First::LogRead:
            Click(0, MVP_LOG, all ? 1268 : 1267);
            break;
        case First::Reset:
            if (row.midway) {
                SeedCoefficients(0);
                if (HasFatalFailure())
                    return;
                // O2, CO and H2S: the reset is held once the detector has taken the CO set.
                for (int id : {1233, 1234, 1235})
                    On<QCheckBox>(0, MVP_ALARMS, id)->setChecked(true);
                boards[0]->closeGateAfter(NfcCmd::SendCoefCO);
            } else {
                On<QCheckBox>(0, MVP_ALARMS, 1234)->setChecked(true);
            }
            Click(0, MVP_ALARMS, all ? 1241 : 1228);
            break;
        case First::AlarmTest: {
            auto* thresholds = static_cast<CMVAlarmsDlg*>(Page(0, MVP_ALARMS));
            CGridCtrl* grid = thresholds->ThresholdsGrid();
            ASSERT_EQ(grid->GetRowCount(), 4);
            // The threshold-1 test cell of the O2 row.
            ASSERT_TRUE(grid->SetFocusCell(3, grid->FixedRows() + 1));
            thresholds->onMessage(WM_GRID_DBLCLK, WPARAM(grid), 0);
            break;
        }
        case First::Save:
            // The save runs whole on this thread; the second action comes from within its waits.
            break;
        case First::Repeat:
            On<QLineEdit>(0, MVP_MIPEX, 1270)->setText(QStringLiteral("F"));
            On<QLineEdit>(0, MVP_MIPEX, 1299)->setText(QStringLiteral("0"));
            Click(0, MVP_MIPEX, 1298);
            ASSERT_TRUE(Terminal(0)->IsRepeating());
            break;
        }
        if (row.first != First::Polling && row.first != First::Save && row.first != First::Repeat) {
            for (int dock : docks) {
                ASSERT_TRUE(WaitUntil([&]() { return Set(dock)->procedureReported; })) << dock;
                if (Gated(row.first)) {
                    ASSERT_TRUE(WaitUntil([&]() { return Held(dock); })) << dock;
                }
            }
        }
    }

    // Gives the detector's O2, CO and H2S sets leading values other than the reset's, through
    // the session as the sensors page sends them, and has the pages read them back.
    void SeedCoefficients(int dock)
    {
        CNFC_Device* s = sessions[dock];
        {
            auto lock = s->LockState();
            DEVICE_COEFFICIENTS& c = s->State().coefficients;
            for (size_t set : kSets) {
                for (size_t i = 0; i < 4; ++i)
                    c.setF32(set + 4 * i, 0.25f * float(i + 1) + 0.5f);
            }
        }
        ASSERT_TRUE(s->SendCoefO2(s->GetDetector()) && s->SendCoefCO(s->GetDetector()) && s->SendCoefH2S(s->GetDetector()));
        ASSERT_TRUE(window->WaitForSession(s, true, false));
        ASSERT_TRUE(s->GetAllCoef(s->GetDetector()));
        ASSERT_TRUE(window->WaitForSession(s, true, false));
        PumpPendingEvents(30, false);
    }
    static constexpr size_t kSets[3] = {DEVICE_COEFFICIENTS::O2Set, DEVICE_COEFFICIENTS::CoSet, DEVICE_COEFFICIENTS::H2sSet};

    // The reset stopped midway says which sets it reset, and the sensors page shows the
    // four leading values of each set as the detector holds them now: O2 and CO reset, H2S not.
    void ExpectMidwayReset()
    {
        CNFC_Device* s = sessions[0];
        const QString log = LogText(0);
        const QString line = LoadStr(12114).replace(QStringLiteral("%s"), s->GetGasName(8) + QStringLiteral(", ") + s->GetGasName(1));
        EXPECT_TRUE(log.contains(line)) << log.toStdString();
        const std::vector<uint8_t> held = readers->detectors[0]->coefficients();
        auto value = [&](size_t at) {
            float v;
            std::memcpy(&v, held.data() + at, sizeof v);
            return v;
        };
        const int firstEdit[3] = {1066, 1104, 1132};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            for (int i = 0; i < 4; ++i) {
                const float v = value(kSets[k] + 4 * size_t(i));
                EXPECT_EQ(On<QLineEdit>(0, MVP_SENSORS, firstEdit[k] + 2 * i)->text(), FloatToText(v)) << i;
                const bool reset = k < 2;
                EXPECT_EQ(v, reset ? (i % 2 == 0 ? 0.0f : 1.0f) : 0.25f * float(i + 1) + 0.5f) << i;
            }
        }
    }

    // Ends the first as the technician would where the second did not: polling and the
    // calibration are stopped on their page, the held procedures let go on to their end.
    void FinishFirst(const Row& row)
    {
        for (int dock : {0, 1})
            Hold(dock, false);
        if (!Set(0))
            return;
        switch (row.first) {
        case First::Polling:
            if (Live(0)->IsPolling())
                Click(0, MVP_GRAPH, 1271);
            break;
        case First::Repeat:
            if (Terminal(0)->IsRepeating())
                Click(0, MVP_MIPEX, 1298);
            break;
        case First::Calibration: {
            // A calibration that has taken its stop only puts the coefficients back until it
            // ends: its "Отмена" stays grey meanwhile. (The stop state is read first: it is
            // cleared only after the procedure has ended.)
            const bool stopTaken = sessions[0]->IsStopTaken();
            if (!sessions[0]->IsBusyWithProcedure())
                break;
            if (stopTaken)
                ExpectUnusable(0, MVP_ALARMS, 1230);
            else
                Click(0, MVP_ALARMS, 1230);
            break;
        }
        default:
            break;
        }
    }

    // ---- The second action ---------------------------------------------------------------------

    void DoSecond(const Row& row)
    {
        const int dock = row.where == Where::Same ? 0 : 1;
        switch (row.second) {
        case Second::Stop: StopSecond(row); break;
        case Second::AlarmOffForAll:
            if (row.where == Where::Same || row.first == First::Save) {
                ExpectUnusable(dock, MVP_MULTIPLE, 1243);
                break;
            }
            Click(dock, MVP_MULTIPLE, 1243);
            break;
        case Second::FlashAll:
            if (row.where == Where::Same || row.first == First::Save) {
                ExpectUnusable(dock, MVP_FIRMWARE, 1288);
                break;
            }
            onQuestion = [this, row](int answer) {
                qualityAsked = sessions[0]->GetLinkQuality();
                if (answer != IDYES && !row.endsWhileAsked)
                    return;
                Hold(0, false);
                if (row.endUnheard) {
                    // The procedure lets go of the reader, but the window handles nothing
                    // before the answer: its end is still posted when the run goes on.
                    ASSERT_TRUE(WaitWithoutEvents([&]() { return !sessions[0]->IsProcedureRunning(); }));
                    EXPECT_TRUE(Set(0)->procedureReported);
                    return;
                }
                // The window hears of that end while the question waits for its answer.
                if (row.endsWhileAsked) {
                    ASSERT_TRUE(WaitUntil([&]() { return !sessions[0]->IsBusyWithProcedure() && !Set(0)->procedureReported; }));
                }
            };
            Click(dock, MVP_FIRMWARE, 1288);
            break;
        case Second::ReadForAll:
            getDataBefore = readers->CountReceived(0, NfcCmd::GetData);
            if (row.first == First::Save || (row.where == Where::Same && row.first != First::Polling)) {
                ExpectUnusable(dock, MVP_GRAPH, 1195);
                break;
            }
            samplesBefore = Samples(1);
            Click(dock, MVP_GRAPH, 1195);
            ASSERT_TRUE(WaitUntil([&]() { return Samples(1) > samplesBefore; }));
            break;
        case Second::PageSwitch:
            if (row.first == First::Save) {
                EXPECT_FALSE(EffectivelyEnabled(&window->Tabs()));
                EXPECT_FALSE(EffectivelyEnabled(&window->ReaderList()));
                break;
            }
            ShowReader(dock, MVP_MAIN);
            for (int t = 0; t < window->Tabs().GetItemCount(); ++t) {
                window->Tabs().SetCurSel(t);
                window->ShowPage(int(window->Tabs().GetItemData(t)), true);
                PumpPendingEvents(10, false);
            }
            ShowReader(0, MVP_MAIN);
            break;
        case Second::ModeChange: ModeChangeSecond(row); break;
        case Second::ModeChangeInChooser:
            // The key acted only inside the chooser: the mode stays, and the polling that
            // started when it closed has its "Стоп" on a tab of the bar.
            EXPECT_TRUE(chooserSeen);
            EXPECT_TRUE(window->m_bManufacturer);
            ExpectTab(MVP_GRAPH, true);
            EXPECT_EQ(On<QPushButton>(0, MVP_GRAPH, 1271)->text(), LoadStr(206));
            ASSERT_TRUE(EffectivelyEnabled(On<QPushButton>(0, MVP_GRAPH, 1271)));
            break;
        case Second::LinkQuality: {
            // The first's start has read the device information again, which empties the
            // samples of the link; its next exchange is held. The bar keeps its last value.
            CProgressCtrlX& bar = window->LinkQualityBar();
            window->UpdateLinkQuality();
            ASSERT_TRUE(bar.isVisible());
            const int shown = bar.GetPos();
            // One exchange after the other, until the device information has been answered.
            for (int exchanges = 0; sessions[0]->GetLinkQuality() != -1.0; ++exchanges) {
                ASSERT_LT(exchanges, 20);
                const int stops = boards[0]->gateStops();
                boards[0]->letOnePass();
                ASSERT_TRUE(WaitUntil([&]() { return boards[0]->gateStops() > stops; }));
            }
            window->UpdateLinkQuality();
            EXPECT_TRUE(bar.isVisible());
            EXPECT_EQ(bar.GetPos(), shown);
            Hold(0, false);
            if (row.first == First::Polling) {
                ASSERT_TRUE(WaitUntil([&]() { return Samples(0) > 0 && Live(0)->IsPolling(); }));
            }
            break;
        }
        case Second::TwoForAll: {
            auto* period = On<QCheckBox>(dock, MVP_MULTIPLE, 1027);
            auto* thresholds = On<QCheckBox>(dock, MVP_MULTIPLE, 1318);
            ASSERT_TRUE(period && thresholds);
            ASSERT_FALSE(period->isHidden());
            ASSERT_FALSE(thresholds->isHidden());
            period->setChecked(true);
            thresholds->setChecked(true);
            On<QLineEdit>(dock, MVP_MULTIPLE, 1053)->setText(QStringLiteral("30"));
            Click(dock, MVP_MULTIPLE, 1319);
            period->setChecked(false);
            thresholds->setChecked(false);
            break;
        }
        case Second::Unplug:
            readers->station->unplug(readers->docks[size_t(dock)]);
            // A procedure held at the detector's gate goes on to find its reader gone.
            Hold(dock, false);
            ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 1; }));
            break;
        case Second::Close:
        case Second::CloseAgain:
        case Second::StartAgain:
        case Second::LanguageChange:
            break;   // ClosingTest
        }
    }

    void StopSecond(const Row& row)
    {
        // The first runs for all when the stop is pressed on the other reader.
        const int dock = row.where == Where::Same ? 0 : 1;
        switch (row.first) {
        case First::Polling: {
            // The radio page's read runs on the first reader when "Стоп" is pressed.
            ASSERT_TRUE(WaitUntil([&]() { return !sessions[0]->IsBusy(); }));
            Hold(0, true);
            sessions[0]->PostCommand(sessions[0]->GetDetector(), NfcCmd::GetLORAInfo);
            ASSERT_TRUE(WaitUntil([&]() { return Held(0); }));
            Click(dock, MVP_GRAPH, 1271);
            if (row.where == Where::Other) {
                EXPECT_TRUE(asked.contains(LoadStr(162)));
                Hold(0, false);
                break;
            }
            EXPECT_EQ(On<QPushButton>(0, MVP_GRAPH, 1271)->text(), LoadStr(206));
            // A second press meanwhile is the same stop: no folder dialog, no new polling.
            const int folders = foldersAsked;
            Click(0, MVP_GRAPH, 1271);
            EXPECT_EQ(foldersAsked, folders);
            Hold(0, false);
            ASSERT_TRUE(WaitUntil([&]() { return sessions[0]->Procedures().polling.load() == 0; }));
            break;
        }
        case First::Calibration: Click(dock, MVP_ALARMS, 1230); break;
        case First::LogRead:
        case First::Reset:
            Click(dock, row.first == First::LogRead ? MVP_LOG : MVP_ALARMS, row.first == First::LogRead ? 1272 : 1243);
            Hold(dock, false);
            break;
        case First::Firmware:
            // An update has no stop: nothing on its page can be used.
            ExpectUnusable(0, MVP_FIRMWARE, 1286);
            ExpectUnusable(0, MVP_FIRMWARE, 1288);
            break;
        case First::AlarmTest:
            ExpectUnusable(0, MVP_ALARMS, 1230);
            ExpectUnusable(0, MVP_ALARMS, 1243);
            break;
        case First::Save:
            ExpectUnusable(0, MVP_SAVE, 1275);
            break;
        case First::Repeat:
            break;
        }
    }

    // Ctrl+Shift+M as the technician types it: released on the window that has the keyboard.
    void PressModeKey(QWindow* where)
    {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::sendEvent(where, &release);
    }
    void ExpectTab(int page, bool there)
    {
        bool found = false;
        for (int t = 0; t < window->Tabs().GetItemCount(); ++t)
            found = found || int(window->Tabs().GetItemData(t)) == page;
        EXPECT_EQ(found, there) << page;
    }

    // Manufacturer mode is left while the first runs on a page that only it shows: the first is
    // stopped, each reader's log says so, and no page of the reader stays grey. Then the mode
    // comes back, as the technician would have it.
    void ModeChangeSecond(const Row& row)
    {
        const std::vector<int> docks = ForAll(row) ? std::vector<int>{0, 1} : std::vector<int>{0};
        const QString why = LoadStr(row.first == First::Repeat ? 13931 : 13930);
        ShowReader(row.where == Where::Same ? 0 : 1, MVP_MAIN);
        ASSERT_NE(window->windowHandle(), nullptr);
        PressModeKey(window->windowHandle());
        ASSERT_TRUE(WaitUntil([&]() { return !window->m_bManufacturer; }));
        ExpectTab(row.first == First::Repeat ? MVP_MIPEX : MVP_GRAPH, false);
        for (int dock : docks) {
            SCOPED_TRACE(dock);
            ASSERT_TRUE(WaitUntil([&]() { return LogText(dock).contains(why); })) << LogText(dock).toStdString();
            if (row.first == First::Repeat) {
                EXPECT_FALSE(Terminal(dock)->IsRepeating());
            } else {
                ASSERT_TRUE(WaitUntil([&]() { return sessions[dock]->Procedures().polling.load() == 0; }));
            }
        }
        Idle();
        for (int dock : docks) {
            SCOPED_TRACE(dock);
            EXPECT_TRUE(EffectivelyEnabled(Page(dock, MVP_MAIN)));
            EXPECT_FALSE(Live(dock)->IsPollTimerActive());
        }
        PressModeKey(window->windowHandle());
        ASSERT_TRUE(WaitUntil([&]() { return bool(window->m_bManufacturer); }));
        // Each page shows what the mode allows once it is looked at again.
        for (int r = 0; r < 2; ++r) {
            for (int t = 0; t < MVP_COUNT; ++t) {
                ShowReader(r, t);
                Idle();
            }
        }
        ShowReader(0, MVP_MAIN);
    }

    // The folder chooser of "Опрос", the program's own, with Ctrl+Shift+M pressed inside it;
    // it is then cancelled (no file).
    void PressModeKeyInChooser()
    {
        chooser = [this](QWidget* owner, const QString& title, const QString& initial, QString& chosen) {
            QTimer look;
            look.setInterval(1);
            QObject::connect(&look, &QTimer::timeout, [&]() {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog || !dialog->windowHandle())
                    return;
                if (!chooserSeen) {
                    chooserSeen = true;
                    PressModeKey(dialog->windowHandle());
                    return;
                }
                // The key's message, had the key been taken, is handled by now.
                if (PendingMessages() != 0)
                    return;
                look.stop();
                dialog->reject();
            });
            look.start();
            return BrowseForFolder(chosen, owner, title, initial);
        };
    }

    // ---- What the technician sees afterwards ---------------------------------------------------

    void ExpectFirstEnded(const Row& row)
    {
        const bool unplugged = row.second == Second::Unplug && row.where == Where::Same;
        if (unplugged) {
            EXPECT_EQ(Set(0), nullptr);
            return;
        }
        CNFC_Device* s = sessions[0];
        const bool stopped = row.second == Second::Stop;
        const bool takenOver = row.second == Second::FlashAll && row.where == Where::Other &&
                               (row.answer == IDYES || row.first == First::Polling || row.endsWhileAsked);
        const QString log = LogText(0);
        switch (row.first) {
        case First::Polling:
            EXPECT_EQ(s->Procedures().polling.load(), 0);
            EXPECT_EQ(On<QPushButton>(0, MVP_GRAPH, 1271)->text(), LoadStr(207));
            EXPECT_FALSE(Live(0)->IsPollTimerActive());
            EXPECT_FALSE(Live(0)->StopPending());
            break;
        case First::Calibration:
            if (!takenOver) {
                EXPECT_EQ(s->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
                EXPECT_TRUE(log.contains(LoadStr(173)));
            }
            break;
        case First::Firmware:
            EXPECT_EQ(s->Procedures().firmwareResult, 1);
            EXPECT_TRUE(log.contains(LoadStr(186)));
            break;
        case First::LogRead:
            if (stopped && row.where == Where::Same) {
                ExpectLogStopped(0);
            } else if (!takenOver) {
                EXPECT_EQ(s->Procedures().logResult, 1);
                EXPECT_TRUE(log.contains(LoadStr(178)));
            }
            break;
        case First::Reset:
            if (stopped && row.where == Where::Same) {
                EXPECT_EQ(s->Procedures().resetResult, 0);
                if (row.midway)
                    ExpectMidwayReset();
            } else {
                EXPECT_EQ(s->Procedures().resetResult, 1);
                EXPECT_TRUE(log.contains(LoadStr(200)));
            }
            break;
        case First::AlarmTest:
            EXPECT_EQ(s->Procedures().alarmTestResult, 1);
            EXPECT_TRUE(log.contains(LoadStr(214)));
            break;
        case First::Save:
            EXPECT_TRUE(QFileInfo::exists(SnapshotFilePath(g_strDataFolder, QStringLiteral("second"))));
            break;
        case First::Repeat:
            EXPECT_FALSE(Terminal(0)->IsRepeating());
            EXPECT_EQ(On<QPushButton>(0, MVP_MIPEX, 1298)->text(), LoadStr(205));
            break;
        }
        if (takenOver) {
            EXPECT_EQ(s->Procedures().firmwareResult, 1);
            // The procedure that gave way measured nothing of the link: a stop is no failed
            // exchange, and the update's own exchanges all went through.
            EXPECT_GE(s->GetLinkQuality(), qualityAsked);
        }
    }

    // The reader's log download was stopped while it waited for its first answer: its log
    // pane says only that, in the colour of that line, and the link quality it had stays.
    void ExpectLogStopped(int dock)
    {
        EXPECT_EQ(sessions[dock]->Procedures().logResult, 2);
        const QString log = LogText(dock);
        EXPECT_TRUE(log.contains(LoadStr(201))) << log.toStdString();
        EXPECT_FALSE(log.contains(LoadStr(179))) << log.toStdString();
        const QStringList red = RedRunsOf(Set(dock)->logPane->m_edit);
        EXPECT_EQ(red.filter(LoadStr(201)).size(), 1) << red.join('|').toStdString();
    }

    void ExpectReports(const Row& row)
    {
        if (row.where != Where::Other || row.first == First::Save)
            return;
        const QStringList lines = InfoLines(*window);
        const QString all = lines.join('\n');
        const QString leftOut = LoadStr(13911);
        const QString leftOutCount = QStringLiteral(". ") + LoadStr(13912).replace(QStringLiteral("%u"), QStringLiteral("1"));
        const bool polling = row.first == First::Polling;
        // The run's one summary is its last line: the time, then the summary's text.
        auto expectLast = [&](const QString& summary) {
            const QRegularExpression form(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d +%1$").arg(QRegularExpression::escape(summary)));
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(window->GroupInfo()->isVisible());
            EXPECT_TRUE(form.match(lines.last()).hasMatch()) << all.toStdString();
            EXPECT_EQ(lines.filter(form).size(), 1) << all.toStdString();
        };
        switch (row.second) {
        case Second::AlarmOffForAll: {
            const QString name = LoadStr(225);
            EXPECT_TRUE(all.contains(QStringLiteral("1002 - %1 - %2").arg(name, LoadStr(160)))) << all.toStdString();
            if (polling) {
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - %1 - %2").arg(name, LoadStr(160)))) << all.toStdString();
                expectLast(QStringLiteral("%1 - %2").arg(name, LoadStr(160)));
            } else {
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - %1 - %2").arg(name, leftOut))) << all.toStdString();
                expectLast(QStringLiteral("%1 - %2%3").arg(name, LoadStr(160), leftOutCount));
                EXPECT_EQ(readers->CountReceived(0, NfcCmd::SwitchAlarm), 0);
            }
            EXPECT_EQ(readers->CountReceived(1, NfcCmd::SwitchAlarm), 1);
            break;
        }
        case Second::FlashAll: {
            EXPECT_TRUE(all.contains(QStringLiteral("1002 - ") + LoadStr(186))) << all.toStdString();
            EXPECT_EQ(boards[1]->closingVersion().size(), 3u);
            // The busy reader is named; an update it runs is named with what its stop leaves,
            // and Enter keeps it; "Да" is the default for the other procedures.
            QList<int> questions;
            for (int i = 0; i < asked.size(); ++i) {
                if (IsTakeOverQuestion(asked[i]))
                    questions.append(i);
            }
            EXPECT_EQ(questions.size(), polling ? 0 : 1) << asked.join('\n').toStdString();
            if (!questions.isEmpty()) {
                const bool flashing = row.first == First::Firmware;
                const QString serial = QStringLiteral("1001");
                const QString question = flashing ? FillPlaceholders(LoadStr(13914), {serial}) + ' ' + LoadStr(13915)
                                                  : FillPlaceholders(LoadStr(13910), {serial});
                EXPECT_EQ(asked[questions[0]], question);
                EXPECT_EQ(types[questions[0]] & MB_DEFMASK, flashing ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
                EXPECT_EQ(types[questions[0]] & MB_ICONMASK, flashing ? MB_ICONWARNING : MB_ICONQUESTION);
            }
            if (polling || row.answer == IDYES || row.endsWhileAsked) {
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + LoadStr(186))) << all.toStdString();
                expectLast(LoadStr(186));
            } else {
                ASSERT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
                EXPECT_TRUE(asked[0].contains(QStringLiteral("1001")));
                EXPECT_FALSE(asked[0].contains(QStringLiteral("1002")));
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + leftOut)) << all.toStdString();
                expectLast(LoadStr(186) + leftOutCount);
            }
            break;
        }
        case Second::TwoForAll:
            // Each command the busy reader did not get has its line; the other reader got both.
            for (unsigned name : {223u, 148u}) {
                SCOPED_TRACE(name);
                EXPECT_EQ(lines.filter(QStringLiteral("1001 - %1 - %2").arg(LoadStr(name), leftOut)).size(), 1) << all.toStdString();
                EXPECT_EQ(lines.filter(QStringLiteral("1002 - %1 - %2").arg(LoadStr(name), LoadStr(160))).size(), 1) << all.toStdString();
                EXPECT_EQ(lines.filter(QStringLiteral("%1 - %2%3").arg(LoadStr(name), LoadStr(160), leftOutCount)).size(), 1) << all.toStdString();
            }
            EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetLogTimeOut), 0);
            EXPECT_EQ(readers->CountReceived(0, NfcCmd::SetAlarmSignalling), 0);
            EXPECT_EQ(readers->CountReceived(1, NfcCmd::SetLogTimeOut), 1);
            EXPECT_EQ(readers->CountReceived(1, NfcCmd::SetAlarmSignalling), 1);
            break;
        case Second::ReadForAll:
            if (!polling) {
                EXPECT_TRUE(LogText(0).contains(LoadStr(13913)));
            }
            EXPECT_EQ(Samples(1), samplesBefore + 1);
            if (!polling) {
                EXPECT_EQ(readers->CountReceived(0, NfcCmd::GetData), getDataBefore);
            }
            break;
        case Second::Unplug:
            if (!row.forAll)
                break;
            if (polling) {
                EXPECT_FALSE(asked.contains(LoadStr(162))) << asked.join('\n').toStdString();
            } else {
                EXPECT_TRUE(all.contains(QStringLiteral("1002 - ") + LoadStr(173))) << all.toStdString();
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + LoadStr(173))) << all.toStdString();
                expectLast(LoadStr(173));
            }
            break;
        case Second::Stop:
            switch (row.first) {
            case First::Calibration:
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + LoadStr(173))) << all.toStdString();
                EXPECT_TRUE(all.contains(QStringLiteral("1002 - ") + LoadStr(173))) << all.toStdString();
                expectLast(LoadStr(173));
                break;
            case First::LogRead:
                // The download stopped while it waited for its first answer says that it was
                // stopped, as does the summary.
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + LoadStr(178))) << all.toStdString();
                EXPECT_TRUE(all.contains(QStringLiteral("1002 - ") + LoadStr(201))) << all.toStdString();
                EXPECT_FALSE(all.contains(LoadStr(179))) << all.toStdString();
                expectLast(LoadStr(201));
                ExpectLogStopped(1);
                break;
            case First::Reset:
                EXPECT_TRUE(all.contains(QStringLiteral("1001 - ") + LoadStr(200))) << all.toStdString();
                EXPECT_TRUE(all.contains(QStringLiteral("1002 - ") + LoadStr(208))) << all.toStdString();
                expectLast(LoadStr(208));
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }

    void ExpectNothingLeft()
    {
        for (int dock : {0, 1}) {
            MV_WND_ARRAY* set = Set(dock);
            if (!set)
                continue;
            SCOPED_TRACE(dock);
            EXPECT_FALSE(set->pDevice->IsBusy());
            EXPECT_FALSE(set->pDevice->IsProcedureRunning());
            EXPECT_FALSE(set->pDevice->IsPolling());
            EXPECT_FALSE(set->procedureReported);
            EXPECT_FALSE(set->groupMember);
            EXPECT_EQ(On<QPushButton>(dock, MVP_GRAPH, 1271)->text(), LoadStr(207));
            EXPECT_FALSE(Live(dock)->IsPollTimerActive());
            EXPECT_FALSE(static_cast<CMVMipexDlg*>(Page(dock, MVP_MIPEX))->IsRepeating());
        }
        EXPECT_FALSE(window->GroupOperations().m_bGroupProcedure);
        EXPECT_FALSE(window->GroupOperations().m_bSeveralRunning);
        EXPECT_TRUE(window->GroupOperations().PendingReports().isEmpty());
        EXPECT_EQ(window->GroupOperations().GroupMembersLeft(), 0);
    }

    TemporaryDataFolder folder;
    QTemporaryDir saveDir;
    std::unique_ptr<SimulatedReaders> readers;
    std::vector<std::shared_ptr<SimDetectorBoard>> boards;
    std::unique_ptr<CMirvaneMainDlg> window;
    std::string paths[2];
    CNFC_Device* sessions[2] = {};
    States before[2];
    QString image;
    QStringList asked;
    QList<UINT> types;   // of each box asked, in its order
    int foldersAsked = 0;
    double qualityAsked = -1.0;   // the first reader's link quality when the question came
    int samplesBefore = 0;
    int getDataBefore = 0;
    std::function<void(int answer)> onQuestion;   // runs before the question's answer is given
    // Stands for the folder chooser when set.
    std::function<bool(QWidget*, const QString&, const QString&, QString&)> chooser;
    bool chooserSeen = false;
};

TEST_P(SecondActionsTest, TheFirstEndsAsAskedAndEveryControlIsAsUsableAsBefore)
{
    const Row row = GetParam();
    if (row.first == First::Save) {
        // Everything of the second action happens within the save's waits: the save's first
        // read is held at the detector until the second action is over. (Nothing else talks
        // to the detector meanwhile: the window handles no event between the press and the
        // save's first post.)
        bool done = false;
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&]() {
            if (done || !Held(0))
                return;
            done = true;
            DoSecond(row);
            Hold(0, false);
        });
        Hold(0, true);
        look.start();
        Click(0, MVP_SAVE, 1275);
        look.stop();
        ASSERT_TRUE(done);
    } else {
        if (row.second == Second::ModeChangeInChooser)
            PressModeKeyInChooser();
        StartFirst(row);
        chooser = nullptr;
        if (HasFatalFailure())
            return;
        DoSecond(row);
        if (HasFatalFailure())
            return;
    }
    FinishFirst(row);
    Idle();
    if (HasFatalFailure())
        return;

    ExpectFirstEnded(row);
    ExpectReports(row);
    ExpectNothingLeft();
    for (int dock : {0, 1}) {
        if (MV_WND_ARRAY* set = Set(dock)) {
            SCOPED_TRACE(dock);
            ExpectStates("after", before[dock], Take(*set));
        }
    }
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    const First firsts[] = {First::Polling, First::Calibration, First::Firmware, First::LogRead,
                            First::Reset,   First::AlarmTest,   First::Save};
    const Second seconds[] = {Second::Stop,       Second::AlarmOffForAll, Second::FlashAll,
                              Second::ReadForAll, Second::PageSwitch,     Second::Unplug};
    for (First first : firsts) {
        for (Where where : {Where::Same, Where::Other}) {
            for (Second second : seconds) {
                // A stop for all needs a first that runs for all and can be stopped.
                if (where == Where::Other && second == Second::Stop &&
                    (first == First::Firmware || first == First::AlarmTest || first == First::Save))
                    continue;
                rows.push_back({first, where, second});
            }
        }
    }
    // "Да" to the questions: a stop of polling for every reader ("Остановить для всех?"); the
    // reader's own procedure gives way to the update for all.
    rows.push_back({First::Polling, Where::Other, Second::Stop, IDYES});
    rows.push_back({First::Firmware, Where::Other, Second::FlashAll, IDYES});
    // Enter on the question during the other reader's own update keeps that update.
    rows.push_back({First::Firmware, Where::Other, Second::FlashAll, kEnter});
    rows.push_back({First::LogRead, Where::Other, Second::FlashAll, IDYES});
    // The reader's own update ends while the question waits: it is no longer left out.
    rows.push_back({First::Firmware, Where::Other, Second::FlashAll, IDNO, true});
    // The same, the end still on its way to the window when the run goes on: the pages hear of
    // it before the run's update begins, not in its middle.
    rows.push_back({First::Firmware, Where::Other, Second::FlashAll, IDNO, true, false, true});
    rows.push_back({First::LogRead, Where::Other, Second::FlashAll, IDNO, true, false, true});
    // The other reader of a run for all is unplugged: the stop of the one left asks nothing,
    // and the run's summary counts the reader that went.
    rows.push_back({First::Polling, Where::Other, Second::Unplug, IDNO, false, true});
    rows.push_back({First::Calibration, Where::Other, Second::Unplug, IDNO, false, true});
    // Manufacturer mode left while a page that only it shows works: polling of one reader or of
    // both, the terminal's repeat; and the key pressed while the chooser of "Опрос" is open.
    rows.push_back({First::Polling, Where::Same, Second::ModeChange});
    rows.push_back({First::Polling, Where::Other, Second::ModeChange, IDNO, false, true});
    rows.push_back({First::Repeat, Where::Same, Second::ModeChange});
    rows.push_back({First::Polling, Where::Same, Second::ModeChangeInChooser});
    // The link-quality bar while polling and a log download start.
    rows.push_back({First::Polling, Where::Same, Second::LinkQuality});
    rows.push_back({First::LogRead, Where::Same, Second::LinkQuality});
    // Two group commands at one press while the first reader downloads its log.
    rows.push_back({First::LogRead, Where::Other, Second::TwoForAll});
    // "Отмена" of a reset of three sets between its second and third set.
    rows.push_back({First::Reset, Where::Same, Second::Stop, IDNO, false, false, false, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, SecondActionsTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return RowName(info.param); });

// ---- Keys while a message of the program is open --------------------------------------------

// The technician has bound Ctrl+G to "Начать" of the thresholds page and chosen CO for the zero
// calibration, then pressed "Сбросить" with no gas chosen: "Надо выбрать хотя бы один газ" is on
// the screen. A shortcut or page key pressed now acts only inside the message: nothing starts,
// no page or reader or mode is switched, and Escape still closes the message. The window runs
// modally, as the program runs it; with the message gone, the same key acts on the window.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeysBehindAMessageTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeysBehindAMessageTest, TheKeyActsOnlyInsideTheMessage)
{
    const KeyCase& c = GetParam();
    TemporaryDataFolder folder;
    HOTKEY start;
    start.kind = HOTKEY::User;
    start.page = uint8_t(MVP_ALARMS);
    start.controlId = 1229;
    start.virtualKey = 'G';
    start.modifiers = HOTKEY_CONTROL;
    g_userHotkeys = {start};
    ASSERT_TRUE(SaveHotkeys());
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers, NoWaitTimings());
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    ASSERT_TRUE(FirstReadsOver(*window));
    window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    ASSERT_EQ(QApplication::activeModalWidget(), window.get());
    window->ReaderList().FocusDataRowCell(0);
    window->RebuildTabs(&window->ReaderList());
    int alarmsTab = -1;
    for (int t = 0; t < window->Tabs().GetItemCount(); ++t) {
        if (int(window->Tabs().GetItemData(t)) == MVP_ALARMS)
            alarmsTab = t;
    }
    ASSERT_GT(alarmsTab, 0);
    window->OnSelectPage(1, alarmsTab);
    CMirvaneBaseDlg* page = window->Reader(0).Page(MVP_ALARMS);
    ASSERT_TRUE(page->isVisible());
    CNFC_Device* session = window->Reader(0).pDevice;
    ASSERT_TRUE(WaitForRest(*window));
    Control<QCheckBox>(page, 1032)->setChecked(true);
    Control<QLineEdit>(page, 1067)->setText(QStringLiteral("50"));
    Control<QLineEdit>(page, 1276)->setText(QStringLiteral("600"));
    for (int id : {1233, 1234, 1235, 1236})
        Control<QCheckBox>(page, id)->setChecked(false);
    const int coefficientsBefore = readers.CountReceived(0, NfcCmd::SendCoefCO);

    struct Seen {
        QWidget* box = nullptr;
        bool message = false;        // the box says "Надо выбрать хотя бы один газ"
        bool escaped = false;        // Escape was sent to it
        bool escapeIgnored = false;  // and it stayed
        QStringList others;          // boxes that opened behind it
        int tab = -1, reader = -1, blinking = -1;
        bool manufacturer = false;
        bool running = false;
    } seen;
    auto type = [&](QWindow* where) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(where, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QCoreApplication::sendEvent(where, &release);
    };
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window.get() || !modal->windowHandle())
            return;
        if (!seen.box) {
            seen.box = modal;
            for (const QLabel* label : modal->findChildren<QLabel*>())
                seen.message = seen.message || label->text() == LoadStr(158);
            type(modal->windowHandle());
            return;
        }
        if (modal != seen.box) {
            // A box of what the key started: it is answered, and counted.
            seen.others << modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        // The key's message, had the key been taken, is handled by now.
        if (PendingMessages() != 0)
            return;
        if (!seen.escaped) {
            seen.tab = window->Tabs().GetCurSel();
            seen.reader = window->SelectedReader();
            seen.manufacturer = window->m_bManufacturer;
            seen.blinking = BlinkingControls(*page);
            seen.running = session->IsProcedureRunning();
            seen.escaped = true;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(modal, &escape);
            return;
        }
        seen.escapeIgnored = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    const BOOL manufacturer = window->m_bManufacturer;
    AppDialogHooks hooks = GetAppDialogHooks();
    const AppDialogHooks answered = hooks;
    hooks.messageBox = nullptr;   // the program's own box
    SetAppDialogHooks(hooks);
    look.start();
    Control<QPushButton>(page, 1228)->click();
    look.stop();
    SetAppDialogHooks(answered);
    ASSERT_NE(seen.box, nullptr);
    EXPECT_TRUE(seen.message);
    EXPECT_TRUE(seen.escaped);
    EXPECT_FALSE(seen.escapeIgnored);
    EXPECT_TRUE(seen.others.isEmpty()) << seen.others.join('|').toStdString();
    EXPECT_EQ(seen.tab, alarmsTab);
    EXPECT_EQ(seen.reader, 0);
    EXPECT_EQ(seen.manufacturer, manufacturer);
    EXPECT_EQ(seen.blinking, 0);
    EXPECT_FALSE(seen.running);
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_FALSE(session->IsProcedureRunning());
    EXPECT_EQ(readers.CountReceived(0, NfcCmd::SendCoefCO), coefficientsBefore);

    // The message gone, the key acts on the window. ("Начать" with no gas chosen then only
    // tells so.)
    Control<QCheckBox>(page, 1032)->setChecked(false);
    folder.asked.clear();
    type(window->windowHandle());
    ASSERT_TRUE(WaitUntil([&]() {
        return window->Tabs().GetCurSel() != alarmsTab || window->SelectedReader() != 0 ||
               window->m_bManufacturer != manufacturer || folder.asked.contains(LoadStr(158));
    }));
    EXPECT_FALSE(session->IsProcedureRunning());
    window->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysBehindAMessageTest,
    ::testing::Values(KeyCase{"UserKeyOnStart", Qt::Key_G, Qt::ControlModifier},
                      KeyCase{"F1", Qt::Key_F1, Qt::NoModifier},
                      KeyCase{"F3", Qt::Key_F3, Qt::NoModifier},
                      KeyCase{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier},
                      KeyCase{"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier},
                      KeyCase{"CtrlShiftM", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier}),
    [](const auto& info) { return std::string(info.param.name); });
// ---- A close while the first runs --------------------------------------------------------------

// The window system's close (the close box; Alt+F4 is the same) or a language change while the
// first reader's procedure runs (an update also on both readers, as "Прошить все..." runs it).
// The question says what a stop leaves and what follows; "Нет" keeps the window, and the first
// goes on to its end; "Да" stops every reader's work and waits for it before the window goes.
// A second close, or a start of the program, while a stopped calibration puts back what it
// changed: the window stays, and each says that the program is finishing.
class ClosingTest : public SecondActionsTest {
protected:
    void SetUp() override
    {
        SecondActionsTest::SetUp();
        if (HasFatalFailure())
            return;
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.messageBox = [this](QWidget*, const QString& text, UINT type) {
            asked.append(text);
            types.append(type);
            if ((type & MB_TYPEMASK) == MB_OK)
                return IDOK;
            const int answer = GetParam().answer;
            if (onQuestion)
                onQuestion(answer);
            return answer;
        };
        SetAppDialogHooks(hooks);
        if (GetParam().second == Second::StartAgain) {
            holder = std::make_unique<SingleInstance>(instanceDir.path(), QStringLiteral("MirvaneTestClass"));
            holder->onRaise = []() {};
            holder->isFinishing = [this]() { return window->IsFinishing(); };
            ASSERT_EQ(holder->Acquire(), SingleInstance::Outcome::First);
        }
    }
    void TearDown() override
    {
        SecondActionsTest::TearDown();
        holder.reset();
    }

    // The close as the window system sends it: to the window's platform window.
    void CloseBox()
    {
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    }
    void ChangeLanguage()
    {
        QComboBox& box = window->LanguageBox();
        box.addItem(QStringLiteral("German"), QVariant(uint(0x407)));
        box.setCurrentIndex(box.count() - 1);
        window->OnSelchangeLanguage();
    }
    bool WindowShown() { return window->isVisible() && window->windowHandle() && window->windowHandle()->isVisible(); }

    std::vector<int> Docks(const Row& row) { return ForAll(row) ? std::vector<int>{0, 1} : std::vector<int>{0}; }

    QString Question(const Row& row)
    {
        const bool restart = row.second == Second::LanguageChange;
        if (row.first == First::Firmware) {
            QStringList serials;
            for (int dock : Docks(row))
                serials.append(QString::number(sessions[dock]->GetSerialNumber()));
            return LoadStr(restart ? 14303 : 14302).replace(QStringLiteral("%s"), serials.join(QStringLiteral(", ")));
        }
        if (row.first == First::Polling)
            return LoadStr(restart ? 14301 : 210);
        return LoadStr(restart ? 14300 : 209);
    }

    // While the stopped calibration puts back what it changed, held at the detector.
    void Meanwhile(const Row& row)
    {
        EXPECT_TRUE(sessions[0]->IsProcedureRunning());
        const qsizetype before = asked.size();
        if (row.second == Second::CloseAgain) {
            // The wait drops input: the note asks nothing, and stays until the wait is over.
            CloseBox();
            CloseBox();
            EXPECT_EQ(asked.size(), before) << asked.join('\n').toStdString();
            EXPECT_TRUE(WindowShown());
            const CStatusThread* note = window->FinishingNote();
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->CurrentText(), LoadStr(14304));
            ASSERT_NE(note->Dialog(), nullptr);
            EXPECT_TRUE(note->Dialog()->isVisible());
            EXPECT_TRUE(WaitUntil([&]() { return note->Dialog() && note->Dialog()->StaticText() == LoadStr(14304); }))
                << (note->Dialog() ? note->Dialog()->StaticText().toStdString() : std::string());
            return;
        }
        // A later start probes this one from its own thread; this thread answers it.
        SingleInstanceTimings quick;
        quick.secondLookMs = 0;
        std::atomic<bool> done{false};
        QString told;
        UINT toldType = 0;
        SingleInstance::Outcome outcome = SingleInstance::Outcome::First;
        std::thread later([&]() {
            SingleInstance start(instanceDir.path(), QStringLiteral("MirvaneTestClass"), quick);
            start.ask = [&](const QString& text, UINT type) {
                told = text;
                toldType = type;
                return IDNO;
            };
            outcome = start.Acquire();
            done.store(true);
        });
        const bool answered = WaitUntil([&]() { return done.load(); }, 60000);
        later.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(outcome, SingleInstance::Outcome::OtherAnswered);
        EXPECT_EQ(told, LoadStr(14305));
        EXPECT_EQ(toldType & MB_TYPEMASK, MB_OK);
        EXPECT_TRUE(WindowShown());
    }

    QTemporaryDir instanceDir;
    std::unique_ptr<SingleInstance> holder;
};

TEST_P(ClosingTest, TheQuestionSaysWhatAStopLeavesAndTheWindowStaysUntilEveryReaderIsDone)
{
    const Row row = GetParam();
    StartFirst(row);
    if (HasFatalFailure())
        return;
    const bool yes = row.answer == IDYES;
    const bool cleanUp = row.second == Second::CloseAgain || row.second == Second::StartAgain;
    onQuestion = [&](int answer) {
        if (answer != IDYES)
            return;
        if (cleanUp) {
            Hold(0, true);   // the calibration's putting back waits at the detector
            return;
        }
        for (int dock : {0, 1})
            Hold(dock, false);   // the held procedures go on to meet the stop
    };
    bool meanwhileDone = false;
    QTimer meanwhile;
    meanwhile.setInterval(1);
    QObject::connect(&meanwhile, &QTimer::timeout, [&]() {
        if (meanwhileDone || !Held(0) || !window->IsFinishing())
            return;
        meanwhileDone = true;
        Meanwhile(row);
        Hold(0, false);
    });
    if (cleanUp) {
        // In the gas wait: the calibration has changed the detector's units, and puts them back.
        ASSERT_TRUE(WaitUntil([&]() { return LogText(0).contains(LoadStr(188)); }));
        meanwhile.start();
    }
    if (row.second == Second::LanguageChange)
        ChangeLanguage();
    else
        CloseBox();
    meanwhile.stop();

    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked[0], Question(row));
    EXPECT_EQ(types[0] & MB_DEFMASK, row.first == First::Firmware ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    if (!yes) {
        EXPECT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
        EXPECT_TRUE(WindowShown());
        for (int dock : Docks(row)) {
            const bool goesOn = row.first == First::Polling ? Live(dock)->IsPolling() : sessions[dock]->IsBusyWithProcedure();
            EXPECT_TRUE(goesOn) << dock;
        }
        FinishFirst(row);
        Idle();
        if (HasFatalFailure())
            return;
        ExpectFirstEnded(row);
        ExpectNothingLeft();
        return;
    }
    EXPECT_EQ(meanwhileDone, cleanUp);
    EXPECT_FALSE(WindowShown());
    EXPECT_EQ(window->FinishingNote(), nullptr);
    // Polling was asked to stop, and ends with the poll under way: the closing's wait does not
    // wait for a stop of polling (the program's end then joins the session's threads).
    if (row.first == First::Polling) {
        ASSERT_TRUE(WaitUntil([&]() { return !sessions[0]->IsPolling() && !sessions[0]->IsProcedureRunning(); }));
    }
    for (int dock : {0, 1}) {
        SCOPED_TRACE(dock);
        EXPECT_FALSE(sessions[dock]->IsProcedureRunning());
        EXPECT_FALSE(sessions[dock]->IsBusy());
        EXPECT_FALSE(sessions[dock]->IsPolling());
    }
    if (row.first == First::Calibration) {
        EXPECT_EQ(sessions[0]->CalibrationParams().result, CALIBRATION_PARAMS::ResultAborted);
    }
    if (row.first == First::Firmware) {
        for (int dock : Docks(row))
            EXPECT_NE(sessions[dock]->Procedures().firmwareResult, 1) << dock;
    }
}

std::vector<Row> ClosingRows()
{
    std::vector<Row> rows;
    for (First first : {First::Polling, First::Calibration, First::Firmware, First::LogRead, First::Reset, First::AlarmTest}) {
        for (int answer : {IDNO, IDYES})
            rows.push_back({first, Where::Same, Second::Close, answer});
    }
    // "Прошить все...": the question names both readers.
    rows.push_back({First::Firmware, Where::Same, Second::Close, IDNO, false, true});
    rows.push_back({First::Firmware, Where::Same, Second::Close, IDYES, false, true});
    rows.push_back({First::Calibration, Where::Same, Second::CloseAgain, IDYES});
    rows.push_back({First::Calibration, Where::Same, Second::StartAgain, IDYES});
    // The language change restarts the program: its question says so.
    rows.push_back({First::Polling, Where::Same, Second::LanguageChange, IDNO});
    rows.push_back({First::Calibration, Where::Same, Second::LanguageChange, IDNO});
    rows.push_back({First::Firmware, Where::Same, Second::LanguageChange, IDNO, false, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingTest, ::testing::ValuesIn(ClosingRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return RowName(info.param); });

// ---- What the firmware allows, while its version is read again ------------------------------

// A group operation forgets the detector's firmware version and reads it again ("Отключить
// сигнализацию" for all, a refresh); whatever a page does meanwhile (the page is shown, polling
// ends, a settings read is answered) may grey a control that the firmware allows. The answer
// with the version gives it back.
struct VersionCase {
    const char* name;
    int page;
    int control;
    std::function<void(CMirvaneBaseDlg*)> meanwhile;
};

class VersionReadAgainTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionReadAgainTest, AControlTheFirmwareAllowsIsUsableOnceTheVersionIsKnownAgain)
{
    const VersionCase& c = GetParam();
    TemporaryDataFolder folder;
    // The second reader's page: the shown reader's pages are activated anew after each answer
    // of the device information, the other readers' are not.
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    ASSERT_TRUE(FirstReadsOver(*window));
    window->OnToggleManufacturer();
    CNFC_Device* session = window->Reader(1).pDevice;
    CMirvaneBaseDlg* page = window->Reader(1).Page(c.page);
    page->OnActivatePage();
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    QWidget* control = GetDlgItem(page, c.control);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isEnabled());

    readers.detectors[1]->setGate(true);
    {
        auto lock = session->LockState();
        session->State().identity.firmwareVersion = 0;
    }
    ASSERT_TRUE(session->PostCommand(session->GetDetector(), NfcCmd::GetDeviceInfo));
    ASSERT_TRUE(WaitUntil([&]() { return readers.detectors[1]->waitingAtGate(); }));
    c.meanwhile(page);
    readers.detectors[1]->setGate(false);
    ASSERT_TRUE(WaitUntil([&]() { return session->GetFirmwareVersion() == 119u && !session->IsBusy(); }));
    PumpPendingEvents(30, false);
    EXPECT_TRUE(control->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, VersionReadAgainTest,
    ::testing::Values(
        // "Пропускать тест сигнализации при включении" (feature 3), the page shown meanwhile.
        VersionCase{"DeviceInformationShown", MVP_MAIN, 1028, [](CMirvaneBaseDlg* page) { page->OnActivatePage(); }},
        // The fractional-part display of CO (feature 0), polling ended meanwhile.
        VersionCase{"ThresholdsAfterPolling", MVP_ALARMS, 1245,
                    [](CMirvaneBaseDlg* page) { page->OnOperationEnd(GOP_POLLING); }},
        // "Зависимость от давления" (feature 14), a settings read answered meanwhile.
        VersionCase{"SensorsSettingsRead", MVP_SENSORS, 1387,
                    [](CMirvaneBaseDlg* page) {
                        CNFC_Command settings;
                        settings.code = NfcCmd::GetSettings;
                        settings.result = 1;
                        page->OnCommandDone(&settings);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
