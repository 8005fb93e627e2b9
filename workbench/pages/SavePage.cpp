#include "workbench/pages/SavePage.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/StatusThread.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "platform/Pump.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr int kListGrid = 1239;
constexpr int kRestoreGridControl = 1240;
constexpr int kRestoreGridId = 7;
constexpr int kCheckColumnId = 100;

constexpr unsigned kStringTypesUnread = 13228;
constexpr unsigned kStringWrittenAsStored = 13227;
constexpr unsigned kStringTargetUnread = 14391;   // the detector on the dock could not be read
constexpr unsigned kStringReportReplaced = 13229;
constexpr unsigned kStringReportAdded = 13230;
constexpr unsigned kStringReportNotWritten = 13231;
constexpr unsigned kStringNoReport = 13232;
constexpr unsigned kStringReportsWritten = 13233;
constexpr unsigned kStringReportsNotWritten = 13234;
constexpr unsigned kStringCannotOpen = 13235;
constexpr int kPumpAfterBusyMs = 50;   // at most, for the events already waiting
// A list of thousands of snapshots shows this many rows a turn, each measured once.
constexpr int kListRowsPerTurn = 250;

QStringList SortedSnapshotNames(const QString& dataFolder)
{
    QStringList names = ListSnapshots(dataFolder);
    SortStrings(names, false);
    return names;
}

}  // namespace

// What a folder scan hands over to its page: filled on the worker, taken on the page's thread,
// each under the lock. It lives as long as the run and the page's hold on it.
struct CMVSaveDlg::FolderScan {
    std::mutex lock;
    std::optional<QStringList> names;   // the listing, once it is made
    QStringList added;                  // reports that were missing and are written
    QStringList replaced;               // reports that were not their snapshot's, written anew
    QList<std::pair<QString, QString>> notWritten;   // name and reason

    // On the worker: lists the folder, then mends the reports in the list's order (with a
    // context; without one nothing is written), stopping between two reports when asked.
    bool Run(const QString& dataFolder, const std::optional<SNAPSHOT_TEXT_CONTEXT>& context,
             const CBackgroundWrite::Run& run)
    {
        const QStringList listed = SortedSnapshotNames(dataFolder);
        {
            const std::lock_guard<std::mutex> hold(lock);
            names = listed;
        }
        run.Notify();
        if (!context)
            return true;
        for (const QString& name : listed) {
            if (run.Stopping())
                return false;
            ReportMatching found = ReportMatching::None;
            QString reason;
            const ReportRepair repair = RepairSnapshotReport(dataFolder, name, *context, &found, &reason);
            if (repair != ReportRepair::Written && repair != ReportRepair::NotWritten)
                continue;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (repair == ReportRepair::NotWritten)
                    notWritten.append({name, reason});
                else
                    (found == ReportMatching::None ? added : replaced).append(name);
            }
            run.Notify();
        }
        return true;
    }
};

CMVSaveDlg::CMVSaveDlg() : CMVPage("CMVSaveDlg", 911, 238) {}

CMVSaveDlg::~CMVSaveDlg()
{
    // The mend ends after its report while the rest goes; m_files joins it.
    m_files.Stop();
    // The restore grid reads the restore list until it is gone (its destructor still ends an
    // edit): it goes before the list, which the base's deletion of children would outlive.
    delete m_restoreGrid;
}

// ---- Controls ------------------------------------------------------------------------------------------

