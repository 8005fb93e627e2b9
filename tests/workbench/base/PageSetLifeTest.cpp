// The life of the reader sets' pages without a window: a fake owner makes pages that record what
// reaches them. Another detector's pages take the old ones' place, and what comes back for each
// detector reaches its own pages alone; retired pages and removed sets go only once nothing
// waits for them and no wait runs; a set taken out while its pages hear a command or a
// procedure's end stops the delivery at that page; a setting announced while a page builds
// builds no other page; the idle builder's order.

#include "link/SessionMessages.h"
#include "platform/Pump.h"
#include "workbench/base/MirvaneBaseDlg.h"
#include "workbench/base/PageSetLife.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 20000;

Detector DetectorNumber(uint32_t number)
{
    Detector detector;
    detector.number = number;
    detector.uid = number != 0 ? QStringLiteral("e0%1").arg(number) : QString();
    return detector;
}

// A page that records what reaches it ("cmd 46", "fault", "start 5", "end 5") and may run an
// action (a removal of its set, as a reader pulled out while the page waits) while it hears
// something.
class RecordingPage : public CMirvaneBaseDlg {
public:
    RecordingPage() : CMirvaneBaseDlg(0) {}
    QString GetTitle() override { return QStringLiteral("page %1").arg(m_nPageIndex); }
    int GetDialogId() override { return 0; }
    BOOL OnCommandDone(CNFC_Command* command) override
    {
        Hear(QStringLiteral("cmd %1").arg(command->code));
        return TRUE;
    }
    void OnActivatePage() override {}
    void OnDetectorFault(DetectorFault fault) override
    {
        Hear(fault == DetectorFault::OtherDetector ? QStringLiteral("other") : QStringLiteral("fault"));
    }
    BOOL OnOperationStart(int kind) override
    {
        Hear(QStringLiteral("start %1").arg(kind));
        return TRUE;
    }
    BOOL OnOperationEnd(int kind) override
    {
        Hear(QStringLiteral("end %1").arg(kind));
        return TRUE;
    }
    void OnSyncSetting(int code, void*) override { Hear(QStringLiteral("sync %1").arg(code)); }

    QStringList heard;
    std::function<void()> whileBuilt;   // runs while the page builds its controls
    QString actOn;                  // what sets the action off
    std::function<void()> action;   // run once, after the page heard it

protected:
    void BuildControls() override
    {
        if (whileBuilt)
            std::exchange(whileBuilt, {})();
    }

private:
    void Hear(const QString& what)
    {
        heard.append(what);
        if (action && what == actOn)
            std::exchange(action, {})();
    }
};

class FakeOwner : public CPageSetOwner {
public:
    FakeOwner() { area.resize(400, 300); }
    int ReaderCount() const override { return int(sets.size()); }
    MV_WND_ARRAY& Reader(int index) override { return *sets[size_t(index)]; }
    CMirvaneBaseDlg* MakePage(MV_WND_ARRAY& set, int index) override
    {
        auto* page = new RecordingPage;
        page->m_nPageIndex = index;
        page->m_detector = set.detector;
        page->resize(200, 100);
        page->CreateWindowOnly(&area);
        return page;
    }
    void PageBuilt(CMirvaneBaseDlg& page) override
    {
        events.append(QStringLiteral("built %1/%2").arg(SetOf(page)).arg(page.m_nPageIndex));
    }
    bool WaitRuns() const override { return waiting; }
    bool PostFlush() override
    {
        ++flushesAsked;
        return true;
    }
    bool IdleStep() override
    {
        if (stepsLeft == 0)
            return false;
        events.append(QStringLiteral("step %1").arg(stepsLeft--));
        return true;
    }

    MV_WND_ARRAY& AddSet(CPageSetLife& life, uint32_t detector)
    {
        auto set = std::make_unique<MV_WND_ARRAY>();
        set->id = nextId++;
        set->detector = DetectorNumber(detector);
        sets.push_back(std::move(set));
        life.CreatePages(*sets.back());
        return *sets.back();
    }
    // The reader of the set went: the window takes the set out and keeps it for the life.
    void RemoveSet(CPageSetLife& life, int id)
    {
        for (auto it = sets.begin(); it != sets.end(); ++it) {
            if ((*it)->id != id)
                continue;
            std::unique_ptr<MV_WND_ARRAY> set = std::move(*it);
            sets.erase(it);
            CPageSetLife::Detach(*set);
            life.KeepRemoved(std::move(set));
            return;
        }
    }
    int SetOf(const CMirvaneBaseDlg& page) const
    {
        for (const auto& set : sets) {
            if (set->RawPages().contains(const_cast<CMirvaneBaseDlg*>(&page)))
                return set->id;
        }
        return 0;
    }

