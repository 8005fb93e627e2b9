#pragma once
// The database access layer's file log: one line per event in "mysql.log" beside the
// application's profile, written through the framework's log writer. Any thread.

#include <QString>

void WriteMysqlLog(const QString& text);
