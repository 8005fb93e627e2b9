/*
 * Holds the application-wide strings and the small services built on them. Start-up is expected to
 * call ChooseDataFolder and put the result in g_strDataFolder; the settings path and the fallback
 * of the remembered save folder are then derived from that global at each call. The folder tests
 * combine plain text comparison with questions to the file system. Messages go through one handler
 * guarded by a mutex, while the string globals have no lock. Version, profile and pump functions
 * are thin layers that fix a format, a target file or a limit before handing on the work.
 */
#include "framework/core/AppServices.h"
#include "framework/core/LogWriter.h"
#include "framework/core/Profile.h"
#include "platform/Pump.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <sys/vfs.h>

QString g_strAppName = QStringLiteral("Mirvane");
QString g_strExeFileName = QStringLiteral("Mirvane");
QString g_strDataFolder;
QString g_strLastSavePath;
QString g_strLastOpenPath;
QString g_strSaveMeasPath;
QString g_strInstanceClassName = QStringLiteral("MirvaneClass");
QString g_strWndClassWhiteBk = QStringLiteral("MirvaneWndWhiteBk");
QString g_strWndClassNoBk = QStringLiteral("MirvaneWndNoBk");
QString g_strWndClassColorBk = QStringLiteral("MirvaneWndColorBk");
COLORREF g_clrWndClassBk = RGB(255, 255, 0);
QString g_cfDropCurve = QStringLiteral("application/x-DropCurve");
QString g_cfDropGraph = QStringLiteral("application/x-DropGraph");

// ---- Folders ---------------------------------------------------------------------------------

