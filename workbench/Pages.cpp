/*
 * Gives the device pages their common defaults and makes the page that belongs to an index. A page
 * class overrides what it needs of CMVPage, and CreatePage is where an index meets its class.
 */
#include "workbench/Pages.h"

#include "framework/core/LanguageTable.h"
#include "workbench/DeviceInfoPage.h"
#include "workbench/FirmwarePage.h"
#include "workbench/LivePage.h"
#include "workbench/LogPage.h"
#include "workbench/MipexPage.h"
#include "workbench/MultiplePage.h"
#include "workbench/RadioPage.h"
#include "workbench/SavePage.h"
#include "workbench/SensorsPage.h"
#include "workbench/SettingsBlockPage.h"
#include "workbench/ThresholdsPage.h"
#include "workbench/WorkStatPage.h"

// className and literalTitle are kept as pointers, not copied, so they must outlive the page, as
// string literals do.
CMVPage::CMVPage(const char* className, int dialogId, unsigned titleStringId, const char* literalTitle)
    : CMirvaneBaseDlg(dialogId), m_className(className), m_nTemplateId(dialogId), m_nTitleId(titleStringId), m_literalTitle(literalTitle)
{
}

QString CMVPage::GetTitle()
{
    // The literal wins over the string table; the table is read at each call, so the id matters
    // only without a literal.
    return m_literalTitle ? QString::fromLatin1(m_literalTitle) : LoadStrUtf8(m_nTitleId);
}

BOOL CMVPage::OnCommandDone(CNFC_Command*)
{
    return TRUE;
}

void CMVPage::OnActivatePage() {}


// Each call makes a new page without a parent, and nothing here keeps it: the caller takes it
// over.
CMirvaneBaseDlg* CreatePage(int pageIndex)
{
    switch (pageIndex) {
    case MVP_MAIN: return new CMVMainDlg;
    case MVP_SENSORS: return new CMVSensorsDlg;
    case MVP_ALARMS: return new CMVAlarmsDlg;
    case MVP_SETTINGS: return new CMVSettingsDlg;
    case MVP_LOG: return new CMVLogDlg;
    case MVP_GRAPH: return new CMVGraphDlg;
    case MVP_FIRMWARE: return new CMVFirmwareDlg;
    case MVP_MIPEX: return new CMVMipexDlg;
    case MVP_RADIO: return new CMVRadioDlg;
    case MVP_WORKSTAT: return new CMVWorkStatDlg;
    case MVP_MULTIPLE: return new CMVMultipleDlg;
    case MVP_SAVE: return new CMVSaveDlg;
    default: return nullptr;
    }
}