void CMVSaveDlg::BuildControls()
{
    auto* grid = new QGridLayout(this);
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        return b;
    };
    auto richEdit = [&](int id) {
        auto* e = new QTextEdit(this);
        e->setReadOnly(true);
        AddTemplateControl(e, id);
        return e;
    };

    m_list = new CGridCtrl(this);
    AddTemplateControl(m_list, kListGrid);
    m_list->m_bEditable = FALSE;
    m_list->m_bIndexColumn = TRUE;
    m_list->m_Captions = {QStringLiteral("#"), LoadStr(239)};
    m_list->setMinimumSize(260, 160);

    m_description = new QLineEdit(this);
    m_description->setReadOnly(true);
    AddTemplateControl(m_description, 1327);

    m_restoreGrid = new CGridCtrl(this);
    AddTemplateControl(m_restoreGrid, kRestoreGridControl);
    m_restoreGrid->m_nGridId = kRestoreGridId;
    m_restoreGrid->setMinimumSize(300, 160);

    m_partText = richEdit(1292);
    m_partText->setMinimumHeight(100);
    m_reportSecond = richEdit(1290);
    m_reportFirst = richEdit(1291);
    // The report's two halves and their captions are never shown: they hold the report the
    // page writes, so they take no place on the page.
    m_reportSecond->hide();
    m_reportFirst->hide();
    KeepPlaceWhenHidden(m_reportSecond, false);
    KeepPlaceWhenHidden(m_reportFirst, false);
    for (const char* text : {"Коэффициенты", "Основные"}) {
        auto* label = NewPlainLabel(QString::fromUtf8(text), this);
        AddTemplateControl(label);
        label->hide();
        KeepPlaceWhenHidden(label, false);
    }

    m_saveAll = button(QStringLiteral("Сохранить все настройки и коэффициенты"), 1275);
    m_saveUser = button(QStringLiteral("Сохранить пользовательские настройки"), 1276);
    m_restoreButton = button(QStringLiteral("Восстановить выбранные"), 1326);

    grid->addWidget(m_list, 0, 0, 3, 1);
    grid->addWidget(m_description, 0, 1);
    grid->addWidget(m_restoreGrid, 1, 1);
    grid->addWidget(m_partText, 2, 1);
    grid->addWidget(m_saveAll, 3, 0);
    grid->addWidget(m_saveUser, 4, 0);
    grid->addWidget(m_restoreButton, 3, 1, Qt::AlignLeft);
    grid->setRowStretch(1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);

    connect(m_saveAll, &QPushButton::clicked, this, [this]() { SaveSnapshot(0); });
    connect(m_saveUser, &QPushButton::clicked, this, [this]() { SaveSnapshot(1); });
    connect(m_restoreButton, &QPushButton::clicked, this, [this]() { OnRestoreSelected(); });

    m_restoreGrid->SetupRestoreColumns(&m_restore);
    // The list's columns, without rows: the folder is listed when the page shows (showEvent),
    // off this thread.
    RefreshList();
    PostMessage(GetSafeHwnd(), WM_GRID_CLICK, WPARAM(m_list), 0);
}

LRESULT CMVSaveDlg::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_GRID_CLICK) {
        auto* grid = reinterpret_cast<CGridCtrl*>(wParam);
        if (grid == m_list)
            OpenFocusedSnapshot();
        else if (grid == m_restoreGrid)
            ShowPartText(m_restoreGrid->FocusDataRow());
        return 1;
    }
    if (msg == WM_GRID_HEADERCLICK) {
        if (reinterpret_cast<CGridCtrl*>(wParam) == m_restoreGrid &&
            m_restoreGrid->GetColumnId(int(lParam)) == kCheckColumnId)
            ToggleAllRows();
        return 1;
    }
    return CMVPage::onMessage(msg, wParam, lParam);
}

// ---- The list and the opened snapshot --------------------------------------------------------------------

void CMVSaveDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    // The page of another reader may have saved or replaced a snapshot since this one was
    // shown. Not while this page's own save or restore runs (it reads the open snapshot): at
    // its end.
    ScanFolder();
}

void CMVSaveDlg::hideEvent(QHideEvent* event)
{
    CMVPage::hideEvent(event);
    // A page shown again lists anew; one of another reader takes over the mend meanwhile.
    if (!m_operation)
        StopScan(false);
}

void CMVSaveDlg::ScanFolder()
{
    m_scanWanted = true;
    if (m_operation || !isVisible())
        return;   // when the operation ends, or the page shows
    if (m_files.Running()) {
        // The run that goes on is stopped; its end starts the new one (no wait here).
        StopScan(true);
        return;
    }
    m_scanWanted = false;
    std::optional<SNAPSHOT_TEXT_CONTEXT> context;
    if (m_pMainDlg && m_pDevice)
        context = MakeSnapshotTextContext(*m_pMainDlg, m_pDevice);
    m_reportsAdded.clear();
    m_reportsReplaced.clear();
    m_reportsNotWritten.clear();
    auto scan = std::make_shared<FolderScan>();
    m_scan = scan;
    m_applyListing = true;
    m_files.Start(
        this,
        [scan, folder = g_strDataFolder, context = std::move(context)](const CBackgroundWrite::Run& run) {
            return scan->Run(folder, context, run);
        },
        [this](bool) { OnScanDone(); },
        [this, scan]() { OnScanProgress(*scan); });
}

void CMVSaveDlg::StopScan(bool again)
{
    if (!m_scan)
        return;
    m_files.Stop();
    m_applyListing = false;
    m_scanWanted = m_scanWanted || again;
}

