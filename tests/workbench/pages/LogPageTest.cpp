// The log page against simulated detector boards: a download in either order fills the
// session's log, the table, the eleven curves and the CSV file with the simulator's records
// (a header click on the table during the read changes neither the file nor the curves);
// stopping keeps the records received; a failed write is reported once and loses no row; a
// write cut off part-way by a full disk leaves whole rows only, none twice, and a read whose
// file stays short ends with that word; the group read writes one file per reader; the view
// mode and the folder reach the other readers' pages; a page built shows the stored view mode
// and writes none back; "Сбросить" asks first; a dock pulled out during the read ends it.

#include "tests/workbench/PagesTestSupport.h"

#include "tests/support/PrivateMount.h"

#include "chart/Graph.h"
#include "framework/core/CodePage.h"
#include "framework/core/TextUtils.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "sim/SimDetectorBoard.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/LogPage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <QImage>
#include <QScopedValueRollback>
#include <QScreen>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <csignal>

using namespace pagestest;

namespace {

constexpr uint32_t kFirstTime = 1767225600;   // 01.01.26 00:00:00
constexpr int kNewestPage = 300;
constexpr int kPages = 30;                    // 450 records of 32 bytes, 15 a page
constexpr int kPerPage = 15;

// The text of a detector-clock time as the table shows it (the clock counts as UTC).
QString TimeText(uint32_t time)
{
    return QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC).toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// The file's bytes as text, one line each (compared whole, so that a failure shows the text).
std::string FileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(no file)";
    return DecodeCp1251(file.readAll()).toStdString();
}

std::string Text(const QStringList& lines)
{
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString();
}

class LogPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [this](QWidget*, const QString&, const QString&, QString& chosen) {
            ++folderAsked;
            if (folder.isEmpty())
                return false;
            chosen = folder;
            return true;
        };
        SetAppDialogHooks(hooks);
        folder = saveDir.path();
    }

    void Start(int docks, const DetectorTimings& timings = NoWaitTimings())
    {
        readers = std::make_unique<SimulatedReaders>(docks);
        boards = PutBoards(*readers, [this](SimDetectorBoard& board, int i) {
            written.push_back(board.setLog(kNewestPage, kPages, kFirstTime + uint32_t(i) * 100000));
        });
        window = MakeWindow(*readers, timings);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        for (int i = 0; i < docks; ++i) {
            pages.push_back(dynamic_cast<CMVLogDlg*>(window->Reader(i).Page(MVP_LOG)));
            ASSERT_NE(pages.back(), nullptr);
        }
    }

    // The detectors as the program's own simulated docks carry them: in clean air, with the
    // event log they keep.
    void StartWithProgramDetectors(int docks)
    {
        Start(docks);
        for (int i = 0; i < docks; ++i) {
            boards[size_t(i)] = SimDetectorBoard::ProgramDetector(readers->detectors[size_t(i)], uint32_t(i + 1));
            readers->docks[size_t(i)]->tag()->setFirmware(boards[size_t(i)]);
        }
    }

    CMVLogDlg* Page(int reader = 0) { return pages[size_t(reader)]; }

    // The log page shown through its tab, as the technician opens it, once the window's own
    // first reads have ended (their end shows the reader's pages anew); on a loaded machine
    // the tabs of the reader may still be coming.
    bool ShowLogTab() { return ShowReaderTab(*window, 0, MVP_LOG, true); }
    CNFC_Device* Session(int reader = 0) { return window->Reader(reader).pDevice; }

    // Late reader answers, so that a read lasts long enough to act in its middle.
    void SlowAnswers(double ms, int reader = 0)
    {
        SimDockFaults faults;
        faults.answerDelayMs = ms;
        readers->docks[size_t(reader)]->setFaults(faults);
    }

    int LogSize(int reader = 0)
    {
        auto lock = Session(reader)->LockState();
        return int(Session(reader)->State().logRecords.size());
    }

    // Chooses the order, clicks the button and waits until the read has ended on the page.
    void Read(bool oldestFirst, int button = 1267, int reader = 0)
    {
        Control<QRadioButton>(Page(reader), oldestFirst ? 1282 : 1283)->click();
        Control<QPushButton>(Page(reader), button)->click();
        ASSERT_TRUE(WaitUntil([&]() { return ReadEnded(reader); }, 120000));
    }

    bool ReadEnded(int reader)
    {
        if (Session(reader)->IsProcedureRunning())
            return false;
        PumpPendingEvents(50, false);
        return !Control<QPushButton>(Page(reader), 1272)->isEnabled() && Page(reader)->isEnabled() &&
               !Page(reader)->IsWritingFile();
    }

    // The simulator's records in the order the session receives them: oldest first; or newest
    // first page by page, the log position's own (newest) page last.
    std::vector<SimLogRecord> ArrivalOrder(bool oldestFirst, int reader = 0) const
    {
        std::vector<SimLogRecord> records = written[size_t(reader)];
        if (oldestFirst)
            return records;
        std::reverse(records.begin(), records.end());
        std::rotate(records.begin(), records.begin() + kPerPage, records.end());
        return records;
    }

    std::vector<SimLogRecord> TimeOrder(bool oldestFirst, int reader = 0) const
    {
        std::vector<SimLogRecord> records = written[size_t(reader)];
        if (!oldestFirst)
            std::reverse(records.begin(), records.end());
        return records;
    }

    // The position of the record in the order the simulator wrote it; its fields follow from it.
    size_t Sequence(const SimLogRecord& record, int reader = 0) const
    {
        const auto& all = written[size_t(reader)];
        return size_t(std::find_if(all.begin(), all.end(), [&](const SimLogRecord& r) { return r.time == record.time; })
                      - all.begin());
    }

    QString Header(int reader = 0)
    {
        CNFC_Device* s = Session(reader);
        return QStringLiteral("#;TimeLog;AirTemp;%1;%2;%3;%4")
            .arg(s->GetGasName(8), s->GetGasName(1), s->GetGasName(2), s->GetGasName(4));
    }

    // The file's line for the record at data row `row`, from the values the simulator wrote.
    QString Line(int row, const SimLogRecord& record, int reader = 0)
    {
        const size_t s = Sequence(record, reader);
        CNFC_Device* session = Session(reader);
        return FormatString("%d;", row + 1) + TimeText(record.time) +
               FormatString(";%g;%g;%g;%g;%.3f", double(20 + s % 5), record.o2 / double(session->GetScale(8)),
                            double(s % 50) / double(session->GetScale(1)), double(s % 30) / double(session->GetScale(2)),
                            double(s % 100) / double(session->GetScale(4)));
    }

    QStringList ExpectedFile(const std::vector<SimLogRecord>& records, size_t count, int reader = 0)
    {
        QStringList lines{Header(reader)};
        for (size_t i = 0; i < count; ++i)
            lines.append(Line(int(i), records[i], reader));
        return lines;
    }

    QString FilePath(int reader = 0) { return Control<QLineEdit>(Page(reader), 1394)->text(); }

    // The chart holds eleven curves of one point per record, sorted by time, with the values
    // of the records.
    void ExpectChart(int reader, size_t count)
    {
        CGraph* chart = Page(reader)->Chart();
        ASSERT_EQ(chart->m_curves.size(), size_t(CMVLogDlg::CurveCount));
        for (const CCurve& curve : chart->m_curves)
            ASSERT_EQ(curve.m_Points.size(), count) << curve.m_strName.toStdString();
        const std::vector<SimLogRecord> byTime = TimeOrder(true, reader);
        const auto& o2 = chart->m_curves[1].m_Points;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) {
                ASSERT_LT(o2[i - 1].x, o2[i].x);
            }
            const auto found = std::find_if(byTime.begin(), byTime.end(),
                                            [&](const SimLogRecord& r) { return double(r.time) == o2[i].x; });
            ASSERT_NE(found, byTime.end());
            EXPECT_DOUBLE_EQ(o2[i].y, found->o2 / double(Session(reader)->GetScale(8)));
        }
    }

    // A download (oldest first) onto a store that fills: once the file has taken its first
    // rows, fill(path of the file) leaves it no more room than part of a row, so the next
    // append fails part-way, and so do the later ones. After every page the page has taken,
    // the file holds whole rows from the first record on, never one twice. With freeMidway the
    // room comes back (free) after two pages have failed, and the read ends with the whole
    // log in the file; else the read ends with a red line that the log is not in the file,
    // and the path names no file.
    void DownloadOntoAFillingStore(const std::function<void(const QString&)>& fill, const std::function<void()>& free,
                                   bool freeMidway)
    {
        Start(1);
        SlowAnswers(0.2);   // pages one by one, so that the checks see many of them
        QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
        const std::vector<SimLogRecord> arrival = ArrivalOrder(true);
        const size_t n = arrival.size();
        int handled = -1;
        int checked = 0;
        int behind = 0;   // pages handled with rows the file has not taken
        bool filled = false;
        bool freed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            // The table's rows are the records the page has handled (it writes as it takes them).
            const int rows = Page()->Table()->GetRowCount();
            if (rows == handled || !Page()->IsSaving())
                return;
            handled = rows;
            // The rows go to the partial file while the read runs.
            const QString path = CMVLogDlg::PartialCsvPath(Page()->CsvPath());
            // Until the read's end (its stop button disabled first) no file has the name.
            if (Control<QPushButton>(Page(), 1272)->isEnabled()) {
                EXPECT_FALSE(QFileInfo::exists(Page()->CsvPath()));
            }
            // The read's last write runs on a worker and takes the partial file's name away:
            // the file is looked at only while none runs.
            if (!Page()->IsWritingFile() && QFileInfo::exists(path)) {
                ++checked;
                EXPECT_EQ(FileText(path), Text(ExpectedFile(arrival, size_t(Page()->RowsWritten())))) << rows;
            }
            if (!filled && Page()->RowsWritten() > 0) {
                fill(path);
                filled = true;
                return;
            }
            if (filled && Page()->RowsWritten() < rows && ++behind == 2 && freeMidway) {
                free();
                freed = true;
            }
        });
        watch.start(1);
        Control<QRadioButton>(Page(), 1282)->click();
        Control<QPushButton>(Page(), 1267)->click();
        const bool ended = WaitUntil([&]() { return ReadEnded(0); }, 120000);
        watch.stop();
        if (!freed)
            free();
        ASSERT_TRUE(ended);
        EXPECT_EQ(Session()->Procedures().logResult, 1);
        EXPECT_GE(behind, freeMidway ? 2 : 1);
        EXPECT_GE(checked, 3);
        const QString path = QDir::toNativeSeparators(Page()->BuildFileName());
        const QString notWritten = LoadStr(12801).replace(QStringLiteral("%s"), path);
        if (freeMidway) {
            EXPECT_EQ(FileText(path), Text(ExpectedFile(arrival, n)));
            EXPECT_EQ(FilePath(), path);
            PumpEventsFor(100, false);
            EXPECT_FALSE(pane->toPlainText().contains(notWritten));
            return;
        }
        const int rows = Page()->RowsWritten();
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, int(n));
        // Short of the log: it keeps the partial name.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(FileText(CMVLogDlg::PartialCsvPath(path)), Text(ExpectedFile(arrival, size_t(rows))));
        EXPECT_TRUE(FilePath().isEmpty()) << FilePath().toStdString();
        // The blue end of the download, then the red word that the file lacks rows (the
        // lines of the reads after the download may follow).
        ASSERT_TRUE(WaitUntil([&]() { return pane->toPlainText().contains(notWritten); }));
        PumpEventsFor(100, false);
        int downloaded = -1;
        int lacking = -1;
        COLORREF colour = 0;
        int index = 0;
        for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next(), ++index) {
            if (block.text().contains(LoadStr(178)))
                downloaded = index;
            if (block.text().contains(notWritten)) {
                lacking = index;
                ASSERT_NE(block.begin(), block.end());
                colour = FromQColor(block.begin().fragment().charFormat().foreground().color());
            }
        }
        EXPECT_GE(downloaded, 0);
        EXPECT_GT(lacking, downloaded) << pane->toPlainText().toStdString();
        EXPECT_EQ(colour, COLORREF(0x0000FF));
        EXPECT_EQ(pane->toPlainText().count(notWritten), 1);
    }

    TemporaryDataFolder data;
    QTemporaryDir saveDir;
    QString folder;
    int folderAsked = 0;
    std::unique_ptr<SimulatedReaders> readers;
    std::vector<std::shared_ptr<SimDetectorBoard>> boards;
    std::vector<std::vector<SimLogRecord>> written;
    std::unique_ptr<CMirvaneMainDlg> window;
    std::vector<CMVLogDlg*> pages;
};

// ---- Pure rules ---------------------------------------------------------------------------------

