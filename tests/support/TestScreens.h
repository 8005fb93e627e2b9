#pragma once
// The screens of the widget tests. Qt's offscreen platform has one 800×600 screen of its own,
// smaller than the workbench's main window, which keeps itself within its screen: the tests run
// on a 1600×1000 screen, with a 1366×768 laptop screen to its right for the cases that need a
// small one. Make the arguments before the application object; they change only a plain
// "offscreen" platform (or none), so a platform chosen on purpose stays.
//
// Threads: the main thread, before the application exists.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

#include <unistd.h>

namespace testscreens {

constexpr int kBenchWidth = 1600;
constexpr int kBenchHeight = 1000;
constexpr int kLaptopX = 1600;   // the laptop screen lies to the right of the bench's
constexpr int kLaptopWidth = 1366;
constexpr int kLaptopHeight = 768;
inline const char* const kLaptopName = "Laptop";

// The command line for the application object: the program's own, and, where the platform is
// offscreen, the platform argument that gives it the screens above (the environment stays as
// it is, so that a case reading QT_QPA_PLATFORM finds it unchanged). Keep it while the
// application exists.
class TestScreensArguments {
public:
    TestScreensArguments(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
            m_strings.emplace_back(argv[i]);
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform == "offscreen") {
            const QString path = ScreensFile();
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(Configuration());
                file.close();
                m_strings.emplace_back("-platform");
                m_strings.emplace_back(("offscreen:configfile=" + QFile::encodeName(path)).toStdString());
            }
        }
        for (std::string& text : m_strings)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        m_argc = int(m_strings.size());
    }
    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

    static QString ScreensFile()
    {
        return QDir::temp().filePath(QStringLiteral("mirvane-test-screens-%1.json").arg(::getpid()));
    }

private:
    static QByteArray Configuration()
    {
        return QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)"
                              R"({"name": "Bench", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                              R"({"name": "%3", "x": %4, "y": 0, "width": %5, "height": %6, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(kBenchWidth)
            .arg(kBenchHeight)
            .arg(QString::fromLatin1(kLaptopName))
            .arg(kLaptopX)
            .arg(kLaptopWidth)
            .arg(kLaptopHeight)
            .toUtf8();
    }

    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

// Removes the file the arguments wrote (the platform has read it once the application exists).
inline void RemoveTestScreensFile()
{
    QFile::remove(TestScreensArguments::ScreensFile());
}

}  // namespace testscreens
