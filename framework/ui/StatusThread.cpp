/*
 * Shows a small modeless status window with a text, the running time in its caption and an
 * optional Cancel button. The first SetText opens the window through Start; later ones post the
 * text to the dialog, whose onMessage puts it in the label and may refit the window. Cancelling
 * only records a flag and sets the event, if there is one. A 10 ms timer runs PollTick, which
 * reacts to that flag and, once Stop has set the stop event, deletes the dialog.
 */
#include "framework/ui/StatusThread.h"

#include "framework/core/DateTime.h"
#include "platform/Clock.h"
#include "platform/Pump.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<CStatusThread::DatabaseCancel> g_databaseCancel{nullptr};

double NowSeconds()
{
    return SteadyMilliseconds() / 1000.0;
}

} // namespace

// ---- CStatusThreadDlg -------------------------------------------------------------------------

CStatusThreadDlg::CStatusThreadDlg(const QString& title, Event* cancelEvent, bool showCancel,
                                   const QString& cancelCaption)
    : CDynDialogEx(nullptr)
    , m_bShowCancel(showCancel)
    , m_pCancelEvent(cancelEvent)
    , m_strTitle(title)
    , m_strCancelCaption(cancelCaption)
{
    m_captionTimer.setInterval(500);
    connect(&m_captionTimer, &QTimer::timeout, this, &CStatusThreadDlg::OnTimerTick);
}

CStatusThreadDlg::~CStatusThreadDlg() = default;

QString CStatusThreadDlg::CaptionText(const QString& title, double seconds)
{
    QString caption = title;
    if (!title.isEmpty())
        caption += QStringLiteral(" - ");
    return caption + SecondsToText(seconds, 1);
}

// Adds 10 pixels of room and stops at 500: a text 60 high gives 70, one 600 high gives 500.
int CStatusThreadDlg::FitHeight(int textHeight)
{
    return std::min(textHeight + 10, 500);
}

QString CStatusThreadDlg::StaticText() const
{
    const auto* label = qobject_cast<const QLabel*>(GetDlgItem(this, IDC_STATUSTHREAD_TEXT));
    return label ? label->text() : QString();
}

bool CStatusThreadDlg::OnInitDialog()
{
    CDynDialogEx::OnInitDialog();
    // Start and current time are both cut to whole seconds before subtracting: opened at 12.7 and
    // read at 14.2, the caption shows 14 - 12 = 2 seconds.
    m_startSeconds = std::floor(NowSeconds());
    if (QWidget* cancel = GetDlgItem(this, IDC_STATUSTHREAD_CANCEL)) {
        cancel->setVisible(m_bShowCancel);
        if (!m_strCancelCaption.isEmpty())
            SetWidgetText(cancel, m_strCancelCaption);
    }
    setWindowTitle(m_strTitle);
    m_captionTimer.start();
    return false;
}

void CStatusThreadDlg::UpdateCaption(double secondsSinceStart)
{
    setWindowTitle(CaptionText(m_strTitle, std::floor(std::max(0.0, secondsSinceStart))));
}

void CStatusThreadDlg::OnTimerTick()
{
    UpdateCaption(std::floor(NowSeconds()) - m_startSeconds);
}

// Takes effect once: the disabled button turns away later clicks and Esc alike. The flag is stored
// before the event is set, so a thread woken by the event already finds the dialog cancelled.
void CStatusThreadDlg::HandleCancel()
{
    QWidget* cancel = GetDlgItem(this, IDC_STATUSTHREAD_CANCEL);
    if (!m_bShowCancel || !cancel || !cancel->isEnabled())
        return;
    cancel->setEnabled(false);
    m_bCancelled.store(true);
    if (m_pCancelEvent)
        m_pCancelEvent->set();
}

void CStatusThreadDlg::OnCommand(int id)
{
    if (id == IDC_STATUSTHREAD_CANCEL)
        HandleCancel();
    CDynDialogEx::OnCommand(id);
}

void CStatusThreadDlg::OnCancel()
{
    // Esc and the close box act as the Cancel button (nothing when it is not shown); the window
    // itself ends only through its owner's stop.
    HandleCancel();
}

LRESULT CStatusThreadDlg::onMessage(UINT msg, WPARAM, LPARAM lParam)
{
    if (msg != WM_STATUSTHREAD_SETTEXT)
        return 0;
    const auto* payload = PayloadFromLParam<StatusTextPayload>(lParam);
    if (!payload)
        return 1;
    auto* label = qobject_cast<QLabel*>(GetDlgItem(this, IDC_STATUSTHREAD_TEXT));
    if (!label)
        return 1;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(payload->text);
    // The flag belongs to the dialog, not to the message, so a queued text is fitted by the latest
    // SetText's choice.
    if (m_bFitToText.load()) {
        const QFontMetrics fm(label->font());
        const QRect measured =
            fm.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, payload->text);
        const int fitted = FitHeight(measured.height());
        // The label's change in height is passed on to the button and the window: a label 30 high
        // that needs 60 moves the button down by 30 and makes the window 30 taller. A negative
        // difference shrinks them.
        const int diff = fitted - label->height();
        if (diff != 0) {
            label->resize(label->width(), fitted);
            if (QWidget* cancel = GetDlgItem(this, IDC_STATUSTHREAD_CANCEL))
                cancel->move(cancel->x(), cancel->y() + diff);
            resize(width(), height() + diff);
        }
    }
    return 1;
}

// ---- CStatusThread ----------------------------------------------------------------------------

