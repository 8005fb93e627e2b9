#include "workbench/MirvaneMainDlg.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/KeyboardFocus.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/StatusThread.h"
#include "framework/ui/TabStops.h"
#include "framework/ui/Window.h"
#include "link/NfcDevice.h"
#include "platform/QtConvert.h"
#include "workbench/ModalWindowWatch.h"
#include "workbench/PageArea.h"
#include "workbench/ProgramTool.h"
#include "workbench/Shortcuts.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/DialogTemplate.h"
#include "workbench/base/LanguageIds.h"
#include "workbench/group/WorkbenchGroupSeam.h"
#include "workbench/pages/PageFactory.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <utility>

CMirvaneMainDlg* g_pMainDlg = nullptr;

namespace {

// The handle the HID callbacks post to; the monitoring thread reads it. It names the newest
// window: the process runs one, but another may be made before the one it replaces has gone,
// and that one's going must not leave the newer window deaf to the docks coming and going.
std::atomic<HWND> g_mainDlgHandle{nullptr};

constexpr UINT WM_MV_FLUSH_REMOVED = WM_USER + 0x200;   // private: CPageSetLife::Flush
// Private, posted from the thread whose profile write failed: lParam a PROFILE_NOT_SAVED.
constexpr UINT WM_MV_PROFILE_NOT_SAVED = WM_USER + 0x201;
constexpr unsigned kProfileNotSavedString = 13800;
// "Опрос остановлен: режим производителя выключен", and the same of the terminal's repeat.
constexpr unsigned kPollingStoppedByModeString = 13930;
constexpr unsigned kRepeatStoppedByModeString = 13931;
// "%s: бутлоадер": the reader row of a detector that an update left in its bootloader.
constexpr unsigned kInBootloaderRowString = 12118;

struct PROFILE_NOT_SAVED : MessagePayload {
    QString path;
    QString reason;
};
constexpr COLORREF kBarGreen = 0x3CA24E;
constexpr COLORREF kBarRed = 0x0000FF;
constexpr int kFlashMs = 200;
constexpr uint32_t kGetDeviceInfo = 46;
constexpr uint32_t kGetRadio = 52;
constexpr uint32_t kGetLoraOtaa = 112;

const QString kSystemSection = QStringLiteral("System");

constexpr int kMainTemplate = 900;
constexpr int kMainIcon = 284;
// Below these the page area no longer shrinks with the window: the window scrolls instead.
constexpr int kPageAreaLeastWidth = 480;
constexpr int kPageAreaLeastHeight = 240;
constexpr int kLogDocumentMargin = 4;   // a plain text edit's document margin

}  // namespace

// ---- Wait bookkeeping ------------------------------------------------------------------------

void CMirvaneMainDlg::BeginWait()
{
    ++m_nWaitDepth;
}

void CMirvaneMainDlg::EndWait()
{
    if (--m_nWaitDepth == 0)
        m_pageLife.ScheduleFlush();
}

bool CMirvaneMainDlg::WaitForSession(CNFC_Device* session, bool procedureToo, bool swallowInput)
{
    WaitScope scope(this);
    return session->WaitForCommands(procedureToo, swallowInput);
}

// ---- Construction ---------------------------------------------------------------------------

CMirvaneMainDlg::CMirvaneMainDlg(const MainDlgOptions& options, QWidget* parent)
    : QDialog(parent), m_options(options)
{
    CreateFontByFace(m_windowFont, 14, QStringLiteral("Arial"));
    g_pMainDlg = this;
    m_icon = ResourceIcon(kMainIcon);
    m_bManufacturer = GetProfileInt(kSystemSection, QStringLiteral("Manufacturer"), 0) == 1;
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setMinimumSize(300, 300);
    SetGroupSeam(std::make_shared<CWorkbenchGroupSeam>(this));
    m_modalWatch = new ModalWindowWatch(this, [this]() { BeginWait(); }, [this]() { EndWait(); });
    OnInitDialog();
    // The first profile write that fails from now on is told in the log (called on the
    // profile's writer, or on the thread whose write was refused; posted, so a window that is
    // gone by then gets nothing).
    AppProfile().setWriteFailureHandler([window = GetSafeHwnd()](const QString& path, const QString& reason) {
        auto notice = std::make_unique<PROFILE_NOT_SAVED>();
        notice->path = path;
        notice->reason = reason;
        PostMessage(window, WM_MV_PROFILE_NOT_SAVED, 0, std::move(notice));
    });
}

CGroupInfoDlg* CMirvaneMainDlg::GroupInfo()
{
    // Made by the idle builder, or at its first use if that comes first; never with the
    // window, whose start it would lengthen. A dialog takes its place beside its owner when
    // first shown, so it stands where it would have stood had it been made with the window.
    if (!m_groupInfo) {
        m_groupInfo = new CGroupInfoDlg(this);
        m_groupInfo->hide();
    }
    return m_groupInfo;
}

