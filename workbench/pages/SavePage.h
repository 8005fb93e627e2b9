#pragma once
// CMVSaveDlg, the save-and-restore page (page 11, template 911): saves the settings and
// coefficients of the detector on the reader as a named snapshot with its text report, lists
// the snapshots of the data folder's "save" folder, shows the focused one part by part and
// restores chosen parts of it into the detector. Files, parts and texts come from the snapshot
// library (Snapshot.h); what a restore sends comes from the restore plan (RestorePlan.h),
// which this page only runs.
//
// Save and restore run to completion on the user-interface thread: the main window is
// disabled, a status window shows meanwhile and the session's waits pump messages (swallowing
// the user's input), so the other pages of the reader show the values read back. The whole
// operation counts as one wait of the main window, so a reader removed meanwhile is deleted
// only after it has returned; a removed reader ends the operation at its next wait.
//
// A save writes through a temporary file in the "save" folder that replaces the target only
// once the detector has been read and the file written whole; an existing snapshot of that
// name never changes before, and never half. Whether the target can be made is checked with
// the name, before anything is read.
//
// The folder is listed, and its reports mended, on the page's file worker and only while the
// page shows: a folder of thousands of snapshots (copied from another laptop) never holds the
// window. Each show lists the folder again (another reader's page may have saved meanwhile);
// the list shows the snapshots once they are listed, and the mend goes on after it. A hide, a
// save and a restore stop the mend after the report it writes; a save or restore that stopped
// it lists the folder again when it ends.
//
// Reports: each listing writes anew, from the snapshot file, every report that is missing or
// not made from that very file (RepairSnapshotReport); the reader's log says so in one line
// when the listing's mend ends (the report's name when it was one). A report that cannot be
// written is told once in red (in one line, too, for all of one mend), and the description of
// its snapshot ends with "нет отчёта". No report is ever removed.
//
// A snapshot that cannot be opened (its stick pulled since the listing, a damaged file) says
// so with the file's name and the reason, and the folder is listed again.
//
// Threads: user-interface thread, but for the file worker (CBackgroundWrite), one run at a
// time: the listing with the mend, the write of a snapshot file, of its report. The worker
// takes copies of what it needs (the data folder, a text context without widgets) and hands
// its results over in a record of its own run (FolderScan), which the page reads on its
// thread from queued calls. The page waits for a write pumping messages (input dropped,
// status window live). Destroyed while the worker runs, the page stops and joins it.

#include "workbench/base/MVPage.h"
#include "workbench/base/RestoreTypes.h"
#include "workbench/pages/BackgroundWrite.h"
#include "workbench/snapshot/RestorePlan.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

class CGridCtrl;
class CStatusThread;
class QLineEdit;
class QPushButton;
class QTextEdit;

