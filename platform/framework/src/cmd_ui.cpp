/*
 * Decides whether a menu item is available by sending its command along the target's route, first
 * as an update request and then, if that settles nothing, as a search for a handler.
 */
#include "framework/cmd_ui.h"

#include "framework/menu.h"

void CCmdUI::Enable(BOOL bOn) {
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex,
                                MF_BYPOSITION | (bOn ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    m_bEnableChanged = TRUE;
}

void CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    m_bEnableChanged = FALSE;
    BOOL handled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && bDisableIfNoHndler && !m_bEnableChanged) {
        // With info passed, OnCmdMsg only reports whether a CN_COMMAND handler exists; the command
        // itself does not run.
        AFX_CMDHANDLERINFO info;
        BOOL has_handler = pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info);
        Enable(has_handler);
    }
}