CMirvaneMainDlg::~CMirvaneMainDlg()
{
    // Before anything it counts for goes: a dialog closed from here on counts for nothing.
    delete m_modalWatch;
    if (g_pMainDlg == this)
        AppProfile().setWriteFailureHandler(nullptr);   // the newest window's handler is the one set
    HWND own = GetSafeHwnd();
    g_mainDlgHandle.compare_exchange_strong(own, nullptr);
    RemoveHotkeyHook(GetSafeHwnd());
    m_timer1->stop();
    m_pageLife.StopIdleBuilding();
    ReleaseSets();
    delete m_groupInfo;
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

void CMirvaneMainDlg::OnInitDialog()
{
    // The controls of template 900; the tab bar and the link-quality bar are the framework's
    // controls bound to their ids.
    setWindowTitle(QString::fromUtf8(ResourceDialog(kMainTemplate)->caption));
    BuildFromTemplate(kMainTemplate, this, [this](const RESOURCE_DIALOG_ITEM& item, QWidget* parent) -> QWidget* {
        switch (item.id) {
        case 1041: return m_tab = new CEnTabCtrl(parent);
        case 1395: return m_linkQuality = new CProgressCtrlX(parent);
        default: return nullptr;
        }
    });
    setWindowIcon(m_icon);
    m_readerList = dynamic_cast<CGridCtrl*>(GetDlgItem(this, 1013));
    m_language = qobject_cast<QComboBox*>(GetDlgItem(this, 1018));
    Q_ASSERT(m_readerList && m_language && m_tab && m_linkQuality);
    m_tab->SetDrawMode(2);
    CEnTabCtrl::SetLookFlags(true, 5);
    connect(m_tab, &CBaseTabCtrl::selChange, this, [this](int index) { ShowPage(int(m_tab->GetItemData(index)), false); });
    m_pageRect = GetDlgItem(this, 1042)->geometry();
    m_logRect = GetDlgItem(this, 1275)->geometry();
    m_barRect = GetDlgItem(this, 1278)->geometry();
    m_designSize = size();
    // The pages of every reader stand in one area under the tab bar, which scrolls a page
    // that needs more room than it has.
    m_pageArea = new CPageArea(this);
    m_pageArea->setGeometry(m_pageRect.x(), m_pageRect.y() + 1, m_pageRect.width(), m_pageRect.height() - 1);

    m_layout.Init(this, true);
    m_layout.AddControlFixedHeight(1041);
    m_scroll.AttachWnd(this);
    // The window scrolls only where it is smaller than its least content: down to that, the
    // page area and the log pane shrink with it.
    const QSize least = LeastContentSize();
    m_scroll.SetDisplaySize(least.width(), least.height());
    m_layout.SetScrollPositionSource([this]() { return m_scroll.ScrollPosition(); });
    RestoreWindowPlacement(this, QStringLiteral("MirvaneMain"));
    // The design size may be larger than the screen (a laptop's, or one at 150 %).
    KeepWindowOnScreen(this, false);

    // The language box, sorted by name; it shows the language whose texts are shown.
    for (LANGID id : g_availableLanguages) {
        const QString name = LanguageEnglishName(id);
        int position = 0;
        while (position < m_language->count() && m_language->itemText(position).compare(name, Qt::CaseInsensitive) <= 0)
            ++position;
        m_language->insertItem(position, name, QVariant(uint(id)));
    }
    ShowLanguageInUse();
    connect(m_language, &QComboBox::activated, this, [this](int) { OnSelchangeLanguage(); });

    m_hid = m_options.backend ? std::make_unique<HidApi>(m_options.backend) : std::make_unique<HidApi>();
    g_mainDlgHandle.store(GetSafeHwnd());
    m_hid->arrivalCallback = &CMirvaneMainDlg::OnHidArrival;
    m_hid->removalCallback = &CMirvaneMainDlg::OnHidRemoval;

    // Keyboard shortcuts: the user table, then the hook (removed by the destructor).
    LoadHotkeys();
    InstallHotkeyHook(GetSafeHwnd(), this);
    // Where the keyboard is shows on every control, and Return presses a focused button.
    InstallKeyboardFocusRules();

    m_readerList->m_bEditable = FALSE;
    m_readerList->m_bMarkKeyboardFocus = true;
    m_readerList->m_bFitClientWidth = true;
    m_readerList->m_Captions = {QStringLiteral("N"), LoadStr(175)};
    for (const HID_DEVICE_INFO& info : m_hid->Enumerate(0, 0))
        AddReader(info);
    m_readerList->Refresh();
    // No reader is chosen until the technician clicks one: the notices ask for the detector's
    // button over the page area, and no page shows before.
    m_readerList->ClearFocusRow();
    // After a restart (a language change) the reader chosen before, when it is still there:
    // its tabs come once its detector is found (its presence rebuilds the tabs of the reader
    // chosen), with the page that was shown where they have it.
    TakeOverChoice();
    // The dialog makes the first push button of its focus chain its default button when it is
    // first shown: that is one of the first reader's first page, which is therefore built now.
    if (!m_sets.empty())
        m_sets.front()->Page(MVP_MAIN);

    setWindowTitle(QStringLiteral("Mirvane %1").arg(GetProductVersionText(true)));
    m_linkQuality->SetBkColor(0xFFFFFF);
    m_linkQuality->SetTextFormat(QStringLiteral("%d%%"), PBS_SHOW_POSITION);
    m_linkQuality->SetRange(0, 100);

    // The window of the tool the program carries now, if any (the simulated bench's, on
    // simulated docks: the readers just made it).
    if (std::optional<ProgramTool> tool = InstalledProgramTool())
        connect(new QShortcut(tool->key, this), &QShortcut::activated, this,
                [this, open = std::move(tool->open)]() { open(this); });

    m_timer1 = new QTimer(this);
    m_timer1->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, [this]() { UpdateLinkQuality(); });
    m_timer1->start();
}

void CMirvaneMainDlg::AddReader(const HID_DEVICE_INFO& info)
{
    auto set = std::make_unique<MV_WND_ARRAY>();
    set->id = m_nNextSetId++;
    set->path = info.path;
    m_readerList->m_Cells.append(QString::number(m_sets.size() + 1));
    m_readerList->m_Cells.append(LoadStr(165));
    CreateDevicePages(*set, info);
    // A reader that comes after the profile failed still shows that its settings are not saved.
    TellProfileNotice(*set);
    m_sets.push_back(std::move(set));
}

void CMirvaneMainDlg::CreateDevicePages(MV_WND_ARRAY& set, const HID_DEVICE_INFO& info)
{
    LAYOUT_ITEM pageItem;
    pageItem.SetRect(FromQRect(m_pageRect));
    LAYOUT_ITEM logItem;
    logItem.SetRect(FromQRect(m_logRect));
    LAYOUT_ITEM barItem;
    barItem.SetRect(FromQRect(m_barRect));
    barItem.SetRule(LR_MIN_HEIGHT, 3);
    barItem.SetRule(LR_MAX_HEIGHT, 3);

    set.progress = new CProgressCtrlX(this);
    set.progress->setGeometry(m_barRect.x(), m_barRect.y(), m_barRect.width(), 3);
    set.progress->hide();
    set.progress->SetBarColor(kBarGreen);
    m_layout.AddControlItem(set.progress, barItem);

    auto target = std::make_unique<CReaderMessageTarget>(
        [this](CReaderMessageTarget& target, int setId, UINT msg, WPARAM wParam, LPARAM lParam) {
            OnReaderMessage(target, setId, msg, wParam, lParam);
        },
        set.id);
    set.pDevice = m_options.timings
                      ? new CNFC_Device(&info, target->GetSafeHwnd(), set.progress->GetSafeHwnd(), nullptr, *m_options.timings)
                      : new CNFC_Device(&info, target->GetSafeHwnd(), set.progress->GetSafeHwnd());
    set.messageTarget = target->GetSafeHwnd();
    m_targets.push_back(std::move(target));
    set.pDevice->SetManufacturerMode(m_bManufacturer);

    m_pageLife.CreatePages(set);

    set.logPane = new CRichEditChildDlg(this);
    set.logPane->setGeometry(m_logRect);
    set.logPane->m_edit->setFont(m_windowFont);
    m_layout.AddControlItem(set.logPane, logItem);
    set.logPane->show();

    set.notice = NewPlainLabel(QString(), this);
    set.notice->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    set.notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    set.notice->setGeometry(m_pageRect.x(), m_pageRect.y() + 1, m_pageRect.width(), m_pageRect.height() - 1);
    set.notice->setFont(m_windowFont);
    SetWindowTextUtf8(set.notice, LoadStrUtf8(202));
    m_layout.AddControlItem(set.notice, pageItem);
    set.notice->show();

    set.flashTimer = new QTimer(this);
    set.flashTimer->setSingleShot(true);
    CProgressCtrlX* bar = set.progress;
    connect(set.flashTimer, &QTimer::timeout, bar, [bar]() { bar->SetBarColor(kBarGreen); });

    set.pDevice->StartPresenceMonitor();
}

