#include "workbench/base/MirvaneBaseDlg.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"
#include "framework/ui/WindowDisable.h"
#include "link/DetectorWatch.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "link/SessionMessages.h"
#include "workbench/base/DialogTemplate.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSizePolicy>

#include <algorithm>

CMirvaneBaseDlg::CMirvaneBaseDlg(int dialogId)
    : QWidget(nullptr), m_nDialogId(dialogId)
{
    hide();
}

CMirvaneBaseDlg::~CMirvaneBaseDlg() = default;

BOOL CMirvaneBaseDlg::OnOperationStart(int)
{
    // Every page of a reader hears each start and end; those not shown pass on the cascade over
    // their controls until they are.
    SetEnabledPassingHidden(this, false);
    return TRUE;
}

BOOL CMirvaneBaseDlg::OnOperationEnd(int)
{
    // The end of polling comes only when polling is over (stopped, failed, or ended by the
    // next procedure), so it enables the page that its start disabled, like any other end.
    SetEnabledPassingHidden(this, true);
    return TRUE;
}

void CMirvaneBaseDlg::OnSyncSetting(int, void*) {}

QString DetectorFaultText(DetectorFault fault)
{
    const unsigned id = DetectorWatch::FaultString(fault);
    return id != 0 ? LoadStr(id) : QString();
}

bool CMirvaneBaseDlg::ReaderThere() const
{
    if (!m_pMainDlg)
        return true;
    for (int i = 0; i < m_pMainDlg->ReaderCount(); ++i) {
        const MV_WND_ARRAY& set = m_pMainDlg->Reader(i);
        // A page the set replaced (another detector was laid) is not its reader's any more.
        if (set.pDevice == m_pDevice)
            return !set.removed && set.RawPages().contains(const_cast<CMirvaneBaseDlg*>(this));
    }
    return false;
}

QString CMirvaneBaseDlg::TranslateCaption(const QString& text)
{
    return TranslateText(text);
}

void CMirvaneBaseDlg::TranslateCaptions(const QList<QWidget*>& controls)
{
    for (QWidget* control : controls) {
        if (!control)
            continue;
        const QString text = GetWidgetText(control);
        const QString translated = TranslateCaption(text);
        if (translated != text)
            SetWindowTextUtf8(control, translated);
    }
}

void CMirvaneBaseDlg::KeepPlaceWhenHidden(QWidget* control, bool keep)
{
    if (!control)
        return;
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(keep);
    control->setSizePolicy(policy);
}

namespace {

// The digits an edit keeps room for: one the technician types into, a coefficient
// ("-7.8e-07"), a threshold or a period; one that shows a read value, twice as many ("3,42 years").
constexpr int kEditLeastDigits = 7;
constexpr int kReadOnlyEditLeastDigits = 14;

// A page that the window squeezes scrolls inside the page area instead of cutting the values
// its edits show: an edit is never made narrower than a value of a few digits, or than it is
// at the page's design size where that is less, nor than the page itself wants it. The width
// does not follow the text, so that a read never moves the page's controls.
void KeepValueWidth(QLineEdit* edit, int designWidth)
{
    const QFontMetrics metrics(edit->font());
    // The hint holds one character of the widest kind inside the edit's frame and margins.
    const int least = edit->minimumSizeHint().width();
    const int count = edit->isReadOnly() ? kReadOnlyEditLeastDigits : kEditLeastDigits;
    const int digits = count * metrics.horizontalAdvance(QLatin1Char('0')) + least - metrics.maxWidth() + 2;
    edit->setMinimumWidth(std::max({least, edit->minimumWidth(), std::min(digits, designWidth)}));
}

}  // namespace

QWidget* CMirvaneBaseDlg::AddTemplateControl(QWidget* control, int id)
{
    if (id != 0)
        SetDlgCtrlID(control, id);
    KeepPlaceWhenHidden(control);
    m_templateControls.append(control);
    return control;
}

