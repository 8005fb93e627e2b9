#pragma once
// CPageSetLife, the life of the reader sets' pages (MV_WND_ARRAY) in the window that holds the
// sets, from their making to their deletion. The window sees it as the keeper of what it may not
// delete yet; it sees the window through CPageSetOwner.
//
// - Made: a set's pages are its twelve bare windows (MV_PAGE order), made by the owner. No page
//   is visible before a reader is chosen, so a page builds its controls when it is first needed
//   (MV_WND_ARRAY::Page; every way into it builds it first).
// - Built when idle: after the window's first paint, one step per turn of the event loop, so
//   that no turn takes long: first the pages that a finished command found not built, which
//   take it when built; then (when the window builds every page when idle) the other pages,
//   the owner's own steps, and last each page not shown yet is prepared for its first show
//   (PrepareHiddenWidget), so that a first visit only paints.
// - Renewed: another detector lies on the set's reader. New pages take the old ones' place; the
//   old ones are retired.
// - Retired: hidden (not disabled, so that a dialog or question a retired page shows can still
//   be answered, to no effect) and told that another detector lies there, the old pages end
//   what runs for their detector. What comes back for that detector (a finished command, a
//   procedure's start and end) reaches them alone, never the pages of the detector laid since.
//   They go once no end of a procedure that they started is awaited and no wait runs, or with
//   their set.
// - Removed: a set whose reader went is taken out of the window at once (hidden, its session
//   aborted) and kept here; it is deleted, session first, only after the outermost pumping wait
//   has returned, from a fresh turn of the event loop: the frame that waited may still use its
//   page until it returns.
//
// Threads: user-interface thread only.

#include "link/Detector.h"
#include "workbench/base/PageHost.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class CMirvaneBaseDlg;
struct CNFC_Command;
struct PROCEDURE_INFO;

// The window that holds the reader sets, as their pages' life sees it.
class CPageSetOwner {
public:
    virtual ~CPageSetOwner() = default;
    // The reader sets in list order; a set taken out (KeepRemoved) is no longer among them.
    virtual int ReaderCount() const = 0;
    virtual MV_WND_ARRAY& Reader(int index) = 0;
    // Page index (MV_PAGE order) for the set's session and detector: a bare window, not built,
    // hidden where the pages stand.
    virtual CMirvaneBaseDlg* MakePage(MV_WND_ARRAY& set, int index) = 0;
    // The page has built its controls (the window adds what it gives every page).
    virtual void PageBuilt(CMirvaneBaseDlg& page) = 0;
    // A pumping wait runs: nothing is deleted before the outermost one has returned.
    virtual bool WaitRuns() const = 0;
    // Calls Flush from a fresh turn of the event loop; false when it cannot be asked for.
    virtual bool PostFlush() = 0;
    // One step of the owner's own work when idle, after the pages are built and before they are
    // prepared; false when it has none left.
    virtual bool IdleStep() = 0;
};

class CPageSetLife {
public:
    // buildAllWhenIdle: the idle builder builds every page and takes the owner's steps; false:
    // each page only when it is first needed, or when a finished command found it not built.
    CPageSetLife(CPageSetOwner& owner, bool buildAllWhenIdle);
    CPageSetLife(const CPageSetLife&) = delete;
    CPageSetLife& operator=(const CPageSetLife&) = delete;

    // ---- Made, renewed, built ----
    // The set's twelve bare pages, none built yet.
    void CreatePages(MV_WND_ARRAY& set);
    // Another detector lies on the set's reader: new pages (for set.detector) take the place of
    // the present ones, which are retired.
    void RenewPages(MV_WND_ARRAY& set);
    // The window has been painted: from now on the idle builder runs while it has work.
    // StopIdleBuilding cancels the step asked for, if any (the window's teardown).
    void BeginIdleBuilding();
    void StopIdleBuilding() { m_idleBuild.stop(); }

