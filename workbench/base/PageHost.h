#pragma once
// CPageHost, the window that holds the device pages, as the pages see it: the reader sets, the
// group operations, the waits that keep a removed reader alive, and the window's enabling and
// focus. The main window implements it; a page reaches it through its m_pMainDlg and never
// includes the main window's header.
//
// Threads: user-interface thread only.

#include "link/Detector.h"

#include "platform/Messages.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMirvaneBaseDlg;
class CNFC_Device;
struct CNFC_Command;
class CProgressCtrlX;
class CRichEditChildDlg;
class QLabel;
class QTimer;

// One reader set: a reader's detector session with its pages and the window parts it owns.
//
// The pages (MV_PAGE order, owned by the set's window) are made with the set but build their
// controls only when first needed. Page and Pages hand out pages built; everything that reaches
// into a page (a command, a procedure's start or end, a setting, an activation, a shortcut, a
// group operation) goes through them. RawPage and RawPages hand out the bare windows, for what
// needs no controls: placing, hiding, the tab captions, the deletion.
//
// A finished command is the exception: DeliverCommand hands it at once to the pages built, and
// keeps a copy of it for each page not built yet, which takes the commands it missed, in their
// order, as soon as it is built (by Page, or by BuildOwingPage one page per turn of the event
// loop), so that it shows what it would have shown had it been built at once. What a page shows
// from a command it reads from the session's state, which holds it still. A page that was owed
// the command no longer stops its delivery to the later pages by answering FALSE.
struct MV_WND_ARRAY {
    int id = 0;                        // unique for the life of the window
    std::string path;                  // the reader's interface path, compared exactly
    CNFC_Device* pDevice = nullptr;    // owned
    CRichEditChildDlg* logPane = nullptr;
    CProgressCtrlX* progress = nullptr;
    QLabel* notice = nullptr;
    QTimer* flashTimer = nullptr;      // the red flash after a failed exchange
    HWND messageTarget = nullptr;      // where the set's session reports (CReaderMessageTarget)
    bool removed = false;
    bool procedureReported = false;    // a started report was handled, its finished one not yet
    bool radioRequested = false;       // GetRadio posted for the tab bar, answer not yet seen
    bool radioOwed = false;            // not asked yet: the detector could not answer then
    bool profileNoticeTold = false;    // its log said that settings are not saved
    // The link quality the bar last showed for the reader; -1 before its first exchange. A
    // procedure's start empties the session's samples: the bar keeps this value until the next.
    double linkQualityShown = -1.0;
    // The reader's part of the group procedure run whose ends are awaited: set when the run
    // started its procedure, cleared by that procedure's end, whose PROCEDURE_INFO::procedure
    // is groupProcedure (the end of a procedure that ran before comes first, with its own).
    bool groupMember = false;
    uint32_t groupProcedure = 0;
    uint32_t groupSerial = 0;          // the serial number of the detector that part started on
    uint32_t endHeard = 0;             // the number of the last procedure whose end was handled
    // The detector whose values the pages show (number 0 before the first one), taken from
    // the session when the window handles its presence. Another number means another
    // detector: the pages are made anew for it, and the old ones are retired.
    Detector detector;
    bool presentShown = false;         // the reader list last showed its detector present

    // A detector lies on the reader, as the session's state says now.
    bool DetectorPresent() const;

