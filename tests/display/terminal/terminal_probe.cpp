// A small program on the terminal back end for the pseudo-terminal tests: a
// frame, an optional box over it, and a status line that shows the last
// input event, so a test can read decoding and routing off the screen.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "display/colours.h"
#include "display/keys.h"
#include "display/terminal/terminal_backend.h"

namespace {

using namespace display;

// Holds what the screen is painted from: handle changes it, and main repaints once the event queue
// is drained. A box id of 0 means the box is closed.
struct Probe {
    explicit Probe(Backend& b) : backend(b) {}
    Backend& backend;
    SurfaceId frame = 0;
    SurfaceId box = 0;
    Rect frame_rect;
    std::string status = "ready";

    void paint_frame() {
        Painter* p = backend.begin_paint(frame, {0, 0, frame_rect.width(), frame_rect.height()});
        if (!p) return;
        Rect all{0, 0, frame_rect.width(), frame_rect.height()};
        p->fill_rect(all, colour::Face);
        p->fill_rect({0, 0, all.right, 1}, colour::ActiveCaption);
        p->draw_edge(all, EdgeStyle::Line, colour::Frame);
        // The border runs through row 0 as well, so the title has to be drawn after it, or the
        // line would cross the text.
        p->draw_text({2, 0}, "Probe Frame", colour::CaptionText);
        p->draw_text({2, 2}, "Hello, cells", colour::WindowText);
        p->draw_text({2, 3}, "wide: \xe6\x97\xa5\xe6\x9c\xac", colour::WindowText);
        // Rectangles end before bottom, so with 30 rows the border is on row 29 and this line on
        // row 28, just inside it.
        p->draw_text({2, all.bottom - 2}, "last: " + status, colour::WindowText);
        backend.end_paint(frame);
    }

    void paint_box() {
        if (!box) return;
        Painter* p = backend.begin_paint(box, {0, 0, 24, 5});
        if (!p) return;
        p->fill_rect({0, 0, 24, 5}, colour::Face);
        p->draw_edge({0, 0, 24, 5}, EdgeStyle::Raised, colour::DarkShadow);
        p->draw_text({2, 0}, "Box", colour::FaceText);
        p->draw_text({2, 2}, "Box text", colour::FaceText);
        backend.end_paint(box);
    }

    void toggle_box() {
        if (box) {
            backend.destroy_surface(box);
            // paint_box and where both go by this id, so it must not outlive the surface.
            box = 0;
            backend.set_cursor_hint(frame, std::nullopt);
        } else {
            SurfaceParams params;
            params.role = SurfaceRole::Dialog;
            params.owner = frame;
            // Left, top, right, bottom: 44 - 20 = 24 columns and 11 - 6 = 5 rows, the size
            // paint_box has written in. Change both together.
            params.rect = {20, 6, 44, 11};
            box = backend.create_surface(params);
            backend.set_show_state(box, ShowState::Normal, true);
            backend.set_cursor_hint(box, Point{2, 2});
            paint_box();
        }
    }

    std::string where(SurfaceId s) const { return s == box ? "box" : s == frame ? "frame" : "?"; }

    // Returns false to end the run.
    bool handle(const Event& e, int& status_code) {
        char line[160];
        switch (e.kind) {
            case EventKind::KeyPress: {
                const bool plain = (e.modifiers & 0xFF) == 0;  // held buttons do not count
                // With a modifier held these letters are not commands and reach the status line
                // instead: Q with modifier value 2 shows key=51 mods=2.
                if (plain && e.key == 'Q') return false;
                if (plain && e.key == 'S') ::raise(SIGSEGV);
                // std::terminate does not return, so the reset in main is not reached on this
                // path.
                if (plain && e.key == 'T') die_in_noexcept();
                if (plain && e.key == 'B') {
                    toggle_box();
                    break;
                }
                std::snprintf(line, sizeof line, "key=%02X mods=%X text=%s in %s", e.key,
                              e.modifiers & 0xFF, e.text.c_str(), where(e.surface).c_str());
                status = line;
                break;
            }
            case EventKind::ButtonPress:
                std::snprintf(line, sizeof line, "press %d at %d,%d rel %d,%d in %s",
                              static_cast<int>(e.button), e.screen_position.x, e.screen_position.y,
                              e.position.x, e.position.y, where(e.surface).c_str());
                status = line;
                break;
            case EventKind::Configure:
                // Only stored here; main repaints the frame at the new size once the queue is
                // empty.
                if (e.surface == frame) frame_rect = e.rect;
                break;
            case EventKind::SessionEnd:
                return false;
            case EventKind::DisplayLost:
                status_code = 3;
                return false;
            default:
                break;
        }
        return true;
    }

    // What an exception escaping a noexcept function ends in.
    [[noreturn]] static void die_in_noexcept() { std::terminate(); }
};

}  // namespace

// Returns 0 after Q or the end of the session, 2 if the backend did not open and 3 if the display
// was lost.
int main() {
    std::string error;
    auto backend = display::terminal::open_terminal_backend(error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    int code = 0;
    {
        Probe probe(*backend);
        Size screen = backend->metrics().screen;
        SurfaceParams params;
        params.title = "Probe Frame";
        params.rect = {0, 0, screen.width, screen.height};
        probe.frame_rect = params.rect;
        probe.frame = backend->create_surface(params);
        backend->set_show_state(probe.frame, ShowState::Maximized, true);
        probe.paint_frame();
        backend->flush();
        bool running = true;
        while (running) {
            Event e;
            bool any = false;
            // Takes the waiting events before painting, so a burst costs one repaint and the
            // status shows the last one reported.
            while (running && backend->next_event(e)) {
                any = true;
                running = probe.handle(e, code);
            }
            if (!running) break;
            if (any) {
                probe.paint_frame();
                probe.paint_box();
                backend->flush();
            }
            display::wait_for_events(*backend, -1);
        }
    }
    // The block above has ended the Probe, which refers to the backend. The backend goes before
    // the signal is raised again, because a signal that ends the process would leave no chance to
    // run its destructor.
    backend.reset();
    display::terminal::reraise_termination_signal();
    return code;
}
