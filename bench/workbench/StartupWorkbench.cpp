// The start-up benchmark's workbench side: the workbench's own start, as its main() does it
// (the time zone, the application and its style, the simulated stations' factory, the
// application object's start-up), up to the painted main window, and no further. A program of
// its own, as the peer is (StartupPeer.cpp), so that neither loads what the benchmark itself
// needs; workbench_bench starts it with the simulated docks chosen.

#include "StartupProbe.h"

#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "link/HidApi.h"
#include "sim/SimDockStation.h"
#include "workbench/MirvaneApp.h"
#include "workbench/MirvaneMainDlg.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    SetTimeZoneOnce();
    QApplication application(argc, argv);
    InstallApplicationStyle();
    HidApi::SetSimulatedBackendFactory(&CreateSimulatedHidBackend);
    if (!theApp.StartUp()) {
        std::fputs("the workbench's start-up failed\n", stderr);
        return 2;
    }
    CMirvaneMainDlg window;
    window.show();
    WaitForFirstPaint(window);
    EndAtOnce();
}
