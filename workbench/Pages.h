#pragma once
// The device pages, in MV_PAGE order. Each has its tab caption and dialog template id; what a
// page shows and does beyond the page base's behaviour comes with the page's own code. The
// pages with code of their own live in headers of their own (DeviceInfoPage.h, SensorsPage.h,
// ThresholdsPage.h, SettingsBlockPage.h, LogPage.h, LivePage.h, FirmwarePage.h, MipexPage.h,
// WorkStatPage.h, RadioPage.h, MultiplePage.h, SavePage.h ...).
//
// Threads: user-interface thread only.

#include "workbench/MirvaneBaseDlg.h"

#include <memory>

// A page with a title from the string table (or a literal) and a template id, and the base
// behaviour: it returns TRUE for every command and reads nothing on activation.
class CMVPage : public CMirvaneBaseDlg {
    Q_OBJECT
public:
    CMVPage(const char* className, int dialogId, unsigned titleStringId, const char* literalTitle = nullptr);
    // The page's class name, by which CMirvaneMainDlg::FindPage finds it.
    QString ClassName() const { return QString::fromLatin1(m_className); }
    QString GetTitle() override;
    int GetDialogId() override { return m_nTemplateId; }
    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;

private:
    const char* m_className;
    int m_nTemplateId;
    unsigned m_nTitleId;
    const char* m_literalTitle;
};

// A new page of that index (0 … 11); null for another index.
CMirvaneBaseDlg* CreatePage(int pageIndex);
