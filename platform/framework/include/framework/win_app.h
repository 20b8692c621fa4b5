/*
 * Declares the application object, which is at once the thread object whose message loop runs. Its
 * constructor records it in the process state, AfxWinInit stores the start arguments in it, and
 * AfxWinMain then calls InitApplication, InitInstance and Run in that order.
 */
#pragma once

#include "framework/win_thread.h"

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
  public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL bEndSession);
    void HideApplication();

    HINSTANCE m_hInstance = nullptr;
    HINSTANCE m_hPrevInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;

    // Fills the names from the executable's file name when none was given.
    void SetCurrentHandles();

  private:
    // True when m_pszAppName is the copy made by SetCurrentHandles, which the destructor frees. A
    // name given to the constructor is kept as a bare pointer, so it must outlive the object.
    bool m_bOwnsAppName = false;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
void AfxWinTerm();
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK);
