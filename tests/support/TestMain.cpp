#ifdef MIRVANE_TEST_GUI
#include "tests/support/TestScreens.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

// Generated for each test program from its ENVIRONMENT list: "NAME=value" entries, then null.
extern const char* const kTestEnvironment[];

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (const char* const* entry = kTestEnvironment; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            ::setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 1);
    }
    // Widget tests never need a display, also when a case list is asked for outside CTest.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef MIRVANE_TEST_GUI
    testscreens::TestScreensArguments arguments(argc, argv);
    QApplication app(arguments.argc(), arguments.argv());
    testscreens::RemoveTestScreensFile();
#else
    QCoreApplication app(argc, argv);
#endif
    // Qt sets the C library's locale from the environment; the suites start from the
    // "C" locale and switch on purpose where a case needs another one.
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
