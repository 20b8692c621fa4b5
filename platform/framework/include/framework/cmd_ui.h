#pragma once

#include "framework/cmd_target.h"

class CMenu;

// The state of one command item, as the update pass sets it.
class CCmdUI {
  public:
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);

    // Asks target about m_nID; if nobody answers and disable_without_handler,
    // enables the item only when a command handler exists along the routing.
    void DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    UINT m_nIndexMax = 0;
    BOOL m_bEnableChanged = FALSE;
};

// Asks whether a command is enabled without touching any menu.
class CTestCmdUI : public CCmdUI {
  public:
    void Enable(BOOL bOn = TRUE) override {
        m_bEnabled = bOn;
        m_bEnableChanged = TRUE;
    }
    BOOL m_bEnabled = TRUE;
};
