#include "workbench/base/PageSetLife.h"

#include "framework/ui/ProgressCtrlX.h"
#include "link/NfcDevice.h"
#include "link/SessionMessages.h"
#include "workbench/base/MVPage.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/base/RichEditChildDlg.h"

#include <QLabel>

#include <algorithm>
#include <utility>

CPageSetLife::CPageSetLife(CPageSetOwner& owner, bool buildAllWhenIdle)
    : m_owner(owner), m_bBuildAllWhenIdle(buildAllWhenIdle)
{
    m_idleBuild.setSingleShot(true);
    m_idleBuild.setInterval(0);
    QObject::connect(&m_idleBuild, &QTimer::timeout, &m_idleBuild, [this]() { BuildIdleStep(); });
}

// ---- Made, renewed, built ---------------------------------------------------------------------

QList<CMirvaneBaseDlg*> CPageSetLife::MakePages(MV_WND_ARRAY& set)
{
    // Only the pages' bare windows now: their controls are built when first needed, or by the
    // idle builder after the first paint.
    QList<CMirvaneBaseDlg*> pages;
    for (int i = 0; i < MVP_COUNT; ++i)
        pages.append(m_owner.MakePage(set, i));
    return pages;
}

void CPageSetLife::CreatePages(MV_WND_ARRAY& set)
{
    set.SetPages(MakePages(set), [this](CMirvaneBaseDlg& page) { BuildPage(page); });
    ScheduleIdleBuild();
}

void CPageSetLife::RenewPages(MV_WND_ARRAY& set)
{
    const QList<CMirvaneBaseDlg*> old = set.ReplacePages(MakePages(set));
    // The old pages end what runs for their detector, and stay until no wait runs: one may be
    // inside a wait, or under a dialog or question it shows, whose answer then does nothing
    // (it is no longer its reader's page). A procedure of theirs still ends: its end is theirs
    // (a log download's file, polling's run), and they stay until it came.
    RetiredPages group;
    group.setId = set.id;
    group.detector = old.isEmpty() ? Detector{} : old.first()->m_detector;
    group.awaitingEnd = set.procedureReported;
    for (CMirvaneBaseDlg* page : old) {
        page->hide();
        if (page->IsBuilt())
            group.pages.append(page);
        else
            delete page;   // never built: nothing of it runs
    }
    m_retired.push_back(group);
    const int id = set.id;
    for (const QPointer<CMirvaneBaseDlg>& page : group.pages) {
        if (page && FindSet(id))
            page->OnDetectorFault(DetectorFault::OtherDetector);
    }
    ScheduleFlush();
    ScheduleIdleBuild();
}

void CPageSetLife::BuildPage(CMirvaneBaseDlg& page)
{
    ++m_nPagesBuilding;
    page.BuildContents();
    m_owner.PageBuilt(page);
    --m_nPagesBuilding;
}

void CPageSetLife::BeginIdleBuilding()
{
    m_bPainted = true;
    ScheduleIdleBuild();
}

bool CPageSetLife::AnyOwingPage()
{
    for (int i = 0; i < m_owner.ReaderCount(); ++i) {
        if (m_owner.Reader(i).IsOwingPage())
            return true;
    }
    return false;
}

void CPageSetLife::ScheduleIdleBuild()
{
    // Before the first paint nothing of a page shows; a page that is shown meanwhile is built
    // when it is shown.
    if (!m_bPainted || m_idleBuild.isActive())
        return;
    if (m_bBuildAllWhenIdle || AnyOwingPage())
        m_idleBuild.start();
}

