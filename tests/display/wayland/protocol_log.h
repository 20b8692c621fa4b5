#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace wayland_test {

// Readers of what a client sent and heard, as WAYLAND_DEBUG=client logs it.

// Commits against frame callbacks, over every surface of the client: a commit
// with a frame callback pending is early unless a configure was acked since
// the surface's last commit.
struct Pacing {
    std::size_t frames = 0, early = 0;
    std::size_t last_attach = 0;  // where in the log the latest buffer was attached
    std::string first_early;
};
Pacing pacing(const std::string& log);

// The sizes of every window's shm buffer made, as "WxH"; the pointer's
// shapes, of a few dozen pixels, are left out.
std::set<std::string> buffer_sizes(const std::string& log);

// The size, "WxH", of the buffer last attached to `surface` ("wl_surface@N");
// empty if none was.
std::string attached_size(const std::string& log, const std::string& surface);

// How often `what` occurs.
std::size_t count(const std::string& log, const std::string& what);

// The toplevel, as "xdg_toplevel@N", and its wl_surface, "wl_surface@N",
// of the first window given `title`; empty if there is none.
std::string toplevel_titled(const std::string& log, const std::string& title);
std::string surface_titled(const std::string& log, const std::string& title);

}  // namespace wayland_test
