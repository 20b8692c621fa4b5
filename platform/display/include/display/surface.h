#pragma once

#include <cstdint>
#include <string>

#include "display/geometry.h"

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
};

}  // namespace display
