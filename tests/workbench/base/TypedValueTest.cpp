// The shared reader of typed field values.

#include "tests/workbench/WorkbenchTestSupport.h"

#include "workbench/base/TypedValue.h"

#include <gtest/gtest.h>

namespace {

// Typed text becomes a number only if it parses completely and lies within the limits, both
// inclusive for integers; otherwise the reader returns false, leaves the caller's variable alone
// and asks one question, which the temporary folder records.
TEST(TypedValueTest, IntegerFieldsTable)
{
    struct Case {
        const char* text;
        bool accepted;
        int64_t value;
    };
    // Surrounding blanks are ignored and exponent notation counts as an integer when its value is
    // whole, so 1e2 gives 100.
    const Case cases[] = {
        {"44", true, 44},   {" 255 ", true, 255}, {"0", true, 0},  {"300", false, 0},
        {"-1", false, 0},   {"12abc", false, 0},  {"", false, 0},  {"2,5", false, 0},
        {"1e2", true, 100},
    };
    for (const Case& c : cases) {
        TemporaryDataFolder folder;
        // No case expects -7, so finding it afterwards proves that a refusal wrote nothing.
        int64_t value = -7;
        EXPECT_EQ(ReadFieldInteger(nullptr, c.text, 0, 255, value), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : -7) << c.text;
        EXPECT_EQ(folder.asked.size(), c.accepted ? 0 : 1) << c.text;
    }
}

TEST(TypedValueTest, RealFieldsReadBothSeparatorsAndNameTheRange)
{
    TemporaryDataFolder folder;
    double value = 0;
    EXPECT_TRUE(ReadFieldValue(nullptr, "2,5", 0.1, 7, value));
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_TRUE(ReadFieldValue(nullptr, "2.5", 0.1, 7, value));
    EXPECT_FALSE(ReadFieldValue(nullptr, "0", 0.1, 7, value));
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_TRUE(folder.asked[0].startsWith("Недопустимое значение 0 (допустимо от "));
    EXPECT_TRUE(folder.asked[0].endsWith(" до 7)"));
}

}  // namespace
