/*
 * Forwards the text unchanged to the framework's log writer under one fixed file name.
 */
#include "framework/db/DbLog.h"

#include "framework/core/LogWriter.h"

void WriteMysqlLog(const QString& text)
{
    WriteLogLine(text, QStringLiteral("mysql.log"));
}
