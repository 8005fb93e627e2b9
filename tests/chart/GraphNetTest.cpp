/*
 * Checks the axis arithmetic and texts of CGraphNet: grid steps, the unit chosen from the limits,
 * scale texts, named levels, defaults, assignment and hits on the cross lines. Several tests walk
 * a table, set fields of a net directly and compare what one call returns or writes back into the
 * net. Limits are given as start and span, not start and end, and axis 0 is X while axis 1 is Y. A
 * net takes its defaults from the shared preferences when it is constructed, so the fixture resets
 * them around each test and a changed preference must be set before the net is made.
 */
#include "chart/GraphNet.h"
#include "chart/GraphPrefs.h"
#include "framework/core/AppServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Nets read the preference store: keep it away from any real data folder.
class ChartGraphNet : public ::testing::Test {
protected:
    // The folder name is taken away before the Reset, and TearDown puts it back only after its own
    // Reset, so the store is never reset while the real folder is set.
    void SetUp() override
    {
        m_SavedFolder = g_strDataFolder;
        g_strDataFolder.clear();
        g_GraphPrefs.Reset();
    }
    void TearDown() override
    {
        g_GraphPrefs.Reset();
        g_strDataFolder = m_SavedFolder;
    }
    QString m_SavedFolder;
};

// Covers both kinds of step. Decimal steps are 1, 2 or 5 times a power of ten and take the sign of
// b - a, so 3 to 0 gives -0.5. Date steps are whole minutes, hours or days and stay positive even
// for 30 to 0. An empty or non-finite span falls back to 1.
TEST_F(ChartGraphNet, NiceStepTable)
{
    struct Case {
        double a;
        double b;
        bool decimalOnly;
        int xUnit;
        double step;
    };
    // The last row has a date unit but asks for decimal steps only, so a span of 86400 gives 10000
    // instead of 7200.
    const Case cases[] = {
        {0, 3, true, 0, 0.5},
        {0, 10, true, 0, 1},
        {0, 100, true, 0, 10},
        {0, 0.3, true, 0, 0.05},
        {5, 5, true, 0, 1},
        {3, 0, true, 0, -0.5},
        {0, 1, true, 0, 0.1},
        {0, 25, true, 0, 5},
        {0, 1.5e-7, true, 0, 2e-8},
        {0, 7e12, true, 0, 1e12},
        // Spans without a power of ten: no endless search.
        {0, kInf, true, 0, 1},
        {0, kNaN, true, 0, 1},
        {-kInf, kInf, true, 0, 1},
        // Date axis.
        {0, 86400, false, UNIT_DATETIME, 7200},
        {0, 200000, false, UNIT_DATETIME, 86400},
        {0, 5000, false, UNIT_DATETIME, 300},
        {0, 30, false, UNIT_DATETIME, 60},
        {30, 0, false, UNIT_DATETIME, 60},
        {0, 2e7, false, UNIT_DATETIME, 2592000},
        {0, 86400, true, UNIT_DATETIME, 10000},
    };
    CGraphNet net;
    for (const Case& c : cases) {
        net.m_nXUnit = c.xUnit;
        const double step = net.NiceStep(c.a, c.b, c.decimalOnly);
        // The tolerance is relative to the expected step. A fixed one would be far too wide for
        // 2e-8 or too strict for 1e12.
        EXPECT_NEAR(step, c.step, std::fabs(c.step) * 1e-9) << c.a << ".." << c.b;
        EXPECT_TRUE(std::isfinite(step));
    }
}

