#pragma once
// Process utilities over /proc: enumerating the running processes, and ending the processes
// of one program file.
//
// Threads: a CEnumProcess belongs to one thread; the free functions may be called from any
// thread.

#include "platform/Messages.h"

#include <QString>

#include <cstdint>
#include <vector>

class CEnumProcess {
public:
    // One running process: the full path of its program file, or, when that cannot be read,
    // "N/A (security restriction)" (another user's process) or the kernel's short name of
    // the process (a kernel thread), or "N/A (error)".
    class CProcessEntry {
    public:
        virtual ~CProcessEntry() = default;
        QString name;
        uint32_t pid = 0;
    };

    static const QString kSecurityRestricted;   // "N/A (security restriction)"
    static const QString kReadError;            // "N/A (error)"

    CEnumProcess() = default;
    virtual ~CEnumProcess() = default;

    // Takes a fresh list of the running processes (in process-id order) and fills entry from
    // the first; false when the list cannot be taken or is empty. Processes that end while the
    // list is walked are passed over.
    bool GetFirstProcess(CProcessEntry& entry);
    // The next process of the list taken by GetFirstProcess; false at the end.
    bool GetNextProcess(CProcessEntry& entry);

private:
    bool fillFrom(CProcessEntry& entry);

    std::vector<uint32_t> m_pids;
    size_t m_next = 0;
};

// A top-level window of another process. This system has no list of other processes' windows
// (neither Wayland nor a portable X11 path offers one), so there is never a result: nullptr.
// The single-instance check talks to the running instance over a local socket instead.
HWND FindProcessWindow(int64_t processId, const QString& title, bool exact);

// Asks every process of the user's (other than the calling one) whose program file is exactly
// the given one to end (SIGTERM). A text holding a "/" is compared with the full path of the
// program file, any other text with its file name; the comparison is exact and case-
// sensitive, never a part of a name. Processes that cannot be signalled are passed over.
// Always true.
bool TerminateProcessesByName(const QString& name);
