// The live-measurement page against a simulated dock: polling fills the session's samples,
// the table and the fourteen curves; the CSV file is written with one header and read back;
// a cancelled folder dialog writes no file; the group stop ends polling.

#include "tests/workbench/PagesTestSupport.h"

#include "chart/Graph.h"
#include "framework/core/CodePage.h"
#include "link/CommandCatalogue.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/LivePage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

#include <cstdlib>
#include <vector>
#include <ctime>

using namespace pagestest;

namespace {

// The pages of the reader that are disabled.
QStringList DisabledPages(CMirvaneMainDlg& window, int reader)
{
    QStringList names;
    for (CMirvaneBaseDlg* p : window.Reader(reader).Pages()) {
        if (!p->isEnabled())
            names << p->metaObject()->className();
    }
    return names;
}

// The live table's columns share its client width: (client width − 50) ÷ 15 each after the
// 40-pixel first, every caption and value whole within it. A column its texts make wider than
// its share takes the room from those that have more than their texts need, so that all of them
// together stay as wide as the share makes them and the last one ends inside the grid.
void ExpectColumnsShareTheWidth(CGridCtrl& table)
{
    const int client = table.GetClientRect().Width();
    const int share = (client - 50) / 15;
    ASSERT_EQ(table.GetColumnCount(-1), 16);
    EXPECT_EQ(table.GetColumnWidth(0), 40);
    int total = 0;
    bool sharesHoldTheTexts = true;
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        total += table.GetColumnWidth(c);
        EXPECT_GE(table.GetColumnWidth(c), table.NeededColumnWidth(c));
        sharesHoldTheTexts = sharesHoldTheTexts && (c == 0 || table.NeededColumnWidth(c) <= share);
    }
    EXPECT_LE(total, client);
    EXPECT_GE(total, 40 + 15 * share - 15);
    if (sharesHoldTheTexts) {
        for (int c = 1; c < 16; ++c)
            EXPECT_EQ(table.GetColumnWidth(c), share) << c;
    }
}

class LivePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [this](QWidget*, const QString&, const QString&, QString& chosen) {
            ++folderAsked;
            if (!chooseFolder)
                return false;
            chosen = otherFolder.isEmpty() ? saveDir.path() : otherFolder;
            return true;
        };
        SetAppDialogHooks(hooks);
        readers = std::make_unique<SimulatedReaders>(1);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        // The end of the first reads shows the first tab again: the tests show the live page
        // after it.
        ASSERT_TRUE(FirstReadsOver(*window));
        page = dynamic_cast<CMVGraphDlg*>(window->Reader(0).Page(MVP_GRAPH));
        ASSERT_NE(page, nullptr);
        session = window->Reader(0).pDevice;
    }

    int Samples()
    {
        auto lock = session->LockState();
        return int(session->State().samples.size());
    }

    void PollFor(int samples)
    {
        Control<QLineEdit>(page, 1273)->setText(QStringLiteral("0"));
        Control<QPushButton>(page, 1271)->click();
        ASSERT_TRUE(WaitUntil([&]() { return Samples() >= samples; }));
        page->StopPolling();
        ASSERT_TRUE(WaitUntil([&]() { return !page->IsPolling() && session->Procedures().polling.load() == 0; }));
        ASSERT_TRUE(WaitForRest(*window));
    }

    // The live page as its tab shows it.
    void ShowAsItsTab()
    {
        ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_GRAPH, false));
        PumpPendingEvents(50, false);
    }

    // The live page as its tab shows it, with its table shown, once the session is idle.
    void ShowTheTable()
    {
        ShowAsItsTab();
        Control<QRadioButton>(page, 1282)->click();
        PumpPendingEvents(50, false);
        ASSERT_TRUE(page->Table()->isVisible());
        ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    }

    // n GetData results handed to the page one after another, as the main window delivers
    // the results queued between two frames; the next poll waits on the page's timer.
    void DeliverSamples(int n)
    {
        Control<QLineEdit>(page, 1273)->setText(QStringLiteral("1000"));
        session->Procedures().polling.store(1);
        for (int i = 0; i < n; ++i) {
            {
                auto lock = session->LockState();
                SENSORS_DATA& sample = session->State().latestSample;
                ++delivered;
                sample.time = CDateTime(int64_t(1767225600 + 10 * delivered));
                sample.wire.setU16(SENSORS_DATA::O2, uint16_t(200 + 7 * (delivered % 5)));
                sample.wire.setU16(SENSORS_DATA::Co, uint16_t(3 * delivered));
                sample.wire.setU16(SENSORS_DATA::Battery, uint16_t(390 - delivered));
                sample.wire.setU16(SENSORS_DATA::Temperature, uint16_t(2000 + 25 * delivered));
            }
            CNFC_Command command;
            command.code = NfcCmd::GetData;
            command.result = 1;
            page->OnCommandDone(&command);
        }
    }
    // Ends what DeliverSamples started.
    void EndDelivery()
    {
        page->StopPolling();
        session->Procedures().polling.store(0);
    }

    int delivered = 0;
    TemporaryDataFolder folder;
    QTemporaryDir saveDir;
    bool chooseFolder = true;
    QString otherFolder;   // chosen in place of saveDir when set
    int folderAsked = 0;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVGraphDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