TEST_F(ChartGraphNet, AutomaticXUnitBoundaries)
{
    struct Case {
        double x0;
        double dx;
        int unit;
        const char* title;
    };
    // Rows such as 7200 and 7201 sit on either side of a threshold: the limit itself still belongs
    // to the smaller unit. The weeks row is one second past 175 days and the months row one second
    // past 225 days.
    const Case cases[] = {
        {0, 7200, UNIT_MINUTES, "t,min"},
        {0, 7201, UNIT_HOURS, "t,h"},
        {0, 0.5, UNIT_SECONDS, "t,c"},
        {0, 300, UNIT_SECONDS, "t,c"},
        {0, 172801, UNIT_DAYS, "t,d"},
        {0, 15120001, UNIT_WEEKS, "t,w"},
        {0, 19440001, UNIT_MONTHS, "t,mth"},
        {0, 3 * 31536000.0 + 1, UNIT_YEARS, "t,yrs"},
        {0, 3 * 31536000.0, UNIT_MONTHS, "t,mth"},   // three years of 365 days, not of 355
        {1.7e9, 100, UNIT_YEARS, "t,yrs"},            // from |x0| when dx says nothing
        {1.7e9, 3600, UNIT_MINUTES, "t,min"},
    };
    for (const Case& c : cases) {
        // A fresh net for each row, because GetScaledLimits stores the chosen unit and its title
        // in the net.
        CGraphNet net;
        net.m_bXUnitAuto = 1;
        net.m_Limits = GRAPH_LIMITS{c.x0, c.dx, 0, 1};
        // The cross is put at x0 so that cx can be checked with the same conversion as the start
        // of the axis.
        net.m_dCrossX = c.x0;
        GRAPH_LIMITS scaled;
        double cx = 0;
        double cy = 0;
        net.GetScaledLimits(scaled, cx, cy);
        EXPECT_EQ(net.m_nXUnit, c.unit) << c.x0 << " " << c.dx;
        EXPECT_EQ(net.m_szXUnitTitle, QString::fromLatin1(c.title)) << c.dx;
        EXPECT_DOUBLE_EQ(scaled.dx, ConvertToUnit(c.unit, c.dx));
        EXPECT_DOUBLE_EQ(cx, ConvertToUnit(c.unit, c.x0));
    }
}

// One net is used twice on purpose: the unit left by the first call must not influence the second.
// 1e6 seconds is about 11.6 days and gives days; a span of 100 must return to seconds.
TEST_F(ChartGraphNet, AutomaticXUnitFollowsTheLimitsOnly)
{
    CGraphNet net;
    net.m_bXUnitAuto = 1;
    GRAPH_LIMITS scaled;
    double cx = 0;
    double cy = 0;
    net.m_Limits = GRAPH_LIMITS{0, 1e6, 0, 1};
    net.GetScaledLimits(scaled, cx, cy);
    EXPECT_EQ(net.m_nXUnit, UNIT_DAYS);
    net.m_Limits = GRAPH_LIMITS{0, 100, 0, 1};   // zoomed in: back to seconds
    net.GetScaledLimits(scaled, cx, cy);
    EXPECT_EQ(net.m_nXUnit, UNIT_SECONDS);
    EXPECT_EQ(scaled.dx, 100);
}

// The unit depends on the size of y0 and on the span. 5e-5 with span 1e-5 becomes 50 ppm, but the
// same y0 with span 2 stays unscaled, and so does a y0 of zero.
TEST_F(ChartGraphNet, AutomaticYUnitPpmAndPpb)
{
    struct Case {
        double y0;
        double dy;
        int unit;
        double scaledY0;
        const char* title;
    };
    const Case cases[] = {
        {5e-5, 1e-5, UNIT_PPM, 50, "dF/F,ppm"},
        {-5e-8, 1e-8, UNIT_PPB, -50, "dF/F,ppb"},
        {0, 1e-5, UNIT_SECONDS, 0, ""},
        {5e-5, 2, UNIT_SECONDS, 5e-5, ""},
    };
    for (const Case& c : cases) {
        CGraphNet net;
        net.m_bYUnitAuto = 1;
        // An old title is set first, so the rows expecting an empty one prove that it is cleared
        // when no unit applies.
        net.SetYUnitTitle(QStringLiteral("old"));
        net.m_Limits = GRAPH_LIMITS{0, 1, c.y0, c.dy};
        net.m_dCrossY = c.y0;
        GRAPH_LIMITS scaled;
        double cx = 0;
        double cy = 0;
        net.GetScaledLimits(scaled, cx, cy);
        EXPECT_EQ(net.m_nYUnit, c.unit);
        // The tolerance is zero for the row where y0 is 0, so that value must come out exactly.
        EXPECT_NEAR(scaled.y0, c.scaledY0, std::fabs(c.scaledY0) * 1e-12);
        EXPECT_NEAR(cy, c.scaledY0, std::fabs(c.scaledY0) * 1e-12);
        EXPECT_EQ(net.m_szYUnitTitle, QString::fromLatin1(c.title));
    }
}

