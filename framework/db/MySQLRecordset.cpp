/*
 * Runs a statement on a MySQL connection and hands out its rows one at a time, turning the
 * server's text form of each column into a typed variant. Open picks the connection, repairs a
 * lost one at most once and makes the first row current; MoveNext advances, and the text and
 * integer getters read the current row through GetFieldValue. The main connection, its lock and
 * its streaming flag belong to the database object and are shared with other recordsets, so a
 * streamed result keeps that connection marked as busy until Close frees it.
 */
#include "framework/db/MySQLRecordset.h"

#include "framework/core/TextUtils.h"
#include "framework/db/DbLog.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace {

// The binary character set: blobs and BINARY/VARBINARY columns carry it.
constexpr unsigned kBinaryCharset = 63;

// UTC based, so a change of time zone or daylight saving does not disturb the differences taken in
// applyReconnectRule.
int64_t nowMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Errors after which the main connection is worth making again: the client's connection
// errors (a killed connection reads as 2006 or 2013) and "no database selected" (a connection
// that lost its state).
bool isLostConnection(unsigned error)
{
    // The range runs from 2001 to 2014. A syntax error (1064) lies outside it and is thrown at
    // once.
    return (error >= CR_SOCKET_CREATE_ERROR && error <= CR_COMMANDS_OUT_OF_SYNC) || error == ER_NO_DB_ERROR;
}

// The server writes numbers with "." whatever the client's locale is.
double parseDouble(const char* data, unsigned long length)
{
    double value = 0;
    const char* begin = data;
    const char* end = data + length;
    // std::from_chars skips no white space and rejects a leading "+", so both are stepped over
    // first.
    while (begin < end && *begin == ' ')
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    // Text that is no number leaves value at 0; characters after the number are ignored.
    std::from_chars(begin, end, value);
    return value;
}

int32_t asLong(const char* data, unsigned long length)
{
    return int32_t(TextToUInt(QString::fromLatin1(data, qsizetype(length))));
}

DB_TIMESTAMP parseDate(const char* data, bool withTime)
{
    // Parts that sscanf cannot match stay 0, so a date without a time means midnight. data must
    // end in a zero byte, because sscanf gets no length.
    int parts[6] = {0, 0, 0, 0, 0, 0};
    if (withTime)
        std::sscanf(data, "%d-%d-%d %d:%d:%d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]);
    else
        std::sscanf(data, "%d-%d-%d", &parts[0], &parts[1], &parts[2]);
    DB_TIMESTAMP time;
    time.year = int16_t(parts[0]);
    time.month = uint16_t(parts[1]);
    time.day = uint16_t(parts[2]);
    time.hour = uint16_t(parts[3]);
    time.minute = uint16_t(parts[4]);
    time.second = uint16_t(parts[5]);
    return time;
}

QString formatLocalTime(int64_t value)
{
    const std::time_t time = std::time_t(value);
    std::tm parts{};
    if (!localtime_r(&time, &parts))
        return QString();
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return QString::fromLatin1(text, qsizetype(length));
}

// The reconnect rule: more than 5 whole seconds (rounded) since the last reconnect make the
// main connection again; otherwise the caller only runs its statement once more.
void applyReconnectRule(CMySQLDatabase& database, void (CMySQLDatabase::*reconnect)())
{
    const int64_t since = nowMilliseconds() - g_lastReconnectTime.load();
    // Rounding moves the limit to 5.5 seconds: 5400 ms gives 5 and no reconnect, 5500 ms gives 6
    // and a reconnect.
    const int64_t seconds = std::llround(double(since) / 1000.0);
    if (seconds > 5) {
        // Kept even when the reconnect fails, so that a server that is down is asked at most
        // every 5 seconds.
        g_lastReconnectTime = nowMilliseconds();
        (database.*reconnect)();
    }
}

} // namespace

// ---- CMySQLDBVariant ---------------------------------------------------------------------

QString CMySQLDBVariant::ToString() const
{
    switch (Type()) {
    // Only direct callers see this text; GetFieldText answers NULL with an empty string before
    // calling here.
    case DBVT_NULL: return QStringLiteral("n/a");
    case DBVT_BOOL: return QString::number(int(Bool()));
    case DBVT_SHORT: return QString::number(Short());
    case DBVT_LONG: return QString::number(Long());
    case DBVT_SINGLE: return FloatToText(Single(), 0, QStringLiteral("."));
    case DBVT_DOUBLE: return DoubleToText(Double(), 0, QStringLiteral("."));
    case DBVT_DATE: {
        const int64_t time = MySqlTimeToDateTime(Date());
        return time == 0 ? QStringLiteral("0000-00-00 00:00:00") : formatLocalTime(time);
    }
    case DBVT_STRING: return String();
    case DBVT_BINARY: return QString::fromUtf8(Binary());
    default: return QString();
    }
}

