#ifdef MIRVANE_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef MIRVANE_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    // Qt sets the C library's locale from the environment; the suites start from the
    // "C" locale and switch on purpose where a case needs another one.
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