void CPageSetLife::BuildIdleStep()
{
    // The pages owed a command first: they show a reader's data; then the rest.
    bool built = false;
    for (int s = 0; s < m_owner.ReaderCount() && !built; ++s) {
        MV_WND_ARRAY& set = m_owner.Reader(s);
        built = !set.removed && set.BuildOwingPage();
    }
    for (int s = 0; s < m_owner.ReaderCount() && !built && m_bBuildAllWhenIdle; ++s) {
        MV_WND_ARRAY& set = m_owner.Reader(s);
        for (int i = 0; i < set.PageCount() && !built; ++i) {
            if (!set.IsPageBuilt(i)) {
                set.Page(i);
                built = true;
            }
        }
    }
    if (!built) {
        if (!m_bBuildAllWhenIdle)
            return;
        // Then the owner's own steps (the choosers and windows its first clicks would make);
        // last, one page per turn, what a page's first show would do before its paint (polish,
        // the measures of its texts, its layout): a first visit only paints.
        if (!m_owner.IdleStep()) {
            bool prepared = false;
            for (int s = 0; s < m_owner.ReaderCount() && !prepared; ++s) {
                MV_WND_ARRAY& set = m_owner.Reader(s);
                prepared = !set.removed && set.PrepareHiddenPage();
            }
            if (!prepared)
                return;
        }
        ScheduleIdleBuild();
        return;
    }
    // More to do: the next turn, after what waits in the queue. The idle builder always has a
    // next step after a build (another build, the owner's steps or the preparations): a turn
    // that finds nothing ends it.
    ScheduleIdleBuild();
}

// ---- The pages' services ---------------------------------------------------------------------

CMirvaneBaseDlg* CPageSetLife::FindPage(CNFC_Device* session, const QString& className)
{
    for (int s = 0; s < m_owner.ReaderCount(); ++s) {
        MV_WND_ARRAY& set = m_owner.Reader(s);
        if (set.pDevice != session || set.removed)
            continue;
        for (int i = 0; i < set.PageCount(); ++i) {
            if (auto* mvPage = dynamic_cast<CMVPage*>(set.RawPage(i)); mvPage && mvPage->ClassName() == className)
                return set.Page(i);
        }
    }
    return nullptr;
}

void CPageSetLife::SyncSetting(CMirvaneBaseDlg* caller, int code, void* data)
{
    QList<int> ids;
    for (int s = 0; s < m_owner.ReaderCount(); ++s)
        ids.append(m_owner.Reader(s).id);
    for (int id : ids) {
        MV_WND_ARRAY* set = FindSet(id);
        if (!set)
            continue;
        QList<CMirvaneBaseDlg*> pages;
        if (m_nPagesBuilding == 0) {
            pages = set->Pages();
        } else {
            for (int i = 0; i < set->PageCount(); ++i) {
                if (set->IsPageBuilt(i))
                    pages.append(set->RawPage(i));
            }
        }
        for (CMirvaneBaseDlg* page : pages) {
            if (page != caller && FindSet(id))
                page->OnSyncSetting(code, data);
        }
    }
}

// ---- What comes back for a detector -----------------------------------------------------------

bool CPageSetLife::ForPresentPages(const MV_WND_ARRAY& set, const Detector& detector)
{
    return detector.IsNone() || set.detector.IsNone() || detector.IsSame(set.detector);
}

void CPageSetLife::DeliverCommand(MV_WND_ARRAY& set, CNFC_Command* command)
{
    const int id = set.id;
    const auto stillThere = [this, id]() { return FindSet(id) != nullptr; };
    if (!ForPresentPages(set, command->detector)) {
        // The command of a detector that went: its own pages take it, when they are still
        // there; the pages of the detector laid since never do.
        if (RetiredPages* retired = FindRetired(id, command->detector)) {
            QList<CMirvaneBaseDlg*> pages;
            for (const QPointer<CMirvaneBaseDlg>& page : retired->pages)
                if (page)
                    pages.append(page.data());
            CMirvaneBaseDlg::DeliverCommand(pages, command, stillThere);
        }
        return;
    }
    // A page may wait (pumping) and its reader may go meanwhile: the delivery then stops. The
    // pages not built yet take the command when they are built, each in a turn of its own, so
    // that the first command of a reader does not build twelve pages in one event.
    set.DeliverCommand(command, stillThere);
    if (MV_WND_ARRAY* still = FindSet(id); still && still->IsOwingPage())
        ScheduleIdleBuild();
}

