/*
 * Gives windows something to paint through and tracks what is due for repainting. InvalidateRect
 * and RedrawWindow record what is due, UpdateWindow sends WM_PAINT for it, and BeginPaint takes
 * the record, clears it and opens a DC that FillRect draws through until EndPaint closes it. The
 * record and the clip are kept in surface coordinates while callers speak in client coordinates,
 * so the functions shift by the client corner from layout_non_client.
 */
#include "painting.h"

#include <map>

#include "display/backend.h"
#include "non_client.h"
#include "rects.h"
#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "window_internals.h"
#include "window_objects.h"

namespace window_system {

namespace {

// An HDC is only a key into this map, never a pointer. The map is part of the per-display state,
// so starting that over forgets every open DC.
std::map<UINT_PTR, PaintDc>& dcs() {
    return state().paint_dcs;
}

}  // namespace

// The clip is in surface coordinates. Ids count up from 1, so a DC that was made is never null.
HDC make_paint_dc(Window& w, const RECT& clip) {
    if (!backend() || !w.surface) return nullptr;
    display::Painter* p = backend()->begin_paint(w.surface, to_display(clip));
    if (!p) return nullptr;
    NonClientLayout l = layout_non_client(w);
    UINT_PTR id = state().next_paint_dc++;
    dcs()[id] = PaintDc{w.handle, p, {l.client.left, l.client.top}, clip};
    return reinterpret_cast<HDC>(id);
}

// The window may have been destroyed while it was painting; then there is no surface to end, but
// the entry still has to go.
void release_paint_dc(HDC dc) {
    auto it = dcs().find(reinterpret_cast<UINT_PTR>(dc));
    if (it == dcs().end()) return;
    if (Window* w = find_window(it->second.hwnd); w && backend()) backend()->end_paint(w->surface);
    dcs().erase(it);
}

// *client_origin is left unwritten for an unknown DC, so test the returned pointer first.
display::Painter* paint_dc_painter(HDC dc, POINT* client_origin) {
    auto it = dcs().find(reinterpret_cast<UINT_PTR>(dc));
    if (it == dcs().end()) return nullptr;
    if (client_origin) *client_origin = it->second.origin;
    return it->second.painter;
}

// Without a back end or surface the request stays pending. Otherwise the flag is cleared before
// drawing, so a second call does nothing until the frame is due again.
void paint_frame_now(Window& w) {
    if (!w.frame_pending || !backend() || !w.surface) return;
    w.frame_pending = false;
    NonClientLayout l = layout_non_client(w);
    display::Painter* p = backend()->begin_paint(w.surface, to_display(l.window));
    if (!p) return;
    paint_non_client(w, *p);
    backend()->end_paint(w.surface);
}

}  // namespace window_system

using namespace window_system;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = find_window(hwnd);
    if (!w || !ps) {
        set_error(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *ps = {};
    if (w->frame_pending) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    // The WM_NCPAINT handler may have destroyed the window, so the old pointer can't be used after
    // the send.
    if (!(w = find_window(hwnd))) return nullptr;
    NonClientLayout l = layout_non_client(*w);
    RECT clip = w->invalid;
    clip.left = std::max(clip.left, l.client.left);
    clip.top = std::max(clip.top, l.client.top);
    clip.right = std::min(clip.right, l.client.right);
    clip.bottom = std::min(clip.bottom, l.client.bottom);
    // Nothing due inside the client area: an empty rect at its corner makes rcPaint come out as
    // 0,0,0,0.
    if (rect_empty(clip)) clip = {l.client.left, l.client.top, l.client.left, l.client.top};
    // The record is cleared before the application draws, so whatever it invalidates while
    // painting stays due for the next WM_PAINT.
    bool erase = w->erase_pending;
    w->invalid = {};
    w->erase_pending = false;
    w->painting = true;
    ++w->paint_count;
    HDC dc = make_paint_dc(*w, clip);
    ps->hdc = dc;
    ps->rcPaint = {clip.left - l.client.left, clip.top - l.client.top, clip.right - l.client.left,
                   clip.bottom - l.client.top};
    ps->fErase = TRUE;
    // A nonzero answer to WM_ERASEBKGND means the background is done, which turns fErase off. w is
    // not touched after this send, since the handler may destroy the window.
    if (erase && dc && !rect_empty(clip))
        ps->fErase =
            SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

// The DC comes from ps alone, so it is released even if the window is already gone.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    release_paint_dc(ps->hdc);
    if (Window* w = find_window(hwnd)) w->painting = false;
    if (backend()) backend()->flush();
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto it = dcs().find(reinterpret_cast<UINT_PTR>(dc));
    display::Rgb colour;
    if (it == dcs().end() || !rect || !brush_colour(brush, colour)) {
        set_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PaintDc& d = it->second;
    // With the client corner at (4, 23), a rect of 0,0,10,10 lands on 4,23,14,33 and is then cut
    // to the DC's clip.
    display::Rect r{rect->left + d.origin.x, rect->top + d.origin.y, rect->right + d.origin.x,
                    rect->bottom + d.origin.y};
    d.painter->fill_rect(r.intersect(to_display(d.clip)), colour);
    return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    NonClientLayout l = layout_non_client(*w);
    // A null rect means the whole client area. Others are shifted and cut to it: with the client
    // spanning 4 to 104, a rect from -5 to 200 becomes -1 to 204, then 4 to 104.
    RECT r = l.client;
    if (rect) {
        r = {rect->left + l.client.left, rect->top + l.client.top, rect->right + l.client.left,
             rect->bottom + l.client.top};
        r.left = std::max(r.left, l.client.left);
        r.top = std::max(r.top, l.client.top);
        r.right = std::min(r.right, l.client.right);
        r.bottom = std::min(r.bottom, l.client.bottom);
    }
    invalidate_window(*w, &r, erase != FALSE, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // frame_pending is left alone, so a frame still due can bring a WM_PAINT from UpdateWindow.
    w->invalid = {};
    w->erase_pending = false;
    return TRUE;
}

// Only looks: the record stays as it is. It is not cut to the client area, so a region reaching
// over the frame gives negative coordinates.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    NonClientLayout l = layout_non_client(*w);
    RECT r = w->invalid;
    if (rect)
        *rect = rect_empty(r) ? RECT{}
                              : RECT{r.left - l.client.left, r.top - l.client.top,
                                     r.right - l.client.left, r.bottom - l.client.top};
    return !rect_empty(r);
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
    // Only marks the frame; BeginPaint sends WM_NCPAINT for it later.
    if (flags & RDW_FRAME) w->frame_pending = true;
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent rather than posted, so the handler has run by the time this returns. A frame due on its
    // own is enough.
    if ((w->style & WS_VISIBLE) && (!rect_empty(w->invalid) || w->frame_pending))
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
