#include "menu_loop.h"

// Placeholder until the menu loop lands.
namespace window_system {
void track_menu_bar_by_mouse(HWND, POINT) {}
void track_menu_bar_by_keyboard(HWND, unsigned) {}
bool menu_loop_active() { return false; }
}  // namespace window_system

BOOL TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*) { return FALSE; }
BOOL EndMenu() { return FALSE; }
