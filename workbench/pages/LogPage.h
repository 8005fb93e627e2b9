#pragma once
// CMVLogDlg, the log page (page 4, template 908): downloads the detector's event log through
// the session's log read (this reader, or every present one through the group operation
// GOP_READ_LOG), shows the records in the device-log table (grid id 4) or as eleven curves,
// sorts them by device time in the chosen order when the read ends, writes them to a ";" CSV
// file in the chosen folder and clears the log in the detector on request.
//
// The records are the session's (its log list survives page switches); the page keeps only
// what it has done with them: the rows the file has taken and the records the chart has
// consumed. Both count records in the session's order, which a header click on the table
// never changes: the table sorts its display only, and the file is written in the session's
// order, so every append continues exactly where the last successful one stopped. A write
// that fails leaves the file as the last good one made it (a write cut off part-way is cut
// back: the file never holds half a row, nor a row twice), keeps its rows for the next one
// and is reported once per read (CCsvFileRule); a read that ends with its file short of the
// log says so as its last line, and its path edit names no file.
//
// While a read runs, its rows go to "<file>.part"; the read's end writes the whole sorted log
// there and gives it the file's name, so a download that did not end (a kill, a power cut)
// never leaves a file that looks whole. A read whose planned name a file already has (an
// earlier download of the same serial in the same minute, or the partial file of one that
// did not end) writes "<name> (2).csv" and so on: no file of an earlier download is emptied.
//
// Profile: "MVLog"/"SaveFolder"; "MVLogDlg"/"CurveSel", "ViewMode", "LogMode".
//
// Threads: user-interface thread, but for the rewrite of the whole file at a read's end, which
// runs on a worker with a copy of what it writes; results arrive through the main window.

#include "framework/core/DateTime.h"
#include "link/DeviceBlocks.h"
#include "workbench/base/MVPage.h"
#include "workbench/pages/BackgroundWrite.h"
#include "workbench/pages/ChartPageParts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class CGraph;
class CGridCtrl;

class CMVLogDlg : public CMVPage {
    Q_OBJECT
public:
    static constexpr int CurveCount = 11;
    // A record further than this from the last drawn one is not drawn (unless it is the third
    // such record in a row): a detector whose clock was reset writes times decades off.
    static constexpr uint32_t TimeJumpSeconds = 315000000;

    CMVLogDlg();
    // Stores the curve selection when the user changed it; deletes the chart.
    ~CMVLogDlg() override;

    BOOL OnCommandDone(CNFC_Command* command) override;
    // The log read leaves the stop button and the viewing controls usable; other kinds
    // disable the page.
    BOOL OnOperationStart(int kind) override;
    // Every kind enables the page (the stop button disabled). The end of a log read of more
    // than one record sorts the session's log, rewrites the file and redraws the chart.
    BOOL OnOperationEnd(int kind) override;
    void OnSyncSetting(int code, void* data) override;
    void OnActivatePage() override;

    // ---- Page actions ----
    // The folder dialog: saving is on when a folder was chosen; a new file name each time.
    // forAll hands the choice to the log pages of the other readers. Nothing more changes when
    // the page's reader was removed while the dialog was open.
    void ChooseSaveFolder(bool forAll);
    void ShowViewMode();
    void ApplyCurveSelection();
    // Appends the records the file has not taken yet, or rewrites the file from the first
    // record; the first write of a read (nothing taken yet) starts the file with the header.
    // The rewrite of a whole log runs on a worker (see IsWritingFile). A write that fails
    // leaves the file whole rows of the session's log from its first on (or no file); the
    // rows stay for the next write, and the first failure of the read is reported. readEnd:
    // the write that ends a read, whose failure is always reported, and then the path edit
    // names no file.
    void WriteCsv(bool append, bool readEnd = false);
    // Draws the records from the first one not consumed yet (see AcceptedByTime).
    void LoadLogIntoChart();

    // "<folder>/<serial>_<file time>_L.csv"; fixes the file time to now when it is null.
    QString BuildFileName();

    // ---- Pure helpers (any thread) ----
    // What the CSV file is made of, taken on the interface thread so that a worker can write
    // it: the table's header rows and column ids, and the session's log in its order.
    struct CsvSource {
        QList<QStringList> header;
        QVector<UINT> columnIds;
        bool feature1 = false;
        QList<DEVICE_LOG_RECORD> records;
    };
    // The file's lines for the records from firstRow on, below the header rows when header
    // holds: the bytes the table's text export (";") gives for the same rows.
    static QByteArray CsvBytes(const CsvSource& source, int firstRow, bool header);
    enum class CsvWrite {
        Append,    // the records from firstRow on, below the header when the file is empty
        Start,     // the file emptied, then as Append (the first rows of a read, as they come)
        Replace,   // a whole new file put in the old one's place at once (flushed to the disk:
                   // a worker's), so that a write that fails leaves the old file whole
        Finish,    // a whole new file put in the partial file's place, which then takes the
                   // path's name, unless a file has it (a worker's)
    };
    // The name of a read's file while the read runs: "<path>.part".
    static QString PartialCsvPath(const QString& path);
    // The planned path, or "<name> (2).csv", "(3)" ... when a file, or the partial file of a
    // download that did not end, has it.
    static QString FreeCsvPath(const QString& planned);
    // False when the file cannot be written.
    static bool WriteCsvFile(const QString& path, const CsvSource& source, int firstRow, CsvWrite how);

