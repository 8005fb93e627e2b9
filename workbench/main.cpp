// The workbench program: the Qt application, the simulated dock station's factory (chosen by
// MIRVANE_SIMULATED_DOCKS; it sets up the simulated bench of simbench/, the one place where
// the program puts the product and that tool together) and the application object's start-up.
// No argument is read.

#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "link/HidApi.h"
#include "simbench/BenchTool.h"
#include "workbench/MirvaneApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    SetTimeZoneOnce();   // before any thread starts
    QApplication application(argc, argv);
    // The desktop entry it is started from, for the shell to show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirvane.Mirvane"));
    InstallApplicationStyle();
    HidApi::SetSimulatedBackendFactory(&CreateSimulatedBench);
    theApp.InitInstance();
    return theApp.ExitInstance();
}
