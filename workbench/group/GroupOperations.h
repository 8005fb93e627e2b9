#pragma once
// CGroupOperations, the group operations of the workbench: a run of one MV_GROUP_OP code over
// the readers whose detector is present, handed out one reader a turn of the event loop; the
// steps that copy the source's values into each target and post its commands (GroupSteps.h),
// or start its procedure or page action through the seam (GroupOperationSeam.h); the report
// lines of commands and procedures with their summaries in the information window
// (CGroupInfoDlg); and the common stop of what runs on several readers.
//
// It sees the window only through CGroupOperationsOwner: the reader sets, the information
// window, the waits, a question and the closing's state. The owner hands it the finished
// commands that carry a report flag and the ends of procedures (ReportCommandDone,
// ReportProcedureDone), and tells it of a reader taken out of the list (OnReaderRemoved).
//
// Owns its runs, their report entries and the seam; keeps no reader set beyond a turn: a run
// holds set ids and the owner's wait, which keeps a removed set alive until the run's last
// step.
//
// Threads: user-interface thread only.

#include "link/DetectorState.h"
#include "link/SessionMessages.h"
#include "platform/WinKeys.h"
#include "workbench/base/GroupSourceCopy.h"
#include "workbench/base/PageHost.h"
#include "workbench/group/GroupOperationSeam.h"
#include "workbench/group/GroupOperationsOwner.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>
#include <memory>

class QTimer;
struct CNFC_Command;

class CGroupOperations {
public:
    using GroupCopy = CPageHost::GroupCopy;

    explicit CGroupOperations(CGroupOperationsOwner& owner);
    ~CGroupOperations();
    CGroupOperations(const CGroupOperations&) = delete;
    CGroupOperations& operator=(const CGroupOperations&) = delete;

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
    void RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy = GroupCopy::Default);
    // A finished command with its report flag set; serial: the one its set last knew (used when
    // the command carries none).
    void ReportCommandDone(const CNFC_Command& command, uint32_t serial);
    // A finished procedure; running = d, the present readers whose procedure still runs.
    void ReportProcedureDone(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, int running);
    // The reader polls (live-measurement page).
    bool IsPolling(const MV_WND_ARRAY& set) const;
    // Stops the operation of kind (MV_GROUP_OP, -1 whatever runs) on the session or, when
    // several run and the user agrees (noAsk: without asking), on every reader.
    void StopOperation(CNFC_Device* session, int kind, BOOL noAsk);
    // The set was taken out of the owner's list: a member of the group procedure run gets the
    // line that its procedure was aborted (and the summary follows when it was the last), and
    // fewer than two readers still busy clear the several-running byte.
    void OnReaderRemoved(MV_WND_ARRAY& set);

    // The steps of procedures and page actions (a recording stand-in until replaced).
    CGroupOperationSeam& GroupSeam() { return *m_groupSeam; }
    void SetGroupSeam(std::shared_ptr<CGroupOperationSeam> seam);

    // The texts of a procedure kind's lines and summaries (string numbers); false for a kind
    // without a summary.
    struct ProcedureTexts {
        unsigned success, error, aborted, allWell, someFailed, someAborted;
    };
    static bool GetProcedureTexts(int kind, ProcedureTexts& texts);
    // The name a group operation's lines give its step on that target ("Коэффициенты CO", …);
    // empty for the procedures, whose lines name no step.
    static QString GroupStepName(int code, CNFC_Device* target);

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
    // A group run still hands out its steps (or waits to begin).
    bool GroupStepsPending() const { return !m_groupRuns.empty(); }
    // The readers whose part of the group procedure run has not ended yet.
    int GroupMembersLeft() const;

    // Several readers run a procedure or page action at once: a stop asks whether it is for all.
    BOOL m_bSeveralRunning = FALSE;
    // A group procedure run's ends are awaited; some of its readers failed, were aborted.
    BOOL m_bGroupProcedure = FALSE;
    BOOL m_bSomeFailed = FALSE;
    BOOL m_bSomeAborted = FALSE;

private:
    // A run hands out its steps one reader per turn of the event loop, the first within
    // RunGroupOperation; a run asked for meanwhile waits behind it.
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
    // A stop of kind for every reader: the first run, when of that kind, hands out no more.
    void EndGroupHandOut(int kind);
    // The reader's step of the run, as the code's row of the steps' table (GroupSteps.h) says;
    // false when it had none (a feature the firmware lacks, a settings block that stays
    // unknown, a page action that did not start).
    bool RunGroupStep(GROUP_RUN& run, int setId);
    // The target's settings block is known, or read first (pumping: the reader may go and the
    // closing come meanwhile). False when it stays unknown: the step ends, with a failed line
    // when the reader is still attached and the run still goes on.
    bool SettingsKnown(GROUP_RUN& run, int setId, const Detector& meant);
    // Starts the run's procedure step on the set, which becomes a member of the run.
    void StartGroupProcedure(const GROUP_RUN& run, MV_WND_ARRAY& set);
    // Pumps until the owner has handled the end of the last procedure that ran on the reader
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
    // Forgets the readers that are no longer busy with the procedure they were left out for;
    // true when one still is.
    bool LeftOutStillBusy();
    // A closing has begun that starts no group step any more.
    bool GroupRunCutOff() const { return m_owner.ClosingStopsRuns(); }

    CGroupOperationsOwner& m_owner;
    std::list<GROUP_RUN> m_groupRuns;
    std::unique_ptr<QTimer> m_groupTurn;   // single shot: the next turn's step (made at first use)
    bool m_bGroupTurn = false;             // GroupTurn runs (it may pump)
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
};