    // ---- The pages' services (CPageHost) ----
    // The page of that class name (CMVPage::ClassName) in the session's set, built; null when
    // the session has no set (its reader went away) or the set no such page.
    CMirvaneBaseDlg* FindPage(CNFC_Device* session, const QString& className);
    // Hands a setting changed on caller to every other page of every set (OnSyncSetting; data
    // stays the caller's), each built first. A page that is being built announces the
    // settings it read from the profile: then only the pages built already take them, and the
    // others read the same profile when they are built (building them for it would build
    // every page at the first one).
    void SyncSetting(CMirvaneBaseDlg* caller, int code, void* data);

    // ---- What comes back for a detector ----
    // Whether a message about that detector is for the set's present pages: it is the set's
    // detector, or the set or the message has none (a command posted before the reader had any).
    static bool ForPresentPages(const MV_WND_ARRAY& set, const Detector& detector);
    // A finished command of the set's session, for the pages of its detector: the set's own
    // (MV_WND_ARRAY::DeliverCommand, the idle builder then building those it found not built),
    // or the retired pages of that detector, while they are there. A delivery stops where a page
    // stops it or when the set is taken out meanwhile. The command stays the caller's.
    void DeliverCommand(MV_WND_ARRAY& set, CNFC_Command* command);
    // A procedure's start or end on the set's session, for the pages of its detector (as above;
    // the set's own pages hear it only while the detector is present, or when it ended): an end
    // with a fault first tells each page the fault. The end of a retired pages' procedure lets
    // them go. False when the set was taken out while its own pages heard it.
    bool DeliverProcedure(MV_WND_ARRAY& set, const PROCEDURE_INFO& info);
    // The set's detector left its dock: what its built pages run for it ends (polling with its
    // mark), whatever the session's own messages about its commands say and in whichever
    // order they come. False when the set was taken out meanwhile.
    bool TellLifted(MV_WND_ARRAY& set);

    // ---- Removed, deleted ----
    // Takes the set out of the window's view: marked removed, its session aborted, its pages
    // hidden (which take no input then, and are not disabled: Qt would disable a dialog or box a
    // page has open with it, or one it opens later, and neither could be answered).
    static void Detach(MV_WND_ARRAY& set);
    // Keeps a detached set until it can be deleted (ScheduleFlush).
    void KeepRemoved(std::unique_ptr<MV_WND_ARRAY> set);
    int RemovedPending() const { return int(m_removed.size()); }
    // Asks for Flush when something waits to be deleted (the owner calls it when its outermost
    // wait has returned).
    void ScheduleFlush();
    // Deletes the removed sets (session first, then pages and window parts) and the retired
    // pages whose set is gone or that await no end; nothing while a wait runs (its end asks again).
    void Flush();

private:
    // The pages of a detector that went (RenewPages).
    struct RetiredPages {
        int setId = 0;
        Detector detector;
        QList<QPointer<CMirvaneBaseDlg>> pages;   // built ones only
        bool awaitingEnd = false;                 // a procedure of theirs has not ended yet
    };

    QList<CMirvaneBaseDlg*> MakePages(MV_WND_ARRAY& set);
    void BuildPage(CMirvaneBaseDlg& page);
    MV_WND_ARRAY* FindSet(int id);
    RetiredPages* FindRetired(int setId, const Detector& detector);
    // The start or end of a procedure on those pages while the set is there; false when it went.
    bool HandProcedure(const QList<QPointer<CMirvaneBaseDlg>>& pages, int setId, const PROCEDURE_INFO& info);
    // A set is owed a command by a page not built yet.
    bool AnyOwingPage();
    void ScheduleIdleBuild();
    // One step of the idle builder.
    void BuildIdleStep();

    CPageSetOwner& m_owner;
    const bool m_bBuildAllWhenIdle;
    QTimer m_idleBuild;   // single shot, 0 ms: one step per turn
    bool m_bPainted = false;
    int m_nPagesBuilding = 0;
    std::vector<std::unique_ptr<MV_WND_ARRAY>> m_removed;
    std::vector<RetiredPages> m_retired;
    bool m_bFlushPosted = false;
};
