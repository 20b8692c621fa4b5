#pragma once

#include "framework/message_map.h"
#include "framework/object.h"

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
};

// An object that takes messages and commands through its message map.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
  public:
    CCmdTarget() = default;

    // Routes a command (code CN_COMMAND) or its update query
    // (CN_UPDATE_COMMAND_UI, extra the CCmdUI). With handler_info, only asks
    // whether a handler exists. TRUE when an entry took it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