void CMirvaneBaseDlg::Create(QWidget* parent)
{
    CreateWindowOnly(parent);
    Build(false);
}

void CMirvaneBaseDlg::CreateWindowOnly(QWidget* parent)
{
    setParent(parent);
    hide();
    m_createdGeometry = geometry();
}

void CMirvaneBaseDlg::BuildContents()
{
    Build(true);
}

void CMirvaneBaseDlg::Build(bool keepPlace)
{
    if (m_bBuilt)
        return;
    m_bBuilt = true;
    // The controls and the layout manager's reference size come from the size the page had
    // when it was made, as if it had been built then; the place given to the window meanwhile
    // is its own again afterwards. A hidden page gets no resize events from any of this: the
    // one it gets when first shown carries its final size, as with a page built at once.
    const QRect placed = geometry();
    if (keepPlace)
        setGeometry(m_createdGeometry);
    // A template with geometry gives the page its design size and its controls; the page's
    // own code then finds them by id and adds the controls it lays out itself.
    if (const RESOURCE_DIALOG* dialog = ResourceDialog(GetDialogId())) {
        resize(TemplateClientSize(*dialog, font()));
        for (QWidget* control : CreateTemplateControls(*dialog, this, font()))
            AddTemplateControl(control);
    }
    BuildControls();
    // The widths the edits have at the design size, laid out once here.
    if (layout()) {
        PrepareHiddenWidget(this);
        for (const QPointer<QWidget>& control : m_templateControls) {
            if (auto* edit = qobject_cast<QLineEdit*>(control.data()))
                KeepValueWidth(edit, edit->width());
        }
    }
    QList<QWidget*> controls;
    for (const QPointer<QWidget>& control : m_templateControls)
        controls.append(control.data());
    TranslateCaptions(controls);
    // A page whose BuildControls set a Qt layout is placed by it alone: the layout manager's
    // proportional pass would scale the rectangles the controls had before the layout ran, and
    // a page whose contents did not change afterwards would keep them.
    m_layout.Init(this, layout() == nullptr);
    if (keepPlace)
        setGeometry(placed);
}

LRESULT CMirvaneBaseDlg::onMessage(UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_MV_ACTIVATE_PAGE) {
        OnActivatePage();
        return 1;
    }
    return 0;
}

void CMirvaneBaseDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_layout.OnSize(SizeTypeOf(this), event->size().width(), event->size().height());
}

int CMirvaneBaseDlg::DeliverCommand(const QList<CMirvaneBaseDlg*>& pages, CNFC_Command* command,
                                    const std::function<bool()>& stillThere)
{
    int called = 0;
    for (CMirvaneBaseDlg* page : pages) {
        ++called;
        if (!page->OnCommandDone(command))
            break;
        if (stillThere && !stillThere())
            break;
    }
    return called;
}

// ---- The pages of a reader set ------------------------------------------------------------------

bool MV_WND_ARRAY::DetectorPresent() const
{
    return pDevice && (pDevice->GetState() & CNFC_Device::StateTagPresent) != 0;
}

CMirvaneBaseDlg* MV_WND_ARRAY::Page(int index)
{
    CMirvaneBaseDlg* page = m_pageWindows.value(index);
    if (page && !page->IsBuilt()) {
        if (m_buildPage)
            m_buildPage(*page);
        else
            page->BuildContents();
    }
    if (page)
        DeliverOwed(index);
    return page;
}

void MV_WND_ARRAY::DeliverCommand(CNFC_Command* command, const std::function<bool()>& stillThere)
{
    std::shared_ptr<CNFC_Command> kept;
    // The command is the detector's whose pages these are: pages made for another detector
    // while one of them waited take nothing of it.
    const QList<CMirvaneBaseDlg*> pages = m_pageWindows;
    for (int i = 0; i < PageCount(); ++i) {
        if (m_pageWindows != pages)
            return;
        CMirvaneBaseDlg* page = m_pageWindows[i];
        const bool owing = i < int(m_owed.size()) && !m_owed[size_t(i)].commands.empty();
        if (page->IsBuilt() && !owing) {
            if (!page->OnCommandDone(command))
                return;
            if (stillThere && !stillThere())
                return;
            continue;
        }
        if (!kept)
            kept = std::make_shared<CNFC_Command>(*command);
        if (m_owed.size() < size_t(PageCount()))
            m_owed.resize(size_t(PageCount()));
        m_owed[size_t(i)].commands.push_back(kept);
    }
}

