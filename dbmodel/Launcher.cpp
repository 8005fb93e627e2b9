/*
 * Opens documents and starts programs through a replaceable launcher, reads a replaceable clock,
 * and builds the paths of local copies. Each replacement sits in a function-local static that the
 * setter overwrites and the reader checks on every call. A null pointer or empty folder therefore
 * selects the default again at once.
 */
#include "dbmodel/Launcher.h"

#include "framework/core/AppServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <ctime>

namespace {

class DesktopLauncher : public DocLauncher {
public:
    bool OpenFile(const QString& path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    bool StartProgram(const QString& program, const QStringList& arguments, qint64* pid) override
    {
        return QProcess::startDetached(program, arguments, QString(), pid);
    }
};

DocLauncher*& InstalledLauncher()
{
    static DocLauncher* launcher = nullptr;
    return launcher;
}

DocClockFunction& InstalledClock()
{
    static DocClockFunction clock = nullptr;
    return clock;
}

QString& ViewFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

DocLauncher::~DocLauncher() = default;

DocLauncher& CurrentDocLauncher()
{
    static DesktopLauncher desktop;
    return InstalledLauncher() ? *InstalledLauncher() : desktop;
}

DocLauncher* SetDocLauncher(DocLauncher* launcher)
{
    // Read before the overwrite, so a caller can pass the result back later to restore what was
    // installed.
    DocLauncher* previous = InstalledLauncher();
    InstalledLauncher() = launcher;
    return previous;
}

int64_t DocNow()
{
    return InstalledClock() ? InstalledClock()() : int64_t(std::time(nullptr));
}

DocClockFunction SetDocClock(DocClockFunction clock)
{
    const DocClockFunction previous = InstalledClock();
    InstalledClock() = clock;
    return previous;
}

QString DocViewFolder()
{
    QString folder = ViewFolderOverride();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/view");
    // Callers append "/" themselves, so "/tmp/v//" becomes "/tmp/v"; the size test keeps a bare
    // "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        // Runs only after creation; a folder that already exists keeps its permissions.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
}

void SetDocViewFolder(const QString& folder)
{
    ViewFolderOverride() = folder;
}

QString DocEditFolder()
{
    return g_strDataFolder + QStringLiteral("/edit_docs");
}

QString DocCopyFolder(bool view, const QString& table, uint32_t id)
{
    return (view ? DocViewFolder() : DocEditFolder()) + QLatin1Char('/') + table + QLatin1Char('-') + QString::number(id);
}

// Goes through DocViewFolder, so asking for the path also creates a missing view folder.
QString DocMarkerPath(const QString& table, uint32_t id)
{
    return DocViewFolder() + QLatin1Char('/') + table + QLatin1Char('-') + QString::number(id) + QStringLiteral(".docid");
}