// ---- CMySQLRecordset ---------------------------------------------------------------------

CMySQLRecordset::CMySQLRecordset(CMySQLDatabase* database)
    : m_database(database ? database : &g_mainDatabase)
{
}

CMySQLRecordset::~CMySQLRecordset()
{
    // Virtual dispatch stops at this class during destruction, so an override of Close in a
    // derived class is not reached from here.
    Close();
}

bool CMySQLRecordset::Open(const QString& statement, bool store)
{
    int64_t never = 0;
    // Writes only while the time is still 0. The reconnect rule then counts from the first Open
    // instead of from 1970, which would make the first failure reconnect at once.
    g_lastReconnectTime.compare_exchange_strong(never, nowMilliseconds());

    // Comes before the check below, so the former result is gone even when this call returns
    // false.
    Close();
    if (!m_database || !m_database->IsOpen()) {
        WriteMysqlLog(QStringLiteral("DB not opened"));
        return false;
    }

    const QByteArray sql = statement.toUtf8();
    CMySQLDatabase& database = *m_database;
    // Locked anew in each round and released before Close, which may take the same lock itself,
    // and before the reconnect rule.
    std::unique_lock lock(database.m_lock, std::defer_lock);
    bool retried = false;
    for (;;) {
        lock.lock();
        if (!m_connection) {
            // A streamed result still occupies the main connection: this one gets its own.
            if (database.isStreaming()) {
                // A non-null m_second means this recordset owns the connection: Close closes it,
                // and a failure on it is thrown without a retry.
                m_second = database.openSecondConnection();
                m_connection = m_second;
            } else {
                m_connection = database.m_mysql;
            }
        }
        if (mysql_real_query(m_connection, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
            const unsigned error = mysql_errno(m_connection);
            // The error text lives in the connection, so it is copied before the unlock lets
            // another thread overwrite it.
            const CMySQLDatabaseException failure(QString::fromUtf8(mysql_error(m_connection)), error);
            lock.unlock();
            // Inside a transaction a lost connection is never repaired (see InTransaction).
            if (retried || m_second || !isLostConnection(error) || database.InTransaction()) {
                Close();
                throw failure;
            }
            retried = true;
            applyReconnectRule(database, &CMySQLDatabase::reconnect);
            continue;
        }
        // Storing copies all rows to the client now. Streaming only begins to read, and the
        // connection can run no other statement until the result is freed.
        m_result = store ? mysql_store_result(m_connection) : mysql_use_result(m_connection);
        if (!m_result) {
            const unsigned error = mysql_errno(m_connection);
            // The connection can also be lost while the result is fetched. The statement is then
            // sent again, under the same limit of one retry.
            if (!retried && !m_second && isLostConnection(error) && !database.InTransaction()) {
                lock.unlock();
                retried = true;
                applyReconnectRule(database, &CMySQLDatabase::reconnect);
                continue;
            }
            QString text = QString::fromUtf8(mysql_error(m_connection));
            // The text is empty when the statement succeeded but has no result set, an UPDATE for
            // example. It has been executed all the same, and the exception carries error 0.
            if (text.isEmpty())
                text = QStringLiteral("the statement returned no rows");
            lock.unlock();
            Close();
            throw CMySQLDatabaseException(text, error);
        }
        // The streaming flag is set while the lock is still held, so no other Open can pick the
        // main connection in between.
        m_streamed = !store;
        if (m_streamed && !m_second)
            database.setStreaming(true);
        break;
    }
    lock.unlock();

    m_open = true;
    // An empty result gives null here: Open still returns true and IsEOF is true from the start.
    m_row = mysql_fetch_row(m_result);
    return true;
}

void CMySQLRecordset::Close()
{
    if (m_result) {
        if (m_streamed && !m_second && m_database) {
            // Freeing an unfinished streamed result reads the rest of it from the main
            // connection; only then may others use that connection again.
            std::lock_guard lock(m_database->m_lock);
            mysql_free_result(m_result);
            m_database->setStreaming(false);
        } else {
            mysql_free_result(m_result);
        }
        m_result = nullptr;
    }
    // Closed only after the result is freed, because freeing a streamed result still reads from
    // its connection.
    if (m_second) {
        mysql_close(m_second);
        m_second = nullptr;
    }
    // Only forgotten, not closed: the main connection belongs to the database.
    m_connection = nullptr;
    m_row = nullptr;
    m_streamed = false;
    m_open = false;
}

bool CMySQLRecordset::IsBOF() const
{
    return !m_result || mysql_num_rows(m_result) == 0;
}

uint64_t CMySQLRecordset::GetRecordCount() const
{
    return m_result && !m_streamed ? uint64_t(mysql_num_rows(m_result)) : 0;
}

int CMySQLRecordset::GetFieldCount() const
{
    return m_result ? int(mysql_num_fields(m_result)) : 0;
}

void CMySQLRecordset::MoveNext()
{
    if (m_result)
        m_row = mysql_fetch_row(m_result);
}

void CMySQLRecordset::GetFieldValue(int16_t index, CMySQLDBVariant& value) const
{
    // Cleared first, so that each early return leaves null and not the value of an earlier call.
    value.Clear();
    if (!m_result || !m_row || index < 0 || unsigned(index) >= mysql_num_fields(m_result))
        return;
    const char* data = m_row[index];
    // SQL NULL is a null pointer in the row; an empty text is a valid pointer with length 0.
    if (!data)
        return;
    // Binary values may contain zero bytes, so the length comes from the server; strlen is only
    // the fallback.
    const unsigned long* lengths = mysql_fetch_lengths(m_result);
    const unsigned long length = lengths ? lengths[index] : std::strlen(data);
    const MYSQL_FIELD* field = mysql_fetch_field_direct(m_result, unsigned(index));
    const QByteArray bytes(data, qsizetype(length));

    switch (field->type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // The column's declaration decides, not the value: "12.00" from DECIMAL(10,2) is a double,
        // "12" from DECIMAL(10,0) a long.
        if (field->decimals > 0)
            value.SetDouble(parseDouble(data, length));
        else
            value.SetLong(asLong(data, length));
        break;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
        value.SetLong(asLong(data, length));
        break;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
        value.SetShort(int16_t(asLong(data, length)));
        break;
    case MYSQL_TYPE_FLOAT:
        value.SetSingle(float(parseDouble(data, length)));
        break;
    case MYSQL_TYPE_DOUBLE:
        value.SetDouble(parseDouble(data, length));
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        value.SetDate(parseDate(data, false));
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        value.SetDate(parseDate(data, true));
        break;
    case MYSQL_TYPE_TIME:
        value.SetString(QString::fromLatin1(bytes));
        break;
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        // CHAR and BINARY columns share their type codes; only the character set tells them apart.
        if (field->charsetnr == kBinaryCharset)
            value.SetBinary(bytes);
        else
            value.SetString(QString::fromUtf8(bytes));
        break;
    default:
        // The four blob types (text columns included) and everything else: the raw bytes.
        value.SetBinary(bytes);
        break;
    }
}

QString CMySQLRecordset::GetFieldText(int16_t index) const
{
    CMySQLDBVariant value;
    GetFieldValue(index, value);
    return value.IsNull() ? QString() : value.ToString();
}

int32_t CMySQLRecordset::GetFieldLong(int16_t index) const
{
    CMySQLDBVariant value;
    GetFieldValue(index, value);
    // A stored -1 looks the same as a missing value here; a caller that must tell them apart needs
    // GetFieldValue.
    switch (value.Type()) {
    case DBVT_BOOL: return value.Bool() ? 1 : 0;
    case DBVT_UCHAR: return value.UChar();
    case DBVT_SHORT: return value.Short();
    case DBVT_LONG: return value.Long();
    case DBVT_SINGLE:
    case DBVT_DOUBLE: {
        const double number = value.Type() == DBVT_SINGLE ? double(value.Single()) : value.Double();
        // NaN passes through clamp unchanged, and converting it to an integer is undefined.
        if (std::isnan(number))
            return -1;
        constexpr double lowest = double(std::numeric_limits<int32_t>::min());
        constexpr double highest = double(std::numeric_limits<int32_t>::max());
        // Limited before the conversion, which is undefined outside the range: -2.7 gives -2, 3e9
        // gives 2147483647.
        return int32_t(std::trunc(std::clamp(number, lowest, highest)));
    }
    default: return -1;
    }
}

bool CMySQLRecordset::GetLastInsertId(CMySQLDatabase* database, const QString& table, uint32_t& id)
{
    Q_UNUSED(table);
    const uint64_t inserted = (database ? database : &g_mainDatabase)->LastInsertId();
    // id keeps its former content when false is returned.
    if (inserted == 0)
        return false;
    id = uint32_t(inserted);
    return true;
}
