#pragma once

#include <optional>

#include "display/colours.h"
#include "window_system/appearance.h"
#include "window_system/win_types.h"

namespace window_system {

display::Rgb system_colour(int index);
// A brush made from COLOR_* + 1, as class backgrounds give them.
bool brush_colour(HBRUSH brush, display::Rgb& colour);

// A scheme's colours; the accent becomes the highlight, with black or white
// text on it, where that text reads as well as the scheme asks.
display::Palette scheme_palette(ColourScheme scheme, std::optional<display::Rgb> accent);
// The WCAG contrast ratio of two colours, 1 to 21.
double contrast_ratio(display::Rgb a, display::Rgb b);
// What the scheme asks of text on its ground: 7 where contrast is high, 4.5 elsewhere.
double required_contrast(ColourScheme scheme);

// The display's own word is asked again (a new display, its settings changed);
// top-level windows hear of a new scheme and everything is repainted.
void appearance_changed();

struct WindowClass;
const WindowClass* find_class(LPCSTR name);
bool is_application_icon(HICON icon);

}  // namespace window_system