    QWidget area;
    std::vector<std::unique_ptr<MV_WND_ARRAY>> sets;
    QStringList events;
    bool waiting = false;
    int flushesAsked = 0;
    int stepsLeft = 0;
    int nextId = 1;
};

RecordingPage* Recording(CMirvaneBaseDlg* page)
{
    return static_cast<RecordingPage*>(page);
}

QList<QPointer<RecordingPage>> Watch(const QList<CMirvaneBaseDlg*>& pages)
{
    QList<QPointer<RecordingPage>> watched;
    for (CMirvaneBaseDlg* page : pages)
        watched.append(Recording(page));
    return watched;
}

CNFC_Command CommandFor(uint32_t code, uint32_t detector)
{
    CNFC_Command command;
    command.code = code;
    command.detector = DetectorNumber(detector);
    return command;
}

PROCEDURE_INFO ProcedureOf(uint32_t detector, bool finished, DetectorFault fault = DetectorFault::None)
{
    PROCEDURE_INFO info;
    info.operation = 5;
    info.finished = finished ? 1 : 0;
    info.fault = fault;
    info.detector = DetectorNumber(detector);
    return info;
}

int Alive(const QList<QPointer<RecordingPage>>& pages)
{
    return int(std::count_if(pages.begin(), pages.end(), [](const QPointer<RecordingPage>& page) { return !page.isNull(); }));
}

class PageSetLifeTest : public ::testing::Test {
protected:
    // A set of detector 1 with pages 0 and 2 built, then detector 2 laid on its reader.
    void RenewForDetectorTwo(bool procedureRuns = false)
    {
        MV_WND_ARRAY& set = owner.AddSet(life, 1);
        set.Page(0);
        set.Page(2);
        old = Watch(set.RawPages());
        set.procedureReported = procedureRuns;
        set.detector = DetectorNumber(2);
        life.RenewPages(set);
        present = Watch(set.RawPages());
    }
    MV_WND_ARRAY& Set() { return *owner.sets.front(); }

    FakeOwner owner;
    CPageSetLife life{owner, false};
    QList<QPointer<RecordingPage>> old;       // the pages of detector 1
    QList<QPointer<RecordingPage>> present;   // those of detector 2
};

TEST_F(PageSetLifeTest, NewPagesTakeTheOldOnesPlaceWhichEndWhatRunsForTheirDetector)
{
    RenewForDetectorTwo();
    ASSERT_EQ(present.size(), MVP_COUNT);
    for (int i = 0; i < MVP_COUNT; ++i) {
        EXPECT_NE(present[i].data(), old[i].data());
        EXPECT_FALSE(present[i]->IsBuilt());
        EXPECT_EQ(present[i]->m_detector.number, 2u);
    }
    // Only the pages built were ever in use: they are retired, the others are gone at once.
    EXPECT_EQ(Alive(old), 2);
    ASSERT_TRUE(old[0] && old[2]);
    EXPECT_EQ(old[0]->heard, QStringList{"other"});
    EXPECT_EQ(old[2]->heard, QStringList{"other"});
    EXPECT_TRUE(old[0]->isHidden());
    EXPECT_TRUE(old[0]->isEnabled()) << "a question the page shows must still be answered";
}

