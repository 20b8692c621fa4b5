#pragma once

#include "display/geometry.h"

namespace display {

// Sizes the window system lays its own parts out with. Pixels for a graphical
// back end, character cells for a terminal.
struct Metrics {
    enum class Unit { Pixel, Cell };
    Unit unit = Unit::Pixel;
    Size screen;
    bool draws_frame = false;  // no window manager: the system draws caption and borders
    // The desktop answers a change of show state with the size it gives (a
    // Wayland configure): the window keeps its size until then, and a
    // StateChanged event says what the desktop granted.
    bool desktop_sizes = false;
    int caption_height = 0;  // used when draws_frame
    int frame_border = 0;    // used when draws_frame
    int client_edge = 0;     // the sunken edge around the client area
    int menu_bar_height = 0;
    int menu_item_height = 0;
    int menu_padding_x = 0;  // space left and right of a menu label
    int menu_frame = 0;      // border of a drop-down or popup
    int text_height = 0;
    int dialog_padding = 0;
    int button_width = 0;
    int button_height = 0;
    int double_click_ms = 500;
    int double_click_distance = 4;
};

}  // namespace display
