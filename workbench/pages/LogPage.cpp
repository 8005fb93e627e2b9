#include "workbench/pages/LogPage.h"

#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LongNameFile.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "framework/ui/WindowDisable.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kFolderSection = QStringLiteral("MVLog");
const QString kSection = QStringLiteral("MVLogDlg");
constexpr unsigned kClearQuestionString = 167;
constexpr unsigned kFolderTitleString = 308;
constexpr unsigned kLogNotWrittenString = 12801;
constexpr int kLogGrid = 4;
constexpr int kDefaultCurveSelection = 2;   // curve 1, the O2/E-Chem value

// Control ids.
constexpr int kStopButton = 1272;
constexpr int kTableRadio = 1280;
constexpr int kChartRadio = 1281;
constexpr int kOldestFirstRadio = 1282;
constexpr int kNewestFirstRadio = 1283;

// Sync codes of this page.
constexpr int kSyncViewMode = 5;
constexpr int kSyncSaveFolder = 9;

}  // namespace

CMVLogDlg::CMVLogDlg() : CMVPage("CMVLogDlg", 908, 166)
{
    m_strSaveFolder = GetProfileString(kFolderSection, QStringLiteral("SaveFolder"), g_strDataFolder);
}

CMVLogDlg::~CMVLogDlg()
{
    if (m_curveList && m_bCurveSelectionChanged)
        WriteProfileInt(kSection, QStringLiteral("CurveSel"), ChartPageParts::SelectionMask(m_curveList));
    delete m_pGraph;
    m_pGraph = nullptr;
}

// ---- Controls ----------------------------------------------------------------------------------------