void CMVSaveDlg::OnScanProgress(FolderScan& scan)
{
    std::optional<QStringList> names;
    QStringList added;
    QStringList replaced;
    QList<std::pair<QString, QString>> notWritten;
    {
        const std::lock_guard<std::mutex> hold(scan.lock);
        names.swap(scan.names);
        added.swap(scan.added);
        replaced.swap(scan.replaced);
        notWritten.swap(scan.notWritten);
    }
    m_reportsAdded += added;
    m_reportsReplaced += replaced;
    m_reportsNotWritten += notWritten;
    bool loadedMended = false;
    for (const QStringList* written : {&added, &replaced}) {
        for (const QString& name : *written) {
            m_toldNoReport.removeAll(name);
            loadedMended = loadedMended || name == m_loadedName;
        }
    }
    // Last: the open snapshot may change here, and an open that fails asks (a nested loop).
    if (loadedMended && m_snapshot.loaded)
        ShowDescription();
    if (names && m_applyListing)
        ApplyListing(*names);
}

void CMVSaveDlg::OnScanDone()
{
    m_scan.reset();
    TellReportsWritten();
    TellReportsNotWritten();
    if (m_scanWanted)
        ScanFolder();
}

void CMVSaveDlg::ListBeforeSave()
{
    QStringList names;
    RunFileWork([&names, folder = g_strDataFolder]() {
        names = SortedSnapshotNames(folder);
        return true;
    });
    ApplyListing(names);
}

void CMVSaveDlg::ApplyListing(const QStringList& names)
{
    m_listed = true;
    const int row = m_list->FocusDataRow();
    const QString focused = row >= 0 && row < m_names.size() ? m_names[row] : QString();
    if (names != m_names) {
        m_names = names;
        const int at = focused.isNull() ? -1 : int(m_names.indexOf(focused));
        // The rows up to the focused one at once, the rest a part per turn.
        ShowListRows(std::max(at + 1, kListRowsPerTurn));
        if (m_names.isEmpty()) {
            OpenFocusedSnapshot();
            return;
        }
        m_list->FocusDataRowCell(at >= 0 ? at : 0);
        if (m_names[at >= 0 ? at : 0] != m_loadedName)
            OpenFocusedSnapshot();
        return;
    }
    // The same names; the open file may have been replaced under the same name.
    if (!focused.isNull() && focused == m_loadedName &&
        QFileInfo(SnapshotFilePath(g_strDataFolder, focused)).lastModified() != m_loadedModified)
        OpenFocusedSnapshot();
}

void CMVSaveDlg::TellReportsWritten()
{
    if (!m_pDevice)
        return;
    const int added = int(m_reportsAdded.size());
    const int written = added + int(m_reportsReplaced.size());
    if (written == 1) {
        const QString& name = added ? m_reportsAdded.first() : m_reportsReplaced.first();
        m_pDevice->AddLogLine(
            FillPlaceholders(LoadStr(added ? kStringReportAdded : kStringReportReplaced),
                             {QDir::toNativeSeparators(SnapshotReportPath(g_strDataFolder, name))}),
            CNFC_Device::LogWarning);
    } else if (written > 1) {
        m_pDevice->AddLogLine(FillPlaceholders(LoadStr(kStringReportsWritten),
                                               {QDir::toNativeSeparators(g_strDataFolder + QStringLiteral("/save")),
                                                QString::number(written), QString::number(added),
                                                QString::number(written - added)}),
                              CNFC_Device::LogWarning);
    }
    m_reportsAdded.clear();
    m_reportsReplaced.clear();
}

void CMVSaveDlg::TellReportsNotWritten()
{
    // Once for a name, however often the folder is listed again.
    QList<std::pair<QString, QString>> untold;
    for (const auto& [name, reason] : std::as_const(m_reportsNotWritten)) {
        if (!m_toldNoReport.contains(name))
            untold.append({name, reason});
    }
    m_reportsNotWritten.clear();
    if (!m_pDevice || untold.isEmpty())
        return;
    if (untold.size() == 1) {
        TellReportNotWritten(untold.first().first, untold.first().second);
        return;
    }
    for (const auto& told : std::as_const(untold))
        m_toldNoReport.append(told.first);
    m_pDevice->AddLogLine(
        FillPlaceholders(LoadStr(kStringReportsNotWritten),
                         {QString::number(untold.size()), QDir::toNativeSeparators(g_strDataFolder + QStringLiteral("/save")),
                          QDir::toNativeSeparators(SnapshotReportPath(g_strDataFolder, untold.first().first)),
                          untold.first().second}),
        CNFC_Device::LogError);
}

