/*
 * Declares the frame window class, which joins the window layer to the message map. Virtual
 * overrides cover creation, command routing, message pre-translation and the end of the window's
 * life, while the protected handlers have the forms that message-map entries expect.
 */
#pragma once

#include "framework/wnd.h"

class CMenu;
struct CCreateContext;

// The frame style bit that would make the framework write the document name
// into the caption.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
  public:
    static const CRect rectDefault;

    CFrameWnd() = default;
    ~CFrameWnd() override = default;

    virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName,
                        DWORD dwStyle = WS_OVERLAPPEDWINDOW, const RECT& rect = rectDefault,
                        CWnd* pParentWnd = nullptr, LPCSTR lpszMenuName = nullptr,
                        DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void PostNcDestroy() override;

    virtual BOOL OnCreateClient(LPCREATESTRUCTA lpcs, CCreateContext* pContext);
    // Null for every frame, so callers must be ready to have no view.
    CWnd* GetActiveView() const { return nullptr; }

    BOOL m_bAutoMenuEnable = TRUE;
    HMENU m_hMenuDefault = nullptr;
    void* m_hAccelTable = nullptr;

    // The static form names this class's own map, which a derived map links to as its base; the
    // virtual one lets a derived class put its map first.
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

  protected:
    // Not virtual: a derived class that handles the same message does so through its own map
    // entry.
    afx_msg int OnCreate(LPCREATESTRUCTA lpcs);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg BOOL OnQueryEndSession();
    afx_msg void OnEndSession(BOOL bEnding);
    afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
};

// The default frame class the framework registers on first use.
extern const char* const AfxFrameOrViewClassName;
BOOL AfxDeferRegisterFrameClass();