void CMVLogDlg::BuildControls()
{
    auto* top = new QGridLayout(this);
    auto* side = new QVBoxLayout;
    top->addLayout(side, 0, 0);

    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        side->addWidget(b);
        return b;
    };
    auto radio = [&](const QString& text, int id, QButtonGroup* group) {
        auto* r = new QRadioButton(text, this);
        AddTemplateControl(r, id);
        group->addButton(r, id);
        side->addWidget(r);
        return r;
    };

    QPushButton* read = button(QStringLiteral("Получить"), 1267);
    QPushButton* readAll = button(QStringLiteral("Получить у всех"), 1268);
    m_stopButton = button(QStringLiteral("Остановить"), kStopButton);
    m_stopButton->setEnabled(false);
    QPushButton* clear = button(QStringLiteral("Сбросить"), 1266);
    QPushButton* openFolder = button(QStringLiteral("Открыть папку с файлом"), 1277);
    side->addSpacing(8);
    auto* views = new QButtonGroup(this);
    m_tableRadio = radio(QStringLiteral("Лог"), kTableRadio, views);
    m_chartRadio = radio(QStringLiteral("График"), kChartRadio, views);
    side->addSpacing(8);
    auto* orders = new QButtonGroup(this);
    m_oldestFirst = radio(QStringLiteral("От старых к новым"), kOldestFirstRadio, orders);
    m_newestFirst = radio(QStringLiteral("От новых к старым"), kNewestFirstRadio, orders);
    side->addSpacing(8);
    auto* hint = NewPlainLabel(QStringLiteral("Если файл не нужен, нажмите \"Отмена\" в окне выбора папки"), this);
    hint->setWordWrap(true);
    AddTemplateControl(hint);
    side->addWidget(hint);
    side->addStretch(1);

    // The table and the chart with its curve list share one place; only one of them shows,
    // so switching the view moves nothing else.
    auto* view = new QGridLayout;
    m_pTable = new CGridCtrl(this);
    m_pTable->SetDlgCtrlID(1279);
    AddTemplateControl(m_pTable, 1279);
    view->addWidget(m_pTable, 0, 0, 1, 2);
    m_pPlaceholder = new QWidget(this);
    AddTemplateControl(m_pPlaceholder, 1003);
    view->addWidget(m_pPlaceholder, 0, 0);
    m_curveList = new QListWidget(this);
    m_curveList->setSelectionMode(QAbstractItemView::MultiSelection);
    AddTemplateControl(m_curveList, 1274);
    view->addWidget(m_curveList, 0, 1);
    view->setColumnStretch(0, 1);
    top->addLayout(view, 0, 1);
    top->setColumnStretch(1, 1);
    top->setRowStretch(0, 1);

    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = NewPlainLabel(QStringLiteral("Путь к файлу"), this);
    AddTemplateControl(pathLabel);
    pathRow->addWidget(pathLabel);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setReadOnly(true);
    AddTemplateControl(m_pathEdit, 1394);
    pathRow->addWidget(m_pathEdit, 1);
    top->addLayout(pathRow, 1, 0, 1, 2);

    m_pGraph = ChartPageParts::CreateChart(m_pPlaceholder, view);
    for (QWidget* w : {static_cast<QWidget*>(m_pTable), static_cast<QWidget*>(m_pGraph), static_cast<QWidget*>(m_curveList)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    m_pTable->m_nGridId = kLogGrid;
    m_pTable->m_bEditable = FALSE;
    SetupTable();

    const int selection = GetProfileInt(kSection, QStringLiteral("CurveSel"), kDefaultCurveSelection);
    const QString o2 = m_pDevice ? m_pDevice->GetGasName(8) : QString();
    const QString co = m_pDevice ? m_pDevice->GetGasName(1) : QString();
    const QString h2s = m_pDevice ? m_pDevice->GetGasName(2) : QString();
    const QString ch4 = m_pDevice ? m_pDevice->GetGasName(4) : QString();
    for (int i = 0; i < CurveCount; ++i)
        AddListString(m_curveList, CurveName(i, o2, co, h2s, ch4), LPARAM(i), (selection >> i) & 1);
    m_curveList->setMinimumWidth(m_curveList->sizeHintForColumn(0) + 24);

    const int viewMode = GetProfileInt(kSection, QStringLiteral("ViewMode"), kTableRadio);
    (viewMode == kChartRadio ? m_chartRadio : m_tableRadio)->setChecked(true);
    const int logMode = GetProfileInt(kSection, QStringLiteral("LogMode"), kOldestFirstRadio);
    (logMode == kNewestFirstRadio ? m_newestFirst : m_oldestFirst)->setChecked(true);

    // The mode read is only shown: writing it back would replace the profile at each start
    // whose profile lacks the key, and the other readers' pages read the same key.
    ShowViewMode();
    auto viewModeChosen = [this]() {
        ShowViewMode();
        const int id = m_chartRadio->isChecked() ? kChartRadio : kTableRadio;
        WriteProfileInt(kSection, QStringLiteral("ViewMode"), id);
        ChartPageParts::SyncToPeers(this, kSyncViewMode, QString(), id);
    };

    auto startOrder = [this]() {
        if (m_pDevice)
            m_pDevice->Procedures().logForward = m_oldestFirst->isChecked();
    };
    connect(read, &QPushButton::clicked, this, [this, startOrder]() {
        if (!m_pDevice)
            return;
        ChooseSaveFolder(false);
        if (!ReaderThere())
            return;
        startOrder();
        m_pDevice->StartLogRead(m_detector);
    });
    connect(readAll, &QPushButton::clicked, this, [this, startOrder]() {
        if (!m_pDevice)
            return;
        ChooseSaveFolder(true);
        if (!ReaderThere())
            return;
        startOrder();
        if (m_pMainDlg)
            m_pMainDlg->RunGroupOperation(GOP_READ_LOG, m_pDevice);
    });
    connect(m_stopButton, &QPushButton::clicked, this, [this]() {
        if (m_pMainDlg)
            m_pMainDlg->StopOperation(m_pDevice, -1, FALSE);
        else if (m_pDevice)
            m_pDevice->Abort();
        // The download has its stop and leaves the bootloader by itself: nothing more to stop.
        if (m_pDevice && m_pDevice->IsProcedureRunning() && m_pDevice->IsStopTaken())
            m_stopButton->setEnabled(false);
    });
    connect(clear, &QPushButton::clicked, this, [this]() { OnClear(); });
    connect(openFolder, &QPushButton::clicked, this, [this]() {
        if (m_bSaving)
            OpenFolderInShell(m_strSaveFolder, this);
    });
    connect(views, &QButtonGroup::idClicked, this, viewModeChosen);
    connect(orders, &QButtonGroup::idClicked, this,
            [](int id) { WriteProfileInt(kSection, QStringLiteral("LogMode"), id); });
    connect(m_curveList, &QListWidget::itemSelectionChanged, this, [this]() {
        m_bCurveSelectionChanged = true;
        ApplyCurveSelection();
    });
}

void CMVLogDlg::resizeEvent(QResizeEvent* event)
{
    CMVPage::resizeEvent(event);
    // The column widths follow the table's width.
    if (m_pTable)
        SetupTable();
}

// ---- Names and values ------------------------------------------------------------------------------

QString CMVLogDlg::CurveName(int index, const QString& o2, const QString& co, const QString& h2s, const QString& ch4)
{
    switch (index) {
    case 0: return QStringLiteral("Temp");
    case 1: return o2;
    case 2: return co;
    case 3: return h2s;
    case 4: return ch4;
    case 5: return o2 + QStringLiteral(" (ADC)");
    case 6: return o2 + QStringLiteral(" (mV)");
    case 7: return co + QStringLiteral(" (ADC)");
    case 8: return co + QStringLiteral(" (mV)");
    case 9: return h2s + QStringLiteral(" (ADC)");
    case 10: return h2s + QStringLiteral("(mV)");   // without the blank, as the log files name it
    default: return {};
    }
}

double CMVLogDlg::CurveValue(int index, const DEVICE_LOG_RECORD& record)
{
    switch (index) {
    case 0: return record.status;
    case 1: return record.o2;
    case 2: return record.co;
    case 3: return record.h2s;
    case 4: return record.ch4;
    case 5: return record.further[0];
    case 6: return CGridCtrl::AdcMillivolts(record.further[0]);
    case 7: return record.further[1];
    case 8: return CGridCtrl::AdcMillivolts(record.further[1]);
    case 9: return record.further[2];
    case 10: return CGridCtrl::AdcMillivolts(record.further[2]);
    default: return 0.0;
    }
}

QList<bool> CMVLogDlg::AcceptedByTime(const QList<uint32_t>& times)
{
    QList<bool> accepted;
    accepted.reserve(times.size());
    uint32_t reference = 0;
    int farInARow = 0;
    for (uint32_t time : times) {
        bool take = reference == 0;
        if (!take) {
            const int64_t jump = std::llabs(int64_t(time) - int64_t(reference));
            take = jump <= int64_t(TimeJumpSeconds) || ++farInARow == 3;
        }
        if (take) {
            reference = time;
            farInARow = 0;
        }
        accepted.append(take);
    }
    return accepted;
}

// ---- View -----------------------------------------------------------------------------------------------

void CMVLogDlg::ShowViewMode()
{
    const bool chart = m_chartRadio->isChecked();
    m_pTable->setVisible(!chart);
    m_pGraph->setVisible(chart);
    m_curveList->setVisible(chart);
}

void CMVLogDlg::ApplyCurveSelection()
{
    ChartPageParts::ShowSelectedCurves(m_pGraph, m_curveList, 1);
}

void CMVLogDlg::DeleteCurves()
{
    m_pGraph->m_curves.clear();
    m_nRecordsConsumed = 0;
    m_pGraph->Recalc();
}

int CMVLogDlg::LogSize() const
{
    if (!m_pDevice)
        return 0;
    auto lock = m_pDevice->LockState();
    return int(m_pDevice->State().logRecords.size());
}

void CMVLogDlg::LoadLogIntoChart()
{
    if (!m_pDevice)
        return;
    if (m_pGraph->m_curves.size() < size_t(CurveCount)) {
        const QString o2 = m_pDevice->GetGasName(8);
        const QString co = m_pDevice->GetGasName(1);
        const QString h2s = m_pDevice->GetGasName(2);
        const QString ch4 = m_pDevice->GetGasName(4);
        for (int i = int(m_pGraph->m_curves.size()); i < CurveCount; ++i)
            m_pGraph->m_curves.push_back(ChartPageParts::MakeCurve(m_pGraph, i, CurveName(i, o2, co, h2s, ch4)));
        m_pGraph->m_net.m_nXUnit = UNIT_DATETIME;
    }
    QList<DEVICE_LOG_RECORD> records;
    {
        auto lock = m_pDevice->LockState();
        const QList<DEVICE_LOG_RECORD>& log = m_pDevice->State().logRecords;
        if (m_nRecordsConsumed > log.size()) {
            // The log was replaced under the chart: draw it anew.
            for (CCurve& curve : m_pGraph->m_curves)
                curve.m_Points.clear();
            m_nRecordsConsumed = 0;
        }
        records = log.mid(m_nRecordsConsumed);
        m_nRecordsConsumed = int(log.size());
    }
    QList<uint32_t> times;
    times.reserve(records.size());
    for (const DEVICE_LOG_RECORD& record : records)
        times.append(record.deviceTime);
    const QList<bool> accepted = AcceptedByTime(times);
    for (qsizetype r = 0; r < records.size(); ++r) {
        if (!accepted[r])
            continue;
        const double x = double(records[r].deviceTime);
        for (int i = 0; i < CurveCount; ++i)
            m_pGraph->m_curves[size_t(i)].m_Points.push_back(CURVE_POINT{x, CurveValue(i, records[r]), CURVE_POINT_APPENDED});
    }
    if (!m_pDevice->Procedures().logForward) {
        for (CCurve& curve : m_pGraph->m_curves)
            curve.SortPoints(0, 1);
    }
    // A download for all fills every reader's hidden page, one log page at a time: a hidden
    // chart catches up when it is shown.
    if (m_pGraph->isVisible())
        ApplyCurveSelection();
    else
        ChartPageParts::ShowSelectedCurvesWhenPainted(m_pGraph, m_curveList, 1);
}

// ---- Saving ------------------------------------------------------------------------------------------

void CMVLogDlg::ForgetReadFile()
{
    m_fileWrite.Finish();
    m_nRowsWritten = 0;
    m_csvPath.clear();
    m_csvNamed = false;
    m_csvRule.Restart();
}

void CMVLogDlg::ChooseSaveFolder(bool forAll)
{
    ForgetReadFile();
    m_fileTime = CDateTime();
    QString folder;
    const bool chosen = AppBrowseForFolder(this, LoadStr(kFolderTitleString), m_strSaveFolder, folder);
    if (!ReaderThere())
        return;
    m_bSaving = chosen;
    if (m_bSaving) {
        m_strSaveFolder = folder;
        WriteProfileString(kFolderSection, QStringLiteral("SaveFolder"), m_strSaveFolder);
    }
    PlanFile();
    if (forAll)
        ChartPageParts::SyncToPeers(this, kSyncSaveFolder, m_strSaveFolder, m_bSaving ? 1 : 0);
}

QString CMVLogDlg::BuildFileName()
{
    if (m_fileTime.IsNull())
        m_fileTime = CDateTime::Now();
    const uint32_t serial = m_pDevice ? m_pDevice->GetSerialNumber() : 0;
    const QString name = FormatString("%u_%s_L.csv", unsigned(serial),
                                      qUtf8Printable(m_fileTime.Format(QStringLiteral("%d.%m.%y_%H-%M"))));
    return QDir(m_strSaveFolder).filePath(name);
}

QString CMVLogDlg::PartialCsvPath(const QString& path)
{
    return path + QStringLiteral(".part");
}

QString CMVLogDlg::FreeCsvPath(const QString& planned)
{
    // A file of an earlier download (or what one killed left) keeps its name and rows.
    const auto taken = [](const QString& path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() || QFileInfo::exists(PartialCsvPath(path));
    };
    if (!taken(planned))
        return planned;
    const QString stem = planned.endsWith(QStringLiteral(".csv")) ? planned.chopped(4) : planned;
    for (int n = 2;; ++n) {
        const QString path = stem + QStringLiteral(" (%1).csv").arg(n);
        if (!taken(path))
            return path;
    }
}

void CMVLogDlg::PlanFile()
{
    // The name takes the time of the choice and shows at once, so that the technician sees
    // where the log goes before the read starts. A read that brings no record makes no file,
    // and its end empties the path again.
    if (m_bSaving)
        m_pathEdit->setText(QDir::toNativeSeparators(FreeCsvPath(BuildFileName())));
    else
        m_pathEdit->clear();
}

QByteArray CMVLogDlg::CsvBytes(const CsvSource& source, int firstRow, bool header)
{
    QByteArray out;
    if (header) {
        for (const QStringList& captions : source.header)
            CQTXGrid::AppendExportLine(out, captions, TRUE, false);
    }
    QStringList cells;
    for (qsizetype row = std::max(0, firstRow); row < source.records.size(); ++row) {
        cells.clear();
        for (UINT id : source.columnIds)
            cells.append(CGridCtrl::LogCellText(id, int(row), source.records[row], source.feature1));
        CQTXGrid::AppendExportLine(out, cells, TRUE, true);
    }
    return out;
}

bool CMVLogDlg::WriteCsvFile(const QString& path, const CsvSource& source, int firstRow, CsvWrite how)
{
    if (how == CsvWrite::Replace) {
        // The whole table in the older file's place, or the older file as it was.
        return ReplaceKeptFile(path, CsvBytes(source, firstRow, true));
    }
    if (how == CsvWrite::Finish) {
        // The whole table under the partial name, which then becomes the file's name (never
        // over a file of that name).
        return ReplaceKeptFile(PartialCsvPath(path), CsvBytes(source, firstRow, true)) &&
               RenameKeptFile(PartialCsvPath(path), path);
    }
    const QByteArray header = CsvBytes(source, int(source.records.size()), true);
    switch (AppendToFile(path, header, CsvBytes(source, firstRow, false), how == CsvWrite::Start)) {
    case AppendOutcome::Appended:
        return true;
    case AppendOutcome::Unchanged:
        return false;
    case AppendOutcome::Damaged:
        // The file ends in a cut row. Every row is still in the session's log, so the file
        // goes, and the next write starts it anew.
        QFile::remove(path);
        return false;
    }
    return false;
}

CMVLogDlg::CsvSource CMVLogDlg::TakeCsvSource()
{
    CsvSource source;
    const int columns = m_pTable->GetColumnCount(-1);
    for (int hr = 0; hr < m_pTable->GetFixedRowCount(); ++hr) {
        QStringList captions;
        for (int c = 0; c < columns; ++c) {
            QString caption;
            UINT format = 0;
            m_pTable->GetColumnHeader(c, hr, caption, format);
            captions.append(caption);
        }
        source.header.append(captions);
    }
    for (int c = 0; c < columns; ++c)
        source.columnIds.append(UINT(m_pTable->GetColumnId(c)));
    source.feature1 = m_pDevice->HasFeature(1);
    auto lock = m_pDevice->LockState();
    source.records = m_pDevice->State().logRecords;
    return source;
}

void CMVLogDlg::WriteCsv(bool append, bool readEnd)
{
    // A rewrite still running goes first: this write may go to the same file.
    m_fileWrite.Finish();
    if (!m_pDevice)
        return;
    // The file takes the records in the session's order, whatever order the table shows.
    CsvSource source = TakeCsvSource();
    const int rows = int(source.records.size());
    if (rows == 0)
        return;
    m_pTable->SetRowCount(rows, FALSE);
    const int first = append ? m_nRowsWritten : 0;
    if (first >= rows)
        return;
    // The read's file: the planned name, or one beside it when a file of an earlier download
    // has that name (the same serial in the same minute), which is never emptied.
    if (m_csvPath.isEmpty())
        m_csvPath = FreeCsvPath(BuildFileName());
    const QString path = m_csvPath;
    const QString partial = PartialCsvPath(path);
    if (append) {
        // While the read runs the rows go to the partial file: a download that does not end
        // never leaves a file under the name of a whole one.
        CsvWritten(WriteCsvFile(partial, source, first, first > 0 ? CsvWrite::Append : CsvWrite::Start), rows, partial,
                   readEnd);
        return;
    }
    // The partial file becomes the file once; after that the file is this read's own and is
    // replaced.
    const bool named = m_csvNamed;
    m_fileWrite.Start(
        this,
        [path, named, source = std::move(source)]() {
            return WriteCsvFile(path, source, 0, named ? CsvWrite::Replace : CsvWrite::Finish);
        },
        [this, rows, path, partial, named, readEnd](bool written) {
            if (written)
                m_csvNamed = true;
            CsvWritten(written, rows, written || named ? path : partial, readEnd);
        });
}

void CMVLogDlg::FinishCsvName()
{
    const QString partial = PartialCsvPath(m_csvPath);
    if (m_csvPath.isEmpty() || !QFileInfo::exists(partial))
        return;
    if (RenameKeptFile(partial, m_csvPath)) {
        m_csvNamed = true;
        m_pathEdit->setText(QDir::toNativeSeparators(m_csvPath));
    } else
        FileShortAtReadEnd(m_csvPath);
}

void CMVLogDlg::CsvWritten(bool written, int rows, const QString& path, bool readEnd)
{
    if (written)
        m_nRowsWritten = rows;
    else if (!QFileInfo::exists(path))
        m_nRowsWritten = 0;   // the file is gone: the next write starts it, header first
    if (readEnd && !written) {
        FileShortAtReadEnd(m_csvPath.isEmpty() ? path : m_csvPath);
        return;
    }
    // A write that failed left the file as the last good one made it, whole rows only. The
    // path names the file that the read's end gives its name.
    if (QFileInfo::exists(path))
        m_pathEdit->setText(QDir::toNativeSeparators(m_csvPath));
    else
        m_pathEdit->clear();
    m_csvRule.Outcome(written, m_pDevice, m_csvPath.isEmpty() ? path : m_csvPath);
}

void CMVLogDlg::FileShortAtReadEnd(const QString& path)
{
    // The read's last word: its file lacks rows, or their order. The path names no file, so
    // that nobody takes what is there for the log.
    m_pathEdit->clear();
    if (m_pDevice)
        m_pDevice->AddLogLine(LoadStr(kLogNotWrittenString).replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)),
                              CNFC_Device::LogError);
}

