#pragma once
// One query result read row by row (forward only), and the value of one of its fields.
//
// Threads: a recordset belongs to the thread that uses it; its database may be shared (see
// MySQLDatabase.h). A streamed result reads from the database's main connection outside the
// connection's lock; statements of other recordsets and of ExecuteSQL take a second connection
// meanwhile, until this recordset is closed.

#include "framework/db/MySQLDatabase.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

struct st_mysql;
struct st_mysql_res;

// One field value. Type codes (Type()):
enum DbVariantType : int
{
    DBVT_NULL = 0,
    DBVT_BOOL = 1,
    DBVT_UCHAR = 2,
    DBVT_SHORT = 3,
    DBVT_LONG = 4,
    DBVT_SINGLE = 5,
    DBVT_DOUBLE = 6,
    DBVT_DATE = 7,
    DBVT_STRING = 8,
    DBVT_BINARY = 9,
};

class CMySQLDBVariant
{
public:
    CMySQLDBVariant() = default;
    virtual ~CMySQLDBVariant() = default;

    int Type() const { return int(m_value.index()); }
    bool IsNull() const { return Type() == DBVT_NULL; }

    void Clear() { m_value = std::monostate(); }
    void SetBool(bool value) { m_value.emplace<DBVT_BOOL>(value); }
    void SetUChar(unsigned char value) { m_value.emplace<DBVT_UCHAR>(value); }
    void SetShort(int16_t value) { m_value.emplace<DBVT_SHORT>(value); }
    void SetLong(int32_t value) { m_value.emplace<DBVT_LONG>(value); }
    void SetSingle(float value) { m_value.emplace<DBVT_SINGLE>(value); }
    void SetDouble(double value) { m_value.emplace<DBVT_DOUBLE>(value); }
    void SetDate(const DB_TIMESTAMP& value) { m_value.emplace<DBVT_DATE>(value); }
    void SetString(const QString& value) { m_value.emplace<DBVT_STRING>(value); }
    void SetBinary(const QByteArray& value) { m_value.emplace<DBVT_BINARY>(value); }

    // The value of the type asked for; 0, an all-zero date or an empty text for another type.
    bool Bool() const { return get<bool>(); }
    unsigned char UChar() const { return get<unsigned char>(); }
    int16_t Short() const { return get<int16_t>(); }
    int32_t Long() const { return get<int32_t>(); }
    float Single() const { return get<float>(); }
    double Double() const { return get<double>(); }
    DB_TIMESTAMP Date() const { return get<DB_TIMESTAMP>(); }
    QString String() const { return get<QString>(); }
    QByteArray Binary() const { return get<QByteArray>(); }

    // Null "n/a"; bool, short and long "%d"; single and double through FloatToText and
    // DoubleToText with no minimum decimals and "." as separator; a date as
    // "%Y-%m-%d %H:%M:%S" of its local time value, "0000-00-00 00:00:00" for no date
    // (MySqlTimeToDateTime 0); a string its text; binary bytes read as UTF-8 (the text
    // columns of the server arrive as blobs); unsigned char an empty text.
    QString ToString() const;

private:
    template<typename T>
    T get() const
    {
        const T* value = std::get_if<T>(&m_value);
        return value ? *value : T();
    }

    // Alternatives in type-code order, so that the index is the code.
    std::variant<std::monostate, bool, unsigned char, int16_t, int32_t, float, double, DB_TIMESTAMP,
                 QString, QByteArray>
        m_value;
};

class CMySQLRecordset
{
public:
    // A recordset on database, or on g_mainDatabase for null.
    explicit CMySQLRecordset(CMySQLDatabase* database = nullptr);
    virtual ~CMySQLRecordset();
    CMySQLRecordset(const CMySQLRecordset&) = delete;
    CMySQLRecordset& operator=(const CMySQLRecordset&) = delete;

    // Runs a statement that returns rows and makes the first row current. The result is stored
    // whole (store) or streamed from the server row by row. A closed database gives a line
    // "DB not opened" in "mysql.log" and false. A lost connection (client errors 2001-2014,
    // or 1046) is repaired once: when more than 5
    // seconds have passed since g_lastReconnectTime the main connection is closed, made again
    // and the time kept; otherwise the statement is only run once more. While the database is
    // in a transaction (InTransaction) nothing is repaired and the failure is thrown. Any other failure,
    // and a statement that returns no rows, throws CMySQLDatabaseException. An open recordset
    // is closed first.
    virtual bool Open(const QString& statement, bool store = true);
    virtual void Close();
    bool IsOpen() const { return m_open; }

    bool IsEOF() const { return m_row == nullptr; }
    // True when there is no result or it holds no rows; a streamed result counts its rows
    // only once all are read, so callers ask this of stored results.
    bool IsBOF() const;
    // Rows of a stored result; 0 for a streamed one or none.
    uint64_t GetRecordCount() const;
    // Columns of the result; 0 without one.
    int GetFieldCount() const;

    // The next row becomes current; after the last there is none (IsEOF).
    virtual void MoveNext();
    // Does nothing: the cursor only moves forward.
    virtual void MoveFirst() {}

    // The column of the current row. Without a result, a row, or such a column the variant
    // becomes null; a NULL value too. Integer columns (decimal without fraction, tiny, short,
    // 24-bit, long, long-long) read as DBVT_LONG (short columns DBVT_SHORT, year DBVT_SHORT)
    // with the 32-bit rules of TextToUInt ("4294967295" and anything beyond 32 bits give -1);
    // decimals with a fraction and doubles as DBVT_DOUBLE, floats as DBVT_SINGLE (read with
    // "." whatever the locale); date, date-time and timestamp as DBVT_DATE; time as its text;
    // blobs, binary strings and other types as DBVT_BINARY bytes; text columns as DBVT_STRING.
    void GetFieldValue(int16_t index, CMySQLDBVariant& value) const;
    // The value as CMySQLDBVariant::ToString gives it, but empty for NULL or a missing column.
    QString GetFieldText(int16_t index) const;
    // The value of an integer column; -1 for NULL, a missing column or a date, text or blob;
    // single and double values truncated toward zero (limited to 32 bits).
    int32_t GetFieldLong(int16_t index) const;

    // The id generated by the last statement run through database's ExecuteSQL (on whichever
    // of its connections ran it): true with that id, false when it generated none. table is
    // kept for callers and not consulted: the id is never taken from another connection.
    static bool GetLastInsertId(CMySQLDatabase* database, const QString& table, uint32_t& id);

private:
    CMySQLDatabase* m_database;
    st_mysql* m_connection = nullptr;    // the database's own, or m_second
    st_mysql* m_second = nullptr;        // owned temporary connection
    st_mysql_res* m_result = nullptr;
    bool m_streamed = false;
    char** m_row = nullptr;
    bool m_open = false;
};