CMirvaneBaseDlg* CMirvaneMainDlg::MakePage(MV_WND_ARRAY& set, int index)
{
    CMirvaneBaseDlg* page = m_options.pageFactory ? m_options.pageFactory(index) : CreatePage(index);
    page->m_pMainDlg = this;
    page->m_nPageIndex = index;
    page->m_pDevice = set.pDevice;
    page->m_detector = set.detector;
    // Made at the page area's design size: a page builds its controls at that size (and keeps
    // the room its edits have there), whatever the window's size is now.
    page->setGeometry(0, 0, m_pageRect.width(), m_pageRect.height() - 1);
    page->CreateWindowOnly(m_pageArea);
    m_pageArea->AddPage(page);
    page->raise();
    page->hide();
    return page;
}

void CMirvaneMainDlg::PageBuilt(CMirvaneBaseDlg& page)
{
    UpdateHotkeyTooltips(page);
    // The page's controls stay where they joined the window's focus chain, at its end: Tab
    // does not follow that chain here (see focusNextPrevChild), so nothing is reordered.
}

bool CMirvaneMainDlg::PostFlush()
{
    return PostMessage(GetSafeHwnd(), WM_MV_FLUSH_REMOVED, 0, 0);
}

bool CMirvaneMainDlg::IdleStep()
{
    if (m_nChoosersReady < 2) {
        // The choosers of folders and files, which "Опрос" and the log downloads would
        // otherwise make at the technician's click; a step of one per turn.
        if (PrepareAppChooser(m_nChoosersReady == 0 ? ChooserKind::Folder : ChooserKind::OpenFile, this))
            ++m_nChoosersReady;
    } else if (m_nGroupInfoSteps < 2) {
        // Then the information window of group operations, which the first run for all would
        // otherwise make and lay out within the technician's click: made in one turn,
        // polished and laid out for its first show in the next.
        if (m_nGroupInfoSteps++ == 0)
            GroupInfo();
        else
            PrepareHiddenWidget(GroupInfo());
    } else {
        return false;
    }
    return true;
}

void CMirvaneMainDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (m_bPainted)
        return;
    m_bPainted = true;
    m_pageLife.BeginIdleBuilding();
    // The window system has framed and placed the window by its first paint: its real frame
    // goes inside the screen, moved where the placement left it sticking out.
    QTimer::singleShot(0, this, [this]() {
        KeepWindowOnScreen(this, true);
        m_bPlacedOnScreen = true;
    });
}

void CMirvaneMainDlg::showEvent(QShowEvent* event)
{
    // It may have been put on another screen since it was made.
    KeepWindowOnScreen(this, false);
    QDialog::showEvent(event);
    // The platform window exists from the first show on, and lives as long as this window.
    if (QWindow* handle = windowHandle(); handle && !m_bFollowsScreen) {
        m_bFollowsScreen = true;
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            FollowScreen(screen);
            KeepOnScreenSoon();
        });
        FollowScreen(handle->screen());
    }
}

void CMirvaneMainDlg::FollowScreen(QScreen* screen)
{
    // A screen that goes away takes its connection with it.
    disconnect(m_screenAreaChange);
    if (screen)
        m_screenAreaChange = connect(screen, &QScreen::availableGeometryChanged, this, [this]() { KeepOnScreenSoon(); });
}

void CMirvaneMainDlg::KeepOnScreenSoon()
{
    // From a fresh turn of the event loop: a screen change comes in the middle of the move
    // that caused it, and the area of a screen that changes size may come in several steps.
    if (m_bKeepOnScreenPosted)
        return;
    m_bKeepOnScreenPosted = true;
    QTimer::singleShot(0, this, [this]() {
        m_bKeepOnScreenPosted = false;
        if (isVisible())
            KeepWindowOnScreen(this, true);
    });
}

// ---- Readers coming and going ------------------------------------------------------------------

void CMirvaneMainDlg::OnHidArrival(const HID_DEVICE_INFO& info)
{
    auto change = std::make_unique<READER_CHANGE>();
    change->info = info;
    PostMessage(g_mainDlgHandle.load(), WM_MV_READER_CHANGE, 1, std::move(change));
}

void CMirvaneMainDlg::OnHidRemoval(const std::string& path)
{
    auto change = std::make_unique<READER_CHANGE>();
    change->path = path;
    PostMessage(g_mainDlgHandle.load(), WM_MV_READER_CHANGE, 0, std::move(change));
}

void CMirvaneMainDlg::DetachSet(MV_WND_ARRAY& set)
{
    CPageSetLife::Detach(set);
    set.flashTimer->stop();
    for (QWidget* w : {static_cast<QWidget*>(set.logPane), static_cast<QWidget*>(set.progress),
                       static_cast<QWidget*>(set.notice)}) {
        m_layout.RemoveControl(w);
        w->hide();
    }
}

int CMirvaneMainDlg::SelectedSetId() const
{
    const int r = SelectedReader();
    return r >= 0 && r < ReaderCount() ? m_sets[size_t(r)]->id : 0;
}

void CMirvaneMainDlg::RenumberAndRefresh(int chosenId)
{
    for (int i = 0; i < int(m_sets.size()); ++i) {
        if (2 * i < m_readerList->m_Cells.size())
            m_readerList->m_Cells[2 * i] = QString::number(i + 1);
    }
    // A refresh puts the focus on the first reader's first cell: it goes back to the chosen
    // reader's row, in the column it was in, whose pages and pane the window shows; while the
    // technician has chosen none, a reader that comes or goes chooses none either.
    const int column = m_readerList->GetFocusCell().x;
    m_readerList->Refresh();
    const int row = IndexOfSet(FindSet(chosenId));
    if (row < 0) {
        m_readerList->ClearFocusRow();
        return;
    }
    // Moving the focus cell gives the list the keyboard: a dock that comes or goes leaves it
    // where the technician was typing.
    const QPointer<QWidget> keyboard = QApplication::focusWidget();
    m_readerList->FocusDataRowCell(row);
    m_readerList->SetFocusCell(std::max(column, m_readerList->FixedColumns()), m_readerList->GetFocusCell().y);
    if (keyboard && keyboard->isVisible() && QApplication::focusWidget() != keyboard)
        keyboard->setFocus(Qt::OtherFocusReason);
}

