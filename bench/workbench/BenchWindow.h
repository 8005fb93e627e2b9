#pragma once
// What the benchmarks that drive the main window share: the profile they start from, a click
// of the left button on the tab that shows a page, as the user makes it, and a main window
// over one simulated dock whose reader has been clicked.

#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"
#include "framework/ui/TabCtrl.h"
#include "framework/ui/Window.h"
#include "link/DetectorTimings.h"
#include "link/NfcDevice.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/base/AppDialogs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>

namespace bench_window {

// Data and profile in folder, manufacturer mode (every tab is there); the returned hooks answer
// every question yes, for the caller to add its own to and set.
inline AppDialogHooks UseBenchProfile(const QString& folder)
{
    g_strDataFolder = folder;
    SetAppProfilePath(folder + QStringLiteral("/Mirvane.ini"));
    AppProfile().setWriteBehind(true);   // as the application's start-up sets it
    WriteProfileInt("System", "Manufacturer", 1);
    AppDialogHooks hooks;
    hooks.messageBox = [](QWidget*, const QString&, UINT) { return IDYES; };
    return hooks;
}

// The simulated docks' timings with every pause that only waits on real hardware taken out.
inline DetectorTimings BenchTimings()
{
    DetectorTimings t = ScaledTimings(10);
    t.repeatWindowMs = 0;
    t.answerDelayMs = t.fieldOffWaitMs = t.deviceWaitMs = t.clearLogDeviceWaitMs = 0;
    t.logPostWriteDelayMs = t.logDeviceWaitMs = 0;
    t.retryDelayMs = 0;
    t.reconnectWaitSeconds = 0;
    return t;
}

// False when no tab shows the page.
inline bool ClickPageTab(CEnTabCtrl& tabs, int page)
{
    for (int t = 0; t < tabs.GetItemCount(); ++t) {
        if (int(tabs.GetItemData(t)) != page)
            continue;
        tabs.EnsureVisible(t);
        const QPointF at = tabs.GetItemRect(t).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tabs.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tabs.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tabs, &press);
        QApplication::sendEvent(&tabs, &release);
        return true;
    }
    return false;
}

// A main window of 1280x900 over one dock whose detector (serial 2001) keeps a log of 300
// records, with the profile and data in a folder of its own (or `dataFolder`, kept by the
// caller); its reader clicked once the detector is found. Folders are chosen as the data folder.
struct OneDockWindow {
    explicit OneDockWindow(const QString& dataFolder = QString())
        : station(std::make_shared<SimDockStation>())
    {
        const QString folder = dataFolder.isEmpty() ? data.path() : dataFolder;
        AppDialogHooks hooks = UseBenchProfile(folder);
        hooks.browseFolder = [folder](QWidget*, const QString&, const QString&, QString& chosen) {
            chosen = folder;
            return true;
        };
        SetAppDialogHooks(hooks);
        auto dock = station->plugDock();
        auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
        SimDetectorIdentity identity;
        identity.serialNumber = 2001;
        board = std::make_shared<SimDetectorBoard>(std::make_shared<SimDetector>(identity));
        board->setLog(300, 10, 1767225600u);
        tag->setFirmware(board);
        dock->lay(tag);
        MainDlgOptions options;
        options.backend = station;
        options.timings = BenchTimings();
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->resize(1280, 900);
        window->show();
        PumpEventsFor(30000, false, [&]() {
            return window->ReaderCount() == 1 && CMirvaneMainDlg::IsPresent(window->Reader(0)) &&
                   window->Reader(0).pDevice->GetIdentity().deviceInfoRead && !window->Reader(0).pDevice->IsBusy();
        }, 10);
    }
    ~OneDockWindow()
    {
        window.reset();
        SetAppDialogHooks({});
        SetAppProfilePath(QString());
    }
    // The reader clicked in the list, as the technician does once it shows.
    void ClickReader()
    {
        window->ReaderList().FocusDataRowCell(0);
        window->onMessage(WM_GRID_CLICK, WPARAM(&window->ReaderList()), 0);
    }
    void ClickTab(int page) { ClickPageTab(window->Tabs(), page); }

    QTemporaryDir data;
    std::shared_ptr<SimDockStation> station;
    std::shared_ptr<SimDetectorBoard> board;
    std::unique_ptr<CMirvaneMainDlg> window;
};

}  // namespace bench_window