void CMVSaveDlg::TellReportNotWritten(const QString& name, const QString& reason)
{
    // Once for a name, however often the folder is listed again.
    if (!m_pDevice || m_toldNoReport.contains(name))
        return;
    m_toldNoReport.append(name);
    m_pDevice->AddLogLine(FillPlaceholders(LoadStr(kStringReportNotWritten),
                                           {QDir::toNativeSeparators(SnapshotReportPath(g_strDataFolder, name)), reason}),
                          CNFC_Device::LogError);
}

void CMVSaveDlg::BeginOperation()
{
    StopScan(true);
    m_operation = true;
}

void CMVSaveDlg::EndOperation()
{
    m_operation = false;
    if (m_scanWanted)
        ScanFolder();
}

bool CMVSaveDlg::RunFileWork(std::function<bool()> work)
{
    // Within an operation, which stopped the scan: it ends after its report, and is waited
    // for here, not joined, so that the status window counts on and the other pages repaint
    // meanwhile. A wait of the main window: a reader removed meanwhile keeps this page until
    // it has returned.
    std::optional<CPageHost::WaitScope> scope;
    if (m_pMainDlg)
        scope.emplace(m_pMainDlg);
    PumpEventsFor(-1, true, [&]() { return !m_files.Running(); }, 2);
    bool result = false;
    bool done = false;
    m_files.Start(this, std::move(work), [&](bool written) {
        result = written;
        done = true;
    });
    PumpEventsFor(-1, true, [&]() { return done; }, 2);
    return result;
}

void CMVSaveDlg::ShowDescription()
{
    QString text = QStringLiteral("From #%1 v.%2 (%3)").arg(m_snapshot.serial, m_snapshot.firmware, m_snapshot.time.FormatDmyHms(true));
    // Only a report made from these very bytes is the snapshot's.
    const QString path = SnapshotFilePath(g_strDataFolder, m_loadedName);
    if (ReportMatch(path, SnapshotReportPath(g_strDataFolder, m_loadedName)) != ReportMatching::Same)
        text += QStringLiteral(", ") + LoadStr(kStringNoReport);
    m_description->setText(text);
}

void CMVSaveDlg::RefreshList()
{
    ShowListRows(int(m_names.size()));
}

void CMVSaveDlg::ShowListRows(int rows)
{
    ++m_listSerial;   // the parts still owed of an earlier list are not
    m_list->m_Cells.clear();
    m_shownRows = std::min(rows, int(m_names.size()));
    for (int i = 0; i < m_shownRows; ++i)
        m_list->m_Cells << QString::number(i + 1) << m_names[i];
    m_list->Refresh();
    if (m_shownRows < m_names.size())
        ShowMoreListRows();
}

void CMVSaveDlg::ShowMoreListRows()
{
    QTimer::singleShot(0, this, [this, serial = m_listSerial]() {
        if (serial != m_listSerial)
            return;
        const int end = std::min(m_shownRows + kListRowsPerTurn, int(m_names.size()));
        for (int i = m_shownRows; i < end; ++i)
            m_list->m_Cells << QString::number(i + 1) << m_names[i];
        m_shownRows = end;
        m_list->AppendTextRows();
        if (m_shownRows < m_names.size())
            ShowMoreListRows();
    });
}

void CMVSaveDlg::OpenFocusedSnapshot()
{
    QList<int> selected;
    for (const RESTORE_TYPE& row : m_restore) {
        if (!row.IsHeading() && row.selected)
            selected.append(row.id);
    }
    m_description->clear();
    m_partText->clear();
    m_reportFirst->clear();
    m_reportSecond->clear();
    m_reportFirstText.clear();
    m_reportSecondText.clear();
    m_snapshot.loaded = 0;
    m_loadedName.clear();
    // The rows of a snapshot that is no longer loaded would restore nothing.
    m_restore.clear();
    m_restoreGrid->SetupRestoreColumns(&m_restore);

    const int row = m_list->FocusDataRow();
    if (row < 0 || row >= m_names.size())
        return;
    const QString path = SnapshotFilePath(g_strDataFolder, m_names[row]);
    QString reason;
    if (const SnapshotError error = LoadSnapshotFile(path, m_snapshot, &reason); error != SnapshotError::None) {
        TellNotOpened(path, reason.isEmpty() ? SnapshotErrorText(error) : reason);
        return;
    }
    m_loadedName = m_names[row];
    m_loadedModified = QFileInfo(path).lastModified();
    FillRestoreList(selected);
    ShowDescription();
    FillReportTexts();
}