void CMirvaneMainDlg::ShowAsNotChosen(MV_WND_ARRAY& set)
{
    // The windows of a set are made shown, as at the start, when no reader is chosen yet.
    // Beside a chosen reader they show as ShowPage leaves those of the others: no pane, and
    // the notice only while the chosen reader's shows (no page of its is shown).
    const int r = SelectedReader();
    if (r < 0 || r >= ReaderCount() || m_sets[size_t(r)].get() == &set)
        return;
    set.logPane->hide();
    set.progress->hide();
    set.notice->setVisible(!m_sets[size_t(r)]->notice->isHidden());
}

void CMirvaneMainDlg::OnDeviceChanged(bool arrival, READER_CHANGE* change)
{
    if (!change)
        return;
    if (arrival) {
        for (const auto& set : m_sets) {
            if (set->path == change->info.path)
                return;   // listed already
        }
        const int chosenId = SelectedSetId();
        AddReader(change->info);
        ShowAsNotChosen(*m_sets.back());
        // The new set's windows stand at the design rectangles: lay them out for the window's
        // present size and scroll position, like the sets that were there before.
        LayOutWindow();
        RenumberAndRefresh(chosenId);
        return;
    }
    int j = -1;
    for (int i = 0; i < int(m_sets.size()); ++i) {
        if (m_sets[size_t(i)]->path == change->path) {
            j = i;
            break;
        }
    }
    if (j < 0) {
        RenumberAndRefresh(SelectedSetId());
        return;
    }
    const bool wasSelected = SelectedReader() == j;
    const int chosenId = SelectedSetId();
    std::unique_ptr<MV_WND_ARRAY> set = std::move(m_sets[size_t(j)]);
    m_sets.erase(m_sets.begin() + j);
    m_readerList->m_Cells.remove(2 * j, std::min<qsizetype>(2, m_readerList->m_Cells.size() - 2 * j));
    const bool present = IsPresent(*set);
    DetachSet(*set);
    CNFC_Device* session = set->pDevice;
    m_group->OnReaderRemoved(*set);
    m_pageLife.KeepRemoved(std::move(set));
    // The reader above a chosen one that went is chosen in its place.
    RenumberAndRefresh(wasSelected && !m_sets.empty() ? m_sets[size_t(std::max(0, j - 1))]->id : chosenId);
    if (wasSelected && !m_sets.empty()) {
        RebuildTabs(m_readerList);
    } else if (wasSelected) {
        m_tab->DeleteAllItems();
    }
    if (present && m_nWaitDepth == 0) {
        // The removal's own wait: the session's work ends on the abort.
        WaitForSession(session, true, true);
    } else {
        m_pageLife.ScheduleFlush();
    }
}

// ---- Finding sets ---------------------------------------------------------------------------------

MV_WND_ARRAY* CMirvaneMainDlg::FindSet(int id)
{
    for (auto& set : m_sets) {
        if (set->id == id && !set->removed)
            return set.get();
    }
    return nullptr;
}

int CMirvaneMainDlg::IndexOfSet(const MV_WND_ARRAY* set) const
{
    for (int i = 0; i < int(m_sets.size()); ++i) {
        if (m_sets[size_t(i)].get() == set)
            return i;
    }
    return -1;
}

int CMirvaneMainDlg::SelectedReader() const
{
    if (m_sets.empty())
        return -1;
    return m_readerList->FocusDataRow();
}

bool CMirvaneMainDlg::IsPresent(const MV_WND_ARRAY& set)
{
    return set.DetectorPresent();
}

bool CMirvaneMainDlg::ReaderAttached(const MV_WND_ARRAY& set)
{
    if (!m_hid)
        return false;
    for (const HID_DEVICE_INFO& info : m_hid->Enumerate(0, 0)) {
        if (info.path == set.path)
            return true;
    }
    return false;
}

bool CMirvaneMainDlg::HasRadio(const MV_WND_ARRAY& set)
{
    if (!set.pDevice)
        return false;
    auto lock = set.pDevice->LockState();
    const RADIO_SETTINGS& radio = set.pDevice->State().radio;
    if (radio.u8(RADIO_SETTINGS::RadioRead) == 0)
        return false;
    return (radio.u8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaOptions) & 1) != 0 ||
           radio.u32(RADIO_SETTINGS::Address) != 0;
}

// ---- Tabs and pages ----------------------------------------------------------------------------------

void CMirvaneMainDlg::InsertTabs(MV_WND_ARRAY& set)
{
    const bool radioRead = [&]() {
        auto lock = set.pDevice->LockState();
        return set.pDevice->State().radio.u8(RADIO_SETTINGS::RadioRead) != 0;
    }();
    for (int i = 0; i < MVP_COUNT; ++i) {
        bool tab = m_bManufacturer || i == MVP_MAIN || i == MVP_ALARMS || i == MVP_LOG || i == MVP_FIRMWARE ||
                   i == MVP_SAVE;
        if (!m_bManufacturer && i == MVP_RADIO) {
            if (radioRead)
                tab = HasRadio(set);
            else
                RequestRadio(set);
        }
        if (tab)
            m_tab->InsertItem(m_tab->GetItemCount(), set.RawPage(i)->GetTitle(), LPARAM(i));
    }
}

// The radio tab waits for the detector's radio settings, asked for once; a detector in its
// bootloader answers no command, and is asked once it runs its program again.
void CMirvaneMainDlg::RequestRadio(MV_WND_ARRAY& set)
{
    if (set.radioRequested)
        return;
    if (set.pDevice->ServedInBootloader()) {
        set.radioOwed = true;
        return;
    }
    {
        auto lock = set.pDevice->LockState();
        if (set.pDevice->State().radio.u8(RADIO_SETTINGS::RadioRead) != 0)
            return;
    }
    // A procedure that holds the queue (an update's own reconnect) refuses it: it is asked
    // again once that procedure ended.
    set.radioRequested = set.pDevice->PostCommand(set.detector, kGetRadio);
    set.radioOwed = !set.radioRequested;
}

void CMirvaneMainDlg::ReplaceTabs()
{
    // A bar built anew has no current tab: the rebuild reselects the page kind chosen before
    // through the pending page, and falls back on the first tab only where that kind has none.
    const int current = m_tab->GetCurSel();
    m_nPendingPage = current >= 0 ? int(m_tab->GetItemData(current)) : -2;
    m_tab->DeleteAllItems();
    RebuildTabs(m_readerList);
}

