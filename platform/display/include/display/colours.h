#pragma once

#include "display/geometry.h"

namespace display::colour {

// The system palette the window system paints with. Back ends with fewer
// colours map these to the nearest they have.
constexpr Rgb Window = 0xFFFFFF;
constexpr Rgb WindowText = 0x000000;
constexpr Rgb Face = 0xF0F0F0;  // menus, buttons, dialogs
constexpr Rgb FaceText = 0x000000;
constexpr Rgb GrayText = 0x6D6D6D;
constexpr Rgb Highlight = 0x0078D7;
constexpr Rgb HighlightText = 0xFFFFFF;
constexpr Rgb Shadow = 0xA0A0A0;
constexpr Rgb DarkShadow = 0x696969;
constexpr Rgb Light = 0xFFFFFF;
constexpr Rgb ActiveCaption = 0x99B4D1;
constexpr Rgb InactiveCaption = 0xBFCDDB;
constexpr Rgb CaptionText = 0x000000;
constexpr Rgb Frame = 0x646464;

}  // namespace display::colour
