#include "app/menu_app.h"

#include "frame/main_frame.h"

CMenuApp theApp;

CMenuApp::~CMenuApp() {}

BOOL CMenuApp::InitInstance() {
    CMainFrame* pFrame = new CMainFrame;
    if (!pFrame->GetSafeHwnd()) {
        // The window could not be made; the framework reports it.
        delete pFrame;
        return FALSE;
    }
    m_pMainWnd = pFrame;
    m_pMainWnd->ShowWindow(m_nCmdShow);
    return TRUE;
}
