/*
 * Keeps the installed tool behind a mutex and hands out copies, so a caller's copy outlives a
 * later replacement.
 */
#include "workbench/ProgramTool.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_toolMutex;
std::optional<ProgramTool> g_tool;

} // namespace

void InstallProgramTool(std::optional<ProgramTool> tool)
{
    std::lock_guard<std::mutex> lock(g_toolMutex);
    g_tool = std::move(tool);
}

std::optional<ProgramTool> InstalledProgramTool()
{
    std::lock_guard<std::mutex> lock(g_toolMutex);
    return g_tool;
}
