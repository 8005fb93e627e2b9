#pragma once
// CMVPage, the common base of the twelve device pages: its tab caption and dialog template id.
// What a page shows and does beyond the page base's behaviour comes with the page's own code in
// workbench/pages/ (DeviceInfoPage.h, SensorsPage.h, ThresholdsPage.h, SettingsBlockPage.h,
// LogPage.h, LivePage.h, FirmwarePage.h, MipexPage.h, WorkStatPage.h, RadioPage.h,
// MultiplePage.h, SavePage.h); workbench/pages/PageFactory.h makes them.
//
// Threads: user-interface thread only.

#include "workbench/base/MirvaneBaseDlg.h"

#include <QEvent>

#include <initializer_list>
#include <memory>

// A page with a title from the string table (or a literal) and a template id, and the base
// behaviour: it returns TRUE for every command and reads nothing on activation.
class CMVPage : public CMirvaneBaseDlg {
    Q_OBJECT
public:
    CMVPage(const char* className, int dialogId, unsigned titleStringId, const char* literalTitle = nullptr);
    ~CMVPage() override;
    // The page's class name, by which CPageHost::FindPage finds it.
    QString ClassName() const { return QString::fromLatin1(m_className); }
    QString GetTitle() override;
    int GetDialogId() override { return m_nTemplateId; }
    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;

protected:
    // Hands the page's eventFilter the events of these types aimed at the page or at any
    // widget under it in its window, widgets made later included (the grids' in-place
    // editors). One application filter serves every page that asks: Qt passes each event of
    // the program through every application filter, so a filter per page made all events pay
    // once per page of every reader.
    void FilterEventsBelow(std::initializer_list<QEvent::Type> types);

private:
    const char* m_className;
    int m_nTemplateId;
    unsigned m_nTitleId;
    const char* m_literalTitle;
};
