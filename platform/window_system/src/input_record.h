#pragma once

#include <cstdint>
#include <string>

#include "display/event.h"
#include "window_system/win_types.h"

namespace window_system {

// One piece of input as the loops see it, from the back end or from outside,
// whether it is taken at once by a menu or queued as a message first.
struct Input {
    enum class Kind {
        Press,
        Release,
        Motion,
        KeyDown,
        KeyUp,
        Request,  // from outside, through the UI model's way in
    };
    enum class Request {
        None,
        OpenMenu,   // target: a bar's drop-down
        Highlight,  // target: an item
        Choose,     // target: an item
        Cancel,
    };
    Kind kind = Kind::Motion;
    display::SurfaceId surface = 0;
    display::Point screen;
    display::Button button = display::Button::None;
    unsigned modifiers = 0;  // display::modifier bits before the input
    unsigned key = 0;
    bool repeat = false;
    std::string text;  // characters a key press produces
    char latin = 0;    // the same key's letter in the keymap's first Latin layout, or 0
    std::uint32_t time_ms = 0;
    std::uint32_t serial = 0;  // the display's number for it, for grabs
    Request request = Request::None;
    HMENU target_menu = nullptr;  // with target_index, the item a request names
    int target_index = -1;

    bool is_button_down() const { return kind == Kind::Press; }
    // The serial a compositor asks of a popup's grab: a press's, or a key's.
    std::uint32_t grab_serial() const {
        return kind == Kind::Press || kind == Kind::KeyDown ? serial : 0;
    }
};

struct QueuedMessage {
    MSG msg{};
    Input input;  // what made an input message
    bool has_input = false;
};

}  // namespace window_system
