#pragma once
// CNFC_Device, the detector session: one per dock station. It holds the reader's transport
// (ReaderTransport, the frames over the dock's HidDevice, with the mailbox exchange on it:
// MailboxExchange), the decoded state of the detector on the dock, the command queue and the
// threads that talk to the reader: the presence monitor, the command worker and at most one
// long procedure. The session decides (which detector a piece of work is for, whether it still
// lies there, what an answer means); the transport carries out the exchanges.
//
// Public interface (what pages and the main window use):
// - PostCommand(meant, code, request): queues a command for a detector (repeats are dropped,
//   see there); the result comes back as WM_MV_COMMAND_DONE with the CNFC_Command as payload.
// - WaitForCommands(procedureToo, swallowInput): waits for the queue (pumping the interface on
//   the interface thread, sleeping elsewhere).
// - StartPresenceMonitor(): looks for the reader and the detector's tag; WM_MV_PRESENCE tells
//   the state bits (GetState: 1 reader answers, 2 tag present). The monitor ends once the tag is
//   found; from then on the session knows its detector by the tag's UID and looks at the tag
//   (DetectorWatch.h): each attempt of a command looks for the command's detector once the
//   field is on, before its first block write, and again after the wake, before it reads the
//   answer; every retry of a block write or group read looks; a procedure looks between its
//   steps and while it waits; the worker looks about once a second while the reader rests. A
//   lifted detector clears bit 2, the same one laid again sets it, another one starts clean
//   under a new GetDetectorNumber; each change is told by WM_MV_PRESENCE. A command meant for a
//   detector that went ends with its fault set (CNFC_Command::fault), and so does the rest of
//   the queue meant for it.
// - Abort(): stops the running work; queued commands are dropped without messages. A long
//   procedure takes one stop and is not stopped while it puts back what it changed.
// - LockState() + State(): the decoded detector state; hold the lock while reading it.
// - AddLogLine, GetLinkQuality, manufacturer mode, attempts per command, the pending report.
// Messages and payloads: link/SessionMessages.h. Timings: link/DetectorTimings.h.
//
// Threads:
// - Construction, destruction, StartPresenceMonitor and WaitForCommands with pumping belong to
//   the owner's (interface) thread. PostCommand, Abort, AddLogLine and every getter may be
//   called from any thread (a procedure thread and the worker post commands too).
// - The command worker is one thread for the session's life: the constructor starts it (when
//   there is a reader device) and the destructor ends and joins it, after the work that runs
//   has been aborted and has ended. Between commands it waits on m_work under the session
//   mutex. PostCommand never starts or joins a thread: an idle session hands the command to the
//   waiting worker and sets busy; the worker runs it and the queue behind it, and resets busy
//   when it finds the queue empty or aborted. An unplugged reader leaves the worker waiting
//   until the owner destroys the session. While it waits with nothing to run (no command, no
//   procedure, the tag once found), the worker itself looks at the tag every
//   DetectorTimings::watchIntervalMs (the idle watch): no thread more, the interface thread
//   untouched. A procedure's waits look on the procedure's own thread.
// - The presence monitor and a procedure run on threads of their own, one per start; a start
//   joins the previous one, which has ended.
// - The session mutex guards the queue, the command handed to the worker, the worker's stop
//   flag, the last started command, the last post time, the busy/idle transition and every
//   thread handle. It is never held while talking to the reader. A monitor's or procedure's
//   thread is joined only after it has passed its last use of the mutex (it clears its
//   procedure event under the mutex as its last act); the worker is joined without the mutex.
// - The transport's reader lock (ReaderTransport::Lock) serialises the threads that exchange
//   with the reader: the worker holds it per attempt, the monitor per check, a procedure per
//   step. The looks (LookFor) expect their caller to hold it.
// - The state lock guards DetectorState; the worker decodes under it.
// - Destruction sets the abort event when work runs, then joins every thread the session
//   started (worker, presence monitor, procedure) before anything is freed.
//
// Messages go to the owner only while it exists (IsWindow); all are posted (see
// SessionMessages.h).

