#pragma once
// What the benchmarks that drive the main window share: the profile they start from and a
// click of the left button on the tab that shows a page, as the user makes it.

#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"
#include "framework/ui/TabCtrl.h"
#include "framework/ui/Window.h"
#include "link/DetectorTimings.h"
#include "workbench/base/AppDialogs.h"

#include <QApplication>
#include <QMouseEvent>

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

}  // namespace bench_window