// A month counts as 30 days and a year as 365 days. PPM and PPB multiply instead of divide, and
// UNIT_HEX leaves the value alone because only its text differs.
TEST_F(ChartGraphNet, ConvertToUnitTable)
{
    EXPECT_EQ(ConvertToUnit(UNIT_MINUTES, 120), 2);
    EXPECT_EQ(ConvertToUnit(UNIT_HOURS, 7200), 2);
    EXPECT_EQ(ConvertToUnit(UNIT_DAYS, 86400), 1);
    EXPECT_EQ(ConvertToUnit(UNIT_WEEKS, 604800), 1);
    EXPECT_EQ(ConvertToUnit(UNIT_MONTHS, 2592000), 1);
    EXPECT_EQ(ConvertToUnit(UNIT_YEARS, 31536000), 1);
    EXPECT_EQ(ConvertToUnit(UNIT_PPB, 2e-9), 2);
    EXPECT_EQ(ConvertToUnit(UNIT_PPM, 3e-6), 3);
    EXPECT_EQ(ConvertToUnit(UNIT_HEX, 5), 5);
}

struct ScalerCase {
    double value;
    int unit;
    int digits;
    bool logAxis;
    bool expForm;
    bool shorten;
    const char* text;
};

TEST_F(ChartGraphNet, FormatScalerValueTable)
{
    // The k and M forms appear only where the shortened number fits in tenths: 2510000 is not
    // 2.51M but 2510k, and 1550 stays in full. -1 in hex is its 32-bit two's complement pattern.
    // Half a year is 182.5 days, hence 182d12h. 50.25 is exact in binary, so the tie goes to the
    // even digit and gives 50.2.
    const ScalerCase cases[] = {
        {2500000, UNIT_SECONDS, 1, false, false, false, "2.5M"},
        {2510000, UNIT_SECONDS, 1, false, false, false, "2510k"},
        {3000000, UNIT_SECONDS, 1, false, false, false, "3M"},
        {1500, UNIT_SECONDS, 1, false, false, false, "1.5k"},
        {2000, UNIT_SECONDS, 1, false, false, false, "2k"},
        {1550, UNIT_SECONDS, 2, false, false, false, "1550.00"},
        {-2000, UNIT_SECONDS, 0, false, false, false, "-2000"},
        {0, UNIT_SECONDS, 2, false, false, false, "0.00"},
        {3e9, UNIT_SECONDS, 0, false, false, false, "3000000000"},   // beyond 32 bits: in full
        {12.5, UNIT_SECONDS, 1, false, false, false, "12.5"},
        {0.00125, UNIT_SECONDS, 2, true, false, false, "0.00125"},
        {0.5, UNIT_SECONDS, 2, true, false, false, "0.50"},
        {12300, UNIT_SECONDS, 2, false, true, false, "1.23*10+4"},
        {0.000123, UNIT_SECONDS, 1, false, true, false, "1.2*10-4"},
        {50000, UNIT_SECONDS, 0, false, true, false, "5*10+4"},
        {255, UNIT_HEX, 0, false, false, false, "FF"},
        {-1, UNIT_HEX, 0, false, false, false, "FFFFFFFF"},
        {1.5, UNIT_HOURS, 0, false, false, false, "1h30m"},
        {-1.5, UNIT_HOURS, 0, false, false, false, "-1h30m"},
        {1.5, UNIT_DAYS, 0, false, false, false, "1d12h"},
        {1.5, UNIT_YEARS, 0, false, false, false, "1yrs182d12h"},
        {1.5, UNIT_MONTHS, 0, false, false, false, "1mth15d"},
        {50.25, UNIT_PPM, 1, false, false, false, "50.2"},
        {7, UNIT_LEVELS, 0, false, false, false, ""},
    };
    for (const ScalerCase& c : cases) {
        CGraphNet net;
        // The units, digits and flags below are those of the Y axis, which is why the call passes
        // axis 1.
        net.m_Limits = GRAPH_LIMITS{0, 100000, 0, 100000};
        net.m_nYUnit = c.unit;
        net.m_nYDigits = c.digits;
        net.m_bLogY = c.logAxis;
        net.m_bYExpFormat = c.expForm;
        EXPECT_EQ(net.FormatScalerValue(c.value, 1, c.shorten, false, false), QString::fromLatin1(c.text))
            << c.value << " unit " << c.unit;
    }
}

