/*
 * Paints rectangles, text and 3D edges onto one XftDraw at a time. begin stores the target, clip
 * and band thickness, and end forgets the target; drawing outside that pair does nothing. Edges
 * are built from filled bands, so they share fill_rect's clipping and its choice between the core
 * protocol and Xft.
 */
#include "x11_painter.h"

#include "display/colours.h"
#include "x11_calls.h"
#include "x11_text.h"

namespace display::x11 {

XftPainter::XftPainter(Display* display, Window root, const Font& font, Colours& colours,
                       bool core_fills)
    : m_display(display), m_font(font), m_colours(colours) {
    if (!core_fills) return;
    XGCValues values{};
    values.graphics_exposures = False;
    m_gc = XCreateGC(display, root, GCGraphicsExposures, &values);
}

XftPainter::~XftPainter() {
    if (m_gc) XFreeGC(m_display, m_gc);
}

void XftPainter::begin(XftDraw* draw, const Rect& clip, int edge) {
    m_draw = draw;
    m_clip = clip;
    m_edge = edge > 0 ? edge : 1;
    // Returning early is enough, because fill_rect and draw_text test the stored target and clip
    // again. It also keeps the unsigned casts below from seeing a negative width or height.
    if (!m_draw || m_clip.empty()) return;
    XRectangle r;
    r.x = static_cast<short>(clip.left);
    r.y = static_cast<short>(clip.top);
    r.width = static_cast<unsigned short>(clip.width());
    r.height = static_cast<unsigned short>(clip.height());
    // Xft and the GC hold separate clips, so each is given the rectangle.
    XftDrawSetClipRectangles(m_draw, 0, 0, &r, 1);
    if (m_gc) XSetClipRectangles(m_display, m_gc, 0, 0, &r, 1, Unsorted);
}

void XftPainter::end() {
    // A null region lifts the clip, so it does not outlast this paint on the same XftDraw.
    if (m_draw) XftDrawSetClip(m_draw, nullptr);
    m_draw = nullptr;
}

void XftPainter::fill_rect(const Rect& rect, Rgb colour) {
    Rect r = rect.intersect(m_clip);
    if (!m_draw || r.empty()) return;
    const XftColor* c = m_colours.get(colour);
    if (!c) return;
    if (m_gc) {
        // The one GC serves all colours, so the foreground is set before each fill.
        XSetForeground(m_display, m_gc, c->pixel);
        XFillRectangle(m_display, XftDrawDrawable(m_draw), m_gc, r.left, r.top,
                       static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
        return;
    }
    XftDrawRect(m_draw, c, r.left, r.top, static_cast<unsigned>(r.width()),
                static_cast<unsigned>(r.height()));
}

void XftPainter::draw_text(Point origin, std::string_view text, Rgb colour) {
    if (!m_draw || m_clip.empty() || text.empty() || !m_font.xft()) return;
    const XftColor* c = m_colours.get(colour);
    if (!c) return;
    std::string valid = to_valid_utf8(text);
    // Xft places text by its baseline while origin is the top left: origin.y 10 with an ascent of
    // 12 draws at 22.
    XftDrawStringUtf8(m_draw, c, m_font.xft(), origin.x, origin.y + m_font.ascent(),
                      reinterpret_cast<const FcChar8*>(valid.data()),
                      static_cast<int>(valid.size()));
}

void XftPainter::frame(const Rect& r, int band, Rgb top_left, Rgb bottom_right) {
    if (r.empty()) return;
    // The bottom and right bands come last, so they own the top-right and bottom-left corners
    // where the two colours meet.
    fill_rect({r.left, r.top, r.right, r.top + band}, top_left);
    fill_rect({r.left, r.top, r.left + band, r.bottom}, top_left);
    fill_rect({r.left, r.bottom - band, r.right, r.bottom}, bottom_right);
    fill_rect({r.right - band, r.top, r.right, r.bottom}, bottom_right);
}

void XftPainter::draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) {
    const Palette& pal = palette();
    const int band = m_edge;
    switch (style) {
        case EdgeStyle::Line:
            frame(rect, band, colour, colour);
            break;
        case EdgeStyle::Raised:
            frame(rect, band, pal.light, pal.dark_shadow);
            // The second ring lies one band further in, so a band of 1 makes an edge 2 pixels
            // thick.
            frame(rect.inset(band, band), band, pal.light, pal.shadow);
            break;
        case EdgeStyle::Sunken:
            frame(rect, band, pal.shadow, pal.light);
            frame(rect.inset(band, band), band, pal.dark_shadow, pal.face);
            break;
    }
}

}  // namespace display::x11
