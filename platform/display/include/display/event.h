#pragma once

#include <cstdint>
#include <string>

#include "display/geometry.h"
#include "display/surface.h"

namespace display {

enum class EventKind {
    ButtonPress,
    ButtonRelease,
    PointerMotion,
    KeyPress,
    KeyRelease,
    CloseRequest,  // the desktop asks the surface to close (close box, WM_DELETE_WINDOW)
    Expose,        // rect needs repainting
    Configure,     // rect is the surface's new geometry in screen coordinates
    FocusIn,
    FocusOut,
    ScreenChanged,  // metrics() has new values (terminal resize)
    SessionEnd,     // the session is ending; the process ends after it is handled
    Repaint,        // everything needs repainting (terminal resumed)
    DisplayLost,    // the connection is gone; text says why
    SurfaceGone,    // another client destroyed the surface's window
    StateChanged,   // the desktop gave the surface show_state (granted or not what was asked)
};

enum class Button { None = 0, Left = 1, Middle = 2, Right = 3 };

// Modifier and button state bits.
namespace modifier {
constexpr unsigned Shift = 1u << 0;
constexpr unsigned Control = 1u << 1;
constexpr unsigned Alt = 1u << 2;
constexpr unsigned LeftButton = 1u << 8;
constexpr unsigned MiddleButton = 1u << 9;
constexpr unsigned RightButton = 1u << 10;
}  // namespace modifier

struct Event {
    EventKind kind = EventKind::Expose;
    SurfaceId surface = 0;
    Point position;         // surface-relative
    Point screen_position;  // screen coordinates
    Button button = Button::None;
    unsigned modifiers = 0;     // state before this event
    unsigned key = 0;           // display::key code
    std::uint32_t keysym = 0;   // the display's keysym for a key, where it has keysyms
    std::uint32_t keycode = 0;  // the display's code for the physical key (X keycode)
    bool repeat = false;        // an auto-repeated key press
    std::string text;           // characters a key press produces (ASCII/UTF-8)
    char latin = 0;             // the key's character in the first Latin layout, where
                                // the active one gives none (kit/latin_layout.h)
    Rect rect;
    std::uint32_t time_ms = 0;
    std::uint32_t serial = 0;  // the display's own number for this input, where it has one
    ShowState show_state = ShowState::Normal;  // StateChanged
    // FocusOut: the desktop has given the activation to no window of ours,
    // not only the keyboard to one of our popups.
    bool deactivated = false;
};

}  // namespace display
