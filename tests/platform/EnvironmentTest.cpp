#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The test registration hands every variable of a suite's environment to its cases.
TEST(TestEnvironment, EverySuiteVariableReachesTheCase)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* a = std::getenv("MIRVANE_ENV_CHECK_A");
    const char* b = std::getenv("MIRVANE_ENV_CHECK_B");
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(platform), "offscreen");
    EXPECT_EQ(std::string(a), "1");
    EXPECT_EQ(std::string(b), "two");
}