// ---- Page interface -------------------------------------------------------------------------------------

void CMVLogDlg::OnClear()
{
    if (!m_pDevice)
        return;
    if (AppMessageBox(this, LoadStr(kClearQuestionString), MB_YESNO | MB_ICONQUESTION) == IDNO || !ReaderThere())
        return;
    m_pDevice->PostCommand(m_detector, NfcCmd::ClearLogByte);
}

void CMVLogDlg::OnLogPage()
{
    const int shown = m_pTable->GetRowCount();
    m_pTable->SetRowCount(LogSize(), FALSE);
    m_pTable->UpdateFontsAndLayout();
    RepaintRowsFrom(shown);
    if (m_bSaving)
        WriteCsv(true);
    // The first page of a read brings the log's format, which sets the table's columns.
    const bool first = m_pGraph->m_curves.size() < size_t(CurveCount);
    LoadLogIntoChart();
    if (first)
        SetupTable();
}

void CMVLogDlg::RepaintRowsFrom(int dataRow)
{
    // Rows only come below those shown, unless the display is sorted: the rows above keep
    // their picture (a visible table of a long log would else draw every row it shows anew
    // at each page), and a page that brought no record changes nothing.
    const int rows = m_pTable->GetRowCount();
    if (rows == dataRow)
        return;
    if (!m_pTable->m_SortKeys.isEmpty() || dataRow < 0 || dataRow > rows) {
        m_pTable->InvalidateRect(nullptr);
        return;
    }
    RECT below = m_pTable->GetClientRect();
    below.top = std::max(below.top, m_pTable->GetRowClientY(dataRow + m_pTable->FixedRows()) - 1);
    if (below.top < below.bottom)
        m_pTable->InvalidateRect(&below);
}

