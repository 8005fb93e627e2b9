/*
 * Puts a bench in place together with the tool that opens its window and runs its control server,
 * or removes both.
 */
#include "simbench/BenchTool.h"

#include "simbench/BenchWindow.h"
#include "workbench/ProgramTool.h"

#include <utility>

void InstallBench(std::shared_ptr<SimBench> bench)
{
    // Read before the move, which leaves bench null.
    const bool installed = bool(bench);
    SetBench(std::move(bench));
    if (!installed) {
        InstallProgramTool(std::nullopt);
        return;
    }
    ProgramTool tool;
    tool.key = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
    tool.open = [](QWidget* mainWindow) { OpenBenchWindow(mainWindow); };
    tool.serve = [](const QString& dataFolder) -> std::unique_ptr<QObject> {
        auto server = std::make_unique<BenchServer>();
        // A server that does not listen is destroyed here, so the caller gets null.
        if (!server->Start(dataFolder))
            return nullptr;
        return server;
    };
    InstallProgramTool(std::move(tool));
}

std::shared_ptr<HidBackend> CreateSimulatedBench(int dockCount)
{
    auto bench = std::make_shared<SimBench>(dockCount);
    InstallBench(bench);
    return bench->station();
}