TEST(LogPageTimeFilter, FarRecordsAreDroppedUntilTheThirdInARow)
{
    constexpr uint32_t T = 1000000000;
    constexpr uint32_t J = CMVLogDlg::TimeJumpSeconds;
    struct Case {
        const char* name;
        QList<uint32_t> times;
        QList<bool> drawn;
    };
    const Case cases[] = {
        {"a far record between near ones is dropped", {T, T + 60, 5, T + 120}, {true, true, false, true}},
        {"the third far record in a row is drawn and becomes the reference", {T, 10, 20, 30, 40},
         {true, false, false, true, true}},
        {"a near record resets the count", {T, 1, T + 1, 2, 3, 4}, {true, false, true, false, false, true}},
        {"the first record of a call is drawn whatever its time", {5, T}, {true, false}},
        {"a reference of 0 takes the next record untested", {0, T, 2 * T}, {true, true, false}},
        {"exactly the limit apart is near", {T, T + J}, {true, true}},
        {"one second beyond the limit is far", {T, T + J + 1}, {true, false}},
        {"backwards counts as well", {T + J + 1, T}, {true, false}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMVLogDlg::AcceptedByTime(c.times), c.drawn) << c.name;
}

TEST(LogPageFileNames, ADownloadNeverTakesTheNameOfAnEarlierOnesFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString planned = dir.filePath(QStringLiteral("1001_17.12.26_20-40_L.csv"));
    const QString second = dir.filePath(QStringLiteral("1001_17.12.26_20-40_L (2).csv"));
    const QString third = dir.filePath(QStringLiteral("1001_17.12.26_20-40_L (3).csv"));
    EXPECT_EQ(CMVLogDlg::PartialCsvPath(planned), planned + QStringLiteral(".part"));
    EXPECT_EQ(CMVLogDlg::FreeCsvPath(planned), planned);
    struct Case {
        const char* what;
        QStringList present;
        QString free;
    };
    const Case cases[] = {
        {"an earlier download's file", {planned}, second},
        {"what a download that did not end left", {CMVLogDlg::PartialCsvPath(planned)}, second},
        {"two earlier downloads", {planned, CMVLogDlg::PartialCsvPath(second)}, third},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& path : c.present) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(CMVLogDlg::FreeCsvPath(planned), c.free);
        for (const QString& path : c.present)
            QFile::remove(path);
    }
}

TEST(LogPageCurves, NamesAndValuesOfTheElevenCurves)
{
    const QString o2 = QStringLiteral("O2"), co = QStringLiteral("CO"), h2s = QStringLiteral("H2S"),
                  ch4 = QStringLiteral("CH4");
    const QStringList names = {"Temp", "O2", "CO", "H2S", "CH4", "O2 (ADC)", "O2 (mV)", "CO (ADC)", "CO (mV)",
                               "H2S (ADC)", "H2S(mV)"};
    DEVICE_LOG_RECORD record;
    record.status = -3;
    record.o2 = 20.9;
    record.co = 12.5;
    record.h2s = 1.5;
    record.ch4 = 0.25;
    record.further[0] = 4095;
    record.further[1] = 65536 + 819;   // cut to 16 bits: 819
    record.further[2] = 0;
    const double values[] = {-3, 20.9, 12.5, 1.5, 0.25, 4095, 2500, 65536 + 819, 500, 0, 0};
    for (int i = 0; i < CMVLogDlg::CurveCount; ++i) {
        EXPECT_EQ(CMVLogDlg::CurveName(i, o2, co, h2s, ch4), names[i]) << i;
        EXPECT_NEAR(CMVLogDlg::CurveValue(i, record), values[i], 1e-9) << i;
    }
}

// ---- Against the simulated detector ---------------------------------------------------------

TEST_F(LogPageTest, DownloadInBothOrdersGivesTableChartAndFileOfTheSimulatorsRecords)
{
    Start(1);
    const size_t n = written[0].size();
    ASSERT_EQ(n, size_t(kPages * kPerPage));
    QString firstFile;
    std::string firstBytes;
    for (bool oldestFirst : {true, false}) {
        SCOPED_TRACE(oldestFirst ? "oldest first" : "newest first");
        // Halfway through, the partial file holds exactly the rows received so far, in arrival
        // order, below one header, and no file has the name of the whole one yet; a header
        // click then sorts the table's display only.
        const std::vector<SimLogRecord> arrival = ArrivalOrder(oldestFirst);
        bool checked = false;
        QTimer midway;
        QObject::connect(&midway, &QTimer::timeout, [&]() {
            const int rows = Page()->RowsWritten();
            if (checked || rows < int(n) / 3)
                return;
            checked = true;
            EXPECT_EQ(FilePath(), QDir::toNativeSeparators(Page()->CsvPath()));
            ASSERT_TRUE(Control<QPushButton>(Page(), 1272)->isEnabled()) << "checked after the read's end";
            EXPECT_FALSE(QFileInfo::exists(Page()->CsvPath())) << "a download that has not ended has the file's name";
            EXPECT_EQ(FileText(CMVLogDlg::PartialCsvPath(Page()->CsvPath())), Text(ExpectedFile(arrival, size_t(rows))));
            Page()->Table()->OnColumnHeaderClick(2, 0);   // AirTemp
            EXPECT_FALSE(Page()->Table()->m_RowOrder.isEmpty());
        });
        midway.start(1);
        Read(oldestFirst);
        midway.stop();
        EXPECT_TRUE(checked);
        EXPECT_EQ(Session()->Procedures().logResult, 1);

        const std::vector<SimLogRecord> sorted = TimeOrder(oldestFirst);
        ASSERT_EQ(LogSize(), int(n));
        EXPECT_EQ(FileText(FilePath()), Text(ExpectedFile(sorted, n)));
        EXPECT_FALSE(QFileInfo::exists(CMVLogDlg::PartialCsvPath(FilePath())));
        if (oldestFirst) {
            firstFile = FilePath();
            firstBytes = FileText(firstFile);
        } else {
            // The second download has a file of its own, though its name was made in the
            // first's minute; the first file is as its read left it.
            EXPECT_NE(FilePath(), firstFile);
            EXPECT_EQ(FileText(firstFile), firstBytes);
        }
        EXPECT_EQ(Page()->RowsWritten(), int(n));
        ExpectChart(0, n);
        EXPECT_EQ(Page()->RecordsConsumed(), int(n));

        // The table shows every record, sorted by the clicked column, none blank.
        CGridCtrl* table = Page()->Table();
        ASSERT_EQ(table->GetRowCount(), int(n));
        QString previous;
        for (int row = 0; row < int(n); ++row) {
            QString time, temperature;
            int unused = 0;
            table->GetCellText(1, row, time, unused);
            table->GetCellText(2, row, temperature, unused);
            ASSERT_FALSE(time.isEmpty()) << row;
            EXPECT_LE(previous.toInt(), temperature.toInt()) << row;
            previous = temperature;
        }
        table->m_SortKeys.clear();
        table->m_RowOrder.clear();
    }
    // One file per read: a new file name each time a folder is chosen (both in this minute or not).
    EXPECT_EQ(folderAsked, 2);
}

TEST_F(LogPageTest, StoppingKeepsTheRecordsReceivedAndStillSortsWritesAndRedraws)
{
    Start(1);
    SlowAnswers(2);
    Control<QRadioButton>(Page(), 1283)->click();
    Control<QPushButton>(Page(), 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return Page()->RowsWritten() >= 3 * kPerPage; }));
    EXPECT_TRUE(Control<QPushButton>(Page(), 1272)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(Page(), 1267)->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(Page(), 1281)->isEnabled());
    Control<QPushButton>(Page(), 1272)->click();
    ASSERT_TRUE(WaitUntil([&]() { return ReadEnded(0); }, 60000));
    EXPECT_EQ(Session()->Procedures().logResult, 2);

    const int kept = LogSize();
    ASSERT_GE(kept, 3 * kPerPage);
    ASSERT_LT(kept, int(written[0].size()));
    // The records received are the newest ones; at the end newest first in table and file.
    std::vector<SimLogRecord> received = ArrivalOrder(false);
    received.resize(size_t(kept));
    std::sort(received.begin(), received.end(), [](const SimLogRecord& a, const SimLogRecord& b) { return a.time > b.time; });
    EXPECT_EQ(FileText(FilePath()), Text(ExpectedFile(received, size_t(kept))));
    ExpectChart(0, size_t(kept));
    EXPECT_EQ(Page()->Table()->GetRowCount(), kept);
    EXPECT_TRUE(Control<QPushButton>(Page(), 1267)->isEnabled());
}