void CMirvaneMainDlg::RebuildTabs(CGridCtrl* grid)
{
    if (grid != m_readerList)
        return;
    const int r = SelectedReader();
    if (r < 0 || r >= ReaderCount())
        return;
    MV_WND_ARRAY& set = *m_sets[size_t(r)];
    if (IsPresent(set)) {
        const int current = m_tab->GetCurSel();
        int page = current >= 0 ? int(m_tab->GetItemData(current)) : -1;
        if (m_nPendingPage != -2) {
            page = m_nPendingPage;
            m_nPendingPage = -2;
        }
        if (m_tab->GetItemCount() == 0)
            InsertTabs(set);
        int found = -1;
        for (int t = 0; t < m_tab->GetItemCount(); ++t) {
            if (int(m_tab->GetItemData(t)) == page)
                found = t;
        }
        if (found >= 0) {
            m_tab->SetCurSel(found);
            ShowPage(page, false);
        } else if (m_tab->GetItemCount() > 0) {
            m_tab->SetCurSel(0);
            ShowPage(int(m_tab->GetItemData(0)), false);
        }
    } else {
        m_tab->DeleteAllItems();
        ShowPage(-1, false);
    }
    UpdateLinkQuality();
}

void CMirvaneMainDlg::ShowPage(int n, bool focus)
{
    const int r = SelectedReader();
    if (r < 0 || r >= ReaderCount())
        return;
    for (int i = 0; i < ReaderCount(); ++i) {
        MV_WND_ARRAY& set = *m_sets[size_t(i)];
        for (int j = 0; j < set.PageCount(); ++j) {
            // The page shown, and page n of the other readers, which may be activated.
            const bool needed = n != -1 && j == n && (i == r || IsPresent(set));
            CMirvaneBaseDlg* page = needed ? set.Page(j) : set.RawPage(j);
            const bool shown = n != -1 && i == r && j == n;
            page->setVisible(shown);
            if (n != -1 && j == n && page->isEnabledTo(this) && IsPresent(set))
                PostMessage(page->GetSafeHwnd(), WM_MV_ACTIVATE_PAGE, 0, 0);
            if (shown && focus)
                page->setFocus();
        }
        set.logPane->setVisible(n != -1 && i == r);
        set.progress->setVisible(n != -1 && i == r);
        set.notice->setVisible(n == -1);
    }
}

LRESULT CMirvaneMainDlg::OnSelectPage(WPARAM wParam, LPARAM lParam)
{
    const int tabs = m_tab->GetItemCount();
    int next = -1;
    if (wParam == 0) {
        if (tabs < 2)
            return 1;
        next = (m_tab->GetCurSel() + 1) % tabs;
    } else if (wParam == 1) {
        if (lParam < 0 || lParam >= tabs)
            return 1;
        next = int(lParam);
    } else {
        if (tabs == 0)
            return 1;
        next = 0;
    }
    m_tab->SetCurSel(next);
    ShowPage(int(m_tab->GetItemData(next)), true);
    return 1;
}

LRESULT CMirvaneMainDlg::OnNextDevice()
{
    const int n = ReaderCount();
    if (n == 0)
        return 1;
    int start = SelectedReader();
    if (start < 0 || start >= n)
        start = 0;
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        if (IsPresent(*m_sets[size_t(i)])) {
            m_readerList->FocusDataRowCell(i);
            RebuildTabs(m_readerList);
            break;
        }
    }
    return 1;
}

void CMirvaneMainDlg::StopManufacturerActions()
{
    // Polling and the terminal's repeat are stopped and controlled on pages that only this
    // mode shows; left running, no control shown could stop them (polling greys every other
    // page of its reader). Each reader's log says why its action ended.
    QList<std::pair<int, int>> running;   // reader set id, kind
    for (const auto& set : m_sets) {
        for (int kind : {GOP_POLLING, GOP_MIPEX_REPEAT}) {
            if (!set->removed && GroupSeam().IsPageActionRunning(kind, *set))
                running.append({set->id, kind});
        }
    }
    for (const auto& [id, kind] : running) {
        if (MV_WND_ARRAY* set = FindSet(id))
            set->pDevice->AddLogLine(LoadStr(kind == GOP_POLLING ? kPollingStoppedByModeString : kRepeatStoppedByModeString),
                                     CNFC_Device::LogWarning);
    }
    for (const auto& [id, kind] : running) {
        MV_WND_ARRAY* set = FindSet(id);
        if (!set || !GroupSeam().IsPageActionRunning(kind, *set))
            continue;   // stopped with another reader's
        if (IsPresent(*set))
            StopOperation(set->pDevice, kind, TRUE);
        else
            GroupSeam().StopPageAction(kind, *set);
    }
}

LRESULT CMirvaneMainDlg::OnToggleManufacturer()
{
    if (m_bManufacturer)
        StopManufacturerActions();
    m_bManufacturer = !m_bManufacturer;
    WriteProfileInt(kSystemSection, QStringLiteral("Manufacturer"), m_bManufacturer ? 1 : 0);
    for (auto& set : m_sets)
        set->pDevice->SetManufacturerMode(m_bManufacturer);
    ReplaceTabs();
    m_linkQuality->setVisible(m_bManufacturer);
    return 1;
}

void CMirvaneMainDlg::ShowLanguageInUse()
{
    int index = m_language->findData(QVariant(uint(LanguageBoxChoice(LanguageInUse(CurrentLanguageId()), g_availableLanguages))));
    if (index < 0)
        index = m_language->findData(QVariant(uint(CurrentLanguageId())));
    if (index >= 0)
        m_language->setCurrentIndex(index);
}

void CMirvaneMainDlg::OnSelchangeLanguage()
{
    const LANGID chosen = LANGID(m_language->currentData().toUInt());
    // Short of the restart, which ends this process, the box names the language in use again:
    // after a "no", a refused restart, or a choice that changes nothing.
    const auto showInUse = qScopeGuard([this]() { ShowLanguageInUse(); });
    // The item of the language in use stands for the chosen id (English 9 shows as 0x409). The
    // chosen id itself, when its file holds no texts, would start the same Russian program.
    if (chosen == CurrentLanguageId() || chosen == LanguageBoxChoice(LanguageInUse(CurrentLanguageId()), g_availableLanguages))
        return;
    // The restart ends this process: every session is stopped first, as on closing.
    if (!RunClosingFlow(ClosingFor::Restart))
        return;
    WriteProfileInt(kSystemSection, QStringLiteral("LanguageId"), chosen);
    // The new start shows the window as this one stands: its size and maximised state, as the
    // profile keeps them on closing, and the reader chosen with its page.
    SaveWindowPlacement(this, QStringLiteral("MirvaneMain"));
    // "<page index>\n<the chosen reader's path>", nothing while no reader is chosen.
    QByteArray choice;
    if (const int reader = SelectedReader(); reader >= 0 && reader < ReaderCount()) {
        const int tab = m_tab->GetCurSel();
        choice = QByteArray::number(tab >= 0 ? int(m_tab->GetItemData(tab)) : -1) + '\n' +
                 QByteArray::fromStdString(Reader(reader).path);
    }
    if (CMainAppTemplate* app = CMainAppTemplate::Instance())
        app->RestartHandingOver(choice);
}

