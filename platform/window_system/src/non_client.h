#pragma once

#include <vector>

#include "display/painter.h"
#include "window_system/win_types.h"

namespace window_system {

struct Window;

// Where the system's own parts of a window lie, in window coordinates
// (0,0 is the window's top-left corner).
struct NonClientLayout {
    RECT window{};
    bool has_frame = false;  // caption and borders drawn by us
    RECT caption{};
    RECT close_box{};
    bool has_menu_bar = false;
    RECT menu_bar{};
    int client_edge = 0;
    RECT client{};
};

NonClientLayout layout_non_client(const Window& w);

// The menu bar's items, in window coordinates.
std::vector<RECT> layout_menu_bar(const Window& w, const NonClientLayout& layout);

// Where a screen point falls (HT* codes).
LRESULT hit_test(const Window& w, POINT screen);

// highlighted_item: the menu bar item shown selected, or -1.
void paint_non_client(const Window& w, display::Painter& painter, int highlighted_item = -1);
// Re-draws the menu bar alone, as the menu loop moves along it.
void repaint_menu_bar(HWND hwnd, int highlighted_item);

}  // namespace window_system
