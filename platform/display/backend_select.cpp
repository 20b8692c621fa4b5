/*
 * Chooses the display back end the program opens. A table lists the back ends in order of
 * preference, each with a probe that looks at the surroundings and a function that opens it, null
 * where it is not built in. A name in the environment variable settles the choice with no
 * fallback; otherwise open_display() goes down the automatic entries and returns the first that
 * passes its probe and opens. What failed on the way becomes a note for the back end that did
 * open, or part of the error text.
 */
#include "display/backend_select.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "display/headless/headless_backend.h"
#include "display/kit/signal_relay.h"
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
namespace {

bool always(std::string&) {
    return true;
}

bool wayland_display_is_set(std::string& why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name && *name) return true;
    why = "WAYLAND_DISPLAY is not set";
    return false;
}

bool display_is_set(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    if (name && *name) return true;
    why = "DISPLAY is not set";
    return false;
}

bool on_a_terminal(std::string& why) {
    // Both are needed, so output sent to a file or input from a pipe rules the terminal out.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term && *term) return true;
    why = "TERM is not set";
    return false;
}

std::unique_ptr<Backend> open_headless(std::string&, std::string) {
    return std::make_unique<headless::HeadlessBackend>();
}

#ifdef QUORLIN_HAVE_WAYLAND
// Wayland is tried first, so nothing was skipped before it: no note to keep.
std::unique_ptr<Backend> open_wayland(std::string& error, std::string) {
    return wayland::open_wayland_backend(error);
}
#endif

#ifdef QUORLIN_HAVE_X11
// X11 does not take the terminal over: a compositor that failed before it is
// named at once.
std::unique_ptr<Backend> open_x11(std::string& error, std::string note) {
    auto backend = x11::open_x11_backend(error);
    // Printed only once X11 is open; if it fails too, the earlier reasons go on into the next back
    // end's note.
    if (backend && !note.empty()) std::fputs(note.c_str(), stderr);
    return backend;
}
#endif

#ifdef QUORLIN_HAVE_TERMINAL
std::unique_ptr<Backend> open_terminal(std::string& error, std::string parting_note) {
    return terminal::open_terminal_backend(error, std::move(parting_note));
}
#endif

// A back end left out of the build keeps its row, so that asking for it by name is told apart from
// an unknown name.
constexpr BackendEntry table[] = {
#ifdef QUORLIN_HAVE_WAYLAND
    {"wayland", "Wayland", wayland_display_is_set, open_wayland, true},
#else
    {"wayland", "Wayland", wayland_display_is_set, nullptr, true},
#endif
#ifdef QUORLIN_HAVE_X11
    {"x11", "X11", display_is_set, open_x11, true},
#else
    {"x11", "X11", display_is_set, nullptr, true},
#endif
#ifdef QUORLIN_HAVE_TERMINAL
    {"terminal", "terminal", on_a_terminal, open_terminal, true},
#else
    {"terminal", "terminal", on_a_terminal, nullptr, true},
#endif
    {"headless", "headless", always, open_headless, false},
};

std::string known_names(std::span<const BackendEntry> entries) {
    std::string names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Four names read "wayland, x11, terminal or headless".
        if (i > 0) names += i + 1 == entries.size() ? " or " : ", ";
        names += entries[i].name;
    }
    return names;
}

}  // namespace

std::span<const BackendEntry> backend_table() {
    return table;
}

std::unique_ptr<Backend> open_display(std::span<const BackendEntry> entries, const char* forced,
                                      std::string& error) {
    std::string_view choice = forced ? forced : "";
    if (!choice.empty()) {
        for (const BackendEntry& e : entries) {
            if (e.name != choice) continue;
            if (!e.open) {
                error = "this build has no " + std::string(e.display) + " back end (" +
                        backend_variable + "=" + std::string(choice) + ")";
                return nullptr;
            }
            // The probe is skipped: a back end asked for by name reports its own failure in error,
            // and nothing else is tried.
            return e.open(error, {});
        }
        error = "unknown display back end '" + std::string(choice) + "' in " + backend_variable +
                " (use " + known_names(entries) + ")";
        return nullptr;
    }
    std::string reasons;  // why each automatic back end was passed over
    std::string failed;   // of those, the ones that were there but failed to open
    for (const BackendEntry& e : entries) {
        // The headless entry is not automatic, so it is opened only when named.
        if (!e.automatic || !e.open) continue;
        std::string why;
        if (e.probe(why)) {
            std::string note;
            // A failed probe is not worth a note; a back end that was there and did not open is,
            // as in "app: no reply; using X11 instead".
            if (!failed.empty())
                note = std::string(program_invocation_short_name) + ": " + failed + "; using " +
                       (std::string_view(e.name) == "terminal" ? "the terminal"
                                                               : std::string(e.display)) +
                       " instead\n";
            if (auto backend = e.open(why, std::move(note))) return backend;
            if (!failed.empty()) failed += "; ";
            failed += why;
        }
        // By now why holds the probe's reason or the error of a failed open, and the list reads
        // like "WAYLAND_DISPLAY is not set, and DISPLAY is not set".
        if (!reasons.empty()) reasons += ", and ";
        reasons += why;
    }
    error =
        reasons.empty() ? "no display back end is built" : "nowhere to show a window: " + reasons;
    return nullptr;
}

// An unset variable gives null, which counts like an empty one and leaves the choice automatic.
std::unique_ptr<Backend> open_display(std::string& error) {
    return open_display(table, std::getenv(backend_variable), error);
}

int pending_termination_signal() {
    return kit::pending_termination_signal();
}

}  // namespace display