TEST_F(LogPageTest, AFailedWriteIsReportedOnceInRedAndLosesNoRow)
{
    const QString missing = saveDir.filePath(QStringLiteral("later"));
    folder = missing;   // a folder that does not exist yet: every write fails
    Start(1);
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    SlowAnswers(2);
    Control<QRadioButton>(Page(), 1283)->click();
    Control<QPushButton>(Page(), 1267)->click();
    const QString path = QDir::toNativeSeparators(Page()->BuildFileName());
    ASSERT_TRUE(path.startsWith(QDir::toNativeSeparators(missing)));
    ASSERT_TRUE(WaitUntil([&]() { return pane->toPlainText().contains(path); }));
    // Several pages fail while the folder is missing, and the path names no file ...
    const int failedFrom = LogSize();
    ASSERT_TRUE(WaitUntil([&]() { return LogSize() >= failedFrom + 2 * kPerPage; }));
    EXPECT_EQ(Page()->RowsWritten(), 0);
    EXPECT_TRUE(FilePath().isEmpty());
    // ... then the folder comes, and the next write takes every row kept so far.
    ASSERT_TRUE(QDir().mkpath(missing));
    ASSERT_TRUE(WaitUntil([&]() { return Page()->RowsWritten() > 0; }));
    EXPECT_EQ(FilePath(), path);
    SlowAnswers(0);
    const int rows = Page()->RowsWritten();
    EXPECT_EQ(FileText(CMVLogDlg::PartialCsvPath(path)), Text(ExpectedFile(ArrivalOrder(false), size_t(rows))));
    ASSERT_TRUE(WaitUntil([&]() { return ReadEnded(0); }, 120000));

    EXPECT_EQ(FileText(path), Text(ExpectedFile(TimeOrder(false), written[0].size())));
    QStringList reported;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(path))
            continue;
        reported.append(block.text());
        ASSERT_NE(block.begin(), block.end());
        EXPECT_EQ(FromQColor(block.begin().fragment().charFormat().foreground().color()), COLORREF(0x0000FF));
    }
    EXPECT_EQ(reported.size(), 1) << reported.join(QLatin1Char('|')).toStdString();
}

// Files limited to a few kilobytes, as a full disk would stop them: the append that crosses
// the limit writes part of its rows before it fails.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() { Lift(); }
    void Impose(qint64 bytes)
    {
        rlimit limited = m_saved;
        limited.rlim_cur = rlim_t(bytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    void Lift()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        if (m_previous != SIG_ERR)
            std::signal(SIGXFSZ, m_previous);
        m_previous = SIG_ERR;
    }

private:
    rlimit m_saved{};
    void (*m_previous)(int) = SIG_ERR;
};

TEST_F(LogPageTest, AnAppendCutOffByAFullDiskLeavesWholeRowsAndTheReadEndsSayingTheFileLacksThem)
{
    FileSizeLimit limit;
    DownloadOntoAFillingStore([&](const QString& path) { limit.Impose(QFileInfo(path).size() + 20); },
                              [&]() { limit.Lift(); }, false);
}

TEST_F(LogPageTest, AfterAppendsCutOffByAFullDiskTheNextOneWritesNoRowTwice)
{
    FileSizeLimit limit;
    DownloadOntoAFillingStore([&](const QString& path) { limit.Impose(QFileInfo(path).size() + 20); },
                              [&]() { limit.Lift(); }, true);
}

// The same on a file system that is full: a small tmpfs of its own, in a child process of
// this test program (it needs a private mount namespace).
TEST_F(LogPageTest, OnAFileSystemThatFillsTheFileHoldsWholeRowsOnlyAndNoneTwice)
{
    const QString own = qEnvironmentVariable("MIRVANE_TEST_SMALL_FS");
    if (own.isEmpty()) {
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MIRVANE_TEST_SMALL_FS"), mountPoint.path());
        const mirvane_test::MountedRun run = mirvane_test::RunWithTmpfs(
            mountPoint.path(), QStringLiteral("size=64k"), QString(), QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()))},
            environment, 300000);
        if (run.refused)
            GTEST_SKIP() << run.reason.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("[  PASSED  ] 1 test")) << run.out.toStdString();
        return;
    }
    // Every free block of the file system taken once the file has its first rows: what is
    // left is the room in the file's last block. Both cases on it, the room given back in the
    // middle of the second.
    const QString filler = QDir(own).filePath(QStringLiteral("filler"));
    auto fill = [&](const QString&) {
        struct statvfs fs {};
        ASSERT_EQ(statvfs(QFile::encodeName(own).constData(), &fs), 0);
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(qsizetype(fs.f_bavail * fs.f_bsize), 'x'));
        file.close();
    };
    auto giveBack = [&]() { QFile::remove(filler); };
    for (bool freeMidway : {false, true}) {
        SCOPED_TRACE(freeMidway ? "room given back" : "full to the end");
        if (!folder.startsWith(own))
            folder = QDir(own).filePath(QStringLiteral("logs"));
        QDir(folder).removeRecursively();   // the room the first case's file took
        ASSERT_TRUE(QDir().mkpath(folder));
        pages.clear();
        window.reset();
        readers.reset();
        boards.clear();
        written.clear();
        DownloadOntoAFillingStore(fill, giveBack, freeMidway);
    }
}

TEST_F(LogPageTest, ACancelledFolderDialogWritesNoFileWhileTheReadRuns)
{
    folder.clear();
    Start(1);
    Read(true);
    EXPECT_EQ(Session()->Procedures().logResult, 1);
    EXPECT_FALSE(Page()->IsSaving());
    EXPECT_TRUE(FilePath().isEmpty());
    EXPECT_TRUE(QDir(saveDir.path()).entryList(QDir::Files).isEmpty());
    ExpectChart(0, written[0].size());
}