void MV_WND_ARRAY::DeliverOwed(int index)
{
    if (index >= int(m_owed.size()) || m_owed[size_t(index)].delivering || removed)
        return;
    CMirvaneBaseDlg* page = m_pageWindows[index];
    // A command that comes while the page waits inside one of them joins the end, so the page
    // takes every command in order; a page set removed meanwhile takes no more.
    m_owed[size_t(index)].delivering = true;
    // A page replaced meanwhile (another detector) takes no more: what is owed now is its
    // successor's.
    const auto stillOwed = [&]() {
        return !removed && m_pageWindows.value(index) == page && index < int(m_owed.size()) &&
               !m_owed[size_t(index)].commands.empty();
    };
    while (stillOwed()) {
        const std::shared_ptr<CNFC_Command> command = m_owed[size_t(index)].commands.front();
        m_owed[size_t(index)].commands.pop_front();
        page->OnCommandDone(command.get());
    }
    if (index < int(m_owed.size()) && m_pageWindows.value(index) == page) {
        m_owed[size_t(index)].delivering = false;
        if (removed)
            m_owed[size_t(index)].commands.clear();
    }
}

bool MV_WND_ARRAY::IsOwingPage() const
{
    for (const OwedCommands& owed : m_owed) {
        if (!owed.commands.empty() && !owed.delivering)
            return true;
    }
    return false;
}

bool MV_WND_ARRAY::BuildOwingPage()
{
    for (int i = 0; i < int(m_owed.size()); ++i) {
        if (!m_owed[size_t(i)].commands.empty() && !m_owed[size_t(i)].delivering) {
            Page(i);
            return true;
        }
    }
    return false;
}

const QList<CMirvaneBaseDlg*>& MV_WND_ARRAY::Pages()
{
    for (int i = 0; i < PageCount(); ++i)
        Page(i);
    return m_pageWindows;
}

bool MV_WND_ARRAY::IsPageBuilt(int index) const
{
    const CMirvaneBaseDlg* page = m_pageWindows.value(index);
    return page && page->IsBuilt();
}

bool MV_WND_ARRAY::PrepareHiddenPage()
{
    m_prepared.resize(size_t(m_pageWindows.size()), false);
    for (int i = 0; i < m_pageWindows.size(); ++i) {
        CMirvaneBaseDlg* page = m_pageWindows[i];
        if (m_prepared[size_t(i)] || !page || !page->IsBuilt())
            continue;
        // One shown already has had its first show.
        m_prepared[size_t(i)] = true;
        if (!page->isVisible()) {
            PrepareHiddenWidget(page);
            return true;
        }
    }
    return false;
}

void MV_WND_ARRAY::SetPages(const QList<CMirvaneBaseDlg*>& pages, std::function<void(CMirvaneBaseDlg&)> build)
{
    m_pageWindows = pages;
    m_buildPage = std::move(build);
}

QList<CMirvaneBaseDlg*> MV_WND_ARRAY::ReplacePages(const QList<CMirvaneBaseDlg*>& pages)
{
    QList<CMirvaneBaseDlg*> old = m_pageWindows;
    // A page taking owed commands (it waits inside one of them) finds its queue gone and stops.
    m_owed.clear();
    m_prepared.clear();
    m_pageWindows = pages;
    return old;
}

void MV_WND_ARRAY::DeletePages()
{
    m_owed.clear();
    qDeleteAll(m_pageWindows);
    m_pageWindows.clear();
    m_buildPage = nullptr;
}
