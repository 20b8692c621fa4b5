#include "x11_backend_impl.h"

namespace display::x11 {

Painter* X11Backend::begin_paint(SurfaceId id, const Rect& clip) {
    Surface* s = find(id);
    if (!usable(s) || !make_drawable(*s)) return nullptr;
    if (m_painting) end_paint(m_painting);
    m_painting = id;
    m_paint_clip =
        clip.intersect(Rect::from_size({0, 0}, s->back != None ? s->back_size : s->size));
    m_painter->begin(s->draw, m_paint_clip, m_band);
    return m_painter.get();
}

void X11Backend::end_paint(SurfaceId id) {
    if (m_painting != id) return;
    m_painter->end();
    m_painting = 0;
    Surface* s = find(id);
    // Up once the frame shows something: the launcher's busy cursor ends.
    // Sent after the drawing, so the server has drawn it when anyone hears;
    // a paint before the window is shown draws nothing that stays.
    if (usable(s) && s->role == SurfaceRole::Frame && s->exposed) end_launch();
    if (!usable(s) || m_paint_clip.empty() || s->back == None) return;
    const Rect& c = m_paint_clip;
    XCopyArea(m_display, s->back, s->window, m_gc, c.left, c.top, static_cast<unsigned>(c.width()),
              static_cast<unsigned>(c.height()), c.left, c.top);
    s->painted = true;
}

void X11Backend::flush() {
    if (m_lost) return;
    // A flush that finds the socket full reads the server's events into
    // Xlib's queue while it waits; the window system waits on the socket next,
    // so say they are there.
    XFlush(m_display);
    wake_if_queued();
}

}  // namespace display::x11