void CMVSaveDlg::TellNotOpened(const QString& path, const QString& reason)
{
    // No listing is applied while the message shows (it would open another snapshot under
    // it); the folder is listed again once it is answered, or when the operation ends.
    StopScan(true);
    m_scanWanted = true;
    const bool operation = std::exchange(m_operation, true);
    AppMessageBox(this, FillPlaceholders(LoadStr(kStringCannotOpen), {QDir::toNativeSeparators(path), reason}),
                  MB_OK | MB_ICONERROR);
    m_operation = operation;
    if (!operation)
        ScanFolder();
}

void CMVSaveDlg::FillRestoreList(const QList<int>& keepSelected)
{
    m_restore = RestoreListRows(m_snapshot, m_pDevice && m_pDevice->GetManufacturerMode());
    for (RESTORE_TYPE& row : m_restore) {
        if (!row.IsHeading() && keepSelected.contains(row.id))
            row.selected = 1;
    }
    m_restoreGrid->SetupRestoreColumns(&m_restore);
}

void CMVSaveDlg::FillReportTexts()
{
    m_reportFirst->clear();
    m_reportSecond->clear();
    if (!m_pMainDlg || !m_pDevice)
        return;
    ReportTexts(m_snapshot, MakeSnapshotTextContext(*m_pMainDlg, m_pDevice), m_reportFirstText, m_reportSecondText);
    AppendRichTextRuns(m_reportFirst, m_reportFirstText);
    AppendRichTextRuns(m_reportSecond, m_reportSecondText);
}

void CMVSaveDlg::ShowPartText(int dataRow)
{
    m_partText->clear();
    if (dataRow < 0 || dataRow >= m_restore.size() || m_restore[dataRow].IsHeading() || !m_pMainDlg || !m_pDevice)
        return;
    AppendRichTextRuns(m_partText, PartText(m_restore[dataRow].id, m_snapshot,
                                            MakeSnapshotTextContext(*m_pMainDlg, m_pDevice), false));
}

void CMVSaveDlg::ToggleAllRows()
{
    std::optional<bool> select;
    for (RESTORE_TYPE& row : m_restore) {
        if (row.IsHeading())
            continue;
        if (!select)
            select = !row.selected;
        row.selected = *select ? 1 : 0;
    }
    m_restoreGrid->viewport()->update();
}

// ---- Saving --------------------------------------------------------------------------------------------------

QString CMVSaveDlg::PrefilledName() const
{
    if (m_names.isEmpty())
        return QString();
    const int row = m_list->FocusDataRow();
    return m_names[row >= 0 && row < m_names.size() ? row : 0];
}

bool CMVSaveDlg::AskName(QString& name, int& replacedRow)
{
    CInputNameDlg dialog(this);
    dialog.m_strCaption = LoadStr(243);
    dialog.m_bAllowEmpty = 1;   // an empty name is refused below, after cleaning
    dialog.m_strName = PrefilledName();
    // False shows the dialog again. A reader that left while the dialog or a box of the loop
    // was open ends it: the caller saves nothing for it and asks nothing more.
    const QString accepted = AskNameUntilAccepted(dialog, [&](const QString& typed) {
        if (!ReaderThere())
            return true;
        QString text = typed;
        RemoveFileNameChars(text);
        TrimText(text);
        dialog.m_strName = text;
        if (text.isEmpty())
            return false;
        if (const QString refusal = SnapshotNameRefusal(text); !refusal.isEmpty()) {
            AppMessageBox(this, refusal, MB_OK | MB_ICONERROR);
            return !ReaderThere();
        }
        replacedRow = -1;
        for (int i = 0; i < m_names.size(); ++i) {
            if (CompareTextNoCase(m_names[i], text) != 0)
                continue;
            if (AppMessageBox(this, LoadStr(244), MB_YESNO | MB_ICONQUESTION) != IDYES || !ReaderThere())
                return !ReaderThere();
            // File names are case-sensitive here: the answer means that very file.
            replacedRow = i;
            text = m_names[i];
            break;
        }
        QString error;
        if (!ProbeSnapshotTarget(g_strDataFolder, text, error)) {
            AppMessageBox(this, error, MB_OK | MB_ICONERROR);
            return !ReaderThere();
        }
        dialog.m_strName = text;
        return true;
    });
    if (accepted.isNull())
        return false;
    name = dialog.m_strName;
    return true;
}

