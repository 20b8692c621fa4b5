/*
 * Takes the program from its entry point to its exit code. WinMain hands its arguments to
 * AfxWinMain, which finds the application object already constructed, stores the arguments in it
 * and then calls InitApplication, InitInstance and Run. A failure before Run gives a nonzero
 * result. Once AfxWinInit has been tried, each return is preceded by AfxWinTerm.
 */
#include <cstdio>

#include "framework/framework_state.h"
#include "framework/win_app.h"
#include "framework/wnd.h"

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app) return FALSE;
    app->m_hInstance = hInstance;
    app->m_hPrevInstance = hPrevInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    // Must follow the assignment of m_hInstance, which it uses to ask for the executable's path.
    app->SetCurrentHandles();
    return TRUE;
}

void AfxWinTerm() {
    AfxProcessState* state = AfxGetProcessState();
    // CWnd::CreateEx normally removes its own hook, so this only acts on one still installed at
    // exit.
    if (state->m_hHookOldCbtFilter) {
        UnhookWindowsHookEx(state->m_hHookOldCbtFilter);
        state->m_hHookOldCbtFilter = nullptr;
    }
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    int result = -1;
    CWinThread* thread = AfxGetThread();
    CWinApp* app = AfxGetApp();
    AfxProcessState* state = AfxGetProcessState();
    // Window creation records its reason for failing here; clearing it keeps an earlier reason out
    // of the message printed below.
    state->m_lastFailure.clear();
    if (!app || !thread) {
        std::fprintf(stderr, "no application object\n");
        return -1;
    }
    if (!AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) || !app->InitApplication()) {
        AfxWinTerm();
        return -1;
    }
    if (!thread->InitInstance()) {
        if (thread->m_pMainWnd) thread->m_pMainWnd->DestroyWindow();
        // If no message was pumped, m_msgCur is still zeroed and the default ExitInstance returns
        // 0, which the next step turns into 1.
        result = thread->ExitInstance();
        // A start that never ran is a failure, whatever ExitInstance says.
        if (result == 0) result = 1;
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName(),
                     state->m_lastFailure.empty() ? "the application could not start"
                                                  : state->m_lastFailure.c_str());
        AfxWinTerm();
        return result;
    }
    result = thread->Run();
    AfxWinTerm();
    return result;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
