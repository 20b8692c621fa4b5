#include "x11_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace display::x11 {

namespace {

int on_protocol_error(Display* display, XErrorEvent* error) {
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

#ifdef QUORLIN_X11_HAVE_IO_ERROR_EXIT_HANDLER
// The exit handler of the connection does the work; this one only stops
// Xlib's default from printing its paragraph.
int on_io_error(Display*) {
    return 0;
}
#else
[[noreturn]] int on_io_error(Display* display) {
    std::fprintf(stderr, "%s: lost the connection to X display '%s'\n",
                 program_invocation_short_name, DisplayString(display));
    std::exit(1);
}
#endif

}  // namespace

void install_error_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(on_protocol_error);
        XSetIOErrorHandler(on_io_error);
    });
}

void watch_connection(Display* display, void (*lost)(Display*, void* data), void* data) {
#ifdef QUORLIN_X11_HAVE_IO_ERROR_EXIT_HANDLER
    XSetIOErrorExitHandler(display, lost, data);
#else
    (void)display;
    (void)lost;
    (void)data;
#endif
}

}  // namespace display::x11
