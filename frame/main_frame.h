#pragma once

#include "framework/afxwin.h"

// The application's one top-level window: caption, menu bar and commands.
class CMainFrame : public CFrameWnd {
  public:
    CMainFrame();
    ~CMainFrame() override;

  protected:
    afx_msg void OnNew();
    afx_msg void OnExit();
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