// A detector swapped for another in the middle of its download: the download ends, its file
// ends as a short read's does, with the first detector's records alone; the end reaches the
// first detector's page, and nothing of the second joins its table or file.
TEST_F(LogPageTest, ADetectorSwappedDuringItsDownloadEndsTheFileWithItsOwnRecordsOnly)
{
    Start(1);
    SlowAnswers(2);
    QPointer<CMVLogDlg> pageOfA = Page();
    Control<QRadioButton>(pageOfA, 1283)->click();
    Control<QPushButton>(pageOfA, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return pageOfA->RowsWritten() >= 3 * kPerPage; }));
    const QString path = FilePath();
    ASSERT_FALSE(path.isEmpty());

    SimDetectorIdentity identity;
    identity.serialNumber = 2002;
    auto detectorB = std::make_shared<SimDetector>(identity);
    auto boardB = std::make_shared<SimDetectorBoard>(detectorB);
    const std::vector<SimLogRecord> logOfB = boardB->setLog(kNewestPage, kPages, kFirstTime + 5000000);
    auto tagB = std::make_shared<SimTag>(SimTag::MakeUid(2002));
    tagB->setFirmware(boardB);
    readers->docks[0]->lift();
    readers->docks[0]->lay(tagB);
    ASSERT_TRUE(WaitUntil([&]() {
        return !Session()->IsProcedureRunning() && window->ReaderList().m_Cells.value(1) == QStringLiteral("2002");
    }, 120000));
    ASSERT_TRUE(WaitUntil([&]() { return !pageOfA || !pageOfA->IsWritingFile(); }));
    ASSERT_TRUE(WaitForRest(*window));

    // The file took its final name and holds A's header and A's records, none of B's.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
    const QStringList lines = QString::fromStdString(FileText(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1 + 3 * kPerPage) << FileText(path);
    for (const SimLogRecord& record : logOfB)
        EXPECT_FALSE(lines.join('\n').contains(TimeText(record.time))) << TimeText(record.time).toStdString();
    const std::vector<SimLogRecord> arrival = ArrivalOrder(false);
    for (int row = 1; row < lines.size(); ++row) {
        const QString time = lines[row].section(QLatin1Char(';'), 1, 1);
        EXPECT_TRUE(std::any_of(arrival.begin(), arrival.end(), [&](const SimLogRecord& r) { return TimeText(r.time) == time; }))
            << lines[row].toStdString();
    }
    // The new detector's log page has read nothing.
    auto* pageOfB = dynamic_cast<CMVLogDlg*>(window->Reader(0).Page(MVP_LOG));
    ASSERT_NE(pageOfB, nullptr);
    EXPECT_NE(pageOfB, pageOfA.data());
    EXPECT_EQ(pageOfB->Table()->GetRowCount(), 0);
}

TEST_F(LogPageTest, GroupReadOnTwoDocksWritesTwoFiles)
{
    Start(2);
    Read(true, 1268);
    ASSERT_TRUE(WaitUntil([&]() { return ReadEnded(1); }, 120000));
    for (int reader : {0, 1}) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(Session(reader)->Procedures().logResult, 1);
        const QString path = FilePath(reader);
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QString::number(1001 + reader) + QLatin1Char('_'))) << path.toStdString();
        EXPECT_EQ(FileText(path), Text(ExpectedFile(TimeOrder(true, reader), written[size_t(reader)].size(), reader)));
        ExpectChart(reader, written[size_t(reader)].size());
    }
    EXPECT_EQ(QDir(saveDir.path()).entryList({QStringLiteral("*_L.csv")}, QDir::Files).size(), 2);
    EXPECT_EQ(folderAsked, 1);
}

TEST_F(LogPageTest, ViewModeAndFolderReachTheOtherReadersPage)
{
    Start(2);
    auto seam = std::make_shared<CRecordingGroupSeam>();
    window->SetGroupSeam(seam);
    CMVLogDlg* other = Page(1);

    Control<QRadioButton>(Page(0), 1281)->click();   // sync code 5
    EXPECT_TRUE(Control<QRadioButton>(other, 1281)->isChecked());
    EXPECT_TRUE(other->Table()->isHidden());
    EXPECT_FALSE(other->Chart()->isHidden());
    EXPECT_FALSE(Control<QListWidget>(other, 1274)->isHidden());
    Control<QRadioButton>(Page(0), 1280)->click();
    EXPECT_FALSE(other->Table()->isHidden());
    EXPECT_TRUE(other->Chart()->isHidden());

    Control<QPushButton>(Page(0), 1268)->click();   // sync code 9, then the group operation
    // The run hands its steps out one reader per turn of the event loop.
    ASSERT_TRUE(WaitUntil([&]() { return seam->calls.size() >= 2; }));
    ASSERT_EQ(seam->calls.size(), 2);   // one group step per reader
    EXPECT_EQ(seam->calls[0].code, GOP_READ_LOG);
    EXPECT_EQ(seam->calls[1].code, GOP_READ_LOG);
    EXPECT_TRUE(other->IsSaving());
    EXPECT_EQ(other->SaveFolder(), saveDir.path());
    // The other page's file is named for its own detector, and its path names it at once.
    EXPECT_TRUE(QFileInfo(other->BuildFileName()).fileName().startsWith(QStringLiteral("1002_")));
    EXPECT_TRUE(other->BuildFileName().endsWith(QStringLiteral("_L.csv")));
    EXPECT_EQ(FilePath(1), QDir::toNativeSeparators(other->BuildFileName()));

    folder.clear();
    Control<QPushButton>(Page(0), 1268)->click();
    EXPECT_FALSE(other->IsSaving());
    EXPECT_TRUE(FilePath(1).isEmpty());
}

TEST(LogPageProfileTest, BuiltPagesShowTheStoredViewModeAndWriteNothing)
{
    struct Case {
        const char* name;
        QByteArray profile;   // empty: no profile file
        bool chart;
    };
    const Case cases[] = {
        {"no profile", QByteArray(), false},
        {"table stored", "[MVLogDlg]\r\nViewMode=1280\r\n", false},
        {"chart stored", "[MVLogDlg]\r\nViewMode=1281\r\n", true},
    };
    for (const Case& c : cases) {
        TemporaryDataFolder data;
        const QString path = data.dir.path() + QStringLiteral("/Mirvane.ini");
        if (!c.profile.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
            file.write(c.profile);
        }
        SimulatedReaders readers(2);
        std::unique_ptr<CMirvaneMainDlg> window = MakeWindow(readers, NoWaitTimings());
        for (int reader = 0; reader < 2; ++reader) {
            auto* page = dynamic_cast<CMVLogDlg*>(window->Reader(reader).Page(MVP_LOG));
            ASSERT_NE(page, nullptr) << c.name;
            EXPECT_EQ(Control<QRadioButton>(page, 1281)->isChecked(), c.chart) << c.name << ", reader " << reader;
            EXPECT_EQ(page->Chart()->isHidden(), !c.chart) << c.name << ", reader " << reader;
            EXPECT_EQ(page->Table()->isHidden(), c.chart) << c.name << ", reader " << reader;
        }
        EXPECT_EQ(GetProfileString(QStringLiteral("MVLogDlg"), QStringLiteral("ViewMode")),
                  c.profile.isEmpty() ? QString() : QString::number(c.chart ? 1281 : 1280)) << c.name;
        if (c.profile.isEmpty())
            EXPECT_FALSE(QFile::exists(path)) << c.name;
        else
            EXPECT_EQ(FileBytes(path), c.profile) << c.name;

        // The technician's choice is kept.
        auto* first = dynamic_cast<CMVLogDlg*>(window->Reader(0).Page(MVP_LOG));
        Control<QRadioButton>(first, c.chart ? 1280 : 1281)->click();
        EXPECT_EQ(GetProfileInt(QStringLiteral("MVLogDlg"), QStringLiteral("ViewMode"), 0), c.chart ? 1280 : 1281) << c.name;
    }
}