QStringList CMVLogDlg::GasNames() const
{
    if (!m_pDevice)
        return {};
    return {m_pDevice->GetGasName(8), m_pDevice->GetGasName(1), m_pDevice->GetGasName(2), m_pDevice->GetGasName(4)};
}

void CMVLogDlg::SetupTable()
{
    m_pTable->SetupLogColumns(m_pDevice);
    m_tableGasNames = GasNames();
}

void CMVLogDlg::OnLogCleared()
{
    {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().logRecords.clear();
    }
    DeleteCurves();
    SetupTable();
}

void CMVLogDlg::OnSensorStatus()
{
    // The names are all the status changes in the columns; a column set made anew measures
    // every row again.
    if (GasNames() != m_tableGasNames)
        SetupTable();
    const QString o2 = m_pDevice->GetGasName(8);
    const QString co = m_pDevice->GetGasName(1);
    const QString h2s = m_pDevice->GetGasName(2);
    const QString ch4 = m_pDevice->GetGasName(4);
    for (int i = 1; i < CurveCount; ++i)
        ChartPageParts::RenameCurve(m_pGraph, m_curveList, i, CurveName(i, o2, co, h2s, ch4));
    m_pGraph->Redraw();
}

BOOL CMVLogDlg::OnCommandDone(CNFC_Command* command)
{
    if (!command || !m_pDevice || command->result != 1)
        return TRUE;
    switch (command->code) {
    case NfcCmd::LogPage: OnLogPage(); break;
    case NfcCmd::ClearLogByte: OnLogCleared(); break;
    case NfcCmd::GetSensStatus: OnSensorStatus(); break;
    default: break;
    }
    return TRUE;
}

