// mirvane_screens FOLDER: a picture of every page of the first reader, with two simulated docks,
// manufacturer mode off and on, at the window's design size and at 1280×720, each taken after the
// page's reads have been answered. Writes FOLDER/<mode>-<size>-<page>-<class>.png; a page
// without a tab in a mode has no picture there. Then the pages in use, in manufacturer mode at
// the design size, over detectors in clean air: the live page after a few polls (chart and
// table), the log page after a download of the detector's own log (table and chart, and the CSV
// file it wrote as FOLDER/inuse-design-<page>-CMVLogDlg.csv) and the save page with a snapshot
// saved and opened, as FOLDER/inuse-design-<page>-<class>-<view>.png. Exits non-zero when a
// window or a page did not come to rest or a step did not end.

#include "ScreenTour.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/ui/FrameCacheStyle.h"
#include "sim/SimDetectorBoard.h"
#include "tests/support/TestScreens.h"
#include "workbench/base/MVPage.h"
#include "workbench/base/WorkbenchGrid.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/LogPage.h"
#include "workbench/pages/SavePage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Size {
    const char* name;
    QSize size;
};

constexpr int kPolls = 8;

using screentour::Control;

int Fail(const char* what)
{
    std::fprintf(stderr, "mirvane_screens: %s\n", what);
    return 1;
}

// The detectors as the program's own simulated docks have them: in clean air, each keeping its
// event log.
void BreatheAsTheProgramsDetectors(SimulatedReaders& readers)
{
    for (size_t i = 0; i < readers.docks.size(); ++i)
        readers.docks[i]->tag()->setFirmware(
            SimDetectorBoard::ProgramDetector(readers.detectors[i], uint32_t(readers.docks[i]->number())));
}