TEST_F(LogPageTest, ClearAsksFirstAndYesEmptiesTheLog)
{
    Start(1);
    Read(true);
    ASSERT_GT(LogSize(), 0);
    ASSERT_NE(readers->detectors[0]->state().logPosition, 0u);

    data.answers = {IDNO};
    Control<QPushButton>(Page(), 1266)->click();
    ASSERT_EQ(data.asked.size(), 1);
    EXPECT_EQ(data.asked[0], LoadStr(167));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_TRUE(RequestsOf(*readers, 0, NfcCmd::ClearLogByte).empty());
    EXPECT_EQ(LogSize(), int(written[0].size()));

    data.answers = {IDYES};
    Control<QPushButton>(Page(), 1266)->click();
    ASSERT_TRUE(WaitUntil([&]() { return LogSize() == 0; }));
    EXPECT_EQ(RequestsOf(*readers, 0, NfcCmd::ClearLogByte).size(), 1u);
    EXPECT_EQ(readers->detectors[0]->state().logPosition, 0u);
    EXPECT_EQ(Page()->Table()->GetRowCount(), 0);
    EXPECT_TRUE(Page()->Chart()->m_curves.empty());
}

TEST_F(LogPageTest, RecordsDroppedByTheTimeFilterAreNotDrawnTwice)
{
    Start(1);
    auto setLog = [&](const QList<uint32_t>& times) {
        auto lock = Session()->LockState();
        QList<DEVICE_LOG_RECORD>& log = Session()->State().logRecords;
        for (uint32_t time : times) {
            DEVICE_LOG_RECORD record;
            record.deviceTime = time;
            log.append(record);
        }
    };
    constexpr uint32_t T = kFirstTime;
    // One call's worth with a far record, then two more calls.
    setLog({T, T + 60, 7, T + 120});
    Page()->LoadLogIntoChart();
    setLog({T + 180, T + 240});
    Page()->LoadLogIntoChart();
    setLog({T + 300});
    Page()->LoadLogIntoChart();
    std::vector<double> xs;
    for (const CURVE_POINT& point : Page()->Chart()->m_curves[0].m_Points)
        xs.push_back(point.x);
    EXPECT_EQ(xs, (std::vector<double>{T, T + 60, T + 120, T + 180, T + 240, T + 300}));
    EXPECT_EQ(Page()->RecordsConsumed(), 7);
}

TEST_F(LogPageTest, ADockPulledOutDuringTheReadEndsItWithSomePagesRead)
{
    Start(1);
    CNFC_Device* session = Session();
    // Pulled out some pages into the log.
    SimDockFaults faults;
    faults.unplugOnOutputReport = 700;
    readers->docks[0]->setFaults(faults);
    Control<QRadioButton>(Page(), 1283)->click();
    Control<QPushButton>(Page(), 1267)->click();
    {
        // Holds the removed reader's session until the checks are done.
        CMirvaneMainDlg::WaitScope wait(window.get());
        ASSERT_TRUE(WaitUntil([&]() { return !session->IsProcedureRunning() && window->ReaderCount() == 0; }, 60000));
        // The read ended, not as read whole, with some pages read; the window took the reader
        // out, pages and all. It ends as failed (string 179) when its tries ran out first, or
        // as stopped (string 201) when the window's removal, which aborts the session, came
        // first: two events of the one unplug, in either order.
        const int result = session->Procedures().logResult;
        EXPECT_TRUE(result == 0 || result == 2) << result;
        auto lock = session->LockState();
        EXPECT_GT(session->State().logRecords.size(), 0);
        EXPECT_LT(session->State().logRecords.size(), qsizetype(written[0].size()));
    }
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 0 && window->RemovedSetsPending() == 0; }, 60000));
}

// A download whose detector is lifted ends as failed, and the reader's log pane says so in
// lines that each have their text: none is a bare time stamp. The detector goes at the n-th
// report to the reader: before the download talks to it, while it enters the bootloader, in
// its first pages and late in the log.
class LogPageLiftTest : public LogPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogPageLiftTest, ADownloadWhoseDetectorIsLiftedWritesNoLineWithoutText)
{
    Start(1);
    ASSERT_TRUE(ShowLogTab());
    ASSERT_TRUE(WaitForRest(*window));
    Control<QRadioButton>(Page(), 1283)->click();
    Control<QPushButton>(Page(), 1267)->click();
    // The click has started the download, which alone talks to the reader from now on.
    ASSERT_TRUE(Session()->IsProcedureRunning());
    SimDockFaults faults;
    faults.liftOnOutputReport = GetParam();
    readers->docks[0]->setFaults(faults);
    // The read's end: "Ошибка получения лога" in the pane, and every message of the session
    // handled after it (its last line follows that one). The pane of a reader without its
    // detector is hidden and keeps its lines for its next show.
    CRichEditChildDlg* paneWindow = window->Reader(0).logPane;
    QPlainTextEdit* pane = paneWindow->m_edit;
    auto text = [&]() {
        paneWindow->FlushLines();
        return pane->toPlainText();
    };
    ASSERT_TRUE(WaitUntil([&]() { return text().contains(LoadStr(179)) && ReadEnded(0); }, 60000))
        << text().toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return PendingMessages() == 0 && !Session()->IsBusy(); }));
    paneWindow->FlushLines();
    EXPECT_EQ(Session()->Procedures().logResult, 0);
    const QString mark = QStringLiteral(" --- ");
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.next().isValid() && block.text().isEmpty())
            break;   // after the last line's end
        const qsizetype at = block.text().indexOf(mark);
        ASSERT_GE(at, 0) << block.text().toStdString();
        EXPECT_FALSE(block.text().mid(at + mark.size()).trimmed().isEmpty())
            << "a line without text: \"" << block.text().toStdString() << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, LogPageLiftTest, ::testing::Values(1, 4, 12, 30, 120, 400));

