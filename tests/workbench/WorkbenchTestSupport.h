#pragma once
// Shared pieces of the workbench tests: a temporary data folder with its profile, message-box
// answers without a window, a two-dock station with a detector on each dock, and the wait for
// sessions at rest.

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/ui/Window.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "platform/Messages.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "tests/workbench/ScriptedAnswers.h"
#include "tests/workbench/SimulatedReaders.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The sessions' timings in the window tests: shrunk, yet with room for a loaded machine
// running sanitized builds in parallel (a reader answer may take 200 ms).
inline DetectorTimings WindowTestTimings()
{
    return ScaledTimings(10);
}

// No waits of the link beyond the reader's answer time-out: the simulator answers at once,
// and a download of the whole log area stays short.
inline DetectorTimings NoWaitTimings()
{
    DetectorTimings t = WindowTestTimings();
    t.repeatWindowMs = 0;
    t.answerDelayMs = t.fieldOffWaitMs = t.deviceWaitMs = t.clearLogDeviceWaitMs = 0;
    t.logPostWriteDelayMs = t.logDeviceWaitMs = t.logFieldOffWaitMs = 0;
    t.retryDelayMs = 0;
    t.reconnectWaitSeconds = 0;
    return t;
}

// At rest: none of the sessions has work (a command, a procedure, the presence monitor of a
// detector it has found), and every message posted in the process has been handled. A session
// posts what it has to say before it lets go of its work, so nothing more comes until this
// thread handles something new. A monitor still looking for a detector that is not there is
// not work. Polling is.
inline bool SessionsAtRest(const std::vector<CNFC_Device*>& sessions)
{
    for (const CNFC_Device* session : sessions) {
        if (!session)
            continue;
        const bool found = (session->GetState() & CNFC_Device::StateTagPresent) != 0;
        if (session->IsBusy() || (found && session->IsProcedureRunning()))
            return false;
    }
    return PendingMessages() == 0;
}

// Every session of the window.
inline std::vector<CNFC_Device*> SessionsOf(CMirvaneMainDlg& window)
{
    std::vector<CNFC_Device*> sessions;
    for (int i = 0; i < window.ReaderCount(); ++i)
        sessions.push_back(window.Reader(i).pDevice);
    return sessions;
}

// Pumps until the window's sessions are at rest at two looks with a turn of the event loop
// between them: what a handled message left for a zero-time timer (a page's follow-up, the
// next page of the idle builder) has then run, and the work it started shows at the second
// look. Then every read the window and its pages posted, and every read their answers posted
// in turn, has been answered and handled. False when that did not come within ms.
inline bool WaitForRest(CMirvaneMainDlg& window, int ms = 20000)
{
    bool restedBefore = false;
    return PumpEventsFor(ms, false, [&]() {
        // A page built late takes the answers it missed, and those can post reads of their own
        // (the radio page's answer to GetRadio asks for the OTAA block): no page may still be owed.
        bool owed = false;
        for (int i = 0; i < window.ReaderCount(); ++i)
            owed = owed || window.Reader(i).IsOwingPage();
        const bool rested = !owed && SessionsAtRest(SessionsOf(window));
        const bool twice = restedBefore && rested;
        restedBefore = rested;
        return twice;
    });
}

// The window's first reads of every reader are over: those of the detectors it has found and
// the reads their answers post (the radio's, a page's). Call it once the detectors are found.
inline bool FirstReadsOver(CMirvaneMainDlg& window)
{
    return WaitForRest(window);
}

// Clicks the reader's row in the reader list as the technician does: a press and a release of
// the left button over its state cell. True once the list has that reader selected and the
// window has handled what the click posted.
inline bool ClickReader(CMirvaneMainDlg& window, int reader, int ms = 20000)
{
    CGridCtrl& list = window.ReaderList();
    if (reader < 0 || reader >= list.GetRowCount())
        return false;
    const RECT r = list.GetCellClientRect(list.FixedColumns() + 1, list.FixedRows() + reader);
    const QPointF at((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    QWidget* viewport = list.viewport();
    const QPointF global = viewport->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    return PumpEventsFor(ms, false, [&]() { return window.SelectedReader() == reader && PendingMessages() == 0; }, 10);
}

// Its questions' answers are the ScriptedAnswers'.
class TemporaryDataFolder : public ScriptedAnswers {
public:
    TemporaryDataFolder()
    {
        g_strDataFolder = dir.path();
        SetAppProfilePath(dir.path() + QStringLiteral("/Mirvane.ini"));
        AppDialogHooks hooks;
        hooks.messageBox = [this](QWidget*, const QString& text, UINT) { return Answer(text); };
        // The folder and file choices are cancelled, and no chooser is made.
        hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
        hooks.openFile = [](QWidget*, const QString&, const QString&, const QString&, QString&) { return false; };
        SetAppDialogHooks(hooks);
    }
    ~TemporaryDataFolder()
    {
        SetAppDialogHooks({});
        SetAppProfilePath(QString());
        g_langPrimary.Clear();
        g_langFallback.Clear();
    }

    QTemporaryDir dir;
};

// Answers the chart's dialogs in place of the user: the snapshot-name dialog takes the name that
// next gives and is accepted; a null name, or any other dialog, is cancelled. The caller resets
// the hooks (SetChartDialogHooks({})) when it is done.
inline void AnswerNameDialogs(std::function<QString()> next)
{
    ChartDialogHooks hooks;
    hooks.run = [next = std::move(next)](QDialog& dialog) -> int {
        auto* input = dynamic_cast<CInputNameDlg*>(&dialog);
        const QString name = input ? next() : QString();
        if (name.isNull())
            return int(IDCANCEL);
        input->NameEdit()->setText(name);
        input->OnOK();
        return input->result();
    };
    SetChartDialogHooks(hooks);
}

// Puts a whole simulated board (bootloader, flash, event log) behind each reader's detector;
// prepare gets each board with its dock's index before any session talks to it.
inline std::vector<std::shared_ptr<SimDetectorBoard>> PutBoards(
    SimulatedReaders& readers, const std::function<void(SimDetectorBoard&, int)>& prepare = {})
{
    std::vector<std::shared_ptr<SimDetectorBoard>> boards;
    for (size_t i = 0; i < readers.detectors.size(); ++i) {
        auto board = std::make_shared<SimDetectorBoard>(readers.detectors[i]);
        readers.docks[i]->tag()->setFirmware(board);
        if (prepare)
            prepare(*board, int(i));
        boards.push_back(board);
    }
    return boards;
}
