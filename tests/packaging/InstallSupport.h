#pragma once
// What the installation tests share: running a command and reading its output, the build's
// installation staged under a temporary DESTDIR, the files of a folder tree, and the language
// files the project ships.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace installtest {

struct RunResult {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString Describe() const { return QString::fromUtf8(out + err); }
    bool Ok() const { return finished && exitCode == 0; }
};

inline RunResult Run(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     int timeoutMs = 300000)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    result.started = process.waitForStarted(30000);
    if (!result.started) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Every file (and symbolic link) below root, as paths relative to it, sorted.
inline QStringList FilesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    std::sort(files.begin(), files.end());
    return files;
}

// The language files that lie in the source's resources/lang, by the loader's pattern.
inline QStringList ShippedLanguageFiles()
{
    const QDir lang(qEnvironmentVariable("MIRVANE_SOURCE_DIR") + QStringLiteral("/resources/lang"));
    QStringList names;
    for (const QString& name : lang.entryList(QDir::Files)) {
        if (name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file the installation under /usr holds (relative to the DESTDIR), sorted.
inline QStringList ExpectedInstalledFiles()
{
    QStringList files = {
        "usr/bin/mirvane",
        "usr/lib/udev/rules.d/70-mirvane-docks.rules",
        "usr/share/applications/org.mirvane.Mirvane.desktop",
        "usr/share/doc/mirvane/changelog.gz",
        "usr/share/doc/mirvane/copyright",
        "usr/share/icons/hicolor/scalable/apps/mirvane.svg",
        "usr/share/man/man1/mirvane.1.gz",
        "usr/share/metainfo/org.mirvane.Mirvane.metainfo.xml",
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files.append(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/mirvane.png").arg(size));
    for (const QString& name : ShippedLanguageFiles())
        files.append(QStringLiteral("usr/share/mirvane/Lang/") + name);
    std::sort(files.begin(), files.end());
    return files;
}

// Installs the build given by MIRVANE_BUILD_DIR under /usr, staged in destdir.
inline RunResult InstallInto(const QString& destdir, const QString& build = qEnvironmentVariable("MIRVANE_BUILD_DIR"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), destdir);
    return Run(qEnvironmentVariable("MIRVANE_CMAKE"), {"--install", build, "--prefix", "/usr"}, environment);
}

}  // namespace installtest
