#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/geometry.h"
#include "display/popup_placement.h"

namespace display {

using SurfaceId = std::uint32_t;  // 0 names no surface

enum class SurfaceRole {
    Frame,         // a top-level application window
    Dialog,        // a modal box owned by a frame
    DropDownMenu,  // opened from a menu bar
    PopupMenu,     // a context menu
};

enum class ShowState { Hidden, Normal, Minimized, Maximized };

struct SurfaceParams {
    SurfaceRole role = SurfaceRole::Frame;
    SurfaceId owner = 0;            // the frame a dialog or menu belongs to
    Rect rect;                      // screen coordinates, the whole surface
    bool default_position = false;  // let the desktop place it
    std::string title;
    bool application_icon = false;  // carry the system application icon
    // Menus: where the popup goes relative to its owner. Back ends that know
    // the screen place it there and report the result as its geometry.
    std::optional<PopupPlacement> placement;
    // Menus: the serial of the input that opened it, for a compositor's grab.
    std::uint32_t input_serial = 0;
};

}  // namespace display
