#pragma once
// CMirvaneMainDlg, the program's only top-level window: the reader list on the left; on the
// right the tab bar, the selected reader's page, its log pane and progress bar; the language
// box and, in manufacturer mode, the link-quality bar.
//
// Per reader it owns one reader set (MV_WND_ARRAY): the detector session, its twelve pages,
// its log pane (CRichEditChildDlg), progress bar, notice and red-flash timer. It lays the sets'
// windows out, routes the sessions' messages and delegates: the pages' life (made, built when
// idle, renewed for another detector, retired, deleted) is CPageSetLife's; a restart hands the
// chosen reader over through the application (CMainAppTemplate::RestartHandingOver). Every
// session reports to a message target of its own set (CReaderMessageTarget); a message of a
// set that is gone is still freed (a finished command is still counted for its report, with
// the serial number its set last knew) and nothing of the removed session is read.
//
// Removal while a pumping wait runs: every wait of this window and its pages goes through
// WaitForSession (or a WaitScope), and every modal window or popup counts as a wait while it
// shows (ModalWindowWatch). A reader that goes away is taken out of the window at once (row,
// pages, pane, bar, notice, every loop) and its session aborted; the set itself is deleted
// only after the outermost wait has returned (CPageSetLife).
//
// Threads: user-interface thread only. The HID monitoring thread reaches the window through
// posted WM_MV_READER_CHANGE messages; sessions through the messages of SessionMessages.h.

#include "framework/ui/DialogLayout.h"
#include "framework/ui/ProgressCtrlX.h"
#include "framework/ui/ScrollHelper.h"
#include "framework/ui/TabCtrl.h"
#include "framework/ui/WindowDisable.h"
#include "link/DetectorState.h"
#include "link/DetectorTimings.h"
#include "link/HidApi.h"
#include "link/HidDeviceInfo.h"
#include "link/SessionMessages.h"
#include "platform/Messages.h"
#include "workbench/GroupOperationSeam.h"
#include "workbench/ReaderMessageTarget.h"
#include "workbench/Shortcuts.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/base/PageSetLife.h"
#include "workbench/base/RichEditChildDlg.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QScreen;
class QTextEdit;
class QTimer;
class CNFC_Device;
class CPageArea;
class CStatusThread;

constexpr UINT WM_MV_READER_CHANGE = WM_USER + 13;        // 0x40D, posted; wParam 1 arrival, 0 removal
// WM_MV_TOGGLE_MANUFACTURER, WM_MV_SELECT_PAGE, WM_MV_NEXT_DEVICE and WM_MV_USER_HOTKEY, which
// the shortcuts post, come with Shortcuts.h.

// The payload of WM_MV_READER_CHANGE: the reader's description (arrival) or its path (removal).
struct READER_CHANGE : MessagePayload {
    HID_DEVICE_INFO info;
    std::string path;
};

// The information window of group operations, built from template 162 "Информация" (rich
// edit 1290).
class CGroupInfoDlg : public QDialog {
public:
    explicit CGroupInfoDlg(QWidget* parent);
    QTextEdit* m_edit;
};

// What a test or tool may change about the window's start.
struct MainDlgOptions {
    std::shared_ptr<HidBackend> backend;           // null: chosen from the environment
    std::optional<DetectorTimings> timings;        // the sessions' timings
    // Makes page i (0 … 11, MV_PAGE order) of every reader set; null: the program's own pages.
    std::function<CMirvaneBaseDlg*(int)> pageFactory;
    // After the first paint, the pages not built yet are built one per turn of the event loop,
    // then the folder and file choosers are made, then the information window of group
    // operations is made and prepared, then the pages not shown are prepared for
    // their first show one per turn; false: each page only when it is first needed, or when a
    // finished command reached its set, each chooser at its first use, no page prepared.
    bool buildPagesWhenIdle = true;
};