TEST_F(LogPageTest, InTheWindowEveryControlShowsWholeAndNoneOverlaps)
{
    Start(1);
    Read(true);
    ASSERT_TRUE(ShowLogTab());
    ASSERT_TRUE(WaitForRest(*window));
    for (int view : {1280, 1281}) {
        SCOPED_TRACE(view);
        Control<QRadioButton>(Page(), view)->click();
        // The view's layout, posted by the switch, is done.
        ASSERT_TRUE(WaitForRest(*window));
        QList<QWidget*> shown;
        for (const QPointer<QWidget>& control : Page()->TemplateControls()) {
            if (!control || !control->isVisible())
                continue;
            shown.append(control);
            if (qobject_cast<QPushButton*>(control) || qobject_cast<QRadioButton*>(control)) {
                EXPECT_GE(control->width(), control->sizeHint().width()) << GetWidgetText(control).toStdString();
                EXPECT_GE(control->height(), control->sizeHint().height()) << GetWidgetText(control).toStdString();
            }
        }
        // Five buttons, four radios, the hint, the path and its caption, and the table or the
        // curve list; the chart takes the placeholder's place.
        EXPECT_EQ(shown.size(), 13);
        if (view == 1281)
            shown.append(Page()->Chart());
        for (int a = 0; a < shown.size(); ++a) {
            for (int b = a + 1; b < shown.size(); ++b) {
                EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                    << GetDlgCtrlID(shown[a]) << " " << GetDlgCtrlID(shown[b]);
            }
        }
        // The table shows at least three rows.
        if (view == 1280) {
            EXPECT_GE(Page()->Table()->height(), 4 * Page()->Table()->fontMetrics().height());
        }
    }
}


