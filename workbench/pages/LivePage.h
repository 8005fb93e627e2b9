#pragma once
// CMVGraphDlg, the live-measurement page (page 5, template 907): polls the detector's current
// measurements (GetData) once or periodically, keeps every sample in the session's sample
// list, draws fourteen curves of them in a chart, lists them in the measurement table
// (grid id 5), shows the means of the last five samples and the last values, and appends every
// sample to a semicolon-separated file in the chosen folder. With "Развернутый опрос
// оптического сенсора" checked each poll also sends a text command to the optical sensor and
// the answer goes with the next sample.
//
// Polling state lives in the session (its polling flag and stop request, Procedures()); the
// single-read mark and the chart, the list selection and the texts are the page's. The group
// operation of polling (code 6) reaches the page through StartPolling, IsPolling and
// StopPolling.
//
// Profile section "MVGraph": SaveFolder, GraphPollTime, FCommand, SendF and CurveSel.
//
// Threads: user-interface thread only; results arrive through the main window.

#include "framework/core/DateTime.h"
#include "link/DeviceBlocks.h"
#include "workbench/base/MVPage.h"
#include "workbench/pages/ChartPageParts.h"
#include "workbench/pages/CsvRowKeeper.h"

#include <QBasicTimer>
#include <QString>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class CCurve;
class CGraph;
class CGridCtrl;
struct DetectorState;

class CMVGraphDlg : public CMVPage {
    Q_OBJECT
public:
    static constexpr int CurveCount = 14;

    CMVGraphDlg();
    // Stores the curve selection and the poll period when they changed; deletes the chart.
    ~CMVGraphDlg() override;

    BOOL OnCommandDone(CNFC_Command* command) override;
    // Polling keeps the page usable (its "Стоп" must stay reachable); other kinds disable it.
    BOOL OnOperationStart(int kind) override;
    BOOL OnOperationEnd(int kind) override;
    void OnSyncSetting(int code, void* data) override;
    void OnActivatePage() override;
    // The detector went or another lies on the reader: polling for it ends with its mark.
    void OnDetectorFault(DetectorFault fault) override { EndPollingForFault(fault); }

    // ---- Page actions; also what the group operation of polling calls ----
    // Starts polling on this page's session (nothing while it polls; a stop that still waits
    // for its command ends the old polling first): clears the samples and the curves, starts
    // the session's polling thread, which makes the first poll. False when it does not poll:
    // no session, or an extended poll whose command the detector cannot take (the reader's
    // log says which characters).
    bool StartPolling();
    // The session polls for this page, no single read runs and no stop was requested.
    bool IsPolling() const;
    // A stop was asked while a command ran; it is carried out when that command has finished.
    bool StopPending() const;
    // The main window's stop: at once when no command runs (caption "Опрос"), else a stop
    // request that the end of the running command carries out, whichever command it is. The
    // poll timer stops in both cases.
    void StopPolling();
    // One GetData (nothing while polling, nor for an extended poll whose command is refused,
    // which the reader's log then names); the samples and curves are kept. With askFolder the
    // folder dialog comes first; a read for every reader has its folder from the one question
    // of the reader it was pressed on.
    void ReadOnce(bool askFolder = true);
    // The folder dialog: saving is on when a folder was chosen. forAll hands the choice to the
    // live-measurement pages (and, with the extended poll, the terminal pages) of every reader.
    // Nothing changes when the page's reader was removed while the dialog was open.
    void ChooseSaveFolder(bool forAll);
    void OnClear();
    void ShowViewMode();
    void ApplyCurveSelection();

    // The file name "<serial>_<gases>_<start>.csv" without the characters a file name cannot
    // hold (so no gas name can reach another folder); the path is "<folder>/<name>".
    QString BuildFileName() const;
    QString FilePath() const;
    // Appends the last sample to the file (with the header when the file is empty); false,
    // without a message, when the file cannot be opened or written. The rows of samples whose
    // file could not be written are kept for the next write into that same file (CsvRowKeeper);
    // a new polling, another folder or another detector drops them with one log line. The
    // polling reports the first failure of each run in the reader's log pane (CCsvFileRule).
    bool WriteCsv(const QString& path);
    // The rows kept for a file that could not be written (for the tests).
    const CsvRowKeeper& UnwrittenRows() const { return m_unwrittenRows; }

