/*
 * Checks durations as text and CDateTime, which keeps a date as a number of days together with a
 * status of valid, null or invalid. The cases take values from calendar fields, day numbers, Unix
 * times and streams, and compare fields, texts and bytes. Whatever goes through Unix time depends
 * on the process's local zone, so those tests pin TZ with PinnedTimeZone; it changes the
 * environment of the whole process and must not be used from parallel threads.
 */
#include "framework/core/ByteStream.h"
#include "framework/core/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Pins the local time zone for one test and restores the previous one.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* tz)
    {
        // Copied before setenv, which may overwrite or free the text that getenv points to.
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~PinnedTimeZone()
    {
        if (m_hadOld)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Kept apart from the text because an unset TZ means the system's zone while an empty one does
    // not.
    bool m_hadOld = false;
    std::string m_old;
};

}   // namespace

TEST(FormatSeconds, Table)
{
    const struct {
        double seconds;
        int mode;
        bool withSeconds;
        const char* expected;
    } cases[] = {
        {0, 0, true, "00:00:00"},
        {65, 0, true, "00:01:05"},
        {65, 1, true, "1:05"},
        {3725, 0, true, "1:02:05"},
        {3725, 1, true, "1:02:05"},
        {90061, 2, true, "1d:01:01:01"},
        {3600, 2, true, "1:00:00"},
        {-65, 1, true, "-1:05"},
        {59.9, 1, true, "0:59"},
        {86400, 3, true, "1d:00:00:00"},
        {86399, 3, true, "23:59:59"},
        {65, 7, true, "1:05"},          // an unknown mode behaves as 1
        {65, -1, true, "1:05"},
        {3725, 0, false, "1:02"},
        {65, 1, false, "1"},
        {600, 0, true, "00:10:00"},
        {36000, 1, true, "10:00:00"},
        {2 * 86400 + 5, 2, false, "2d:00:00"},
        {std::nan(""), 0, true, "00:00:00"},
    };
    for (const auto& c : cases) {
        // Old content shows that the text is replaced and not added to.
        QString text = "stale";
        FormatSeconds(c.seconds, text, c.mode, c.withSeconds);
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.seconds << " mode " << c.mode;
    }
    EXPECT_EQ(SecondsToText(3725, 1), "1:02:05");
    QString huge;
    // Far beyond any integer type, so a plain conversion would be undefined; only the tail of the
    // text is fixed.
    FormatSeconds(1e300, huge, 3, true);
    EXPECT_TRUE(huge.endsWith("d:01:46:40")) << qPrintable(huge);
}

TEST(CDateTime, NewValueIsNullAndFormatsEmpty)
{
    const CDateTime t;
    EXPECT_EQ(t.GetStatus(), CDateTime::null);
    EXPECT_EQ(t.GetDate(), 0.0);
    // The 0.0 it carries would mean 1899-12-30, so formatting has to look at the status first.
    EXPECT_EQ(t.Format("%Y"), "");
    EXPECT_EQ(t.FormatYmdHms(), "");
    EXPECT_EQ(t.FormatDmyHms(true), "");
    EXPECT_EQ(t.FormatDmyHms(false), "");
    EXPECT_EQ(t.GetYear(), -1);
}

TEST(CDateTime, CalendarAndDateValueConvertBothWays)
{
    const struct {
        int y, mo, d, h, mi, s;
        // Days from 1899-12-30, with the time of day as the fraction: 2.25 is 1900-01-01 at 06:00.
        // Below zero the fraction still counts forward within its day, so these numbers do not
        // rise steadily with time there.
        double value;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},
        {2000, 1, 1, 0, 0, 0, 36526.0},
        {2000, 1, 1, 12, 0, 0, 36526.5},
        {1900, 1, 1, 6, 0, 0, 2.25},
        {1899, 12, 29, 6, 0, 0, -1.25},   // before the epoch: days back, time from the fraction
        {2024, 2, 29, 23, 59, 59, 45351.0 + 86399.0 / 86400},
        {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399.0 / 86400},
        {100, 1, 1, 0, 0, 0, -657434.0},
    };
    for (const auto& c : cases) {
        const CDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_EQ(t.GetStatus(), CDateTime::valid) << c.y;
        // 1e-9 of a day is under a tenth of a millisecond, far finer than the one-second fields.
        EXPECT_NEAR(t.GetDate(), c.value, 1e-9) << c.y << "-" << c.mo << "-" << c.d;
        CDateTime back;
        back.SetDate(c.value);
        EXPECT_EQ(back.GetYear(), c.y);
        EXPECT_EQ(back.GetMonth(), c.mo);
        EXPECT_EQ(back.GetDay(), c.d);
        EXPECT_EQ(back.GetHour(), c.h);
        EXPECT_EQ(back.GetMinute(), c.mi);
        EXPECT_EQ(back.GetSecond(), c.s);
    }
}