void CMVLogDlg::EnableForRead(bool reading)
{
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        child->setEnabled(!reading);
    m_stopButton->setEnabled(reading);
    if (!reading)
        return;
    for (QWidget* viewing : {static_cast<QWidget*>(m_pTable), static_cast<QWidget*>(m_tableRadio),
                             static_cast<QWidget*>(m_chartRadio), GetDlgItem(this, 1277),
                             static_cast<QWidget*>(m_pGraph), static_cast<QWidget*>(m_curveList)}) {
        if (viewing)
            viewing->setEnabled(true);
    }
}

BOOL CMVLogDlg::OnOperationStart(int kind)
{
    if (kind != GOP_READ_LOG)
        return CMVPage::OnOperationStart(kind);
    EnableForRead(true);
    // A new download makes a file of its own.
    ForgetReadFile();
    DeleteCurves();
    return TRUE;
}

BOOL CMVLogDlg::OnOperationEnd(int kind)
{
    SetEnabledPassingHidden(this, true);
    EnableForRead(false);
    if (kind != GOP_READ_LOG || !m_pDevice)
        return TRUE;
    if (m_bOtherDetectorLaid) {
        // The session's log is another detector's now: the page ends with the rows its own
        // detector gave, which its file holds in the order they came.
        if (m_bSaving && m_nRowsWritten > 0)
            FinishCsvName();
        else if (m_nRowsWritten == 0)
            m_pathEdit->clear();
        return TRUE;
    }
    int records;
    bool inOrder = true;   // the records came in the order of the sort: nothing moves
    {
        auto lock = m_pDevice->LockState();
        QList<DEVICE_LOG_RECORD>& log = m_pDevice->State().logRecords;
        records = int(log.size());
        if (records > 1) {
            const bool ascending = m_pDevice->Procedures().logForward;
            const auto before = [ascending](const DEVICE_LOG_RECORD& a, const DEVICE_LOG_RECORD& b) {
                return ascending ? a.deviceTime < b.deviceTime : a.deviceTime > b.deviceTime;
            };
            inOrder = std::is_sorted(log.cbegin(), log.cend(), before);
            if (!inOrder)
                std::stable_sort(log.begin(), log.end(), before);
        }
    }
    if (records <= 1) {
        // Neither sorted nor rewritten: the file is what the appends made of it.
        if (records == 0)
            m_pathEdit->clear();
        else if (m_bSaving && m_nRowsWritten < records)
            FileShortAtReadEnd(m_csvPath.isEmpty() ? BuildFileName() : m_csvPath);
        else if (m_bSaving)
            FinishCsvName();
        return TRUE;
    }
    if (!inOrder || !m_pTable->m_SortKeys.isEmpty() || !m_pTable->m_RowOrder.isEmpty()) {
        // The rows moved under the table's display order: sort the display again. Rows that
        // came in the order they are shown in stay, and a visible table is not drawn anew.
        m_pTable->m_RowOrder.clear();
        if (!m_pTable->m_SortKeys.isEmpty())
            m_pTable->Sort();
        m_pTable->InvalidateRect(nullptr);
    }
    // Rewritten in any case: the first rows of a read went out under the columns of the log's
    // format before its first page had set them.
    if (m_bSaving)
        WriteCsv(false, true);
    DeleteCurves();
    LoadLogIntoChart();
    return TRUE;
}

void CMVLogDlg::OnSyncSetting(int code, void* data)
{
    const auto* sync = static_cast<const MV_SYNC_DATA*>(data);
    if (!sync)
        return;
    switch (code) {
    case kSyncViewMode:
        (sync->value == kChartRadio ? m_chartRadio : m_tableRadio)->setChecked(true);
        ShowViewMode();
        break;
    case kSyncSaveFolder:
        ForgetReadFile();
        m_bSaving = sync->value != 0;
        m_strSaveFolder = sync->text;
        m_fileTime = CDateTime();
        PlanFile();
        break;
    default:
        break;
    }
}

void CMVLogDlg::OnActivatePage()
{
    ChartPageParts::ReadSensorStatusOnce(m_pDevice, m_detector);
}
