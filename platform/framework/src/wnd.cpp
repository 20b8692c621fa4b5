/*
 * Ties window objects to window handles and routes messages to them. CreateEx leaves the object in
 * m_pWndInit, and a thread hook attaches it to the new handle and installs AfxWndProc before the
 * first message. AfxWndProc then finds the object in the process state's handle map and calls
 * WindowProc, which tries the message maps through OnWndMsg and falls back to the previous
 * procedure. OnNcDestroy ends the pairing and lets PostNcDestroy delete the object, so code that
 * runs after a dispatch cannot assume the object still exists.
 */
#include "framework/wnd.h"

#include <cstdio>

#include "framework/cmd_ui.h"
#include "framework/framework_state.h"
#include "framework/menu.h"
#include "framework/win_app.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

namespace {

LRESULT CALLBACK cbt_filter_hook(int code, WPARAM wParam, LPARAM) {
    AfxProcessState* state = AfxGetProcessState();
    // Returning 0 lets the creation go ahead; the hook also sees other events and windows made
    // with no object waiting.
    if (code != HCBT_CREATEWND || !state->m_pWndInit) return 0;
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    CWnd* wnd = state->m_pWndInit;
    // Attach before the window's first message, and take over its procedure.
    wnd->Attach(hWnd);
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // Storing AfxWndProc as its own predecessor would make DefWindowProc call back into it without
    // end.
    if (old != &AfxWndProc) wnd->m_pfnSuper = old;
    // Cleared at once, so that a child window created from this window's WM_CREATE is not given to
    // the same object.
    state->m_pWndInit = nullptr;
    return 0;
}

void hook_window_create(CWnd* wnd) {
    AfxProcessState* state = AfxGetProcessState();
    // A CreateEx made inside a WM_CREATE handler finds the outer call's hook still installed and
    // reuses it; the outer object is already attached by then.
    if (!state->m_hHookOldCbtFilter)
        state->m_hHookOldCbtFilter =
            SetWindowsHookExA(WH_CBT, cbt_filter_hook, nullptr, GetCurrentThreadId());
    state->m_pWndInit = wnd;
}

// True when the hook attached the object.
bool unhook_window_create() {
    AfxProcessState* state = AfxGetProcessState();
    if (state->m_hHookOldCbtFilter) {
        UnhookWindowsHookEx(state->m_hHookOldCbtFilter);
        state->m_hHookOldCbtFilter = nullptr;
    }
    // An object still waiting means that no window was created for it. Clearing it keeps the next
    // window on this thread from being attached to it.
    if (state->m_pWndInit) {
        state->m_pWndInit = nullptr;
        return false;
    }
    return true;
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    AfxProcessState* state = AfxGetProcessState();
    // Handlers can send further messages, which nests these calls. Restoring the outer message
    // afterwards lets Default still find the one its handler was called for.
    MSG saved = state->m_lastSentMsg;
    state->m_lastSentMsg = MSG{hWnd, message, wParam, lParam, 0, {}};
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        // A handler ran out of memory: report it and go on with the next message.
        if (message != WM_CREATE && message != WM_NCCREATE)
            AfxMessageBox("Out of memory.", MB_OK | MB_ICONERROR);
        // A result of -1 makes the system destroy the new window, and CreateWindowExA returns
        // null. WM_NCCREATE needs no such step, since the 0 already in result refuses the window.
        if (message == WM_CREATE) result = -1;
        e->Delete();
    }
    state->m_lastSentMsg = saved;
    return result;
}