void CMVSaveDlg::SaveSnapshot(uint8_t kind)
{
    if (!m_pDevice)
        return;
    BeginOperation();
    const auto ended = qScopeGuard([this]() { EndOperation(); });
    // The name is checked against the folder's names: a page that has not listed it yet
    // lists it first.
    if (!m_listed)
        ListBeforeSave();
    QString name;
    int replacedRow = -1;
    if (!ReaderThere() || !AskName(name, replacedRow) || !ReaderThere())
        return;

    std::optional<CPageHost::WaitScope> scope;
    if (m_pMainDlg)
        scope.emplace(m_pMainDlg);
    CStatusThread* status = BeginBusy(247);
    if (!ReadForSave(kind)) {
        EndBusy(status);
        if (ReaderThere())
            AppMessageBox(this, LoadStr(122), MB_OK | MB_ICONERROR);
        return;
    }

    DEVICE_SNAPSHOT written;
    {
        auto lock = m_pDevice->LockState();
        written.FillFrom(m_pDevice->State(), kind);
    }
    // The status window stays while the file is written and flushed.
    const QString path = SnapshotFilePath(g_strDataFolder, name);
    QString reason;
    SnapshotError error = SnapshotError::CannotWrite;
    RunFileWork([path, written, &reason, &error]() {
        error = SaveSnapshotFile(path, written, &reason);
        return error == SnapshotError::None;
    });
    EndBusy(status);
    if (error != SnapshotError::None) {
        QString text = SnapshotErrorText(error);
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
        AppMessageBox(this, text, MB_OK | MB_ICONERROR);
        return;
    }
    // The window's controls were just enabled again: what that set off (their repaint) is
    // handled before the new file is opened, so the two do not hold the thread as one span.
    // Input made during the save still counts as made while the window was disabled.
    PumpPendingEvents(kPumpAfterBusyMs, true);

    // The list may have been made again meanwhile (the page shown anew): the row goes by name.
    replacedRow = int(m_names.indexOf(name));
    if (replacedRow < 0) {
        m_names.append(name);
        replacedRow = int(m_names.size()) - 1;
        if (m_shownRows == replacedRow) {
            // A row more; the others are not measured again.
            m_list->m_Cells << QString::number(replacedRow + 1) << name;
            m_shownRows = int(m_names.size());
            m_list->AppendTextRows();
        } else {
            RefreshList();
        }
    }
    m_list->FocusDataRowCell(replacedRow);
    OpenFocusedSnapshot();
    const QString reportPath = SnapshotReportPath(g_strDataFolder, name);
    const QString first = PlainText(m_reportFirstText);
    const QString second = PlainText(m_reportSecondText);
    const uint32_t checksum = m_snapshot.checksum;
    const bool readBack = m_snapshot.loaded && m_loadedName == name;
    if (!readBack)
        return;   // the file did not read back: the page shows nothing of it
    // A report that cannot be made leaves the old one, which is not this snapshot's: the log
    // says why, the page that the snapshot has none.
    QString reportReason;
    if (RunFileWork([reportPath, first, second, checksum, &reportReason]() {
            return WriteSnapshotReport(reportPath, first, second, checksum, &reportReason);
        })) {
        m_toldNoReport.removeAll(name);
    } else {
        m_toldNoReport.removeAll(name);   // a new save's failure is told anew
        TellReportNotWritten(name, reportReason);
    }
    if (m_loadedName == name)
        ShowDescription();
}

bool CMVSaveDlg::SensorTypesRead() const
{
    auto lock = m_pDevice->LockState();
    return m_pDevice->State().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
}

bool CMVSaveDlg::ReadForSave(uint8_t kind)
{
    bool succeeded = false;
    const auto step = [&](const std::function<bool()>& post) {
        return post() && WaitSession(&succeeded) && succeeded;
    };
    // A snapshot keeps the sensor types, whose scales its ranges and thresholds are in: a
    // save of user settings reads them when the session has not (kind 0 has them from the
    // coefficients' follow-up reads).
    return step([&]() { return m_pDevice->RefreshDeviceInfo(m_detector); }) &&
           step([&]() { return m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings); }) &&
           (kind != 0 || step([&]() { return m_pDevice->GetAllCoef(m_detector); })) &&
           (SensorTypesRead() || step([&]() { return m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus); })) &&
           step([&]() { return m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms); }) &&
           step([&]() { return m_pDevice->PostCommand(m_detector, NfcCmd::GetRadio); });
}

