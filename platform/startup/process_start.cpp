#include "startup/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend_select.h"
#ifdef QUORLIN_HAVE_ACCESSIBILITY
#include "accessibility/bridge.h"
#endif
#ifdef QUORLIN_HAVE_DESKTOP_SERVICES
#include "desktop/desktop_services.h"
#endif
#include "window_system/display_connection.h"
#include "window_system/window_system.h"

namespace startup {

std::string command_line_after_program(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        std::string_view arg = argv[i] ? argv[i] : "";
        // An empty argument is quoted too, or it would vanish between two spaces: a, an empty one
        // and b c give a "" "b c".
        bool quote = arg.empty() || arg.find_first_of(" \t\"") != std::string_view::npos;
        if (!quote) {
            line += arg;
            continue;
        }
        line += '"';
        for (char c : arg) {
            // Escapes are added only inside quotes: C:\x stays as it is, while a\b c becomes "a\\b
            // c".
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

int startup_show_command() {
    STARTUPINFOA info{};
    GetStartupInfoA(&info);
    // A wShowWindow of 0 is SW_HIDE, so the field counts only with its flag; otherwise a plain
    // launch could start hidden.
    return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is fd itself.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // If descriptor 0 could not be filled, the open meant for 1 may return 0; it is closed
        // again rather than left write-only as standard input.
        if (null >= 0 && null != fd) close(null);
    }
}

int run(int argc, char** argv, std::unique_ptr<display::Backend> backend) {
    open_closed_standard_descriptors();
    const char* program = argc > 0 && argv[0] ? argv[0] : "quorlin-example";
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    int show = startup_show_command();
    std::string error;
    if (!backend) backend = display::open_display(error);
    if (!backend) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
#ifdef QUORLIN_HAVE_ACCESSIBILITY
    accessibility::BridgeOptions access;
    access.application_name = program;
    access.toolkit_version = QUORLIN_VERSION;
    access.window_relative = backend->name() == "wayland";
#endif
    window_system::connect_display(std::move(backend));
#ifdef QUORLIN_HAVE_ACCESSIBILITY
    // Returns at once: every bus call it makes is answered later, in the wait.
    accessibility::start_bridge(std::move(access));
#endif
#ifdef QUORLIN_HAVE_DESKTOP_SERVICES
    // Likewise: the bus is reached once the first paint was asked for.
    desktop::start_desktop_services({program});
#endif
    window_system::set_session_end_handler([] {
        // The session is over: give the display back as it was and end the
        // way the system asked.
        std::fflush(nullptr);
        int signal_number = display::pending_termination_signal();
        window_system::close_display_for_exit();
        if (signal_number > 0) {
            std::signal(signal_number, SIG_DFL);
            std::raise(signal_number);
        }
        std::_Exit(0);
    });
    std::string command_line = command_line_after_program(argc, argv);
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(), show);
#ifdef QUORLIN_HAVE_DESKTOP_SERVICES
    desktop::stop_desktop_services();
#endif
#ifdef QUORLIN_HAVE_ACCESSIBILITY
    accessibility::stop_bridge();
#endif
    const std::string& lost = window_system::display_lost_reason();
    if (!lost.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, lost.c_str());
        if (result == 0) result = 1;
    }
    window_system::close_display_for_exit();
    return result;
}

}  // namespace startup