class CMVSaveDlg : public CMVPage {
    Q_OBJECT
public:
    CMVSaveDlg();
    ~CMVSaveDlg() override;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The operations behind the buttons (kind 0: all settings and coefficients; 1: user
    // settings only).
    void SaveSnapshot(uint8_t kind);
    void OnRestoreSelected();

    // Opens the snapshot of the focused row of the list (grid 1239).
    void OpenFocusedSnapshot();
    const DEVICE_SNAPSHOT& Snapshot() const { return m_snapshot; }
    const RESTORE_TYPE_ARRAY& RestoreList() const { return m_restore; }
    RESTORE_TYPE_ARRAY& RestoreList() { return m_restore; }
    const QStringList& Names() const { return m_names; }
    // The folder is being listed, or its reports mended, on the worker.
    bool IsScanning() const { return m_scan != nullptr; }

protected:
    void BuildControls() override;
    // The folder is listed again (another reader's page may have saved meanwhile).
    void showEvent(QShowEvent* event) override;
    // The mend stops: it runs for the page that shows.
    void hideEvent(QHideEvent* event) override;

private:
    struct FolderScan;

    // Lists the folder and mends its reports on the worker, when the page shows and no save or
    // restore runs; otherwise (or while a run ends) when that is over.
    void ScanFolder();
    // Stops the mend after its report and drops its listing; `again`: list once more when the
    // operation that stops it ends.
    void StopScan(bool again);
    void OnScanProgress(FolderScan& scan);
    void OnScanDone();
    // The listing for a save that comes before any: made on the worker while the page waits.
    void ListBeforeSave();
    // The folder's names as listed: the focus stays on its name, and a snapshot is opened
    // anew when the focused name changed or its file was replaced.
    void ApplyListing(const QStringList& names);
    // The log's lines for what a mend wrote and could not write.
    void TellReportsWritten();
    void TellReportsNotWritten();
    void TellReportNotWritten(const QString& name, const QString& reason);
    // A save or restore from its first question to its end: the scan stops at the begin and
    // the folder is listed again at the end when it was stopped.
    void BeginOperation();
    void EndOperation();
    // A snapshot file that did not load: the message, then the folder listed again.
    void TellNotOpened(const QString& path, const QString& reason);
    // Runs the work on the worker once the run before it has ended, pumping with the user's
    // input dropped until it is done; its result.
    bool RunFileWork(std::function<bool()> work);
    // Edit 1327 for the open snapshot, which says when the snapshot has no report of its own.
    void ShowDescription();
    // The list shows every name; ShowListRows the first rows of m_names at once and the rest
    // a part per turn (ShowMoreListRows, which a newer list makes void).
    void RefreshList();
    void ShowListRows(int rows);
    void ShowMoreListRows();
    void FillRestoreList(const QList<int>& keepSelected);
    void FillReportTexts();
    void ShowPartText(int dataRow);
    void ToggleAllRows();
    QString PrefilledName() const;
    // The name dialog until a name is settled; false on Cancel. replacedRow: the list row
    // whose file the name replaces, -1 for a new name.
    bool AskName(QString& name, int& replacedRow);
    bool ReadForSave(uint8_t kind);
    bool SensorTypesRead() const;
    void RunRestore(const RESTORE_PLAN& plan);
    bool RunStep(const RESTORE_STEP& step, const RESTORE_PLAN& plan, unsigned& marks);
    void PostRestoreCommand(uint32_t code);
    // Waits for the session (pumping, swallowing input); false when the reader went away
    // (the session's own result is the caller's business).
    bool WaitSession(bool* succeeded = nullptr);
    // The main window disabled and the status window (title string) shown; undone by EndBusy.
    CStatusThread* BeginBusy(unsigned titleId);
    void EndBusy(CStatusThread* status);

    CGridCtrl* m_list = nullptr;           // 1239
    CGridCtrl* m_restoreGrid = nullptr;    // 1240
    QLineEdit* m_description = nullptr;    // 1327
    QTextEdit* m_partText = nullptr;       // 1292
    QTextEdit* m_reportSecond = nullptr;   // 1290
    QTextEdit* m_reportFirst = nullptr;    // 1291
    QPushButton* m_saveAll = nullptr;      // 1275
    QPushButton* m_saveUser = nullptr;     // 1276
    QPushButton* m_restoreButton = nullptr;   // 1326

    QStringList m_names;
    int m_shownRows = 0;          // of m_names, in the list
    quint64 m_listSerial = 0;     // of the list the parts owed belong to
    RESTORE_TYPE_ARRAY m_restore;
    DEVICE_SNAPSHOT m_snapshot;
    RichText m_reportFirstText;
    RichText m_reportSecondText;
    // The session's units byte kept while a threshold restore puts the snapshot's in force.
    int m_keptUnits = -1;
    // The name and last-write time of the open snapshot's file (a null name: none open).
    QString m_loadedName;
    QDateTime m_loadedModified;
    bool m_operation = false;   // a save or restore runs (from its first question on)
    QStringList m_toldNoReport;   // names whose report the log said could not be written

    // The folder scan: the record of the run on the worker (null when none runs), whether its
    // listing is still wanted, and a listing owed once it or an operation ends.
    std::shared_ptr<FolderScan> m_scan;
    bool m_applyListing = false;
    bool m_scanWanted = false;
    bool m_listed = false;   // a listing was applied
    // What the running mend wrote and could not write, told when it ends.
    QStringList m_reportsAdded;
    QStringList m_reportsReplaced;
    QList<std::pair<QString, QString>> m_reportsNotWritten;   // name, reason

    CBackgroundWrite m_files;   // last: destroyed first, stopping and joining the worker
};
