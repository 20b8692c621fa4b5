// The definitions name the library's functions, not the pointers.
#define QUORLIN_WAYLAND_CALLS_DEFINED
#include "wayland_calls.h"

#include "display/text/fontconfig_calls.h"

namespace display {

// The lists are expanded here to define the pointers and again below to fill the tables, so a call
// added to a list in the header gets both at once.
QUORLIN_WAYLAND_CLIENT_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_WAYLAND_CURSOR_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_XKBCOMMON_CALLS(QUORLIN_KIT_DEFINE)

namespace {
const kit::Call client_calls[] = {QUORLIN_WAYLAND_CLIENT_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call cursor_calls[] = {QUORLIN_WAYLAND_CURSOR_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call xkbcommon_calls[] = {QUORLIN_XKBCOMMON_CALLS(QUORLIN_KIT_ENTRY)};
}  // namespace

bool wayland::load_libraries(std::string& error) {
    // Set only by a load that succeeds: a failed one is tried afresh at the next call, and after a
    // success later calls return true and leave error alone.
    static bool loaded = false;
    if (loaded) return true;
    const kit::Library set[] = {
        {"libwayland-client.so.0", "libwayland-client0", client_calls},
        {"libwayland-cursor.so.0", "libwayland-cursor0", cursor_calls},
        {"libxkbcommon.so.0", "libxkbcommon0", xkbcommon_calls},
        text::pixman_library,
        text::freetype_library,
        text::fontconfig_library,
    };
    loaded = kit::load("wayland", set, error);
    return loaded;
}

}  // namespace display
