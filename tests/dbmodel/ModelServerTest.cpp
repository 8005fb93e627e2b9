/*
 * Prepares the server fixture for model tests and lets them observe what the model does. SetUp
 * builds on ServerTest, then empties the model caches and sends database messages to a list
 * instead of a message box; TearDown undoes this in reverse order. Tests create the tables they
 * need from the schema file, and bracket model calls with selectMark and selectsSince to count the
 * SELECTs they cost.
 */
#include "ModelServerTest.h"

#include "dbmodel/DbModel.h"
#include "framework/db/DbMessages.h"
#include "framework/db/MySQLRecordset.h"

#include <QFile>
#include <QRegularExpression>

namespace {

QStringList g_modelMessages;

void RecordMessage(const QString& text, DbMessageIcon)
{
    g_modelMessages.append(text);
}

long SelectCounter()
{
    CMySQLRecordset rows;
    // The status row holds the name and then the count, so the value is field 1. SESSION limits it
    // to this connection.
    if (!rows.Open(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'"), true) || rows.IsEOF())
        return -1;
    return rows.GetFieldText(1).toLong();
}

} // namespace

QStringList& ModelServerTest::messages()
{
    return g_modelMessages;
}

void ModelServerTest::SetUp()
{
    ServerTest::SetUp();
    ClearDbModelCaches();
    g_modelMessages.clear();
    SetDbMessageBox(RecordMessage);
}

void ModelServerTest::TearDown()
{
    SetDbMessageBox(nullptr);
    ClearDbModelCaches();
    ServerTest::TearDown();
}

void ModelServerTest::createTables(const QStringList& tables)
{
    QFile file(QStringLiteral(MIRVANE_DBMODEL_SCHEMA));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << MIRVANE_DBMODEL_SCHEMA;
    QString text;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Comment lines go first, because the pattern is anchored to the start of a statement and
        // would miss a CREATE TABLE with a comment above it.
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    }
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE TABLE (\\w+)"));
    QStringList found;
    for (const QString& statement : text.split(QStringLiteral(";\n"))) {
        const QRegularExpressionMatch match = createTable.match(statement);
        if (match.hasMatch() && tables.contains(match.captured(1))) {
            exec(statement);
            found.append(match.captured(1));
        }
    }
    // Fails when a requested name was not found in the schema, rather than letting a later query
    // fail.
    ASSERT_EQ(found.size(), tables.size()) << "schema.sql lacks a table of " << tables.join(QLatin1Char(',')).toStdString();
}

void ModelServerTest::exec(const QString& statement)
{
    g_mainDatabase.ExecuteSQL(statement);
}

long ModelServerTest::selectMark() const
{
    return SelectCounter();
}

long ModelServerTest::selectsSince(long mark) const
{
    // What reading the counter adds to it is taken off.
    static const long overhead = [] {
        const long first = SelectCounter();
        return SelectCounter() - first;
    }();
    return SelectCounter() - mark - overhead;
}
