/*
 * Composes SQL text for table rows and runs it on g_mainDatabase; BuildSelect leaves the running
 * to its caller. Save remembers the id generated by an insert and FetchNewId later moves it into
 * Id, so a new record needs the two in that order. Id selects the row that Delete removes and that
 * Save updates when it gets no clause. Database exceptions become false results, except where Save
 * is told to let them through.
 */
#include "framework/db/DbElement.h"

#include "framework/core/StringList.h"
#include "framework/db/MySQLDatabase.h"
#include "framework/db/MySQLRecordset.h"

#include <QRegularExpression>

QString SqlQuote(const QString& value)
{
    return g_mainDatabase.Quote(value);
}

QString SqlQuoteBlob(const QByteArray& bytes)
{
    return CMySQLDatabase::QuoteBlob(bytes);
}

bool DB_ELEMENT::Save(const QString& setClause, bool update, const QString& where, bool quiet, bool catchErrors)
{
    const QString clause = where.isEmpty() ? CMySQLDatabase::SqlWhereById(update, Id) : where;
    // One arg call fills all four places in a single pass, so a "%1" inside setClause stays as it
    // is.
    const QString statement = QStringLiteral("%1 %2 SET %3 %4")
                                  .arg(CMySQLDatabase::SqlWriteVerb(update), GetTableName(), setClause, clause);
    try {
        const uint64_t insertedId = g_mainDatabase.ExecuteSQL(statement);
        if (!update) {
            m_insertRan = true;
            m_insertedId = insertedId;
        }
    } catch (const CMySQLDatabaseException& error) {
        if (!catchErrors)
            throw;
        if (!quiet)
            error.ReportError();
        return false;
    }
    return true;
}

bool DB_ELEMENT::Delete()
{
    if (Id == kNotStored)
        return true;
    try {
        // SqlWhereById is passed true because false yields just a blank, which would delete every
        // row of the table.
        g_mainDatabase.ExecuteSQL(QStringLiteral("DELETE FROM %1 %2")
                                      .arg(GetTableName(), CMySQLDatabase::SqlWhereById(true, Id)));
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    Id = kNotStored;
    return true;
}

bool DB_ELEMENT::FetchNewId()
{
    uint32_t id = 0;
    if (m_insertRan) {
        if (m_insertedId == 0)
            return false;
        id = uint32_t(m_insertedId);
    } else if (!CMySQLRecordset::GetLastInsertId(&g_mainDatabase, GetTableName(), id)) {
        return false;
    }
    Id = id;
    // The id is handed out once; a further call without a new insert asks GetLastInsertId instead.
    m_insertRan = false;
    m_insertedId = 0;
    return true;
}

QString DB_ELEMENT::BuildSelect(const QString& fields, uint32_t id, const QString& where) const
{
    // A clause that already begins a clause of its own (or holds none) gets no "WHERE ":
    // SqlWhereById's " WHERE Id=..." and "ORDER BY ..." would otherwise become syntax errors.
    static const QRegularExpression ownClause(QStringLiteral("^\\s*(where|order\\s+by|group\\s+by|limit)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    // An expression such as "limit_id=3" does not match ownClause, as \b finds no word end before
    // the underscore, and so gets "WHERE " in front.
    QString clause;
    if (where.isEmpty())
        clause = CMySQLDatabase::SqlWhereById(true, id);
    else if (where.trimmed().isEmpty() || ownClause.match(where).hasMatch())
        clause = where;
    else
        clause = QStringLiteral("WHERE ") + where;
    return QStringLiteral("SELECT %1 FROM %2 %3")
        .arg(fields.isEmpty() ? QStringLiteral("*") : fields, GetTableName(), clause);
}

bool LoadFromDB(RM_STRINGLIST& list, const QString& table, const QString& nameColumn,
                const QString& idColumn, const QString& where)
{
    list.m_table = table;
    list.m_nameField = nameColumn;
    // Emptied before the query, so a failed one leaves no items of an earlier load.
    list.RemoveAll();
    try {
        CMySQLRecordset rows(&g_mainDatabase);
        if (!rows.Open(QStringLiteral("SELECT %1,%2 FROM %3 %4").arg(idColumn, nameColumn, table, where), true))
            return false;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            CMySQLDBVariant id;
            rows.GetFieldValue(0, id);
            const int32_t number = id.IsNull() ? 0 : rows.GetFieldLong(0);
            list.Add(uint32_t(number), rows.GetFieldText(1));
        }
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
    return true;
}