TEST(CDateTime, FieldsRoundToTheNearestSecond)
{
    CDateTime t;
    t.SetDate(0.999999);   // 86399.91 s
    // Rounding up to 86400 s has to carry into the next day and must not give 24:00:00.
    EXPECT_EQ(t.FormatYmdHms(), "1899-12-31 00:00:00");
    t.SetDate(36526.0 + 10.4 / 86400);
    EXPECT_EQ(t.FormatYmdHms(), "2000-01-01 00:00:10");
    t.SetDate(36526.0 + 10.6 / 86400);
    EXPECT_EQ(t.FormatYmdHms(), "2000-01-01 00:00:11");
    // Day 1899-12-29 at 86399.91 s: the carry goes forward in time although the number is
    // negative.
    t.SetDate(-1.999999);
    EXPECT_EQ(t.FormatYmdHms(), "1899-12-30 00:00:00");
}

// Fields are refused, not normalised: 29 February 2023 does not become 1 March. Years run from 100
// to 9999, which ends below day number 2958466, so 3e6 is out of range too.
TEST(CDateTime, OutOfRangeIsInvalid)
{
    EXPECT_EQ(CDateTime(2023, 2, 29, 0, 0, 0).GetStatus(), CDateTime::invalid);
    EXPECT_EQ(CDateTime(2023, 13, 1, 0, 0, 0).GetStatus(), CDateTime::invalid);
    EXPECT_EQ(CDateTime(2023, 1, 1, 24, 0, 0).GetStatus(), CDateTime::invalid);
    EXPECT_EQ(CDateTime(99, 12, 31, 0, 0, 0).GetStatus(), CDateTime::invalid);
    EXPECT_EQ(CDateTime(10000, 1, 1, 0, 0, 0).GetStatus(), CDateTime::invalid);
    CDateTime t;
    t.SetDate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(t.GetStatus(), CDateTime::invalid);
    t.SetDate(3e6);
    EXPECT_EQ(t.GetStatus(), CDateTime::invalid);
    EXPECT_EQ(t.FormatYmdHms(), "");
}

TEST(CDateTime, FormatsItsPatterns)
{
    const CDateTime t(2024, 3, 7, 9, 5, 4);
    EXPECT_EQ(t.FormatYmdHms(), "2024-03-07 09:05:04");
    EXPECT_EQ(t.FormatDmyHms(true), "07-03-2024 09:05:04");
    EXPECT_EQ(t.FormatDmyHms(false), "09:05:04");
    EXPECT_EQ(t.Format("%y.%m.%d %H:%M:%S"), "24.03.07 09:05:04");
    // 31 days of January, 29 of February in a leap year and 7 of March make 67.
    EXPECT_EQ(t.Format("%j %a"), "067 Thu") << "day of year and weekday are filled in";
    EXPECT_EQ(t.Format(""), "");
}

TEST(CDateTime, FromTimeUsesTheLocalTimeZone)
{
    {
        PinnedTimeZone tz("UTC0");
        const CDateTime t(int64_t(946684800));   // 2000-01-01 00:00:00 UTC
        ASSERT_EQ(t.GetStatus(), CDateTime::valid);
        EXPECT_DOUBLE_EQ(t.GetDate(), 36526.0);
        EXPECT_EQ(t.GetTime(), 946684800);
        // 3661 s is 01:01:01, and the seconds are not shown. The first flag puts the year in
        // front, the second adds the time.
        EXPECT_EQ(TimeToText(946684800 + 3661, true, true), "2000.01.01 01:01");
        EXPECT_EQ(TimeToText(946684800, false, false), "01.01.2000");
    }
    {
        // POSIX counts the offset westwards, so "MSK-3" lies three hours east of UTC and midnight
        // UTC reads as 03:00. GetTime has to undo the shift.
        PinnedTimeZone tz("MSK-3");
        const CDateTime t(int64_t(946684800));
        EXPECT_EQ(t.FormatYmdHms(), "2000-01-01 03:00:00");
        EXPECT_EQ(t.GetTime(), 946684800);
        EXPECT_EQ(TimeToText(946684800, false, true), "01.01.2000 03:00");
    }
}

TEST(CDateTime, UnconvertibleTimeIsInvalidNotNull)
{
    PinnedTimeZone tz("UTC0");
    EXPECT_EQ(CDateTime(std::numeric_limits<int64_t>::max()).GetStatus(), CDateTime::invalid);
    EXPECT_EQ(CDateTime(int64_t(400000000000LL)).GetStatus(), CDateTime::invalid) << "beyond 9999";
    // Zero is a real moment here, whereas TimeToText treats it as no time and returns an empty
    // text.
    EXPECT_EQ(CDateTime(int64_t(0)).FormatYmdHms(), "1970-01-01 00:00:00");
}