TEST_F(ChartGraphNet, ShortenCutsAfterTheSecondUnit)
{
    CGraphNet net;
    net.m_Limits = GRAPH_LIMITS{0, 1000, 0, 1000};
    net.m_nYUnit = UNIT_HOURS;
    // Two and a half hours plus 15 seconds, so the full text has three parts and the shortened one
    // must drop the last.
    const double value = 2.5 + 15.0 / 3600;
    EXPECT_EQ(net.FormatScalerValue(value, 1, false, false, false), QStringLiteral("2h30m15s"));
    EXPECT_EQ(net.FormatScalerValue(value, 1, true, false, false), QStringLiteral("2h30m"));
    // A value with a single part has nothing to cut, so shortening must not lose it.
    EXPECT_EQ(net.FormatScalerValue(1.0 / 3600 * 5, 1, true, false, false), QStringLiteral("5s"));
}

TEST_F(ChartGraphNet, FormatIntervalSecondsOnlyOnShortSpans)
{
    CGraphNet net;
    QString text;
    // X spans half an hour and Y two hours, so the same quarter of a minute keeps its seconds on X
    // and loses them on Y.
    net.m_Limits = GRAPH_LIMITS{0, 1800, 0, 7200};
    net.FormatInterval(0.25, text, UNIT_MINUTES, 0);
    EXPECT_EQ(text, QStringLiteral("15s"));
    net.FormatInterval(0.25, text, UNIT_MINUTES, 1);   // the Y span is an hour or more
    // text still held "15s" from the call before, so an empty result shows that the output is
    // overwritten even when there is nothing to print.
    EXPECT_EQ(text, QStringLiteral(""));
    net.FormatInterval(2.5, text, UNIT_MINUTES, 0);
    EXPECT_EQ(text, QStringLiteral("2m30s"));
    // An infinite value must end in an empty text, not in a conversion of infinity to an integer.
    net.FormatInterval(kInf, text, UNIT_HOURS, 0);
    EXPECT_EQ(text, QStringLiteral(""));
}

TEST_F(ChartGraphNet, LevelsReplaceMatchingScaleTexts)
{
    CGraphNet net;
    net.m_nYDigits = 1;
    // The members are the text, the value, the axis it applies to and the used mark, which starts
    // at 0.
    net.m_Levels.push_back(ScalerReplacement{QStringLiteral("Alarm"), 20, 1, 0});
    net.m_Levels.push_back(ScalerReplacement{QStringLiteral("X-level"), 25, 0, 0});
    EXPECT_EQ(net.FormatScalerValue(20, 1, false, false, false), QStringLiteral("Alarm"));
    // Formatting has a side effect here: a level that replaced a scale text is marked as used
    // until ClearLevelMarks resets it.
    EXPECT_EQ(net.m_Levels[0].used, 1);
    EXPECT_EQ(net.FormatScalerValue(25, 1, false, false, false), QStringLiteral("25.0"));   // another axis
    EXPECT_EQ(net.FormatScalerValue(25, 0, false, false, false), QStringLiteral("X-level"));
    net.m_nYUnit = UNIT_LEVELS;
    // In level units a value without a level on that axis gives an empty text rather than its
    // number.
    EXPECT_EQ(net.FormatScalerValue(25, 1, false, false, false), QStringLiteral(""));
    EXPECT_EQ(net.FormatScalerValue(20, 1, false, false, false), QStringLiteral("Alarm"));
    net.ClearLevelMarks();
    EXPECT_EQ(net.m_Levels[0].used, 0);
}

TEST_F(ChartGraphNet, LevelsDoNotMatchShortenedTexts)
{
    CGraphNet net;
    net.m_nYDigits = 1;
    // Both levels equal the leading number of a shortened text: 2.5 in "2.5M" and 1 in "1h30m".
    // Comparing by that number would wrongly label 2500000 as "Low".
    net.m_Levels.push_back(ScalerReplacement{QStringLiteral("Low"), 2.5, 1, 0});
    net.m_Levels.push_back(ScalerReplacement{QStringLiteral("One"), 1, 1, 0});
    EXPECT_EQ(net.FormatScalerValue(2500000, 1, false, false, false), QStringLiteral("2.5M"));
    EXPECT_EQ(net.FormatScalerValue(2.5, 1, false, false, false), QStringLiteral("Low"));
    net.m_nYUnit = UNIT_HOURS;
    EXPECT_EQ(net.FormatScalerValue(1.5, 1, false, false, false), QStringLiteral("1h30m"));
}

