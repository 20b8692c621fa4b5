/*
 * Expands each list of calls in x11_calls.h twice, into definitions and into a table, and hands
 * the tables to kit::load beside their libraries' names. A call added to a list there needs no
 * edit here. Fontconfig's table comes from the text code instead.
 */
#include "x11_calls.h"

#include "display/text/fontconfig_calls.h"

namespace display {

QUORLIN_XLIB_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_XLIB_XCB_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_XCB_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_XRENDER_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_XFT_CALLS(QUORLIN_KIT_DEFINE)

namespace {
const kit::Call xlib_calls[] = {QUORLIN_XLIB_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call xlib_xcb_calls[] = {QUORLIN_XLIB_XCB_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call xcb_calls[] = {QUORLIN_XCB_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call xrender_calls[] = {QUORLIN_XRENDER_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call xft_calls[] = {QUORLIN_XFT_CALLS(QUORLIN_KIT_ENTRY)};
}  // namespace

bool x11::load_font_library(std::string& error) {
    static bool loaded = false;
    // A failed load leaves the flag false, so the next call tries again; after a success, error is
    // left alone.
    if (!loaded) {
        const kit::Library set[] = {text::fontconfig_library};
        loaded = kit::load("x11", set, error);
    }
    return loaded;
}

// The flag is separate from load_font_library's, so the two can run on different threads without
// sharing it.
bool x11::load_window_libraries(std::string& error) {
    static bool loaded = false;
    if (!loaded) {
        const kit::Library set[] = {
            {"libX11.so.6", "libx11-6", xlib_calls},
            // Xlib's own, with the call that hands out its connection.
            {"libxcb.so.1", "libxcb1", xcb_calls},
            {"libX11-xcb.so.1", "libx11-xcb1", xlib_xcb_calls},
            {"libXft.so.2", "libxft2", xft_calls},
            // Xft's own, loaded with it.
            {"libXrender.so.1", "libxrender1", xrender_calls},
        };
        loaded = kit::load("x11", set, error);
    }
    return loaded;
}

bool x11::load_libraries(std::string& error) {
    // Without the window libraries, fontconfig is not tried.
    return load_window_libraries(error) && load_font_library(error);
}

}  // namespace display
