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
// Reports: each listing writes anew, from the snapshot file, every report that is missing or
// not made from that very file (RepairSnapshotReport), with a line in the reader's log; a
// report that cannot be written is told once in red, and the description of its snapshot
// ends with "нет отчёта". No report is ever removed.
//
// Threads: user-interface thread, but for the writes of the snapshot file and of its report:
// they run on a short-lived worker thread with copies of their data, while the page waits for
// them pumping messages (input dropped, status window live), and the thread is joined before
// the page's next step.

#include "workbench/base/MVPage.h"
#include "workbench/base/RestoreTypes.h"
#include "workbench/snapshot/RestorePlan.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDateTime>
#include <QStringList>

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

protected:
    void BuildControls() override;
    // The list's columns are made again for its new width.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The folder is listed again (another reader's page may have saved meanwhile).
    void showEvent(QShowEvent* event) override;

private:
    void ListSnapshotFiles();
    // Lists the folder again; the focus stays on its name, and a snapshot is opened anew when
    // the focused name changed or its file was replaced.
    void RelistSnapshotFiles();
    // Writes anew the reports of the snapshots that are missing or not theirs (log lines say
    // which); a report that cannot be written is told once in the log.
    void MendReports(const QStringList& names);
    void MendReports() { MendReports(m_names); }
    void TellReportNotWritten(const QString& name, const QString& reason);
    // Edit 1327 for the open snapshot, which says when the snapshot has no report of its own.
    void ShowDescription();
    void RefreshList();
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
    bool ReaderThere() const;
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
    RESTORE_TYPE_ARRAY m_restore;
    DEVICE_SNAPSHOT m_snapshot;
    RichText m_reportFirstText;
    RichText m_reportSecondText;
    // The session's units byte kept while a threshold restore puts the snapshot's in force.
    int m_keptUnits = -1;
    // The name and last-write time of the open snapshot's file (a null name: none open).
    QString m_loadedName;
    QDateTime m_loadedModified;
    bool m_busy = false;   // a save or restore runs
    QStringList m_toldNoReport;   // names whose report the log said could not be written
};