    // The curve's name; gas names of channels 8, 1, 2 and 4.
    static QString CurveName(int index, const QString& o2, const QString& co, const QString& h2s, const QString& ch4);
    static double CurveValue(int index, const DEVICE_LOG_RECORD& record);
    // Which of these records (one call's worth) are drawn: the first always; then a record
    // whose time lies more than TimeJumpSeconds from the last drawn one is dropped, unless it
    // is the third such record in a row; a drawn record becomes the reference. A reference of
    // 0 takes the next record without a test.
    static QList<bool> AcceptedByTime(const QList<uint32_t>& times);

    // For the tests.
    CGraph* Chart() const { return m_pGraph; }
    CGridCtrl* Table() const { return m_pTable; }
    bool IsSaving() const { return m_bSaving; }
    QString SaveFolder() const { return m_strSaveFolder; }
    int RowsWritten() const { return m_nRowsWritten; }
    // The file of the read (its name once the read has ended); empty before its first write.
    const QString& CsvPath() const { return m_csvPath; }
    int RecordsConsumed() const { return m_nRecordsConsumed; }
    // What a write takes now (the tests compare its bytes with the table's export).
    CsvSource TakeCsvSource();
    // The rewrite at a read's end has not reported back yet.
    bool IsWritingFile() const { return m_fileWrite.Running(); }
    // Another detector was laid in the page's one's place: the session's state is no longer
    // its detector's.
    void OnDetectorFault(DetectorFault fault) override { m_bOtherDetectorLaid = m_bOtherDetectorLaid || fault == DetectorFault::OtherDetector; }

protected:
    void BuildControls() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClear();
    void OnLogPage();
    void OnLogCleared();
    void OnSensorStatus();
    void DeleteCurves();
    int LogSize() const;
    // The read's file is no longer the page's (a new folder, a new download): a rewrite still
    // running ends first, and the next write starts a file of its own, header first, with its
    // failures reported anew. The file time stays (a new folder clears it).
    void ForgetReadFile();
    // Fixes the file's name for a new choice of folder and shows it in the path edit (empty
    // when no folder was chosen).
    void PlanFile();
    void EnableForRead(bool reading);
    // The table's columns for the session's log now; the gas names they were made for are kept.
    void SetupTable();
    QStringList GasNames() const;
    void RepaintRowsFrom(int dataRow);
    // After a write of the first rows records: the file's path, the rule's report.
    void CsvWritten(bool written, int rows, const QString& path, bool readEnd);
    // The read is over and its file does not hold the whole log in its order: the path edit
    // is emptied and the reader's log pane says so in red.
    void FileShortAtReadEnd(const QString& path);
    // The end of a read whose file was not rewritten: the partial file takes the file's name.
    void FinishCsvName();

    CGraph* m_pGraph = nullptr;
    CGridCtrl* m_pTable = nullptr;        // 1279
    QWidget* m_pPlaceholder = nullptr;    // 1003
    QListWidget* m_curveList = nullptr;   // 1274
    QLineEdit* m_pathEdit = nullptr;      // 1394
    QPushButton* m_stopButton = nullptr;  // 1272
    QRadioButton* m_tableRadio = nullptr; // 1280
    QRadioButton* m_chartRadio = nullptr; // 1281
    QRadioButton* m_oldestFirst = nullptr;// 1282
    QRadioButton* m_newestFirst = nullptr;// 1283

    bool m_bCurveSelectionChanged = false;
    CDateTime m_fileTime;
    QString m_strSaveFolder;
    bool m_bSaving = false;
    bool m_bOtherDetectorLaid = false;   // OnDetectorFault
    int m_nRowsWritten = 0;        // records the file has taken, in the session's order
    QString m_csvPath;             // the read's file; written as PartialCsvPath until the end
    bool m_csvNamed = false;       // the read's end gave the file its name
    int m_nRecordsConsumed = 0;    // records the chart's curves were built from
    CCsvFileRule m_csvRule;
    QStringList m_tableGasNames;   // of the table's column set
    CBackgroundWrite m_fileWrite;   // last: destroyed first, waiting for a running write
};
