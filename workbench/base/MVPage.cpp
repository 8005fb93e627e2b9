#include "workbench/base/MVPage.h"

#include "framework/core/LanguageTable.h"

CMVPage::CMVPage(const char* className, int dialogId, unsigned titleStringId, const char* literalTitle)
    : CMirvaneBaseDlg(dialogId), m_className(className), m_nTemplateId(dialogId), m_nTitleId(titleStringId), m_literalTitle(literalTitle)
{
}

QString CMVPage::GetTitle()
{
    return m_literalTitle ? QString::fromLatin1(m_literalTitle) : LoadStrUtf8(m_nTitleId);
}

BOOL CMVPage::OnCommandDone(CNFC_Command*)
{
    return TRUE;
}

void CMVPage::OnActivatePage() {}