CWnd::~CWnd() {
    if (m_hWnd) {
        // The object goes first: the window must not outlive it.
        HWND h = m_hWnd;
        // With the map entry gone, messages sent during destruction go to ::DefWindowProcA and do
        // not reach a partly destroyed object.
        Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    auto& map = AfxGetProcessState()->m_handleMap;
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hWnd) {
    // An object holds at most one handle, so a second Attach is refused until Detach has run.
    if (!hWnd || m_hWnd) return FALSE;
    m_hWnd = hWnd;
    AfxGetProcessState()->m_handleMap[hWnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The map entry and m_hWnd go together: a leftover entry would send messages to an object that
    // no longer owns the window.
    if (h) AfxGetProcessState()->m_handleMap.erase(h);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA&) {
    return TRUE;
}
BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
    CREATESTRUCTA cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetApp() ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
    cs.lpCreateParams = lpParam;
    AfxProcessState* state = AfxGetProcessState();
    // The call may edit cs, which is why the creation below reads cs and not the arguments.
    // CFrameWnd, for one, fills in a class name when none was given.
    if (!PreCreateWindow(cs)) {
        state->m_lastFailure = "the window class could not be registered";
        return FALSE;
    }
    // Set before the creation call because a window refused in WM_CREATE gets its WM_NCDESTROY
    // inside that call, and the code after it still uses this object.
    m_bInCreate = true;
    hook_window_create(this);
    HWND hWnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                  static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Read before the hook is removed, since that call could replace the error code.
    DWORD error = GetLastError();
    unhook_window_create();
    m_bInCreate = false;
    if (!hWnd) {
        // The object outlives a window that never was; whoever created it keeps it.
        if (m_hWnd) Detach();
        char text[160];
        std::snprintf(text, sizeof text, "cannot create the window \"%s\" (window system error %u)",
                      lpszWindowName ? lpszWindowName : "", static_cast<unsigned>(error));
        state->m_lastFailure = text;
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL result = ::DestroyWindow(h);
    // The object may be gone now (frames delete themselves); look it up by handle.
    if (CWnd* still = FromHandlePermanent(h)) still->Detach();
    return result;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::SetMenu(CMenu* pMenu) {
    return ::SetMenu(m_hWnd, pMenu ? pMenu->m_hMenu : nullptr);
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType) {
    if (!lpszCaption) lpszCaption = AfxGetAppName();
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption, nType);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    ::ClientToScreen(m_hWnd, lpPoint);
}
void CWnd::ScreenToClient(LPPOINT lpPoint) const {
    ::ScreenToClient(m_hWnd, lpPoint);
}
void CWnd::GetWindowText(char* buffer, int size) const {
    ::GetWindowTextA(m_hWnd, buffer, size);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // After OnWndMsg the object may be gone (WM_NCDESTROY): touch nothing but locals.
    HWND h = m_hWnd;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        // Only the pointer is compared and no member is read, so the check works even after the
        // handler has deleted the object.
        if (CWnd* self = FromHandlePermanent(h); self == this)
            result = DefWindowProc(message, wParam, lParam);
        else
            result = ::DefWindowProcA(h, message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    // Notifications skip the message maps and get default processing.
    if (message == WM_NOTIFY) return FALSE;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // Window messages are looked up with code and identifier 0, so their entries must carry a
        // zero code and a range that includes 0.
        const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(map->lpEntries, message, 0, 0);
        if (!entry) continue;
        bool called = false;
        AFX_DISPATCH_ARGS args{wParam, lParam, nullptr};
        LRESULT r = entry->pfn(this, args, called);
        // The search stops at the nearest entry even when it made no call; the message then gets
        // default processing, not a base class handler.
        if (!called) return FALSE;
        *pResult = r;
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A control with identifier 5 sending code 2 arrives as wParam 0x00020005, giving nID 5 and
    // nCode 2. A menu choice has lParam 0 and is routed as CN_COMMAND.
    UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    if (lParam == 0) {
        // A menu choice: the high word means nothing then.
        if (nID == 0) return FALSE;
        nCode = CN_COMMAND;
    }
    CTestCmdUI query;
    query.m_nID = nID;
    // Asks the update handler that also serves the menu item, so a command it disables is refused
    // even when WM_COMMAND arrives without the menu.
    OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &query, nullptr);
    if (!query.m_bEnabled) return TRUE;  // disabled: taken, not run
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A window whose class has its own procedure, such as a button, keeps its built-in behaviour
    // for messages not handled here.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the message as it was dispatched, so changes a handler made to its own arguments have
    // no effect. It is meaningful only while a message is being handled.
    const MSG& m = AfxGetProcessState()->m_lastSentMsg;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

int CWnd::OnCreate(LPCREATESTRUCTA) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnNcDestroy() {
    CWinThread* thread = AfxGetThread();
    if (thread && thread->m_pMainWnd == this) {
        // The main window is gone: the run ends.
        PostQuitMessage(0);
        thread->m_pMainWnd = nullptr;
    }
    // Checked separately because the current thread object need not be the application object.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    // The order matters: default processing still needs m_hWnd, Detach then removes the map entry,
    // and PostNcDestroy comes last because it may delete this object.
    Default();
    Detach();
    if (!m_bInCreate) PostNcDestroy();
}

// Does nothing by default, so the object stays with its owner. CFrameWnd overrides it with delete
// this, so a frame has to be allocated with new.
void CWnd::PostNcDestroy() {}
