// The workbench program: the Qt application, the simulated dock station's factory (chosen by
// MIRVANE_SIMULATED_DOCKS; it sets up the simulated bench, which the bench window and the
// control socket then reach) and the application object's start-up. No argument is read.

#include "framework/core/DateTime.h"
#include "framework/ui/FrameCacheStyle.h"
#include "link/HidApi.h"
#include "sim/SimBench.h"
#include "workbench/Bench.h"
#include "workbench/MirvaneApp.h"

#include <QApplication>

namespace {

// The simulated docks with the box of detectors beside them; the bench lives as long as the
// program, which may still reach it while the station's last session ends.
std::shared_ptr<HidBackend> CreateSimulatedBench(int dockCount)
{
    auto bench = std::make_shared<SimBench>(dockCount);
    InstallBench([bench](const std::string& command) { return bench->execute(command); });
    return bench->station();
}

} // namespace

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
