#include "simbench/BenchTool.h"

#include "sim/SimBench.h"
#include "simbench/BenchWindow.h"
#include "workbench/ProgramTool.h"

#include <utility>

void InstallBench(BenchChannel channel)
{
    const bool installed = bool(channel);
    SetBenchChannel(std::move(channel));
    if (!installed) {
        InstallProgramTool(std::nullopt);
        return;
    }
    ProgramTool tool;
    tool.key = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
    tool.open = [](QWidget* mainWindow) { OpenBenchWindow(mainWindow); };
    tool.serve = [](const QString& dataFolder) -> std::unique_ptr<QObject> {
        auto server = std::make_unique<BenchServer>();
        if (!server->Start(dataFolder))
            return nullptr;
        return server;
    };
    InstallProgramTool(std::move(tool));
}

std::shared_ptr<HidBackend> CreateSimulatedBench(int dockCount)
{
    auto bench = std::make_shared<SimBench>(dockCount);
    InstallBench([bench](const std::string& command) { return bench->execute(command); });
    return bench->station();
}