TEST_F(LivePageTest, PollingFillsTheTableTheCurvesAndTheFile)
{
    PollFor(3);
    const int samples = Samples();
    ASSERT_GE(samples, 3);
    EXPECT_EQ(Control<QPushButton>(page, 1271)->text(), LoadStr(207));
    EXPECT_EQ(page->Table()->GetRowCount(), samples);
    EXPECT_EQ(page->Table()->GetColumnCount(-1), 16);
    ASSERT_EQ(page->Chart()->m_curves.size(), size_t(CMVGraphDlg::CurveCount));
    for (const CCurve& curve : page->Chart()->m_curves)
        EXPECT_EQ(int(curve.m_Points.size()), samples);
    // The first point's x is the sample's time in seconds since 1970.
    SENSORS_DATA first;
    {
        auto lock = session->LockState();
        first = session->State().samples.first();
    }
    EXPECT_DOUBLE_EQ(page->Chart()->m_curves[0].m_Points[0].x, double(first.time.GetTime()));
    QString text;
    int data = 0;
    page->Table()->GetCellText(1, 0, text, data);
    EXPECT_EQ(text, first.time.Format(QStringLiteral("%H:%M:%S")));
    EXPECT_FALSE(Control<QLineEdit>(page, 1285)->text().isEmpty());
    EXPECT_FALSE(Control<QLineEdit>(page, 1286)->text().isEmpty());

    // One file: a header and one row per sample, in code page 1251.
    const QStringList files = QDir(saveDir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("1001_")));
    QFile file(saveDir.path() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = DecodeCp1251(file.readAll());
    QStringList lines = content.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), samples + 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Time;")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(";Temp °C")));
    EXPECT_EQ(lines[0].split(QLatin1Char(';')).size(), 28);
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].split(QLatin1Char(';')).size(), 28) << lines[i].toStdString();
    EXPECT_TRUE(lines[1].startsWith(first.time.FormatYmdHms()));

    // Polling again into the same file (same start minute or not) never repeats the header.
    const QStringList before = QDir(saveDir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    int headers = 0;
    for (const QString& name : before) {
        QFile f(saveDir.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        headers += int(DecodeCp1251(f.readAll()).count(QStringLiteral("Time;")));
    }
    EXPECT_EQ(headers, before.size());
}

// The file's factor columns hold the settings block's factors as the detector has them: each
// ppm-to-mg column its gas's factor (CH4's the block's third one, never the vol-to-LEL factor)
// and the E-Chem column the O2 slot's flag.
TEST_F(LivePageTest, TheFilesFactorColumnsHoldTheDetectorsFactors)
{
    const SimSettings settings = readers->detectors[0]->state().settings;
    ASSERT_NE(settings.coefVolToLel, settings.coefChemPpmToMg);
    PollFor(1);
    const QStringList files = QDir(saveDir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(saveDir.path() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = DecodeCp1251(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    const QStringList header = lines[0].split(QLatin1Char(';'));
    const QStringList row = lines[1].split(QLatin1Char(';'));
    ASSERT_EQ(row.size(), header.size());
    const struct {
        QString column;
        unsigned value;
    } cases[] = {
        {session->GetGasName(2) + QStringLiteral(" - CoeffppmToMg"), settings.coefH2SppmToMg},
        {session->GetGasName(1) + QStringLiteral("-CoeffppmtoMg"), settings.coefCOppmToMg},
        {session->GetGasName(4) + QStringLiteral("-CoeffppmToMg"), settings.coefChemPpmToMg},
        {session->GetGasName(8) + QStringLiteral("-EChemFlag"), settings.o2Chem},
    };
    for (const auto& c : cases) {
        const qsizetype at = header.indexOf(c.column);
        ASSERT_GE(at, 0) << c.column.toStdString() << " in " << lines[0].toStdString();
        EXPECT_EQ(row[at], QString::number(c.value)) << c.column.toStdString();
    }
}

// The table takes the whole place of the chart and its curve list, at the design size and on a
// large screen: no band is left where the hidden list was.
TEST_F(LivePageTest, TheTableTakesThePlaceOfTheChartAndTheCurveList)
{
    ShowAsItsTab();
    auto rect = [&](QWidget* w) {
        page->layout()->activate();
        return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
    };
    for (const QSize size : {window->size(), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        Control<QRadioButton>(page, 1281)->click();
        PumpPendingEvents(20, false);
        const QRect chartAndList = rect(page->Chart()).united(rect(GetDlgItem(page, 1274)));
        Control<QRadioButton>(page, 1282)->click();
        PumpPendingEvents(20, false);
        ASSERT_TRUE(page->Table()->isVisible());
        EXPECT_EQ(rect(page->Table()), chartAndList);
    }
}

TEST_F(LivePageTest, EveryPageIsEnabledAgainWhenPollingIsStoppedOrACalibrationEndsIt)
{
    Control<QLineEdit>(page, 1273)->setText(QStringLiteral("0"));
    auto startPolling = [&]() {
        const int before = Samples();
        Control<QPushButton>(page, 1271)->click();
        ASSERT_TRUE(WaitUntil([&]() { return Samples() > before; }));
        // Polling disabled every other page of the reader.
        EXPECT_TRUE(page->isEnabled());
        EXPECT_EQ(DisabledPages(*window, 0).size(), MVP_COUNT - 1) << DisabledPages(*window, 0).join(' ').toStdString();
    };

    startPolling();
    Control<QPushButton>(page, 1271)->click();   // "Стоп"
    ASSERT_TRUE(WaitUntil([&]() { return DisabledPages(*window, 0).isEmpty(); }))
        << DisabledPages(*window, 0).join(' ').toStdString();
    EXPECT_FALSE(session->IsPolling());

    // A calibration started while polling ends it; when the calibration is over, nothing of
    // the reader stays disabled.
    startPolling();
    CALIBRATION_PARAMS& params = session->CalibrationParams();
    params = CALIBRATION_PARAMS{};
    params.zeroMode = 1;   // no channel chosen: the calibration ends after its preparation
    ASSERT_TRUE(session->StartCalibration(session->GetDetector()));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_FALSE(session->IsPolling());
    EXPECT_TRUE(DisabledPages(*window, 0).isEmpty()) << DisabledPages(*window, 0).join(' ').toStdString();
    EXPECT_EQ(Control<QPushButton>(page, 1271)->text(), LoadStr(207));
}

TEST_F(LivePageTest, TheTableFilledWhileHiddenShowsColumnsOfItsRealWidth)
{
    window->resize(1600, 1000);
    window->ShowPage(MVP_GRAPH, false);
    PumpPendingEvents(50, false);
    ASSERT_TRUE(page->isVisible());
    PollFor(2);   // the chart is shown: the table takes its rows while hidden
    window->ShowPage(MVP_GRAPH, false);
    PumpPendingEvents(50, false);
    ASSERT_FALSE(page->Table()->isVisible());
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(Control<QRadioButton>(page, 1282)->isVisible());
    Control<QRadioButton>(page, 1282)->click();
    ASSERT_TRUE(Control<QRadioButton>(page, 1282)->isChecked());
    PumpPendingEvents(50, false);
    CGridCtrl& table = *page->Table();
    ASSERT_TRUE(table.isVisible());
    EXPECT_GT((table.GetClientRect().Width() - 50) / 15, 40);
    ExpectColumnsShareTheWidth(table);
    EXPECT_GE(table.height(), table.GetHeaderHeight() + 3 * table.GetRowHeight());
}

// A hidden table takes only the rows of the samples; shown again, it is set up from what the
// session knows now (here a CO sensor type read while it was hidden renames its columns).
TEST_F(LivePageTest, AHiddenTableIsSetUpAgainWhenShown)
{
    ShowAsItsTab();
    ASSERT_TRUE(page->isVisible());
    auto* tableRadio = Control<QRadioButton>(page, 1282);
    auto* chartRadio = Control<QRadioButton>(page, 1281);
    tableRadio->click();
    PumpPendingEvents(50, false);
    ASSERT_TRUE(page->Table()->isVisible());
    chartRadio->click();
    PumpPendingEvents(50, false);
    ASSERT_FALSE(page->Table()->isVisible());
    auto caption = [this](int column) {
        QString text;
        UINT format = 0;
        page->Table()->GetColumnHeader(column, 0, text, format);
        return text;
    };
    const QString before = caption(4);
    ASSERT_EQ(before, session->GetGasName(1));

    Control<QLineEdit>(page, 1273)->setText(QStringLiteral("0"));
    Control<QPushButton>(page, 1271)->click();
    ASSERT_TRUE(WaitUntil([&]() { return Samples() >= 1; }));
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 3);
    }
    const int seen = Samples();
    ASSERT_TRUE(WaitUntil([&]() { return Samples() >= seen + 2; }));
    page->StopPolling();
    ASSERT_TRUE(WaitUntil([&]() { return !page->IsPolling() && session->Procedures().polling.load() == 0; }));
    ASSERT_TRUE(WaitForRest(*window));
    const QString after = session->GetGasName(1);
    ASSERT_NE(after, before);
    EXPECT_EQ(page->Table()->GetRowCount(), Samples());

    window->ShowPage(MVP_GRAPH, false);
    PumpPendingEvents(50, false);
    ASSERT_TRUE(page->isVisible());
    ASSERT_FALSE(page->Table()->isVisible());
    tableRadio->click();
    PumpPendingEvents(50, false);
    ASSERT_TRUE(page->Table()->isVisible());
    EXPECT_EQ(caption(4), after);
    EXPECT_EQ(caption(9), after + QStringLiteral("-ADC"));
    CGridCtrl& table = *page->Table();
    EXPECT_EQ(table.GetRowCount(), Samples());
    ExpectColumnsShareTheWidth(table);
}

TEST_F(LivePageTest, RowsThatCouldNotBeWrittenGoIntoTheirOwnFileOnly)
{
    PollFor(1);
    ASSERT_GE(Samples(), 1);
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // The file's name is taken by a folder for a while: its rows wait for it.
    const QString path = other.filePath(QStringLiteral("away.csv"));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(page->WriteCsv(path));
    EXPECT_FALSE(page->WriteCsv(path));
    EXPECT_EQ(page->UnwrittenRows().KeptRows(), 2);
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(page->WriteCsv(path));
    ASSERT_TRUE(page->WriteCsv(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = DecodeCp1251(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    // The header, the two rows kept from the failed writes, and one row per write since.
    ASSERT_EQ(lines.size(), 1 + 2 + 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Time;")));
    EXPECT_EQ(lines.count(lines[0]), 1);   // one header

    // Rows kept for a file never go into another one: they are dropped with one log line.
    const QString blocked = other.filePath(QStringLiteral("blocked.csv"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(page->WriteCsv(blocked));
    EXPECT_FALSE(page->WriteCsv(blocked));
    EXPECT_FALSE(page->WriteCsv(blocked));
    const QString later = other.filePath(QStringLiteral("later.csv"));
    ASSERT_TRUE(page->WriteCsv(later));
    QFile laterFile(later);
    ASSERT_TRUE(laterFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(DecodeCp1251(laterFile.readAll()).count(QStringLiteral("\r\n")), 2);   // header and its row
    EXPECT_EQ(page->UnwrittenRows().KeptRows(), 0);
    PumpPendingEvents(50, false);
    const QString log = window->Reader(0).logPane->m_edit->toPlainText();
    EXPECT_EQ(log.count(CsvRowKeeper::LostRowsText(3)), 1) << log.toStdString();
}

TEST_F(LivePageTest, ANewPollingOrFolderDropsTheKeptRows)
{
    PollFor(1);
    QTemporaryDir other;
    const QString blocked = other.filePath(QStringLiteral("blocked.csv"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(page->WriteCsv(blocked));
    ASSERT_EQ(page->UnwrittenRows().KeptRows(), 1);

    // The same folder chosen again keeps them; another folder drops them.
    page->ChooseSaveFolder(false);
    EXPECT_EQ(page->UnwrittenRows().KeptRows(), 1);
    otherFolder = other.path();
    page->ChooseSaveFolder(false);
    EXPECT_EQ(page->UnwrittenRows().KeptRows(), 0);

    // A new polling starts a new file, even within the same minute (same file name).
    EXPECT_FALSE(page->WriteCsv(blocked));
    EXPECT_FALSE(page->WriteCsv(blocked));
    ASSERT_EQ(page->UnwrittenRows().KeptRows(), 2);
    Control<QLineEdit>(page, 1273)->setText(QStringLiteral("0"));
    page->StartPolling();
    EXPECT_EQ(page->UnwrittenRows().KeptRows(), 0);
    page->StopPolling();
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().polling.load() == 0 && !session->IsBusy(); }));
    PumpPendingEvents(50, false);
    const QString log = window->Reader(0).logPane->m_edit->toPlainText();
    EXPECT_EQ(log.count(CsvRowKeeper::LostRowsText(1)), 1) << log.toStdString();
    EXPECT_EQ(log.count(CsvRowKeeper::LostRowsText(2)), 1) << log.toStdString();
}

TEST_F(LivePageTest, ACancelledFolderDialogWritesNoFileAndClearKeepsPolling)
{
    chooseFolder = false;
    Control<QLineEdit>(page, 1273)->setText(QStringLiteral("abc"));   // reads as 0
    Control<QPushButton>(page, 1271)->click();
    EXPECT_EQ(folderAsked, 1);
    EXPECT_TRUE(Control<QLineEdit>(page, 1394)->text().isEmpty());
    ASSERT_TRUE(WaitUntil([&]() { return Samples() >= 2; }));
    page->OnClear();
    EXPECT_TRUE(page->Chart()->m_curves.empty());
    ASSERT_TRUE(WaitUntil([&]() { return Samples() >= 1 && !page->Chart()->m_curves.empty(); }));
    page->StopPolling();
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().polling.load() == 0 && !session->IsBusy(); }));
    EXPECT_TRUE(QDir(saveDir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
}

// The table view at the page's size on a 1580 x 980 window: the "#" column is 40 pixels and the
// fifteen others share the grid's real width less 50, also when the window was resized while
// the chart was shown.
TEST_F(LivePageTest, TableColumnsShareTheGridsRealWidth)
{
    window->resize(1580, 980);
    PollFor(2);
    ShowAsItsTab();
    ASSERT_TRUE(page->isVisible());
    Control<QRadioButton>(page, 1282)->click();
    PumpPendingEvents(50, false);
    CGridCtrl* table = page->Table();
    ASSERT_TRUE(table->isVisible());
    auto check = [&]() {
        ASSERT_GT(table->GetClientRect().Width(), 15 * 40 + 50);
        for (int c = 1; c < 16; ++c)
            EXPECT_GE(table->GetColumnWidth(c, -1), 40) << c;
        ExpectColumnsShareTheWidth(*table);
    };
    check();
    // Back to the chart and again to the table after a resize while it was hidden.
    Control<QRadioButton>(page, 1281)->click();
    window->resize(1600, 1000);
    PumpPendingEvents(50, false);
    Control<QRadioButton>(page, 1282)->click();
    PumpPendingEvents(50, false);
    check();
}

// Samples that arrive while the page is hidden cost no recalculation of its chart; the chart
// catches up when it is painted on the shown page, with limits that hold every sample.
TEST_F(LivePageTest, AHiddenChartIsRecalculatedWhenShown)
{
    ASSERT_FALSE(page->isVisible());
    PollFor(3);
    CGraph* chart = page->Chart();
    ASSERT_FALSE(chart->m_curves.empty());
    EXPECT_TRUE(chart->m_bRecalcOnPaint);

    window->ReaderList().FocusDataRowCell(0);
    window->RebuildTabs(&window->ReaderList());
    window->ShowPage(MVP_GRAPH, false);
    ASSERT_TRUE(chart->isVisible());
    chart->grab();
    EXPECT_FALSE(chart->m_bRecalcOnPaint);
    const CCurve& curve = chart->m_curves[0];
    ASSERT_TRUE(curve.m_bVisible);
    ASSERT_FALSE(curve.m_Points.empty());
    for (const CURVE_POINT& point : curve.m_Points) {
        EXPECT_GE(point.x, curve.m_Limits.x0);
        EXPECT_LE(point.x, curve.m_Limits.x0 + curve.m_Limits.dx);
    }
}

// A shown chart takes the samples that come between two frames without recalculating at each:
// it recalculates once when painted, into the picture a recalculation after every sample gives.
TEST_F(LivePageTest, AShownChartRecalculatesOncePerPaintIntoTheSamePicture)
{
    ShowAsItsTab();
    CGraph* chart = page->Chart();
    ASSERT_TRUE(chart->isVisible());
    ASSERT_TRUE(WaitForRest(*window));
    int recalcs = 0;
    // The counter lives on this stack and the chart outlives it (it notifies when it goes):
    // the connection ends with the test's own receiver.
    QObject counting;
    QObject::connect(chart, &CGraph::notified, &counting, [&](int code, void*, void*) { recalcs += code == GN_LIMITSCHANGED ? 1 : 0; });
    DeliverSamples(6);
    EXPECT_EQ(recalcs, 0);
    const QImage painted = chart->grab().toImage();
    EXPECT_EQ(recalcs, 1);
    DeliverSamples(3);
    const QImage paintedAgain = chart->grab().toImage();
    EXPECT_EQ(recalcs, 2);
    EndDelivery();
    ASSERT_EQ(chart->m_curves.size(), size_t(CMVGraphDlg::CurveCount));
    EXPECT_EQ(chart->m_curves[0].m_Points.size(), 9u);

    chart->Recalc();
    const QImage recalculated = chart->grab().toImage();
    EXPECT_EQ(paintedAgain, recalculated);
    EXPECT_NE(painted, recalculated);   // the later samples are drawn
    // The exported pictures catch up with samples not painted yet.
    DeliverSamples(1);
    EndDelivery();
    const QImage exported = chart->RenderImage();
    chart->Recalc();
    EXPECT_EQ(exported, chart->RenderImage());
}

// Every reader may poll without a pause: a shown chart is not repainted at each sample, but at
// its next frame, once for all the samples that came meanwhile.
TEST_F(LivePageTest, AShownChartIsRepaintedAtItsNextFrameNotAtEachSample)
{
    ShowAsItsTab();
    CGraph* chart = page->Chart();
    ASSERT_TRUE(chart->isVisible());
    ASSERT_TRUE(WaitForRest(*window));
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    chart->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i) {
        DeliverSamples(1);
        // What the event loop hands out next, timers aside: a paint asked for by the sample.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(chart->m_bRecalcOnPaint);
    ASSERT_TRUE(WaitUntil([&]() { return counter.paints > 0; }));
    chart->removeEventFilter(&counter);
    EXPECT_FALSE(chart->m_bRecalcOnPaint);
    EndDelivery();
}

// A chart that catches up with samples on its first paint after showing is painted once. On a
// loaded machine the window's layout may settle only after that paint and repaint the chart
// with it: the show is tried again (new samples, the tab left and shown anew) a few times,
// and one of them must paint once; a catch-up that asks for a second paint never does.
TEST_F(LivePageTest, AChartCatchingUpWhenShownIsPaintedOnce)
{
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    CGraph* chart = page->Chart();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    std::vector<int> paints;
    for (int attempt = 0; attempt < 4 && (paints.empty() || paints.back() != 1); ++attempt) {
        if (attempt > 0) {
            window->ShowPage(MVP_MAIN, false);
            PumpEventsFor(100, false);
            ASSERT_FALSE(chart->isVisible());
        }
        DeliverSamples(4);
        EndDelivery();
        ASSERT_TRUE(chart->m_bRecalcOnPaint);
        PaintCounter counter;
        chart->installEventFilter(&counter);
        ShowAsItsTab();
        PumpPendingEvents(100, false);
        chart->removeEventFilter(&counter);
        ASSERT_TRUE(chart->isVisible());
        EXPECT_FALSE(chart->m_bRecalcOnPaint);
        paints.push_back(counter.paints);
    }
    EXPECT_EQ(paints.back(), 1) << "paints of each show: " << ::testing::PrintToString(paints);
}

// The shown table takes new samples as rows: the cell the technician chose and the scroll
// position stay; captions that change meanwhile (a sensor type read) still reach it.
TEST_F(LivePageTest, AShownTableKeepsFocusAndScrollAndTakesChangedColumns)
{
    CGridCtrl& table = *page->Table();
    ASSERT_NO_FATAL_FAILURE(ShowTheTable());
    DeliverSamples(60);
    PumpPendingEvents(50, false);
    ASSERT_EQ(table.GetRowCount(), 60);
    table.FocusDataRowCell(40);
    table.ScrollTo(0, 20 * table.GetRowHeight());
    PumpPendingEvents(50, false);
    const POINT scroll = table.GetScrollOffset();
    ASSERT_GT(scroll.y, 0);
    const QList<int> widths = [&]() {
        QList<int> w;
        for (int c = 0; c < table.GetColumnCount(-1); ++c)
            w << table.GetColumnWidth(c);
        return w;
    }();

    DeliverSamples(5);
    PumpPendingEvents(50, false);
    EXPECT_EQ(table.GetRowCount(), 65);
    EXPECT_EQ(table.FocusDataRow(), 40);
    EXPECT_EQ(table.GetScrollOffset().x, scroll.x);
    EXPECT_EQ(table.GetScrollOffset().y, scroll.y);
    QString text;
    int data = 0;
    table.GetCellText(0, 64, text, data);
    EXPECT_EQ(text, QStringLiteral("65"));
    table.GetCellText(1, 64, text, data);
    EXPECT_EQ(text, CDateTime(int64_t(1767225600 + 10 * delivered)).Format(QStringLiteral("%H:%M:%S")));
    for (int c = 0; c < table.GetColumnCount(-1); ++c)
        EXPECT_EQ(table.GetColumnWidth(c), std::max(widths[c], table.NeededColumnWidth(c))) << c;

    auto caption = [&](int column) {
        QString captionText;
        UINT format = 0;
        table.GetColumnHeader(column, 0, captionText, format);
        return captionText;
    };
    const QString before = caption(4);
    {
        auto lock = session->LockState();
        session->State().coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypes + 1, 3);
    }
    ASSERT_NE(session->GetGasName(1), before);
    DeliverSamples(1);
    EndDelivery();
    PumpPendingEvents(50, false);
    EXPECT_EQ(caption(4), session->GetGasName(1));
    EXPECT_EQ(caption(9), session->GetGasName(1) + QStringLiteral("-ADC"));
    EXPECT_EQ(table.GetRowCount(), 66);
}

TEST_F(LivePageTest, ReadOnceAddsOneSample)
{
    chooseFolder = false;
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    Control<QPushButton>(page, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return Samples() == 1 && session->Procedures().polling.load() == 0; }));
    Control<QPushButton>(page, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return Samples() == 2 && session->Procedures().polling.load() == 0; }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(Samples(), 2);
    EXPECT_EQ(page->Chart()->m_curves[0].m_Points.size(), 2u);
    EXPECT_FALSE(page->IsPollTimerActive());
}

TEST_F(LivePageTest, PollCannotBePressedDuringASingleRead)
{
    chooseFolder = false;
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    auto* poll = Control<QPushButton>(page, 1271);
    Control<QPushButton>(page, 1267)->click();
    const int asked = folderAsked;
    EXPECT_FALSE(poll->isEnabled());
    poll->click();   // neither a folder dialog nor a polling that never starts
    EXPECT_EQ(folderAsked, asked);
    ASSERT_TRUE(WaitUntil([&]() { return Samples() == 1 && session->Procedures().polling.load() == 0; }));
    EXPECT_TRUE(poll->isEnabled());
    EXPECT_EQ(poll->text(), LoadStr(207));
}

// The extended poll's command goes to the optical sensor in code page 1251, as the terminal
// page's does, and is refused alike when a character has no byte there: each button that would
// send it says which characters, as the terminal page does, asks for no folder and sends
// nothing; a command the detector can take goes out in its bytes. The session refuses such a
// text too when it comes past the page, and says so in the reader's log.
TEST_F(LivePageTest, ACommandWithCharactersTheDetectorHasNoByteForIsRefusedNamingThem)
{
    const QString typed = QStringLiteral("😀中文€ǅ Ж");
    const QString refusal = QStringLiteral("Команда не отправлена: в кодовой странице прибора нет символов "
                                           "\"😀\", \"中\", \"文\", \"ǅ\"");
    chooseFolder = false;
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusy(); }));
    auto terminalCommands = [&]() {
        return readers->CountReceived(0, NfcCmd::SendMIPEXCommand) + readers->CountReceived(0, NfcCmd::SendUARTCommand) +
               readers->CountReceived(0, NfcCmd::SendSPICommand);
    };
    Control<QCheckBox>(page, 1032)->click();
    ASSERT_TRUE(Control<QCheckBox>(page, 1032)->isChecked());
    Control<QLineEdit>(page, 1270)->setText(typed);
    for (const int button : {1267, 1195, 1271, 1276}) {
        SCOPED_TRACE(button);
        folder.asked.clear();
        const int polls = readers->CountReceived(0, NfcCmd::GetData);
        const int commands = terminalCommands();
        const int asked = folderAsked;
        Control<QPushButton>(page, button)->click();
        ASSERT_EQ(folder.asked.size(), 1);
        EXPECT_EQ(folder.asked[0], refusal);
        EXPECT_EQ(folderAsked, asked);
        EXPECT_FALSE(page->IsPolling());
        ASSERT_TRUE(WaitForRest(*window));
        EXPECT_EQ(readers->CountReceived(0, NfcCmd::GetData), polls);
        EXPECT_EQ(terminalCommands(), commands);
        EXPECT_EQ(Samples(), 0);
    }

    // Past the page, the session refuses it and its log says why in red; the poll's GetData
    // still goes.
    QPlainTextEdit* pane = window->Reader(0).logPane->m_edit;
    const int commands = terminalCommands();
    const int polls = readers->CountReceived(0, NfcCmd::GetData);
    session->Poll(session->GetDetector(), true, typed);
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::GetData) > polls; }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(terminalCommands(), commands);
    ASSERT_TRUE(WaitUntil([&]() {
        window->Reader(0).logPane->FlushLines();
        return RedRunsOf(pane).join('\n').contains(refusal);
    })) << pane->toPlainText().toStdString();

    // What code page 1251 holds is sent in its bytes.
    folder.asked.clear();
    Control<QLineEdit>(page, 1270)->setText(QStringLiteral("€ Ж"));
    Control<QPushButton>(page, 1267)->click();
    ASSERT_TRUE(WaitUntil([&]() { return terminalCommands() > commands && session->Procedures().polling.load() == 0; }));
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_TRUE(folder.asked.isEmpty()) << folder.asked.join('|').toStdString();
    const std::vector<uint8_t> data = LastData(*readers, 0, NfcCmd::SendMIPEXCommand);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1, data.begin() + 4), (std::vector<uint8_t>{0x88, 0x20, 0xC6}));
}

