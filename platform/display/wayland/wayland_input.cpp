/*
 * Turns the seat's keyboard and pointer events into entries of the backend's event queue. The
 * seat's capabilities create and destroy the two devices, and their listeners pass what they use
 * on to the backend. Keymap text is kept as it arrives and compiled on the next keyboard enter,
 * key or modifiers event; key presses go through the resulting xkb state, and a timer repeats them
 * by feeding the same press back into key. Pointer events maintain the focus, the local position
 * and the held buttons, which key events carry too. The cursor's shape is only noted at enter and
 * set afterwards through set_pending_cursor.
 */
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/kit/keysyms.h"
#include "display/kit/latin_layout.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

namespace {

// libwayland keeps the address of a listener, not a copy, so the table must live as long as the
// keyboard does; data is the backend given to wl_keyboard_add_listener.
const wl_keyboard_listener keyboard_listener = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            static_cast<WaylandBackend*>(data)->keymap(format, fd, size);
        },
    .enter = [](void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface,
                wl_array*) { static_cast<WaylandBackend*>(data)->keyboard_enter(serial, surface); },
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
            static_cast<WaylandBackend*>(data)->keyboard_leave(surface);
        },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t key,
           std::uint32_t state) {
            static_cast<WaylandBackend*>(data)->key(serial, time, key, state);
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
            static_cast<WaylandBackend*>(data)->modifiers(depressed, latched, locked, group);
        },
    .repeat_info =
        [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
            static_cast<WaylandBackend*>(data)->repeat_info(rate, delay);
        },
};

// Scrolling gives no events here, yet its empty handlers have to stay: libwayland aborts when an
// event arrives for a null entry.
const wl_pointer_listener pointer_listener = {
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
            static_cast<WaylandBackend*>(data)->pointer_enter(serial, surface, x, y);
        },
    .leave =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
            static_cast<WaylandBackend*>(data)->pointer_leave(surface);
        },
    .motion = [](void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x,
                 wl_fixed_t y) { static_cast<WaylandBackend*>(data)->pointer_motion(time, x, y); },
    .button =
        [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
           std::uint32_t state) {
            static_cast<WaylandBackend*>(data)->pointer_button(serial, time, button, state);
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// Rounds down instead of towards zero, so a point just outside the left or top edge stays outside:
// -0.25 becomes -1, where a plain cast would give 0, a point inside.
Point local_point(wl_fixed_t x, wl_fixed_t y) {
    return {static_cast<int>(std::floor(wl_fixed_to_double(x))),
            static_cast<int>(std::floor(wl_fixed_to_double(y)))};
}

}  // namespace

// The compositor sends the whole set each time, so it is compared with the devices we hold: one
// that appears is created, one that goes is destroyed, and an unchanged one is left alone.
void WaylandBackend::seat_capabilities(std::uint32_t caps) {
    const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !m_keyboard) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &keyboard_listener, this);
    } else if (!keyboard && m_keyboard) {
        wl_keyboard_destroy(m_keyboard);
        m_keyboard = nullptr;
        m_key_focus = 0;
        // The release of a held key can no longer arrive from this keyboard, so its repeat is
        // ended here.
        arm_repeat(false);
    }
    if (pointer && !m_pointer) {
        m_pointer = wl_seat_get_pointer(m_seat);
        wl_pointer_add_listener(m_pointer, &pointer_listener, this);
    } else if (!pointer && m_pointer) {
        // The shape device was made for this pointer and goes before it; the null makes set_cursor
        // ask for a new one when a pointer comes back.
        if (m_cursor_shape) wp_cursor_shape_device_v1_destroy(m_cursor_shape);
        m_cursor_shape = nullptr;
        wl_pointer_destroy(m_pointer);
        m_pointer = nullptr;
        m_pointer_focus = 0;
        // No release will come for buttons held at this moment; left set, they would show in the
        // modifiers of every later event.
        m_buttons = 0;
    }
}

