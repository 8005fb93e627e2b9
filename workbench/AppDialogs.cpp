/*
 * Sends message boxes, folder pickers and file pickers through one shared set of replaceable
 * hooks. Each call tests its own hook first and falls back to the framework's or Qt's dialog when
 * that hook is empty, so a partly filled set works. SetAppDialogHooks replaces the whole set at
 * once; hooks are not merged.
 */
#include "workbench/AppDialogs.h"

#include "framework/ui/ControlHelpers.h"
#include "workbench/MirvaneApp.h"

#include <QFileDialog>

namespace {

AppDialogHooks& Hooks()
{
    static AppDialogHooks hooks;
    return hooks;
}

}  // namespace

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
    return theApp.ShowFrameworkMessageBox(owner, text, type);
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
    const QString chosen = QFileDialog::getOpenFileName(owner, title, initialFolder, filter);
    // A cancelled dialog gives an empty name; file then keeps the caller's value.
    if (chosen.isEmpty())
        return false;
    file = chosen;
    return true;
}
