/*
 * Runs Xvfb, and openbox on it, as child processes of the test and hands out display names for
 * tests that want no real server. start() must succeed before start_window_manager(), because it
 * learns the display name that the latter connects to. Each child's pid is kept in the object and
 * is -1 while there is none, so stopping twice or stopping after a failed start does nothing. The
 * two free functions pick display numbers from separate ranges, 599 downwards and 899 to 601, so
 * that they never hand out the same one.
 */
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "required.h"

namespace x11_test {

namespace {

// Starts argv with stdout and stderr to /dev/null; keep_fd stays open in the child.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd) {
    pid_t pid = fork();
    // A failed fork returns -1 here too. start() then closes the last write end of its pipe, reads
    // end of file and reports that no display number came.
    if (pid != 0) return pid;
    // Makes the kernel kill the child when the thread that forked it ends, and it stays in force
    // across exec. A short-lived thread must therefore not start a server that is to outlast it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // The pipe is made close-on-exec; clearing the flag in the child alone lets this one
    // descriptor through to the new program.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if exec failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which must not run or be flushed twice.
    _exit(127);
}

// Signals the child, waits until it is gone and clears the caller's pid. The guard matters: kill()
// takes 0 as the caller's process group and -1 as every process it may signal.
void end(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Appended, not prepended: at -O2 GCC 12 misreads a one-character literal put
// in front of a temporary string as an overlapping copy (-Wrestrict, its bug
// 105329).
std::string name_of_display(std::string_view number) {
    std::string name = ":";
    name += number;
    return name;
}

void pause_ms(int ms) {
    // Split because nanosleep wants the nanoseconds below one second: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

}  // namespace

bool XServer::installed() {
    return test_support::missing_programs({"Xvfb"}).empty();
}
bool XServer::window_manager_installed() {
    return test_support::missing_programs({"openbox"}).empty();
}

bool XServer::start(std::string& error, const std::string& screen,
                    const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // With -displayfd Xvfb chooses a free number itself, so tests running side by side need not
    // agree on one. -noreset keeps the server from resetting when its last client disconnects.
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-dpi",
                                     "96",        "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The parent's write end is closed right after this, so that an Xvfb that dies leaves no
    // writer and the read below sees end of file at once.
    m_server = spawn(args, "", fds[1]);
    ::close(fds[1]);
    std::string number;
    // Xvfb writes the display number once it accepts connections.
    pollfd p{fds[0], POLLIN, 0};
    // Waits up to 10 seconds for each piece. Reading goes on to the newline because a single read
    // may bring only part of the number.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10'000) > 0) {
        char buffer[16];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not report a display number";
        stop();
        return false;
    }
    // Drops the newline: "99\n" becomes ":99".
    m_name = name_of_display(std::string_view(number).substr(0, number.find('\n')));
    return true;
}

bool XServer::start_window_manager(std::string& error) {
    m_wm = spawn({"openbox", "--sm-disable"}, m_name, -1);
    Display* d = XOpenDisplay(m_name.c_str());
    if (!d) {
        error = "cannot open " + m_name + " to wait for openbox";
        return false;
    }
    // Ready means managing: a window mapped now gets reparented into a frame.
    // Its startup signs (the supporting-WM property) come earlier than that.
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    bool ready = false;
    // At most 400 tries, 25 ms apart, which is about 10 seconds; every 20th, about twice a second,
    // maps the probe again.
    for (int i = 0; i < 400 && !ready; ++i) {
        if (i % 20 == 0) {
            XMapWindow(d, probe);  // again, in case openbox took over only after
            XSync(d, False);
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, probe, &root, &parent, &children, &count)) {
            if (children) XFree(children);
            // A window starts out as a child of the root, so another parent means the window
            // manager has framed it.
            ready = parent != root;
        }
        if (!ready) pause_ms(25);
    }
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    if (!ready) error = "openbox did not start managing windows on " + m_name;
    return ready;
}

void XServer::kill_server() {
    end(m_server, SIGKILL);
}

void XServer::kill_window_manager() {
    end(m_wm, SIGKILL);
}

// The window manager goes first, while its server still runs.
void XServer::stop() {
    end(m_wm, SIGTERM);
    end(m_server, SIGTERM);
}

std::string unused_display_name() {
    for (int n = 599;; --n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        struct stat st;
        // A number counts as unused only when both its socket and its lock file are absent.
        if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0)
            return name_of_display(std::to_string(n));
    }
}

// bind() fails if the socket file already exists, so two processes can never claim the same
// number; the loser tries the next. The caller owns the returned descriptor. Closing it leaves the
// file at path in place, and that file keeps the number taken.
int listen_on_fake_display(std::string& name, std::string& path) {
    ::mkdir("/tmp/.X11-unix", 01777);  // where no server has run yet
    for (int n = 899; n > 600; --n) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        path = "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0) {
            name = name_of_display(std::to_string(n));
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

}  // namespace x11_test
