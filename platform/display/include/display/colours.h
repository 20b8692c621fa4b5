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
constexpr Rgb Highlight = 0x0066CC;
constexpr Rgb HighlightText = 0xFFFFFF;
constexpr Rgb Shadow = 0xA0A0A0;
constexpr Rgb DarkShadow = 0x696969;
constexpr Rgb Light = 0xFFFFFF;
constexpr Rgb ActiveCaption = 0x99B4D1;
constexpr Rgb InactiveCaption = 0xBFCDDB;
constexpr Rgb CaptionText = 0x000000;
constexpr Rgb Frame = 0x646464;

}  // namespace display::colour

namespace display {

// Every colour the system's own parts are painted with, one scheme's worth.
struct Palette {
    Rgb window = colour::Window;
    Rgb window_text = colour::WindowText;
    Rgb face = colour::Face;
    Rgb face_text = colour::FaceText;
    Rgb gray_text = colour::GrayText;
    Rgb highlight = colour::Highlight;
    Rgb highlight_text = colour::HighlightText;
    Rgb shadow = colour::Shadow;
    Rgb dark_shadow = colour::DarkShadow;
    Rgb light = colour::Light;
    Rgb active_caption = colour::ActiveCaption;
    Rgb inactive_caption = colour::InactiveCaption;
    Rgb caption_text = colour::CaptionText;
    Rgb frame = colour::Frame;

    bool operator==(const Palette&) const = default;
};

// The palette in force: the window system chooses it, back ends draw their
// bevels and first backgrounds with it. The light one until told otherwise.
const Palette& palette();
void set_palette(const Palette& palette);

}  // namespace display
