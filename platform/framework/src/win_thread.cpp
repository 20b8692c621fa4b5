#include "framework/win_thread.h"

#include "framework/framework_state.h"
#include "framework/wnd.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() {
    m_nThreadID = GetCurrentThreadId();
}
CWinThread::~CWinThread() = default;

BOOL CWinThread::InitInstance() {
    return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    // Offer the message to the window it is for, then to the main window.
    CWnd* target = CWnd::FromHandlePermanent(pMsg->hwnd);
    if (target && target->PreTranslateMessage(pMsg)) return TRUE;
    if (m_pMainWnd && m_pMainWnd != target && m_pMainWnd->PreTranslateMessage(pMsg)) return TRUE;
    return FALSE;
}

BOOL CWinThread::PumpMessage() {
    BOOL got = ::GetMessageA(&m_msgCur, nullptr, 0, 0);
    if (got <= 0) return FALSE;  // WM_QUIT, or a queue that cannot be read
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG) {
    // No idle work: say so at once, so the loop goes back to waiting.
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    // Paint and the blink of nothing do not restart idle processing.
    return pMsg->message != WM_PAINT && pMsg->message != WM_MOUSEMOVE &&
           pMsg->message != WM_NCMOUSEMOVE;
}

int CWinThread::Run() {
    bool idle = true;
    LONG idle_count = 0;
    for (;;) {
        MSG peek;
        while (idle && !::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idle_count++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idle_count = 0;
            }
        } while (::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

int CWinThread::ExitInstance() {
    return static_cast<int>(m_msgCur.wParam);
}
