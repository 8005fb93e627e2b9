/*
 * Turns a page index into a newly allocated page, handed out through the common base class so that
 * callers need no page's own header.
 */
#include "workbench/pages/PageFactory.h"

#include "workbench/pages/DeviceInfoPage.h"
#include "workbench/pages/FirmwarePage.h"
#include "workbench/pages/LivePage.h"
#include "workbench/pages/LogPage.h"
#include "workbench/pages/MipexPage.h"
#include "workbench/pages/MultiplePage.h"
#include "workbench/pages/RadioPage.h"
#include "workbench/pages/SavePage.h"
#include "workbench/pages/SensorsPage.h"
#include "workbench/pages/SettingsBlockPage.h"
#include "workbench/pages/ThresholdsPage.h"
#include "workbench/pages/WorkStatPage.h"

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
    // An index without a case gives null, so the result has to be tested before use. A page added
    // to the enumeration needs its own case above, or it ends here as well.
    default: return nullptr;
    }
}
