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
#include "link/DetectorTimings.h"
#include "link/HidApi.h"
#include "link/HidDeviceInfo.h"
#include "link/SessionMessages.h"
#include "platform/Messages.h"
#include "workbench/ReaderMessageTarget.h"
#include "workbench/Shortcuts.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/base/PageSetLife.h"
#include "workbench/base/RichEditChildDlg.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/group/GroupInfoDlg.h"
#include "workbench/group/GroupOperations.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QScreen;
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

class CMirvaneMainDlg : public QDialog,
                        public MessageReceiver,
                        public CPageHost,
                        public CGroupOperationsOwner,
                        private CPageSetOwner {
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
    bool ReaderAttached(const MV_WND_ARRAY& set) override;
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
    CGroupInfoDlg* GroupInfo() override;
    HidApi* Hid() { return m_hid.get(); }

    // ---- Group operations (CGroupOperations, group/GroupOperations.h) ----
    // What code 23 copies is GroupCopy (CPageHost). Runs, reports and stops are the group
    // operations'; the window hands them what its readers report.
    CGroupOperations& GroupOperations() { return *m_group; }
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
    // The steps of procedures and page actions (the workbench's own unless replaced).
    CGroupOperationSeam& GroupSeam() { return m_group->GroupSeam(); }
    void SetGroupSeam(std::shared_ptr<CGroupOperationSeam> seam) { m_group->SetGroupSeam(std::move(seam)); }
    int CommandsReported() const { return m_nCommandsReported; }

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
    MV_WND_ARRAY* FindSet(int id) override;
    // The rest of CGroupOperationsOwner.
    void EndRunWait() override;
    int Ask(const QString& text, UINT type) override;
    bool ClosingAsksOrWaits() const override { return m_bClosingFlowRuns; }
    // After the closing's "Да" the window is closed (every session it found at work stopped),
    // and at the end of the desktop session the closing comes without a question.
    bool ClosingStopsRuns() const override { return m_bClosing || m_bSessionEnds; }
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
    // The group operations, whose owner the window is.
    std::unique_ptr<CGroupOperations> m_group = std::make_unique<CGroupOperations>(*this);
};

// The one main window while it exists (set by its constructor).
extern CMirvaneMainDlg* g_pMainDlg;
