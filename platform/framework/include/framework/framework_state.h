#pragma once

#include <string>
#include <unordered_map>

#include "window_system/window_system.h"

class CWinApp;
class CWinThread;
class CWnd;

// The framework's process-wide state. It is built before any application
// object and torn down after every one of them.
struct AfxProcessState {
    AfxProcessState();
    ~AfxProcessState();

    CWinApp* m_pCurrentWinApp = nullptr;
    CWinThread* m_pCurrentWinThread = nullptr;
    std::unordered_map<HWND, CWnd*> m_handleMap;
    CWnd* m_pWndInit = nullptr;  // the object the creation hook attaches
    HHOOK m_hHookOldCbtFilter = nullptr;
    MSG m_lastSentMsg{};
    std::string m_lastFailure;  // what a failed start names
};

AfxProcessState* AfxGetProcessState();

// Called from the state's destructor, for tests that check the order of the end.
void AfxSetStateTeardownObserver(void (*observer)());