TEST_F(PageSetLifeTest, WhatComesBackForADetectorReachesItsOwnPagesAlone)
{
    struct Case {
        const char* name;
        uint32_t detector;    // of the command
        bool toRetired;       // detector 1's pages take it
        bool toPresent;       // detector 2's pages are owed it
    };
    const Case cases[] = {
        {"the detector that went", 1, true, false},
        {"the detector laid since", 2, false, true},
        {"posted before the reader had any", 0, false, true},
        {"a detector that went without pages in use", 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.sets.clear();
        RenewForDetectorTwo();
        CNFC_Command command = CommandFor(46, c.detector);
        life.DeliverCommand(Set(), &command);
        const QStringList expected = c.toRetired ? QStringList{"other", "cmd 46"} : QStringList{"other"};
        EXPECT_EQ(old[0]->heard, expected);
        EXPECT_EQ(old[2]->heard, expected);
        // The present pages are not built: each takes what it is owed when it is built.
        EXPECT_EQ(Set().IsOwingPage(), c.toPresent);
        EXPECT_EQ(Recording(Set().Page(4))->heard, c.toPresent ? QStringList{"cmd 46"} : QStringList{});
        // A procedure's end likewise: the present pages hear an end even without a detector.
        const PROCEDURE_INFO end = ProcedureOf(c.detector, true);
        EXPECT_TRUE(life.DeliverProcedure(Set(), end));
        EXPECT_EQ(old[0]->heard.endsWith(QStringLiteral("end 5")), c.toRetired);
        EXPECT_EQ(Recording(Set().RawPage(4))->heard.endsWith(QStringLiteral("end 5")), c.toPresent);
        EXPECT_EQ(Recording(Set().RawPage(7))->heard.endsWith(QStringLiteral("end 5")), c.toPresent);
    }
}

TEST_F(PageSetLifeTest, RetiredPagesStayUntilTheirProcedureEndedAndNoWaitRuns)
{
    RenewForDetectorTwo(/*procedureRuns=*/true);
    life.Flush();
    ASSERT_EQ(Alive(old), 2) << "the end of their procedure is still theirs";
    // A procedure's start without a detector lying there reaches no present page.
    EXPECT_TRUE(life.DeliverProcedure(Set(), ProcedureOf(2, false)));
    EXPECT_EQ(Recording(Set().RawPage(0))->heard, QStringList{});
    // Their detector's procedure ends with a fault: they hear the fault, then the end.
    const int asked = owner.flushesAsked;
    owner.waiting = true;
    EXPECT_TRUE(life.DeliverProcedure(Set(), ProcedureOf(1, true, DetectorFault::DetectorLifted)));
    EXPECT_EQ(old[0]->heard, (QStringList{"other", "fault", "end 5"}));
    EXPECT_EQ(owner.flushesAsked, asked + 1);
    life.Flush();
    EXPECT_EQ(Alive(old), 2) << "deleted while a wait runs";
    owner.waiting = false;
    life.ScheduleFlush();
    EXPECT_EQ(owner.flushesAsked, asked + 2);
    life.Flush();
    EXPECT_EQ(Alive(old), 0);
    EXPECT_EQ(Alive(present), MVP_COUNT);
    for (const QPointer<RecordingPage>& page : present)
        EXPECT_FALSE(page->IsBuilt()) << "no present page heard the end of the detector that went";
}

TEST_F(PageSetLifeTest, ARemovedSetGoesWithItsRetiredPagesOnlyAfterTheOutermostWait)
{
    RenewForDetectorTwo(/*procedureRuns=*/true);
    Set().Page(3);
    const int id = Set().id;
    owner.waiting = true;
    owner.RemoveSet(life, id);
    EXPECT_EQ(life.RemovedPending(), 1);
    EXPECT_TRUE(present[3]->isHidden());
    life.ScheduleFlush();
    EXPECT_GE(owner.flushesAsked, 1);
    life.Flush();
    EXPECT_EQ(life.RemovedPending(), 1);
    EXPECT_EQ(Alive(present), MVP_COUNT);
    EXPECT_EQ(Alive(old), 2);
    owner.waiting = false;
    life.Flush();
    EXPECT_EQ(life.RemovedPending(), 0);
    EXPECT_EQ(Alive(present), 0);
    EXPECT_EQ(Alive(old), 0) << "the end they awaited never comes once their reader is gone";
}

// The reader goes while a page hears something: no page after it hears it, and the delivery
// says so where it can. Pages 0, 2 and 5 are built; the removal comes at each point of each.
TEST_F(PageSetLifeTest, ASetTakenOutWhileItsPagesHearSomethingStopsTheDeliveryThere)
{
    const QList<int> built{0, 2, 5};
    enum class What { Command, ProcedureEnd, Lift };
    struct Point {
        const char* name;
        QString heard;   // what the page hears when its reader goes
        What what;
    };
    const Point points[] = {
        {"a command", QStringLiteral("cmd 46"), What::Command},
        {"the fault of a procedure's end", QStringLiteral("fault"), What::ProcedureEnd},
        {"a procedure's end", QStringLiteral("end 5"), What::ProcedureEnd},
        {"a lift", QStringLiteral("fault"), What::Lift},
    };
    for (const Point& point : points) {
        for (int at : built) {
            SCOPED_TRACE(testing::Message() << point.name << " at page " << at);
            owner.sets.clear();
            MV_WND_ARRAY& set = owner.AddSet(life, 1);
            for (int i : built)
                set.Page(i);
            const int id = set.id;
            RecordingPage* page = Recording(set.RawPage(at));
            page->actOn = point.heard;
            page->action = [&]() { owner.RemoveSet(life, id); };
            const QList<QPointer<RecordingPage>> pages = Watch(set.RawPages());
            // The removed set stays alive until the flush: its pages are still there.
            if (point.what == What::ProcedureEnd) {
                EXPECT_FALSE(life.DeliverProcedure(set, ProcedureOf(1, true, DetectorFault::DetectorLifted)));
            } else if (point.what == What::Lift) {
                EXPECT_FALSE(life.TellLifted(set));
            } else {
                CNFC_Command command = CommandFor(46, 1);
                life.DeliverCommand(set, &command);
            }
            for (int i : built) {
                const bool reached = i <= at;
                EXPECT_EQ(pages[i]->heard.contains(point.heard), reached) << "page " << i;
            }
            if (point.what == What::ProcedureEnd && point.heard == QStringLiteral("fault")) {
                EXPECT_FALSE(pages[at]->heard.contains(QStringLiteral("end 5")));
            }
            life.Flush();
            EXPECT_EQ(Alive(pages), 0);
        }
    }
}

// A setting reaches every other page of every set, each built for it; one that a page announces
// while it builds (what it read from the profile) reaches the pages built already, and builds
// none.
TEST_F(PageSetLifeTest, ASettingReachesTheOtherPagesAndWhileAPageBuildsOnlyThoseBuilt)
{
    MV_WND_ARRAY& first = owner.AddSet(life, 1);
    MV_WND_ARRAY& second = owner.AddSet(life, 2);
    second.Page(3);
    RecordingPage* building = Recording(first.RawPage(5));
    building->whileBuilt = [&]() { life.SyncSetting(building, 7, nullptr); };
    first.Page(5);
    for (MV_WND_ARRAY* set : {&first, &second}) {
        for (int i = 0; i < MVP_COUNT; ++i) {
            const bool built = (set == &second && i == 3) || (set == &first && i == 5);
            EXPECT_EQ(set->IsPageBuilt(i), built) << set->id << "/" << i;
            EXPECT_EQ(Recording(set->RawPage(i))->heard, set == &second && i == 3 ? QStringList{"sync 7"} : QStringList{})
                << set->id << "/" << i;
        }
    }
    life.SyncSetting(first.Page(0), 9, nullptr);
    for (MV_WND_ARRAY* set : {&first, &second}) {
        for (int i = 0; i < MVP_COUNT; ++i) {
            EXPECT_TRUE(set->IsPageBuilt(i));
            EXPECT_EQ(Recording(set->RawPage(i))->heard.contains(QStringLiteral("sync 9")), set != &first || i != 0)
                << set->id << "/" << i;
        }
    }
}

TEST(PageSetLifeIdleTest, TheIdleBuilderBuildsTheOwedPagesFirstThenTheRestThenTheOwnersStepsThenPreparesThem)
{
    FakeOwner owner;
    owner.stepsLeft = 2;
    CPageSetLife life(owner, true);
    MV_WND_ARRAY& first = owner.AddSet(life, 1);
    MV_WND_ARRAY& second = owner.AddSet(life, 2);
    CNFC_Command command = CommandFor(46, 2);
    life.DeliverCommand(second, &command);
    ASSERT_TRUE(second.IsOwingPage());
    life.BeginIdleBuilding();
    const auto allPrepared = [&]() {
        for (MV_WND_ARRAY* set : {&first, &second}) {
            for (CMirvaneBaseDlg* page : set->RawPages()) {
                if (!page->testAttribute(Qt::WA_WState_Polished))
                    return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(PumpEventsFor(kWaitMs, false, allPrepared, 10)) << owner.events.join(QLatin1Char(' ')).toStdString();
    QStringList expected;
    for (int i = 0; i < MVP_COUNT; ++i)
        expected.append(QStringLiteral("built 2/%1").arg(i));
    for (int i = 0; i < MVP_COUNT; ++i)
        expected.append(QStringLiteral("built 1/%1").arg(i));
    expected << QStringLiteral("step 2") << QStringLiteral("step 1");
    EXPECT_EQ(owner.events, expected);
    for (CMirvaneBaseDlg* page : second.RawPages())
        EXPECT_EQ(Recording(page)->heard, QStringList{"cmd 46"}) << "page " << page->m_nPageIndex;
    for (CMirvaneBaseDlg* page : first.RawPages())
        EXPECT_EQ(Recording(page)->heard, QStringList{});
}

}  // namespace
