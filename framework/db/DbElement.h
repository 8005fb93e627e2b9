#pragma once
// The base of every record kept in a MySQL table, and the loading of id and name lists from a
// table. Both run on the main connection g_mainDatabase.
//
// Statements are assembled from the caller's clauses as they are: every value in a set or
// where clause that comes from outside goes in through SqlQuote (or the connection's
// EscapeString between quotes, or SqlQuoteBlob for bytes); table and column names are the
// program's own.
//
// Threads: a record belongs to the thread that uses it; the connection's rules are those of
// MySQLDatabase.h.

#include <QByteArray>
#include <QString>

#include <cstdint>

class RM_STRINGLIST;

// value escaped with g_mainDatabase's escaping and put between single quotes.
QString SqlQuote(const QString& value);
// bytes as a hex literal, exact for blobs inside a text statement.
QString SqlQuoteBlob(const QByteArray& bytes);

class DB_ELEMENT
{
public:
    // The row id of a record that is not stored yet.
    static constexpr uint32_t kNotStored = 0xFFFFFFFFu;

    DB_ELEMENT() = default;
    DB_ELEMENT(const DB_ELEMENT&) = default;
    DB_ELEMENT& operator=(const DB_ELEMENT&) = default;
    virtual ~DB_ELEMENT() = default;

    virtual QString GetTableName() const = 0;

    // Runs "<UPDATE|INSERT INTO> <table> SET <setClause> <where>"; an empty where becomes
    // " WHERE Id='<Id>'" for an update and a single blank for an insert. True when the server
    // ran it. A database error (a closed connection included) gives false after the error box
    // of the exception (DbMessages.h) unless quiet; with catchErrors false it reaches the
    // caller instead. Id is not changed: after an insert call FetchNewId.
    virtual bool Save(const QString& setClause, bool update, const QString& where = QString(),
                      bool quiet = false, bool catchErrors = true);
    // "DELETE FROM <table>  WHERE Id='<Id>'"; Id becomes kNotStored. A record that is not
    // stored gives true without a statement. A database error gives false (Id stays),
    // silently.
    virtual bool Delete();

    // After an insert: Id becomes the id the server generated for that insert, taken from the
    // connection that ran it. When this record ran no insert, the last one run through
    // g_mainDatabase is taken. False (Id unchanged) when there is none.
    bool FetchNewId();

    // "SELECT <fields or *> FROM <table> <clause>". An empty where gives " WHERE Id='<id>'";
    // a where clause that starts (after blanks, in any letter case) with WHERE, ORDER BY,
    // GROUP BY or LIMIT, or holds only blanks, is used as it is; any other gets "WHERE " in
    // front.
    QString BuildSelect(const QString& fields, uint32_t id, const QString& where) const;

    uint32_t Id = kNotStored;

private:
    bool m_insertRan = false;        // Save ran an INSERT that the server accepted
    uint64_t m_insertedId = 0;       // the id that INSERT generated (0: none)
};

// Fills list from "SELECT <idColumn>,<nameColumn> FROM <table> <where>" on g_mainDatabase:
// the list keeps table and nameColumn (m_table, m_nameField) and loses its items, then gets
// one item per row in the server's order: id column 0 (0 when NULL), name column 1 as text
// (empty when NULL), data 0. A table that does not exist or any other database error gives
// false, with the items read so far; a closed connection gives false with an empty list.
bool LoadFromDB(RM_STRINGLIST& list, const QString& table, const QString& nameColumn,
                const QString& idColumn, const QString& where = QString());
