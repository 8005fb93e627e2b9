#pragma once
// CMirvaneBaseDlg, the base of the twelve device pages, and the page interface between the
// main window and a page.
//
// A page is a hidden child widget of the main window, bound to one reader's session. The main
// window sets its main window, session and page index, then calls Create, which builds the
// page's controls (BuildControls), translates the captions of those controls through the
// language tables and binds the layout manager. The main window does that in two steps: it
// makes every page's bare window with its reader set (CreateWindowOnly) and builds the
// controls when the page is first needed (BuildContents; see MV_WND_ARRAY and CPageSetLife).
// Afterwards the main window hands the page every finished command of its session for the
// page's detector (OnCommandDone, in page order, stopping at a FALSE), the start of long
// procedures while the detector is present and their end, also after it left
// (OnOperationStart / OnOperationEnd), settings changed on other pages (OnSyncSetting), and
// posts WM_MV_ACTIVATE_PAGE when the page's tab is chosen. The page sees that window only
// through CPageHost (m_pMainDlg).
//
// A page never holds the command it is given, and holds no detector data of its own. A page
// that waits for its session's queue uses CPageHost::WaitForSession, so that a reader
// removed meanwhile is deleted only after the wait has returned.
//
// Threads: user-interface thread only.

#include "framework/ui/DialogLayout.h"
#include "link/Detector.h"
#include "link/SessionMessages.h"
#include "platform/Messages.h"
#include "platform/WinKeys.h"
#include "workbench/base/PageHost.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class CNFC_Device;

constexpr UINT WM_MV_ACTIVATE_PAGE = WM_USER + 16;   // 0x410, posted; wParam and lParam 0

// The page indices (MV_PAGE): order of creation, of the tab bar and of command delivery.
enum MV_PAGE : int {
    MVP_MAIN = 0,
    MVP_SENSORS,
    MVP_ALARMS,
    MVP_SETTINGS,
    MVP_LOG,
    MVP_GRAPH,
    MVP_FIRMWARE,
    MVP_MIPEX,
    MVP_RADIO,
    MVP_WORKSTAT,
    MVP_MULTIPLE,
    MVP_SAVE,
    MVP_COUNT
};

// The record of CPageHost::SyncSettingToPeers.
struct MV_SYNC_DATA {
    QString text;
    int value = 0;
    QList<int> values;
};

// Why a command or procedure ended for its detector, as the session's log says it ("Прибор снят
// с док-станции", "На док-станции другой прибор"); empty for DetectorFault::None.
QString DetectorFaultText(DetectorFault fault);

class CMirvaneBaseDlg : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    explicit CMirvaneBaseDlg(int dialogId);
    ~CMirvaneBaseDlg() override;

    // The tab caption; the dialog template id. Neither needs the page's controls.
    virtual QString GetTitle() = 0;
    virtual int GetDialogId() = 0;
    // A finished command of the page's session; FALSE stops the delivery to later pages.
    virtual BOOL OnCommandDone(CNFC_Command* command) = 0;
    // A long procedure started: disables the page. Ended: enables it again, polling
    // (GOP_POLLING) included, whose end the session reports only when polling is over. Both TRUE.
    virtual BOOL OnOperationStart(int kind);
    virtual BOOL OnOperationEnd(int kind);
    virtual void OnSyncSetting(int code, void* data);
    // The page's tab was chosen and its detector is present: post the missing reads.
    virtual void OnActivatePage() = 0;
    // The page's detector left its dock (DetectorLifted) or another lies there (OtherDetector):
    // the page ends what it runs for it, of which nothing may reach another detector. Called
    // on built pages when a procedure ends with that fault (before OnOperationEnd), and with
    // OtherDetector when new pages take the page's place for the new detector. The base does
    // nothing.
    virtual void OnDetectorFault(DetectorFault) {}

    // Builds the window: the controls of the page's item table (the template of GetDialogId
    // in resources/, when it has one), then BuildControls, then caption translation of exactly
    // those controls, then the layout manager (which registers the children only when
    // BuildControls left the page without a Qt layout). Hidden afterwards.
    void Create(QWidget* parent);
    // Create in two steps. CreateWindowOnly gives the page its parent, hidden, without
    // controls; the window may then be placed, laid out, hidden and deleted, and GetTitle
    // called, but nothing that needs the controls. BuildContents builds what Create builds beyond that (once;
    // later calls do nothing) from the size CreateWindowOnly left, as Create would have, and
    // then puts the window back where it was before the call.
    void CreateWindowOnly(QWidget* parent);
    void BuildContents();
    bool IsBuilt() const { return m_bBuilt; }

    // The translation of a caption: the primary table, then the fallback; the text itself
    // when neither holds it (also for an empty text).
    static QString TranslateCaption(const QString& text);
    // Translates the texts of the given controls (and only those).
    static void TranslateCaptions(const QList<QWidget*>& controls);

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Hands a finished command to the pages in order, stopping at the first that returns FALSE
    // or when stillThere() says the reader went away meanwhile. The number of pages called.
    // The command stays the caller's.
    static int DeliverCommand(const QList<CMirvaneBaseDlg*>& pages, CNFC_Command* command,
                              const std::function<bool()>& stillThere = {});

    // The page's reader is still in its window (always, for a page without one). A dialog or
    // question the page shows, and a wait, may return after its reader was removed: what the
    // answer would do for it is then not done.
    bool ReaderThere() const;

    CPageHost* m_pMainDlg = nullptr;   // the window that holds the page
    CNFC_Device* m_pDevice = nullptr;
    // The detector the page was made for (number 0 before the reader's first one): every
    // command and procedure the page starts carries it, and what comes back for another
    // detector is not the page's.
    Detector m_detector;
    int m_nPageIndex = 0;
    CDialogLayout m_layout;

    // The controls of the page's own item table, in order; caption translation visits these.
    const QList<QPointer<QWidget>>& TemplateControls() const { return m_templateControls; }

protected:
    // Builds the page's controls; each control of the page's item table is registered with
    // AddTemplateControl (controls made inside them or at run time are not). The base builds none.
    virtual void BuildControls() {}
    QWidget* AddTemplateControl(QWidget* control, int id = 0);
    // The control keeps its cell in the page's layout while it is hidden (keep false: gives it
    // up), so that controls a read shows or hides never move the others. AddTemplateControl does
    // this for every template control; controls that take turns in one place give it up.
    static void KeepPlaceWhenHidden(QWidget* control, bool keep = true);
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build(bool keepPlace);

    int m_nDialogId;
    bool m_bBuilt = false;
    QRect m_createdGeometry;   // the window's geometry when CreateWindowOnly left it
    QList<QPointer<QWidget>> m_templateControls;
};