void CMirvaneMainDlg::TakeOverChoice()
{
    const std::optional<QByteArray> choice = CMainAppTemplate::TakeHandOver();
    const qsizetype split = choice ? choice->indexOf('\n') : -1;
    if (split < 0)
        return;
    bool isNumber = false;
    const int page = choice->left(split).toInt(&isNumber);
    const std::string path = choice->mid(split + 1).toStdString();
    for (size_t i = 0; i < m_sets.size(); ++i) {
        if (m_sets[i]->path != path)
            continue;
        // The reader's tabs come once its detector is found (its presence rebuilds the tabs of
        // the reader chosen), with the page that was shown where they have it.
        m_readerList->FocusDataRowCell(int(i));
        if (isNumber && page >= 0)
            m_nPendingPage = page;
        return;
    }
}

void CMirvaneMainDlg::OnUserHotkey(int index)
{
    const int reader = SelectedReader();
    if (reader < 0 || reader >= ReaderCount())
        return;
    MV_WND_ARRAY& set = Reader(reader);
    if (set.removed || !IsPresent(set))
        return;
    const int tab = Tabs().GetCurSel();
    if (tab < 0)
        return;
    const int page = int(Tabs().GetItemData(tab));
    if (page < 0 || page >= set.PageCount())
        return;
    ClickHotkeyControl(*set.Page(page), index);
}

// ---- Session messages ---------------------------------------------------------------------------------

LRESULT CMirvaneMainDlg::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_GRID_CLICK:
        RebuildTabs(reinterpret_cast<CGridCtrl*>(wParam));
        return 1;
    case WM_GRID_RCLICK:
        return 1;
    case WM_MV_READER_CHANGE:
        OnDeviceChanged(wParam == 1, PayloadFromLParam<READER_CHANGE>(lParam));
        return 1;
    // A shortcut's key that was released just before a dialog opened comes while it is open:
    // the dialog's keys are its own.
    case WM_MV_TOGGLE_MANUFACTURER:
        return HotkeysHeldByDialog() ? 1 : OnToggleManufacturer();
    case WM_MV_SELECT_PAGE:
        return HotkeysHeldByDialog() ? 1 : OnSelectPage(wParam, lParam);
    case WM_MV_NEXT_DEVICE:
        return HotkeysHeldByDialog() ? 1 : OnNextDevice();
    case WM_MV_USER_HOTKEY:
        if (!HotkeysHeldByDialog())
            OnUserHotkey(int(wParam));
        return 1;
    case WM_MV_FLUSH_REMOVED:
        m_pageLife.Flush();
        return 1;
    case WM_MV_PROFILE_NOT_SAVED:
        if (const PROFILE_NOT_SAVED* notice = PayloadFromLParam<PROFILE_NOT_SAVED>(lParam))
            OnProfileNotSaved(notice->path, notice->reason);
        return 1;
    default:
        return 0;
    }
}

void CMirvaneMainDlg::OnReaderMessage(CReaderMessageTarget& target, int setId, UINT msg, WPARAM, LPARAM lParam)
{
    MV_WND_ARRAY* set = FindSet(setId);
    switch (msg) {
    case WM_MV_COMMAND_DONE:
        OnCommandFinished(set, target, PayloadFromLParam<CNFC_Command>(lParam));
        break;
    case WM_MV_PRESENCE:
        if (set)
            OnDeviceState(*set);
        break;
    case WM_MV_LOG_LINE:
        if (set) {
            if (const LOG_LINE_INFO* line = PayloadFromLParam<LOG_LINE_INFO>(lParam))
                OnLogLine(*set, *line);
        }
        break;
    case WM_MV_PROCEDURE:
        if (set) {
            if (const PROCEDURE_INFO* info = PayloadFromLParam<PROCEDURE_INFO>(lParam))
                OnOperationState(*set, *info);
        }
        break;
    case WM_MV_EXCHANGE_FAILED:
        if (set)
            OnExchangeFailed(*set);
        break;
    default:
        break;
    }
    // Every payload is freed with its message when this returns.
}

void CMirvaneMainDlg::OnCommandFinished(MV_WND_ARRAY* set, CReaderMessageTarget& target, CNFC_Command* command)
{
    if (!command)
        return;
    const int id = set ? set->id : 0;
    if (set && !CPageSetLife::ForPresentPages(*set, command->detector)) {
        // The command of a detector that went: the pages of the detector laid since never
        // take it.
        m_pageLife.DeliverCommand(*set, command);
        if (command->reportFlag) {
            ++m_nCommandsReported;
            ReportCommandDone(*command, command->detector.serial != 0 ? command->detector.serial : target.lastSerial,
                              FindSet(id) == nullptr);
        }
        return;
    }
    if (set) {
        if (command->code == kGetDeviceInfo && command->result == 1) {
            set->detector.serial = set->pDevice->GetSerialNumber();
            // A detector whose pages were made while it waited in its bootloader has its
            // radio read once an update brought its program back.
            if (std::exchange(set->radioOwed, false))
                RequestRadio(*set);
        }
        target.lastSerial = set->pDevice->GetSerialNumber();
        m_pageLife.DeliverCommand(*set, command);
        set = FindSet(id);
    }
    if (set && (command->code == kGetRadio || command->code == kGetLoraOtaa)) {
        if (command->code == kGetRadio)
            set->radioRequested = false;
        if (!set->pDevice->GetManufacturerMode() && HasRadio(*set) && SelectedReader() == IndexOfSet(set)) {
            bool hasRadioTab = false;
            for (int t = 0; t < m_tab->GetItemCount(); ++t)
                hasRadioTab = hasRadioTab || m_tab->GetItemData(t) == MVP_RADIO;
            if (!hasRadioTab)
                ReplaceTabs();
        }
    }
    if (command->reportFlag) {
        ++m_nCommandsReported;
        ReportCommandDone(*command, target.lastSerial, set == nullptr);
    }
}