class CMirvaneMainDlg : public QDialog, public MessageReceiver, public CPageHost, private CPageSetOwner {
    Q_OBJECT
public:
    explicit CMirvaneMainDlg(const MainDlgOptions& options = {}, QWidget* parent = nullptr);
    ~CMirvaneMainDlg() override;
    // The end of the desktop session (a SIGTERM, a lost display): the window closes as after
    // "Да" to the closing questions, and asks nothing. While the event loop runs (a signal),
    // every box and dialog open over the window is cancelled and the window closes from the
    // next turn, stopping every session as the closing does. Without it (a lost display),
    // the placement is saved and the sessions and pages go at once (the pages put their files
    // on the disk, the sessions stop their work); the caller then ends the process.
    void CloseForSessionEnd(bool eventLoopRuns);

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // ---- Services for pages (CPageHost) ----
    CMirvaneBaseDlg* FindPage(CNFC_Device* s, const QString& name) override { return m_pageLife.FindPage(s, name); }
    void SyncSettingToPeers(CMirvaneBaseDlg* caller, int code, void* data) override { m_pageLife.SyncSetting(caller, code, data); }
    // Waits for the session's work (pumping); a reader removed meanwhile is deleted after the
    // outermost wait has returned. The session's own result.
    bool WaitForSession(CNFC_Device* session, bool procedureToo, bool swallowInput) override;
    void EnableMainWindow(bool enable) override { m_disable->SetEnabled(enable); }
    void FocusMainWindow() override { setFocus(); }
    BOOL m_bManufacturer = FALSE;

    // ---- Tabs and pages ----
    void RebuildTabs(CGridCtrl* grid);
    void ShowPage(int page, bool focus);
    LRESULT OnSelectPage(WPARAM wParam, LPARAM lParam);
    LRESULT OnNextDevice();
    LRESULT OnToggleManufacturer();
    // Before manufacturer mode is left: stops the actions of the pages it alone shows.
    void StopManufacturerActions();
    // A user shortcut (WM_MV_USER_HOTKEY): clicks its button on the current page of the selected
    // reader (Shortcuts.cpp).
    void OnUserHotkey(int index);
    // The language box's choice: nothing for the language in use; another asks what the closing
    // asks of the work that runs (saying that the program restarts), then restarts the program.
    // Whatever comes short of the restart, the box names the language in use again.
    void OnSelchangeLanguage();

    // ---- Closing (MainDlgClosing.cpp) ----
    // What the closing leads to: the end of the program, or its restart (a language change).
    enum class ClosingFor { Exit, Restart };
    // The closing questions and the stop of every session; false when the user said no. A
    // firmware update that runs asks first, naming its readers, with "Нет" as the default.
    // At the end of the desktop session nothing is asked: every answer is "Да".
    bool RunClosingFlow(ClosingFor what = ClosingFor::Exit);
    // The closing was answered and waits for the readers' work to end (a stopped calibration
    // puts back what it changed; the window stays until then, and a close meanwhile is told
    // so), or the window has closed and the program ends: a start of the program is told so.
    bool IsFinishing() const { return m_bFinishing || m_bClosing; }
    const CStatusThread* FinishingNote() const { return m_finishingNote.get(); }
    void UpdateLinkQuality();
    static COLORREF LinkQualityColour(double quality);

    // ---- State ----
    int SelectedReader() const;
    int ReaderCount() const override { return int(m_sets.size()); }
    MV_WND_ARRAY& Reader(int index) override { return *m_sets[size_t(index)]; }
    int RemovedSetsPending() const { return m_pageLife.RemovedPending(); }
    static bool IsPresent(const MV_WND_ARRAY& set);
    // Whether the set's reader is still among the attached devices (asks the HID layer, so
    // a reader pulled out counts as gone before its removal message comes).
    bool ReaderAttached(const MV_WND_ARRAY& set);
    static bool HasRadio(const MV_WND_ARRAY& set);
    CGridCtrl& ReaderList() { return *m_readerList; }
    CEnTabCtrl& Tabs() { return *m_tab; }
    CProgressCtrlX& LinkQualityBar() { return *m_linkQuality; }
    QComboBox& LanguageBox() { return *m_language; }
    CScrollHelper& ScrollHelper() { return m_scroll; }
    // The window was put inside its screen after its first paint (its frame known by then).
    bool PlacedOnScreen() const { return m_bPlacedOnScreen; }
    // The design rectangles of the page area, the log pane and the progress bars (controls
    // 1042, 1275 and 1278 of the template, client coordinates at the design size).
    QRect PageRect() const { return m_pageRect; }
    QRect LogRect() const { return m_logRect; }
    QRect BarRect() const { return m_barRect; }
    // The window's client size at its design (the template's size).
    QSize DesignSize() const { return m_designSize; }
    // Where the selected reader's page stands, scrolled inside when it needs more room.
    CPageArea& PageArea() { return *m_pageArea; }
    // The smallest client size down to which the page area and the log panes shrink with the
    // window; below it the window scrolls.
    QSize LeastContentSize() const;
    // The least height of a log pane: four lines of its font.
    int LogPaneLeastHeight() const;
    // The information window of group operations (made by the idle builder or at its first use).
    CGroupInfoDlg* GroupInfo();
    HidApi* Hid() { return m_hid.get(); }