#include "link/DetectorState.h"
#include "link/DetectorTimings.h"
#include "link/DetectorWatch.h"
#include "link/HidBackend.h"
#include "link/HidDeviceInfo.h"
#include "link/MailboxExchange.h"
#include "link/Procedures.h"
#include "link/ReaderTransport.h"
#include "link/SessionMessages.h"
#include "link/TagMailbox.h"

#include "framework/core/RealtimeObject.h"
#include "framework/core/StringList.h"
#include "platform/Event.h"
#include "platform/Messages.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CNFC_Device : public CRealtimeObject {
public:
    // State bits.
    static constexpr uint32_t StateReaderAnswers = 1;
    static constexpr uint32_t StateTagPresent = 2;
    // Link-quality window.
    static constexpr int LinkSampleCount = 20;
    static constexpr int DefaultAttempts = 5;
    // Log kinds of AddLogLine.
    enum LogKind : int { LogPlain = 0, LogError = 1, LogInfo = 2, LogManufacturer = 3, LogWarning = 4,
                         LogManufacturerError = 5 };

    // Builds the session for this reader and starts its command worker, which waits for the
    // first command; opens nothing. Without a reader (info null) no worker is started. The HidDevice
    // uses `backend`, or the process-wide backend of the live HidApi when it is null. owner
    // and progressBar may be null.
    CNFC_Device(const HID_DEVICE_INFO* info, HWND owner, HWND progressBar,
                std::shared_ptr<HidBackend> backend = nullptr, const DetectorTimings& timings = {});
    ~CNFC_Device() override;
    CNFC_Device(const CNFC_Device&) = delete;
    CNFC_Device& operator=(const CNFC_Device&) = delete;

    // ---- Queue ----------------------------------------------------------------------------

    // Queues a command; the session owns the request from now on. Returns false without a
    // reader device, and for a command posted by another thread than the procedure's while a
    // firmware update or a log download runs: those talk to the detector's bootloader between
    // their commands, and a command of a page or a timer would go into its exchanges (its
    // attempts would fail and count against the link). Their end reads the detector again.
    // A repeat is dropped (and true returned) when, with the worker busy, it
    // has the code and request bytes of the running command or of the last queued one; or,
    // when idle, those of the last started command within repeatWindowMs of the last accepted
    // post. GetData (20) is never dropped. A request too long for the mailbox still queues; the
    // worker refuses it (log line, result 0).
    //
    // meant is the detector of whoever posts (the page set's, the procedure's, the group run's
    // reader's), never the one the session serves at the moment of posting: the command runs
    // only on that detector and fails with its fault (CNFC_Command::fault) on any other or
    // none. A meant of number 0 (no detector was taken yet) runs on whichever lies there.
    bool PostCommand(const Detector& meant, uint32_t code, QByteArray request = {});
    // The same, but never dropped as a repeat: for resends that are meant (a repeat timer's
    // send, the second try of an unanswered terminal command), which would otherwise vanish
    // when they follow the same command within the repeat window and leave their caller
    // waiting for an answer that never comes.
    bool PostCommandAgain(const Detector& meant, uint32_t code, QByteArray request = {});

    // Waits while the worker runs (and, with procedureToo, while the presence monitor or a
    // procedure runs). On the interface thread it pumps events in steps of waitStepMs
    // (dropping the user's input with swallowInput), unless this thread is already waiting for
    // another session (a nested wait), which sleeps without pumping; other threads sleep.
    // Resets the abort event at the end. False when the abort event was seen, when the last
    // command failed, or when any command that finished during the wait failed.
    bool WaitForCommands(bool procedureToo, bool swallowInput);

    // Starts the presence monitor; work that runs is aborted and waited for first (the mutex is
    // not held during that wait).
    void StartPresenceMonitor();

    // Runs body as a procedure of the given kind (MV_GROUP_OP), with the start and end steps of
    // the session's own procedures: running work is aborted and waited for first, the start
    // and end messages go to the owner, stops are taken as the procedure's, and a firmware
    // update's or log download's kind refuses other threads' commands while body runs. For
    // tests: the product starts its procedures through StartCalibration and its siblings.
    // The procedure serves meant (by default whichever detector lies there).
    void StartProcedure(int kind, std::function<void()> body, const Detector& meant = {});

    // Sets the abort event: the running command fails its remaining attempts quickly, the
    // queue is dropped at the next hand-over, the monitor ends. A long procedure (polling
    // aside) takes one stop: once it has one, or once it puts back what it changed on the
    // detector, a further Abort does nothing until it has ended, so that its clean-up is
    // never cut. Any thread.
    void Abort();
    // The running long procedure has taken a stop or is ending: a stop adds nothing now.
    bool IsStopTaken() const { return m_stopState.load() != StopState::None; }
    Event& AbortEvent() { return m_abort; }
    bool IsBusy() const { return m_busy.isSet(); }
    bool IsProcedureRunning() const { return m_procedure.isSet(); }

    // The caller's text and flag for the next posted command's report (moved into it).
    void SetPendingReport(const QString& text, uint8_t flag);
    // The same for a group run: the run number and the serial number travel with the report.
    void SetPendingReport(const QString& text, uint8_t flag, int32_t run, uint32_t serial);

    int GetAttemptsPerCommand() const { return m_attempts.load(); }
    void SetAttemptsPerCommand(int attempts) { m_attempts.store(attempts > 0 ? attempts : 1); }

    // ---- Log, state, quality ----------------------------------------------------------------

    // Posts "HH:MM:SS --- text" in the kind's colour (LOG_LINE_INFO). Kinds 3 and 5 are shown
    // only in manufacturer mode. An empty text posts nothing: a line is written only with its
    // text (a work's end whose reason was logged before has no word of its own). Always true.
    bool AddLogLine(const QString& text, int kind);
    static COLORREF LogKindColour(int kind);

    uint32_t GetState() const { return m_state.load(); }
    double GetLinkQuality() const;
    void AddLinkSample(bool outcome);
    void ResetLinkQuality();

    bool GetManufacturerMode() const { return m_manufacturerMode.load(); }
    void SetManufacturerMode(bool on) { m_manufacturerMode.store(on); }

    // The decoded state; hold the lock while reading or writing it.
    std::unique_lock<std::mutex> LockState() const { return std::unique_lock<std::mutex>(m_stateMutex); }
    DetectorState& State() { return m_detector; }
    const DetectorState& State() const { return m_detector; }
    // Short locked copies.
    uint32_t GetFirmwareVersion() const;
    uint32_t GetSerialNumber() const;
    QString GetTagUid() const;
    DeviceIdentity GetIdentity() const;
    // The number of the detector the session serves: 0 until a tag is first found, counted up
    // each time the session takes a tag whose UID differs from the one it served (the first
    // arrival included). The decoded state is cleared before the number changes, and a
    // WM_MV_PRESENCE follows the change: whoever shows the detector's values keeps the number
    // they belong to and forgets them when it differs. Any thread.
    uint32_t GetDetectorNumber() const { return m_detectorNumber.load(); }
    // The detector the session serves now, as a value to keep (its number as above). Whoever
    // acts for a detector takes it once, where it decides that the detector is the one it
    // shows or works on, and holds it from then on. Any thread.
    Detector GetDetector() const;

    // Re-reads the device information (version unknown meanwhile); a changed serial number
    // clears the read flags. Resets the link quality. Waits without pumping.
    bool RefreshDeviceInfo(const Detector& meant);

    // Whether requests carry the frame CRC and answers are checked: the known firmware has the
    // CRC feature, or the session learnt such a firmware on this detector. What was learnt
    // outlives the version number being set to 0 (as every re-read of the device information
    // does), so that a damaged GetDeviceInfo answer that claims an older firmware cannot
    // switch the checks off; it is forgotten when the detector may have changed: the presence
    // monitor starts, the reader finds no tag in its field, another tag answers, or the
    // firmware update erases the program. Any thread.
    bool SendsFrameCrc() const;

    // ---- Names, units and features (DeviceNames.h, under the state lock) -------------------

    bool HasFeature(int feature) const;
    QString GetAlarmStateText(uint32_t mask, const SENSORS_DATA& sample) const;
    void FillUnitsList(uint32_t mask, RM_STRINGLIST& list) const;
    int GetUnitsIndex(uint32_t mask) const;
    QString GetUnitsText(uint32_t mask) const;
    void FillGasList(uint32_t mask, RM_STRINGLIST& list, bool shortNames) const;
    QString GetGasName(uint32_t mask) const;
    float GetScale(uint32_t mask) const;

    // ---- Builders: request data from the state blocks, posted (PayloadBuilders.h) ----------
    // Each posts for the detector meant (see PostCommand). True means queued (or dropped as a
    // repeat), not executed; false only when posting fails or where said.

    bool SetTime(const Detector& meant, uint32_t time, uint8_t autoDst);
    bool GetAllCoef(const Detector& meant);   // clears the follow-up suppression first
    bool SendCoefO2(const Detector& meant);
    bool SendCoefCO(const Detector& meant);
    bool SendCoefH2S(const Detector& meant);
    bool SendCH4Coef(const Detector& meant);
    bool SetGasRange(const Detector& meant);
    bool SetSensVRange(const Detector& meant);
    bool SetAlarmSignalling(const Detector& meant);
    // Reads the settings first when they were never read (waiting for the queue, pumping),
    // sends them first when the O2 slot's sensor type changes O2Chem, and reads them again
    // afterwards. False when that wait fails.
    bool SetSensStatus(const Detector& meant);
    bool SendSettings(const Detector& meant);
    bool SetRadio(const Detector& meant);
    bool SetLoraKey(const Detector& meant);
    // Clears the OTAA read flag and reads the block back; the result of that read's posting.
    bool SetLoraOTAA(const Detector& meant);
    // False for an empty text or "@" (nothing posted), and for a text too long for its length
    // byte or with a character code page 1251 has no byte for (each refused with a log line).
    // With again, the command is posted by PostCommandAgain.
    bool SendTerminalCommand(const Detector& meant, bool again = false);
    // Whether a terminal text (trimmed as it is sent) with this end string fits one request
    // of this session, whose frame CRC takes room too; an empty text fits (it sends nothing).
    // limit receives the most text bytes.
    bool TerminalCommandFits(const QString& text, const QString& end, int* limit = nullptr) const;
    // The refusal of a terminal text with characters code page 1251 has no byte for, naming
    // each of them once in quotes; empty when the detector can take every character. Every
    // path of typed text to a detector asks it: the pages before they store or send (and tell
    // the user), the session once more before it encodes.
    static QString TerminalTextRefusal(const QString& text);
    // GetData; with withTerminal also the terminal command (an empty text becomes "F").
    bool Poll(const Detector& meant, bool withTerminal, const QString& text);

    // ---- Decoding -----------------------------------------------------------------------------

    // Copies an answer that passed its check into the state; false fails the command without
    // a retry. Runs on the worker thread and takes the state lock.
    bool DecodeAnswer(CNFC_Command& command);
    // Decodes a GetDeviceInfo answer into the state (clearing the read flags when another
    // detector lies on the reader); false for an answer too short.
    bool DecodeDeviceInfo(const QByteArray& answer);
    static QString GetCommandName(uint32_t code);

    // ---- Long procedures (Procedures.cpp, Calibration.cpp, Bootloader.cpp, FirmwareUpdate.cpp)
    // Each Start* serves the detector meant, the one its page was made for: every look of the
    // procedure compares with it, and its commands carry it. Each performs the start steps (running work is aborted and waited for, polling
    // is ended, the procedure event is set, WM_MV_PROCEDURE {kind, 0} is posted) and runs the
    // procedure on the session's procedure thread; the thread ends with WM_MV_PROCEDURE
    // {kind, 1} and resets the procedure and abort events. Inputs go into CalibrationParams()
    // and Procedures() before the start; results are read after the end message. Interface
    // thread. Always true.
    bool StartCalibration(const Detector& meant);
    bool StartLogRead(const Detector& meant);
    bool StartFactoryReset(const Detector& meant);
    bool StartFirmwareUpdate(const Detector& meant);
    bool StartSetUnits(const Detector& meant);     // after the wanted units were written into SensorsUnits
    bool StartAlarmTest(const Detector& meant);
    // Sets the polling flag and runs the polling start. While polling runs, the procedure
    // event stays set (IsProcedureRunning) but no wait for the queue waits for it; the next
    // Start* or StopPolling ends polling. A start that succeeds posts no end message: polling
    // goes on; WM_MV_PROCEDURE {GOP_POLLING, 1} comes once polling is over (its start failed,
    // it was stopped, or the next Start* ended it, whose start message follows).
    bool StartPolling(const Detector& meant);
    // Ends polling: clears the polling flag and releases the procedure event that polling
    // held, with the end message when polling held it. Any thread.
    void StopPolling();
    bool IsPolling() const { return m_fields.polling.load() != 0; }
    // A long procedure runs: the procedure event is set, and not by polling, which holds it
    // too. (The presence monitor sets it as well while it looks for the detector.)
    bool IsBusyWithProcedure() const { return IsProcedureRunning() && !IsPolling(); }
    // The kind (MV_GROUP_OP) of the long procedure started last, from its start until its end
    // steps; -1 before any and after its end.
    int RunningProcedureKind() const { return m_procedureKind.load(); }
    // The number of the procedure started last (1 for the first, 0 before any); its start and
    // end messages carry it, so that the end of a procedure is told from that of one before it.
    uint32_t LastProcedureNumber() const { return m_procedureNumber.load(); }

    CALIBRATION_PARAMS& CalibrationParams() { return m_calibration; }
    // A calibration runs (from its preparation to the end of its clean-up). Any thread: the
    // pages ask it while the calibration's thread sets it.
    bool IsCalibrating() const { return m_calibrating.load(); }
    ProcedureFields& Procedures() { return m_fields; }

    // Switches the detector into its bootloader (procedure thread, reader not locked by the
    // caller). With acceptCurrent a bootloader that already answers in the last reader answer
    // is taken as it is. False on abort, on a reader that does not answer, and after the
    // rounds of the timings record without the answer pattern.
    bool EnterBootloader(bool acceptCurrent);
    // The last reader answer holds a group read whose tag bytes 0..3 are the answer pattern.
    bool IsBootloaderAnswer() const;
    // Leaves the bootloader and waits for the detector (procedure thread): true when a
    // GetDeviceInfo succeeded afterwards. The read flags are cleared in every case.
    bool Reconnect();

    // A detector whose program may be gone and whose bootloader runs: a firmware update left
    // it there (the update ended after its erase began), or a command found the bootloader's
    // answer pattern in its tag (imagePath then empty). The tag's UID, the serial number it
    // had, and the image the update wrote. The session keeps one per UID while it lives,
    // whichever detectors lie there meanwhile, until the detector answers GetDeviceInfo again
    // (an update of it completed, or it left its bootloader). The bootloader answers no
    // command: the window shows such a detector as in its bootloader, and its firmware page
    // offers the same image again. Any thread.
    struct LeftInBootloader {
        QString uid;
        uint32_t serial = 0;
        QString imagePath;
    };
    // The detector served now, when it is one of them.
    std::optional<LeftInBootloader> ServedInBootloader() const;
    // All of them, in the order they were left.
    std::vector<LeftInBootloader> DetectorsInBootloader() const;

    // ---- Timings and clock ------------------------------------------------------------------

    // The log download and the firmware update change the link timing block (tries, retry
    // delay, answer delay, field-off and device waits) while they run; read those fields only
    // while no procedure runs.
    const DetectorTimings& Timings() const { return m_timings; }
    // Waits ms milliseconds (the worker's fixed waits); ends early when the abort event is set.
    bool Wait(int ms);
    // Replaces the steady clock (milliseconds) that the repeat rule reads; for simulations.
    void SetClock(std::function<double()> clockMs);