TEST_F(ChartGraphNet, DateTimeTextsInLocalTime)
{
    const char* saved = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer returned by getenv.
    const std::string savedTz = saved ? saved : "";
    // POSIX counts the offset westwards, so "MSK-3" means three hours ahead of UTC. tzset makes
    // the C library take over the new value.
    setenv("TZ", "MSK-3", 1);
    tzset();
    // 1700000000 is 2023-11-14 22:13:20 UTC, 2023-11-15 01:13:20 at UTC+3.
    struct Case {
        double span;
        bool prefix;
        bool full;
        const char* text;
    };
    // The span decides the detail: time with seconds at 100, without them at 3600, day and month
    // at 200000, and year and month at 2e7, where "23.11" is November 2023. The full form shows
    // date and time without seconds even at span 100.
    const Case cases[] = {
        {100, false, false, "01:13:20"},
        {100, true, false, "15.11 01:13:20"},
        {3600, false, false, "01:13"},
        {3600, true, false, "15.11 01:13"},
        {200000, true, false, "15.11"},
        {2e7, false, false, "23.11"},
        {100, false, true, "15.11 01:13"},
    };
    CGraphNet net;
    net.m_nXUnit = UNIT_DATETIME;
    // Has exactly the formatted value and axis, yet must not appear: date texts are not replaced
    // by levels.
    net.m_Levels.push_back(ScalerReplacement{QStringLiteral("never"), 1700000000, 0, 0});
    for (const Case& c : cases) {
        net.m_Limits.dx = c.span;
        EXPECT_EQ(net.FormatScalerValue(1700000000, 0, false, c.prefix, c.full), QString::fromLatin1(c.text));
    }
    // Zero, negative, NaN and values too large for a time all give an empty text instead of a
    // made-up date.
    EXPECT_EQ(net.FormatScalerValue(0, 0, false, false, false), QString());
    EXPECT_EQ(net.FormatScalerValue(-5, 0, false, false, false), QString());
    EXPECT_EQ(net.FormatScalerValue(kNaN, 0, false, false, false), QString());
    EXPECT_EQ(net.FormatScalerValue(1e300, 0, false, false, false), QString());
    // The checks above are EXPECT, not ASSERT, so a failed one still gets here and the zone is
    // restored for later tests.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Trailing zeros go, but one decimal stays: 2.500 becomes 2.5 and 3.000 becomes 3.0. With zero
// digits there is no decimal point, and a very small value switches to exponent form.
TEST_F(ChartGraphNet, FormatNumberTrimsToOneDecimal)
{
    EXPECT_EQ(FormatNumber(2.5, 3), QStringLiteral("2.5"));
    EXPECT_EQ(FormatNumber(3, 3), QStringLiteral("3.0"));
    EXPECT_EQ(FormatNumber(3, 0), QStringLiteral("3"));
    EXPECT_EQ(FormatNumber(0.123456, 3), QStringLiteral("0.123"));
    EXPECT_EQ(FormatNumber(0.00001234, 3), QStringLiteral("1.23e-05"));
    EXPECT_EQ(FormatNumber(0, 2), QStringLiteral("0.0"));
}

TEST_F(ChartGraphNet, DefaultsComeFromThePreferences)
{
    // Must precede the construction of the net, which reads the preferences.
    GetGraphPref(-1)->ScalerNYDigits = 3;
    GetGraphPref(-1)->YGridPen.lopnColor = 0x00FF00;
    CGraphNet net;
    EXPECT_EQ(net.m_szTitle, QStringLiteral("Graph"));
    EXPECT_EQ(net.m_szXTitle, QStringLiteral("X"));
    EXPECT_EQ(net.m_nYDigits, 3);
    EXPECT_EQ(net.m_YGridPen.lopnColor, 0x00FF00u);
    EXPECT_EQ(net.m_YGridPenPref.lopnColor, 0x00FF00u);
    EXPECT_EQ(net.m_Limits, (GRAPH_LIMITS{1, 9, 1, 9}));
    EXPECT_EQ(net.m_nGraphType, -1);
    EXPECT_EQ(net.m_bXStepAuto, 1);

    // The cross lands on the start of both axes, 2 and -1. Without a pen array the grid pens keep
    // their preference.
    net.Setup(nullptr, RECT{0, 0, 200, 100}, GRAPH_LIMITS{2, 8, -1, 4});
    EXPECT_EQ(net.m_dCrossX, 2);
    EXPECT_EQ(net.m_dCrossY, -1);
    EXPECT_EQ(net.m_YGridPen.lopnColor, 0x00FF00u);
    const LOGPEN pens[4] = {{PS_DASH, {2, 2}, 1}, {PS_DASH, {2, 2}, 2}, {PS_DOT, {1, 1}, 3}, {PS_DOT, {1, 1}, 4}};
    // The Y grid pen is the last of the four. A passed pen changes only the pen in use; the
    // remembered preference pen stays green.
    net.Setup(nullptr, RECT{0, 0, 200, 100}, GRAPH_LIMITS{2, 8, -1, 4}, pens);
    EXPECT_EQ(net.m_YGridPen.lopnColor, 4u);
    EXPECT_EQ(net.m_YGridPenPref.lopnColor, 0x00FF00u);
}

TEST_F(ChartGraphNet, AssignmentKeepsTheExcludedMembers)
{
    CGraphNet source;
    source.SetTitle(QStringLiteral("Исходный"));
    source.m_nXUnit = UNIT_DATETIME;
    source.m_Levels.push_back(ScalerReplacement{QStringLiteral("L"), 1, 1, 0});
    source.m_ExtraScales.push_back(ADDITIONAL_DATALIMITS{});
    source.m_bDrawNet = 0;
    source.m_ptYScaleOrigin = POINT{5, 6};
    source.m_bReversedX = 1;
    source.m_strY2Title = QStringLiteral("src");
    source.m_Limits2 = GRAPH_LIMITS{0, 1, 2, 3};
    source.m_dY2Step = 0.5;
    source.m_crLightBk = 0x123456;

    CGraphNet target;
    // The target gets values that differ from both the source and the defaults, so the checks can
    // tell a member that was kept from one that was copied or reset.
    target.m_strY2Title = QStringLiteral("mine");
    target.m_ptPlotBottomRight = POINT{9, 9};
    target = source;
    EXPECT_EQ(target.m_szTitle, QStringLiteral("Исходный"));
    EXPECT_EQ(target.m_nXUnit, UNIT_DATETIME);
    EXPECT_EQ(target.m_Levels.size(), 1u);
    EXPECT_EQ(target.m_ExtraScales.size(), 1u);
    // From here on the target's own values are expected, although the source has different ones:
    // drawing state, origins, reversal, second Y axis and light background are not assigned.
    EXPECT_EQ(target.m_bDrawNet, 1);
    EXPECT_EQ(target.m_ptYScaleOrigin, (POINT{0, 0}));
    EXPECT_EQ(target.m_ptPlotBottomRight, (POINT{9, 9}));
    EXPECT_EQ(target.m_bReversedX, 0);
    EXPECT_EQ(target.m_strY2Title, QStringLiteral("mine"));
    EXPECT_EQ(target.m_Limits2, (GRAPH_LIMITS{1, 9, 1, 9}));
    EXPECT_EQ(target.m_dY2Step, 0);
    EXPECT_EQ(target.m_crLightBk, 0xFFFFFFu);
}

TEST_F(ChartGraphNet, TitlesAreCutInCharacters)
{
    CGraphNet net;
    // Each of these letters takes two bytes in UTF-8, so a cut by bytes would leave fewer
    // characters than the limit.
    net.SetYUnitTitle(QString(40, QChar(0x0416)));   // Cyrillic: cut by characters, not bytes
    EXPECT_EQ(net.m_szYUnitTitle.size(), CGraphNet::kUnitTitleLength);
    net.SetTitle(QString(300, QLatin1Char('a')));
    EXPECT_EQ(net.m_szTitle.size(), CGraphNet::kTitleLength);
}

TEST_F(ChartGraphNet, HitTestCross)
{
    CGraphNet net;
    // The plot is 200 pixels wide and high for 10 units, so one unit is 20 pixels and 5 lies 100
    // pixels from the edge.
    net.m_rcPlot = RECT{100, 0, 300, 200};
    net.m_Limits = GRAPH_LIMITS{0, 10, 0, 10};
    net.m_dCrossX = 5;   // column 200
    net.m_dCrossY = 5;   // row 100
    // One pixel beside a line still counts as a hit: 0 is the horizontal line and 1 the vertical
    // one.
    EXPECT_EQ(net.HitTestCross(POINT{150, 101}), 0);
    EXPECT_EQ(net.HitTestCross(POINT{199, 50}), 1);
    EXPECT_EQ(net.HitTestCross(POINT{150, 50}), -1);
    // Row 100 is on the horizontal line, but column 400 is outside the plot, so there is no hit.
    EXPECT_EQ(net.HitTestCross(POINT{400, 100}), -1);
    // With the net not drawn there is no line to grab, even exactly on row 100.
    net.m_bDrawNet = 0;
    EXPECT_EQ(net.HitTestCross(POINT{150, 100}), -1);
}

}   // namespace