TEST(LivePageCsv, TheHeaderNamesEveryColumnAsWritten)
{
    const QString header = CMVGraphDlg::CsvHeader(QStringLiteral("H2S"), QStringLiteral("CO"), QStringLiteral("O2"),
                                                  QStringLiteral("CH4"));
    EXPECT_EQ(header,
              QStringLiteral("Time;H2S- ADC;H2S - mV;H2S;H2S - Unit;H2S - AlarmState;H2S - CoeffppmToMg;CO-ADC;CO-mV;CO;"
                             "CO-Unit;CO-AlarmState;CO-CoeffppmtoMg;O2-ADC;O2-mV;O2;O2-Unit;O2-AlarmState;O2-EChemFlag;"
                             "CH4;CH4-Unit;CH4-AlarmState;CH4-CoeffppmToMg;CH4-F;Battery (V);Pressure;CPU Temp;"
                             "Temp °C\r\n"));
}

TEST(LivePageCurves, ValuesFollowTheChannelRules)
{
    SENSORS_DATA s;
    s.wire.setU16(SENSORS_DATA::Co, 125);
    s.wire.setU16(SENSORS_DATA::Ch4FirstUnit, 250);
    s.wire.setU32(SENSORS_DATA::Ch4, 5000);
    s.wire.setU16(SENSORS_DATA::Adc + 2, 4095);
    EXPECT_DOUBLE_EQ(CMVGraphDlg::CurveValue(1, s, 2, 0), 12.5);
    EXPECT_DOUBLE_EQ(CMVGraphDlg::CurveValue(1, s, 3, 0), 125.0);
    EXPECT_DOUBLE_EQ(CMVGraphDlg::CurveValue(3, s, 2, 0), 2.5);
    EXPECT_DOUBLE_EQ(CMVGraphDlg::CurveValue(3, s, 2, 1), 50.0);
    EXPECT_DOUBLE_EQ(CMVGraphDlg::CurveValue(8, s, 2, 0), 2500.0);
}

