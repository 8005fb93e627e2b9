/*
 * Holds date and time as a double counting days from 1899-12-30, with a status beside it, and
 * formats times and durations as text. Calendar fields are checked by FieldsValid and packed by
 * DateFromFields; FieldsFromDate unpacks them again. The getters, Format and GetTime all go
 * through GetAsTm, which refuses any status but valid. Conversions from and to time_t use the
 * local time zone, so SetTimeZoneOnce belongs before them.
 */
#include "framework/core/DateTime.h"

#include "framework/core/ByteStream.h"
#include "framework/core/RecordStream.h"
#include "framework/core/TextUtils.h"

#include <QByteArray>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace std::chrono;

namespace {

constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1899-12-30 to a civil date.
int64_t DaysFromEpoch(int year, int month, int day)
{
    const sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
    const sys_days epoch = year_month_day{std::chrono::year{1899}, December, std::chrono::day{30}};
    return (d - epoch).count();
}

// The smallest and largest valid date values: 0100-01-01 00:00:00 and 9999-12-31 23:59:59.
double MinDate()
{
    return double(DaysFromEpoch(kMinYear, 1, 1));
}

// The last valid moment is the final whole second of the day, 86399/86400 after midnight.
double MaxDate()
{
    return double(DaysFromEpoch(kMaxYear, 12, 31)) + (kSecondsPerDay - 1) / double(kSecondsPerDay);
}

bool InRange(double value)
{
    // Half a second of slack at both ends: rounding to the second keeps such values in range.
    return std::isfinite(value) && value >= MinDate() - 0.5 / kSecondsPerDay && value < MaxDate() + 0.5 / kSecondsPerDay;
}

bool FieldsValid(int year, int month, int day, int hour, int minute, int second)
{
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1)
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    // The calendar check knows month lengths and leap years, so 29 February 1900 is refused. It
    // also catches days above 31.
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
    return ymd.ok();
}

double DateFromFields(int year, int month, int day, int hour, int minute, int second)
{
    const int64_t days = DaysFromEpoch(year, month, day);
    const double time = double(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
    // The fraction always counts forward from midnight, even before the epoch, so it is subtracted
    // when the day number is negative. 1899-12-29 06:00 is day -1 with 0.25, stored as -1.25 and
    // not -0.75.
    return days >= 0 ? double(days) + time : double(days) - time;
}

// Splits a date value into fields, rounded to the nearest second; false outside the range.
bool FieldsFromDate(double value, struct tm& out)
{
    if (!InRange(value))
        return false;
    double whole = std::trunc(value);
    // fabs undoes the sign rule of DateFromFields: -1.25 splits into day -1 and 0.25, which is
    // 21600 seconds or 06:00.
    int64_t seconds = std::llround(std::fabs(value - whole) * kSecondsPerDay);
    int64_t days = int64_t(whole);
    // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, rounded to 86400, and
    // becomes day 2 at 00:00:00.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++days;   // the next calendar day, for negative values too
    }
    const sys_days epoch = year_month_day{std::chrono::year{1899}, December, std::chrono::day{30}};
    const sys_days d = epoch + std::chrono::days{days};
    const year_month_day ymd{d};
    const int year = int(ymd.year());
    // Checked again on the result, because the carry above may have moved the date into another
    // year.
    if (year < kMinYear || year > kMaxYear)
        return false;
    out = {};
    out.tm_year = year - 1900;
    out.tm_mon = int(unsigned(ymd.month())) - 1;
    out.tm_mday = int(unsigned(ymd.day()));
    out.tm_hour = int(seconds / 3600);
    out.tm_min = int(seconds % 3600 / 60);
    out.tm_sec = int(seconds % 60);
    out.tm_wday = int(weekday{d}.c_encoding());
    const sys_days jan1 = year_month_day{ymd.year(), January, std::chrono::day{1}};
    out.tm_yday = int((d - jan1).count());
    // Leaves it to mktime to decide whether daylight saving time applies, which GetTime depends
    // on.
    out.tm_isdst = -1;
    return true;
}

