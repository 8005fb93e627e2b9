#pragma once
// How the document store reaches the desktop and the clock: one launcher that opens files and
// starts programs, the current time, and the two local folders that fetched copies go to.
//
// The launcher never builds a command line from text: a file goes to the desktop handler as a
// URL, a program gets its arguments as a list, each element one argument. Tests install a
// recorder in its place (SetDocLauncher) and a clock of their own (SetDocClock).
//
// Threads: user-interface thread only, no locks; the installed launcher and clock are plain
// process-wide pointers.

#include <QString>
#include <QStringList>

#include <cstdint>

class DocLauncher {
public:
    virtual ~DocLauncher();
    // Hands the file to the desktop's handler for its type; true when the handler was started.
    virtual bool OpenFile(const QString& path) = 0;
    // Starts program with arguments, detached; true when it started, its process id to *pid
    // when given.
    virtual bool StartProgram(const QString& program, const QStringList& arguments, qint64* pid) = 0;
};

// The installed launcher (the desktop one until a caller installs another).
DocLauncher& CurrentDocLauncher();
// Installs launcher (not owned; null restores the desktop one) and returns the previous one
// (null for the desktop one).
DocLauncher* SetDocLauncher(DocLauncher* launcher);

// Seconds since 1970 of the document store's clock (time(nullptr) by default).
using DocClockFunction = int64_t (*)();
int64_t DocNow();
// Installs clock (null restores the system clock) and returns the previous one.
DocClockFunction SetDocClock(DocClockFunction clock);

// The private view folder: "<cache location>/view", created with mode 0700 when missing; a
// folder set with SetDocViewFolder (tests) takes its place. Never ends with "/".
QString DocViewFolder();
void SetDocViewFolder(const QString& folder);
// The edit folder "<data folder>/edit_docs".
QString DocEditFolder();

// The folder of one document's local copy, "<view or edit folder>/<table>-<id>", so that two
// documents never share a copy; and the path of its view marker, "<view folder>/<table>-<id>.docid".
QString DocCopyFolder(bool view, const QString& table, uint32_t id);
QString DocMarkerPath(const QString& table, uint32_t id);
