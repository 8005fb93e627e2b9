#pragma once
// A tour of the workbench as a technician sees it: the main window over simulated docks, the
// first reader clicked, and each of its pages shown through its tab once the reads it posts on
// activation have been answered. The layout tests walk it, and so does mirvane_screens, which
// writes a picture of every page.
//
// Threads: user-interface thread only.

#include "WorkbenchTestSupport.h"

#include "chart/CurveTable.h"
#include "chart/Graph.h"
#include "framework/core/Profile.h"
#include "link/NfcDevice.h"
#include "framework/core/LanguageTable.h"
#include "sim/SimDetectorBoard.h"
#include "workbench/MirvaneApp.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/LogPage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSize>

#include <memory>

namespace screentour {

// Pumps until done() holds or the time is up.
inline bool Await(const std::function<bool()>& done, int ms = 20000)
{
    return PumpEventsFor(ms, false, done, 10);
}

constexpr uint32_t kLogFirstTime = 1767225600;   // 01.01.26 00:00:00
constexpr int kLogPages = 3;                      // 45 records

// The detectors as the program's own simulated docks have them: each behind a board in clean
// air; the first one's log holds a few pages of records.
inline void BreatheCleanAir(SimulatedReaders& readers)
{
    for (size_t i = 0; i < readers.docks.size(); ++i) {
        auto board = std::make_shared<SimDetectorBoard>(readers.detectors[i]);
        board->breatheCleanAir(uint32_t(readers.docks[i]->number()));
        if (i == 0)
            board->setLog(SimDetectorBoard::LogFirstPage + kLogPages - 1, kLogPages, kLogFirstTime);
        readers.docks[i]->tag()->setFirmware(board);
    }
}

// The language a run asks for: MIRVANE_TEST_LANGUAGE_FOLDER (the folder of the language files)
// and MIRVANE_TEST_LANGUAGE (a language id) load its tables as the program does at start-up.
// False when the run asks for none; a run that asks for a language whose file gives no table
// fails loudly rather than tour in Russian.
inline bool LoadRunLanguage()
{
    const QString folder = qEnvironmentVariable("MIRVANE_TEST_LANGUAGE_FOLDER");
    const LANGID id = LANGID(qEnvironmentVariableIntValue("MIRVANE_TEST_LANGUAGE"));
    if (folder.isEmpty() || id == 0)
        return false;
    CLanguageTable::SetLanguageFolder(folder);
    LoadLanguageTables(id);
    if (g_langPrimary.IsEmpty() && g_langFallback.IsEmpty())
        qFatal("no language file for %u in %s", unsigned(id), qPrintable(folder));
    return true;
}

inline bool HasCyrillic(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    }
    return false;
}

template <typename T>
T* Control(QWidget* page, int id)
{
    return qobject_cast<T*>(GetDlgItem(page, id));
}

class ScreenTour {
public:
    // clientSize: the window's client size; an empty size keeps the design size. prepare may
    // set the simulated detectors' state before the window opens. timings: the link's waits;
    // by default none but the reader's answer time-out, as nothing shown depends on them and
    // the log download walks the whole log area page by page.
    ScreenTour(bool manufacturer, QSize clientSize = {}, int docks = 2,
               const std::function<void(SimulatedReaders&)>& prepare = {},
               const DetectorTimings& timings = NoWaitTimings())
        : readers(docks)
    {
        // Before the window is made: its pages translate their captions as they are built.
        // The data folder of the tour before empties the tables when it goes.
        LoadRunLanguage();
        if (prepare)
            prepare(readers);
        WriteProfileInt(QStringLiteral("System"), QStringLiteral("Manufacturer"), manufacturer ? 1 : 0);
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = timings;
        window = std::make_unique<CMirvaneMainDlg>(options);
        if (!clientSize.isEmpty())
            window->resize(clientSize);
        window->show();
        m_ready = Await([&]() { return Settled(docks); });
        if (!m_ready)
            return;
        // No reader is chosen at start: the technician clicks the first one.
        if (window->SelectedReader() >= 0 || window->Tabs().GetItemCount() > 0 || !ClickReader(*window, 0)) {
            m_ready = false;
            return;
        }
        // Without manufacturer mode the radio tab follows GetRadio's answer.
        m_ready = Idle() && window->Tabs().GetItemCount() > 0;
    }

