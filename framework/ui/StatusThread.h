#pragma once
// CStatusThread shows a small waiting window with a text, an elapsed-time caption and an
// optional Cancel button while the caller is busy with a long operation. The caller creates the
// object, calls SetText as the work proceeds (the first call opens the window) and Stop at the
// end.
//
// Threads: Qt widgets live on the user-interface thread only, so the window does not get a
// thread of its own: it lives on the user-interface thread and paints and counts while its
// caller pumps messages (PumpWaitingMessages, the session's pumping waits). The interface of
// the original status thread is kept: texts travel as posted WM_STATUSTHREAD_SETTEXT messages
// that own their text (a text posted to a window that is gone is freed with the message), the
// end is asked for through a stop event that the window's loop timer polls every 10 ms, and the
// Cancel button sets a flag the loop polls and the caller's cancel event (which any thread may
// wait on). Every member function belongs to the user-interface thread. An auto-delete object
// deletes itself (deleteLater) after its window is gone; it must not be touched after Stop.

#include "framework/core/RealtimeObject.h"
#include "framework/ui/DynDialog.h"
#include "platform/Event.h"
#include "platform/Messages.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>

constexpr UINT WM_STATUSTHREAD_SETTEXT = WM_USER + 5;
constexpr int IDC_STATUSTHREAD_TEXT = 1000;
constexpr int IDC_STATUSTHREAD_CANCEL = 1001;

// The text of a WM_STATUSTHREAD_SETTEXT message.
struct StatusTextPayload : MessagePayload {
    explicit StatusTextPayload(QString t) : text(std::move(t)) {}
    QString text;
};

class CStatusThreadDlg : public CDynDialogEx, public MessageReceiver {
    Q_OBJECT
public:
    CStatusThreadDlg(const QString& title, Event* cancelEvent, bool showCancel, const QString& cancelCaption);
    ~CStatusThreadDlg() override;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The caption: the title, " - " when the title is not empty, and the seconds as
    // SecondsToText mode 1 gives them ("1:05").
    static QString CaptionText(const QString& title, double seconds);
    // The static's height for a text measured at that height: + 10, at most 500.
    static int FitHeight(int textHeight);

    // The 500 ms tick: refreshes the caption for the seconds since the start.
    void UpdateCaption(double secondsSinceStart);
    void OnTimerTick();

    bool IsCancelled() const { return m_bCancelled.load(); }
    std::atomic<bool> m_bFitToText{true};
    QString StaticText() const;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnCommand(int id) override;

private:
    void HandleCancel();

    double m_startSeconds = 0;
    std::atomic<bool> m_bCancelled{false};
    bool m_bShowCancel;
    Event* m_pCancelEvent;
    QString m_strTitle;
    QString m_strText;
    QString m_strCancelCaption;
    QTimer m_captionTimer;
};

class CStatusThread : public QObject, public CRealtimeObject {
    Q_OBJECT
public:
    CStatusThread(QWidget* owner = nullptr, const QString& title = {}, Event* cancelEvent = nullptr,
                  bool autoDelete = true, bool topmost = false);
    ~CStatusThread() override;

    // Shows the text (the first call opens the window). Unless forced, a text that comes less
    // than 0.2 seconds after the last shown one is dropped. Nothing while switched off.
    void SetText(const QString& text, bool fitToText = true, bool force = false);
    // Opens the window with the first text; waits at most a few seconds for it to show. (It
    // hides the stopwatch's Start; CRealtimeObject::Start restarts the clock that rate-limits
    // the texts.)
    void Start(const QString& text);
    // Asks the window to close; with wait, returns only after it is gone.
    void Stop(bool wait);

    bool IsStarted() const { return m_bStarted.load(); }
    bool IsCancelled() const;
    CStatusThreadDlg* Dialog() const { return m_pDlg; }
    QString CurrentText() const { return m_strText; }

    // Set before the first text.
    DWORD m_dwExtraStyle = 0;
    DWORD m_dwExtraExStyle = 0;
    bool m_bDatabase = false;     // Cancel cancels the running database query
    bool m_bShowCancel = true;
    std::atomic<bool> m_bSwitchedOff{false};
    bool m_bAtBottom = false;     // the window's bottom edge on the desktop's bottom edge
    QString m_strCancelCaption;

    // What cancels the running database query (the database layer sets it); true on success.
    using DatabaseCancel = bool (*)();
    static void SetDatabaseCancel(DatabaseCancel cancel);

    // How long Start waits for the window to show.
    static constexpr int kStartTimeoutMs = 5000;

private:
    void PollTick();
    void DestroyDialog();

    QPointer<CStatusThreadDlg> m_pDlg;
    Event m_stopEvent{Event::Mode::ManualReset, false};
    Event* m_pCancelEvent;
    QString m_strText;
    QString m_strTitle;
    std::atomic<bool> m_bStarted{false};
    bool m_bAutoDelete;
    bool m_bTopmost;
    bool m_bCancelHandled = false;
    bool m_bDeleting = false;
    std::atomic<bool> m_bThreadReady{false};
    double m_dLastShown = -1.0;
    QPointer<QWidget> m_owner;
    QTimer m_pollTimer;
};
