#pragma once
// Application globals and the application-wide services that every part of the program calls:
// program and data folders, the start-up data-folder rule, the application message hook, the
// version text, the remembered save folder and the message pump.
//
// Threads: the globals are set on the user-interface thread during start-up
// (CMainAppTemplate::InitInstance and LoadSettings) and read from any thread afterwards;
// g_strLastSavePath changes only on the user-interface thread (SetLastSaveFolder).
// PumpWaitingMessages belongs to the user-interface thread. ShowAppMessage may be called from
// any thread; the handler it calls decides where the text goes.

#include "platform/WinTypes.h"

#include <QString>

#include <functional>

// ---- Globals ---------------------------------------------------------------------------------

extern QString g_strAppName;            // "Mirvane": base name of the INI files and of the data folder
extern QString g_strExeFileName;        // the executable's file name, started by RestartApplication
extern QString g_strDataFolder;         // the data folder, without a trailing "/"
extern QString g_strLastSavePath;       // "Paths"/"LastSavePath", with a trailing "/"
extern QString g_strLastOpenPath;       // "Paths"/"LastOpenPath"
extern QString g_strSaveMeasPath;       // "Paths"/"SaveMeasPath"
// Name of the single-instance marker: "MirvaneClass", or "System"/"AppWindowName" + "Class".
// The workbench names its instance lock and local socket after it.
extern QString g_strInstanceClassName;
// Names of the three window classes of the original platform; kept for callers that name them.
extern QString g_strWndClassWhiteBk;
extern QString g_strWndClassNoBk;
extern QString g_strWndClassColorBk;
extern COLORREF g_clrWndClassBk;        // RGB(255, 255, 0), background of the colour class
// The clipboard and drag formats of curves and pictures, as MIME type names for QMimeData.
// Valid from static initialisation on (no start-up step needed).
extern QString g_cfDropCurve;
extern QString g_cfDropGraph;

// ---- Folders ---------------------------------------------------------------------------------

// The running executable's folder, without a trailing "/" ("/./" collapsed). Works before the
// Qt application object exists (it then reads /proc/self/exe).
QString GetModuleFolder();

// "<data folder>/MirvaneGlobalSettings.ini", the second settings file.
QString GetGlobalSettingsPath();

// Writes value as "%d" into the second settings file; false when the file cannot be written.
bool WritePrivateProfileInt(const QString& section, const QString& key, int value);

// What start-up decides about the data folder, with the questions it asks the system. Every
// member may be replaced (tests give a table of cases); empty members take the defaults below.
struct StartupEnvironment {
    std::function<QString()> programFolder;                     // default GetModuleFolder
    std::function<bool(const QString&)> isNetworkPath;          // default IsNetworkPath
    std::function<bool(const QString&)> isUnderSystemPrefix;    // default IsInstalledProgramFolder
    std::function<QString()> userDataRoot;                      // default UserDataRoot
};

struct DataFolderChoice {
    enum Outcome {
        Refused,          // the program runs from a network path: start-up must stop
        ProgramFolder,    // a portable install: the data lives beside the program
        UserFolder,       // an installed program: "<user data root>/Mirvane", to be created
    };
    Outcome outcome = Refused;
    QString folder;
};

// The data-folder rule: a program on a network path is refused; an installed program (under a
// system prefix or in an installation tree) keeps its data in "<userDataRoot>/<g_strAppName>";
// any other keeps it in its own folder.
DataFolderChoice ChooseDataFolder(const StartupEnvironment& environment);

// True when the path starts with "//" or "\\" (a share name), or lies on NFS, SMB/SMB2, CIFS,
// NCP, AFS, Coda or Ceph (statfs). A path that cannot be examined is not a network path.
bool IsNetworkPath(const QString& path);
// True for /usr, /opt and everything below them.
bool IsUnderSystemPrefix(const QString& path);
// True for the folder of an installed program: one under a system prefix, or the "bin" folder
// of an installation tree, which has "share/mirvane" beside "bin" (an install staged under a
// DESTDIR, or into a prefix of one's own). Such a folder is the installation's, not the
// user's: settings do not belong there, and the languages lie in the tree's share folder.
bool IsInstalledProgramFolder(const QString& folder);
// True for the "bin" folder of an installation tree (one with "share/mirvane" beside it) and
// for any folder below /usr: trees whose files lie where the install put them, so that the
// program finds nothing of its own beside itself there.
bool IsInstallationTree(const QString& folder);
// The user's application-data root (the generic data location, ~/.local/share by default).
QString UserDataRoot();

// ---- Messages --------------------------------------------------------------------------------

// Start-up and restart report their failures through one replaceable handler, so that the
// framework's core needs no widgets: the message-box layer installs a handler that shows the
// text in a message box with an OK button and the kind's icon. Without one (the default, also
// after setting an empty handler) the text goes to standard error and to "base.log".
enum class AppMessageKind { Error, Warning, Information };
using AppMessageHandler = std::function<void(const QString& text, AppMessageKind kind)>;

void SetAppMessageHandler(AppMessageHandler handler);
void ShowAppMessage(const QString& text, AppMessageKind kind);

// ---- Version ---------------------------------------------------------------------------------

// The product version of the build in the short form "1.401" (compact) or "1.40.1".
QString GetProductVersionText(bool compact);
// The formatting rule behind it: up to four numbers split on "." (or on "," when there is no
// "."), each read like atoi; missing numbers are 1, 0, 0, 0 in order. Compact "%d.%d%d%d",
// otherwise "%d.%d%d.%d". An empty version text gives an empty result.
QString FormatProductVersion(const QString& versionText, bool compact);

// ---- Remembered save folder ------------------------------------------------------------------

// The folder of g_strLastSavePath without its trailing "/": the data folder when nothing is
// remembered or the remembered text names no folder; for a remembered file path, its folder.
QString GetLastSaveFolder();
// Remembers the folder of filePath (with its trailing "/") in g_strLastSavePath and in the
// profile as "Paths"/"LastSavePath".
void SetLastSaveFolder(const QString& filePath);

// ---- Message pump ----------------------------------------------------------------------------

// Dispatches the events that are waiting and returns when none is left, or, with a time limit
// (milliseconds, 0 = none), as soon as more than that has passed. With swallowInput the user's
// mouse, wheel and key input is dropped, not deferred: it never fires, neither during nor after
// the pump. True when any event was taken.
bool PumpWaitingMessages(int timeLimitMs, bool swallowInput);
