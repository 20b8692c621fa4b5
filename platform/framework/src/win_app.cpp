/*
 * Implements the application object and the global functions that reach it through the process
 * state. Construction registers it as both current application and current thread, so AfxGetApp
 * and AfxGetThread give null until one exists. Run expects InitInstance to have set m_pMainWnd.
 * The default document hooks have nothing to save, so they succeed or do nothing.
 */
#include "framework/win_app.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/framework_state.h"
#include "framework/wnd.h"

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
    AfxProcessState* state = AfxGetProcessState();
    // The one application object: found later by WinMain without being told.
    state->m_pCurrentWinApp = this;
    state->m_pCurrentWinThread = this;
    m_nThreadID = GetCurrentThreadId();
}

CWinApp::~CWinApp() {
    AfxProcessState* state = AfxGetProcessState();
    // Each pointer is cleared only if it still refers to this object, so an application registered
    // later stays registered.
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
    if (state->m_pCurrentWinThread == this) state->m_pCurrentWinThread = nullptr;
    if (m_bOwnsAppName) std::free(const_cast<char*>(m_pszAppName));
    std::free(const_cast<char*>(m_pszExeName));
}

void CWinApp::SetCurrentHandles() {
    char path[4096];
    DWORD n = GetModuleFileNameA(m_hInstance, path, sizeof path);
    std::string name(path, n);
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // /opt/bin/editor.exe has become editor.exe by now and ends as editor. A name whose only dot
    // comes first, such as .tool, is kept whole.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    // The old copy is released so that a repeated call does not leak it; the application name is
    // filled in only while it is null.
    std::free(const_cast<char*>(m_pszExeName));
    m_pszExeName = strdup(name.c_str());
    if (!m_pszAppName) {
        m_pszAppName = strdup(name.c_str());
        m_bOwnsAppName = true;
    }
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}
BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    // The loop is still entered; the WM_QUIT posted here ends it, and the exit code is 0.
    if (!m_pMainWnd) PostQuitMessage(0);  // nothing to run for
    return CWinThread::Run();
}

int CWinApp::ExitInstance() {
    // Nothing to save: no recent files, no settings.
    return CWinThread::ExitInstance();
}

BOOL CWinApp::SaveAllModified() {
    return TRUE;
}
void CWinApp::CloseAllDocuments(BOOL) {}

void CWinApp::HideApplication() {
    if (m_pMainWnd) m_pMainWnd->ShowWindow(SW_HIDE);
}

CWinApp* AfxGetApp() {
    return AfxGetProcessState()->m_pCurrentWinApp;
}
CWinThread* AfxGetThread() {
    return AfxGetProcessState()->m_pCurrentWinThread;
}
CWnd* AfxGetMainWnd() {
    CWinThread* t = AfxGetThread();
    return t ? t->m_pMainWnd : nullptr;
}
LPCSTR AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    // Falls back to an empty string, so callers can use the result as a caption or a %s argument
    // without a null check.
    return app && app->m_pszAppName ? app->m_pszAppName : "";
}

int AfxMessageBox(LPCSTR lpszText, UINT nType) {
    CWnd* main = AfxGetMainWnd();
    // With a main window as owner, that window takes no input until the box is closed.
    return ::MessageBoxA(main ? main->GetSafeHwnd() : nullptr, lpszText, AfxGetAppName(), nType);
}
