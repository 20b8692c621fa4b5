#include "display/backend_select.h"

#include <cstdlib>
#include <string_view>

#include "display/headless/headless_backend.h"
#ifdef QUORLIN_HAVE_X11
#include "display/x11/x11_backend.h"
#endif
#ifdef QUORLIN_HAVE_TERMINAL
#include "display/terminal/terminal_backend.h"
#endif
#ifdef QUORLIN_HAVE_WAYLAND
#include "display/wayland/wayland_backend.h"
#endif

namespace display {

std::unique_ptr<Backend> open_display(std::string& error) {
    const char* forced = std::getenv(backend_variable);
    std::string_view choice = forced ? forced : "";
    if (choice == "headless") return std::make_unique<headless::HeadlessBackend>();
#ifdef QUORLIN_HAVE_X11
    if (choice == "x11") return x11::open_x11_backend(error);
#endif
#ifdef QUORLIN_HAVE_TERMINAL
    if (choice == "terminal") return terminal::open_terminal_backend(error);
#endif
#ifdef QUORLIN_HAVE_WAYLAND
    if (choice == "wayland") return wayland::open_wayland_backend(error);
#endif
    if (!choice.empty() && choice != "x11" && choice != "terminal" && choice != "wayland") {
        error = std::string("unknown display back end '") + forced + "' in " + backend_variable +
                " (use wayland, x11, terminal or headless)";
        return nullptr;
    }
#ifdef QUORLIN_HAVE_WAYLAND
    // As desktop toolkits do: the compositor first when one is named.
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); choice.empty() && w && *w) {
        std::string wayland_error;
        if (auto backend = wayland::open_wayland_backend(wayland_error)) return backend;
    }
#endif
    std::string x11_error;
#ifdef QUORLIN_HAVE_X11
    if (auto backend = x11::open_x11_backend(x11_error)) return backend;
#endif
#ifdef QUORLIN_HAVE_TERMINAL
    std::string terminal_error;
    if (auto backend = terminal::open_terminal_backend(terminal_error)) return backend;
#endif
    if (!choice.empty()) {
        error = "the " + std::string(choice) + " display back end is not built in";
        return nullptr;
    }
#if !defined(QUORLIN_HAVE_X11) && !defined(QUORLIN_HAVE_TERMINAL)
    error = "no display back end is built yet";
#else
    error = "neither a display nor a terminal is available";
    if (!x11_error.empty()) error += " (" + x11_error + ")";
#endif
    return nullptr;
}

int pending_termination_signal() {
#ifdef QUORLIN_HAVE_TERMINAL
    return terminal::pending_termination_signal();
#else
    return 0;
#endif
}

}  // namespace display