void WaylandBackend::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    // A keymap that cannot be read leaves the one we had, or none: keys then
    // give nothing, which is better than guessing. Reading past the end of
    // the file would be a SIGBUS, not an error.
    struct stat st {};
    // The descriptor is ours once the event arrives, so a refusal closes it as well. Sizes up to
    // 64 MiB are accepted.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > (64u << 20) ||
        fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size) {
        ::close(fd);
        return;
    }
    // The mapping outlives its descriptor, which can therefore be closed at once. The copy below
    // ends at the first zero byte, or at size where there is none.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    // Compiled when the keyboard first comes to us: the compositor sends it
    // while the window is still being made, and it takes milliseconds.
    m_pending_keymap.assign(static_cast<const char*>(map),
                            strnlen(static_cast<const char*>(map), size));
    munmap(map, size);
}

// Costs nothing when no text is waiting, so every user of the xkb state calls it first. The text
// is taken out before compiling, so a keymap that fails is not tried again at each key, and the
// old keymap and state are replaced only once both new ones exist.
void WaylandBackend::compile_keymap() {
    if (m_pending_keymap.empty()) return;
    std::string text = std::move(m_pending_keymap);
    m_pending_keymap.clear();
    if (!m_xkb) m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        m_xkb ? xkb_keymap_new_from_buffer(m_xkb, text.data(), text.size(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
              : nullptr;
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        if (keymap) xkb_keymap_unref(keymap);
        return;
    }
    if (m_xkb_state) xkb_state_unref(m_xkb_state);
    if (m_keymap) xkb_keymap_unref(m_keymap);
    // The two change together: key looks up symbols in the keymap with a layout it got from the
    // state.
    m_keymap = keymap;
    m_xkb_state = state;
}

void WaylandBackend::keyboard_enter(std::uint32_t, wl_surface* surface) {
    // An enter's serial is no input's: a popup cannot grab with it.
    compile_keymap();
    Surface* s = find_wl(surface);
    if (!s) return;
    m_key_focus = s->id;
    // A popup with the grab takes the keyboard from its frame for a while;
    // the frame keeps the focus as far as the window system is concerned.
    if (!is_menu(s->role)) push_simple(EventKind::FocusIn, s->id);
}

// The repeat stops even where the surface is no longer known. The focus is cleared only if it is
// still on this surface, and menus report no FocusOut just as they report no FocusIn.
void WaylandBackend::keyboard_leave(wl_surface* surface) {
    arm_repeat(false);
    Surface* s = find_wl(surface);
    if (s && m_key_focus == s->id) m_key_focus = 0;
    if (s && !is_menu(s->role)) push_simple(EventKind::FocusOut, s->id);
}

// m_buttons already holds modifier bits, so it starts the mask. The effective state covers held,
// latched and locked modifiers; the test is for more than 0 because xkb answers -1 for a name the
// keymap lacks.
unsigned WaylandBackend::current_modifiers() const {
    unsigned m = m_buttons;
    if (m_xkb_state) {
        auto active = [&](const char* name) {
            return xkb_state_mod_name_is_active(m_xkb_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
        };
        if (active(XKB_MOD_NAME_SHIFT)) m |= modifier::Shift;
        if (active(XKB_MOD_NAME_CTRL)) m |= modifier::Control;
        if (active(XKB_MOD_NAME_ALT)) m |= modifier::Alt;
    }
    return m;
}

Event WaylandBackend::input_event(EventKind kind, SurfaceId surface, Point local) {
    Event e;
    e.kind = kind;
    e.surface = surface;
    e.position = local;
    // The screen position is the surface's corner plus the local point: a corner at 100,50 and a
    // local 10,5 give 110,55.
    if (const Surface* s = find(surface))
        e.screen_position = {s->rect.left + local.x, s->rect.top + local.y};
    e.modifiers = current_modifiers();
    return e;
}

void WaylandBackend::key(std::uint32_t serial, std::uint32_t time, std::uint32_t key,
                         std::uint32_t state) {
    m_last_serial = serial;
    compile_keymap();
    if (!m_xkb_state || !m_key_focus) return;
    const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // xkb's key codes are the kernel's plus 8: the A key, 30 in the kernel's numbering, is 38
    // here.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_xkb_state, code);
    const xkb_keysym_t* base_syms = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_xkb_state, code);
    xkb_keysym_t base = XKB_KEY_NoSymbol;
    // Level 0 is the key without Shift in the layout now active: with Shift held on a Latin A key,
    // sym is A and base is a. A key with no symbol there leaves base at NoSymbol.
    if (xkb_keymap_key_get_syms_by_level(m_keymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout,
                                         0, &base_syms) > 0)
        base = base_syms[0];
    Event e = input_event(press ? EventKind::KeyPress : EventKind::KeyRelease, m_key_focus,
                          m_pointer_local);
    // The local point belongs to the surface under the pointer, which need not be the one with the
    // keyboard, as with a menu over its frame; the screen position is worked out again from the
    // pointer's surface.
    if (m_pointer_focus) {
        const Surface* p = find(m_pointer_focus);
        if (p)
            e.screen_position = {p->rect.left + m_pointer_local.x, p->rect.top + m_pointer_local.y};
    }
    e.key = kit::key_code(sym, base);
    // A letter of a non-Latin layout, which has no key code of its own, is
    // the key of its Latin letter: keys are named by their US places.
    char latin = 0;
    if (e.key == 0) {
        kit::KeymapLayouts layouts;
        layouts.layouts = xkb_keymap_num_layouts(m_keymap);
        layouts.min_key = xkb_keymap_min_keycode(m_keymap);
        layouts.max_key = xkb_keymap_max_keycode(m_keymap);
        xkb_keymap* keymap = m_keymap;
        // Gives the unshifted symbol of any key in any layout, or 0 where the key has no such
        // layout or no symbol in it.
        layouts.first_level = [keymap](unsigned layout, unsigned key) -> std::uint32_t {
            const xkb_keysym_t* syms = nullptr;
            if (layout >= xkb_keymap_num_layouts_for_key(keymap, key) ||
                xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms) < 1)
                return 0;
            return syms[0];
        };
        latin = kit::latin_character(layouts, layout == XKB_LAYOUT_INVALID ? 0 : layout, code);
        if (latin) e.key = kit::key_code(xkb_keysym_t(latin), xkb_keysym_t(latin));
    }
    e.keysym = sym;
    e.keycode = code;
    e.time_ms = time;
    e.serial = serial;
    if (press) {
        char text[64] = "";
        // The return value is the length the text needs, which may exceed the buffer, so the copy
        // is capped at the 63 bytes that fit before the terminator. The first byte is compared
        // unsigned, or the lead byte of a UTF-8 sequence could count as negative and be dropped as
        // a control character.
        int n = xkb_state_key_get_utf8(m_xkb_state, code, text, sizeof text);
        // Control characters and Delete are keys, not text.
        if (n > 0 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
            e.text.assign(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
        e.latin = latin;
    }
    if (e.key == 0 && e.text.empty()) return;
    // Set while read_repeat calls in; arming again here would start the initial delay afresh at
    // each repeat.
    if (m_repeating) {
        // The timer goes on as it is.
    } else if (press && xkb_keymap_key_repeats(m_keymap, code)) {
        // The latest repeating key takes over: pressing B while A repeats moves the repeat to B,
        // and releasing A then changes nothing.
        m_repeat_key = key;
        m_repeat_serial = serial;
        arm_repeat(true);
    } else if (!press && key == m_repeat_key) {
        arm_repeat(false);
    }
    push(std::move(e));
}

void WaylandBackend::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                               std::uint32_t group) {
    compile_keymap();
    // The compositor sends one layout number that is already the result, so it goes in as the
    // locked layout with the other two at 0.
    if (m_xkb_state) xkb_state_update_mask(m_xkb_state, depressed, latched, locked, 0, 0, group);
}

// A rate of 0 turns repeating off in arm_repeat. The delay is at least 1 because a first expiry of
// zero would disarm the timer instead of firing at once. A timer already running keeps its old
// values until it is armed again.
void WaylandBackend::repeat_info(std::int32_t rate, std::int32_t delay) {
    m_repeat_rate = std::clamp(rate, 0, 1000);
    m_repeat_delay = std::clamp(delay, 1, 10000);
}

// With a rate of 25 and a delay of 600 the timer first fires after 600 ms and then every 40 ms.
// When switched off, or at rate 0, the zeroed times disarm it.
void WaylandBackend::arm_repeat(bool on) {
    if (m_repeat_timer < 0) return;
    itimerspec t{};
    if (on && m_repeat_rate > 0) {
        t.it_value.tv_sec = m_repeat_delay / 1000;
        t.it_value.tv_nsec = (m_repeat_delay % 1000) * 1'000'000L;
        // Split into seconds and nanoseconds because tv_nsec must stay below a full second: a rate
        // of 1 gives 1 s and 0 ns.
        const long interval_ns = 1'000'000'000L / m_repeat_rate;
        t.it_interval.tv_sec = interval_ns / 1'000'000'000L;
        t.it_interval.tv_nsec = interval_ns % 1'000'000'000L;
    } else {
        m_repeat_key = 0;
    }
    timerfd_settime(m_repeat_timer, 0, &t, nullptr);
}

// The read returns how often the timer fired since the last one; the descriptor does not block, so
// with nothing due it fails and we return. Each repeat is handled as a new press and so follows
// the modifiers held now.
void WaylandBackend::read_repeat() {
    std::uint64_t expired = 0;
    if (read(m_repeat_timer, &expired, sizeof expired) != sizeof expired || expired == 0) return;
    if (!m_repeat_key || !m_key_focus || !m_xkb_state) return;
    // A late wake-up repeats a few times, not a burst of every missed one.
    const std::uint64_t count = std::min<std::uint64_t>(expired, 3);
    const std::uint32_t key = m_repeat_key;
    m_repeating = true;
    for (std::uint64_t i = 0; i < count; ++i) {
        // key may return without queueing anything; the size tells whether the last event is the
        // repeat or an older one that must not be marked.
        const std::size_t before = m_events.size();
        this->key(m_repeat_serial, 0, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        if (m_events.size() > before) m_events.back().repeat = true;
    }
    m_repeating = false;
}

void WaylandBackend::set_cursor(std::uint32_t serial) {
    if (!m_pointer) return;
    // The compositor's own arrow by name, where it takes names: no theme to
    // load, and it stays sharp at any scale.
    if (m_cursor_shape_manager) {
        if (!m_cursor_shape)
            m_cursor_shape =
                wp_cursor_shape_manager_v1_get_pointer(m_cursor_shape_manager, m_pointer);
        wp_cursor_shape_device_v1_set_shape(m_cursor_shape, serial,
                                            WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
        return;
    }
    // A buffer's scale is a whole number, so 1.5 becomes 2 and the default size of 24 is loaded at
    // 48 pixels.
    const int scale = std::max(1, static_cast<int>(std::ceil(m_scale)));
    // The image is kept between calls and loaded again only when there is none or the scale has
    // changed. Either the arrow's buffer or a theme is held, so both are released first.
    if ((!m_cursor_buffer && !m_cursor_theme) || m_cursor_scale != scale) {
        if (m_cursor_buffer) wl_buffer_destroy(m_cursor_buffer);
        m_cursor_buffer = nullptr;
        if (m_cursor_theme) wl_cursor_theme_destroy(m_cursor_theme);
        m_cursor_theme = nullptr;
        int size = 24;
        if (const char* env = std::getenv("XCURSOR_SIZE"))
            size = std::clamp(std::atoi(env), 8, 256);
        // The arrow's one file; the whole theme only where that has none, as
        // the library's own shapes stand in then.
        if (!load_arrow(size * scale))
            m_cursor_theme =
                wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, m_shm);
        m_cursor_scale = scale;
    }
    wl_buffer* buffer = m_cursor_buffer;
    if (!buffer) {
        wl_cursor* cursor =
            m_cursor_theme ? wl_cursor_theme_get_cursor(m_cursor_theme, "left_ptr") : nullptr;
        if (!cursor)
            cursor =
                m_cursor_theme ? wl_cursor_theme_get_cursor(m_cursor_theme, "default") : nullptr;
        if (!cursor || cursor->image_count == 0) {
            wl_pointer_set_cursor(m_pointer, serial, nullptr, 0, 0);  // the compositor's own
            return;
        }
        // Only the first image is used, so an animated cursor stands still. Its buffer belongs to
        // the theme and is therefore not stored in m_cursor_buffer, which we destroy ourselves.
        wl_cursor_image* image = cursor->images[0];
        buffer = wl_cursor_image_get_buffer(image);
        if (!buffer) return;
        m_cursor_width = static_cast<int>(image->width);
        m_cursor_height = static_cast<int>(image->height);
        m_cursor_hot_x = static_cast<int>(image->hotspot_x);
        m_cursor_hot_y = static_cast<int>(image->hotspot_y);
    }
    if (!m_cursor_surface) m_cursor_surface = wl_compositor_create_surface(m_compositor);
    wl_surface_set_buffer_scale(m_cursor_surface, scale);
    wl_surface_attach(m_cursor_surface, buffer, 0, 0);
    // Damage is given in buffer pixels, while the hotspot below is in surface units and so divided
    // by the scale: 8 pixels at scale 2 are 4 units. The scale, buffer and damage take effect
    // together at the commit.
    wl_surface_damage_buffer(m_cursor_surface, 0, 0, m_cursor_width, m_cursor_height);
    wl_surface_commit(m_cursor_surface);
    wl_pointer_set_cursor(m_pointer, serial, m_cursor_surface, m_cursor_hot_x / scale,
                          m_cursor_hot_y / scale);
}

void WaylandBackend::pointer_enter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                                   wl_fixed_t y) {
    Surface* s = find_wl(surface);
    if (!s) return;
    m_pointer_focus = s->id;
    m_pointer_local = local_point(x, y);
    // Loading the theme takes milliseconds: the shape is set once the events
    // waiting now are handled.
    m_cursor_serial = serial;
    // Kept after the pending serial is used up, so that set_scale can ask for the cursor again
    // without a new enter.
    m_pointer_enter_serial = serial;
    push(input_event(EventKind::PointerMotion, s->id, m_pointer_local));
}

// A serial of 0 means no shape is waiting, so calling this repeatedly does no work.
void WaylandBackend::set_pending_cursor() {
    if (!m_cursor_serial) return;
    set_cursor(m_cursor_serial);
    m_cursor_serial = 0;
}

// A shape still waiting is dropped, as its enter is over. A surface no longer known clears the
// focus as well, but a leave for one other than the focused surface does not.
void WaylandBackend::pointer_leave(wl_surface* surface) {
    m_cursor_serial = 0;
    Surface* s = find_wl(surface);
    if (!s || s->id == m_pointer_focus) m_pointer_focus = 0;
}

void WaylandBackend::pointer_motion(std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    if (!m_pointer_focus) return;
    m_pointer_local = local_point(x, y);
    // Only the latest of a run of motions matters.
    if (!m_events.empty() && m_events.back().kind == EventKind::PointerMotion &&
        m_events.back().surface == m_pointer_focus)
        m_events.pop_back();
    Event e = input_event(EventKind::PointerMotion, m_pointer_focus, m_pointer_local);
    e.time_ms = time;
    push(std::move(e));
}

void WaylandBackend::pointer_button(std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                                    std::uint32_t state) {
    // Recorded before the button is looked at, so buttons we do not report still update it.
    m_last_serial = serial;
    Button b = button == BTN_LEFT     ? Button::Left
               : button == BTN_RIGHT  ? Button::Right
               : button == BTN_MIDDLE ? Button::Middle
                                      : Button::None;
    if (b == Button::None || !m_pointer_focus) return;
    const unsigned bit = b == Button::Left    ? modifier::LeftButton
                         : b == Button::Right ? modifier::RightButton
                                              : modifier::MiddleButton;
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Built before m_buttons changes, so the modifiers tell the state before the event, as in X11:
    // a left press does not list the left button, its release does.
    Event e = input_event(press ? EventKind::ButtonPress : EventKind::ButtonRelease,
                          m_pointer_focus, m_pointer_local);
    e.button = b;
    e.time_ms = time;
    e.serial = serial;
    if (press)
        m_buttons |= bit;
    else
        m_buttons &= ~bit;
    push(std::move(e));
}

}  // namespace display::wayland
