// The floor for the Wayland back end: a raw wayland-client + shm + pixman +
// FreeType program of the application's look (a 960x768 window with a menu
// bar strip reading "File" and "Help" over a white client area in a sunken
// edge, and a context menu with "New" and "Exit" on a right press). No
// layers, no cache, no generality: the least a client of this look can do.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <linux/input-event-codes.h>
#include <pixman.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The globals down to decorations are filled by registry_listener during main's round trip and
// stay null if the compositor does not offer them.
wl_compositor* compositor;
wl_shm* shm;
xdg_wm_base* wm_base;
wl_seat* seat;
zxdg_decoration_manager_v1* decorations;
FT_Face face;
// Whole pixels from the top of a line to its baseline; text adds it to y.
int ascent;
bool running = true;

// One type for both windows lets surface_listener serve either. Width and height must be set
// before the first commit, since make_buffer sizes the memory from them when the configure
// arrives.
struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_popup* popup = nullptr;
    int width = 0, height = 0;
    wl_buffer* buffer = nullptr;
    pixman_image_t* image = nullptr;
    // Set by the first configure, so the buffer is made and painted once in a window's life.
    bool configured = false;
} frame, menu;

void fill(pixman_image_t* image, int x, int y, int w, int h, unsigned rgb) {
    // Multiplying by 0x101 widens 8 bits to pixman's 16 with full range kept: 0xF0 becomes 0xF0F0
    // and 0xFF becomes 0xFFFF.
    pixman_color_t c{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 0x101),
                     static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                     static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0xFFFF};
    pixman_box32_t box{x, y, x + w, y + h};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &c, 1, &box);
}

// Here x and y are the top left of the line, not the baseline. Each byte is taken as one
// character, and one that fails to load is skipped without moving x.
void text(pixman_image_t* image, int x, int y, const char* s) {
    pixman_color_t black{0, 0, 0, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&black);
    for (; *s; ++s) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*s),
                         FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            continue;
        FT_Bitmap& b = face->glyph->bitmap;
        // A space has an empty bitmap: nothing is drawn, but the advance below still applies.
        if (b.width && b.rows) {
            pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, static_cast<int>(b.width),
                                                            static_cast<int>(b.rows), nullptr, 0);
            auto* dst = reinterpret_cast<unsigned char*>(pixman_image_get_data(mask));
            // Copied row by row because the strides can differ: pixman rounds up to 4 bytes, so a
            // glyph 5 pixels wide has a mask stride of 8.
            for (unsigned r = 0; r < b.rows; ++r)
                std::memcpy(dst + r * pixman_image_get_stride(mask), b.buffer + r * b.pitch,
                            b.width);
            // The black source is laid on through the glyph's coverage, which gives smooth edges.
            // bitmap_top counts upward from the baseline: with an ascent of 12 and a top of 9, the
            // glyph starts 3 rows below y.
            pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, image, 0, 0, 0, 0,
                                     x + face->glyph->bitmap_left,
                                     y + ascent - face->glyph->bitmap_top,
                                     static_cast<int>(b.width), static_cast<int>(b.rows));
            pixman_image_unref(mask);
        }
        // The advance is in 64ths of a pixel: 448 moves x by 7.
        x += static_cast<int>(face->glyph->advance.x >> 6);
    }
    pixman_image_unref(solid);
}

// Draws a one-pixel border. The bottom and right sides come last, so the top right and bottom left
// corners take the br colour.
void edge(pixman_image_t* image, int x, int y, int w, int h, unsigned tl, unsigned br) {
    fill(image, x, y, w, 1, tl);
    fill(image, x, y, 1, h, tl);
    fill(image, x, y + h - 1, w, 1, br);
    fill(image, x + w - 1, y, 1, h, br);
}