    // ---- Group operations (GroupOperations.cpp) ----
    // GroupCopy (CPageHost): what code 23 copies.
    // Runs the MV_GROUP_OP code on every reader whose detector is present, on the list of
    // readers taken when the run begins: the first reader's step before it returns, each other
    // reader's in a turn of the event loop of its own (GroupStepsPending), so that the window's
    // work for a run does not grow with the docks in one frame. A run asked for while another
    // hands out its steps begins after it. Readers removed meanwhile are skipped; their deletion
    // waits until the run's last step. Parameters are copied from the source's state as it was
    // when the run was asked for into each other session. After the closing's "Да", or at the
    // end of the desktop session, no step starts. Every run has its own number, carried with
    // the report into the first command of each detector, so each answer counts toward its own
    // run; the summary line follows the last answer of the run.
    void RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy = GroupCopy::Default) override;
    // The four calls below are virtual so that window tests can record the window's side of them.
    // A finished command with its report flag set; serial: the one its set last knew (used when
    // the command carries none); readerGone: its reader was removed.
    virtual void ReportCommandDone(const CNFC_Command& command, uint32_t serial, bool readerGone);
    // A finished procedure; running = d, the present readers whose procedure still runs.
    virtual void ReportProcedureDone(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, int running);
    // The reader polls (live-measurement page).
    virtual bool IsPolling(const MV_WND_ARRAY& set) const;
    // Stops the operation of kind (MV_GROUP_OP, -1 whatever runs) on the session or, when
    // several run and the user agrees (noAsk: without asking), on every reader.
    void StopOperation(CNFC_Device* session, int kind, BOOL noAsk) override;
    // The reader's row shows what its session now knows (a page read the identity).
    void RefreshReaderRow(CNFC_Device* session) override;
    // The steps of procedures and page actions (a recording stand-in until replaced).
    CGroupOperationSeam& GroupSeam() { return *m_groupSeam; }
    void SetGroupSeam(std::shared_ptr<CGroupOperationSeam> seam);
    // The texts of a procedure kind's lines and summaries (string numbers); false for a kind
    // without a summary.
    struct ProcedureTexts {
        unsigned success, error, aborted, allWell, someFailed, someAborted;
    };
    static bool GetProcedureTexts(int kind, ProcedureTexts& texts);
    // One awaited report of a run of a command-type group operation.
    struct REPORT_COMMAND_DONE {
        int run = 0;
        QString name;      // the operation's name as written for the last reader handled
        int awaited = 0;   // answers still awaited
        bool open = true;  // the run's loop is still handing out commands
        int leftOut = 0;   // readers left out, busy with a procedure of their own
        bool failed = false;   // a reader's line of the run says "Ошибка"
    };
    const QList<REPORT_COMMAND_DONE>& PendingReports() const { return m_reports; }
    BOOL m_bSeveralRunning = FALSE;
    BOOL m_bGroupProcedure = FALSE;
    BOOL m_bSomeFailed = FALSE;
    BOOL m_bSomeAborted = FALSE;
    int CommandsReported() const { return m_nCommandsReported; }
    // A group run still hands out its steps (or waits to begin).
    bool GroupStepsPending() const { return !m_groupRuns.empty(); }
    // The readers whose part of the group procedure run has not ended yet.
    int GroupMembersLeft() const;
    // The name a group operation's lines give its step on that target ("Коэффициенты CO", …);
    // empty for the procedures, whose lines name no step.
    static QString GroupStepName(int code, CNFC_Device* target);

    // What a set's CReaderMessageTarget hands on.
    void OnReaderMessage(CReaderMessageTarget& target, int setId, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // A pumping wait begins and ends (WaitForSession, a WaitScope, a modal window shown); the
    // end of the outermost one lets the sets removed meanwhile go.
    void BeginWait() override;
    void EndWait() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    // Tab and Shift+Tab go round the reader list, the page shown, the language box, the tab
    // bar and the log pane shown, whatever order the pages were built in.
    bool focusNextPrevChild(bool next) override;
    // Escape, which would reject the dialog, leaves the window open: it closes dialogs and
    // editors only. Return and Enter press a button only where it has the keyboard, never the
    // dialog's default button from elsewhere.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // Places the controls for the window's client size (the layout manager, then the
    // shrinking below the design size).
    void LayOutWindow();
    // The set's session, its window parts, laid out with the window's, and its pages.
    void CreateDevicePages(MV_WND_ARRAY& set, const HID_DEVICE_INFO& info);
    // ---- CPageSetOwner ----
    // A bare page of the set in the page area, hidden; the tooltips of the shortcuts on a
    // page built; WM_MV_FLUSH_REMOVED posted; the choosers and the group information window
    // made when idle.
    CMirvaneBaseDlg* MakePage(MV_WND_ARRAY& set, int index) override;
    void PageBuilt(CMirvaneBaseDlg& page) override;
    bool WaitRuns() const override { return m_nWaitDepth > 0; }
    bool PostFlush() override;
    bool IdleStep() override;
    void AddReader(const HID_DEVICE_INFO& info);
    void OnDeviceChanged(bool arrival, READER_CHANGE* change);
    // Numbers the list's rows anew and rebuilds it, the focus on the row of the set chosenId
    // (in the column it was in), or on no row when no such set is listed.
    void RenumberAndRefresh(int chosenId);
    // The id of the chosen reader's set; 0 for none.
    int SelectedSetId() const;
    // A set made while another reader is chosen shows as the sets not chosen do.
    void ShowAsNotChosen(MV_WND_ARRAY& set);
    // The set taken out of the window (CPageSetLife::Detach) and its window parts hidden.
    void DetachSet(MV_WND_ARRAY& set);
    MV_WND_ARRAY* FindSet(int id);
    int IndexOfSet(const MV_WND_ARRAY* set) const;
    void InsertTabs(MV_WND_ARRAY& set);
    void RequestRadio(MV_WND_ARRAY& set);
    // The window follows its screen: when the area of the screen it stands on changes (a laptop
    // leaves its docking monitor), or it goes onto another screen, a window that is neither
    // maximised nor minimised comes back within that screen. A maximised one follows by itself.
    void FollowScreen(QScreen* screen);
    void KeepOnScreenSoon();
    QMetaObject::Connection m_screenAreaChange;
    bool m_bFollowsScreen = false;
    bool m_bKeepOnScreenPosted = false;
    // Makes the language box's current item the one that names the language whose texts show.
    void ShowLanguageInUse();
    // After a restart: the reader chosen before (CMainAppTemplate::TakeHandOver), when it is
    // there, with the page it showed.
    void TakeOverChoice();
    // Deletes the tabs and builds them again for the selected reader (a mode change, a radio
    // found), keeping the page chosen where the new tabs still have it.
    void ReplaceTabs();
    void OnCommandFinished(MV_WND_ARRAY* set, CReaderMessageTarget& target, CNFC_Command* command);
    void OnDeviceState(MV_WND_ARRAY& set);
    void OnLogLine(MV_WND_ARRAY& set, const LOG_LINE_INFO& line);
    // A profile write failed (the first since this window began): every reader's log, and
    // that of each reader that comes later, says once that settings are not saved and why.
    void OnProfileNotSaved(const QString& path, const QString& reason);
    void TellProfileNotice(MV_WND_ARRAY& set);
    void OnOperationState(MV_WND_ARRAY& set, const PROCEDURE_INFO& info);
    // The present readers whose procedure runs.
    int ProceduresRunning() const;
    void OnExchangeFailed(MV_WND_ARRAY& set);
    // The set's detector, laid while the session ran another's procedure, is read now.
    void ReadNewDetectorAfterEnd(MV_WND_ARRAY& set);
    // Posts the read of the device information of the set's detector, which shows the
    // firmware version as not known until it is answered.
    void AskDeviceInfo(MV_WND_ARRAY& set);
    // The teardown (the destructor's, and at the end of the desktop session without an event
    // loop): the monitoring thread, then every set (sessions, pages).
    void ReleaseSets();
    // A close asked for while the closing runs: nothing, or the note that it waits.
    void OnCloseWhileClosing();

    static void OnHidArrival(const HID_DEVICE_INFO& info);
    static void OnHidRemoval(const std::string& path);

    MainDlgOptions m_options;
    std::unique_ptr<HidApi> m_hid;
    CGroupInfoDlg* m_groupInfo = nullptr;   // see GroupInfo
    QFont m_windowFont;
    // The page the chosen reader's next tab bar shows (a restart's, a renewal's); -2 none.
    int m_nPendingPage = -2;
    CDialogLayout m_layout;
    CScrollHelper m_scroll;
    CWindowDisable* m_disable = new CWindowDisable(this);   // EnableMainWindow; see WindowDisable.h
    QIcon m_icon;
    QRect m_pageRect;
    QRect m_logRect;
    QRect m_barRect;
    QSize m_designSize;
    CPageArea* m_pageArea = nullptr;
    CEnTabCtrl* m_tab = nullptr;
    CGridCtrl* m_readerList = nullptr;
    QComboBox* m_language = nullptr;
    CProgressCtrlX* m_linkQuality = nullptr;
    QTimer* m_timer1 = nullptr;   // each second: UpdateLinkQuality
    bool m_bPainted = false;
    bool m_bPlacedOnScreen = false;
    int m_nChoosersReady = 0;   // the idle builder's choosers made so far (folder, then file)
    int m_nGroupInfoSteps = 0;  // the idle builder's steps of the group information window (made, prepared)
    std::vector<std::unique_ptr<MV_WND_ARRAY>> m_sets;
    std::vector<std::unique_ptr<CReaderMessageTarget>> m_targets;   // one per set made, kept
    CPageSetLife m_pageLife{*this, m_options.buildPagesWhenIdle};
    int m_nNextSetId = 1;
    QString m_profileNotice;   // empty until a profile write failed
    int m_nWaitDepth = 0;
    // Counts each modal window and popup while it shows as a wait (BeginWait, EndWait).
    QObject* m_modalWatch = nullptr;
    bool m_bClosing = false;
    bool m_bClosingFlowRuns = false;   // RunClosingFlow asks or waits
    bool m_bSessionEnds = false;       // CloseForSessionEnd: the closing asks nothing
    bool m_bFinishing = false;         // RunClosingFlow waits after the answer (IsFinishing)
    // The note that a close asked for while the closing waits brings up: a waiting window
    // without buttons (the wait drops input), open until the closing's wait is over.
    std::unique_ptr<CStatusThread> m_finishingNote;
    int m_nCommandsReported = 0;
    // Group operations. A run hands out its steps one reader per turn of the event loop, the
    // first within RunGroupOperation; a run asked for meanwhile waits behind it.
    struct GROUP_RUN {
        int code = 0;
        CNFC_Device* source = nullptr;   // kept alive by the run's wait (BeginWait)
        GroupCopy copy = GroupCopy::Default;
        DetectorState from;              // the source's state when the run was asked for
        GroupSourceCopy given;           // the procedures' and the terminal's choices then
        bool begun = false;              // BeginGroupRun has run
        int run = 0;                     // the run's number
        bool procedure = false;
        bool reported = false;
        bool takeOver = false;           // the busy readers give way (the question's "Да")
        QList<int> ids;                  // the readers at the run's beginning
        QList<int> busy;                 // those busy with a procedure of their own then
        qsizetype next = 0;              // the next of ids
        int handled = 0;                 // n
        int leftOut = 0;
        QString name;                    // as written for the last reader handled
        // Each reader's detector when the run was asked for (the one its pages showed, and its
        // serial number): a detector laid on the dock since is not one the run was asked for,
        // and every command of the run's step on that reader is for that detector.
        struct AskedDetector {
            Detector detector;
            uint32_t serial = 0;
        };
        QHash<int, AskedDetector> asked;
    };
    std::list<GROUP_RUN> m_groupRuns;
    QTimer* m_groupTurn = nullptr;       // single shot: the next turn's step (made at first use)
    bool m_bGroupTurn = false;           // GroupTurn runs (it may pump)
    // One turn of the first run: its beginning when it has not begun, then one reader's step;
    // its end after the last.
    void GroupTurn();
    void ScheduleGroupTurn(int ms);
    // The information window, the run's flags and report entry, the question to the busy
    // readers.
    void BeginGroupRun(GROUP_RUN& run);
    // The reader's part of the run; false when it had none and cost nothing (gone, absent, a
    // code that skips it without a line).
    bool HandOutGroupStep(GROUP_RUN& run, int id);
    void FinishGroupRun(GROUP_RUN& run);
    // After the closing's "Да" or at the session's end: the runs are forgotten unfinished.
    void DropGroupRuns();
    void EndGroupRunWait();
    // A stop of kind for every reader: the first run, when of that kind, hands out no more.
    void EndGroupHandOut(int kind);
    bool RunGroupStep(GROUP_RUN& run, int setId);
    // Starts the run's procedure step on the set, which becomes a member of the run.
    void StartGroupProcedure(const GROUP_RUN& run, MV_WND_ARRAY& set);
    // Pumps until the window has handled the end of the last procedure that ran on the reader
    // and the reads the pages posted at it are answered; the set, or null once it is gone.
    MV_WND_ARRAY* EndsHeard(int setId);
    // The line of a reader that a run leaves out because its own procedure runs; false (no
    // line) for a code that would not have counted it anyway.
    bool WriteLeftOutLine(int code, MV_WND_ARRAY& set);
    // The reader's detector is another than the one that lay there when the run was asked for:
    // the run leaves it untouched, with a failed line that says why.
    bool OtherThanAsked(const GROUP_RUN& run, const MV_WND_ARRAY& set) const;
    void WriteOtherThanAskedLine(GROUP_RUN& run, MV_WND_ARRAY& set);
    // A procedure's line of a reader: why (empty for none) in its colour before the text.
    void WriteProcedureLine(uint32_t serial, const QString& why, COLORREF whyColour, const QString& text,
                            COLORREF colour);
    // why: what made the command fail for its detector (DetectorFaultText), shown before the
    // result; empty for none.
    void WriteCommandLine(uint32_t serial, const QString& name, bool success, const QString& why = {});
    // The summary of a run of commands: "Ошибка" when a reader's line said so, else
    // "Выполнено"; leftOut: readers the run left out, counted after the summary's text.
    void WriteRunSummary(const REPORT_COMMAND_DONE& done);
    // A reader's line of the run (its number) said "Ошибка": so does the run's summary.
    void MarkRunFailed(int run);
    void WriteProcedureLine(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, const ProcedureTexts& texts);
    void WriteProcedureSummary(const ProcedureTexts& texts);
    // A member of the group procedure run was removed: its end will never come, so its line
    // says it was aborted, and the summary follows when it was the last.
    void OnGroupMemberRemoved(MV_WND_ARRAY& set);
    // After a removal: fewer than two readers still busy clears the several-running byte.
    void RecountSeveralRunning();
    int m_nGroupKind = -1;       // the code of the last group procedure run
    int m_nGroupLeftOut = 0;     // its readers left out
    int m_nGroupStarted = 0;     // its readers that started their part
    int m_nGroupLoops = 0;       // group runs whose loop is handing out steps (in a wait)
    std::shared_ptr<CGroupOperationSeam> m_groupSeam = std::make_shared<CRecordingGroupSeam>();
    QList<REPORT_COMMAND_DONE> m_reports;
    int m_nNextRun = 1;
    // A reader a run left out, with the procedure it was busy with: while that procedure runs,
    // the line that says so is still news, and a later run's start keeps the window's text.
    struct LEFT_OUT_READER {
        int setId = 0;
        uint32_t procedure = 0;
    };
    QList<LEFT_OUT_READER> m_leftOut;
    // Forgets the readers that are no longer busy with the procedure they were left out for;
    // true when one still is.
    bool LeftOutStillBusy();
    // A closing has begun that starts no group step any more.
    bool GroupRunCutOff() const;
};

// The one main window while it exists (set by its constructor).
extern CMirvaneMainDlg* g_pMainDlg;