void CMirvaneMainDlg::OnDeviceState(MV_WND_ARRAY& set)
{
    const int row = IndexOfSet(&set);
    if (row < 0)
        return;
    // Another detector than the one the pages show: they forget it, and the new one is read
    // as on its first arrival. The session cleared what it knew of the old one before the
    // number changed. The same detector laid back keeps its number and its values.
    const Detector taken = set.pDevice->GetDetector();
    const bool otherDetector = !set.detector.IsNone() && !taken.IsSame(set.detector);
    const bool first = set.detector.IsNone() && !taken.IsNone();
    set.detector = taken;
    if (first) {
        // The pages were made before the reader had a detector: they are this one's.
        for (CMirvaneBaseDlg* page : set.RawPages())
            page->m_detector = taken;
    }
    if (otherDetector) {
        const int id = set.id;
        // The tabs name the old pages: the selected reader's are built again for the new ones,
        // on the page kind chosen before where the new detector has it.
        if (SelectedReader() == row && m_tab->GetItemCount() > 0) {
            const int current = m_tab->GetCurSel();
            m_nPendingPage = current >= 0 ? int(m_tab->GetItemData(current)) : -2;
            m_tab->DeleteAllItems();
        }
        set.radioRequested = false;
        set.radioOwed = false;
        set.linkQualityShown = -1.0;
        m_pageLife.RenewPages(set);
        if (!FindSet(id))
            return;
    }
    const uint32_t state = set.pDevice->GetState();
    // A detector lifted: what its pages run for it ends (polling with its mark), whatever the
    // session's own messages about its commands say and in whichever order they come.
    const bool present = (state & CNFC_Device::StateTagPresent) != 0;
    const bool lifted = set.presentShown && !present && !otherDetector;
    set.presentShown = present;
    if (lifted && !m_pageLife.TellLifted(set))
        return;
    QString text;
    const std::optional<CNFC_Device::LeftInBootloader> inBootloader
        = present ? set.pDevice->ServedInBootloader() : std::nullopt;
    if (inBootloader) {
        // Its bootloader runs (an update left it there, or a command found it there), and
        // answers no command: the row says so, and its firmware page, shown first, offers an image.
        text = LoadStr(kInBootloaderRowString)
                   .replace(QStringLiteral("%s"), inBootloader->serial != 0 ? QString::number(inBootloader->serial)
                                                                            : inBootloader->uid);
        if (SelectedReader() == row)
            m_nPendingPage = MVP_FIRMWARE;
    } else if (present) {
        const DeviceIdentity identity = set.pDevice->GetIdentity();
        if (identity.deviceInfoRead && !otherDetector) {
            text = QString::number(identity.serialNumber);
        } else {
            AskDeviceInfo(set);
            text = LoadStr(163);
        }
    } else if (state & CNFC_Device::StateReaderAnswers) {
        text = LoadStr(164);
    } else {
        text = LoadStr(165);
    }
    if (2 * row + 1 < m_readerList->m_Cells.size())
        m_readerList->m_Cells[2 * row + 1] = text;
    m_readerList->CellTextsChanged();
    if (SelectedReader() == row)
        RebuildTabs(m_readerList);
}

void CMirvaneMainDlg::OnLogLine(MV_WND_ARRAY& set, const LOG_LINE_INFO& line)
{
    set.logPane->AppendLine(line.text, line.colour);
}

void CMirvaneMainDlg::OnProfileNotSaved(const QString& path, const QString& reason)
{
    m_profileNotice = FillPlaceholders(LoadStr(kProfileNotSavedString), {QDir::toNativeSeparators(path), reason});
    for (const auto& set : m_sets)
        TellProfileNotice(*set);
}

void CMirvaneMainDlg::TellProfileNotice(MV_WND_ARRAY& set)
{
    if (m_profileNotice.isEmpty() || set.profileNoticeTold)
        return;
    set.profileNoticeTold = true;
    set.pDevice->AddLogLine(m_profileNotice, CNFC_Device::LogError);
}

void CMirvaneMainDlg::OnOperationState(MV_WND_ARRAY& set, const PROCEDURE_INFO& info)
{
    const int id = set.id;
    if (!CPageSetLife::ForPresentPages(set, info.detector)) {
        // The procedure of a detector that went reaches its pages alone; the reader's report
        // of it is made as for any other.
        m_pageLife.DeliverProcedure(set, info);
        MV_WND_ARRAY* still = FindSet(id);
        if (!still || !info.finished)
            return;
        ReadNewDetectorAfterEnd(*still);
        still->procedureReported = false;
        still->endHeard = info.procedure;
        ReportProcedureDone(*still, info, ProceduresRunning());
        return;
    }
    if (!m_pageLife.DeliverProcedure(set, info))
        return;
    // The procedure's own end steps reset its event; the window only keeps its mark, so that
    // a late report never clears a later procedure's state.
    set.procedureReported = !info.finished;
    if (!info.finished)
        return;
    if (std::exchange(set.radioOwed, false))
        RequestRadio(set);
    set.endHeard = info.procedure;
    ReportProcedureDone(set, info, ProceduresRunning());
}

int CMirvaneMainDlg::ProceduresRunning() const
{
    int running = 0;
    for (const auto& set : m_sets)
        running += set->procedureReported && IsPresent(*set) ? 1 : 0;
    return running;
}

void CMirvaneMainDlg::ReadNewDetectorAfterEnd(MV_WND_ARRAY& set)
{
    // A detector laid while a download or an update of the one before it ran: the session took
    // no command from the window meanwhile, so its first read is asked for now.
    if (IsPresent(set) && !set.pDevice->GetIdentity().deviceInfoRead)
        AskDeviceInfo(set);
}

void CMirvaneMainDlg::AskDeviceInfo(MV_WND_ARRAY& set)
{
    {
        auto lock = set.pDevice->LockState();
        set.pDevice->State().identity.firmwareVersion = 0;
    }
    set.pDevice->PostCommand(set.detector, kGetDeviceInfo);
}

void CMirvaneMainDlg::OnExchangeFailed(MV_WND_ARRAY& set)
{
    set.progress->SetBarColor(kBarRed);
    set.flashTimer->start(kFlashMs);
}

// ---- Group operations ------------------------------------------------------------------------

void CMirvaneMainDlg::RunGroupOperation(int code, CNFC_Device* source, GroupCopy copy)
{
    m_group->RunGroupOperation(code, source, copy);
}

void CMirvaneMainDlg::ReportCommandDone(const CNFC_Command& command, uint32_t serial, bool)
{
    m_group->ReportCommandDone(command, serial);
}

void CMirvaneMainDlg::ReportProcedureDone(MV_WND_ARRAY& set, const PROCEDURE_INFO& info, int running)
{
    m_group->ReportProcedureDone(set, info, running);
}

bool CMirvaneMainDlg::IsPolling(const MV_WND_ARRAY& set) const
{
    return m_group->IsPolling(set);
}

void CMirvaneMainDlg::StopOperation(CNFC_Device* session, int kind, BOOL noAsk)
{
    m_group->StopOperation(session, kind, noAsk);
}

void CMirvaneMainDlg::EndRunWait()
{
    // A window that let its readers go at once (a lost display) has no wait left to end.
    if (m_nWaitDepth > 0)
        EndWait();
}

