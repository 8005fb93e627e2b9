#pragma once
// Cases against the private server: the tables they name are created from dbmodel/schema.sql
// in the case's fresh database, the subsystem's caches start empty, message boxes are recorded,
// and queries are counted with the main connection's Com_select counter.

#include "tests/framework/db/TestServer.h"

#include <QString>
#include <QStringList>

class ModelServerTest : public ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the CREATE TABLE statements of dbmodel/schema.sql for the named tables.
    void createTables(const QStringList& tables);
    void exec(const QString& statement);
    // The main connection's SELECT counter now, and the SELECT statements run since a mark
    // (the counting's own queries excluded).
    long selectMark() const;
    long selectsSince(long mark) const;
    // The message boxes shown since the case began.
    static QStringList& messages();
};
