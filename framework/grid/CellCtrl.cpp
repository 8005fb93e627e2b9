/*
 * Acts as a cell editor without a window: it keeps the text and data word it is given and hands
 * them back, while the editing calls do nothing or give a fixed answer.
 */
#include "framework/grid/CellCtrl.h"

void CQTXCellCtrl::ClickForward(UINT, int, int) {}
void CQTXCellCtrl::SetFont(const LOGFONTA&, BOOL) {}
void CQTXCellCtrl::SetModified(BOOL) {}
BOOL CQTXCellCtrl::Enable(BOOL) { return TRUE; }
BOOL CQTXCellCtrl::Create(DWORD, CQTXGridHost*, UINT) { return TRUE; }
BOOL CQTXCellCtrl::Show(int, int, int, int) { return TRUE; }
BOOL CQTXCellCtrl::Hide() { return TRUE; }

void CQTXCellCtrl::SetValue(const QString& text, int data)
{
    m_strText = text;
    m_nData = data;
}

void CQTXCellCtrl::GetValue(QString& text, int& data)
{
    text = m_strText;
    data = m_nData;
}

BOOL CQTXCellCtrl::IsModified() { return FALSE; }
BOOL CQTXCellCtrl::Validate() { return TRUE; }
BOOL CQTXCellCtrl::Destroy() { return TRUE; }
BOOL CQTXCellCtrl::IsActive() { return FALSE; }
BOOL CQTXCellCtrl::CanCut() { return FALSE; }
BOOL CQTXCellCtrl::CanCopy() { return FALSE; }
BOOL CQTXCellCtrl::CanPaste() { return FALSE; }
BOOL CQTXCellCtrl::CanUndo() { return FALSE; }
void CQTXCellCtrl::Cut() {}
void CQTXCellCtrl::Copy() {}
void CQTXCellCtrl::Paste() {}
void CQTXCellCtrl::Undo() {}

void CQTXCellCtrl::DeleteCtrl()
{
    // Requires an object made with new. The pointer is dead afterwards, so the caller must drop
    // it.
    delete this;
}
