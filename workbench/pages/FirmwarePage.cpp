/*
 * Starts firmware updates for this reader's detector or for the whole group, and shows which
 * detectors lie in their bootloader. Both ways into an update, the file chooser and the repeat
 * button, first put the image path and the bar's handle into the session's procedure fields and
 * then start the update, which takes them from there. The notice is worked out anew from the
 * session when the controls are built, when the page is activated and when an operation ends, so
 * the page keeps no bootloader state that could go stale.
 */
#include "workbench/pages/FirmwarePage.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ProgressCtrlX.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr unsigned kStringFirmwareFiles = 11001;   // the chooser's filter
// "Прибор %s в режиме бутлоадера без рабочей программы: прошейте его снова (%s)", "Прошить
// снова", "В режиме бутлоадера остались приборы: %s. ...".
constexpr unsigned kStringServedInBootloader = 12119;
constexpr unsigned kStringWriteAgain = 12120;
constexpr unsigned kStringOthersInBootloader = 12121;
// "Прибор %s в режиме бутлоадера и не отвечает на команды: прошейте его («Прошить...»)": one
// found there, whose image nobody here wrote.
constexpr unsigned kStringFoundInBootloader = 12129;

// A serial number of 0 counts as unknown and the uid is shown instead: serial 1234 gives "1234",
// serial 0 gives the uid's text.
QString Named(const CNFC_Device::LeftInBootloader& left)
{
    return left.serial != 0 ? QString::number(left.serial) : left.uid;
}
}  // namespace

CMVFirmwareDlg::CMVFirmwareDlg() : CMVPage("CMVFirmwareDlg", 909, 169) {}

void CMVFirmwareDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto* one = new QPushButton(QStringLiteral("Прошить..."), this);
    auto* all = new QPushButton(QStringLiteral("Прошить все..."), this);
    AddTemplateControl(one, 1286);
    AddTemplateControl(all, 1288);
    buttons->addWidget(one);
    buttons->addWidget(all);
    buttons->addStretch(1);
    // The bar in a sunken frame on white, so that it can be seen before an update has begun.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_progress = new CProgressCtrlX(frame);
    AddTemplateControl(m_progress, 1278);
    m_progress->setMinimumHeight(18);
    m_progress->SetBkColor(0xFFFFFF);
    m_progress->SetBarColor(0x3CA24E);
    frameLayout->addWidget(m_progress);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_again = new QPushButton(LoadStr(kStringWriteAgain), this);
    auto* again = new QHBoxLayout;
    again->addWidget(m_again);
    again->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(frame);
    layout->addWidget(m_notice);
    layout->addLayout(again);
    layout->addStretch(1);

    connect(one, &QPushButton::clicked, this, [this]() { ChooseFirmware(false); });
    connect(all, &QPushButton::clicked, this, [this]() { ChooseFirmware(true); });
    connect(m_again, &QPushButton::clicked, this, [this]() { WriteAgain(); });
    ShowBootloaderNotice();
}

void CMVFirmwareDlg::ShowBootloaderNotice()
{
    // The label is made in BuildControls; a call that comes earlier has nowhere to write.
    if (!m_notice)
        return;
    std::optional<CNFC_Device::LeftInBootloader> here;
    QStringList away;
    if (m_pDevice) {
        // With no detector on the reader nothing counts as lying here, so the loop below lists
        // every detector in the bootloader among the others.
        here = ReaderThere() ? m_pDevice->ServedInBootloader() : std::nullopt;
        for (const CNFC_Device::LeftInBootloader& left : m_pDevice->DetectorsInBootloader()) {
            // Compared by uid and not by serial number, which may be 0 for more than one detector.
            if (!here || left.uid != here->uid)
                away << Named(left);
        }
    }
    QStringList lines;
    // A known image path decides both the text and the button: with it the same file can be
    // written again at one press, without it the technician has to choose a file.
    const bool imageKnown = here && !here->imagePath.isEmpty();
    if (imageKnown)
        lines << FillPlaceholders(LoadStr(kStringServedInBootloader), {Named(*here), QFileInfo(here->imagePath).fileName()});
    else if (here)
        lines << FillPlaceholders(LoadStr(kStringFoundInBootloader), {Named(*here)});
    if (!away.isEmpty())
        lines << FillPlaceholders(LoadStr(kStringOthersInBootloader), {away.join(QStringLiteral(", "))});
    m_notice->setText(lines.join(QLatin1Char('\n')));
    m_notice->setVisible(!lines.isEmpty());
    m_again->setVisible(imageKnown);
}

void CMVFirmwareDlg::OnActivatePage()
{
    ShowBootloaderNotice();
}

BOOL CMVFirmwareDlg::OnOperationEnd(int kind)
{
    // The base class deals with the end first. The notice follows, because the operation that has
    // just ended may have put a detector into the bootloader or brought one out of it.
    const BOOL result = CMVPage::OnOperationEnd(kind);
    ShowBootloaderNotice();
    return result;
}

void CMVFirmwareDlg::WriteAgain()
{
    if (!m_pDevice || !ReaderThere() || m_pDevice->IsBusyWithProcedure())
        return;
    // Asked again at the press and not remembered from the notice, since another detector may have
    // been laid on the reader after the notice was drawn.
    const std::optional<CNFC_Device::LeftInBootloader> here = m_pDevice->ServedInBootloader();
    if (!here || here->imagePath.isEmpty())
        return;
    m_pDevice->Procedures().firmwarePath = here->imagePath;
    m_pDevice->Procedures().firmwareProgressBar = m_progress->GetSafeHwnd();
    m_pDevice->StartFirmwareUpdate(m_detector);
}

void CMVFirmwareDlg::ChooseFirmware(bool forAll)
{
    if (!m_pDevice)
        return;
    const QString folder = GetLastSaveFolder();
    QString path;
    // Time passes while the chooser is open, so the reader and the running procedure are tested
    // after it closes. A test made before it would say nothing about the moment of starting.
    if (!AppOpenFile(nullptr, QString(), folder, LoadStr(kStringFirmwareFiles), path) || !ReaderThere())
        return;
    if (m_pDevice->IsBusyWithProcedure())
        return;
    m_pDevice->Procedures().firmwarePath = path;
    m_pDevice->Procedures().firmwareProgressBar = m_progress->GetSafeHwnd();
    // Without a main window there is no group operation to run, and the update then covers this
    // detector alone.
    if (forAll && m_pMainDlg)
        m_pMainDlg->RunGroupOperation(GOP_FIRMWARE_UPDATE, m_pDevice);
    else
        m_pDevice->StartFirmwareUpdate(m_detector);
    SetLastSaveFolder(path);
}
