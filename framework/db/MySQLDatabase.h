#pragma once
// One MySQL connection over the MySQL C API (MariaDB Connector/C), its exception, the SQL text
// helpers and the two process-wide globals of the database access layer.
//
// Texts travel as UTF-8 over a utf8mb4 connection and are QStrings on this side. Blobs travel
// as bytes: EscapeString(QByteArray) and ExecuteSQL(QByteArray) keep every byte, QuoteBlob
// writes a blob as a hex literal that can stand inside a QString statement.
//
// Threads: every operation may be called from any thread. Each connection has one recursive
// lock around connecting, reconnecting, running a statement and taking its result. A
// statement that arrives while a recordset is still streaming a result from the main
// connection runs on a temporary second connection with the same login instead of waiting,
// and so outside a transaction open on the main connection. Cancel takes no lock: it reads the
// server thread id kept at connect time and kills that thread from a connection of its own.
// The client library's connection record never leaves this file's implementation; libmariadb
// is private to this library.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>

struct st_mysql;

// The error of a failed connect, statement or result: the client library's error text (UTF-8)
// and, where the library gave one, its error number (0 otherwise).
class CMySQLDatabaseException : public std::runtime_error
{
public:
    explicit CMySQLDatabaseException(const QString& message, unsigned errorNumber = 0);

    // Copies at most bufferSize - 1 bytes of the UTF-8 message (never a partial character)
    // and a terminator into buffer; true. A null buffer or a size of 0 copies nothing.
    bool GetErrorMessage(char* buffer, unsigned bufferSize) const;
    QString ErrorText() const;
    unsigned ErrorNumber() const { return m_errorNumber; }

    // Shows the message through the framework's error box (DbMessages.h), OK button only.
    void ReportError() const;

private:
    unsigned m_errorNumber;
};

// Date and time as the server sends it, 16 bytes: six 16-bit parts, then a 32-bit fraction
// (billionths of a second, always 0 here). An all-zero record is the server's zero date.
struct DB_TIMESTAMP
{
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint32_t fraction = 0;
};
static_assert(sizeof(DB_TIMESTAMP) == 16);

// Seconds since 1970-01-01 UTC of the record taken as local time (mktime, so TZ decides), or 0
// ("no date") when year, month and day are all 0 and for any time on 1970-01-01. Dates before
// 1970 give negative values; a date the C library cannot convert gives -1.
int64_t MySqlTimeToDateTime(const DB_TIMESTAMP& time);

class CMySQLDatabase
{
public:
    CMySQLDatabase();
    virtual ~CMySQLDatabase();
    CMySQLDatabase(const CMySQLDatabase&) = delete;
    CMySQLDatabase& operator=(const CMySQLDatabase&) = delete;

    // Connects over TCP to host:port ("localhost" would mean the system's default socket, so
    // callers that want TCP give an address). Closes an open connection first. False, with the
    // error box "Версия библиотеки libmysql должна быть  40107", when the client library lacks
    // the MySQL 4.1 interface; throws CMySQLDatabaseException when the connection fails (the
    // connection then stays closed). The login is kept for reconnects and second connections.
    virtual bool Open(const QString& host, const QString& user, const QString& password,
                      const QString& database, uint32_t port);
    // Closes the connection when connected; a no-op otherwise.
    virtual void Close();
    bool IsOpen() const { return m_connected.load(); }

    // Runs one statement that returns no rows. Throws CMySQLDatabaseException when it fails
    // and, after a line "DB not opened" in "mysql.log", when the connection is closed: a write
    // is never lost silently. Returns the id that the statement generated for an
    // AUTO_INCREMENT column on the connection that ran it (0 when it made none); the same
    // value is kept for LastInsertId. No retry and no reconnect happen here. The byte forms
    // send the bytes as they are (length 0: up to the terminator).
    uint64_t ExecuteSQL(const QString& statement);
    uint64_t ExecuteSQL(const QByteArray& statement);
    uint64_t ExecuteSQL(const char* statement, std::size_t length = 0);
    // The generated id of the last ExecuteSQL through this object, from whichever thread; 0
    // before the first or after a statement that generated none. With several threads writing
    // through one connection use the value ExecuteSQL returned.
    uint64_t LastInsertId() const { return m_lastInsertId.load(); }

