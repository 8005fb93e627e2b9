// The main window's closing: the questions before the end or a restart, the stop of every
// session, a close asked for while that runs, the end of the desktop session, and the
// teardown of the reader sets.

#include "workbench/MirvaneMainDlg.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/StatusThread.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kSessionEndRetryMs = 50;   // a session-end close while a closing runs comes again
constexpr unsigned kRestartAbortQuestion = 14300;
constexpr unsigned kRestartPollingQuestion = 14301;
constexpr unsigned kCloseFlashingQuestion = 14302;
constexpr unsigned kRestartFlashingQuestion = 14303;
constexpr unsigned kFinishingNote = 14304;

}  // namespace

bool CMirvaneMainDlg::RunClosingFlow(ClosingFor what)
{
    WaitScope scope(this);
    const QScopedValueRollback<bool> runs(m_bClosingFlowRuns, true);
    const QScopedValueRollback<bool> finishing(m_bFinishing, false);
    // The window system's close (the close box, Alt+F4) reaches the window's platform window
    // first. While the closing runs inside the close event that the widget already takes as
    // closing, the widget would let a second one through, and the platform window would be
    // destroyed: the window would vanish while the readers still finish.
    qApp->installEventFilter(this);
    const auto filterOff = qScopeGuard([this]() {
        qApp->removeEventFilter(this);
        if (m_finishingNote) {
            m_finishingNote->Stop(true);
            m_finishingNote.reset();
        }
    });
    const bool restart = what == ClosingFor::Restart;
    QList<int> ids;
    for (const auto& set : m_sets)
        ids.append(set->id);
    bool yes = m_bSessionEnds;
    // An update cut off leaves its detector erased in its bootloader: that question comes
    // first and stands for every reader. At the end of the desktop session nothing is asked.
    if (!yes) {
        QStringList flashed;
        for (int id : ids) {
            const MV_WND_ARRAY* set = FindSet(id);
            if (set && IsPresent(*set) && set->pDevice->IsBusyWithProcedure() &&
                set->pDevice->RunningProcedureKind() == GOP_FIRMWARE_UPDATE)
                flashed.append(QString::number(set->pDevice->GetSerialNumber()));
        }
        if (!flashed.isEmpty()) {
            const QString question = LoadStr(restart ? kRestartFlashingQuestion : kCloseFlashingQuestion)
                                         .replace(QStringLiteral("%s"), flashed.join(QStringLiteral(", ")));
            if (AppMessageBox(this, question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                return false;
            yes = true;
        }
    }
    for (int id : ids) {
        MV_WND_ARRAY* set = FindSet(id);
        if (!set)
            continue;
        if (IsPolling(*set)) {
            if (!yes) {
                if (AppMessageBox(this, LoadStr(restart ? kRestartPollingQuestion : 210), MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return false;
                yes = true;
            }
            if (!(set = FindSet(id)))
                continue;
            m_bFinishing = true;
            StopOperation(set->pDevice, GOP_POLLING, TRUE);
        }
        if (!(set = FindSet(id)))
            continue;
        if (set->pDevice->IsProcedureRunning() || set->pDevice->IsBusy()) {
            if (IsPresent(*set) && !yes) {
                if (AppMessageBox(this, LoadStr(restart ? kRestartAbortQuestion : 209), MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return false;
                yes = true;
            }
            if (!(set = FindSet(id)))
                continue;
            m_bFinishing = true;
            set->pDevice->Abort();
            WaitForSession(set->pDevice, true, true);
        }
    }
    return true;
}

void CMirvaneMainDlg::OnCloseWhileClosing()
{
    // The question itself is modal; once it is answered, the closing only waits.
    if (!m_bFinishing)
        return;
    if (!m_finishingNote) {
        m_finishingNote = std::make_unique<CStatusThread>(this, g_strAppName, nullptr, false);
        m_finishingNote->m_bShowCancel = false;
        m_finishingNote->Start(LoadStr(kFinishingNote));
    }
    BringWindowToFront(this);
    if (m_finishingNote->Dialog())
        m_finishingNote->Dialog()->raise();
}

bool CMirvaneMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_bClosingFlowRuns && windowHandle() && watched == windowHandle()) {
        event->ignore();
        OnCloseWhileClosing();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CMirvaneMainDlg::closeEvent(QCloseEvent* event)
{
    // A close asked for while the closing asks or waits is that same closing, not a new one
    // that would ask again.
    if (m_bClosingFlowRuns) {
        event->ignore();
        // At the end of the session the closing must come: once the running one has asked
        // its last question or waited its last wait, this one closes.
        if (m_bSessionEnds) {
            QTimer::singleShot(kSessionEndRetryMs, this, [this]() {
                if (!m_bClosing)
                    close();
            });
        } else {
            OnCloseWhileClosing();
        }
        return;
    }
    if (!m_bClosing && !RunClosingFlow()) {
        event->ignore();
        return;
    }
    SaveWindowPlacement(this, QStringLiteral("MirvaneMain"));
    m_bClosing = true;
    QDialog::closeEvent(event);
    done(0);
}
void CMirvaneMainDlg::ReleaseSets()
{
    // The monitoring thread first, so that no callback runs while the sets go.
    m_hid.reset();
    for (auto& set : m_sets) {
        DetachSet(*set);
        m_pageLife.KeepRemoved(std::move(set));
    }
    m_sets.clear();
    m_nWaitDepth = 0;
    m_pageLife.Flush();
}

void CMirvaneMainDlg::CloseForSessionEnd(bool eventLoopRuns)
{
    if (m_bClosing)
        return;   // closed already; a second signal changes nothing
    m_bSessionEnds = true;
    if (!eventLoopRuns) {
        SaveWindowPlacement(this, QStringLiteral("MirvaneMain"));
        m_bClosing = true;
        ReleaseSets();
        return;
    }
    // Boxes and dialogs over the window give way as to their cancel button; the closing that
    // one of them belonged to comes back with its "no" and is run again below, asking nothing.
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (modal == this || modal == last || !dialog)
            break;
        last = modal;
        dialog->reject();
    }
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (!m_bClosing)
                close();
        },
        Qt::QueuedConnection);
}