QString GetModuleFolder()
{
    QString folder;
    if (QCoreApplication::instance()) {
        folder = QCoreApplication::applicationDirPath();
    } else {
        // Without an application object the folder comes from the link the kernel keeps to the
        // running executable, so this branch needs a mounted /proc.
        const QFileInfo exe(QStringLiteral("/proc/self/exe"));
        folder = QFileInfo(exe.symLinkTarget()).absolutePath();
    }
    // One replace pass does not rescan its own output: "/a/././b" becomes "/a/./b" first and
    // "/a/b" only on the second pass, hence the loop.
    while (folder.contains(QLatin1String("/./")))
        folder.replace(QLatin1String("/./"), QLatin1String("/"));
    // The size test keeps the root folder as "/" instead of cutting it to an empty text.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// g_strDataFolder must be set first: while it is empty the result is a file name directly under
// "/".
QString GetGlobalSettingsPath()
{
    return g_strDataFolder + QLatin1Char('/') + g_strAppName + QLatin1String("GlobalSettings.ini");
}

bool WritePrivateProfileInt(const QString& section, const QString& key, int value)
{
    return WritePrivateProfileString(section, key, QString::number(value), GetGlobalSettingsPath());
}

// Only decides: no folder is created and no global is changed. Each question goes to the caller's
// function if there is one, so a partly filled environment mixes replaced and real answers.
DataFolderChoice ChooseDataFolder(const StartupEnvironment& environment)
{
    const QString program = environment.programFolder ? environment.programFolder() : GetModuleFolder();
    const bool network = environment.isNetworkPath ? environment.isNetworkPath(program) : IsNetworkPath(program);
    // The network test comes before the installation test, so a program under /usr that is mounted
    // from a server is refused, not given a user folder. The folder is empty in that case.
    if (network)
        return {DataFolderChoice::Refused, QString()};
    const bool system = environment.isUnderSystemPrefix ? environment.isUnderSystemPrefix(program)
                                                        : IsInstalledProgramFolder(program);
    if (!system)
        return {DataFolderChoice::ProgramFolder, program};
    const QString root = environment.userDataRoot ? environment.userDataRoot() : UserDataRoot();
    return {DataFolderChoice::UserFolder, root + QLatin1Char('/') + g_strAppName};
}

bool IsNetworkPath(const QString& path)
{
    // A share name is recognised by its text alone, before the file system is asked, so it need
    // not exist or be mounted.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return true;
    struct statfs info {};
    if (path.isEmpty() || statfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // f_type is signed on some targets; compare its 32-bit pattern.
    switch (static_cast<unsigned int>(info.f_type)) {
    case 0x6969u:       // NFS
    case 0x517Bu:       // SMB
    case 0xFE534D42u:   // SMB2
    case 0xFF534D42u:   // CIFS
    case 0x564Cu:       // NCP
    case 0x5346414Fu:   // AFS
    case 0x73757245u:   // Coda
    case 0x00C36400u:   // Ceph
        return true;
    default:
        return false;
    }
}

bool IsUnderSystemPrefix(const QString& path)
{
    // cleanPath works on the text and follows no symbolic links: "/usr/../home/x" is judged as
    // "/home/x".
    const QString clean = QDir::cleanPath(path);
    for (const QLatin1String prefix : {QLatin1String("/usr"), QLatin1String("/opt")}) {
        // The added "/" makes the match end at a folder boundary: "/opt/app" matches, "/optional"
        // does not.
        if (clean == prefix || clean.startsWith(prefix + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool IsInstalledProgramFolder(const QString& folder)
{
    return IsUnderSystemPrefix(folder) || IsInstallationTree(folder);
}

bool IsInstallationTree(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean == QLatin1String("/usr") || clean.startsWith(QLatin1String("/usr/")))
        return true;
    // For "/home/u/app/bin" this looks for the folder "/home/u/app/share/mirvane". The name "bin"
    // alone is not enough, since a portable copy may also sit in a folder called that.
    return QFileInfo(clean).fileName() == QLatin1String("bin") &&
           QFileInfo(clean + QLatin1String("/../share/mirvane")).isDir();
}

QString UserDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// ---- Messages --------------------------------------------------------------------------------

namespace {

// A static inside a function is built at first use, and C++ makes that thread-safe, so messages
// work even during static initialisation.
std::mutex& messageHandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

AppMessageHandler& messageHandler()
{
    static AppMessageHandler handler;
    return handler;
}

} // namespace

void SetAppMessageHandler(AppMessageHandler handler)
{
    std::lock_guard lock(messageHandlerMutex());
    messageHandler() = std::move(handler);
}

void ShowAppMessage(const QString& text, AppMessageKind kind)
{
    // The handler is copied under the lock and called after it is released. The mutex is not
    // recursive, so a handler that itself shows a message or installs another handler would
    // otherwise deadlock. A call already under way finishes with its copy even if the handler is
    // replaced meanwhile.
    AppMessageHandler handler;
    {
        std::lock_guard lock(messageHandlerMutex());
        handler = messageHandler();
    }
    if (handler) {
        handler(text, kind);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(g_strAppName), qUtf8Printable(text));
    WriteLogLine(text);
}

// ---- Version ---------------------------------------------------------------------------------

QString GetProductVersionText(bool compact)
{
    // A string_view need not end in a zero byte, so its length is passed along.
    const std::string_view version = ResourceProductVersionText();
    return FormatProductVersion(QString::fromUtf8(version.data(), qsizetype(version.size())), compact);
}

QString FormatProductVersion(const QString& versionText, bool compact)
{
    if (versionText.isEmpty())
        return QString();
    // With a "." present, commas do not split: they stay inside a piece, where atoi stops at them.
    const QChar separator = versionText.contains(QLatin1Char('.')) ? QLatin1Char('.') : QLatin1Char(',');
    const QStringList pieces = versionText.split(separator);
    int numbers[4] = {1, 0, 0, 0};
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        numbers[i] = std::atoi(pieces[i].toUtf8().constData());
    return QString::asprintf(compact ? "%d.%d%d%d" : "%d.%d%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
}

// ---- Remembered save folder ------------------------------------------------------------------

QString GetLastSaveFolder()
{
    // Examples: "/data/run/" and "/data/run/a.txt" both give "/data/run"; "/a.txt" gives "/",
    // because cutting at position 0 would leave nothing.
    const QString path = g_strLastSavePath;
    if (path.isEmpty())
        return g_strDataFolder;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return g_strDataFolder;   // names no folder
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

void SetLastSaveFolder(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    // "/data/run/a.txt" is remembered as "/data/run/". A bare file name clears the memory, after
    // which GetLastSaveFolder falls back to the data folder. The profile is written at once,
    // without waiting for SaveAppSettings.
    g_strLastSavePath = slash < 0 ? QString() : filePath.left(slash + 1);
    WriteProfileString(QStringLiteral("Paths"), QStringLiteral("LastSavePath"), g_strLastSavePath);
}

// ---- Message pump ----------------------------------------------------------------------------

bool PumpWaitingMessages(int timeLimitMs, bool swallowInput)
{
    // Zero and negative limits both become INT_MAX milliseconds, about 24 days, which serves as no
    // limit.
    return PumpPendingEvents(timeLimitMs > 0 ? timeLimitMs : INT_MAX, swallowInput);
}
