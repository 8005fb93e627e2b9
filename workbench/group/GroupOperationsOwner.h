#pragma once
// CGroupOperationsOwner, the window that holds the readers, as the group operations see it
// (CGroupOperations, GroupOperations.h): its reader sets, the information window the run's
// lines go to, the waits that keep a removed reader's set alive, a question to the technician
// and what the window's closing lets start. The main window implements it; a test implements
// it without a window.
//
// Threads: user-interface thread only.

#include "platform/WinTypes.h"

#include <QString>

class CGroupInfoDlg;
class CNFC_Device;
struct MV_WND_ARRAY;

class CGroupOperationsOwner {
public:
    virtual ~CGroupOperationsOwner() = default;

    // The reader sets in list order; index 0 … ReaderCount() - 1. A set handed out stays valid
    // until the next turn of the event loop, or until the outermost wait returns.
    virtual int ReaderCount() const = 0;
    virtual MV_WND_ARRAY& Reader(int index) = 0;
    // The listed set of that id; null once its reader went away.
    virtual MV_WND_ARRAY* FindSet(int id) = 0;
    // Whether the set's reader is still among the attached devices: a reader pulled out counts
    // as gone before its removal is heard of.
    virtual bool ReaderAttached(const MV_WND_ARRAY& set) = 0;
    // Waits, pumping, for the session's queued work (procedureToo: and its procedure); with
    // swallowInput the user's input is dropped meanwhile. The session's own result.
    virtual bool WaitForSession(CNFC_Device* session, bool procedureToo, bool swallowInput) = 0;
    // A pumping wait begins, and ends: no set is deleted in between (a set removed meanwhile
    // goes after the outermost wait has ended).
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // Ends the wait a run began when it was asked for; nothing once the window has let its
    // readers go at once (a lost display), which left no wait to end.
    virtual void EndRunWait() = 0;
    // The information window of group operations, made at its first use.
    virtual CGroupInfoDlg* GroupInfo() = 0;
    // Asks the technician (the MB_ flags of a message box); the button chosen (IDYES, IDNO).
    virtual int Ask(const QString& text, UINT type) = 0;
    // The window's closing asks its questions or waits for the readers' work to end: it stops
    // what it finds at work, so no step may start under it.
    virtual bool ClosingAsksOrWaits() const = 0;
    // After the closing's "Да", or at the end of the desktop session: no step starts any more.
    virtual bool ClosingStopsRuns() const = 0;
};