    // Pure helpers (any thread).
    static QString CsvHeader(const QString& h2s, const QString& co, const QString& o2, const QString& ch4);
    // The y value of curve `index` for a sample.
    static double CurveValue(int index, const SENSORS_DATA& sample, uint8_t coSensorType, int ch4UnitIndex);
    // "name=mean" and "name=last" over the points from max(samples − 5, 0) on, three blanks
    // apart, for every curve but the millivolt curves and "CPU Temp".
    static void SummaryTexts(const std::vector<CCurve>& curves, int samples, QString& averages, QString& lastValues);

    // For the tests and the group code.
    CGraph* Chart() const { return m_pGraph; }
    CGridCtrl* Table() const { return m_pTable; }
    bool IsSaving() const { return m_bSaving; }
    QString SaveFolder() const { return m_strSaveFolder; }
    const CDateTime& PollStartTime() const { return m_pollStart; }
    bool IsPollTimerActive() const { return m_pollTimer.isActive(); }

protected:
    void BuildControls() override;
    void timerEvent(QTimerEvent* event) override;
    // The table's columns follow the grid's own width: it has none while the chart is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bColumnsPending = false;   // the table's columns are to be shared out again
    bool m_bTableStale = false;       // rows came while the table was hidden: set it up on showing
    CCsvFileRule m_csvRule;       // the first failed write of a polling run is reported
    // Drops the kept rows and says in the log pane how many were lost.
    void DropUnwrittenRows();
    QString GetCurveName(int index) const;
    void AddSampleToCurves();
    void OnGetData(const CNFC_Command& command);
    void OnSensorStatus();
    void ScheduleNextPoll();
    void EndPollingHere();
    // Polling ends because its detector left or another lies on the reader: the log and the
    // run's file (when it has one) say why, and no sample comes after. Nothing when no
    // run of the page's goes on.
    void EndPollingForFault(DetectorFault fault);
    void PollNow();
    // The extended poll's command has characters code page 1251 has no byte for: with tell a
    // message box names them, otherwise the reader's log. False when the poll may go out.
    bool PollCommandRefused(bool tell);
    void SetSingleRead(bool on);
    QString CsvRow(const DetectorState& state, const SENSORS_DATA& sample) const;
    void SyncToPeers(int code, const QString& text, int value);
    void RefreshTexts();

    CGraph* m_pGraph = nullptr;
    CGridCtrl* m_pTable = nullptr;
    QWidget* m_pPlaceholder = nullptr;     // 1003
    QPushButton* m_pollButton = nullptr;   // 1271
    QRadioButton* m_chartRadio = nullptr;  // 1281
    QRadioButton* m_tableRadio = nullptr;  // 1282
    QLineEdit* m_periodEdit = nullptr;     // 1273
    QListWidget* m_curveList = nullptr;    // 1274
    QLineEdit* m_averagesEdit = nullptr;   // 1285
    QLineEdit* m_lastEdit = nullptr;       // 1286
    QLineEdit* m_pathEdit = nullptr;       // 1394
    QCheckBox* m_sensorBoxes[4] = {};      // 1027 O2/E-Chem, 1028 CO, 1029 H2S, 1030 MIPEX
    QCheckBox* m_extendedBox = nullptr;    // 1032
    QLineEdit* m_commandEdit = nullptr;    // 1270

    bool m_bCurveSelectionChanged = false;
    QString m_strPendingAnswer;
    QString m_strSaveFolder;
    bool m_bSaving = false;
    CDateTime m_pollStart;
    QString m_strPeriod;
    bool m_bPeriodChanged = false;
    QString m_strAverages;
    QString m_strLastValues;
    bool m_bExtendedPoll = false;
    QString m_strPollCommand;
    bool m_bSingleRead = false;
    QBasicTimer m_pollTimer;
    // The shown chart is repainted at most once per kRepaintMs while samples come: every
    // reader may poll without a pause, and a repaint for each sample took most of the
    // interface thread.
    QBasicTimer m_repaintTimer;
    CsvRowKeeper m_unwrittenRows;
    uint32_t m_nUnwrittenSerial = 0;   // the detector whose rows are kept
    // A polling or single read of this page goes on: started, and neither ended nor over.
    // Kept by the page, since the session ends its polling by itself when the detector goes.
    bool m_bRunOn = false;
    QString m_strRunFile;   // the file the run's samples went to; empty before the first
};
