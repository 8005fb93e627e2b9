#pragma once
// FakeGroupOwner: the group operations' owner without a main window, for the tests of
// CGroupOperations. One reader set per simulated dock, with the dock's detector session and no
// pages; a message target per set does with the session's messages what the window does for
// the group operations (the detector the set shows, the ends of procedures, the finished
// commands that carry a report). Its waits are counted, its questions answered from a list
// (ScriptedAnswers), and a test may step into its waits (onWait) and close it (closing).
//
// Threads: the test's (interface) thread.

#include "tests/workbench/ScriptedAnswers.h"
#include "tests/workbench/SimulatedReaders.h"

#include "framework/ui/MessageBox.h"
#include "link/CommandCatalogue.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "link/SessionMessages.h"
#include "platform/Messages.h"
#include "platform/Pump.h"
#include "workbench/base/PageHost.h"
#include "workbench/group/GroupInfoDlg.h"
#include "workbench/group/GroupOperations.h"
#include "workbench/group/GroupOperationsOwner.h"

#include <QStringList>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace grouptest {

// The sessions' timings: shrunk, with room for a loaded machine running sanitized builds, and
// no repeat window, so that a step's command is never taken for a repeat of a read before it.
inline DetectorTimings GroupTestTimings()
{
    DetectorTimings t = ScaledTimings(10);
    t.repeatWindowMs = 0;
    return t;
}

class FakeGroupOwner : public CGroupOperationsOwner {
public:
    explicit FakeGroupOwner(SimulatedReaders& readers, const DetectorTimings& timings = GroupTestTimings())
    {
        for (const auto& dock : readers.docks) {
            auto set = std::make_unique<MV_WND_ARRAY>();
            set->id = int(m_sets.size()) + 1;
            set->path = dock->path();
            auto target = std::make_unique<Target>(*this, set->id);
            HID_DEVICE_INFO info;
            info.path = dock->path();
            info.vendorId = dock->config().vendorId;
            info.productId = dock->config().productId;
            set->pDevice = new CNFC_Device(&info, target->GetSafeHwnd(), nullptr, readers.station, timings);
            set->messageTarget = target->GetSafeHwnd();
            m_targets.push_back(std::move(target));
            m_sets.push_back(std::move(set));
        }
        for (const auto& set : m_sets)
            set->pDevice->StartPresenceMonitor();
    }
    ~FakeGroupOwner() override
    {
        for (const auto& set : m_sets)
            delete set->pDevice;   // joins the session's threads
    }

    // Every detector found and its device information read (what gives the lines their serial
    // numbers), every session at rest and every message handled. False when that did not come.
    bool BringUp(int ms = 20000)
    {
        if (!PumpEventsFor(ms, false, [&]() { return Found(); }))
            return false;
        for (const auto& set : m_sets) {
            set->pDevice->PostCommand(set->detector, NfcCmd::GetDeviceInfo);
            set->pDevice->WaitForCommands(false, false);
        }
        return AtRest(ms);
    }
    // No run hands out steps, no session has work, no message waits, twice in a row with a turn
    // of the event loop between (what a handled message left for a zero-time timer has run).
    bool AtRest(int ms = 20000)
    {
        bool before = false;
        return PumpEventsFor(ms, false, [&]() {
            bool rested = !group.GroupStepsPending() && PendingMessages() == 0;
            for (const auto& set : m_sets)
                rested = rested && !set->pDevice->IsBusy() && !set->pDevice->IsProcedureRunning();
            const bool twice = before && rested;
            before = rested;
            return twice;
        });
    }

    // The information window's lines that are not empty.
    QStringList Lines()
    {
        QStringList lines = GroupInfo()->m_edit->toPlainText().split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

    CNFC_Device* Session(int index) { return m_sets[size_t(index)]->pDevice; }

    // ---- CGroupOperationsOwner ----
    int ReaderCount() const override { return int(m_sets.size()); }
    MV_WND_ARRAY& Reader(int index) override { return *m_sets[size_t(index)]; }
    MV_WND_ARRAY* FindSet(int id) override
    {
        for (const auto& set : m_sets) {
            if (set->id == id)
                return set.get();
        }
        return nullptr;
    }
    bool ReaderAttached(const MV_WND_ARRAY&) override { return true; }
    bool WaitForSession(CNFC_Device* session, bool procedureToo, bool swallowInput) override
    {
        ++waitsForSessions;
        if (onWait)
            onWait(session);
        BeginWait();
        const bool result = session->WaitForCommands(procedureToo, swallowInput);
        EndWait();
        return result;
    }
    void BeginWait() override { ++waitDepth; }
    void EndWait() override { --waitDepth; }
    void EndRunWait() override
    {
        if (waitDepth > 0)
            EndWait();
    }
    CGroupInfoDlg* GroupInfo() override
    {
        if (!m_info)
            m_info = std::make_unique<CGroupInfoDlg>(nullptr);
        return m_info.get();
    }
    int Ask(const QString& text, UINT) override { return questions.Answer(text); }
    bool ClosingAsksOrWaits() const override { return false; }
    bool ClosingStopsRuns() const override { return closing; }

    CGroupOperations group{*this};
    int waitDepth = 0;
    int waitsForSessions = 0;
    std::function<void(CNFC_Device*)> onWait;   // at the start of each WaitForSession
    ScriptedAnswers questions;                   // what Ask asked and answers
    bool closing = false;
    // The sets whose presence messages go unheard (a window that has not handled them yet).
    std::vector<int> deafTo;

private:
    class Target : public MessageReceiver {
    public:
        Target(FakeGroupOwner& owner, int setId) : m_owner(owner), m_setId(setId) {}
        LRESULT onMessage(UINT msg, WPARAM, LPARAM lParam) override
        {
            m_owner.OnMessage(m_setId, m_lastSerial, msg, lParam);
            return 1;
        }

    private:
        FakeGroupOwner& m_owner;
        int m_setId;
        uint32_t m_lastSerial = 0;
    };

    bool Found() const
    {
        for (const auto& set : m_sets) {
            if (set->detector.IsNone() || (set->pDevice->GetState() & CNFC_Device::StateTagPresent) == 0)
                return false;
        }
        return true;
    }

    void OnMessage(int setId, uint32_t& lastSerial, UINT msg, LPARAM lParam)
    {
        MV_WND_ARRAY* set = FindSet(setId);
        if (!set)
            return;
        switch (msg) {
        case WM_MV_PRESENCE:
            if (std::find(deafTo.begin(), deafTo.end(), setId) == deafTo.end())
                set->detector = set->pDevice->GetDetector();
            break;
        case WM_MV_COMMAND_DONE:
            if (const CNFC_Command* command = PayloadFromLParam<CNFC_Command>(lParam)) {
                lastSerial = set->pDevice->GetSerialNumber();
                if (command->reportFlag)
                    group.ReportCommandDone(*command, lastSerial);
            }
            break;
        case WM_MV_PROCEDURE:
            if (const PROCEDURE_INFO* info = PayloadFromLParam<PROCEDURE_INFO>(lParam)) {
                set->procedureReported = !info->finished;
                if (info->finished) {
                    set->endHeard = info->procedure;
                    int running = 0;
                    for (const auto& other : m_sets)
                        running += other->procedureReported ? 1 : 0;
                    group.ReportProcedureDone(*set, *info, running);
                }
            }
            break;
        default:
            break;
        }
    }

    std::vector<std::unique_ptr<MV_WND_ARRAY>> m_sets;
    std::vector<std::unique_ptr<Target>> m_targets;
    std::unique_ptr<CGroupInfoDlg> m_info;
};

}  // namespace grouptest