TEST(LivePageSummary, MeansCoverTheLastFiveSamples)
{
    std::vector<CCurve> curves(CMVGraphDlg::CurveCount);
    for (int c = 0; c < CMVGraphDlg::CurveCount; ++c) {
        curves[size_t(c)].m_strName = QStringLiteral("c%1").arg(c);
        for (int i = 1; i <= 7; ++i)
            curves[size_t(c)].m_Points.push_back(CURVE_POINT{double(i), double(i), CURVE_POINT_APPENDED});
    }
    QString averages, last;
    CMVGraphDlg::SummaryTexts(curves, 7, averages, last);
    EXPECT_TRUE(averages.startsWith(QStringLiteral("c0=5.00   c1=5.00")));
    EXPECT_FALSE(averages.contains(QStringLiteral("c6=")));
    EXPECT_FALSE(averages.contains(QStringLiteral("c13=")));
    EXPECT_TRUE(last.contains(QStringLiteral("c12=7.00")));
}

}  // namespace

namespace {

// "Получить для всех" and "Опрос у всех" ask for the folder once, and both readers write
// their file into it.
TEST(LivePageGroup, ActionsForAllAskForTheFolderOnce)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const int button : {1195, 1276}) {
        SCOPED_TRACE(button);
        TemporaryDataFolder folder;
        QTemporaryDir chosen;
        int asked = 0;
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [&](QWidget*, const QString&, const QString&, QString& result) {
            ++asked;
            result = chosen.path();
            return true;
        };
        SetAppDialogHooks(hooks);
        SimulatedReaders readers(2);
        auto window = MakeWindow(readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
        auto* first = static_cast<CMVGraphDlg*>(window->Reader(0).Page(MVP_GRAPH));
        Control<QLineEdit>(first, 1273)->setText(QStringLiteral("1"));
        Control<QPushButton>(first, button)->click();
        auto files = [&]() { return QDir(chosen.path()).entryList({QStringLiteral("*.csv")}, QDir::Files); };
        ASSERT_TRUE(WaitUntil([&]() { return files().size() == 2; })) << files().join(' ').toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(files().filter(QRegularExpression(QStringLiteral("^100[12]_"))).size(), 2);
        if (button == 1276) {
            folder.answers.push_back(IDYES);   // "stop all?"
            Control<QPushButton>(first, 1271)->click();
        }
        for (int reader : {0, 1}) {
            CNFC_Device* session = window->Reader(reader).pDevice;
            ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().polling.load() == 0 && !session->IsBusy(); }));
        }
        PumpPendingEvents(50, false);
        EXPECT_EQ(asked, 1);
    }
}