TEST(TimeToText, EmptyForZeroAndOutOfRange)
{
    PinnedTimeZone tz("UTC0");
    EXPECT_EQ(TimeToText(0, true, true), "");
    EXPECT_EQ(TimeToText(-1, true, true), "");
    // The last second accepted, 3000-12-31 23:59:59 UTC; one more gives an empty text.
    EXPECT_EQ(TimeToText(32535215999LL, true, true), "3000.12.31 23:59");
    EXPECT_EQ(TimeToText(32535216000LL, true, true), "");
    EXPECT_EQ(TimeToText(std::numeric_limits<int64_t>::max(), false, false), "");
}

TEST(CDateTime, NowIsValidAndDateOnlyIsMidnight)
{
    const CDateTime now = CDateTime::Now();
    ASSERT_EQ(now.GetStatus(), CDateTime::valid);
    EXPECT_GE(now.GetYear(), 2024);
    const CDateTime today = CDateTime::Now(true);
    ASSERT_EQ(today.GetStatus(), CDateTime::valid);
    EXPECT_EQ(today.GetDate(), std::floor(today.GetDate()));
    EXPECT_LE(today.GetDate(), now.GetDate() + 1e-9);
    EXPECT_EQ(now.GetDate() - std::floor(now.GetDate()) >= 0, true);
}

TEST(CDateTime, StreamFormIsNineBytesAndRoundTrips)
{
    CDateTime invalidValue;
    invalidValue.SetDate(1e9);
    const CDateTime values[] = {CDateTime(2000, 1, 1, 12, 0, 0), CDateTime(), invalidValue};
    for (const CDateTime& v : values) {
        MemoryStream out;
        v.Write(out);
        // Eight bytes of the double and one of status; null and invalid values are written in the
        // same form.
        ASSERT_EQ(out.data().size(), 9);
        EXPECT_EQ(quint8(out.data()[8]), quint8(v.GetStatus()));
        MemoryStream in(out.data());
        // Starts from another valid value, so a field that Read leaves alone breaks the
        // comparison.
        CDateTime back(2020, 1, 1, 0, 0, 0);
        ASSERT_TRUE(back.Read(in));
        EXPECT_TRUE(back == v);
    }
    // 36526.5 as a little-endian double, status valid.
    MemoryStream out;
    CDateTime(2000, 1, 1, 12, 0, 0).Write(out);
    EXPECT_EQ(out.data().toHex(), "00000000d0d5e14000");
}

TEST(CDateTime, StreamReadFailsOnShortInputAndMapsStrangeStatus)
{
    CDateTime t(2020, 5, 5, 5, 5, 5);
    const CDateTime before = t;
    // Enough for the number but not for the status byte, so a Read that stored the number early
    // would change t.
    MemoryStream shortInput(QByteArray(8, '\0'));
    EXPECT_FALSE(t.Read(shortInput));
    EXPECT_TRUE(t == before);

    QByteArray bytes(8, '\0');
    // 7 is no known status. It becomes invalid, even though the number before it, 0.0, is in
    // range.
    bytes.append(char(7));
    MemoryStream strange(bytes);
    ASSERT_TRUE(t.Read(strange));
    EXPECT_EQ(t.GetStatus(), CDateTime::invalid);
}

namespace {

// Local midnight on 1 July 2026: tm_year counts from 1900 and tm_mon from 0, and tm_isdst = -1
// lets mktime find out about summer time. Together with the January time used below, both halves
// of the year are compared.
int64_t LocalMidnight2026()
{
    std::tm fields{};
    fields.tm_year = 126;
    fields.tm_mon = 6;
    fields.tm_mday = 1;
    fields.tm_isdst = -1;
    return int64_t(std::mktime(&fields));
}

}   // namespace

// Without TZ the system's zone is named once, and local times stay what they were; a zone the
// user chose is kept.
TEST(TimeZone, SetOnceNamesTheSystemsZoneAndKeepsAChosenOne)
{
    {
        // Used here for its destructor alone: TZ is removed right after, and the destructor also
        // undoes what SetTimeZoneOnce sets.
        PinnedTimeZone restore("UTC");
        ::unsetenv("TZ");
        ::tzset();
        // Both taken while TZ is unset, as the measure for the values after the call.
        const int64_t before = LocalMidnight2026();
        const QString text = TimeToText(1767225600, false, true);
        SetTimeZoneOnce();
        ASSERT_NE(std::getenv("TZ"), nullptr);
        EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
        EXPECT_EQ(LocalMidnight2026(), before);
        EXPECT_EQ(TimeToText(1767225600, false, true), text);
    }
    {
        PinnedTimeZone berlin("Europe/Berlin");
        SetTimeZoneOnce();
        EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
        // The time is midnight UTC on 1 January, and Berlin is one hour ahead in winter, so the
        // chosen zone is still in force.
        EXPECT_EQ(TimeToText(1767225600, false, true), QStringLiteral("01.01.2026 01:00"));
    }
}