bool make_buffer(Window& w) {
    // Four bytes a pixel: the 960x768 frame has a stride of 3840 and a size of 2949120.
    const int stride = w.width * 4, size = stride * w.height;
    int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return false;
    void* data =
        mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    w.buffer =
        wl_shm_pool_create_buffer(pool, 0, w.width, w.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlives the descriptor, so both
    // can go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    // Wraps the shared memory itself, so painting writes straight into what the compositor reads
    // and needs no copy. Both formats are 32-bit with an unused top byte.
    w.image = pixman_image_create_bits(PIXMAN_x8r8g8b8, w.width, w.height,
                                       static_cast<uint32_t*>(data), stride);
    return true;
}

// Fills come before the text and edges that lie on them. The client area starts at row 21 and is
// 747 rows high; its two edges are nested, the inner one inset by a pixel on each side and so 2
// smaller both ways.
void paint_frame() {
    pixman_image_t* i = frame.image;
    const int bar = 21;
    fill(i, 0, 0, frame.width, bar, 0xF0F0F0);
    text(i, 9, 3, "File");
    text(i, 48, 3, "Help");
    fill(i, 0, bar, frame.width, frame.height - bar, 0xFFFFFF);
    edge(i, 0, bar, frame.width, frame.height - bar, 0xA0A0A0, 0xFFFFFF);
    edge(i, 1, bar + 1, frame.width - 2, frame.height - bar - 2, 0x696969, 0xF0F0F0);
}

// Light above and left with dark below and right makes the menu look raised, the reverse of the
// frame's sunken client area.
void paint_menu() {
    pixman_image_t* i = menu.image;
    fill(i, 0, 0, menu.width, menu.height, 0xF0F0F0);
    edge(i, 0, 0, menu.width, menu.height, 0xFFFFFF, 0x696969);
    edge(i, 1, 1, menu.width - 2, menu.height - 2, 0xFFFFFF, 0xA0A0A0);
    text(i, 24, 5, "New");
    text(i, 24, 27, "Exit");
}

// Attach and damage are only pending until the commit, which applies them together. The image must
// be fully painted by then. Damage in buffer coordinates needs surface version 4, the version the
// compositor is bound at.
void show(Window& w) {
    wl_surface_attach(w.surface, w.buffer, 0, 0);
    wl_surface_damage_buffer(w.surface, 0, 0, w.width, w.height);
    wl_surface_commit(w.surface);
}

// The data pointer tells which of the two windows is being configured. Buffers are made here, not
// where the surfaces are created, because xdg-shell forbids attaching one before the first
// configure has been acknowledged.
const xdg_surface_listener surface_listener = {
    .configure =
        [](void* data, xdg_surface* x, uint32_t serial) {
            auto* w = static_cast<Window*>(data);
            xdg_surface_ack_configure(x, serial);
            // Later configures are acknowledged and otherwise ignored; the picture never changes.
            if (w->configured) return;
            w->configured = true;
            if (!make_buffer(*w)) return;
            if (w == &frame)
                paint_frame();
            else
                paint_menu();
            show(*w);
        },
};

// Sizes the compositor proposes are ignored, so the frame keeps the size set in main. Unused
// events still get empty functions, since libwayland aborts when an event meets a null handler.
const xdg_toplevel_listener toplevel_listener = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) { running = false; },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

void close_menu() {
    // With no menu open this does nothing, so open_menu can call it without checking.
    if (!menu.surface) return;
    // The protocol wants the popup destroyed before its xdg_surface, and that before the
    // wl_surface.
    xdg_popup_destroy(menu.popup);
    xdg_surface_destroy(menu.xdg);
    wl_surface_destroy(menu.surface);
    // Buffer and image are still null if the menu closes before its first configure.
    if (menu.buffer) wl_buffer_destroy(menu.buffer);
    if (menu.image) pixman_image_unref(menu.image);
    // Also clears configured; otherwise the next menu would return early from surface_listener and
    // never be painted.
    menu = Window{};
}