// The pages in use. The folder dialogs choose a temporary folder of their own and the name
// dialog types one name; the snapshot goes into the tour's temporary data folder.
int TourInUse(const QDir& folder)
{
    screentour::ScreenTour tour(true, QSize(), 2, BreatheAsTheProgramsDetectors, NoWaitTimings());
    if (!tour.Ready())
        return Fail("the in-use window did not come to rest");
    QTemporaryDir files;
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = [&](QWidget*, const QString&, const QString&, QString& chosen) {
        chosen = files.path();
        return true;
    };
    SetAppDialogHooks(hooks);
    AnswerNameDialogs([]() { return QStringLiteral("Склад 3"); });
    struct ResetChartHooks {
        ~ResetChartHooks() { SetChartDialogHooks({}); }
    } resetChartHooks;

    int failures = 0;
    auto shoot = [&](int page, const char* view) {
        PumpPendingEvents(100, false);
        auto* named = dynamic_cast<CMVPage*>(tour.Page(page));
        const QString file = QStringLiteral("inuse-design-%1-%2-%3.png")
                                 .arg(page, 2, 10, QLatin1Char('0'))
                                 .arg(named ? named->ClassName() : QStringLiteral("page"), QLatin1String(view));
        if (!tour.Window().grab().save(folder.filePath(file)))
            failures += Fail("cannot write an in-use picture");
    };
    // The chart's own table, a window of its own beside the main window.
    auto shootDataTable = [&](int page) {
        CCurveDataWnd* table = tour.OpenDataTable(page);
        auto* named = dynamic_cast<CMVPage*>(tour.Page(page));
        const QString file = QStringLiteral("inuse-design-%1-%2-data.png")
                                 .arg(page, 2, 10, QLatin1Char('0'))
                                 .arg(named ? named->ClassName() : QStringLiteral("page"));
        if (!table || !table->grab().save(folder.filePath(file)))
            failures += Fail("cannot show or write the chart's own table");
        if (table)
            table->OnCancel();
    };
    // The live page: a poll a second, stopped after a few samples; the chart, the table, and
    // the chart's own table of the first curve.
    if (tour.Poll(kPolls, QStringLiteral("1"))) {
        auto* live = static_cast<CMVGraphDlg*>(tour.Page(MVP_GRAPH));
        Control<QRadioButton>(live, 1281)->click();
        shoot(MVP_GRAPH, "chart");
        Control<QRadioButton>(live, 1282)->click();
        shoot(MVP_GRAPH, "table");
        Control<QRadioButton>(live, 1281)->click();
        shootDataTable(MVP_GRAPH);
    } else {
        failures += Fail("polling did not bring its samples or did not end");
    }

    // The log page: the whole log, oldest first.
    if (tour.DownloadLog()) {
        CMirvaneBaseDlg* log = tour.Page(MVP_LOG);
        Control<QRadioButton>(log, 1280)->click();
        shoot(MVP_LOG, "table");
        Control<QRadioButton>(log, 1281)->click();
        shoot(MVP_LOG, "chart");
        shootDataTable(MVP_LOG);
        Control<QRadioButton>(log, 1280)->click();
        // The file the page wrote, beside its pictures.
        const QString written = Control<QLineEdit>(log, 1394)->text();
        const QString copy = folder.filePath(QStringLiteral("inuse-design-%1-CMVLogDlg.csv").arg(MVP_LOG, 2, 10, QLatin1Char('0')));
        QFile::remove(copy);
        if (written.isEmpty() || !QFile::copy(written, copy))
            failures += Fail("the log page named no file it wrote");
    } else {
        failures += Fail("the log's download did not end");
    }

    // The save page: one snapshot of everything, saved and opened.
    if (tour.Show(MVP_SAVE)) {
        auto* save = static_cast<CMVSaveDlg*>(tour.Page(MVP_SAVE));
        save->SaveSnapshot(0);
        tour.Idle();
        save->OpenFocusedSnapshot();
        tour.Idle();
        if (!save->Snapshot().loaded)
            failures += Fail("the saved snapshot did not open");
        // A click on the gas ranges' row of the restore grid shows that part's text.
        auto* restore = Control<CGridCtrl>(save, 1240);
        for (int row = 0; restore && row < save->RestoreList().size(); ++row) {
            if (save->RestoreList()[row].id == RP_GAS_RANGE) {
                restore->FocusDataRowCell(row);
                save->onMessage(WM_GRID_CLICK, WPARAM(restore), 0);
            }
        }
        shoot(MVP_SAVE, "opened");
    } else {
        failures += Fail("the save page did not come to rest");
    }
    return failures;
}

}  // namespace

int main(int argc, char* argv[])
{
    testscreens::TestScreensArguments arguments(argc, argv);
    QApplication application(arguments.argc(), arguments.argv());
    testscreens::RemoveTestScreensFile();
    InstallApplicationStyle();   // as the program's start-up does
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirvane_screens FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "mirvane_screens: cannot make %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const bool manufacturer : {false, true}) {
        for (const Size& size : {Size{"design", QSize()}, Size{"1280x720", QSize(1280, 720)}}) {
            screentour::ScreenTour tour(manufacturer, size.size);
            if (!tour.Ready()) {
                std::fprintf(stderr, "mirvane_screens: the window did not come to rest\n");
                ++failures;
                continue;
            }
            for (int page = 0; page < MVP_COUNT; ++page) {
                if (tour.TabOf(page) < 0)
                    continue;
                if (!tour.Show(page)) {
                    std::fprintf(stderr, "mirvane_screens: page %d did not come to rest\n", page);
                    ++failures;
                }
                auto* named = dynamic_cast<CMVPage*>(tour.Page(page));
                const QString file = QStringLiteral("%1-%2-%3-%4.png")
                                         .arg(manufacturer ? "maker" : "user", size.name)
                                         .arg(page, 2, 10, QLatin1Char('0'))
                                         .arg(named ? named->ClassName() : QStringLiteral("page"));
                if (!tour.Window().grab().save(folder.filePath(file))) {
                    std::fprintf(stderr, "mirvane_screens: cannot write %s\n", qPrintable(file));
                    ++failures;
                }
            }
        }
    }
    failures += TourInUse(folder);
    return failures == 0 ? 0 : 1;
}