CStatusThread::CStatusThread(QWidget* owner, const QString& title, Event* cancelEvent, bool autoDelete, bool topmost)
    : m_pCancelEvent(cancelEvent)
    , m_strTitle(title)
    , m_bAutoDelete(autoDelete)
    , m_bTopmost(topmost)
    , m_owner(owner)
{
    CRealtimeObject::Start(0);
    m_pollTimer.setInterval(10);
    connect(&m_pollTimer, &QTimer::timeout, this, &CStatusThread::PollTick);
}

CStatusThread::~CStatusThread()
{
    if (m_pDlg) {
        m_bStarted.store(false);
        m_stopEvent.set();
        DestroyDialog();
    }
}

void CStatusThread::SetDatabaseCancel(DatabaseCancel cancel)
{
    g_databaseCancel.store(cancel);
}

// The flag lives in the dialog, so the answer falls back to false once DestroyDialog has run.
bool CStatusThread::IsCancelled() const
{
    return m_pDlg && m_pDlg->IsCancelled();
}

void CStatusThread::SetText(const QString& text, bool fitToText, bool force)
{
    if (m_bSwitchedOff.load())
        return;
    if (!m_bStarted.load()) {
        Start(text);
        return;
    }
    if (!m_pDlg)
        return;
    const double now = GetElapsed();
    // Texts that come too soon are dropped, not queued: after one shown at 1.00, one at 1.15 is
    // lost and one at 1.25 goes out. A negative m_dLastShown means nothing has been shown yet. Use
    // force for a text that must appear.
    if (!force && m_dLastShown >= 0 && now - m_dLastShown < 0.2)
        return;
    m_pDlg->m_bFitToText.store(fitToText);
    PostMessage(m_pDlg->GetSafeHwnd(), WM_STATUSTHREAD_SETTEXT, 0, std::make_unique<StatusTextPayload>(text));
    m_strText = text;
    m_dLastShown = now;
}

void CStatusThread::Start(const QString& text)
{
    m_bStarted.store(true);
    m_strText = text;
    // Clears the signal of an earlier Stop, which would otherwise make the first PollTick delete
    // the new dialog.
    m_stopEvent.reset();

    // What the status thread's start did: build the dialog and open it.
    auto* dlg = new CStatusThreadDlg(m_strTitle, m_pCancelEvent, m_bShowCancel, m_strCancelCaption);
    const RECT textRect{10, 10, 220, 40};
    const RECT buttonRect{80, 50, 150, 65};
    dlg->AddControl(QStringLiteral("STATIC"), QString(), WS_CHILD | WS_VISIBLE, 0, &textRect, {},
                    IDC_STATUSTHREAD_TEXT);
    dlg->AddControl(QStringLiteral("BUTTON"), QStringLiteral("Отмена"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                    &buttonRect, {}, IDC_STATUSTHREAD_CANCEL);
    dlg->SetPosition(0, 0);
    dlg->SetSize(230, 75);
    dlg->AddStyle(WS_MINIMIZEBOX | m_dwExtraStyle);
    dlg->AddStyleEx(m_dwExtraExStyle | WS_EX_TOOLWINDOW | (m_bTopmost ? WS_EX_TOPMOST : 0));
    dlg->SetWindowTitle(m_strTitle);
    dlg->SetModeless(true);
    m_pDlg = dlg;
    dlg->DoModal();
    if (m_bAtBottom) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect desk = screen->availableGeometry();
            // QRect::bottom() is the last row inside the area, hence the + 1. The frame's height
            // is used so that the title bar counts too.
            dlg->move(dlg->x(), desk.bottom() + 1 - dlg->frameGeometry().height());
        }
    }
    m_bThreadReady.store(true);
    m_pollTimer.start();

    // The window shows at once on most platforms; give a slow window system a bounded time.
    QPointer<CStatusThreadDlg> guard = dlg;
    // Events handled here can include a PollTick that deletes the dialog; the QPointer then turns
    // null and ends the wait.
    PumpEventsFor(kStartTimeoutMs, false, [guard] { return !guard || guard->isVisible(); });
    m_dLastShown = -1.0;
    SetText(text, true, true);
}

// With wait the dialog is gone on return; otherwise the next timer tick removes it. m_bDeleting
// keeps repeated stops from scheduling the deletion twice.
void CStatusThread::Stop(bool wait)
{
    m_bStarted.store(false);
    m_stopEvent.set();
    if (!m_pDlg && !m_pollTimer.isActive()) {
        // Never opened: an auto-delete object still goes away as promised.
        if (m_bAutoDelete && !m_bDeleting) {
            m_bDeleting = true;
            deleteLater();
        }
        return;
    }
    if (wait)
        PollTick();
}

void CStatusThread::DestroyDialog()
{
    m_pollTimer.stop();
    delete m_pDlg.data();
    m_pDlg = nullptr;
    m_bThreadReady.store(false);
}

void CStatusThread::PollTick()
{
    if (m_stopEvent.isSet()) {
        if (!m_pDlg && !m_pollTimer.isActive())
            return;
        DestroyDialog();
        if (m_bAutoDelete && !m_bDeleting) {
            m_bDeleting = true;
            deleteLater();
        }
        return;
    }
    if (!m_pDlg)
        return;
    // Acts only without a cancel event; with one, cancelling is left to whoever watches it. In
    // database mode the window hides only if the registered callback returns true. It is hidden
    // rather than deleted, so IsCancelled still answers true until the stop.
    if (!m_bCancelHandled && m_pDlg->IsCancelled() && !m_pCancelEvent) {
        m_bCancelHandled = true;
        if (!m_bDatabase) {
            m_pDlg->hide();
        } else if (const DatabaseCancel cancel = g_databaseCancel.load(); cancel && cancel()) {
            m_pDlg->hide();
        }
    }
}