// popup_done is how the compositor dismisses the menu, for instance on a press outside the
// client's windows while the grab holds.
const xdg_popup_listener popup_listener = {
    .configure = [](void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {},
    .popup_done = [](void*, xdg_popup*) { close_menu(); },
    .repositioned = [](void*, xdg_popup*, uint32_t) {},
};

// Kept from enter and motion because button events carry no position.
wl_fixed_t pointer_x, pointer_y;

// The serial must be that of the press, as the compositor checks it before granting the grab.
void open_menu(uint32_t serial) {
    close_menu();
    menu.width = 124;
    menu.height = 50;
    menu.surface = wl_compositor_create_surface(compositor);
    menu.xdg = xdg_wm_base_get_xdg_surface(wm_base, menu.surface);
    xdg_surface_add_listener(menu.xdg, &surface_listener, &menu);
    xdg_positioner* p = xdg_wm_base_create_positioner(wm_base);
    xdg_positioner_set_size(p, menu.width, menu.height);
    // A one-pixel anchor at the pointer, with gravity to the bottom right, puts the menu's corner
    // there: at (300, 200) it covers columns 300 to 423 and rows 200 to 249, unless the compositor
    // adjusts it.
    xdg_positioner_set_anchor_rect(p, wl_fixed_to_int(pointer_x), wl_fixed_to_int(pointer_y), 1, 1);
    xdg_positioner_set_anchor(p, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(p, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(p, 15);
    menu.popup = xdg_surface_get_popup(menu.xdg, frame.xdg, p);
    xdg_positioner_destroy(p);
    xdg_popup_add_listener(menu.popup, &popup_listener, nullptr);
    // The grab has to be asked for before the popup is mapped, so it precedes the commit.
    xdg_popup_grab(menu.popup, seat, serial);
    // No buffer is attached yet; this commit asks for the first configure, which then paints and
    // shows the menu.
    wl_surface_commit(menu.surface);
}

const wl_pointer_listener pointer_listener = {
    .enter = [](void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x,
                wl_fixed_t y) { pointer_x = x, pointer_y = y; },
    .leave = [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    .motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t x,
                 wl_fixed_t y) { pointer_x = x, pointer_y = y; },
    .button =
        [](void*, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
            // Releases arrive through this handler too; without the state test the menu would be
            // opened again on letting go.
            if (button == BTN_RIGHT && state == WL_POINTER_BUTTON_STATE_PRESSED) open_menu(serial);
        },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const wl_seat_listener seat_listener = {
    .capabilities =
        [](void*, wl_seat* s, uint32_t caps) {
            // Capabilities can be announced more than once; the static keeps it to one pointer and
            // one listener.
            static wl_pointer* pointer;
            if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
                pointer = wl_seat_get_pointer(s);
                wl_pointer_add_listener(pointer, &pointer_listener, nullptr);
            }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener wm_base_listener = {
    .ping = [](void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); },
};

const wl_registry_listener registry_listener = {
    .global =
        [](void*, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
            auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
            if (is(wl_compositor_interface))
                compositor = static_cast<wl_compositor*>(
                    wl_registry_bind(r, name, &wl_compositor_interface, 4));
            else if (is(wl_shm_interface))
                shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
            else if (is(xdg_wm_base_interface)) {
                wm_base =
                    static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
                xdg_wm_base_add_listener(wm_base, &wm_base_listener, nullptr);
            } else if (is(wl_seat_interface)) {
                seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
                wl_seat_add_listener(seat, &seat_listener, nullptr);
            } else if (is(zxdg_decoration_manager_v1_interface))
                decorations = static_cast<zxdg_decoration_manager_v1*>(
                    wl_registry_bind(r, name, &zxdg_decoration_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "floor: no Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, nullptr);
    // Returns once the server has handled the registry request, so the globals have been announced
    // and the null checks below mean something.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base) return 1;

    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:size=9:dpi=96"));
    // Both substitutions must run before FcFontMatch, which expects a pattern completed with the
    // configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FT_Library ft;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        FT_Init_FreeType(&ft) || FT_New_Face(ft, reinterpret_cast<char*>(file), 0, &face))
        return 1;
    // 12 points at 72 dpi are 12 pixels, the same as the pattern's 9 points at 96 dpi.
    FT_Set_Char_Size(face, 0, 12 * 64, 72, 72);
    // Rounds up from 64ths: 717 (about 11.2 pixels) gives 12, while an exact 704 stays 11.
    ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);

    frame.width = 960;
    frame.height = 768;
    frame.surface = wl_compositor_create_surface(compositor);
    frame.xdg = xdg_wm_base_get_xdg_surface(wm_base, frame.surface);
    xdg_surface_add_listener(frame.xdg, &surface_listener, &frame);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(frame.xdg);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(toplevel, "Quorlin Floor");
    xdg_toplevel_set_app_id(toplevel, "wayland_floor");
    if (decorations)
        zxdg_toplevel_decoration_v1_set_mode(
            zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, toplevel),
            ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    // As with the menu, an empty commit starts the exchange; the frame is painted when its
    // configure arrives.
    wl_surface_commit(frame.surface);
    // Each dispatch sends queued requests, waits for events and runs the listeners, where all
    // painting and menu work happens. It turns negative when the connection fails, which ends the
    // loop like a close does.
    while (running && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
