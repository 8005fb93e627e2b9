/*
 * Owns a MySQL connection, runs statements on it and turns client library failures into exceptions
 * or false results. Open connects the record and keeps the login, from which reconnect and
 * openSecondConnection connect again. The ExecuteSQL forms all end in execute, which uses the main
 * connection, or a temporary one while a result is streaming. Where m_lock and m_loginLock are
 * both held, m_lock is taken first. The atomic flags and thread id are readable without m_lock,
 * which lets Cancel work during a query.
 */
#include "framework/db/MySQLDatabase.h"

#include "framework/db/DbLog.h"
#include "framework/db/DbMessages.h"


#include <cstring>
#include <ctime>
#include <memory>

#include <mysql.h>

CMySQLDatabase g_mainDatabase;
std::atomic<int64_t> g_lastReconnectTime{0};

namespace {

std::once_flag g_libraryOnce;

// mysql_library_init is not thread-safe; mysql_init would run it on first use from whichever
// thread comes first.
void initLibrary()
{
    std::call_once(g_libraryOnce, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Connector/C numbers its releases on its own (3.3.20 reports 30320) and every release of it
// provides the MySQL 4.1 client interface (40107) that this layer uses: escaping for the
// connection's character set, transactions, thread ids. A MySQL client library must be 4.1.7
// or newer.
bool clientLibraryUsable()
{
    const unsigned long version = mysql_get_client_version();
#ifdef MARIADB_PACKAGE_VERSION_ID
    if (version >= 30000 && version < 40000)
        return true;
#endif
    return version >= 40107;
}

QString errorText(MYSQL* mysql)
{
    return QString::fromUtf8(mysql_error(mysql));
}

// Connects an initialised record over the login; utf8mb4 so that every text travels as UTF-8.
bool connectRecord(MYSQL* mysql, const QString& host, const QString& user, const QString& password,
                   const QString& database, uint32_t port)
{
    // Options count only when set after mysql_init and before the connect.
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Named arrays keep the bytes alive during the call; an empty host or database goes in as
    // null, meaning the default host and no selected database.
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const QByteArray databaseBytes = database.toUtf8();
    return mysql_real_connect(mysql, hostBytes.isEmpty() ? nullptr : hostBytes.constData(),
                              userBytes.constData(), passwordBytes.constData(),
                              databaseBytes.isEmpty() ? nullptr : databaseBytes.constData(), port,
                              nullptr, 0)
        != nullptr;
}

// Writes at most 2 * length + 1 bytes: a'b (3 bytes) becomes a\'b (4) plus the terminator. UTF-8
// text passes unharmed, because the bytes of multi-byte characters are 0x80 or above and match no
// case.
std::size_t escapeWithTable(char* buffer, const char* bytes, std::size_t length)
{
    char* out = buffer;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        char second = 0;
        switch (c) {
        case '\0': second = '0'; break;
        case '\n': second = 'n'; break;
        case '\r': second = 'r'; break;
        case '\x1a': second = 'Z'; break;
        case '"': second = '"'; break;
        case '\'': second = '\''; break;
        case '-': second = '-'; break;
        case '\\': second = '\\'; break;
        default: break;
        }
        if (second) {
            *out++ = '\\';
            *out++ = second;
        } else {
            *out++ = c;
        }
    }
    *out = '\0';
    return std::size_t(out - buffer);
}

} // namespace

// ---- CMySQLDatabaseException -------------------------------------------------------------

CMySQLDatabaseException::CMySQLDatabaseException(const QString& message, unsigned errorNumber)
    : std::runtime_error(message.toStdString()), m_errorNumber(errorNumber)
{
}

bool CMySQLDatabaseException::GetErrorMessage(char* buffer, unsigned bufferSize) const
{
    if (!buffer || bufferSize == 0)
        return true;
    const char* message = what();
    std::size_t length = std::strlen(message);
    // With "aé" (61 C3 A9) and bufferSize 3, length starts at 2, where A9 is a continuation byte,
    // so it drops to 1 and just "a" is copied.
    if (length > bufferSize - 1) {
        length = bufferSize - 1;
        // Back off continuation bytes so that no character is cut in two.
        while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, message, length);
    buffer[length] = '\0';
    return true;
}

QString CMySQLDatabaseException::ErrorText() const
{
    return QString::fromUtf8(what());
}

void CMySQLDatabaseException::ReportError() const
{
    ShowDbMessageBox(ErrorText(), DbMessageIcon::Exclamation);
}

// ---- Time helpers ------------------------------------------------------------------------

int64_t MySqlTimeToDateTime(const DB_TIMESTAMP& time)
{
    if (time.year == 0 && time.month == 0 && time.day == 0)
        return 0;
    if (time.year == 1970 && time.month == 1 && time.day == 1)
        return 0;
    // tm counts years from 1900 and months from 0, so 2024-03-05 is stored as 124, 2, 5; tm_isdst
    // -1 lets mktime work out daylight saving time.
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    parts.tm_isdst = -1;
    return int64_t(std::mktime(&parts));
}

// ---- CMySQLDatabase ----------------------------------------------------------------------

CMySQLDatabase::CMySQLDatabase()
    : m_mysql(new MYSQL())
{
}

// mysql_close frees what the record holds but not the record itself, which came from new and not
// from mysql_init, so delete follows.
CMySQLDatabase::~CMySQLDatabase()
{
    Close();
    delete m_mysql;
}

bool CMySQLDatabase::Open(const QString& host, const QString& user, const QString& password,
                          const QString& database, uint32_t port)
{
    if (!clientLibraryUsable()) {
        ShowDbMessageBox(QStringLiteral("Версия библиотеки libmysql должна быть  40107"),
                         DbMessageIcon::Error);
        return false;
    }
    std::lock_guard lock(m_lock);
    if (m_connected)
        Close();
    {
        std::lock_guard loginLock(m_loginLock);
        m_login.port = port;
    }
    initLibrary();
    mysql_init(m_mysql);
    if (!connectRecord(m_mysql, host, user, password, database, port)) {
        // The error text lives in the record, so it is copied into the exception before
        // mysql_close.
        const CMySQLDatabaseException error(errorText(m_mysql), mysql_errno(m_mysql));
        mysql_close(m_mysql);
        throw error;
    }
    {
        std::lock_guard loginLock(m_loginLock);
        m_login = Login{host, user, password, database, port};
    }
    m_threadId = mysql_thread_id(m_mysql);
    m_streaming = false;
    // Set last: Cancel reads it without m_lock and then uses m_threadId.
    m_connected = true;
    return true;
}

void CMySQLDatabase::Close()
{
    std::lock_guard lock(m_lock);
    if (!m_connected)
        return;
    mysql_close(m_mysql);
    m_connected = false;
    m_streaming = false;
    m_inTransaction = false;
    m_threadId = 0;
}

// Returns a copy under m_loginLock alone, so Cancel gets it while another thread holds m_lock for
// a long query.
CMySQLDatabase::Login CMySQLDatabase::login() const
{
    std::lock_guard loginLock(m_loginLock);
    return m_login;
}

// The caller owns the returned connection and must mysql_close it, which also frees the record,
// since mysql_init(nullptr) allocated it.
st_mysql* CMySQLDatabase::openSecondConnection() const
{
    initLibrary();
    MYSQL* second = mysql_init(nullptr);
    if (!second)
        throw CMySQLDatabaseException(QStringLiteral("out of memory for a second connection"));
    const Login kept = login();
    if (!connectRecord(second, kept.host, kept.user, kept.password, kept.database, kept.port)) {
        const CMySQLDatabaseException error(errorText(second), mysql_errno(second));
        mysql_close(second);
        throw error;
    }
    return second;
}

// m_connected stays true throughout, even when the connect fails: IsOpen tells that Open
// succeeded, not that the server can be reached. The record must be initialised on entry, as
// mysql_close is called on it at once.
void CMySQLDatabase::reconnect()
{
    std::lock_guard lock(m_lock);
    // The old connection is closed first: its socket and buffers go with it.
    mysql_close(m_mysql);
    m_streaming = false;
    m_threadId = 0;
    mysql_init(m_mysql);
    const Login kept = login();
    if (!connectRecord(m_mysql, kept.host, kept.user, kept.password, kept.database, kept.port)) {
        // The record stays initialised: statements on it fail as "server gone", and the next
        // recordset Open tries again once the reconnect interval has passed.
        throw CMySQLDatabaseException(errorText(m_mysql), mysql_errno(m_mysql));
    }
    m_threadId = mysql_thread_id(m_mysql);
}

// While the flag is set, execute leaves m_mysql alone and pays for a new connection per statement,
// so it must be cleared once the result is finished.
void CMySQLDatabase::setStreaming(bool streaming)
{
    m_streaming = streaming;
}

uint64_t CMySQLDatabase::ExecuteSQL(const QString& statement)
{
    const QByteArray bytes = statement.toUtf8();
    return execute(bytes.constData(), std::size_t(bytes.size()));
}

uint64_t CMySQLDatabase::ExecuteSQL(const QByteArray& statement)
{
    return execute(statement.constData(), std::size_t(statement.size()));
}

// Bytes with an embedded NUL need an explicit length, since strlen stops at the first one; null is
// sent as an empty statement.
uint64_t CMySQLDatabase::ExecuteSQL(const char* statement, std::size_t length)
{
    if (!statement)
        statement = "";
    return execute(statement, length ? length : std::strlen(statement));
}

uint64_t CMySQLDatabase::execute(const char* statement, std::size_t length)
{
    if (!m_connected) {
        WriteMysqlLog(QStringLiteral("DB not opened"));
        throw CMySQLDatabaseException(QStringLiteral("DB not opened"));
    }
    // Held across the query and its result, because the client library allows one command at a
    // time on a connection; the streaming flag is also read under it.
    std::unique_lock lock(m_lock);
    // Statements on a connection that still delivers a streamed result would be out of sync;
    // they go over a second connection that lives for this statement only.
    MYSQL* second = isStreaming() ? openSecondConnection() : nullptr;
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> secondGuard(second, [](MYSQL* m) {
        if (m)
            mysql_close(m);
    });
    MYSQL* connection = second ? second : m_mysql;
    if (mysql_real_query(connection, statement, static_cast<unsigned long>(length)) != 0)
        throw CMySQLDatabaseException(errorText(connection), mysql_errno(connection));
    // Read from the connection that ran the statement, before a temporary one is closed and its id
    // goes with it.
    const uint64_t insertId = mysql_insert_id(connection);
    // Rows of a statement that returned some anyway are dropped, or the connection would
    // refuse the next statement as out of sync.
    if (MYSQL_RES* rows = mysql_store_result(connection))
        mysql_free_result(rows);
    lock.unlock();
    m_lastInsertId = insertId;
    return insertId;
}

void CMySQLDatabase::BeginTrans()
{
    if (m_connected) {
        ExecuteSQL(QStringLiteral("START TRANSACTION;"));
        m_inTransaction = true;
    }
}

bool CMySQLDatabase::CommitTrans()
{
    std::lock_guard lock(m_lock);
    // Cleared before the result is known, so a refused commit also ends InTransaction.
    m_inTransaction = false;
    if (!m_connected)
        return true;
    return mysql_commit(m_mysql) == 0;
}

bool CMySQLDatabase::Rollback()
{
    std::lock_guard lock(m_lock);
    m_inTransaction = false;
    if (!m_connected)
        return true;
    return mysql_rollback(m_mysql) == 0;
}

// Takes no m_lock, because execute holds it while the query to be killed is running; waiting for
// it would last until that query ended by itself.
bool CMySQLDatabase::Cancel()
{
    if (!m_connected)
        return true;
    MYSQL* second = nullptr;
    try {
        second = openSecondConnection();
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    const bool killed = mysql_kill(second, m_threadId.load()) == 0;
    mysql_close(second);
    return killed;
}

// Waits for a running statement, since the library reads the connection record. m_connected is
// tested again under the lock because Close may have run in between. When the library reports
// failure with -1, the table rewrites buffer from its start.
std::size_t CMySQLDatabase::EscapeStringBuffer(char* buffer, const char* bytes, std::size_t length) const
{
    if (m_connected) {
        std::lock_guard lock(m_lock);
        if (m_connected) {
            const unsigned long written =
                mysql_real_escape_string(m_mysql, buffer, bytes, static_cast<unsigned long>(length));
            if (written != static_cast<unsigned long>(-1)) {
                buffer[written] = '\0';
                return written;
            }
        }
    }
    return escapeWithTable(buffer, bytes, length);
}

QByteArray CMySQLDatabase::EscapeString(const QByteArray& bytes) const
{
    QByteArray escaped(2 * bytes.size() + 1, '\0');
    const std::size_t length = EscapeStringBuffer(escaped.data(), bytes.constData(), std::size_t(bytes.size()));
    escaped.truncate(qsizetype(length));
    return escaped;
}

QString CMySQLDatabase::EscapeString(const QString& text) const
{
    return QString::fromUtf8(EscapeString(text.toUtf8()));
}

QString CMySQLDatabase::Quote(const QString& value) const
{
    return QLatin1Char('\'') + EscapeString(value) + QLatin1Char('\'');
}

// Works without a connection, as hex digits need no escaping; the bytes 00 FF give X'00FF' and an
// empty array gives X''.
QString CMySQLDatabase::QuoteBlob(const QByteArray& bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QLatin1Char('\'');
}

// startOfDay wins when both flags are set, and neither matters without withTime: 15:30 on
// 2024-03-05 with withTime and endOfDay gives "2024-03-05 23:59:59". Just -1 means no date; 0 is
// formatted as an ordinary time.
QString CMySQLDatabase::FormatSqlDateTime(int64_t time, bool startOfDay, bool endOfDay, bool withTime)
{
    if (time == -1)
        return QStringLiteral("0000-00-00 00:00:00");
    const char* pattern = "%Y-%m-%d %H:%M:%S";
    if (!withTime)
        pattern = "%Y-%m-%d";
    else if (startOfDay)
        pattern = "%Y-%m-%d 00:00:00";
    else if (endOfDay)
        pattern = "%Y-%m-%d 23:59:59";
    const std::time_t value = std::time_t(time);
    std::tm parts{};
    if (!localtime_r(&value, &parts))
        return QString();
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
    return QString::fromLatin1(text, qsizetype(length));
}

QString CMySQLDatabase::SqlWriteVerb(bool update)
{
    return update ? QStringLiteral("UPDATE") : QStringLiteral("INSERT INTO");
}

// The blank for an insert fills the clause place in Save's template; passing false for any other
// statement would leave it without a row filter.
QString CMySQLDatabase::SqlWhereById(bool update, uint32_t id)
{
    return update ? QStringLiteral(" WHERE Id='%1'").arg(id) : QStringLiteral(" ");
}