    // Page index (MV_PAGE), built first; null outside 0 … PageCount() - 1.
    CMirvaneBaseDlg* Page(int index);
    // Every page, each built first.
    const QList<CMirvaneBaseDlg*>& Pages();
    // Hands a finished command to the pages in order (see above), stopping where
    // CMirvaneBaseDlg::DeliverCommand stops; the command stays the caller's.
    void DeliverCommand(CNFC_Command* command, const std::function<bool()>& stillThere = {});
    // A page is owed commands it missed: it is not built yet, or has not taken them all.
    bool IsOwingPage() const;
    // Builds the first page owed commands, which then takes them; false when none is owed.
    bool BuildOwingPage();
    CMirvaneBaseDlg* RawPage(int index) const { return m_pageWindows.value(index); }
    const QList<CMirvaneBaseDlg*>& RawPages() const { return m_pageWindows; }
    int PageCount() const { return int(m_pageWindows.size()); }
    bool IsPageBuilt(int index) const;
    // Prepares the first page built but neither shown nor prepared yet for its first show
    // (PrepareHiddenWidget): polished and laid out, its show only paints. False when none is left.
    bool PrepareHiddenPage();
    // Takes the pages, made but not built; build builds one of them (null: BuildContents).
    void SetPages(const QList<CMirvaneBaseDlg*>& pages, std::function<void(CMirvaneBaseDlg&)> build);
    // Deletes the pages.
    void DeletePages();
    // Takes new pages in place of the present ones (made but not built), which are handed back
    // and are no longer the set's: nothing owed to them is kept, none is counted as prepared.
    QList<CMirvaneBaseDlg*> ReplacePages(const QList<CMirvaneBaseDlg*>& pages);

private:
    // What a page not built yet missed; the copies are shared among the pages that missed them.
    struct OwedCommands {
        std::deque<std::shared_ptr<CNFC_Command>> commands;
        bool delivering = false;   // the page takes them now (it may wait and more may come)
    };
    void DeliverOwed(int index);

    QList<CMirvaneBaseDlg*> m_pageWindows;
    std::function<void(CMirvaneBaseDlg&)> m_buildPage;
    std::vector<OwedCommands> m_owed;   // per page, once a command was kept
    std::vector<bool> m_prepared;       // per page, once PrepareHiddenPage passed it
};

class CPageHost {
public:
    // What group operation code 23 copies: the four conversion coefficients, or the gas
    // positions (sent only to detectors whose firmware has feature 17).
    enum class GroupCopy { Default, ScreenPosition };

    virtual ~CPageHost() = default;

    // The page of that class name in the session's reader set; null when the session has no
    // set (its reader went away) or the set no such page.
    virtual CMirvaneBaseDlg* FindPage(CNFC_Device* session, const QString& className) = 0;
    // Hands a setting changed on caller to the pages of the other reader sets that take it
    // (OnSyncSetting with code and data); data stays the caller's.
    virtual void SyncSettingToPeers(CMirvaneBaseDlg* caller, int code, void* data) = 0;
    // Waits, pumping, for the session's queued work (procedureToo: and its procedure); with
    // swallowInput the user's input is dropped meanwhile. A reader removed during the wait is
    // deleted only after the outermost wait has returned. The session's own result.
    virtual bool WaitForSession(CNFC_Device* session, bool procedureToo, bool swallowInput) = 0;
    // Runs the MV_GROUP_OP code on every reader whose detector is present, parameters copied
    // from source; the run's lines and summary go to the information window.
    virtual void RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy = GroupCopy::Default) = 0;
    // Stops the operation of kind (MV_GROUP_OP, -1 whatever runs) on the session or, when
    // several run and the user agrees (noAsk: without asking), on every reader.
    virtual void StopOperation(CNFC_Device* session, int kind, BOOL noAsk) = 0;
    // The reader's row of the reader list shows what its session now knows.
    virtual void RefreshReaderRow(CNFC_Device* session) = 0;
    // The reader sets in list order; index 0 … ReaderCount() - 1. A set handed out stays valid
    // until the next turn of the event loop, or until the outermost wait returns.
    virtual int ReaderCount() const = 0;
    virtual MV_WND_ARRAY& Reader(int index) = 0;
    // Enables or disables the whole window (the user's input); gives it the keyboard focus.
    virtual void EnableMainWindow(bool enable) = 0;
    virtual void FocusMainWindow() = 0;

    // Counts a pumping wait that is not WaitForSession (a message box inside a loop over the
    // reader sets), so that no reader set is deleted while it lasts.
    class WaitScope {
    public:
        explicit WaitScope(CPageHost* host) : m_host(host) { m_host->BeginWait(); }
        ~WaitScope() { m_host->EndWait(); }
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        CPageHost* m_host;
    };

protected:
    // A pumping wait starts; it ended (the outermost one frees the readers removed meanwhile).
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};