// strftime into a growing buffer; empty for an empty pattern or a result that stays empty.
QString StrFTime(const QByteArray& pattern, const struct tm& fields)
{
    if (pattern.isEmpty())
        return {};
    std::vector<char> buffer(128);
    // strftime returns 0 both for a buffer that is too small and for an empty result, so the
    // number of attempts is limited. The buffer grows from 128 to 131072 bytes before giving up.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const size_t n = std::strftime(buffer.data(), buffer.size(), pattern.constData(), &fields);
        if (n > 0)
            return QString::fromUtf8(buffer.data(), qsizetype(n));
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

}   // namespace

CDateTime::CDateTime(int64_t time)
{
    // Every early return below leaves this status in place; only a value that passes all checks
    // becomes valid.
    m_status = invalid;
    const std::time_t t = std::time_t(time);
    struct tm local {};
    // The comparison catches times that do not fit the platform's time_t. A leap second, reported
    // as 60, is lowered to 59 below because FieldsValid stops there.
    if (int64_t(t) != time || !localtime_r(&t, &local))
        return;
    const int year = local.tm_year + 1900;
    if (!FieldsValid(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)))
        return;
    m_dt = DateFromFields(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    // The value converted back must give the same fields.
    struct tm back {};
    if (!FieldsFromDate(m_dt, back) || back.tm_year != local.tm_year || back.tm_mon != local.tm_mon
        || back.tm_mday != local.tm_mday || back.tm_hour != local.tm_hour || back.tm_min != local.tm_min
        || back.tm_sec != std::min(local.tm_sec, 59))
        return;
    m_status = valid;
}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

CDateTime CDateTime::Now(bool dateOnly)
{
    const std::time_t t = system_clock::to_time_t(system_clock::now());
    struct tm local {};
    CDateTime result;
    if (!localtime_r(&t, &local)) {
        result.m_status = invalid;
        return result;
    }
    if (dateOnly)
        local.tm_hour = local.tm_min = local.tm_sec = 0;
    result.SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       std::min(local.tm_sec, 59));
    // Value 0, midnight of 1899-12-30, is reported as null here, although SetDateTime calls it
    // valid.
    if (result.m_status == valid && result.m_dt == 0)
        result.m_status = null;
    return result;
}

CDateTime::DateTimeStatus CDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!FieldsValid(year, month, day, hour, minute, second)) {
        m_dt = 0;
        m_status = invalid;
        return m_status;
    }
    m_dt = DateFromFields(year, month, day, hour, minute, second);
    m_status = valid;
    return m_status;
}

// An out-of-range value is kept in m_dt and only the status marks it, unlike SetDateTime, which
// resets the value to 0.
void CDateTime::SetDate(double value)
{
    m_dt = value;
    m_status = InRange(value) ? valid : invalid;
}

// The caller's fields are written only on success. Null counts as failure like invalid, so the
// single-field getters return -1 for both.
bool CDateTime::GetAsTm(struct tm& fields) const
{
    if (m_status != valid)
        return false;
    struct tm out {};
    if (!FieldsFromDate(m_dt, out))
        return false;
    fields = out;
    return true;
}

int CDateTime::GetYear() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_year + 1900 : -1;
}

int CDateTime::GetMonth() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_mon + 1 : -1;
}

int CDateTime::GetDay() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_mday : -1;
}

int CDateTime::GetHour() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_hour : -1;
}

int CDateTime::GetMinute() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_min : -1;
}

int CDateTime::GetSecond() const
{
    struct tm f {};
    return GetAsTm(f) ? f.tm_sec : -1;
}

// Reads the fields as local time. The result is -1 when the date is not valid, and mktime also
// reports its own failure as -1.
int64_t CDateTime::GetTime() const
{
    struct tm f {};
    if (!GetAsTm(f))
        return -1;
    const std::time_t t = std::mktime(&f);
    return int64_t(t);
}

QString CDateTime::Format(const QString& pattern) const
{
    struct tm fields {};
    if (!GetAsTm(fields))
        return {};
    return StrFTime(pattern.toUtf8(), fields);
}

QString CDateTime::FormatYmdHms() const
{
    return Format(QStringLiteral("%Y-%m-%d %H:%M:%S"));
}

QString CDateTime::FormatDmyHms(bool withDate) const
{
    return Format(withDate ? QStringLiteral("%d-%m-%Y %H:%M:%S") : QStringLiteral("%H:%M:%S"));
}

