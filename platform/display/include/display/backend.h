#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/event.h"
#include "display/geometry.h"
#include "display/metrics.h"
#include "display/painter.h"
#include "display/popup_placement.h"
#include "display/surface.h"

namespace display {

// One display connection: a headless screen, an X server or a terminal. The
// window system is its only user and calls it from one thread.
class Backend {
  public:
    virtual ~Backend() = default;

    virtual std::string_view name() const = 0;
    virtual const Metrics& metrics() const = 0;
    virtual Size measure_text(std::string_view text) const = 0;
    // The monitors, at least one; empty work areas mean the whole monitor.
    // A back end that cannot know the screen (Wayland) gives one that stands
    // for the output the frame is on.
    virtual std::vector<Monitor> monitors() const {
        Rect screen = Rect::from_size({0, 0}, metrics().screen);
        return {Monitor{screen, screen, true}};
    }

    // Returns 0 when the surface cannot be made.
    virtual SurfaceId create_surface(const SurfaceParams& params) = 0;
    virtual void destroy_surface(SurfaceId surface) = 0;
    // Where a surface is, screen coordinates: for a menu made with a placement,
    // where the back end put it. A compositor that moves it later says so with
    // a Configure event.
    virtual Rect surface_rect(SurfaceId surface) const = 0;
    virtual void set_title(SurfaceId surface, std::string_view title) = 0;
    // rect in screen coordinates.
    virtual void set_geometry(SurfaceId surface, const Rect& rect) = 0;
    virtual void set_show_state(SurfaceId surface, ShowState state, bool activate) = 0;
    virtual void raise(SurfaceId surface) = 0;
    virtual void set_focus(SurfaceId surface) = 0;
    // Where the text cursor rests (the highlighted item or button), for
    // back ends that show one; nullopt hides it.
    virtual void set_cursor_hint(SurfaceId surface, std::optional<Point> where) = 0;

    // Pointer and keyboard go to this surface's owner chain until released, also
    // when the pointer is outside our surfaces. Returns false when refused.
    virtual bool grab_input(SurfaceId surface) = 0;
    virtual void release_input() = 0;
    // Where the desktop moves and resizes windows itself on request (Wayland's
    // xdg_toplevel.move and resize), started by the press with this serial.
    // False when the back end leaves it to the window system or refuses.
    enum class Edge { Top = 1, Bottom = 2, Left = 4, Right = 8 };
    virtual bool begin_move(SurfaceId, std::uint32_t /*serial*/) { return false; }
    virtual bool begin_resize(SurfaceId, unsigned /*edges*/, std::uint32_t /*serial*/) {
        return false;
    }

    // Painting: the painter stays valid until end_paint. clip in surface coordinates.
    virtual Painter* begin_paint(SurfaceId surface, const Rect& clip) = 0;
    virtual void end_paint(SurfaceId surface) = 0;
    virtual void flush() = 0;

    // The desktop's own word on a dark appearance (an X settings manager's
    // theme), nullopt where it says nothing. A change comes as ScreenChanged.
    virtual std::optional<bool> desktop_prefers_dark() const { return std::nullopt; }
    // Where the desktop left the accessibility bus's address on the display
    // (X11: the root window's AT_SPI_BUS), empty where it left none. At most
    // one round trip; may be asked from inside the window system's wait.
    virtual std::string accessibility_bus_address() { return {}; }

    // What the back end waits for: a descriptor with its poll(2) bits, a
    // deadline on CLOCK_MONOTONIC in microseconds (0: at once), or both. The
    // wait fills in revents.
    struct WaitItem {
        int fd = -1;
        short events = 0;
        std::optional<std::uint64_t> deadline_us;
        short revents = 0;
    };
    // Asked right before the window system's one wait, after before_wait;
    // items are appended. The back end's events may be waiting once one of
    // them is ready or due.
    virtual void wait_items(std::vector<WaitItem>& items) = 0;
    // The items of the last wait_items, as the wait left them; what they
    // bring is then taken with next_event.
    virtual void dispatch(std::span<const WaitItem> /*items*/) {}
    // Takes one event without blocking; false when none is waiting.
    virtual bool next_event(Event& event) = 0;
    // Called right before the window system waits with nothing to do.
    virtual void before_wait() {}
    // The process ends once the back end is destroyed next: what it must give
    // back it gives now, the server's part included; its own records need not
    // be freed piece by piece.
    virtual void leave_for_exit() {}
};

// One wait on the back end alone, as the window system waits on it with
// nothing else to watch: before_wait, its items, at most timeout_ms (-1: no
// bound), dispatch. False when nothing became ready.
bool wait_for_events(Backend& backend, int timeout_ms);

}  // namespace display