// ---- Restoring ----------------------------------------------------------------------------------------------

void CMVSaveDlg::OnRestoreSelected()
{
    if (!m_snapshot.loaded) {
        AppMessageBox(this, LoadStr(248), MB_OK);
        return;
    }
    if (!m_pDevice)
        return;
    BeginOperation();
    const auto ended = qScopeGuard([this]() { EndOperation(); });
    m_restoreGrid->EndEdit(TRUE);
    QList<int> selected;
    QStringList captions;
    for (const RESTORE_TYPE& row : m_restore) {
        if (!row.IsHeading() && row.selected) {
            selected.append(row.id);
            captions.append(row.caption);
        }
    }
    // Compared with the detector on the dock, read now as a save reads it: the serial number
    // the session remembers may be that of a detector lifted since.
    {
        std::optional<CPageHost::WaitScope> scope;
        if (m_pMainDlg)
            scope.emplace(m_pMainDlg);
        CStatusThread* status = BeginBusy(246);
        bool succeeded = false;
        const bool read = m_pDevice->RefreshDeviceInfo(m_detector) && WaitSession(&succeeded) && succeeded;
        EndBusy(status);
        if (!read) {
            if (ReaderThere())
                AppMessageBox(this, LoadStr(kStringTargetUnread), MB_OK | MB_ICONERROR);
            return;
        }
    }
    const bool manufacturer = m_pDevice->GetManufacturerMode();
    const bool other = m_snapshot.serial != UIntToText(m_pDevice->GetSerialNumber());
    const RESTORE_QUESTIONS questions = RestoreQuestions(selected, manufacturer, other);
    if (questions.refused) {
        AppMessageBox(this, LoadStr(270), MB_OK);
        return;
    }
    // Every "Да" is for the reader that is there when it is given.
    for (unsigned id : questions.questions) {
        if (AppMessageBox(this, LoadStr(id), MB_YESNO) != IDYES || !ReaderThere())
            return;
    }
    if (selected.isEmpty())
        return;
    if (AppMessageBox(this, QStringLiteral("%1\n%2?").arg(LoadStr(245), captions.join(QLatin1Char('\n'))),
                      MB_YESNO | MB_ICONQUESTION) != IDYES ||
        !ReaderThere())
        return;

    const auto planned = [&]() {
        auto lock = m_pDevice->LockState();
        return PlanRestore(PlanInputOf(m_snapshot, m_pDevice->State(), selected, manufacturer, other));
    };
    RESTORE_PLAN plan = planned();
    std::optional<CPageHost::WaitScope> scope;
    if (m_pMainDlg)
        scope.emplace(m_pMainDlg);
    CStatusThread* status = BeginBusy(246);
    // Ranges and thresholds are converted to the target's scale, which its sensor types give:
    // types never read would give a CO scale off by ten. Nothing is sent when they cannot
    // be read.
    if (PlanWritesScaledValues(plan) && !SensorTypesRead()) {
        bool succeeded = false;
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
        if (!WaitSession(&succeeded)) {
            EndBusy(status);
            return;   // the reader went away
        }
        if (!succeeded || !SensorTypesRead()) {
            EndBusy(status);
            AppMessageBox(this, LoadStr(kStringTypesUnread), MB_OK | MB_ICONERROR);
            return;
        }
        plan = planned();
    }
    if (plan.writtenAsStored)
        m_pDevice->AddLogLine(LoadStr(kStringWrittenAsStored), CNFC_Device::LogWarning);
    RunRestore(plan);
    EndBusy(status);
}

void CMVSaveDlg::RunRestore(const RESTORE_PLAN& plan)
{
    unsigned marks = plan.marks;
    m_keptUnits = -1;
    for (const RESTORE_STEP& step : plan.steps) {
        if (!RunStep(step, plan, marks))
            return;   // the reader went away
    }
    for (const RESTORE_STEP& step : RestoreFinalSteps(marks)) {
        if (!RunStep(step, plan, marks))
            return;
    }
}