// The group's page actions of polling, as the live-measurement page offers them.
TEST(LivePageGroup, PollingOnAllReadersAndOneStopForAll)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TemporaryDataFolder folder;
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
    SetAppDialogHooks(hooks);
    SimulatedReaders readers(2);
    auto window = MakeWindow(readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
    auto samples = [&](int reader) {
        CNFC_Device* session = window->Reader(reader).pDevice;
        auto lock = session->LockState();
        return int(session->State().samples.size());
    };
    auto* first = static_cast<CMVGraphDlg*>(window->Reader(0).Page(MVP_GRAPH));
    auto* second = static_cast<CMVGraphDlg*>(window->Reader(1).Page(MVP_GRAPH));
    Control<QLineEdit>(first, 1273)->setText(QStringLiteral("0"));
    Control<QLineEdit>(second, 1273)->setText(QStringLiteral("0"));
    Control<QPushButton>(first, 1276)->click();   // the folder dialog is cancelled: no file
    ASSERT_TRUE(WaitUntil([&]() { return samples(0) >= 2 && samples(1) >= 2; }));
    EXPECT_TRUE(first->IsPolling());
    EXPECT_TRUE(second->IsPolling());
    EXPECT_EQ(Control<QPushButton>(second, 1271)->text(), LoadStr(206));

    folder.answers.push_back(IDYES);   // "stop all?"
    Control<QPushButton>(first, 1271)->click();
    ASSERT_TRUE(WaitUntil([&]() {
        return window->Reader(0).pDevice->Procedures().polling.load() == 0 &&
               window->Reader(1).pDevice->Procedures().polling.load() == 0;
    }));
    ASSERT_TRUE(WaitUntil([&]() {
        return Control<QPushButton>(first, 1271)->text() == LoadStr(207) &&
               Control<QPushButton>(second, 1271)->text() == LoadStr(207);
    }));
    EXPECT_FALSE(first->IsPollTimerActive());
    EXPECT_FALSE(second->IsPollTimerActive());
    EXPECT_TRUE(first->PollStartTime().IsNull());
    // Every page of both readers is enabled again.
    for (int reader : {0, 1}) {
        EXPECT_TRUE(WaitUntil([&]() { return DisabledPages(*window, reader).isEmpty(); }))
            << reader << ": " << DisabledPages(*window, reader).join(' ').toStdString();
    }
}

}  // namespace

// The live table's columns share its width and show whole at the design size and at 1600
// pixels, also once the rows bring a vertical scroll bar; the last column reads "CPU Temp".
TEST_F(LivePageTest, TheTablesColumnsShareItsWidthAndShowWhole)
{
    CGridCtrl& table = *page->Table();
    ASSERT_NO_FATAL_FAILURE(ShowTheTable());
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ExpectColumnsShareTheWidth(table);
        QString caption;
        UINT format = 0;
        table.GetColumnHeader(15, 0, caption, format);
        EXPECT_EQ(caption, QStringLiteral("CPU Temp"));
    };
    DeliverSamples(3);
    PumpPendingEvents(50, false);
    check("design size, a few rows");
    DeliverSamples(80);
    EndDelivery();
    PumpPendingEvents(50, false);
    ASSERT_TRUE(table.verticalScrollBar()->isVisible());
    check("design size, a scroll bar's worth of rows");
    window->resize(1600, 1000);
    PumpPendingEvents(50, false);
    check("1600 pixels");
}
