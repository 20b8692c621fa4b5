#pragma once

// The calls this back end makes into wayland-client, wayland-cursor and
// xkbcommon, found when the back end is opened. Every file of the back end
// takes the libraries from here, before any protocol header: those headers'
// inline requests call wl_proxy_* from the global namespace, so those names
// are made to mean the pointers first (as SDL does). The core protocol's
// interfaces are compiled in from wayland.xml.

#ifdef WAYLAND_CLIENT_PROTOCOL_H
#error "wayland_calls.h comes before every protocol header"
#endif

#include <wayland-client-core.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include "display/kit/library.h"
#include "display/text/pixel_calls.h"

#define QUORLIN_WAYLAND_CLIENT_CALLS(X) \
    X(wl_display_cancel_read)           \
    X(wl_display_connect)               \
    X(wl_display_disconnect)            \
    X(wl_display_dispatch_pending)      \
    X(wl_display_flush)                 \
    X(wl_display_get_error)             \
    X(wl_display_get_fd)                \
    X(wl_display_prepare_read)          \
    X(wl_display_read_events)           \
    X(wl_display_roundtrip)             \
    X(wl_log_set_handler_client)        \
    X(wl_proxy_add_listener)            \
    X(wl_proxy_destroy)                 \
    X(wl_proxy_get_user_data)           \
    X(wl_proxy_get_version)             \
    X(wl_proxy_marshal_flags)           \
    X(wl_proxy_set_user_data)

#define QUORLIN_WAYLAND_CURSOR_CALLS(X) \
    X(wl_cursor_image_get_buffer)       \
    X(wl_cursor_theme_destroy)          \
    X(wl_cursor_theme_get_cursor)       \
    X(wl_cursor_theme_load)

#define QUORLIN_XKBCOMMON_CALLS(X)      \
    X(xkb_context_new)                  \
    X(xkb_context_unref)                \
    X(xkb_keymap_key_get_syms_by_level) \
    X(xkb_keymap_key_repeats)           \
    X(xkb_keymap_max_keycode)           \
    X(xkb_keymap_min_keycode)           \
    X(xkb_keymap_new_from_buffer)       \
    X(xkb_keymap_num_layouts)           \
    X(xkb_keymap_num_layouts_for_key)   \
    X(xkb_keymap_unref)                 \
    X(xkb_state_key_get_layout)         \
    X(xkb_state_key_get_one_sym)        \
    X(xkb_state_key_get_utf8)           \
    X(xkb_state_mod_name_is_active)     \
    X(xkb_state_new)                    \
    X(xkb_state_unref)                  \
    X(xkb_state_update_mask)

namespace display {
QUORLIN_WAYLAND_CLIENT_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_WAYLAND_CURSOR_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_XKBCOMMON_CALLS(QUORLIN_KIT_DECLARE)
namespace wayland {
// The libraries, once for the process; open_wayland_backend loads them.
bool load_libraries(std::string& error);
}  // namespace wayland
}  // namespace display

#ifndef QUORLIN_WAYLAND_CALLS_DEFINED
#define wl_proxy_add_listener (*::display::wl_proxy_add_listener)
#define wl_proxy_destroy (*::display::wl_proxy_destroy)
#define wl_proxy_get_user_data (*::display::wl_proxy_get_user_data)
#define wl_proxy_get_version (*::display::wl_proxy_get_version)
#define wl_proxy_marshal_flags (*::display::wl_proxy_marshal_flags)
#define wl_proxy_set_user_data (*::display::wl_proxy_set_user_data)
#endif

#include <wayland-client-protocol.h>