bool CMVSaveDlg::RunStep(const RESTORE_STEP& step, const RESTORE_PLAN& plan, unsigned& marks)
{
    using S = DEVICE_SETTINGS;
    switch (step.op) {
    case RestoreOp::ReadRadioIfUnread:
    case RestoreOp::ReadSettingsIfUnread: {
        const bool radio = step.op == RestoreOp::ReadRadioIfUnread;
        bool read;
        {
            auto lock = m_pDevice->LockState();
            const DetectorState& state = m_pDevice->State();
            read = radio ? state.radio.u8(RADIO_SETTINGS::RadioRead) != 0 : state.settings.u8(S::SettingsRead) != 0;
        }
        if (read)
            return true;
        m_pDevice->PostCommand(m_detector, radio ? NfcCmd::GetRadio : NfcCmd::GetSettings);
        return WaitSession();
    }
    case RestoreOp::UnitsToSnapshot: {
        {
            auto lock = m_pDevice->LockState();
            S& settings = m_pDevice->State().settings;
            const uint8_t wanted = m_snapshot.settings.u8(S::SensorsUnits);
            if (settings.u8(S::SensorsUnits) == wanted)
                return true;
            m_keptUnits = settings.u8(S::SensorsUnits);
            settings.setU8(S::SensorsUnits, wanted);
        }
        m_pDevice->SendSettings(m_detector);
        return WaitSession();
    }
    case RestoreOp::UnitsBack:
        if (m_keptUnits >= 0) {
            auto lock = m_pDevice->LockState();
            m_pDevice->State().settings.setU8(S::SensorsUnits, uint8_t(m_keptUnits));
            m_keptUnits = -1;
            marks |= RM_SETTINGS_SEND | RM_SETTINGS_READ;
        }
        return true;
    case RestoreOp::ClearOtaaRead: {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().radio.setU8(RADIO_SETTINGS::OtaaRead, 0);
        return true;
    }
    case RestoreOp::ClearFirmwareVersion: {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().identity.firmwareVersion = 0;
        return true;
    }
    case RestoreOp::SuppressFollowUps: {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().suppressFollowUps = true;
        return true;
    }
    case RestoreOp::Post:
        PostRestoreCommand(step.code);
        return ReaderThere();
    case RestoreOp::Wait:
        return WaitSession();
    default: {
        auto lock = m_pDevice->LockState();
        ApplyRestoreCopy(step, plan, m_snapshot, m_pDevice->State());
        return true;
    }
    }
}

void CMVSaveDlg::PostRestoreCommand(uint32_t code)
{
    CNFC_Device& d = *m_pDevice;
    switch (code) {
    case NfcCmd::SetRadio: d.SetRadio(m_detector); return;
    case NfcCmd::SetLoraKey: d.SetLoraKey(m_detector); return;
    case NfcCmd::SetLoraOTAA: d.SetLoraOTAA(m_detector); return;
    case NfcCmd::SetSensStatus: d.SetSensStatus(m_detector); return;
    case NfcCmd::SendCoefO2: d.SendCoefO2(m_detector); return;
    case NfcCmd::SendCoefCO: d.SendCoefCO(m_detector); return;
    case NfcCmd::SendCoefH2S: d.SendCoefH2S(m_detector); return;
    case NfcCmd::SendCH4Coef: d.SendCH4Coef(m_detector); return;
    case NfcCmd::SetGasRange: d.SetGasRange(m_detector); return;
    case NfcCmd::SetSensVRange: d.SetSensVRange(m_detector); return;
    case NfcCmd::SetAlarmSignalling: d.SetAlarmSignalling(m_detector); return;
    case NfcCmd::SetSettingsByte: d.SendSettings(m_detector); return;
    default:
        if (const std::optional<QByteArray> request = RestoreRequest(code, m_snapshot))
            d.PostCommand(m_detector, code, *request);
        return;
    }
}

bool CMVSaveDlg::WaitSession(bool* succeeded)
{
    const bool result = m_pMainDlg ? m_pMainDlg->WaitForSession(m_pDevice, true, true)
                                   : m_pDevice->WaitForCommands(true, true);
    if (succeeded)
        *succeeded = result;
    return ReaderThere();
}

CStatusThread* CMVSaveDlg::BeginBusy(unsigned titleId)
{
    if (m_pMainDlg)
        m_pMainDlg->EnableMainWindow(false);
    auto* status = new CStatusThread(this, LoadStr(titleId), nullptr, true);
    status->m_bShowCancel = false;
    status->Start(LoadStr(188));
    return status;
}

void CMVSaveDlg::EndBusy(CStatusThread* status)
{
    if (m_pMainDlg)
        m_pMainDlg->EnableMainWindow(true);
    status->Stop(false);   // it deletes itself
}
