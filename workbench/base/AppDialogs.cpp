/*
 * Sends each message box, folder choice and file choice to the installed hook or, where that hook
 * is empty, to the default. Message boxes have a step between the two, the program's own box.
 * Hooks and box are process-wide and looked up at each call, so a replacement counts from the next
 * dialog on.
 */
#include "workbench/base/AppDialogs.h"

#include "framework/core/AppServices.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/MessageBox.h"

#include <QApplication>

#include <utility>

namespace {

AppDialogHooks& Hooks()
{
    // Built on first use, so that a setter called from another file's static initialiser finds it
    // constructed.
    static AppDialogHooks hooks;
    return hooks;
}

std::function<int(QWidget*, const QString&, UINT)>& ProgramMessageBox()
{
    static std::function<int(QWidget*, const QString&, UINT)> box;
    return box;
}

}  // namespace

void SetProgramMessageBox(std::function<int(QWidget* owner, const QString& text, UINT type)> box)
{
    ProgramMessageBox() = std::move(box);
}

void SetAppDialogHooks(const AppDialogHooks& hooks)
{
    Hooks() = hooks;
}

const AppDialogHooks& GetAppDialogHooks()
{
    return Hooks();
}

int AppMessageBox(QWidget* owner, const QString& text, UINT type)
{
    if (Hooks().messageBox)
        return Hooks().messageBox(owner, text, type);
    if (ProgramMessageBox())
        return ProgramMessageBox()(owner, text, type);
    // Only this last box falls back to the active window; the two above get a null owner as it is.
    return ShowMessageDialog(owner ? owner : QApplication::activeWindow(), text, g_strAppName, type);
}

bool AppBrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& folder)
{
    if (Hooks().browseFolder)
        return Hooks().browseFolder(owner, title, initialFolder, folder);
    return BrowseForFolder(folder, owner, title, initialFolder);
}

bool AppOpenFile(QWidget* owner, const QString& title, const QString& initialFolder, const QString& filter,
                 QString& file)
{
    if (Hooks().openFile)
        return Hooks().openFile(owner, title, initialFolder, filter, file);
    const QString chosen = ChooseExistingFile(owner, title, initialFolder, filter);
    if (chosen.isEmpty())
        return false;
    // Written only after a choice, so on cancel the caller's value stays.
    file = chosen;
    return true;
}

bool PrepareAppChooser(ChooserKind kind, QWidget* window)
{
    if (kind == ChooserKind::Folder)
        return Hooks().browseFolder || PrepareFolderChooser(window);
    // Every kind other than Folder ends here.
    return Hooks().openFile || PrepareChooser(ChooserKind::OpenFile, window);
}
