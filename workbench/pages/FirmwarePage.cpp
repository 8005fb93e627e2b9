#include "workbench/pages/FirmwarePage.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/ui/ProgressCtrlX.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr unsigned kStringFirmwareFiles = 11001;   // the chooser's filter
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
    layout->addLayout(buttons);
    layout->addWidget(frame);
    layout->addStretch(1);

    connect(one, &QPushButton::clicked, this, [this]() { ChooseFirmware(false); });
    connect(all, &QPushButton::clicked, this, [this]() { ChooseFirmware(true); });
}

void CMVFirmwareDlg::ChooseFirmware(bool forAll)
{
    if (!m_pDevice)
        return;
    const QString folder = GetLastSaveFolder();
    QString path;
    if (!AppOpenFile(nullptr, QString(), folder, LoadStr(kStringFirmwareFiles), path) || !ReaderThere())
        return;
    if (m_pDevice->IsBusyWithProcedure())
        return;
    m_pDevice->Procedures().firmwarePath = path;
    m_pDevice->Procedures().firmwareProgressBar = m_progress->GetSafeHwnd();
    if (forAll && m_pMainDlg)
        m_pMainDlg->RunGroupOperation(GOP_FIRMWARE_UPDATE, m_pDevice);
    else
        m_pDevice->StartFirmwareUpdate(m_detector);
    SetLastSaveFolder(path);
}
