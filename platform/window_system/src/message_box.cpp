#include "system_state.h"

// Placeholder until the message box lands.
int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return 0; }
