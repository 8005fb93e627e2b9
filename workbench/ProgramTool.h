#pragma once
// A tool the program carries beside the product: a window of its own that a key opens over the
// main window, and a service that runs while the main window does. The product names no tool:
// one installs itself from outside (the simulated bench of simbench/ does when the program
// serves simulated docks), and the main window and the application take the one installed
// when they start. With none installed the main window has no such key and nothing runs.
//
// Threads: InstallProgramTool and InstalledProgramTool may be called from any thread (a mutex
// guards the tool); the tool's own functions are called on the interface thread.

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

struct ProgramTool {
    // Opens the tool's window, in the main window.
    QKeySequence key;
    // Shows the tool's window over this main window.
    std::function<void(QWidget* mainWindow)> open;
    // Starts the service for the program's data folder; it runs until the object returned is
    // destroyed. Null when it did not start (the tool has said why).
    std::function<std::unique_ptr<QObject>(const QString& dataFolder)> serve;
};

// Installs the tool (an empty one removes it).
void InstallProgramTool(std::optional<ProgramTool> tool);
std::optional<ProgramTool> InstalledProgramTool();
