#include "x11_errors.h"

#include <X11/extensions/render.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "x11_calls.h"
#include "x11_opening.h"

namespace display::x11 {

namespace {

struct Expected {
    Display* display;
    int code;
    unsigned long first, end;  // serials of the requests, end excluded
};
// Kept until the server has answered past them; the errors come later than
// the requests, when Xlib next reads.
std::vector<Expected> g_expected;

bool expected(Display* display, const XErrorEvent* error) {
    const unsigned long done = LastKnownRequestProcessed(display);
    std::erase_if(g_expected, [&](const Expected& e) {
        return e.display == display && e.end <= done && e.end <= error->serial;
    });
    return std::any_of(g_expected.begin(), g_expected.end(), [&](const Expected& e) {
        return e.display == display && e.code == error->error_code && error->serial >= e.first &&
               error->serial < e.end;
    });
}

int on_protocol_error(Display* display, XErrorEvent* error) {
    if (expected(display, error)) return 0;
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char number[16];
    std::snprintf(number, sizeof number, "%d", error->request_code);
    char request[80] = "";
    XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
    std::fprintf(stderr, "%s: X error: %s (request %d.%d%s%s, resource 0x%lx)\n",
                 program_invocation_short_name, text, error->request_code, error->minor_code,
                 request[0] ? " " : "", request, error->resourceid);
    return 0;
}

// Connections with an exit handler of ours; any other broke inside
// XOpenDisplay, before there was one.
std::vector<Display*> g_watched;

bool watched(Display* display) {
    return std::find(g_watched.begin(), g_watched.end(), display) != g_watched.end();
}

[[noreturn]] void end_with_the_line(Display* display, const char* when) {
    std::fprintf(stderr, "%s: lost the connection to X display '%s'%s\n",
                 program_invocation_short_name, DisplayString(display), when);
    std::exit(1);
}

int on_io_error(Display* display) {
    // The run went on without this opening; nothing is to end or be said.
    if (opening_abandoned())
        for (;;) pause();
#ifdef QUORLIN_X11_HAVE_IO_ERROR_EXIT_HANDLER
    // The exit handler of the connection does the work; this one only stops
    // Xlib's default from printing its paragraph.
    if (watched(display)) return 0;
    // Xlib's own exit would follow, silent; nothing can go on from inside
    // XOpenDisplay, so end as it would, but naming the display.
    end_with_the_line(display, " while opening it");
#else
    end_with_the_line(display, watched(display) ? "" : " while opening it");
#endif
}

}  // namespace

void install_error_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(on_protocol_error);
        XSetIOErrorHandler(on_io_error);
    });
}

void watch_connection(Display* display, void (*lost)(Display*, void* data), void* data) {
    if (!watched(display)) g_watched.push_back(display);
#ifdef QUORLIN_X11_HAVE_IO_ERROR_EXIT_HANDLER
    XSetIOErrorExitHandler(display, lost, data);
#else
    (void)display;
    (void)lost;
    (void)data;
#endif
}

void forget_connection(Display* display) {
    std::erase(g_watched, display);
    std::erase_if(g_expected, [&](const Expected& e) { return e.display == display; });
}

ExpectedErrors::ExpectedErrors(Display* display, int error_code)
    : m_display(display), m_code(error_code), m_first(NextRequest(display)) {}

ExpectedErrors::~ExpectedErrors() {
    const unsigned long end = NextRequest(m_display);
    if (m_code >= 0 && end != m_first) g_expected.push_back({m_display, m_code, m_first, end});
}

int render_bad_picture(Display* display) {
    // Xrender keeps what it asked of the server when Xft first drew or
    // matched on this display; asked again, it answers without the server.
    int events = 0, errors = 0;
    if (!XRenderQueryExtension(display, &events, &errors)) return -1;
    return errors + BadPicture;
}

}  // namespace display::x11
