#pragma once
// The one replaceable hook behind every message box, folder choice and open-file dialog of the
// workbench. The program's defaults show the framework's message box and the desktop's file
// dialogs; tests install answers of their own and no window ever opens.
//
// Threads: user-interface thread only (set before the windows exist, or inside a test).

#include "platform/WinTypes.h"

#include "framework/ui/FileDialogs.h"

#include <QString>

#include <functional>

class QWidget;

struct AppDialogHooks {
    // The pressed button's id (IDYES, IDNO, IDOK ...) for a box of these MB_ type bits.
    std::function<int(QWidget* owner, const QString& text, UINT type)> messageBox;
    // True and the chosen folder; false when the user cancelled.
    std::function<bool(QWidget* owner, const QString& title, const QString& initialFolder, QString& folder)> browseFolder;
    // True and the chosen file; false when the user cancelled. filter as QFileDialog takes it.
    std::function<bool(QWidget* owner, const QString& title, const QString& initialFolder, const QString& filter,
                       QString& file)> openFile;
};

// Replaces the hooks; an empty member keeps (or restores) the program's default for it.
void SetAppDialogHooks(const AppDialogHooks& hooks);
const AppDialogHooks& GetAppDialogHooks();

// The program's own message box, which AppMessageBox shows when no hook is set: the
// application installs it when it is made (the framework's box with the application's button
// captions). Without it, the framework's box with its own captions.
void SetProgramMessageBox(std::function<int(QWidget* owner, const QString& text, UINT type)> box);

// What the workbench calls.
int AppMessageBox(QWidget* owner, const QString& text, UINT type);
bool AppBrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& folder);
bool AppOpenFile(QWidget* owner, const QString& title, const QString& initialFolder, const QString& filter,
                 QString& file);
// Makes the desktop's chooser of that kind ready for the window's pages, where no hook replaces
// it (see PrepareChooser); for a turn of the event loop while the program is idle: making one
// takes tens of milliseconds, so a step of one chooser per turn. True once it is ready (at once
// where a hook replaces it).
bool PrepareAppChooser(ChooserKind kind, QWidget* window);
