#pragma once
// The log writer: appends time-stamped lines to "base.log" or to a named log ("mysql.log") in
// the folder of the application's INI profile (the data folder).
//
// Line format: "yy.mm.dd HH:MM:SS - text" in local time, ended by CR LF, written as UTF-8.
// "Debug"/"WriteLog" (default 1) is read at the first call of a writer once the profile has a
// path (before that every call fails: there is no folder for the logs); 0 silences "base.log"
// only. "Debug"/"MaxLogSize" (default 0xA00000 bytes) is checked once, at the writer's first
// use of "base.log": a "base.log" at least that long (or longer than 4 GiB) is emptied
// first. Named logs are never emptied. Each call opens the file, appends the whole line with
// one write and closes it.
//
// Threads: any thread may write. All writers of the process (every LogWriter object and
// WriteLogLine) share one mutex, so lines never interleave and the first-use steps run once.

#include <QByteArray>
#include <QString>

#include <ctime>

class IniProfile;

class LogWriter {
public:
    // The profile gives the two switches and, through its path, the folder of the logs. It
    // must outlive the writer.
    explicit LogWriter(const IniProfile& profile);

    // False for an empty text, when the profile has no path, or when the log file cannot be
    // opened or written; true otherwise, also when logging to "base.log" is switched off. One
    // line feed at the end of the text is dropped (the line gets its own CR LF).
    bool write(const QString& text, const QString& logName = QString());

private:
    const IniProfile& m_profile;
    int m_writeLog = -1;          // -1 until read from the profile
    QString m_baseLogPath;        // empty until the first use of "base.log"
};

// The process-wide writer on the application's profile (AppProfile()).
bool WriteLogLine(const QString& text, const QString& logName = QString());

// One log line as it is written: the stamp of when (local time), " - ", the text, CR LF.
QByteArray FormatLogLine(const QString& text, std::time_t when);