bool CPageSetLife::HandProcedure(const QList<QPointer<CMirvaneBaseDlg>>& pages, int setId, const PROCEDURE_INFO& info)
{
    for (const QPointer<CMirvaneBaseDlg>& page : pages) {
        if (!FindSet(setId))
            return false;
        if (!page)
            continue;
        if (info.finished && info.fault != DetectorFault::None)
            page->OnDetectorFault(info.fault);
        if (!FindSet(setId))
            return false;
        if (!page)
            continue;
        if (info.finished)
            page->OnOperationEnd(info.operation);
        else
            page->OnOperationStart(info.operation);
    }
    return true;
}

bool CPageSetLife::DeliverProcedure(MV_WND_ARRAY& set, const PROCEDURE_INFO& info)
{
    const int id = set.id;
    if (!ForPresentPages(set, info.detector)) {
        // The procedure of a detector that went: its end goes to that detector's pages alone,
        // which may go once it came.
        if (RetiredPages* retired = FindRetired(id, info.detector)) {
            const QList<QPointer<CMirvaneBaseDlg>> pages = retired->pages;
            if (info.finished)
                retired->awaitingEnd = false;
            HandProcedure(pages, id, info);
            ScheduleFlush();
        }
        return true;
    }
    // The end reaches the pages also when the detector has left meanwhile (its work ended for
    // that reason): what the start disabled is enabled again for the detector laid next.
    if (!set.DetectorPresent() && !info.finished)
        return true;
    QList<QPointer<CMirvaneBaseDlg>> pages;
    for (CMirvaneBaseDlg* page : set.Pages())
        pages.append(page);
    return HandProcedure(pages, id, info);
}

bool CPageSetLife::TellLifted(MV_WND_ARRAY& set)
{
    const int id = set.id;
    for (int i = 0; i < set.PageCount() && FindSet(id); ++i) {
        if (set.IsPageBuilt(i))
            set.RawPage(i)->OnDetectorFault(DetectorFault::DetectorLifted);
    }
    return FindSet(id) != nullptr;
}

MV_WND_ARRAY* CPageSetLife::FindSet(int id)
{
    for (int i = 0; i < m_owner.ReaderCount(); ++i) {
        MV_WND_ARRAY& set = m_owner.Reader(i);
        if (set.id == id && !set.removed)
            return &set;
    }
    return nullptr;
}

CPageSetLife::RetiredPages* CPageSetLife::FindRetired(int setId, const Detector& detector)
{
    for (RetiredPages& group : m_retired) {
        if (group.setId == setId && group.detector.IsSame(detector))
            return &group;
    }
    return nullptr;
}

// ---- Removed, deleted -------------------------------------------------------------------------

void CPageSetLife::Detach(MV_WND_ARRAY& set)
{
    set.removed = true;
    if (set.pDevice)
        set.pDevice->Abort();
    for (CMirvaneBaseDlg* page : set.RawPages())
        page->hide();
}

void CPageSetLife::KeepRemoved(std::unique_ptr<MV_WND_ARRAY> set)
{
    m_removed.push_back(std::move(set));
}

void CPageSetLife::ScheduleFlush()
{
    const bool retiredToFree = std::any_of(m_retired.begin(), m_retired.end(), [this](const RetiredPages& group) {
        return !group.awaitingEnd || !FindSet(group.setId);
    });
    if ((m_removed.empty() && !retiredToFree) || m_bFlushPosted)
        return;
    m_bFlushPosted = m_owner.PostFlush();
}

void CPageSetLife::Flush()
{
    m_bFlushPosted = false;
    if (m_owner.WaitRuns())
        return;   // the outermost wait schedules it again when it returns
    std::vector<RetiredPages> retired;
    for (RetiredPages& group : m_retired) {
        // Pages that wait for the end of their detector's procedure stay until it came (their
        // reader's removal ends that wait too).
        if (group.awaitingEnd && FindSet(group.setId))
            retired.push_back(std::move(group));
        else
            for (const QPointer<CMirvaneBaseDlg>& page : group.pages)
                delete page.data();
    }
    m_retired.swap(retired);
    std::vector<std::unique_ptr<MV_WND_ARRAY>> doomed;
    doomed.swap(m_removed);
    for (auto& set : doomed) {
        delete set->pDevice;   // joins the session's threads
        set->pDevice = nullptr;
        set->DeletePages();
        delete set->logPane;
        delete set->progress;
        delete set->notice;
        delete set->flashTimer;
    }
}