int CMirvaneMainDlg::Ask(const QString& text, UINT type)
{
    return AppMessageBox(this, text, type);
}

void CMirvaneMainDlg::RefreshReaderRow(CNFC_Device* session)
{
    for (auto& set : m_sets) {
        if (set->pDevice == session && !set->removed) {
            OnDeviceState(*set);
            return;
        }
    }
}

// ---- Link quality ------------------------------------------------------------------------

COLORREF CMirvaneMainDlg::LinkQualityColour(double quality)
{
    if (quality > 0.8)
        return 0x80FF80;
    if (quality > 0.6)
        return 0x00FF00;
    if (quality > 0.4)
        return 0x4080FF;
    return 0x0000FF;
}

void CMirvaneMainDlg::UpdateLinkQuality()
{
    if (m_sets.empty())
        return;
    int r = SelectedReader();
    if (r < 0 || r >= ReaderCount())
        r = 0;
    MV_WND_ARRAY& set = *m_sets[size_t(r)];
    // A procedure's start (polling, a log download) empties the session's samples: the bar
    // keeps the last value it showed until the next exchange.
    if (const double measured = set.pDevice->GetLinkQuality(); measured != -1.0)
        set.linkQualityShown = measured;
    const double quality = set.linkQualityShown;
    const bool show = m_bManufacturer && quality != -1.0;
    m_linkQuality->setVisible(show);
    if (!show)
        return;
    const COLORREF colour = LinkQualityColour(quality);
    m_linkQuality->SetGradientColors({colour, colour});
    m_linkQuality->SetPos(std::clamp(int(quality * 100), 0, 100));
}

void CMirvaneMainDlg::reject()
{
    if (m_bClosing)
        QDialog::reject();
    else
        close();
}

bool CMirvaneMainDlg::focusNextPrevChild(bool next)
{
    // Reader list, page, language box, tab bar, log pane, then whatever else the window shows
    // that Tab reaches; the hidden pages and panes of the other readers are not walked.
    TabStops stops(QApplication::focusWidget());
    QList<QWidget*> pages;
    QList<QWidget*> panes;
    QList<QWidget*> others;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isHidden() || w->isWindow() || w == m_readerList || w == m_language || w == m_tab)
            continue;
        if (w == m_pageArea) {
            // The pages stand in the page area, which scrolls the one shown.
            if (QWidget* page = m_pageArea->ShownPage())
                pages.append(page);
            continue;
        }
        if (qobject_cast<CMirvaneBaseDlg*>(w))
            pages.append(w);
        else if (dynamic_cast<CRichEditChildDlg*>(w))
            panes.append(w);
        else
            others.append(w);
    }
    stops.Add(m_readerList);
    for (QWidget* page : pages)
        stops.Add(page);
    stops.Add(m_language);
    if (m_tab->GetItemCount() > 0)
        stops.Add(m_tab);
    for (const QList<QWidget*>* part : {&panes, &others}) {
        for (QWidget* w : *part)
            stops.Add(w);
    }
    return stops.Move(next);
}

void CMirvaneMainDlg::keyPressEvent(QKeyEvent* event)
{
    // A focused button takes Return and Enter itself; here they come from an edit, a check
    // box, the log pane or the tab bar, and the dialog would press its default button: the
    // first reader's first one, or, once that reader is gone, whichever the keyboard visited
    // next ("Перезагрузить прибор" from the serial number's edit).
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMirvaneMainDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_scroll.OnSize(SizeTypeOf(this), event->size().width(), event->size().height());
    LayOutWindow();
}

int CMirvaneMainDlg::LogPaneLeastHeight() const
{
    // Four lines of the log's font inside the edit's frame and the document's margins.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return 4 * QFontMetrics(m_windowFont).lineSpacing() + 2 * frame + 2 * kLogDocumentMargin + 2;
}

QSize CMirvaneMainDlg::LeastContentSize() const
{
    const int width = m_designSize.width() - std::max(0, m_pageRect.width() - kPageAreaLeastWidth);
    const int height = m_designSize.height() - std::max(0, m_pageRect.height() - kPageAreaLeastHeight) -
                       std::max(0, m_logRect.height() - LogPaneLeastHeight());
    return QSize(width, height);
}

void CMirvaneMainDlg::LayOutWindow()
{
    // At the design size and above the controls scale with the window. Below it, the reader
    // list and the controls under it keep their widths and the tab bar, the page area, the log
    // panes and the progress bars give up the width that is missing; the height that is
    // missing comes from the page area and the log panes in proportion to their heights (the
    // panes keep four lines), the reader list shortens with the page area, and what stands
    // under the page area moves up. Below the least content size the window scrolls.
    const QSize client = size();
    const QSize least = LeastContentSize();
    const QSize fit = client.expandedTo(least);
    const QSize pass = fit.expandedTo(m_designSize);
    m_layout.OnSize(SizeTypeOf(this), pass.width(), pass.height());
    if (m_layout.IsFixed())
        return;
    const int dx = std::max(0, m_designSize.width() - fit.width());
    const int dy = std::max(0, m_designSize.height() - fit.height());
    if (dx == 0 && dy == 0)
        return;
    const int pageHeight = std::max(1, m_pageRect.height());
    const int logHeight = m_logRect.height();
    const int logShrink = std::clamp(int(qint64(dy) * logHeight / (pageHeight + logHeight)), 0,
                                     std::max(0, logHeight - LogPaneLeastHeight()));
    const int pageShrink = dy - logShrink;
    const QPoint scroll = m_scroll.ScrollPosition();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->property("mvNoLayout").toBool() || !m_layout.Item(child))
            continue;
        const int id = GetDlgCtrlID(child);
        if (id == 1042 || id == 1275 || id == 1278)
            continue;   // the placeholders, never shown
        QRect g = child->geometry();
        const QRect design = g.translated(scroll);
        const bool right = design.left() >= m_pageRect.left() - 2;
        const bool below = design.top() >= m_pageRect.bottom();
        if (right)
            g.setWidth(g.width() - dx);
        if (below) {
            g.translate(0, -pageShrink);
            if (dynamic_cast<CRichEditChildDlg*>(child))
                g.setHeight(g.height() - logShrink);
        } else if (design.bottom() >= m_pageRect.center().y()) {
            // The reader list, the page area and the notices over it.
            g.setHeight(g.height() - pageShrink);
        }
        if (g != child->geometry())
            child->setGeometry(g);
    }
}

void CMirvaneMainDlg::wheelEvent(QWheelEvent* event)
{
    if (m_scroll.OnMouseWheel(0, event->angleDelta().y(), event->position().toPoint()))
        event->accept();
    else
        QDialog::wheelEvent(event);
}
