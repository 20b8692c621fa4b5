#include "framework/frame_wnd.h"

#include "framework/cmd_ui.h"
#include "framework/framework_state.h"
#include "framework/menu.h"
#include "framework/win_app.h"

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_QUERYENDSESSION()
ON_WM_ENDSESSION()
ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

const char* const AfxFrameOrViewClassName = "AfxFrameOrView42sd";

// The icon a frame class carries when the module has one of its own.
constexpr WORD AFX_IDI_STD_FRAME = 31234;

BOOL AfxDeferRegisterFrameClass() {
    WNDCLASSA existing{};
    HINSTANCE instance = AfxGetApp() ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
    // Registered once per process; one that exists is used as it is.
    if (GetClassInfoA(instance, AfxFrameOrViewClassName, &existing)) return TRUE;
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(AFX_IDI_STD_FRAME));
    if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = AfxFrameOrViewClassName;
    return RegisterClassA(&wc) != 0;
}

BOOL CFrameWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCSTR lpszMenuName, DWORD dwExStyle,
                       CCreateContext* pContext) {
    if (lpszMenuName) {
        // There are no menu resources to load.
        AfxGetProcessState()->m_lastFailure = "menu resources are not available";
        return FALSE;
    }
    CRect r(rect);
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, r.left, r.top, r.Width(),
                    r.Height(), pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, nullptr,
                    pContext);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!cs.lpszClass) {
        if (!AfxDeferRegisterFrameClass()) return FALSE;
        cs.lpszClass = AfxFrameOrViewClassName;
    }
    // The sunken client edge belongs to systems of major version 4 and later.
    if ((GetVersion() & 0xFF) >= 4) cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return TRUE;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    // No accelerator table: no keystroke becomes a command.
    return CWnd::PreTranslateMessage(pMsg);
}

void CFrameWnd::PostNcDestroy() {
    delete this;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCTA, CCreateContext*) {
    // Without a creation context there is no view to make.
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCTA lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    if (!OnCreateClient(lpcs, static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr)))
        return -1;
    return 0;
}

void CFrameWnd::OnDestroy() {
    // Put the default menu back only when one was recorded and replaced.
    if (m_hMenuDefault && ::GetMenu(m_hWnd) != m_hMenuDefault) ::SetMenu(m_hWnd, m_hMenuDefault);
    CWnd::OnDestroy();
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // No documents: nothing to ask, and the close cannot be refused.
        if (!app->SaveAllModified()) return;
        app->HideApplication();
        app->CloseAllDocuments(FALSE);
    }
    DestroyWindow();  // deletes this
}

BOOL CFrameWnd::OnQueryEndSession() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) return app->SaveAllModified();
    return TRUE;
}

void CFrameWnd::OnEndSession(BOOL bEnding) {
    if (!bEnding) return;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        app->CloseAllDocuments(TRUE);
        app->ExitInstance();
    }
}

void CFrameWnd::OnInitMenuPopup(CMenu* pMenu, UINT, BOOL bSysMenu) {
    if (bSysMenu) return;  // the window menu is the system's own
    CCmdUI state;
    state.m_pMenu = pMenu;
    state.m_nIndexMax = pMenu->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = pMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (state.m_nID == 0) continue;                      // a separator
        if (state.m_nID == static_cast<UINT>(-1)) continue;  // a drop-down: never greyed
        if (state.m_nID >= 0xF000) continue;                 // system commands are left as they are
        state.DoUpdate(this, m_bAutoMenuEnable);
        // The update may have changed the menu's length.
        state.m_nIndexMax = pMenu->GetMenuItemCount();
    }
}