// Read expects the same order: first the value, then the status as one byte.
void CDateTime::Write(ByteStream& stream) const
{
    WriteValue(stream, m_dt);
    WriteValue(stream, uint8_t(m_status));
}

bool CDateTime::Read(ByteStream& stream)
{
    double value = 0;
    uint8_t status = null;
    // Both parts go into locals first, so a stream that ends early leaves the object unchanged.
    if (!ReadValue(stream, value) || !ReadValue(stream, status))
        return false;
    m_dt = value;
    // A status byte above null becomes invalid. The value itself is not checked here;
    // FieldsFromDate refuses it later if it is out of range.
    m_status = status <= null ? DateTimeStatus(status) : invalid;
    return true;
}

// ---- Time and duration texts -------------------------------------------------------------

QString TimeToText(int64_t time, bool yearFirst, bool withTime)
{
    // 3001-01-01 00:00:00 UTC, the end of the range the original conversion accepts.
    constexpr int64_t kEnd = 32535215999LL + 1;
    if (time <= 0 || time >= kEnd)
        return {};
    const std::time_t t = std::time_t(time);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return {};
    QByteArray pattern = yearFirst ? QByteArray("%Y.%m.%d") : QByteArray("%d.%m.%Y");
    if (withTime)
        pattern += " %H:%M";
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern.constData(), &local);
    return QString::fromUtf8(buffer, qsizetype(n));
}

// An existing TZ setting is kept. tzset is called explicitly because localtime_r is not required
// to load the zone itself. Changing the environment can clash with other threads reading it, so
// call this before they start.
void SetTimeZoneOnce()
{
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

QString SecondsToText(double seconds, int mode)
{
    QString text;
    FormatSeconds(seconds, text, mode, true);
    return text;
}

// Builds the text from the largest unit down and cuts off fractions of a second. Mode 0 always
// shows hours, modes 2 and 3 add days from 86400 seconds on, and any other mode shows hours only
// when there are some. 65 seconds give "00:01:05" in mode 0 and "1:05" in mode 1; 90061 seconds
// give "1d:01:01:01" in mode 2.
void FormatSeconds(double seconds, QString& text, int mode, bool withSeconds)
{
    constexpr double kLimit = 1e15;
    if (std::isnan(seconds))
        seconds = 0;
    const bool negative = seconds < 0;
    // The limit also covers infinity and keeps the conversions to int64_t below in range.
    double x = std::min(std::fabs(seconds), kLimit);

    text.clear();
    auto hours = int64_t(x / 3600);
    bool withDays = false;
    if (mode == 2 || mode == 3) {
        // From here modes 2 and 3 behave like mode 0, so hours appear even when no full day was
        // reached.
        mode = 0;
        if (x >= 86400) {
            const auto days = int64_t(std::trunc(x) / 86400);
            text += FormatString("%lldd:", static_cast<long long>(days));
            x -= double(days) * 86400;
            // Hours must be computed again from what remains after the days, otherwise the days
            // would be counted twice.
            hours = int64_t(x / 3600);
            withDays = true;
        }
    } else if (mode != 0) {
        mode = 1;
    }
    const bool showHours = hours > 0 || mode == 0;
    if (showHours) {
        if (withDays) {
            text += FormatString("%02lld:", static_cast<long long>(hours));
        } else {
            if (hours == 0)
                text += QLatin1Char('0');
            text += FormatString("%lld:", static_cast<long long>(hours));
        }
    }
    const auto minutes = int64_t((x - double(hours) * 3600) / 60);
    // Minutes are padded only when something stands before them.
    if (minutes < 10 && showHours)
        text += QLatin1Char('0');
    text += FormatString("%lld", static_cast<long long>(minutes));
    if (withSeconds) {
        const auto secs = int64_t(x - double(hours) * 3600 - double(minutes) * 60);
        text += QLatin1Char(':');
        if (secs < 10)
            text += QLatin1Char('0');
        text += FormatString("%lld", static_cast<long long>(secs));
    }
    // The units were computed from the absolute value, so the sign is put in front once at the
    // end.
    if (negative)
        text.prepend(QLatin1Char('-'));
}
