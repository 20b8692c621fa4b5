#include "menu_loop.h"
#include "system_access.h"
#include "window_system/window_system.h"

using namespace window_system;

// TPM_NONOTIFY keeps every notice from the owner, WM_INITMENUPOPUP included:
// a caller that asks for it fills the menu itself, as it would on a real system.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!find_menu(menu)) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!find_window(owner)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!backend()) {
        set_error(ERROR_NOT_READY);
        return FALSE;
    }
    PopupOutcome outcome = run_popup_menu(menu, flags, POINT{x, y}, owner, opening_press());
    if (flags & TPM_RETURNCMD) return outcome.chosen ? static_cast<BOOL>(*outcome.chosen) : 0;
    if (!outcome.shown) return FALSE;
    // The command arrives once the call has returned, as a choice from the bar does.
    if (outcome.chosen && find_window(owner))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(*outcome.chosen), 0), 0);
    return TRUE;
}
