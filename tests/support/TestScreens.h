#pragma once
// The screens of the widget tests. Qt's offscreen platform has one 800×600 screen of its own,
// smaller than the workbench's main window, which keeps itself within its screen: the tests run
// on a 1600×1000 screen, with a 1366×768 laptop screen to its right for the cases that need a
// small one. Call it before the application object is made; it changes only a plain
// "offscreen" platform (or none), so a platform chosen on purpose stays.
//
// Threads: the main thread, before the application exists.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace testscreens {

constexpr int kBenchWidth = 1600;
constexpr int kBenchHeight = 1000;
constexpr int kLaptopX = 1600;   // the laptop screen lies to the right of the bench's
constexpr int kLaptopWidth = 1366;
constexpr int kLaptopHeight = 768;
inline const char* const kLaptopName = "Laptop";

inline void UseTestScreens()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    const QString path = QDir::temp().filePath(QStringLiteral("mirvane-test-screens-%1.json").arg(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)"
                              R"({"name": "Bench", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                              R"({"name": "%3", "x": %4, "y": 0, "width": %5, "height": %6, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(kBenchWidth)
                   .arg(kBenchHeight)
                   .arg(QString::fromLatin1(kLaptopName))
                   .arg(kLaptopX)
                   .arg(kLaptopWidth)
                   .arg(kLaptopHeight)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

// Removes the file UseTestScreens wrote (the platform has read it once the application exists).
inline void RemoveTestScreensFile()
{
    QFile::remove(QDir::temp().filePath(QStringLiteral("mirvane-test-screens-%1.json").arg(::getpid())));
}

}  // namespace testscreens
