#pragma once
// The program's date-time value and the texts of times and durations.
//
// CDateTime is an OLE automation date: a double counting days since 1899-12-30 00:00 local
// time (the fraction is the time of day) plus a status. Before that day the value is negative
// and the OLE rule holds: the whole part counts days back, the time of day is the absolute
// fraction (-1.25 is 1899-12-29 06:00). Valid years are 100 to 9999. When a value is split
// into fields it is rounded to the nearest second (0.999999 is the next day, 00:00:00).
//
// All times are local times. Values are plain data: a CDateTime belongs to whoever holds it;
// the functions may be called from any thread (localtime_r underneath).

#include <QString>

#include <cstdint>
#include <ctime>

class ByteStream;

class CDateTime {
public:
    enum DateTimeStatus : int32_t { valid = 0, invalid = 1, null = 2 };

    // A new value is null (date value 0, status null).
    CDateTime() = default;
    // A time_t (seconds since 1970-01-01 UTC) as local time. Invalid when the local-time
    // conversion fails or the result lies outside the valid years.
    explicit CDateTime(int64_t time);
    // A calendar date and time; invalid when a field is out of range.
    CDateTime(int year, int month, int day, int hour, int minute, int second);
    virtual ~CDateTime() = default;
    CDateTime(const CDateTime&) = default;
    CDateTime& operator=(const CDateTime&) = default;

    // The local date and time now, in whole seconds; with dateOnly, midnight of today. Null
    // when the value would be 0.
    static CDateTime Now(bool dateOnly = false);

    // Sets the value from calendar fields; returns the new status (valid or invalid).
    DateTimeStatus SetDateTime(int year, int month, int day, int hour, int minute, int second);
    // Sets the raw date value with status valid (invalid when it lies outside the valid years
    // or is not a number).
    void SetDate(double value);
    void SetStatus(DateTimeStatus status) { m_status = status; }

    double GetDate() const { return m_dt; }
    DateTimeStatus GetStatus() const { return m_status; }
    bool IsValid() const { return m_status == valid; }
    bool IsNull() const { return m_status == null; }

    // The calendar fields of a valid value (rounded to the second); false, fields untouched,
    // otherwise. tm_isdst is -1.
    bool GetAsTm(struct tm& fields) const;
    int GetYear() const;     // -1 when the value is not valid, as are the others
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // The value as a time_t, through the local time zone; -1 when not valid or not
    // representable.
    int64_t GetTime() const;

    // The value formatted with a strftime pattern (numeric patterns do not depend on the
    // locale). Empty when the value is null or invalid, or the pattern is empty.
    QString Format(const QString& pattern) const;
    // "%Y-%m-%d %H:%M:%S".
    QString FormatYmdHms() const;
    // "%d-%m-%Y %H:%M:%S" with the date, "%H:%M:%S" without.
    QString FormatDmyHms(bool withDate = true) const;

    // Stream form: the date value as an 8-byte little-endian double, then the status as one
    // byte. Write throws FileError on a failed write. Read presets the status to null, then
    // reads; false when the 9 bytes are not there in full (the value is then untouched). A
    // status byte other than 0, 1 or 2 reads as invalid.
    void Write(ByteStream& stream) const;
    bool Read(ByteStream& stream);

    // Equal when both status and date value are equal.
    bool operator==(const CDateTime& other) const { return m_status == other.m_status && m_dt == other.m_dt; }
    // Orders by date value alone; callers compare valid values.
    bool operator<(const CDateTime& other) const { return m_dt < other.m_dt; }

private:
    double m_dt = 0;
    DateTimeStatus m_status = null;
};

// A time_t as "%Y.%m.%d" (yearFirst) or "%d.%m.%Y", with " %H:%M" when withTime, in local
// time. Empty for 0 and for times outside 1970 to the end of the year 3000 (UTC).
QString TimeToText(int64_t time, bool yearFirst, bool withTime);

// Fixes the time zone for the whole run: the system's zone (/etc/localtime) is read once here.
// While TZ is unset the C library reads that file again at every mktime and tzset, and Qt
// calls tzset at every local-time conversion, so each formatted or parsed time would cost a
// file-system look-up. A TZ the user set is kept as it is. Call it at start-up, before any
// other thread runs (it may set an environment variable); a change of the system's zone
// during the run is then not followed.
void SetTimeZoneOnce();

// FormatSeconds with seconds shown.
QString SecondsToText(double seconds, int mode);

// A duration as text. Mode 0 always shows hours ("00:01:05"); mode 1 only when there is at
// least one ("1:05"); modes 2 and 3 show days when there is a whole day ("1d:01:01:01") and
// always hours; any other mode behaves as 1. Parts are truncated toward zero; a negative
// duration gets a leading "-". A duration that is not a number formats as 0; durations beyond
// 10^15 seconds are clamped to that.
void FormatSeconds(double seconds, QString& text, int mode, bool withSeconds);
