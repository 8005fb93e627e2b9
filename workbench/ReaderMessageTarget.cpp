/*
 * Passes each message to the handler directly and returns 1.
 */
#include "workbench/ReaderMessageTarget.h"

LRESULT CReaderMessageTarget::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_handler(*this, m_setId, msg, wParam, lParam);
    return 1;
}
