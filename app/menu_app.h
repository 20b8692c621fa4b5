/*
 * Declares the application object that creates and shows the main window.
 */
#pragma once

#include "framework/afxwin.h"

class CMenuApp : public CWinApp {
  public:
    ~CMenuApp() override;
    BOOL InitInstance() override;
};