private:
    enum class PassResult { Found, Failed, NewPass };

    bool QueueCommand(const Detector& meant, uint32_t code, QByteArray request, bool repeatAllowed);
    void CommandThread();
    // Runs one command and hands it to the owner. Returns the fault it ended with.
    DetectorFault RunCommand(CNFC_Command& command);
    // What a lift left undone for the detector (see ForReturn): a clean-up command of a
    // procedure, or the read of what a command that may have been done touched.
    void KeepForReturn(const CNFC_Command& command, DetectorFault fault, bool delivered);
    // The same detector (its tag's UID) is laid again: what was kept for it is posted,
    // restores first.
    void SendKeptForReturn(const Detector& back);
    // A restore of a procedure's clean-up waits for that detector's return.
    bool HasKeptRestore(const Detector& detector) const;
    // Ends the queued commands meant for the detector that went (all of them when it was
    // lifted) as failed with the fault. m_mutex held by lock; released while they are posted.
    void FailQueueFor(DetectorFault fault, std::unique_lock<std::mutex>& lock);
    // One attempt: the field on, the mailbox exchange's steps (MailboxExchange), the answer's
    // check and decoding. The command's detector is looked for once the field is on, before
    // anything is written, and again after the wake, before the answer is read; a fault fails
    // the attempt there. delivered is set once the tag took the whole request.
    bool RunAttempt(CNFC_Command& command, const TagMailbox::RequestImage& image, int lastGroup, int& crcFailures,
                    DetectorFault& fault, bool& delivered);
    // The answer check of one attempt (see SendsFrameCrc; a GetDeviceInfo of an unknown
    // firmware decides by the version it carries).
    bool AnswerNeedsCheck(const CNFC_Command& command) const;
    void ForgetCrcFirmware();

    // ---- Which detector lies there (DetectorWatch.cpp) ---------------------------------------
    // Applies a look: the presence bit, and for another detector the clean state and the next
    // detector number; WM_MV_PRESENCE when anything changed.
    TagIdentity TakeLook(const TagLook& look);
    // The one look for work meant for a detector (reader lock held): the transport's LookAtTag
    // and TakeLook, again a presence interval later while the tag is missing but not yet gone;
    // then the fault the work meets (FaultFor). Every look made for a command or a procedure is
    // this.
    DetectorFault LookFor(const Detector& meant);
    // What an identity means for work meant for that detector: lifted for a detector gone,
    // another detector when the session has taken another one (at this look or before it).
    DetectorFault FaultFor(const Detector& meant, TagIdentity identity) const;
    // The detector the calling thread exchanges for: the worker's running command's, or the
    // procedure's.
    Detector ExchangeDetector() const;
    // The detector the running procedure (or polling) serves.
    Detector ProcedureDetector() const;
    // Before the next try of a block write or group read that failed (reader lock held): true
    // when the detector exchanged for may still lie there; false when it went or changed, the
    // fault kept for TakeTryFault.
    bool StillServedDetector();
    DetectorFault TakeTryFault();
    // The worker may look while it waits (m_mutex held): the tag was found, nothing runs.
    bool CanWatch() const;
    void WatchIdle();   // worker thread, no lock held
    // Logs the fault (once per procedure) and ends the procedure's or polling's work with it.
    void NoteDetectorFault(DetectorFault fault);
    DetectorFault ProcedureFault() const;
    // A procedure's look between its steps (its own thread): false when its detector went or
    // changed (noted, see NoteDetectorFault). readerLocked: the caller holds the reader lock.
    bool WatchProcedureDetector(bool readerLocked = false);
    // The presence monitor's thread: passes until one finds the tag or the abort event ends it.
    void PresenceThread();
    // One pass: the reader opened, checked until it echoes and switches its field on, then
    // presenceTagChecks looks at the tag (reader lock held per exchange).
    PassResult PresencePass();
    void PostPresence();

    bool PostBuilt(const Detector& meant, uint32_t code, const std::function<QByteArray(const DetectorState&)>& build);
    void PostProgress(UINT msg, WPARAM wParam, LPARAM lParam);
    void StopWorkAndWait(std::unique_lock<std::mutex>& lock);
    void JoinFinishedHelpers();
    double NowMs() const;
    static void DeleteCommand(CNFC_Command* command);

    // Constant but for the procedures, which change the link timing block (tries, delays,
    // device wait) on their own thread while no command runs, and restore it.
    DetectorTimings m_timings;
    const HWND m_owner;
    const HWND m_progressBar;
    // Set from any thread to stop the running work; the transport's sends, reads and waits
    // look at it.
    Event m_abort;
    // The reader beneath the session: the frames over the dock's device, the reader lock, and
    // the mailbox exchange on them. Its retry guard is StillServedDetector.
    ReaderTransport m_reader;
    MailboxExchange m_mailbox;
    std::atomic<uint32_t> m_state{0};
    std::atomic<uint32_t> m_detectorNumber{0};
    std::atomic<bool> m_watching{false};   // the monitor found the tag: the idle watch runs
    std::atomic<uint8_t> m_tryFault{0};    // DetectorFault a block write or group read met
    std::atomic<int> m_noTagLooks{0};      // looks in a row that found no tag (TakeLook)

    mutable std::mutex m_stateMutex;
    DetectorState m_detector;
    bool m_crcFirmwareKnown = false;   // under m_stateMutex; see SendsFrameCrc
    // Under m_stateMutex: the UID of the detector served, kept apart from the state's copy
    // (DetectorState::tagUid), which whoever resets the state takes with it.
    QString m_servedUid;
    Detector m_runningFor;   // under m_stateMutex: the detector of the command the worker runs
    std::vector<LeftInBootloader> m_inBootloader;   // under m_stateMutex, one per UID

    mutable std::mutex m_linkMutex;
    std::deque<int> m_linkSamples;
    double m_linkQuality = -1.0;

    // Command machinery, under m_mutex unless atomic.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;   // notified when busy or procedure is reset
    std::condition_variable m_work;   // notified when a command is handed over or the worker is to end
    std::deque<CNFC_Command*> m_queue;
    // Work kept for a lifted detector until it is laid again (its number): what a procedure's
    // clean-up could not put back, and the reads of blocks that a command without an answer
    // may have changed. Bounded by the kinds of command, one entry each.
    struct ForReturn {
        QString uid;   // the tag's: the detector is known by it when it comes back
        uint32_t code = 0;
        QByteArray request;
        bool restore = false;
    };
    std::vector<ForReturn> m_forReturn;
    // A line told once the detector, back on the dock, has answered a read of this code (kept
    // for its return): made from what the read left in the state (state lock held). Under
    // m_mutex.
    struct TellOnReturn {
        QString uid;
        uint32_t code = 0;
        std::function<QString(const DetectorState&)> line;
    };
    std::vector<TellOnReturn> m_tellOnReturn;
    void TellAfterReadOnReturn(const Detector& detector, uint32_t code, std::function<QString(const DetectorState&)> line);
    void TellReadOnReturn(const CNFC_Command& command);
    CNFC_Command* m_handed = nullptr;   // the first command of a busy spell, until the worker takes it
    bool m_stopWorker = false;
    Event m_busy;
    Event m_procedure;
    std::thread m_workerThread;
    std::thread m_presenceThread;
    std::thread m_procedureThread;
    std::atomic<std::thread::id> m_procedureThreadId{};   // stored by the procedure's thread as it starts
    int64_t m_lastStartedCode = -1;
    uint32_t m_lastStartedDetector = 0;   // the number of the detector the last started command was for
    QByteArray m_lastStartedRequest;
    bool m_hasLastPost = false;
    double m_lastPostMs = 0;
    std::function<double()> m_clock;
    QString m_pendingReportText;
    uint8_t m_pendingReportFlag = 0;
    int32_t m_pendingReportRun = 0;
    uint32_t m_pendingReportSerial = 0;

    std::atomic<bool> m_lastSucceeded{true};
    std::atomic<uint64_t> m_failedCommands{0};
    std::atomic<int> m_attempts{DefaultAttempts};
    std::atomic<bool> m_manufacturerMode{true};

    // Long procedures.
    bool BeginProcedure(int kind, const Detector& meant, std::function<void()> body, bool polling = false);
    void EndProcedure(int kind, bool holdForPolling = false);
    void ReleasePollingHold();   // m_mutex held
    // Resets the abort event after the command worker's work. While a procedure's thread runs,
    // the event stops that procedure too: only the procedure's own thread takes it then (its
    // command wait has seen it), so that a command started or ended beside it, or another
    // thread's wait, does not take away a stop meant for it.
    void ResetCommandAbort();
    // The caller is the running procedure's own thread.
    bool OnProcedureThread() const;
    void PostProcedureMessage(int kind, int finished, DetectorFault fault = DetectorFault::None);
    // With watch, the detector is looked at about once a second meanwhile (a lift or another
    // detector ends the wait, false); without, only inside the bootloader reconnect.
    bool WaitProgressSeconds(double seconds, bool watch = true);
    // The calibration's steps and what they find and change on the way (Calibration.cpp).
    struct CalibrationRun;
    void CalibrationThread();
    // The log download's steps and what they find on the way (Bootloader.cpp).
    struct LogReadRun;
    void LogReadThread();
    void FactoryResetThread();
    // The line of a reset stopped once some of its sets had gone out: the channels it reset.
    QString ResetStoppedLine(uint32_t taken) const;
    // The firmware update's steps and what they find on the way (FirmwareUpdate.cpp).
    struct FirmwareUpdateRun;
    void FirmwareUpdateThread();
    // The update's detector is left in its bootloader from its erase on; found again after the
    // update, it is not.
    void MarkInBootloader(const Detector& detector, const QString& imagePath);
    // True when it was one of them.
    bool ClearInBootloader(const QString& uid);
    bool IsInBootloader(const QString& uid) const;
    // A command's answer shows the bootloader's answer pattern (worker, reader locked): the
    // detector is told and kept as one in its bootloader.
    void FoundInBootloader(const Detector& detector);
    // A bootloader procedure's detector went after it was asked to wake its bootloader and
    // before it was asked to leave it, with its program whole: the leave request, then a read
    // of its device information, are kept for its return.
    void KeepLeaveForReturn(const Detector& detector);
    // The kept leave request, on the worker (reader not locked).
    DetectorFault RunLeaveBootloader(CNFC_Command& command);
    void SetUnitsThread();
    void AlarmTestThread();
    void PollingThread();
    bool ReadLogPage(int page, QByteArray& answer, bool& crcFailed);
    // A procedure's wait for its commands: false when one failed or a stop was asked.
    bool StepWait();
    // Posts for the procedure's detector and waits.
    bool PostAndWait(uint32_t code, QByteArray request = {});

    // What a technician's stop means to the running procedure. Changed under m_mutex; read
    // anywhere. Back to None when a procedure begins or ends.
    enum class StopState { None, Asked, CleaningUp };
    // The procedure leaves at its next step: a stop was asked. Its own waits look at this as
    // well as at the abort event, which a command posted on its thread may take away.
    bool StopAsked() const { return m_stopState.load() == StopState::Asked; }
    // The procedure is being stopped: asked by the technician, or the abort event of another
    // stop (the session's end, a start that ends it).
    bool Stopped() const { return StopAsked() || m_abort.isSet(); }
    // From here the procedure only puts back what it changed: stops are ignored and the
    // abort event is cleared.
    void EnterCleanUp();
    std::atomic<StopState> m_stopState{StopState::None};
    bool m_stoppable = false;   // under m_mutex: a procedure that takes stops runs

    CALIBRATION_PARAMS m_calibration;
    std::atomic<bool> m_calibrating{false};
    ProcedureFields m_fields;
    std::atomic<uint32_t> m_procedureNumber{0};   // counted up by BeginProcedure on the interface thread
    std::atomic<bool> m_pollingHold{false};   // changed under m_mutex: polling keeps the procedure event set
    // A firmware update or a log download runs: only its own thread posts commands. Set by
    // BeginProcedure, cleared by EndProcedure, both under m_mutex.
    std::atomic<bool> m_bootloaderProcedure{false};
    std::atomic<int> m_procedureKind{-1};   // beside m_bootloaderProcedure: RunningProcedureKind
    // The running bootloader procedure asked its detector to wake its bootloader (procedure
    // thread; cleared when a procedure begins).
    bool m_bootloaderWoken = false;
    // The detector the running procedure (or polling) serves, under its own mutex (taken from
    // any thread, m_mutex held or not), and the fault that ended its work (DetectorFault),
    // taken by its end message.
    mutable std::mutex m_procedureForMutex;
    Detector m_procedureFor;
    std::atomic<uint8_t> m_procedureFault{0};
};