    // Run on the main connection and do nothing when it is closed. BeginTrans throws like
    // ExecuteSQL (closed excepted); CommitTrans and Rollback return false when the server
    // refused (true when closed).
    void BeginTrans();
    bool CommitTrans();
    bool Rollback();
    // True from a BeginTrans that the server ran until the next CommitTrans, Rollback or Close.
    // While it holds, a recordset does not repair a lost connection: the statement fails, so
    // that the rest of the transaction never runs in autocommit on a new connection.
    bool InTransaction() const { return m_inTransaction.load(); }

    // Kills the main connection's server thread from a temporary second connection, ending a
    // running query (the connection goes with it; the next recordset Open reconnects). False
    // when the second connection cannot be made or the kill fails; true when not connected.
    bool Cancel();

    // The text made safe inside the quotes of an SQL literal: with a connection the client
    // library's escaping for the connection's character set, without one the fixed table
    // (NUL, LF, CR, 0x1A, ", ', -, \ each behind a backslash). The byte form is binary-safe.
    QString EscapeString(const QString& text) const;
    QByteArray EscapeString(const QByteArray& bytes) const;
    // The same into buffer, which must hold 2 * length + 1 bytes; always terminated; returns
    // the escaped length without the terminator.
    std::size_t EscapeStringBuffer(char* buffer, const char* bytes, std::size_t length) const;
    // The escaped value between single quotes: the one way statements take outside values.
    QString Quote(const QString& value) const;
    // A blob as a hex literal (X'00FF...'), binary-exact inside a text statement.
    static QString QuoteBlob(const QByteArray& bytes);

    // -1 gives "0000-00-00 00:00:00" whatever the flags; otherwise the local time as
    // "%Y-%m-%d" (withTime clear), "%Y-%m-%d 00:00:00" (withTime and startOfDay),
    // "%Y-%m-%d 23:59:59" (withTime and endOfDay) or "%Y-%m-%d %H:%M:%S".
    static QString FormatSqlDateTime(int64_t time, bool startOfDay, bool endOfDay, bool withTime);
    // "UPDATE" or "INSERT INTO".
    static QString SqlWriteVerb(bool update);
    // " WHERE Id='<id>'" for an update, a single blank otherwise.
    static QString SqlWhereById(bool update, uint32_t id);

private:
    friend class CMySQLRecordset;

    struct Login
    {
        QString host;
        QString user;
        QString password;
        QString database;
        uint32_t port = 0;
    };

    Login login() const;
    // A new connection with the kept login; throws with its error text when it fails.
    st_mysql* openSecondConnection() const;
    // Closes the main connection record and connects it again with the kept login (under the
    // lock); throws with the error text when that fails.
    void reconnect();
    uint64_t execute(const char* statement, std::size_t length);
    void setStreaming(bool streaming);
    bool isStreaming() const { return m_streaming.load(); }

    mutable std::recursive_mutex m_lock;
    st_mysql* m_mysql;                       // owned; initialised again on every connect
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_streaming{false};    // a recordset streams from m_mysql
    std::atomic<bool> m_inTransaction{false};
    std::atomic<unsigned long> m_threadId{0};
    std::atomic<uint64_t> m_lastInsertId{0};
    mutable std::mutex m_loginLock;          // guards m_login for Cancel on other threads
    Login m_login;
};

// The main connection, closed until a user of the database opens it.
extern CMySQLDatabase g_mainDatabase;

// Milliseconds since 1970-01-01 UTC of the last reconnect of a recordset; 0 until the first
// recordset Open sets it to that moment. A lost connection is repaired only when more than 5
// seconds (rounded) have passed since then.
extern std::atomic<int64_t> g_lastReconnectTime;