    bool Ready() const { return m_ready; }
    CMirvaneMainDlg& Window() { return *window; }
    CNFC_Device* Session() { return window->Reader(0).pDevice; }
    CMirvaneBaseDlg* Page(int page) { return window->Reader(0).Page(page); }

    // The tab that shows the page; -1 when the page has none.
    int TabOf(int page)
    {
        CEnTabCtrl& tabs = window->Tabs();
        for (int i = 0; i < tabs.GetItemCount(); ++i) {
            if (tabs.GetItemData(i) == page)
                return i;
        }
        return -1;
    }

    // Chooses the page's tab as a click would and waits until the page's reads are answered;
    // false when the page has no tab or its session did not come to rest.
    bool Show(int page)
    {
        const int tab = TabOf(page);
        if (tab < 0)
            return false;
        window->Tabs().SetCurSel(tab);
        window->ShowPage(page, false);
        return Idle();
    }

    // Every read is answered and handled, the reads those answers post included.
    bool Idle() { return WaitForRest(*window); }

    int Samples()
    {
        auto lock = Session()->LockState();
        return int(Session()->State().samples.size());
    }

    // The pages ask for a folder before they poll or download: unless a hook answers already,
    // the technician cancels (no file is written).
    static void CancelFolderDialogsUnlessAnswered()
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        if (hooks.browseFolder)
            return;
        hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
        SetAppDialogHooks(hooks);
    }

    // The live page polls with the period text until the session holds count samples, then
    // stops; false when the samples did not come or polling did not end.
    bool Poll(int count, const QString& period = QStringLiteral("0"))
    {
        if (!Show(MVP_GRAPH))
            return false;
        CancelFolderDialogsUnlessAnswered();
        auto* live = static_cast<CMVGraphDlg*>(Page(MVP_GRAPH));
        Control<QLineEdit>(live, 1273)->setText(period);
        Control<QPushButton>(live, 1271)->click();
        const bool came = Await([&]() { return Samples() >= count; }, 60000);
        live->StopPolling();
        const bool ended = Await([&]() { return !live->IsPolling() && Session()->Procedures().polling.load() == 0; });
        return came && ended && Idle();
    }

    // The log page downloads the whole log, oldest first; false when the download did not end
    // or did not read the log.
    bool DownloadLog()
    {
        if (!Show(MVP_LOG))
            return false;
        CancelFolderDialogsUnlessAnswered();
        CMirvaneBaseDlg* log = Page(MVP_LOG);
        Control<QRadioButton>(log, 1282)->click();
        Control<QPushButton>(log, 1267)->click();
        const bool ended =
            Await([&]() { return !Session()->IsProcedureRunning() && !Session()->IsBusy(); }, 120000);
        return ended && Session()->Procedures().logResult == 1 && Idle();
    }

    // The chart of the live or the log page.
    CGraph* Chart(int page)
    {
        if (page == MVP_GRAPH)
            return static_cast<CMVGraphDlg*>(Page(page))->Chart();
        if (page == MVP_LOG)
            return static_cast<CMVLogDlg*>(Page(page))->Chart();
        return nullptr;
    }

    // The chart's own table of its first curve, shown as its "Данные" command shows it; null
    // when the chart has no curve.
    CCurveDataWnd* OpenDataTable(int page)
    {
        CGraph* chart = Chart(page);
        if (!chart || chart->m_curves.empty())
            return nullptr;
        CCurveDataWnd* window = CCurveDataWnd::Instance(chart, true);
        window->ShowCurve(chart, &chart->m_curves.front());
        window->show();
        window->raise();
        PumpPendingEvents(50, false);
        return window;
    }

    TemporaryDataFolder data;
    SimulatedReaders readers;
    std::unique_ptr<CMirvaneMainDlg> window;

private:
    bool Settled(int present)
    {
        int ready = 0;
        for (int i = 0; i < window->ReaderCount(); ++i) {
            MV_WND_ARRAY& set = window->Reader(i);
            if (CMirvaneMainDlg::IsPresent(set) && set.pDevice->GetIdentity().deviceInfoRead && !set.pDevice->IsBusy())
                ++ready;
        }
        return ready == present;
    }

    bool m_ready = false;
};

}  // namespace screentour