TEST_F(LogPageTest, TheFileIsTheTablesTextExportByteForByte)
{
    Start(1);
    Read(true);
    CGridCtrl* table = Page()->Table();
    const int n = LogSize();
    ASSERT_GT(n, 0);
    QDir dir(saveDir.path());
    auto exported = [&](const QString& name, int firstRow, bool append) {
        const QString path = dir.filePath(name);
        QScopedValueRollback<bool> dataOrder(table->m_bSorting, true);
        EXPECT_TRUE(table->ExportText(path, TRUE, firstRow, append));
        return FileBytes(path);
    };
    // The read's own file, written at its end on the worker.
    EXPECT_EQ(FileBytes(FilePath()), exported(QStringLiteral("whole.csv"), 0, false));

    // A record without a valid time has an empty time cell, which both write as one blank.
    {
        auto lock = Session()->LockState();
        DEVICE_LOG_RECORD record = Session()->State().logRecords.last();
        record.deviceTime = 0xFFFFFFFFu;
        record.ch4 = -1.5;
        Session()->State().logRecords.append(record);
    }
    table->SetRowCount(n + 1, FALSE);
    const CMVLogDlg::CsvSource source = Page()->TakeCsvSource();
    ASSERT_EQ(source.records.size(), n + 1);
    using How = CMVLogDlg::CsvWrite;
    struct Case {
        const char* name;
        int firstRow;
        How how;
        bool existing;   // into a copy of the read's file
    };
    const Case cases[] = {
        {"a new file", 0, How::Replace, false},
        {"a file put in the place of one", 0, How::Replace, true},
        {"a file started anew", 0, How::Start, true},
        {"appended to an empty file: with the header", 0, How::Append, false},
        {"appended to the file", n, How::Append, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mine = dir.filePath(QStringLiteral("mine.csv"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.csv"));
        QFile::remove(mine);
        QFile::remove(theirs);
        if (c.existing) {
            ASSERT_TRUE(QFile::copy(FilePath(), mine));
            ASSERT_TRUE(QFile::copy(FilePath(), theirs));
        }
        ASSERT_TRUE(CMVLogDlg::WriteCsvFile(mine, source, c.firstRow, c.how));
        const QByteArray expected = exported(QStringLiteral("theirs.csv"), c.firstRow, c.how == How::Append);
        EXPECT_EQ(FileBytes(mine), expected);
        EXPECT_TRUE(expected.contains("; ;"));
    }
}

TEST_F(LogPageTest, ARewriteThatFailsLeavesTheOldFileWholeAndIsReportedOnce)
{
    Start(1);
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    Read(false);
    const QString path = FilePath();
    const QByteArray old = FileBytes(path);
    ASSERT_GT(old.size(), 8192);
    const QString shown = QDir::toNativeSeparators(path);
    ASSERT_FALSE(pane->toPlainText().contains(shown));

    // The end's rewrite, with files limited to fewer bytes than the log needs (as a full disk
    // would stop it): it fails on the worker, and the file keeps every byte it had.
    {
        auto lock = Session()->LockState();
        std::reverse(Session()->State().logRecords.begin(), Session()->State().logRecords.end());
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Page()->WriteCsv(false);
    EXPECT_TRUE(Page()->IsWritingFile());
    const bool ended = WaitUntil([&]() { return !Page()->IsWritingFile(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended);
    EXPECT_EQ(FileBytes(path), old);
    ASSERT_TRUE(WaitUntil([&]() { return pane->toPlainText().contains(shown); }));

    // The next rewrite takes the rows, and the failure stays reported once.
    Page()->WriteCsv(false);
    ASSERT_TRUE(WaitUntil([&]() { return !Page()->IsWritingFile(); }));
    EXPECT_EQ(FileText(path), Text(ExpectedFile(TimeOrder(true), written[0].size())));
    PumpEventsFor(100, false);
    EXPECT_EQ(pane->toPlainText().count(shown), 1);
}

TEST_F(LogPageTest, TheShownTableIsWhatItsCellsDrawAfterEachPage)
{
    Start(1);
    ASSERT_TRUE(ShowLogTab());
    CGridCtrl* table = Page()->Table();
    ASSERT_TRUE(WaitUntil([&]() { return table->isVisible(); }));
    PumpEventsFor(200, false);
    // What the screen shows of the table against the table drawn anew from its cells, while
    // pages come in and when the read has ended.
    // On a loaded machine one pass may end before the paint has come: a few more passes, each
    // compared whole. Rows that a repaint missed stay wrong through all of them.
    auto screenMatches = [&]() {
        for (int pass = 0; pass < 20; ++pass) {
            PumpPendingEvents(20, false);
            const QWidget* viewport = table->viewport();
            const QPoint at = viewport->mapTo(window.get(), QPoint(0, 0));
            const QImage screen = window->screen()
                                      ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            if (screen == table->RenderClient().convertToFormat(QImage::Format_RGB32))
                return true;
        }
        return false;
    };
    // Slow pages at first, each compared once it is in. On a
    // loaded machine a read can end before four of its pages were compared, or its first
    // comparison come when the rows fill the view already: the read is done again, and the
    // comparisons go on with its pages.
    int compared = 0;
    int inView = 0;   // of those, while the rows did not fill the view yet
    int last = 0;
    auto enough = [&]() { return compared >= 4 && inView >= 1; };
    QTimer midway;
    QObject::connect(&midway, &QTimer::timeout, [&]() {
        const int rows = table->GetRowCount();
        if (rows == last || enough())
            return;
        last = rows;
        ++compared;
        EXPECT_TRUE(screenMatches()) << rows;
        if ((rows + 1) * table->GetRowHeight() < table->viewport()->height())
            ++inView;
        if (enough())
            SlowAnswers(0);
    });
    for (int read = 0; read < 4 && !enough(); ++read) {
        SlowAnswers(0.5);
        last = 0;
        midway.start(5);
        Read(true);
        midway.stop();
    }
    EXPECT_GE(compared, 4);
    EXPECT_GE(inView, 1);
    EXPECT_TRUE(screenMatches());
}

// The log table of a detector that writes RSSI and SNR shows its last columns whole within
// the grid, at the design size and at full screen: every column as wide as its caption and its
// values need, all of them together no wider than the grid (no column behind a scroll).
TEST_F(LogPageTest, TheTablesLastColumnsReadWhole)
{
    // The manufacturer's download keeps every field of the records.
    WriteProfileInt(QStringLiteral("System"), QStringLiteral("Manufacturer"), 1);
    StartWithProgramDetectors(1);
    ASSERT_TRUE(ShowLogTab());
    Read(true);
    CGridCtrl* table = Page()->Table();
    ASSERT_TRUE(WaitUntil([&]() { return table->isVisible() && table->GetRowCount() > 0; }));
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        PumpPendingEvents(50, false);
        const int columns = table->GetColumnCount(-1);
        QString last;
        UINT format = 0;
        table->GetColumnHeader(columns - 1, 0, last, format);
        ASSERT_EQ(last, QStringLiteral("SNR,dB"));
        int total = 0;
        for (int c = 0; c < columns; ++c) {
            QString caption;
            table->GetColumnHeader(c, 0, caption, format);
            EXPECT_GE(table->GetColumnWidth(c), table->NeededColumnWidth(c)) << caption.toStdString();
            total += table->GetColumnWidth(c);
        }
        EXPECT_LE(total, table->GetClientRect().Width());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    };
    check("design size");
    window->resize(1920, 1040);
    check("full screen");
    WriteProfileInt(QStringLiteral("System"), QStringLiteral("Manufacturer"), 0);
}

}  // namespace

TEST_F(LogPageTest, TheProgramsDetectorGivesTableChartAndFileAndThenAnswersAtOnce)
{
    StartWithProgramDetectors(1);
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    // The window's own first reads (radio, OTAA, settings, and the reads their answers post)
    // end before the download starts.
    ASSERT_TRUE(FirstReadsOver(*window));
    Read(true);
    EXPECT_EQ(Session()->Procedures().logResult, 1);
    const int n = SimDetectorBoard::ProgramLogRecords;
    ASSERT_EQ(LogSize(), n);
    EXPECT_EQ(Page()->Table()->GetRowCount(), n);
    ASSERT_EQ(Page()->Chart()->m_curves.size(), size_t(CMVLogDlg::CurveCount));
    EXPECT_EQ(Page()->Chart()->m_curves[1].m_Points.size(), size_t(n));
    // The file is there, and the path names it: its header and a line a record.
    const QString path = FilePath();
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), n + 1);
    EXPECT_FALSE(pane->toPlainText().contains(LoadStr(140)));

    // The detector left its bootloader at once: no command failed on the way back (the
    // reconnect's GetDeviceInfo was answered the first time), and the device information is
    // read again without a failure.
    EXPECT_FALSE(boards[0]->inBootloader());
    const size_t infoBefore = RequestsOf(*readers, 0, NfcCmd::GetDeviceInfo).size();
    const size_t settingsBefore = RequestsOf(*readers, 0, NfcCmd::GetSettings).size();
    Control<QPushButton>(window->Reader(0).Page(MVP_MAIN), 1046)->click();
    ASSERT_TRUE(WaitUntil([&]() { return RequestsOf(*readers, 0, NfcCmd::GetSettings).size() > settingsBefore; }));
    ASSERT_TRUE(WaitUntil([&]() { return !Session()->IsBusy(); }));
    PumpPendingEvents(50, false);
    EXPECT_EQ(RequestsOf(*readers, 0, NfcCmd::GetDeviceInfo).size(), infoBefore + 1);
    EXPECT_FALSE(pane->toPlainText().contains(LoadStr(140))) << pane->toPlainText().toStdString();
    EXPECT_EQ(Session()->GetIdentity().serialNumber, 1001u);
}

// The path names the file as soon as the folder is chosen, before the read has begun. The
// read's end message comes once the detector is given back (the reconnect's device
// information read), and the buttons come back with it: "Получить" enabled, "Остановить"
// greyed.
TEST_F(LogPageTest, ThePathShowsAtTheFolderChoiceAndTheButtonsComeBackWithTheEndMessage)
{
    DetectorTimings timings = NoWaitTimings();
    timings.reconnectWaitSeconds = 2;   // the detector's restart out of its bootloader
    Start(1, timings);
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    QPushButton* get = Control<QPushButton>(Page(), 1267);
    QPushButton* stop = Control<QPushButton>(Page(), 1272);
    ASSERT_TRUE(WaitUntil([&]() { return !Session()->IsBusy(); }));
    PumpPendingEvents(50, false);
    const size_t infoBefore = RequestsOf(*readers, 0, NfcCmd::GetDeviceInfo).size();

    // At the end message: how many device information reads the read had made (its own at the
    // start, the reconnect's at the end).
    size_t infoAtEnd = 0;
    bool endSeen = false;
    QObject::connect(pane, &QPlainTextEdit::textChanged, pane, [&]() {
        if (!endSeen && pane->toPlainText().contains(LoadStr(178))) {
            endSeen = true;
            infoAtEnd = RequestsOf(*readers, 0, NfcCmd::GetDeviceInfo).size();
        }
    });
    Control<QRadioButton>(Page(), 1282)->click();
    get->click();
    const QString planned = QDir::toNativeSeparators(Page()->BuildFileName());
    EXPECT_EQ(FilePath(), planned);
    EXPECT_FALSE(QFileInfo::exists(Page()->BuildFileName()));

    ASSERT_TRUE(WaitUntil([&]() { return ReadEnded(0); }, 120000));
    EXPECT_EQ(Session()->Procedures().logResult, 1);
    ASSERT_TRUE(endSeen);
    EXPECT_GE(infoAtEnd, infoBefore + 2) << "the end message came before the detector was given back";
    EXPECT_TRUE(get->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(FilePath(), planned);
    EXPECT_TRUE(QFileInfo::exists(Page()->BuildFileName()));
}

TEST_F(LogPageTest, AfterADownloadWithoutRecordsThePathNamesNoFile)
{
    Start(1);
    Read(true);
    const QString first = FilePath();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(first));
    // The detector's log is empty now; the next read chooses a folder again and brings nothing.
    boards[0] = std::make_shared<SimDetectorBoard>(readers->detectors[0]);
    readers->docks[0]->tag()->setFirmware(boards[0]);
    Read(true);
    EXPECT_EQ(Session()->Procedures().logResult, 1);
    EXPECT_EQ(LogSize(), 0);
    EXPECT_TRUE(Page()->IsSaving());
    EXPECT_TRUE(FilePath().isEmpty()) << FilePath().toStdString();
    EXPECT_EQ(QDir(saveDir.path()).entryList(QDir::Files).size(), 1);
}
