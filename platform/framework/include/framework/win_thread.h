/*
 * Declares a message loop as an object: Run alternates OnIdle with PumpMessage, which fetches into
 * m_msgCur, and the default ExitInstance takes the exit code from that same field.
 */
#pragma once

#include "framework/cmd_target.h"

class CWnd;

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
  public:
    CWinThread();
    ~CWinThread() override;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual int ExitInstance();

    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};
};
