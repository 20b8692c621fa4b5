#include "frame/main_frame.h"

#include "common/command_ids.h"

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_COMMAND(IDM_NEW, OnNew)
ON_COMMAND(IDM_EXIT, OnExit)
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    // Without a window there is nothing to put menus on; the creator sees
    // the missing window and gives the object back.
    if (!Create(nullptr, "Quorlin Example")) return;

    CMenu* pMenuBar = new CMenu;
    pMenuBar->CreateMenu();
    CMenu* pFileMenu = new CMenu;
    CMenu* pHelpMenu = new CMenu;
    pFileMenu->CreatePopupMenu();
    pHelpMenu->CreatePopupMenu();

    pMenuBar->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(pFileMenu->m_hMenu), "File");
    pMenuBar->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(pHelpMenu->m_hMenu), "Help");
    pFileMenu->AppendMenu(MF_STRING, IDM_NEW, "New");
    pFileMenu->AppendMenu(MF_STRING, IDM_EXIT, "Exit");

    SetMenu(pMenuBar);

    // The window owns the menus now and destroys them with itself; the
    // wrappers let go of their handles first.
    pMenuBar->Detach();
    pFileMenu->Detach();
    pHelpMenu->Detach();
    delete pMenuBar;
    delete pFileMenu;
    delete pHelpMenu;
}

CMainFrame::~CMainFrame() {}

void CMainFrame::OnNew() {
    MessageBox("New button clicked", "menu demo", MB_OK);
}

void CMainFrame::OnExit() {
    PostMessage(WM_CLOSE, 0, 0);
}

void CMainFrame::OnRButtonDown(UINT, CPoint point) {
    CMenu* pContextMenu = new CMenu;
    pContextMenu->CreatePopupMenu();
    pContextMenu->AppendMenu(MF_STRING, IDM_NEW, "New");
    pContextMenu->AppendMenu(MF_STRING, IDM_EXIT, "Exit");
    ClientToScreen(&point);
    pContextMenu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, point.x, point.y,
                                 this);
    // Built for this press only: the popup goes with its wrapper.
    delete pContextMenu;
}
