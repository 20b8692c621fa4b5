#pragma once

#include "window_system/win_types.h"

namespace display {
class Painter;
}

// The DCs BeginPaint hands out and the frame's own painting.
namespace window_system {

struct Window;

HDC make_paint_dc(Window& w, const RECT& client_clip);
void release_paint_dc(HDC dc);
// Paints the frame, caption and menu bar now if they are due.
void paint_frame_now(Window& w);
// The painter behind a DC from BeginPaint and where its client area starts on
// the surface, for the system's own windows; null for an unknown DC.
display::Painter* paint_dc_painter(HDC dc, POINT* client_origin);

}  // namespace window_system
